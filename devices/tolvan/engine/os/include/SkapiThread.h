#pragma once
// Base of the engine's worker threads: a joinable (or detached) POSIX thread with the stack size
// asked for, the busy and finished flags, and logging through the device's log.

#include "ConfigurationData.h"
#include "EventLog.h"

#include <pthread.h>

#include <atomic>

enum _tagSKAPI_THREAD_KIND : int { SKAPI_THREAD_DETACHED = 0, SKAPI_THREAD_JOINABLE = 1 };

class SkapiThread {
public:
    // Throws SkapiException "Invalid parameter" for a null configuration or log.
    SkapiThread(ConfigurationData* configuration, EventLog* log, _tagSKAPI_THREAD_KIND kind);
    virtual ~SkapiThread();
    SkapiThread(const SkapiThread&) = delete;
    SkapiThread& operator=(const SkapiThread&) = delete;

    // Runs threadBody on the new thread, then marks the thread finished; answers the body's result.
    virtual long Entry();
    virtual void OnDelete() {}
    virtual void OnKill() {}
    virtual void OnExit() {}
    // Joins the thread and answers its exit code; 0 at once when called on the thread itself.
    virtual long wait();
    // The document and hub event the thread is busy with; the base reports 0 and -3.
    virtual void getActualDoc(unsigned int* docId, int* eventCode);
    virtual long threadBody() = 0;

    // Starts the thread with the stack size in bytes (0: the platform's default).
    bool run(unsigned int stackSize);
    bool isAlive() const { return m_Alive.load(); }
    long long isRunning() const { return m_Busy.load(); }
    long long isFinished() const { return m_Finished.load(); }
    // True on the thread this object runs.
    bool isCurrentThread() const;
    // The thread object the caller runs on, or null outside such a thread.
    static const SkapiThread* current();
    int setPriority(int) { return 0; }
    int getPriority() { return 0; }

    // Writes through the device's log while its logging is on.
    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);

    // SkapiThread objects in existence.
    static std::atomic<long> threadCounter;

protected:
    void setBusy(bool busy) { m_Busy.store(busy ? 1 : 0); }

    ConfigurationData* m_pConfiguration;
    EventLog* m_pEventLog;

private:
    static void* Trampoline(void* self);

    std::atomic<long long> m_Busy{0};
    std::atomic<long long> m_Finished{0};
    std::atomic<bool> m_Alive{false};
    const bool m_Joinable;
    bool m_Started = false;
    bool m_Joined = false;
    pthread_t m_Thread{};
    long m_ExitCode = 0;
};
