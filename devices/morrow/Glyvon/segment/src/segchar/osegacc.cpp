// Walking the node tree and taking, linking, unlinking and deleting nodes.
#include "SegNodeAccess.h"

#include <cstring>

using namespace glyvon;

namespace {

LineInfo* lastLineOf(BlockInfo* b) {
    LineInfo* l = b->first_line;
    for (long i = 0; l && l->next_line && i < kWalkLimit; ++i) l = l->next_line;
    return l;
}

CharInfo* lastCharFrom(CharInfo* c) {
    for (long i = 0; c && c->next_char && i < kWalkLimit; ++i) c = c->next_char;
    return c;
}

void zeroChar(CharInfo* c) { std::memset(c, 0, sizeof(CharInfo)); }

}  // namespace

namespace glyvon {

// Spacing of a character from the one before it along the line.
void setCharSpacing(CharInfo* c, int direction) {
    CharInfo* prev = asChar(c->prev_char);
    if (!prev) {
        c->space = 32767;
        c->distance = 0;
        return;
    }
    const int start = direction == 0 ? c->x : c->y;
    const int pstart = direction == 0 ? prev->x : prev->y;
    c->space = static_cast<int16_t>(start - pstart - prev->length);
    c->distance = static_cast<int16_t>((start + c->length / 2) - (pstart + prev->length / 2));
}

}  // namespace glyvon

