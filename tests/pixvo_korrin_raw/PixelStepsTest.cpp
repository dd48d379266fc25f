// Page assembly, the offset cut, colour emphasis, drop-out colour, inversion and the mirror step on
// small pages whose every byte the test knows.
#include "PixvoKorrin/CutOffset.h"
#include "PixvoKorrin/DropOutColor.h"
#include "PixvoKorrin/EmphasisColor.h"
#include "PixvoKorrin/Inverse.h"
#include "PixvoKorrin/MakePage.h"
#include "PixvoKorrin/Reverse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

CImg filled(long width, long height, long bps, long spp, unsigned long order, long sync = -1) {
    CImg image;
    if (sync < 0)
        sync = CImg::calcMinSync(width, bps, spp, order);
    EXPECT_TRUE(image.createImg(0, 0, width, height, sync, bps, spp, order, 300, 300));
    std::iota(image.getImage(), image.getImage() + image.getImageSize(), static_cast<unsigned char>(1));
    return image;
}

std::vector<unsigned char> all(const CImg& image) {
    return {image.getImage(), image.getImage() + image.getImageSize()};
}

Mrl::tagIMAGEINFO& info(CImg& image) { return *static_cast<Mrl::tagIMAGEINFO*>(image); }

} // namespace

TEST(Mrt4MakePage, ReordersColourPagesBothWaysAndRelabelsGreyOnes) {
    CMakePage step;
    int target = 0;
    CImg lines = filled(2, 2, 8, 3, Mrl::PLANE_ORDER, 3); // each colour line: two samples and a spare byte
    const auto before = all(lines);
    ASSERT_EQ(step.setInfo(lines, &target), 0);
    ASSERT_EQ(step.IP(lines), 0);
    EXPECT_EQ(lines.getRGBOrder(), 0u);
    EXPECT_EQ(lines.getSync(), 9);
    // Scan line 0 held R 1 2 (3), G 4 5 (6), B 7 8 (9): pixels (1 4 7) (2 5 8).
    EXPECT_EQ(std::vector<unsigned char>(lines.getImage(), lines.getImage() + 6),
              (std::vector<unsigned char>{1, 4, 7, 2, 5, 8}));
    target = 1;
    ASSERT_EQ(step.setInfo(lines, &target), 0);
    ASSERT_EQ(step.IP(lines), 0);
    EXPECT_EQ(lines.getSync(), 3);
    EXPECT_EQ(lines.getRGBOrder(), 1u);
    for (long y = 0; y < 2; ++y)
        for (long k = 0; k < 3; ++k)
            for (long x = 0; x < 2; ++x)
                EXPECT_EQ(lines.getImage()[y * 9 + k * 3 + x], before[y * 9 + k * 3 + x]);

    // 16-bit samples move as whole words.
    CImg wide = filled(2, 1, 16, 3, Mrl::PLANE_ORDER);
    const auto w = all(wide);
    EXPECT_EQ(CMakePage::toPixelOrder(wide), 0);
    EXPECT_EQ(std::vector<unsigned char>(wide.getImage(), wide.getImage() + 4),
              (std::vector<unsigned char>{w[0], w[1], w[4], w[5]}));

    // Grey: the order field only. Order 2 reorders like line order.
    CImg grey = filled(3, 2, 8, 1, Mrl::PLANE_ORDER);
    const auto g = all(grey);
    EXPECT_EQ(CMakePage::toPixelOrder(grey), 0);
    EXPECT_EQ(grey.getRGBOrder(), 0u);
    EXPECT_EQ(all(grey), g);
    CImg two = filled(2, 1, 8, 3, Mrl::PLANE_ORDER);
    info(two).ulRGBOrder = 2;
    EXPECT_EQ(CMakePage::toPixelOrder(two), 0);
    EXPECT_EQ(std::vector<unsigned char>(two.getImage(), two.getImage() + 6),
              (std::vector<unsigned char>{1, 3, 5, 2, 4, 6}));
}

