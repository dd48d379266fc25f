// Division of a piece that is too long for one character: at positions where all three bands
// across the line can be cut, or, for a flat piece with a rule along an edge, into the runs of
// ink between the rules.
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace glyvon;

namespace {

constexpr int kNotDivided = 0, kDivFewParts = 30801, kDivManyParts = 30802, kDivNoNode = 700;
constexpr size_t kWorkWords = offsetof(BlockInfo, size) - offsetof(BlockInfo, work);
static_assert(kWorkWords == 9 * sizeof(uint64_t));

enum class DivForm { horizontal, vertical, rdd };

struct Run {
    int first, last;
};

void restoreWork(BlockInfo* b, const uint64_t* saved) {
    std::memcpy(reinterpret_cast<uint8_t*>(b) + offsetof(BlockInfo, work), saved, kWorkWords);
}

// Free room behind the work buffer's used part, 4-aligned; null when fewer than `need` bytes.
uint8_t* reuseStart(BlockInfo* b, uint64_t need) {
    if (!b->work.base || b->work.used >= b->work.size) return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(b->work.base);
    const uintptr_t start = (base + b->work.used + 3) & ~static_cast<uintptr_t>(3);
    if (start - base >= b->work.size || b->work.size - (start - base) < need) return nullptr;
    return reinterpret_cast<uint8_t*>(start);
}

std::vector<Run> runsOf(const uint8_t* proj, int from, int to, int origin) {
    std::vector<Run> runs;
    SegPosPair pairs[16];
    SegPosList list{0, pairs};
    int pos = from;
    const int n = ocrGetPosList(proj, &pos, &to, origin, &list, 16);
    for (int i = 0; i < n; ++i) runs.push_back({pairs[i].first, pairs[i].last});
    return runs;
}

// Common cut positions of the three bands' runs.
std::vector<int> cutOverlap(std::vector<Run> bands[3]) {
    std::vector<int> cuts;
    size_t at[3] = {0, 0, 0};
    while (cuts.size() < 16) {
        int e = INT32_MAX;
        for (int k = 0; k < 3; ++k)
            if (at[k] < bands[k].size()) e = std::min(e, bands[k][at[k]].last);
        if (e == INT32_MAX) break;
        std::vector<Run*> ended;
        for (int k = 0; k < 3; ++k)
            if (at[k] < bands[k].size() && bands[k][at[k]].last == e) ended.push_back(&bands[k][at[k]++]);
        int s = INT32_MAX;
        for (int k = 0; k < 3; ++k)
            if (at[k] < bands[k].size()) s = std::min(s, bands[k][at[k]].first);
        if (s == INT32_MAX) break;
        if (s >= e - 1) {
            cuts.push_back(e);
            for (Run* r : ended) r->last = e - 1;
            for (int k = 0; k < 3; ++k)
                if (at[k] < bands[k].size() && bands[k][at[k]].first == s) bands[k][at[k]].first = e + 1;
        }
    }
    return cuts;
}

void checkOverlapPos(int W, std::vector<int>& cuts, int first, int last) {
    const int m = std::max(W / 10, 8);
    std::vector<int> kept;
    int limit = last;
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it)
        if (first < *it && *it < limit && limit - *it >= m) {
            kept.insert(kept.begin(), *it);
            limit = *it;
        }
    if (!kept.empty() && kept.front() - first < m) kept.erase(kept.begin());
    cuts = kept;
}

struct Divider {
    LineInfo* line;
    CharInfo* piece;
    BlockInfo* b;
    DivForm form;
    uint64_t saved[9];
    bool vertical() const { return form != DivForm::horizontal; }
    int along0() const { return vertical() ? piece->y : piece->x; }
    int alongLen() const { return vertical() ? piece->height : piece->width; }
    int acrossLen() const { return vertical() ? piece->width : piece->height; }
    uint8_t* proj() const { return static_cast<uint8_t*>(b->projection); }

