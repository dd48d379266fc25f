// Arbitrary-angle rotation: the engine's geometry and sampling, strips against the whole page, the
// page functions and the refusals.
#include "MrlIp/RotateImage.h"
#include "RotateEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Mrl::tagPOINT;

struct RotImage {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
    RotImage(long width, long height, long bytes, unsigned seed = 0) : pixels(size_t(width * height * bytes)) {
        desc.dwSize = 104;
        desc.lpImage = pixels.data();
        desc.lWidth = width;
        desc.lHeight = height;
        desc.lSync = width * bytes;
        desc.tImageSize = pixels.size();
        desc.lBps = 8;
        desc.lSpp = bytes;
        desc.lXResolution = desc.lYResolution = 100;
        if (seed != 0) {
            // Smooth content with some noise, so that sampling mistakes show.
            std::mt19937 random(seed);
            for (long y = 0; y < height; ++y)
                for (long x = 0; x < width * bytes; ++x)
                    pixels[size_t(y * width * bytes + x)] = static_cast<unsigned char>((x * 3 + y * 5) + random() % 16);
        }
    }
    // A view of lines [first, first + count).
    tagMRLIMAGEINFO strip(long first, long count) {
        tagMRLIMAGEINFO d = desc;
        d.lpImage = pixels.data() + first * desc.lSync;
        d.lHeight = count;
        d.tImageSize = size_t(count * desc.lSync);
        return d;
    }
};

tagROTATEINFO record(tagPOINT lt, tagPOINT lb, tagPOINT rt, tagPOINT rb, int bpp, int srcWidth, int dstWidth,
                     int dstHeight) {
    tagROTATEINFO r{};
    r.dwSize = sizeof r;
    r.ptLeftTop = lt;
    r.ptLeftBottom = lb;
    r.ptRightTop = rt;
    r.ptRightBottom = rb;
    r.lBpp = bpp;
    r.lSrcWidth = srcWidth;
    r.lDstWidth = dstWidth;
    r.lDstHeight = dstHeight;
    r.bInterpolate = 1;
    r.dwFillMode = 2;
    r.dwFillColor = 0x00102030;
    return r;
}

// Runs a page through a handle in source strips of the given height; returns the output.
std::vector<unsigned char> rotateInStrips(RotImage& src, tagROTATEINFO r, long stripLines, int32_t* failure = nullptr) {
    const long bytes = src.desc.lSpp;
    RotImage out(r.lDstWidth, r.lDstHeight, bytes);
    EXPECT_EQ(CreateRotateImageHandle(&r), 0);
    long used = 0, produced = 0;
    for (int guard = 0; guard < 100000 && produced < r.lDstHeight; ++guard) {
        const long lines = std::min(stripLines, src.desc.lHeight - used);
        tagMRLIMAGEINFO s = src.strip(used, lines);
        tagMRLIMAGEINFO d = out.strip(produced, r.lDstHeight - produced);
        r.bLastData = used + lines >= src.desc.lHeight;
        const int32_t result = RotateImage(&s, &d, &r);
        if (result != 0) {
            if (failure)
                *failure = result;
            break;
        }
        used += r.lUsedLines;
        produced += r.lOutLines;
        if (r.bLastData && r.lOutLines == 0 && r.lUsedLines == 0)
            break;
    }
    ReleaseRotateImageHandle(&r);
    return out.pixels;
}

} // namespace

TEST(RotateImage, TopEdgeGivesTheFixedPointDirection) {
    tagROTATEINFO r = record({100, 100}, {100, 600}, {1100, 117}, {1100, 617}, 8, 2000, 1000, 500);
    CRotateImage engine;
    ASSERT_EQ(engine.Initialize(&r), 0);
    EXPECT_EQ(CRotateImage::get_vector_length(1000, 17), 1000);
    EXPECT_EQ(engine.Cos(), 4096);
    EXPECT_EQ(engine.Sin(), 69);
    EXPECT_GE(r.lKeepLines, 17 * 2000 / 1000 + 4);
}

TEST(RotateImage, BilinearSamplingTakesTheMidpoint) {
    // Columns alternate 100 and 200. The top edge rises one line over 3000 pixels (sin -1, cos
    // 4096), so output line t starts t/4096 pixel further right: line 2048 samples x = 10.5,
    // y = 2049.0, halfway between a 100 and a 200.
    RotImage src(100, 2060, 1);
    for (long y = 0; y < 2060; ++y)
        for (long x = 0; x < 100; ++x)
            src.pixels[size_t(y * 100 + x)] = static_cast<unsigned char>(x % 2 ? 200 : 100);
    tagROTATEINFO r = record({10, 1}, {10, 2100}, {3010, 0}, {3010, 2099}, 8, 100, 8, 2050);
    CRotateImage engine;
    tagROTATEINFO copy = r;
    ASSERT_EQ(engine.Initialize(&copy), 0);
    ASSERT_EQ(engine.Sin(), -1);
    ASSERT_EQ(engine.Cos(), 4096);
    const auto out = rotateInStrips(src, r, 2060);
    EXPECT_EQ(out[0 * 8 + 0], 100);
    EXPECT_EQ(out[0 * 8 + 1], 200);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[size_t(2048 * 8 + i)], 150) << i;
}

