// Scan lines to bitmaps: every line a column, window, direction and mirror, each depth; dumps.

#include "BrenmarTestSupport.h"
#include "BrmFile.h"
#include "DeviceCoreSupport.h"
#include "LoadScanLines.h"
#include "OwnProcess.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <filesystem>
#include <csignal>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using brm::CLoadScanLines;

class ScanLinesTest : public brenmar::test::BrenmarTest {
protected:
    // N lines of P pixels at a depth, random bytes, `stride` bytes apart.
    std::unique_ptr<CLoadScanLines> Lines(int p, int n, int bits, int stride, int kind) {
        auto lines = std::make_unique<CLoadScanLines>();
        m_buffer.resize(static_cast<size_t>(n) * stride);
        std::mt19937 random(static_cast<unsigned>(p * 131 + n * 7 + bits + kind));
        for (auto& b : m_buffer)
            b = static_cast<unsigned char>(random());
        lines->m_width = p;
        lines->m_lineCount = n;
        lines->m_bitsPerPixel = bits;
        lines->m_stride = stride;
        lines->m_kind = kind;
        lines->m_bitmapWord1 = 200;
        lines->m_lines = m_buffer.data();
        return lines;
    }
    // Sensor pixel k of line i, one channel (0 red, 1 green, 2 blue plane) for 24 bits.
    unsigned Sensor(const CLoadScanLines& l, int i, int k, int plane = 0) const {
        const unsigned char* line = m_buffer.data() + static_cast<size_t>(i) * l.m_stride;
        if (l.m_bitsPerPixel == 4)
            return k % 2 ? line[k / 2] >> 4 : line[k / 2] & 15;
        if (l.m_bitsPerPixel == 24)
            return line[plane * (l.m_stride / 3) + k];
        return line[k];
    }
    static unsigned Bitmap(const CLoadScanLines& l, int x, int y, int channel = 0) {
        const unsigned char* row = l.CLSFindBits() + static_cast<size_t>(y) * l.CLSWidthBytes();
        switch (l.CLSBitPerPixel()) {
        case 4:
            return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
        case 24:
            return row[3 * x + channel];
        default:
            return row[x];
        }
    }

    std::vector<unsigned char> m_buffer;
};

TEST_F(ScanLinesTest, EveryLineBecomesAColumnOfTheWindow) {
    struct Case {
        int p, n, bits, stride, first, last;
    } shapes[] = {{10, 5, 8, 12, 2, 5}, {10, 5, 8, 10, 1, 0}, {11, 7, 4, 6, 2, 9}, {9, 5, 4, 5, 1, 0},
                  {6, 4, 24, 24, 1, 0}, {7, 3, 24, 21, 3, 6}, {40, 33, 8, 40, 5, 36},
                  // whole 16 x 16 tiles with rows and lines left over, and a bitmap row with padding
                  {70, 37, 8, 72, 3, 68}, {64, 34, 8, 64, 1, 0}, {35, 16, 8, 35, 1, 32}};
    for (const auto& s : shapes)
        for (int kind : {2, 3, 0x402, 0x802, 0xC02}) {
            auto l = Lines(s.p, s.n, s.bits, s.stride, kind);
            ASSERT_EQ(l->CLSCreateDIB(1, s.first, s.last), 1);
            const int last = s.last == 0 ? s.p : s.last;
            const int rows = last - s.first + 1;
            ASSERT_EQ(l->CLSWidth(), s.n);
            ASSERT_EQ(l->CLSHeight(), rows);
            EXPECT_EQ(l->CLSGetDIB()[24], 7874 & 255);
            for (int i = 0; i < s.n; ++i)
                for (int j = 0; j < rows; ++j) {
                    const int column = kind & 0x400 ? s.n - 1 - i : i;
                    const int k = kind & 0x800 ? s.p - s.first - j : s.first - 1 + j;
                    for (int c = 0; c < (s.bits == 24 ? 3 : 1); ++c)
                        ASSERT_EQ(Bitmap(*l, column, j, c), Sensor(*l, i, k, s.bits == 24 ? 2 - c : 0))
                            << s.bits << " bits kind " << kind << " line " << i << " row " << j;
                }
            if (s.bits == 8) { // the row ends stay 0
                for (int j = 0; j < rows; ++j)
                    for (unsigned x = static_cast<unsigned>(s.n); x < l->CLSWidthBytes(); ++x)
                        ASSERT_EQ(l->CLSFindBits()[static_cast<size_t>(j) * l->CLSWidthBytes() + x], 0) << "row " << j;
            }
        }
}

