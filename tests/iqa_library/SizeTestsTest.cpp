// Tests 1 to 5 through the exports: sizes against minimums and maximums, compressed sizes, and the
// size difference between the images of a document.

#include "IqaLibraryFixture.h"

#include <gtest/gtest.h>

#include <tiffio.h>

using namespace iqa::test;

namespace {

class IqaSizeTests : public IqaExports {
protected:
    void Start(const std::string& sections) {
        WriteLogSettings(work(), "[IQA Logging]\nIQATestEnabled=TRUE\n");
        WriteOptions("[IQA.General]\nDocumentType1=Check\n" + sections);
        ASSERT_EQ(iqa.Startup(), 0);
    }
};

} // namespace

TEST_F(IqaSizeTests, MeasuresWidthAndHeightInHundredthsAndFailsBelowTheMinimum) {
    Start("[Check.UndersizeImage]\nMinimum Width In Hundredths Of Inches=600\nMinimum Height In Hundredths Of Inches=275\n");
    ASSERT_EQ(Load(0, 0, Bitonal(1200, 550)), 0);
    EXPECT_EQ(Result(0, 0, 1, 1), 2) << "a value equal to its limit passes";
    EXPECT_EQ(Result(0, 0, 1, 2), 600);
    EXPECT_EQ(Result(0, 0, 1, 3), 275);

    iqa.SetOptionValueInt("Check.UndersizeImage", "Minimum Width In Hundredths Of Inches", 601);
    iqa.ReloadOptions();
    iqa.StartNewDocument();
    ASSERT_EQ(Load(0, 0, Bitonal(1200, 550)), 0);
    EXPECT_EQ(Result(0, 0, 1, 1), 1);
    EXPECT_EQ(Failures(0, 0, 1), 1);
    EXPECT_EQ(FailureId(0, 0, 1, 1), 103);
    EXPECT_EQ(FailureText(0, 0, 1, 1), "Image width (600) is below the minimum allowed (601).");
}

TEST_F(IqaSizeTests, OldUnitsAreTenthsAndTheWidthKeyDecidesTheUnit) {
    Start("[Check.UndersizeImage]\nMinimum Width=61\nMinimum Height=29\n"
          "[Check.OversizeImage]\nMaximum Width=1\nMaximum Height In Hundredths Of Inches=1\n");
    ASSERT_EQ(Load(1, 2, Colour(1200, 550)), 0);
    EXPECT_EQ(Result(1, 2, 1, 2), 60);
    EXPECT_EQ(Result(1, 2, 1, 3), 28) << "27.5 tenths round up";
    EXPECT_EQ(Failures(1, 2, 1), 2);
    EXPECT_EQ(FailureId(1, 2, 1, 2), 104);
    EXPECT_EQ(FailureText(1, 2, 1, 2), "Image height (28) is below the minimum allowed (29).");
    EXPECT_EQ(Result(1, 2, 2, 1), 0) << "tenths of width with a height in hundredths: disabled";
    EXPECT_TRUE(LogHas("(Front,Bitonal) Oversize Image disabled - Parameter not set (Maximum Height)."));
}

TEST_F(IqaSizeTests, FailsAboveTheMaximumAndCountsUnresolvedImagesAtOneHundredDpi) {
    Start("[Check.OversizeImage]\nMaximum Width In Hundredths Of Inches=1100\nMaximum Height In Hundredths Of Inches=100\n");
    ASSERT_EQ(Load(0, 0, Bitonal(1200, 90, 200, false)), 0);
    EXPECT_EQ(Result(0, 0, 2, 2), 1200);
    EXPECT_EQ(Result(0, 0, 2, 3), 90);
    EXPECT_EQ(FailureId(0, 0, 2, 1), 105);
    EXPECT_EQ(FailureText(0, 0, 2, 1), "Image width (1200) is above the maximum allowed (1100).");
    EXPECT_EQ(Failures(0, 0, 2), 1);
    EXPECT_TRUE(LogHas("(Front,Bitonal) Undersize Image disabled - Parameter not set (Minimum Width)."));
}

