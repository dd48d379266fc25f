// Outlines of many generated documents, whole and in strips, bilevel and gray, as hull chains and as
// contours, and the masks cut by them: the same answers as recorded from the straightforward
// implementation.
#include "MeasurePages.h"

#include "DetectWidthInternal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

int32_t DetectContourBin(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info);
int32_t _DetectContour(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info);
void LightExtent(const unsigned char* row, int64_t n, uint32_t a, uint32_t b, int64_t& x, int64_t& cx);

namespace {

void addOutline(Digest& d, int32_t r, const tagDETOUTLINEINFO& info) {
    d.add(r);
    d.add(IpGetLastError());
    d.add(info.bValid);
    d.add(info.lLeftCount);
    d.add(info.lRightCount);
    if (info.bValid) {
        for (int64_t i = 0; i < info.lLeftCount; ++i)
            d.add(info.pLeft[i]);
        for (int64_t i = 0; i < info.lRightCount; ++i)
            d.add(info.pRight[i]);
    }
}

uint64_t outlineDigest(const std::vector<OwnedPage>& pages) {
    Digest d;
    int variant = 0;
    for (const OwnedPage& src : pages) {
        for (int v = 0; v < 3; ++v, ++variant) {
            OwnedPage p = src;
            tagMRLIMAGEINFO image = p.desc();
            tagDETOUTLINEINFO info{};
            info.dwSize = 64;
            const uint32_t lengths[] = {0, 2000, 500, 6000, 100};
            info.dwEraseLen1 = lengths[variant % 5];
            info.dwEraseLen2 = lengths[(variant / 5) % 5];
            info.dwFlags = variant % 4 == 1 ? 1 : 0;
            info.dwTolerance = variant % 3 == 0 ? 0 : 3000;
            const bool contour = v == 2;
            addOutline(d, contour ? DetectContourBin(&image, &info) : DetectOutlineBin(&image, &info), info);
            if (info.bValid) {
                // The mask cut by the outline.
                info.lMaskMargin = variant % 2 ? -400 : 0;
                d.add(ImageMask(&image, &info));
                d.add(p.pixels.data(), p.pixels.size());
                ReleaseOutline(&info);
            }
        }
        // The gray road: the document light, the ground dark.
        OwnedPage g = lightOnDark(src);
        tagMRLIMAGEINFO image = g.desc();
        tagDETOUTLINEINFO info{};
        info.dwSize = 64;
        info.dwEraseLen1 = info.dwEraseLen2 = 2000;
        addOutline(d, (variant & 1) ? _DetectContour(&image, &info) : DetectOutline(&image, &info), info);
        ReleaseOutline(&info);
        info = tagDETOUTLINEINFO{};
        info.dwSize = 64;
        d.add(ImageMask(&image, &info));
        d.add(g.pixels.data(), g.pixels.size());
    }
    return d.h;
}

TEST(OutlineDigest, SameOutlinesAndMasksAsRecorded) {
    const std::vector<OwnedPage> pages = outlineDocuments();
    onBothPaths([&](bool vector) { EXPECT_EQ(outlineDigest(pages), 0xd5392334aa7e11f4ull) << (vector ? "vector" : "plain"); });
}

// The outline's row extent equals the run-length width of the same row, on rows of runs of every
// length around the erase length, long and short, with stray bits past the end.
TEST(OutlineDigest, RowExtentEqualsTheRunLengthWidth) {
    std::mt19937 rng(212);
    for (int k = 0; k < 20000; ++k) {
        const int64_t n = 1 + static_cast<int64_t>(rng() % (k % 10 == 0 ? 3000 : 200));
        const uint32_t t = rng() % 40, u = rng() % 40;
        std::vector<unsigned char> row(static_cast<size_t>((n + 7) / 8 + 1));
        const uint32_t scale = 1 + rng() % 60;
        bool set = rng() % 2;
        for (int64_t x = 0; x < 8 * static_cast<int64_t>(row.size());) {
            const int64_t len = 1 + static_cast<int64_t>(rng() % scale);
            for (int64_t i = x; i < x + len && i < 8 * static_cast<int64_t>(row.size()); ++i)
                if (set)
                    row[static_cast<size_t>(i / 8)] |= static_cast<unsigned char>(0x80 >> (i % 8));
            x += len;
            set = !set;
        }
        tagDETWAKUINFO w{};
        DetectWidthBin(row.data(), n, &w, t, u);
        int64_t x = -5, cx = -5;
        LightExtent(row.data(), n, t, u, x, cx);
        ASSERT_EQ(x, w.lX) << k << " n " << n << " t " << t << " " << u;
        ASSERT_EQ(cx, w.lCx) << k << " n " << n << " t " << t << " " << u;
    }
}

} // namespace
