// The line adjustment: averages with division, ruby check, grouping, frame reduction and
// try-adjust run in order over one line, with the direction's members handed down in a table.
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstring>

using namespace glyvon;

namespace {

constexpr int kRebuilt = 30700;
constexpr int kNoRuby = 31101, kRubyMade = 31102;

enum class Pass { plain, rdd, viterbi };

int groupFixedPitch2(LineInfo* l, const AdjustOps*) { return hGroupingBlockFixedPitch2(l); }
int groupRdd(LineInfo* l, const AdjustOps*) { return ocrvGroupingBlock_RDD(l); }
int groupVertical(LineInfo* l, const AdjustOps*) { return vGroupingBlock(l); }
int groupHViterbi(LineInfo* l, const AdjustOps*) { return hGroupingBlock_for_Viterbi(l); }
int groupVViterbi(LineInfo* l, const AdjustOps*) { return vGroupingBlock_for_Viterbi(l); }

void clearGrouping(LineInfo* l) {
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        c->group_order = 0;
        c->pitch_mark = 0;
        c->num_from = 0;
        c->num_to = 0;
    }
}

int averages(LineInfo* l, Pass pass) {
    switch (pass) {
    case Pass::rdd: return ocrSetAverage_RDD(l);
    case Pass::viterbi: return ocrSetAverage_for_Viterbi(l);
    default: return ocrSetAverage(l);
    }
}

int adjustPass(LineInfo* l, bool first, const AdjustOps* ops, Pass pass) {
    BlockInfo* b = blockOf(l);
    int r = averages(l, pass);
    if (r != 0) return r;
    if (first && b && b->adjust_switch == 1) {
        r = ops->ruby_check(l);
        if (r != 0) return r;
    }
    if (!l->next_line) {
        if ((r = ops->group_block(l, ops)) != 0) return r;
        if (first) {
            r = ops->reduce_frame(l);
            if (r == kRebuilt) {
                clearGrouping(l);
                return kRebuilt;
            }
            if (r != 0) return r;
        }
        return pass == Pass::viterbi ? 0 : ops->try_adjust(l);
    }
    LineInfo* R = l->next_line;
    if ((r = averages(l, pass)) != 0 || (r = averages(R, pass)) != 0) return r;
    if ((r = ops->group_block(l, ops)) != 0 || (r = ops->group_block(R, ops)) != 0) return r;
    if (first) {
        const int r1 = ops->reduce_frame(l);
        if (r1 != 0 && r1 != kRebuilt) return r1;
        const int r2 = ops->reduce_frame(R);
        if (r2 != 0 && r2 != kRebuilt) return r2;
        if (r1 == kRebuilt || r2 == kRebuilt) {
            clearGrouping(l);
            clearGrouping(R);
            return kRebuilt;
        }
    }
    if (pass == Pass::viterbi) return 0;
    if ((r = ops->try_adjust(l)) != 0) return r;
    return ops->try_adjust(R);
}

LineInfo* lastOfChain(LineInfo* l) {
    for (long i = 0; l->next_line && i < kWalkLimit; ++i) l = l->next_line;
    return l;
}

// The outer loop over the line alone, then over what a rebuilt first pass left behind it.
int outerLoop(LineInfo* line, bool first, const AdjustOps* ops, Pass pass) {
    BlockInfo* b = blockOf(line);
    LineInfo* n0 = line->next_line;
    line->next_line = nullptr;
    int r = adjustPass(line, first, ops, pass);
    if (r == kRebuilt) {
        for (LineInfo* c = line; c;) {
            LineInfo* N = c->next_line;
            c->next_line = nullptr;
            r = adjustPass(c, false, ops, pass);
            LineInfo* last = lastOfChain(c);
            last->next_line = N;
            if (N) N->prev_line = last;
            if (!N || r != 0) break;
            c = N;
        }
    }
    LineInfo* last = lastOfChain(line);
    last->next_line = n0;
    if (n0) n0->prev_line = last;
    if (b) b->error = static_cast<uint64_t>(r);
    return r;
}

