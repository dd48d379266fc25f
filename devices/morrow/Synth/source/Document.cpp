#include "MrlSynth/Document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mrlsynth {

namespace {
// The placeholder waveform dictionaries' judgement thresholds (Dictionaries.cpp).
constexpr long kTrustDistance = 700;
constexpr long kRunnerUpGap = 8;
// The code line stands in the clear band along the document's bottom edge, its characters' bottom
// 3/16 inch above that edge; the band is 5/8 inch high (the published E-13B and CMC-7 print
// positions). The picture shows the band with the margin above it.
constexpr double kBaselineAboveEdge = 3.0 / 16;
constexpr double kClearBand = 5.0 / 8;

void PlaceInClearBand(CodeLineImage& image, const DocumentGeometry& geometry) {
    const int margin = geometry.marginPixels;
    const int below = static_cast<int>(std::lround(kBaselineAboveEdge * geometry.resolution));
    const int height = static_cast<int>(std::lround(kClearBand * geometry.resolution)) + margin;
    const int line = image.height - 2 * margin;
    const int top = height - below - line;
    if (top < 0 || below < 0)
        return;
    const uint8_t paper = image.bits == 1 ? 0x00 : 0xFF;
    std::vector<uint8_t> placed(static_cast<size_t>(image.rowBytes) * height, paper);
    for (int y = 0; y < line; ++y)
        std::copy_n(image.data.begin() + static_cast<long>(y + margin) * image.rowBytes, image.rowBytes,
                    placed.begin() + static_cast<long>(top + y) * image.rowBytes);
    for (GlyphTruth& glyph : image.truth)
        glyph.y += top - margin;
    image.data.swap(placed);
    image.height = height;
}
} // namespace

long DocumentGeometry::Offset() const {
    const double inchesPerSample = static_cast<double>(microMeterPerSample) / 25400.0;
    return std::lround(HeadToCamera() / inchesPerSample);
}

Document MakeDocument(micrmodel::Font font, const std::string& readingOrder, const micrmodel::Disturbance& disturbance,
                      ImageSettings image, const DocumentGeometry& geometry, uint32_t seed) {
    Document document;
    document.wave = MakeLine(font, readingOrder, disturbance, seed);
    document.truth = document.wave.Expected();
    image.resolution = geometry.resolution;
    image.margin = geometry.MarginInches();
    image.seed = seed;
    document.image = MakeCodeLineImage(font, document.truth, image);
    PlaceInClearBand(document.image, geometry);
    return document;
}

std::string CombinerSettings() {
    std::string text;
    char line[160];
    const auto add = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        text += line;
    };
    DocumentGeometry at300;
    DocumentGeometry at200;
    at200.resolution = 200;
    add("[General]\noffset=0\nrate=0\noffset.300=%ld\nrate.300=%ld\noffset.200=%ld\nrate.200=%ld\n", at300.Offset(),
        at300.Rate(), at200.Offset(), at200.Rate());
    for (const char* resolution : {"", ".200", ".300"}) {
        for (const char* font : {"E13B", "CMC7"}) {
            const std::string characters = std::string(font) == "E13B" ? "0123456789ABCD" : "0123456789ABCDE";
            for (char c : characters)
                add("[%s.%c%s]\nSensitibity=%ld\nPlurarity=%ld\n", font, c, resolution, kTrustDistance, kRunnerUpGap);
        }
    }
    return text;
}

} // namespace mrlsynth
