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

ImageCallBackEntry stImageCallBack[kCallbackRows] = {};
std::mutex gCallbackTableMutex;

char sMICR[256] = {};
int iAutoMICRFont = 0;
unsigned char* pDIBPtrFront = nullptr;
unsigned char* pDIBPtrBack = nullptr;
unsigned char* ptrbUVImage = nullptr;
int iErrorStatus = 0;
int iErrorOutStanding = 0;
int dwDeviceID = 0;
int iEnableScan = 0;
int iEnableOK = 0;
int iGetImageBusy = 0;
int iDocumentStatus = 0;
int iScannerStatus = 0;
int iLQ230DFStatus = 0;
int iCheckAvail = 0;
int iScanActuallyEnabled = 0;
int iPhotoSyncFlag = 0;
int iDocumentSyncCount = 0;
int iScanEarly1 = 0;
int iScanEarly2 = 0;
int iScanEarly3 = 0;
int iBatchPrintSet = 0;
int iNeedPocketSet = 0;
int iDualMICRSupported = 0;
int iVU30ScanWhileDisabled = 0;
char sWorkCodeLine[256] = {};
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
