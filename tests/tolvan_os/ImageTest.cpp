// Bitmap adjustment, the byte-order fix-ups, BMP files and the release of image and snippet sets.

#include "OsTestSupport.h"
#include "TempHome.h"
#include "cmn_images.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace tolvan::test;

namespace {

class OsImages : public pellix::test::TempHomeTest {
protected:
    void SetUp() override { ResetLogSwitches(0); }
    void TearDown() override { ResetLogSwitches(0); }
};

// A DIB in a block of exactly its size: header, palette of paletteEntries, pixels of pixelBytes.
struct Dib {
    std::vector<unsigned char> block;
    tagBITMAPINFOHEADER* header() { return reinterpret_cast<tagBITMAPINFOHEADER*>(block.data()); }
    unsigned char* palette() { return block.data() + 40; }
    unsigned char* pixels() { return FreeImage_GetBits(header()); }
};

Dib MakeDib(int width, int height, int bits, unsigned int paletteEntries, unsigned int pixelBytes) {
    Dib dib;
    dib.block.assign(40 + 4 * paletteEntries + pixelBytes, 0);
    tagBITMAPINFOHEADER* h = dib.header();
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = static_cast<uint16_t>(bits);
    h->biSizeImage = pixelBytes;
    h->biXPelsPerMeter = h->biYPelsPerMeter = 7874;
    h->biClrUsed = paletteEntries;
    return dib;
}

// An 8-bit packed DIB with the grey ramp and the given pixel values.
Dib GreyDib(const std::vector<unsigned char>& values, int width) {
    Dib dib = MakeDib(width, static_cast<int>(values.size()) / width, 8, 256,
                      static_cast<unsigned int>(values.size()));
    for (int i = 0; i < 256; ++i)
        memset(dib.palette() + 4 * i, i, 3);
    memcpy(dib.pixels(), values.data(), values.size());
    return dib;
}

std::vector<unsigned char> Pixels(Dib& dib) {
    return {dib.pixels(), dib.pixels() + dib.header()->biSizeImage};
}

} // namespace

TEST_F(OsImages, AdjustmentMapsGreyValuesAsTheCurvesSay) {
    const std::vector<unsigned char> input = {0, 50, 100, 128, 200, 255, 10, 20};
    const struct {
        int brightness, contrast;
        std::vector<unsigned char> expected;
    } cases[] = {
        {0, 0, {0, 50, 100, 128, 200, 255, 10, 20}},
        {-100, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0, -100, {128, 128, 128, 128, 128, 128, 128, 128}},
        {100, 0, {0, 100, 200, 255, 255, 255, 20, 40}},
        {50, 0, {0, 75, 150, 192, 255, 255, 15, 30}},
        {0, 50, {0, 11, 86, 128, 236, 255, 0, 0}},
        // contrast first, then brightness
        {50, 50, {0, 17, 129, 192, 255, 255, 0, 0}},
    };
    for (const auto& c : cases) {
        Dib dib = GreyDib(input, 4);
        EXPECT_EQ(cmnSetDibAdjustment(dib.block.data(), c.brightness, c.contrast), 1);
        EXPECT_EQ(Pixels(dib), c.expected) << "brightness " << c.brightness << " contrast " << c.contrast;
    }
}

TEST_F(OsImages, AdjustmentRefusesValuesBeyondAHundredAndChangesNothing) {
    LogCapture log;
    const std::vector<unsigned char> input = {1, 2, 3, 4};
    for (auto [brightness, contrast] : {std::pair{101, 0}, {-101, 0}, {0, 101}, {0, -101}}) {
        Dib dib = GreyDib(input, 4);
        EXPECT_EQ(cmnSetDibAdjustment(dib.block.data(), brightness, contrast), 0);
        EXPECT_EQ(Pixels(dib), input);
    }
    EXPECT_EQ(log.count("-> ERROR  : cmnSetDibAdjustment: bad parameter received"), 4u);
    EXPECT_EQ(cmnSetDibAdjustment(nullptr, 0, 0), 0);
    EXPECT_EQ(log.count("-> ERROR  : cmnSetDibAdjustment: null pointer received"), 1u);
}

