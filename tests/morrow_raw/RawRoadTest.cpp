// The MR-T4 road in raw mode: an application drives libPellix.so with the Morrow bundle; the
// simulated MR-T4 in raw mode is calibrated by the stand-in driver through the chain at start-up,
// and its 12-bit packed duplex rows of checks travelling lengthwise on the dark plate come back as
// upright pages through the chain's shading and assembly, at the resolution asked, grey pages
// through colour to grey, with the MR-T4's tone tables.

#include "MRT4SimCommands.h"
#include "MorrowRoadFixture.h"
#include "RawRoadRun.h"
#include "RawPages.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <dlfcn.h>
#include <fstream>

namespace pellix::test::morrow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A raw document takes seconds through the chain under the sanitizers: the waits for a batch are
// bounded generously.
constexpr auto kBatch = 240s;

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

class MorrowRawRoad : public MorrowRawRoadRun {
protected:
    void SetUp() override {
        MorrowRawRoadRun::SetUp();
        unsetenv("PELLIX_MORROW_STANDIN_DESKEW");
    }
    void TearDown() override {
        MorrowRawRoadRun::TearDown();
        unsetenv("PELLIX_MORROW_STANDIN_DESKEW");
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

// The upright page a side of a document must give before it is cut to the paper: the generated
// colour side as the sensor sees it (levels over the white calibration target, under the platen's
// white gains), made grey by the luma weights for grey pages, averaged down to `dpi`, turned
// upright (a quarter turn clockwise on the front, anticlockwise on the back) and mapped through the
// tone table. `samples` values a pixel.
struct Frame {
    long width = 0, height = 0;
    uint32_t samples = 1;
    std::vector<int> levels;
    int At(long x, long y, uint32_t c) const { return levels[size_t(y * width + x) * samples + c]; }
};

Frame UprightFrame(const mrt4sim::Page& side, long sideIndex, int dpi, uint32_t samples,
                   const std::array<uint8_t, 256>& table) {
    const auto level = [&](long x, long y, uint32_t c) {
        return side.data[size_t(y) * side.sync + 3 * size_t(x) + c] / 255.0 * kPlaten[c];
    };
    const auto scanned = [&](long x, long y, uint32_t c) {
        if (samples == 3)
            return level(x, y, c);
        return (299 * level(x, y, 0) + 587 * level(x, y, 1) + 114 * level(x, y, 2)) / 1000;
    };
    // The scan's frame at the page's resolution: page height across the track, width along it.
    const long across = dpi * kSensorWidth / kScanDpi, along = dpi * long(side.height) / kScanDpi;
    const auto columns = Blocks(across, kSensorWidth), rows = Blocks(along, long(side.height));
    Frame f;
    f.width = along;
    f.height = across;
    f.samples = samples;
    f.levels.resize(size_t(along * across) * samples);
    for (long Y = 0; Y < f.height; ++Y)
        for (long X = 0; X < f.width; ++X) {
            const long x = sideIndex == 0 ? Y : across - 1 - Y;
            const long y = sideIndex == 0 ? along - 1 - X : X;
            for (uint32_t c = 0; c < samples; ++c) {
                double v = 0;
                for (long sy : rows[size_t(y)])
                    for (long sx : columns[size_t(x)])
                        v += scanned(sx, sy, c);
                v /= double(rows[size_t(y)].size() * columns[size_t(x)].size());
                f.levels[size_t(Y * f.width + X) * samples + c] = table[size_t(std::clamp(std::lround(v), 0L, 255L))];
            }
        }
    return f;
}

// The frame's pixels a comparison leaves out: those within 2 of a sharp edge of the frame (the
// sheet's outline, the printed line), where the page files' JPEG compression rings, and the dark
// plate, which the shading takes to its black; and the frame's outer 2 pixels. Worked out once for
// every offset the page is tried at.
std::vector<uint8_t> LeftOut(const Frame& frame) {
    std::vector<uint8_t> out(frame.levels.size(), 1);
    for (long fy = 2; fy < frame.height - 2; ++fy)
        for (long fx = 2; fx < frame.width - 2; ++fx)
            for (uint32_t c = 0; c < frame.samples; ++c) {
                const int e = frame.At(fx, fy, c);
                bool edge = e < 64;
                for (long j = -2; j <= 2 && !edge; ++j)
                    for (long i = -2; i <= 2 && !edge; ++i)
                        edge = std::abs(frame.At(fx + i, fy + j, c) - e) > 24;
                out[size_t(fy * frame.width + fx) * frame.samples + c] = edge ? 1 : 0;
            }
    return out;
}

// Peak signal to noise ratio of a page cut out of the upright frame at (ox, oy), over the frame's
// pixels `leftOut` keeps.
double Psnr(const Decoded& page, const Frame& frame, const std::vector<uint8_t>& leftOut, long ox, long oy) {
    const uint32_t samples = page.samples;
    double error = 0;
    size_t counted = 0;
    for (long Y = 2; Y < long(page.height) - 2; ++Y)
        for (long X = 2; X < long(page.width) - 2; ++X) {
            const long fx = X + ox, fy = Y + oy;
            if (fx < 2 || fy < 2 || fx >= frame.width - 2 || fy >= frame.height - 2)
                continue;
            const size_t at = size_t(fy * frame.width + fx) * samples;
            for (uint32_t c = 0; c < samples; ++c) {
                if (leftOut[at + c] != 0)
                    continue;
                const double d = page.pixels[(size_t(Y) * page.width + size_t(X)) * samples + c] - frame.levels[at + c];
                error += d * d;
                ++counted;
            }
        }
    if (counted < size_t(page.width) * page.height * samples / 5)
        return 0; // too little paper to judge by
    const double mse = error / double(counted);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// What a side of a pocketed item must be: the document's paper (a level check) cut out of its
// upright page at the resolution asked, grey or colour, its pixels those of the generated side
// averaged down and mapped through the side's tone table.
struct Expected {
    int dpi = 200;
    bool colour = false;
    int brightness = 128, contrast = 4;
};

void CheckSide(const std::string& bytes, const fs::path& file, const MRT4SimDocument& document, long side,
               const Expected& e, const char* what, int backing = 0) {
    SCOPED_TRACE(std::string(what) + " side " + std::to_string(side));
    Keep(bytes, std::string(what) + "-" + std::to_string(side) + ".tif");
    const Decoded page = ReadTiff(file, bytes);
    ASSERT_EQ(page.bits, 8);
    ASSERT_EQ(page.samples, e.colour ? 3 : 1);
    ASSERT_EQ(page.pixels.size(), size_t(page.width) * page.height * page.samples);
    mrt4sim::RawPlacement at{};
    const mrt4sim::Page generated = mrt4sim::DrawRawSide(document, int(side), 3, kScanDpi, backing, &at);
    const double k = double(e.dpi) / kScanDpi;
    EXPECT_NEAR(double(page.width), (at.bottom - at.top) * k, 2.0);
    EXPECT_NEAR(double(page.height), (at.right - at.left) * k, 2.0);
    EXPECT_FLOAT_EQ(page.xdpi, float(e.dpi));
    EXPECT_FLOAT_EQ(page.ydpi, float(e.dpi));
    const Frame frame = UprightFrame(generated, side, e.dpi, page.samples, ToneTable(e.colour, e.brightness, e.contrast));
    // Where the paper lies in the upright frame, give or take the corners' rounding.
    const long across = frame.height, along = frame.width;
    const long ox = side == 0 ? along - long(std::lround(at.bottom * k)) : long(std::lround(at.top * k));
    const long oy = side == 0 ? long(std::lround(at.left * k)) : across - long(std::lround(at.right * k));
    const std::vector<uint8_t> leftOut = LeftOut(frame);
    double psnr = 0;
    for (long dy = -2; dy <= 2; ++dy)
        for (long dx = -2; dx <= 2; ++dx)
            psnr = std::max(psnr, Psnr(page, frame, leftOut, ox + dx, oy + dy));
    std::printf("%s: side %ld, %u x %u at %d dpi: %.1f dB\n", what, side, page.width, page.height, e.dpi, psnr);
    EXPECT_GE(psnr, 35.0);
}

// Black pixels of a bilevel page cut to the paper, 8 pixels in from its edges (which may show a
// sliver of the plate).
size_t InkedOnPaper(const Decoded& page) {
    size_t inked = 0;
    for (long y = 8; y < long(page.height) - 8; ++y)
        for (long x = 8; x < long(page.width) - 8; ++x)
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
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.micr, Translated(int(item.id)));
        for (long side = 0; side < 2; ++side)
            CheckSide(item.Image(side, 1), home() / "side.tif", Document(int(item.id)), side, Expected{}, "grey");
    }
}

// Without deskew the chain cuts every page to the box of a level check on the track.
TEST_F(MorrowRawRoad, WithoutDeskewLevelChecksAreCutToTheirBox) {
    setenv("PELLIX_MORROW_STANDIN_DESKEW", "0", 1);
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    Documents(1);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].micr, Translated(1));
    for (long side = 0; side < 2; ++side)
        CheckSide(items[0].Image(side, 1), home() / "side.tif", Document(1), side, Expected{}, "box");
}

