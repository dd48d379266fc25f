// Grey to bitonal: the edge-detecting converter, the fixed threshold with its raise and red
// filter, and the area converter; file and memory outputs read back with libtiff.
#include "ConvertTestSupport.h"

#include <filesystem>

namespace brenmar::converttest {
namespace {

class BitonalTest : public ConvertTest {
protected:
    // Room for the bitonal result of a W×H source.
    static Bytes Output(int width, int height) { return Record(width, height, 1, 0, 64); }

    static Bytes Paper(int width, int height, int bits = 8, uint8_t level = 230) {
        Bytes b = Record(width, height, 8, 200);
        std::fill(b.begin() + 8, b.end(), level);
        return bits == 8 ? b : ToFourBit(b);
    }
    static void Fill(Bytes& b, int x0, int y0, int x1, int y1, uint8_t v) {
        const int w = Head(b)->width;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                b[8 + int64_t(y) * w + x] = v;
    }
};

TEST_F(BitonalTest, EdgeConverterRefusesWhatItCannotTake) {
    Bytes grey = Paper(300, 120);
    Bytes out = Output(300, 120);
    EXPECT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 450, 0x53, Head(out)), -125);
    Scanner();
    Bytes low = Paper(300, 107);
    EXPECT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(low), nullptr, 450, 0x53, Head(out)), -552);
    Head(grey)->bitsPerPixel = 2;
    EXPECT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 450, 0x53, Head(out)), -552);
    EXPECT_EQ(Head(out)->width, 300); // left untouched

    Bytes tall = Paper(300, 108);
    ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(tall), nullptr, 450, 0x53, Head(out)), 0);
    EXPECT_EQ(Head(out)->height, 104);
    EXPECT_EQ(Head(out)->width, 300);
    EXPECT_EQ(Head(out)->bitsPerPixel, 1);
    EXPECT_EQ(Head(out)->resolution, 200);

    // 2048 × 940 at any resolution, 2049 × 940 only at 300 dpi, no limit on the wide-format types.
    struct Case {
        int type, resolution, width, height, result;
    };
    const Case cases[] = {{200, 2, 2048, 940, 0}, {200, 2, 2049, 940, -552}, {200, 4, 2049, 940, 0},
                          {200, 4, 3072, 1500, 0}, {200, 4, 3073, 1500, -552}, {500, 2, 3300, 200, 0},
                          {651, 2, 2100, 1600, 0}};
    for (const Case& c : cases) {
        Scanner(c.type);
        brm::KELDSetParam(6, c.resolution);
        Bytes big = Paper(c.width, c.height);
        Bytes result = Output(c.width, c.height);
        EXPECT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(big), nullptr, 450, 0x53, Head(result)), c.result)
            << c.type << " " << c.width << "×" << c.height;
    }
}

TEST_F(BitonalTest, OutputPixelsStandForTheSourceTwoRowsUpAndTwoColumnsRight) {
    Scanner();
    Bytes grey = Paper(200, 120);
    Fill(grey, 100, 50, 111, 61, 20);
    Fill(grey, 0, 0, 2, 120, 20); // the first columns never reach the output
    Bytes out = Output(200, 120);
    ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 450, 0x53, Head(out)), 0);
    for (int r = 0; r < 116; ++r)
        for (int c = 0; c < 200; ++c) {
            const int y = r + 2, x = c - 2;
            const bool expected = c >= 4 && x >= 100 && x <= 110 && y >= 50 && y <= 60;
            ASSERT_EQ(Bit(out, r, c), expected) << r << "," << c;
        }
}

TEST_F(BitonalTest, ColourSourcesConvertLikeTheirGrey) {
    Scanner();
    const Bytes grey = GreyCheck(420, 160, 200, 12);
    Bytes colour = Record(420, 160, 24, 200);
    for (size_t i = 0; i + 8 < grey.size(); ++i)
        std::memset(colour.data() + 8 + 3 * i, grey[8 + i], 3);
    Bytes a = Output(420, 160), b = Output(420, 160);
    ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 600, 0x257, Head(a)), 0);
    ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(colour), nullptr, 600, 0x257, Head(b)), 0);
    EXPECT_EQ(a, b);
}