TEST(Mrt4MakePage, RefusesWhatItCannotReorder) {
    CMakePage step;
    // A pixel-order line whose length does not divide by three has no colour line starts.
    CImg odd = filled(2, 1, 8, 3, Mrl::PIXEL_ORDER, 7);
    const auto kept = all(odd);
    EXPECT_EQ(CMakePage::toLineOrder(odd), 2);
    EXPECT_EQ(all(odd), kept);
    EXPECT_EQ(odd.getSync(), 7);
    // JPEG pages: target 3 accepts them, raw pages are not JPEG.
    CImg jpeg;
    jpeg.createJpg(8, 8, 1, 300, 300, 10);
    int target = 3;
    ASSERT_EQ(step.setInfo(jpeg, &target), 0);
    EXPECT_EQ(step.IP(jpeg), 0);
    EXPECT_EQ(step.IP(odd), 1);
    EXPECT_EQ(CMakePage::toPixelOrder(jpeg), 1);
    target = 2;
    ASSERT_EQ(step.setInfo(odd, &target), 0);
    EXPECT_EQ(step.IP(odd), 1);
    EXPECT_EQ(step.setInfo(odd, nullptr), 2);
    EXPECT_EQ(step.IPFirst(odd), 1);
}

TEST(Mrt4CutOffset, CutsTheTopOfOneSideAndTheTailOfTheOtherAcrossStrips) {
    auto strip = [](long height, unsigned char first) {
        CImg s;
        s.createImg(2, height, 8, 1, Mrl::PIXEL_ORDER, 300, 300);
        for (long y = 0; y < height; ++y)
            std::memset(s.getImage() + 2 * y, first + y, 2);
        return s;
    };
    struct Case {
        long offset, side, length;
        std::vector<long> strips;
        std::vector<long> keptHeights;
        std::vector<unsigned char> firstLines;
    } cases[] = {
        {0, 1, 3, {4, 4}, {4, 4}, {0, 4}},          // no offset: everything passes
        {5, 1, 100, {4, 4, 4}, {0, 3, 4}, {0, 5, 8}}, // top cut longer than the first strip
        {-2, 0, 100, {4, 4}, {2, 4}, {2, 4}},       // negative offset: the front loses its top
        {5, 0, 6, {4, 4, 4}, {4, 2, 0}, {0, 4, 0}},  // the other side keeps 6 lines
        {-2, 1, 6, {4, 4}, {4, 2}, {0, 4}},
    };
    for (const auto& c : cases) {
        CCutOffset step;
        tagCUTOFFSETINFO record{32, c.offset, c.side, c.length};
        CImg none;
        ASSERT_EQ(step.setInfo(none, &record), 0);
        unsigned char line = 0;
        for (size_t i = 0; i < c.strips.size(); ++i) {
            CImg s = strip(c.strips[i], line);
            line = static_cast<unsigned char>(line + c.strips[i]);
            ASSERT_EQ(i == 0 ? step.IPFirst(s) : step.IPMiddle(s), 0);
            if (c.keptHeights[i] == 0) {
                EXPECT_TRUE(s.isNull()) << c.offset << " strip " << i;
                continue;
            }
            EXPECT_EQ(s.getHeight(), c.keptHeights[i]) << c.offset << " strip " << i;
            EXPECT_EQ(s.getImage()[0], c.firstLines[i]) << c.offset << " strip " << i;
        }
    }
    CCutOffset step;
    tagCUTOFFSETINFO wrong{24, 1, 1, 1};
    CImg none;
    EXPECT_EQ(step.setInfo(none, &wrong), 2);
    EXPECT_EQ(step.setInfo(none, nullptr), 2);
}

// A strip whose lines cannot be copied stays as it came and is not counted: the next strip is cut
// as if it were the first.
TEST(Mrt4CutOffset, AStripItCannotCutStaysWholeAndUncounted) {
    CCutOffset step;
    tagCUTOFFSETINFO record{32, 3, 1, 100};
    CImg none;
    ASSERT_EQ(step.setInfo(none, &record), 0);
    CImg odd = filled(5, 5, 8, 1, Mrl::PIXEL_ORDER);
    const auto kept = all(odd);
    info(odd).tImageSize = 30; // lines of 6 bytes, which no page of 5-byte lines has
    EXPECT_EQ(step.IPFirst(odd), 2);
    EXPECT_EQ(odd.getHeight(), 5);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), odd.getImage()));
    info(odd).tImageSize = 25;

    CImg next = filled(5, 5, 8, 1, Mrl::PIXEL_ORDER);
    const auto lines = all(next);
    ASSERT_EQ(step.IPMiddle(next), 0);
    EXPECT_EQ(all(next), std::vector<unsigned char>(lines.begin() + 15, lines.end()));
}

