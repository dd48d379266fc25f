#include "PluginBase.h"

#include "FrameworkNames.h"
#include "PluginLogging.h"
#include "PluginXml.h"

#include <condition_variable>
#include <memory>
#include <mutex>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;

namespace {

// The state ShutdownPlugin waits on; the marker message owns one reference.
struct ShutdownMarker {
    std::mutex mutex;
    std::condition_variable reached;
    bool done = false;
};

} // namespace

PluginBase::PluginBase(const std::string& pluginVersion) : PluginInterface(pluginVersion) {
    AddMessageToMap(UM_DeviceIsIdle, [this](PARAM_TYPE first, PARAM_TYPE second) { OnDeviceIsIdle(first, second); });
    AddMessageToMap(UM_ShutdownMarker, [](PARAM_TYPE, PARAM_TYPE second) {
        std::unique_ptr<std::shared_ptr<ShutdownMarker>> marker(reinterpret_cast<std::shared_ptr<ShutdownMarker>*>(second));
        if (!marker || !*marker)
            return;
        std::lock_guard<std::mutex> lock((*marker)->mutex);
        (*marker)->done = true;
        (*marker)->reached.notify_all();
    });
}

PluginBase::~PluginBase() { StopMessageThread(); }

void PluginBase::StopMessageThread() { m_MsgQueue.StopNow(); }

void PluginBase::UsePellixInterface(PellixInterface* pellixInterface) { m_pPellixInterface = pellixInterface; }

bool PluginBase::InitializePlugin(std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, "...");
    if (!PluginInterface::InitializePlugin(xml))
        return callLog.Return(false);
    if (m_pPellixInterface == nullptr)
        return callLog.Return(false);
    XmlFileInfo document;
    document.Read(xml);
    m_LocalDataDirectory = document.GetValue("/InitializePlugin/LocalDataDirectory", true);
    return callLog.Return(true);
}

bool PluginBase::ShutdownPlugin() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    if (m_MsgQueue.isActive() && m_MsgQueue.GetThreadID() != pthread_self()) {
        // Wait, bounded, until everything posted so far has been handled; only then stop.
        auto marker = std::make_shared<ShutdownMarker>();
        PutMessage(UM_ShutdownMarker, nullptr, reinterpret_cast<PARAM_TYPE>(new std::shared_ptr<ShutdownMarker>(marker)));
        const std::chrono::milliseconds limit = m_ShutdownWaitLimit;
        std::unique_lock<std::mutex> lock(marker->mutex);
        if (!marker->reached.wait_for(lock, limit, [&] { return marker->done; })) {
            mLog.Log("ERROR: The message thread did not finish its messages within ", limit.count(), " ms.");
            return callLog.Return(false);
        }
    }
    m_MsgQueue.Stop();
    return callLog.Return(true);
}

bool PluginBase::EnableOptions(std::string deviceId, std::string genericXml, std::string driverXml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, "...", "...");
    if (!PluginInterface::EnableOptions(deviceId, genericXml, driverXml))
        return callLog.Return(false);
    XmlFileInfo options;
    options.Read(genericXml);
    m_NeedFrontStamp = GetXmlBool(options, "/GenericOptions/OptionalDevices/NeedFrontStamp");
    ReadEndorsementOptions(options);
    ReadImagingOptions(options);
    return callLog.Return(true);
}

void PluginBase::ReadEndorsementOptions(XmlFileInfo& options) {
    m_NeedRearEndorser = GetXmlBool(options, "/GenericOptions/OptionalDevices/NeedRearEndorser");
}

