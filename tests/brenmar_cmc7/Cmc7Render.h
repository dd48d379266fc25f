#pragma once
// Grey front images of documents with a CMC-7 code line, drawn from the font's printed shapes: each
// character's seven strokes 0.15 mm wide, inked over their segments, at 0.30 mm and 0.50 mm centre
// to centre (two long intervals per character), digits 2.85 mm high on a 0.125-inch pitch, the
// line's foot 3/16 inch above the document's bottom edge. Print disturbances move, break and turn
// each glyph's whole outline; the optics spread the ink and the sensor adds noise.
#include "MicrWaveModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cmc7test {

struct Noise {
    double grey = 0;        // Gaussian grey noise per pixel, standard deviation in grey levels
    double ink = 0;         // ink darkness of each character, uniform within +-share
    double placement = 0;   // character position error, uniform within +-millimetres
    double speckles = 0;    // dark dots per square centimetre of the code-line band
    double paper = 0;       // paper grey variation over the page, peak grey levels
    double spread = 0;      // the line's outline moved out (heavy) or in (thin), uniform within +-mm
    double charSpread = 0;  // and each character's, within +-mm more
    double ragged = 0;      // a smooth wander of each outline, peak in millimetres
    double voids = 0;       // chance of a character having a round void in its ink (broken print)
    double voidRadius = 0;  // radius of a void, millimetres (0.7 to 1.3 times)
    double skewDegrees = 0; // the line turned about its centre, uniform within +-degrees
    double blur = 0;        // the optics' spread: Gaussian standard deviation, millimetres
};

// The optics of a document scanner: a Gaussian spread of 0.035 mm standard deviation (a modulation
// of about 40 % at 6 line pairs per millimetre).
constexpr double kOpticsSpread = 0.035;

// Ordinary print on an ordinary scanner: grey noise, uneven ink, placement errors, stray dots,
// uneven paper, the optics' spread.
Noise OrdinaryNoise();
// The noisy set: ordinary print that is also thin or heavy, ragged, broken here and there, and
// skewed up to 2 degrees.
Noise PrintNoise();

struct Page {
    int width = 0;
    int height = 0;
    int dpi = 300;
    std::vector<uint8_t> pixels; // rows from the top, 0 black
    std::vector<int> left;       // first column of each printed character, in text order
};

struct Layout {
    int dpi = 300;
    double widthInches = 6.0;
    double heightInches = 2.6;
    double leftInches = 0.4;     // where the first character begins
    bool borders = false;        // black scanner background beside the document's left and right edges
    uint32_t seed = 1;
    Noise noise{};
    std::vector<double> inkOf;   // darkness of character k as a share of full ink (1 when not given)
    double symbolHeight = micrmodel::kCmc7SymbolHeight; // symbols S1 to S5, inches
};

// The page with `text` printed left to right; a blank leaves one character place empty.
Page Render(const std::string& text, const Layout& layout);
// The same page drawn with the standard library's distributions and std::sin for every pixel, the
// slow way Render must agree with.
Page RenderWithLibraryDraws(const std::string& text, const Layout& layout);

// The page as a KELDMemImage record (header, then the pixels).
std::vector<uint8_t> Record(const Page& page, int bitsPerPixel = 8);

// Characters of `truth` found in the same order in `read` (blanks ignored).
size_t CharactersRight(const std::string& truth, const std::string& read);

std::string WithoutBlanks(const std::string& text);

} // namespace cmc7test
