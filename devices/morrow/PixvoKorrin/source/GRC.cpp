// The gamma and contrast step.
#include "PixvoKorrin/GRC.h"

#include "PixvoKorrin/GammaBuilder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace Mrl::Pixvo {

void CGRC::setMode(long mode, bool photo, bool errorDiffusion) {
    m_mode = mode;
    m_photo = false;
    m_errorDiffusion = false;
    if (mode == COLOR_MODE_GRAY || mode == COLOR_MODE_COLOR)
        m_photo = photo;
    else if (mode == COLOR_MODE_BINARY)
        m_errorDiffusion = errorDiffusion;
}

unsigned char CGRC::contrastIndex(unsigned char contrast) {
    return static_cast<unsigned char>(std::min(7, 1 + 7 * contrast / 255));
}

void CGRC::setGRCTable(tagGRCINFO& record) const {
    if (record.ucBrightness == 0 || record.ucContrast == 0)
        return;
    const unsigned char a = record.ucBrightness, c = contrastIndex(record.ucContrast);
    using Builder = MRT4::GammaBuilderImp;
    if (m_mode == COLOR_MODE_GRAY) {
        Builder::buildGrayGamma(record.ucTables[0], 256, a, c);
    } else if (m_mode == COLOR_MODE_COLOR) {
        Builder::buildColorGamma(record.ucTables[1], 256, a, c);
        std::memcpy(record.ucTables[2], record.ucTables[1], 256);
        std::memcpy(record.ucTables[3], record.ucTables[1], 256);
    } else if (m_mode == COLOR_MODE_BINARY) {
        if (m_errorDiffusion)
            Builder::buildErrorDiffusionGamma(record.ucTables[0], 256, a, c);
        else
            Builder::buildBinGamma(record.ucTables[0], 256, a, c);
    }
}

long CGRC::setInfo(CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    unsigned long size = 0;
    std::memcpy(&size, info, sizeof size);
    if (size != sizeof(tagGRCINFO))
        return RTN_PAR;
    auto* record = static_cast<tagGRCINFO*>(info);
    setGRCTable(*record);
    std::memcpy(&m_info, record, sizeof m_info);
    return RTN_OK;
}

namespace {

// Eight samples read and written as one word: the table reads then cannot wait on the stores.
void mapGrey(unsigned char* line, long width, const unsigned char* t) {
    long x = 0;
    auto word = [t](uint64_t v) {
        const uint64_t a = t[v & 0xFF] | uint64_t(t[(v >> 8) & 0xFF]) << 8;
        const uint64_t b = uint64_t(t[(v >> 16) & 0xFF]) << 16 | uint64_t(t[(v >> 24) & 0xFF]) << 24;
        const uint64_t c = uint64_t(t[(v >> 32) & 0xFF]) << 32 | uint64_t(t[(v >> 40) & 0xFF]) << 40;
        const uint64_t d = uint64_t(t[(v >> 48) & 0xFF]) << 48 | uint64_t(t[v >> 56]) << 56;
        return (a | b) | (c | d);
    };
    for (; x + 32 <= width; x += 32) {
        uint64_t v[4];
        std::memcpy(v, line + x, 32);
        for (uint64_t& w : v)
            w = word(w);
        std::memcpy(line + x, v, 32);
    }
    for (; x < width; ++x)
        line[x] = t[line[x]];
}

// Two samples per read of a table of all pairs; pays for its 64 Ki entries on larger pages.
void mapGreyPairs(unsigned char* line, long width, const uint16_t* pairs, const unsigned char* t) {
    long x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t v;
        std::memcpy(&v, line + x, 8);
        const uint64_t out = uint64_t(pairs[v & 0xFFFF]) | uint64_t(pairs[(v >> 16) & 0xFFFF]) << 16 |
                             uint64_t(pairs[(v >> 32) & 0xFFFF]) << 32 | uint64_t(pairs[v >> 48]) << 48;
        std::memcpy(line + x, &out, 8);
    }
    for (; x < width; ++x)
        line[x] = t[line[x]];
}

constexpr long kPairTablePixels = 1L << 18;

} // namespace

long CGRC::GRC(CImg& page, const tagGRCINFO& tables) {
    const Mrl::tagIMAGEINFO& d = *static_cast<Mrl::tagIMAGEINFO*>(page);
    if (d.lBps != 8)
        return RTN_PAR;
    if (d.lSpp != 1 && d.lSpp != 3)
        return RTN_NOT_SUPPORTED;
    if (d.lSpp == 3 && d.ulRGBOrder != Mrl::PIXEL_ORDER)
        return RTN_NOT_SUPPORTED;
    if (d.lpImage == nullptr || d.lHeight <= 0 || d.lWidth <= 0)
        return d.lpImage == nullptr && d.lHeight > 0 ? RTN_PAR : RTN_OK;
    // The window must lie inside the line: a driver's image description may ask for any columns.
    long end = 0, bytes = 0;
    if (d.lXpos < 0 || __builtin_add_overflow(d.lXpos, d.lWidth, &end) ||
        __builtin_mul_overflow(end, d.lSpp, &bytes) || bytes > d.lSync)
        return RTN_PAR;
    std::unique_ptr<uint16_t[]> pairs;
    if (d.lSpp == 1 && d.lWidth >= 8 && d.lHeight >= kPairTablePixels / d.lWidth) {
        pairs.reset(new (std::nothrow) uint16_t[65536]);
        const unsigned char* t = tables.ucTables[0];
        for (unsigned i = 0; pairs && i < 65536; ++i)
            pairs[i] = static_cast<uint16_t>(t[i & 0xFF] | t[i >> 8] << 8);
    }
    for (long y = 0; y < d.lHeight; ++y) {
        unsigned char* line = d.lpImage + y * d.lSync + d.lXpos * d.lSpp;
        if (d.lSpp == 1) {
            if (pairs)
                mapGreyPairs(line, d.lWidth, pairs.get(), tables.ucTables[0]);
            else
                mapGrey(line, d.lWidth, tables.ucTables[0]);
        } else {
            const unsigned char *t0 = tables.ucTables[1], *t1 = tables.ucTables[2], *t2 = tables.ucTables[3];
            for (long x = 0; x < d.lWidth; ++x, line += 3) {
                line[0] = t0[line[0]];
                line[1] = t1[line[1]];
                line[2] = t2[line[2]];
            }
        }
    }
    return RTN_OK;
}

} // namespace Mrl::Pixvo
