#include "PluginEntryTable.h"

#include "FrameworkNames.h"
#include "FrameworkTypes.h"
#include "KeptAtExit.h"
#include "PellixCInterfaceWrapper.h"
#include "PluginLogging.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>

PELLIX_PLUGIN_FILE_LOG()

using QDR::StringFormat::str_obj;
using QDR::PluginCInterface::FunctionRetType;

namespace {

// The bundle's wrapper, from InitializeDll to DeInitializeDll. Entries on other threads read it
// while InitializeDll publishes it, so it is one indivisible pointer, set only once the wrapper is
// whole.
std::atomic<PellixCInterfaceWrapper*> g_CPluginInterfaceWrapper{nullptr};

// A wrapper still held when the bundle is unloaded is deleted then (with the plug-in object).
struct WrapperAtUnload {
    WrapperAtUnload() = default;
    WrapperAtUnload(const WrapperAtUnload&) = delete;
    WrapperAtUnload& operator=(const WrapperAtUnload&) = delete;
    ~WrapperAtUnload() { delete g_CPluginInterfaceWrapper.exchange(nullptr); }
} g_WrapperAtUnload;

// InitializeDll and DeInitializeDll one at a time: two at once would both make a plug-in object
// (the bundle holds one), or one would delete the object the other is handing its new wrapper.
// Only these two take it (recursive, should a plug-in's destruction lead back into them).
std::recursive_mutex g_WrapperLifeMutex;

const char WrapperMissing[] = "ERROR: CinterfaceWrapper is nullptr";
const char DeviceIdMissing[] = "ERROR: DeviceId is nullptr";

// A text for the core: length + 1 zero-filled bytes made with array new, freed in ReleaseMemory.
void HandOut(const std::string& text, char** out) {
    char* block = new char[text.size() + 1]();
    std::memcpy(block, text.data(), text.size());
    *out = block;
}

uint8_t Flag(bool value) { return value ? 1 : 0; }

// Nothing may leave an entry point as an exception: it is logged and the entry answers its
// refusal. An open call log still writes its exit line while the exception passes it.
template <class R, class Body> R Guarded(const char* name, R failure, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        mLog.Log("ERROR: ", str_obj(name), " failed: ", str_obj(e.what()));
    } catch (...) {
        mLog.Log("ERROR: ", str_obj(name), " failed");
    }
    return failure;
}

} // namespace

