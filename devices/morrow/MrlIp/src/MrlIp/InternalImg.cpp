// The detectors' image classes.
#include "InternalImg.h"

#include "Internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Mrl::Ip {

CImg* makeImg(const CImg::tagIMGSET& set, bool own) {
    if (set.width < 0 || set.height < 0 || set.sync < 0)
        return nullptr;
    CImg* img = nullptr;
    long computed = 0;
    if (set.bpp == 24) {
        img = set.order == 1 ? static_cast<CImg*>(new (std::nothrow) CColorImg2)
                             : static_cast<CImg*>(new (std::nothrow) CColorImg);
        if (!detail::mul(set.width, 3, computed))
            computed = -1;
    } else if (set.bpp == 8) {
        img = new (std::nothrow) CGrayImg;
        computed = set.width;
    } else if (set.bpp == 1) {
        img = new (std::nothrow) CBinaryImg;
        computed = set.width / 8 + (set.width % 8 != 0);
    } else {
        return nullptr;
    }
    if (img == nullptr)
        return nullptr;
    const long sync = set.sync != 0 ? set.sync : computed;
    long size = 0;
    // A line must hold its pixels, or the last lines' pixels would lie past the buffer.
    if (sync < 0 || computed < 0 || sync < computed || !detail::mul(sync, set.height, size)) {
        delete img;
        return nullptr;
    }
    img->m_width = set.width;
    img->m_height = set.height;
    img->m_sync = sync;
    img->m_xdpi = set.xdpi;
    img->m_ydpi = set.ydpi;
    img->m_bpp = set.bpp;
    if (own) {
        img->m_image = static_cast<unsigned char*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
        if (img->m_image == nullptr) {
            delete img;
            return nullptr;
        }
        img->m_owner = true;
        if (set.image != nullptr && size > 0)
            std::memcpy(img->m_image, set.image, static_cast<size_t>(size));
    } else {
        img->m_image = set.image;
    }
    img->m_write = img->m_image;
    return img;
}

CImg* CImg::Create(const tagIMGSET& set) { return makeImg(set, true); }

CImg* CImg::Set(const tagIMGSET& set) {
    if (set.image == nullptr || set.sync == 0)
        return nullptr;
    return makeImg(set, false);
}

CImg::~CImg() {
    if (m_owner)
        std::free(m_image);
}

void CImg::imgset(tagIMGSET& set) const {
    set = {m_image, m_width, m_height, m_sync, m_xdpi, m_ydpi, m_bpp, 0};
}

CImg* CImg::clone() const {
    tagIMGSET set;
    imgset(set);
    // A line-plane image stays one: its bytes read as three-byte pixels would be scrambled.
    if (dynamic_cast<const CColorImg2*>(this) != nullptr)
        set.order = 1;
    return Create(set);
}

bool CImg::change_pImg(unsigned char* p) {
    if (m_owner)
        return false;
    m_image = p;
    m_write = p;
    return true;
}

int32_t CImg::past(int64_t, int64_t, const CImg*) { return int32_t(0x80000001u); }

CImg* CImg::rivise_resolution() const {
    if (m_xdpi == m_ydpi || m_xdpi <= 0 || m_ydpi <= 0)
        return clone();
    tagIMGSET set;
    imgset(set);
    // Below the product's limit every source position j x finer / coarser fits as well.
    int64_t product = 0;
    if (m_xdpi > m_ydpi) {
        if (__builtin_mul_overflow(m_width, m_ydpi, &product))
            return nullptr;
        set.width = product / m_xdpi;
        set.xdpi = m_ydpi;
    } else {
        if (__builtin_mul_overflow(m_height, m_xdpi, &product))
            return nullptr;
        set.height = product / m_ydpi;
        set.ydpi = m_xdpi;
    }
    CImg* out = Create(set);
    if (out == nullptr)
        return nullptr;
    for (int64_t i = 0; i < set.height; ++i)
        for (int64_t j = 0; j < set.width; ++j) {
            const int64_t sx = m_xdpi > m_ydpi ? j * m_xdpi / m_ydpi : j;
            const int64_t sy = m_ydpi > m_xdpi ? i * m_ydpi / m_xdpi : i;
            out->put(j, i, get(sx, sy));
        }
    return out;
}

int CImg::rect(int64_t r[4], int64_t p[8]) const {
    r[0] = m_width;
    r[1] = -1;
    r[2] = -1;
    r[3] = m_height;
    bool found = false;
    for (int64_t y = m_height - 1; y >= 0 && !found; --y)
        for (int64_t x = 0; x < m_width; ++x)
            if (black(x, y, 128)) {
                r[1] = y;
                p[2] = x;
                p[3] = y;
                found = true;
                break;
            }
    if (!found)
        return 0;
    found = false;
    for (int64_t x = 0; x < m_width && !found; ++x)
        for (int64_t y = 0; y < m_height; ++y)
            if (black(x, y, 128)) {
                r[0] = x;
                p[0] = x;
                p[1] = y;
                found = true;
                break;
            }
    found = false;
    for (int64_t x = m_width - 1; x >= 0 && !found; --x)
        for (int64_t y = 0; y < m_height; ++y)
            if (black(x, y, 128)) {
                r[2] = x;
                p[4] = x;
                p[5] = y;
                found = true;
                break;
            }
    found = false;
    for (int64_t y = 0; y < m_height && !found; ++y)
        for (int64_t x = 0; x < m_width; ++x)
            if (black(x, y, 128)) {
                r[3] = y;
                p[6] = x;
                p[7] = y;
                found = true;
                break;
            }
    return 0;
}

