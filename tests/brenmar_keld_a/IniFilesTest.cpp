// The user ini reader's key table, the special-document keys, the memory ini writer and the
// device configuration text rebuilt from the default tables.

#include "BrenmarTestSupport.h"

#include "IniFiles.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "Special.h"
#include "StatusConversion.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using brenmar::test::BrenmarTest;
using brm::KELDGetParam;

namespace {

class IniReader : public BrenmarTest {
protected:
    IniReader() {
        // An identified scanner of the LQ2 generation whose saved type has not been set yet.
        brm::test::SetScannerState({200, 240, 240, 0});
    }
    static int Read(const std::string& text) {
        std::ofstream("user.ini") << text;
        unsigned char adapter = 0, target = 0;
        return brm::funcLQ400GetIniFile("user.ini", "./", &adapter, &target);
    }
};

struct IniCase {
    const char* name;
    const char* text;
    int number;
    int expected;
};

const IniCase kIniCases[] = {
    {"fallback section", "[Setup]\nMICR: Enable=0\n", 1, 0},
    {"first section wins", "[ACQ. SETUP]\nMICR: Enable=1\n[Setup]\nMICR: Enable=0\n", 1, 1},
    {"second key of a row", "[ACQ. SETUP]\nMICR: Font=3\n", 2, 3},
    {"4095 marks a missing crop key", "[ACQ. SETUP]\nImage: Crop=4095\n[Setup]\nImage: Crop=0\n", 36, 0},
    {"4095 alone gives the default", "[ACQ. SETUP]\nImage: Crop=4095\n", 36, 1},
    {"65535 marks a missing key", "[ACQ. SETUP]\nMICR: end pos.=65535\nMICR: End pos.=900\n", 71, 900},
    {"delay raised to 30", "[ACQ. SETUP]\nDouble feed: delay=10\n", 133, 30},
    {"negative delay counts as large", "[ACQ. SETUP]\nDouble feed: delay=-5\n", 133, 50},
    {"delay inside the range", "[ACQ. SETUP]\nDouble feed: delay=40\n", 133, 40},
    {"JPEG quality outside", "[ACQ. SETUP]\nJPEG Quality=100\n", 110, 75},
    {"JPEG quality inside", "[ACQ. SETUP]\nJPEG Quality=90\n", 110, 90},
    {"rear threshold outside", "[BRMSCAN]\nRear Threshold=150\n", 200, 0},
    {"rear threshold inside", "[BRMSCAN]\nRear Threshold=500\n", 200, 500},
    {"third key of a row", "[ACQ. SETUP]\nPhoto_delay=55\n", 98, 55},
    {"missing file keeps the defaults", "", 109, 10000},
    {"sections and keys keep their case", "[acq. setup]\nImage Wait=500\n[ACQ. SETUP]\nimage wait=600\n", 109, 10000},
    {"image format forced", "", 92, 4},
};

TEST_F(IniReader, KeyTable) {
    for (const IniCase& c : kIniCases) {
        brm::test::ResetLibraryState();
        brm::test::SetScannerState({200, 240, 240, 0});
        Read(c.text);
        EXPECT_EQ(KELDGetParam(c.number), c.expected) << c.name;
    }
}

TEST_F(IniReader, FoundByResolutionOrFrontAndRear) {
    EXPECT_EQ(Read("[ACQ. SETUP]\nAcq: Resolution=2\n"), 1);
    const int read = KELDGetParam(6);
    brm::KELDSetParam(6, 0);
    brm::KELDSetParam(6, 2);
    EXPECT_EQ(read, KELDGetParam(6));
    EXPECT_EQ(Read("[Setup]\nBack=0\n"), 1);
    EXPECT_EQ(KELDGetParam(43), 0);
    EXPECT_EQ(Read(""), 2);
    EXPECT_EQ(KELDGetParam(6), 1);
    EXPECT_EQ(KELDGetParam(43), 1);
    // Other keys do not mark the file as found.
    EXPECT_EQ(Read("[ACQ. SETUP]\nImage Wait=100\n"), 2);
}

TEST_F(IniReader, CurrentValuesAreTheDefaultsOfTheirKeys) {
    brm::uiDelayLQ200 = 3;
    Read("[ACQ. SETUP]\nImage Wait=100\n");
    EXPECT_EQ(int(brm::uiDelayLQ200.load()), 3);
    Read("[ACQ. SETUP]\nDelay LQ200=1\n");
    EXPECT_EQ(int(brm::uiDelayLQ200.load()), 1);
}

TEST_F(IniReader, ValuesNotFoundFallBackToTheTableDefaults) {
    Read("[ACQ. SETUP]\nImage Wait=100\n");
    ASSERT_EQ(KELDGetParam(109), 100);
    Read("[ACQ. SETUP]\n");
    EXPECT_EQ(KELDGetParam(109), 10000);
}

TEST_F(IniReader, OsprelPathOnlyWhenGiven) {
    Read("[BRMSCAN]\nOsprel Path=/var/osprel\n");
    EXPECT_STREQ(brm::KELDGetParamString(177), "/var/osprel");
    Read("[BRMSCAN]\n");
    EXPECT_STREQ(brm::KELDGetParamString(177), "/var/osprel");
}

TEST_F(IniReader, KorviSwitch) {
    Read("[ACQ. SETUP]\nKorvi JPEG=1\n");
    EXPECT_EQ(brm::uiKORVIJPEG, 1u);
    Read("");
    EXPECT_EQ(brm::uiKORVIJPEG, 0u);
}

std::string SpecialDocument(int n, int threshold, int contrast, int second, int secondContrast) {
    std::string s;
    s += std::to_string(n) + "Routing=12345678" + std::to_string(n % 10) + "\n";
    s += std::to_string(n) + "Accout=ACC\n";
    s += std::to_string(n) + "Threshold=" + std::to_string(threshold) + "\n";
    s += std::to_string(n) + "Contrast=" + std::to_string(contrast) + "\n";
    s += std::to_string(n) + "SecondThreshold=" + std::to_string(second) + "\n";
    s += std::to_string(n) + "SecondContrast=" + std::to_string(secondContrast) + "\n";
    return s;
}

TEST_F(IniReader, SpecialDocumentList) {
    Read("[BRMSCAN EXCEPTION]\nCount=3\n" + SpecialDocument(1, 1, 100, 1, 1000) + SpecialDocument(2, 2, 100, 2, 5) +
         SpecialDocument(3, 3, 5, 1, 300) + "3Account=SECOND\n3Min=300\n");
    auto list = brm::special::SpecialDocuments();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0].routing, "123456781");
    EXPECT_STREQ(list[0].account, "ACC");
    EXPECT_EQ(list[0].contrast, 600);
    EXPECT_EQ(list[0].secondThreshold, 0);
    EXPECT_EQ(list[1].contrast, 10);
    EXPECT_EQ(list[1].secondThreshold, 2);
    EXPECT_EQ(list[1].secondContrast, 5);
    EXPECT_EQ(list[2].contrast, 5);
    EXPECT_EQ(list[2].secondThreshold, 0);
    EXPECT_EQ(list[2].minimum, 0);

    // "Count" missing or 0 keeps the list; -1 empties it.
    Read("[BRMSCAN EXCEPTION]\n");
    EXPECT_EQ(brm::special::SpecialDocuments().size(), 3u);
    Read("[BRMSCAN EXCEPTION]\nCount=0\n");
    EXPECT_EQ(brm::special::SpecialDocuments().size(), 3u);
    Read("[BRMSCAN EXCEPTION]\nCount=-1\n");
    EXPECT_EQ(brm::special::SpecialDocuments().size(), 0u);
    // A record without keys takes the defaults.
    Read("[BRMSCAN EXCEPTION]\nCount=1\n");
    list = brm::special::SpecialDocuments();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].routing, "=========");
    EXPECT_EQ(list[0].threshold, 1);
    EXPECT_EQ(list[0].contrast, 600);
}

