// Edge-point fitting, run and median filters, slant histograms.
#include "MrlIp/EdgePoints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>

#include "EdgePointsInternal.h"
#include "Internal.h"

namespace Mrl::Ip {

long toLong(double v) {
    if (std::isnan(v))
        return 0;
    constexpr double lim = 9223372036854774784.0; // largest double below 2^63
    if (v >= lim)
        return std::numeric_limits<long>::max();
    if (v <= -lim)
        return std::numeric_limits<long>::min();
    return static_cast<long>(v);
}

long clamp32(long v) {
    return std::clamp<long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

long oddWindow(long w) {
    return (w % 2 == 0) ? w + 1 : w;
}

namespace {

// Wrapping 64-bit arithmetic, as the 32-bit residuals are taken from it.
inline long wmul(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) * static_cast<unsigned long>(b)); }
inline long wsub(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) - static_cast<unsigned long>(b)); }
inline long sdiv(long a, long b) {
    if (b == -1)
        return wsub(0, a);
    return a / b;
}
inline long low32(long v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(v))); }

// Median window over padded[i .. i + range - 1] for every i: the plain form.
bool medianPlain(long* values, long n, long range) {
    const long half = range / 2;
    std::vector<long> padded;
    std::vector<long> window;
    padded.reserve(static_cast<size_t>(n + 2 * half));
    window.resize(static_cast<size_t>(range));
    padded.insert(padded.end(), static_cast<size_t>(half), values[0]);
    padded.insert(padded.end(), values, values + n);
    padded.insert(padded.end(), static_cast<size_t>(half), values[n - 1]);
    for (long i = 0; i < n; ++i) {
        std::copy(padded.begin() + i, padded.begin() + i + range, window.begin());
        std::nth_element(window.begin(), window.begin() + half, window.end());
        values[i] = window[static_cast<size_t>(half)];
    }
    return true;
}

// The same result with one sorted buffer that slides along the padded array.
bool medianSliding(long* values, long n, long range) {
    const long half = range / 2;
    std::vector<long> padded;
    std::vector<long> sorted;
    padded.reserve(static_cast<size_t>(n + 2 * half));
    sorted.reserve(static_cast<size_t>(range));
    padded.insert(padded.end(), static_cast<size_t>(half), values[0]);
    padded.insert(padded.end(), values, values + n);
    padded.insert(padded.end(), static_cast<size_t>(half), values[n - 1]);
    sorted.assign(padded.begin(), padded.begin() + range);
    std::sort(sorted.begin(), sorted.end());
    for (long i = 0;; ++i) {
        values[i] = sorted[static_cast<size_t>(half)];
        if (i + 1 >= n)
            break;
        const long out = padded[static_cast<size_t>(i)];
        const long in = padded[static_cast<size_t>(i + range)];
        // The leaving entry's place is taken by the arriving one, moved over the entries it passes.
        long* const a = sorted.data();
        long j = std::lower_bound(a, a + range, out) - a;
        if (in > out)
            for (; j + 1 < range && a[j + 1] < in; ++j)
                a[j] = a[j + 1];
        else
            for (; j > 0 && a[j - 1] > in; --j)
                a[j] = a[j - 1];
        a[j] = in;
    }
    return true;
}

bool medianChecked(long* values, long n, long range, bool sliding) {
    if (range < 1 || range % 2 == 0)
        return false;
    if (values == nullptr || n <= 0 || range == 1)
        return true;
    long total = 0;
    if (!Mrl::detail::add(n, range, total))
        return false;
    try {
        return sliding ? medianSliding(values, n, range) : medianPlain(values, n, range);
    } catch (...) {
        return false;
    }
}

// Hull vertices strictly between first and last, in index order, without recursion.
void enumHull(const long* values, long first, long last, bool high, std::vector<long>& out, long* contact) {
    struct Range {
        long first, last, split; // split < 0: not yet examined
    };
    std::vector<Range> stack;
    stack.push_back({first, last, -1});
    bool top = true;
    while (!stack.empty()) {
        Range& r = stack.back();
        if (r.split < 0) {
            if (r.first == r.last) {
                stack.pop_back();
                continue;
            }
            const long c = GetContactPoint(values, r.first, r.last, high);
            if (c == r.first || c == r.last) {
                stack.pop_back();
                continue;
            }
            if (top && contact != nullptr)
                *contact = c;
            top = false;
            r.split = c;
            const long f = r.first;
            stack.push_back({f, c, -1});
        } else {
            const long c = r.split;
            const long l = r.last;
            stack.pop_back();
            out.push_back(c);
            stack.push_back({c, l, -1});
        }
        top = false;
    }
}

} // namespace
} // namespace Mrl::Ip

