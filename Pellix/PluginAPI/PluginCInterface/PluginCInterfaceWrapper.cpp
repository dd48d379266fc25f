#include "PluginCInterface/PluginCInterfaceWrapper.h"

#include "PellixConstants.h"
#include "PellixDLL/CurrentDirectorySetter.h"
#include "PellixDLL/DllDirectorySetter.h"
#include "PluginCInterface/PellixCInterface.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

using QDR::PluginCInterface::FunctionRetType;
using QDR::StringFormat::str_obj;

namespace {

// Binds one entry point from the plug-in's resolver; a null answer, or a throw, leaves the member
// empty.
template <typename Pointer>
void Resolve(QDR::Logging::CoreLogger& log, QDR::PluginCInterface::GetPluginFunctionType resolver, const char* name,
             Pointer& member) {
    member = nullptr;
    try {
        member = reinterpret_cast<Pointer>(resolver(name));
    } catch (const std::exception& error) {
        log.Log("ERROR: GetPluginFunction threw for ", str_obj(name), ": ", str_obj(error.what()));
    } catch (...) {
        log.Log("ERROR: GetPluginFunction threw for ", str_obj(name), ".");
    }
}

} // namespace

// A text the plug-in hands out through an out text: copied by the caller, then given back to the
// plug-in exactly once when this object goes, also when the copy fails.
class PluginCInterfaceWrapper::PluginText {
public:
    explicit PluginText(PluginCInterfaceWrapper& holder) : m_Holder(holder) {}
    ~PluginText() {
        if (m_Text != nullptr)
            m_Holder.ReleasePluginText(m_Text);
    }
    PluginText(const PluginText&) = delete;
    PluginText& operator=(const PluginText&) = delete;

    char** Out() { return &m_Text; }
    // The text as a string; a null text is the empty text.
    std::string Value() const { return m_Text != nullptr ? std::string(m_Text) : std::string(); }

private:
    PluginCInterfaceWrapper& m_Holder;
    char* m_Text = nullptr;
};

namespace {

const char NotLoadedLine[] = "ERROR: PluginCInterfaceWrapper::CheckIfPluginIsLoaded Plugin is not Loaded";

} // namespace

// One call into the plug-in: let in while the gate is open, or on the thread that closed it.
class PluginCInterfaceWrapper::EntryCall {
public:
    explicit EntryCall(PluginCInterfaceWrapper& holder) : m_Holder(holder) {
        std::lock_guard lock(holder.m_GateMutex);
        if (!holder.m_GateClosed) {
            ++holder.m_CallsInside;
            m_Counted = true;
            m_Admitted = true;
        } else {
            m_Admitted = holder.m_GateCloser == std::this_thread::get_id();
        }
    }
    ~EntryCall() {
        if (!m_Counted)
            return;
        std::lock_guard lock(m_Holder.m_GateMutex);
        if (--m_Holder.m_CallsInside == 0)
            m_Holder.m_GateEmptied.notify_all();
    }
    EntryCall(const EntryCall&) = delete;
    EntryCall& operator=(const EntryCall&) = delete;

    bool Admitted() const { return m_Admitted; }
    // Let in, with a plug-in loaded; a call refused while the plug-in is being unloaded answers as
    // with none loaded.
    bool Ready() {
        if (m_Admitted)
            return m_Holder.CheckIfPluginIsLoaded();
        m_Holder.m_Logger.Log(NotLoadedLine);
        return false;
    }

private:
    PluginCInterfaceWrapper& m_Holder;
    bool m_Counted = false;
    bool m_Admitted = false;
};

PluginCInterfaceWrapper::PluginCInterfaceWrapper() : m_Logger(m_OwnLogger) {
    // Opened before the first line, so that the holder's construction is in the log too.
    QDR::PellixInterface::OpenCoreLog(m_MemoryLogger);
    QDR_CALL_LOGGER(call, m_Logger);
    SetCPluginInterfaceWrapper(this);
}

PluginCInterfaceWrapper::PluginCInterfaceWrapper(QDR::Logging::CoreLogger* logger)
    : m_Logger(logger != nullptr ? *logger : QDR::PellixInterface::SilentLogger()) {
    QDR_CALL_LOGGER(call, m_Logger);
    SetCPluginInterfaceWrapper(this);
}

