// The waveform model against sources other than its own tables: the peaks an E-13B character gives
// through the read head, the public nominal signal levels of the characters, the peak templates of
// a waveform decoder, the font's published widths; CMC-7 strokes and intervals with their printed
// widths.

#include "MicrWaveModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace micrmodel;

namespace {

struct Peak {
    double position; // inches of travel from the first sample
    double value;
};

std::vector<Peak> Peaks(const std::vector<double>& wave, double samplesPerInch, double floor) {
    std::vector<Peak> peaks;
    for (size_t i = 1; i + 1 < wave.size(); ++i) {
        double v = wave[i];
        bool max = v > floor && v > wave[i - 1] && v >= wave[i + 1];
        bool min = v < -floor && v < wave[i - 1] && v <= wave[i + 1];
        if (max || min)
            peaks.push_back({double(i) / samplesPerInch, v});
    }
    return peaks;
}

// A head much shorter than a column, so that every edge stands alone.
LineSettings Sharp() {
    LineSettings settings;
    settings.head = {0.0001, 0.0001, 0};
    settings.samplesPerInch = 20000;
    settings.amplitude = 900;
    return settings;
}

LineSettings Fine() {
    LineSettings settings;
    settings.samplesPerInch = 20000;
    settings.amplitude = 900;
    return settings;
}

// The peaks each character gives through the project's head, in reading order: the column boundary
// (from the right edge) and the size against the character's largest peak. The waveform decoder's
// peak template of each class (its weights as a share of its largest) agrees with these within a few
// points; a column boundary off by one or a mirrored character would not.
struct ExpectedPeak {
    int boundary;
    int size; // signed, largest = +-100
};
const std::vector<std::vector<ExpectedPeak>> kPeaks = {
    {{0, 100}, {1, -85}, {6, 85}, {7, -100}},
    {{0, 75}, {2, 94}, {3, -65}, {4, -100}},
    {{0, 100}, {1, -48}, {3, 48}, {4, -100}},
    {{0, 80}, {1, 79}, {2, -100}, {5, -40}},
    {{0, 55}, {2, -35}, {4, 85}, {6, -100}},
    {{0, 100}, {1, -48}, {4, 48}, {5, -100}},
    {{0, 43}, {1, -18}, {2, 25}, {3, -13}, {5, 61}, {6, -100}},
    {{0, 84}, {1, -42}, {2, 82}, {3, -100}, {4, 34}, {5, -58}},
    {{0, 80}, {1, 79}, {2, -100}, {5, 100}, {6, -79}, {7, -80}},
    {{0, 100}, {1, -30}, {2, -43}, {5, 30}, {6, -54}},
    {{0, 95}, {3, -95}, {5, 100}, {7, -100}},
    {{0, 91}, {2, -89}, {3, 100}, {4, -100}, {5, 89}, {7, -91}},
    {{0, 66}, {3, -64}, {4, 99}, {5, -99}, {6, 98}, {7, -100}},
    {{0, 99}, {1, -97}, {2, 99}, {4, -98}, {5, 98}, {7, -100}},
};

// Only the peaks of table-sized transitions: the shoulders that rounded stroke ends leave beside a
// peak are below this share of the character's largest.
std::vector<Peak> CharacterPeaks(char symbol) {
    const LineSettings settings = Fine();
    const std::vector<double> wave = Line(Font::E13B, std::string(1, symbol), settings);
    double largest = 0;
    for (double v : wave)
        largest = std::max(largest, std::abs(v));
    return Peaks(wave, settings.samplesPerInch, 0.09 * largest);
}

TEST(MicrWaveModel, EachE13BCharacterPeaksAtItsColumnBoundariesWithTheirSigns) {
    for (size_t c = 0; c < kE13BSymbols.size(); ++c) {
        const char symbol = kE13BSymbols[c];
        SCOPED_TRACE(std::string(1, symbol));
        const std::vector<Peak> peaks = CharacterPeaks(symbol);
        const std::vector<ExpectedPeak>& expected = kPeaks[c];
        ASSERT_EQ(expected.size(), peaks.size());
        double largest = 0;
        for (const Peak& p : peaks)
            largest = std::max(largest, std::abs(p.value));
        // Boundary 0 is the right edge, where the first ink begins; the first peak sits on it.
        const double rightEdge = peaks[0].position;
        for (size_t e = 0; e < expected.size(); ++e) {
            const double column = (peaks[e].position - rightEdge) / kE13BGrid;
            EXPECT_NEAR(expected[e].boundary, column, 0.25) << "peak " << e;
            EXPECT_EQ(expected[e].size > 0, peaks[e].value > 0) << "peak " << e;
            EXPECT_NEAR(expected[e].size, 100 * peaks[e].value / largest, 10) << "peak " << e;
        }
    }
}

TEST(MicrWaveModel, ReferencePeaksMeetTheNominalSignalLevels) {
    // The public nominal levels: one reference peak (or two) per character, numbered in reading
    // order from 1, as a share of the on-us symbol's third peak (100).
    struct Nominal {
        char symbol;
        std::vector<int> peaks;
        int level;
    };
    const Nominal nominal[] = {{'0', {1}, 130}, {'1', {2}, 85},     {'2', {1}, 105},    {'3', {1}, 85},
                               {'4', {3}, 105}, {'5', {1}, 105},    {'6', {5}, 105},    {'7', {1}, 75},
                               {'8', {4}, 105}, {'9', {1}, 165},    {'=', {3, 5}, 67},  {':', {3}, 105},
                               {';', {1, 5}, 70}, {'<', {3, 5}, 100}};
    const double onUs = std::abs(CharacterPeaks('<')[2].value);
    for (const Nominal& n : nominal) {
        SCOPED_TRACE(std::string(1, n.symbol));
        const std::vector<Peak> peaks = CharacterPeaks(n.symbol);
        for (int k : n.peaks) {
            ASSERT_LE(size_t(k), peaks.size());
            const double level = 100 * std::abs(peaks[size_t(k - 1)].value) / onUs;
            EXPECT_NEAR(n.level, level, 0.15 * n.level) << "peak " << k;
        }
    }
}

// The waveform decoder's section score: eight sections of one width from the leading peak, each
// described by its dominant peak, correlated with the class's peak template; 100 is a perfect match.
int SectionScore(const std::vector<int>& samples, size_t lead, int width, const int (&weights)[8]) {
    int peaks[8];
    for (int s = 0; s < 8; ++s) {
        const size_t from = lead - size_t(width / 2) + size_t(s * width);
        int sum = 0, low = 128, high = 128;
        for (size_t i = from; i < from + size_t(width); ++i) {
            const int v = samples[i];
            sum += v - 128;
            if (v <= 128 && v <= samples[i - 1] && v <= samples[i + 1] && v < low)
                low = v;
            if (v > 128 && v >= samples[i - 1] && v >= samples[i + 1] && v > high)
                high = v;
        }
        peaks[s] = sum < 1 ? low - 128 : high - 128;
    }
    int total = 0;
    for (int p : peaks)
        total += p;
    const int mean = total >> 3;
    long long sum2 = 0, sumNor = 0, squares = 0;
    for (int s = 0; s < 8; ++s) {
        const long long l = (peaks[s] - mean) >> 1;
        sum2 += l * l;
        sumNor += weights[s] * l;
        squares += weights[s] * weights[s];
    }
    const long long val = squares * sum2 / 100;
    return val == 0 || sumNor < 0 ? 0 : int(sumNor * sumNor / val);
}

TEST(MicrWaveModel, EachE13BCharacterMatchesTheWaveformDecodersTemplateAt50000SamplesPerMetre) {
    // The decoder's peak templates for the classes in kE13BSymbols order.
    const int templates[14][8] = {
        {100, -87, 0, 0, 0, 0, 87, -100},   {80, 0, 100, -68, -112, 0, 0, 0},    {105, -55, 0, 55, -105, 0, 0, 0},
        {75, 75, -105, 0, 0, -45, 0, 0},    {60, 0, -45, 0, 90, 0, -105, 0},     {105, -55, 0, 0, 55, -105, 0, 0},
        {40, -20, 22, -14, 0, 58, -86, 0},  {80, -48, 84, -100, 40, -56, 0, 0},  {85, 85, -105, 0, 0, 105, -85, -85},
        {100, -35, -50, 0, 0, 45, -60, 0},  {100, 0, 0, -100, 0, 105, 0, -105},  {70, 0, -70, 75, -75, 70, 0, -70},
        {62, 0, 0, -62, 100, -100, 100, -100}, {75, -75, 75, 0, -75, 75, 0, -75},
    };
    LineSettings settings;
    settings.samplesPerInch = 50000 * 0.0254;
    settings.amplitude = 60;
    for (size_t c = 0; c < kE13BSymbols.size(); ++c) {
        const char symbol = kE13BSymbols[c];
        SCOPED_TRACE(std::string(1, symbol));
        const std::vector<double> wave = Line(Font::E13B, std::string(1, symbol), settings);
        std::vector<int> samples(wave.size());
        for (size_t i = 0; i < wave.size(); ++i)
            samples[i] = int(std::lround(128 + wave[i]));
        // The leading peak: the top of the first rise past the decoder's threshold.
        size_t lead = 0;
        while (lead < samples.size() && samples[lead] < 149)
            ++lead;
        while (lead + 1 < samples.size() && samples[lead + 1] >= samples[lead])
            ++lead;
        ASSERT_GT(lead, 20u);
        int best = 0;
        for (int width = 14; width <= 17; ++width)
            best = std::max(best, SectionScore(samples, lead, width, templates[c]));
        EXPECT_GE(best, 95);
    }
}

TEST(MicrWaveModel, E13BCharactersHaveThePublishedWidthsAndTheirImagesTheInkOfTheirColumns) {
    // Widths in 0.013-inch columns of "0123456789", transit, amount, on-us and dash.
    const int widths[14] = {7, 4, 4, 5, 6, 5, 6, 5, 7, 6, 7, 7, 7, 7};
    for (size_t c = 0; c < kE13BSymbols.size(); ++c) {
        SCOPED_TRACE(std::string(1, kE13BSymbols[c]));
        const E13BGlyph& glyph = E13BGlyphOf(c);
        EXPECT_EQ(widths[c], glyph.columns);
        EXPECT_NEAR(widths[c] * 0.013, CharacterWidth(Font::E13B, kE13BSymbols[c]), 1e-9);
        // The image grid (cells inked at half coverage) and the magnetic profile (ink measured per
        // quarter column) are two samplings of one outline: per column they agree within the
        // rounding of a half-square cell.
        const auto& rows = E13BImage(c);
        for (int col = 0; col < 8; ++col) {
            int cells = 0;
            for (uint16_t row : rows)
                cells += ((row >> (2 * col)) & 1) + ((row >> (2 * col + 1)) & 1);
            if (col >= glyph.columns) {
                EXPECT_EQ(0, cells) << "column " << col;
                continue;
            }
            EXPECT_NEAR(glyph.ColumnInk(col), cells / 4.0, 0.6) << "column " << col;
        }
    }
}

TEST(MicrWaveModel, TheRunningSumOfTheSignalFollowsTheInkOfEachColumn) {
    // The signal is the derivative of the ink seen, so its running sum at the middle of a column is
    // that column's ink (through a head much shorter than a column); a missing column reads empty.
    LineSettings settings = Sharp();
    for (bool missing : {false, true}) {
        settings.disturbance.missing = missing ? 1 : 0;
        for (size_t c = 0; c < kE13BSymbols.size(); ++c) {
            const char symbol = kE13BSymbols[c];
            SCOPED_TRACE(std::string(1, symbol) + (missing ? " missing a column" : ""));
            const E13BGlyph& glyph = E13BGlyphOf(c);
            std::vector<Placement> placements;
            const std::vector<double> wave = Line(Font::E13B, std::string(1, symbol), settings, &placements);
            double running = 0;
            std::vector<double> sum(wave.size());
            for (size_t i = 0; i < wave.size(); ++i)
                sum[i] = running += wave[i];
            // One square of ink in the running sum's units: a transition's pulse sums to the gap's
            // length in samples, scaled so that its peak is the amplitude's ninth.
            const double peak = 2 * std::atan(settings.head.gap / 2 / settings.head.spacing) / M_PI;
            const double square = settings.amplitude / 9 / peak * settings.head.gap * settings.samplesPerInch;
            int empty = 0;
            for (int k = 0; k < glyph.columns; ++k) {
                // Column k from the right edge, at its middle, against the mean of its middle quarters.
                const size_t at = placements[0].start + size_t(std::lround((k + 0.5) * kE13BGrid * settings.samplesPerInch));
                const int col = glyph.columns - 1 - k;
                const double ink = (glyph.quarterInk[size_t(col) * 4 + 1] + glyph.quarterInk[size_t(col) * 4 + 2]) / 2;
                const double read = sum[at] / square;
                if (missing && ink > 0.5 && std::abs(read) < 0.1) {
                    ++empty;
                    continue;
                }
                EXPECT_NEAR(ink, read, 0.15) << "column " << k;
            }
            EXPECT_EQ(missing ? 1 : 0, empty);
            EXPECT_NEAR(0.0, sum.back() / square, 0.05);
        }
    }
}

// Each CMC-7 stroke's inked share of the digit height, s1 to s7 left to right as printed, as the
// two public renderings measure it, and the height over which the character is inked.
struct Cmc7Measure {
    char symbol;
    double ink[7];
    double top, bottom;
};
const Cmc7Measure kCmc7Measured[15] = {
    {'1', {0.59, 0.60, 0.59, 0.97, 1.00, 0.46, 0.46}, 0.00, 1.00},
    {'2', {0.62, 0.73, 0.68, 0.62, 0.62, 0.76, 0.64}, 0.00, 1.00},
    {'3', {0.52, 0.67, 0.56, 0.70, 0.70, 0.99, 0.75}, 0.00, 1.00},
    {'4', {0.54, 0.64, 0.52, 0.52, 0.71, 0.71, 0.71}, 0.00, 1.00},
    {'5', {0.80, 0.80, 0.64, 0.64, 0.64, 0.83, 0.68}, 0.00, 1.00},
    {'6', {0.83, 0.98, 0.62, 0.61, 0.62, 0.84, 0.62}, 0.00, 1.00},
    {'7', {0.62, 0.59, 0.62, 0.62, 0.67, 0.58, 0.49}, 0.00, 1.00},
    {'8', {0.67, 0.90, 0.61, 0.61, 0.61, 0.90, 0.66}, 0.00, 1.00},
    {'9', {0.61, 0.83, 0.61, 0.61, 0.61, 0.99, 0.84}, 0.00, 1.00},
    {'0', {0.88, 1.00, 0.70, 0.70, 0.70, 0.99, 0.86}, 0.00, 1.00},
    {':', {0.65, 0.65, 0.65, 0.65, 0.65, 0.65, 0.65}, 0.00, 0.99},
    {';', {0.59, 0.59, 0.59, 0.59, 0.84, 0.84, 0.84}, 0.14, 0.98},
    {'<', {0.67, 0.67, 0.67, 0.67, 0.67, 0.67, 0.67}, 0.14, 0.98},
    {'=', {0.67, 0.67, 0.67, 0.67, 0.59, 0.59, 0.59}, 0.14, 0.98},
    {'>', {0.57, 0.72, 0.70, 0.70, 0.70, 0.70, 0.54}, 0.01, 0.99},
};

TEST(MicrWaveModel, Cmc7StrokesAndIntervalsHaveTheirPrintedWidthsAndInk) {
    // The two long intervals of each character, counted from the right.
    const std::vector<std::vector<int>> longIntervals = {{1, 5}, {3, 4}, {3, 5}, {2, 5}, {1, 2}, {1, 3}, {4, 5}, {1, 4},
                                                         {2, 4}, {2, 3}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}};
    // Sampled finely enough that a sample falls within 1 % of each narrow pulse's top.
    LineSettings settings = Sharp();
    settings.samplesPerInch = 100000;
    for (size_t c = 0; c < kCmc7Symbols.size(); ++c) {
        const char symbol = kCmc7Symbols[c];
        SCOPED_TRACE(std::string(1, symbol));
        ASSERT_EQ(symbol, kCmc7Measured[c].symbol);
        // The table is the strokes as measured, symbols 0.84 of the digits.
        const auto measured = Cmc7Strokes(c, kCmc7MeasuredSymbolHeight);
        double top = 1, bottom = 0;
        for (int j = 0; j < 7; ++j) {
            EXPECT_NEAR(kCmc7Measured[c].ink[j], measured[size_t(j)].Ink(), 0.025) << "s" << j + 1;
            for (int k = 0; k < measured[size_t(j)].count; ++k) {
                top = std::min(top, measured[size_t(j)].segments[size_t(k)].top);
                bottom = std::max(bottom, measured[size_t(j)].segments[size_t(k)].bottom);
            }
        }
        EXPECT_NEAR(kCmc7Measured[c].top, top, 0.015);
        EXPECT_NEAR(kCmc7Measured[c].bottom, bottom, 0.015);
        // Peaks: each stroke rises and falls by its inked share of a full-height change, the symbols
        // at the line's height: the printed 2.70 mm unless set, or the measured one.
        for (const bool shortSymbols : {false, true}) {
            SCOPED_TRACE(shortSymbols ? "0.84 H" : "2.70 mm");
            LineSettings line = settings;
            if (shortSymbols)
                line.cmc7SymbolHeight = kCmc7MeasuredSymbolHeight;
            const auto& strokes = shortSymbols ? measured : Cmc7Strokes(c);
            std::vector<Peak> peaks =
                Peaks(Line(Font::CMC7, std::string(1, symbol), line), line.samplesPerInch, 150);
            ASSERT_EQ(14u, peaks.size());
            for (int j = 0; j < 7; ++j) {
                const Peak& rise = peaks[size_t(2 * j)];
                const Peak& fall = peaks[size_t(2 * j + 1)];
                // Stroke j from the right is s(7 - j).
                const double ink = strokes[size_t(6 - j)].Ink();
                // Within 1.6 % of a full-height change: a stroke's fall meets the tail of its rise.
                EXPECT_NEAR(900 * ink, rise.value, 14) << "stroke " << j;
                EXPECT_NEAR(-900 * ink, fall.value, 14) << "stroke " << j;
                EXPECT_NEAR(0.15, (fall.position - rise.position) * 25.4, 0.005) << "stroke " << j;
                if (j == 6)
                    break;
                bool isLong = longIntervals[c][0] == j || longIntervals[c][1] == j;
                EXPECT_NEAR(isLong ? 0.50 : 0.30, (peaks[size_t(2 * j + 2)].position - rise.position) * 25.4,
                            0.005)
                    << "interval " << j;
            }
        }
    }
}

