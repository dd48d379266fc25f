// Resolution conversion: the spread and linear tables, the choice of the 2-to-3 stretcher, box
// averaging and replication against per-pixel means, strips against the whole page, the refusals
// of lines and pages the step was not set up for; bicubic enlargement against golden pages worked
// out apart from the code, its rules and clamps.
#include "Pages.h"
#include "PixvoKorrin/Bicubic.h"
#include "PixvoKorrin/ResolutionConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using geometry::pixel;
using geometry::randomPage;

namespace {

tagRESOLUTIONCONVERTINFO record(long inW, long inH, long inDpiX, long inDpiY, long outDpiX, long outDpiY) {
    return {72, outDpiX * inW / inDpiX, outDpiY * inH / inDpiY, outDpiX, outDpiY, inW, inH, inDpiX, inDpiY};
}

std::vector<int64_t> spread(long out, long in) {
    std::vector<int64_t> t(static_cast<size_t>(in), -7);
    CResolutionConvertNormal::makeSpreadCountTable(t.data(), out, in);
    return t;
}

long convert(CImg& page, tagRESOLUTIONCONVERTINFO r) {
    CResolutionConvertNormal step;
    const long s = step.setInfo(page, &r);
    return s != 0 ? 100 + s : step.IP(page);
}

// The step over strips of the given heights; the converted strips joined, unconverted ones checked
// to be the strip as it was.
long convertStrips(const CImg& page, tagRESOLUTIONCONVERTINFO r, const std::vector<long>& cuts, CImg& joined) {
    CResolutionConvertNormal step;
    long y = 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
        CImg strip;
        strip.createImg(page.getWidth(), cuts[i], page.getSync(), 8, page.getSpp(), 0, page.getXResolution(),
                        page.getYResolution());
        std::memcpy(strip.getImage(), page.getImage() + y * page.getSync(), strip.getImageSize());
        const CImg before = strip;
        long result = i == 0 ? step.setInfoFirst(strip, &r) : i + 1 < cuts.size() ? step.setInfoMiddle(strip, &r)
                                                                                 : step.setInfoLast(strip, &r);
        if (result != 0)
            return 100 + result;
        result = i == 0 ? step.IPFirst(strip) : i + 1 < cuts.size() ? step.IPMiddle(strip) : step.IPLast(strip);
        if (result != 0)
            return result;
        if (strip.getYResolution() == r.lOutYResolution) {
            if (!joined.appendImg(strip))
                return 50;
        } else if (!geometry::samePixels(strip, before)) {
            return 51;
        }
        y += cuts[i];
    }
    return 0;
}

} // namespace

