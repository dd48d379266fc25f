// Effective resolution of line patterns, whole and in strips, and the refusals.
#include "DetectResolution.h"
#include "PageFixtures.h"

#include "Internal.h"

#include <gtest/gtest.h>

namespace {

tagDETECT_RESOLUTION_INFO resRecord(long w, long h, long dpi, uint32_t op = 4) {
    tagDETECT_RESOLUTION_INFO info{};
    info.dwSize = sizeof info;
    info.dwOperation = op;
    info.lWidth = w;
    info.lHeight = h;
    info.lXResolution = info.lYResolution = dpi;
    info.lEdgeThreshold = info.lCompareFactor = info.lCellSize = -1;
    return info;
}

// Vertical lines of the given width, as far apart as they are wide.
Page lines(long w, long h, long width) {
    Page p = grayPage(w, h, 255);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            if ((x / width) % 2 == 0)
                p.pixels[y * w + x] = 0;
    return p;
}

int64_t inStrips(Page& page, long strip, tagDETECT_RESOLUTION_INFO& info) {
    info.dwOperation = 0;
    EXPECT_EQ(DetectResolution(nullptr, &info), 0u);
    for (long y = 0; y < page.height; y += strip) {
        tagMRLIMAGEINFO d = page.desc();
        d.lpImage += y * page.sync;
        d.lHeight = std::min(strip, page.height - y);
        d.tImageSize = static_cast<uint64_t>(d.lHeight * page.sync);
        info.dwOperation = 1;
        EXPECT_EQ(DetectResolution(&d, &info), 0u);
    }
    info.dwOperation = 2;
    EXPECT_EQ(DetectResolution(nullptr, &info), 0u);
    const int64_t result = info.lResult;
    info.dwOperation = 3;
    EXPECT_EQ(DetectResolution(nullptr, &info), 0u);
    EXPECT_EQ(info.pHandle, nullptr);
    return result;
}

TEST(DetectResolution, LineWidthsGiveTheirResolution) {
    const struct {
        long width;
        int64_t dpi;
    } cases[] = {{1, 300}, {2, 200}, {4, 150}};
    for (const auto& c : cases) {
        Page page = lines(900, 800, c.width);
        tagMRLIMAGEINFO d = page.desc();
        tagDETECT_RESOLUTION_INFO whole = resRecord(900, 800, 300);
        ASSERT_EQ(DetectResolution(&d, &whole), 0u);
        EXPECT_EQ(whole.lResult, c.dpi) << c.width;
        EXPECT_GT(whole.dwEdgeCountH, 0u);
        EXPECT_EQ(whole.pHandle, nullptr);
        tagDETECT_RESOLUTION_INFO strips = resRecord(900, 800, 300);
        EXPECT_EQ(inStrips(page, 37, strips), c.dpi) << c.width;
        EXPECT_EQ(strips.dwEdgeCountH, whole.dwEdgeCountH);
        EXPECT_EQ(strips.dwEdgeCountV, whole.dwEdgeCountV);
    }
}

TEST(DetectResolution, ColourStripsReadAsTheirLuminance) {
    Page gray = lines(300, 200, 1);
    Page colour = gray;
    colour.spp = 3;
    colour.sync = 900;
    colour.pixels.clear();
    for (unsigned char v : gray.pixels)
        colour.pixels.insert(colour.pixels.end(), {v, v, v});
    tagDETECT_RESOLUTION_INFO a = resRecord(300, 200, 300), b = a;
    tagMRLIMAGEINFO g = gray.desc(), c = colour.desc();
    ASSERT_EQ(DetectResolution(&g, &a), 0u);
    EXPECT_EQ(inStrips(colour, 9, b), a.lResult);
    EXPECT_EQ(a.dwEdgeCountH, b.dwEdgeCountH);
    EXPECT_EQ(a.dwEdgeCountV, b.dwEdgeCountV);
    (void)c;
}

TEST(DetectResolution, FlatPageAndCellSizes) {
    Page flat = grayPage(200, 100, 180);
    tagMRLIMAGEINFO d = flat.desc();
    tagDETECT_RESOLUTION_INFO info = resRecord(200, 100, 300);
    ASSERT_EQ(DetectResolution(&d, &info), 0u);
    EXPECT_EQ(info.lResult, 150);
    EXPECT_EQ(info.dwEdgeCountH + info.dwEdgeCountV, 0u);
    // 60 mm at 10 dpi is 23 pixels; 1 mm at 20 dpi is under one pixel.
    info = resRecord(200, 100, 10);
    EXPECT_EQ(DetectResolution(&d, &info), 0u);
    info = resRecord(200, 100, 20);
    info.lCellSize = 1;
    EXPECT_EQ(DetectResolution(&d, &info), 13u);
}

// A cell far larger than the page needs that many transitions: fine lines on a small page do not
// reach it, whatever the width of the cell's area in pixels.
TEST(DetectResolution, HugeCellsNeedTheirWholeAreaOfTransitions) {
    const struct {
        int64_t cellMm, dpi;
    } cases[] = {{113010, 965332} /* 2^32 pixels a side */, {1000000, 1000000}, {60, 1000000}};
    Page page = lines(64, 64, 1);
    for (const auto& c : cases) {
        tagMRLIMAGEINFO d = page.desc();
        tagDETECT_RESOLUTION_INFO info = resRecord(64, 64, c.dpi);
        info.lCellSize = c.cellMm;
        ASSERT_EQ(DetectResolution(&d, &info), 0u) << c.cellMm;
        EXPECT_EQ(info.lResult, 150) << c.cellMm << " mm at " << c.dpi;
        EXPECT_GT(info.dwEdgeCountH, 0u);
    }
}

TEST(DetectResolution, RefusesBadRecordsStripsAndOrder) {
    Page page = grayPage(100, 50);
    tagMRLIMAGEINFO d = page.desc();
    EXPECT_EQ(DetectResolution(&d, nullptr), 13u);
    tagDETECT_RESOLUTION_INFO info = resRecord(100, 50, 300);
    info.dwOperation = 5;
    EXPECT_EQ(DetectResolution(&d, &info), 0u);
    // Margins that leave nothing.
    info = resRecord(100, 50, 300);
    info.lLeftMargin = 60;
    info.lRightMargin = 40;
    EXPECT_EQ(DetectResolution(&d, &info), 13u);
    info = resRecord(100, 50, 300);
    info.lTopMargin = 50;
    EXPECT_EQ(DetectResolution(&d, &info), 13u);
    // Sizes that would size the buffers from the record alone.
    info = resRecord(1000001, 50, 300);
    EXPECT_EQ(DetectResolution(&d, &info), 13u);
    info = resRecord(100, 50, 0);
    EXPECT_EQ(DetectResolution(&d, &info), 13u);
    // Strips of another format, or narrower than the page.
    for (auto change : {+[](tagMRLIMAGEINFO& s) { s.lBps = 1; }, +[](tagMRLIMAGEINFO& s) { s.lBps = 16; },
                        +[](tagMRLIMAGEINFO& s) { s.lWidth = 99; }, +[](tagMRLIMAGEINFO& s) { s.lSync = 99; }}) {
        tagMRLIMAGEINFO s = d;
        change(s);
        info = resRecord(100, 50, 300);
        EXPECT_EQ(DetectResolution(&s, &info), 13u);
        EXPECT_EQ(info.pHandle, nullptr);
    }
    tagMRLIMAGEINFO noPixels = d;
    noPixels.lpImage = nullptr;
    noPixels.lSpp = 3;
    info = resRecord(100, 50, 300);
    EXPECT_EQ(DetectResolution(&noPixels, &info), 8u);
    // A grey strip without pixels is refused, also when it claims no lines.
    info = resRecord(100, 50, 300, 0);
    ASSERT_EQ(DetectResolution(nullptr, &info), 0u);
    for (long lines : {0L, 50L}) {
        tagMRLIMAGEINFO grey = d;
        grey.lpImage = nullptr;
        grey.lHeight = lines;
        info.dwOperation = 1;
        EXPECT_EQ(DetectResolution(&grey, &info), 13u) << lines;
    }
    info.dwOperation = 3;
    EXPECT_EQ(DetectResolution(nullptr, &info), 0u);
    // One line short at the result.
    info = resRecord(100, 50, 300, 0);
    ASSERT_EQ(DetectResolution(nullptr, &info), 0u);
    EXPECT_EQ(DetectResolution(nullptr, &info), 13u); // a handle is present
    tagMRLIMAGEINFO part = d;
    part.lHeight = 49;
    info.dwOperation = 1;
    EXPECT_EQ(DetectResolution(&part, &info), 0u);
    info.dwOperation = 2;
    EXPECT_EQ(DetectResolution(nullptr, &info), 13u);
    void* handle = info.pHandle;
    info.dwOperation = 3;
    EXPECT_EQ(DetectResolution(nullptr, &info), 0u);
    // A released handle is no longer taken.
    info.pHandle = handle;
    info.dwOperation = 1;
    EXPECT_EQ(DetectResolution(&d, &info), 13u);
    info.dwOperation = 3;
    EXPECT_EQ(DetectResolution(nullptr, &info), 0u);
    EXPECT_EQ(info.pHandle, nullptr);
}

} // namespace

