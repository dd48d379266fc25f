#pragma once
// The magnetic signal of a printed MICR code line as a read head delivers it.
//
// Characters are drawn from the fonts' printed geometry: E-13B as ink per quarter of each column of
// its 0.013-inch grid (and on a half-square grid for images), CMC-7 as seven vertical strokes, each
// inked in the segments where the character's outline crosses it. The
// ink is magnetised along the direction of travel, so each change of the ink seen across the track
// is a flux transition; the head answers each one with its gap-and-spacing response (Karlqvist
// field of a gap head, averaged over the ink's thickness), scaled by the document speed. The line
// is read from its right end: the first sample is the right margin, a character's right edge is
// where its ink begins and gives a positive swing. Disturbances of print and transport are
// settings. Sampling and packing belong to each maker's device.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace micrmodel {

enum class Font { E13B, CMC7 };

// E-13B in its usual class order: the ten digits, transit, amount, on-us, dash.
constexpr std::string_view kE13BSymbols = "0123456789:;<=";
// CMC-7: the ten digits and the five special characters S1 to S5.
constexpr std::string_view kCmc7Symbols = "1234567890:;<=>";

constexpr double kMillimetre = 1.0 / 25.4; // in inches

// E-13B: characters on a 0.125-inch pitch, drawn on a grid of 0.013-inch squares, 9 squares (0.117
// inch) high; 4 to 7 columns wide (0.052 to 0.091 inch, the font's published widths). Positions on
// the line are those of the characters' right edges.
constexpr double kE13BPitch = 0.125;
constexpr double kE13BGrid = 0.013;
constexpr int kE13BHeight = 9;
// Images: the glyph on a half-square grid (0.0065 inch), 18 cells high, two cells per column.
constexpr double kE13BCell = kE13BGrid / 2;
constexpr int kE13BCellRows = 2 * kE13BHeight;

struct E13BGlyph {
    int columns;                      // width in grid columns
    std::array<double, 28> quarterInk; // ink height per quarter column (grid squares), left to right
    // Ink of column c (from the left), the mean of its quarters.
    double ColumnInk(int c) const;
};
// The glyph of kE13BSymbols[index].
const E13BGlyph& E13BGlyphOf(size_t index);

// The printed shape of kE13BSymbols[index] for drawing the code line in an image: one mask per
// half-square row from the top, bit c set where cell c (from the left) is inked; 2 x columns cells.
const std::array<uint16_t, kE13BCellRows>& E13BImage(size_t index);

// CMC-7: seven vertical strokes 0.15 mm wide; the six intervals between consecutive strokes (centre
// to centre) are short, 0.30 mm, or long, 0.50 mm, and each character has exactly two long ones;
// characters on a 0.125-inch pitch, positioned by their right edges.
constexpr double kCmc7Pitch = 0.125;
constexpr double kCmc7Stroke = 0.15 * kMillimetre;
constexpr double kCmc7Short = 0.30 * kMillimetre;
constexpr double kCmc7Long = 0.50 * kMillimetre;
// Bit j set: interval j after the stroke met j-th in reading order (from the right) is long.
uint8_t Cmc7LongIntervals(size_t index);
// Digits are 2.85 mm high (a printer's primer); symbols stand on the digits' baseline within the same
// frame.
constexpr double kCmc7DigitHeight = 2.85 * kMillimetre;
// The inked segments of one stroke, top and bottom as fractions of the digit height from its top.
struct Cmc7Segment {
    double top, bottom;
};
struct Cmc7Stroke {
    std::array<Cmc7Segment, 3> segments;
    int count;
    // The inked fraction of the height (the stroke's share of a full-height magnetic change).
    double Ink() const;
};
// Symbols S1 to S5 are 2.70 mm high beside the digits' 2.85, standing on the digits' baseline (the
// same primer). The strokes were measured from two published renderings, both with S2 to S4 at 0.84
// of the digit height (2.39 mm): a symbol shorter than the height asked for is stretched to it about
// the baseline, one as tall or taller keeps its measured extent. The height is a setting over that
// range, 2.39 to 2.70 mm, the tests running at both ends; images and the magnetic signal are drawn
// at the height asked for, kCmc7SymbolHeight unless set.
constexpr double kCmc7SymbolHeight = 2.70 * kMillimetre;
constexpr double kCmc7MeasuredSymbolHeight = 0.84 * kCmc7DigitHeight;
// The seven strokes of kCmc7Symbols[index], left to right as printed, symbols kCmc7SymbolHeight high.
const std::array<Cmc7Stroke, 7>& Cmc7Strokes(size_t index);
// The same with symbols `symbolHeight` inches high.
std::array<Cmc7Stroke, 7> Cmc7Strokes(size_t index, double symbolHeight);