namespace QDR::PluginInterface {

namespace {

PellixCInterfaceWrapper* Wrapper() {
    PellixCInterfaceWrapper* wrapper = g_CPluginInterfaceWrapper.load(std::memory_order_acquire);
    if (wrapper == nullptr)
        mLog.Log(WrapperMissing);
    return wrapper;
}

// Text entries: with a wrapper the text is handed out whatever the plug-in answered.
template <class CallLog, class Fill> uint8_t TextEntry(CallLog& callLog, char** out, Fill&& fill) {
    PellixCInterfaceWrapper* wrapper = Wrapper();
    if (wrapper == nullptr)
        return callLog.Return(isFalse);
    std::string text;
    fill(*wrapper, text);
    HandOut(text, out);
    return callLog.Return(isTrue);
}

// A text argument an entry checks after the device id, with the line its absence writes.
struct TextCheck {
    const char* text;
    const char* missing;
};

// The first text of `checks` that is missing writes its line; true when all are there.
bool TextsPresent(std::initializer_list<TextCheck> checks) {
    for (const TextCheck& check : checks) {
        if (check.text == nullptr) {
            mLog.Log(str_obj(check.missing));
            return false;
        }
    }
    return true;
}

// Entries with a device id that pass the plug-in object's answer on; further texts are checked
// after the device id, in the order given. A refusal is the entry's own false.
template <class CallLog, class Call>
uint8_t DeviceEntry(CallLog& callLog, const char* deviceId, Call&& call, std::initializer_list<TextCheck> texts = {}) {
    PellixCInterfaceWrapper* wrapper = Wrapper();
    if (wrapper == nullptr)
        return callLog.Return(isFalse);
    if (deviceId == nullptr) {
        mLog.Log(DeviceIdMissing);
        return callLog.Return(isFalse);
    }
    if (!TextsPresent(texts))
        return callLog.Return(isFalse);
    return callLog.Return(Flag(call(*wrapper, std::string(deviceId))));
}

// Entries without a device id that pass the plug-in object's answer on.
template <class CallLog, class Call>
uint8_t PlainEntry(CallLog& callLog, Call&& call, std::initializer_list<TextCheck> texts = {}) {
    PellixCInterfaceWrapper* wrapper = Wrapper();
    if (wrapper == nullptr)
        return callLog.Return(isFalse);
    if (!TextsPresent(texts))
        return callLog.Return(isFalse);
    return callLog.Return(Flag(call(*wrapper)));
}

// The image-file-set entries: the caller's text goes on unchanged.
template <class CallLog, class Call>
uint8_t FileSetEntry(CallLog& callLog, const char* text, const char* missing, Call&& call) {
    PellixCInterfaceWrapper* wrapper = Wrapper();
    if (wrapper == nullptr)
        return callLog.Return(isFalse);
    if (text == nullptr) {
        mLog.Log(str_obj(missing));
        return callLog.Return(isFalse);
    }
    return callLog.Return(Flag(call(*wrapper, text)));
}

} // namespace

uint8_t InitializeDll() {
    return Guarded<uint8_t>("InitializeDll", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        std::lock_guard<std::recursive_mutex> life(g_WrapperLifeMutex);
        if (g_CPluginInterfaceWrapper.load(std::memory_order_acquire) != nullptr)
            return callLog.Return(isFalse);
        auto wrapper = std::make_unique<PellixCInterfaceWrapper>();
        g_CPluginInterfaceWrapper.store(wrapper.release(), std::memory_order_release);
        return callLog.Return(isTrue);
    });
}

uint8_t DeInitializeDll() {
    return Guarded<uint8_t>("DeInitializeDll", 1, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        std::lock_guard<std::recursive_mutex> life(g_WrapperLifeMutex);
        std::unique_ptr<PellixCInterfaceWrapper> wrapper(g_CPluginInterfaceWrapper.exchange(nullptr));
        wrapper.reset();
        return callLog.Return(isTrue);
    });
}

uint8_t GetAPIVersion(char** version) {
    return Guarded<uint8_t>("GetAPIVersion", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        return TextEntry(callLog, version,
                         [](PellixCInterfaceWrapper& w, std::string& text) { text = w.GetAPIVersion(); });
    });
}

void SetPellixMethodFunctionPtr(const char* name, FunctionRetType function) {
    Guarded<int>("SetPellixMethodFunctionPtr", 0, [&]() -> int {
        QDR_CALL_LOGGER(callLog, mLog, str_obj(name), function);
        if (PellixCInterfaceWrapper* wrapper = Wrapper(); wrapper != nullptr)
            wrapper->SetPellixFunction(std::string(name), function);
        return 0;
    });
}

uint8_t GetPluginDescription(char** description) {
    return Guarded<uint8_t>("GetPluginDescription", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        return TextEntry(callLog, description,
                         [](PellixCInterfaceWrapper& w, std::string& text) { w.GetPluginDescription(text); });
    });
}

uint8_t InitializePlugin(const char* xml) {
    return Guarded<uint8_t>("InitializePlugin", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        return PlainEntry(
            callLog, [&](PellixCInterfaceWrapper& w) { return w.InitializePlugin(std::string(xml)); },
            {{xml, "ERROR: XML is nullptr"}});
    });
}

uint8_t ShutdownPlugin() {
    return Guarded<uint8_t>("ShutdownPlugin", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        return PlainEntry(callLog, [](PellixCInterfaceWrapper& w) { return w.ShutdownPlugin(); });
    });
}

uint8_t GetErrors(char** errors) {
    return Guarded<uint8_t>("GetErrors", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        return TextEntry(callLog, errors, [](PellixCInterfaceWrapper& w, std::string& text) { w.GetErrors(text); });
    });
}

