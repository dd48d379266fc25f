// First-generation scan lines to bitmaps: row and column writers, both directions, the pair swap
// of 4-bit rows, and the dump layout.

#include "BrenmarTestSupport.h"
#include "DeviceCoreSupport.h"
#include "PICLoadScanLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using brm::CPICLoadScanLines;

class PICScanLinesTest : public brenmar::test::BrenmarTest {
protected:
    std::unique_ptr<CPICLoadScanLines> Lines(int p, int n, int bits, int stride, int kind) {
        auto l = std::make_unique<CPICLoadScanLines>();
        m_buffer.assign(static_cast<size_t>(n) * stride, 0);
        std::mt19937 random(static_cast<unsigned>(p * 31 + n + bits + kind));
        for (auto& b : m_buffer)
            b = static_cast<unsigned char>(random());
        l->m_width = p;
        l->m_lineCount = n;
        l->m_bitsPerPixel = bits;
        l->m_stride = stride;
        l->m_kind = kind;
        l->m_bitmapWords[0] = 200;
        l->m_lines = m_buffer.data();
        return l;
    }
    unsigned Sensor(const CPICLoadScanLines& l, int i, int k) const {
        if (k < 0 || k >= l.m_width)
            return 0;
        const unsigned char* line = m_buffer.data() + static_cast<size_t>(i) * l.m_stride;
        return l.m_bitsPerPixel == 4 ? (k % 2 ? line[k / 2] >> 4 : line[k / 2] & 15) : line[k];
    }
    static unsigned Pixel(const CPICLoadScanLines& l, int x, int y) {
        const unsigned char* row = l.FindBits() + static_cast<size_t>(y) * l.WidthBytes();
        return l.BitPerPixel() == 4 ? (x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4) : row[x];
    }

    std::vector<unsigned char> m_buffer;
};

TEST_F(PICScanLinesTest, EveryWriterFollowsItsTable) {
    struct Shape {
        int p, n, bits, stride, first, last;
    } shapes[] = {{10, 5, 8, 10, 2, 5}, {11, 7, 4, 6, 2, 7}, {11, 6, 4, 6, 1, 0}, {9, 5, 4, 5, 2, 8}, {8, 3, 8, 8, 1, 0}};
    for (const auto& s : shapes)
        for (int orientation : {0, 1})
            for (int kind : {2, 0x402, 0x102, 0x502}) {
                auto l = Lines(s.p, s.n, s.bits, s.stride, kind);
                ASSERT_EQ(l->CreateDIB(orientation, s.first, s.last), 1);
                const int last = s.last == 0 ? s.p : s.last;
                const int n = last - s.first + 1;
                const bool forward = kind & 0x400;
                const bool swap = s.bits == 4 && orientation == 0 && (kind & 0x100);
                ASSERT_EQ(l->Width(), orientation ? s.n : n);
                ASSERT_EQ(l->Height(), orientation ? n : s.n);
                for (int i = 0; i < s.n; ++i)
                    for (int j = 0; j < n; ++j) {
                        const int from = swap ? j ^ 1 : j;
                        const int k = forward ? s.first - 1 + from : s.p - s.first - from;
                        const int x = orientation ? (forward ? s.n - 1 - i : i) : j;
                        const int y = orientation ? j : (forward ? i : s.n - 1 - i);
                        ASSERT_EQ(Pixel(*l, x, y), Sensor(*l, i, k))
                            << s.bits << " bits orientation " << orientation << " kind " << kind << " line " << i << " j " << j;
                    }
            }
}