    // Runs along the piece of the across band [o0, o1) (offsets from the band-1 side).
    std::vector<Run> bandRuns(int o0, int o1) {
        const SegImage& im = b->image;
        const int from = along0(), to = along0() + alongLen() - 1;
        if (o1 <= o0) return {};
        if (!vertical()) {
            std::memset(proj(), 0, static_cast<size_t>(to / 8 - from / 8 + 1));
            ocrXAreaProject(im.data, im.row_bytes, from, to, piece->y + o0, o1 - o0, proj());
            return runsOf(proj(), from, to, from & ~7);
        }
        std::memset(proj(), 0, static_cast<size_t>((alongLen() + 7) / 8));
        const int c0 = form == DivForm::rdd ? piece->x + piece->width - o1 : piece->x + o0;
        ocrYAreaProject(im.data, im.row_bytes, from, to, c0, o1 - o0, proj(), b->line_work);
        return runsOf(proj(), from, to, from);
    }

    // The part keeps its along stretch and takes the ink's extent across, within [c0, c1].
    bool fill(CharInfo* c, int a0, int a1, int c0, int c1) {
        const SegImage* im = &b->image;
        if (!vertical()) {
            const int t = ocr_findtop(im, a0, a1, c0, c1);
            const int bt = t < 0 ? -1 : ocr_findbottom(im, a0, a1, c1, t);
            if (t < 0 || bt < 0) return false;
            ocrhSetCharData(c, static_cast<int16_t>(a0), static_cast<int16_t>(t), static_cast<int16_t>(a1 - a0 + 1),
                            static_cast<int16_t>(bt - t + 1));
        } else {
            const int l = ocr_findleft(im, a0, a1, c0, c1);
            const int r = l < 0 ? -1 : ocr_findright(im, a0, a1, c1, l);
            if (l < 0 || r < 0) return false;
            ocrvSetCharData(c, static_cast<int16_t>(l), static_cast<int16_t>(a0), static_cast<int16_t>(r - l + 1),
                            static_cast<int16_t>(a1 - a0 + 1));
        }
        return true;
    }

    struct Part {
        int a0, a1, c0, c1;  // along stretch and across search range (image coordinates)
    };

    // Replaces the piece by the parts; false (the piece as it was) when a part has no ink or no
    // node is free (`noNode` tells which).
    bool apply(const std::vector<Part>& parts, bool& noNode) {
        noNode = false;
        const CharInfo original = *piece;
        std::vector<CharInfo*> made;
        made.reserve(parts.size());  // nothing below allocates once the piece starts changing
        CharInfo* at = piece;
        bool ok = fill(piece, parts[0].a0, parts[0].a1, parts[0].c0, parts[0].c1);
        for (size_t i = 1; ok && i < parts.size(); ++i) {
            CharInfo* c = ocrAddChar(at);
            if (!c) {
                noNode = true;
                ok = false;
                break;
            }
            made.push_back(c);
            ok = fill(c, parts[i].a0, parts[i].a1, parts[i].c0, parts[i].c1);
            at = c;
        }
        if (!ok) {
            for (CharInfo* c : made) OCRSeg_DeleteData(c);
            *piece = original;
            return false;
        }
        if (vertical()) ocrvSetNextCharData(at);
        else ocrhSetNextCharData(at);
        return true;
    }

    int overlapCut(std::vector<Run> bands[3]) {
        std::vector<int> cuts = cutOverlap(bands);
        const int first = along0(), last = along0() + alongLen() - 1;
        checkOverlapPos(line->char_width, cuts, first, last);
        if (cuts.empty()) return kNotDivided;
        std::vector<Part> parts;
        const int c0 = vertical() ? piece->x : piece->y, c1 = c0 + acrossLen() - 1;
        int from = first;
        for (int c : cuts) {
            parts.push_back({from, c, c0, c1});
            from = c + 1;
        }
        parts.push_back({from, last, c0, c1});
        bool noNode = false;
        if (!apply(parts, noNode)) return kNotDivided;
        return cuts.size() <= 2 ? kDivFewParts : kDivManyParts;
    }

