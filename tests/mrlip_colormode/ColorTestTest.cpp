// The colour test: reduction, the fringe window, the halftone filter, line and run counting,
// strips against whole pages, and the refusals.
#include "DetectColorInternal.h"
#include "MrlIp/ReduceMoire.h"
#include "Pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace {

using namespace cmtest;

struct Outcome {
    int32_t rc;
    uint32_t isColor, runs;
};

// Operation 0, then the page in strips of the given heights (cycled; 0: whole page), then release.
Outcome colourTest(Rgb& page, tagDETECT_COLOR_INFO r, std::vector<long> strips = {}) {
    r.lType = 0;
    r.hDetectColor = nullptr;
    int32_t rc = IsColorImage(nullptr, &r);
    if (rc != 0)
        return {rc, 0, 0};
    if (strips.empty()) {
        tagMRLIMAGEINFO d = page.desc();
        r.lType = 5;
        rc = IsColorImage(&d, &r);
    } else {
        long y = 0;
        for (size_t i = 0; y < page.h && rc == 0; ++i) {
            const long n = std::min(strips[i % strips.size()], page.h - y);
            tagMRLIMAGEINFO d = page.desc(y, n);
            r.lType = y == 0 ? 1 : 2;
            rc = IsColorImage(&d, &r);
            y += n;
        }
        r.lType = 3;
        if (rc == 0)
            rc = IsColorImage(nullptr, &r);
    }
    r.lType = 4;
    EXPECT_EQ(IsColorImage(nullptr, &r), 0);
    EXPECT_EQ(r.hDetectColor, nullptr);
    return {rc, r.dwIsColor, r.dwColorLines};
}

tagDETECT_COLOR_INFO plainRecord(const Rgb& page, uint32_t size = 424) {
    tagDETECT_COLOR_INFO r{};
    r.dwSize = size;
    r.lWidth = page.w;
    r.lHeight = page.h;
    r.lXResolution = r.lYResolution = page.dpi;
    return r;
}

std::vector<unsigned char> reduce(Rgb& page, long rdpi, std::vector<long> strips, bool window, bool plain = false) {
    Mrl::detail::CMrlResCon c;
    c.setPlain(plain);
    c.init(page.w, page.h, page.dpi, page.dpi, rdpi, rdpi);
    if (window)
        c.setWindow(Mrl::detail::colorThresholdTable(2).data(), 0, 50, 0);
    for (long y = 0, i = 0; y < page.h; ++i) {
        const long n = strips.empty() ? page.h : std::min(strips[size_t(i) % strips.size()], page.h - y);
        c.image(page.desc(y, n));
        y += n;
    }
    tagMRLIMAGEINFO d{};
    std::vector<unsigned char> out;
    c.getResultImage(d, out);
    return out;
}

TEST(ColourTestReducer, AveragesBlocksOfTheScanIntoTheReducedPage) {
    // 4800 columns at 600 dpi: 600 columns, each the mean of the block its spread tables close
    // (8 x 8 pixels almost everywhere).
    Rgb page(4800, 64, 600);
    std::mt19937 rng(3);
    for (auto& v : page.px)
        v = static_cast<unsigned char>(rng());
    const std::vector<unsigned char> out = reduce(page, 75, {}, false);
    ASSERT_EQ(out.size(), 600u * 8 * 3);
    auto blocks = [](long out, long in) {
        std::vector<long> ends;
        const std::vector<int16_t> t = Mrl::detail::makeSpreadCountTable(out, in);
        for (long i = 0; i < in; ++i)
            if (t[size_t(i)] != 0)
                ends.push_back(i + 1);
        return ends;
    };
    const std::vector<long> xs = blocks(600, 4800), ys = blocks(8, 64);
    ASSERT_EQ(xs.size(), 600u);
    long eights = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        eights += xs[i] - (i ? xs[i - 1] : 0) == 8;
    EXPECT_GT(eights, 590);
    for (size_t oy = 0; oy < ys.size(); ++oy)
        for (size_t ox = 0; ox < xs.size(); ++ox)
            for (int c = 0; c < 3; ++c) {
                int sum = 0, n = 0;
                for (long y = oy ? ys[oy - 1] : 0; y < ys[oy]; ++y)
                    for (long x = ox ? xs[ox - 1] : 0; x < xs[ox]; ++x, ++n)
                        sum += page.at(x, y)[c];
                ASSERT_EQ(out[(oy * 600 + ox) * 3 + size_t(c)], sum / n) << ox << "," << oy;
            }
}

