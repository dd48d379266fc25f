// Bitmap views, the last-error text, tone filters, colour spaces and noise filters.

#include "ColorSpaces.h"
#include "ImagingOracles.h"
#include "OsTestSupport.h"
#include "ToneFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace tolvan::test;
using tolvan::synth::GreyPicture;
using tolvan::synth::Picture;

namespace {

std::string LastError() {
    const char* text = ehErrorMessage.load();
    return text != nullptr ? text : "";
}

Bytes Uniform(int width, int height, uint8_t value) {
    return tolvan::synth::GreyDib(GreyPicture(width, height, value));
}

Bytes Pixels(const Bytes& dib) {
    return Bytes(dib.begin() + 1064, dib.end());
}

TImageContainer ViewOf(Bytes& dib) {
    TImageContainer view{};
    EXPECT_TRUE(BitmapInfoToImageContainer(Dib(dib), &view));
    return view;
}

} // namespace

TEST(ImageBuffers, ShowLastErrorBeforeAnyFailurePrintsAnEmptyText) {
    StderrCapture captured;
    const int written = ehShowLastError();
    EXPECT_EQ(captured.text(), "\n\nehShowLastError Error=\n\n");
    EXPECT_EQ(written, 26);
}

TEST(ImageBuffers, TheLastFailureStaysUntilAnotherFilterFails) {
    Bytes dib = Uniform(8, 8, 100);
    EXPECT_EQ(AdjustGamma(Dib(dib), 0), -1);
    EXPECT_EQ(LastError(), "Invalid gamma value");
    EXPECT_EQ(AdjustGamma(Dib(dib), 1), 0);
    EXPECT_EQ(AdjustBrightnessContrast(Dib(dib), 0, 0), 0);
    EXPECT_EQ(LastError(), "Invalid gamma value");
    StderrCapture captured;
    ehShowLastError();
    EXPECT_EQ(captured.text(), "\n\nehShowLastError Error=Invalid gamma value\n\n");
}

TEST(ImageBuffers, ViewsOfDibsStartBehindHeaderAndPalette) {
    Bytes dib = Uniform(8, 4, 0);
    TImageContainer view{};
    ASSERT_TRUE(BitmapInfoToImageContainer(Dib(dib), &view));
    EXPECT_EQ(view.data - dib.data(), 1064);
    EXPECT_EQ(view.stride, 8);
    EXPECT_EQ(view.bytesPerPixel, 1);
    reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data())->biClrUsed = 16;
    ASSERT_TRUE(BitmapInfoToImageContainer(Dib(dib), &view));
    EXPECT_EQ(view.data - dib.data(), 104);
    Bytes colour = tolvan::synth::ColourDib(Picture(5, 3));
    ASSERT_TRUE(BitmapInfoToImageContainer(Dib(colour), &view));
    EXPECT_EQ(view.data - colour.data(), 40);
    EXPECT_EQ(view.bytesPerPixel, 3);
    EXPECT_EQ(view.stride, 15);  // rows packed, as the library's own images are
    reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data())->biBitCount = 16;
    EXPECT_FALSE(BitmapInfoToImageContainer(Dib(dib), &view));
    EXPECT_EQ(LastError(), "Unsupported pixel format");
    Bytes empty = Uniform(8, 4, 0);
    reinterpret_cast<tagBITMAPINFOHEADER*>(empty.data())->biHeight = 0;
    EXPECT_FALSE(BitmapInfoToImageContainer(Dib(empty), &view));
    EXPECT_EQ(LastError(), "Invalid image size");
    reinterpret_cast<tagBITMAPINFOHEADER*>(empty.data())->biHeight = -4;
    EXPECT_FALSE(BitmapInfoToImageContainer(Dib(empty), &view));
    EXPECT_EQ(tolvan::imaging::BitonalRowBytes(1700), 216);
}

TEST(ImageBuffers, HeadersThatPlaceThePixelsOutsideTheBlockAreRefused) {
    // The view's pixels start header size + palette bytes into the block: an 8-bit palette holds at
    // most 256 entries, and no information header is longer than 124 bytes.
    struct Case {
        const char* name;
        uint32_t headerSize, coloursUsed;
    } cases[] = {
        {"a palette of 2^28 entries", 40, 1u << 28},
        {"257 palette entries", 40, 257},
        {"a header of 2^31 bytes", 0x80000000u, 0},
        {"a header of 125 bytes", 125, 0},
        {"a header shorter than its fields", 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes dib = Uniform(8, 4, 77);
        auto& header = *reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data());
        header.biSize = c.headerSize;
        header.biClrUsed = c.coloursUsed;
        const Bytes before = dib;
        TImageContainer view{};
        tolvan::imaging::SetLastError("");
        ASSERT_FALSE(BitmapInfoToImageContainer(Dib(dib), &view));
        EXPECT_EQ(LastError(), "Unsupported pixel format");
        EXPECT_EQ(AdjustGamma(Dib(dib), 2.0f), -1);
        EXPECT_EQ(NoiseFilter(Dib(dib), 3, 40, 0), -1);
        EXPECT_EQ(LastError(), "Unsupported pixel format");
        EXPECT_EQ(AntifraudFilter(Dib(dib), 100), -1);
        EXPECT_TRUE(dib == before);
    }
    // The largest palette and the longest header still give views.
    Bytes dib = Uniform(8, 4, 77);
    reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data())->biClrUsed = 256;
    TImageContainer view{};
    ASSERT_TRUE(BitmapInfoToImageContainer(Dib(dib), &view));
    EXPECT_EQ(view.data - dib.data(), 1064);
    reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data())->biSize = 124;
    reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data())->biClrUsed = 16;
    ASSERT_TRUE(BitmapInfoToImageContainer(Dib(dib), &view));
    EXPECT_EQ(view.data - dib.data(), 124 + 64);
}

