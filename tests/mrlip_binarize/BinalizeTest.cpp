// The binarisation functions and their method objects: the record forms, the slice table, each
// method's worked values, strips against whole pages, vector against plain paths, and the
// refusals of what a method cannot serve.
#include "BinalizeMethods.h"
#include "Images.h"
#include "Internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace Mrl::detail;

namespace {

// Binarises with the handle form and releases the handle.
int32_t binarise(Image& dst, Image& src, uint32_t method, int32_t first, int32_t slice, tagBINFUNCINFO* out = nullptr) {
    tagBINFUNCINFO r = handleRecord(method, first, slice);
    tagMRLIMAGEINFO d = dst.desc(), s = src.desc();
    const int32_t answer = BinalizeRectEx(&d, &s, &r);
    if (out != nullptr)
        *out = r;
    const int32_t error = IpGetLastError();
    ReleaseBinalizeHandle(&r);
    IpSetLastError(error); // as the call left it
    return answer;
}

} // namespace

TEST(BinalizeRecord, LegacyDefaultsSizesAndMethodNumbers) {
    tagBINFUNCINFO r{};
    std::memset(&r, 0x5A, sizeof r);
    r.dwSize = 20;
    EXPECT_EQ(BinalizeRectEx(nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.dwSize, 20u);
    EXPECT_EQ(r.dwMethod, 0u);
    EXPECT_EQ(r.lSliceFirst, 128);
    EXPECT_EQ(r.lSlice, 128);
    EXPECT_EQ(r.dwLines, 0u);
    EXPECT_EQ(r.dwReserved, 0x5A5A5A5Au); // bytes past the legacy form are not touched

    Image src = Image::gray(8, 1), dst = Image::bits(8, 1);
    tagMRLIMAGEINFO d = dst.desc(), s = src.desc();
    tagBINFUNCINFO wrong = handleRecord(0, 128, 128);
    wrong.dwSize = 24;
    EXPECT_EQ(BinalizeRectEx(&d, &s, &wrong), -1);
    tagBINFUNCINFO legacy{20, 7, 128, 128, 0, 0, nullptr};
    EXPECT_EQ(BinalizeRectEx(&d, &s, &legacy), -1);
    legacy.dwMethod = 0;
    EXPECT_EQ(BinalizeLineEx(&d, &s, &legacy), -1);
    legacy.hFunc = &legacy;
    ReleaseBinalizeHandle(&legacy); // a 20-byte record is ignored
    EXPECT_EQ(legacy.hFunc, &legacy);
    // and gets no handle: its record ends before the handle field.
    struct {
        uint32_t words[5];
        uint32_t guard[3];
    } shortRecord = {{20, 0, 128, 128, 0}, {0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u}};
    EXPECT_EQ(CreateBinalizeHandle(reinterpret_cast<tagBINFUNCINFO*>(&shortRecord)), nullptr);
    EXPECT_EQ(shortRecord.guard[1], 0xA5A5A5A5u);
    EXPECT_EQ(shortRecord.guard[2], 0xA5A5A5A5u);

    for (uint32_t m : {7u, 9u, 14u}) {
        tagBINFUNCINFO h = handleRecord(m, 128, 128);
        EXPECT_EQ(BinalizeRectEx(&d, &s, &h), -1) << m;
        EXPECT_EQ(h.hFunc, nullptr);
        EXPECT_EQ(IpGetLastError(), 0);
    }
    tagBINFUNCINFO h = handleRecord(1, 128, 128);
    void* made = CreateBinalizeHandle(&h);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CreateBinalizeHandle(&h), made);
    ReleaseBinalizeHandle(&h);
    EXPECT_EQ(h.hFunc, nullptr);

    // A handle the library does not know is not used.
    tagBINFUNCINFO foreign = handleRecord(0, 128, 128);
    foreign.hFunc = &foreign;
    EXPECT_EQ(BinalizeRectEx(&d, &s, &foreign), -1);
    EXPECT_EQ(CreateBinalizeHandle(&foreign), nullptr);

    EXPECT_NE(BFunc[0], nullptr);
    EXPECT_NE(BFunc[6], nullptr);
    EXPECT_EQ(BFunc[7], nullptr);
}

TEST(BinalizeRecord, BrightnessToSliceLevelFollowsTheTwoSegments) {
    const std::pair<int, int> telling[] = {{0, 35},    {1, 36},    {2, 37},    {3, 37},    {64, 84},   {100, 111},
                                           {127, 131}, {128, 132}, {129, 133}, {200, 196}, {254, 244}};
    for (auto [b, v] : telling)
        EXPECT_EQ(BrightnessToSlicelevel(b), v) << b;
    for (int b = 0; b <= 254; ++b) {
        const double x = b <= 128 ? 35.0 + b * 97.0 / 128.0 : 132.0 + (b - 128) * 113.0 / 127.0;
        EXPECT_EQ(BrightnessToSlicelevel(b), static_cast<int>(std::floor(x + 0.5 + 1e-9))) << b;
    }
    EXPECT_EQ(BrightnessToSlicelevel(255), -1);
    EXPECT_EQ(BrightnessToSlicelevel(-1), -1);
}

TEST(FixedSlice, WidthThirteenKeepsTheLowBitsOfThePartialByte) {
    Image src = Image::gray(13, 1, 200), dst = Image::bits(13, 1, 0xFF);
    for (long x : {0L, 3L, 8L, 12L})
        src.at(x, 0) = 10;
    src.at(5, 0) = 128; // equal to the slice: white
    src.at(6, 0) = 127; // one below: black
    tagBINFUNCINFO r;
    ASSERT_EQ(binarise(dst, src, 0, 128, 99, &r), 0);
    EXPECT_EQ(dst.pixels[0], 0b10010010);
    EXPECT_EQ(dst.pixels[1], 0b10001111); // pixels 8..12, then the three low bits kept
    EXPECT_EQ(r.dwLines, 1u);
    EXPECT_EQ(r.lSlice, 128);

    // A page already begun takes lSlice.
    Image second = Image::bits(13, 1);
    tagBINFUNCINFO cont = handleRecord(0, 128, 11);
    cont.dwLines = 5;
    tagMRLIMAGEINFO d = second.desc(), s = src.desc();
    ASSERT_EQ(BinalizeRectEx(&d, &s, &cont), 0);
    EXPECT_EQ(second.pixels[0], 0b10010000);
    EXPECT_EQ(cont.dwLines, 6u);
    EXPECT_EQ(cont.lSlice, 11);
    ReleaseBinalizeHandle(&cont);

    // No lines: nothing written, the count kept.
    Image none = Image::gray(13, 0), untouched = Image::bits(13, 1, 0x3C);
    tagBINFUNCINFO z = handleRecord(0, 128, 128);
    z.dwLines = 4;
    d = untouched.desc();
    s = none.desc();
    ASSERT_EQ(BinalizeRectEx(&d, &s, &z), 0);
    EXPECT_EQ(z.dwLines, 4u);
    EXPECT_EQ(untouched.pixels[0], 0x3C);
    ReleaseBinalizeHandle(&z);

    // Methods 2 and 3 refuse every rectangle; their line form is the fixed slice.
    for (uint32_t m : {2u, 3u}) {
        Image out = Image::bits(13, 1, 0x55);
        tagBINFUNCINFO rec = handleRecord(m, 128, 128);
        d = out.desc();
        s = src.desc();
        ASSERT_EQ(BinalizeRectEx(&d, &s, &rec), 0);
        EXPECT_EQ(out.pixels[0], 0x55);
        EXPECT_EQ(rec.dwLines, 0u);
        ReleaseBinalizeHandle(&rec);
        tagBINFUNCINFO line = handleRecord(m, 128, 128);
        ASSERT_EQ(BinalizeLineEx(&d, &s, &line), 0);
        EXPECT_EQ(out.pixels[0], 0b10010010) << m;
    }
}

