// Quarter turns of whole pages: grey and colour pixel by pixel in tiles, bilevel in 8 x 8 bit blocks.
#include "PixvoKorrin/Rotate90x.h"

#include "StepRecord.h"
#include <algorithm>
#include <emmintrin.h>
#include <cstring>
#include <memory>
#include <new>

namespace Mrl::Pixvo {

namespace rotate90x {

namespace {

constexpr unsigned char reversedBits(unsigned v) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i)
        r |= ((v >> i) & 1u) << (7 - i);
    return static_cast<unsigned char>(r);
}

} // namespace

#define PIXVO_R2(n) reversedBits(n), reversedBits(n + 1)
#define PIXVO_R4(n) PIXVO_R2(n), PIXVO_R2(n + 2)
#define PIXVO_R8(n) PIXVO_R4(n), PIXVO_R4(n + 4)
#define PIXVO_R16(n) PIXVO_R8(n), PIXVO_R8(n + 8)
#define PIXVO_R64(n) PIXVO_R16(n), PIXVO_R16(n + 16), PIXVO_R16(n + 32), PIXVO_R16(n + 48)
const unsigned char byBitSwitch[256] = {PIXVO_R64(0), PIXVO_R64(64), PIXVO_R64(128), PIXVO_R64(192)};
#undef PIXVO_R64
#undef PIXVO_R16
#undef PIXVO_R8
#undef PIXVO_R4
#undef PIXVO_R2

void MemBitSwitch(unsigned char* buffer, long bytes) {
    for (long i = 0; i < bytes; ++i)
        buffer[i] = byBitSwitch[buffer[i]];
}

void MemSwitch(unsigned char* buffer, long bytes) {
    if (bytes > 1)
        std::reverse(buffer, buffer + bytes);
}

void MemStepSwitch(unsigned char* buffer, long step, long rows) {
    for (long y = 0; y < rows; ++y)
        MemSwitch(buffer + y * step, step);
}

void MemStepShift(unsigned char* buffer, long step, long rows, long shift) {
    if (shift <= 0 || step <= 0)
        return;
    const long moved = std::min(shift, step);
    for (long y = 0; y < rows; ++y) {
        unsigned char* row = buffer + y * step;
        std::memmove(row, row + moved, static_cast<size_t>(step - moved));
        std::memset(row + step - moved, 0, static_cast<size_t>(moved));
    }
}

void MemBitStepSwitch(unsigned char* line, long bytes) {
    MemSwitch(line, bytes);
    MemBitSwitch(line, bytes);
}

void MemBitStepShift(unsigned char* line, long bytes, long bits) {
    if (bits <= 0)
        return;
    MemStepShift(line, bytes, 1, bits / 8);
    const int rest = static_cast<int>(bits % 8);
    if (rest == 0)
        return;
    for (long i = 0; i < bytes; ++i) {
        const unsigned next = i + 1 < bytes ? line[i + 1] : 0u;
        line[i] = static_cast<unsigned char>((line[i] << rest) | (next >> (8 - rest)));
    }
}

void MirrorBits(unsigned char* line, long bytes, long width) {
    MemBitStepSwitch(line, bytes);
    MemBitStepShift(line, bytes, bytes * 8 - width);
}

void MemReverseCopy(unsigned char* dst, const unsigned char* src, long count, long size) {
    if (size == 1) {
        for (long x = 0; x < count; ++x)
            dst[x] = src[count - 1 - x];
        return;
    }
    for (long x = 0; x < count; ++x)
        std::memcpy(dst + x * size, src + (count - 1 - x) * size, static_cast<size_t>(size));
}

void RGBReverseCopy(unsigned char* dst, const unsigned char* src, long count) {
    MemReverseCopy(dst, src, count, 3);
}

namespace {

// One exchange: the top-right and bottom-left J x J quarters of every 2J x 2J square.
template <int J> inline void exchange(uint64_t a[64], uint64_t m) {
    for (int base = 0; base < 64; base += 2 * J)
        for (int k = base; k < base + J; ++k) {
            const uint64_t t = (a[k] ^ (a[k + J] >> J)) & m;
            a[k] ^= t;
            a[k + J] ^= t << J;
        }
}

} // namespace

void TransposeBlock64(uint64_t a[64]) {
    exchange<32>(a, 0x00000000FFFFFFFFull);
    exchange<16>(a, 0x0000FFFF0000FFFFull);
    exchange<8>(a, 0x00FF00FF00FF00FFull);
    exchange<4>(a, 0x0F0F0F0F0F0F0F0Full);
    exchange<2>(a, 0x3333333333333333ull);
    exchange<1>(a, 0x5555555555555555ull);
}

} // namespace rotate90x

