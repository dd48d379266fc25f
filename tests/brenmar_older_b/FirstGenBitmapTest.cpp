// Bitmaps built from the scan lines a read brings: both models and sides, the depths and
// resolutions, line doubling, shading and horizontal compensation, the lit edge of the sensor, the
// auxiliary window, the crops with their held-back notifications and the DIB getters.

#include "FirstGenAccess.h"
#include "ImageCropping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using brm::first::TemplateAccess;
using brmtest::SetWord16;
namespace fg = brm::first;

constexpr unsigned kPixels = 832;
constexpr unsigned kDark = 5; // profile pixels 0-4 are unlit: the lower edge is pixel 5

void DarkPrefix(std::array<uint8_t, fg::kProfileBytes>& white, std::array<uint8_t, fg::kProfileBytes>& black,
                unsigned dark) {
    white.fill(200);
    black.fill(8);
    std::fill(white.begin(), white.begin() + dark, 0);
    std::fill(black.begin(), black.begin() + dark, 0);
}

// Sensors of 832 pixels at 200 dpi, both windows over the whole sensor, the grey profiles lit from
// pixel kDark on, then the image settings of a request.
void Prepare(ScannerDeviceTemplate& t, unsigned grey, unsigned resolution, unsigned scan) {
    for (unsigned s = 0; s < 2; ++s) {
        SetWord16(t.records.sensor[s].data(), fg::sn::kResolution, 200);
        SetWord16(t.records.sensor[s].data(), fg::sn::kValid, kPixels);
        SetWord16(t.records.sensor[s].data(), fg::sn::kTotal, kPixels);
        DarkPrefix(t.records.profile[2 * s], t.records.profile[2 * s + 1], kDark);
    }
    for (int aux = 0; aux < 2; ++aux) {
        t.ConfigFrontImage(aux, 200, 0, 100, 2, 8, 0, 0, 0, 0);
        t.ConfigRearImage(aux, 200, 0, 100, 2, 8, 0, 0, 0, 0);
    }
    t.greyValue = grey;
    t.resolution = resolution;
    t.scanResolution = scan;
    t.ImgSetup(0);
    t.ImgSetup(1);
    t.onBoard = 1;
}

// `count` scan lines as a read of the current request brings them; byte j of line i is fill(i, j).
struct Read {
    std::vector<uint8_t> buffer;
    unsigned size = 0, lineBytes = 0, factor = 1;
};
Read Lines(ScannerDeviceTemplate& t, unsigned count, const std::function<uint8_t(unsigned, unsigned)>& fill) {
    TemplateAccess::SetStatusWord(t, 6, uint16_t(count));
    const int auxiliary = (t.records.status[1] & 1) != 0 ? 1 : 0; // status word 0 bit 8
    Read r;
    unsigned capacity = 0;
    r.size = t.ImageBytes(t.YPixelSize(0, auxiliary), count, &r.lineBytes, &capacity);
    r.buffer.assign(capacity, 0);
    for (unsigned i = 0; i < r.size / r.lineBytes; ++i)
        for (unsigned j = 0; j < r.lineBytes; ++j)
            r.buffer[size_t(i) * r.lineBytes + j] = fill(i, j);
    r.factor = t.resolution > t.scanResolution ? t.resolution / t.scanResolution : 1;
    return r;
}

int Build(ScannerDeviceTemplate& t, int side, Read& r) {
    return side == 0 ? t.GetImageFront(r.buffer.data(), r.size, r.factor)
                     : t.GetImageRear(r.buffer.data(), r.size, r.factor);
}

// A built bitmap as rows of bytes.
struct View {
    int width = 0, height = 0, bits = 0;
    unsigned stride = 0, colours = 0;
    const uint8_t* rows = nullptr;
    uint8_t At(unsigned x, unsigned y) const { return rows[size_t(y) * stride + x]; }
};
View Of(const brm::CLoadScanLines& l) {
    if (l.CLSGetDIB() == nullptr)
        return {};
    return {l.CLSWidth(), l.CLSHeight(), l.CLSBitPerPixel(), l.CLSWidthBytes(), l.CLSNumColors(), l.CLSFindBits()};
}
View Of(const brm::CPICLoadScanLines& l) {
    if (l.GetDIB() == nullptr)
        return {};
    return {l.Width(), l.Height(), l.BitPerPixel(), l.WidthBytes(), l.NumColors(), l.FindBits()};
}

