// Items through the one-call scan as an application drives it: the real libBRMAPI.so over the
// simulated scanner, the files its workers write, its options and its failures.

#include "KeldMemImage.h"
#include "SimFixture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csetjmp>
#include <csignal>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace brmtest;

namespace {

// Threads of this process.
size_t Threads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A joined thread can stay listed for a moment while the kernel finishes its exit; a thread still
// running stays.
size_t ThreadsSettled(size_t expected) {
    size_t n = Threads();
    for (int i = 0; i < 100 && n != expected; ++i) {
        usleep(2000);
        n = Threads();
    }
    return n;
}

struct Page {
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, bits = 0;
    size_t black = 0;
    bool decoded = false;
};

Page ReadTiff(const std::string& name) {
    Page p;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(name.c_str(), "r");
    if (tif == nullptr)
        return p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
    p.decoded = p.width > 0 && p.height > 0;
    for (uint32_t y = 0; y < p.height && p.decoded; ++y) {
        if (TIFFReadScanline(tif, line.data(), y) < 0)
            p.decoded = false;
        for (size_t i = 0; i < (p.width + 7) / 8; ++i)
            p.black += size_t(__builtin_popcount(photometric == PHOTOMETRIC_MINISWHITE ? line[i] : uint8_t(~line[i])));
    }
    TIFFClose(tif);
    return p;
}

struct Grey {
    int width = 0, height = 0, components = 0;
    double mean = 0;
    bool decoded = false;
};

struct JpegFailure {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

Grey ReadJpeg(const std::string& name) {
    Grey g;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr)
        return g;
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return Grey{};
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    g.width = int(info.output_width);
    g.height = int(info.output_height);
    g.components = info.output_components;
    std::vector<uint8_t> row(size_t(g.width) * size_t(g.components));
    double sum = 0;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (uint8_t v : row)
            sum += v;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    g.mean = sum / (double(g.width) * g.height * g.components);
    g.decoded = true;
    return g;
}

std::vector<uint8_t> Bytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Item {
    int result = 0;
    std::string codeLine;
    int quality = 0, contrast = 0;
    std::array<int, 32> status{};
};

constexpr const char* kE13B = ":122000065: 0123456789< 1234";
constexpr const char* kCmc7 = "<0012345678<0987654321>";

class ScanRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The thread sanitizer starts a thread of its own with the first thread a process makes:
        // have it running before any count.
        std::thread([] {}).join();
        ASSERT_NE(Sim().handle, nullptr) << dlerror();
        Sim().Reset();
        lib_ = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        char pattern[] = "/tmp/brm-scan-a-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        Fn<int (*)(int, char*)>("KELDSetParamString")(135, const_cast<char*>("keldscan.ini"));
    }
    void TearDown() override {
        // The special-document list outlives the library's exit: leave one entry that matches nothing.
        Fn<int (*)(int, int, char*, char*, int, int, int, int)>("BRMScanSetSpecialDocument")(
            1, 1, const_cast<char*>("=========="), const_cast<char*>(""), 1, 0, 600, 0);
        Fn<int (*)()>("KELDExit")();
        std::filesystem::current_path(old_);
        if (!HasFailure())
            std::filesystem::remove_all(folder_);
        else
            std::printf("files kept in %s\n", folder_.c_str());
        Sim().Reset();
    }
    template <typename F> F Fn(const char* name) {
        void* symbol = dlsym(lib_, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    int Init(int board, const std::string& ini = "MICR: font=1\n", const char* serial = nullptr) {
        LQScannerSimConfig config;
        Sim().DefaultConfig(board, &config);
        if (serial != nullptr)
            std::snprintf(config.serial, sizeof config.serial, "%s", serial);
        EXPECT_EQ(Sim().Attach(&config, &board_), 1);
        std::ofstream("keldscan.ini") << "[ACQ. SETUP]\n" << ini;
        return Fn<int (*)()>("KELDInit")();
    }
    void Feed(const char* line = kE13B, int fault = 0, int font = LQSCANNERSIM_FONT_E13B, bool upsideDown = false) {
        LQScannerSimDocument document;
        Sim().DefaultDocument(&document);
        document.font = font;
        document.upsideDown = upsideDown ? 1 : 0;
        document.fault = fault;
        std::snprintf(document.codeline, sizeof document.codeline, "%s", line);
        ASSERT_EQ(Sim().AddDocument(board_, &document), 1);
    }
    int Param(int number) { return Fn<int (*)(int)>("KELDGetParam")(number); }
    int SetParam(int number, int value) { return Fn<int (*)(int, int)>("KELDSetParam")(number, value); }
    Item Scan(const char* front = "f.tif", const char* rear = "r.tif", const char* frontGrey = "f.jpg",
              const char* rearGrey = "r.jpg") {
        Item item;
        char line[256] = {};
        item.result = Fn<int (*)(char*, char*, char*, char*, char*, int*, int*, int*)>("BRMScan")(
            const_cast<char*>(front), const_cast<char*>(rear), const_cast<char*>(frontGrey),
            const_cast<char*>(rearGrey), line, &item.quality, &item.contrast, item.status.data());
        item.codeLine = line;
        return item;
    }
    void Recover() {
        Fn<int (*)()>("KELDEjectDocument")();
        Fn<int (*)()>("KELDClearDocument")();
    }
    static void Remove(std::initializer_list<const char*> names) {
        for (const char* n : names)
            std::filesystem::remove(n);
    }

    void* lib_ = nullptr;
    uint32_t board_ = 0;
    std::filesystem::path folder_, old_;
};

// CMC-7 items at 200 dpi: the final code line is the magnetic one, which the decoders read whole.
TEST_F(ScanRoad, TwentyItemsGiveDecodableFilesTheCodeLineAndNoThreadOutlivesACall) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\n"), 1);
    const size_t threads = Threads();
    const auto verify = Fn<int (*)(const char*, int)>("BRMVerifyTiffCRC16");
    const auto ocr = Fn<int (*)(char*, char*)>("BRMScanGetOCRMicr");
    std::string first;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        Remove({"f.tif", "r.tif", "f.jpg", "r.jpg"});
        Feed(kCmc7, 0, LQSCANNERSIM_FONT_CMC7);
        const Item item = Scan();
        ASSERT_EQ(item.result, 0);
        EXPECT_EQ(ThreadsSettled(threads), threads);
        EXPECT_EQ(item.codeLine, std::string("E") + kCmc7);
        if (i == 0) {
            first = item.codeLine;
            char optical[256] = {}, confidence[256] = {};
            Fn<int (*)(char*, char*)>("BRMScanGetOCRMicr")(optical, confidence);
            std::printf("printed \"%s\" final \"%s\" optical \"%s\" quality %d contrast %d\n", kCmc7,
                        item.codeLine.c_str(), optical, item.quality, item.contrast);
        }
        EXPECT_FALSE(item.codeLine.empty());
        EXPECT_EQ(item.codeLine, first);
        EXPECT_GE(item.quality, 0);
        EXPECT_GE(item.contrast, 200);
        EXPECT_LE(item.contrast, 1000);
        EXPECT_EQ(item.status[24], 200); // the front's resolution
        EXPECT_GT(item.status[23], 0);   // its size in tenths of an inch
        for (const char* name : {"f.tif", "r.tif"}) {
            SCOPED_TRACE(name);
            const Page page = ReadTiff(name);
            ASSERT_TRUE(page.decoded);
            EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX4);
            EXPECT_EQ(page.bits, 1);
            EXPECT_GT(page.width, 1000u);
            EXPECT_GT(page.black, 0u);
            EXPECT_LT(page.black, size_t(page.width) * page.height / 2);
            EXPECT_EQ(verify(name, 1), 1);
        }
        for (const char* name : {"f.jpg", "r.jpg"}) {
            SCOPED_TRACE(name);
            const Grey grey = ReadJpeg(name);
            ASSERT_TRUE(grey.decoded);
            EXPECT_EQ(grey.components, 1);
            EXPECT_GT(grey.width, 1000);
            EXPECT_GT(grey.mean, 100); // paper
        }
        char line[256], confidence[256];
        const int length = ocr(line, confidence);
        EXPECT_EQ(length, int(std::strlen(line)));
        EXPECT_EQ(std::strlen(confidence), std::strlen(line));
    }
}

