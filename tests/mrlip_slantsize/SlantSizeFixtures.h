#pragma once
// The detector tests' generated sides and truth comparisons, and the image descriptions of
// light-platen sides.
#include "DetectFixtures.h"
#include "TestPath.h"

namespace slantsize {

using detect2::cornerError;
using detect2::darkSide;
using detect2::describe;
using detect2::lightSide;
using detect2::lightSpec;
using detect2::slantError;

tagMRLIMAGEINFO describe(const mrlsynth::ScannedSide& side, long firstLine = 0, long lines = -1);

} // namespace slantsize
