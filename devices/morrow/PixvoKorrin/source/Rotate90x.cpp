// Quarter turns of whole pages: grey and colour pixel by pixel in tiles, bilevel in 8 x 8 bit blocks.
#include "PixvoKorrin/Rotate90x.h"

#include <algorithm>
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

// Entry n: bit 0 of byte k set when bit 3 - k of n is set (the nibble's leftmost pixel to byte 0).
#define PIXVO_NIBBLE(n)                                                                                                \
    ((uint64_t((n) >> 3 & 1)) | (uint64_t((n) >> 2 & 1) << 8) | (uint64_t((n) >> 1 & 1) << 16) |                      \
     (uint64_t((n) & 1) << 24))
const uint64_t dwTable[16] = {PIXVO_NIBBLE(0),  PIXVO_NIBBLE(1),  PIXVO_NIBBLE(2),  PIXVO_NIBBLE(3),
                              PIXVO_NIBBLE(4),  PIXVO_NIBBLE(5),  PIXVO_NIBBLE(6),  PIXVO_NIBBLE(7),
                              PIXVO_NIBBLE(8),  PIXVO_NIBBLE(9),  PIXVO_NIBBLE(10), PIXVO_NIBBLE(11),
                              PIXVO_NIBBLE(12), PIXVO_NIBBLE(13), PIXVO_NIBBLE(14), PIXVO_NIBBLE(15)};
#undef PIXVO_NIBBLE

void MemBitStepSwitch(unsigned char* line, long bytes) {
    for (long i = 0, j = bytes - 1; i < j; ++i, --j) {
        const unsigned char a = line[i];
        line[i] = byBitSwitch[line[j]];
        line[j] = byBitSwitch[a];
    }
    if (bytes % 2 == 1)
        line[bytes / 2] = byBitSwitch[line[bytes / 2]];
}

void MemBitStepShift(unsigned char* line, long bytes, long bits) {
    if (bits <= 0)
        return;
    const long whole = std::min(bits / 8, bytes);
    if (whole > 0) {
        std::memmove(line, line + whole, static_cast<size_t>(bytes - whole));
        std::memset(line + bytes - whole, 0, static_cast<size_t>(whole));
    }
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

void TransposeBlock(unsigned char out[8], const unsigned char* const lines[8], long rows, long column) {
    uint64_t high = 0, low = 0;
    for (long r = 0; r < rows; ++r) {
        const unsigned b = lines[r][column];
        high = high << 1 | dwTable[b >> 4];
        low = low << 1 | dwTable[b & 15];
    }
    high <<= 8 - rows;
    low <<= 8 - rows;
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<unsigned char>(high >> (8 * k));
        out[4 + k] = static_cast<unsigned char>(low >> (8 * k));
    }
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

// Quarter turns of pixels of B bytes in tiles, so that both pages' lines stay in cache. Clockwise:
// source (y, x) goes to (x, H - 1 - y); otherwise to (W - 1 - x, y).
template <long B> void turnPixels(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out, bool clockwise) {
    constexpr long T = 64;
    const long W = in.lWidth, H = in.lHeight;
    for (long y0 = 0; y0 < H; y0 += T)
        for (long x0 = 0; x0 < W; x0 += T) {
            const long y1 = std::min(H, y0 + T), x1 = std::min(W, x0 + T);
            for (long y = y0; y < y1; ++y) {
                const unsigned char* s = in.lpImage + y * in.lSync;
                if (clockwise) {
                    unsigned char* d = out.lpImage + (H - 1 - y) * B;
                    for (long x = x0; x < x1; ++x)
                        std::memcpy(d + x * out.lSync, s + x * B, B);
                } else {
                    unsigned char* d = out.lpImage + y * B;
                    for (long x = x0; x < x1; ++x)
                        std::memcpy(d + (W - 1 - x) * out.lSync, s + x * B, B);
                }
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

// Transposes the source in 8 x 8 blocks: output line x holds source column x, the source lines top to
// bottom. For 270 the source lines are mirrored first (in a band copy: the input stays as it is); for
// 90 the output lines are mirrored afterwards.
void Rotate90or270_Bin(const Mrl::tagIMAGEINFO& in, Mrl::tagIMAGEINFO& out, bool clockwise,
                       unsigned char* band) {
    const long W = in.lWidth, H = in.lHeight, columns = (W + 7) / 8;
    for (long g = 0; g * 8 < H; ++g) {
        const long rows = std::min(8L, H - g * 8);
        const unsigned char* lines[8] = {};
        for (long r = 0; r < rows; ++r) {
            const unsigned char* source = in.lpImage + (g * 8 + r) * in.lSync;
            if (clockwise) {
                lines[r] = source;
            } else {
                unsigned char* copy = band + r * in.lSync;
                std::memcpy(copy, source, static_cast<size_t>(in.lSync));
                MirrorBits(copy, in.lSync, W);
                lines[r] = copy;
            }
        }
        for (long c = 0; c < columns; ++c) {
            unsigned char block[8];
            TransposeBlock(block, lines, rows, c);
            const long count = std::min(8L, W - c * 8);
            for (long k = 0; k < count; ++k)
                out.lpImage[(c * 8 + k) * out.lSync + g] = block[k];
        }
    }
    if (clockwise)
        for (long x = 0; x < W; ++x)
            MirrorBits(out.lpImage + x * out.lSync, out.lSync, H);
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
        std::unique_ptr<unsigned char[]> band;
        if (!clockwise) {
            band.reset(new (std::nothrow) unsigned char[static_cast<size_t>(8 * in.lSync)]);
            if (!band)
                return RTN_MEMORY;
        }
        Rotate90or270_Bin(in, out, clockwise, band.get());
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
    if (record == nullptr)
        return RTN_PAR;
    tagROTATEPARAM r;
    std::memcpy(&r, record, sizeof r);
    if (r.ulSize != sizeof r || r.lDegree % 90 != 0)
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
