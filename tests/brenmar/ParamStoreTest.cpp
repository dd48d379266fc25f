// The parameter store: every row of the table as loaded, aliases, read-only and live numbers, the
// refusals without a scanner, and the rules of the scanner types.

#include "BrenmarTestSupport.h"

#include "KeldState.h"
#include "ParamStore.h"

#include <climits>
#include <cstring>
#include <set>
#include <string>

using brenmar::test::BrenmarTest;
using brm::KELDGetParam;
using brm::KELDSetParam;

namespace {

struct Row {
    int number;
    const char* section;
    const char* key;
    int defaultValue;
    int initial;
    int deviceFlag;
};

// The numeric parameters as the library holds them at load.
const Row kRows[] = {
    {1, "MICR", "Enable", 0, 0, 1},
    {2, "MICR", "Font", 1, 1, 1},
    {3, "DEVICES", "Badge reader", 0, 0, 1},
    {4, "DEVICES", "Endorser", 0, 0, 1},
    {6, "IMAGE", "Resolution", 1, 0, 1},
    {7, "DEVICES", "Double feed det.", 0, 0, 1},
    {11, "IMAGE", "Front B/W threshold", 8, 0, 1},
    {12, "IMAGE", "Rear B/W threshold", 8, 0, 1},
    {14, "MICR", "Initial pos.", 0, 0, 1},
    {19, "CLIP AREA", "Img Right", 0, 0, 1},
    {20, "CLIP AREA", "Img Bottom", 11, 0, 1},
    {21, "CLIP AREA", "Img Left", 1000, 0, 1},
    {22, "CLIP AREA", "Img Top", 863, 0, 1},
    {23, "IMAGE", "B/W", 0, 0, 1},
    {31, "DEVICES", "Ink-Jet printer", 0, 0, 1},
    {32, "DEVICES", "Sorter", 0, 0, 1},
    {33, "IJ PRINTER", "Print BMP file", 1, 0, 1},
    {36, "IMAGE CROPPING", "Enable", 0, 0, 0},
    {37, "ACQ. SETUP", "Rotate", 0, 0, 0},
    {39, "SORTER", "Algorithm", 1, 0, 1},
    {42, "IMAGE", "Front only", 0, 0, 1},
    {43, "IMAGE", "Front + Rear", 1, 0, 1},
    {45, "IMAGE", "Gray 256 lev.", 1, 0, 1},
    {47, "DEVICES", "External reader", 0, 0, 1},
    {49, "SORTER", "Input", 0, 0, 1},
    {51, "MISCELLANEOUS", "Manual Feed", 1, 0, 1},
    {54, "ACQ. SETUP", "IMG_Format", 1, 0, 0},
    {55, "DEVICES", "Dsp", 1, 0, 1},
    {61, "TWO COLOR LIGHT", "Front: RIDO en.", 0, 0, 1},
    {62, "TWO COLOR LIGHT", "Front: out format", 0, 0, 1},
    {63, "TWO COLOR LIGHT", "Front: intensity share", 50, 0, 1},
    {64, "TWO COLOR LIGHT", "Front: clip threshold", 60, 0, 1},
    {65, "TWO COLOR LIGHT", "Front: B/W threshold", 8, 0, 1},
    {66, "TWO COLOR LIGHT", "Rear: RIDO en.", 0, 0, 1},
    {67, "TWO COLOR LIGHT", "Rear: out format", 0, 0, 1},
    {68, "TWO COLOR LIGHT", "Rear: intensity share", 50, 0, 1},
    {69, "TWO COLOR LIGHT", "Rear: clip threshold", 60, 0, 1},
    {70, "TWO COLOR LIGHT", "Rear: B/W threshold", 8, 0, 1},
    {71, "MICR", "End pos.", 1000, 0, 1},
    {72, "AUX. READER", "Type", 1, 0, 1},
    {73, "AUX. READER", "Font", 1, 0, 1},
    {74, "AUX. READER", "Initial pos.", 0, 0, 1},
    {75, "AUX. READER", "End pos.", 1000, 0, 1},
    {76, "AUX. READER", "Baud-rate", 3, 0, 1},
    {77, "AUX. READER", "Parity", 0, 0, 1},
    {78, "AUX. READER", "Char lenght", 1, 0, 1},
    {79, "AUX. READER", "Stop-bit", 0, 0, 1},
    {80, "SORTER", "Init.string pos.", 0, 0, 1},
    {81, "SORTER", "End string pos.", 99, 0, 1},
    {82, "SORTER", "Eject Pocket", 1, 0, 1},
    {84, "IJ PRINTER", "Initial pos.", 50, 0, 1},
    {85, "IJ PRINTER", "Selection", 1, 0, 1},
    {86, "IJ PRINTER", "Intensity", 90, 0, 1},
    {87, "IJ PRINTER", "Xpixeld", 6, 0, 1},
    {88, "IJ PRINTER", "Clean 44", 1500, 0, 1},
    {89, "IJ PRINTER", "Clean 18", 480, 0, 1},
    {90, "IJ PRINTER", "Clean 6", 60, 0, 1},
    {91, "IJ PRINTER", "Clean 2", 5, 0, 1},
    {92, "IMAGE", "Format", 2, 0, 1},
    {93, "RS232", "Mode", 0, 0, 1},
    {94, "RS232", "Baud-rate", 3, 0, 1},
    {95, "RS232", "Parity", 0, 0, 1},
    {96, "RS232", "Char lenght", 1, 0, 1},
    {97, "RS232", "Stop bit", 0, 0, 1},
    {98, "MISCELLANEOUS", "Double feed length", 40, 0, 1},
    {99, "DLL CONFIG", "DLL Verbose", 0, 0, 0},
    {100, "DLL CONFIG", "Image memory dimension", 0, 0, 0},
    {101, "SCSI", "Adapters", 2, 0, 0},
    {102, "SCSI", "Target ID", 2, 0, 0},
    {103, "SCSI", "Adapter ID", 0, 0, 0},
    {104, "ACQ. SETUP", "FileNamesTerminated", 0, 0, 0},
    {105, "ACQ. SETUP", "TIFF Micr Tag", 1, 0, 0},
    {106, "ACQ. SETUP", "Printer BMP Load Once", 0, 0, 0},
    {107, "ACQ. SETUP", "MICR: Format", 0, 0, 0},
    {108, "IMAGE CROPPING", "LQ200 Crop Threshold", 0, 0, 0},
    {109, "MISCELLANEOUS", "Image Wait", 1, 0, 0},
    {110, "MISCELLANEOUS", "JPEG Quality", 75, 0, 0},
    {111, "MISCELLANEOUS", "Enable Scan", 1, 0, 0},
    {114, "IJ PRINTER", "PrintPos", 0, 0, 1},
    {115, "ACQ. SETUP", "EdgeMicrSetting", -1, -1, 0},
    {116, "MISCELLANEOUS", "OCR MICR Verify", 3, 0, 0},
    {117, "MISCELLANEOUS", "OCR MICR Verify Log", 0, 0, 0},
    {118, "MISCELLANEOUS", "MICR Gray Threshold", 96, 0, 0},
    {119, "LQ200 CONFIG", "FRONT_IMG Color", 0, 0, 1},
    {120, "LQ200 CONFIG", "FRONT_IMG RED Intensity", 100, 0, 1},
    {121, "LQ200 CONFIG", "FRONT_IMG GREEN Intensity", 100, 0, 1},
    {122, "LQ200 CONFIG", "FRONT_IMG BLU Intensity", 100, 0, 1},
    {123, "LQ200 CONFIG", "FRONT_IMG Bottom", 0, 0, 0},
    {124, "LQ200 CONFIG", "FRONT_IMG Top", 1100, 0, 0},
    {125, "LQ200 CONFIG", "FRONT_IMG Contrast", 100, 0, 0},
    {126, "LQ200 CONFIG", "REAR_IMG Color", 0, 0, 1},
    {127, "LQ200 CONFIG", "REAR_IMG RED Intensity", 100, 0, 1},
    {128, "LQ200 CONFIG", "REAR_IMG GREEN Intensity", 100, 0, 1},
    {129, "LQ200 CONFIG", "REAR_IMG BLU Intensity", 100, 0, 1},
    {130, "LQ200 CONFIG", "REAR_IMG Bottom", 0, 0, 0},
    {131, "LQ200 CONFIG", "REAR_IMG Top", 1100, 0, 0},
    {132, "LQ200 CONFIG", "REAR_IMG Contrast", 100, 0, 0},
    {133, "MISCELLANEOUS", "Double feed delay", 0, 0, 1},
    {134, "LQ200 CONFIG", "Statistics", 0, 0, 0},
    {139, "LQ200 CONFIG", "Reconnect Delay", 8000, 0, 0},
    {140, "IJ PRINTER", "Intensity12", 90, 0, 1},
    {141, "IJ PRINTER", "Xpixeld12", 6, 0, 1},
    {142, "MISCELLANEOUS", "MICR HongKong Rules", 0, 0, 0},
    {143, "LQ200 CONFIG", "PHOTO OUT White Threshold", 40, 0, 0},
    {144, "LQ200 CONFIG", "PHOTO OUT White Tolerance", 15, 0, 0},
    {145, "LQ200 CONFIG", "PHOTO OUT Enable", 1, 0, 0},
    {146, "BRMSCAN", "IQATests", 0, 0, 0},
    {147, "BRMSCAN", "StartContrast", 0, 0, 0},
    {148, "BRMSCAN", "EndContrast", 0, 0, 0},
    {149, "BRMSCAN", "IncrementContrast", 0, 0, 0},
    {150, "BRMSCAN", "JPEGEndResolution", 0, 0, 0},
    {151, "BRMSCAN", "MaxSpeckles", 0, 0, 0},
    {152, "BRMSCAN", "MinMICRQuality", 0, 0, 0},
    {153, "BRMSCAN", "MaxBentCorner", 0, 0, 0},
    {154, "BRMSCAN", "MaxRawDensity", 0, 0, 0},
    {155, "BRMSCAN", "MaxTiffImageSize", 0, 0, 0},
    {156, "BRMSCAN", "Options", 0, 0, 0},
    {157, "ACQ. SETUP", "MICR Low Confidence", 0, 0, 0},
    {160, "ACQ. SETUP", "SCANBATCH Enable", 0, 0, 0},
    {161, "ACQ. SETUP", "Feed Solenoid Mode", 0, 0, 0},
    {162, "ACQ. SETUP", "LOG Messages", 0, 0, 0},
    {163, "ACQ. SETUP", "LQ230_65", 0, 0, 0},
    {164, "ACQ. SETUP", "Check Print Cartridge", 1, 1, 0},
    {165, "ACQ. SETUP", "Delay LQ200", 0, 0, 0},
    {166, "ACQ. SETUP", "Log Messages", 0, 0, 0},
    {167, "ACQ. SETUP", "", 0, 0, 0},
    {168, "ACQ. SETUP", "USB1", 0, 0, 0},
    {170, "ACQ. SETUP", "Virtual Endorsement", 0, 0, 0},
    {171, "ACQ. SETUP", "Threshold Red Filter", 0, 0, 0},
    {172, "", "", 0, 0, 0},
    {173, "", "", 0, 0, 0},
    {174, "", "", 0, 0, 0},
    {175, "", "", 0, 0, 0},
    {176, "", "", 0, 0, 0},
    {178, "", "", 0, 0, 0},
    {179, "ACQ. SETUP", "American MICR Rules", 0, 0, 0},
    {180, "ACQ. SETUP", "MICR Parse Error Test", 0, 0, 0},
    {181, "ACQ. SETUP", "Additional Blink Time", 0, 0, 0},
    {182, "BRMSCAN", "Osprel Enable", 0, 0, 0},
    {183, "ACQ. SETUP", "Input Feeder Beep", 0, 0, 0},
    {184, "ACQ. SETUP", "Force Eject", 0, 0, 0},
    {185, "ACQ. SETUP", "Late Jam Test", 0, 0, 0},
    {186, "ACQ. SETUP", "Remote Monitor Log", 0, 0, 0},
    {187, "ACQ. SETUP", "Skip MICR Drop Out Test", 0, 0, 0},
    {188, "ACQ. SETUP", "Remote Monitor Log Size", 0, 0, 0},
    {189, "ACQ. SETUP", "Pad Bottom", 0, 0, 0},
    {190, "ACQ. SETUP", "Pad Top", 0, 0, 0},
    {191, "ACQ. SETUP", "SCAN Mode", 0, 0, 0},
    {192, "BRMSCAN", "Min Length", 0, 0, 0},
    {193, "ACQ. SETUP", "MICR Gain (x0.01)", 100, 0, 0},
    {194, "ACQ. SETUP", "MICR AGC", 0, 0, 0},
    {195, "ACQ. SETUP", "Disable Late VU30 Jam Test", 0, 0, 0},
    {196, "ACQ. SETUP", "FrankerMode", 0, 0, 1},
    {197, "ACQ. SETUP", "FrankerSmartModeBadQtyAllowed", 0, 0, 1},
    {198, "ACQ. SETUP", "Frank Right Margin", 50, 0, 1},
    {199, "ACQ. SETUP", "Frank Length", 280, 0, 1},
    {200, "BRMSCAN", "Rear Threshold", 0, 0, 0},
    {201, "ACQ. SETUP", "FIRMW_LOAD_MODE", 2, 2, 1},
    {202, "ACQ. SETUP", "FILE_WRITE_ALLOWED", 1, 1, 1},
    {203, "ACQ. SETUP", "DIAG_DIALOG_MODE", 2, 6, 1},
    {212, "BRMSCAN", "Fix Dirty Image Size", 0, 0, 0},
    {213, "ACQ. SETUP", "BS_Reserved", 0, 0, 0},
    {214, "ACQ. SETUP", "NonCritical_Timeout", 0, 0, 0},
    {216, "ACQ. SETUP", "CMC7 OCR Black", 96, 96, 0},
    {217, "LQ200 CONFIG", "US Double Feed Enable", 0, 0, 0},
    {218, "ACQ. SETUP", "Sort Mode", 0, 0, 1},
    {219, "ACQ. SETUP", "MICR Resample", 0, 0, 0},
    {220, "ACQ. SETUP", "PRINTER Economy Mode", 0, 0, 0},
    {221, "ACQ. SETUP", "Front: UV threshold", 0, 0, 0},
    {223, "ACQ. SETUP", "PW7200 DF No Images", 0, 0, 0},
    {225, "ACQ. SETUP", "Software Image too Long", 0, 0, 0},
    {226, "ACQ. SETUP", "Skip 4L Delay", 0, 0, 0},
    {227, "ACQ. SETUP", "DF_Endorse", 0, 0, 0},
    {228, "ACQ. SETUP", "", 0, 0, 0},
    {229, "ACQ. SETUP", "", 0, 0, 0},
    {231, "ACQ. SETUP", "Double Feed No Stop Only", 0, 0, 0},
    {232, "ACQ. SETUP", "AutoJamEject", 0, 0, 0},
    {233, "ACQ. SETUP", "AltStringFont", 0, 0, 0},
    {234, "ACQ. SETUP", "GrayFactor", 1, 1, 0},
    {235, "ACQ. SETUP", "GrayUVBlack", 0, 0, 0},
    {236, "ACQ. SETUP", "", 0, 0, 0},
    {237, "ACQ. SETUP", "", 0, 0, 0},
    {238, "ACQ. SETUP", "PW7200 Min Env Length", 210, 210, 0},
    {239, "ACQ. SETUP", "PW7200 Max Env Length", 245, 245, 0},
    {240, "ACQ. SETUP", "PW7200 Envelope Mode", 0, 0, 1},
    {241, "ACQ. SETUP", "PW7200 Envelope Sort", 0, 0, 1},
    {310, "ACQ. SETUP", "jamCheckEnable", 1, 1, 0},
    {311, "ACQ. SETUP", "PlungerParkTicks", 10, 10, 0},
    {312, "ACQ. SETUP", "SpecialMode", -1, 0, 1},
    {313, "ACQ. SETUP", "singleDocEnable", 0, 0, 1},
};

class ParamStoreTest : public BrenmarTest {
protected:
    // A scanner identified as `model` through the LQ2 binding.
    void Scanner(int model, int saved = 200) { brm::test::SetScannerState({saved, model, saved, 1}); }
    int Stored(int number) { return int(brm::FindConfigRow(number)->value.load()); }
};

TEST_F(ParamStoreTest, EveryRowHoldsItsKeyFlagAndInitialValue) {
    Scanner(240);
    std::set<int> numbers;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.number);
        numbers.insert(row.number);
        const brm::ConfigFileEntry* entry = brm::FindConfigRow(row.number);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->section, row.section);
        EXPECT_STREQ(entry->key, row.key);
        EXPECT_EQ(entry->defaultValue, row.defaultValue);
        EXPECT_EQ(entry->value.load(), row.initial);
        EXPECT_EQ(entry->deviceFlag, row.deviceFlag);
        int expected = row.initial;
        if (row.number == 23)
            expected = row.initial == 0 ? 1 : 0;
        else if (row.number == 11 || row.number == 12)
            expected = 15 - row.initial;
        else if (row.number == 165)
            expected = 2; // the trace level, answered live
        EXPECT_EQ(KELDGetParam(row.number), expected);
        EXPECT_EQ(brm::funcLQ400GetParameter(row.number), row.initial);
    }
    EXPECT_EQ(numbers.size(), 190u);
    EXPECT_EQ(brm::stConfigFile[190].number, -1);
    for (int number : {0, 5, 169 + 1000, 315, 999})
        EXPECT_EQ(brm::funcLQ400GetParameter(number), -102) << number;
    EXPECT_EQ(KELDGetParam(315), -102);
}