TEST_F(OsImages, ColouredPaletteIsAdjustedInPlaceOfThePixels) {
    Dib dib = GreyDib({10, 20, 30, 40}, 4);
    dib.palette()[0] = 100; // entry 0: blue 100, green 0, red 0
    ASSERT_EQ(FreeImage_GetColorType(dib.header()), DIB_COLOR_PALETTE);
    EXPECT_EQ(cmnSetDibAdjustment(dib.block.data(), 0, -100), 1);
    EXPECT_EQ(Pixels(dib), (std::vector<unsigned char>{10, 20, 30, 40}));
    EXPECT_EQ(dib.palette()[0], 128);
    EXPECT_EQ(dib.palette()[4 * 200], 128);
}

TEST_F(OsImages, OneAndFourBitBitmapsAreLeftAlone) {
    for (int bits : {1, 4}) {
        Dib dib = MakeDib(8, 2, bits, 1u << bits, 8);
        memset(dib.pixels(), 0x5A, 8);
        unsigned char table[256];
        memset(table, 0, sizeof table);
        EXPECT_EQ(FreeImage_AdjustCurve(dib.header(), table, DIB_CHANNEL_RGB), 0);
        EXPECT_EQ(cmnSetDibAdjustment(dib.block.data(), 50, 50), 1);
        EXPECT_EQ(Pixels(dib), std::vector<unsigned char>(8, 0x5A));
    }
}

TEST_F(OsImages, PackedRowsOfAnOddWidthAreAdjustedWithoutLeavingTheImage) {
    // 5 pixels a row, rows back to back: the padded pitch would walk 9 bytes past the block.
    std::vector<unsigned char> input(15);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<unsigned char>(i * 10);
    Dib dib = GreyDib(input, 5);
    EXPECT_EQ(cmnSetDibAdjustment(dib.block.data(), 100, 0), 1);
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_EQ(Pixels(dib)[i], std::min(255, int(i) * 20)) << i;
}

TEST_F(OsImages, ColourTypesFollowTheTableAndTheAlphaChannel) {
    Dib black = MakeDib(8, 1, 1, 2, 1);
    memset(black.palette() + 4, 255, 3);
    EXPECT_EQ(FreeImage_GetColorType(black.header()), DIB_COLOR_MIN_IS_BLACK);
    Dib white = MakeDib(8, 1, 1, 2, 1);
    memset(white.palette(), 255, 3);
    EXPECT_EQ(FreeImage_GetColorType(white.header()), DIB_COLOR_MIN_IS_WHITE);
    Dib reversed = MakeDib(4, 1, 8, 256, 4);
    for (int i = 0; i < 256; ++i)
        memset(reversed.palette() + 4 * i, 255 - i, 3);
    EXPECT_EQ(FreeImage_GetColorType(reversed.header()), DIB_COLOR_MIN_IS_WHITE);
    EXPECT_EQ(FreeImage_GetColorType(MakeDib(4, 1, 8, 0, 4).header()), DIB_COLOR_MIN_IS_BLACK)
        << "empty table";
    EXPECT_EQ(FreeImage_GetColorType(MakeDib(4, 1, 24, 0, 12).header()), DIB_COLOR_RGB);

    Dib rgba = MakeDib(3, 2, 32, 0, 24);
    memset(rgba.pixels(), 255, 24);
    EXPECT_EQ(FreeImage_GetColorType(rgba.header()), DIB_COLOR_RGB);
    rgba.pixels()[4 * 4 + 3] = 254;
    EXPECT_EQ(FreeImage_GetColorType(rgba.header()), DIB_COLOR_RGB_ALPHA);
}