// The white percentage of the top byte lowers the white threshold to the bin where that share of the
// brightest pixels begins, for 10 < p < 95 only. Rows of paper at 250 alternate with rows that run
// 20, 90, 150, 200...: with the white threshold 224 a 200 after the dark pixels keeps their black,
// with 192 it turns white.
TEST_F(BitonalTest, TheWhitePercentageMovesTheWhiteThresholdInsideItsRange) {
    Scanner();
    const int W = 180, H = 120;
    Bytes grey = Record(W, H, 8, 200);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            static const uint8_t kRun[10] = {200, 200, 200, 200, 200, 20, 90, 150, 200, 200};
            grey[8 + size_t(y) * W + x] = y % 2 == 1 ? 250 : kRun[x % 10];
        }
    struct Case {
        int p;
        bool black;
    } const cases[] = {{0, true}, {10, true}, {60, false}, {94, false}, {95, true}, {-56, true}};
    for (const Case& c : cases) {
        Bytes out = Output(W, H);
        const uint32_t options = 0x002 | uint32_t(uint8_t(int8_t(c.p))) << 24;
        ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 1000000, options, Head(out)), 0) << c.p;
        // Source (50, 18), the 200 behind 20, 90, 150, is output (48, 20).
        EXPECT_TRUE(Bit(out, 48, 17)) << c.p;
        EXPECT_EQ(Bit(out, 48, 20), c.black) << c.p;
        EXPECT_FALSE(Bit(out, 49, 20)) << c.p;
    }
}

TEST_F(BitonalTest, FileAndMemoryTargetsHoldTheSameGroupFourPage) {
    Scanner();
    Bytes grey = GreyCheck(600, 240, 200, 20);
    Bytes out = Output(600, 240);
    ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 450, 0x353, Head(out)), 0);
    ASSERT_EQ(funcConvGrayImageEdgeDetectBW(Head(grey), "edge.tif", 450, 0x353), 1);
    const Bytes decoded = DecodeBitonalTiff("edge.tif");
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(Head(decoded)->width, Head(out)->width);
    EXPECT_EQ(Head(decoded)->height, 236);
    EXPECT_EQ(Head(decoded)->resolution, 200);
    EXPECT_TRUE(std::equal(out.begin() + 8, out.begin() + 8 + (Head(out)->width + 7) / 8 * 236, decoded.begin() + 8));
    EXPECT_EQ(test::PermissionsOf("edge.tif"), 0600u);
    EXPECT_EQ(BRMVerifyTiffCRC16("edge.tif", 1), 1);

    const Bytes file = ReadFile("edge.tif");
    Bytes memory(file.size() + 4096, 0xEE);
    ASSERT_EQ(funcConvGrayImageEdgeDetectBW(Head(grey), MemoryName(memory, true).c_str(), 450, 0x353), 1);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), memory.begin()));
    EXPECT_EQ(memory[file.size()], 0xEE);
    // A memory area too small for the page is not written past.
    Bytes small(600, 0xEE);
    EXPECT_LT(funcConvGrayImageEdgeDetectBW(Head(grey), MemoryName(small, true).c_str(), 450, 0x353), 0);
    // A target that cannot be created leaves nothing behind.
    EXPECT_EQ(funcConvGrayImageEdgeDetectBW(Head(grey), "no/such/folder/edge.tif", 450, 0x353), -105);
}

TEST_F(BitonalTest, DarkScannerMarginsAreDropped) {
    Scanner();
    brm::KELDSetParam(108, 100);
    struct Case {
        int frame, width, margin;
    };
    for (const Case& c : {Case{30, 600, 30}, Case{120, 600, 100}, Case{120, 210, 0}}) {
        Bytes grey = GreyCheck(c.width, 160, 200, c.frame);
        Bytes out = Output(c.width, 160);
        ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 450, 0x153, Head(out)), 0);
        EXPECT_EQ(Head(out)->width, c.width - 2 * c.margin) << c.frame << " " << c.width;
    }
}

