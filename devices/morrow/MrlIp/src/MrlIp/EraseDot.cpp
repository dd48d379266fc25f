// Dot erasing: specks that fit a 3 by 3 block with nothing of their colour around it are cleared,
// over a whole image or over strips with the last four lines of each held for the next.
#include "MrlIp/BinFilter.h"

#include "PageCheck.h"
#include "Registry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Mrl::detail {

namespace {

class BitRows {
public:
    BitRows(unsigned char* pixels, long sync, bool zeroIsWhite)
        : m_p(pixels), m_sync(sync), m_flip(zeroIsWhite ? 0 : 1) {}
    int get(long x, long y) const { return ((m_p[y * m_sync + (x >> 3)] >> (7 - (x & 7))) & 1) ^ m_flip; }
    // Pixels x … x + 4 of line y (x + 4 inside the line), examined ones set: bit 4 is pixel x.
    unsigned five(long x, long y) const {
        const unsigned char* p = m_p + y * m_sync + (x >> 3);
        const long sh = x & 7;
        unsigned v = unsigned(p[0]) << 8;
        if (sh > 3)
            v |= p[1]; // pixel x + 4 lies in the next byte
        v = (v >> (11 - sh)) & 0x1F;
        return m_flip ? v ^ 0x1F : v;
    }
    void clear(long x, long y) const {
        unsigned char& b = m_p[y * m_sync + (x >> 3)];
        const unsigned char bit = static_cast<unsigned char>(0x80u >> (x & 7));
        b = m_flip ? static_cast<unsigned char>(b | bit) : static_cast<unsigned char>(b & ~bit);
    }
    // Examined pixels of three lines together, as one byte.
    unsigned char any3(long byte, long y) const {
        const unsigned char* a = m_p + y * m_sync + byte;
        return m_flip ? static_cast<unsigned char>(~(a[0] & a[m_sync] & a[2 * m_sync]))
                      : static_cast<unsigned char>(a[0] | a[m_sync] | a[2 * m_sync]);
    }
    // First column from `from` to width − 1 where one of lines y … y + 2 holds an examined pixel;
    // width when none.
    long nextSet(long from, long y, long width) const {
        long x = from;
        while (x < width) {
            const long byte = x >> 3;
            const unsigned v = any3(byte, y) & (0xFFu >> (x & 7));
            if (v != 0) {
                const long c = (byte << 3) + (__builtin_clz(v) - 24);
                return std::min(c, width);
            }
            x = (byte + 1) << 3;
        }
        return width;
    }

private:
    unsigned char* m_p;
    long m_sync;
    int m_flip;
};

// 3 × 3 inner block bits: bit r * 3 + c.
unsigned grow(unsigned m);

// The 4-connected parts of every inner block (at most five).
struct Parts {
    uint16_t part[512][5];
    Parts() {
        for (unsigned inner = 0; inner < 512; ++inner) {
            unsigned left = inner;
            int n = 0;
            for (auto& p : part[inner])
                p = 0;
            while (left != 0) {
                unsigned c = left & (~left + 1);
                for (;;) {
                    const unsigned next = grow(c) & inner;
                    if (next == c)
                        break;
                    c = next;
                }
                part[inner][n++] = static_cast<uint16_t>(c);
                left &= ~c;
            }
        }
    }
};

const Parts& parts() {
    static const Parts p;
    return p;
}

unsigned grow(unsigned m) {
    const unsigned left = 0b011011011, right = 0b110110110; // columns that can move right / left
    return m | ((m & left) << 1) | ((m & right) >> 1) | (m << 3) | (m >> 3);
}

} // namespace