TEST(ToneFilters, BrightnessAndContrast) {
    GreyPicture ramp(256, 1);
    for (int i = 0; i < 256; ++i)
        ramp.at(i, 0) = uint8_t(i);
    Bytes dib = tolvan::synth::GreyDib(ramp);
    ASSERT_EQ(AdjustBrightnessContrast(Dib(dib), 0, 0), 0);
    EXPECT_EQ(Pixels(dib), ramp.grey);
    Bytes bright = dib;
    ASSERT_EQ(AdjustBrightnessContrast(Dib(bright), 1, 0), 0);
    EXPECT_EQ(Pixels(bright), Bytes(256, 255));
    Bytes flat = dib;
    ASSERT_EQ(AdjustBrightnessContrast(Dib(flat), 0, -1), 0);
    EXPECT_EQ(Pixels(flat), Bytes(256, 128));
    EXPECT_EQ(AdjustBrightnessContrast(Dib(dib), 1.01f, 0), -1);
    EXPECT_EQ(LastError(), "Invalid brightness value");
    EXPECT_EQ(AdjustBrightnessContrast(Dib(dib), 0, -1.01f), -1);
    EXPECT_EQ(LastError(), "Invalid contrast value");
    EXPECT_EQ(Pixels(dib), ramp.grey);
    // More contrast steepens the middle tones and keeps the ends.
    Bytes steep = dib;
    ASSERT_EQ(AdjustBrightnessContrast(Dib(steep), 0, 1), 0);
    EXPECT_EQ(Pixels(steep)[0], 0);
    EXPECT_LT(Pixels(steep)[64], 64);
    EXPECT_GT(Pixels(steep)[192], 192);
}

TEST(ToneFilters, GammaAndSaturation) {
    GreyPicture ramp(256, 2);
    for (int i = 0; i < 256; ++i)
        ramp.at(i, 0) = ramp.at(i, 1) = uint8_t(i);
    Bytes dib = tolvan::synth::GreyDib(ramp);
    ASSERT_EQ(AdjustGamma(Dib(dib), 1), 0);
    EXPECT_EQ(Pixels(dib), ramp.grey);
    ASSERT_EQ(AdjustGamma(Dib(dib), 2), 0);
    EXPECT_EQ(Pixels(dib)[64], 128);  // (64/255)^0.5 x 255
    EXPECT_EQ(AdjustGamma(Dib(dib), 0), -1);

    Picture colour(2, 1);
    colour.set(0, 0, 200, 100, 40);
    colour.set(1, 0, 10, 250, 90);
    Bytes c = tolvan::synth::ColourDib(colour);
    ASSERT_EQ(AdjustSaturation(Dib(c), 0.0f), 0);
    for (int x = 0; x < 2; ++x) {
        const uint8_t* p = colour.at(x, 0);
        const int grey = (p[0] + 2 * p[1] + p[2]) / 4;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(c[40 + size_t(3 * x + ch)], grey);
    }
    Bytes grey = Uniform(4, 4, 9);
    EXPECT_EQ(AdjustSaturation(Dib(grey), 1.0f), -1);
    EXPECT_EQ(LastError(), "Unsupported pixel format");
}

TEST(ToneFilters, HistogramLimitsAndStretchMaps) {
    GreyPicture hundred(10, 10, 100);
    Bytes dib = tolvan::synth::GreyDib(hundred);
    TImageContainer view = ViewOf(dib);
    unsigned int histogram[256];
    EXPECT_EQ(ComputeHistogram(&view, histogram), 100u);
    EXPECT_EQ(histogram[100], 100u);
    int low = -1, high = -1;
    GetHistogramStretchLimits(histogram, 0, 0, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 255);
    GetHistogramStretchLimits(histogram, 1, 1, &low, &high);
    EXPECT_EQ(low, 101);
    EXPECT_EQ(high, 99);
    EXPECT_EQ(GetHistogramMean(histogram), 100);
    unsigned char map[256];
    CreateStretchColorMap(10, 20, map);
    EXPECT_EQ(map[15], 127);
    EXPECT_EQ(map[10], 0);
    EXPECT_EQ(map[20], 255);
    EXPECT_EQ(map[5], 0);
    EXPECT_EQ(map[200], 255);
    CreateStretchColorMap(0, 255, map);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(map[i], i);
}

