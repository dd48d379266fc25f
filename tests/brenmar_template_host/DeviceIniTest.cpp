// Device ini sections of the 24x, 1xx and 23x families: reading with ranges and rules, writing back
// into real ini files, and the printer and serial records.

#include "BrenmarTestSupport.h"
#include "TemplateHostSupport.h"

#include "DeviceIni.h"
#include "IniMem.h"
#include "PrinterString.h"
#include "WinServices.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using brenmar::test::BrenmarTest;
using namespace brm::host;

namespace {

class DeviceIniTest : public BrenmarTest {
protected:
    DeviceSettings Load(Family family, const std::string& body, IniContext context = {}) {
        const std::string text = "[Scanner]\n" + body;
        brm::CIniMem ini;
        EXPECT_EQ(ini.LoadMem(text.c_str(), "Scanner", nullptr), 1);
        DeviceSettings s;
        EXPECT_EQ(LoadFromIniMem(family, s, ini, context), 1);
        return s;
    }
    static std::string Read(const std::string& path) { return brenmar::test::ReadText(path); }
    static IniContext AfterStartUp(uint32_t operatingMode = 0) {
        IniContext c;
        c.specialScanLevel = 2;
        c.operatingMode = operatingMode;
        return c;
    }
};

TEST_F(DeviceIniTest, AnIniWithoutTheSectionGivesThe24xDefaults) {
    DeviceSettings s;
    s.cropEnable = 7;
    s.front.top = 5;
    s.doubleFeedDelay = 999;
    s = Load(Family::k24x, "", {});
    brm::CIniMem other;
    ASSERT_EQ(other.LoadMem("[Other]\nCROP_IMAGE Enable=0\n", "Scanner", nullptr), 1);
    DeviceSettings t;
    t.cropEnable = 0;
    t.micrFont = 0;
    ASSERT_EQ(LoadFromIniMem(Family::k24x, t, other, {}), 1);
    for (const DeviceSettings* d : {&s, &t}) {
        EXPECT_EQ(d->cropEnable, 1);
        for (const ImageSideSettings* side : {&d->front, &d->rear}) {
            EXPECT_EQ(side->enable, 1);
            EXPECT_EQ(side->color, 0);
            EXPECT_EQ(side->red + side->green + side->blue, 300);
            EXPECT_EQ(side->grayLevels, 2);
            EXPECT_EQ(side->bwThreshold, 8);
            EXPECT_EQ(side->resolution, 300);
            EXPECT_EQ(side->bottom, 0);
            EXPECT_EQ(side->top, 2200);
            EXPECT_EQ(side->contrast, 100);
        }
        EXPECT_EQ(d->micrEnable, 1);
        EXPECT_EQ(d->micrFont, 1);
        EXPECT_EQ(d->micrSpaces, 2);
        EXPECT_EQ(d->micrSaveSamples, 0);
        EXPECT_EQ(d->printerEnable, 0);
        EXPECT_EQ(d->printerIntensity, 4);
        EXPECT_EQ(d->printerDensity, 4);
        EXPECT_STREQ(d->printerFont, "");
        EXPECT_EQ(d->printerHostFontOffset, 2);
        EXPECT_EQ(d->printerEconomyMode, 1);
        EXPECT_EQ(d->rs232Baud, 38400);
        EXPECT_EQ(d->rs232Parity, 0);
        EXPECT_EQ(d->rs232CharLen, 8);
        EXPECT_EQ(d->rs232StopBits, 2);
        EXPECT_EQ(d->doubleFeedMode, 1);
        EXPECT_EQ(d->doubleFeedDelay, 30);
        EXPECT_EQ(d->feedSolenoidMode, 0);
        EXPECT_EQ(d->frankerMode, 0);
        EXPECT_EQ(d->frankerBadQtyAllowed, 0);
        EXPECT_EQ(d->specialMode, 0);
        EXPECT_EQ(d->sorterEnable, 0);
    }
}

TEST_F(DeviceIniTest, ValuesOutsideTheirRangesTakeTheirReplacements) {
    struct Case {
        const char* line;
        int DeviceSettings::* member;
        int expected;
    } const cases[] = {
        {"CROP_IMAGE Enable=5", &DeviceSettings::cropEnable, 1},
        {"MICR Font=3", &DeviceSettings::micrFont, 2},
        {"MICR Font=-1", &DeviceSettings::micrFont, 2},
        {"MICR Font=0", &DeviceSettings::micrFont, 0},
        {"MICR Spaces=7", &DeviceSettings::micrSpaces, 2},
        {"MICR Save Samples=-3", &DeviceSettings::micrSaveSamples, 1},
        {"PRINTER Intensity=8", &DeviceSettings::printerIntensity, 4},
        {"PRINTER Intensity=7", &DeviceSettings::printerIntensity, 7},
        {"PRINTER Density=100", &DeviceSettings::printerDensity, 4},
        {"PRINTER HostFont Offset=10", &DeviceSettings::printerHostFontOffset, 2},
        {"PRINTER HostFont Offset=9", &DeviceSettings::printerHostFontOffset, 9},
        {"PRINTER Economy Mode=6", &DeviceSettings::printerEconomyMode, 1},
        {"PRINTER Economy Mode=5", &DeviceSettings::printerEconomyMode, 5},
        {"RS232 StopBits=3", &DeviceSettings::rs232StopBits, 1},
        {"RS232 StopBits=1", &DeviceSettings::rs232StopBits, 1},
        {"RS232 BaudeRate=14400", &DeviceSettings::rs232Baud, 9600},
        {"RS232 BaudeRate=115200", &DeviceSettings::rs232Baud, 115200},
        {"RS232 Parity=5", &DeviceSettings::rs232Parity, 0},
        {"RS232 Parity=-1", &DeviceSettings::rs232Parity, 0},
        {"RS232 Parity=2", &DeviceSettings::rs232Parity, 2},
        {"RS232 CharLen=9", &DeviceSettings::rs232CharLen, 8},
        {"RS232 CharLen=7", &DeviceSettings::rs232CharLen, 7},
        {"SORTER Enable=2", &DeviceSettings::sorterEnable, 1},
        // Keys in another letter case, hexadecimal and broken numbers.
        {"crop_image enable=0", &DeviceSettings::cropEnable, 0},
        {"PRINTER DENSITY=0x5", &DeviceSettings::printerDensity, 5},
        {"RS232 BaudeRate=12abc", &DeviceSettings::rs232Baud, 38400},
        {"RS232 BaudeRate=", &DeviceSettings::rs232Baud, 38400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load(Family::k24x, std::string(c.line) + "\n").*c.member, c.expected) << c.line;

    struct SideCase {
        const char* line;
        int ImageSideSettings::* member;
        int expected;
    } const sides[] = {
        {"FRONT_IMG GrayLevels=16", &ImageSideSettings::grayLevels, 1},
        {"FRONT_IMG GrayLevels=17", &ImageSideSettings::grayLevels, 1},
        {"FRONT_IMG GrayLevels=2", &ImageSideSettings::grayLevels, 0},
        {"FRONT_IMG Resolution=150", &ImageSideSettings::resolution, 300},
        {"FRONT_IMG Resolution=100", &ImageSideSettings::resolution, 100},
        {"front_img color=0x10", &ImageSideSettings::color, 1},
        {"FRONT_IMG Color=-2", &ImageSideSettings::color, -2},
        {"FRONT_IMG RED Intensity=101", &ImageSideSettings::red, 100},
        {"FRONT_IMG RED Intensity=0", &ImageSideSettings::red, 0},
        {"FRONT_IMG BW Threshold=16", &ImageSideSettings::bwThreshold, 8},
        {"FRONT_IMG Bottom=2201", &ImageSideSettings::bottom, 0},
        {"FRONT_IMG Top=-1", &ImageSideSettings::top, 2200},
        {"FRONT_IMG Contrast=49", &ImageSideSettings::contrast, 100},
        {"FRONT_IMG Contrast=150", &ImageSideSettings::contrast, 150},
        {"FRONT_IMG Enable=9", &ImageSideSettings::enable, 1},
    };
    for (const SideCase& c : sides)
        EXPECT_EQ(Load(Family::k24x, std::string(c.line) + "\n").front.*c.member, c.expected) << c.line;

    const DeviceSettings s = Load(Family::k24x, "DOUBLE FEED Enable=-1\nDOUBLE FEED Delay=1001\nFeed Solenoid Mode=258\n"
                                                "FrankerMode=513\nFrankerSmartModeBadQtyAllowed=-1\n");
    EXPECT_EQ(s.doubleFeedMode, 255);
    EXPECT_EQ(s.doubleFeedDelay, 1000);
    EXPECT_EQ(s.feedSolenoidMode, 2);
    EXPECT_EQ(s.frankerMode, 1);
    EXPECT_EQ(s.frankerBadQtyAllowed, 255);
    EXPECT_EQ(Load(Family::k24x, "DOUBLE FEED Enable=3\nDOUBLE FEED Delay=-5\n").doubleFeedMode, 2);
    EXPECT_EQ(Load(Family::k24x, "DOUBLE FEED Delay=-5\n").doubleFeedDelay, 65531);
}

TEST_F(DeviceIniTest, ColourAndRearRulesFollowTheFrontSide) {
    DeviceSettings s = Load(Family::k24x, "FRONT_IMG Color=4\n", AfterStartUp(0));
    EXPECT_EQ(s.front.color, 0);
    EXPECT_EQ(s.rear.color, 0);
    s = Load(Family::k24x, "FRONT_IMG Color=4\nREAR_IMG Color=2\n", AfterStartUp(2));
    EXPECT_EQ(s.front.color, 4);
    EXPECT_EQ(s.rear.color, 0);
    s = Load(Family::k24x, "FRONT_IMG Color=2\nREAR_IMG Color=0\n");
    EXPECT_EQ(s.rear.color, 2);
    s = Load(Family::k24x, "FRONT_IMG Color=-1\nREAR_IMG Color=5\n");
    EXPECT_EQ(s.front.color, -1);
    EXPECT_EQ(s.rear.color, 5);
    s = Load(Family::k24x, "REAR_IMG Resolution=100\nFRONT_IMG Resolution=200\nREAR_IMG GrayLevels=2\n"
                           "REAR_IMG Bottom=5\nREAR_IMG Top=6\nFRONT_IMG Bottom=100\nFRONT_IMG Top=1000\n");
    EXPECT_EQ(s.rear.resolution, 200);
    EXPECT_EQ(s.rear.grayLevels, 2);
    EXPECT_EQ(s.rear.bottom, 100);
    EXPECT_EQ(s.rear.top, 1000);
}

TEST_F(DeviceIniTest, SpecialModesDependOnTheSpecialScanLevel) {
    DeviceSettings s = Load(Family::k24x, "SpecialMode=2\nFRONT_IMG Color=1\nREAR_IMG Enable=1\n");
    EXPECT_EQ(s.specialMode, 0);
    EXPECT_EQ(s.front.color, 1);
    EXPECT_EQ(s.rear.enable, 1);
    EXPECT_EQ(s.front.resolution, 300);

    s = Load(Family::k24x, "SpecialMode=2\nFRONT_IMG Color=1\nREAR_IMG Enable=1\nFRONT_IMG Enable=0\n"
                           "FRONT_IMG GrayLevels=16\nFrankerMode=1\n",
             AfterStartUp());
    EXPECT_EQ(s.specialMode, 2);
    EXPECT_EQ(s.front.enable, 1);
    EXPECT_EQ(s.front.color, 0);
    EXPECT_EQ(s.front.grayLevels, 2);
    EXPECT_EQ(s.front.resolution, 200);
    EXPECT_EQ(s.rear.enable, 0);
    EXPECT_EQ(s.micrEnable, 0);
    EXPECT_EQ(s.frankerMode, 0);

    s = Load(Family::k24x, "SpecialMode=2\nFRONT_IMG Color=3\nFRONT_IMG GrayLevels=2\n", AfterStartUp(2));
    EXPECT_EQ(s.front.color, 3);
    EXPECT_EQ(s.front.grayLevels, 2);
    s = Load(Family::k24x, "SpecialMode=2\nFRONT_IMG Color=3\nFRONT_IMG GrayLevels=16\n", AfterStartUp(0));
    EXPECT_EQ(s.front.color, 0);  // no colour bit in the operating mode: the front colour goes
    EXPECT_EQ(s.front.grayLevels, 1);

    EXPECT_EQ(Load(Family::k24x, "SpecialMode=3\n", AfterStartUp()).specialMode, 0);
    EXPECT_EQ(Load(Family::k24x, "SpecialMode=258\n", AfterStartUp()).specialMode, 2);  // low 8 bits first
    s = Load(Family::k24x, "SpecialMode=1\nFRONT_IMG Resolution=100\n", AfterStartUp());
    EXPECT_EQ(s.specialMode, 1);
    EXPECT_EQ(s.front.resolution, 200);
    EXPECT_EQ(s.rear.resolution, 200);
}

TEST_F(DeviceIniTest, AKeyMissingFromALaterIniCountsOnlyThroughTheStoredOne) {
    brm::CIniMem first, second, stored;
    ASSERT_EQ(first.LoadMem("[Scanner]\nSORTER Enable=1\nMICR Font=0\n", "Scanner", nullptr), 1);
    ASSERT_EQ(second.LoadMem("[Scanner]\nMICR Font=2\n", "Scanner", nullptr), 1);
    DeviceSettings s;
    stored = first;
    ASSERT_EQ(LoadFromIniMem(Family::k24x, s, first, {}), 1);
    EXPECT_EQ(s.sorterEnable, 1);
    stored = second;
    ASSERT_EQ(LoadFromIniMem(Family::k24x, s, second, {}), 1);
    EXPECT_EQ(s.sorterEnable, 0);
    // A full set-up re-applies the stored ini, which kept the first one's key.
    ASSERT_EQ(LoadFromIniMem(Family::k24x, s, stored, {}), 1);
    EXPECT_EQ(s.sorterEnable, 1);
    EXPECT_EQ(s.micrFont, 2);

    brm::CIniMem empty;
    DeviceSettings fresh;
    fresh.sorterEnable = 1;
    ASSERT_EQ(LoadFromIniMem(Family::k24x, fresh, empty, {}), 1);
    EXPECT_EQ(fresh.sorterEnable, 0);
}

TEST_F(DeviceIniTest, The24xLoadsTheNamedPrinterFontOrTheDefaultOne) {
    unsigned w = 0, h = 0;
    unsigned char text[] = "H";
    auto lit = [&](brm::PrinterString& p) {
        EXPECT_EQ(p.FromStringToBmpUsingProprietaryFont(text, 1, &w, &h), 1);
        const unsigned char* b = p.Bitmap();
        return std::any_of(b, b + 64, [](unsigned char c) { return c != 0; });
    };
    auto printer = std::make_unique<brm::PrinterString>();
    IniContext c;
    c.printer = printer.get();
    Load(Family::k24x, "", c);
    EXPECT_FALSE(lit(*printer));  // no font file in the folder yet

    std::filesystem::copy_file(BRENMAR_PRINTER_FONT, "Lq200_IJAsciiFont.bin");
    Load(Family::k24x, "", c);
    EXPECT_TRUE(lit(*printer));

    std::filesystem::rename("Lq200_IJAsciiFont.bin", "mine.bin");
    auto other = std::make_unique<brm::PrinterString>();
    c.printer = other.get();
    const DeviceSettings s = Load(Family::k24x, "PRINTER Font 12dot=\"mine.bin\"\n", c);
    EXPECT_STREQ(s.printerFont, "mine.bin");
    EXPECT_TRUE(lit(*other));
}

TEST_F(DeviceIniTest, SavedSettingsReadBackTheSame) {
    const std::string body = "CROP_IMAGE Enable=0\nFRONT_IMG Color=2\nFRONT_IMG RED Intensity=10\n"
                             "FRONT_IMG GrayLevels=17\nFRONT_IMG Resolution=200\nFRONT_IMG Bottom=12\n"
                             "FRONT_IMG Top=1500\nFRONT_IMG Contrast=60\nREAR_IMG Enable=0\nREAR_IMG BLU Intensity=7\n"
                             "REAR_IMG Contrast=140\nMICR Font=0\nMICR Spaces=1\nMICR Save Samples=1\n"
                             "PRINTER Enable=1\nPRINTER Intensity=3\nPRINTER Density=5\nPRINTER Font 12dot=f.bin\n"
                             "PRINTER HostFont Offset=4\nPRINTER Economy Mode=0\nRS232 BaudeRate=9600\n"
                             "RS232 Parity=1\nRS232 CharLen=7\nRS232 StopBits=1\nDOUBLE FEED Enable=2\n"
                             "DOUBLE FEED Delay=500\nFeed Solenoid Mode=200\nFrankerMode=3\n"
                             "FrankerSmartModeBadQtyAllowed=4\nSpecialMode=1\nSORTER Enable=1\n";
    const DeviceSettings s = Load(Family::k24x, body, AfterStartUp());
    brenmar::test::WriteText("out.ini", "[LQ200 CONFIG]\nMICR Save Samples=1\n; kept\n");
    ASSERT_EQ(SaveToINIFile(Family::k24x, s, "out.ini", nullptr), 1);
    const std::string text = Read("out.ini");
    EXPECT_EQ(text.rfind("[LQ200 CONFIG]\nMICR Save Samples=1\n; kept\nCROP_IMAGE Enable=0\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nFRONT_IMG GrayLevels=16\n"), std::string::npos);
    EXPECT_NE(text.find("\nDOUBLE FEED Delay=500\n"), std::string::npos);
    EXPECT_NE(text.find("\nFeed Solenoid Mode=200\nFrankerComment=Mode:0=off,1=always. Margin & Length in units "
                        "of 0.1mm.\nFrankerMode=3\nFrankerSmartModeBadQtyAllowed=4\nSpecialMode=1\nSORTER Enable=1\n"),
              std::string::npos)
        << text;

    brm::CIniMem ini;
    ASSERT_EQ(ini.LoadFile("out.ini", "LQ200 CONFIG"), 1);
    DeviceSettings back;
    ASSERT_EQ(LoadFromIniMem(Family::k24x, back, ini, AfterStartUp()), 1);
    EXPECT_TRUE(back == s);

    EXPECT_EQ(SaveToINIFile(Family::k24x, s, nullptr, "X"), 0);

    // A negative delay is kept as its 16 bits, which read back above the limit.
    const DeviceSettings negative = Load(Family::k24x, "DOUBLE FEED Delay=-5\n");
    ASSERT_EQ(SaveToINIFile(Family::k24x, negative, "neg.ini", "N"), 1);
    EXPECT_EQ(brm::win::GetPrivateProfileInt("N", "DOUBLE FEED Delay", 0, "neg.ini"), 65531);
}

TEST_F(DeviceIniTest, LongNamesAreKeptWhole) {
    DeviceSettings s;
    const std::string section(300, 'S');
    ASSERT_EQ(SaveToINIFile(Family::k24x, s, "long.ini", section.c_str()), 1);
    EXPECT_EQ(brm::win::GetPrivateProfileInt(section.c_str(), "RS232 BaudeRate", 0, "long.ini"), 38400);

    // A font name the writer would cut is left out rather than saved as another name.
    std::memset(s.printerFont, 'f', 200);
    ASSERT_EQ(SaveToINIFile(Family::k24x, s, "font.ini", "X"), 1);
    char value[256];
    brm::win::GetPrivateProfileString("X", "PRINTER Font 12dot", "absent", value, sizeof value, "font.ini");
    EXPECT_STREQ(value, "absent");
    EXPECT_EQ(brm::win::GetPrivateProfileInt("X", "PRINTER HostFont Offset", 0, "font.ini"), 2);
}

TEST_F(DeviceIniTest, The1xxReadsItsOwnKeys) {
    DeviceSettings s = Load(Family::k1xx, "SCAN Mode=7\nMICR Gain (x0.01)=-5\nMICR AGC=3\n"
                                          "KioskBackEndorseStepQty=70000\nSpecialMode=2\nRS232 BaudeRate=1200\n"
                                          "DOUBLE FEED Delay=5\nFrankerMode=2\nFRONT_IMG Color=4\n",
                            AfterStartUp(2));
    EXPECT_EQ(s.scanMode, 3);
    EXPECT_EQ(s.micrGain, 1000);
    EXPECT_EQ(s.micrAgc, 1);
    EXPECT_EQ(s.kioskBackEndorseStepQty, 4464);
    EXPECT_EQ(s.specialMode, 0);       // not read
    EXPECT_EQ(s.rs232Baud, 38400);     // not read
    EXPECT_EQ(s.doubleFeedDelay, 30);  // not read
    EXPECT_EQ(s.frankerMode, 2);
    EXPECT_EQ(s.front.color, 4);       // the colour bit of the 1xx operating mode keeps it
    EXPECT_EQ(s.rear.color, 0);
    EXPECT_EQ(Load(Family::k1xx, "MICR Gain (x0.01)=5\n").micrGain, 10);
    EXPECT_EQ(Load(Family::k1xx, "MICR Gain (x0.01)=1001\n").micrGain, 1000);
    EXPECT_EQ(Load(Family::k1xx, "MICR Gain (x0.01)=250\n").micrGain, 250);
    EXPECT_EQ(Load(Family::k1xx, "FRONT_IMG Color=4\n").front.color, 0);

    s = Load(Family::k1xx, "SCAN Mode=2\nPRINTER Font 12dot=f.bin\nMICR Gain (x0.01)=250\n");
    ASSERT_EQ(SaveToINIFile(Family::k1xx, s, "vu.ini", "S"), 1);
    const std::string text = Read("vu.ini");
    EXPECT_EQ(text.rfind("\n[S]\nSCAN Mode=2\nCROP_IMAGE Enable=1\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nMICR Spaces=2\nMICR Gain (x0.01)=250\nMICR AGC=0\nPRINTER Enable=0\n"), std::string::npos);
    EXPECT_NE(text.find("\nPRINTER Font 12dot=f.bin\nFrankerComment=Mode:0=off,1=always,2=smart/MICR,3=ext\n"
                        "FrankerMode=0\nFrankerSmartModeBadQtyAllowed=0\nKioskBackEndorseStepQty=700\n"),
              std::string::npos)
        << text;
    for (const char* absent : {"RS232", "SpecialMode", "SORTER", "Economy", "MICR Save Samples"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST_F(DeviceIniTest, The23xHasItsOwnColourAndResolutionRows) {
    DeviceSettings s = Load(Family::k23x, "FRONT_IMG Color=3\nREAR_IMG Color=1\nFrankerMode=2\nSpecialMode=1\n",
                            AfterStartUp());
    EXPECT_EQ(s.front.color, 2);
    EXPECT_EQ(s.rear.color, 1);  // no colour rule
    EXPECT_EQ(s.front.resolution, 200);
    EXPECT_EQ(s.frankerMode, 0);
    EXPECT_EQ(s.specialMode, 0);
    EXPECT_EQ(Load(Family::k23x, "FRONT_IMG Resolution=100\n").rear.resolution, 100);
    EXPECT_EQ(Load(Family::k23x, "FRONT_IMG Resolution=300\n").front.resolution, 200);

    s.front.resolution = 300;
    ASSERT_EQ(SaveToINIFile(Family::k23x, s, "lq.ini", "S"), 1);
    const std::string text = Read("lq.ini");
    EXPECT_NE(text.find("\nFRONT_IMG Resolution=200\n"), std::string::npos);
    EXPECT_NE(text.find("\nFeed Solenoid Mode=0\nSORTER Enable=0\n"), std::string::npos) << text;
    for (const char* absent : {"FrankerComment", "FrankerMode", "SpecialMode", "HostFont", "Economy"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST_F(DeviceIniTest, PrinterAndSerialRecordsTakeTheirBits) {
    PrinterConfig p;
    p.flags = 0xFC00;
    p.word1 = 5;
    ConfigPrinter(Family::k24x, p, 3, 13, 11, 10);
    EXPECT_EQ(p.flags, 0xFC00 | 1 | 5 << 4 | 3 << 1 | 2 << 7);
    EXPECT_EQ(p.word1, 0u);
    EXPECT_EQ(p.word2, 0u);
    PrinterConfig q;
    ConfigPrinter(Family::k1xx, q, 1, 7, 7, 7);
    EXPECT_EQ(q.flags, 0x7F);
    PrinterConfig r;
    ConfigPrinter(Family::k23x, r, 0, 1, 2, 7);
    EXPECT_EQ(r.flags, 1 << 4 | 2 << 1);

    SerialConfig serial;
    ConfigRs232(serial, 115200, 0x102, 7, 0x201);
    EXPECT_EQ(serial.baud, 115200u);
    EXPECT_EQ(serial.parity, 2);
    EXPECT_EQ(serial.charLength, 7);
    EXPECT_EQ(serial.stopBits, 1);
}

} // namespace
