// Extraction from the scanner's native layouts, on synthetic L_GRGB and two-channel scans.

#include "Binarization.h"
#include "ColorCoefficients.h"
#include "ImagingOracles.h"
#include "JpegEncoder.h"
#include "NativeExtraction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>

#include <random>
#include <thread>

using namespace tolvan::test;
using tolvan::synth::GreyPicture;
using tolvan::synth::Picture;

namespace {

// A native image of the given samples (rows bottom-up as stored).
Bytes NativeOf(int width, int height, const std::function<int(int x, int y)>& sample) {
    GreyPicture even(width, height), odd(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            even.at(x, y) = odd.at(x, y) = uint8_t(sample(x, y));
    return tolvan::synth::TwoChannelNative(even, odd);
}

const unsigned char* Pixels(const Owned& out, int offset) {
    return out.get() + offset;
}

} // namespace

TEST(NativeExtraction, GreyOfAFlatImageShowsTheTruncatingLuminanceAtRedAndBlueLines) {
    Bytes native = NativeOf(16, 8, [](int, int) { return 100; });
    Owned grey;
    ASSERT_EQ(ExtractGreyLevelDibFromL_GRGB(Dib(native), grey.out(), 200, 0), 1064 + 128);
    const Bytes row{100, 100, 100, 99, 100, 99, 100, 99, 100, 99, 100, 99, 100, 100, 100, 100};
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(Bytes(Pixels(grey, 1064 + y * 16), Pixels(grey, 1064 + y * 16 + 16)), row) << y;
    EXPECT_EQ(HeaderOf(grey.get()).biWidth, 16);
    EXPECT_EQ(HeaderOf(grey.get()).biHeight, 8);

    Owned colour;
    ASSERT_EQ(ExtractColorDibFromL_GRGB(Dib(native), colour.out(), 0), 384);
    EXPECT_EQ(HeaderOf(colour.get()).biBitCount, 24);
    for (int x = 0; x < 16; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Pixels(colour, 40)[3 * (16 + x) + c], row[size_t(x)]) << x;
}

TEST(NativeExtraction, ThePhaseTellsWhichLinesAreRedAndBlue) {
    // Distinct samples per colour: green 100, red 200, blue 50.
    for (int phase = 0; phase < 4; ++phase) {
        Picture picture(32, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 32; ++x)
                picture.set(x, y, 200, 100, 50);
        Bytes native = tolvan::synth::LgrgbNative(picture, phase);
        Owned grey, colour;
        ExtractGreyLevelDibFromL_GRGB(Dib(native), grey.out(), 200, unsigned(phase));
        ExtractColorDibFromL_GRGB(Dib(native), colour.out(), unsigned(phase));
        const int luma = tolvan::imaging::Luma(200, 100, 50);
        for (int x = 0; x < 32; ++x) {
            const int k = (phase + x) % 4;
            const bool border = x < 3 || x > 28;
            // Green lines and every border line give green; red and blue lines inside give luminance.
            const int expected = (k % 2 == 0 || border) ? 100 : luma;
            EXPECT_EQ(Pixels(grey, 1064)[x], expected) << "phase " << phase << " column " << x;
            // The colour goes through Y, U and V with that grey value as Y: close to the picture's at red and
            // blue lines, lighter or darker as green differs from the luminance elsewhere.
            const int u = tolvan::imaging::ChromaU(200, 100, 50), v = tolvan::imaging::ChromaV(200, 100, 50);
            const int blue = std::clamp(expected + (CoeffB_U[u] >> 12), 0, 255);
            const int green = std::clamp(expected - (CoeffG_U[u] >> 12) - (CoeffG_V[v] >> 12), 0, 255);
            const int red = std::clamp(expected + (CoeffR_V[v] >> 12), 0, 255);
            const unsigned char* bgr = Pixels(colour, 40) + 3 * x;
            EXPECT_EQ(bgr[0], blue) << phase << " " << x;
            EXPECT_EQ(bgr[1], green) << phase << " " << x;
            EXPECT_EQ(bgr[2], red) << phase << " " << x;
            if (expected == luma) {
                EXPECT_NEAR(bgr[2], 200, 3);
                EXPECT_NEAR(bgr[1], 100, 3);
                EXPECT_NEAR(bgr[0], 50, 3);
            }
        }
    }
}

TEST(NativeExtraction, BorderColumnsReadOnlyInsideTheRow) {
    // The last column red (colour index 1): green from width - 2, blue from width - 3. The row is
    // exactly its width in memory, so a read past it would show under ASan.
    const int width = 11;
    Bytes native = NativeOf(width, 1, [](int x, int) { return 10 * (x + 1); });
    Owned colour;
    ASSERT_GT(ExtractColorDibFromL_GRGB(Dib(native), colour.out(), 2), 0);
    // Phase 2: column 10 has index (2 + 10) % 4 = 0 (green followed by red): red s[7], blue s[9].
    Owned grey;
    ASSERT_GT(ExtractGreyLevelDibFromL_GRGB(Dib(native), grey.out(), 200, 3), 0);
    // Phase 3: column 10 has index 1 (red): grey is its green, s[9].
    EXPECT_EQ(Pixels(grey, 1064)[10], 100);
    // Phase 3: column 0 is blue (index 3): grey is s[1].
    EXPECT_EQ(Pixels(grey, 1064)[0], 20);
}

TEST(NativeExtraction, HundredDpiSizesFollowTheirRules) {
    struct Case {
        int width, height;
        int greyWidth, greyHeight, greyRows;
    };
    for (const Case& c : {Case{1000, 1000, 500, 496, 500}, Case{1000, 1008, 500, 504, 504}}) {
        Bytes native = NativeOf(c.width, c.height, [](int x, int y) { return (x + y) % 256; });
        Owned grey;
        EXPECT_EQ(ExtractGreyLevelDibFromL_GRGB(Dib(native), grey.out(), 100, 0), 1064 + c.greyWidth * c.greyRows);
        EXPECT_EQ(HeaderOf(grey.get()).biWidth, c.greyWidth);
        EXPECT_EQ(HeaderOf(grey.get()).biHeight, c.greyHeight);
    }
    GreyPicture page(1000, 852, 77);
    Bytes dib = tolvan::synth::GreyDib(page);
    Owned reduced;
    ASSERT_EQ(ReduceTo100DPI(Dib(dib), reduced.out()), 1);
    const auto& h = HeaderOf(reduced.get());
    EXPECT_EQ(h.biWidth, 496);
    EXPECT_EQ(h.biHeight, 424);
    EXPECT_EQ(h.biSizeImage, 210304u);
    EXPECT_EQ(h.biXPelsPerMeter, 3937);
    EXPECT_EQ(h.biYPelsPerMeter, 3937);
    EXPECT_EQ(Pixels(reduced, 1064)[0], 77);

    Bytes native = NativeOf(1000, 852, [](int, int) { return 90; });
    Owned colour;
    const int bytes = ExtractColorDibFromL_GRGB100DPI(Dib(native), colour.out(), 0);
    EXPECT_EQ(bytes, 40 + 496 * 426 * 3);
    EXPECT_EQ(HeaderOf(colour.get()).biWidth, 496);
    EXPECT_EQ(HeaderOf(colour.get()).biHeight, 426);
    EXPECT_EQ(HeaderOf(colour.get()).biSizeImage, uint32_t(bytes));
    EXPECT_EQ(HeaderOf(colour.get()).biXPelsPerMeter, 3937);
}

TEST(NativeExtraction, TwoChannelRowsFillTheOtherChannelsColumns) {
    const Bytes row{10, 20, 30, 40, 50, 60, 70, 80};
    Bytes native = NativeOf(8, 2, [&](int x, int) { return row[size_t(x)]; });
    const Bytes even{10, 20, 30, 40, 50, 60, 70, 70}, odd{20, 20, 30, 40, 50, 60, 70, 80};
    struct Case {
        int (*extract)(tagBITMAPINFO*, unsigned char**, unsigned int, unsigned int);
        unsigned int parity;
        Bytes full;
        Bytes half;
    };
    const Case cases[] = {
        {ExtractDibFromDualImage, 1, even, {10, 30, 50, 70}},
        {ExtractDibFromDualImage, 2, odd, {20, 40, 60, 80}},
        {ExtractDibDropOutFromWxWx, 1, odd, {20, 40, 60, 80}},
        {ExtractDibDropOutFromWxWx, 0, even, {10, 30, 50, 70}},
    };
    for (const Case& c : cases) {
        Owned full, half;
        EXPECT_EQ(c.extract(Dib(native), full.out(), c.parity, 200), 16);
        EXPECT_EQ(Bytes(Pixels(full, 1064), Pixels(full, 1064 + 8)), c.full);
        EXPECT_EQ(c.extract(Dib(native), half.out(), c.parity, 100), 4);
        EXPECT_EQ(Bytes(Pixels(half, 1064), Pixels(half, 1064 + 4)), c.half);
        EXPECT_EQ(HeaderOf(half.get()).biWidth, 4);
        EXPECT_EQ(HeaderOf(half.get()).biHeight, 1);
        EXPECT_EQ(HeaderOf(half.get()).biXPelsPerMeter, 3937);
    }
    // The row form: odd parity takes the even lines.
    const Bytes raw = tolvan::synth::RawLinesOf(native);  // 8 lines of 2 samples
    Bytes target(16, 0xEE);
    EXPECT_EQ(VertImgExtractRawFromDualImage(raw.data(), 2, 8, target.data(), 1, 200, 0), 16);
    for (int line = 0; line < 8; ++line)
        EXPECT_EQ(target[size_t(line) * 2], even[size_t(line)]) << line;
    EXPECT_EQ(VertImgExtractRawFromDualImage(raw.data(), 0, 8, target.data(), 1, 200, 0), -4);
    EXPECT_EQ(VertImgExtractRawFromDualImage(nullptr, 2, 8, target.data(), 1, 200, 0), -1);
}

TEST(NativeExtraction, RowFormsMatchTheColumnFormsOfTheSameLines) {
    // Every channel different everywhere, so that a red line taken for blue shows.
    const Picture side = tolvan::synth::ColourNoise(40, 24, 60, 4);
    for (int phase = 0; phase < 4; ++phase) {
        Bytes native = tolvan::synth::LgrgbNative(side, phase);
        const Bytes raw = tolvan::synth::RawLinesOf(native);  // 40 lines of 24 samples
        // The row form counts phases with green at odd values; the same lines in column form:
        const int greyPhase = phase % 2 == 0 ? (phase + 1) % 4 : (phase + 3) % 4;
        const int colourPhase = phase % 2 == 0 ? (phase + 3) % 4 : (phase + 1) % 4;
        Bytes grey(40 * 24), colour(40 * 24 * 3);
        ASSERT_EQ(VertImgExtractGreyLevelRawFromL_GRGB(raw.data(), 24, 40, grey.data(), 200, unsigned(greyPhase), 0),
                  40 * 24);
        ASSERT_EQ(VertImgExtractColorRawFromL_GRGB(raw.data(), 24, 40, colour.data(), unsigned(colourPhase), 0),
                  3 * 40 * 24);
        Owned columnGrey, columnColour;
        ExtractGreyLevelDibFromL_GRGB(Dib(native), columnGrey.out(), 200, unsigned(phase));
        ExtractColorDibFromL_GRGB(Dib(native), columnColour.out(), unsigned(phase));
        for (int line = 0; line < 40; ++line)
            for (int q = 0; q < 24; ++q) {
                ASSERT_EQ(grey[size_t(line) * 24 + size_t(q)], Pixels(columnGrey, 1064)[q * 40 + line])
                    << phase << " line " << line << " sample " << q;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(colour[(size_t(line) * 24 + size_t(q)) * 3 + size_t(c)],
                              Pixels(columnColour, 40)[(q * 40 + line) * 3 + c]);
            }
        // A block that continues earlier lines reads them: lines 3 on, with an offset of 3, are the
        // same lines of the whole extraction (the phase given two more, as the offset takes it back).
        Bytes tail(37 * 24);
        ASSERT_EQ(VertImgExtractGreyLevelRawFromL_GRGB(raw.data() + 3 * 24, 24, 37, tail.data(), 200,
                                                       unsigned(greyPhase + 2), 3),
                  37 * 24);
        EXPECT_EQ(tail, Bytes(grey.begin() + 3 * 24, grey.end())) << phase;
    }
}

TEST(NativeExtraction, GreyLevelsAreCutToSixteenOrSixtyFour) {
    Bytes dib = tolvan::synth::GreyDib(GreyPicture(3, 2, 0x7F));
    Owned sixteen, sixtyFour, other;
    ASSERT_EQ(ReduceGreyLevelsNumber(Dib(dib), sixteen.out(), 16), 1);
    EXPECT_EQ(Pixels(sixteen, 1064)[5], 0x70);
    ASSERT_EQ(ReduceGreyLevelsNumber(Dib(dib), sixtyFour.out(), 64), 1);
    EXPECT_EQ(Pixels(sixtyFour, 1064)[0], 0x7C);
    EXPECT_EQ(ReduceGreyLevelsNumber(Dib(dib), other.out(), 32), 0);
    EXPECT_EQ(other.get(), nullptr);
}

TEST(NativeExtraction, RefusesWhatItCannotRead) {
    Owned out;
    EXPECT_EQ(ExtractGreyLevelDibFromL_GRGB(nullptr, out.out(), 200, 0), -1);
    EXPECT_EQ(ExtractColorDibFromL_GRGB(nullptr, out.out(), 0), -1);
    EXPECT_EQ(ExtractColorDibFromL_GRGB100DPI(nullptr, out.out(), 0), -1);
    EXPECT_EQ(ExtractDibFromDualImage(nullptr, out.out(), 1, 200), -1);
    EXPECT_EQ(ExtractJpegFromDualImage(nullptr, out.out(), 50, 1, 200), -1);
    EXPECT_EQ(ExtractG4DropOutFromDualImage(nullptr, out.out(), 1, 200, 5, 4, 1, 5), -1);
    EXPECT_EQ(ReduceTo100DPI(nullptr, out.out()), 0);
    // Lines need neighbours three lines away: six lines are too few, and are refused rather than read
    // past the row.
    for (int width : {1, 3, 6}) {
        Bytes narrow = NativeOf(width, 4, [](int, int) { return 50; });
        EXPECT_EQ(ExtractGreyLevelDibFromL_GRGB(Dib(narrow), out.out(), 200, 0), -5) << width;
        EXPECT_EQ(ExtractColorDibFromL_GRGB(Dib(narrow), out.out(), 0), -5) << width;
        EXPECT_EQ(ExtractColorDibFromL_GRGB100DPI(Dib(narrow), out.out(), 0), -5) << width;
    }
    Bytes raw(6 * 5);
    Bytes target(6 * 5 * 3);
    EXPECT_EQ(VertImgExtractGreyLevelRawFromL_GRGB(raw.data(), 5, 6, target.data(), 200, 0, 0), -5);
    EXPECT_EQ(VertImgExtractColorRawFromL_GRGB(raw.data(), 5, 6, target.data(), 0, 0), -5);
    Bytes one = NativeOf(1, 3, [](int, int) { return 50; });
    EXPECT_EQ(ExtractDibFromDualImage(Dib(one), out.out(), 0, 200), -5);
    Bytes dual = NativeOf(16, 16, [](int x, int) { return x * 10; });
    EXPECT_EQ(ExtractG4DropOutFromDualImage(Dib(dual), out.out(), 1, 200, 10, 4, 1, 5), -2);
    EXPECT_EQ(ExtractG4DropOutFromDualImage(Dib(dual), out.out(), 1, 200, 5, 12, 1, 5), -2);
    EXPECT_EQ(out.get(), nullptr);
}

TEST(NativeExtraction, DropOutStripIsTheSameAtEveryResolutionAndDecodes) {
    GreyPicture light(400, 64, 220), text = tolvan::synth::TextLikePage(400, 64, 8);
    Bytes native = tolvan::synth::TwoChannelNative(text, light);
    Owned at200, at100;
    const int length = ExtractG4DropOutFromDualImage(Dib(native), at200.out(), 2, 200, 5, 4, 1, 5);
    ASSERT_GT(length, 0);
    ASSERT_EQ(ExtractG4DropOutFromDualImage(Dib(native), at100.out(), 2, 100, 5, 4, 1, 5), length);
    EXPECT_EQ(at200.bytes(length), at100.bytes(length));
    // The even channel (even parity) extracted, binarised and spot-filtered the same way.
    Owned channel;
    ExtractDibDropOutFromWxWx(Dib(native), channel.out(), 2, 200);
    Bytes bitonal(48 + 13 * 4 * 64);
    Binarization(Dib(channel.get()), bitonal.data(), 5, 4, true, false);
    SaltNPepperFilter(Dib(bitonal), 5);
    EXPECT_EQ(DecodeG4WithLibtiff(at200.get(), length, 400, 64), PixelsOfBitonalDib(bitonal.data()));
}

TEST(NativeExtraction, DualImageJpegEncodesTheExtractedChannel) {
    GreyPicture a = tolvan::synth::GreyNoise(64, 48, 120, 40, 1), b(64, 48, 200);
    Bytes native = tolvan::synth::TwoChannelNative(a, b);
    Owned jpeg, channel, direct;
    const int length = ExtractJpegFromDualImage(Dib(native), jpeg.out(), 0x1234B, 1, 200);
    ASSERT_GT(length, 0);
    ExtractDibFromDualImage(Dib(native), channel.out(), 1, 200);
    const int expected = JPEGCompression(Dib(channel.get()), 0x4B, direct.out(), 200);
    ASSERT_EQ(length, expected);
    EXPECT_EQ(jpeg.bytes(length), direct.bytes(expected));
    // At 100 dpi the header keeps 4 rows fewer than the halved height when that is not a multiple of 8.
    Owned half;
    const int halfLength = ExtractJpegFromDualImage(Dib(native), half.out(), 75, 1, 100);
    ASSERT_GT(halfLength, 0);
    const DecodedJpeg decoded = DecodeJpeg(half.get(), size_t(halfLength));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 32);
    EXPECT_EQ(decoded.height, 24);
}

