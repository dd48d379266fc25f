// Moiré reduction and plain resolution reduction of 8-bit pixel-order images: kernels, spread
// tables, the horizontal pass written over the source, and the vertical pass whose window stays
// centred on the source line that makes each output line, across strips and past the page bottom.
#include "MrlIp/ReduceMoire.h"

#include "MrlIp/MrlIp.h"
#include "Registry.h"

#include <algorithm>
#include <emmintrin.h>
#include <cstring>
#include <climits>
#include <cstdint>
#include <new>

extern "C" const tagMOIREMASK g_tbl[9] = {
    {{8, 11, 15, 18, 21, 18, 15, 11, 8}, 9, 131, 0},
    {{8, 17, 25, 28, 25, 17, 8}, 7, 128, 0},
    {{15, 30, 37, 30, 15}, 5, 129, 0},
    {{15, 30, 37, 30, 15}, 5, 129, 0},
    {{32, 64, 32}, 3, 128, 0},
    {{-4, 15, 35, 53, 59, 53, 35, 15, -4}, 9, 64, 0},
    {{-15, 22, 73, 96, 73, 22, -15}, 7, 64, 0},
    {{31, 61, 73, 61, 31}, 5, 64, 0},
    {{31, 61, 73, 61, 31}, 5, 64, 0},
};

namespace Mrl::detail {

int moireKernelIndex(long outDpi, long inDpi) {
    static const long pairs[9][2] = {{100, 600}, {150, 600}, {200, 600}, {240, 600}, {300, 600},
                                     {100, 300}, {150, 300}, {200, 300}, {240, 300}};
    for (int i = 0; i < 9; ++i)
        if (pairs[i][0] == outDpi && pairs[i][1] == inDpi)
            return i;
    return -1;
}

std::vector<int16_t> makeSpreadCountTable(long A, long B) {
    if (B <= 0 || A < 1 || B > (1L << 30) || A > (1L << 30))
        throw -2;
    std::vector<int16_t> t(static_cast<size_t>(B), 0);
    // The running sums reach A × B: in 64 bits (the same tables wherever 32 bits held them).
    if (B > A) {
        int64_t tt = 0, u = 0;
        const int64_t a = A, b = B;
        for (int64_t i = 0; i < b; ++i) {
            tt += a - 1;
            if (tt - u >= b - a) {
                t[static_cast<size_t>(i)] = 1;
                u += b - 1;
            }
        }
        if (B >= 2 * A)
            t.back() = static_cast<int16_t>(t.back() + 1);
    } else if (A > B) {
        int64_t tt = 0, u = 0;
        size_t j = 0;
        const int64_t a = A, b = B;
        for (int64_t k = 0; k < a; ++k) {
            if (j < t.size())
                t[j] = static_cast<int16_t>(t[j] + 1);
            tt += b - 1;
            if (tt - u >= a - b) {
                ++j;
                u += a - 1;
            }
        }
    } else {
        std::fill(t.begin(), t.end(), int16_t(1));
    }
    return t;
}

namespace {

struct Kernel {
    std::vector<int32_t> c;
    int64_t multiplier = 0;
    bool narrow = false; // every sum and scaled sum fits 32 bits
    bool shortSums = false; // every sum fits 16 bits, and so does the multiplier
    long half() const { return static_cast<long>(c.size() / 2); }
    long size() const { return static_cast<long>(c.size()); }
    void settle() {
        int64_t reach = 0;
        for (int32_t v : c)
            reach += v < 0 ? -int64_t(v) : v;
        const int64_t m = multiplier < 0 ? -multiplier : multiplier;
        narrow = reach * 255 <= INT32_MAX && reach * 255 * m <= INT32_MAX;
        shortSums = narrow && reach * 255 <= INT16_MAX && m <= INT16_MAX;
    }
};

// Eight 16-bit sums times a 16-bit multiplier, each as narrowByte gives it.
inline __m128i narrowBytes16(__m128i sum, __m128i m) {
    const __m128i lo = _mm_mullo_epi16(sum, m), hi = _mm_mulhi_epi16(sum, m);
    const __m128i a = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 14), b = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 14);
    const __m128i words = _mm_packs_epi32(a, b);
    return _mm_packus_epi16(words, words);
}

inline unsigned char narrowByte(int32_t v) {
    return v > 4194303 ? 255 : v < 0 ? 0 : static_cast<unsigned char>(v >> 14);
}

Kernel kernelFor(const tagREDUCEMOIREFILTERINFO& r, long outDpi, long inDpi) {
    Kernel k;
    if (r.dwMaskMode == 1) {
        if (r.dwMaskCount == 0 || r.lpMask == nullptr || r.dwMaskCount > 4096)
            throw -2;
        k.c.assign(r.lpMask, r.lpMask + r.dwMaskCount);
        k.multiplier = r.dwMaskScale;
        k.settle();
        return k;
    }
    const int i = moireKernelIndex(outDpi, inDpi);
    if (i < 0)
        throw -1;
    k.c.assign(g_tbl[i].sCoefficient, g_tbl[i].sCoefficient + g_tbl[i].lCount);
    k.multiplier = g_tbl[i].lMultiplier;
    k.settle();
    return k;
}