TEST(ResolutionConvertTables, SpreadCountsGiveOutputsPerInputElement) {
    EXPECT_EQ(spread(2, 3), (std::vector<int64_t>{1, 0, 1}));
    EXPECT_EQ(spread(1, 3), (std::vector<int64_t>{0, 0, 1}));
    EXPECT_EQ(spread(3, 2), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(spread(7, 3), (std::vector<int64_t>{2, 3, 2}));
    EXPECT_EQ(spread(4, 4), (std::vector<int64_t>{1, 1, 1, 1}));
    const auto hundred = spread(100, 300);
    EXPECT_EQ(std::vector<int64_t>(hundred.end() - 5, hundred.end()), (std::vector<int64_t>{0, 0, 1, 0, 1}));
    // Reductions mark exactly `out` elements once; enlargements give every element at least one.
    for (long in = 1; in <= 120; ++in)
        for (long out = 1; out <= 3 * in; ++out) {
            const auto t = spread(out, in);
            ASSERT_EQ(std::accumulate(t.begin(), t.end(), int64_t(0)), out) << out << "/" << in;
            for (int64_t v : t)
                ASSERT_TRUE(out <= in ? (v == 0 || v == 1) : v >= 1) << out << "/" << in;
        }
}

TEST(ResolutionConvertTables, LinearCountsArePositionsIn256ths) {
    std::vector<int64_t> t(4, -1);
    CStretchDataCore::makeLinearCountTable(t.data(), 3, 5);
    EXPECT_EQ(t, (std::vector<int64_t>{0, 512, 1024, -1}));
    CStretchDataCore::makeLinearCountTable(t.data(), 4, 2);
    EXPECT_EQ(t, (std::vector<int64_t>{0, 85, 170, 256}));
    CStretchDataCore::makeLinearCountTable(t.data(), 1, 9);
    EXPECT_EQ(t[0], 0);
}

TEST(ResolutionConvertTables, TwoToThreeStretcherOnlyAt170And171) {
    struct Case {
        long out, in;
        bool fix;
    } cases[] = {{170, 256, true}, {171, 256, true}, {169, 256, false}, {172, 256, false},
                 {1653, 2480, true}, {2, 3, true},   {200, 300, true},  {199, 300, false}, {206, 300, false}};
    for (int bits : {8, 24})
        for (const Case& c : cases) {
            CResolutionConvertNormal step;
            CImg page = randomPage(c.in, 4, bits, 1);
            tagRESOLUTIONCONVERTINFO r{72, c.out, 6, 200, 450, c.in, 4, 300, 300};
            ASSERT_EQ(step.setInfo(page, &r), 0);
            const CStretchDataCore* s = step.stretcher();
            const bool fix = bits == 8 ? dynamic_cast<const CStretchFix2_3Data*>(s) != nullptr
                                       : dynamic_cast<const CStretchFix2_3RGBData*>(s) != nullptr;
            const bool plain = bits == 8 ? dynamic_cast<const CStretchData*>(s) != nullptr
                                         : dynamic_cast<const CStretchRGBData*>(s) != nullptr;
            EXPECT_EQ(fix, c.fix) << c.out << "/" << c.in << " " << bits;
            EXPECT_EQ(plain, !c.fix) << c.out << "/" << c.in << " " << bits;
            EXPECT_EQ(CResolutionConvertNormal::IsStretch2_3(c.out, c.in), c.fix);
        }
    EXPECT_FALSE(CResolutionConvertNormal::IsStretch2_3(2, 0));
}

TEST(ResolutionConvertTables, TwoToThreeWeightsGroupsAndInterpolatesTheRest) {
    auto fix = CStretchFix2_3Data::make();
    const unsigned char src[11] = {30, 60, 90, 0, 255, 255, 9, 9, 9, 100, 200};
    unsigned char dst[7] = {};
    ASSERT_EQ(fix->StretchDataProc(dst, 7, src, 11, nullptr), 7);
    // Groups (30,60,90) (0,255,255); the last 5 inputs give the last 3 outputs linearly.
    EXPECT_EQ(dst[0], (2 * 30 + 60) / 3);
    EXPECT_EQ(dst[1], (2 * 90 + 60) / 3);
    EXPECT_EQ(dst[2], (2 * 0 + 255) / 3);
    EXPECT_EQ(dst[3], 255);
    EXPECT_EQ(dst[4], 9); // the last five inputs (9, 9, 9, 100, 200) at positions 0, 2 and 4
    EXPECT_EQ(dst[5], 9);
    EXPECT_EQ(dst[6], 200);
    unsigned char small[2] = {7, 7};
    EXPECT_EQ(fix->StretchDataProc(small, 2, src, 3, nullptr), -1);
    EXPECT_EQ(small[0], 7);
}

TEST(ResolutionConvertStep, EqualSizesCopyEveryLineThroughTheEnlargementPath) {
    const CImg source = randomPage(37, 11, 24, 3);
    CImg page = source;
    tagRESOLUTIONCONVERTINFO r{72, 37, 11, 299, 301, 37, 11, 300, 300};
    ASSERT_EQ(convert(page, r), 0);
    EXPECT_TRUE(geometry::samePixels(page, source));
    EXPECT_EQ(page.getXResolution(), 299);
    EXPECT_EQ(page.getYResolution(), 301);
    // Already at the asked resolutions: nothing happens at all.
    CImg same = source;
    EXPECT_EQ(convert(same, record(37, 11, 300, 300, 300, 300)), 0);
    EXPECT_EQ(std::memcmp(same.getImage(), source.getImage(), source.getImageSize()), 0);
}

TEST(ResolutionConvertStep, ReductionAveragesEachBlockInBothDirections) {
    for (int bits : {8, 24})
        for (long in : {300L, 301L}) {
            // 300 to 150 dpi: blocks of two by two (the last block of an odd line takes three).
            const CImg source = randomPage(in, 40, bits, unsigned(in + bits));
            CImg page = source;
            ASSERT_EQ(convert(page, record(in, 40, 300, 300, 150, 150)), 0);
            const long W = 150 * in / 300;
            ASSERT_EQ(page.getWidth(), W);
            ASSERT_EQ(page.getHeight(), 20);
            EXPECT_EQ(page.getXResolution(), 150);
            const auto h = spread(W, in);
            for (long oy = 0; oy < 20; ++oy) {
                long x0 = 0;
                for (long ox = 0; ox < W; ++ox) {
                    long x1 = x0;
                    while (h[x1] == 0)
                        ++x1;
                    for (int k = 0; k < source.getSpp(); ++k) {
                        long sum = 0;
                        for (long y = 2 * oy; y < 2 * oy + 2; ++y)
                            for (long x = x0; x <= x1; ++x)
                                sum += pixel(source, x, y, k);
                        ASSERT_EQ(pixel(page, ox, oy, k), sum / (2 * (x1 - x0 + 1))) << ox << "," << oy;
                    }
                    x0 = x1 + 1;
                }
            }
        }
}

TEST(ResolutionConvertStep, MeansOfLargeBlocksTruncateExactly) {
    // One output pixel from the whole page: the sum just below and at a multiple of the count.
    struct Size {
        long w, h;
    } sizes[] = {{64, 64}, {63, 65}, {65, 64}, {4100, 1}, {2, 3}, {1, 1}};
    for (const Size& z : sizes)
        for (int low : {0, 1, 2}) {
            CImg page;
            page.createImg(z.w, z.h, 8, 1, 0, 300, 300);
            std::memset(page.getImage(), 255, page.getImageSize());
            for (int k = 0; k < low && k < z.w; ++k)
                page.getImage()[k] = 254;
            const long count = z.w * z.h;
            tagRESOLUTIONCONVERTINFO r{72, 1, 1, 1, 1, z.w, z.h, 300, 300};
            ASSERT_EQ(convert(page, r), 0);
            ASSERT_EQ(page.getWidth(), 1);
            EXPECT_EQ(pixel(page, 0, 0), (255 * count - std::min<long>(low, z.w)) / count) << z.w << "x" << z.h;
        }
}

TEST(ResolutionConvertStep, ThreeHundredToTwoHundredAveragesBothWaysAndReplicatesOnEnlargement) {
    // The height shrinks: both directions average, the 2-to-3 table is not used.
    const CImg source = randomPage(30, 30, 8, 4);
    CImg page = source;
    ASSERT_EQ(convert(page, record(30, 30, 300, 300, 200, 200)), 0);
    ASSERT_EQ(page.getWidth(), 20);
    ASSERT_EQ(page.getHeight(), 20);
    // Blocks from the table (1, 0, 1, ...): pixels 0, (1, 2), 3, (4, 5) ...; lines the same.
    const auto t = spread(20, 30);
    std::vector<std::vector<long>> blocks;
    std::vector<long> open;
    for (long i = 0; i < 30; ++i) {
        open.push_back(i);
        if (t[i] != 0) {
            blocks.push_back(open);
            open.clear();
        }
    }
    ASSERT_EQ(blocks.size(), 20u);
    for (long oy = 0; oy < 20; ++oy)
        for (long ox = 0; ox < 20; ++ox) {
            long sum = 0, n = 0;
            for (long y : blocks[oy])
                for (long x : blocks[ox])
                    sum += pixel(source, x, y), ++n;
            ASSERT_EQ(pixel(page, ox, oy), sum / n);
        }
    // The width shrinks to two thirds while the height grows: the 2-to-3 stretcher, lines repeated.
    CImg grow = source;
    tagRESOLUTIONCONVERTINFO r{72, 20, 36, 200, 360, 30, 30, 300, 300};
    ASSERT_EQ(convert(grow, r), 0);
    ASSERT_EQ(grow.getHeight(), 36);
    const auto v = spread(36, 30);
    long line = 0;
    for (long y = 0; y < 30; ++y)
        for (int64_t k = 0; k < v[y]; ++k, ++line) {
            EXPECT_EQ(pixel(grow, 0, line), (2 * pixel(source, 0, y) + pixel(source, 1, y)) / 3);
            EXPECT_EQ(pixel(grow, 1, line), (2 * pixel(source, 2, y) + pixel(source, 1, y)) / 3);
        }
}

TEST(ResolutionConvertStep, VectorFormsGiveThePlainFormsBytes) {
    // Every width up to a thousand at odd heights in blocks of two pixels and lines (the pair sums),
    // and in turn blocks of two with lines in fours, blocks of three, blocks of one and two; white and
    // black lines for the largest and smallest sums.
    struct Ratio {
        long outX, outY;
    } ratios[] = {{150, 150}, {150, 75}, {100, 100}, {200, 200}};
    // One random page made once; each smaller page takes its first bytes.
    const CImg pool = randomPage(3000, 14, 8, 77);
    for (int bits : {8, 24})
        for (long width = 1; width <= 1000; ++width) {
            const long height = 3 + 2 * (width % 6);
            CImg source;
            source.createImg(width, height, 8, bits / 8, 0, 300, 300);
            const size_t sync = static_cast<size_t>(source.getSync());
            std::memcpy(source.getImage(), pool.getImage() + width % 7, sync * static_cast<size_t>(height));
            std::memset(source.getImage(), 255, static_cast<size_t>(std::min(4L, height - 1)) * sync);
            std::memset(source.getImage() + (height - 1) * sync, 0, sync);
            // Past 128 pixels the other blocks at every fourth width.
            const int rounds = width <= 128 || width % 4 == 0 ? 2 : 1;
            for (int round = 0; round < rounds; ++round) {
                const Ratio& ratio = ratios[round == 0 ? 0 : 1 + width % 3];
                tagRESOLUTIONCONVERTINFO r = record(width, height, 300, 300, ratio.outX, ratio.outY);
                if (r.lOutWidth < 1 || r.lOutHeight < 1)
                    continue;
                CImg plain = source, wide = source;
                CResolutionConvertNormal a, b;
                a.setPlainForms(true);
                ASSERT_EQ(a.setInfo(plain, &r), 0);
                ASSERT_EQ(b.setInfo(wide, &r), 0);
                ASSERT_EQ(a.ResolutionConvertNormal(plain), 0);
                ASSERT_EQ(b.ResolutionConvertNormal(wide), 0);
                ASSERT_EQ(plain.getImageSize(), wide.getImageSize());
                ASSERT_EQ(plain.getWidth(), r.lOutWidth);
                ASSERT_EQ(std::memcmp(plain.getImage(), wide.getImage(), plain.getImageSize()), 0)
                    << bits << "-bit " << width << " x " << height << " to " << ratio.outX << "/" << ratio.outY;
            }
        }
}

TEST(ResolutionConvertStep, StripsGiveTheWholePage) {
    struct Ratio {
        long outX, outY;
    } ratios[] = {{200, 200}, {150, 100}, {100, 75}, {240, 240}, {400, 400}, {200, 360}, {600, 600}};
    const std::vector<std::vector<long>> cuttings = {{97}, {1, 96}, {10, 10, 10, 10, 57}, {3, 1, 1, 2, 90},
                                                     {50, 47}, {33, 33, 31}, {1, 1, 1, 1, 1, 1, 91}};
    for (int bits : {8, 24})
        for (const Ratio& ratio : ratios) {
            const CImg source = randomPage(61, 97, bits, unsigned(ratio.outX + ratio.outY + bits));
            const tagRESOLUTIONCONVERTINFO r = record(61, 97, 300, 300, ratio.outX, ratio.outY);
            CImg whole = source;
            CResolutionConvertNormal step;
            ASSERT_EQ(step.setInfo(whole, const_cast<tagRESOLUTIONCONVERTINFO*>(&r)), 0);
            ASSERT_EQ(step.ResolutionConvertNormal(whole), 0);
            ASSERT_EQ(whole.getHeight(), r.lOutHeight);
            ASSERT_EQ(whole.getWidth(), r.lOutWidth);
            for (const auto& cuts : cuttings) {
                CImg joined;
                ASSERT_EQ(convertStrips(source, r, cuts, joined), 0) << ratio.outX << "x" << ratio.outY;
                EXPECT_TRUE(geometry::samePixels(joined, whole)) << ratio.outX << "x" << ratio.outY << " " << cuts.size();
            }
        }
}

TEST(ResolutionConvertStep, StripThatCompletesNoLineStaysAndCountsTowardsTheNext) {
    const CImg source = randomPage(12, 6, 8, 5);
    const tagRESOLUTIONCONVERTINFO r = record(12, 6, 300, 300, 100, 100);
    // Lines 0-3 make the first output line, pixels 0-2 its first pixel.
    ASSERT_EQ(spread(2, 6), (std::vector<int64_t>{0, 0, 0, 1, 0, 1}));
    ASSERT_EQ(spread(4, 12)[2], 1);
    CResolutionConvertNormal step;
    CImg first;
    first.createImg(12, 2, 8, 1, 0, 300, 300);
    std::memcpy(first.getImage(), source.getImage(), 24);
    const CImg before = first;
    ASSERT_EQ(step.setInfoFirst(first, const_cast<tagRESOLUTIONCONVERTINFO*>(&r)), 0);
    ASSERT_EQ(step.IPFirst(first), 0);
    EXPECT_EQ(first.getYResolution(), 300);
    EXPECT_TRUE(geometry::samePixels(first, before));
    CImg next;
    next.createImg(12, 2, 8, 1, 0, 300, 300);
    std::memcpy(next.getImage(), source.getImage() + 24, 24);
    ASSERT_EQ(step.IPMiddle(next), 0);
    ASSERT_EQ(next.getHeight(), 1);
    ASSERT_EQ(next.getWidth(), 4);
    EXPECT_EQ(next.getYResolution(), 100);
    long sum = 0;
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 3; ++x)
            sum += pixel(source, x, y);
    EXPECT_EQ(pixel(next, 0, 0), sum / 12);
}

