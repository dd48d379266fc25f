// The test driver and its entry points: load an image, run the tests the mask selects, give the
// status word and fill the status array, write back and release the image.
#include "Iqa.h"

#include "CheckedFile.h"
#include "Convert.h"
#include "E13bReader.h"

#include "Frame.h"
#include "ImageFiles.h"
#include "JpegEnc.h"
#include "KeldImage.h"
#include "ParamStore.h"
#include "Trace.h"
#include "Verify.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace brm::iqa {


namespace {

std::mutex gDocStatusMutex;
int32_t iBRMDocStatus[kStatusEntries] = {};

// Speckle size of the mask's highest speckle bit; 0 for none.
int SpeckleSize(int mask, int update, int verticalResolution) {
    if (mask & 0x10)
        return 4;
    if (mask & 0x8)
        return 3;
    if (mask & 0x4)
        return update != 0 && verticalResolution == 300 ? 3 : 2;
    if (mask & 0x2)
        return 1;
    return 0;
}

// Where JPEGDecomp puts the rows of the grey decoding running on this thread.
struct GreyTarget {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};
thread_local GreyTarget tGreyTarget;

int JPEGDecomp(int x0, int y0, int x1, int y1, uint8_t* rows, int) {
    const GreyTarget& t = tGreyTarget;
    if (t.pixels == nullptr || rows == nullptr || x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0)
        return 0;
    const int width = x1 - x0;
    const int kept = std::min(width, t.width - x0);
    for (int y = y0; y < y1 && y < t.height && kept > 0; ++y)
        std::memcpy(t.pixels + size_t(y) * t.width + x0, rows + size_t(y - y0) * width, size_t(kept));
    return 0;
}

// Contrast and focus over every pixel but the last row and column.
void ContrastAndFocus(const KELDMemImage* grey, int* status) {
    const int w = grey->width, h = grey->height, bits = grey->bitsPerPixel;
    const uint8_t* p = tiff::Pixels(const_cast<KELDMemImage*>(grey));
    int64_t hist[256] = {};
    int largest = 0;
    if (bits == 8) {
        for (int y = 0; y + 1 < h; ++y) {
            const uint8_t* row = p + size_t(y) * w;
            for (int x = 0; x + 1 < w; ++x) {
                ++hist[row[x]];
                largest = std::max({largest, std::abs(row[x] - row[x + w]), std::abs(row[x] - row[x + 1])});
            }
        }
    } else if (bits == 4) {
        const int stride = (w + 1) / 2;
        for (int y = 0; y + 1 < h; ++y) {
            const uint8_t* row = p + size_t(y) * stride;
            for (int x = 0; x + 1 < w; x += 2) {
                const int high = (row[x / 2] >> 4) * 16, low = (row[x / 2] & 15) * 16;
                const int below = (row[x / 2 + stride] >> 4) * 16;
                ++hist[high];
                largest = std::max({largest, std::abs(high - below), std::abs(high - low)});
            }
        }
    }
    const int64_t quota = int64_t(h) * w / 100;
    int low = 0, high = 255;
    for (int64_t left = quota; low < 255 && left > 0; ++low)
        left -= hist[low];
    for (int64_t left = quota; high > 0 && left > 0; --high)
        left -= hist[high];
    int contrast = 0, focus = 0;
    if (low < high) {
        contrast = high - low;
        focus = largest * grey->resolution / contrast;
    }
    status[21] = contrast;
    status[22] = focus;
    Trace(2, "iContrast %d, iImageFocus %d", contrast, focus);
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

// Decodes a stored grey or colour file into a grey memory image; 0, or the entry point's code.
int DecodeGreyFile(const char* fileName, Block& block, int64_t& fileSize) {
    const int fd = OpenRegularFile(fileName, UINT64_MAX);
    if (fd < 0)
        return -1;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    DecompStruct d;
    funcInitDecompStruct(&d);
    uint8_t palette[1200] = {};
    d.iFile = fd;
    d.pbPalette = palette;
    d.bSkipPlacement = 1;
    d.pfnAllocMCU = reinterpret_cast<BrmCodecFn>(funcJPEGAllocateMCUMemory);
    d.pfnGetMCU = reinterpret_cast<BrmCodecFn>(funcJPEGGetMCUMemory);
    d.pfnFreeMCU = reinterpret_cast<BrmCodecFn>(funcJPEGDeAllocateMCUMemory);
    if (funcInitDecomp(&d) < 0) {
        Trace(1, "Failed funcInitDecomp");
        return 3;
    }
    const int w = d.wWidth, h = d.wHeight;
    block.reset(static_cast<uint8_t*>(std::calloc(size_t(w) * h + 8192 + sizeof(tiff::KeldImageHead), 1)));
    if (block == nullptr || w == 0 || h == 0) {
        Trace(1, "Failed funcDecomp -  Memory");
        return -2;
    }
    d.wWinTop = d.wWinLeft = 0;
    d.wWinWidth = d.wWidth;
    d.wWinHeight = d.wHeight;
    d.wScaleX = d.wScaleY = 2048;
    d.bOutputColor = 1;
    d.bQuantize = 0;
    d.pfnDisplay = JPEGDecomp;
    tGreyTarget = GreyTarget{tiff::Pixels(block.get()), w, h};
    const int decoded = funcDecomp(&d);
    tGreyTarget = GreyTarget{};
    if (decoded < 0) {
        Trace(1, "Failed funcDecomp");
        block.reset();
        return -2;
    }
    fileSize = ::lseek(fd, 0, SEEK_END);
    auto* head = reinterpret_cast<KELDMemImage*>(block.get());
    head->width = static_cast<int16_t>(w);
    head->height = static_cast<int16_t>(h);
    head->bitsPerPixel = 8;
    head->resolution = static_cast<int16_t>(d.wResolution > 10 ? d.wResolution : h > 432 ? 200 : 100);
    return 0;
}

void PublishDocStatus(const int32_t* status) {
    std::lock_guard<std::mutex> lock(gDocStatusMutex);
    std::memcpy(iBRMDocStatus, status, sizeof iBRMDocStatus);
}

} // namespace

int TestIQADocument(int update, void* target, int testMask, int speckleLimit, int minMicrQuality, int cornerLimit,
                    const char* codeLine, const char* ocrLine, const char* confidences, int value1, int value2,
                    int value3, int value4, int* status, IQAImage* image) {
    Trace(3, "TestIQADocument(iUpdate %d, Test %x, Specs %d, MMQ %d, Corner %d", update, testMask, speckleLimit,
          minMicrQuality, cornerLimit);
    int word = 0;
    const int xr = image->IQAXResolution;
    if (xr > 0) {
        status[23] = (image->IQAWidth * 10 / xr) * 256 + image->IQAHeight * 10 / xr;
        status[24] = xr;
    }
    std::fill(status, status + 21, 0);
    status[25] = status[28] = 0;
    LineTable lines;
    if (testMask & 0x1) {
        status[0] = IQAAutoCrop(image);
        if (status[0] > 0)
            word |= 0x1;
    }
    if (const int size = SpeckleSize(testMask, update, image->IQAYResolution); size != 0) {
        status[1] = CleanDocument(size, size, (testMask & 0x800000) ? 1 : 0, image);
        if (status[1] >= speckleLimit)
            word |= 0x2;
        status[28] = image->IQACenterSpeckles;
    }
    if (testMask & 0x20) {
        status[2] = VerifyCheckSize(image);
        if (status[2] < 0)
            word |= 0x20;
    }
    if (testMask & 0x40) {
        int slope = 0;
        status[3] = VerifySkew(&slope, image);
        if (status[3] >= 16) {
            status[3] = IQAFindShortLines(status[3], image, lines);
            if (status[3] > 16)
                word |= 0x40;
        }
        const int angle = status[3] >= 16 ? TanAngle10th[std::clamp(slope, 0, 255)] : 0;
        if (angle != 0)
            Trace(2, "Skew %d Angle Skew %d", status[3], angle);
        status[25] = angle;
    }
    if (testMask & 0x80) {
        if (VerifyCorners(&status[4], &status[5], &status[6], &status[7], image) >= cornerLimit)
            word |= 0x80;
    }
    if (testMask & 0x100) {
        status[8] = IQAFindSolidLine(image);
        if (status[8] != 0)
            word |= 0x100;
    }
    if (testMask & 0x200) {
        status[9] = VerifyMICRQuality(codeLine, ocrLine, confidences);
        if (status[9] < minMicrQuality)
            word |= 0x200;
    }
    if (testMask & 0x400)
        status[27] = VerifyEndorsement(value1, value2, value3, value4, image);
    status[10] = IQADensity(image);
    if (testMask & 0x1000)
        status[11] = image->IQAImageSize;
    if (testMask & 0x80000)
        status[18] = IQATestBlob(xr / 2, image->IQAYResolution / 2, image->IQAWidth, image->IQAHeight, image);
    if (testMask & 0x100000)
        status[19] = IQATestBlob(xr * 3, image->IQAYResolution / 4, image->IQAWidth, image->IQAYResolution, image);
    if (testMask & 0x200000)
        status[20] = IQAStreaks(image);
    status[26] = (testMask & 0x2000000) ? IQADoubleTopEdge(image) : -1;
    if (update != 0 && word == 0) {
        if (testMask & 0x1000000)
            CleanSides(0, image);
        if (testMask & 0x4000000)
            CleanSides(1, image);
    }
    if (update & 2)
        UnloadIQAMemory(static_cast<KELDMemImage*>(target), nullptr, update, image);
    else
        UnloadIQAMemory(nullptr, static_cast<const char*>(target), update, image);
    if ((testMask & 0x1000) && update != 0)
        status[11] = image->IQAImageSize;
    return word;
}

} // namespace brm::iqa

