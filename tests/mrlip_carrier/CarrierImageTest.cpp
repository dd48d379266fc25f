// Image helpers of the carrier-sheet detection: allocation, copies, grey and pixel-order copies,
// cut-outs, area-average reductions and row filling.
#include "MrlIp/DetectSlantAndSizeEx_CarrierSheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

tagMRLIMAGEINFO describe(std::vector<unsigned char>& px, long w, long h, long sync, long spp, uint32_t order = 0,
                         long xres = 200, long yres = 200) {
    tagMRLIMAGEINFO i{};
    i.dwSize = sizeof i;
    i.lpImage = px.data();
    i.lWidth = w;
    i.lHeight = h;
    i.lSync = sync;
    i.tImageSize = px.size();
    i.lBps = 8;
    i.lSpp = spp;
    i.dwRGBOrder = order;
    i.lXResolution = xres;
    i.lYResolution = yres;
    return i;
}

struct Owned {
    tagMRLIMAGEINFO info{};
    Owned() { info.dwSize = sizeof info; }
    ~Owned() { release_image(&info); }
    unsigned char at(long x, long y) const { return info.lpImage[y * info.lSync + x]; }
};

TEST(CarrierImage, AllocationSizesRowsFromDepthAndRefusesOthers) {
    struct Case {
        long w, h, bps, spp, sync;
        int32_t result;
        long wantSync;
    } cases[] = {
        {10, 3, 8, 1, 0, 0, 10}, {10, 3, 8, 3, 0, 0, 30}, {10, 3, 1, 1, 0, 0, 2}, {9, 3, 1, 1, 0, 0, 2},
        {10, 3, 8, 1, 16, 0, 16}, {0, 3, 8, 1, 0, -1, 0}, {10, 0, 8, 1, 0, -1, 0}, {10, 3, 16, 1, 0, -1, 0},
        {10, 3, 8, 2, 0, -1, 0},  {-4, 3, 8, 1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        Owned o;
        o.info.lWidth = c.w;
        o.info.lHeight = c.h;
        o.info.lBps = c.bps;
        o.info.lSpp = c.spp;
        o.info.lSync = c.sync;
        EXPECT_EQ(alloc_image(&o.info, 0x5a), c.result) << c.w << "x" << c.h << " " << c.bps << "/" << c.spp;
        if (c.result == 0) {
            EXPECT_EQ(o.info.lSync, c.wantSync);
            EXPECT_EQ(o.info.tImageSize, static_cast<uint64_t>(c.wantSync * c.h));
            for (uint64_t i = 0; i < o.info.tImageSize; ++i)
                ASSERT_EQ(o.info.lpImage[i], 0x5a);
        } else {
            EXPECT_EQ(o.info.lpImage, nullptr);
        }
    }
    EXPECT_EQ(alloc_image(nullptr, 0), -1);
    release_image(nullptr);
}

TEST(CarrierImage, CopyTakesTheShorterDescriptionAndNeverThePixels) {
    std::vector<unsigned char> px(12);
    const tagMRLIMAGEINFO src = describe(px, 4, 3, 4, 1);
    tagMRLIMAGEINFO dst{};
    std::memset(&dst, 0x11, sizeof dst);
    dst.dwSize = 48;  // up to and including lSync
    copy_image_info(&dst, &src);
    EXPECT_EQ(dst.dwSize, 104u);
    EXPECT_EQ(dst.lpImage, nullptr);
    EXPECT_EQ(dst.lWidth, 4);
    EXPECT_EQ(dst.lHeight, 3);
    EXPECT_EQ(dst.lSync, 0x1111111111111111);  // beyond the 48 bytes: untouched
    dst.dwSize = 104;
    copy_image_info(&dst, &src);
    EXPECT_EQ(dst.lXResolution, 200);
    EXPECT_EQ(dst.lpImage, nullptr);
    copy_image_info(nullptr, &src);
    copy_image_info(&dst, nullptr);
}

TEST(CarrierImage, GreyCopyIsTheSecondSampleInEitherOrder) {
    // 3 × 2 colour pixels, pixel order with a padded row.
    std::vector<unsigned char> pixel = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0};
    tagMRLIMAGEINFO src = describe(pixel, 3, 2, 11, 3);
    Owned g;
    ASSERT_EQ(to_gray_image(&g.info, &src), 0);
    EXPECT_EQ(g.info.lSpp, 1);
    EXPECT_EQ(g.info.lBps, 8);
    EXPECT_EQ(g.info.lSync, 3);
    const unsigned char want[2][3] = {{2, 5, 8}, {11, 14, 17}};
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 3; ++x)
            EXPECT_EQ(g.at(x, y), want[y][x]);
    // Plane order: each line is three rows of sync bytes.
    std::vector<unsigned char> plane = {1, 2, 3, 0, 21, 22, 23, 0, 41, 42, 43, 0, 4, 5, 6, 0, 24, 25, 26, 0, 44, 45, 46, 0};
    tagMRLIMAGEINFO psrc = describe(plane, 3, 2, 4, 3, 1);
    Owned p;
    ASSERT_EQ(to_gray_image(&p.info, &psrc), 0);
    EXPECT_EQ(p.info.dwRGBOrder, 1u);
    EXPECT_EQ(p.at(0, 0), 21);
    EXPECT_EQ(p.at(2, 1), 26);
    // Refusals: one sample, no pixels, a destination with pixels.
    std::vector<unsigned char> grey(6);
    tagMRLIMAGEINFO one = describe(grey, 3, 2, 3, 1);
    Owned r;
    EXPECT_EQ(to_gray_image(&r.info, &one), -1);
    tagMRLIMAGEINFO none = src;
    none.lpImage = nullptr;
    EXPECT_EQ(to_gray_image(&r.info, &none), -1);
    EXPECT_EQ(to_gray_image(&g.info, &src), -1);
    EXPECT_EQ(to_gray_image(nullptr, &src), -1);
}

