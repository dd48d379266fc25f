// The plug-in object: construction and message map, device look-ups and model tests, the
// transport state it tracks, its log and pass-through helpers, the plug-in description, and the
// device's start-up, connection and shut-down.

#include "PluginMain.h"

#include "CallbackGate.h"
#include "IniFile/IniFile.h"
#include "KeptAtExit.h"
#include "PluginLogging.h"
#include "ProcessEnd.h"
#include "TolvanNames.h"
#include "TolvanSettings.h"
#include "Util/stdString.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;
using QDR::Util::stdString::equalToNoCase;
using namespace std::chrono_literals;

namespace {

// The plug-in object for the front library's log lines, and the receiver for its device messages;
// both are reached only through their gates, which the shut-down closes before the objects go.
CallbackGate<PluginMain> g_Plugin;
CallbackGate<MsxMsgRcvThreadWindow> g_pGlobalMsgThread;

// How long the end of the process waits for the plug-in's calls into the front library to leave.
constexpr auto FrontLibraryCallsLeaveLimit = 10s;

void MarkProcessEnding(void*) {
    TolvanPlugin::g_ProcessEnding.store(true);
    const auto deadline = std::chrono::steady_clock::now() + FrontLibraryCallsLeaveLimit;
    while (TolvanPlugin::g_FrontLibraryCalls.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

// How long closing a gate waits for a callback still running.
constexpr auto GateCloseLimit = 30000ms;

constexpr int DeviceListCapacity = 8;
constexpr auto ConnectedWaitPeriod = 10s;
constexpr int ConnectedWaitPeriodSeconds = 10;
constexpr auto DisconnectedWait = 8s;
constexpr int DisconnectedWaitSeconds = 8;
// The overall bound of the wait for Connected; [Other] ConnectedWaitSeconds of the driver options.
constexpr int DefaultConnectedWaitSeconds = 300;

// A front-library log line: NUL-terminated and at most 1023 characters long.
constexpr size_t LogLineLimit = 1023;

void LogCallBack(char* line) {
    if (line == nullptr)
        return;
    try {
        g_Plugin.Pass([line](PluginMain* plugin) { plugin->SendLogging(line); });
    } catch (const std::exception& e) {
        mLog.Log("ERROR: exception in the front library's log callback: ", e.what());
    } catch (...) {
        mLog.Log("ERROR: exception in the front library's log callback.");
    }
}

void TolvanAPICallback(int engineType, char* text, int messageId, void* data) {
    try {
        g_pGlobalMsgThread.Pass([&](MsxMsgRcvThreadWindow* receiver) {
            receiver->MacMessageCallback(engineType, text, messageId, data);
        });
    } catch (const std::exception& e) {
        mLog.Log("ERROR: exception in the front library's event callback: ", e.what());
    } catch (...) {
        mLog.Log("ERROR: exception in the front library's event callback.");
    }
}

std::string Bounded(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

} // namespace

void TolvanPlugin::WatchForProcessEnd() {
    g_ProcessEnding.store(false);
    // With the C library itself: the bundle keeps what it registers otherwise until it is unloaded.
    QDR::PluginFramework::AtTheProcessEnd(&MarkProcessEnding, nullptr);
}

std::string GetCommonAppDataPath() { return QDR::PluginFramework::HomeFolder(); }

PluginMain::PluginMain(const std::string& version) : PluginBase(version) {
    m_futureWaitForSorterConnected = m_promiseWaitForSorterConnected.get_future().share();
    m_futureWaitForSorterDisconnected = m_promiseWaitForSorterDisconnected.get_future().share();

    auto handler = [this](unsigned id, void (PluginMain::*method)(PARAM_TYPE, PARAM_TYPE)) {
        AddMessageToMap(id, [this, method](PARAM_TYPE a, PARAM_TYPE b) {
            (this->*method)(a, b);
#ifdef PELLIX_HOP_TIMES
            pellixhops::Mark(pellixhops::PluginDone, 0);
#endif
        });
    };
    handler(UM_OnSorterConnected, &PluginMain::OnSorterConnected);
    handler(UM_OnSorterDisconnected, &PluginMain::OnSorterDisconnected);
    handler(UM_OnSorterNewDocument, &PluginMain::OnSorterNewDocument);
    handler(UM_OnSorterMicrAvailable, &PluginMain::OnSorterMicrAvailable);
    handler(UM_OnSorterSetItemOutput, &PluginMain::OnSorterSetItemOutput);
    handler(UM_OnSorterException, &PluginMain::OnSorterException);
    handler(UM_OnSorterImagesReady, &PluginMain::OnSorterImagesReady);
    handler(UM_OnSorterSnippetsReady, &PluginMain::OnSorterSnippetsReady);
    handler(UM_OnSorterDocumentInsidePocket, &PluginMain::OnSorterDocumentInsidePocket);
    handler(UM_OnSorterDocumentComplete, &PluginMain::OnSorterDocumentComplete);
    handler(UM_OnSorterStandBy, &PluginMain::OnSorterStandBy);
    handler(UM_OnSorterSetDownstreamOptions, &PluginMain::OnSorterSetDownstreamOptions);
    handler(UM_OnSorterHopperEmpty, &PluginMain::OnSorterHopperEmpty);
    handler(UM_OnSorterStateChange, &PluginMain::OnSorterNewState);
    handler(UM_OnSorterMaintenanceRequest, &PluginMain::OnSorterMaintenanceRequest);
    handler(UM_OnFeedingStopped, &PluginMain::OnFeedingStopped);
    handler(UM_OnDeviceOnLineState, &PluginMain::OnDeviceOnLineState);
    handler(UM_EndedExceptionHandling, &PluginMain::OnEndedExceptionHandling);
    handler(UM_DoInitializeDevices, &PluginMain::DoInitializeDevices);
    handler(UM_DoScannerDisconnected, &PluginMain::DoScannerDisconnected);
    handler(UM_OnStartFeeding, &PluginMain::OnStartFeeding);
    handler(UM_OnStopFeeding, &PluginMain::OnStopFeeding);
}

PluginMain::~PluginMain() {
    // Without a shut-down before: nothing of the device may outlive the object.
    m_StopStartingUp = true;
    CloseDeviceMessages();
    StopMessageThread();
    EndReceiver();
    EndBinding();
    if (m_pTolvanAPI) {
        // A callback still runs inside the front library: the library stays for the rest of the
        // process, and its log lines no longer reach this object.
        g_Plugin.Close(GateCloseLimit);
        (void)m_pTolvanAPI.release();
    }
    ClearCheckQueue();
}

// ---------------------------------------------------------------------------------------------
// Description, look-ups, state and logging

bool PluginMain::GetPluginDescription(std::string& description) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    if (!PluginInterface::GetPluginDescription(description))
        return call.Return(false);
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/PellixScannerPlugin/Description", path);
    const std::pair<const char*, const char*> values[] = {
        {"OEM", "Tolvan"},
        {"OriginalAuthor", "Quandor"},
        {"CurrentAuthor", "Quandor"},
        {"SupportContact", "Quandor Customer Support, support@quandor.example, +1 800 555 0142"},
        {"Version", "2.5.4.1"},
        {"ReleaseDate", "2019.09.23"},
        {"Comments", ""},
        {"SupportedDevices", "Q:Mark, wQ:Mark, Scryon X, My Scryon X, Brevant, Scryon Halvo"},
        {"MaxConcurrentDevices", "1"},
    };
    for (const auto& [name, text] : values)
        document.AddValueTranslated(path, name, text, true);
    return call.Return(document.Write(description));
}

uint32_t PluginMain::GetTransportIdFromString(const std::string& deviceId) {
    std::lock_guard<std::mutex> lock(m_TransportMutex);
    for (const TransportID& entry : m_TransportIDs) {
        if (equalToNoCase(entry.SerialNumber, deviceId))
            return entry.XptID;
    }
    return 0xFFFFFFFFu;
}

int32_t PluginMain::GetTypeFromId(uint32_t xptId) {
    std::lock_guard<std::mutex> lock(m_TransportMutex);
    for (const TransportID& entry : m_TransportIDs) {
        if (entry.XptID == xptId)
            return entry.DeviceType;
    }
    return 99;
}

std::string PluginMain::GetSerialNumberFromId(uint32_t xptId) {
    std::lock_guard<std::mutex> lock(m_TransportMutex);
    for (const TransportID& entry : m_TransportIDs) {
        if (entry.XptID == xptId)
            return entry.SerialNumber;
    }
    return std::string();
}

namespace {

bool IsType(std::mutex& mutex, const std::vector<TransportID>& ids, const std::string& deviceId, int32_t type) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const TransportID& entry : ids) {
        if (equalToNoCase(entry.SerialNumber, deviceId))
            return entry.DeviceType == type;
    }
    return false;
}

} // namespace