PluginCInterfaceWrapper::~PluginCInterfaceWrapper() {
    // A late callback must find no holder rather than this one.
    QDR::PellixInterface::UnregisterCPluginInterfaceWrapper(this);
    m_FunctionPtrs = FunctionPtrs();
    m_GetPluginFunction = nullptr;
}

bool PluginCInterfaceWrapper::LoadDllFromPath(std::string path) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, path);
    UnLoadDllFromPath();
    // No call of another thread runs while the library and the entry points are being set.
    CloseEntries();
    struct Reopen {
        PluginCInterfaceWrapper& holder;
        ~Reopen() { holder.OpenEntries(); }
    } reopen{*this};
    m_ReleaseMissingReported = false;

    // Both stay until the load returns, on every way out, and go in reverse order; on this
    // platform they only show in the log the folder the load works in.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    QDR::PellixDll::CurrentDirectorySetter currentDirectory(folder, m_Logger);
    QDR::PellixDll::DllDirectorySetter dllDirectory(folder, m_Logger);

    m_Logger.Log("Calling LoadLibrary(", path, ")");
    // The loader opens the file with a blocking open and keeps its own lock meanwhile: a FIFO (or a
    // device that waits in its open) named as the bundle would stop this load, and every load and
    // new thread of the process, for ever. Other files the loader refuses with its own text.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
        m_Library = QDR::Util::Library();
        m_Loaded = false;
        m_Logger.Log("LoadLibrary() returned ", false);
        m_Logger.Log("Error: ", path, ": not a regular file");
        return call.Return(false);
    }
    m_Library = QDR::Util::Library(path);
    bool loaded = m_Library.Loaded();
    m_Loaded = loaded;
    m_Logger.Log("LoadLibrary() returned ", loaded);
    if (!loaded) {
        m_Logger.Log("Error: ", m_Library.GetErrorString());
        return call.Return(false);
    }

    m_GetPluginFunction = reinterpret_cast<QDR::PluginCInterface::GetPluginFunctionType>(
        m_Library.GetInternalFuncationAddress(QDR::PluginCInterface::GetPluginFunctionName));
    if (m_GetPluginFunction == nullptr) {
        m_Logger.Log("Unable to find plug-in C interface.");
        m_Loaded = false;
        m_Library = QDR::Util::Library();
        return call.Return(false);
    }

    // No entry point is required; the lookup order has AreDevicesAttached fourth.
    auto resolver = m_GetPluginFunction;
    FunctionPtrs& f = m_FunctionPtrs;
    Resolve(m_Logger, resolver, "InitializeDll", f.InitializeDll);
    Resolve(m_Logger, resolver, "DeInitializeDll", f.DeInitializeDll);
    Resolve(m_Logger, resolver, "GetAPIVersion", f.GetAPIVersion);
    Resolve(m_Logger, resolver, "AreDevicesAttached", f.AreDevicesAttached);
    Resolve(m_Logger, resolver, "SetPellixMethodFunctionPtr", f.SetPellixMethodFunctionPtr);
    Resolve(m_Logger, resolver, "GetPluginDescription", f.GetPluginDescription);
    Resolve(m_Logger, resolver, "InitializePlugin", f.InitializePlugin);
    Resolve(m_Logger, resolver, "ShutdownPlugin", f.ShutdownPlugin);
    Resolve(m_Logger, resolver, "GetErrors", f.GetErrors);
    Resolve(m_Logger, resolver, "ReceivePassThroughMessage", f.ReceivePassThroughMessage);
    Resolve(m_Logger, resolver, "InitializeDevices", f.InitializeDevices);
    Resolve(m_Logger, resolver, "ShutdownDevices", f.ShutdownDevices);
    Resolve(m_Logger, resolver, "GetDeviceState", f.GetDeviceState);
    Resolve(m_Logger, resolver, "GetDeviceConfiguration", f.GetDeviceConfiguration);
    Resolve(m_Logger, resolver, "GetUniqueOptionsSupported", f.GetUniqueOptionsSupported);
    Resolve(m_Logger, resolver, "PrepareToChangeOptions", f.PrepareToChangeOptions);
    Resolve(m_Logger, resolver, "EnableOptions", f.EnableOptions);
    Resolve(m_Logger, resolver, "StartFeeding", f.StartFeeding);
    Resolve(m_Logger, resolver, "StopFeeding", f.StopFeeding);
    Resolve(m_Logger, resolver, "ProcessItem", f.ProcessItem);
    Resolve(m_Logger, resolver, "SuspendItem", f.SuspendItem);
    Resolve(m_Logger, resolver, "SetEndorseText", f.SetEndorseText);
    Resolve(m_Logger, resolver, "EjectItems", f.EjectItems);
    Resolve(m_Logger, resolver, "ExceptionProcessed", f.ExceptionProcessed);
    Resolve(m_Logger, resolver, "ExceptionProcessing", f.ExceptionProcessing);
    Resolve(m_Logger, resolver, "ItemCreated", f.ItemCreated);
    Resolve(m_Logger, resolver, "ItemCompleted", f.ItemCompleted);
    Resolve(m_Logger, resolver, "PluginHandlesImageFileSets", f.PluginHandlesImageFileSets);
    Resolve(m_Logger, resolver, "SetImageFileSetDirectory", f.SetImageFileSetDirectory);
    Resolve(m_Logger, resolver, "SetImageFileSetHeaderText", f.SetImageFileSetHeaderText);
    Resolve(m_Logger, resolver, "SetImageFileSetName", f.SetImageFileSetName);
    Resolve(m_Logger, resolver, "SetImageFileSetItemText", f.SetImageFileSetItemText);
    Resolve(m_Logger, resolver, "ClearTrack", f.ClearTrack);
    Resolve(m_Logger, resolver, "StartOEMCleaningMode", f.StartOEMCleaningMode);
    Resolve(m_Logger, resolver, "CancelOEMCleaningMode", f.CancelOEMCleaningMode);
    Resolve(m_Logger, resolver, "ValidateCleaningMode", f.ValidateCleaningMode);
    Resolve(m_Logger, resolver, "ReleaseMemory", f.ReleaseMemory);
    return call.Return(true);
}

