#include "ProbePlugin.h"

#include "PluginWinApp.h"

#include <stdexcept>

PluginInterface* NewPluginObject() { return new ProbePlugin("9.8.7"); }

ProbePlugin::ProbePlugin(const std::string& version) : PluginInterface(version) {}
ProbePlugin::~ProbePlugin() = default;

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
    PluginInterface::EnableOptions(deviceId, genericXml, driverXml);
    return m_Script.answer;
}

bool ProbePlugin::StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems) {
    Note("StartFeeding|" + deviceId + "|" + std::to_string(feedSource) + "|" + std::to_string(numberOfItems));
    return PluginInterface::StartFeeding(deviceId, feedSource, numberOfItems) && m_Script.answer;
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