uint8_t Pattern(unsigned i, unsigned j) { return uint8_t(i * 3 + j); }

TEST(FirstGenBitmaps, EachSideTakesItsLinesInItsOrder) {
    // Lines become columns; rows are the sensor pixels from the lit edge on. The Lq205 rear runs
    // right to left, and mirrored when its sensor reads top-down; the Lq200 front reads its
    // lines from their far end and its rear runs right to left.
    struct Case {
        bool lq200;
        int side;
        bool topDown;
        bool columnsReversed;
        bool pixelsReversed;
    } cases[] = {
        {false, 0, false, false, false}, {false, 1, false, true, false}, {false, 1, true, true, true},
        {true, 0, false, false, true},   {true, 1, false, true, false},
    };
    constexpr unsigned kLines = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lq200 ? "Lq200" : "Lq205") << " side " << c.side << " topDown "
                                        << c.topDown);
        ScannerInterface pipe;
        Lq205 colour(&pipe);
        Lq200 grey(&pipe);
        ScannerDeviceTemplate& t = c.lq200 ? static_cast<ScannerDeviceTemplate&>(grey) : colour;
        Prepare(t, 2, 200, 200);
        if (c.topDown)
            SetWord16(t.records.sensor[1].data(), fg::sn::kWord, 8);
        if (c.lq200)
            grey.ConfigSw();
        else
            colour.ImgSetup(1);
        Read r = Lines(t, kLines, Pattern);
        ASSERT_EQ(Build(t, c.side, r), 1);
        const View v = c.lq200 ? Of(*grey.lines[c.side]) : Of(*colour.lines[c.side]);
        ASSERT_NE(v.rows, nullptr);
        EXPECT_EQ(v.width, int(kLines));
        EXPECT_EQ(v.height, int(kPixels - kDark));
        EXPECT_EQ(v.bits, 8);
        for (unsigned i = 0; i < kLines; i += 13)
            for (unsigned j = 0; j < kPixels - kDark; j += 97) {
                const unsigned column = c.columnsReversed ? kLines - 1 - i : i;
                // A reversed window counts its pixels from the line's other end.
                const unsigned pixel = c.pixelsReversed ? kPixels - 1 - kDark - j : kDark + j;
                EXPECT_EQ(v.At(column, j), Pattern(i, pixel)) << i << " " << j;
            }
        EXPECT_EQ(c.side == 0 ? t.frontImageReady : t.rearImageReady, 1);
        EXPECT_EQ(c.side == 0 ? t.rearImageReady : t.frontImageReady, 0);
        EXPECT_EQ(t.GetDIBPtr(c.side), c.lq200 ? grey.lines[c.side]->GetDIB() : colour.lines[c.side]->CLSGetDIB());
    }
}

