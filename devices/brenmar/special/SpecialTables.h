#pragma once
// The build-generated data of the special-document list code and of the endorsement fonts.

#include <cstdint>

namespace brm::special {

extern const char Codes[32][10];
extern const int32_t Values[32];
extern const int32_t DeValues[32];
extern const char Character[64];
extern const int32_t DeCharacters[64];
extern const int32_t MASK[7];

// Glyphs of the codes 0x20 to 0xFF: 12 rows of 16-bit and 40 rows of 32-bit big-endian words.
extern const uint8_t bChar12Font[5376];
extern const uint8_t iCharWidth12Font[224];
extern const uint8_t bChar12Font2[5376];
extern const uint8_t iCharWidth12Font2[224];
extern const uint8_t bChar40Font[35840];
extern const uint8_t iCharWidth40Font[224];

} // namespace brm::special