TEST(Mrt4ColourSteps, EmphasisAndDropOutGiveTheirWorkedValues) {
    auto pixel = [](unsigned char a, unsigned char b, unsigned char c) {
        CImg p;
        p.createImg(1, 1, 8, 3, Mrl::PIXEL_ORDER, 300, 300);
        p.getImage()[0] = a;
        p.getImage()[1] = b;
        p.getImage()[2] = c;
        return p;
    };
    auto px = [](const CImg& p) { return std::vector<unsigned char>(p.getImage(), p.getImage() + 3); };
    struct Case {
        int selector;
        unsigned char in[3];
        long result;
        std::vector<unsigned char> out;
    } emphasis[] = {{1, {255, 0, 0}, 0, {0, 0, 0}},       {1, {255, 255, 255}, 0, {255, 255, 255}},
                    {3, {10, 11, 12}, 0, {10, 10, 10}},   {2, {10, 200, 31}, 0, {20, 20, 20}},
                    {0, {1, 2, 3}, 0, {1, 2, 3}},         {4, {1, 2, 3}, 1, {1, 2, 3}},
                    {5, {1, 2, 3}, 2, {1, 2, 3}},         {-1, {1, 2, 3}, 2, {1, 2, 3}}},
      dropOut[] = {{2, {10, 200, 30}, 0, {200, 200, 200}}, {1, {10, 200, 30}, 0, {10, 10, 10}},
                   {3, {10, 200, 30}, 0, {30, 30, 30}},    {0, {1, 2, 3}, 0, {1, 2, 3}},
                   {4, {1, 2, 3}, 1, {1, 2, 3}},           {7, {1, 2, 3}, 2, {1, 2, 3}}};
    for (const auto& c : emphasis) {
        CEmphasisColor step;
        tagEMPHASISCOLORINFO record{};
        record.ulSize = 40;
        record.nEmphasisColor = c.selector;
        CImg p = pixel(c.in[0], c.in[1], c.in[2]);
        ASSERT_EQ(step.setInfo(p, &record), 0);
        EXPECT_EQ(step.IPMiddle(p), c.result) << c.selector;
        EXPECT_EQ(px(p), c.out) << c.selector;
    }
    for (const auto& c : dropOut) {
        CDropOutColor step;
        tagDROPOUTCOLORINFO record{};
        record.ulSize = 40;
        record.nDropOutColor = c.selector;
        CImg p = pixel(c.in[0], c.in[1], c.in[2]);
        ASSERT_EQ(step.setInfo(p, &record), 0);
        EXPECT_EQ(step.IP(p), c.result) << c.selector;
        EXPECT_EQ(px(p), c.out) << c.selector;
    }
    // Wrong sizes, planar and grey pages.
    tagDROPOUTCOLORINFO record{};
    record.ulSize = 48;
    record.nDropOutColor = 1;
    CDropOutColor drop;
    CEmphasisColor emph;
    CImg p = pixel(1, 2, 3);
    EXPECT_EQ(drop.setInfo(p, &record), 2);
    EXPECT_EQ(emph.setInfo(p, &record), 2);
    record.ulSize = 40;
    CImg grey;
    grey.createImg(3, 1, 8, 1, Mrl::PIXEL_ORDER, 300, 300);
    EXPECT_EQ(emph.setInfo(grey, &record), 2);
    ASSERT_EQ(drop.setInfo(grey, &record), 0);
    EXPECT_EQ(drop.IP(grey), 2);
    CImg planar = filled(1, 1, 8, 3, Mrl::PLANE_ORDER);
    const auto kept = all(planar);
    ASSERT_EQ(emph.setInfo(p, &record), 0);
    EXPECT_EQ(emph.IP(planar), 1);
    EXPECT_EQ(drop.IP(planar), 1);
    EXPECT_EQ(all(planar), kept);
}

