#include "PellixCInterfaceWrapper.h"

#include "FrameworkNames.h"
#include "PluginLogging.h"
#include "PluginWinApp.h"

PELLIX_PLUGIN_FILE_LOG()

using QDR::StringFormat::str_obj;
using namespace QDR::PluginFramework;
namespace HostCallback = QDR::PluginCInterface::HostCallback;

namespace {

const char Elided[] = "...";

// A text handed to the plug-in object: up to its first zero byte.
std::string Copy(const std::string& text) { return std::string(text.c_str()); }

bool IsTrue(uint8_t value) { return value == 1; }

} // namespace

PellixCInterfaceWrapper::PellixCInterfaceWrapper() {
    QDR_CALL_LOGGER(callLog, mLog);
    CreatePellixScannerPlugin();
    m_ScannerPlugin = PellixScannerPlugin();
    UsePellixInterface(this);
    for (auto& slot : m_HostFunctions)
        slot.store(nullptr, std::memory_order_release);
}

PellixCInterfaceWrapper::~PellixCInterfaceWrapper() {
    QDR_CALL_LOGGER(callLog, mLog);
    DeletePellixScannerPlugin();
    m_ScannerPlugin = nullptr;
}

void PellixCInterfaceWrapper::UsePellixInterface(PellixInterface* pellixInterface) {
    QDR_CALL_LOGGER(callLog, mLog, pellixInterface);
    if (m_ScannerPlugin == nullptr) {
        mLog.Log("Plugin is null.");
        return;
    }
    m_ScannerPlugin->UsePellixInterface(pellixInterface);
}

void PellixCInterfaceWrapper::SetPellixFunction(std::string name, QDR::PluginCInterface::FunctionRetType function) {
    QDR_CALL_LOGGER(callLog, mLog, name, function);
    const auto& names = QDR::PluginCInterface::HostCallbackNames;
    for (size_t i = 0; i < names.size(); ++i) {
        if (name == names[i]) {
            m_HostFunctions[i].store(function, std::memory_order_release);
            return;
        }
    }
    mLog.Log("ERROR: Function not found.");
}

// ---- Callbacks towards the core ----

#define HOST_OR_RETURN(name, ...)                                                                   \
    auto host = Host<Slot_##name, HostCallback::name>();                                            \
    if (host == nullptr) {                                                                          \
        mLog.Log(#name " is nullptr");                                                              \
        return __VA_ARGS__;                                                                         \
    }

void PellixCInterfaceWrapper::PluginInitializationComplete(bool hadErrors) {
    QDR_CALL_LOGGER(callLog, mLog, hadErrors);
    HOST_OR_RETURN(PluginInitializationComplete)
    host(hadErrors ? 1 : 0);
}

void PellixCInterfaceWrapper::RequestPluginDisconnect() {
    QDR_CALL_LOGGER(callLog, mLog);
    HOST_OR_RETURN(RequestPluginDisconnect)
    host();
}

void PellixCInterfaceWrapper::SendPassThroughMessage(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, Elided);
    HOST_OR_RETURN(SendPassThroughMessage)
    host(deviceId.c_str(), xml.c_str());
}

PellixDeviceStates PellixCInterfaceWrapper::GetPellixDeviceState(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    HOST_OR_RETURN(GetPellixDeviceState, callLog.Return(DeviceState_Unknown))
    return callLog.Return(static_cast<PellixDeviceStates>(host(deviceId.c_str())));
}

void PellixCInterfaceWrapper::InitializingDevices() {
    QDR_CALL_LOGGER(callLog, mLog);
    HOST_OR_RETURN(InitializingDevices)
    host();
}

void PellixCInterfaceWrapper::DevicesInitialized() {
    QDR_CALL_LOGGER(callLog, mLog);
    HOST_OR_RETURN(DevicesInitialized)
    host();
}

void PellixCInterfaceWrapper::DeviceConnected(std::string deviceId) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId);
    HOST_OR_RETURN(DeviceConnected)
    host(deviceId.c_str());
}

void PellixCInterfaceWrapper::DeviceDisconnected(std::string deviceId) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId);
    HOST_OR_RETURN(DeviceDisconnected)
    host(deviceId.c_str());
}

bool PellixCInterfaceWrapper::ReadyToChangeOptions(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    HOST_OR_RETURN(ReadyToChangeOptions, callLog.Return(false))
    return callLog.Return(IsTrue(host(deviceId.c_str())));
}