// 8-bit pixel-order image whose first `rows` lines of `bytes` bytes lie inside its buffer.
bool fits(const tagMRLIMAGEINFO& d, long rows, long bytes) {
    if (d.lpImage == nullptr || d.lBps != 8 || d.lSpp < 1 || d.lSpp > 4 || d.lWidth < 1 ||
        (d.lSpp > 1 && d.dwRGBOrder != 0) || d.lSync < bytes)
        return false;
    if (rows <= 0)
        return true;
    long need = 0;
    return !__builtin_mul_overflow(rows - 1, d.lSync, &need) && !__builtin_add_overflow(need, bytes, &need) &&
           static_cast<uint64_t>(need) <= d.tImageSize;
}

long lineBytes(const tagMRLIMAGEINFO& d) {
    long b = 0;
    return __builtin_mul_overflow(d.lWidth, d.lSpp, &b) ? -1 : b;
}

// Filters a padded line (h copies of the first pixel before it, h of the last after it) at the
// given centre pixel for every sample.
class HorizontalFilter {
public:
    void prepare(const Kernel& k, long width, long spp) {
        m_h = k.half();
        m_spp = spp;
        m_line.assign(static_cast<size_t>((2 * m_h + width) * spp), 0);
        m_width = width;
    }
    long width() const { return m_width; }
    long samples() const { return m_spp; }
    void load(const unsigned char* src, long width) {
        unsigned char* p = m_line.data();
        for (long i = 0; i < m_h; ++i)
            std::memcpy(p + i * m_spp, src, static_cast<size_t>(m_spp));
        std::memcpy(p + m_h * m_spp, src, static_cast<size_t>(width * m_spp));
        for (long i = 0; i < m_h; ++i)
            std::memcpy(p + (m_h + width + i) * m_spp, src + (width - 1) * m_spp, static_cast<size_t>(m_spp));
    }
    // One-sample lines under a narrow kernel of a usual length whose kept pixels are evenly spaced
    // (x0, x0 + step, …, count of them), read straight from the line; false when not of that kind.
    // The line must not overlap out.
    bool strided(const Kernel& k, const unsigned char* line, long x0, long step, long count, unsigned char* out) const {
        if (m_spp != 1 || !k.narrow || count <= 0 || step < 1)
            return false;
        switch (k.size()) {
        case 3: return stridedN<3>(k, line, x0, step, count, out);
        case 5: return stridedN<5>(k, line, x0, step, count, out);
        case 7: return stridedN<7>(k, line, x0, step, count, out);
        case 9: return stridedN<9>(k, line, x0, step, count, out);
        default: return false;
        }
    }
    template <int N>
    bool stridedN(const Kernel& k, const unsigned char* line, long x0, long step, long count, unsigned char* out) const {
        int32_t c[N];
        for (int i = 0; i < N; ++i)
            c[i] = k.c[static_cast<size_t>(i)];
        const int32_t m = static_cast<int32_t>(k.multiplier);
        const long h = N / 2, W = m_width;
        auto clamped = [&](long j) {
            const long x = x0 + j * step;
            int32_t sum = 0;
            for (int i = 0; i < N; ++i)
                sum += c[i] * int32_t(line[std::clamp(x - h + i, 0L, W - 1)]);
            const int32_t v = sum * m;
            out[j] = static_cast<unsigned char>(v > 4194303 ? 255 : v < 0 ? 0 : v >> 14);
        };
        // Outputs whose window lies inside the line.
        long j0 = 0;
        while (j0 < count && x0 + j0 * step - h < 0)
            clamped(j0++);
        long j1 = count;
        while (j1 > j0 && x0 + (j1 - 1) * step - h + N - 1 > W - 1)
            --j1;
        for (long j = j1; j < count; ++j)
            clamped(j);
        const unsigned char* base = line + x0 - h;
        if (step == 2 && k.shortSums) {
            int16_t c16[N];
            for (int i = 0; i < N; ++i)
                c16[i] = static_cast<int16_t>(c[i]);
            const int16_t m16 = static_cast<int16_t>(m);
            long j = j0;
            if (IsSSE2FeatureAvailable()) {
                // Eight outputs at a time: the even bytes of a load are one tap, the odd bytes the
                // next; the last load of a block stays within the next output's window.
                const __m128i lowBytes = _mm_set1_epi16(0x00FF), scale = _mm_set1_epi16(m16);
                for (; j + 9 <= j1; j += 8) {
                    __m128i sum = _mm_setzero_si128();
                    for (int t = 0; t < N; t += 2) {
                        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 2 * j + t));
                        sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_and_si128(v, lowBytes), _mm_set1_epi16(c16[t])));
                        if (t + 1 < N)
                            sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi16(c16[t + 1])));
                    }
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), narrowBytes16(sum, scale));
                }
            }
            for (; j < j1; ++j) {
                const unsigned char* w = base + 2 * j;
                int16_t sum = 0;
                for (int i = 0; i < N; ++i)
                    sum = static_cast<int16_t>(sum + c16[i] * int16_t(w[i]));
                const int32_t v = int32_t(sum) * m16;
                out[j] = static_cast<unsigned char>(v > 4194303 ? 255 : v < 0 ? 0 : v >> 14);
            }
        } else if (step == 2) {
            for (long j = j0; j < j1; ++j) {
                const unsigned char* w = base + 2 * j;
                int32_t sum = 0;
                for (int i = 0; i < N; ++i)
                    sum += c[i] * int32_t(w[i]);
                const int32_t v = sum * m;
                out[j] = static_cast<unsigned char>(v > 4194303 ? 255 : v < 0 ? 0 : v >> 14);
            }
        } else {
            for (long j = j0; j < j1; ++j) {
                const unsigned char* w = base + j * step;
                int32_t sum = 0;
                for (int i = 0; i < N; ++i)
                    sum += c[i] * int32_t(w[i]);
                const int32_t v = sum * m;
                out[j] = static_cast<unsigned char>(v > 4194303 ? 255 : v < 0 ? 0 : v >> 14);
            }
        }
        return true;
    }

    // One-sample lines under a narrow kernel of a usual length, every kept pixel at once; false
    // when the line is not of that kind.
    bool grey(const Kernel& k, const std::vector<long>& keep, unsigned char* out) const {
        if (m_spp != 1 || !k.narrow)
            return false;
        switch (k.size()) {
        case 3: return greyN<3>(k, keep, out);
        case 5: return greyN<5>(k, keep, out);
        case 7: return greyN<7>(k, keep, out);
        case 9: return greyN<9>(k, keep, out);
        default: return false;
        }
    }
    // The kernel at every pixel from the first kept to the last (a loop the compiler vectorises),
    // then the kept ones.
    template <int N> bool greyN(const Kernel& k, const std::vector<long>& keep, unsigned char* out) const {
        if (keep.empty())
            return true;
        int32_t c[N];
        for (int i = 0; i < N; ++i)
            c[i] = k.c[static_cast<size_t>(i)];
        const int32_t m = static_cast<int32_t>(k.multiplier);
        const long x0 = keep.front(), x1 = keep.back();
        m_full.resize(static_cast<size_t>(x1 - x0 + 1));
        const unsigned char* line = m_line.data() + x0;
        unsigned char* full = m_full.data();
        const long count = x1 - x0 + 1;
        if (k.shortSums) {
            int16_t c16[N];
            for (int i = 0; i < N; ++i)
                c16[i] = static_cast<int16_t>(c[i]);
            const int16_t m16 = static_cast<int16_t>(m);
            for (long x = 0; x < count; ++x) {
                int16_t sum = 0;
                for (int i = 0; i < N; ++i)
                    sum = static_cast<int16_t>(sum + c16[i] * int16_t(line[x + i]));
                const int32_t v = int32_t(sum) * m16;
                full[x] = static_cast<unsigned char>(v > 4194303 ? 255 : v < 0 ? 0 : v >> 14);
            }
        } else
        for (long x = 0; x < count; ++x) {
            int32_t sum = 0;
            for (int i = 0; i < N; ++i)
                sum += c[i] * int32_t(line[x + i]);
            const int32_t v = sum * m;
            full[x] = static_cast<unsigned char>(v > 4194303 ? 255 : v < 0 ? 0 : v >> 14);
        }
        const size_t n = keep.size();
        const long* xs = keep.data();
        for (size_t j = 0; j < n; ++j)
            out[j] = full[xs[j] - x0];
        return true;
    }

    // Output bytes of pixel x (centre) into out.
    void at(const Kernel& k, long x, unsigned char* out) const {
        const unsigned char* w = m_line.data() + x * m_spp; // window starts h pixels left of x
        const long n = k.size();
        if (k.narrow) {
            const int32_t* c = k.c.data();
            const int32_t m = static_cast<int32_t>(k.multiplier);
            for (long s = 0; s < m_spp; ++s) {
                int32_t sum = 0;
                for (long i = 0; i < n; ++i)
                    sum += c[i] * int32_t(w[i * m_spp + s]);
                out[s] = narrowByte(sum * m);
            }
            return;
        }
        for (long s = 0; s < m_spp; ++s) {
            int64_t sum = 0;
            for (long i = 0; i < n; ++i)
                sum += int64_t(k.c[static_cast<size_t>(i)] * int32_t(w[i * m_spp + s]));
            out[s] = moireByte(sum, k.multiplier);
        }
    }