// The printed symbols are 2.70 mm high beside 2.85 mm digits, standing on the digits' baseline.
// Only S2 to S4 were measured shorter (0.84 of the digits); S1 and S5 already reach higher.
TEST(MicrWaveModel, Cmc7SymbolsAreDrawnAtThePrintedHeightOnTheBaseline) {
    constexpr double kPrintedSymbolMm = 2.70, kPrintedDigitMm = 2.85;
    constexpr double kMm = 1.0 / 25.4;
    auto extent = [](const std::array<Cmc7Stroke, 7>& strokes) {
        double top = 1, bottom = 0;
        for (const Cmc7Stroke& stroke : strokes)
            for (int k = 0; k < stroke.count; ++k) {
                top = std::min(top, stroke.segments[size_t(k)].top);
                bottom = std::max(bottom, stroke.segments[size_t(k)].bottom);
            }
        return std::pair{top, bottom};
    };
    EXPECT_NEAR(kPrintedDigitMm, kCmc7DigitHeight / kMm, 1e-9);
    for (size_t c = 0; c < kCmc7Symbols.size(); ++c) {
        const char symbol = kCmc7Symbols[c];
        SCOPED_TRACE(std::string(1, symbol));
        const auto& drawn = Cmc7Strokes(c);
        const auto measured = Cmc7Strokes(c, kCmc7MeasuredSymbolHeight);
        const auto [top, bottom] = extent(drawn);
        const double heightMm = (bottom - top) * kPrintedDigitMm;
        EXPECT_GE(top, 0.0);
        EXPECT_LE(bottom, 1.0);
        // The character's foot stays where it was measured.
        EXPECT_NEAR(kCmc7Measured[c].bottom, bottom, 0.015);
        if (symbol == ';' || symbol == '<' || symbol == '=') {
            EXPECT_NEAR(kPrintedSymbolMm, heightMm, 0.005);
        } else if (c >= 10) {
            EXPECT_GE(heightMm, kPrintedSymbolMm);
            EXPECT_NEAR(kCmc7Measured[c].top, top, 0.015);
        }
        // The outline is stretched upwards from the baseline: every segment end's distance above it
        // grows by one factor per character, so the shape and the ink's order down a stroke stay.
        const double factor = (1 - top) / (1 - extent(measured).first);
        for (size_t j = 0; j < 7; ++j) {
            ASSERT_EQ(measured[j].count, drawn[j].count) << "s" << j + 1;
            for (int k = 0; k < drawn[j].count; ++k) {
                EXPECT_NEAR((1 - measured[j].segments[size_t(k)].top) * factor,
                            1 - drawn[j].segments[size_t(k)].top, 1e-9);
                EXPECT_NEAR((1 - measured[j].segments[size_t(k)].bottom) * factor,
                            1 - drawn[j].segments[size_t(k)].bottom, 1e-9);
            }
        }
        if (c < 10) {
            EXPECT_EQ(1.0, factor) << "digits keep their strokes";
        }
    }
    // The measured height stays reachable: asked for 0.84 of the digits, S2 to S4 span 0.14 to 0.98.
    for (char symbol : std::string_view(";<=")) {
        const auto [top, bottom] = extent(Cmc7Strokes(kCmc7Symbols.find(symbol), kCmc7MeasuredSymbolHeight));
        EXPECT_NEAR(0.14, top, 1e-9) << symbol;
        EXPECT_NEAR(0.98, bottom, 1e-9) << symbol;
    }
}

