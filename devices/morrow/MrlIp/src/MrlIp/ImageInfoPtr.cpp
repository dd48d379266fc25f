// The pointer that owns one working image, right-angle rotation and image comparison.
#include "ImageInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::array<unsigned char, 256> makeBitReverse() {
    std::array<unsigned char, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (v & (1 << b))
                r |= 0x80 >> b;
        t[v] = static_cast<unsigned char>(r);
    }
    return t;
}
constexpr auto kBitReverse = makeBitReverse();

// Transposes an 8 x 8 bit block held as eight bytes (byte k = row k, bit 7 = column 0) in place:
// afterwards byte j holds column j with row 0 at bit 7.
inline uint64_t transpose8(uint64_t x) {
    uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

// Mirrors one bilevel line of width bits over its whole sync bytes, the first pixel back at bit 7.
void mirrorLine(unsigned char* line, long sync, long width) {
    std::reverse(line, line + sync);
    for (long i = 0; i < sync; ++i)
        line[i] = kBitReverse[line[i]];
    long shift = sync * 8 - width;
    if (shift <= 0)
        return;
    const long bytes = shift / 8;
    const int bits = static_cast<int>(shift % 8);
    if (bytes) {
        std::memmove(line, line + bytes, sync - bytes);
        std::memset(line + sync - bytes, 0, bytes);
    }
    if (bits) {
        for (long i = 0; i < sync; ++i) {
            const unsigned next = i + 1 < sync ? line[i + 1] : 0;
            line[i] = static_cast<unsigned char>((line[i] << bits) | (next >> (8 - bits)));
        }
    }
}

// Quarter turns of a bilevel image by 8 x 8 bit blocks: eight source lines and one source byte
// column per step. Clockwise: destination line x holds source column x with the source lines bottom
// to top; otherwise destination line W - 1 - x holds source column x with the lines top to bottom.
// Destination bytes [g0, g1) of the lines of source byte columns [c0, c1); a last group of fewer
// than eight lines fills the leading bits of its bytes.
void turnBitsPlain(unsigned char* dst, long dstSync, const unsigned char* src, long srcSync, long width, long height,
                   bool clockwise, long g0, long g1, long c0, long c1) {
    for (long g = g0; g < g1; ++g) {
        const long rows = std::min(8L, height - g * 8);
        const unsigned char* line[8];
        for (long k = 0; k < rows; ++k)
            line[k] = src + (clockwise ? height - 1 - (g * 8 + k) : g * 8 + k) * srcSync;
        for (long c = c0; c < c1; ++c) {
            uint64_t block = 0;
            for (long k = 0; k < rows; ++k)
                block |= uint64_t(line[k][c]) << (56 - 8 * k);
            block = transpose8(block);
            for (long j = 0; j < 8 && c * 8 + j < width; ++j)
                dst[(clockwise ? c * 8 + j : width - 1 - (c * 8 + j)) * dstSync + g] =
                    static_cast<unsigned char>(block >> (56 - 8 * j));
        }
    }
}

#if defined(__SSE2__)
// Sixteen lines of sixteen source bytes transposed by unpacking: columns[j] holds byte j of the
// sixteen lines, vector byte i the line that becomes destination bit 15 - i.
void transposeBytes16(__m128i columns[16], const unsigned char* const line[16], long offset) {
    __m128i r[16], t[16], u[16], v[16];
    for (int i = 0; i < 16; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line[i] + offset));
    for (int i = 0; i < 8; ++i) {
        t[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    for (int b = 0; b < 16; b += 4) {
        u[b] = _mm_unpacklo_epi16(t[b], t[b + 2]);
        u[b + 1] = _mm_unpackhi_epi16(t[b], t[b + 2]);
        u[b + 2] = _mm_unpacklo_epi16(t[b + 1], t[b + 3]);
        u[b + 3] = _mm_unpackhi_epi16(t[b + 1], t[b + 3]);
    }
    for (int b = 0; b < 16; b += 8)
        for (int k = 0; k < 4; ++k) {
            v[b + 2 * k] = _mm_unpacklo_epi32(u[b + k], u[b + k + 4]);
            v[b + 2 * k + 1] = _mm_unpackhi_epi32(u[b + k], u[b + k + 4]);
        }
    for (int k = 0; k < 8; ++k) {
        columns[2 * k] = _mm_unpacklo_epi64(v[k], v[k + 8]);
        columns[2 * k + 1] = _mm_unpackhi_epi64(v[k], v[k + 8]);
    }
}

// The plain form's result for whole blocks of 32 lines and 16 byte columns: after the byte
// transposition each bit column comes from the byte signs, four destination bytes at a time.
void turnBitsSse2(unsigned char* dst, long dstSync, const unsigned char* src, long srcSync, long width, long height,
                  bool clockwise, long blocks32, long chunks) {
    for (long G = 0; G < blocks32; ++G) {
        const unsigned char* line[2][16];
        for (long h = 0; h < 2; ++h) {
            const long set = 2 * G + h;
            for (long i = 0; i < 16; ++i)
                line[h][i] = src + (clockwise ? height - 16 * set - 16 + i : 16 * set + 15 - i) * srcSync;
        }
        for (long q = 0; q < chunks; ++q) {
            __m128i first[16], second[16];
            transposeBytes16(first, line[0], 16 * q);
            transposeBytes16(second, line[1], 16 * q);
            for (int j = 0; j < 16; ++j) {
                __m128i a = first[j], b = second[j];
                const long x0 = (16 * q + j) * 8;
                for (int bit = 0; bit < 8; ++bit) {
                    const uint32_t value = uint32_t(_mm_movemask_epi8(a)) << 16 | uint32_t(_mm_movemask_epi8(b));
                    a = _mm_add_epi8(a, a);
                    b = _mm_add_epi8(b, b);
                    const long x = x0 + bit;
                    const uint32_t bytes = __builtin_bswap32(value);
                    std::memcpy(dst + (clockwise ? x : width - 1 - x) * dstSync + 4 * G, &bytes, 4);
                }
            }
        }
    }
}
#endif

void turnBits(unsigned char* dst, long dstSync, const unsigned char* src, long srcSync, long width, long height,
              bool clockwise) {
    const long columns = (width + 7) / 8, groups = (height + 7) / 8;
    long blocks32 = 0, chunks = 0;
#if defined(__SSE2__)
    if (IsSSE2FeatureAvailable()) {
        blocks32 = height / 32;
        chunks = width / 128;
        turnBitsSse2(dst, dstSync, src, srcSync, width, height, clockwise, blocks32, chunks);
    }
#endif
    turnBitsPlain(dst, dstSync, src, srcSync, width, height, clockwise, 0, 4 * blocks32, 16 * chunks, columns);
    turnBitsPlain(dst, dstSync, src, srcSync, width, height, clockwise, 4 * blocks32, groups, 0, columns);
}

template <int B>
void rotateBytes(unsigned char* dst, long dstSync, const unsigned char* src, long srcSync, long w, long h,
                 int angle) {
    // Tiles keep both images' lines in cache.
    constexpr long T = 32;
    if (angle == 180) {
        for (long y = 0; y < h; ++y) {
            const unsigned char* s = src + (h - 1 - y) * srcSync;
            unsigned char* d = dst + y * dstSync;
            for (long x = 0; x < w; ++x)
                std::memcpy(d + x * B, s + (w - 1 - x) * B, B);
        }
        return;
    }
    // Destination is h wide and w high.
    for (long ty = 0; ty < w; ty += T)
        for (long tx = 0; tx < h; tx += T) {
            const long ey = std::min(w, ty + T), ex = std::min(h, tx + T);
            for (long y = ty; y < ey; ++y) {
                unsigned char* d = dst + y * dstSync;
                if (angle == 90) {
                    for (long x = tx; x < ex; ++x)
                        std::memcpy(d + x * B, src + (h - 1 - x) * srcSync + y * B, B);
                } else {
                    for (long x = tx; x < ex; ++x)
                        std::memcpy(d + x * B, src + x * srcSync + (w - 1 - y) * B, B);
                }
            }
        }
}

void rotatePlane(unsigned char* dst, long dstSync, const unsigned char* src, long srcSync, long w, long h,
                 long bpp, int angle) {
    if (bpp == 8)
        rotateBytes<1>(dst, dstSync, src, srcSync, w, h, angle);
    else
        rotateBytes<3>(dst, dstSync, src, srcSync, w, h, angle);
}

} // namespace

void RotateRightAngle(CImageInfo& dst, const CImageInfo& src, int angle) {
    angle %= 360;
    if (angle < 0)
        angle += 360;
    const tagMRLIMAGEINFO* s = src.Info();
    tagMRLIMAGEINFO* d = dst.Info();
    if (s == nullptr || d == nullptr || s->lpImage == nullptr || d->lpImage == nullptr ||
        (angle != 90 && angle != 180 && angle != 270))
        throw CRotateFailure{Mrl::MRL_NOMEM};
    const long w = s->lWidth, h = s->lHeight;
    const long dw = angle == 180 ? w : h, dh = angle == 180 ? h : w;
    if (w <= 0 || h <= 0 || d->lWidth < dw || d->lHeight < dh)
        throw CRotateFailure{Mrl::MRL_NOMEM};
    if (s->lSpp == 3 && s->lBps == 8 && s->dwRGBOrder == Mrl::PLANE_ORDER) {
        for (int k = 0; k < 3; ++k)
            rotatePlane(d->lpImage + k * d->lSync, 3 * d->lSync, s->lpImage + k * s->lSync, 3 * s->lSync, w, h, 8,
                        angle);
        return;
    }
    if (s->lSpp == 3 && s->lBps == 8 && s->dwRGBOrder == Mrl::PIXEL_ORDER) {
        rotatePlane(d->lpImage, d->lSync, s->lpImage, s->lSync, w, h, 24, angle);
        return;
    }
    if (s->lSpp == 1 && s->lBps == 8) {
        rotatePlane(d->lpImage, d->lSync, s->lpImage, s->lSync, w, h, 8, angle);
        return;
    }
    if (s->lSpp != 1 || s->lBps != 1)
        throw CRotateFailure{Mrl::MRL_NOMEM};
    if (angle == 180) {
        const long bytes = (w + 7) / 8;
        for (long y = 0; y < h; ++y) {
            unsigned char* line = d->lpImage + y * d->lSync;
            std::memcpy(line, s->lpImage + (h - 1 - y) * s->lSync, bytes);
            std::memset(line + bytes, 0, d->lSync - bytes);
            mirrorLine(line, d->lSync, w);
        }
        return;
    }
    // 90: destination (x', y') = source (y', H - 1 - x'); 270: source (W - 1 - y', x'). The source
    // is read only, so the caller's pixels stay as they are.
    turnBits(d->lpImage, d->lSync, s->lpImage, s->lSync, w, h, angle == 90);
    // Bits after the last pixel of a destination line are clear.
    if (h % 8)
        for (long y = 0; y < w; ++y)
            d->lpImage[y * d->lSync + h / 8] &= static_cast<unsigned char>(0xFF00 >> (h % 8));
}

CImageInfoPtr::~CImageInfoPtr() { ReleaseImage(); }

void CImageInfoPtr::ReleaseImage() {
    delete m_p;
    m_p = nullptr;
}

void CImageInfoPtr::Attach(CImageInfo* image) {
    if (image == m_p)
        return;
    delete m_p;
    m_p = image;
}

CImageInfo* CImageInfoPtr::Detach() {
    CImageInfo* p = m_p;
    m_p = nullptr;
    return p;
}

int CImageInfoPtr::CreateImage(long width, long sync, long height, long bps, long spp, long xdpi, long ydpi) {
    auto* image = new (std::nothrow)
        CImageInfo(width, sync, height, bps, spp, spp == 3 ? Mrl::PIXEL_ORDER : Mrl::PLANE_ORDER);
    if (image == nullptr)
        return 0;
    if (image->Pixels() == nullptr) {
        delete image;
        return 0;
    }
    image->SetResolution(xdpi, ydpi);
    Attach(image);
    return 1;
}

int CImageInfoPtr::SetExternalImage(tagMRLIMAGEINFO* description) {
    auto* image = new (std::nothrow) CImageInfo(description);
    if (image == nullptr)
        return 0;
    Attach(image);
    return 1;
}

int CImageInfoPtr::RotateBy(int angle) {
    if (m_p == nullptr || m_p->Info() == nullptr)
        throw CRotateFailure{Mrl::MRL_NOMEM};
    const tagMRLIMAGEINFO& s = *m_p->Info();
    if (s.lSpp == 3 && s.dwRGBOrder != Mrl::PIXEL_ORDER)
        throw CRotateFailure{Mrl::MRL_NOMEM};
    const long bits = s.lBps * s.lSpp;
    if (s.lHeight <= 0 || s.lWidth <= 0 || s.lHeight > (1L << 30) || bits <= 0 || bits > 64)
        throw CRotateFailure{Mrl::MRL_NOMEM};
    const long sync = (s.lHeight * bits + 31) / 32 * 4;
    CImageInfoPtr turned;
    if (!turned.CreateImage(s.lHeight, sync, (s.lWidth + 7) / 8 * 8, s.lBps, s.lSpp, s.lXResolution,
                            s.lYResolution))
        return 0;
    turned->Info()->lYResolution = s.lYResolution;
    RotateRightAngle(*turned.Get(), *m_p, angle);
    turned->SetHeight(s.lWidth);
    Attach(turned.Detach());
    return 1;
}

int CImageInfoPtr::Rotate90R() { return RotateBy(90); }

int CImageInfoPtr::Rotate90L() { return RotateBy(270); }

int CImageInfoPtr::ReverseColor() {
    if (m_p != nullptr)
        m_p->Reverse();
    return 1;
}

int CopyCImageInfo(CImageInfoPtr& dst, const CImageInfoPtr& src) {
    if (src.Get() == nullptr)
        return 0;
    CImageInfo* copy = src->CreateCopy();
    if (copy == nullptr)
        return 0;
    dst.Attach(copy);
    return 1;
}

int SameSizeCImageInfo(CImageInfoPtr& dst, const CImageInfoPtr& src) {
    if (src.Get() == nullptr)
        return 0;
    CImageInfo* copy = src->CreateSameSize();
    if (copy == nullptr)
        return 0;
    dst.Attach(copy);
    return 1;
}

int CompareImages(const CImageInfoPtr& pa, const CImageInfoPtr& pb) {
    if (pa.Get() == nullptr || pb.Get() == nullptr || pa->Info() == nullptr || pb->Info() == nullptr)
        return pa.Get() == pb.Get() ? 0 : 1;
    const tagMRLIMAGEINFO& a = *pa->Info();
    const tagMRLIMAGEINFO& b = *pb->Info();
    if (a.lBps != b.lBps || a.lSpp != b.lSpp || a.lWidth != b.lWidth || a.lHeight != b.lHeight ||
        a.lXResolution != b.lXResolution || a.lYResolution != b.lYResolution || a.dwRGBOrder != b.dwRGBOrder)
        return 1;
    if (a.lpImage == nullptr || b.lpImage == nullptr)
        return a.lpImage == b.lpImage ? 0 : 1;
    const bool plane = a.dwRGBOrder == Mrl::PLANE_ORDER && a.lSpp == 3;
    const long lines = plane ? 3 * a.lHeight : a.lHeight;
    const long bits = a.lWidth * a.lBps * (a.dwRGBOrder == Mrl::PIXEL_ORDER && a.lSpp == 3 ? 3 : 1);
    for (long i = 0; i < lines; ++i) {
        const unsigned char* p = a.lpImage + i * a.lSync;
        const unsigned char* q = b.lpImage + i * b.lSync;
        for (long k = 0; k < bits / 8; ++k)
            if (p[k] != q[k])
                return p[k] < q[k] ? -1 : 1;
        if (bits % 8) {
            const unsigned mask = 0xFF00u >> (bits % 8) & 0xFF;
            const unsigned x = p[bits / 8] & mask, y = q[bits / 8] & mask;
            if (x != y)
                return x > y ? 1 : -1;
        }
    }
    return 0;
}