bool PluginCInterfaceWrapper::UnLoadDllFromPath() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    m_Loaded = false;
    if (!CloseEntries()) {
        // Closing the library now would pull its code from under that thread: it stays mapped.
        m_Logger.Log("ERROR: Another thread is still inside the plug-in after ", UnloadWait.count(),
                     " s. Its library is left loaded.");
        new QDR::Util::Library(std::move(m_Library));
    }
    m_FunctionPtrs = FunctionPtrs();
    m_GetPluginFunction = nullptr;
    m_Library = QDR::Util::Library();
    // With no plug-in left every call answers as unloaded, on any thread.
    OpenEntries();
    return call.Return(true);
}

void PluginCInterfaceWrapper::ShutEntries() {
    std::lock_guard lock(m_GateMutex);
    if (!m_GateClosed)
        m_GateDeadline = std::chrono::steady_clock::now() + UnloadWait;
    m_GateClosed = true;
    m_GateCloser = std::this_thread::get_id();
}

bool PluginCInterfaceWrapper::CloseEntries() {
    ShutEntries();
    std::unique_lock lock(m_GateMutex);
    return m_GateEmptied.wait_until(lock, m_GateDeadline, [this] { return m_CallsInside == 0; });
}

void PluginCInterfaceWrapper::OpenEntries() {
    std::lock_guard lock(m_GateMutex);
    m_GateClosed = false;
    m_GateCloser = std::thread::id();
}

bool PluginCInterfaceWrapper::IsPluginLoaded() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    return call.Return(m_Loaded.load());
}

bool PluginCInterfaceWrapper::CheckIfPluginIsLoaded() {
    if (IsPluginLoaded())
        return true;
    m_Logger.Log(NotLoadedLine);
    return false;
}

template <typename Result, typename Call>
Result PluginCInterfaceWrapper::Guarded(const char* name, Result failure, Call&& call) {
    try {
        return call();
    } catch (const std::exception& error) {
        m_Logger.Log("ERROR: ", str_obj(name), " threw: ", str_obj(error.what()));
    } catch (...) {
        m_Logger.Log("ERROR: ", str_obj(name), " threw.");
    }
    return failure;
}

