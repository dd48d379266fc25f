#pragma once
// Checks for the code-line step: generated documents (one text as waveform and grey picture under
// one geometry) made once per program, laid on pages as the chain holds them, and the step's record
// with buffers of the test's own.
#include "MrlIp/Img.h"
#include "MrlSynth/Document.h"
#include "PixvoKorrin/Records.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace mocrtest {

inline long FontCode(micrmodel::Font font) { return font == micrmodel::Font::E13B ? 13 : 7; }

// A document printed clean on a steady transport, the camera's blur and noise in the picture; a
// damaged one loses a column (E-13B) or stroke (CMC-7) of one character in ten in its waveform.
inline const mrlsynth::Document& MakeOnce(micrmodel::Font font, int resolution, const std::string& readingOrder,
                                          uint32_t seed, bool damaged = false) {
    static std::map<std::tuple<int, int, std::string, uint32_t, bool>, mrlsynth::Document> made;
    const auto key = std::make_tuple(static_cast<int>(font), resolution, readingOrder, seed, damaged);
    auto found = made.find(key);
    if (found != made.end())
        return found->second;
    mrlsynth::DocumentGeometry geometry;
    geometry.resolution = resolution;
    mrlsynth::ImageSettings image;
    image.resolution = resolution;
    image.bits = 8;
    image.blur = 0.7;
    image.noise = 6;
    image.seed = seed;
    micrmodel::Disturbance disturbance = micrmodel::kClean;
    if (damaged)
        disturbance.voids = 0.1;
    return made[key] = mrlsynth::MakeDocument(font, readingOrder, disturbance, image, geometry, seed);
}

inline const mrlsynth::Document& Random(micrmodel::Font font, int resolution, size_t length, uint32_t seed,
                                        bool damaged = false) {
    return MakeOnce(font, resolution, micrmodel::RandomText(font, length, seed), seed, damaged);
}

// The page as the chain holds it: the line running up the page, the tops of its characters to the
// left, so that a quarter turn clockwise stands it upright. Colour pages carry the picture in their
// second sample and its negative in the others.
inline Mrl::Pixvo::CImg PageOf(const mrlsynth::CodeLineImage& line, long spp = 1, long dpi = 0) {
    Mrl::Pixvo::CImg page;
    if (dpi == 0)
        dpi = line.resolution;
    page.createImg(line.height, line.width, 8, spp, 0, dpi, dpi);
    for (long y = 0; y < line.width; ++y)
        for (long x = 0; x < line.height; ++x) {
            const unsigned char v = line.data[static_cast<size_t>(x) * line.rowBytes + (line.width - 1 - y)];
            unsigned char* p = page.getImage() + y * page.getSync() + x * spp;
            if (spp == 1) {
                p[0] = v;
            } else {
                p[0] = p[2] = static_cast<unsigned char>(255 - v);
                p[1] = v;
            }
        }
    return page;
}

// Result buffers filled with a mark, so that what the step leaves untouched shows.
struct Results {
    explicit Results(unsigned char fill = 0xEE) : mark(fill) {
        for (auto* a : {&string, &first, &second, &confFirst, &confSecond})
            a->fill(mark);
        recognized = mark;
    }
    unsigned char mark;
    std::array<unsigned char, 256> string{}, first{}, second{}, confFirst{}, confSecond{};
    unsigned char recognized = 0;
    int length = -1;

    // The string bytes up to the first zero among the copied ones.
    std::string text(size_t copied) const {
        const auto* s = reinterpret_cast<const char*>(string.data());
        return std::string(s, strnlen(s, copied));
    }
    bool untouched(const std::array<unsigned char, 256>& a, size_t from) const {
        for (size_t i = from; i < a.size(); ++i)
            if (a[i] != mark)
                return false;
        return true;
    }
    bool allUntouched() const {
        return recognized == mark && length == -1 && untouched(string, 0) && untouched(first, 0) &&
               untouched(second, 0) && untouched(confFirst, 0) && untouched(confSecond, 0);
    }
};

inline Mrl::Pixvo::MRT4::tagMOCRINFO Record(micrmodel::Font font, const mrlsynth::Document& document, Results& out,
                                             unsigned resultSize = 200) {
    Mrl::Pixvo::MRT4::tagMOCRINFO r{};
    r.font = static_cast<unsigned>(FontCode(font));
    r.pMicrData = const_cast<uint8_t*>(document.wave.samples.data());
    r.ulMicrData = document.wave.samples.size();
    r.pbRecognized = &out.recognized;
    r.nResultSize = resultSize;
    r.pResultString = out.string.data();
    r.pResultFirst = out.first.data();
    r.pResultSecond = out.second.data();
    r.pConfidenceFirst = out.confFirst.data();
    r.pConfidenceSecond = out.confSecond.data();
    r.pnResultLength = &out.length;
    return r;
}

} // namespace mocrtest