TEST(ResolutionConvertStep, RefusesLinesAndPagesItWasNotSetUpFor) {
    CResolutionConvertNormal step;
    CImg page = randomPage(40, 20, 8, 6);
    tagRESOLUTIONCONVERTINFO r = record(40, 20, 300, 300, 200, 200);
    EXPECT_EQ(step.setInfo(page, nullptr), 2);
    tagRESOLUTIONCONVERTINFO small = r;
    small.lSize = 64;
    EXPECT_EQ(step.setInfo(page, &small), 2);
    // A record for another width.
    tagRESOLUTIONCONVERTINFO wide = r;
    wide.lInWidth = 80;
    EXPECT_EQ(step.setInfo(page, &wide), 2);
    tagRESOLUTIONCONVERTINFO zero = r;
    zero.lOutWidth = 0;
    EXPECT_EQ(step.setInfo(page, &zero), 2);
    // Sides no page has are refused before any table is made for them.
    tagRESOLUTIONCONVERTINFO tall = r;
    tall.lOutHeight = kMaxPageSide + 1;
    EXPECT_EQ(step.setInfo(page, &tall), 2);
    tall.lOutHeight = kMaxPageSide;
    EXPECT_EQ(step.setInfo(page, &tall), 0);
    CImg sixteen;
    sixteen.createImg(40, 20, 16, 1, 0, 300, 300);
    EXPECT_EQ(step.setInfo(sixteen, &r), 2);
    // A strip of another width or kind after the first is refused and left as it was.
    ASSERT_EQ(step.setInfoFirst(page, &r), 0);
    ASSERT_EQ(step.IPFirst(page), 0);
    for (CImg other : {randomPage(41, 5, 8, 7), randomPage(39, 5, 8, 7), randomPage(40, 5, 24, 7)}) {
        const CImg before = other;
        EXPECT_EQ(step.IPMiddle(other), 2);
        EXPECT_TRUE(geometry::samePixels(other, before));
    }
    // Planes are refused.
    CImg planes = randomPage(40, 5, 24, 8, 1);
    CResolutionConvertNormal colour;
    ASSERT_EQ(colour.setInfo(planes, &r), 0);
    EXPECT_EQ(colour.IP(planes), 2);
}

