// Image depth conversions and the fill outside a rectangle.
#include "Mrl/ImgEdit.h"

#include <algorithm>
#include <cstring>

namespace Mrl::Pixvo {

namespace {

// A zero-filled pixel-order image of the size and resolutions of source; false when it cannot be had.
bool makeLike(CImg& out, const CImg& source, long bps, long spp) {
    return out.createImg(source.getWidth(), source.getHeight(), bps, spp, Mrl::PIXEL_ORDER,
                         source.getXResolution(), source.getYResolution()) &&
           !out.isNull();
}

bool isGray(const CImg& i) { return !i.isNull() && i.getBps() == 8 && i.getSpp() == 1; }
bool isBinary(const CImg& i) { return !i.isNull() && i.getBps() == 1 && i.getSpp() == 1; }
bool isColor(const CImg& i) { return !i.isNull() && i.getBps() == 8 && i.getSpp() == 3; }

} // namespace

bool CImgEdit::GrayToColor(CImg& image) {
    if (!isGray(image))
        return false;
    CImg out;
    if (!makeLike(out, image, 8, 3))
        return false;
    for (long y = 0; y < image.getHeight(); ++y) {
        const unsigned char* s = image.getImage() + y * image.getSync();
        unsigned char* t = out.getImage() + y * out.getSync();
        for (long x = 0; x < image.getWidth(); ++x)
            t[3 * x] = t[3 * x + 1] = t[3 * x + 2] = s[x];
    }
    image.attachImg(out);
    return true;
}

bool CImgEdit::BinaryToGray(CImg& image) {
    if (!isBinary(image))
        return false;
    CImg out;
    if (!makeLike(out, image, 8, 1))
        return false;
    for (long y = 0; y < image.getHeight(); ++y) {
        const unsigned char* s = image.getImage() + y * image.getSync();
        unsigned char* t = out.getImage() + y * out.getSync();
        for (long x = 0; x < image.getWidth(); ++x)
            t[x] = (s[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    }
    image.attachImg(out);
    return true;
}

bool CImgEdit::ColorToGray(CImg& image) {
    if (!isColor(image) || (image.getRGBOrder() != Mrl::PIXEL_ORDER && image.getRGBOrder() != Mrl::PLANE_ORDER))
        return false;
    CImg out;
    if (!makeLike(out, image, 8, 1))
        return false;
    const bool planes = image.getRGBOrder() == Mrl::PLANE_ORDER;
    const long sync = image.getSync();
    for (long y = 0; y < image.getHeight(); ++y) {
        unsigned char* t = out.getImage() + y * out.getSync();
        const unsigned char* row = image.getImage() + y * sync * (planes ? 3 : 1);
        for (long x = 0; x < image.getWidth(); ++x) {
            const unsigned a = planes ? row[x] : row[3 * x];
            const unsigned b = planes ? row[sync + x] : row[3 * x + 1];
            const unsigned c = planes ? row[2 * sync + x] : row[3 * x + 2];
            t[x] = static_cast<unsigned char>((38 * a + 76 * b + 14 * c) >> 7);
        }
    }
    image.attachImg(out);
    return true;
}

bool CImgEdit::GrayToBinary(CImg& image) {
    if (!isGray(image))
        return false;
    CImg out;
    if (!makeLike(out, image, 1, 1))
        return false;
    for (long y = 0; y < image.getHeight(); ++y) {
        const unsigned char* s = image.getImage() + y * image.getSync();
        unsigned char* t = out.getImage() + y * out.getSync();
        for (long x = 0; x < image.getWidth(); ++x)
            if (s[x] >= 128)
                t[x / 8] = static_cast<unsigned char>(t[x / 8] | (0x80 >> (x % 8)));
    }
    image.attachImg(out);
    return true;
}

// The two-step conversions work on a copy, so a failure leaves the image as it was.
bool CImgEdit::ToColor(CImg& image) {
    if (isColor(image))
        return true;
    if (isGray(image))
        return GrayToColor(image);
    if (!isBinary(image))
        return false;
    CImg work(image);
    if (work.isNull() || !BinaryToGray(work) || !GrayToColor(work))
        return false;
    image.attachImg(work);
    return true;
}

bool CImgEdit::ToGray(CImg& image) {
    if (isGray(image))
        return true;
    if (isColor(image))
        return ColorToGray(image);
    return BinaryToGray(image);
}

bool CImgEdit::ToBinary(CImg& image) {
    if (isBinary(image))
        return true;
    if (isGray(image))
        return GrayToBinary(image);
    if (!isColor(image))
        return false;
    CImg work(image);
    if (work.isNull() || !ColorToGray(work) || !GrayToBinary(work))
        return false;
    image.attachImg(work);
    return true;
}

bool CImgEdit::FillColor(CImg& image, const Mrl::tagRGBQUAD& colour, Mrl::tagRECT& rect) {
    if (image.isNull() || image.getRGBOrder() != Mrl::PIXEL_ORDER || image.getBps() != 8 ||
        (image.getSpp() != 1 && image.getSpp() != 3))
        return false;
    const long width = image.getWidth(), height = image.getHeight(), sync = image.getSync();
    rect.left = std::clamp<int64_t>(rect.left, 0, width);
    rect.right = std::clamp<int64_t>(rect.right, 0, width);
    rect.top = std::clamp<int64_t>(rect.top, 0, height);
    rect.bottom = std::clamp<int64_t>(rect.bottom, 0, height);
    const long spp = image.getSpp();
    auto paint = [&](unsigned char* row, long from, long to) {
        for (long x = from; x < to; ++x) {
            if (spp == 3) {
                row[3 * x] = colour.rgbRed;
                row[3 * x + 1] = colour.rgbGreen;
                row[3 * x + 2] = colour.rgbBlue;
            } else {
                row[x] = colour.rgbReserved;
            }
        }
    };
    const unsigned char* whole = nullptr;
    const unsigned long used = static_cast<unsigned long>(width * spp);
    for (long y = 0; y < height; ++y) {
        unsigned char* row = image.getImage() + y * sync;
        if (y < rect.top || y >= rect.bottom) {
            if (whole != nullptr) {
                std::memcpy(row, whole, used);
            } else {
                paint(row, 0, width);
                whole = row;
            }
        } else {
            paint(row, 0, long(rect.left));
            paint(row, long(std::max(rect.left, rect.right)), width);
        }
    }
    return true;
}

void CImgEdit::MemOr(unsigned char* target, const unsigned char* source, unsigned long length) {
    for (unsigned long i = 0; i < length; ++i)
        target[i] = static_cast<unsigned char>(target[i] | source[i]);
}

void CImgEdit::MemAnd(unsigned char* target, const unsigned char* source, unsigned long length) {
    for (unsigned long i = 0; i < length; ++i)
        target[i] = static_cast<unsigned char>(target[i] & source[i]);
}

} // namespace Mrl::Pixvo
