#pragma once
// Functions of the KELD layer whose own parts are not in the library yet. Until then each answers
// what its part answers without a scanner, and says so in the trace.

#include <cstdint>

// Scanner identification, status conversion, configuration and ini files.
#include "Identification.h"
#include "IniFiles.h"
#include "ScannerInfo.h"
#include "StatusConversion.h"

namespace brm {

// Status polling.
int funcLQ200GetStatus();
int funcGetStatus(int device);
int funcLQ200GetOperatingMode();
// Printing.
int funcLQ200SendPrtBmpFile(const char* name, int position, int mode);
int funcLQ200SendPrtBmpString(const char* text, int position, int mode);
// Device status and control.
int CheckPrintCarriage();
int funcLQ200StatusCheck();
int SetLQ200Micr(const char* iniFileName, int number, int value);
int funcLQ200Status();
int funcLQ200EjectDocument(int pocket, int mode);
int funcLQ200ClearDocument(int a, int b);
int funcLQ200DownLoadFirmWare(const char* name);
int BRMSetPocket(int pocket);
// One-call scan and remote-monitor log.
int OsprelInit();
int OsprelExit();
int BRMScanReleaseMemory();

} // namespace brm