TEST_F(ParamStoreTest, StringRowsHoldTheirInitialTexts) {
    struct Text {
        int number;
        const char* key;
        const char* initial;
    };
    const Text texts[] = {{135, "Ini Path", "keldscan.ini"}, {136, "Cfg Path", "./"}, {159, "MICR Method", "QV"},
                          {35, "BMP filename", ""},          {113, "Font12 filename", ""}};
    for (const Text& text : texts) {
        const char* current = brm::KELDGetParamString(text.number);
        ASSERT_NE(current, nullptr) << text.number;
        EXPECT_STREQ(current, text.initial);
        EXPECT_STREQ(brm::FindStringRow(text.number)->key, text.key);
    }
    EXPECT_STREQ(brm::FindStringRow(35)->defaultText, "Logo.bmp");
    EXPECT_EQ(brm::KELDGetParamString(1), nullptr);
    EXPECT_EQ(brm::stConfigFileString[14].number, -1);
    EXPECT_EQ(brm::stConfigFileLQ200[72].number, -1);
    EXPECT_STREQ(brm::stConfigFileLQ200[60].key, "Resolution (DPI)");
    EXPECT_EQ(brm::stConfigFileLQ200[70].value, 1);
    EXPECT_EQ(brm::stConfigFileLQ200Strings[10].number, -1);
    EXPECT_STREQ(brm::stConfigFileLQ200Strings[9].defaultText, "BRMfirmware.bin");
}

