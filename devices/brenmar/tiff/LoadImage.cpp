// Loading stored images into the library's memory image, writing memory data to a file, and the
// alternative bitonal image of a stored grey image.
#include "TiffExports.h"

#include "Bitonal.h"
#include "CheckedFile.h"
#include "Convert.h"
#include "Frame.h"
#include "JpegEnc.h"
#include "KeldImage.h"
#include "MemoryTarget.h"
#include "OwnerOnlyFile.h"
#include "TiffInput.h"
#include "Iqa.h"
#include "Trace.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

#define BRM_TIFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint64_t kCodecMemoryInput = 1048576;
constexpr int kAltBuffer = 11500000;
constexpr int kMaxSide = 32767;

// The grey and colour load in progress: where the rows go and how many there is room for.
std::mutex gLoadMutex;
uint8_t* pcGrayPtr = nullptr;
uint8_t* pGrayScalePalette = nullptr;
int iImageType = 0;
int gLoadWidth = 0, gLoadHeight = 0;

struct Source {
    brm::tiff::Input input;
    bool opened = false;
    ~Source() {
        if (opened)
            ::close(input.fd);
    }
};

// Rule A for bitonal pages, rule B for grey and colour: small stored resolutions of cheque sizes.
int CorrectedResolution(int dpi, int width, int height, bool bitonal) {
    const bool small = width >= 1100 && width <= 1880 && height >= 300 && height <= 880;
    const bool large = width >= 1700 && width <= 2800 && height >= 750 && height <= 1300;
    if (bitonal) {
        // The first rule that applies wins.
        if (dpi <= 100 && small)
            return 200;
        return dpi <= 100 && large ? 300 : dpi;
    }
    // Grey and colour: the second rule runs on what the first gave.
    if (dpi <= 100 && small)
        dpi = 200;
    return dpi <= 200 && large ? 300 : dpi;
}

int Place(int x0, int y0, int x1, int y1, const uint8_t* pixels, int bytesPerPixel) {
    if (pcGrayPtr == nullptr || pixels == nullptr || x0 < 0 || x1 <= x0 || y1 <= y0 || y0 < 0)
        return 0;
    const int width = x1 - x0;
    const int kept = x0 + width > gLoadWidth ? gLoadWidth - x0 : width;
    for (int y = y0; y < y1 && y < gLoadHeight && kept > 0; ++y) {
        uint8_t* out = pcGrayPtr + (size_t(y) * gLoadWidth + x0) * bytesPerPixel;
        const uint8_t* in = pixels + size_t(y - y0) * width * bytesPerPixel;
        if (bytesPerPixel == 1 && iImageType == 1 && pGrayScalePalette != nullptr) {
            for (int x = 0; x < kept; ++x)
                out[x] = pGrayScalePalette[3 * in[x]];
        } else {
            std::memcpy(out, in, size_t(kept) * bytesPerPixel);
        }
    }
    return 0;
}

int LoadBitonal(Source& s, DecompressionRecord& r, uint8_t* output, int size) {
    const int64_t rowBytes = (int64_t(r.uiWidth) + 7) / 8;
    if (r.uiWidth == 0 || r.uiHeight == 0 || r.uiWidth > kMaxSide || r.uiHeight > kMaxSide)
        return -104;
    if (rowBytes * r.uiHeight + 32 > size)
        return brm::kResultTargetTooSmall;
    std::memset(output, 0, static_cast<size_t>(rowBytes * r.uiHeight + 8));
    uint8_t* rows = brm::tiff::Pixels(output);
    r.uiScaleX = r.uiScaleY = 2048;
    r.iWinLeft = 0;
    r.uiWinTop = 0;
    r.uiRotation = 0;
    r.uiWinWidth = static_cast<uint32_t>(rowBytes * 8);
    r.uiWinHeight = r.uiHeight;
    r.iFlags = 1;
    r.iFile = s.input.fd;
    brm::Trace(3, "B/W Decompression %u by %u", r.uiWidth, r.uiHeight);
    int result;
    int guard = 0;
    while ((result = Decompress(&r)) < 8 && ++guard < 4 * kMaxSide) {
        if (result != 4)
            continue;
        BandRect rect{};
        RotateCoordinates(&r, &rect);
        if (r.uiBandStride == rowBytes && rect.iTop >= 0 && int64_t(rect.iTop) + rect.iHeight <= r.uiHeight) {
            std::memcpy(rows + rect.iTop * rowBytes, r.pBand, static_cast<size_t>(rowBytes * rect.iHeight));
            continue;
        }
        for (int y = 0; y < rect.iHeight; ++y) {
            const int64_t line = int64_t(rect.iTop) + y;
            if (line >= 0 && line < r.uiHeight)
                std::memcpy(rows + line * rowBytes, r.pBand + size_t(y) * r.uiBandStride,
                            static_cast<size_t>(rowBytes < r.uiBandStride ? rowBytes : r.uiBandStride));
        }
    }
    ExitDecomp(&r);
    if (result != 16 || (r.iError != 0 && int64_t(r.iErrorLine) + 16 < r.uiHeight))
        return -232;
    auto* head = static_cast<brm::tiff::KeldImageHead*>(static_cast<void*>(output));
    head->width = static_cast<int16_t>(rowBytes * 8);
    head->height = static_cast<int16_t>(r.uiHeight);
    head->bitsPerPixel = 1;
    head->resolution =
        static_cast<int16_t>(CorrectedResolution(static_cast<int>(r.uiImageDpiX), head->width, head->height, true));
    brm::Trace(3, "Done B/W");
    return 0;
}