TEST(ColourTestReducer, TheVectorFormsGiveThePlainReduction) {
    // Widths about the vector groups (32 samples summed, 8 quotients), odd sizes, strips, the
    // window, and pages near 255 where the sums are largest.
    const long widths[] = {1, 2, 3, 5, 8, 11, 16, 17, 31, 33, 64, 101, 551};
    const long heights[] = {1, 3, 8, 61, 130};
    long compared = 0;
    const long resolutions[][2] = {{200, 75}, {300, 75}, {600, 75}, {75, 75}, {200, 150}, {100, 75}, {1200, 15}};
    std::mt19937 rng(11);
    for (long w : widths)
        for (long h : heights)
            for (const auto& dpi : resolutions)
                for (int content = 0; content < 2; ++content) {
                    if (w * dpi[1] / dpi[0] < 1 || h * dpi[1] / dpi[0] < 1)
                        continue; // nothing to reduce to
                    Rgb page(w, h, dpi[0]);
                    for (auto& v : page.px)
                        v = static_cast<unsigned char>(content == 0 ? rng() : 255 - rng() % 3);
                    for (bool window : {false, true})
                        for (const std::vector<long>& strips : {std::vector<long>{}, std::vector<long>{1, 7}}) {
                            const auto fast = reduce(page, dpi[1], strips, window);
                            const auto plain = reduce(page, dpi[1], strips, window, true);
                            ASSERT_EQ(fast, plain) << w << " x " << h << " at " << dpi[0] << " to " << dpi[1]
                                                   << (window ? " windowed" : "") << " in " << strips.size()
                                                   << " strip sizes";
                            ++compared;
                        }
                }
    EXPECT_GT(compared, 500);
    // Output lines of more than 257 lines (1200 to 5 dpi: about 267), past what 16-bit column sums
    // hold.
    for (long w : {241L, 301L}) {
        Rgb page(w, 2400, 1200);
        for (auto& v : page.px)
            v = static_cast<unsigned char>(255 - rng() % 2);
        for (const std::vector<long>& strips : {std::vector<long>{}, std::vector<long>{1, 7}})
            ASSERT_EQ(reduce(page, 5, strips, false), reduce(page, 5, strips, false, true)) << w;
    }
}

TEST(ColourTestReducer, BlocksOfMoreThan128PixelsAverageWithoutWrapping) {
    // 1200 dpi to 75 dpi: 256 pixels per output pixel.
    Rgb page(480, 64, 1200, 200);
    for (unsigned char v : reduce(page, 75, {}, false))
        ASSERT_EQ(v, 200);
    // A caller's own low resolution on a 600 dpi page: 24 x 24 pixels.
    Rgb p600(480, 96, 600, 250);
    for (unsigned char v : reduce(p600, 25, {}, false))
        ASSERT_EQ(v, 250);
}

TEST(ColourTestReducer, StripsOfAnotherWidthReadAsThePagesWidthBlackPastTheirPixels) {
    // A 40-pixel page at 600 dpi whose strips of lines 20 to 27 hold fewer or more pixels than the
    // page: its columns past a narrow strip's pixels are black, those past the page's width unread.
    // Every form of the reducer gives the page with those columns black.
    std::mt19937 rng(5);
    for (long stripWidth : {1L, 12L, 39L, 41L, 48L})
        for (bool window : {false, true})
            for (bool plain : {false, true}) {
                Rgb scan(48, 64, 600);
                for (auto& v : scan.px)
                    v = static_cast<unsigned char>(150 + rng() % 100);
                auto reduceAs = [&](bool narrowStrips, Rgb& source) {
                    Mrl::detail::CMrlResCon c;
                    c.setPlain(plain);
                    c.init(40, 64, 600, 600, 75, 75);
                    if (window)
                        c.setWindow(Mrl::detail::colorThresholdTable(2).data(), 0, 50, 0);
                    for (long y = 0; y < 64; y += 4)
                        c.image(source.desc(y, 4, narrowStrips && y >= 20 && y < 28 ? stripWidth : 40));
                    tagMRLIMAGEINFO d{};
                    std::vector<unsigned char> out;
                    c.getResultImage(d, out);
                    return out;
                };
                Rgb blackened = scan;
                if (stripWidth < 40)
                    blackened.fill(stripWidth, 20, 48, 28, 0, 0, 0);
                EXPECT_EQ(reduceAs(true, scan), reduceAs(false, blackened))
                    << "strips of " << stripWidth << (window ? ", windowed" : "") << (plain ? ", plain" : "");
            }
}

