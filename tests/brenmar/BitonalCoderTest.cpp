// The strip coder against libtiff: libtiff reads our strips back to the source bitmap, our
// strips of the T.4 and T.6 kinds match libtiff's own, and the coders' exact bit strings.
#include "BitonalSupport.h"
#include "BrenmarTestSupport.h"

#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace brenmar::test {
namespace {

struct KindCase {
    uint32_t kind;
    TiffStrip tiff;
    const char* name;
};

const KindCase kKinds[] = {
    {0, {COMPRESSION_CCITTFAX3, 0}, "G3 1-D"},
    {1, {COMPRESSION_CCITTFAX4, 0}, "G4"},
    {2, {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING}, "G3 2-D"},
    {5, {COMPRESSION_CCITTRLE, 0}, "Modified Huffman"},
};

const int kWidths[] = {1, 7, 8, 9, 1700, 1701, 1728, 2480};
const Content kContents[] = {Content::Random, Content::Text, Content::Halftone};

class BitonalCoderTest : public BrenmarTest {
protected:
    std::string Path(const char* name) const { return (m_folder.path() / name).string(); }
};

TEST_F(BitonalCoderTest, LibtiffDecodesOurStripsToTheSourceBitmap) {
    for (const KindCase& k : kKinds)
        for (int width : kWidths)
            for (Content content : kContents)
                for (uint16_t fill : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
                    const int height = width > 1000 ? 60 : 40;
                    const Bitmap source = Make(content, width, height, static_cast<unsigned>(width));
                    const std::vector<uint8_t> strip = Encode(source, k.kind, fill == FILLORDER_LSB2MSB);
                    TiffStrip tiff = k.tiff;
                    tiff.fillOrder = fill;
                    WriteTiff(Path("ours.tif"), source, tiff, &strip);
                    EXPECT_EQ(ReadTiff(Path("ours.tif")), source)
                        << k.name << " width " << width << " content " << static_cast<int>(content) << " fill " << fill;
                }
}

std::string Bits(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes)
        for (int i = 7; i >= 0; --i)
            s += ((b >> i) & 1) ? '1' : '0';
    return s;
}

// G4 strips are libtiff's own byte for byte. libtiff ends G3 strips in TIFF without an RTC; ours
// are its strips with the end codes (six EOL, or six EOL+1 for 2-D) in place of its last padding bits.
TEST_F(BitonalCoderTest, TheT4AndT6StripsAreLibtiffsOwnStrips) {
    const std::string eol = "000000000001";
    for (int k = 0; k < 3; ++k)
        for (int width : kWidths)
            for (Content content : kContents) {
                const Bitmap source = Make(content, width, 48, static_cast<unsigned>(width) + 7);
                WriteTiff(Path("theirs.tif"), source, kKinds[k].tiff);
                const std::vector<uint8_t> theirs = RawStrip(Path("theirs.tif"));
                const std::vector<uint8_t> ours = Encode(source, kKinds[k].kind);
                if (kKinds[k].kind == 1) {
                    EXPECT_EQ(ours, theirs) << "width " << width << " content " << static_cast<int>(content);
                    continue;
                }
                std::string rtc;
                for (int i = 0; i < 6; ++i)
                    rtc += kKinds[k].kind == 2 ? eol + "1" : eol;
                const std::string t = Bits(theirs), o = Bits(ours);
                bool matched = false;
                for (size_t pad = 0; pad < 8 && pad <= t.size() && !matched; ++pad) {
                    std::string expected = t.substr(0, t.size() - pad) + rtc;
                    expected += std::string((8 - expected.size() % 8) % 8, '0');
                    matched = expected == o;
                }
                EXPECT_TRUE(matched) << kKinds[k].name << " width " << width << " content "
                                     << static_cast<int>(content);
            }
}

