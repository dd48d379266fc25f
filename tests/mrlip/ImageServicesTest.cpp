// Rectangle copies, histograms, ratios, gray conversion and bilevel halving.
#include "ImageServicesInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

struct ServiceImage {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
    ServiceImage(long width, long height, long bps, long spp, long sync, uint32_t order = 0)
        : pixels(size_t(sync * height * (order == 1 ? spp : 1))) {
        desc.dwSize = 104;
        desc.lpImage = pixels.data();
        desc.lWidth = width;
        desc.lHeight = height;
        desc.lSync = sync;
        desc.lBps = bps;
        desc.lSpp = spp;
        desc.dwRGBOrder = order;
    }
};

tagCLIPVIEWINFO clip(int64_t dx, int64_t dy, int64_t sx, int64_t sy, int64_t w, int64_t h) {
    return {56, dx, dy, sx, sy, w, h};
}

} // namespace

TEST(ClipView, CopiesRectanglesClippedToBothImages) {
    ServiceImage dst(1000, 60, 8, 1, 1000), src(1000, 60, 8, 1, 1000);
    std::memset(src.pixels.data(), 9, src.pixels.size());
    tagCLIPVIEWINFO r = clip(950, 0, 0, 0, 100, 50);
    EXPECT_EQ(ClipView(&dst.desc, &src.desc, &r), 1);
    EXPECT_EQ(r.lClipWidth, 50);
    EXPECT_EQ(dst.pixels[999], 9);
    EXPECT_EQ(dst.pixels[949], 0);
    EXPECT_EQ(dst.pixels[size_t(50 * 1000 + 999)], 0);

    ServiceImage colorDst(20, 2, 8, 3, 60), colorSrc(20, 2, 8, 3, 60);
    std::memset(colorSrc.pixels.data(), 5, colorSrc.pixels.size());
    tagCLIPVIEWINFO c = clip(0, 0, 0, 0, 10, 1);
    EXPECT_EQ(ClipView(&colorDst.desc, &colorSrc.desc, &c), 1);
    EXPECT_EQ(colorDst.pixels[29], 5);
    EXPECT_EQ(colorDst.pixels[30], 0);

    ServiceImage bits(16, 1, 1, 1, 2), bitsSrc(16, 1, 1, 1, 2);
    bitsSrc.pixels = {0xFF, 0xFF};
    bits.pixels = {0x00, 0x00};
    tagCLIPVIEWINFO b = clip(5, 0, 3, 0, 4, 1);
    EXPECT_EQ(ClipView(&bits.desc, &bitsSrc.desc, &b), 1);
    EXPECT_EQ(bits.pixels[0], 0x07); // bits 5 to 7
    EXPECT_EQ(bits.pixels[1], 0x80); // and bit 8

    ServiceImage other(10, 10, 1, 1, 2);
    tagCLIPVIEWINFO o = clip(0, 0, 0, 0, 5, 5);
    EXPECT_EQ(ClipView(&dst.desc, &other.desc, &o), 0);
    tagCLIPVIEWINFO negative = clip(-1, 0, 0, 0, 5, 5);
    EXPECT_EQ(ClipView(&dst.desc, &src.desc, &negative), 0);
    // Colour images in plane order and in pixel order are not of one format: nothing is copied
    // either way.
    ServiceImage planar(20, 2, 8, 3, 20, 1), interleaved(20, 2, 8, 3, 60);
    std::memset(interleaved.pixels.data(), 5, interleaved.pixels.size());
    for (auto [to, from] : {std::pair{&planar, &interleaved}, std::pair{&interleaved, &planar}}) {
        std::vector<unsigned char> before = to->pixels;
        tagCLIPVIEWINFO m = clip(0, 0, 0, 0, 20, 2);
        EXPECT_EQ(ClipView(&to->desc, &from->desc, &m), 0);
        EXPECT_EQ(to->pixels, before);
    }
    // A description whose lines cannot hold its pixels is refused.
    ServiceImage lying(100, 2, 8, 1, 10);
    tagCLIPVIEWINFO l = clip(0, 0, 0, 0, 100, 2);
    EXPECT_EQ(ClipView(&dst.desc, &lying.desc, &l), 0);
}

