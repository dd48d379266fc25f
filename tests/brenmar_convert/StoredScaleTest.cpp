// Stored pages scaled and cropped: sampling to a lower resolution, scaling while decoding, the box of
// a page's black pixels and a box cut out with a white margin, each read back with libtiff.
#include "ConvertTestSupport.h"
#include "TiffTestSupport.h"

#include <filesystem>

namespace brenmar::converttest {
namespace {

using brenmar::test::Bitmap;
using brenmar::tifftest::Bitonal;
using brenmar::tifftest::WriteBitonalTiff;

// A page with a black rectangle [x0, x1) x [y0, y1).
Bitmap Box(int width, int height, int x0, int y0, int x1, int y1) {
    Bitmap b = test::Blank(width, height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            b.Set(x, y, true);
    return b;
}

// A bitonal TIFF's page as a bitmap with its resolution and software text, by libtiff.
struct Page {
    Bitmap bits;
    float xres = 0, yres = 0;
    std::string software;
};
Page ReadPage(const std::string& path) {
    Page p;
    const Bytes record = DecodeBitonalTiff(path);
    if (record.empty())
        return p;
    const KELDMemImage* h = Head(record);
    p.bits = test::Blank(h->width, h->height);
    std::memcpy(p.bits.bits.data(), record.data() + 8, p.bits.bits.size());
    TIFF* t = TIFFOpen(path.c_str(), "r");
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &p.xres);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &p.yres);
    const char* software = nullptr;
    if (TIFFGetField(t, TIFFTAG_SOFTWARE, &software) && software != nullptr)
        p.software = software;
    TIFFClose(t);
    return p;
}

class StoredScaleTest : public ConvertTest {};

TEST_F(StoredScaleTest, SamplingKeepsEveryOtherRowAndColumnAtHalfTheResolution) {
    // Column x of row y is black when x + 2y is a multiple of 3.
    const int W = 37, H = 11;
    Bytes bits = Record(W, H, 1, 200);
    Bytes grey = Record(W, H, 8, 200);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool black = (x + 2 * y) % 3 == 0;
            brm::convert::SetBit(Rows(bits), (W + 7) / 8, y, x, black);
            Rows(grey)[y * W + x] = uint8_t(black ? 0 : 10 * x);
        }
    const Bytes grey0 = grey;
    brm::convert::SampleInPlace(Head(bits), 1024);
    brm::convert::SampleInPlace(Head(grey), 1024);
    // (1024 * 37 + 1024) / 2048 = 19 columns and 6 rows: sources 0, 2, 4 ... (the accumulator
    // starts at 1024 and passes 2047 on every second step, the first one included).
    for (const Bytes* r : {&bits, &grey}) {
        EXPECT_EQ(Head(*r)->width, 19);
        EXPECT_EQ(Head(*r)->height, 6);
    }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 19; ++x) {
            const int sx = 2 * x, sy = 2 * y;
            EXPECT_EQ(Bit(bits, y, x), (sx + 2 * sy) % 3 == 0) << x << "," << y;
            EXPECT_EQ(Rows(grey)[y * 19 + x], grey0[8 + sy * W + sx]) << x << "," << y;
        }
    // The filled-up last byte of a row holds zero bits.
    const int row = (19 + 7) / 8;
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(Rows(bits)[y * row + row - 1] & 0x1F, 0) << y;
}

TEST_F(StoredScaleTest, ScalingAStoredPageChecksItsSourceFirst) {
    ASSERT_TRUE(WriteBitonalTiff("page.tif", Box(400, 200, 10, 10, 100, 50), Bitonal{}));
    EXPECT_EQ(BRMScaleImage("missing.tif", "out.tif", 100, 0), -103);
    EXPECT_EQ(BRMScaleImage("page.tif", "out.tif", 240, 0), -102);
    EXPECT_EQ(BRMScaleImage("page.tif", "out.tif", 0, 0), -102);
    Bitonal packed;
    packed.compression = COMPRESSION_PACKBITS;
    ASSERT_TRUE(WriteBitonalTiff("packed.tif", Box(400, 200, 10, 10, 100, 50), packed));
    EXPECT_EQ(BRMScaleImage("packed.tif", "out.tif", 100, 0), -104);
    // A page that does not decode to its end cannot be loaded.
    ASSERT_TRUE(WriteBitonalTiff("spoilt.tif", test::Make(test::Content::Noise10, 400, 200, 5), Bitonal{}));
    SpoilStripEnd("spoilt.tif", 0.4);
    EXPECT_EQ(BRMScaleImage("spoilt.tif", "out.tif", 100, 0), -107);
    // Half the resolution, inverted: a G4 page of half the size with the box white on black.
    ASSERT_GE(BRMScaleImage("page.tif", "out.tif", 100, 1), 0);
    const Page out = ReadPage("out.tif");
    ASSERT_EQ(out.bits.width, 200);
    ASSERT_EQ(out.bits.height, 100);
    EXPECT_TRUE(out.bits.Get(2, 2));
    EXPECT_FALSE(out.bits.Get(30, 15));
    EXPECT_TRUE(out.bits.Get(190, 95));
}

