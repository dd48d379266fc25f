// One line set up from a rectangle, lines found from row histograms of the connected split
// rectangles, and the projection (horizontal) or the pieces (vertical) of such a line.
#include "GlyvonSplit.h"
#include "SegLineScan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace glyvon;

extern "C" {
GLYVON_LOCAL const uint8_t MaskDataL[8] = {255, 127, 63, 31, 15, 7, 3, 1};
GLYVON_LOCAL const uint8_t MaskDataR[8] = {128, 192, 224, 240, 248, 252, 254, 255};
GLYVON_LOCAL const uint8_t MaskDataByte[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
}

namespace {

constexpr int kOpenEnd = 11000;

inline int bitCount(uint8_t v) { return MaskDataByte[v >> 4] + MaskDataByte[v & 15]; }

inline bool projPixel(const SegImage& im, int x, int y) {
    return x >= 0 && y >= 0 && x < im.width && y < im.height &&
           (im.data[static_cast<int64_t>(y) * im.row_bytes + x / 8] & ocrBitmask[x & 7]);
}

// ---- one-line set-up ----

bool acceptPart(const BlockInfo* b, const StripInfo& st, int t, int h, bool vertical, int l) {
    if (h > b->max_char_size || h < b->min_char_size) return false;
    const SegRect& r = b->area;
    if (vertical ? (r.width >= b->wide_area_across && r.height >= b->wide_area_along)
                 : (r.width >= b->wide_area_along && r.height >= b->wide_area_across))
        return true;
    if (vertical ? h >= 3 : h > 2) return true;
    if (b->strip_count < 2) return false;
    const SegImage& im = b->image;
    return vertical ? ocrNotSeparator(im.data, im.row_bytes, l, st.start, h, st.end - st.start, b->separator_gap) != 0
                    : ocrNotSeparator(im.data, im.row_bytes, st.start, t, st.end - st.start, h, b->separator_gap) != 0;
}

bool inside(const SegRect& a, const SegRect& in) {
    return a.width > 0 && a.height > 0 && a.x >= in.x && a.y >= in.y &&
           static_cast<int64_t>(a.x) + a.width <= static_cast<int64_t>(in.x) + in.width &&
           static_cast<int64_t>(a.y) + a.height <= static_cast<int64_t>(in.y) + in.height;
}

// ---- histogram line extraction ----

struct ProjGeometry {
    bool vertical;
    double slope;
    int rows;       // histogram rows
    int drift;      // signed drift over the rectangle
    int offset;     // drift offset
    int firstByte;  // first byte column (horizontal) or 8-row group (vertical)
};

ProjGeometry geometryOf(const ConnectedSplit& c, bool vertical) {
    ProjGeometry g{vertical, c.span != 0 ? static_cast<double>(c.drift) / c.span : 0.0, c.band, 0, 0, 0};
    const int across = vertical ? c.rect.width : c.rect.height;
    g.drift = (g.slope < 0 ? -1 : 1) * std::max(c.band - across, 0);
    if (vertical) {
        g.offset = g.drift > 0 ? g.drift : 0;
        g.firstByte = c.rect.y / 8;
    } else {
        g.offset = g.slope < 0 ? c.rect.y + g.drift : c.rect.y;
        g.firstByte = c.rect.x / 8;
    }
    return g;
}

int sectionStart(const ConnectedSplit& c, int k, bool vertical) {
    return k == 0 ? (vertical ? c.rect.y : c.rect.x) : c.section_end[k - 1];
}

void layoutSections(ConnectedSplit& c, bool vertical) {
    const int p0 = vertical ? c.rect.y : c.rect.x;
    const int len = vertical ? c.rect.height : c.rect.width;
    int n, size;  // size in pixels
    if (vertical) {
        n = std::min((len + 39) / 40, 10);
        size = len > 400 ? len / 10 : 40;
        if (n < 1) n = 1;
    } else {
        const int P = c.bytes, q = (P - 1) / 5;
        if (q <= 1) n = 1, size = P * 8;
        else if (q <= 10) n = q, size = 40;
        else n = 10, size = (P - 1) / 10 * 8;
    }
    const int origin = vertical ? p0 : p0 / 8 * 8;
    c.section_count = static_cast<int16_t>(n);
    c.section_size = static_cast<int16_t>(size);
    for (int k = 0; k < 10; ++k) c.section_end[k] = 0;
    for (int k = 0; k + 1 < n; ++k) c.section_end[k] = static_cast<int16_t>(origin + (k + 1) * size);
    c.section_end[n - 1] = kOpenEnd;
    for (int k = 0; k < 12; ++k) c.section_pixels[k] = 0;
    for (int k = 0; k < n; ++k) {
        const int s = std::max(sectionStart(c, k, vertical), p0), e = std::min<int>(c.section_end[k], p0 + len);
        c.section_pixels[k] = static_cast<int16_t>(std::max(e - s, 0));
    }
}

int sectionOf(const ConnectedSplit& c, int pos) {
    int k = 0;
    while (k + 1 < c.section_count && pos >= c.section_end[k]) ++k;
    return k;
}

void closeRun(HistRow& h) {
    if (h.gap_length > 0) {
        if (h.gap_length > h.longest) {
            h.second_start = h.longest_start;
            h.second = h.longest;
            h.longest_start = h.gap_start;
            h.longest = h.gap_length;
        } else if (h.gap_length > h.second) {
            h.second_start = h.gap_start;
            h.second = h.gap_length;
        }
    }
    h.gap_length = 0;
}

void addWhite(HistRow& h, int at, int n) {
    if (h.gap_length == 0) h.gap_start = static_cast<int16_t>(at);
    h.gap_length = static_cast<int16_t>(h.gap_length + n);
}

void buildHistogram(const BlockInfo* b, ConnectedSplit& c, const ProjGeometry& g) {
    const SegImage& im = b->image;
    HistRow* rows = c.histogram;
    std::memset(rows, 0, sizeof(HistRow) * g.rows);
    const SegRect& r = c.rect;
    if (!g.vertical) {
        const int b0 = r.x / 8, b1 = (r.x + r.width - 1) / 8;
        c.first_mask = MaskDataL[r.x & 7];
        c.last_mask = MaskDataR[(r.x + r.width - 1) & 7];
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, im.height); ++y) {
            const uint8_t* row = im.data + static_cast<int64_t>(y) * im.row_bytes;
            for (int q = b0; q <= b1 && q < im.row_bytes; ++q) {
                const int t = y - g.offset + static_cast<int>((q - b0) * g.slope);
                if (t < 0 || t >= g.rows) continue;
                uint8_t mask = 0xff;
                if (q == b0) mask &= c.first_mask;
                if (q == b1) mask &= c.last_mask;
                HistRow& h = rows[t];
                const uint8_t v = row[q] & mask;
                const int px = bitCount(mask), first = q == b0 ? r.x : q * 8;
                h.total = static_cast<uint16_t>(h.total + px);
                if (v) {
                    const int n = bitCount(v);
                    h.black = static_cast<uint16_t>(h.black + n);
                    h.section_black[sectionOf(c, first)] += static_cast<uint16_t>(n);
                    OCRSeg_SetRunLength(&h);
                } else {
                    addWhite(h, first, px);
                }
            }
        }
    } else {
        const int x1 = r.x + r.width - 1;
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, im.height); ++y) {
            const int shift = static_cast<int>((y / 8 - g.firstByte) * g.slope);
            const int sec = sectionOf(c, y);
            for (int x = std::max(r.x, 0); x <= x1 && x < im.width; ++x) {
                const int t = x1 - x + g.offset - shift;
                if (t < 0 || t >= g.rows) continue;
                MakeHistgramData(&rows[t], projPixel(im, x, y) ? 1 : 0, y, sec);
            }
        }
    }
    for (int t = 0; t < g.rows; ++t) OCRSeg_SetRunLength(&rows[t]);
}