bool PluginMain::IsSx(const std::string& deviceId) { return IsType(m_TransportMutex, m_TransportIDs, deviceId, 0); }
bool PluginMain::IsQmark(const std::string& deviceId) { return IsType(m_TransportMutex, m_TransportIDs, deviceId, 2); }
bool PluginMain::IsWQmark(const std::string& deviceId) { return IsType(m_TransportMutex, m_TransportIDs, deviceId, 3); }
bool PluginMain::IsBrevant(const std::string& deviceId) {
    return IsType(m_TransportMutex, m_TransportIDs, deviceId, 4);
}
bool PluginMain::IsHalvo(const std::string& deviceId) { return IsType(m_TransportMutex, m_TransportIDs, deviceId, 6); }

void PluginMain::LogPellixStateChange(int32_t state) {
    if (m_PellixState.exchange(state) == state) {
        mLog.Log("ERROR: Pellix State is already ", TolvanPlugin::TransportStateName(state), " ignoring call");
        return;
    }
    mLog.Log("The Pellix State has been updated to ", TolvanPlugin::TransportStateName(state));
}

uint32_t PluginMain::GetDeviceState(uint32_t xptId) {
    DWORD state = 0;
    if (m_pTolvanAPI && m_pTolvanAPI->SKAPI_GetDeviceState(xptId, &state, 0) != 0)
        return state;
    return 0;
}

