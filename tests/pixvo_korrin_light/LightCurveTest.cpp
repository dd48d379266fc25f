// The light-curve block: loading, refusal of blocks whose entries do not fit, the correction of one
// sample and the choice of the entry that corrects a white reference.
#include "CurveBlock.h"
#include "PixvoKorrin/LightCurve.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

using namespace light_test;

TEST(LightCurveBlock, LoadsEntriesOfEveryValueWidthAndHeaderSize) {
    CurveBlock block;
    CurveEntry plain;
    plain.headerSize = 32;
    plain.values = {1000, 1100, 900};
    block.add(plain);
    CurveEntry bytes;
    bytes.bits = 8;
    bytes.planes = 3;
    bytes.planeBytes = 5; // planes further apart than their values
    bytes.special = 1;
    bytes.values = {1, 2, 3, 4, 5, 6};
    block.add(bytes);
    CurveEntry wide;
    wide.bits = 32;
    wide.emphasis = 1;
    wide.values = {70000, 5};
    block.add(wide);
    CLightCurveAdjustData data;
    ASSERT_EQ(data.LoadData(block.bytes().data(), block.bytes().size()), 0);
    ASSERT_EQ(data.count(), 3u);
    const CLightCurve& first = data.curve(0);
    EXPECT_EQ(first.bSpecial, 0);
    EXPECT_EQ(first.bEmphasis, 0);
    EXPECT_EQ(first.usBitsPerValue, 32);
    EXPECT_EQ(first.ulPlaneBytes, 12u);
    EXPECT_EQ(first.ulTotalBytes, 12u);
    EXPECT_EQ(std::vector<uint32_t>(first.values(), first.values() + 3), (std::vector<uint32_t>{1000, 1100, 900}));
    const CLightCurve& second = data.curve(1);
    EXPECT_EQ(second.bSpecial, 1);
    EXPECT_EQ(std::vector<uint32_t>(second.values(), second.values() + 6), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(data.curve(2).bEmphasis, 1);
    EXPECT_EQ(data.curve(2).values()[0], 70000u);
}

TEST(LightCurveBlock, TimeStampAndBlockSize) {
    CurveBlock empty(0xFFFFFFFFu);
    CLightCurveAdjustData data;
    EXPECT_EQ(data.LoadData(empty.bytes().data(), empty.bytes().size()), 2);
    CurveBlock block(77);
    EXPECT_EQ(data.LoadData(block.bytes().data(), 524287), 2);
    EXPECT_EQ(data.LoadData(nullptr, 524288), 2);
    EXPECT_EQ(data.LoadData(block.bytes().data(), 524288), 0); // no entries
    EXPECT_EQ(CLightCurveAdjustData::CheckTimeStamp(block.bytes().data(), 524288, 77), 0);
    EXPECT_EQ(CLightCurveAdjustData::CheckTimeStamp(block.bytes().data(), 524288, 78), 1);
    EXPECT_EQ(CLightCurveAdjustData::CheckTimeStamp(block.bytes().data(), 1000, 77), 2);
}

// Blocks whose entries do not fit what they declare are refused before a byte outside is read.
TEST(LightCurveBlock, RefusesEntriesThatDoNotFit) {
    struct Case {
        const char* what;
        void (*spoil)(CurveEntry&);
    };
    const Case cases[] = {
        {"header size 0", [](CurveEntry& e) { e.headerSize = 0; }},
        {"header shorter than its fields", [](CurveEntry& e) { e.headerSize = 20; }},
        {"no stored bytes", [](CurveEntry& e) { e.totalBytes = 0; }},
        {"values beyond the stored bytes", [](CurveEntry& e) { e.totalBytes = 4; }},
        {"planes beyond the stored bytes", [](CurveEntry& e) { e.planes = 3; e.planeBytes = 1000; e.totalBytes = 1010; }},
        {"value width 12", [](CurveEntry& e) { e.bits = 12; }},
        {"no values", [](CurveEntry& e) { e.valueCount = 0; }},
        {"stored bytes past the block", [](CurveEntry& e) { e.totalBytes = 600000; }},
        {"value count past the block", [](CurveEntry& e) { e.valueCount = 0x40000000; }},
        {"no planes", [](CurveEntry& e) { e.planes = 0; }},
        // An entry holds one curve or three: another count would size its buffer by a count the
        // block's bytes never hold.
        {"two planes", [](CurveEntry& e) { e.planes = 2; }},
        {"65535 planes", [](CurveEntry& e) { e.planes = 65535; }},
    };
    for (const Case& c : cases) {
        CurveBlock block;
        CurveEntry e;
        e.values = {1000, 1000, 1000, 1000, 1000, 1000};
        c.spoil(e);
        block.add(e);
        CLightCurveAdjustData data;
        EXPECT_EQ(data.LoadData(block.bytes().data(), block.bytes().size()), 2) << c.what;
    }
    CurveBlock many;
    many.setCount(0xFFFFFFF0u);
    CLightCurveAdjustData data;
    EXPECT_EQ(data.LoadData(many.bytes().data(), many.bytes().size()), 2) << "entry count";
    CurveBlock more;
    CurveEntry one;
    one.values = {1000};
    more.add(one);
    more.setCount(2); // the second entry is all zeros: header size 0
    EXPECT_EQ(data.LoadData(more.bytes().data(), more.bytes().size()), 2);
    EXPECT_EQ(data.count(), 0u); // the first is not kept alone
}

// A block that fails part-way leaves no entries, neither its own first ones nor those of a block
// loaded before: no white reference is corrected by half a block.
TEST(LightCurveBlock, ABlockThatFailsPartWayLeavesNoEntries) {
    CurveEntry good;
    good.values = {2000, 2000};
    CurveBlock whole;
    whole.add(good);
    CurveBlock cut;
    cut.add(good);
    cut.setCount(2); // the second entry is all zeros: header size 0
    CLightCurveAdjustData data;
    ASSERT_EQ(data.LoadData(whole.bytes().data(), whole.bytes().size()), 0);
    ASSERT_EQ(data.count(), 1u);
    EXPECT_EQ(data.LoadData(cut.bytes().data(), cut.bytes().size()), 2);
    EXPECT_EQ(data.count(), 0u);
    CImg white = line16({1100, 1100}, 1), black = line16({100, 100}, 1);
    EXPECT_EQ(data.AdjustData(black, white, 0, 0, 0), 2);
    EXPECT_EQ(words(white), (std::vector<uint16_t>{1100, 1100}));
}

TEST(LightCurveBlock, CorrectionOfOneSample) {
    struct Case {
        uint32_t white, black, value, divisor, expected;
    };
    const Case cases[] = {
        {1100, 100, 1000, 1000, 1100}, // v = D leaves the sample
        {1100, 100, 1100, 1000, 1200}, // v = 1.1 D adds 10 % of the difference
        {1105, 100, 1100, 1000, 1206}, // 1005 x 1.1 = 1105.5, rounded up
        {1104, 100, 1100, 1000, 1204}, // 1004 x 1.1 = 1104.4, rounded down
        {50, 100, 1100, 1000, 100},    // below black: the black level
        {777, 100, 5, 0, 777},         // D 0 changes nothing
        {4095, 0, 0x80000000u, 1, 65535}, // a product past 32 bits is clamped, not wrapped
        {4000, 0, 2000, 100, 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLightCurveAdjustData::LightCurveAdjPixel(c.white, c.black, c.value, c.divisor), c.expected)
            << c.white << " " << c.black << " " << c.value << " " << c.divisor;
}

TEST(LightCurveBlock, FirstMatchingEntryCorrectsTheWhiteReference) {
    CurveBlock block;
    CurveEntry back;
    back.side = 1;
    back.values = {2000, 2000, 2000};
    block.add(back);
    CurveEntry dpi600;
    dpi600.resolution = 600;
    dpi600.values = {2000, 2000, 2000};
    block.add(dpi600);
    CurveEntry off;
    off.flags = 0;
    off.values = {2000, 2000, 2000};
    block.add(off);
    CurveEntry special;
    special.special = 1;
    special.values = {3000, 3000, 3000};
    block.add(special);
    CurveEntry first;
    first.values = {1100, 1000, 900};
    block.add(first);
    CurveEntry second;
    second.values = {500, 500, 500};
    block.add(second);
    CurveEntry emphasis;
    emphasis.emphasis = 1;
    emphasis.values = {1200, 1200, 1200};
    block.add(emphasis);
    CLightCurveAdjustData data;
    ASSERT_EQ(data.LoadData(block.bytes().data(), block.bytes().size()), 0);

    CImg white = line16({1100, 1100, 1100, 1100}, 1);
    CImg black = line16({100, 100, 100, 100}, 1);
    ASSERT_EQ(data.AdjustData(black, white, 0, 0, 0), 0);
    EXPECT_EQ(words(white), (std::vector<uint16_t>{1200, 1100, 1000, 1100})); // beyond K unchanged
    CImg white2 = line16({1100, 1100, 1100}, 1);
    ASSERT_EQ(data.AdjustData(black, white2, 0, 0, 2), 0);
    EXPECT_EQ(words(white2), (std::vector<uint16_t>{1300, 1300, 1300}));
    CImg white3 = line16({1100, 1100, 1100}, 1);
    EXPECT_EQ(data.AdjustData(black, white3, 0, 1, 0), 2) << "no three-plane entry";
    CImg at450 = line16({1100, 1100, 1100}, 1, PIXEL_ORDER, 1, 450);
    EXPECT_EQ(data.AdjustData(black, at450, 0, 0, 0), 2);
    EXPECT_EQ(words(at450), (std::vector<uint16_t>{1100, 1100, 1100}));
    CImg eight;
    ASSERT_TRUE(eight.createImg(3, 1, 8, 1, PIXEL_ORDER, 300, 300));
    EXPECT_EQ(data.AdjustData(black, eight, 0, 0, 0), 2);
}

TEST(LightCurveBlock, DropOutAndColourCurvesByLayout) {
    for (uint16_t layout : {1, 0}) {
        CurveBlock block;
        CurveEntry e;
        e.planes = 3;
        e.layout = layout;
        // Planes of K = 2 values: as stored, plane by plane.
        e.values = {1100, 1200, 1300, 1400, 1500, 1600};
        block.add(e);
        CLightCurveAdjustData data;
        ASSERT_EQ(data.LoadData(block.bytes().data(), block.bytes().size()), 0);
        const auto expect = [](uint32_t v) { return uint16_t(100 + (1000 * v + 500) / 1000); };
        // Drop-out green (curve 1) on a gray reference.
        CImg gray = line16({1100, 1100}, 1);
        CImg black = line16({100, 100}, 1);
        ASSERT_EQ(data.AdjustData(black, gray, 0, 2, 0), 0);
        const std::vector<uint32_t> dropout = layout == 1 ? std::vector<uint32_t>{1300, 1400}
                                                          : std::vector<uint32_t>{1200, 1500};
        EXPECT_EQ(words(gray), (std::vector<uint16_t>{expect(dropout[0]), expect(dropout[1])})) << layout;
        // Colour in line order: curve c, value j (layout 1) or the triplet of pixel j.
        CImg colour = line16({1100, 1100, 1100, 1100, 1100, 1100}, 3, PLANE_ORDER);
        CImg black3 = line16({100, 100, 100, 100, 100, 100}, 3, PLANE_ORDER);
        ASSERT_EQ(data.AdjustData(black3, colour, 0, 0, 0), 0);
        std::vector<uint16_t> want(6);
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 2; ++j)
                want[c * 2 + j] = expect(e.values[layout == 1 ? c * 2 + j : 3 * j + c]);
        EXPECT_EQ(words(colour), want) << layout;
    }
}

TEST(LightCurveBlock, BlackNarrowerThanWhiteBoundsTheCorrection) {
    CurveBlock block;
    CurveEntry e;
    e.values = {1100, 1100, 1100, 1100};
    block.add(e);
    CLightCurveAdjustData data;
    ASSERT_EQ(data.LoadData(block.bytes().data(), block.bytes().size()), 0);
    CImg white = line16({1100, 1100, 1100, 1100}, 1);
    CImg black = line16({100, 100}, 1);
    ASSERT_EQ(data.AdjustData(black, white, 0, 0, 0), 0);
    EXPECT_EQ(words(white), (std::vector<uint16_t>{1200, 1200, 1100, 1100}));
}
