// Border searches on bitmaps of a dark background with a bright document, and the crop.

#include "BrenmarTestSupport.h"
#include "ImageCropping.h"
#include "ScanLines.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using brm::CImageCropping;

class CroppingTest : public brenmar::test::BrenmarTest {};

constexpr unsigned kPpm200 = 7874; // 200 dots per inch: margins of 15 pixels

// An 8-bit picture with rows of `stride` bytes, all dark, with a bright rectangle.
struct Picture {
    unsigned width, height, stride;
    std::vector<unsigned char> bits;
    Picture(unsigned w, unsigned h) : width(w), height(h), stride((w + 3) & ~3u), bits(stride * h, 10) {}
    void Bright(unsigned x0, unsigned x1, unsigned y0, unsigned y1, unsigned char level = 200) {
        for (unsigned y = y0; y <= y1; ++y)
            for (unsigned x = x0; x <= x1; ++x)
                bits[y * stride + x] = level;
    }
};

TEST_F(CroppingTest, UpperBorderOfTheWorkedExample) {
    Picture picture(100, 100);
    picture.Bright(0, 99, 20, 59);
    CImageCropping crop;
    EXPECT_EQ(crop.FindUpperBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 62u);
    EXPECT_EQ(crop.VerticalMargin(), 15u);
    EXPECT_EQ(crop.HorizontalMargin(), 15u);
    EXPECT_EQ(crop.RowSize(), 100u);
    // The bottom border is where the band starts, less the margin and the skip step.
    EXPECT_EQ(crop.FindBottomBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 20u + 15 - 15 - 2);
    // A 1-bit picture is not searched.
    EXPECT_EQ(crop.FindUpperBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 2, 0), 100u);
    EXPECT_EQ(crop.FindRightBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 24, 0), 100u);
    EXPECT_EQ(crop.FindLeftBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 24, 0), 0u);
}

TEST_F(CroppingTest, ADocumentRowNeedsARunLongerThanTheMargin) {
    CImageCropping crop;
    struct Case {
        unsigned run;
        unsigned result;
    } cases[] = {{15, 1 + 15 + 2 + 1}, {16, 62}};
    for (const auto& c : cases) {
        Picture picture(100, 100);
        // Runs of `run` bright pixels separated by one dark pixel.
        for (unsigned y = 20; y <= 59; ++y)
            for (unsigned x = 0; x < 100; ++x)
                picture.bits[y * picture.stride + x] = x % (c.run + 1) == c.run ? 10 : 200;
        EXPECT_EQ(crop.FindUpperBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), c.result) << c.run;
    }
    // 24 bits: one channel above the threshold makes a document pixel; three at 64 do not.
    for (unsigned char level : {65, 64}) {
        const unsigned width = 40, stride = 120;
        std::vector<unsigned char> bits(stride * 100, 0);
        for (unsigned y = 20; y <= 59; ++y)
            for (unsigned x = 0; x < width; ++x) {
                bits[y * stride + 3 * x] = level == 65 ? 65 : 64;
                bits[y * stride + 3 * x + 1] = level == 65 ? 0 : 64;
                bits[y * stride + 3 * x + 2] = level == 65 ? 0 : 64;
            }
        EXPECT_EQ(crop.FindUpperBorder(bits.data(), width, 100, kPpm200, kPpm200, 24, 0), level == 65 ? 62u : 19u);
    }
}

