// Character code assignment: every piece recognised, join groups decided between their two
// cuttings, noise pieces removed, and doubtful characters marked.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "GlyvonFlow.h"

namespace {

bool oneOf(unsigned code, std::initializer_list<unsigned> set) {
    return std::find(set.begin(), set.end(), code) != set.end();
}

unsigned code0(CharInfo* c) { return OCRGetCharCode(c, 0); }
int value0(CharInfo* c) { return int(OCRGetRecogValue(c, 0)); }

const std::initializer_list<unsigned> kJoinSet = {0x2424, 0x242B, 0x242C, 0x2431, 0x2432, 0x244B,
                                                  0x244F, 0x2450, 0x2451, 0x245B, 0x245C, 0x245D,
                                                  0x246A, 0x254F, 0x2550, 0x2551, 0x256A, 0x256B};
const std::initializer_list<unsigned> kLongMarks = {0x213C, 0x213D, 0x213E, 0x215D};

// Digits, Latin, Greek and Cyrillic letters.
bool letter(unsigned c) {
    return (c >= 0x2321 && c <= 0x2339) || (c >= 0x2341 && c <= 0x235A) || (c >= 0x2361 && c <= 0x237A) ||
           (c >= 0x2621 && c <= 0x2771);
}
bool kana(unsigned c) { return (c >= 0x2421 && c <= 0x2473) || (c >= 0x2521 && c <= 0x2576); }
bool dotLike(unsigned c) { return c == 0x2125 || c == 0x2126 || c == 0x217C; }

// The special pairs that decide a group whatever the values.
bool specialPair(unsigned J, unsigned X, unsigned Y) {
    return (oneOf(J, {0x242B, 0x242C}) && oneOf(X, {0x252B, 0x4E4F})) ||
           (oneOf(J, {0x254F, 0x2550, 0x2551}) && X == 0x254E) || (J == 0x244B && Y == 0x2433) ||
           (J == 0x256B && X == 0x254E && Y == 0x256C);
}

// w > 1.15 t, exactly.
bool wider115(int w, int t) { return w * 100 > 115 * t; }

int joinOneTwo(CharInfo* Jc, CharInfo* Xc, CharInfo* Yc, int a, int b, LineInfo* line) {
    const unsigned J = code0(Jc), X = code0(Xc), Y = code0(Yc);
    const int vJ = value0(Jc), vX = value0(Xc), vY = value0(Yc);
    const int t = line->char_width;
    const int gapXY = Yc->x - Xc->x - Xc->width;
    if (oneOf(J, kJoinSet) && (specialPair(J, X, Y) || vX < vJ || vY < vJ)) return 1;
    if (vJ > 6999 || (vX <= 8000 && vY < 8001)) {
        if (J == 0x2548 && oneOf(Y, kLongMarks)) return 0;
        if (letter(X)) return vX < vJ && vX < 7000 && !letter(Y) ? 1 : 0;
        if (letter(Y)) return vY < vJ && vY < 7000 ? 1 : 0;
        if (Yc->group_order != 1 && (dotLike(X) || dotLike(Y))) return 0;
        if (kana(J)) return 1;
        if (J > 0x3020 && X > 0x3020 && Y > 0x3020) return 1;
        if (J > 0x3020 && OCRSeg_IsSMALL(Xc) && Y > 0x3020 && Jc->width * 100 < 115 * t) return 1;
        if (gapXY > t / 10 || wider115(Jc->width, t) || Y <= 0x3020) return a >= b;
        return 1;
    }
    if (gapXY > t / 10 || wider115(Jc->width, t) || Y <= 0x3020) return 0;
    return 1;
}

int joinTwoOne(CharInfo* Xc, CharInfo* Yc, CharInfo* Jc, int a, int b) {
    const unsigned J = code0(Jc), X = code0(Xc), Y = code0(Yc);
    const int vJ = value0(Jc), vX = value0(Xc), vY = value0(Yc);
    if (oneOf(J, kJoinSet) && (specialPair(J, X, Y) || vX < vJ || vY < vJ)) return 0;
    if ((vJ < 7000 && (vX > 8000 || vY > 8000)) || (J == 0x2548 && oneOf(Y, kLongMarks))) return 1;
    if (letter(X)) {
        if (letter(Y)) return 1;
        if (vX > 6999 || vX >= vJ) return 1;
    } else if (letter(Y)) {
        return vY > 6999 || vY >= vJ ? 1 : 0;
    }
    if (Yc->group_order != 1 && (dotLike(X) || dotLike(Y))) return 1;
    return !kana(J) ? a >= b : 0;
}

// The base a voiced or semi-voiced kana is written over; 0 for one that needs none, -1 for none.
int voicedBase(unsigned J) {
    const unsigned cell = J & 0xFF, row = J >> 8;
    if (J == 0x255F) return 0;
    if (J == 0x2574) return 0x2526;
    if (row != 0x24 && row != 0x25) return -1;
    if (oneOf(cell, {0x2C, 0x2E, 0x30, 0x32, 0x34, 0x36, 0x38, 0x3A, 0x3C, 0x3E, 0x40, 0x42, 0x45, 0x47, 0x49, 0x50,
                     0x53, 0x56, 0x59, 0x5C}))
        return int(J - 1);
    if (oneOf(cell, {0x51, 0x54, 0x57, 0x5A, 0x5D})) return int(J - 2);
    return -1;
}

void setState(CharInfo* c, int n, uint8_t state) {
    for (; c && n > 0; --n, c = c->next_char) c->recog_state = state;
}

} // namespace

