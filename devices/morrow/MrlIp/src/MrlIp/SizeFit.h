#pragma once
// The fitting steps the size detectors share: the slant from one side of a top outline, the lines
// that enclose the edge points for a slant, and the corners where they meet.
#include <vector>

#include "MrlIp/RotateImage.h"

namespace Mrl::Ip {

// Difference-vector filters.
struct CRemovePVec { // removes vectors shorter than limit
    double limit;
    void operator()(std::vector<Mrl::tagPOINT>& v) const;
};
struct CMaxLengthVec { // the longest by x*x + y*y, the first of equals; v must not be empty
    Mrl::tagPOINT operator()(const std::vector<Mrl::tagPOINT>& v) const;
};
struct CRemovePVec2 { // removes vectors whose slope y/x lies outside [lower, upper]
    double lower, upper;
    void operator()(std::vector<Mrl::tagPOINT>& v) const;
};

// The slant from one side of an outline split by get_sep_xvec: its difference vectors shorter than
// minLength removed, those off the longest one's slope by more than 0.1 removed, the rest summed
// (components exchanged for the left side). (0, 0) when none remains. May throw std::bad_alloc.
Mrl::tagPOINT slantFromSide(const long* values, const std::vector<long>& side, bool left, double minLength);

// Intercepts of the lines enclosing the valid points (col, edge[col]) of the given edges over
// columns left..right for the slant (a, c), both non-zero: g and m the largest and smallest of
// (a y - c col) / a, l and o of (a col + c y) / c. Coordinates are clamped to 32 bits.
struct EnclosingLines {
    long g, m, l, o;
};
EnclosingLines enclosingLines(long a, long c, const long* const* edges, int count, long left, long right);

// C1 = cross(g, o), C2 = cross(g, l), C3 = cross(m, l), C4 = cross(m, o).
void cornersFromLines(long a, long c, const EnclosingLines& lines, Mrl::tagPOINT corners[4]);

} // namespace Mrl::Ip
