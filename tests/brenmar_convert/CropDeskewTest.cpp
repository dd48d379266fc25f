// Finding a document on the dark scanner track of an image in memory: cropped when it lies straight,
// turned straight when it is skewed by a degree or so, left alone when it is skewed more.
#include "ConvertTestSupport.h"

#include <cmath>

namespace brenmar::converttest {
namespace {

// A document of `docWidth` x `docHeight` on black, its top-left corner at (cx, cy), turned so that
// its left edge moves `slope` pixels right per line going down. Pixels carry 1 bit (1 = black),
// 8 bits (0 / 255) or 24 bits; `mark` draws black squares on the paper at document positions.
struct Scene {
    int width = 1700, height = 800;
    double cx = 103, cy = 50;
    double docWidth = 1494, docHeight = 700;
    double slope = 0;
    std::vector<std::pair<int, int>> marks;
};

// A scene with the document placed as given and no marks.
Scene Placed(double cx, double cy, double docWidth, double docHeight, double slope = 0, int width = 1700,
             int height = 800) {
    Scene s;
    s.width = width;
    s.height = height;
    s.cx = cx;
    s.cy = cy;
    s.docWidth = docWidth;
    s.docHeight = docHeight;
    s.slope = slope;
    return s;
}

bool OnPaper(const Scene& s, int x, int y) {
    const double a = std::atan(s.slope), c = std::cos(a), n = std::sin(a);
    const double u = (x - s.cx) * c - (y - s.cy) * n, v = (x - s.cx) * n + (y - s.cy) * c;
    if (u < 0 || u >= s.docWidth || v < 0 || v >= s.docHeight)
        return false;
    for (const auto& [mx, my] : s.marks)
        if (u >= mx && u < mx + 6 && v >= my && v < my + 6)
            return false;
    return true;
}

int64_t RowOf(int width, int bits) { return bits == 1 ? (width + 7) / 8 : int64_t(width) * (bits / 8); }

Bytes Draw(const Scene& s, int bits) {
    Bytes p(size_t(RowOf(s.width, bits) * s.height), 0);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const bool paper = OnPaper(s, x, y);
            if (bits == 1) {
                if (!paper)
                    p[y * RowOf(s.width, 1) + x / 8] |= uint8_t(0x80 >> (x % 8));
            } else if (paper) {
                std::memset(&p[y * RowOf(s.width, bits) + x * (bits / 8)], 255, size_t(bits / 8));
            }
        }
    return p;
}

bool Dark(const Bytes& p, int width, int bits, int x, int y) {
    if (bits == 1)
        return (p[y * RowOf(width, 1) + x / 8] >> (7 - x % 8)) & 1;
    return p[y * RowOf(width, bits) + x * (bits / 8)] < 128;
}

using Crop = int (*)(uint8_t*, int64_t*, int64_t*, int, int, int, long, long);
Crop CropFor(int bits) { return bits == 1 ? CropImageBitonal : bits == 8 ? CropImageGray : CropImageColor; }

class CropDeskewTest : public ConvertTest {};

TEST_F(CropDeskewTest, AStraightDocumentIsCutToWholeBytesOfItsRectangle) {
    Scene s;
    s.marks = {{0, 0}, {600, 300}};
    for (int bits : {1, 8, 24}) {
        Bytes image = Draw(s, bits);
        int64_t w = s.width, h = s.height;
        // The upper halves of both words are not read.
        w |= int64_t(7) << 32;
        h |= int64_t(9) << 32;
        iDocHeightDifference = 99;
        ASSERT_EQ(CropFor(bits)(image.data(), &w, &h, 0, 0, 0, 0, 0), 1);
        // Paper from column 103 to 1596: the left edge goes up to 104, the right down to 1592.
        EXPECT_EQ(w, 1592 - 104) << bits;
        EXPECT_EQ(h, 749 - 50) << bits;
        EXPECT_EQ(iDocHeightDifference, 0) << bits;
        const int W = int(w);
        // The rows are packed at the new width and start at the document's top-left.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool expected = !OnPaper(s, x + 104, y + 50);
                ASSERT_EQ(Dark(image, W, bits, x, y), expected) << bits << " " << x << "," << y;
            }
        EXPECT_TRUE(Dark(image, W, bits, 600 + 103 - 104 + 2, 300 + 2));
        EXPECT_FALSE(Dark(image, W, bits, 600 + 103 - 104 + 8, 300 + 2));
    }
}

TEST_F(CropDeskewTest, TheHeightSpreadAcrossTheDocument) {
    // The paper's bottom edge steps up by 9 lines halfway along.
    Scene s;
    Bytes image = Draw(s, 1);
    for (int y = 740; y < 750; ++y)
        for (int x = 850; x < s.width; ++x)
            image[y * RowOf(s.width, 1) + x / 8] |= uint8_t(0x80 >> (x % 8));
    int64_t w = s.width, h = s.height;
    CropImageBitonal(image.data(), &w, &h, 0, 0, 0, 0, 0);
    EXPECT_EQ(iDocHeightDifference, 10);

    // No column shows paper over more than half the height: no spread is measured.
    Scene low = Placed(103, 300, 1494, 300);
    Bytes lowImage = Draw(low, 1);
    w = low.width;
    h = low.height;
    CropImageBitonal(lowImage.data(), &w, &h, 0, 0, 0, 0, 0);
    EXPECT_EQ(iDocHeightDifference, 0);
}