using namespace Mrl::Ip;

extern "C" {

Mrl::tagPOINT cross(long a, long c, long d, long e) {
    const double f = static_cast<double>(c) / static_cast<double>(a);
    const double x = (static_cast<double>(e) - static_cast<double>(d)) / (1.0 / f + f);
    return {toLong(x), toLong(x * f + static_cast<double>(d))};
}

Mrl::tagPOINT cross2(long a, long c, long d, long e) {
    const double f = static_cast<double>(a) / static_cast<double>(c);
    const double t = (static_cast<double>(e) - static_cast<double>(d)) / (1.0 / f + f);
    return {toLong(t * f + static_cast<double>(d)), toLong(t)};
}

namespace {
// The first and last index whose entry is not -1, whole; 0 and n - 1 when there is none.
long firstValidShort(const short* values, long n) {
    if (values != nullptr)
        for (long i = 0; i < n; ++i)
            if (values[i] != -1)
                return i;
    return 0;
}

long lastValidShort(const short* values, long n) {
    if (values != nullptr)
        for (long i = n - 1; i >= 0; --i)
            if (values[i] != -1)
                return i;
    return n - 1;
}
} // namespace

short leftindex(const short* values, long n) { return static_cast<short>(firstValidShort(values, n)); }

short rightindex(const short* values, long n) { return static_cast<short>(lastValidShort(values, n)); }

void edge_remove_from_bottom(long* values, long n, long limit) {
    if (values == nullptr)
        return;
    for (long i = 0; i < n; ++i)
        if (values[i] > limit)
            values[i] = -1;
}

long GetContactPoint(const long* values, long first, long last, bool high) {
    if (first == last || values == nullptr)
        return last;
    const long dy = low32(wsub(values[last], values[first]));
    const long dx = low32(wsub(last, first));
    if (dx == 0)
        return last;
    const long acc = wmul(dy, first);
    long minR = low32(wsub(values[first], sdiv(acc, dx)));
    long maxR = minR;
    long minI = first;
    long maxI = first;
    const long step = first <= last ? 1 : -1;
    for (long i = first;; i += step) {
        if (values[i] >= 0) {
            const long r = low32(wsub(values[i], sdiv(wmul(dy, i), dx)));
            if (r < minR) {
                minR = r;
                minI = i;
            }
            if (r > maxR) {
                maxR = r;
                maxI = i;
            }
        }
        if (i == last)
            break;
    }
    return high ? maxI : minI;
}

long EnumContactPoint(const long* values, long first, long last, bool high, std::vector<long>& out, long& contact,
                      bool record) {
    if (values == nullptr || first >= last)
        return 0;
    const size_t before = out.size();
    long found = contact;
    try {
        enumHull(values, first, last, high, out, record ? &found : nullptr);
    } catch (...) {
        out.resize(before);
        return -1;
    }
    contact = found;
    return static_cast<long>(out.size() - before);
}

bool get_outline_ex(const long* values, long first, long last, std::vector<long>& out, long& contact, bool low) {
    const size_t before = out.size();
    try {
        out.push_back(first);
        if (EnumContactPoint(values, first, last, !low, out, contact, true) < 0) {
            out.resize(before);
            return false;
        }
        out.push_back(last);
        return true;
    } catch (...) {
        out.resize(before);
        return false;
    }
}

bool get_outline(const long* values, long first, long last, std::vector<long>& out, long& contact) {
    return get_outline_ex(values, first, last, out, contact, true);
}

long get_median_value(const long* p, long range) {
    if (p == nullptr)
        return 0;
    if (range <= 2)
        return p[0];
    const unsigned long half = static_cast<unsigned long>(range) / 2;
    try {
        std::vector<long> w(p - half, p - half + range);
        std::nth_element(w.begin(), w.begin() + static_cast<long>(half), w.end());
        return w[half];
    } catch (...) {
        return p[0];
    }
}

bool revise_median(long* values, long n, long range) {
    return medianChecked(values, n, range, false);
}

bool revise_median_ex(long* values, long n, long range) {
    return medianChecked(values, n, range, true);
}

bool filtering_hist_data(std::vector<long>& hist, long a) {
    if (hist.empty())
        return true;
    unsigned long sum = 0;
    for (long v : hist)
        sum += static_cast<unsigned long>(v);
    const long count = static_cast<long>(hist.size());
    if (static_cast<long>(sum) < count)
        return true;
    const unsigned long mean = sum / static_cast<unsigned long>(count);
    const __int128 limit = static_cast<__int128>(a) + static_cast<__int128>(mean);
    hist.erase(std::remove_if(hist.begin(), hist.end(),
                              [&](long v) { return static_cast<__int128>(static_cast<uint16_t>(v)) > limit; }),
               hist.end());
    return true;
}

bool get_hist2(const long* values, long n, long gap, std::vector<long>* hist, long mode) {
    if (mode != 2 || values == nullptr || hist == nullptr || n < 0)
        return false;
    try {
        constexpr long ceiling = 134217727;
        long m1 = n - 1, m2 = 0;
        long best = ceiling;
        for (long i = 0; i < n; ++i)
            if (values[i] >= 0 && values[i] < best) {
                best = values[i];
                m1 = i;
            }
        best = ceiling;
        for (long i = n - 1; i >= 0; --i)
            if (values[i] >= 0 && values[i] < best) {
                best = values[i];
                m2 = i;
            }
        auto diff = [&](long i) {
            const long p = values[i], q = values[i + gap];
            return static_cast<long>(static_cast<int16_t>(
                static_cast<uint16_t>(static_cast<unsigned long>(std::max(p, q)) - static_cast<unsigned long>(std::min(p, q)))));
        };
        if (gap >= 0) {
            for (long i = 0; i < m1 - gap && i + gap < n; ++i)
                if (values[i] >= 0 && values[i + gap] >= 0)
                    hist[0].push_back(diff(i));
            for (long i = m2; i < n - gap; ++i)
                if (values[i] >= 0 && values[i + gap] >= 0)
                    hist[1].push_back(diff(i));
        }
        filtering_hist_data(hist[0], 10);
        filtering_hist_data(hist[1], 10);
        return true;
    } catch (...) {
        return false;
    }
}

void get_slant(std::vector<long>* hist, long, long gap, long* x, long* y) {
    long rx = 1, ry = 0;
    if (hist != nullptr) {
        int pick = -1;
        if (hist[0].size() > hist[1].size())
            pick = 0;
        else if (!hist[1].empty())
            pick = 1;
        if (pick >= 0) {
            std::vector<long>& h = hist[pick];
            std::sort(h.begin(), h.end());
            const long count = static_cast<long>(h.size());
            const long k = 9 * count < 10 ? count : 9 * count / 10;
            long s = 0;
            for (long i = 0; i < k; ++i)
                s = static_cast<long>(static_cast<unsigned long>(s) + static_cast<unsigned long>(h[static_cast<size_t>(i)]));
            if (k != 0 && s != 0) {
                const long gk = wmul(gap, k);
                if (pick == 0) {
                    rx = gk;
                    ry = s;
                } else {
                    rx = s;
                    ry = gk;
                }
            }
        }
    }
    if (x != nullptr)
        *x = rx;
    if (y != nullptr)
        *y = ry;
}

} // extern "C"