private:
    std::vector<unsigned char> m_line;
    mutable std::vector<unsigned char> m_full;
    long m_h = 0, m_spp = 1, m_width = 0;
};

// The vertical window over page lines, emitting an output line for a page line once the lines
// after it that the kernel needs (`delay` of them) have arrived, or at the end of the page, when
// the last line stands in for the lines beyond it.
class VerticalWindow {
public:
    void prepare(const Kernel& k, long bytes, long delay) {
        m_k = k;
        m_bytes = bytes;
        m_delay = delay;
        m_acc.assign(static_cast<size_t>(bytes), 0);
        m_acc32.assign(static_cast<size_t>(bytes), 0);
        m_acc16.assign(static_cast<size_t>(bytes), 0);
        m_rows.assign(static_cast<size_t>(k.size()), nullptr);
    }
    long bytes() const { return m_bytes; }
    long received() const { return m_received; }
    // The memory this call writes its output lines to (rows of sync bytes).
    void writesTo(const unsigned char* first, long rows, long sync) {
        m_outLo = reinterpret_cast<uintptr_t>(first);
        m_outHi = rows > 0 ? m_outLo + static_cast<uintptr_t>(rows) * static_cast<uintptr_t>(sync) : m_outLo;
    }
    // Takes a line of the caller's for the rest of this call (settle keeps what stays held); a
    // line the output may overwrite is copied at once.
    void push(const unsigned char* line) {
        if (m_count == m_capacity)
            grow(std::max(8L, 2 * m_capacity));
        const size_t slot = static_cast<size_t>((m_base + m_count) % m_capacity);
        const uintptr_t at = reinterpret_cast<uintptr_t>(line);
        if (m_bytes > 0 && at < m_outHi && at + static_cast<uintptr_t>(m_bytes) > m_outLo) {
            unsigned char* own = m_own.data() + slot * static_cast<size_t>(m_bytes);
            std::memcpy(own, line, static_cast<size_t>(m_bytes));
            line = own;
        }
        m_ptr[slot] = line;
        ++m_count;
        ++m_received;
    }
    // Copies the held lines that are still the caller's into the window's own lines.
    void settle() {
        for (long y = m_base; y < m_base + m_count; ++y) {
            const size_t slot = static_cast<size_t>(y % m_capacity);
            unsigned char* own = m_own.data() + slot * static_cast<size_t>(m_bytes);
            if (m_ptr[slot] != own) {
                if (m_bytes > 0)
                    std::memcpy(own, m_ptr[slot], static_cast<size_t>(m_bytes));
                m_ptr[slot] = own;
            }
        }
    }
    // Emits into dst (room lines of sync bytes) for cursor entries whose window is complete (all of
    // them when final); table null: every line emits. Returns the lines written.
    long emit(const std::vector<int16_t>* table, unsigned char* dst, long sync, long room, bool final) {
        long written = 0;
        const long h = m_k.half();
        for (;;) {
            if (m_next >= m_received || (table != nullptr && m_next >= static_cast<long>(table->size())))
                break;
            if (!final && m_next + m_delay >= m_received)
                break;
            if (table == nullptr || (*table)[static_cast<size_t>(m_next)] != 0) {
                if (written >= room)
                    break;
                line(m_next - h, dst + written * sync);
                ++written;
            }
            ++m_next;
        }
        // Lines no later window reads.
        const long keepFrom = std::max(0L, m_next - h);
        while (m_base < keepFrom && m_count > 1) {
            --m_count;
            ++m_base;
        }
        return written;
    }

private:
    const unsigned char* page(long y) const {
        y = std::clamp(y, 0L, m_received - 1);
        y = std::max(y, m_base);
        return m_ptr[static_cast<size_t>(y % m_capacity)];
    }
    void grow(long capacity) {
        std::vector<const unsigned char*> ptr(static_cast<size_t>(capacity), nullptr);
        std::vector<unsigned char> own(static_cast<size_t>(capacity * std::max(1L, m_bytes)));
        for (long y = m_base; y < m_base + m_count; ++y) {
            const size_t from = static_cast<size_t>(y % m_capacity), to = static_cast<size_t>(y % capacity);
            const unsigned char* old = m_own.data() + from * static_cast<size_t>(m_bytes);
            if (m_ptr[from] == old && m_bytes > 0) {
                std::memcpy(own.data() + to * static_cast<size_t>(m_bytes), old, static_cast<size_t>(m_bytes));
                ptr[to] = own.data() + to * static_cast<size_t>(m_bytes);
            } else {
                ptr[to] = m_ptr[from];
            }
        }
        m_ptr.swap(ptr);
        m_own.swap(own);
        m_capacity = capacity;
    }
    void line(long first, unsigned char* out) {
        const long n = m_k.size();
        for (long i = 0; i < n; ++i)
            m_rows[static_cast<size_t>(i)] = page(first + i);
        const long B = m_bytes;
        if (m_k.shortSums && IsSSE2FeatureAvailable()) {
            // Sixteen bytes at a time through every row of the window, the sums in registers.
            const __m128i zero = _mm_setzero_si128(), scale = _mm_set1_epi16(static_cast<int16_t>(m_k.multiplier));
            long b = 0;
            for (; b + 16 <= B; b += 16) {
                __m128i lo = zero, hi = zero;
                for (long i = 0; i < n; ++i) {
                    const __m128i c = _mm_set1_epi16(static_cast<int16_t>(m_k.c[static_cast<size_t>(i)]));
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_rows[static_cast<size_t>(i)] + b));
                    lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), c));
                    hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), c));
                }
                const __m128i a = narrowBytes16(lo, scale), d = narrowBytes16(hi, scale);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), _mm_unpacklo_epi64(a, d));
            }
            for (; b < B; ++b) {
                int16_t sum = 0;
                for (long i = 0; i < n; ++i)
                    sum = static_cast<int16_t>(sum + static_cast<int16_t>(m_k.c[static_cast<size_t>(i)]) *
                                                         int16_t(m_rows[static_cast<size_t>(i)][b]));
                const int32_t v = int32_t(sum) * static_cast<int16_t>(m_k.multiplier);
                out[b] = static_cast<unsigned char>(v > 4194303 ? 255 : v < 0 ? 0 : v >> 14);
            }
            return;
        }
        if (m_k.shortSums) {
            int16_t* a = m_acc16.data();
            const int16_t c0 = static_cast<int16_t>(m_k.c[0]);
            const unsigned char* r0 = m_rows[0];
            for (long b = 0; b < B; ++b)
                a[b] = static_cast<int16_t>(c0 * int16_t(r0[b]));
            for (long i = 1; i < n; ++i) {
                const int16_t c = static_cast<int16_t>(m_k.c[static_cast<size_t>(i)]);
                const unsigned char* r = m_rows[static_cast<size_t>(i)];
                for (long b = 0; b < B; ++b)
                    a[b] = static_cast<int16_t>(a[b] + c * int16_t(r[b]));
            }
            const int16_t m = static_cast<int16_t>(m_k.multiplier);
            for (long b = 0; b < B; ++b) {
                const int32_t v = int32_t(a[b]) * m;
                out[b] = static_cast<unsigned char>(v > 4194303 ? 255 : v < 0 ? 0 : v >> 14);
            }
            return;
        }
        if (m_k.narrow) {
            int32_t* a = m_acc32.data();
            const int32_t c0 = m_k.c[0];
            const unsigned char* r0 = m_rows[0];
            for (long b = 0; b < B; ++b)
                a[b] = c0 * int32_t(r0[b]);
            for (long i = 1; i < n; ++i) {
                const int32_t c = m_k.c[static_cast<size_t>(i)];
                const unsigned char* r = m_rows[static_cast<size_t>(i)];
                for (long b = 0; b < B; ++b)
                    a[b] += c * int32_t(r[b]);
            }
            const int32_t m = static_cast<int32_t>(m_k.multiplier);
            for (long b = 0; b < B; ++b)
                out[b] = narrowByte(a[b] * m);
            return;
        }
        std::fill(m_acc.begin(), m_acc.end(), 0);
        for (long i = 0; i < n; ++i) {
            const unsigned char* r = m_rows[static_cast<size_t>(i)];
            const int32_t c = m_k.c[static_cast<size_t>(i)];
            int64_t* a = m_acc.data();
            for (long b = 0; b < B; ++b)
                a[b] += c * int32_t(r[b]);
        }
        for (long b = 0; b < B; ++b)
            out[b] = moireByte(m_acc[static_cast<size_t>(b)], m_k.multiplier);
    }

    Kernel m_k;
    long m_bytes = 0, m_delay = 0;
    std::vector<const unsigned char*> m_ptr; // held page line y at slot y % m_capacity
    std::vector<unsigned char> m_own;        // the window's own copies, by slot
    long m_capacity = 0, m_count = 0;
    long m_base = 0, m_received = 0, m_next = 0;
    uintptr_t m_outLo = 0, m_outHi = 0;
    std::vector<int64_t> m_acc;
    std::vector<int32_t> m_acc32;
    std::vector<int16_t> m_acc16;
    std::vector<const unsigned char*> m_rows;
};

