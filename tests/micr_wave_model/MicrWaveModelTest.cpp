// The waveform model against the printed fonts: each E-13B character's signal has its edges where its
// columns of ink change, with the change's size, and its running sum follows the ink per column;
// CMC-7 strokes and intervals have their printed widths.

#include "MicrWaveModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace micrmodel;

namespace {

// Inked squares per 0.013-inch column, left to right as printed (9 squares are the full 0.117-inch
// height), of "0123456789" and transit, amount, on-us, dash.
const char* const kPrintedColumns[14] = {"9922299", "4499",    "66636",   "233396",  "5511665",
                                         "663666",  "992255",  "111699",  "594495",  "552299",
                                         "9900666", "6660099", "9909903", "4404404"};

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

LineSettings Sharp() {
    LineSettings settings;
    settings.head = {0.0001, 0.0001, 0};
    settings.samplesPerInch = 20000;
    settings.amplitude = 900;
    return settings;
}

TEST(MicrWaveModel, EachE13BCharacterHasItsEdgesWhereItsPrintedColumnsChange) {
    const LineSettings settings = Sharp();
    for (size_t c = 0; c < kE13BSymbols.size(); ++c) {
        const char symbol = kE13BSymbols[c];
        SCOPED_TRACE(std::string(1, symbol));
        const std::string columns = kPrintedColumns[c];
        EXPECT_NEAR(columns.size() * 0.013, CharacterWidth(Font::E13B, symbol), 1e-9);
        // Read from the right: edges at the column boundaries counted from the right edge.
        struct Expected {
            int column;
            int change;
        };
        std::vector<Expected> expected;
        int previous = 0;
        for (size_t k = 0; k <= columns.size(); ++k) {
            int ink = k < columns.size() ? columns[columns.size() - 1 - k] - '0' : 0;
            if (ink != previous)
                expected.push_back({int(k), ink - previous});
            previous = ink;
        }
        std::vector<Peak> peaks = Peaks(Line(Font::E13B, std::string(1, symbol), settings), settings.samplesPerInch, 30);
        ASSERT_EQ(expected.size(), peaks.size());
        for (size_t e = 0; e < expected.size(); ++e) {
            double column = (peaks[e].position - peaks[0].position) / kE13BGrid;
            EXPECT_NEAR(expected[e].column, column, 0.02) << "edge " << e;
            // A full-height edge gives the amplitude; a change of n squares n ninths of it.
            EXPECT_NEAR(expected[e].change * 100.0, peaks[e].value, 3.0) << "edge " << e;
        }
    }
}

TEST(MicrWaveModel, TheRunningSumOfTheSignalFollowsTheInkOfEachColumn) {
    // The signal is the derivative of the ink seen, so its running sum at the middle of a column is
    // that column's ink (through a head much shorter than a column).
    const LineSettings settings = Sharp();
    for (size_t c = 0; c < kE13BSymbols.size(); ++c) {
        const char symbol = kE13BSymbols[c];
        SCOPED_TRACE(std::string(1, symbol));
        const std::string columns = kPrintedColumns[c];
        std::vector<Placement> placements;
        std::vector<double> wave = Line(Font::E13B, std::string(1, symbol), settings, &placements);
        std::vector<double> sum(wave.size());
        double running = 0;
        for (size_t i = 0; i < wave.size(); ++i)
            sum[i] = running += wave[i];
        double full = 0;
        for (size_t k = 0; k < columns.size(); ++k) {
            // Column k from the right edge, at its middle.
            size_t at = placements[0].start + size_t(std::lround((k + 0.5) * kE13BGrid * settings.samplesPerInch));
            double ink = columns[columns.size() - 1 - k] - '0';
            if (k == 0)
                full = sum[at] / ink;
            EXPECT_NEAR(ink, sum[at] / full, 0.1) << "column " << k;
        }
        EXPECT_NEAR(0.0, sum.back() / full, 0.05);
    }
}

TEST(MicrWaveModel, Cmc7StrokesAndIntervalsHaveTheirPrintedWidths) {
    // The two long intervals of each character, counted from the right.
    const std::vector<std::vector<int>> longIntervals = {{1, 5}, {3, 4}, {3, 5}, {2, 5}, {1, 2}, {1, 3}, {4, 5}, {1, 4},
                                                         {2, 4}, {2, 3}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}};
    const LineSettings settings = Sharp();
    for (size_t c = 0; c < kCmc7Symbols.size(); ++c) {
        const char symbol = kCmc7Symbols[c];
        SCOPED_TRACE(std::string(1, symbol));
        std::vector<Peak> peaks = Peaks(Line(Font::CMC7, std::string(1, symbol), settings), settings.samplesPerInch, 300);
        ASSERT_EQ(14u, peaks.size());
        for (int j = 0; j < 7; ++j) {
            const Peak& rise = peaks[size_t(2 * j)];
            const Peak& fall = peaks[size_t(2 * j + 1)];
            EXPECT_GT(rise.value, 0);
            EXPECT_LT(fall.value, 0);
            EXPECT_NEAR(0.15, (fall.position - rise.position) * 25.4, 0.005) << "stroke " << j;
            if (j == 6)
                break;
            bool isLong = longIntervals[c][0] == j || longIntervals[c][1] == j;
            EXPECT_NEAR(isLong ? 0.50 : 0.30, (peaks[size_t(2 * j + 2)].position - rise.position) * 25.4, 0.005)
                << "interval " << j;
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

TEST(MicrWaveModel, E13BShapesHoldTheInkOfEachPrintedColumn) {
    for (size_t c = 0; c < kE13BSymbols.size(); ++c) {
        SCOPED_TRACE(std::string(1, kE13BSymbols[c]));
        const std::string columns = kPrintedColumns[c];
        const auto& rows = E13BShape(c);
        for (size_t col = 0; col < 16; ++col) {
            int ink = 0;
            for (uint16_t row : rows)
                ink += (row >> col) & 1;
            EXPECT_EQ(col < columns.size() ? columns[col] - '0' : 0, ink) << "column " << col;
        }
    }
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