TEST_F(OsImages, ColourDibAdjustsTheChannelAsked) {
    Dib dib = MakeDib(2, 1, 24, 0, 6);
    const unsigned char input[6] = {10, 20, 30, 40, 50, 60};
    memcpy(dib.pixels(), input, 6);
    unsigned char doubled[256];
    for (int i = 0; i < 256; ++i)
        doubled[i] = static_cast<unsigned char>(std::min(255, 2 * i));
    EXPECT_EQ(FreeImage_AdjustCurve(dib.header(), doubled, DIB_CHANNEL_RED), 1);
    EXPECT_EQ(Pixels(dib), (std::vector<unsigned char>{10, 20, 60, 40, 50, 120}));
    EXPECT_EQ(FreeImage_AdjustCurve(dib.header(), doubled, DIB_CHANNEL_ALPHA), 1) << "no alpha in 24 bits";
    EXPECT_EQ(Pixels(dib), (std::vector<unsigned char>{10, 20, 60, 40, 50, 120}));
}

TEST_F(OsImages, GeometryOfTheRows) {
    Dib dib = MakeDib(5, 3, 8, 256, 15);
    EXPECT_EQ(FreeImage_GetLine(dib.header()), 5u);
    EXPECT_EQ(FreeImage_GetPitch(dib.header()), 8u);
    EXPECT_EQ(FreeImage_GetBits(dib.header()), dib.block.data() + 40 + 1024);
    EXPECT_EQ(FreeImage_GetScanLine(dib.header(), 2), dib.block.data() + 40 + 1024 + 16);
    EXPECT_EQ(FreeImage_GetPalette(dib.header()), dib.block.data() + 40);
    EXPECT_EQ(FreeImage_GetPalette(MakeDib(5, 3, 24, 0, 45).header()), nullptr);
    EXPECT_EQ(FreeImage_GetLine(nullptr), 0u);
    EXPECT_EQ(FreeImage_GetPitch(MakeDib(7, 1, 1, 2, 1).header()), 4u);
}

TEST_F(OsImages, ByteOrderFixUpsLeaveEveryByteOnThisHost) {
    std::vector<unsigned char> bmp(200);
    for (size_t i = 0; i < bmp.size(); ++i)
        bmp[i] = static_cast<unsigned char>(i * 7);
    bmp[0] = 'B';
    bmp[1] = 'M';
    std::vector<unsigned char> copy = bmp;
    _CompressedImage entries[SKAPI_SNIPPET_SET_ENTRIES] = {};
    entries[0] = {bmp.data(), static_cast<uint32_t>(bmp.size())};
    _ImagesStruct set{1, entries, 0};
    cmnAdjustImagesEndianness(&set);
    cmnAdjustSnippetsEndianness(&set);
    cmnAdjustImageEndianness(bmp.data(), static_cast<int>(bmp.size()));
    cmnAdjustImagesEndianness(nullptr);
    EXPECT_EQ(bmp, copy);
}