// Lines handed one at a time from a buffer the caller reuses: with the previous line saved after
// each, the counts are those of the whole page; the edge picture is drawn only with its flag set.
TEST(DetectResolution, SavedPreviousLinesAndTheEdgePicture) {
    Page page = grayPage(120, 40, 255);
    for (long y = 0; y < 40; ++y)
        for (long x = 0; x < 120; ++x)
            if ((x / 3 + y / 2) % 2 == 0)
                page.pixels[size_t(y * 120 + x)] = 0;
    tagMRLIMAGEINFO d = page.desc();
    tagDETECT_RESOLUTION_INFO whole = resRecord(120, 40, 300);
    ASSERT_EQ(DetectResolution(&d, &whole), 0u);
    ASSERT_GT(whole.dwEdgeCountV, 0u);

    for (bool debug : {false, true}) {
        CDetectResolution object;
        tagDETECT_RESOLUTION_INFO info = resRecord(120, 40, 300, 2);
        ASSERT_EQ(object.Init(&info), 0);
        object.SetDebug(debug);
        std::vector<unsigned char> reused(120);
        for (long y = 0; y < 40; ++y) {
            std::copy_n(page.pixels.begin() + y * 120, 120, reused.begin());
            object.LineProc(reused.data());
            object.LineProcEnd();
            std::fill(reused.begin(), reused.end(), 0x80);
        }
        ASSERT_EQ(object.GetResult(&info), 0);
        EXPECT_EQ(info.dwEdgeCountV, whole.dwEdgeCountV) << debug;
        EXPECT_EQ(info.dwEdgeCountH, whole.dwEdgeCountH) << debug;
        EXPECT_EQ(info.lResult, whole.lResult) << debug;
        if (!debug) {
            EXPECT_TRUE(object.DebugBuffer().empty());
            continue;
        }
        // One row per line: 255 right before every step along the line.
        ASSERT_EQ(object.DebugBuffer().size(), size_t(40 * 120));
        for (long y = 0; y < 40; ++y)
            for (long x = 0; x < 120; ++x) {
                const unsigned char* row = page.pixels.data() + y * 120;
                const bool step = x + 1 < 120 && row[x] != row[x + 1];
                EXPECT_EQ(object.DebugBuffer()[size_t(y * 120 + x)], step ? 255 : 0) << x << "," << y;
            }
    }
    // Without the save the next line is compared with whatever the reused buffer holds.
    CDetectResolution unsaved;
    tagDETECT_RESOLUTION_INFO info = resRecord(120, 40, 300, 2);
    ASSERT_EQ(unsaved.Init(&info), 0);
    std::vector<unsigned char> reused(120);
    for (long y = 0; y < 40; ++y) {
        std::copy_n(page.pixels.begin() + y * 120, 120, reused.begin());
        unsaved.LineProc(reused.data());
    }
    ASSERT_EQ(unsaved.GetResult(&info), 0);
    EXPECT_EQ(info.dwEdgeCountV, 0u);
}

