// The page drawer's quick draws and shading against the standard library's distributions and
// std::sin: the same seed must give the same page, pixel for pixel.
#include "Cmc7Render.h"
#include "MicrWaveModel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cmc7RenderTest, PagesEqualThoseOfTheLibraryDraws) {
    const cmc7test::Noise noisy = cmc7test::OrdinaryNoise();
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
                 {600, 4, shadingOnly, false}, {300, 5, {}, true}};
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
