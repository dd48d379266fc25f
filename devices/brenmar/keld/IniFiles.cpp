#include "IniFiles.h"

#include "BoundedText.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "ResultCodes.h"
#include "Special.h"
#include "StatusConversion.h"
#include "Trace.h"
#include "WinServices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace brm {
namespace {

constexpr int kMissing = 65535;

enum class Rule { None, Clamp30To50, Outside, MarksFound, First4095, First4096, CurrentDefault };

struct IniKey {
    char section; // A "ACQ. SETUP", S "Setup", L "DOUBLE LIGHT SOURCE", B "BRMSCAN"
    const char* key;
};

struct IniRow {
    int number;
    IniKey keys[3];
    int defaultValue;
    Rule rule = Rule::None;
    int low = 0;
    int high = 0;
    int replacement = 0;
};

const char* SectionOf(char code) {
    switch (code) {
    case 'A':
        return kSectionAcqSetup;
    case 'S':
        return kSectionSetupLower;
    case 'L':
        return kSectionDoubleLightSource;
    default:
        return kSectionBrmscan;
    }
}

// The user ini reader's keys, in the order they are read.
const IniRow kRowsBeforeList[] = {
    {51, {{'A', "Manual Feed"}, {'S', "Manual Feed"}}, 0},
    {61, {{'L', "Front: RIDO en."}}, 0},
    {62, {{'L', "Front: out format"}}, 1},
    {63, {{'L', "Front: intensity share"}}, 50},
    {64, {{'L', "Front: clip threshold"}}, 60},
    {65, {{'L', "Front: B/W threshold"}}, 8},
    {66, {{'L', "Rear: RIDO en."}}, 0},
    {67, {{'L', "Rear: out format"}}, 1},
    {68, {{'L', "Rear: intensity share"}}, 50},
    {69, {{'L', "Rear: clip threshold"}}, 60},
    {70, {{'L', "Rear: B/W threshold"}}, 8},
    {55, {{'A', "Devices: DSP"}, {'S', "DSP"}}, 0},
    {47, {{'A', "Devices: external reader"}, {'A', "Devices: External reader"}}, 0},
    {3, {{'A', "Devices: Badge reader"}, {'S', "Badge"}}, 0},
    {4, {{'A', "Devices: Endorser"}, {'S', "Endorser"}}, 0},
    {31, {{'A', "Devices: Ink-Jet printer"}, {'S', "Printer"}}, 0},
    {32, {{'A', "Devices: Sorter"}, {'S', "Sorter"}}, 0},
    {7, {{'A', "Acq: Doc.thickness"}, {'A', "Devices: Double feed detect"}, {'S', "Acq: Doc.thickness"}}, 0},
    {1, {{'A', "MICR: Enable"}, {'S', "MICR: Enable"}}, 1},
    {2, {{'A', "MICR: font"}, {'A', "MICR: Font"}, {'S', "MICR: Font"}}, 1},
    {107, {{'A', "MICR: Format"}}, 0},
    {14, {{'A', "MICR: initial pos."}, {'A', "MICR: Initial pos."}, {'S', "MICR: initial pos."}}, 0},
    {71, {{'A', "MICR: end pos."}, {'A', "MICR: End pos."}, {'S', "MICR: end pos."}}, 1000},
    {72, {{'A', "Ext.reader: type"}, {'A', "Ext.reader: Type"}, {'S', "Ext.reader: type"}}, 1},
    {73, {{'A', "Ext.reader: font"}, {'A', "Ext.reader: Font"}, {'S', "MagnType"}}, 1},
    {74, {{'A', "Ext.reader: initial pos."}, {'A', "Ext.reader: Initial pos."}, {'S', "Ext.reader: initial pos."}}, 0},
    {75, {{'A', "Ext.reader: end pos."}, {'A', "Ext.reader: End pos."}, {'S', "Ext.reader: end pos."}}, 1000},
    {76, {{'A', "Ext.reader: baud-rate"}, {'A', "Ext.reader: Baud-rate"}, {'S', "Ext.reader: baud-rate"}}, 3},
    {77, {{'A', "Ext.reader: parity"}, {'A', "Ext.reader: Parity"}, {'S', "Ext.reader: parity"}}, 0},
    {78, {{'A', "Ext.reader: char length"}, {'A', "Ext.reader: Char length"}, {'S', "Ext.reader: char length"}}, 1},
    {79, {{'A', "Ext.reader: stop-bit"}, {'A', "Ext.reader: Stop-bit"}, {'S', "Ext.reader: stop-bit"}}, 0},
    {49, {{'A', "Sorter: Input"}, {'S', "Sorter: Input"}}, 0},
    {39, {{'A', "Sorter: Algorithm"}, {'S', "Algorithm"}}, 0},
    {80, {{'A', "Sorter: Init.string pos."}, {'S', "Sorter: Init.string pos."}}, 0},
    {81, {{'A', "Sorter: End string pos."}, {'S', "Sorter: End string pos."}}, 300},
    {82, {{'A', "Sorter: Eject Pocket"}}, 1},
    {84, {{'A', "Printer: Initial pos."}, {'S', "Printer: Initial pos."}}, 0},
    {85, {{'A', "Printer: Selection"}, {'S', "Printer: Selection"}}, 0},
    {86, {{'A', "Printer: Intensity"}, {'S', "Printer: Intensity"}}, 8},
    {140, {{'A', "Printer: Intensity12"}, {'S', "Printer: Intensity12"}}, 185},
    {87, {{'A', "Printer: Xpixeld"}, {'S', "Printer: Xpixeld"}}, 6},
    {141, {{'A', "Printer: Xpixeld12"}, {'S', "Printer: Xpixeld12"}}, 3},
    {88, {{'A', "Printer: Clean 44"}}, 1500},
    {89, {{'A', "Printer: Clean 18"}}, 480},
    {90, {{'A', "Printer: Clean 6"}}, 60},
    {91, {{'A', "Printer: Clean 2"}}, 5},
    {33, {{'A', "Print file:"}, {'S', "Print file:"}}, 0},
    {54, {{'A', "IMG_Format"}, {'S', "IMG_Format"}}, 2},
    {42, {{'A', "Acq: Front only"}, {'S', "Front"}}, 0},
    {43, {{'A', "Acq: Front + Rear"}, {'S', "Back"}}, 1, Rule::MarksFound},
    {23, {{'A', "Acq: Gray"}}, 0},
    {45, {{'A', "Acq: Gray 256 lev."}, {'S', "Acq: Gray 256 lev."}}, 1},
    {6, {{'A', "Acq: Resolution"}, {'S', "Resolution"}}, 1, Rule::MarksFound},
    {11, {{'A', "Acq: Front B/W threshold"}, {'S', "FrontThreshold"}}, 8},
    {12, {{'A', "Acq: Rear B/W threshold"}, {'S', "RearThreshold"}}, 8},
    {36, {{'A', "Image: Crop"}, {'S', "Image: Crop"}}, 1, Rule::First4095},
    {37, {{'A', "Image: Rotate"}, {'S', "Image: Rotate"}}, 1, Rule::First4095},
    {19, {{'A', "Acq: Img Right"}, {'S', "WindowX1"}}, 0},
    {21, {{'A', "Acq: Img Left"}, {'S', "WindowX2"}}, 4000},
    {20, {{'A', "Acq: Img Bottom"}, {'S', "WindowY1"}}, 0},
    {22, {{'A', "Acq: Img Top"}, {'S', "WindowY2"}}, 863},
    {93, {{'A', "RS232: Mode"}, {'S', "RS232: Mode"}}, 1},
    {94, {{'A', "RS232: Baud-rate"}, {'S', "RS232: Baud-rate"}}, 3},
    {96, {{'A', "RS232: Char length"}, {'S', "RS232: Char length"}}, 1},
    {95, {{'A', "RS232: Parity"}, {'S', "RS232: Parity"}}, 0},
    {97, {{'A', "RS232: Stop bit"}, {'S', "RS232: Stop bit"}}, 0},
    {104, {{'A', "FileNamesTerminated"}, {'S', "FileNamesTerminated"}}, 1, Rule::First4096},
    {115, {{'A', "EdgeMicrSetting"}}, -1},
    {134, {{'A', "Statistics"}}, 0},
    {139, {{'A', "Reconnect Delay"}}, 8000},
    {105, {{'A', "TIFF Micr Tag"}, {'S', "TIFF Micr Tag"}}, 0, Rule::First4096},
    {106, {{'A', "Printer BMP Load Once"}, {'S', "Printer BMP Load Once"}}, 0},
    {98, {{'A', "Double feed: length"}, {'S', "Double feed: length"}, {'A', "Photo_delay"}}, 40},
    {133, {{'A', "Double feed: delay"}, {'S', "Double feed: delay"}}, 30, Rule::Clamp30To50},
    {108, {{'A', "Crop Threshold"}}, 80},
    {109, {{'A', "Image Wait"}}, 10000},
    {110, {{'A', "JPEG Quality"}}, 75, Rule::Outside, 5, 95, 75},
    {111, {{'A', "Enable Scan"}}, 0},
    {116, {{'A', "OCR MICR Verify"}}, 3},
    {117, {{'A', "OCR MICR Verify Log"}}, 0},
    {142, {{'A', "MICR HongKong Rules"}}, 0},
    {118, {{'A', "MICR Gray Threshold"}}, 96},
    {143, {{'A', "PHOTO OUT White Threshold"}}, 40},
    {144, {{'A', "PHOTO OUT White Tolerance"}}, 15},
    {145, {{'A', "PHOTO OUT Enable"}}, 1},
    {146, {{'B', "IQATests"}}, 8395493},
    {147, {{'B', "StartContrast"}}, 450},
    {148, {{'B', "EndContrast"}}, 750},
    {149, {{'B', "IncrementContrast"}}, 150},
    {150, {{'B', "JPEGEndResolution"}}, 200},
    {151, {{'B', "MaxSpeckles"}}, 1200},
    {152, {{'B', "MinMICRQuality"}}, 5},
    {153, {{'B', "MaxBentCorner"}}, 60},
    {154, {{'B', "MaxRawDensity"}}, 26},
    {155, {{'B', "MaxTiffImageSize"}}, 85},
    {156, {{'B', "Options"}}, 1},
    {192, {{'B', "Min Length"}}, 40},
    {200, {{'B', "Rear Threshold"}}, 0, Rule::Outside, 200, 900, 0},
    {212, {{'B', "Dirty Image Size"}}, 0},
};

// After the "Osprel Path" text and the special-document list.
const IniRow kRowsAfterList[] = {
    {157, {{'A', "MICR Low Confidence"}}, 0},
    {165, {{'A', "Delay LQ200"}}, 0, Rule::CurrentDefault},
    {162, {{'A', "Low Level Debug"}}, 0},
    {166, {{'A', "Log Messages"}}, 0, Rule::CurrentDefault},
    {163, {{'A', "LQ230_65"}}, 0, Rule::CurrentDefault},
    {164, {{'A', "Check Print Cartridge"}}, 1},
    {168, {{'A', "USB1"}}, 0},
    {171, {{'A', "Threshold Red Filter"}}, 0},
    {179, {{'A', "American MICR Rules"}}, 0},
    {180, {{'A', "MICR Parse Error Test"}}, 0},
    {181, {{'A', "Additional Blink Time"}}, 0},
    {183, {{'A', "Input Feeder Beep"}}, 0},
    {191, {{'A', "SCAN Mode"}}, 0},
    {193, {{'A', "MICR Gain"}}, 100},
    {194, {{'A', "MICR AGC"}}, 0},
    {196, {{'A', "FrankerMode"}}, 0},
    {197, {{'A', "FrankerSmartModeBadQtyAllowed"}}, 0},
    {198, {{'A', "Franker Right Margin"}}, 0},
    {199, {{'A', "Franker Length"}}, 0},
    {186, {{'A', "Remote Monitor Log"}}, 0},
    {188, {{'A', "Remote Monitor Log Size"}}, 0},
    {187, {{'A', "Skip MICR Drop Out Test"}}, 0},
    {184, {{'A', "Force Eject"}}, 0},
    {185, {{'A', "Late Jam Test"}}, 0},
    {195, {{'A', "Disable Late VU30 Jam Test"}}, 0},
    {189, {{'A', "Pad Bottom"}}, 0},
    {190, {{'A', "Pad Top"}}, 0},
    {182, {{'B', "Osprel Enable"}}, 0},
};

// After "Korvi JPEG".
const IniRow kRowsAfterKorvi[] = {
    {160, {{'A', "SCANBATCH Enable"}}, 0},
    {201, {{'A', "FIRMW_LOAD_MODE"}}, 2},
    {217, {{'A', "US Double Feed Enable"}}, 1},
    {218, {{'A', "Sort Mode"}}, 0},
    {216, {{'A', "CMC7 OCR Black"}}, 96},
    {220, {{'A', "PRINTER Economy Mode"}}, 0},
    {219, {{'A', "MICR Resample"}}, 1},
    {221, {{'A', "Front: UV threshold"}}, 13},
    {225, {{'A', "Software Image too Long"}}, 1},
    {226, {{'A', "Skip 4L Delay"}}, 0},
    {227, {{'A', "DF_Endorse"}}, 0},
    {231, {{'A', "Double Feed No Stop Only"}}, 0},
    {233, {{'A', "AltStringFont"}}, 0},
    {234, {{'A', "GrayFactor"}}, 1},
    {235, {{'A', "GrayUVBlack"}}, 0},
    {232, {{'A', "AutoJamEject"}}, 0},
    {238, {{'A', "PW7200 Min Env Length"}}, 210},
    {239, {{'A', "PW7200 Max Env Length"}}, 245},
    {240, {{'A', "PW7200 Envelope Mode"}}, 0},
    {241, {{'A', "PW7200 Envelope Sort"}}, 0},
    {223, {{'A', "PW7200 DF No Images"}}, 0},
    {310, {{'A', "jamCheckEnable"}}, 1},
    {311, {{'A', "PlungerParkTicks"}}, 16},
    {203, {{'A', "DIAG_DIALOG_MODE"}}, 6},
    {161, {{'A', "Feed Solenoid Mode"}}, 0},
};

struct ConfigKey {
    const char* key;
    int defaultValue;
    int number;
};

const ConfigKey kLq200ConfigKeys[] = {
    {"FRONT_IMG Color", 0, 119},         {"FRONT_IMG RED Intensity", 100, 120}, {"FRONT_IMG GREEN Intensity", 100, 121},
    {"FRONT_IMG BLU Intensity", 100, 122}, {"FRONT_IMG Bottom", 0, 123},        {"FRONT_IMG Top", 1100, 124},
    {"FRONT_IMG Contrast", 100, 125},    {"REAR_IMG Color", 0, 126},            {"REAR_IMG RED Intensity", 100, 127},
    {"REAR_IMG GREEN Intensity", 100, 128}, {"REAR_IMG BLU Intensity", 100, 129}, {"REAR_IMG Bottom", 0, 130},
    {"REAR_IMG Top", 1100, 131},         {"REAR_IMG Contrast", 100, 132},
};

int ReadInt(char section, const char* key, int defaultValue) {
    return win::GetPrivateProfileInt(SectionOf(section), key, defaultValue, cIniFileName);
}

int CurrentValue(int number) {
    switch (number) {
    case 165:
        return int(uiDelayLQ200.load());
    case 166:
        return iLogMessages.load();
    case 163:
        return iLQ230Speed;
    default:
        return 0;
    }
}

// One row: its keys in turn, the first found wins; the range rules; whether the file was found.
void ReadRow(const IniRow& row, bool& found) {
    int keyCount = 0;
    while (keyCount < 3 && row.keys[keyCount].key != nullptr)
        ++keyCount;
    const bool marksFound = row.rule == Rule::MarksFound;
    const int lastDefault = row.rule == Rule::CurrentDefault ? CurrentValue(row.number) : row.defaultValue;
    int value = lastDefault;
    bool keyFound = false;
    for (int i = 0; i < keyCount; ++i) {
        const bool last = i == keyCount - 1;
        int marker = kMissing;
        if (i == 0 && row.rule == Rule::First4095)
            marker = 4095;
        if (i == 0 && row.rule == Rule::First4096)
            marker = 4096;
        if (last && !marksFound) {
            value = ReadInt(row.keys[i].section, row.keys[i].key, lastDefault);
            break;
        }
        const int read = ReadInt(row.keys[i].section, row.keys[i].key, marker);
        if (read != marker) {
            value = read;
            keyFound = true;
            break;
        }
    }
    switch (row.rule) {
    case Rule::Clamp30To50:
        if (unsigned(value) < 30u)
            value = 30;
        else if (unsigned(value) > 50u)
            value = 50;
        break;
    case Rule::Outside:
        if (unsigned(value) < unsigned(row.low) || unsigned(value) > unsigned(row.high))
            value = row.replacement;
        break;
    case Rule::MarksFound:
        if (keyFound)
            found = true;
        else
            value = 1;
        break;
    default:
        break;
    }
    KELDSetParam(row.number, value);
}

void CopyPath(char* target, const char* path) { CopyBoundedText(target, path, 256); }

// Step 1 of the readers: which file they read.
void TakeIniPath(const char* iniPath) {
    if (iniPath == nullptr)
        iniPath = KELDGetParamString(135);
    if (iniPath == nullptr || *iniPath == '\0')
        return;
    CopyPath(cIniFileName, iniPath);
}

std::string ReadText(char section, const char* key, const char* defaultText) {
    char buffer[256] = {};
    win::GetPrivateProfileString(SectionOf(section), key, defaultText, buffer, sizeof buffer, cIniFileName);
    buffer[255] = '\0';
    return buffer;
}

// Special-document list of the plain keys, after its coded form was not found. Its keys come from
// one reading of the file: a file that cannot be read gives no count and keeps the list, and a list
// without memory for its records is emptied, never left part-read.
void ReadSpecialDocuments(const char* path) {
    if (special::UnEncryptSpecialDocuments(path) != 0)
        return;
    const win::ProfileFile file(path);
    int count = file.GetInt(kSectionBrmscanException, "Count", 0);
    if (count == 0)
        return;
    Trace(1, "Reading %d Special Documents from %s", count, path);
    count = std::clamp(count, 0, special::kMaxEntries);
    try {
        std::vector<SpecialDocumentEntry> list;
        list.reserve(size_t(count));
        auto number = [&](int record, const char* name, int defaultValue) {
            const std::string key = std::to_string(record) + name;
            return file.GetInt(kSectionBrmscanException, key.c_str(), defaultValue);
        };
        auto text = [&](int record, const char* name, char* out) {
            const std::string key = std::to_string(record) + name;
            char buffer[256] = {};
            file.GetString(kSectionBrmscanException, key.c_str(), name[0] == 'R' ? "=========" : "", buffer,
                           sizeof buffer);
            std::memset(out, 0, 16);
            std::memcpy(out, buffer, strnlen(buffer, 15));
        };
        for (int record = 1; record <= count; ++record) {
            SpecialDocumentEntry e{};
            text(record, "Routing", e.routing);
            text(record, "Accout", e.account);
            if (e.account[0] == '\0')
                text(record, "Account", e.account);
            e.threshold = number(record, "Threshold", 1);
            if (e.threshold < 1 || e.threshold > 3)
                e.threshold = 1;
            e.minimum = number(record, "Min", 0);
            if (e.minimum < 0 || e.minimum > 255)
                e.minimum = 0;
            e.options = number(record, "Options", 0);
            e.contrast = number(record, "Contrast", 600);
            if (e.threshold == 1 && (e.contrast < 200 || e.contrast > 1024))
                e.contrast = 600;
            if (e.threshold != 1 && (e.contrast < 2 || e.contrast > 13))
                e.contrast = 10;
            e.secondThreshold = number(record, "SecondThreshold", 0);
            e.secondContrast = number(record, "SecondContrast", 0);
            const int t2 = e.secondThreshold;
            const int c2 = e.secondContrast;
            if (((t2 < 0 || t2 > 2) && t2 != 4) || e.threshold == 3 || (t2 == 1 && (c2 < 200 || c2 > 900)) ||
                (t2 == 2 && (c2 < 2 || c2 > 13)) || (t2 == 4 && (c2 < 4 || c2 > 20)))
                e.secondThreshold = 0;
            e.leftEdge = number(record, "LeftEdge", 0);
            e.topEdge = number(record, "TopEdge", 0);
            e.rightEdge = number(record, "RightEdge", 0);
            e.bottomEdge = number(record, "BottomEdge", 0);
            list.push_back(e);
        }
        special::SetSpecialDocuments(std::move(list));
    } catch (const std::bad_alloc&) {
        // No memory for the records: the count becomes 0.
        special::SetSpecialDocuments({});
    }
}

int WriteNumber(const char* section, const char* key, long value, char* text) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%ld", value);
    return WritePrivateProfileStringToMemory(section, key, buffer, text, kMemoryIniSize);
}