TEST(ToneFilters, HighlightStretchMakesTheBackgroundBlackAndSpreadsTheMarks) {
    // A dark background (30) with faint bright marks (60) on 14400 pixels: the brightest and darkest
    // 1/10000 saturate, so the marks come out white and the background black.
    GreyPicture page(120, 120, 30);
    for (int y = 40; y < 80; ++y)
        for (int x = 40; x < 80; ++x)
            page.at(x, y) = 60;
    Bytes dib = tolvan::synth::GreyDib(page);
    ASSERT_EQ(HighlightHistogramStretch(Dib(dib), 0.5f, -1), 0);
    const Bytes out = Pixels(dib);
    EXPECT_EQ(out[5 * 120 + 5], 0);
    EXPECT_GT(out[60 * 120 + 60], 200);
    // Below 10000 pixels nothing saturates in the first stretch: the marks stay faint.
    GreyPicture small(60, 60, 30);
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 40; ++x)
            small.at(x, y) = 60;
    Bytes smallDib = tolvan::synth::GreyDib(small);
    ASSERT_EQ(HighlightHistogramStretch(Dib(smallDib), 0.5f, -1), 0);
    EXPECT_EQ(Pixels(smallDib)[5 * 60 + 5], 0);
    EXPECT_EQ(Pixels(smallDib)[30 * 60 + 30], (60 - 31) * 255 / (255 - 31));
    // A fraction below 0 takes the mean as the black level; strength 0 refuses the smoothing.
    Bytes again = tolvan::synth::GreyDib(page);
    ASSERT_EQ(HighlightHistogramStretch(Dib(again), -1, -1), 0);
    EXPECT_EQ(Pixels(again)[5 * 120 + 5], 0);
    Bytes refused = tolvan::synth::GreyDib(page);
    EXPECT_EQ(HighlightHistogramStretch(Dib(refused), 0.5f, 0), -1);
    EXPECT_EQ(LastError(), "fStrength must be >0");
}

TEST(ToneFilters, SmoothingKeepsUniformImagesAndRefusesMismatches) {
    for (int width : {1, 2, 3, 4, 5, 17}) {
        for (int height : {1, 3, 6}) {
            Bytes dib = Uniform(width, height, 77);
            TImageContainer view = ViewOf(dib);
            ASSERT_TRUE(GaussSmoothFilter5(&view, &view)) << width << "x" << height;
            ASSERT_TRUE(IIRSmoothFilter(&view, &view, 2.5f));
            EXPECT_EQ(Pixels(dib), Bytes(size_t(width * height), 77)) << width << "x" << height;
        }
    }
    // Three rows: only the rows are filtered.
    GreyPicture bars(8, 3, 0);
    for (int y = 0; y < 3; ++y)
        bars.at(4, y) = 255;
    Bytes dib = tolvan::synth::GreyDib(bars);
    TImageContainer view = ViewOf(dib);
    ASSERT_TRUE(GaussSmoothFilter5(&view, &view));
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(Pixels(dib)[size_t(y * 8 + 4)], (26 * 255 + 32) >> 6);

    Bytes other = Uniform(9, 3, 1);
    TImageContainer wrongSize = ViewOf(other);
    EXPECT_FALSE(GaussSmoothFilter5(&view, &wrongSize));
    EXPECT_EQ(LastError(), "Image sizes differ");
    Bytes colour = tolvan::synth::ColourDib(Picture(8, 3));
    TImageContainer wrongFormat = ViewOf(colour);
    EXPECT_FALSE(IIRSmoothFilter(&view, &wrongFormat, 1));
    EXPECT_EQ(LastError(), "Pixel formats differ");
    EXPECT_FALSE(IIRSmoothFilter(&view, &view, 0));
    EXPECT_EQ(LastError(), "fStrength must be >0");
    EXPECT_EQ(SmoothFilter(view.data, 1, 8, view.data, 1, 8, 8, 3, 0), 0);
    EXPECT_EQ(SmoothFilter(view.data, 1, 8, view.data, 1, 8, 8, 3, -1), 1);
}

