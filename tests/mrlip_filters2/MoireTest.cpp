// Moiré reduction: the kernel table, the filter rule, spread tables, whole pages and strips over
// a generated 600 dpi halftone screen, and the refusals.
#include "MrlIp/ReduceMoire.h"
#include "MrlSynth/FilterPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

const mrlsynth::GreyPage& screen600() {
    static const mrlsynth::GreyPage page = mrlsynth::halftonePage(480, 600, 600, 2);
    return page;
}

struct Grey {
    long w = 0, h = 0, sync = 0, spp = 1;
    std::vector<unsigned char> px;
    Grey(long width, long height, long samples = 1) : w(width), h(height), sync(width * samples), spp(samples) {
        px.assign(static_cast<size_t>(sync * h), 0);
    }
    tagMRLIMAGEINFO desc(long first = 0, long lines = -1, long dpi = 600) {
        tagMRLIMAGEINFO d{};
        d.dwSize = 104;
        d.lpImage = px.data() + first * sync;
        d.lWidth = w;
        d.lHeight = lines < 0 ? h - first : lines;
        d.lSync = sync;
        d.tImageSize = static_cast<uint64_t>(std::max(0L, h - first) * sync);
        d.lBps = 8;
        d.lSpp = spp;
        d.lXResolution = d.lYResolution = dpi;
        return d;
    }
};

Grey fromPage(const mrlsynth::GreyPage& p) {
    Grey g(p.width, p.height);
    g.px = p.pixels;
    return g;
}

tagREDUCEMOIREFILTERINFO record(long sw, long sh, long sdpi, long dw, long dh, long ddpi) {
    tagREDUCEMOIREFILTERINFO r{};
    r.dwSize = sizeof r;
    r.lSrcWidth = sw;
    r.lSrcHeight = sh;
    r.lSrcXResolution = r.lSrcYResolution = sdpi;
    r.lDstWidth = dw;
    r.lDstHeight = dh;
    r.lDstXResolution = r.lDstYResolution = ddpi;
    return r;
}

long ones(const std::vector<int16_t>& t) {
    long n = 0;
    for (int16_t v : t)
        n += v;
    return n;
}

// A whole page in one call; the lines written.
long wholePage(Grey src, Grey& dst, tagREDUCEMOIREFILTERINFO r) {
    r.dwType = 0;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
    r.dwType = 5;
    tagMRLIMAGEINFO s = src.desc(), d = dst.desc(0, -1, r.lDstXResolution);
    EXPECT_EQ(ReduceMoire(&d, &s, &r), 0);
    EXPECT_EQ(r.lHoldLines, 0);
    r.dwType = 4;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.hReduceMoire, nullptr);
    return d.lHeight;
}

} // namespace

TEST(Moire, KernelTableHoldsTheNineKernels) {
    const long pairs[9][2] = {{600, 100}, {600, 150}, {600, 200}, {600, 240}, {600, 300},
                              {300, 100}, {300, 150}, {300, 200}, {300, 240}};
    const std::vector<std::vector<int16_t>> coefficients = {
        {8, 11, 15, 18, 21, 18, 15, 11, 8}, {8, 17, 25, 28, 25, 17, 8}, {15, 30, 37, 30, 15}, {15, 30, 37, 30, 15},
        {32, 64, 32}, {-4, 15, 35, 53, 59, 53, 35, 15, -4}, {-15, 22, 73, 96, 73, 22, -15}, {31, 61, 73, 61, 31},
        {31, 61, 73, 61, 31}};
    const int32_t multipliers[9] = {131, 128, 129, 129, 128, 64, 64, 64, 64};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(Mrl::detail::moireKernelIndex(pairs[i][1], pairs[i][0]), i);
        ASSERT_EQ(g_tbl[i].lCount, static_cast<int64_t>(coefficients[i].size()));
        long sum = 0;
        for (int k = 0; k < 12; ++k) {
            const int16_t want = k < g_tbl[i].lCount ? coefficients[i][static_cast<size_t>(k)] : 0;
            EXPECT_EQ(g_tbl[i].sCoefficient[k], want) << i << ":" << k;
            sum += g_tbl[i].sCoefficient[k];
        }
        EXPECT_EQ(g_tbl[i].lMultiplier, multipliers[i]);
        EXPECT_NEAR(sum * multipliers[i], 16384, 16384 * 0.025) << i;
    }
    EXPECT_EQ(Mrl::detail::moireKernelIndex(250, 600), -1);
    EXPECT_EQ(Mrl::detail::moireKernelIndex(300, 400), -1);
}