bool IsLineEnd(char c) { return static_cast<unsigned char>(c) < 0x20; }

} // namespace

void PackFirmwareName(const char* firmware, char* out, int size) {
    std::string folder = firmware != nullptr ? firmware : "";
    const size_t cut = folder.find_last_of("\\:/");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    std::snprintf(out, size_t(size), "%sbrmfirmware.bin", folder.c_str());
}

int funcLQ400GetIniFile(const char* iniPath, const char* cfgFolder, unsigned char* adapterId,
                        unsigned char* targetId) {
    return funcLQ400GetIniFileOld(iniPath, cfgFolder, adapterId, targetId);
}

int funcLQ400GetIniFileOld(const char* iniPath, const char* cfgFolder, unsigned char* adapterId,
                           unsigned char* targetId) {
    (void)cfgFolder;
    iLQ200UpdateCfg = 0;
    TakeIniPath(iniPath);
    bool found = false;
    for (const IniRow& row : kRowsBeforeList)
        ReadRow(row, found);
    const std::string osprel = ReadText('B', "Osprel Path", "");
    if (!osprel.empty())
        funcLQ400SetString(177, osprel.c_str());
    ReadSpecialDocuments(cIniFileName);
    for (const IniRow& row : kRowsAfterList)
        ReadRow(row, found);
    uiKORVIJPEG = uint32_t(ReadInt('A', "Korvi JPEG", 0));
    for (const IniRow& row : kRowsAfterKorvi)
        ReadRow(row, found);
    if (KELDGetParam(92) != 4) {
        const int set = KELDSetParam(92, 4);
        if (set < 0)
            return set;
    }
    if (adapterId != nullptr)
        *adapterId = static_cast<unsigned char>(KELDGetParam(103));
    if (targetId != nullptr)
        *targetId = static_cast<unsigned char>(KELDGetParam(102));
    if (iSaveScannerType == 200) {
        for (const ConfigKey& key : kLq200ConfigKeys)
            KELDSetParam(key.number,
                         win::GetPrivateProfileInt(kSectionLq200Config, key.key, key.defaultValue, cIniFileName));
        const int sent = funcVRKWriteIniFileLQ200(cTempIniFileName);
        if (sent < 0) {
            for (int twice = 0; twice < 2; ++twice) {
                Trace(1, "Disk Write Error 1 in funcVRKWriteIniFileLQ200");
                Trace(1, "%s", cTempIniFileName);
                if (twice == 0)
                    Trace(1, "iReturn1 = %d", sent);
            }
            if (sent == -619)
                return -235;
            if (sent != -622)
                return -233;
        }
        iLQ200UpdateCfg = 1;
    }
    std::string print = ReadText('A', "Print string:", "");
    if (print.empty())
        print = ReadText('S', "Print string:", "");
    funcLQ400SetPrint(34, 0, print.c_str());
    return found ? 1 : 2;
}