TEST(RotateImage, UprightPaperIsCutOutAndUncoveredPixelsKeepTheFill) {
    RotImage src(500, 300, 1, 7);
    tagROTATEINFO r = record({100, 50}, {100, 250}, {400, 50}, {400, 250}, 8, 500, 300, 200);
    r.bLastData = 1;
    RotImage out(300, 200, 1);
    ASSERT_EQ(RotateImage(&src.desc, &out.desc, &r), 0);
    for (long y = 0; y < 200; ++y)
        ASSERT_EQ(0, std::memcmp(&out.pixels[size_t(y * 300)], &src.pixels[size_t((50 + y) * 500 + 100)], 300));

    tagROTATEINFO left = record({-20, 50}, {-20, 250}, {280, 50}, {280, 250}, 8, 500, 300, 200);
    left.bLastData = 1;
    RotImage out2(300, 200, 1);
    ASSERT_EQ(RotateImage(&src.desc, &out2.desc, &left), 0);
    for (long y = 0; y < 200; ++y) {
        for (long x = 0; x < 20; ++x)
            ASSERT_EQ(out2.pixels[size_t(y * 300 + x)], 0x30);
        ASSERT_EQ(0, std::memcmp(&out2.pixels[size_t(y * 300 + 20)], &src.pixels[size_t((50 + y) * 500)], 280));
    }

    // Colour fill value 0x00102030 lands as the bytes 0x30, 0x20, 0x10.
    RotImage color(100, 100, 3, 3);
    tagROTATEINFO c = record({-10, 0}, {-10, 50}, {40, 0}, {40, 50}, 24, 100, 50, 50);
    c.bLastData = 1;
    RotImage out3(50, 50, 3);
    ASSERT_EQ(RotateImage(&color.desc, &out3.desc, &c), 0);
    EXPECT_EQ(out3.pixels[0], 0x30);
    EXPECT_EQ(out3.pixels[1], 0x20);
    EXPECT_EQ(out3.pixels[2], 0x10);
    EXPECT_EQ(out3.pixels[30], color.pixels[0]);
}

// An upright cut-out reports the source lines it used: up to the paper's last line when it ends
// there, whole strips before the paper's first line.
TEST(RotateImage, AnUprightCutOutCountsTheSourceLinesItUsed) {
    RotImage src(500, 300, 1, 7);
    for (const long stripLines : {300L, 16L, 7L, 1L}) {
        tagROTATEINFO r = record({100, 50}, {100, 250}, {400, 50}, {400, 250}, 8, 500, 300, 200);
        RotImage out(300, 200, 1);
        ASSERT_EQ(CreateRotateImageHandle(&r), 0);
        long used = 0, produced = 0, lastUsed = -1;
        for (int guard = 0; guard < 1000 && produced < 200; ++guard) {
            const long lines = std::min(stripLines, 300 - used);
            tagMRLIMAGEINFO s = src.strip(used, lines);
            tagMRLIMAGEINFO d = out.strip(produced, 200 - produced);
            r.bLastData = used + lines >= 300;
            ASSERT_EQ(RotateImage(&s, &d, &r), 0);
            used += r.lUsedLines;
            produced += r.lOutLines;
            lastUsed = r.lUsedLines;
        }
        ReleaseRotateImageHandle(&r);
        EXPECT_EQ(produced, 200) << stripLines;
        EXPECT_EQ(used, 250) << stripLines;
        EXPECT_GT(lastUsed, 0) << stripLines;
        for (long y = 0; y < 200; ++y)
            ASSERT_EQ(0, std::memcmp(&out.pixels[size_t(y * 300)], &src.pixels[size_t((50 + y) * 500 + 100)], 300))
                << stripLines << ": " << y;
    }
}