TEST(ResolutionConvertStep, LinesBeyondTheRecordsPageAreDroppedNeverWrittenPast) {
    // The record says 10 lines; a page of 30 comes: only the first 10 make output lines.
    for (long outH : {5L, 14L, 40L}) {
        CImg page = randomPage(16, 30, 8, 9);
        tagRESOLUTIONCONVERTINFO r{72, 16, outH, 301, 301, 16, 10, 300, 300};
        CResolutionConvertNormal step;
        ASSERT_EQ(step.setInfo(page, &r), 0);
        ASSERT_EQ(step.ResolutionConvertNormal(page), 0);
        EXPECT_EQ(page.getHeight(), outH);
    }
}

TEST(ResolutionConvertStep, BilevelPagesAreSetUpButRefused) {
    CImg page = randomPage(64, 16, 1, 10);
    const CImg before = page;
    CResolutionConvertNormal step;
    tagRESOLUTIONCONVERTINFO r = record(64, 16, 300, 300, 200, 200);
    ASSERT_EQ(step.setInfo(page, &r), 0);
    EXPECT_EQ(step.mode(), 0);
    EXPECT_NE(dynamic_cast<const CStretchBinData*>(step.stretcher()), nullptr);
    EXPECT_EQ(step.IP(page), 2);
    EXPECT_EQ(step.IPFirst(page), 2);
    EXPECT_EQ(step.IPLast(page), 2);
    EXPECT_TRUE(geometry::samePixels(page, before));
    EXPECT_STREQ(step.getName(), "ResolutionConvert");
}

