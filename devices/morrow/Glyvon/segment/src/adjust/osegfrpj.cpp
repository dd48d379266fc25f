// Column projection of a frame row along its slant, and the peaks that mark its vertical rules.
#include "GlyvonFrame.h"
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

using namespace glyvon;

namespace {

enum : uint8_t { kLow = 1, kWeakRun = 2, kShoulder = 4, kRejected = 8, kDropped = 16 };

struct Sub {
    int first, last, peak;
    bool strong;
};

int tenths(int diff, int Mx) { return Mx > 0 ? diff * 10 / Mx : 0; }

std::vector<PeakRun> listOf(PeakRun* p) {
    std::vector<PeakRun> v;
    for (; p; p = p->next) v.push_back(*p);
    return v;
}

// Only full-height rules divide the fields of a field frame.
void fieldRule(const std::vector<PeakRun>& peaks, uint8_t* marks, int S, int expected) {
    if (peaks.size() < 2 || peaks.front().peak < S) return;
    int j = 0;
    for (size_t k = 1; k + 1 < peaks.size(); ++k)
        if (peaks[k].peak >= S) ++j;
    if (peaks.back().peak < S || !(expected == 0 || expected == 1 || expected == j + 1)) return;
    for (const PeakRun& p : peaks)
        if (p.peak < S)
            for (int c = p.first; c <= p.last; ++c)
                if (marks[c] == 0) marks[c] = kWeakRun;
}

int findPeaks(const int* v, uint8_t* marks, int n, int F, int T, PeakRun** out, int expected, int minPeakWidth) {
    std::fill(marks, marks + n, 0);
    std::vector<PeakRun> cands;
    int open = -1, mx = 0;
    auto close = [&](int last, bool atEnd) {
        const bool keep = atEnd ? mx > T : mx >= T;
        if (!keep) {
            for (int c = open; c <= last; ++c) marks[c] = kWeakRun;
        } else {
            cands.push_back(PeakRun{open, last, mx, nullptr});
            for (int c = open; c <= last; ++c)
                if (v[c] < mx * 9 / 10) marks[c] = kShoulder;
        }
        open = -1;
        mx = 0;
    };
    for (int c = 0; c < n; ++c) {
        if (v[c] > T / 2) {
            if (open < 0) open = c;
            mx = std::max(mx, v[c]);
        } else {
            marks[c] = kLow;
            if (open >= 0) close(c - 1, false);
        }
    }
    if (open >= 0) close(n - 1, true);
    const int H = 9 * F / 10;
    std::vector<Sub> subs;
    for (const PeakRun& cand : cands) {
        const int Mx = cand.peak;
        for (int c = cand.first; c <= cand.last;) {
            if (marks[c] != 0) {
                ++c;
                continue;
            }
            int a = c, pk = 0;
            for (; c <= cand.last && marks[c] == 0; ++c) pk = std::max(pk, v[c]);
            const int b = c - 1;
            if (pk >= H) {
                subs.push_back({a, b, pk, true});
                continue;
            }
            auto rise = [&](int at, int out1, int out2, int& exact5) {
                exact5 = 0;
                if (out1 < 0 || out1 >= n) return tenths(v[at], Mx) >= 6;
                const int r1 = tenths(v[at] - v[out1], Mx);
                if (r1 >= 6) return true;
                if (out2 >= 0 && out2 < n && tenths(v[at] - v[out2], Mx) >= 6) return true;
                if (r1 == 5 && out2 >= 0 && out2 < n && v[out2] > v[out1]) exact5 = 1;
                return false;
            };
            int l5 = 0, r5 = 0;
            const bool ls = rise(a, a - 1, a - 2, l5), rs = rise(b, b + 1, b + 2, r5);
            if ((ls || (l5 && rs)) && (rs || (r5 && ls))) subs.push_back({a, b, pk, false});
            else
                for (int k = a; k <= b; ++k) marks[k] = kRejected;
        }
    }
    int j = 0, w = 0;
    for (const Sub& s : subs) (s.strong ? j : w) += 1;
    if (j > 1 && w > 0) {
        const Sub *fs = nullptr, *ls = nullptr;
        for (const Sub& s : subs)
            if (s.strong) {
                if (!fs) fs = &s;
                ls = &s;
            }
        const int spacing = (ls->first - fs->last) * 10 + 10;
        const int m = spacing / (j - 1);
        int gap = 0;
        const Sub* prevStrong = nullptr;
        for (const Sub& s : subs)
            if (s.strong) {
                const int d = prevStrong ? s.first - prevStrong->last : s.first - subs.front().last;
                gap = std::max(gap, d);
                prevStrong = &s;
            }
        const bool grid = fs->first - subs.front().first <= 15 * F / 100 &&
                          subs.back().last - ls->last <= 15 * F / 100 && m <= minPeakWidth * F &&
                          (5 * gap < m || gap < 2 * F);
        const bool pair = j == 2 && expected == 1 && spacing >= 6 * F && spacing <= 12 * F;
        if (grid || pair) {
            std::vector<Sub> kept;
            for (const Sub& s : subs) {
                if (s.strong) kept.push_back(s);
                else
                    for (int k = s.first; k <= s.last; ++k) marks[k] = kDropped;
            }
            subs.swap(kept);
            w = 0;
        }
    }
    PeakRun* head = nullptr;
    PeakRun** tail = &head;
    for (const Sub& s : subs) {
        PeakRun* p = new (std::nothrow) PeakRun{s.first, s.last, s.peak, nullptr};
        if (!p) {
            freepeaklist(head);
            return 0;
        }
        *tail = p;
        tail = &p->next;
    }
    if (out) *out = head;
    else freepeaklist(head);
    return j + w;
}

}  // namespace