TEST(Mrt4Inverse, ComplementsTheBytesOfEachRowsPixelsOnly) {
    CImg bilevel = filled(10, 2, 1, 1, Mrl::PIXEL_ORDER, 4); // 10 pixels: 2 bytes, then 2 spare ones
    const auto before = all(bilevel);
    CInverse step;
    EXPECT_EQ(step.IPLast(bilevel), 0);
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(bilevel.getImage()[y * 4 + x], x < 2 ? static_cast<unsigned char>(~before[y * 4 + x]) : before[y * 4 + x]);
    CImg grey = filled(3, 1, 8, 1, Mrl::PIXEL_ORDER);
    EXPECT_EQ(step.IP(grey), 0);
    EXPECT_EQ(all(grey), (std::vector<unsigned char>{254, 253, 252}));
    CImg colour = filled(1, 1, 8, 3, Mrl::PIXEL_ORDER);
    EXPECT_EQ(step.IP(colour), 2);
    EXPECT_EQ(all(colour), (std::vector<unsigned char>{1, 2, 3}));
}

// Samples narrower than a byte, several to a pixel: a mirrored pixel keeps its samples in order,
// the bits and bytes past a row's pixels stay, and a flip moves whole rows.
TEST(Mrt4Reverse, MirrorsPixelsOfSeveralSubByteSamplesSampleBySample) {
    auto sample = [](const unsigned char* row, long index, long bps) {
        const long bit = index * bps;
        return (row[bit / 8] >> (8 - bps - bit % 8)) & ((1 << bps) - 1);
    };
    const struct {
        long bps, spp;
    } kinds[] = {{4, 3}, {2, 3}, {1, 3}, {1, 2}, {1, 4}};
    CImg none;
    for (const auto& kind : kinds)
        for (long width : {1L, 2L, 3L, 5L, 7L}) {
            const long sync = CImg::calcMinSync(width, kind.bps, kind.spp, Mrl::PIXEL_ORDER) + 2;
            CImg page = filled(width, 2, kind.bps, kind.spp, Mrl::PIXEL_ORDER, sync);
            ASSERT_FALSE(page.isNull());
            const auto before = all(page);
            CReverse step;
            tagREVERSEINFO mirror{16, 0}, flip{16, 1};
            ASSERT_EQ(step.setInfo(none, &mirror), 0);
            ASSERT_EQ(step.IP(page), 0) << kind.bps << "x" << kind.spp << " width " << width;
            const long bits = width * kind.bps * kind.spp;
            for (long y = 0; y < 2; ++y) {
                const unsigned char* was = before.data() + y * sync;
                const unsigned char* now = page.getImage() + y * sync;
                for (long x = 0; x < width; ++x)
                    for (long s = 0; s < kind.spp; ++s)
                        EXPECT_EQ(sample(now, x * kind.spp + s, kind.bps),
                                  sample(was, (width - 1 - x) * kind.spp + s, kind.bps))
                            << kind.bps << "x" << kind.spp << " width " << width << " pixel " << x << " sample " << s;
                for (long b = bits; b < 8 * sync; ++b)
                    EXPECT_EQ(sample(now, b, 1), sample(was, b, 1)) << "spare bit " << b;
            }
            ASSERT_EQ(step.IP(page), 0);
            EXPECT_EQ(all(page), before);
            ASSERT_EQ(step.setInfo(none, &flip), 0);
            ASSERT_EQ(step.IP(page), 0);
            const long rowBytes = (bits + 7) / 8;
            for (long b = 0; b < sync; ++b) {
                EXPECT_EQ(page.getImage()[b], b < rowBytes ? before[sync + b] : before[b]);
                EXPECT_EQ(page.getImage()[sync + b], b < rowBytes ? before[b] : before[sync + b]);
            }
        }
}

