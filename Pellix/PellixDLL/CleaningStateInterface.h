#pragma once
// The core's own cleaning run. While it lasts every callback of the plug-in reaches this object
// instead of the driver: it runs one short feeding cycle (default options, one item from the main
// hopper, every item to pocket 1) as a small state machine on the driver's message thread, without
// any item event for the application, and hands the plug-in back to the driver at the end.

#include "GenericOptions.h"
#include "ItemInfo.h"
#include "Logging/QdrLogger.h"
#include "Src/PellixInterface.h"
#include "Thread/MessageQueue.h"

#include <chrono>
#include "Util/VersionInfo.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

class PluginCInterfaceWrapper;

class CleaningStateInterface : public PellixInterface {
public:
    // The driver as the cleaning run reaches it: its own callbacks, and what the run needs of it.
    class PellixAndCleaningModeInterface : public PellixInterface {
    public:
        // Ends the run on the driver's side: the driver is the plug-in's callback target again,
        // the cleaning mode is cleared and the transport is back in ChangeOptions.
        virtual bool CleaningModeFinished() = 0;
        virtual std::string GetItemProcessingInstructions(ItemInfo* item) = 0;
        virtual std::string ConvertIniFileToXmlString(const char* iniFileName, const char* rootName) = 0;
        virtual std::string ConvertGenericOptionsObjectToXmlString(GenericOptions& options) = 0;
        virtual QDR::Thread::MessageQueue& MsgQueue() = 0;
        // How long the start of the core's run waits for the plug-in's answers.
        virtual std::chrono::milliseconds CleaningStartWait() { return std::chrono::milliseconds(60000); }
    };

    struct ItemEventData {
        std::string DeviceId;
        int64_t ItemNumber = 0;
    };
    struct ItemData {
        int64_t ItemId = 0;
        void* ItemReference = nullptr;
    };

    // Messages on the driver's queue; their data travel in the queues below.
    enum Messages : uint32_t {
        UM_OnItemCreated = 3001,
        UM_OnProcessItem = 3002,
        UM_OnItemCompleted = 3003,
        UM_OnReadyToChangeOptions = 3004,
        UM_OnDeviceIsIdle = 3005,
        UM_OnStartCleaning = 3006,
    };
    // The bound on the start of the core's run, on the driver's queue.
    static constexpr uint32_t TM_CleaningStartWait = 3010;

    CleaningStateInterface() = default;
    ~CleaningStateInterface() override = default;
    CleaningStateInterface(const CleaningStateInterface&) = delete;
    CleaningStateInterface& operator=(const CleaningStateInterface&) = delete;

    // Called by the driver at the start of every run, before the callbacks are switched here.
    void SetCallbackInterfaces(QDR::Logging::CoreLogger* logger, PellixAndCleaningModeInterface* driver,
                               PluginCInterfaceWrapper* plugin);
    void SetPluginCompatbilitiy(QDR::Util::VersionInfo version);
    // Starts a run with empty queues; false (nothing queued) without a logger, driver or plug-in.
    bool StartCleaning(std::string deviceId);
    // Asks the plug-in to stop feeding, on the calling thread.
    bool CancelCleaning(std::string deviceId);

