// Wrapping device images as TIFF: JPEG streams and bitmaps under ready-made headers, the JPEG
// stream back out of a TIFF, and group 4 strips under the fixed header; every result is read back
// with libtiff, and malformed input is refused without reading outside it.

#include "ImageCheck.h"
#include "PellixImageUtility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace pellix::test {
namespace {

using image::Bytes;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The file with the value of a tag of its first directory replaced.
Bytes PatchTag(Bytes file, uint16_t tag, uint32_t value) {
    uint32_t ifd = Le32(file.data() + 4);
    uint16_t count = uint16_t(file[ifd] | file[ifd + 1] << 8);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* entry = file.data() + ifd + 2 + 12 * i;
        if ((entry[0] | entry[1] << 8) == tag)
            for (int k = 0; k < 4; ++k)
                entry[8 + k] = uint8_t(value >> (8 * k));
    }
    return file;
}

// The value field of a tag of the first directory (-1 when absent).
int64_t TagValue(const Bytes& file, uint16_t tag) {
    uint32_t ifd = Le32(file.data() + 4);
    uint16_t count = uint16_t(file[ifd] | file[ifd + 1] << 8);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = file.data() + ifd + 2 + 12 * i;
        if ((entry[0] | entry[1] << 8) == tag)
            return Le32(entry + 8);
    }
    return -1;
}

Bytes Result(PellixImageUtility& utility) {
    auto* p = static_cast<uint8_t*>(utility.GetImageAddress());
    return p ? Bytes(p, p + utility.GetImageByteCount()) : Bytes();
}

// A bottom-up bitmap file: rows as given (top row first), each padded to 4 bytes.
Bytes MakeBmp(int32_t width, int32_t height, uint16_t bits, const std::vector<Bytes>& rowsTopFirst,
              uint32_t pixelsPerMetre = 7874) {
    const uint32_t paletteSize = bits <= 8 ? 4u << bits : 0;
    const uint32_t offset = 54 + paletteSize;
    const uint32_t stride = ((bits == 1 ? (width + 7) / 8 : width * (bits / 8)) + 3) / 4 * 4;
    Bytes file(offset + stride * height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = uint8_t(bits);
    put32(38, pixelsPerMetre);
    put32(42, pixelsPerMetre);
    for (int32_t y = 0; y < height; ++y) {
        const Bytes& row = rowsTopFirst[height - 1 - y];
        std::memcpy(file.data() + offset + stride * y, row.data(), row.size());
    }
    return file;
}

TEST(ImageUtilityTest, WrapsGreyJpegUnderTheJpegHeader) {
    Bytes jpeg = image::MakeJpeg(64, 48, 1, 200);
    PellixImageUtility utility;
    ASSERT_TRUE(utility.CreateTiffWrappedJpeg(jpeg.data(), int(jpeg.size()), 8, 1));
    Bytes tiff = Result(utility);
    ASSERT_EQ(tiff.size(), 336 + jpeg.size());
    EXPECT_EQ(Bytes(tiff.begin() + 336, tiff.end()), jpeg);

    image::TiffInfo info = image::ReadTiff(tiff);
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 48u);
    EXPECT_EQ(info.compression, 6);
    EXPECT_EQ(info.samplesPerPixel, 1);
    EXPECT_EQ(info.bitsPerSample, 8);
    EXPECT_EQ(info.stripOffset, 336u);
    EXPECT_EQ(info.stripByteCount, jpeg.size());
    EXPECT_FLOAT_EQ(info.xResolution, 200);
    EXPECT_FLOAT_EQ(info.yResolution, 200);

    // Taking the stream out again gives exactly what went in.
    PellixImageUtility back;
    ASSERT_TRUE(back.StripTiffHeaderFromJpeg(tiff.data(), int(tiff.size())));
    EXPECT_EQ(Result(back), jpeg);
}

