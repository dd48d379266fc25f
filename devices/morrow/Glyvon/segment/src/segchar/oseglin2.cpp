// Line completion: strips of an assembled line that came out much thinner than their neighbours
// are extended toward where the neighbours end; strips too thin to be text leave the line.
#include "SegLineScan.h"

#include <algorithm>
#include <cstring>

namespace glyvon {

namespace {

int thicknessOf(const ScanContext& s, const StripInfo& st) {
    return s.vertical ? st.line_top - st.line_bottom : st.line_bottom - st.line_top;
}

void dropStrip(const ScanContext& s, StripInfo& st) {
    st.pending = 2;
    clearPart(s, st, static_cast<uint8_t*>(s.block->projection));
}

// Extends a strip's part of the line to `target` (horizontal: down, vertical: left), then on while
// the ink goes on.
void addBuf(const ScanContext& s, StripInfo& st, int target) {
    const SegRect& r = s.block->area;
    if (!s.vertical) {
        if (st.scan_pos >= target) return;
        const int y1 = r.y + r.height;
        const int c = std::min(target, y1);
        int reached = c;
        if (st.scan_pos < c) {
            bool black = false;
            for (int y = st.scan_pos; y < c; ++y) black = testLine(s, st, y);
            if (black) {
                reached = y1;
                for (int y = c; y < y1; ++y)
                    if (!testLine(s, st, y)) {
                        reached = y;
                        break;
                    }
            }
        }
        st.line_bottom = reached;
        st.scan_pos = reached;
    } else {
        if (st.scan_pos <= target) return;
        const int c = std::max(target + 1, r.x);
        int reached = c - 1;
        bool black = false;
        for (int x = st.scan_pos; x >= c; --x) black = testLine(s, st, x);
        if (black && st.scan_pos >= c) {
            reached = r.x - 1;
            for (int x = c - 1; x >= r.x; --x)
                if (!testLine(s, st, x)) {
                    reached = x;
                    break;
                }
        }
        st.line_bottom = reached;
        st.scan_pos = reached;
    }
    copyStrip(s, st);
}

}  // namespace

int moreProj(const ScanContext& s) {
    BlockInfo* b = s.block;
    StripInfo* strips = segStrips(b);
    const int n = b->strip_count;
    if (n == 1) {
        if (thicknessOf(s, strips[0]) >= b->min_char_size) return 0;
        dropStrip(s, strips[0]);
        return -1;
    }
    // Toward a neighbour's end: down (left for vertical) by the slant over the strips' distance.
    auto fromBefore = [&](const StripInfo& a, const StripInfo& st) {
        const int64_t sh = slantShift(b, st.start - a.start);
        return static_cast<int>(s.vertical ? a.line_bottom + sh : a.line_bottom - sh);
    };
    auto fromAfter = [&](const StripInfo& st, const StripInfo& bb) {
        const int64_t sh = slantShift(b, bb.start - st.start);
        return static_cast<int>(s.vertical ? bb.line_bottom - sh : bb.line_bottom + sh);
    };
    for (int k = 0; k < n; ++k) {
        StripInfo& st = strips[k];
        if (st.pending != 1) continue;
        const bool hasA = k > 0 && strips[k - 1].pending == 1;
        const bool hasB = k + 1 < n && strips[k + 1].pending == 1;
        const int t = thicknessOf(s, st);
        bool targeted = false;
        int target = 0;
        if (hasA && t < thicknessOf(s, strips[k - 1]) / 2) {
            targeted = true;
            target = hasB ? (strips[k - 1].line_bottom + strips[k + 1].line_bottom) / 2 : fromBefore(strips[k - 1], st);
        } else if (!hasA && hasB && t < thicknessOf(s, strips[k + 1]) / 2) {
            targeted = true;
            target = fromAfter(st, strips[k + 1]);
        } else if (!hasA && !hasB && t < b->min_char_size) {
            dropStrip(s, st);
            continue;
        }
        if (targeted && (s.vertical ? target < st.line_bottom : target > st.line_bottom)) addBuf(s, st, target);
    }
    for (int k = 0; k < n; ++k)
        if (strips[k].pending == 1) return 0;
    return -1;
}

}  // namespace glyvon