TEST(ColourTestReducer, AColourPageAt1200DpiIsDecidedAsItsTwinAt600) {
    Rgb p600(mrlsynth::colourPrintPage(pixels(100, 600), pixels(70, 600), 600));
    Rgb p1200(pixels(100, 1200), pixels(70, 1200), 1200);
    for (long y = 0; y < p1200.h; ++y)
        for (long x = 0; x < p1200.w; ++x)
            std::memcpy(p1200.at(x, y), p600.at(std::min(x / 2, p600.w - 1), std::min(y / 2, p600.h - 1)), 3);
    const Outcome a = colourTest(p600, chainColorRecord(p600.w, p600.h, 600));
    const Outcome b = colourTest(p1200, chainColorRecord(p1200.w, p1200.h, 1200));
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(a.isColor, 1u);
    EXPECT_EQ(b.isColor, 1u);
    EXPECT_NEAR(double(a.runs), double(b.runs), 1.0);
}

TEST(ColourTestWindow, PaintsColourPixelsBesideDarkLinesOnly) {
    // A red pixel whose neighbour two lines above is black is painted; with white neighbours not.
    Rgb page(8, 12, 300, 255);
    page.fill(2, 3, 3, 4, 0, 0, 0); // black, line 3
    page.fill(2, 5, 3, 6, 255, 0, 0);
    page.fill(5, 5, 6, 6, 255, 0, 0);
    tagMRLIMAGEINFO d = page.desc();
    ASSERT_EQ(ReviseColorGap(&d), 0);
    EXPECT_EQ(page.at(2, 5)[0], 0);
    EXPECT_EQ(page.at(5, 5)[0], 255);
    EXPECT_EQ(page.at(5, 5)[1], 0);
    // The last two lines never leave the window: they stay as they were.
    Rgb tail(4, 6, 300, 255);
    tail.fill(0, 2, 4, 3, 0, 0, 0);
    tail.fill(0, 4, 4, 6, 255, 0, 0);
    d = tail.desc();
    ASSERT_EQ(ReviseColorGap(&d), 0);
    EXPECT_EQ(tail.at(1, 4)[0], 255);
    EXPECT_EQ(tail.at(1, 5)[0], 255);
}

TEST(ColourTestWindow, PaintsExactlyThePixelsAPlainPassOverEveryPixelPaints) {
    // Mixed pages: paper, faint tints, strong colour, dark print and pixels at the tables' edges, in
    // widths that end inside and outside whole blocks of sixteen pixels.
    const auto& table = Mrl::detail::colorThresholdTable(2);
    auto colour = [&](const unsigned char* q) {
        const int mx = std::max({q[0], q[1], q[2]}), mn = std::min({q[0], q[1], q[2]});
        return mx - mn > table[size_t(mx)];
    };
    auto dark = [](const unsigned char* q) { return q[0] < 50 && q[1] < 50 && q[2] < 50; };
    std::mt19937 random(7);
    for (long width : {1L, 5L, 16L, 17L, 33L, 50L, 64L, 67L, 200L})
        for (int kind = 0; kind < 4; ++kind) {
            Rgb page(width, 40, 300, 255);
            for (long y = 0; y < page.h; ++y)
                for (long x = 0; x < page.w; ++x) {
                    unsigned char* q = page.at(x, y);
                    const unsigned pick = random() % 16;
                    const int base = int(random() % 256);
                    for (int c = 0; c < 3; ++c) {
                        const int tint = int(random() % (kind == 0 ? 256 : kind == 1 ? 40 : 8));
                        q[c] = pick < 2    ? uint8_t(random() % 50)                    // dark print
                               : pick < 4  ? uint8_t(random() % 256)                   // anything
                               : pick < 6  ? uint8_t(std::clamp(base - tint, 0, 255)) // near grey
                               : kind == 3 ? uint8_t(230 + random() % 26)              // paper only
                                           : uint8_t(std::clamp(200 + tint, 0, 255));
                    }
                }
            Rgb before = page;
            Rgb expected = page;
            // Line k is looked at with lines k - 2 and k + 2 (the first line standing above the top);
            // the last two lines never leave the window.
            for (long y = 0; y + 2 < page.h; ++y)
                for (long x = 0; x < page.w; ++x) {
                    if (colour(before.at(x, y)) &&
                        (dark(before.at(x, std::max(0L, y - 2))) || dark(before.at(x, y + 2))))
                        expected.fill(x, y, x + 1, y + 1, 0, 0, 0);
                }
            tagMRLIMAGEINFO d = page.desc();
            ASSERT_EQ(ReviseColorGap(&d), 0);
            EXPECT_EQ(page.px, expected.px) << width << " " << kind;
        }
}

