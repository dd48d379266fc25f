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

// Driver binding: the one LQ2 connection and the scanning flags of the read cycle.
extern int dwDeviceID;
extern int iInitStatus;
extern char* pMemoryTempFile;
extern int iEnableScan;
extern int iEnableOK;
extern std::atomic<int> iGetImageBusy;
extern int iScanEarly1;
extern int iScanEarly2;
extern int iScanEarly3;
extern int iPhotoSyncFlag;
extern int iDocumentSyncCount;
extern int iScanActuallyEnabled;
constexpr int kMemoryIniSize = 8192;
// Entry: debug flag, paths found at initialisation, the shared work text and the UV buffer.
extern int giDebugMode;
extern char sUserIniFileName[257];
extern char sUserCfgPathName[257];
extern char sUserDLLPathName[257];
extern char sWorkCodeLine[256];
extern unsigned char* ptrbUVImage;
// Ini readers: the file read last.
extern char cIniFileName[256];
// Scanner information: printer kind and second MICR head of the RE240.
extern int iPrinterType;
extern int iDualMICRSupported;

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

// Status polling, device control, printing and the callback table's registration.
// Driver binding and read-cycle values these functions read and set; the binding and the read
// cycle own them.
extern int iErrorOutStanding;
extern int iErrorStatus;
extern int iNeedPocketSet;
extern char sMICR[256];
extern unsigned char* pDIBPtrFront;
extern unsigned char* pDIBPtrBack;
// Status polling.
// Item road: code line, image records and read-cycle results of the current item.
extern int iAutoMICRFont;
// Item road: read here, set by the entry, the driver binding and the status polling.
extern int iDocumentStatus;
extern int iScannerStatus;
extern int iLQ230DFStatus;
extern int iCheckAvail;
extern uint32_t dwRearImageTicks;
extern uint32_t iFirstEmptyHopperTicks;
// Device control.
extern char LQ200IniFileName[256];
extern char cKeldSideTempFileName[256];
// Batch printing.
extern int iBatchPrintSet;
extern char sBatchPrintString[256];
extern int iBatchCounter;
extern int iBatchIncrement;
extern int iBatchPrintLimitSet;
extern int iBatchPrintLimit;
extern int iBatchPrintReset;
extern int iNextBatchCounter;
extern int iBatchTextWidth;
extern int dwBatchStartPosition;
extern int dwBatchMode;
extern int bDocIDReset[16];
extern int iBatchCountReset[16];
extern int iPW7200BatchCounterStart;
extern char pcBatchFont[256];
extern int iBatchTextHeight;
extern int iBatchXOffset;
extern int iBatchYOffset;
extern int iBatchBold;
extern int iBatchItalic;
extern int iVU30ScanWhileDisabled;
extern char sFrontFileName[256];
extern char sBackFileName[256];

// The model numbers the parameter rules test.
bool IsRealType(std::initializer_list<int> types);
inline bool SavedTypeIsScsi() { return iScannerType >= 300 && iScannerType <= 400; }

} // namespace brm
