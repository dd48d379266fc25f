// The scans' setup and early answers, and the writers of a client's image records, read back with
// libtiff and libjpeg.

#include "BrenmarTestSupport.h"
#include "ByteFiles.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "LibjpegDecode.h"
#include "ParamStore.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Record(int width, int height, int bits, int resolution) {
    const size_t row = bits == 1 ? size_t(width + 7) / 8 : bits == 4 ? size_t(width + 1) / 2 : size_t(width) * (bits / 8);
    Bytes b(8 + row * height);
    auto* h = reinterpret_cast<KELDMemImage*>(b.data());
    *h = KELDMemImage{int16_t(width), int16_t(height), int16_t(bits), int16_t(resolution)};
    return b;
}
KELDMemImage* Head(Bytes& b) { return reinterpret_cast<KELDMemImage*>(b.data()); }

// A bitonal check-like record: a frame, a few bars and sparse noise.
Bytes Bitonal(int width, int height, unsigned seed) {
    Bytes b = Record(width, height, 1, 200);
    std::mt19937 rng(seed);
    const int row = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool black = x < 3 || y < 3 || x >= width - 3 || y >= height - 3 ||
                               (y > height / 3 && y < height / 3 + 12 && (x / 40) % 2 == 0) || rng() % 97 == 0;
            if (black)
                b[8 + size_t(y) * row + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return b;
}

// The rows of each page of a bitonal TIFF file, 1 = black.
std::vector<Bytes> TiffPages(const std::string& path, int* width = nullptr) {
    std::vector<Bytes> pages;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return pages;
    do {
        uint32_t w = 0, h = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        if (width != nullptr)
            *width = int(w);
        const size_t row = (w + 7) / 8;
        Bytes rows(row * h);
        for (uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(tif, rows.data() + y * row, y, 0) != 1)
                return {};
        if (photometric == PHOTOMETRIC_MINISBLACK)
            for (auto& byte : rows)
                byte = uint8_t(~byte);
        if (w % 8 != 0)
            for (uint32_t y = 0; y < h; ++y)
                rows[y * row + row - 1] &= uint8_t(0xFF << (8 - w % 8));
        pages.push_back(rows);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

using brenmar::test::DecodeJpeg;
using brenmar::test::Jpeg;

class ItemScansTest : public brenmar::test::BrenmarTest {
protected:
    ItemScansTest() { brm::test::SetScannerState({200, 240, 200, 1}); }
    ~ItemScansTest() override { brm::iUpdateCfg = 0; }
};

TEST_F(ItemScansTest, SetupWritesOnlyTheParametersTheSideChanges) {
    struct Case {
        int side;
        int micr, frontOnly, both;
    };
    const Case cases[] = {{1, 0, 1, 0}, {3, 0, 0, 1}, {5, 1, 1, 0}, {7, 1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        // From the opposite settings: every parameter changes and the configuration is due.
        brm::KELDSetParam(1, !c.micr);
        brm::KELDSetParam(42, !c.frontOnly);
        brm::KELDSetParam(43, !c.both);
        brm::iUpdateCfg = 0;
        EXPECT_GE(brm::funcLQ400ScanSetup(1, c.side, 1, 0, 0), 0);
        EXPECT_EQ(brm::KELDGetParam(1), c.micr);
        EXPECT_EQ(brm::KELDGetParam(42), c.frontOnly);
        EXPECT_EQ(brm::KELDGetParam(43), c.both);
        EXPECT_EQ(brm::iUpdateCfg, 1);
        EXPECT_EQ(brm::iLQ200UpdateCfg, 1);
        // The same side again changes nothing.
        brm::iUpdateCfg = 0;
        EXPECT_EQ(brm::funcLQ400ScanSetup(1, c.side, 1, 0, 0), 0);
        EXPECT_EQ(brm::iUpdateCfg, 0);
    }
    for (int side : {2, 4, 6}) {
        brm::KELDSetParam(1, 0);
        EXPECT_EQ(brm::funcLQ400ScanSetup(1, side, 1, 0, 0), -102) << side;
        EXPECT_EQ(brm::KELDGetParam(1), 0) << "nothing written for side " << side;
        EXPECT_EQ(brm::iLQ200UpdateCfg, 1);
    }
}

TEST_F(ItemScansTest, SetupOfTheScsiGenerations) {
    // Bitonal at the lowest resolution code is refused on 400, 300 and 314, before any side is set.
    for (int generation : {400, 300, 314}) {
        brm::test::SetScannerState({generation, 240, generation, 1});
        brm::ConfigFileEntry* resolution = brm::FindConfigRow(6);
        ASSERT_NE(resolution, nullptr);
        resolution->value.store(0);
        brm::FindConfigRow(1)->value.store(0);
        EXPECT_EQ(brm::funcLQ400ScanSetup(1, 5, 1, 0, 0), -102) << generation;
        EXPECT_EQ(brm::KELDGetParam(1), 0) << generation;
        EXPECT_EQ(brm::iLQ200UpdateCfg, 1);
    }
    // Otherwise the SCSI image format follows the scan, and the configuration flag is left alone.
    brm::test::SetScannerState({400, 240, 400, 1});
    brm::FindConfigRow(6)->value.store(1);
    brm::iUpdateCfg = 0;
    EXPECT_GE(brm::funcLQ400ScanSetup(0, 1, 4, 1, 1), 0);
    EXPECT_EQ(brm::KELDGetParam(92), brm::funcVRKImageFormat(4, 1, 0, 1, brm::KELDGetParam(37)));
    EXPECT_EQ(brm::iUpdateCfg, 0);
}

TEST_F(ItemScansTest, ImageFormatCodes) {
    struct Case {
        int format, memory, bitonal, grey256, rotate, code;
    };
    const Case cases[] = {
        {1, 0, 1, 0, 0, 3}, {1, 1, 1, 1, 2, 5}, {3, 0, 0, 1, 0, 1}, {4, 1, 0, 1, 1, 2},
        {3, 0, 0, 0, 0, 1}, {3, 1, 0, 0, 0, 3}, {4, 0, 0, 0, 1, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brm::funcVRKImageFormat(c.format, c.memory, c.bitonal, c.grey256, c.rotate), c.code)
            << c.format << c.memory << c.bitonal << c.grey256 << c.rotate;
}

TEST_F(ItemScansTest, ScansRefuseBeforeReadingAnItem) {
    char frontSize[32] = "x", backSize[32] = "x", codeLine[256] = "x", length[32] = "x";
    brm::test::SetScannerState({200, 240, 200, 0});
    EXPECT_EQ(brm::KELDScan(1, const_cast<char*>("f.tif"), frontSize, nullptr, backSize, codeLine, length), -100);
    brm::test::SetScannerState({200, 240, 200, 1});
    for (int side : {0, 8, -1})
        EXPECT_EQ(brm::KELDScan(side, const_cast<char*>("f.tif"), frontSize, nullptr, backSize, codeLine, length),
                  -101);
    EXPECT_EQ(brm::KELDScan(4, const_cast<char*>("f.tif"), frontSize, nullptr, backSize, codeLine, length), -102);
    EXPECT_STREQ(frontSize, "0");
    EXPECT_STREQ(length, "0");

    // The 7200 answers the setup's result and reads nothing.
    brm::test::SetScannerState({200, 7200, 200, 1});
    std::strcpy(frontSize, "x");
    EXPECT_EQ(brm::KELDScan(1, const_cast<char*>("f.tif"), frontSize, nullptr, backSize, codeLine, length), 0);
    EXPECT_STREQ(frontSize, "0");
    EXPECT_STREQ(backSize, "0");
    EXPECT_STREQ(length, "0");
    EXPECT_FALSE(std::filesystem::exists("f.tif"));

    // A rear name of the scan before is not taken for a scan that names none.
    brm::test::SetScannerState({0, 240, 0, 1});
    EXPECT_EQ(brm::KELDScan(3, const_cast<char*>("f.tif"), frontSize, const_cast<char*>("r.tif"), backSize,
                            codeLine, length),
              -125);
    EXPECT_STREQ(brm::sBackFileName, "r.tif");
    EXPECT_EQ(brm::KELDScan(3, const_cast<char*>("g.tif"), frontSize, nullptr, backSize, codeLine, length), -125);
    EXPECT_STREQ(brm::sFrontFileName, "g.tif");
    EXPECT_STREQ(brm::sBackFileName, "");

    // No scanner: -125, and the bitonal memory scan still marks its records as bitonal.
    brm::test::SetScannerState({0, 240, 0, 1});
    Bytes front = Record(40, 20, 8, 200), back = Record(40, 20, 8, 200);
    long fs = 7, bs = 7;
    int cl = 7;
    EXPECT_EQ(brm::KELDScanMemory(1, Head(front), &fs, Head(back), &bs, codeLine, &cl), -125);
    EXPECT_EQ(Head(front)->bitsPerPixel, 1);
    EXPECT_EQ(Head(back)->bitsPerPixel, 1);
    EXPECT_EQ(Head(front)->width, 0);
    EXPECT_EQ(fs, 0);
    EXPECT_EQ(cl, 0);
    EXPECT_EQ(brm::KELDScanMemoryGray(1, Head(front), &fs, Head(back), &bs, codeLine, &cl, 4), -125);
}

TEST_F(ItemScansTest, BitonalRecordsBecomeGroup4Files) {
    Bytes a = Bitonal(421, 97, 5), b = Bitonal(300, 64, 6);
    const Bytes rowsA(a.begin() + 8, a.end()), rowsB(b.begin() + 8, b.end());
    ASSERT_GE(brm::KELDCompressImage("a.tif", Head(a)), 0);
    ASSERT_GE(brm::KELDCompressImage("b.tif", Head(b)), 0);
    int width = 0;
    const auto pages = TiffPages("a.tif", &width);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(width, 421);
    EXPECT_EQ(pages[0], rowsA);
    EXPECT_EQ(brenmar::test::PermissionsOf("a.tif"), 0600u);

    // The library's own files take further pages.
    ASSERT_EQ(brm::KELDCombineTIFFS("a.tif", "b.tif"), 0);
    const auto both = TiffPages("a.tif");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], rowsA);
    EXPECT_EQ(both[1], rowsB);

    // Into memory.
    Bytes area(200000);
    ASSERT_GE(brm::KELDCompressImage(brenmar::test::MemoryName(area).c_str(), Head(a)), 0);
    EXPECT_TRUE((area[0] == 'I' && area[1] == 'I') || (area[0] == 'M' && area[1] == 'M'));

    EXPECT_EQ(brm::KELDCompressImage(nullptr, Head(a)), -103);
    EXPECT_EQ(brm::KELDCompressImage("missing-folder/a.tif", Head(a)), -105);
}

TEST_F(ItemScansTest, FileNamesAreCutAtTheirFirstBlank) {
    Bytes a = Bitonal(64, 32, 1);
    ASSERT_GE(brm::KELDCompressImage("page one.tif", Head(a)), 0);
    EXPECT_TRUE(std::filesystem::exists("page"));
    EXPECT_FALSE(std::filesystem::exists("page one.tif"));
    brm::KELDSetParam(104, 1);
    ASSERT_GE(brm::KELDCompressImage("page one.tif", Head(a)), 0);
    EXPECT_TRUE(std::filesystem::exists("page one.tif"));
}

TEST_F(ItemScansTest, GreyRecordsBecomeJpegFiles) {
    Bytes grey = Record(160, 48, 8, 200);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 160; ++x)
            grey[8 + y * 160 + x] = uint8_t(30 + x + y);
    ASSERT_GE(brm::KELDCompressImageGray("grey.jpg", Head(grey), 4), 0);
    const Jpeg jpeg = DecodeJpeg(brenmar::test::ReadFile("grey.jpg"));
    ASSERT_EQ(jpeg.width, 160);
    ASSERT_EQ(jpeg.height, 48);
    ASSERT_EQ(jpeg.components, 1);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_NEAR(jpeg.pixels[size_t(y) * 160 + x], grey[8 + y * 160 + x], 10) << x << "," << y;

    Bytes colour = Record(32, 16, 24, 200);
    std::fill(colour.begin() + 8, colour.end(), 140);
    ASSERT_GE(brm::KELDCompressImageGray("colour.jpg", Head(colour), 4), 0);
    EXPECT_EQ(DecodeJpeg(brenmar::test::ReadFile("colour.jpg")).components, 3);

    // A record the writers cannot take: refused, the created file left empty.
    for (int bits : {1, 16}) {
        Head(grey)->bitsPerPixel = int16_t(bits);
        EXPECT_EQ(brm::KELDCompressImageGray("bad.jpg", Head(grey), 4), -104) << bits;
        EXPECT_EQ(std::filesystem::file_size("bad.jpg"), 0u);
    }
    Head(grey)->bitsPerPixel = 8;
    Head(grey)->width = 0;
    EXPECT_EQ(brm::KELDCompressImageGray("bad.jpg", Head(grey), 4), -104);
    EXPECT_EQ(brm::KELDCompressImageGray(nullptr, Head(grey), 4), -103);
}

} // namespace
