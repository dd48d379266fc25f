// Device-independent bitmaps from the scan path: the table helpers, the fixed TIFF header, the
// copies into records and the encoders, read back with libtiff, libjpeg and giflib.
#include "ConvertTestSupport.h"
#include "KeldState.h"

#include <gif_lib.h>
#include <jpeglib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brenmar::converttest {
namespace {

int Grey(int x, int y) { return (x * 5 + y * 3) & 0xFF; }

uint32_t Le32At(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

bool JpegComponents(const Bytes& data, int& components, int& width) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    err.error_exit = [](j_common_ptr) { throw 1; };
    bool ok = false;
    try {
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
        jpeg_read_header(&d, TRUE);
        components = d.num_components;
        width = int(d.image_width);
        ok = true;
    } catch (int) {
    }
    jpeg_destroy_decompress(&d);
    return ok;
}

class DibTest : public ConvertTest {};

TEST_F(DibTest, TableHelpersAndTheFixedTiffHeader) {
    const Bytes partial = Dib(16, 2, 8, Grey, 17);
    EXPECT_EQ(DIBNumColors(partial.data()), 17);
    EXPECT_EQ(PaletteSize(partial.data()), 68);
    // The bit-count form takes the full table, so it points into the colour table here.
    EXPECT_EQ(FindDIBBits(partial.data()), partial.data() + 40 + 1024);

    uint8_t header[256];
    std::memset(header, 0xEE, sizeof header);
    ASSERT_EQ(VW_CreateSimple256ByteTiffHeader(header, 1728, 800, 5000, 200, 200), 0);
    const Bytes start = {'I', 'I', 42, 0, 8, 0, 0, 0, 11, 0};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), header));
    auto u32 = [&](int at) { uint32_t v; std::memcpy(&v, header + at, 4); return v; };
    auto u16 = [&](int at) { return uint16_t(header[at] | header[at + 1] << 8); };
    const uint16_t tags[11] = {255, 256, 257, 259, 262, 266, 273, 279, 282, 283, 284};
    const uint32_t values[11] = {1, 1728, 800, 4, 0, 1, 256, 5000, 146, 154, 1};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(u16(10 + 12 * i), tags[i]);
        EXPECT_EQ(u32(14 + 12 * i), 1u);
        EXPECT_EQ(u32(18 + 12 * i), values[i]) << tags[i];
    }
    EXPECT_EQ(u32(142), 0u);
    EXPECT_EQ(u32(146), 200u);
    EXPECT_EQ(u32(150), 1u);
    EXPECT_EQ(u32(154), 200u);
    EXPECT_EQ(u32(158), 1u);
    EXPECT_TRUE(std::all_of(header + 162, header + 256, [](uint8_t b) { return b == 0; }));
}

TEST_F(DibTest, ConvertedRecordsRunTopDown) {
    const int threshold = 96;
    Bytes grey = Dib(1000, 400, 8, Grey);
    Bytes record = Record(1000, 400, 1, 0);
    ASSERT_EQ(VW_ConvertDIB(grey.data(), Head(record), 1, 0, 0, threshold, 200, nullptr), 50008);
    for (int y = 0; y < 400; y += 37)
        for (int x = 0; x < 1000; x += 13)
            ASSERT_EQ(Bit(record, y, x), Grey(x, y) <= threshold) << x << "," << y;

    // Copies keep the depth; colour comes out red first and the DIB is left as it was.
    Bytes colour = Dib(5, 2, 24, [](int x, int y) { return 40 * x + 100 * y; });
    const Bytes before = colour;
    Bytes copy = Record(5, 2, 24, 0);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(VW_ConvertDIB(colour.data(), Head(copy), 3, 0, 0, 0, 300, nullptr), 8 + 2 * 15);
        EXPECT_EQ(copy[8], uint8_t(0));      // red of (0, 0)
        EXPECT_EQ(copy[8 + 2], uint8_t(0));  // blue
        EXPECT_EQ(copy[8 + 15 + 3], uint8_t(140)); // red of (1, 1)
        EXPECT_EQ(copy[8 + 15 + 5], uint8_t(70));  // blue of (1, 1)
    }
    EXPECT_EQ(colour, before);
    Bytes four = Dib(7, 3, 4, [](int x, int) { return x; });
    Bytes four0 = Record(7, 3, 4, 0);
    ASSERT_EQ(VW_ConvertDIB(four.data(), Head(four0), 0, 0, 0, 0, 200, nullptr), 8 + 3 * 4);
    EXPECT_EQ(four0[8 + 3], 0x60); // the odd width's last pixel

    // Headers no consumer may read.
    Bytes bad = grey;
    bad[0] = 41;
    EXPECT_EQ(VW_ConvertDIB(bad.data(), Head(record), 1, 0, 0, 0, 200, nullptr), -102);
    bad = grey;
    bad[14] = 16;
    EXPECT_EQ(VW_ConvertDIB(bad.data(), Head(record), 0, 0, 0, 0, 200, nullptr), -102);
    EXPECT_EQ(VW_CompressDIB(bad.data(), "bad.bmp", 3, 0, 0, 0, 200, nullptr), -105);
}