TEST(ImageUtilityTest, WrapsColourJpegUnderTheColourHeader) {
    Bytes jpeg = image::MakeJpeg(40, 30, 3, 240);
    PellixImageUtility utility;
    ASSERT_TRUE(utility.CreateTiffWrappedJpeg(jpeg.data(), int(jpeg.size()), 24, 2));
    Bytes tiff = Result(utility);
    ASSERT_EQ(tiff.size(), 300 + jpeg.size());
    image::TiffInfo info = image::ReadTiff(tiff);
    EXPECT_EQ(info.samplesPerPixel, 3);
    EXPECT_EQ(info.bitsPerSample, 8);
    // As written; libtiff itself reports a colour JPEG as YCbCr.
    EXPECT_EQ(TagValue(tiff, 262) & 0xFFFF, 2);
    EXPECT_EQ(info.stripOffset, 300u);
    EXPECT_FLOAT_EQ(info.xResolution, 240);
    PellixImageUtility back;
    ASSERT_TRUE(back.StripTiffHeaderFromJpeg(tiff.data(), int(tiff.size())));
    EXPECT_EQ(Result(back), jpeg);
    image::JpegInfo decoded = image::DecodeJpeg(Result(back));
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.components, 3);
}

// A stream that starts as a JPEG is not checked further: cut before its frame header it is
// wrapped whole, with width, length and resolutions 0.
TEST(ImageUtilityTest, WrapsAJpegCutBeforeItsFrameWithSizesZero) {
    const Bytes jpeg = image::MakeJpeg(16, 16, 1, 200);
    for (size_t keep : {size_t(2), size_t(3), size_t(20)}) {
        SCOPED_TRACE(keep);
        const Bytes cut(jpeg.begin(), jpeg.begin() + long(keep));
        PellixImageUtility utility;
        ASSERT_TRUE(utility.CreateTiffWrappedJpeg(cut.data(), int(cut.size()), 8, 1));
        const Bytes tiff = Result(utility);
        ASSERT_EQ(tiff.size(), 336 + keep);
        EXPECT_EQ(Bytes(tiff.begin() + 336, tiff.end()), cut);
        EXPECT_EQ(TagValue(tiff, 256), 0);
        EXPECT_EQ(TagValue(tiff, 257), 0);
        EXPECT_EQ(TagValue(tiff, 279), int64_t(keep));
        EXPECT_EQ(TagValue(tiff, 514), int64_t(keep));
    }
}

TEST(ImageUtilityTest, WrapsBitmapRowsWithoutTheirPadding) {
    struct Case {
        const char* name;
        int32_t width, height;
        uint16_t bits;
        std::vector<Bytes> rows; // top first, unpadded
        size_t headerSize;
        Bytes pixels; // expected after the header: bottom row first, RGB for 24 bits
        uint16_t photometric;
    };
    const Case cases[] = {
        {"1 bit 10x3", 10, 3, 1, {{0xFF, 0xC0}, {0x00, 0x40}, {0xAA, 0x80}}, 204, {0xAA, 0x80, 0x00, 0x40, 0xFF, 0xC0}, 1},
        {"8 bits 5x2", 5, 2, 8, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}, 186, {6, 7, 8, 9, 10, 1, 2, 3, 4, 5}, 1},
        {"24 bits 3x2", 3, 2, 24,
         {{0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0x12, 0x22, 0x32}, {0x40, 0x50, 0x60, 0x41, 0x51, 0x61, 0x42, 0x52, 0x62}},
         204, {0x60, 0x50, 0x40, 0x61, 0x51, 0x41, 0x62, 0x52, 0x42, 0x30, 0x20, 0x10, 0x31, 0x21, 0x11, 0x32, 0x22, 0x12},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bmp = MakeBmp(c.width, c.height, c.bits, c.rows, 11811);
        PellixImageUtility utility;
        ASSERT_TRUE(utility.CreateTiffWrappedBmp(bmp.data(), int(bmp.size())));
        Bytes tiff = Result(utility);
        ASSERT_EQ(tiff.size(), c.headerSize + c.pixels.size());
        EXPECT_EQ(Bytes(tiff.begin() + c.headerSize, tiff.end()), c.pixels);
        EXPECT_EQ(Le32(tiff.data() + 4), 8u);
        image::TiffInfo info = image::ReadTiff(tiff);
        ASSERT_TRUE(info.ok) << info.error;
        EXPECT_EQ(info.width, uint32_t(c.width));
        EXPECT_EQ(info.height, uint32_t(c.height));
        EXPECT_EQ(info.compression, 1);
        EXPECT_EQ(info.orientation, 4);
        EXPECT_EQ(info.photometric, c.photometric);
        EXPECT_EQ(info.samplesPerPixel, c.bits == 24 ? 3 : 1);
        EXPECT_EQ(info.stripOffset, c.headerSize);
        EXPECT_EQ(info.stripByteCount, c.pixels.size());
        EXPECT_FLOAT_EQ(info.xResolution, 300);
        EXPECT_EQ(info.scanlines, c.pixels) << "libtiff reads the rows as stored";
    }
}

