// Column data of the three heads, byte by byte.

#include "InkjetHeads.h"
#include "MonoBitmap.h"
#include "OsTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <utility>
#include <vector>

using namespace SXEngine;
using printtest::MonoBitmap;

namespace {

class HeadsTest : public pellix::test::TempHomeTest {
protected:
    HeadsTest() : log(1, 1, "SN123") {}
    InkjetHeads Heads(unsigned char type, unsigned char mode = 3, unsigned char nozzle = 0, unsigned lines = 0) {
        return InkjetHeads(HeadGeometry::forPrinter(type, lines, mode, nozzle), &log);
    }
    static uint16_t Word(const std::vector<unsigned char>& out, unsigned column, unsigned word) {
        size_t at = size_t(column) * 44 + word * 2;
        return uint16_t(out[at] | out[at + 1] << 8);
    }
    // (column, word, value) of every non-zero HP 51645 word.
    static std::vector<std::tuple<unsigned, unsigned, uint16_t>> SetWords(const std::vector<unsigned char>& out) {
        std::vector<std::tuple<unsigned, unsigned, uint16_t>> set;
        for (unsigned c = 0; c < out.size() / 44; ++c)
            for (unsigned w = 0; w < 22; ++w)
                if (Word(out, c, w) != 0)
                    set.emplace_back(c, w, Word(out, c, w));
        return set;
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        auto path = (home() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    tolvan::test::LogCapture capture;
    EventLog log;
};

TEST(InkjetGeometry, EachPrinterTypeFixesItsHead) {
    struct Row {
        unsigned char type;
        unsigned lines;
        unsigned rows, bpc, columns, resolution, output, work, bitmapRows, font;
    } rows[] = {
        {0, 0, 12, 2, 2048, 3937, 4096, 4150, 12, 12},         {7, 2, 12, 2, 2048, 3937, 4096, 4150, 12, 12},
        {1, 0, 100, 44, 3616, 7874, 159104, 46278, 100, 16},  {1, 1, 100, 44, 3616, 7874, 159104, 46278, 25, 16},
        {1, 2, 100, 44, 3616, 7874, 159104, 46278, 50, 16},   {2, 0, 75, 10, 1504, 5905, 15040, 15178, 75, 14},
    };
    for (const auto& r : rows) {
        HeadGeometry g = HeadGeometry::forPrinter(r.type, r.lines, 3, 0);
        SCOPED_TRACE(int(r.type));
        EXPECT_EQ(r.rows, g.rows);
        EXPECT_EQ(r.bpc, g.bytesPerColumn);
        EXPECT_EQ(r.columns, g.columns);
        EXPECT_EQ(r.resolution, g.resolution);
        EXPECT_EQ(r.output, g.outputSize);
        EXPECT_EQ(r.work, g.workBufferSize);
        EXPECT_EQ(r.bitmapRows, g.bitmapRows);
        EXPECT_EQ(r.font, g.defaultFontSize);
    }
}

TEST(InkjetGeometry, NozzleTableHoldsEveryPairOnceAndLeavesTheKnownGaps) {
    const std::vector<std::pair<int, int>> first = {{1, 1}, {9, 2},  {16, 1}, {2, 2},  {9, 1},  {17, 2},
                                                    {2, 1}, {10, 2}, {17, 1}, {3, 2},  {10, 1}, {18, 2}};
    for (size_t n = 0; n < first.size(); ++n) {
        EXPECT_EQ(first[n].first, HeadNozzles[n][0]) << n;
        EXPECT_EQ(first[n].second, HeadNozzles[n][1]) << n;
    }
    const std::vector<std::pair<int, int>> last = {{21, 13}, {7, 14}, {14, 13}, {22, 14}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(last[i].first, HeadNozzles[296 + i][0]);
        EXPECT_EQ(last[i].second, HeadNozzles[296 + i][1]);
    }
    std::set<std::pair<int, int>> seen;
    for (int n = 0; n < 300; ++n) {
        EXPECT_TRUE(seen.emplace(HeadNozzles[n][0], HeadNozzles[n][1]).second) << n;
        EXPECT_EQ(n % 2 == 0, HeadNozzles[n][1] % 2 == 1) << "even nozzles sit on odd primitives";
    }
    for (auto gap : std::vector<std::pair<int, int>>{{1, 2}, {7, 13}, {8, 1}, {8, 14}, {15, 1}, {15, 14}, {16, 2}, {22, 13}})
        EXPECT_EQ(0u, seen.count(gap));
    EXPECT_EQ(300u, seen.size());
}

TEST_F(HeadsTest, Hp51645TopRowFiresOddNozzleHereAndEvenNozzles31ColumnsOn) {
    MonoBitmap bmp(1, 100);
    bmp.InkRow(0);
    auto heads = Heads(1);
    std::vector<unsigned char> out(159104);
    unsigned size = 159104, drops = 0, length = 99;
    ASSERT_TRUE(heads.createHP51645BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 0, 0, &drops, &length, 0, 0));
    using T = std::tuple<unsigned, unsigned, uint16_t>;
    EXPECT_EQ((std::vector<T>{T{0, 8, 0x0002}, T{31, 0, 0x0001}, T{31, 15, 0x0001}}), SetWords(out));
    EXPECT_EQ(3u, drops);
    EXPECT_EQ(0u, length);
}

TEST_F(HeadsTest, Hp51645NozzleModeSelectsOnlyTheChosenNozzle) {
    MonoBitmap bmp(1, 100);
    bmp.InkRow(0);
    using T = std::tuple<unsigned, unsigned, uint16_t>;
    struct Row {
        unsigned char mode, nozzle;
        std::vector<T> words;
        unsigned drops;
    } rows[] = {
        {1, 1, {T{0, 8, 2}}, 1},
        {1, 0, {T{31, 0, 1}}, 1},
        {2, 1, {T{31, 0, 1}, T{31, 15, 1}}, 2},
        {7, 0, {T{0, 8, 2}, T{31, 15, 1}}, 2},
        {255, 2, {T{0, 8, 2}, T{31, 0, 1}, T{31, 15, 1}}, 3},
        {1, 5, {T{0, 8, 2}, T{31, 0, 1}, T{31, 15, 1}}, 3}, // a nozzle outside 0..2 leaves all three on
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.mode) * 10 + r.nozzle);
        auto heads = Heads(1, r.mode, r.nozzle);
        std::vector<unsigned char> out(159104);
        unsigned size = 159104, drops = 0;
        ASSERT_TRUE(heads.createHP51645BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 0, 0, &drops, nullptr, 0, 0));
        EXPECT_EQ(r.words, SetWords(out));
        EXPECT_EQ(r.drops, drops);
    }
}

