#pragma once
// Font sheets and pages the font tests make for themselves.
#include "MrlIp/Img.h"

#include <cstring>
#include <functional>
#include <string>

namespace fonttest {

using Mrl::Pixvo::CImg;
using Mrl::Pixvo::CImgFile;

// An 8-bit sheet of 16 cells per row and 8 rows for the codes 32 to 159; value(code, x, y) gives
// each pixel of a cell.
inline bool writeGreySheet(const std::string& path, long cellWidth, long cellHeight,
                           const std::function<unsigned char(int, long, long)>& value, long dpi = 300) {
    CImgFile sheet;
    if (!sheet.createImg(16 * cellWidth, 8 * cellHeight, 8, 1, Mrl::PIXEL_ORDER, dpi, dpi) || sheet.isNull())
        return false;
    for (long y = 0; y < sheet.getHeight(); ++y)
        for (long x = 0; x < sheet.getWidth(); ++x) {
            const int code = 32 + int(y / cellHeight) * 16 + int(x / cellWidth);
            sheet.getImage()[y * sheet.getSync() + x] = value(code, x % cellWidth, y % cellHeight);
        }
    return sheet.saveBmp(path.c_str());
}

// A 1-bit sheet; ink(code, x, y) says which bits are set.
inline bool writeBitSheet(const std::string& path, long cellWidth, long cellHeight,
                          const std::function<bool(int, long, long)>& ink) {
    CImgFile sheet;
    if (!sheet.createImg(16 * cellWidth, 8 * cellHeight, 1, 1, Mrl::PIXEL_ORDER, 300, 300) || sheet.isNull())
        return false;
    for (long y = 0; y < sheet.getHeight(); ++y)
        for (long x = 0; x < sheet.getWidth(); ++x) {
            const int code = 32 + int(y / cellHeight) * 16 + int(x / cellWidth);
            if (ink(code, x % cellWidth, y % cellHeight))
                sheet.getImage()[y * sheet.getSync() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    return sheet.saveBmp(path.c_str());
}

inline CImg page(long width, long height, long bps, long spp, unsigned char fill, long dpi = 300,
                 unsigned long order = Mrl::PIXEL_ORDER) {
    CImg image;
    if (order == Mrl::PLANE_ORDER)
        image.createImg(width, height, width, bps, spp, order, dpi, dpi);
    else
        image.createImg(width, height, bps, spp, order, dpi, dpi);
    if (!image.isNull())
        std::memset(image.getImage(), fill, image.getImageSize());
    return image;
}

inline unsigned char at(const CImg& image, long x, long y) { return image.getImage()[y * image.getSync() + x]; }
inline bool bit(const CImg& image, long x, long y) {
    return (image.getImage()[y * image.getSync() + x / 8] >> (7 - x % 8)) & 1;
}

// On a sheet whose cells hold their index: the code whose cell covers (x, y), or -1 for a page
// pixel left at 255.
inline int codeAt(const CImg& page, long x, long y) {
    const unsigned char v = at(page, x, y);
    return v == 255 ? -1 : v + 32;
}

} // namespace fonttest