void PluginMain::LogTolvanAPIError(const std::string& deviceId) {
    if (!m_pTolvanAPI)
        return;
    TolvanAPI& api = *m_pTolvanAPI;
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    const int32_t type = GetTypeFromId(xptId);
    DWORD code = 0;
    if (api.SKAPI_GetEngineApiError(type, &code) == 0)
        return;
    char buffer[256] = {};
    if (code == 28 || code == 29) {
        api.SKAPI_GetApiErrorString(buffer, sizeof buffer);
    } else if (code == 271) {
        api.SKAPI_GetUsbErrorString(xptId, buffer, sizeof buffer);
    } else if (code == 270) {
        DWORD deviceError = 0;
        if (api.SKAPI_GetDeviceError(xptId, &deviceError) != 0) {
            if (deviceError == 271)
                api.SKAPI_GetUsbErrorString(xptId, buffer, sizeof buffer);
            else
                api.SKAPI_GetDeviceErrorString(xptId, buffer, sizeof buffer);
        }
    } else {
        api.SKAPI_GetEngineApiErrorString(type, buffer, sizeof buffer);
    }
    mLog.Log(Bounded(buffer, sizeof buffer));
}

void PluginMain::FirePassthroughEvent(const std::string& deviceId, const std::string& eventName,
                                      const std::string& arguments) {
    QDR_CALL_LOGGER(call, mLog, eventName, arguments);
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/PassThroughEvent", path);
    document.AddValueTranslated(path, "EventName", eventName, true);
    document.AddValueTranslated(path, "Arguments", arguments, true);
    std::string text;
    document.Write(text);
    if (PellixInterface* host = m_pPellixInterface)
        host->SendPassThroughMessage(deviceId, text);
}

