#include "DriverBinding.h"

#include "Clock.h"
#include "IniFiles.h"
#include "KeldState.h"
#include "Lq2Calls.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "ResultCodes.h"
#include "ScannerInfo.h"
#include "StatusConversion.h"
#include "Trace.h"
#include "WinServices.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace brm {
namespace {

constexpr unsigned kStatusOnline = 0x80000000u;

void ReleaseMemoryIni() {
    delete[] pMemoryTempFile;
    pMemoryTempFile = nullptr;
}

// A failed start leaves nothing behind: neither the connection nor the memory ini.
void CloseConnection() {
    LQ2CloseConnection(dwDeviceID);
    ReleaseMemoryIni();
}

// The row of the numeric LQ200 table that gives a parameter's section and key.
const ConfigFileLQ200Entry* DeviceRow(int number) {
    for (int row = 0; row < kConfigFileLQ200Rows && stConfigFileLQ200[row].number != -1; ++row) {
        if (stConfigFileLQ200[row].number == number)
            return &stConfigFileLQ200[row];
    }
    return nullptr;
}

void WriteModeKey(int number, const char* key, int keepValue, int defaultValue, const char* iniPath) {
    if (KELDGetParam(number) == keepValue && std::strcmp(iniPath, "NOINI") != 0)
        KELDSetParam(number, win::GetPrivateProfileInt(kSectionAcqSetup, key, defaultValue, iniPath));
    char value[16];
    std::snprintf(value, sizeof value, "%d", KELDGetParam(number));
    const ConfigFileLQ200Entry* row = DeviceRow(number);
    WritePrivateProfileStringToMemory(row != nullptr ? row->section : kSectionLq220driver,
                                      row != nullptr ? row->key : key, value, pMemoryTempFile, kMemoryIniSize);
}

int ReadStatus(unsigned& status, unsigned& errors) {
    status = 0;
    errors = 0;
    return LQ2GetStatus(dwDeviceID, &status, &errors);
}

} // namespace

int funcLQ200Init(const char* iniPath, const char* cfgPath) {
    (void)cfgPath;
    if (iniPath == nullptr)
        iniPath = "";
    Trace(1, "funcLQ200Init");
    if (pMemoryTempFile == nullptr) {
        pMemoryTempFile = new (std::nothrow) char[kMemoryIniSize];
        if (pMemoryTempFile == nullptr)
            return kErrorAllocatingMemory;
        std::memset(pMemoryTempFile, 0, kMemoryIniSize);
    }
    char firmware[256] = {};
    const char* given = KELDGetParamString(138);
    if (given != nullptr && *given != '\0')
        std::snprintf(firmware, sizeof firmware, "%s", given);
    else
        win::GetPrivateProfileString(kSectionAcqSetup, "Firmware File", "./RE240Firmware.bin", firmware,
                                     sizeof firmware, iniPath);
    firmware[255] = '\0';
    SetScannerFirmware(firmware);

    bool packWritten = false;
    for (int row = 0; row < kConfigFileLQ200StringRows && stConfigFileLQ200Strings[row].number != -1; ++row) {
        const ConfigFileStringEntry& entry = stConfigFileLQ200Strings[row];
        WritePrivateProfileStringToMemory(entry.section, entry.key, entry.currentText, pMemoryTempFile,
                                          kMemoryIniSize);
        if (entry.number == 138 && !packWritten) {
            char pack[300];
            PackFirmwareName(entry.currentText, pack, sizeof pack);
            WritePrivateProfileStringToMemory(entry.section, "PACK_FW_FILENAME", pack, pMemoryTempFile,
                                              kMemoryIniSize);
            packWritten = true;
        }
    }
    WriteModeKey(201, "FIRMW_LOAD_MODE", 2, 2, iniPath);
    WriteModeKey(203, "DIAG_DIALOG_MODE", 6, 6, iniPath);
    KELDSetParam(202, 0);
    const ConfigFileLQ200Entry* writeRow = DeviceRow(202);
    WritePrivateProfileStringToMemory(writeRow != nullptr ? writeRow->section : kSectionLq220driver,
                                      writeRow != nullptr ? writeRow->key : "FILE_WRITE_ALLOWED", "0",
                                      pMemoryTempFile, kMemoryIniSize);
    LQ2SetEnvMem(pMemoryTempFile, "LQ220DRIVER", nullptr);

    Trace(1, "Before LQ2OpenConnection");
    dwDeviceID = LQ2OpenConnection(0, 0, 0);
    Trace(1, "After LQ2OpenConnection");
    Trace(1, "dwDevice ID = %d", dwDeviceID);
    if (dwDeviceID == 0) {
        const int error = ConvertedDriverError();
        ReleaseMemoryIni();
        return error;
    }

    Trace(1, "Before LOOP:");
    int remembered = 0;
    const auto deadline = DeadlineAfterMs(kOnlineWaitMs);
    while (iInitStatus == 0 && !DeadlinePassed(deadline)) {
        SleepMs(5);
        Trace(2, "LQ2GetStatus");
        unsigned status = 0;
        unsigned errors = 0;
        const int read = ReadStatus(status, errors);
        Trace(2, "5: LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x, TickCount = %ld", read, status, errors,
              long(win::GetTickCount()));
        if (read == 0)
            remembered = ConvertedDriverError();
        else if ((status & kStatusOnline) != 0)
            iInitStatus = 1;
    }
    Trace(1, "Initialized");
    Trace(1, "iInitStatus = %d, iStatus = %d", iInitStatus, remembered);
    if (iInitStatus == 0 && remembered == 0) {
        const int checked = funcGetStatus(dwDeviceID);
        if (checked < 0) {
            CloseConnection();
            return kErrorScannerMissing;
        }
        unsigned status = 0;
        unsigned errors = 0;
        const int read = ReadStatus(status, errors);
        Trace(2, "6: LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", read, status, errors);
        if (read == 0 || (status & kStatusOnline) == 0) {
            CloseConnection();
            return kErrorScannerMissing;
        }
        iInitStatus = 1;
        return checked;
    }
    // A failed read leaves nothing open behind a failure.
    if (remembered < 0)
        CloseConnection();
    return remembered;
}

