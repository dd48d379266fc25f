#pragma once
// The engine's six decoders: front bitonal, front greyscale, front colour, rear bitonal, rear
// greyscale, rear colour (side s, colour type c at 3s + c).

#include "Utility/RasterImage.h"

class CImagesWindow {
public:
    CImagesWindow();

    RasterImage* GetImage(long side, long colorType) {
        return side >= 0 && side <= 1 && colorType >= 0 && colorType <= 2 ? m_pImages[3 * side + colorType] : nullptr;
    }
    bool ClearImages();

private:
    RasterImage m_FrontBitonal, m_FrontGrayscale, m_FrontColor, m_RearBitonal, m_RearGrayscale, m_RearColor;
    RasterImage* m_pImages[6];
};