TEST(FirstGenBitmaps, DepthsResolutionsAndLineDoubling) {
    struct Case {
        bool lq200;
        unsigned grey, resolution, scan, lines;
        int width, height, bits; // width 0: no bitmap
    } cases[] = {
        {false, 2, 200, 200, 40, 40, 827, 8},
        {false, 1, 200, 200, 39, 40, 827, 4},  // 16 levels: lines rounded up to even
        {false, 2, 100, 200, 40, 20, 413, 8},  // half the pixels from (5 + 1) / 2 + 1, half the lines
        {false, 2, 200, 100, 40, 80, 827, 8},  // every line written twice
        {false, 0, 200, 200, 40, 0, 0, 0},     // 2 levels: the 1-bit writers write nothing
        {true, 2, 200, 200, 40, 40, 827, 8},
        {true, 1, 200, 200, 41, 40, 827, 4},   // lines rounded down to even
        {true, 2, 100, 200, 40, 20, 414, 8},   // from 5 / 2 + 1
        {true, 0, 200, 200, 40, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lq200 ? "Lq200" : "Lq205") << " grey " << c.grey << " at "
                                        << c.resolution << "/" << c.scan);
        ScannerInterface pipe;
        Lq205 colour(&pipe);
        Lq200 grey(&pipe);
        ScannerDeviceTemplate& t = c.lq200 ? static_cast<ScannerDeviceTemplate&>(grey) : colour;
        Prepare(t, c.grey, c.resolution, c.scan);
        if (c.lq200)
            grey.ConfigSw();
        Read r = Lines(t, c.lines, Pattern);
        const int result = Build(t, 0, r);
        const View v = c.lq200 ? Of(*grey.lines[0]) : Of(*colour.lines[0]);
        EXPECT_EQ(result, c.width != 0 ? 1 : 0);
        EXPECT_EQ(t.frontImageReady, c.width != 0 ? 1 : 0);
        t.cropDone = 1;
        EXPECT_EQ(t.GetFrontDIBPtr() != nullptr, c.width != 0);
        if (c.width == 0)
            continue;
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_EQ(v.bits, c.bits);
        const unsigned first = unsigned(c.lq200 ? kDark / (c.resolution == 100 ? 2 : 1)
                                                : (c.resolution == 100 ? (kDark + 1) / 2 : kDark));
        const unsigned repeat = c.scan < c.resolution ? c.resolution / c.scan : 1;
        // Front pixels in sensor order on the Lq205, from the line's far end on the Lq200.
        const unsigned pixels = c.resolution == 100 ? kPixels / 2 : kPixels;
        for (unsigned x = 0; x < unsigned(v.width); x += 7)
            for (unsigned y = 0; y < unsigned(v.height); y += 101) {
                const unsigned i = x / repeat, k = c.lq200 ? pixels - 1 - first - y : first + y;
                const uint8_t raw = Pattern(i, c.bits == 4 ? k / 2 : k);
                const unsigned expected = c.bits == 4 ? (k % 2 ? raw >> 4 : raw & 15u) : raw;
                const uint8_t b = v.At(c.bits == 4 ? x / 2 : x, y);
                EXPECT_EQ(c.bits == 4 ? (x % 2 ? b & 15u : b >> 4) : b, expected) << x << " " << y;
            }
    }
}

TEST(FirstGenBitmaps, ColourPlanesAndTheSmallestColourEdge) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    Prepare(t, 3, 200, 200);
    // Red lit from pixel 6, green from 3, blue from 9: the bitmap starts at pixel 3.
    const unsigned dark[3] = {6, 3, 9};
    for (unsigned c = 0; c < 3; ++c)
        DarkPrefix(t.colourProfiles[2 * c], t.colourProfiles[2 * c + 1], dark[c]);
    EXPECT_EQ(t.GetLowerEdgePosition(0, 1), 3u);
    EXPECT_EQ(t.GetLowerEdgePosition(0, 0), kDark);
    Read r = Lines(t, 10, [](unsigned i, unsigned j) {
        return uint8_t(j / kPixels == 0 ? 10 + i : j / kPixels == 1 ? 20 : 30);
    });
    ASSERT_EQ(r.lineBytes, 3 * kPixels);
    ASSERT_EQ(t.GetImageFront(r.buffer.data(), r.size, 1), 1);
    const View v = Of(*t.lines[0]);
    EXPECT_EQ(v.bits, 24);
    EXPECT_EQ(v.width, 10);
    EXPECT_EQ(v.height, int(kPixels - 3));
    for (unsigned x = 0; x < 10; ++x) {
        EXPECT_EQ(v.At(3 * x, 0), 30) << "blue first";
        EXPECT_EQ(v.At(3 * x + 1, 400), 20);
        EXPECT_EQ(v.At(3 * x + 2, 828), 10 + x) << "red last";
    }
}

TEST(FirstGenBitmaps, ShadingCompensationUnlessOnBoard) {
    // White 200, black 8: the Lq205 maps level 104 to 127; the Lq200 delivers 64 levels and maps
    // level 26 (4 x 26 = 104) to 127.
    for (bool lq200 : {false, true})
        for (unsigned onBoard : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << (lq200 ? "Lq200" : "Lq205") << " on board " << onBoard);
            ScannerInterface pipe;
            Lq205 colour(&pipe);
            Lq200 grey(&pipe);
            ScannerDeviceTemplate& t = lq200 ? static_cast<ScannerDeviceTemplate&>(grey) : colour;
            Prepare(t, 2, 200, 200);
            lq200 ? grey.ConfigSw() : colour.ConfigSw();
            t.onBoard = onBoard;
            const uint8_t raw = lq200 ? 26 : 104;
            Read r = Lines(t, 16, [raw](unsigned, unsigned) { return raw; });
            ASSERT_EQ(Build(t, 0, r), 1);
            const View v = lq200 ? Of(*grey.lines[0]) : Of(*colour.lines[0]);
            for (unsigned y = 0; y < unsigned(v.height); y += 37)
                EXPECT_EQ(v.At(5, y), onBoard != 0 ? raw : 127) << y;
        }
}

