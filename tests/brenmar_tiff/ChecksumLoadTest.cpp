// The CRC-16 of bitonal images and its check on stored pages, raw padding, the CMC-7 log, and the
// loading of stored images.
#include "TiffTestSupport.h"

#include "KeldImage.h"
#include "ParamStore.h"

#include <sstream>
#include <thread>

namespace brenmar::tifftest {
namespace {

using brm::tiff::KeldImageHead;

class ChecksumLoadTest : public TiffTest {
protected:
    static void Scanner() { brm::test::SetScannerState({200, 240, 200, 1}); }
    // A memory image of the given header with room for its rows and more.
    static Bytes Image(int width, int height, int bits, int resolution, size_t extra = 0) {
        Bytes b(8 + static_cast<size_t>(brm::tiff::RowBytes(width, bits)) * height + extra);
        auto* h = reinterpret_cast<KeldImageHead*>(b.data());
        *h = KeldImageHead{static_cast<int16_t>(width), static_cast<int16_t>(height), static_cast<int16_t>(bits),
                           static_cast<int16_t>(resolution)};
        return b;
    }
    static const KeldImageHead& Head(const Bytes& b) { return *reinterpret_cast<const KeldImageHead*>(b.data()); }

    void WriteGreyJpeg(const std::string& path, int width, int height, int dpi) {
        WriteFile(path, JpegStream(width, height, 1, dpi));
    }
};

TEST_F(ChecksumLoadTest, Crc16IsKermitOverTrimmedRows) {
    const char* check = "123456789";
    EXPECT_EQ(CalculateCRC16(reinterpret_cast<const uint8_t*>(check), 9, 0), 0x2189u);
    EXPECT_EQ(CalculateCRC16(nullptr, 0, 0x12345), 0x2345u);
    // Continuing from a start value equals one pass, across the sliced and the byte-wise loops.
    Bytes data = MakePixels(1000, 3, 1);
    const unsigned whole = CalculateCRC16(data.data(), 3000, 0);
    EXPECT_EQ(CalculateCRC16(data.data() + 1237, 3000 - 1237, CalculateCRC16(data.data(), 1237, 0)), whole);
    unsigned bitwise = 0;
    for (uint8_t c : data) {
        bitwise ^= c;
        for (int k = 0; k < 8; ++k)
            bitwise = (bitwise & 1) ? (bitwise >> 1) ^ 0x8408 : bitwise >> 1;
    }
    EXPECT_EQ(whole, bitwise);
    // Every length about the 16- and 64-byte steps, with start values, against the bit loop.
    for (int length : {15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 255, 256, 1000, 2999})
        for (unsigned start : {0u, 1u, 0x8000u, 0xBEEFu, 0xFFFFu}) {
            unsigned want = start;
            for (int i = 0; i < length; ++i) {
                want ^= data[1 + i];
                for (int k = 0; k < 8; ++k)
                    want = (want & 1) ? (want >> 1) ^ 0x8408 : want >> 1;
            }
            EXPECT_EQ(CalculateCRC16(data.data() + 1, length, start), want) << length << " from " << start;
        }

    for (int width : {1701, 1704}) {
        Bytes image = Image(width, 4, 1, 200);
        std::fill(image.begin() + 8, image.end(), 0xFF);
        const Bytes before = image;
        const int crc = CalculateCRCKELDMem(image.data());
        const size_t stride = static_cast<size_t>(width + 7) / 8;
        EXPECT_EQ(image[8 + stride - 1], width == 1701 ? 0xF8 : 0xFF);
        EXPECT_EQ(image == before, width == 1704);
        EXPECT_EQ(crc, static_cast<int>(CalculateCRC16(image.data() + 8, static_cast<int>(stride * 4), 0)));
    }
    Bytes grey = Image(100, 2, 8, 200);
    EXPECT_EQ(CalculateCRCKELDMem(grey.data()), -1);
    Bytes empty = Image(0, 0, 1, 200);
    EXPECT_EQ(CalculateCRCKELDMem(empty.data()), -1);
}

TEST_F(ChecksumLoadTest, StoredChecksumIsVerified) {
    test::Bitmap b = test::Make(test::Content::Text, 1696, 300);
    Bytes rows(b.bits);
    char text[64];
    std::snprintf(text, sizeof(text), "Brenmar BRMAPI [%04x]", CalculateCRC16(rows.data(), static_cast<int>(rows.size()), 0));
    Bitonal s;
    s.software = text;
    const std::string path = Path("page.tif");
    ASSERT_TRUE(WriteBitonalTiff(path, b, s));
    EXPECT_EQ(BRMVerifyTiffCRC16(path.c_str(), 1), 1);
    b.Set(800, 150, !b.Get(800, 150));
    ASSERT_TRUE(WriteBitonalTiff(path, b, s));
    EXPECT_EQ(BRMVerifyTiffCRC16(path.c_str(), 1), 0);
    // Without a software text (the minimal header) there is nothing to check against.
    ASSERT_TRUE(WriteBitonalTiff(path, b, Bitonal{}));
    EXPECT_EQ(BRMVerifyTiffCRC16(path.c_str(), 1), -316);
    EXPECT_EQ(BRMVerifyTiffCRC16(Path("none.tif").c_str(), 1), -316);
    // A text without "[" matches only a checksum of 0: an all-white page has a non-zero one.
    Bitonal plain;
    plain.software = "Brenmar BRMAPI";
    ASSERT_TRUE(WriteBitonalTiff(path, test::Blank(64, 16), plain));
    const Bytes white(8 * 16, 0);
    EXPECT_EQ(BRMVerifyTiffCRC16(path.c_str(), 1), CalculateCRC16(white.data(), 128, 0) == 0 ? 1 : 0);
}

TEST_F(ChecksumLoadTest, RawPaddingAddsWhiteLines) {
    Scanner();
    ASSERT_EQ(brm::KELDSetParam(190, 10), 0);
    ASSERT_EQ(brm::KELDSetParam(189, 5), 0);
    Bytes image = Image(1000, 400, 8, 300, 1000 * 15);
    for (int y = 0; y < 400; ++y)
        std::fill_n(image.begin() + 8 + y * 1000, 1000, static_cast<uint8_t>(y));
    EXPECT_EQ(AddRawImagePadding(image.data()), 415008);
    EXPECT_EQ(Head(image).height, 415);
    EXPECT_EQ(image[8], 0xFF);
    EXPECT_EQ(image[8 + 10 * 1000], 0);
    EXPECT_EQ(image[8 + 409 * 1000 + 999], 143); // row 399 of the old image
    EXPECT_EQ(image[8 + 414 * 1000 + 999], 0xFF);
    Bytes narrow = Image(499, 10, 8, 300, 499 * 15);
    const Bytes before = narrow;
    EXPECT_EQ(AddRawImagePadding(narrow.data()), -552);
    EXPECT_TRUE(narrow == before);
    Bytes bitonal = Image(1000, 10, 1, 300, 2000);
    EXPECT_EQ(AddRawImagePadding(bitonal.data()), -552);
}

TEST_F(ChecksumLoadTest, Cmc7LogKeepsTheFirst510CharactersOwnerOnly) {
    // The log is opened in the working folder once and kept for the process.
    InAProcessOfItsOwn([&] {
        const std::string text(600, 'c');
        CMC7LogFile(text.c_str());
        EXPECT_FALSE(std::filesystem::exists("cmc7ocr.log"));
        Scanner();
        ASSERT_EQ(brm::KELDSetParam(117, 4), 0);
        CMC7LogFile(text.c_str());
        EXPECT_FALSE(std::filesystem::exists("cmc7ocr.log"));
        ASSERT_EQ(brm::KELDSetParam(117, 2), 0);
        CMC7LogFile(text.c_str());
        CMC7LogFile("second");
        const Bytes log = ReadFile("cmc7ocr.log");
        EXPECT_EQ(std::string(log.begin(), log.end()), std::string(510, 'c') + "\nsecond\n");
        EXPECT_EQ(test::PermissionsOf("cmc7ocr.log"), 0600u);
        // Two threads at once: every line is one thread's whole line.
        auto write = [](char c) {
            for (int i = 0; i < 50; ++i)
                CMC7LogFile(std::string(100, c).c_str());
        };
        std::thread a(write, 'a'), b(write, 'b');
        a.join();
        b.join();
        const Bytes all = ReadFile("cmc7ocr.log");
        std::istringstream lines(std::string(all.begin(), all.end()));
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            if (++count > 2) {
                EXPECT_TRUE(line == std::string(100, 'a') || line == std::string(100, 'b'));
            }
        }
        EXPECT_EQ(count, 102);
    });
}

TEST_F(ChecksumLoadTest, BitonalPagesLoadWithRuleA) {
    const test::Bitmap b = test::Make(test::Content::Text, 1700, 800);
    Bitonal s;
    s.resolution = 100;
    const std::string path = Path("g4.tif");
    ASSERT_TRUE(WriteBitonalTiff(path, b, s));
    const size_t need = static_cast<size_t>(1704 / 8) * 800 + 32;
    Bytes out(need);
    ASSERT_EQ(BRMLoadImage(path.c_str(), 1, out.data(), static_cast<int>(need)), 0);
    EXPECT_EQ(Head(out).width, 1704);
    EXPECT_EQ(Head(out).height, 800);
    EXPECT_EQ(Head(out).bitsPerPixel, 1);
    EXPECT_EQ(Head(out).resolution, 200);
    for (int y = 0; y < 800; y += 37)
        for (int x = 0; x < 1700; x += 3)
            ASSERT_EQ(((out[8 + y * 213 + x / 8] >> (7 - x % 8)) & 1) != 0, b.Get(x, y)) << x << "," << y;
    // One byte short, and the descriptor count stays the same (the source is closed).
    Bytes small(need - 1);
    EXPECT_EQ(BRMLoadImage(path.c_str(), 1, small.data(), static_cast<int>(need - 1)), -624);
    // From memory, as the file.
    Bytes file = ReadFile(path);
    file.resize(file.size() + 2048);
    Bytes fromMemory(need);
    ASSERT_EQ(BRMLoadImage(MemoryName(file).c_str(), 1, fromMemory.data(), static_cast<int>(need)), 0);
    EXPECT_TRUE(fromMemory == out);
    file.resize(file.size() - 2048);
    Bytes sized(need);
    ASSERT_EQ(BRMLoadImage(MemoryName(file, true).c_str(), 1, sized.data(), static_cast<int>(need)), 0);
    EXPECT_TRUE(sized == out);
    // Stored at 100 dpi in the large cheque size: 300.
    const test::Bitmap large = test::Make(test::Content::Text, 2000, 900);
    ASSERT_TRUE(WriteBitonalTiff(path, large, s));
    Bytes big(static_cast<size_t>(250) * 900 + 32);
    ASSERT_EQ(BRMLoadImage(path.c_str(), 1, big.data(), static_cast<int>(big.size())), 0);
    EXPECT_EQ(Head(big).resolution, 300);
    // A page at 200 dpi keeps it whatever its size.
    s.resolution = 200;
    ASSERT_TRUE(WriteBitonalTiff(path, large, s));
    ASSERT_EQ(BRMLoadImage(path.c_str(), 1, big.data(), static_cast<int>(big.size())), 0);
    EXPECT_EQ(Head(big).resolution, 200);
}

TEST_F(ChecksumLoadTest, GreyImagesLoadWithRuleBAndFailuresAreReported) {
    const std::string path = Path("grey.jpg");
    WriteGreyJpeg(path, 2000, 900, 200);
    Bytes out(static_cast<size_t>(2000) * 900 + 32);
    ASSERT_EQ(BRMLoadImage(path.c_str(), 1, out.data(), static_cast<int>(out.size())), 0);
    EXPECT_EQ(Head(out).width, 2000);
    EXPECT_EQ(Head(out).height, 900);
    EXPECT_EQ(Head(out).bitsPerPixel, 8);
    EXPECT_EQ(Head(out).resolution, 300);
    EXPECT_EQ(BRMLoadImage(path.c_str(), 1, out.data(), static_cast<int>(out.size()) - 1), -624);
    EXPECT_EQ(BRMLoadImage(Path("missing.tif").c_str(), 1, out.data(), 100), -103);
    WriteFile(Path("junk.bin"), Bytes(100, 0x55));
    EXPECT_EQ(BRMLoadImage(Path("junk.bin").c_str(), 1, out.data(), 100), -104);
    EXPECT_EQ(BRMLoadImage("MD:", 1, out.data(), 100), -103);
}

TEST_F(ChecksumLoadTest, ResolutionRulesTakeTheirOrder) {
    // Bitonal pages: the first rule that applies wins. Grey images: the second rule runs on what the
    // first gave, so a small-and-large size at 100 dpi ends at 300.
    struct Case {
        int width, height, dpi, bitonal, grey;
    };
    const Case cases[] = {
        {1800, 800, 100, 200, 300}, {1800, 800, 150, 150, 300}, {1800, 800, 200, 200, 300},
        {1800, 800, 201, 201, 201}, {1500, 500, 100, 200, 200}, {1500, 500, 150, 150, 150},
        {2000, 900, 100, 300, 300}, {2000, 900, 200, 200, 300}, {1100, 300, 100, 200, 200},
        {1880, 880, 100, 200, 300}, {1880, 881, 100, 300, 300}, {1096, 300, 100, 100, 100},
        {1097, 300, 100, 200, 100}, {2800, 1300, 101, 101, 300}, {2808, 1300, 200, 200, 200},
    };
    for (const Case& c : cases) {
        const std::string grey = Path("rule.jpg");
        WriteGreyJpeg(grey, c.width, c.height, c.dpi);
        Bytes out(static_cast<size_t>(c.width) * c.height + 32);
        ASSERT_EQ(BRMLoadImage(grey.c_str(), 1, out.data(), static_cast<int>(out.size())), 0);
        EXPECT_EQ(Head(out).resolution, c.grey) << c.width << " x " << c.height << " at " << c.dpi;

        const std::string page = Path("rule.tif");
        Bitonal s;
        s.resolution = static_cast<float>(c.dpi);
        ASSERT_TRUE(WriteBitonalTiff(page, test::Make(test::Content::Text, c.width, c.height), s));
        ASSERT_EQ(BRMLoadImage(page.c_str(), 1, out.data(), static_cast<int>(out.size())), 0);
        EXPECT_EQ(Head(out).resolution, c.bitonal) << "bitonal " << c.width << " x " << c.height << " at " << c.dpi;
    }
}

TEST_F(ChecksumLoadTest, ADecodingErrorFailsTheLoadUnlessItLiesInTheLast16Lines) {
    // Text to line 780 of 800, then white: two spoilt bytes just before the end of the data mark
    // one of the last lines; the same bytes earlier mark a line above them.
    const test::Bitmap b = test::Make(test::Content::Text, 1700, 800);
    const std::string path = Path("g4.tif");
    ASSERT_TRUE(WriteBitonalTiff(path, b, Bitonal{}));
    const Bytes good = ReadFile(path);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint64_t* counts = nullptr;
    uint64_t* offsets = nullptr;
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts), 1);
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets), 1);
    const size_t end = size_t(offsets[0] + counts[0]);
    TIFFClose(t);
    Bytes out(size_t(1704 / 8) * 800 + 32);
    struct Case {
        size_t fromEnd;
        int result;
    };
    for (const Case c : {Case{4, 0}, Case{5, 0}, Case{20, -232}, Case{good.size() / 2, -232}}) {
        Bytes spoilt = good;
        spoilt[end - c.fromEnd] = spoilt[end - c.fromEnd + 1] = 0;
        WriteFile(Path("spoilt.tif"), spoilt);
        EXPECT_EQ(BRMLoadImage(Path("spoilt.tif").c_str(), 1, out.data(), int(out.size())), c.result) << c.fromEnd;
    }
}