TEST_F(MorrowRawRoad, DuplexGreyJpegItemsMatchTheGeneratedPages) {
    ASSERT_NO_FATAL_FAILURE(InstallRaw(2));
    Documents(2);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items)
        for (long side = 0; side < 2; ++side)
            CheckSide(item.Image(side, 1), home() / "side.tif", Document(int(item.id)), side, Expected{}, "JPEG grey");
}

// A scanner on the first protocol is calibrated and read the same way, in both raw forms.
class MorrowRawRoadFirstProtocol : public MorrowRawRoad, public ::testing::WithParamInterface<int> {};

TEST_P(MorrowRawRoadFirstProtocol, DuplexGreyItemsMatchTheGeneratedPages) {
    ASSERT_NO_FATAL_FAILURE(InstallRaw(uint8_t(GetParam()), 0));
    Documents(2);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    EXPECT_GE(Calibrations(), 12u) << "seven calibration scans, four references, the page registers";
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
    EXPECT_EQ(Events(EvIsDead), 0u);
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.micr, Translated(int(item.id)));
        for (long side = 0; side < 2; ++side)
            CheckSide(item.Image(side, 1), home() / "side.tif", Document(int(item.id)), side, Expected{},
                      GetParam() == 1 ? "first protocol rows" : "first protocol JPEG");
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, MorrowRawRoadFirstProtocol, ::testing::Values(1, 2), [](const auto& info) {
    return info.param == 1 ? std::string("PackedRows") : std::string("Jpeg");
});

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
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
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
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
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
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items) {
        for (long side = 0; side < 2; ++side) {
            const Decoded page = ReadTiff(home() / "side.tif", item.Image(side, 0));
            Keep(item.Image(side, 0), "bitonal-" + std::to_string(side) + ".tif");
            EXPECT_EQ(page.bits, 1);
            EXPECT_NEAR(double(page.width), 1200, 2) << "cut to the paper";
            const size_t inked = InkedOnPaper(page);
            if (side == 0)
                EXPECT_GT(inked, 1000u) << "the code line";
            else
                EXPECT_EQ(inked, 0u) << "blank paper";
        }
    }
}

} // namespace
} // namespace pellix::test::morrow

