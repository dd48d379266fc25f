// Scaling and cropping of stored pages: sampling a loaded page down to a lower resolution, scaling a
// bitonal page while it is decoded, the box of a page's black pixels, and a box cut out with a margin.
#include "Convert.h"
#include "ItemRead.h"

#include "Bitonal.h"
#include "CheckedFile.h"
#include "ImageFiles.h"
#include "MemoryTarget.h"
#include "ParamStore.h"
#include "TiffExports.h"
#include "TiffInput.h"
#include "Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kLargestSide = 32767;

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The descriptor a record decodes from: the file opened again, or -1 for a page in memory.
bool OpenForDecoding(const char* source, DecompressionRecord& r, Fd& file) {
    if (r.iFile == -1)
        return true;
    file.fd = brm::OpenRegularFile(source, UINT64_MAX);
    r.iFile = file.fd;
    return file.fd >= 0;
}

// Each decoded row of the view with its line number.
template <class Row>
int DecodeRows(DecompressionRecord& r, Row row) {
    return brm::convert::DecodeBands(r, [&](const BandRect& rect) {
        for (int y = 0; y < rect.iHeight; ++y)
            row(int64_t(rect.iTop) + y, r.pBand + size_t(y) * r.uiBandStride);
    });
}

} // namespace

namespace brm::convert {

int DecodeBands(DecompressionRecord& r, const std::function<void(const BandRect&)>& band) {
    int result;
    int64_t guard = 0;
    while ((result = Decompress(&r)) < 8 && ++guard < 16 * int64_t(kLargestSide)) {
        if (result != 4)
            continue;
        BandRect rect{};
        RotateCoordinates(&r, &rect);
        band(rect);
    }
    ExitDecomp(&r);
    return result;
}

void SampleInPlace(KELDMemImage* record, int factor) {
    const int W = record->width, H = record->height, bits = record->bitsPerPixel;
    const int64_t row = RowBytes(W, bits);
    uint8_t* pixels = imagefiles::Pixels(record);
    std::vector<uint8_t> line(size_t(row) + 1);
    int64_t kept = 0, newRow = 0;
    int rowAcc = 1024;
    for (int y = 0; y < H; ++y) {
        rowAcc += factor;
        if (rowAcc <= 2047)
            continue;
        rowAcc -= 2048;
        const uint8_t* in = pixels + y * row;
        std::fill(line.begin(), line.end(), 0);
        int columnAcc = 1024;
        int64_t out = 0;
        for (int x = 0; x < W; ++x) {
            columnAcc += factor;
            if (columnAcc <= 2047)
                continue;
            columnAcc -= 2048;
            if (bits == 1) {
                if (in[x >> 3] & (0x80 >> (x & 7)))
                    line[size_t(out >> 3)] = uint8_t(line[size_t(out >> 3)] | (0x80 >> (out & 7)));
            } else {
                line[size_t(out)] = in[x];
            }
            ++out;
        }
        newRow = RowBytes(int(out), bits);
        std::memcpy(pixels + kept * newRow, line.data(), size_t(newRow));
        ++kept;
    }
    record->width = int16_t((int64_t(factor) * W + 1024) / 2048);
    record->height = int16_t((int64_t(factor) * H + 1024) / 2048);
}

} // namespace brm::convert

BRM_CONVERT_EXPORT int BRMScaleImage(const char* source, const char* target, int resolution, int invert) {
    try {
        brm::Trace(1, "BRMScaleImage(%d,%d)", resolution, invert);
        brm::Trace(1, "%s", brm::TraceText(source));
        brm::Trace(1, "%s", brm::TraceText(target));
        DecompressionRecord r{};
        if (source == nullptr || OpenCals(0, source, &r, 1) != 0)
            return -103;
        if (resolution > int64_t(r.uiImageDpiX) || resolution <= 0)
            return -102;
        int64_t row;
        if (r.iCompression == 1)
            row = (int64_t(r.uiWidth) + 7) / 8;
        else if (r.iCompression == 1028)
            row = r.uiWidth;
        else
            return -104;
        if (r.uiWidth == 0 || r.uiHeight == 0 || r.uiWidth > kLargestSide || r.uiHeight > kLargestSide)
            return -104;
        const int64_t size = row * r.uiHeight + 32000;
        brm::convert::Block buffer(static_cast<uint8_t*>(std::calloc(size_t(size), 1)));
        if (!buffer)
            return -106;
        if (BRMLoadImage(source, 1, buffer.get(), int(size)) != 0)
            return -107;
        auto* record = reinterpret_cast<KELDMemImage*>(buffer.get());
        const int dpi = record->resolution > 0 ? record->resolution : int(r.uiImageDpiX);
        const int factor = int(std::min<int64_t>(int64_t(resolution) * 2048 / dpi, 2048));
        uint8_t* pixels = brm::imagefiles::Pixels(record);
        if (record->bitsPerPixel == 1) {
            if (invert != 0)
                InvertBytes(pixels, int(size - 32000));
            brm::convert::SampleInPlace(record, factor);
            record->resolution = int16_t(resolution);
            return brm::KELDCompressImage(target, record);
        }
        if (invert != 0)
            InvertBytes(pixels, int(int64_t(record->width) * record->height));
        brm::convert::SampleInPlace(record, factor);
        record->resolution = int16_t(resolution);
        return brm::KELDCompressImageGray(target, record, 4);
    } catch (...) {
        brm::Trace(0, "ERROR: BRMScaleImage");
        return -106;
    }
}

