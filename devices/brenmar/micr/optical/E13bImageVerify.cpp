// Verifying an item's magnetic code line against the optical reading of one of its images: grey
// images are reduced to a bitonal 200 dpi record of the code-line band first.
#include "E13bReader.h"
#include "ParamStore.h"
#include "Verify.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace brm::micr::optical {

namespace {

constexpr int kBandRows = 160;
constexpr int kBufferSize = 256;

struct FreeRecord {
    void operator()(KELDMemImage* image) const { std::free(image); }
};
using WorkRecord = std::unique_ptr<KELDMemImage, FreeRecord>;

// One grey source row: 8 or 4 bits per pixel, or none for a row above the image.
struct GreyRow {
    const uint8_t* bytes;
    int width;
    int bits;
    // Dark at pixel x under threshold t (t / 16 for the low half of a 4-bit byte).
    bool Dark(int x, int t) const {
        if (bytes == nullptr || x >= width)
            return false;
        if (bits == 8)
            return bytes[x] < t;
        const uint8_t b = bytes[x / 2];
        return x % 2 == 0 ? (b & 0xF0) < t : (b & 0x0F) < t / 16;
    }
};

void SetBit(uint8_t* row, int x) { row[x / 8] = uint8_t(row[x / 8] | (0x80 >> (x % 8))); }

// The band of a grey image as a bitonal 200 dpi record; null with `failure` set when the image is
// not handled (2) or the record cannot be allocated (-106). `rowAt(i)` gives source row i of the
// band (0 at its top), null above the image.
template <typename RowAt>
WorkRecord Reduce(int width, int height, int bits, int dpi, int threshold, RowAt rowAt, int& failure) {
    failure = 2;
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 4) || (dpi != 200 && dpi != 100))
        return nullptr;
    const int scale = dpi == 100 ? 2 : 1;
    const int outWidth = width * scale;
    if (outWidth > 32767)
        return nullptr;
    const int outBytes = (outWidth + 7) / 8;
    const size_t size = 8 + size_t(outBytes) * kBandRows + 128;
    WorkRecord record(static_cast<KELDMemImage*>(std::calloc(1, size)));
    if (!record) {
        failure = -106;
        return nullptr;
    }
    record->width = int16_t(outWidth);
    record->height = kBandRows;
    record->bitsPerPixel = 1;
    record->dpi = 200;
    const int sourceRows = kBandRows / scale;
    for (int i = 0; i < sourceRows; ++i) {
        const GreyRow row{rowAt(i, sourceRows), width, bits};
        uint8_t* out = record->rows + size_t(i * scale) * size_t(outBytes);
        for (int x = 0; x < width; ++x)
            if (row.Dark(x, threshold))
                for (int k = 0; k < scale; ++k)
                    SetBit(out, x * scale + k);
        if (scale == 2)
            std::memcpy(out + outBytes, out, size_t(outBytes));
    }
    failure = 0;
    return record;
}

void CopyLine(char* target, const char* source) {
    size_t n = std::strlen(source);
    if (n > 255)
        n = 255;
    std::memmove(target, source, n);
    target[n] = '\0';
}

// Reads the record and, when a code line was read, verifies and writes the merged line over the
// magnetic one.
int ReadAndVerify(const KELDMemImage* image, char* magnetic, char* optical, char* confidence, char* result) {
    const int read = FindE13BMicrMem(image, optical, confidence);
    if (read != 0)
        return read;
    const int answer = VerifyMicr(magnetic, optical, confidence, result, -4);
    CopyLine(magnetic, result);
    return answer;
}

int VerifyGrey(const KELDMemImage* image, char* magnetic, char* optical, char* confidence, char* result,
               int threshold) {
    if (image == nullptr || magnetic == nullptr)
        return 2;
    const int width = image->width, height = image->height, bits = image->bitsPerPixel;
    const size_t rowBytes = bits == 4 ? size_t(width + 1) / 2 : size_t(width);
    auto rowAt = [&](int i, int bandRows) -> const uint8_t* {
        const int y = height - bandRows + i;
        return y < 0 ? nullptr : image->rows + size_t(y) * rowBytes;
    };
    int failure = 0;
    const WorkRecord work = Reduce(width, height, bits, image->dpi, threshold, rowAt, failure);
    if (!work)
        return failure;
    return ReadAndVerify(work.get(), magnetic, optical, confidence, result);
}

} // namespace

} // namespace brm::micr::optical

using namespace brm::micr::optical;

extern "C" {

int VerifyBitonalImageMICRFile(const char* path, char* magnetic) {
    if (path == nullptr || magnetic == nullptr)
        return 2;
    char optical[kBufferSize] = {}, confidence[kBufferSize] = {}, result[kBufferSize] = {};
    const int read = FindE13BMicr(path, 1, 0, optical, confidence);
    if (read != 0)
        return read;
    const int answer = VerifyMicr(magnetic, optical, confidence, result, -4);
    CopyLine(magnetic, result);
    return answer;
}

int VerifyBitonalImageMICRMem(const KELDMemImage* image, char* magnetic) {
    if (image == nullptr || magnetic == nullptr)
        return 2;
    char optical[kBufferSize] = {}, confidence[kBufferSize] = {}, result[kBufferSize] = {};
    return ReadAndVerify(image, magnetic, optical, confidence, result);
}

int VerifyGrayImageMICR(const KELDMemImage* image, char* magnetic) {
    char optical[kBufferSize] = {}, confidence[kBufferSize] = {}, result[kBufferSize] = {};
    return VerifyGrey(image, magnetic, optical, confidence, result, brm::KELDGetParam(118));
}

int VerifyGrayDIBImageMICRMem(const uint8_t* bits, int width, int height, int rowBytes, int bitsPerPixel, int dpi,
                              char* magnetic) {
    if (bits == nullptr || magnetic == nullptr || rowBytes <= 0 ||
        size_t(rowBytes) < (bitsPerPixel == 4 ? size_t(width + 1) / 2 : size_t(width)))
        return 2;
    // Bottom row first: band row i lies at stored row (band rows - 1 - i).
    auto rowAt = [&](int i, int bandRows) -> const uint8_t* {
        const int stored = bandRows - 1 - i;
        return stored >= height ? nullptr : bits + size_t(stored) * size_t(rowBytes);
    };
    int failure = 0;
    const WorkRecord work = Reduce(width, height, bitsPerPixel, dpi, brm::KELDGetParam(118), rowAt, failure);
    if (!work)
        return failure;
    char optical[kBufferSize] = {}, confidence[kBufferSize] = {}, result[kBufferSize] = {};
    return ReadAndVerify(work.get(), magnetic, optical, confidence, result);
}

int VerifyGrayImageMICROut(const KELDMemImage* image, char* magnetic, char* optical, char* confidence,
                           char* result, int threshold, int* done) {
    int answer = 2;
    if (optical != nullptr && confidence != nullptr && result != nullptr)
        answer = VerifyGrey(image, magnetic, optical, confidence, result, threshold);
    if (done != nullptr)
        *done = 0;
    return answer;
}

} // extern "C"
