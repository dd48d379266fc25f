// Scratch words of a character node used by the fixed-pitch grouping and its pitch division:
// the piece's centre on the pitch grid and its pitch cell, 0 for none. They are kept in the node's
// reserved words, so that every candidate count has room for them.
#pragma once

#include "GlyvonNodes.h"

#include <cstring>

namespace glyvon {

inline int pitchCentre(const CharInfo* c) {
    int16_t v;
    std::memcpy(&v, c->reserved, 2);
    return v;
}
inline void setPitchCentre(CharInfo* c, int v) {
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(c->reserved, &s, 2);
}
inline int gridIndex(const CharInfo* c) {
    int16_t v;
    std::memcpy(&v, c->reserved + 2, 2);
    return v;
}
inline void setGridIndex(CharInfo* c, int v) {
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(c->reserved + 2, &s, 2);
}

}  // namespace glyvon