enum class Kind { ReduceMoire, MaskFilterH, MaskFilterV, ResolutionConvertH, ResolutionConvertV };

class CMoireObject {
public:
    explicit CMoireObject(Kind kind) : m_kind(kind) {}
    virtual ~CMoireObject() = default;
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

HandleRegistry& registry() {
    static HandleRegistry r;
    return r;
}

template <class T> T* live(void* h, Kind kind) {
    if (!registry().contains(h))
        return nullptr;
    auto* o = static_cast<CMoireObject*>(h);
    return o->kind() == kind ? static_cast<T*>(o) : nullptr;
}

void destroySlot(void*& slot) {
    if (slot != nullptr && registry().remove(slot))
        delete static_cast<CMoireObject*>(slot);
    slot = nullptr;
}

template <class T> void install(void*& slot, T* o) {
    if (!registry().add(o)) {
        delete o;
        throw -2;
    }
    slot = o;
}

class CMrlReduceMoire : public CMoireObject {
public:
    explicit CMrlReduceMoire(const tagREDUCEMOIREFILTERINFO& r) : CMoireObject(Kind::ReduceMoire) {
        m_h = makeSpreadCountTable(r.lDstWidth, r.lSrcWidth);
        m_v = makeSpreadCountTable(r.lDstHeight, r.lSrcHeight);
        m_dstHeight = r.lDstHeight;
        m_srcHeight = r.lSrcHeight;
        m_kernel = kernelFor(r, r.lDstXResolution, r.lSrcXResolution);
        m_dstYRes = r.lDstYResolution;
    }

