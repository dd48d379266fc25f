#pragma once
// The palette quantiser: palette selectors, table builders and the per-band quantisers.

#include "BrmColorMap.h"

#include <cstdint>

namespace brm::codec {
using InitQuantizeFn = int (*)(ColorMap*);
using QuantizeFn = int (*)(ColorMap*, int lines, uint8_t* rgb, uint8_t* out);
} // namespace brm::codec

extern "C" {
int funcOutputValue(int level, int highest);
int funcLargestInputValue(int level, int highest);
int funcSelectPalette(uint16_t* components, int16_t* colors, ColorMap* map, uint8_t* palette);
int funcSelectPaletteGray(uint16_t* components, int16_t* colors, ColorMap* map, uint8_t* palette);
int funcInitColorMap(ColorMap* map);
int funcInitColorMapGray(ColorMap* map);
int funcInitColorMapNull(ColorMap* map);
int funcExitColorMap(ColorMap* map);
int funcQuantize3(ColorMap* map, int lines, uint8_t* rgb, uint8_t* out);
int funcQuantize3OrdDither(ColorMap* map, int lines, uint8_t* rgb, uint8_t* out);
int funcQuantize3FloydStein(ColorMap* map, int lines, uint8_t* rgb, uint8_t* out);
int funcQuantize3Special(ColorMap* map, int lines, uint8_t* rgb, uint8_t* out);
int funcQuantize3Gray(ColorMap* map, int lines, uint8_t* rgb, uint8_t* out);
int funcQuantize3OrdDitherGray(ColorMap* map, int lines, uint8_t* rgb, uint8_t* out);
int funcQuantize3FloydSteinGray(ColorMap* map, int lines, uint8_t* rgb, uint8_t* out);
int funcQuantize3Null(ColorMap* map, int lines, uint8_t* rgb, uint8_t* out);
extern const brm::codec::InitQuantizeFn funcInitQuantize[16];
extern const brm::codec::QuantizeFn funcQuantize[16];
}
