#pragma once
// Splitting an edge outline at its top and taking its difference vectors, shared by the size
// detectors.
#include <vector>

#include "MrlIp/RotateImage.h"

extern "C" {
// parts[0]: the indices from the first up to the first one of smallest value; parts[1]: from the
// last back down to the last one of smallest value. False when memory ran out.
MRLIP_API bool get_sep_xvec(const long* values, const std::vector<long>& indices, std::vector<long>* parts);
// The same at the smallest value (top) or the largest (not top).
MRLIP_API bool get_sep_xvec_ex(const long* values, const std::vector<long>& indices, std::vector<long>* parts,
                               bool top);
// For each pair of consecutive indices (p, q): (|q - p|, |values[q] - values[p]|).
MRLIP_API bool get_pvec(const long* values, const std::vector<long>& indices, std::vector<Mrl::tagPOINT>& points);
}