void PluginCInterfaceWrapper::ReleasePluginText(char* text) {
    if (auto release = m_FunctionPtrs.ReleaseMemory) {
        // Runs from a destructor: nothing may leave it.
        Guarded("ReleaseMemory", uint8_t{0}, [&] { return release(text); });
        return;
    }
    // The text is the plug-in's; with no way to give it back it stays where it is.
    if (!m_ReleaseMissingReported.exchange(true))
        m_Logger.Log("ERROR: ReleaseMemory is NULL");
}

template <typename Member, typename... Args>
bool PluginCInterfaceWrapper::CallFlagEntry(Member member, const char* name, Args... args) {
    EntryCall inside(*this);
    if (!inside.Ready())
        return false;
    auto entry = m_FunctionPtrs.*member;
    if (entry == nullptr) {
        m_Logger.Log(str_obj(name), " is NULL");
        return false;
    }
    return Guarded(name, false, [&] { return entry(args...) != 0; });
}

bool PluginCInterfaceWrapper::InitializeDll() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    return call.Return(CallFlagEntry(&FunctionPtrs::InitializeDll, "InitializeDll"));
}

bool PluginCInterfaceWrapper::DeInitializeDll() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    return call.Return(CallFlagEntry(&FunctionPtrs::DeInitializeDll, "DeInitializeDll"));
}

std::string PluginCInterfaceWrapper::GetAPIVersion() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    EntryCall inside(*this);
    if (!inside.Ready())
        return call.Return(std::string());
    if (m_FunctionPtrs.GetAPIVersion == nullptr) {
        m_Logger.Log("GetAPIVersion is NULL");
        return call.Return(std::string());
    }
    PluginText text(*this);
    std::string version;
    Guarded("GetAPIVersion", uint8_t{0}, [&] {
        uint8_t answer = m_FunctionPtrs.GetAPIVersion(text.Out());
        version = text.Value();
        return answer;
    });
    return call.Return(version);
}

bool PluginCInterfaceWrapper::GetPluginDescription(std::string& description) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, "...");
    EntryCall inside(*this);
    if (!inside.Ready())
        return call.Return(false);
    description.clear();
    if (m_FunctionPtrs.GetPluginDescription == nullptr) {
        m_Logger.Log("GetPluginDescription is NULL");
        return call.Return(false);
    }
    PluginText text(*this);
    bool result = Guarded("GetPluginDescription", false, [&] {
        bool answer = m_FunctionPtrs.GetPluginDescription(text.Out()) == 1;
        description = text.Value();
        return answer;
    });
    return call.Return(result);
}

bool PluginCInterfaceWrapper::InitializePlugin(std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, "...");
    return call.Return(CallFlagEntry(&FunctionPtrs::InitializePlugin, "InitializePlugin", xml.c_str()));
}

bool PluginCInterfaceWrapper::ShutdownPlugin() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    return call.Return(CallFlagEntry(&FunctionPtrs::ShutdownPlugin, "ShutdownPlugin"));
}

bool PluginCInterfaceWrapper::GetErrors(std::string& errors) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, "...");
    EntryCall inside(*this);
    if (!inside.Ready())
        return call.Return(false);
    errors.clear();
    if (m_FunctionPtrs.GetErrors == nullptr) {
        m_Logger.Log("GetErrors is NULL");
        return call.Return(false);
    }
    PluginText text(*this);
    bool result = Guarded("GetErrors", false, [&] {
        bool answer = m_FunctionPtrs.GetErrors(text.Out()) == 1;
        errors = text.Value();
        return answer;
    });
    return call.Return(result);
}

void PluginCInterfaceWrapper::ReceivePassThroughMessage(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId, "...");
    EntryCall inside(*this);
    if (!inside.Ready())
        return;
    if (m_FunctionPtrs.ReceivePassThroughMessage == nullptr) {
        m_Logger.Log("ReceivePassThroughMessage is NULL");
        return;
    }
    Guarded("ReceivePassThroughMessage", 0, [&] {
        m_FunctionPtrs.ReceivePassThroughMessage(deviceId.c_str(), xml.c_str());
        return 0;
    });
}