void PluginMain::SendLogging(const char* line) {
    PellixInterface* host = m_pPellixInterface;
    if (host == nullptr || line == nullptr)
        return;
    const std::string text(line, strnlen(line, LogLineLimit));
    host->SendOEMLoggingMessage(text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Start-up

std::string PluginMain::DriverOptionsFile() {
    std::string path;
    if (PellixInterface* host = m_pPellixInterface)
        host->GetDriverOptionsFileName(path);
    return path;
}

std::shared_future<bool> PluginMain::RenewConnectedWait() {
    std::lock_guard<std::mutex> lock(m_PromiseMutex);
    m_promiseWaitForSorterConnected = std::promise<bool>();
    m_futureWaitForSorterConnected = m_promiseWaitForSorterConnected.get_future().share();
    return m_futureWaitForSorterConnected;
}

std::shared_future<bool> PluginMain::RenewDisconnectedWait() {
    std::lock_guard<std::mutex> lock(m_PromiseMutex);
    m_promiseWaitForSorterDisconnected = std::promise<bool>();
    m_futureWaitForSorterDisconnected = m_promiseWaitForSorterDisconnected.get_future().share();
    return m_futureWaitForSorterDisconnected;
}

bool PluginMain::InitializePlugin(std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, "...");
    if (!PluginBase::InitializePlugin(xml))
        return call.Return(false);
    m_InitializePluginXml.Read(xml);
    m_LocalProgramDirectory = m_InitializePluginXml.GetValue("/InitializePlugin/LocalProgramDirectory", true);
    mLog.Log("**", m_LocalProgramDirectory, "**");
    EndBinding();
    if (m_pTolvanAPI) // kept for a callback still running in the front library; it stays loaded
        (void)m_pTolvanAPI.release();
    m_StopStartingUp = false;
    {
        std::lock_guard<std::mutex> lock(m_PostMutex);
        m_DeviceMessagesClosed = false;
    }
    m_pTolvanAPI = std::make_unique<TolvanAPI>();
    m_InitializationFailed = !m_pTolvanAPI->LoadDrivers(m_LocalProgramDirectory.c_str());
    LogPellixStateChange(TransportStartingUp);
    g_Plugin.Open(this);
    m_pTolvanAPI->SKAPI_SkApiSetLogCallback(&LogCallBack);
    if (PellixInterface* host = m_pPellixInterface)
        host->PluginInitializationComplete(m_InitializationFailed);
    return call.Return(true);
}

PluginDeviceAttachedStatus PluginMain::AreDevicesAttached() {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    PluginInterface::AreDevicesAttached();
    DeviceListStruct list[DeviceListCapacity] = {};
    DWORD count = 0;
    const uint64_t result =
        m_pTolvanAPI ? m_pTolvanAPI->SKAPI_SkApiGetDeviceList(list, DeviceListCapacity, &count) : SKAPI_ERR_INTERNAL;
    return call.Return(result == SKAPI_ERR_NONE && count != 0 ? DeviceStatusAttached : DeviceStatusDetached);
}

bool PluginMain::InitializeDevices() {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    if (!PluginInterface::InitializeDevices())
        return call.Return(false);
    if (PellixInterface* host = m_pPellixInterface)
        host->InitializingDevices();
    PutMessage(UM_DoInitializeDevices, nullptr, nullptr);
    return call.Return(true);
}

bool PluginMain::isPreferredDevice(int32_t deviceType, const std::string& preferredModel) {
    int32_t preferred = 0;
    if (equalToNoCase(preferredModel, "sx"))
        preferred = 0;
    else if (equalToNoCase(preferredModel, "wq:mark"))
        preferred = 3;
    else if (equalToNoCase(preferredModel, "q:mark"))
        preferred = 2;
    else if (equalToNoCase(preferredModel, "brevant"))
        preferred = 4;
    return deviceType == preferred;
}

bool PluginMain::StartMessageReceiveThreadAndWindow() {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    if (m_pMsgRcvThreadWindow.load() == nullptr) {
        auto* receiver = new MsxMsgRcvThreadWindow();
        m_pMsgRcvThreadWindow = receiver;
        g_pGlobalMsgThread.Open(receiver);
        mLog.Log("Thread Window Created Successfully");
        receiver->UsePlugin(this);
        receiver->UseAPI(m_pTolvanAPI.get());
    }
    return call.Return(true);
}

void PluginMain::DoInitializeDevices(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, mLog);
    const std::shared_future<bool> connected = RenewConnectedWait();
    PellixInterface* host = m_pPellixInterface;
    auto disconnect = [host] {
        if (host != nullptr)
            host->RequestPluginDisconnect();
    };

    std::string preferredModel = "SX";
    int attempts = 5;
    int connectedWaitSeconds = DefaultConnectedWaitSeconds;
    const std::string optionsFile = DriverOptionsFile();
    if (!optionsFile.empty() && access(optionsFile.c_str(), R_OK) == 0) {
        QDR::IniFile::IniFile options(optionsFile);
        preferredModel = options.GetString("Other", "PreferredScannerModel", "SX");
        const int read = options.GetInt("Other", "GetDeviceListRetryAttempts", 5);
        attempts = read > 4 ? read : 5;
        const int seconds = options.GetInt("Other", "ConnectedWaitSeconds", DefaultConnectedWaitSeconds);
        connectedWaitSeconds = seconds > 0 ? seconds : DefaultConnectedWaitSeconds;
    }

    if (m_InitializationFailed || !m_pTolvanAPI) {
        mLog.Log("ERROR: ", "Initialization Failed");
        disconnect();
        return;
    }
    TolvanAPI& api = *m_pTolvanAPI;

    DeviceListStruct list[DeviceListCapacity] = {};
    DWORD count = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        count = 0;
        api.SKAPI_SkApiGetDeviceList(list, DeviceListCapacity, &count);
        if (count > 0)
            break;
        std::this_thread::sleep_for(1ms);
    }

    const size_t listed = std::min<size_t>(count, DeviceListCapacity);
    auto isConnected = [&](size_t index) { return index < listed && list[index].Connected != 0; };
    size_t chosen = listed;
    size_t firstConnected = listed;
    for (size_t i = 0; i < listed; ++i) {
        if (!isConnected(i)) {
            mLog.Log("Device ", i, " Is not Connected");
            continue;
        }
        if (firstConnected == listed)
            firstConnected = i;
        if (isPreferredDevice(list[i].DeviceType, preferredModel)) {
            chosen = i;
            break;
        }
    }
    if (chosen == listed)
        chosen = firstConnected;
    if (chosen == listed)
        chosen = 0;
    if (!isConnected(chosen)) {
        mLog.Log("ERROR: ", "Device is not connected.");
        disconnect();
        return;
    }
    const DeviceListStruct& entry = list[chosen];
    const std::string serialNumber = Bounded(entry.DeviceSerialNumber, sizeof entry.DeviceSerialNumber);

    StartMessageReceiveThreadAndWindow();
    api.SKAPI_SkApiSelectDevice(serialNumber.c_str(), entry.DeviceType);

    DWORD xptId = 0;
    const uint64_t started = api.SKAPI_StartUp(serialNumber.c_str(), &TolvanAPICallback, &xptId);
    if (started != SKAPI_ERR_NONE) {
        mLog.Log(TolvanAPI::qdr_GetSkApiDeviceErrorString(static_cast<uint32_t>(started)));
        mLog.Log("ERROR: ", "failed to startup device");
        disconnect();
        return;
    }
    TolvanPlugin::WatchForProcessEnd();
    {
        std::lock_guard<std::mutex> lock(m_TransportMutex);
        m_TransportIDs.push_back({serialNumber, xptId, entry.DeviceType});
    }
    if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow)
        receiver->SetXptID(xptId, serialNumber, entry.DeviceType);
    else
        mLog.Log("No window intialized, Line ", 1);

    mLog.Log("Waiting for Sorter Connected.");
    const auto period = TolvanPlugin::Scaled(ConnectedWaitPeriod);
    const auto deadline =
        std::chrono::steady_clock::now() + TolvanPlugin::Scaled(std::chrono::seconds(connectedWaitSeconds));
    for (int periodNumber = 0;; ++periodNumber) {
        mLog.Log("m_futureWaitForSorterConnected.wait_for");
        const auto periodEnd = std::min(std::chrono::steady_clock::now() + period, deadline);
        bool ready = false;
        // In slices, so that a shut-down does not have to wait out the period.
        while (!ready && !m_StopStartingUp) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= periodEnd)
                break;
            const auto slice = std::min<std::chrono::steady_clock::duration>(periodEnd - now, 20ms);
            ready = connected.wait_for(slice) == std::future_status::ready;
        }
        mLog.Log("m_futureWaitForSorterConnected.done");
        if (ready) {
            mLog.Log("Received Connected Message in less than ", ConnectedWaitPeriodSeconds * (periodNumber + 1),
                     " seconds");
            return;
        }
        if (m_StopStartingUp) {
            mLog.Log("ERROR: ", "The plug-in shut down before the Sorter Connected message arrived.");
            return;
        }
        if (periodNumber >= 5 && m_DisconnectedWhileStartingUp) {
            mLog.Log("ERROR: ",
                     "Received Disconnected While Starting Up and Did not received Connected in expected time.");
            disconnect();
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            mLog.Log("ERROR: ", "Did not receive Sorter Connected within ", connectedWaitSeconds, " seconds.");
            disconnect();
            return;
        }
    }
}