TEST_F(BitonalCoderTest, GoldenBitStrings) {
    const std::string eol = "000000000001";
    // All-white lines are single V0 bits, then EOFB; the last word keeps only its used bytes.
    struct Trim {
        int lines;
        size_t bytes;
    };
    for (const Trim& t : {Trim{3, 4}, Trim{8, 4}, Trim{13, 5}, Trim{32, 7}, Trim{1, 4}}) {
        const std::vector<uint8_t> strip = Encode(Blank(8, t.lines), 1);
        ASSERT_EQ(strip.size(), t.bytes) << t.lines;
        const std::string expected = std::string(static_cast<size_t>(t.lines), '1') + eol + eol;
        EXPECT_EQ(Bits(strip).substr(0, expected.size()), expected);
        EXPECT_EQ(Bits(strip).substr(expected.size()), std::string(strip.size() * 8 - expected.size(), '0'));
    }
    EXPECT_EQ(Encode(Blank(8, 3), 1), (std::vector<uint8_t>{0xE0, 0x02, 0x00, 0x20}));

    // A white run of 2561: the 2560 make-up code, then the terminating code for 1.
    EXPECT_EQ(Bits(Encode(Blank(2561, 1), 0)).substr(0, 30), eol + "000000011111" + "000111");
    // 5200 = 2560 + 2560 + 64 + 16.
    EXPECT_EQ(Bits(Encode(Blank(5200, 1), 0)).substr(0, 12 + 24 + 5 + 6),
              eol + "000000011111" + "000000011111" + "11011" + "101010");
    // A black run of 2561 after a white run of 0.
    Bitmap black = Blank(2561, 1);
    for (int x = 0; x < 2561; ++x)
        black.Set(x, 0, true);
    EXPECT_EQ(Bits(Encode(black, 0)).substr(0, 12 + 8 + 12 + 3), eol + "00110101" + "000000011111" + "010");

    // Kind 5 pads every line to a byte and ends with six EOL; kind 0 frames every line with an EOL.
    const std::string mh = Bits(Encode(Blank(8, 2), 5));
    EXPECT_EQ(mh.substr(0, 16), "1001100010011000"); // white 8 (10011) padded, twice
    EXPECT_EQ(mh.substr(16, 72), eol + eol + eol + eol + eol + eol);
    const std::string g3 = Bits(Encode(Blank(8, 2), 0));
    EXPECT_EQ(g3.substr(0, 34), eol + "10011" + eol + "10011");
    // Kind 2 tags its lines: one-dimensional every K lines, two-dimensional between.
    const std::string g32 = Bits(Encode(Blank(8, 3), 2, false, 2));
    EXPECT_EQ(g32.substr(0, 13 + 5 + 13 + 1 + 13 + 5),
              eol + "1" + "10011" + eol + "0" + "1" + eol + "1" + "10011");
    // Kind 4: EOL only before the first two lines.
    const std::string k4 = Bits(Encode(Blank(8, 3), 4));
    EXPECT_EQ(k4.substr(0, 13 + 5 + 13 + 1 + 1 + 13), eol + "1" + "10011" + eol + "0" + "1" + "1" + eol + "1");

    // The uncompressed mode: after the entry code, 7 white pixels before a black one are 000001 00 1.
    Bitmap busy = Blank(64, 2);
    for (int x = 7; x < 64; x += 2)
        busy.Set(x, 1, true);
    const std::string ex = Bits(Encode(busy, 6));
    EXPECT_NE(ex.find("0000001111" "000001" "00" "1"), std::string::npos) << ex;
}

// Lines of a bitmap coded by the horizontal-only coder, then the end codes of `kind`.
std::vector<uint8_t> HorizontalOnly(const Bitmap& b, unsigned kind) {
    std::vector<uint8_t> out(static_cast<size_t>(b.height) * (static_cast<size_t>(b.width) * 4 + 64) + 64);
    std::vector<int32_t> runs(static_cast<size_t>(b.width) + 8);
    int32_t bytes = 0, acc = 0, count = 0;
    for (int y = 0; y < b.height; ++y) {
        RawParse(b.Row(y), runs.data(), b.width);
        brm::QV_Group4CompressHor(nullptr, runs.data(), b.width, out.data(), bytes, acc, count);
    }
    brm::GroupEnd(kind, out.data(), bytes, acc, count);
    out.resize(static_cast<size_t>(bytes));
    return out;
}

