// Join patterns, character flags and fields, recognition candidates and rectangles.
#include "SegNodeAccess.h"

#include <cstring>

using namespace glyvon;

namespace {

int primaryOf(const CharInfo* c) { return static_cast<int>(c->join_pattern >> 16); }
int secondaryOf(const CharInfo* c) { return static_cast<int>(c->join_pattern & 0xffff); }

// The node `steps` characters after c, or null when the chain is shorter.
CharInfo* after(CharInfo* c, int steps) {
    for (int i = 0; c && i < steps; ++i) c = c->next_char;
    return c;
}

// True when `count` nodes from c all carry (num_from, num_to) = (from, to).
bool allCarry(CharInfo* c, int count, int from, int to) {
    for (int i = 0; i < count; ++i, c = c->next_char)
        if (!c || c->num_from != from || c->num_to != to) return false;
    return true;
}

void lowerNumFrom(CharInfo* c, int count) {
    for (int i = 0; c && i < count; ++i, c = c->next_char) --c->num_from;
}

void clearNumTo(CharInfo* c, int count) {
    for (int i = 0; c && i < count; ++i, c = c->next_char) c->num_to = 0;
}

void deleteRun(CharInfo* c, int count) {
    for (int i = 0; c && i < count; ++i) {
        CharInfo* next = c->next_char;
        OCRSeg_DeleteData(c);
        c = next;
    }
}

void deleteVoidChain(CharInfo* owner) {
    CharInfo* c = owner->void_chars;
    owner->void_chars = nullptr;
    for (long i = 0; c && i < kWalkLimit; ++i) {
        CharInfo* next = c->next_char;
        OCRSeg_DeleteData(c);
        c = next;
    }
}

// Cuts the `count` nodes from `first` out of their line into `owner`'s void chain.
void cutIntoVoid(CharInfo* first, int count, CharInfo* owner) {
    CharInfo* last = after(first, count - 1);
    LineInfo* line = lineOfChar(first);
    void* before = first->prev_char;
    CharInfo* rest = last->next_char;
    if (CharInfo* pc = asChar(before)) pc->next_char = rest;
    else if (LineInfo* pl = asLine(before)) pl->first_char = rest;
    if (rest) rest->prev_char = before;
    if (line) line->char_count = static_cast<int16_t>(line->char_count - count);
    first->prev_char = nullptr;
    last->next_char = nullptr;
    deleteVoidChain(owner);
    owner->void_chars = first;
}

// The pattern of a head whose chain still holds both readings, or false.
bool usablePattern(CharInfo* h, int& P, int& S) {
    if (!h || h->join_pattern == 0) return false;
    P = primaryOf(h);
    S = secondaryOf(h);
    return P > 0 && S > 0 && after(h, P + S - 1) != nullptr;
}

int kindIs(void* chr, uint8_t kind) {
    CharInfo* c = asChar(chr);
    return c && c->kind == kind ? 1 : 0;
}

int setKind(void* chr, uint8_t kind) {
    CharInfo* c = asChar(chr);
    if (!c) return 1;
    c->kind = kind;
    return 0;
}

// Candidate count of the area a character belongs to, or -1 when none is reachable.
int candidateCount(CharInfo* c) {
    BlockInfo* b = blockOf(c);
    return b ? b->candidate_count : -1;
}

uint16_t* codesOf(CharInfo* c) { return reinterpret_cast<uint16_t*>(c + 1); }

}  // namespace