void ReceivePassThroughMessage(const char* deviceId, const char* xml) {
    Guarded<int>("ReceivePassThroughMessage", 0, [&]() -> int {
        QDR_CALL_LOGGER(callLog, mLog);
        PellixCInterfaceWrapper* wrapper = Wrapper();
        if (wrapper == nullptr)
            return 0;
        if (deviceId == nullptr) {
            mLog.Log(DeviceIdMissing);
            return 0;
        }
        if (xml == nullptr) {
            mLog.Log("ERROR: XML is nullptr");
            return 0;
        }
        wrapper->ReceivePassThroughMessage(std::string(deviceId), std::string(xml));
        return 0;
    });
}

int32_t AreDevicesAttached() {
    return Guarded<int32_t>("AreDevicesAttached", -1, [&]() -> int32_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        PellixCInterfaceWrapper* wrapper = Wrapper();
        if (wrapper == nullptr)
            return callLog.Return(int32_t(-1));
        return callLog.Return(static_cast<int32_t>(wrapper->AreDevicesAttached()));
    });
}

uint8_t InitializeDevices() {
    return Guarded<uint8_t>("InitializeDevices", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        return PlainEntry(callLog, [](PellixCInterfaceWrapper& w) { return w.InitializeDevices(); });
    });
}

uint8_t ShutdownDevices() {
    return Guarded<uint8_t>("ShutdownDevices", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        return PlainEntry(callLog, [](PellixCInterfaceWrapper& w) { return w.ShutdownDevices(); });
    });
}

int32_t GetDeviceState(const char* deviceId) {
    return Guarded<int32_t>("GetDeviceState", 0, [&]() -> int32_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        PellixCInterfaceWrapper* wrapper = Wrapper();
        if (wrapper == nullptr)
            return callLog.Return(int32_t(0));
        if (deviceId == nullptr) {
            mLog.Log(DeviceIdMissing);
            return callLog.Return(int32_t(0));
        }
        return callLog.Return(static_cast<int32_t>(wrapper->GetDeviceState(std::string(deviceId))));
    });
}

namespace {
template <class CallLog, class Fill>
uint8_t DeviceTextEntry(CallLog& callLog, const char* deviceId, char** out, Fill&& fill) {
    PellixCInterfaceWrapper* wrapper = Wrapper();
    if (wrapper == nullptr)
        return callLog.Return(isFalse);
    if (deviceId == nullptr) {
        mLog.Log(DeviceIdMissing);
        return callLog.Return(isFalse);
    }
    std::string text;
    fill(*wrapper, std::string(deviceId), text);
    HandOut(text, out);
    return callLog.Return(isTrue);
}
} // namespace

uint8_t GetDeviceConfiguration(const char* deviceId, char** xml) {
    return Guarded<uint8_t>("GetDeviceConfiguration", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceTextEntry(callLog, deviceId, xml, [](PellixCInterfaceWrapper& w, std::string id, std::string& text) {
            w.GetDeviceConfiguration(id, text);
        });
    });
}

uint8_t GetUniqueOptionsSupported(const char* deviceId, char** xml) {
    return Guarded<uint8_t>("GetUniqueOptionsSupported", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceTextEntry(callLog, deviceId, xml, [](PellixCInterfaceWrapper& w, std::string id, std::string& text) {
            w.GetUniqueOptionsSupported(id, text);
        });
    });
}

uint8_t PrepareToChangeOptions(const char* deviceId) {
    return Guarded<uint8_t>("PrepareToChangeOptions", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [](PellixCInterfaceWrapper& w, std::string id) { return w.PrepareToChangeOptions(id); });
    });
}

uint8_t EnableOptions(const char* deviceId, const char* genericXml, const char* uniqueXml) {
    return Guarded<uint8_t>("EnableOptions", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(
            callLog, deviceId,
            [&](PellixCInterfaceWrapper& w, std::string id) {
                return w.EnableOptions(id, std::string(genericXml), std::string(uniqueXml));
            },
            {{genericXml, "ERROR: GenericOptionsXML is nullptr"}, {uniqueXml, "ERROR: UniqueOptionsXML is nullptr"}});
    });
}

