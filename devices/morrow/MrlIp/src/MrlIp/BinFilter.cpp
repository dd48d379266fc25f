// The bilevel pattern filters: a 512-entry toggle table per mode, a line held back until the line
// below it has arrived, and the exported whole-page and strip functions over a caller's record.
#include "MrlIp/BinFilter.h"

#include "EdgeFilters.h"
#include "ImageInfo.h"
#include "PageCheck.h"
#include "Registry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Mrl::detail {

namespace {

// Patterns: bit 8 upper-left … bit 0 lower-right, 1 black.
const uint16_t kNotches[] = {488, 203, 47, 422};
const uint16_t kBumps[] = {23, 308, 464, 89};
const uint16_t kHole[] = {495};
const uint16_t kDot[] = {16};
const uint16_t kLinks[] = {443, 254, 471, 381};
const uint16_t kGaps[] = {68, 257, 40, 130};

// Patterns each graded level drops from the one above it (level 6 is every centre-black pattern
// but 511).
const std::vector<uint16_t> kDropped[5] = {
    {191, 251, 254, 255, 443, 446, 447, 506, 507, 510},
    {127, 223, 247, 253, 319, 379, 382, 383, 415, 439, 445, 475, 478, 479, 499, 502, 503, 505, 508, 509},
    {381, 477, 501},
    {59,  61,  62,  63,  121, 122, 123, 124, 125, 126, 155, 157, 158, 159, 183, 187, 189, 190, 217, 218, 219,
     220, 221, 222, 243, 245, 246, 249, 250, 252, 315, 317, 318, 377, 378, 380, 411, 413, 414, 473, 474, 476},
    {23,  27,  29,  30,  31,  55,  83,  85,  86,  87,  89,  90,  91,  92,  93,  94,  95,  115, 117, 118, 119, 151,
     211, 213, 214, 215, 279, 283, 285, 286, 287, 311, 339, 341, 342, 343, 345, 346, 347, 348, 349, 350, 351, 371,
     373, 374, 375, 407, 467, 469, 470, 471},
};

const unsigned char kLastByteMask[8] = {0xFE, 0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

template <size_t N> void setAll(unsigned char* table, const uint16_t (&set)[N]) {
    for (uint16_t p : set)
        table[p] = 1;
}

bool fitsLines(const tagMRLIMAGEINFO& d, long rows, long bytes) {
    if (rows <= 0)
        return true;
    long need = 0;
    return d.lpImage != nullptr && d.lSync >= bytes && !__builtin_mul_overflow(rows - 1, d.lSync, &need) &&
           !__builtin_add_overflow(need, bytes, &need) && static_cast<uint64_t>(need) <= d.tImageSize;
}

} // namespace

void binFilterTable(uint32_t mode, unsigned char* table) {
    std::memset(table, 0, 512);
    if (mode & 0x1000) {
        const uint32_t level = mode & 7;
        if (level < 1 || level > 6)
            return;
        unsigned char in[512] = {};
        for (int p = 0; p < 512; ++p)
            in[p] = (p & 0x10) != 0 && p != 511;
        for (uint32_t l = 6; l > level; --l)
            for (uint16_t p : kDropped[6 - l])
                in[p] = 0;
        for (int p = 0; p < 512; ++p)
            if (in[p])
                table[(mode & 0x2000) ? p : 511 - p] = 1;
        return;
    }
    if (mode & 0x1)
        setAll(table, kNotches);
    if (mode & 0x2)
        setAll(table, kBumps);
    if (mode & 0x4)
        setAll(table, kHole);
    if (mode & 0x8)
        setAll(table, kDot);
    if (mode & 0x100)
        setAll(table, kLinks);
    if (mode & 0x200)
        setAll(table, kGaps);
}

// One pattern filter for one page. The first line of the page is written unchanged, every later
// line once the line below it has arrived, and the last one unchanged by Finish. Whether the page
// has started and whether a line is held is the filter's own state, whatever the strips' sizes.
class CBinFilter : public CMrlIP {
public:
    using CMrlIP::Finish;
    using CMrlIP::Line;
    explicit CBinFilter(uint32_t mode) { SetMode(mode); }
    virtual void SetMode(uint32_t mode) {
        m_mode = mode;
        binFilterTable(mode, m_table);
        m_skipWhite = m_table[0] == 0;
        m_skipBlack = m_table[511] == 0;
        m_patterns.clear();
        for (int p = 0; p < 512; ++p)
            if (m_table[p])
                m_patterns.push_back(static_cast<uint16_t>(p));
        // Few patterns: each one matched against 64 pixels at a time.
        m_words = !(mode & 0x1000) && m_patterns.size() <= 24 && IsSSE2FeatureAvailable();
        // Two pixels at a time: 4 pixels of each of the three lines give the toggles of the
        // middle two.
        for (unsigned i = 0; i < 4096; ++i) {
            const unsigned u = i >> 8, c = (i >> 4) & 0xF, d = i & 0xF;
            const unsigned a = (((u >> 1) & 7) << 6) | (((c >> 1) & 7) << 3) | ((d >> 1) & 7);
            const unsigned b = ((u & 7) << 6) | ((c & 7) << 3) | (d & 7);
            m_pairs[i] = static_cast<unsigned char>((m_table[a] << 1) | m_table[b]);
        }
    }