// Horizontal-only lines are T.6 lines: our strip decoder and libtiff's read them back.
TEST_F(BitonalCoderTest, HorizontalOnlyLinesDecodeBackThroughOursAndLibtiff) {
    for (int width : kWidths)
        for (Content content : kContents) {
            SCOPED_TRACE(testing::Message() << "width " << width << " content " << static_cast<int>(content));
            const int height = width > 1000 ? 60 : 40;
            const Bitmap source = Make(content, width, height, static_cast<unsigned>(width) + 3);
            const std::vector<uint8_t> strip = HorizontalOnly(source, 1);
            DecompressionRecord r{};
            r.iFile = -1;
            r.lSource = reinterpret_cast<uintptr_t>(strip.data());
            r.lStripBytes = strip.size();
            r.uiWidth = static_cast<uint32_t>(width);
            r.uiWinWidth = static_cast<uint32_t>(source.Stride() * 8); // windows are whole bytes wide
            r.uiHeight = r.uiWinHeight = static_cast<uint32_t>(source.height);
            r.uiScaleX = r.uiScaleY = 2048;
            r.iCompression = 1;
            r.iFlags = 1;
            const Decoded ours = DecodeAll(r);
            EXPECT_EQ(ours.error, 0);
            EXPECT_EQ(ours.canvas.bits, source.bits);
            WriteTiff(Path("horizontal.tif"), source, TiffStrip{COMPRESSION_CCITTFAX4}, &strip);
            EXPECT_TRUE(ReadTiff(Path("horizontal.tif")) == source);
        }
}

TEST_F(BitonalCoderTest, HorizontalOnlyCodesAreTheRunPairs) {
    const std::string w0 = "00110101", b0 = "0000110111";
    struct Line {
        int width;
        std::vector<std::pair<int, int>> black; // [from, to) runs
        std::string bits;
    };
    const Line lines[] = {
        // A line that ends white ends with a black run of 0.
        {8, {}, "001" "10011" + b0},
        {16, {{2, 5}, {9, 11}}, "001" "0111" "10" "001" "1011" "11" "001" "1100" + b0},
        {8, {{3, 8}}, "001" "1000" "0011"},
        {8, {{0, 8}}, "001" + w0 + "000101"},
        // 2561 white: the 2560 make-up code and the terminating code for 1.
        {2561, {}, "001" "000000011111" "000111" + b0},
    };
    for (const Line& l : lines) {
        Bitmap b = Blank(l.width, 1);
        for (const auto& [from, to] : l.black)
            for (int x = from; x < to; ++x)
                b.Set(x, 0, true);
        const std::string bits = Bits(HorizontalOnly(b, 9));
        EXPECT_EQ(bits.substr(0, l.bits.size()), l.bits) << l.width;
        EXPECT_EQ(bits.size(), (l.bits.size() + 7) / 8 * 8) << l.width;
    }
}

TEST_F(BitonalCoderTest, LineStatusAndSettingsAtStart) {
    CompressionRecord r{};
    std::vector<uint8_t> out(4096);
    std::strcpy(r.szOutput, "MEMORYDIRECT");
    r.uiCompression = 2;
    r.uiWidth = 16;
    r.lOutput = reinterpret_cast<uintptr_t>(out.data());
    r.iK = -3;
    r.iMinLineBits = -5;
    ASSERT_EQ(CompressionStart(&r), 0);
    EXPECT_EQ(r.iK, 4);
    EXPECT_EQ(r.iMinLineBits, 0);
    const uint8_t white[2] = {0x00, 0x00}, black[2] = {0xFF, 0xFF}, mixed[2] = {0x0F, 0x00};
    CompressLine(&r, white);
    EXPECT_EQ(GetCompressLineStatus(), 1);
    CompressLine(&r, black);
    EXPECT_EQ(GetCompressLineStatus(), 2);
    CompressLine(&r, mixed);
    EXPECT_EQ(GetCompressLineStatus(), 0);
    CompressEnd(&r);

    CompressionRecord m{};
    std::strcpy(m.szOutput, "MEMORYDIRECT");
    m.uiCompression = 0;
    m.uiWidth = 8;
    m.lOutput = reinterpret_cast<uintptr_t>(out.data());
    m.iMinLineBits = 5000;
    ASSERT_EQ(CompressionStart(&m), 0);
    EXPECT_EQ(m.iMinLineBits, 1024);
    CompressRelease(&m);
    CompressRelease(&m); // safe on released pointers

    // PCX lines are not parsed into runs: their status is the all-white start of the run list,
    // whatever line came before.
    CompressionRecord pcx{};
    std::strcpy(pcx.szOutput, "MEMORYDIRECT");
    pcx.uiCompression = 7;
    pcx.uiWidth = 16;
    pcx.lOutput = reinterpret_cast<uintptr_t>(out.data());
    CompressionRecord g4{};
    std::strcpy(g4.szOutput, "MEMORYDIRECT");
    g4.uiCompression = 1;
    g4.uiWidth = 16;
    std::vector<uint8_t> out2(4096);
    g4.lOutput = reinterpret_cast<uintptr_t>(out2.data());
    ASSERT_EQ(CompressionStart(&pcx), 0);
    ASSERT_EQ(CompressionStart(&g4), 0);
    CompressLine(&g4, black);
    ASSERT_EQ(GetCompressLineStatus(), 2);
    CompressLine(&pcx, black);
    EXPECT_EQ(GetCompressLineStatus(), 1);
    CompressEnd(&pcx);
    CompressEnd(&g4);

    for (uint32_t refused : {3u, 8u, 10u}) {
        CompressionRecord f{};
        std::strcpy(f.szOutput, Path("refused.tif").c_str());
        f.uiCompression = refused;
        f.uiWidth = 8;
        EXPECT_EQ(CompressionStart(&f), 1) << refused;
        EXPECT_EQ(f.pOut, nullptr);
    }
}