    // One strip (type 1, 2, 3) or the whole page (5); the lines written, or a negative code.
    long run(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, bool first, bool final) {
        const long lines = std::max(0L, src.lHeight);
        const long bytes = lineBytes(src);
        if (lines > 0 && (bytes < 0 || !fits(src, lines, bytes)))
            return -4;
        if (lines > 0 && src.lWidth > static_cast<long>(m_h.size()))
            return -4;
        if (!m_started) {
            if (lines == 0 && !final)
                return -4;
            if (lines > 0) {
                m_width = src.lWidth;
                m_spp = src.lSpp;
                m_filter.prepare(m_kernel, m_width, m_spp);
                m_keep.clear();
                for (long x = 0; x < m_width; ++x)
                    if (m_h[static_cast<size_t>(x)] != 0)
                        m_keep.push_back(x);
                m_outPixels = static_cast<long>(m_keep.size());
                m_keepStep = m_keep.size() >= 2 ? m_keep[1] - m_keep[0] : 1;
                for (size_t i = 2; i < m_keep.size() && m_keepStep != 0; ++i)
                    if (m_keep[i] - m_keep[i - 1] != m_keepStep)
                        m_keepStep = 0;
                m_window.prepare(m_kernel, m_outPixels * m_spp, m_kernel.size() - 1 - m_kernel.half());
                m_started = true;
            }
        } else if (lines > 0 && (src.lWidth != m_width || src.lSpp != m_spp)) {
            return -4;
        }
        (void)first;
        const long outBytes = m_outPixels * m_spp;
        const long room = std::max(0L, dst.lHeight);
        // The filtered lines are written over the source at the output's line distance.
        if (m_started && (lines > 0 || room > 0) &&
            (dst.lSpp != m_spp || dst.lWidth < m_outPixels || dst.lSync < outBytes || (lines > 0 && dst.lSync > src.lSync)))
            return -4;
        if (m_started && room > 0 && !fits(dst, room, outBytes))
            return -4;
        m_window.writesTo(dst.lpImage, room, dst.lSync);
        // Lines past the page's stated height (the flush strip) only end the page.
        const long take = std::min(lines, std::max(0L, m_srcHeight - m_window.received()));
        long written = 0;
        for (long k = 0; k < take; ++k) {
            const unsigned char* line = src.lpImage + k * src.lSync;
            unsigned char* o = src.lpImage + k * dst.lSync;
            // A line whose output would overwrite it is read into the working line first.
            const bool apart = o + outBytes <= line;
            if (!apart || m_keepStep == 0 || !m_filter.strided(m_kernel, line, m_keep.empty() ? 0 : m_keep[0], m_keepStep,
                                                             m_outPixels, o)) {
                m_filter.load(line, m_width);
                if (!m_filter.grey(m_kernel, m_keep, o))
                    for (long x : m_keep) {
                        m_filter.at(m_kernel, x, o);
                        o += m_spp;
                    }
            }
            m_window.push(src.lpImage + k * dst.lSync);
            // Each output line as soon as its window is complete, while its lines are at hand.
            written += m_window.emit(&m_v, dst.lpImage + written * dst.lSync, dst.lSync, room - written, false);
        }
        if (m_started)
            written += m_window.emit(&m_v, dst.lpImage + written * dst.lSync, dst.lSync, room - written, final);
        m_window.settle();
        m_emitted += written;
        return written;
    }