TEST(Moire, FilterRuleClampsAndShifts) {
    EXPECT_EQ(Mrl::detail::moireByte(-1, 64), 0);
    EXPECT_EQ(Mrl::detail::moireByte(4194303, 1), 255);
    EXPECT_EQ(Mrl::detail::moireByte(4194304, 1), 255);
    EXPECT_EQ(Mrl::detail::moireByte(16384 * 100, 1), 100);
    EXPECT_EQ(Mrl::detail::moireByte(128 * 200, 128), 200);
}

TEST(Moire, SpreadTables) {
    const auto half = Mrl::detail::makeSpreadCountTable(2550, 5100);
    ASSERT_EQ(half.size(), 5100u);
    EXPECT_EQ(ones(half), 2550);
    for (size_t i = 0; i < half.size(); ++i)
        EXPECT_EQ(half[i], i % 2 == 1 ? 1 : 0) << i;
    // Every third from the third; the running sums move the choice on by one from the middle of
    // the line on, and the last element survives.
    const auto third = Mrl::detail::makeSpreadCountTable(1000, 3000);
    EXPECT_EQ(ones(third), 1000);
    for (size_t i = 0; i < 1499; ++i)
        EXPECT_EQ(third[i], i % 3 == 2 ? 1 : 0) << i;
    EXPECT_EQ(third[1499], 0);
    EXPECT_EQ(third[1500], 1);
    EXPECT_EQ(third.back(), 1);
    EXPECT_EQ(Mrl::detail::makeSpreadCountTable(4, 2), (std::vector<int16_t>{2, 2}));
    EXPECT_EQ(Mrl::detail::makeSpreadCountTable(3, 1), (std::vector<int16_t>{3}));
    EXPECT_EQ(Mrl::detail::makeSpreadCountTable(5, 5), (std::vector<int16_t>{1, 1, 1, 1, 1}));
    EXPECT_THROW(Mrl::detail::makeSpreadCountTable(0, 5), int);
    EXPECT_THROW(Mrl::detail::makeSpreadCountTable(5, 0), int);
    // Sides whose running sums pass 2^31 (a 32-bit sum wrapped there): reductions keep out of in
    // entries, enlargements give every input its share.
    const auto wide = Mrl::detail::makeSpreadCountTable(70000, 100000);
    EXPECT_EQ(ones(wide), 70000);
    const auto tall = Mrl::detail::makeSpreadCountTable(100000, 70000);
    EXPECT_EQ(ones(tall), 100000);
}