// Right alignment keeps the paper's right edge also when the paper is upright and wider than the
// output: the output is the paper's right part, as a turned page's would be.
TEST(RotateImage, RightAlignedUprightPaperKeepsItsRightEdge) {
    RotImage src(500, 300, 1, 11);
    tagROTATEINFO r = record({100, 50}, {100, 250}, {400, 50}, {400, 250}, 8, 500, 200, 200);
    r.bRightAlign = 1;
    r.bLastData = 1;
    RotImage out(200, 200, 1);
    ASSERT_EQ(RotateImage(&src.desc, &out.desc, &r), 0);
    for (long y = 0; y < 200; ++y)
        ASSERT_EQ(0, std::memcmp(&out.pixels[size_t(y * 200)], &src.pixels[size_t((50 + y) * 500 + 200)], 200)) << y;

    // Reaching past the source's right side: the columns beyond it keep the fill.
    tagROTATEINFO past = record({300, 50}, {300, 250}, {520, 50}, {520, 250}, 8, 500, 200, 200);
    past.bRightAlign = 1;
    past.bLastData = 1;
    RotImage out2(200, 200, 1);
    ASSERT_EQ(RotateImage(&src.desc, &out2.desc, &past), 0);
    for (long y = 0; y < 200; ++y) {
        ASSERT_EQ(0, std::memcmp(&out2.pixels[size_t(y * 200)], &src.pixels[size_t((50 + y) * 500 + 320)], 180)) << y;
        for (long x = 180; x < 200; ++x)
            ASSERT_EQ(out2.pixels[size_t(y * 200 + x)], 0x30) << x << "," << y;
    }
}

TEST(RotateImage, RefusesAnUprightTopEdgeAndBadRecords) {
    tagROTATEINFO down = record({0, 0}, {-100, 0}, {0, 100}, {-100, 100}, 8, 500, 100, 100);
    EXPECT_EQ(CreateRotateImageHandle(&down), int32_t(0x80000001u));
    EXPECT_EQ(down.hRotate, nullptr);
    tagROTATEINFO small = record({0, 0}, {0, 10}, {10, 0}, {10, 10}, 8, 500, 10, 10);
    small.dwSize = 264;
    EXPECT_EQ(CreateRotateImageHandle(&small), int32_t(0x80000003u));
    EXPECT_EQ(CreateRotateImageHandle(nullptr), int32_t(0x80000003u));
    RotImage src(20, 20, 1);
    tagROTATEINFO page = record({0, 0}, {0, 10}, {10, 0}, {10, 10}, 8, 20, 10, 10);
    EXPECT_EQ(RotateImage(&src.desc, nullptr, &page), int32_t(0x80000003u)); // no bLastData
    src.desc.lBps = 16;
    page.bLastData = 1;
    EXPECT_EQ(RotateImage(&src.desc, &src.desc, &page), int32_t(0x80000003u));
    EXPECT_EQ(ReleaseRotateImageHandle(nullptr), 0);
}

TEST(RotateImage, RefusesStaleAndForeignHandlesNarrowStripsAndOverfullWindows) {
    RotImage src(200, 200, 1, 5);
    RotImage out(150, 150, 1);
    tagROTATEINFO r = record({10, 10}, {5, 160}, {160, 15}, {155, 165}, 8, 200, 150, 150);
    ASSERT_EQ(CreateRotateImageHandle(&r), 0);
    void* handle = r.hRotate;
    // A strip narrower than the announced source width.
    tagMRLIMAGEINFO narrow = src.strip(0, 10);
    narrow.lWidth = 199;
    EXPECT_EQ(RotateImage(&narrow, &out.desc, &r), int32_t(0x80000003u));
    // A whole page against an output strip of one line: the engine stops reading once the line is
    // drawn, the window never overflows.
    tagMRLIMAGEINFO d = out.strip(0, 150);
    tagMRLIMAGEINFO all = src.desc;
    tagMRLIMAGEINFO one = out.strip(0, 1);
    EXPECT_EQ(RotateImage(&all, &one, &r), 0);
    EXPECT_EQ(r.lOutLines, 1);
    EXPECT_LT(r.lUsedLines, 200);
    ReleaseRotateImageHandle(&r);
    // Released, stale and made-up handles are refused.
    r.hRotate = handle;
    EXPECT_EQ(RotateImage(&all, &d, &r), int32_t(0x80000003u));
    int local = 0;
    r.hRotate = &local;
    EXPECT_EQ(RotateImage(&all, &d, &r), int32_t(0x80000003u));
    r.hRotate = reinterpret_cast<void*>(uintptr_t(3));
    EXPECT_EQ(RotateImage(&all, &d, &r), int32_t(0x80000003u));
    EXPECT_EQ(ReleaseRotateImageHandle(&r), 0); // a foreign handle is cleared, not freed
    EXPECT_EQ(r.hRotate, nullptr);
}

