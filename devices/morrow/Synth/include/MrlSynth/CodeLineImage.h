#pragma once
// Code-line images as a scanner's camera sees a printed MICR line, with the truth of every
// character: its box and its symbol.
//
// The glyphs come from the project's MICR waveform model, which carries the fonts' printed
// geometry: E-13B on its half-square grid (0.0065 inch, 18 cells high, two cells per 0.013-inch
// column), CMC-7 as seven strokes 0.15 mm wide with short and long intervals, each inked where the
// character's outline is; both stand on a 0.125-inch pitch by their right edges. Each glyph is one
// outline on a grid eight times finer than the pixels; thinning and thickening move that outline as
// a whole. A pixel's light is the share of its area the ink leaves white, spread by the optics.
#include "MicrWaveModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mrlsynth {

struct ImageSettings {
    int resolution = 300;   // dots per inch
    int bits = 1;           // 1 (black 1, first pixel in the top bit), 8 (gray, 0 black) or 24 (RGB)
    double stroke = 0;      // the glyph's outline grown (>0) or shrunk (<0) along its normal, in inches
    double slantDegrees = 0; // the line rotated about its first character's baseline; + rises to the right
    double blur = 0;        // the optics' spread: Gaussian standard deviation in pixels
    double noise = 0;       // Gaussian noise on the light, standard deviation in gray levels
    // 1-bit images are black where a pixel is at least half inked (gray level 127 or below).
    int specks = 0;         // stray dots of 1 to 2 pixels, 3 pixels or more from ink and character boxes
    std::vector<size_t> touching;  // character k is moved left until it touches character k - 1
    bool underline = false; // a rule 0.01 inch thick 0.02 inch below the baseline along the line
    double voids = 0;       // chance of a character broken: the top square of one inner column (E-13B)
                            // or two squares off the top of one stroke (CMC-7) left white
    bool vertical = false;  // the image turned a quarter turn clockwise (text running downwards)
    double margin = 0.1;    // white around the line, in inches
    double cmc7SymbolHeight = micrmodel::kCmc7SymbolHeight;  // CMC-7 symbols S1 to S5, in inches
    uint32_t seed = 1;
};

struct GlyphTruth {
    char symbol;
    int x, y, width, height;  // the ink's box in the image, in pixels
};

struct CodeLineImage {
    int width = 0, height = 0, rowBytes = 0, resolution = 0, bits = 1;
    std::vector<uint8_t> data;
    std::vector<GlyphTruth> truth;  // left to right as printed (top to bottom when vertical)
};

// The line of `text` as printed (its first character the leftmost); a blank leaves a place
// empty, other characters outside the font are left out.
CodeLineImage MakeCodeLineImage(micrmodel::Font font, const std::string& text, const ImageSettings& settings);

}  // namespace mrlsynth

namespace mrlsynth {

// The code-line decoder's thickening of a 1-bit CMC-7 image before it reads it: the image as the
// decoder stores it (lines bottom-up, each padded to 4 bytes, ink 1) inverted, `passes` times every
// white bit beside black cleared on both sides, one-pixel white gaps closed along the lines, and
// inverted back. The decoder takes 4 passes at 300 dpi and 2 otherwise.
void ThickenLikeTheDecoder(CodeLineImage& image, int passes);
inline int DecoderThickeningPasses(int resolution) { return resolution == 300 ? 4 : 2; }

}  // namespace mrlsynth