TEST_F(ParamStoreTest, WithoutASavedScannerTypeOnlyAFewNumbersAnswer) {
    for (int number : {1, 2, 6, 23, 117, 166, 213 + 1})
        EXPECT_EQ(KELDGetParam(number), -125) << number;
    for (int number : {183, 201, 202, 203})
        EXPECT_EQ(KELDGetParam(number), brm::funcLQ400GetParameter(number)) << number;
    EXPECT_EQ(KELDGetParam(165), 2);
    EXPECT_EQ(KELDSetParam(1, 1), -125);
    EXPECT_EQ(Stored(1), 0);
    EXPECT_EQ(KELDSetParam(201, 0), 0);
    EXPECT_EQ(Stored(201), 0);
    EXPECT_EQ(KELDSetParam(165, 3), 3);
    EXPECT_EQ(brm::uiDelayLQ200.load(), 3u);
    EXPECT_EQ(brm::funcSetParameter(201, 1), -125);
    Scanner(240);
    EXPECT_EQ(brm::funcSetParameter(1, 1), 0);
    EXPECT_EQ(Stored(1), 1);
}

TEST_F(ParamStoreTest, AliasesReadAndWriteTheirRows) {
    Scanner(240);
    const std::pair<int, int> aliases[] = {{24, 98}, {48, 2}, {50, 7}, {56, 1}, {57, 107}};
    int value = 11;
    for (const auto& [alias, number] : aliases) {
        EXPECT_EQ(brm::funcLQ400SetParameter(alias, value), 0) << alias;
        EXPECT_EQ(Stored(number), value) << alias;
        EXPECT_EQ(brm::funcLQ400GetParameter(alias), value) << alias;
        ++value;
    }
}