TEST(FixedSlice, VectorAndPlainLinesAgree) {
    const Image& page = printedPage();
    std::vector<unsigned char> outs[2];
    for (int v = 0; v < 2; ++v) {
        setVectorPathsForTesting(v == 1);
        Image src = page, dst = Image::bits(page.width - 3, page.height);
        src.width -= 3;
        for (int32_t slice : {0, 1, 97, 128, 255, 256}) {
            ASSERT_EQ(binarise(dst, src, 0, slice, slice), 0);
            outs[v].insert(outs[v].end(), dst.pixels.begin(), dst.pixels.end());
        }
    }
    setVectorPathsForTesting(true);
    EXPECT_EQ(outs[0], outs[1]);
}

TEST(ErrorDiffusion, UniformPagesAndStripsEqualTheWholePage) {
    Image black = Image::gray(20, 4, 0), white = Image::gray(20, 4, 255), out = Image::bits(20, 4);
    ASSERT_EQ(binarise(out, black, 1, 128, 128), 0);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 20; ++x)
            EXPECT_TRUE(out.bit(x, y));
    ASSERT_EQ(binarise(out, white, 1, 128, 128), 0);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 20; ++x)
            EXPECT_FALSE(out.bit(x, y));

    // A uniform value just above the slice: first pixel white with its error spread; the pattern
    // of the first line follows from the rules by hand.
    Image grey = Image::gray(8, 1, 129), line = Image::bits(8, 1);
    ASSERT_EQ(binarise(line, grey, 1, 128, 128), 0);
    // v0 = 129 white, e = -126: L1 += -31, L2 += -15 -> L1 = 98 black (e 98: L2 += 24, L3 += 12)
    // L2 = 129 - 15 + 24 = 138 white (e -117: L3 += -29, L4 += -14) -> L3 = 129 + 12 - 29 = 112 black
    // (e 112: L4 += 28, L5 += 14) -> L4 = 129 - 14 + 28 = 143 white ...
    EXPECT_EQ(line.pixels[0] & 0xF0, 0b01010000);

    const Image& page = printedPage();
    Image whole = Image::bits(page.width, page.height);
    Image src = page;
    ASSERT_EQ(binarise(whole, src, 1, 140, 140), 0);
    for (long cut : {1L, 7L, 100L}) {
        Image joined = Image::bits(page.width, page.height, 0xAA);
        tagBINFUNCINFO r = handleRecord(1, 140, 140);
        for (long y = 0; y < page.height; y += cut) {
            const long h = std::min(cut, page.height - y);
            Image strip = page.rows(y, h);
            tagMRLIMAGEINFO s = strip.desc(), d = joined.desc();
            d.lYpos = y;
            d.lHeight = y + h;
            ASSERT_EQ(BinalizeRectEx(&d, &s, &r), 0);
            EXPECT_EQ(IpGetLastError(), 0);
        }
        EXPECT_EQ(r.dwLines, static_cast<uint32_t>(page.height));
        ReleaseBinalizeHandle(&r);
        EXPECT_EQ(joined.pixels, whole.pixels) << cut;
    }
}

TEST(ErrorDiffusion, WiderLinesGrowTheBuffersAndKeepTheHeldErrors) {
    const Image& page = printedPage();
    // Reference: an object whose buffers already hold the widest line.
    auto run = [&](bool grown) {
        tagBINFUNCINFO r = handleRecord(1, 150, 150);
        if (grown) {
            Image wide = page.rows(0, 1), sink = Image::bits(page.width, 1);
            tagMRLIMAGEINFO s = wide.desc(), d = sink.desc();
            EXPECT_EQ(BinalizeRectEx(&d, &s, &r), 0);
            r.dwLines = 0;
        }
        Image out = Image::bits(page.width, 20);
        // A narrow first strip, then strips of the whole width.
        Image first = page.rows(0, 4);
        first.width = 16;
        tagMRLIMAGEINFO s = first.desc(), d = out.desc();
        EXPECT_EQ(BinalizeRectEx(&d, &s, &r), 0);
        Image rest = page.rows(4, 16);
        s = rest.desc();
        d.lYpos = 4;
        EXPECT_EQ(BinalizeRectEx(&d, &s, &r), 0);
        ReleaseBinalizeHandle(&r);
        return out.pixels;
    };
    EXPECT_EQ(run(false), run(true));

    // The shared object holds 200 pixels at load; a wider line grows it and is binarised whole.
    Image line = page.rows(10, 1), out = Image::bits(page.width, 1, 0x00);
    tagBINFUNCINFO shared = handleRecord(1, 150, 150);
    tagMRLIMAGEINFO s = line.desc(), d = out.desc();
    ASSERT_EQ(BinalizeLineEx(&d, &s, &shared), 0);
    EXPECT_EQ(IpGetLastError(), 0);
    CBFuncED fresh;
    EXPECT_EQ(fresh.capacity(), 200);
    EXPECT_TRUE(fresh.AllocLineBuffer(page.width));
    EXPECT_EQ(fresh.capacity(), page.width);
    long black = 0;
    for (long x = page.width - 40; x < page.width; ++x)
        black += out.bit(x, 0);
    EXPECT_EQ(black, 0); // the line's right end is paper
}

