// JPEG files made straight from L_GRGB native lines.

#include "ImagingOracles.h"
#include "JpegEncoder.h"
#include "NativeExtraction.h"
#include "NativeJpeg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace tolvan::test;
using tolvan::synth::Picture;

TEST(NativeJpeg, GreyFileEqualsExtractionThenEncoding) {
    for (auto [width, height] : {std::pair{16, 8}, std::pair{64, 40}, std::pair{333, 77}, std::pair{7, 9}}) {
        const Picture side = tolvan::synth::ScannedSide(width, height, {width / 5, height / 5, width - 2, height - 2}, 3);
        for (int phase = 0; phase < 4; ++phase) {
            Bytes native = tolvan::synth::LgrgbNative(side, phase);
            for (int quality : {10, 75, 99}) {
                Owned direct, grey, encoded;
                const int length = ExtractGreyLevelJPEGFromL_GRGB(Dib(native), uint8_t(quality), direct.out(), 200,
                                                                  unsigned(phase));
                ASSERT_GT(length, 0);
                ASSERT_GT(ExtractGreyLevelDibFromL_GRGB(Dib(native), grey.out(), 200, unsigned(phase)), 0);
                const int expected = JPEGCompression(Dib(grey.get()), uint8_t(quality), encoded.out(), 200);
                ASSERT_EQ(length, expected) << width << "x" << height << " phase " << phase;
                EXPECT_EQ(direct.bytes(length), encoded.bytes(expected)) << width << "x" << height << " phase " << phase;
            }
        }
    }
}

