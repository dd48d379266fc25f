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

// A turned light document (clear) on a dark ground (set), with specks of both kinds and ragged edges.
OwnedPage document(std::mt19937& rng) {
    const long w = 8 + static_cast<long>(rng() % 900), h = 4 + static_cast<long>(rng() % 500);
    OwnedPage p = bits(w, h, rng() % 2 ? 300 : 200);
    const double a = ((rng() % 2001) / 1000.0 - 1.0) * 0.2, c = std::cos(a), s = std::sin(a);
    const double cx = w * ((rng() % 41) / 100.0 + 0.3), cy = h * ((rng() % 41) / 100.0 + 0.3);
    const double hw = w * ((rng() % 50) / 100.0 + 0.1), hh = h * ((rng() % 50) / 100.0 + 0.1);
    std::bernoulli_distribution speck((rng() % 30) / 1000.0), ragged(0.3);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const double u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
            const double du = std::fabs(u) - hw, dv = std::fabs(v) - hh;
            bool inside = du < 0 && dv < 0;
            if (du > -1.5 && du < 1.5 && dv < 0 && ragged(rng))
                inside = !inside;
            p.setBit(x, y, inside == speck(rng));
        }
    // Light runs of several lengths on the ground, dark runs inside.
    for (int k = 0; k < 20; ++k) {
        const long y = static_cast<long>(rng() % static_cast<uint32_t>(h));
        const long x = static_cast<long>(rng() % static_cast<uint32_t>(w)), len = 1 + static_cast<long>(rng() % 40);
        const bool v = rng() % 2;
        for (long i = x; i < std::min(w, x + len); ++i)
            p.setBit(i, y, v);
    }
    if (w % 8)
        for (long y = 0; y < h; ++y)
            p.pixels[y * p.sync + w / 8] |= static_cast<unsigned char>(rng() & (0xFF >> (w % 8)));
    return p;
}

std::vector<OwnedPage> documents() {
    std::vector<OwnedPage> out;
    std::mt19937 rng(8686);
    for (int k = 0; k < 60; ++k) {
        OwnedPage p = document(rng);
        for (long hgt : {7L, 64L})
            for (long y = 0; y + hgt <= p.height; y += 5 * hgt + 3)
                out.push_back(p.strip(y, hgt));
        out.push_back(std::move(p));
    }
    // All dark, all light, one light column, one light pixel.
    out.push_back(bits(50, 20));
    for (auto& v : out.back().pixels)
        v = 0xFF;
    out.push_back(bits(50, 20));
    OwnedPage column = bits(64, 30);
    for (auto& v : column.pixels)
        v = 0xFF;
    for (long y = 0; y < 30; ++y)
        column.setBit(17, y, false);
    out.push_back(column);
    OwnedPage pixel = column;
    for (auto& v : pixel.pixels)
        v = 0xFF;
    pixel.setBit(40, 12, false);
    out.push_back(pixel);
    return out;
}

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
        OwnedPage g = grays(src.width, src.height, 0, src.dpi);
        for (long y = 0; y < src.height; ++y)
            for (long x = 0; x < src.width; ++x)
                g.pixels[y * g.sync + x] = src.bit(x, y) ? 40 : 220;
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
    const std::vector<OwnedPage> pages = documents();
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
