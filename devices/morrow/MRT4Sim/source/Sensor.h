#pragma once
// The MR-T4's contact image sensors and analogue front end in raw mode: a linear model. The black
// level follows the offset register, the light signal the LED current, the reflectance under the
// sensor and each element's gain; samples are 12 bits, saturating at 4095.

#include "Pages.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mrt4sim {

// The registers of one side for a scan.
struct SideRegisters {
    int gain = 0;
    int offset = 102; // two's complement byte
    uint16_t led[3] = {0, 0, 0};
};

struct Sensor {
    int side = 0;
    // Elements across the sensor at `dpi`.
    static uint32_t Elements(int dpi);
    // One sample of element `k`, colour `c` (0 red, 1 green, 2 blue).
    uint16_t Sample(const SideRegisters& r, int c, uint32_t k, double reflectance, double exposure) const;
    // The same before rounding and the converter's limits: linear in the reflectance.
    double Level(const SideRegisters& r, int c, uint32_t k, double reflectance, double exposure) const;
};

// Exposure of calibration scans against reference and document scans.
double Exposure(bool reference);

// Each element's black level and light signal (the level at reflectance 1 less the black one)
// under the registers, plane after plane (grey pages: one plane, under the green LED): a scan's
// samples are `Sample(p, k, reflectance)` for every row.
struct Response {
    uint32_t elements = 0;
    int planes = 1;
    std::vector<double> black, light;
    uint16_t Sample(int p, uint32_t k, double reflectance) const {
        const size_t at = size_t(p) * elements + k;
        const double v = std::clamp(black[at] + light[at] * reflectance, 0.0, 4095.0);
        return uint16_t(v + 0.5); // rounds as lround on [0, 4095]
    }
};
Response ResponseOf(const Sensor& sensor, const SideRegisters& r, int samples, int dpi, double exposure);

// Sample `i` of a packed 12-bit row (two samples in three bytes) set to `value`.
void SetPacked12(uint8_t* row, size_t i, uint16_t value);

// 12-bit rows, packed two samples in three bytes, of one side or of both sides along each row
// (front samples at even places, the back's at odd places from the far end). `planes[s][row][c]`
// holds side s's row of colour plane c (one plane for grey); rows in line order.
using Planes = std::vector<std::vector<std::vector<uint16_t>>>;
Page PackRaw(const Planes* front, const Planes* back, int dpi);

// A calibration scan of `rows` rows under the registers, mirrored along the sensor as the
// calibration read-out runs; the platen's white backing (reflectance 1) in front of the sensors.
Page CalibrationScan(const SideRegisters regs[2], bool duplex, int samples, int rows, int dpi, bool reference);
// A document's sides through the sensors under the registers: the drawn sides' 8-bit levels as
// reflectance, the white backing where the document does not reach.
Page DocumentScan(const Page drawn[2], const SideRegisters regs[2], bool duplex, int samples, int dpi);

// One side of a document as a JPEG stream (8-bit levels, the 12-bit samples' upper bits) with its
// frame height left 0, as a scanner writes a stream whose length is not known when it begins; the
// height comes in the page information.
Page DocumentJpeg(const Page& drawn, const SideRegisters& regs, int side, int samples, int dpi);

} // namespace mrt4sim
