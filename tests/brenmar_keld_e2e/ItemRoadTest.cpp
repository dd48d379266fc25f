// One item through the whole road as an application drives it: libBRMAPI.so initialised with a
// user ini over a simulated scanner, then scans to memory and to file, the feeding faults of the
// read cycle, and the shut-down.

#include "SimFixture.h"
#include "KeldMemImage.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace brmtest;

namespace {

class KeldRoad : public SimLibraryTest {
protected:
    KeldRoad() : SimLibraryTest("brm-keld-e2e", true) {}
    void SetUp() override {
        SimLibraryTest::SetUp();
        if (HasFatalFailure())
            return;
        Fn<int (*)(int, char*)>("KELDSetParamString")(135, const_cast<char*>("keldscan.ini"));
    }
    void TearDown() override {
        if (lib_ != nullptr)
            Fn<int (*)()>("KELDExit")();
        SimLibraryTest::TearDown();
    }
    int Init(int board, const std::string& ini = "") {
        board_ = Attach(board);
        std::ofstream("keldscan.ini") << "[ACQ. SETUP]\nLog Messages=1\n" << ini;
        return Fn<int (*)()>("KELDInit")();
    }
    void Feed(int font, const char* line, int fault = 0) {
        LQScannerSimDocument document;
        Sim().DefaultDocument(&document);
        document.font = font;
        document.fault = fault;
        std::snprintf(document.codeline, sizeof document.codeline, "%s", line);
        ASSERT_EQ(Sim().AddDocument(board_, &document), 1);
    }
    struct Scan {
        int result = 0;
        std::vector<uint8_t> front, back;
        long frontSize = 0, backSize = 0;
        std::string codeLine;
        int length = 0;
    };
    Scan ScanMemoryGray(int side = 7, int format = 4) {
        Scan s;
        s.front.assign(8 << 20, 0);
        s.back.assign(8 << 20, 0);
        char line[256] = {};
        s.result = Fn<int (*)(int, KELDMemImage*, long*, KELDMemImage*, long*, char*, int*, int)>(
            "KELDScanMemoryGray")(side, reinterpret_cast<KELDMemImage*>(s.front.data()), &s.frontSize,
                                  reinterpret_cast<KELDMemImage*>(s.back.data()), &s.backSize, line, &s.length,
                                  format);
        s.codeLine = line;
        return s;
    }
    // What an application does after a failed item: eject, then clear the track. The VU30 keeps its
    // error until the eject (the clear does nothing on it); until then every scan answers -220.
    void Recover() {
        Fn<int (*)()>("KELDEjectDocument")();
        Fn<int (*)()>("KELDClearDocument")();
    }