void filtering_edge_data(long* values, long n, long limit) {
    if (values == nullptr)
        return;
    long i = 0;
    while (i < n) {
        if (values[i] == -1) {
            ++i;
            continue;
        }
        long j = i;
        while (j < n && values[j] != -1)
            ++j;
        if (j - i <= limit)
            std::fill(values + i, values + j, -1L);
        i = j;
    }
}

void filtering_edge_data(long* values, long n) {
    if (values == nullptr)
        return;
    long bestStart = 0, bestLen = 0;
    for (long i = 0; i < n;) {
        if (values[i] < 0) {
            ++i;
            continue;
        }
        long j = i;
        while (j < n && values[j] >= 0)
            ++j;
        if (j - i > bestLen) {
            bestLen = j - i;
            bestStart = i;
        }
        i = j;
    }
    for (long i = 0; i < n; ++i)
        if (values[i] >= 0 && (i < bestStart || i >= bestStart + bestLen))
            values[i] = -1;
}

bool get_hist(const long* values, long n, long gap, std::vector<long>* hist, long mode) {
    if (mode != 2 || values == nullptr || hist == nullptr || n < 0)
        return false;
    try {
        long m1 = 0;
        for (long i = 1; i < n; ++i)
            if (values[i] > values[m1])
                m1 = i;
        long m2 = 0, best = 0;
        for (long i = n - 1; i >= 0; --i)
            if (values[i] > best) {
                best = values[i];
                m2 = i;
            }
        auto diff = [&](long i) {
            const long p = values[i], q = values[i + gap];
            return static_cast<long>(static_cast<int16_t>(
                static_cast<uint16_t>(static_cast<unsigned long>(std::max(p, q)) - static_cast<unsigned long>(std::min(p, q)))));
        };
        if (gap >= 0) {
            for (long i = 0; i < m1 - gap && i + gap < n; ++i)
                if (values[i] >= 0 && values[i + gap] >= 0)
                    hist[0].push_back(diff(i));
            for (long i = m2; i < n - gap; ++i)
                if (values[i] >= 0 && values[i + gap] >= 0)
                    hist[1].push_back(diff(i));
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool get_hist(const short* values, long n, long, long gap, std::vector<long>* hist, long* out) {
    if (values == nullptr || hist == nullptr || out == nullptr || n < 0)
        return false;
    try {
        // Whole indices: the 16-bit ones of leftindex and rightindex wrap on long arrays.
        const long firstValid = firstValidShort(values, n);
        const long lastValid = lastValidShort(values, n);
        long firstMin = firstValid, lastMin = lastValid;
        short best = 2047;
        for (long i = 0; i < n; ++i)
            if (values[i] != -1 && values[i] < best) {
                best = values[i];
                firstMin = i;
            }
        if (best < 2047) {
            for (long i = n - 1; i >= 0; --i)
                if (values[i] == best) {
                    lastMin = i;
                    break;
                }
        }
        out[0] = firstValid;
        out[1] = firstMin;
        out[2] = lastMin;
        out[3] = lastValid;
        if (gap >= 0) {
            for (long i = firstValid; i + gap < firstMin && i + gap < n; ++i)
                if (values[i] >= 0 && values[i + gap] >= 0)
                    hist[0].push_back(values[i] - values[i + gap]);
            for (long j = lastMin + 1; j + gap <= lastValid && j + gap < n; ++j)
                if (values[j] >= 0 && values[j + gap] >= 0)
                    hist[1].push_back(values[j + gap] - values[j]);
        }
        return true;
    } catch (...) {
        return false;
    }
}

namespace {
bool dumpValues(const long* values, size_t n, const char* file) {
    if (file == nullptr)
        return false;
    const int fd = Mrl::detail::openForWrite(file, false);
    if (fd < 0)
        return false;
    bool ok = true;
    try {
        std::string text;
        char buf[32];
        for (size_t i = 0; i < n; ++i) {
            const int len = std::snprintf(buf, sizeof buf, "%ld \n", values[i]);
            text.append(buf, static_cast<size_t>(len));
        }
        ok = Mrl::detail::writeAll(fd, text.data(), text.size());
    } catch (...) {
        ok = false;
    }
    ok = ::close(fd) == 0 && ok;
    // A cut dump would read as a shorter one.
    if (!ok)
        ::unlink(file);
    return ok;
}
} // namespace

bool dump_hist(const std::vector<long>& hist, const char* file) {
    return dumpValues(hist.data(), hist.size(), file);
}

bool dump_hist(const long* values, long n, const char* file) {
    if (values == nullptr && n > 0)
        return false;
    return dumpValues(values, n > 0 ? static_cast<size_t>(n) : 0, file);
}
