// The KELD layer's exports: plain C functions that the LQ plug-in looks up by name.

#include "ExportGuard.h"
#include "IniFiles.h"
#include "ParamStore.h"

#define BRMAPI_EXPORT extern "C" __attribute__((visibility("default")))

BRMAPI_EXPORT int KELDGetParam(int number) {
    return brm::GuardedResult("KELDGetParam", [&] { return brm::KELDGetParam(number); });
}

BRMAPI_EXPORT int KELDSetParam(int number, int value) {
    return brm::GuardedResult("KELDSetParam", [&] { return brm::KELDSetParam(number, value); });
}

BRMAPI_EXPORT char* KELDGetParamString(int number) {
    return brm::GuardedPointer("KELDGetParamString", [&] { return brm::KELDGetParamString(number); });
}

BRMAPI_EXPORT int KELDSetParamString(int number, char* text) {
    return brm::GuardedResult("KELDSetParamString", [&] { return brm::KELDSetParamString(number, text); });
}

BRMAPI_EXPORT int funcLQ400SetPrint(int item, int offset, unsigned char* text) {
    return brm::GuardedResult("funcLQ400SetPrint", [&] {
        return brm::funcLQ400SetPrint(item, offset, reinterpret_cast<const char*>(text));
    });
}

BRMAPI_EXPORT int funcLQ400ClearPrint(int a, int b) {
    return brm::GuardedResult("funcLQ400ClearPrint", [&] { return brm::funcLQ400ClearPrint(a, b); });
}

BRMAPI_EXPORT int funcLQ400SetLoadFont(int a, int b, unsigned char* font) {
    return brm::GuardedResult("funcLQ400SetLoadFont", [&] {
        return brm::funcLQ400SetLoadFont(a, b, reinterpret_cast<const char*>(font));
    });
}

// The plug-in binds it with a pocket and two texts; none of them is used.
BRMAPI_EXPORT int funcLQ400SetSorter(int pocket, unsigned char* first, unsigned char* second) {
    (void)pocket, (void)first, (void)second;
    return brm::GuardedResult("funcLQ400SetSorter", [] { return brm::funcLQ400SetSorter(); });
}

// Two ini readers that no code of the library calls: a few keys of a second file, and every row
// of the parameter tables by its own section, key and default.
BRMAPI_EXPORT int funcLQ400GetIniFileAlt(char* path) {
    return brm::GuardedResult("funcLQ400GetIniFileAlt", [&] { return brm::funcLQ400GetIniFileAlt(path); });
}

BRMAPI_EXPORT int funcVRKGetIniFile(char* path, unsigned char* adapterId, unsigned char* targetId) {
    return brm::GuardedResult("funcVRKGetIniFile", [&] { return brm::funcVRKGetIniFile(path, adapterId, targetId); });
}
