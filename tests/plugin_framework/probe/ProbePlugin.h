#pragma once
// The plug-in object of the framework's test bundle. Tests reach it through the bundle's export
// PellixScannerPlugin and steer it through its script: what each operation answers and hands
// out, and the record of the calls that reached it. Only virtual calls cross into the bundle.

#include "PluginInterface.h"

#include <mutex>
#include <string>
#include <vector>

struct ProbeScript {
    bool answer = true;          // what the overridden bool operations answer
    std::string description;     // GetPluginDescription
    std::string errors;          // GetErrors
    std::string configuration;   // GetDeviceConfiguration
    bool exceptionHandled = false;
    std::string exceptionXml;
    bool throwInStopFeeding = false;
    PluginDeviceAttachedStatus attached = DeviceStatusAttached;

    std::mutex mutex;
    std::vector<std::string> calls; // "Name|argument|argument"
};

class ProbePlugin : public PluginInterface {
public:
    explicit ProbePlugin(const std::string& version);
    ~ProbePlugin() override;

    virtual ProbeScript& Script();
    virtual PellixInterface* Host();

    bool GetPluginDescription(std::string& description) override;
    bool GetErrors(std::string& errors) override;
    void ReceivePassThroughMessage(std::string deviceId, std::string xml) override;
    PluginDeviceAttachedStatus AreDevicesAttached() override;
    bool GetDeviceConfiguration(std::string deviceId, std::string& xml) override;
    bool EnableOptions(std::string deviceId, std::string genericXml, std::string driverXml) override;
    bool StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems) override;
    bool StopFeeding(std::string deviceId) override;
    bool ProcessItem(std::string deviceId, std::string xml) override;
    bool SetEndorseText(std::string deviceId, PellixSides side, std::string& text) override;
    bool ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) override;
    bool ItemCompleted(std::string deviceId, int itemId) override;
    bool SetImageFileSetName(const char* name) override;

private:
    void Note(const std::string& call);
    ProbeScript m_Script;
};
