#pragma once
// An 8-bit grey page as the scanner sees a printed sheet: rows of E-13B code lines in black ink and
// a photograph printed through a clustered-dot halftone screen, on offset paper.
//
// Levels are reflectances over the scanner's white reference: offset paper reflects about 85 %
// (ISO 2470 brightness of coated offset stock), a solid of black offset ink has a density of about
// 1.5 (ISO 12647-2 solid densities run 1.4 to 1.8), so it reflects 10^-1.5; the white reference is
// taken as 90 %. The screen is the common 133 lines per inch at 45 degrees with round dots whose
// area is the tone. Each pixel's light is the share of its area the ink leaves white (4 x 4
// samples), spread by the optics as the code-line model spreads it.
#include <cstdint>
#include <vector>

namespace mrlsynth {

struct GreyPageSettings {
    long width = 2480, height = 3508; // A4 at 300 dpi
    int resolution = 300;
    double blur = 0.5;  // the optics' spread, Gaussian standard deviation in pixels; asked
    double noise = 1.0; // sensor noise, standard deviation in gray levels; asked
    bool halftone = true;
    uint32_t seed = 1;
};

struct GreyPage {
    long width = 0, height = 0, resolution = 0;
    std::vector<uint8_t> pixels; // width bytes per line, 0 black
};

GreyPage MakeGreyPage(const GreyPageSettings& settings);

} // namespace mrlsynth