TEST_F(ParamStoreTest, ReadOnlyAndLiveNumbersRefuseWrites) {
    Scanner(240);
    for (int number : {204, 205, 206, 207, 208, 209, 210, 211, 215, 224, 230})
        EXPECT_EQ(KELDSetParam(number, 1), -102) << number;
    EXPECT_EQ(KELDSetParam(999, 1), -102);
}

TEST_F(ParamStoreTest, LiveNumbersFollowTheModel) {
    struct Case {
        int model;
        int number;
        int expected;
    };
    const Case cases[] = {
        {7200, 204, 1}, {200, 204, 0},  {215, 205, 0}, {240, 205, 1}, {440, 206, 1}, {230, 206, 1},
        {220, 206, 0},  {440, 208, 1},  {240, 208, 0}, {30, 209, 1},  {240, 209, 0}, {7200, 211, 12},
        {240, 211, 2},  {230, 211, 1},  {220, 211, 0}, {200, 210, 0}, {200, 215, 0}, {200, 224, -102},
        {240, 230, 0},
    };
    for (const Case& c : cases) {
        Scanner(c.model);
        EXPECT_EQ(KELDGetParam(c.number), c.expected) << c.model << " " << c.number;
    }
    Scanner(230);
    brm::iLQ230Speed = 35;
    EXPECT_EQ(KELDGetParam(211), 0);
    Scanner(240);
    std::strcpy(brm::szScannerSerialNumber, "AB3501234");
    EXPECT_EQ(KELDGetParam(215), 3);
    EXPECT_EQ(KELDGetParam(210), 1);
    Scanner(200, 300);
    EXPECT_EQ(KELDGetParam(208), 1);
    EXPECT_EQ(KELDGetParam(207), 0);
}

