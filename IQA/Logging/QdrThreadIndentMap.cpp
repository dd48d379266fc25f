#include "Logging/QdrThreadIndentMap.h"

bool QdrThreadIndentMap::LookupIndent(pthread_t thread, int& level) {
    QdrMutexLock lock(m_Mutex);
    auto found = m_Levels.find(thread);
    if (found == m_Levels.end()) {
        level = 0;
        return false;
    }
    level = found->second;
    return true;
}

void QdrThreadIndentMap::SetIndentAt(pthread_t thread, int level) {
    QdrMutexLock lock(m_Mutex);
    m_Levels[thread] = level;
}

int QdrThreadIndentMap::GetIndentLevelForThread() {
    int level = 0;
    LookupIndent(pthread_self(), level);
    return level;
}

void QdrThreadIndentMap::IncreaseThreadIndent() { SetIndentLevelForThread(GetIndentLevelForThread() + 1); }

void QdrThreadIndentMap::DecreaseThreadIndent() {
    const int level = GetIndentLevelForThread();
    if (level > 0)
        SetIndentLevelForThread(level - 1);
}

QDR::CString QdrThreadIndentMap::GetIndentForThread() {
    // A level stored below zero indents nothing.
    const int level = GetIndentLevelForThread();
    return QDR::CString(' ', level > 0 ? static_cast<unsigned long>(level) * 4 : 0);
}
