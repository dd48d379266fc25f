// The analysis image: loading from stored TIFFs, memory images and DIBs, the protected area, the
// side cleaning, the smoothing and the write-back.
#include "IqaSupport.h"

#include "ImageFiles.h"
#include "ParamStore.h"
#include "TiffExports.h"

#include <memory>

namespace brenmar::iqatest {
namespace {

using namespace brm::iqa;

class IqaImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        brm::test::ResetLibraryState();
        MarkScannerReady();
    }
    void TearDown() override {
        if (image.IQABits != nullptr)
            UnloadIQAMemory(nullptr, nullptr, 0, &image);
        brm::test::ResetLibraryState();
    }
    static Bytes Row(const IQAImage& i, int y) {
        const uint8_t* p = i.IQABits + size_t(y) * i.IQABytesPerLine;
        return Bytes(p, p + i.IQABytesPerLine);
    }
    IQAImage image{};
    TempDir dir;
};

// A scene with ink that shows every row's content.
Scene Marked(int w, int h, int dpi) {
    Scene s(w, h, dpi);
    for (int y = 0; y < h; y += 7)
        s.Rect((y * 13) % (w - 40), y, (y * 13) % (w - 40) + 30, y + 2, kInk);
    s.Rect(w - 3, 0, w, h, kInk); // the last pixels of every row
    return s;
}

TEST_F(IqaImageTest, StoredPageRoundsUpAndKeepsAddedLinesWhite) {
    const Scene s = Marked(1700, 795, 200);
    const std::string path = dir.File("front.tif");
    WriteG4(path, 1700, 795, 200, 200, s.Bitonal());
    ASSERT_EQ(LoadIQAMemory(path.c_str(), 1, &image), 0);
    EXPECT_EQ(image.IQAWidth, 1704);
    EXPECT_EQ(image.IQAHeight, 800);
    EXPECT_EQ(image.IQABytesPerLine, 213);
    EXPECT_EQ(image.IQAXResolution, 200);
    EXPECT_GT(image.IQAImageSize, 0);
    const Bytes rows = s.Bitonal();
    for (int y = 0; y < 795; ++y) {
        const Bytes got = Row(image, y);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), rows.begin() + y * 213)) << "row " << y;
    }
    for (int y = 795; y < 800; ++y)
        EXPECT_EQ(Row(image, y), Bytes(213, 0)) << "row " << y;
}

TEST_F(IqaImageTest, StoredPageThroughMemoryName) {
    const Scene s = Marked(1200, 550, 200);
    const std::string path = dir.File("mem.tif");
    WriteG4(path, 1200, 550, 200, 200, s.Bitonal());
    Bytes file;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int c;
        while ((c = std::fgetc(f)) != EOF)
            file.push_back(uint8_t(c));
        std::fclose(f);
    }
    const std::string name = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(file.data())) + ":" +
                             std::to_string(file.size());
    ASSERT_EQ(LoadIQAMemory(name.c_str(), 1, &image), 0);
    EXPECT_EQ(image.IQAHeight, 552);
    const Bytes rows = s.Bitonal();
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), image.IQABits));
}

// A strip that ends early: within the last 16 lines of the header's height the image is taken, the
// missing lines white; further up it is refused and no memory is held.
TEST_F(IqaImageTest, AStripThatEndsWithinTheLastSixteenLinesIsTaken) {
    const Scene s = Marked(1200, 550, 200);
    for (const int missing : {10, 20}) {
        SCOPED_TRACE(missing);
        const std::string path = dir.File("short.tif");
        Bytes rows = s.Bitonal();
        rows.resize(size_t(150) * (550 - missing));
        WriteG4(path, 1200, 550 - missing, 200, 200, rows);
        Bytes file;
        {
            FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            for (int c; (c = std::fgetc(f)) != EOF;)
                file.push_back(uint8_t(c));
            std::fclose(f);
        }
        // The header claims all 550 lines (a little-endian file).
        ASSERT_EQ(file[0], 'I');
        const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
        const int entries = file[ifd] | file[ifd + 1] << 8;
        bool patched = false;
        for (int i = 0; i < entries; ++i) {
            uint8_t* e = file.data() + ifd + 2 + 12 * i;
            if ((e[0] | e[1] << 8) == 257) {
                e[8] = 550 & 0xFF;
                e[9] = 550 >> 8;
                patched = true;
            }
        }
        ASSERT_TRUE(patched);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        IQAImage i{};
        const int result = LoadIQAMemory(path.c_str(), 1, &i);
        if (missing == 10) {
            ASSERT_EQ(result, 0);
            EXPECT_TRUE(std::equal(rows.begin(), rows.end(), i.IQABits));
            EXPECT_EQ(Row(i, 545), Bytes(150, 0));
        } else {
            EXPECT_EQ(result, 5);
            EXPECT_EQ(i.IQABits, nullptr);
        }
        UnloadIQAMemory(nullptr, nullptr, 0, &i);
    }
}

