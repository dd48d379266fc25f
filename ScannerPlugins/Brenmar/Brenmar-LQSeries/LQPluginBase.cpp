#include "LQPluginBase.h"

#include "FrameworkNames.h"
#include "PluginLogging.h"
#include "PluginXml.h"

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;

namespace BrenmarLQ {

PluginBase::PluginBase(const std::string& version) : PluginInterface(version) {
    AddMessageToMap(UM_BaseDeviceIsIdle, [this](PARAM_TYPE first, PARAM_TYPE second) { OnDeviceIsIdle(first, second); });
}

PluginBase::~PluginBase() { StopMessageThread(); }

void PluginBase::StopMessageThread() { m_MessageQueue.StopNow(); }

void PluginBase::UsePellixInterface(PellixInterface* pellixInterface) { m_pPellixInterface = pellixInterface; }

bool PluginBase::InitializePlugin(std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, "...");
    if (!PluginInterface::InitializePlugin(xml) || m_pPellixInterface == nullptr)
        return callLog.Return(false);
    XmlFileInfo document;
    document.Read(xml);
    const std::string data = document.GetValue("/InitializePlugin/LocalDataDirectory", true);
    const std::string program = document.GetValue("/InitializePlugin/LocalProgramDirectory", true);
    {
        std::lock_guard<std::mutex> lock(m_BaseTextMutex);
        m_LocalDataDirectory = data;
        m_ProgramDirectory = program;
    }
    mLog.Log("LocalData Directory: ", data);
    mLog.Log("Program Directory: ", program);
    return callLog.Return(true);
}

bool PluginBase::ShutdownPlugin() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    m_MessageQueue.Stop();
    return callLog.Return(true);
}

bool PluginBase::EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, "...", "...");
    if (!PluginInterface::EnableOptions(deviceId, genericXml, uniqueXml))
        return callLog.Return(false);
    XmlFileInfo options;
    options.Read(genericXml);
    ReadEndorsementOptions(options);
    ReadImagingOptions(options);
    return callLog.Return(true);
}

void PluginBase::ReadEndorsementOptions(XmlFileInfo& genericOptions) {
    m_NeedRearEndorser = GetXmlBool(genericOptions, "/GenericOptions/OptionalDevices/NeedRearEndorser");
}

void PluginBase::ReadImagingOptions(XmlFileInfo& genericOptions) {
    QDR_CALL_LOGGER(callLog, mLog);
    const std::string base = "/GenericOptions/OptionalDevices/";
    const auto read = [&](const std::string& key) { return GetXmlBool(genericOptions, (base + key).c_str()); };
    m_NeedImaging = read("NeedImaging");
    m_NeedFrontImages = false;
    m_NeedRearImages = false;
    std::atomic<bool>* sets[] = {&m_NeedImage1, &m_NeedImage2, &m_NeedImage3, &m_NeedImage4};
    std::atomic<bool>* front[] = {&m_NeedFrontImage1, &m_NeedFrontImage2, &m_NeedFrontImage3, &m_NeedFrontImage4};
    std::atomic<bool>* rear[] = {&m_NeedRearImage1, &m_NeedRearImage2, &m_NeedRearImage3, &m_NeedRearImage4};
    for (int i = 0; i < 4; ++i) {
        *sets[i] = false;
        *front[i] = false;
        *rear[i] = false;
    }
    if (!m_NeedImaging)
        return;
    bool anyFront = false, anyRear = false;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        *front[i] = read("NeedFrontImage" + n);
        *rear[i] = read("NeedRearImage" + n);
        *sets[i] = *front[i] || *rear[i];
        anyFront = anyFront || *front[i];
        anyRear = anyRear || *rear[i];
    }
    m_NeedFrontImages = anyFront;
    m_NeedRearImages = anyRear;
    if (!anyFront && !anyRear)
        m_NeedImaging = false;
}

bool PluginBase::StartFeeding(std::string deviceId, PellixFeedSources source, int count) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, static_cast<int32_t>(source), count);
    std::lock_guard<std::mutex> idle(m_IdleMutex);
    if (!PluginInterface::StartFeeding(deviceId, source, count))
        return callLog.Return(false);
    m_FeedSource = source;
    m_RequestedItemCount = count;
    m_FedItemCount = 0;
    m_FeedingStoppedReason = -1;
    return callLog.Return(true);
}

