#include "PluginInterface.h"

PluginInterface::PluginInterface(const std::string& pluginVersion) : APIVersion(pluginVersion) {}
PluginInterface::~PluginInterface() = default;

void PluginInterface::UsePellixInterface(PellixInterface* pellixInterface) { m_pPellixInterface = pellixInterface; }
bool PluginInterface::GetPluginDescription(std::string&) { return true; }
bool PluginInterface::InitializePlugin(std::string) { return true; }
bool PluginInterface::ShutdownPlugin() { return true; }
bool PluginInterface::GetErrors(std::string&) { return false; }
void PluginInterface::ReceivePassThroughMessage(std::string, std::string) {}
PluginDeviceAttachedStatus PluginInterface::AreDevicesAttached() { return DeviceStatusUnknown; }
bool PluginInterface::InitializeDevices() { return true; }
bool PluginInterface::ShutdownDevices() { return true; }
PellixDeviceStates PluginInterface::GetDeviceState(std::string) { return m_DeviceState; }
bool PluginInterface::GetDeviceConfiguration(std::string, std::string&) { return true; }
bool PluginInterface::GetUniqueOptionsSupported(std::string, std::string&) { return true; }

bool PluginInterface::PrepareToChangeOptions(std::string) {
    m_DeviceState = DeviceState_PreparingToChangeOptions;
    return true;
}

bool PluginInterface::EnableOptions(std::string, std::string, std::string) {
    m_DeviceState = DeviceState_EnablingOptions;
    return true;
}

bool PluginInterface::StartFeeding(std::string, PellixFeedSources, int) {
    m_DeviceState = DeviceState_Feeding;
    return true;
}

bool PluginInterface::StopFeeding(std::string) { return true; }
bool PluginInterface::ProcessItem(std::string, std::string) { return true; }
bool PluginInterface::SuspendItem(std::string, int) { return true; }
bool PluginInterface::SetEndorseText(std::string, PellixSides, std::string&) { return true; }
bool PluginInterface::EjectItems(std::string) { return true; }
bool PluginInterface::ExceptionProcessed(std::string) { return true; }

bool PluginInterface::ExceptionProcessing(std::string, bool& handled, std::string&) {
    handled = true;
    return true;
}

bool PluginInterface::ItemCreated(std::string, int) { return true; }
bool PluginInterface::ItemCompleted(std::string, int) { return true; }
bool PluginInterface::PluginHandlesImageFileSets() { return false; }
bool PluginInterface::SetImageFileSetDirectory(const char*) { return false; }
bool PluginInterface::SetImageFileSetHeaderText(const char*) { return false; }
bool PluginInterface::SetImageFileSetName(const char*) { return false; }
bool PluginInterface::SetImageFileSetItemText(const char*) { return false; }
bool PluginInterface::ClearTrack(std::string) { return false; }
bool PluginInterface::StartOEMCleaningMode(std::string) { return false; }
bool PluginInterface::CancelOEMCleaningMode(std::string) { return false; }
bool PluginInterface::ValidateCleaningMode() { return true; }

void PluginInterface::SetDeviceState(std::string, PellixDeviceStates state) { m_DeviceState = state; }