TEST(FirstGenBitmaps, HorizontalBrightnessFollowsTheIntensityDrop) {
    // XIntensityDrop 1000: slope 0.001 along each row, from the front rows' start and the rear
    // rows' end; doubled for grey at 100 dpi, not in colour.
    struct Case {
        int side;
        unsigned grey, resolution;
        unsigned byte;
        uint8_t expected;
    } cases[] = {
        {0, 2, 200, 0, 200},   {0, 2, 200, 100, 220}, {0, 2, 200, 127, 225},
        {1, 2, 200, 27, 220},  {1, 2, 200, 127, 200}, // 128 bytes: byte 27 is 100 from the end
        {0, 2, 100, 50, 220},                         // doubled
        {0, 3, 100, 100, 220},                        // colour: every colour byte counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " grey " << c.grey << " at " << c.resolution
                                        << " byte " << c.byte);
        ScannerInterface pipe;
        Lq205 t(&pipe);
        Prepare(t, c.grey, c.resolution, 200);
        SetWord16(t.records.sensor[c.side].data(), fg::sn::kDrop, 1000);
        Read r = Lines(t, c.resolution == 100 && c.grey != 3 ? 256 : 128, [](unsigned, unsigned) { return 200; });
        ASSERT_EQ(Build(t, c.side, r), 1);
        const View v = Of(*t.lines[c.side]);
        EXPECT_EQ(v.At(c.byte, 0), c.expected);
        EXPECT_EQ(v.At(c.byte, unsigned(v.height) - 1), c.expected);
    }
}

TEST(FirstGenBitmaps, StatusBitChoosesTheAuxiliaryWindow) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    Prepare(t, 2, 200, 200);
    t.ConfigFrontImage(1, 200, 0, 100, 2, 8, 0, 500, 0, 0); // 394 pixels
    for (uint16_t word : {uint16_t(0), uint16_t(0x100)}) {
        TemplateAccess::SetStatusWord(t, 0, word);
        Read r = Lines(t, 20, Pattern);
        ASSERT_EQ(t.GetImageFront(r.buffer.data(), r.size, 1), 1);
        EXPECT_EQ(Of(*t.lines[0]).height, int((word != 0 ? 394 : kPixels) - kDark)) << word;
    }
}

TEST(FirstGenBitmaps, NothingToBuildFrom) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    Prepare(t, 2, 200, 200);
    EXPECT_EQ(t.GetImageFront(nullptr, 1000, 1), 0);
    Read r = Lines(t, 0, Pattern);
    std::vector<uint8_t> some(64, 1);
    EXPECT_EQ(t.GetImageFront(some.data(), 0, 1), 1) << "no lines: an empty bitmap";
    // Every pixel unlit: the bitmap starts after the 32 searched.
    for (auto& p : t.records.profile)
        p.fill(0);
    EXPECT_EQ(t.GetLowerEdgePosition(1, 0), 32u);
    r = Lines(t, 8, Pattern);
    ASSERT_EQ(t.GetImageRear(r.buffer.data(), r.size, 1), 1);
    EXPECT_EQ(Of(*t.lines[1]).height, int(kPixels - 32));
}