void eraseDotInBitData(unsigned char* pixels, long w, long h, long sync, bool zeroIsWhite) {
    if (w < 5 || h < 5)
        return;
    parts();
    const BitRows img(pixels, sync, zeroIsWhite);
    for (long y = 0; y + 5 <= h; ++y) {
        long x = 0;
        for (;;) {
            unsigned row[5];
            for (int r = 0; r < 5; ++r)
                row[r] = img.five(x, y + r);
            // Inner block bit r * 3 + k is pixel (x + 3 − k, y + 1 + r).
            const unsigned inner = ((row[1] >> 1) & 7) | (((row[2] >> 1) & 7) << 3) | (((row[3] >> 1) & 7) << 6);
            long advance = 1;
            if (inner == 0) {
                advance = 3;
                if (x < w - 5) {
                    // Windows whose inner blocks hold nothing are passed over three columns at a
                    // time, as they would be visited.
                    const long c = img.nextSet(x + 4, y + 1, w);
                    const long j = (c - x - 3 + 2) / 3; // first window on the sequence reaching c
                    x += 3 * std::min(j - 1, (w - 5 - x) / 3);
                }
            } else {
                // Seeds: inner pixels beside a ring pixel (above, below, left, right).
                unsigned ring = ((row[0] >> 1) & 7) | (((row[4] >> 1) & 7) << 6);
                for (int r = 0; r < 3; ++r)
                    ring |= ((((row[r + 1] >> 4) & 1) << 2) | (row[r + 1] & 1)) << (3 * r);
                const bool anyRing = ((row[0] | row[4]) & 0x0E) != 0 || ((row[1] | row[2] | row[3]) & 0x11) != 0;
                if (inner == 0x1FF && anyRing) {
                    advance = 4;
                } else {
                    unsigned gone = 0;
                    for (uint16_t part : parts().part[inner]) {
                        if (part == 0)
                            break;
                        if ((part & ring) == 0)
                            gone |= part;
                    }
                    for (int i = 0; i < 9; ++i)
                        if (gone & (1u << i))
                            img.clear(x + 3 - i % 3, y + 1 + i / 3);
                }
            }
            if (x >= w - 5)
                break;
            x = std::min(x + advance, w - 5);
        }
    }
}

namespace {

// Lines carried from one strip to the next.
class CKeepingLines {
public:
    virtual ~CKeepingLines() = default;
    long held() const { return m_lines; }
    bool matches(const tagMRLIMAGEINFO& d) const {
        return m_lines == 0 || (d.lWidth == m_width && d.lSync == m_sync && d.lBps == 1 && d.lSpp == 1 &&
                                d.dwRGBOrder == m_order);
    }
    void PushBack(const tagMRLIMAGEINFO& src) {
        if (src.lHeight <= 0)
            return;
        if (m_lines == 0) {
            m_width = src.lWidth;
            m_sync = src.lSync;
            m_order = src.dwRGBOrder;
        }
        m_data.insert(m_data.end(), src.lpImage, src.lpImage + src.lHeight * src.lSync);
        m_lines += src.lHeight;
    }
    // Moves the first `lines` held lines to out.
    void PopFront(unsigned char* out, long outSync, long lines) {
        lines = std::min(lines, m_lines);
        for (long y = 0; y < lines; ++y)
            std::memcpy(out + y * outSync, m_data.data() + y * m_sync, static_cast<size_t>(m_sync));
        m_data.erase(m_data.begin(), m_data.begin() + lines * m_sync);
        m_lines -= lines;
    }
    unsigned char* data() { return m_data.data(); }
    long width() const { return m_width; }
    long sync() const { return m_sync; }

private:
    std::vector<unsigned char> m_data;
    long m_lines = 0, m_width = 0, m_sync = 0;
    uint32_t m_order = 0;
};

class CEraseDot : public CKeepingLines {
public:
    uint32_t m_zeroIsWhite = 0;
};

HandleRegistry& registry() {
    static HandleRegistry r;
    return r;
}

CEraseDot* live(void* h) { return registry().contains(h) ? static_cast<CEraseDot*>(h) : nullptr; }

CEraseDot* ensureHandle(tagERASEDOTINFO& info) {
    if (info.hEraseDot != nullptr)
        return live(info.hEraseDot);
    auto* e = new CEraseDot;
    if (!registry().add(e)) {
        delete e;
        throw std::bad_alloc();
    }
    info.hEraseDot = e;
    return e;
}

void release(tagERASEDOTINFO& info) {
    if (info.hEraseDot != nullptr && registry().remove(info.hEraseDot))
        delete static_cast<CEraseDot*>(info.hEraseDot);
    info.hEraseDot = nullptr;
}

bool fits(const tagMRLIMAGEINFO& d, long rows) {
    if (!bilevelLines(d))
        return false;
    if (rows <= 0)
        return true;
    long need = 0;
    return d.lpImage != nullptr && !__builtin_mul_overflow(rows, d.lSync, &need) &&
           static_cast<uint64_t>(need) <= d.tImageSize;
}

enum class Strip { Start, Cont, End };

int64_t strip(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagERASEDOTINFO* info, Strip kind) {
    if (info == nullptr || info->dwSize < 16)
        return -1;
    if (kind != Strip::Start && (info->hEraseDot == nullptr || live(info->hEraseDot) == nullptr))
        return -1;
    const long lines = src != nullptr ? std::max(0L, src->lHeight) : 0;
    if (lines > 0 && !fits(*src, lines))
        return -1;
    CEraseDot* e = ensureHandle(*info);
    if (e == nullptr)
        return -1;
    if (kind == Strip::Start)
        e->m_zeroIsWhite = info->dwZeroIsWhite;
    if (lines > 0 && !e->matches(*src))
        return -1;
    const long total = e->held() + lines;
    const long R = kind == Strip::End ? total : std::max(0L, total - 4);
    if (dst == nullptr)
        return R;
    const long width = lines > 0 ? src->lWidth : e->width();
    const long sync = lines > 0 ? src->lSync : e->sync();
    if (R > 0 && (dst->lWidth != width || dst->lSync != sync || dst->lHeight < R || !fits(*dst, R)))
        return -1;
    if (lines > 0)
        e->PushBack(*src);
    if (R > 0) {
        eraseDotInBitData(e->data(), e->width(), e->held(), e->sync(), e->m_zeroIsWhite != 0);
        e->PopFront(dst->lpImage, dst->lSync, R);
    }
    if (kind == Strip::End)
        release(*info);
    return R;
}

template <class F> int64_t guarded(F f) {
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

} // namespace

} // namespace Mrl::detail

