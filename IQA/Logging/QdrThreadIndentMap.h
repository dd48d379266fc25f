#pragma once
// The nesting level of logged calls, one per thread.

#include "Support/QdrString.h"
#include "Support/QdrSync.h"

#include <map>
#include <pthread.h>

class QdrThreadIndentMap {
public:
    class QdrMutexLock {
    public:
        explicit QdrMutexLock(QdrMutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~QdrMutexLock() { m_Mutex.Unlock(); }
        QdrMutexLock(const QdrMutexLock&) = delete;
        QdrMutexLock& operator=(const QdrMutexLock&) = delete;

    private:
        QdrMutex& m_Mutex;
    };

    bool LookupIndent(pthread_t thread, int& level);
    void SetIndentAt(pthread_t thread, int level);
    void SetIndentLevelForThread(int level) { SetIndentAt(pthread_self(), level); }
    int GetIndentLevelForThread();
    void IncreaseThreadIndent();
    void DecreaseThreadIndent();
    // Four spaces per level.
    QDR::CString GetIndentForThread();

private:
    std::map<pthread_t, int> m_Levels;
    QdrMutex m_Mutex;
};
