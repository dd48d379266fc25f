// The text buffer's formatter, its bounds, the file wrapper and the levelled log.

#include "BrenmarTestSupport.h"

#include "BrmFile.h"
#include "BrmLog.h"
#include "BrmString.h"

#include <climits>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

using brm::BRM_CString;
using brenmar::test::BrenmarTest;

namespace {

struct IntegerCase {
    const char* format;
    int value;
    const char* expected;
};

TEST(BrmFormatter, IntegerFieldsFollowTheWidthRule) {
    const IntegerCase cases[] = {
        {"%d", 10, "10"},
        {"%d", 1000, "1000"},
        {"%d", -5, "-5"},
        {"%d", 0, "0"},
        {"%05d", 42, "00042"},
        {"%5d", -42, "-  42"},
        {"%5d", 7, "   07"},
        {"%05d", 7, "00007"},
        {"%2d", 7, "07"},
        {"%2d", 12345, "12345"},
        {"%08d", -7, "-0000007"},
        {"%4d", 0, "  00"},
        {"%d", INT_MIN, "-2147483648"},
        {"%3d", INT_MIN, "-2147483648"},
        {"0x%02X", 10, "0xa"},
        {"%x", -1, "ffffffff"},
        {"%X", 0, "0"},
        {"a%-3db", 5, "a5b"},
        {"no field", 5, "no field"},
        {"cut %", 5, "cut "},
        {"%q", 5, ""},
        {"%q and more", 5, "5 more"},
    };
    for (const IntegerCase& c : cases) {
        BRM_CString text;
        EXPECT_EQ(text.Format(c.format, c.value), 1) << c.format;
        EXPECT_STREQ(text.GetBuffer(), c.expected) << c.format;
    }
}

TEST(BrmFormatter, TenIntegersFeedTheirFieldsInOrder) {
    BRM_CString text;
    text.Format("PID:0x%02X, DID:0x%02X\n", 171, 2);
    EXPECT_STREQ(text.GetBuffer(), "PID:0xab, DID:0x2\n");
    text.Format("%d%d%d%d%d%d%d%d%d%d|%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 1);
    EXPECT_STREQ(text.GetBuffer(), "1234567891|0");
}

struct TextCase {
    const char* format;
    const char* first;
    const char* second;
    const char* expected;
};

TEST(BrmFormatter, TextFieldsAlignCutAndStopAtANullText) {
    const TextCase cases[] = {
        {"%3s", "abcdef", nullptr, "abc"},
        {"%6s", "ab", nullptr, "    ab"},
        {"[%s|%s]", "x", "y", "[x|y]"},
        {"[%s|%s] %d", "x", nullptr, "[x|] %d"},
        {"%s and %s", nullptr, "y", "%s and %s"},
    };
    for (const TextCase& c : cases) {
        BRM_CString text;
        if (c.first == nullptr)
            text.Format(c.format, static_cast<const char*>(nullptr), c.second);
        else
            text.Format(c.format, c.first, c.second);
        EXPECT_STREQ(text.GetBuffer(), c.expected) << c.format;
    }
}

TEST(BrmFormatter, MixedOverloadsTakeTheirArgumentsByKind) {
    BRM_CString text;
    text.Format("IN LQ2InitDeviceFromFile(%d, %s, %s)\n", 3, "a.ini", "Scanner");
    EXPECT_STREQ(text.GetBuffer(), "IN LQ2InitDeviceFromFile(3, a.ini, Scanner)\n");
    text.Format("%d %s %d", 3, "t", static_cast<const char*>(nullptr));
    EXPECT_STREQ(text.GetBuffer(), "3 t 0");
    text.Format("%d %s %s %d", 4, "a", "b");
    EXPECT_STREQ(text.GetBuffer(), "4 a b 0");
    text.Format("%s=%d,%d,%d %s", 1, "key", 2, 3);
    EXPECT_STREQ(text.GetBuffer(), "key=1,2,3 ");
}

TEST(BrmFormatter, EmptyFormatAnswersZeroAndLeavesAnEmptyText) {
    BRM_CString text;
    text.Append("old");
    EXPECT_EQ(text.Format(""), 0);
    EXPECT_STREQ(text.GetBuffer(), "");
    EXPECT_EQ(text.GetStatus(), 0);
    EXPECT_EQ(text.Format("x"), 1);
    EXPECT_EQ(text.GetStatus(), 1);
}

TEST(BrmFormatter, WritesStopOneByteShortOfTheCapacity) {
    BRM_CString text;
    const std::string big(40000, 'a');
    text.Append(big.c_str());
    EXPECT_EQ(text.GetLength(), BRM_CString::kDefaultCapacity - 1);
    text.Format("%s%s", big.c_str(), "tail");
    EXPECT_EQ(text.GetLength(), BRM_CString::kDefaultCapacity - 1);

    text.Format("%40000d", 5);
    EXPECT_EQ(text.GetLength(), BRM_CString::kDefaultCapacity - 1);
    EXPECT_EQ(text.GetBuffer()[BRM_CString::kDefaultCapacity - 2], ' ');

    char* small = text.GetBufferSetLength(8);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(text.GetCapacity(), 8);
    text.Format("%d-%d-%d", 12345, 678, 9);
    EXPECT_STREQ(text.GetBuffer(), "12345-6");
    text.Append("more");
    EXPECT_EQ(text.GetLength(), 7);
}

TEST(BrmFormatter, CopiesKeepTheirOwnBuffers) {
    BRM_CString source;
    source.Append("text");
    source.Append(-12);
    BRM_CString copy;
    copy = source;
    source.Empty();
    EXPECT_STREQ(copy.GetBuffer(), "text-12");
    EXPECT_STREQ(copy.GetBuffer(4), "-12");
    EXPECT_EQ(source.GetStatus(), 1);
}

class BrmFileTest : public BrenmarTest {};

TEST_F(BrmFileTest, OpenReadWriteSeekAndClose) {
    brm::CFile file;
    EXPECT_EQ(file.Open("", brm::CFile::modeCreate), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Read(nullptr, 4), -1);

    ASSERT_EQ(file.Open("data.bin", brm::CFile::modeCreate | brm::CFile::modeWrite), 1);
    EXPECT_EQ(file.Write("0123456789", 10), 10);
    EXPECT_EQ(file.GetLength(), 10);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.Close(), 0);

    ASSERT_EQ(file.Open("data.bin", brm::CFile::modeRead), 1);
    char buffer[16] = {};
    EXPECT_EQ(file.Seek(4, brm::CFile::begin), 4);
    EXPECT_EQ(file.Read(buffer, 16), 6);
    EXPECT_STREQ(buffer, "456789");
    EXPECT_EQ(file.SeekToEnd(), 10);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.Open("missing.bin", 0), 0);
}

