// The image layer decodes every format it knows into the bitmap the records measure, pixel for
// pixel, with the resolution the file carries (96 when none) and within its size limits.

#include "IqaImages.h"
#include "Utility/RasterImage.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <tiffio.h>

using namespace iqa::test;

namespace {

// The colour of a pixel of the decoded bitmap as red, green, blue.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb PixelOf(const RasterImage& image, uint32_t x, uint32_t y) {
    const uint8_t* row = image.RowFromTop(y);
    switch (image.GetBpp()) {
    case 1: {
        const RGBQUAD c = image.GetPaletteColor((row[x / 8] >> (7 - x % 8)) & 1);
        return {c.rgbRed, c.rgbGreen, c.rgbBlue};
    }
    case 8: {
        const RGBQUAD c = image.GetPaletteColor(row[x]);
        return {c.rgbRed, c.rgbGreen, c.rgbBlue};
    }
    default:
        return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    }
}

// The expected colour of a raster pixel: bitonal 1 is black, grey levels, or red-green-blue.
Rgb Expected(const Raster& raster, uint32_t x, uint32_t y, bool bitonal) {
    if (raster.channels == 3)
        return {raster.At(x, y, 0), raster.At(x, y, 1), raster.At(x, y, 2)};
    const uint8_t v = bitonal ? (raster.At(x, y) ? 0 : 255) : raster.At(x, y);
    return {v, v, v};
}

// Through a palette of red, green, blue entries.
Rgb Indexed(const Raster& raster, const std::vector<uint8_t>& colours, uint32_t x, uint32_t y) {
    const size_t i = raster.At(x, y);
    return {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
}

::testing::AssertionResult SamePixels(const RasterImage& image, const Raster& raster, bool bitonal,
                                      const std::vector<uint8_t>* palette = nullptr) {
    if (!image.IsValid())
        return ::testing::AssertionFailure() << "no image";
    if (image.GetWidth() != raster.width || image.GetHeight() != raster.height)
        return ::testing::AssertionFailure() << "size " << image.GetWidth() << "x" << image.GetHeight();
    for (uint32_t y = 0; y < raster.height; ++y)
        for (uint32_t x = 0; x < raster.width; ++x) {
            const Rgb want = palette ? Indexed(raster, *palette, x, y) : Expected(raster, x, y, bitonal);
            const Rgb got = PixelOf(image, x, y);
            if (!(want == got))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << ": " << int(got.r) << "/" << int(got.g) << "/" << int(got.b)
                       << " instead of " << int(want.r) << "/" << int(want.g) << "/" << int(want.b);
        }
    return ::testing::AssertionSuccess();
}

Raster Indices(uint32_t width, uint32_t height, int count, uint32_t seed = 3) {
    Raster r{width, height, 1, std::vector<uint8_t>(size_t(width) * height)};
    uint32_t state = seed;
    for (auto& p : r.pixels) {
        state = state * 1103515245u + 12345u;
        p = static_cast<uint8_t>((state >> 16) % static_cast<uint32_t>(count));
    }
    return r;
}

std::vector<uint8_t> ColourfulPalette(int count) {
    std::vector<uint8_t> colours;
    for (int i = 0; i < count; ++i)
        colours.insert(colours.end(), {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5 + 1)});
    return colours;
}

} // namespace

TEST(IqaImageLayer, DecodesBitonalTiffInEitherByteOrderBitForBit) {
    const Raster page = BitonalPattern(173, 91);
    for (bool bigEndian : {false, true})
        for (uint16_t compression : {uint16_t(COMPRESSION_CCITTFAX4), uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_PACKBITS)}) {
            TiffPage p{page};
            p.compression = compression;
            p.xres = 240;
            p.yres = 120;
            const Bytes file = MakeTiff({p}, bigEndian);
            RasterImage image;
            ASSERT_TRUE(image.Decode(file.data(), file.size(), RasterImage::FormatTIF)) << bigEndian << compression;
            EXPECT_EQ(image.GetBpp(), 1);
            EXPECT_EQ(image.GetXDPI(), 240);
            EXPECT_EQ(image.GetYDPI(), 120);
            EXPECT_EQ(image.GetNumFrames(), 1);
            EXPECT_TRUE(SamePixels(image, page, true)) << bigEndian << " " << compression;
            EXPECT_EQ(image.GetPaletteColor(0).rgbBlue, 255) << "min-is-white keeps a white first entry";
        }
    TiffPage blackFirst{page};
    blackFirst.photometric = PHOTOMETRIC_MINISBLACK;
    blackFirst.compression = COMPRESSION_NONE;
    const Bytes file = MakeTiff({blackFirst});
    RasterImage image;
    ASSERT_TRUE(image.Decode(file.data(), file.size(), RasterImage::FormatUnknown));
    EXPECT_EQ(image.GetPaletteColor(0).rgbBlue, 0);
    EXPECT_TRUE(SamePixels(image, page, true));
}