TEST_F(ScanLinesTest, WorkedExamples) {
    auto l = Lines(10, 5, 8, 10, 2);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 10; ++k)
            m_buffer[i * 10 + k] = static_cast<unsigned char>(10 * i + k);
    ASSERT_EQ(l->CLSCreateDIB(1, 2, 5), 1);
    EXPECT_EQ(Bitmap(*l, 0, 0), 1u);
    EXPECT_EQ(Bitmap(*l, 4, 0), 41u);
    EXPECT_EQ(Bitmap(*l, 0, 3), 4u);
    l->m_kind = 0x802;
    ASSERT_EQ(l->CLSCreateDIB(1, 2, 5), 1);
    EXPECT_EQ(Bitmap(*l, 0, 0), 8u);
    EXPECT_EQ(Bitmap(*l, 0, 3), 5u);
    l->m_kind = 0xC02;
    ASSERT_EQ(l->CLSCreateDIB(1, 2, 5), 1);
    EXPECT_EQ(Bitmap(*l, 0, 0), 48u);

    auto four = Lines(4, 1, 4, 4, 2);
    m_buffer[0] = 0x21;
    ASSERT_EQ(four->CLSCreateDIB(1, 1, 2), 1);
    EXPECT_EQ(Bitmap(*four, 0, 0), 1u);
    EXPECT_EQ(Bitmap(*four, 0, 1), 2u);
}

TEST_F(ScanLinesTest, RefusedWindowsOrientationsAndSizes) {
    auto l = Lines(10, 5, 8, 10, 2);
    EXPECT_EQ(l->CLSCreateDIB(1, 6, 5), 0);
    EXPECT_EQ(l->CLSCreateDIB(2, 1, 0), 0);
    EXPECT_EQ(l->CLSGetDIB(), nullptr);
    EXPECT_EQ(l->CLSCreateDIB(0, 1, 0), 0);
    EXPECT_NE(l->CLSGetDIB(), nullptr); // created, its writers empty
    // Windows outside the line and lines longer than their stride make nothing.
    EXPECT_EQ(l->CLSCreateDIB(1, 0, 5), 0);
    EXPECT_EQ(l->CLSCreateDIB(1, 1, 11), 0);
    l->m_width = 11;
    EXPECT_EQ(l->CLSCreateDIB(1, 1, 0), 0);
    l->m_width = 10;
    l->m_kind = 1;
    EXPECT_EQ(l->CLSCreateDIB(1, 1, 0), 0);
    l->m_kind = 7;
    EXPECT_EQ(l->CLSCreateDIB(1, 1, 0), 0);

    l->m_kind = 2;
    ASSERT_EQ(l->CLSCreateDIB(1, 1, 0), 1);
    const unsigned char* held = l->CLSGetDIB();
    std::vector<unsigned char> big(15000);
    l->m_lines = big.data();
    l->m_stride = 1;
    l->m_width = 1;
    l->m_lineCount = 15000;
    EXPECT_EQ(l->CLSCreateDIB(1, 1, 0), 0);
    EXPECT_EQ(l->CLSGetDIB(), held);
    EXPECT_EQ(l->CLSDelete(), 1);
    EXPECT_EQ(l->CLSDelete(), 0);
    std::vector<unsigned char> foreign(2000, 0);
    l->CLSAtachExternalDIB(foreign.data());
    EXPECT_EQ(l->CLSDelete(), 1);
    EXPECT_EQ(l->CLSGetDIB(), nullptr);
}