    long holdLines() const { return m_kernel.size() - 1; }
    long m_dstHeight = 0;

private:
    std::vector<int16_t> m_h, m_v;
    long m_srcHeight = 0, m_dstYRes = 0;
    Kernel m_kernel;
    bool m_started = false;
    long m_width = 0, m_spp = 1, m_outPixels = 0, m_emitted = 0;
    std::vector<long> m_keep; // the input pixels that make output pixels
    long m_keepStep = 0;      // their spacing when even, else 0
    HorizontalFilter m_filter;
    VerticalWindow m_window;
};

class CMrlMaskFilterH : public CMoireObject {
public:
    explicit CMrlMaskFilterH(const tagREDUCEMOIREFILTERINFO& r)
        : CMoireObject(Kind::MaskFilterH), m_kernel(kernelFor(r, r.lDstXResolution, r.lSrcXResolution)) {}
    long run(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src) {
        const long lines = std::max(0L, src.lHeight);
        const long bytes = lineBytes(src);
        if (lines == 0)
            return 0;
        if (bytes < 0 || !fits(src, lines, bytes) || dst.lSync != src.lSync || dst.lWidth != src.lWidth ||
            dst.lSpp != src.lSpp || !fits(dst, lines, bytes))
            return -4;
        if (m_filter.width() != src.lWidth || m_filter.samples() != src.lSpp)
            m_filter.prepare(m_kernel, src.lWidth, src.lSpp);
        std::vector<unsigned char> out(static_cast<size_t>(bytes));
        for (long k = 0; k < lines; ++k) {
            m_filter.load(src.lpImage + k * src.lSync, src.lWidth);
            for (long x = 0; x < src.lWidth; ++x)
                m_filter.at(m_kernel, x, out.data() + x * src.lSpp);
            std::memcpy(dst.lpImage + k * dst.lSync, out.data(), out.size());
        }
        return lines;
    }

private:
    Kernel m_kernel;
    HorizontalFilter m_filter;
};

class CMrlResolutionConvertH : public CMoireObject {
public:
    explicit CMrlResolutionConvertH(const tagREDUCEMOIREFILTERINFO& r)
        : CMoireObject(Kind::ResolutionConvertH), m_table(makeSpreadCountTable(r.lDstWidth, r.lSrcWidth)) {}
    long run(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src) {
        const long lines = std::max(0L, src.lHeight);
        const long bytes = lineBytes(src);
        if (lines == 0)
            return 0;
        if (bytes < 0 || !fits(src, lines, bytes) || src.lWidth > static_cast<long>(m_table.size()) ||
            dst.lSpp != src.lSpp)
            return -4;
        long count = 0;
        for (long x = 0; x < src.lWidth; ++x)
            count += m_table[static_cast<size_t>(x)] != 0;
        if (count != dst.lWidth || dst.lHeight < lines || !fits(dst, lines, count * src.lSpp))
            return -4;
        for (long k = 0; k < lines; ++k) {
            const unsigned char* s = src.lpImage + k * src.lSync;
            unsigned char* d = dst.lpImage + k * dst.lSync;
            for (long x = 0; x < src.lWidth; ++x)
                if (m_table[static_cast<size_t>(x)] != 0) {
                    std::memcpy(d, s + x * src.lSpp, static_cast<size_t>(src.lSpp));
                    d += src.lSpp;
                }
        }
        return lines;
    }

private:
    std::vector<int16_t> m_table;
};

class CMrlMaskFilterV : public CMoireObject {
public:
    explicit CMrlMaskFilterV(const tagREDUCEMOIREFILTERINFO& r)
        : CMoireObject(Kind::MaskFilterV), m_kernel(kernelFor(r, r.lDstYResolution, r.lSrcYResolution)) {}
    long run(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, bool final) {
        const long lines = std::max(0L, src.lHeight);
        const long bytes = lineBytes(src);
        if (lines > 0 && (bytes < 0 || !fits(src, lines, bytes) || dst.lSync != src.lSync ||
                          dst.lWidth != src.lWidth || dst.lSpp != src.lSpp))
            return -4;
        if (!m_started) {
            if (lines == 0)
                return final ? 0 : -4;
            m_window.prepare(m_kernel, bytes, m_kernel.size() - 1);
            m_started = true;
        } else if (lines > 0 && bytes != m_window.bytes()) {
            return -4;
        }
        const long room = std::max(0L, dst.lHeight);
        if (room > 0 && !fits(dst, room, m_window.bytes()))
            return -4;
        m_window.writesTo(dst.lpImage, room, dst.lSync);
        for (long k = 0; k < lines; ++k)
            m_window.push(src.lpImage + k * src.lSync);
        const long written = m_window.emit(nullptr, dst.lpImage, dst.lSync, room, final);
        m_window.settle();
        return written;
    }

