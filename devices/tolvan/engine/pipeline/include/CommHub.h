#pragma once
// The message hub of one scanner: one bounded queue per worker thread (0 bridge, 1 compression,
// 2 transfer, 3 USB polling, 4 user). Any thread posts to a worker by its id; each worker reads only
// its own queue through its terminal. Thread t accepts the event codes 50*t to 50*t+49; -2 is the
// quit event, -1 what a read reports when its wait timed out.

#include "EventLog.h"
#include "PipelineSupport.h"
#include "cmn.h"

#include <atomic>

constexpr int COMMHUB_THREADS = 5;
constexpr int COMMHUB_QUEUE_SIZE = 64;
constexpr int COMMHUB_QUIT_EVENT = -2;
constexpr int COMMHUB_TIMEOUT_EVENT = -1;

enum COMMHUB_THREAD_ID : int {
    COMMHUB_BRIDGE = 0,
    COMMHUB_COMPRESSION = 1,
    COMMHUB_TRANSFER = 2,
    COMMHUB_USB_POLLING = 3,
    COMMHUB_USER = 4
};

// One queue element, copied by value into and out of the queue.
struct COMMHUB_MESSAGE {
    int eventCode;
    unsigned int dataId;
    void* data; // the hub's own copy of the sender's block, or null
    int dataSize;
    long long confirm; // 1 when the sender waits until the message is taken
    SXEngine::SharedSignal* confirmSignal;
};

class CommHub;

// A worker's end of its queue. The hub owns it.
class CommHubTerminal {
public:
    // Throws SkapiException "Invalid parameter" for a null log or queue or an id outside 0 to 4.
    CommHubTerminal(EventLog* log, CMN_QUEUE* queue, int threadId);
    ~CommHubTerminal() {}
    CommHubTerminal(const CommHubTerminal&) = delete;
    CommHubTerminal& operator=(const CommHubTerminal&) = delete;

    // Takes the oldest message, waiting timeout ms (-1 for ever, 0 only looks). On a time-out the
    // event code is -1 and the other outputs stay as they were; without a block the data output
    // stays as it was. The caller frees the block it receives with cmnFree.
    bool readMessage(int timeout, int* eventCode, unsigned int* dataId, void** data, int* dataSize);
    int getThreadId() const { return m_ThreadId; }
    // The hub the terminal belongs to (a worker posts to the others through it).
    CommHub* getHub() const { return m_pHub; }

    // The worker reads no more: later posts are refused. Called by a worker before it drains its
    // queue for the last time and when its loop ends.
    void close();

private:
    friend class CommHub;
    // The message taken last is handled: the worker is back for the next one, or leaves.
    void finishHeld();

    EventLog* m_pEventLog;
    CMN_QUEUE* m_pQueue;
    int m_ThreadId;
    CommHub* m_pHub = nullptr;
    bool m_Holding = false; // the reader's own: a message taken and not yet handled
};

class CommHub {
public:
    // Throws SkapiException "Invalid parameter" for a null log, "Mutex creation failed".
    explicit CommHub(EventLog* log);
    // Frees what is still queued and releases senders still waiting for a confirmation; the caller
    // has stopped every worker before.
    ~CommHub();
    CommHub(const CommHub&) = delete;
    CommHub& operator=(const CommHub&) = delete;

    // Makes the queue and terminal of one thread id, once; null on failure.
    CommHubTerminal* getTerminal(int threadId);

    bool sendMessage(int threadId, int eventCode, unsigned int dataId, const void* data, int dataSize);
    bool sendMessage(int threadId, int eventCode, unsigned int dataId);
    bool sendMessage(int threadId, int eventCode);
    // Waits until the receiver has taken the message off its queue, in slices, giving up when the
    // receiver stops or after ConfirmedPostTimeout.
    bool sendMessageConfirmed(int threadId, int eventCode);
    bool sendMessageInternal(int threadId, int eventCode, unsigned int dataId, const void* data, int dataSize,
                             unsigned long long confirm);
    // Puts the quit event at the head of a queue; a queue always keeps room for it.
    bool sendQuitEvent(int threadId);
    int getPendingMessages(int threadId);
    // The messages posted to the thread that it has not finished handling: those queued and the one
    // in its reader's hands until the reader comes back for the next. A message handed on to another
    // thread counts there before it stops counting here.
    int getUnfinishedMessages(int threadId) const;

    // Whether the thread's stop was asked for or its reader has ended.
    bool isStopping(int threadId) const;

private:
    friend class CommHubTerminal;
    struct Slot {
        std::atomic<int> id{-1}; // set last, once the rest is in place
        CMN_QUEUE* queue = nullptr;
        CommHubTerminal* terminal = nullptr;
        pthread_mutex_t* writeMutex = nullptr; // orders the checks and writes of posts
        std::atomic<bool> quitQueued{false};
        std::atomic<bool> quitRequested{false};
        std::atomic<bool> closed{false};
        std::atomic<int> unfinished{0};
        // The thread that reads the queue: its own posts (from inside its handler) never wait.
        std::atomic<pthread_t> reader{};
        std::atomic<bool> hasReader{false};
    };
    bool slotReady(int threadId) const;
    void closeSlot(int threadId);
    void quitTaken(int threadId) { m_Slots[threadId].quitQueued.store(false); }
    static void DropMessage(COMMHUB_MESSAGE& message);

    Slot m_Slots[COMMHUB_THREADS];
    EventLog* m_pEventLog;
    pthread_mutex_t* m_Mutex = nullptr;
    const unsigned int m_ConfirmTimeout;
};