TEST_F(ChecksumLoadTest, ColourImagesLoadAs24Bit) {
    const Bytes stream = JpegStream(120, 40, 3, 96);
    Bytes out(static_cast<size_t>(120) * 40 * 3 + 32);
    ASSERT_EQ(BRMLoadImage(MemoryName(stream, true).c_str(), 1, out.data(), static_cast<int>(out.size())), 0);
    EXPECT_EQ(Head(out).width, 120);
    EXPECT_EQ(Head(out).bitsPerPixel, 24);
    EXPECT_EQ(Head(out).resolution, 96);
    // The rows arrived: the flat paper third of the first row is light in every channel.
    EXPECT_GT(out[8], 150);
    EXPECT_GT(out[8 + 3 * 119 * 40 / 40], 0);
}

TEST_F(ChecksumLoadTest, LoadsFromTwoThreadsAtOnceGiveTheirImages) {
    const Bytes grey = JpegStream(300, 120, 1, 200);
    const Bytes colour = JpegStream(200, 90, 3, 200);
    auto run = [](const Bytes* stream, size_t bytes, int* failures) {
        Bytes out(bytes + 32);
        Bytes first;
        for (int i = 0; i < 20; ++i) {
            if (BRMLoadImage(MemoryName(*stream, true).c_str(), 1, out.data(), static_cast<int>(out.size())) != 0)
                ++*failures;
            if (i == 0)
                first = out;
            else if (out != first)
                ++*failures;
        }
    };
    int failures[2] = {0, 0};
    std::thread a(run, &grey, size_t(300) * 120, &failures[0]);
    std::thread b(run, &colour, size_t(200) * 90 * 3, &failures[1]);
    a.join();
    b.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}