// A grey JPEG file by libjpeg: dark left half, light right half, at `dpi`.
void WriteGreyJpeg(const std::string& path, int width, int height, int dpi) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &data, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = UINT16(dpi);
    jpeg_start_compress(&c, TRUE);
    Bytes row(size_t(width), 0);
    for (int x = 0; x < width; ++x)
        row[size_t(x)] = x < width / 2 ? 40 : 220;
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    brenmar::test::WriteFile(path, Bytes(data, data + size));
    free(data);
}

TEST_F(StoredScaleTest, AGreyJpegScaledWithInvertIsWrittenAsItsNegative) {
    WriteGreyJpeg("grey.jpg", 400, 200, 200);
    ASSERT_GE(BRMScaleImage("grey.jpg", "half.jpg", 100, 1), 0);
    const Bytes written = brenmar::test::ReadFile("half.jpg");
    const Jpeg half = DecodeJpeg(written.data(), written.size());
    ASSERT_EQ(half.width, 200);
    ASSERT_EQ(half.height, 100);
    ASSERT_EQ(half.components, 1);
    // The dark half comes out light and the light half dark.
    EXPECT_NEAR(half.pixels[size_t(50 * 200 + 40)], 255 - 40, 6);
    EXPECT_NEAR(half.pixels[size_t(50 * 200 + 160)], 255 - 220, 6);
}

TEST_F(StoredScaleTest, ScalingWhileDecodingToAFileAndToMemory) {
    const Bitmap page = Box(400, 200, 40, 20, 240, 120);
    Bitonal tags;
    tags.software = "Brenmar scan [0000]";
    ASSERT_TRUE(WriteBitonalTiff("page.tif", page, tags));
    ASSERT_EQ(BRMTiffScale("page.tif", "half.tif", 1024, 1024), 0);
    const Page half = ReadPage("half.tif");
    ASSERT_EQ(half.bits.width, 200);
    ASSERT_EQ(half.bits.height, 100);
    EXPECT_FLOAT_EQ(half.xres, 100);
    // The header carries the x resolution for both directions.
    EXPECT_FLOAT_EQ(half.yres, 100);
    // The box keeps its place at half the size, away from its edges.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if ((x < 18 || x > 22) && (x < 118 || x > 122) && (y < 8 || y > 12) && (y < 58 || y > 62)) {
                ASSERT_EQ(half.bits.Get(x, y), x > 20 && x < 120 && y > 10 && y < 60) << x << "," << y;
            }

    // Factors beyond the limits are held to 1/16 and 16 times; the x factor 3 times, free of y.
    ASSERT_EQ(BRMTiffScale("page.tif", "odd.tif", 64, 100000), 0);
    const Page odd = ReadPage("odd.tif");
    EXPECT_EQ(odd.bits.width, 32); // 400 / 16 = 25, raised to 32
    EXPECT_EQ(odd.bits.height, 3200);
    EXPECT_FLOAT_EQ(odd.xres, 12);

    // From memory into memory.
    const Bytes tiff = ReadFile("page.tif");
    Bytes area(200000, 0);
    ASSERT_EQ(BRMTiffScale(MemoryName(tiff, true).c_str(), MemoryName(area).c_str(), 6144, 2048), 0);
    WriteFile("area.tif", area);
    const Page wide = ReadPage("area.tif");
    EXPECT_EQ(wide.bits.width, 1200);
    EXPECT_EQ(wide.bits.height, 200);
    EXPECT_FLOAT_EQ(wide.xres, 600);
    EXPECT_TRUE(wide.bits.Get(3 * 40 + 5, 25));
    EXPECT_FALSE(wide.bits.Get(3 * 240 + 5, 25));

    EXPECT_EQ(BRMTiffScale("missing.tif", "x.tif", 2048, 2048), 1);
    EXPECT_EQ(BRMTiffScale("page.tif", "no/such/folder/x.tif", 2048, 2048), 3);
}