    // Lines a strip of `lines` lines (then Finish when finish is set) will write.
    long predict(long lines, bool finish) const {
        bool started = m_started, held = m_hasCurrent;
        long n = std::max(0L, lines), w = 0;
        if (n > 0 && !started) {
            started = true;
            ++w;
            --n;
        }
        if (n > 0 && !held) {
            held = true;
            --n;
        }
        w += n;
        if (finish && held)
            ++w;
        return w;
    }

    // False when the strip does not fit the page so far; nothing is then written.
    bool fits(const tagMRLIMAGEINFO& src) const {
        if (src.lHeight <= 0)
            return true;
        if (!bilevelLines(src) || !fitsLines(src, src.lHeight, src.lSync))
            return false;
        return !m_started || (src.lSync == m_srcSync && src.lWidth == m_width);
    }

    long sync() const { return m_srcSync; }
    long width() const { return m_width; }

    // Filters the strip into dst from its first line; answers the lines written. Throws
    // std::bad_alloc when the line buffers cannot be had.
    long Run(const tagMRLIMAGEINFO& src, unsigned char* out, long dstSync) {
        long written = 0;
        for (long y = 0; y < src.lHeight; ++y) {
            const unsigned char* line = src.lpImage + y * src.lSync;
            if (!m_started) {
                m_srcSync = src.lSync;
                m_width = src.lWidth;
                m_previous.assign(static_cast<size_t>(m_srcSync), 0);
                m_current.assign(static_cast<size_t>(m_srcSync), 0);
                m_work.assign(static_cast<size_t>(m_srcSync), 0);
                // Every buffer of the page is had before its first line is written.
                if (m_words)
                    for (auto& r : m_pad)
                        r.resize(static_cast<size_t>((m_srcSync + 7) / 8 * 8));
                std::memcpy(out, line, static_cast<size_t>(std::min(m_srcSync, dstSync)));
                std::memcpy(m_previous.data(), line, static_cast<size_t>(m_srcSync));
                out += dstSync;
                ++written;
                m_started = true;
                continue;
            }
            if (!m_hasCurrent) {
                std::memcpy(m_current.data(), line, static_cast<size_t>(m_srcSync));
                m_hasCurrent = true;
                continue;
            }
            Line(out, line, dstSync);
            out += dstSync;
            ++written;
        }
        return written;
    }

    // Writes the held line unchanged; answers the lines written.
    long Finish(unsigned char* out, long dstSync) {
        const long n = m_hasCurrent ? 1 : 0;
        if (m_hasCurrent)
            std::memcpy(out, m_current.data(), static_cast<size_t>(std::min(m_srcSync, dstSync)));
        m_hasCurrent = false;
        m_started = false;
        std::vector<unsigned char>().swap(m_previous);
        std::vector<unsigned char>().swap(m_current);
        std::vector<unsigned char>().swap(m_work);
        return n;
    }

protected:
    // The held line filtered with the line below it, written; the line below becomes the held one.
    virtual void Line(unsigned char* out, const unsigned char* next, long dstSync) {
        const long n = m_srcSync;
        std::memcpy(m_work.data(), m_current.data(), static_cast<size_t>(n));
        if (m_words)
            toggleWords(m_work.data(), m_previous.data(), m_current.data(), next, n);
        else
            toggle(m_work.data(), m_previous.data(), m_current.data(), next, n, false);
        std::memcpy(out, m_work.data(), static_cast<size_t>(std::min(n, dstSync)));
        m_previous.swap(m_work);
        std::memcpy(m_current.data(), next, static_cast<size_t>(n));
    }

