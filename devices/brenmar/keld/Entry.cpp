#include "Entry.h"

#include "CheckedFile.h"
#include "BoundedText.h"
#include "Clock.h"
#include "DriverBinding.h"
#include "Identification.h"
#include "ImageFiles.h"
#include "IniFiles.h"
#include "KeldState.h"
#include "Lq2Calls.h"
#include "Osprel.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "ResultCodes.h"
#include "ScanState.h"
#include "ScannerInfo.h"
#include "Trace.h"
#include "WinServices.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace brm {
namespace {

constexpr int kErrorAlreadyInitialised = -114;
constexpr int kErrorNoIniFile = -557;
constexpr int kErrorNotInitialised = -100;
constexpr const char* kNoIni = "NOINI";
constexpr const char* kIniBaseName = "keldscan.ini";
// The longest text a string parameter keeps.
constexpr size_t kParameterTextLimit = 255;

// Set while an initialisation or a shut-down runs: a call that arrives meanwhile, from another
// thread or from a callback inside it, is answered at once, never run beside it.
std::atomic<bool> gEntryBusy{false};

class EntryTurn {
public:
    EntryTurn() : taken_(!gEntryBusy.exchange(true, std::memory_order_acquire)) {}
    ~EntryTurn() {
        if (taken_)
            gEntryBusy.store(false, std::memory_order_release);
    }
    EntryTurn(const EntryTurn&) = delete;
    EntryTurn& operator=(const EntryTurn&) = delete;
    bool Taken() const { return taken_; }

private:
    bool taken_;
};

// An ini that is there as a regular file (a pipe or a device is refused and reported).
bool Opens(const std::string& path) {
    const int fd = OpenRegularFile(path.c_str(), kTextFileLimit);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The user ini file: the given name, the system folder, "./", the current folder.
bool FindUserIni() {
    if (std::strcmp(sUserIniFileName, kNoIni) == 0)
        return true;
    if (sUserIniFileName[0] != '\0' && Opens(sUserIniFileName))
        return true;
    char folder[257] = {};
    if (win::GetWindowsDirectory(folder, sizeof folder - 1) != 0) {
        std::string candidate = folder;
        if (candidate.empty() || candidate.back() != '/')
            candidate += '/';
        candidate += kIniBaseName;
        if (Opens(candidate)) {
            CopyBoundedText(sUserIniFileName, candidate.c_str(), sizeof sUserIniFileName);
            return true;
        }
    }
    for (const char* candidate : {"./keldscan.ini", kIniBaseName}) {
        if (Opens(candidate)) {
            CopyBoundedText(sUserIniFileName, candidate, sizeof sUserIniFileName);
            return true;
        }
    }
    return false;
}

bool MicrMethodIsQv() {
    const char* method = KELDGetParamString(159);
    return method != nullptr && std::strncmp(method, "QV", 2) == 0;
}

int QueryModel(int& model) {
    int family = 0;
    int answer = 0;
    for (int attempt = 0; attempt < kModelQueryTries; ++attempt) {
        answer = LQ200GetScannerType(&model, &family);
        if (answer >= 0)
            return answer;
        SleepMs(1);
    }
    return answer;
}

int Reopen() {
    funcLQ200Exit();
    return funcLQ200Init(sUserIniFileName, sUserCfgPathName);
}

// The model rule: the QV method is kept exactly "QV" and the binding opened again.
int ReopenForModel(int model, int current) {
    if (MicrMethodIsQv() && (model == 200 || model == 205 || model == 500 || model == 600)) {
        funcLQ400SetString(159, "QV");
        return Reopen();
    }
    return current;
}

int MicrFontFromIni() {
    int font = win::GetPrivateProfileInt(kSectionAcqSetup, "MICR: font", 65535, sUserIniFileName);
    if (font == 65535)
        font = win::GetPrivateProfileInt(kSectionAcqSetup, "MICR: Font", 65535, sUserIniFileName);
    if (font == 65535)
        font = win::GetPrivateProfileInt(kSectionSetupLower, "MICR: Font", 1, sUserIniFileName);
    return font;
}

int ReadConfiguration() {
    unsigned char adapter = 0;
    unsigned char target = 0;
    return funcLQ400GetIniFile(sUserIniFileName, sUserCfgPathName, &target, &adapter);
}

void ReadSerialNumber() {
    char serial[32] = {};
    int documents = 0;
    int time = 0;
    LQ200GetScannerSerialNumber(serial, &documents, &time);
    CompressSerialNumber(serial, szCompressedSerialNumber);
}

// The first read ran before the model was known and sent no device configuration: read again for
// the identified model, so that the scanner works with the ini's settings from the first item.
int ReadConfigurationForModel() {
    if (iSaveScannerType != 200 || iLQ200UpdateCfg != 0)
        return 0;
    const int config = ReadConfiguration();
    Trace(2, "After funcLQ400GetIniFile for the model");
    return config;
}

void CartridgeDelay() {
    if (KELDGetParam(215) > 0 && KELDGetParam(226) == 0) {
        Trace(2, "Delay 3 Second for 4L Cartridge");
        SleepMs(3000);
    }
}

// A read cycle running (on another thread, or on this one, whose callback asks for the shut-down)
// goes on with the connection and the buffers: it is waited for as long as the binding's close
// waits, and a shut-down is not made under it.
bool ReadCycleEnded() {
    const auto deadline = DeadlineAfterMs(KELDGetParam(109));
    while (iGetImageBusy.load() != 0 && !DeadlinePassed(deadline))
        SleepMs(1);
    return iGetImageBusy.load() == 0;
}

// A failure after the binding was opened closes it again.
int FailOpen(int result) {
    funcLQ200Exit();
    return result;
}

int FirstAttemptRest() {
    const int config = ReadConfiguration();
    Trace(2, "After funcLQ400GetIniFile");
    if (config < 0)
        return FailOpen(config);
    const int status = KELDStatus();
    if (status < 0 && status != -217 && status != -219 && status != -220) {
        iScannerType = kErrorScannerMissing;
        return FailOpen(status);
    }
    ReadSerialNumber();
    if (const int config = ReadConfigurationForModel(); config < 0)
        return FailOpen(config);
    if (KELDGetParam(134) != 0) {
        const int statistics = InitStatistics(iScannerType);
        if (statistics < 0)
            return FailOpen(statistics);
    }
    Trace(2, "OsprelInit => %d", OsprelInit());
    TestUSB1orUSB2();
    giScannerInit = 1;
    if (KELDGetParam(167) <= 0)
        KELDSetParam(167, GetScannerType());
    CartridgeDelay();
    return 1;
}

int SecondAttempt() {
    if (funcLQ200Init(sUserIniFileName, sUserCfgPathName) < 0)
        return kErrorScannerMissing;
    int model = 0;
    const int answer = QueryModel(model);
    if (answer < 0)
        return FailOpen(answer);
    int reopened = ReopenForModel(model, 0);
    if (reopened >= 0 && MicrMethodIsQv() && KELDGetParam(2) == 0) {
        funcLQ400SetString(159, "QV");
        reopened = Reopen();
    }
    if (reopened < 0)
        return FailOpen(reopened);
    iScannerType = 200;
    const int config = ReadConfiguration();
    if (config < 0)
        return FailOpen(config);
    ReadSerialNumber();
    if (const int config = ReadConfigurationForModel(); config < 0)
        return FailOpen(config);
    if (KELDGetParam(134) != 0) {
        const int statistics = InitStatistics(iScannerType);
        if (statistics < 0)
            return FailOpen(statistics);
    }
    OsprelInit();
    TestUSB1orUSB2();
    CartridgeDelay();
    giScannerInit = 1;
    return 1;
}

} // namespace

int BRMAPIVersion() { return kLibraryVersion; }

int BRMAPIDate(char* text) {
    if (text != nullptr)
        std::memcpy(text, kLibraryDate, std::strlen(kLibraryDate) + 1);
    return int(std::strlen(kLibraryDate));
}

int BRMAPISupportedScanners() { return kSupportedScanners; }

int KELDInit() {
    char date[11];
    BRMAPIDate(date);
    char version[sizeof sWorkCodeLine];
    std::snprintf(version, sizeof version, "KELDInit Version %d, Date %s LQ2DLL Version %s", BRMAPIVersion(), date,
                  LQ2GetDllRelease());
    Trace(1, "%s", version);
    const EntryTurn turn;
    if (!turn.Taken())
        return kErrorAlreadyInitialised;
    std::memcpy(sWorkCodeLine, version, sizeof sWorkCodeLine);
    if (giScannerInit == 1)
        return kErrorAlreadyInitialised;
    CopyBoundedText(sUserIniFileName, KELDGetParamString(135), sizeof sUserIniFileName);
    CopyBoundedText(sUserCfgPathName, KELDGetParamString(136), sizeof sUserCfgPathName);
    CopyBoundedText(sUserDLLPathName, KELDGetParamString(137), sizeof sUserDLLPathName);
    if (!FindUserIni())
        return kErrorNoIniFile;
    funcLQ400SetString(135, sUserIniFileName);
    Trace(2, "ini %s", sUserIniFileName);
    Trace(2, "Cfg %s", sUserCfgPathName);
    Trace(2, "DLL %s", sUserDLLPathName);

    int configuredType = 0;
    unsigned char adapter = 0;
    unsigned char target = 0;
    const int adapters = funcGetSCSIIDIniFile(sUserIniFileName, sUserCfgPathName, &configuredType, &adapter, &target);
    if (adapters < 0)
        return adapters;
    iScannerType = 200;

    int opened = funcLQ200Init(sUserIniFileName, sUserCfgPathName);
    if (opened >= 0) {
        int model = 0;
        const int answer = QueryModel(model);
        if (answer < 0)
            return FailOpen(answer);
        opened = ReopenForModel(model, opened);
        if (opened >= 0 && MicrMethodIsQv() && KELDGetParam(2) == 0) {
            const int font = MicrFontFromIni();
            if (font == 1) {
                KELDSetParam(2, 1);
            } else {
                funcLQ400SetString(159, "QV");
                opened = Reopen();
            }
        }
        Trace(2, "After funcLQ200Init");
        if (opened >= 0)
            return FirstAttemptRest();
        // A re-open that failed leaves nothing open for the next attempt.
        funcLQ200Exit();
    }

    iScannerType = kErrorScannerMissing;
    Trace(1, "Before funcLoadLQ4DLL");
    CopyBoundedText(sUserDLLPathName, KELDGetParamString(137), sizeof sUserDLLPathName);
    funcLoadLQ4DLL(400, sUserDLLPathName);
    Trace(2, "After funcLoadLQ4DLL");
    Trace(1, "Mid iScannerType %d", iScannerType);
    return SecondAttempt();
}

int KELDInitPath(const char* dllPath, const char* iniFile, const char* cfgPath) {
    Trace(1, "KELDInitPath Called");
    // A text the parameter would keep cut names another file: it is not stored.
    auto usable = [](const char* text) {
        return text != nullptr && *text != '\0' && strnlen(text, kParameterTextLimit + 1) <= kParameterTextLimit;
    };
    if (usable(iniFile))
        funcLQ400SetString(135, iniFile);
    if (usable(cfgPath))
        funcLQ400SetString(136, cfgPath);
    if (usable(dllPath))
        funcLQ400SetString(137, dllPath);
    return KELDInit();
}

int KELDExit() {
    Trace(1, "KELDExit Called");
    const EntryTurn turn;
    if (!turn.Taken() || giScannerInit == 0)
        return kErrorNotInitialised;
    // Asked from the client's debug-text callback, the library call that traced is still under way
    // on this thread (a scan, or its image workers): its buffers and connection stay.
    if (InDebugTextCallback()) {
        Trace(0, "ERROR: KELDExit refused: called from the debug-text callback of a call under way");
        return kGeneralKeldError;
    }
    if (!ReadCycleEnded()) {
        Trace(0, "ERROR: KELDExit refused: an item is being read");
        return kGeneralKeldError;
    }
    delete[] ptrbUVImage;
    ptrbUVImage = nullptr;
    if (iRealScannerType == 440 && KELDGetParam(32) == 1 && KELDGetParam(49) == 1) {
        Trace(1, "Before BRMSetPocket");
        BRMSetPocket(0);
        Trace(1, "after BRMSetPocket");
    }
    if (iRealScannerType == 7200 && (unsigned(KELDGetParam(224)) & 0x80u) != 0) {
        Trace(1, "before funcLQ200Disable()");
        funcLQ200Disable();
    }
    Trace(1, "before BRMScanReleaseMemory");
    BRMScanReleaseMemory();
    if (KELDGetParam(134) != 0) {
        const int statistics = ExitStatistics(iScannerType);
        if (statistics < 0)
            return statistics;
    }
    Trace(1, "before OsprelExit()");
    OsprelExit();
    Trace(1, "after OsprelExit()");
    Trace(1, "before funcLQ200Exit()");
    if (iScannerType == 200 || iScannerType == 30)
        funcLQ200Exit();
    Trace(1, "before LQCloseScan()");
    Trace(1, "before funcUnLoadLQ4DLL");
    const int result = funcUnLoadLQ4DLL(3);
    giScannerInit = 0;
    giDebugMode = 0;
    Trace(1, "KELDExit -- done");
    HexLogFile("EXIT");
    return result;
}

int KELDStatus() {
    Trace(1, "KeldStatus Called");
    int status = kErrorKeldNotInitialized;
    if (iScannerType == 200 || iScannerType == 30)
        status = funcLQ200Status();
    else if (iScannerType == 400 || iScannerType == 300 || iScannerType == 314)
        status = funcLQ400Status();
    Trace(2, "KeldStatus %d", status);
    return status;
}

int KELDStatusDelay(int stepMs, int totalMs) {
    Trace(1, "KeldStatusDelay Called");
    const int step = stepMs < 16 ? 16 : stepMs > 500 ? 500 : stepMs;
    int remaining = totalMs < step ? step : totalMs;
    int status = KELDStatus();
    while (status == 0 && remaining > 0) {
        SleepMs(step);
        remaining -= step;
        status = KELDStatus();
    }
    return status;
}

int funcKELDSetAdapterTarget(const char* iniFile, unsigned char adapter, unsigned char target) {
    (void)iniFile;
    if (funcLQ400SetParameter(103, adapter) < 0)
        return kErrorBadParameterValue;
    if (funcLQ400SetParameter(102, target) < 0)
        return kErrorBadParameterValue;
    return 0;
}

int KELDDebug(int mode) {
    giDebugMode = mode == 1 ? 1 : 0;
    return 1;
}

} // namespace brm