    uint32_t board_ = 0;
};

// The driver layer's bitmap of the item's side as the record should hold it: rows from the top. The
// library's one connection is the driver layer's index 1.
struct Bitmap {
    int width = 0, height = 0, bits = 0;
    std::vector<uint8_t> rows; // top row first, packed
};

Bitmap FromDib(const uint8_t* dib) {
    Bitmap b;
    auto u32 = [dib](int at) { return int(dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | dib[at + 3] << 24); };
    b.width = u32(4);
    b.height = u32(8);
    b.bits = dib[14];
    const int colours = b.bits == 8 ? 256 : b.bits == 4 ? 16 : b.bits == 1 ? 2 : 0;
    const uint8_t* pixels = dib + 40 + 4 * colours;
    const size_t stride = size_t((b.width * b.bits + 31) / 32 * 4), packed = size_t((b.width * b.bits + 7) / 8);
    for (int y = b.height - 1; y >= 0; --y)
        b.rows.insert(b.rows.end(), pixels + size_t(y) * stride, pixels + size_t(y) * stride + packed);
    return b;
}

constexpr const char* kCmc7 = "<0012345678<0987654321>";
// The item as the simulator shows it at 200 dpi with the crop off: 0.1 inch of dark track before and
// after the 6-inch document, the track's pixels from the floor up, the 2.75-inch document standing
// on the floor.
constexpr int kDpi = 200, kWidth = 1240, kDocumentRows = 550, kDark = 20;

struct Board {
    int board;
    const char* name;
    int height; // the track's kept pixels at 200 dpi
    // What the read cycle answers for a double feed. The VU30's status byte has no double-feed bit
    // of the driver layer's error word: it reports the feeding error (0x02).
    int doubleFeed;
    // A franker fault: the VU30's franker error (0x100); 0 where the board feeds the item whole.
    int franker;
};

class KeldRoadBoards : public KeldRoad, public ::testing::WithParamInterface<Board> {};

TEST_P(KeldRoadBoards, AMemoryScanGivesTheCodeLineAndTheSimulatedItem) {
    ASSERT_EQ(Init(GetParam().board, "MICR: font=2\nImage: Crop=0\n"), 1);
    const auto dib = Fn<uint8_t* (*)(int)>("LQ2GetFrontImageDIBPtr");
    const auto rearDib = Fn<uint8_t* (*)(int)>("LQ2GetRearImageDIBPtr");
    // Twice: the first item after the initialisation already has the ini's resolution.
    for (int item = 0; item < 2; ++item) {
        SCOPED_TRACE(item);
        Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
        const Scan s = ScanMemoryGray();
        ASSERT_EQ(s.result, 0);
        // Both decoders agree on the CMC-7 line; the line format puts an "E" before it.
        EXPECT_EQ(s.codeLine, std::string("E") + kCmc7);
        EXPECT_EQ(s.length, int(std::strlen(kCmc7)) + 1);
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side);
            const std::vector<uint8_t>& bytes = side == 0 ? s.front : s.back;
            const auto* record = reinterpret_cast<const KELDMemImage*>(bytes.data());
            ASSERT_EQ(record->width, kWidth);
            ASSERT_EQ(record->height, GetParam().height);
            EXPECT_EQ(record->bitsPerPixel, 8);
            EXPECT_EQ(record->resolution, kDpi);
            EXPECT_EQ(side == 0 ? s.frontSize : s.backSize, 8 + long(kWidth) * record->height);
            // The rows are the driver layer's bitmap of the item, top row first.
            const uint8_t* driver = (side == 0 ? dib : rearDib)(1);
            ASSERT_NE(driver, nullptr);
            const Bitmap b = FromDib(driver);
            ASSERT_EQ(b.rows.size(), size_t(kWidth) * record->height);
            EXPECT_EQ(std::memcmp(b.rows.data(), KeldPixels(record), b.rows.size()), 0);
            // Paper where the document passed, dark track before, after and above it.
            const uint8_t* px = KeldPixels(record);
            const int height = GetParam().height, paperTop = height - kDocumentRows;
            auto brightShare = [&](int x0, int x1, int y0, int y1) {
                size_t bright = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        bright += px[size_t(y) * kWidth + x] > 128 ? 1 : 0;
                return double(bright) / (double(x1 - x0) * (y1 - y0));
            };
            EXPECT_GT(brightShare(kDark + 3, kWidth - kDark - 3, paperTop + 3, height - 3), 0.8);
            EXPECT_LT(brightShare(0, kWidth, 0, paperTop - 3), 0.01);
            EXPECT_LT(brightShare(0, kDark - 3, paperTop, height), 0.01);
            EXPECT_LT(brightShare(kWidth - kDark + 3, kWidth, paperTop, height), 0.01);
        }
    }
}


TEST_F(KeldRoad, TheIniResolutionReachesTheScannerAndTheRecord) {
    // Index 4 is 300 dpi: the track's lit pixels across, 0.2 inch of dark track with the 6 inches.
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\nImage: Crop=0\nAcq: Resolution=4\n"), 1);
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
    const Scan s = ScanMemoryGray();
    ASSERT_EQ(s.result, 0);
    const auto* record = reinterpret_cast<const KELDMemImage*>(s.front.data());
    EXPECT_EQ(record->resolution, 300);
    EXPECT_EQ(record->width, 1860);
    EXPECT_EQ(record->height, 1294); // the first two pixels of the track are unlit
    const uint8_t* driver = Fn<uint8_t* (*)(int)>("LQ2GetFrontImageDIBPtr")(1);
    ASSERT_NE(driver, nullptr);
    const Bitmap b = FromDib(driver);
    ASSERT_EQ(b.rows.size(), size_t(record->width) * record->height);
    EXPECT_EQ(std::memcmp(b.rows.data(), KeldPixels(record), b.rows.size()), 0);
}