TEST_F(ScanLinesTest, DumpsRoundTripAndRefuseBadHeaders) {
    auto l = Lines(8, 3, 8, 8, 0x402);
    ASSERT_EQ(l->CLSSaveScanLines(const_cast<char*>("lines.dump")), 1);
    const auto bytes = brenmar::test::ReadBytes("lines.dump");
    ASSERT_EQ(bytes.size(), 36u + 24);
    EXPECT_EQ(brenmar::test::PermissionsOf("lines.dump"), 0600u);
    CLoadScanLines back;
    EXPECT_EQ(back.CLSReadScanLinesParms(const_cast<char*>("lines.dump")), 24);
    std::vector<unsigned char> buffer(24);
    ASSERT_EQ(back.CLSReadScanLinesData(const_cast<char*>("lines.dump"), buffer.data()), 1);
    EXPECT_EQ(buffer, m_buffer);
    EXPECT_EQ(back.m_kind, 0x402);
    EXPECT_EQ(back.m_bitmapWord1, 200);
    EXPECT_EQ(back.m_lines, buffer.data());
    ASSERT_EQ(l->CLSSaveScanLines(nullptr), 1);
    EXPECT_TRUE(std::filesystem::exists("ScanLines"));

    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    } cases[] = {{"no lines", 24, 0},        {"negative stride", 20, -8},     {"huge product", 24, 0x7FFFFFFF},
                 {"width past stride", 4, 9}, {"unknown depth", 8, 16},        {"24-bit stride not thirds", 8, 24}};
    for (const auto& c : cases) {
        auto bad = bytes;
        brenmar::test::PutWord(bad, c.offset, static_cast<uint32_t>(c.value));
        brenmar::test::WriteBytes("bad.dump", bad);
        CLoadScanLines reader;
        EXPECT_EQ(reader.CLSReadScanLinesParms(const_cast<char*>("bad.dump")), 0) << c.what;
        EXPECT_EQ(reader.CLSReadScanLinesData(const_cast<char*>("bad.dump"), buffer.data()), 0) << c.what;
        EXPECT_EQ(reader.m_lines, nullptr);
    }
    auto cut = bytes;
    cut.resize(50);
    brenmar::test::WriteBytes("short.dump", cut);
    CLoadScanLines reader;
    EXPECT_EQ(reader.CLSReadScanLinesData(const_cast<char*>("short.dump"), buffer.data()), 0);
    EXPECT_EQ(reader.CLSReadScanLinesParms(const_cast<char*>("absent.dump")), 0);

    ASSERT_EQ(l->CLSCreateDIB(1, 1, 0), 1);
    ASSERT_EQ(l->CLSSaveFileBMP(const_cast<char*>("side.bmp")), 1);
    EXPECT_EQ(brenmar::test::PermissionsOf("side.bmp"), 0600u);
    EXPECT_EQ(brenmar::test::ReadBytes("side.bmp").size(), 14u + 40 + 1024 + 4 * 8);
    // A file that cannot be written whole is answered 0 and not left behind.
    brenmar::test::InAProcessOfItsOwn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{500, 500};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(l->CLSSaveFileBMP(const_cast<char*>("cut.bmp")), 0);
        EXPECT_FALSE(std::filesystem::exists("cut.bmp"));
    });
}

// A dump that cannot be read whole leaves the object with the lines it had: its geometry is not
// taken from the file while the line buffer stays the old, smaller one.
TEST_F(ScanLinesTest, AFailedDumpReadKeepsTheLinesItHad) {
    auto big = Lines(64, 64, 8, 64, 0x402);
    ASSERT_EQ(big->CLSSaveScanLines(const_cast<char*>("big.dump")), 1);
    const auto bytes = brenmar::test::ReadBytes("big.dump");
    auto cut = bytes;
    cut.resize(36 + 100);
    auto bare = bytes;
    bare.resize(36);
    auto unsound = bytes;
    brenmar::test::PutWord(unsound, 4, 65); // width past the stride
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {{"lines cut short", cut}, {"header only", bare}, {"width past the stride", unsound}};
    for (const auto& c : cases) {
        brenmar::test::WriteBytes("bad.dump", c.file);
        auto l = Lines(5, 4, 8, 6, 0x802);
        l->m_bitmapWord2 = 3;
        std::vector<unsigned char> buffer(64 * 64);
        EXPECT_EQ(l->CLSReadScanLinesParms(const_cast<char*>("bad.dump")), c.file.size() == bytes.size() ? 0 : 4096)
            << c.what;
        if (c.file.size() == bytes.size()) { // a header that is refused is not taken either
            EXPECT_EQ(l->m_width, 5) << c.what;
        }
        auto again = Lines(5, 4, 8, 6, 0x802);
        again->m_bitmapWord2 = 3;
        EXPECT_EQ(again->CLSReadScanLinesData(const_cast<char*>("bad.dump"), buffer.data()), 0) << c.what;
        EXPECT_EQ(again->m_lines, m_buffer.data()) << c.what;
        EXPECT_EQ(std::vector<int>({again->m_kind, again->m_width, again->m_bitsPerPixel, again->m_bitmapWord1,
                                    again->m_bitmapWord2, again->m_stride, again->m_lineCount}),
                  std::vector<int>({0x802, 5, 8, 200, 3, 6, 4}))
            << c.what;
        ASSERT_EQ(again->CLSCreateDIB(1, 1, 0), 1) << c.what;
        EXPECT_EQ(again->CLSWidth(), 4) << c.what;
        EXPECT_EQ(again->CLSHeight(), 5) << c.what;
        EXPECT_EQ(Bitmap(*again, 3, 0), Sensor(*again, 3, 4)) << c.what;
    }
}

