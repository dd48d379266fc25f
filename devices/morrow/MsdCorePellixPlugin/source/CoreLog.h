#pragma once
// The plug-in core's debug log ("msdcore.log", "driver_cmd.log", "driver_cmd2.log" in the debug
// folder), its location and the driver's result-code names.

bool FileExists(char* path);
bool IsLogMode();
int WriteLog(char* format, ...);
int WriteErrorLog(char* format, ...);
int WriteCmdLog(char* format, ...);
int WriteCmdLog2(char* format, ...);
void WriteLog_init();
void WriteLog_init_scan();
void WriteLog_init_ip();
void WriteLog_init_cmp();
void WrietLog_uninit();
const char* id2str(unsigned long thread);
const char* GetCurrentLocation();

namespace msdcore {
// The location text (empty when none was set), and its setter.
void SetLocationText(const char* dir);
void SetLogSwitch(bool on);
// Standard-output progress lines.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace msdcore

extern "C" const char* msd_error(long code);
