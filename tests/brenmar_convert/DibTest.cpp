// Device-independent bitmaps from the scan path: the table helpers, the fixed TIFF header, the
// copies into records and the encoders, read back with libtiff, libjpeg and giflib.
#include "ConvertTestSupport.h"

#include <gif_lib.h>
#include <jpeglib.h>

#include <filesystem>

namespace brenmar::converttest {
namespace {

// A 40-byte-header DIB: full grey table, rows bottom-up, pixel (x, y) = f(x, y).
Bytes Dib(int width, int height, int bits, const std::function<int(int, int)>& f, uint32_t coloursUsed = 0) {
    const int entries = bits == 24 ? 0 : coloursUsed ? int(coloursUsed) : 1 << bits;
    const int64_t stride = (int64_t(width) * bits + 31) / 32 * 4;
    Bytes d(40 + 4 * entries + stride * height, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); };
    put32(0, 40);
    put32(4, uint32_t(width));
    put32(8, uint32_t(height));
    d[12] = 1;
    d[14] = uint8_t(bits);
    put32(32, coloursUsed);
    for (int i = 0; i < entries; ++i) {
        const int level = bits == 8 ? i : bits == 4 ? i * 17 : i * 255;
        std::memset(d.data() + 40 + 4 * i, level, 3);
    }
    uint8_t* px = d.data() + 40 + 4 * entries;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = px + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const int v = f(x, y);
            if (bits == 8)
                row[x] = uint8_t(v);
            else if (bits == 4)
                row[x / 2] |= uint8_t(x % 2 ? v & 15 : (v & 15) << 4);
            else if (bits == 1)
                row[x / 8] |= uint8_t((v & 1) << (7 - x % 8));
            else
                std::memset(row + 3 * x, v, 3), row[3 * x] = uint8_t(v / 2); // B, G, R
        }
    }
    return d;
}

int Grey(int x, int y) { return (x * 5 + y * 3) & 0xFF; }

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
