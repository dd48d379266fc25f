#pragma once
// Synchronisation over POSIX threads and named semaphores.

#include <cstdint>
#include <pthread.h>
#include <semaphore.h>

class QdrMutex {
public:
    QdrMutex() { pthread_mutex_init(&m_Mutex, nullptr); }
    ~QdrMutex() { pthread_mutex_destroy(&m_Mutex); }
    QdrMutex(const QdrMutex&) = delete;
    QdrMutex& operator=(const QdrMutex&) = delete;

    int Lock() { return pthread_mutex_lock(&m_Mutex); }
    int TryLock() { return pthread_mutex_trylock(&m_Mutex); }
    int Unlock() { return pthread_mutex_unlock(&m_Mutex); }

private:
    pthread_mutex_t m_Mutex;
};

// A system-wide named semaphore, created with count 1 when missing; never removed.
class QdrSemaphoreNamed {
public:
    // A holder that died leaves the semaphore taken for ever, so every wait gives up after this.
    static constexpr unsigned WaitLimitMs = 2000;

    QdrSemaphoreNamed() { Init("QdrSemaphoreDefault"); }
    explicit QdrSemaphoreNamed(const char* name) { Init(name); }
    ~QdrSemaphoreNamed();
    QdrSemaphoreNamed(const QdrSemaphoreNamed&) = delete;
    QdrSemaphoreNamed& operator=(const QdrSemaphoreNamed&) = delete;

    bool Init(const char* name);
    // 0 once taken; not 0 when the handle is absent or the semaphore stayed taken for WaitLimitMs.
    int Wait();
    // 0 when taken at once.
    int TryWait();
    int Post();
    bool IsOpen() const { return m_Handle != SEM_FAILED; }

private:
    sem_t* m_Handle = SEM_FAILED;
};

// A counting semaphore whose counter counts waits minus posts; platform failures throw
// std::runtime_error.
class QdrSemaphore {
public:
    explicit QdrSemaphore(long initial);
    explicit QdrSemaphore(bool taken);
    ~QdrSemaphore();
    QdrSemaphore(const QdrSemaphore&) = delete;
    QdrSemaphore& operator=(const QdrSemaphore&) = delete;

    bool Wait();
    int Post();
    // Waits at most 5 s plus `ms`; throws when that time has passed without a post.
    int Wait(unsigned long ms);

private:
    void Init(const char* mutexText, const char* conditionText);
    // Blocks until a post hands this waiter a wake-up; false at the deadline, when given.
    bool Block(const timespec* deadline, const char* waitText);

    int32_t m_Count;
    int32_t m_Waiting = 0;
    int32_t m_Wakeups = 0;
    pthread_mutex_t m_Mutex;
    pthread_cond_t m_Condition;
};
