// The library's string class where such classes commonly differ.

#include "Support/QdrString.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using QDR::CString;

TEST(IqaString, ComparesBytewiseWithTheShorterTextFirst) {
    EXPECT_LT(CString("abc").Compare("abd"), 0);
    EXPECT_EQ(CString("ab").Compare("abc"), -1);
    EXPECT_EQ(CString("abc").Compare("ab"), 1);
    EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
    EXPECT_GT(CString("\xE9").Compare("e"), 0) << "bytes above 127 count unsigned";
    EXPECT_NE(CString("\xC9").CompareNoCase("\xE9"), 0) << "letter case is ASCII only";
    EXPECT_TRUE(CString("x") == "x");
    EXPECT_TRUE(static_cast<const char*>(nullptr) == CString());
    EXPECT_TRUE(CString("a") != CString("b"));
}

TEST(IqaString, TakesPartsAsTheTableSays) {
    const CString text("abcdef");
    EXPECT_EQ(text.Mid(2, 10), "cdef");
    EXPECT_EQ(text.Mid(6, 1), "");
    EXPECT_EQ(text.Mid(2), "cdef");
    EXPECT_EQ(text.Left(10), "abcdef");
    EXPECT_EQ(text.Right(10), "abcdef");
    EXPECT_EQ(text.Left(2), "ab");
    EXPECT_EQ(text.Right(2), "ef");
    EXPECT_EQ(CString("a1b2").SpanIncluding("0123456789"), "12");
    EXPECT_EQ(CString("key=value").SpanExcluding("="), "key");
    EXPECT_EQ(CString("key").SpanExcluding("="), "key");
}

TEST(IqaString, TokenizeSkipsDelimitersAndEndsWithMinusOne) {
    const CString text(",a,,b");
    int position = 0;
    EXPECT_EQ(text.Tokenize(",", position), "a");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(text.Tokenize(",", position), "b");
    EXPECT_EQ(position, 6);
    EXPECT_EQ(text.Tokenize(",", position), "");
    EXPECT_EQ(position, -1);
}

TEST(IqaString, SearchesReplacesAndTrims) {
    CString text("a%b%c");
    EXPECT_EQ(text.Replace("%", "%%"), 2);
    EXPECT_EQ(text, "a%%b%%c");
    CString overlapping("aaa");
    EXPECT_EQ(overlapping.Replace("a", "aa"), 3) << "an inserted text is not searched again";
    EXPECT_EQ(overlapping, "aaaaaa");
    EXPECT_EQ(CString("abc").Find(""), 0);
    EXPECT_EQ(CString("abc").Find("", 3), 3);
    EXPECT_EQ(CString("abc").Find("", 4), -1);
    EXPECT_EQ(CString("abcabc").Find("c", 3), 5);
    EXPECT_EQ(CString("abcabc").ReverseFind('a'), 3);
    EXPECT_EQ(CString("abc").FindOneOf(""), -1);
    EXPECT_EQ(CString("abc").FindOneOf("xc"), 2);
    CString spaces(" \t \t");
    spaces.Trim();
    EXPECT_TRUE(spaces.IsEmpty());
    CString remove("a-b-c");
    EXPECT_EQ(remove.Remove("-"), 2);
    EXPECT_EQ(remove, "abc");
}

TEST(IqaString, CharacterAccessStaysInsideTheText) {
    CString empty;
    EXPECT_EQ(empty.GetAt(0), '\0');
    empty.SetAt(0, 'x');
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_THROW(empty[0], std::out_of_range);
    CString text("ab");
    EXPECT_EQ(text[1], 'b');
    EXPECT_EQ(text.GetAt(-1), '\0');
    char* buffer = text.GetBufferSetLength(4);
    buffer[2] = 'c';
    text.ReleaseBuffer();
    EXPECT_EQ(text.GetLength(), 4);
    CString assigned;
    assigned = text; // stops at the first NUL byte
    EXPECT_EQ(assigned, "abc");
}

TEST(IqaString, FormatKeepsEveryCharacterOfALongResult) {
    const std::string long_(1000, 'x');
    CString text;
    text.Format("[%s]", long_.c_str());
    EXPECT_EQ(text.GetLength(), 1002);
    EXPECT_EQ(std::string(text.c_str()), "[" + long_ + "]");
}
