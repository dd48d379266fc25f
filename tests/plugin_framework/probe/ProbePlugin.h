#pragma once
// The plug-in object of the framework's test bundle. Tests reach it through the bundle's export
// PellixScannerPlugin and steer it through its script: what each operation answers and hands
// out, and the record of the calls that reached it. Only virtual calls cross into the bundle.

#include "PluginBase.h"

#include <mutex>
#include <string>
#include <thread>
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

    int handlerDelayMs = 0;      // how long each probe message's handler takes

    std::mutex mutex;
    std::vector<std::string> calls; // "Name|argument|argument"
    std::vector<std::thread::id> handlerThreads;
};

// The base class's option and feeding members, as a test sees them.
struct ProbeOptions {
    bool front[4], rear[4];
    int frontCount, rearCount;
    bool imagesForDecision, frontStamp, rearEndorser, feeding;
    int feedSource, itemsRequested, itemsFed, stoppedReason;
    std::string localDataDirectory;
};

enum : unsigned { UM_ProbeMessage = 5001, UM_ProbeHostMessage = 5002, ProbeTimer = 7, UnregisteredTimer = 8 };

class ProbePlugin : public PluginBase {
public:
    explicit ProbePlugin(const std::string& version);
    ~ProbePlugin() override;

    virtual ProbeScript& Script();
    virtual PellixInterface* Host();

    // The base class's operations, reached from a test through the object's table.
    virtual void Post(int value);
    // A message whose handler tells the host ItemSuspended(value) on entry, takes `delayMs`, and
    // tells the host NewItem(value) on its way out; it allocates nothing, so dropping it loses
    // nothing.
    virtual void PostToHost(int value, int delayMs);
    virtual void DoChangeDeviceState(std::string deviceId, PellixDeviceStates state);
    virtual void DoFeedingStopped(std::string deviceId, int reason);
    virtual std::string DoNewImageXml(std::string item, int side, int colorType);
    virtual bool DoGetXmlBool(std::string xml, std::string path);
    virtual std::string DoNames(int kind, int value); // 0 device state, 1 exception type, 2 exception device
    virtual ProbeOptions Options();
    virtual void DoStartTimer(unsigned interval);
    // A timer id that no handler was registered for.
    virtual void DoStartUnregisteredTimer(unsigned interval);
    // Forgets the host interface, as a plug-in object the core has not yet joined.
    virtual void DetachHost();
    virtual void DoStopTimer();
    virtual void SetShutdownLimit(int milliseconds);
    // The base class's timer operations on any id.
    virtual void DoAddTimer(unsigned id);
    virtual void DoStartTimerWithId(unsigned id, unsigned interval);
    virtual void DoStopTimerWithId(unsigned id);
    void onTimer(unsigned timerId) override;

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
