#include "ProbePlugin.h"

#include "PluginWinApp.h"

#include <memory>
#include <stdexcept>

PluginInterface* NewPluginObject() { return new ProbePlugin("9.8.7"); }

ProbePlugin::ProbePlugin(const std::string& version) : PluginBase(version) {
    AddMessageToMap(UM_ProbeMessage, [this](QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE second) {
        std::unique_ptr<int> value(reinterpret_cast<int*>(second));
        if (m_Script.handlerDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_Script.handlerDelayMs));
        std::lock_guard<std::mutex> lock(m_Script.mutex);
        m_Script.calls.push_back("msg|" + std::to_string(*value));
        m_Script.handlerThreads.push_back(std::this_thread::get_id());
    });
    AddMessageToMap(UM_ProbeHostMessage, [this](QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second) {
        const auto value = static_cast<int32_t>(reinterpret_cast<intptr_t>(second));
        PellixInterface* host = m_pPellixInterface;
        if (host)
            host->ItemSuspended("probe", value);
        std::this_thread::sleep_for(std::chrono::milliseconds(reinterpret_cast<intptr_t>(first)));
        if (host)
            host->NewItem("probe", value);
    });
    AddTimerToMap(ProbeTimer);
}

// Handlers of this class must not run once it is gone.
ProbePlugin::~ProbePlugin() { StopMessageThread(); }

void ProbePlugin::Post(int value) {
    PutMessage(UM_ProbeMessage, nullptr, reinterpret_cast<QDR::Thread::PARAM_TYPE>(new int(value)));
}
void ProbePlugin::PostToHost(int value, int delayMs) {
    PutMessage(UM_ProbeHostMessage, reinterpret_cast<QDR::Thread::PARAM_TYPE>(intptr_t(delayMs)),
               reinterpret_cast<QDR::Thread::PARAM_TYPE>(intptr_t(value)));
}
void ProbePlugin::DoChangeDeviceState(std::string deviceId, PellixDeviceStates state) { ChangeDeviceState(deviceId, state); }
void ProbePlugin::DoFeedingStopped(std::string deviceId, int reason) {
    FeedingStopped(deviceId, static_cast<PellixFeedingStoppedReasons>(reason));
}
std::string ProbePlugin::DoNewImageXml(std::string item, int side, int colorType) {
    return CreateNewImageXmlString(item, static_cast<PellixSides>(side), static_cast<PellixImageColorTypes>(colorType));
}
bool ProbePlugin::DoGetXmlBool(std::string xml, std::string path) {
    XmlFileInfo document;
    document.Read(xml);
    return GetXmlBool(document, path.c_str());
}
std::string ProbePlugin::DoNames(int kind, int value) {
    if (kind == 0)
        return GetDeviceStateString(static_cast<PellixDeviceStates>(value));
    if (kind == 1)
        return PellixExceptionTypesToString(static_cast<PellixExceptionTypes>(value));
    return PellixExceptionDevicesToString(static_cast<PellixExceptionDevices>(value));
}
ProbeOptions ProbePlugin::Options() {
    ProbeOptions o{};
    const std::atomic<bool>* front[] = {&m_NeedFrontImage1, &m_NeedFrontImage2, &m_NeedFrontImage3, &m_NeedFrontImage4};
    const std::atomic<bool>* rear[] = {&m_NeedRearImage1, &m_NeedRearImage2, &m_NeedRearImage3, &m_NeedRearImage4};
    for (int i = 0; i < 4; ++i) {
        o.front[i] = *front[i];
        o.rear[i] = *rear[i];
    }
    o.frontCount = m_NumFrontImagesNeeded;
    o.rearCount = m_NumRearImagesNeeded;
    o.imagesForDecision = m_ImagesNeededToMakePocketDecision;
    o.frontStamp = m_NeedFrontStamp;
    o.rearEndorser = m_NeedRearEndorser;
    o.feeding = m_Feeding;
    o.feedSource = m_FeedSource;
    o.itemsRequested = m_ItemsRequested;
    o.itemsFed = m_ItemsFed;
    o.stoppedReason = m_FeedingStoppedReason;
    o.localDataDirectory = m_LocalDataDirectory;
    return o;
}
void ProbePlugin::DoStartTimer(unsigned interval) { StartTimer(ProbeTimer, interval); }
void ProbePlugin::DoStopTimer() { StopTimer(ProbeTimer); }
void ProbePlugin::DoStartUnregisteredTimer(unsigned interval) { StartTimer(UnregisteredTimer, interval); }
void ProbePlugin::DoAddTimer(unsigned id) { AddTimerToMap(id); }
void ProbePlugin::DoStartTimerWithId(unsigned id, unsigned interval) { StartTimer(id, interval); }
void ProbePlugin::DoStopTimerWithId(unsigned id) { StopTimer(id); }
void ProbePlugin::DetachHost() { UsePellixInterface(nullptr); }
void ProbePlugin::SetShutdownLimit(int milliseconds) { SetShutdownWaitLimit(std::chrono::milliseconds(milliseconds)); }
void ProbePlugin::onTimer(unsigned timerId) { Note("timer|" + std::to_string(timerId)); }