size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(BrmFileTest, AFileLeftOpenIsClosedWithItsObject) {
    const size_t before = OpenDescriptors();
    {
        brm::CFile file;
        ASSERT_EQ(file.Open("left.bin", brm::CFile::modeCreate), 1);
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(BrmFileTest, OwnerOnlyFilesIgnoreTheUmask) {
    const mode_t old = ::umask(0);
    brm::CFile plain;
    brm::CFile image;
    EXPECT_EQ(plain.Open("plain.ini", brm::CFile::modeCreate), 1);
    EXPECT_EQ(image.Open("image.bmp", brm::CFile::modeCreate | brm::CFile::modeOwnerOnly), 1);
    ::umask(old);
    plain.Close();
    image.Close();
    EXPECT_EQ(brenmar::test::PermissionsOf("plain.ini"), 0666u);
    EXPECT_EQ(brenmar::test::PermissionsOf("image.bmp"), 0600u);
}

TEST_F(BrmFileTest, TheLogWritesOnlyLevelsAtItsThreshold) {
    brenmar::test::InAProcessOfItsOwn([] {
        brm::CLog log;
        log.SetLogLowerLevel(150);
        EXPECT_EQ(log.Threshold(), 100u);
        EXPECT_EQ(log.IsLogging(100), 1);
        EXPECT_EQ(log.IsLogging(99), 0);
        log.LogString(90, "hidden");
        log.LogString(100, "shown");
        const std::string written = pellix::test::ReadFile("OutputDebugString.log");
        EXPECT_EQ(written.find("hidden"), std::string::npos);
        EXPECT_NE(written.find("] shown\n"), std::string::npos);
    });
}

TEST_F(BrmFileTest, EachThreadFormatsIntoItsOwnLogText) {
    brm::BRM_CString* here = &brm::DoLog.Text();
    brm::BRM_CString* there = nullptr;
    std::thread other([&] { there = &brm::DoLog.Text(); });
    other.join();
    EXPECT_NE(here, there);
    EXPECT_EQ(here, &brm::DoLog.Text());
}

TEST_F(BrmFileTest, TheLibraryLogStaysSilentAsLoaded) {
    EXPECT_EQ(brm::DoLog.Threshold(), 100u);
    brm::DoLog.Logf(brm::CLog::kLevelInterface, "IN LQ2Open(%d)\n", 1);
    EXPECT_FALSE(std::filesystem::exists("OutputDebugString.log"));
}

} // namespace