TEST_F(ParamStoreTest, ResolutionCodesTranslateBothWays) {
    Scanner(230);
    EXPECT_EQ(KELDSetParam(6, 1), 0);
    EXPECT_EQ(Stored(6), 2);
    EXPECT_EQ(KELDGetParam(6), 1);
    EXPECT_EQ(KELDSetParam(6, 2), 0);
    EXPECT_EQ(Stored(6), 3);
    EXPECT_EQ(KELDGetParam(6), 3);
    for (int code : {-1, 6, 100}) {
        EXPECT_EQ(KELDSetParam(6, code), -102) << code;
        EXPECT_EQ(Stored(6), 3);
    }
    brm::FindConfigRow(6)->value = 9;
    EXPECT_EQ(KELDGetParam(6), 1);
    Scanner(240);
    KELDSetParam(6, 1);
    EXPECT_EQ(Stored(312), 1);
    KELDSetParam(6, 4);
    EXPECT_EQ(Stored(312), 0);
}

TEST_F(ParamStoreTest, InvertedAndComplementedRows) {
    Scanner(240);
    EXPECT_EQ(KELDGetParam(23), 1);
    EXPECT_EQ(KELDSetParam(23, 0), 0);
    EXPECT_EQ(Stored(23), 1);
    EXPECT_EQ(KELDGetParam(23), 0);
    EXPECT_EQ(KELDSetParam(11, 3), 0);
    EXPECT_EQ(Stored(11), 12);
    EXPECT_EQ(KELDGetParam(11), 3);
    EXPECT_EQ(KELDSetParam(11, 3), 3);
    EXPECT_EQ(KELDSetParam(117, 0), 0);
}