// Input that does not hold what its header says is refused, and the last image stays.
TEST(ImageUtilityTest, RefusesMalformedInputAndKeepsTheLastImage) {
    Bytes jpeg = image::MakeJpeg(16, 16, 1);
    Bytes bmp = MakeBmp(10, 3, 1, {{0, 0}, {0, 0}, {0, 0}});
    Bytes g4 = image::MakeG4Tiff(32, 8, std::vector<uint8_t>(256, 1), 200, 200);
    PellixImageUtility wrapped;
    ASSERT_TRUE(wrapped.CreateTiffWrappedJpeg(jpeg.data(), int(jpeg.size()), 8, 1));
    Bytes jpegTiff = Result(wrapped);

    auto truncated = [](Bytes b, size_t keep) {
        b.resize(keep);
        return b;
    };
    auto patched = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    struct Row {
        const char* name;
        std::function<bool(PellixImageUtility&)> call;
    };
    const Row rows[] = {
        {"empty JPEG", [&](PellixImageUtility& u) { return u.CreateTiffWrappedJpeg(jpeg.data(), 0, 8, 1); }},
        {"not a JPEG", [&](PellixImageUtility& u) { return u.CreateTiffWrappedJpeg(bmp.data(), int(bmp.size()), 8, 1); }},
        {"BMP header cut", [&](PellixImageUtility& u) { Bytes b = truncated(bmp, 30); return u.CreateTiffWrappedBmp(b.data(), int(b.size())); }},
        {"BMP rows cut", [&](PellixImageUtility& u) { Bytes b = truncated(bmp, bmp.size() - 3); return u.CreateTiffWrappedBmp(b.data(), int(b.size())); }},
        {"BMP 4 bits", [&](PellixImageUtility& u) { Bytes b = patched(bmp, 28, 4); return u.CreateTiffWrappedBmp(b.data(), int(b.size())); }},
        {"BMP huge width", [&](PellixImageUtility& u) { Bytes b = patched(bmp, 21, 0x7F); return u.CreateTiffWrappedBmp(b.data(), int(b.size())); }},
        {"BMP top-down", [&](PellixImageUtility& u) { Bytes b = patched(bmp, 25, 0xFF); return u.CreateTiffWrappedBmp(b.data(), int(b.size())); }},
        {"strip of group 4", [&](PellixImageUtility& u) { return u.StripTiffHeaderFromJpeg(g4.data(), int(g4.size())); }},
        {"strip of LZW", [&](PellixImageUtility& u) { Bytes b = PatchTag(jpegTiff, 259, 5); return u.StripTiffHeaderFromJpeg(b.data(), int(b.size())); }},
        {"strip past the end", [&](PellixImageUtility& u) { Bytes b = truncated(jpegTiff, jpegTiff.size() - 1); return u.StripTiffHeaderFromJpeg(b.data(), int(b.size())); }},
        {"strip length overflowing", [&](PellixImageUtility& u) { Bytes b = PatchTag(jpegTiff, 514, 0xFFFFFFF0u); return u.StripTiffHeaderFromJpeg(b.data(), int(b.size())); }},
        {"strip of no TIFF", [&](PellixImageUtility& u) { return u.StripTiffHeaderFromJpeg(jpeg.data(), int(jpeg.size())); }},
        {"rebuild option 1", [&](PellixImageUtility& u) { return u.RebuildTiffHeader(g4.data(), int(g4.size()), 1); }},
        {"rebuild of JPEG", [&](PellixImageUtility& u) { return u.RebuildTiffHeader(jpegTiff.data(), int(jpegTiff.size()), 0); }},
        {"rebuild past the end", [&](PellixImageUtility& u) { Bytes b = PatchTag(g4, 279, uint32_t(g4.size()));
             return u.RebuildTiffHeader(b.data(), int(b.size()), 0); }},
    };
    for (const Row& row : rows) {
        PellixImageUtility utility;
        ASSERT_TRUE(utility.CreateTiffWrappedJpeg(jpeg.data(), int(jpeg.size()), 8, 1));
        Bytes before = Result(utility);
        EXPECT_FALSE(row.call(utility)) << row.name;
        EXPECT_EQ(Result(utility), before) << row.name;
    }
}