namespace pellix::test::morrow {
namespace {

// The printed line on an upright grey page: the bottom row of its ink near the left and near the
// right end of the line, and its rightmost ink column; -1 when no ink is found.
struct LineOnPage {
    long leftBottom = -1, rightBottom = -1, right = -1;
};

LineOnPage FindLine(const Decoded& page) {
    LineOnPage line;
    const long W = page.width, H = page.height;
    // The clear band: the bottom 5/8 inch, 3 pixels in from the page's edges, which may show a
    // sliver of the plate.
    const long top = H - 5 * long(page.ydpi) / 8, margin = 3 * long(page.xdpi) / 200 * 4;
    long left = W, rightmost = -1;
    for (long y = std::max(0L, top); y < H - margin; ++y)
        for (long x = margin; x < W - margin; ++x)
            if (page.pixels[size_t(y * W + x)] < 100) {
                left = std::min(left, x);
                rightmost = std::max(rightmost, x);
            }
    if (rightmost < 0)
        return line;
    line.right = rightmost;
    // The lowest ink within an inch of either end of the line.
    const long inch = long(page.xdpi);
    for (long y = std::max(0L, top); y < H - margin; ++y)
        for (long x = left; x <= rightmost; ++x)
            if (page.pixels[size_t(y * W + x)] < 100) {
                if (x < left + inch)
                    line.leftBottom = y;
                if (x > rightmost - inch)
                    line.rightBottom = y;
            }
    return line;
}

// The shipped raw-mode scenario as pellix-scan runs it, read as grey pages: ten duplex checks with
// their code lines as printed, every page cut to the paper of a personal check (6 x 2.75 inches);
// level checks cut to their box and skewed ones (0.5 to 3 degrees) turned upright, the line's
// baseline level within 2 pixels; level checks' lines in place within 2.5 pixels.
TEST_F(MorrowRawRoad, TheShippedScenarioGivesTenUprightChecksWithTheirCodeLines) {
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    auto load = reinterpret_cast<int (*)(const char*, char*, int)>(dlsym(sim.handle, "MRT4Sim_LoadScenario"));
    ASSERT_NE(load, nullptr);
    const fs::path scenario = MORROW_RAW_SCENARIO;
    char error[256] = {};
    ASSERT_EQ(load(scenario.c_str(), error, sizeof error), 0) << error;
    std::vector<std::string> truth;
    std::vector<double> skews;
    {
        std::ifstream file(scenario);
        std::string line;
        double skew = 0;
        while (std::getline(file, line)) {
            if (line.rfind("skew ", 0) == 0)
                skew = std::stod(line.substr(5));
            if (line.rfind("document E13B ", 0) == 0) {
                std::string text = line.substr(14);
                for (char& c : text)
                    c = c == ':' ? 'd' : c == ';' ? 'b' : c == '<' ? 'c' : c == '=' ? '-' : c;
                truth.push_back(text);
                skews.push_back(skew);
            }
        }
    }
    ASSERT_EQ(truth.size(), 10u);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(items[i].micr, truth[i]);
        for (long side = 0; side < 2; ++side) {
            Keep(items[i].Image(side, 1), "shipped-" + std::to_string(i + 1) + "-" + std::to_string(side) + ".tif");
            const Decoded page = ReadTiff(home() / "side.tif", items[i].Image(side, 1));
            ASSERT_EQ(page.bits, 8);
            ASSERT_EQ(page.pixels.size(), size_t(page.width) * page.height);
            // Level checks are cut to their box, skewed ones turned upright and cut to the paper.
            const bool level = skews[i] == 0;
            EXPECT_NEAR(double(page.width), 6.0 * 200, level ? 2.0 : 3.0);
            EXPECT_NEAR(double(page.height), 2.75 * 200, level ? 2.0 : 3.0);
            if (side == 1)
                continue;
            const LineOnPage line = FindLine(page);
            ASSERT_GE(line.right, 0) << "no code line";
            std::printf("item %zu, skewed %.1f degrees: %u x %u, baseline %ld at the left end, %ld at the right, "
                        "right end %ld\n",
                        i + 1, skews[i], page.width, page.height, line.leftBottom, line.rightBottom, line.right);
            if (!level) {
                EXPECT_NEAR(double(line.leftBottom), double(line.rightBottom), 2.0) << "upright";
                continue;
            }
            EXPECT_NEAR(double(line.leftBottom), double(line.rightBottom), 2.0) << "level";
            // The characters' bottom 3/16 inch above the bottom edge, the last one's right edge
            // 5/16 inch from the right edge.
            EXPECT_NEAR(double(page.height - 1 - line.rightBottom), 3.0 / 16 * 200, 2.5);
            EXPECT_NEAR(double(page.width - 1 - line.right), 5.0 / 16 * 200, 2.5);
        }
    }
}

} // namespace
} // namespace pellix::test::morrow

