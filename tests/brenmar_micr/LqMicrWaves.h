#pragma once
// Raw MICR samples of the LQ families, drawn by the project's waveform model and packed by its 16-bit
// converter: words resting at 32768 as the 24x, 1xx and VU30 families deliver them, at their
// densities, the left end of the document first (the decoders' conversion reverses them to read from
// the right end).
#include "MicrWaveModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lqwaves {

enum class Family { k24x, k1xx, kVu30 };

// Samples per metre of each family's MICR channel, as the KELD layer defines them.
unsigned Density(Family family);

// The project's levels of print and transport disturbance; Tolerance is good print at the edges of
// the print tolerances.
enum class Level { Clean, Moderate, Heavy, Tolerance };

struct Item {
    std::string text;              // the code line as printed, left to right
    std::vector<uint16_t> words;   // the raw samples
    std::vector<size_t> positions; // each character's first edge, in samples from the right end
};

// A line of the font's symbols (blanks at the given share) with the level's disturbances, read by
// the family's default head or another.
Item Generate(micrmodel::Font font, Family family, Level level, size_t length, uint32_t seed,
              double blankShare = 0, const micrmodel::Head& head = micrmodel::kBrenmarHead);
// The same for a given text.
Item Draw(micrmodel::Font font, Family family, Level level, const std::string& text, uint32_t seed,
          const micrmodel::Head& head = micrmodel::kBrenmarHead);
// The same at another sampling density (samples per metre), CMC-7 symbols S1 to S5
// `cmc7SymbolHeight` inches high.
Item DrawAt(micrmodel::Font font, unsigned samplesPerMetre, Level level, const std::string& text, uint32_t seed,
            const micrmodel::Head& head = micrmodel::kBrenmarHead,
            double cmc7SymbolHeight = micrmodel::kCmc7SymbolHeight);

// The heads of the family's spread the accuracy tables run on: sharpest, default, broadest.
micrmodel::Head HeadOf(int where);
const char* HeadName(int where);

micrmodel::Disturbance DisturbanceOf(Level level);

} // namespace lqwaves