    // Plug-in callbacks while the run lasts.
    void PluginInitializationComplete(bool hadErrors) override;
    void RequestPluginDisconnect() override;
    void SendPassThroughMessage(std::string deviceId, std::string xml) override;
    PellixDeviceStates GetPellixDeviceState(std::string deviceId) override;
    void InitializingDevices() override;
    void DevicesInitialized() override;
    void DeviceConnected(std::string deviceId) override;
    void DeviceDisconnected(std::string deviceId) override;
    bool ReadyToChangeOptions(std::string deviceId) override;
    bool OptionsEnabled(std::string deviceId) override;
    void DeviceIsIdle(std::string deviceId) override;
    void ButtonPushed(std::string deviceId, PellixButtonTypes button) override;
    void StartedExceptionHandling(std::string deviceId, std::string exceptionXml) override;
    void EndedExceptionHandling(std::string deviceId) override;
    bool UseBatchEndorseMode(std::string deviceId, PellixSides side) override;
    bool UseCurrentItemEndorseMode(std::string deviceId, PellixSides side) override;
    bool UseNextItemEndorseMode(std::string deviceId, PellixSides side, bool beforeUpstreamData) override;
    void FeedingStopped(std::string deviceId, PellixFeedSources source,
                        PellixFeedingStoppedReasons reason) override;
    void NewItem(std::string deviceId, int32_t itemId) override;
    void NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string xml) override;
    void EndOfUpstreamData(std::string deviceId, std::string xml) override;
    void ItemSuspended(std::string deviceId, int32_t itemId) override;
    void ItemFinished(std::string deviceId, std::string xml) override;
    bool GetDriverOptionsFileName(std::string& fileName) override;
    bool GetGenericOptionsFileName(std::string& fileName) override;
    bool GetTransportInfoFileName(std::string& fileName) override;
    void NewItemEx(std::string deviceId, std::string xml) override;
    bool SetItemReference(std::string deviceId, void* reference, int32_t itemId) override;
    bool GetItemReference(std::string deviceId, void*& reference, int32_t itemId) override;
    bool UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side, std::string xml) override;
    bool RequestItemEndorsement(std::string deviceId, PellixSides side, std::string xml) override;
    bool GetPellixAppID(std::string deviceId, int32_t itemId, int32_t& applicationId) override;
    bool SendOEMLoggingMessage(const char* text, ...) override;
    bool OemCleaningModeFinished(std::string deviceId, bool success) override;

private:
    // Message handlers, on the driver's message thread.
    void OnItemCreated(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE);
    void OnProcessItem(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE);
    void OnItemCompleted(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE);
    void OnReadyToChangeOptions(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE);
    void OnDeviceIsIdle(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE);
    void OnStartCleaning(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE);
    // The start's bound ran out: a run still starting ends.
    void OnStartWaitEnded();

    QDR::Logging::CoreLogger& Log() const;
    // Appends under the lock, logs, then posts the message with null parameters.
    template <class Queue, class Entry>
    void Post(Queue& queue, Entry entry, Messages message, const char* logText);
    template <class Queue, class Entry> bool TakeEldest(Queue& queue, Entry& entry, const char* queueName);
    // Whether the eldest item of the run is this one (removed when asked); logs a mismatch.
    bool CheckFrontItem(int64_t itemNumber, bool remove);
    // Empties the queues and clears the flags. m_Mutex held.
    void ResetRunLocked();
    // Ends the run early: the driver finishes the cleaning mode and gets its callbacks back.
    void AbandonRun();

    std::atomic<QDR::Logging::CoreLogger*> m_pLogger{nullptr};
    std::atomic<PellixAndCleaningModeInterface*> m_OrigXptInterface{nullptr};
    std::atomic<PluginCInterfaceWrapper*> m_pPlugin{nullptr};
    // The queues, m_ItemData, the two flags and the version are guarded by m_Mutex, which is never
    // held while the plug-in or the driver is called.
    std::mutex m_Mutex;
    bool m_StartingCleaning = false;
    std::chrono::milliseconds m_StartWait{0}; // the bound in force, for its log line (message thread)
    bool m_ExpectingDeviceIsIdle = false;
    // The feed is over and the device has been asked to prepare for options: its answer ends the run.
    bool m_Finishing = false;
    QDR::Util::VersionInfo m_PluginVersion;
    std::deque<ItemEventData> m_ItemCreatedData;
    std::deque<ItemEventData> m_ProcessItemData;
    std::deque<ItemEventData> m_ItemCompletedData;
    std::deque<std::string> m_OnReadyToChangeOptionsData;
    std::deque<std::string> m_OnDeviceIsIdleData;
    std::deque<std::string> m_OnStartCleaningData;
    std::deque<ItemData> m_ItemData;
};
