// The blank-page test: record handling, the share and edge measures against oracles, thresholds.
#include "PageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

tagISBLANKINFO blankRecord(uint64_t threshold = 0) {
    tagISBLANKINFO info{};
    info.dwSize = sizeof info;
    std::memcpy(info.ratThreshold, &threshold, 8);
    return info;
}

int64_t percent(const tagISBLANKINFO& info) {
    int64_t p = 0;
    std::memcpy(&p, info.ratResult, 8);
    return p;
}

TEST(BlankPage, RecordSizesAndRefusals) {
    Page page = bitPage(64, 16);
    tagMRLIMAGEINFO d = page.desc();
    unsigned char big[128] = {};
    tagISBLANKINFO base = blankRecord();
    std::memcpy(big, &base, sizeof base);
    const uint32_t announced = 128;
    std::memcpy(big, &announced, 4);
    EXPECT_EQ(IsBlankPageEx2(&d, reinterpret_cast<tagISBLANKINFO*>(big)), 0);
    uint32_t back = 0;
    std::memcpy(&back, big, 4);
    EXPECT_EQ(back, 116u);

    EXPECT_EQ(IsBlankPageEx2(&d, nullptr), 0);
    EXPECT_EQ(IpGetLastError(), 87);
    tagISBLANKINFO small = blankRecord();
    small.dwSize = 47;
    EXPECT_EQ(IsBlankPageEx2(&d, &small), 0);
    EXPECT_EQ(IpGetLastError(), 87);
    tagISBLANKINFO info = blankRecord();
    tagMRLIMAGEINFO none = d;
    none.lpImage = nullptr;
    EXPECT_EQ(IsBlankPageEx2(&none, &info), 0);
    EXPECT_EQ(IpGetLastError(), 8);
    // The caller's image size is not read: it is recomputed from the rows and the height.
    tagMRLIMAGEINFO shortBuffer = d;
    shortBuffer.tImageSize = 10;
    EXPECT_EQ(IsBlankPageEx2(&shortBuffer, &info), 0);
    EXPECT_EQ(IpGetLastError(), 0);
    EXPECT_EQ(shortBuffer.tImageSize, 8u * 16);
    EXPECT_EQ(info.ratMeasured[1], 1024);
    info = blankRecord();
    // An unsupported format counts nothing.
    tagMRLIMAGEINFO odd = d;
    odd.lBps = 16;
    EXPECT_EQ(IsBlankPageEx2(&odd, &info), 0);
    EXPECT_EQ(info.ratMeasured[0] + info.ratMeasured[1], 0);
}

// The page is wrapped as it stands: its image size becomes row length × height (times the samples
// in plane order) in the caller's description, whatever the caller put there.
TEST(BlankPage, ImageSizeIsTheRowsTimesTheHeight) {
    struct Case {
        const char* name;
        Page page;
        uint32_t order;
        uint64_t announced, size;
        int32_t result;
        int64_t counted, total;
    };
    Page dark = bitPage(64, 16);
    std::fill(dark.pixels.begin(), dark.pixels.end(), 0xff);
    Page gray = grayPage(50, 20, 200);
    std::fill(gray.pixels.begin(), gray.pixels.begin() + 100, 40);
    Page planes = grayPage(10, 5, 200);
    planes.spp = 3;
    planes.pixels.assign(150, 200);
    std::fill(planes.pixels.begin(), planes.pixels.begin() + 10, 40);  // the first row of the first plane
    Case cases[] = {
        {"bilevel, size 0", dark, 0, 0, 128, 1, 1024, 1024},
        {"bilevel, size larger than the buffer", dark, 0, uint64_t(1) << 40, 128, 1, 1024, 1024},
        {"gray, size 0", gray, 0, 0, 1000, 1, 100, 1000},
        {"plane-order colour, size 0", planes, 1, 0, 150, 1, 10, 150},
    };
    for (Case& c : cases) {
        tagMRLIMAGEINFO d = c.page.desc();
        d.dwRGBOrder = c.order;
        d.tImageSize = c.announced;
        tagISBLANKINFO info = blankRecord(0);
        info.lLevel = 128;
        EXPECT_EQ(IsBlankPageEx2(&d, &info), c.result) << c.name;
        EXPECT_EQ(IpGetLastError(), 0) << c.name;
        EXPECT_EQ(d.tImageSize, c.size) << c.name;
        EXPECT_EQ(info.ratMeasured[0], c.counted) << c.name;
        EXPECT_EQ(info.ratMeasured[1], c.total) << c.name;
    }
    // All dark: 100 %.
    tagMRLIMAGEINFO d = dark.desc();
    d.tImageSize = 0;
    tagISBLANKINFO info = blankRecord(0);
    ASSERT_EQ(IsBlankPageEx2(&d, &info), 1);
    EXPECT_EQ(percent(info), 100);
    // Without pixels the size is still rewritten, and the answer is 8.
    d.lpImage = nullptr;
    d.tImageSize = 5;
    EXPECT_EQ(IsBlankPageEx2(&d, &info), 0);
    EXPECT_EQ(IpGetLastError(), 8);
    EXPECT_EQ(d.tImageSize, 128u);
}