TEST(MicrWaveModel, Cmc7GlyphsStayApartAfterTheReadersThickeningAt300Dpi) {
    // Drawn at 300 dpi (a pixel inked where its centre lies on a segment), then widened by four
    // pixels on each side as a reader joins the strokes before recognition: the seven strokes merge
    // into one outline, and no two characters may then look the same.
    const double dpi = 300;
    const int width = int(std::ceil((4 * kCmc7Short + 2 * kCmc7Long + kCmc7Stroke) * dpi)) + 10;
    const int height = int(std::ceil(kCmc7DigitHeight * dpi));
    for (double symbolHeight : {kCmc7SymbolHeight, kCmc7MeasuredSymbolHeight}) {
        SCOPED_TRACE(symbolHeight);
        std::vector<std::vector<uint8_t>> glyphs;
        for (size_t c = 0; c < kCmc7Symbols.size(); ++c) {
            std::vector<uint8_t> bits(size_t(width * height), 0);
            const auto strokes = Cmc7Strokes(c, symbolHeight);
            double left = 0;
            for (int j = 0; j < 7; ++j) {
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const double u = (x + 0.5) / dpi - 4 / dpi, v = (y + 0.5) / dpi / kCmc7DigitHeight;
                        if (u < left || u >= left + kCmc7Stroke)
                            continue;
                        for (int k = 0; k < strokes[size_t(j)].count; ++k)
                            if (v >= strokes[size_t(j)].segments[size_t(k)].top &&
                                v < strokes[size_t(j)].segments[size_t(k)].bottom)
                                bits[size_t(y * width + x)] = 1;
                    }
                // Interval j from the left is interval 5 - j from the right.
                if (j < 6)
                    left += (Cmc7LongIntervals(c) >> (5 - j)) & 1 ? kCmc7Long : kCmc7Short;
            }
            std::vector<uint8_t> thick(bits.size(), 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int d = -4; d <= 4; ++d)
                        if (x + d >= 0 && x + d < width && bits[size_t(y * width + x + d)])
                            thick[size_t(y * width + x)] = 1;
            glyphs.push_back(thick);
        }
        for (size_t a = 0; a < glyphs.size(); ++a)
            for (size_t b = a + 1; b < glyphs.size(); ++b) {
                size_t differ = 0;
                for (size_t i = 0; i < glyphs[a].size(); ++i)
                    differ += glyphs[a][i] != glyphs[b][i];
                EXPECT_GT(differ, 0u) << kCmc7Symbols[a] << " and " << kCmc7Symbols[b];
            }
    }
}