// A device's image area read item after item: only a JPEG stream is wrapped, whatever follows its
// start; an area that holds no JPEG stream is refused, so the caller hands it on as written and
// never takes the image an earlier item left in the utility.
TEST(ImageUtilityTest, OnlyAnAreaThatHoldsAJpegStreamIsWrapped) {
    const Bytes jpeg = image::MakeJpeg(16, 16, 1, 200);
    const Bytes g4 = image::MakeG4Tiff(32, 8, std::vector<uint8_t>(256, 1), 200, 200);
    Bytes startOnly = {0xFF, 0xD8, 0x00, 0x00};
    Bytes paddedJpeg(4, 0);
    paddedJpeg.insert(paddedJpeg.end(), jpeg.begin(), jpeg.end());
    struct Area {
        const char* name;
        Bytes bytes;
        bool wrapped;
    };
    const Area areas[] = {
        {"a JPEG stream", jpeg, true},
        {"a TIFF file", g4, false},
        {"grey pixels", Bytes(64, 0x80), false},
        {"a single marker byte", Bytes{0xFF}, false},
        {"an end-of-image marker", Bytes{0xFF, 0xD9}, false},
        {"a JPEG stream behind fill bytes", paddedJpeg, false},
        {"a start of image and nothing after it", startOnly, true},
    };
    PellixImageUtility utility;
    Bytes last;
    for (const Area& area : areas) {
        SCOPED_TRACE(area.name);
        const bool answer = utility.CreateTiffWrappedJpeg(area.bytes.data(), int(area.bytes.size()), 8, 1);
        EXPECT_EQ(answer, area.wrapped);
        const Bytes now = Result(utility);
        if (area.wrapped) {
            ASSERT_EQ(now.size(), 336 + area.bytes.size());
            EXPECT_EQ(Bytes(now.begin() + 336, now.end()), area.bytes);
            last = now;
        } else {
            EXPECT_EQ(now, last) << "a refused area changes nothing";
        }
    }
}

TEST(ImageUtilityTest, RebuildsAGroup4TiffUnderTheFixedHeader) {
    const uint32_t width = 64, height = 20;
    std::vector<uint8_t> ink(width * height);
    for (uint32_t i = 0; i < ink.size(); ++i)
        ink[i] = (i % 7 == 0 || (i / width) % 5 == 0) ? 1 : 0;
    Bytes g4 = image::MakeG4Tiff(width, height, ink, 200, 100);
    image::TiffInfo original = image::ReadTiff(g4);
    ASSERT_TRUE(original.ok) << original.error;

    PellixImageUtility utility;
    ASSERT_TRUE(utility.RebuildTiffHeader(g4.data(), int(g4.size()), 0));
    Bytes rebuilt = Result(utility);
    ASSERT_EQ(rebuilt.size(), 256 + original.stripByteCount);
    EXPECT_EQ(Le32(rebuilt.data() + 192), 200u);
    EXPECT_EQ(Le32(rebuilt.data() + 196), 1u);
    EXPECT_EQ(Le32(rebuilt.data() + 208), 100u);
    image::TiffInfo info = image::ReadTiff(rebuilt);
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    EXPECT_EQ(info.stripOffset, 256u);
    EXPECT_EQ(info.scanlines, original.scanlines);
}

} // namespace
} // namespace pellix::test