TEST_F(IniReader, AConfigurationThatCannotBeSentEndsTheReaderWithoutTurningOnResends) {
    // The LQ200 binding without its memory ini text: the rebuild answers -106.
    brm::test::SetScannerState({200, 240, 200, 0});
    brenmar::test::DebugText debug;
    brm::uiDelayLQ200 = 1;
    EXPECT_EQ(Read("[LQ200 CONFIG]\nFRONT_IMG Top=900\n"), -233);
    EXPECT_EQ(KELDGetParam(124), 900);
    EXPECT_EQ(brm::iLQ200UpdateCfg, 0);
    EXPECT_TRUE(debug.Contains("Disk Write Error 1 in funcVRKWriteIniFileLQ200"));
    EXPECT_TRUE(debug.Contains("iReturn1 = -106"));
    // Another identified model reads no device section and sends nothing.
    brm::test::SetScannerState({200, 240, 240, 0});
    EXPECT_EQ(Read("[LQ200 CONFIG]\nFRONT_IMG Top=800\n"), 2);
    EXPECT_EQ(KELDGetParam(124), 900);
}

std::string PrintString() {
    std::string text;
    for (int i = 0; i < 256 && brm::shPrintString[i] != 0; ++i)
        text += char(brm::shPrintString[i]);
    return text;
}