TEST_F(DibTest, EveryFormatOfAGreyDibDecodes) {
    const Bytes grey = Dib(120, 60, 8, Grey);
    // Bitonal TIFF: the length of the file written.
    const long tiffLength = VW_CompressDIB(grey.data(), "dib.tif", 1, 0, 0, 100, 200, nullptr);
    EXPECT_EQ(tiffLength, long(std::filesystem::file_size("dib.tif")));
    const Bytes page = DecodeBitonalTiff("dib.tif");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(Bit(page, 10, 7), Grey(7, 10) <= 100);

    for (int format : {2, 3, 4, 5, 6, 7}) {
        const std::string name = "dib" + std::to_string(format);
        const long length = VW_CompressDIB(grey.data(), name.c_str(), format, 0, 0, 0, 200, nullptr);
        ASSERT_GT(length, 0) << format;
        const Bytes file = ReadFile(name);
        EXPECT_EQ(length, long(file.size())) << format;
        int components = 0, width = 0;
        switch (format) {
        case 4:
        case 7:
            ASSERT_TRUE(JpegComponents(file, components, width)) << format;
            EXPECT_EQ(components, format == 4 ? 1 : 3);
            EXPECT_EQ(width, 120);
            break;
        case 5: {
            int error = 0;
            GifFileType* gif = DGifOpenFileName(name.c_str(), &error);
            ASSERT_NE(gif, nullptr);
            EXPECT_EQ(DGifSlurp(gif), GIF_OK);
            EXPECT_EQ(gif->SWidth, 120);
            ASSERT_EQ(gif->ImageCount, 1);
            EXPECT_EQ(gif->SavedImages[0].RasterBits[10 * 120 + 7], Grey(7, 10));
            DGifCloseFile(gif, &error);
            break;
        }
        case 6: EXPECT_EQ(file[0], 0x0A); break;
        default: EXPECT_EQ(file[0], 'B'); EXPECT_EQ(file[1], 'M'); break;
        }
    }
    // Memory outputs give the encoder's length; the four-bit path honours them too.
    Bytes area(1 << 20, 0);
    const long inMemory = VW_CompressDIB(grey.data(), MemoryName(area, true).c_str(), 4, 0, 0, 0, 200, nullptr);
    ASSERT_GT(inMemory, 0);
    int components = 0, width = 0;
    EXPECT_TRUE(JpegComponents(Bytes(area.begin(), area.begin() + inMemory), components, width));
    const Bytes four = Dib(121, 30, 4, [](int x, int) { return x % 16; });
    std::fill(area.begin(), area.end(), 0);
    EXPECT_GT(VW_CompressDIB(four.data(), MemoryName(area, true).c_str(), 3, 0, 0, 0, 200, nullptr), 0);
    EXPECT_EQ(area[0], 'B');
    EXPECT_FALSE(std::filesystem::exists(MemoryName(area, true)));
}

TEST_F(DibTest, DepthsAndFormatsTheEncodersRefuse) {
    const Bytes bits = Dib(64, 8, 1, [](int x, int) { return x & 1; });
    EXPECT_EQ(VW_CompressDIB(bits.data(), "x.bmp", 3, 0, 0, 0, 200, nullptr), -104);
    EXPECT_EQ(VW_CompressDIB(bits.data(), "x.tif", 1, 0, 0, 0, 200, nullptr), -552);
    const Bytes colour = Dib(32, 8, 24, Grey);
    EXPECT_EQ(VW_CompressDIB(colour.data(), "x.gif", 5, 0, 0, 0, 200, nullptr), -104);
    EXPECT_EQ(VW_CompressDIB(colour.data(), "x.tif", 1, 0, 0, 0, 200, nullptr), -104);
    ASSERT_GT(VW_CompressDIB(colour.data(), "colour.jpg", 4, 0, 0, 0, 200, nullptr), 0);
    int components = 0, width = 0;
    ASSERT_TRUE(JpegComponents(ReadFile("colour.jpg"), components, width));
    EXPECT_EQ(components, 3);
    EXPECT_FALSE(std::filesystem::exists("x.bmp"));
    EXPECT_FALSE(std::filesystem::exists("x.gif"));
}

} // namespace
} // namespace brenmar::converttest