TEST_F(KeldRoad, AnE13BLineThroughTheMagneticDecoders) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=1\nImage: Crop=0\n"), 1);
    const char* printed = ":122000065: 0123456789< 1234";
    Feed(LQSCANNERSIM_FONT_E13B, printed);
    const Scan s = ScanMemoryGray();
    ASSERT_EQ(s.result, 0);
    // The item and its images come through; what the magnetic decoders make of the line is shown.
    EXPECT_EQ(reinterpret_cast<const KELDMemImage*>(s.front.data())->width, kWidth);
    RecordProperty("codeline", s.codeLine);
    std::printf("E-13B printed \"%s\" read \"%s\"\n", printed, s.codeLine.c_str());
    EXPECT_GT(s.length, 0);
}

// A bitonal page as libtiff decodes it: rows packed, 1 = black.
struct Page {
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, bits = 0, photometric = 0;
    float resolution = 0;
    std::vector<uint8_t> rows;
};

Page ReadTiff(const char* name) {
    Page p;
    TIFF* tif = TIFFOpen(name, "r");
    if (tif == nullptr)
        return p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.resolution);
    const size_t packed = (p.width + 7) / 8;
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < p.height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y) < 0) {
            p.rows.clear();
            break;
        }
        for (size_t i = 0; i < packed; ++i)
            p.rows.push_back(p.photometric == PHOTOMETRIC_MINISWHITE ? line[i] : uint8_t(~line[i]));
    }
    TIFFClose(tif);
    return p;
}

TEST_F(KeldRoad, AFileScanWritesG4PagesOfTheItem) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\nImage: Crop=0\n"), 1);
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
    char frontSize[32] = {}, backSize[32] = {}, line[256] = {}, length[16] = {};
    ASSERT_EQ(Fn<int (*)(int, char*, char*, char*, char*, char*, char*)>("KELDScan")(
                  7, const_cast<char*>("front.tif"), frontSize, const_cast<char*>("back.tif"), backSize, line, length),
              0);
    EXPECT_EQ(std::string(line), std::string("E") + kCmc7);
    // The same item read into memory as bitonal records is what the pages must hold.
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
    std::vector<uint8_t> front(4 << 20), back(4 << 20);
    long memoryFront = 0, memoryBack = 0;
    int memoryLength = 0;
    ASSERT_EQ(Fn<int (*)(int, KELDMemImage*, long*, KELDMemImage*, long*, char*, int*)>("KELDScanMemory")(
                  7, reinterpret_cast<KELDMemImage*>(front.data()), &memoryFront,
                  reinterpret_cast<KELDMemImage*>(back.data()), &memoryBack, line, &memoryLength),
              0);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const char* name = side == 0 ? "front.tif" : "back.tif";
        EXPECT_EQ(std::to_string(std::filesystem::file_size(name)), side == 0 ? frontSize : backSize);
        const Page page = ReadTiff(name);
        EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(page.bits, 1);
        EXPECT_EQ(page.resolution, float(kDpi));
        const auto* record = reinterpret_cast<const KELDMemImage*>((side == 0 ? front : back).data());
        ASSERT_EQ(record->bitsPerPixel, 1);
        ASSERT_EQ(page.width, uint32_t(record->width));
        ASSERT_EQ(page.height, uint32_t(record->height));
        EXPECT_EQ(page.width, uint32_t(kWidth));
        const size_t packed = (page.width + 7) / 8;
        ASSERT_EQ(page.rows.size(), packed * page.height);
        // Black is 1 in both.
        size_t differing = 0, black = 0;
        for (size_t i = 0; i < page.rows.size(); ++i) {
            differing += page.rows[i] != KeldPixels(record)[i] ? 1 : 0;
            black += size_t(__builtin_popcount(page.rows[i]));
        }
        EXPECT_EQ(differing, 0u);
        // Dark track and ink are black, the paper white.
        EXPECT_GT(black, size_t(page.width) * page.height / 4);
        EXPECT_LT(black, size_t(page.width) * page.height * 3 / 4);
    }
}

