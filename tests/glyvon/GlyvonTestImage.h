// Bilevel test images in the segmentation's bit order, and checks of a work area's node tree.
#pragma once

#include "GlyvonSeg.h"
#include "GlyvonSplit.h"

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace glyvontest {

struct BitImage {
    int width = 0, height = 0, row_bytes = 0, resolution = 300;
    std::vector<uint8_t> bytes;

    BitImage(int w, int h, int rowBytes = 0, int res = 300)
        : width(w), height(h), row_bytes(rowBytes ? rowBytes : (w + 7) / 8), resolution(res),
          bytes(static_cast<size_t>(row_bytes) * h) {}

    void set(int x, int y, bool black = true) {
        uint8_t& b = bytes[static_cast<size_t>(y) * row_bytes + x / 8];
        const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
        b = black ? (b | m) : (b & ~m);
    }
    bool get(int x, int y) const { return bytes[static_cast<size_t>(y) * row_bytes + x / 8] & (0x80 >> (x & 7)); }
    void fill(int x, int y, int w, int h, bool black = true) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) set(i, j, black);
    }
    SegImage view() const { return SegImage{bytes.data(), row_bytes, width, height, resolution}; }
};

// Random speckle with the given share of black pixels, in percent.
inline BitImage randomImage(std::mt19937& rng, int w, int h, int percent, int padBytes = 0) {
    BitImage im(w, h, (w + 7) / 8 + padBytes);
    std::uniform_int_distribution<int> d(0, 99);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (d(rng) < percent) im.set(x, y);
    // Bits past the width and in the padding are garbage the searches must not see.
    for (int y = 0; y < h; ++y)
        for (int x = w; x < 8 * im.row_bytes; ++x)
            if (d(rng) < 50) im.set(x, y);
    return im;
}

// Every structural invariant of the node tree; empty when all hold.
inline std::string checkTree(BlockInfo* b) {
    if (b->node_type != SegNodeBlock) return "block type";
    const uint64_t base = segSplitLayout(b) ? kConnectedAt + sizeof(ConnectedSplit) * static_cast<uint64_t>(b->strip_count)
                                            : sizeof(BlockInfo) + sizeof(StripInfo) * static_cast<uint64_t>(b->strip_count);
    if (b->low_mark < base || b->low_mark > b->high_mark || b->high_mark > b->size) return "marks";
    auto* start = reinterpret_cast<uint8_t*>(b);
    const uint64_t lineSize = sizeof(LineInfo) + sizeof(StripSpan) * b->strip_count;
    const uint64_t charSize = sizeof(CharInfo) + 4u * b->candidate_count;
    std::set<void*> seen;
    void* prev = b;
    for (LineInfo* l = b->first_line; l; prev = l, l = l->next_line) {
        const uint64_t off = reinterpret_cast<uint8_t*>(l) - start;
        const uint64_t top = b->size & ~uint64_t{3};
        if (off < b->high_mark || off + lineSize > top || (top - off) % lineSize != 0) return "line outside store";
        if (!seen.insert(l).second) return "line cycle";
        if (l->node_type != SegNodeLine) return "line type";
        if (l->prev_line != prev) return "prev_line";
        int count = 0;
        void* pc = l;
        for (CharInfo* c = l->first_char; c; pc = c, c = c->next_char) {
            const uint64_t co = reinterpret_cast<uint8_t*>(c) - start;
            if (co < base || co + charSize > b->low_mark || (co - base) % charSize != 0) return "char outside store";
            if (!seen.insert(c).second) return "char linked twice";
            if (c->node_type != SegNodeChar) return "char type";
            if (c->prev_char != pc) return "prev_char";
            if (reinterpret_cast<uint8_t*>(c->codes) != reinterpret_cast<uint8_t*>(c) + sizeof(CharInfo) ||
                c->values != c->codes + b->candidate_count)
                return "candidate arrays";
            ++count;
        }
        if (count != l->char_count) return "char_count";
    }
    return {};
}

}  // namespace glyvontest