TEST(Moire, CallerKernelOneTwoOneAveragesNeighbours) {
    Grey src(6, 2), dst(6, 2);
    const unsigned char line[6] = {0, 40, 80, 10, 200, 255};
    std::memcpy(src.px.data(), line, 6);
    std::memcpy(src.px.data() + 6, line, 6);
    int16_t mask[3] = {1, 2, 1};
    auto r = record(6, 2, 300, 6, 2, 300);
    r.dwMaskMode = 1;
    r.lpMask = mask;
    r.dwMaskCount = 3;
    r.dwMaskScale = 4096;
    r.dwType = 0;
    ASSERT_EQ(MaskFilterH(nullptr, nullptr, &r), 0);
    r.dwType = 1;
    tagMRLIMAGEINFO s = src.desc(), d = dst.desc();
    ASSERT_EQ(MaskFilterH(&d, &s, &r), 0);
    const unsigned char want[6] = {10, 40, 52, 75, 166, 241};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(dst.px[static_cast<size_t>(x)], want[x]) << x;
    r.dwType = 4;
    EXPECT_EQ(MaskFilterH(nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.hMaskFilterH, nullptr);
    // Equal resolutions with the caller's kernel keep every line.
    Grey tall(6, 9), out(6, 12);
    auto v = record(6, 9, 300, 6, 9, 300);
    v.dwMaskMode = 1;
    v.lpMask = mask;
    v.dwMaskCount = 3;
    v.dwMaskScale = 4096;
    EXPECT_EQ(wholePage(tall, out, v), 9);
}

TEST(Moire, CallerKernelWhoseScaledSumPassesSixtyFourBitsSaturates) {
    // 300 coefficients of 32767 over white, times the largest multiplier: the scaled sum is above
    // 2^63, so white must stay white (and a negated kernel black) rather than wrap.
    std::vector<int16_t> mask(300, 32767);
    for (int sign : {1, -1}) {
        for (int16_t& c : mask)
            c = static_cast<int16_t>(sign * 32767);
        Grey src(4, 1), dst(4, 1);
        std::memset(src.px.data(), 255, src.px.size());
        std::memset(dst.px.data(), 0x5A, dst.px.size());
        auto r = record(4, 1, 300, 4, 1, 300);
        r.dwMaskMode = 1;
        r.lpMask = mask.data();
        r.dwMaskCount = static_cast<uint32_t>(mask.size());
        r.dwMaskScale = 0xFFFFFFFFu;
        r.dwType = 0;
        ASSERT_EQ(MaskFilterH(nullptr, nullptr, &r), 0);
        r.dwType = 1;
        tagMRLIMAGEINFO s = src.desc(), d = dst.desc();
        ASSERT_EQ(MaskFilterH(&d, &s, &r), 0);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.px[static_cast<size_t>(x)], sign > 0 ? 255 : 0) << x;
        r.dwType = 4;
        EXPECT_EQ(MaskFilterH(nullptr, nullptr, &r), 0);
    }
}

TEST(Moire, SixHundredToThreeHundredOverSevenThousandLines) {
    Grey src(64, 7000), dst(32, 3500);
    for (size_t i = 0; i < src.px.size(); ++i)
        src.px[i] = static_cast<unsigned char>(i * 7 % 251);
    EXPECT_EQ(wholePage(src, dst, record(64, 7000, 600, 32, 3500, 300)), 3500);
}

TEST(Moire, StripsGiveTheWholePageAsTheChainDrivesThem) {
    const Grey page = fromPage(screen600());
    const long dw = page.w / 2, dh = page.h / 2;
    Grey whole(dw, dh);
    ASSERT_EQ(wholePage(page, whole, record(page.w, page.h, 600, dw, dh, 300)), dh);
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        Grey src = page, out(dw, dh + 8);
        auto r = record(page.w, page.h, 600, dw, dh, 300);
        r.dwType = 0;
        ASSERT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
        long y = 0, written = 0;
        bool first = true;
        while (y < page.h) {
            const long n = std::min<long>(page.h - y, std::uniform_int_distribution<long>(1, 90)(rng));
            Grey room(dw, dh * n / page.h + 5);
            tagMRLIMAGEINFO s = src.desc(y, n), d = room.desc(0, -1, 300);
            r.dwType = first ? 1 : 2;
            ASSERT_EQ(ReduceMoire(&d, &s, &r), 0);
            if (first) {
                EXPECT_EQ(r.lHoldLines, 2);
            }
            first = false;
            std::memcpy(out.px.data() + written * dw, room.px.data(), static_cast<size_t>(d.lHeight * dw));
            written += d.lHeight;
            y += n;
        }
        // The flush: a zero strip of the held lines.
        Grey flush(page.w, r.lHoldLines), room(dw, dh * r.lHoldLines / page.h + 5);
        tagMRLIMAGEINFO s = flush.desc(), d = room.desc(0, -1, 300);
        r.dwType = 3;
        ASSERT_EQ(ReduceMoire(&d, &s, &r), 0);
        std::memcpy(out.px.data() + written * dw, room.px.data(), static_cast<size_t>(d.lHeight * dw));
        written += d.lHeight;
        r.dwType = 4;
        EXPECT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
        ASSERT_EQ(written, dh) << "round " << round;
        out.px.resize(whole.px.size());
        EXPECT_EQ(out.px, whole.px) << "round " << round;
    }
}