// A destination width whose line length passes 64 bits names no line its stride holds: refused,
// nothing written, for a turn, a cut-out and a paper beside the source alike.
TEST(RotateImage, RefusesDestinationsWhoseLineLengthOverflows) {
    const struct {
        const char* name;
        tagPOINT lt, lb, rt, rb;
    } papers[] = {{"turned", {2, 2}, {1, 30}, {30, 4}, {29, 32}},
                  {"upright", {2, 2}, {2, 30}, {30, 2}, {30, 30}},
                  {"beside the source", {100, 2}, {100, 30}, {130, 2}, {130, 30}}};
    for (const auto& paper : papers)
        for (const int64_t width : {(int64_t(1) << 62) + 1, std::numeric_limits<int64_t>::max() / 3 + 1,
                                    std::numeric_limits<int64_t>::max()}) {
            RotImage src(40, 40, 3, 5);
            RotImage out(10, 10, 3);
            std::memset(out.pixels.data(), 0xA5, out.pixels.size());
            const std::vector<unsigned char> before = out.pixels;
            tagROTATEINFO r = record(paper.lt, paper.lb, paper.rt, paper.rb, 24, 40, 10, 10);
            r.bLastData = 1;
            tagMRLIMAGEINFO d = out.desc;
            d.lWidth = width;
            EXPECT_EQ(RotateImage(&src.desc, &d, &r), int32_t(0x80000003u)) << paper.name << ", width " << width;
            EXPECT_TRUE(out.pixels == before) << paper.name << ", width " << width;
        }
}

TEST(RotateImage, StripsGiveTheSamePageAsOneCall) {
    struct Case {
        const char* name;
        int bytes;
        bool interpolate;
        bool rightAlign;
        tagPOINT lt, lb, rt, rb;
    };
    const Case cases[] = {
        {"gray bilinear 2 degrees", 1, true, false, {20, 30}, {9, 330}, {320, 40}, {309, 340}},
        {"gray nearest", 1, false, false, {20, 30}, {9, 330}, {320, 40}, {309, 340}},
        {"colour bilinear", 3, true, false, {20, 30}, {9, 330}, {320, 40}, {309, 340}},
        {"gray rising to the left", 1, true, false, {10, 40}, {20, 340}, {310, 30}, {320, 330}},
        {"colour right-aligned", 3, true, true, {20, 30}, {9, 330}, {320, 40}, {309, 340}},
        {"paper over the edges", 1, true, false, {-30, -20}, {-50, 400}, {400, 10}, {380, 430}},
        {"steep 30 degrees", 1, true, false, {150, 20}, {0, 280}, {410, 170}, {260, 430}},
        {"upright cut-out", 1, true, false, {-5, 12}, {-5, 312}, {295, 12}, {295, 312}},
    };
    for (const Case& c : cases) {
        RotImage src(360, 380, c.bytes, 11);
        tagROTATEINFO r = record(c.lt, c.lb, c.rt, c.rb, 8 * c.bytes, 360, 300, 300);
        r.bInterpolate = c.interpolate;
        r.bRightAlign = c.rightAlign;
        const auto whole = rotateInStrips(src, r, 380);
        for (long lines : {1L, 16L, 100L}) {
            int32_t failure = 0;
            const auto strips = rotateInStrips(src, r, lines, &failure);
            EXPECT_EQ(failure, 0) << c.name << " in strips of " << lines;
            EXPECT_TRUE(strips == whole) << c.name << " in strips of " << lines;
        }
        // Not just the fill: the paper was drawn.
        long drawn = 0;
        for (unsigned char v : whole)
            drawn += v != 0x30 && v != 0x20 && v != 0x10;
        EXPECT_GT(drawn, long(whole.size() / 2)) << c.name;
    }
}