namespace {

using namespace rotate90x;

enum Kind { Bilevel, Grey, Colour, Other };

Kind kindOf(const CImg& image) {
    if (image.getBps() == 1 && image.getSpp() == 1)
        return Bilevel;
    if (image.getBps() == 8 && image.getSpp() == 1)
        return Grey;
    if (image.getBps() == 8 && image.getSpp() == 3)
        return Colour;
    return Other;
}

const Mrl::tagIMAGEINFO& info(const CImg& image) { return *const_cast<CImg&>(image); }

// A page whose description holds together.
bool usable(const CImg& image) { return !image.isNull() && CImg::checkInfo(info(image)); }

// The input's description with width and height given, minimal lines; 1 for an unknown order.
long makeLike(const CImg& input, CImg& output, long width, long height) {
    Mrl::tagIMAGEINFO d = info(input);
    if (d.ulRGBOrder != Mrl::PIXEL_ORDER && d.ulRGBOrder != Mrl::PLANE_ORDER)
        return RTN_NOT_SUPPORTED;
    d.lpImage = nullptr;
    d.lWidth = width;
    d.lHeight = height;
    d.lSync = (width * d.lBps + 7) / 8 * (d.ulRGBOrder == Mrl::PIXEL_ORDER ? d.lSpp : 1);
    d.tImageSize = CImg::calcSize(d.lSync, height, d.lSpp, d.ulRGBOrder);
    if (!output.createImg(d))
        return RTN_PAR;
    return output.isNull() ? RTN_MEMORY : RTN_OK;
}

// A fresh page of the input's own description.
long makeSame(const CImg& input, CImg& output) {
    Mrl::tagIMAGEINFO d = info(input);
    d.lpImage = nullptr;
    if (!output.createImg(d))
        return RTN_PAR;
    return output.isNull() ? RTN_MEMORY : RTN_OK;
}

// Quarter turns of pixels of B bytes in tiles, so that both pages' lines stay in cache; each output
// line of a tile is written in order. Clockwise: source (y, x) goes to (x, H - 1 - y); otherwise to
// (W - 1 - x, y).
// Sixteen by sixteen bytes of a grey page turned: output line x + c, bytes j to j + 16, from
// source column x + c of the sixteen source lines the turn takes them from. Four rounds of byte
// interleaving transpose the block.
void turnBlock16(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out, long x, long j, bool clockwise) {
    const long W = in.lWidth, H = in.lHeight;
    __m128i r[16], t[16];
    for (long k = 0; k < 16; ++k)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.lpImage +
                                                                 (clockwise ? H - 1 - j - k : j + k) * in.lSync + x));
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
        }
        std::memcpy(r, t, sizeof r);
    }
    for (long c = 0; c < 16; ++c)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.lpImage + (clockwise ? x + c : W - 1 - x - c) * out.lSync + j),
                         r[c]);
}

template <long B> void turnPixels(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out, bool clockwise) {
    constexpr long T = B == 3 ? 64 : 32;
    const long W = in.lWidth, H = in.lHeight;
    for (long x0 = 0; x0 < W; x0 += T)
        for (long j0 = 0; j0 < H; j0 += T) {
            const long x1 = std::min(W, x0 + T), j1 = std::min(H, j0 + T);
            long x = x0;
            if (B == 1) {
                // Whole blocks of sixteen, then the lines below them and the columns beside them.
                const long xs = x0 + (x1 - x0) / 16 * 16, js = j0 + (j1 - j0) / 16 * 16;
                for (long xb = x0; xb < xs; xb += 16)
                    for (long jb = j0; jb < js; jb += 16)
                        turnBlock16(in, out, xb, jb, clockwise);
                for (; x < xs; ++x) {
                    unsigned char* d = out.lpImage + (clockwise ? x : W - 1 - x) * out.lSync;
                    for (long j = js; j < j1; ++j)
                        d[j] = in.lpImage[(clockwise ? H - 1 - j : j) * in.lSync + x];
                }
            }
            if (B == 3)
                // Five output lines at once from one 16-byte load of five source pixels (and one
                // byte of the next, inside the line).
                for (; x + 5 <= x1 && 3 * x + 16 <= 3 * W; x += 5) {
                    unsigned char* d[5];
                    for (long k = 0; k < 5; ++k)
                        d[k] = out.lpImage + (clockwise ? x + k : W - 1 - x - k) * out.lSync;
                    const long stride = clockwise ? -in.lSync : in.lSync;
                    const unsigned char* s = in.lpImage + (clockwise ? H - 1 - j0 : j0) * in.lSync + x * B;
                    long j = j0;
                    for (; j + 1 < j1; ++j, s += stride) {
                        unsigned char v[16];
                        std::memcpy(v, s, 16);
                        for (long k = 0; k < 5; ++k)
                            std::memcpy(d[k] + j * B, v + 3 * k, 4);
                    }
                    for (; j < j1; ++j, s += stride)
                        for (long k = 0; k < 5; ++k)
                            std::memcpy(d[k] + j * B, s + 3 * k, B);
                }
            for (; x < x1; ++x) {
                // Output line r, its pixels j from source line y(j) at column x.
                const long r = clockwise ? x : W - 1 - x;
                unsigned char* d = out.lpImage + r * out.lSync;
                const long stride = clockwise ? -in.lSync : in.lSync;
                const unsigned char* s = in.lpImage + (clockwise ? H - 1 - j0 : j0) * in.lSync + x * B;
                long j = j0;
                if (B == 3 && x + 1 < W)
                    // Four bytes at a time, the fourth overwritten by the next pixel (the source's
                    // fourth byte is its next pixel's, inside the line).
                    for (; j + 1 < j1; ++j, s += stride)
                        std::memcpy(d + j * B, s, 4);
                for (; j < j1; ++j, s += stride)
                    std::memcpy(d + j * B, s, B);
            }
        }
}

