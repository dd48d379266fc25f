// Stored bitonal pages turned into smoothed grey JPEGs, written by libtiff and read back by libjpeg.
#include "ConvertTestSupport.h"
#include "TiffTestSupport.h"

#include <filesystem>

namespace brenmar::converttest {
namespace {

using brenmar::test::Bitmap;
using brenmar::tifftest::Bitonal;
using brenmar::tifftest::WriteBitonalTiff;

// Blocks of `blockWidth` page columns; block b has `blackOf(b)` black pixels in each 4 x 4 cell
// (the first ones in reading order), or in each 2 x 2 cell's first line for `pairs`.
Bitmap Cells(int blocks, int blockWidth, int height, const std::function<int(int)>& blackOf, int cell) {
    Bitmap b = test::Blank(blocks * blockWidth, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const int n = blackOf(x / blockWidth);
            const int inCell = (y % cell) * cell + x % cell;
            b.Set(x, y, inCell < n);
        }
    return b;
}

// The mean of a block of the decoded JPEG.
double Mean(const Jpeg& j, int x0, int x1, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += j.pixels[size_t(y) * j.width + x];
    return sum / ((x1 - x0) * (y1 - y0));
}

class TiffToJpegTest : public ConvertTest {
protected:
    static Jpeg Converted(int width, int height, const std::string& source) {
        int size = -1;
        EXPECT_EQ(BRM_CVT_TIFF_JPEG(width, height, source.c_str(), "out.jpg", &size), 0);
        const Bytes file = ReadFile("out.jpg");
        EXPECT_EQ(size, int(file.size()));
        return DecodeJpeg(file.data(), file.size());
    }
};

TEST_F(TiffToJpegTest, TheMakersPagesShowSeventeenGreyLevels) {
    // 17 blocks of 8 output columns, one per count of black pixels in a 4 x 4 cell, at four times
    // the size asked for.
    const Bitmap page = Cells(17, 32, 64, [](int b) { return b; }, 4);
    Bitonal tags;
    tags.software = "Brenmar LQ scan [1234]";
    ASSERT_TRUE(WriteBitonalTiff("maker.tif", page, tags));
    const Jpeg j = Converted(17 * 8, 16, "maker.tif");
    ASSERT_EQ(j.width, 136);
    ASSERT_EQ(j.height, 16);
    ASSERT_EQ(j.components, 1);
    for (int b = 0; b < 17; ++b)
        EXPECT_NEAR(Mean(j, 8 * b, 8 * b + 8, 0, 16), b == 0 ? 255 : 256 - 16 * b, 2.5) << b;
}

TEST_F(TiffToJpegTest, OtherPagesAreReadAtTwiceTheSizeInThreeLevels) {
    // Two-pixel pairs of the first line of each 2 x 2 cell: none, one or both black.
    Bitmap page = test::Blank(3 * 16, 32);
    for (int y = 0; y < 32; y += 2)
        for (int x = 0; x < 48; x += 2) {
            const int block = x / 16;
            page.Set(x, y, block >= 1);
            page.Set(x + 1, y, block == 2);
            page.Set(x, y + 1, true); // the second line of a pair is not read
        }
    Bitonal tags;
    tags.software = "Another scanner program";
    ASSERT_TRUE(WriteBitonalTiff("other.tif", page, tags));
    const Jpeg j = Converted(24, 16, "other.tif");
    ASSERT_EQ(j.width, 24);
    const double levels[3] = {255, 128, 0};
    for (int b = 0; b < 3; ++b)
        EXPECT_NEAR(Mean(j, 8 * b, 8 * b + 8, 0, 16), levels[b], 2.5) << b;
}

// Bands of the decoder hold as many lines as fit its buffer, which at these widths is no multiple
// of the cell's height: each output row still takes the lines of its own cell. Output rows come in
// blocks of 8 (one JPEG block each), white and black in turn; at twice the size the second line of
// each pair, which is not read, is the opposite of the first.
TEST_F(TiffToJpegTest, CellsAcrossBandBordersTakeTheirOwnLines) {
    const int W = 1704, height = 64;
    auto black = [](int row) { return (row / 8) % 2 == 1; };
    for (const int factor : {4, 2}) {
        SCOPED_TRACE(factor);
        Bitmap page = test::Blank(factor * W, factor * height);
        for (int y = 0; y < page.height; ++y) {
            const bool ink = factor == 4 ? black(y / 4) : (black(y / 2) != (y % 2 == 1));
            if (ink)
                for (int x = 0; x < page.width; ++x)
                    page.Set(x, y, true);
        }
        Bitonal tags;
        tags.software = factor == 4 ? "Brenmar LQ scan [1234]" : "Another scanner program";
        ASSERT_TRUE(WriteBitonalTiff("bands.tif", page, tags));
        const Jpeg j = Converted(W, height, "bands.tif");
        ASSERT_EQ(j.width, W);
        ASSERT_EQ(j.height, height);
        for (int block = 0; block < height / 8; ++block)
            EXPECT_NEAR(Mean(j, 0, W, 8 * block, 8 * block + 8), black(8 * block) ? 0 : 255, 3) << "block " << block;
    }
}

TEST_F(TiffToJpegTest, WidthIsRaisedToWholeBytesAndMemoryWorksBothWays) {
    const Bitmap page = test::Make(test::Content::Text, 2016, 400);
    Bitonal tags;
    ASSERT_TRUE(WriteBitonalTiff("text.tif", page, tags));
    const Jpeg j = Converted(1001, 200, "text.tif");
    EXPECT_EQ(j.width, 1008);
    EXPECT_EQ(j.height, 200);

    // The same page from memory into a caller's block.
    const Bytes tiff = ReadFile("text.tif");
    Bytes block(1000000, 0);
    int size = 0;
    ASSERT_EQ(BRM_CVT_TIFF_JPEG(1001, 200, MemoryName(tiff, true).c_str(), MemoryName(block).c_str(), &size), 0);
    ASSERT_GT(size, 0);
    const Bytes file = ReadFile("out.jpg");
    EXPECT_EQ(Bytes(block.begin(), block.begin() + size), file);
}

TEST_F(TiffToJpegTest, FailuresAnswerTheirCodesAndLeaveSizeZero) {
    const Bitmap page = test::Make(test::Content::Text, 800, 64);
    ASSERT_TRUE(WriteBitonalTiff("page.tif", page, Bitonal{}));
    Bitonal strips;
    strips.rowsPerStrip = 32;
    ASSERT_TRUE(WriteBitonalTiff("strips.tif", page, strips));
    WriteFile("plain.txt", Bytes(300, 'x'));

    struct Case {
        const char* source;
        const char* destination;
        int result;
    };
    const Case cases[] = {
        {"page.tif", "", 1},
        {"", "x.jpg", 1},
        {nullptr, "x.jpg", 1},
        {"page.tif", nullptr, 1},
        {"missing.tif", "x.jpg", -103},
        {"plain.txt", "x.jpg", -104},
        {"strips.tif", "x.jpg", -104},
        {"page.tif", "no/such/folder/x.jpg", 3},
    };
    for (const Case& c : cases) {
        int size = 77;
        EXPECT_EQ(BRM_CVT_TIFF_JPEG(400, 32, c.source, c.destination, &size), c.result)
            << (c.source ? c.source : "null") << " " << (c.destination ? c.destination : "null");
        EXPECT_EQ(size, 0);
    }
    EXPECT_FALSE(std::filesystem::exists("x.jpg"));
    // An empty destination is refused before the source is opened: no descriptor is left open.
    int size = 5;
    EXPECT_EQ(BRM_CVT_TIFF_JPEG(400, 32, "missing.tif", "", &size), 1);
}

TEST_F(TiffToJpegTest, ADecodingFailureNearTheEndStillGivesThePage) {
    // Blank lines cost a few bits each; the noisy lines at the end hold nearly all of the strip.
    auto pageWithNoise = [](int from, int to) {
        Bitmap page = test::Blank(512, 400);
        const Bitmap noise = test::Make(test::Content::Noise10, 512, 400, 9);
        for (int y = from; y < to; ++y)
            for (int x = 0; x < 512; ++x)
                page.Set(x, y, noise.Get(x, y));
        return page;
    };
    ASSERT_TRUE(WriteBitonalTiff("late.tif", pageWithNoise(390, 400), Bitonal{}));
    SpoilStripEnd("late.tif", 0.5);
    int size = 0;
    EXPECT_EQ(BRM_CVT_TIFF_JPEG(256, 200, "late.tif", "late.jpg", &size), 0);
    EXPECT_GT(size, 0);

    ASSERT_TRUE(WriteBitonalTiff("middle.tif", pageWithNoise(0, 400), Bitonal{}));
    SpoilStripEnd("middle.tif", 0.5);
    size = 9;
    EXPECT_EQ(BRM_CVT_TIFF_JPEG(256, 200, "middle.tif", "middle.jpg", &size), -232);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(std::filesystem::exists("middle.jpg"));
}

} // namespace
} // namespace brenmar::converttest