TEST_F(CroppingTest, SideBordersAndFourBitPictures) {
    Picture picture(100, 60);
    picture.Bright(30, 69, 0, 59);
    CImageCropping crop;
    EXPECT_EQ(crop.FindRightBorder(picture.bits.data(), 100, 60, kPpm200, kPpm200, 8, 0), 69u - 15 + 15 + 2 + 1);
    EXPECT_EQ(crop.FindLeftBorder(picture.bits.data(), 100, 60, kPpm200, kPpm200, 8, 0), 30u + 15 - 15 - 2);

    // The same picture at 4 bits: even pixels in the low nibble.
    const unsigned stride = ((100 + 7) >> 3) * 4;
    std::vector<unsigned char> nibbles(stride * 60, 0);
    for (unsigned y = 0; y < 60; ++y)
        for (unsigned x = 0; x < 100; ++x) {
            const unsigned level = picture.bits[y * picture.stride + x] >> 4;
            nibbles[y * stride + x / 2] |= static_cast<unsigned char>(x % 2 ? level << 4 : level);
        }
    EXPECT_EQ(crop.FindRightBorder(nibbles.data(), 100, 60, kPpm200, kPpm200, 4, 0), 72u);
    EXPECT_EQ(crop.FindLeftBorder(nibbles.data(), 100, 60, kPpm200, kPpm200, 4, 0), 28u);
    EXPECT_EQ(crop.RowSize(), stride);
}

