// The text rectangle cut into split rectangles along the lines, the slope of the lines measured
// from the ink profiles at the split boundaries, and the splits joined into connected rectangles.
#include "GlyvonSplit.h"
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace glyvon;

namespace {

constexpr int kShifts = 30;
constexpr int kBins = 2 * kShifts + 1;

inline bool strpPixel(const SegImage& im, int x, int y) {
    return x >= 0 && y >= 0 && x < im.width && y < im.height &&
           (im.data[static_cast<int64_t>(y) * im.row_bytes + x / 8] & ocrBitmask[x & 7]);
}

// Byte `col` of row `row`, white outside the image.
inline uint8_t imageByte(const SegImage& im, int col, int row) {
    if (row < 0 || row >= im.height || col < 0 || col >= im.row_bytes || col * 8 >= im.width) return 0;
    uint8_t v = im.data[static_cast<int64_t>(row) * im.row_bytes + col];
    const int last = im.width - col * 8;  // pixels of this byte inside the image
    if (last < 8) v &= static_cast<uint8_t>(0xff << (8 - last));
    return v;
}

// The runs of a 0/1 profile as (first, end) pairs appended at `out`; their number, or -1 when
// more than `room` would be needed.
int splitRunsOf(const uint8_t* inked, int n, SplitRun* out, int64_t room) {
    int count = 0;
    for (int i = 0; i < n;) {
        if (!inked[i]) {
            ++i;
            continue;
        }
        const int f = i;
        while (i < n && inked[i]) ++i;
        if (count >= room) return -1;
        out[count++] = SplitRun{f, i};
    }
    return count;
}

// Ink profile across the lines at one boundary: rows of a horizontal rectangle, columns (from its
// first byte's first pixel) of a vertical one.
void boundaryProfile(const BlockInfo* b, const SplitInfo* info, int at, uint8_t* inked, int n) {
    const SegImage& im = b->image;
    const SegRect& r = b->area;
    std::memset(inked, 0, n);
    if (info->direction == 0) {
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < info->sample_width && !inked[i]; ++k)
                inked[i] = imageByte(im, at + k, r.y + i) != 0;
        return;
    }
    const int x0 = r.x / 8 * 8;
    for (int row = 8 * at; row < 8 * (at + info->sample_width); ++row)
        for (int i = 0; i < n; ++i)
            if (!inked[i] && strpPixel(im, x0 + i, row)) inked[i] = 1;
}

int overlap(const SplitRun& a, const SplitRun& b, int shift) {
    return std::max(0, std::min(a.end - shift, b.end) - std::max(a.first - shift, b.first));
}

bool farApart(const SplitRun& a, const SplitRun& b) {
    return b.first - a.end > kShifts || a.first - b.end > kShifts;
}

// Outermost position of the run of bins equal to bins[from] going outward by `step`.
int equalRunEnd(const int32_t* h, int from, int step) {
    int p = from;
    while (p + step >= -kShifts && p + step <= kShifts && h[p + step + kShifts] == h[from + kShifts]) p += step;
    return p;
}

int walk(const int32_t* h, int from, int step, int32_t t) {
    int p = from;
    while (p + step >= -kShifts && p + step <= kShifts && h[p + step + kShifts] >= t) p += step;
    return p;
}

struct SidePeak {
    int pos = 0;
    int32_t value = 0;
    bool local = false;
    int localPos = 0;
    int32_t localValue = 0;
};

SidePeak scanSide(const int32_t* h, int step) {
    SidePeak s;
    int32_t M = h[kShifts];
    s.value = M;
    int32_t recorded = -1;
    for (int k = 1; k <= kShifts; ++k) {
        const int p = k * step;
        const int32_t v = h[p + kShifts];
        if (v > M) {
            M = v;
            s.pos = p;
            s.value = v;
        } else if (v < M && M > recorded) {
            // Each fall after a new maximum records it; the last record stands.
            recorded = M;
            s.local = true;
            s.localPos = p - step;
            s.localValue = M;
        }
    }
    return s;
}

}  // namespace