// A turn with a fill writes the fill only where its spans leave pixels: the page must be the one
// a turn without a fill makes over a destination filled first, padding left alone, in strips too.
TEST(RotateImage, AFilledTurnIsTheTurnOverAFilledPage) {
    struct Case {
        const char* name;
        int bytes;
        bool interpolate, rightAlign;
        uint32_t colour;
        long srcWidth, srcHeight, dstWidth, dstHeight, outWidth, outHeight;
        tagPOINT lt, lb, rt, rb;
    };
    const Case cases[] = {
        {"gray 2 degrees", 1, true, false, 0x30, 360, 380, 300, 300, 300, 300, {20, 30}, {9, 330}, {320, 40}, {309, 340}},
        {"gray nearest", 1, false, false, 0x30, 360, 380, 300, 300, 300, 300, {20, 30}, {9, 330}, {320, 40}, {309, 340}},
        {"colour 2 degrees", 3, true, false, 0x102030, 360, 380, 300, 300, 300, 300, {20, 30}, {9, 330}, {320, 40},
         {309, 340}},
        {"colour cleared", 3, true, false, 0, 360, 380, 300, 300, 300, 300, {20, 30}, {9, 330}, {320, 40}, {309, 340}},
        {"colour rising, right-aligned", 3, true, true, 0x102030, 360, 380, 300, 300, 300, 300, {10, 40}, {20, 340},
         {310, 30}, {320, 330}},
        {"paper over the edges", 1, true, false, 0x7F, 360, 380, 300, 300, 300, 300, {-30, -20}, {-50, 400},
         {400, 10}, {380, 430}},
        {"colour over the edges", 3, true, false, 0x00FF01, 200, 150, 260, 220, 260, 220, {-30, -20}, {-50, 200},
         {250, 10}, {230, 230}},
        {"steep 30 degrees", 1, true, false, 0x30, 360, 380, 300, 300, 300, 300, {150, 20}, {0, 280}, {410, 170},
         {260, 430}},
        {"destination wider and taller", 3, true, false, 0x102030, 120, 90, 70, 50, 83, 61, {9, 5}, {6, 60},
         {80, 8}, {77, 63}},
        {"destination narrower", 1, true, false, 0x30, 120, 90, 70, 50, 41, 50, {9, 5}, {6, 60}, {80, 8}, {77, 63}},
        {"one pixel wide", 3, true, false, 0x102030, 5, 40, 1, 30, 1, 30, {2, 3}, {1, 33}, {3, 4}, {2, 34}},
        {"narrow and odd", 3, true, false, 0x102030, 13, 29, 7, 19, 7, 19, {3, 2}, {1, 22}, {10, 3}, {8, 23}},
        {"narrow gray", 1, true, false, 0x55, 13, 29, 3, 19, 3, 19, {3, 2}, {1, 22}, {6, 3}, {4, 23}},
        {"upright cut-out", 1, true, false, 0x30, 360, 380, 300, 300, 300, 300, {-5, 12}, {-5, 312}, {295, 12},
         {295, 312}},
        {"colour cut-out past the edges", 3, true, false, 0x102030, 50, 90, 67, 70, 71, 75, {-7, 40}, {-7, 110},
         {60, 40}, {60, 110}},
        {"cleared cut-out above the page", 3, true, false, 0, 50, 90, 30, 40, 30, 40, {10, -9}, {10, 31}, {40, -9},
         {40, 31}},
        {"gray cut-out one pixel wide", 1, true, false, 0x44, 9, 20, 1, 15, 1, 15, {4, 2}, {4, 17}, {5, 2}, {5, 17}},
    };
    for (const Case& c : cases) {
        RotImage src(c.srcWidth, c.srcHeight, c.bytes, 17);
        tagROTATEINFO r = record(c.lt, c.lb, c.rt, c.rb, 8 * c.bytes, int(c.srcWidth), int(c.dstWidth),
                                 int(c.dstHeight));
        r.bInterpolate = c.interpolate;
        r.bRightAlign = c.rightAlign;
        r.dwFillColor = c.colour;
        const long sync = c.outWidth * c.bytes + 5; // padding the fill never writes
        const unsigned char fill[3] = {uint8_t(c.colour), uint8_t(c.colour >> 8), uint8_t(c.colour >> 16)};
        // The page through a handle in source strips, into the destination as given.
        auto turn = [&](tagROTATEINFO record, std::vector<unsigned char> page, long stripLines) {
            EXPECT_EQ(CreateRotateImageHandle(&record), 0) << c.name;
            long used = 0, produced = 0;
            // Until the announced lines are made: the lines past them in the last call's destination
            // take the fill from that call alone.
            for (int guard = 0; guard < 100000 && produced < std::min(c.dstHeight, c.outHeight); ++guard) {
                const long lines = std::min(stripLines, src.desc.lHeight - used);
                tagMRLIMAGEINFO s = src.strip(used, lines);
                tagMRLIMAGEINFO d = src.desc;
                d.lpImage = page.data() + produced * sync;
                d.lWidth = c.outWidth;
                d.lHeight = c.outHeight - produced;
                d.lSync = sync;
                d.tImageSize = size_t(d.lHeight * sync);
                record.bLastData = used + lines >= src.desc.lHeight;
                EXPECT_EQ(RotateImage(&s, &d, &record), 0) << c.name;
                used += record.lUsedLines;
                produced += record.lOutLines;
                if (record.bLastData)
                    break;
            }
            ReleaseRotateImageHandle(&record);
            return page;
        };
        std::vector<unsigned char> marked(size_t(sync * c.outHeight), 0xA5), filled = marked;
        for (long y = 0; y < c.outHeight; ++y)
            for (long x = 0; x < c.outWidth * c.bytes; ++x)
                filled[size_t(y * sync + x)] = fill[x % c.bytes];
        tagROTATEINFO plain = r;
        plain.dwFillMode = 0;
        for (long lines : {1L, 7L, 1000L}) {
            const auto expected = turn(plain, filled, lines);
            const auto got = turn(r, marked, lines);
            EXPECT_TRUE(got == expected) << c.name << " in strips of " << lines;
        }
    }
}

