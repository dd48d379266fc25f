// Typed views of node pointers and the walks from a node to its line and block.
#pragma once

#include "GlyvonSeg.h"

namespace glyvon {

inline uint8_t nodeType(const void* n) { return n ? *static_cast<const uint8_t*>(n) : 0; }
inline LineInfo* asLine(void* n) { return nodeType(n) == SegNodeLine ? static_cast<LineInfo*>(n) : nullptr; }
inline CharInfo* asChar(void* n) { return nodeType(n) == SegNodeChar ? static_cast<CharInfo*>(n) : nullptr; }
inline BlockInfo* asBlock(void* n) { return nodeType(n) == SegNodeBlock ? static_cast<BlockInfo*>(n) : nullptr; }

// The walks are bounded so that a chain corrupted through the node fields cannot hang them.
constexpr long kWalkLimit = 1L << 22;

// The line a character belongs to, or null for a detached one.
inline LineInfo* lineOfChar(CharInfo* c) {
    void* p = c;
    for (long i = 0; i < kWalkLimit && nodeType(p) == SegNodeChar; ++i) p = static_cast<CharInfo*>(p)->prev_char;
    return asLine(p);
}

inline BlockInfo* blockOfLine(LineInfo* l) {
    void* p = l;
    for (long i = 0; i < kWalkLimit && nodeType(p) == SegNodeLine; ++i) p = static_cast<LineInfo*>(p)->prev_line;
    return asBlock(p);
}

inline LineInfo* lineOf(void* n) {
    if (LineInfo* l = asLine(n)) return l;
    if (CharInfo* c = asChar(n)) return lineOfChar(c);
    return nullptr;
}

inline BlockInfo* blockOf(void* n) {
    if (BlockInfo* b = asBlock(n)) return b;
    LineInfo* l = lineOf(n);
    return l ? blockOfLine(l) : nullptr;
}

inline uint64_t lineNodeSize(const BlockInfo* b) { return sizeof(LineInfo) + sizeof(StripSpan) * b->strip_count; }
inline uint64_t charNodeSize(const BlockInfo* b) { return sizeof(CharInfo) + 4u * b->candidate_count; }

}  // namespace glyvon