TEST(Mrt4Reverse, MirrorsAndFlipsPixelsWholeAtEveryDepth) {
    CReverse step;
    tagREVERSEINFO mirror{16, 0}, flip{16, 7};
    CImg none;
    // Colour 8-bit: pixels p1 p2 p3 come back p3 p2 p1, bytes inside a pixel in order.
    CImg colour = filled(3, 1, 8, 3, Mrl::PIXEL_ORDER, 10);
    ASSERT_EQ(step.setInfo(colour, &mirror), 0);
    ASSERT_EQ(step.IP(colour), 0);
    EXPECT_EQ(all(colour), (std::vector<unsigned char>{7, 8, 9, 4, 5, 6, 1, 2, 3, 10}));
    // 16-bit grey: whole words.
    CImg words = filled(3, 1, 16, 1, Mrl::PIXEL_ORDER);
    ASSERT_EQ(step.IP(words), 0);
    EXPECT_EQ(all(words), (std::vector<unsigned char>{5, 6, 3, 4, 1, 2}));
    // Bilevel: bit by bit, the spare bits and bytes left.
    CImg bits;
    bits.createImg(0, 0, 10, 1, 3, 1, 1, Mrl::PIXEL_ORDER, 300, 300);
    bits.getImage()[0] = 0xC1; // pixels 0, 1 and 7 black
    bits.getImage()[1] = 0x40; // pixel 9 black, bits 10-15 unused
    bits.getImage()[2] = 0x5A;
    ASSERT_EQ(step.IP(bits), 0);
    EXPECT_EQ(bits.getImage()[0], 0xA0); // pixels 0 and 2 (from 9 and 7)
    EXPECT_EQ(bits.getImage()[1], 0xC0); // pixels 8 and 9 (from 1 and 0)
    EXPECT_EQ(bits.getImage()[2], 0x5A);
    // Line-order colour: each colour line mirrored on its own; flipping moves whole scan lines.
    CImg planes = filled(2, 2, 8, 3, Mrl::PLANE_ORDER);
    ASSERT_EQ(step.IP(planes), 0);
    EXPECT_EQ(std::vector<unsigned char>(planes.getImage(), planes.getImage() + 6),
              (std::vector<unsigned char>{2, 1, 4, 3, 6, 5}));
    ASSERT_EQ(step.setInfo(none, &flip), 0);
    CImg tall = filled(2, 3, 8, 3, Mrl::PLANE_ORDER);
    const auto t = all(tall);
    ASSERT_EQ(step.IP(tall), 0);
    EXPECT_EQ(std::vector<unsigned char>(tall.getImage(), tall.getImage() + 6),
              std::vector<unsigned char>(t.begin() + 12, t.begin() + 18));
    // Flipping moves each line's pixels; the bytes past them stay with their line. Only the low
    // half of the direction word counts.
    CImg padded = filled(3, 2, 8, 1, Mrl::PIXEL_ORDER, 5);
    ASSERT_EQ(step.IP(padded), 0);
    EXPECT_EQ(all(padded), (std::vector<unsigned char>{6, 7, 8, 4, 5, 1, 2, 3, 9, 10}));
    tagREVERSEINFO highOnly{16, 1UL << 32};
    ASSERT_EQ(step.setInfo(none, &highOnly), 0);
    ASSERT_EQ(step.IP(padded), 0);
    EXPECT_EQ(all(padded), (std::vector<unsigned char>{8, 7, 6, 4, 5, 3, 2, 1, 9, 10}));
    // Twice restores the page, either way.
    for (auto* record : {&mirror, &flip}) {
        CImg page = filled(5, 3, 16, 3, Mrl::PIXEL_ORDER, 31);
        const auto p = all(page);
        ASSERT_EQ(step.setInfo(none, record), 0);
        ASSERT_EQ(step.IP(page), 0);
        EXPECT_NE(all(page), p);
        ASSERT_EQ(step.IP(page), 0);
        EXPECT_EQ(all(page), p);
    }
    EXPECT_EQ(step.IPFirst(colour), 1);
    tagREVERSEINFO wrong{8, 0};
    EXPECT_EQ(step.setInfo(none, &wrong), 2);
}
