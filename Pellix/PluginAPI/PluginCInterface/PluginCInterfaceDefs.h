#pragma once
// What the core and every plug-in bundle share of the plain-function interface between them:
// the interface version, the 37 plug-in entry points and the 36 host callbacks (names and
// signatures), and the enumerations that belong to the plug-in interface.
//
// Both lists are X-macros, X(name, result, (arguments)), so that each side can build its tables,
// resolvers and structs from one place. Only plain types cross: a text is a NUL-terminated byte
// string, a flag an unsigned byte, integers and enumerations 32-bit signed.

#include <array>
#include <cstdint>
#include <string>

// Enumerations of the core's data model that cross the boundary as 32-bit signed numbers; their
// enumerators and log names live with the core's other enumerations.
enum PellixSides : int32_t;
enum PellixFeedSources : int32_t;
enum PellixFeedingStoppedReasons : int32_t;
enum PellixButtonTypes : int32_t;

// A device's state as the plug-in reports it and as the host sees it.
enum PellixDeviceStates : int32_t {
    DeviceState_Unknown = 0,
    DeviceState_Disconnected = 1,
    DeviceState_Connected = 2,
    DeviceState_PreparingToChangeOptions = 3,
    DeviceState_ReadyToChangeOptions = 4,
    DeviceState_EnablingOptions = 5,
    DeviceState_Idle = 6,
    DeviceState_Feeding = 7,
    DeviceState_HandlingException = 8,
};

// Whether a plug-in's devices are attached; -1 is the value used for "cannot tell".
enum PluginDeviceAttachedStatus : int32_t {
    DeviceStatusUnknown = -1,
    DeviceStatusDetached = 0,
    DeviceStatusAttached = 1,
};

inline std::string PellixLogName(PellixDeviceStates state) {
    static constexpr const char* names[] = {"DeviceState_Unknown",
                                            "DeviceState_Disconnected",
                                            "DeviceState_Connected",
                                            "DeviceState_PreparingToChangeOptions",
                                            "DeviceState_ReadyToChangeOptions",
                                            "DeviceState_EnablingOptions",
                                            "DeviceState_Idle",
                                            "DeviceState_Feeding",
                                            "DeviceState_HandlingException"};
    auto value = static_cast<int32_t>(state);
    if (value >= 0 && value <= 8)
        return names[value];
    return "Unknown value : " + std::to_string(value);
}

inline std::string PellixLogName(PluginDeviceAttachedStatus status) {
    switch (status) {
    case DeviceStatusUnknown:
        return "DeviceStatusUnknown";
    case DeviceStatusDetached:
        return "DeviceStatusDetached";
    case DeviceStatusAttached:
        return "DeviceStatusAttached";
    }
    return "Unknown value : " + std::to_string(static_cast<int32_t>(status));
}