// Every layout copies exactly its rectangle: bits around a bilevel rectangle, bytes around the
// rectangle of the other layouts and each plane of a plane-order line keep their values.
TEST(ClipView, CopiesOnlyTheRectangleInEveryLayout) {
    struct Case {
        const char* name;
        long width, height, bps, spp, sync;
        uint32_t order;
        // Pixel (x, y) at sample k: bit or byte offset of it in the buffer.
        long (*at)(long x, long y, long k, long sync);
    } cases[] = {
        {"bilevel", 21, 5, 1, 1, 4, 0, [](long x, long y, long, long sync) { return y * sync * 8 + x; }},
        {"grey", 9, 5, 8, 1, 12, 0, [](long x, long y, long, long sync) { return y * sync + x; }},
        {"pixel order", 9, 5, 8, 3, 30, 0, [](long x, long y, long k, long sync) { return y * sync + 3 * x + k; }},
        {"plane order", 9, 5, 8, 3, 10, 1, [](long x, long y, long k, long sync) { return (3 * y + k) * sync + x; }},
    };
    for (const Case& c : cases) {
        ServiceImage dst(c.width, c.height, c.bps, c.spp, c.sync, c.order);
        ServiceImage src(c.width, c.height, c.bps, c.spp, c.sync, c.order);
        for (size_t i = 0; i < src.pixels.size(); ++i) {
            src.pixels[i] = static_cast<unsigned char>(i * 37 + 11);
            dst.pixels[i] = static_cast<unsigned char>(i * 91 + 5);
        }
        const std::vector<unsigned char> before = dst.pixels;
        auto value = [&](const std::vector<unsigned char>& px, long offset) {
            return c.bps == 1 ? (px[size_t(offset / 8)] >> (7 - offset % 8)) & 1 : px[size_t(offset)];
        };
        const long dx = 3, dy = 1, sx = 5, sy = 2, w = 5, h = 2;
        tagCLIPVIEWINFO r = clip(dx, dy, sx, sy, w, h);
        ASSERT_EQ(ClipView(&dst.desc, &src.desc, &r), 1) << c.name;
        EXPECT_EQ(r.lClipWidth, std::min(w, c.width - sx)) << c.name;
        EXPECT_EQ(r.lClipHeight, h) << c.name;
        for (long y = 0; y < c.height; ++y)
            for (long x = 0; x < c.width; ++x)
                for (long k = 0; k < c.spp; ++k) {
                    const bool inside = x >= dx && x < dx + r.lClipWidth && y >= dy && y < dy + r.lClipHeight;
                    const long here = c.at(x, y, k, c.sync);
                    const int want = inside ? value(src.pixels, c.at(x - dx + sx, y - dy + sy, k, c.sync))
                                            : value(before, here);
                    EXPECT_EQ(value(dst.pixels, here), want) << c.name << " " << x << "," << y << " sample " << k;
                }
    }
}

TEST(ClipView, BitHelpersAndCroppingInPlace) {
    unsigned char byte = 0;
    BitSet(&byte, 2, 1, 3);
    EXPECT_EQ(byte, 0x38);
    unsigned char row[3] = {0, 0, 0};
    BitSet(row, 6, 1, 12);
    EXPECT_EQ(row[0], 0x03);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 0xC0);
    EXPECT_EQ(GetBit(row, 6), 1);
    PutBit(row, 6, 0);
    EXPECT_EQ(GetBit(row, 6), 0);

    ServiceImage gray(101, 4, 8, 1, 104);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 101; ++x)
            gray.pixels[size_t(y * 104 + x)] = static_cast<unsigned char>(x + y);
    tagCLIPVIEWINFO r = clip(0, 0, 10, 1, 50, 100);
    EXPECT_EQ(ClipViewOwnBuffer(&gray.desc, &r), 0);
    EXPECT_EQ(gray.desc.lSync, 52);
    EXPECT_EQ(gray.desc.lWidth, 50);
    EXPECT_EQ(gray.desc.lHeight, 3);
    EXPECT_EQ(gray.pixels[52], 12); // line 1 of the crop = old line 2 from column 10
    tagCLIPVIEWINFO negative = clip(0, 0, -4, 0, 10, 1);
    EXPECT_EQ(ClipViewOwnBuffer(&gray.desc, &negative), -1);
    tagCLIPVIEWINFO negativeY = clip(0, 0, 0, -1, 10, 1);
    EXPECT_EQ(ClipViewOwnBuffer(&gray.desc, &negativeY), -1);
}

