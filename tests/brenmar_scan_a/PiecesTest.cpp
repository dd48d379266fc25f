// The one-call scan's smaller pieces on the static build: record sizes, zone merges, the half turn,
// the virtual endorsement store and the ultraviolet output.

#include "BrenmarTestSupport.h"

#include "Convert.h"
#include "ImageWorkers.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "NoScan.h"
#include "OneCallScan.h"
#include "ParamStore.h"
#include "ScanState.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using brenmar::test::BrenmarTest;

namespace {

// A record with its pixels in one block.
struct Record {
    std::vector<uint8_t> bytes;
    KELDMemImage* image() { return reinterpret_cast<KELDMemImage*>(bytes.data()); }
    uint8_t* pixels() { return KeldPixels(image()); }
};

Record Make(int width, int height, int bits, uint8_t fill = 0) {
    KELDMemImage header{int16_t(width), int16_t(height), int16_t(bits), 200};
    Record r;
    r.bytes.assign(size_t(brm::GetKELDMemImageSize(&header)), fill);
    *r.image() = header;
    return r;
}

class ScanPieces : public BrenmarTest {
protected:
    ScanPieces() {
        brm::test::SetScannerState({240, 240, 240, 1});
        brm::KELDSetParam(167, 240);
    }
    ~ScanPieces() override { brm::BRMScanReleaseMemory(); }
};

TEST(ScanRecordSize, RowLengthByDepth) {
    struct Case {
        int width, height, bits, size;
    };
    for (const Case& c : {Case{10, 3, 1, 8 + 3 * 2}, Case{9, 2, 4, 8 + 2 * 5}, Case{7, 3, 8, 8 + 21},
                          Case{5, 2, 24, 8 + 30}, Case{5, 2, 16, 8}, Case{0, 0, 8, 8}}) {
        KELDMemImage header{int16_t(c.width), int16_t(c.height), int16_t(c.bits), 200};
        EXPECT_EQ(brm::GetKELDMemImageSize(&header), c.size) << c.width << "x" << c.height << "x" << c.bits;
    }
}

// The grey buffers hold the largest image the configuration can give and grow with it; the read
// cycle's records are refused with -624 beyond them.
TEST_F(ScanPieces, BuffersFollowTheConfigurationAndRefuseWhatDoesNotFit) {
    brm::KELDSetParam(6, 1);
    const size_t grey200 = brm::GreyBufferBytes(240);
    EXPECT_GE(grey200, size_t(11500000));
    brm::KELDSetParam(6, 4);
    brm::FindConfigRow(119)->value.store(1); // colour
    const size_t colour300 = brm::GreyBufferBytes(240);
    // 4.4 by 12.5 inches at 300 dpi, three bytes a pixel.
    EXPECT_GE(colour300, size_t(1320) * 3750 * 3);
    EXPECT_GE(brm::BitonalBufferBytes(240, colour300), colour300 / 8);
    ASSERT_TRUE(brm::EnsureScanBuffers());
    EXPECT_EQ(brm::scan::BRMScanState().frontCapacity, colour300);
    brm::gScanRecordCapacity = brm::scan::BRMScanState().frontCapacity;
    EXPECT_EQ(brm::CheckScanRecordFits(colour300), 0);
    EXPECT_EQ(brm::CheckScanRecordFits(colour300 + 1), -624);
    brm::gScanRecordCapacity = 0;
    EXPECT_EQ(brm::CheckScanRecordFits(colour300 + 1), 0);
    brm::FindConfigRow(119)->value.store(0);
}

TEST_F(ScanPieces, FileSizeOfAFileOrOfAPageInMemory) {
    Record bitonal = Make(400, 100, 1, 0x00);
    for (int i = 0; i < 50 * 20; ++i)
        bitonal.pixels()[i] = 0xF0;
    ASSERT_GT(brm::KELDCompressImage("page.tif", bitonal.image()), 0);
    const int size = brm::LocalGetFileSize("page.tif");
    EXPECT_EQ(size, int(std::filesystem::file_size("page.tif")));
    std::vector<uint8_t> memory(1 << 20);
    const std::string target = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(memory.data()));
    ASSERT_GT(brm::KELDCompressImage(target.c_str(), bitonal.image()), 0);
    EXPECT_EQ(brm::LocalGetFileSize(target.c_str()), size);
    EXPECT_EQ(brm::LocalGetFileSize("missing.tif"), -1);
    EXPECT_EQ(brm::LocalGetFileSize(nullptr), -1);
}