// Command packets the host sent since the log was cleared.
std::vector<std::vector<uint8_t>> Commands() {
    std::vector<std::vector<uint8_t>> out;
    for (const LQScannerSimRequest& r : Log())
        if (!r.bulk && (r.requestType & 0x80) == 0 && r.request == 0x11 && r.index == 3 && r.result >= 0)
            out.push_back(std::vector<uint8_t>(r.data, r.data + r.dataLength));
    return out;
}

bool Exists(const char* name) { return std::filesystem::exists(name); }

TEST_F(ScanRoad, ADoubleFeedWithDetectionEndsTheItemWithoutOutputs) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240), 1);
    ASSERT_EQ(SetParam(7, 1), 1);
    const size_t threads = Threads();
    Feed(kE13B, LQSCANNERSIM_DOC_DOUBLE_FEED);
    Feed();
    const Item item = Scan();
    EXPECT_EQ(item.result, -217);
    EXPECT_EQ(ThreadsSettled(threads), threads);
    for (const char* name : {"f.tif", "r.tif", "f.jpg", "r.jpg"})
        EXPECT_FALSE(Exists(name)) << name;
    EXPECT_EQ(item.codeLine, "");
    EXPECT_EQ(item.quality, -1);
    char line[256] = "x", confidence[256] = "x";
    EXPECT_EQ(Fn<int (*)(char*, char*)>("BRMScanGetOCRMicr")(line, confidence), 0);
    EXPECT_STREQ(line, "");
    EXPECT_STREQ(confidence, "");
}

