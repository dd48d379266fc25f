#include "Support/QdrSync.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>

// ---- QdrSemaphoreNamed ------------------------------------------------------------------------

QdrSemaphoreNamed::~QdrSemaphoreNamed() {
    if (m_Handle != SEM_FAILED)
        sem_close(m_Handle);
}

bool QdrSemaphoreNamed::Init(const char* name) {
    if (m_Handle != SEM_FAILED) {
        sem_close(m_Handle);
        m_Handle = SEM_FAILED;
    }
    if (name != nullptr)
        m_Handle = sem_open(name, O_CREAT, 0660, 1);
    return m_Handle != SEM_FAILED;
}

int QdrSemaphoreNamed::Wait() {
    if (m_Handle == SEM_FAILED)
        return -1;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += WaitLimitMs / 1000;
    deadline.tv_nsec += static_cast<long>(WaitLimitMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int result;
    while ((result = sem_timedwait(m_Handle, &deadline)) != 0 && errno == EINTR) {
    }
    return result;
}

int QdrSemaphoreNamed::TryWait() {
    if (m_Handle == SEM_FAILED)
        return -1;
    int result;
    while ((result = sem_trywait(m_Handle)) != 0 && errno == EINTR) {
    }
    return result;
}

int QdrSemaphoreNamed::Post() { return m_Handle == SEM_FAILED ? -1 : sem_post(m_Handle); }

// ---- QdrSemaphore -------------------------------------------------------------------------------

namespace {

// Releases the mutex (when held) and throws.
[[noreturn]] void Fail(pthread_mutex_t* held, const char* text) {
    if (held != nullptr)
        pthread_mutex_unlock(held);
    throw std::runtime_error(text);
}

} // namespace

QdrSemaphore::QdrSemaphore(long initial) : m_Count(static_cast<int32_t>(initial)) {
    Init("QdrSemaphore::QdrSemaphore( long ) pthread_mutex_init failed.",
         "QdrSemaphore::QdrSemaphore( long ) pthread_cond_init failed.");
}

QdrSemaphore::QdrSemaphore(bool taken) : m_Count(taken ? 0 : 1) {
    Init("QdrSemaphore::QdrSemaphore( bool ) pthread_mutex_init failed.",
         "QdrSemaphore::QdrSemaphore( bool ) pthread_cond_init failed.");
}

void QdrSemaphore::Init(const char* mutexText, const char* conditionText) {
    if (pthread_mutex_init(&m_Mutex, nullptr) != 0)
        throw std::runtime_error(mutexText);
    if (pthread_cond_init(&m_Condition, nullptr) != 0) {
        pthread_mutex_destroy(&m_Mutex);
        throw std::runtime_error(conditionText);
    }
}

QdrSemaphore::~QdrSemaphore() {
    // A destructor cannot pass a failure on; both are released as far as the platform lets.
    pthread_cond_destroy(&m_Condition);
    pthread_mutex_destroy(&m_Mutex);
}

bool QdrSemaphore::Block(const timespec* deadline, const char* waitText) {
    ++m_Waiting;
    // A wake-up is counted, so a spurious return of the wait does not let a waiter through.
    while (m_Wakeups == 0) {
        const int result = deadline ? pthread_cond_timedwait(&m_Condition, &m_Mutex, deadline)
                                    : pthread_cond_wait(&m_Condition, &m_Mutex);
        if (result == ETIMEDOUT && m_Wakeups == 0) {
            --m_Waiting;
            return false;
        }
        if (result != 0 && result != ETIMEDOUT) {
            --m_Waiting;
            Fail(&m_Mutex, waitText);
        }
    }
    --m_Wakeups;
    --m_Waiting;
    return true;
}

bool QdrSemaphore::Wait() {
    if (pthread_mutex_lock(&m_Mutex) != 0)
        Fail(nullptr, "QdrSemaphore::Wait(...) pthread_mutex_lock failed.");
    const int32_t before = m_Count++;
    if (before >= 0)
        Block(nullptr, "QdrSemaphore::Wait(...) pthread_cond_wait failed.");
    if (pthread_mutex_unlock(&m_Mutex) != 0)
        Fail(nullptr, "QdrSemaphore::Wait(...) pthread_mutex_unlock failed.");
    return true;
}

int QdrSemaphore::Wait(unsigned long ms) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 5 + static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_mutex_lock(&m_Mutex) != 0)
        Fail(nullptr, "QdrSemaphore::Wait( long ) pthread_mutex_lock failed.");
    const int32_t before = m_Count++;
    if (before >= 0 && !Block(&deadline, "QdrSemaphore::Wait( long ) pthread_cond_timedwait failed."))
        Fail(&m_Mutex, "QdrSemaphore::Wait( long ) pthread_cond_timedwait failed.");
    if (pthread_mutex_unlock(&m_Mutex) != 0)
        Fail(nullptr, "QdrSemaphore::Wait( long ) pthread_mutex_unlock failed.");
    return 0;
}

int QdrSemaphore::Post() {
    if (pthread_mutex_lock(&m_Mutex) != 0)
        Fail(nullptr, "QdrSemaphore::Post(...) pthread_mutex_lock failed.");
    const int32_t before = m_Count--;
    if (before < 2 && m_Waiting > m_Wakeups) {
        ++m_Wakeups;
        if (pthread_cond_signal(&m_Condition) != 0)
            Fail(&m_Mutex, "QdrSemaphore::~Post(...) pthread_cond_signal failed.");
    }
    if (pthread_mutex_unlock(&m_Mutex) != 0)
        Fail(nullptr, "QdrSemaphore::Post(...) pthread_mutex_unlock failed.");
    return 0;
}
