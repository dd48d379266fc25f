// Loads arbitrary bytes as a stored bitonal TIFF image for the optical reader, from memory ("MD:"
// with the block's size) and from a file, and reads the code line of whatever loads. Every read
// stays inside the block, the texts stay zero-terminated and no check memory is left behind.
#include "E13bReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void Check(const char* text) {
    if (strnlen(text, 128) >= 128)
        std::abort();
}

void Read(const std::string& name) {
    const int loaded = LoadCheckMemory(name.c_str(), 1, 0);
    if (loaded < 0 || loaded > 5)
        std::abort();
    if (loaded == 0 && (pCheckMemory == nullptr || CheckWidth <= 0 || CheckHeight <= 0))
        std::abort();
    UnloadCheckMemory();
    char line[256], confidence[256];
    std::memset(line, 0, sizeof line);
    std::memset(confidence, 0, sizeof confidence);
    const int read = FindE13BMicrMaxHeight(name.c_str(), 1, 0, line, confidence, 0);
    if (read < 0 || read > 6 || pCheckMemory != nullptr)
        std::abort();
    Check(line);
    Check(confidence);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 20))
        return 0;
    // An exact copy, so that a read past the block is seen by the address sanitizer.
    std::vector<uint8_t> block(data, data + size);
    Read("MD:" + std::to_string(reinterpret_cast<uintptr_t>(block.data())) + ":" + std::to_string(size));

    const int fd = ::memfd_create("stored", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) == ssize_t(size)) {
        char name[64];
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
        Read(name);
    }
    ::close(fd);
    return 0;
}