// A change of ink along the track: where (inches from the character's first edge in reading order)
// and by how much (in E-13B grid squares of ink height; a CMC-7 stroke changes by its inked fraction
// of the height times 9). E-13B edges lie at the quarter-column boundaries where the ink changes.
struct Edge {
    double position;
    double change;
};
// The transitions of one character in reading order (right to left as printed), CMC-7 symbols
// kCmc7SymbolHeight high; empty for a character outside the font.
std::vector<Edge> CharacterEdges(Font font, char symbol);
// The character's width in inches (0 outside the font).
double CharacterWidth(Font font, char symbol);

// The read head: gap length, the spacing between the head and the ink's surface, the ink's
// thickness (inches). No maker publishes these: they are settings. A MICR head rides on the paper:
// a gap of one to a few thousandths of an inch, paper roughness and lift keeping the ink about as
// far away, ink films of some 5 to 20 micrometres.
struct Head {
    double gap = 0.0015;
    double spacing = 0.0015;
    double inkThickness = 0.0004;
};

// The range the model is run over: gap 0.0008 to 0.0050 inch, spacing 0.0008 to 0.0050 inch, ink
// 0.0002 to 0.0008 inch (5 to 20 micrometres).
constexpr Head kHeadLow{0.0008, 0.0008, 0.0002};
constexpr Head kHeadHigh{0.0050, 0.0050, 0.0008};

// Each family's default head. Tolvan's is fitted so that the first class's mean frame of its
// training sets begins as the device's built-in set does (96.91, 93.86, 85.12, 71.8, 55.29 of a peak
// of 100: 1.000, 0.969, 0.878, 0.741, 0.571 of the first value). No reference constrains its CMC-7
// lines: they keep the head that the interval tables of its CMC-7 reader score best, as do the
// other families' heads for their readers' tables.
constexpr Head kTolvanHead{0.00414, 0.00324, 0.00068};
constexpr Head kTolvanCmc7Head{};
constexpr Head kBrenmarHead{};
constexpr Head kMorrowHead{};

// The spread of heads a family's documents meet: each figure from 0.8 to 1.25 of the default.
constexpr double kHeadSpread = 0.25;
// A head of the family's spread: each figure scaled by (1 + spread) to the power `where` (-1 the
// sharpest head, 0 the default, +1 the broadest), kept within the model's range.
Head HeadAt(const Head& nominal, double spread, double where);
// A head drawn across that spread, each figure on its own, log-uniformly.
Head HeadDrawn(const Head& nominal, double spread, uint64_t seed);

// Print and transport disturbances; all 0 (and a head gap scale of 1) is undamaged print on a
// steady transport.
struct Disturbance {
    double white = 0;       // Gaussian noise per sample, standard deviation as a share of the amplitude
    double lineSpeed = 0;   // document speed off nominal for the whole line, uniform within +-share
    double speedWobble = 0; // slow periodic speed change along the line (rollers), +-share
    double lineGain = 0;    // signal level of the whole line (ink magnetisation), uniform within +-share
    double inkSpread = 0;   // signal level of each character, uniform within +-share
    double drift = 0;       // slow baseline wander, peak as a share of the amplitude
    double edge = 0;        // print position error of each ink edge, standard deviation in inches
    double placement = 0;   // position error of each character, uniform within +-inches
    double voids = 0;       // chance of a character having a void (ink missing from part of a column)
    double smudges = 0;     // chance of a character place having a smudge of stray ink
    double gapScale = 1;    // worn head: its gap this many times the nominal one
    double missing = 0;     // chance of a character missing one whole column (E-13B) or stroke (CMC-7)
    double levelSpan = 0;   // signal level of each character times 2 to a power uniform within +-span
                            // (1: 50 % to 200 % of nominal, the print tolerance)
};

