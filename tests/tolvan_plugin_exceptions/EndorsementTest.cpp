// Rear endorsement: the ink-jet font and print flags read from the options, the endorse mode the
// core is told, the position an endorsement document asks for, and the text sent for an item.

#include "Endorsement.h"
#include "PluginIniFileReader.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace pellix::test::tolvan {
namespace {

using namespace TolvanPlugin;

class InkjetOptions : public TempHomeTest {
protected:
    InkjetSetup SetupFrom(const std::string& unique, const std::string& generic, const EndorseDevice& device = {}) {
        const auto uniqueFile = home() / "unique.ini";
        const auto genericFile = home() / "generic.ini";
        WriteFile(uniqueFile, unique);
        WriteFile(genericFile, generic);
        PluginIniFileReader uniqueReader, genericReader;
        uniqueReader.Read(uniqueFile.c_str());
        genericReader.Read(genericFile.c_str());
        InkjetSetup setup;
        setup.rearStampFile = "kept.bmp";
        setup.rearStampPosition = 33;
        setup.endorsementOffset = 44;
        SetupInkjet(uniqueReader, genericReader, device, setup);
        return setup;
    }
};

TEST_F(InkjetOptions, TheFontTakesItsOptionsWithinTheirRanges) {
    const std::tuple<const char*, int> heights[] = {{"0", 12}, {"40", 12}, {"1", 1}, {"39", 39}, {"-3", 12}};
    for (const auto& [height, expected] : heights)
        EXPECT_EQ(SetupFrom(std::string("[SkApiFont]\nHeight=") + height + "\n", "").font.height, expected) << height;
    SKAPI_FONT font = SetupFrom("[skapifont]\nWidth=7\nWeight=BOLD\nItalic=true\nUnderline=TRUE\nCharacterSet=thai\n"
                            "CharacterFamily=swiss\nFontFaceName=Courier New\n",
                            "")
                          .font;
    EXPECT_EQ(font.width, 7);
    EXPECT_EQ(font.weight, 1);
    EXPECT_EQ(font.italic, 1u);
    EXPECT_EQ(font.underline, 1u);
    EXPECT_EQ(font.characterSet, 11);
    EXPECT_EQ(font.characterFamily, 4);
    EXPECT_STREQ(font.faceName, "Courier New");
    font = SetupFrom("[SkApiFont]\nWeight=Heavy\nCharacterSet=Latin\n", "").font;
    EXPECT_EQ(font.weight, 0);
    EXPECT_EQ(font.characterSet, 3);
    EXPECT_EQ(font.characterFamily, 0) << "Default";
    EXPECT_STREQ(font.faceName, "Helvetica");
    EXPECT_EQ(font.height, 12);
    font = SetupFrom("[SkApiFont]\nFontFaceName=" + std::string(300, 'F') + "\n", "").font;
    EXPECT_EQ(std::string(font.faceName), std::string(255, 'F')) << "cut to fit, terminated";
}

TEST_F(InkjetOptions, CharacterSetsAndFamiliesHaveTheirNumbers) {
    const char* const sets[] = {"ANSI", "BALTIC", "CHINESE", "DEFAULT", "EASTEUROPE", "GREEK",
                                "OEM",  "CYRILLIC", "TURKISH", "ARABIC", "HEBREW",     "THAI"};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(CharacterSetNumber(sets[i]), i) << sets[i];
    const char* const families[] = {"NONE", "DECORATIVE", "ROMAN", "SCRIPT", "SWISS", "MODERN"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(CharacterFamilyNumber(families[i]), i) << families[i];
    EXPECT_EQ(CharacterFamilyNumber("Default"), 0);
}

TEST_F(InkjetOptions, TheRearStampTakesItsFileAndAPositionWithinItsRange) {
    InkjetSetup setup = SetupFrom("", "[OptionalDevices]\nNeedRearStamp=true\n[RearStamp]\nStampFile1=/s/stamp.bmp\n"
                                  "StaticPosition=-1\n");
    EXPECT_EQ(setup.printEnable, 1u);
    EXPECT_EQ(setup.rearStampFile, "/s/stamp.bmp");
    EXPECT_EQ(setup.rearStampPosition, 0);
    EXPECT_EQ(setup.logLines, std::vector<std::string>{"ERROR: This transport does not support trail edge "
                                                       "triggered positioning. Zone #1 will be used."});
    EXPECT_EQ(SetupFrom("", "[OptionalDevices]\nNeedRearStamp=true\n[RearStamp]\nStaticPosition=181\n").rearStampPosition, 0);
    EXPECT_EQ(SetupFrom("", "[OptionalDevices]\nNeedRearStamp=true\n[RearStamp]\nStaticPosition=180\n").rearStampPosition,
              180);
    setup = SetupFrom("", "[RearStamp]\nStampFile1=/s/other.bmp\nStaticPosition=9\n");
    EXPECT_EQ(setup.printEnable, 0u);
    EXPECT_EQ(setup.rearStampFile, "kept.bmp") << "kept without NeedRearStamp";
    EXPECT_EQ(setup.rearStampPosition, 33);
}

TEST_F(InkjetOptions, DotrixEndorsementNeedsTheDotrixEndorser) {
    EndorseDevice dotrix;
    dotrix.dotrixPresent = 1;
    InkjetSetup setup = SetupFrom("[Inkjet]\nUseDotrixEndorse=true\n", "[OptionalDevices]\nNeedRearEndorser=true\n", dotrix);
    EXPECT_TRUE(setup.inkjetEndorsementEnabled);
    EXPECT_EQ(setup.printEnable, PrintDotrix | PrintLeadingEdge);
    EXPECT_EQ(setup.mode, EndorseMode::CurrentItem);
    EXPECT_EQ(setup.logLines, std::vector<std::string>{"Enabling DotrixEndorse"});

    EndorseDevice plain;
    plain.transportSpeed = 75;
    setup = SetupFrom("[Inkjet]\nUseDotrixEndorse=true\n", "[OptionalDevices]\nNeedRearEndorser=true\n", plain);
    EXPECT_FALSE(setup.inkjetEndorsementEnabled);
    EXPECT_EQ(setup.printEnable, PrintLeadingEdge);
    EXPECT_EQ(setup.mode, EndorseMode::NextItem);
    EXPECT_TRUE(setup.beforeUpstreamData);
    EXPECT_EQ(setup.logLines, std::vector<std::string>{"Dotrix is not present"});

    plain.transportSpeed = 74;
    setup = SetupFrom("", "[OptionalDevices]\nNeedRearEndorser=true\n", plain);
    EXPECT_EQ(setup.mode, EndorseMode::NextItem);
    EXPECT_FALSE(setup.beforeUpstreamData);
    EXPECT_EQ(SetupFrom("", "").mode, EndorseMode::None) << "no rear endorser, no mode";
}

TEST_F(InkjetOptions, QualityEdgeAndOffsetApplyToTheRearEndorser) {
    const std::string endorser = "[OptionalDevices]\nNeedRearEndorser=true\n";
    EndorseDevice oneLine;
    oneLine.maxLines = 1;
    EXPECT_EQ(SetupFrom("[Inkjet]\nAGPQuality=High\n", endorser, oneLine).printEnable, PrintLeadingEdge)
        << "one line: no quality";
    EXPECT_EQ(SetupFrom("[Inkjet]\nAGPQuality=High\n", endorser).printEnable, PrintHighQuality | PrintLeadingEdge);
    EXPECT_EQ(SetupFrom("[Inkjet]\nAGPQuality=draft\n", endorser).printEnable, PrintDraftQuality | PrintLeadingEdge);
    EXPECT_EQ(SetupFrom("[Inkjet]\nPrintEdge=trailing\n", endorser).printEnable, PrintTrailingEdge);
    InkjetSetup setup = SetupFrom("[Inkjet]\nPrintEdge=Sideways\nEndorsementOffset=181\n", endorser);
    EXPECT_EQ(setup.printEnable, PrintLeadingEdge);
    EXPECT_EQ(setup.endorsementOffset, 0);
    EXPECT_EQ(setup.logLines, std::vector<std::string>{"PrintEdge Sideways is invalid, setting print edge to leading"});
    EXPECT_EQ(SetupFrom("[Inkjet]\nEndorsementOffset=180\n", endorser).endorsementOffset, 180);
    EXPECT_EQ(SetupFrom("[Inkjet]\nEndorsementOffset=10\n", "").endorsementOffset, 44) << "kept without the endorser";
}

TEST_F(InkjetOptions, VirtualEndorsementForAQmarkOrAnElectronicEndorserAndNothingOnABrevant) {
    EndorseDevice qmark;
    qmark.qmark = true;
    EXPECT_EQ(SetupFrom("", "", qmark).printEnable, PrintVirtual);
    EXPECT_EQ(SetupFrom("", "[RearEndorser]\nType=electronic\n").printEnable, PrintVirtual);
    EXPECT_EQ(SetupFrom("", "[RearEndorser]\nType=Physical\n").printEnable, 0u);
    EndorseDevice brevant;
    brevant.brevant = true;
    EXPECT_EQ(SetupFrom("[Inkjet]\nPrintEdge=Trailing\nAGPQuality=High\n",
                    "[OptionalDevices]\nNeedRearEndorser=true\nNeedRearStamp=true\n[RearEndorser]\nType=Electronic\n",
                    brevant)
                  .printEnable,
              0u);
}

TEST(EndorseLines, AreCutToTheLongestLineAndSentWithoutTrailingWhiteSpace) {
    EXPECT_EQ(CutEndorseLine("ABCDEF", 5), "ABCDE");
    EXPECT_EQ(CutEndorseLine("ABCDE", 5), "ABCDE");
    EXPECT_EQ(CutEndorseLine("ABC", 0), "");
    EXPECT_EQ(JoinEndorseLines({"A", "", "   "}), "A");
    EXPECT_EQ(JoinEndorseLines({"", "B"}), "\nB");
    EXPECT_EQ(JoinEndorseLines({" ", "\t", ""}), "");
    EXPECT_EQ(JoinEndorseLines({"PAID 100%", "  x  "}), "PAID 100%\n  x");
}

TEST(EndorsePositions, ChooseTheEdgeBySignUnlessFeeding) {
    EndorsePosition out = ApplyEndorsePosition(200, false, PrintLeadingEdge);
    EXPECT_FALSE(out.accepted);
    EXPECT_EQ(out.offset, 0);
    EXPECT_EQ(out.logLines, std::vector<std::string>{"EndorseText Position out of bounds: 200"});
    EXPECT_FALSE(ApplyEndorsePosition(-181, false, 0).accepted);
    out = ApplyEndorsePosition(-30, false, PrintLeadingEdge | PrintDotrix);
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(out.offset, 30);
    EXPECT_EQ(out.printEnable, PrintTrailingEdge | PrintDotrix);
    out = ApplyEndorsePosition(25, false, PrintTrailingEdge);
    EXPECT_EQ(out.offset, 25);
    EXPECT_EQ(out.printEnable, PrintLeadingEdge);
    out = ApplyEndorsePosition(-30, true, PrintLeadingEdge);
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(out.offset, 0);
    EXPECT_EQ(out.printEnable, PrintLeadingEdge);
    EXPECT_EQ(out.logLines,
              std::vector<std::string>{"Edge can not be set while scanning.  Edge is currently Leading."});
    out = ApplyEndorsePosition(0, true, PrintTrailingEdge);
    EXPECT_EQ(out.offset, 0);
    EXPECT_EQ(out.logLines,
              std::vector<std::string>{"Edge can not be set while scanning.  Edge is currently Trailing."});
    out = ApplyEndorsePosition(-30, true, PrintTrailingEdge);
    EXPECT_EQ(out.offset, 30);
    EXPECT_EQ(out.printEnable, PrintTrailingEdge);
    EXPECT_TRUE(out.logLines.empty());
}

} // namespace
} // namespace pellix::test::tolvan
