#pragma once
// Bitonal images of E-13B code lines for the optical reader: the characters drawn from their printed
// geometry (0.013-inch grid, 0.117 inch high, 0.125-inch pitch) at 200 dpi, placed as a check
// prints them (the line's right end 5/16 inch from the document's right edge, the characters'
// lower edge 3/16 inch above its bottom edge), with print and scanning disturbances. 240 and 300 dpi
// images replicate the 200 dpi pixels.
#include <cstdint>
#include <string>
#include <vector>

namespace e13blines {

// Print disturbances act on each glyph's outline as a whole; scanning disturbances on the image.
struct Disturbance {
    double pitch = 0;       // each character's position error, uniform within +- inches
    double skewDegrees = 0; // the line turned about its centre by this much
    double speckle = 0;     // share of the band's pixels that get a stray dot of toner
    double voids = 0;       // chance of a character having a round void in its ink
    double smear = 0;       // chance of a character's ink being dragged one pixel sideways
    int hairlines = 0;      // one-pixel lines through the band (dust on the scanner glass, rules)
    double edge = 0;        // sensor noise: the coverage at which a pixel turns ink varies +-
    double spread = 0;      // ink spread of the line: every outline grown (+) or thinned (-) within +- inches
    double charSpread = 0;  // and of each character, within +- inches more
    double ragged = 0;      // outline raggedness: a smooth wander of the outline, peak in inches
    double voidRadius = 0;  // radius of a void, inches
    double smudges = 0;     // chance of a character having a round smudge of ink beside or on it
};

constexpr Disturbance kClean{};
// An ordinary item: some pitch error, a little skew, dust, ink spread and ragged outlines, the odd
// void, smear and hairline.
constexpr Disturbance kNoisy{.pitch = 0.004, .skewDegrees = 0.4, .speckle = 0.0015, .voids = 0.02, .smear = 0.1,
                             .hairlines = 1, .edge = 0.15, .spread = 0.001, .charSpread = 0.0005,
                             .ragged = 0.0007, .voidRadius = 0.004, .smudges = 0.01};
// Heavy print on a poor scan: strokes up to two thousandths of an inch fatter or thinner, rough
// outlines, voids and smudges on several characters in a hundred, more skew, dust and lines.
constexpr Disturbance kHeavy{.pitch = 0.008, .skewDegrees = 1.0, .speckle = 0.004, .voids = 0.06, .smear = 0.2,
                             .hairlines = 2, .edge = 0.25, .spread = 0.002, .charSpread = 0.001,
                             .ragged = 0.0012, .voidRadius = 0.006, .smudges = 0.04};

struct Settings {
    int width = 1700; // pixels at 200 dpi
    int height = 700;
    int dpi = 200;    // 200, 240 or 300
    uint32_t seed = 1;
    Disturbance disturbance{};
};

// A KELDMemImage with 1 bit per pixel (set = ink) as bytes.
std::vector<uint8_t> Render(const std::string& text, const Settings& settings);

// A code line as a check carries it: transit field, on-us field with account and serial number and,
// on some lines, the amount field at the right end. Between 30 and 60 characters.
std::string CheckLine(uint32_t seed);

// One glyph (index into "0123456789:;<=", the model's class order) drawn at 200 dpi with its top
// left corner at (left, top) into a packed plane of `bytesPerRow` bytes per row.
void DrawGlyph(std::vector<uint8_t>& plane, int bytesPerRow, size_t glyph, int left, int top);

// A record of the given size filled by `plane` (rows of (width + 7) / 8 bytes), or blank.
std::vector<uint8_t> Record(int width, int height, int bitsPerPixel, int dpi,
                            const std::vector<uint8_t>& plane = {});

} // namespace e13blines
