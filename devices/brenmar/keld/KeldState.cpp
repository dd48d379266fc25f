#include "KeldState.h"

namespace brm {

int giScannerInit = 0;
int iScannerType = -1;
int iRealScannerType = 200;
int iSaveScannerType = -1;

std::atomic<unsigned> uiDelayLQ200{2};
std::atomic<int> iLogMessages{0};

int iUpdateCfg = 0;

int iLQ230Speed = 100;
int iLQ230Fast = 0;
int iLQ200UpdateCfg = 0;
char szScannerSerialNumber[32] = {};
char cBMPFileToPrint[256] = {};
char cFontFileName[256] = {};
uint16_t shPrintString[256] = {};
int iStringOffset = 0;
int uiIJStringLoad = 0;
char cPrintIJString[256] = {};
int iIJStringOffset = 0;

char cTempIniFileName[256] = "./lq4cfg.tmp";
char cCfgFileName[256] = "./lq4cfg.cfg";
uint32_t uiKORVIJPEG = 0;

std::atomic<int> iFileCounter{0};
char szVRKMICR[256] = {};

int dwDeviceID = 0;
int iInitStatus = 0;
char* pMemoryTempFile = nullptr;
int iEnableScan = 0;
int iEnableOK = 1;
std::atomic<int> iGetImageBusy{0};
int iScanEarly1 = 0;
int iScanEarly2 = 0;
int iScanEarly3 = 0;
int iPhotoSyncFlag = 0;
int iDocumentSyncCount = 0;
int iScanActuallyEnabled = 0;
int giDebugMode = 0;
char sUserIniFileName[257] = {};
char sUserCfgPathName[257] = {};
char sUserDLLPathName[257] = {};
char sWorkCodeLine[256] = {};
unsigned char* ptrbUVImage = nullptr;
char cIniFileName[256] = {};
int iPrinterType = 0;
int iDualMICRSupported = 0;

ImageCallBackEntry stImageCallBack[kCallbackRows] = {};
std::mutex gCallbackTableMutex;

int iErrorOutStanding = 0;
int iErrorStatus = 0;
int iNeedPocketSet = 0;
char sMICR[256] = {};
unsigned char* pDIBPtrFront = nullptr;
unsigned char* pDIBPtrBack = nullptr;
int iAutoMICRFont = 0;
int iDocumentStatus = 0;
int iScannerStatus = 0;
int iLQ230DFStatus = 0;
int iCheckAvail = 0;
uint32_t dwRearImageTicks = 0;
uint32_t iFirstEmptyHopperTicks = 1;
char LQ200IniFileName[256] = "./lq2cfg.tmp";
char cKeldSideTempFileName[256] = {};
int iBatchPrintSet = 0;
char sBatchPrintString[256] = {};
int iBatchCounter = 0;
int iBatchIncrement = 0;
int iBatchPrintLimitSet = 0;
int iBatchPrintLimit = 0;
int iBatchPrintReset = 0;
int iNextBatchCounter = -1;
int iBatchTextWidth = 600;
int dwBatchStartPosition = 0;
int dwBatchMode = 0;
int bDocIDReset[16] = {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
                       1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024};
int iBatchCountReset[16] = {};
int iPW7200BatchCounterStart = 0;
char pcBatchFont[256] = {};
int iBatchTextHeight = 0;
int iBatchXOffset = 0;
int iBatchYOffset = 0;
int iBatchBold = 0;
int iBatchItalic = 0;
int iVU30ScanWhileDisabled = 0;
char sFrontFileName[256] = {};
char sBackFileName[256] = {};

bool IsRealType(std::initializer_list<int> types) {
    for (int type : types) {
        if (iRealScannerType == type)
            return true;
    }
    return false;
}

} // namespace brm
