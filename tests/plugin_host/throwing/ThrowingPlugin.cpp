// A test bundle whose every entry point throws: one that hands out a text sets it first, and
// ReleaseMemory frees the text before it throws. InitializeDll throws a value that is no
// std::exception, and GetPluginFunction throws when asked for CancelOEMCleaningMode.
// ThrowingPluginReleases counts the texts given back.

#include "PluginCInterface/PluginCInterfaceDefs.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

using QDR::PluginCInterface::FunctionRetType;

namespace {

std::atomic<int> g_Releases{0};

[[noreturn]] void Throw(const char* entryPoint) { throw std::runtime_error(std::string(entryPoint) + " failed"); }

uint8_t HandOut(const char* entryPoint, char** out) {
    *out = strdup(entryPoint);
    Throw(entryPoint);
}

uint8_t InitializeDll() { throw 42; }
uint8_t DeInitializeDll() { Throw("DeInitializeDll"); }
uint8_t GetAPIVersion(char** version) { return HandOut("GetAPIVersion", version); }
void SetPellixMethodFunctionPtr(const char*, FunctionRetType) { Throw("SetPellixMethodFunctionPtr"); }
uint8_t GetPluginDescription(char** description) { return HandOut("GetPluginDescription", description); }
uint8_t InitializePlugin(const char*) { Throw("InitializePlugin"); }
uint8_t ShutdownPlugin() { Throw("ShutdownPlugin"); }
uint8_t GetErrors(char** errors) { return HandOut("GetErrors", errors); }
void ReceivePassThroughMessage(const char*, const char*) { Throw("ReceivePassThroughMessage"); }
int32_t AreDevicesAttached() { Throw("AreDevicesAttached"); }
uint8_t InitializeDevices() { Throw("InitializeDevices"); }
uint8_t ShutdownDevices() { Throw("ShutdownDevices"); }
int32_t GetDeviceState(const char*) { Throw("GetDeviceState"); }
uint8_t GetDeviceConfiguration(const char*, char** xml) { return HandOut("GetDeviceConfiguration", xml); }
uint8_t GetUniqueOptionsSupported(const char*, char** xml) { return HandOut("GetUniqueOptionsSupported", xml); }
uint8_t PrepareToChangeOptions(const char*) { Throw("PrepareToChangeOptions"); }
uint8_t EnableOptions(const char*, const char*, const char*) { Throw("EnableOptions"); }
uint8_t StartFeeding(const char*, int32_t, int32_t) { Throw("StartFeeding"); }
uint8_t StopFeeding(const char*) { Throw("StopFeeding"); }
uint8_t ProcessItem(const char*, const char*) { Throw("ProcessItem"); }
uint8_t SuspendItem(const char*, int32_t) { Throw("SuspendItem"); }
uint8_t SetEndorseText(const char*, int32_t, const char*) { Throw("SetEndorseText"); }
uint8_t EjectItems(const char*) { Throw("EjectItems"); }
uint8_t ExceptionProcessed(const char*) { Throw("ExceptionProcessed"); }
uint8_t ExceptionProcessing(const char*, uint8_t* handled, char** xml) {
    *handled = 1;
    return HandOut("ExceptionProcessing", xml);
}
uint8_t ItemCreated(const char*, int32_t) { Throw("ItemCreated"); }
uint8_t ItemCompleted(const char*, int32_t) { Throw("ItemCompleted"); }
uint8_t PluginHandlesImageFileSets() { Throw("PluginHandlesImageFileSets"); }
uint8_t SetImageFileSetDirectory(const char*) { Throw("SetImageFileSetDirectory"); }
uint8_t SetImageFileSetHeaderText(const char*) { Throw("SetImageFileSetHeaderText"); }
uint8_t SetImageFileSetName(const char*) { Throw("SetImageFileSetName"); }
uint8_t SetImageFileSetItemText(const char*) { Throw("SetImageFileSetItemText"); }
uint8_t ClearTrack(const char*) { Throw("ClearTrack"); }
uint8_t StartOEMCleaningMode(const char*) { Throw("StartOEMCleaningMode"); }
uint8_t CancelOEMCleaningMode(const char*) { Throw("CancelOEMCleaningMode"); }
uint8_t ValidateCleaningMode() { Throw("ValidateCleaningMode"); }
uint8_t ReleaseMemory(void* text) {
    std::free(text);
    ++g_Releases;
    Throw("ReleaseMemory");
}

} // namespace

extern "C" __attribute__((visibility("default"))) FunctionRetType GetPluginFunction(const char* name) {
    if (std::strcmp(name, "CancelOEMCleaningMode") == 0)
        Throw("GetPluginFunction");
#define THROWING_ENTRY(entry, result, arguments)                                                                \
    if (std::strcmp(name, #entry) == 0)                                                                        \
        return reinterpret_cast<FunctionRetType>(static_cast<QDR::PluginCInterface::EntryPoint::entry>(&entry));
    PELLIX_PLUGIN_ENTRY_POINTS(THROWING_ENTRY)
#undef THROWING_ENTRY
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) int ThrowingPluginReleases() { return g_Releases.load(); }