void PluginMain::ReleaseSorterConnectedBlock() {
    if (m_pPellixInterface.load() != nullptr)
        mLog.Log("m_promiseWaitForSorterConnected.set_value");
    std::string error;
    int code = 0;
    {
        std::lock_guard<std::mutex> lock(m_PromiseMutex);
        try {
            m_promiseWaitForSorterConnected.set_value(true);
        } catch (const std::future_error& e) {
            error = e.what() != nullptr ? e.what() : "(null)";
            code = e.code().value();
        }
    }
    if (!error.empty())
        mLog.Log("ERROR: future_error caught: e.what() = [", error, "], e.code() = [", code, "]");
}

void PluginMain::ReleaseSorterDisconnectedBlock() {
    mLog.Log("m_promiseWaitForSorterDisconnected.set_value");
    std::string error;
    int code = 0;
    {
        std::lock_guard<std::mutex> lock(m_PromiseMutex);
        try {
            m_promiseWaitForSorterDisconnected.set_value(true);
        } catch (const std::future_error& e) {
            error = e.what() != nullptr ? e.what() : "(null)";
            code = e.code().value();
        }
    }
    if (!error.empty())
        mLog.Log("ERROR: future_error caught: e.what() = [", error, "], e.code() = [", code, "]");
}

void PluginMain::OnSorterConnected(PARAM_TYPE, PARAM_TYPE second) {
    QDR_CALL_LOGGER(call, mLog);
    uint32_t xptId = 0;
    if (second != nullptr) {
        std::unique_ptr<SorterMessageData> record(reinterpret_cast<SorterMessageData*>(second));
        xptId = record->XptID;
    }
    // A device may report Connected before its StartUp has returned the id the record would carry;
    // the handler runs after the start-up, when the receiver knows the device.
    if (GetSerialNumberFromId(xptId).empty()) {
        if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow) {
            std::string serialNumber;
            int32_t deviceType = 0;
            receiver->GetXptID(xptId, serialNumber, deviceType);
        }
    }
    const std::string deviceId = GetSerialNumberFromId(xptId);
    LogPellixStateChange(TransportChangeOptions);
    if (m_pTolvanAPI) {
        char firmware[250] = {};
        m_pTolvanAPI->SKAPI_GetFwVersion(xptId, firmware, sizeof firmware);
        mLog.Log("GetFwVersion(Value=", Bounded(firmware, sizeof firmware), ")");
        char serialNumber[15] = {};
        const bool read = m_pTolvanAPI->SKAPI_GetSerialNumber(xptId, serialNumber, sizeof serialNumber) != 0;
        mLog.Log("GetSerialNumber(DeviceID=", xptId, ") = ", Bounded(serialNumber, sizeof serialNumber));
        if (!read)
            LogTolvanAPIError(deviceId);
    }
    ChangeDeviceState(deviceId, DeviceState_Connected);
    if (PellixInterface* host = m_pPellixInterface) {
        host->DeviceConnected(deviceId);
        host->DevicesInitialized();
    }
}

