#pragma once
// Status answers for the client, eject and clear of the current item, pocket and franking, and the
// small device settings of the LQ2 generation.

#include <cstddef>

namespace brm {

int funcLQ200Status();
int funcLQ200StatusCheck();
int funcLQ200EjectDocument(int pocket, int mode);
int funcLQ200ClearDocument(int a, int b);
int BRMSetPocket(int pocket);
int BRMSetFrank(int a, int b, int c);
int SetLQ200Micr(const char* iniFileName, int number, int value);
int funcLQ200DownLoadFirmWare(const char* name);
int CheckPrintCarriage();
int ClearPW7200HaltFlag();
int WritePrivateProfileIntToMemory(const char* section, const char* key, int value, char* text, long size);
char* MakeSafeFileName(const char* name);


} // namespace brm
