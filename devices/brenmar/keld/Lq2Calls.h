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
}