TEST(Moire, SmoothsTheScreenBetterThanDroppingPixels) {
    const Grey page = fromPage(screen600());
    const long dw = page.w / 2, dh = page.h / 2;
    Grey smooth(dw, dh), plain(dw, dh), mid(dw, page.h);
    wholePage(page, smooth, record(page.w, page.h, 600, dw, dh, 300));
    auto r = record(page.w, page.h, 600, dw, dh, 300);
    r.dwType = 0;
    ASSERT_EQ(ResolutionConvertH(nullptr, nullptr, &r), 0);
    ASSERT_EQ(ResolutionConvertV(nullptr, nullptr, &r), 0);
    r.dwType = 1;
    Grey src = page;
    tagMRLIMAGEINFO s = src.desc(), m = mid.desc(0, -1, 300);
    ASSERT_EQ(ResolutionConvertH(&m, &s, &r), 0);
    tagMRLIMAGEINFO m2 = mid.desc(0, -1, 300), d = plain.desc(0, -1, 300);
    ASSERT_EQ(ResolutionConvertV(&d, &m2, &r), 0);
    EXPECT_EQ(d.lHeight, dh);
    r.dwType = 3;
    EXPECT_EQ(ResolutionConvertV(&d, nullptr, &r), 0);
    EXPECT_EQ(r.hResolutionConvertV, nullptr);
    r.dwType = 4;
    EXPECT_EQ(ResolutionConvertH(nullptr, nullptr, &r), 0);
    // Spread of the grey levels within one tone band (the middle of the page, away from band joins).
    auto spread = [&](const Grey& g) {
        double sum = 0, sq = 0;
        long n = 0;
        const long y0 = dh * 45 / 100, y1 = dh * 55 / 100;
        for (long y = y0; y < y1; ++y)
            for (long x = 4; x < dw - 4; ++x) {
                const double v = g.px[static_cast<size_t>(y * dw + x)];
                sum += v;
                sq += v * v;
                ++n;
            }
        return std::sqrt(sq / n - (sum / n) * (sum / n));
    };
    EXPECT_LT(spread(smooth), 0.75 * spread(plain));
}

TEST(Moire, ShortDestinationStopsThePassEarly) {
    Grey src(64, 100), dst(32, 20);
    auto r = record(64, 100, 600, 32, 50, 300);
    r.dwType = 0;
    ASSERT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
    r.dwType = 5;
    tagMRLIMAGEINFO s = src.desc(), d = dst.desc(0, -1, 300);
    ASSERT_EQ(ReduceMoire(&d, &s, &r), 0);
    EXPECT_EQ(d.lHeight, 20);
    r.dwType = 4;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
}

TEST(Moire, Refusals) {
    auto r = record(64, 100, 600, 32, 50, 300);
    for (uint32_t size : {135u, 137u, 0u})
        for (uint32_t type = 0; type <= 6; ++type) {
            r.dwSize = size;
            r.dwType = type;
            EXPECT_EQ(ReduceMoire(nullptr, nullptr, &r), -4);
            EXPECT_EQ(MaskFilterV(nullptr, nullptr, &r), -4);
            EXPECT_EQ(ResolutionConvertH(nullptr, nullptr, &r), -4);
        }
    r.dwSize = sizeof r;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, nullptr), -1);
    r.dwType = 6;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, &r), -4);
    r.dwType = 5;
    EXPECT_EQ(MaskFilterH(nullptr, nullptr, &r), -4);
    r.dwType = 4;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, &r), 0); // nothing to release
    auto odd = record(64, 100, 400, 32, 50, 250);
    odd.dwType = 0;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, &odd), -1);
    EXPECT_EQ(odd.hReduceMoire, nullptr);
    auto zero = record(64, 100, 600, 0, 50, 300);
    zero.dwType = 0;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, &zero), -2);
    auto emptyMask = record(64, 100, 600, 32, 50, 300);
    emptyMask.dwMaskMode = 1;
    emptyMask.dwType = 0;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, &emptyMask), -2);
}