TEST(NativeJpeg, AFlatNativeImageGivesBlocksThatAreNotFlat) {
    // 128 everywhere: the red and blue columns' luminance is 127, so the grey file is that of those rows.
    Picture flat(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            flat.set(x, y, 128, 128, 128);
    Bytes native = tolvan::synth::LgrgbNative(flat, 0);
    tolvan::synth::GreyPicture expected(16, 8);
    const uint8_t row[16] = {128, 128, 128, 127, 128, 127, 128, 127, 128, 127, 128, 127, 128, 128, 128, 128};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            expected.at(x, y) = row[x];
    Bytes dib = tolvan::synth::GreyDib(expected);
    Owned direct, encoded;
    const int length = ExtractGreyLevelJPEGFromL_GRGB(Dib(native), 99, direct.out(), 200, 0);
    ASSERT_EQ(length, JPEGCompression(Dib(dib), 99, encoded.out(), 200));
    EXPECT_EQ(direct.bytes(length), encoded.bytes(length));
    Bytes flatDib = tolvan::synth::GreyDib(tolvan::synth::GreyPicture(16, 8, 128));
    Owned flatFile;
    const int flatLength = JPEGCompression(Dib(flatDib), 99, flatFile.out(), 200);
    EXPECT_NE(direct.bytes(length), flatFile.bytes(flatLength));
}

TEST(NativeJpeg, ColourFileDecodesCloseToTheExtractedColours) {
    for (int width : {24, 40, 64, 256}) {
        const Picture side = tolvan::synth::ScannedSide(width, 48, {2, 2, width - 3, 45}, 9);
        for (int phase = 0; phase < 4; ++phase) {
            Bytes native = tolvan::synth::LgrgbNative(side, phase);
            Owned direct, colour;
            const int length = JPEGCompressionLGRGB(Dib(native), 90, direct.out(), 200, unsigned(phase));
            ASSERT_GT(length, 0);
            const DecodedJpeg decoded = DecodeJpeg(direct.get(), size_t(length));
            ASSERT_TRUE(decoded.ok) << decoded.error;
            EXPECT_EQ(decoded.width, width);
            EXPECT_EQ(decoded.height, 48);
            ASSERT_GT(ExtractColorDibFromL_GRGB(Dib(native), colour.out(), unsigned(phase)), 0);
            Picture extracted(width, 48);
            std::memcpy(extracted.bgr.data(), colour.get() + 40, extracted.bgr.size());
            // The extraction's colours take the grey value as luminance and round-trip through Y, U and V,
            // the encoder takes the chroma from the reconstructed colours: close, not equal.
            EXPECT_GT(Psnr(decoded, extracted), 22.0) << width << " phase " << phase;
        }
    }
}

TEST(NativeJpeg, FlatColourPatchesKeepTheirColour) {
    Picture patches(64, 32);
    const int colours[4][3] = {{200, 60, 40}, {40, 180, 60}, {50, 70, 210}, {230, 230, 230}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const int* c = colours[x / 16];
            patches.set(x, y, c[0], c[1], c[2]);
        }
    for (int phase = 0; phase < 4; ++phase) {
        Bytes native = tolvan::synth::LgrgbNative(patches, phase);
        Owned file;
        const int length = JPEGCompressionLGRGB(Dib(native), 95, file.out(), 200, unsigned(phase));
        const DecodedJpeg decoded = DecodeJpeg(file.get(), size_t(length));
        ASSERT_TRUE(decoded.ok);
        for (int patch = 0; patch < 4; ++patch) {
            // Mean colour over the patch's inner columns.
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (int y = 4; y < 28; ++y)
                for (int x = patch * 16 + 4; x < patch * 16 + 12; ++x, ++n)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += decoded.pixels[(size_t(y) * 64 + size_t(x)) * 3 + size_t(c)];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(sum[c] / n, colours[patch][c], 30) << "phase " << phase << " patch " << patch << " channel " << c;
        }
    }
}

TEST(NativeJpeg, HundredDpiFormsExtractThenEncode) {
    const Picture side = tolvan::synth::ScannedSide(200, 120, {10, 10, 190, 110}, 2);
    Bytes native = tolvan::synth::LgrgbNative(side, 2);
    Owned grey, greyDib, greyExpected;
    const int g = ExtractGreyLevelJPEG100DPIFromL_GRGB(Dib(native), 60, grey.out(), 100, 2);
    ExtractGreyLevelDibFromL_GRGB(Dib(native), greyDib.out(), 100, 2);
    ASSERT_EQ(g, JPEGCompression(Dib(greyDib.get()), 60, greyExpected.out(), 100));
    EXPECT_EQ(grey.bytes(g), greyExpected.bytes(g));
    Owned colour, colourDib, colourExpected;
    const int c = JPEGCompressionLGRGB100DPI(Dib(native), 60, colour.out(), 100, 2);
    ExtractColorDibFromL_GRGB100DPI(Dib(native), colourDib.out(), 2);
    ASSERT_EQ(c, JPEGCompressionColor(Dib(colourDib.get()), 60, colourExpected.out(), 100));
    EXPECT_EQ(colour.bytes(c), colourExpected.bytes(c));
}

TEST(NativeJpeg, RefusesInOrder) {
    Owned out;
    EXPECT_EQ(ExtractGreyLevelJPEGFromL_GRGB(nullptr, 0, out.out(), 200, 0), -2);
    EXPECT_EQ(JPEGCompressionLGRGB(nullptr, 0, out.out(), 200, 0), -2);
    EXPECT_EQ(ExtractGreyLevelJPEGFromL_GRGB(nullptr, 50, out.out(), 200, 0), -1);
    EXPECT_EQ(JPEGCompressionLGRGB(nullptr, 100, out.out(), 200, 0), -2);
    Picture narrow(6, 8);
    Bytes native = tolvan::synth::LgrgbNative(narrow, 0);
    EXPECT_EQ(ExtractGreyLevelJPEGFromL_GRGB(Dib(native), 50, out.out(), 200, 0), -5);
    EXPECT_EQ(JPEGCompressionLGRGB(Dib(native), 50, out.out(), 200, 0), -5);
    EXPECT_EQ(JPEGCompressionLGRGB100DPI(nullptr, 50, out.out(), 200, 0), -1);
    EXPECT_EQ(ExtractGreyLevelJPEG100DPIFromL_GRGB(nullptr, 50, out.out(), 200, 0), -1);
    EXPECT_EQ(out.get(), nullptr);
}
