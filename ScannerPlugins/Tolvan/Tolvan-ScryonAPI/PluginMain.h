#pragma once
// The Tolvan plug-in's one device class. It owns the front-library binding and the receiver of the
// front library's messages, brings one device from the loaded bundle to a connected device, takes
// it down again, and describes it to the core. Device messages and deferred work run on the
// plug-in's message thread, one at a time.

#include "DeviceConfiguration.h"
#include "MsxMsgRcvThreadWindow.h"
#include "SorterErrors.h"
#include "OEM-API/TolvanAPIWrapper.h"
#include "PluginBase.h"
#include "ReceiverClient.h"
#include "Util/XmlFileInfo.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The plug-in's own messages.
enum PluginMainMessages : unsigned {
    UM_DoInitializeDevices = 3028,
    UM_EndedExceptionHandling = 3029,
    UM_DoScannerDisconnected = 3030,
    UM_OnStartFeeding = 3033,
    UM_OnStopFeeding = 3034,
    UM_OnFeedingStopped = 4040,
    UM_OnDeviceOnLineState = 4041,
};

// One started device.
struct TransportID {
    std::string SerialNumber; // the device id towards the core
    uint32_t XptID = 0;       // the front library's id of the started device
    int32_t DeviceType = 0;
};

class PluginMain : public PluginBase, public ReceiverClient {
public:
    static constexpr const char* Version = "4.0.1";

    using Fonts = TolvanPlugin::Fonts;

    explicit PluginMain(const std::string& version);
    ~PluginMain() override;

    // The core's calls.
    bool GetPluginDescription(std::string& description) override;
    bool InitializePlugin(std::string xml) override;
    bool ShutdownPlugin() override;
    PluginDeviceAttachedStatus AreDevicesAttached() override;
    bool InitializeDevices() override;
    bool GetDeviceConfiguration(std::string deviceId, std::string& xml) override;
    bool GetUniqueOptionsSupported(std::string deviceId, std::string& xml) override;
    using PluginInterface::GetDeviceState;

    // What the receiver asks of the plug-in.
    void ReleaseSorterConnectedBlock() override;
    void ReleaseSorterDisconnectedBlock() override;
    bool GetWaitingForSorterDisconnected() override { return m_WaitingForSorterDisconnected; }
    void SetSorterMessageReceived() override { m_SorterMessageReceived = true; }
    void SetDisconnectedWhileStartingUp() override { m_DisconnectedWhileStartingUp = true; }
    bool GetHandlingException() override { return m_HandlingException; }
    int32_t GetTransportState() override { return m_PellixState; }
    uint32_t GetDeviceState(uint32_t xptId) override;
    // Once the plug-in shuts down, a device message the receiver still posts is given back at once
    // instead of starting the message thread again on a plug-in that is going.
    void PutMessage(unsigned id, QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second) override;

    // Device failures: the plug-in's kinds, their names, and each family's sorter error word.
    using DriverExceptions = TolvanPlugin::DriverExceptions;
    static const char* GetDriverExceptionString(DriverExceptions value);
    DriverExceptions GetQMarkSorterError(uint32_t xptId);
    DriverExceptions GetWQMarkSorterError(uint32_t xptId);
    DriverExceptions GetHalvoSorterError(uint32_t xptId);
    DriverExceptions GetSxSorterError(uint32_t xptId);

    // Pass-through methods of applications, answered through the core's SendPassThroughMessage.
    void ReceivePassThroughMessage(std::string deviceId, std::string xml) override;

    // Device look-ups over the started devices; ids compare without regard to letter case.
    uint32_t GetTransportIdFromString(const std::string& deviceId);
    int32_t GetTypeFromId(uint32_t xptId);
    std::string GetSerialNumberFromId(uint32_t xptId);
    bool IsSx(const std::string& deviceId);
    bool IsQmark(const std::string& deviceId);
    bool IsWQmark(const std::string& deviceId);
    bool IsBrevant(const std::string& deviceId);
    bool IsHalvo(const std::string& deviceId);