    // As toggle (white on both sides), every pattern tested on 64 pixels at once.
    void toggleWords(unsigned char* out, const unsigned char* up, const unsigned char* cur, const unsigned char* down,
                     long n) {
        const long words = (n + 7) / 8;
        const size_t padded = static_cast<size_t>(words * 8);
        unsigned char* rows[3];
        const unsigned char* from[3] = {up, cur, down};
        for (int r = 0; r < 3; ++r) {
            m_pad[r].resize(padded);
            std::memcpy(m_pad[r].data(), from[r], static_cast<size_t>(n));
            std::memset(m_pad[r].data() + n, 0, padded - static_cast<size_t>(n));
            rows[r] = m_pad[r].data();
        }
        auto word = [&](int r, long w) -> uint64_t {
            if (w < 0 || w >= words)
                return 0;
            uint64_t v;
            std::memcpy(&v, rows[r] + 8 * w, 8);
            return __builtin_bswap64(v);
        };
        uint64_t before[3] = {0, 0, 0}, now[3], after[3];
        for (int r = 0; r < 3; ++r) {
            now[r] = word(r, 0);
            after[r] = word(r, 1);
        }
        for (long w = 0; w < words; ++w) {
            uint64_t X[9];
            for (int r = 0; r < 3; ++r) {
                const uint64_t m = now[r];
                X[3 * r] = (m >> 1) | (before[r] << 63);    // left neighbours
                X[3 * r + 1] = m;
                X[3 * r + 2] = (m << 1) | (after[r] >> 63); // right neighbours
                before[r] = m;
                now[r] = after[r];
                after[r] = word(r, w + 2);
            }
            uint64_t any = 0, all = ~uint64_t(0);
            for (uint64_t x : X) {
                any |= x;
                all &= x;
            }
            if ((any == 0 && m_skipWhite) || (all == ~uint64_t(0) && m_skipBlack))
                continue;
            uint64_t t = 0;
            for (uint16_t p : m_patterns) {
                uint64_t m = ~uint64_t(0);
                for (int k = 0; k < 9; ++k)
                    m &= (p >> (8 - k)) & 1 ? X[k] : ~X[k];
                t |= m;
            }
            if (t == 0)
                continue;
            for (long b = 8 * w; b < std::min(n, 8 * w + 8); ++b)
                out[b] ^= static_cast<unsigned char>(t >> (56 - 8 * (b - 8 * w)));
        }
    }

    // XORs into out the toggles of the bytes 0 … n − 1 of cur, with up and down around it; pixels
    // left of the line are black when leftBlack, right of byte n − 1 white.
    void toggle(unsigned char* out, const unsigned char* up, const unsigned char* cur, const unsigned char* down,
                long n, bool leftBlack) const {
        unsigned pu = leftBlack, pc = leftBlack, pd = leftBlack;
        for (long b = 0; b < n; ++b) {
            // White stretches of all three lines, eight bytes at a time.
            if (m_skipWhite && (pu | pc | pd) == 0) {
                while (b + 9 <= n) {
                    uint64_t a, c, d;
                    std::memcpy(&a, up + b, 8);
                    std::memcpy(&c, cur + b, 8);
                    std::memcpy(&d, down + b, 8);
                    if ((a | c | d) != 0 || ((up[b + 8] | cur[b + 8] | down[b + 8]) & 0x80) != 0)
                        break;
                    b += 8;
                }
            }
            const unsigned nu = b + 1 < n ? up[b + 1] >> 7 : 0;
            const unsigned nc = b + 1 < n ? cur[b + 1] >> 7 : 0;
            const unsigned nd = b + 1 < n ? down[b + 1] >> 7 : 0;
            const unsigned U = (pu << 9) | (unsigned(up[b]) << 1) | nu;
            const unsigned C = (pc << 9) | (unsigned(cur[b]) << 1) | nc;
            const unsigned D = (pd << 9) | (unsigned(down[b]) << 1) | nd;
            pu = up[b] & 1;
            pc = cur[b] & 1;
            pd = down[b] & 1;
            if ((U | C | D) == 0 && m_skipWhite)
                continue;
            if ((U & C & D) == 0x3FF && m_skipBlack)
                continue;
            unsigned t = 0;
            for (int j = 0; j < 4; ++j) {
                const int s = 6 - 2 * j;
                const unsigned i = (((U >> s) & 0xF) << 8) | (((C >> s) & 0xF) << 4) | ((D >> s) & 0xF);
                t |= unsigned(m_pairs[i]) << s;
            }
            out[b] ^= static_cast<unsigned char>(t);
        }
    }