TEST_F(IniReader, ThePrintStringTakesEffectOnceTheLibraryIsInitialised) {
    // A scanner of the older generation keeps the print text in the library.
    brm::test::SetScannerState({300, 240, 300, 0});
    std::ofstream("print.ini") << "[ACQ. SETUP]\nPrint string:=PAID 42\n";
    unsigned char adapter = 0, target = 0;
    EXPECT_EQ(brm::funcLQ400GetIniFile("print.ini", "./", &adapter, &target), 2);
    EXPECT_EQ(PrintString(), "");
    brm::test::SetScannerState({300, 240, 300, 1});
    EXPECT_EQ(brm::KELDReadConfig("print.ini"), 2);
    EXPECT_EQ(PrintString(), "PAID 42");
    EXPECT_EQ(KELDGetParam(33), 0);
    // Without the key in the first section the older section's one is taken.
    std::ofstream("print.ini") << "[ACQ. SETUP]\nPrint string:=\n[Setup]\nPrint string:=OLD\n";
    EXPECT_EQ(brm::KELDReadConfig("print.ini"), 2);
    EXPECT_EQ(PrintString(), "OLD");
}

TEST_F(IniReader, SpecialDocumentCountIsCapped) {
    Read("[BRMSCAN EXCEPTION]\nCount=5000\n");
    EXPECT_EQ(brm::special::SpecialDocuments().size(), 2000u);
}

TEST_F(IniReader, SafeFileNamesAndConfigFiles) {
    char copy[256];
    brm::KELDSetParam(104, 0);
    EXPECT_EQ(brm::CopySafeFileName("my file.ini", copy), 1);
    EXPECT_STREQ(copy, "my");
    brm::KELDSetParam(104, 1);
    EXPECT_EQ(brm::CopySafeFileName("my file.ini", copy), 1);
    EXPECT_STREQ(copy, "my file.ini");
    const std::string longName(300, 'n');
    brm::CopySafeFileName(longName.c_str(), copy);
    EXPECT_EQ(std::strlen(copy), 255u);
    EXPECT_EQ(brm::CopySafeFileName(nullptr, copy), 0);

    EXPECT_EQ(brm::KELDWriteConfig(nullptr), -103);
    EXPECT_EQ(brm::KELDWriteConfig("out.ini"), 1);
    EXPECT_FALSE(std::filesystem::exists("out.ini"));
    EXPECT_EQ(brm::funcVRKWriteIniFile(""), -558);
    EXPECT_EQ(brm::KELDReadConfig(nullptr), -103);
    brm::test::SetScannerState({200, 240, -1, 1});
    EXPECT_EQ(brm::KELDReadConfig("user.ini"), -125);
}

TEST_F(IniReader, TableDrivenReaderTakesValuesWithoutRules) {
    std::ofstream("rows.ini") << "[MISCELLANEOUS]\nJPEG Quality=100\n[DEVICES]\nBadge reader=1\n";
    unsigned char adapter = 0, target = 0;
    EXPECT_EQ(brm::funcVRKGetIniFile("rows.ini", &adapter, &target), 1);
    // Straight into the rows: the range rule of the user ini reader does not apply.
    EXPECT_EQ(brm::FindConfigRow(110)->value.load(), 100);
    EXPECT_EQ(brm::FindConfigRow(110)->defaultValue, 100);
    EXPECT_EQ(brm::FindConfigRow(3)->value.load(), 1);
    // A missing key takes the row's default.
    EXPECT_EQ(brm::FindConfigRow(109)->value.load(), brm::FindConfigRow(109)->defaultValue);
}

TEST_F(IniReader, AlternativeReaderKeepsCurrentValuesAsDefaults) {
    brm::KELDSetParam(117, 2);
    std::ofstream("alt.ini") << "[BRMSCAN]\nDirty Image Size=7\n";
    EXPECT_EQ(brm::funcLQ400GetIniFileAlt("alt.ini"), 0);
    EXPECT_EQ(KELDGetParam(117), 2);
    EXPECT_EQ(KELDGetParam(212), 7);
}