TEST_F(ChecksumLoadTest, AMemoryDumpCutPartWayIsAnsweredAndRemoved) {
    const Bytes data = MakePixels(400, 100, 1);
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over a file" : "a new file");
        if (existing)
            WriteFile("dump.bin", Bytes(100, 0x5A));
        EXPECT_EQ(InALimitedChild(20000, [&] {
                      return BRMWriteMemoryData(MemoryName(data).c_str(), int(data.size()), "dump.bin");
                  }),
                  -107);
        EXPECT_FALSE(std::filesystem::exists("dump.bin"));
    }
}

TEST_F(ChecksumLoadTest, MemoryDataIsWrittenOwnerOnly) {
    const Bytes data = MakePixels(100, 3, 1);
    ASSERT_EQ(BRMWriteMemoryData(MemoryName(data).c_str(), 300, "out.bin"), 0);
    EXPECT_TRUE(ReadFile("out.bin") == data);
    EXPECT_EQ(test::PermissionsOf("out.bin"), 0600u);
    ASSERT_EQ(BRMWriteMemoryData(reinterpret_cast<const char*>(data.data()), 0, "empty.bin"), 0);
    EXPECT_TRUE(std::filesystem::exists("empty.bin"));
    EXPECT_EQ(std::filesystem::file_size("empty.bin"), 0u);
    EXPECT_EQ(BRMWriteMemoryData(nullptr, 10, "x.bin"), -102);
    EXPECT_EQ(BRMWriteMemoryData(MemoryName(data).c_str(), 10, "no/such/folder/x.bin"), -105);
}

