// Weak stand-ins of the remote-monitor record writers: the log's own writers take their place once
// they are linked in.

#include "ScanSeams.h"

namespace brm {

__attribute__((weak)) int OsprelError(int code, const char* text) {
    (void)code, (void)text;
    return 0;
}

__attribute__((weak)) int OsprelDocument(const int32_t* status, int quality, int contrast, const char* optical,
                                         const char* confidence, const char* magnetic, const char* final,
                                         int endorsementQuality, int featureBits) {
    (void)status, (void)quality, (void)contrast, (void)optical, (void)confidence, (void)magnetic, (void)final,
        (void)endorsementQuality, (void)featureBits;
    return 0;
}

__attribute__((weak)) int OsprelSpecialDocument(int kind, int minimum, int contrast, int options) {
    (void)kind, (void)minimum, (void)contrast, (void)options;
    return 0;
}


} // namespace brm
