// The plug-in core's named exports.

#include "CoreLog.h"
#include "MorrowLibrary.h"
#include "MorrowPlatform.h"
#include "Plugin.h"

#include <dlfcn.h>
#include <new>

#define CORE_EXPORT extern "C" __attribute__((visibility("default")))

CORE_EXPORT long CreateMsdScanPellixPlugin(IMsdCorePellixPlugin** out) {
    if (out == nullptr)
        return 5;
    try {
        *out = new CMsdCorePellixPlugin;
        return 0;
    } catch (...) {
        *out = nullptr;
        return 26;
    }
}

CORE_EXPORT void SetLocation(const char* dir) {
    msdcore::SetLocationText(dir);
}

CORE_EXPORT long LogMode(long flag) {
    msdcore::SetLogSwitch(flag != 0);
    const std::string path = morrow::VsLinuxPath();
    // A pipe or a device in the library's place is refused, never waited on.
    void* library = morrow::OpenLibrary(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return 0;
    long result = 0;
    if (auto entry = reinterpret_cast<long (*)(long)>(dlsym(library, "LogMode")))
        result = entry(flag);
    dlclose(library);
    return result;
}
