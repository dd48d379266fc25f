#pragma once
// Generated cheque-sized pages as chain images: printed type, process-colour print, a photograph
// and dusty blank paper, grey, colour and bilevel, at a chosen resolution; made once per program.
#include "MrlIp/Img.h"
#include "MrlSynth/ColourPages.h"
#include "MrlSynth/ScannedSide.h"

#include <cstring>
#include <map>
#include <tuple>

namespace measures {

using Mrl::Pixvo::CImg;

// Blank: dusty paper at the colour pages' level; Sheet: a blank sheet filling the scan, at the level
// the scanner's white calibration gives it.
enum class Kind { Text, ColourPrint, Photo, Blank, Sheet };
enum class Form { Grey, Colour, Bilevel };

inline long pixels(double mm, long dpi) { return static_cast<long>(mm * dpi / 25.4); }

inline CImg fromGrey(const mrlsynth::GreyPage& g) {
    CImg image;
    image.createImg(g.width, g.height, g.width, 8, 1, 0, g.resolution, g.resolution);
    std::memcpy(image.getImage(), g.pixels.data(), g.pixels.size());
    return image;
}

inline CImg fromColour(const mrlsynth::ColourPage& c) {
    CImg image;
    image.createImg(c.width, c.height, c.width * 3, 8, 3, 0, c.resolution, c.resolution);
    std::memcpy(image.getImage(), c.pixels.data(), c.pixels.size());
    return image;
}

inline CImg fromBits(const mrlsynth::BitPage& b) {
    CImg image;
    image.createImg(b.width, b.height, b.sync, 1, 1, 0, b.resolution, b.resolution);
    std::memcpy(image.getImage(), b.bits.data(), b.bits.size());
    return image;
}

// The green channel: what a grey scanner sees of the same sheet.
inline mrlsynth::GreyPage greyOf(const mrlsynth::ColourPage& c) {
    mrlsynth::GreyPage g;
    g.width = c.width;
    g.height = c.height;
    g.resolution = c.resolution;
    g.pixels.resize(static_cast<size_t>(c.width * c.height));
    for (size_t i = 0; i < g.pixels.size(); ++i)
        g.pixels[i] = c.pixels[3 * i + 1];
    return g;
}

inline mrlsynth::ColourPage colourPage(Kind kind, long dpi) {
    const long w = pixels(100, dpi), h = pixels(70, dpi);
    switch (kind) {
    case Kind::Text: return mrlsynth::colourOf(mrlsynth::textPage(w, h, dpi));
    case Kind::ColourPrint: return mrlsynth::colourPrintPage(w, h, dpi);
    case Kind::Photo: return mrlsynth::photoPage(w, h, dpi);
    case Kind::Blank:
    case Kind::Sheet: break;
    }
    return mrlsynth::dustyBlankPage(w, h, dpi);
}

// A cheque-sized page of a kind in a form at a resolution (100 x 70 mm).
inline const CImg& page(Kind kind, Form form, long dpi) {
    static std::map<std::tuple<int, int, long>, CImg> made;
    const auto key = std::make_tuple(int(kind), int(form), dpi);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    CImg image;
    if (kind == Kind::Sheet && form != Form::Bilevel) {
        mrlsynth::SideSpec spec;
        spec.imageWidthMm = 100;
        spec.imageHeightMm = 70;
        spec.leftMm = spec.topMm = -5;
        spec.widthMm = 110;
        spec.heightMm = 80;
        spec.xdpi = spec.ydpi = static_cast<int>(dpi);
        spec.bits = form == Form::Colour ? 24 : 8;
        const mrlsynth::ScannedSide side = mrlsynth::drawScannedSide(spec);
        image.createImg(side.width, side.height, side.sync, 8, form == Form::Colour ? 3 : 1, 0, dpi, dpi);
        std::memcpy(image.getImage(), side.pixels.data(), side.pixels.size());
        return made.emplace(key, image).first->second;
    }
    const mrlsynth::ColourPage colour = colourPage(kind == Kind::Sheet ? Kind::Blank : kind, dpi);
    switch (form) {
    case Form::Colour: image = fromColour(colour); break;
    case Form::Grey: image = fromGrey(greyOf(colour)); break;
    case Form::Bilevel: image = fromBits(mrlsynth::bilevelOf(greyOf(colour))); break;
    }
    return made.emplace(key, image).first->second;
}

inline bool samePixels(const CImg& a, const CImg& b) {
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && a.getSync() == b.getSync() &&
           a.getBpp() == b.getBpp() && a.getImageSize() == b.getImageSize() &&
           std::memcmp(a.getImage(), b.getImage(), a.getImageSize()) == 0;
}

} // namespace measures