void PluginMain::OnSorterDisconnected(PARAM_TYPE, PARAM_TYPE second) {
    QDR_CALL_LOGGER(call, mLog);
    uint32_t xptId = 0;
    std::string deviceId;
    if (second != nullptr) {
        std::unique_ptr<SorterMessageData> record(reinterpret_cast<SorterMessageData*>(second));
        xptId = record->XptID;
        deviceId = record->DeviceSerialNumber;
    }
    if (m_PluginShuttingDown) {
        if (m_pPellixInterface.load() != nullptr)
            mLog.Log("Pellix in ShutDown/ShuttingDown state: Don't fire OnTransportDead");
        return;
    }
    DWORD code = 0;
    if (m_pTolvanAPI)
        m_pTolvanAPI->SKAPI_GetDeviceError(xptId, &code);
    mLog.Log("GetDeviceError(XptID: ", xptId, ") = ", code);
    FirePassthroughEvent(deviceId, "SORTER_DISCONNECTED", std::to_string(code >> 16) + " " + std::to_string(code & 0xFFFF));
    m_ExceptionCausedStop = true;
    // Raised before the exception is reported: the core may answer it with ExceptionProcessed on
    // its own thread before HandleException returns, and only this flag ends it, since a lost
    // device never comes On Line.
    m_HandleStopBecauseNoSorterStateChange = true;
    HandleException(deviceId, m_PellixState == TransportFeeding ? 11 : 10);
    mLog.Log("Signal Thread To Continue for WMPAR_SORTER_DISCONNECTED");
    if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow)
        receiver->SignalThreadToContinue();
    else
        mLog.Log("No window intialized, Line ", 2);
    TestForTrackFree(deviceId);
}