// Detection without stopping: the scanner flags the pair and carries it through as one item; the
// item is processed and the call gives -217 with every output.
TEST_F(ScanRoad, ADoubleFeedWithoutStoppingIsProcessedWithEveryOutput) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\nDouble Feed No Stop Only=1\n"), 1);
    ASSERT_EQ(Param(231), 1);
    SetParam(7, 1);
    ASSERT_EQ(Param(7), 2);
    const size_t threads = Threads();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Remove({"f.tif", "r.tif", "f.jpg", "r.jpg"});
        Feed(kCmc7, LQSCANNERSIM_DOC_DOUBLE_FEED, LQSCANNERSIM_FONT_CMC7);
        Feed(kCmc7, 0, LQSCANNERSIM_FONT_CMC7);
        const Item item = Scan();
        EXPECT_EQ(item.result, -217);
        EXPECT_EQ(ThreadsSettled(threads), threads);
        // The pair went as one.
        EXPECT_EQ(Sim().HopperCount(board_), 0);
        EXPECT_EQ(item.codeLine, std::string("E") + kCmc7);
        EXPECT_GE(item.quality, 0);
        EXPECT_EQ(item.status[24], 200);
        EXPECT_GT(item.status[23], 0);
        for (const char* name : {"f.tif", "r.tif"}) {
            const Page page = ReadTiff(name);
            EXPECT_TRUE(page.decoded) << name;
            EXPECT_GT(page.width, 1000u) << name;
            EXPECT_EQ(Fn<int (*)(const char*, int)>("BRMVerifyTiffCRC16")(name, 1), 1) << name;
        }
        for (const char* name : {"f.jpg", "r.jpg"})
            EXPECT_TRUE(ReadJpeg(name).decoded) << name;
        char line[256] = {}, confidence[256] = {};
        Fn<int (*)(char*, char*)>("BRMScanGetOCRMicr")(line, confidence);
        EXPECT_EQ(std::strlen(line), std::strlen(confidence));
    }
    // The flag was cleared with the item: a plain item follows.
    Feed(kCmc7, 0, LQSCANNERSIM_FONT_CMC7);
    EXPECT_EQ(Scan().result, 0);
}

TEST_F(ScanRoad, ADoubleFeedWithoutDetectionIsProcessed) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240), 1);
    ASSERT_EQ(Param(7), 0);
    const size_t threads = Threads();
    Feed(kE13B, LQSCANNERSIM_DOC_DOUBLE_FEED);
    Feed();
    // With detection off the simulated track still stops a double feed at its sensors and hands out
    // no image, so the item is processed without one: the grey writers refuse the empty records and
    // the call ends with their result once every worker is joined.
    const Item item = Scan("", "r.tif", "f.jpg", "r.jpg");
    EXPECT_EQ(item.result, -104);
    EXPECT_EQ(ThreadsSettled(threads), threads);
}

TEST_F(ScanRoad, AJamEjectsTheDocumentOnlyWhenAsked) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240), 1);
    for (int eject = 0; eject < 2; ++eject) {
        SCOPED_TRACE(eject);
        ASSERT_GE(SetParam(232, eject), 0);
        Feed(kE13B, LQSCANNERSIM_DOC_JAM);
        Sim().ClearLog();
        const Item item = Scan();
        EXPECT_EQ(item.result, -220);
        int ejects = 0;
        for (const auto& c : Commands())
            ejects += c.size() == 2 && c[1] == 2 ? 1 : 0;
        EXPECT_EQ(ejects, eject);
        for (const char* name : {"f.tif", "r.tif", "f.jpg", "r.jpg"})
            EXPECT_FALSE(Exists(name)) << name;
        Recover();
    }
}