TEST(Moire, LaterStripWiderThanTheFirstIsRefused) {
    auto r = record(64, 100, 600, 32, 50, 300);
    r.dwType = 0;
    ASSERT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
    Grey first(48, 10), wide(64, 10), out(32, 10);
    tagMRLIMAGEINFO s = first.desc(), d = out.desc(0, -1, 300);
    d.lWidth = 24;
    r.dwType = 1;
    ASSERT_EQ(ReduceMoire(&d, &s, &r), 0);
    tagMRLIMAGEINFO s2 = wide.desc(), d2 = out.desc(0, -1, 300);
    r.dwType = 2;
    EXPECT_EQ(ReduceMoire(&d2, &s2, &r), -4);
    EXPECT_EQ(r.hReduceMoire, nullptr);
    // Wider than the table made at creation.
    auto t = record(32, 100, 600, 16, 50, 300);
    t.dwType = 0;
    ASSERT_EQ(ReduceMoire(nullptr, nullptr, &t), 0);
    tagMRLIMAGEINFO s3 = wide.desc(), d3 = out.desc(0, -1, 300);
    t.dwType = 1;
    EXPECT_EQ(ReduceMoire(&d3, &s3, &t), -4);
    EXPECT_EQ(t.hReduceMoire, nullptr);
    // A vertical filter fed lines of another length.
    auto v = record(64, 100, 600, 64, 50, 300);
    v.dwType = 0;
    ASSERT_EQ(MaskFilterV(nullptr, nullptr, &v), 0);
    Grey a(64, 10), b(64, 10), narrow(48, 10);
    tagMRLIMAGEINFO sa = a.desc(), db = b.desc();
    v.dwType = 1;
    ASSERT_EQ(MaskFilterV(&db, &sa, &v), 0);
    EXPECT_EQ(db.lHeight, 8);
    EXPECT_EQ(v.lHoldLines, 2);
    tagMRLIMAGEINFO sn = narrow.desc(), dn = narrow.desc();
    v.dwType = 2;
    EXPECT_EQ(MaskFilterV(&dn, &sn, &v), -4);
    EXPECT_EQ(v.hReduceMoire, nullptr);
}

namespace Mrl::detail {
void setVectorPathsForTesting(bool on);
}

TEST(Moire, OutputBytesStayTheSame) {
    // Recorded before the filter's inner loops were changed for speed: whole pages at several
    // ratios, grey and colour, on the vector and the plain paths.
    auto digest = [](const std::vector<unsigned char>& bytes) {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char b : bytes)
            h = (h ^ b) * 1099511628211ull;
        return h;
    };
    const Grey page = fromPage(screen600());
    struct Case {
        long srcDpi, dstDpi, spp;
        uint64_t digest;
    } cases[] = {{600, 300, 1, 0xc2863d31f95a4187ull}, {600, 240, 1, 0x2b56a1d43c1b8f45ull}, {600, 200, 1, 0x40fc34a93a27e949ull}, {600, 150, 1, 0x4dace19dbc25f686ull}, {600, 100, 1, 0x3cde9aa79e480392ull},
                 {300, 240, 1, 0x5a57f114ada26904ull}, {300, 200, 1, 0x06be1c599fc528c3ull}, {300, 150, 1, 0xe7eb796430f6bbcfull}, {300, 100, 1, 0x0693224ac387a5d6ull}, {600, 300, 3, 0x2ed5003f18d30545ull},
                 {300, 150, 3, 0x71c32343c9448d53ull}};
    for (int v = 0; v < 2; ++v) {
        Mrl::detail::setVectorPathsForTesting(v == 1);
        for (const Case& c : cases) {
            Grey src(page.w / c.spp, page.h, c.spp);
            std::memcpy(src.px.data(), page.px.data(), src.px.size());
            const long dw = src.w * c.dstDpi / c.srcDpi, dh = src.h * c.dstDpi / c.srcDpi;
            Grey dst(dw, dh, c.spp);
            auto r = record(src.w, src.h, c.srcDpi, dw, dh, c.dstDpi);
            r.dwType = 0;
            ASSERT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
            r.dwType = 5;
            tagMRLIMAGEINFO s = src.desc(0, -1, c.srcDpi), d = dst.desc(0, -1, c.dstDpi);
            ASSERT_EQ(ReduceMoire(&d, &s, &r), 0) << c.srcDpi << "->" << c.dstDpi;
            r.dwType = 4;
            ASSERT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
            EXPECT_EQ(digest(dst.px), c.digest) << c.srcDpi << "->" << c.dstDpi << " spp " << c.spp << (v ? " vector" : " plain");
        }
    }
    Mrl::detail::setVectorPathsForTesting(true);
}