void PluginMain::DoScannerDisconnected(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, mLog);
    if (PellixInterface* host = m_pPellixInterface)
        host->RequestPluginDisconnect();
}

// ---------------------------------------------------------------------------------------------
// Shut-down

bool PluginMain::ShutdownPlugin() {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    // A start-up still waiting for its device ends now instead of holding up the message thread,
    // and the receiver's later messages are not queued: a held engine thread is released below.
    m_StopStartingUp = true;
    CloseDeviceMessages();
    const std::shared_future<bool> disconnected = RenewDisconnectedWait();
    PluginBase::ShutdownPlugin();
    m_PluginShuttingDown = true;
    LogPellixStateChange(TransportShuttingDown);

    bool callsLeft = true;
    if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow) {
        uint32_t xptId = 0;
        std::string deviceId;
        int32_t deviceType = 0;
        receiver->GetXptID(xptId, deviceId, deviceType);
        if (receiver->IsFreeTrackNeeded()) {
            receiver->SetFreeTrackNeeded(false);
            TestForTrackFree(deviceId);
        }
        // A message still held (an exception after a lost device) would never be answered now,
        // and the device's shut-down below waits for the thread that holds it.
        receiver->StopHolding();
        // Raised before the device is shut down, so that a Disconnected arriving at once is not missed.
        const bool waitForDisconnected = !m_SorterMessageReceived;
        m_WaitingForSorterDisconnected = waitForDisconnected;
        DWORD state = 0;
        bool shutDown = false;
        if (m_pTolvanAPI) {
            m_pTolvanAPI->SKAPI_GetDeviceState(xptId, &state, 1);
            shutDown = m_pTolvanAPI->SKAPI_ShutDown(xptId) != 0;
        }
        if (!shutDown) {
            mLog.Log("ERROR: ", "SKAPI_ShutDown returned false.");
        } else if (waitForDisconnected) {
            mLog.Log("Waiting up to ", DisconnectedWaitSeconds, " seconds for Sorter Disconnected");
            mLog.Log("m_futureWaitForSorterDisconnected.wait_for");
            disconnected.wait_for(TolvanPlugin::Scaled(DisconnectedWait));
            mLog.Log("m_futureWaitForSorterDisconnected.done");
        }
        m_WaitingForSorterDisconnected = false;
        mLog.Log("ShuttingDown Thread(", deviceId, ").");
        mLog.Log("Signal Thread To Continue for Tolvan thread if blocked");
        callsLeft = WaitForCoreCalls();
        // Ended either way, so that the next start-up gets a receiver of its own; kept alive for a
        // call of the core that is still inside it.
        EndReceiver(callsLeft);
    } else {
        mLog.Log("No window intialized, Line ", 3);
        callsLeft = WaitForCoreCalls();
    }
    {
        std::lock_guard<std::mutex> lock(m_TransportMutex);
        m_TransportIDs.clear();
    }
    if (!callsLeft) {
        // Deleting them would pull the receiver and the binding from under that call.
        mLog.Log("ERROR: a call of the core did not leave the plug-in; its receiver and binding are left in place.");
        return call.Return(true);
    }
    EndBinding();
    ClearCheckQueue();
    return call.Return(true);
}

PluginMain::CoreCall::CoreCall(PluginMain& plugin) : m_Plugin(plugin) {
    std::lock_guard<std::mutex> lock(m_Plugin.m_CoreCallsMutex);
    ++m_Plugin.m_CoreCalls;
}