extern "C" {

LineInfo* OCRSetTopLine(void* node) {
    BlockInfo* b = blockOf(node);
    return b ? b->first_line : nullptr;
}

LineInfo* OCRSetLastLine(void* node) {
    BlockInfo* b = blockOf(node);
    return b ? lastLineOf(b) : nullptr;
}

LineInfo* OCRSetNextLine(void* node) {
    LineInfo* l = lineOf(node);
    return l ? l->next_line : nullptr;
}

LineInfo* OCRSetPrevLine(void* node) {
    LineInfo* l = lineOf(node);
    return l ? asLine(l->prev_line) : nullptr;
}

CharInfo* OCRSetTopChar(void* node) {
    LineInfo* l = lineOf(node);
    return l ? l->first_char : nullptr;
}

CharInfo* OCRSetLastChar(void* node) {
    if (CharInfo* c = asChar(node)) return lineOfChar(c) ? lastCharFrom(c) : nullptr;
    LineInfo* l = asLine(node);
    return l ? lastCharFrom(l->first_char) : nullptr;
}

CharInfo* OCRSetNextChar(void* node) {
    CharInfo* c = asChar(node);
    return c ? c->next_char : nullptr;
}

CharInfo* OCRSetPrevChar(void* node) {
    CharInfo* c = asChar(node);
    return c ? asChar(c->prev_char) : nullptr;
}

LineInfo* ocrSetLineInfo(void* node) { return lineOf(node); }

BlockInfo* ocrSetBlockInfo(void* node) { return blockOf(node); }

LineInfo* OCRSeg_GetNewLineArea(void* node) {
    BlockInfo* b = blockOf(node);
    if (!b) return nullptr;
    const uint64_t size = lineNodeSize(b);
    if (b->high_mark < size || b->high_mark - size < b->low_mark || b->high_mark > b->size) return nullptr;
    auto* l = reinterpret_cast<LineInfo*>(reinterpret_cast<uint8_t*>(b) + b->high_mark - size);
    std::memset(l, 0, size);
    l->node_type = SegNodeLine;
    b->high_mark -= size;
    return l;
}

int OCRSeg_InsertLineArea(void* line, void* where) {
    LineInfo* n = asLine(line);
    if (!n) return 51;
    if (LineInfo* w = asLine(where)) {
        n->next_line = w->next_line;
        if (n->next_line) n->next_line->prev_line = n;
        w->next_line = n;
        n->prev_line = w;
        return 0;
    }
    if (BlockInfo* b = asBlock(where)) {
        n->next_line = b->first_line;
        if (n->next_line) n->next_line->prev_line = n;
        b->first_line = n;
        n->prev_line = b;
        return 0;
    }
    return 51;
}

LineInfo* ocrAddLine(void* where) {
    if (!asLine(where) && !asBlock(where)) return nullptr;
    LineInfo* l = OCRSeg_GetNewLineArea(where);
    if (l && OCRSeg_InsertLineArea(l, where) != 0) {
        std::memset(l, 0, sizeof(LineInfo));
        return nullptr;
    }
    return l;
}

LineInfo* ocrAddLastLine(void* node) {
    BlockInfo* b = blockOf(node);
    if (!b) return nullptr;
    LineInfo* last = lastLineOf(b);
    return last ? ocrAddLine(last) : ocrAddLine(b);
}

CharInfo* OCRSeg_GetNewCharArea(void* node) {
    BlockInfo* b = blockOf(node);
    if (!b) return nullptr;
    const uint64_t size = charNodeSize(b);
    if (b->low_mark < sizeof(BlockInfo) || b->low_mark + size > b->high_mark || b->high_mark > b->size) return nullptr;
    auto* c = reinterpret_cast<CharInfo*>(reinterpret_cast<uint8_t*>(b) + b->low_mark);
    std::memset(c, 0, size);
    c->node_type = SegNodeChar;
    c->codes = reinterpret_cast<uint16_t*>(c + 1);
    c->values = c->codes + b->candidate_count;
    b->low_mark += size;
    return c;
}

int OCRSeg_InsertCharArea(void* chr, void* where) {
    CharInfo* n = asChar(chr);
    if (!n) return 51;
    if (CharInfo* w = asChar(where)) {
        LineInfo* line = lineOfChar(w);
        if (!line) return 51;  // a detached character has no line to count in
        n->next_char = w->next_char;
        if (n->next_char) n->next_char->prev_char = n;
        w->next_char = n;
        n->prev_char = w;
        ++line->char_count;
        return 0;
    }
    if (LineInfo* l = asLine(where)) {
        n->next_char = l->first_char;
        if (n->next_char) n->next_char->prev_char = n;
        l->first_char = n;
        n->prev_char = l;
        ++l->char_count;
        return 0;
    }
    return 51;
}

CharInfo* ocrAddChar(void* where) {
    if (!asLine(where) && !(asChar(where) && lineOfChar(asChar(where)))) return nullptr;
    CharInfo* c = OCRSeg_GetNewCharArea(where);
    if (c && OCRSeg_InsertCharArea(c, where) != 0) {
        zeroChar(c);
        return nullptr;
    }
    return c;
}

CharInfo* ocrAddLastChar(void* node) {
    LineInfo* l = lineOf(node);
    if (!l) return nullptr;
    CharInfo* last = lastCharFrom(l->first_char);
    return last ? ocrAddChar(last) : ocrAddChar(l);
}

CharInfo* OCRSeg_AddChar(void* where, int16_t x, int16_t y, int16_t width, int16_t height) {
    CharInfo* c = ocrAddChar(where);
    if (!c) return nullptr;
    const BlockInfo* b = blockOf(c);
    c->x = x;
    c->y = y;
    c->width = width;
    c->height = height;
    c->length = b && b->direction != 0 ? height : width;
    setCharSpacing(c, b ? b->direction : 0);
    return c;
}

int OCRSeg_DeleteData(void* node) {
    if (LineInfo* l = asLine(node)) {
        LineInfo* next = l->next_line;
        if (LineInfo* prev = asLine(l->prev_line)) prev->next_line = next;
        else if (BlockInfo* b = asBlock(l->prev_line)) b->first_line = next;
        if (next) next->prev_line = l->prev_line;
        CharInfo* c = l->first_char;
        for (long i = 0; c && i < kWalkLimit; ++i) {
            CharInfo* following = asChar(c->next_char);
            zeroChar(c);
            c = following;
        }
        std::memset(l, 0, sizeof(LineInfo));
        return 0;
    }
    if (CharInfo* c = asChar(node)) {
        LineInfo* line = lineOfChar(c);
        CharInfo* next = c->next_char;
        if (CharInfo* prev = asChar(c->prev_char)) prev->next_char = next;
        else if (line) line->first_char = next;
        if (next) next->prev_char = c->prev_char;
        if (line) --line->char_count;
        zeroChar(c);
        return 0;
    }
    return 30;
}

int OCRSeg_RemoveCharData_for_Viterbi(void* chr) {
    if (!asChar(chr)) return 1;
    OCRSeg_DeleteData(chr);
    return 0;
}

int ocrSwapLineInfo(void* a, void* b) {
    LineInfo* la = asLine(a);
    LineInfo* lb = asLine(b);
    BlockInfo* blk = la ? blockOf(la) : nullptr;
    if (!la || !lb || !blk) return -1;
    const uint64_t size = lineNodeSize(blk);
    if (la == lb) return 0;
    if (blk->high_mark < size || blk->high_mark - size < blk->low_mark || blk->high_mark > blk->size)
        return static_cast<int>(size);
    auto* scratch = reinterpret_cast<LineInfo*>(reinterpret_cast<uint8_t*>(blk) + blk->high_mark - size);
    LineInfo* aNext = la->next_line;
    void* aPrev = la->prev_line;
    std::memcpy(scratch, la, size);
    std::memcpy(la, lb, size);
    la->next_line = aNext;
    la->prev_line = aPrev;
    scratch->next_line = lb->next_line;
    scratch->prev_line = lb->prev_line;
    std::memcpy(lb, scratch, size);
    if (la->first_char) la->first_char->prev_char = la;
    if (lb->first_char) lb->first_char->prev_char = lb;
    std::memset(scratch, 0, size);
    return 0;
}

}  // extern "C"