TEST_F(IqaImageTest, RefusedPagesHoldNoMemory) {
    const Scene s = Marked(1200, 550, 200);
    struct Case {
        const char* what;
        int height, xdpi, ydpi;
        bool scanner;
        int expected;
    } cases[] = {
        {"96 dpi", 550, 96, 96, true, 3},   {"150 lines", 150, 200, 200, true, 3},
        {"no scanner", 550, 200, 200, false, 3}, {"244 dpi is near 240", 550, 244, 244, true, 0},
        {"300 by 200", 550, 300, 200, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("r.tif");
        Bytes rows = s.Bitonal();
        rows.resize(size_t(150) * c.height);
        WriteG4(path, 1200, c.height, c.xdpi, c.ydpi, rows);
        if (!c.scanner)
            brm::test::SetScannerState({});
        IQAImage i{};
        EXPECT_EQ(LoadIQAMemory(path.c_str(), 1, &i), c.expected);
        EXPECT_EQ(i.IQABits != nullptr, c.expected == 0);
        UnloadIQAMemory(nullptr, nullptr, 0, &i);
        MarkScannerReady();
    }
    EXPECT_EQ(LoadIQAMemory(dir.File("missing.tif").c_str(), 1, &image), 1);
    EXPECT_EQ(LoadIQAMemory("MD:0", 1, &image), 1);
    const std::string junk = dir.File("junk.tif");
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("not an image at all", f);
    std::fclose(f);
    EXPECT_EQ(LoadIQAMemory(junk.c_str(), 1, &image), 2);
    EXPECT_EQ(image.IQABits, nullptr);
}

TEST_F(IqaImageTest, GreyMemoryImagesThresholdAtTheMicrGreyLevel) {
    Scene s(1203, 200, 200);
    s.Rect(0, 0, 1203, 200, 200);
    s.Rect(10, 10, 20, 20, 95);  // just below the threshold of 96: black
    s.Rect(30, 10, 40, 20, 96);  // at it: white
    s.At(1202, 5) = 0;           // the last pixel of an odd width
    ASSERT_EQ(brm::KELDGetParam(118), 96);
    for (int bits : {8, 4}) {
        SCOPED_TRACE(bits);
        Bytes b = bits == 8 ? s.Grey() : s.Grey4();
        IQAImage i{};
        ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &i), 0);
        EXPECT_EQ(i.IQAWidth, 1208);
        EXPECT_EQ(i.IQABytesPerLine, 151);
        EXPECT_TRUE(Pixel(&i, 15, 15));
        // A nibble of 95 is 5, of 96 is 6, against 96 / 16 = 6.
        EXPECT_FALSE(Pixel(&i, 35, 15));
        EXPECT_TRUE(Pixel(&i, 1202, 5));
        EXPECT_FALSE(Pixel(&i, 1203, 5));
        if (bits == 4) {
            // The spare low nibble of each row's last byte converts as a pixel; the fill bytes are 0xFF.
            const size_t stride = 602;
            b[8 + 7 * stride + stride - 1] = 0x00;
            IQAImage j{};
            ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &j), 0);
            EXPECT_TRUE(Pixel(&j, 1203, 7));
            UnloadIQAMemory(nullptr, nullptr, 0, &j);
        }
        UnloadIQAMemory(nullptr, nullptr, 0, &i);
    }
    Bytes b = s.Grey();
    auto* head = reinterpret_cast<brm::tiff::KeldImageHead*>(b.data());
    head->bitsPerPixel = 24;
    EXPECT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 3);
    head->bitsPerPixel = 8;
    head->resolution = 100;
    EXPECT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 3);
    EXPECT_EQ(image.IQABits, nullptr);
}