// Feeding faults seen by the read cycle, and a scanner that is gone.
TEST_P(KeldRoadBoards, FeedingFaultsBecomeTheScanResult) {
    ASSERT_EQ(Init(GetParam().board, "MICR: font=2\n"), 1);
    // Nothing in the hopper: the arm is given up and nothing arrives.
    Scan s = ScanMemoryGray();
    EXPECT_EQ(s.result, -212);
    EXPECT_EQ(s.frontSize, 0);
    EXPECT_EQ(s.codeLine, "");
    Recover();
    // A jam stops the item half-way.
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7, LQSCANNERSIM_DOC_JAM);
    s = ScanMemoryGray();
    EXPECT_EQ(s.result, -220);
    EXPECT_EQ(s.frontSize, 0);
    Recover();
    // Two documents taken together.
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7, LQSCANNERSIM_DOC_DOUBLE_FEED);
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
    s = ScanMemoryGray();
    EXPECT_EQ(s.result, GetParam().doubleFeed);
    EXPECT_EQ(s.frontSize, 0);
    EXPECT_EQ(s.codeLine, "");
    Recover();
    if (GetParam().franker != 0) {
        Feed(LQSCANNERSIM_FONT_CMC7, kCmc7, LQSCANNERSIM_DOC_FRANKER);
        s = ScanMemoryGray();
        EXPECT_EQ(s.result, GetParam().franker);
        EXPECT_EQ(s.frontSize, 0);
        Recover();
    }
    // The next item reads whole again.
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
    s = ScanMemoryGray();
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.codeLine, std::string("E") + kCmc7);
    // The crop is on: the record holds the document without the dark track around it.
    const auto* front = reinterpret_cast<const KELDMemImage*>(s.front.data());
    EXPECT_EQ(s.frontSize, 8 + long(front->width) * front->height);
    EXPECT_NEAR(front->width, kWidth - 2 * kDark, 4);
    EXPECT_NEAR(front->height, kDocumentRows, 4);
}

TEST_P(KeldRoadBoards, AScannerGoneGivesAConvertedDriverError) {
    ASSERT_EQ(Init(GetParam().board, "MICR: font=2\n"), 1);
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
    ASSERT_EQ(ScanMemoryGray().result, 0);
    ASSERT_EQ(Sim().Detach(board_), 1);
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
    const Scan s = ScanMemoryGray();
    EXPECT_TRUE(s.result == -213 || (s.result <= -615 && s.result >= -642)) << s.result;
    EXPECT_EQ(s.frontSize, 0);
}

// Threads of this process.
size_t Threads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

TEST_F(KeldRoad, ExitLeavesNothingRunningAndNoConnection) {
    const size_t before = Threads();
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_VU30, "MICR: font=2\n"), 1);
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
    ASSERT_EQ(ScanMemoryGray().result, 0);
    EXPECT_GT(Sim().OpenHandles(), 0);
    EXPECT_EQ(Fn<int (*)()>("KELDExit")(), 1);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    EXPECT_EQ(Threads(), before);
    // Nothing of the item is left to hand out.
    EXPECT_EQ(Fn<int (*)()>("KELDExit")(), -100);
    EXPECT_EQ(ScanMemoryGray().result, -100);
}

// With double feeds reported but the item kept (parameter 7 at 2), a scan answering the double
// feed still hands out the item's images and code line; with 1 they are taken back.
TEST_F(KeldRoad, ADoubleFeedKeptByTheConfigurationKeepsTheItemsOutputs) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\n"), 1);
    const auto setParam = Fn<int (*)(int, int)>("KELDSetParam");
    for (int mode : {2, 1}) {
        SCOPED_TRACE(mode);
        ASSERT_GE(setParam(7, mode), 0);
        Feed(LQSCANNERSIM_FONT_CMC7, kCmc7, LQSCANNERSIM_DOC_DOUBLE_FEED);
        Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
        const Scan s = ScanMemoryGray();
        EXPECT_EQ(s.result, -217);
        if (mode == 2) {
            EXPECT_GT(s.frontSize, 8);
            EXPECT_GT(s.backSize, 8);
            EXPECT_EQ(s.codeLine, std::string("E") + kCmc7);
            EXPECT_EQ(s.length, int(std::strlen(kCmc7)) + 1);
        } else {
            EXPECT_EQ(s.frontSize, 0);
            EXPECT_EQ(s.backSize, 0);
            EXPECT_EQ(s.length, 0);
        }
        Recover();
        Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
        EXPECT_EQ(ScanMemoryGray().result, 0);
    }
}

