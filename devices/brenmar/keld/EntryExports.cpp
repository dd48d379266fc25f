// The exports of the entry, identification, ini files, status conversion, driver binding and
// scanner information.

#include "DriverBinding.h"
#include "Entry.h"
#include "ExportGuard.h"
#include "Identification.h"
#include "IniFiles.h"
#include "ScannerInfo.h"
#include "StatusConversion.h"

#define BRMAPI_EXPORT extern "C" __attribute__((visibility("default")))

BRMAPI_EXPORT int KELDInit() { return brm::GuardedResult("KELDInit", [] { return brm::KELDInit(); }); }

BRMAPI_EXPORT int KELDInitPath(char* dllPath, char* iniFile, char* cfgPath) {
    return brm::GuardedResult("KELDInitPath", [&] { return brm::KELDInitPath(dllPath, iniFile, cfgPath); });
}

BRMAPI_EXPORT int KELDExit() { return brm::GuardedResult("KELDExit", [] { return brm::KELDExit(); }); }

BRMAPI_EXPORT int KELDStatus() { return brm::GuardedResult("KELDStatus", [] { return brm::KELDStatus(); }); }

BRMAPI_EXPORT int KELDStatusDelay(int stepMs, int totalMs) {
    return brm::GuardedResult("KELDStatusDelay", [&] { return brm::KELDStatusDelay(stepMs, totalMs); });
}

BRMAPI_EXPORT int funcKELDSetAdapterTarget(char* iniFile, unsigned char adapter, unsigned char target) {
    return brm::GuardedResult("funcKELDSetAdapterTarget",
                              [&] { return brm::funcKELDSetAdapterTarget(iniFile, adapter, target); });
}

BRMAPI_EXPORT int KELDDebug(int mode) { return brm::GuardedResult("KELDDebug", [&] { return brm::KELDDebug(mode); }); }

BRMAPI_EXPORT int BRMAPIVersion() { return brm::BRMAPIVersion(); }

// The caller provides at least 11 bytes.
BRMAPI_EXPORT int BRMAPIDate(char* text) { return brm::BRMAPIDate(text); }

BRMAPI_EXPORT int BRMAPISupportedScanners() { return brm::BRMAPISupportedScanners(); }

BRMAPI_EXPORT int GetScannerType() {
    return brm::GuardedResult("GetScannerType", [] { return brm::GetScannerType(); });
}

// Each text receives at most 31 characters and its terminator.
BRMAPI_EXPORT int KELDGetScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, char* product,
                                     char* release, int flag) {
    return brm::GuardedResult("KELDGetScannerInfo", [&] {
        return brm::KELDGetScannerInfo(adapter, target, vendor, product, release, flag);
    });
}

// The SCSI search, with the adapter number by value: the generation it found, or -125.
BRMAPI_EXPORT int funcFindKELDScanner(unsigned int adapter, unsigned char* target, unsigned char* buffer) {
    return brm::GuardedResult("funcFindKELDScanner", [&] {
        unsigned char number = adapter > 0xFF ? 0xFF : static_cast<unsigned char>(adapter);
        return brm::funcFindKELDScanner(&number, target, buffer);
    });
}

// The serial text receives at most 31 characters and its terminator.
BRMAPI_EXPORT int KELDGetScannerSerialNumber(char* serial, unsigned int* count1, unsigned int* count2) {
    return brm::GuardedResult("KELDGetScannerSerialNumber", [&] {
        return brm::KELDGetScannerSerialNumber(serial, reinterpret_cast<int*>(count1),
                                               reinterpret_cast<int*>(count2));
    });
}

BRMAPI_EXPORT int KELDReadConfig(char* path) {
    return brm::GuardedResult("KELDReadConfig", [&] { return brm::KELDReadConfig(path); });
}

BRMAPI_EXPORT int KELDWriteConfig(char* path) {
    return brm::GuardedResult("KELDWriteConfig", [&] { return brm::KELDWriteConfig(path); });
}

BRMAPI_EXPORT int LQ400SetPocket(int pocket) {
    return brm::GuardedResult("LQ400SetPocket", [&] { return brm::LQ400SetPocket(pocket); });
}

BRMAPI_EXPORT int funcSetPocket(int pocket) {
    return brm::GuardedResult("funcSetPocket", [&] { return brm::LQ400SetPocket(pocket); });
}

BRMAPI_EXPORT int funcLoadPrinterFont(char* name) {
    return brm::GuardedResult("funcLoadPrinterFont", [&] { return brm::funcLoadPrinterFont(name); });
}

BRMAPI_EXPORT int funcSendPrinterString(short position, char* text, int flag) {
    return brm::GuardedResult("funcSendPrinterString",
                              [&] { return brm::funcSendPrinterString(position, text, flag); });
}

// The SCSI generation's scan glue: its transport never opens.
BRMAPI_EXPORT int funcLQ400ScanReadInit() { return -125; }

BRMAPI_EXPORT int funcLQ400ScanRead(int side, long* size1, long* size2, char* codeLine, int* length, char* frontFile,
                                    char* backFile, char* frontImage, char* backImage, int mode1, int mode2) {
    (void)side, (void)size1, (void)size2, (void)codeLine, (void)length, (void)frontFile, (void)backFile,
        (void)frontImage, (void)backImage, (void)mode1, (void)mode2;
    return -125;
}

BRMAPI_EXPORT int funcLQ400ScanReadExit() { return 0; }

BRMAPI_EXPORT int funcLQ200Update(int flags) {
    return brm::GuardedResult("funcLQ200Update", [&] { return brm::funcLQ200Update(flags); });
}

BRMAPI_EXPORT int BRMCleanMode(int on) {
    return brm::GuardedResult("BRMCleanMode", [&] { return brm::BRMCleanMode(on); });
}

BRMAPI_EXPORT int BRMDiagnosticInfo(char* buffer, int size) {
    return brm::GuardedResult("BRMDiagnosticInfo", [&] { return brm::BRMDiagnosticInfo(buffer, size); });
}
