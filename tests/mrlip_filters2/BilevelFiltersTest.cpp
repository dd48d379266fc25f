// Pattern filters and dot erasing on small drawn cases and on a generated page of type.
#include "Bits.h"
#include "Internal.h"
#include "MrlIp/BinFilter.h"
#include "Pages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

namespace {

using Rows = std::vector<std::string>;

Bits filtered(Bits in, uint32_t mode) {
    tagBINFILTERINFO rec{32, mode, 0, nullptr, nullptr};
    tagMRLIMAGEINFO d = in.desc();
    EXPECT_EQ(BinFilter(&d, &d, &rec), 0);
    EXPECT_EQ(d.lHeight, in.h);
    EXPECT_EQ(rec.hFilter, nullptr);
    return in;
}

Bits pageBits() {
    const auto& p = bitPage300();
    Bits b;
    b.w = p.width;
    b.h = p.height;
    b.sync = p.sync;
    b.px = p.bits;
    return b;
}

// The page through BinFilterStart/Cont/End in strips of the given heights; destSize, when not
// negative, is the image size each destination description announces.
Bits inStrips(const Bits& page, uint32_t mode, const std::vector<long>& heights, long long destSize = -1) {
    Bits src = page, out(page.w, page.h);
    tagBINFILTERINFO rec{32, mode, 0, nullptr, nullptr};
    long y = 0;
    // The last strip goes with the end call when there are several, else the end comes alone.
    for (size_t i = 0; i < heights.size(); ++i) {
        tagMRLIMAGEINFO s = src.desc(y, heights[i]);
        tagMRLIMAGEINFO d = out.desc(rec.lLines, page.h - rec.lLines);
        if (destSize >= 0)
            d.tImageSize = static_cast<uint64_t>(destSize);
        const bool last = i + 1 == heights.size() && i > 0;
        const int32_t r = i == 0 ? BinFilterStart(&d, &s, &rec) : last ? BinFilterEnd(&d, &s, &rec) : BinFilterCont(&d, &s, &rec);
        EXPECT_EQ(r, 1);
        y += heights[i];
    }
    if (heights.size() == 1) {
        tagMRLIMAGEINFO d = out.desc(rec.lLines, page.h - rec.lLines);
        if (destSize >= 0)
            d.tImageSize = static_cast<uint64_t>(destSize);
        EXPECT_EQ(BinFilterEnd(&d, nullptr, &rec), 1);
    }
    EXPECT_EQ(rec.lLines, page.h);
    EXPECT_EQ(rec.hFilter, nullptr);
    return out;
}

} // namespace