using namespace brm::iqa;

namespace {

// Releases an image an entry point still holds when it returns.
struct HeldImage {
    IQAImage image{};
    ~HeldImage() {
        if (image.IQABits != nullptr)
            UnloadIQAMemory(nullptr, nullptr, 0, &image);
    }
};

} // namespace

BRM_IQA_EXPORT int IQAStatus(const char* imageName, int page, int update, void* target, int testMask,
                             int speckleLimit, int minMicrQuality, int cornerLimit, char* codeLine, char* ocrLine,
                             char* confidences, int value1, int value2, int value3, int value4, int* status) {
    brm::Trace(1, "%s", brm::TraceText(imageName));
    HeldImage held;
    if (LoadIQAMemory(imageName, page, &held.image) != 0)
        return -103;
    if (update != 0 && update != 1 && update != 5)
        update = 1;
    if (update & 4)
        SaveIQAArea(&held.image, value1, value2, value3, value4);
    int scratch[kStatusEntries] = {};
    return TestIQADocument(update, target, testMask, speckleLimit, minMicrQuality, cornerLimit, codeLine, ocrLine,
                           confidences, value1, value2, value3, value4, status != nullptr ? status : scratch,
                           &held.image);
}

BRM_IQA_EXPORT int IQAStatusStart(const char* imageName, int page, int update, void* target, int testMask,
                                  int speckleLimit, int minMicrQuality, int cornerLimit, char* codeLine,
                                  char* ocrLine, char* confidences, int value1, int value2, int value3, int value4) {
    int32_t status[kStatusEntries];
    {
        std::lock_guard<std::mutex> lock(gDocStatusMutex);
        std::memcpy(status, iBRMDocStatus, sizeof status);
    }
    const int word = IQAStatus(imageName, page, update, target, testMask, speckleLimit, minMicrQuality, cornerLimit,
                               codeLine, ocrLine, confidences, value1, value2, value3, value4, status);
    PublishDocStatus(status);
    return word;
}

