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

bool IsRealType(std::initializer_list<int> types) {
    for (int type : types) {
        if (iRealScannerType == type)
            return true;
    }
    return false;
}

} // namespace brm