PluginDeviceAttachedStatus PluginCInterfaceWrapper::AreDevicesAttached() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    EntryCall inside(*this);
    if (!inside.Ready())
        return call.Return(DeviceStatusUnknown);
    if (m_FunctionPtrs.AreDevicesAttached == nullptr) {
        m_Logger.Log("AreDevicesAttached is NULL");
        return call.Return(DeviceStatusUnknown);
    }
    return call.Return(static_cast<PluginDeviceAttachedStatus>(Guarded(
        "AreDevicesAttached", int32_t{DeviceStatusUnknown}, [&] { return m_FunctionPtrs.AreDevicesAttached(); })));
}

bool PluginCInterfaceWrapper::InitializeDevices() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    return call.Return(CallFlagEntry(&FunctionPtrs::InitializeDevices, "InitializeDevices"));
}

bool PluginCInterfaceWrapper::ShutdownDevices() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    return call.Return(CallFlagEntry(&FunctionPtrs::ShutdownDevices, "ShutdownDevices"));
}

PellixDeviceStates PluginCInterfaceWrapper::GetDeviceState(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    EntryCall inside(*this);
    if (!inside.Ready())
        return call.Return(DeviceState_Unknown);
    if (m_FunctionPtrs.GetDeviceState == nullptr) {
        m_Logger.Log("GetDeviceState is NULL");
        return call.Return(DeviceState_Unknown);
    }
    return call.Return(static_cast<PellixDeviceStates>(Guarded(
        "GetDeviceState", int32_t{DeviceState_Unknown}, [&] { return m_FunctionPtrs.GetDeviceState(deviceId.c_str()); })));
}

bool PluginCInterfaceWrapper::GetDeviceConfiguration(std::string deviceId, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, "...");
    EntryCall inside(*this);
    if (!inside.Ready())
        return call.Return(false);
    xml.clear();
    if (m_FunctionPtrs.GetDeviceConfiguration == nullptr) {
        m_Logger.Log("GetDeviceConfiguration is NULL");
        return call.Return(false);
    }
    PluginText text(*this);
    bool result = Guarded("GetDeviceConfiguration", false, [&] {
        bool answer = m_FunctionPtrs.GetDeviceConfiguration(deviceId.c_str(), text.Out()) == 1;
        xml = text.Value();
        return answer;
    });
    return call.Return(result);
}

bool PluginCInterfaceWrapper::GetUniqueOptionsSupported(std::string deviceId, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, "...");
    EntryCall inside(*this);
    if (!inside.Ready())
        return call.Return(false);
    xml.clear();
    if (m_FunctionPtrs.GetUniqueOptionsSupported == nullptr) {
        m_Logger.Log("GetUniqueOptionsSupported is NULL");
        return call.Return(false);
    }
    PluginText text(*this);
    bool result = Guarded("GetUniqueOptionsSupported", false, [&] {
        bool answer = m_FunctionPtrs.GetUniqueOptionsSupported(deviceId.c_str(), text.Out()) == 1;
        xml = text.Value();
        return answer;
    });
    return call.Return(result);
}

bool PluginCInterfaceWrapper::PrepareToChangeOptions(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    return call.Return(
        CallFlagEntry(&FunctionPtrs::PrepareToChangeOptions, "PrepareToChangeOptions", deviceId.c_str()));
}

bool PluginCInterfaceWrapper::EnableOptions(std::string deviceId, std::string genericOptionsXml,
                                            std::string uniqueOptionsXml) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    return call.Return(CallFlagEntry(&FunctionPtrs::EnableOptions, "EnableOptions", deviceId.c_str(),
                                     genericOptionsXml.c_str(), uniqueOptionsXml.c_str()));
}

bool PluginCInterfaceWrapper::StartFeeding(std::string deviceId, PellixFeedSources source, int32_t count) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, source, count);
    return call.Return(CallFlagEntry(&FunctionPtrs::StartFeeding, "StartFeeding", deviceId.c_str(),
                                     static_cast<int32_t>(source), count));
}

bool PluginCInterfaceWrapper::StopFeeding(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    return call.Return(CallFlagEntry(&FunctionPtrs::StopFeeding, "StopFeeding", deviceId.c_str()));
}