TEST(BlankPage, ShareRoundsToPercentAgainstThreshold) {
    Page page = bitPage(100, 100);
    tagMRLIMAGEINFO d = page.desc();
    tagISBLANKINFO info = blankRecord(0);
    EXPECT_EQ(IsBlankPageEx2(&d, &info), 0);
    EXPECT_EQ(info.ratMeasured[0], 0);
    EXPECT_EQ(info.ratMeasured[1], 10000);
    EXPECT_EQ(percent(info), 0);
    // 100 dark pixels of 10,000 round to 1 %, 49 to 0 %.
    for (long i = 0; i < 100; ++i)
        page.setBit(i, 50, 1);
    info = blankRecord(0);
    EXPECT_EQ(IsBlankPageEx2(&d, &info), 1);
    EXPECT_EQ(percent(info), 1);
    Page few = bitPage(100, 100);
    for (long i = 0; i < 49; ++i)
        few.setBit(i, 50, 1);
    tagMRLIMAGEINFO f = few.desc();
    info = blankRecord(0);
    EXPECT_EQ(IsBlankPageEx2(&f, &info), 0);
    EXPECT_EQ(percent(info), 0);
    // A second call on the same record doubles both sides.
    EXPECT_EQ(IsBlankPageEx2(&f, &info), 0);
    EXPECT_EQ(info.ratMeasured[0], 98);
    EXPECT_EQ(info.ratMeasured[1], 20000);
}

TEST(BlankPage, ThresholdAboveHundredIsARatio) {
    Page page = bitPage(100, 10);
    for (long i = 0; i < 10; ++i)
        page.setBit(i, 0, 1); // 10 / 1000
    tagMRLIMAGEINFO d = page.desc();
    // 100 reads as a percentage: 1 % is not above 100 %.
    tagISBLANKINFO info = blankRecord(100);
    EXPECT_EQ(IsBlankPageEx2(&d, &info), 0);
    // 101 reads as the ratio 101/0 in its first four bytes... give a proper ratio 1/200 instead.
    int16_t ratio[4] = {1, 200, 0, 0};
    info = blankRecord();
    std::memcpy(info.ratThreshold, ratio, 8);
    EXPECT_EQ(IsBlankPageEx2(&d, &info), 1);
    int16_t measured[2] = {};
    std::memcpy(measured, info.ratResult, 4);
    EXPECT_EQ(measured[0], 10);
    EXPECT_EQ(measured[1], 1000);
    int16_t above[4] = {1, 50, 0, 0};
    info = blankRecord();
    std::memcpy(info.ratThreshold, above, 8);
    EXPECT_EQ(IsBlankPageEx2(&d, &info), 0);
    info = blankRecord();
    std::memcpy(info.ratThreshold, above, 8);
    info.bInvert = 1;
    EXPECT_EQ(IsBlankPageEx2(&d, &info), 1);
}

TEST(BlankPage, FrameRunsAreLeftOut) {
    // Light is set: rows of all background count wholly as frame.
    Page page = bitPage(40, 4);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 40; ++x)
            page.setBit(x, y, 1);
    page.setBit(10, 1, 0);
    page.setBit(30, 1, 0);
    tagMRLIMAGEINFO d = page.desc();
    tagISBLANKINFO info = blankRecord();
    info.bInvert = 1;
    info.byFrame = 1;
    IsBlankPageEx2(&d, &info);
    // Row 1: frame 10 + 9, counted the 19 set bits between its two clear bits.
    EXPECT_EQ(info.ratMeasured[0], 19);
    EXPECT_EQ(info.ratMeasured[1], 160 - 3 * 40 - 19);
}

TEST(BlankPage, BitCountAreaPastTheEdgeIsCutBack) {
    Page page = bitPage(64, 20);
    for (long y = 0; y < 20; ++y)
        for (long x = 0; x < 64; ++x)
            page.setBit(x, y, 1);
    tagMRLIMAGEINFO d = page.desc();
    tagISBLANKINFO info = blankRecord();
    info.rcArea = {40, 10, 1000, 1000}; // left, top, width, height
    IsBlankPageEx2(&d, &info);
    EXPECT_EQ(info.ratMeasured[0], 24 * 10);
    EXPECT_EQ(info.ratMeasured[1], 24 * 10);
}

