// The light-curve block: every header, count and value range is checked against the block and the
// entry's own byte count before it is read.
#include "PixvoKorrin/LightCurve.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Mrl::Pixvo::MRT4 {

namespace {

uint32_t le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t valueAt(const unsigned char* p, unsigned bits) {
    switch (bits) {
    case 8: return p[0];
    case 16: return le16(p);
    default: return le32(p);
    }
}

// Word `index` of a 16-bit image, or null when it lies outside the buffer.
uint16_t* wordAt(Mrl::tagIMAGEINFO& image, unsigned long byte) {
    if (byte + 2 > image.tImageSize)
        return nullptr;
    return reinterpret_cast<uint16_t*>(image.lpImage + byte);
}

bool usable16(const Mrl::tagIMAGEINFO* image) {
    return image != nullptr && image->lpImage != nullptr && image->lBps == 16 && image->lWidth > 0 &&
           image->lSync >= 0 && (image->lSpp == 1 || image->lSpp == 3);
}

} // namespace

long CLightCurveAdjustData::CheckTimeStamp(const void* block, unsigned long size, uint32_t stamp) {
    if (block == nullptr || size != kBlockSize)
        return RTN_PAR;
    return le32(static_cast<const unsigned char*>(block)) != stamp ? 1 : 0;
}

long CLightCurveAdjustData::SetSize(unsigned long count) {
    m_curves.clear();
    try {
        m_curves.reserve(count);
        for (unsigned long i = 0; i < count; ++i)
            m_curves.push_back(std::make_unique<CLightCurve>());
    } catch (const std::bad_alloc&) {
        m_curves.clear();
        return RTN_MEMORY;
    }
    return RTN_OK;
}

long CLightCurveAdjustData::LoadData(const void* data, unsigned long size) {
    const auto* block = static_cast<const unsigned char*>(data);
    if (block == nullptr || size != kBlockSize || le32(block) == 0xFFFFFFFFu)
        return RTN_PAR;
    const uint32_t count = le32(block + 8);
    if (count > kMostEntries)
        return RTN_PAR;
    if (const long r = SetSize(count); r != RTN_OK)
        return r;
    // A block that fails part-way leaves no entries.
    const long r = loadEntries(block, size, count);
    if (r != RTN_OK)
        m_curves.clear();
    return r;
}

long CLightCurveAdjustData::loadEntries(const unsigned char* block, unsigned long size, uint32_t count) {
    unsigned long at = kFirstEntry;
    for (uint32_t e = 0; e < count; ++e) {
        if (size - at < kLeastHeader)
            return RTN_PAR;
        const unsigned char* h = block + at;
        const uint32_t headerSize = le16(h);
        if (headerSize < kLeastHeader || headerSize > size - at)
            return RTN_PAR;
        CLightCurve& curve = *m_curves[e];
        tagLCAINFOHEADER header;
        header.usHeaderSize = static_cast<unsigned short>(headerSize);
        header.usSide = static_cast<unsigned short>(le16(h + 2));
        header.usPlanes = static_cast<unsigned short>(le16(h + 4));
        header.usBitsPerValue = static_cast<unsigned short>(le16(h + 6));
        header.ulDivisor = le32(h + 8);
        header.ulValueCount = le32(h + 12);
        header.ulPlaneBytes = le32(h + 16);
        header.ulTotalBytes = le32(h + 20);
        header.usResolution = static_cast<unsigned short>(le16(h + 24));
        header.usLayout = static_cast<unsigned short>(le16(h + 26));
        header.ulFlags = le32(h + 28);
        if (headerSize >= 33) {
            header.bSpecial = h[32];
            header.bEmphasis = headerSize >= 34 ? h[33] : 0;
        }
        at += headerSize;
        const unsigned long total = header.ulTotalBytes;
        if (total == 0 || total > size - at)
            return RTN_PAR;
        const unsigned bits = header.usBitsPerValue;
        const unsigned long K = header.ulValueCount;
        const unsigned long planes = header.usPlanes;
        // One curve or three (the entry's layout); any other count is no entry of this block.
        if ((bits != 8 && bits != 16 && bits != 32) || K == 0 || (planes != 1 && planes != 3))
            return RTN_PAR;
        const unsigned long step = bits / 8;
        // Every value read must lie inside the entry's stored bytes.
        const unsigned long long reach = planes == 3
                                             ? 2ull * header.ulPlaneBytes + (unsigned long long)K * step
                                             : (unsigned long long)K * step;
        if (reach > total)
            return RTN_PAR;
        const unsigned char* stored = block + at;
        static_cast<tagLCAINFOHEADER&>(curve) = header;
        curve.usBitsPerValue = 32;
        curve.ulPlaneBytes = static_cast<unsigned int>(4 * K);
        curve.ulTotalBytes = static_cast<unsigned int>(4 * K * planes);
        if (!curve.SetSize(4 * K * planes))
            return RTN_PAR;
        uint32_t* out = curve.values();
        std::fill(out, out + K * planes, 0u);
        for (unsigned long j = 0; j < K; ++j) {
            if (planes == 3) {
                for (unsigned long p = 0; p < 3; ++p)
                    out[p * K + j] = valueAt(stored + p * header.ulPlaneBytes + j * step, bits);
            } else {
                out[j] = valueAt(stored + j * step, bits);
            }
        }
        at += total;
    }
    return RTN_OK;
}