bool PellixCInterfaceWrapper::OptionsEnabled(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    HOST_OR_RETURN(OptionsEnabled, callLog.Return(false))
    return callLog.Return(IsTrue(host(deviceId.c_str())));
}

void PellixCInterfaceWrapper::DeviceIsIdle(std::string deviceId) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId);
    HOST_OR_RETURN(DeviceIsIdle)
    host(deviceId.c_str());
}

void PellixCInterfaceWrapper::ButtonPushed(std::string deviceId, PellixButtonTypes button) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, ButtonTypeName(button));
    HOST_OR_RETURN(ButtonPushed)
    host(deviceId.c_str(), static_cast<int32_t>(button));
}

void PellixCInterfaceWrapper::StartedExceptionHandling(std::string deviceId, std::string exceptionXml) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, Elided);
    HOST_OR_RETURN(StartedExceptionHandling)
    host(deviceId.c_str(), exceptionXml.c_str());
}

void PellixCInterfaceWrapper::EndedExceptionHandling(std::string deviceId) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId);
    HOST_OR_RETURN(EndedExceptionHandling)
    host(deviceId.c_str());
}

bool PellixCInterfaceWrapper::UseBatchEndorseMode(std::string deviceId, PellixSides side) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, SideName(side));
    HOST_OR_RETURN(UseBatchEndorseMode, callLog.Return(false))
    return callLog.Return(IsTrue(host(deviceId.c_str(), static_cast<int32_t>(side))));
}

bool PellixCInterfaceWrapper::UseCurrentItemEndorseMode(std::string deviceId, PellixSides side) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, SideName(side));
    HOST_OR_RETURN(UseCurrentItemEndorseMode, callLog.Return(false))
    return callLog.Return(IsTrue(host(deviceId.c_str(), static_cast<int32_t>(side))));
}

bool PellixCInterfaceWrapper::UseNextItemEndorseMode(std::string deviceId, PellixSides side, bool beforeUpstreamData) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, SideName(side), beforeUpstreamData);
    HOST_OR_RETURN(UseNextItemEndorseMode, callLog.Return(false))
    return callLog.Return(
        IsTrue(host(deviceId.c_str(), static_cast<int32_t>(side), beforeUpstreamData ? uint8_t(1) : uint8_t(0))));
}

void PellixCInterfaceWrapper::FeedingStopped(std::string deviceId, PellixFeedSources source,
                                             PellixFeedingStoppedReasons reason) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, FeedSourceName(source), FeedingStoppedReasonName(reason));
    HOST_OR_RETURN(FeedingStopped)
    host(deviceId.c_str(), static_cast<int32_t>(source), static_cast<int32_t>(reason));
}

void PellixCInterfaceWrapper::NewItem(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, itemId);
    HOST_OR_RETURN(NewItem)
    host(deviceId.c_str(), itemId);
}

void PellixCInterfaceWrapper::NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string xml) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, bytes, byteCount, Elided);
    HOST_OR_RETURN(NewImage)
    host(deviceId.c_str(), bytes, byteCount, xml.c_str());
}

void PellixCInterfaceWrapper::EndOfUpstreamData(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, Elided);
    HOST_OR_RETURN(EndOfUpstreamData)
    host(deviceId.c_str(), xml.c_str());
}

void PellixCInterfaceWrapper::ItemSuspended(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, itemId);
    HOST_OR_RETURN(ItemSuspended)
    host(deviceId.c_str(), itemId);
}

void PellixCInterfaceWrapper::ItemFinished(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, Elided);
    HOST_OR_RETURN(ItemFinished)
    host(deviceId.c_str(), xml.c_str());
}

bool PellixCInterfaceWrapper::FileNameQuery(HostSlot slot, const char* name, std::string& fileName) {
    using Query = QDR::PluginCInterface::HostCallback::GetDriverOptionsFileName;
    HostCall<Query> host(reinterpret_cast<Query>(m_HostFunctions[slot].load(std::memory_order_acquire)));
    if (host == nullptr) {
        mLog.Log(str_obj(name), " is nullptr");
        return false;
    }
    fileName.clear();
    char* text = nullptr;
    if (host(&text) == 0)
        return false;
    if (text == nullptr) {
        mLog.Log("GetString is nullptr");
        return false;
    }
    fileName = text;
    // The text is the core's: it goes back through the core's own release, exactly once. Without
    // that function it is left to the core rather than freed here with the wrong allocator.
    if (auto release = Host<Slot_ReleaseMemory, HostCallback::ReleaseMemory>(); release != nullptr)
        release(text);
    else
        mLog.Log("ReleaseMemory is nullptr");
    return true;
}