    uint32_t m_mode = 0;
    unsigned char m_table[512];
    unsigned char m_pairs[4096];
    std::vector<uint16_t> m_patterns;
    bool m_words = false;
    std::vector<unsigned char> m_pad[3];
    bool m_skipWhite = true, m_skipBlack = true;
    bool m_started = false, m_hasCurrent = false;
    long m_srcSync = 0, m_width = 0;
    std::vector<unsigned char> m_previous, m_current, m_work;
};

// The graded filter: toggles from the source lines only, the line's last pixel never changed.
class CBinFilter2 : public CBinFilter {
public:
    explicit CBinFilter2(uint32_t mode) : CBinFilter(mode) {}

protected:
    using CBinFilter::Line;
    void Line(unsigned char* out, const unsigned char* next, long dstSync) override {
        const long bytes = std::min({bilevelLineBytes(m_width), m_srcSync, dstSync});
        std::memcpy(out, m_current.data(), static_cast<size_t>(std::min(m_srcSync, dstSync)));
        std::memset(m_work.data(), 0, static_cast<size_t>(m_srcSync));
        toggle(m_work.data(), m_previous.data(), m_current.data(), next, bytes, (m_mode & 0x2000) != 0);
        if (bytes > 0)
            m_work[bytes - 1] &= kLastByteMask[m_width % 8];
        for (long b = 0; b < bytes; ++b)
            out[b] ^= m_work[b];
        m_previous.swap(m_current);
        std::memcpy(m_current.data(), next, static_cast<size_t>(m_srcSync));
    }
};

namespace {

HandleRegistry& registry() {
    static HandleRegistry r;
    return r;
}

CBinFilter* live(void* h) { return registry().contains(h) ? static_cast<CBinFilter*>(h) : nullptr; }

void destroy(void*& h) {
    if (h != nullptr && registry().remove(h))
        delete static_cast<CBinFilter*>(h);
    h = nullptr;
}

// The record's filters destroyed and cleared; the last error is left as it is.
void releaseFilters(tagBINFILTERINFO* info) {
    if (info == nullptr)
        return;
    destroy(info->hFilter);
    destroy(info->hFilter2);
}

CBinFilter* make(uint32_t mode) {
    CBinFilter* f = (mode & 0x1000) ? new CBinFilter2(mode) : new CBinFilter(mode);
    if (!registry().add(f)) {
        delete f;
        throw std::bad_alloc();
    }
    return f;
}

void makeFilters(tagBINFILTERINFO& info) {
    destroy(info.hFilter);
    destroy(info.hFilter2);
    const uint32_t mode = info.dwMode;
    if (mode & 0x1000) {
        info.hFilter = make(mode);
    } else if ((mode & 0x300) && (mode & 0xF)) {
        info.hFilter2 = make(mode & 0x300);
        info.hFilter = make(mode & 0xF);
    } else if (mode & 0x30F) {
        info.hFilter = make(mode);
    }
}

constexpr int32_t kRefused = 0;

// One strip through the record's filters into dst (room: dst.lHeight lines); the lines written,
// or -1 when the images do not fit (nothing written).
long runStrip(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagBINFILTERINFO& info, bool finish) {
    CBinFilter* second = live(info.hFilter);
    CBinFilter* first = live(info.hFilter2);
    if (second == nullptr)
        return 0;
    const long lines = std::max(0L, src.lHeight);
    if (!second->fits(src) || (first != nullptr && !first->fits(src)))
        return -1;
    long firstOut = lines;
    if (first != nullptr)
        firstOut = first->predict(lines, finish);
    const long total = second->predict(firstOut, finish);
    // Every line written is the smaller of the two line lengths.
    const long lineSync = src.lHeight > 0 ? src.lSync : (first != nullptr ? first->sync() : second->sync());
    const long bytes = std::min(lineSync, dst.lSync);
    if (total > 0 && (dst.lHeight < total || dst.lSync < 1 || !fitsLines(dst, total, std::max(1L, bytes))))
        return -1;
    long written = 0;
    if (first == nullptr) {
        written = second->Run(src, dst.lpImage, dst.lSync);
        if (finish)
            written += second->Finish(dst.lpImage + written * dst.lSync, dst.lSync);
        return written;
    }
    const long sync = src.lHeight > 0 ? src.lSync : first->sync();
    if (sync <= 0)
        return 0;
    std::vector<unsigned char> buffer(static_cast<size_t>(std::max(1L, firstOut) * sync));
    tagMRLIMAGEINFO work{};
    work.lpImage = buffer.data();
    work.lHeight = first->Run(src, work.lpImage, sync);
    if (finish)
        work.lHeight += first->Finish(work.lpImage + work.lHeight * sync, sync);
    work.lWidth = first->width();
    work.lSync = sync;
    work.lBps = work.lSpp = 1;
    work.tImageSize = buffer.size();
    written = second->Run(work, dst.lpImage, dst.lSync);
    if (finish)
        written += second->Finish(dst.lpImage + written * dst.lSync, dst.lSync);
    return written;
}

} // namespace

} // namespace Mrl::detail