// Crops of an all-sides read: both sides cut at the larger of their borders, or the one side
// read; the notifications the read held back follow the crop, once per document.
TEST(FirstGenBitmaps, CropsThenNotifies) {
    static std::vector<uint32_t>* seen = nullptr;
    struct Case {
        bool lq200;
        unsigned grey;
        bool front, rear;
        int cropEnable, cropDone;
        std::vector<uint32_t> events;
    } cases[] = {
        {false, 2, true, true, 1, 0, {4, 5}}, {false, 2, true, false, 1, 0, {4}}, {false, 2, false, true, 1, 0, {5}},
        {false, 2, true, true, 1, 1, {}},     {false, 2, true, true, 0, 1, {}},   {true, 2, true, true, 1, 0, {4, 5}},
        {true, 1, true, true, 1, 0, {4, 5}},  {true, 1, false, true, 1, 0, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lq200 ? "Lq200" : "Lq205") << " grey " << c.grey << " front " << c.front
                                        << " rear " << c.rear << " crop " << c.cropEnable << "/" << c.cropDone);
        ScannerInterface pipe;
        Lq205 colour(&pipe);
        Lq200 grey(&pipe);
        ScannerDeviceTemplate& t = c.lq200 ? static_cast<ScannerDeviceTemplate&>(grey) : colour;
        Prepare(t, c.grey, 200, 200);
        if (c.lq200)
            grey.ConfigSw();
        // A document over sensor pixels up to 300 on the front, 500 on the rear; bright on dark.
        const uint8_t bright = c.grey == 1 ? 0xCC : 200;
        View before[2];
        unsigned border[2] = {};
        std::vector<std::vector<uint8_t>> copies(2);
        for (int side = 0; side < 2; ++side) {
            const unsigned extent = side == 0 ? 300 : 500;
            // The Lq200 front reads its lines from their far end.
            const bool reversed = c.lq200 && side == 0;
            Read r = Lines(t, 200, [&](unsigned i, unsigned j) {
                const unsigned k = c.grey == 1 ? 2 * j : j;
                const unsigned last = kPixels - 1 - kDark;
                const unsigned row = reversed ? last - std::min(k, last) : k - std::min(k, kDark);
                return uint8_t(i >= 20 && i < 180 && row < extent ? bright : 0);
            });
            ASSERT_EQ(Build(t, side, r), 1);
            before[side] = c.lq200 ? Of(*grey.lines[side]) : Of(*colour.lines[side]);
            const size_t bytes = size_t(before[side].stride) * unsigned(before[side].height);
            copies[side].assign(before[side].rows, before[side].rows + bytes);
            brm::CImageCropping search;
            const unsigned ppm = 200 * 10000 / 254;
            border[side] = search.FindUpperBorder(copies[side].data(), unsigned(before[side].width),
                                                  unsigned(before[side].height), ppm, ppm,
                                                  c.grey == 1 ? 4 : 8, before[side].stride);
        }
        if (c.lq200) {
            EXPECT_EQ(before[0].colours, c.grey == 1 ? 16u : 256u);
        }
        std::vector<uint32_t> events;
        seen = &events;
        t.eventsEnabled = 1;
        t.eventFunctions[2] = t.eventFunctions[3] = [](uint32_t kind, uint64_t) { seen->push_back(kind); };
        t.settings.cropEnable = c.cropEnable;
        t.cropDone = c.cropDone;
        TemplateAccess::CropAndNotify(t, c.front, c.rear);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(t.cropDone, 1);
        const bool cropped = c.cropEnable != 0 && c.cropDone == 0;
        unsigned cut = 0;
        if (c.front && c.rear)
            cut = std::max(border[0], border[1]);
        for (int side = 0; side < 2; ++side) {
            const bool thisSide = cropped && (c.front && c.rear ? true : side == 0 ? c.front : c.rear);
            const unsigned keep = c.front && c.rear ? cut : border[side];
            const View after = c.lq200 ? Of(*grey.lines[side]) : Of(*colour.lines[side]);
            EXPECT_LT(border[side], unsigned(before[side].height) - 1) << side;
            EXPECT_EQ(after.height, thisSide ? int(keep) + 1 : before[side].height) << side;
        }
    }
}

TEST(FirstGenBitmaps, GettersGiveTheBitmapOnceReadyAndCropped) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    Prepare(t, 2, 200, 200);
    Read r = Lines(t, 20, Pattern);
    ASSERT_EQ(t.GetImageFront(r.buffer.data(), r.size, 1), 1);
    t.cropDone = 0;
    EXPECT_EQ(t.GetFrontDIBPtr(), nullptr) << "not cropped yet, and no status to read here";
    t.cropDone = 1;
    EXPECT_EQ(t.GetFrontDIBPtr(), t.lines[0]->CLSGetDIB());
    EXPECT_NE(t.GetFrontDIBPtr(), nullptr);
    EXPECT_EQ(t.GetRearDIBPtr(), nullptr) << "rear not read";
    t.EnableScan(0);
    EXPECT_EQ(t.frontImageReady, 0);
    EXPECT_EQ(t.GetFrontDIBPtr(), nullptr) << "a new document";
}

} // namespace