int jocr_hdiv_join_check(CharInfo* head, int P, int a, CharInfo* sec, int S, int b, LineInfo* line) {
    if (P == 1 && S == 2 && sec && sec->next_char) return joinOneTwo(head, sec, sec->next_char, a, b, line);
    if (P == 2 && S == 1 && head->next_char && sec) return joinTwoOne(head, head->next_char, sec, a, b);
    return a >= b;
}

int jocr_vdiv_join_check(CharInfo* head, int P, int a, CharInfo* sec, int S, int b, LineInfo*) {
    CharInfo *J, *M, *B;
    if (P == 1 && S == 2) {
        J = head;
        M = sec;
        B = sec ? sec->next_char : nullptr;
    } else if (P == 2 && S == 1) {
        M = head;
        B = head->next_char;
        J = sec;
    } else {
        return a >= b;
    }
    if (!J || !M || !B) return a >= b;
    const int base = voicedBase(code0(J));
    if (base < 0 || !OCRSeg_IsMARK(M) || (base != 0 && int(code0(B)) != base)) return a >= b;
    const int g = B->y - M->y - M->height;
    CharInfo* prev = OCRSetPrevChar(M);
    const int u = prev ? M->y - prev->y - prev->height : 32767;
    return g <= M->height && g <= u ? 1 : a >= b;
}

int onum_one_recog(VodraHandle* h, const RecImage* image, const RecRect* rect, uint16_t* codes, uint16_t* values,
                   int, int count) {
    if (!h || !h->dictionary || !h->recogniser) return 40003;
    RecRect r = *rect;
    switch (orec_recognition(h->recogniser, image, &r, codes, values, count)) {
    case 0: return 0;
    case 40000: return 40000;
    case 40001: return 40001;
    case -1: return 40007;
    default: return 40008;
    }
}

void remove_thin_noise(CharInfo* first, int count) {
    for (CharInfo* c = first; c && count > 0; --count) {
        CharInfo* next = c->next_char;
        if (c->width < 3 || c->height <= 2) OCRSeg_DeleteData(c);
        c = next;
    }
}

void h_noise_check(LineInfo* line) {
    if (line->join_mark != 0) return;
    const int t = line->char_width / 8, g = line->char_pitch;
    CharInfo* kept = nullptr;
    for (CharInfo* c = line->first_char; c;) {
        CharInfo* next = c->next_char;
        const bool stays = c->width > t || c->height > t || (kept && c->x - kept->x - kept->width < g) ||
                           (next && next->x - c->x - c->width < g);
        if (stays) kept = c;
        else OCRSeg_DeleteData(c);
        c = next;
    }
}