TEST_F(IqaImageTest, DibsOfEveryGreyDepthGiveTheSameBitonalImage) {
    Scene s = Scene::Check(200);
    s.FoldTopLeft(70);
    s.Rect(300, 200, 700, 260, kInk);
    s.Rect(1190, 0, 1200, 550, kFrame);
    const Bytes expected = s.Bitonal(80);
    struct Case {
        int bits;
        bool core;
    } cases[] = {{8, false}, {4, false}, {24, false}, {8, true}, {24, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << (c.core ? " core" : ""));
        const Bytes dib = s.Dib(c.bits, c.core);
        IQAImage i{};
        ASSERT_EQ(LoadIQADIBMemory(dib.data(), dib.size(), &i), 0);
        EXPECT_EQ(i.IQAXResolution, 200);
        EXPECT_EQ(i.IQAHeight, 550);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), i.IQABits));
        UnloadIQAMemory(nullptr, nullptr, 0, &i);
    }
    // Colour weights: pure red 255 is grey 76 (black), pure green 150 (white).
    Scene colour(16, 4, 200);
    Bytes dib = colour.Dib(24);
    uint8_t* px = dib.data() + 40;
    px[0] = 0, px[1] = 0, px[2] = 255;     // red
    px[3] = 0, px[4] = 255, px[5] = 0;     // green
    px[6] = 255, px[7] = 255, px[8] = 255; // white
    ASSERT_EQ(LoadIQADIBMemory(dib.data(), dib.size(), &image), 0);
    EXPECT_TRUE(Pixel(&image, 0, 3));
    EXPECT_FALSE(Pixel(&image, 1, 3));
    EXPECT_FALSE(Pixel(&image, 2, 3));
    UnloadIQAMemory(nullptr, nullptr, 0, &image);

    EXPECT_EQ(LoadIQADIBMemory(s.Dib(1).data(), 0, &image), -105);
    const Bytes full = s.Dib(8);
    const Bytes shortDib(full.begin(), full.begin() + 2000);
    EXPECT_EQ(LoadIQADIBMemory(shortDib.data(), shortDib.size(), &image), -105);
    EXPECT_EQ(LoadIQADIBMemory(nullptr, 0, &image), -105);
}

// A colour pixel is black by the library's shared grey tables, the ones its DIB crop and its
// colour thresholds weigh with: every red and green level against a blue level near the limit.
TEST_F(IqaImageTest, ColourDibPixelsWeighWithTheSharedGreyTables) {
    const int width = 256, height = 96;
    Scene colour(width, height, 200);
    Bytes dib = colour.Dib(24);
    const size_t stride = (size_t(width) * 24 + 31) / 32 * 4;
    // Row i of the DIB: blue 76 + i % 12, green 60 + i / 12 * 5 ... and red the column.
    for (int i = 0; i < height; ++i)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = dib.data() + 40 + size_t(i) * stride + 3 * size_t(x);
            p[0] = static_cast<uint8_t>(76 + i % 12);
            p[1] = static_cast<uint8_t>(60 + (i / 12) * 5);
            p[2] = static_cast<uint8_t>(x);
        }
    ASSERT_EQ(LoadIQADIBMemory(dib.data(), dib.size(), &image), 0);
    int differing = 0;
    for (int i = 0; i < height; ++i)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = dib.data() + 40 + size_t(i) * stride + 3 * size_t(x);
            const bool black = RedToGray[p[2]] + GreenToGray[p[1]] + BlueToGray[p[0]] <= 80;
            if (Pixel(&image, x, height - 1 - i) != black)
                ++differing;
        }
    EXPECT_EQ(differing, 0);
}

TEST_F(IqaImageTest, ProtectedAreaReachesTheRightEdgeAndComesBack) {
    Scene s = Marked(1200, 550, 200);
    Bytes b = s.Grey();
    ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 0);
    EXPECT_EQ(SaveIQAArea(&image, 10, 5, 70, 15), 0); // 1400 pixels wide: refused
    EXPECT_EQ(image.IQASavedArea, nullptr);
    EXPECT_EQ(SaveIQAArea(&image, 10, 5, 30, 15), 0);
    ASSERT_NE(image.IQASavedArea, nullptr);
    EXPECT_EQ(image.IQAAreaX, 200);
    EXPECT_EQ(image.IQAAreaY, 100);
    EXPECT_EQ(image.IQAAreaWidth, 1000);
    EXPECT_EQ(image.IQAAreaHeight, 200);
    const Bytes before(image.IQABits, image.IQABits + 150 * 550);
    std::fill(image.IQABits, image.IQABits + 150 * 550, 0);
    IQARestoreMemory(&image);
    for (int y = 0; y < 550; ++y)
        for (int x = 0; x < 1200; x += 8) {
            const bool inside = y >= 100 && y < 300 && x >= 200;
            ASSERT_EQ(image.IQABits[y * 150 + x / 8], inside ? before[y * 150 + x / 8] : 0) << x << "," << y;
        }
    IQAImage none{};
    EXPECT_EQ(SaveIQAArea(&none, 0, 0, 10, 10), 1);
}

