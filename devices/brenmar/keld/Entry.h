#pragma once
// The entry of the KELD interface: initialisation and shut-down, the status poll, and the
// library's version texts.

namespace brm {

int KELDInit();
int KELDInitPath(const char* dllPath, const char* iniFile, const char* cfgPath);
int KELDExit();
int KELDStatus();
int KELDStatusDelay(int stepMs, int totalMs);
int funcKELDSetAdapterTarget(const char* iniFile, unsigned char adapter, unsigned char target);
int KELDDebug(int mode);
int BRMAPIVersion();
int BRMAPIDate(char* text);
int BRMAPISupportedScanners();

constexpr int kLibraryVersion = 1211;
constexpr const char* kLibraryDate = "2014:08:26";
constexpr int kSupportedScanners = 1664;
constexpr int kModelQueryTries = 5;

} // namespace brm
