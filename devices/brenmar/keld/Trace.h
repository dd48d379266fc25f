#pragma once
// The path of the library's trace texts: stamped with the tick count, handed to the client's
// debug-text callback or to the debug output, and appended to "./keldapi.log" when logging is on.

#include <cstddef>

namespace brm {

void HexPrintTicks(const char* text);
void HexLogFile(const char* text);
void ReplaceOutputDebugString(const char* text);
// True on a thread running the client's debug-text callback: the library call that traced is
// still under way there.
bool InDebugTextCallback();
void LogFile2(const char* text);
void LogFile3(const char* text);
void LogFile4(const char* text);
void LogFileMAGN(const char* text1, const char* text2);
int funcDebug(const char* bytes, int length);

int InitStatistics(int scannerType);
int ExitStatistics(int scannerType);
int ErrorStatistics(int resultCode);
int ImageStatistics(int bitsPerPixel);
int MICRStatistics();
int PrintStatistics();
int DensityStatistics();

// Formats a trace text (at most 255 characters) and passes it to HexPrintTicks when the trace
// level is at least `level`; level 0 traces always.
void Trace(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool TraceOn(unsigned level);
// A null text as a trace argument prints as empty.
inline const char* TraceText(const char* text) { return text != nullptr ? text : ""; }

constexpr size_t kApiLogLineLimit = 510;
constexpr size_t kStampedLineSize = 400;

} // namespace brm
