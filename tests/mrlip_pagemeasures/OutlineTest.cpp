// Outline chains of a light document on a dark ground, their hull property, the contour, and the
// mask outside an outline.
#include "PageFixtures.h"

#include "MrlIp/DetectWidth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

int32_t DetectContourBin(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info);

namespace {

tagDETOUTLINEINFO chainOutlineRecord() {
    tagDETOUTLINEINFO info{};
    info.dwSize = 64;
    info.dwEraseLen1 = info.dwEraseLen2 = 2000;
    return info;
}

// Documents clear, surroundings set, as the chain's bilevel pages hold them.
Page documentPage(long w, long h, long l, long t, long r, long b, int dpi = 200) {
    Page p = bitPage(w, h, dpi);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            p.setBit(x, y, !(x >= l && x < r && y >= t && y < b));
    return p;
}

TEST(Outline, RectangleGivesTwoPointChainsAndMaskKeepsItsInside) {
    Page page = documentPage(200, 120, 30, 20, 170, 100);
    page.setBit(80, 60, 1); // a speck of ink inside
    page.setBit(81, 60, 1);
    tagMRLIMAGEINFO d = page.desc();
    tagDETOUTLINEINFO info = chainOutlineRecord();
    ASSERT_EQ(DetectOutline(&d, &info), 0);
    ASSERT_EQ(info.bValid, 1u);
    ASSERT_EQ(info.lLeftCount, 2);
    ASSERT_EQ(info.lRightCount, 2);
    EXPECT_EQ(info.pLeft[0].x, 30);
    EXPECT_EQ(info.pLeft[0].y, 20);
    EXPECT_EQ(info.pLeft[1].y, 99);
    EXPECT_EQ(info.pRight[0].x, 169);
    // A held outline is not overwritten.
    EXPECT_EQ(DetectOutline(&d, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87);
    ASSERT_EQ(ImageMask(&d, &info), 0);
    for (long y = 0; y < 120; ++y)
        for (long x = 0; x < 200; ++x)
            ASSERT_EQ(page.bit(x, y), x >= 80 && x <= 81 && y == 60 ? 1 : 0) << x << "," << y;
    ReleaseOutline(&info);
    EXPECT_EQ(info.bValid, 0u);
    EXPECT_EQ(info.pLeft, nullptr);
    EXPECT_EQ(info.lRightCount, 0);
}

TEST(Outline, ChainsAreTheHullCornersOfEachEdge) {
    std::mt19937 rng(213);
    for (int round = 0; round < 20; ++round) {
        const long W = 240, H = 160;
        Page page = bitPage(W, H, 100);
        std::vector<long> first(H, -1), last(H, -1);
        // A ragged, skewed document: each row's light span wanders.
        const double slope = (static_cast<int>(rng() % 41) - 20) / 100.0;
        for (long y = 10; y < 150; ++y) {
            const long a = 40 + static_cast<long>(slope * (y - 10)) + static_cast<long>(rng() % 9);
            const long b = 180 + static_cast<long>(slope * (y - 10)) - static_cast<long>(rng() % 9);
            first[y] = a;
            last[y] = b;
        }
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x)
                page.setBit(x, y, !(first[y] >= 0 && x >= first[y] && x <= last[y]));
        tagMRLIMAGEINFO d = page.desc();
        tagDETOUTLINEINFO info{};
        info.dwSize = 64; // erase lengths of 2 micrometres: nothing erased at 100 dpi
        ASSERT_EQ(DetectOutline(&d, &info), 0);
        for (int side = 0; side < 2; ++side) {
            const Mrl::tagPOINT* c = side ? info.pRight : info.pLeft;
            const int64_t n = side ? info.lRightCount : info.lLeftCount;
            const std::vector<long>& ref = side ? last : first;
            ASSERT_GE(n, 2);
            EXPECT_EQ(c[0].y, 10);
            EXPECT_EQ(c[n - 1].y, 149);
            for (int64_t k = 0; k < n; ++k)
                EXPECT_EQ(c[k].x, ref[c[k].y]);
            // Every row's edge lies on the document's side of the chain (within the rounding of the
            // chord test).
            for (int64_t k = 0; k + 1 < n; ++k)
                for (long y = c[k].y; y <= c[k + 1].y; ++y) {
                    const double x = c[k].x + double(c[k + 1].x - c[k].x) * (y - c[k].y) / double(c[k + 1].y - c[k].y);
                    if (side == 0)
                        EXPECT_GE(ref[y], x - 1.0) << y;
                    else
                        EXPECT_LE(ref[y], x + 1.0) << y;
                }
        }
        ReleaseOutline(&info);
    }
}

TEST(Outline, MaskMarginMovesIntoTheDocument) {
    Page page = grayPage(300, 200, 20, 200);
    for (long y = 40; y < 160; ++y)
        for (long x = 50; x < 250; ++x)
            page.pixels[y * 300 + x] = 230;
    tagMRLIMAGEINFO d = page.desc();
    tagDETOUTLINEINFO info = chainOutlineRecord();
    ASSERT_EQ(DetectOutline(&d, &info), 0);
    info.lMaskMargin = -2000; // 15 pixels at 200 dpi
    ASSERT_EQ(ImageMask(&d, &info), 0);
    EXPECT_EQ(page.pixels[100 * 300 + 65], 255);
    EXPECT_EQ(page.pixels[100 * 300 + 66], 230);
    EXPECT_EQ(page.pixels[100 * 300 + 233], 230);
    EXPECT_EQ(page.pixels[100 * 300 + 234], 255);
    EXPECT_EQ(page.pixels[54 * 300 + 100], 255);
    EXPECT_EQ(page.pixels[55 * 300 + 100], 230);
    EXPECT_EQ(page.pixels[0], 255);
    ReleaseOutline(&info);
}

TEST(Outline, DefaultEraseLengthIsTwoMicrometres) {
    Page page = bitPage(200, 3, 300);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 200; ++x)
            page.setBit(x, y, !((x >= 10 && x < 13) || (x >= 100 && x < 103)));
    tagMRLIMAGEINFO d = page.desc();
    tagDETOUTLINEINFO info{};
    info.dwSize = 64;
    ASSERT_EQ(DetectOutline(&d, &info), 0);
    EXPECT_EQ(info.pLeft[0].x, 10);
    EXPECT_EQ(info.pRight[0].x, 102);
    ReleaseOutline(&info);
    info = chainOutlineRecord();
    EXPECT_EQ(DetectOutline(&d, &info), -1);
    EXPECT_EQ(IpGetLastError(), 0);
}

