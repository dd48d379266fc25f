#pragma once
// The simulated scanner's plug-in object: the framework's base class over a simulated device.
// Device events reach the message thread as messages and become the host callbacks of one
// item's road; the core's calls (pocket choice, exception recovery) go back to the device.

#include "PluginBase.h"
#include "SimDevice.h"
#include "Util/ItemQueue/CheckQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

enum SimScannerMessages : unsigned {
    UM_OnInitializeDevices = 3101,
    UM_OnDeviceEvent = 3102,
};

class SimScannerPlugin : public PluginBase {
public:
    // The host reads the text before the " - " of the version answer as the interface level the
    // plug-in implements (exception processing, item creation, image file sets), so the plug-in's
    // own version is kept at the interface version it is built against.
    static constexpr const char* Version = QDR::PluginCInterface::InterfaceVersion;
    static constexpr const char* DeviceId = "SimScanner";

    SimScannerPlugin();
    ~SimScannerPlugin() override;

    bool GetPluginDescription(std::string& description) override;
    bool InitializePlugin(std::string xml) override;
    bool ShutdownPlugin() override;
    bool GetErrors(std::string& errors) override;
    PluginDeviceAttachedStatus AreDevicesAttached() override;
    bool InitializeDevices() override;
    bool ShutdownDevices() override;
    bool GetDeviceConfiguration(std::string deviceId, std::string& xml) override;
    bool GetUniqueOptionsSupported(std::string deviceId, std::string& xml) override;
    bool PrepareToChangeOptions(std::string deviceId) override;
    bool EnableOptions(std::string deviceId, std::string genericXml, std::string driverXml) override;
    bool StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems) override;
    bool StopFeeding(std::string deviceId) override;
    bool ProcessItem(std::string deviceId, std::string xml) override;
    bool ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) override;
    bool ExceptionProcessed(std::string deviceId) override;
    bool ItemCompleted(std::string deviceId, int itemId) override;

private:
    void OnInitializeDevices(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE);
    void OnDeviceEvent(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE event);
    void HandleException(const SimEvent& event);
    void SendImage(int32_t document, const SimImages::Bytes& bytes, PellixSides side, PellixImageColorTypes type);
    std::string SettingsPath() const;
    void SetError(const std::string& text);

    SimSettings m_Settings;
    std::unique_ptr<SimDevice> m_Device;
    std::mutex m_Mutex; // guards m_Device's replacement, m_CheckQueue and m_LastError
    CheckQueue m_CheckQueue;
    std::string m_LastError;
    std::atomic<bool> m_HandlingException{false};
};
