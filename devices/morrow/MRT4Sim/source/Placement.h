#pragma once
// Where the simulated MR-T4's documents and their code lines lie.

namespace mrt4sim::placement {

constexpr double kMmPerInch = 25.4;
// The code line's place as the MICR printing standards give it: character bottoms 3/16 inch above
// the document's bottom edge, the first character position 5/16 inch from its right edge.
constexpr double kBaselineInch = 0.1875;
constexpr double kRightEdgeInch = 0.3125;
// A document without its own size: a personal check, 6 by 2.75 inches (tenths of a millimetre).
constexpr int kDefaultLength = 1524;
constexpr int kDefaultHeight = 699;

} // namespace mrt4sim::placement