TEST(CarrierImage, PlaneOrderColourBecomesPixelOrder) {
    std::vector<unsigned char> plane = {1, 2, 0, 11, 12, 0, 21, 22, 0, 3, 4, 0, 13, 14, 0, 23, 24, 0};
    tagMRLIMAGEINFO src = describe(plane, 2, 2, 3, 3, 1);
    Owned o;
    ASSERT_EQ(to_lineorder_color_bitmap(&src, &o.info), 0);
    EXPECT_EQ(o.info.dwRGBOrder, 0u);
    EXPECT_EQ(o.info.lSync, 6);
    const unsigned char want[12] = {1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24};
    EXPECT_EQ(std::memcmp(o.info.lpImage, want, 12), 0);
    tagMRLIMAGEINFO pixelOrder = src;
    pixelOrder.dwRGBOrder = 0;
    Owned r;
    EXPECT_EQ(to_lineorder_color_bitmap(&pixelOrder, &r.info), -1);
    EXPECT_EQ(to_lineorder_color_bitmap(&src, &o.info), -1);  // destination has pixels
}

TEST(CarrierImage, CutOutKeepsToWhatRemainsAndRefusesOffsetsOutside) {
    std::vector<unsigned char> px(8 * 5);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(i);
    tagMRLIMAGEINFO src = describe(px, 8, 5, 8, 1);
    Owned o;
    ASSERT_EQ(cutout_bitmap(&src, &o.info, 5, 2, 100, 2), 0);
    EXPECT_EQ(o.info.lWidth, 3);
    EXPECT_EQ(o.info.lHeight, 2);
    EXPECT_EQ(o.info.lSync, 3);
    EXPECT_EQ(o.at(0, 0), 2 * 8 + 5);
    EXPECT_EQ(o.at(2, 1), 3 * 8 + 7);
    // A second cut-out into the same destination replaces its pixels.
    ASSERT_EQ(cutout_bitmap(&src, &o.info, 0, 0, 2, -1), 0);
    EXPECT_EQ(o.info.lWidth, 2);
    EXPECT_EQ(o.info.lHeight, 5);
    EXPECT_EQ(o.at(1, 4), 33);
    struct Bad {
        long x, y, w, h, bps;
    } bad[] = {{8, 0, 1, 1, 8}, {0, 5, 1, 1, 8}, {-1, 0, 1, 1, 8}, {0, -1, 1, 1, 8}, {0, 0, 0, 1, 8}, {0, 0, 1, 0, 8},
               {0, 0, 1, 1, 1}};
    for (const Bad& b : bad) {
        tagMRLIMAGEINFO s = src;
        s.lBps = b.bps;
        Owned d;
        EXPECT_EQ(cutout_bitmap(&s, &d.info, b.x, b.y, b.w, b.h), 87) << b.x << "," << b.y;
        EXPECT_EQ(d.info.lpImage, nullptr);
    }
    EXPECT_EQ(cutout_bitmap(nullptr, &o.info, 0, 0, 1, 1), 87);
}