TEST(ToneFilters, GaussianRefusesRowDistancesThatCannotHoldARow) {
    // 16 x 8 pixels; each block is as large as the largest row distance asks, so only the filter's
    // own reads can leave it.
    struct Case {
        const char* name;
        int bpp, sourceStride, targetStride;
    } cases[] = {
        {"source rows of half a row", 1, 8, 16},
        {"source row distance 0", 1, 0, 16},
        {"source row distance negative", 1, -16, 16},
        {"target rows one byte short", 1, 16, 15},
        {"target row distance 0", 1, 16, 0},
        {"colour source rows of one pixel less", 3, 45, 48},
        {"no bytes per pixel", 0, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes source(16 * 4 * 8, 90), target(16 * 4 * 8, 7);
        for (size_t i = 0; i < source.size(); i += 5)
            source[i] = 200;
        const Bytes before = target;
        tolvan::imaging::SetLastError("");
        EXPECT_EQ(SmoothFilter(source.data(), c.bpp, c.sourceStride, target.data(), c.bpp, c.targetStride, 16,
                               8, -1),
                  0);
        EXPECT_EQ(LastError(), "Image sizes differ");
        EXPECT_TRUE(target == before) << "a refused call leaves the target as it was";
    }
}

TEST(ToneFilters, FactorsThatAreNoNumberOrTooLargeAreRefusedAndLeaveTheImage) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Picture colour(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            colour.set(x, y, uint8_t(40 * x + 9), uint8_t(250 - 60 * y), uint8_t(17 * (x + y)));
    GreyPicture page(120, 100, 30);
    for (int y = 30; y < 60; ++y)
        for (int x = 30; x < 70; ++x)
            page.at(x, y) = uint8_t(60 + x - y);
    struct Case {
        const char* name;
        bool colour;
        std::function<int(Bytes&)> run;
        const char* error;
    } cases[] = {
        {"saturation 32768.5", true, [](Bytes& d) { return AdjustSaturation(Dib(d), 32768.5f); }, "Invalid saturation value"},
        {"saturation -40000", true, [](Bytes& d) { return AdjustSaturation(Dib(d), -40000.0f); }, "Invalid saturation value"},
        {"saturation 1e9", true, [](Bytes& d) { return AdjustSaturation(Dib(d), 1e9f); }, "Invalid saturation value"},
        {"saturation inf", true, [&](Bytes& d) { return AdjustSaturation(Dib(d), inf); }, "Invalid saturation value"},
        {"saturation nan", true, [&](Bytes& d) { return AdjustSaturation(Dib(d), nan); }, "Invalid saturation value"},
        {"view saturation 2^23 + 1", true,
         [](Bytes& d) {
             TImageContainer view = ViewOf(d);
             return AdjustSaturation(&view, 8388609) ? 0 : -1;
         },
         "Invalid saturation value"},
        {"view saturation -2^31", true,
         [](Bytes& d) {
             TImageContainer view = ViewOf(d);
             return AdjustSaturation(&view, std::numeric_limits<int>::min()) ? 0 : -1;
         },
         "Invalid saturation value"},
        {"gamma inf", false, [&](Bytes& d) { return AdjustGamma(Dib(d), inf); }, "Invalid gamma value"},
        {"gamma nan", false, [&](Bytes& d) { return AdjustGamma(Dib(d), nan); }, "Invalid gamma value"},
        {"brightness nan", false, [&](Bytes& d) { return AdjustBrightnessContrast(Dib(d), nan, 0); }, "Invalid brightness value"},
        {"contrast inf", false, [&](Bytes& d) { return AdjustBrightnessContrast(Dib(d), 0, inf); }, "Invalid contrast value"},
        {"contrast nan", false, [&](Bytes& d) { return AdjustBrightnessContrast(Dib(d), 0, nan); }, "Invalid contrast value"},
        {"background nan", false, [&](Bytes& d) { return HighlightHistogramStretch(Dib(d), nan, -1); },
         "Invalid background fraction value"},
        {"background inf", false, [&](Bytes& d) { return HighlightHistogramStretch(Dib(d), inf, -1); },
         "Invalid background fraction value"},
        {"background -inf", false, [&](Bytes& d) { return HighlightHistogramStretch(Dib(d), -inf, 2); },
         "Invalid background fraction value"},
        {"strength inf", false,
         [&](Bytes& d) {
             TImageContainer view = ViewOf(d);
             return IIRSmoothFilter(&view, &view, inf) ? 0 : -1;
         },
         "fStrength must be >0"},
        {"strength 1e38", false,
         [](Bytes& d) {
             TImageContainer view = ViewOf(d);
             return IIRSmoothFilter(&view, &view, 1e38f) ? 0 : -1;
         },
         "fStrength must be >0"},
        {"strength nan", false,
         [&](Bytes& d) {
             TImageContainer view = ViewOf(d);
             return IIRSmoothFilter(&view, &view, nan) ? 0 : -1;
         },
         "fStrength must be >0"},
        {"SmoothFilter strength nan", false,
         [&](Bytes& d) {
             TImageContainer view = ViewOf(d);
             return SmoothFilter(view.data, 1, view.stride, view.data, 1, view.stride, view.width, view.height, nan) == 1
                        ? 0
                        : -1;
         },
         "fStrength must be >0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes dib = c.colour ? tolvan::synth::ColourDib(colour) : tolvan::synth::GreyDib(page);
        const Bytes before = dib;
        tolvan::imaging::SetLastError("");
        EXPECT_EQ(c.run(dib), -1);
        EXPECT_EQ(LastError(), c.error);
        EXPECT_TRUE(dib == before) << "a refused value leaves the image as it was";
    }
    // The limits themselves are taken.
    Bytes dib = tolvan::synth::ColourDib(colour);
    EXPECT_EQ(AdjustSaturation(Dib(dib), 32768.0f), 0);
    EXPECT_EQ(AdjustSaturation(Dib(dib), -32768.0f), 0);
    TImageContainer view = ViewOf(dib);
    EXPECT_TRUE(AdjustSaturation(&view, -8388608));
    Bytes grey = tolvan::synth::GreyDib(page);
    TImageContainer greyView = ViewOf(grey);
    EXPECT_TRUE(IIRSmoothFilter(&greyView, &greyView, 1e30f));
}

namespace {

// A view over rows padded past their samples, filled with a pattern that varies in both directions
// and in every channel.
struct PaddedImage {
    int width, height, bpp, stride;
    Bytes bytes;
    PaddedImage(int w, int h, int b, unsigned seed, int padding = 3)
        : width(w), height(h), bpp(b), stride(w * b + padding) {
        bytes.resize(size_t(stride) * size_t(h));
        for (auto& v : bytes) {
            seed = seed * 1103515245u + 12345u;
            v = uint8_t(seed >> 24);
        }
    }
    uint8_t at(int x, int y, int c) const { return bytes[size_t(y) * size_t(stride) + size_t(x * bpp + c)]; }
    TImageContainer view() { return TImageContainer{width, height, stride, bpp, bytes.data()}; }
};

// The recursive filter as its description reads: rows forth and back, then columns down and up,
// one channel and one row or column at a time.
Bytes RecursiveReference(const PaddedImage& in, float strength) {
    Bytes out = in.bytes;
    const int w = in.width, h = in.height;
    const float a = strength / 4, k = 1 / (1 + a);
    std::vector<float> buffer(size_t(w) * size_t(h));
    auto b = [&](int x, int y) -> float& { return buffer[size_t(y) * size_t(w) + size_t(x)]; };
    for (int c = 0; c < in.bpp; ++c) {
        for (int y = 0; y < h; ++y) {
            float s = in.at(0, y, c);
            for (int x = 0; x < w; ++x) {
                s = (s * a + float(in.at(x, y, c))) * k;
                b(x, y) = s;
            }
            for (int x = w - 1; x >= 0; --x) {
                s = (s * a + b(x, y)) * k;
                b(x, y) = s;
            }
        }
        for (int x = 0; x < w; ++x) {
            float s = b(x, 0);
            for (int y = 0; y < h; ++y) {
                s = (s * a + b(x, y)) * k;
                b(x, y) = s;
            }
            for (int y = h - 1; y >= 0; --y) {
                s = (s * a + b(x, y)) * k;
                out[size_t(y) * size_t(in.stride) + size_t(x * in.bpp + c)] = uint8_t(std::floor(s + 0.5f));
            }
        }
    }
    return out;
}

// The Gaussian's vertical pass over whole row distances (rows 0, 1, h - 2 and h - 1 copied).
Bytes VerticalReference(const PaddedImage& in) {
    Bytes out = in.bytes;
    const size_t stride = size_t(in.stride);
    for (int y = 2; y < in.height - 2; ++y)
        for (size_t i = 0; i < stride; ++i) {
            auto b = [&](int row) { return int(in.bytes[size_t(row) * stride + i]); };
            out[size_t(y) * stride + i] =
                uint8_t((4 * b(y - 2) + 15 * b(y - 1) + 26 * b(y) + 15 * b(y + 1) + 4 * b(y + 2) + 32) / 64);
        }
    return out;
}

// The horizontal pass as its description reads: the row taken as the target's row distance long,
// neighbours one pixel (bpp bytes) apart, the first two and the last two pixels mirrored. A
// neighbour past the working row (or past the target's row) reads that row's last byte of its channel.
uint8_t HorizontalReference(const Bytes& rows, int workingStride, int targetStride, int bpp, int y, int i) {
    const int readable = std::min(workingStride, targetStride);
    auto b = [&](int at) {
        while (at >= readable)
            at -= bpp;
        return int(rows[size_t(y) * size_t(workingStride) + size_t(at)]);
    };
    int left2 = i - 2 * bpp, left1 = i - bpp, right1 = i + bpp, right2 = i + 2 * bpp;
    if (i < 2 * bpp) {
        left1 = right1;
        left2 = right2;
    } else if (i >= targetStride - 2 * bpp) {
        right1 = left1;
        right2 = left2;
    }
    return uint8_t((4 * b(left2) + 15 * b(left1) + 26 * b(i) + 15 * b(right1) + 4 * b(right2) + 32) / 64);
}

} // namespace

TEST(ToneFilters, RecursiveSmoothingMatchesTheStepByStepComputation) {
    for (int bpp : {1, 3}) {
        for (float strength : {0.25f, 2.5f, 40.0f}) {
            PaddedImage image(13, 9, bpp, 7u + unsigned(bpp));
            const Bytes expected = RecursiveReference(image, strength);
            PaddedImage target(13, 9, bpp, 99u);
            TImageContainer source = image.view(), out = target.view();
            ASSERT_TRUE(IIRSmoothFilter(&source, &out, strength));
            // Padding of the target stays as it was: compare samples only.
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 13; ++x)
                    for (int c = 0; c < bpp; ++c)
                        ASSERT_EQ(target.at(x, y, c), expected[size_t(y * image.stride + x * bpp + c)])
                            << "bpp " << bpp << " strength " << strength << " at " << x << "," << y << "," << c;
            // In place gives the same.
            TImageContainer same = image.view();
            ASSERT_TRUE(IIRSmoothFilter(&same, &same, strength));
            EXPECT_EQ(image.bytes, expected) << "in place, bpp " << bpp << " strength " << strength;
        }
    }
}

TEST(ToneFilters, GaussianMatchesItsVerticalThenHorizontalPasses) {
    // Rows that are uniform along x pass the horizontal pass unchanged: the result is the vertical
    // pass alone.
    {
        PaddedImage image(7, 11, 1, 3u);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 7 + 3; ++x)
                image.bytes[size_t(y * image.stride + x)] = image.bytes[size_t(y * image.stride)];
        const Bytes vertical = VerticalReference(image);
        TImageContainer view = image.view();
        ASSERT_TRUE(GaussSmoothFilter5(&view, &view));
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(image.at(x, y, 0), vertical[size_t(y * image.stride + x)]) << x << "," << y;
    }
    // The horizontal pass runs over the target's whole row distance, padding included; source and
    // target rows padded alike, the target's longer and the target's shorter.
    const struct {
        int source, target;
    } paddings[] = {{3, 3}, {0, 0}, {0, 5}, {6, 1}};
    for (int bpp : {1, 3, 4}) {
        for (int height : {3, 4, 5, 8}) {
            for (const auto& padding : paddings) {
                PaddedImage image(9, height, bpp, 21u + unsigned(bpp * height), padding.source);
                const Bytes vertical = VerticalReference(image);
                PaddedImage target(9, height, bpp, 5u, padding.target);
                TImageContainer source = image.view(), out = target.view();
                ASSERT_TRUE(GaussSmoothFilter5(&source, &out));
                for (int y = 0; y < height; ++y)
                    for (int i = 0; i < target.stride; ++i)
                        ASSERT_EQ(target.bytes[size_t(y * target.stride + i)],
                                  HorizontalReference(vertical, image.stride, target.stride, bpp, y, i))
                            << "bpp " << bpp << " height " << height << " paddings " << padding.source << ","
                            << padding.target << " at row " << y << " byte " << i;
            }
        }
    }
}

