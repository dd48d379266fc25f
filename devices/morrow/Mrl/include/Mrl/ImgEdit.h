#pragma once
// Conversions of an image between bilevel, grey and colour, and the fill of the area outside a
// rectangle with one colour.
#include "MrlIp/Img.h"
#include "MrlIp/SlantAndSize.h"

#include <cstdint>

namespace Mrl {
// Bytes 0 to 2 blue, green, red; the reserved byte carries the grey value.
struct tagRGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(tagRGBQUAD) == 4);
} // namespace Mrl

namespace Mrl::Pixvo {

class CImgEdit {
public:
    // In place to 24, 8 or 1 bits per pixel; true when the image already has that depth.
    static bool ToColor(CImg& image);
    static bool ToGray(CImg& image);
    static bool ToBinary(CImg& image);

    static bool GrayToColor(CImg& image);
    static bool BinaryToGray(CImg& image);
    static bool ColorToGray(CImg& image);
    static bool GrayToBinary(CImg& image);

    // Paints every pixel outside rect (limited to the image and written back) with colour.
    static bool FillColor(CImg& image, const Mrl::tagRGBQUAD& colour, Mrl::tagRECT& rect);

    static void MemOr(unsigned char* target, const unsigned char* source, unsigned long length);
    static void MemAnd(unsigned char* target, const unsigned char* source, unsigned long length);
};

} // namespace Mrl::Pixvo