BRM_IQA_EXPORT int IQAStatusMem(KELDMemImage* image, int update, int testMask, int speckleLimit, int minMicrQuality,
                                int cornerLimit, char* codeLine, char* ocrLine, char* confidences, int value1,
                                int value2, int value3, int value4, int* status) {
    brm::Trace(3, "IQAStatusMem");
    HeldImage held;
    if (LoadIQAMemoryFromMem(image, &held.image) != 0)
        return -103;
    int scratch[kStatusEntries] = {};
    return TestIQADocument(update != 0 ? 2 : 0, image, testMask, speckleLimit, minMicrQuality, cornerLimit, codeLine,
                           ocrLine, confidences, value1, value2, value3, value4,
                           status != nullptr ? status : scratch, &held.image);
}

BRM_IQA_EXPORT int IQAStatusGray(const char* fileName, KELDMemImage* grey, int testMask, int speckleLimit,
                                 int minMicrQuality, int cornerLimit, char* codeLine, char* ocrLine,
                                 char* confidences, int value1, int value2, int value3, int value4, int* status) {
    brm::Trace(1, "IQAStatusGray");
    int scratch[kStatusEntries];
    if (status == nullptr)
        status = scratch;
    std::fill(status, status + kStatusEntries, 0);
    Block block;
    int64_t fileSize = 0;
    if (grey == nullptr) {
        if (fileName == nullptr)
            return -1;
        const int decoded = DecodeGreyFile(fileName, block, fileSize);
        if (decoded != 0)
            return decoded;
        grey = reinterpret_cast<KELDMemImage*>(block.get());
    }
    int word = 0;
    if (testMask & 0x400000)
        ContrastAndFocus(grey, status);
    if (testMask & ~0x400000) {
        HeldImage held;
        if (LoadIQAMemoryFromMem(grey, &held.image) != 0)
            word = -103;
        else
            word = TestIQADocument(0, nullptr, testMask, speckleLimit, minMicrQuality, cornerLimit, codeLine,
                                   ocrLine, confidences, value1, value2, value3, value4, status, &held.image);
    }
    status[11] = static_cast<int>(fileSize);
    return word;
}