// Bicubic enlargement.

namespace {

struct Golden {
    long w, h, W, H;
    std::vector<int> in, out;
};

// Worked out from the rules apart from this code (long-hand integer arithmetic, truncation toward
// zero), the right end interpolated between the last two pixels and extrapolated beyond.
const Golden kGolden[] = {
    {8, 5, 16, 10, {130,183,14,238,127,26,80,57,190,240,126,194,52,127,6,110,208,143,93,199,81,36,71,227,64,67,0,2,107,110,84,85,148,160,101,104,93,100,196,152},
     {130,156,183,77,14,118,238,223,127,55,26,43,80,68,57,45,160,185,211,128,70,140,216,172,89,70,76,52,43,63,83,103,190,215,240,180,126,163,194,122,52,86,127,62,6,58,110,162,224,216,208,158,135,183,215,140,53,55,84,38,27,110,192,244,208,175,143,96,93,154,199,158,81,39,36,28,71,149,227,255,127,103,81,41,29,63,88,105,99,80,62,51,71,116,162,176,64,65,67,33,0,0,2,54,107,124,110,97,84,84,85,85,106,109,113,82,50,48,53,76,100,103,105,125,140,129,118,107,148,154,160,131,101,96,104,98,93,83,100,154,196,174,152,130,190,198,206,180,151,144,155,120,86,62,95,182,252,219,185,152}},
    {6, 4, 9, 7, {11,184,212,84,74,135,33,169,154,1,173,33,158,181,156,246,161,94,246,241,90,29,131,11},
     {11,126,193,212,221,0,74,114,155,23,124,176,179,96,27,129,94,67,51,128,161,149,17,85,182,81,0,109,147,165,161,203,217,175,112,50,182,192,177,137,183,215,152,97,51,232,231,187,100,39,136,135,60,11,255,255,197,62,0,54,118,22,0}},
    {7, 6, 28, 24, {183,206,9,214,187,192,4,231,23,92,100,60,125,236,176,181,128,236,55,188,151,18,221,46,106,174,185,75,174,141,47,159,162,156,90,40,76,158,247,82,24,41},
     {183,188,194,200,206,150,84,30,9,33,90,157,214,235,225,202,187,193,209,215,192,145,98,51,4,0,0,0,195,185,177,168,160,115,70,38,29,51,94,144,185,198,186,166,155,161,175,184,175,146,118,90,62,63,63,63,207,183,160,137,114,80,57,46,50,69,99,131,157,161,148,131,123,129,141,153,158,148,139,129,120,127,127,127,219,181,143,106,68,45,43,54,71,87,104,118,128,124,110,96,91,97,107,122,141,150,159,168,178,191,191,191,231,179,127,75,23,10,30,63,92,105,109,106,100,88,72,61,60,65,73,91,125,152,180,208,236,255,255,255,231,182,133,83,34,26,49,85,116,133,141,137,124,98,67,44,35,40,56,86,131,160,190,220,250,255,255,255,229,190,151,112,74,64,77,103,130,154,175,181,170,133,87,46,26,32,58,99,148,168,189,210,232,241,239,236,214,192,170,148,127,112,109,116,134,163,198,219,214,174,116,63,33,40,75,123,169,174,181,187,193,194,190,185,176,177,178,179,181,163,141,126,128,156,198,231,236,199,142,86,55,64,103,151,188,178,169,160,151,141,132,123,121,144,168,192,216,198,162,127,112,131,170,206,220,195,151,107,84,96,133,173,197,177,158,138,119,100,84,71,70,110,150,190,230,213,169,120,91,97,127,161,181,172,149,124,115,130,160,187,198,173,149,124,100,76,56,40,32,81,130,180,229,212,164,107,68,62,81,110,137,146,144,139,145,163,182,195,192,166,140,113,87,61,37,18,18,68,119,170,221,202,151,90,46,33,45,73,106,130,146,158,174,191,201,200,185,157,130,102,75,47,20,0,41,82,124,167,209,184,131,72,29,16,28,58,96,129,153,171,191,207,212,204,183,154,127,98,70,41,13,0,93,117,143,168,194,160,109,57,22,14,30,64,105,138,160,175,192,208,213,206,186,159,133,105,79,51,25,3,146,151,158,165,172,133,89,50,27,28,51,87,127,154,166,172,181,193,199,196,181,158,135,112,89,66,43,22,174,165,157,149,141,107,75,53,47,61,90,126,159,175,175,167,162,164,167,166,156,139,123,106,90,73,57,40,140,136,132,128,124,104,83,71,74,95,125,157,181,186,176,159,142,133,132,131,123,111,100,88,77,66,55,43,107,107,107,108,108,102,92,89,102,130,161,188,203,197,178,151,122,103,98,97,90,83,77,71,65,59,53,46,73,78,82,87,92,99,101,107,130,164,197,219,225,208,180,143,102,73,64,62,57,55,54,53,53,52,51,49,40,49,58,67,76,97,110,126,158,199,233,251,247,220,182,135,82,43,30,28,24,28,32,36,41,45,49,53,6,20,33,46,59,94,118,144,185,233,255,255,255,231,183,127,62,12,0,0,0,0,9,18,28,38,47,56,0,0,8,26,43,92,127,162,213,255,255,255,255,242,185,119,42,0,0,0,0,0,0,1,16,31,45,59,0,0,0,5,27,89,136,180,241,255,255,255,255,253,187,111,22,0,0,0,0,0,0,0,4,24,43,62}},
    {5, 4, 13, 9, {207,16,121,176,128,233,215,74,28,16,252,171,106,66,67,211,54,86,222,190},
     {207,135,60,9,42,108,155,172,173,154,135,117,98,218,174,129,89,86,98,104,111,109,96,83,71,58,229,214,199,170,131,89,54,51,45,38,31,26,19,246,242,239,216,162,95,33,18,7,6,6,6,6,254,235,216,186,152,111,62,42,29,30,31,34,35,243,205,167,128,110,104,94,97,99,96,94,92,89,225,175,124,78,67,86,116,147,167,158,150,143,134,206,144,79,26,23,68,138,198,236,222,209,195,181,188,114,35,0,0,51,159,247,255,255,255,246,226}},
    {8, 3, 8, 12, {76,30,215,150,72,232,86,232,249,162,245,140,149,240,206,75,57,193,91,255,173,92,45,251},
     {76,30,215,150,72,232,86,232,119,63,222,147,91,234,116,192,162,96,230,145,110,236,146,153,205,129,237,142,129,238,176,114,249,162,245,140,149,240,206,75,201,169,206,168,155,203,165,119,153,177,168,197,161,166,125,163,105,185,129,226,167,129,85,207,57,193,91,255,173,92,45,251,9,200,52,255,179,55,4,255,0,208,14,255,185,18,0,255,0,216,0,255,191,0,0,255}},
};

CImg greyPage(long w, long h, const std::vector<int>& values, long dpi) {
    CImg page;
    page.createImg(w, h, 8, 1, 0, dpi, dpi);
    for (long i = 0; i < w * h; ++i)
        page.getImage()[(i / w) * page.getSync() + i % w] = static_cast<unsigned char>(values[size_t(i)]);
    return page;
}

long bicubic(CImg& page, long W, long H) {
    CResolutionConvertNormal step;
    tagRESOLUTIONCONVERTINFO r{72, W, H, 600, 600, page.getWidth(), page.getHeight(), 100, 100};
    const long s = step.setInfo(page, &r);
    return s != 0 ? 100 + s : step.ResolutionConvertBicubic(page);
}

std::vector<int> expandLine(std::vector<unsigned char> x, long W) {
    CImg line;
    line.createImg(long(x.size()), 3, 8, 1, 0, 100, 100);
    std::memcpy(line.getImage(), x.data(), x.size());
    CBicubic engine(line, W, 6, long(x.size()), 3);
    EXPECT_EQ(engine.Initialize(), 0);
    std::vector<unsigned char> y(static_cast<size_t>(W));
    engine.ExpandLine(y.data(), x.data());
    return {y.begin(), y.end()};
}

} // namespace