// A special document whose options hold the reject bits 0x400 (-236) and 0x2000 (-239): the last
// in that order wins, and the item is refused before any output or worker.
TEST_F(ScanRoad, ASpecialDocumentWithRejectBitsIsRefusedBeforeAnyOutput) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\n"), 1);
    const auto set = Fn<int (*)(int, int, char*, char*, int, int, int, int)>("BRMScanSetSpecialDocument");
    ASSERT_EQ(set(1, 1, const_cast<char*>("0012345678"), const_cast<char*>(""), 1, 0, 600, 0x400 | 0x2000), 0);
    const size_t threads = Threads();
    Feed(kCmc7, 0, LQSCANNERSIM_FONT_CMC7);
    const Item item = Scan();
    EXPECT_EQ(item.result, -239);
    EXPECT_EQ(ThreadsSettled(threads), threads);
    for (const char* name : {"f.tif", "r.tif", "f.jpg", "r.jpg"})
        EXPECT_FALSE(Exists(name)) << name;
    char line[256] = "x", confidence[256] = "x";
    EXPECT_EQ(Fn<int (*)(char*, char*)>("BRMScanGetOCRMicr")(line, confidence), 0);
    // Another code line is scanned as usual.
    Feed("<0099999999<0987654321>", 0, LQSCANNERSIM_FONT_CMC7);
    EXPECT_EQ(Scan().result, 0);
    EXPECT_TRUE(Exists("f.tif"));
}

// Mean grey difference a pixel between two memory images of the same side, compared as they are
// and with the second turned by half a turn (margins of 8 pixels left out).
struct Difference {
    double plain = 0, turned = 0;
};
Difference Compare(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
    const auto* up = reinterpret_cast<const KELDMemImage*>(first.data());
    const auto* down = reinterpret_cast<const KELDMemImage*>(second.data());
    EXPECT_NEAR(up->width, down->width, 4);
    EXPECT_NEAR(up->height, down->height, 4);
    const int w = std::min(up->width, down->width), h = std::min(up->height, down->height);
    Difference d;
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x) {
            const int a = KeldPixels(up)[size_t(y) * up->width + x];
            d.turned += std::abs(a - KeldPixels(down)[size_t(up->height - 1 - y) * down->width +
                                                     size_t(up->width - 1 - x)]);
            d.plain += std::abs(a - KeldPixels(down)[size_t(y) * down->width + x]);
        }
    const double pixels = double(w - 16) * (h - 16);
    d.plain /= pixels;
    d.turned /= pixels;
    return d;
}

// The simulator's check fed upside down: the grey front is the upright front turned by half a turn,
// and the magnetic head reads no code line.
TEST_F(ScanRoad, TheSimulatedUpsideDownCheckIsTheUprightOneTurned) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=1\n"), 1);
    SetParam(156, 0x80);
    std::vector<uint8_t> images[2], rear(12 << 20);
    std::string lines[2];
    for (int turned = 0; turned < 2; ++turned) {
        images[turned].assign(12 << 20, 0);
        Feed(kE13B, 0, LQSCANNERSIM_FONT_E13B, turned == 1);
        const Item item = Scan("", "", reinterpret_cast<char*>(images[turned].data()),
                               reinterpret_cast<char*>(rear.data()));
        ASSERT_EQ(item.result, 0);
        lines[turned] = item.codeLine;
    }
    EXPECT_FALSE(lines[0].empty());
    EXPECT_EQ(lines[1], "");
    const Difference d = Compare(images[0], images[1]);
    // Thin print a pixel off after the crop keeps the turned difference from 0: a few grey levels a
    // pixel, well under the difference of the two unturned.
    EXPECT_LT(d.turned, 8.0);
    EXPECT_LT(d.turned, d.plain / 2);
}

// Upside-down detection (option 0x400): the front read turned by half a turn finds the line, both
// images are turned upright, and the item gives the optical line, quality + 256, parameter 228 = 1
// and status entry 30 = 1; the optical reading is the printed line.
TEST_F(ScanRoad, AnUpsideDownItemGivesTheOpticalLineTurnedUpright) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=1\n"), 1);
    constexpr const char* kPrinted = ":122000055: 0123456789< 1235";
    const std::string read = kPrinted;
    std::vector<uint8_t> images[2], rear(12 << 20);
    Item items[2];
    const size_t threads = Threads();
    for (int turned = 0; turned < 2; ++turned) {
        SCOPED_TRACE(turned);
        SetParam(156, 0x400 | 0x80);
        images[turned].assign(12 << 20, 0);
        Feed(kPrinted, 0, LQSCANNERSIM_FONT_E13B, turned == 1);
        items[turned] = Scan("f.tif", "r.tif", reinterpret_cast<char*>(images[turned].data()),
                             reinterpret_cast<char*>(rear.data()));
        ASSERT_EQ(items[turned].result, 0);
        EXPECT_EQ(ThreadsSettled(threads), threads);
        EXPECT_EQ(Param(228), turned);
        EXPECT_EQ(items[turned].status[30], turned);
        EXPECT_TRUE(ReadTiff("f.tif").decoded);
    }
    // Upright the magnetic line rules and the check does not run.
    EXPECT_NE(items[0].codeLine.find(':'), std::string::npos);
    // Turned, the magnetic head saw no ink; the optical line is the code line.
    const Item& down = items[1];
    char optical[256] = {}, confidence[256] = {};
    Fn<int (*)(char*, char*)>("BRMScanGetOCRMicr")(optical, confidence);
    EXPECT_EQ(down.codeLine, optical);
    EXPECT_NE(down.codeLine.find(read), std::string::npos) << down.codeLine;
    EXPECT_GE(down.quality, 256);
    std::printf("upside down: line \"%s\" quality %d (upright item %d)\n", down.codeLine.c_str(), down.quality,
                items[0].quality);
    // The delivered front is upright: it matches the upright item's front unturned.
    const Difference d = Compare(images[0], images[1]);
    EXPECT_LT(d.plain, 8.0);
    EXPECT_LT(d.plain, d.turned / 2);
}