TEST(MicrWaveModel, CharactersSitOnTheirPitchFromTheRightEnd) {
    LineSettings settings;
    settings.samplesPerInch = 1000;
    std::vector<Placement> placements;
    Line(Font::E13B, "01 2", settings, &placements);
    ASSERT_EQ(3u, placements.size());
    EXPECT_EQ(150u, placements[0].start);
    EXPECT_EQ(275u, placements[1].start);
    EXPECT_EQ(525u, placements[2].start);
    // Disturbed lines of the same seed are the same; another seed differs.
    settings.disturbance = kHeavy;
    EXPECT_EQ(Line(Font::CMC7, "123", settings), Line(Font::CMC7, "123", settings));
    LineSettings other = settings;
    other.seed = 2;
    EXPECT_NE(Line(Font::CMC7, "123", settings), Line(Font::CMC7, "123", other));
}

// A family's heads: the spread's ends scale every figure by 0.8 and 1.25 and stay within the model's
// range; drawn heads lie between them; a broader head gives a lower, wider pulse.
TEST(MicrWaveModel, HeadsOfAFamilysSpreadStayWithinTheRangeAndBroadenThePulse) {
    struct Case {
        const char* family;
        Head nominal;
    };
    for (const Case& c :
         {Case{"Tolvan", kTolvanHead}, Case{"Brenmar", kBrenmarHead}, Case{"Morrow", kMorrowHead}}) {
        SCOPED_TRACE(c.family);
        const Head sharp = HeadAt(c.nominal, kHeadSpread, -1), broad = HeadAt(c.nominal, kHeadSpread, 1);
        const Head middle = HeadAt(c.nominal, kHeadSpread, 0);
        EXPECT_EQ(c.nominal.gap, middle.gap);
        EXPECT_EQ(c.nominal.spacing, middle.spacing);
        EXPECT_EQ(c.nominal.inkThickness, middle.inkThickness);
        EXPECT_NEAR(c.nominal.spacing * 0.8, sharp.spacing, 1e-12);
        EXPECT_NEAR(std::min(c.nominal.spacing * 1.25, kHeadHigh.spacing), broad.spacing, 1e-12);
        for (uint64_t seed = 1; seed <= 50; ++seed) {
            const Head h = HeadDrawn(c.nominal, kHeadSpread, seed);
            EXPECT_TRUE(h.gap >= sharp.gap && h.gap <= broad.gap && h.gap >= kHeadLow.gap &&
                        h.gap <= kHeadHigh.gap);
            EXPECT_TRUE(h.spacing >= sharp.spacing && h.spacing <= broad.spacing);
            EXPECT_TRUE(h.inkThickness >= sharp.inkThickness && h.inkThickness <= broad.inkThickness);
        }
        double peaks[2] = {}, widths[2] = {};
        int k = 0;
        for (const Head& head : {sharp, broad}) {
            LineSettings settings;
            settings.head = head;
            settings.samplesPerInch = 20000;
            const std::vector<double> wave = Line(Font::E13B, "1", settings);
            const double peak = *std::max_element(wave.begin(), wave.end());
            peaks[k] = peak;
            widths[k] =
                double(std::count_if(wave.begin(), wave.end(), [&](double v) { return v > peak / 2; }));
            ++k;
        }
        EXPECT_GT(peaks[0], peaks[1]);
        EXPECT_LT(widths[0], widths[1]);
    }
    EXPECT_LE(kTolvanHead.gap, kHeadHigh.gap);
    EXPECT_GE(kTolvanHead.inkThickness, kHeadLow.inkThickness);
}

