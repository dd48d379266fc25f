#pragma once
// The LQ plug-in's own base class between the framework's PluginInterface and its device class:
// the message thread with its message and timer maps, the two folders of /InitializePlugin, the
// generic endorser and image options, the bookkeeping of a feed request, the device id and the
// device state with its log line, and the /NewImage document.

#include "PluginInterface.h"
#include "Thread/MessageQueue.h"
#include "Util/XmlFileInfo.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace BrenmarLQ {

enum PluginBaseMessages : unsigned { UM_BaseDeviceIsIdle = 1001 };

class PluginBase : public PluginInterface {
public:
    using MessageHandler = std::function<void(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE)>;

    explicit PluginBase(const std::string& version);
    ~PluginBase() override;

    void UsePellixInterface(PellixInterface* pellixInterface) override;
    bool InitializePlugin(std::string xml) override;
    // Works off what was posted before, then ends the message thread.
    bool ShutdownPlugin() override;
    bool EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) override;
    bool StartFeeding(std::string deviceId, PellixFeedSources source, int count) override;

    virtual void onTimer(unsigned id);
    virtual void ReadEndorsementOptions(XmlFileInfo& genericOptions);
    virtual void ReadImagingOptions(XmlFileInfo& genericOptions);

    void AddMessageToMap(unsigned id, MessageHandler handler);
    void AddTimerToMap(unsigned id);
    void PutMessage(unsigned id, QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void StartTimer(unsigned id, unsigned periodMs);
    void StopTimer(unsigned id);

    void FeedingStopped(PellixFeedingStoppedReasons reason);
    void OnDeviceIsIdle(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void ChangeDeviceState(std::string deviceId, PellixDeviceStates state);
    static std::string GetDeviceStateString(PellixDeviceStates state);
    static bool GetXmlBool(XmlFileInfo& document, const char* path);
    std::string CreateNewImageXmlString(std::string itemNumber, PellixSides side, PellixImageColorTypes colorType);

    // The device id is written when the device is initialised and read on every thread.
    std::string DeviceId() const;
    void SetDeviceId(const std::string& deviceId);
    std::string LocalDataDirectory() const;
    std::string ProgramDirectory() const;
    PellixInterface* Host() const { return m_pPellixInterface.load(); }

protected:
    // Ends the message thread at once; a derived destructor calls it before its members go.
    void StopMessageThread();

    // Orders an idle report against the start of the next feed request, whose device state it
    // must not overwrite.
    std::mutex m_IdleMutex;
    mutable std::mutex m_BaseTextMutex;
    std::string m_LocalDataDirectory;
    std::string m_ProgramDirectory;
    std::atomic<int32_t> m_BaseDeviceState{DeviceState_Disconnected};
    std::string m_DeviceId;
    std::atomic<bool> m_NeedRearEndorser{false};
    std::atomic<int32_t> m_FeedingStoppedReason{-1};
    std::atomic<bool> m_NeedImaging{false};
    std::atomic<bool> m_NeedImage1{false}, m_NeedImage2{false}, m_NeedImage3{false}, m_NeedImage4{false};
    std::atomic<bool> m_NeedFrontImages{false};
    std::atomic<bool> m_NeedFrontImage1{false}, m_NeedFrontImage2{false}, m_NeedFrontImage3{false},
        m_NeedFrontImage4{false};
    std::atomic<bool> m_NeedRearImages{false};
    std::atomic<bool> m_NeedRearImage2{false}, m_NeedRearImage3{false}, m_NeedRearImage1{false},
        m_NeedRearImage4{false};
    std::atomic<int32_t> m_FeedSource{-1};
    std::atomic<int32_t> m_RequestedItemCount{0};
    std::atomic<int32_t> m_ItemsInTrack{0};
    std::atomic<int32_t> m_FedItemCount{0};
    QDR::Thread::MessageQueue m_MessageQueue;
};

} // namespace BrenmarLQ