TEST(RotateImage, ATurnedPageMatchesTheFloatingPointGeometry) {
    // Output pixel (i, t) samples the source at LeftTop + t (-sin, cos) + i (cos, sin).
    RotImage src(400, 400, 1, 13);
    tagROTATEINFO r = record({50, 40}, {39, 340}, {350, 50}, {339, 350}, 8, 400, 300, 300);
    r.bInterpolate = 0;
    const auto out = rotateInStrips(src, r, 400);
    CRotateImage engine;
    tagROTATEINFO copy = record({50, 40}, {39, 340}, {350, 50}, {339, 350}, 8, 400, 300, 300);
    ASSERT_EQ(engine.Initialize(&copy), 0);
    const int64_t c = engine.Cos(), s = engine.Sin();
    long checked = 0;
    for (int64_t t = 0; t < 300; t += 7)
        for (int64_t i = 0; i < 300; i += 5) {
            const int64_t x = 50 * 4096 - t * s + i * c, y = 40 * 4096 + t * c + i * s;
            if (x < 0 || y < 0 || (x >> 12) >= 399 || (y >> 12) >= 398)
                continue;
            ASSERT_EQ(out[size_t(t * 300 + i)], src.pixels[size_t((y >> 12) * 400 + (x >> 12))]) << t << "," << i;
            ++checked;
        }
    EXPECT_GT(checked, 1000);
}

TEST(RotateImage, BackgroundIsTakenFromTheMarginsAroundThePaper) {
    RotImage src(200, 200, 1);
    std::memset(src.pixels.data(), 40, src.pixels.size());
    for (long y = 50; y < 150; ++y)
        std::memset(&src.pixels[size_t(y * 200 + 50)], 220, 100);
    tagROTATEINFO r = record({40, 45}, {40, 155}, {160, 45}, {160, 155}, 8, 200, 150, 150);
    r.dwFillMode = 1;
    r.dwFillColor = 100; // darker than 100 counts
    r.bLastData = 1;
    RotImage out(150, 150, 1);
    ASSERT_EQ(RotateImage(&src.desc, &out.desc, &r), 0);
    EXPECT_EQ(out.pixels[size_t(149 * 150 + 149)], 40); // below the source's rectangle: the margin colour
    // A paper far outside the source: the bands are clamped, nothing is read outside.
    tagROTATEINFO far = record({5000, 5000}, {5000, 5100}, {5100, 5000}, {5100, 5100}, 8, 200, 100, 100);
    far.dwFillMode = 1;
    far.dwFillColor = 200;
    far.bLastData = 1;
    RotImage out2(100, 100, 1);
    EXPECT_EQ(RotateImage(&src.desc, &out2.desc, &far), 0);
    // Every margin pixel fails a threshold of 10: no fill at all.
    tagROTATEINFO none = r;
    none.dwFillColor = 10;
    RotImage out3(150, 150, 1);
    std::memset(out3.pixels.data(), 7, out3.pixels.size());
    ASSERT_EQ(RotateImage(&src.desc, &out3.desc, &none), 0);
    EXPECT_EQ(out3.pixels[size_t(149 * 150 + 149)], 7);
    // Without resolutions the detection cannot run.
    src.desc.lXResolution = 0;
    EXPECT_EQ(RotateImage(&src.desc, &out3.desc, &none), int32_t(0x80000003u));
}

// A millimetre of more pixels than the source has leaves no margin beside the paper, however large
// the resolution: nothing is counted and nothing filled.
TEST(RotateImage, BackgroundOfExtremeResolutionsHasNoMargin) {
    RotImage src(200, 200, 1);
    std::memset(src.pixels.data(), 40, src.pixels.size());
    for (const int64_t resolution : {std::numeric_limits<int64_t>::max(), int64_t(1) << 60, int64_t(25400000)}) {
        tagROTATEINFO r = record({40, 0}, {40, 200}, {160, 0}, {160, 200}, 8, 200, 150, 200);
        r.dwFillMode = 1;
        r.dwFillColor = 100;
        r.bLastData = 1;
        src.desc.lXResolution = resolution;
        RotImage out(150, 200, 1);
        std::memset(out.pixels.data(), 7, out.pixels.size());
        ASSERT_EQ(RotateImage(&src.desc, &out.desc, &r), 0) << resolution;
        EXPECT_EQ(out.pixels[0], 40) << resolution;
        EXPECT_EQ(out.pixels[size_t(199 * 150 + 149)], 7) << resolution; // beside the paper: not filled
    }
}

