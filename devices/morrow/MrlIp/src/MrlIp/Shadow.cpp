// Shadow removal: per column the start and end of the band and the document edge, smoothed,
// made continuous, extended, checked against the expected line, then painted over.
#include "MrlIp/RemoveShadow.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Mrl::detail {

namespace {

constexpr int32_t kOk = 0;

struct Work {
    bool front;
    long w, h, spp, sync;
    unsigned char* p;
    long rx, ry, r; // r: the vertical resolution, 300 when absent
    long W, G, K, T0, L, a;
    std::vector<int64_t> D, E, S;
    long line;

    int px(long y, long x, long s) const { return p[y * sync + x * spp + s]; }
};

void measure(const Work& wk, long i, long j, long x, long& m, long& hmax, long& delta, long& sigma) {
    m = 255;
    hmax = 0;
    delta = 0;
    sigma = 0;
    for (long s = 0; s < wk.spp; ++s) {
        const long v = wk.px(i, x, s), u = wk.px(j, x, s);
        m = std::min(m, v);
        hmax = std::max(hmax, v);
        delta = std::max(delta, std::labs(v - u));
        sigma += v - u;
    }
}

void bandSearch(Work& wk) {
    std::fill(wk.D.begin(), wk.D.end(), -1);
    std::fill(wk.E.begin(), wk.E.end(), -1);
    std::fill(wk.S.begin(), wk.S.end(), -1);
    const long N = wk.spp, T = N * wk.T0, a = wk.a;
    auto visit = [&](long i, long j, bool front) {
        bool any = false;
        for (long x = 0; x < wk.w; ++x) {
            if (wk.D[x] != -1)
                continue;
            any = true;
            long m, hmax, delta, sigma;
            measure(wk, i, j, x, m, hmax, delta, sigma);
            auto edge = [&] {
                if (front)
                    wk.D[x] = wk.E[x] + wk.G < i + a ? -3 : i + a + wk.K;
                else
                    wk.D[x] = i - a < wk.E[x] - wk.G ? -3 : i - a - wk.K;
            };
            if (wk.S[x] == -1) {
                if (sigma > T)
                    wk.S[x] = i;
                else if (sigma < -T)
                    wk.D[x] = -2;
            } else if (wk.E[x] == -1) {
                if (2 * m >= hmax && sigma >= T && N * delta >= T)
                    continue;
                if (std::labs(wk.S[x] - i) <= 1) {
                    wk.S[x] = -1;
                } else {
                    wk.E[x] = front ? std::min(i + a - 1, wk.S[x] + wk.W + a - 1)
                                    : std::max(i - a + 1, wk.S[x] - wk.W - a + 1);
                    if (2 * m < hmax || N * delta > T)
                        edge();
                }
            } else if (N * delta > T || 2 * m < hmax) {
                edge();
            }
        }
        return any;
    };
    if (wk.front) {
        for (long i = 0; i < wk.h - a; ++i)
            if (!visit(i, i + a, true))
                break;
    } else {
        for (long i = wk.h - 1; i >= a; --i)
            if (!visit(i, i - a, false))
                break;
    }
}

void medianFilter(std::vector<int64_t>& v, long n) {
    const long count = static_cast<long>(v.size());
    long f = -1, l = -1;
    for (long x = 0; x < count; ++x)
        if (v[x] != -1) {
            if (f < 0)
                f = x;
            l = x;
        }
    if (f < 0 || l <= 0 || l - f < n)
        return;
    const std::vector<int64_t> before = v;
    std::vector<int64_t> window(static_cast<size_t>(n));
    for (long k = f; k < l - n; ++k) {
        std::copy(before.begin() + k, before.begin() + k + n, window.begin());
        std::nth_element(window.begin(), window.begin() + n / 2, window.end(), std::greater<int64_t>());
        v[k + n / 2] = window[n / 2];
    }
}

// Extreme point: topmost (front) or bottommost (back); -1 when none.
long lineTop(const Work& wk, const std::vector<int64_t>& v, bool front) {
    const long w = static_cast<long>(v.size());
    const long skip = std::min(w / 16, wk.r * 5000 / 25400);
    auto valid = [&](int64_t e) { return e >= 0 && e < wk.h; };
    auto better = [&](int64_t e, int64_t best) { return front ? e < best : e > best; };
    const int64_t start = front ? wk.h : -1;
    int64_t best1 = start, best2 = start;
    long x1 = -1, x2 = -1;
    bool seen = false;
    for (long x = 0; x < w;) {
        if (valid(v[x])) {
            if (!seen) {
                seen = true;
                x += skip + 1;
                continue;
            }
            if (better(v[x], best1)) {
                best1 = v[x];
                x1 = x;
            }
        }
        ++x;
    }
    seen = false;
    const long stop = std::max(0L, x1);
    for (long x = w - 1; x >= stop;) {
        if (valid(v[x])) {
            if (!seen) {
                seen = true;
                x -= skip + 1;
                continue;
            }
            if (better(v[x], best2)) {
                best2 = v[x];
                x2 = x;
            }
        }
        --x;
    }
    const bool firstWins = !better(best2, best1);
    const int64_t best = firstWins ? best1 : best2;
    const long col = firstWins ? x1 : x2;
    if (best < 0 || best >= wk.h || col < 0)
        return -1;
    return col;
}

} // namespace

