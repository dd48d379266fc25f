#pragma once
// The transport's debug log: "mrlusb.log" in the debug folder, on when the file exists at the first
// record of the process or after LogMode(1).

bool FileExists(char* path);
bool IsLogMode();
int WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
int WriteLogToFile(const char* text);
void WriteLog_init();
void WrietLog_uninit();

namespace mrlusb {
void SetLogMode(bool on);
} // namespace mrlusb
