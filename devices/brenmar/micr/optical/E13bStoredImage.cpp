// The stored-image path of the optical E-13B reader: the TIFF header, the scale, and the bitonal
// decoder writing its bands into the check memory.
#include "E13bStoredImage.h"

#include "Bitonal.h"
#include "CheckedFile.h"
#include "E13bReader.h"
#include "MemoryTarget.h"
#include "TiffExports.h"
#include "TiffInput.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brm::micr::optical {

namespace {

constexpr int kStoredMargin = 8192;
constexpr int kMinimumRows = 160;
constexpr int kMaxSide = 32767;

struct File {
    int fd = -1;
    ~File() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool Within(uint32_t value, int target) {
    return int64_t(value) >= target - 10 && int64_t(value) <= target + 10;
}

// The plane's size for one side: the scaled side plus 9 to 16 spare pixels, a multiple of 8.
int32_t Side(uint32_t side, int numerator, int denominator) {
    return int32_t((int64_t(side) * numerator / denominator + 16) / 8 * 8);
}

// Copies one band of decoded lines into the plane; false when the band lies outside it.
bool PlaceBand(const DecompressionRecord& r, const BandRect& rect) {
    if (rect.iTop < 0 || rect.iLeft < 0 || rect.iLeft % 8 != 0 || rect.iWidth < 0 || rect.iHeight < 0 ||
        int64_t(rect.iTop) + rect.iHeight > CheckHeight || rect.iLeft / 8 >= CheckMemoryScanBytes)
        return false;
    const size_t stride = size_t(CheckMemoryScanBytes);
    const size_t left = size_t(rect.iLeft / 8);
    size_t bytes = size_t(rect.iWidth / 8);
    if (bytes > r.uiBandStride)
        bytes = r.uiBandStride;
    if (bytes > stride - left)
        bytes = stride - left;
    for (int k = 0; k < rect.iHeight; ++k)
        std::memcpy(pCheckMemory + size_t(rect.iTop + k) * stride + left,
                    r.pBand + size_t(k) * r.uiBandStride, bytes);
    return true;
}

} // namespace

int LoadStoredCheckImage(const char* name, int number, int rotation) {
    DecompressionRecord r{};
    File file;
    brm::MemoryTarget target;
    switch (brm::ParseMemoryTarget(name, target)) {
    case brm::TargetKind::Invalid: return 1;
    case brm::TargetKind::Memory: {
        TiffMemHeader header{};
        const uint64_t size = target.hasCapacity ? target.capacity : brm::tiff::kUntoldMemorySize;
        if (brm::tiff::ReadMultipleTiffHeaderMemSized(target.address, size, &header) != 0)
            return 1;
        if (header.iWidth <= 0 || header.iHeight <= 0 || header.iXResolution < 0 || header.iYResolution < 0 ||
            header.lStripOffset > size || header.lStripByteCount > size - header.lStripOffset)
            return 1;
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(target.address) + header.lStripOffset;
        r.uiWidth = uint32_t(header.iWidth);
        r.uiHeight = uint32_t(header.iHeight);
        r.uiImageDpiX = uint32_t(header.iXResolution);
        r.uiImageDpiY = uint32_t(header.iYResolution);
        // The strip is read only as far as its byte count.
        r.lStripBytes = header.lStripByteCount;
        r.iCompression = 1; // Group 4
        break;
    }
    case brm::TargetKind::File:
        file.fd = brm::OpenRegularFile(name, UINT64_MAX);
        if (file.fd < 0)
            return 1;
        r = DecompressionRecord{};
        if (ReadTiffHeader(file.fd, &r, number) != 0)
            return 2;
        r.iFile = file.fd;
        break;
    }
    if (r.uiWidth == 0 || r.uiHeight == 0 || r.uiWidth > kMaxSide || r.uiHeight > kMaxSide)
        return 2;

    uint32_t scale = 2048;
    int32_t width, height, xres, yres;
    const uint32_t dpi = r.uiImageDpiY;
    if (r.uiHeight < uint32_t(kMinimumRows))
        return 3;
    if (Within(dpi, 200)) {
        width = Side(r.uiWidth, 1, 1);
        height = Side(r.uiHeight, 1, 1);
        xres = int32_t(r.uiImageDpiX);
        yres = int32_t(dpi);
    } else if (Within(dpi, 240)) {
        width = Side(r.uiWidth, 5, 6);
        height = Side(r.uiHeight, 5, 6);
        xres = yres = 200;
        scale = 1706;
    } else if (Within(dpi, 300)) {
        width = Side(r.uiWidth, 2, 3);
        height = Side(r.uiHeight, 2, 3);
        xres = yres = 200;
        scale = 1365;
    } else {
        return 3;
    }
    if (!AllocateCheckMemory(width, height, kStoredMargin))
        return 4;
    CheckXres = xres;
    CheckYres = yres;

    r.iWinLeft = 0;
    r.uiWinTop = 0;
    r.uiWinWidth = uint32_t(width);
    r.uiWinHeight = uint32_t(height);
    r.uiScaleX = r.uiScaleY = scale;
    r.iFlags = 1;
    r.uiRotation = uint32_t(rotation);
    int result = 0;
    bool inside = true;
    for (int guard = 0; (result = Decompress(&r)) < 8 && guard < 4 * kMaxSide; ++guard) {
        if (result != 4)
            continue;
        BandRect rect{};
        RotateCoordinates(&r, &rect);
        if (!PlaceBand(r, rect)) {
            inside = false;
            break;
        }
    }
    ExitDecomp(&r);
    if (!inside || result != 16 || (r.iError != 0 && int64_t(r.iErrorLine) + 16 < int64_t(r.uiHeight)))
        return 5;
    return 0;
}

} // namespace brm::micr::optical