TEST(CarrierImage, ReductionAlongXAveragesAreasWithTheShiftedMultiplier) {
    // White from 200 to 100 dpi: k = (50 + 2048) / 200 = 10, 255 × 200 × 10 >> 11 = 249.
    std::vector<unsigned char> white(20 * 2, 255);
    tagMRLIMAGEINFO w = describe(white, 20, 2, 20, 1);
    Owned o;
    ASSERT_EQ(to_rescn_x_bitmap(&w, &o.info, 100, 200, 0, 1000), 0);
    EXPECT_EQ(o.info.lWidth, 10);
    EXPECT_EQ(o.info.lXResolution, 100);
    EXPECT_EQ(o.info.lYResolution, 200);
    for (long x = 0; x < 10; ++x)
        EXPECT_EQ(o.at(x, 1), 249);
    // 300 to 200: each output pixel takes one and a half input pixels with k = (100 + 2048) / 300 = 7,
    // which reads a little above the true averages 10, 50, 100, 140.
    std::vector<unsigned char> ramp = {0, 30, 60, 90, 120, 150};
    tagMRLIMAGEINFO r = describe(ramp, 6, 1, 6, 1, 0, 300, 300);
    Owned o2;
    ASSERT_EQ(to_rescn_x_bitmap(&r, &o2.info, 200, 300, 0, 1000), 0);
    ASSERT_EQ(o2.info.lWidth, 4);
    const unsigned char want[4] = {3000 * 7 >> 11, 15000 * 7 >> 11, 30000 * 7 >> 11, 42000 * 7 >> 11};
    EXPECT_EQ(std::memcmp(o2.info.lpImage, want, 4), 0);
    // From column 2, at most 2 wide; colour samples stay apart.
    Owned o3;
    ASSERT_EQ(to_rescn_x_bitmap(&r, &o3.info, 200, 300, 2, 2), 0);
    EXPECT_EQ(o3.info.lWidth, 2);
    EXPECT_EQ(o3.info.lpImage[0], (60 * 200 + 90 * 100) * 7 >> 11);
    EXPECT_EQ(o3.info.lpImage[1], (90 * 100 + 120 * 200) * 7 >> 11);
    std::vector<unsigned char> rgb = {30, 0, 255, 60, 0, 255};
    tagMRLIMAGEINFO c = describe(rgb, 2, 1, 6, 3, 0, 200, 200);
    Owned o4;
    ASSERT_EQ(to_rescn_x_bitmap(&c, &o4.info, 100, 200, 0, 10), 0);
    EXPECT_EQ(o4.info.lWidth, 1);
    EXPECT_EQ(o4.info.lpImage[0], (30 + 60) * 100 * 10 >> 11);
    EXPECT_EQ(o4.info.lpImage[1], 0);
    EXPECT_EQ(o4.info.lpImage[2], 249);
    // Equal resolutions cut out; refusals.
    Owned o5;
    ASSERT_EQ(to_rescn_x_bitmap(&r, &o5.info, 300, 300, 1, 3), 0);
    EXPECT_EQ(o5.info.lWidth, 3);
    EXPECT_EQ(o5.info.lpImage[0], 30);
    Owned bad;
    EXPECT_EQ(to_rescn_x_bitmap(&r, &bad.info, 400, 300, 0, 10), 87);
    EXPECT_EQ(to_rescn_x_bitmap(&r, &bad.info, 100, 0, 0, 10), 87);
    EXPECT_EQ(to_rescn_x_bitmap(&r, &bad.info, 0, 300, 0, 10), 87);
    EXPECT_EQ(to_rescn_x_bitmap(&r, &bad.info, 100, 300, 6, 10), 87);
    EXPECT_EQ(to_rescn_x_bitmap(nullptr, &bad.info, 100, 300, 0, 10), 87);
}