// The padding bits of the last byte never reach the run list.
TEST_F(BitonalCoderTest, PaddingBitsAreIgnored) {
    for (int width : {1, 7, 9, 1701}) {
        Bitmap clean = Make(Content::Random, width, 8, 3);
        Bitmap dirty = clean;
        for (int y = 0; y < dirty.height; ++y)
            dirty.bits[static_cast<size_t>(y) * dirty.Stride() + dirty.Stride() - 1] |=
                static_cast<uint8_t>(width % 8 ? 0xFF >> (width % 8) : 0);
        for (uint32_t kind : {0u, 1u, 2u, 5u, 6u})
            EXPECT_EQ(Encode(dirty, kind), Encode(clean, kind)) << width << " kind " << kind;
    }
}

TEST_F(BitonalCoderTest, ReversedBitsAndMemoryCounters) {
    const Bitmap source = Make(Content::Text, 1728, 200, 5);
    for (uint32_t kind : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) {
        std::vector<uint8_t> plain = Encode(source, kind);
        const std::vector<uint8_t> reversed = Encode(source, kind, true);
        ASSERT_EQ(plain.size(), reversed.size()) << kind;
        XchgBytes(plain.data(), static_cast<int>(plain.size()));
        EXPECT_EQ(plain, reversed) << kind;
    }
    std::vector<uint8_t> out(200000);
    CompressionRecord r{};
    std::strcpy(r.szOutput, "MEMORYDIRECT");
    r.uiCompression = 1;
    r.uiWidth = 1728;
    r.lOutput = reinterpret_cast<uintptr_t>(out.data());
    ASSERT_EQ(CompressionStart(&r), 0);
    for (int y = 0; y < source.height; ++y)
        CompressLine(&r, source.Row(y));
    CompressEnd(&r);
    EXPECT_EQ(r.lOutput - reinterpret_cast<uintptr_t>(out.data()), r.lTotalBytes);
    EXPECT_GT(r.lTotalBytes, 4096u);
}

// Kind 6 takes the uncompressed mode only where it is shorter: a plain line codes as kind 1 does.
TEST_F(BitonalCoderTest, UncompressedModeOnlyWhereShorter) {
    Bitmap bars = Blank(1728, 100);
    for (int y = 2; y < 100; ++y)
        for (int x = 0; x < 1728; ++x)
            bars.Set(x, y, (x + y) % 300 < 40 || (x / 20) % 17 == 3);
    EXPECT_EQ(Encode(bars, 6), Encode(bars, 1));
    const Bitmap halftone = Make(Content::Halftone, 1728, 50, 9);
    EXPECT_LT(Encode(halftone, 6).size(), Encode(halftone, 1).size());
}