void pitchEntries(AdjustOps& ops, bool& first, int pitchMode, bool viterbi) {
    if (pitchMode == 1 || (!viterbi && pitchMode == 4)) {
        ops.pitch_from_front = ocrhPitchFromFrontFixedPitch;
        ops.pitch_from_rear = ocrhPitchFromRearFixedPitch;
        first = false;
    } else if (pitchMode == 2) {
        ops.pitch_from_front = ocrhPitchFromFront;
        ops.pitch_from_rear = ocrhPitchFromRearRightBase;
        first = true;
    } else {
        ops.pitch_from_front = ocrhPitchFromFront;
        ops.pitch_from_rear = ocrhPitchFromRear;
        first = true;
    }
}

// 41, 42, 43 or 0 with the line's open block.
int checkLine(void* node, LineInfo*& l, BlockInfo*& b) {
    l = asLine(node);
    if (!l) return 41;
    b = blockOf(l);
    if (!b || b->state != 2) return 42;
    ocrResetError(b);
    if (l->char_count <= 0) {
        b->error = 43;
        return 43;
    }
    return 0;
}

int rubyCheck(LineInfo* l, int direction) {
    const int W = l->char_width;
    if (W < 1) return 0;
    int bins[15] = {};
    int count = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        const int along = direction == 0 ? c->width : c->height;
        const int across = direction == 0 ? c->height : c->width;
        if (along <= W / 2) continue;
        const int bin = std::clamp((20 * across + W) / (2 * W) - 5, 0, 14);
        ++bins[bin];
        ++count;
    }
    if (count <= 3) return 0;
    auto hood = [&](int i) { return bins[i - 1] + bins[i] + bins[i + 1]; };
    int p = 1;
    for (int c = 2; c <= 13; ++c)
        if (bins[c] > bins[p] || (bins[c] == bins[p] && hood(c) >= hood(p))) p = c;
    int j = p;
    while (j + 1 <= 13 && bins[j + 1] != 0) ++j;
    if (j >= 13) return 0;
    bool above = false;
    for (int k = j + 2; k <= 14; ++k) above |= bins[k] != 0;
    if (!above) return 0;
    const int limit = W * (2 * j + 13) / 20, main = W * (p + 4) / 10;
    const int r = direction == 0 ? ocrhPickRuby(l, limit, main)
                                 : (direction == 2 ? ocrvPickRuby_RDD(l, limit, main) : ocrvPickRuby(l, limit, main));
    return r == kNoRuby || r == kRubyMade ? 0 : r;
}

inline bool fadjPix(const SegImage* im, int x, int y) {
    return x >= 0 && y >= 0 && x < im->width && y < im->height &&
           (im->data[static_cast<int64_t>(y) * im->row_bytes + x / 8] & ocrBitmask[x & 7]);
}

// Black pixels of column x (vertical = false: of row y) in the rectangle, counted up to `cap`.
int lineCountAt(const SegImage* im, bool column, int at, int from, int to, int cap) {
    int n = 0;
    for (int i = from; i <= to && n < cap; ++i) n += column ? fadjPix(im, at, i) : fadjPix(im, i, at);
    return n;
}