ProbeScript& ProbePlugin::Script() { return m_Script; }
PellixInterface* ProbePlugin::Host() { return m_pPellixInterface; }

void ProbePlugin::Note(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_Script.mutex);
    m_Script.calls.push_back(call);
}

bool ProbePlugin::GetPluginDescription(std::string& description) {
    Note("GetPluginDescription");
    description = m_Script.description;
    return m_Script.answer;
}

bool ProbePlugin::GetErrors(std::string& errors) {
    Note("GetErrors");
    errors = m_Script.errors;
    return m_Script.answer;
}

void ProbePlugin::ReceivePassThroughMessage(std::string deviceId, std::string xml) {
    Note("ReceivePassThroughMessage|" + deviceId + "|" + xml);
}

PluginDeviceAttachedStatus ProbePlugin::AreDevicesAttached() { return m_Script.attached; }

bool ProbePlugin::GetDeviceConfiguration(std::string deviceId, std::string& xml) {
    Note("GetDeviceConfiguration|" + deviceId);
    xml = m_Script.configuration;
    return m_Script.answer;
}

bool ProbePlugin::EnableOptions(std::string deviceId, std::string genericXml, std::string driverXml) {
    Note("EnableOptions|" + deviceId + "|" + genericXml + "|" + driverXml);
    PluginBase::EnableOptions(deviceId, genericXml, driverXml);
    return m_Script.answer;
}

bool ProbePlugin::StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems) {
    Note("StartFeeding|" + deviceId + "|" + std::to_string(feedSource) + "|" + std::to_string(numberOfItems));
    return PluginBase::StartFeeding(deviceId, feedSource, numberOfItems) && m_Script.answer;
}

bool ProbePlugin::StopFeeding(std::string deviceId) {
    Note("StopFeeding|" + deviceId);
    if (m_Script.throwInStopFeeding)
        throw std::runtime_error("device gone");
    return m_Script.answer;
}

bool ProbePlugin::ProcessItem(std::string deviceId, std::string xml) {
    Note("ProcessItem|" + deviceId + "|" + xml);
    return m_Script.answer;
}

bool ProbePlugin::SetEndorseText(std::string deviceId, PellixSides side, std::string& text) {
    Note("SetEndorseText|" + deviceId + "|" + std::to_string(side) + "|" + text);
    return m_Script.answer;
}

bool ProbePlugin::ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) {
    Note("ExceptionProcessing|" + deviceId);
    handled = m_Script.exceptionHandled;
    xml = m_Script.exceptionXml;
    return m_Script.answer;
}

bool ProbePlugin::ItemCompleted(std::string deviceId, int itemId) {
    Note("ItemCompleted|" + deviceId + "|" + std::to_string(itemId));
    return m_Script.answer;
}

bool ProbePlugin::SetImageFileSetName(const char* name) {
    Note(std::string("SetImageFileSetName|") + name);
    return m_Script.answer;
}
