#pragma once
// The batch interface: a small client interface over the library with its own settings (file-name
// patterns, the item number, the endorsement text), configured by keyword texts, that scans items
// into numbered files and leaves a black-box record beside each.

#include <cstdint>

namespace brm {

struct SortEntry {
    int32_t pocket;
    char pattern[32];
    char secondPart[32];
};

constexpr int kSortEntries = 100;
constexpr int kBatchInfoMinimum = 16;

extern int iCurrentState;
extern int iScanning;
extern int iScanFile;
extern char szEndorse[81];
extern int iEndorseEnable;
extern int iEndorseOffset;
extern int iDoubleFeed;
extern int iSpecial;
extern char szFilePath[256];
extern char szFrontTiff[256];
extern char szBackTiff[256];
extern char szFrontJpeg[256];
extern char szBackJpeg[256];
extern char szMICRFile[256];
extern char szPreFilename[65];
extern int iScanIndex;
extern int iScanIndexInc;
extern int iMICRFileFormat;
extern int iSortElements;
extern SortEntry* pstSort;
extern char szTempFT[256];
extern char szTempBT[256];
extern char szTempFJ[256];
extern char szTempBJ[256];
extern char szTempMICR[256];

int BRM_IncludeDebug(const char* text);
int BRM_InitScan();
int BRM_Exit();
int BRM_SetParameter(const char* text);
int BRM_GetInfo(int number, char* buffer, int size);
int BRM_Clean();
int BRM_Eject(int pocket);
int BRM_Scan1(char* frontTiff, char* backTiff, char* frontJpeg, char* backJpeg, char* codeLine, int* quality,
              int* status);
int BRM_ScanBatch(char* frontTiff, char* backTiff, char* frontJpeg, char* backJpeg, char* codeLine,
                  int* quality, int* status);

// Puts the settings back to their values at load (the sort list is released).
void ResetBatchSettings();

} // namespace brm
