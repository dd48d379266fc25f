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

// Dark at pixel x of a grey row under threshold t (t / 16 for the low half of a 4-bit byte).
bool Dark(const uint8_t* row, int x, int bits, int t) {
    if (bits == 8)
        return row[x] < t;
    const uint8_t b = row[x / 2];
    return x % 2 == 0 ? (b & 0xF0) < t : (b & 0x0F) < t / 16;
}

void SetBit(uint8_t* row, int x) { row[x / 8] = uint8_t(row[x / 8] | (0x80 >> (x % 8))); }

} // namespace

void FreeRecord::operator()(KELDMemImage* image) const { std::free(image); }

WorkRecord GreyBand(const GreySource& source, int threshold, int& failure) {
    failure = 2;
    const int width = source.width, height = source.height, bits = source.bitsPerPixel;
    if (source.bits == nullptr || width <= 0 || height <= 0 || (bits != 8 && bits != 4) ||
        (source.dpi != 200 && source.dpi != 100))
        return nullptr;
    const int scale = source.dpi == 100 ? 2 : 1;
    const int outWidth = width * scale;
    if (outWidth > 32767)
        return nullptr;
    const int outBytes = (outWidth + 7) / 8;
    WorkRecord record(static_cast<KELDMemImage*>(std::calloc(1, 8 + size_t(outBytes) * kBandRows + 128)));
    if (!record) {
        failure = -106;
        return nullptr;
    }
    record->width = int16_t(outWidth);
    record->height = kBandRows;
    record->bitsPerPixel = 1;
    record->resolution = 200;
    const int bandRows = kBandRows / scale;
    for (int i = 0; i < bandRows; ++i) {
        // Band row i is image row height - bandRows + i; rows above the image stay white.
        const int y = height - bandRows + i;
        if (y < 0)
            continue;
        const int stored = source.bottomUp ? height - 1 - y : y;
        const uint8_t* row = source.bits + size_t(stored) * source.rowBytes;
        uint8_t* out = KeldPixels(record.get()) + size_t(i * scale) * size_t(outBytes);
        for (int x = 0; x < width; ++x)
            if (Dark(row, x, bits, threshold))
                for (int k = 0; k < scale; ++k)
                    SetBit(out, x * scale + k);
        if (scale == 2)
            std::memcpy(out + outBytes, out, size_t(outBytes));
    }
    failure = 0;
    return record;
}

namespace {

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

int VerifyGrey(const GreySource& source, char* magnetic, char* optical, char* confidence, char* result,
               int threshold) {
    if (magnetic == nullptr)
        return 2;
    int failure = 0;
    const WorkRecord work = GreyBand(source, threshold, failure);
    if (!work)
        return failure;
    return ReadAndVerify(work.get(), magnetic, optical, confidence, result);
}

GreySource SourceOf(const KELDMemImage* image) {
    if (image == nullptr)
        return {};
    const size_t rowBytes = image->bitsPerPixel == 4 ? size_t(image->width + 1) / 2 : size_t(image->width);
    return {KeldPixels(image), image->width, image->height, image->bitsPerPixel, image->resolution, rowBytes, false};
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
    return VerifyGrey(SourceOf(image), magnetic, optical, confidence, result, brm::KELDGetParam(118));
}

int VerifyGrayDIBImageMICRMem(const uint8_t* bits, int width, int height, int rowBytes, int bitsPerPixel, int dpi,
                              char* magnetic) {
    if (bits == nullptr || magnetic == nullptr || rowBytes <= 0 ||
        size_t(rowBytes) < (bitsPerPixel == 4 ? size_t(width + 1) / 2 : size_t(width)))
        return 2;
    const GreySource source{bits, width, height, bitsPerPixel, dpi, size_t(rowBytes), true};
    char optical[kBufferSize] = {}, confidence[kBufferSize] = {}, result[kBufferSize] = {};
    return VerifyGrey(source, magnetic, optical, confidence, result, brm::KELDGetParam(118));
}

int VerifyGrayImageMICROut(const KELDMemImage* image, char* magnetic, char* optical, char* confidence,
                           char* result, int threshold, int* done) {
    int answer = 2;
    if (optical != nullptr && confidence != nullptr && result != nullptr)
        answer = VerifyGrey(SourceOf(image), magnetic, optical, confidence, result, threshold);
    if (done != nullptr)
        *done = 0;
    return answer;
}

} // extern "C"
