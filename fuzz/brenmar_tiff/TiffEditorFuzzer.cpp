// Any bytes as a stored file for the tag editor: the tag readers, an edit written in both byte
// orders (also with StripOffsets given two values, and to a name of 255 characters), each written
// file read back against the list it was written from, the kept old header, and the byte-order
// switch, which leaves the file as it was when it fails.

#include "FuzzFile.h"
#include "TagEditor.h"
#include "TiffExports.h"
#include "TiffInput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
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

// A name of exactly `length` characters for the file `stem` beside `path`, padded with "./" steps.
std::string NameBeside(const std::string& path, size_t length, const std::string& stem) {
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::string name = folder;
    while (name.size() + 2 + stem.size() <= length)
        name += "./";
    name += stem;
    name.insert(folder.size(), length - name.size(), '/');
    return name;
}

// The data copies of the list about to be written: tag, and the bytes in host order.
struct Copy {
    uint16_t tag;
    std::vector<uint8_t> data;
};

std::vector<Copy> DataCopies() {
    using namespace brm::tiff;
    std::vector<Copy> copies;
    std::set<uint16_t> seen;
    for (int i = 0; i < TiffTagIndex; ++i) {
        const TiffTagEntry& e = TiffTagSaveStruct[i];
        // The reader finds a tag's first entry; StripOffsets is given the image's offset.
        const bool first = seen.insert(e.tag).second;
        const uint64_t size = TagDataSize(e.type, e.count);
        if (first && e.tag != 273 && size > 4 && size <= 4096 && e.data != nullptr)
            copies.push_back({e.tag, std::vector<uint8_t>(e.data, e.data + size)});
    }
    return copies;
}

uint32_t Number(const uint8_t* p, int bytes, bool motorola) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(p[motorola ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

// The written file holds every data copy where its entry points, and the image behind them.
void CheckWritten(const std::string& out, const std::vector<Copy>& copies, const std::vector<uint8_t>& input,
                  uint64_t strip) {
    for (const Copy& c : copies) {
        std::vector<uint8_t> back(c.data.size() + 16);
        if (VW_GetTiffTagData(out.c_str(), 1, c.tag, back.data(), static_cast<int>(back.size())) != 0 ||
            std::memcmp(back.data(), c.data.data(), c.data.size()) != 0)
            std::abort();
    }
    const std::vector<uint8_t> written = Read(out);
    const bool motorola = written.size() > 10 && written[0] == 'M';
    const uint32_t entries = written.size() > 10 ? Number(written.data() + 8, 2, motorola) : 0;
    uint64_t image = 0;
    for (uint32_t i = 0; i < entries && 10 + 12 * size_t(i) + 12 <= written.size(); ++i) {
        const uint8_t* e = written.data() + 10 + 12 * size_t(i);
        if (Number(e, 2, motorola) == 273)
            image = Number(e + 8, 4, motorola);
    }
    const size_t tail = strip < input.size() ? input.size() - static_cast<size_t>(strip) : 0;
    if (image > written.size() || written.size() - image != tail ||
        std::memcmp(written.data() + image, input.data() + input.size() - tail, tail) != 0)
        std::abort();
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
    const std::vector<uint8_t> before(data, data + size);
    uint8_t buffer[256];
    for (int tag : {256, 273, 282, 305})
        VW_GetTiffTagData(path.c_str(), 1, tag, buffer, sizeof(buffer));
    int count = 0;
    uint16_t tags[64];
    VW_GetTiffTagList(path.c_str(), 1, &count, tags, sizeof(tags));
    uint64_t strip = 0;
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        DecompressionRecord r{};
        if (fd >= 0 && ReadTiffHeader(fd, &r, 1) == 0)
            strip = r.lSource;
        if (fd >= 0)
            ::close(fd);
    }
    // A path too long to be kept whole starts no edit; output names of 255 characters are written.
    std::string longOut = out;
    if (path.size() < 200) {
        const std::string longPath = NameBeside(path, 256, path.substr(path.rfind('/') + 1));
        if (VW_SetTiffStart(longPath.c_str(), 1) != 1)
            std::abort();
        longOut = NameBeside(out, 255, out.substr(out.rfind('/') + 1));
    }
    const uint32_t twoStrips[2] = {8, 8};
    for (int edit = 0; edit < 4; ++edit) {
        if (VW_SetTiffStart(path.c_str(), 1) != 0)
            break;
        VW_SetTiffTag(33000, 2, 12, 0, reinterpret_cast<const uint8_t*>("fuzz editor"));
        VW_RemoveTiffTag(305);
        if (edit >= 2)
            VW_ReSetTiffTag(273, 4, 2, 0, reinterpret_cast<const uint8_t*>(twoStrips));
        const std::vector<Copy> copies = DataCopies();
        const std::string& name = edit == 3 ? longOut : out;
        const int written = edit % 2 != 0 ? VW_SetTiffEndMotorola(name.c_str()) : VW_SetTiffEnd(name.c_str());
        if (written == 0) {
            CheckWritten(name, copies, before, strip);
        } else {
            std::lock_guard<std::recursive_mutex> lock(brm::tiff::EditorLock());
            brm::tiff::ReleaseTagList();
        }
        ::unlink(name.c_str());
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    DecompressionRecord r{};
    if (GetOldTiffHeaderInformation(fd, 1, &r) == 0) {
        std::lock_guard<std::recursive_mutex> lock(brm::tiff::EditorLock());
        brm::tiff::ReleaseTagList();
    }
    if (fd >= 0)
        ::close(fd);
    const int first = VW_SwitchTiffFormat(path.c_str());
    if (first != 0 && Read(path) != before)
        std::abort(); // a failed switch leaves the file as it was
    if (first == 0)
        VW_SwitchTiffFormat(path.c_str());
    ::unlink(out.c_str());
    return 0;
}