using namespace Mrl::detail;

namespace {

int32_t cont(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFILTERINFO* info, bool finish) {
    if (dst == nullptr || info == nullptr || (src == nullptr && !finish)) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return kRefused;
    }
    // A strip's destination is wrapped as it stands: its image size is its rows times its height.
    // Without a strip the caller's description is left as it is and measured the same way.
    tagMRLIMAGEINFO measured = *dst;
    if (src != nullptr) {
        const CImageInfo wrapped(dst);
        measured = *dst;
    } else {
        const CImageInfo wrapped(&measured);
    }
    tagMRLIMAGEINFO none{};
    none.lHeight = 0;
    const long written = runStrip(measured, src != nullptr ? *src : none, *info, finish);
    if (written < 0) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return kRefused;
    }
    dst->lHeight = written;
    info->lLines += written;
    if (finish)
        releaseFilters(info);
    return 1;
}

// Out of memory ends the page: the record's filters are released, so nothing more is written.
template <class F> int32_t guarded(tagBINFILTERINFO* info, F f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_NOMEM);
        releaseFilters(info);
        return kRefused;
    } catch (...) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return kRefused;
    }
}

} // namespace

extern "C" {

int32_t BinFilterStart(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFILTERINFO* info) {
    IpSetLastError(0);
    return guarded(info, [&] {
        if (info == nullptr || dst == nullptr || src == nullptr) {
            IpSetLastError(Mrl::MRL_INVALID_PARAM);
            return kRefused;
        }
        info->lLines = 0;
        makeFilters(*info);
        return cont(dst, src, info, false);
    });
}

int32_t BinFilterCont(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFILTERINFO* info) {
    IpSetLastError(0);
    return guarded(info, [&] { return cont(dst, src, info, false); });
}

int32_t BinFilterEnd(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFILTERINFO* info) {
    IpSetLastError(0);
    return guarded(info, [&] { return cont(dst, src, info, true); });
}

void ReleaseBinFilterHandle(tagBINFILTERINFO* info) {
    IpSetLastError(0);
    releaseFilters(info);
}

int32_t BinFilter(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFILTERINFO* info) {
    IpSetLastError(0);
    const int32_t r = guarded(info, [&] {
        if (info == nullptr || dst == nullptr || src == nullptr) {
            IpSetLastError(Mrl::MRL_INVALID_PARAM);
            return kRefused;
        }
        const tagMRLIMAGEINFO source = *src; // dst may describe the same buffer
        tagMRLIMAGEINFO whole = *dst;
        whole.lHeight = std::min(dst->lHeight, source.lHeight);
        info->lLines = 0;
        makeFilters(*info);
        if (info->hFilter == nullptr) {
            dst->lHeight = source.lHeight;
            return 1;
        }
        if (cont(&whole, const_cast<tagMRLIMAGEINFO*>(&source), info, true) != 1) {
            releaseFilters(info);
            return kRefused;
        }
        dst->lHeight = source.lHeight;
        return 1;
    });
    return r == 1 ? 0 : -1;
}

} // extern "C"