TEST(IqaImageLayer, SelectsEachPageOfAMultiPageTiff) {
    const Raster bitonal = BitonalPattern(64, 40), grey = GreyPattern(50, 30), colour = ColourPattern(33, 21);
    TiffPage p1{bitonal}, p2{grey}, p3{colour};
    p2.bits = p3.bits = 8;
    p2.photometric = PHOTOMETRIC_MINISBLACK;
    p2.compression = COMPRESSION_LZW;
    p3.photometric = PHOTOMETRIC_RGB;
    p3.compression = COMPRESSION_ADOBE_DEFLATE;
    for (bool bigEndian : {false, true}) {
        const Bytes file = MakeTiff({p1, p2, p3}, bigEndian);
        RasterImage image;
        for (int frame = 0; frame < 3; ++frame) {
            image.SetFrame(frame);
            ASSERT_TRUE(image.Decode(file.data(), file.size(), RasterImage::FormatTIF)) << frame;
            EXPECT_EQ(image.GetNumFrames(), 3);
        }
        image.SetFrame(0);
        image.Decode(file.data(), file.size(), RasterImage::FormatTIF);
        EXPECT_TRUE(SamePixels(image, bitonal, true));
        image.SetFrame(1);
        image.Decode(file.data(), file.size(), RasterImage::FormatTIF);
        EXPECT_EQ(image.GetBpp(), 8);
        EXPECT_TRUE(SamePixels(image, grey, false));
        image.SetFrame(2);
        image.Decode(file.data(), file.size(), RasterImage::FormatTIF);
        EXPECT_EQ(image.GetBpp(), 24);
        EXPECT_TRUE(SamePixels(image, colour, false));
        image.SetFrame(3);
        EXPECT_FALSE(image.Decode(file.data(), file.size(), RasterImage::FormatTIF));
        EXPECT_FALSE(image.IsValid());
    }
}

TEST(IqaImageLayer, DecodesJpegAsBareLibjpegDoesWithItsDensity) {
    struct Case {
        Raster raster;
        JpegOptions options;
        long dpi;
    };
    const Case cases[] = {
        {GreyPattern(121, 67), {85, 1, 200, 200, true}, 200},
        {ColourPattern(97, 45), {90, 1, 300, 300, true}, 300},
        {GreyPattern(40, 20), {85, 2, 79, 79, true}, 201}, // per centimetre
        {GreyPattern(40, 20), {85, 0, 1, 1, true}, 96},     // an aspect ratio only
        {ColourPattern(40, 20), {85, 1, 200, 200, false}, 96},
    };
    for (const Case& c : cases) {
        const Bytes jpeg = MakeJpeg(c.raster, c.options);
        RasterImage image;
        ASSERT_TRUE(image.Decode(jpeg.data(), jpeg.size(), RasterImage::FormatJPG));
        EXPECT_EQ(image.GetBpp(), c.raster.channels == 1 ? 8 : 24);
        EXPECT_EQ(image.GetXDPI(), c.dpi);
        EXPECT_EQ(image.GetYDPI(), c.dpi);
        EXPECT_TRUE(SamePixels(image, DecodeJpegBare(jpeg), false));
    }
}