using namespace Mrl::detail;

extern "C" {

void* CreateEraseDotHandle(tagERASEDOTINFO* info) {
    IpSetLastError(0);
    if (info == nullptr)
        return nullptr;
    try {
        return ensureHandle(*info);
    } catch (...) {
        return nullptr;
    }
}

void ReleaseEraseDotHandle(tagERASEDOTINFO* info) {
    IpSetLastError(0);
    if (info != nullptr)
        release(*info);
}

int64_t EraseDot(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagERASEDOTINFO* info) {
    IpSetLastError(0);
    return guarded([&]() -> int64_t {
        if (info == nullptr || info->dwSize < 16 || dst == nullptr || src == nullptr)
            return -1;
        const long h = src->lHeight;
        if (!fits(*src, h) || !fits(*dst, h) || dst->lWidth != src->lWidth || dst->lSync != src->lSync ||
            dst->lHeight != h || h < 0)
            return -1;
        CEraseDot* e = ensureHandle(*info);
        if (e == nullptr)
            return -1;
        e->m_zeroIsWhite = info->dwZeroIsWhite;
        if (h > 0) {
            if (dst->lpImage != src->lpImage)
                std::memmove(dst->lpImage, src->lpImage, static_cast<size_t>(h * src->lSync));
            eraseDotInBitData(dst->lpImage, dst->lWidth, h, dst->lSync, e->m_zeroIsWhite != 0);
        }
        release(*info);
        return 1;
    });
}

int64_t EraseDotStart(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagERASEDOTINFO* info) {
    IpSetLastError(0);
    return guarded([&] { return strip(dst, src, info, Strip::Start); });
}

int64_t EraseDotCont(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagERASEDOTINFO* info) {
    IpSetLastError(0);
    return guarded([&] { return strip(dst, src, info, Strip::Cont); });
}

int64_t EraseDotEnd(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagERASEDOTINFO* info) {
    IpSetLastError(0);
    return guarded([&] { return strip(dst, src, info, Strip::End); });
}

} // extern "C"