TEST_F(ScanPieces, BitonalMergeCopiesTheZoneOnlyBetweenImagesOfOneShape) {
    brm::KELDSetParam(6, 1); // 200 dpi: 20 pixels per tenth
    Record target = Make(800, 200, 1, 0x00), source = Make(800, 200, 1, 0xFF);
    // Tenths 1..3 across (bytes 2.5 → 2 to 7) and 2..4 down (rows 40 to 80).
    EXPECT_EQ(brm::BRMScanMergeBWBuffers(target.image(), source.image(), 1, 2, 3, 4), 0);
    const int rowBytes = 100;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < rowBytes; ++x) {
            const bool inside = y >= 40 && y < 80 && x >= 2 && x < 7;
            ASSERT_EQ(target.pixels()[y * rowBytes + x], inside ? 0xFF : 0x00) << y << "," << x;
        }
    // A smaller source is never read with the target's rows.
    Record small = Make(80, 20, 1, 0xFF), clean = Make(800, 200, 1, 0x00);
    EXPECT_EQ(brm::BRMScanMergeBWBuffers(clean.image(), small.image(), 0, 0, 40, 10), 0);
    for (size_t i = 0; i < 100 * 200; ++i)
        ASSERT_EQ(clean.pixels()[i], 0);
    // Other resolution codes leave the image alone.
    brm::KELDSetParam(6, 2);
    EXPECT_EQ(brm::BRMScanMergeBWBuffers(clean.image(), source.image(), 1, 2, 3, 4), 0);
    for (size_t i = 0; i < 100 * 200; ++i)
        ASSERT_EQ(clean.pixels()[i], 0);
}

// A light box on a dark check: the white zone finds the box's paper as background, keeps the dark
// handwriting inside black and makes the paper white.
TEST_F(ScanPieces, WhiteZoneWritesTheBoxAlignedToBytesAndRows) {
    brm::KELDSetParam(6, 4); // 300 dpi: 30 pixels per tenth
    const int W = 1400, H = 400;
    Record grey = Make(W, H, 8, 90), bitonal = Make(W, H, 1, 0xFF);
    for (int y = 60; y < 300; ++y)
        for (int x = 100; x < 1300; ++x)
            grey.pixels()[y * W + x] = 220;
    for (int y = 150; y < 170; ++y)
        for (int x = 600; x < 700; ++x)
            grey.pixels()[y * W + x] = 20; // writing in the box
    // Left 5, top 3, right 40, bottom 8 tenths: columns 150..1200 and rows 90..240, aligned to
    // 144..1200 and 88..240.
    EXPECT_EQ(brm::BRMScanMergeWhiteZone(grey.image(), bitonal.image(), 5, 3, 40, 8, 10, 0), 0);
    const int rowBytes = (W + 7) / 8;
    auto black = [&](int y, int x) { return (bitonal.pixels()[y * rowBytes + x / 8] >> (7 - x % 8)) & 1; };
    EXPECT_EQ(black(100, 300), 0);  // paper in the zone
    EXPECT_EQ(black(160, 650), 1);  // writing
    EXPECT_EQ(black(88, 144), 0);   // the aligned corner
    EXPECT_EQ(black(87, 300), 1);   // above the zone, untouched
    EXPECT_EQ(black(100, 143), 1);  // left of it
    EXPECT_EQ(black(240, 300), 1);  // below it
    EXPECT_EQ(black(100, 1200), 1); // right of it
}

