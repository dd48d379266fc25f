#include "Utility/AcquireObject.h"

void AcquireObject::Aquire() {
    if (m_pNamed != nullptr)
        m_bHeld = m_pNamed->Wait() == 0;
    else if (m_pPlain != nullptr)
        m_bHeld = m_pPlain->Wait();
}

void AcquireObject::Release() {
    if (!m_bHeld)
        return;
    if (m_pNamed != nullptr)
        m_pNamed->Post();
    else if (m_pPlain != nullptr)
        m_pPlain->Post();
    m_bHeld = false;
}
