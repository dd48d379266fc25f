// The batch text formatter and the endorsement bitmap parser: client data that must never be read
// as anything but what it is.

#include "BmpFiles.h"

#include "BatchText.h"
#include "EndorsementBitmap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Format(const char* format, int first, int second = 0, int conversions = 2, size_t size = 256) {
    std::vector<char> out(size, 'x');
    const int values[2] = {first, second};
    const size_t length = brm::FormatBatchText(format, values, conversions, out.data(), out.size());
    EXPECT_EQ(length, std::strlen(out.data()));
    return out.data();
}

TEST(BatchText, OnlyIntegerConversionsTakeTheCounter) {
    struct Case {
        const char* format;
        int first, second;
        const char* expected;
    };
    const Case cases[] = {
        {"No %06d", 42, 42, "No 000042"},
        {"%d/%d", 7, 8, "7/8"},
        {"%d %i %d", 1, 2, "1 2 %d"}, // a third conversion is text
        {"%s%n", 5, 5, "%s%n"},
        {"50%%s", 5, 5, "50%s"},
        {"%%d=%d", 3, 3, "%d=3"},
        {"%-4d|%+d|% d", 5, 6, "5   |+6|% d"},
        {"%u", -1, 0, "4294967295"},
        {"%10d", 1, 1, "%10d"}, // widths above 9 are text
        {"%9d", 1, 1, "        1"},
        {"%ld %x %5s %.3d", 1, 1, "%ld %x %5s %.3d"},
        {"100%", 1, 1, "100%"},
        {"", 1, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.first, c.second), c.expected) << c.format;
    EXPECT_EQ(Format(nullptr, 1), "");
    EXPECT_EQ(Format("%d%d", 1, 2, 1), "1%d");
}

TEST(BatchText, TheResultIsCutAt255AndAtTheBuffer) {
    const std::string longText(300, 'a');
    EXPECT_EQ(Format(longText.c_str(), 0), std::string(255, 'a'));
    const std::string tail = std::string(250, 'b') + "%09d";
    EXPECT_EQ(Format(tail.c_str(), 123), std::string(250, 'b') + "00000");
    EXPECT_EQ(Format("%06d", 42, 0, 2, 4), "000");
    char one[1] = {'x'};
    const int values[2] = {1, 1};
    EXPECT_EQ(brm::FormatBatchText("%d", values, 2, one, 1), 0u);
    EXPECT_EQ(one[0], '\0');
}

TEST(EndorsementBitmap, OneBitBitmapsWithEitherHeader) {
    auto ink = [](int r, int c) { return (r + c) % 3 == 0; };
    for (bool core : {false, true}) {
        const std::vector<uint8_t> file = keldb::OneBitBmp(70, 12, core, ink);
        brm::EndorsementBitmap bitmap;
        ASSERT_EQ(brm::ParseEndorsementBitmap(file.data(), file.size(), bitmap), 0) << core;
        EXPECT_EQ(bitmap.width, 70);
        EXPECT_EQ(bitmap.height, 12);
        EXPECT_EQ(bitmap.rows, file.data() + (core ? 32 : 62));
    }
}

TEST(EndorsementBitmap, AnythingElseIsRefused) {
    auto none = [](int, int) { return false; };
    const std::vector<uint8_t> good = keldb::OneBitBmp(40, 16, false, none);
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        int bytes;
    };
    const Case cases[] = {
        {"not BM", 0, 'X', 1},          {"header size 20", 14, 20, 4}, {"eight bits", 28, 8, 2},
        {"24 bits", 28, 24, 2},          {"width 0", 18, 0, 4},         {"negative height", 22, 0xFFFFFFF0u, 4},
        {"rows past the data", 22, 17, 4}, {"huge width", 18, 0x7FFFFFFF, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        keldb::Put(file, c.at, c.value, c.bytes);
        brm::EndorsementBitmap bitmap;
        EXPECT_EQ(brm::ParseEndorsementBitmap(file.data(), file.size(), bitmap), -120) << c.name;
        EXPECT_EQ(bitmap.rows, nullptr);
    }
    brm::EndorsementBitmap bitmap;
    EXPECT_EQ(brm::ParseEndorsementBitmap(good.data(), good.size() - 1, bitmap), -120);
    EXPECT_EQ(brm::ParseEndorsementBitmap(good.data(), 20, bitmap), -120);
    EXPECT_EQ(brm::ParseEndorsementBitmap(nullptr, 0, bitmap), -120);
}

TEST(EndorsementBitmap, AMemoryBitmapIsReadToItsFileSize) {
    auto none = [](int, int) { return false; };
    const std::vector<uint8_t> file = keldb::OneBitBmp(40, 16, false, none);
    EXPECT_EQ(brm::MemoryBitmapLength(file.data(), 0, false), file.size());
    EXPECT_EQ(brm::MemoryBitmapLength(file.data(), 30, true), 30u); // a capacity below the file size
    EXPECT_EQ(brm::MemoryBitmapLength(file.data(), 10, true), 0u);
    std::vector<uint8_t> big = file;
    keldb::Put(big, 2, 1000000, 4);
    EXPECT_EQ(brm::MemoryBitmapLength(big.data(), 0, false), brm::kEndorsementBitmapLimit);
    big[0] = 'X';
    EXPECT_EQ(brm::MemoryBitmapLength(big.data(), 0, false), 0u);
}

} // namespace