TEST_F(HeadsTest, Hp51645MergeReplacesOnlyItsOwnNozzleRowHalfAndCountsRemovedDrops) {
    MonoBitmap bmp(1, 100); // no ink at all
    auto heads = Heads(1);
    std::vector<unsigned char> out(159104);
    out[8 * 2] = 0x03; // column 0, word 8
    out[31 * 44] = 0x03; // column 31, word 0
    unsigned size = 159104, drops = 5;
    ASSERT_TRUE(heads.createHP51645BufferFromMem(bmp.dib(), out.data(), &size, 0, 1, 0, 0, &drops, nullptr, 0, 0));
    EXPECT_EQ(0x0001, Word(out, 0, 8));  // bit 1 (odd nozzle, this column) cleared, bit 0 kept
    EXPECT_EQ(0x0002, Word(out, 31, 0)); // bit 0 (even nozzle, 31 behind) cleared, bit 1 kept
    EXPECT_EQ(3u, drops);
}

TEST_F(HeadsTest, Hp51645NearTheEndFillsOnlyTargetsInsideTheBuffer) {
    MonoBitmap bmp(20, 100);
    bmp.InkRow(0);
    auto heads = Heads(1);
    std::vector<unsigned char> out(159104); // exact size: a write past it is caught by the sanitizers
    unsigned size = 159104, drops = 0;
    ASSERT_TRUE(heads.createHP51645BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 458, 0, &drops, nullptr, 0, 0));
    auto words = SetWords(out);
    ASSERT_EQ(10u, words.size());
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(std::make_tuple(3606 + i, 8u, uint16_t(2)), words[i]);
    EXPECT_EQ(10u, drops);
    EXPECT_FALSE(heads.createHP51645BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 460, 0, &drops, nullptr, 0, 0));
    EXPECT_TRUE(capture.contains("Unexpected error"));
}