    int betweenRules(const std::vector<Run> bands[3]) {
        const int w = alongLen(), h = acrossLen();
        const bool one1 = bands[0].size() == 1, one3 = bands[2].size() == 1;
        int e1, e3;  // rule expectations of the band-1 and band-3 edges
        if (8 * h < w) {
            if (one1 && one3) e1 = e3 = 1;
            else if (one1 || one3) e1 = one1 ? 1 : -1, e3 = one3 ? 1 : -1;
            else e1 = e3 = 0;
        } else if (2 * h < w) {
            e1 = one1 ? 1 : -1;
            e3 = one3 ? 1 : -1;
        } else {
            return kNotDivided;
        }
        if (e1 == -1 && e3 == -1) return kNotDivided;
        int S = 0, T = 0, B = 0;
        const SegImage& im = b->image;
        if (form == DivForm::horizontal) {
            int far = e3, near = e1;
            if (ocrhGetLineWidth(piece, &far, &near, &S) != 0) return kNotDivided;
            T = near == -1 ? 0 : near;
            B = far == -1 ? 0 : far;
        } else {
            int far = e1, near = e3;  // band 1 lies on the right
            if (ocrvGetLineWidth(piece, &far, &near, &S) != 0) return kNotDivided;
            T = far == -1 ? 0 : far;
            B = near == -1 ? 0 : near;
        }
        if ((T <= 0 && B <= 0) || S == 0) return kNotDivided;
        const int x = piece->x, y = piece->y, from = along0(), to = along0() + w - 1;
        std::vector<Run> runs;
        if (form == DivForm::horizontal) {
            std::memset(proj(), 0, static_cast<size_t>(to / 8 - from / 8 + 1));
            ocrhGetNoLineProject(im.data, im.row_bytes, from, to, y, h, B, T, S, proj());
        } else {
            std::memset(proj(), 0, static_cast<size_t>((w + 7) / 8));
            ocrvGetNoLineProject(im.data, im.row_bytes, from, to, x, h, T, B, S, proj());
        }
        const int origin = form == DivForm::horizontal ? from & ~7 : from;
        for (int pos = from; pos <= to;) {
            SegPosPair pairs[16];
            SegPosList list{0, pairs};
            const int n = ocrGetPosList(proj(), &pos, &to, origin, &list, 16);
            for (int i = 0; i < n; ++i) runs.push_back({pairs[i].first, pairs[i].last});
            if (n < 16) break;
        }
        const int aS = std::abs(S);
        std::vector<Part> parts;
        const SegSizes* sizes = reinterpret_cast<const SegSizes*>(&b->min_char_size);
        for (const Run& r : runs) {
            const int c0 = r.first, c1 = r.last;
            int lo, hi;
            if (form == DivForm::horizontal) {
                lo = y + T + (S <= 0 ? (x + w - c0) / aS : (c1 + 1 - x) / S);
                hi = y + h - 1 - B - (S <= 0 ? (c1 + 1 - x) / aS : (x + w - c0) / S);
                if (T <= 0) lo = y;
                if (B <= 0) hi = y + h - 1;
            } else {
                lo = x + B + (S <= 0 ? (c1 + 1 - y) / aS : (y + w - c0) / S);
                hi = x + h - 1 - T - (S <= 0 ? (y + w - c0) / aS : (c1 + 1 - y) / S);
                if (B <= 0) lo = x;
                if (T <= 0) hi = x + h - 1;
            }
            lo = std::max(lo, 0);
            hi = std::min(hi, (form == DivForm::horizontal ? im.height : im.width) - 1);
            if (lo > hi) return kNotDivided;
            const SegImage* p = &im;
            int t, bt;
            if (form == DivForm::horizontal) {
                t = ocr_findtop(p, c0, c1, lo, hi);
                bt = t < 0 ? -1 : ocr_findbottom(p, c0, c1, hi, t);
            } else {
                t = ocr_findleft(p, c0, c1, lo, hi);
                bt = t < 0 ? -1 : ocr_findright(p, c0, c1, hi, t);
            }
            if (t < 0 || bt < 0) return kNotDivided;
            const int pw = form == DivForm::horizontal ? c1 - c0 + 1 : bt - t + 1;
            const int ph = form == DivForm::horizontal ? bt - t + 1 : c1 - c0 + 1;
            const int px = form == DivForm::horizontal ? c0 : t, py = form == DivForm::horizontal ? t : c0;
            if (ocrValidBlock(sizes, pw, ph, static_cast<int16_t>(std::min(pw, 32767))) ||
                ocrNotSeparator(im.data, im.row_bytes, px, py, pw, ph, b->separator_gap))
                parts.push_back({c0, c1, t, bt});
        }
        if (parts.empty()) return kNotDivided;
        bool sidesDropped = false;
        if (T > 0 && B > 0 && parts.size() > 2) {
            const int M = std::max(T, B);
            const int U = h / aS + 1 + (11 * M + 12) / 10;
            const int V = ((h - B - T - 2 * w / aS) * 9 - 9) / 10;
            auto box = [&](const Part& p) { return p.a1 - p.a0 + 1 <= U && p.c1 - p.c0 + 1 >= V; };
            if (box(parts.front()) && box(parts.back())) {
                parts.erase(parts.begin());
                parts.pop_back();
                sidesDropped = true;
            }
        }
        CharInfo* after = piece->next_char;
        bool noNode = false;
        if (!apply(parts, noNode)) return noNode ? kDivNoNode : kNotDivided;
        if (sidesDropped) {
            piece->space = 32767;
            if (after) after->space = 32767;
        }
        return parts.size() <= 3 ? kDivFewParts : kDivManyParts;
    }