TEST(CarrierImage, ReductionAlongYDividesTheAreaSum) {
    std::vector<unsigned char> white(3 * 10, 255);
    tagMRLIMAGEINFO w = describe(white, 3, 10, 3, 1);
    Owned o;
    ASSERT_EQ(to_rescn_y_bitmap(&w, &o.info, 100, 200, 0, -1), 0);
    EXPECT_EQ(o.info.lHeight, 5);
    EXPECT_EQ(o.info.lYResolution, 100);
    for (long y = 0; y < 5; ++y)
        EXPECT_EQ(o.at(2, y), 255);
    std::vector<unsigned char> rows = {0, 30, 60, 90, 120, 150};
    tagMRLIMAGEINFO r = describe(rows, 1, 6, 1, 1, 0, 300, 300);
    Owned o2;
    ASSERT_EQ(to_rescn_y_bitmap(&r, &o2.info, 200, 300, 0, -1), 0);
    ASSERT_EQ(o2.info.lHeight, 4);
    const unsigned char want[4] = {10, 50, 100, 140};
    EXPECT_EQ(std::memcmp(o2.info.lpImage, want, 4), 0);
    Owned o3;
    ASSERT_EQ(to_rescn_y_bitmap(&r, &o3.info, 200, 300, 3, 1), 0);
    EXPECT_EQ(o3.info.lHeight, 1);
    EXPECT_EQ(o3.info.lpImage[0], 100);  // (90 × 2 + 120) / 3
    Owned bad;
    EXPECT_EQ(to_rescn_y_bitmap(&r, &bad.info, 100, 0, 0, -1), 87);
    EXPECT_EQ(to_rescn_y_bitmap(&r, &bad.info, 100, 300, 6, -1), 87);
    EXPECT_EQ(to_rescn_y_bitmap(&r, &bad.info, 0, 300, 0, -1), 87);
    EXPECT_EQ(to_rescn_y_bitmap(&r, &bad.info, 100, 300, 0, 0), 87);
}

TEST(CarrierImage, FillSetsTheRowsOfTheLengthAtTopOrBottom) {
    struct Case {
        int64_t um;
        bool top;
        long first, count;
    } cases[] = {{2540, true, 0, 20}, {2540, false, 30, 20}, {254000, true, 0, 50}, {0, true, 0, 0}, {-5, false, 0, 0},
                 {100, true, 0, 0}};
    for (const Case& c : cases) {
        std::vector<unsigned char> px(4 * 50, 7);
        tagMRLIMAGEINFO i = describe(px, 4, 50, 4, 1);
        FillImageUpside(&i, c.um, 255, c.top);
        for (long y = 0; y < 50; ++y) {
            const bool in = y >= c.first && y < c.first + c.count;
            ASSERT_EQ(px[static_cast<size_t>(y * 4 + 3)], in ? 255 : 7) << c.um << " row " << y;
        }
    }
    FillImageUpside(nullptr, 2540, 0, true);
}

} // namespace