TEST_F(IniReader, ScsiNumbersAndConfiguredType) {
    std::ofstream("scsi.ini") << "[SCSI]\nAdapter ID=1\nTarget ID=5\nAdapters=2\n[SCANNER]\nType=400\n";
    int type = 0;
    unsigned char adapter = 0, target = 0;
    EXPECT_EQ(brm::funcGetSCSIIDIniFile("scsi.ini", "./cfg", &type, &adapter, &target), 2);
    EXPECT_EQ(type, 400);
    EXPECT_EQ(adapter, 1);
    EXPECT_EQ(target, 5);
    EXPECT_EQ(KELDGetParam(101), 2);
    EXPECT_STREQ(brm::cTempIniFileName, "./cfg/lq4cfg.tmp");
    EXPECT_STREQ(brm::cCfgFileName, "./cfg/lq4cfg.cfg");
    EXPECT_EQ(brm::funcGetSCSIIDIniFile("none.ini", nullptr, &type, &adapter, &target), 4);
    EXPECT_EQ(type, 200);
    EXPECT_EQ(target, 2);
}

// ---- The memory ini writer ----

struct WriterCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

const WriterCase kWriterCases[] = {
    {"new key before the next section", "[Scanner]\nA=1\n[Other]\nB=2\n", "Scanner", "C", "3",
     "[Scanner]\nA=1\nC=3\n[Other]\nB=2\n"},
    {"existing key replaced in place", "[Scanner]\nA=1\n[Other]\nB=2\n", "Scanner", "A", "77",
     "[Scanner]\nA=77\n[Other]\nB=2\n"},
    {"blanks before the equals sign", "[Scanner]\nA  =1\n", "Scanner", "A", "2", "[Scanner]\nA  =2\n"},
    {"key of another section untouched", "[Other]\nA=1\n[Scanner]\nB=2\n", "Scanner", "A", "5",
     "[Other]\nA=1\n[Scanner]\nB=2\nA=5\n"},
    {"new section appended", "[Scanner]\nA=1\n", "Driver", "K", "v", "[Scanner]\nA=1\n\n[Driver]\nK=v\n"},
    {"empty text", "", "Scanner", "A", "1", "[Scanner]\nA=1\n"},
    {"empty value", "", "Scanner", "A", "", "[Scanner]\nA= \n"},
    {"null value", "[Scanner]\n", "Scanner", "A", nullptr, "[Scanner]\nA= \n"},
    {"text without a final line end", "[Scanner]\nA=1", "Scanner", "B", "2", "[Scanner]\nA=1\nB=2\n"},
    {"a longer key is another key", "[Scanner]\nAB=1\n", "Scanner", "A", "2", "[Scanner]\nAB=1\nA=2\n"},
    {"header name must end with a bracket", "[ScannerX]\nA=1\n", "Scanner", "A", "2",
     "[ScannerX]\nA=1\n\n[Scanner]\nA=2\n"},
    {"runs of line ends", "[Scanner]\r\n\r\nA=1\r\n", "Scanner", "A", "9", "[Scanner]\r\n\r\nA=9\r\n"},
};

TEST(MemoryIniWriter, Cases) {
    for (const WriterCase& c : kWriterCases) {
        char text[256] = {};
        std::strcpy(text, c.before);
        EXPECT_EQ(brm::WritePrivateProfileStringToMemory(c.section, c.key, c.value, text, sizeof text), 0) << c.name;
        EXPECT_STREQ(text, c.after) << c.name;
    }
}

TEST(MemoryIniWriter, RefusalsLeaveTheTextAsItWas) {
    EXPECT_EQ(brm::WritePrivateProfileStringToMemory("S", "K", "V", nullptr, 100), -102);
    char text[24] = "[Scanner]\nA=1\n";
    EXPECT_EQ(brm::WritePrivateProfileStringToMemory("Scanner", "B", "123456789", text, sizeof text), -107);
    EXPECT_STREQ(text, "[Scanner]\nA=1\n");
    // Exactly filling the buffer with its closing zero fits.
    EXPECT_EQ(brm::WritePrivateProfileStringToMemory("Scanner", "B", "123", text, sizeof text), 0);
    EXPECT_STREQ(text, "[Scanner]\nA=1\nB=123\n");
    EXPECT_EQ(std::strlen(text) + 1, 21u);
    // A value is cut at 511 characters.
    std::vector<char> big(2048, '\0');
    const std::string value(600, 'v');
    EXPECT_EQ(brm::WritePrivateProfileStringToMemory("S", "K", value.c_str(), big.data(), long(big.size())), 0);
    EXPECT_EQ(std::string(big.data()), "[S]\nK=" + std::string(511, 'v') + "\n");
}

TEST(PackFirmwareName, FolderSeparators) {
    char out[300];
    brm::PackFirmwareName("C:\\fw\\RE240firmware.bin", out, sizeof out);
    EXPECT_STREQ(out, "C:\\fw\\brmfirmware.bin");
    brm::PackFirmwareName("RE240firmware.bin", out, sizeof out);
    EXPECT_STREQ(out, "brmfirmware.bin");
    brm::PackFirmwareName("./fw/RE240firmware.bin", out, sizeof out);
    EXPECT_STREQ(out, "./fw/brmfirmware.bin");
    brm::PackFirmwareName("", out, sizeof out);
    EXPECT_STREQ(out, "brmfirmware.bin");
}

