#pragma once
// The sides of a document as the MR-T4's cameras capture them.

#include "MRT4Sim.h"

#include <cstdint>
#include <vector>

namespace mrt4sim {

struct Page {
    uint32_t width = 0, height = 0, sync = 0, bits = 8, samples = 1, dpi = 200;
    std::vector<uint8_t> data;
};

// Side 0 (front) carries the code line in its clear band; side 1 is blank paper. `bits` 1 (black 1)
// or 8 per sample, `samples` 1 or 3.
Page DrawSide(const MRT4SimDocument& document, int side, int bits, int samples, int dpi);

} // namespace mrt4sim