TEST_F(PICScanLinesTest, WorkedExamplesAndDumps) {
    auto l = Lines(10, 5, 8, 10, 0x402);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 10; ++k)
            m_buffer[i * 10 + k] = static_cast<unsigned char>(10 * i + k);
    ASSERT_EQ(l->CreateDIB(0, 2, 5), 1);
    EXPECT_EQ(std::vector<unsigned char>(l->FindBits(), l->FindBits() + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    l->m_kind = 2;
    ASSERT_EQ(l->CreateDIB(0, 2, 5), 1);
    EXPECT_EQ(std::vector<unsigned char>(l->FindBits(), l->FindBits() + 4), (std::vector<unsigned char>{48, 47, 46, 45}));
    l->m_kind = 0x402;
    ASSERT_EQ(l->CreateDIB(1, 2, 5), 1);
    EXPECT_EQ(Pixel(*l, 4, 0), 1u);
    l->m_kind = 2;
    ASSERT_EQ(l->CreateDIB(1, 2, 5), 1);
    EXPECT_EQ(Pixel(*l, 0, 0), 8u);
    EXPECT_EQ(l->CreateDIB(2, 1, 0), 0);
    EXPECT_EQ(l->CreateDIB(1, 6, 5), 0);
    EXPECT_EQ(l->CreateDIB(1, 1, 11), 0);

    auto dump = Lines(16, 2, 8, 16, 0x402);
    ASSERT_EQ(dump->SaveScanLines(const_cast<char*>("pic.dump")), 1);
    EXPECT_EQ(brenmar::test::ReadBytes("pic.dump").size(), 44u + 32);
    EXPECT_EQ(brenmar::test::PermissionsOf("pic.dump"), 0600u);
    CPICLoadScanLines back;
    EXPECT_EQ(back.ReadScanLinesParms(const_cast<char*>("pic.dump")), 32);
    std::vector<unsigned char> buffer(32);
    ASSERT_EQ(back.ReadScanLinesData(const_cast<char*>("pic.dump"), buffer.data()), 1);
    EXPECT_EQ(buffer, m_buffer);
    EXPECT_EQ(back.m_kind, 0x402);
    auto bad = brenmar::test::ReadBytes("pic.dump");
    brenmar::test::PutWord(bad, 28, 0x40000000);
    brenmar::test::WriteBytes("bad.dump", bad);
    EXPECT_EQ(back.ReadScanLinesParms(const_cast<char*>("bad.dump")), 0);
    ASSERT_EQ(dump->CreateDIB(1, 1, 0), 1);
    EXPECT_EQ(dump->SaveFileBMP(const_cast<char*>("pic.bmp")), 1);
    EXPECT_EQ(brenmar::test::PermissionsOf("pic.bmp"), 0600u);
}

// A writer fills only the bitmap that the lines and the window make for its orientation: called on
// another one it answers 0 and writes nothing.
TEST_F(PICScanLinesTest, WritersFillOnlyTheBitmapTheLinesMake) {
    struct Case {
        int bits, orientation, kind;
        int (CPICLoadScanLines::*writer)();
        int width, height, bitmapBits;
    } cases[] = {
        {8, 0, 0x402, &CPICLoadScanLines::r256g, 8, 8, 8}, {8, 0, 2, &CPICLoadScanLines::f256g, 4, 4, 24},
        {8, 1, 0x402, &CPICLoadScanLines::ur256g, 8, 8, 8}, {8, 1, 2, &CPICLoadScanLines::uf256g, 3, 8, 8},
        {4, 0, 0x402, &CPICLoadScanLines::r16g, 8, 8, 4},  {4, 0, 2, &CPICLoadScanLines::f16g, 4, 4, 8},
        {4, 1, 0x402, &CPICLoadScanLines::ur16g, 8, 8, 4}, {4, 1, 2, &CPICLoadScanLines::uf16g, 5, 3, 4},
    };
    for (const auto& c : cases) {
        auto l = Lines(4, 3, c.bits, 12, c.kind);
        ASSERT_EQ(l->CreateDIB(c.orientation, 1, 0), 1);
        EXPECT_EQ((*l.*c.writer)(), 1) << c.bits << " bits"; // into its own bitmap
        ASSERT_EQ(l->CreateLocalDIB(c.width, c.height, c.bitmapBits, 200), 1);
        std::fill(l->FindBits(), l->FindBits() + l->BmBitsSize(), 0x5A);
        EXPECT_EQ((*l.*c.writer)(), 0) << c.bits << " bits into " << c.width << " x " << c.height;
        EXPECT_EQ(std::vector<unsigned char>(l->FindBits(), l->FindBits() + l->BmBitsSize()),
                  std::vector<unsigned char>(l->BmBitsSize(), 0x5A))
            << c.bits << " bits into " << c.width << " x " << c.height;
    }
}

// A dump that cannot be read whole leaves the object with the lines it had.
TEST_F(PICScanLinesTest, AFailedDumpReadKeepsTheLinesItHad) {
    auto big = Lines(64, 64, 8, 64, 0x402);
    ASSERT_EQ(big->SaveScanLines(const_cast<char*>("big.dump")), 1);
    const auto bytes = brenmar::test::ReadBytes("big.dump");
    auto cut = bytes;
    cut.resize(44 + 100);
    auto unsound = bytes;
    brenmar::test::PutWord(unsound, 4, 65); // width past the stride
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {{"lines cut short", cut}, {"width past the stride", unsound}};
    for (const auto& c : cases) {
        brenmar::test::WriteBytes("bad.dump", c.file);
        auto l = Lines(5, 4, 8, 6, 2);
        l->m_bitmapWords[1] = 3;
        std::vector<unsigned char> buffer(64 * 64);
        EXPECT_EQ(l->ReadScanLinesData(const_cast<char*>("bad.dump"), buffer.data()), 0) << c.what;
        EXPECT_EQ(l->m_lines, m_buffer.data()) << c.what;
        EXPECT_EQ(std::vector<int>({l->m_kind, l->m_width, l->m_bitsPerPixel, l->m_bitmapWords[0], l->m_bitmapWords[1],
                                    l->m_bitmapWords[2], l->m_stride, l->m_lineCount}),
                  std::vector<int>({2, 5, 8, 200, 3, 0, 6, 4}))
            << c.what;
        ASSERT_EQ(l->CreateDIB(0, 1, 0), 1) << c.what;
        EXPECT_EQ(l->Width(), 5) << c.what;
        EXPECT_EQ(l->Height(), 4) << c.what;
        EXPECT_EQ(Pixel(*l, 0, 0), Sensor(*l, 3, 4)) << c.what;
    }
}

} // namespace