// Options bit 1 fits the zone to the box drawn inside it: a dark line 20 rows above the sample
// window, clean rows between, becomes the zone's top, and the rows above it stay as they were.
TEST_F(ScanPieces, WhiteZoneFitsItsTopToTheBoxLineAboveTheSampleWindow) {
    brm::KELDSetParam(6, 1); // 20 pixels per tenth
    const int W = 1000, H = 400, rowBytes = W / 8;
    Record grey = Make(W, H, 8, 220);
    // Dark dots in every tenth column give the paper a dark level below it.
    for (int i = 5; i < W * H; i += 10)
        grey.pixels()[i] = 20;
    // Zone rows 100..300: the sample window is rows 150..250; the box line is row 130.
    for (int x = 0; x < W; ++x)
        grey.pixels()[130 * W + x] = 20;
    auto white = [&](Record& b, int y, int x) { return ((b.pixels()[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) == 0; };
    for (int options : {0, 1}) {
        SCOPED_TRACE(options);
        Record bitonal = Make(W, H, 1, 0xFF);
        EXPECT_EQ(brm::BRMScanMergeWhiteZone(grey.image(), bitonal.image(), 5, 5, 40, 15, 10, options), 0);
        EXPECT_TRUE(white(bitonal, 200, 300)); // paper inside the box
        EXPECT_FALSE(white(bitonal, 130, 300)); // the box line
        // Above the line: re-made without the fit; with it the zone starts at the line, aligned
        // down to row 128.
        EXPECT_EQ(white(bitonal, 110, 300), options == 0);
        EXPECT_EQ(white(bitonal, 127, 300), options == 0);
        EXPECT_TRUE(white(bitonal, 129, 300));
        EXPECT_FALSE(white(bitonal, 95, 300)); // above the zone either way
    }
}

// A zone whose brightest peak is at 250 while the commonest grey is 200 takes 200 as its paper:
// a light grey of 180 then reads as paper, where a background of 240 would make it ink.
TEST_F(ScanPieces, WhiteZoneTakesTheCommonestGreyBelow240AsPaper) {
    brm::KELDSetParam(6, 1);
    const int W = 1000, H = 400, rowBytes = W / 8;
    Record grey = Make(W, H, 8, 200);
    // Columns: a dark line every 20th (5 %), nine at 250 (45 %), ten at 200 (50 %).
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            grey.pixels()[y * W + x] = x % 20 == 0 ? 20 : x % 20 < 10 ? 250 : 200;
    for (int y = 200; y < 202; ++y)
        for (int x = 505; x < 507; ++x)
            grey.pixels()[y * W + x] = 180;
    Record bitonal = Make(W, H, 1, 0xFF);
    EXPECT_EQ(brm::BRMScanMergeWhiteZone(grey.image(), bitonal.image(), 5, 5, 40, 15, 10, 0), 0);
    auto black = [&](int y, int x) { return (bitonal.pixels()[y * rowBytes + x / 8] >> (7 - x % 8)) & 1; };
    EXPECT_EQ(black(200, 505), 0);
    EXPECT_EQ(black(201, 506), 0);
    EXPECT_EQ(black(200, 515), 0); // paper at 200
    EXPECT_EQ(black(200, 500), 1); // the dark line
}

TEST_F(ScanPieces, ZonesTooSmallToSampleStayUnchanged) {
    brm::KELDSetParam(6, 1);
    Record grey = Make(390, 200, 8, 200), bitonal = Make(390, 200, 1, 0xAA);
    const std::vector<uint8_t> before = bitonal.bytes;
    // A zone that the image's right edge cuts to 10 pixels: nothing is left to sample between its
    // 8-pixel margins.
    EXPECT_EQ(brm::BRMScanMergeWhiteZone(grey.image(), bitonal.image(), 19, 2, 25, 4, 10, 1), 0);
    EXPECT_EQ(bitonal.bytes, before);
    // A zone outside the image and images of different sizes too.
    EXPECT_EQ(brm::BRMScanMergeWhiteZone(grey.image(), bitonal.image(), 30, 2, 40, 4, 10, 0), 0);
    Record other = Make(300, 200, 1, 0xAA);
    EXPECT_EQ(brm::BRMScanMergeWhiteZone(grey.image(), other.image(), 1, 1, 10, 5, 10, 0), 0);
    EXPECT_EQ(bitonal.bytes, before);
}

// Zones of a list file can hold any integer: tenths so far out that their pixels pass 32 bits lie
// outside every image, even where the product would wrap into it; a zone that starts inside and
// ends that far out reaches the image's last row and column.
TEST_F(ScanPieces, ZonesBeyondAnyImageAreTakenAtTheirTrueSize) {
    struct Case {
        int code, left, top, right, bottom;
        bool reachesCorner; // else nothing changes
    };
    // 214748365 × 20 and 143165577 × 30 wrap to 4 and 14 pixels, 143165617 × 30 to 1214.
    const Case cases[] = {{1, 214748365, 214748365, 214748385, 214748385, false},
                          {4, 143165577, 143165577, 143165617, 143165587, false},
                          {4, INT_MIN, INT_MIN, 10, 10, false},
                          {4, -143165577, 1, 5, 5, false},
                          {4, 1, 1, 143165617, 143165587, true},
                          {1, 1, 1, INT_MAX, INT_MAX, true}};
    const int W = 1400, H = 400, rowBytes = W / 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << ": " << c.left << "," << c.top << " " << c.right << ","
                                        << c.bottom);
        brm::KELDSetParam(6, c.code);
        Record target = Make(W, H, 1, 0x00), source = Make(W, H, 1, 0xFF);
        const std::vector<uint8_t> clean = target.bytes;
        EXPECT_EQ(brm::BRMScanMergeBWBuffers(target.image(), source.image(), c.left, c.top, c.right, c.bottom), 0);
        if (c.reachesCorner)
            EXPECT_EQ(target.pixels()[(H - 1) * rowBytes + rowBytes - 1], 0xFF);
        else
            EXPECT_TRUE(target.bytes == clean) << "merged";
        // Paper with dark dots in every tenth column, so that the zone has a dark level below it.
        Record grey = Make(W, H, 8, 220), bitonal = Make(W, H, 1, 0xFF);
        for (int i = 5; i < W * H; i += 10)
            grey.pixels()[i] = 20;
        const std::vector<uint8_t> black = bitonal.bytes;
        EXPECT_EQ(brm::BRMScanMergeWhiteZone(grey.image(), bitonal.image(), c.left, c.top, c.right, c.bottom, 10, 1),
                  0);
        if (c.reachesCorner)
            EXPECT_EQ(bitonal.pixels()[(H - 1) * rowBytes + rowBytes - 1] & 1, 0) << "the last pixel is paper";
        else
            EXPECT_TRUE(bitonal.bytes == black) << "white zone";
    }
}