int funcLQ400GetIniFileAlt(const char* path) {
    Trace(1, "BRMAlt File [%s]", TraceText(path));
    const char* file = path != nullptr ? path : "";
    KELDSetParam(117, win::GetPrivateProfileInt(kSectionAcqSetup, "OCR MICR Verify Log", KELDGetParam(117), file));
    KELDSetParam(212, win::GetPrivateProfileInt(kSectionBrmscan, "Dirty Image Size", KELDGetParam(212), file));
    ReadSpecialDocuments(file);
    KELDSetParam(165, win::GetPrivateProfileInt(kSectionAcqSetup, "Delay LQ200", int(uiDelayLQ200.load()), file));
    return 0;
}

int funcVRKGetIniFile(const char* path, unsigned char* adapterId, unsigned char* targetId) {
    char file[256] = {};
    const char* source = path != nullptr ? path : KELDGetParamString(135);
    CopyPath(file, source != nullptr ? source : "");
    for (int row = 0; row < kConfigFileRows && stConfigFile[row].number != -1; ++row) {
        ConfigFileEntry& entry = stConfigFile[row];
        if (entry.section == nullptr || entry.section[0] == '\0')
            continue;
        const int value = win::GetPrivateProfileInt(entry.section, entry.key, int(entry.defaultValue), file);
        entry.value.store(value);
        if (value != entry.defaultValue)
            entry.defaultValue = value;
    }
    for (int row = 0; row < kConfigFileStringRows && stConfigFileString[row].number != -1; ++row) {
        ConfigFileStringEntry& entry = stConfigFileString[row];
        if (entry.section == nullptr || entry.section[0] == '\0')
            continue;
        char buffer[256] = {};
        win::GetPrivateProfileString(entry.section, entry.key, entry.defaultText, buffer, sizeof buffer, file);
        buffer[255] = '\0';
        std::memcpy(entry.currentText, buffer, sizeof buffer);
        std::memcpy(entry.defaultText, buffer, sizeof buffer);
    }
    if (adapterId != nullptr)
        *adapterId = static_cast<unsigned char>(KELDGetParam(103));
    if (targetId != nullptr)
        *targetId = static_cast<unsigned char>(KELDGetParam(102));
    return 1;
}