// A double feed kept for the item is forgiven on a special document whose options say so (0x20);
// one whose options count its code line as unread (0x80) stays a double feed.
TEST_F(KeldRoad, ADoubleFeedOnASpecialDocumentFollowsItsOptions) {
    for (int options : {0x20, 0x80}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\n[BRMSCAN EXCEPTION]\nCount=1\n1Routing=0012345678\n"
                                                 "1Options=" + std::to_string(options) + "\n"),
                  1);
        ASSERT_GE(Fn<int (*)(int, int)>("KELDSetParam")(7, 2), 0);
        Feed(LQSCANNERSIM_FONT_CMC7, kCmc7, LQSCANNERSIM_DOC_DOUBLE_FEED);
        Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
        const Scan s = ScanMemoryGray();
        EXPECT_EQ(s.result, options == 0x20 ? 0 : -217);
        EXPECT_EQ(s.codeLine, std::string("E") + kCmc7);
        EXPECT_GT(s.frontSize, 8);
        Recover();
        ASSERT_EQ(Fn<int (*)()>("KELDExit")(), 1);
        ASSERT_EQ(Sim().Detach(board_), 1);
    }
}

TEST_F(KeldRoad, AnotherScannerAfterTheExitIsIdentifiedAfresh) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\n"), 1);
    const auto param = Fn<int (*)(int)>("KELDGetParam");
    EXPECT_EQ(param(167), 240);
    ASSERT_EQ(Fn<int (*)()>("KELDExit")(), 1);
    ASSERT_EQ(Sim().Detach(board_), 1);
    // A VU30 in its place, at once: the library takes it for what it is.
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_VU30, "MICR: font=2\n"), 1);
    EXPECT_EQ(param(167), 30);
    char serial[32] = {};
    int documents = 0, time = 0;
    EXPECT_EQ(Fn<int (*)(char*, int*, int*)>("KELDGetScannerSerialNumber")(serial, &documents, &time), 200);
    Feed(LQSCANNERSIM_FONT_CMC7, kCmc7);
    EXPECT_EQ(ScanMemoryGray().codeLine, std::string("E") + kCmc7);
}

INSTANTIATE_TEST_SUITE_P(Boards, KeldRoadBoards,
                         ::testing::Values(Board{LQSCANNERSIM_BOARD_RE240, "Re240", 864, -217, 0},
                                           Board{LQSCANNERSIM_BOARD_VU30, "Vu30", 862, -216, -644}),
                         [](const ::testing::TestParamInfo<Board>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The stand-alone run of the QV rules turns the verification log on (parameter 117 = 2) and
// leaves it on, whatever the caller had set.
TEST_F(KeldRoad, VerifyMicrDataLeavesTheVerificationLogOn) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\n"), 1);
    const auto set = Fn<int (*)(int, int)>("KELDSetParam");
    const auto get = Fn<int (*)(int)>("KELDGetParam");
    const auto verify = Fn<int (*)(const char*, const char*, const char*, const char*, const char*, const char*,
                                   const char*)>("VerifyMicrData");
    for (int before : {0, 4}) {
        SCOPED_TRACE(before);
        ASSERT_EQ(set(117, before), 0);
        verify("123", "999", "1@3", "909", "123", "999", ":123:");
        EXPECT_EQ(get(117), 2);
    }
}

} // namespace

