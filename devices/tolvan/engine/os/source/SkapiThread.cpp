#include "SkapiThread.h"

#include "SkapiException.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <exception>

std::atomic<long> SkapiThread::threadCounter{0};

namespace {

// The SkapiThread whose body runs on this thread, set before the body starts: the creator may not
// even have its thread id yet.
thread_local const SkapiThread* tCurrentThread = nullptr;

} // namespace

SkapiThread::SkapiThread(ConfigurationData* configuration, EventLog* log, _tagSKAPI_THREAD_KIND kind)
    : m_pConfiguration(configuration), m_pEventLog(log), m_Joinable(kind != SKAPI_THREAD_DETACHED) {
    if (configuration == nullptr || log == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid parameter");
    ++threadCounter;
}

SkapiThread::~SkapiThread() {
    // A thread still running would use this object after it is gone.
    if (m_Started && m_Joinable && !m_Joined && tCurrentThread != this) {
        pthread_join(m_Thread, nullptr);
        m_Joined = true;
    }
    --threadCounter;
}

bool SkapiThread::isCurrentThread() const { return tCurrentThread == this; }

const SkapiThread* SkapiThread::current() { return tCurrentThread; }

long SkapiThread::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    long result = EventLog::forwardEntry(m_pEventLog, false, file, line, kind, format, arguments);
    va_end(arguments);
    return result;
}

void* SkapiThread::Trampoline(void* self) {
    auto* thread = static_cast<SkapiThread*>(self);
    tCurrentThread = thread;
    thread->m_ExitCode = thread->Entry();
    thread->m_Alive.store(false);
    return nullptr;
}

long SkapiThread::Entry() {
    long result = -1;
    try {
        result = threadBody();
    } catch (const std::exception& error) {
        addEntry(__FILE__, __LINE__, ERROR, "ERROR: thread body ended by an exception: %s", error.what());
    } catch (...) {
        addEntry(__FILE__, __LINE__, ERROR, "ERROR: thread body ended by an exception");
    }
    m_Finished.store(1);
    return result;
}

bool SkapiThread::run(unsigned int stackSize) {
    if (stackSize != 0)
        addEntry(__FILE__, __LINE__, MESS, "SkapiThread::run Thread (ID: %u) stack size=%u",
                 static_cast<unsigned int>(syscall(SYS_gettid)), stackSize);
    if (m_Started) {
        addEntry(__FILE__, __LINE__, ERROR, "SkapiThread::run Create failed");
        return false;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        addEntry(__FILE__, __LINE__, ERROR, "SkapiThread::run Create failed");
        return false;
    }
    bool created = pthread_attr_setdetachstate(&attributes, m_Joinable ? PTHREAD_CREATE_JOINABLE
                                                                       : PTHREAD_CREATE_DETACHED) == 0 &&
                   (stackSize == 0 || pthread_attr_setstacksize(&attributes, stackSize) == 0);
    if (!created) {
        pthread_attr_destroy(&attributes);
        addEntry(__FILE__, __LINE__, ERROR, "SkapiThread::run Create failed");
        return false;
    }
    m_Alive.store(true);
    int started = pthread_create(&m_Thread, &attributes, Trampoline, this);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        m_Alive.store(false);
        addEntry(__FILE__, __LINE__, ERROR, "SkapiThread::run Run failed");
        return false;
    }
    m_Started = true;
    return true;
}

long SkapiThread::wait() {
    if (tCurrentThread == this) {
        addEntry(__FILE__, __LINE__, WARN,
                 "Warning: wait function called on thread, from its context: ...DOING nothing");
        return 0;
    }
    if (!m_Started || !m_Joinable)
        return 0;
    if (!m_Joined) {
        pthread_join(m_Thread, nullptr);
        m_Joined = true;
    }
    return m_ExitCode;
}

void SkapiThread::getActualDoc(unsigned int* docId, int* eventCode) {
    if (docId != nullptr)
        *docId = 0;
    if (eventCode != nullptr)
        *eventCode = -3;
}