void Rotate90_Gray(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out) { turnPixels<1>(in, out, true); }
void Rotate270_Gray(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out) { turnPixels<1>(in, out, false); }
void Rotate90_Color(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out) { turnPixels<3>(in, out, true); }
void Rotate270_Color(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out) { turnPixels<3>(in, out, false); }

void Rotate180_Gray(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out) {
    for (long y = 0; y < in.lHeight; ++y)
        MemReverseCopy(out.lpImage + (in.lHeight - 1 - y) * out.lSync, in.lpImage + y * in.lSync, in.lWidth, 1);
}

// Swaps pixel x of one line with pixel count - 1 - x of the other (the same line for the middle).
void swapReversed(unsigned char* a, unsigned char* b, long count, long pairs) {
    for (long x = 0; x < pairs; ++x) {
        unsigned char* p = a + 3 * x;
        unsigned char* q = b + 3 * (count - 1 - x);
        for (int k = 0; k < 3; ++k)
            std::swap(p[k], q[k]);
    }
}

void Rotate180_ColorInPlace(Mrl::tagIMAGEINFO& page) {
    const long W = page.lWidth, H = page.lHeight;
    for (long y = 0; y < H / 2; ++y)
        swapReversed(page.lpImage + y * page.lSync, page.lpImage + (H - 1 - y) * page.lSync, W, W);
    if (H % 2 == 1) {
        unsigned char* middle = page.lpImage + (H / 2) * page.lSync;
        swapReversed(middle, middle, W, W / 2);
    }
}

void Rotate180_ColorPlanes(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out) {
    for (long y = 0; y < in.lHeight; ++y)
        for (long k = 0; k < 3; ++k)
            MemReverseCopy(out.lpImage + ((in.lHeight - 1 - y) * 3 + k) * out.lSync,
                           in.lpImage + (y * 3 + k) * in.lSync, in.lWidth, 1);
}

void Rotate180_Bin(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out) {
    const long bytes = (in.lWidth + 7) / 8;
    for (long y = 0; y < in.lHeight; ++y) {
        unsigned char* line = out.lpImage + (in.lHeight - 1 - y) * out.lSync;
        std::memcpy(line, in.lpImage + y * in.lSync, static_cast<size_t>(bytes));
        MirrorBits(line, out.lSync, in.lWidth);
    }
}

// Transposes the source in blocks of 64 x 64 pixels. Clockwise, output line x holds source column x
// with the lines bottom to top (the transposition of the page turned upside down); otherwise output
// line W - 1 - x holds source column x with the lines top to bottom. Lines missing from the last
// group leave the output's spare bits clear.
void Rotate90or270_Bin(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out, bool clockwise) {
    const long W = in.lWidth, H = in.lHeight, rowBytes = (W + 7) / 8;
    // Source columns outermost: the 64 output lines of a column stay in cache while its groups pass.
    for (long c = 0; c * 64 < W; ++c) {
        const long bytes = std::min(8L, rowBytes - c * 8), pixels = std::min(64L, W - c * 64);
        for (long g = 0; g * 64 < H; ++g) {
            const long lines = std::min(64L, H - g * 64), outBytes = std::min(8L, out.lSync - g * 8);
            uint64_t block[64] = {};
            for (long t = 0; t < lines; ++t) {
                const long y = clockwise ? H - 1 - (g * 64 + t) : g * 64 + t;
                uint64_t v = 0;
                if (bytes == 8)
                    std::memcpy(&v, in.lpImage + y * in.lSync + c * 8, 8);
                else
                    std::memcpy(&v, in.lpImage + y * in.lSync + c * 8, static_cast<size_t>(bytes));
                block[t] = __builtin_bswap64(v);
            }
            TransposeBlock64(block);
            for (long k = 0; k < pixels; ++k) {
                const long x = c * 64 + k;
                const uint64_t v = __builtin_bswap64(block[k]);
                unsigned char* d = out.lpImage + (clockwise ? x : W - 1 - x) * out.lSync + g * 8;
                if (outBytes == 8)
                    std::memcpy(d, &v, 8);
                else
                    std::memcpy(d, &v, static_cast<size_t>(outBytes));
            }
        }
    }
}

