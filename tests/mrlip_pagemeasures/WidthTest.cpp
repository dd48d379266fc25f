// Run-length widths: the run table against its rule, the row measure against a pixel oracle, and
// the page, line and three-line measures.
#include "PageFixtures.h"

#include "DetectWidthInternal.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(RunTable, EveryByteHoldsItsRunsFromTheTopBit) {
    for (int v = 0; v < 256; ++v) {
        const tagBWLENTABLE& e = BWLenTable[v];
        ASSERT_TRUE(e.count >= 2 && e.count <= 10 && e.count % 2 == 0) << v;
        // Expanding the runs gives the byte back, and only the first black run may be empty.
        int bit = 7, rebuilt = 0;
        for (int k = 0; k < e.count; ++k) {
            if (k % 2 == 0 && k > 0) {
                EXPECT_GT(e.runs[k], 0) << v;
            }
            if (k % 2 == 1 && k + 1 < e.count) {
                EXPECT_GT(e.runs[k], 0) << v;
            }
            for (int i = 0; i < e.runs[k]; ++i, --bit)
                rebuilt |= (k % 2 == 0) << bit;
        }
        EXPECT_EQ(bit, -1) << v;
        EXPECT_EQ(rebuilt, v);
        for (int k = e.count; k < 10; ++k)
            EXPECT_EQ(e.runs[k], 0) << v;
    }
    const tagBWLENTABLE& x55 = BWLenTable[0x55];
    EXPECT_EQ(x55.count, 10);
    EXPECT_EQ(std::vector<int>(x55.runs, x55.runs + 10), (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(BWLenTable[0x01].count, 4);
}

// The light extent by pixels: short white gaps turn black, then short black specks that are not the
// row's leading or last black run turn white.
void oracle(const std::vector<int>& px, uint32_t t, int64_t& x, int64_t& cx) {
    const int64_t n = static_cast<int64_t>(px.size());
    auto runs = [&](const std::vector<int>& p) {
        std::vector<std::pair<int64_t, int64_t>> r; // start, end (exclusive)
        for (int64_t i = 0; i < n;) {
            int64_t j = i;
            while (j < n && p[j] == p[i])
                ++j;
            r.push_back({i, j});
            i = j;
        }
        return r;
    };
    std::vector<int> p = px;
    for (auto [a, b] : runs(px))
        if (px[a] == 0 && b - a < t)
            std::fill(p.begin() + a, p.begin() + b, 1);
    auto r = runs(p);
    std::vector<std::pair<int64_t, int64_t>> blacks;
    for (auto s : r)
        if (p[s.first] == 1)
            blacks.push_back(s);
    const size_t pairs = blacks.size() + (p[0] == 0 ? 1 : 0);
    if (pairs >= 3)
        for (size_t k = 0; k + 1 < blacks.size(); ++k)
            if (blacks[k].first != 0 && blacks[k].second - blacks[k].first < t)
                std::fill(p.begin() + blacks[k].first, p.begin() + blacks[k].second, 0);
    int64_t left = 0;
    while (left < n && p[left] == 1)
        ++left;
    int64_t right = n - 1;
    while (right >= 0 && p[right] == 1)
        --right;
    if (right < 0)
        right = n - 1;
    x = cx = 0;
    if (right > left) {
        x = left;
        cx = right - left + 1;
    }
}

TEST(RowWidth, EqualsPixelOracleOnRandomRows) {
    std::mt19937 rng(1212);
    for (int i = 0; i < 10000; ++i) {
        const int64_t n = 1 + rng() % 200;
        const uint32_t t = rng() % 13;
        std::vector<int> px(static_cast<size_t>(n));
        for (int64_t k = 0; k < n;) {
            const int v = rng() % 2;
            const int64_t len = 1 + rng() % (rng() % 2 ? 4 : 30);
            for (int64_t j = 0; j < len && k < n; ++j)
                px[k++] = v;
        }
        std::vector<unsigned char> row(static_cast<size_t>((n + 7) / 8) + 1, 0);
        for (int64_t k = 0; k < n; ++k)
            row[k / 8] |= static_cast<unsigned char>(px[k] << (7 - k % 8));
        row[n / 8] |= static_cast<unsigned char>(0xFF >> (n % 8 == 0 ? 8 : n % 8)); // bits past n are ignored
        tagDETWAKUINFO info{};
        DetectWidthBin(row.data(), n, &info, t, rng() % (t + 1));
        int64_t x = 0, cx = 0;
        oracle(px, t, x, cx);
        ASSERT_EQ(info.lX, x) << i << " n " << n << " t " << t;
        ASSERT_EQ(info.lCx, cx) << i << " n " << n << " t " << t;
    }
}

TEST(RowWidth, ExamplesAndPartialBytes) {
    const unsigned char a[2] = {0xFF, 0x00}, b[2] = {0x00, 0xFF};
    tagDETWAKUINFO info{};
    DetectWidthBin(a, 16, &info, 8, 8);
    EXPECT_EQ(info.lX, 8);
    EXPECT_EQ(info.lCx, 8);
    DetectWidthBin(b, 16, &info, 8, 8);
    EXPECT_EQ(info.lX, 0);
    EXPECT_EQ(info.lCx, 8);
    DetectWidthBin(a, 16, &info, 9, 9);
    EXPECT_EQ(info.lCx, 0);
    tagBWT pairs[5];
    const unsigned char bits = 0xA0; // 101
    ASSERT_EQ(MakeBWLenData(pairs, &bits, 3), 5);
    EXPECT_EQ(pairs[0].black, 1u);
    EXPECT_EQ(pairs[0].white, 1u);
    EXPECT_EQ(pairs[1].black, 1u);
    EXPECT_EQ(pairs[1].white, 0u);
    EXPECT_EQ(pairs[4].black + pairs[4].white, 0u);
    const unsigned char gray[9] = {0, 255, 0, 255, 0, 255, 0, 255, 0};
    unsigned char out[3] = {0xEE, 0xEE, 0xEE};
    Gray2Bin(out, gray, 9, 80);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(out[2], 0xEE);
}

TEST(RowWidth, LongRowsDoNotWrapTheirCounts) {
    const int64_t n = 70000 * 8;
    std::vector<unsigned char> row(static_cast<size_t>(n / 8), 0x00);
    std::fill(row.begin(), row.begin() + 10, 0xFF);
    tagDETWAKUINFO info{};
    DetectWidthBin(row.data(), n, &info, 7, 7);
    EXPECT_EQ(info.lX, 80);
    EXPECT_EQ(info.lCx, n - 80);
}

// A light document on a dark plate: the page measure finds it; line and three-line measures too.
TEST(PageWidth, LightRegionOnDarkGround) {
    Page page = grayPage(300, 200, 20, 100);
    for (long y = 40; y < 160; ++y)
        for (long x = 50; x < 250; ++x)
            page.pixels[y * 300 + x] = 230;
    tagMRLIMAGEINFO d = page.desc();
    tagDETWAKUINFO info{};
    info.dwSize = 64;
    ASSERT_NE(DetectWidth(&d, &info), nullptr);
    EXPECT_EQ(info.lX, 50);
    EXPECT_EQ(info.lCx, 200);
    EXPECT_EQ(info.lY, 40);
    EXPECT_EQ(info.lCy, 120);
    tagMRLIMAGEINFO line = d;
    line.lpImage += 100 * 300;
    line.lHeight = 1;
    line.tImageSize = 300;
    tagDETWAKUINFO l{};
    l.dwSize = 48; // 2 mm at the x resolution, at least 7 pixels
    ASSERT_NE(DetectLineWidth(&line, &l), nullptr);
    EXPECT_EQ(l.lX, 50);
    EXPECT_EQ(l.lCx, 249);
    tagDETWAKUINFO three{};
    three.dwSize = 64;
    ASSERT_NE(DetectLinesWidth(&d, &three), nullptr);
    EXPECT_EQ(three.lX, 50);
    EXPECT_EQ(three.lCx, 200);
    // No light pixels on the three sample rows.
    Page dark = grayPage(100, 60, 10, 100);
    tagMRLIMAGEINFO k = dark.desc();
    EXPECT_EQ(DetectLinesWidth(&k, &three), nullptr);
}

TEST(PageWidth, RefusesShortRecordsAndMissingPixels) {
    Page page = grayPage(40, 20);
    tagMRLIMAGEINFO d = page.desc();
    tagDETWAKUINFO info{};
    info.dwSize = 47;
    EXPECT_EQ(DetectWidth(&d, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), 87);
    EXPECT_EQ(DetectLineWidth(&d, &info), nullptr);
    EXPECT_EQ(DetectLinesWidth(&d, &info), nullptr);
    EXPECT_EQ(DetectWidth(&d, nullptr), nullptr);
    EXPECT_EQ(IpGetLastError(), 87);
    info.dwSize = 64;
    Page bits = bitPage(40, 20);
    tagMRLIMAGEINFO b = bits.desc();
    b.lpImage = nullptr;
    EXPECT_EQ(DetectWidth(&b, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), 8);
    // A supported image without rows or columns has nothing to allocate for: 8, as without pixels.
    for (auto empty : {+[](tagMRLIMAGEINFO& i) { i.lWidth = 0; }, +[](tagMRLIMAGEINFO& i) { i.lHeight = 0; }}) {
        b = bits.desc();
        empty(b);
        EXPECT_EQ(DetectWidth(&b, &info), nullptr);
        EXPECT_EQ(IpGetLastError(), 8);
    }
    // An unsupported image is refused before its pixels are looked at: last error 0.
    tagMRLIMAGEINFO bare = d;
    bare.lBps = 16;
    bare.lpImage = nullptr;
    EXPECT_EQ(DetectWidth(&bare, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), 0);
    b = bits.desc();
    b.tImageSize = 3;
    EXPECT_EQ(DetectWidth(&b, &info), nullptr);
    tagMRLIMAGEINFO odd = d;
    odd.lBps = 16;
    EXPECT_EQ(DetectWidth(&odd, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), 0);
}

} // namespace
