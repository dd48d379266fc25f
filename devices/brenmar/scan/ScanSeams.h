#pragma once
// The remote-monitor log's record writers the one-call scan calls. Until the log is in the library
// each writes nothing.

#include <cstdint>

namespace brm {

// Remote-monitor log.
int OsprelError(int code, const char* text);
int OsprelDocument(const int32_t* status, int quality, int contrast, const char* optical, const char* confidence,
                   const char* magnetic, const char* final, int endorsementQuality, int featureBits);
int OsprelSpecialDocument(int kind, int minimum, int contrast, int options);

} // namespace brm