uint8_t StartFeeding(const char* deviceId, int32_t feedSource, int32_t count) {
    return Guarded<uint8_t>("StartFeeding", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId), QDR::PluginFramework::FeedSourceName(feedSource),
                                    count);
        return DeviceEntry(callLog, deviceId, [&](PellixCInterfaceWrapper& w, std::string id) {
            return w.StartFeeding(id, static_cast<PellixFeedSources>(feedSource), count);
        });
    });
}

uint8_t StopFeeding(const char* deviceId) {
    return Guarded<uint8_t>("StopFeeding", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [](PellixCInterfaceWrapper& w, std::string id) { return w.StopFeeding(id); });
    });
}

uint8_t ProcessItem(const char* deviceId, const char* xml) {
    return Guarded<uint8_t>("ProcessItem", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(
            callLog, deviceId,
            [&](PellixCInterfaceWrapper& w, std::string id) { return w.ProcessItem(id, std::string(xml)); },
            {{xml, "ERROR: XML is nullptr"}});
    });
}

uint8_t SuspendItem(const char* deviceId, int32_t itemId) {
    return Guarded<uint8_t>("SuspendItem", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [&](PellixCInterfaceWrapper& w, std::string id) { return w.SuspendItem(id, itemId); });
    });
}

uint8_t SetEndorseText(const char* deviceId, int32_t side, const char* text) {
    return Guarded<uint8_t>("SetEndorseText", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        PellixCInterfaceWrapper* wrapper = Wrapper();
        if (wrapper == nullptr)
            return callLog.Return(isFalse);
        if (deviceId == nullptr) {
            mLog.Log(DeviceIdMissing);
            return callLog.Return(isFalse);
        }
        std::string endorsement = text ? std::string(text) : std::string();
        bool answer = wrapper->SetEndorseText(std::string(deviceId), static_cast<PellixSides>(side), endorsement);
        return Flag(callLog.Return(answer));
    });
}

uint8_t EjectItems(const char* deviceId) {
    return Guarded<uint8_t>("EjectItems", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [](PellixCInterfaceWrapper& w, std::string id) { return w.EjectItems(id); });
    });
}

uint8_t ExceptionProcessed(const char* deviceId) {
    return Guarded<uint8_t>("ExceptionProcessed", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [](PellixCInterfaceWrapper& w, std::string id) { return w.ExceptionProcessed(id); });
    });
}

uint8_t ExceptionProcessing(const char* deviceId, uint8_t* handled, char** xml) {
    return Guarded<uint8_t>("ExceptionProcessing", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        bool handledFlag = false;
        uint8_t answer = DeviceTextEntry(callLog, deviceId, xml,
                                         [&](PellixCInterfaceWrapper& w, std::string id, std::string& text) {
                                             w.ExceptionProcessing(id, handledFlag, text);
                                         });
        if (answer == isTrue)
            *handled = Flag(handledFlag);
        return answer;
    });
}

uint8_t ItemCreated(const char* deviceId, int32_t itemId) {
    return Guarded<uint8_t>("ItemCreated", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [&](PellixCInterfaceWrapper& w, std::string id) { return w.ItemCreated(id, itemId); });
    });
}

uint8_t ItemCompleted(const char* deviceId, int32_t itemId) {
    return Guarded<uint8_t>("ItemCompleted", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [&](PellixCInterfaceWrapper& w, std::string id) { return w.ItemCompleted(id, itemId); });
    });
}

uint8_t PluginHandlesImageFileSets() {
    return Guarded<uint8_t>("PluginHandlesImageFileSets", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        return PlainEntry(callLog, [](PellixCInterfaceWrapper& w) { return w.PluginHandlesImageFileSets(); });
    });
}