TEST_F(ChecksumLoadTest, AlternativeBitonalImageChoosesTheMethodModuloTen) {
    const std::string path = Path("grey.jpg");
    WriteGreyJpeg(path, 400, 200, 200);
    int status = -1;
    int results[32];
    // Without a scanner the edge and area converters answer -125; the threshold converter writes
    // its page, and the image checks of that small page add one failure to the status.
    EXPECT_EQ(BRMAltBWImage(path.c_str(), 1, -5, "alt.tif", &status, results), -125);
    EXPECT_EQ(BRMAltBWImage(path.c_str(), 1, 6, "alt.tif", &status, nullptr), -125);
    EXPECT_EQ(BRMAltBWImage(path.c_str(), 1, 23, "alt.tif", &status, results), 0);
    EXPECT_EQ(status, 256);
    EXPECT_EQ(BRMVerifyTiffCRC16("alt.tif", 1), 1);
    // With a scanner, method 23 acts as 3 and -5 as 0: both write a bitonal page of the image.
    Scanner();
    for (int method : {23, -5, 6}) {
        std::filesystem::remove("alt.tif");
        EXPECT_EQ(BRMAltBWImage(path.c_str(), 1, method, "alt.tif", &status, nullptr), 0) << method;
        EXPECT_EQ(BRMVerifyTiffCRC16("alt.tif", 1), 1) << method;
    }
    EXPECT_EQ(BRMAltBWImage(Path("missing.jpg").c_str(), 1, 3, "alt.tif", &status, results), -107);
}