namespace QDR::PluginCInterface {

// Version of this plug-in interface; the plug-in framework reports it after its own version.
inline constexpr const char* InterfaceVersion = "4.0.0";

// Every entry point and callback is handed over as this type and converted back by name.
using FunctionRetType = void (*)();

// The one symbol the core looks up in a bundle.
inline constexpr const char* GetPluginFunctionName = "GetPluginFunction";
using GetPluginFunctionType = FunctionRetType (*)(const char* name);

// The plug-in's entry points, in declaration order (the order the plug-in compares names in).
// An out text (char**) is set by the plug-in to a text it allocated and frees in ReleaseMemory.
#define PELLIX_PLUGIN_ENTRY_POINTS(X)                                                                          \
    X(InitializeDll, uint8_t, ())                                                                              \
    X(DeInitializeDll, uint8_t, ())                                                                            \
    X(GetAPIVersion, uint8_t, (char** version))                                                                \
    X(SetPellixMethodFunctionPtr, void, (const char* name, ::QDR::PluginCInterface::FunctionRetType function)) \
    X(GetPluginDescription, uint8_t, (char** description))                                                     \
    X(InitializePlugin, uint8_t, (const char* xml))                                                            \
    X(ShutdownPlugin, uint8_t, ())                                                                             \
    X(GetErrors, uint8_t, (char** errors))                                                                     \
    X(ReceivePassThroughMessage, void, (const char* deviceId, const char* xml))                                \
    X(AreDevicesAttached, int32_t, ())                                                                         \
    X(InitializeDevices, uint8_t, ())                                                                          \
    X(ShutdownDevices, uint8_t, ())                                                                            \
    X(GetDeviceState, int32_t, (const char* deviceId))                                                         \
    X(GetDeviceConfiguration, uint8_t, (const char* deviceId, char** xml))                                     \
    X(GetUniqueOptionsSupported, uint8_t, (const char* deviceId, char** xml))                                  \
    X(PrepareToChangeOptions, uint8_t, (const char* deviceId))                                                 \
    X(EnableOptions, uint8_t, (const char* deviceId, const char* genericXml, const char* uniqueXml))          \
    X(StartFeeding, uint8_t, (const char* deviceId, int32_t feedSource, int32_t count))                       \
    X(StopFeeding, uint8_t, (const char* deviceId))                                                            \
    X(ProcessItem, uint8_t, (const char* deviceId, const char* xml))                                           \
    X(SuspendItem, uint8_t, (const char* deviceId, int32_t itemId))                                            \
    X(SetEndorseText, uint8_t, (const char* deviceId, int32_t side, const char* text))                         \
    X(EjectItems, uint8_t, (const char* deviceId))                                                             \
    X(ExceptionProcessed, uint8_t, (const char* deviceId))                                                     \
    X(ExceptionProcessing, uint8_t, (const char* deviceId, uint8_t* handled, char** xml))                      \
    X(ItemCreated, uint8_t, (const char* deviceId, int32_t itemId))                                            \
    X(ItemCompleted, uint8_t, (const char* deviceId, int32_t itemId))                                          \
    X(PluginHandlesImageFileSets, uint8_t, ())                                                                 \
    X(SetImageFileSetDirectory, uint8_t, (const char* folder))                                                 \
    X(SetImageFileSetHeaderText, uint8_t, (const char* text))                                                  \
    X(SetImageFileSetName, uint8_t, (const char* name))                                                        \
    X(SetImageFileSetItemText, uint8_t, (const char* text))                                                    \
    X(ClearTrack, uint8_t, (const char* deviceId))                                                             \
    X(StartOEMCleaningMode, uint8_t, (const char* deviceId))                                                   \
    X(CancelOEMCleaningMode, uint8_t, (const char* deviceId))                                                  \
    X(ValidateCleaningMode, uint8_t, ())                                                                       \
    X(ReleaseMemory, uint8_t, (void* text))

// Pointer types of the entry points: EntryPoint::ProcessItem and so on.
namespace EntryPoint {
#define PELLIX_DECLARE_ENTRY_POINT_TYPE(name, result, arguments) using name = result(*) arguments;
PELLIX_PLUGIN_ENTRY_POINTS(PELLIX_DECLARE_ENTRY_POINT_TYPE)
#undef PELLIX_DECLARE_ENTRY_POINT_TYPE
} // namespace EntryPoint

#define PELLIX_COUNT_ONE(name, result, arguments) +1
inline constexpr size_t EntryPointCount = 37;
static_assert(0 PELLIX_PLUGIN_ENTRY_POINTS(PELLIX_COUNT_ONE) == EntryPointCount);


// The host's callbacks, in the order the core hands them to the plug-in. A flag argument means
// true only when it is 1; a flag result is 1 or 0. The three file-name queries hand out a text
// that the plug-in gives back through the host's ReleaseMemory.
#define PELLIX_HOST_CALLBACKS(X)                                                                               \
    X(UseBatchEndorseMode, uint8_t, (const char* deviceId, int32_t side))                                      \
    X(UseCurrentItemEndorseMode, uint8_t, (const char* deviceId, int32_t side))                                \
    X(UseNextItemEndorseMode, uint8_t, (const char* deviceId, int32_t side, uint8_t beforeUpstreamData))       \
    X(FeedingStopped, void, (const char* deviceId, int32_t feedSource, int32_t reason))                        \
    X(NewItem, void, (const char* deviceId, int32_t itemId))                                                   \
    X(NewImage, void, (const char* deviceId, void* bytes, int32_t byteCount, const char* xml))                 \
    X(EndOfUpstreamData, void, (const char* deviceId, const char* xml))                                        \
    X(ItemSuspended, void, (const char* deviceId, int32_t itemId))                                             \
    X(ItemFinished, void, (const char* deviceId, const char* xml))                                             \
    X(GetDriverOptionsFileName, uint8_t, (char** fileName))                                                    \
    X(GetGenericOptionsFileName, uint8_t, (char** fileName))                                                   \
    X(GetTransportInfoFileName, uint8_t, (char** fileName))                                                    \
    X(NewItemEx, void, (const char* deviceId, const char* xml))                                                \
    X(SetItemReference, uint8_t, (const char* deviceId, void* reference, int32_t itemId))                      \
    X(GetItemReference, uint8_t, (const char* deviceId, void** reference, int32_t itemId))                     \
    X(UsePluginDefinedEndorsementMode, uint8_t, (const char* deviceId, int32_t side, const char* xml))         \
    X(RequestItemEndorsement, uint8_t, (const char* deviceId, int32_t side, const char* xml))                  \
    X(GetPellixAppID, uint8_t, (const char* deviceId, int32_t itemId, int32_t* applicationId))                 \
    X(OemCleaningModeFinished, uint8_t, (const char* deviceId, uint8_t success))                               \
    X(PellixCleaningBeginning, void, ())                                                                       \
    X(InitializingDevices, void, ())                                                                           \
    X(DevicesInitialized, void, ())                                                                            \
    X(DeviceConnected, void, (const char* deviceId))                                                           \
    X(DeviceDisconnected, void, (const char* deviceId))                                                        \
    X(ReadyToChangeOptions, uint8_t, (const char* deviceId))                                                   \
    X(OptionsEnabled, uint8_t, (const char* deviceId))                                                         \
    X(DeviceIsIdle, void, (const char* deviceId))                                                              \
    X(ButtonPushed, void, (const char* deviceId, int32_t button))                                              \
    X(StartedExceptionHandling, void, (const char* deviceId, const char* xml))                                 \
    X(EndedExceptionHandling, void, (const char* deviceId))                                                    \
    X(PluginInitializationComplete, void, (uint8_t hadErrors))                                                 \
    X(RequestPluginDisconnect, void, ())                                                                       \
    X(SendPassThroughMessage, void, (const char* deviceId, const char* xml))                                   \
    X(GetPellixDeviceState, int32_t, (const char* deviceId))                                                   \
    X(SendOEMLoggingMessage, uint8_t, (const char* text))                                                      \
    X(ReleaseMemory, uint8_t, (void* text))

// Pointer types of the callbacks: HostCallback::NewItem and so on.
namespace HostCallback {
#define PELLIX_DECLARE_HOST_CALLBACK_TYPE(name, result, arguments) using name = result(*) arguments;
PELLIX_HOST_CALLBACKS(PELLIX_DECLARE_HOST_CALLBACK_TYPE)
#undef PELLIX_DECLARE_HOST_CALLBACK_TYPE
} // namespace HostCallback

inline constexpr size_t HostCallbackCount = 36;
static_assert(0 PELLIX_HOST_CALLBACKS(PELLIX_COUNT_ONE) == HostCallbackCount);
#undef PELLIX_COUNT_ONE

// The callback names in the order the core hands them over.
inline constexpr std::array<const char*, HostCallbackCount> HostCallbackNames = {
#define PELLIX_HOST_CALLBACK_NAME(name, result, arguments) #name,
    PELLIX_HOST_CALLBACKS(PELLIX_HOST_CALLBACK_NAME)
#undef PELLIX_HOST_CALLBACK_NAME
};

} // namespace QDR::PluginCInterface