long turnQuarter(const CImg& input, CImg& output, bool clockwise) {
    if (!usable(input))
        return RTN_PAR;
    const Kind kind = kindOf(input);
    if (kind == Other)
        return RTN_NOT_SUPPORTED;
    if (kind == Colour && input.getRGBOrder() != Mrl::PIXEL_ORDER)
        return input.getRGBOrder() == Mrl::PLANE_ORDER ? RTN_NOT_SUPPORTED : RTN_PAR;
    CImg turned;
    if (const long r = makeLike(input, turned, input.getHeight(), input.getWidth()); r != RTN_OK)
        return r;
    const Mrl::tagIMAGEINFO& in = info(input);
    Mrl::tagIMAGEINFO& out = *turned;
    if (kind == Bilevel) {
        Rotate90or270_Bin(in, out, clockwise);
    } else if (kind == Grey) {
        clockwise ? Rotate90_Gray(in, out) : Rotate270_Gray(in, out);
    } else {
        clockwise ? Rotate90_Color(in, out) : Rotate270_Color(in, out);
    }
    output.attachImg(turned);
    return RTN_OK;
}

} // namespace

long CRotate90x::setInfo(CImg&, void* record) {
    tagROTATEPARAM r;
    if (!readRecord(record, r) || r.lDegree % 90 != 0)
        return RTN_PAR;
    m_info = r;
    return RTN_OK;
}

bool CRotate90x::rotate(CImg& image, long angle) {
    if (angle % 90 != 0)
        return false;
    CRotate90x step;
    step.m_info = {sizeof(tagROTATEPARAM), angle};
    return step.Rotate90x(image) == RTN_OK;
}

long CRotate90x::Rotate90(const CImg& input, CImg& output) { return turnQuarter(input, output, true); }
long CRotate90x::Rotate270(const CImg& input, CImg& output) { return turnQuarter(input, output, false); }

long CRotate90x::Rotate180(CImg& input, CImg& output) {
    if (!usable(input))
        return RTN_PAR;
    const Kind kind = kindOf(input);
    if (kind == Other)
        return RTN_NOT_SUPPORTED;
    if (kind == Colour && input.getRGBOrder() == Mrl::PIXEL_ORDER) {
        Rotate180_ColorInPlace(*input);
        return RTN_OK;
    }
    if (kind == Colour && input.getRGBOrder() != Mrl::PLANE_ORDER)
        return RTN_PAR;
    CImg turned;
    if (const long r = makeSame(input, turned); r != RTN_OK)
        return r;
    const Mrl::tagIMAGEINFO& in = info(input);
    Mrl::tagIMAGEINFO& out = *turned;
    if (kind == Bilevel)
        Rotate180_Bin(in, out);
    else if (kind == Grey)
        Rotate180_Gray(in, out);
    else
        Rotate180_ColorPlanes(in, out);
    output.attachImg(turned);
    return RTN_OK;
}

long CRotate90x::Rotate180Backside(const CImg& input, CImg& output) {
    if (!usable(input))
        return RTN_PAR;
    const Kind kind = kindOf(input);
    if (kind == Bilevel || kind == Other)
        return RTN_NOT_SUPPORTED;
    if (input.getRGBOrder() != Mrl::PIXEL_ORDER)
        return input.getRGBOrder() == Mrl::PLANE_ORDER ? RTN_NOT_SUPPORTED : RTN_PAR;
    CImg turned;
    if (const long r = makeSame(input, turned); r != RTN_OK)
        return r;
    const Mrl::tagIMAGEINFO& in = info(input);
    Mrl::tagIMAGEINFO& out = *turned;
    for (long y = 0; y < in.lHeight; ++y)
        std::memcpy(out.lpImage + (in.lHeight - 1 - y) * out.lSync, in.lpImage + y * in.lSync,
                    static_cast<size_t>(in.lSync));
    output.attachImg(turned);
    return RTN_OK;
}

long CRotate90x::Rotate90x(CImg& image) {
    const long r = m_info.lDegree % 360;
    if (r == 0)
        return RTN_OK;
    CImg output;
    long result = RTN_NOT_SUPPORTED;
    switch (r) {
    case 90: result = Rotate90(image, output); break;
    case 270: result = Rotate270(image, output); break;
    case 180: result = Rotate180(image, output); break;
    case -180: result = Rotate180Backside(image, output); break;
    default: return RTN_NOT_SUPPORTED;
    }
    if (result == RTN_OK && !output.isNull())
        image.attachImg(output);
    return result;
}

} // namespace Mrl::Pixvo