TEST_F(ParamStoreTest, MicrWindowEndStaysAfterItsStart) {
    Scanner(240);
    brm::FindConfigRow(71)->value = 1000;
    KELDSetParam(14, 600);
    EXPECT_EQ(Stored(14), 600);
    EXPECT_EQ(KELDSetParam(71, 500), 0);
    EXPECT_EQ(Stored(71), 1600);
    KELDSetParam(14, 2000);
    EXPECT_EQ(Stored(14), 1);
}

TEST_F(ParamStoreTest, AWindowStartNearTheLargestValueKeepsTheEndAfterIt) {
    Scanner(240);
    ASSERT_EQ(KELDSetParam(71, INT_MAX), 0);
    ASSERT_EQ(KELDSetParam(14, INT_MAX - 1), 0);
    ASSERT_EQ(Stored(14), INT_MAX - 1);
    // The end moved behind its start goes to the largest value rather than wrapping below zero.
    EXPECT_EQ(KELDSetParam(71, 5), 0);
    EXPECT_EQ(Stored(71), INT_MAX);
    EXPECT_EQ(KELDGetParam(71), INT_MAX);
    brm::FindConfigRow(14)->value = INT_MAX - 1000;
    EXPECT_EQ(KELDSetParam(71, 0), 0);
    EXPECT_EQ(Stored(71), INT_MAX);
}