void PluginBase::onTimer(unsigned) {}

void PluginBase::AddMessageToMap(unsigned id, MessageHandler handler) {
    m_MessageQueue.AddMessageToMap(id, std::move(handler));
}

void PluginBase::AddTimerToMap(unsigned id) {
    m_MessageQueue.AddTimerToMap(id, [this](uint32_t timerId) { onTimer(timerId); });
}

void PluginBase::PutMessage(unsigned id, PARAM_TYPE first, PARAM_TYPE second) {
    m_MessageQueue.PutMessage(id, first, second);
}

void PluginBase::StartTimer(unsigned id, unsigned periodMs) { m_MessageQueue.StartTimer(id, periodMs); }

void PluginBase::StopTimer(unsigned id) { m_MessageQueue.StopTimer(id); }

void PluginBase::FeedingStopped(PellixFeedingStoppedReasons reason) {
    QDR_CALL_LOGGER(callLog, mLog, static_cast<int32_t>(reason));
    m_FeedingStoppedReason = reason;
    if (PellixInterface* host = Host())
        host->FeedingStopped(DeviceId(), static_cast<PellixFeedSources>(m_FeedSource.load()), reason);
    // The handler reads the id itself; the parameter only names it.
    PutMessage(UM_BaseDeviceIsIdle, nullptr, reinterpret_cast<PARAM_TYPE>(&m_DeviceId));
}

void PluginBase::OnDeviceIsIdle(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(callLog, mLog);
    const std::string deviceId = DeviceId();
    {
        // A request started since the stop (from inside the core's event) is running: the
        // device is not idle.
        std::lock_guard<std::mutex> idle(m_IdleMutex);
        if (m_FeedingStoppedReason == -1) {
            mLog.Log("A new feed request runs; the device is not idle.");
            return;
        }
        ChangeDeviceState(deviceId, DeviceState_Idle);
    }
    if (PellixInterface* host = Host())
        host->DeviceIsIdle(deviceId);
}

void PluginBase::ChangeDeviceState(std::string deviceId, PellixDeviceStates state) {
    mLog.Log("Changing device(", deviceId, ") state from ",
             GetDeviceStateString(static_cast<PellixDeviceStates>(m_BaseDeviceState.load())), " to ",
             GetDeviceStateString(state));
    SetDeviceState(deviceId, state);
    m_BaseDeviceState = state;
}

std::string PluginBase::GetDeviceStateString(PellixDeviceStates state) {
    const int32_t value = static_cast<int32_t>(state);
    if (value < 0 || value > 8)
        return "Device state Unknown(" + std::to_string(value) + ")";
    return QDR::PluginFramework::DeviceStateName(value);
}

bool PluginBase::GetXmlBool(XmlFileInfo& document, const char* path) {
    return QDR::PluginFramework::XmlBool(document, path);
}

std::string PluginBase::CreateNewImageXmlString(std::string itemNumber, PellixSides side,
                                                PellixImageColorTypes colorType) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, itemNumber, static_cast<int32_t>(side), static_cast<int32_t>(colorType));
    const char* colorName = "Color";
    switch (static_cast<int32_t>(colorType)) {
    case 0: colorName = "Bitonal"; break;
    case 1: colorName = "Grayscale"; break;
    case 3: colorName = "Ultraviolet"; break;
    case 4: colorName = "BitonalUV"; break;
    case 5: colorName = "GrayscaleUV"; break;
    default: break;
    }
    return callLog.Return(QDR::PluginFramework::NewImageXml(itemNumber, static_cast<int32_t>(side),
                                                            static_cast<int32_t>(colorType), colorName));
}

std::string PluginBase::DeviceId() const {
    std::lock_guard<std::mutex> lock(m_BaseTextMutex);
    return m_DeviceId;
}

void PluginBase::SetDeviceId(const std::string& deviceId) {
    std::lock_guard<std::mutex> lock(m_BaseTextMutex);
    m_DeviceId = deviceId;
}

std::string PluginBase::LocalDataDirectory() const {
    std::lock_guard<std::mutex> lock(m_BaseTextMutex);
    return m_LocalDataDirectory;
}

std::string PluginBase::ProgramDirectory() const {
    std::lock_guard<std::mutex> lock(m_BaseTextMutex);
    return m_ProgramDirectory;
}

} // namespace BrenmarLQ