namespace brenmar::converttest {
namespace {

// An 8-bit DIB of the dark scanner track (20) with paper (200) in columns [x0, x1) and stored
// rows [y0, y1); each paper pixel holds 100 + its column's distance from x0 mod 100.
Bytes Track(int width, int height, int x0, int x1, int y0, int y1) {
    return Dib(width, height, 8, [&](int x, int line) {
        const int stored = height - 1 - line;
        return x >= x0 && x < x1 && stored >= y0 && stored < y1 ? 100 + (x - x0) % 100 : 20;
    });
}
int Width(const Bytes& dib) { return int(Le32At(dib, 4)); }
int Height(const Bytes& dib) { return int(Le32At(dib, 8)); }

TEST_F(DibTest, CropKeepsTheDocumentAndMatchesTheRearToTheFront) {
    // Switched off: unchanged, but a front call forgets the front size.
    Bytes off = Track(1700, 700, 50, 1650, 0, 700);
    const Bytes off0 = off;
    EXPECT_EQ(DIBCrop(0, 64, off.data(), 1), 0);
    EXPECT_EQ(off, off0);

    Bytes front = Track(1700, 700, 50, 1650, 0, 700);
    ASSERT_EQ(DIBCrop(1, 64, front.data(), 1), 0);
    EXPECT_EQ(Width(front), 1599); // [L, R) with R the last paper column found
    EXPECT_EQ(Height(front), 700);
    EXPECT_EQ(front[1064], 100);   // the first kept pixel is the document's first column

    struct Rear {
        int x0, x1, width;
    };
    for (const Rear& r : {Rear{25, 1675, 1599}, Rear{30, 1551, 1599}, Rear{100, 1551, 1450}}) {
        Bytes rear = Track(1700, 700, r.x0, r.x1, 0, 700);
        ASSERT_EQ(DIBCrop(1, 64, rear.data(), 0), 0);
        EXPECT_EQ(Width(rear), r.width) << r.x0 << " " << r.x1;
    }
    // After a front call with cropping off the rear is cropped on its own.
    EXPECT_EQ(DIBCrop(0, 64, off.data(), 1), 0);
    Bytes alone = Track(1700, 700, 25, 1675, 0, 700);
    ASSERT_EQ(DIBCrop(1, 64, alone.data(), 0), 0);
    EXPECT_EQ(Width(alone), 1649);
}

TEST_F(DibTest, CropMarginsLimitsAndDepths) {
    // Borders under 4 columns stay (the right edge is the last paper column found); at most 20
    // first stored rows go; the end rows stop at 250.
    Bytes narrow = Track(800, 400, 3, 798, 30, 100);
    ASSERT_EQ(DIBCrop(1, 64, narrow.data(), 1), 0);
    EXPECT_EQ(Width(narrow), 800);
    EXPECT_EQ(Height(narrow), 250 - 20);

    // A document narrower than 400 columns keeps every column.
    Bytes small = Track(800, 400, 300, 600, 0, 400);
    ASSERT_EQ(DIBCrop(1, 64, small.data(), 1), 0);
    EXPECT_EQ(Width(small), 800);

    // Thresholds are held to 32..112: a border at 30 is dark even for 10, paper at 120 is not
    // dark even for 200.
    for (int threshold : {10, 200}) {
        Bytes border = Dib(800, 300, 8, [](int x, int) { return x < 60 ? 30 : 120; });
        ASSERT_EQ(DIBCrop(1, threshold, border.data(), 1), 0);
        EXPECT_EQ(Width(border), 740) << threshold;
    }

    Bytes bits = Dib(800, 300, 1, [](int x, int) { return x < 100; });
    const Bytes bits0 = bits;
    EXPECT_EQ(DIBCrop(1, 64, bits.data(), 1), 0);
    EXPECT_EQ(bits, bits0);
    Bytes bad = bits;
    bad[0] = 7;
    EXPECT_EQ(DIBCrop(1, 64, bad.data(), 1), -105);
}

} // namespace
} // namespace brenmar::converttest