// Trims fringe columns (direction 1) or rows (other directions) from the rectangle's edges.
void realCharRect(CharInfo* c, const SegImage* im, int direction, int W) {
    if (c->width <= 5 && c->height <= 5) return;
    int left = c->x, right = c->x + c->width - 1, top = c->y, bottom = c->y + c->height - 1;
    const int T = W < 75 ? 5 : W / 15;
    const bool columns = direction == 1;
    for (int side = 0; side < 2; ++side) {
        for (int cuts = 0; cuts < 2; ++cuts) {
            const int extent = columns ? right - left + 1 : bottom - top + 1;
            if (extent < 6) break;
            const int step = side == 0 ? 1 : -1;
            const int edge = columns ? (side == 0 ? left : right) : (side == 0 ? top : bottom);
            const int lo = columns ? top : left, hi = columns ? bottom : right;
            int reachLo = 1 << 30, reachHi = -(1 << 30), blackCount = 0, inkLo = 1 << 30, inkHi = -(1 << 30);
            int i = 0;
            bool cut = false;
            for (; i < 5; ++i) {
                const int at = edge + step * i;
                if (columns ? (at < left || at > right) : (at < top || at > bottom)) break;
                const int n = lineCountAt(im, columns, at, lo, hi, T);
                if (n >= T) break;
                if (n == 0) {
                    if (i < 1) break;
                    const int reach = reachHi < reachLo ? 0 : reachHi - reachLo + 1;
                    const int pieceExtent = columns ? bottom - top + 1 : right - left + 1;
                    if (columns ? 2 * reach >= pieceExtent : 3 * reach >= pieceExtent) break;
                    int ne;
                    if (columns) ne = side == 0 ? ocr_findleft(im, top, bottom, at, right) : ocr_findright(im, top, bottom, at, left);
                    else ne = side == 0 ? ocr_findtop(im, left, right, at, bottom) : ocr_findbottom(im, left, right, at, top);
                    if (ne < 0) break;
                    if (columns) {
                        const int remain = side == 0 ? right - ne : ne - left;
                        if (i >= T / 2 && remain > W / 3) break;
                        (side == 0 ? left : right) = ne;
                    } else {
                        const int spread = inkHi < inkLo ? 0 : inkHi - inkLo;
                        const int moved = side == 0 ? ne - (edge + i) : (edge - i) - ne;
                        bool keep = false;
                        if (side == 0) {
                            if ((i > 3 && spread > 1) || (i > 2 && spread > 2)) {
                                const int density = blackCount * 100 / (i * (spread + 1));
                                keep = density >= 55 && (W < 16 || moved <= W / 8);
                            }
                        } else if (!(i <= T / 2 || spread + 1 < T)) {
                            const int density = blackCount * 100 / (i * (spread + 1));
                            keep = density >= 55 && (W < 16 || moved <= W / 8);
                        }
                        if (keep) break;
                        (side == 0 ? top : bottom) = ne;
                    }
                    cut = true;
                    break;
                }
                blackCount += n;
                for (int k = lo; k <= hi; ++k) {
                    const int x = columns ? at : k, y = columns ? k : at;
                    if (!fadjPix(im, x, y)) continue;
                    inkLo = std::min(inkLo, k);
                    inkHi = std::max(inkHi, k);
                    // The fringe's reach: ink that has ink next to it across the line.
                    const int x2 = columns ? at : k, yb = columns ? k + 1 : at, ya = columns ? k - 1 : at;
                    const int xb = columns ? at : k + 1, xa = columns ? at : k - 1;
                    if (columns ? fadjPix(im, x2, yb) : fadjPix(im, xb, y)) reachLo = std::min(reachLo, k);
                    if (columns ? fadjPix(im, x2, ya) : fadjPix(im, xa, y)) reachHi = std::max(reachHi, k);
                }
            }
            if (!cut) break;
        }
    }
    c->x = static_cast<int16_t>(left);
    c->y = static_cast<int16_t>(top);
    c->width = static_cast<int16_t>(right - left + 1);
    c->height = static_cast<int16_t>(bottom - top + 1);
}

bool removeNoise(LineInfo* l, CharInfo* c, int W, int direction) {
    const int w = c->width, h = c->height;
    if (w <= W / 15 && h <= W / 8) {
        CharInfo* p = asChar(c->prev_char);
        const bool accent = direction == 1 && p && p->height >= W / 2 && p->width <= W / 8 && c->x - p->x >= 0 &&
                            c->x - p->x <= W / 8 && p->x + p->width - c->x - w >= 0 && p->x + p->width - c->x - w <= W / 8;
        if (!accent) return true;
    } else {
        int need = 0;
        if ((w <= W / 2 && h <= W / 15) || (w <= W / 15 && h < W / 2) || (w < W / 8 && h < W / 4) || (w < W / 4 && h < W / 8))
            need = 50;
        else if (w <= W / 15 || h <= W / 15)
            need = 20;
        else if (w <= W / 8 || h <= W / 8)
            need = 15;
        else if (w <= W / 6 || h <= W / 6)
            need = 6;
        if (need && GetBlackPixelRatio(l, c) < need) return true;
    }
    if (w <= W / 3 && h <= W / 3) {
        const int M = std::max<int>(W, l->char_height);
        const int nextSpace = c->next_char ? c->next_char->space : 10 * W;
        if (c->space > 2 * M && nextSpace > 2 * M) return true;
    }
    return false;
}

}  // namespace

