// The func-family frame, the view window, the erasers, run-list drawing and the bitmap turns.
#include "BitonalSupport.h"
#include "BrenmarTestSupport.h"
#include "Frame.h"

#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <thread>

extern "C" {
int funcRotateCW90(const uint8_t*, uint8_t*, unsigned, unsigned);
int funcRotateCCW90(const uint8_t*, uint8_t*, unsigned, unsigned);
int funcRotateBuf(const uint8_t*, uint8_t*, unsigned, unsigned, int);
int TabrinRotate90(void*, int);
}

namespace brenmar::test {
namespace {

class CodecFrameTest : public BrenmarTest {};

TEST_F(CodecFrameTest, TagTable) {
    using brm::codec::FindCompFormat;
    struct Case {
        const char tag[6];
        const char* found;
    };
    const Case cases[] = {{"JPEG", "JPEG"},  {"JPEGG", "JPEGG"}, {"PROG", "PROG"}, {"PROGG", "PROGG"},
                          {"BMP", "BMP"},    {"GIF", "GIF"},     {"PCX", "PCX"},   {"JPEGX", nullptr},
                          {"jpeg", nullptr}, {"BMPX", nullptr},  {"", nullptr},    {"JPE", nullptr}};
    for (const Case& c : cases) {
        const brm::codec::CompFormat* f = FindCompFormat(c.tag);
        if (c.found == nullptr) {
            EXPECT_EQ(f, nullptr) << c.tag;
        } else {
            ASSERT_NE(f, nullptr) << c.tag;
            EXPECT_STREQ(f->tag, c.found);
        }
    }
    std::vector<uint8_t> block(64);
    CompStruct r;
    ASSERT_EQ(funcInitCompStruct(&r), 0);
    EXPECT_EQ(r.iFile, -1);
    r.pbMemory = block.data();
    r.lMemorySize = 64;
    std::memcpy(r.szFormat, "JPEG!", 6);
    EXPECT_EQ(funcInitComp(&r), -1);
    EXPECT_EQ(funcImageError(), 5);
    // The tag reaches its codec: a BMP without a palette is refused by the BMP writer, whose exit
    // of a record it never started releases nothing.
    std::memcpy(r.szFormat, "BMP", 4);
    EXPECT_EQ(funcInitComp(&r), -1);
    EXPECT_EQ(funcImageError(), 38);
    EXPECT_EQ(funcExitComp(&r), 0);
    EXPECT_EQ(funcInitComp(nullptr), -1);
    EXPECT_EQ(funcImageError(), 12);
    r.pbMemory = nullptr;
    EXPECT_EQ(funcInitComp(&r), -1);
    EXPECT_EQ(funcImageError(), 1);
    r.pbMemory = block.data();
    r.lStartOffset = 64;
    EXPECT_EQ(funcInitComp(&r), -1);
    EXPECT_EQ(funcImageError(), 3);
}

TEST_F(CodecFrameTest, MemoryChannels) {
    std::vector<uint8_t> block(8, 0);
    CompStruct c;
    funcInitCompStruct(&c);
    c.pbMemory = block.data();
    c.lMemorySize = 8;
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(funcSeekCompFile(&c, 8, 0), -1);
    EXPECT_EQ(funcSeekCompFile(&c, 2, 1), -1);
    EXPECT_EQ(funcSeekCompFile(&c, 0, 0), 0);
    EXPECT_EQ(funcWriteFile(&c, data, 8), 8); // exactly fills the block
    EXPECT_EQ(funcWriteFile(&c, data, 1), 0);
    funcSeekCompFile(&c, 5, 0);
    EXPECT_EQ(funcWriteFile(&c, data, 10), 3); // cut at the block's end
    EXPECT_EQ(block[7], 3);
    EXPECT_EQ(c.lPosition, 8);

    const uint8_t input[10] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 2};
    DecompStruct d;
    funcInitDecompStruct(&d);
    d.pbMemory = const_cast<uint8_t*>(input);
    d.lInputSize = 10;
    uint8_t buffer[16] = {};
    EXPECT_EQ(funcReadFile(&d, buffer, 4), 4);
    EXPECT_EQ(funcReadFile(&d, buffer + 4, 4), 4);
    EXPECT_EQ(std::memcmp(buffer, buffer + 4, 4), 0); // a peek
    EXPECT_EQ(funcReadInput(&d, buffer, 6), 6);
    EXPECT_EQ(funcReadInput(&d, buffer, 6), 4); // never past the input's size
    EXPECT_EQ(buffer[3], 2);
    EXPECT_EQ(funcReadInput(&d, buffer, 6), 0);
    EXPECT_EQ(funcSeekInput(&d, 10, 0), -1);
    EXPECT_EQ(funcSeekInput(&d, -2, 2), 8);
    EXPECT_EQ(func1ReadFile(-1, buffer, 4), 0);

