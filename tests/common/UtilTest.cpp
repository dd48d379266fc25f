#include "Util/ByteBuffer.h"
#include "Util/VersionInfo.h"
#include "Util/stdString.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace QDR::Util;

namespace {
std::string Formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = stdString::typeUnsafe::FormatV(format, arguments);
    va_end(arguments);
    return text;
}
} // namespace

TEST(ByteBuffer, OwnsItsBytesAndHasNoAddressWhenEmpty) {
    ByteBuffer empty;
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetAddress(), nullptr);
    empty.Reserve(64);
    EXPECT_EQ(empty.GetAddress(), nullptr);
    empty.Append(reinterpret_cast<const uint8_t*>("x"), 0);
    EXPECT_EQ(empty.GetAddress(), nullptr);

    const uint8_t bytes[] = {1, 2, 3};
    ByteBuffer buffer(bytes, 3);
    buffer.Append(bytes, 2);
    EXPECT_EQ(buffer, (ByteBuffer{1, 2, 3, 1, 2}));
    buffer.Append(buffer.GetAddress(), buffer.GetSize()); // its own bytes
    EXPECT_EQ(buffer, (ByteBuffer{1, 2, 3, 1, 2, 1, 2, 3, 1, 2}));
    buffer.Assign(buffer.GetAddress() + 1, 2);
    EXPECT_EQ(buffer, (ByteBuffer{2, 3}));
    buffer.Resize(4);
    EXPECT_EQ(buffer, (ByteBuffer{2, 3, 0, 0}));
    ByteBuffer copy = buffer;
    copy.GetAddress()[0] = 9;
    EXPECT_EQ(buffer.GetAddress()[0], 2);
    buffer.Resize(0);
    EXPECT_EQ(buffer.GetAddress(), nullptr);
    buffer.Assign(bytes, 0);
    EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST(StdString, SplitsReplacesTrimsAndCompares) {
    using V = std::vector<std::string>;
    EXPECT_EQ(stdString::split("a.b.c", '.'), (V{"a", "b", "c"}));
    EXPECT_EQ(stdString::split("", '.'), V{});
    EXPECT_EQ(stdString::split("a..b", '.'), (V{"a", "", "b"}));
    EXPECT_EQ(stdString::split("a.b.", '.'), (V{"a", "b"}));
    EXPECT_EQ(stdString::split(".a", '.'), (V{"", "a"}));

    const struct {
        const char *text, *from, *to, *result;
        unsigned count;
    } replacements[] = {
        {"aaaa", "aa", "a", "aa", 2}, {"abc", "", "x", "abc", 0}, {"abab", "ab", "abab", "abababab", 2},
        {"x", "y", "z", "x", 0},      {"a.b.c", ".", "::", "a::b::c", 2},
    };
    for (const auto& r : replacements) {
        std::string text = r.text;
        EXPECT_EQ(stdString::replace(text, r.from, r.to), r.count) << r.text;
        EXPECT_EQ(text, r.result) << r.text;
    }
    // Millions of replacements in one text take one pass, whether the text grows or shrinks.
    std::string many(3000000, '<');
    EXPECT_EQ(stdString::replace(many, "<", "&lt;"), 3000000u);
    EXPECT_TRUE(many.size() == 12000000u && many.compare(many.size() - 8, 8, "&lt;&lt;") == 0);
    EXPECT_EQ(stdString::replace(many, "&lt;", "<"), 3000000u);
    EXPECT_TRUE(many == std::string(3000000, '<'));

    const struct {
        const char *text, *characters, *result;
    } trims[] = {{"  /a b/ ", " /", "a b"}, {"\"\" ", " \"", ""}, {"abc", " ", "abc"}, {"", " ", ""}};
    for (const auto& t : trims) {
        std::string text = t.text;
        EXPECT_EQ(stdString::trim(text, t.characters), t.result);
        EXPECT_EQ(text, t.result);
    }

    EXPECT_TRUE(stdString::equalToNoCase("MixedCase", "mIXEDcASE"));
    EXPECT_FALSE(stdString::equalToNoCase("abc", "abcd"));
    EXPECT_FALSE(stdString::equalToNoCase("abc", "abd"));
    EXPECT_EQ(stdString::charToString(nullptr), "");
    EXPECT_EQ(stdString::charToString("x"), "x");
}

TEST(StdString, FormatsPrintfStyleTextsOfAnyLength) {
    EXPECT_EQ(Formatted("%d-%s", 7, "x"), "7-x");
    for (size_t length : {0u, 1u, 255u, 256u, 257u, 5000u}) {
        std::string text(length, 'q');
        EXPECT_EQ(Formatted("%s", text.c_str()), text) << length;
    }
    EXPECT_EQ(stdString::typeUnsafe::Format("%05.1f|%x", 3.14159, 255u), "003.1|ff");
}

TEST(VersionInfo, ParsesComparesAndPrintsFourPartVersions) {
    const struct {
        const char *text, *printed;
    } parses[] = {
        {"9.1.1", "9.1.1.0"}, {"-3.2", "0.2.0.0"},   {"1.2.3.4.5", "1.2.3.4"}, {"", "0.0.0.0"},
        {"x.7", "0.7.0.0"},   {" 4a.5", "4.5.0.0"}, {"4.9.1.1", "4.9.1.1"},
    };
    for (const auto& p : parses)
        EXPECT_EQ(VersionInfo(p.text).GetVersionAsString(), p.printed) << p.text;

    EXPECT_EQ(VersionInfo("9.1.1"), VersionInfo(9, 1, 1, 0));
    EXPECT_GT(VersionInfo("10.0.0.0"), VersionInfo("9.9.9.9"));
    EXPECT_LT(VersionInfo("1.2.3.4"), VersionInfo("1.2.4"));
    EXPECT_LE(VersionInfo("1.2"), VersionInfo("1.2.0.0"));
    EXPECT_GE(VersionInfo("1.2"), VersionInfo("1.1.9"));
    EXPECT_EQ(VersionInfo("1.2").Compare(VersionInfo("1.3")), -1);
    EXPECT_EQ(VersionInfo("1.3").Compare(VersionInfo("1.2")), 1);
    EXPECT_EQ(VersionInfo("1.3").Compare(VersionInfo("1.3")), 0);

    VersionInfo v;
    v = std::string("5.6.7.8");
    EXPECT_EQ(v.at(0), 5);
    EXPECT_EQ(v.at(3), 8);
    EXPECT_EQ(v.at(4), 0);
    EXPECT_EQ(v.size(), 4u);
    std::ostringstream out;
    out << v;
    EXPECT_EQ(out.str(), "5.6.7.8");
}

TEST(VersionInfo, APartBeyondTheRangeOfAnIntReadsAsTheLargestPartAndANegativeOneAsZero) {
    const struct {
        const char *text, *printed;
    } parses[] = {
        {"2147483647", "2147483647.0.0.0"},
        {"2147483648", "2147483647.0.0.0"},
        {"1.4294967297", "1.2147483647.0.0"},
        {"1.99999999999999999999999.3", "1.2147483647.3.0"},
        {"-2147483648.1", "0.1.0.0"},
        {"-2147483649.1", "0.1.0.0"},
        {"-99999999999999999999999.1", "0.1.0.0"},
    };
    for (const auto& p : parses)
        EXPECT_EQ(VersionInfo(p.text).GetVersionAsString(), p.printed) << p.text;
    // An oversized part never wraps round below a real version.
    EXPECT_GT(VersionInfo("2.4.4294967299"), VersionInfo("2.4.3"));
}