TEST_F(BitonalTest, IsolatedPixelsAndDensityCounters) {
    Scanner();
    int dark = -1, total = -1;
    EXPECT_EQ(KELDAPICheckDensity(&dark, &total), 0);
    EXPECT_EQ(dark, 0);
    EXPECT_EQ(total, 0);

    Bytes grey = Paper(240, 200);
    grey[8 + 100 * 240 + 120] = 20;
    Bytes kept = Output(240, 200), cleared = Output(240, 200);
    ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 450, 0x13, Head(kept)), 0);
    EXPECT_TRUE(Bit(kept, 98, 122));
    ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 450, 0x53, Head(cleared)), 0);
    EXPECT_FALSE(Bit(cleared, 98, 122));

    // The measure: rows 48 .. H−37, bytes 6 .. ℓ−7 of each.
    Fill(grey, 100, 80, 140, 120, 20);
    Bytes out = Output(240, 200);
    ASSERT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, 450, 0xD3, Head(out)), 0);
    int black = 0;
    for (int r = 48; r < 196 - 32; ++r)
        for (int c = 48; c < (30 - 6) * 8; ++c)
            black += Bit(out, r, c);
    EXPECT_EQ(KELDAPICheckDensity(&dark, &total), black * 100 / ((30 - 12) * 8 * (196 - 32 - 48)));
    EXPECT_EQ(total, (30 - 12) * 8 * (196 - 32 - 48));
    EXPECT_EQ(dark, black);
    EXPECT_GT(dark, 0);
}

TEST_F(BitonalTest, ThresholdMarksLevelsAtOrBelowAsBlack) {
    Bytes grey = Record(10, 1, 8, 200);
    const Bytes levels = {100, 101, 0, 255, 99, 100, 101, 50, 200, 100};
    std::copy(levels.begin(), levels.end(), grey.begin() + 8);
    Bytes out = Output(10, 1);
    int used = 0;
    ASSERT_EQ(funcThresholdImageEx(Head(grey), 100, Head(out), 0, &used), 0);
    EXPECT_EQ(used, 100);
    EXPECT_EQ(out[8], 0xAD); // 1010 1101
    EXPECT_EQ(out[9], 0x40); // pixel 10 black, the rest of the byte white

    // Four bits: the even pixel as its whole byte, the odd one as its level × 16.
    Bytes four = Record(4, 1, 4, 200);
    four[8] = 0x64; // even 0x64 = 100 → black; odd 0x40 = 64 → black
    four[9] = 0x70; // even 0x70 = 112 → white; odd 0 → black
    ASSERT_EQ(funcThresholdImageEx(Head(four), 100, Head(out), 0, &used), 0);
    EXPECT_EQ(out[8] & 0xF0, 0xD0);

    Bytes colour = Record(2, 1, 24, 200);
    const Bytes rgb = {255, 0, 0, 0, 0, 255};
    std::copy(rgb.begin(), rgb.end(), colour.begin() + 8);
    ASSERT_EQ(funcThresholdImage(Head(colour), RedToGray[255] - 1, Head(out)), 0);
    EXPECT_EQ(out[8] & 0xC0, 0x40);
    Head(colour)->bitsPerPixel = 16;
    EXPECT_EQ(funcThresholdImage(Head(colour), 100, Head(out)), -552);
    EXPECT_EQ(Head(out)->bitsPerPixel, 1); // the header was written first
}

TEST_F(BitonalTest, ThresholdOfARecordWithoutWidthWritesNoRows) {
    // A width read back negative (a stored width past 32767) holds no pixels: nothing is
    // read or written past the headers, at every depth and with the raise.
    for (const int bits : {4, 8, 24})
        for (const int width : {-20, -32768, 0}) {
            Bytes grey(8 + 4096, 100);
            *Head(grey) = KELDMemImage{static_cast<int16_t>(width), 120, static_cast<int16_t>(bits), 200};
            Bytes out(8 + 4096, 0x55);
            int used = 0;
            EXPECT_EQ(funcThresholdImageEx(Head(grey), 128, Head(out), 1, &used), 0) << bits << " " << width;
            EXPECT_EQ(used, 128);
            EXPECT_EQ(Head(out)->width, width);
            EXPECT_EQ(Head(out)->height, 120);
            EXPECT_TRUE(std::all_of(out.begin() + 8, out.end(), [](uint8_t b) { return b == 0x55; }))
                << bits << " " << width;
        }
}

TEST_F(BitonalTest, ThresholdRisesAtMostThreeTimesOverALightInnerArea) {
    struct Case {
        int width, height, bits;
        bool darkInside;
        int used;
    };
    const Case cases[] = {{200, 200, 8, false, 128 + 48}, {200, 200, 8, true, 128},
                          {81, 81, 4, false, 128 + 48}, {80, 81, 4, false, 128}, {81, 80, 4, false, 128}};
    for (const Case& c : cases) {
        Bytes grey = Paper(c.width, c.height, 8);
        if (c.darkInside)
            Fill(grey, 40, 40, 160, 80, 30); // 30 % of the inner area
        if (c.bits == 4)
            grey = ToFourBit(grey);
        Bytes out = Output(c.width, c.height);
        int used = 0;
        ASSERT_EQ(funcThresholdImageEx(Head(grey), 128, Head(out), 1, &used), 0);
        EXPECT_EQ(used, c.used) << c.width << "×" << c.height << " " << c.bits;
    }
}

