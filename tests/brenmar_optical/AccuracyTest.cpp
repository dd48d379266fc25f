// Whole code lines read back by the optical E-13B reader: lines drawn from the font's half-square
// grid, clean, as an ordinary item prints them and in heavy print, and lines drawn apart from it
// from the font's description in words, through their own optics and noise.
#include "BrenmarTestSupport.h"
#include "CodeLineScore.h"
#include "E13bLines.h"
#include "E13bReader.h"
#include "IndependentLines.h"
#include "OpticalTally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using opticaltally::Print;
using opticaltally::ReadLines;
using opticaltally::Tally;

std::function<std::vector<uint8_t>(const std::string&, uint32_t)> Model(int dpi, const e13blines::Disturbance& d) {
    return [dpi, d](const std::string& text, uint32_t seed) {
        e13blines::Settings settings;
        settings.dpi = dpi;
        settings.seed = seed;
        settings.disturbance = d;
        return e13blines::Render(text, settings);
    };
}

constexpr int kLines = 200;

struct Floor {
    const char* set;
    int dpi;
    e13blines::Disturbance disturbance;
    uint32_t firstSeed;
    double right;       // share of printed characters read right, at least
    double substituted; // share read as another character, at most
    size_t added;       // characters read where none is printed, at most
};

class OpticalAccuracy : public brenmar::test::BrenmarTest, public ::testing::WithParamInterface<Floor> {};

// The floors are the figures the reader reaches on these sets. Clean lines at every resolution:
// at least 99 % right and nothing read wrong. Ordinary items at 200 dpi: at least 99.5 % right.
// Reduced from 240 and 300 dpi, a hairline scanned two rows high stays two rows high, which the
// band cleaning leaves, and joins the characters it crosses into one blob, so that line is not
// read; and at 240 dpi the merged columns let the "4" template take some "6"s. Heavy print
// breaks strokes that the digit tests follow: an "8" opened at its upper left fits the "3"
// template, so a few characters are read wrong.
TEST_P(OpticalAccuracy, TheModelsLinesMeetTheirFloors) {
    const Floor& f = GetParam();
    const Tally t = ReadLines(Model(f.dpi, f.disturbance), f.firstSeed, kLines);
    Print(f.set, f.dpi, t);
    EXPECT_GE(t.Right(), f.right);
    EXPECT_LE(t.Substituted(), f.substituted);
    EXPECT_LE(t.added, f.added);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, OpticalAccuracy,
    ::testing::Values(Floor{"model clean", 200, e13blines::kClean, 1, 0.99, 0, 0},
                      Floor{"model clean", 240, e13blines::kClean, 1, 0.99, 0, 0},
                      Floor{"model clean", 300, e13blines::kClean, 1, 0.99, 0, 0},
                      Floor{"model noisy", 200, e13blines::kNoisy, 1001, 0.995, 0.001, 3},
                      Floor{"model noisy", 240, e13blines::kNoisy, 1001, 0.82, 0.008, 3},
                      Floor{"model noisy", 300, e13blines::kNoisy, 1001, 0.81, 0.002, 3},
                      Floor{"model heavy", 200, e13blines::kHeavy, 2001, 0.915, 0.005, 12}),
    [](const ::testing::TestParamInfo<Floor>& info) {
        std::string name = info.param.set;
        name = name.substr(name.find(' ') + 1);
        name[0] = char(name[0] - 'a' + 'A');
        return name + std::to_string(info.param.dpi) + "Dpi";
    });

class IndependentAccuracy : public brenmar::test::BrenmarTest {};

// Lines drawn apart from the model: clean ones read at least 99 % right with nothing read wrong.
TEST_F(IndependentAccuracy, LinesDrawnApartFromTheModelMeetTheirFloors) {
    const auto render = [](const independent::Scan& scan) {
        return [scan](const std::string& text, uint32_t seed) { return independent::Render(text, scan, seed); };
    };
    const Tally clean = ReadLines(render(independent::kClean), 3001, kLines);
    Print("independent clean", 200, clean);
    EXPECT_GE(clean.Right(), 0.99);
    EXPECT_EQ(clean.substituted, 0u);
    EXPECT_EQ(clean.added, 0u);
    const Tally moderate = ReadLines(render(independent::kModerate), 4001, kLines);
    Print("independent moderate", 200, moderate);
    EXPECT_GE(moderate.Right(), 0.96);
    EXPECT_LE(moderate.Substituted(), 0.001);
    EXPECT_LE(moderate.added, 5u);
}

} // namespace
