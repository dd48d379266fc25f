// Appends the second of two TIFF files taken from the input to the first: no read or write leaves
// its buffers, every walk ends, and a refused append leaves the first file as it was.

#include "ItemRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Scratch(const char* stem) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/" + stem + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        std::abort();
    close(fd);
    return pattern;
}

const std::string& First() {
    static const std::string path = Scratch("combine-first");
    return path;
}
const std::string& Second() {
    static const std::string path = Scratch("combine-second");
    return path;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || (size > 0 && write(fd, data, size) != ssize_t(size)))
        std::abort();
    close(fd);
}

std::vector<uint8_t> Read(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    uint8_t buffer[4096];
    for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (fd >= 0)
        close(fd);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool removedAtExit = (std::atexit([] {
                                           unlink(First().c_str());
                                           unlink(Second().c_str());
                                       }),
                                       true);
    (void)removedAtExit;
    if (size < 2)
        return 0;
    // The first two bytes split the rest into the two files.
    const size_t split = std::min<size_t>(size - 2, size_t(data[0]) << 8 | data[1]);
    Write(First(), data + 2, split);
    Write(Second(), data + 2 + split, size - 2 - split);
    const std::vector<uint8_t> before = Read(First());
    const int result = brm::KELDCombineTIFFS(First().c_str(), Second().c_str());
    if (result != 0 && Read(First()) != before)
        std::abort();
    if (result == 0 && Read(First()).size() <= before.size())
        std::abort();
    return 0;
}