PluginMain::CoreCall::~CoreCall() {
    std::lock_guard<std::mutex> lock(m_Plugin.m_CoreCallsMutex);
    if (--m_Plugin.m_CoreCalls == 0)
        m_Plugin.m_CoreCallsLeft.notify_all();
}

bool PluginMain::WaitForCoreCalls() {
    std::unique_lock<std::mutex> lock(m_CoreCallsMutex);
    if (m_CoreCalls == 0)
        return true;
    mLog.Log("Waiting for ", m_CoreCalls, " call(s) of the core to leave the plug-in.");
    return m_CoreCallsLeft.wait_for(lock, TolvanPlugin::Scaled(GateCloseLimit), [this] { return m_CoreCalls == 0; });
}

void PluginMain::CloseDeviceMessages() {
    std::lock_guard<std::mutex> lock(m_PostMutex);
    m_DeviceMessagesClosed = true;
}

void PluginMain::PutMessage(unsigned id, PARAM_TYPE first, PARAM_TYPE second) {
    {
        std::lock_guard<std::mutex> lock(m_PostMutex);
        if (!m_DeviceMessagesClosed) {
            PluginBase::PutMessage(id, first, second);
            return;
        }
    }
    // Also the plug-in's own work, which a call of the core made during the shut-down posts: it
    // would start the message thread again under a receiver and a binding that are going.
    mLog.Log("Warning: message ", id, " arrived while the plug-in shuts down; it is not handled.");
    ReleaseDeviceMessage(id, first, second);
}

void PluginMain::ReleaseDeviceMessage(unsigned id, PARAM_TYPE first, PARAM_TYPE second) {
    if (id == UM_OnStartFeeding || id == UM_OnStopFeeding) {
        delete reinterpret_cast<std::string*>(first);
        return;
    }
    if (id == UM_OnDeviceOnLineState) {
        delete reinterpret_cast<uint64_t*>(first);
        return;
    }
    if (id < UM_OnSorterConnected || id > UM_OnSorterMaintenanceRequest)
        return;
    std::unique_ptr<SorterMessageData> record(reinterpret_cast<SorterMessageData*>(second));
    // The front library's image records go back to it exactly once.
    if (!record || !m_pTolvanAPI)
        return;
    auto* images = reinterpret_cast<ImagesStruct*>(static_cast<uintptr_t>(record->Value));
    if (id == UM_OnSorterImagesReady)
        m_pTolvanAPI->SKAPI_FreeImagesBuffer(images);
    else if (id == UM_OnSorterSnippetsReady)
        m_pTolvanAPI->SKAPI_FreeSnippetBuffer(images);
}

void PluginMain::EndReceiver(bool deleteIt) {
    MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow.exchange(nullptr);
    if (receiver == nullptr)
        return;
    receiver->SignalThreadToContinue();
    receiver->UsePlugin(nullptr);
    receiver->UseAPI(nullptr);
    if (!g_pGlobalMsgThread.Close(TolvanPlugin::Scaled(GateCloseLimit))) {
        // Deleting it would pull the object from under the running callback.
        mLog.Log("ERROR: the front library's callback did not return; its receiver is left in place.");
        m_LeftReceiver = receiver;
        return;
    }
    if (!deleteIt) {
        // One left already (its callback may still run): this one is kept for good instead.
        MsxMsgRcvThreadWindow* none = nullptr;
        m_LeftReceiver.compare_exchange_strong(none, receiver);
        return;
    }
    delete receiver;
}

void PluginMain::EndBinding() {
    if (MsxMsgRcvThreadWindow* left = m_LeftReceiver) {
        if (left->CallbackRunning()) {
            // That callback runs on the front library's thread and goes on through the binding:
            // unloading the library now would pull its code from under the thread.
            if (m_pTolvanAPI)
                mLog.Log("ERROR: the front library's callback is still running; the front library stays loaded.");
            return;
        }
        m_LeftReceiver = nullptr;
        delete left;
    }
    if (!m_pTolvanAPI)
        return;
    // The front library logs while it unloads: nothing of it may reach this object any more.
    m_pTolvanAPI->SKAPI_SkApiSetLogCallback(nullptr);
    g_Plugin.Close(GateCloseLimit);
    m_pTolvanAPI.reset();
}