TEST(IqaImageLayer, DecodesPngOfEveryColourTypeWithAlphaAndWideSamplesReduced) {
    const Raster grey = GreyPattern(45, 23), colour = ColourPattern(31, 17), bitonal = BitonalPattern(37, 19);
    RasterImage image;
    const Bytes greyPng = MakePng(grey, {8, false, {}, false, 7874, false});
    ASSERT_TRUE(image.Decode(greyPng.data(), greyPng.size(), RasterImage::FormatUnknown));
    EXPECT_EQ(image.GetBpp(), 8);
    EXPECT_EQ(image.GetXDPI(), 200);
    EXPECT_TRUE(SamePixels(image, grey, false));

    for (bool alpha : {false, true})
        for (bool interlaced : {false, true}) {
            const Bytes png = MakePng(colour, {8, false, {}, alpha, 0, interlaced});
            ASSERT_TRUE(image.Decode(png.data(), png.size(), RasterImage::FormatUnknown));
            EXPECT_EQ(image.GetBpp(), 24);
            EXPECT_EQ(image.GetXDPI(), 96);
            EXPECT_TRUE(SamePixels(image, colour, false)) << alpha << interlaced;
        }
    const Bytes wide = MakePng(grey, {16, false, {}, false, 0, false});
    ASSERT_TRUE(image.Decode(wide.data(), wide.size(), RasterImage::FormatUnknown));
    EXPECT_TRUE(SamePixels(image, grey, false)) << "16-bit samples keep their high byte";

    // One-bit grey stays bitonal: 0 is black.
    Raster ones = bitonal;
    for (auto& p : ones.pixels)
        p = p ? 0 : 1;
    const Bytes onebit = MakePng(ones, {1, false, {}, false, 0, false});
    ASSERT_TRUE(image.Decode(onebit.data(), onebit.size(), RasterImage::FormatUnknown));
    EXPECT_EQ(image.GetBpp(), 1);
    EXPECT_TRUE(SamePixels(image, bitonal, true));

    const Raster indices = Indices(29, 13, 16);
    const auto greys = GreyColours(16), colours = ColourfulPalette(16);
    const Bytes greyPalette = MakePng(indices, {4, true, greys, false, 0, false});
    ASSERT_TRUE(image.Decode(greyPalette.data(), greyPalette.size(), RasterImage::FormatUnknown));
    EXPECT_EQ(image.GetBpp(), 8) << "a grey palette becomes grey";
    EXPECT_TRUE(SamePixels(image, indices, false, &greys));
    const Bytes colourPalette = MakePng(indices, {8, true, colours, false, 0, false});
    ASSERT_TRUE(image.Decode(colourPalette.data(), colourPalette.size(), RasterImage::FormatUnknown));
    EXPECT_EQ(image.GetBpp(), 24);
    EXPECT_TRUE(SamePixels(image, indices, false, &colours));
}

TEST(IqaImageLayer, DecodesGifFramesWithGreyPalettesAsGreyAndOthersAsColour) {
    const Raster first = Indices(41, 27, 256, 5), second = Indices(20, 10, 256, 9);
    const auto greys = GreyColours(256), colours = ColourfulPalette(256);
    RasterImage image;
    for (bool interlaced : {false, true}) {
        const Bytes grey = MakeGif({first, second}, {greys, interlaced, false});
        ASSERT_TRUE(image.Decode(grey.data(), grey.size(), RasterImage::FormatGIF));
        EXPECT_EQ(image.GetBpp(), 8);
        EXPECT_EQ(image.GetNumFrames(), 2);
        EXPECT_EQ(image.GetXDPI(), 96);
        EXPECT_TRUE(SamePixels(image, first, false, &greys)) << interlaced;
        image.SetFrame(1);
        ASSERT_TRUE(image.Decode(grey.data(), grey.size(), RasterImage::FormatGIF));
        EXPECT_TRUE(SamePixels(image, second, false, &greys));
        image.SetFrame(0);
    }
    const Bytes colour = MakeGif({first}, {colours, false, true});
    ASSERT_TRUE(image.Decode(colour.data(), colour.size(), RasterImage::FormatUnknown) ||
                image.Decode(colour.data(), colour.size(), RasterImage::FormatGIF));
    EXPECT_EQ(image.GetBpp(), 24);
    EXPECT_TRUE(SamePixels(image, first, false, &colours));

    const Raster twoColours = Indices(30, 12, 2);
    const std::vector<uint8_t> blackWhite = {0, 0, 0, 255, 255, 255};
    const Bytes bitonal = MakeGif({twoColours}, {blackWhite, false, false});
    ASSERT_TRUE(image.Decode(bitonal.data(), bitonal.size(), RasterImage::FormatGIF));
    EXPECT_EQ(image.GetBpp(), 1);
    EXPECT_TRUE(SamePixels(image, twoColours, false, &blackWhite));
}

