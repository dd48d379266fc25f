// The colour-to-grey step.
#include "PixvoKorrin/ColorToGray.h"

namespace Mrl::Pixvo {

long CColorToGray::setInfo(CImg& page, void*) {
    return page.getBps() == 8 && page.getSpp() == 3 ? RTN_OK : RTN_PAR;
}

void CColorToGray::ColorToGrayLine(const unsigned char* colour, unsigned char* grey, long width) {
    for (long x = 0; x < width; ++x, colour += 3)
        grey[x] = static_cast<unsigned char>((299u * colour[0] + 587u * colour[1] + 114u * colour[2]) / 1000u);
}

long CColorToGray::ColorToGray(CImg& image) {
    if (image.getSpp() == 3 && image.getRGBOrder() != Mrl::PIXEL_ORDER)
        return RTN_NOT_SUPPORTED;
    // Only 24-bit pixels are read as three bytes; anything else is not a colour page.
    if (image.isNull() || image.getBps() != 8 || image.getSpp() != 3)
        return RTN_PAR;
    const long width = image.getWidth(), height = image.getHeight();
    CImg grey;
    if (!grey.createImg(image.getXpos(), image.getYpos(), width, height, width, 8, 1, Mrl::PIXEL_ORDER,
                        image.getXResolution(), image.getYResolution()))
        return RTN_PAR;
    if (grey.isNull())
        return RTN_MEMORY;
    for (long y = 0; y < height; ++y)
        ColorToGrayLine(image.getImage() + y * image.getSync(), grey.getImage() + y * width, width);
    image.attachImg(grey);
    return RTN_OK;
}

} // namespace Mrl::Pixvo