int LoadColour(Source& s, DecompressionRecord& r, uint8_t* output, int size) {
    const bool colour = r.iCompression == 1027;
    const int bytes = colour ? 3 : 1;
    if (r.uiWidth == 0 || r.uiHeight == 0 || r.uiWidth > kMaxSide || r.uiHeight > kMaxSide)
        return -104;
    auto* head = static_cast<brm::tiff::KeldImageHead*>(static_cast<void*>(output));
    const int64_t need = int64_t(r.uiWidth) * r.uiHeight * bytes + 32;
    if (need > size)
        return brm::kResultTargetTooSmall;
    head->width = static_cast<int16_t>(r.uiWidth);
    head->height = static_cast<int16_t>(r.uiHeight);
    head->bitsPerPixel = static_cast<int16_t>(colour ? 24 : 8);
    head->resolution = static_cast<int16_t>(
        CorrectedResolution(static_cast<int>(r.uiImageDpiX), head->width, head->height, false));
    uint8_t* rows = brm::tiff::Pixels(output);
    std::memset(rows, 0, static_cast<size_t>(need - 32));
    DecompStruct d;
    if (funcInitDecompStruct(&d) < 0)
        return 2;
    std::lock_guard<std::mutex> lock(gLoadMutex);
    std::unique_ptr<uint8_t[]> palette(new (std::nothrow) uint8_t[1200]());
    if (palette == nullptr)
        return 2;
    d.iFile = s.input.fd;
    if (s.input.fd == -1) {
        d.pbMemory = const_cast<uint8_t*>(s.input.memory);
        d.lInputSize = static_cast<int64_t>(s.input.size < kCodecMemoryInput ? s.input.size : kCodecMemoryInput);
    } else if (::lseek(s.input.fd, 0, SEEK_SET) != 0) {
        return -232;
    }
    pGrayScalePalette = palette.get();
    pcGrayPtr = rows;
    gLoadWidth = static_cast<int>(r.uiWidth);
    gLoadHeight = static_cast<int>(r.uiHeight);
    d.pbPalette = palette.get();
    d.wComponents = static_cast<uint16_t>(bytes);
    d.wColors = 256;
    d.bOutputColor = static_cast<uint8_t>(colour ? 3 : 0);
    d.pfnDisplay = colour ? BRMDecompressColor : BRMDecompressGray;
    d.pfnAllocMCU = reinterpret_cast<BrmCodecFn>(funcJPEGAllocateMCUMemory);
    d.pfnGetMCU = reinterpret_cast<BrmCodecFn>(funcJPEGGetMCUMemory);
    d.pfnFreeMCU = reinterpret_cast<BrmCodecFn>(funcJPEGDeAllocateMCUMemory);
    auto done = [&](int code) {
        pcGrayPtr = pGrayScalePalette = nullptr;
        gLoadWidth = gLoadHeight = 0;
        return code;
    };
    if (funcInitDecomp(&d) < 0)
        return done(-232);
    iImageType = 0;
    for (int i = 0; i < 256; ++i)
        if (palette[3 * i] != i)
            iImageType = 1;
    d.wWinTop = d.wWinLeft = 0;
    d.wWinWidth = d.wWidth;
    d.wWinHeight = d.wHeight;
    d.wScaleX = d.wScaleY = 2048;
    const int decoded = funcDecomp(&d);
    return done(decoded < 0 ? -232 : 0);
}

} // namespace