TEST(Moire, AHorizontalFilterHandleFollowsTheSamplesOfEachStrip) {
    // Grey lines first, then colour lines of the same width: each colour sample is filtered on
    // its own, as a fresh handle filters it.
    int16_t mask[3] = {1, 2, 1};
    auto filtered = [&](tagREDUCEMOIREFILTERINFO& r, Grey& src) {
        Grey dst(src.w, src.h, src.spp);
        tagMRLIMAGEINFO s = src.desc(), d = dst.desc();
        r.dwType = 1;
        EXPECT_EQ(MaskFilterH(&d, &s, &r), 0);
        return dst.px;
    };
    auto fresh = [&]() {
        auto r = record(4, 1, 300, 4, 1, 300);
        r.dwMaskMode = 1;
        r.lpMask = mask;
        r.dwMaskCount = 3;
        r.dwMaskScale = 4096;
        r.dwType = 0;
        EXPECT_EQ(MaskFilterH(nullptr, nullptr, &r), 0);
        return r;
    };
    Grey gray(4, 1), colour(4, 1, 3);
    for (size_t i = 0; i < colour.px.size(); ++i)
        colour.px[i] = static_cast<unsigned char>(20 * i + 7);
    auto reused = fresh();
    filtered(reused, gray);
    const std::vector<unsigned char> got = filtered(reused, colour);
    auto once = fresh();
    const std::vector<unsigned char> want = filtered(once, colour);
    EXPECT_EQ(got, want);
    EXPECT_EQ(want[3], (7 + 2 * 67 + 127) / 4); // sample 0 of pixel 1: samples 0, 3, 6
    for (auto* r : {&reused, &once}) {
        r->dwType = 4;
        EXPECT_EQ(MaskFilterH(nullptr, nullptr, r), 0);
    }
}

// Pages whose lines are all alike, so that the vertical pass only scales: each output pixel is
// the kernel centred on its kept input pixel (the line's end pixels repeated past its ends), as
// the filter rule gives it, on the vector and the plain paths, grey and colour.
TEST(Moire, EachOutputPixelIsTheKernelAtItsKeptInputPixel) {
    auto rule = [](int64_t sum, int64_t m) {
        const int64_t v = sum * m;
        return v > 4194303 ? 255 : v < 0 ? 0 : static_cast<int>(v >> 14);
    };
    const long pairs[9][2] = {{600, 100}, {600, 150}, {600, 200}, {600, 240}, {600, 300},
                              {300, 100}, {300, 150}, {300, 200}, {300, 240}};
    std::mt19937 random(7);
    for (int vector = 0; vector < 2; ++vector) {
        Mrl::detail::setVectorPathsForTesting(vector == 1);
        for (long spp : {1L, 3L})
            for (int i = 0; i < 9; ++i) {
                const long sdpi = pairs[i][0], ddpi = pairs[i][1], w = 601, h = 30;
                const long dw = w * ddpi / sdpi, dh = h * ddpi / sdpi;
                Grey src(w, h, spp), dst(dw, dh + 4, spp);
                std::vector<unsigned char> line(static_cast<size_t>(w * spp));
                for (auto& b : line)
                    b = static_cast<unsigned char>(random() % 256);
                for (long y = 0; y < h; ++y)
                    std::memcpy(src.px.data() + y * src.sync, line.data(), line.size());
                const tagMOIREMASK& k = g_tbl[i];
                const long n = static_cast<long>(k.lCount), half = n / 2;
                int64_t total = 0;
                for (long t = 0; t < n; ++t)
                    total += k.sCoefficient[t];
                const auto keep = Mrl::detail::makeSpreadCountTable(dw, w);
                std::vector<unsigned char> want;
                for (long x = 0; x < w; ++x) {
                    if (keep[static_cast<size_t>(x)] == 0)
                        continue;
                    for (long s = 0; s < spp; ++s) {
                        int64_t sum = 0;
                        for (long t = 0; t < n; ++t) {
                            const long at = std::clamp(x - half + t, 0L, w - 1);
                            sum += k.sCoefficient[t] * int64_t(line[static_cast<size_t>(at * spp + s)]);
                        }
                        want.push_back(static_cast<unsigned char>(rule(total * rule(sum, k.lMultiplier), k.lMultiplier)));
                    }
                }
                ASSERT_EQ(static_cast<long>(want.size()), dw * spp);
                auto r = record(w, h, sdpi, dw, dh, ddpi);
                r.dwType = 0;
                ASSERT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
                r.dwType = 5;
                tagMRLIMAGEINFO s = src.desc(0, -1, sdpi), d = dst.desc(0, -1, ddpi);
                ASSERT_EQ(ReduceMoire(&d, &s, &r), 0);
                ASSERT_EQ(d.lHeight, dh) << sdpi << "->" << ddpi;
                for (long y = 0; y < dh; ++y)
                    ASSERT_EQ(std::vector<unsigned char>(dst.px.begin() + y * dst.sync,
                                                         dst.px.begin() + y * dst.sync + dw * spp),
                              want)
                        << sdpi << "->" << ddpi << " spp " << spp << " line " << y << (vector ? " vector" : " plain");
                r.dwType = 4;
                ASSERT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
            }
    }
    Mrl::detail::setVectorPathsForTesting(true);
}