TEST(MedianBinarisation, TenLinePageKeepsEveryRowInPlace) {
    // Rows 0..7 the fixed slice; rows 8 and 9 against the median of their 9 by 9 neighbourhood.
    Image src = Image::gray(12, 10, 200);
    for (long y = 0; y < 10; ++y)
        for (long x = 0; x < 12; ++x)
            src.at(x, y) = static_cast<unsigned char>((x * 37 + y * 91) % 256);
    Image out = Image::bits(12, 10, 0xAA), fixed = Image::bits(12, 10);
    ASSERT_EQ(binarise(out, src, 5, 100, 100), 0);
    ASSERT_EQ(binarise(fixed, src, 0, 100, 100), 0);
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 12; ++x)
            EXPECT_EQ(out.bit(x, y), fixed.bit(x, y)) << x << "," << y;
    for (long y = 8; y < 10; ++y) {
        int t = 0;
        for (long x = 0; x < 12; ++x) {
            if (x == 0 || (x >= 4 && x <= 12 - 4)) {
                std::vector<int> w;
                const long c = std::max(4L, x);
                for (long yy = y - 8; yy <= y; ++yy)
                    for (long xx = c - 4; xx <= c + 4; ++xx)
                        w.push_back(src.at(std::min(xx, 11L), yy));
                std::nth_element(w.begin(), w.begin() + 40, w.end());
                t = w[40];
            }
            EXPECT_EQ(out.bit(x, y), src.at(x, y) < t) << x << "," << y;
        }
    }
    // A flat area is white: no pixel lies below its own median.
    Image flat = Image::gray(12, 12, 90), flatOut = Image::bits(12, 12);
    ASSERT_EQ(binarise(flatOut, flat, 5, 128, 128), 0);
    for (long y = 8; y < 12; ++y)
        for (long x = 0; x < 12; ++x)
            EXPECT_FALSE(flatOut.bit(x, y));
}

TEST(MedianBinarisation, LinesWithPaddingBeyondTheRingFitTheStride) {
    // A stride far above the width: slots sit a stride apart, so the ring holds eight strides.
    Image padded = Image::gray(20, 12, 0, 180), tight = Image::gray(20, 12);
    for (long y = 0; y < 12; ++y)
        for (long x = 0; x < 20; ++x)
            padded.at(x, y) = tight.at(x, y) = static_cast<unsigned char>((x * 53 + y * 29) % 256);
    Image a = Image::bits(20, 12), b = Image::bits(20, 12);
    ASSERT_EQ(binarise(a, padded, 5, 128, 128), 0);
    ASSERT_EQ(binarise(b, tight, 5, 128, 128), 0);
    EXPECT_EQ(a.pixels, b.pixels);
    // The shared object's line form with its 400 bytes before any page.
    tagBINFUNCINFO r = handleRecord(5, 128, 128);
    for (long y = 0; y < 12; ++y) {
        Image line = padded.rows(y, 1), out = Image::bits(20, 1);
        tagMRLIMAGEINFO s = line.desc(), d = out.desc();
        ASSERT_EQ(BinalizeLineEx(&d, &s, &r), 0);
    }
}

TEST(ColourBinarisation, WeightedGrayAndAllComponentsDark) {
    EXPECT_EQ(grayTable(0)[50], 14);
    EXPECT_EQ(grayTable(0)[255], 74);
    EXPECT_EQ(grayTable(1)[255], 150);
    EXPECT_EQ(grayTable(2)[255], 29);
    for (uint32_t order : {0u, 1u}) {
        Image src = Image::colour(11, 1, order);
        auto set = [&](long x, int r, int g, int b) {
            const int c[3] = {r, g, b};
            for (int k = 0; k < 3; ++k)
                src.pixels[order == 0 ? 3 * x + k : k * 11 + x] = static_cast<unsigned char>(c[k]);
        };
        set(0, 255, 0, 0);   // red: gray 74
        set(9, 20, 20, 20);  // dark in every component
        set(10, 255, 0, 0);  // red in the partial byte
        Image mono = Image::bits(11, 1), sonoko = Image::bits(11, 1);
        ASSERT_EQ(binarise(mono, src, 4, 128, 128), 0);
        ASSERT_EQ(binarise(sonoko, src, 6, 128, 128), 0);
        EXPECT_TRUE(mono.bit(0, 0));
        EXPECT_TRUE(mono.bit(9, 0));
        EXPECT_TRUE(mono.bit(10, 0));
        EXPECT_FALSE(mono.bit(1, 0));
        EXPECT_FALSE(sonoko.bit(0, 0));
        EXPECT_TRUE(sonoko.bit(9, 0));
        EXPECT_FALSE(sonoko.bit(10, 0));
    }
    // A gray source or a third colour order: nothing written, the call still answers 0.
    Image gray = Image::gray(11, 1, 0), other = Image::colour(11, 1, 0), out = Image::bits(11, 1, 0x11);
    other.order = 2;
    for (Image* src : {&gray, &other}) {
        ASSERT_EQ(binarise(out, *src, 4, 128, 128), 0);
        EXPECT_EQ(IpGetLastError(), Mrl::MRL_INVALID_PARAM);
        EXPECT_EQ(out.pixels[0], 0x11);
    }
}

TEST(BinalizeRefusal, ImagesTheMethodCannotServeAreNotTouched) {
    Image src = Image::gray(16, 4, 0);
    struct Case {
        const char* what;
        void (*spoil)(tagMRLIMAGEINFO& d, tagMRLIMAGEINFO& s);
    };
    const Case cases[] = {
        {"one-bit source", [](auto&, auto& s) { s.lBps = 1; }},
        {"colour source read as gray", [](auto&, auto& s) { s.lSpp = 3; }},
        {"destination of eight bits", [](auto& d, auto&) { d.lBps = 8; }},
        {"destination line too short", [](auto& d, auto&) { d.lSync = 1; }},
        {"destination too low", [](auto& d, auto&) { d.lHeight = 3; }},
        {"destination rows past its buffer", [](auto& d, auto&) { d.lYpos = 1; d.lHeight = 5; }},
        {"source rows past its buffer", [](auto&, auto& s) { s.lYpos = 1; }},
        {"source line shorter than its width", [](auto&, auto& s) { s.lSync = 8; }},
        {"no destination pixels", [](auto& d, auto&) { d.lpImage = nullptr; }},
        {"negative width", [](auto&, auto& s) { s.lWidth = -1; }},
    };
    for (uint32_t method : {0u, 1u, 5u, 8u, 10u, 11u, 12u, 13u}) {
        for (const Case& c : cases) {
            if (c.spoil == cases[1].spoil && (method == 8 || method == 10))
                continue; // these read a colour source's bytes as gray lines
            Image dst = Image::bits(method >= 11 ? 32 : 16, method >= 11 ? 8 : 4, 0x66);
            tagMRLIMAGEINFO d = dst.desc(), s = src.desc();
            c.spoil(d, s);
            tagBINFUNCINFO r = handleRecord(method, 128, 128);
            r.dwLines = 0;
            EXPECT_EQ(BinalizeRectEx(&d, &s, &r), 0) << c.what << " " << method;
            EXPECT_EQ(IpGetLastError(), Mrl::MRL_INVALID_PARAM) << c.what << " " << method;
            EXPECT_EQ(r.dwLines, 0u);
            EXPECT_TRUE(std::all_of(dst.pixels.begin(), dst.pixels.end(), [](unsigned char v) { return v == 0x66; }))
                << c.what << " " << method;
            ReleaseBinalizeHandle(&r);
        }
    }
    // The legacy form and the line form refuse the same way.
    Image dst = Image::bits(16, 4, 0x66);
    tagMRLIMAGEINFO d = dst.desc(), s = src.desc();
    d.lSync = 1;
    tagBINFUNCINFO legacy{20, 1, 128, 128, 0, 0, nullptr};
    EXPECT_EQ(BinalizeRectEx(&d, &s, &legacy), 0);
    EXPECT_EQ(IpGetLastError(), Mrl::MRL_INVALID_PARAM);
    EXPECT_EQ(BinalizeRectEx(&d, nullptr, &legacy), 0);
    EXPECT_EQ(IpGetLastError(), Mrl::MRL_INVALID_PARAM);
    tagBINFUNCINFO line = handleRecord(1, 128, 128);
    EXPECT_EQ(BinalizeLineEx(&d, &s, &line), 0);
    EXPECT_EQ(IpGetLastError(), Mrl::MRL_INVALID_PARAM);
    EXPECT_EQ(dst.pixels[0], 0x66);
}