// A writer fills only the bitmap that the lines and the window make: called on another one (a
// conversion's or one made by hand) it answers 0 and writes nothing.
TEST_F(ScanLinesTest, WritersFillOnlyTheBitmapTheLinesMake) {
    struct Case {
        int bits;
        int (CLoadScanLines::*writer)(int);
        int width, height, bitmapBits;
    } cases[] = {
        {8, &CLoadScanLines::LtoR_256g, 8, 8, 8},      {8, &CLoadScanLines::RtoL_256g, 4, 8, 8},
        {8, &CLoadScanLines::LtoR_256g, 4, 4, 24},     {4, &CLoadScanLines::LtoR_16g, 8, 8, 4},
        {4, &CLoadScanLines::RtoL_16g, 4, 4, 8},       {24, &CLoadScanLines::LtoR_Color24, 8, 8, 24},
        {24, &CLoadScanLines::RtoL_Color24, 4, 5, 24},
    };
    for (const auto& c : cases) {
        auto l = Lines(4, 4, c.bits, 12, 2);
        ASSERT_EQ(l->CLSCreateDIB(1, 1, 0), 1);
        EXPECT_EQ((*l.*c.writer)(0), 1) << c.bits << " bits"; // into its own bitmap
        ASSERT_EQ(l->CLSCreateLocalDIB(c.width, c.height, c.bitmapBits, 200), 1);
        std::fill(l->CLSFindBits(), l->CLSFindBits() + l->CLSBmBitsSize(), 0x5A);
        EXPECT_EQ((*l.*c.writer)(0), 0) << c.bits << " bits into " << c.width << " x " << c.height;
        EXPECT_EQ(std::vector<unsigned char>(l->CLSFindBits(), l->CLSFindBits() + l->CLSBmBitsSize()),
                  std::vector<unsigned char>(l->CLSBmBitsSize(), 0x5A))
            << c.bits << " bits into " << c.width << " x " << c.height;
    }
    // Lines changed after the bitmap was made are not written into it either.
    auto l = Lines(4, 4, 8, 4, 2);
    ASSERT_EQ(l->CLSCreateDIB(1, 1, 0), 1);
    l->m_lineCount = 3;
    EXPECT_EQ(l->LtoR_256g(0), 0);
    EXPECT_EQ(l->CLSCreateDIB(1, 1, 0), 1);
    l->m_width = 5;
    EXPECT_EQ(l->LtoR_256g(0), 0);
}

// The wide loops and the portable ones give the same bitmap: tiles of 64 lines by 16 pixels with
// lines and pixels left over, in each direction and mirror.
TEST_F(ScanLinesTest, WideAndPortableLoopsAgree) {
    if (!brm::WideLoops())
        GTEST_SKIP() << "the processor has no wide loops";
    struct Case {
        int p, n, stride, first, last;
    } shapes[] = {{1050, 300, 1050, 1, 0}, {1037, 131, 1040, 4, 1030}, {64, 64, 64, 1, 0}, {20, 70, 23, 3, 17}};
    for (const auto& s : shapes)
        for (int kind : {2, 0x402, 0x802, 0xC02}) {
            auto l = Lines(s.p, s.n, 8, s.stride, kind);
            ASSERT_EQ(l->CLSCreateDIB(1, s.first, s.last), 1);
            const std::vector<unsigned char> wide(l->CLSGetDIB(), l->CLSGetDIB() + l->CLSGetDIBSize());
            brm::SetWideLoops(false);
            const int result = l->CLSCreateDIB(1, s.first, s.last);
            brm::SetWideLoops(true);
            ASSERT_EQ(result, 1);
            const std::vector<unsigned char> portable(l->CLSGetDIB(), l->CLSGetDIB() + l->CLSGetDIBSize());
            EXPECT_EQ(wide, portable) << s.p << " x " << s.n << " kind " << kind;
        }
}

} // namespace