TEST(BicubicEnlargement, GoldenPagesForEachRule) {
    for (const Golden& g : kGolden) {
        CImg page = greyPage(g.w, g.h, g.in, 100);
        ASSERT_EQ(bicubic(page, g.W, g.H), 0);
        ASSERT_EQ(page.getWidth(), g.W);
        ASSERT_EQ(page.getHeight(), g.H) << g.w << "x" << g.h;
        EXPECT_EQ(page.getXResolution(), 600);
        for (long y = 0; y < g.H; ++y)
            for (long x = 0; x < g.W; ++x)
                ASSERT_EQ(pixel(page, x, y), g.out[size_t(y * g.W + x)])
                    << g.w << "x" << g.h << " to " << g.W << "x" << g.H << " at " << x << "," << y;
    }
}

TEST(BicubicEnlargement, RulesChosenByRatio) {
    EXPECT_EQ(CBicubic::ruleFor(2 * 150, 150), CBicubic::Twice);      // 150 to 300 dpi
    EXPECT_EQ(CBicubic::ruleFor(4 * 100, 100), CBicubic::Quadruple);  // 100 to 400
    EXPECT_EQ(CBicubic::ruleFor(300, 200), CBicubic::TwoToThree);     // 200 to 300
    EXPECT_EQ(CBicubic::ruleFor(600, 200), CBicubic::General);        // 200 to 600
    EXPECT_EQ(CBicubic::GetInValue(0, -8), 262144);
    EXPECT_EQ(CBicubic::GetInValue(64, -8), 0);
    EXPECT_EQ(CBicubic::GetOutValue(64, -8), 0);
    EXPECT_EQ(CBicubic::GetOutValue(128, -8), 0);
    // Half a pixel in and out with a = -1: 5/8 and -1/8 of 2^18.
    EXPECT_EQ(CBicubic::GetInValue(32, -8), 163840);
    EXPECT_EQ(CBicubic::GetOutValue(96, -8), -32768);
}