class DeviceConfiguration : public BrenmarTest {};

TEST_F(DeviceConfiguration, TheRebuildNeedsItsText) {
    EXPECT_EQ(brm::funcVRKWriteIniFileLQ200(nullptr), -106);
}


} // namespace

namespace {

// The device configuration an RE240 is sent after an empty user ini: the "Scanner" keys of the
// numeric table, then the driver keys; keys of "Scanner" met after the driver section was appended
// are inserted before its header.
const char kDefaultConfiguration[] = R"([Scanner]
FRONT_IMG Enable=1
FRONT_IMG Color=0
FRONT_IMG RED Intensity=0
FRONT_IMG GREEN Intensity=0
FRONT_IMG BLU Intensity=0
FRONT_IMG GrayLevels=256
FRONT_IMG BW Threshold=8
FRONT_IMG Resolution=200
FRONT_IMG Bottom=0
FRONT_IMG Top=0
FRONT_IMG Contrast=0
REAR_IMG Enable=1
REAR_IMG Color=0
REAR_IMG RED Intensity=0
REAR_IMG GREEN Intensity=0
REAR_IMG BLU Intensity=0
REAR_IMG GrayLevels=256
REAR_IMG BW Threshold=8
REAR_IMG Resolution=200
REAR_IMG Bottom=0
REAR_IMG Top=0
REAR_IMG Contrast=0
MICR Enable=0
MICR Font=1
MICR Spaces=0
PRINTER Enable=0
PRINTER Intensity=4
PRINTER Density=4
DOUBLE FEED Enable=0
DOUBLE FEED Length=40
DOUBLE FEED Delay=30
CROP_IMAGE Enable=1
PHOTO OUT White Threshold=40
PHOTO OUT White Tolerance=15
PHOTO OUT Enable=1
FRONT_IMG Scan IniPos=0
REAR_IMG Scan EndPos=0
RS232 BaudeRate=38400
RS232 Parity=0
RS232 CharLen=8
RS232 StopBits=1
SORTER Enable=0
Feed Solenoid Mode=0
LOG Messages=0
SCAN Mode=0
MICR Gain (x0.01)=100
MICR AGC=0
FrankerMode=0
FrankerSmartModeBadQtyAllowed=0
FrankerRightMargin=0
FrankerLength=0

SpecialMode=1
ScanContinuous=0
US Double Feed Enable=1
Sort Mode=0
Resolution (DPI)=200
Color=0
jamCheckEnable=1
PlungerParkTicks=16
MICR Save Samples=0
singleDocEnable=0
PRINTER Economy Mode=0
DF_endorse=0
envelopeLengthMinMm=210
envelopeLengthMaxMm=245
Envelope_Mode_On=0
Envelope_Mode_Sort=0
[LQ220DRIVER]
FIRMW_LOAD_MODE=2
FILE_WRITE_ALLOWED=1
DIAG_DIALOG_MODE=6
PACK_FW_FILENAME=brmfirmware.bin
)";

TEST_F(DeviceConfiguration, AfterAnEmptyUserIni) {
    brm::test::SetScannerState({200, 240, 240, 0});
    std::ofstream("empty.ini") << "";
    unsigned char adapter = 0, target = 0;
    ASSERT_EQ(brm::funcLQ400GetIniFile("empty.ini", "./", &adapter, &target), 2);
    std::vector<char> text(brm::kMemoryIniSize, 'x');
    ASSERT_EQ(brm::BuildDeviceConfiguration(text.data()), 0);
    EXPECT_STREQ(text.data(), kDefaultConfiguration);
    // The firmware names of a given file, and their package name in the file's folder.
    brm::SetScannerFirmware("./fw/RE240Firmware.bin");
    ASSERT_EQ(brm::BuildDeviceConfiguration(text.data()), 0);
    const std::string built = text.data();
    EXPECT_NE(built.find("\nRE240_Firmw=./FW/RE240FIRMWARE.BIN\n"), std::string::npos);
    EXPECT_NE(built.find("\nLQ220_Firmw=./FW/LQ220FIRMWARE.BIN\n"), std::string::npos);
    EXPECT_NE(built.find("\nPACK_FW_FILENAME=./FW/BRMFIRMWARE.BIN\n"), std::string::npos);
    EXPECT_EQ(built.find("brmfirmware.bin"), std::string::npos);
}

} // namespace
