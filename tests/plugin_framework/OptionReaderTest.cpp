// The option reader: look-ups in the core's option documents without regard to letter case, the
// plug-in's own ini file converted to XML, and the value rules of the three look-up kinds.

#include "PluginIniFileReader.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

namespace pellix::test {
namespace {

const char* GenericOptions = "<GenericOptions>\n"
                             "  <Imaging>\n"
                             "    <FrontColor>BlueWhite</FrontColor>\n"
                             "    <Empty></Empty>\n"
                             "    <Count>  42 apples</Count>\n"
                             "    <Letters>abc</Letters>\n"
                             "    <Flag>TRUE</Flag>\n"
                             "    <One>1</One>\n"
                             "    <Yes>yes</Yes>\n"
                             "  </Imaging>\n"
                             "</GenericOptions>\n";

class OptionReaderTest : public TempHomeTest {
protected:
    PluginIniFileReader XmlReader(const std::string& text, std::string root = "GenericOptions") {
        PluginIniFileReader reader;
        std::string xml = text;
        reader.Read(xml, root);
        return reader;
    }
};

TEST_F(OptionReaderTest, FindsOptionsWhateverTheirLetterCase) {
    PluginIniFileReader reader = XmlReader(GenericOptions);
    EXPECT_EQ(reader.GetString("IMAGING", "frontcolor", "none"), "BlueWhite");
    EXPECT_EQ(reader.GetString("imaging", "FRONTCOLOR"), "BlueWhite");
    EXPECT_EQ(reader.GetValue("/GENERICOPTIONS/imaging/FrontColor"), "BlueWhite");
    EXPECT_EQ(reader.GetString("Imaging", "Missing", "none"), "none");
    EXPECT_EQ(reader.GetString(nullptr, "FrontColor", "none"), "") << "null section gives the empty text";
    EXPECT_EQ(reader.GetString("Imaging", nullptr, "none"), "");
    EXPECT_EQ(reader.GetString("Imaging", "Missing", nullptr), "");
}

TEST_F(OptionReaderTest, ValueRulesOfEachLookupKind) {
    PluginIniFileReader reader = XmlReader(GenericOptions);
    struct Row {
        const char* key;
        std::string text;
        bool flag;
        int number;
    };
    // Defaults used: text "dflt", flag true, number -9.
    const Row rows[] = {
        {"Empty", "dflt", true, -9},
        {"Missing", "dflt", true, -9},
        {"Flag", "TRUE", true, 0},
        {"One", "1", false, 1},
        {"Yes", "yes", false, 0},
        {"Count", "  42 apples", false, 42},
        {"Letters", "abc", false, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(reader.GetString("Imaging", row.key, "dflt"), row.text) << row.key;
        EXPECT_EQ(reader.GetBool("Imaging", row.key, true), row.flag) << row.key;
        EXPECT_EQ(reader.GetInt("Imaging", row.key, -9), row.number) << row.key;
    }
    EXPECT_FALSE(reader.GetBool("Imaging", "Missing"));
    EXPECT_EQ(reader.GetInt("Imaging", "Missing"), 0);
    EXPECT_EQ(PluginIniFileReader().GetString("a", "b", "fresh"), "fresh");
}

// A number beyond the range of an int reads as the nearest one it can hold, never as a value
// wrapped around (3000000000 would otherwise come back negative).
TEST_F(OptionReaderTest, NumbersBeyondAnIntReadAsItsLimit) {
    WriteFile(home() / "plug.ini", "[Limits]\nHuge=3000000000\nLow=-3000000000\nEndless=99999999999999999999999\n"
                                   "Top=2147483647\nBottom=-2147483648\nPlain=  -17 s\n");
    PluginIniFileReader reader;
    reader.Read((home() / "plug.ini").c_str());
    const std::pair<const char*, int> rows[] = {
        {"Huge", INT_MAX}, {"Low", INT_MIN}, {"Endless", INT_MAX}, {"Top", INT_MAX}, {"Bottom", INT_MIN}, {"Plain", -17},
    };
    for (const auto& [key, number] : rows)
        EXPECT_EQ(reader.GetInt("Limits", key, 5), number) << key;
}

TEST_F(OptionReaderTest, LowerCasesTagsOnlyUpToTheRootsEnd) {
    std::string xml = "<Root>\n  <A X=\"Y\">Value</A>\n</Root>\n<After>Tail</After>";
    EXPECT_EQ(toLowerByXML(xml), "<root>\n  <a x=\"y\">Value</a>\n</root>\n<After>Tail</After>");
    EXPECT_EQ(xml, "<Root>\n  <A X=\"Y\">Value</A>\n</Root>\n<After>Tail</After>") << "argument unchanged";
    for (std::string odd : {std::string(""), std::string("plain"), std::string("<open"), std::string("  <A>x</A>")})
        EXPECT_NO_THROW(toLowerByXML(odd));
}

// A section named like the root must not hide the options after it.
TEST_F(OptionReaderTest, SectionNamedLikeTheRootHidesNothing) {
    WriteFile(home() / "plug.ini", "[IniOptions]\nA=1\n[Later]\nKey=late\n");
    PluginIniFileReader reader;
    reader.Read((home() / "plug.ini").c_str());
    EXPECT_EQ(reader.GetValue("/IniOptions/Later/Key"), "late");
    EXPECT_EQ(reader.GetValue("/IniOptions/IniOptions/A"), "1");
}

TEST_F(OptionReaderTest, ConvertsAnIniFileToTheXmlShape) {
    WriteFile(home() / "plug.ini", "Loose=before any section\n"
                                   "[Imaging]\n"
                                   "Front Color=true\n"
                                   "# comment=no\n"
                                   "; other=no\n"
                                   "  // third=no\n"
                                   "no equals sign\n"
                                   "url//part=no\n"
                                   "Less=a<b & c &lt; d\n"
                                   "Twice=first\n"
                                   "Twice=second\n"
                                   "[Front Image]\n"
                                   "Color Mode=Grey\n"
                                   "[imaging]\n"
                                   "Ignored=yes\n");
    PluginIniFileReader reader;
    std::string xml = reader.ConvertIniFileToXmlString((home() / "plug.ini").string(), "IniOptions");
    EXPECT_EQ(xml, "<IniOptions>\n"
                   "  <Imaging>\n"
                   "    <Front__Color>true</Front__Color>\n"
                   "    <Less>a&lt;b &amp; c &lt; d</Less>\n"
                   "    <Twice>first</Twice>\n"
                   "    <Twice>first</Twice>\n"
                   "  </Imaging>\n"
                   "  <Front__Image>\n"
                   "    <Color__Mode>Grey</Color__Mode>\n"
                   "  </Front__Image>\n"
                   "  <imaging>\n"
                   "    <Front__Color>true</Front__Color>\n"
                   "    <Less>a&lt;b &amp; c &lt; d</Less>\n"
                   "    <Twice>first</Twice>\n"
                   "    <Twice>first</Twice>\n"
                   "  </imaging>\n"
                   "</IniOptions>\n");

    reader.Read((home() / "plug.ini").c_str());
    EXPECT_EQ(reader.GetValue("/IniOptions/front__image/color__mode"), "Grey");
    EXPECT_EQ(reader.GetValue("/IniOptions/Imaging/Less"), "a<b & c < d");
    // File mode answers from the file itself, with the names as the file writes them.
    EXPECT_EQ(reader.GetString("FRONT IMAGE", "color mode", "none"), "Grey");
    EXPECT_EQ(reader.GetString("Imaging", "Missing", "none"), "none");
    EXPECT_TRUE(reader.GetBool("imaging", "front color"));
}

// Values are read by section name, which the ini file trims: a section named with blanks at an end
// would get another section's values, or none, and is left out as well.
TEST_F(OptionReaderTest, NamesHoldingWhiteSpaceAreLeftOutAndTheRestStaysXml) {
    WriteFile(home() / "plug.ini", "[Scan\t]\nSpeed=5\n[Other]\nKey=7\nMax\tSpeed=9\n[Line\rEnd]\nK=1\n"
                                   "[Other ]\nKey=8\n[ Lead]\nK=2\n");
    PluginIniFileReader reader;
    std::string xml = reader.ConvertIniFileToXmlString((home() / "plug.ini").string(), "IniOptions");
    EXPECT_EQ(xml, "<IniOptions>\n  <Other>\n    <Key>7</Key>\n  </Other>\n</IniOptions>\n");

    reader.Read((home() / "plug.ini").c_str());
    EXPECT_EQ(reader.GetValue("/IniOptions/other/key"), "7");
    EXPECT_EQ(reader.GetInt("Other", "Key", -1), 7);
}

// A "/" in a name would be a step of the path ("[s/t]" an element s holding t, "[/lead]" one more
// lead) and a "[" or "]" an index: such sections and keys are left out, so that they neither hide
// the section of that name that follows nor answer in its place.
TEST_F(OptionReaderTest, NamesThatWouldBePathStepsOrIndexesAreLeftOut) {
    WriteFile(home() / "plug.ini", "[s/t]\nu=1\n[s]\nx=2\n[k]\np/q=3\nv[1]=6\nr=4\n[/lead]\na=8\n[lead]\na=9\n"
                                   "[i[2]]\nz=5\n");
    PluginIniFileReader reader;
    std::string xml = reader.ConvertIniFileToXmlString((home() / "plug.ini").string(), "IniOptions");
    EXPECT_EQ(xml, "<IniOptions>\n"
                   "  <s>\n    <x>2</x>\n  </s>\n"
                   "  <k>\n    <r>4</r>\n  </k>\n"
                   "  <lead>\n    <a>9</a>\n  </lead>\n"
                   "</IniOptions>\n");

    reader.Read((home() / "plug.ini").c_str());
    const std::pair<const char*, const char*> lookups[] = {
        {"/IniOptions/s/x", "2"}, {"/IniOptions/lead/a", "9"}, {"/IniOptions/k/r", "4"},
        {"/IniOptions/s/t/u", ""}, {"/IniOptions/k/p/q", ""}};
    for (auto [path, value] : lookups)
        EXPECT_EQ(reader.GetValue(path), value) << path;
    // The file itself still answers for them by name.
    EXPECT_EQ(reader.GetString("s/t", "u", "none"), "1");
    EXPECT_EQ(reader.GetString("k", "p/q", "none"), "3");
}

TEST_F(OptionReaderTest, MissingIniFileReadsAsEmpty) {
    PluginIniFileReader reader;
    auto path = home() / "absent.ini";
    reader.Read(path.c_str());
    EXPECT_EQ(reader.GetString("A", "B", "d"), "d");
    EXPECT_EQ(reader.ConvertIniFileToXmlString(path.string(), "IniOptions"), "<IniOptions>\n</IniOptions>\n");
}

} // namespace
} // namespace pellix::test
