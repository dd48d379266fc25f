#pragma once
// Line scans of the size detectors: the processor's vector level, taken at run time, and the
// kernels written for each level.
#include <cstdint>

namespace Mrl::Ip {

// 0 plain, 1 SSE2, 2 AVX2: the best the processor offers, unless vector paths are turned off.
int sizeScanLevel();
bool sizeScanLevelOffered(int level);
// A level at or below the offered one for tests; -1 returns to the processor's choice.
void forceSizeScanLevelForTesting(int level);

} // namespace Mrl::Ip