TEST(ColourTestWindow, ALoneColourPixelBesideDarkPrintIsPaintedWhereverItLies) {
    // On paper, one red pixel with a dark one two lines above or below it, at every place of the
    // blocks the window passes over; its twin without the dark pixel stays.
    for (long width : {33L, 50L, 97L, 130L})
        for (long x = 0; x < width; ++x)
            for (int below = 0; below < 2; ++below) {
                Rgb page(width, 7, 300, 240);
                page.fill(x, 3, x + 1, 4, 250, 20, 30);
                page.fill(x, below ? 5 : 1, x + 1, below ? 6 : 2, 10, 12, 11);
                const long other = (x + width / 2) % width;
                page.fill(other, 2, other + 1, 3, 250, 20, 30);
                tagMRLIMAGEINFO d = page.desc();
                ASSERT_EQ(ReviseColorGap(&d), 0);
                EXPECT_EQ(page.at(x, 3)[0], 0) << width << " " << x << " " << below;
                EXPECT_EQ(page.at(other, 2)[0], 250) << width << " " << x << " " << below;
            }
}

TEST(ColourTestWindow, BlackTypeWithFringesComesOutWithoutColouredPixels) {
    Rgb page(mrlsynth::fringedTextPage(pixels(100, 300), pixels(70, 300), 300, 1.0 / 3, 2.0 / 3));
    const auto& table = Mrl::detail::colorThresholdTable(2);
    auto colourPixels = [&](Rgb& p) {
        long n = 0;
        for (long y = 0; y < p.h - 2; ++y)
            for (long x = 0; x < p.w; ++x) {
                const unsigned char* q = p.at(x, y);
                const int mx = std::max({q[0], q[1], q[2]}), mn = std::min({q[0], q[1], q[2]});
                n += mx - mn > table[size_t(mx)];
            }
        return n;
    };
    const long before = colourPixels(page);
    tagMRLIMAGEINFO d = page.desc();
    ASSERT_EQ(ReviseColorGap(&d), 0);
    const long after = colourPixels(page);
    // The window looks two lines up and down only: fringe pixels whose neighbours there are not
    // dark in all three channels (edges of thin bars) stay.
    EXPECT_GT(before, 1000);
    EXPECT_LT(after, before / 2) << before << " -> " << after;
}

TEST(ColourTestWindow, StripsGiveTheWholePagesReduction) {
    Rgb page(mrlsynth::fringedTextPage(pixels(40, 300), pixels(30, 300), 300, 1.0 / 3, 2.0 / 3));
    for (bool window : {false, true}) {
        const std::vector<unsigned char> whole = reduce(page, 75, {}, window);
        for (const std::vector<long>& strips : {std::vector<long>{1}, {2, 3}, {7}, {64, 1, 5}, {100}})
            EXPECT_EQ(reduce(page, 75, strips, window), whole) << window << " " << strips[0];
    }
}

TEST(ColourTestWindow, ReducedLineKIsInputLineKAndTheLastTwoNeverArrive) {
    // At the scan's own resolution: each line a grey of its own, so that a line arriving shifted or
    // twice shows. Behind the window the last two output lines stay as set up (zero).
    Rgb page(6, 10, 75, 0);
    for (long y = 0; y < page.h; ++y)
        page.fill(0, y, page.w, y + 1, (unsigned char)(20 * y + 10), (unsigned char)(20 * y + 10),
                  (unsigned char)(20 * y + 10));
    for (bool window : {false, true})
        for (const std::vector<long>& strips : {std::vector<long>{}, {1}, {3}, {2, 7}}) {
            std::vector<unsigned char> want = page.px;
            if (window)
                std::fill(want.end() - 2 * page.w * 3, want.end(), 0);
            EXPECT_EQ(reduce(page, 75, strips, window), want) << window << " " << strips.size();
        }
}

TEST(ColourTestStrips, StripsGiveTheWholePagesAnswerForEveryRecordForm) {
    std::vector<Rgb> pages = {Rgb(mrlsynth::colourPrintPage(pixels(100, 200), pixels(70, 200), 200)),
                              Rgb(mrlsynth::fringedTextPage(pixels(100, 300), pixels(70, 300), 300, 1.0, 2.0))};
    for (Rgb& page : pages)
        for (uint32_t option : {0u, 0x1u, 0x5u, 0x10000005u}) {
            tagDETECT_COLOR_INFO r = chainColorRecord(page.w, page.h, page.dpi);
            r.dwOption = option;
            const Outcome whole = colourTest(page, r);
            ASSERT_EQ(whole.rc, 0);
            for (const std::vector<long>& strips : {std::vector<long>{1}, {3, 17}, {128}, {1000}}) {
                const Outcome s = colourTest(page, r, strips);
                EXPECT_EQ(s.rc, 0);
                EXPECT_EQ(s.runs, whole.runs) << option << " " << strips[0];
                EXPECT_EQ(s.isColor, whole.isColor);
            }
        }
}

