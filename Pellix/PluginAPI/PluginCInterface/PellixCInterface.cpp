#include "PluginCInterface/PellixCInterface.h"

#include "PellixConstants.h"
#include "PellixEventManager.h"
#include "PluginCInterface/PluginCInterfaceWrapper.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

using QDR::Logging::CoreLogger;
using QDR::PluginCInterface::FunctionRetType;
using QDR::StringFormat::str_obj;

namespace {

// The registered holder; every callback but ReleaseMemory goes through it.
std::atomic<PluginCInterfaceWrapper*> m_CInterfaceWrapper{nullptr};
// Callbacks currently between reading the registration and leaving the holder.
std::atomic<int> g_CallbacksInside{0};
// Callbacks the calling thread is inside.
thread_local int t_CallbackDepth = 0;
std::atomic<CoreLogger*> g_CallbackLogger{nullptr};
// Set when the table's own logger has gone (the library is being unloaded).
std::atomic<bool> g_TableLogGone{false};

// How long a holder that goes away waits for callbacks still inside it.
constexpr auto HolderDrainLimit = std::chrono::seconds(5);

// The callback table's own logger, memLog and mLog over it. It is set up before the table writes
// its first line; in the core library that is while the library loads, when the driver's holder
// registers itself.
struct TableLogging {
    TableLogging() {
        QDR::PellixInterface::OpenCoreLog(memLog);
        mLog.m_SharedLogger = &memLog;
    }
    ~TableLogging() { g_TableLogGone = true; }
    TableLogging(const TableLogging&) = delete;
    TableLogging& operator=(const TableLogging&) = delete;

    QDR::Logging::CoreSharedLogger memLog;
    CoreLogger mLog;
};

CoreLogger& TableLog() {
    if (CoreLogger* logger = g_CallbackLogger.load())
        return *logger;
    if (g_TableLogGone.load())
        return QDR::PellixInterface::SilentLogger();
    static TableLogging table;
    return table.mLog;
}

// The registered holder for the length of one callback. A callback marked "logged" reports a
// missing holder into the table's log; the others stay silent.
class HolderUse {
public:
    explicit HolderUse(bool reportMissing) {
        ++t_CallbackDepth;
        ++g_CallbacksInside;
        m_Holder = m_CInterfaceWrapper.load();
        if (m_Holder == nullptr && reportMissing)
            TableLog().Log("ERROR: CinterfaceWrapper is nullptr");
    }
    ~HolderUse() {
        --g_CallbacksInside;
        --t_CallbackDepth;
    }
    HolderUse(const HolderUse&) = delete;
    HolderUse& operator=(const HolderUse&) = delete;

    explicit operator bool() const { return m_Holder != nullptr; }
    PluginCInterfaceWrapper* operator->() const { return m_Holder; }
    PluginCInterfaceWrapper& operator*() const { return *m_Holder; }

    // True (after logging the message through the holder) when the pointer is null.
    bool Refuses(const void* pointer, const char* message) const {
        if (pointer != nullptr)
            return false;
        m_Holder->LogMessage(message);
        return true;
    }

private:
    PluginCInterfaceWrapper* m_Holder = nullptr;
};

uint8_t Flag(bool value) { return value ? 1 : 0; }

// Nothing may leave a callback towards the plug-in.
void LogFailure(const char* callback) noexcept {
    try {
        std::exception_ptr failure = std::current_exception();
        std::string reason = "unknown exception";
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        TableLog().Log("ERROR: ", str_obj(callback), "() failed: ", reason);
    } catch (...) {
    }
}

using FileNameQuery = bool (PluginCInterfaceWrapper::*)(std::string&);

// The file-name callbacks: a text of length + 1 bytes from array new, freed by the host's
// ReleaseMemory. Only a missing holder or a null out-pointer hands out nothing and answers 0.
uint8_t HandOutFileName(char** fileName, FileNameQuery query) {
    HolderUse holder(false);
    if (!holder || holder.Refuses(fileName, "ERROR: str is nullptr"))
        return 0;
    // The text is handed out whatever the query answers: empty (one zero byte) when it finds nothing.
    std::string name;
    ((*holder).*query)(name);
    char* text = new char[name.size() + 1]();
    std::memcpy(text, name.data(), name.size());
    *fileName = text;
    return 1;
}

} // namespace

