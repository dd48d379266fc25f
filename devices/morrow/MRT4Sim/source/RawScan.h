#pragma once
// A raw document as the MR-T4 sends it: both sides drawn and through the sensor model. The plain
// sheets' scan under the registers is kept for the documents after, and only the rows and columns
// that the printed code line changes are read through the sensor model again.

#include "RawPages.h"
#include "Sensor.h"

namespace mrt4sim {

// The same bytes as DocumentScan over DrawRawSide's sides. `reuse` lends its buffer.
Page ScanRawDocument(const MRT4SimDocument& document, const SideRegisters regs[2], bool duplex, int samples, int dpi,
                     int backing, Page reuse = {});

} // namespace mrt4sim
