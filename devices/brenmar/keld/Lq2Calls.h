#pragma once
// The driver layer's exports that the KELD layer calls, declared as the library exports them.

#include <cstdint>

extern "C" {
typedef void (*Lq2EventCallback)(uint32_t kind, uint64_t value);

char* LQ2GetDllRelease();
int LQ2GetLastError();
int LQ2SetEnvMem(const char* text, const char* section, const char* file);
int LQ2OpenConnection(int mode, int clientValue, unsigned reserved);
int LQ2CloseConnection(int index);
int LQ2InitDeviceFromMem(int index, const char* text, const char* section, const char* file);
int LQ2GetStatus(int index, unsigned* status, unsigned* errors);
int LQ2GetInfo(int index, char* buffer, unsigned length);
int LQ2EnableScan(int index);
int LQ2DisableScan(int index);
int LQ2SetEventFunction(int index, int kind, Lq2EventCallback function);
int LQ2GetOperatingMode(int index, unsigned* mode);
int LQ2MaintenanceMode(int index, int on);
int LQ2GetDiagnosticInfo(int index, char* buffer, int size);
int LQ2ClearErrors(int index, int value);
int LQ2ClearPowerOnFlag(int index);
int LQ2EnableEarlyScan(int index);
int LQ2EjectDocument(int index, int pocket);
int LQ2SetDestinationPocket(int index, int pocket);
int LQ2Frank(int index, unsigned short a, unsigned short b, unsigned short c);
int LQ2UpdateFirmw(int index, const char* file);
int LQ2SetConfig_MicrGain(int index, int a, int b);
int LQ2SetConfig_MicrAgc(int index, int a, int b);
int LQ2SetConfig_ScanMode(int index, int mode);
int LQ2SetBmpToPrint(int index, unsigned char* bits, int width, int height, int position, int flags);
int LQ2StringToPrint(int index, unsigned char* text, int length, int position, unsigned flags);
int LQ2SendPrinterData(int index, unsigned char* text, unsigned char* fontName, int fontSize, int a, int b,
                       int textX, int textY, unsigned char* dib, int bitmapX, int bitmapY, int last);
void* LQ2GetMicrPtr(int index);
}