// Columns past the buffer's end are not written but still count where the ink ends.
TEST_F(HeadsTest, Hp51645PrintLengthReachesTheLastInkColumnEvenPastTheBuffer) {
    struct Case {
        unsigned offset, width;
        int inkColumn;
        unsigned length, drops;
    } cases[] = {
        {459, 10, 9, 460, 0}, // start column 3614 of 3616: column 9 has no target
        {459, 10, 1, 459, 1}, // column 1 is the last one inside: its odd nozzle only
        {458, 20, 15, 459, 0},
        {0, 10, 9, 1, 3},
        {0, 10, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", ink in column " << c.inkColumn);
        MonoBitmap bmp(int(c.width), 100);
        if (c.inkColumn >= 0)
            bmp.Ink(c.inkColumn, 0);
        auto heads = Heads(1);
        std::vector<unsigned char> out(159104);
        unsigned size = 159104, drops = 0, length = 12345;
        ASSERT_TRUE(heads.createHP51645BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, c.offset, 0, &drops, &length,
                                                     0, 0));
        EXPECT_EQ(c.length, length);
        EXPECT_EQ(c.drops, drops);
    }
}

TEST_F(HeadsTest, Hp51645PartialBitmapStartsAtItsHeadRow) {
    auto heads = Heads(1, 3, 0, 1); // bitmap rows 25
    MonoBitmap bmp(1, 25);
    bmp.InkRow(0);
    std::vector<unsigned char> out(159104);
    unsigned size = 159104, drops = 0;
    ASSERT_TRUE(heads.createHP51645BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 0, 0, &drops, nullptr, 1, 10));
    // Row 0 drives nozzles 30, 31, 32.
    unsigned n = 31;
    EXPECT_EQ(uint16_t(1u << (HeadNozzles[n][1] - 1)), Word(out, 0, HeadNozzles[n][0] - 1u));
    EXPECT_EQ(3u, drops);
    EXPECT_FALSE(heads.createHP51645BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 0, 0, &drops, nullptr, 1, 76));
    EXPECT_FALSE(heads.createHP51645BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 0, 0, &drops, nullptr, 0, 0));
    EXPECT_TRUE(capture.contains("Invalid bitmap format"));
}

TEST_F(HeadsTest, Hp51645MirroredWritesLeftOfItsOffsetAndNothingAtZero) {
    MonoBitmap bmp(3, 100);
    bmp.InkRow(0);
    auto heads = Heads(1, 1, 1); // the nozzle mode does not apply to the mirrored conversion
    std::vector<unsigned char> out(159104);
    unsigned size = 159104;
    ASSERT_TRUE(heads.createHP51645BufferFromMemReverse(bmp.dib(), out.data(), &size, 0, 0, 0, 0));
    EXPECT_TRUE(SetWords(out).empty());
    // 1 mm = 7 columns: bitmap columns 0..2 go to columns 6, 5, 4.
    ASSERT_TRUE(heads.createHP51645BufferFromMemReverse(bmp.dib(), out.data(), &size, 0, 0, 1, 0));
    using T = std::tuple<unsigned, unsigned, uint16_t>;
    EXPECT_EQ((std::vector<T>{T{4, 8, 2}, T{5, 8, 2}, T{6, 8, 2}, T{35, 0, 1}, T{35, 15, 1}, T{36, 0, 1},
                              T{36, 15, 1}, T{37, 0, 1}, T{37, 15, 1}}),
              SetWords(out));
}

TEST_F(HeadsTest, Hp96PacksTwelveRowsIntoTwoBytes) {
    MonoBitmap bmp(16, 12);
    bmp.InkColumn(0);
    auto heads = Heads(0);
    std::vector<unsigned char> out(4096);
    unsigned size = 4096, drops = 0, length = 0;
    ASSERT_TRUE(heads.createHP96BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 0, 0, &drops, &length));
    EXPECT_EQ(0xFF, out[0]);
    EXPECT_EQ(0x0F, out[1]);
    for (size_t i = 2; i < out.size(); ++i)
        ASSERT_EQ(0, out[i]) << i;
    EXPECT_EQ(12u, drops);
    EXPECT_EQ(0u, length);
}