TEST_F(CroppingTest, ProfileSearchesLookForPixelsOutsideTheBackgroundBand) {
    // A background that changes from row to row; the document differs from it by more than 64.
    Picture picture(100, 100);
    std::vector<unsigned char> rowProfile(100);
    for (unsigned y = 0; y < 100; ++y) {
        rowProfile[y] = static_cast<unsigned char>(100 + y);
        for (unsigned x = 0; x < 100; ++x)
            picture.bits[y * picture.stride + x] = static_cast<unsigned char>(y >= 20 && y <= 59 ? 20 : 100 + y);
    }
    CImageCropping crop;
    ASSERT_EQ(crop.SetRefProfile(rowProfile.data(), 100, 0), 1);
    EXPECT_EQ(crop.FindUpperBorder_VertProfile(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 62u);
    EXPECT_EQ(crop.FindUpperBorder_HorProfile(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 100u);
    // The plain search sees a bright background everywhere.
    EXPECT_EQ(crop.FindUpperBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 100u);
    // A profile shorter than the rows it is read for is not used.
    ASSERT_EQ(crop.SetRefProfile(rowProfile.data(), 50, 0), 1);
    EXPECT_EQ(crop.FindUpperBorder_VertProfile(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 100u);
    EXPECT_EQ(crop.SetRefProfile(nullptr, 0, 0), 1);
}

// Near black only what is brighter than the band stands out, near white only what is darker.
TEST_F(CroppingTest, TheBackgroundBandIsCutAtBlackAndWhite) {
    struct Case {
        unsigned char background, document;
        unsigned upper; // 19: no document row
    } cases[] = {{30, 0, 19},   {30, 100, 62}, {30, 90, 19},  {230, 255, 19}, {230, 150, 62},
                 {230, 170, 19}, {128, 50, 62}, {128, 200, 62}, {128, 100, 19}, {128, 180, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.background) + " " + std::to_string(c.document));
        Picture picture(100, 100);
        std::vector<unsigned char> rowProfile(100, c.background);
        for (unsigned y = 0; y < 100; ++y)
            for (unsigned x = 0; x < 100; ++x)
                picture.bits[y * picture.stride + x] = y >= 20 && y <= 59 ? c.document : c.background;
        CImageCropping crop;
        ASSERT_EQ(crop.SetRefProfile(rowProfile.data(), 100, 0), 1);
        EXPECT_EQ(crop.FindUpperBorder_VertProfile(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), c.upper);
    }
}

// At 4 bits a nibble stands out when it lies outside the background band with its ends divided
// by 16; a row's bytes are judged as pairs, as in the plain search.
TEST_F(CroppingTest, FourBitProfileSearchesUseTheBandInNibbles) {
    const unsigned stride = ((100 + 7) >> 3) * 4;
    const std::vector<unsigned char> profile(100, 100); // band 36..164, in nibbles 2..10
    auto picture = [&](unsigned x0, unsigned x1, unsigned y0, unsigned y1, unsigned nibble) {
        std::vector<unsigned char> bits(stride * 100, 0x66);
        for (unsigned y = y0; y <= y1; ++y)
            for (unsigned x = x0; x <= x1; ++x) {
                unsigned char& byte = bits[y * stride + x / 2];
                byte = static_cast<unsigned char>(x % 2 ? (byte & 0x0F) | nibble << 4 : (byte & 0xF0) | nibble);
            }
        return bits;
    };
    struct Case {
        unsigned x0, x1, nibble;
        unsigned upper; // 19: no document row
    } rows[] = {{0, 99, 11, 62}, {0, 99, 10, 19}, {0, 99, 2, 19}, {0, 99, 1, 62},
                // 16 pixels from an odd one end on a low nibble: the pairs see runs of 15 at most
                {1, 16, 11, 19}, {0, 15, 11, 62}};
    for (const Case& c : rows) {
        SCOPED_TRACE(std::to_string(c.x0) + ".." + std::to_string(c.x1) + " at " + std::to_string(c.nibble));
        auto bits = picture(c.x0, c.x1, 20, 59, c.nibble);
        CImageCropping crop;
        ASSERT_EQ(crop.SetRefProfile(const_cast<unsigned char*>(profile.data()), 100, 0), 1);
        EXPECT_EQ(crop.FindUpperBorder_VertProfile(bits.data(), 100, 100, kPpm200, kPpm200, 4, 0), c.upper);
    }
    struct Column {
        unsigned nibble, right; // 19: no document column
    } columns[] = {{11, 72}, {10, 19}, {2, 19}, {1, 72}};
    for (const Column& c : columns) {
        SCOPED_TRACE(c.nibble);
        auto bits = picture(30, 69, 0, 99, c.nibble);
        CImageCropping crop;
        ASSERT_EQ(crop.SetRefProfile(const_cast<unsigned char*>(profile.data()), 100, 1), 1);
        EXPECT_EQ(crop.FindRightBorder_HorProfile(bits.data(), 100, 100, kPpm200, kPpm200, 4, 0), c.right);
    }
}

TEST_F(CroppingTest, CropRepacksTheKeptRectangle) {
    Picture picture(100, 100);
    picture.Bright(30, 69, 20, 59);
    for (unsigned y = 20; y <= 59; ++y)
        picture.bits[y * picture.stride + 40] = static_cast<unsigned char>(100 + y);
    const auto before = picture.bits;
    CImageCropping crop;
    unsigned width = 100, height = 100;
    EXPECT_EQ(crop.Crop(picture.bits.data(), &width, &height, kPpm200, kPpm200, 8, 0, 0), 0);
    EXPECT_EQ(width, 100u);
    EXPECT_EQ(height, 100u);
    EXPECT_EQ(picture.bits, before);

    EXPECT_EQ(crop.Crop(picture.bits.data(), &width, &height, kPpm200, kPpm200, 8, 15, 0), 0);
    const unsigned left = 28, right = 72, bottom = 18, upper = 62;
    ASSERT_EQ(width, right - left);
    ASSERT_EQ(height, upper - bottom);
    const unsigned newStride = (width + 3) & ~3u;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            ASSERT_EQ(picture.bits[y * newStride + x], before[(y + bottom) * 100 + x + left]) << x << "," << y;
}

// Rows given narrower than their padding would be rewritten wider than the bits: nothing moves.
TEST_F(CroppingTest, CropLeavesRowsNarrowerThanTheirPaddingAlone) {
    const unsigned width = 10, height = 10;
    std::vector<unsigned char> bits(width * height + 32, 0xEE); // the last 32 bytes lie past the bits
    for (unsigned i = 0; i < width * height; ++i)
        bits[i] = static_cast<unsigned char>(i);
    const auto before = bits;
    for (unsigned borders : {0u, 15u}) {
        CImageCropping crop;
        unsigned w = width, h = height;
        EXPECT_EQ(crop.Crop(bits.data(), &w, &h, kPpm200, kPpm200, 8, borders, width), 0);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(bits, before) << borders;
    }
}

TEST_F(CroppingTest, StepsOfZeroAndBadGeometryStillEnd) {
    Picture picture(100, 100);
    picture.Bright(0, 99, 20, 59);
    CImageCropping crop;
    crop.SetPelsThreshold(64, 20, 20, 0, 0);
    EXPECT_LE(crop.FindUpperBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 100u);
    EXPECT_LE(crop.FindBottomBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 100u);
    EXPECT_LE(crop.FindRightBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 100u);
    EXPECT_LE(crop.FindLeftBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 0), 100u);
    // A row size smaller than the width, or an empty picture, gives the whole extent.
    EXPECT_EQ(crop.FindUpperBorder(picture.bits.data(), 100, 100, kPpm200, kPpm200, 8, 50), 100u);
    EXPECT_EQ(crop.FindRightBorder(picture.bits.data(), 0, 100, kPpm200, kPpm200, 8, 0), 0u);
    EXPECT_EQ(crop.FindUpperBorder(nullptr, 100, 100, kPpm200, kPpm200, 8, 0), 100u);
}

// The row searches with wide loops against the portable ones: documents of noisy paper on a
// noisy background, runs near the margin's length, levels on both sides of a per-row profile's
// band, widths on and beside 64 pixels, thresholds in and beyond the 8-bit range.
TEST_F(CroppingTest, WideAndPortableRowSearchesAgree) {
    if (!brm::WideLoops())
        GTEST_SKIP() << "no wide loops on this processor";
    std::mt19937 rng(17);
    const unsigned widths[] = {1, 15, 63, 64, 65, 130, 257, 1000};
    const unsigned short thresholds[] = {0, 40, 64, 128, 200, 254, 255, 300};
    const unsigned short margins[] = {0, 20, 75, 400};
    int compared = 0;
    for (unsigned width : widths)
        for (int kind = 0; kind < 3; ++kind) {
            const unsigned height = 40 + rng() % 60;
            Picture picture(width, height);
            std::vector<unsigned char> profile(std::max(width, height));
            for (auto& b : profile)
                b = static_cast<unsigned char>(kind == 2 ? rng() % 256 : 20 + rng() % 30);
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x) {
                    const bool inside = y > height / 4 && y < height * 3 / 4 && x > width / 8;
                    unsigned v = inside ? 190 + rng() % 40 : 10 + rng() % 30;
                    if (kind == 1 && rng() % 23 == 0)
                        v = rng() % 256; // specks break the runs
                    if (kind == 2)
                        v = rng() % 256;
                    picture.bits[y * picture.stride + x] = static_cast<unsigned char>(v);
                }
            for (unsigned short threshold : thresholds)
                for (unsigned short margin : margins) {
                    unsigned results[2][4];
                    for (int wide = 0; wide < 2; ++wide) {
                        brm::SetWideLoops(wide == 1);
                        CImageCropping crop;
                        crop.SetPelsThreshold(threshold, margin, 20, 2, 1);
                        crop.SetRefProfile(profile.data(), unsigned(profile.size()), 0);
                        unsigned char* bits = picture.bits.data();
                        results[wide][0] = crop.FindUpperBorder(bits, width, height, kPpm200, kPpm200, 8, 0);
                        results[wide][1] = crop.FindBottomBorder(bits, width, height, kPpm200, kPpm200, 8, 0);
                        results[wide][2] =
                            crop.FindUpperBorder_VertProfile(bits, width, height, kPpm200, kPpm200, 8, 0);
                        results[wide][3] =
                            crop.FindBottomBorder_VertProfile(bits, width, height, kPpm200, kPpm200, 8, 0);
                    }
                    brm::SetWideLoops(true);
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ(results[1][k], results[0][k]) << "search " << k << " width " << width << " kind "
                                                                << kind << " threshold " << threshold << " margin "
                                                                << margin;
                    compared += results[0][0] != height || results[0][2] != height;
                }
        }
    EXPECT_GT(compared, 100); // most searches found a border rather than giving up
}

} // namespace