TEST(IqaImageLayer, DecodesBitmapsOfOneFourEightAndTwentyFourBits) {
    const Raster bitonal = Indices(53, 29, 2), four = Indices(37, 15, 16), eight = Indices(33, 17, 256);
    const Raster colour = ColourPattern(35, 19);
    const std::vector<uint8_t> whiteBlack = {255, 255, 255, 0, 0, 0};
    struct Case {
        const char* name;
        const Raster& raster;
        BmpOptions options;
        uint16_t bpp;
        const std::vector<uint8_t>* palette;
    };
    const auto greys16 = GreyColours(16), colours16 = ColourfulPalette(16), greys256 = GreyColours(256),
               colours256 = ColourfulPalette(256);
    const Case cases[] = {
        {"1 bit", bitonal, {1, whiteBlack, 7874, false}, 1, &whiteBlack},
        {"4 bits grey", four, {4, greys16, 7874, false}, 8, &greys16},
        {"4 bits colour", four, {4, colours16, 7874, true}, 24, &colours16},
        {"8 bits grey", eight, {8, greys256, 3937, false}, 8, &greys256},
        {"8 bits colour", eight, {8, colours256, 0, false}, 24, &colours256},
        {"24 bits", colour, {24, {}, 7874, false}, 24, nullptr},
        {"24 bits top down", colour, {24, {}, 7874, true}, 24, nullptr},
    };
    for (const Case& c : cases) {
        const Bytes bmp = MakeBmp(c.raster, c.options);
        RasterImage image;
        ASSERT_TRUE(image.Decode(bmp.data(), bmp.size(), RasterImage::FormatBMP)) << c.name;
        EXPECT_EQ(image.GetBpp(), c.bpp) << c.name;
        EXPECT_EQ(image.GetXDPI(), c.options.pixelsPerMetre == 7874 ? 200 : c.options.pixelsPerMetre ? 100 : 96)
            << c.name;
        EXPECT_TRUE(SamePixels(image, c.raster, false, c.palette)) << c.name;
    }
}