extern "C" {

int hvGetSplitCount(int d, int e, SplitInfo* info, int r) {
    const int b = e - (d + info->sample_width);
    int n = 1;
    if (r > 50 && info->split_width > 0) {
        n = b / info->split_width;
        if (n == 1) n = 2;
        else if (n > 10) n = 10;
        else if (n <= 0) n = 4 * info->sample_width < b ? 2 : 1;
    }
    info->count = static_cast<int16_t>(n);
    info->split_width = static_cast<int16_t>(n == 1 ? 1 : b / n);
    return n;
}

void GetSlopeData(const int32_t* h, SplitRect* out) {
    SidePeak neg = scanSide(h, -1), pos = scanSide(h, 1);
    int b = neg.pos, g = pos.pos;
    int32_t f = neg.value, a = pos.value;
    if (neg.local || pos.local) {
        if (!neg.local) f = -1;
        else if (neg.localPos > neg.pos) b = neg.localPos, f = neg.localValue;
        if (!pos.local) a = -1;
        else if (pos.localPos < pos.pos) g = pos.localPos, a = pos.localValue;
    }
    int32_t peak;
    if (a < f) {
        out->shift = static_cast<int16_t>(b);
        out->plateau_high = static_cast<int16_t>(b);
        out->plateau_low = static_cast<int16_t>(equalRunEnd(h, b, -1));
        peak = f;
        g = b;
    } else if (a > f) {
        out->shift = static_cast<int16_t>(g);
        out->plateau_low = static_cast<int16_t>(g);
        out->plateau_high = static_cast<int16_t>(equalRunEnd(h, g, 1));
        peak = a;
        b = g;
    } else {
        out->shift = 0;
        out->plateau_low = static_cast<int16_t>(equalRunEnd(h, b, -1));
        out->plateau_high = static_cast<int16_t>(equalRunEnd(h, g, 1));
        peak = f;
    }
    const int32_t t = 95 * peak / 100;
    out->range_low = static_cast<int16_t>(walk(h, b, -1, t));
    out->range_high = static_cast<int16_t>(walk(h, g, 1, t));
}

int Check_Connect(const SplitRect* a, const SplitRect* b) {
    if (a->plateau_low <= b->plateau_high && b->plateau_low <= a->plateau_high) return 4;
    const bool ab = a->plateau_low <= b->range_high && b->range_low <= a->plateau_high;
    const bool ba = b->plateau_low <= a->range_high && a->range_low <= b->plateau_high;
    return ab && ba ? 3 : 2;
}

void hvGetSlope(SplitInfo* info) {
    const int n = info->count;
    SplitRect* overall = info->splits + n;
    int32_t all[kBins] = {};
    for (int k = 0; k < n; ++k) {
        int32_t h[kBins] = {};
        const SplitBoundary& A = info->boundaries[k];
        const SplitBoundary& B = info->boundaries[k + 1];
        for (int i = 0; i < A.run_count; ++i)
            for (int j = 0; j < B.run_count; ++j) {
                if (farApart(A.run_list[i], B.run_list[j])) continue;
                for (int p = -kShifts; p <= kShifts; ++p) {
                    const int o = overlap(A.run_list[i], B.run_list[j], p);
                    h[p + kShifts] += o;
                    all[p + kShifts] += o;
                }
            }
        GetSlopeData(h, info->splits + k);
    }
    GetSlopeData(all, overall);
    const int a = overall->shift;
    if (a == 0) return;
    if ((overall->range_low >= 1 || overall->range_high < 0) && overall->range_high - overall->range_low <= 9) return;
    int64_t sum = 0;
    for (int k = 0; k < n; ++k) sum += static_cast<int64_t>(a - info->splits[k].shift) * (a - info->splits[k].shift);
    const int64_t V = 100 * sum / n;
    if (V < 1601 || (V < 10001 && 80 * static_cast<int64_t>(a) * a >= V)) return;
    overall->shift = 0;
    for (int k = 0; k < n; ++k) info->splits[k].shift = 0;
}

void hvConnectKariSplitRect(SplitInfo* info) {
    const int n = info->count;
    const SplitRect* overall = info->splits + n;
    for (int k = 0; k < n; ++k) info->splits[k].grade = static_cast<int16_t>(Check_Connect(info->splits + k, overall));
    ConnectedSplit* c = info->connected;
    std::memset(c, 0, sizeof *c);
    const bool vertical = info->direction != 0;
    const SplitRect& s0 = info->splits[0];
    c->rect = SegRect{s0.x, s0.y, s0.width, s0.height};
    int64_t along = 0;
    for (int k = 0; k < n; ++k) along += vertical ? info->splits[k].height : info->splits[k].width;
    (vertical ? c->rect.height : c->rect.width) = static_cast<int32_t>(along);
    c->members = static_cast<uint8_t>(n);
    c->first_split = 0;
    c->joined = static_cast<uint8_t>(n - 1);
    c->drift = static_cast<int16_t>(n * overall->shift);
    c->span = static_cast<int16_t>(n * info->split_width);
    const double s = c->span != 0 ? static_cast<double>(c->drift) / c->span : 0.0;
    const int p0 = vertical ? c->rect.y : c->rect.x;
    const int len = vertical ? c->rect.height : c->rect.width;
    const int across = vertical ? c->rect.width : c->rect.height;
    const int edge = static_cast<int>(((p0 + len + 7) / 8 - p0 / 8 + 1) * s);
    c->band = static_cast<int16_t>(across + std::abs(edge));
    c->first = static_cast<int16_t>(p0);
    c->last = static_cast<int16_t>(p0 + len - 1);
    c->bytes = static_cast<int16_t>(c->last / 8 - c->first / 8 + 1);
    c->edge_drift = static_cast<int16_t>(s * c->bytes);
    info->count = 1;
}

int OCRSplitRect(BlockInfo* b) {
    SplitInfo* info = segSplitInfo(b);
    std::memset(info, 0, sizeof *info);
    info->direction = b->direction;
    info->connected = segConnected(b);
    const auto base = reinterpret_cast<uintptr_t>(b->work.base);
    const uintptr_t start = (base + b->work.used + 3) & ~static_cast<uintptr_t>(3);
    info->splits = reinterpret_cast<SplitRect*>(start);
    info->work_size = b->work.size;
    const uint64_t avail = b->work.size - (start - base);
    const int r = b->image.resolution;
    // Widths in bytes kept to what a row of at most 32767 pixels can hold.
    info->split_width = static_cast<int16_t>(std::min<int64_t>(int64_t{r} * 30 / 300, 4096));
    info->sample_width = static_cast<int16_t>(std::min<int64_t>(int64_t{r} * 6 / 300, 4096));
    const SegRect& rc = b->area;
    const bool vertical = info->direction != 0;
    const int p0 = vertical ? rc.y : rc.x, len = vertical ? rc.height : rc.width;
    const int across = vertical ? rc.width : rc.height;
    const int d = (p0 + 7) / 8, e = (p0 + len) / 8;
    const int n = hvGetSplitCount(d, e, info, r);
    const uint64_t fixed = sizeof(SplitRect) * (n + 1) + sizeof(SplitBoundary) * (n + 1);
    // Room for the profile of one boundary at the end of the buffer.
    const int profileLen = vertical ? (rc.x + rc.width + 7) / 8 * 8 - rc.x / 8 * 8 : across;
    if (avail < fixed + static_cast<uint64_t>(std::max(profileLen, 0))) return 24;
    std::memset(info->splits, 0, fixed);
    info->boundaries = reinterpret_cast<SplitBoundary*>(reinterpret_cast<uint8_t*>(info->splits) + sizeof(SplitRect) * (n + 1));
    info->runs = reinterpret_cast<SplitRun*>(info->boundaries + n + 1);
    const int sw = info->split_width;
    for (int k = 0; k < n; ++k) {
        SplitRect& s = info->splits[k];
        int from = n == 1 ? p0 : (k == 0 ? p0 : (d + k * sw) * 8);
        int to = n == 1 || k == n - 1 ? p0 + len : (d + (k + 1) * sw) * 8;
        if (vertical) s.x = rc.x, s.width = rc.width, s.y = from, s.height = to - from;
        else s.y = rc.y, s.height = rc.height, s.x = from, s.width = to - from;
    }
    for (int k = 0; k <= n; ++k)
        info->boundaries[k].at = static_cast<int16_t>(n == 1 ? (k == 0 ? d : e - info->sample_width) : d + k * sw);
    if (n > 1 && profileLen > 0) {
        uint8_t* profile = reinterpret_cast<uint8_t*>(start) + avail - profileLen;
        const int64_t room = (static_cast<int64_t>(avail) - profileLen - static_cast<int64_t>(fixed)) /
                             static_cast<int64_t>(sizeof(SplitRun));
        int total = 0;
        for (int k = 0; k <= n; ++k) {
            boundaryProfile(b, info, info->boundaries[k].at, profile, profileLen);
            SplitRun* out = info->runs + total;
            const int c = splitRunsOf(profile, profileLen, out, room - total);
            if (c < 0) return 24;
            info->boundaries[k].run_count = c;
            info->boundaries[k].run_list = out;
            total += c;
        }
        info->run_total = static_cast<int16_t>(std::min(total, 32767));
        hvGetSlope(info);
    }
    hvConnectKariSplitRect(info);
    b->strip_count = static_cast<int8_t>(info->count);
    b->low_mark = kConnectedAt + sizeof(ConnectedSplit) * info->count;
    return 0;
}

}  // extern "C"
