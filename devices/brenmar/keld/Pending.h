#pragma once
// Functions of the KELD layer whose own parts are not in the library yet. Until then each answers
// what its part answers without a scanner, and says so in the trace.

#include <cstdint>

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
// Driver-layer error conversion and the configuration re-send.
int funcLQ2ConvertQVStatus(int error);
int funcLQ200Update(int flags);
// Memory ini writer.
int WritePrivateProfileStringToMemory(const char* section, const char* key, const char* value, char* text,
                                      long size);
// Per-item handlers of the status poll: code line, front and rear image.
void cbMICRRaw(int kind, void* record);
void cbFrontImage(int kind, uint64_t data);
void cbRearImage(int kind, uint64_t data);
// Scanner information.
int LQ200GetScannerSerialNumber(char* serial, int* documentCounter, int* timeCounter);

} // namespace brm