namespace QDR::PellixInterface {

void OpenCoreLog(QDR::Logging::CoreSharedLogger& memLog) {
    PellixLoggingSettings settings;
    try {
        settings = PellixLoggingSettings::Read();
    } catch (...) {
        // The defaults stand: a logger is set up whatever the ini file holds.
    }
    memLog.OpenGlobalOrLocal(settings.name.c_str(), static_cast<uint32_t>(settings.numberOfRecords),
                             static_cast<uint32_t>(settings.lengthOfRecord));
    if (settings.autoLogToDiskEnabled)
        memLog.m_MemoryLogger.SetLoggingToDisk(settings.autoLogToDiskPath.c_str(), "Pellix");
    else
        memLog.m_MemoryLogger.SetLoggingToDisk(nullptr, nullptr);
}

void SetCallbackLogger(CoreLogger* logger) { g_CallbackLogger.store(logger); }

CoreLogger& SilentLogger() {
    static CoreLogger silent;
    return silent;
}

bool InsidePluginCallback() { return t_CallbackDepth > 0; }

void UnregisterCPluginInterfaceWrapper(PluginCInterfaceWrapper* wrapper) {
    PluginCInterfaceWrapper* expected = wrapper;
    m_CInterfaceWrapper.compare_exchange_strong(expected, nullptr);
    // A callback that read the registration before it was cleared may still be inside.
    auto deadline = std::chrono::steady_clock::now() + HolderDrainLimit;
    while (g_CallbacksInside.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            TableLog().Log("ERROR: UnregisterCPluginInterfaceWrapper() callbacks still running after ",
                           static_cast<long long>(HolderDrainLimit.count()), " s");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PluginInitializationComplete(uint8_t hadErrors) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), hadErrors == 1);
        HolderUse holder(false);
        if (holder)
            holder->PluginInitializationComplete(hadErrors == 1);
    } catch (...) {
        LogFailure("PluginInitializationComplete");
    }
}

void RequestPluginDisconnect() {
    try {
        QDR_CALL_LOGGER(call, TableLog());
        HolderUse holder(false);
        if (holder)
            holder->RequestPluginDisconnect();
    } catch (...) {
        LogFailure("RequestPluginDisconnect");
    }
}

void SendPassThroughMessage(const char* deviceId, const char* xml) {
    try {
        QDR_CALL_LOGGER(call, TableLog());
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(xml, "ERROR: XML is nullptr"))
            return;
        holder->SendPassThroughMessage(deviceId, xml);
    } catch (...) {
        LogFailure("SendPassThroughMessage");
    }
}

int32_t GetPellixDeviceState(const char* deviceId) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog());
        HolderUse holder(true);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return call.Return(int32_t{0});
        return call.Return(static_cast<int32_t>(holder->GetPellixDeviceState(deviceId)));
    } catch (...) {
        LogFailure("GetPellixDeviceState");
        return 0;
    }
}

void InitializingDevices() {
    try {
        QDR_CALL_LOGGER(call, TableLog());
        HolderUse holder(false);
        if (holder)
            holder->InitializingDevices();
    } catch (...) {
        LogFailure("InitializingDevices");
    }
}

void DevicesInitialized() {
    try {
        QDR_CALL_LOGGER(call, TableLog());
        HolderUse holder(false);
        if (holder)
            holder->DevicesInitialized();
    } catch (...) {
        LogFailure("DevicesInitialized");
    }
}

void DeviceConnected(const char* deviceId) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId));
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return;
        holder->DeviceConnected(deviceId);
    } catch (...) {
        LogFailure("DeviceConnected");
    }
}