int funcGetSCSIIDIniFile(const char* iniPath, const char* cfgFolder, int* scannerType, unsigned char* adapterId,
                         unsigned char* targetId) {
    TakeIniPath(iniPath);
    if (cfgFolder != nullptr && *cfgFolder != '\0' && std::strlen(cfgFolder) + 11 < 256 && iSaveScannerType != 200) {
        const char* slash = cfgFolder[std::strlen(cfgFolder) - 1] == '/' ? "" : "/";
        std::snprintf(cTempIniFileName, sizeof cTempIniFileName, "%s%slq4cfg.tmp", cfgFolder, slash);
        std::snprintf(cCfgFileName, sizeof cCfgFileName, "%s%slq4cfg.cfg", cfgFolder, slash);
    }
    const char* file = iniPath != nullptr ? iniPath : "";
    const int adapter = win::GetPrivateProfileInt(kSectionScsi, "Adapter ID", 0, file);
    const int target = win::GetPrivateProfileInt(kSectionScsi, "Target ID", 2, file);
    const int adapters = win::GetPrivateProfileInt(kSectionScsi, "Adapters", 4, file);
    if (scannerType != nullptr) {
        const char* configured = KELDGetParamString(158);
        const int type = configured != nullptr ? std::atoi(configured) : 0;
        *scannerType = (type == 200 || type == 400 || type == 500 || type == 600)
                           ? type
                           : win::GetPrivateProfileInt(kSectionScanner, "Type", 200, file);
    }
    KELDSetParam(101, adapters);
    KELDSetParam(103, adapter);
    KELDSetParam(102, target);
    if (targetId != nullptr)
        *targetId = static_cast<unsigned char>(target);
    if (adapterId != nullptr)
        *adapterId = static_cast<unsigned char>(adapter);
    return adapters;
}