ShadowMeasures shadowMeasures(const tagREMOVE_SHADOW_INFO& info, long rx, long ry) {
    const long r = ry != 0 ? ry : 300;
    ShadowMeasures m{};
    m.a = std::max(1L, ry * 400 / 25400);
    m.W = (info.lMaxShadowWidth > 0 ? info.lMaxShadowWidth : 850) * r / 25400;
    m.G = (info.lMaxEdgeDistance > 0 ? info.lMaxEdgeDistance : 500) * r / 25400;
    m.K = r / 300 + 1;
    m.window = rx != 0 ? 2 * (rx * 500 / 25400) + 1 : 11;
    m.offset = ry * 2000 / 25400;
    m.margin = ry != 0 ? ry * 500 / 25400 : 5;
    return m;
}

void shadowDecideLine(int64_t* v, long count, long start, long tol) {
    if (start < 0 || start >= count)
        return;
    auto walk = [&](long from, long to, long dir) {
        int64_t sum = 0;
        for (long i = from; dir > 0 ? i <= to : i >= to; i += dir) {
            const int64_t prev = v[i - dir];
            if (prev == -1) {
                v[i] = -1;
                continue;
            }
            const int64_t d = std::llabs(v[i] - prev);
            if (d <= tol) {
                sum = 0;
            } else {
                sum += d;
                if (sum > 4 * tol) {
                    v[i] = -1;
                    continue;
                }
            }
            if (v[i] < 0)
                v[i] = -1;
        }
    };
    walk(start + 1, count - 1, 1);
    walk(start - 1, 0, -1);
}

void shadowCorrectLine(int64_t* v, const int64_t* ref, long count, long start, long step, long margin) {
    if (start < 0 || start >= count)
        return;
    const bool beyond = v[start] > ref[start];
    auto walk = [&](long from, long to, long dir) {
        int64_t p = v[start];
        bool gap = false;
        long c0 = start;
        for (long i = from; dir > 0 ? i <= to : i >= to; i += dir) {
            int64_t e = v[i];
            if (p == -1) {
                v[i] = -1;
            } else if (e == -3) {
                if (!gap) {
                    gap = true;
                    c0 = i - dir;
                }
            } else if (e < 0) {
                v[i] = -1;
            } else if (gap) {
                const int64_t v0 = v[c0];
                if (v0 >= 0)
                    for (long g = c0 + dir; g != i; g += dir) {
                        int64_t y = v0 + (e - v0) * (g - c0) / (i - c0);
                        y = beyond ? std::min<int64_t>(y, ref[g] + margin) : std::max<int64_t>(y, ref[g] - margin);
                        v[g] = y;
                    }
                gap = false;
            } else if (p >= 0 && std::llabs(e - p) > step) {
                e = e > p ? p + step : p - step;
                v[i] = e;
            }
            p = v[i];
        }
    };
    walk(start + 1, count - 1, 1);
    walk(start - 1, 0, -1);
    for (long k = start; k + 2 < count && v[k + 2] >= 0;) {
        if (std::llabs(v[k] + v[k + 2] - 2 * v[k + 1]) > step) {
            v[k + 1] = (v[k] + v[k + 2]) / 2;
            k += 3;
        } else {
            k += 1;
        }
    }
    for (long k = start; k > 2 && v[k - 2] >= 0;) {
        if (std::llabs(v[k] + v[k - 2] - 2 * v[k - 1]) > step) {
            v[k - 1] = (v[k] + v[k - 2]) / 2;
            k -= 3;
        } else {
            k -= 1;
        }
    }
}