// Two-pass code-line mode on the VU30: the item is read twice, the second time in scan mode 1 at
// MICR gain 200, and the device is left in scan mode 1 at gain 100 without automatic gain. The
// VU30 keeps the document of the first read (scan mode 2) for the second: the next check stays in
// the hopper.
TEST_F(ScanRoad, TwoPassModeReadsTheItemTwiceAndLeavesScanModeOne) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_VU30, "MICR: font=2\n"), 1);
    ASSERT_EQ(Param(167), 30);
    const size_t threads = Threads();
    SetParam(156, 0x800);
    Feed(kCmc7, 0, LQSCANNERSIM_FONT_CMC7);
    Feed(kCmc7, 0, LQSCANNERSIM_FONT_CMC7);
    const Item item = Scan();
    ASSERT_EQ(item.result, 0);
    EXPECT_EQ(Sim().HopperCount(board_), 1) << "one document, read twice";
    EXPECT_EQ(item.codeLine, std::string("E") + kCmc7);
    EXPECT_EQ(Param(191), 1);
    EXPECT_EQ(Param(193), 100);
    EXPECT_EQ(Param(194), 0);
    EXPECT_EQ(ThreadsSettled(threads), threads);
    for (const char* name : {"f.tif", "r.tif", "f.jpg", "r.jpg"})
        EXPECT_TRUE(ReadTiff(name).decoded || ReadJpeg(name).decoded) << name;
}

// A special document made by a simple threshold ends through the common item end: its workers are
// joined, its files written, its contrast is the threshold level.
TEST_F(ScanRoad, ASpecialDocumentIsMadeByItsOwnRuleAndEndsLikeAnyItem) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=2\n"), 1);
    const auto set = Fn<int (*)(int, int, char*, char*, int, int, int, int)>("BRMScanSetSpecialDocument");
    ASSERT_EQ(set(1, 1, const_cast<char*>("0012345678"), const_cast<char*>(""), 2, 0, 9, 0), 0);
    const size_t threads = Threads();
    Feed(kCmc7, 0, LQSCANNERSIM_FONT_CMC7);
    const Item item = Scan();
    ASSERT_EQ(item.result, 0);
    EXPECT_EQ(item.contrast, 9);
    EXPECT_EQ(item.codeLine, std::string("E") + kCmc7);
    EXPECT_EQ(ThreadsSettled(threads), threads);
    for (const char* name : {"f.tif", "r.tif"})
        EXPECT_TRUE(ReadTiff(name).decoded) << name;
    for (const char* name : {"f.jpg", "r.jpg"})
        EXPECT_TRUE(ReadJpeg(name).decoded) << name;
    EXPECT_EQ(Fn<int (*)(const char*, int)>("BRMVerifyTiffCRC16")("f.tif", 1), 1);
}

