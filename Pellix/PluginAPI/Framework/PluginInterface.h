#pragma once
// Everything the core can ask of a plug-in, with the behaviour a plug-in gets for each operation it
// leaves alone, the plug-in's device state and its host callback interface.

#include "APIVersion.h"
#include "PellixConstants.h"
#include "PluginCInterface/PluginCInterfaceDefs.h"
#include "Src/PellixInterface.h"

#include <atomic>
#include <string>

class PluginInterface : public APIVersion {
public:
    explicit PluginInterface(const std::string& pluginVersion);
    ~PluginInterface() override;

    virtual void UsePellixInterface(PellixInterface* pellixInterface);
    virtual bool GetPluginDescription(std::string& description);
    virtual bool InitializePlugin(std::string xml);
    virtual bool ShutdownPlugin();
    virtual bool GetErrors(std::string& errors);
    virtual void ReceivePassThroughMessage(std::string deviceId, std::string xml);
    virtual PluginDeviceAttachedStatus AreDevicesAttached();
    virtual bool InitializeDevices();
    virtual bool ShutdownDevices();
    virtual PellixDeviceStates GetDeviceState(std::string deviceId);
    virtual bool GetDeviceConfiguration(std::string deviceId, std::string& xml);
    virtual bool GetUniqueOptionsSupported(std::string deviceId, std::string& xml);
    virtual bool PrepareToChangeOptions(std::string deviceId);
    virtual bool EnableOptions(std::string deviceId, std::string genericXml, std::string driverXml);
    virtual bool StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems);
    virtual bool StopFeeding(std::string deviceId);
    virtual bool ProcessItem(std::string deviceId, std::string xml);
    virtual bool SuspendItem(std::string deviceId, int itemNumber);
    virtual bool SetEndorseText(std::string deviceId, PellixSides side, std::string& text);
    virtual bool EjectItems(std::string deviceId);
    virtual bool ExceptionProcessed(std::string deviceId);
    virtual bool ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml);
    virtual bool ItemCreated(std::string deviceId, int itemId);
    virtual bool ItemCompleted(std::string deviceId, int itemId);
    virtual bool PluginHandlesImageFileSets();
    virtual bool SetImageFileSetDirectory(const char* folder);
    virtual bool SetImageFileSetHeaderText(const char* text);
    virtual bool SetImageFileSetName(const char* name);
    virtual bool SetImageFileSetItemText(const char* text);
    virtual bool ClearTrack(std::string deviceId);
    virtual bool StartOEMCleaningMode(std::string deviceId);
    virtual bool CancelOEMCleaningMode(std::string deviceId);
    virtual bool ValidateCleaningMode();

    // One device state for the whole plug-in; the device id is accepted and ignored.
    void SetDeviceState(std::string deviceId, PellixDeviceStates state);

protected:
    // Written on the message thread and on the core's threads, read on the core's.
    std::atomic<PellixInterface*> m_pPellixInterface{nullptr};
    std::atomic<PellixDeviceStates> m_DeviceState{DeviceState_Disconnected};
};