TEST(AdaptiveRegion, ParametersFromTheTwoSliceLevels) {
    const AdaptParams a = adaptRegionParams(127, 127);
    EXPECT_EQ(a.P1, 120);
    EXPECT_EQ(a.P2, 55);
    EXPECT_EQ(a.P3, 60);
    EXPECT_EQ(a.P4, 100);
    EXPECT_EQ(a.P5, 80);
    EXPECT_EQ(a.P6, 60);
    const AdaptParams lo = adaptRegionParams(255, 255), hi = adaptRegionParams(0, 0);
    EXPECT_EQ(std::vector<int>({lo.P1, lo.P2, lo.P3}), std::vector<int>({1, 1, 1}));
    EXPECT_EQ(std::vector<int>({hi.P1, hi.P2, hi.P3, hi.P5, hi.P6}), std::vector<int>({350, 300, 300, 255, 255}));
    adaptRegionParams(INT32_MIN, INT32_MAX); // no overflow on any record value
}

TEST(AdaptiveRegion, BlockMeasuresAndSmoothing) {
    Image w = Image::gray(8, 8, 0);
    for (long y = 0; y < 8; ++y)
        for (long x = 4; x < 8; ++x)
            w.at(x, y) = 255;
    BlockMeasure m = blockMeasure(w.pixels.data(), 8, 0, 0);
    EXPECT_EQ(m.E, 8160u);
    EXPECT_EQ(m.S, 2040u);
    EXPECT_EQ(m.slice, 127u);
    Image flat = Image::gray(8, 8, 77);
    m = blockMeasure(flat.pixels.data(), 8, 0, 0);
    EXPECT_EQ(m.E, 0u);
    EXPECT_EQ(m.S, 0u);
    EXPECT_EQ(m.slice, 77u);
    Image check = Image::gray(8, 8);
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 8; ++x)
            check.at(x, y) = (x + y) % 2 ? 255 : 0;
    m = blockMeasure(check.pixels.data(), 8, 0, 0);
    EXPECT_EQ(m.E, 0u);
    EXPECT_EQ(m.S, 112u * 255u);

    Image dot = Image::gray(5, 5, 0);
    dot.at(2, 2) = 160;
    smooth121(dot.pixels.data(), 5, 5, 5);
    EXPECT_EQ(dot.at(2, 2), 40);
    EXPECT_EQ(dot.at(1, 2), 20);
    EXPECT_EQ(dot.at(2, 3), 20);
    EXPECT_EQ(dot.at(1, 1), 10);
    EXPECT_EQ(dot.at(3, 3), 10);
    EXPECT_EQ(dot.at(0, 0), 0);
    Image one = Image::gray(1, 1, 9);
    smooth121(one.pixels.data(), 1, 1, 1);
    EXPECT_EQ(one.at(0, 0), 9);
}

TEST(AdaptiveRegion, CodeCorrectionExamples) {
    // Run-length filter: a one-block gap between ones is filled; a line's first run is kept.
    std::vector<unsigned char> bits = {1, 1, 1, 0, 1, 1, 1, 1};
    runLenFilter(bits, 8, 1);
    EXPECT_EQ(bits, std::vector<unsigned char>(8, 1));
    bits = {1, 0, 0, 0, 0, 0, 0, 0};
    runLenFilter(bits, 8, 1);
    EXPECT_EQ(bits[0], 1);
    // A single textured block inside flat paper becomes flat.
    const long e = 7, f = 7;
    std::vector<unsigned char> codes(e * f, 0x0);
    codes[3 * e + 3] = 0xE;
    edgeCorrection(codes, e, f);
    EXPECT_EQ(codes[3 * e + 3], 0x0);
    // A 4 by 4 grid skips the isolated-code removal.
    std::vector<unsigned char> small(16, 0x0);
    small[5] = 0xE;
    removeIsolateInfo(small, 4, 4);
    EXPECT_EQ(small[5], 0xE);
    std::vector<unsigned char> grid(e * f, 0x0);
    grid[3 * e + 3] = 0x7;
    removeIsolateInfo(grid, e, f);
    EXPECT_EQ(grid[3 * e + 3], 0x0); // all eight neighbours flat

    // Strain: a flat block next to a strong edge takes its edge slice; next to one moderate edge it
    // stays flat.
    auto strained = [&](unsigned char neighbour, int many, unsigned char centre) {
        std::vector<unsigned char> c(9, 0x0), es(9), ms(9);
        for (int i = 0; i < 9; ++i)
            es[i] = ms[i] = static_cast<unsigned char>(10 + i);
        c[4] = centre;
        const int order[8] = {0, 1, 2, 3, 5, 6, 7, 8};
        for (int i = 0; i < many; ++i)
            c[order[i]] = neighbour;
        strainEdge(c, es, ms, 3, 3);
        return std::make_pair(c[4], es[4]);
    };
    const auto flatNearStrong = strained(0xF, 1, 0x0);
    EXPECT_EQ(flatNearStrong.first, 0x9);
    EXPECT_EQ(flatNearStrong.second, 10);
    EXPECT_EQ(strained(0x7, 1, 0x0).first, 0x0);
    EXPECT_EQ(strained(0xE, 4, 0xF).first, 0xF);
    EXPECT_EQ(strained(0xE, 5, 0xF).first, 0xC);
    std::vector<unsigned char> tworows(6, 0x0), es(6), ms(6);
    tworows[1] = 0xF;
    strainEdge(tworows, es, ms, 3, 2);
    EXPECT_EQ(tworows[4], 0x0); // two rows: no strain
}