extern "C" {

void freepeaklist(PeakRun* p) {
    while (p) {
        PeakRun* n = p->next;
        delete p;
        p = n;
    }
}

int getthresh(const int* v, int n, int sum, int positives, int limit) {
    if (!v || positives <= 0 || sum <= 0) return 0;
    for (int c = 0; c < n;) {
        if (v[c] <= 0) {
            ++c;
            continue;
        }
        int s = 0, mx = 0, len = 0;
        for (; c < n && v[c] > 0; ++c, ++len) {
            s += v[c];
            mx = std::max(mx, v[c]);
        }
        if (mx <= limit) {
            sum -= s;
            positives -= len;
        }
    }
    return positives > 0 && sum > 0 ? sum / positives : 0;
}

int getpeak(const int* v, uint8_t* marks, int n, int F, int T, PeakRun** out, int expected, int minPeakWidth) {
    if (out) *out = nullptr;
    if (!v || !marks || n < 1) return 0;
    // The list is built last, from nodes that report their failure: a throw leaves none.
    try {
        return findPeaks(v, marks, n, F, T, out, expected, minPeakWidth);
    } catch (const std::bad_alloc&) {
        if (out) *out = nullptr;
        return 0;
    }
}

void ocrhGetFrameProject(const SegImage* im, const SegRect* band, int O, int Tk, int slant, int expected, int percent,
                         uint8_t* markRow, int* counts, uint8_t* marks, int minPeakWidth, int field) {
    if (!im || !im->data || !band || !markRow || !counts || !marks || slant == 0) return;
    const int left = std::max(band->x - 4, 0), right = std::min(band->x + band->width + 3, im->width - 1);
    const int bytes = right / 8 - left / 8 + 1;
    if (bytes < 2) return;
    const int AS = std::abs(slant);
    const int D = (band->height - 1) / AS;
    if (right - left <= D) return;
    const int total = bytes * 8;
    std::fill(counts, counts + total, 0);
    std::fill(marks, marks + total, 0);
    const int y0 = std::max(band->y, 0), y1 = std::min(band->y + band->height, im->height);
    for (int y = y0; y < y1; ++y) {
        const int s = (y - band->y) / AS;
        const uint8_t* row = im->data + static_cast<int64_t>(y) * im->row_bytes;
        for (int b = left / 8; b <= right / 8; ++b) {
            const uint8_t cur = row[b];
            const uint8_t nxt = b + 1 < im->row_bytes ? row[b + 1] : 0;
            // Pixel p or the one right of it.
            const uint8_t two = static_cast<uint8_t>(cur | (cur << 1) | (nxt >> 7));
            if (!two) continue;
            for (int p = 0; p < 8; ++p) {
                if (!(two & (0x80 >> p))) continue;
                const int X = 8 * b + p;
                const int idx = slant > 0 ? X - left - D + s : X - left - s;
                if (idx >= 0 && idx < total) ++counts[idx];
            }
        }
    }
    const int N = std::min(right - left - D, total);
    for (int c = 0; c < N; ++c) counts[c] -= Tk;
    const int S = O - Tk;
    PeakRun* list = nullptr;
    bool searched = percent > 0;
    if (percent > 0) {
        if (getpeak(counts, marks, N, S, percent * S / 100, &list, expected, minPeakWidth) > 0 && field == 1)
            fieldRule(listOf(list), marks, S, expected);
    } else {
        int sum = 0, pos = 0;
        for (int c = 0; c < N; ++c)
            if (counts[c] > 0) {
                sum += counts[c];
                ++pos;
            }
        // With no positive count every mark stays 0: every column of the written range is set.
        if (pos > 0) {
            searched = true;
            const int t = getthresh(counts, N, sum, pos, (sum / pos) / 2);
            const int T = std::min(S / 2, t);
            const int peaks = getpeak(counts, marks, N, S, T, &list, expected, minPeakWidth);
            std::vector<PeakRun> pk = listOf(list);
            bool keep = peaks == 1 || pk.size() < 2;
            if (!keep && pk.size() <= 4) {
                const int mean = (pk.back().first - pk.front().last) / static_cast<int>(pk.size() - 1);
                int gap = 0;
                for (size_t k = 1; k < pk.size(); ++k) gap = std::max(gap, pk[k].first - pk[k - 1].last);
                keep = (mean <= 18 * S / 10 && gap <= 18 * S / 10) || (pk.front().peak < S && pk.back().peak < S);
            }
            if (!keep) {
                for (int c = 0; c < N; ++c)
                    if (counts[c] > 0 && (c <= pk.front().last || c >= pk.back().first)) sum -= counts[c];
                const int m = pos - (pk.front().last - pk.front().first + 1) - (pk.back().last - pk.back().first + 1);
                if (m > 0 && sum / m >= S / 10 && sum / m >= 2) {
                    const int a = pk.front().last + 1, len = pk.back().first - a;
                    const int t2 = len > 0 ? getthresh(counts + a, len, sum, m, (sum / m) / 2) : 0;
                    const int T2 = std::min(S / 2, t2);
                    if (T2 != T) {
                        freepeaklist(list);
                        list = nullptr;
                        getpeak(counts, marks, N, S, T2, &list, expected, minPeakWidth);
                    }
                }
            }
            if (field == 1) fieldRule(listOf(list), marks, S, expected);
        }
    }
    freepeaklist(list);
    // Columns past the valid length were never projected: once peaks are sought, they hold none.
    if (searched) std::fill(marks + N, marks + total, kLow);
    const int f = band->x % 8 + D / 2 - (D > 1 ? 1 : 0);
    const int count = D < 2 ? band->width - 1 : band->width + 1 - D;
    int lastBit = -1;
    for (int t = 0; t < count; ++t) {
        const int idx = band->x - left + t;
        if (idx < 0 || idx >= total || marks[idx] != 0) continue;
        const int bit = f + t;
        markRow[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        if (t == count - 1) lastBit = bit;
    }
    if (lastBit >= 0) markRow[(lastBit + 1) / 8] |= static_cast<uint8_t>(0x80 >> ((lastBit + 1) % 8));
}

}  // extern "C"