TEST_F(StoredScaleTest, TheBoxOfTheBlackPixels) {
    struct Case {
        const char* name;
        Bitmap page;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {"box.tif", Box(640, 300, 100, 50, 301, 121), 100, 50, 301, 120},
        {"white.tif", test::Blank(640, 300), 0, 0, 640, 300},
        {"line.tif", Box(640, 300, 10, 77, 600, 78), 0, 0, 640, 300},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBitonalTiff(c.name, c.page, Bitonal{}));
        DecompressionRecord r{};
        int l = -1, t = -1, rt = -1, b = -1;
        ASSERT_EQ(AutoCrop(c.name, &r, &l, &t, &rt, &b), 0) << c.name;
        EXPECT_EQ(l, c.left) << c.name;
        EXPECT_EQ(t, c.top) << c.name;
        EXPECT_EQ(rt, c.right) << c.name;
        EXPECT_EQ(b, c.bottom) << c.name;
    }
    DecompressionRecord r{};
    int l, t, rt, b;
    EXPECT_EQ(AutoCrop("missing.tif", &r, &l, &t, &rt, &b), 1);
    // A page the line decoder cannot start on gives its refusal, not a box.
    WriteGreyJpeg("grey.jpg", 400, 200, 200);
    DecompressionRecord grey{};
    l = t = rt = b = -1;
    EXPECT_EQ(AutoCrop("grey.jpg", &grey, &l, &t, &rt, &b), 8);
    EXPECT_EQ(rt, -1);
}

TEST_F(StoredScaleTest, ABoxIsCutOutWithAWhiteMarginAndTheOldTags) {
    // A page with black everywhere outside the box [100, 900) x [40, 340) and a mark inside it.
    Bitmap page = test::Blank(1000, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 1000; ++x) {
            const bool inside = x >= 100 && x < 900 && y >= 40 && y < 340;
            const bool mark = x >= 120 && x < 140 && y >= 60 && y < 70;
            page.Set(x, y, !inside || mark);
        }
    Bitonal tags;
    tags.software = "Brenmar scan [1A2B]";
    ASSERT_TRUE(WriteBitonalTiff("page.tif", page, tags));
    ASSERT_EQ(CropFileMargin(0, "page.tif", "cut.tif", 100, 40, 900, 340, 10), 0);
    const Page cut = ReadPage("cut.tif");
    // m = min((8000 / 100 + 7) / 8, (3000 / 100 + 7) / 8) = 4 bytes: 32 lines and columns.
    ASSERT_EQ(cut.bits.width, 800 + 64);
    ASSERT_EQ(cut.bits.height, 32 + 304 + 32 - 11);
    EXPECT_EQ(cut.software, tags.software);
    EXPECT_FLOAT_EQ(cut.xres, 200);
    // Every pixel of the box and the margins, the first column of the box beside the black left of it
    // included.
    for (int y = 0; y < 32 + 300; ++y)
        for (int x = 0; x < 32 + 800; ++x) {
            const bool mark = x >= 32 + 20 && x < 32 + 40 && y >= 32 + 20 && y < 32 + 30;
            ASSERT_EQ(cut.bits.Get(x, y), mark) << x << "," << y;
        }

    // Margin -1: the whole page again, without a margin.
    const Bitmap whole = Box(640, 320, 33, 17, 500, 290);
    ASSERT_TRUE(WriteBitonalTiff("whole.tif", whole, Bitonal{}));
    ASSERT_EQ(CropFileMargin(0, "whole.tif", "again.tif", 5, 5, 6, 6, -1), 0);
    EXPECT_EQ(ReadPage("again.tif").bits, whole);

    EXPECT_EQ(CropFileMargin(0, "missing.tif", "x.tif", 0, 0, 10, 10, 0), 1);
    EXPECT_EQ(CropFileMargin(0, "whole.tif", "x.tif", 300, 10, 200, 100, 0), 1);
    EXPECT_EQ(CropFileMargin(0, "whole.tif", "no/such/folder/x.tif", 0, 0, 100, 100, 0), 3);
    EXPECT_FALSE(std::filesystem::exists("x.tif"));
}

} // namespace
} // namespace brenmar::converttest