BRM_CONVERT_EXPORT int BRMTiffScale(const char* source, const char* target, int xFactor, int yFactor) {
    try {
        xFactor = std::clamp(xFactor, 128, 32768);
        yFactor = std::clamp(yFactor, 128, 32768);
        DecompressionRecord r{};
        Fd file;
        if (source == nullptr || OpenCals(0, source, &r, 1) != 0 || !OpenForDecoding(source, r, file))
            return 1;
        const int64_t scaledWidth = int64_t(r.uiWidth) * xFactor / 2048;
        const int64_t W = (scaledWidth + 7) / 8 * 8;
        const int64_t height = int64_t(r.uiHeight) * yFactor / 2048;
        // A page scaled past what a TIFF line or the coder holds cannot be written.
        if (W < 8 || height < 1 || W > kLargestSide || height > 0xFFFF)
            return 3;
        r.uiWinWidth = uint32_t(W);
        r.uiWinHeight = uint32_t(height);
        r.uiScaleX = uint32_t(xFactor);
        r.uiScaleY = uint32_t(yFactor);
        r.iWinLeft = 0;
        r.uiWinTop = 0;
        r.uiRotation = 0;
        r.iFlags = 1;
        brm::convert::BitonalTiffOutput output;
        if (output.Start(target, int(W), int(int64_t(r.uiImageDpiX) * xFactor / 2048),
                         int(int64_t(r.uiImageDpiY) * yFactor / 2048)) != 0) {
            brm::Trace(1, "Error: Compression Start");
            return 3;
        }
        const size_t rowBytes = size_t(W / 8);
        std::vector<uint8_t> line(rowBytes, 0);
        DecodeRows(r, [&](int64_t, const uint8_t* band) {
            std::memcpy(line.data(), band, std::min<size_t>(rowBytes, r.uiBandStride));
            output.Line(line.data());
        });
        return output.FinishWithoutChecksum() < 0 ? 3 : 0;
    } catch (...) {
        brm::Trace(0, "ERROR: BRMTiffScale");
        return 3;
    }
}

int AutoCrop(const char* path, DecompressionRecord* record, int* left, int* top, int* right, int* bottom) {
    if (path == nullptr || record == nullptr || left == nullptr || top == nullptr || right == nullptr ||
        bottom == nullptr)
        return 1;
    brm::MemoryTarget memory;
    if (brm::ParseMemoryTarget(path, memory) != brm::TargetKind::File)
        return 1;
    Fd file;
    if (OpenCals(0, path, record, 1) != 0 || !OpenForDecoding(path, *record, file))
        return 1;
    DecompressionRecord& r = *record;
    const int W = int(r.uiWidth), H = int(r.uiHeight);
    if (W <= 0 || H <= 0 || W > kLargestSide || H > kLargestSide)
        return 1;
    r.uiScaleX = r.uiScaleY = 2048;
    r.uiWinWidth = uint32_t((W + 7) / 8 * 8);
    r.uiWinHeight = uint32_t(H);
    r.iWinLeft = 0;
    r.uiWinTop = 0;
    r.uiRotation = 0;
    r.iFlags = 1;
    int l = W, t = H, rt = 0, b = 0;
    const int bytes = (W + 7) / 8;
    int64_t decoded = 0;
    const int ended = DecodeRows(r, [&](int64_t y, const uint8_t* row) {
        ++decoded;
        if (y < 0 || y >= H)
            return;
        const int n = int(std::min<uint32_t>(uint32_t(bytes), r.uiBandStride));
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i)
            if (row[i] != 0) {
                if (first < 0)
                    first = i;
                last = i;
            }
        if (first < 0)
            return;
        const int firstBlack = first * 8 + __builtin_clz(unsigned(row[first]) << 24);
        const int lastEnd = std::min(W, last * 8 + 8 - __builtin_ctz(unsigned(row[last])));
        if (firstBlack >= W)
            return;
        l = std::min(l, firstBlack);
        rt = std::max(rt, lastEnd);
        t = std::min(t, int(y));
        b = std::max(b, int(y));
    });
    // A page the decoder refuses at its start gives the decoder's answer.
    if (decoded == 0 && ended != 16)
        return ended;
    if (t >= b || l >= rt) {
        l = t = 0;
        rt = W;
        b = H;
    }
    *left = l;
    *top = t;
    *right = rt;
    *bottom = b;
    return 0;
}