TEST(ScanRotate, HalfTurnByDepth) {
    Record grey = Make(3, 2, 8);
    for (int i = 0; i < 6; ++i)
        grey.pixels()[i] = uint8_t(i + 1);
    brm::BRMScanRotate180(grey.image());
    EXPECT_EQ(std::vector<uint8_t>(grey.pixels(), grey.pixels() + 6), (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));

    Record colour = Make(2, 1, 24);
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(colour.pixels(), rgb, 6);
    brm::BRMScanRotate180(colour.image());
    EXPECT_EQ(std::vector<uint8_t>(colour.pixels(), colour.pixels() + 6), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));

    // Odd width at 4 bits: each row's spare nibble stays at its end.
    Record four = Make(3, 2, 4);
    const uint8_t nibbles[4] = {0x12, 0x30, 0x45, 0x60};
    std::memcpy(four.pixels(), nibbles, 4);
    brm::BRMScanRotate180(four.image());
    EXPECT_EQ(std::vector<uint8_t>(four.pixels(), four.pixels() + 4), (std::vector<uint8_t>{0x65, 0x40, 0x32, 0x10}));

    Record bitonal = Make(8, 1, 1, 0x81);
    brm::BRMScanRotate180(bitonal.image());
    EXPECT_EQ(bitonal.pixels()[0], 0x81);
    brm::BRMScanRotate180(nullptr);
}