TEST(ColorSpaces, HueSaturationIntensity) {
    struct Case {
        TColorSpacePixel bgr;
        TColorSpacePixel hsi;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},       {{77, 77, 77}, {0, 0, 77}},   {{255, 255, 255}, {0, 0, 255}},
        {{0, 0, 255}, {0, 255, 85}},  {{0, 255, 0}, {85, 255, 85}}, {{255, 0, 0}, {170, 255, 85}},
    };
    for (const Case& c : cases) {
        TColorSpacePixel out{};
        ColorSpaceConverterBGR2HSI(c.bgr, out);
        EXPECT_EQ(out.c0, c.hsi.c0) << int(c.bgr.c0) << "," << int(c.bgr.c1) << "," << int(c.bgr.c2);
        EXPECT_EQ(out.c1, c.hsi.c1);
        EXPECT_EQ(out.c2, c.hsi.c2);
    }
    TColorSpacePixel red{};
    ColorSpaceConverterHSI2BGR({0, 255, 85}, red);
    EXPECT_EQ(red.c0, 0);
    EXPECT_EQ(red.c1, 0);
    EXPECT_EQ(red.c2, 255);
}

TEST(ColorSpaces, YCbCrOfWhiteAndBlack) {
    TColorSpacePixel white{}, back{};
    ColorSpaceConverterBGR2YCbCr({255, 255, 255}, white);
    EXPECT_EQ(white.c0, 255);
    EXPECT_EQ(white.c1, 127);
    EXPECT_EQ(white.c2, 128);
    ColorSpaceConverterYCbCr2BGR(white, back);
    EXPECT_EQ(back.c0, 254);
    EXPECT_EQ(back.c1, 255);
    EXPECT_EQ(back.c2, 255);
    TColorSpacePixel black{};
    ColorSpaceConverterBGR2YCbCr({0, 0, 0}, black);
    EXPECT_EQ(black.c0, 0);
    EXPECT_EQ(black.c1, 128);
    EXPECT_EQ(black.c2, 128);
    ColorSpaceConverterYCbCr2BGR(black, back);
    EXPECT_EQ(back.c0, 1);
    EXPECT_EQ(back.c1, 0);
    EXPECT_EQ(back.c2, 1);
    TColorSpacePixel negative{};
    ColorSpaceConverterNegative({1, 128, 255}, negative);
    EXPECT_EQ(negative.c0, 254);
    EXPECT_EQ(negative.c1, 127);
    EXPECT_EQ(negative.c2, 0);
}

