#pragma once
// Synthetic checks as a scanner delivers them: paper with ink strokes and a code-line band, inside
// a black scanner frame of given widths, turned by a given angle, with tears, cut corners, streak
// bands, a carbon band, spots and chosen brightness levels. Rendered as 256 grey levels and as
// black and white, and encoded as Group 4 TIFF and JPEG by libtiff and libjpeg.

#include "IqaImages.h"

#include <cstdint>
#include <vector>

namespace iqa::test {

enum class Edge { Left, Bottom, Right, Top };
enum class CornerOf { TopLeft, TopRight, BottomLeft, BottomRight };

struct SynthCheck {
    uint32_t width = 1700, height = 800;
    uint32_t dpi = 200;
    // The upright document fills the image but for these frame widths in pixels; it is turned
    // about its centre by `angle` degrees, positive counter-clockwise as displayed.
    uint32_t frameTop = 40, frameBottom = 40, frameLeft = 60, frameRight = 60;
    double angle = 0;

    uint8_t paper = 232; // grey level of the paper
    uint8_t ink = 30;    // grey level of strokes, code line, streaks, carbon and spots
    uint8_t frame = 0;   // grey level of the scanner's background
    bool strokes = true; // lines of handwriting-like words, kept 0.25 inch inside the document
    bool codeLine = true;
    uint32_t seed = 7;

    // A half-ellipse bitten out of an edge: centred `at` pixels along it (from the top or the
    // left end of the upright document), `along` pixels wide and `depth` pixels deep.
    struct Bite {
        Edge edge;
        double at, along, depth;
    };
    std::vector<Bite> bites;
    // A triangle cut off a corner: its legs along the horizontal and the vertical edge.
    struct Cut {
        CornerOf corner;
        double horizontal, vertical;
    };
    std::vector<Cut> cuts;
    // Rows of the image (from the top) with this share of their pixels black, spread evenly over
    // the whole width, frame included.
    struct Streak {
        uint32_t firstRow, rows;
        double blackShare;
    };
    std::vector<Streak> streaks;
    // A band across the document at these heights above the bottom of the image, in hundredths of
    // an inch, with this share of black.
    struct Band {
        uint32_t fromHundredths = 145, toHundredths = 185;
        double blackShare = 0.9;
    };
    std::vector<Band> carbon;
    // Seeded specks inside the document, kept away from the strokes: `specks` of 1 x 1 to 3 x 3
    // pixels and `blots` of 25 pixels (5 x 5).
    uint32_t specks = 0, blots = 0;
};

// One byte per pixel, top row first.
Raster RenderGrey(const SynthCheck &check);
// 1 for black: grey levels below 128.
Raster RenderBitonal(const SynthCheck &check);
// The grey rendering tinted (the paper slightly yellow) as red, green, blue.
Raster RenderColour(const SynthCheck &check);

Bytes SynthG4(const SynthCheck &check);
Bytes SynthGreyJpeg(const SynthCheck &check, int quality = 90);
Bytes SynthColourJpeg(const SynthCheck &check, int quality = 90);

} // namespace iqa::test
