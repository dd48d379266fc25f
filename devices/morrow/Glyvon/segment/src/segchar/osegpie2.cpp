// Operations on character pieces shared by the piece, division, grouping and frame steps.
#include "SegNodeAccess.h"

#include <algorithm>

using namespace glyvon;

static_assert(offsetof(BlockInfo, size_tail) - offsetof(BlockInfo, min_char_size) == offsetof(SegSizes, size_tail),
              "the block's size fields are laid out as a SegSizes");

namespace {

void setCharData(CharInfo* c, int16_t x, int16_t y, int16_t w, int16_t h, bool vertical) {
    c->x = x;
    c->y = y;
    c->width = w;
    c->height = h;
    c->length = vertical ? h : w;
    CharInfo* p = asChar(c->prev_char);
    if (!p) {
        c->space = 32767;
        c->distance = 0;
    } else if (vertical) {
        c->space = static_cast<int16_t>(y - p->y - p->height);
        c->distance = static_cast<int16_t>(y + h / 2 - p->y - p->height / 2);
    } else {
        c->space = static_cast<int16_t>(x - p->x - p->width);
        c->distance = static_cast<int16_t>(x + w / 2 - p->x - p->width / 2);
    }
}

CharInfo* setNextCharData(CharInfo* c, bool vertical) {
    CharInfo* n = c ? c->next_char : nullptr;
    if (!n) return nullptr;
    const int np = vertical ? static_cast<uint16_t>(n->y) : static_cast<uint16_t>(n->x);
    const int cp = vertical ? static_cast<uint16_t>(c->y) : static_cast<uint16_t>(c->x);
    const int ne = vertical ? n->height : n->width;
    const int ce = vertical ? c->height : c->width;
    n->space = static_cast<int16_t>(np - cp - ce);
    n->distance = static_cast<int16_t>(np + ne / 2 - ce / 2 - cp);
    return n;
}

}  // namespace

extern "C" {

void ocrhSetCharData(void* chr, int16_t x, int16_t y, int16_t w, int16_t h) {
    if (CharInfo* c = asChar(chr)) setCharData(c, x, y, w, h, false);
}

void ocrvSetCharData(void* chr, int16_t x, int16_t y, int16_t w, int16_t h) {
    if (CharInfo* c = asChar(chr)) setCharData(c, x, y, w, h, true);
}

CharInfo* ocrhSetNextCharData(void* chr) { return setNextCharData(asChar(chr), false); }
CharInfo* ocrvSetNextCharData(void* chr) { return setNextCharData(asChar(chr), true); }

void hMargeChar(void* chr) {
    CharInfo* c = asChar(chr);
    CharInfo* n = c ? c->next_char : nullptr;
    if (!n) return;
    // The union of both: a successor inside the character, or reaching before it, shrinks nothing.
    const int left = std::min(c->x, n->x), right = std::max(c->x + c->width, n->x + n->width);
    const int top = std::min(c->y, n->y);
    const int bottom = std::max(c->y + c->height, n->y + n->height);
    setCharData(c, static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right - left),
                static_cast<int16_t>(bottom - top), false);
    OCRSeg_DeleteData(n);
    setNextCharData(c, false);
}

void vMargeChar_RDD(void* chr) {
    CharInfo* c = asChar(chr);
    CharInfo* n = c ? c->next_char : nullptr;
    if (!n) return;
    const int left = std::min(c->x, n->x);
    const int right = std::max(c->x + c->width, n->x + n->width);
    const int top = std::min(c->y, n->y), bottom = std::max(c->y + c->height, n->y + n->height);
    setCharData(c, static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right - left),
                static_cast<int16_t>(bottom - top), true);
    OCRSeg_DeleteData(n);
    setNextCharData(c, true);
}

CharInfo* ocrhJoinblock(void* line, CharInfo* from, CharInfo* to) {
    LineInfo* l = asLine(line);
    if (!l || !asChar(from) || !asChar(to)) return to;
    const int limit = 2 * l->char_width;
    while (from != to && from->next_char) {
        CharInfo* n = from->next_char;
        const int left = std::min(from->x, n->x);
        const int right = std::max(from->x + from->width, n->x + n->width);
        if (right - left > limit) return to;
        const bool last = n == to;
        hMargeChar(from);
        if (last) break;
    }
    return from;
}

int ocrValidBlock(const SegSizes* s, int32_t a, int32_t b, int16_t c) {
    return (a > s->half_min_char_size || b > s->half_min_char_size) && c <= s->max_char_size ? 1 : 0;
}

int GetBlackPixelRatio(void* line, void* chr) {
    CharInfo* c = asChar(chr);
    BlockInfo* b = blockOf(line);
    if (!c || !b || c->width <= 0 || c->height <= 0) return 0;
    const SegImage& im = b->image;
    // The count stays within the image; the percentage is of the whole rectangle.
    const int x0 = std::max<int>(c->x, 0), x1 = std::min<int>(c->x + c->width, im.width) - 1;
    const int y0 = std::max<int>(c->y, 0), y1 = std::min<int>(c->y + c->height, im.height) - 1;
    long count = 0;
    for (int y = y0; y <= y1 && x0 <= x1; ++y) {
        const uint8_t* row = im.data + static_cast<ptrdiff_t>(y) * im.row_bytes;
        for (int byte = x0 / 8; byte <= x1 / 8; ++byte) {
            uint8_t v = row[byte];
            if (byte == x0 / 8) v &= static_cast<uint8_t>(0xff >> (x0 & 7));
            if (byte == x1 / 8) v &= static_cast<uint8_t>(0xff << (7 - (x1 & 7)));
            count += ocrBits[v];
        }
    }
    return static_cast<int>(count * 100 / (static_cast<long>(c->width) * c->height));
}

}  // extern "C"