int GetINIFile() {
    int type = 0;
    unsigned char adapter = 0;
    unsigned char target = 0;
    return funcGetSCSIIDIniFile(nullptr, nullptr, &type, &adapter, &target);
}

int KELDReadConfig(const char* path) {
    Trace(1, "KELDReadConfig(%s)", TraceText(path));
    if (path == nullptr && giScannerInit == 0)
        return -103;
    if (iSaveScannerType <= 0)
        return kErrorScannerMissing;
    unsigned char adapter = 0;
    unsigned char target = 0;
    if (path == nullptr)
        return funcLQ400GetIniFile(nullptr, sUserCfgPathName, &adapter, &target);
    char copy[256] = {};
    CopySafeFileName(path, copy);
    return funcLQ400GetIniFile(copy, sUserCfgPathName, &adapter, &target);
}

int KELDWriteConfig(const char* path) {
    Trace(1, "KELDWriteConfig(%s)", TraceText(path));
    if (path == nullptr)
        return -103;
    char copy[256] = {};
    CopySafeFileName(path, copy);
    if (iSaveScannerType <= 0)
        return kErrorScannerMissing;
    return funcLQ400WriteIniFile(copy);
}

int CopySafeFileName(const char* source, char* target) {
    if (source == nullptr)
        return 0;
    if (target == nullptr)
        return 1;
    const bool blanks = KELDGetParam(104) != 0;
    size_t length = 0;
    while (length < 255 && source[length] != '\0' && (blanks || source[length] != ' '))
        ++length;
    std::memmove(target, source, length);
    target[length] = '\0';
    return 1;
}