TEST_F(BitonalTest, RedFilterDarkensThinStrokesOnACopy) {
    Scanner();
    brm::KELDSetParam(171, 2);
    ASSERT_EQ(brm::KELDGetParam(171), 2);
    auto strokes = [&](int count) {
        Bytes grey = Paper(100, 30);
        for (int k = 0; k < count; ++k)
            Fill(grey, 10 + 30 * k, 0, 18 + 30 * k, 30, 100);
        return grey;
    };
    // One stroke of 240 pixels is within an eighth of the window (375): darkened.
    Bytes one = strokes(1);
    const Bytes before = one;
    Bytes out = Output(100, 30);
    int used = 0;
    ASSERT_EQ(funcThresholdImageEx(Head(one), 48, Head(out), 0, &used), 0);
    EXPECT_TRUE(Bit(out, 10, 12));
    EXPECT_EQ(one, before); // the caller's record is not changed
    ASSERT_EQ(funcRedInImage(Head(one), 0), 0);
    EXPECT_EQ(one[8 + 10 * 100 + 12], 0);

    // Three strokes darken 720 pixels, more than an eighth: the record stays.
    Bytes three = strokes(3);
    const Bytes three0 = three;
    ASSERT_EQ(funcRedInImage(Head(three), 0), 0);
    EXPECT_EQ(three, three0);
    ASSERT_EQ(funcThresholdImageEx(Head(three), 48, Head(out), 0, &used), 0);
    EXPECT_FALSE(Bit(out, 10, 12));

    // Without the setting nothing changes.
    brm::KELDSetParam(171, 0);
    ASSERT_EQ(funcRedInImage(Head(one = strokes(1)), 0), 0);
    EXPECT_EQ(one, before);

    // The lower right window (columns 100..159 of 200): a stroke of three rows over columns 150..169
    // is measured to its end, 60 pixels, and darkened whole; cut at the window it would have 30,
    // too few to count as a stroke.
    brm::KELDSetParam(171, 1);
    Bytes edge = Paper(200, 200);
    Fill(edge, 150, 110, 170, 113, 100);
    ASSERT_EQ(funcRedInImage(Head(edge), 0), 0);
    EXPECT_EQ(edge[8 + 111 * 200 + 150], 0);
    EXPECT_EQ(edge[8 + 111 * 200 + 169], 0);
    EXPECT_EQ(edge[8 + 111 * 200 + 170], 230);
}

TEST_F(BitonalTest, AreaConverterUsesAFixedLevelForTheCodeLineBand) {
    Bytes grey = GreyCheck(1701, 200, 200);
    Bytes out = Output(1701, 200);
    EXPECT_EQ(funcConvGrayImageArea(Head(grey), nullptr, Head(out), 0), -125);
    Scanner();
    grey[8 + int64_t(190) * 1701 + 500] = 63;
    grey[8 + int64_t(190) * 1701 + 501] = 64;
    for (int x = 1696; x < 1701; ++x)
        grey[8 + int64_t(195) * 1701 + x] = 10;
    ASSERT_EQ(funcConvGrayImageArea(Head(grey), nullptr, Head(out), 0), 0);
    EXPECT_EQ(Head(out)->width, 1701);
    EXPECT_EQ(Head(out)->height, 200);
    EXPECT_TRUE(Bit(out, 190, 500));
    EXPECT_FALSE(Bit(out, 190, 501));
    EXPECT_EQ(out[8 + 195 * 213 + 212], 0xF8); // the five last pixels, the rest white
    EXPECT_TRUE(Bit(out, 200 / 4 + 5, 50));   // a print bar
    EXPECT_FALSE(Bit(out, 20, 20));            // paper

    ASSERT_EQ(funcConvGrayImageArea(Head(grey), "area.tif", nullptr, 0x200), 1);
    const Bytes decoded = DecodeBitonalTiff("area.tif");
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(Head(decoded)->width, 1701);
    EXPECT_EQ(BRMVerifyTiffCRC16("area.tif", 1), 1);

    Bytes four = ToFourBit(grey);
    EXPECT_EQ(funcConvGrayImageArea(Head(four), nullptr, Head(out), 0), -552);
}

} // namespace
} // namespace brenmar::converttest
