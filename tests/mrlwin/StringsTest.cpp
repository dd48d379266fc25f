// The MFC-like strings and containers.

#include "MrlWin/Strings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "TempHome.h"

namespace mrlwin::test {
namespace {

TEST(Strings, FindFromAStart) {
    const CStringA hello("hello");
    const CStringA empty;
    struct Case {
        const CStringA& text;
        const char* what;
        int start;
        int expected;
    } cases[] = {
        {hello, "lo", 0, 3}, {hello, "lo", 4, -1}, {hello, "", 2, 2},
        {hello, "", 5, 5},   {hello, "", 6, -1},   {hello, "h", 0, 0},
        {hello, "x", 0, -1}, {empty, "", 0, 0},    {hello, "lo", -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text.Find(c.what, c.start), c.expected) << c.what << " from " << c.start;
    EXPECT_EQ(hello.ReverseFind('l'), 3);
    EXPECT_EQ(hello.ReverseFind('z'), -1);
}

TEST(Strings, BuildingAndCopying) {
    CStringA text("abc");
    EXPECT_STREQ(text.Left(10), "abc");
    EXPECT_STREQ(text.Left(2), "ab");
    EXPECT_STREQ(text.Left(0), "");
    EXPECT_EQ(text.GetLength(), 3);
    EXPECT_EQ(text.GetAt(1), 'b');
    CStringA copy(text);
    copy += CStringA("de");
    EXPECT_STREQ(text, "abc") << "copies are deep";
    EXPECT_STREQ(copy, "abcde");
    EXPECT_STREQ(text + copy, "abcabcde");
    const CStringA& same = copy;
    copy = same; // assignment to itself
    EXPECT_STREQ(copy, "abcde");
    text += text;
    EXPECT_STREQ(text, "abcabc");
    EXPECT_STREQ(CStringA('z', 3), "zzz");
    const CStringW wide(L"h\u00e9llo");
    EXPECT_EQ(wide.Find(L"llo", 0), 2);
    EXPECT_EQ(wide.GetLength(), 5);
}

TEST(Strings, FormatKeepsAtMost2047Characters) {
    CStringA text;
    EXPECT_EQ(text.Format("%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(text, "12-ab");
    const std::string longText(3000, 'q');
    EXPECT_EQ(text.Format("%s", longText.c_str()), 3000);
    EXPECT_EQ(text.GetLength(), 2047);
    CStringW wide;
    wide.Format(L"%d", 42);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(wide)), L"42");
    const std::wstring longWide(3000, L'q');
    wide.Format(L"%ls", longWide.c_str());
    EXPECT_EQ(wide.GetLength(), 2047);
}

TEST(Lists, WalkInInsertionOrder) {
    CList<CStringA, CStringA> list;
    EXPECT_EQ(list.GetHeadPosition(), 0);
    EXPECT_EQ(list.AddTail(CStringA("one")), 0);
    EXPECT_EQ(list.AddTail(CStringA("two")), 1);
    EXPECT_EQ(list.AddTail(CStringA("three")), 2);
    POSITION position = list.GetHeadPosition();
    EXPECT_EQ(position, 1);
    std::vector<std::string> walked;
    while (position != 0)
        walked.emplace_back(list.GetNext(position));
    EXPECT_EQ(walked, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(position, 0);
    CList<CStringA, CStringA> copy(list);
    copy.AddTail(CStringA("four"));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(copy.GetCount(), 4);
}

// A position that names no element answers an empty string each time, never one left from before.
TEST(Lists, APositionPastTheEndAnswersAFreshEmptyString) {
    CList<CStringA, CStringA> first;
    first.AddTail(CStringA("one"));
    POSITION position = 5;
    CStringA& none = first.GetNext(position);
    EXPECT_EQ(position, 0);
    EXPECT_STREQ(none, "");
    none = CStringA("left over");
    CList<CStringA, CStringA> second;
    position = 0;
    EXPECT_STREQ(second.GetNext(position), "");
    EXPECT_EQ(position, 0);
}

TEST(Lists, ThreadsWalkingPastTheirListsShareNothing) {
    std::atomic<int> leftOver{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&leftOver, t] {
            CList<CStringA, CStringA> list;
            const CStringA mine(static_cast<char>('a' + t), 3);
            for (int i = 0; i < 2000; ++i) {
                POSITION position = 0;
                CStringA& none = list.GetNext(position);
                if (none.GetLength() != 0)
                    ++leftOver;
                none = mine;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(leftOver.load(), 0);
}

TEST(Arrays, GrowAndCopyDeep) {
    CByteArray bytes;
    EXPECT_EQ(bytes.GetSize(), 0);
    EXPECT_EQ(bytes.Add(7), 0);
    EXPECT_EQ(bytes.Add(9), 1);
    CByteArray copy(bytes);
    copy.Add(11);
    EXPECT_EQ(bytes.GetSize(), 2);
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy.GetAt(1), 9);
}

class Files : public pellix::test::TempHomeTest {};

TEST_F(Files, OpenModes) {
    const std::string path = (home() / "f.txt").string();
    CFile file;
    EXPECT_EQ(file.Open(path.c_str(), CFile::modeRead), FALSE);
    EXPECT_EQ(file.Open(path.c_str(), CFile::modeReadWrite), FALSE) << "the file must exist";
    EXPECT_EQ(file.Open(path.c_str(), CFile::modeWrite | CFile::modeCreate), TRUE);
    EXPECT_EQ(file.Open(path.c_str(), CFile::modeRead), TRUE) << "an open file is closed first";
    file.Close();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(CFile::modeRead, 0u);
    EXPECT_EQ(CFile::modeWrite, 1u);
    EXPECT_EQ(CFile::modeReadWrite, 2u);
    EXPECT_EQ(CFile::modeCreate, 0x1000u);
}

// Only a write opening empties the file; reading and updating keep what it holds.
TEST_F(Files, OnlyTheWriteModeEmptiesAnExistingFile) {
    struct Case {
        UINT flags;
        uintmax_t size;
    } cases[] = {
        {CFile::modeRead, 10},
        {CFile::modeReadWrite, 10},
        {CFile::modeReadWrite | CFile::modeCreate, 10},
        {CFile::modeWrite, 0},
        {CFile::modeWrite | CFile::modeCreate, 0},
    };
    const std::string path = (home() / "kept.txt").string();
    for (const Case& c : cases) {
        pellix::test::WriteFile(path, "0123456789");
        CFile file;
        EXPECT_EQ(file.Open(path.c_str(), c.flags), TRUE) << c.flags;
        file.Close();
        EXPECT_EQ(std::filesystem::file_size(path), c.size) << c.flags;
    }
}

} // namespace
} // namespace mrlwin::test