TEST(RotateImagePage, PaperSizesAndNewCorners) {
    tagROTATEINFO r = record({10, 10}, {10, 110}, {210, 10}, {210, 110}, 8, 300, 0, 0);
    EXPECT_EQ(GetRotateImagePaperSize(&r), 0);
    EXPECT_EQ(r.lDstWidth, 200);
    EXPECT_EQ(r.lDstHeight, 100);
    tagROTATEINFO slanted = record({0, 0}, {-30, 400}, {300, 40}, {270, 440}, 8, 300, 0, 0);
    EXPECT_EQ(GetRotateImagePaperSize(&slanted), 0);
    EXPECT_EQ(slanted.lDstWidth, 302);
    EXPECT_EQ(GetRotateImagePaperSize(nullptr), int32_t(0x80000003u));

    tagROTATEINFO wide = record({0, 0}, {0, 800}, {1500, 0}, {1500, 800}, 8, 3000, 2000, 800);
    wide.bRightAlign = 1;
    CalcNewFourPoint(&wide, 0);
    const tagPOINT expected[4] = {{500, 0}, {500, 800}, {2000, 0}, {2000, 800}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(wide.ptNew[k].x, expected[k].x);
        EXPECT_EQ(wide.ptNew[k].y, expected[k].y);
    }
    EXPECT_EQ(wide.lSin, 0);
    EXPECT_EQ(wide.lCos, 1024);

    tagPOINT p0{0, 0}, p1{0, 10}, p2{10, 0}, p3{10, 10};
    RotateFourPoint(p0, p1, p2, p3, M_PI / 2);
    EXPECT_EQ(p0.x, 10);
    EXPECT_EQ(p0.y, 0);
    EXPECT_EQ(p3.x, 0);
    EXPECT_EQ(p3.y, 10);
    tagPOINT q0{1, 2}, q1{1, 9}, q2{7, 2}, q3{7, 9};
    RotateFourPoint(q0, q1, q2, q3, 0);
    EXPECT_EQ(q0.x, 1);
    EXPECT_EQ(q3.y, 9);
}

TEST(RotateImagePage, WholePageCallsAndTheTextSlantPath) {
    RotImage src(400, 300, 1, 3);
    tagROTATEINFO r = record({20, 20}, {20, 220}, {320, 20}, {320, 220}, 8, 400, 300, 200);
    r.bLastData = 1;
    RotImage out(300, 200, 1);
    ASSERT_EQ(RotateImage(&src.desc, &out.desc, &r), 0);
    EXPECT_EQ(r.hRotate, nullptr);
    EXPECT_EQ(r.ptNew[3].x, 300);
    EXPECT_EQ(r.ptNew[3].y, 200);
    EXPECT_EQ(r.lCos, 1024);
    EXPECT_EQ(out.pixels[0], src.pixels[20 * 400 + 20]);

    // Text-slant measurement: the measurement image is built, the detection refuses the gray
    // cut-out for want of a binarisation record, and that code passes through; the caller's
    // corners stay.
    unsigned char slant[40] = {};
    slant[0] = 40;
    r.pTextSlant = slant;
    r.dwFlags = 1;
    EXPECT_EQ(RotateImage(&src.desc, nullptr, &r), 87);
    EXPECT_EQ(r.ptLeftTop.x, 20);
    // The stored angle turns the corners (flag 1): a quarter turn of a square paper.
    r.dwFlags = 2;
    const double angle = 0.01;
    std::memcpy(slant + 32, &angle, 8);
    ASSERT_EQ(RotateImage(&src.desc, &out.desc, &r), 0);
    EXPECT_EQ(r.lSin, static_cast<int64_t>(std::trunc(std::sin(-0.01) * 1024)));
    EXPECT_EQ(r.ptLeftTop.x, 20); // the local copy was turned
    r.dwFlags = 0;
    EXPECT_EQ(RotateImage(&src.desc, nullptr, &r), int32_t(0x80000003u));
}