TEST(ColourTestCounting, RunsOfColourLinesOnTheReducedPage) {
    // Drawn at 75 dpi, so the reduced page is the page itself.
    struct Case {
        std::vector<std::pair<long, long>> areas;
        uint32_t runs, colour;
    } cases[] = {{{}, 0, 0}, {{{5, 6}}, 1, 0}, {{{5, 6}, {20, 6}}, 2, 1}, {{{5, 10}}, 1, 0}, {{{5, 11}}, 2, 1}};
    for (const Case& c : cases) {
        Rgb p(60, 60, 75, 128);
        for (auto [top, lines] : c.areas)
            p.fill(10, top, 30, top + lines, 255, 0, 0);
        const Outcome o = colourTest(p, plainRecord(p, 360));
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.runs, c.runs) << c.areas.size();
        EXPECT_EQ(o.isColor, c.colour);
    }
    // Isolated saturated pixels are never colour with a pixel run of 2.
    Rgb dots(60, 60, 75, 128);
    for (long y = 0; y < 60; ++y)
        for (long x = (y % 2) * 2; x < 60; x += 4)
            dots.fill(x, y, x + 1, y + 1, 0, 255, 0);
    EXPECT_EQ(colourTest(dots, plainRecord(dots, 360)).runs, 0u);
    // Mode 2, sensitivity 3: 16 runs are needed.
    Rgb many(60, 200, 75, 128);
    many.fill(10, 2, 30, 2 + 5 * 15 + 1, 255, 0, 0); // 15 runs
    tagDETECT_COLOR_INFO r = plainRecord(many, 360);
    r.dwThresholdMode = 2;
    r.lSensitivity = 3;
    Outcome o = colourTest(many, r);
    EXPECT_EQ(o.runs, 15u);
    EXPECT_EQ(o.isColor, 0u);
    many.fill(10, 2, 30, 2 + 5 * 16 + 1, 255, 0, 0);
    o = colourTest(many, r);
    EXPECT_EQ(o.runs, 16u);
    EXPECT_EQ(o.isColor, 1u);
    // The band flag with band length 0 counts the whole page.
    Rgb two(60, 120, 75, 128);
    two.fill(10, 5, 30, 11, 255, 0, 0);  // 1 run
    two.fill(10, 70, 30, 90, 255, 0, 0); // 3 runs
    r = plainRecord(two);
    r.dwOption = 0x10;
    EXPECT_EQ(colourTest(two, r).runs, 4u);
    // A band over the second area only (5 mm trimmed at both ends: lines 64 to 95).
    r.lBandStart = 50;
    r.lBandLength = 60;
    EXPECT_EQ(colourTest(two, r).runs, 3u);
    r.dwSize = 400; // the band needs the full record
    EXPECT_EQ(colourTest(two, r).runs, 4u);
}

TEST(ColourTestCounting, RunsAlongALineAreThoseOfAPlainPassOverEveryPixel) {
    // Lines of paper, faint tints, strong colour and pixels just on and just past a table's edge, in
    // widths that end inside and outside whole blocks of sixteen pixels, under the built-in tables,
    // one that takes every spread and one that takes none.
    std::array<unsigned char, 256> any{}, none{};
    none.fill(255);
    std::vector<const unsigned char*> tables = {Mrl::detail::colorThresholdTable(1).data(),
                                                Mrl::detail::colorThresholdTable(2).data(),
                                                Mrl::detail::colorThresholdTable(3).data(), any.data(), none.data()};
    std::mt19937 random(11);
    for (const unsigned char* table : tables)
        for (long width : {1L, 15L, 16L, 17L, 32L, 33L, 49L, 64L, 100L, 451L})
            for (int kind = 0; kind < 4; ++kind) {
                // The level whose entry is the table's least one below it: lines of it alone spread
                // by no more than that entry plus one.
                int least = 255;
                for (int i = 0; i < 256; ++i)
                    if (table[i] < i && (least == 255 || table[i] < table[size_t(least)]))
                        least = i;
                std::vector<unsigned char> row(size_t(3 * width)), above(row.size());
                for (std::vector<unsigned char>* line : {&row, &above})
                    for (long x = 0; x < width; ++x) {
                        unsigned char* q = line->data() + 3 * x;
                        const int mx = kind == 3 ? least : int(128 + random() % 128);
                        // On the edge: the spread the table allows at mx, or one more.
                        const int edge = std::min(mx, int(table[size_t(mx)]) + int(random() % 2));
                        const unsigned pick = kind == 3 ? random() % 2 : random() % 32;
                        for (int c = 0; c < 3; ++c)
                            q[c] = kind == 0 ? uint8_t(random() % 256)
                                   : pick == 0 ? uint8_t(c == 0 ? mx : mx - edge)
                                   : kind == 1 ? uint8_t(std::clamp(200 + int(random() % 12) - 6, 0, 255))
                                   : kind == 2 ? uint8_t(230 + random() % 26)
                                               : uint8_t(mx - (c == 1 ? edge : 0));
                    }
                for (uint32_t pixelRun : {0u, 1u, 2u, 5u}) {
                    const uint32_t plain =
                        Mrl::detail::colourRunsPlain(row.data(), above.data(), width, table, pixelRun);
                    EXPECT_EQ(Mrl::detail::colourRuns(row.data(), above.data(), width, table,
                                                      Mrl::detail::leastColourSpread(table), pixelRun),
                              plain)
                        << "width " << width << " kind " << kind << " run " << pixelRun;
                }
            }
}

