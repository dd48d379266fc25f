#pragma once
// Scanner type numbers and the functions that report them; the SCSI generation's surface, whose
// transport is stubbed so that every path into it ends with a fixed result.

namespace brm {

// A pattern contained in a text, characters compared by their low five bits.
bool FindString(const char* text, const char* pattern);

int GetScannerType();
int KELDGetScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, char* product, char* release,
                       int flag);
int funcGetScannerType(const unsigned char* inquiry);
int funcGetSCSIInfo(unsigned char adapter, unsigned char target);
int funcFindKELDScanner(unsigned char* adapter, unsigned char* target, unsigned char* buffer);
int funcGetScannerStatus();
int funcLQ400Status();
int funcGestErr();
int funcGetScannerStatusMore(unsigned char* status, int flags);
int funcEjectDocument(int pocket, int mode);
int eject_document();
int funcClearDocument(int a, int b);
int funcClearScanErrs();
int funcGetScannerSerialNumber(char* text);
int KELDGetScannerSerialNumber(char* serial, int* count1, int* count2);
int LQ400SetPocket(int pocket);
int funcSendPrtBMPString(int position, const unsigned short* text);
int funcLoadFont();
int funcUnLoadFont();
int funcSendPrinterString(int position, const char* text, int flag);
int funcLoadPrinterFont(const char* name);
int funcScanScan();
int funcDelaySCSI();
void funcLQ400Wait1Sec();
void funcCreateTimer(int calibrate, int ms);

// SCSI transport stubs.
int funcLoadLQ4DLL(int generation, const char* path);
int funcUnLoadLQ4DLL(int value);
int LQGetParam();
int LQUpdateFirmw(const char* name);
int LQUpdPrtBitmap(const unsigned char* bitmap, int length);
int LQClearPrintArea(int a, int b);
int LQGetStatus(unsigned char* status, int flags);
int LQEject(int a, int b);
int LQClearErrors();
int LQReadSN(char* text);
int LQUpdPrtString(int position, const unsigned short* text);

} // namespace brm