struct Distances {
    int mm1, mm15, mm3, mm4;
};

// Black pixels of rows f .. r in section k.
int64_t sectionBlack(const HistRow* h, int f, int r, int k) {
    int64_t s = 0;
    for (int i = f; i <= r; ++i) s += h[i].section_black[k];
    return s;
}

bool sectionInked(int64_t black, int64_t pixels, int64_t rows) {
    const int64_t q = rows * pixels / 100;
    return black > std::max<int64_t>(q, 1);
}

struct ProjRun {
    int start, len;
};

ProjRun clip(ProjRun r, int a, int e) {
    const int s = std::max(r.start, a), t = std::min(r.start + r.len - 1, e);
    return t >= s ? ProjRun{s, t - s + 1} : ProjRun{s, 0};
}

struct BandSplitter {
    const ConnectedSplit& c;
    HistRow* h;
    bool vertical;
    Distances d;
    int M, K, G, T;

    int nSec() const { return c.section_count; }
    int secStart(int k) const { return sectionStart(c, k, vertical); }
    int secEnd(int k) const { return c.section_end[k]; }

    // Where the band [f, l] divides, or -1; `second` receives the first row of its second part.
    int findDivision(const std::vector<HistBand>& bands, size_t index, int& second) const;
};

int BandSplitter::findDivision(const std::vector<HistBand>& bands, size_t index, int& second) const {
    const int f = bands[index].first, l = bands[index].last, L = l - f + 1;
    if (!(f + d.mm15 < l - d.mm15)) return -1;
    const int n = nSec();
    bool inked[12] = {};
    int a = kOpenEnd, e = -1;
    int64_t P = 0;
    for (int k = 0; k < n; ++k) {
        inked[k] = sectionInked(sectionBlack(h, f, l, k), c.section_pixels[k], L);
        if (!inked[k]) continue;
        if (a == kOpenEnd) a = secStart(k);
        e = secEnd(k) == kOpenEnd ? kOpenEnd : secEnd(k) - 1;
        P += c.section_pixels[k];
    }
    if (e < 0) return -2;
    // Common gaps of the longest and of the second longest runs.
    bool hasGap[2] = {false, false};
    int gapLo[2] = {0, 0}, gapHi[2] = {0, 0};
    if (P < 6LL * L) {
        for (int kind = 0; kind < 2; ++kind) {
            int lo = a, hi = e, count = 0;
            for (int r = f; r <= l; ++r) {
                const ProjRun run = kind == 0 ? ProjRun{h[r].longest_start, h[r].longest} : ProjRun{h[r].second_start, h[r].second};
                if (run.len <= 0 || run.start + run.len - 1 < a || run.start > e) continue;
                const ProjRun cl = clip(run, lo, hi);
                if (cl.len <= 0) continue;
                if (r == f || hi - lo + 1 < 2 * cl.len) {
                    lo = cl.start;
                    hi = cl.start + cl.len - 1;
                    ++count;
                }
            }
            if (10 * count > 8 * L && lo >= a && hi <= e) {
                hasGap[kind] = true;
                gapLo[kind] = lo;
                gapHi[kind] = hi;
            }
        }
        for (int kind = 0; kind < 2; ++kind) {
            if (!hasGap[kind]) continue;
            if (gapLo[kind] <= a) a = gapHi[kind] + 1;
            if (gapHi[kind] >= e) e = gapLo[kind] - 1;
        }
    }
    // The runs as built; the scan below clips the records.
    std::vector<int> builtLongest(l - f + 1), builtSecond(l - f + 1);
    for (int r = f; r <= l; ++r) builtLongest[r - f] = h[r].longest, builtSecond[r - f] = h[r].second;
    int best = -1, bestRow = -1;
    int64_t reference = 0;
    int rangeStart = -1, rangeEnd = -1;
    bool q1 = false, q2 = false;  // whether the two rows before qualified
    for (int r = f + d.mm15; r <= l - d.mm15; ++r) {
        HistRow& row = h[r];
        const ProjRun orig[2] = {{row.longest_start, row.longest}, {row.second_start, row.second}};
        ProjRun run[2] = {clip(orig[0], a, e), clip(orig[1], a, e)};
        row.longest_start = static_cast<int16_t>(run[0].start);
        row.longest = static_cast<int16_t>(run[0].len);
        row.second_start = static_cast<int16_t>(run[1].start);
        row.second = static_cast<int16_t>(run[1].len);
        int lens[2];
        for (int kind = 0; kind < 2; ++kind) {
            const int s = run[kind].start, nn = run[kind].len;
            int len = nn;
            for (int k = 1; k < n && nn > 0; ++k) {
                const int u = secStart(k), v = secEnd(k);
                if (!inked[k]) {
                    if ((u >= s && u < s + nn) || (v >= s && v < s + nn)) len -= std::min(v, s + nn - 1) - std::max(u, s);
                } else if (hasGap[kind] && std::max(u, gapLo[kind]) < std::min(v, gapHi[kind])) {
                    const int lo = std::max({u, gapLo[kind], s}), hi = std::min({v, gapHi[kind], s + nn - 1});
                    if (hi >= lo) len -= hi - lo + 1;
                }
            }
            lens[kind] = std::max(len, 0);
        }
        const int g1 = std::max(lens[0], lens[1]), g2 = std::min(lens[0], lens[1]);
        const int64_t m = std::min<int64_t>(row.total, P);
        int64_t blackInked = 0, smax = 0, pmax = 1;
        for (int k = 0; k < n; ++k) {
            if (inked[k]) blackInked += row.section_black[k];
            if (row.section_black[k] > smax) smax = row.section_black[k], pmax = c.section_pixels[k];
        }
        if (smax == 0) pmax = c.section_pixels[0];
        bool rawN = false, rawW = false;
        int64_t score = 0;
        if (blackInked < m / 100) {
            rawN = true;
            score += blackInked ? m / (10 * blackInked) : m / 10;
        }
        if (10 * g1 >= 7 * m) {
            rawW = true;
            score += g1 >= m ? m : m / (m - g1);
        }
        if (10 * (g1 + g2) >= 7 * static_cast<int64_t>(row.total)) {
            rawW = true;
            score += m - g1 - g2 > 0 ? m / (m - g1 - g2) : m;
        }
        bool confN = rawN, confW = rawW;
        if (rangeStart < 0) {
            bool soFar[12] = {};
            int64_t soFarPixels = 0, soFarBlack = 0;
            for (int k = 0; k < n; ++k) {
                soFar[k] = sectionInked(sectionBlack(h, f, r, k), c.section_pixels[k], r - f);
                if (!soFar[k]) continue;
                soFarPixels += c.section_pixels[k];
                soFarBlack += row.section_black[k];
            }
            if (confN && 100 * soFarBlack > soFarPixels) confN = false;
            if (confW) {
                int64_t rest = g1 + g2;
                for (int kind = 0; kind < 2; ++kind)
                    for (int k = 1; k < n; ++k) {
                        if (!inked[k] || soFar[k] || run[kind].len <= 0) continue;
                        const int o = std::min(secEnd(k), run[kind].start + run[kind].len) - std::max(secStart(k), run[kind].start);
                        if (o > 0) rest -= o;
                    }
                if (10 * rest < 7 * soFarPixels) confW = false;
            }
        }
        const bool rawAny = rawN || rawW;
        bool confAny = confN || confW;
        bool rawFlags = rawAny;
        if (!confAny || !rawAny) {
            const int dd = rangeStart >= 0 ? rangeStart : r;
            if (2LL * (dd - f) < m && 10 * smax < dd - f) confAny = rawFlags = true;
        }
        const bool candidate = rawFlags && (6 * smax < pmax || confAny);
        const bool qualifies = 6 * smax < pmax && (confAny || !rawFlags);
        if (candidate && qualifies && q1 && q2) {
            if (rangeStart < 0) rangeStart = r - 1;
            rangeEnd = r - 1;
        }
        q2 = q1;
        q1 = qualifies;
        if (candidate) {
            if (best < 0) {
                best = r;
                reference = score;
            } else if (score > reference) {
                best = r;
            }
            bestRow = best;
            continue;
        }
        if (best < 0) continue;
        bool divide = K < 4 || M < 1 || 10 * G <= M || std::abs(L - M) >= std::max({d.mm1 / 2, M / 18, 1});
        if (!divide) {
            int q = 1;
            if (index > 0) {
                const int gap = f - bands[index - 1].last - 1;
                if (gap <= T && std::abs(gap - G) >= G / 5) q = 0;
            }
            bool more = index + 1 == bands.size();
            if (!more) {
                const int gap = bands[index + 1].first - l - 1;
                more = gap > T || std::abs(gap - G) < G / 5;
            }
            if (more) ++q;
            const HistRow& br = h[best];
            const int64_t x = static_cast<int64_t>(br.total) - builtLongest[best - f] - builtSecond[best - f] - br.black;
            const int64_t y = br.black;
            if (q == 0) divide = true;
            else if (q == 1) divide = x >= 15;
            else divide = 8 * y <= x && (K < 11 || best >= f + d.mm3);
            if (!divide) {
                best = -1;
                bestRow = -1;
                continue;
            }
        }
        if (rangeStart >= 0) {
            second = rangeEnd + 1;
            return rangeStart - 1;
        }
        second = best + 1;
        return best;
    }
    if (bestRow >= 0 && rangeStart >= 0 && rangeEnd - rangeStart + 1 > d.mm4) {
        const int at = rangeStart + d.mm1 / 4;
        second = at + 1;
        return at;
    }
    return -1;
}