TEST(ColourTestHalftoneFilter, HueTurningOneWayIsBlackenedAndBackAndForthIsNot) {
    // Hues of a run along a line stepping 40 of 256 each pixel: more than a full turn by pixel 8.
    auto hueLine = [](bool oneWay) {
        Rgb p(16, 1, 75, 0);
        for (long x = 0; x < 16; ++x) {
            const double a = (oneWay ? x * 40 : (x % 2) * 40) * M_PI / 128;
            // Saturated pixels of that hue around a mid grey.
            const double r = 128 + 100 * std::cos(a), g = 128 + 100 * std::cos(a - 2 * M_PI / 3),
                         b = 128 + 100 * std::cos(a + 2 * M_PI / 3);
            p.fill(x, 0, x + 1, 1, (unsigned char)r, (unsigned char)g, (unsigned char)b);
        }
        return p;
    };
    Rgb turning = hueLine(true), back = hueLine(false);
    tagMRLIMAGEINFO d = turning.desc();
    EXPECT_EQ(Mrl::detail::halftoneColorGapFilter(d), 1);
    int black = 0;
    for (long x = 0; x < 16; ++x)
        black += turning.at(x, 0)[0] == 0 && turning.at(x, 0)[1] == 0 && turning.at(x, 0)[2] == 0;
    EXPECT_GT(black, 0);
    const std::vector<unsigned char> before = back.px;
    d = back.desc();
    EXPECT_EQ(Mrl::detail::halftoneColorGapFilter(d), 1);
    EXPECT_EQ(back.px, before);
    d.lSpp = 1;
    EXPECT_EQ(Mrl::detail::halftoneColorGapFilter(d), 0);
}

TEST(ColourTestHalftoneFilter, ATurningRunLosesItsLastPixelsAtMostSixteenAtATime) {
    // Hue stepping one way by `step` of 256 per pixel along a line or down a column: once the run
    // has turned more than a full circle its last pixels (the run's length, capped at 16) go black,
    // then each further pixel; the pixels before stay.
    struct Case {
        int step;
        bool down;
        long pixels, firstBlack;
    };
    for (const Case& c : {Case{40, false, 16, 1}, Case{40, true, 16, 1}, Case{10, false, 32, 11},
                          Case{10, true, 32, 11}, Case{-10, false, 32, 11}}) {
        Rgb p(c.down ? 1 : c.pixels, c.down ? c.pixels : 1, 75, 0);
        for (long i = 0; i < c.pixels; ++i) {
            const double a = i * c.step * M_PI / 128;
            const double r = 128 + 100 * std::cos(a), g = 128 + 100 * std::cos(a - 2 * M_PI / 3),
                         b = 128 + 100 * std::cos(a + 2 * M_PI / 3);
            p.fill(c.down ? 0 : i, c.down ? i : 0, (c.down ? 0 : i) + 1, (c.down ? i : 0) + 1,
                   (unsigned char)std::lround(r), (unsigned char)std::lround(g), (unsigned char)std::lround(b));
        }
        Rgb before = p;
        tagMRLIMAGEINFO d = p.desc();
        ASSERT_EQ(Mrl::detail::halftoneColorGapFilter(d), 1);
        for (long i = 0; i < c.pixels; ++i) {
            const unsigned char* q = p.at(c.down ? 0 : i, c.down ? i : 0);
            const unsigned char* o = before.at(c.down ? 0 : i, c.down ? i : 0);
            if (i < c.firstBlack)
                EXPECT_TRUE(q[0] == o[0] && q[1] == o[1] && q[2] == o[2]) << c.step << " " << c.down << " " << i;
            else
                EXPECT_TRUE(q[0] == 0 && q[1] == 0 && q[2] == 0) << c.step << " " << c.down << " " << i;
        }
    }
}