uint8_t SetImageFileSetDirectory(const char* folder) {
    return Guarded<uint8_t>("SetImageFileSetDirectory", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(folder));
        return FileSetEntry(callLog, folder, "ERROR: pDirectory is nullptr",
                            [](PellixCInterfaceWrapper& w, const char* t) { return w.SetImageFileSetDirectory(t); });
    });
}

uint8_t SetImageFileSetHeaderText(const char* text) {
    return Guarded<uint8_t>("SetImageFileSetHeaderText", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(text));
        return FileSetEntry(callLog, text, "ERROR: pText is nullptr",
                            [](PellixCInterfaceWrapper& w, const char* t) { return w.SetImageFileSetHeaderText(t); });
    });
}

uint8_t SetImageFileSetName(const char* name) {
    return Guarded<uint8_t>("SetImageFileSetName", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(name));
        return FileSetEntry(callLog, name, "ERROR: pName is nullptr",
                            [](PellixCInterfaceWrapper& w, const char* t) { return w.SetImageFileSetName(t); });
    });
}

uint8_t SetImageFileSetItemText(const char* text) {
    return Guarded<uint8_t>("SetImageFileSetItemText", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(text));
        return FileSetEntry(callLog, text, "ERROR: pText is nullptr",
                            [](PellixCInterfaceWrapper& w, const char* t) { return w.SetImageFileSetItemText(t); });
    });
}

uint8_t ClearTrack(const char* deviceId) {
    return Guarded<uint8_t>("ClearTrack", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [](PellixCInterfaceWrapper& w, std::string id) { return w.ClearTrack(id); });
    });
}

uint8_t StartOEMCleaningMode(const char* deviceId) {
    return Guarded<uint8_t>("StartOEMCleaningMode", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [](PellixCInterfaceWrapper& w, std::string id) { return w.StartOEMCleaningMode(id); });
    });
}

uint8_t CancelOEMCleaningMode(const char* deviceId) {
    return Guarded<uint8_t>("CancelOEMCleaningMode", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(deviceId));
        return DeviceEntry(callLog, deviceId,
                           [](PellixCInterfaceWrapper& w, std::string id) { return w.CancelOEMCleaningMode(id); });
    });
}

uint8_t ValidateCleaningMode() {
    return Guarded<uint8_t>("ValidateCleaningMode", 0, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
        return PlainEntry(callLog, [](PellixCInterfaceWrapper& w) { return w.ValidateCleaningMode(); });
    });
}

uint8_t ReleaseMemory(void* text) {
    return Guarded<uint8_t>("ReleaseMemory", 1, [&]() -> uint8_t {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, text);
        delete[] static_cast<char*>(text);
        return callLog.Return(isTrue);
    });
}

} // namespace QDR::PluginInterface

FunctionRetType GetPluginFunction(const char* name) {
    return Guarded<FunctionRetType>("GetPluginFunction", nullptr, [&]() -> FunctionRetType {
        QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(name));
        if (name == nullptr) {
            callLog.Return(std::string_view("(nullptr)"));
            return nullptr;
        }
        struct Entry {
            const char* name;
            FunctionRetType function;
        };
        static const Entry entries[] = {
#define PELLIX_ENTRY_ROW(entry, result, arguments)                                                  \
    {#entry, reinterpret_cast<FunctionRetType>(&QDR::PluginInterface::entry)},
            PELLIX_PLUGIN_ENTRY_POINTS(PELLIX_ENTRY_ROW)
#undef PELLIX_ENTRY_ROW
        };
        for (const Entry& entry : entries) {
            if (std::strcmp(entry.name, name) == 0)
                return callLog.Return(entry.function);
        }
        callLog.Return(std::string_view("(nullptr)"));
        return nullptr;
    });
}

// Called by the bundle's keep-at-exit registrations (cmake/KeptAtExit.cpp) when the process's end
// begins, before any object of the bundle or of the core goes.
extern "C" __attribute__((visibility("hidden"))) void PellixModuleProcessEnds() {
    QDR::PluginFramework::BeginTheProcessEnd();
}