// Good print at the tolerance edges: each character's signal level lies within 50 % to 200 % of
// nominal, and both ends of that span are reached across a line.
TEST(MicrWaveModel, CharacterLevelsAtTheToleranceEdgesSpanHalfToTwiceNominal) {
    LineSettings settings;
    settings.samplesPerInch = 20000;
    settings.leadIn = 0.1;
    settings.pitch = 0.3; // apart, so that no neighbour's tail adds to a character's peak
    const std::string text(60, '8');
    const std::vector<double> nominal = Line(Font::E13B, "8", settings);
    const double reference = *std::max_element(nominal.begin(), nominal.end());
    settings.disturbance.levelSpan = kTolerance.levelSpan;
    std::vector<Placement> placements;
    const std::vector<double> wave = Line(Font::E13B, text, settings, &placements);
    ASSERT_EQ(60u, placements.size());
    double lowest = 10, highest = 0;
    for (const Placement& p : placements) {
        const auto first = wave.begin() + long(p.start);
        const double level = *std::max_element(first, first + 2000) / reference;
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
    }
    EXPECT_GE(lowest, 0.48);
    EXPECT_LE(highest, 2.05);
    EXPECT_LT(lowest, 0.6);
    EXPECT_GT(highest, 1.7);
}

TEST(MicrWaveModel, LqFamiliesSampleAndPackAsTheirDevices) {
    EXPECT_NEAR(1800.0, lq::SamplesPerInch(lq::Family::k24x), 0.01);
    EXPECT_NEAR(70919 * 0.0254, lq::SamplesPerInch(lq::Family::k1xx), 1e-9);
    EXPECT_EQ(63200.0, lq::SamplesPerMetre(lq::Family::k23x));
    EXPECT_EQ(94800.0, lq::SamplesPerMetre(lq::Family::k23x, true));

    // 24x: {alternate, main} byte pairs around 128; a signal past the converter's range clips.
    const std::vector<double> main = {0, 1000, -1000, 1e6};
    const std::vector<double> alternate = {500, -1e6};
    const std::vector<uint8_t> pairs = lq::Pack24x(main, alternate, 1000);
    ASSERT_EQ(8u, pairs.size());
    EXPECT_EQ(128, pairs[1]);
    EXPECT_EQ(128 + 116, pairs[3]); // 1000 of a 2200 full scale: 1000 / 1100 of 128 levels
    EXPECT_EQ(128 - 116, pairs[5]);
    EXPECT_EQ(255, pairs[7]);
    EXPECT_EQ(128 + 58, pairs[0]);
    EXPECT_EQ(0, pairs[2]);
    EXPECT_EQ(128, pairs[4]); // the shorter channel rests
    // 1xx and 23x: 16-bit words, least significant byte first.
    const std::vector<uint8_t> words = lq::Pack16({0, -1e6, 1000}, 1000);
    ASSERT_EQ(6u, words.size());
    EXPECT_EQ(0x8000, words[0] | words[1] << 8);
    EXPECT_EQ(0, words[2] | words[3] << 8);
    EXPECT_EQ(32768 + 29789, words[4] | words[5] << 8);
}

} // namespace