TEST(Histogram, CountsAccumulateAndPeaksLieAroundTheMean) {
    ServiceImage gray(3, 2, 8, 1, 3);
    gray.pixels = {0, 0, 10, 200, 200, 255};
    gray.desc.lpImage = gray.pixels.data();
    tagHISTOGRAMINFO record{};
    EXPECT_EQ(GetHistogram(&gray.desc, &record), 6u);
    EXPECT_EQ(record.dwBins[0], 2u);
    EXPECT_EQ(record.dwBins[10], 1u);
    EXPECT_EQ(record.dwBins[200], 2u);
    EXPECT_EQ(record.dwBins[255], 1u);
    EXPECT_EQ(GetHistogram(&gray.desc, &record), 12u);
    CHist hist(record.dwBins, record.dwTotal);
    int first = 0, second = 0;
    EXPECT_EQ(hist.GetPeek(&first, &second), 200);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(hist.GetColorNum(), 256);

    ServiceImage color(2, 1, 8, 3, 6);
    tagHISTOGRAMINFO c{};
    EXPECT_EQ(GetHistogram(&color.desc, &c), 6u);
    ServiceImage two(2, 1, 8, 2, 4);
    EXPECT_EQ(GetHistogram(&two.desc, &c), 6u);
    // Bytes count whatever the bits per sample say.
    ServiceImage wide(2, 1, 16, 1, 4);
    EXPECT_EQ(GetHistogram(&wide.desc, &c), 8u);

    CHist white(nullptr, 0);
    std::vector<unsigned char> all(10, 255);
    white.Add(all.data(), 10);
    EXPECT_EQ(white.GetPeek(&first, &second), 256);
    EXPECT_EQ(first, 255);
}

TEST(Ratios, CompareByCrossProductsAndHalveIntoShortFractions) {
    const tagSHORTRAT third{1, 3}, half{1, 2}, twoQuarters{2, 4};
    const tagLONGRAT longHalf{1, 2}, longTwoQuarters{2, 4};
    EXPECT_TRUE(third < half);
    EXPECT_TRUE(half > third);
    EXPECT_TRUE(twoQuarters == half);
    EXPECT_TRUE(longTwoQuarters == longHalf);
    EXPECT_TRUE(longTwoQuarters == half);
    EXPECT_TRUE(twoQuarters == longHalf);
    EXPECT_TRUE(third <= longHalf);
    EXPECT_TRUE(longHalf >= third);
    EXPECT_TRUE(third != twoQuarters);
    const tagSHORTRAT s = ToSHORTRAT({300000, 100000});
    EXPECT_EQ(s.numerator, 18750);
    EXPECT_EQ(s.denominator, 6250);
    EXPECT_EQ(ToSHORTRAT({32767, 1}).numerator, 32767);
    const tagSHORTRAT big = ToSHORTRAT({32768, 1});
    EXPECT_EQ(big.numerator, 16384);
    EXPECT_EQ(big.denominator, 0);
    EXPECT_EQ(ToLONGRAT(third).denominator, 3);
}

// Negative values halve toward -1 for ever under a test of the low bits alone; a fraction that
// does not end is caught by the alarm in its own process.
[[noreturn]] static void HalveNegativeFractions() {
    alarm(30);
    struct Case {
        tagLONGRAT in;
        int16_t numerator, denominator;
    };
    const Case cases[] = {
        {{-1, 1}, -1, 1},         {{1, -1}, 1, -1},         {{-5, 3}, -5, 3},
        {{-32768, 1}, -32768, 1}, {{-32769, 1}, -16385, 0}, {{-40000, 7}, -20000, 3},
        {{-300000, 100000}, -18750, 6250},
    };
    bool same = true;
    for (const Case& c : cases) {
        const tagSHORTRAT s = ToSHORTRAT(c.in);
        if (s.numerator != c.numerator || s.denominator != c.denominator) {
            std::fprintf(stderr, "%lld/%lld gave %d/%d\n", static_cast<long long>(c.in.numerator),
                         static_cast<long long>(c.in.denominator), s.numerator, s.denominator);
            same = false;
        }
    }
    std::_Exit(same ? 0 : 1);
}

TEST(Ratios, NegativeFractionsHalveLikePositiveOnes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HalveNegativeFractions(), ::testing::ExitedWithCode(0), "");
}

