#pragma once
// Library-wide state of the KELD layer that several of its parts read: the initialisation flag and
// scanner types of the entry, the re-send flags of the driver binding, the trace switches, and the
// client callback table.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>

namespace brm {

// Entry.
extern int giScannerInit;
extern int iScannerType;
extern int iRealScannerType;
extern int iSaveScannerType;

// Trace level (parameter 165) and API log switch (parameter 166); read by every tracing thread.
extern std::atomic<unsigned> uiDelayLQ200;
extern std::atomic<int> iLogMessages;

// Driver binding: the configuration is re-sent before the next scan.
extern int iUpdateCfg;

// Parameter store.
extern int iLQ230Speed;
extern int iLQ230Fast;
extern int iLQ200UpdateCfg;
extern char szScannerSerialNumber[32];
extern char cBMPFileToPrint[256];
extern char cFontFileName[256];
extern uint16_t shPrintString[256];
extern int iStringOffset;
extern int uiIJStringLoad;
extern char cPrintIJString[256];
extern int iIJStringOffset;

// Ini readers: names of the device configuration and configuration files, passed along only.
extern char cTempIniFileName[256];
extern char cCfgFileName[256];
// Switch of the JPEG stream layout for the Korvi client, read by the JPEG writers.
extern uint32_t uiKORVIJPEG;

// MICR: the check counter that numbers the QV debug log, and the VRK decoder's last code line.
extern std::atomic<int> iFileCounter;
extern char szVRKMICR[256];

// Client callback table.
using ClientCallBack = int (*)(uint64_t);
struct ImageCallBackEntry {
    uint64_t eventId;
    ClientCallBack function;
};
constexpr int kCallbackRows = 11;
constexpr int kCallbackUsableRows = 10;
constexpr uint64_t kDebugTextEvent = 0xFFFFFFFFu;
extern ImageCallBackEntry stImageCallBack[kCallbackRows];
// Guards the table; never held while a client function runs.
extern std::mutex gCallbackTableMutex;

// Item road: code line, image records and read-cycle results of the current item.
extern char sMICR[256];
extern int iAutoMICRFont;
extern unsigned char* pDIBPtrFront;
extern unsigned char* pDIBPtrBack;
extern unsigned char* ptrbUVImage;
extern int iErrorStatus;
extern int iErrorOutStanding;
// Item road: read here, set by the entry, the driver binding and the status polling.
extern int dwDeviceID;
extern int iEnableScan;
extern int iEnableOK;
extern int iGetImageBusy;
extern int iDocumentStatus;
extern int iScannerStatus;
extern int iLQ230DFStatus;
extern int iCheckAvail;
extern int iScanActuallyEnabled;
extern int iPhotoSyncFlag;
extern int iDocumentSyncCount;
extern int iScanEarly1;
extern int iScanEarly2;
extern int iScanEarly3;
extern int iBatchPrintSet;
extern int iNeedPocketSet;
extern int iDualMICRSupported;
extern int iVU30ScanWhileDisabled;
extern char sWorkCodeLine[256];
extern char sFrontFileName[256];
extern char sBackFileName[256];

// The model numbers the parameter rules test.
bool IsRealType(std::initializer_list<int> types);
inline bool SavedTypeIsScsi() { return iScannerType >= 300 && iScannerType <= 400; }

} // namespace brm
