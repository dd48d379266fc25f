// The item's image records written by the image handlers: the driver layer's bitmap (bottom row
// first, rows padded) to the caller's record (top row first) or to a file.

#include "BrenmarTestSupport.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "ParamStore.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An 8-bit grey bitmap as the driver layer hands it out: header, grey palette, padded rows.
Bytes GreyDib(int width, int height, uint8_t (*pixel)(int x, int y)) {
    const int stride = (width * 8 + 31) / 32 * 4;
    Bytes dib(40 + 1024 + size_t(stride) * height);
    const int32_t w = width, h = height, planes = 1;
    const uint16_t bits = 8;
    const uint32_t headerSize = 40;
    std::memcpy(dib.data(), &headerSize, 4);
    std::memcpy(dib.data() + 4, &w, 4);
    std::memcpy(dib.data() + 8, &h, 4);
    std::memcpy(dib.data() + 12, &planes, 2);
    std::memcpy(dib.data() + 14, &bits, 2);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            dib[40 + 4 * i + c] = uint8_t(i);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib[40 + 1024 + size_t(height - 1 - y) * stride + x] = pixel(x, y);
    return dib;
}

uint8_t Pattern(int x, int y) { return uint8_t(20 + 3 * x + 11 * y); }

class ItemImagesTest : public brenmar::test::BrenmarTest {
protected:
    ItemImagesTest() { brm::test::SetScannerState({200, 240, 200, 1}); }
    ~ItemImagesTest() override {
        brm::pDIBPtrFront = brm::pDIBPtrBack = nullptr;
    }
};

TEST_F(ItemImagesTest, GreyImagesReachTheCallersRecordsTopRowFirst) {
    Bytes front = GreyDib(37, 12, Pattern), back = GreyDib(37, 12, Pattern);
    brm::pDIBPtrFront = front.data();
    brm::pDIBPtrBack = back.data();
    Bytes record(8 + 37 * 12 + 64, 0);
    auto* image = reinterpret_cast<KELDMemImage*>(record.data());
    int64_t size = -1;
    char codeLine[256] = "";
    ASSERT_EQ(brm::funcLQ200GetFrontImage(nullptr, image, &size, 4, codeLine), 0);
    EXPECT_GT(size, 0);
    EXPECT_EQ(image->width, 37);
    EXPECT_EQ(image->height, 12);
    EXPECT_EQ(image->bitsPerPixel, 8);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(record[8 + size_t(y) * 37 + x], Pattern(x, y)) << x << "," << y;

    std::fill(record.begin(), record.end(), 0);
    size = -1;
    ASSERT_EQ(brm::funcLQ200GetBackImage(nullptr, image, &size, 4), 0);
    EXPECT_GT(size, 0);
    EXPECT_EQ(record[8 + 5 * 37 + 7], Pattern(7, 5));
}

TEST_F(ItemImagesTest, ASideAskedForNeitherAsFileNorRecordWritesNothing) {
    Bytes back = GreyDib(16, 8, Pattern);
    brm::pDIBPtrBack = back.data();
    int64_t size = -1;
    EXPECT_EQ(brm::funcLQ200GetBackImage(nullptr, nullptr, &size, 1), 0);
    EXPECT_EQ(size, 0);
    // Without a record from the scanner the size is left as it was.
    brm::pDIBPtrFront = nullptr;
    size = 77;
    EXPECT_EQ(brm::funcLQ200GetFrontImage(nullptr, nullptr, &size, 1, nullptr), 0);
    EXPECT_EQ(size, 77);
}

TEST_F(ItemImagesTest, BitonalFrontFileDecodes) {
    // Dark print on light paper: the left half black.
    Bytes front = GreyDib(64, 40, [](int x, int) { return uint8_t(x < 32 ? 10 : 240); });
    brm::pDIBPtrFront = front.data();
    int64_t size = 0;
    char codeLine[256] = "";
    ASSERT_EQ(brm::funcLQ200GetFrontImage(const_cast<char*>("front.tif"), nullptr, &size, 1, codeLine), 0);
    EXPECT_EQ(int64_t(std::filesystem::file_size("front.tif")), size);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen("front.tif", "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0;
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 40u);
    Bytes row(8);
    // A compressed strip is read from its first row on.
    for (uint32_t y = 0; y <= 20; ++y)
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1) << y;
    const uint8_t black = photometric == PHOTOMETRIC_MINISWHITE ? 0xFF : 0x00;
    EXPECT_EQ(row[0], black);
    EXPECT_EQ(row[7], uint8_t(~black));
    TIFFClose(tif);
}

} // namespace