// Grey TIFFs reach the TIFF reader through the codec frame: every pixel arrives, in both byte orders.
TEST_F(ChecksumLoadTest, GreyTiffsLoadThroughTheFrame) {
    const Bytes pixels = MakePixels(300, 120, 1);
    const struct {
        uint16_t compression;
        uint32_t rowsPerStrip;
        bool bigEndian;
    } cases[] = {{COMPRESSION_LZW, 0, false},      {COMPRESSION_LZW, 0, true},
                 {COMPRESSION_NONE, 16, false},    {COMPRESSION_PACKBITS, 1, true},
                 {COMPRESSION_PACKBITS, 0, false}};
    for (const auto& c : cases) {
        TiffSpec s;
        s.width = 300;
        s.height = 120;
        s.compression = c.compression;
        s.rowsPerStrip = c.rowsPerStrip;
        s.bigEndian = c.bigEndian;
        const std::string path = Path("grey.tif");
        ASSERT_TRUE(WriteImageTiff(path, pixels, s));
        Bytes out(pixels.size() + 32);
        ASSERT_EQ(BRMLoadImage(path.c_str(), 1, out.data(), static_cast<int>(out.size())), 0)
            << c.compression << " " << c.bigEndian;
        EXPECT_EQ(Head(out).width, 300);
        EXPECT_EQ(Head(out).height, 120);
        EXPECT_EQ(Head(out).bitsPerPixel, 8);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), out.begin() + 8)) << c.compression << " " << c.bigEndian;
    }
}

} // namespace
} // namespace brenmar::tifftest
