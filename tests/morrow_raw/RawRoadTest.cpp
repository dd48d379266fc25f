// The MR-T4 road in raw mode: an application drives libPellix.so with the Morrow bundle; the
// simulated MR-T4 in raw mode is calibrated by the stand-in driver through the chain at start-up,
// and its 12-bit packed duplex rows come back as pages through the chain's shading and assembly.

#include "MRT4SimCommands.h"
#include "MorrowRoadFixture.h"
#include "Pages.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <fstream>

namespace pellix::test::morrow {
namespace {

namespace fs = std::filesystem;

constexpr int kDpi = 300;
// The grey level of the white platen after shading: the grey gain target over 16.
constexpr double kPlatenGrey = 4030.0 / 16.0;

struct Decoded {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0;
    std::vector<uint8_t> pixels; // 8-bit pages
    size_t inked = 0;            // black pixels of a bilevel page
};

Decoded ReadTiff(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    Decoded d;
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (tiff == nullptr)
        return d;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &d.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &d.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &d.samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &d.photometric);
    uint16_t compression = 0;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_JPEG && d.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < d.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y) < 0)
            break;
        if (d.bits == 8)
            d.pixels.insert(d.pixels.end(), line.begin(), line.begin() + long(d.width) * d.samples);
        if (d.bits == 1)
            for (uint32_t x = 0; x < d.width; ++x)
                d.inked += ((line[x / 8] >> (7 - x % 8)) & 1) == (d.photometric == PHOTOMETRIC_MINISWHITE);
    }
    TIFFClose(tiff);
    return d;
}

class MorrowRawRoad : public MorrowRoadRun {
protected:
    // Raw form 1: 12-bit packed rows; 2: one JPEG stream a side.
    void InstallRaw(uint8_t form = 1) {
        ASSERT_NO_FATAL_FAILURE(Install());
        const fs::path drivers = m_Bundle / "drivers", built = MORROW_RAW_DRIVERS;
        for (const char* file : {"MsdCoreRaw.so", "libPixvoMRT4.so", "libMrlIp.so"})
            InstallFile(built / file, drivers / file);
        MRT4SimConfig config{};
        config.protocol = 1;
        config.raw = form;
        sim.attach(&config);
    }
    // The document Documents() put in the hopper as `i`-th (1 the first).
    static MRT4SimDocument Document(int i) {
        MRT4SimDocument doc{};
        std::snprintf(doc.codeLine, sizeof doc.codeLine, "<%09d<1234567890%02d:", 100000000 + i, i);
        return doc;
    }
    size_t Calibrations() const {
        size_t n = 0;
        for (int opcode : sim.Commands())
            n += opcode == MRT4_OP_CALIBRATE;
        return n;
    }
};

// Peak signal to noise ratio of a page against the generated side under the platen's white.
double Psnr(const Decoded& page, const mrt4sim::Page& side) {
    double error = 0;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            const double paper = x < side.width && y < side.height ? side.data[size_t(y) * side.sync + x] : 255.0;
            const double d = page.pixels[size_t(y) * page.width + x] - paper / 255.0 * kPlatenGrey;
            error += d * d;
        }
    const double mse = error / (double(page.width) * page.height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(MorrowRawRoad, DuplexGreyItemsMatchTheGeneratedPages) {
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    Documents(2);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    EXPECT_GE(Calibrations(), 12u) << "seven calibration scans, four references, the page registers";
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.micr, Translated(int(item.id)));
        for (long side = 0; side < 2; ++side) {
            const Decoded page = ReadTiff(home() / "side.tif", item.Image(side, 1));
            ASSERT_EQ(page.bits, 8) << "side " << side;
            ASSERT_EQ(page.samples, 1);
            ASSERT_EQ(page.pixels.size(), size_t(page.width) * page.height);
            const mrt4sim::Page generated = mrt4sim::DrawSide(Document(int(item.id)), int(side), 8, 1, kDpi);
            EXPECT_EQ(page.height, generated.height);
            EXPECT_GE(page.width, generated.width);
            const double psnr = Psnr(page, generated);
            std::printf("side %ld of item %ld: %.1f dB\n", side, long(item.id), psnr);
            EXPECT_GE(psnr, 35.0) << "side " << side;
        }
    }
}

TEST_F(MorrowRawRoad, DuplexGreyJpegItemsMatchTheGeneratedPages) {
    ASSERT_NO_FATAL_FAILURE(InstallRaw(2));
    Documents(2);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items)
        for (long side = 0; side < 2; ++side) {
            const Decoded page = ReadTiff(home() / "side.tif", item.Image(side, 1));
            ASSERT_EQ(page.bits, 8) << "side " << side;
            ASSERT_EQ(page.pixels.size(), size_t(page.width) * page.height);
            const mrt4sim::Page generated = mrt4sim::DrawSide(Document(int(item.id)), int(side), 8, 1, kDpi);
            EXPECT_EQ(page.height, generated.height);
            const double psnr = Psnr(page, generated);
            std::printf("JPEG: side %ld of item %ld: %.1f dB\n", side, long(item.id), psnr);
            EXPECT_GE(psnr, 35.0) << "side " << side;
        }
}

// A colour page against the generated side under the platen's colour (the colour gain targets
// over 16).
double ColourPsnr(const Decoded& page, const mrt4sim::Page& side) {
    const double platen[3] = {3845.0 / 16, 4020.0 / 16, 4025.0 / 16};
    double error = 0;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                const double paper =
                    x < side.width && y < side.height ? side.data[size_t(y) * side.sync + 3 * x + c] : 255.0;
                const double d = page.pixels[(size_t(y) * page.width + x) * 3 + c] - paper / 255.0 * platen[c];
                error += d * d;
            }
    const double mse = error / (3.0 * page.width * page.height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class MorrowRawRoadColour : public MorrowRawRoad, public ::testing::WithParamInterface<int> {};

TEST_P(MorrowRawRoadColour, DuplexColourItemsMatchTheGeneratedPages) {
    ASSERT_NO_FATAL_FAILURE(InstallRaw(uint8_t(GetParam())));
    Documents(1);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage3", "NeedRearImage3"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 1u);
    for (long side = 0; side < 2; ++side) {
        const Decoded page = ReadTiff(home() / "side.tif", items[0].Image(side, 2));
        ASSERT_EQ(page.bits, 8) << "side " << side;
        ASSERT_EQ(page.samples, 3);
        ASSERT_EQ(page.pixels.size(), size_t(page.width) * page.height * 3);
        const mrt4sim::Page generated = mrt4sim::DrawSide(Document(1), int(side), 8, 3, kDpi);
        const double psnr = ColourPsnr(page, generated);
        std::printf("colour form %d: side %ld: %.1f dB\n", GetParam(), side, psnr);
        EXPECT_GE(psnr, 35.0) << "side " << side;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, MorrowRawRoadColour, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? std::string("PackedRows") : std::string("Jpeg"); });

TEST_F(MorrowRawRoad, BitonalItemsGoThroughGreyToBilevel) {
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    Documents(2);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1", "NeedRearImage1"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items) {
        const Decoded front = ReadTiff(home() / "side.tif", item.Image(0, 0));
        const Decoded back = ReadTiff(home() / "side.tif", item.Image(1, 0));
        EXPECT_EQ(front.bits, 1);
        EXPECT_GT(front.inked, 1000u) << "the code line";
        EXPECT_EQ(back.inked, 0u) << "blank paper";
    }
}

} // namespace
} // namespace pellix::test::morrow