bool PellixCInterfaceWrapper::GetDriverOptionsFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    return callLog.Return(FileNameQuery(Slot_GetDriverOptionsFileName, "GetDriverOptionsFileName", fileName));
}

bool PellixCInterfaceWrapper::GetGenericOptionsFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    return callLog.Return(FileNameQuery(Slot_GetGenericOptionsFileName, "GetGenericOptionsFileName", fileName));
}

bool PellixCInterfaceWrapper::GetTransportInfoFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    return callLog.Return(FileNameQuery(Slot_GetTransportInfoFileName, "GetTransportInfoFileName", fileName));
}

void PellixCInterfaceWrapper::NewItemEx(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, Elided);
    HOST_OR_RETURN(NewItemEx)
    host(deviceId.c_str(), xml.c_str());
}

bool PellixCInterfaceWrapper::SetItemReference(std::string deviceId, void* reference, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, reference, itemId);
    HOST_OR_RETURN(SetItemReference, callLog.Return(false))
    return callLog.Return(IsTrue(host(deviceId.c_str(), reference, itemId)));
}

bool PellixCInterfaceWrapper::GetItemReference(std::string deviceId, void*& reference, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, reference, itemId);
    HOST_OR_RETURN(GetItemReference, callLog.Return(false))
    void* local = nullptr;
    bool answer = IsTrue(host(deviceId.c_str(), &local, itemId));
    reference = local;
    return callLog.Return(answer);
}

bool PellixCInterfaceWrapper::UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side,
                                                              std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, SideName(side), Elided);
    HOST_OR_RETURN(UsePluginDefinedEndorsementMode, callLog.Return(false))
    return callLog.Return(IsTrue(host(deviceId.c_str(), static_cast<int32_t>(side), xml.c_str())));
}

bool PellixCInterfaceWrapper::RequestItemEndorsement(std::string deviceId, PellixSides side, std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, SideName(side), Elided);
    HOST_OR_RETURN(RequestItemEndorsement, callLog.Return(false))
    return callLog.Return(IsTrue(host(deviceId.c_str(), static_cast<int32_t>(side), xml.c_str())));
}

bool PellixCInterfaceWrapper::GetPellixAppID(std::string deviceId, int32_t itemId, int32_t& applicationId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, itemId, applicationId);
    HOST_OR_RETURN(GetPellixAppID, callLog.Return(false))
    int32_t local = 0;
    bool answer = IsTrue(host(deviceId.c_str(), itemId, &local));
    applicationId = local;
    return callLog.Return(answer);
}

bool PellixCInterfaceWrapper::SendOEMLoggingMessage(const char* text, ...) {
    // The text is one finished line: never a format, never shortened, further arguments unread.
    auto host = Host<Slot_SendOEMLoggingMessage, HostCallback::SendOEMLoggingMessage>();
    if (host == nullptr) {
        mLog.Log("SendOEMLoggingMessage is nullptr");
        return false;
    }
    return IsTrue(host(text));
}

bool PellixCInterfaceWrapper::OemCleaningModeFinished(std::string deviceId, bool success) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, success);
    HOST_OR_RETURN(OemCleaningModeFinished, callLog.Return(false))
    return callLog.Return(IsTrue(host(deviceId.c_str(), success ? uint8_t(1) : uint8_t(0))));
}

void PellixCInterfaceWrapper::PellixCleaningBeginning() {
    QDR_CALL_LOGGER(callLog, mLog);
    HOST_OR_RETURN(PellixCleaningBeginning)
    host();
}

#undef HOST_OR_RETURN

// ---- The entry table's way to the plug-in object ----

#define PLUGIN_OR_RETURN(...)                                                                       \
    if (m_ScannerPlugin == nullptr) {                                                               \
        mLog.Log("Plugin is null.");                                                                \
        return __VA_ARGS__;                                                                         \
    }

std::string PellixCInterfaceWrapper::GetAPIVersion() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    PLUGIN_OR_RETURN(callLog.Return(std::string()))
    return callLog.Return(m_ScannerPlugin->GetAPIVersion());
}

bool PellixCInterfaceWrapper::GetPluginDescription(std::string& description) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, Elided);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->GetPluginDescription(description));
}

bool PellixCInterfaceWrapper::InitializePlugin(std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, Elided);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->InitializePlugin(Copy(xml)));
}

bool PellixCInterfaceWrapper::ShutdownPlugin() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->ShutdownPlugin());
}

bool PellixCInterfaceWrapper::GetErrors(std::string& errors) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, Elided);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->GetErrors(errors));
}