// A refused decode tells bytes that are no image of the format tried from an image of that format
// whose decoding failed.
TEST(IqaImageLayer, RefusesImagesBeyondTheSizeLimitAndBrokenFiles) {
    RasterImage image;
    const Raster wide = BitonalPattern(30001, 1), widest = GreyPattern(30000, 1);
    const Bytes tooWide[] = {
        MakeTiff({TiffPage{wide}}),
        MakePng(GreyPattern(30001, 1)),
        MakeJpeg(GreyPattern(30001, 1)),
        MakeGif({Indices(30001, 1, 2)}, {{0, 0, 0, 255, 255, 255}, false, false}),
        MakeBmp(Indices(30001, 1, 2), {1, {0, 0, 0, 255, 255, 255}, 0, false}),
    };
    for (const Bytes& file : tooWide) {
        EXPECT_FALSE(image.Decode(file.data(), file.size(), RasterImage::FormatUnknown));
        EXPECT_EQ(image.GetDecodeResult(), RasterImage::DecodeError);
    }
    const Bytes largest = MakePng(widest);
    EXPECT_TRUE(image.Decode(largest.data(), largest.size(), RasterImage::FormatUnknown));
    EXPECT_EQ(image.GetDecodeResult(), RasterImage::Decoded);

    auto cut = [](Bytes bytes, size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    const Bytes bmp = MakeBmp(Indices(20, 20, 2), {1, {0, 0, 0, 255, 255, 255}, 0, false});
    const Bytes jpeg = MakeJpeg(GreyPattern(20, 20));
    const Bytes tiff = MakeTiff({TiffPage{BitonalPattern(40, 20)}});
    const Bytes png = MakePng(GreyPattern(40, 20));
    const Bytes gif = MakeGif({Indices(40, 20, 2)}, {{0, 0, 0, 255, 255, 255}, false, false});
    using R = RasterImage;
    struct Case {
        const char* name;
        Bytes bytes;
        int format;
        int frame;
        R::DecodeResult result;
    };
    const Case cases[] = {
        {"a bitmap header claiming more rows than the file holds", cut(bmp, bmp.size() - 10), R::FormatBMP, 0,
         R::DecodeError},
        {"a cut JPEG header", cut(jpeg, 40), R::FormatJPG, 0, R::DecodeError},
        {"a TIFF cut after its header", cut(tiff, 8), R::FormatUnknown, 0, R::DecodeError},
        {"a PNG cut in its data", cut(png, png.size() / 2), R::FormatPNG, 0, R::DecodeError},
        {"a GIF cut in its image", cut(gif, gif.size() - 8), R::FormatGIF, 0, R::DecodeError},
        {"bytes of no format at all", Bytes(300, 0x5A), R::FormatUnknown, 0, R::NotAnImage},
        {"a JPEG read as TIFF", jpeg, R::FormatTIF, 0, R::NotAnImage},
        {"a second page of a one-page TIFF", tiff, R::FormatTIF, 1, R::NotAnImage},
        {"a second image of a one-image GIF", gif, R::FormatGIF, 1, R::NotAnImage},
        {"no bytes", Bytes(), R::FormatJPG, 0, R::NotAnImage},
    };
    for (const Case& c : cases) {
        image.SetFrame(c.frame);
        EXPECT_FALSE(image.Decode(c.bytes.data(), c.bytes.size(), c.format)) << c.name;
        EXPECT_EQ(image.GetDecodeResult(), c.result) << c.name;
        EXPECT_FALSE(image.IsValid()) << c.name;
    }
}

// The resolution a file states in some unit, 96 when it states none, and 0 when there is none to
// read: no image, or a stated one that is no usable number.
TEST(IqaImageLayer, AResolutionThatCannotBeReadIsZero) {
    RasterImage image;
    EXPECT_EQ(image.GetXDPI(), 0);
    EXPECT_EQ(image.GetYDPI(), 0);
    struct Case {
        const char* name;
        Bytes bytes;
        long xdpi, ydpi;
    };
    TiffPage zero{BitonalPattern(32, 16)};
    zero.xres = 0;
    zero.yres = 300;
    const Case cases[] = {
        {"a JFIF density of 0 per inch", MakeJpeg(GreyPattern(16, 8), {85, 1, 0, 0, true}), 0, 0},
        {"a JFIF density of 0 across only", MakeJpeg(GreyPattern(16, 8), {85, 2, 0, 79, true}), 0, 201},
        {"a JFIF aspect ratio, no density", MakeJpeg(GreyPattern(16, 8), {85, 0, 0, 0, true}), 96, 96},
        {"a TIFF XResolution of 0", MakeTiff({zero}, true), 0, 300},
        {"a PNG of 1 pixel per metre", MakePng(GreyPattern(16, 8), {8, false, {}, false, 1, false}), 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(image.Decode(c.bytes.data(), c.bytes.size(), RasterImage::FormatUnknown)) << c.name;
        EXPECT_EQ(image.GetXDPI(), c.xdpi) << c.name;
        EXPECT_EQ(image.GetYDPI(), c.ydpi) << c.name;
    }
    ASSERT_TRUE(image.Destroy());
    EXPECT_EQ(image.GetXDPI(), 0) << "destroyed";
}

// A 184 x 35 G4 TIFF of 209 bytes whose tiles declare themselves 50,331,917 pixels wide: libtiff
// took about a gigabyte decoding it.
namespace {
const Bytes HugeTileTiff = {
    0x49, 0x49, 0x2a, 0x00, 0x16, 0x00, 0x00, 0x00, 0x26, 0xa0, 0x5f, 0xf9, 0x93, 0xff, 0xe3, 0x99,
    0x3e, 0x3f, 0x00, 0x10, 0x01, 0x00, 0x0f, 0x00, 0xfe, 0x00, 0x04, 0xff, 0xff, 0x00, 0x06, 0x00,
    0x18, 0x01, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0xb8, 0x00, 0x00, 0x00,
    0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x10, 0x02, 0x01, 0x03, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x15, 0x01, 0x03, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x16, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x0c, 0x00, 0x00, 0x00, 0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x00,
    0x1a, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0xd0, 0x01, 0x00, 0x00, 0x16, 0x05, 0x00, 0x00,
    0x01, 0x00, 0x01, 0x00, 0xd5, 0x00, 0x00, 0x00, 0x42, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x0d, 0x01, 0x00, 0x03, 0x01, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x21,
    0x40, 0x00, 0x00, 0x00, 0x01, 0x03, 0x60, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xc7,
    0x00,
};
} // namespace

TEST(IqaImageLayer, TakesNoLibtiffBufferBeyondWhatTheSizeLimitsAllow) {
    const Bytes& file = HugeTileTiff;
    const RasterImage::Limits saved = RasterImage::DecodeLimits();
    RasterImage::DecodeLimits() = {2048, 1 << 20};
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    RasterImage image;
    EXPECT_FALSE(image.Decode(file.data(), file.size(), RasterImage::FormatTIF));
    getrusage(RUSAGE_SELF, &after);
    RasterImage::DecodeLimits() = saved;
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes taken by the refused decode";
}

TEST(IqaImageLayer, CopiesCreatesAndClearsImages) {
    RasterImage blank;
    ASSERT_TRUE(blank.Create(17, 5, 1, RasterImage::FormatTIF));
    EXPECT_EQ(blank.GetStride(), 4u);
    EXPECT_EQ(blank.GetDIB()->biSizeImage, 20u);
    EXPECT_EQ(blank.GetPaletteColor(1).rgbRed, 255);
    blank.SetXDPI(200);
    EXPECT_EQ(blank.GetDIB()->biXPelsPerMeter, 7874);
    blank.Clear(0xFF);
    RasterImage copy;
    ASSERT_TRUE(copy.Copy(blank));
    EXPECT_EQ(copy.GetXDPI(), 200);
    EXPECT_EQ(copy.RowFromTop(4)[2], 0xFF);
    EXPECT_NE(copy.GetDIB(), blank.GetDIB());
    EXPECT_TRUE(blank.Destroy());
    EXPECT_FALSE(blank.IsValid());
    EXPECT_TRUE(blank.Destroy()) << "destroying nothing is harmless";
    EXPECT_FALSE(copy.Copy(blank));
}

namespace {

// Whether every byte after a row's pixels is 0.
::testing::AssertionResult ZeroPadding(const RasterImage& image) {
    const size_t used = (static_cast<size_t>(image.GetWidth()) * image.GetBpp() + 7) / 8;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        for (size_t i = used; i < image.GetStride(); ++i)
            if (image.RowFromTop(y)[i] != 0)
                return ::testing::AssertionFailure() << "row " << y << " byte " << i;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(IqaImageLayer, DecodesImageAfterImageIntoTheSameMemoryWithNothingLeftOfTheLast) {
    const Raster colour = ColourPattern(97, 45), grey = GreyPattern(121, 67), other = ColourPattern(97, 45, 9);
    const Bytes colourJpeg = MakeJpeg(colour), greyJpeg = MakeJpeg(grey), otherJpeg = MakeJpeg(other);
    const Bytes greyPng = MakePng(grey);
    RasterImage image;
    ASSERT_TRUE(image.Decode(colourJpeg.data(), colourJpeg.size(), RasterImage::FormatJPG));
    const BITMAPINFOHEADER* first = image.GetDIB();
    struct Step {
        const Bytes* file;
        int format;
        const Raster* expected; // null: bare libjpeg's decoding of the file
    };
    const Step steps[] = {
        {&otherJpeg, RasterImage::FormatJPG, nullptr},  {&colourJpeg, RasterImage::FormatJPG, nullptr},
        {&greyJpeg, RasterImage::FormatJPG, nullptr},   {&greyPng, RasterImage::FormatPNG, &grey},
        {&colourJpeg, RasterImage::FormatJPG, nullptr},
    };
    for (const Step& step : steps) {
        image.Clear(0xA5); // what the last image leaves behind
        ASSERT_TRUE(image.Decode(step.file->data(), step.file->size(), step.format));
        EXPECT_TRUE(SamePixels(image, step.expected ? *step.expected : DecodeJpegBare(*step.file), false));
        EXPECT_TRUE(ZeroPadding(image));
        EXPECT_EQ(image.GetDIB()->biSizeImage, image.GetStride() * image.GetHeight());
        if (image.GetBpp() == 8) {
            EXPECT_EQ(image.GetPaletteColor(200).rgbGreen, 200);
        }
    }
    EXPECT_EQ(image.GetDIB(), first) << "an image of the size of the last one takes its memory";

    EXPECT_FALSE(image.Decode(colourJpeg.data(), 40, RasterImage::FormatJPG));
    EXPECT_FALSE(image.IsValid());
    ASSERT_TRUE(image.Decode(colourJpeg.data(), colourJpeg.size(), RasterImage::FormatJPG));
    EXPECT_TRUE(SamePixels(image, DecodeJpegBare(colourJpeg), false));

    // A working copy taken image after image.
    RasterImage copy, small;
    ASSERT_TRUE(small.Create(3, 2, 8, RasterImage::FormatBMP));
    for (const RasterImage* source : {&image, &small, &image}) {
        copy.Clear(0x5A);
        ASSERT_TRUE(copy.Copy(*source));
        ASSERT_EQ(copy.GetDIBSize(), source->GetDIBSize());
        EXPECT_EQ(std::memcmp(copy.GetDIB(), source->GetDIB(), source->GetDIBSize()), 0);
    }
}