TEST(BicubicEnlargement, RightEndValuesForWidthEight) {
    const std::vector<unsigned char> x = {10, 50, 90, 200, 30, 120, 240, 60};
    const auto twice = expandLine(x, 16);
    EXPECT_EQ(std::vector<int>(twice.end() - 3, twice.end()), (std::vector<int>{150, 60, 0}));
    const auto quad = expandLine(x, 32);
    EXPECT_EQ(std::vector<int>(quad.end() - 7, quad.end()), (std::vector<int>{195, 150, 105, 60, 15, 0, 0}));
    const auto three = expandLine(x, 12);
    EXPECT_EQ(std::vector<int>(three.end() - 3, three.end()), (std::vector<int>{240, 119, 0}));
    const auto general = expandLine(x, 24);
    EXPECT_EQ(std::vector<int>(general.end() - 8, general.end()),
              (std::vector<int>{185, 232, 240, 180, 121, 60, 0, 0}));
}

TEST(BicubicEnlargement, CubicSumsClampAtBothEnds) {
    const auto y = expandLine({0, 0, 0, 255, 255, 255, 0, 0}, 16);
    EXPECT_EQ(y, (std::vector<int>{0, 0, 0, 0, 0, 127, 255, 255, 255, 255, 255, 127, 0, 0, 0, 0}));
    // Before the clamps: (0 * 320 - 255 * 64) / 512 is below 0, (510 * 320 - 255 * 64) / 512 above 255.
}