CImg* CImg::cutout(int64_t, int64_t, int64_t w, int64_t h) const {
    if (h < 0 || h > m_height)
        return nullptr;
    tagIMGSET set;
    imgset(set);
    set.width = w;
    set.height = h;
    return Create(set);
}

void CImg::revers() {
    if (m_image == nullptr)
        return;
    for (int64_t i = 0; i < m_height * m_sync; ++i)
        m_image[i] = static_cast<unsigned char>(~m_image[i]);
}

void CImg::appendLines(const CImg* converted) {
    if (converted == nullptr)
        return;
    const int64_t free = std::max<int64_t>(0, m_height - m_added);
    const int64_t lines = std::min(free, converted->m_height);
    const int64_t bytes = std::min(m_sync, converted->m_sync);
    for (int64_t i = 0; i < lines; ++i) {
        std::memcpy(m_write, converted->m_image + i * converted->m_sync, static_cast<size_t>(bytes));
        m_write += m_sync;
    }
    m_added += converted->m_height;
    delete converted;
}

bool CImg::fits(int64_t x, int64_t y, int64_t w, int64_t h) const {
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x <= m_width && y <= m_height && w <= m_width - x &&
           h <= m_height - y;
}

// ---- bilevel ----

void CBinaryImg::put(int64_t x, int64_t y, uint32_t v) {
    if (!inside(x, y))
        return;
    unsigned char* p = m_image + y * m_sync + x / 8;
    const unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
    *p = v ? (*p | bit) : (*p & ~bit);
}

uint32_t CBinaryImg::get(int64_t x, int64_t y) const {
    return inside(x, y) ? (m_image[y * m_sync + x / 8] & (0x80 >> (x & 7))) : 0;
}

CImg* CBinaryImg::binary(int) const { return clone(); }

bool CBinaryImg::black(int64_t x, int64_t y, int) const { return get(x, y) != 0; }

// ---- gray ----

void CGrayImg::put(int64_t x, int64_t y, uint32_t v) {
    if (inside(x, y))
        m_image[y * m_sync + x] = static_cast<unsigned char>(v);
}

uint32_t CGrayImg::get(int64_t x, int64_t y) const { return inside(x, y) ? m_image[y * m_sync + x] : 0; }

bool CGrayImg::black(int64_t x, int64_t y, int t) const { return inside(x, y) && int(get(x, y)) < t; }

CImg* CGrayImg::color() const {
    CImg* out = Create({nullptr, m_width, m_height, 0, m_xdpi, m_ydpi, 24, 0});
    if (out == nullptr)
        return nullptr;
    for (int64_t y = 0; y < m_height; ++y)
        for (int64_t x = 0; x < m_width; ++x) {
            const unsigned char v = m_image[y * m_sync + x];
            std::memset(out->image() + y * out->sync() + 3 * x, v, 3);
        }
    return out;
}

CImg* CGrayImg::cutout(int64_t x, int64_t y, int64_t w, int64_t h) const {
    if (!fits(x, y, w, h))
        return nullptr;
    CImg* out = Create({nullptr, w, h, 0, m_xdpi, m_ydpi, 8, 0});
    if (out == nullptr)
        return nullptr;
    for (int64_t i = 0; i < h; ++i)
        std::memcpy(out->image() + i * out->sync(), m_image + (y + i) * m_sync + x, static_cast<size_t>(w));
    return out;
}

void CGrayImg::add(const CImg* img) {
    if (img != nullptr)
        appendLines(img->gray());
}

// ---- colour ----

void CColorImg::put(int64_t x, int64_t y, uint32_t v) {
    if (!inside(x, y))
        return;
    unsigned char* p = m_image + y * m_sync + 3 * x;
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
}

uint32_t CColorImg::get(int64_t x, int64_t y) const {
    if (!inside(x, y))
        return 0;
    const unsigned char* p = m_image + y * m_sync + 3 * x;
    return p[0] + p[1] * 256u + p[2] * 65536u;
}

bool CColorImg::black(int64_t x, int64_t y, int t) const {
    return inside(x, y) && int((get(x, y) >> 8) & 0xFF) < t;
}

CImg* CColorImg::binary(int t) const {
    CImg* out = Create({nullptr, m_width, m_height, 0, m_xdpi, m_ydpi, 1, 0});
    if (out == nullptr)
        return nullptr;
    std::memset(out->image(), 0, static_cast<size_t>(out->sync() * m_height));
    for (int64_t y = 0; y < m_height; ++y)
        for (int64_t x = 0; x < m_width; ++x)
            if (m_image[y * m_sync + 3 * x + 1] < t)
                out->put(x, y, 1);
    return out;
}

