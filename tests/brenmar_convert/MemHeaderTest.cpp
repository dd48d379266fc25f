// TIFF and BMP images held in memory turned into records inside the same buffer.
#include "ConvertTestSupport.h"

#include "KeldState.h"

#include <sstream>
#include <unistd.h>

namespace brenmar::converttest {
namespace {

class MemHeaderTest : public ConvertTest {
protected:
    // An uncompressed one-strip page written by libtiff, as file bytes.
    static Bytes TiffPage(int width, int height, int bits, const Bytes& rows, uint32_t rowsPerStrip = 0) {
        TIFF* t = TIFFOpen("page.tif", "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip ? rowsPerStrip : uint32_t(height));
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
        const size_t row = bits == 1 ? size_t(width + 7) / 8 : size_t(width);
        for (int y = 0; y < height; ++y)
            TIFFWriteScanline(t, const_cast<uint8_t*>(rows.data() + row * y), uint32_t(y));
        TIFFClose(t);
        return ReadFile("page.tif");
    }
    static Bytes Bmp(int width, int height, int bits, const Bytes& rows) {
        const int row = bits == 8 ? width : bits == 4 ? (width + 1) / 2 : (width + 7) / 8;
        const int stride = (row + 3) / 4 * 4;
        const int palette = 4 << bits;
        Bytes b(54 + palette + size_t(stride) * std::abs(height), 0);
        auto put32 = [&](size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
        b[0] = 'B';
        b[1] = 'M';
        put32(2, int32_t(b.size()));
        put32(10, 54 + palette);
        put32(14, 40);
        put32(18, width);
        put32(22, height);
        b[26] = 1;
        b[28] = uint8_t(bits);
        for (int y = 0; y < std::abs(height); ++y) // bottom row first
            std::memcpy(b.data() + 54 + palette + size_t(std::abs(height) - 1 - y) * stride, rows.data() + size_t(y) * row,
                        size_t(row));
        return b;
    }
};

TEST_F(MemHeaderTest, TiffPageBecomesARecordInPlaceOrAtTheFront) {
    Bytes rows(size_t(4) * 30);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i * 37 + 5);
    const Bytes file = TiffPage(30, 4, 8, rows);
    for (int front : {0, 1}) {
        Bytes image = file;
        int64_t size = -1, offset = -1;
        ASSERT_EQ(brm::convert::AddMemHeaderToTIFF(image.data(), image.size(), front, &size, &offset, 0), 4);
        EXPECT_EQ(size, 120 + 8);
        if (front)
            EXPECT_EQ(offset, 0);
        else
            EXPECT_GE(offset, 0); // the strip offset less the record header
        const auto* head = reinterpret_cast<const KELDMemImage*>(image.data() + offset);
        EXPECT_EQ(head->width, 30);
        EXPECT_EQ(head->height, 4);
        EXPECT_EQ(head->bitsPerPixel, 8);
        EXPECT_EQ(head->resolution, 200);
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), image.begin() + offset + 8));
    }
    // Bitonal strips are complemented behind the record.
    const Bytes bits = {0xF0, 0x0F, 0xAA, 0x55};
    Bytes image = TiffPage(16, 2, 1, bits);
    int64_t size = 0, offset = 0;
    ASSERT_EQ(funcAddMemHeaderToTIFF(image.data(), 1, &size, &offset, 0), 2);
    EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 12), (Bytes{0x0F, 0xF0, 0x55, 0xAA}));
}

TEST_F(MemHeaderTest, TiffPagesThatCannotBeRecordsAreRefused) {
    Bytes rows(size_t(8) * 40, 0x80);
    int64_t size = 0, offset = 0;
    Bytes several = TiffPage(40, 8, 8, rows, 2);
    EXPECT_EQ(brm::convert::AddMemHeaderToTIFF(several.data(), several.size(), 1, &size, &offset, 0), -316);
    Bytes page = TiffPage(40, 8, 8, rows);
    // Cut short: the strip no longer lies inside the buffer.
    EXPECT_EQ(brm::convert::AddMemHeaderToTIFF(page.data(), page.size() / 2, 1, &size, &offset, 0), -316);
    // The export assumes a block of at least the 128 bytes its refusal trace shows.
    Bytes text(256, 'x');
    EXPECT_EQ(brm::convert::AddMemHeaderToTIFF(text.data(), text.size(), 1, &size, &offset, 0), -316);
    EXPECT_EQ(funcAddMemHeaderToBMP(text.data(), 0, &size, &offset), -316);
}

// A refused image is shown in the log file, eight bytes a line, while the trace is on.
TEST_F(MemHeaderTest, ARefusedImageIsDumpedToTheLogFile) {
    ASSERT_GT(brm::uiDelayLQ200.load(), 0u);
    ::unlink("keldapi.log");
    Bytes text(256, 'x');
    int64_t size = 5, offset = 7;
    EXPECT_EQ(funcAddMemHeaderToTIFF(text.data(), 1, &size, &offset, 0), -316);
    EXPECT_EQ(funcAddMemHeaderToBMP(text.data(), 0, &size, &offset), -316);
    std::ifstream log("keldapi.log");
    std::stringstream lines;
    lines << log.rdbuf();
    const std::string all = lines.str();
    EXPECT_NE(all.find(" TIFF: *plImageSize = 5, *plImageOffset = 7\n"), std::string::npos) << all;
    EXPECT_NE(all.find(" BMP: *plImageSize = 5, *plImageOffset = 7\n"), std::string::npos) << all;
    size_t dumped = 0;
    for (size_t at = all.find("0x78 0x78 0x78 0x78 0x78 0x78 0x78 0x78\n"); at != std::string::npos;
         at = all.find("0x78 0x78 0x78 0x78 0x78 0x78 0x78 0x78\n", at + 1))
        ++dumped;
    EXPECT_EQ(dumped, 32u);
}

TEST_F(MemHeaderTest, BmpRowsRunTopDownInTheRecord) {
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Bytes image = Bmp(5, 3, 8, rows);
    int64_t size = 0, offset = -1;
    ASSERT_EQ(funcAddMemHeaderToBMP(image.data(), 0, &size, &offset), 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(size, 15 + 8);
    const auto* head = reinterpret_cast<const KELDMemImage*>(image.data());
    EXPECT_EQ(head->width, 5);
    EXPECT_EQ(head->height, 3);
    EXPECT_EQ(head->bitsPerPixel, 8);
    EXPECT_EQ(head->resolution, 200);
    EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 23), rows);

    // Top-down files, depths without a record row and files cut short are refused.
    Bytes topDown = Bmp(5, -3, 8, rows);
    EXPECT_EQ(funcAddMemHeaderToBMP(topDown.data(), 0, &size, &offset), -316);
    Bytes colour = Bmp(5, 3, 8, rows);
    colour[28] = 24;
    EXPECT_EQ(funcAddMemHeaderToBMP(colour.data(), 0, &size, &offset), -316);
    Bytes whole = Bmp(5, 3, 8, rows);
    EXPECT_EQ(brm::convert::AddMemHeaderToBMP(whole.data(), whole.size() - 4, &size, &offset), -316);
}

} // namespace
} // namespace brenmar::converttest