void DeviceDisconnected(const char* deviceId) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId));
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return;
        holder->DeviceDisconnected(deviceId);
    } catch (...) {
        LogFailure("DeviceDisconnected");
    }
}

uint8_t ReadyToChangeOptions(const char* deviceId) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId));
        HolderUse holder(true);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return call.Return(uint8_t{0});
        return call.Return(Flag(holder->ReadyToChangeOptions(deviceId)));
    } catch (...) {
        LogFailure("ReadyToChangeOptions");
        return 0;
    }
}

uint8_t OptionsEnabled(const char* deviceId) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId));
        HolderUse holder(true);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return call.Return(uint8_t{0});
        return call.Return(Flag(holder->OptionsEnabled(deviceId)));
    } catch (...) {
        LogFailure("OptionsEnabled");
        return 0;
    }
}

void DeviceIsIdle(const char* deviceId) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId));
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return;
        holder->DeviceIsIdle(deviceId);
    } catch (...) {
        LogFailure("DeviceIsIdle");
    }
}

void ButtonPushed(const char* deviceId, int32_t button) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId), static_cast<PellixButtonTypes>(button));
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return;
        holder->ButtonPushed(deviceId, static_cast<PellixButtonTypes>(button));
    } catch (...) {
        LogFailure("ButtonPushed");
    }
}

void StartedExceptionHandling(const char* deviceId, const char* xml) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId));
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(xml, "ERROR: XML is nullptr"))
            return;
        holder->StartedExceptionHandling(deviceId, xml);
    } catch (...) {
        LogFailure("StartedExceptionHandling");
    }
}

void EndedExceptionHandling(const char* deviceId) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId));
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return;
        holder->EndedExceptionHandling(deviceId);
    } catch (...) {
        LogFailure("EndedExceptionHandling");
    }
}

uint8_t UseBatchEndorseMode(const char* deviceId, int32_t side) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId), static_cast<PellixSides>(side));
        HolderUse holder(true);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return call.Return(uint8_t{0});
        return call.Return(Flag(holder->UseBatchEndorseMode(deviceId, static_cast<PellixSides>(side))));
    } catch (...) {
        LogFailure("UseBatchEndorseMode");
        return 0;
    }
}

uint8_t UseCurrentItemEndorseMode(const char* deviceId, int32_t side) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId), static_cast<PellixSides>(side));
        HolderUse holder(true);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return call.Return(uint8_t{0});
        return call.Return(Flag(holder->UseCurrentItemEndorseMode(deviceId, static_cast<PellixSides>(side))));
    } catch (...) {
        LogFailure("UseCurrentItemEndorseMode");
        return 0;
    }
}

uint8_t UseNextItemEndorseMode(const char* deviceId, int32_t side, uint8_t beforeUpstreamData) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId), static_cast<PellixSides>(side),
                                    beforeUpstreamData == 1);
        HolderUse holder(true);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return call.Return(uint8_t{0});
        return call.Return(Flag(
            holder->UseNextItemEndorseMode(deviceId, static_cast<PellixSides>(side), beforeUpstreamData == 1)));
    } catch (...) {
        LogFailure("UseNextItemEndorseMode");
        return 0;
    }
}

void FeedingStopped(const char* deviceId, int32_t feedSource, int32_t reason) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId), static_cast<PellixFeedSources>(feedSource),
                        static_cast<PellixFeedingStoppedReasons>(reason));
        HolderUse holder(true);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return;
        holder->FeedingStopped(deviceId, static_cast<PellixFeedSources>(feedSource),
                               static_cast<PellixFeedingStoppedReasons>(reason));
    } catch (...) {
        LogFailure("FeedingStopped");
    }
}

void NewItem(const char* deviceId, int32_t itemId) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId), itemId);
        HolderUse holder(true);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return;
        holder->NewItem(deviceId, itemId);
    } catch (...) {
        LogFailure("NewItem");
    }
}