bool PluginCInterfaceWrapper::ProcessItem(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, "...");
    return call.Return(CallFlagEntry(&FunctionPtrs::ProcessItem, "ProcessItem", deviceId.c_str(), xml.c_str()));
}

bool PluginCInterfaceWrapper::SuspendItem(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, itemId);
    return call.Return(CallFlagEntry(&FunctionPtrs::SuspendItem, "SuspendItem", deviceId.c_str(), itemId));
}

bool PluginCInterfaceWrapper::SetEndorseText(std::string deviceId, PellixSides side, std::string& text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, side, "...");
    return call.Return(CallFlagEntry(&FunctionPtrs::SetEndorseText, "SetEndorseText", deviceId.c_str(),
                                     static_cast<int32_t>(side), text.c_str()));
}

bool PluginCInterfaceWrapper::EjectItems(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    return call.Return(CallFlagEntry(&FunctionPtrs::EjectItems, "EjectItems", deviceId.c_str()));
}

bool PluginCInterfaceWrapper::ExceptionProcessed(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    return call.Return(CallFlagEntry(&FunctionPtrs::ExceptionProcessed, "ExceptionProcessed", deviceId.c_str()));
}

bool PluginCInterfaceWrapper::ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, handled, "...");
    EntryCall inside(*this);
    if (!inside.Ready())
        return call.Return(false);
    handled = false;
    xml.clear();
    if (m_FunctionPtrs.ExceptionProcessing == nullptr) {
        m_Logger.Log("ExceptionProcessing is NULL");
        return call.Return(false);
    }
    PluginText text(*this);
    bool result = Guarded("ExceptionProcessing", false, [&] {
        uint8_t handledFlag = 0;
        bool answer = m_FunctionPtrs.ExceptionProcessing(deviceId.c_str(), &handledFlag, text.Out()) == 1;
        handled = handledFlag == 1;
        xml = text.Value();
        return answer;
    });
    return call.Return(result);
}

bool PluginCInterfaceWrapper::ItemCreated(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, itemId);
    return call.Return(CallFlagEntry(&FunctionPtrs::ItemCreated, "ItemCreated", deviceId.c_str(), itemId));
}

bool PluginCInterfaceWrapper::ItemCompleted(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, itemId);
    return call.Return(CallFlagEntry(&FunctionPtrs::ItemCompleted, "ItemCompleted", deviceId.c_str(), itemId));
}

bool PluginCInterfaceWrapper::PluginHandlesImageFileSets() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    return call.Return(CallFlagEntry(&FunctionPtrs::PluginHandlesImageFileSets, "PluginHandlesImageFileSets"));
}

bool PluginCInterfaceWrapper::SetImageFileSetDirectory(const char* folder) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, str_obj(folder));
    return call.Return(CallFlagEntry(&FunctionPtrs::SetImageFileSetDirectory, "SetImageFileSetDirectory", folder));
}

bool PluginCInterfaceWrapper::SetImageFileSetHeaderText(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, str_obj(text));
    return call.Return(CallFlagEntry(&FunctionPtrs::SetImageFileSetHeaderText, "SetImageFileSetHeaderText", text));
}

bool PluginCInterfaceWrapper::SetImageFileSetName(const char* name) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, str_obj(name));
    return call.Return(CallFlagEntry(&FunctionPtrs::SetImageFileSetName, "SetImageFileSetName", name));
}

bool PluginCInterfaceWrapper::SetImageFileSetItemText(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, str_obj(text));
    return call.Return(CallFlagEntry(&FunctionPtrs::SetImageFileSetItemText, "SetImageFileSetItemText", text));
}

bool PluginCInterfaceWrapper::ClearTrack(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    return call.Return(CallFlagEntry(&FunctionPtrs::ClearTrack, "ClearTrack", deviceId.c_str()));
}

bool PluginCInterfaceWrapper::StartOEMCleaningMode(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    return call.Return(
        CallFlagEntry(&FunctionPtrs::StartOEMCleaningMode, "StartOEMCleaningMode", deviceId.c_str()));
}

