#pragma once
// Helpers of the library that stay inside it.
#include <cstdint>

struct tagMRLIMAGEINFO;

namespace Mrl::detail {

// a × b and a + b in signed 64 bits; false on overflow.
inline bool mul(long a, long b, long& out) { return !__builtin_mul_overflow(a, b, &out); }
inline bool add(long a, long b, long& out) { return !__builtin_add_overflow(a, b, &out); }
// Bytes a line of `width` one-bit pixels needs; no wrapping for the largest widths.
inline long bilevelLineBytes(long width) { return width / 8 + (width % 8 != 0); }

// Minimum line length and buffer size of a layout, overflow-checked; false for other layouts.
bool minSync(long width, long bps, long spp, unsigned long order, long& out);
bool imageSize(long sync, long height, long spp, unsigned long order, unsigned long& out);
// Whether the buffer an image declares (tImageSize) holds the lines its description gives: lHeight
// lines of lSync bytes, of lSync × lSpp where the lines are read as planes (plane order, and with
// otherOrdersAsPlanes every order but pixel order), of the packed line where lSync is 0. A
// description without pixels is read by nothing; one without a declared size, or with a negative
// line length (which the detectors refuse), is not judged here.
bool holdsItsLines(const tagMRLIMAGEINFO* image, bool otherOrdersAsPlanes = false);

// Opens a file for writing owner-only (truncating it, or exclusively when exclusive is set);
// never follows a link at the last component. -1 on failure.
int openForWrite(const char* path, bool exclusive);
bool writeAll(int fd, const void* data, unsigned long size);

// Forces the plain code paths (false) or the vector paths where the processor offers them (true);
// for tests only.
void setVectorPathsForTesting(bool on);

} // namespace Mrl::detail
