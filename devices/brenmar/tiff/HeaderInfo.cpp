// TIFF header information: an old page's tags kept for a newly compressed strip, the size of one
// image in memory, and the first directory of a memory TIFF.
#include "TagEditor.h"

#include "ExportGuard.h"

#include "MemoryTarget.h"
#include "TiffExports.h"
#include "TiffInput.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#define BRM_TIFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace brm::tiff {
namespace {

// The cap on a memory image whose caller gave no size: the JPEG end search stops there.
constexpr uint64_t kUnsizedImageCap = uint64_t(64) << 20;

constexpr int kTrimOrder[] = {337, 333, 321, 320, 316, 315, 306, 305, 293, 292, 285, 272, 271, 270, 269, 265, 264, 263};

bool Dropped(int tag) { return tag == 278 || tag == 292 || (tag >= 322 && tag <= 325); }

// The private rational reader of the memory header: inside the first 2040 bytes after `base` only.
uint64_t WindowRational(const uint8_t* image, uint64_t size, uint64_t offset, uint64_t base, int order) {
    if (offset < base || offset - base >= 2040 || offset - base + 8 > size)
        return 1;
    const uint8_t* pair = image + (offset - base);
    const uint64_t num = Get32(pair, order), den = Get32(pair + 4, order);
    return den == 0 ? 1 : num / den;
}

bool IsTiff(const uint8_t* image, uint64_t size, int& order) {
    order = size >= 8 ? ByteOrder(image) : 0;
    return order != 0 && Get16(image + 2, order) >= 42;
}

int ReplaceOrAdd(int tag, int type, uint64_t count, uint64_t value, const uint8_t* data) {
    if (VW_ReSetTiffTag(tag, type, count, value, data) == 0)
        return 0;
    return VW_SetTiffTag(tag, type, count, value, data);
}

int PlaceHeader(CompressionRecord* c, const uint8_t* data, size_t length, uint64_t offset) {
    if (c->iFile >= 0)
        return ::pwrite(c->iFile, data, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length) ? 0 : 6;
    if (c->lOutput == 0)
        return 6;
    std::memcpy(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(c->lOutput)) + offset, data, length);
    return 0;
}

} // namespace

int ReadMultipleTiffHeaderMemSized(const uint8_t* image, uint64_t size, TiffMemHeader* h) {
    int order = 0;
    if (image == nullptr || h == nullptr || !IsTiff(image, size, order))
        return 1;
    const uint64_t ifd = Get32(image + 4, order);
    if (ifd > 2048)
        return 4;
    if (ifd + 2 > size)
        return 1;
    const int entries = static_cast<int>(Get16(image + ifd, order));
    if (entries < 4 || entries > 150 || ifd + 2 + 12 * uint64_t(entries) > size)
        return 1;
    h->iBitsPerSample = 1;
    h->iPhotometric = 0;
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = image + ifd + 2 + 12 * i;
        const uint32_t tag = Get16(e, order), type = Get16(e + 2, order), count = Get32(e + 4, order);
        const uint64_t value = GetTiffField(e, 8, order, static_cast<int>(type));
        switch (tag) {
        case 256: h->iWidth = static_cast<int32_t>(value); break;
        case 257: h->iHeight = static_cast<int32_t>(value); break;
        case 258: h->iBitsPerSample = static_cast<int32_t>(value); break;
        case 262: h->iPhotometric = static_cast<int32_t>(value); break;
        case 273:
            if (count != 1)
                return 2;
            h->lStripOffset = value;
            break;
        case 279:
            if (count != 1)
                return 2;
            h->lStripByteCount = value;
            break;
        case 282: h->iXResolution = static_cast<int32_t>(WindowRational(image, size, value, 0, order)); break;
        case 283: h->iYResolution = static_cast<int32_t>(WindowRational(image, size, value, 0, order)); break;
        case 322: return 3;
        default: break;
        }
    }
    return 0;
}