TEST(ColourTestRefusals, BadRecordsStripsAndHandles) {
    Rgb page(40, 40, 75, 128);
    tagMRLIMAGEINFO d = page.desc();
    EXPECT_EQ(IsColorImage(&d, nullptr), -1);
    // Sizes, operations and geometry.
    for (uint32_t size : {0u, 3u, 5u, 359u, 401u, 423u, 425u}) {
        tagDETECT_COLOR_INFO r = plainRecord(page);
        r.dwSize = size;
        EXPECT_EQ(IsColorImage(&d, &r), -4) << size;
    }
    tagDETECT_COLOR_INFO r = plainRecord(page);
    r.lType = 6;
    EXPECT_EQ(IsColorImage(&d, &r), -4);
    r.lType = -1;
    EXPECT_EQ(IsColorImage(&d, &r), -4);
    for (int field = 0; field < 4; ++field) {
        r = plainRecord(page);
        (&r.lWidth)[field] = field % 2 ? 0 : -5;
        EXPECT_EQ(IsColorImage(&d, &r), -4) << field;
        EXPECT_EQ(r.hDetectColor, nullptr);
    }
    // A 4-byte record: nothing past its size is read or written.
    struct {
        uint32_t size;
        unsigned char guard[8];
    } small{4, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(IsColorImage(&d, reinterpret_cast<tagDETECT_COLOR_INFO*>(&small)), -4);
    EXPECT_EQ(small.guard[7], 8);
    // Strip operations without a handle, or with one the library never made.
    int foreign = 0;
    for (int64_t type : {1, 2, 3, 5}) {
        r = plainRecord(page);
        r.lType = type;
        EXPECT_EQ(IsColorImage(&d, &r), -4) << type;
        r.hDetectColor = &foreign;
        EXPECT_EQ(IsColorImage(&d, &r), -4) << type;
        EXPECT_EQ(r.hDetectColor, &foreign);
    }
    r.lType = 4;
    EXPECT_EQ(IsColorImage(&d, &r), -4);
    r.hDetectColor = nullptr;
    EXPECT_EQ(IsColorImage(&d, &r), 0);
    // Bad strips release the object.
    auto badStrip = [&](auto spoil, int64_t type) {
        tagDETECT_COLOR_INFO k = plainRecord(page);
        EXPECT_EQ(IsColorImage(nullptr, &k), 0);
        EXPECT_NE(k.hDetectColor, nullptr);
        tagMRLIMAGEINFO s = page.desc();
        spoil(s);
        k.lType = type;
        EXPECT_EQ(IsColorImage(&s, &k), -4);
        EXPECT_EQ(k.hDetectColor, nullptr);
    };
    for (int64_t type : {1, 2, 3, 5}) {
        badStrip([](tagMRLIMAGEINFO& s) { s.lpImage = nullptr; }, type);
        badStrip([](tagMRLIMAGEINFO& s) { s.lWidth = 0; }, type);
        badStrip([](tagMRLIMAGEINFO& s) { s.lHeight = -1; }, type);
        badStrip([](tagMRLIMAGEINFO& s) { s.lSync = 3 * s.lWidth - 1; }, type);
        badStrip([](tagMRLIMAGEINFO& s) { s.lSpp = 1; }, type);
        badStrip([](tagMRLIMAGEINFO& s) { s.dwRGBOrder = 1; }, type);
        // More lines than the buffer it declares.
        badStrip([](tagMRLIMAGEINFO& s) { s.tImageSize = static_cast<uint64_t>(s.lSync * (s.lHeight / 2)); }, type);
    }
}

TEST(ColourTestLifecycle, CreatingOverAHeldHandleLeavesTheOldObjectToItsHolder) {
    Rgb page(40, 40, 75, 128);
    tagDETECT_COLOR_INFO r = plainRecord(page);
    ASSERT_EQ(IsColorImage(nullptr, &r), 0);
    tagDETECT_COLOR_INFO old = r;
    ASSERT_EQ(IsColorImage(nullptr, &r), 0);
    EXPECT_NE(r.hDetectColor, old.hDetectColor);
    // Both objects are live: each copy of the record releases its own.
    old.lType = r.lType = 4;
    EXPECT_EQ(IsColorImage(nullptr, &old), 0);
    EXPECT_EQ(IsColorImage(nullptr, &r), 0);
    EXPECT_EQ(old.hDetectColor, nullptr);
}

TEST(ColourTestRefusals, FringePainterRefusesWhatItCannotPaint) {
    Rgb page(10, 10, 300, 255);
    EXPECT_EQ(ReviseColorGap(nullptr), -1);
    const std::vector<void (*)(tagMRLIMAGEINFO&)> spoils = {
        [](tagMRLIMAGEINFO& s) { s.lpImage = nullptr; }, [](tagMRLIMAGEINFO& s) { s.lSpp = 1; },
        [](tagMRLIMAGEINFO& s) { s.dwRGBOrder = 1; },    [](tagMRLIMAGEINFO& s) { s.lWidth = 0; },
        [](tagMRLIMAGEINFO& s) { s.lHeight = 0; },       [](tagMRLIMAGEINFO& s) { s.lSync = 29; },
        // A declared size short of the page's lines.
        [](tagMRLIMAGEINFO& s) { s.tImageSize -= 1; },   [](tagMRLIMAGEINFO& s) { s.lHeight += 1; }};
    for (auto spoil : spoils) {
        tagMRLIMAGEINFO d = page.desc();
        spoil(d);
        EXPECT_EQ(ReviseColorGap(&d), -4);
    }
    // Pages shorter than the window are left as they are.
    Rgb two(5, 2, 300, 0);
    two.fill(0, 0, 5, 1, 255, 0, 0);
    const std::vector<unsigned char> before = two.px;
    tagMRLIMAGEINFO d = two.desc();
    EXPECT_EQ(ReviseColorGap(&d), 0);
    EXPECT_EQ(two.px, before);
}

TEST(ColourTestLifecycle, FinishingAgainFailsAndReleases) {
    Rgb page(40, 40, 75, 128);
    tagMRLIMAGEINFO d = page.desc();
    tagDETECT_COLOR_INFO r = plainRecord(page);
    ASSERT_EQ(IsColorImage(nullptr, &r), 0);
    r.lType = 5;
    ASSERT_EQ(IsColorImage(&d, &r), 0);
    ASSERT_NE(r.hDetectColor, nullptr);
    r.lType = 2;
    EXPECT_EQ(IsColorImage(&d, &r), -7);
    EXPECT_EQ(r.hDetectColor, nullptr);
    // Operation 3 with a null strip finishes with what came before.
    r.lType = 0;
    ASSERT_EQ(IsColorImage(nullptr, &r), 0);
    r.lType = 1;
    ASSERT_EQ(IsColorImage(&d, &r), 0);
    r.lType = 3;
    EXPECT_EQ(IsColorImage(nullptr, &r), 0);
    r.lType = 4;
    EXPECT_EQ(IsColorImage(nullptr, &r), 0);
    // The reduced resolutions used are written back.
    r = plainRecord(page);
    r.lXResolution = r.lYResolution = 200;
    r.dwOption = 0x10000000;
    ASSERT_EQ(IsColorImage(nullptr, &r), 0);
    EXPECT_EQ(r.lReducedXResolution, 50);
    EXPECT_EQ(r.lReducedYResolution, 50);
    r.lType = 4;
    EXPECT_EQ(IsColorImage(nullptr, &r), 0);
}

TEST(ColourTestMemory, AWindowThatCannotBeMadeFailsThePageInsteadOfDroppingIt) {
    Rgb page(mrlsynth::colourPrintPage(pixels(100, 150), pixels(70, 150), 150));
    tagDETECT_COLOR_INFO r = chainColorRecord(page.w, page.h, 150);
    r.dwOption = 0x1;
    r.lHalfHeight = 200; // 401 lines of the page's width
    r.lType = 0;
    ASSERT_EQ(IsColorImage(nullptr, &r), 0);
    tagMRLIMAGEINFO d = page.desc();
    r.lType = 5;
    Mrl::detail::setWindowAllocationLimitForTesting(size_t(page.w) * 3 * 400);
    const int32_t rc = IsColorImage(&d, &r);
    Mrl::detail::setWindowAllocationLimitForTesting(0);
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(r.hDetectColor, nullptr);
    EXPECT_EQ(r.dwIsColor, 0u);
    // With memory the same record decides the page.
    EXPECT_EQ(colourTest(page, r).rc, 0);
}

} // namespace
