// The WQ:Mark's card and page images: the colour type of each image, whether it is delivered, and
// the numbered parameters sent for it in order, with the final-image flag on the front of pages.

#include "PluginIniFileReader.h"
#include "TempHome.h"
#include "WQMarkImageOptions.h"

#include <gtest/gtest.h>

namespace pellix::test::tolvan {
namespace {

using namespace TolvanPlugin;

class WQMarkImages : public TempHomeTest {
protected:
    WQMarkImageSetup SetupFrom(const WQMarkImageFlags& flags, const std::string& options = "") {
        const auto file = home() / "unique.ini";
        WriteFile(file, options);
        PluginIniFileReader reader;
        reader.Read(file.c_str());
        return SetupWQMarkImages(reader, flags);
    }
    // The value sent for a medium's parameter `number` the `nth` time (0 first).
    static int32_t Sent(const WQMarkImageSetup& setup, uint32_t medium, uint32_t number) {
        for (const DocProcessingParameter& p : setup.parameters) {
            if (p.medium == medium && p.number == number)
                return p.value;
        }
        ADD_FAILURE() << "parameter " << number << " of medium " << medium << " not sent";
        return -99;
    }
    static std::pair<int, bool> Image(const WQMarkImageSetup& setup, int medium, int index) {
        return {setup.images[medium - 1][index].colorType, setup.images[medium - 1][index].deliver};
    }
};

using Entry = std::pair<int, bool>;
const Entry None{-1, false}, Bitonal{0, true}, Grey{1, true}, Colour{2, true};

TEST_F(WQMarkImages, ColourOnlyGivesTwoColourCardImagesAndOneColourPageImage) {
    WQMarkImageFlags flags;
    flags.frontColour = true;
    const WQMarkImageSetup setup = SetupFrom(flags);
    EXPECT_EQ(Image(setup, 1, 0), Colour);
    EXPECT_EQ(Image(setup, 1, 1), Colour);
    EXPECT_EQ(Sent(setup, 1, 7), 11);
    EXPECT_EQ(Sent(setup, 1, 11), 75);
    EXPECT_EQ(Image(setup, 2, 0), Colour);
    EXPECT_EQ(Image(setup, 2, 1), None);
    EXPECT_EQ(Image(setup, 1, 2), None);
    EXPECT_EQ(Image(setup, 1, 3), None);
}

TEST_F(WQMarkImages, BitonalAndColourGiveABitonalFirstImageWithItsThreshold) {
    WQMarkImageFlags flags;
    flags.frontBitonal = true;
    flags.frontColour = true;
    WQMarkImageSetup setup = SetupFrom(flags);
    EXPECT_EQ(Image(setup, 1, 0), Bitonal);
    EXPECT_EQ(Sent(setup, 1, 7), 1);
    EXPECT_EQ(Sent(setup, 1, 11), 3) << "the default threshold";
    EXPECT_EQ(Image(setup, 1, 1), Colour);
    setup = SetupFrom(flags, "[Image.Front.BW.Card]\nThreshold=9\nResolution=300\n[Image.Front.Color.Card]\n"
                         "CompressionQuality=x\nResolution=150\n");
    EXPECT_EQ(Sent(setup, 1, 11), 9);
    EXPECT_EQ(Sent(setup, 1, 9), 300);
    EXPECT_EQ(Sent(setup, 1, 16), 0) << "not a number";
    EXPECT_EQ(Sent(setup, 1, 14), 150);
}

TEST_F(WQMarkImages, TheSecondImageFollowsTheColourPreference) {
    WQMarkImageFlags flags;
    flags.frontBitonal = flags.frontGrey = flags.frontColour = true;
    const std::pair<const char*, Entry> rows[] = {
        {"Color", Colour}, {"COLOR", Colour}, {"Grayscale", Grey}, {"Both", None}};
    for (const auto& [preference, expected] : rows) {
        const WQMarkImageSetup setup = SetupFrom(flags, std::string("[Image]\nCardColorPreference=") + preference +
                                                        "\nPageColorPreference=" + preference + "\n");
        EXPECT_EQ(Image(setup, 1, 1), expected) << preference;
        EXPECT_EQ(Image(setup, 2, 1), expected) << preference;
    }
}

TEST_F(WQMarkImages, GreyOnlyRepeatsOnCardsButNotOnPages) {
    WQMarkImageFlags flags;
    flags.frontGrey = true;
    const WQMarkImageSetup setup = SetupFrom(flags);
    EXPECT_EQ(Image(setup, 1, 0), Grey);
    EXPECT_EQ(Image(setup, 1, 1), Grey);
    EXPECT_EQ(Image(setup, 2, 0), Grey);
    EXPECT_EQ(Image(setup, 2, 1), None);
}

TEST_F(WQMarkImages, TheImageFormatChangesTheFormatValue) {
    WQMarkImageFlags flags;
    flags.frontColour = true;
    flags.rearGrey = true;
    WQMarkImageSetup setup = SetupFrom(flags, "[Image.Front.Color.Card]\nImageFormat=bmp\n[Image.Rear.Grayscale.Card]\n"
                                          "ImageFormat=native_bmp\n[Image.Rear.Grayscale.Page]\nImageFormat=BMP\n");
    EXPECT_EQ(Sent(setup, 1, 7), 10);
    EXPECT_EQ(Sent(setup, 1, 17), 4);
    EXPECT_EQ(Sent(setup, 2, 17), 3);
    setup = SetupFrom(flags, "[Image.Front.Color.Card]\nImageFormat=NATIVE_BMP\n");
    EXPECT_EQ(Sent(setup, 1, 7), 11);
}

TEST_F(WQMarkImages, ASideWithoutImagesStillSendsItsTenParametersAndEachMediumEndsWithMicrOff) {
    const WQMarkImageSetup setup = SetupFrom({});
    ASSERT_EQ(setup.parameters.size(), 42u);
    for (uint32_t medium : {1u, 2u}) {
        const size_t start = (medium - 1) * 21;
        for (int image = 0; image < 4; ++image) {
            const uint32_t base = 7 + 5 * image;
            const DocProcessingParameter expected[] = {{medium, base, 0},
                                                       {medium, base + 4, 0},
                                                       {medium, base + 2, 200},
                                                       {medium, base + 1, 0},
                                                       {medium, base + 3, 256}};
            for (int k = 0; k < 5; ++k) {
                const DocProcessingParameter& p = setup.parameters[start + image * 5 + k];
                EXPECT_EQ(p.medium, expected[k].medium);
                EXPECT_EQ(p.number, expected[k].number) << image << " " << k;
                EXPECT_EQ(p.value, expected[k].value) << image << " " << k;
            }
            EXPECT_EQ(Image(setup, medium, image), None);
        }
        const DocProcessingParameter& last = setup.parameters[start + 20];
        EXPECT_EQ(last.number, 0u);
        EXPECT_EQ(last.value, 0);
        EXPECT_EQ(last.medium, medium);
    }
}

TEST_F(WQMarkImages, TheFrontOfAPageCarriesTheFinalImageFlagWhenFrankedAndComplete) {
    WQMarkImageFlags flags;
    flags.frontBitonal = true;
    flags.needFrontStamp = true;
    flags.frontStampPresent = true;
    EXPECT_EQ(Sent(SetupFrom(flags), 2, 7), 0x10001);
    EXPECT_EQ(Sent(SetupFrom(flags), 1, 7), 1) << "cards never";
    EXPECT_EQ(Sent(SetupFrom(flags, "[Image]\nFinalImage=None\n"), 2, 7), 1);
    flags.frontStampPresent = false;
    EXPECT_EQ(Sent(SetupFrom(flags), 2, 7), 1);

    WQMarkImageFlags grey;
    grey.frontGrey = grey.frontColour = true;
    grey.needFrontStamp = grey.frontStampPresent = true;
    WQMarkImageSetup setup = SetupFrom(grey, "[Image]\nPageColorPreference=Color\n");
    EXPECT_EQ(Sent(setup, 2, 7), 2);
    EXPECT_EQ(Sent(setup, 2, 12), 11) << "a colour second image never carries it";
    setup = SetupFrom(grey, "[Image]\nPageColorPreference=Grayscale\n");
    EXPECT_EQ(Sent(setup, 2, 7), 0x10002);
    EXPECT_EQ(Image(setup, 2, 0), Grey) << "the flag is not part of the colour type";

    WQMarkImageFlags bitonalGrey;
    bitonalGrey.frontBitonal = bitonalGrey.frontGrey = true;
    bitonalGrey.needFrontStamp = bitonalGrey.frontStampPresent = true;
    setup = SetupFrom(bitonalGrey);
    EXPECT_EQ(Sent(setup, 2, 7), 0x10001);
    EXPECT_EQ(Sent(setup, 2, 12), 0x10002) << "the second image always";
    EXPECT_EQ(Sent(setup, 2, 17), 0) << "never the rear";
}

} // namespace
} // namespace pellix::test::tolvan