int64_t SinglePageSize(const uint8_t* image, uint64_t size) {
    if (image == nullptr || size < 4)
        return -1;
    int order = 0;
    if (IsTiff(image, size, order)) {
        const uint64_t ifd = Get32(image + 4, order);
        if (ifd + 2 > size)
            return -1;
        const int entries = static_cast<int>(Get16(image + ifd, order));
        if (entries < 4 || entries > 20 || ifd + 2 + 12 * uint64_t(entries) > size)
            return -1;
        uint64_t end = ifd + 12 * uint64_t(entries) + 6;
        int64_t offset = -1, length = -1;
        for (int i = 0; i < entries; ++i) {
            const uint8_t* e = image + ifd + 2 + 12 * i;
            const int tag = static_cast<int>(Get16(e, order)), type = static_cast<int>(Get16(e + 2, order));
            const uint64_t count = Get32(e + 4, order);
            const uint64_t value = GetTiffField(e, 8, order, count > 1 ? 4 : type);
            const uint64_t bytes = TagDataSize(type, count);
            if (tag == 273 && count == 1)
                offset = static_cast<int64_t>(value);
            else if (tag == 279 && count == 1)
                length = static_cast<int64_t>(value);
            else if (bytes > 4 && value + bytes > end)
                end = value + bytes;
        }
        if (offset <= 0 || length <= 0)
            return -1;
        const uint64_t strip = uint64_t(offset) + uint64_t(length);
        const uint64_t result = strip > end ? strip : end;
        return result > INT32_MAX ? -1 : static_cast<int64_t>(result);
    }
    if (image[0] == 0xFF && image[1] == 0xD8) {
        // The first end-of-image marker from byte 4 on; each 0xFF found by memchr is a candidate.
        for (uint64_t i = 4; i + 1 < size;) {
            const auto* mark = static_cast<const uint8_t*>(std::memchr(image + i, 0xFF, size_t(size - 1 - i)));
            if (mark == nullptr)
                break;
            i = uint64_t(mark - image);
            if (image[i + 1] == 0xD9)
                return i + 2 > INT32_MAX ? -1 : static_cast<int64_t>(i + 2);
            ++i;
        }
        return -1;
    }
    if (image[0] == 'B' && image[1] == 'M' && size >= 6)
        return static_cast<int64_t>(Get32(image + 2, kIntel) & 0x7FFFFFFF);
    return -1;
}

} // namespace brm::tiff

using namespace brm::tiff;

namespace {

int OldTiffHeaderInformation(int fd, int page, DecompressionRecord* record) {
    std::lock_guard<std::recursive_mutex> lock(EditorLock());
    uint8_t head[8] = {};
    bool tiff = false;
    if (fd != -1) {
        Input in;
        in.fd = fd;
        tiff = in.ReadAt(0, head, 8) == 8 && ByteOrder(head) != 0;
    }
    std::strcpy(TiffTagsInputFile, "OldHead.Tst");
    ReleaseTagList();
    if (!tiff) {
        if (record == nullptr)
            return 7;
        const uint64_t width = (uint64_t(record->uiWidth) + 15) / 16 * 16;
        const uint64_t height = (uint64_t(record->uiHeight) + 15) / 16 * 16;
        uint8_t x[8] = {}, y[8] = {};
        const uint32_t one = 1;
        std::memcpy(x, &record->uiImageDpiX, 4);
        std::memcpy(x + 4, &one, 4);
        std::memcpy(y, &record->uiImageDpiY, 4);
        std::memcpy(y + 4, &one, 4);
        const TiffTagEntry list[10] = {
            {255, 3, 1, 1, nullptr},      {256, 3, 1, width, nullptr}, {257, 3, 1, height, nullptr},
            {259, 3, 1, 4, nullptr},      {266, 3, 1, 1, nullptr},     {273, 4, 1, 256, nullptr},
            {279, 4, 1, 0, nullptr},      {282, 5, 1, 0, nullptr},     {283, 5, 1, 0, nullptr},
            {284, 3, 1, 1, nullptr},
        };
        for (int i = 0; i < 10; ++i)
            TiffTagSaveStruct[i] = list[i];
        TiffTagIndex = 10;
        TiffTagSaveStruct[7].data = NewDataCopy(x, 8);
        TiffTagSaveStruct[8].data = NewDataCopy(y, 8);
        if (TiffTagSaveStruct[7].data == nullptr || TiffTagSaveStruct[8].data == nullptr) {
            ReleaseTagList();
            return 7;
        }
        return 0;
    }
    TiffTagsPage = page;
    Directory d;
    const int walked = WalkToPage(fd, page, d);
    if (walked != 0)
        return walked;
    if (d.entries < 5 || d.entries > 29)
        return 5;
    int result = 0, kept = 0;
    for (int i = 0; i < d.entries; ++i) {
        const uint8_t* e = d.Entry(i);
        const int tag = static_cast<int>(Get16(e, d.order)), type = static_cast<int>(Get16(e + 2, d.order));
        const uint64_t count = Get32(e + 4, d.order);
        if (type == 0 || type > 5) {
            result = 6;
            continue;
        }
        if (Dropped(tag))
            continue;
        TiffTagEntry& t = TiffTagSaveStruct[kept++];
        t = TiffTagEntry{static_cast<uint16_t>(tag), static_cast<uint16_t>(type), count, 0, nullptr};
        TiffTagIndex = kept;
        const uint64_t bytes = TagDataSize(type, count);
        if (bytes > 4) {
            t.value = Get32(e + 8, d.order);
            const int copied = ReadDataCopy(fd, e, d.order, bytes, &t.data);
            if (copied != 0)
                result = copied;
        } else {
            t.value = IntelValue(e + 8, type, d.order);
        }
    }
    if (result != 0)
        ReleaseTagList();
    return result;
}

int NewTiffHeaderInformation(DecompressionRecord* record, CompressionRecord* c) {
    std::lock_guard<std::recursive_mutex> lock(EditorLock());
    if (TiffTagIndex <= 0 || record == nullptr || c == nullptr)
        return 1;
    if (VW_ReSetTiffTag(256, 3, 1, c->uiWidth, nullptr) != 0 || VW_ReSetTiffTag(257, 3, 1, c->uiLines, nullptr) != 0)
        return 1;
    if ((c->uiCompression == 0 || c->uiCompression == 1) &&
        VW_ReSetTiffTag(259, 3, 1, c->uiCompression == 0 ? 3 : 4, nullptr) != 0)
        return 1;
    if (ReplaceOrAdd(266, 3, 1, 1, nullptr) != 0 || ReplaceOrAdd(273, 4, 1, 256, nullptr) != 0 ||
        ReplaceOrAdd(279, 4, 1, c->lTotalBytes, nullptr) != 0)
        return 1;
    const uint32_t one = 1;
    if (static_cast<uint32_t>(c->iXResolution) != record->uiImageDpiX) {
        uint8_t pair[8];
        std::memcpy(pair, &c->iXResolution, 4);
        std::memcpy(pair + 4, &one, 4);
        if (ReplaceOrAdd(282, 5, 1, 0, pair) != 0)
            return 1;
    }
    if (static_cast<uint32_t>(c->iYResolution) != record->uiImageDpiY) {
        uint8_t pair[8];
        std::memcpy(pair, &c->iYResolution, 4);
        std::memcpy(pair + 4, &one, 4);
        if (ReplaceOrAdd(283, 5, 1, 0, pair) != 0)
            return 1;
    }
    while (TiffTagIndex > 20) {
        bool removed = false;
        for (int tag : kTrimOrder)
            if (VW_RemoveTiffTag(tag) == 0) {
                removed = true;
                break;
            }
        if (!removed)
            return 8;
    }
    auto* header = static_cast<uint8_t*>(std::calloc(256, 1));
    if (header == nullptr)
        return 5;
    const int n = TiffTagIndex;
    std::memcpy(header, "II", 2);
    header[2] = 42;
    header[4] = 8;
    header[8] = static_cast<uint8_t>(n);
    uint64_t inside = 12 * uint64_t(n) + 14, behind = 256 + c->lTotalBytes;
    int result = 0;
    for (int i = 0; i < n && result == 0; ++i) {
        TiffTagEntry& t = TiffTagSaveStruct[i];
        uint8_t* e = header + 10 + 12 * i;
        std::memcpy(e, &t.tag, 2);
        std::memcpy(e + 2, &t.type, 2);
        const uint32_t count = static_cast<uint32_t>(t.count);
        std::memcpy(e + 4, &count, 4);
        const uint64_t size = TagDataSize(t.type, t.count);
        uint32_t field = static_cast<uint32_t>(t.value);
        if (size > 4) {
            std::vector<uint8_t> zeros;
            const uint8_t* data = t.data;
            if (data == nullptr) {
                zeros.assign(static_cast<size_t>(size), 0);
                data = zeros.data();
            }
            if (inside + size <= 256) {
                std::memcpy(header + inside, data, static_cast<size_t>(size));
                field = static_cast<uint32_t>(inside);
                inside += size;
            } else {
                result = PlaceHeader(c, data, static_cast<size_t>(size), behind);
                field = static_cast<uint32_t>(behind);
                behind += size;
            }
        }
        std::memcpy(e + 8, &field, 4);
    }
    if (result == 0)
        result = PlaceHeader(c, header, 256, 0);
    std::free(header);
    if (result != 0)
        return result;
    ReleaseTagList();
    return 0;
}

} // namespace