void NewImage(const char* deviceId, void* bytes, int32_t byteCount, const char* xml) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId), bytes, byteCount, "...");
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(xml, "ERROR: XML is nullptr"))
            return;
        holder->NewImage(deviceId, bytes, byteCount, xml);
    } catch (...) {
        LogFailure("NewImage");
    }
}

void EndOfUpstreamData(const char* deviceId, const char* xml) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId), "...");
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(xml, "ERROR: XML is nullptr"))
            return;
        holder->EndOfUpstreamData(deviceId, xml);
    } catch (...) {
        LogFailure("EndOfUpstreamData");
    }
}

void ItemSuspended(const char* deviceId, int32_t itemId) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId), itemId);
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return;
        holder->ItemSuspended(deviceId, itemId);
    } catch (...) {
        LogFailure("ItemSuspended");
    }
}

void ItemFinished(const char* deviceId, const char* xml) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId), "...");
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(xml, "ERROR: XML is nullptr"))
            return;
        holder->ItemFinished(deviceId, xml);
    } catch (...) {
        LogFailure("ItemFinished");
    }
}

uint8_t GetDriverOptionsFileName(char** fileName) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), "...");
        return call.Return(HandOutFileName(fileName, &PluginCInterfaceWrapper::GetDriverOptionsFileName));
    } catch (...) {
        LogFailure("GetDriverOptionsFileName");
        return 0;
    }
}

uint8_t GetGenericOptionsFileName(char** fileName) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), "...");
        return call.Return(HandOutFileName(fileName, &PluginCInterfaceWrapper::GetGenericOptionsFileName));
    } catch (...) {
        LogFailure("GetGenericOptionsFileName");
        return 0;
    }
}

uint8_t GetTransportInfoFileName(char** fileName) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), "...");
        return call.Return(HandOutFileName(fileName, &PluginCInterfaceWrapper::GetTransportInfoFileName));
    } catch (...) {
        LogFailure("GetTransportInfoFileName");
        return 0;
    }
}

void NewItemEx(const char* deviceId, const char* xml) {
    try {
        QDR_CALL_LOGGER(call, TableLog(), str_obj(deviceId), "...");
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(xml, "ERROR: XML is nullptr"))
            return;
        holder->NewItemEx(deviceId, xml);
    } catch (...) {
        LogFailure("NewItemEx");
    }
}

uint8_t SetItemReference(const char* deviceId, void* reference, int32_t itemId) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId), reference, itemId);
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return call.Return(uint8_t{0});
        return call.Return(Flag(holder->SetItemReference(deviceId, reference, itemId)));
    } catch (...) {
        LogFailure("SetItemReference");
        return 0;
    }
}

uint8_t GetItemReference(const char* deviceId, void** reference, int32_t itemId) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId), "...", itemId);
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(reference, "ERROR: data is nullptr"))
            return call.Return(uint8_t{0});
        // The target writes straight into the plug-in's variable.
        return call.Return(Flag(holder->GetItemReference(deviceId, *reference, itemId)));
    } catch (...) {
        LogFailure("GetItemReference");
        return 0;
    }
}

uint8_t UsePluginDefinedEndorsementMode(const char* deviceId, int32_t side, const char* xml) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId), static_cast<PellixSides>(side), "...");
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(xml, "ERROR: XML is nullptr"))
            return call.Return(uint8_t{0});
        return call.Return(
            Flag(holder->UsePluginDefinedEndorsementMode(deviceId, static_cast<PellixSides>(side), xml)));
    } catch (...) {
        LogFailure("UsePluginDefinedEndorsementMode");
        return 0;
    }
}

