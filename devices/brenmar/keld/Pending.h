#pragma once
// Functions of the KELD layer whose own parts are not in the library yet. Until then each answers
// what its part answers without a scanner, and says so in the trace.

#include <cstdint>

struct KELDMemImage;

namespace brm {

// Scanner identification.
int GetScannerType();
int KELDGetScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, char* product, char* release,
                       int flag);
int LQUpdPrtBitmap(const unsigned char* bitmap, int length);
int LQClearPrintArea(int a, int b);
// Status conversion and configuration.
int funcConvertQVStatus(int status);
int funcLQ200Disable();
// Ini files.
int funcVRKWriteIniFileLQ200(const char* fileName);
// Status polling.
int funcLQ200GetStatus();
int funcLQ200GetOperatingMode();
// Printing.
int funcLQ200SendPrtBmpFile(const char* name, int position, int mode);
int funcLQ200SendPrtBmpString(const char* text, int position, int mode);
// Device status and control.
int CheckPrintCarriage();
int funcLQ200StatusCheck();
int SetLQ200Micr(const char* iniFileName, int number, int value);
// Scanner information.
int LQ200GetScannerSerialNumber(char* serial, int* documentCounter, int* timeCounter);

// Used by the item road; each traces "ERROR: <name> not available yet".
int CopySafeFileName(const char* source, char* target);
int funcLQ2ConvertQVStatus(int lastError);
int funcGetStatus(int deviceId);
void StatusChange();
int funcLQ200Update(int flags);
int funcEjectDocument(int pocket, int mode);
int funcClearDocument(int pocket, int mode);
int funcLQ400ScanOne();
int LQ400SetPocket(int pocket);
void BatchPrintString(int mode);
int BRMScanExpectFind(const char* codeLine);
int BRMScanUVLocal(char* file, KELDMemImage* record, long* size, int mode);
// The library version the scans trace.
int BRMAPIVersion();

} // namespace brm