TEST_F(ScanRoad, GreyOutputsAsBmpAreaThresholdOrMemoryAndTheRearBySimpleThreshold) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240), 1);
    const size_t threads = Threads();
    // Grey as BMP: the grey levels parameter goes to 1 when it is 0.
    SetParam(45, 0);
    SetParam(156, 0x8);
    Feed();
    ASSERT_EQ(Scan().result, 0);
    EXPECT_EQ(Param(45), 1);
    for (const char* name : {"f.jpg", "r.jpg"}) {
        const std::vector<uint8_t> bmp = Bytes(name);
        ASSERT_GT(bmp.size(), 1078u) << name;
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
    }
    // Area-thresholded bitonal files in place of the grey ones.
    Remove({"f.jpg", "r.jpg"});
    SetParam(156, 0x20);
    Feed();
    ASSERT_EQ(Scan("f.tif", "r.tif", "fa.tif", "ra.tif").result, 0);
    for (const char* name : {"fa.tif", "ra.tif"}) {
        const Page page = ReadTiff(name);
        ASSERT_TRUE(page.decoded) << name;
        EXPECT_EQ(page.bits, 1);
        EXPECT_GT(page.width, 1000u);
    }
    // Memory copies of the grey images: no file, no grey worker.
    SetParam(156, 0x80);
    std::vector<uint8_t> front(12 << 20), rear(12 << 20);
    Feed();
    const Item item = Scan("f.tif", "r.tif", reinterpret_cast<char*>(front.data()), reinterpret_cast<char*>(rear.data()));
    ASSERT_EQ(item.result, 0);
    for (const auto* image : {reinterpret_cast<const KELDMemImage*>(front.data()),
                              reinterpret_cast<const KELDMemImage*>(rear.data())}) {
        EXPECT_EQ(image->bitsPerPixel, 8);
        EXPECT_EQ(image->resolution, 200);
        EXPECT_GT(image->width, 1000);
        EXPECT_GT(image->height, 400);
    }
    // The same images processed again without scanning give the same code line and decodable files.
    char line[256] = {};
    int quality = 0, contrast = 0, status[32] = {};
    SetParam(156, 0);
    EXPECT_EQ(Fn<int (*)(char*, char*, char*, char*, char*, int*, int*, int*, KELDMemImage*, KELDMemImage*, char*)>(
                  "BRMNoScan")(const_cast<char*>("nf.tif"), const_cast<char*>("nr.tif"), const_cast<char*>("nf.jpg"),
                               const_cast<char*>(""), line, &quality, &contrast, status,
                               reinterpret_cast<KELDMemImage*>(front.data()),
                               reinterpret_cast<KELDMemImage*>(rear.data()), const_cast<char*>(item.codeLine.c_str())),
              0);
    EXPECT_EQ(std::string(line), item.codeLine);
    EXPECT_TRUE(ReadTiff("nf.tif").decoded);
    EXPECT_TRUE(ReadTiff("nr.tif").decoded);
    EXPECT_TRUE(ReadJpeg("nf.jpg").decoded);
    // The rear by simple threshold at its level: a different image of the same side.
    Feed();
    ASSERT_EQ(Scan("f.tif", "edge.tif", "", "").result, 0);
    SetParam(156, 0x2000);
    Feed();
    ASSERT_EQ(Scan("f.tif", "simple.tif", "", "").result, 0);
    const Page edge = ReadTiff("edge.tif"), simple = ReadTiff("simple.tif");
    ASSERT_TRUE(edge.decoded && simple.decoded);
    EXPECT_EQ(edge.width, simple.width);
    EXPECT_NE(edge.black, simple.black);
    // A grey end resolution other than 100, 120, 200 and 300 writes no grey file, and the worker
    // still succeeds.
    SetParam(156, 0);
    SetParam(150, 0);
    Remove({"f.jpg", "r.jpg"});
    Feed();
    EXPECT_EQ(Scan().result, 0);
    EXPECT_FALSE(Exists("f.jpg"));
    EXPECT_FALSE(Exists("r.jpg"));
    EXPECT_TRUE(ReadTiff("r.tif").decoded);
    EXPECT_EQ(ThreadsSettled(threads), threads);
}

// Workers that fail: the item's result is the first failure in the order front grey, rear grey,
// rear bitonal, once all three are joined; the front bitonal file is written all the same.
TEST_F(ScanRoad, TheFirstFailingWorkerInJoinOrderGivesTheItemsResult) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240), 1);
    const size_t threads = Threads();
    // A memory target too small for any JPEG (-232), and folders no file can replace (-105).
    std::vector<uint8_t> small(64);
    const std::string tooSmall = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(small.data())) + ":64";
    std::filesystem::create_directory("folder");
    const struct {
        const char *frontGrey, *rearGrey, *rearBitonal;
        int result;
    } cases[] = {{tooSmall.c_str(), "folder", "folder", -232},
                 {"f.jpg", tooSmall.c_str(), "folder", -232},
                 {"f.jpg", "folder", tooSmall.c_str(), -105},
                 {"f.jpg", "r.jpg", "folder", -105},
                 {"f.jpg", "r.jpg", "r.tif", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frontGrey << " " << c.rearGrey << " " << c.rearBitonal);
        Remove({"f.tif", "r.tif", "f.jpg", "r.jpg"});
        Feed();
        const Item item = Scan("f.tif", c.rearBitonal, c.frontGrey, c.rearGrey);
        EXPECT_EQ(item.result, c.result);
        EXPECT_EQ(ThreadsSettled(threads), threads);
        EXPECT_TRUE(ReadTiff("f.tif").decoded);
    }
}

