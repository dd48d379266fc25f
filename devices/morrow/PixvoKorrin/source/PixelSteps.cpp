// Colour emphasis, drop-out colour, inversion and the mirror step.
#include "PixvoKorrin/DropOutColor.h"
#include "PixvoKorrin/EmphasisColor.h"
#include "PixvoKorrin/Inverse.h"
#include "PixvoKorrin/Reverse.h"

#include "RawRows.h"
#include "StepRecord.h"

#include <cstring>

namespace Mrl::Pixvo {

using MRT4::detail::holdsRows;

namespace {

bool colour8(const CImg& image) { return image.getBps() == 8 && image.getSpp() == 3; }

// An 8-bit pixel-order colour page whose lines hold their pixels.
bool pixelLines(const CImg& image) {
    return image.getWidth() >= 0 && image.getWidth() <= image.getSync() / 3 &&
           (image.getHeight() <= 0 || holdsRows(image, image.getHeight(), 3 * image.getWidth()));
}

} // namespace

long CEmphasisColor::setInfo(CImg& image, void* info) {
    return colour8(image) && readRecord(info, m_info) ? RTN_OK : RTN_PAR;
}

long CEmphasisColor::Emphasis(CImg& image) {
    if (image.getRGBOrder() != Mrl::PIXEL_ORDER)
        return RTN_NOT_SUPPORTED;
    const int which = m_info.nEmphasisColor;
    if (which == 0)
        return RTN_OK;
    if (which == 4)
        return RTN_NOT_SUPPORTED;
    // The record means nothing for other values; the page is left as it is.
    if (which < 1 || which > 4 || !colour8(image) || image.isNull() || !pixelLines(image))
        return RTN_PAR;
    const int a = which == 1 ? 1 : 0, b = which == 3 ? 1 : 2;
    unsigned char* line = image.getImage();
    for (long y = 0; y < image.getHeight(); ++y, line += image.getSync())
        for (unsigned char* p = line; p < line + 3 * image.getWidth(); p += 3) {
            const auto v = static_cast<unsigned char>((p[a] + p[b]) / 2);
            p[0] = p[1] = p[2] = v;
        }
    return RTN_OK;
}

long CDropOutColor::setInfo(CImg&, void* info) { return readRecord(info, m_info) ? RTN_OK : RTN_PAR; }

long CDropOutColor::DropOutColor(CImg& image) {
    if (!colour8(image))
        return RTN_PAR;
    if (image.getRGBOrder() != Mrl::PIXEL_ORDER)
        return RTN_NOT_SUPPORTED;
    const int which = m_info.nDropOutColor;
    if (which == 0)
        return RTN_OK;
    if (which == 4)
        return RTN_NOT_SUPPORTED;
    if (which < 1 || which > 4 || image.isNull() || !pixelLines(image))
        return RTN_PAR;
    unsigned char* line = image.getImage();
    for (long y = 0; y < image.getHeight(); ++y, line += image.getSync())
        for (unsigned char* p = line; p < line + 3 * image.getWidth(); p += 3)
            p[0] = p[1] = p[2] = p[which - 1];
    return RTN_OK;
}

long CInverse::Inverse(CImg& image) {
    if (image.getSpp() > 1)
        return RTN_PAR;
    if (image.getHeight() <= 0 || image.isNull())
        return RTN_OK;
    long bits = 0;
    if (image.getBps() <= 0 || __builtin_mul_overflow(image.getBps(), image.getWidth(), &bits) || bits < 0)
        return RTN_PAR;
    const long bytes = (bits + 7) / 8;
    if (!holdsRows(image, image.getHeight(), bytes))
        return RTN_PAR;
    unsigned char* line = image.getImage();
    for (long y = 0; y < image.getHeight(); ++y, line += image.getSync())
        Reverse(line, line, bytes);
    return RTN_OK;
}

void CInverse::Reverse(unsigned char* target, const unsigned char* source, long length) {
    if (target == nullptr || source == nullptr)
        return;
    for (long i = 0; i < length; ++i)
        target[i] = static_cast<unsigned char>(~source[i]);
}

long CReverse::setInfo(CImg&, void* info) { return readRecord(info, m_info) ? RTN_OK : RTN_PAR; }

namespace {

inline unsigned pixelBits(const unsigned char* line, long x, long bits) {
    const long bit = x * bits;
    return (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

inline void setPixelBits(unsigned char* line, long x, long bits, unsigned v) {
    const long bit = x * bits;
    const int shift = static_cast<int>(8 - bits - bit % 8);
    const unsigned mask = ((1u << bits) - 1) << shift;
    line[bit / 8] = static_cast<unsigned char>((line[bit / 8] & ~mask) | (v << shift & mask));
}

} // namespace

long CReverse::IP(CImg& image) {
    if (image.isNull() || image.getHeight() <= 0 || image.getWidth() <= 0)
        return RTN_OK;
    const long bps = image.getBps(), spp = image.getSpp(), width = image.getWidth(), height = image.getHeight();
    const unsigned long order = image.getRGBOrder();
    if (order > 2 || spp <= 0 || (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16))
        return RTN_PAR;
    // Rows of one colour line each; in line order a scan line holds spp of them.
    const bool planes = order != Mrl::PIXEL_ORDER && spp > 1;
    const long rowsPerLine = planes ? spp : 1, perPixel = planes ? 1 : spp;
    long pixelBitsTotal = 0, rowBits = 0, rows = 0;
    if (__builtin_mul_overflow(bps, perPixel, &pixelBitsTotal) || __builtin_mul_overflow(pixelBitsTotal, width, &rowBits) ||
        __builtin_mul_overflow(height, rowsPerLine, &rows))
        return RTN_PAR;
    if (!holdsRows(image, rows, (rowBits + 7) / 8))
        return RTN_PAR;
    CImg copy(image);
    if (copy.isNull())
        return RTN_MEMORY;
    const long sync = image.getSync();
    const unsigned char* in = image.getImage();
    unsigned char* out = copy.getImage();
    const bool flip = static_cast<unsigned>(m_info.ulDirection & 0xFFFFFFFF) != 0;
    if (flip) {
        // Each scan line's rows move with it; bytes past a row's pixels stay where they were.
        const size_t rowBytes = static_cast<size_t>((rowBits + 7) / 8);
        for (long y = 0; y < height; ++y)
            for (long k = 0; k < rowsPerLine; ++k)
                std::memcpy(out + ((height - 1 - y) * rowsPerLine + k) * sync, in + (y * rowsPerLine + k) * sync,
                            rowBytes);
    } else if (pixelBitsTotal % 8 == 0) {
        const long n = pixelBitsTotal / 8;
        for (long r = 0; r < rows; ++r)
            for (long x = 0; x < width; ++x)
                std::memcpy(out + r * sync + (width - 1 - x) * n, in + r * sync + x * n, static_cast<size_t>(n));
    } else {
        // Pixels not a whole number of bytes: sample by sample, each inside one byte.
        for (long r = 0; r < rows; ++r)
            for (long x = 0; x < width; ++x)
                for (long s = 0; s < perPixel; ++s)
                    setPixelBits(out + r * sync, (width - 1 - x) * perPixel + s, bps,
                                 pixelBits(in + r * sync, x * perPixel + s, bps));
    }
    image.attachImg(copy);
    return RTN_OK;
}

} // namespace Mrl::Pixvo