TEST(DetectResolution, CountsStayTheSameOnTexturedPages) {
    // Recorded before the line passes were changed for speed: the result and both edge counts of
    // textured grey and colour pages at several thresholds and cell sizes, whole and in strips.
    for (int vector = 0; vector < 2; ++vector) {
        Mrl::detail::setVectorPathsForTesting(vector == 1);
        std::mt19937 rng(91);
        uint64_t digest = 1469598103934665603ull;
        auto add = [&](int64_t v) {
            for (int i = 0; i < 8; ++i)
                digest = (digest ^ static_cast<uint8_t>(v >> (8 * i))) * 1099511628211ull;
        };
        for (int round = 0; round < 12; ++round) {
            const long W = 150 + static_cast<long>(rng() % 700), H = 40 + static_cast<long>(rng() % 120);
            const long spp = round % 3 == 2 ? 3 : 1, blur = 1 + round % 4;
            Page p = grayPage(W * spp, H, 255);
            p.width = W;
            p.spp = spp;
            p.sync = W * spp;
            // Noise smoothed over a run of `blur` samples, with flat patches.
            for (long y = 0; y < H; ++y) {
                int level = 128;
                for (long x = 0; x < W * spp; ++x) {
                    if ((x / (40 * spp) + y / 30) % 3 == 0) {
                        p.pixels[static_cast<size_t>(y * W * spp + x)] = 200;
                        continue;
                    }
                    if (x % blur == 0)
                        level = static_cast<int>(rng() % 256);
                    p.pixels[static_cast<size_t>(y * W * spp + x)] = static_cast<unsigned char>(level);
                }
            }
            for (int64_t threshold : {-1L, 5L, 60L, 300L})
                for (int64_t cell : {-1L, 3L, 20L}) {
                    tagDETECT_RESOLUTION_INFO info = resRecord(W, H, 300);
                    info.lEdgeThreshold = threshold;
                    info.lCellSize = cell;
                    tagMRLIMAGEINFO d = p.desc();
                    ASSERT_EQ(DetectResolution(&d, &info), 0u);
                    add(info.lResult);
                    add(info.dwEdgeCountH);
                    add(info.dwEdgeCountV);
                    tagDETECT_RESOLUTION_INFO strips = resRecord(W, H, 300);
                    strips.lEdgeThreshold = threshold;
                    strips.lCellSize = cell;
                    EXPECT_EQ(inStrips(p, 7, strips), info.lResult);
                }
        }
        EXPECT_EQ(digest, 0x5454df943b473cceull) << (vector ? "vector" : "plain");
    }
    Mrl::detail::setVectorPathsForTesting(true);
}