TEST(BlankPage, BitOffsetStaysInsideAShortLastRow) {
    // Rows of 4 bytes, the image's size their length times the height (the caller's size field is
    // not an input); the bits counted from the offset stay inside each row.
    Page page = bitPage(16, 3);
    page.sync = 4;
    page.pixels.assign(4 * 3, 0xFF);
    tagMRLIMAGEINFO d = page.desc();
    d.lXpos = 5;
    for (uint8_t mode : {0, 1}) {
        tagISBLANKINFO info = blankRecord();
        info.byMode = mode;
        IsBlankPageEx2(&d, &info);
        EXPECT_LE(info.ratMeasured[1], 2 * 16 * 3) << int(mode);
    }
}

TEST(BlankPage, EdgeModeCountsRunEndsAgainstOracle) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const long w = 8 + rng() % 120, h = 2 + rng() % 30;
        Page page = randomBits(rng, w, h, 0.4);
        tagMRLIMAGEINFO d = page.desc();
        d.lXResolution = d.lYResolution = 5; // nothing taken off
        const bool frame = i % 2;
        tagISBLANKINFO info = blankRecord();
        info.byMode = 1;
        info.byFrame = frame;
        IsBlankPageEx2(&d, &info);
        uint32_t eh = 0, ev = 0;
        int64_t frames = 0;
        for (long y = 0; y < h; ++y) {
            long x = 0;
            if (frame)
                while (x < w && page.bit(x, y))
                    ++x, ++frames;
            long run = 0;
            for (; x < w; ++x) {
                if (page.bit(x, y))
                    ++run;
                else if (run > 0)
                    ++eh, run = 0;
            }
            frames += frame ? run : 0;
        }
        for (long x = 0; x < w; ++x) {
            long y = 0;
            if (frame)
                while (y < h && page.bit(x, y))
                    ++y, ++frames;
            long run = 0;
            for (; y < h; ++y) {
                if (page.bit(x, y))
                    ++run;
                else if (run > 0)
                    ++ev, run = 0;
            }
            frames += frame ? run : 0;
        }
        EXPECT_EQ(info.dwEdgeCountH, eh) << i;
        EXPECT_EQ(info.dwEdgeCountV, ev) << i;
        EXPECT_EQ(info.ratMeasured[0], eh + ev);
        EXPECT_EQ(info.ratMeasured[1], 2 * w * h - frames) << i;
    }
}

TEST(BlankPage, EdgeModeTakesFiveMillimetresOffEachSide) {
    Page page = bitPage(400, 300, 200);
    tagMRLIMAGEINFO d = page.desc();
    tagISBLANKINFO info = blankRecord();
    info.byMode = 1;
    IsBlankPageEx2(&d, &info);
    EXPECT_EQ(info.ratMeasured[1], 2 * (400 - 78) * (300 - 78)); // 39 pixels a side
    d.lXResolution = d.lYResolution = 5;
    info = blankRecord();
    info.byMode = 1;
    IsBlankPageEx2(&d, &info);
    EXPECT_EQ(info.ratMeasured[1], 2 * 400 * 300);
    // Edge mode in a record of 104 bytes is ignored: bit counting.
    info = blankRecord();
    info.byMode = 1;
    info.dwSize = 104;
    IsBlankPageEx2(&d, &info);
    EXPECT_EQ(info.ratMeasured[1], 400 * 300);
}

TEST(BlankPage, GrayPagesCountTheirHistogram) {
    Page page = grayPage(50, 20, 200);
    for (long i = 0; i < 100; ++i)
        page.pixels[i] = 40;
    tagMRLIMAGEINFO d = page.desc();
    tagISBLANKINFO info = blankRecord();
    info.lLevel = 128;
    EXPECT_EQ(IsBlankPageEx2(&d, &info), 1);
    EXPECT_EQ(info.ratMeasured[0], 100);
    EXPECT_EQ(info.ratMeasured[1], 1000);
    // A level above the histogram counts every bin, never beyond.
    info = blankRecord();
    info.lLevel = 100000;
    IsBlankPageEx2(&d, &info);
    EXPECT_EQ(info.ratMeasured[0], 1000);
    // Frame mode binarises at the level: 100 dark pixels, the rest frame or clear.
    info = blankRecord();
    info.lLevel = 128;
    info.byFrame = 1;
    IsBlankPageEx2(&d, &info);
    EXPECT_EQ(info.ratMeasured[0], 100);
}

TEST(BlankPage, DetectedAreaShrinksByATenth) {
    Page page = bitPage(100, 50);
    tagMRLIMAGEINFO d = page.desc();
    tagISBLANKINFO info = blankRecord();
    info.bDetectArea = 1;
    IsBlankPageEx2(&d, &info);
    EXPECT_EQ(info.rcArea.left, 10);
    EXPECT_EQ(info.rcArea.top, 5);
    EXPECT_EQ(info.rcArea.right, 80);
    EXPECT_EQ(info.rcArea.bottom, 40);
    EXPECT_EQ(info.ratMeasured[1], 80 * 40);
}

} // namespace