TEST_F(ScanPieces, VirtualEndorsementIsStoredPerSide) {
    const int values[12] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(brm::BRMScanVirtualEndorsement("PAID", 99, 1, values, "Arial"), 1);
    EXPECT_EQ(brm::KELDGetParam(170), 1);
    EXPECT_STREQ(brm::stVirtualFront.text, "PAID");
    EXPECT_STREQ(brm::stVirtualFront.name, "Arial");
    EXPECT_EQ(brm::stVirtualFront.sides, 1u);
    // The record keeps the arguments 4, 5, 7, 8, 6, 11, 9, 10, 12, 13, 14, 15 in this order.
    const int order[12] = {4, 5, 7, 8, 6, 11, 9, 10, 12, 13, 14, 15};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(brm::stVirtualFront.values[i], order[i]) << i;
    EXPECT_EQ(brm::BRMScanVirtualEndorsement("FOR DEPOSIT", 0, 2, values, ""), 1);
    EXPECT_EQ(brm::KELDGetParam(170), 3);
    EXPECT_STREQ(brm::stVirtualBack.text, "FOR DEPOSIT");
    // Sides 3 with an empty text clears both bits; sides 0 clears the records.
    EXPECT_EQ(brm::BRMScanVirtualEndorsement("", 0, 3, values, nullptr), 1);
    EXPECT_EQ(brm::KELDGetParam(170), 0);
    EXPECT_STREQ(brm::stVirtualFront.text, "PAID");
    EXPECT_EQ(brm::BRMScanVirtualEndorsement(nullptr, 0, 0, nullptr, nullptr), 1);
    EXPECT_STREQ(brm::stVirtualFront.text, "");
    EXPECT_STREQ(brm::stVirtualBack.text, "");
}

TEST_F(ScanPieces, UltravioletOutputOfTheLastItem) {
    // Ultraviolet colour mode as a scanner with the optics sets it.
    brm::FindConfigRow(119)->value.store(5);
    brm::KELDSetParam(221, 8); // level 128
    long size = 0;
    Record out = Make(10, 2, 8);
    // No image of the last item yet.
    EXPECT_EQ(brm::BRMScanUVLocal(nullptr, out.image(), &size, 1), -104);
    brm::pcBRMScanFrontUV = static_cast<KELDMemImage*>(std::malloc(brm::kUltravioletBufferSize));
    *brm::pcBRMScanFrontUV = KELDMemImage{10, 2, 8, 200};
    for (int i = 0; i < 20; ++i)
        KeldPixels(brm::pcBRMScanFrontUV)[i] = i < 10 ? uint8_t(i * 25) : 250;
    brm::iUltravioletOfLastItem = 1;
    // Memory, mode 1: one bit per pixel where it is at most the level, rows filled to whole bytes.
    ASSERT_EQ(brm::BRMScanUVLocal(nullptr, out.image(), &size, 1), 0);
    EXPECT_EQ(out.image()->bitsPerPixel, 1);
    EXPECT_EQ(size, 8 + 2 * 2);
    EXPECT_EQ(out.pixels()[0], 0xFC); // 0, 25, ..., 125 at most 128; 150 and 175 above
    EXPECT_EQ(out.pixels()[1], 0x00); // 200, 225, and the six spare bits zero
    EXPECT_EQ(out.pixels()[2], 0x00);
    // Mode 9: above the level.
    ASSERT_EQ(brm::BRMScanUVLocal(nullptr, out.image(), &size, 9), 0);
    EXPECT_EQ(out.pixels()[0], 0x03);
    EXPECT_EQ(out.pixels()[1], 0xC0);
    // Mode 9 to a file twice: the stored image stays inverted, so the second file is the other
    // polarity.
    char first[] = "uv1.tif", second[] = "uv2.tif";
    ASSERT_EQ(brm::BRMScanUVLocal(first, nullptr, &size, 9), 0);
    EXPECT_GT(size, 0);
    EXPECT_EQ(KeldPixels(brm::pcBRMScanFrontUV)[0], 255);
    ASSERT_EQ(brm::BRMScanUVLocal(second, nullptr, &size, 9), 0);
    EXPECT_EQ(KeldPixels(brm::pcBRMScanFrontUV)[0], 0);
    brm::FindConfigRow(119)->value.store(0);
    EXPECT_EQ(brm::BRMScanUVLocal(nullptr, out.image(), &size, 4), -104);
}

// A grey side of an item at 200 dpi: paper with a few dark lines of writing.
Record Side(int width = 1200, int height = 550) {
    Record r = Make(width, height, 8, 210);
    for (int line = 0; line < 3; ++line)
        for (int y = 100 + 120 * line; y < 104 + 120 * line; ++y)
            for (int x = 100; x < width - 300; ++x)
                r.pixels()[y * width + x] = 30;
    return r;
}

