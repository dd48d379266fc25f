// The waveform pictures and the BMP writer.
#include "BrenmarTestSupport.h"
#include "LimitedChild.h"
#include "WaveBitmaps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class BitmapTest : public brenmar::test::BrenmarTest {};

TEST_F(BitmapTest, AWaveformPictureHasItsGridTraceAndScale) {
    std::vector<uint16_t> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i % 200);
    samples[7] = 300; // out of range in mode 0: a black row
    ASSERT_EQ(CreateBMP2(samples.data(), 1000, "wave.bmp", 0), 0);
    auto file = ReadFile("wave.bmp");
    ASSERT_EQ(file.size(), 54u + 1024 + 256000);
    EXPECT_EQ(Le32(file, 10), 54u + 1024);
    EXPECT_EQ(Le32(file, 18), 256u);
    EXPECT_EQ(Le32(file, 22), 1000u);
    EXPECT_EQ(Le32(file, 38), 3937u);
    EXPECT_EQ(brenmar::test::PermissionsOf("wave.bmp"), 0600u);
    auto row = [&](size_t sample) { return file.data() + 54 + 1024 + (999 - sample) * 256; };
    struct Case {
        size_t sample;
        int markFrom, markTo; // columns of the scale mark, none when markFrom > markTo
    } cases[] = {{0, 121, 135}, {10, 124, 132}, {50, 121, 135}, {13, 1, 0}, {100, 121, 135}};
    for (const Case& c : cases) {
        const uint8_t* r = row(c.sample);
        for (int column = 0; column < 256; ++column) {
            bool lit = column % 32 == 0 && column >= 32 && column <= 224;
            lit = lit || column == int(samples[c.sample]) || (column >= c.markFrom && column <= c.markTo);
            ASSERT_EQ(r[column], lit ? 255 : 0) << c.sample << " " << column;
        }
    }
    for (int column = 0; column < 256; ++column)
        ASSERT_EQ(row(7)[column], 0) << column;
}

TEST_F(BitmapTest, RowsArePaddedToTheirStride) {
    struct Case {
        int bits, width;
        uint32_t header, stride;
    } cases[] = {{1, 33, 62, 8}, {8, 257, 1078, 260}, {4, 9, 118, 8}, {24, 5, 54, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        std::vector<uint8_t> pixels(4096, 0x5A);
        ASSERT_EQ(MakeBMP(c.width, 3, c.bits, 200, pixels.data(), "rows.bmp"), 0);
        auto file = ReadFile("rows.bmp");
        ASSERT_EQ(file.size(), c.header + 3 * c.stride);
        EXPECT_EQ(Le32(file, 2), file.size());
        EXPECT_EQ(Le32(file, 34), 3 * c.stride);
        if (c.bits == 8) {
            const uint8_t* first = file.data() + c.header;
            EXPECT_EQ(first[256], 0x5A);
            EXPECT_EQ(first[257], 0);
            EXPECT_EQ(first[259], 0);
        }
    }
    // A shorter picture over an older, longer file leaves no tail.
    std::vector<uint8_t> pixels(64, 0);
    MakeBMP(8, 1, 8, 100, pixels.data(), "rows.bmp");
    EXPECT_EQ(ReadFile("rows.bmp").size(), 1078u + 8);
    // Sizes that are not positive, or whose image passes 2^31 bytes, write nothing.
    for (auto size : {std::pair{-1, 3}, std::pair{0, 3}, std::pair{8, 0}, std::pair{65536, 65536}}) {
        EXPECT_EQ(MakeBMP(size.first, size.second, 8, 100, pixels.data(), "bad.bmp"), 0);
        EXPECT_TRUE(ReadFile("bad.bmp").empty()) << size.first << "x" << size.second;
    }
}

TEST_F(BitmapTest, APictureCutPartWayIsRemoved) {
    // 8 bits, 100 x 100: 1078 bytes of headers and palette, then 10000 of rows.
    std::vector<uint8_t> pixels(100 * 100, 7);
    std::vector<uint16_t> samples(100, 100);
    for (rlim_t limit : {rlim_t(0), rlim_t(40), rlim_t(1078), rlim_t(5000), rlim_t(11077)}) {
        const long answer = pellix::test::InALimitedChild(limit, [&] {
            return long(MakeBMP(100, 100, 8, 200, pixels.data(), "cut.bmp")) +
                   long(CreateBMP2(samples.data(), 100, "wave.bmp", 0));
        });
        EXPECT_EQ(answer, 0) << limit;
        EXPECT_FALSE(std::filesystem::exists("cut.bmp")) << limit;
        EXPECT_FALSE(std::filesystem::exists("wave.bmp")) << limit;
    }
    const long whole = pellix::test::InALimitedChild(11078, [&] {
        return long(MakeBMP(100, 100, 8, 200, pixels.data(), "cut.bmp"));
    });
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(ReadFile("cut.bmp").size(), 11078u);
}

TEST(CreateBmp, InvertsAgainstTheHighestSample) {
    std::vector<uint16_t> words = {100, 356, 612};
    EXPECT_EQ(CreateBMP(words.data(), 3), 0);
    EXPECT_EQ(words, (std::vector<uint16_t>{2, 1, 0}));
}

} // namespace