BRM_TIFF_EXPORT int BRMLoadImage(const char* source, int page, void* output, int size) {
    brm::Trace(1, "BRMLoadImage(%s, %d, %d)", brm::TraceText(source), page, size);
    if (source == nullptr || output == nullptr)
        return -103;
    DecompressionRecord r{};
    Source s;
    brm::MemoryTarget target;
    switch (brm::ParseMemoryTarget(source, target)) {
    case brm::TargetKind::Invalid: return -103;
    case brm::TargetKind::Memory:
        s.input.memory = target.address;
        s.input.size = target.hasCapacity ? target.capacity : brm::tiff::kUntoldMemorySize;
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(target.address);
        break;
    case brm::TargetKind::File:
        s.input.fd = brm::OpenRegularFile(source, UINT64_MAX);
        if (s.input.fd < 0)
            return -103;
        s.opened = true;
        r.iFile = s.input.fd;
        break;
    }
    const uint64_t base = r.lSource;
    brm::Trace(3, "ReadTiffHeader");
    auto* bytes = static_cast<uint8_t*>(output);
    if (brm::tiff::ReadTiffHeaderFrom(s.input, &r, page) == 0)
        return LoadBitonal(s, r, bytes, size);
    brm::Trace(3, "Color/Gray Decompression");
    r.lSource = base;
    if (brm::tiff::ReadColorHeaderFrom(s.input, &r) != 0)
        return -104;
    return LoadColour(s, r, bytes, size);
}

BRM_TIFF_EXPORT int BRMDecompressGray(int x0, int y0, int x1, int y1, uint8_t* pixels, int) {
    return Place(x0, y0, x1, y1, pixels, 1);
}

BRM_TIFF_EXPORT int BRMDecompressColor(int x0, int y0, int x1, int y1, uint8_t* pixels, int) {
    return Place(x0, y0, x1, y1, pixels, 3);
}

BRM_TIFF_EXPORT int BRMWriteMemoryData(const char* source, int length, const char* file) {
    if (source == nullptr)
        return -102;
    const char* data = source;
    brm::MemoryTarget target;
    switch (brm::ParseMemoryTarget(source, target)) {
    case brm::TargetKind::Invalid: return -102;
    case brm::TargetKind::Memory:
        if (target.hasCapacity && length > 0 && uint64_t(length) > target.capacity)
            return -102;
        data = reinterpret_cast<const char*>(target.address);
        break;
    case brm::TargetKind::File: break;
    }
    const int fd = brm::CreateOwnerOnlyFile(file, brm::OwnerOnlyMode::Truncate);
    if (fd < 0)
        return -105;
    const bool written = length <= 0 || brm::tiff::WriteAll(fd, data, static_cast<size_t>(length));
    if (::close(fd) != 0 || !written) {
        // A cut dump could be taken for the whole image.
        ::unlink(file);
        return -107;
    }
    return 0;
}

BRM_TIFF_EXPORT int BRMAltBWImage(const char* source, int page, int method, const char* target, int* status,
                                  int* results) {
    if (status != nullptr)
        *status = 0;
    const int m = (method < 0 ? 0 : method) % 10;
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::malloc(kAltBuffer)), &std::free);
    if (buffer == nullptr)
        return -106;
    if (BRMLoadImage(source, page, buffer.get(), kAltBuffer) != 0)
        return -107;
    void* image = buffer.get();
    static const int kThresholds[10] = {0, 0, 0, 128, 96, 80, 0, 0, 0, 160};
    int converted;
    const auto* record = static_cast<const KELDMemImage*>(image);
    switch (m) {
    case 0: converted = funcConvGrayImageEdgeDetectBW(record, target, 450, 0x253); break;
    case 1: converted = funcConvGrayImageEdgeDetectBW(record, target, 600, 0x253); break;
    case 2: converted = funcConvGrayImageEdgeDetectBW(record, target, 750, 0x253); break;
    case 6: converted = funcConvGrayImageArea(record, target, nullptr, 512); break;
    case 7: converted = funcConvGrayImageEdgeDetectBW(record, target, 450, 0x253 | (60u << 24)); break;
    case 8: converted = funcConvGrayImageEdgeDetectBW(record, target, 250, 0x253 | (20u << 24)); break;
    default: converted = funcConvImageToFile(record, kThresholds[m], 1, 1, 1, target); break;
    }
    if (converted < 0)
        return converted;
    if (results != nullptr) {
        std::memset(results, 0, 32 * sizeof(int));
        char line1[1] = {}, line2[1] = {}, line3[1] = {};
        const int graded = ::IQAStatus(target, 1, m >= 3 && m <= 5 ? 1 : 0, const_cast<char*>(target), 0xA018C4,
                                       2000, 0, 60, line1, line2, line3, 0, 0, 0, 0, results);
        int add = 0;
        add += graded != 0;
        add += results[1] > 2000;
        add += results[3] != 0;
        add += results[4] >= 60 || results[5] >= 60 || results[6] >= 60 || results[7] >= 60;
        add += results[10] > 20;
        add += results[11] > 24000;
        add += results[20] > 0;
        if (status != nullptr)
            *status += 256 * add;
    }
    return 0;
}
