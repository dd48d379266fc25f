#pragma once
// What every plug-in's main class needs besides its device work: one message thread that handles
// device events and timers in order, the device state with its logged changes, the generic
// options, the bookkeeping of a feeding run, and the /NewImage document.

#include "PluginInterface.h"
#include "Thread/MessageQueue.h"
#include "Util/XmlFileInfo.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

enum PluginBaseMessages : unsigned {
    UM_DeviceIsIdle = 2025,
    // Internal: marks how far the queue has been worked off when the plug-in shuts down.
    UM_ShutdownMarker = 2026,
};

class PluginBase : public PluginInterface {
public:
    using MessageHandler = std::function<void(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE)>;

    explicit PluginBase(const std::string& pluginVersion);
    ~PluginBase() override;

    void UsePellixInterface(PellixInterface* pellixInterface) override;
    bool InitializePlugin(std::string xml) override;
    // Works off every message posted before the call, then ends the message thread; the wait is
    // bounded (SetShutdownWaitLimit) and a thread that does not finish in time is reported.
    bool ShutdownPlugin() override;
    bool EnableOptions(std::string deviceId, std::string genericXml, std::string driverXml) override;
    bool StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems) override;

    virtual void onTimer(unsigned timerId);
    virtual void ReadEndorsementOptions(XmlFileInfo& options);
    virtual void ReadImagingOptions(XmlFileInfo& options);

    void AddMessageToMap(unsigned id, MessageHandler handler);
    // What the parameters point to is the poster's to allocate and the handler's to free.
    void PutMessage(unsigned id, QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void AddTimerToMap(unsigned id);
    void StartTimer(unsigned id, unsigned interval);
    void StopTimer(unsigned id);

    void ChangeDeviceState(std::string deviceId, PellixDeviceStates state);
    static std::string GetDeviceStateString(PellixDeviceStates state);
    static std::string PellixExceptionTypesToString(PellixExceptionTypes type);
    static std::string PellixExceptionDevicesToString(PellixExceptionDevices device);
    static bool GetXmlBool(XmlFileInfo& document, const char* path);

    void FeedingStopped(std::string deviceId, PellixFeedingStoppedReasons reason);
    std::string CreateNewImageXmlString(std::string itemNumber, PellixSides side, PellixImageColorTypes colorType);

    // Posts UM_DeviceIsIdle for the device. The id is kept here under a number that travels as
    // the first parameter, so a message dropped when the thread stops leaves nothing allocated.
    void PostDeviceIsIdle(const std::string& deviceId);
    void OnDeviceIsIdle(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

    // The bound of ShutdownPlugin's wait for the message thread (30 s unless set).
    void SetShutdownWaitLimit(std::chrono::milliseconds limit) { m_ShutdownWaitLimit = limit; }

protected:
    // Ends the message thread at once (the running handler finishes, queued messages are dropped).
    // A main class calls it first in its destructor, so that no handler of it runs on a half-gone
    // object.
    void StopMessageThread();

    std::string m_LocalDataDirectory;
    std::atomic<PellixDeviceStates> m_PluginDeviceState{DeviceState_Disconnected};
    std::atomic<bool> m_NeedRearEndorser{false};
    std::atomic<bool> m_PluginShuttingDown{false};
    std::atomic<int> m_FeedingStoppedReason{-1};
    std::atomic<bool> m_NeedFrontImage1{false}, m_NeedFrontImage2{false}, m_NeedFrontImage3{false},
        m_NeedFrontImage4{false};
    std::atomic<bool> m_NeedRearImage1{false}, m_NeedRearImage2{false}, m_NeedRearImage3{false},
        m_NeedRearImage4{false};
    std::atomic<bool> m_NeedFrontStamp{false};
    std::atomic<bool> m_ImagesNeededToMakePocketDecision{false};
    std::atomic<bool> m_Feeding{false};
    std::atomic<int> m_NumFrontImagesNeeded{0};
    std::atomic<int> m_NumRearImagesNeeded{0};
    std::atomic<int> m_FeedSource{-1};
    std::atomic<int> m_ItemsRequested{0};
    std::atomic<int> m_ItemsFed{0};
    std::atomic<int> m_ItemsInProcess{0};
    std::atomic<std::chrono::milliseconds> m_ShutdownWaitLimit{std::chrono::milliseconds(30000)};
    std::mutex m_IdleMutex;
    uintptr_t m_IdleNext = 1;
    std::map<uintptr_t, std::string> m_IdleDevices;
    QDR::Thread::MessageQueue m_MsgQueue;
};