void v_noise_check(LineInfo* line) {
    if (line->join_mark != 0) return;
    const int t = line->char_width / 8;
    for (CharInfo* c = line->first_char; c;) {
        CharInfo* next = c->next_char;
        if (c->width <= t && c->height <= t) OCRSeg_DeleteData(c);
        c = next;
    }
}

namespace {

// The join group being read: P primary pieces from `head`, then S secondary pieces.
struct Group {
    CharInfo* head = nullptr;
    CharInfo* secondary = nullptr;
    int P = 0, S = 0, n = 0;
    long primarySum = 0, secondarySum = 0;
    int primaryAverage = 0;
    bool open() const { return head != nullptr; }
    void close() { *this = Group{}; }
};

// Deletes the whole group; answers the piece after it.
CharInfo* dropGroup(Group& g) {
    CharInfo* c = g.head;
    for (int i = 0; c && i < g.P + g.S; ++i) {
        CharInfo* next = c->next_char;
        OCRSeg_DeleteData(c);
        c = next;
    }
    g.close();
    return c;
}

// Decides the group after its last piece; answers the piece after the group.
CharInfo* decide(Group& g, CharInfo* last, LineInfo* line, bool vertical) {
    CharInfo* after = last->next_char;
    const int secondaryAverage = g.S > 0 ? int(g.secondarySum / g.S) : 0;
    const int keep = vertical ? jocr_vdiv_join_check(g.head, g.P, g.primaryAverage, g.secondary, g.S,
                                                     secondaryAverage, line)
                              : jocr_hdiv_join_check(g.head, g.P, g.primaryAverage, g.secondary, g.S,
                                                     secondaryAverage, line);
    if (keep) {
        CharInfo* head = g.head;
        OCRSeg_SelectPrimaryPattern(head);
        setState(head, g.P, 2);
        if (g.P >= 2 && g.S == 1) remove_thin_noise(head, g.P);
    } else {
        CharInfo* sec = g.secondary;
        OCRSeg_SelectSecondaryPattern(g.head);
        setState(sec, g.S, 3);
        if (g.S >= 2 && g.P == 1) remove_thin_noise(sec, g.S);
    }
    g.close();
    return after;
}

void reportLine(VodraHandle* h, LineInfo* l, bool vertical, VodraLineCallback callback) {
    if (!callback) return;
    const int len = l->end - l->start + 1;
    if (vertical) vodra_report_line(h, callback, l->pos - l->thickness + 1, l->start, l->thickness, len);
    else vodra_report_line(h, callback, l->start, l->pos, len, l->thickness);
}

// A cell the recogniser refuses stays in a frame line as a blank.
void blankCell(CharInfo* d, uint16_t* codes, uint16_t* values, int count) {
    std::fill(codes, codes + count, uint16_t{0});
    std::fill(values, values + count, uint16_t{0});
    codes[0] = 0x2121;
    values[0] = 10000;
    OCRSeg_FillCand(d, codes, values);
}

// Recognises the pieces of one line and resolves its join groups; in a frame line a refused cell
// outside a join group stays as a blank and any other failure ends the pass (40044).
int codeLine(VodraHandle* h, LineInfo* line, const RecImage& image, uint16_t* codes, uint16_t* values, int count,
             bool vertical, bool frame = false) {
    Group g;
    for (CharInfo* d = line->first_char; d;) {
        if (!g.open()) {
            int p = 0, s = 0;
            if (OCRSeg_GetJoinPattern(d, &p, &s) == 0 && p > 0) {
                g.head = d;
                g.P = p;
                g.S = s;
                g.n = 1;
            }
        }
        const RecRect rect{d->x, d->y, d->width, d->height};
        const bool blank = frame && OCRSeg_IsBlank(d);
        const int rc = blank ? 40001 : onum_one_recog(h, &image, &rect, codes, values, 0, count);
        if (!blank) OCRSeg_FillCand(d, codes, values);
        if (frame && rc != 0) {
            const bool refused = rc == 40000 || rc == 40001;
            if (!refused) return VODRA_INTERNAL;
            if (!g.open()) {
                blankCell(d, codes, values, count);
                d = d->next_char;
                continue;
            }
            if (d->width <= 0 || d->height <= 0 ||
                !((g.n > 0 && g.P >= 2 && g.S == 1) || (g.n < 0 && g.P == 1 && g.S >= 2)))
                return VODRA_INTERNAL;
        }
        if ((rc == 40001 || (frame && rc == 40000)) && g.open() && d->width > 0 && d->height > 0 &&
            ((g.n > 0 && g.P >= 2 && g.S == 1) || (g.n < 0 && g.P == 1 && g.S >= 2))) {
            CharInfo* next = d->next_char;
            CharInfo* prev = OCRSetPrevChar(d);
            const bool primary = g.n > 0;
            const bool first = primary ? d == g.head : d == g.secondary;
            OCRSeg_RemoveCharData(d);
            if (primary) {
                --g.P;
                if (first) {
                    g.head = next;
                } else if (g.n > g.P) {
                    // The previous piece ends the primary part now.
                    g.primaryAverage = int(g.primarySum / g.P);
                    g.secondary = next;
                    g.n = -1;
                }
            } else {
                --g.S;
                if (first) {
                    g.secondary = next;
                } else if (-g.n > g.S && prev) {
                    d = decide(g, prev, line, vertical);
                    continue;
                }
            }
            d = next;
            continue;
        }
        if (rc != 0) {
            if (g.open()) {
                d = dropGroup(g);
            } else {
                CharInfo* next = d->next_char;
                OCRSeg_DeleteData(d);
                d = next;
            }
            continue;
        }
        if (!g.open()) {
            d = d->next_char;
            continue;
        }
        if (g.n > 0) {
            g.primarySum += value0(d);
            if (g.n >= g.P) {
                g.primaryAverage = int(g.primarySum / g.P);
                g.secondary = d->next_char;
                g.n = -1;
                if (g.S <= 0) {
                    d = decide(g, d, line, vertical);
                    continue;
                }
            } else {
                ++g.n;
            }
            d = d->next_char;
            continue;
        }
        g.secondarySum += value0(d);
        if (-g.n >= g.S) {
            d = decide(g, d, line, vertical);
            continue;
        }
        --g.n;
        d = d->next_char;
    }
    return 0;
}

} // namespace

