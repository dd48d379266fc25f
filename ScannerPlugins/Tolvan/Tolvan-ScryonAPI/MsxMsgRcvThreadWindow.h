#pragma once
// The receiver of the front library's device messages. The front library calls it on the device's
// user thread, one message at a time; it filters each message, posts it with a SorterMessageData
// record to the plug-in's message thread and, for the messages the plug-in must answer first,
// holds that thread until the plug-in calls SignalThreadToContinue. A queue of its own polls the
// device state (250 ms) and times the hopper-empty report (5000 ms).

#include "ReceiverClient.h"
#include "Thread/MessageQueue.h"

#include "ScryonApi.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>

class TolvanAPI;

// The record posted with each message; the handler frees it.
struct SorterMessageData {
    std::string DeviceSerialNumber;
    uint32_t XptID = 0;
    uint64_t Value = 0;
};

// The plug-in's messages the receiver posts.
enum TolvanReceiverMessages : unsigned {
    UM_OnSorterConnected = 4025,
    UM_OnSorterDisconnected = 4026,
    UM_OnSorterNewDocument = 4027,
    UM_OnSorterMicrAvailable = 4028,
    UM_OnSorterSetItemOutput = 4029,
    UM_OnSorterException = 4030,
    UM_OnSorterImagesReady = 4031,
    UM_OnSorterSnippetsReady = 4032,
    UM_OnSorterDocumentInsidePocket = 4033,
    UM_OnSorterDocumentComplete = 4034,
    UM_OnSorterStandBy = 4035,
    UM_OnSorterSetDownstreamOptions = 4036,
    UM_OnSorterStateChange = 4037,
    UM_OnSorterHopperEmpty = 4038,
    UM_OnSorterMaintenanceRequest = 4039,
};

// First parameters of the receiver's own reports.
constexpr int64_t WMPAR_HOPPER_EMPTY = 98;
constexpr int64_t WMPAR_NEW_STATE = 99;

class MsxMsgRcvThreadWindow {
public:
    enum TimerIDs : unsigned { HopperEmptyTimer = 1, SorterStateTimer = 2 };

    MsxMsgRcvThreadWindow();
    // Ends a hold still in progress and waits until no callback runs inside the object any more.
    virtual ~MsxMsgRcvThreadWindow();
    MsxMsgRcvThreadWindow(const MsxMsgRcvThreadWindow&) = delete;
    MsxMsgRcvThreadWindow& operator=(const MsxMsgRcvThreadWindow&) = delete;

    virtual void onTimer(unsigned timerId);

    // Null detaches the receiver from the plug-in; a thread held then is released.
    void UsePlugin(ReceiverClient* plugin);
    // A binding starts the device-state poll, null stops it.
    void UseAPI(TolvanAPI* api);
    void SetXptID(uint32_t xptId, const std::string& serialNumber, int32_t deviceType);
    void GetXptID(uint32_t& xptId, std::string& serialNumber, int32_t& deviceType);

    void FeedingStarted();
    bool FeedingStopped();

    uint32_t CurrentSorterState();
    uint32_t PreviousSorterState();
    bool SetCurrentSorterState(uint32_t state);
    bool IsFreeTrackNeeded();
    bool SetFreeTrackNeeded(bool needed);
    void SetIgnoreItemMessagesBool(bool ignore);
    bool GetOnSorterExceptionMessageEventWaitBool();
    void SetOnSorterExceptionMessageEventWaitBool(bool wait);
    bool GetWaitingForSignal();
    // Releases the thread held on the current message, or the next one to be held.
    void SignalThreadToContinue();
    // Releases a held thread and holds none from now on: the plug-in's thread that would answer
    // has stopped, and shutting the device down waits for the front library's thread.
    void StopHolding();
    // A front-library callback runs inside the object.
    bool CallbackRunning();

    // The front library's callback, on its user thread.
    void MacMessageCallback(int engineType, char* text, int messageId, void* data);
    void OnTolvanApiMsg(QDR::Thread::PARAM_TYPE messageId, QDR::Thread::PARAM_TYPE data);
    static const char* TolvanApiMsgString(int64_t messageId);
    void PostMessageToParent(uint32_t message, int64_t firstParameter, uint64_t value);
    void WaitForSignalToContinue();
    bool CheckForSorterStateChange();
    void LogLowLevelApiState();

    static uint64_t HIWORD(uint64_t value) { return (value >> 16) & 0xFFFF; }
    static uint64_t LOWORD(uint64_t value) { return value & 0xFFFF; }

private:
    void StartTimer(TimerIDs id, unsigned nominalMilliseconds);
    void StopTimer(TimerIDs id);
    void HandleException(ReceiverClient* plugin, int32_t transportState, uint64_t value);
    // Gives an image or snippet record that no handler takes back to the front library.
    void HandBackRecord(int64_t messageId, uint64_t value);
    // Under m_HandshakeMutex: sets the current promise when a thread is held on it.
    void ReleaseHeldThreadLocked();

    bool m_FreeTrackNeeded = false;
    std::mutex m_FreeTrackMutex;
    std::mutex m_StateMutex;
    // Held from a state change to its post (taken before m_StateMutex).
    std::mutex m_StatePostMutex;
    QDR::Thread::MessageQueue m_MessageQueue;
    std::atomic<TolvanAPI*> m_pTolvanApi{nullptr};
    std::atomic<ReceiverClient*> m_pPlugin{nullptr};
    std::atomic<bool> m_IgnoreItemMessages{false};
    std::atomic<bool> m_OnSorterExceptionMessageEventWait{false};
    std::atomic<bool> m_WaitingForSignalToContinueForDocCompleted{false};
    // The started device; set on the message thread, read on the user and timer threads.
    std::mutex m_DeviceMutex;
    uint32_t m_XptID = 0;
    int32_t m_DeviceType = 0;
    std::string m_DeviceSerialNumber;
    std::mutex m_HandshakeMutex;
    std::promise<bool> m_TolvanApiMessageProcessedPromise;
    std::future<bool> m_TolvanApiMessageProcessedFuture;
    bool m_Holding = false; // a thread waits on the current future (m_HandshakeMutex)
    bool m_Closing = false; // the destructor runs; nothing is held any more (m_HandshakeMutex)
    uint32_t m_CurrentSorterState = 0;
    uint32_t m_PreviousSorterState = 0;
    std::atomic<bool> m_HopperEmptyTiming{false};
    std::atomic<bool> m_FeedingStarted{false};
    std::atomic<bool> UntrustedItemMessageReceived{false};
    // Callbacks running inside the object, which the destructor waits for.
    std::mutex m_CallbackMutex;
    std::condition_variable m_CallbacksDone;
    int m_ActiveCallbacks = 0;
};