namespace {

int32_t correctShadowLine(Work& wk) {
    const long w = wk.w;
    if (w < 64)
        return kOk;
    const long c = lineTop(wk, wk.S, wk.front);
    if (c < 0)
        return MRL_E_NORESULT;
    int64_t* S = wk.S.data();
    if (std::min(c, w - c) < w / 8) {
        shadowDecideLine(S, w, c, 2);
    } else {
        const long tolRight = c < w / 2 ? 2 : 6, tolLeft = c < w / 2 ? 6 : 2;
        shadowDecideLine(S + c, w - c, 0, tolRight);
        shadowDecideLine(S, c + 1, c, tolLeft);
    }
    shadowDecideLine(S, w, c, std::max(1L, wk.r / 127) + 4);
    return kOk;
}

int32_t correctDocumentLine(Work& wk) {
    const long w = wk.w;
    for (long x = 0; x < w; ++x) {
        if (wk.D[x] == -1 && (wk.E[x] == -1 || wk.S[x] == -1)) {
            wk.E[x] = -1;
            wk.S[x] = -1;
        } else if (wk.D[x] != -1 && wk.S[x] == -1) {
            wk.D[x] = -1;
            wk.E[x] = -1;
        }
    }
    if (w < 64)
        return kOk;
    const long c = lineTop(wk, wk.D, wk.front);
    if (c < 0)
        return MRL_E_NORESULT;
    const long l = std::max(1L, wk.r * 400 / 25400);
    const long mE = wk.W + l, mD = wk.W + wk.G + wk.K + l;
    int64_t *E = wk.E.data(), *D = wk.D.data();
    const int64_t* S = wk.S.data();
    if (std::min(c, w - c) < w / 8) {
        shadowCorrectLine(E, S, w, c, 1, mE);
        shadowCorrectLine(D, S, w, c, 1, mD);
        return kOk;
    }
    const long shortStep = std::max(1L, wk.r / 127) + 2;
    const bool rightLong = w - c > c + 1;
    for (int pass = 0; pass < 2; ++pass) {
        int64_t* v = pass == 0 ? E : D;
        const long margin = pass == 0 ? mE : mD;
        const long stepRight = rightLong ? 1 : shortStep, stepLeft = rightLong ? shortStep : 1;
        auto right = [&] { shadowCorrectLine(v + c, S + c, w - c, 0, stepRight, margin); };
        auto left = [&] { shadowCorrectLine(v, S, c + 1, c, stepLeft, margin); };
        if (rightLong) {
            right();
            left();
        } else {
            left();
            right();
        }
    }
    return kOk;
}

int32_t extendDocumentLine(Work& wk) {
    const long w = wk.w;
    const long F = std::max(wk.W + wk.G + wk.K, wk.r * 1000 / 25400);
    const long H5 = (wk.rx != 0 ? wk.rx : 300) * 5000 / 25400;
    const long cc = wk.G + wk.K;
    auto bound = [&](int64_t y, long x) {
        return wk.front ? std::min<int64_t>(y, wk.S[x] + cc) : std::max<int64_t>(y, wk.S[x] - cc);
    };
    auto first = [&](const std::vector<int64_t>& v) {
        for (long x = 0; x < w; ++x)
            if (v[x] >= 0)
                return x;
        return -1L;
    };
    auto last = [&](const std::vector<int64_t>& v) {
        for (long x = w - 1; x >= 0; --x)
            if (v[x] >= 0)
                return x;
        return -1L;
    };
    auto stopper = [&](long x) { return wk.S[x] == -2 || wk.E[x] == -2 || wk.D[x] == -2; };
    auto end = [&](long j, long count, long dir) {
        int64_t s = wk.S[j];
        if (!(F < s && s <= wk.h - F))
            s = -1;
        const int64_t e = s == -1 ? -1 : wk.E[j], d = s == -1 ? -1 : wk.D[j];
        for (long k = 0, x = j; k < count; ++k, x += dir) {
            if (stopper(x))
                break;
            wk.S[x] = s;
            wk.E[x] = e;
            wk.D[x] = d;
        }
    };
    const long i = first(wk.D), j = first(wk.E);
    if (i < 0 || j < 0)
        return MRL_E_NORESULT;
    if (i > j) {
        const int64_t di = wk.D[i], ej = wk.E[j];
        for (long x = i; x > j; --x)
            wk.D[x] = bound(di + (ej - di) * (x - i) / (j - i), x);
    }
    if (j > 0)
        end(j, std::min(j, H5), -1);
    const long p = last(wk.D), q = last(wk.E);
    if (p < 0 || q < 0)
        return MRL_E_NORESULT;
    if (q > p) {
        const int64_t dp = wk.D[p], eq = wk.E[q];
        for (long x = p; x < q; ++x)
            wk.D[x] = bound(dp + (eq - dp) * (x - p) / (q - p), x);
    }
    if (q < w - 1)
        end(q, std::min(H5, w - 1 - q), 1);
    return kOk;
}

void backgroundColour(const Work& wk, unsigned char colour[3]) {
    const long o = std::max(1L, wk.ry * 2000 / 25400);
    uint64_t sum[3] = {0, 0, 0};
    uint64_t count = 0;
    for (long x = 0; x < wk.w; ++x) {
        if (wk.S[x] < 0)
            continue;
        const int64_t y = wk.front ? wk.S[x] - o : wk.S[x] + o;
        if (y < 0 || y >= wk.h)
            continue;
        for (long s = 0; s < wk.spp; ++s)
            sum[s] += static_cast<uint64_t>(wk.px(y, x, s));
        ++count;
    }
    for (long s = 0; s < 3; ++s)
        colour[s] = count == 0 ? 255 : static_cast<unsigned char>((sum[wk.spp == 3 ? s : 0] + count - 1) / count);
}

void paint(Work& wk, const unsigned char colour[3]) {
    const long o = wk.ry * 2000 / 25400;
    const long H = wk.h;
    auto copyLine = [&](long to, long from, long x) {
        if (to < 0 || to >= H)
            return;
        if (from == to || from < 0 || from >= H) {
            for (long s = 0; s < wk.spp; ++s)
                wk.p[to * wk.sync + x * wk.spp + s] = colour[s];
            return;
        }
        std::memmove(wk.p + to * wk.sync + x * wk.spp, wk.p + from * wk.sync + x * wk.spp, static_cast<size_t>(wk.spp));
    };
    auto fill = [&](long to, long x) {
        if (to >= 0 && to < H)
            for (long s = 0; s < wk.spp; ++s)
                wk.p[to * wk.sync + x * wk.spp + s] = colour[s];
    };
    for (long x = 0; x < wk.w; ++x) {
        const int64_t S = wk.S[x], E = wk.E[x], D = wk.D[x];
        if (S < 0 || E < 0)
            continue;
        if (wk.front) {
            const long p = std::max<long>(0, S - o), q = std::max(0L, p - o);
            long src = q;
            const bool copy = p > q;
            for (long t = p; t < E && t < H; ++t) {
                if (copy)
                    copyLine(t, src++, x);
                else
                    fill(t, x);
            }
            if (D >= 0 && D > E)
                for (long t = E; t <= D && t < H; ++t)
                    copyLine(t, src++, x);
        } else {
            const long p = std::min<long>(H - 1, S + o), q = std::min(H - 1, p + o);
            long src = q;
            const bool copy = p < q;
            for (long t = p; t > E && t >= 0; --t) {
                if (copy)
                    copyLine(t, src--, x);
                else
                    fill(t, x);
            }
            if (D >= 0 && D < E)
                for (long t = E; t >= D && t >= 0; --t)
                    copyLine(t, src--, x);
        }
    }
}

int32_t removeShadow(tagMRLIMAGEINFO* image, const tagREMOVE_SHADOW_INFO* record) {
    if (record == nullptr || image == nullptr || record->dwSize < 8)
        return MRL_E_INVALIDARG;
    // Fields past the record's own size, or cut by it, read as absent (all fields are 4 bytes).
    tagREMOVE_SHADOW_INFO info{};
    std::memcpy(&info, record, std::min<size_t>(record->dwSize & ~3u, sizeof info));
    if (record->dwSize < 32)
        info.lTolerance = 0;
    const tagMRLIMAGEINFO& d = *image;
    long rowBytes = 0, need = 0;
    if (d.lBps != 8 || (d.lSpp != 1 && d.lSpp != 3) || (d.lSpp == 3 && d.dwRGBOrder != 0) || d.lWidth < 1 ||
        d.lHeight < 1 || d.lpImage == nullptr || __builtin_mul_overflow(d.lWidth, d.lSpp, &rowBytes) ||
        d.lSync < rowBytes)
        return MRL_E_INVALIDARG;
    // The distances are resolution times micrometres: no negative lengths, no overflow.
    for (const int64_t res : {d.lXResolution, d.lYResolution})
        if (res < 0 || res > INT32_MAX)
            return MRL_E_INVALIDARG;
    if (__builtin_mul_overflow(d.lHeight - 1, d.lSync, &need) || __builtin_add_overflow(need, rowBytes, &need) ||
        static_cast<uint64_t>(need) > d.tImageSize)
        return MRL_E_INVALIDARG;
    const ShadowMeasures m = shadowMeasures(info, d.lXResolution, d.lYResolution);
    if (info.lLine < m.margin || info.lLine > d.lHeight - m.margin)
        return kOk;
    Work wk;
    wk.front = info.dwFront != 0;
    wk.w = d.lWidth;
    wk.h = d.lHeight;
    wk.spp = d.lSpp;
    wk.sync = d.lSync;
    wk.p = d.lpImage;
    wk.rx = d.lXResolution;
    wk.ry = d.lYResolution;
    wk.r = wk.ry != 0 ? wk.ry : 300;
    wk.W = m.W;
    wk.G = m.G;
    wk.K = m.K;
    wk.a = m.a;
    wk.T0 = info.lThreshold > 0 ? info.lThreshold : 15;
    wk.L = (info.lTolerance != 0 ? info.lTolerance : 2000) * wk.r / 25400;
    wk.line = info.lLine;
    try {
        wk.D.assign(static_cast<size_t>(wk.w), -1);
        wk.E.assign(static_cast<size_t>(wk.w), -1);
        wk.S.assign(static_cast<size_t>(wk.w), -1);
    } catch (const std::bad_alloc&) {
        return MRL_E_NOMEMORY;
    }
    bandSearch(wk);
    try {
        medianFilter(wk.S, m.window);
        medianFilter(wk.D, m.window);
        medianFilter(wk.E, m.window);
    } catch (const std::bad_alloc&) {
        return MRL_E_NOMEMORY;
    }
    for (auto step : {correctShadowLine, correctDocumentLine, extendDocumentLine})
        if (const int32_t r = step(wk); r != kOk)
            return r;
    int64_t s = wk.h, dd = 0;
    const std::vector<int64_t>& low = wk.front ? wk.S : wk.D;
    const std::vector<int64_t>& high = wk.front ? wk.D : wk.S;
    for (long x = 0; x < wk.w; ++x) {
        if (low[x] >= 0)
            s = std::min(s, low[x]);
        if (high[x] >= 0)
            dd = std::max(dd, high[x]);
    }
    if (wk.line < s - wk.L || wk.line > dd + wk.L)
        return MRL_E_NORESULT;
    unsigned char colour[3];
    backgroundColour(wk, colour);
    paint(wk, colour);
    return kOk;
}

} // namespace

} // namespace Mrl::detail

extern "C" int32_t RemoveShadow(tagMRLIMAGEINFO* image, tagREMOVE_SHADOW_INFO* info) {
    IpSetLastError(0);
    try {
        return Mrl::detail::removeShadow(image, info);
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_E_NOMEMORY;
    } catch (...) {
        return Mrl::MRL_E_INVALIDARG;
    }
}