namespace {

struct BmpFile {
    tagBITMAPFILEHEADER fileHeader;
    tagBITMAPINFOHEADER info;
    std::vector<unsigned char> rest;
};

BmpFile ReadBmp(const std::filesystem::path& path) {
    std::string bytes = pellix::test::ReadFile(path);
    BmpFile file{};
    if (bytes.size() < 54)
        return file;
    memcpy(&file.fileHeader, bytes.data(), 14);
    memcpy(&file.info, bytes.data() + 14, 40);
    file.rest.assign(bytes.begin() + 54, bytes.end());
    return file;
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

} // namespace

TEST_F(OsImages, SavedBitmapsReadBackWithTheirTableAndPixelsAndOnlyTheirOwnerMayReadThem) {
    const struct {
        int bits;
        unsigned int paletteEntries;
        uint32_t pixelOffset;
    } cases[] = {{8, 256, 1078}, {1, 2, 62}, {24, 0, 54}, {4, 16, 118}};
    mode_t oldMask = umask(0);
    for (const auto& c : cases) {
        const unsigned int pixelBytes = 24;
        Dib dib = MakeDib(c.bits == 24 ? 2 : 8, 3, c.bits, c.paletteEntries, pixelBytes);
        for (unsigned int i = 0; i < 4 * c.paletteEntries; ++i)
            dib.palette()[i] = static_cast<unsigned char>(i * 3);
        for (unsigned int i = 0; i < pixelBytes; ++i)
            dib.pixels()[i] = static_cast<unsigned char>(200 - i);
        auto path = home() / ("saved" + std::to_string(c.bits) + ".bmp");
        LogCapture log;
        ASSERT_EQ(cmnSaveBitmap(path.c_str(), dib.header(), dib.pixels(), pixelBytes), 1);
        EXPECT_EQ(log.count("-> MESS   : created the file '" + path.string() + "'"), 1u);
        EXPECT_EQ(ModeOf(path), 0600u);
        BmpFile file = ReadBmp(path);
        // Packed fields: copied out before they are compared.
        const uint16_t type = file.fileHeader.bfType;
        const uint32_t offset = file.fileHeader.bfOffBits;
        const uint32_t fileSize = file.fileHeader.bfSize;
        EXPECT_EQ(type, 0x4D42);
        EXPECT_EQ(offset, c.pixelOffset) << c.bits;
        EXPECT_EQ(fileSize, c.pixelOffset + pixelBytes);
        EXPECT_EQ(std::filesystem::file_size(path), c.pixelOffset + pixelBytes);
        EXPECT_EQ(memcmp(&file.info, dib.header(), 40), 0);
        std::vector<unsigned char> expected(dib.palette(), dib.palette() + 4 * c.paletteEntries);
        expected.insert(expected.end(), dib.pixels(), dib.pixels() + pixelBytes);
        EXPECT_EQ(file.rest, expected);
    }
    umask(oldMask);
}

TEST_F(OsImages, SavingRefusesNullsAndReportsAFileThatCannotBeMade) {
    LogCapture log;
    Dib dib = MakeDib(8, 1, 8, 256, 8);
    EXPECT_EQ(cmnSaveBitmap((home() / "x.bmp").c_str(), nullptr, dib.pixels(), 8), 0);
    EXPECT_EQ(cmnSaveBitmap((home() / "x.bmp").c_str(), dib.header(), nullptr, 8), 0);
    EXPECT_EQ(log.count("-> ERROR  : Null pointer received"), 2u);
    auto path = home() / "no" / "folder.bmp";
    EXPECT_EQ(cmnSaveBitmap(path.c_str(), dib.header(), dib.pixels(), 8), 0);
    EXPECT_EQ(log.count("-> ERROR  : cannot create the file '" + path.string() + "'"), 1u);
}

namespace {

_ImagesStruct* NewSet(int entries, std::initializer_list<int> filled) {
    auto* set = static_cast<_ImagesStruct*>(cmnMalloc(sizeof(_ImagesStruct)));
    set->Images =
        static_cast<_CompressedImage*>(cmnMalloc(entries * static_cast<int>(sizeof(_CompressedImage))));
    for (int i : filled) {
        set->Images[i].pBuffer = static_cast<unsigned char*>(cmnMalloc(100));
        set->Images[i].BufferLen = 100;
    }
    return set;
}

} // namespace

// Under AddressSanitizer these also show that every block is freed once and nothing leaks.
TEST_F(OsImages, ImageAndSnippetSetsAreReleasedWithEveryBuffer) {
    cmnFreeImagesBuffer(NewSet(SKAPI_IMAGE_SET_ENTRIES, {0, 2, 4}));
    cmnFreeSnippetBuffer(NewSet(SKAPI_SNIPPET_SET_ENTRIES, {0, 5, 9}));
    auto* bare = static_cast<_ImagesStruct*>(cmnMalloc(sizeof(_ImagesStruct)));
    cmnFreeImagesBuffer(bare);
    bare = static_cast<_ImagesStruct*>(cmnMalloc(sizeof(_ImagesStruct)));
    cmnFreeSnippetBuffer(bare);
    cmnFreeImagesBuffer(nullptr);
    cmnFreeSnippetBuffer(nullptr);
}