// Grey files that find no room part-way: the item ends with the front grey worker's result, and
// neither cut file is left for a reader to take as whole (a cut JPEG decodes with a warning). The
// bitonal files, small enough to fit, are written whole.
TEST_F(ScanRoad, GreyFilesCutShortAreRemovedAndEndTheItem) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240), 1);
    const size_t threads = Threads();
    const struct {
        int options, result;
    } cases[] = {{0, -232}, {0x8, -233}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        SetParam(156, c.options);
        Remove({"f.tif", "r.tif", "f.jpg", "r.jpg"});
        std::ofstream("f.jpg") << "an older file of the same name";
        Feed();
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const Item item = Scan();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(item.result, c.result);
        EXPECT_EQ(ThreadsSettled(threads), threads);
        EXPECT_FALSE(Exists("f.jpg"));
        EXPECT_FALSE(Exists("r.jpg"));
        for (const char* name : {"f.tif", "r.tif"})
            EXPECT_TRUE(ReadTiff(name).decoded) << name;
    }
    // With room again the next item is written whole.
    SetParam(156, 0);
    Feed();
    EXPECT_EQ(Scan().result, 0);
    for (const char* name : {"f.jpg", "r.jpg"})
        EXPECT_TRUE(ReadJpeg(name).decoded) << name;
}

// Reversed detection (option 0x4000): the code line is on the rear. The simulator's reversed item
// is fed the other way along the track with its front still on the front camera, so the caller's
// images of an upright item are handed over with their sides exchanged, as they are and with both
// turned by half a turn. The rear read finds the line, the sides change back (and turn upright),
// and the item gives the optical line, quality + 256, parameter 228 = 1, status entry 30 = 1.
TEST_F(ScanRoad, AReversedItemHasItsSidesExchangedBack) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=1\n"), 1);
    std::vector<uint8_t> front(12 << 20), rear(12 << 20);
    SetParam(156, 0x80);
    constexpr const char* kPrinted = ":122000055: 0123456789< 1235";
    Feed(kPrinted);
    ASSERT_EQ(Scan("", "", reinterpret_cast<char*>(front.data()), reinterpret_cast<char*>(rear.data())).result, 0);
    const auto turn = [](std::vector<uint8_t> image) {
        auto* header = reinterpret_cast<KELDMemImage*>(image.data());
        std::reverse(KeldPixels(header), KeldPixels(header) + size_t(header->width) * size_t(header->height));
        return image;
    };
    const auto noScan = Fn<int (*)(char*, char*, char*, char*, char*, int*, int*, int*, KELDMemImage*,
                                   KELDMemImage*, char*)>("BRMNoScan");
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned);
        std::vector<uint8_t> givenFront = turned ? turn(rear) : rear, givenRear = turned ? turn(front) : front;
        std::vector<uint8_t> outFront(12 << 20), outRear(12 << 20);
        for (int options : {0, 0x4000}) {
            SCOPED_TRACE(options);
            SetParam(156, options | 0x80);
            char line[256] = {};
            int quality = 0, contrast = 0, status[32] = {};
            ASSERT_EQ(noScan(const_cast<char*>("f.tif"), const_cast<char*>("r.tif"),
                             reinterpret_cast<char*>(outFront.data()), reinterpret_cast<char*>(outRear.data()), line,
                             &quality, &contrast, status, reinterpret_cast<KELDMemImage*>(givenFront.data()),
                             reinterpret_cast<KELDMemImage*>(givenRear.data()), const_cast<char*>("@@@@")),
                      0);
            const bool found = options != 0;
            EXPECT_EQ(Param(228), found ? 1 : 0);
            EXPECT_EQ(status[30], found ? 1 : 0);
            if (!found) {
                EXPECT_EQ(std::string(line).find("0123456789"), std::string::npos) << line;
                continue;
            }
            EXPECT_NE(std::string(line).find(kPrinted), std::string::npos) << line;
            EXPECT_GE(quality, 256);
            // The delivered sides are the upright item's own.
            for (const auto& [delivered, original] : {std::pair{&outFront, &front}, std::pair{&outRear, &rear}}) {
                const Difference d = Compare(*original, *delivered);
                EXPECT_LT(d.plain, 8.0);
                EXPECT_LT(d.plain, d.turned / 2);
            }
            EXPECT_TRUE(ReadTiff("f.tif").decoded);
        }
    }
}

