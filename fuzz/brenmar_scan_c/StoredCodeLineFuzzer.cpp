// Rewrites the code line in the header of any file. The first input byte picks the code-line
// length and whether the file is a full header with the library's own tag layout; the rest is the
// file. Only the first 512 bytes may change, the file keeps its size, and a file of our layout
// holds the new line.

#include "StoredFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <algorithm>

namespace {

constexpr size_t kHeader = 512;

const char* File() {
    static const std::string name = [] {
        char pattern[] = "/tmp/brm-fuzz-codeline-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(pattern);
    }();
    return name.c_str();
}

std::vector<uint8_t> Read(const char* name) {
    std::vector<uint8_t> out;
    const int fd = open(name, O_RDONLY);
    uint8_t buffer[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    if (fd >= 0)
        close(fd);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const short length = short(int(data[0] & 0x7F) - 8); // -8 to 119
    const bool ours = (data[0] & 0x80) != 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if (ours && file.size() < kHeader)
        file.resize(kHeader + (file.size() & 7), 0);
    if (ours) {
        const std::pair<size_t, uint8_t> marks[] = {{106, 0x11}, {107, 0x01}, {114, 0x00}, {115, 0x02},
                                                    {226, 0x2C}, {227, 0x87}, {234, 0x48}, {235, 0x01}};
        for (const auto& [at, value] : marks)
            file[at] = value;
    }
    {
        const int fd = open(File(), O_WRONLY | O_TRUNC);
        if (fd < 0 || write(fd, file.data(), file.size()) != ssize_t(file.size()))
            std::abort();
        close(fd);
    }
    char line[128];
    for (size_t i = 0; i < sizeof line; ++i)
        line[i] = char('0' + i % 10);
    const short result = brm::KELDUpdateMicrLine(File(), line, length);
    const std::vector<uint8_t> after = Read(File());
    if (after.size() != file.size())
        std::abort();
    if (result == 0 && file.size() >= kHeader &&
        !std::equal(after.begin() + kHeader, after.end(), file.begin() + kHeader))
        std::abort();
    if (result != 0 && after != file)
        std::abort();
    if (result == 0 && ours && file.size() >= kHeader && length >= 0 && length <= 69) {
        const size_t count = size_t(after[230]) | size_t(after[231]) << 8;
        if (count != size_t(length < 5 ? 5 : length) || std::memcmp(after.data() + 328, line, size_t(length)) != 0)
            std::abort();
    }
    return 0;
}