TEST_F(HeadsTest, Hp96PrintLengthCountsWholeByteGroupsOfInk) {
    struct Row {
        int inkColumn;
        unsigned offset, length;
    } rows[] = {
        {0, 10, 39 * 254 / 1000},   // ink only in the first eight columns: the offset alone
        {7, 10, 39 * 254 / 1000},
        {8, 10, (39 + 16) * 254 / 1000}, // group 1: g = 2
        {20, 0, 24 * 254 / 1000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.inkColumn);
        MonoBitmap bmp(32, 12);
        bmp.InkColumn(r.inkColumn);
        auto heads = Heads(0);
        std::vector<unsigned char> out(4096);
        unsigned size = 4096, length = 0;
        ASSERT_TRUE(heads.createHP96BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, r.offset, 0, nullptr, &length));
        EXPECT_EQ(r.length, length);
    }
}

TEST_F(HeadsTest, Hp96MergeClearsCoveredBytesAndTakesTheirDropsOff) {
    MonoBitmap bmp(8, 12);
    bmp.Ink(0, 11); // bit 0 of column 0
    auto heads = Heads(0);
    std::vector<unsigned char> out(4096);
    out[0] = 0xF0;
    out[3] = 0x01;
    unsigned size = 4096, drops = 10;
    ASSERT_TRUE(heads.createHP96BufferFromMem(bmp.dib(), out.data(), &size, 0, 1, 0, 0, &drops, nullptr));
    EXPECT_EQ(0x01, out[0]);
    EXPECT_EQ(0x00, out[3]);
    EXPECT_EQ(10u - 5u + 1u, drops);
    out[0] = 0xF0;
    ASSERT_TRUE(heads.createHP96BufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 0, 0, &drops, nullptr));
    EXPECT_EQ(0xF1, out[0]) << "without merge the bytes are added";
}

TEST_F(HeadsTest, OlivettiColumnsAreTenBytesRowsFromTheTop) {
    MonoBitmap bmp(8, 75);
    bmp.InkRow(0);
    bmp.Ink(3, 74);
    auto heads = Heads(2);
    std::vector<unsigned char> out(15040);
    unsigned size = 15040, drops = 0, length = 0;
    ASSERT_TRUE(heads.createOLIVETTIBufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 0, 0, &drops, &length));
    const unsigned char expected0[10] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected0, out.data(), 10));
    EXPECT_EQ(0x80, out[30]);
    EXPECT_EQ(0x20, out[39]) << "row 74: bit 7 - 2 of byte 9";
    EXPECT_EQ(9u, drops);
    EXPECT_EQ(0u, length);
}

TEST_F(HeadsTest, OlivettiConvertsWholeBytesOfColumnsAndAlwaysReplaces) {
    MonoBitmap bmp(12, 75); // rows padded to 32 pixels, white
    auto heads = Heads(2);
    std::vector<unsigned char> out(15040, 0xFF);
    unsigned size = 15040, drops = 100;
    ASSERT_TRUE(heads.createOLIVETTIBufferFromMem(bmp.dib(), out.data(), &size, 0, 1, 0, 0, &drops, nullptr));
    for (size_t i = 0; i < 160; ++i)
        ASSERT_EQ(0, out[i]) << i;
    EXPECT_EQ(0xFF, out[160]);
    EXPECT_EQ(0u, drops) << "the 16 replaced columns held 1280 drops; the counter stops at 0";
}

