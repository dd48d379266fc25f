// The page drawer: its glyphs are the model's strokes as printed, print disturbances move each
// glyph's whole outline, and its quick draws and shading give the pages that the standard library's
// distributions and std::sin give, pixel for pixel.
#include "Cmc7Render.h"
#include "MicrWaveModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kMm = 1.0 / 25.4;

bool Dark(const cmc7test::Page& page, int c, int r) { return page.pixels[size_t(r) * size_t(page.width) + size_t(c)] < 128; }

// One character drawn plain at 1200 dpi: each stroke's dark rows on its centre column are its
// segments, and its dark columns on a row through a segment are 0.15 mm wide at its place.
TEST(Cmc7RenderTest, EachStrokeIsInkedOverItsSegmentsAsPrinted) {
    constexpr int kDpi = 1200;
    const double px = 1.0 / kDpi;
    for (size_t g = 0; g < micrmodel::kCmc7Symbols.size(); ++g) {
        cmc7test::Layout layout;
        layout.dpi = kDpi;
        layout.widthInches = 0.5;
        layout.heightInches = 0.5;
        layout.leftInches = 0.2;
        const cmc7test::Page page = cmc7test::Render(std::string(1, micrmodel::kCmc7Symbols[g]), layout);
        const double top = 0.5 - 3.0 / 16 - micrmodel::kCmc7DigitHeight;
        const uint8_t fromRight = micrmodel::Cmc7LongIntervals(g);
        double centre = 0.2 + micrmodel::kCmc7Stroke / 2;
        const auto& strokes = micrmodel::Cmc7Strokes(g);
        for (size_t j = 0; j < 7; ++j) {
            const int column = int(centre / px);
            std::vector<bool> expected(size_t(page.height), false);
            for (int k = 0; k < strokes[j].count; ++k) {
                const auto& s = strokes[j].segments[size_t(k)];
                for (int r = 0; r < page.height; ++r) {
                    const double y = (r + 0.5) * px;
                    if (y > top + s.top * micrmodel::kCmc7DigitHeight && y < top + s.bottom * micrmodel::kCmc7DigitHeight)
                        expected[size_t(r)] = true;
                }
                // Through the segment's middle: dark from one edge of the stroke to the other.
                const int r = int((top + (s.top + s.bottom) / 2 * micrmodel::kCmc7DigitHeight) / px);
                int first = column, last = column;
                while (first > 0 && Dark(page, first - 1, r))
                    --first;
                while (last + 1 < page.width && Dark(page, last + 1, r))
                    ++last;
                EXPECT_NEAR((last + 1 - first) * px / kMm, 0.15, 0.03) << micrmodel::kCmc7Symbols[g] << " stroke " << j;
                EXPECT_NEAR((first + last + 1) / 2.0 * px, centre, 1.5 * px) << micrmodel::kCmc7Symbols[g] << " stroke " << j;
            }
            int wrong = 0;
            for (int r = 0; r < page.height; ++r)
                wrong += Dark(page, column, r) != expected[size_t(r)];
            // A partly covered row at each end of a segment may go either way.
            EXPECT_LE(wrong, 2 * strokes[j].count) << micrmodel::kCmc7Symbols[g] << " stroke " << j;
            if (j < 6)
                centre += (fromRight >> (5 - j)) & 1 ? micrmodel::kCmc7Long : micrmodel::kCmc7Short;
        }
    }
}

// Heavy and thin print move the outline of the whole glyph: every stroke of a character grows or
// shrinks by the same width, and a void takes ink out of neighbouring strokes alike.
TEST(Cmc7RenderTest, InkSpreadMovesTheWholeOutline) {
    constexpr int kDpi = 1200;
    const double px = 1.0 / kDpi;
    const std::string text = "0";
    auto widths = [&](double spread, uint32_t seed) {
        cmc7test::Layout layout;
        layout.dpi = kDpi;
        layout.widthInches = 0.5;
        layout.heightInches = 0.5;
        layout.leftInches = 0.2;
        // The line's spread is drawn within +-spread.
        layout.noise.spread = spread;
        layout.seed = seed;
        const cmc7test::Page page = cmc7test::Render(text, layout);
        // Row through the middle of the top bar, where all seven strokes are inked.
        const int r = int((0.5 - 3.0 / 16 - 0.8 * micrmodel::kCmc7DigitHeight) / px);
        std::vector<int> runs;
        int run = 0;
        for (int c = 0; c < page.width; ++c) {
            if (Dark(page, c, r)) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        return runs;
    };
    const std::vector<int> plain = widths(0, 1);
    ASSERT_EQ(plain.size(), 7u);
    int heavier = 0, thinner = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const std::vector<int> moved = widths(0.04, seed);
        ASSERT_EQ(moved.size(), 7u) << seed;
        const int change = moved[0] - plain[0];
        heavier += change >= 2;
        thinner += change <= -2;
        for (size_t j = 0; j < 7; ++j)
            EXPECT_NEAR(moved[j] - plain[j], change, 1) << "seed " << seed << ", stroke " << j;
    }
    EXPECT_GT(heavier, 0);
    EXPECT_GT(thinner, 0);
}

TEST(Cmc7RenderTest, PagesEqualThoseOfTheLibraryDraws) {
    const cmc7test::Noise noisy = cmc7test::OrdinaryNoise();
    const cmc7test::Noise print = cmc7test::PrintNoise();
    cmc7test::Noise greyOnly;
    greyOnly.grey = 9;
    cmc7test::Noise shadingOnly;
    shadingOnly.paper = 30;
    struct Case {
        int dpi;
        uint32_t seed;
        cmc7test::Noise noise;
        bool borders;
    } cases[] = {{300, 1, noisy, false}, {600, 2, noisy, true}, {300, 3, greyOnly, false},
                 {600, 4, shadingOnly, false}, {300, 5, {}, true},    {300, 6, print, false},
                 {600, 7, print, false}};
    for (const Case& c : cases) {
        cmc7test::Layout layout;
        layout.dpi = c.dpi;
        layout.seed = c.seed;
        layout.noise = c.noise;
        layout.borders = c.borders;
        layout.heightInches = 0.8;
        const std::string text = micrmodel::RandomText(micrmodel::Font::CMC7, 30, 50 + c.seed, 0.08);
        const cmc7test::Page quick = cmc7test::Render(text, layout);
        const cmc7test::Page library = cmc7test::RenderWithLibraryDraws(text, layout);
        EXPECT_EQ(quick.width, library.width);
        EXPECT_EQ(quick.height, library.height);
        EXPECT_EQ(quick.left, library.left) << c.dpi << " dpi, seed " << c.seed;
        EXPECT_TRUE(quick.pixels == library.pixels) << c.dpi << " dpi, seed " << c.seed;
    }
}

} // namespace