int lineHistogram(BlockInfo* b, LineInfo*& last) {
    SplitInfo* info = segSplitInfo(b);
    const bool vertical = info->direction != 0;
    const int count = info->count;
    const int r = b->image.resolution;
    const int64_t R = r;
    const Distances d{static_cast<int>(R * 10 / 254), static_cast<int>(R * 15 / 254), static_cast<int>(R * 30 / 254),
                      static_cast<int>(R * 40 / 254)};
    uint8_t* end = reinterpret_cast<uint8_t*>(b->work.base) + b->work.size;
    auto* bandAt = reinterpret_cast<uint8_t*>(count > 0 ? info->rect_tables[0].bands : nullptr);
    std::vector<std::vector<HistBand>> all(count);
    for (int i = 0; i < count; ++i) {
        ConnectedSplit& c = info->connected[i];
        const ProjGeometry g = geometryOf(c, vertical);
        c.drift_offset = static_cast<int16_t>(g.offset);
        c.extent = static_cast<int16_t>(c.last - c.first);
        layoutSections(c, vertical);
        buildHistogram(b, c, g);
        HistRow* h = c.histogram;
        std::vector<HistBand>& bands = all[i];
        int empty = 0;
        for (int t = 0; t < g.rows;) {
            if (h[t].black == 0) {
                ++empty;
                ++t;
                continue;
            }
            const int f = t;
            while (t < g.rows && h[t].black != 0) ++t;
            bands.push_back(HistBand{static_cast<int16_t>(f), static_cast<int16_t>(t - 1), static_cast<int16_t>(t - f), {}});
        }
        int64_t sum = 0;
        int K = 0;
        for (const HistBand& hb : bands)
            if (hb.length >= d.mm1) sum += hb.length, ++K;
        const int M = K ? static_cast<int>(sum / K) : 0;
        const int G = bands.empty() ? 0 : empty / static_cast<int>(bands.size());
        BandSplitter sp{c, h, vertical, d, M, K, G, 3 * M / 2};
        const int64_t room = (end - bandAt) / static_cast<int64_t>(sizeof(HistBand));
        for (size_t k = 0; k < bands.size() && static_cast<int64_t>(bands.size()) < room; ++k) {
            int second = 0;
            const int at = sp.findDivision(bands, k, second);
            if (at == -2) {
                bands[k].first = static_cast<int16_t>(bands[k].last - 1);
                bands[k].length = 1;
                continue;
            }
            // Both parts keep at least one row.
            if (at < bands[k].first || second > bands[k].last || at >= second) continue;
            HistBand tail{static_cast<int16_t>(second), bands[k].last, static_cast<int16_t>(bands[k].last - second + 1), {}};
            bands[k].last = static_cast<int16_t>(at);
            bands[k].length = static_cast<int16_t>(at - bands[k].first + 1);
            bands.insert(bands.begin() + static_cast<long>(k) + 1, tail);
        }
        const size_t stored = std::min<size_t>(bands.size(), static_cast<size_t>(std::max<int64_t>(room, 0)));
        c.bands = reinterpret_cast<HistBand*>(bandAt);
        c.band_count = static_cast<int16_t>(stored);
        info->rect_tables[i].bands = c.bands;
        info->rect_tables[i].band_count = static_cast<int32_t>(stored);
        if (stored) std::memcpy(bandAt, bands.data(), stored * sizeof(HistBand));
        bands.resize(stored);
        bandAt += stored * sizeof(HistBand);
    }
    for (int i = 0; i < count; ++i) {
        const ConnectedSplit& c = info->connected[i];
        for (const HistBand& hb : all[i]) {
            LineInfo* l = ocrAddLastLine(b);
            if (!l) return 253;
            StripSpan* sp = segSpans(l);
            if (!vertical) {
                l->start = static_cast<int16_t>(c.rect.x);
                l->end = static_cast<int16_t>(c.rect.x + c.rect.width - 1);
                int pos = hb.first + c.drift_offset;
                int thick = hb.last - hb.first + 1;
                if (pos < 0) {
                    pos = 0;
                    thick = hb.last + c.drift_offset + 1;
                }
                l->pos = static_cast<int16_t>(pos);
                l->thickness = static_cast<int16_t>(thick);
                sp[0].top = static_cast<int16_t>(pos);
                sp[0].bottom = static_cast<int16_t>(hb.last + c.drift_offset);
            } else {
                const int right = c.rect.x + c.rect.width - 1 + c.drift_offset;
                l->start = static_cast<int16_t>(c.rect.y);
                l->end = static_cast<int16_t>(c.rect.y + c.rect.height - 1);
                l->thickness = static_cast<int16_t>(hb.last - hb.first + 1);
                l->pos = static_cast<int16_t>(right - hb.first);
                sp[0].top = static_cast<int16_t>(right - hb.last);
                sp[0].bottom = l->pos;
            }
            std::memcpy(sp[0].work, &c.span, 2);
            std::memcpy(sp[0].work + 2, &c.drift, 2);
            l->spacing_mode = c.span;
            l->slope_numerator = c.drift;
            last = l;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

void OCRSeg_SetRunLength(HistRow* h) {
    if (h) closeRun(*h);
}

void MakeHistgramData(HistRow* h, int black, int position, int section) {
    if (!h) return;
    h->total = static_cast<uint16_t>(h->total + 1);
    if (!black) {
        addWhite(*h, position, 1);
        return;
    }
    h->black = static_cast<uint16_t>(h->black + 1);
    if (section >= 0 && section < 12) ++h->section_black[section];
    closeRun(*h);
    h->gap_start = 0;
}

LineInfo* OCRSetOneLine(BlockInfo* b, const SegRect* rect) {
    if (!asBlock(b) || b->state != 2 || !b->line_work) return nullptr;
    b->error = 0;
    if (b->reserved0[0] || !rect || !inside(*rect, b->area)) {
        b->error = 26;
        return nullptr;
    }
    prepareLineWork(b);
    const bool vertical = b->direction != 0;
    const SegImage& im = b->image;
    StripInfo* strips = segStrips(b);
    LineInfo* l = nullptr;
    StripSpan* spans = nullptr;
    int pos = 0, low = 0, s0 = 0, s1 = 0;
    for (int k = b->strip_count - 1; k >= 0; --k) {
        const StripInfo& st = strips[k];
        int t = -1, e = -1, h = 0, a0 = 0, a1 = 0;
        if (!vertical) {
            a0 = std::max(rect->x, st.start);
            a1 = std::min(rect->x + rect->width, st.end) - 1;
            if (a0 <= a1) {
                for (int y = rect->y; y < rect->y + rect->height && t < 0; ++y)
                    if (ocrXExist(im.data, im.row_bytes, a0, a1, y)) t = y;
                if (t >= 0) {
                    for (int y = rect->y + rect->height - 1; y >= t && e < 0; --y)
                        if (ocrXExist(im.data, im.row_bytes, a0, a1, y)) e = y + 1;
                    h = e - t;
                }
            }
        } else {
            a0 = std::max(rect->y, st.start);
            a1 = std::min(rect->y + rect->height, st.end) - 1;
            if (a0 <= a1) {
                // t: the rightmost inked column, e: the leftmost.
                for (int x = rect->x + rect->width - 1; x >= rect->x && t < 0; --x)
                    if (ocrYExist(im.data, im.row_bytes, a0, a1, x, b->line_work)) t = x;
                if (t >= 0) {
                    for (int x = rect->x; x <= t && e < 0; ++x)
                        if (ocrYExist(im.data, im.row_bytes, a0, a1, x, b->line_work)) e = x;
                    h = t - e + 1;
                }
            }
        }
        const bool ok = t >= 0 && acceptPart(b, st, t, h, vertical, e);
        if (ok && !l) {
            l = ocrAddLastLine(b);
            if (!l) {
                b->error = 253;
                return nullptr;
            }
            spans = segSpans(l);
            for (int j = k + 1; j < b->strip_count; ++j) spans[j].top = spans[j].bottom = -1;
            pos = t, low = vertical ? e - 1 : e, s0 = a0, s1 = a1;
        }
        if (!ok) {
            if (spans) spans[k].top = spans[k].bottom = -1;
            continue;
        }
        // The strip holds the part as a delivered line, so the piece cut reads its extent.
        StripInfo& hold = strips[k];
        hold.line_top = t;
        hold.pending = 1;
        if (!vertical) {
            pos = std::min(pos, t), low = std::max(low, e);
            spans[k].top = static_cast<int16_t>(t);
            spans[k].bottom = static_cast<int16_t>(e - 1);
            hold.line_bottom = e;
        } else {
            pos = std::max(pos, t), low = std::min(low, e - 1);
            spans[k].top = static_cast<int16_t>(t);
            spans[k].bottom = static_cast<int16_t>(e);
            hold.line_bottom = e - 1;
        }
        s0 = std::min(s0, a0), s1 = std::max(s1, a1);
    }
    if (!l) {
        b->error = 255;
        return nullptr;
    }
    l->pos = static_cast<int16_t>(pos);
    l->thickness = static_cast<int16_t>(vertical ? pos - low : low - pos);
    l->start = static_cast<int16_t>(s0);
    l->end = static_cast<int16_t>(s1);
    // The line's projection, so that its pieces are cut from what it holds.
    if (b->projection) {
        auto* proj = static_cast<uint8_t*>(b->projection);
        const int bytes = vertical ? columnProjectionSize(b->area) : rowProjectionSize(b->area);
        std::memset(proj, 0, bytes);
        for (int k = 0; k < b->strip_count; ++k) {
            const StripSpan& sp = spans[k];
            const StripInfo& st = strips[k];
            if (sp.top == -1) continue;
            uint8_t* part = proj + st.offset;
            if (!vertical) {
                const int a0 = std::max(rect->x, st.start), a1 = std::min(rect->x + rect->width, st.end) - 1;
                ocrXAreaProject(im.data, im.row_bytes, a0, a1, sp.top, sp.bottom - sp.top + 1, part + (a0 / 8 - st.start / 8));
            } else {
                const int a0 = std::max(rect->y, st.start), a1 = std::min(rect->y + rect->height, st.end) - 1;
                for (int x = sp.bottom; x <= sp.top; ++x)
                    for (int y = a0; y <= a1; ++y)
                        if (projPixel(im, x, y)) part[(y - st.start) / 8] |= ocrBitmask[(y - st.start) & 7];
            }
        }
    }
    b->current_line = l;
    return l;
}

LineInfo* OCRGetLineHistgram(BlockInfo* b) {
    if (!asBlock(b) || b->state != 2 || !b->reserved0[0]) return nullptr;
    SplitInfo* info = segSplitInfo(b);
    if (b->reserved0[1] || info->count <= 0) return nullptr;
    b->strip_count = static_cast<int8_t>(info->count);
    b->reserved0[1] = 1;  // the connected rectangles are consumed
    LineInfo* last = nullptr;
    if (lineHistogram(b, last) != 0) return nullptr;
    return last;
}

int OCRSeg_MakeLineProject_H(BlockInfo* b, LineInfo* line) {
    if (!asBlock(b) || !asLine(line) || !b->projection || !b->reserved0[0]) return 0;
    SplitInfo* info = segSplitInfo(b);
    const ConnectedSplit& c0 = info->connected[0];
    auto* proj = static_cast<uint8_t*>(b->projection);
    std::memset(proj, 0, static_cast<size_t>(std::max<int>(c0.bytes, 0)));
    const SegImage& im = b->image;
    const StripSpan* spans = segSpans(line);
    for (int k = 0; k < std::min<int>(b->strip_count, info->count); ++k) {
        const StripSpan& sp = spans[k];
        if (sp.top == -1) continue;
        const ConnectedSplit& c = info->connected[k];
        int16_t den, num;
        std::memcpy(&den, sp.work, 2);
        std::memcpy(&num, sp.work + 2, 2);
        const double s = den != 0 ? static_cast<double>(num) / den : 0.0;
        const int r0 = std::max<int>(sp.top - std::max<int>(c.edge_drift, 0), c.rect.y);
        const int r1 = std::min<int>(sp.bottom - std::min<int>(c.edge_drift, 0), c.rect.y + c.rect.height - 1);
        const int b0 = c.rect.x / 8, b1 = (c.rect.x + c.rect.width - 1) / 8;
        const uint8_t m0 = MaskDataL[c.rect.x & 7], m1 = MaskDataR[(c.rect.x + c.rect.width - 1) & 7];
        for (int i = std::max(r0, 0); i <= r1 && i < im.height; ++i) {
            const uint8_t* row = im.data + static_cast<int64_t>(i) * im.row_bytes;
            for (int q = b0; q <= b1 && q < im.row_bytes && q - b0 < c0.bytes; ++q) {
                if (num != 0) {
                    const int at = i + static_cast<int>((q - b0) * s);
                    if (at < sp.top || at > sp.bottom) continue;
                }
                uint8_t v = row[q];
                if (q == b0) v &= m0;
                if (q == b1) v &= m1;
                proj[q - b0] |= v;
            }
        }
    }
    return 0;
}

int OCRSeg_MakeLineProject_V(BlockInfo* b, LineInfo* line) {
    if (!asBlock(b) || !asLine(line) || !b->reserved0[0]) return 0;
    const ConnectedSplit& c = segSplitInfo(b)->connected[0];
    const StripSpan& sp = segSpans(line)[0];
    int16_t den, num;
    std::memcpy(&den, sp.work, 2);
    std::memcpy(&num, sp.work + 2, 2);
    const double s = den != 0 ? static_cast<double>(num) / (8.0 * den) : 0.0;
    const SegImage* im = &b->image;
    const int cx0 = std::max(c.rect.x, 0), cx1 = std::min(c.rect.x + c.rect.width - 1, im->width - 1);
    auto columns = [&](int i, int& l, int& r) {
        const int shift = static_cast<int>((i - c.rect.y) * s);
        l = std::max<int>(sp.top - shift, cx0);
        r = std::min<int>(sp.bottom - shift, cx1);
    };
    int open = -1, firstL = 0, firstR = 0, lastL = 0, lastR = 0;
    const int y0 = std::max(c.rect.y, 0), y1 = std::min(c.rect.y + c.rect.height, im->height);
    for (int i = y0; i <= y1; ++i) {
        bool ink = false;
        int l = 0, r = -1;
        if (i < y1) {
            columns(i, l, r);
            ink = l <= r && ocr_findleft(im, i, i, l, r) >= 0;
        }
        if (ink) {
            if (open < 0) open = i, firstL = l, firstR = r;
            lastL = l, lastR = r;
            continue;
        }
        if (open < 0) continue;
        const int x0 = std::min(firstL, lastL), x1 = std::max(firstR, lastR);
        const int left = ocr_findleft(im, open, i - 1, x0, x1);
        const int right = left < 0 ? -1 : ocr_findright(im, open, i - 1, x1, left);
        const int top = open;
        open = -1;
        if (left < 0 || right < 0) continue;
        const int w = right - left + 1;
        line->char_height = static_cast<int16_t>(std::max<int>(line->char_height, w));
        CharInfo* ch = ocrAddLastChar(line);
        if (!ch) return 253;
        ocrvSetCharData(ch, static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(w),
                        static_cast<int16_t>(i - top));
    }
    return 0;
}

}  // extern "C"