// Cleaning holds the scanner in maintenance mode for the cleaning time and leaves it; the eject
// sends a document left at the decision on.
TEST_F(ScanRoad, CleanRunsMaintenanceModeAndEjectSendsTheDocumentOn) {
    const auto clean = Fn<int (*)()>("BRM_Clean");
    const auto eject = Fn<int (*)(int)>("BRM_Eject");
    const auto packets = [](uint8_t code) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& c : Commands())
            if (c.size() >= 2 && c[1] == code)
                out.push_back(c);
        return out;
    };
    // Without a scanner nothing is sent.
    Sim().ClearLog();
    EXPECT_LT(clean(), 0);
    EXPECT_TRUE(Commands().empty());
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240), 1);
    Sim().ClearLog();
    EXPECT_EQ(clean(), 1);
    const auto maintenance = packets(11);
    ASSERT_EQ(maintenance.size(), 2u);
    EXPECT_EQ(maintenance[0][2], 1);
    EXPECT_EQ(maintenance[1][2], 0);
    // A jam left in the track: the eject command goes out and the scanner takes the next item.
    ASSERT_GE(SetParam(232, 0), 0);
    Feed(kE13B, LQSCANNERSIM_DOC_JAM);
    ASSERT_EQ(Scan().result, -220);
    Sim().ClearLog();
    EXPECT_EQ(eject(1), 0);
    EXPECT_EQ(packets(2).size(), 1u);
    Fn<int (*)()>("KELDClearDocument")();
    Feed();
    EXPECT_EQ(Scan().result, 0);
    EXPECT_TRUE(ReadTiff("f.tif").decoded);
}

// The RE240's ink-jet head prints the endorsement on each item's rear, where the rear check counts
// its characters. Once the cartridge is dry, five items in a row without them make the following
// call report low ink without feeding, once; the call after it feeds again.
TEST_F(ScanRoad, FiveItemsWithoutTheirEndorsementMakeTheNextCallReportLowInk) {
    // The serial's third character names the printer: 0, the 12-dot head.
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=1\n", "1202400000012345"), 1);
    ASSERT_EQ(Sim().SetCondition(board_, LQSCANNERSIM_COND_INK_JET_HEAD, 1), 1);
    ASSERT_GE(SetParam(31, 1), 0);
    ASSERT_EQ(Param(31), 1);
    const auto print = Fn<int (*)(int, int, unsigned char*)>("funcLQ400SetPrint");
    char text[] = "PAID 2026-12-19 0042";
    ASSERT_EQ(print(34, 400, reinterpret_cast<unsigned char*>(text)), 1);
    const struct {
        int options, report;
    } cases[] = {{0x200000, -241}, {0x400000, -553}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        ASSERT_GE(SetParam(156, c.options), 0);
        ASSERT_EQ(Param(156), c.options);
        ASSERT_EQ(Sim().SetCondition(board_, LQSCANNERSIM_COND_INK_OUT, 0), 1);
        for (int i = 0; i < 2; ++i) {
            Feed();
            const Item item = Scan();
            ASSERT_EQ(item.result, 0);
            EXPECT_EQ(item.status[27], 8) << "the endorsement's characters on the rear";
        }
        ASSERT_EQ(Sim().SetCondition(board_, LQSCANNERSIM_COND_INK_OUT, 1), 1);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            Feed();
            const Item item = Scan();
            ASSERT_EQ(item.result, 0);
            EXPECT_LT(item.status[27], 8);
            EXPECT_FALSE(item.codeLine.empty());
        }
        Feed();
        const Item refused = Scan();
        EXPECT_EQ(refused.result, c.report);
        EXPECT_EQ(refused.codeLine, "");
        EXPECT_EQ(Sim().HopperCount(board_), 1) << "nothing was fed";
        EXPECT_EQ(Scan().result, 0) << "reported once";
        EXPECT_EQ(Sim().HopperCount(board_), 0);
    }
}

// In batch scanning the low-ink report waits for the end of the batch: the five items are followed
// by more without a report, and the feeder-empty result of the empty hopper becomes the report.
TEST_F(ScanRoad, InBatchScanningLowInkReplacesTheFeederEmptyResult) {
    ASSERT_EQ(Init(LQSCANNERSIM_BOARD_RE240, "MICR: font=1\n", "1202400000012345"), 1);
    ASSERT_EQ(Sim().SetCondition(board_, LQSCANNERSIM_COND_INK_JET_HEAD, 1), 1);
    ASSERT_GE(SetParam(31, 1), 0);
    const auto print = Fn<int (*)(int, int, unsigned char*)>("funcLQ400SetPrint");
    char text[] = "PAID 2026-12-19 0042";
    ASSERT_EQ(print(34, 400, reinterpret_cast<unsigned char*>(text)), 1);
    ASSERT_GE(SetParam(156, 0x200000), 0);
    ASSERT_GE(SetParam(160, 1), 0);
    ASSERT_EQ(Param(160), 1);
    ASSERT_EQ(Sim().SetCondition(board_, LQSCANNERSIM_COND_INK_OUT, 1), 1);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        Feed();
        const Item item = Scan();
        ASSERT_EQ(item.result, 0);
        EXPECT_LT(item.status[27], 8);
    }
    EXPECT_EQ(Scan().result, -241) << "in place of the feeder-empty result";
    EXPECT_EQ(Scan().result, -212) << "reported once";
}

} // namespace