TEST(AdaptiveRegion, UniformStripsSmallStripsAndTheRecord) {
    // P5 is 80 for slice 127: uniform strips below it are black, at or above it white.
    for (unsigned char v : {40, 79, 80, 200}) {
        Image src = Image::gray(40, 16, v), dst = Image::bits(40, 16);
        tagBINFUNCINFO r;
        ASSERT_EQ(binarise(dst, src, 8, 127, 127, &r), 0);
        EXPECT_EQ(IpGetLastError(), 0);
        EXPECT_EQ(r.dwLines, 0u);
        EXPECT_EQ(r.lSlice, 127);
        for (long y = 0; y < 16; ++y)
            for (long x = 0; x < 40; ++x)
                ASSERT_EQ(dst.bit(x, y), v < 80) << int(v);
    }
    // Exactly 8 by 8: one block.
    Image eight = Image::gray(8, 8, 60), out = Image::bits(8, 8);
    ASSERT_EQ(binarise(out, eight, 8, 127, 127), 0);
    EXPECT_TRUE(out.bit(7, 7));
    // A strip lower than 8 lines goes into the caller's destination, black below 128.
    Image low = Image::gray(20, 5, 200), lowOut = Image::bits(20, 5, 0x00);
    low.at(3, 2) = 100;
    ASSERT_EQ(binarise(lowOut, low, 8, 127, 127), 0);
    for (long y = 0; y < 5; ++y)
        for (long x = 0; x < 20; ++x)
            EXPECT_EQ(lowOut.bit(x, y), x == 3 && y == 2);
    Image narrow = Image::gray(6, 12, 50), narrowOut = Image::bits(6, 12, 0x00);
    ASSERT_EQ(binarise(narrowOut, narrow, 10, 127, 127), 0);
    EXPECT_TRUE(narrowOut.bit(0, 0) && narrowOut.bit(5, 11));
}

// The method takes the caller's lines as 8-bit gray lines of the given width whatever samples the
// description names: the same bytes described as colour give the same output.
TEST(AdaptiveRegion, AColourDescribedSourceIsReadAsGrayLinesOfItsWidth) {
    const Image page = printedPage().rows(printedPage().height / 2, 40); // text and photograph
    Image gray = page, expect = Image::bits(page.width, 40);
    ASSERT_EQ(binarise(expect, gray, 8, 127, 127), 0);
    ASSERT_EQ(IpGetLastError(), 0);
    ASSERT_TRUE(std::any_of(expect.pixels.begin(), expect.pixels.end(), [](unsigned char v) { return v != 0; }));
    for (uint32_t order : {0u, 1u}) {
        Image colour = page, out = Image::bits(page.width, 40, 0x5A);
        colour.spp = 3;
        colour.order = order;
        ASSERT_EQ(binarise(out, colour, 8, 127, 127), 0);
        EXPECT_EQ(IpGetLastError(), 0) << order;
        EXPECT_EQ(out.pixels, expect.pixels) << order;
    }
}

TEST(AdaptiveRegion, VectorAndPlainPathsAndTheFastMeasuresAgree) {
    const Image& page = printedPage();
    std::vector<unsigned char> outs[2];
    for (int v = 0; v < 2; ++v) {
        setVectorPathsForTesting(v == 1);
        for (int32_t slice : {60, 127, 200}) {
            Image src = page, dst = Image::bits(page.width - 5, page.height);
            src.width -= 5;
            ASSERT_EQ(binarise(dst, src, 8, slice, slice), 0);
            outs[v].insert(outs[v].end(), dst.pixels.begin(), dst.pixels.end());
        }
    }
    setVectorPathsForTesting(true);
    EXPECT_EQ(outs[0], outs[1]);
    // The smoothing alone, from an odd width.
    std::vector<unsigned char> plain(page.pixels.size()), vector(page.pixels.size());
    smooth121(plain.data(), page.sync, page.pixels.data(), page.sync, page.width - 3, page.height, false);
    smooth121(vector.data(), page.sync, page.pixels.data(), page.sync, page.width - 3, page.height, true);
    EXPECT_EQ(plain, vector);
    // The page binarised: text black, paper white, the photograph neither all black nor all white.
    Image dst = Image::bits(page.width, page.height);
    Image src = page;
    ASSERT_EQ(binarise(dst, src, 8, 127, 127), 0);
    long paper = 0, photo = 0;
    for (long x = 0; x < page.width; ++x)
        paper += dst.bit(x, 2);
    for (long y = page.height * 3 / 4; y < page.height * 3 / 4 + 20; ++y)
        for (long x = page.width / 4; x < page.width * 3 / 4; ++x)
            photo += dst.bit(x, y);
    EXPECT_EQ(paper, 0);
    EXPECT_GT(photo, 0);
    EXPECT_LT(photo, 20 * page.width / 2);
}

TEST(AdaptiveRegion, CellMeasuresEqualTheWindowMeasures) {
    // The driver's measures come from 4 by 4 cells; every window must match the direct sums.
    const Image& page = printedPage();
    const long W = 96, H = 64;
    Image part = Image::gray(W, H);
    for (long y = 0; y < H; ++y)
        std::memcpy(&part.at(0, y), page.pixels.data() + (page.height / 2 + y) * page.sync + 100, W);
    // Classify at the limits that split the measures finely and compare with direct classification.
    const AdaptParams p = adaptRegionParams(127, 127);
    const long e = (W - 4) / 4, f = (H - 4) / 4;
    ASSERT_TRUE(e > 5 && f > 5);
    // Edge extraction sets exactly the blocks the direct measures call edges.
    Image edges = Image::bits(W, H);
    extractEdgeMap({edges.pixels.data(), edges.sync, edges.pixels.size()}, {part.pixels.data(), W, W, H}, p.P1, p.P3, 100);
    for (long j = 0; j < f; ++j)
        for (long k = 0; k < 2 * (e / 2); ++k) {
            const BlockMeasure m = blockMeasure(part.pixels.data(), W, 4 * k, 4 * j);
            const bool edge = m.E > 8u * p.P1 || (m.E > 8u * p.P3 && m.S > 800u);
            EXPECT_EQ(edges.bit(4 * k, 4 * j), edge) << k << "," << j;
        }
}

TEST(ExtractEdge, StepsAreBlackFlatPagesUntouchedAndTheOddColumnSkipped) {
    // A vertical step from 0 to 255 in the first window: black for every slice level.
    for (int32_t slice : {0, 127, 255}) {
        Image src = Image::gray(16, 8, 0), dst = Image::bits(16, 8);
        for (long y = 0; y < 8; ++y)
            for (long x = 4; x < 16; ++x)
                src.at(x, y) = 255;
        ASSERT_EQ(binarise(dst, src, 10, slice, slice), 0);
        EXPECT_TRUE(dst.bit(0, 0) && dst.bit(3, 3)) << slice;
        EXPECT_FALSE(dst.bit(4, 0)); // block 1's window is flat
        EXPECT_FALSE(dst.bit(8, 0)); // the third block column is not examined
    }
    Image flat = Image::gray(40, 40, 128), kept = Image::bits(40, 40, 0x81);
    ASSERT_EQ(binarise(kept, flat, 10, 127, 127), 0);
    EXPECT_TRUE(std::all_of(kept.pixels.begin(), kept.pixels.end(), [](unsigned char v) { return v == 0x81; }));
}