namespace brenmar::converttest {
namespace {

TEST_F(DibTest, TheQD650MCropIgnoresStrayBrightPixelsInTheBorder) {
    // A dark border of 60 columns holding a single bright pixel (column 10) and a bright pair
    // (20, 21); paper from column 60.
    auto border = [](int bits) {
        return Dib(800, 300, bits, [](int x, int) { return x < 60 ? (x == 10 || x == 20 || x == 21 ? 200 : 20) : 120; });
    };
    struct Case {
        int bits;
        int (*crop)(int, int, void*, int);
        int width;
    };
    // The usual crop stops at the first bright pixel. At 8 bits the QD650M edge needs three in a
    // row and lies one past the first of them; at 24 bits two in a row.
    const Case cases[] = {
        {8, DIBCrop, 800 - 10},
        {8, DIBCropQD650M, 800 - 61},
        {24, DIBCrop, 800 - 10},
        {24, DIBCropQD650M, 800 - 21},
    };
    for (const Case& c : cases) {
        Bytes dib = border(c.bits);
        ASSERT_EQ(c.crop(1, 64, dib.data(), 1), 0);
        EXPECT_EQ(Width(dib), c.width) << c.bits;
        EXPECT_EQ(Height(dib), 300) << c.bits;
    }

    // At the first stored rows it searches 45 rows deep at 8 bits and 60 at 24, against 20.
    struct Depth {
        int bits;
        int (*crop)(int, int, void*, int);
        int removed;
    };
    for (const Depth& d : {Depth{8, DIBCrop, 20}, Depth{8, DIBCropQD650M, 45}, Depth{24, DIBCropQD650M, 60}}) {
        Bytes dib = Dib(1000, 600, d.bits, [](int, int line) { return 600 - 1 - line < 70 ? 20 : 150; });
        ASSERT_EQ(d.crop(1, 64, dib.data(), 1), 0);
        EXPECT_EQ(Height(dib), 600 - d.removed) << d.bits;
        EXPECT_EQ(Width(dib), 1000) << d.bits;
    }

    // Four bits are left as they are; the rear follows the QD650M front, not the other crop's.
    Bytes four = Dib(800, 300, 4, [](int x, int) { return x < 60 ? 1 : 12; });
    const Bytes four0 = four;
    EXPECT_EQ(DIBCropQD650M(1, 64, four.data(), 1), 0);
    EXPECT_EQ(four, four0);

    Bytes front = Track(1700, 700, 50, 1650, 0, 700);
    ASSERT_EQ(DIBCropQD650M(1, 64, front.data(), 1), 0);
    Bytes other = Track(1700, 700, 100, 1400, 0, 700);
    ASSERT_EQ(DIBCrop(1, 64, other.data(), 1), 0);
    Bytes rear = Track(1700, 700, 25, 1675, 0, 700);
    ASSERT_EQ(DIBCropQD650M(1, 64, rear.data(), 0), 0);
    EXPECT_EQ(Width(rear), Width(front));
    EXPECT_EQ(DIBCropQD650M(1, 64, nullptr, 0), -105);
}

} // namespace
} // namespace brenmar::converttest

namespace brenmar::converttest {
namespace {

std::vector<std::string> gTraced;
int Traced(uint64_t text) {
    gTraced.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}
bool WasTraced(const std::string& line) {
    for (const std::string& t : gTraced)
        if (t.size() >= line.size() && t.compare(t.size() - line.size(), line.size(), line) == 0)
            return true;
    return false;
}

TEST_F(DibTest, TheQD650MCropTracesItsEdgesAndItsBoxBeforeAndAfterTheMargins) {
    gTraced.clear();
    const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, Traced}};
    brm::test::SetCallbackRows(rows, 1);
    Bytes dib = Dib(800, 300, 8, [](int x, int) { return x < 60 ? (x == 10 ? 200 : 20) : 120; });
    ASSERT_EQ(DIBCropQD650M(1, 64, dib.data(), 1), 0);
    brm::test::SetCallbackRows(nullptr, 0);
    EXPECT_TRUE(WasTraced("QD650M DIBCrop8 Image 800,300, T 64"));
    // The stray pixel on the first sample row (25): the values before, at and after position 11.
    EXPECT_TRUE(WasTraced(
        "DIBCompQD650M LEFT EDGE iLeft = 800, x0 = 11, y0 = 25, iCropThreshold = 64, Bytes =200 20 20"));
    EXPECT_TRUE(WasTraced(
        "DIBCompQD650M RIGHT EDGE iRight = 0, x0 = 798, y0 = 25,  iCropThreshold = 64, Bytes =120 120 120"));
    EXPECT_TRUE(WasTraced("QD650M DIBCrop8(61,1,798,298), Image 800,300, T 64"));
    EXPECT_TRUE(WasTraced("QD650M DIBCrop8(61,0,800,300), Image 800,300, T 64"));
    EXPECT_TRUE(WasTraced("DIBCrop Done"));
}

} // namespace
} // namespace brenmar::converttest
