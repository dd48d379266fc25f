#pragma once
// The colour-to-grey step: a 24-bit pixel-order page or strip becomes an 8-bit grey one with the
// luminance weights 299, 587 and 114 per thousand.
#include "PixvoKorrin/IPBase.h"

namespace Mrl::Pixvo {

class CColorToGray : public CIPBase {
public:
    const char* getName() const override { return "ColorToGray"; }
    long setInfo(CImg& page, void* info) override;
    long setInfoFirst(CImg& page, void* info) override { return setInfo(page, info); }
    long IP(CImg& page) override { return ColorToGray(page); }
    long IPFirst(CImg& strip) override { return ColorToGray(strip); }
    long IPMiddle(CImg& strip) override { return ColorToGray(strip); }
    long IPLast(CImg& strip) override { return ColorToGray(strip); }

    // Replaces the colour image by its grey image (same position and resolutions, lines of its width).
    static long ColorToGray(CImg& image);
    // One line of width pixels: (r, g, b) triplets in, grey bytes out; in vector form where the
    // processor has it, giving the plain form's bytes.
    static void ColorToGrayLine(const unsigned char* colour, unsigned char* grey, long width);
    static void ColorToGrayLinePlain(const unsigned char* colour, unsigned char* grey, long width);
};

} // namespace Mrl::Pixvo
