#pragma once
// Holds a semaphore for the length of a scope.

#include "Support/QdrSync.h"

class AcquireObject {
public:
    AcquireObject() = default;
    explicit AcquireObject(QdrSemaphoreNamed* semaphore) : m_pNamed(semaphore) { Aquire(); }
    explicit AcquireObject(QdrSemaphore* semaphore) : m_pPlain(semaphore) { Aquire(); }
    virtual ~AcquireObject() { Release(); }
    AcquireObject(const AcquireObject&) = delete;
    AcquireObject& operator=(const AcquireObject&) = delete;

    void Aquire();
    void Release();
    void Use(QdrSemaphoreNamed* semaphore) {
        m_pNamed = semaphore;
        m_pPlain = nullptr;
    }
    void Use(QdrSemaphore* semaphore) {
        m_pPlain = semaphore;
        m_pNamed = nullptr;
    }
    bool IsLocked() const { return m_bHeld; }

private:
    QdrSemaphoreNamed* m_pNamed = nullptr;
    QdrSemaphore* m_pPlain = nullptr;
    bool m_bHeld = false;
};