TEST(ToGrayRect, ConvertsColourGrayAndBilevelLines) {
    ServiceImage color(3, 1, 8, 3, 9);
    color.pixels = {255, 255, 255, 100, 100, 100, 0, 0, 0};
    color.desc.lpImage = color.pixels.data();
    ServiceImage out(3, 1, 8, 1, 4);
    tagTOGRAYFUNCINFO record{16, 0, 0};
    EXPECT_EQ(ToGrayRect(&out.desc, &color.desc, &record), 0);
    EXPECT_EQ(out.pixels[0], 253);
    EXPECT_EQ(out.pixels[1], 99);
    EXPECT_EQ(out.pixels[2], 0);
    EXPECT_EQ(record.lLines, 1);

    ServiceImage plane(2, 1, 8, 3, 2, 1);
    plane.pixels = {255, 100, 255, 100, 255, 100};
    plane.desc.lpImage = plane.pixels.data();
    EXPECT_EQ(ToGrayRect(&out.desc, &plane.desc, &record), 0);
    EXPECT_EQ(out.pixels[0], 253);
    EXPECT_EQ(out.pixels[1], 99);

    ServiceImage bits(3, 1, 1, 1, 1);
    bits.pixels = {0xA0};
    bits.desc.lpImage = bits.pixels.data();
    EXPECT_EQ(ToGrayRect(&out.desc, &bits.desc, &record), 0);
    EXPECT_EQ(out.pixels[0], 0);
    EXPECT_EQ(out.pixels[1], 255);
    EXPECT_EQ(out.pixels[2], 0);

    ServiceImage ten(3, 10, 8, 1, 3), twenty(3, 20, 8, 1, 3), page(3, 20, 8, 1, 3);
    tagTOGRAYFUNCINFO counter{16, 0, 0};
    ToGrayRect(&page.desc, &ten.desc, &counter);
    ToGrayRect(&page.desc, &twenty.desc, &counter);
    EXPECT_EQ(counter.lLines, 30);

    tagTOGRAYFUNCINFO shortRecord{8, 0, 0};
    out.pixels[0] = 1;
    EXPECT_EQ(ToGrayRect(&out.desc, &color.desc, &shortRecord), 0);
    EXPECT_EQ(out.pixels[0], 1);
    EXPECT_EQ(shortRecord.lLines, 0);
}

TEST(ToGrayRect, ADestinationThatCannotTakeTheLinesGetsNothing) {
    ServiceImage color(4, 2, 8, 3, 12);
    std::memset(color.pixels.data(), 200, color.pixels.size());
    tagTOGRAYFUNCINFO record{16, 0, 0};
    ServiceImage narrow(3, 2, 8, 1, 3), shortDst(4, 1, 8, 1, 4), colourDst(4, 2, 8, 3, 12);
    for (ServiceImage* dst : {&narrow, &shortDst, &colourDst}) {
        IpSetLastError(0);
        EXPECT_EQ(ToGrayRect(&dst->desc, &color.desc, &record), 0);
        EXPECT_EQ(IpGetLastError(), Mrl::MRL_INVALID_PARAM);
        for (unsigned char v : dst->pixels)
            ASSERT_EQ(v, 0);
    }
    EXPECT_EQ(record.lLines, 0);
}

// One channel of a pixel-order colour page into an 8-bit page: per element, per line, with the
// padding of both pages left alone.
TEST(ExtractRGBElement, CopiesOneChannelLineByLine) {
    CExtractRGBElementFromColor extract;
    ServiceImage green(4, 3, 8, 3, 16);
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 4; ++x)
            green.pixels[size_t(y * 16 + 3 * x + 1)] = 255;
    struct Case {
        int element;
        bool done;
        unsigned char value;
    };
    for (const Case& c : {Case{1, true, 255}, Case{0, true, 0}, Case{2, true, 0}, Case{3, false, 0x5A},
                          Case{-1, false, 0x5A}}) {
        ServiceImage out(4, 3, 8, 1, 7);
        std::memset(out.pixels.data(), 0x5A, out.pixels.size());
        EXPECT_EQ(extract.Rect(&out.desc, &green.desc, c.element), c.done) << c.element;
        for (long y = 0; y < 3; ++y) {
            for (long x = 0; x < 4; ++x)
                EXPECT_EQ(out.pixels[size_t(y * 7 + x)], c.value) << c.element << " " << x << "," << y;
            for (long x = 4; x < 7; ++x)
                EXPECT_EQ(out.pixels[size_t(y * 7 + x)], 0x5A) << "padding " << x << "," << y;
        }
    }

    // Each channel of distinct pixels, through the three named operations.
    ServiceImage page(3, 2, 8, 3, 12);
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 3; ++x)
            for (long k = 0; k < 3; ++k)
                page.pixels[size_t(y * 12 + 3 * x + k)] = static_cast<unsigned char>(100 * k + 10 * y + x);
    using Op = bool (CExtractRGBElementFromColor::*)(tagMRLIMAGEINFO*, const tagMRLIMAGEINFO*);
    const Op ops[3] = {&CExtractRGBElementFromColor::ExtractRed, &CExtractRGBElementFromColor::ExtractGreen,
                       &CExtractRGBElementFromColor::ExtractBlue};
    for (int k = 0; k < 3; ++k) {
        ServiceImage out(3, 2, 8, 1, 4);
        ASSERT_TRUE((extract.*ops[k])(&out.desc, &page.desc));
        for (long y = 0; y < 2; ++y)
            for (long x = 0; x < 3; ++x)
                EXPECT_EQ(out.pixels[size_t(y * 4 + x)], 100 * k + 10 * y + x);
    }

    // Other sizes and formats are refused with the destination untouched; no lines, no work.
    struct Refused {
        const char* name;
        long dstWidth, dstHeight, srcSpp;
        uint32_t srcOrder;
        bool done;
    };
    for (const Refused& r : {Refused{"narrower", 2, 2, 3, 0, false}, Refused{"shorter", 3, 1, 3, 0, false},
                             Refused{"gray source", 3, 2, 1, 0, false}, Refused{"planes", 3, 2, 3, 1, false}}) {
        ServiceImage src(3, 2, 8, r.srcSpp, 12, r.srcOrder);
        std::memset(src.pixels.data(), 7, src.pixels.size());
        ServiceImage out(r.dstWidth, r.dstHeight, 8, 1, 4);
        EXPECT_EQ(extract.Rect(&out.desc, &src.desc, 0), r.done) << r.name;
        for (unsigned char v : out.pixels)
            EXPECT_EQ(v, 0) << r.name;
    }
    ServiceImage empty(3, 0, 8, 3, 12), none(3, 0, 8, 1, 4);
    std::vector<unsigned char> one(1);
    empty.desc.lpImage = none.desc.lpImage = one.data();
    EXPECT_TRUE(extract.Rect(&none.desc, &empty.desc, 1));
    EXPECT_FALSE(extract.Rect(nullptr, &page.desc, 1));
}