    void LogPellixStateChange(int32_t state);
    void LogTolvanAPIError(const std::string& deviceId);
    void FirePassthroughEvent(const std::string& deviceId, const std::string& eventName, const std::string& arguments);
    void SendLogging(const char* line);

    bool StartMessageReceiveThreadAndWindow();
    static bool isPreferredDevice(int32_t deviceType, const std::string& preferredModel);
    void GetDeviceInformation(const std::string& deviceId);
    static Fonts StringToFont(const std::string& name);
    static const char* FontToString(Fonts font);

    // The message handlers.
    void DoInitializeDevices(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterConnected(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterDisconnected(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void DoScannerDisconnected(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

private:
    // Steps of other parts of the plug-in that the start-up and disconnection take.
    void HandleException(const std::string& deviceId, int driverException);
    void TestForTrackFree(const std::string& deviceId);
    // A device message whose handling is not part of this plug-in's start-up and configuration: it
    // is logged, what it carries is given back, and a held engine thread is released.
    void OnDeviceMessageNotActedOn(unsigned id, QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnInternalMessageNotActedOn(unsigned id, QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // Releases a held engine thread and detaches and deletes the receiver.
    void EndReceiver();
    // Stops the front library's callbacks into this object and deletes the binding.
    void EndBinding();
    std::string DriverOptionsFile();
    // A ready connected future, renewed per start; the shut-down's disconnected pair likewise.
    std::shared_future<bool> RenewConnectedWait();
    std::shared_future<bool> RenewDisconnectedWait();

    XmlFileInfo m_InitializePluginXml;
    std::string m_LocalProgramDirectory;
    std::atomic<int> m_MaxFrontImages{2};
    std::atomic<int> m_MaxRearImages{2};
    std::atomic<int> m_NumberOfPockets{0};
    std::atomic<bool> m_FrontStampPresent{false};
    std::atomic<int32_t> m_PellixState{1};
    std::atomic<uint64_t> m_MaxLineLength{0};
    std::atomic<int> m_MaxLines{4};
    std::atomic<int> m_TransportSpeed{0};
    std::atomic<int32_t> m_MicrFontCode{0};
    std::atomic<bool> m_ExceptionCausedStop{false};
    std::atomic<bool> m_HandleStopBecauseNoSorterStateChange{false};
    std::atomic<bool> m_HandlingException{false};
    std::atomic<bool> m_DisconnectedWhileStartingUp{false};
    std::atomic<bool> m_WaitingForSorterDisconnected{false};
    std::atomic<bool> m_SorterMessageReceived{false};
    std::atomic<bool> m_InitializationFailed{false};
    // Set when the plug-in shuts down: a start-up still waiting for its device gives up.
    std::atomic<bool> m_StopStartingUp{false};
    // Set when the plug-in shuts down: the receiver's messages are no longer queued.
    std::mutex m_PostMutex;
    bool m_DeviceMessagesClosed = false;
    void CloseDeviceMessages();
    // Gives back what a device message that is not handled carries.
    void ReleaseDeviceMessage(unsigned id, QDR::Thread::PARAM_TYPE second);

    // Written by the device configuration on the core's threads, read by later handlers.
    std::mutex m_DeviceInfoMutex;
    TolvanPlugin::DeviceFeatures m_DeviceFeatures{};
    std::string m_MicrFontOption;

    std::mutex m_TransportMutex;
    std::vector<TransportID> m_TransportIDs;

    std::mutex m_PromiseMutex;
    std::promise<bool> m_promiseWaitForSorterConnected;
    std::shared_future<bool> m_futureWaitForSorterConnected;
    std::promise<bool> m_promiseWaitForSorterDisconnected;
    std::shared_future<bool> m_futureWaitForSorterDisconnected;

    // Created on the message thread, read by the core's threads too; owned.
    std::atomic<MsxMsgRcvThreadWindow*> m_pMsgRcvThreadWindow{nullptr};
    std::unique_ptr<TolvanAPI> m_pTolvanAPI;

    // The last non-zero sorter error word read; the message thread's.
    std::atomic<uint32_t> m_LastSorterError{0};
    friend class PassThroughPlugin;
};