namespace {

std::vector<std::string> gTraced;
int Traced(uint64_t text) {
    gTraced.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}

// A packed DIB of that depth: the 40-byte header, a grey colour table below 24 bits, rows of a ramp.
std::vector<uint8_t> RampDib(int width, int height, int bits) {
    const int colours = bits == 24 ? 0 : 1 << bits;
    const size_t stride = size_t((width * bits + 31) / 32 * 4);
    std::vector<uint8_t> dib(40 + 4 * size_t(colours) + stride * size_t(height), 0);
    auto put = [&dib](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            dib[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    put(0, 40, 4);
    put(4, uint32_t(width), 4);
    put(8, uint32_t(height), 4);
    put(12, 1, 2);
    put(14, uint32_t(bits), 2);
    for (int i = 0; i < colours; ++i)
        for (int c = 0; c < 3; ++c)
            dib[40 + 4 * size_t(i) + size_t(c)] = uint8_t(i * 255 / (colours - 1));
    uint8_t* rows = dib.data() + 40 + 4 * colours;
    for (int y = 0; y < height; ++y)
        for (size_t x = 0; x < stride; ++x)
            rows[size_t(y) * stride + x] = uint8_t(x * 3 + size_t(y));
    return dib;
}

// Every depth's way to a file writes its trace lines, in order, from the trace level that asks
// for them: the copying and compressing steps as well as the start of each path.
TEST_F(KeldRoad, CompressingADibTracesEachStepOfItsPath) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\n"), 1);
    const auto set = Fn<int (*)(int, int)>("KELDSetParam");
    const auto callback = Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack");
    const auto compress =
        Fn<long (*)(const void*, const char*, int, int, int, int, int, char*)>("VW_CompressDIB");
    ASSERT_EQ(callback(-1, Traced), 1);
    set(165, 2);
    struct Case {
        int bits, format;
        std::vector<std::string> lines;
    } cases[] = {
        {8, 0, {"Starting VW_CompressDIB", "DIB 64 by 16 by 8", "Deciphered DIB Header", "Compressing TIFF",
                "Copying Image", "Done Copying Image"}},
        {24, 3, {"Starting VW_CompressDIB", "DIB 64 by 16 by 24", "Deciphered DIB Header",
                 "Starting 24 Bit Compression", "Done Copying Image & Compressing"}},
        {8, 7, {"Starting VW_CompressDIB", "DIB 64 by 16 by 8", "Deciphered DIB Header", "Compressing 8 Bit Image",
                "Copying Palette", "Done Copying Palette", "Copying Image & Compressing",
                "Done Copying Image & Compressing"}},
        {4, 3, {"Starting VW_CompressDIB", "DIB 64 by 16 by 4", "Deciphered DIB Header", "Compressing 4 Bit Data",
                "Copying Palette", "Done Copying Palette", "Copying and Compressing Image",
                "Done Copying and Compressing Image"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, format " + std::to_string(c.format));
        gTraced.clear();
        const std::vector<uint8_t> dib = RampDib(64, 16, c.bits);
        EXPECT_GT(compress(dib.data(), "out.img", c.format, 0, 0, 128, 200, nullptr), 0);
        // Each line ends a traced text (after its time stamp), in the order given.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            auto ends = [&line](const std::string& t) {
                return t.size() >= line.size() && t.compare(t.size() - line.size(), line.size(), line) == 0;
            };
            while (at < gTraced.size() && !ends(gTraced[at]))
                ++at;
            EXPECT_LT(at, gTraced.size()) << "\"" << line << "\" in its place";
            ++at;
        }
    }
    // Level 1 leaves out the detailed line.
    set(165, 1);
    gTraced.clear();
    const std::vector<uint8_t> dib = RampDib(64, 16, 8);
    EXPECT_GT(compress(dib.data(), "out.img", 7, 0, 0, 128, 200, nullptr), 0);
    for (const std::string& line : gTraced)
        EXPECT_EQ(line.find("Deciphered DIB Header"), std::string::npos);
    set(165, 0);
    callback(-1, nullptr);
}

} // namespace

namespace {

// A descriptor reply shorter than its header says fills only the fields its bytes cover: the
// image mechanics record read again through a reply of 14 bytes keeps every later field.
TEST_F(KeldRoad, AShortDescriptorReplyKeepsTheFieldsItDoesNotCover) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\n"), 1);
    const auto get = Fn<int (*)(int, int, unsigned char*, int)>("LQ2GetCfgData");
    std::vector<unsigned char> whole(76, 0), again(76, 0xEE);
    ASSERT_NE(get(1, 5, whole.data(), int(whole.size())), 0);
    ASSERT_GT(std::count_if(whole.begin() + 10, whole.end(), [](unsigned char b) { return b != 0; }), 0)
        << "the record holds values past the short reply";
    LQScannerSimFault shortReply{LQSCANNERSIM_FAULT_SHORT, 0, 0x21, 2, 0, 0, 0, 14};
    ASSERT_EQ(Sim().AddFault(board_, &shortReply), 1);
    const int result = get(1, 5, again.data(), int(again.size()));
    ASSERT_EQ(Sim().ClearFaults(board_), 1);
    EXPECT_NE(result, 0);
    EXPECT_EQ(again, whole);
}

} // namespace
