// The MR-T4 road in raw mode: an application drives libPellix.so with the Morrow bundle; the
// simulated MR-T4 in raw mode is calibrated by the stand-in driver through the chain at start-up,
// and its 12-bit packed duplex rows of checks travelling lengthwise on the dark plate come back as
// upright pages through the chain's shading and assembly, at the resolution asked, grey pages
// through colour to grey, with the MR-T4's tone tables.

#include "MRT4SimCommands.h"
#include "MorrowRoadFixture.h"
#include "RawPages.h"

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
// Pages kept for a look when MORROW_RAW_KEEP names a folder.
void Keep(const std::string& bytes, const std::string& name) {
    if (const char* folder = std::getenv("MORROW_RAW_KEEP"))
        std::ofstream(fs::path(folder) / name, std::ios::binary) << bytes;
}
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
    std::vector<uint8_t> pixels; // 8-bit pages; bilevel pages one byte a pixel, 1 black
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
            for (uint32_t x = 0; x < d.width; ++x) {
                const bool black = ((line[x / 8] >> (7 - x % 8)) & 1) == (d.photometric == PHOTOMETRIC_MINISWHITE);
                d.pixels.push_back(black ? 1 : 0);
                d.inked += black;
            }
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

// Peak signal to noise ratio of a page against the generated colour side as the sensor sees it
// (levels over the white calibration target, under the platen's white gains), made grey by the
// luma weights for a grey page, averaged down to the page's resolution, turned upright (a quarter
// turn clockwise on the front, anticlockwise on the back) and mapped through the tone table. The
// page files are JPEG-compressed: pixels within 2 of a sharp edge of the expected page (the
// sheet's outline, the printed line) are left out, where the compression's ringing lies; so is the
// dark plate, which the shading takes to its black.
double Psnr(const Decoded& page, const mrt4sim::Page& side, long sideIndex, const std::array<uint8_t, 256>& table) {
    const uint32_t samples = page.samples;
    const auto level = [&](long x, long y, uint32_t c) {
        return side.data[size_t(y) * side.sync + 3 * size_t(x) + c] / 255.0 * kPlaten[c];
    };
    const auto scanned = [&](long x, long y, uint32_t c) {
        if (samples == 3)
            return level(x, y, c);
        return (299 * level(x, y, 0) + 587 * level(x, y, 1) + 114 * level(x, y, 2)) / 1000;
    };
    // The scan's frame at the page's resolution: page height across the track, width along it.
    const long across = page.height, along = page.width;
    const auto columns = Blocks(across, kSensorWidth), rows = Blocks(along, long(side.height));
    if (long(columns.size()) < across || long(rows.size()) < along)
        return 0;
    const long W = page.width, H = page.height;
    std::vector<int> expected(size_t(W * H) * samples);
    for (long Y = 0; Y < H; ++Y)
        for (long X = 0; X < W; ++X) {
            const long x = sideIndex == 0 ? Y : across - 1 - Y;
            const long y = sideIndex == 0 ? along - 1 - X : X;
            for (uint32_t c = 0; c < samples; ++c) {
                double v = 0;
                for (long sy : rows[size_t(y)])
                    for (long sx : columns[size_t(x)])
                        v += scanned(sx, sy, c);
                v /= double(rows[size_t(y)].size() * columns[size_t(x)].size());
                expected[size_t(Y * W + X) * samples + c] = table[size_t(std::clamp(std::lround(v), 0L, 255L))];
            }
        }
    double error = 0;
    size_t counted = 0;
    for (long Y = 2; Y < H - 2; ++Y)
        for (long X = 2; X < W - 2; ++X)
            for (uint32_t c = 0; c < samples; ++c) {
                const int e = expected[size_t(Y * W + X) * samples + c];
                bool edge = false;
                for (long j = -2; j <= 2 && !edge; ++j)
                    for (long i = -2; i <= 2 && !edge; ++i)
                        edge = std::abs(expected[size_t((Y + j) * W + X + i) * samples + c] - e) > 24;
                if (edge || e < 64)
                    continue;
                const double d = page.pixels[size_t(Y * W + X) * samples + c] - e;
                error += d * d;
                ++counted;

            }
    if (counted < size_t(W * H) * samples / 5)
        return 0; // too little paper to judge by
    const double mse = error / double(counted);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// What a side of a pocketed item must be: the size and resolution `dpi` implies for the 300 dpi
// scan of the whole sensor and the generated side, grey or colour, turned upright, and its pixels
// those of the generated side averaged down to `dpi` and mapped through the side's tone table.
struct Expected {
    int dpi = 200;
    bool colour = false;
    int brightness = 128, contrast = 4;
};

void CheckSide(const std::string& bytes, const fs::path& file, const MRT4SimDocument& document, long side,
               const Expected& e, const char* what) {
    SCOPED_TRACE(std::string(what) + " side " + std::to_string(side));
    Keep(bytes, std::string(what) + "-" + std::to_string(side) + ".tif");
    const Decoded page = ReadTiff(file, bytes);
    ASSERT_EQ(page.bits, 8);
    ASSERT_EQ(page.samples, e.colour ? 3 : 1);
    ASSERT_EQ(page.pixels.size(), size_t(page.width) * page.height * page.samples);
    const mrt4sim::Page generated = mrt4sim::DrawRawSide(document, int(side), 3, kScanDpi, 0);
    EXPECT_EQ(long(page.height), e.dpi * kSensorWidth / kScanDpi);
    EXPECT_EQ(long(page.width), e.dpi * long(generated.height) / kScanDpi);
    EXPECT_FLOAT_EQ(page.xdpi, float(e.dpi));
    EXPECT_FLOAT_EQ(page.ydpi, float(e.dpi));
    const double psnr = Psnr(page, generated, side, ToneTable(e.colour, e.brightness, e.contrast));
    std::printf("%s: side %ld, %u x %u at %d dpi: %.1f dB\n", what, side, page.width, page.height, e.dpi, psnr);
    EXPECT_GE(psnr, 35.0);
}

// Black pixels of an upright bilevel page at `dpi` on the paper of the document's side, 5 pixels
// in from its edges.
size_t InkedOnPaper(const Decoded& page, const MRT4SimDocument& document, long side, int dpi) {
    mrt4sim::RawPlacement at{};
    const mrt4sim::Page drawn = mrt4sim::DrawRawSide(document, int(side), 1, kScanDpi, 0, &at);
    const double k = double(dpi) / kScanDpi;
    const long across = page.height, along = page.width;
    long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (side == 0) {
        x0 = along - long(at.bottom * k), x1 = along - long(at.top * k);
        y0 = long(at.left * k), y1 = long(at.right * k);
    } else {
        x0 = long(at.top * k), x1 = long(at.bottom * k);
        y0 = across - long(at.right * k), y1 = across - long(at.left * k);
    }
    size_t inked = 0;
    for (long y = std::max(0L, y0 + 5); y < std::min(long(page.height), y1 - 5); ++y)
        for (long x = std::max(0L, x0 + 5); x < std::min(long(page.width), x1 - 5); ++x)
            inked += page.pixels[size_t(y) * page.width + size_t(x)];
    return inked;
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
        for (long side = 0; side < 2; ++side) {
            const Decoded page = ReadTiff(home() / "side.tif", item.Image(side, 0));
            Keep(item.Image(side, 0), "bitonal-" + std::to_string(side) + ".tif");
            EXPECT_EQ(page.bits, 1);
            const size_t inked = InkedOnPaper(page, Document(int(item.id)), side, 200);
            if (side == 0)
                EXPECT_GT(inked, 1000u) << "the code line";
            else
                EXPECT_EQ(inked, 0u) << "blank paper";
        }
    }
}

} // namespace
} // namespace pellix::test::morrow
