#include "PluginMain.h"

#include "BrenmarSettings.h"
#include "PluginCallbacks.h"
#include "PluginLogging.h"
#include "Util/stdString.h"

#include <pthread.h>

#include <cstring>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;

std::atomic<PluginMain*> g_Plugin{nullptr};

namespace {

// Identification texts go into zeroed buffers far larger than any the library writes.
constexpr size_t InfoBufferSize = 256;
constexpr size_t SerialBufferSize = 64;

std::string Bounded(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size - 1)); }

} // namespace

PluginMain::PluginMain(std::string version)
    : BrenmarLQ::PluginBase(version), m_ImageBlock(new unsigned char[ImageBlockSize]()) {
    AddTimerToMap(ManualDrop);
    AddMessageToMap(UM_DoNewItem, [this](PARAM_TYPE a, PARAM_TYPE b) { DoNewItem(a, b); });
    AddMessageToMap(UM_DoEndOfUpstreamData, [this](PARAM_TYPE a, PARAM_TYPE b) { DoEndOfUpstreamData(a, b); });
    AddMessageToMap(UM_StartFeedingRequest, [this](PARAM_TYPE a, PARAM_TYPE b) { OnStartFeedingRequest(a, b); });
    AddMessageToMap(UM_DoItemFinished, [this](PARAM_TYPE a, PARAM_TYPE b) { DoItemFinished(a, b); });
    AddMessageToMap(UM_SorterException, [this](PARAM_TYPE a, PARAM_TYPE b) { OnSorterException(a, b); });
    AddMessageToMap(UM_EndedExceptionHandling, [this](PARAM_TYPE a, PARAM_TYPE b) { OnEndedExceptionHandling(a, b); });
    AddMessageToMap(UM_OnFeedingStopped, [this](PARAM_TYPE a, PARAM_TYPE b) { OnFeedingStopped(a, b); });
    AddMessageToMap(UM_DeviceIsIdle, [this](PARAM_TYPE a, PARAM_TYPE b) { OnDeviceIsIdle(a, b); });
    AddMessageToMap(UM_ItemInPocket, [this](PARAM_TYPE a, PARAM_TYPE b) { OnItemInPocket(a, b); });
    AddMessageToMap(UM_TransportDead, [this](PARAM_TYPE a, PARAM_TYPE b) { OnTransportDead(a, b); });
    AddMessageToMap(UM_ScannerDFDCallback, [this](PARAM_TYPE a, PARAM_TYPE b) { OnScannerDFDCallback(a, b); });
    AddMessageToMap(UM_CleaningStopped, [this](PARAM_TYPE a, PARAM_TYPE b) { OnCleaningStopped(a, b); });
    AddMessageToMap(UM_Disconnecting, [this](PARAM_TYPE a, PARAM_TYPE b) { OnDisconnecting(a, b); });
}

PluginMain::~PluginMain() {
    ReleaseFeedingThread();
    StopMessageThread();
    PluginMain* self = this;
    g_Plugin.compare_exchange_strong(self, nullptr);
    m_BrmAPI.reset();
}

bool PluginMain::GetPluginDescription(std::string& description) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    if (!PluginInterface::GetPluginDescription(description))
        return callLog.Return(false);
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/PellixScannerPlugin/Description", path);
    const std::pair<const char*, const char*> values[] = {
        {"OEM", "Brenmar"},
        {"OriginalAuthor", "Quandor"},
        {"CurrentAuthor", "Brenmar"},
        {"SupportContact", BrenmarLQ::SupportContact},
        {"Version", "2.1.3.2"},
        {"ReleaseDate", "2019.09.23"},
        {"Comments", ""},
        {"SupportedDevices", "LQ215, LQ220, LQ220e, LQ230, RE240, VU30, LQ500, LQ4120, PW7200"},
        {"MaxConcurrentDevices", "1"},
    };
    for (const auto& [name, value] : values)
        document.AddValueTranslated(path, name, value, true);
    return callLog.Return(document.Write(description));
}