CImg* CColorImg::gray() const {
    CImg* out = Create({nullptr, m_width, m_height, 0, m_xdpi, m_ydpi, 8, 0});
    if (out == nullptr)
        return nullptr;
    for (int64_t y = 0; y < m_height; ++y)
        for (int64_t x = 0; x < m_width; ++x)
            out->image()[y * out->sync() + x] = m_image[y * m_sync + 3 * x + 1];
    return out;
}

CImg* CColorImg::cutout(int64_t x, int64_t y, int64_t w, int64_t h) const {
    if (!fits(x, y, w, h))
        return nullptr;
    CImg* out = Create({nullptr, w, h, 0, m_xdpi, m_ydpi, 24, 0});
    if (out == nullptr)
        return nullptr;
    for (int64_t i = 0; i < h; ++i)
        std::memcpy(out->image() + i * out->sync(), m_image + (y + i) * m_sync + 3 * x, static_cast<size_t>(3 * w));
    return out;
}

void CColorImg::add(const CImg* img) {
    if (img != nullptr)
        appendLines(img->color());
}

void CColorImg2::put(int64_t x, int64_t y, uint32_t v) {
    if (!inside(x, y))
        return;
    unsigned char* p = m_image + y * m_sync + x;
    const int64_t plane = m_sync / 3;
    p[0] = static_cast<unsigned char>(v);
    p[plane] = static_cast<unsigned char>(v >> 8);
    p[2 * plane] = static_cast<unsigned char>(v >> 16);
}

uint32_t CColorImg2::get(int64_t x, int64_t y) const {
    if (!inside(x, y))
        return 0;
    const unsigned char* p = m_image + y * m_sync + x;
    const int64_t plane = m_sync / 3;
    return p[0] + p[plane] * 256u + p[2 * plane] * 65536u;
}

CImg* CColorImg2::color() const {
    CImg* out = Create({nullptr, m_width, m_height, 0, m_xdpi, m_ydpi, 24, 0});
    if (out == nullptr)
        return nullptr;
    for (int64_t y = 0; y < m_height; ++y)
        for (int64_t x = 0; x < m_width; ++x)
            out->put(x, y, get(x, y));
    return out;
}

CImg* CColorImg2::binary(int t) const {
    CImg* out = Create({nullptr, m_width, m_height, 0, m_xdpi, m_ydpi, 1, 0});
    if (out == nullptr)
        return nullptr;
    std::memset(out->image(), 0, static_cast<size_t>(out->sync() * m_height));
    for (int64_t y = 0; y < m_height; ++y)
        for (int64_t x = 0; x < m_width; ++x)
            if (black(x, y, t))
                out->put(x, y, 1);
    return out;
}

CImg* CColorImg2::gray() const {
    CImg* out = Create({nullptr, m_width, m_height, 0, m_xdpi, m_ydpi, 8, 0});
    if (out == nullptr)
        return nullptr;
    const int64_t plane = m_sync / 3;
    for (int64_t y = 0; y < m_height; ++y)
        std::memcpy(out->image() + y * out->sync(), m_image + y * m_sync + plane, static_cast<size_t>(m_width));
    return out;
}

CImg* CColorImg2::cutout(int64_t x, int64_t y, int64_t w, int64_t h) const {
    if (!fits(x, y, w, h))
        return nullptr;
    CImg* out = Create({nullptr, w, h, 0, m_xdpi, m_ydpi, 24, 0});
    if (out == nullptr)
        return nullptr;
    for (int64_t i = 0; i < h; ++i)
        for (int64_t j = 0; j < w; ++j)
            out->put(j, i, get(x + j, y + i));
    return out;
}

void CColorImg2::add(const CImg* img) {
    if (img == nullptr)
        return;
    const CImg* converted = img->color();
    if (converted == nullptr)
        return;
    const int64_t free = std::max<int64_t>(0, m_height - m_added);
    const int64_t lines = std::min(free, converted->height());
    const int64_t first = m_sync > 0 ? (m_write - m_image) / m_sync : 0;
    const int64_t width = std::min(m_width, converted->width());
    for (int64_t i = 0; i < lines; ++i) {
        for (int64_t x = 0; x < width; ++x)
            put(x, first + i, converted->get(x, i));
        m_write += m_sync;
    }
    m_added += converted->height();
    delete converted;
}

namespace {
// 2n + 1 for n = dpi x length / 25400, or 3 when n <= 0; windows past 64 bits stop at the largest.
int64_t medianWindow(int64_t dpi, int64_t length) {
    const __int128 n = __int128(dpi) * length / 25400;
    if (n <= 0)
        return 3;
    const __int128 window = 2 * n + 1;
    return window > INT64_MAX ? INT64_MAX : static_cast<int64_t>(window);
}
} // namespace

int64_t get_median_range(int64_t dpi) { return medianWindow(dpi, 1000); }

int64_t get_median_range_ex(int64_t dpi, int64_t length) { return medianWindow(dpi, length); }

} // namespace Mrl::Ip