int funcLQ200Exit() {
    Trace(2, "funcLQ200Exit");
    int result = 0;
    const auto deadline = DeadlineAfterMs(KELDGetParam(109));
    while (iGetImageBusy.load() != 0 && !DeadlinePassed(deadline))
        SleepMs(1);
    if (iGetImageBusy.load() != 0)
        Trace(0, "ERROR: funcLQ200Exit closes the connection under a running read cycle");
    Trace(2, "funcLQ200Exit After Wait");
    if (iEnableScan != 0) {
        Trace(2, "LQ2DisableScan");
        iEnableOK = 0;
        if (LQ2DisableScan(dwDeviceID) == 0)
            result = ConvertedDriverError();
        iEnableScan = 0;
    }
    Trace(2, "LQ2SetEventFunctions to NULL");
    for (int kind = 0; kind <= 6; ++kind) {
        if (LQ2SetEventFunction(dwDeviceID, kind, nullptr) <= 0)
            result = ConvertedDriverError();
    }
    Trace(2, "LQ2CloseConnection");
    if (LQ2CloseConnection(dwDeviceID) == 0)
        result = ConvertedDriverError();
    ReleaseMemoryIni();
    // A scanner plugged in again must be seen online again by the next open, and identified again:
    // it may be another one.
    iInitStatus = 0;
    ClearSerialNumberCache();
    SleepMs(100);
    return result;
}

void cbConnected(uint32_t kind, uint64_t data) {
    (void)kind, (void)data;
    iInitStatus = 1;
    Trace(2, "***cbConnected");
}

void cbDisconnected(uint32_t kind, uint64_t data) {
    (void)kind, (void)data;
    iInitStatus = 0;
    Trace(2, "***cbDisconnected");
}

int BRMCleanMode(int on) {
    if (on != 0 && on != 1)
        return kErrorBadParameter;
    if (!IsRealType({230, 440, 240, 215, 250, 7200, 30}))
        return -552;
    if (LQ2MaintenanceMode(dwDeviceID, on) == 0)
        return ConvertedDriverError();
    if (on == 0) {
        iScanEarly1 = 0;
        iScanEarly2 = 0;
        iScanEarly3 = 0;
        iPhotoSyncFlag = 0;
        iDocumentSyncCount = 0;
    }
    return 1;
}

} // namespace brm