uint8_t RequestItemEndorsement(const char* deviceId, int32_t side, const char* xml) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId), static_cast<PellixSides>(side), "...");
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(xml, "ERROR: XML is nullptr"))
            return call.Return(uint8_t{0});
        return call.Return(Flag(holder->RequestItemEndorsement(deviceId, static_cast<PellixSides>(side), xml)));
    } catch (...) {
        LogFailure("RequestItemEndorsement");
        return 0;
    }
}

uint8_t GetPellixAppID(const char* deviceId, int32_t itemId, int32_t* applicationId) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId), itemId, applicationId);
        HolderUse holder(false);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr") ||
            holder.Refuses(applicationId, "ERROR: ApplicationId is nullptr"))
            return call.Return(uint8_t{0});
        int32_t id = 0;
        bool found = holder->GetPellixAppID(deviceId, itemId, id);
        *applicationId = id;
        TableLog().Log("ApplicationId = ", id);
        return call.Return(Flag(found));
    } catch (...) {
        LogFailure("GetPellixAppID");
        return 0;
    }
}

uint8_t SendOEMLoggingMessage(const char* text) {
    try {
        HolderUse holder(false);
        if (!holder || holder.Refuses(text, "ERROR: str is nullptr"))
            return 0;
        return Flag(holder->SendOEMLoggingMessage(text));
    } catch (...) {
        LogFailure("SendOEMLoggingMessage");
        return 0;
    }
}

uint8_t OemCleaningModeFinished(const char* deviceId, uint8_t success) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), str_obj(deviceId), success == 1);
        HolderUse holder(true);
        if (!holder || holder.Refuses(deviceId, "ERROR: DeviceId is nullptr"))
            return call.Return(uint8_t{0});
        return call.Return(Flag(holder->OemCleaningModeFinished(deviceId, success == 1)));
    } catch (...) {
        LogFailure("OemCleaningModeFinished");
        return 0;
    }
}

void PellixCleaningBeginning() {
    try {
        QDR_CALL_LOGGER(call, TableLog());
        HolderUse holder(true);
        if (holder)
            holder->PellixCleaningBeginning();
    } catch (...) {
        LogFailure("PellixCleaningBeginning");
    }
}

uint8_t ReleaseMemory(void* text) {
    try {
        QDR_CALL_LOGGER_WITH_RETURN(call, TableLog(), text);
        delete[] static_cast<char*>(text);
        return call.Return(uint8_t{1});
    } catch (...) {
        LogFailure("ReleaseMemory");
        return 1;
    }
}

} // namespace QDR::PellixInterface

namespace {

struct NamedCallback {
    const char* name;
    FunctionRetType function;
};

const NamedCallback g_Callbacks[] = {
#define PELLIX_NAMED_CALLBACK(name, result, arguments)                                                           \
    {#name, reinterpret_cast<FunctionRetType>(static_cast<QDR::PluginCInterface::HostCallback::name>(             \
                &QDR::PellixInterface::name))},
    PELLIX_HOST_CALLBACKS(PELLIX_NAMED_CALLBACK)
#undef PELLIX_NAMED_CALLBACK
};
static_assert(std::size(g_Callbacks) == QDR::PluginCInterface::HostCallbackCount);

} // namespace

extern "C" FunctionRetType GetPellixFunction(const char* name) {
    try {
        auto call = TableLog().GetCallLoggerWithReturn("GetPellixFunction", str_obj(name));
        if (name != nullptr) {
            for (const NamedCallback& callback : g_Callbacks) {
                if (std::strcmp(callback.name, name) == 0)
                    return call.Return(callback.function);
            }
        }
        call.Return("(nullptr)");
        return nullptr;
    } catch (...) {
        LogFailure("GetPellixFunction");
        return nullptr;
    }
}

extern "C" void SetCPluginInterfaceWrapper(PluginCInterfaceWrapper* wrapper) {
    try {
        auto call = TableLog().GetCallLogger("SetCPluginInterfaceWrapper", wrapper);
        m_CInterfaceWrapper.store(wrapper);
    } catch (...) {
        LogFailure("SetCPluginInterfaceWrapper");
    }
}
