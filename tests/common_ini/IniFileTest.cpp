#include "IniFile/IniFile.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using QDR::IniFile::IniFile;
using pellix::test::ReadFile;
using pellix::test::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

class IniFileTest : public pellix::test::TempHomeTest {
protected:
    fs::path File(const std::optional<std::string>& content) {
        fs::path path = home() / "options.ini";
        if (content)
            WriteFile(path, *content);
        return path;
    }
};

// One edit: the file before (none = no file), the operation, its answer and the file after, byte for byte.
struct EditCase {
    const char* name;
    std::optional<std::string> before;
    std::function<bool(IniFile&)> edit;
    bool result;
    std::string after;
};

const std::vector<EditCase>& EditCases() {
    static const std::vector<EditCase> cases = {
        {"new file begins with an empty line", std::nullopt,
         [](IniFile& f) { return f.SetValue("S", "k", "v"); }, true, "\n[S]\nk=v\n"},
        {"blanks inside brackets belong to the name, so [Gen] is new", "[ Gen ]\na=1\n",
         [](IniFile& f) { return f.SetValue("Gen", "k", "v"); }, true, "[ Gen ]\na=1\n\n[Gen]\nk=v\n"},
        {"new key goes above the blank line before the next header", "[A]\na=1\n\n[B]\nb=2\n",
         [](IniFile& f) { return f.SetValue("A", "n", "3"); }, true, "[A]\na=1\nn=3\n\n[B]\nb=2\n"},
        {"replaced key takes the empty lines above it", "[A]\nx=0\n\n\nk=1\n[B]\n",
         [](IniFile& f) { return f.SetValue("A", "k", "2"); }, true, "[A]\nx=0\nk=2\n[B]\n"},
        {"new key goes in front of an unterminated last line", "[A]\nRate=1",
         [](IniFile& f) { return f.SetValue("A", "New", "2"); }, true, "[A]\nNew=2\nRate=1"},
        {"replacing an unterminated last line ends it", "[A]\nRate=1",
         [](IniFile& f) { return f.SetValue("A", "Rate", "5"); }, true, "[A]\nRate=5\n"},
        {"header on the last line without a line feed gets one", "[A]\na=1\n[B]",
         [](IniFile& f) { return f.SetValue("B", "k", "v"); }, true, "[A]\na=1\n[B]\nk=v\n"},
        {"header-only file without a line feed", "[B]",
         [](IniFile& f) { return f.SetInt("b", "n", -5); }, true, "[B]\nn=-5\n"},
        {"new section ends an unterminated last line", "[A]\na=1",
         [](IniFile& f) { return f.SetBool("B", "on", true); }, true, "[A]\na=1\n[B]\non=true\n"},
        {"one-character key is replaced, not duplicated", "[S]\nk=1\n",
         [](IniFile& f) { return f.SetValue("S", "k", "22"); }, true, "[S]\nk=22\n"},
        {"names match without regard to case; the key is written as given", "[Logging]\nname=x\n",
         [](IniFile& f) { return f.SetValue("LOGGING", " Name ", "y"); }, true, "[Logging]\nName=y\n"},
        {"keys above the first header", "k=1\n[A]\n",
         [](IniFile& f) { return f.SetValue("", "j", "2"); }, true, "k=1\nj=2\n[A]\n"},
        {"no keys above the first header: top of the file", "[A]\na=1\n",
         [](IniFile& f) { return f.SetValue(" ", "j", "2"); }, true, "j=2\n[A]\na=1\n"},
        {"of two sections [A] the first is addressed", "[A]\na=1\n[A]\na=2\n",
         [](IniFile& f) { return f.SetValue("a", "A", "3"); }, true, "[A]\nA=3\n[A]\na=2\n"},
        {"comment behind a header makes it no header", "[Gen] ; main\nx=1\n",
         [](IniFile& f) { return f.SetValue("Gen", "x", "2"); }, true, "[Gen] ; main\nx=1\n\n[Gen]\nx=2\n"},
        {"CR LF lines: only the key line changes", "; c\r\n[S]\r\nx = 1\r\n# note\r\n\r\n[T]\r\n",
         [](IniFile& f) { return f.SetValue("s", "X", "2"); }, true, "; c\r\n[S]\r\nX=2\n# note\r\n\r\n[T]\r\n"},
        {"byte order mark stays in front", kBom + "[S]\na=1\n",
         [](IniFile& f) { return f.SetValue("S", "a", "2"); }, true, kBom + "[S]\na=2\n"},
        {"keys above the first header go behind the byte order mark", kBom + "[S]\n",
         [](IniFile& f) { return f.SetValue("", "k", "v"); }, true, kBom + "k=v\n[S]\n"},

        {"removing a section after an empty one", "[B]\n[A]\na=1\n\n[C]\nc=1\n",
         [](IniFile& f) { return f.RemoveSection("a"); }, true, "[B]\n[C]\nc=1\n"},
        {"removing an empty section takes just its header", "[A]\n[B]\nb=1\n",
         [](IniFile& f) { return f.RemoveSection("A"); }, true, "[B]\nb=1\n"},
        {"removing the last section cuts the file", "x=1\n[A]\na=1\n[B]\n# c\nb=1",
         [](IniFile& f) { return f.RemoveSection("B"); }, true, "x=1\n[A]\na=1\n"},
        {"removing the first of two sections [A]", "[A]\na=1\n[A]\na=2\n",
         [](IniFile& f) { return f.RemoveSection("A"); }, true, "[A]\na=2\n"},
        {"removing a section named after a byte order mark", kBom + "[S]\na=1\n",
         [](IniFile& f) { return f.RemoveSection("S"); }, true, kBom},
        {"removing a missing section", "[A]\na=1\n",
         [](IniFile& f) { return f.RemoveSection("B"); }, false, "[A]\na=1\n"},
        {"removing takes the name as given", "[ Gen ]\na=1\n",
         [](IniFile& f) { return f.RemoveSection("Gen"); }, false, "[ Gen ]\na=1\n"},

        {"removing a key takes its line", "[A]\na=1\n# c\nb=2\nc=3\n",
         [](IniFile& f) { return f.RemoveKey("A", "B"); }, true, "[A]\na=1\n# c\nc=3\n"},
        {"removing a key above the first header", "k=1\nj=2\n[A]\nk=3\n",
         [](IniFile& f) { return f.RemoveKey("", "k"); }, true, "j=2\n[A]\nk=3\n"},
        {"removing an unterminated last key", "[A]\na=1\nb=2",
         [](IniFile& f) { return f.RemoveKey("A", "b"); }, true, "[A]\na=1\n"},
        {"removing a key of the next section is refused", "[A]\na=1\n[B]\nb=2\n",
         [](IniFile& f) { return f.RemoveKey("A", "b"); }, false, "[A]\na=1\n[B]\nb=2\n"},
        {"removing a commented key is refused", "[A]\n#a=1\n",
         [](IniFile& f) { return f.RemoveKey("A", "a"); }, false, "[A]\n#a=1\n"},
        {"removing takes the section as given", "[A]\na=1\n",
         [](IniFile& f) { return f.RemoveKey(" A", "a"); }, false, "[A]\na=1\n"},
    };
    return cases;
}