void PluginBase::ReadImagingOptions(XmlFileInfo& options) {
    QDR_CALL_LOGGER(callLog, mLog);
    m_ImagesNeededToMakePocketDecision = GetXmlBool(options, "/GenericOptions/Imaging/ImagesNeededToMakePocketDecision");
    m_NumFrontImagesNeeded = 0;
    m_NumRearImagesNeeded = 0;
    const bool imaging = GetXmlBool(options, "/GenericOptions/OptionalDevices/NeedImaging");
    std::atomic<bool>* front[] = {&m_NeedFrontImage1, &m_NeedFrontImage2, &m_NeedFrontImage3, &m_NeedFrontImage4};
    std::atomic<bool>* rear[] = {&m_NeedRearImage1, &m_NeedRearImage2, &m_NeedRearImage3, &m_NeedRearImage4};
    int frontCount = 0, rearCount = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        *front[i] = imaging && GetXmlBool(options, ("/GenericOptions/OptionalDevices/NeedFrontImage" + n).c_str());
        *rear[i] = imaging && GetXmlBool(options, ("/GenericOptions/OptionalDevices/NeedRearImage" + n).c_str());
        frontCount += *front[i] ? 1 : 0;
        rearCount += *rear[i] ? 1 : 0;
    }
    m_NumFrontImagesNeeded = frontCount;
    m_NumRearImagesNeeded = rearCount;
}

bool PluginBase::StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, QDR::PluginFramework::FeedSourceName(feedSource),
                                numberOfItems);
    if (!PluginInterface::StartFeeding(deviceId, feedSource, numberOfItems))
        return callLog.Return(false);
    m_FeedSource = feedSource;
    m_ItemsRequested = numberOfItems;
    m_ItemsFed = 0;
    m_ItemsInProcess = 0;
    m_FeedingStoppedReason = -1;
    m_Feeding = true;
    return callLog.Return(true);
}

void PluginBase::FeedingStopped(std::string deviceId, PellixFeedingStoppedReasons reason) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, QDR::PluginFramework::FeedingStoppedReasonName(reason));
    m_FeedingStoppedReason = reason;
    // Only the first stop of a run reaches the core.
    if (m_Feeding.exchange(false)) {
        if (PellixInterface* host = m_pPellixInterface)
            host->FeedingStopped(deviceId, static_cast<PellixFeedSources>(m_FeedSource.load()), reason);
    }
    PostDeviceIsIdle(deviceId);
}

void PluginBase::PostDeviceIsIdle(const std::string& deviceId) {
    uintptr_t key;
    {
        std::lock_guard<std::mutex> lock(m_IdleMutex);
        key = m_IdleNext++;
        m_IdleDevices.emplace(key, deviceId);
    }
    PutMessage(UM_DeviceIsIdle, reinterpret_cast<PARAM_TYPE>(key), nullptr);
}

std::string PluginBase::CreateNewImageXmlString(std::string itemNumber, PellixSides side,
                                                PellixImageColorTypes colorType) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, itemNumber, static_cast<int32_t>(side),
                                static_cast<int32_t>(colorType));
    const char* colorName = "Color";
    switch (static_cast<int32_t>(colorType)) {
    case 0:
        colorName = "Bitonal";
        break;
    case 1:
        colorName = "Grayscale";
        break;
    case 3:
        colorName = "Ultraviolet";
        break;
    default:
        break;
    }
    return callLog.Return(QDR::PluginFramework::NewImageXml(itemNumber, static_cast<int32_t>(side),
                                                            static_cast<int32_t>(colorType), colorName));
}

void PluginBase::onTimer(unsigned) {}

void PluginBase::AddMessageToMap(unsigned id, MessageHandler handler) { m_MsgQueue.AddMessageToMap(id, std::move(handler)); }

void PluginBase::PutMessage(unsigned id, PARAM_TYPE first, PARAM_TYPE second) { m_MsgQueue.PutMessage(id, first, second); }

void PluginBase::AddTimerToMap(unsigned id) {
    m_MsgQueue.AddTimerToMap(id, [this](uint32_t timerId) { onTimer(timerId); });
}

void PluginBase::StartTimer(unsigned id, unsigned interval) { m_MsgQueue.StartTimer(id, interval); }

void PluginBase::StopTimer(unsigned id) { m_MsgQueue.StopTimer(id); }

void PluginBase::ChangeDeviceState(std::string deviceId, PellixDeviceStates state) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId, GetDeviceStateString(state));
    mLog.Log("Changing device(", deviceId, ") state from ", GetDeviceStateString(m_PluginDeviceState), " to ",
             GetDeviceStateString(state));
    SetDeviceState(deviceId, state);
    m_PluginDeviceState = state;
}