TEST(NativeExtraction, TwoDualImageExtractionsAtOnceKeepTheirOwnBuffers) {
    // Each call has its own working blocks: results on two threads equal those on one.
    GreyPicture text = tolvan::synth::TextLikePage(600, 80, 5), light(600, 80, 210);
    Bytes native = tolvan::synth::TwoChannelNative(text, light);
    Owned referenceJpeg, referenceG4;
    const int jpegLength = ExtractJpegFromDualImage(Dib(native), referenceJpeg.out(), 80, 1, 200);
    const int g4Length = ExtractG4DropOutFromDualImage(Dib(native), referenceG4.out(), 2, 200, 5, 4, 1, 5);
    ASSERT_GT(jpegLength, 0);
    ASSERT_GT(g4Length, 0);
    auto run = [&](bool jpeg, int* mismatches) {
        for (int i = 0; i < 20; ++i) {
            Owned out;
            if (jpeg) {
                const int n = ExtractJpegFromDualImage(Dib(native), out.out(), 80, 1, 200);
                *mismatches += n != jpegLength || out.bytes(n) != referenceJpeg.bytes(jpegLength);
            } else {
                const int n = ExtractG4DropOutFromDualImage(Dib(native), out.out(), 2, 200, 5, 4, 1, 5);
                *mismatches += n != g4Length || out.bytes(n) != referenceG4.bytes(g4Length);
            }
        }
    };
    int jpegMismatches = 0, g4Mismatches = 0;
    std::thread first(run, true, &jpegMismatches);
    std::thread second(run, false, &g4Mismatches);
    first.join();
    second.join();
    EXPECT_EQ(jpegMismatches, 0);
    EXPECT_EQ(g4Mismatches, 0);
}