TEST_F(CropDeskewTest, ANarrowDocumentIsSampledAcrossTheWholeWidth) {
    // 300 columns of paper whose bottom edge steps: 699 under [700, 760), 690 under [760, 940) and
    // 650 under [940, 1000). Across the whole width the sample columns 765, 850 and 935 all see
    // 690; columns spread over the document alone would meet 699 too.
    Scene s = Placed(700, 100, 300, 600);
    Bytes image = Draw(s, 1);
    for (int x = 760; x < 1000; ++x)
        for (int y = x < 940 ? 690 : 650; y < 700; ++y)
            image[y * RowOf(s.width, 1) + x / 8] |= uint8_t(0x80 >> (x % 8));
    int64_t w = s.width, h = s.height;
    ASSERT_EQ(CropImageBitonal(image.data(), &w, &h, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(iDocHeightDifference, 0);
    EXPECT_EQ(w, 992 - 704);
}

TEST_F(CropDeskewTest, ADegreeOfSkewIsTurnedStraight) {
    // The left and right edges move 10 pixels over 600 lines.
    Scene s = Placed(100, 40, 1000, 320, 10.0 / 600, 1200, 400);
    for (int bits : {1, 8}) {
        Bytes image = Draw(s, bits);
        int64_t w = s.width, h = s.height;
        ASSERT_EQ(CropFor(bits)(image.data(), &w, &h, 0, 0, 0, 0, 0), 1);
        ASSERT_LT(w, s.width) << bits;
        EXPECT_NEAR(double(w), s.docWidth, 6) << bits;
        EXPECT_NEAR(double(h), s.docHeight, 6) << bits;
        const int W = int(w), H = int(h);
        // The first paper pixel along each row (the left edge) and down each column (the top edge):
        // the same to a pixel from end to end, and at the image's border.
        for (const bool rows : {true, false}) {
            const int lines = rows ? H : W, length = rows ? W : H, skip = rows ? 8 : 20;
            int low = length, high = -1;
            for (int k = skip; k < lines - skip; ++k) {
                int p = 0;
                while (p < length / 2 && (rows ? Dark(image, W, bits, p, k) : Dark(image, W, bits, k, p)))
                    ++p;
                low = std::min(low, p);
                high = std::max(high, p);
            }
            EXPECT_LE(high - low, 1) << bits << (rows ? " rows" : " columns");
            EXPECT_LE(high, 3) << bits << (rows ? " rows" : " columns");
        }
    }
}

TEST_F(CropDeskewTest, SkewOfOneInFiveOrMoreIsLeftAlone) {
    Scene s = Placed(400, 60, 900, 600, 1.0 / 4.5);
    const Bytes before = Draw(s, 1);
    Bytes image = before;
    int64_t w = s.width, h = s.height;
    EXPECT_EQ(CropImageBitonal(image.data(), &w, &h, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(w, s.width);
    EXPECT_EQ(h, s.height);
    EXPECT_EQ(image, before);
}

TEST_F(CropDeskewTest, EdgesThatDisagreeAreCroppedNotTurned) {
    // The left edge leans by 10 in 600 lines, the right one stands upright.
    Scene s;
    Bytes image = Draw(s, 8);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const bool paper = x >= 103 + y / 60 && x < 1597 && y >= 50 && y < 750;
            image[size_t(y) * s.width + x] = paper ? 255 : 0;
        }
    int64_t w = s.width, h = s.height;
    ASSERT_EQ(CropImageGray(image.data(), &w, &h, 0, 0, 0, 0, 0), 1);
    // The top-left corner is where the two edge lines cross: column 103, raised to 104.
    EXPECT_EQ(w, 1592 - 104);
    EXPECT_EQ(h, 700 - 1);
}

TEST_F(CropDeskewTest, ShearingRefusesFortyFiveDegreesAndTakesZeroAsTheSmallestSkew) {
    Scene s = Placed(40, 20, 500, 150, 0, 640, 200);
    const Bytes before = Draw(s, 1);
    Bytes image = before;
    EXPECT_EQ(SkewCorrect(image.data(), s.width, s.height, 5, 5, 0, 0, s.width, s.height, 0, 1), 2);
    EXPECT_EQ(SkewCorrect(image.data(), s.width, s.height, -7, 5, 0, 0, s.width, s.height, 0, 1), 2);
    EXPECT_EQ(image, before);
    // 1/8192 of a pixel per line moves nothing on an image this size.
    for (int bits : {1, 8, 24}) {
        const Bytes plain = Draw(s, bits);
        Bytes copy = plain;
        EXPECT_EQ(SkewCorrect(copy.data(), s.width, s.height, 0, 9, 0, 0, s.width, s.height, 0, bits), 0);
        EXPECT_EQ(copy, plain) << bits;
    }
}

TEST_F(CropDeskewTest, TinyImagesAreLeftAsTheyAre) {
    Bytes image(8 * 19, 0xFF);
    const Bytes before = image;
    int64_t w = 64, h = 19;
    EXPECT_EQ(CropImageBitonal(image.data(), &w, &h, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(image, before);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(CropImageBitonal(nullptr, &w, &h, 0, 0, 0, 0, 0), 1);
}

} // namespace
} // namespace brenmar::converttest