TEST(Outline, BinaryFormWritesOnlyTheCallersRecord) {
    Page page = documentPage(100, 60, 10, 10, 90, 50);
    tagMRLIMAGEINFO d = page.desc();
    unsigned char buffer[64];
    std::memset(buffer, 0xAB, sizeof buffer);
    tagDETOUTLINEINFO head = chainOutlineRecord();
    head.dwSize = 48;
    std::memcpy(buffer, &head, 48);
    auto* info = reinterpret_cast<tagDETOUTLINEINFO*>(buffer);
    ASSERT_EQ(DetectOutlineBin(&d, info), 0);
    for (int i = 48; i < 64; ++i)
        EXPECT_EQ(buffer[i], 0xAB) << i;
    EXPECT_EQ(info->lLeftCount, 2);
    ReleaseOutline(info);
}

TEST(Outline, ContourIsAClosedPolygonAndNeedsResolutions) {
    Page page = documentPage(120, 80, 20, 10, 100, 70, 100);
    tagMRLIMAGEINFO d = page.desc();
    tagDETOUTLINEINFO info = chainOutlineRecord();
    ASSERT_EQ(DetectContourBin(&d, &info), 0);
    ASSERT_GE(info.lLeftCount, 5);
    EXPECT_EQ(info.lRightCount, 0);
    EXPECT_EQ(info.pRight, nullptr);
    EXPECT_EQ(info.pLeft[0].x, info.pLeft[info.lLeftCount - 1].x);
    EXPECT_EQ(info.pLeft[0].y, info.pLeft[info.lLeftCount - 1].y);
    ReleaseOutline(&info);
    d.lYResolution = 0;
    EXPECT_EQ(DetectContourBin(&d, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87);
}

TEST(Outline, Refusals) {
    Page page = documentPage(50, 30, 5, 5, 45, 25);
    tagMRLIMAGEINFO d = page.desc();
    EXPECT_EQ(DetectOutline(&d, nullptr), -1);
    EXPECT_EQ(IpGetLastError(), 87);
    tagDETOUTLINEINFO info = chainOutlineRecord();
    info.dwSize = 47;
    EXPECT_EQ(DetectOutline(&d, &info), -1);
    EXPECT_EQ(ImageMask(&d, &info), -1);
    info = chainOutlineRecord();
    tagMRLIMAGEINFO none = d;
    none.lpImage = nullptr;
    EXPECT_EQ(DetectOutlineBin(&none, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87);
    EXPECT_EQ(ImageMask(&none, &info), -1);
    Page gray = grayPage(50, 30);
    tagMRLIMAGEINFO g = gray.desc();
    EXPECT_EQ(DetectOutlineBin(&g, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87);
    g.lpImage = nullptr;
    EXPECT_EQ(DetectOutline(&g, &info), 8);
    // An all-dark page has no content rows.
    Page dark = documentPage(50, 30, 0, 0, 0, 0);
    tagMRLIMAGEINFO k = dark.desc();
    EXPECT_EQ(DetectOutline(&k, &info), -1);
    EXPECT_EQ(IpGetLastError(), 0);
    // A held outline that names points without giving them.
    info = chainOutlineRecord();
    info.bValid = 1;
    info.lLeftCount = 2;
    const Page before = page;
    EXPECT_EQ(ImageMask(&d, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87);
    info.lLeftCount = 0;
    info.lRightCount = 1;
    EXPECT_EQ(ImageMask(&d, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87);
    EXPECT_EQ(page.pixels, before.pixels);
}

// A page of no rows or columns leaves nothing to measure: 8 (through the last error for a bilevel
// page, as the result for a grey one, whose bilevel copy gets no pixels). A grey page the
// binarisation does not take keeps its copy dark: no content, last error 0.
TEST(Outline, EmptyPagesAnswerNoMemoryAndUnbinarisedPagesHaveNoContent) {
    struct Case {
        const char* what;
        bool bilevel;
        long width, height;
    };
    for (const Case& c : {Case{"bilevel, no columns", true, 0, 30}, Case{"bilevel, no rows", true, 50, 0},
                          Case{"grey, no columns", false, 0, 30}, Case{"grey, no rows", false, 50, 0}}) {
        SCOPED_TRACE(c.what);
        Page page = c.bilevel ? documentPage(50, 30, 5, 5, 45, 25) : grayPage(50, 30);
        tagMRLIMAGEINFO d = page.desc();
        d.lWidth = c.width;
        d.lHeight = c.height;
        tagDETOUTLINEINFO info = chainOutlineRecord();
        const tagDETOUTLINEINFO before = info;
        IpSetLastError(0);
        if (c.bilevel) {
            EXPECT_EQ(DetectOutline(&d, &info), -1);
            EXPECT_EQ(IpGetLastError(), 8);
        } else {
            EXPECT_EQ(DetectOutline(&d, &info), 8);
        }
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    }
    Page wide = grayPage(50, 30);
    wide.bps = 16;
    wide.sync = 100;
    wide.pixels.assign(100 * 30, 0xFF);
    tagMRLIMAGEINFO w = wide.desc();
    tagDETOUTLINEINFO info = chainOutlineRecord();
    IpSetLastError(87);
    EXPECT_EQ(DetectOutline(&w, &info), -1);
    EXPECT_EQ(IpGetLastError(), 0);
    EXPECT_EQ(info.bValid, 0u);
}

// The widest margin at the highest resolution the mask takes, on a held chain whose segment runs
// far past the page: the moves stay in range and the page is masked whole.
TEST(Outline, AnExtremeMarginOnAFarChainMasksThePageWhole) {
    Page page = grayPage(40, 30, 200, 1 << 20);
    tagMRLIMAGEINFO d = page.desc();
    std::vector<Mrl::tagPOINT> left{{int64_t(1) << 40, 0}, {0, 1}};
    std::vector<Mrl::tagPOINT> right{{int64_t(1) << 40, 0}, {0, 1}};
    tagDETOUTLINEINFO info = chainOutlineRecord();
    info.bValid = 1;
    info.pLeft = left.data();
    info.lLeftCount = 2;
    info.pRight = right.data();
    info.lRightCount = 2;
    info.lMaskMargin = INT32_MIN;
    ASSERT_EQ(ImageMask(&d, &info), 0);
    EXPECT_EQ(page.pixels, std::vector<unsigned char>(40 * 30, 255));
}

// The caller's own point arrays (moved copies of an outline) are masked like the library's, and
// only the library's chains are ever freed.
TEST(Outline, MaskTakesTheCallersPointsAndReleaseFreesOnlyTheLibrarysChains) {
    Page page = documentPage(200, 120, 30, 20, 170, 100);
    tagMRLIMAGEINFO d = page.desc();
    tagDETOUTLINEINFO detected = chainOutlineRecord();
    ASSERT_EQ(DetectOutline(&d, &detected), 0);
    // The same outline as arrays of the caller, moved 10 columns to the right.
    std::vector<Mrl::tagPOINT> left(detected.pLeft, detected.pLeft + detected.lLeftCount);
    std::vector<Mrl::tagPOINT> right(detected.pRight, detected.pRight + detected.lRightCount);
    for (auto* chain : {&left, &right})
        for (auto& p : *chain)
            p.x += 10;
    Page moved = documentPage(200, 120, 30, 20, 170, 100);
    tagMRLIMAGEINFO m = moved.desc();
    tagDETOUTLINEINFO own = chainOutlineRecord();
    own.bValid = 1;
    own.pLeft = left.data();
    own.lLeftCount = static_cast<int64_t>(left.size());
    own.pRight = right.data();
    own.lRightCount = static_cast<int64_t>(right.size());
    ASSERT_EQ(ImageMask(&m, &own), 0);
    for (long y = 0; y < 120; ++y)
        for (long x = 0; x < 200; ++x)
            // Left of column 41 and from column 179 on is masked; the dark strip that the move
            // uncovered on the right stays.
            ASSERT_EQ(moved.bit(x, y), x >= 170 && x <= 178 && y >= 20 && y <= 98 ? 1 : 0) << x << "," << y;
    // The caller's arrays are used, not taken: releasing such a record only clears it.
    ReleaseOutline(&own);
    EXPECT_EQ(own.bValid, 0u);
    EXPECT_EQ(own.pLeft, nullptr);
    EXPECT_EQ(left.size(), size_t(2));
    EXPECT_EQ(left[0].x, 40);
    // A copy of a record whose chains were released holds stale pointers: releasing it again frees
    // nothing, and the library's detection still refuses a record that claims an outline.
    tagDETOUTLINEINFO stale = detected;
    ReleaseOutline(&detected);
    ReleaseOutline(&stale);
    EXPECT_EQ(stale.pLeft, nullptr);
    tagDETOUTLINEINFO claimed = chainOutlineRecord();
    claimed.bValid = 1;
    EXPECT_EQ(DetectOutline(&d, &claimed), -1);
    EXPECT_EQ(IpGetLastError(), 87);
}

// One turned document at every depth and sample order, rows padded past their pixels: each finds
// the same outline and its mask whitens the same pixels, every sample of them and nothing else.
TEST(Outline, MaskIsTheSameAtEveryDepthAndSampleOrder) {
    const long W = 150, H = 110, pad = 5;
    std::vector<bool> light(static_cast<size_t>(W * H));
    const double th = 0.2, c = std::cos(th), s = std::sin(th);
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            const double u = (x - 75) * c + (y - 55) * s, v = -(x - 75) * s + (y - 55) * c;
            light[static_cast<size_t>(y * W + x)] = std::fabs(u) < 50 && std::fabs(v) < 30;
        }
    struct Format {
        const char* name;
        long bps, spp;
        bool planes;
    } formats[] = {{"bilevel", 1, 1, false}, {"grey", 8, 1, false}, {"colour", 8, 3, false}, {"colour planes", 8, 3, true}};
    std::vector<bool> reference;  // masked pixels of the grey page
    for (const Format& f : formats) {
        Page page;
        page.width = W;
        page.height = H;
        page.bps = f.bps;
        page.spp = f.spp;
        page.dpi = 200;
        page.sync = (f.bps == 1 ? (W + 7) / 8 : (f.planes ? W : W * f.spp)) + pad;
        const long lines = f.planes ? 3 * H : H;
        page.pixels.assign(static_cast<size_t>(page.sync * lines), 7);
        // Sample k of pixel (x, y) and its address.
        auto at = [&](long x, long y, long k) -> unsigned char& {
            if (f.planes)
                return page.pixels[static_cast<size_t>((3 * y + k) * page.sync + x)];
            return page.pixels[static_cast<size_t>(y * page.sync + x * f.spp + k)];
        };
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x) {
                const bool l = light[static_cast<size_t>(y * W + x)];
                if (f.bps == 1)
                    page.setBit(x, y, !l);
                else
                    for (long k = 0; k < f.spp; ++k)
                        at(x, y, k) = static_cast<unsigned char>(l ? 200 + k : 30 + k);
            }
        const std::vector<unsigned char> before = page.pixels;
        tagMRLIMAGEINFO d = page.desc();
        d.dwRGBOrder = f.planes ? 1 : 0;
        tagDETOUTLINEINFO info = chainOutlineRecord();
        ASSERT_EQ(DetectOutline(&d, &info), 0) << f.name;
        info.lMaskMargin = -400;
        ASSERT_EQ(ImageMask(&d, &info), 0) << f.name;
        std::vector<bool> masked(static_cast<size_t>(W * H));
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x) {
                if (f.bps == 1) {
                    masked[static_cast<size_t>(y * W + x)] = page.bit(x, y) == 0 && !light[static_cast<size_t>(y * W + x)];
                    continue;
                }
                const bool m = at(x, y, 0) == 255;
                for (long k = 1; k < f.spp; ++k)
                    ASSERT_EQ(at(x, y, k) == 255, m) << f.name << " " << x << "," << y;
                masked[static_cast<size_t>(y * W + x)] = m;
            }
        // The padding past each row's pixels is left as it was.
        for (long line = 0; line < lines; ++line)
            for (long b = page.sync - pad; b < page.sync; ++b)
                ASSERT_EQ(page.pixels[static_cast<size_t>(line * page.sync + b)], before[static_cast<size_t>(line * page.sync + b)])
                    << f.name;
        if (f.bps == 1) {
            // Only the dark pixels show the bilevel mask; compared with the grey one below.
            reference = masked;
        } else if (f.spp == 1) {
            for (size_t i = 0; i < masked.size(); ++i)
                ASSERT_EQ(reference[i], masked[i] && !light[i]) << "grey against bilevel at " << i;
            reference = masked;
        } else {
            EXPECT_EQ(masked, reference) << f.name;
        }
        size_t count = 0;
        for (bool m : masked)
            count += m;
        EXPECT_GT(count, size_t(W * H / 4)) << f.name;
        ReleaseOutline(&info);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

// Bytes the allocator holds; zero where a sanitizer keeps its own account (it reports leaks itself).
size_t HeldBytes() {
    if (kSanitizerAllocator)
        return 0;
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Left edge bulging to the left, a corner on every row: its chain is long enough that freeing it
// shows in the allocator's account.
Page bulgingPage() {
    const long w = 2000, h = 121;
    Page p = bitPage(w, h, 200);
    long x = 1900;
    for (long y = 0; y < h; ++y) {
        for (long c = 0; c < w; ++c)
            p.setBit(c, y, !(c >= x && c < 1990));
        x += y - 60;
    }
    return p;
}

tagDETOUTLINEINFO heldAtExit;

// An outline a caller holds until exit is still freed by its release from an exit handler or a
// static object's destructor, after the library's own statics are gone.
TEST(Outline, ReleaseAtExitFreesTheChains) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the library's first detection: it runs after the library's
            // statics are destroyed.
            std::atexit([] {
                const size_t before = HeldBytes();
                ReleaseOutline(&heldAtExit);
                const size_t after = HeldBytes();
                std::_Exit(before == 0 || after + 1024 < before ? 0 : 3);
            });
            static Page page = bulgingPage();
            tagMRLIMAGEINFO d = page.desc();
            heldAtExit = chainOutlineRecord();
            if (DetectOutline(&d, &heldAtExit) != 0 || heldAtExit.lLeftCount < 70)
                std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