    // Seeks from the end of blocks at the 64-bit limits: past the end or outside the range, refused
    // and the position kept.
    c.lPosition = 3;
    c.lMemorySize = INT64_MAX;
    EXPECT_EQ(funcSeekCompFile(&c, 5, 2), -1);
    EXPECT_EQ(funcSeekCompFile(&c, -2, 2), INT64_MAX - 2);
    c.lPosition = 3;
    c.lMemorySize = -1;
    EXPECT_EQ(funcSeekCompFile(&c, INT64_MIN, 2), -1);
    EXPECT_EQ(c.lPosition, 3);
    d.lInputPosition = 4;
    d.lInputSize = INT64_MAX;
    EXPECT_EQ(funcSeekInput(&d, 7, 2), -1);
    d.lInputSize = -1;
    EXPECT_EQ(funcSeekInput(&d, INT64_MIN, 2), -1);
    EXPECT_EQ(d.lInputPosition, 4);

    // Recognition: 6 bytes are too few; 7 of no format are refused; TIFF in both byte orders reaches
    // the TIFF reader, which finds no directory in 7 bytes.
    struct Case {
        std::vector<uint8_t> bytes;
        int error;
    };
    const Case cases[] = {{{'I', 'I', 42, 0, 0, 0}, 4},
                          {{'X', 'X', 'X', 'X', 'X', 'X', 'X'}, 5},
                          {{'I', 'I', 43, 0, 8, 0, 0}, 5},
                          {{'M', 'M', 0, 42, 0, 0, 8}, 4},
                          {{'I', 'I', 42, 0, 8, 0, 0}, 4}};
    for (const Case& k : cases) {
        funcInitDecompStruct(&d);
        d.pbMemory = const_cast<uint8_t*>(k.bytes.data());
        d.lInputSize = static_cast<int64_t>(k.bytes.size());
        EXPECT_EQ(funcInitDecomp(&d), -1);
        EXPECT_EQ(funcImageError(), k.error);
        EXPECT_EQ(d.pbInput, nullptr);
    }
    const uint8_t mm[7] = {'M', 'M', 0, 42, 0, 0, 8};
    ASSERT_NE(brm::codec::RecogniseFormat(mm, 7), nullptr);
    EXPECT_STREQ(brm::codec::RecogniseFormat(mm, 7)->name, "TIFF");
    const uint8_t ii[7] = {'I', 'I', 43, 0, 8, 0, 0};
    EXPECT_EQ(brm::codec::RecogniseFormat(ii, 7), nullptr);
    funcInitDecompStruct(&d);
    EXPECT_EQ(funcDecomp(&d), -1);
    EXPECT_EQ(funcImageError(), 5);
}

TEST_F(CodecFrameTest, WindowCutOfBands) {
    DecompStruct d;
    funcInitDecompStruct(&d);
    std::vector<uint8_t> band(10 * 8);
    for (size_t i = 0; i < band.size(); ++i)
        band[i] = static_cast<uint8_t>(i);
    d.pbBand = band.data();
    d.wWidth = 10;
    d.wWinLeft = 3;
    d.wWinWidth = 4;
    d.wWinTop = 20;
    d.wWinHeight = 10;
    d.wLine = 0;
    EXPECT_EQ(funcSetImage(&d, 8), 0); // above
    d.wLine = 40;
    EXPECT_EQ(funcSetImage(&d, 8), 0); // below
    d.wLine = 16;
    EXPECT_EQ(funcSetImage(&d, 8), 4); // straddles the top: lines 20..23
    EXPECT_EQ(d.wOutLine, 0);
    EXPECT_EQ(band[0], 4 * 10 + 3);
    EXPECT_EQ(band[4], 5 * 10 + 3);
    for (size_t i = 0; i < band.size(); ++i)
        band[i] = static_cast<uint8_t>(i);
    d.wLine = 26;
    EXPECT_EQ(funcSetImage(&d, 8), 4); // straddles the bottom: lines 26..29
    EXPECT_EQ(d.wOutLine, 6);
    EXPECT_EQ(band[0], 3);
    EXPECT_EQ(band[4], 13);
}

TEST_F(CodecFrameTest, MessagesAndLineSizes) {
    const int codes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 19, 20, 21, 22, 23, 24, 25,
                         26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                         48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73};
    const std::string fallback = "Error code does not match known errors.";
    std::set<std::string> texts;
    for (int code : codes) {
        texts.insert(funcImageErrorMsg(code));
        EXPECT_NE(funcImageErrorMsg(code), fallback) << code;
    }
    EXPECT_EQ(texts.size(), 64u);
    for (int code : {0, 16, 17, 18, 58, 63, 74, -1})
        EXPECT_EQ(funcImageErrorMsg(code), fallback) << code;
    EXPECT_STREQ(funcImageErrorMsg(57), "Error - Unsupported Rotation Value.");
    EXPECT_STREQ(funcImageErrorMsg(19), "Error was returned by BIOS while writing an image file.");
    EXPECT_STREQ(funcImageErrorMsg(33), "Define Quantatization Table precision and/or table ID invalid.");
    EXPECT_STREQ(funcImageErrorMsg(35), "During JPEG Huffman code decoding encountered invalid code");