TEST_F(ParamStoreTest, TheLq230SpeedIsSetOnce) {
    Scanner(230);
    EXPECT_EQ(KELDSetParam(163, 65), 0);
    EXPECT_EQ(brm::iLQ230Speed, 65);
    EXPECT_EQ(brm::iLQ230Fast, 0);
    brm::FindConfigRow(160)->value = 1;
    EXPECT_EQ(KELDSetParam(163, 35), 65);
    EXPECT_EQ(brm::iLQ230Speed, 65);
    EXPECT_EQ(Stored(160), 0);
    EXPECT_EQ(Stored(163), 65);
}

TEST_F(ParamStoreTest, BatchScanningDependsOnTheModelAndSpeed) {
    Scanner(215);
    EXPECT_EQ(KELDSetParam(160, 1), 0);
    EXPECT_EQ(Stored(160), 0);
    Scanner(230);
    brm::iLQ230Speed = 35;
    brm::FindConfigRow(163)->value = 35;
    EXPECT_EQ(KELDSetParam(160, 1), 0);
    EXPECT_EQ(Stored(160), 0);
    brm::iLQ230Speed = 100;
    brm::FindConfigRow(163)->value = 0;
    EXPECT_EQ(KELDSetParam(160, 1), 0);
    EXPECT_EQ(Stored(160), 1);
    EXPECT_EQ(Stored(111), 0);
    Scanner(7200);
    EXPECT_EQ(KELDSetParam(160, 0), 0);
    EXPECT_EQ(Stored(313), 1);
}

TEST_F(ParamStoreTest, SortModesOfThePw7200) {
    Scanner(7200);
    EXPECT_EQ(KELDSetParam(218, 9), 0);
    EXPECT_EQ(Stored(218), 9);
    EXPECT_EQ(Stored(32), 1);
    EXPECT_EQ(Stored(49), 1);
    EXPECT_EQ(KELDSetParam(218, 5), -102);
    EXPECT_EQ(KELDSetParam(218, 6), 0);
    EXPECT_EQ(Stored(32), 0);
    Scanner(240);
    EXPECT_EQ(KELDSetParam(218, 9), 0);
    EXPECT_EQ(Stored(218), 0);
}

TEST_F(ParamStoreTest, ModelRulesChangeTheStoredValue) {
    struct Case {
        int model;
        int number;
        int value;
        int stored; // in the row of `row`
        int row;
    };
    const Case cases[] = {
        {250, 7, 2, 1, 7},   {215, 7, 1, 0, 7},   {7200, 7, 5, 1, 7}, {240, 50, 1, 1, 7},
        {250, 119, 2, 1, 119}, {240, 119, 2, 2, 119}, {230, 45, 5, 1, 45}, {200, 45, 0, 0, 45},
        {240, 32, 1, 0, 32}, {440, 32, 1, 1, 32},
    };
    for (const Case& c : cases) {
        brm::test::ResetLibraryState();
        Scanner(c.model);
        if (c.model == 200)
            brm::FindConfigRow(45)->value = 1;
        KELDSetParam(c.number, c.value);
        EXPECT_EQ(Stored(c.row), c.stored) << c.model << " " << c.number;
    }
    brm::test::ResetLibraryState();
    Scanner(240);
    brm::FindConfigRow(231)->value = 1;
    KELDSetParam(7, 1);
    EXPECT_EQ(Stored(7), 2);
    Scanner(240, 300);
    KELDSetParam(32, 1);
    EXPECT_EQ(Stored(32), 1);
}

TEST_F(ParamStoreTest, ColourModesAboveTwoNeedTheUvModels) {
    Scanner(230);
    EXPECT_EQ(KELDSetParam(119, 3), -102);
    EXPECT_EQ(KELDSetParam(126, 5), -102);
    EXPECT_EQ(Stored(119), 0);
    EXPECT_EQ(KELDSetParam(119, 2), 0);
}