extern "C" {

uint32_t setJoinPattern_withCheck(int primary, int secondary) {
    if (primary < 1 || primary > 32767 || secondary < 1 || secondary > 32767) return 0;
    return (static_cast<uint32_t>(primary) << 16) + static_cast<uint32_t>(secondary);
}

int OCRSeg_CreateJoinPattern(void* chr, int primary, int secondary) {
    CharInfo* c = asChar(chr);
    if (!c || primary <= 0 || secondary <= 0 || primary > 32767 || secondary > 32767) return 1;
    if (!after(c, primary + secondary - 1)) return 1;
    c->join_pattern = setJoinPattern_withCheck(primary, secondary);
    return 0;
}

int OCRSeg_GetJoinPattern(void* chr, int* primary, int* secondary) {
    CharInfo* c = asChar(chr);
    if (!c || !primary || !secondary) return 1;
    *primary = primaryOf(c);
    *secondary = secondaryOf(c);
    return 0;
}

int OCRSeg_SelectPrimaryPattern(void* chr) {
    CharInfo* h = asChar(chr);
    int P = 0, S = 0;
    if (!usablePattern(h, P, S)) return 1;
    clearNumTo(h->next_char, P - 1);
    CharInfo* secondary = after(h, P);
    if (P != 1) deleteRun(secondary, S);
    else cutIntoVoid(secondary, S, h);
    h->join_pattern = 0;
    return 0;
}

int OCRSeg_SelectSecondaryPattern(void* chr) {
    CharInfo* h = asChar(chr);
    int P = 0, S = 0;
    if (!usablePattern(h, P, S)) return 1;
    CharInfo* f = after(h, P);
    if (S != 1) {
        deleteRun(h, P);
    } else {
        h->join_pattern = 0;
        cutIntoVoid(h, P, f);
    }
    clearNumTo(f->next_char, S - 1);
    return 0;
}

int OCRSeg_RemoveCharData(void* chr) {
    CharInfo* x = asChar(chr);
    if (!x) return 1;
    int P = 0, S = 0;
    if (x->join_pattern != 0) {
        P = primaryOf(x);
        S = secondaryOf(x);
        if (P == 1) return 0;
        if (P > 1 && after(x, P - 1)) {
            if (allCarry(x, P, P, S)) lowerNumFrom(x->next_char, P - 1);
            x->next_char->join_pattern = setJoinPattern_withCheck(P - 1, S);
        }
        OCRSeg_DeleteData(x);
        return 0;
    }
    int d = 1;
    CharInfo* h = asChar(x->prev_char);
    for (; h && h->join_pattern == 0 && d < kWalkLimit; ++d) h = asChar(h->prev_char);
    if (h && h->join_pattern != 0) {
        P = primaryOf(h);
        S = secondaryOf(h);
        if (d < P) {
            if (allCarry(h, P, P, S)) lowerNumFrom(h, P);
            h->join_pattern = setJoinPattern_withCheck(P - 1, S);
        } else if (d < P + S) {
            if (S == 1) return 0;
            CharInfo* first = after(h, P);
            if (allCarry(first, S, S, P)) lowerNumFrom(first, S);
            h->join_pattern = setJoinPattern_withCheck(P, S - 1);
        }
    }
    OCRSeg_DeleteData(x);
    return 0;
}

CharInfo* OCRSeg_GetVoidChar(void* chr) {
    CharInfo* c = asChar(chr);
    return c ? c->void_chars : nullptr;
}

int OCRSeg_GetNumFrom(void* chr) {
    CharInfo* c = asChar(chr);
    return c ? c->num_from : -1;
}

int OCRSeg_GetNumTo(void* chr) {
    CharInfo* c = asChar(chr);
    return c ? c->num_to : -1;
}

int OCRSeg_IsSMALL(void* chr) { return kindIs(chr, 3); }
int OCRSeg_IsMARK(void* chr) { return kindIs(chr, 4); }
int OCRSeg_IsHinV(void* chr) { return kindIs(chr, 11); }
int OCRSeg_IsITALIC(void* chr) { return kindIs(chr, 12); }
int OCRSeg_IsALPHABET(void* chr) { return kindIs(chr, 13); }
int OCRSeg_SetHinV(void* chr) { return setKind(chr, 11); }
int OCRSeg_SetITALIC(void* chr) { return setKind(chr, 12); }
int OCRSeg_SetALPHABET(void* chr) { return setKind(chr, 13); }

int OCRSeg_IsBlank(void* node) { return node && static_cast<const uint8_t*>(node)[1] == 2 ? 1 : 0; }

int OCRSeg_GetCharSpace(void* chr) {
    CharInfo* c = asChar(chr);
    return c ? c->space : -32767;
}

int OCRSeg_GetItalicShift(void* chr) {
    CharInfo* c = asChar(chr);
    return c ? c->italic_shift : 0;
}

int OCRSeg_SetItalicShift(void* chr, int16_t shift) {
    CharInfo* c = asChar(chr);
    if (!c) return 1;
    c->italic_shift = shift;
    return 0;
}

int OCRSeg_FillCand(void* chr, const uint16_t* codes, const uint16_t* values) {
    CharInfo* c = asChar(chr);
    const int n = c ? candidateCount(c) : -1;
    if (n < 0) return 601;
    uint16_t* dst = codesOf(c);
    if (codes) std::memcpy(dst, codes, 2 * n);
    else std::memset(dst, 0, 2 * n);
    if (values) std::memcpy(dst + n, values, 2 * n);
    else std::memset(dst + n, 0, 2 * n);
    return 0;
}

int OCRSeg_CopyCand(uint16_t* codes, uint16_t* values, void* chr) {
    CharInfo* c = asChar(chr);
    const int n = c ? candidateCount(c) : -1;
    if (n < 0) return 602;
    const uint16_t* src = codesOf(c);
    if (codes) std::memcpy(codes, src, 2 * n);
    if (values) std::memcpy(values, src + n, 2 * n);
    return 0;
}

unsigned OCRGetCharCode(void* chr, int index) {
    CharInfo* c = asChar(chr);
    const int n = c ? candidateCount(c) : -1;
    return index >= 0 && index < n ? codesOf(c)[index] : 0;
}

unsigned OCRGetRecogValue(void* chr, int index) {
    CharInfo* c = asChar(chr);
    const int n = c ? candidateCount(c) : -1;
    return index >= 0 && index < n ? codesOf(c)[n + index] : 0;
}

int OCRGetCharRect(void* chr, int32_t* rect) {
    CharInfo* c = asChar(chr);
    if (!c || !rect) return 750;
    rect[0] = c->x;
    rect[1] = c->y;
    rect[2] = c->width;
    rect[3] = c->height;
    return 0;
}

}  // extern "C"