// The vertical filters write their output over their own source (the destination is the source's
// memory): every line the window still needs is read before it is overwritten, so the lines come
// out as into a separate destination of the same room, page and strips.
TEST(Moire, VerticalFiltersGiveTheSameLinesWrittenOverTheirSource) {
    int16_t mask[3] = {1, 2, 1};
    std::mt19937 random(3);
    const long w = 24, h = 40;
    Grey page(w, h);
    for (auto& b : page.px)
        b = static_cast<unsigned char>(random() % 256);
    auto caller = [&](tagREDUCEMOIREFILTERINFO r) {
        r.dwMaskMode = 1;
        r.lpMask = mask;
        r.dwMaskCount = 3;
        r.dwMaskScale = 4096;
        return r;
    };
    // Lines in page order from strips of the given cuts (the last one, type 3, flushes).
    using Entry = int32_t (*)(tagMRLIMAGEINFO*, tagMRLIMAGEINFO*, tagREDUCEMOIREFILTERINFO*);
    auto run = [&](Entry entry, tagREDUCEMOIREFILTERINFO r, const std::vector<long>& cuts, bool over) {
        Grey src = page, out(w, h + 16);
        r.dwType = 0;
        EXPECT_EQ(entry(nullptr, nullptr, &r), 0);
        long y = 0, written = 0;
        for (size_t i = 0; i < cuts.size(); ++i) {
            // As much room as the source has from the strip on, in either form.
            const long lines = std::max(1L, std::min(cuts[i] + 16, h - y));
            Grey room(w, lines);
            tagMRLIMAGEINFO s = src.desc(y, cuts[i], 300), d = room.desc(0, -1, 300);
            if (over) {
                d = s;
                d.lHeight = lines;
            }
            r.dwType = i == 0 && cuts.size() > 1 ? 1 : i + 1 == cuts.size() ? (cuts.size() == 1 ? 5 : 3) : 2;
            if (entry == MaskFilterV && r.dwType == 5)
                r.dwType = 3;
            EXPECT_EQ(entry(&d, &s, &r), 0);
            const unsigned char* o = over ? src.px.data() + y * w : room.px.data();
            std::memcpy(out.px.data() + written * w, o, static_cast<size_t>(d.lHeight * w));
            written += d.lHeight;
            y += cuts[i];
        }
        r.dwType = 4; // nothing left to release after the vertical filter's last strip
        EXPECT_EQ(entry(nullptr, nullptr, &r), 0);
        out.px.resize(static_cast<size_t>(written * w));
        return out.px;
    };
    const std::vector<std::vector<long>> cutsList = {{h}, {10, 1, 13, 16}, {17, 23}};
    for (const auto& cuts : cutsList) {
        std::vector<long> strips = cuts;
        if (strips.size() == 1)
            strips = {h - 3, 3};
        const auto v = caller(record(w, h, 300, w, h, 300));
        EXPECT_EQ(run(MaskFilterV, v, strips, true), run(MaskFilterV, v, strips, false)) << strips.size();
        EXPECT_EQ(run(ReduceMoire, v, cuts, true), run(ReduceMoire, v, cuts, false)) << cuts.size();
    }
}