TEST_F(IqaImageTest, SideCleaning) {
    Scene s = Scene::Check(200);
    s.Rect(0, 0, 1200, 550, kInk);
    s.Rect(48, 48, 1152, 500, kPaper);
    Bytes b = s.Grey();
    ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 0);
    // Mode 1 clears the 40-pixel strips of every row when they are mostly black.
    EXPECT_EQ(CleanSides(1, &image), 0);
    for (int y : {0, 300, 549}) {
        EXPECT_EQ(image.IQABits[y * 150 + 4], 0);
        EXPECT_EQ(image.IQABits[y * 150 + 5], 0xFF);
        EXPECT_EQ(image.IQABits[y * 150 + 145], 0);
    }
    // Now the strips are white: mode 1 leaves the image alone.
    image.IQABits[300 * 150 + 2] = 0x0F;
    EXPECT_EQ(CleanSides(1, &image), 0);
    EXPECT_EQ(image.IQABits[300 * 150 + 2], 0x0F);
    // Mode 0: whole rows 0 to 39 and the last 24 rows, strips between.
    EXPECT_EQ(CleanSides(0, &image), 0);
    EXPECT_EQ(Row(image, 39), Bytes(150, 0));
    EXPECT_NE(Row(image, 40), Bytes(150, 0));
    EXPECT_NE(Row(image, 525), Bytes(150, 0));
    EXPECT_EQ(Row(image, 526), Bytes(150, 0));
    EXPECT_EQ(image.IQABits[300 * 150 + 2], 0);
    IQAImage narrow{};
    Scene small(96, 200, 200);
    Bytes sb = small.Grey();
    ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(sb.data()), &narrow), 0);
    EXPECT_EQ(CleanSides(0, &narrow), 2);
    UnloadIQAMemory(nullptr, nullptr, 0, &narrow);
    EXPECT_EQ(CleanSides(0, &narrow), 1);
}

TEST_F(IqaImageTest, SmoothingFillsPinholesAndCutsSpursAndBumps) {
    Scene s(64, 200, 200);
    s.Rect(10, 10, 30, 30, kInk);
    s.At(20, 20) = kPaper;                      // pinhole inside a solid area
    s.Dot(45, 50);                              // lone pixel
    s.Rect(10, 100, 20, 103, kInk);             // solid edge ...
    s.Dot(20, 101);                             // ... with a one-pixel bump to the right
    Bytes b = s.Grey();
    ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 0);
    IQAG4Filter(&image);
    EXPECT_TRUE(Pixel(&image, 20, 20));
    EXPECT_FALSE(Pixel(&image, 45, 50));
    EXPECT_FALSE(Pixel(&image, 20, 101));
    EXPECT_TRUE(Pixel(&image, 19, 101));
    EXPECT_TRUE(Pixel(&image, 15, 15));
}

TEST_F(IqaImageTest, WriteBackAsGroup4TiffAndIntoMemory) {
    Scene s = Marked(1200, 550, 200);
    const Bytes rows = s.Bitonal();
    Bytes b = s.Grey();
    const std::string path = dir.File("out.tif");
    ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 0);
    IQAG4Filter(&image);
    const Bytes filtered(image.IQABits, image.IQABits + rows.size());
    UnloadIQAMemory(nullptr, nullptr, 0, &image);
    ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 0);
    EXPECT_EQ(UnloadIQAMemory(nullptr, path.c_str(), 1, &image), 0);
    EXPECT_EQ(image.IQABits, nullptr);
    const Page p = ReadPage(path);
    EXPECT_EQ(p.width, 1200u);
    EXPECT_EQ(p.height, 550u);
    EXPECT_EQ(p.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(p.rows, filtered);
    EXPECT_EQ(BRMVerifyTiffCRC16(path.c_str(), 1), 1);

    // Into a memory block named with its capacity.
    Bytes block(200000, 0);
    const std::string name = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(block.data())) + ":" +
                             std::to_string(block.size());
    ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 0);
    EXPECT_EQ(UnloadIQAMemory(nullptr, name.c_str(), 1, &image), 0);
    EXPECT_EQ(block[0], 'I');
    IQAImage back{};
    ASSERT_EQ(LoadIQAMemory(name.c_str(), 1, &back), 0);
    EXPECT_TRUE(std::equal(filtered.begin(), filtered.end(), back.IQABits));
    UnloadIQAMemory(nullptr, nullptr, 0, &back);

    // Into a memory image: 1 bit per pixel, the caller's record rewritten.
    Bytes out(8 + rows.size() + 64);
    ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 0);
    EXPECT_EQ(UnloadIQAMemory(reinterpret_cast<KELDMemImage*>(out.data()), nullptr, 2, &image), 0);
    const auto* head = reinterpret_cast<const brm::tiff::KeldImageHead*>(out.data());
    EXPECT_EQ(head->bitsPerPixel, 1);
    EXPECT_EQ(head->width, 1200);
    EXPECT_TRUE(std::equal(filtered.begin(), filtered.end(), out.begin() + 8));

    // An update of 0, or no image held, writes nothing.
    const std::string none = dir.File("none.tif");
    ASSERT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(b.data()), &image), 0);
    EXPECT_EQ(UnloadIQAMemory(nullptr, none.c_str(), 0, &image), 0);
    EXPECT_FALSE(std::filesystem::exists(none));
    EXPECT_EQ(UnloadIQAMemory(nullptr, none.c_str(), 1, &image), 1);
}

} // namespace
} // namespace brenmar::iqatest