// Nothing thrown leaves the two: traced "ERROR: ...", answered with the "no memory" code.
BRM_TIFF_EXPORT int GetOldTiffHeaderInformation(int fd, int page, DecompressionRecord* record) {
    const int result = brm::GuardedResult("GetOldTiffHeaderInformation",
                                          [&] { return OldTiffHeaderInformation(fd, page, record); });
    return result < 0 ? 2 : result;
}

BRM_TIFF_EXPORT int SaveNewTiffHeaderInformation(DecompressionRecord* record, CompressionRecord* c) {
    const int result = brm::GuardedResult("SaveNewTiffHeaderInformation",
                                          [&] { return NewTiffHeaderInformation(record, c); });
    return result < 0 ? 5 : result;
}

BRM_TIFF_EXPORT int BRMGetSinglePageSize(const void* image) {
    if (image == nullptr)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(image);
    uint64_t size = kUnsizedImageCap;
    if (std::strncmp(static_cast<const char*>(image), "MD:", 3) == 0) {
        brm::MemoryTarget target;
        if (brm::ParseMemoryTarget(static_cast<const char*>(image), target) != brm::TargetKind::Memory)
            return -1;
        bytes = target.address;
        if (target.hasCapacity)
            size = target.capacity;
    }
    return static_cast<int>(SinglePageSize(bytes, size));
}

BRM_TIFF_EXPORT int ReadMultipleTiffHeaderMem(const uint8_t* image, TiffMemHeader* header) {
    return ReadMultipleTiffHeaderMemSized(image, kUntoldMemorySize, header);
}