bool PluginMain::InitializePlugin(std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, "...");
    if (!PluginBase::InitializePlugin(xml))
        return callLog.Return(false);
    const std::string data = LocalDataDirectory();
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_IniFilePath = data + BrenmarLQ::FileDelimiter + "Brenmar-LQSeries.ini";
    }
    auto binding = std::make_unique<BrmAPI>();
    binding->LoadDrivers((ProgramDirectory() + BrenmarLQ::DriverLibraryPath).c_str());
    binding->UsePellixInterface(Host());
    m_BrmAPI = std::move(binding);
    m_PellixState = TransportStartingUp;
    m_bStopping = false;
    for (QDR::Event* event : {&m_hFeedNextItemOrStop, &m_hNewItemEventFired, &m_setItemOutputEventFired,
                              &m_ItemFinishedFired, &m_hDFDDecisionDelivered, &m_hDFDPassthroughEventFired})
        event->Reset();
    m_bExceptionOccurred = false;
    m_EndorseTextChanged = false;
    m_EndorsePositionGiven = false;
    m_bTransportDead = false;
    m_TwoPassProcessing = false;
    m_WaitingForDFDDecision = false;
    m_bManualDropTimerSet = false;
    m_BatchScanning = false;
    m_EndorserAvailable = true;
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_vEndorseText.clear();
        m_EndorseText.clear();
        m_OcrLine.clear();
        m_MicrLine.clear();
        m_ScannerMake = "Brenmar KELDAPI";
    }
    m_FeedSource = FeedSourceManualDrop;
    m_NewItemNumber = 0;
    m_UpstreamItemNumber = 0;
    m_FinishedItemNumber = 0;
    m_EndorsePosition = 0;
    mLog.Log("Return from GetCurrentThreadId (Application Thread) ",
             QDR::StringFormat::ptr_obj(reinterpret_cast<const void*>(pthread_self())));
    g_Plugin = this;
    XmlFileInfo document;
    document.Read(xml);
    if (QDR::Util::stdString::equalToNoCase(document.GetValue("/InitializePlugin/OEMLoggingEnabled", true), "true"))
        m_BrmAPI->funcSetUpCallBack(static_cast<unsigned long>(-1), DebugLogCallBack());
    if (PellixInterface* host = Host())
        host->PluginInitializationComplete(false);
    return callLog.Return(true);
}

bool PluginMain::ConnectToScanner() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    if (!m_BrmAPI)
        return callLog.Return(false);
    const std::string data = LocalDataDirectory();
    const std::string program = ProgramDirectory();
    if (program.find("Kelvix") != std::string::npos) {
        {
            std::lock_guard<std::mutex> lock(m_TextMutex);
            m_fileDirectory = data;
        }
        m_BrmAPI->KELDSetParamString(136, data.c_str());
        m_BrmAPI->KELDSetParamString(137, program.c_str());
        m_BrmAPI->KELDSetParamString(83, program.c_str());
        m_BrmAPI->KELDSetParamString(135, (program + BrenmarLQ::FileDelimiter + "KELDSCAN.INI").c_str());
        m_BrmAPI->KELDSetParamString(138, (program + BrenmarLQ::FileDelimiter + "BRMFirmware.bin").c_str());
    } else {
        const std::string iniPath = IniFilePath();
        {
            std::lock_guard<std::mutex> lock(m_TextMutex);
            m_fileDirectory = iniPath;
        }
        mLog.Log("m_fileDirectory= ", iniPath);
        mLog.Log("m_PluginDataDir= ", data);
        const std::string drivers = data + "/drivers/";
        mLog.Log("brmFilesPath= ", drivers);
        m_BrmAPI->KELDSetParamString(136, drivers.c_str());
        m_BrmAPI->KELDSetParamString(138, (drivers + "BRMFIRMWARE.BIN").c_str());
        m_BrmAPI->KELDSetParamString(135, (drivers + "keldscan.ini").c_str());
    }
    m_BrmAPI->KELDSetParamString(158, "200");
    return callLog.Return(m_BrmAPI->KELDInit() >= 0);
}

PluginDeviceAttachedStatus PluginMain::AreDevicesAttached() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    if (!ConnectToScanner())
        return callLog.Return(DeviceStatusDetached);
    unsigned char adapter[InfoBufferSize] = {}, target[InfoBufferSize] = {};
    char vendor[InfoBufferSize] = {}, product[InfoBufferSize] = {}, revision[InfoBufferSize] = {};
    m_BrmAPI->KELDGetScannerInfo(adapter, target, vendor, product, revision, 0);
    const std::string info = Bounded(product, sizeof product);
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_ScannerInfo = info;
    }
    for (const char* model : {"7200", "215", "220", "230", "240", "QN 30", "500", "440"})
        if (info.find(model) != std::string::npos)
            return callLog.Return(DeviceStatusAttached);
    return callLog.Return(DeviceStatusDetached);
}