std::string PluginBase::GetDeviceStateString(PellixDeviceStates state) {
    const int32_t value = static_cast<int32_t>(state);
    if (value < 0 || value > 8)
        return "Error: Device state Unknown";
    return QDR::PluginFramework::DeviceStateName(value);
}

std::string PluginBase::PellixExceptionTypesToString(PellixExceptionTypes type) {
    static const char* const names[] = {"ExceptionNone",
                                        "ExceptionJam",
                                        "ExceptionLatePocket",
                                        "ExceptionInternalSoftwareError",
                                        "ExceptionPocketFull",
                                        "ExceptionTransportOffLine",
                                        "ExceptionImageSubsystemDead",
                                        "ExceptionInitializationError",
                                        "ExceptionItemsInTrack",
                                        "ExceptionDeviceError",
                                        "ExceptionFeedError",
                                        "ExceptionPrinterError",
                                        "ExceptionFeedButtonPressed",
                                        "ExceptionWaitingForFeedButton",
                                        "ExceptionEndOfMicrofilm",
                                        "ExceptionMisfeed",
                                        "ExceptionDogEar",
                                        "ExceptionMediaEmpty",
                                        "ExceptionPrinterInkCartridgeMissing",
                                        "ExceptionPrinterInkOut",
                                        "ExceptionPrinterInkLow",
                                        "ExceptionEndorserInkCartridgeMissing",
                                        "ExceptionEndorserInkOut",
                                        "ExceptionEndorserInkLow",
                                        "ExceptionCoverOpen",
                                        "ExceptionEndorserError",
                                        "ExceptionDoubleFeed",
                                        "ExceptionEndorsementTooLong",
                                        "ExceptionUnknown",
                                        "TransportExceptionItemLengthError",
                                        "TransportExceptionImageProcessingError"};
    const auto value = static_cast<uint32_t>(type);
    return value < std::size(names) ? names[value] : "ExceptionUnknown";
}

std::string PluginBase::PellixExceptionDevicesToString(PellixExceptionDevices device) {
    static const char* const names[] = {"ExceptionDeviceNone",
                                        "ExceptionDeviceTransport",
                                        "ExceptionDeviceMainHopper",
                                        "ExceptionDeviceMergeHopper",
                                        "ExceptionDeviceManualDrop",
                                        "ExceptionDeviceMicrReader",
                                        "ExceptionDeviceOcrReader",
                                        "ExceptionDeviceIcrReader",
                                        "ExceptionDeviceViewWindow",
                                        "ExceptionDeviceMicrEncoder",
                                        "ExceptionDeviceMicrVerifier",
                                        "ExceptionDeviceFrontEndorser",
                                        "ExceptionDeviceRearEndorser",
                                        "ExceptionDeviceFrontStamp",
                                        "ExceptionDeviceRearStamp",
                                        "ExceptionDeviceMicrofilmer",
                                        "ExceptionDeviceFrontImageCamera",
                                        "ExceptionDeviceRearImageCamera",
                                        "ExceptionDeviceJournalPrinter",
                                        "ExceptionDevicePocketPrinter",
                                        "ExceptionDeviceImageFileSet",
                                        "ExceptionDeviceImageCameraController",
                                        "ExceptionDevicePocket"};
    const auto value = static_cast<uint32_t>(device);
    return value < std::size(names) ? names[value] : "ExceptionDeviceUnknown";
}

bool PluginBase::GetXmlBool(XmlFileInfo& document, const char* path) {
    return QDR::PluginFramework::XmlBool(document, path);
}

void PluginBase::OnDeviceIsIdle(PARAM_TYPE first, PARAM_TYPE) {
    std::string id;
    {
        std::lock_guard<std::mutex> lock(m_IdleMutex);
        auto found = m_IdleDevices.find(reinterpret_cast<uintptr_t>(first));
        if (found != m_IdleDevices.end()) {
            id = std::move(found->second);
            m_IdleDevices.erase(found);
        }
    }
    QDR_CALL_LOGGER(callLog, mLog, id);
    ChangeDeviceState(id, DeviceState_Idle);
    if (PellixInterface* host = m_pPellixInterface)
        host->DeviceIsIdle(id);
}