    int run() {
        if (acrossLen() <= 2) return kNotDivided;
        const int res = vertical() ? ocrvInitReuseProjWork(b, saved, piece->height)
                                   : ocrhInitReuseProjWork(b, saved, piece->x, piece->width);
        if (res != 0) return kNotDivided;
        // The work words go back on every way out, a failed allocation of a run list too.
        struct Restore {
            BlockInfo* b;
            const uint64_t* saved;
            ~Restore() { restoreWork(b, saved); }
        } restore{b, saved};
        const int A = acrossLen();
        std::vector<Run> bands[3] = {bandRuns(0, A / 3), bandRuns(A / 3, 2 * A / 3), bandRuns(2 * A / 3, A)};
        int result = kNotDivided;
        if (!bands[0].empty() || !bands[1].empty() || !bands[2].empty()) {
            if (form == DivForm::rdd || b->divide_switch == 1) {
                std::vector<Run> copy[3] = {bands[0], bands[1], bands[2]};
                result = overlapCut(copy);
            }
            if (result == kNotDivided && form != DivForm::vertical) result = betweenRules(bands);
        }
        return result;
    }
};

int segDivide(void* lineNode, void* pieceNode, DivForm form) {
    LineInfo* l = asLine(lineNode);
    CharInfo* p = asChar(pieceNode);
    BlockInfo* b = l ? blockOf(l) : nullptr;
    if (!l || !p || !b || p->width < 1 || p->height < 1) return kNotDivided;
    try {
        Divider d{l, p, b, form, {}};
        return d.run();
    } catch (...) {
        return kNotDivided;  // out of memory for a run list: the piece stays as it was
    }
}

}  // namespace

extern "C" {

int ocrhInitReuseProjWork(BlockInfo* b, uint64_t* saved, int x, int width) {
    const uint64_t B = static_cast<uint64_t>(((x + width - 1) / 8 - x / 8 + 4) & ~3);
    uint8_t* start = reuseStart(b, B + sizeof(LineWork));
    if (!start) return -1;
    OCRSeg_ResetBlockWork(b);
    std::memcpy(saved, reinterpret_cast<uint8_t*>(b) + offsetof(BlockInfo, work), kWorkWords);
    b->projection = start;
    b->slant_projection = nullptr;
    b->line_work = reinterpret_cast<LineWork*>(start + B);
    std::memset(b->line_work, 0, sizeof(LineWork));
    b->scan_started = 1;
    b->column_buffer = 0;
    return 0;
}

int ocrvInitReuseProjWork(BlockInfo* b, uint64_t* saved, int height) {
    const uint64_t B = static_cast<uint64_t>(((height + 7) / 8 + 3) & ~3);
    uint8_t* start = reuseStart(b, 9 * B + sizeof(LineWork));
    if (!start) return -1;
    OCRSeg_ResetBlockWork(b);
    std::memcpy(saved, reinterpret_cast<uint8_t*>(b) + offsetof(BlockInfo, work), kWorkWords);
    b->projection = start;
    b->slant_projection = nullptr;
    b->line_work = reinterpret_cast<LineWork*>(start + B);
    std::memset(b->line_work, 0, sizeof(LineWork));
    b->line_work->planes = start + B + sizeof(LineWork);
    b->line_work->plane_capacity = static_cast<int32_t>(B);
    b->scan_started = 1;
    b->column_buffer = 1;
    return 0;
}

int ocrhSegDivide(void* line, void* piece) { return segDivide(line, piece, DivForm::horizontal); }
int ocrvSegDivide(void* line, void* piece) { return segDivide(line, piece, DivForm::vertical); }
int ocrvSegDivide_RDD(void* line, void* piece) { return segDivide(line, piece, DivForm::rdd); }

}  // extern "C"
