#pragma once
// Placeholder character dictionaries for the recognition engine, trained on generated glyphs: every
// symbol of a font rendered at several resolutions and ink weights, its directional features taken
// with the engine's own extractor, and per class the mean and the principal axes of the features.
#include "MicrWaveModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mrlsynth {

// Extractor grid of the dictionaries: 3x3-kernel directional features on a 7 x 7 grid.
constexpr int kGlyphGrid = 7;
constexpr int kGlyphFeatures = 4 * kGlyphGrid * kGlyphGrid;
constexpr int kGlyphReduced = 64; // transformed vector
constexpr int kGlyphAxes = 6;

// The character code of a font symbol in the engine's codes: digits as themselves (0x2330-0x2339),
// the symbols (":" to ">": E-13B transit, amount, on-us, dash; CMC-7 S1 to S5) as the letters "A" to
// "E" (0x2341-0x2345), the form code-line readers restrict and correct them in.
inline uint16_t GlyphCode(char symbol) {
    if (symbol >= ':' && symbol <= '>') return uint16_t(0x2341 + (symbol - ':'));
    return uint16_t(0x2300 + uint8_t(symbol));
}

// Features of a glyph box of a 1-bit image (row bytes, first pixel in the top bit).
std::vector<int16_t> GlyphFeatures(const uint8_t* pixels, int rowBytes, int x, int y, int width, int height);

// A version-6 dictionary file of the font's symbols, trained on lines drawn with the given seeds.
std::vector<uint8_t> TrainGlyphDictionary(micrmodel::Font font, const std::vector<uint32_t>& seeds);

// The seeds of the training lines (tests draw theirs elsewhere).
std::vector<uint32_t> GlyphTrainingSeeds();

// Trains on the fixed training seeds and writes the file; false when it cannot be written.
bool WriteGlyphDictionary(micrmodel::Font font, const std::string& path);

}  // namespace mrlsynth
