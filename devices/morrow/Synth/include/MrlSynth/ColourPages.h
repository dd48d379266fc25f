#pragma once
// 24-bit pages as a colour scanner sees print on paper, for the colour-mode decision: black type
// with solid process-colour print, type whose three colour channels were sampled at different
// times (the fringes of a sheet moving under sequentially lit red, green and blue lamps), a
// continuous-tone photograph, and a blank sheet with dust.
//
// Colours of print are the ISO 12647-2 (2004, paper type 1, D50, 2 degrees) CIELAB aims of the
// process solids and their overprints, turned into the sensor's three linear channels through
// sRGB primaries (IEC 61966-2-1, Bradford adaptation from D50 to D65); a channel's level is 255
// times the paper's reflectance (0.85, as in the filter pages) times the solid's linear value over
// the paper aim's.
#include "MrlSynth/FilterPages.h"

#include <cstdint>
#include <vector>

namespace mrlsynth {

struct ColourPage {
    long width = 0, height = 0, resolution = 0;
    std::vector<unsigned char> pixels; // 3 bytes per pixel (red, green, blue), lines without padding
};

// The same light in all three channels.
ColourPage colourOf(const GreyPage& grey);

// Lines of type (as textPage) with three rows of solid cyan, magenta, yellow, red, green and blue
// patches (8 x 8 mm, 2 mm apart) from 30 mm below the top.
ColourPage colourPrintPage(long width, long height, long resolution, uint32_t seed = 1);

// Lines of black type whose green and blue channels were sampled `greenLag` and `blueLag` lines
// after the red one (a contact sensor lit red, green, blue in turn samples them a third of a line
// apart: 1/3 and 2/3).
ColourPage fringedTextPage(long width, long height, long resolution, double greenLag, double blueLag,
                           uint32_t seed = 1);

// Lines of type above a continuous-tone photograph (densities 0.1 to 1.5, a smooth field with
// features of 3 to 20 mm) filling the lower half of the text area.
ColourPage photoPage(long width, long height, long resolution, uint32_t seed = 1);

// Blank paper with `specks` dark dust specks of 0.05 to 0.15 mm.
ColourPage dustyBlankPage(long width, long height, long resolution, int specks = 40, uint32_t seed = 1);

} // namespace mrlsynth