int funcLQ400WriteIniFile(const char* path) {
    if (path != nullptr)
        CopyPath(cIniFileName, path);
    return 1;
}

int funcVRKWriteIniFile(const char* path) {
    if (path == nullptr || *path == '\0')
        return -558;
    CopyPath(cIniFileName, path);
    return 1;
}

int funcLQ400ClearIniFile() { return 0; }

namespace {

// The writer's work on a copy of the text, which replaces the text only when it fits.
int WriteIntoMemoryText(const char* section, const char* key, const char* value, char* text, long size) {
    if (section == nullptr)
        section = "";
    if (key == nullptr)
        key = "";
    std::string newValue = (value == nullptr || *value == '\0') ? std::string(" ") : std::string(value, strnlen(value, 511));
    std::string work(text, strnlen(text, size_t(size)));
    const size_t sectionLength = std::strlen(section);
    const size_t keyLength = std::strlen(key);
    // The first header of the name: "[" at the start or after a line end, the name, "]".
    size_t header = std::string::npos;
    for (size_t i = 0; i < work.size(); ++i) {
        if (work[i] != '[' || (i > 0 && !IsLineEnd(work[i - 1])))
            continue;
        if (work.compare(i + 1, sectionLength, section) == 0 && i + 1 + sectionLength < work.size() &&
            work[i + 1 + sectionLength] == ']') {
            header = i;
            break;
        }
    }
    if (header == std::string::npos) {
        work += work.empty() ? "[" : "\n[";
        work += section;
        work += "]\n";
        work += key;
        work += "=" + newValue + "\n";
    } else {
        // Lines of the section; the first is the rest of the header line.
        size_t line = header + 1 + sectionLength + 1;
        bool first = true;
        bool done = false;
        while (!done) {
            if (!first) {
                while (line < work.size() && IsLineEnd(work[line]))
                    ++line;
            }
            if (line >= work.size() || (!first && work[line] == '[')) {
                const bool atLineStart = line > 0 && IsLineEnd(work[line - 1]);
                work.insert(line, (atLineStart ? "" : "\n") + std::string(key) + "=" + newValue + "\n");
                done = true;
                break;
            }
            size_t end = line;
            while (end < work.size() && !IsLineEnd(work[end]))
                ++end;
            if (work.compare(line, keyLength, key) == 0) {
                size_t equals = line + keyLength;
                while (equals < end && work[equals] == ' ')
                    ++equals;
                if (equals < end && work[equals] == '=') {
                    work.replace(equals + 1, end - equals - 1, newValue);
                    done = true;
                    break;
                }
            }
            first = false;
            line = end;
        }
    }
    if (work.size() + 1 > size_t(size))
        return -107;
    std::memcpy(text, work.c_str(), work.size() + 1);
    return 0;
}

} // namespace