class IniFileEdit : public IniFileTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(IniFileEdit, WritesExactlyTheExpectedBytes) {
    const EditCase& c = EditCases()[GetParam()];
    fs::path path = File(c.before);
    IniFile ini(path.string());
    EXPECT_EQ(c.edit(ini), c.result) << c.name;
    EXPECT_EQ(ReadFile(path), c.after) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, IniFileEdit, ::testing::Range<size_t>(0, EditCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = EditCases()[info.param].name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// One lookup in a fixed file.
struct ReadCase {
    std::string content;
    std::string section;
    std::string key;
    bool found;
    std::string value;
};

TEST_F(IniFileTest, ReadsKeysAsTheSyntaxDefines) {
    const std::vector<ReadCase> cases = {
        {"[S]\n  Rate =  7  \n", "S", "rate", true, "7"},
        {"[S]\na=b=c\n", "S", "a", true, "b=c"},
        {"[S]\n#a=1\n;a=1\n//a=1\n", "S", "a", false, ""},
        {"[S]\n  # a=1\n", "S", "# a", false, ""},
        {"[S]\n/a=1\n", "S", "/a", true, "1"},
        {"[S]\nk=v\n", "S", "k", true, "v"},
        {"k=v\n[S]\n", "", "k", true, "v"},
        {"[S]\nk = v\n", "S", "K", true, "v"},
        {"[S]\nk=\n", "S", "k", true, ""},
        {"[S]\nk\n", "S", "k", false, ""},
        {"[S]\n=v\n", "S", "", true, "v"},
        {"[S]\nk=1\nk=2\n", "S", "k", true, "1"},
        {"[S]\r\nk=v\r\n", "S", "k", true, "v"},
        {"[S]\nk=v", "S", "k", true, "v"},
        {"[S]", "S", "k", false, ""},
        {"[Gen] ; main options\nx=1\n", "", "x", true, "1"},
        {"[Gen] ; main options\nx=1\n", "Gen", "x", false, ""},
        {"[]\nx=1\n[   ]\ny=2\n", "", "y", true, "2"},
        {"[ Gen ]\nx=1\n", "Gen", "x", false, ""},
        {"[ Gen ]\nx=1\n", " Gen ", "x", false, ""},
        {"[A]\nx=1\n[B]\ny=2\n", "A", "y", false, ""},
        {"[A]\nx=1\n[A]\nx=2\ny=3\n", "A", "y", false, ""},
        {"[a]b]\nx=1\n", "a]b", "x", false, ""},
        {"[S]\nk=1\n", "[S]", "k", false, ""},
        {kBom + "[S]\nk=v\n", "S", "k", true, "v"},
        {kBom + "k=v\n", "", "k", true, "v"},
        {"\t[S]\t\nk=v\n", "s", "k", true, "v"},
        {"[S]\nk=a\tb \v\f\r\n", "S", "k", true, "a\tb"},
    };
    fs::path path = home() / "read.ini";
    for (const ReadCase& c : cases) {
        WriteFile(path, c.content);
        IniFile ini(path.string());
        bool found = !c.found;
        std::string value = ini.GetValue(c.section, c.key, found);
        EXPECT_EQ(found, c.found) << c.content << " | " << c.section << " | " << c.key;
        EXPECT_EQ(value, c.value) << c.content << " | " << c.section << " | " << c.key;
        EXPECT_EQ(ini.GetValue(c.section, c.key), c.value);
    }
}

TEST_F(IniFileTest, TypedGettersConvertOrFallBackToTheDefault) {
    struct Case {
        std::string line; // "" = key missing
        int32_t asInt;
        uint32_t asUInt;
        int asBool;       // -1 = the default
        std::string asString;
    };
    const std::vector<Case> cases = {
        {"k=500", 500, 500, -1, "500"},
        {"k=-12abc", -12, 4294967284u, -1, "-12abc"},
        {"k=  +7 ", 7, 7, -1, "+7"},
        {"k=x12", 0, 0, -1, "x12"},
        {"k=", 0, 0, -1, ""},
        {"k=4294967296", INT32_MAX, 0, -1, "4294967296"},
        {"k=4294967295", INT32_MAX, 4294967295u, -1, "4294967295"},
        {"k=TRUE", 0, 0, 1, "TRUE"},
        {"k= True ", 0, 0, 1, "True"},
        {"k=false", 0, 0, 0, "false"},
        {"k=1", 1, 1, -1, "1"},
        {"k=yes", 0, 0, -1, "yes"},
        {"", 41, 42, -1, "dflt"},
    };
    fs::path path = home() / "typed.ini";
    for (const Case& c : cases) {
        WriteFile(path, "[Logging]\n" + c.line + "\n");
        IniFile ini(path.string());
        const bool missing = c.line.empty();
        EXPECT_EQ(ini.GetInt("LOGGING", "K", 41), c.asInt) << c.line;
        EXPECT_EQ(ini.GetUInt("logging", "k", 42), c.asUInt) << c.line;
        for (bool dflt : {false, true})
            EXPECT_EQ(ini.GetBool("Logging", "k", dflt), c.asBool < 0 ? dflt : c.asBool == 1) << c.line;
        EXPECT_EQ(ini.GetString("Logging", "k", "dflt"), c.asString) << c.line;
        bool found = missing;
        ini.GetValue("Logging", "k", found);
        EXPECT_EQ(found, !missing);
    }
}

TEST_F(IniFileTest, IntegersBeyondAnIntReadAsTheNearestLimit) {
    struct Case {
        std::string value;
        int32_t read;
    };
    const std::vector<Case> cases = {
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"4294967297", INT32_MAX},
        {"4294977296", INT32_MAX},
        {"99999999999999999999999999", INT32_MAX},
        {" +2147483648x", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-4294967295", INT32_MIN},
        {"-99999999999999999999999999", INT32_MIN},
        {"00000000000000000000000042", 42},
        {"-00000000000000000000000042", -42},
    };
    fs::path path = home() / "limits.ini";
    for (const Case& c : cases) {
        WriteFile(path, "[Pockets]\nPocketFullCount=" + c.value + "\n");
        IniFile ini(path.string());
        EXPECT_EQ(ini.GetInt("Pockets", "PocketFullCount", 7), c.read) << c.value;
    }
}

TEST_F(IniFileTest, WhatIsSetReadsBack) {
    fs::path path = File(std::nullopt);
    IniFile ini(path.string());
    EXPECT_EQ(ini.GetFileName(), path.string());
    EXPECT_TRUE(fs::exists(path)) << "the constructor creates a missing file";
    EXPECT_EQ(ReadFile(path), "");

    ASSERT_TRUE(ini.SetValue("General", "k", "a=b#c"));
    ASSERT_TRUE(ini.SetInt("General", "Count", -2147483647 - 1));
    ASSERT_TRUE(ini.SetBool("General", "On", false));
    ASSERT_TRUE(ini.SetString("Other", "two words", "  padded  "));
    ASSERT_TRUE(ini.SetValue("General", "K", "again"));
    EXPECT_EQ(ini.GetValue("general", "k"), "again");
    EXPECT_EQ(ini.GetInt("General", "count", 0), -2147483647 - 1);
    EXPECT_FALSE(ini.GetBool("General", "on", true));
    EXPECT_EQ(ini.GetValue("Other", "Two Words"), "padded");
    EXPECT_EQ(ReadFile(path), "\n[General]\nK=again\nCount=-2147483648\nOn=false\n\n[Other]\ntwo words=  padded  \n");
}

TEST_F(IniFileTest, RefusesTextThatWouldAddLinesOrSections) {
    const std::string before = "[S]\na=1\n\n[T]\nt=1\n";
    struct Case {
        std::string section, key, value;
    };
    const std::vector<Case> refused = {
        {"S", "a", "1\n[Evil]\nx=1"}, {"S", "a", "1\r"},   {"S", "b", "\n"},    {"S", "a\nb", "1"},
        {"S", "a\rb", "1"},          {"S\n[T]", "a", "1"}, {"S\rT", "a", "1"},  {"S", "a=b", "1"},
        {"S", "=", "1"},             {"S]", "a", "1"},     {"[S", "a", "1"},     {"S", "#a", "1"},
        {"S", ";a", "1"},            {"S", "//a", "1"},    {"S", "[x", "y]"},   {"S", "[x", "]  "},
    };
    fs::path path = File(before);
    IniFile ini(path.string());
    for (const Case& c : refused) {
        EXPECT_FALSE(ini.SetValue(c.section, c.key, c.value)) << c.section << "|" << c.key << "|" << c.value;
        EXPECT_FALSE(ini.SetString(c.section, c.key, c.value));
        EXPECT_EQ(ReadFile(path), before);
    }
    EXPECT_FALSE(ini.SetInt("S\nX", "a", 1));
    EXPECT_FALSE(ini.SetBool("S", "a=", true));
    EXPECT_EQ(ReadFile(path), before);
    // Near misses stay allowed: they read back as the one key they are.
    EXPECT_TRUE(ini.SetValue("S", "a", "[x]"));
    EXPECT_TRUE(ini.SetValue("S", "x[", "y]"));
    EXPECT_TRUE(ini.SetValue("S", "/a", "#1;2"));
    EXPECT_EQ(ini.GetValue("S", "a"), "[x]");
    EXPECT_EQ(ini.GetValue("S", "x["), "y]");
    EXPECT_EQ(ini.GetValue("S", "/a"), "#1;2");
    EXPECT_EQ(ini.GetSectionNameList(), (std::vector<std::string>{"S", "T"}));
}

// A key written as the file's first line must not begin like a byte order mark: read back, the mark
// would be taken for the file's own and the line for a comment.
TEST_F(IniFileTest, RefusesAKeyThatBeginsLikeAByteOrderMark) {
    fs::path path = File("");
    IniFile ini(path.string());
    EXPECT_FALSE(ini.SetValue("", "\xEF\xBB\xBF; k", "v"));
    EXPECT_FALSE(ini.SetValue("S", "\xEF\xBB\xBFk", "v"));
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_TRUE(ini.SetValue("", "k\xEF\xBB\xBF", "v"));
    EXPECT_EQ(ini.GetValue("", "k\xEF\xBB\xBF"), "v");
}

TEST_F(IniFileTest, ListsKeysAndSectionsInFileOrder) {
    fs::path path = File(kBom + "top=1\n[ Gen ]\n# c=1\n\nb = 2\nnote\nB=3\n  //x=1\n[A]\n[a]\nz=1\n[Gen] ; no\n");
    IniFile ini(path.string());
    EXPECT_EQ(ini.GetSectionNameList(), (std::vector<std::string>{" Gen ", "A", "a"}));
    EXPECT_EQ(ini.GetKeyList(" gen "), (std::vector<std::string>{"b", "B"}));
    EXPECT_EQ(ini.GetKeyList(""), (std::vector<std::string>{"top"}));
    EXPECT_TRUE(ini.GetKeyList("a").empty()) << "the first [A] is addressed";
    EXPECT_TRUE(ini.GetKeyList("Gen").empty());
    EXPECT_TRUE(ini.GetKeyList("missing").empty());
}

TEST_F(IniFileTest, EditKeepsEveryByteOutsideTheKeyLine) {
    const std::string head = kBom + "; settings\r\n[First]\r\nA = 1\r\n\r\n// note = x\r\n[Second]\r\n  first=1\r\n";
    const std::string line = "Target = old value\r\n";
    const std::string tail = "# after\r\n\tx=2\r\n\r\n[Third]\r\ny=3\r\nno line end";
    fs::path path = File(head + line + tail);
    IniFile ini(path.string());
    ASSERT_TRUE(ini.SetValue("second", "target", "new"));
    EXPECT_EQ(ReadFile(path), head + "target=new\n" + tail);
    ASSERT_TRUE(ini.RemoveKey("Second", "TARGET"));
    EXPECT_EQ(ReadFile(path), head + tail);
    EXPECT_EQ(ini.GetValue("Third", "y"), "3");
    EXPECT_EQ(ini.GetValue("First", "a"), "1");
}

TEST_F(IniFileTest, TwoObjectsOnOneFileSeeEachOthersChanges) {
    fs::path path = File("[A]\n[C]\nc=1\n[D]\nc=4\n");
    IniFile first(path.string());
    IniFile second(path.string());
    EXPECT_EQ(first.GetValue("C", "c"), "1");

    // [D] now stands where the first object's index puts [C].
    ASSERT_TRUE(second.RemoveSection("C"));
    EXPECT_EQ(first.GetValue("C", "c"), "");
    EXPECT_EQ(first.GetValue("D", "c"), "4");

    ASSERT_TRUE(second.SetValue("A", "long key name", "long value text"));
    ASSERT_TRUE(second.SetValue("C", "c", "2"));
    ASSERT_TRUE(first.SetValue("d", "c", "5"));
    ASSERT_TRUE(first.SetValue("c", "c", "3"));
    EXPECT_EQ(ReadFile(path), "[A]\nlong key name=long value text\n[D]\nc=5\n\n[C]\nc=3\n");
    EXPECT_EQ(second.GetValue("D", "c"), "5");
}

TEST_F(IniFileTest, EditsThroughAnotherObjectKeepTheFirstOfTwoSectionsWithOneNameAddressed) {
    // Removing the 8-byte key line moves the second [A] onto the first one's offset.
    fs::path path = File("kkkkk=1\n[A]\na=1\n[A]\na=2\n");
    IniFile first(path.string());
    IniFile second(path.string());
    EXPECT_EQ(first.GetValue("A", "a"), "1");
    ASSERT_TRUE(second.RemoveKey("", "kkkkk"));

    EXPECT_EQ(first.GetValue("A", "a"), "1");
    EXPECT_EQ(first.GetKeyList("A"), std::vector<std::string>{"a"});
    ASSERT_TRUE(first.SetValue("A", "n", "3"));
    ASSERT_TRUE(first.RemoveKey("A", "a"));
    EXPECT_EQ(ReadFile(path), "[A]\nn=3\n[A]\na=2\n");

    // The first object's own edits moved the second [A]; the other object still finds the first.
    EXPECT_EQ(second.GetValue("A", "n"), "3");
    ASSERT_TRUE(second.SetValue("A", "n", "4"));
    EXPECT_EQ(ReadFile(path), "[A]\nn=4\n[A]\na=2\n");
}

TEST_F(IniFileTest, AnOldSectionOffsetInsideALineIsNoHeader) {
    fs::path path = File("[B]\nk=1\n[A]\nk=1\n");
    IniFile first(path.string());
    IniFile second(path.string());
    EXPECT_EQ(first.GetValue("A", "k"), "1");
    // The first object's offset of [A] now falls on the "[A]" at the end of the value.
    ASSERT_TRUE(second.SetValue("B", "k", "ab[A]"));
    ASSERT_EQ(ReadFile(path), "[B]\nk=ab[A]\n[A]\nk=1\n");

    EXPECT_EQ(first.GetValue("A", "k"), "1");
    EXPECT_EQ(first.GetKeyList("A"), std::vector<std::string>{"k"});
    ASSERT_TRUE(first.SetValue("A", "n", "2"));
    EXPECT_EQ(ReadFile(path), "[B]\nk=ab[A]\n[A]\nk=1\nn=2\n");

    // A file that begins with a byte order mark has its first header right behind it.
    WriteFile(path, kBom + "[A]\nk=3\n");
    EXPECT_EQ(first.GetValue("A", "k"), "3");
    EXPECT_EQ(first.GetValue("A", "k"), "3");
    ASSERT_TRUE(first.SetValue("A", "k", "4"));
    EXPECT_EQ(ReadFile(path), kBom + "[A]\nk=4\n");
}

TEST_F(IniFileTest, OwnEditsKeepAddressingTheFirstOfTwoSectionsWithOneName) {
    // Removing the 8-byte key line moves the second [S] onto the first one's former offset.
    fs::path path = File("[A]\nkkkkk=1\n[S]\ns=1\n[S]\ns=2\n");
    IniFile ini(path.string());
    ASSERT_TRUE(ini.RemoveKey("A", "kkkkk"));
    EXPECT_EQ(ini.GetValue("S", "s"), "1");
    ASSERT_TRUE(ini.SetValue("A", "kkkkk", "1"));
    EXPECT_EQ(ini.GetValue("S", "s"), "1");
    ASSERT_TRUE(ini.SetValue("S", "s", "3"));
    EXPECT_EQ(ReadFile(path), "[A]\nkkkkk=1\n[S]\ns=3\n[S]\ns=2\n");
}

TEST_F(IniFileTest, FileThatCannotBeOpenedGivesEmptyResults) {
    for (fs::path path : {home() / "missing-folder" / "x.ini", home()}) {
        IniFile ini(path.string());
        bool found = true;
        EXPECT_EQ(ini.GetValue("S", "k", found), "");
        EXPECT_FALSE(found);
        EXPECT_EQ(ini.GetInt("S", "k", 7), 7);
        EXPECT_EQ(ini.GetString("S", "k", "d"), "d");
        EXPECT_FALSE(ini.SetValue("S", "k", "v"));
        EXPECT_FALSE(ini.RemoveSection("S"));
        EXPECT_FALSE(ini.RemoveKey("S", "k"));
        EXPECT_TRUE(ini.GetKeyList("S").empty());
        EXPECT_TRUE(ini.GetSectionNameList().empty());
    }
    EXPECT_FALSE(fs::exists(home() / "missing-folder"));
}

TEST_F(IniFileTest, APathThatCouldNotBeOpenedKeepsNothingOfThePreviousFile) {
    fs::path old = File("[A]\nk=1\n[Z]\nz=1\n");
    IniFile ini(old.string());
    EXPECT_EQ(ini.GetValue("Z", "z"), "1");

    // The folder appears after the path was set; the old file's [Z] offset now holds the second [Z].
    fs::path later = home() / "later" / "b.ini";
    ini.SetFileName(later.string());
    fs::create_directory(later.parent_path());
    WriteFile(later, "[Z]\nz=2\n[Z]\nz=3\n");
    EXPECT_EQ(ini.GetValue("Z", "z"), "2");
    ASSERT_TRUE(ini.SetValue("Z", "n", "4"));
    EXPECT_EQ(ReadFile(later), "[Z]\nz=2\nn=4\n[Z]\nz=3\n");
}

TEST_F(IniFileTest, FileRemovedAfterConstructionIsNotRecreatedByReadsOrRemovals) {
    fs::path path = File("[S]\nk=v\n");
    IniFile ini(path.string());
    fs::remove(path);
    EXPECT_EQ(ini.GetValue("S", "k"), "");
    EXPECT_FALSE(ini.RemoveKey("S", "k"));
    EXPECT_FALSE(ini.RemoveSection("S"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(ini.SetValue("S", "k", "w"));
    EXPECT_EQ(ReadFile(path), "\n[S]\nk=w\n");
}

TEST_F(IniFileTest, SetFileNameNeverDestroysAnExistingFile) {
    fs::path other = home() / "other.ini";
    WriteFile(other, "[X]\nx=1\n");
    IniFile ini(File("[S]\nk=v\n").string());
    ini.SetFileName(other.string());
    EXPECT_EQ(ini.GetFileName(), other.string());
    EXPECT_EQ(ini.GetValue("X", "x"), "1");
    EXPECT_EQ(ReadFile(other), "[X]\nx=1\n");
}

// Bytes this process has read from files so far.
uint64_t BytesRead() {
    std::string io = ReadFile("/proc/self/io");
    size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

TEST_F(IniFileTest, ReadingEveryKeyOfALongFileReadsItAboutOnce) {
    // An option file turned into a document: every key listed, then looked up one by one. Bytes
    // read must grow with the file, not with the file times its keys.
    if (BytesRead() == 0)
        GTEST_SKIP() << "no read counter for this process";
    for (const bool oneSection : {true, false}) {
        SCOPED_TRACE(oneSection ? "one long section" : "a section for each key");
        uint64_t bytesPerKey[2] = {};
        for (int round = 0; round < 2; ++round) {
            const int keys = round == 0 ? 5000 : 20000;
            const int sections = oneSection ? 1 : keys;
            std::string content = "; options\n";
            for (int s = 0, k = 0; s < sections; ++s) {
                content += "[Section" + std::to_string(s) + "]\n";
                for (int i = 0; i < keys / sections; ++i, ++k)
                    content += "Key" + std::to_string(k) + " = value " + std::to_string(k) + "\n";
            }
            fs::path path = File(content);
            IniFile ini(path.string());
            const uint64_t before = BytesRead();
            int seen = 0;
            for (const std::string& section : ini.GetSectionNameList()) {
                for (const std::string& key : ini.GetKeyList(section)) {
                    ASSERT_EQ(ini.GetString(section, key, "missing"), "value " + key.substr(3));
                    ++seen;
                }
            }
            ASSERT_EQ(seen, keys);
            bytesPerKey[round] = (BytesRead() - before) / uint64_t(keys);
        }
        EXPECT_LT(bytesPerKey[1], 2 * bytesPerKey[0])
            << "bytes read per key: " << bytesPerKey[0] << " for 5000 keys, " << bytesPerKey[1] << " for 20000";
    }
}

TEST_F(IniFileTest, KeyIndexFollowsChangesMadeThroughOtherObjectsAndBehindItsBack) {
    fs::path path = File("[S]\na=1\nb=2\nc=3\n");
    IniFile reader(path.string());
    IniFile writer(path.string());
    EXPECT_EQ(reader.GetValue("S", "b"), "2");
    // Same size, same place: only the value changed.
    ASSERT_TRUE(writer.SetValue("S", "b", "9"));
    EXPECT_EQ(reader.GetValue("S", "b"), "9");
    // Lines moved by a removal; a key that was missing is added with the same length.
    ASSERT_TRUE(writer.RemoveKey("S", "a"));
    ASSERT_TRUE(writer.SetValue("S", "d", "4"));
    EXPECT_EQ(reader.GetValue("S", "c"), "3");
    EXPECT_EQ(reader.GetValue("S", "d"), "4");
    bool found = true;
    reader.GetValue("S", "a", found);
    EXPECT_FALSE(found);
    // Rewritten by another program, first as another file at the same path, then in place.
    WriteFile(path, "[S]\nc=7\nb=8\n");
    EXPECT_EQ(reader.GetValue("S", "b"), "8");
    EXPECT_EQ(reader.GetValue("S", "c"), "7");
    {
        std::ofstream inPlace(path, std::ios::in | std::ios::out);
        inPlace << "[S]\nb=5\nc=6\n";
    }
    EXPECT_EQ(reader.GetValue("S", "b"), "5");
    EXPECT_EQ(reader.GetValue("S", "c"), "6");
    // Duplicates: the first line of a key is the one read.
    WriteFile(path, "[S]\nk=first\nK=second\n[s]\nk=other\n");
    EXPECT_EQ(reader.GetValue("s", "K"), "first");
}

TEST_F(IniFileTest, PipesAndDevicesAreNeverOpenedAsIniFiles) {
    // Opening a pipe for reading waits for a writer: the file counts as one that cannot be opened.
    fs::path pipe = home() / "pipe.ini";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {pipe.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        IniFile ini(path);
        bool found = true;
        EXPECT_EQ(ini.GetValue("S", "k", found), "");
        EXPECT_FALSE(found);
        EXPECT_EQ(ini.GetInt("S", "k", 3), 3);
        EXPECT_TRUE(ini.GetSectionNameList().empty());
        EXPECT_TRUE(ini.GetKeyList("S").empty());
        EXPECT_FALSE(ini.SetValue("S", "k", "v"));
        EXPECT_FALSE(ini.RemoveKey("S", "k"));
        EXPECT_FALSE(ini.RemoveSection("S"));
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// While it lives, no file of the process may grow beyond `bytes`: as on a disk that is full.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        m_Set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_Old);
        ::signal(SIGXFSZ, m_OldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return m_Set; }

private:
    rlimit m_Old{};
    sighandler_t m_OldHandler = SIG_DFL;
    bool m_Set = false;
};

// An edit that lengthens the file while the disk has no room for it is refused before it writes a
// byte: otherwise the file is cut short where the room ran out, and the keys behind the edited line
// are lost. An edit that does not lengthen the file still works.
TEST_F(IniFileTest, AnEditThatFindsNoRoomLeavesTheFileAsItWas) {
    const std::string before = "[A]\na=1\n[B]\nb=2\nc=3\n";
    const struct {
        const char* name;
        std::function<bool(IniFile&)> edit;
        bool result;
        std::string after;
    } cases[] = {
        {"longer value", [](IniFile& f) { return f.SetValue("A", "a", std::string(200, 'x')); }, false, before},
        {"new key", [](IniFile& f) { return f.SetValue("B", "n", std::string(100, 'y')); }, false, before},
        {"new section", [](IniFile& f) { return f.SetValue("C", "k", std::string(100, 'z')); }, false, before},
        {"shorter value", [](IniFile& f) { return f.SetValue("B", "b", ""); }, true, "[A]\na=1\n[B]\nb=\nc=3\n"},
        {"removal", [](IniFile& f) { return f.RemoveKey("B", "b"); }, true, "[A]\na=1\n[B]\nc=3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = File(before);
        IniFile ini(path.string());
        bool result = !c.result;
        {
            FileSizeLimit limit(before.size() + 8);
            ASSERT_TRUE(limit.Set());
            result = c.edit(ini);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ReadFile(path), c.after);
        EXPECT_EQ(ini.GetValue("B", "c"), "3");
    }
}

TEST_F(IniFileTest, OnlyStoresThatCouldNotReachTheFileCountAsFailed) {
    const std::string before = "[A]\na=1\n";
    const struct {
        const char* name;
        std::function<bool(IniFile&)> edit;
        rlim_t limit; // 0: none
        uint64_t failed;
    } cases[] = {
        {"stored", [](IniFile& f) { return f.SetValue("A", "b", "2"); }, 0, 0},
        {"line break in the value", [](IniFile& f) { return f.SetValue("A", "b", "\n    "); }, 0, 0},
        {"equals sign in the key", [](IniFile& f) { return f.SetValue("A", "b=c", "2"); }, 0, 0},
        {"bracket in the section", [](IniFile& f) { return f.SetValue("A]", "b", "2"); }, 0, 0},
        {"no room on the disk", [](IniFile& f) { return f.SetValue("A", "b", std::string(100, 'x')); },
         before.size() + 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini(File(before).string());
        bool result;
        if (c.limit != 0) {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.Set());
            result = c.edit(ini);
        } else {
            result = c.edit(ini);
        }
        EXPECT_EQ(result, c.failed == 0 && std::string(c.name) == "stored");
        EXPECT_EQ(ini.FailedStores(), c.failed);
    }
    // A path under a file: nothing can be created there.
    IniFile unreachable((File(before) / "inner.ini").string());
    EXPECT_FALSE(unreachable.SetValue("A", "b", "2"));
    EXPECT_EQ(unreachable.FailedStores(), 1u);
}

// An edit of a file that is already larger than the room left is cut part-way through moving the
// rest of the file along. The answer is false and the file is the old one byte for byte, not the
// new line followed by a stretch of moved text and then the old bytes again; once there is room,
// the same edit is made.
TEST_F(IniFileTest, AnEditCutPartWayLeavesTheOldFileByteForByte) {
    std::string before;
    for (int i = 0; i < 200; ++i)
        before += "[S" + std::to_string(i) + "]\nk=" + std::string(20, 'v') + "\n";
    const struct {
        const char* name;
        std::function<bool(IniFile&)> edit;
        std::function<bool(IniFile&)> check;
    } cases[] = {
        {"shorter value", [](IniFile& f) { return f.SetValue("S1", "k", "x"); },
         [](IniFile& f) { return f.GetValue("S1", "k") == "x"; }},
        {"value of the same length", [](IniFile& f) { return f.SetValue("S1", "k", std::string(20, 'w')); },
         [](IniFile& f) { return f.GetValue("S1", "k") == std::string(20, 'w'); }},
        {"longer value", [](IniFile& f) { return f.SetValue("S1", "k", std::string(40, 'w')); },
         [](IniFile& f) { return f.GetValue("S1", "k") == std::string(40, 'w'); }},
        {"new key", [](IniFile& f) { return f.SetValue("S2", "n", "1"); },
         [](IniFile& f) { return f.GetValue("S2", "n") == "1"; }},
        {"removed key", [](IniFile& f) { return f.RemoveKey("S1", "k"); },
         [](IniFile& f) { return f.GetKeyList("S1").empty(); }},
        {"removed section", [](IniFile& f) { return f.RemoveSection("S1"); },
         [](IniFile& f) { return f.GetSectionNameList().size() == 199; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = File(before);
        IniFile ini(path.string());
        bool result = true;
        {
            FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.Set());
            result = c.edit(ini);
        }
        EXPECT_FALSE(result);
        const std::string after = ReadFile(path);
        EXPECT_TRUE(after == before) << "first changed byte at "
                                     << std::mismatch(after.begin(), after.end(), before.begin(), before.end())
                                                .first -
                                            after.begin();
        for (int i : {0, 1, 2, 100, 199})
            EXPECT_EQ(ini.GetValue("S" + std::to_string(i), "k"), std::string(20, 'v')) << i;
        EXPECT_TRUE(c.edit(ini));
        EXPECT_TRUE(c.check(ini));
        EXPECT_EQ(ini.GetValue("S199", "k"), std::string(20, 'v'));
    }
}

TEST_F(IniFileTest, LongLinesAndManySectionsAreHandled) {
    std::string content;
    for (int i = 0; i < 300; ++i)
        content += "[S" + std::to_string(i) + "]\nk=" + std::string(static_cast<size_t>(i) * 37, 'v') + "\n";
    fs::path path = File(content);
    IniFile ini(path.string());
    EXPECT_EQ(ini.GetValue("s299", "k"), std::string(299 * 37, 'v'));
    ASSERT_TRUE(ini.SetValue("S150", "k", "short"));
    EXPECT_EQ(ini.GetValue("S150", "k"), "short");
    EXPECT_EQ(ini.GetValue("S299", "k"), std::string(299 * 37, 'v'));
    EXPECT_EQ(ini.GetSectionNameList().size(), 300u);
}

} // namespace
