// Arbitrary light-curve blocks (the input padded with zeros to the block's size): loading answers a
// result code and never reads outside the block; a loaded block corrects white references of every
// form, and of other widths than its black references, without reading or writing outside them.
#include "PixvoKorrin/LightCurve.h"

#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> block(CLightCurveAdjustData::kBlockSize, 0);
    if (size != 0)
        std::memcpy(block.data(), data, std::min(size, block.size()));
    CLightCurveAdjustData curves;
    if (curves.LoadData(block.data(), block.size()) != 0 && curves.count() == 0)
        return 0;
    const unsigned char selector = size > 0 ? data[size - 1] : 0;
    struct Form {
        long width, spp;
        unsigned long order;
    };
    const Form forms[] = {{5, 1, Mrl::PIXEL_ORDER}, {7, 3, Mrl::PIXEL_ORDER}, {6, 3, Mrl::PLANE_ORDER}};
    for (const Form& form : forms) {
        for (long dpi : {300L, 600L}) {
            CImg white, black;
            if (!white.createImg(form.width, 1, 16, form.spp, form.order, dpi, dpi) ||
                !black.createImg(form.width - (selector & 3), 1, 16, form.spp, form.order, dpi, dpi))
                return 0;
            std::memset(white.getImage(), 0x37, white.getImageSize());
            std::memset(black.getImage(), 0x05, black.getImageSize());
            const long value = (selector >> 2) % 4;
            for (unsigned long side = 0; side < 2; ++side) {
                curves.AdjustData(black, white, side, 0, 0);
                curves.AdjustData(black, white, side, value, 0);
                curves.AdjustData(black, white, side, 0, value);
            }
        }
    }
    return 0;
}