extern "C" {

int hRubyCheck(LineInfo* l) { return asLine(l) ? rubyCheck(l, 0) : 0; }
int vRubyCheck(LineInfo* l) { return asLine(l) ? rubyCheck(l, 1) : 0; }
int vRubyCheck_RDD(LineInfo* l) { return asLine(l) ? rubyCheck(l, 2) : 0; }

void GetRealCharRect(CharInfo* c, const SegImage* image, int direction, int W) {
    if (asChar(c) && image && image->data) realCharRect(c, image, direction, W);
}

int AdjustBlock(LineInfo* l, int first, const AdjustOps* ops) { return adjustPass(l, first != 0, ops, Pass::plain); }
int AdjustBlock_RDD(LineInfo* l, int first, const AdjustOps* ops) { return adjustPass(l, first != 0, ops, Pass::rdd); }
int AdjustBlock_for_Viterbi(LineInfo* l, int first, const AdjustOps* ops) {
    return adjustPass(l, first != 0, ops, Pass::viterbi);
}

int OCRSeg_Adjust(void* node, int) {
    LineInfo* l;
    BlockInfo* b;
    if (const int r = checkLine(node, l, b)) return r;
    AdjustOps ops{};
    Pass pass = Pass::plain;
    if (b->direction == 0) {
        ops.ruby_check = hRubyCheck;
        ops.group_block = b->pitch_mode == 1 ? hGroupingBlockFixedPitch
                                             : (b->pitch_mode == 4 ? groupFixedPitch2 : hGroupingBlock);
        ops.reduce_frame = ocrhReduceFrame;
        ops.try_adjust = ocrhTryAdjust;
    } else if (b->direction == 2) {
        ops.ruby_check = vRubyCheck_RDD;
        ops.group_block = groupRdd;
        ops.reduce_frame = ocrvReduceFrame_RDD;
        ops.try_adjust = ocrvTryAdjust_RDD;
        pass = Pass::rdd;
    } else {
        ops.ruby_check = vRubyCheck;
        ops.group_block = groupVertical;
        ops.reduce_frame = ocrvReduceFrame;
        ops.try_adjust = ocrvTryAdjust;
    }
    bool first = true;
    pitchEntries(ops, first, b->pitch_mode, false);
    return outerLoop(l, first, &ops, pass);
}

int OCRSeg_Adjust_for_Viterbi(void* node) {
    LineInfo* l;
    BlockInfo* b;
    if (const int r = checkLine(node, l, b)) return r;
    AdjustOps ops{};
    if (b->direction == 0) {
        ops.ruby_check = hRubyCheck;
        ops.group_block = b->pitch_mode == 1 ? hGroupingBlockFixedPitch : groupHViterbi;
        ops.reduce_frame = ocrhReduceFrame;
    } else {
        ops.ruby_check = vRubyCheck;
        ops.group_block = groupVViterbi;
        ops.reduce_frame = ocrvReduceFrame;
    }
    ops.try_adjust = ocrhvTryAdjust_for_Viterbi;
    bool first = true;
    pitchEntries(ops, first, b->pitch_mode, true);
    LineInfo* n0 = l->next_line;
    l->next_line = nullptr;
    OCRSeg_FindCharWidth(l);
    const int W = l->char_width;
    if (W > 7) {
        for (CharInfo* c = l->first_char; c;) {
            CharInfo* next = c->next_char;
            if (removeNoise(l, c, W, b->direction)) OCRSeg_RemoveCharData(c);
            c = next;
        }
    }
    int tallest = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        GetRealCharRect(c, &b->image, b->direction == 0 ? 0 : b->direction, W);
        tallest = std::max<int>(tallest, b->direction == 0 ? c->height : c->width);
    }
    l->char_height = static_cast<int16_t>(tallest);
    l->next_line = n0;
    if (!l->first_char) {
        b->error = 43;
        return 43;
    }
    return outerLoop(l, first, &ops, Pass::viterbi);
}

}  // extern "C"