TEST(PatternFilter, SinglePatternsOfEachSet) {
    struct Case {
        uint32_t mode;
        Rows in, out;
    } cases[] = {
        {8, {".....", ".....", "..X..", ".....", "....."}, {".....", ".....", ".....", ".....", "....."}},
        {8, {".....", ".....", "..XX.", ".....", "....."}, {".....", ".....", "..XX.", ".....", "....."}},
        {4, {".....", ".XXX.", ".X.X.", ".XXX.", "....."}, {".....", ".XXX.", ".XXX.", ".XXX.", "....."}},
        {1, {".....", ".XXX.", ".X.X.", ".....", "....."}, {".....", ".XXX.", ".XXX.", ".....", "....."}},
        {2, {".....", ".....", "..X..", ".XXX.", "....."}, {".....", ".....", ".....", ".XXX.", "....."}},
        {0x200, {".....", ".....", ".X.X.", ".....", "....."}, {".....", ".....", ".XXX.", ".....", "....."}},
        {0x100, {".....", ".XXX.", "..X..", ".XXX.", "....."}, {".....", ".XXX.", ".....", ".XXX.", "....."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(Bits::from(c.in), c.mode).rows(), c.out) << "mode " << c.mode;
}

TEST(PatternFilter, KeepsFirstAndLastLinesAndFillsANotch) {
    Bits b(16, 10);
    for (long y = 0; y < 10; ++y)
        for (long x = 4; x < 9; ++x)
            b.set(x, y, true);
    b.set(6, 0, false);
    b.set(6, 9, false);
    b.set(4, 5, false); // a notch in the left side of the bar
    const Bits out = filtered(b, 3);
    EXPECT_FALSE(out.get(6, 0));
    EXPECT_FALSE(out.get(6, 9));
    EXPECT_TRUE(out.get(4, 5));
}

TEST(PatternFilter, GradedLevelSixPeelsOneLayerButNotTheEdgesOfThePage) {
    Bits b(16, 8);
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 16; ++x)
            b.set(x, y, x >= 2);
    const Bits out = filtered(b, 0x1000 | 0x2000 | 6);
    for (long y = 1; y < 7; ++y) {
        EXPECT_FALSE(out.get(2, y)) << y; // the left edge of the area
        EXPECT_TRUE(out.get(3, y)) << y;
        EXPECT_TRUE(out.get(15, y)) << y; // the last column is never changed
    }
    EXPECT_EQ(out.rows()[0], b.rows()[0]);
    EXPECT_EQ(out.rows()[7], b.rows()[7]);
    // Level 0 (and 7) changes nothing.
    EXPECT_EQ(filtered(b, 0x1000).rows(), b.rows());
    EXPECT_EQ(filtered(b, 0x1007 | 0x2000).rows(), b.rows());
}

TEST(PatternFilter, ChainOfLinksThenDotsWritesEveryLine) {
    Bits page = pageBits();
    const Bits chained = filtered(page, 0x109);
    const Bits twice = filtered(filtered(page, 0x100), 0x9);
    EXPECT_EQ(chained.px, twice.px);
    EXPECT_NE(chained.px, page.px);
}

TEST(PatternFilter, WordPathEqualsThePlainPath) {
    const Bits page = pageBits();
    Bits noisy = page;
    std::mt19937 rng(3);
    for (auto& b : noisy.px)
        b ^= static_cast<unsigned char>((rng() & 0x7) == 0 ? 1u << (rng() % 8) : 0);
    for (const Bits* p : {&page, static_cast<const Bits*>(&noisy)})
        for (uint32_t mode : {1u, 2u, 3u, 4u, 8u, 0xFu, 0x100u, 0x200u, 0x300u, 0x30Fu}) {
            Mrl::detail::setVectorPathsForTesting(false);
            const Bits plain = filtered(*p, mode);
            Mrl::detail::setVectorPathsForTesting(true);
            const Bits words = filtered(*p, mode);
            EXPECT_EQ(words.px, plain.px) << "mode " << mode;
        }
}

namespace {

// The filter rule walked pixel by pixel: each inner line is filtered against the line above it as
// the filter left it (the plain filter) or as it was in the source (the graded one), and the line
// below from the source; the plain filter covers every pixel of the line's bytes, the graded one
// never the line's last pixel, with black left of the line when its polarity bit is set.
Bits referenceFilter(const Bits& in, uint32_t mode) {
    unsigned char table[512];
    Mrl::detail::binFilterTable(mode, table);
    const bool graded = (mode & 0x1000) != 0, leftBlack = graded && (mode & 0x2000) != 0;
    const long span = graded ? in.w - 1 : in.sync * 8;
    Bits out = in;
    auto at = [&](const Bits& b, long x, long y) -> unsigned {
        if (x < 0)
            return leftBlack;
        return x < b.sync * 8 && b.get(x, y);
    };
    for (long y = 1; y + 1 < in.h; ++y)
        for (long x = 0; x < span; ++x) {
            const Bits& above = graded ? in : out;
            unsigned n = 0;
            for (long dx = -1; dx <= 1; ++dx)
                n = n << 1 | at(above, x + dx, y - 1);
            for (long dx = -1; dx <= 1; ++dx)
                n = n << 1 | at(in, x + dx, y);
            for (long dx = -1; dx <= 1; ++dx)
                n = n << 1 | at(in, x + dx, y + 1);
            if (table[n])
                out.set(x, y, !in.get(x, y));
        }
    return out;
}

} // namespace

TEST(PatternFilter, PlainFilterSeesFilteredLinesAboveAndGradedOnlyTheSource) {
    std::mt19937 rng(11);
    for (long w : {9L, 16L, 23L}) {
        Bits noise(w, 14);
        for (long y = 0; y < noise.h; ++y)
            for (long x = 0; x < w; ++x)
                noise.set(x, y, (rng() % 3) != 0);
        for (uint32_t mode : {1u, 2u, 3u, 0xFu, 0x200u, 0x1000u | 6u, 0x3000u | 6u, 0x1000u | 2u, 0x3000u | 4u}) {
            for (bool vector : {false, true}) {
                Mrl::detail::setVectorPathsForTesting(vector);
                EXPECT_EQ(filtered(noise, mode).rows(), referenceFilter(noise, mode).rows())
                    << "mode " << mode << " width " << w << " vector " << vector;
            }
        }
    }
    Mrl::detail::setVectorPathsForTesting(true);
}

TEST(PatternFilter, OneLinePageIsCopied) {
    Bits b = Bits::from({"X.X.X.XX"});
    Bits out(8, 1);
    std::memset(out.px.data(), 0x5A, out.px.size());
    out.h = 1;
    tagBINFILTERINFO rec{32, 3, 0, nullptr, nullptr};
    tagMRLIMAGEINFO s = b.desc(), d = out.desc();
    d.lHeight = 1;
    EXPECT_EQ(BinFilter(&d, &s, &rec), 0);
    EXPECT_EQ(out.px, b.px);
}

TEST(PatternFilter, StripsGiveTheWholePage) {
    const Bits page = pageBits();
    std::mt19937 rng(5);
    for (uint32_t mode : {3u, 0x30Fu, 0x1000u | 0x2000u | 4u, 0x1000u | 2u}) {
        const Bits whole = filtered(page, mode);
        std::vector<std::vector<long>> cuts = {{3, 1, 1, page.h - 5}, {page.h}, {2, 1, page.h - 3}, {1, 1, page.h - 2}};
        std::vector<long> random;
        for (long left = page.h; left > 0;) {
            const long n = std::min<long>(left, std::uniform_int_distribution<long>(1, 40)(rng));
            random.push_back(n);
            left -= n;
        }
        if (random[0] < 3 && random.size() > 1) {
            random[1] += random[0];
            random.erase(random.begin());
        }
        cuts.push_back(random);
        for (const auto& c : cuts)
            EXPECT_EQ(inStrips(page, mode, c).px, whole.px) << "mode " << mode << " first strip " << c[0];
    }
}

// The destination of a strip is wrapped as it stands: its image size is its rows times its height,
// whatever the caller announced; so is the destination of an end call without a strip.
TEST(PatternFilter, StripDestinationsSizeIsTheirRowsTimesTheirHeight) {
    const Bits page = pageBits();
    for (uint32_t mode : {3u, 0x30Fu, 0x1000u | 2u}) {
        const Bits whole = filtered(page, mode);
        for (long long size : {0LL, 1LL}) {
            EXPECT_EQ(inStrips(page, mode, {3, 7, page.h - 10}, size).px, whole.px) << "mode " << mode << " size " << size;
            EXPECT_EQ(inStrips(page, mode, {page.h}, size).px, whole.px) << "mode " << mode << " size " << size;
        }
    }
    Bits src = page, out(page.w, page.h);
    tagBINFILTERINFO rec{32, 3, 0, nullptr, nullptr};
    tagMRLIMAGEINFO s = src.desc(0, 5);
    tagMRLIMAGEINFO d = out.desc(0, page.h);
    d.tImageSize = 0;
    EXPECT_EQ(BinFilterStart(&d, &s, &rec), 1);
    EXPECT_EQ(d.tImageSize, static_cast<uint64_t>(out.sync * page.h));
    ReleaseBinFilterHandle(&rec);
}

TEST(PatternFilter, StripOfOneLineAfterATwoLineFirstStripContinuesThePage) {
    const Bits page = pageBits();
    const Bits whole = filtered(page, 3);
    EXPECT_EQ(inStrips(page, 3, {2, 1, 1, page.h - 4}).px, whole.px);
}

TEST(PatternFilter, RefusesAStripOfAnotherWidthAndWritesNothing) {
    Bits page(32, 10), other(24, 4), out(32, 10);
    tagBINFILTERINFO rec{32, 3, 0, nullptr, nullptr};
    tagMRLIMAGEINFO s = page.desc(0, 5), d = out.desc();
    ASSERT_EQ(BinFilterStart(&d, &s, &rec), 1);
    std::memset(out.px.data(), 0x33, out.px.size());
    const auto before = out.px;
    tagMRLIMAGEINFO s2 = other.desc(), d2 = out.desc(rec.lLines, 10 - rec.lLines);
    EXPECT_EQ(BinFilterCont(&d2, &s2, &rec), 0);
    EXPECT_EQ(IpGetLastError(), Mrl::MRL_INVALID_PARAM);
    EXPECT_EQ(out.px, before);
    // A destination too small for the lines due is refused too.
    tagMRLIMAGEINFO s3 = page.desc(5, 5), d3 = out.desc(rec.lLines, 2);
    EXPECT_EQ(BinFilterEnd(&d3, &s3, &rec), 0);
    EXPECT_EQ(out.px, before);
    // Releasing the filters clears the last error, as every function of the family does.
    ReleaseBinFilterHandle(&rec);
    EXPECT_EQ(rec.hFilter, nullptr);
    EXPECT_EQ(IpGetLastError(), 0);
    // A grey page is no bilevel page.
    tagMRLIMAGEINFO grey = page.desc();
    grey.lBps = 8;
    tagBINFILTERINFO rec2{32, 3, 0, nullptr, nullptr};
    EXPECT_EQ(BinFilter(&grey, &grey, &rec2), -1);
}

TEST(PatternFilter, RefusesWidthsItsLinesCannotHold) {
    // Lines of four bytes claiming widths near the largest long: the bytes a line needs must
    // not wrap round to pass the check.
    for (long width : {LONG_MAX, LONG_MAX - 3, LONG_MAX - 7}) {
        Bits page(32, 5), out(32, 5);
        page.set(9, 2, true);
        std::memset(out.px.data(), 0x33, out.px.size());
        const auto before = out.px;
        tagMRLIMAGEINFO s = page.desc(), d = out.desc();
        s.lWidth = width;
        tagBINFILTERINFO rec{32, 3, 0, nullptr, nullptr};
        EXPECT_EQ(BinFilter(&d, &s, &rec), -1) << width;
        EXPECT_EQ(BinFilterStart(&d, &s, &rec), 0) << width;
        ReleaseBinFilterHandle(&rec);
        EXPECT_EQ(out.px, before) << width;
    }
}

namespace {

Bits erased(Bits in, uint32_t zeroIsWhite) {
    tagERASEDOTINFO rec{16, zeroIsWhite, nullptr};
    tagMRLIMAGEINFO d = in.desc();
    EXPECT_EQ(EraseDot(&d, &d, &rec), 1);
    EXPECT_EQ(rec.hEraseDot, nullptr);
    return in;
}

} // namespace

TEST(EraseDot, SpecksThatFitAThreeByThreeBlockAlone) {
    struct Case {
        const char* what;
        Rows in, out;
    } cases[] = {
        {"single pixel", {".......", ".......", "...X...", ".......", "......."},
         {".......", ".......", ".......", ".......", "......."}},
        {"3x3 block", {".......", ".XXX...", ".XXX...", ".XXX...", "......."},
         {".......", ".......", ".......", ".......", "......."}},
        {"3x4 block stays", {"........", ".XXXX...", ".XXXX...", ".XXXX...", "........", "........"},
         {"........", ".XXXX...", ".XXXX...", ".XXXX...", "........", "........"}},
        {"line across stays", {".......", ".......", "XXXXXXX", ".......", "......."},
         {".......", ".......", "XXXXXXX", ".......", "......."}},
        {"edge speck stays", {"X......", ".......", ".......", ".......", "......X"},
         {"X......", ".......", ".......", ".......", "......X"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(erased(Bits::from(c.in), 1).rows(), c.out) << c.what;
}

TEST(EraseDot, DiagonalKeepsOnlyItsEndPixels) {
    Bits b(10, 10);
    for (long i = 0; i < 10; ++i)
        b.set(i, i, true);
    const Bits out = erased(b, 1);
    for (long y = 0; y < 10; ++y)
        for (long x = 0; x < 10; ++x)
            EXPECT_EQ(out.get(x, y), (x == 0 && y == 0) || (x == 9 && y == 9)) << x << "," << y;
}

TEST(EraseDot, BothPassesRemoveDarkAndLightSpecks) {
    Bits b(12, 12);
    for (long y = 0; y < 12; ++y)
        for (long x = 6; x < 12; ++x)
            b.set(x, y, true);
    b.set(2, 5, true);  // dark speck on white
    b.set(9, 6, false); // light speck in black
    const Bits once = erased(b, 1);
    EXPECT_FALSE(once.get(2, 5));
    EXPECT_FALSE(once.get(9, 6));
    const Bits both = erased(erased(b, 0), 1);
    EXPECT_FALSE(both.get(2, 5));
    EXPECT_TRUE(both.get(9, 6));
    EXPECT_TRUE(both.get(7, 6));
}

TEST(EraseDot, StripsHoldFourLinesAndTheEndDeliversThem) {
    Bits page(16, 12), out(16, 12);
    page.set(5, 6, true);
    tagERASEDOTINFO rec{16, 1, nullptr};
    tagMRLIMAGEINFO s = page.desc(0, 3);
    EXPECT_EQ(EraseDotStart(nullptr, &s, &rec), 0);
    tagMRLIMAGEINFO d = out.desc(0, 0);
    EXPECT_EQ(EraseDotStart(&d, &s, &rec), 0);
    tagMRLIMAGEINFO s2 = page.desc(3, 7);
    EXPECT_EQ(EraseDotCont(nullptr, &s2, &rec), 6);
    tagMRLIMAGEINFO d2 = out.desc(0, 6);
    EXPECT_EQ(EraseDotCont(&d2, &s2, &rec), 6);
    tagMRLIMAGEINFO s3 = page.desc(10, 2);
    s3.lHeight = 0;
    tagMRLIMAGEINFO d3 = out.desc(6, 6);
    EXPECT_EQ(EraseDotEnd(&d3, &s3, &rec), 4);
    EXPECT_EQ(rec.hEraseDot, nullptr);
    tagMRLIMAGEINFO s4 = page.desc(10, 2);
    tagMRLIMAGEINFO d4 = out.desc(10, 2);
    EXPECT_EQ(EraseDotCont(&d4, &s4, &rec), -1); // no handle any more
    EXPECT_FALSE(out.get(5, 6));
}

TEST(EraseDot, RefusesImagesThatDoNotMatchWithoutTouchingThem) {
    Bits src(16, 8), dst(16, 8), narrow(8, 8), low(16, 6);
    src.set(5, 4, true);
    std::memset(dst.px.data(), 0xA5, dst.px.size());
    const auto before = dst.px, srcBefore = src.px;
    tagERASEDOTINFO rec{16, 1, nullptr};
    tagMRLIMAGEINFO s = src.desc(), d = dst.desc(), n = narrow.desc(), l = low.desc();
    EXPECT_EQ(EraseDot(&n, &s, &rec), -1);
    EXPECT_EQ(EraseDot(&l, &s, &rec), -1);
    tagMRLIMAGEINFO wide = d;
    wide.lSync = 4;
    EXPECT_EQ(EraseDot(&wide, &s, &rec), -1);
    tagMRLIMAGEINFO grey = d;
    grey.lBps = 8;
    EXPECT_EQ(EraseDot(&grey, &s, &rec), -1);
    tagMRLIMAGEINFO shortBuffer = d;
    shortBuffer.tImageSize = 8;
    EXPECT_EQ(EraseDot(&shortBuffer, &s, &rec), -1);
    EXPECT_EQ(dst.px, before);
    EXPECT_EQ(src.px, srcBefore);
    tagERASEDOTINFO small{15, 1, nullptr};
    EXPECT_EQ(EraseDot(&d, &s, &small), -1);
    EXPECT_EQ(EraseDot(&d, &s, nullptr), -1);
    // A strip destination with fewer lines than it is due.
    tagMRLIMAGEINFO first = src.desc(0, 8), room = dst.desc(0, 3);
    EXPECT_EQ(EraseDotStart(&room, &first, &rec), -1);
    EXPECT_EQ(dst.px, before);
    ReleaseEraseDotHandle(&rec);
    EXPECT_EQ(rec.hEraseDot, nullptr);
}

namespace {

// The window walk pixel by pixel: 5 x 5 windows line by line, the 3 x 3 inner block kept where it
// reaches a ring pixel through side steps, the advances 4, 3 and 1 stopping at w - 5.
Bits walked(Bits in, bool zeroIsWhite) {
    const long w = in.w, h = in.h;
    auto on = [&](long x, long y) { return in.get(x, y) == zeroIsWhite; };
    if (w < 5 || h < 5)
        return in;
    for (long y = 0; y + 5 <= h; ++y)
        for (long x = 0;;) {
            int inner = 0, ring = 0;
            for (long r = 1; r <= 3; ++r)
                for (long c = 1; c <= 3; ++c)
                    inner += on(x + c, y + r);
            for (long k = 1; k <= 3; ++k)
                ring += on(x + k, y) + on(x + k, y + 4) + on(x, y + k) + on(x + 4, y + k);
            long advance = 1;
            if (inner == 9 && ring > 0) {
                advance = 4;
            } else if (inner == 0) {
                advance = 3;
            } else {
                bool linked[5][5] = {};
                for (bool grew = true; grew;) {
                    grew = false;
                    for (long r = 1; r <= 3; ++r)
                        for (long c = 1; c <= 3; ++c) {
                            if (linked[r][c] || !on(x + c, y + r))
                                continue;
                            const long nb[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
                            for (const auto& n : nb) {
                                const bool isRing = n[0] == 0 || n[0] == 4 || n[1] == 0 || n[1] == 4;
                                if (isRing ? on(x + n[1], y + n[0]) : linked[n[0]][n[1]]) {
                                    linked[r][c] = grew = true;
                                    break;
                                }
                            }
                        }
                }
                for (long r = 1; r <= 3; ++r)
                    for (long c = 1; c <= 3; ++c)
                        if (on(x + c, y + r) && !linked[r][c])
                            in.set(x + c, y + r, !zeroIsWhite);
            }
            if (x >= w - 5)
                break;
            x = std::min(x + advance, w - 5);
        }
    return in;
}

Bits randomBits(long w, long h, long padding, double density, std::mt19937& rng) {
    Bits b(w, h, padding);
    std::bernoulli_distribution set(density);
    for (auto& byte : b.px)
        byte = static_cast<unsigned char>(rng()); // the bits past the width stay random
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            b.set(x, y, set(rng));
    return b;
}

} // namespace

TEST(EraseDot, EveryWindowIsWalkedAsThePixelByPixelWalk) {
    std::mt19937 rng(7);
    for (long w : {5L, 6L, 7L, 8L, 9L, 13L, 16L, 29L, 64L, 67L})
        for (long h : {5L, 6L, 11L})
            for (double density : {0.03, 0.15, 0.4, 0.7, 0.97})
                for (long padding : {0L, 2L})
                    for (uint32_t zeroIsWhite : {0u, 1u}) {
                        const Bits in = randomBits(w, h, padding, density, rng);
                        const Bits want = walked(in, zeroIsWhite != 0);
                        const Bits got = erased(in, zeroIsWhite);
                        ASSERT_EQ(got.rows(), want.rows()) << w << "x" << h << " density " << density
                                                           << " zero is white " << zeroIsWhite;
                        ASSERT_EQ(got.px, want.px) << "bytes past the width changed";
                    }
}

TEST(EraseDot, StripsOfAnyHeightsGiveTheWholeImage) {
    std::mt19937 rng(11);
    const std::vector<std::vector<long>> cuts = {{40}, {1, 39}, {3, 3, 3, 31}, {4, 0, 5, 31}, {7, 13, 1, 2, 17},
                                                 {39, 1}, {2, 2, 2, 2, 2, 30}};
    for (uint32_t zeroIsWhite : {0u, 1u})
        for (const auto& heights : cuts) {
            Bits page = randomBits(37, 40, 1, zeroIsWhite ? 0.2 : 0.8, rng);
            const Bits whole = erased(page, zeroIsWhite);
            Bits out(37, 40, 1);
            tagERASEDOTINFO rec{16, zeroIsWhite, nullptr};
            long y = 0, done = 0;
            for (size_t i = 0; i < heights.size(); ++i) {
                tagMRLIMAGEINFO s = page.desc(y, heights[i]);
                auto call = i == 0 ? EraseDotStart : EraseDotCont;
                const int64_t due = call(nullptr, &s, &rec);
                tagMRLIMAGEINFO d = out.desc(done, due);
                ASSERT_EQ(call(&d, &s, &rec), due);
                done += due;
                y += heights[i];
            }
            tagMRLIMAGEINFO none = page.desc(40, 0);
            const int64_t rest = EraseDotEnd(nullptr, &none, &rec);
            tagMRLIMAGEINFO d = out.desc(done, rest);
            ASSERT_EQ(EraseDotEnd(&d, &none, &rec), rest);
            EXPECT_EQ(done + rest, 40);
            EXPECT_EQ(rec.hEraseDot, nullptr);
            for (long line = 0; line < 40; ++line)
                for (long x = 0; x < 37; ++x)
                    ASSERT_EQ(out.get(x, line), whole.get(x, line)) << x << "," << line << " strips of " << heights[0];
        }
}

TEST(EraseDot, RefusesWidthsItsLinesCannotHold) {
    // Five lines of two bytes claiming widths near the largest long: the line length needed
    // for them must not wrap round to pass the check.
    for (long width : {LONG_MAX, LONG_MAX - 3, LONG_MAX - 7}) {
        Bits b(16, 5);
        b.set(3, 2, true);
        const auto before = b.px;
        tagMRLIMAGEINFO d = b.desc();
        d.lWidth = width;
        tagERASEDOTINFO rec{16, 1, nullptr};
        EXPECT_EQ(EraseDot(&d, &d, &rec), -1) << width;
        EXPECT_EQ(EraseDotStart(nullptr, &d, &rec), -1) << width;
        ReleaseEraseDotHandle(&rec);
        EXPECT_EQ(b.px, before) << width;
    }
}

TEST(EraseDot, CleansPaperDirtButKeepsTheType) {
    Bits page = pageBits();
    const Bits out = erased(page, 1);
    long removed = 0, kept = 0;
    for (size_t i = 0; i < page.px.size(); ++i) {
        removed += __builtin_popcount(page.px[i] & ~out.px[i]);
        kept += __builtin_popcount(out.px[i]);
        EXPECT_EQ(out.px[i] & ~page.px[i], 0) << "a pixel was set";
    }
    EXPECT_GT(removed, 0);
    EXPECT_GT(kept, 100 * removed);
}