BRM_IQA_EXPORT int IQAStatusGrayStart(const char* fileName, int, int, void*, int testMask, int speckleLimit,
                                      int minMicrQuality, int cornerLimit, char* codeLine, char* ocrLine,
                                      char* confidences, int value1, int value2, int value3, int value4) {
    int32_t status[kStatusEntries];
    const int word = IQAStatusGray(fileName, nullptr, testMask, speckleLimit, minMicrQuality, cornerLimit, codeLine,
                                   ocrLine, confidences, value1, value2, value3, value4, status);
    PublishDocStatus(status);
    return word;
}

BRM_IQA_EXPORT int GetIQAStatus(int index) {
    if (index < 0 || index >= kStatusEntries)
        return -1;
    std::lock_guard<std::mutex> lock(gDocStatusMutex);
    return iBRMDocStatus[index];
}

BRM_IQA_EXPORT int IQAStatusCombTopEdge(const uint8_t* frontDib, char* codeLine) {
    brm::Trace(3, "IQAStatusCombTopEdge");
    HeldImage held;
    if (LoadIQADIBMemory(frontDib, 0, &held.image) != 0)
        return -103;
    int status[kStatusEntries] = {};
    TestIQADocument(0, nullptr, 0x20000C0, 0, 0, 75, nullptr, nullptr, nullptr, 0, 0, 0, 0, status, &held.image);
    if (const int logs = brm::KELDGetParam(117); logs > 0 && (logs & brm::micr::kVerifyLogBit) != 0) {
        char line[128];
        std::snprintf(line, sizeof line, "Skew %d, Corners (%d,%d,%d,%d), TopEdge %d", status[25], status[4],
                      status[5], status[6], status[7], status[26]);
        LogFile(line);
    }
    if (status[25] > 30 || status[4] > 75 || status[5] > 75 || status[6] > 75 || status[7] > 75 || status[26] > 0)
        return 1;
    if (codeLine == nullptr || codeLine[0] == 0)
        return 0;
    Block bitonal(static_cast<uint8_t*>(std::malloc(5000000)));
    if (bitonal == nullptr)
        return 2;
    // The grey copy of the front at 200 dpi: the DIB's rows top-down in a record of the DIB's row
    // bytes times its height.
    uint32_t header = 0;
    std::memcpy(&header, frontDib, 4);
    int32_t dibWidth = 0, dibHeight = 0;
    uint16_t dibBits = 0;
    if (header == 40) {
        std::memcpy(&dibWidth, frontDib + 4, 4);
        std::memcpy(&dibHeight, frontDib + 8, 4);
        std::memcpy(&dibBits, frontDib + 14, 2);
    } else {
        uint16_t w = 0, h = 0;
        std::memcpy(&w, frontDib + 4, 2);
        std::memcpy(&h, frontDib + 6, 2);
        std::memcpy(&dibBits, frontDib + 10, 2);
        dibWidth = w;
        dibHeight = h;
    }
    const uint64_t rowBytes = (uint64_t(uint32_t(dibWidth)) * dibBits + 31) / 32 * 4;
    Block grey(static_cast<uint8_t*>(std::calloc(size_t(rowBytes * uint64_t(uint32_t(dibHeight)) + 32000), 1)));
    if (grey == nullptr)
        return 2;
    auto* record = reinterpret_cast<KELDMemImage*>(grey.get());
    if (VW_ConvertDIB(frontDib, record, 3, 0, 0, 128, 200, nullptr) < 0)
        return 6;
    const int converted =
        funcConvGrayImageEdgeDetectBWEx(record, "DFSN.tif", 600, 83, reinterpret_cast<KELDMemImage*>(bitonal.get()));
    grey.reset();
    if (converted != 0)
        return 6;
    char optical[256] = {}, confidences[256] = {};
    const int read = FindE13BMicrMem(reinterpret_cast<const KELDMemImage*>(bitonal.get()), optical, confidences);
    bitonal.reset();
    if (read != 0)
        return 3;
    char merged[256] = {};
    VerifyMicr(codeLine, optical, confidences, merged, -3);
    if (iVerifiedMask & 0x1)
        return 0;
    return iVerifiedSyncIssue >= 4 ? 5 : 0;
}
