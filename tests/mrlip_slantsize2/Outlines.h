#pragma once
// Outlines of generated sides, computed from their truth as the duplex chain hands them over: for
// every column the first and the last row whose pixel centre lies on the document, the back side
// mirrored and shifted onto the front and the two combined.
#include "MrlIp/RotateImage.h"
#include "MrlSynth/ScannedSide.h"

#include <cstdint>
#include <vector>

namespace outlines {

struct Profiles {
    std::vector<int64_t> nearEdge, farEdge;  // -1 where the column (row) misses the document
};

// Per column (byColumn) or per row of the image, the document's first and last pixel.
Profiles ofTruth(const mrlsynth::SideTruth& truth, long width, long height, bool byColumn = true);
// The front's and the mirrored back's column profiles combined, the back offset lines lower.
Profiles combined(const mrlsynth::DuplexPair& pair);

const mrlsynth::DuplexPair& pair(double skewDeg, int dpi, long offset, double heightMm = 69.85);

// Signed angle of a slant vector in degrees (+ when the top edge falls to the right).
double degrees(const Mrl::tagPOINT& slant);
// Distance from a found corner (a pixel index names the pixel's centre) to a truth corner.
double distance(const Mrl::tagPOINT& p, const double truth[2], double dy = 0);

} // namespace outlines