struct NoScanItem {
    int result = 0, quality = 0, contrast = 0;
    int status[32] = {};
    char line[256] = {};
};

NoScanItem NoScan(Record& front, Record& rear, const char* codeLine, const char* frontName = "",
                  const char* rearName = "r.tif") {
    NoScanItem item;
    item.result = brm::BRMNoScan(const_cast<char*>(frontName), const_cast<char*>(rearName), nullptr, nullptr,
                                 item.line, &item.quality, &item.contrast, item.status, front.image(), rear.image(),
                                 codeLine);
    return item;
}

// The pre-scan's contrast sweep: start and end outside 200..1000 and a step below 50 take 450,
// 1000 and 150; the bounds themselves are kept.
TEST_F(ScanPieces, ThePreScanKeepsTheSweepWithinItsRanges) {
    struct Case {
        int start, end, step;
        int startUsed, endUsed, stepUsed;
    };
    for (const Case& c : {Case{150, 1100, 40, 450, 1000, 150}, Case{200, 1000, 50, 200, 1000, 50},
                          Case{1001, 199, 49, 450, 1000, 150}, Case{1000, 200, 5000, 1000, 200, 5000},
                          Case{-1, INT_MAX, INT_MIN, 450, 1000, 150}}) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.end << " " << c.step);
        brm::KELDSetParam(147, c.start);
        brm::KELDSetParam(148, c.end);
        brm::KELDSetParam(149, c.step);
        int quality = 0;
        ASSERT_EQ(brm::BRMScanPreScan(nullptr, &quality, nullptr, nullptr), 0);
        EXPECT_EQ(quality, -1);
        EXPECT_EQ(brm::iStartContrast, c.startUsed);
        EXPECT_EQ(brm::iEndContrast, c.endUsed);
        EXPECT_EQ(brm::iIncContrast, c.stepUsed);
    }
}

TEST_F(ScanPieces, FiveItemsWithoutRearEndorsementRaiseTheLowInkReportOnce) {
    brm::KELDSetParam(31, 1); // the ink-jet printer
    brm::KELDSetParam(156, 0x200000);
    Record front = Side(), rear = Side();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const NoScanItem item = NoScan(front, rear, "123");
        ASSERT_EQ(item.result, 0);
        EXPECT_LT(item.status[27], 8);
    }
    EXPECT_EQ(brm::iMissingEndorsements, 5);
    EXPECT_EQ(NoScan(front, rear, "123").result, -241);
    EXPECT_EQ(brm::iMissingEndorsements, 0);
    EXPECT_EQ(NoScan(front, rear, "123").result, 0);
    EXPECT_EQ(brm::iMissingEndorsements, 1);
    // The check off clears the count at the pre-scan, and the item's own rear counts again; with
    // option 0x400000 the report is -553.
    brm::KELDSetParam(156, 0);
    EXPECT_EQ(NoScan(front, rear, "123").result, 0);
    EXPECT_EQ(brm::iMissingEndorsements, 1);
    brm::KELDSetParam(156, 0x400000);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(NoScan(front, rear, "123").result, 0);
    EXPECT_EQ(NoScan(front, rear, "123").result, -553);
}

// Scanner types 500, 600 and 651 (which cannot connect here) add 200 to the quality when the crop
// measured document heights that differ by more than 31 rows at 200 dpi.
TEST_F(ScanPieces, HeightDifferenceCostsTheWideTypes200) {
    brm::KELDSetParam(6, 1);
    Record front = Side(), rear = Side();
    struct Case {
        int type, difference, quality;
    };
    for (const Case& c : {Case{500, 40, 200}, Case{651, 32, 200}, Case{600, 31, 0}, Case{240, 40, 0}}) {
        SCOPED_TRACE(c.type);
        brm::KELDSetParam(167, c.type);
        __atomic_store_n(&iDocHeightDifference, c.difference, __ATOMIC_RELAXED);
        const NoScanItem item = NoScan(front, rear, "123", "", "");
        ASSERT_EQ(item.result, 0);
        EXPECT_EQ(item.quality, c.quality);
    }
    __atomic_store_n(&iDocHeightDifference, 0, __ATOMIC_RELAXED);
}

