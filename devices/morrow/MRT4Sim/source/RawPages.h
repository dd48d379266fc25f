#pragma once
// Raw mode: a document as the MR-T4's track presents it to its cameras and its MICR head. The
// check travels along its length, its right edge first, its bottom edge on the track floor; the
// contact sensors lie across the track, so a side's rows follow the travel and its columns run
// from the check's top edge towards the floor. The back sensor sees the sheet from behind: its
// image is the front's mirrored across the track.

#include "MRT4Sim.h"
#include "Pages.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mrt4sim {

// The track's geometry at the sensors, in inches: the floor (the check's bottom edge) from the
// sensor's first element, and the track the cameras take before the leading edge and after the
// trailing edge. A personal check (2.75 inches high) lies in the middle of the 6.5-inch sensors,
// so that both cameras see a level one in the same place. No published figure for this scanner's
// track; asked.
constexpr double kFloorInch = 4.625;
constexpr double kLeadInch = 0.4;
constexpr double kTrailInch = 0.4;

// Where a document lies on a side's image, in pixels of `dpi`: its corners (top-left, top-right,
// bottom-right, bottom-left of the upright check) and its bounding box.
struct RawPlacement {
    double corners[4][2];
    double left, top, right, bottom;
};

// One side (0 front, 1 back) as the camera sees it at `dpi`, 8 bits a sample, `samples` 1 or 3:
// the sheet from the shared page generator on the dark (backing 0) or bright backing plate,
// skewed by the document's skew about its centre, the front with its code line printed in the
// clear band.
Page DrawRawSide(const MRT4SimDocument& document, int side, int samples, int dpi, int backing,
                 RawPlacement* placement = nullptr);

// The same side in two parts: the plain sheet, shared by the documents drawn alike, and the box of
// pixels the printed code line changes (columns x0 to x1, rows y0 to y1, ends excluded; empty on
// the back and without a code line), its rows `(x1 - x0) * samples` bytes long.
struct RawSideParts {
    std::shared_ptr<const Page> sheet;
    long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<uint8_t> box;
};
RawSideParts DrawRawSideParts(const MRT4SimDocument& document, int side, int samples, int dpi, int backing,
                              RawPlacement* placement = nullptr);

// The MICR head's record of the front's code line: three channels of 8-bit samples, 50 µm of
// travel apart, channel after channel, quiet (the base level) where no ink passes. The leading
// edge passes the head at the sample the code-line decoder's settings give for 200 dpi pages
// (mrlsynth::DocumentGeometry); `perChannel` receives the samples of one channel. Quiet throughout
// without a code line.
std::vector<uint8_t> HeadWaveform(const MRT4SimDocument& document, long* perChannel);

} // namespace mrt4sim