namespace {
std::atomic<int> gConversions{0};
void CountingNegative(const TColorSpacePixel& source, TColorSpacePixel& target) {
    ++gConversions;
    ColorSpaceConverterNegative(source, target);
}
} // namespace

TEST(ColorSpaces, ATableConvertsEachColourOnce) {
    Picture picture(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            picture.set(x, y, x % 4, y % 3, 7);  // 12 colours
    Bytes source = tolvan::synth::ColourDib(picture);
    Bytes target = source;
    TImageContainer from = ViewOf(source), to = ViewOf(target);
    TColorSpaceLUTEntry* table = CreateColorSpaceLUT();
    ASSERT_NE(table, nullptr);
    gConversions = 0;
    ASSERT_TRUE(ConvertColorSpace(&from, &to, CountingNegative, table));
    EXPECT_EQ(gConversions.load(), 12);
    ASSERT_TRUE(ConvertColorSpace(&from, &to, CountingNegative, table));
    EXPECT_EQ(gConversions.load(), 12);
    EXPECT_EQ(target[40], 255 - source[40]);
    // Without a table every pixel runs the converter.
    ConvertColorSpace(source.data() + 40, 3, 48, target.data() + 40, 3, 48, 16, 16, CountingNegative, nullptr);
    EXPECT_EQ(gConversions.load(), 12 + 256);
    ReleaseColorSpaceLUT(table);
    // Planes and back.
    Bytes p0(256), p1(256), p2(256);
    ASSERT_TRUE(ConvertColorSpace(&from, p0.data(), p1.data(), p2.data(), ColorSpaceConverterNegative, nullptr));
    ASSERT_TRUE(ConvertColorSpace(p0.data(), p1.data(), p2.data(), &to, ColorSpaceConverterNegative, nullptr));
    EXPECT_EQ(target, source);
    Bytes grey = Uniform(4, 4, 1);
    TImageContainer greyView = ViewOf(grey);
    EXPECT_FALSE(ConvertColorSpace(&greyView, &to, ColorSpaceConverterNegative, nullptr));
    EXPECT_EQ(LastError(), "Unsupported pixel format");
    Bytes small = tolvan::synth::ColourDib(Picture(4, 4));
    TImageContainer smallView = ViewOf(small);
    EXPECT_FALSE(ConvertColorSpace(&from, &smallView, ColorSpaceConverterNegative, nullptr));
    EXPECT_EQ(LastError(), "Image sizes differ");
}

TEST(NoiseFilters, UniformImagesPassUnchangedAndBordersStay) {
    Bytes flat = Uniform(32, 20, 90);
    const Bytes before = flat;
    EXPECT_EQ(NoiseFilter(Dib(flat), 5, 20, 0), 0);
    EXPECT_EQ(AntifraudFilter(Dib(flat), 100), 0);
    EXPECT_EQ(flat, before);
    TImageContainer view = ViewOf(flat);
    const Bytes copy = Pixels(flat);
    EXPECT_TRUE(AdaptiveFilterPlane(copy.data(), &view, 2, 10));
    EXPECT_EQ(flat, before);

    // Noise inside is smoothed; the two-pixel border of half size 2 is not touched.
    GreyPicture noisy = tolvan::synth::GreyNoise(32, 20, 128, 50, 4);
    Bytes dib = tolvan::synth::GreyDib(noisy);
    ASSERT_EQ(NoiseFilter(Dib(dib), 5, 40, 0), 0);
    const Bytes out = Pixels(dib);
    int changed = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool border = x < 2 || y < 2 || x >= 30 || y >= 18;
            if (border)
                ASSERT_EQ(out[size_t(y * 32 + x)], noisy.at(x, y)) << x << "," << y;
            else
                changed += out[size_t(y * 32 + x)] != noisy.at(x, y);
        }
    EXPECT_GT(changed, 100);
}