TEST(BicubicEnlargement, PageGrowingByExactly1Point4IsInterpolatedBicubically) {
    for (long h : {5L, 45L, 100L}) {
        const CImg source = randomPage(9, h, 8, unsigned(h));
        const long H = h * 7 / 5;
        CImg viaIP = source, direct = source, averaged = source;
        tagRESOLUTIONCONVERTINFO r{72, 9, H, 301, 420, 9, h, 300, 300};
        CResolutionConvertNormal a, b, c;
        ASSERT_EQ(a.setInfo(viaIP, &r), 0);
        ASSERT_EQ(a.IP(viaIP), 0);
        ASSERT_EQ(b.setInfo(direct, &r), 0);
        ASSERT_EQ(b.ResolutionConvertBicubic(direct), 0);
        ASSERT_EQ(c.setInfo(averaged, &r), 0);
        ASSERT_EQ(c.ResolutionConvertNormal(averaged), 0);
        EXPECT_TRUE(geometry::samePixels(viaIP, direct)) << h;
        EXPECT_FALSE(geometry::samePixels(viaIP, averaged)) << h;
        // One line less and the page is averaged.
        CImg less = source;
        tagRESOLUTIONCONVERTINFO q = r;
        q.lOutHeight = H - 1;
        CResolutionConvertNormal d, e;
        ASSERT_EQ(d.setInfo(less, &q), 0);
        ASSERT_EQ(d.IP(less), 0);
        CImg plain = source;
        ASSERT_EQ(e.setInfo(plain, &q), 0);
        ASSERT_EQ(e.ResolutionConvertNormal(plain), 0);
        EXPECT_TRUE(geometry::samePixels(less, plain)) << h;
    }
}

TEST(BicubicEnlargement, NarrowerLinesWithTallerPageTakeTheAveragingPath) {
    // 600 x 300 dpi to 300 x 600: the line shrinks while the page grows.
    const CImg source = randomPage(40, 20, 24, 12);
    CImg viaIP = source, averaged = source;
    tagRESOLUTIONCONVERTINFO r{72, 20, 40, 300, 600, 40, 20, 600, 300};
    CResolutionConvertNormal a, b;
    ASSERT_EQ(a.setInfo(viaIP, &r), 0);
    ASSERT_EQ(a.IP(viaIP), 0);
    ASSERT_EQ(b.setInfo(averaged, &r), 0);
    ASSERT_EQ(b.ResolutionConvertNormal(averaged), 0);
    ASSERT_EQ(viaIP.getWidth(), 20);
    ASSERT_EQ(viaIP.getHeight(), 40);
    EXPECT_TRUE(geometry::samePixels(viaIP, averaged));
}

TEST(BicubicEnlargement, ColourSamplesFollowTheGreyRulesPerChannel) {
    for (const Golden& g : kGolden) {
        CImg colour;
        colour.createImg(g.w, g.h, 8, 3, 0, 100, 100);
        for (long i = 0; i < g.w * g.h; ++i)
            for (int k = 0; k < 3; ++k)
                colour.getImage()[(i / g.w) * colour.getSync() + (i % g.w) * 3 + k] =
                    static_cast<unsigned char>(k == 1 ? 255 - g.in[size_t(i)] : g.in[size_t(i)]);
        ASSERT_EQ(bicubic(colour, g.W, g.H), 0);
        for (long y = 0; y < g.H; ++y)
            for (long x = 0; x < g.W; ++x) {
                const int v = g.out[size_t(y * g.W + x)];
                ASSERT_EQ(pixel(colour, x, y, 0), v);
                ASSERT_EQ(pixel(colour, x, y, 2), v);
            }
    }
}

TEST(BicubicEnlargement, RefusesPagesOtherThanTheRecords) {
    CImg page = randomPage(8, 5, 8, 13);
    CResolutionConvertNormal step;
    tagRESOLUTIONCONVERTINFO r{72, 16, 10, 600, 600, 8, 6, 300, 300};
    ASSERT_EQ(step.setInfo(page, &r), 0);
    EXPECT_EQ(step.ResolutionConvertBicubic(page), 2); // 5 lines against the record's 6
    CBicubic none(nullptr, 16, 10, 8, 5);
    EXPECT_EQ(none.Initialize(), 2);
}