uint32_t CLightCurveAdjustData::LightCurveAdjPixel(uint32_t white, uint32_t black, uint32_t value, uint32_t divisor) {
    if (divisor == 0)
        return white;
    // In 64 bits: the product of a difference and a curve value never wraps.
    const uint64_t difference = white > black ? white - black : 0;
    const uint64_t adjusted = black + (difference * value + divisor / 2) / divisor;
    return static_cast<uint32_t>(std::min<uint64_t>(65535, adjusted));
}

long CLightCurveAdjustData::AdjustData(Mrl::tagIMAGEINFO* black, Mrl::tagIMAGEINFO* white, unsigned long side,
                                       long nDropout, long nEmphasis) {
    if (!usable16(white) || !usable16(black) || nDropout < 0 || nDropout > 3 || nEmphasis < 0 || nEmphasis > 3 ||
        (nDropout != 0 && nEmphasis != 0))
        return RTN_PAR;
    const long spp = white->lSpp;
    const CLightCurve* found = nullptr;
    for (const auto& c : m_curves) {
        if (c->GetPtr() == nullptr || c->usSide != side || c->usResolution != white->lXResolution ||
            (c->ulFlags & 1) == 0)
            continue;
        const bool kind = nDropout != 0    ? c->usPlanes == 3 && spp == 1
                          : nEmphasis != 0 ? c->usPlanes == spp && c->bEmphasis != 0
                                           : c->usPlanes == spp && c->bSpecial == 0 && c->bEmphasis == 0;
        if (kind) {
            found = c.get();
            break;
        }
    }
    if (found == nullptr)
        return RTN_PAR;
    const unsigned long K = found->ulValueCount;
    const unsigned long n = std::min<unsigned long>({K, static_cast<unsigned long>(white->lWidth),
                                                     static_cast<unsigned long>(black->lWidth)});
    const uint32_t* v = found->values();
    const uint32_t D = found->ulDivisor;
    // Byte of pixel j, colour c in an image's own order.
    auto byteOf = [](const Mrl::tagIMAGEINFO& image, unsigned long j, unsigned long c) -> unsigned long {
        if (image.lSpp != 3)
            return 2 * j;
        return image.ulRGBOrder == PLANE_ORDER ? c * image.lSync + 2 * j : 2 * (3 * j + c);
    };
    auto adjust = [&](unsigned long j, unsigned long c, uint32_t value) {
        uint16_t* w = wordAt(*white, byteOf(*white, j, c));
        uint16_t* b = wordAt(*black, byteOf(*black, j, black->lSpp == 3 ? c : 0));
        if (w != nullptr && b != nullptr)
            *w = static_cast<uint16_t>(LightCurveAdjPixel(*w, *b, value, D));
    };
    for (unsigned long j = 0; j < n; ++j) {
        if (spp == 3) {
            for (unsigned long c = 0; c < 3; ++c)
                adjust(j, c, v[found->usLayout == 1 ? c * K + j : 3 * j + c]);
        } else if (nDropout != 0) {
            const unsigned long p = nDropout - 1;
            adjust(j, 0, v[found->usLayout == 1 ? p * K + j : p + 3 * j]);
        } else {
            adjust(j, 0, v[j]);
        }
    }
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