TEST_F(BitonalCoderTest, FileOutputIsOwnerOnlyAndFailuresReportNegative) {
    const Bitmap source = Make(Content::Text, 1700, 120, 2);
    ::umask(0);
    CompressionRecord r{};
    std::strcpy(r.szOutput, Path("strip.g4").c_str());
    r.uiCompression = 1;
    r.uiWidth = 1700;
    r.lOutput = 256;
    ASSERT_EQ(CompressionStart(&r), 0);
    EXPECT_GT(r.iFile, 2);
    EXPECT_NE(::fcntl(r.iFile, F_GETFD) & FD_CLOEXEC, 0);
    for (int y = 0; y < source.height; ++y)
        CompressLine(&r, source.Row(y));
    EXPECT_GT(CompressEnd(&r), 0);
    CloseCompressionFile(r.iFile);
    ::umask(022);
    EXPECT_EQ(PermissionsOf(Path("strip.g4")), 0600u);
    EXPECT_EQ(std::filesystem::file_size(Path("strip.g4")), 256 + r.lTotalBytes);
    EXPECT_EQ(CloseCompressionFile(-1), 0);

    // Every write to the full device fails: the end says so.
    CompressionRecord full{};
    full.iFile = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full.iFile, 0);
    full.uiCompression = 1;
    full.uiWidth = 1700;
    ASSERT_EQ(CompressionReStart(&full), 0);
    for (int y = 0; y < source.height; ++y)
        CompressLine(&full, source.Row(y));
    EXPECT_LT(CompressEnd(&full), 0);
    EXPECT_EQ(full.pOut, nullptr);
    ::close(full.iFile);

    // Names of 256 characters or more are refused.
    EXPECT_EQ(OpenCompressionFile(std::string(256, 'a').c_str(), 0), -1);
    EXPECT_EQ(OpenCompressionFile(nullptr, 0), -1);
}

TEST_F(BitonalCoderTest, TheSizedFormRefusesOutputPastTheBlock) {
    const Bitmap source = Make(Content::Random, 1700, 40, 4);
    const size_t size = Encode(source, 1).size();
    for (size_t room : {size, size - 1}) {
        std::vector<uint8_t> block(room);
        CompressionRecord r{};
        std::strcpy(r.szOutput, "MEMORYDIRECT");
        r.uiCompression = 1;
        r.uiWidth = 1700;
        r.lOutput = reinterpret_cast<uintptr_t>(block.data());
        ASSERT_EQ(brm::CompressionStartSized(&r, reinterpret_cast<uintptr_t>(block.data()) + room), 0);
        for (int y = 0; y < source.height; ++y)
            CompressLine(&r, source.Row(y));
        if (room == size)
            EXPECT_GT(CompressEnd(&r), 0);
        else
            EXPECT_LT(CompressEnd(&r), 0);
    }
}

// The run parser against a bit-by-bit walk: widths about the 8-byte steps, bits past the width set.
TEST_F(BitonalCoderTest, RunParserFindsEveryColourChange) {
    std::mt19937 random(17);
    for (int width : {1, 8, 63, 64, 65, 71, 72, 73, 127, 128, 130, 200, 1701})
        for (int density : {0, 1, 4, 50, 100}) {
            std::vector<uint8_t> line((width + 7) / 8);
            for (auto& b : line)
                for (int bit = 0; bit < 8; ++bit)
                    if (static_cast<int>(random() % 100) < density || random() % 97 == 0)
                        b = static_cast<uint8_t>(b | 0x80 >> bit);
            std::vector<int32_t> want;
            int colour = 0;
            for (int x = 0; x < width; ++x) {
                const int pixel = line[x / 8] >> (7 - x % 8) & 1;
                if (pixel != colour) {
                    want.push_back(x);
                    colour = pixel;
                }
            }
            std::vector<int32_t> runs(width + 8, -1);
            RawParse(line.data(), runs.data(), width);
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(runs[i], want[i]) << "width " << width << " density " << density << " change " << i;
            for (size_t i = want.size(); i < want.size() + 6; ++i)
                ASSERT_EQ(runs[i], width) << "width " << width << " density " << density;
        }
}

TEST_F(BitonalCoderTest, ByteUtilities) {
    char out[8];
    EXPECT_EQ(strcpyn(out, "abcdefgh", 3), 8);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(strcpyn(out, "ab", 5), 2);
    EXPECT_STREQ(out, "ab");
    uint8_t bytes[3] = {0x01, 0x80, 0xF0};
    XchgBytes(bytes, 3);
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[2], 0x0F);
    InvertBytes(bytes, 3);
    EXPECT_EQ(bytes[2], 0xF0);
    // The line status is kept per thread.
    std::thread other([] {
        CompressionRecord r{};
        std::vector<uint8_t> out2(4096);
        std::strcpy(r.szOutput, "MEMORYDIRECT");
        r.uiCompression = 1;
        r.uiWidth = 8;
        r.lOutput = reinterpret_cast<uintptr_t>(out2.data());
        ASSERT_EQ(CompressionStart(&r), 0);
        const uint8_t black = 0xFF;
        CompressLine(&r, &black);
        EXPECT_EQ(GetCompressLineStatus(), 2);
        CompressEnd(&r);
    });
    other.join();
}

} // namespace
} // namespace brenmar::test
