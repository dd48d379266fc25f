#include "StatusConversion.h"

#include "KeldState.h"
#include "Lq2Calls.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "StatusPolling.h"
#include "Trace.h"

#include <cctype>
#include <cstring>

namespace brm {
namespace {

struct StatusRow {
    int status;
    int result;
};

constexpr StatusRow kScsiTable[] = {
    {62000, -212}, {62001, -217}, {62002, -216}, {62003, -521}, {62003, -521}, {62004, -219}, {62005, -215},
    {62006, -522}, {62007, -550}, {62008, -551}, {62009, -521}, {62010, -613}, {62020, -125}, {62021, -523},
    {62022, -223}, {62023, -224}, {62024, -524}, {62025, -105}, {62026, -606}, {62027, -102}, {62028, -607},
    {62029, -601}, {62030, -609}, {62031, -610}, {62040, -611}, {62041, -612}, {62042, -518}, {62043, -519},
    {62044, -520}, {62100, -548}, {62101, -203}, {62102, -543}, {62103, -545}, {62104, -516}, {62105, -546},
    {62106, -547}, {62107, -544}, {62108, -205}, {62109, -542}, {62110, -541}, {62111, -540}, {62112, -529},
    {62113, -528}, {62114, -527}, {62115, -526}, {62116, -207}, {62117, -517}, {62118, -206}, {62119, -602},
    {-1, 0},
};

constexpr StatusRow kLq2Table[] = {
    {-1, -615},   {-2, -616},   {-3, -617},   {-4, -618},   {-5, -619},   {1, -620},    {2, -621},
    {5, -622},    {6, -623},    {8, -624},    {12, -625},   {13, -626},   {20, -627},   {21, -628},
    {22, -629},   {24, -630},   {29, -631},   {30, -632},   {31, -633},   {87, -634},   {1114, -635},
    {1117, -636}, {1154, -637}, {1157, -638}, {1164, -639}, {1167, -640}, {1247, -641}, {1248, -642},
    {0, -1},
};

constexpr int kLq2TableRows = 36;
constexpr int kScsiTableRows = 100;
constexpr int kErrorDeviceBusy = -622;

bool IsScsiGeneration(int type) { return type == 400 || type == 300 || type == 314; }

// The status read of the update and the disable, traced; a failed read gives the converted error.
int ReadWords(unsigned& status, unsigned& errors) {
    status = 0;
    errors = 0;
    const int read = LQ2GetStatus(dwDeviceID, &status, &errors);
    Trace(1, "LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", read, status, errors);
    return read != 0 ? 1 : ConvertedDriverError();
}

void DisableScanning() {
    Trace(1, "LQ2DisableScan");
    iEnableOK = 0;
    LQ2DisableScan(dwDeviceID);
    iEnableScan = 0;
}

// Position where a firmware file name begins, searched from the end; -1 when none does.
int FirmwareNameStart(const char* upper, int length) {
    static const char* const kNames[] = {"LQ220FIRMWARE",  "LQ230FIRMWARE", "RE240FIRMWARE",   "ZA440FIRMWARE",
                                         "VU30FIRMWARE",   "VU30KFFIRMWARE", "VU30UFIRMWARE",  "VU30KFUFIRMWARE",
                                         "PW7200FIRMWARE", "BRMFIRMWARE"};
    for (int position = length - 8; position >= 1; --position) {
        for (const char* name : kNames) {
            if (std::strncmp(upper + position, name, std::strlen(name)) == 0)
                return position;
        }
    }
    return -1;
}

const char* ModelFirmwareName(const char* key) {
    static const struct {
        const char* key;
        const char* name;
    } kModels[] = {{"LQ220_Firmw", "LQ220FIRMWARE"},   {"LQ230_Firmw", "LQ230FIRMWARE"},
                   {"RE240_Firmw", "RE240FIRMWARE"},   {"ZA440_Firmw", "ZA440FIRMWARE"},
                   {"VU30_Firmw", "VU30FIRMWARE"},     {"VU30KF_Firmw", "VU30KFFIRMWARE"},
                   {"VU30U_Firmw", "VU30UFIRMWARE"},   {"VU30KFU_Firmw", "VU30KFUFIRMWARE"},
                   {"PW7200_Firmw", "PW7200FIRMWARE"}};
    for (const auto& model : kModels) {
        if (std::strcmp(model.key, key) == 0)
            return model.name;
    }
    return nullptr;
}

// The file part names `name` exactly up to its ending (".BIN" or nothing).
bool NamesFile(const char* file, const char* name) {
    const size_t length = std::strlen(name);
    return std::strncmp(file, name, length) == 0 && (file[length] == '\0' || file[length] == '.');
}

void StoreText(char* target, const std::string& text) {
    const size_t length = text.size() < 255 ? text.size() : 255;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

} // namespace

int funcLQ2ConvertQVStatus(int error) {
    for (int row = 0; row < kLq2TableRows && kLq2Table[row].result != -1; ++row) {
        if (kLq2Table[row].status == error) {
            Trace(1, "funcLQ2ConvertQVStatus#0: iStatus = %d, iReturn = %d", error, kLq2Table[row].result);
            return kLq2Table[row].result;
        }
    }
    Trace(1, "funcLQ2ConvertQVStatus#1: iStatus = %d, iReturn = %d", error, -213);
    return -213;
}

int ConvertedDriverError() { return funcLQ2ConvertQVStatus(LQ2GetLastError()); }

int funcConvertQVStatus(int status) {
    if (IsScsiGeneration(iScannerType)) {
        for (int row = 0; row < kScsiTableRows && kScsiTable[row].status != -1; ++row) {
            if (kScsiTable[row].status == status)
                return kScsiTable[row].result;
        }
        return -211;
    }
    if (iScannerType == 200 || iScannerType == 30)
        return funcLQ2ConvertQVStatus(status);
    return -211;
}

int SetConfigData() {
    for (int row = 0; row < kConfigFileLQ200Rows && stConfigFileLQ200[row].number != -1; ++row) {
        ConfigFileLQ200Entry& entry = stConfigFileLQ200[row];
        const int number = int(entry.number);
        int value = KELDGetParam(number);
        switch (number) {
        case 42:
            if (value == 0)
                value = KELDGetParam(43);
            break;
        case 45:
            value = value != 0 ? 256 : 16;
            break;
        case 1:
            if (iRealScannerType == 240)
                value = 0;
            break;
        case 6:
            value = value == 0 ? 100 : value == 4 ? 300 : 200;
            break;
        case 7:
            if (iRealScannerType == 7200 && value > 1)
                value = 1;
            break;
        case 86:
            value /= 20;
            if (value <= 0)
                value = 4;
            break;
        case 87:
            value = value * 2 / 3;
            if (value <= 0)
                value = 4;
            break;
        default:
            break;
        }
        entry.value = value < 0 ? entry.defaultValue : value;
    }
    for (int row = 0; row < kConfigFileLQ200StringRows && stConfigFileLQ200Strings[row].number != -1; ++row) {
        ConfigFileStringEntry& entry = stConfigFileLQ200Strings[row];
        if (entry.number == 138)
            continue;
        const char* text = KELDGetParamString(int(entry.number));
        if (text == nullptr || *text == '\0')
            continue;
        std::string upper(text);
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        StoreText(entry.currentText, upper);
    }
    Trace(1, "SetConfigData");
    return 0;
}

int funcLQ200Update(int flags) {
    int result = 1;
    Trace(1, "funcLQ200Update#1:");
    unsigned status = 0;
    unsigned errors = 0;
    const int read = ReadWords(status, errors);
    if (read < 0)
        result = read;
    if ((status & kStatusDocumentInTrack) != 0)
        return kErrorDeviceBusy;
    if (iEnableScan != 0 || (status & kStatusScanEnabled) != 0) {
        DisableScanning();
        if ((flags & kUpdateRestoreScan) != 0)
            flags |= kUpdateEnableScan;
    }
    if ((flags & kUpdateResend) != 0) {
        Trace(1, "LQ2InitDeviceFromFile/FromMem");
        SetConfigData();
        if (LQ2InitDeviceFromMem(dwDeviceID, pMemoryTempFile != nullptr ? pMemoryTempFile : "", "Scanner", nullptr) ==
            0)
            return ConvertedDriverError();
    }
    if ((flags & kUpdateEnableScan) != 0) {
        Trace(1, "LQ2EnableScan - Line 1081");
        iScanActuallyEnabled = 0;
        if (LQ2EnableScan(dwDeviceID) == 0) {
            iEnableScan = 0;
            return ConvertedDriverError();
        }
        iEnableScan = 1;
    }
    Trace(1, "funcLQ200Update#2:");
    return result < 0 ? result : 1;
}

int funcLQ200Disable() {
    Trace(1, "funcLQ200Disable");
    unsigned status = 0;
    unsigned errors = 0;
    ReadWords(status, errors);
    if ((status & kStatusDocumentInTrack) != 0 && iRealScannerType != 7200)
        return kErrorDeviceBusy;
    if (iEnableScan != 0 || (status & kStatusScanEnabled) != 0)
        DisableScanning();
    return 1;
}

int SetScannerFirmware(const char* path) {
    if (path == nullptr)
        return 0;
    const int length = int(strnlen(path, 256));
    if (length < 15 || length > 255)
        return 0;
    std::string upper(path, size_t(length));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    const int start = FirmwareNameStart(upper.c_str(), length);
    if (start < 0)
        return 0;
    const std::string folder = upper.substr(0, size_t(start));
    const char* file = upper.c_str() + start;
    for (int row = 0; row < kConfigFileLQ200StringRows && stConfigFileLQ200Strings[row].number != -1; ++row) {
        ConfigFileStringEntry& entry = stConfigFileLQ200Strings[row];
        if (entry.number != 138)
            continue;
        if (const char* model = ModelFirmwareName(entry.key)) {
            StoreText(entry.currentText, NamesFile(file, model) ? upper : folder + model + ".BIN");
        } else if (std::strcmp(entry.key, "PACK_FW_FILENAME") == 0) {
            StoreText(entry.currentText, NamesFile(file, "BRMFIRMWARE") ? upper : folder + "BRMFIRMWARE.BIN");
        }
    }
    iUpdateCfg = 1;
    return 0;
}

int funcDownLoadFirmWare(const char* name) {
    Trace(1, "funcDownLoadFirmWare(%s)", TraceText(name));
    if (iScannerType == 200) {
        const int result = funcLQ200DownLoadFirmWare(name);
        return result < 0 ? result : 1;
    }
    if (IsScsiGeneration(iScannerType)) {
        const int answer = LQUpdateFirmw(name);
        return answer != 0 ? funcConvertQVStatus(answer) : 1;
    }
    return 0;
}

} // namespace brm