int WritePrivateProfileStringToMemory(const char* section, const char* key, const char* value, char* text, long size) {
    if (text == nullptr)
        return kErrorBadParameter;
    if (size <= 0)
        return -107;
    try {
        return WriteIntoMemoryText(section, key, value, text, size);
    } catch (const std::bad_alloc&) {
        return kErrorAllocatingMemory;
    }
}

int BuildDeviceConfiguration(char* text) {
    std::memset(text, 0, kMemoryIniSize);
    SetConfigData();
    for (int row = 0; row < kConfigFileLQ200Rows && stConfigFileLQ200[row].number != -1; ++row) {
        const ConfigFileLQ200Entry& entry = stConfigFileLQ200[row];
        const int written = WriteNumber(entry.section, entry.key, long(entry.value), text);
        if (written < 0)
            return written;
    }
    bool packWritten = false;
    for (int row = 0; row < kConfigFileLQ200StringRows && stConfigFileLQ200Strings[row].number != -1; ++row) {
        const ConfigFileStringEntry& entry = stConfigFileLQ200Strings[row];
        if (entry.currentText[0] != '\0') {
            const int written =
                WritePrivateProfileStringToMemory(entry.section, entry.key, entry.currentText, text, kMemoryIniSize);
            if (written < 0)
                return written;
        }
        if (entry.number == 138 && !packWritten) {
            char pack[300];
            PackFirmwareName(entry.currentText, pack, sizeof pack);
            const int written =
                WritePrivateProfileStringToMemory(entry.section, "PACK_FW_FILENAME", pack, text, kMemoryIniSize);
            if (written < 0)
                return written;
            packWritten = true;
        }
    }
    return 0;
}

int funcVRKWriteIniFileLQ200(const char* path) {
    (void)path;
    if (pMemoryTempFile == nullptr)
        return kErrorAllocatingMemory;
    const int built = BuildDeviceConfiguration(pMemoryTempFile);
    if (built < 0)
        return built;
    return funcLQ200Update(kUpdateResend | kUpdateRestoreScan);
}

} // namespace brm