TEST_F(IqaSizeTests, ComparesTheCompressedSizeOfTheImageStrips) {
    Start("[Check.Front.Bitonal.AboveMaxCompressedSize]\nMaximum Size=50000\n"
          "[Check.Front.Bitonal.BelowMinCompressedSize]\nMinimum Size=60000\n");
    TiffPage page{BitonalPattern(1664, 250)};
    page.compression = COMPRESSION_NONE; // 52,000 bytes of strips
    const Bytes file = MakeTiff({page});
    ASSERT_GT(file.size(), 52000u);
    ASSERT_EQ(Load(0, 0, file), 0);
    EXPECT_EQ(Result(0, 0, 4, 2), 52000);
    EXPECT_EQ(Result(0, 0, 4, 3), 200);
    EXPECT_EQ(FailureId(0, 0, 4, 1), 108);
    EXPECT_EQ(FailureText(0, 0, 4, 1), "Image compressed size (52000) is above the maximum allowed (50000).");
    EXPECT_EQ(FailureId(0, 0, 3, 1), 107);
    EXPECT_EQ(FailureText(0, 0, 3, 1), "Image compressed size (52000) is below the minimum allowed (60000).");

    ASSERT_EQ(Load(0, 2, Colour(100, 100)), 0);
    EXPECT_EQ(Result(0, 2, 3, 1), 0);
    EXPECT_FALSE(LogHas("(Front,Color) Below Minimum Compressed Image Size disabled"))
        << "a colour image without a limit is not worth a line";
    EXPECT_TRUE(LogHas("(Front,Grayscale) Below Minimum Compressed Image Size disabled - Parameter not set "
                       "(Minimum Size)."));
}

TEST_F(IqaSizeTests, ComparesEachImageWithEveryOtherImageOfTheDocument) {
    Start("[Check.Bitonal.DimensionMismatch]\nMaximum Width Difference=2\nMaximum Height Difference=0\n"
          "[Check.Grayscale.DimensionMismatch]\nMaximum Width Difference=9\nMaximum Height Difference=0\n");
    ASSERT_EQ(Load(0, 0, Bitonal(1200, 550)), 0);
    EXPECT_EQ(Result(0, 0, 5, 1), 0) << "nothing to compare with";
    EXPECT_EQ(Failures(0, 0, 5), 0);

    iqa.StartNewDocument();
    ASSERT_EQ(Load(0, 0, Bitonal(1200, 550)), 0);
    ASSERT_EQ(Load(1, 0, Bitonal(1260, 550)), 0); // 0.3 inch wider
    for (long side : {0, 1}) {
        EXPECT_EQ(Result(side, 0, 5, 2), 3) << side;
        EXPECT_EQ(Result(side, 0, 5, 3), 0) << side;
        EXPECT_EQ(FailureId(side, 0, 5, 1), 109) << side;
        EXPECT_EQ(FailureText(side, 0, 5, 1), "Front/rear image width difference (3) exceeds the maximum allowed (2).");
    }

    // A grey image cropped differently from the bitonal one of the same side.
    iqa.StartNewDocument();
    ASSERT_EQ(Load(0, 0, Bitonal(1200, 550)), 0);
    ASSERT_EQ(Load(0, 1, Grey(600, 290, 100)), 0);
    EXPECT_EQ(Result(0, 1, 5, 3), 1);
    EXPECT_EQ(FailureId(0, 1, 5, 1), 110);
    EXPECT_EQ(FailureText(0, 1, 5, 1), "Front/rear image height difference (1) exceeds the maximum allowed (0).");
    EXPECT_EQ(Result(0, 1, 5, 1), 1);
}

TEST_F(IqaSizeTests, AFailedWidthDifferenceEndsTheDimensionMismatchWithOneFailureReasonPerImage) {
    // 0.3 inch wider and 0.2 inch higher than the front: both differences exceed their limits.
    for (const bool one : {false, true}) {
        SCOPED_TRACE(one ? "one per image" : "all");
        Start(std::string(one ? "ReturnFailureReasons=One per image\n" : "") +
              "[Check.Bitonal.DimensionMismatch]\nMaximum Width Difference=2\nMaximum Height Difference=1\n");
        ASSERT_EQ(Load(0, 0, Bitonal(1200, 550)), 0);
        ASSERT_EQ(Load(1, 0, Bitonal(1260, 590)), 0);
        EXPECT_EQ(Result(0, 0, 5, 1), 1);
        EXPECT_EQ(Result(0, 0, 5, 2), 3);
        EXPECT_EQ(Result(0, 0, 5, 3), 2);
        EXPECT_EQ(Failures(0, 0, 5), one ? 1 : 2);
        EXPECT_EQ(FailureId(0, 0, 5, 1), 109);
        if (!one) {
            EXPECT_EQ(FailureId(0, 0, 5, 2), 110);
            EXPECT_EQ(FailureText(0, 0, 5, 2),
                      "Front/rear image height difference (2) exceeds the maximum allowed (1).");
        }
        iqa.Shutdown();
    }
}