// The slice level sets the thresholds: strength above 8 P1, or above 8 P3 with activity above 800.
// A window whose left half is v and right half 0, u, 0, u by columns has strength |32 v - 16 u| and
// activity 8 (v + 3 u).
TEST(ExtractEdge, SliceLevelsSetTheEdgeThresholds) {
    const struct {
        int32_t slice; // P1, P3: 120, 60 at 127; 350, 300 at 0
        int v, u;
        bool edge;
    } cases[] = {
        {127, 31, 0, true},   // 992 > 960
        {127, 30, 0, false},  // 960, and above 480 with activity 240
        {127, 36, 40, true},  // 512 > 480 with activity 1248
        {127, 35, 40, false}, // 480
        {0, 88, 0, true},     // 2816 > 2800
        {0, 87, 0, false},    // 2784, above 2400 with activity 696
        {0, 96, 40, true},    // 2432 > 2400 with activity 1728
        {0, 95, 40, false},   // 2400
    };
    for (const bool vector : {false, true}) {
        setVectorPathsForTesting(vector);
        for (const auto& c : cases) {
            Image src = Image::gray(12, 8, 0), dst = Image::bits(12, 8);
            for (long y = 0; y < 8; ++y)
                for (long x = 0; x < 12; ++x)
                    src.at(x, y) = static_cast<unsigned char>(x < 4 ? c.v : x % 2 == 1 && x < 8 ? c.u : 0);
            ASSERT_EQ(binarise(dst, src, 10, c.slice, c.slice), 0);
            for (long y = 0; y < 4; ++y)
                for (long x = 0; x < 4; ++x)
                    EXPECT_EQ(dst.bit(x, y), c.edge)
                        << vector << ", " << c.slice << ": " << c.v << ", " << c.u << " at " << x << "," << y;
        }
        // The same edge window in sources of 8, 11 and 12 columns: below 12 nothing is examined.
        for (const long width : {8L, 11L, 12L}) {
            Image src = Image::gray(width, 8, 0), dst = Image::bits(width, 8);
            for (long y = 0; y < 8; ++y)
                for (long x = 0; x < 4; ++x)
                    src.at(x, y) = 255;
            ASSERT_EQ(binarise(dst, src, 10, 127, 127), 0);
            EXPECT_EQ(dst.bit(0, 0), width == 12) << vector << ", width " << width;
            EXPECT_FALSE(dst.bit(0, 4)) << vector << ", width " << width; // one block row
        }
    }
    setVectorPathsForTesting(true);
}

