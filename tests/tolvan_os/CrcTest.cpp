// CRC-32 of strings, buffers and files, against zlib's.

#include "Crc32Static.h"
#include "FifoReleaser.h"
#include "OsTestSupport.h"
#include "TempHome.h"

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace tolvan::test;

namespace {

class OsCrc : public pellix::test::TempHomeTest {
protected:
    void SetUp() override { ResetLogSwitches(0); }
    void TearDown() override { ResetLogSwitches(0); }
};

unsigned int Zlib(const unsigned char* bytes, size_t length) {
    return static_cast<unsigned int>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(length)));
}

size_t OpenDescriptors() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                std::filesystem::directory_iterator()));
}

std::vector<unsigned char> RandomBytes(size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(length);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

} // namespace

TEST_F(OsCrc, CheckValueAndTheEmptyString) {
    unsigned int crc = 1;
    EXPECT_EQ(CCrc32Static::StringCrc32("123456789", crc), 1);
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(CCrc32Static::StringCrc32("", crc), 1);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(CCrc32Static::s_arrdwCrc32Table[1], 0x77073096u);
    EXPECT_EQ(CCrc32Static::s_arrdwCrc32Table[255], 0x2D02EF8Du);
}

TEST_F(OsCrc, BufferOfNoBytesIsRefusedAndLeavesAllOnes) {
    LogCapture log;
    unsigned char byte = 0;
    unsigned int crc = 0;
    EXPECT_EQ(CCrc32Static::BufferCrc32(&byte, 0, crc), 0);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    crc = 0;
    EXPECT_EQ(CCrc32Static::BufferCrc32(nullptr, 5, crc), 0);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    EXPECT_EQ(log.count("(Crc32Static       Ln"), 2u);
    EXPECT_EQ(log.count("-> ERROR  : BufferCrc32 failed - ERROR_INVALID_DATA"), 2u);
}

TEST_F(OsCrc, BuffersOfEverySizeAndAlignmentGiveZlibsValue) {
    std::vector<unsigned char> bytes = RandomBytes((1 << 20) + 64, 7);
    for (size_t length : {1, 2, 3, 7, 8, 15, 16, 17, 31, 33, 100, 4095, 4096, 4097, 65537, 1 << 20}) {
        for (size_t offset : {0, 1, 3, 5}) {
            unsigned int crc = 0;
            ASSERT_EQ(
                CCrc32Static::BufferCrc32(bytes.data() + offset, static_cast<unsigned int>(length), crc), 1);
            ASSERT_EQ(crc, Zlib(bytes.data() + offset, length)) << length << " at " << offset;
        }
    }
}

TEST_F(OsCrc, OneStepAtATimeGivesTheSameValue) {
    std::vector<unsigned char> bytes = RandomBytes(1000, 3);
    unsigned int crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        CCrc32Static::CalcCrc32(b, crc);
    EXPECT_EQ(~crc, Zlib(bytes.data(), bytes.size()));
}

TEST_F(OsCrc, FileBufferAndStringAgree) {
    for (size_t length : {4096, 4097, 1, 12289}) {
        std::vector<unsigned char> bytes = RandomBytes(length, static_cast<unsigned>(length));
        for (auto& b : bytes)
            b = static_cast<unsigned char>(b | 1); // no zero byte, so the same bytes make a string
        const auto path = home() / ("crc" + std::to_string(length));
        pellix::test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        unsigned int fromFile = 0, fromBuffer = 0, fromString = 0;
        EXPECT_EQ(CCrc32Static::FileCrc32(path.c_str(), fromFile), 1);
        EXPECT_EQ(CCrc32Static::BufferCrc32(bytes.data(), static_cast<unsigned int>(length), fromBuffer), 1);
        std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(CCrc32Static::StringCrc32(text.c_str(), fromString), 1);
        EXPECT_EQ(fromFile, Zlib(bytes.data(), length)) << length;
        EXPECT_EQ(fromBuffer, fromFile);
        EXPECT_EQ(fromString, fromFile);
    }
    const auto empty = home() / "empty";
    pellix::test::WriteFile(empty, "");
    unsigned int crc = 1;
    EXPECT_EQ(CCrc32Static::FileCrc32(empty.c_str(), crc), 1);
    EXPECT_EQ(crc, 0u);
}

TEST_F(OsCrc, FileThatCannotBeOpenedOrReadGivesNoValue) {
    LogCapture log;
    unsigned int crc = 0;
    const auto missing = home() / "missing";
    EXPECT_EQ(CCrc32Static::FileCrc32(missing.c_str(), crc), 0);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    EXPECT_EQ(log.count("-> ERROR  : Cannot open file '" + missing.string() + "'"), 1u);
    crc = 0;
    // A folder is no file: it does not open.
    const size_t open = OpenDescriptors();
    EXPECT_EQ(CCrc32Static::FileCrc32(home().c_str(), crc), 0);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    EXPECT_EQ(log.count("-> ERROR  : Cannot open file '" + home().string() + "'"), 1u);
    // A regular file that opens but cannot be read (the first bytes of this process's memory): no
    // CRC of what was not read, and the file closed again.
    crc = 0;
    EXPECT_EQ(CCrc32Static::FileCrc32("/proc/self/mem", crc), 0);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    EXPECT_EQ(OpenDescriptors(), open);
    EXPECT_EQ(log.count("cmnReadFile: read failed"), 1u);
    EXPECT_EQ(log.count("(Crc32Static       Ln"), 3u);
    EXPECT_EQ(log.count("-> ERROR  : FileCrc32 failed - ERROR_CRC"), 1u);
}

TEST_F(OsCrc, FileSizeOfAnOpenFile) {
    const auto path = home() / "sized";
    pellix::test::WriteFile(path, std::string(5000, 'x'));
    int fd = -1;
    ASSERT_EQ(cmnCreateFile(&fd, path.c_str(), 0, CMN_OPEN_EXISTING), 1);
    unsigned long long size = 0;
    EXPECT_EQ(CCrc32Static::GetFileSizeQW(fd, size), 1);
    EXPECT_EQ(size, 5000u);
    cmnCloseFile(fd);
}

// The size of a file of 4 GiB and more, whole.
TEST_F(OsCrc, FileSizeOfAFileOfMoreThanFourGibibytes) {
    const auto path = home() / "big";
    pellix::test::WriteFile(path, "");
    std::filesystem::resize_file(path, (1ull << 32) + 5);
    int fd = -1;
    ASSERT_EQ(cmnCreateFile(&fd, path.c_str(), 0, CMN_OPEN_EXISTING), 1);
    unsigned long long size = 0;
    EXPECT_EQ(CCrc32Static::GetFileSizeQW(fd, size), 1);
    EXPECT_EQ(size, (1ull << 32) + 5);
    cmnCloseFile(fd);
}

// A pipe in the file's place is not read: it would block, or give a CRC of whatever a writer sends.
TEST_F(OsCrc, FileCrcOfAPipeAnswersAtOnceWithNoValue) {
    const auto pipe = home() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    LogCapture log;
    unsigned int crc = 0;
    int result = -1;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] { result = CCrc32Static::FileCrc32(pipe.c_str(), crc); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    EXPECT_EQ(log.count("-> ERROR  : Cannot open file '" + pipe.string() + "'"), 1u);
}