int CropFileMargin(int, const char* source, const char* target, short left, short top, short right, short bottom,
                   short margin) {
    DecompressionRecord r{};
    if (source == nullptr || target == nullptr || OpenCals(0, source, &r, 1) != 0)
        return 1;
    const int W0 = int(std::min<uint32_t>(r.uiWidth, kLargestSide)), H0 = int(std::min<uint32_t>(r.uiHeight, kLargestSide));
    int L = left, T = top, R = right, B = bottom, M = margin;
    if (M == -1) {
        L = T = 0;
        R = W0;
        B = H0;
        M = 0;
    }
    // A box outside the page, or one with no area, has nothing to cut out.
    L = std::max(L, 0);
    T = std::max(T, 0);
    R = std::min(R, W0);
    B = std::min(B, H0);
    if (R <= L || B <= T || M < 0)
        return 1;
    const int m = std::min(((R - L) * M / 100 + 7) / 8, ((B - T) * M / 100 + 7) / 8);
    Fd file;
    if (!OpenForDecoding(source, r, file))
        return 1;
    const int viewWidth = (R - L + 15) / 16 * 16, viewHeight = (B - T + 15) / 16 * 16;
    r.iWinLeft = L;
    r.uiWinTop = uint32_t(T);
    r.uiWinWidth = uint32_t(viewWidth);
    r.uiWinHeight = uint32_t(viewHeight);
    r.uiScaleX = r.uiScaleY = 2048;
    r.uiRotation = 0;
    r.iFlags = 1;
    // At 1:1 the columns are sampled: the dense mode would widen a black run that ends at the box's
    // left edge into the box's first column.
    r.iScaleMode = 0;

    CompressionRecord c{};
    c.uiCompression = 1;
    const int W = ((R - L) + 16 * m + 7) / 8 * 8;
    c.uiWidth = uint32_t(W);
    c.lOutput = 256;
    c.iXResolution = int(r.uiImageDpiX);
    c.iYResolution = int(r.uiImageDpiY);
    c.uiReverseBits = 0;
    c.iK = 4;
    c.iMinLineBits = 0;
    const bool named = std::strlen(target) < sizeof c.szOutput && std::strcmp(target, "MEMORYDIRECT") != 0;
    if (named)
        std::strcpy(c.szOutput, target);
    if (!named || CompressionStart(&c) > 0) {
        brm::Trace(1, "Error: Compression Start");
        return 3;
    }
    // The coder's output is closed on every path from here on, and removed when it is not a page.
    auto finish = [&](int result) {
        CloseCompressionFile(c.iFile);
        if (result != 0)
            ::unlink(target);
        return result;
    };
    std::vector<uint8_t> line;
    try {
        line.assign(size_t(W / 8 + 16), 0);
    } catch (...) {
        brm::Trace(1, "Error: Memory Allocation Error");
        CompressEnd(&c);
        return finish(2);
    }
    for (int k = 0; k < 8 * m; ++k)
        CompressLine(&c, line.data());
    const size_t copied = size_t(viewWidth / 8);
    DecodeRows(r, [&](int64_t, const uint8_t* row) {
        std::memcpy(line.data() + m, row, std::min<size_t>(copied, r.uiBandStride));
        CompressLine(&c, line.data());
    });
    std::fill(line.begin(), line.end(), 0);
    for (int k = 0; k < 8 * m - (B - T + 15) % 16; ++k)
        CompressLine(&c, line.data());
    if (CompressEnd(&c) < 0)
        return finish(4);
    if (GetOldTiffHeaderInformation(file.fd, 1, &r) != 0)
        return finish(1);
    if (SaveNewTiffHeaderInformation(&r, &c) != 0)
        return finish(4);
    return finish(0);
}
