// Verifying a magnetic code line against an image: the grey band reduced to a bitonal record, and
// the merged line written over the magnetic one.
#include "BrenmarTestSupport.h"
#include "OpticalTestSupport.h"
#include "ParamStore.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace optical::test;
using brm::micr::optical::GreyBand;
using brm::micr::optical::GreySource;

class ImageMicrVerify : public brenmar::test::BrenmarTest {
protected:
    ImageMicrVerify() {
        InitialisedScanner();
        brm::KELDSetParam(167, 250);
        brm::KELDSetParam(118, 96); // the ini default
    }

    static bool BandInk(const KELDMemImage* band, int x, int y) {
        const int stride = (band->width + 7) / 8;
        return (KeldPixels(band)[size_t(y) * size_t(stride) + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
    }
};

// A grey record of the given depth with every pixel `paper` and the listed pixels `ink`.
std::vector<uint8_t> GreyRecord(int width, int height, int bits, int dpi, uint8_t paper,
                                const std::vector<std::tuple<int, int, uint8_t>>& pixels = {}) {
    std::vector<uint8_t> record = e13blines::Record(width, height, bits, dpi);
    const size_t rowBytes = bits == 4 ? size_t(width + 1) / 2 : size_t(width);
    std::memset(record.data() + 8, bits == 4 ? (paper & 0xF0) | (paper >> 4) : paper, record.size() - 8);
    for (const auto& [x, y, value] : pixels) {
        uint8_t& b = record[8 + size_t(y) * rowBytes + size_t(bits == 4 ? x / 2 : x)];
        if (bits == 8)
            b = value;
        else if (x % 2 == 0)
            b = uint8_t((b & 0x0F) | (value & 0xF0));
        else
            b = uint8_t((b & 0xF0) | (value & 0x0F));
    }
    return record;
}

GreySource SourceOf(const std::vector<uint8_t>& record) {
    const KELDMemImage* image = AsImage(record);
    const size_t rowBytes = image->bitsPerPixel == 4 ? size_t(image->width + 1) / 2 : size_t(image->width);
    return {KeldPixels(image), image->width, image->height, image->bitsPerPixel, image->resolution, rowBytes, false};
}

TEST_F(ImageMicrVerify, TheBandOfAGreyImageBecomesABitonalRecord) {
    // 200 dpi, 8 bits: the last 160 rows; 95 is ink under the default threshold, 96 paper.
    const std::vector<uint8_t> grey = GreyRecord(64, 400, 8, 200, 255, {{3, 240, 95}, {4, 240, 96}, {5, 239, 0}});
    int failure = 1;
    ASSERT_EQ(brm::KELDGetParam(118), 96);
    const auto band = GreyBand(SourceOf(grey), brm::KELDGetParam(118), failure);
    ASSERT_TRUE(band);
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(band->width, 64);
    EXPECT_EQ(band->height, 160);
    EXPECT_EQ(band->bitsPerPixel, 1);
    EXPECT_EQ(band->resolution, 200);
    EXPECT_TRUE(BandInk(band.get(), 3, 0));
    EXPECT_FALSE(BandInk(band.get(), 4, 0));
    int inked = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 64; ++x)
            inked += BandInk(band.get(), x, y);
    EXPECT_EQ(inked, 1); // row 239 lies above the band
}

TEST_F(ImageMicrVerify, OneHundredDpiIsDoubledBothWays) {
    const std::vector<uint8_t> grey = GreyRecord(800, 100, 8, 100, 255, {{10, 20, 0}, {799, 99, 0}});
    int failure = 1;
    const auto band = GreyBand(SourceOf(grey), 96, failure);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->width, 1600);
    EXPECT_EQ(band->height, 160);
    // Image row 20 is band row 0 of the last 80 rows: output rows 0 and 1, columns 20 and 21.
    for (int y : {0, 1})
        for (int x : {20, 21})
            EXPECT_TRUE(BandInk(band.get(), x, y)) << x << "," << y;
    EXPECT_FALSE(BandInk(band.get(), 20, 2));
    EXPECT_TRUE(BandInk(band.get(), 1599, 159));
    EXPECT_TRUE(BandInk(band.get(), 1598, 158));
}

TEST_F(ImageMicrVerify, FourBitHalvesAreComparedWithTheThresholdAndASixteenthOfIt) {
    // High half 0x50 is below 96, low half 0x7 is not below 6.
    std::vector<uint8_t> grey = GreyRecord(8, 160, 4, 200, 0xFF);
    grey[8 + 4 * 100] = 0x57;
    grey[8 + 4 * 101] = 0xF5;
    int failure = 1;
    const auto band = GreyBand(SourceOf(grey), 96, failure);
    ASSERT_TRUE(band);
    EXPECT_TRUE(BandInk(band.get(), 0, 100));
    EXPECT_FALSE(BandInk(band.get(), 1, 100));
    EXPECT_FALSE(BandInk(band.get(), 0, 101));
    EXPECT_TRUE(BandInk(band.get(), 1, 101));
}