TEST_F(HeadsTest, WrongHeightIsRefusedWholeAndNothingWritten) {
    std::vector<unsigned char> out(15040);
    unsigned size = 15040;
    MonoBitmap bmp(8, 74);
    bmp.InkRow(0);
    EXPECT_FALSE(Heads(2).createOLIVETTIBufferFromMem(bmp.dib(), out.data(), &size, 0, 0, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(capture.contains("Invalid bitmap format"));
    MonoBitmap eleven(8, 11);
    eleven.InkRow(0);
    EXPECT_FALSE(Heads(0).createHP96BufferFromMem(eleven.dib(), out.data(), &size, 0, 0, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(capture.contains("Invalid bitmap format: must be a monochrome with a height: 12 pixels"));
    for (auto b : out)
        ASSERT_EQ(0, b);
}

TEST_F(HeadsTest, FileWithoutBitmapIsSkippedByTwoHeadsAndRefusedByTheHp51645) {
    auto path = WriteFile("note.txt", "just some text\n");
    std::vector<unsigned char> out(159104);
    unsigned size = 159104;
    EXPECT_TRUE(Heads(2).createOLIVETTIBufferFromFile(path.c_str(), out.data(), &size, 0, 0, 0, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(capture.contains("The file \"" + path + "\" does not contain a bitmap"));
    EXPECT_TRUE(Heads(0).createHP96BufferFromFile(path.c_str(), out.data(), &size, 0, 0, 0, 0, 0, nullptr, nullptr));
    EXPECT_FALSE(
        Heads(1).createHP51645BufferFromFile(path.c_str(), out.data(), &size, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0));
    EXPECT_FALSE(Heads(1).createHP51645BufferFromFile((home() / "missing.bmp").string().c_str(), out.data(), &size, 0,
                                                      0, 0, 0, 0, nullptr, nullptr, 0, 0));
    EXPECT_TRUE(capture.contains("cmnCreateFile failed"));
}

TEST_F(HeadsTest, BitmapFilesConvertLikeMemoryAndMirrorOnRequest) {
    MonoBitmap bmp(1, 100);
    bmp.InkRow(0);
    auto path = WriteFile("one.bmp", bmp.File());
    std::vector<unsigned char> out(159104);
    unsigned size = 159104, drops = 0;
    ASSERT_TRUE(
        Heads(1).createHP51645BufferFromFile(path.c_str(), out.data(), &size, 0, 0, 0, 0, 0, &drops, nullptr, 0, 0));
    EXPECT_EQ(3u, drops);
    EXPECT_EQ(2, Word(out, 0, 8));
    std::vector<unsigned char> mirrored(159104);
    ASSERT_TRUE(Heads(1).createHP51645BufferFromFile(path.c_str(), mirrored.data(), &size, 0, 0, 1, 0, 1, nullptr,
                                                     nullptr, 0, 0));
    EXPECT_EQ(2, Word(mirrored, 6, 8)) << "1 mm mirrored: column 6";
}

TEST_F(HeadsTest, BitmapFilesWhoseHeaderPromisesMoreThanTheFileHoldsAreRefused) {
    MonoBitmap bmp(64, 100);
    bmp.InkRow(0);
    std::string whole = bmp.File();
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut.bmp", whole.substr(0, whole.size() - 10)},
        {"header-only.bmp", whole.substr(0, 30)},
        {"bm.bmp", "BM"},
    };
    {
        std::string big = whole;
        big[14 + 20] = char(0xFF); // image size far beyond the file
        big[14 + 21] = char(0xFF);
        big[14 + 22] = char(0xFF);
        std::vector<unsigned char> out(159104);
        unsigned size = 159104;
        auto path = WriteFile("big.bmp", big);
        EXPECT_FALSE(
            Heads(1).createHP51645BufferFromFile(path.c_str(), out.data(), &size, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = WriteFile(c.name, c.bytes);
        std::vector<unsigned char> out(159104);
        unsigned size = 159104;
        EXPECT_FALSE(
            Heads(1).createHP51645BufferFromFile(path.c_str(), out.data(), &size, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0));
        for (auto b : out)
            ASSERT_EQ(0, b);
    }
    EXPECT_TRUE(capture.contains("Invalid bitmap format"));
}

TEST_F(HeadsTest, WholeBitmapConversionStartsTwoBytesIn) {
    MonoBitmap bmp(8, 75, true);
    bmp.InkRow(0);
    auto heads = Heads(2);
    unsigned columns = 0;
    unsigned char* out = heads.createPrinterDataFromMem(bmp.dib(), columns, 0, 1);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(8u, columns);
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(0x80, out[2]);
    EXPECT_EQ(0x80, out[12]);
    cmnFree(out);
    MonoBitmap wrong(8, 74);
    EXPECT_EQ(nullptr, heads.createPrinterDataFromMem(wrong.dib(), columns, 0, 1));
}

} // namespace
