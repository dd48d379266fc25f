// The pointer that owns one working image, right-angle rotation and image comparison.
#include "ImageInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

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

// dst line x holds source column x, dst bit r the source line r (a plain transposition).
void transposeBits(unsigned char* dst, long dstSync, const unsigned char* src, long srcSync, long width,
                   long height) {
    const long columns = (width + 7) / 8;
    for (long r = 0; r < height; r += 8) {
        const long rows = std::min(8L, height - r);
        for (long c = 0; c < columns; ++c) {
            uint64_t block = 0;
            for (long k = 0; k < rows; ++k)
                block |= uint64_t(src[(r + k) * srcSync + c]) << (56 - 8 * k);
            block = transpose8(block);
            for (long j = 0; j < 8 && c * 8 + j < width; ++j)
                dst[(c * 8 + j) * dstSync + r / 8] = static_cast<unsigned char>(block >> (56 - 8 * j));
        }
    }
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
    if (angle == 90) {
        // Destination (x', y') = source (y', H - 1 - x'): the transposition, then each line mirrored.
        transposeBits(d->lpImage, d->lSync, s->lpImage, s->lSync, w, h);
        for (long y = 0; y < w; ++y)
            mirrorLine(d->lpImage + y * d->lSync, d->lSync, h);
        return;
    }
    // 270: destination (x', y') = source (W - 1 - y', x'), the transposition of a mirrored source;
    // the mirror goes into a scratch copy so that the caller's pixels stay as they are.
    const long sync = s->lSync;
    auto* scratch = new (std::nothrow) unsigned char[static_cast<size_t>(sync * h)];
    if (scratch == nullptr)
        throw CRotateFailure{Mrl::MRL_NOMEM};
    for (long y = 0; y < h; ++y) {
        std::memcpy(scratch + y * sync, s->lpImage + y * sync, sync);
        mirrorLine(scratch + y * sync, sync, w);
    }
    transposeBits(d->lpImage, d->lSync, scratch, sync, w, h);
    delete[] scratch;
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
