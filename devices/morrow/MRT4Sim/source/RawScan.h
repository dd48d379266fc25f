#pragma once
// A raw document as the MR-T4 sends it: both sides drawn and through the sensor model. The plain
// sheets' scan under the registers is kept for the documents after, and so are the rows and columns
// that the printed code line changes, as read through the sensor model, for the documents lately
// made.

#include "RawPages.h"
#include "Sensor.h"

namespace mrt4sim {

// What a raw document's rows hold: the plain sheets' scan, but in rows y0 to y1 (ends excluded)
// bytes b0 to b1 of every plane row.
struct RawOrigin {
    std::shared_ptr<const Page> plain;
    long y0 = 0, y1 = 0;
    size_t b0 = 0, b1 = 0;
};

// The same bytes as DocumentScan over DrawRawSide's sides. `reuse` lends its buffer; with `origin`
// saying what that buffer holds (untouched since it was made), only the bytes that differ are
// written. `origin` receives what the result holds.
Page ScanRawDocument(const MRT4SimDocument& document, const SideRegisters regs[2], bool duplex, int samples,
                     int dpi, int backing, Page reuse = {}, RawOrigin* origin = nullptr);

} // namespace mrt4sim
