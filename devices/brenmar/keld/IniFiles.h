#pragma once
// The user ini file read into the parameters, and the device configuration text in memory that
// the driver layer takes.

namespace brm {

int funcLQ400GetIniFile(const char* iniPath, const char* cfgFolder, unsigned char* adapterId,
                        unsigned char* targetId);
int funcLQ400GetIniFileOld(const char* iniPath, const char* cfgFolder, unsigned char* adapterId,
                           unsigned char* targetId);
int funcLQ400GetIniFileAlt(const char* path);
int funcVRKGetIniFile(const char* path, unsigned char* adapterId, unsigned char* targetId);
int funcGetSCSIIDIniFile(const char* iniPath, const char* cfgFolder, int* scannerType, unsigned char* adapterId,
                         unsigned char* targetId);
int GetINIFile();
int KELDReadConfig(const char* path);
int KELDWriteConfig(const char* path);
int CopySafeFileName(const char* source, char* target);
int funcLQ400WriteIniFile(const char* path);
int funcVRKWriteIniFile(const char* path);
int funcLQ400ClearIniFile();
// 0 when written; -102 without a text, -106 without memory, -107 when the text would not fit in
// `size` bytes (the text is then left as it was).
int WritePrivateProfileStringToMemory(const char* section, const char* key, const char* value, char* text, long size);
int funcVRKWriteIniFileLQ200(const char* path);
// The memory ini text of the default tables, without sending it: rebuilds `text` (8192 bytes).
int BuildDeviceConfiguration(char* text);
// "PACK_FW_FILENAME": the folder of `firmware` (up to its last "\", ":" or "/") and "brmfirmware.bin".
void PackFirmwareName(const char* firmware, char* out, int size);

} // namespace brm
