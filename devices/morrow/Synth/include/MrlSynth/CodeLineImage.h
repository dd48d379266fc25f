#pragma once
// Code-line images as a scanner's camera sees a printed MICR line, with the truth of every
// character: its box and its symbol.
//
// The glyphs come from the project's MICR waveform model, which carries the fonts' printed
// geometry: E-13B on its half-square grid (0.0065 inch, 18 cells high, two cells per 0.013-inch
// column), CMC-7 as seven full-height strokes 0.15 mm wide with short and long intervals, both on a
// 0.125-inch pitch. The line is printed left to right; its pixels are sampled at their centres.
#include "MicrWaveModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mrlsynth {

struct ImageSettings {
    int resolution = 300;   // dots per inch
    int bits = 1;           // 1 (black 1, first pixel in the top bit), 8 (gray, 0 black) or 24 (RGB)
    double stroke = 0;      // ink grown (>0) or shrunk (<0) on every side, in inches
    double slantDegrees = 0; // the line rotated about its first character's baseline; + rises to the right
    double blur = 0;        // gray images: box blur radius in pixels
    double noise = 0;       // gray images: Gaussian noise, standard deviation in gray levels
    int specks = 0;         // stray dots of 1 to 2 pixels, 3 pixels or more from ink and character boxes
    std::vector<size_t> touching;  // character k is moved left until it touches character k - 1
    bool underline = false; // a rule 0.01 inch thick 0.02 inch below the baseline along the line
    double voids = 0;       // chance of a character losing the top square of one inner column
    bool vertical = false;  // the image turned a quarter turn clockwise (text running downwards)
    double margin = 0.1;    // white around the line, in inches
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