    long holdLines() const { return m_kernel.size() - 1; }

private:
    Kernel m_kernel;
    bool m_started = false;
    VerticalWindow m_window;
};

class CMrlResolutionConvertV : public CMoireObject {
public:
    explicit CMrlResolutionConvertV(const tagREDUCEMOIREFILTERINFO& r)
        : CMoireObject(Kind::ResolutionConvertV), m_table(makeSpreadCountTable(r.lDstHeight, r.lSrcHeight)) {}
    long run(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src) {
        const long lines = std::max(0L, src.lHeight);
        const long bytes = lineBytes(src);
        if (lines == 0)
            return 0;
        const long room = std::max(0L, dst.lHeight);
        if (bytes < 0 || !fits(src, lines, bytes) || dst.lWidth != src.lWidth || dst.lSpp != src.lSpp ||
            (room > 0 && !fits(dst, room, bytes)))
            return -4;
        long written = 0;
        for (long k = 0; k < lines; ++k, ++m_cursor) {
            if (m_cursor >= static_cast<long>(m_table.size()) || m_table[static_cast<size_t>(m_cursor)] == 0)
                continue;
            if (written >= room)
                continue;
            std::memcpy(dst.lpImage + written * dst.lSync, src.lpImage + k * src.lSync, static_cast<size_t>(bytes));
            ++written;
        }
        m_count += written;
        return written;
    }
    long count() const { return m_count; }

private:
    std::vector<int16_t> m_table;
    long m_cursor = 0, m_count = 0;
};

bool images(const tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src) {
    return dst != nullptr && src != nullptr && dst->lpImage != nullptr && src->lpImage != nullptr;
}

template <class F> int32_t guarded(tagREDUCEMOIREFILTERINFO* info, void* tagREDUCEMOIREFILTERINFO::*slot, F f) {
    try {
        return f();
    } catch (int code) {
        if (info != nullptr && slot != nullptr)
            destroySlot(info->*slot);
        return code;
    } catch (...) {
        if (info != nullptr && slot != nullptr)
            destroySlot(info->*slot);
        return -2;
    }
}

int32_t checkRecord(const tagREDUCEMOIREFILTERINFO* info, uint32_t maxType) {
    if (info == nullptr)
        return -1;
    if (info->dwSize != sizeof(tagREDUCEMOIREFILTERINFO) || info->dwType > maxType)
        return -4;
    return 0;
}

// After a failure the object is gone, and the next call starts again with creation.
int32_t fail(tagREDUCEMOIREFILTERINFO* info, void* tagREDUCEMOIREFILTERINFO::*slot, long code) {
    destroySlot(info->*slot);
    return static_cast<int32_t>(code);
}

using Slot = void* tagREDUCEMOIREFILTERINFO::*;

// What tells the entry points apart: the highest type, the types that release, the slot and kind.
struct EntryShape {
    uint32_t maxType, releaseFirst, releaseLast;
    Slot slot;
    Kind kind;
};

// The record checked; type 0 makes the object in its slot, the release types destroy it, the other
// types find it (-4 where there is none) and run `step` on it. An exception destroys the object.
template <class T, class Step> int32_t entryPoint(tagREDUCEMOIREFILTERINFO* info, const EntryShape& e, Step step) {
    IpSetLastError(0);
    if (const int32_t r = checkRecord(info, e.maxType))
        return r;
    return guarded(info, e.slot, [&]() -> int32_t {
        const uint32_t type = info->dwType;
        if (type == 0) {
            install(info->*e.slot, new T(*info));
            return 0;
        }
        if (type >= e.releaseFirst && type <= e.releaseLast) {
            destroySlot(info->*e.slot);
            return 0;
        }
        auto* o = live<T>(info->*e.slot, e.kind);
        if (o == nullptr)
            return -4;
        return step(*o, type);
    });
}

} // namespace

} // namespace Mrl::detail