namespace pellix::test::morrow {
namespace {

// A decoder without its data cannot read the line; the documents keep their pages.
TEST_F(MorrowRawRoad, ItemsWhoseLinesCannotBeReadKeepTheirPages) {
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    for (const char* file : {"torvel.myd", "mocr_torvel.ini", "micr.jpd"})
        fs::remove(m_Bundle / "drivers" / file);
    Documents(2);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.micr, "") << "no line read";
        for (long side = 0; side < 2; ++side)
            CheckSide(item.Image(side, 1), home() / "side.tif", Document(int(item.id)), side, Expected{}, "unread");
    }
}

// On the bright plate, whose shadow the lamp casts beside the sheet, the outline step sees plate and
// paper alike (both read above its level of 80) and finds no sheet to turn: such runs go without
// deskew, cut to a level check's box. The code lines are read all the same.
TEST_F(MorrowRawRoad, OnTheBrightPlateRunsWithoutDeskewCutToTheBoxAndReadTheLines) {
    setenv("PELLIX_MORROW_STANDIN_DESKEW", "0", 1);
    ASSERT_NO_FATAL_FAILURE(InstallRaw());
    MRT4SimConfig config{};
    config.protocol = 1;
    config.raw = 1;
    config.backing = 1;
    sim.attach(&config);
    for (int i = 1; i <= 2; ++i) {
        MRT4SimDocument doc = Document(i);
        doc.skewHundredths = i == 2 ? 150 : 0;
        ASSERT_EQ(sim.addDocument(&doc), 0);
    }
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage2", "NeedRearImage2"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, kBatch)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].micr, Translated(int(i) + 1)) << "item " << i + 1;
    for (long side = 0; side < 2; ++side)
        CheckSide(items[0].Image(side, 1), home() / "side.tif", Document(1), side, Expected{}, "bright", 1);
}

} // namespace
} // namespace pellix::test::morrow