bool PluginCInterfaceWrapper::CancelOEMCleaningMode(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    return call.Return(
        CallFlagEntry(&FunctionPtrs::CancelOEMCleaningMode, "CancelOEMCleaningMode", deviceId.c_str()));
}

bool PluginCInterfaceWrapper::ValidateCleaningMode() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    return call.Return(CallFlagEntry(&FunctionPtrs::ValidateCleaningMode, "ValidateCleaningMode"));
}

// Host to plug-in: the callback table.

void PluginCInterfaceWrapper::SetupPellixCInterface(PellixInterface* target) {
    QDR_CALL_LOGGER(call, m_Logger, target);
    m_XptDriver.store(target);
    EntryCall inside(*this);
    // Refused while the plug-in is being unloaded: as with no plug-in, nothing is handed over.
    auto hand = inside.Admitted() ? m_FunctionPtrs.SetPellixMethodFunctionPtr : nullptr;
    if (target == nullptr || hand == nullptr) {
        m_Logger.Log("returning driver = ", target, " address loaded ", hand != nullptr);
        return;
    }
    for (const char* name : QDR::PluginCInterface::HostCallbackNames) {
        Guarded("SetPellixMethodFunctionPtr", 0, [&] {
            hand(name, GetPellixFunction(name));
            return 0;
        });
    }
}

void PluginCInterfaceWrapper::LogMessage(const char* text) { m_Logger.Log(str_obj(text)); }

PellixInterface* PluginCInterfaceWrapper::Target() {
    PellixInterface* target = m_XptDriver.load();
    if (target == nullptr)
        m_Logger.Log("ERROR: m_XptDriver is nullptr");
    return target;
}

// Plug-in to host: forwarders to the current target.

void PluginCInterfaceWrapper::PluginInitializationComplete(bool hadErrors) {
    QDR_CALL_LOGGER(call, m_Logger);
    if (PellixInterface* target = Target())
        target->PluginInitializationComplete(hadErrors);
}

void PluginCInterfaceWrapper::RequestPluginDisconnect() {
    QDR_CALL_LOGGER(call, m_Logger);
    if (PellixInterface* target = Target())
        target->RequestPluginDisconnect();
}

void PluginCInterfaceWrapper::SendPassThroughMessage(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId, "...");
    if (PellixInterface* target = Target())
        target->SendPassThroughMessage(deviceId, xml);
}

PellixDeviceStates PluginCInterfaceWrapper::GetPellixDeviceState(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    PellixInterface* target = Target();
    if (target == nullptr)
        return call.Return(DeviceState_Unknown);
    return call.Return(target->GetPellixDeviceState(deviceId));
}

void PluginCInterfaceWrapper::InitializingDevices() {
    QDR_CALL_LOGGER(call, m_Logger);
    if (PellixInterface* target = Target())
        target->InitializingDevices();
}

void PluginCInterfaceWrapper::DevicesInitialized() {
    QDR_CALL_LOGGER(call, m_Logger);
    if (PellixInterface* target = Target())
        target->DevicesInitialized();
}

void PluginCInterfaceWrapper::DeviceConnected(std::string deviceId) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId);
    if (PellixInterface* target = Target())
        target->DeviceConnected(deviceId);
}

void PluginCInterfaceWrapper::DeviceDisconnected(std::string deviceId) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId);
    if (PellixInterface* target = Target())
        target->DeviceDisconnected(deviceId);
}

bool PluginCInterfaceWrapper::ReadyToChangeOptions(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->ReadyToChangeOptions(deviceId));
}

bool PluginCInterfaceWrapper::OptionsEnabled(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->OptionsEnabled(deviceId));
}

void PluginCInterfaceWrapper::DeviceIsIdle(std::string deviceId) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId);
    if (PellixInterface* target = Target())
        target->DeviceIsIdle(deviceId);
}

void PluginCInterfaceWrapper::ButtonPushed(std::string deviceId, PellixButtonTypes button) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId);
    if (PellixInterface* target = Target())
        target->ButtonPushed(deviceId, button);
}

void PluginCInterfaceWrapper::StartedExceptionHandling(std::string deviceId, std::string exceptionXml) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId);
    if (PellixInterface* target = Target())
        target->StartedExceptionHandling(deviceId, exceptionXml);
}

