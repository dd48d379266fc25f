#pragma once
// Random bitonal rasters and plain loops over their pixels (BitonalOracles.cpp).
#include "ImageTests/ImageInfo.h"
#include "IqaImages.h"

#include <cstdint>
#include <random>
#include <vector>

namespace iqa::test {

// A bitonal raster with a black frame of random widths (some rows and columns wholly black), dark
// blocks that sometimes reach the frame, lines, and specks of every small shape.
Raster RandomBitonal(std::mt19937 &random);

// The black frame: rows wholly black at the top and bottom, runs from the sides, depths per column.
struct Frames {
    int64_t top = 0, bottom = 0, left = 0, right = 0;
    std::vector<int32_t> leftRuns, rightRuns, topDepths, bottomDepths;
};
Frames OracleFrames(const Raster &r);

// Black pixels in [x0, x1) x [y0, y1).
int64_t OracleBlack(const Raster &r, int64_t x0, int64_t x1, int64_t y0, int64_t y1);

// The 8-connected sets of black pixels inside the margin that count for the spot type.
int64_t OracleSpots(const Raster &r, int64_t m, SpotTypes type);

} // namespace iqa::test
