// Any bytes as a stored file for the tag editor: the tag readers, an edit written in both byte
// orders, the kept old header, and the byte-order switch, which leaves the file as it was when it fails.

#include "FuzzFile.h"
#include "TagEditor.h"
#include "TiffExports.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> Read(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath("brm-tiff-editor");
    const std::string out = path + ".out";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    uint8_t buffer[256];
    for (int tag : {256, 273, 282, 305})
        VW_GetTiffTagData(path.c_str(), 1, tag, buffer, sizeof(buffer));
    int count = 0;
    uint16_t tags[64];
    VW_GetTiffTagList(path.c_str(), 1, &count, tags, sizeof(tags));
    if (VW_SetTiffStart(path.c_str(), 1) == 0) {
        VW_SetTiffTag(33000, 2, 12, 0, reinterpret_cast<const uint8_t*>("fuzz editor"));
        VW_RemoveTiffTag(305);
        VW_SetTiffEndMotorola(out.c_str());
        VW_SetTiffEnd(out.c_str());
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    DecompressionRecord r{};
    if (GetOldTiffHeaderInformation(fd, 1, &r) == 0) {
        std::lock_guard<std::recursive_mutex> lock(brm::tiff::EditorLock());
        brm::tiff::ReleaseTagList();
    }
    if (fd >= 0)
        ::close(fd);
    const std::vector<uint8_t> before(data, data + size);
    const int first = VW_SwitchTiffFormat(path.c_str());
    if (first != 0 && Read(path) != before)
        std::abort(); // a failed switch leaves the file as it was
    if (first == 0)
        VW_SwitchTiffFormat(path.c_str());
    ::unlink(out.c_str());
    return 0;
}