void PluginCInterfaceWrapper::EndedExceptionHandling(std::string deviceId) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId);
    if (PellixInterface* target = Target())
        target->EndedExceptionHandling(deviceId);
}

bool PluginCInterfaceWrapper::UseBatchEndorseMode(std::string deviceId, PellixSides side) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, side);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->UseBatchEndorseMode(deviceId, side));
}

bool PluginCInterfaceWrapper::UseCurrentItemEndorseMode(std::string deviceId, PellixSides side) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, side);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->UseCurrentItemEndorseMode(deviceId, side));
}

bool PluginCInterfaceWrapper::UseNextItemEndorseMode(std::string deviceId, PellixSides side,
                                                     bool beforeUpstreamData) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, side, beforeUpstreamData);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->UseNextItemEndorseMode(deviceId, side, beforeUpstreamData));
}

void PluginCInterfaceWrapper::FeedingStopped(std::string deviceId, PellixFeedSources source,
                                             PellixFeedingStoppedReasons reason) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId, source, reason);
    if (PellixInterface* target = Target())
        target->FeedingStopped(deviceId, source, reason);
}

void PluginCInterfaceWrapper::NewItem(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId, itemId);
    if (PellixInterface* target = Target())
        target->NewItem(deviceId, itemId);
}

void PluginCInterfaceWrapper::NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string xml) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId, bytes, byteCount, "...");
    if (PellixInterface* target = Target())
        target->NewImage(deviceId, bytes, byteCount, xml);
}

void PluginCInterfaceWrapper::EndOfUpstreamData(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId, "...");
    if (PellixInterface* target = Target())
        target->EndOfUpstreamData(deviceId, xml);
}

void PluginCInterfaceWrapper::ItemSuspended(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId, itemId);
    if (PellixInterface* target = Target())
        target->ItemSuspended(deviceId, itemId);
}

void PluginCInterfaceWrapper::ItemFinished(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId, "...");
    if (PellixInterface* target = Target())
        target->ItemFinished(deviceId, xml);
}

bool PluginCInterfaceWrapper::GetDriverOptionsFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->GetDriverOptionsFileName(fileName));
}

bool PluginCInterfaceWrapper::GetGenericOptionsFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->GetGenericOptionsFileName(fileName));
}

bool PluginCInterfaceWrapper::GetTransportInfoFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->GetTransportInfoFileName(fileName));
}

void PluginCInterfaceWrapper::NewItemEx(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, m_Logger, deviceId, "...");
    if (PellixInterface* target = Target())
        target->NewItemEx(deviceId, xml);
}

bool PluginCInterfaceWrapper::SetItemReference(std::string deviceId, void* reference, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, reference, itemId);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->SetItemReference(deviceId, reference, itemId));
}

bool PluginCInterfaceWrapper::GetItemReference(std::string deviceId, void*& reference, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, reference, itemId);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->GetItemReference(deviceId, reference, itemId));
}

bool PluginCInterfaceWrapper::UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side,
                                                              std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, side, "...");
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->UsePluginDefinedEndorsementMode(deviceId, side, xml));
}

bool PluginCInterfaceWrapper::RequestItemEndorsement(std::string deviceId, PellixSides side, std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, side, "...");
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->RequestItemEndorsement(deviceId, side, xml));
}

bool PluginCInterfaceWrapper::GetPellixAppID(std::string deviceId, int32_t itemId, int32_t& applicationId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, itemId, applicationId);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->GetPellixAppID(deviceId, itemId, applicationId));
}

bool PluginCInterfaceWrapper::SendOEMLoggingMessage(const char* text) {
    PellixInterface* target = Target();
    return target != nullptr && target->SendOEMLoggingMessage(text);
}

bool PluginCInterfaceWrapper::OemCleaningModeFinished(std::string deviceId, bool success) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Logger, deviceId, success);
    PellixInterface* target = Target();
    return call.Return(target != nullptr && target->OemCleaningModeFinished(deviceId, success));
}

void PluginCInterfaceWrapper::PellixCleaningBeginning() {
    QDR_CALL_LOGGER(call, m_Logger);
    if (PellixInterface* target = Target())
        target->PellixCleaningBeginning();
}