TEST_F(ParamStoreTest, TraceLevelAndLogSwitchActAtOnce) {
    Scanner(240);
    EXPECT_EQ(KELDSetParam(165, 0), 0);
    EXPECT_EQ(brm::uiDelayLQ200.load(), 0u);
    EXPECT_EQ(KELDGetParam(165), 0);
    EXPECT_EQ(brm::funcLQ400SetParameter(165, 3), 0);
    EXPECT_EQ(brm::uiDelayLQ200.load(), 3u);
    EXPECT_EQ(Stored(165), 0);
    EXPECT_EQ(KELDSetParam(166, 1), 0);
    EXPECT_EQ(brm::iLogMessages.load(), 1);
    EXPECT_EQ(KELDSetParam(191, 1), 0);
    EXPECT_EQ(Stored(191), 0);
    Scanner(30, 200);
    EXPECT_EQ(KELDSetParam(191, 1), 1);
}

TEST_F(ParamStoreTest, StringParametersAndTheirCopies) {
    Scanner(240, 300);
    EXPECT_EQ(brm::KELDSetParamString(34, nullptr), 0);
    EXPECT_STREQ(brm::KELDGetParamString(34), "");
    EXPECT_EQ(brm::KELDSetParamString(35, "logo.bmp"), 0);
    EXPECT_STREQ(brm::cBMPFileToPrint, "logo.bmp");
    EXPECT_EQ(brm::KELDSetParamString(83, "font.fnt"), 0);
    EXPECT_STREQ(brm::cFontFileName, "font.fnt");
    const std::string longText(300, 'z');
    EXPECT_EQ(brm::KELDSetParamString(40, longText.c_str()), 0);
    EXPECT_EQ(std::strlen(brm::KELDGetParamString(40)), 255u);
    EXPECT_EQ(brm::KELDSetParamString(1, "x"), -102);
    brm::KELDSetParamString(112, "twelve.bmp");
    brm::test::SetScannerState({314, 240, 314, 1});
    EXPECT_STREQ(brm::funcLQ400GetStringParameter(35), "twelve.bmp");

    brm::test::SetScannerState({200, 240, 200, 0});
    EXPECT_EQ(brm::KELDSetParamString(40, "sorter"), 0);
    EXPECT_EQ(brm::iUpdateCfg, 1);
    brm::iUpdateCfg = 0;
    brm::KELDSetParamString(35, "logo.bmp");
    brm::KELDSetParamString(135, "other.ini");
    EXPECT_EQ(brm::iUpdateCfg, 0);
}

TEST_F(ParamStoreTest, PrintItemsNeedAnInitialisedLibrary) {
    brm::test::SetScannerState({300, 240, 300, 0});
    EXPECT_EQ(brm::funcLQ400SetPrint(34, 0, "text"), -124);
    EXPECT_EQ(brm::funcLQ400ClearPrint(0, 0), -124);
    brm::test::SetScannerState({300, 240, 300, 1});
    brm::FindConfigRow(33)->value = 1;
    EXPECT_EQ(brm::funcLQ400SetPrint(34, 0, "x"), 0);
    EXPECT_EQ(Stored(33), 1);
    EXPECT_EQ(brm::funcLQ400SetPrint(34, 7, "AB"), 1);
    EXPECT_EQ(Stored(33), 0);
    EXPECT_EQ(brm::shPrintString[0], 'A');
    EXPECT_EQ(brm::shPrintString[2], 0);
    EXPECT_EQ(brm::iStringOffset, 7);
    EXPECT_EQ(brm::funcLQ400SetPrint(34, 0, nullptr), -102);
    EXPECT_EQ(brm::funcLQ400SetPrint(35, 0, "x"), 0);
    EXPECT_EQ(brm::funcLQ400SetPrint(35, 0, "missing.bmp"), -120);
    EXPECT_EQ(Stored(33), 1);
    EXPECT_EQ(brm::funcLQ400SetPrint(60, 3, "ij"), 1);
    EXPECT_STREQ(brm::cPrintIJString, "");
    EXPECT_EQ(brm::uiIJStringLoad, 0);
    brm::test::SetScannerState({400, 240, 400, 1});
    EXPECT_EQ(brm::funcLQ400SetPrint(60, 3, "ij"), 1);
    EXPECT_EQ(brm::uiIJStringLoad, 1);
    EXPECT_EQ(brm::funcLQ400SetPrint(61, 0, "ij"), -102);
    EXPECT_EQ(brm::funcLQ400ClearPrint(1, 2), -125);
    EXPECT_EQ(brm::funcLQ400SetLoadFont(0, 0, "f"), 0);
    EXPECT_EQ(brm::funcLQ400SetSorter(), 0);
}

} // namespace