TEST_F(ImageMicrVerify, ShortImagesAndOddWidthsStayInsideTheImage) {
    // 80 rows at 200 dpi: the band's first 80 rows are white, the image fills the rest; an odd
    // width leaves the spare bits of each row white.
    const std::vector<uint8_t> grey = GreyRecord(13, 80, 8, 200, 0);
    int failure = 1;
    const auto band = GreyBand(SourceOf(grey), 96, failure);
    ASSERT_TRUE(band);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(BandInk(band.get(), x, y), y >= 80 && x < 13) << x << "," << y;
    // The bitmap variant reads the stored rows bottom up.
    std::vector<uint8_t> bits(size_t(16) * 90, 255);
    bits[0] = 0; // the image's last row
    const GreySource dib{bits.data(), 13, 90, 8, 200, 16, true};
    const auto fromDib = GreyBand(dib, 96, failure);
    ASSERT_TRUE(fromDib);
    EXPECT_TRUE(BandInk(fromDib.get(), 0, 159));
    EXPECT_FALSE(BandInk(fromDib.get(), 0, 70));
}

TEST_F(ImageMicrVerify, OtherDepthsAndResolutionsAreNotRead) {
    int failure = 0;
    for (const auto& [bits, dpi] : std::vector<std::pair<int, int>>{{8, 300}, {24, 200}, {1, 200}, {4, 240}}) {
        const std::vector<uint8_t> grey = GreyRecord(64, 200, bits == 24 ? 8 : bits, dpi, 0);
        std::vector<uint8_t> copy = grey;
        reinterpret_cast<KELDMemImage*>(copy.data())->bitsPerPixel = int16_t(bits);
        EXPECT_FALSE(GreyBand(SourceOf(copy), 96, failure)) << bits << "@" << dpi;
        EXPECT_EQ(failure, 2);
        char magnetic[256] = ":123456789: 1234<";
        const int ocr = iTotalChecksOCR;
        EXPECT_EQ(VerifyGrayImageMICR(AsImage(copy), magnetic), 2);
        EXPECT_EQ(std::string(magnetic), ":123456789: 1234<");
        EXPECT_EQ(iTotalChecksOCR, ocr);
    }
}

// A rendered line as an 8-bit grey record: ink at `inkLevel`, paper white.
std::vector<uint8_t> GreyLine(const std::string& text, uint8_t inkLevel) {
    e13blines::Settings settings;
    const std::vector<uint8_t> bitonal = e13blines::Render(text, settings);
    const KELDMemImage* image = AsImage(bitonal);
    std::vector<uint8_t> grey = GreyRecord(image->width, image->height, 8, 200, 255);
    const int stride = (image->width + 7) / 8;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            if (KeldPixels(image)[size_t(y) * size_t(stride) + size_t(x / 8)] & (0x80 >> (x % 8)))
                grey[8 + size_t(y) * size_t(image->width) + size_t(x)] = inkLevel;
    return grey;
}

TEST_F(ImageMicrVerify, AReadLineIsMergedIntoTheMagneticOne) {
    // The magnetic line has two rejects; the image carries the line in full.
    const std::string text = "1029384756 8712";
    char magnetic[256] = "10293@4756 87@2";
    EXPECT_EQ(VerifyGrayImageMICR(AsImage(GreyLine(text, 95)), magnetic), 0);
    EXPECT_EQ(std::string(magnetic), text);
    EXPECT_NE(iVerifiedMask, 0);

    // Ink at the threshold is paper: nothing read, the magnetic line and the status stay.
    const int status = LastCheckMicrStatus();
    const int unocr = iTotalChecksUnOCR;
    char unread[256] = "10293@4756 87@2";
    EXPECT_EQ(VerifyGrayImageMICR(AsImage(GreyLine(text, 96)), unread), 6);
    EXPECT_EQ(std::string(unread), "10293@4756 87@2");
    EXPECT_EQ(LastCheckMicrStatus(), status);
    EXPECT_EQ(iTotalChecksUnOCR, unocr + 1);

    // The variant with the caller's buffers and threshold.
    char m[256] = "10293@4756 87@2", optical[256], confidence[256], result[256];
    int done = 7;
    EXPECT_EQ(VerifyGrayImageMICROut(AsImage(GreyLine(text, 150)), m, optical, confidence, result, 160, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(std::string(result), text);
    EXPECT_EQ(std::string(m), text);
    EXPECT_EQ(std::strlen(optical), std::strlen(confidence));

    // The bitonal record entry.
    e13blines::Settings settings;
    char b[256] = "10293@4756 87@2";
    EXPECT_EQ(VerifyBitonalImageMICRMem(AsImage(e13blines::Render(text, settings)), b), 0);
    EXPECT_EQ(std::string(b), text);
}

} // namespace
