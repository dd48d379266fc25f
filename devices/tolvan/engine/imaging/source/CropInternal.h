#pragma once
// Steps the edge finders share with the compression thread's own edge search.

#include "ImageBuffers.h"

namespace tolvan::imaging {

// Trims width and height to multiples of 8 by the table of edges moved per remainder.
void TrimToEight(tagRECT& rect);
// The phase of the cropped rectangle's first column.
int UpdatedPhase(int phase, int left);
// The scanner's phase marker in the first ten samples: the last of two or more with bit 0 clear.
int ReadPhaseMarker(const unsigned char* firstRow, int count, int phase);

} // namespace tolvan::imaging