    struct Width {
        int width, bits, alignment, bytes;
    };
    const Width widths[] = {{5, 1, 1, 4},  {5, 4, 2, 8},   {5, 24, 0, 15}, {17, 1, 0, 3}, {17, 1, 2, 4},
                            {5, 4, 0, 3},  {5, 4, 1, 4},   {5, 8, 1, 8},   {5, 8, 2, 6},  {5, 24, 1, 16},
                            {5, 24, 2, 16}, {5, 2, 0, 0},  {5, 8, 3, 0}};
    for (const Width& w : widths)
        EXPECT_EQ(funcImageWidth(w.width, w.bits, w.alignment), w.bytes) << w.width << " " << w.bits << " " << w.alignment;
    EXPECT_EQ(funcImageSize(10, 10, 24), 0);
    EXPECT_EQ(funcImageSize(10, 10, 1), 12);
    EXPECT_EQ(funcImageSize(3, 3, 4), 4);
    EXPECT_EQ(funcImageSize(100000, 100000, 8), 10000000000LL);
}

TEST_F(CodecFrameTest, EachThreadReadsItsOwnLastError) {
    auto worker = [](bool memoryMissing, int expected, int* wrong) {
        for (int i = 0; i < 20000; ++i) {
            CompStruct r;
            funcInitCompStruct(&r);
            uint8_t byte = 0;
            r.pbMemory = memoryMissing ? nullptr : &byte;
            r.lMemorySize = 1;
            std::memcpy(r.szFormat, "XXX", 4);
            funcInitComp(&r);
            if (funcImageError() != expected)
                ++*wrong;
        }
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(worker, true, 1, &wrongA), b(worker, false, 5, &wrongB);
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

TEST_F(CodecFrameTest, BuildOrsRuns) {
    uint8_t line[3] = {0x01, 0, 0};
    const int32_t runs[] = {2, 5, 9, 20, 24, 24, 24, 24, 24, 24};
    EXPECT_EQ(brm::build(line, runs, 24), 24);
    EXPECT_EQ(line[0], 0x39); // pixels 2..4 added to the pixel already set
    EXPECT_EQ(line[1], 0x7F);
    EXPECT_EQ(line[2], 0xF0);
    uint8_t white[1] = {0};
    const int32_t none[] = {8, 8, 8, 8, 8, 8};
    EXPECT_EQ(brm::build(white, none, 8), 8);
    EXPECT_EQ(white[0], 0);
    uint8_t one[1] = {0};
    const int32_t stop[] = {0, 3, 5, 8, 8, 8, 8, 8};
    EXPECT_EQ(brm::build(one, stop, 4), 5); // stops at the first start at or past the width
    EXPECT_EQ(one[0], 0xE0);
}

TEST_F(CodecFrameTest, WindowArithmetic) {
    DecompressionRecord r{};
    r.uiWidth = 1600;
    r.uiHeight = 800;
    r.uiImageDpiX = r.uiImageDpiY = 200;
    r.uiScreenDpiX = r.uiScreenDpiY = 100;
    r.uiWinWidth = 800;
    r.uiWinHeight = 400;
    WinFullImage(&r);
    EXPECT_EQ(r.uiScaleX, 1024u);
    EXPECT_EQ(r.uiScaleY, 1024u);
    EXPECT_EQ(r.iWinLeft, 0);
    EXPECT_EQ(r.uiWinTop, 0u);
    EXPECT_EQ(r.uiVisibleWidth, 1600u);
    EXPECT_EQ(r.uiVisibleHeight, 800u);
    r.uiImageDpiY = 300;
    WinFullImage(&r);
    EXPECT_EQ(r.uiScaleX, 1024u);
    EXPECT_EQ(r.uiScaleY, 682u);

    r.uiImageDpiY = 200;
    r.iWinLeft = 50;
    r.uiWinTop = 60;
    WinZoomPoints(&r, 100, 100, 116, 300);
    EXPECT_EQ(r.uiScaleX, 2048u);
    EXPECT_EQ(r.uiScaleY, 2048u);
    EXPECT_EQ(r.iWinLeft, 50);

    WinFullImage(&r);
    int cx = 0, cy = 0;
    WindowToImage(&r, 400, 200, &cx, &cy);
    WinZoom(&r, 4096);
    EXPECT_EQ(r.uiScaleX, 2048u);
    int nx = 0, ny = 0;
    WindowToImage(&r, 400, 200, &nx, &ny);
    EXPECT_LE(std::abs(nx - cx), 1);
    EXPECT_LE(std::abs(ny - cy), 1);
    for (int i = 0; i < 20; ++i)
        WinZoom(&r, 8192);
    EXPECT_LE(r.uiScaleX, 128000u);
    for (int i = 0; i < 40; ++i)
        WinZoom(&r, 100);
    EXPECT_GE(r.uiScaleX, 16u);

    r.uiScaleX = r.uiScaleY = 2048;
    r.iWinLeft = 0;
    r.uiWinTop = 0;
    ViewableArea(&r);
    MoveImage(&r, 1000, 0);
    EXPECT_EQ(r.iWinLeft, 800); // covered columns end at the last column
    MoveImage(&r, -5000, 0);
    EXPECT_EQ(r.iWinLeft, 0);
    // A move in window pixels at half scale moves twice as many image pixels.
    r.uiScaleX = r.uiScaleY = 1024;
    r.uiWinWidth = 400;
    r.uiWinHeight = 200;
    ViewableArea(&r);
    WinMoveImage(&r, 100, 50);
    EXPECT_EQ(r.iWinLeft, 200);
    EXPECT_EQ(r.uiWinTop, 100u);
    WinMoveImage(&r, 5000, 0);
    EXPECT_EQ(r.iWinLeft, 800);
    r.uiWinWidth = 800;
    r.uiWinHeight = 400;
    r.uiScaleX = r.uiScaleY = 2048;
    r.iWinLeft = 0;
    r.uiWinTop = 0;
    ViewableArea(&r);

    int x = 0, y = 0;
    ImageToWindow(&r, 10, 20, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    r.uiRotation = 1;
    ImageToWindow(&r, 10, 20, &x, &y);
    EXPECT_EQ(x, 800 - 20);
    EXPECT_EQ(y, 10);

    r.uiBandLines = 16;
    r.uiOutLine = 16;
    BandRect rect{};
    RotateCoordinates(&r, &rect);
    EXPECT_EQ(rect.iLeft, 800 - 16);
    EXPECT_EQ(rect.iWidth, 16);
    EXPECT_EQ(rect.iHeight, 400);
    r.uiOutLine = 32;
    RotateCoordinates(&r, &rect);
    EXPECT_EQ(rect.iLeft, 800 - 32);
}

struct Erased {
    int result;
    Bitmap image;
};

Erased Erase(const Bitmap& source, int x1, int y1, int x2, int y2, bool inside, uint32_t scale = 2048,
             const std::string& file = {}) {
    const std::vector<uint8_t> strip = Encode(source, 1);
    DecompressionRecord r{};
    r.iFile = -1;
    r.lSource = reinterpret_cast<uintptr_t>(strip.data());
    r.lStripBytes = strip.size();
    r.uiWidth = static_cast<uint32_t>(source.width);
    r.uiHeight = static_cast<uint32_t>(source.height);
    r.uiWinWidth = r.uiWidth;
    r.uiWinHeight = r.uiHeight;
    r.uiScaleX = r.uiScaleY = scale;
    r.iCompression = 1;
    std::vector<uint8_t> out(strip.size() * 4 + 65536);
    CompressionRecord c{};
    std::strcpy(c.szOutput, file.empty() ? "MEMORYDIRECT" : file.c_str());
    c.uiCompression = 1;
    c.uiWidth = r.uiWidth;
    c.lOutput = file.empty() ? reinterpret_cast<uintptr_t>(out.data()) : 0;
    Erased e;
    e.result = inside ? EraseInImage(&r, x1, y1, x2, y2, &c) : EraseOutImage(&r, x1, y1, x2, y2, &c);
    if (c.iFile >= 0 && !file.empty())
        CloseCompressionFile(c.iFile);
    if (e.result != 16 || !file.empty())
        return e;
    out.resize(c.lTotalBytes);
    DecompressionRecord back{};
    back.iFile = -1;
    back.lSource = reinterpret_cast<uintptr_t>(out.data());
    back.lStripBytes = out.size();
    back.uiWidth = r.uiWidth;
    back.uiHeight = r.uiHeight;
    back.uiWinWidth = r.uiWidth;
    back.uiWinHeight = r.uiHeight;
    back.uiScaleX = back.uiScaleY = 2048;
    back.iCompression = 1;
    back.iFlags = 1;
    e.image = DecodeAll(back).canvas;
    return e;
}

TEST_F(CodecFrameTest, Erasers) {
    Bitmap black = Blank(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            black.Set(x, y, true);
    Erased in = Erase(black, 10, 5, 13, 9, true);
    ASSERT_EQ(in.result, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(in.image.Get(x, y), !(y >= 5 && y <= 9 && x >= 10 && x < 13)) << x << "," << y;
    Erased out = Erase(black, 20, 5, 40, 9, false);
    ASSERT_EQ(out.result, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(out.image.Get(x, y), y >= 5 && y <= 9 && x >= 20) << x << "," << y;
    // Coordinates outside the image are clipped to it.
    Erased wide = Erase(black, -8, 0, 100, 3, true);
    ASSERT_EQ(wide.result, 16);
    EXPECT_FALSE(wide.image.Get(0, 0));
    EXPECT_TRUE(wide.image.Get(0, 4));
    EXPECT_EQ(Erase(black, 13, 5, 10, 9, true).result, 8);
    EXPECT_EQ(Erase(black, 10, 5, 13, 9, true, 1024).result, 8);

    // A strip whose writes fail is not reported as erased: this process may write no file bytes.
    const std::string path = (m_folder.path() / "erased.g4").string();
    EXPECT_EQ(Erase(black, 10, 5, 13, 9, true, 2048, path).result, 16);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const int inResult = Erase(black, 10, 5, 13, 9, true, 2048, path).result;
    const int outResult = Erase(black, 20, 5, 40, 9, false, 2048, path).result;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(inResult, 8);
    EXPECT_EQ(outResult, 8);
}

// Raw, PCX and PackBits strips cut short, from memory and from a file: the erasers take the bytes
// behind the data for no pixels. The lines before the cut are erased and coded, the page ends there
// (2) and the rest of the strip is white.
TEST_F(CodecFrameTest, ErasersOfCutByteStripsEndThePageWhereTheDataEnds) {
    const Bitmap image = Make(Content::Text, 200, 40, 4);
    const std::string tiff = (m_folder.path() / "pb.tif").string();
    WriteTiff(tiff, image, TiffStrip{COMPRESSION_PACKBITS});
    struct Whole {
        const char* name;
        int kind;
        std::vector<uint8_t> strip;
    };
    const Whole sources[] = {{"raw", 3, image.bits}, {"PackBits", 10, RawStrip(tiff)}, {"PCX", 7, Encode(image, 7)}};
    const std::string cutFile = (m_folder.path() / "cut.strip").string();
    for (const Whole& whole : sources) {
        const size_t size = whole.strip.size();
        for (size_t length : {size_t{25}, size / 3, size / 2 + 7, size - 1})
            for (bool fromFile : {false, true})
                for (bool inside : {true, false}) {
                    const auto end = whole.strip.begin() + static_cast<long>(length);
                    const std::vector<uint8_t> cut(whole.strip.begin(), end);
                    int fd = -1;
                    if (fromFile) {
                        FILE* f = std::fopen(cutFile.c_str(), "wb");
                        ASSERT_NE(f, nullptr);
                        std::fwrite(cut.data(), 1, cut.size(), f);
                        std::fclose(f);
                        fd = ::open(cutFile.c_str(), O_RDONLY | O_CLOEXEC);
                        ASSERT_GE(fd, 0);
                    }
                    DecompressionRecord r{};
                    r.iFile = fd;
                    r.lSource = fromFile ? 0 : reinterpret_cast<uintptr_t>(cut.data());
                    r.lStripBytes = cut.size();
                    r.uiWidth = r.uiWinWidth = 200;
                    r.uiHeight = r.uiWinHeight = 40;
                    r.uiScaleX = r.uiScaleY = 2048;
                    r.iCompression = whole.kind;
                    std::vector<uint8_t> out(65536);
                    CompressionRecord c{};
                    std::strcpy(c.szOutput, "MEMORYDIRECT");
                    c.uiCompression = 1;
                    c.uiWidth = 200;
                    c.lOutput = reinterpret_cast<uintptr_t>(out.data());
                    const int result =
                        inside ? EraseInImage(&r, 10, 5, 13, 9, &c) : EraseOutImage(&r, 20, 5, 40, 9, &c);
                    if (fd >= 0)
                        ::close(fd);
                    const std::string what = std::string(whole.name) + " cut at " + std::to_string(length) +
                                             (fromFile ? " file" : " memory") + (inside ? " in" : " out");
                    ASSERT_EQ(result, 16) << what;
                    EXPECT_EQ(r.iError, 2) << what;
                    const int cutLine = r.iErrorLine;
                    EXPECT_TRUE(cutLine > 0 && cutLine < 40) << what << " line " << cutLine;
                    if (whole.kind == 3) {
                        EXPECT_EQ(cutLine, static_cast<int>(length) / image.Stride()) << what;
                    }
                    out.resize(c.lTotalBytes);
                    DecompressionRecord back{};
                    back.iFile = -1;
                    back.lSource = reinterpret_cast<uintptr_t>(out.data());
                    back.lStripBytes = out.size();
                    back.uiWidth = back.uiWinWidth = 200;
                    back.uiHeight = back.uiWinHeight = 40;
                    back.uiScaleX = back.uiScaleY = 2048;
                    back.iCompression = 1;
                    back.iFlags = 1;
                    const Decoded d = DecodeAll(back);
                    ASSERT_EQ(d.error, 0) << what;
                    for (int y = 0; y < 40; ++y)
                        for (int x = 0; x < 200; ++x) {
                            const bool kept = inside ? !(y >= 5 && y <= 9 && x >= 10 && x < 13)
                                                     : (y >= 5 && y <= 9 && x >= 20 && x < 40);
                            const bool expected = y < cutLine && kept && image.Get(x, y);
                            ASSERT_EQ(d.canvas.Get(x, y), expected) << what << " pixel " << x << "," << y;
                        }
                }
    }
}

// A record turned by a quarter (as an image's orientation sets it) holds band lines of the image's
// height: the erasers still code whole lines of its width, however wide.
TEST_F(CodecFrameTest, ErasersOfTurnedRecordsCodeWholeLines) {
    const struct {
        uint32_t rotation;
        int width;
    } cases[] = {{1, 128000}, {3, 128000}, {1, 1704}, {2, 1704}, {3, 1704}};
    for (const auto& [rotation, width] : cases) {
        const int height = 8;
        Bitmap image = Blank(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = y; x < width; x += 5 + y)
                image.Set(x, y, true);
        const std::vector<uint8_t> strip = Encode(image, 1);
        DecompressionRecord r{};
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(strip.data());
        r.lStripBytes = strip.size();
        r.uiWidth = r.uiWinWidth = static_cast<uint32_t>(width);
        r.uiHeight = r.uiWinHeight = static_cast<uint32_t>(height);
        r.uiScaleX = r.uiScaleY = 2048;
        r.uiRotation = rotation;
        r.iCompression = 1;
        std::vector<uint8_t> out(strip.size() * 4 + 65536);
        CompressionRecord c{};
        std::strcpy(c.szOutput, "MEMORYDIRECT");
        c.uiCompression = 1;
        c.uiWidth = r.uiWidth;
        c.lOutput = reinterpret_cast<uintptr_t>(out.data());
        const int x1 = width - 100, x2 = width - 3;
        ASSERT_EQ(EraseInImage(&r, x1, 2, x2, 5, &c), 16) << rotation << " " << width;
        EXPECT_EQ(r.iError, 0);
        // Lines wider than a window takes: decoded one by one.
        out.resize(c.lTotalBytes);
        for (int i = 0; i < 8; ++i)
            out.insert(out.end(), {0x00, 0x01});
        // Run lists with their two leading zeros, the reference white.
        std::vector<int32_t> a(static_cast<size_t>(width) + 20, width), b(static_cast<size_t>(width) + 20, width);
        a[0] = a[1] = b[0] = b[1] = 0;
        int32_t* reference = a.data() + 2;
        int32_t* runs = b.data() + 2;
        uint32_t pos = 0;
        int32_t acc = 0, count = 0;
        Bitmap decoded = Blank(width, height);
        for (int y = 0; y < height; ++y) {
            std::swap(reference, runs);
            ASSERT_EQ(DecompLine(1, reference, runs, width, y, out.data(), &pos, &acc, &count), 0) << y;
            brm::build(decoded.bits.data() + static_cast<size_t>(y) * decoded.Stride(), runs, width);
        }
        Bitmap expected = image;
        for (int y = 2; y <= 5; ++y)
            for (int x = x1; x < x2; ++x)
                expected.Set(x, y, false);
        EXPECT_TRUE(decoded == expected) << rotation << " " << width;
    }
}

TEST_F(CodecFrameTest, BitmapTurns) {
    uint8_t src[8] = {0x80, 0, 0, 0, 0, 0, 0, 0}, dst[8];
    funcRotateCW90(src, dst, 8, 8);
    EXPECT_EQ(dst[0], 0x01);
    funcRotateCCW90(src, dst, 8, 8);
    EXPECT_EQ(dst[7], 0x80);
    ASSERT_EQ(funcRotateBuf(src, dst, 8, 8, 2), 0);
    EXPECT_EQ(dst[7], 0x01);
    Bitmap b = Make(Content::Random, 16, 8, 1);
    std::vector<uint8_t> turned(16), back(16);
    funcRotateCW90(b.bits.data(), turned.data(), 16, 8);
    funcRotateCCW90(turned.data(), back.data(), 8, 16);
    EXPECT_EQ(back, b.bits);
    EXPECT_EQ(funcRotateBuf(src, dst, 12, 10, 0), 1);
    EXPECT_EQ(funcRotateBuf(src, dst, 16, 10, 0), 2);
    EXPECT_EQ(funcRotateBuf(src, dst, 8, 8, 4), 3);
    EXPECT_EQ(funcRotateBuf(src, dst, 8, 8, 0), 0);
    EXPECT_EQ(std::memcmp(src, dst, 8), 0);

    std::vector<uint8_t> image(8 + 13 * 104, 0);
    auto* header = reinterpret_cast<int16_t*>(image.data());
    header[0] = 100, header[1] = 50, header[2] = 1, header[3] = 200;
    EXPECT_EQ(TabrinRotate90(image.data(), 0), 1);
    EXPECT_EQ(header[0], 56);
    EXPECT_EQ(header[1], 104);
    EXPECT_EQ(header[3], 200);

    uint8_t grey[8 + 6];
    auto* g = reinterpret_cast<int16_t*>(grey);
    auto reset = [&] {
        g[0] = 3, g[1] = 2, g[2] = 8, g[3] = 100;
        std::memcpy(grey + 8, "abcdef", 6);
    };
    reset();
    EXPECT_EQ(TabrinRotate90(grey, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(grey + 8), 6), "daebfc");
    EXPECT_EQ(g[0], 2);
    EXPECT_EQ(g[1], 3);
    reset();
    EXPECT_EQ(TabrinRotate90(grey, 1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(grey + 8), 6), "cfbead");
    reset();
    g[2] = 4;
    EXPECT_EQ(TabrinRotate90(grey, 0), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(grey + 8), 6), "abcdef");
}

} // namespace
} // namespace brenmar::test