int vodriocr_code(VodraHandle* h, int, uint16_t* codes, uint16_t* values, VodraLineCallback callback) {
    BlockInfo* area = h->area;
    const bool vertical = area->direction != 0;
    const RecImage image{area->image.data, area->image.row_bytes};
    const int count = area->candidate_count;
    for (LineInfo* line = OCRSetTopLine(area); line;) {
        LineInfo* next = line->next_line;
        if (line->join_mark == 0) codeLine(h, line, image, codes, values, count, vertical);
        if (vertical) v_noise_check(line);
        else h_noise_check(line);
        if (!line->first_char) OCRSeg_DeleteData(line);
        else reportLine(h, line, vertical, callback);
        line = next;
    }
    return 0;
}

int vodriocr_code_frame(VodraHandle* h, int, uint16_t* codes, uint16_t* values, VodraLineCallback callback) {
    BlockInfo* area = h->area;
    const bool vertical = area->direction != 0;
    const RecImage image{area->image.data, area->image.row_bytes};
    const int count = area->candidate_count;
    for (LineInfo* line = OCRSetTopLine(area); line;) {
        LineInfo* next = line->next_line;
        if (line->join_mark == 0) {
            if (int rc = codeLine(h, line, image, codes, values, count, vertical, true)) return rc;
        }
        if (vertical) v_noise_check(line);
        else h_noise_check(line);
        if (!line->first_char) OCRSeg_DeleteData(line);
        else reportLine(h, line, vertical, callback);
        line = next;
    }
    return 0;
}

void vodriocr_chkcand(BlockInfo* area, uint16_t* codes, uint16_t* values) {
    for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line)
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            OCRSeg_CopyCand(codes, values, c);
            const int v0 = values[0], v1 = area->candidate_count > 1 ? values[1] : -1;
            if (codes[0] == 0x2121) c->doubt_state = 0;
            else c->doubt_state = int16_t(v0 == v1 || v0 > 32787 || v0 < 3037 ? 2 : 0);
        }
}