void PellixCInterfaceWrapper::ReceivePassThroughMessage(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, Elided);
    PLUGIN_OR_RETURN()
    m_ScannerPlugin->ReceivePassThroughMessage(Copy(deviceId), Copy(xml));
}

PluginDeviceAttachedStatus PellixCInterfaceWrapper::AreDevicesAttached() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    PLUGIN_OR_RETURN(callLog.Return(DeviceStatusUnknown))
    return callLog.Return(m_ScannerPlugin->AreDevicesAttached());
}

bool PellixCInterfaceWrapper::InitializeDevices() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->InitializeDevices());
}

bool PellixCInterfaceWrapper::ShutdownDevices() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->ShutdownDevices());
}

PellixDeviceStates PellixCInterfaceWrapper::GetDeviceState(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PLUGIN_OR_RETURN(callLog.Return(DeviceState_Unknown))
    return callLog.Return(m_ScannerPlugin->GetDeviceState(Copy(deviceId)));
}

bool PellixCInterfaceWrapper::GetDeviceConfiguration(std::string deviceId, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, Elided);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->GetDeviceConfiguration(Copy(deviceId), xml));
}

bool PellixCInterfaceWrapper::GetUniqueOptionsSupported(std::string deviceId, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, Elided);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->GetUniqueOptionsSupported(Copy(deviceId), xml));
}

bool PellixCInterfaceWrapper::PrepareToChangeOptions(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->PrepareToChangeOptions(Copy(deviceId)));
}

bool PellixCInterfaceWrapper::EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, Elided, Elided);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->EnableOptions(Copy(deviceId), Copy(genericXml), Copy(uniqueXml)));
}

bool PellixCInterfaceWrapper::StartFeeding(std::string deviceId, PellixFeedSources feedSource, int32_t count) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, FeedSourceName(feedSource), count);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->StartFeeding(Copy(deviceId), feedSource, count));
}

bool PellixCInterfaceWrapper::StopFeeding(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->StopFeeding(Copy(deviceId)));
}

bool PellixCInterfaceWrapper::ProcessItem(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, Elided);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->ProcessItem(Copy(deviceId), Copy(xml)));
}

bool PellixCInterfaceWrapper::SuspendItem(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, itemId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->SuspendItem(Copy(deviceId), itemId));
}

bool PellixCInterfaceWrapper::SetEndorseText(std::string deviceId, PellixSides side, std::string& text) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, SideName(side), Elided);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->SetEndorseText(Copy(deviceId), side, text));
}

bool PellixCInterfaceWrapper::EjectItems(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->EjectItems(Copy(deviceId)));
}

bool PellixCInterfaceWrapper::ExceptionProcessed(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->ExceptionProcessed(Copy(deviceId)));
}

bool PellixCInterfaceWrapper::ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, handled, Elided);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->ExceptionProcessing(Copy(deviceId), handled, xml));
}

bool PellixCInterfaceWrapper::ItemCreated(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, itemId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->ItemCreated(Copy(deviceId), itemId));
}

bool PellixCInterfaceWrapper::ItemCompleted(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, itemId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->ItemCompleted(Copy(deviceId), itemId));
}

bool PellixCInterfaceWrapper::PluginHandlesImageFileSets() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->PluginHandlesImageFileSets());
}

bool PellixCInterfaceWrapper::SetImageFileSetDirectory(const char* folder) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(folder));
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->SetImageFileSetDirectory(folder));
}

bool PellixCInterfaceWrapper::SetImageFileSetHeaderText(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(text));
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->SetImageFileSetHeaderText(text));
}

bool PellixCInterfaceWrapper::SetImageFileSetName(const char* name) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(name));
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->SetImageFileSetName(name));
}

bool PellixCInterfaceWrapper::SetImageFileSetItemText(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, str_obj(text));
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->SetImageFileSetItemText(text));
}

bool PellixCInterfaceWrapper::ClearTrack(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->ClearTrack(Copy(deviceId)));
}

bool PellixCInterfaceWrapper::StartOEMCleaningMode(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->StartOEMCleaningMode(Copy(deviceId)));
}

bool PellixCInterfaceWrapper::CancelOEMCleaningMode(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->CancelOEMCleaningMode(Copy(deviceId)));
}

bool PellixCInterfaceWrapper::ValidateCleaningMode() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    PLUGIN_OR_RETURN(callLog.Return(false))
    return callLog.Return(m_ScannerPlugin->ValidateCleaningMode());
}

#undef PLUGIN_OR_RETURN