// The dirty-image fix cleans the front file, and the rear worker its file, once it reaches
// parameter 212 thousand bytes; a size whose bytes pass 32 bits is never reached.
TEST_F(ScanPieces, TheDirtyImageFixFollowsTheFileSizeAtAnyLimit) {
    brm::KELDSetParam(6, 1);
    brm::KELDSetParam(151, 1000000); // no speckle count starts it
    brm::KELDSetParam(146, 0x1000);  // the checks record the file's size
    // Dots the Group 4 coder cannot shorten: files of several thousand bytes.
    Record front = Side();
    for (int y = 20; y < 540; y += 4)
        for (int x = 20; x < 1180; x += 5)
            front.pixels()[y * 1200 + x + (y / 4) % 3] = 20;
    Record rear = front;
    struct Case {
        int limit;
        bool cleaned;
    };
    uintmax_t rearAsWritten = 0;
    for (const Case& c : {Case{1000000, false}, Case{1, true}, Case{2147484, false}, Case{INT_MAX, false}}) {
        SCOPED_TRACE(c.limit);
        brm::KELDSetParam(212, c.limit);
        const NoScanItem item = NoScan(front, rear, "123", "f.tif", "r.tif");
        ASSERT_EQ(item.result, 0);
        EXPECT_EQ((brm::iSpecialFeature & 0x20) != 0, c.cleaned);
        // Entry 11 is the file's size, after the cleaning when it ran.
        EXPECT_GT(item.status[11], c.cleaned ? 0 : 1000);
        const uintmax_t rearSize = std::filesystem::file_size("r.tif");
        if (c.limit == 1000000)
            rearAsWritten = rearSize;
        EXPECT_EQ(rearSize != rearAsWritten, c.cleaned) << rearSize;
    }
    brm::KELDSetParam(212, 0);
    brm::KELDSetParam(146, 0);
}

// Without a scanner the parameter store answers -125 for every setting: no item is processed with
// that answer taken as its options (which would copy the images over the caller's grey names).
TEST_F(ScanPieces, WithoutAScannerNoItemIsProcessed) {
    brm::test::SetScannerState({-1, 200, -1, 0});
    ASSERT_EQ(brm::KELDGetParam(156), -125);
    Record front = Side(), rear = Side();
    // Names in buffers large enough to take an image.
    std::vector<char> frontGrey(1 << 20), rearGrey(1 << 20);
    std::strcpy(frontGrey.data(), "f.jpg");
    std::strcpy(rearGrey.data(), "r.jpg");
    NoScanItem item;
    std::strcpy(item.line, "old");
    item.result = brm::BRMNoScan(const_cast<char*>("f.tif"), const_cast<char*>("r.tif"), frontGrey.data(),
                                 rearGrey.data(), item.line, &item.quality, &item.contrast, item.status,
                                 front.image(), rear.image(), "123");
    EXPECT_EQ(item.result, -125);
    EXPECT_STREQ(frontGrey.data(), "f.jpg");
    EXPECT_STREQ(rearGrey.data(), "r.jpg");
    EXPECT_STREQ(item.line, "");
    for (const char* name : {"f.tif", "r.tif", "f.jpg", "r.jpg"})
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    EXPECT_EQ(brm::iFrontJPEGThreadCreate + brm::iBackJPEGThreadCreate + brm::iBackTIFFThreadCreate, 0);
}

TEST_F(ScanPieces, NoScanRefusesImagesLargerThanThePipelineBuffers) {
    Record front = Side(), rear = Side();
    ASSERT_EQ(NoScan(front, rear, "123").result, 0);
    // The buffers hold what the configuration can give; a caller's image beyond them is refused.
    const size_t capacity = brm::scan::BRMScanState().frontCapacity;
    const int height = int(capacity / 3000) + 1;
    ASSERT_LT(height, 32768);
    Record large = Make(3000, height, 8, 200);
    EXPECT_EQ(NoScan(large, rear, "123").result, -624);
    EXPECT_EQ(NoScan(front, large, "123").result, -624);
    EXPECT_EQ(brm::BRMNoScan(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             rear.image(), "1"),
              -102);
}

} // namespace