TEST(NoiseFilters, EdgeFilterDarkensVerticalLinesAndKeepsItsFrame) {
    GreyPicture page(12, 8, 200);
    for (int y = 0; y < 8; ++y)
        page.at(6, y) = 100;
    Bytes dib = tolvan::synth::GreyDib(page);
    ASSERT_EQ(AntifraudFilter(Dib(dib), 64), 0);
    const Bytes out = Pixels(dib);
    for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(out[size_t(x)], page.at(x, 0));
        EXPECT_EQ(out[size_t(7 * 12 + x)], page.at(x, 7));
    }
    for (int y = 1; y < 7; ++y) {
        EXPECT_EQ(out[size_t(y * 12)], 200);
        EXPECT_EQ(out[size_t(y * 12 + 11)], 200);
        // |3 x (-200 + 2 x 100 - 200)| x 64 / 256 = 150 darker on the line, 75 darker beside it.
        EXPECT_EQ(out[size_t(y * 12 + 6)], 0);
        EXPECT_EQ(out[size_t(y * 12 + 5)], 200 - 75);
        EXPECT_EQ(out[size_t(y * 12 + 2)], 200);
    }
}

TEST(NoiseFilters, Refusals) {
    Bytes flat = Uniform(16, 16, 90);
    TImageContainer view = ViewOf(flat);
    EXPECT_FALSE(AdaptiveNoiseFilter(&view, 1, 10, 0));
    EXPECT_EQ(LastError(), "fltSize must be >0");
    EXPECT_FALSE(AdaptiveNoiseFilter(&view, 5, 0, 0));
    EXPECT_EQ(LastError(), "fltStrength must be >0");
    Bytes colour = tolvan::synth::ColourDib(Picture(16, 16));
    TImageContainer colourView = ViewOf(colour);
    EXPECT_FALSE(AdaptiveFilterPlane(colour.data() + 40, &colourView, 2, 10));
    EXPECT_EQ(LastError(), "Only 8 bit grayscale supported");
    Bytes sixteen = flat;
    reinterpret_cast<tagBITMAPINFOHEADER*>(sixteen.data())->biBitCount = 16;
    EXPECT_EQ(NoiseFilter(Dib(sixteen), 5, 10, 0), -1);
    EXPECT_EQ(LastError(), "Unsupported pixel format");
    Bytes thirtyTwo = flat;
    reinterpret_cast<tagBITMAPINFOHEADER*>(thirtyTwo.data())->biBitCount = 32;
    reinterpret_cast<tagBITMAPINFOHEADER*>(thirtyTwo.data())->biWidth = 4;
    EXPECT_EQ(AntifraudFilter(Dib(thirtyTwo), 10), -1);
    EXPECT_EQ(LastError(), "Unsupported pixel format");
    EXPECT_EQ(NoiseFilter(Dib(thirtyTwo), 5, 10, 0), 0);
    // Empty images are refused before any block is sized from them.
    for (auto [w, h] : {std::pair{16, 0}, std::pair{0, 16}, std::pair{16, -3}}) {
        Bytes empty = flat;
        reinterpret_cast<tagBITMAPINFOHEADER*>(empty.data())->biWidth = w;
        reinterpret_cast<tagBITMAPINFOHEADER*>(empty.data())->biHeight = h;
        EXPECT_EQ(NoiseFilter(Dib(empty), 5, 10, 0), -1);
        EXPECT_EQ(LastError(), "Invalid image size");
        EXPECT_EQ(AntifraudFilter(Dib(empty), 10), -1);
        EXPECT_EQ(LastError(), "Invalid image size");
    }
    int kernel[9] = {};
    TImageContainer four{4, 4, 16, 4, colour.data() + 40};
    EXPECT_FALSE(DarkenEdgeEnhancementFilter(&four, kernel, 1));
    EXPECT_EQ(LastError(), "Unsupported pixel format");
    TImageContainer half{8, 8, 8, 3, colour.data() + 40};
    EXPECT_FALSE(ResizeHalf(&half, &view));
    EXPECT_FALSE(ResizeDouble(&half, &view));
}