bool PluginMain::InitializeDevices() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    if (!ConnectToScanner()) {
        mLog.Log("KELDInit could not find a scanner.  Please check the scanner connections.  You may need to "
                 "reinstall the drivers if this problem persists.");
        PutMessage(UM_TransportDead, nullptr, nullptr);
        return callLog.Return(false);
    }
    unsigned char adapter[InfoBufferSize] = {}, target[InfoBufferSize] = {};
    char vendor[InfoBufferSize] = {}, product[InfoBufferSize] = {}, revision[InfoBufferSize] = {};
    m_BrmAPI->KELDGetScannerInfo(adapter, target, vendor, product, revision, 0);
    char serial[SerialBufferSize] = {};
    unsigned int documents = 0, hours = 0;
    m_BrmAPI->KELDGetScannerSerialNumber(serial, &documents, &hours);
    const std::string serialText = Bounded(serial, sizeof serial);
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_ScannerInfo = Bounded(product, sizeof product);
        m_SerialNumber = serialText;
    }
    SetDeviceId(serialText);
    if (m_BrmAPI->KELDGetParam(167) == 7200)
        m_BrmAPI->funcSetUpCallBack(0x20000000, &BRMStart_FeedCallBack);
    if (m_BrmAPI->KELDGetParam(167) == 501) {
        m_ScannerConnected = true;
        m_BrmAPI->funcSetUpCallBack(1, &SmartButton1_CallBack);
        m_BrmAPI->funcSetUpCallBack(2, &SmartButton2_CallBack);
        m_BrmAPI->funcSetUpCallBack(3, &SmartButton3_CallBack);
        m_BrmAPI->funcSetUpCallBack(5, &CleanDone_CallBack);
        m_BrmAPI->funcSetUpCallBack(6, &CleanAbort_CallBack);
        m_BrmAPI->funcSetUpCallBack(8, &Connect_CallBack);
        m_BrmAPI->funcSetUpCallBack(7, &Disconnect_CallBack);
    }
    SetDeviceState(serialText, DeviceState_Connected);
    if (PellixInterface* host = Host()) {
        host->DeviceConnected(serialText);
        host->DevicesInitialized();
    }
    return callLog.Return(true);
}

bool PluginMain::ShutdownPlugin() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    m_PellixState = TransportShuttingDown;
    // The core that shuts down answers no hand-shake any more: the feeding thread is released
    // from every wait and joined before the library closes.
    if (m_WaitingForDFDDecision.exchange(false))
        mLog.Log("Set m_hDFDDecisionDelivered");
    ReleaseFeedingThread();
    if (m_bManualDropTimerSet.exchange(false))
        StopTimer(ManualDrop);
    if (m_BrmAPI) {
        m_BrmAPI->funcSetUpCallBack(static_cast<unsigned long>(-1), nullptr);
        std::lock_guard<std::mutex> lock(m_ScanMutex);
        m_BrmAPI->KELDExit();
    }
    // The messages posted so far are worked off before the binding they may call goes.
    PluginBase::ShutdownPlugin();
    m_BrmAPI.reset();
    return callLog.Return(true);
}

void PluginMain::ReleaseFeedingThread() {
    m_bStopping = true;
    for (QDR::Event* event : {&m_hFeedNextItemOrStop, &m_hNewItemEventFired, &m_setItemOutputEventFired,
                              &m_ItemFinishedFired, &m_hDFDDecisionDelivered, &m_hDFDPassthroughEventFired})
        event->Set();
    JoinFeedingThread();
}

std::string PluginMain::ScannerInfo() const {
    std::lock_guard<std::mutex> lock(m_TextMutex);
    return m_ScannerInfo;
}

std::string PluginMain::IniFilePath() const {
    std::lock_guard<std::mutex> lock(m_TextMutex);
    return m_IniFilePath;
}

std::string PluginMain::GetTransportStateString(int state) {
    static const char* const names[] = {"TransportShutDown",  "TransportStartingUp",          "TransportChangeOptions",
                                        "TransportEnablingOptions", "TransportReadyToFeed", "TransportFeeding",
                                        "TransportExceptionInProgress", "TransportShuttingDown"};
    if (state < 0 || state > 7)
        return "Unknown State";
    return names[state];
}