TEST(RotateImagePage, MeasurementImageIsAGrayCutOutHalvedToTheTarget) {
    RotImage src(800, 600, 3, 9);
    src.desc.lXResolution = src.desc.lYResolution = 600;
    tagROTATEINFO r = record({40, 40}, {40, 440}, {640, 40}, {640, 440}, 24, 800, 600, 400);
    unsigned char slant[40] = {};
    slant[0] = 40;
    const int64_t target = 150;
    std::memcpy(slant + 16, &target, 8);
    r.pTextSlant = slant;
    tagMRLIMAGEINFO measured{};
    ASSERT_EQ(CordinateToDetectTextImage(&measured, &src.desc, &r), 0);
    EXPECT_EQ(measured.lBps, 8);
    EXPECT_EQ(measured.lSpp, 1);
    EXPECT_EQ(measured.lXResolution, 150);
    EXPECT_EQ(measured.lWidth, 150);
    EXPECT_EQ(measured.lHeight, 100);
    Mrl::detail::releasePageBuffer(&measured);
    EXPECT_EQ(r.ptLeftTop.x, 40); // a local copy was halved

    RotImage gray(4, 2, 3);
    const unsigned char white[3] = {255, 255, 255};
    std::memcpy(gray.pixels.data(), white, 3);
    tagMRLIMAGEINFO g{};
    ASSERT_EQ(ToGrayImage(&g, &gray.desc), 0);
    EXPECT_EQ(g.lpImage[0], (306 * 255 + 601 * 255 + 117 * 255) / 1024);
    Mrl::detail::releasePageBuffer(&g);
    EXPECT_EQ(ToGrayImage(&g, nullptr), int32_t(0x80000003u));
    EXPECT_EQ(ToGrayImage(&g, &g), int32_t(0x80000003u));
}

// Pages whose line length or pixel count passes 64 bits get no gray or halved copy: the copy's
// buffer would be a few bytes and every line written past it.
TEST(RotateImagePage, PagesWhoseSizesPassSixtyFourBitsGetNoMeasurementCopy) {
    unsigned char slant[40] = {};
    slant[0] = 40;
    RotImage colour(10, 4, 3);
    tagROTATEINFO r = record({1, 1}, {1, 3}, {8, 1}, {8, 3}, 24, 10, 7, 2);
    r.dwFlags = 1;
    r.pTextSlant = slant;
    r.bLastData = 1;
    for (const int64_t width : {(int64_t(1) << 62) + 1, std::numeric_limits<int64_t>::max() / 3 + 1}) {
        tagMRLIMAGEINFO wide = colour.desc;
        wide.lWidth = width;
        EXPECT_NE(RotateImage(&wide, nullptr, &r), 0) << width;
        tagMRLIMAGEINFO gray{};
        EXPECT_EQ(ToGrayImage(&gray, &wide), int32_t(0x80000003u)) << width;
        EXPECT_EQ(gray.lpImage, nullptr);
    }
    // A line that holds its pixels, on so many lines that the copy's size passes 64 bits.
    tagMRLIMAGEINFO tall = colour.desc;
    tall.lWidth = int64_t(1) << 40;
    tall.lSync = 3 * tall.lWidth;
    tall.lHeight = int64_t(1) << 30;
    tagMRLIMAGEINFO gray{};
    EXPECT_EQ(ToGrayImage(&gray, &tall), int32_t(0x80000002u));
    EXPECT_EQ(gray.lpImage, nullptr);

    RotImage page(10, 8, 1);
    tagMRLIMAGEINFO halved{};
    tagMRLIMAGEINFO huge = page.desc;
    huge.lWidth = huge.lSync = std::numeric_limits<int64_t>::max();
    tagROTATEINFO g = record({1, 1}, {1, 3}, {8, 1}, {8, 3}, 8, 10, 7, 2);
    EXPECT_EQ(ToHalveImage(&halved, &huge, &g), int32_t(0x80000002u));
    EXPECT_EQ(halved.lpImage, nullptr);
    EXPECT_EQ(g.ptRightTop.x, 8); // the record is halved only with the image
    EXPECT_EQ(g.lSrcWidth, 10);
}

TEST(RotateImagePage, TextSlantTargetsBeyondThePagesResolutionLeaveItUnhalved) {
    // Targets of which twice the value does not fit, and targets below zero, name no resolution
    // the page can be halved to.
    for (const int64_t target : {int64_t(1) << 62, std::numeric_limits<int64_t>::max(), int64_t(-1),
                                 std::numeric_limits<int64_t>::min()}) {
        RotImage src(800, 600, 1, 9);
        src.desc.lXResolution = src.desc.lYResolution = 600;
        tagROTATEINFO r = record({40, 40}, {40, 440}, {640, 40}, {640, 440}, 8, 800, 600, 400);
        unsigned char slant[40] = {};
        slant[0] = 40;
        std::memcpy(slant + 16, &target, 8);
        r.pTextSlant = slant;
        tagMRLIMAGEINFO measured{};
        ASSERT_EQ(CordinateToDetectTextImage(&measured, &src.desc, &r), 0) << target;
        EXPECT_EQ(measured.lXResolution, 600) << target;
        EXPECT_EQ(measured.lWidth, 600) << target;
        EXPECT_EQ(measured.lHeight, 400) << target;
        Mrl::detail::releasePageBuffer(&measured);
    }
}