TEST(NoiseFilters, RowDistancesThatCannotHoldARowAreRefused) {
    // 10 x 3 pixels under row distances shorter than a row: each block is as large as a full row
    // distance would ask, so only the filters' own working blocks can be left.
    struct Case {
        const char* name;
        int bpp, stride;
    } cases[] = {
        {"one byte", 1, 1},
        {"half a row", 1, 5},
        {"row distance 0", 1, 0},
        {"row distance negative", 1, -10},
        {"colour rows of one pixel less", 3, 27},
    };
    static constexpr int kVerticalLines[9] = {-1, 2, -1, -1, 2, -1, -1, 2, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels(10 * 3 * 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i % 3 == 0 ? 40 : 220);
        const Bytes before = pixels;
        TImageContainer view{10, 3, c.stride, c.bpp, pixels.data()};
        tolvan::imaging::SetLastError("");
        EXPECT_FALSE(DarkenEdgeEnhancementFilter(&view, kVerticalLines, 128));
        EXPECT_EQ(LastError(), "Invalid image size");
        tolvan::imaging::SetLastError("");
        EXPECT_FALSE(AdaptiveNoiseFilter(&view, 3, 40, 0));
        EXPECT_EQ(LastError(), "Invalid image size");
        if (c.bpp == 1) {
            const Bytes copy = pixels;
            tolvan::imaging::SetLastError("");
            EXPECT_FALSE(AdaptiveFilterPlane(copy.data(), &view, 1, 40));
            EXPECT_EQ(LastError(), "Invalid image size");
        }
        EXPECT_TRUE(pixels == before) << "a refused call leaves the image as it was";
    }
}

TEST(NoiseFilters, HalfAndDoubleResizing) {
    GreyPicture p(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            p.at(x, y) = uint8_t(10 * (y * 5 + x));
    TImageContainer source{5, 3, 5, 1, p.grey.data()};
    Bytes half(2 * 1);
    TImageContainer target{2, 1, 2, 1, half.data()};
    ASSERT_TRUE(ResizeHalf(&source, &target));
    EXPECT_EQ(half[0], (0 + 10 + 50 + 60 + 2) / 4);
    EXPECT_EQ(half[1], (20 + 30 + 70 + 80 + 2) / 4);
    Bytes doubled(5 * 3, 0xEE);
    TImageContainer big{5, 3, 5, 1, doubled.data()};
    ASSERT_TRUE(ResizeDouble(&target, &big));
    EXPECT_EQ(doubled, (Bytes{30, 30, 50, 50, 0xEE, 30, 30, 50, 50, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(NoiseFilters, ColourImagesAreFilteredThroughTheirLuminanceAndChroma) {
    const Picture noisy = tolvan::synth::ColourNoise(40, 30, 40, 8);
    Bytes dib = tolvan::synth::ColourDib(noisy);
    ASSERT_EQ(NoiseFilter(Dib(dib), 5, 40, 20), 0);
    // Smoother than before: the sum of horizontal differences drops.
    auto roughness = [](const unsigned char* bgr) {
        long sum = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 1; x < 40; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(int(bgr[(y * 40 + x) * 3 + c]) - int(bgr[(y * 40 + x - 1) * 3 + c]));
        return sum;
    };
    EXPECT_LT(roughness(dib.data() + 40), roughness(noisy.bgr.data()) * 3 / 4);
}
