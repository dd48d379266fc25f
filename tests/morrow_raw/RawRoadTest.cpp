// The MR-T4 road in raw mode: an application drives libPellix.so with the Morrow bundle; the
// simulated MR-T4 in raw mode is calibrated by the stand-in driver through the chain at start-up,
// and its 12-bit packed duplex rows come back as pages through the chain's shading and assembly,
// at the resolution asked, grey pages through colour to grey, with the MR-T4's tone tables.

#include "MRT4SimCommands.h"
#include "MorrowRoadFixture.h"
#include "Pages.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

namespace pellix::test::morrow {
namespace {

namespace fs = std::filesystem;

// Raw pages are read at 300 dpi across the whole sensor, 6.5 inches.
constexpr int kScanDpi = 300;
constexpr long kSensorWidth = 1950;
// The white platen after shading: the colour gain targets over 16.
constexpr double kPlaten[3] = {3845.0 / 16, 4020.0 / 16, 4025.0 / 16};

// The MR-T4's tone tables for a brightness (1 to 255) and a contrast index (1 to 7): the grey
// curve a straight line, the colour curve a power of 1/2.2; entries truncated, then limited.
std::array<uint8_t, 256> ToneTable(bool colour, int brightness, int contrast) {
    static constexpr double g[7] = {0.85, 0.90, 0.95, 1.00, 1.05, 1.10, 1.15};
    const double gain = g[contrast - 1];
    std::array<uint8_t, 256> table{};
    for (int x = 0; x < 256; ++x) {
        double v = 0;
        if (colour) {
            v = gain * 330.0 * std::pow(x / 255.0, 1.0 / 2.2) - 64.0 + (brightness - 128) * 128.0 / 127.0 + 0.5;
        } else {
            const double k = brightness < 128 ? 136.0 / 127.0 : 120.0 / 127.0;
            v = (brightness - 128) * k + 8.0 + x * (265.0 * gain) / 255.0 + 0.5;
        }
        table[size_t(x)] = uint8_t(std::clamp(std::trunc(v), 0.0, 255.0));
    }
    return table;
}

// The input elements (pixels or lines) each of `out` output elements averages when `in` are
// reduced to `out` (out > in / 2): blocks closed by an error walk of out - 1 steps against
// in - 1, each output the plain mean of its block; equal counts keep every element.
std::vector<std::vector<long>> Blocks(long out, long in) {
    std::vector<std::vector<long>> blocks;
    std::vector<long> block;
    const long a = out - 1, b = in - 1;
    long e = 0, s = 0;
    for (long i = 0; i < in; ++i) {
        block.push_back(i);
        e += a;
        if (out >= in || e - s >= b - a) {
            s += b;
            blocks.push_back(block);
            block.clear();
        }
    }
    return blocks;
}

struct Decoded {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0;
    float xdpi = 0, ydpi = 0;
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
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &d.xdpi);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &d.ydpi);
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
        for (const char* file : {"MsdCoreRaw.so", "libPixvoMRT4.so", "libMrlIp.so", "libMrlMocr.so", "libMrlWin.so",
                                 "libMrlMicr.so", "libGlyvon.so"})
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

// Peak signal to noise ratio of a page against the generated colour side as the sensor sees it
// under the platen's white (the platen beyond the document), made grey by the luma weights for a
// grey page, averaged down to the page's size and mapped through the tone table.
double Psnr(const Decoded& page, const mrt4sim::Page& side, const std::array<uint8_t, 256>& table) {
    const uint32_t samples = page.samples;
    const auto level = [&](long x, long y, uint32_t c) {
        const double paper = x < long(side.width) && y < long(side.height) ? side.data[size_t(y) * side.sync + 3 * size_t(x) + c] : 255.0;
        return paper / 255.0 * kPlaten[c];
    };
    const auto scanned = [&](long x, long y, uint32_t c) {
        if (samples == 3)
            return level(x, y, c);
        return (299 * level(x, y, 0) + 587 * level(x, y, 1) + 114 * level(x, y, 2)) / 1000;
    };
    const auto columns = Blocks(page.width, kSensorWidth), rows = Blocks(page.height, long(side.height));
    if (columns.size() < page.width || rows.size() < page.height)
        return 0;
    double error = 0;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            for (uint32_t c = 0; c < samples; ++c) {
                double v = 0;
                for (long sy : rows[y])
                    for (long sx : columns[x])
                        v += scanned(sx, sy, c);
                v /= double(rows[y].size() * columns[x].size());
                const double d = page.pixels[(size_t(y) * page.width + x) * samples + c] -
                                 table[size_t(std::clamp(std::lround(v), 0L, 255L))];
                error += d * d;
            }
    const double mse = error / (double(page.width) * page.height * samples);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// What a side of a pocketed item must be: the size and resolution `dpi` implies for the 300 dpi
// scan of the whole sensor and the generated side, grey or colour, and its pixels those of the
// generated side averaged down to `dpi` and mapped through the side's tone table.
struct Expected {
    int dpi = 200;
    bool colour = false;
    int brightness = 128, contrast = 4;
};

void CheckSide(const std::string& bytes, const fs::path& file, const MRT4SimDocument& document, long side,
               const Expected& e, const char* what) {
    SCOPED_TRACE(std::string(what) + " side " + std::to_string(side));
    const Decoded page = ReadTiff(file, bytes);
    ASSERT_EQ(page.bits, 8);
    ASSERT_EQ(page.samples, e.colour ? 3 : 1);
    ASSERT_EQ(page.pixels.size(), size_t(page.width) * page.height * page.samples);
    const mrt4sim::Page generated = mrt4sim::DrawSide(document, int(side), 8, 3, kScanDpi);
    EXPECT_EQ(long(page.width), e.dpi * kSensorWidth / kScanDpi);
    EXPECT_EQ(long(page.height), e.dpi * long(generated.height) / kScanDpi);
    EXPECT_FLOAT_EQ(page.xdpi, float(e.dpi));
    EXPECT_FLOAT_EQ(page.ydpi, float(e.dpi));
    const double psnr = Psnr(page, generated, ToneTable(e.colour, e.brightness, e.contrast));
    std::printf("%s: side %ld, %u x %u at %d dpi: %.1f dB\n", what, side, page.width, page.height, e.dpi, psnr);
    EXPECT_GE(psnr, 35.0);
}

// The plug-in's defaults: 200 dpi, brightness 128, contrast 4.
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
        for (long side = 0; side < 2; ++side)
            CheckSide(item.Image(side, 1), home() / "side.tif", Document(int(item.id)), side, Expected{}, "grey");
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
        for (long side = 0; side < 2; ++side)
            CheckSide(item.Image(side, 1), home() / "side.tif", Document(int(item.id)), side, Expected{}, "JPEG grey");
}

// Each side's brightness and contrast give that side's tone table; the resolution asked is kept.
struct Asked {
    const char* name;
    const char* section; // the front image kind's section, which holds the resolution
    const char* wanted[2];
    int dpi;
    bool colour;
    int brightness[2], contrast[2];
};

void PrintTo(const Asked& a, std::ostream* os) { *os << a.name; }

class MorrowRawRoadAsked : public MorrowRawRoad, public ::testing::WithParamInterface<Asked> {};

TEST_P(MorrowRawRoadAsked, ItemsComeAtTheResolutionAndToneAsked) {
    const Asked& a = GetParam();
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    Documents(1);
    const std::string dpi = std::to_string(a.dpi), b0 = std::to_string(a.brightness[0]),
                      b1 = std::to_string(a.brightness[1]), c0 = std::to_string(a.contrast[0]),
                      c1 = std::to_string(a.contrast[1]);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({a.wanted[0], a.wanted[1]}),
                                  {{a.section, "Resolution", dpi.c_str()},
                                   {"Imaging", "FrontBrightness", b0.c_str()},
                                   {"Imaging", "BackBrightness", b1.c_str()},
                                   {"Imaging", "FrontContrast", c0.c_str()},
                                   {"Imaging", "BackContrast", c1.c_str()}}));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 1u);
    for (long side = 0; side < 2; ++side)
        CheckSide(items[0].Image(side, a.colour ? 2 : 1), home() / "side.tif", Document(1), side,
                  Expected{a.dpi, a.colour, a.brightness[side], a.contrast[side]}, a.name);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MorrowRawRoadAsked,
    ::testing::Values(
        Asked{"Grey200", "FrontGrayscaleImage", {"NeedFrontImage2", "NeedRearImage2"}, 200, false, {100, 90}, {3, 2}},
        Asked{"Colour200", "FrontColorImage", {"NeedFrontImage3", "NeedRearImage3"}, 200, true, {140, 110}, {5, 2}},
        Asked{"Grey300", "FrontGrayscaleImage", {"NeedFrontImage2", "NeedRearImage2"}, 300, false, {128, 60}, {4, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

class MorrowRawRoadColour : public MorrowRawRoad, public ::testing::WithParamInterface<int> {};

TEST_P(MorrowRawRoadColour, DuplexColourItemsMatchTheGeneratedPages) {
    ASSERT_NO_FATAL_FAILURE(InstallRaw(uint8_t(GetParam())));
    Documents(1);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage3", "NeedRearImage3"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 1u);
    Expected colour;
    colour.colour = true;
    for (long side = 0; side < 2; ++side)
        CheckSide(items[0].Image(side, 2), home() / "side.tif", Document(1), side, colour,
                  GetParam() == 1 ? "colour rows" : "colour JPEG");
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
