#pragma once
// The remote-monitor log "./keldapi.txt": one "|"-separated record line per start, item, failure,
// special document and end, shaped by the log mode (parameter 186) and bounded by parameter 188.
// The log holds code lines, so it is readable by its owner only.

#include <cstddef>
#include <cstdint>

namespace brm {

extern char szRemoteLogFile[512];

int OsprelInit();
int OsprelExit();
int OsprelError(int code, const char* text);
int OsprelDocument(const int32_t* status, int quality, int contrast, const char* optical,
                   const char* confidence, const char* magnetic, const char* final, int endorsementQuality,
                   int featureBits);
int OsprelSpecialDocument(int kind, int minimum, int contrast, int options);
void RemoteMonitorLog(const char* text);
void OsprelDebugData(const char* text1, const char* text2, const char* text3);
int GetLQ2DLLVersionNumber();

// The version number in the bytes of a driver-layer file; 0 when none is found.
int DllVersionFromBytes(const uint8_t* data, size_t size);

// The largest size limit a trim honours.
constexpr int64_t kLogTrimLimit = int64_t(64) << 20;

} // namespace brm