TEST(DoubleResolution, ReplicationAndInterpolation) {
    // One pixel, replicated.
    for (unsigned char v : {255, 0}) {
        Image src = Image::gray(1, 1, v), dst = Image::bits(2, 2, 0x3F);
        ASSERT_EQ(binarise(dst, src, 11, 128, 128), 0);
        EXPECT_EQ(dst.pixels[0] & 0xC0, v == 0 ? 0xC0 : 0x00);
        EXPECT_EQ(dst.pixels[1] & 0xC0, v == 0 ? 0xC0 : 0x00);
        EXPECT_EQ(dst.pixels[0] & 0x3F, 0x3F); // the other bits of the partial byte kept
    }
    // A uniform source equal to the slice is white in every form.
    for (uint32_t m : {11u, 12u, 13u}) {
        Image src = Image::gray(6, 5, 128), dst = Image::bits(12, 10, 0x00);
        ASSERT_EQ(binarise(dst, src, m, 128, 128), 0);
        EXPECT_EQ(IpGetLastError(), 0);
        for (long y = 0; y < 10; ++y)
            for (long x = 0; x < 12; ++x)
                EXPECT_FALSE(dst.bit(x, y)) << m;
    }
    // Linear, 2 by 2 of 0, 255 / 0, 255: the extrapolated column clamps to 255 (white).
    Image two = Image::gray(2, 2, 0), twoOut = Image::bits(4, 4);
    two.at(1, 0) = two.at(1, 1) = 255;
    tagBINFUNCINFO r;
    ASSERT_EQ(binarise(twoOut, two, 12, 128, 128, &r), 0);
    EXPECT_EQ(r.dwLines, 2u);
    for (long y = 0; y < 4; ++y) {
        EXPECT_TRUE(twoOut.bit(0, y));
        EXPECT_TRUE(twoOut.bit(1, y)); // in-between (0 + 255) / 2 = 127
        EXPECT_FALSE(twoOut.bit(2, y));
        EXPECT_FALSE(twoOut.bit(3, y));
    }
    // Cubic needs four lines.
    Image three = Image::gray(6, 3, 0), threeOut = Image::bits(12, 6, 0x5A);
    ASSERT_EQ(binarise(threeOut, three, 13, 128, 128, &r), 0);
    EXPECT_EQ(IpGetLastError(), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(threeOut.pixels[0], 0x5A);
    Image four = Image::gray(6, 4, 0), fourOut = Image::bits(12, 8);
    ASSERT_EQ(binarise(fourOut, four, 13, 128, 128, &r), 0);
    EXPECT_EQ(r.dwLines, 0u); // the cubic form does not count lines
    EXPECT_TRUE(fourOut.bit(11, 7));
    // Width 5: the pixel in the partial byte follows the same rules.
    Image five = Image::gray(5, 2, 255), fiveOut = Image::bits(10, 4);
    five.at(4, 0) = five.at(4, 1) = 0;
    ASSERT_EQ(binarise(fiveOut, five, 11, 128, 128), 0);
    for (long y = 0; y < 4; ++y)
        EXPECT_TRUE(fiveOut.bit(8, y) && fiveOut.bit(9, y) && !fiveOut.bit(7, y));
    // A destination below twice the source is refused.
    Image small = Image::bits(9, 4, 0x77);
    ASSERT_EQ(binarise(small, five, 11, 128, 128), 0);
    EXPECT_EQ(IpGetLastError(), Mrl::MRL_INVALID_PARAM);
    EXPECT_EQ(small.pixels[0], 0x77);
}

TEST(DoubleResolution, EveryBitOfEachFormFollowsItsSamplingRule) {
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    // In-between samples of a line: linear, or four-tap in the interior.
    auto between = [&](const unsigned char* s, long w, bool cubic) {
        std::vector<int> h(static_cast<size_t>(w));
        for (long x = 0; x + 1 < w; ++x)
            h[x] = (s[x] + s[x + 1]) / 2;
        if (cubic)
            for (long x = 1; x <= w - 3; ++x)
                h[x] = clamp((40 * s[x] + 40 * s[x + 1] - 8 * s[x - 1] - 8 * s[x + 2]) >> 6);
        h[w - 1] = clamp((3 * s[w - 1] - s[w - 2]) >> 1);
        return h;
    };
    const int m = 128;
    for (const uint32_t method : {11u, 12u, 13u})
        for (const long W : {4L, 5L, 9L})
            for (const long H : {4L, 5L, 7L}) {
                Image src = Image::gray(W, H);
                uint32_t seed = static_cast<uint32_t>(method * 977 + W * 31 + H);
                for (auto& v : src.pixels) {
                    seed = seed * 1664525u + 1013904223u;
                    v = static_cast<unsigned char>(seed >> 24);
                }
                Image dst = Image::bits(2 * W, 2 * H, 0xA5);
                ASSERT_EQ(binarise(dst, src, method, m, m), 0);
                ASSERT_EQ(IpGetLastError(), 0);
                const bool cubic = method == 13;
                std::vector<std::vector<int>> h;
                for (long y = 0; y < H; ++y)
                    h.push_back(between(&src.at(0, y), W, cubic));
                for (long y = 0; y < H; ++y)
                    for (long x = 0; x < W; ++x)
                        for (int odd = 0; odd < 2; ++odd) {
                            // Column x of line y: the pixel (even bit) or its in-between sample.
                            auto v = [&](long line) { return odd ? h[line][x] : int(src.at(x, line)); };
                            const bool top = method == 11 ? src.at(x, y) < m : v(y) < m;
                            bool below = false;
                            if (method == 11)
                                below = src.at(x, y) < m;
                            else if (y == H - 1)
                                below = 3 * v(y) - v(y - 1) < 2 * m;
                            else if (!cubic || y == 0 || y == H - 2)
                                below = v(y) + v(y + 1) < 2 * m;
                            else
                                below = 40 * (v(y) + v(y + 1)) - 8 * (v(y - 1) + v(y + 2)) < 64 * m;
                            ASSERT_EQ(dst.bit(2 * x + odd, 2 * y), top)
                                << method << " " << W << "x" << H << " (" << x << "," << y << ") odd " << odd;
                            ASSERT_EQ(dst.bit(2 * x + odd, 2 * y + 1), below)
                                << method << " " << W << "x" << H << " (" << x << "," << y << ") odd " << odd;
                        }
                // Every byte of a line is written whole, also a partial last one.
                if (method != 11 && (2 * W) % 8) {
                    for (long y = 0; y < 2 * H; ++y)
                        EXPECT_EQ(dst.pixels[size_t(y * dst.sync + dst.sync - 1)] & (0xFF >> ((2 * W) % 8)), 0);
                }
            }
}

namespace {

// The filter as its rotations describe it: every line of the turned grid filtered, short runs of
// ones then of zeros, the line's first and last runs kept.
void referenceLine(std::vector<unsigned char>& line, long t) {
    for (unsigned char value : {1, 0}) {
        std::vector<std::pair<long, long>> runs; // start, length
        for (long i = 0; i < static_cast<long>(line.size());) {
            long j = i;
            while (j < static_cast<long>(line.size()) && line[j] == line[i])
                ++j;
            runs.push_back({i, j - i});
            i = j;
        }
        std::vector<unsigned char> out = line;
        for (size_t r = 1; r + 1 < runs.size(); ++r)
            if (line[runs[r].first] == value && runs[r].second <= t)
                std::fill(out.begin() + runs[r].first, out.begin() + runs[r].first + runs[r].second, 1 - value);
        line = out;
    }
}

std::vector<unsigned char> referenceFilter(std::vector<unsigned char> bits, long w, long h) {
    for (long t = 1; t <= 4; ++t)
        for (int twice = 0; twice < 2; ++twice) {
            for (long x = 0; x < w; ++x) {
                std::vector<unsigned char> col(h);
                for (long y = 0; y < h; ++y)
                    col[y] = bits[y * w + x];
                referenceLine(col, t);
                for (long y = 0; y < h; ++y)
                    bits[y * w + x] = col[y];
            }
            for (long y = 0; y < h; ++y) {
                std::vector<unsigned char> row(bits.begin() + y * w, bits.begin() + (y + 1) * w);
                referenceLine(row, t);
                std::copy(row.begin(), row.end(), bits.begin() + y * w);
            }
        }
    return bits;
}

} // namespace

TEST(AdaptiveRegion, RunLengthFilterEqualsFilteringTheTurnedLines) {
    uint32_t seed = 7;
    for (long w : {1L, 2L, 9L, 31L})
        for (long h : {1L, 3L, 17L}) {
            std::vector<unsigned char> bits(static_cast<size_t>(w * h));
            for (auto& b : bits) {
                seed = seed * 1664525u + 1013904223u;
                b = (seed >> 13) % 3 != 0;
            }
            std::vector<unsigned char> ours = bits;
            runLenFilter(ours, w, h);
            EXPECT_EQ(ours, referenceFilter(bits, w, h)) << w << "x" << h;
        }
}

TEST(BinalizeThreads, HandleRecordsOnThreadsAndTheSharedObjectsOneCallAtATime) {
    const Image& page = printedPage();
    Image refOut = Image::bits(page.width, 64);
    Image part = page.rows(100, 64);
    ASSERT_EQ(binarise(refOut, part, 8, 127, 127), 0);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 3; ++round) {
                Image src = part, out = Image::bits(page.width, 64);
                if (k % 2 == 0) {
                    if (binarise(out, src, 8, 127, 127) != 0 || out.pixels != refOut.pixels)
                        ++mismatches;
                } else {
                    // The legacy form: the shared error-diffusion object, guarded per call.
                    tagBINFUNCINFO legacy{20, 1, 128, 128, 0, 0, nullptr};
                    tagMRLIMAGEINFO d = out.desc(), s = src.desc();
                    if (BinalizeRectEx(&d, &s, &legacy) != 0 || legacy.dwLines != 64)
                        ++mismatches;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(AdaptiveRegion, IsolatedCodeRemovalFollowsItsRulesInRasterOrder) {
    // The rules read plainly, block by block, on grids of random codes.
    auto reference = [](std::vector<unsigned char> c, long e, long f) {
        for (long j = 2; j <= f - 3; ++j)
            for (long k = 2; k <= e - 3; ++k) {
                auto n = [&](unsigned char v) {
                    int count = 0;
                    for (long dy = -1; dy <= 1; ++dy)
                        for (long dx = -1; dx <= 1; ++dx)
                            count += (dx || dy) && c[(j + dy) * e + k + dx] == v;
                    return count;
                };
                auto m = [&](unsigned char v) {
                    int count = 0;
                    for (long dy = -2; dy <= 2; ++dy)
                        for (long dx = -2; dx <= 2; ++dx)
                            count += (dx || dy) && c[(j + dy) * e + k + dx] == v;
                    return count;
                };
                unsigned char& x = c[j * e + k];
                if (n(0x0) > 7)
                    x = 0x0;
                else if (n(0xE) > 7)
                    x = 0xE;
                else if (x == 0x0) {
                    if (n(0x0) + n(0xE) > 7 && n(0xE) > 3)
                        x = 0xE;
                } else if (x == 0x7) {
                    if (n(0x0) + n(0xE) > 7 || m(0x0) > 22)
                        x = 0x0;
                    else if (n(0x0) + n(0xF) + n(0x7) < 8) {
                        if (n(0xE) + n(0x7) + n(0xC) > 6)
                            x = 0xC;
                    } else if (n(0xF) == 0)
                        x = 0xF;
                } else if (x == 0xC) {
                    if (n(0xE) > 6 || m(0xE) > 20)
                        x = 0xE;
                    else if (n(0x0) + n(0x7) + n(0xF) >= 7)
                        x = n(0x7) + n(0xF) <= 2 ? 0x0 : 0x7;
                } else if (x == 0xE) {
                    if (n(0x0) + n(0xE) + n(0xF) + n(0x7) > 6 && n(0xE) < 2)
                        x = 0x0;
                } else if (x == 0xF) {
                    if (n(0xE) + n(0xC) > 7)
                        x = 0xC;
                }
            }
        return c;
    };
    const unsigned char kinds[] = {0x0, 0x0, 0x0, 0x7, 0xF, 0xC, 0xE, 0xE};
    uint32_t seed = 11;
    for (int round = 0; round < 40; ++round) {
        const long e = 5 + round % 7, f = 5 + round % 5;
        std::vector<unsigned char> codes(static_cast<size_t>(e * f));
        for (auto& c : codes) {
            seed = seed * 1664525u + 1013904223u;
            // Mostly one kind per grid, so that every rule's counts are reached.
            c = (seed >> 24) % 4 == 0 ? kinds[(seed >> 8) % 8] : kinds[round % 8];
        }
        std::vector<unsigned char> ours = codes;
        removeIsolateInfo(ours, e, f);
        EXPECT_EQ(ours, reference(codes, e, f)) << round;
    }
}

namespace {

uint64_t Fnv1a(const std::vector<unsigned char>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// A page of noise, flat patches and steps, from a seed.
Image patchedPage(long w, long h, uint32_t seed) {
    Image page = Image::gray(w, h);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const long patch = (x / 24 + y / 16) % 4;
            const int base = patch == 0 ? 230 : patch == 1 ? 40 : patch == 2 ? ((x / 3 + y / 3) % 2 ? 60 : 200) : 150;
            page.at(x, y) = static_cast<unsigned char>(std::clamp(base + int(seed >> 28) * 3 - 24, 0, 255));
        }
    return page;
}

} // namespace

TEST(AdaptiveRegion, OutputBytesStayTheSame) {
    // Recorded before the method's inner loops were changed for speed: every byte of these pages,
    // on the vector and the plain paths.
    struct Case {
        const char* name;
        long trimWidth;
        int32_t first, slice;
        uint64_t digest;
    } cases[] = {
        {"printed page, slices 127", 0, 127, 127, 0x13c63f69c9e39d11ull},
        {"printed page less 5 columns, 60", 5, 60, 60, 0x32d1f1acebc91b8full},
        {"printed page less 3 columns, 200 / 30", 3, 200, 30, 0x546d1aebb47c75b8ull},
        {"printed page less 1 column, 30 / 220", 1, 30, 220, 0x4dfe463357ed2cd9ull},
    };
    for (int v = 0; v < 2; ++v) {
        setVectorPathsForTesting(v == 1);
        for (const Case& c : cases) {
            Image src = printedPage();
            src.width -= c.trimWidth;
            Image dst = Image::bits(src.width, src.height);
            ASSERT_EQ(binarise(dst, src, 8, c.first, c.slice), 0) << c.name;
            EXPECT_EQ(Fnv1a(dst.pixels), c.digest) << c.name << (v ? " vector" : " plain");
        }
        const struct {
            long w, h;
            uint32_t seed;
            uint64_t digest;
        } patched[] = {{8, 8, 1, 0x47fe0d7eaf8e51e3ull}, {13, 11, 2, 0x984fc92f9b158162ull}, {37, 29, 3, 0x6df0418a9d9c8683ull}, {250, 161, 4, 0x5512134eaffa35f9ull}, {517, 403, 5, 0x4333c15a50e3f3f8ull}};
        for (const auto& c : patched) {
            Image src = patchedPage(c.w, c.h, c.seed);
            Image dst = Image::bits(c.w, c.h);
            ASSERT_EQ(binarise(dst, src, 8, 127, 127), 0);
            EXPECT_EQ(Fnv1a(dst.pixels), c.digest) << c.w << "x" << c.h << (v ? " vector" : " plain");
        }
    }
    setVectorPathsForTesting(true);
}

TEST(AdaptiveRegion, EdgeStrainFollowsItsRulesInRasterOrder) {
    // The rules walked cell by cell over all eight neighbours, as the codes stand.
    auto reference = [](std::vector<unsigned char> c, std::vector<unsigned char>& es, std::vector<unsigned char>& ms,
                        long e, long f) {
        static constexpr long dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
        static constexpr long dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
        for (long j = 1; j <= f - 2; ++j)
            for (long k = 1; k <= e - 2; ++k) {
                const long at = j * e + k;
                unsigned char& x = c[at];
                if (x == 0xF) {
                    int textured = 0;
                    for (int i = 0; i < 8; ++i) {
                        const unsigned char n = c[(j + dy[i]) * e + k + dx[i]];
                        textured += n == 0xC || n == 0xE;
                    }
                    if (textured >= 5)
                        x = 0xC;
                } else if (x == 0xE) {
                    int edges = 0;
                    for (int i = 0; i < 8; ++i) {
                        const long n = (j + dy[i]) * e + k + dx[i];
                        if ((c[n] == 0x7 || c[n] == 0xC || c[n] == 0xF) && ++edges == 3) {
                            x = 0xB;
                            ms[at] = ms[n];
                            break;
                        }
                    }
                } else if (x == 0x0) {
                    int moderate = 0, textured = 0;
                    for (int i = 0; i < 8; ++i) {
                        const long n = (j + dy[i]) * e + k + dx[i];
                        if (c[n] == 0xF || (c[n] == 0x7 && ++moderate == 2)) {
                            x = 0x9;
                            es[at] = es[n];
                            break;
                        }
                        if ((c[n] == 0xC || c[n] == 0xE) && ++textured == 5) {
                            x = 0xE;
                            break;
                        }
                    }
                }
            }
        return c;
    };
    const unsigned char kinds[] = {0x0, 0x0, 0x0, 0x7, 0xF, 0xC, 0xE, 0xE};
    uint32_t seed = 23;
    for (int round = 0; round < 60; ++round) {
        // Widths past one and two vector blocks; mostly flat grids with islands, so that rows of
        // flat paper sit beside busy ones.
        const long e = 3 + (round * 7) % 45, f = 3 + round % 6;
        std::vector<unsigned char> codes(static_cast<size_t>(e * f)), es(codes.size()), ms(codes.size());
        for (size_t i = 0; i < codes.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            codes[i] = (seed >> 24) % (round % 3 + 2) == 0 ? kinds[(seed >> 8) % 8] : 0;
            es[i] = static_cast<unsigned char>(i * 7);
            ms[i] = static_cast<unsigned char>(i * 13);
        }
        std::vector<unsigned char> esRef = es, msRef = ms;
        const std::vector<unsigned char> want = reference(codes, esRef, msRef, e, f);
        strainEdge(codes, es, ms, e, f);
        EXPECT_EQ(codes, want) << round;
        EXPECT_EQ(es, esRef) << round;
        EXPECT_EQ(ms, msRef) << round;
    }
}
