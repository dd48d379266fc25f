#include "PipelineSupport.h"

#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <new>

namespace SXEngine {

namespace {

constexpr const char* kThreadsKey = "Software\\Tolvan\\ScryonApi\\SXEngine\\Threads";

unsigned int ReadBound(const char* name, unsigned int fallback) {
    unsigned int value = fallback;
    if (cmnReadConfigurationInt(kThreadsKey, name, fallback, &value) != 1 || value == 0)
        return fallback;
    return value;
}

} // namespace

long PipelineLog(EventLog* log, const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format,
                 ...) {
    va_list arguments;
    va_start(arguments, format);
    long result = EventLog::forwardEntry(log, false, file, line, kind, format, arguments);
    va_end(arguments);
    return result;
}

unsigned int ConfirmedPostTimeout() {
    return ReadBound("ConfirmedPostTimeout", 30000);
}

unsigned int CallbackWaitTimeout() {
    return ReadBound("CallbackWaitTimeout", 120000);
}

unsigned int PocketDecisionTimeout() {
    return ReadBound("PocketDecisionTimeout", 5000);
}

SharedSignal* SharedSignal::create() {
    auto* signal = new (std::nothrow) SharedSignal;
    if (signal == nullptr)
        return nullptr;
    if (cmnSemCreate(nullptr, 0, CMN_SEM_CREATE, &signal->m_Semaphore) != CMN_OK) {
        signal->m_Semaphore = nullptr;
        delete signal;
        return nullptr;
    }
    return signal;
}

SharedSignal::~SharedSignal() {
    if (m_Semaphore != nullptr)
        cmnSemDelete(nullptr, m_Semaphore, CMN_SEM_DELETE);
}

CMN_RESULT SharedSignal::signal() {
    return cmnSemSignal(m_Semaphore);
}

bool SharedSignal::waitSlice(int milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    long long nanoseconds = deadline.tv_nsec + static_cast<long long>(milliseconds) * 1000000ll;
    deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000ll);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000ll);
    for (;;) {
        if (sem_timedwait(m_Semaphore->handle, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void SharedSignal::release() {
    if (m_Holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace SXEngine