using namespace Mrl::detail;

extern "C" {

int32_t ReduceMoire(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    const Slot slot = &tagREDUCEMOIREFILTERINFO::hReduceMoire;
    const EntryShape shape{5, 4, 4, slot, Kind::ReduceMoire};
    return entryPoint<CMrlReduceMoire>(info, shape, [&](auto& o, uint32_t type) -> int32_t {
        if (!images(dst, src))
            return fail(info, slot, -4);
        tagMRLIMAGEINFO source = *src; // the caller's description stays as it was
        const bool final = type == 3 || type == 5;
        const long written = o.run(*dst, source, type == 1 || type == 5, final);
        if (written < 0)
            return fail(info, slot, written);
        if (type == 1)
            info->lHoldLines = o.holdLines();
        dst->lHeight = written;
        if (type == 5) {
            info->lHoldLines = 0;
            dst->lHeight = std::min<long>(written, o.m_dstHeight);
        }
        return 0;
    });
}

int32_t MaskFilterH(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    const Slot slot = &tagREDUCEMOIREFILTERINFO::hMaskFilterH;
    const EntryShape shape{4, 3, 4, slot, Kind::MaskFilterH};
    return entryPoint<CMrlMaskFilterH>(info, shape, [&](auto& o, uint32_t) -> int32_t {
        if (!images(dst, src))
            return fail(info, slot, -4);
        const long written = o.run(*dst, *src);
        return written < 0 ? fail(info, slot, written) : 0;
    });
}

int32_t ResolutionConvertH(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    const Slot slot = &tagREDUCEMOIREFILTERINFO::hResolutionConvertH;
    const EntryShape shape{4, 3, 4, slot, Kind::ResolutionConvertH};
    return entryPoint<CMrlResolutionConvertH>(info, shape, [&](auto& o, uint32_t) -> int32_t {
        if (!images(dst, src))
            return fail(info, slot, -4);
        const long written = o.run(*dst, *src);
        if (written < 0)
            return fail(info, slot, written);
        dst->lHeight = written;
        return 0;
    });
}

// Its object lives in the moire reduction's slot.
int32_t MaskFilterV(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    const Slot slot = &tagREDUCEMOIREFILTERINFO::hReduceMoire;
    const EntryShape shape{4, 4, 4, slot, Kind::MaskFilterV};
    return entryPoint<CMrlMaskFilterV>(info, shape, [&](auto& o, uint32_t type) -> int32_t {
        if (!images(dst, src))
            return fail(info, slot, -4);
        const long written = o.run(*dst, *src, type == 3);
        if (written < 0)
            return fail(info, slot, written);
        dst->lHeight = written;
        if (type == 1)
            info->lHoldLines = o.holdLines();
        if (type == 3)
            destroySlot(info->*slot);
        return 0;
    });
}

int32_t ResolutionConvertV(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    const Slot slot = &tagREDUCEMOIREFILTERINFO::hResolutionConvertV;
    const EntryShape shape{4, 4, 4, slot, Kind::ResolutionConvertV};
    return entryPoint<CMrlResolutionConvertV>(info, shape, [&](auto& o, uint32_t type) -> int32_t {
        if (type == 3) {
            if (dst != nullptr && dst->lHeight > o.count())
                dst->lHeight = o.count();
            destroySlot(info->*slot);
            return 0;
        }
        if (!images(dst, src))
            return fail(info, slot, -4);
        const long written = o.run(*dst, *src);
        if (written < 0)
            return fail(info, slot, written);
        dst->lHeight = written;
        return 0;
    });
}

} // extern "C"
