// Ini lookups over real files, and the registry that answers success and stores nothing.

#include "MrlWinFixture.h"

#include "MrlWin/MrlWin.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mrlwin::test {
namespace {

struct IniCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    int expected; // the default is -99
};

class IniLookups : public MrlWinTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniLookups, GetPrivateProfileIntFindsTheFirstMatchingLine) {
    const IniCase& c = GetParam();
    pellix::test::WriteFile(file("settings.ini"), c.text);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt(c.section, c.key, -99, file("settings.ini").c_str())),
              c.expected);
    EXPECT_EQ(CountLines('I', std::string(c.key) + " is not found"), c.expected == -99 ? 1 : 0);
}

const std::string kLongLine = "k=" + std::string(1100, '7') + "\nk=8\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, IniLookups,
    ::testing::Values(IniCase{"SectionIsIgnored", "[A]\nv=1\n[B]\nv=2\n", "B", "v", 1},
                      IniCase{"LongerKeyIsSkipped", "offset.300=7\noffset=3\n", "S", "offset", 3},
                      IniCase{"LongerKeyIsFound", "offset.300=7\noffset=3\n", "S", "offset.300", 7},
                      IniCase{"LastLineWithoutLineEnd", "a=1\nk=9", "S", "k", 9},
                      IniCase{"BlankBeforeEqualsNeverMatches", "k = 4\n", "S", "k", -99},
                      IniCase{"BlankAfterEqualsIsAllowed", "rate= 5\n", "S", "rate", 5},
                      IniCase{"TrailingTextIsIgnored", "rate=5abc\n", "S", "rate", 5},
                      IniCase{"Negative", "rate=-12\n", "S", "rate", -12},
                      IniCase{"LeadingBlankNeverMatches", " rate=5\n", "S", "rate", -99},
                      IniCase{"CaseSensitive", "Rate=5\n", "S", "rate", -99},
                      IniCase{"NoDigits", "rate=x\nrate=6\n", "S", "rate", 6},
                      IniCase{"CarriageReturnLines", "a=1\r\nrate=17\r\n", "S", "rate", 17},
                      IniCase{"OverflowIsClamped", "big=99999999999999999999\n", "S", "big", 2147483647},
                      IniCase{"UnderflowIsClamped", "small=-99999999999999999999\n", "S", "small",
                              -2147483647 - 1},
                      // An over-long line is read to its end and never matches; the search goes on.
                      IniCase{"OverlongLineIsSkipped", kLongLine, "S", "k", 8},
                      IniCase{"Missing", "a=1\n", "S", "k", -99}, IniCase{"EmptyFile", "", "S", "k", -99}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MrlWinTest, AMissingIniFileAnswersTheDefaultWithAWarning) {
    const std::string path = file("none.ini");
    EXPECT_EQ(GetPrivateProfileInt("S", "k", 31, path.c_str()), 31);
    EXPECT_EQ(CountLines('W', path + " cannot open"), 1);
}

TEST(Registry, EveryCallSucceedsAndLeavesTheOutputsAlone) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Morrow\\MrlMocr\\", 0, 0xF003F, &key), 0);
    EXPECT_EQ(key, nullptr);
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "x", 0, nullptr, 0, 0xF003F, nullptr, &key, &disposition), 0);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(disposition, 0u);
    DWORD data = 0x1234;
    DWORD size = 4;
    DWORD type = 9;
    EXPECT_EQ(RegQueryValueEx(key, "DebugOCR", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size), 0);
    EXPECT_EQ(data, 0x1234u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, 9u);
    EXPECT_EQ(RegSetValueEx(key, "v", 0, 4, reinterpret_cast<const BYTE*>(&data), 4), 0);
    char name[8] = "same";
    DWORD nameSize = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "same");
    EXPECT_EQ(nameSize, sizeof name);
    EXPECT_EQ(RegDeleteKey(key, "x"), 0);
    EXPECT_EQ(RegDeleteValue(key, "v"), 0);
    EXPECT_EQ(RegCloseKey(key), 0);
}

} // namespace
} // namespace mrlwin::test