// Levels used across the project. Moderate: ordinary print on an ordinary transport, noise 26 dB
// below a full-height step (0.050 of it), speed +-2 %, character level +-15 %, drift 5 %, a head gap
// 10 % wide, voids and smudges on 1 % of characters. Heavy: poor print on a worn transport, 18 dB
// (0.126), +-4 %, +-25 %, 10 %, a gap 20 % wide, voids and smudges on 4 %, a missing column or
// stroke on 2 %.
constexpr Disturbance kClean{};
constexpr Disturbance kModerate{.white = 0.0501, .lineSpeed = 0.02, .speedWobble = 0.01, .lineGain = 0.15,
                                .inkSpread = 0.15, .drift = 0.05, .edge = 0.0003, .placement = 0.003,
                                .voids = 0.01, .smudges = 0.01, .gapScale = 1.1, .missing = 0};
constexpr Disturbance kHeavy{.white = 0.126, .lineSpeed = 0.04, .speedWobble = 0.02, .lineGain = 0.30,
                             .inkSpread = 0.25, .drift = 0.10, .edge = 0.0006, .placement = 0.006,
                             .voids = 0.04, .smudges = 0.04, .gapScale = 1.2, .missing = 0.02};

// Good print at the edges of the print tolerances, on a steady transport with the usual noise: the
// signal level of each character over 50 % to 200 % of nominal, edges moved by up to 0.0015 inch
// (standard deviation a third of it), characters up to 0.010 inch off their cells, voids and spots on
// 5 % of characters, document speed +-2 %. The head is chosen apart, across its family's spread.
constexpr Disturbance kTolerance{.white = 0.0501,
                                 .lineSpeed = 0.02,
                                 .speedWobble = 0.01,
                                 .lineGain = 0,
                                 .inkSpread = 0,
                                 .drift = 0.05,
                                 .edge = 0.0005,
                                 .placement = 0.010,
                                 .voids = 0.05,
                                 .smudges = 0.05,
                                 .gapScale = 1,
                                 .missing = 0,
                                 .levelSpan = 1};

struct LineSettings {
    Disturbance disturbance{};
    Head head{};
    double samplesPerInch = 1000; // document travel per sample at nominal speed
    uint32_t seed = 1;
    double amplitude = 1000;      // peak of a full-height ink edge at nominal speed and level
    double pitch = 0;             // inches from one character's right edge to the next; 0 = the font's
    double leadIn = 0.15;         // inches of track read before the first character's right edge
    double leadOut = 0.2;         // inches read after the last character's left edge
    double cmc7SymbolHeight = kCmc7SymbolHeight; // CMC-7 symbols S1 to S5, inches high
};

// A character drawn: its symbol and the sample at which its first edge passes the head.
struct Placement {
    char symbol;
    size_t start;
};

// The signal of a line, one double per sample with the mean removed. The text is in reading order
// (its first character is the rightmost printed one); a blank leaves one place empty, any other
// character outside the font is left out.
std::vector<double> Line(Font font, std::string_view text, const LineSettings& settings,
                         std::vector<Placement>* placements = nullptr);

// A random text of the font's symbols, with blanks at the given share of places (never first or last).
std::string RandomText(Font font, size_t length, uint32_t seed, double blankShare = 0);

// The sampling and packing of the Brenmar LQ scanner families. Their MICR channels sample the
// head's signal at a fixed density along the document: 70866 samples per metre on the 24x, 70919
// on the 1xx, 63200 on the 23x (94800 at its colour speed).
namespace lq {

enum class Family { k24x, k1xx, k23x };

double SamplesPerMetre(Family family, bool fastColour = false);
double SamplesPerInch(Family family, bool fastColour = false);

// Full scale of the A/D converter as a multiple of the line's amplitude setting: the peaks of a
// line sit near half of the range either side of the resting level.
constexpr double kHeadroom = 2.2;

// The 24x: one byte pair per sample, the alternate head's 8-bit sample first, then the main head's,
// both resting at 128 and clipped to 0..255. The two signals are sampled together; the shorter one
// is continued at the resting level.
std::vector<uint8_t> Pack24x(const std::vector<double>& main, const std::vector<double>& alternate,
                             double amplitude);
// The 1xx and 23x: one 16-bit sample per sample, least significant byte first, resting at 32768
// and clipped to 0..65535.
std::vector<uint8_t> Pack16(const std::vector<double>& wave, double amplitude);

} // namespace lq

} // namespace micrmodel