TEST(HalveResolution, KeepsEverySecondPixelOfEverySecondLine) {
    struct Pair {
        unsigned char a, b, out;
    };
    for (const Pair p : {Pair{0xFF, 0x00, 0xF0}, Pair{0xAA, 0xAA, 0xFF}, Pair{0x55, 0x55, 0x00}, Pair{0x80, 0x02, 0x81}}) {
        ServiceImage src(16, 2, 1, 1, 2), dst(8, 1, 1, 1, 1);
        src.pixels = {p.a, p.b, 0x00, 0x00};
        src.desc.lpImage = src.pixels.data();
        EXPECT_EQ(HalveResolution(&dst.desc, &src.desc), 0);
        EXPECT_EQ(dst.pixels[0], p.out);
    }
    // An odd destination width: the last pixels follow the same rule, zero below.
    ServiceImage src(21, 3, 1, 1, 3), dst(10, 1, 1, 1, 2);
    src.pixels = {0xAA, 0xAA, 0xA8, 0, 0, 0, 0, 0, 0};
    src.desc.lpImage = src.pixels.data();
    dst.pixels = {0, 0xFF};
    EXPECT_EQ(HalveResolution(&dst.desc, &src.desc), 0);
    EXPECT_EQ(dst.pixels[0], 0xFF);
    EXPECT_EQ(dst.pixels[1], 0xC0);

    ServiceImage gray(16, 2, 8, 1, 16), out(8, 1, 1, 1, 1);
    out.pixels[0] = 0x11;
    EXPECT_EQ(HalveResolution(&out.desc, &gray.desc), -1);
    EXPECT_EQ(out.pixels[0], 0x11);
    // Destinations too small for half the source are refused.
    ServiceImage big(64, 8, 1, 1, 8), narrowDst(31, 4, 1, 1, 4), shortDst(32, 3, 1, 1, 4), tightSync(32, 4, 1, 1, 3);
    for (ServiceImage* d : {&narrowDst, &shortDst, &tightSync})
        EXPECT_EQ(HalveResolution(&d->desc, &big.desc), -1);
    ServiceImage oneLine(64, 1, 1, 1, 8), empty(32, 0, 1, 1, 4);
    EXPECT_EQ(HalveResolution(&empty.desc, &oneLine.desc), 0);
}

TEST(ToGrayRect, ConversionsFromSeveralThreadsStayWhole) {
    // One shared converter: each call holds it for its whole rectangle.
    auto convert = [](unsigned char value, bool* ok) {
        ServiceImage src(64, 32, 8, 3, 192), dst(64, 32, 8, 1, 64);
        std::memset(src.pixels.data(), value, src.pixels.size());
        for (int round = 0; round < 50; ++round) {
            tagTOGRAYFUNCINFO record{16, 0, 0};
            ToGrayRect(&dst.desc, &src.desc, &record);
            const unsigned char expected = value == 255 ? 253 : 99;
            for (unsigned char v : dst.pixels)
                if (v != expected)
                    *ok = false;
        }
    };
    bool ok1 = true, ok2 = true;
    std::thread a(convert, 255, &ok1), b(convert, 100, &ok2);
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}
