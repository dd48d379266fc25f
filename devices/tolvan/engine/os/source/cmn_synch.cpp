#include "cmn.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>

namespace {

// Handles appear in the log as their low 32 bits.
unsigned int Low32(const void* handle) {
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(handle));
}

struct ErrorText {
    explicit ErrorText(int code) { text = strerror_r(code, buffer, sizeof buffer); }
    const char* text;
    char buffer[128];
};

// Polled take: the time-out in whole seconds from the call, a try every 10 ms. tryOnce answers 0,
// busy (held elsewhere, count zero) or another error number. Answers 0, ETIMEDOUT or that error.
template <typename Try> int TimedTake(int timeout, int busy, Try tryOnce) {
    const unsigned int allowed = static_cast<unsigned int>(timeout / 1000) * 1000u;
    const unsigned int start = cmnGetTickCount();
    for (;;) {
        int result = tryOnce();
        if (result != busy)
            return result;
        unsigned int elapsed = cmnGetTickCount() - start;
        if (elapsed >= allowed)
            return ETIMEDOUT;
        unsigned int left = allowed - elapsed;
        cmnSleep(static_cast<int>(left < 10 ? left : 10));
    }
}

int SemTryWait(sem_t* handle) {
    if (sem_trywait(handle) == 0)
        return 0;
    return errno == EINTR ? EAGAIN : errno;
}

// A unique name for a private semaphore: a random UUID's 32 hexadecimal digits, each group of four
// rewritten in base 62, at most 24 characters.
void NewSemName(char (&name)[256]) {
    memset(name, 0, sizeof name);
    char digits[33];
    try {
        std::random_device source;
        static const char hex[] = "0123456789ABCDEF";
        for (int i = 0; i < 32; i += 8) {
            uint32_t bits = source();
            for (int j = 0; j < 8; ++j)
                digits[i + j] = hex[(bits >> (28 - 4 * j)) & 0xF];
        }
    } catch (...) {
        return; // no source of randomness: the name stays empty
    }
    digits[12] = '4'; // version 4
    digits[16] = "89AB"[digits[16] % 4];
    digits[32] = '\0';
    size_t used = 0;
    for (int group = 0; group < 8; ++group) {
        char four[5] = {digits[group * 4], digits[group * 4 + 1], digits[group * 4 + 2],
                        digits[group * 4 + 3], 0};
        int value = 0;
        fromBaseX(16, four, &value);
        char encoded[16];
        toBaseX(62, value, encoded);
        size_t length = strlen(encoded);
        memcpy(name + used, encoded, length);
        used += length;
    }
    name[used] = '\0';
}

} // namespace

CMN_RESULT cmnMutexCreate(pthread_mutex_t** mutex) {
    if (mutex == nullptr)
        return CMN_BAD_PARAMETER;
    *mutex = nullptr;
    auto* block = static_cast<pthread_mutex_t*>(cmnMalloc(sizeof(pthread_mutex_t)));
    if (block == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexCreate: cmnMalloc failed");
        return CMN_FAILED;
    }
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexCreate: pthread_mutexattr_init failed");
        cmnFree(block);
        return CMN_FAILED;
    }
    if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) != 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexCreate: pthread_mutexattr_settype failed");
        pthread_mutexattr_destroy(&attributes);
        cmnFree(block);
        return CMN_FAILED;
    }
    int result = pthread_mutex_init(block, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (result != 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexCreate: pthread_mutex_init failed");
        cmnFree(block);
        return CMN_FAILED;
    }
    *mutex = block;
    cmnLog(__FILE__, __LINE__, MESS, "cmnMutexCreate(0x%x)", Low32(block));
    return CMN_OK;
}

CMN_RESULT cmnMutexTake(pthread_mutex_t* mutex, int timeout) {
    if (mutex == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexTake: null pointer received");
        return CMN_BAD_PARAMETER;
    }
    if (timeout < -1) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexTake(0x%x): bad parameter: timeout", Low32(mutex));
        return CMN_BAD_PARAMETER;
    }
    if (timeout == -1) {
        int result = pthread_mutex_lock(mutex);
        if (result != 0) {
            cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexTake(0x%x): pthread_mutex_lock failed errNo(%s)",
                   Low32(mutex), ErrorText(result).text);
            return CMN_FAILED;
        }
        return CMN_OK;
    }
    int result = TimedTake(timeout, EBUSY, [mutex] { return pthread_mutex_trylock(mutex); });
    if (result == 0)
        return CMN_OK;
    if (result == ETIMEDOUT) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexTake(0x%x): Timeout expired errNo(%s)", Low32(mutex),
               ErrorText(EBUSY).text);
        return CMN_TIMEOUT;
    }
    cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexTake(0x%x): pthread_mutex_timedlock failed errNo(%s)",
           Low32(mutex), ErrorText(result).text);
    return CMN_FAILED;
}

CMN_RESULT cmnMutexGive(pthread_mutex_t* mutex) {
    if (mutex == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexGive: null pointer received");
        return CMN_BAD_PARAMETER;
    }
    int result = pthread_mutex_unlock(mutex);
    if (result != 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexGive(0x%x): pthread_mutex_unlock failed errNo(%s)",
               Low32(mutex), ErrorText(result).text);
        return CMN_FAILED;
    }
    return CMN_OK;
}

CMN_RESULT cmnMutexDelete(pthread_mutex_t* mutex) {
    if (mutex == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexDelete: null pointer received");
        return CMN_OK;
    }
    int result = pthread_mutex_destroy(mutex);
    if (result != 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMutexDelete(0x%x): pthread_mutex_destroy failed errNo(%s)",
               Low32(mutex), ErrorText(result).text);
        return CMN_FAILED;
    }
    cmnLog(__FILE__, __LINE__, MESS, "cmnMutexDelete(0x%x)", Low32(mutex));
    cmnFree(mutex);
    return CMN_OK;
}

CMN_RESULT cmnSemCreate(const char* name, int counterInit, CMN_SHARED_ACCESS access, named_sem** sem) {
    if (sem != nullptr)
        *sem = nullptr;
    if (access != CMN_SEM_CREATE && access != CMN_SEM_OPEN) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSemCreate: invalid parameter access");
        return CMN_BAD_PARAMETER;
    }
    if (access == CMN_SEM_OPEN && (name == nullptr || *name == '\0')) {
        cmnLog(__FILE__, __LINE__, ERROR,
               "cmnSemCreate: you must pass a valid name to open an existing semaphore");
        return CMN_BAD_PARAMETER;
    }
    if (access == CMN_SEM_CREATE && counterInit < 0) {
        cmnLog(__FILE__, __LINE__, ERROR,
               "cmnSemCreate: you must pass a counterInit >= 0 if you want to create a new semaphore");
        return CMN_BAD_PARAMETER;
    }
    if (sem == nullptr)
        return CMN_BAD_PARAMETER;
    auto* record = static_cast<named_sem*>(cmnMalloc(sizeof(named_sem)));
    if (record == nullptr)
        return CMN_FAILED;

    if (name == nullptr || *name == '\0') {
        NewSemName(record->name);
        if (sem_init(&record->storage, 0, static_cast<unsigned int>(counterInit)) != 0) {
            cmnLog(__FILE__, __LINE__, ERROR, "cmnSemCreate: sem_open failed errNo(%s)",
                   ErrorText(errno).text);
            cmnFree(record);
            return CMN_FAILED;
        }
        record->handle = &record->storage;
        record->isPrivate = 1;
    } else {
        sem_t* handle = SEM_FAILED;
        if (access == CMN_SEM_CREATE) {
            handle = sem_open(name, O_CREAT | O_EXCL, 0644, static_cast<unsigned int>(counterInit));
            if (handle != SEM_FAILED) {
                cmnLog(__FILE__, __LINE__, MESS, "cmnSemCreate: created new semaphore named %s(0x%x)", name,
                       Low32(handle));
            } else if (errno == EEXIST) {
                cmnLog(__FILE__, __LINE__, ERROR,
                       "cmnSemCreate: a semaphore named %s already exists... trying to open it", name);
            } else {
                cmnLog(__FILE__, __LINE__, ERROR, "cmnSemCreate: sem_open failed errNo(%s)",
                       ErrorText(errno).text);
                cmnFree(record);
                return CMN_FAILED;
            }
        }
        if (handle == SEM_FAILED) {
            handle = sem_open(name, O_RDWR);
            if (handle == SEM_FAILED) {
                int error = errno;
                cmnLog(__FILE__, __LINE__, ERROR, "cmnSemCreate: can't open semaphore named %s", name);
                if (error == EACCES)
                    cmnLog(__FILE__, __LINE__, ERROR, "cmnSemCreate: semaphore named %s access denied", name);
                else if (error == ENOENT)
                    cmnLog(__FILE__, __LINE__, ERROR, "cmnSemCreate: semaphore named %s not found", name);
                cmnFree(record);
                return CMN_FAILED;
            }
            cmnLog(__FILE__, __LINE__, access == CMN_SEM_CREATE ? ERROR : MESS,
                   "cmnSemCreate: opened semaphore named %s(0x%x)", name, Low32(handle));
        }
        // The name stays the caller's: deleting this record never removes it.
        record->handle = handle;
    }
    *sem = record;
    cmnLog(__FILE__, __LINE__, MESS, "cmnSemCreate(0x%x %s)", Low32(record->handle), record->name);
    return CMN_OK;
}

CMN_RESULT cmnSemDelete(const char* name, named_sem* sem, CMN_SHARED_ACCESS access) {
    if (sem == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSemDelete: null pointer received");
        return CMN_OK;
    }
    if (access != CMN_SEM_DELETE && access != CMN_SEM_DELETE_NAMED) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSemDelete: invalid parameter access");
        return CMN_BAD_PARAMETER;
    }
    if (access == CMN_SEM_DELETE_NAMED && (name == nullptr || *name == '\0')) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSemDelete: must specify the name");
        return CMN_BAD_PARAMETER;
    }
    void* handle = sem->handle;
    if (sem->isPrivate) {
        if (sem_destroy(&sem->storage) != 0) {
            cmnLog(__FILE__, __LINE__, ERROR, "cmnSemDelete(0x%x): sem_close failed errNo(%s)", Low32(handle),
                   ErrorText(errno).text);
            return CMN_FAILED;
        }
    } else {
        if (sem->name[0] != '\0')
            sem_unlink(sem->name);
        if (sem_close(sem->handle) != 0) {
            cmnLog(__FILE__, __LINE__, ERROR, "cmnSemDelete(0x%x): sem_close failed errNo(%s)", Low32(handle),
                   ErrorText(errno).text);
            return CMN_FAILED;
        }
    }
    cmnFree(sem);
    cmnLog(__FILE__, __LINE__, MESS, "cmnSemDelete(0x%x)", Low32(handle));
    return CMN_OK;
}

CMN_RESULT cmnSemSignal(named_sem* sem) {
    if (sem == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSemSignal: null pointer received");
        return CMN_BAD_PARAMETER;
    }
    if (sem_post(sem->handle) != 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSemSignal(0x%x): sem_post failed errNo(%s)", Low32(sem->handle),
               ErrorText(errno).text);
        return CMN_FAILED;
    }
    return CMN_OK;
}

CMN_RESULT cmnSemTake(named_sem* sem, int timeout) {
    if (sem == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSemTake: null pointer received");
        return CMN_BAD_PARAMETER;
    }
    if (timeout < -1) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSemTake(0x%x): bad parameter: timeout ", Low32(sem->handle));
        return CMN_BAD_PARAMETER;
    }
    if (timeout == -1) {
        int result;
        do
            result = sem_wait(sem->handle);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            cmnLog(__FILE__, __LINE__, ERROR, "cmnSemTake(0x%x): sem_wait failed errNo(%s)",
                   Low32(sem->handle), ErrorText(errno).text);
            return CMN_FAILED;
        }
        return CMN_OK;
    }
    if (timeout > 0 && timeout < 1000) {
        cmnLog(__FILE__, __LINE__, ERROR,
               "cmnSemTake: WARNING!!!! Under Linux minimum resolution available for timeout is 1 second");
        timeout = 1000;
    }
    if (timeout == 0) {
        int result = SemTryWait(sem->handle);
        if (result == 0)
            return CMN_OK;
        if (result == EAGAIN)
            return CMN_TIMEOUT;
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSemTake(0x%x): sem_trywait failed errNo(%s)",
               Low32(sem->handle), ErrorText(result).text);
        return CMN_FAILED;
    }
    sem_t* handle = sem->handle;
    int result = TimedTake(timeout, EAGAIN, [handle] { return SemTryWait(handle); });
    if (result == 0)
        return CMN_OK;
    if (result == ETIMEDOUT)
        return CMN_TIMEOUT;
    cmnLog(__FILE__, __LINE__, ERROR, "cmnSemTake(0x%x): sem_timedwait failed errNo(%s)", Low32(sem->handle),
           ErrorText(result).text);
    return CMN_FAILED;
}

CMN_RESULT cmnQueueCreate(int elementSize, int capacity, CMN_QUEUE** queue) {
    if (queue != nullptr)
        *queue = nullptr;
    if (elementSize < 1 || capacity < 1 || queue == nullptr ||
        static_cast<long long>(elementSize) * capacity > 0x7FFFFFFF) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueCreate: bad parameter");
        return CMN_BAD_PARAMETER;
    }
    auto* record = static_cast<CMN_QUEUE*>(cmnMalloc(sizeof(CMN_QUEUE)));
    unsigned char* buffer = record ? static_cast<unsigned char*>(cmnMalloc(elementSize * capacity)) : nullptr;
    if (record == nullptr || buffer == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueCreate: cmnMalloc call failed");
        cmnFree(record);
        return CMN_FAILED;
    }
    if (cmnSemCreate(nullptr, 0, CMN_SEM_CREATE, &record->semaphore) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueCreate: Semaphore creation failed");
        cmnFree(buffer);
        cmnFree(record);
        return CMN_FAILED;
    }
    if (cmnMutexCreate(&record->mutex) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueCreate: Mutex creation failed");
        cmnSemDelete(nullptr, record->semaphore, CMN_SEM_DELETE);
        cmnFree(buffer);
        cmnFree(record);
        return CMN_FAILED;
    }
    record->readIndex = 0;
    record->writeIndex = 0;
    record->count = 0;
    record->capacity = capacity;
    record->elementSize = elementSize;
    record->buffer = buffer;
    *queue = record;
    cmnLog(__FILE__, __LINE__, MESS, "cmnQueueCreate(0x%x)", Low32(record));
    return CMN_OK;
}

void cmnQueueDelete(CMN_QUEUE* queue) {
    if (queue == nullptr)
        return;
    cmnFree(queue->buffer);
    cmnSemDelete(nullptr, queue->semaphore, CMN_SEM_DELETE);
    cmnMutexDelete(queue->mutex);
    cmnLog(__FILE__, __LINE__, MESS, "cmnQueueDelete(0x%x)", Low32(queue));
    cmnFree(queue);
}

CMN_RESULT cmnQueueWrite(CMN_QUEUE* queue, const void* element) {
    if (queue == nullptr || element == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueWrite: null pointer received");
        return CMN_BAD_PARAMETER;
    }
    if (cmnMutexTake(queue->mutex, -1) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueWrite: cmnMutexTake failed");
        return CMN_FAILED;
    }
    CMN_RESULT result = CMN_OK;
    if (queue->count == queue->capacity) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueWrite: queue full");
        result = CMN_QUEUE_FULL;
    } else if (cmnSemSignal(queue->semaphore) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueWrite: cmnSemSignal failed");
        result = CMN_FAILED;
    } else {
        memcpy(queue->buffer + size_t(queue->writeIndex) * queue->elementSize, element, queue->elementSize);
        queue->writeIndex = (queue->writeIndex + 1) % queue->capacity;
        ++queue->count;
    }
    if (cmnMutexGive(queue->mutex) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueWrite: cmnMutexGive failed");
        return CMN_FAILED;
    }
    return result;
}

CMN_RESULT cmnQueueWriteUrgent(CMN_QUEUE* queue, const void* element) {
    if (queue == nullptr || element == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueWriteUrgent: null pointer received");
        return CMN_BAD_PARAMETER;
    }
    if (cmnMutexTake(queue->mutex, -1) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueWriteUrgent: cmnMutexTake failed");
        return CMN_FAILED;
    }
    CMN_RESULT result = CMN_OK;
    if (queue->count == queue->capacity) {
        // Full: the element takes the place of the oldest one.
        cmnLog(__FILE__, __LINE__, ERROR,
               "cmnQueueWriteUrgent: WARNING the queue was full!! writing all the same");
    } else if (cmnSemSignal(queue->semaphore) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueWriteUrgent: cmnSemSignal failed");
        result = CMN_FAILED;
    } else {
        queue->readIndex = queue->readIndex == 0 ? queue->capacity - 1 : queue->readIndex - 1;
        ++queue->count;
    }
    if (result == CMN_OK)
        memcpy(queue->buffer + size_t(queue->readIndex) * queue->elementSize, element, queue->elementSize);
    if (cmnMutexGive(queue->mutex) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueWriteUrgent: cmnMutexGive failed");
        return CMN_FAILED;
    }
    return result;
}

CMN_RESULT cmnQueueRead(CMN_QUEUE* queue, int timeout, void* element) {
    if (queue == nullptr || element == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueRead: null pointer received");
        return CMN_BAD_PARAMETER;
    }
    if (timeout < -1) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueRead: bad parameter: timeout ");
        return CMN_BAD_PARAMETER;
    }
    CMN_RESULT taken = cmnSemTake(queue->semaphore, timeout);
    if (taken == CMN_TIMEOUT)
        return CMN_TIMEOUT;
    if (taken != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueRead: cmnSemTake failed ");
        return CMN_FAILED;
    }
    if (cmnMutexTake(queue->mutex, -1) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueRead: cmnMutexTake failed");
        return CMN_FAILED;
    }
    memcpy(element, queue->buffer + size_t(queue->readIndex) * queue->elementSize, queue->elementSize);
    queue->readIndex = (queue->readIndex + 1) % queue->capacity;
    --queue->count;
    if (cmnMutexGive(queue->mutex) != CMN_OK) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueRead: cmnMutexGive failed");
        return CMN_FAILED;
    }
    return CMN_OK;
}

int cmnQueueGetCount(CMN_QUEUE* queue) {
    if (queue == nullptr)
        return 0;
    if (cmnMutexTake(queue->mutex, -1) != CMN_OK)
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueGetCount: cmnMutexTake failed");
    int count = queue->count;
    if (cmnMutexGive(queue->mutex) != CMN_OK)
        cmnLog(__FILE__, __LINE__, ERROR, "cmnQueueGetCount: cmnMutexGive failed");
    return count;
}

int cmnOpenFirstInstance(const char* name, named_sem** instance) {
    if (instance == nullptr || name == nullptr)
        return 1;
    *instance = nullptr;
    auto* record = static_cast<named_sem*>(cmnMalloc(sizeof(named_sem)));
    if (record == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnOpenFirstInstance: cmnMalloc failed");
        return 0;
    }
    sem_t* handle = sem_open(name, O_CREAT | O_EXCL, 0644, 1);
    if (handle != SEM_FAILED) {
        record->handle = handle;
        snprintf(record->name, sizeof record->name, "%s", name);
        *instance = record;
        cmnLog(__FILE__, __LINE__, MESS, "cmnOpenFirstInstance(0x%x)", Low32(handle));
        return 1;
    }
    int error = errno;
    if (error == EEXIST) {
        cmnLog(__FILE__, __LINE__, MESS, "cmnOpenFirstInstance(0x%x) already exists", Low32(record));
        cmnFree(record);
        return 0;
    }
    const char* reason = "unknown reason";
    if (error == EACCES)
        reason = "permission denied";
    else if (error == ENAMETOOLONG)
        reason = "name too long";
    else if (error == EMFILE || error == ENFILE || error == ENOSPC || error == ENOMEM)
        reason = "no resources";
    else if (error == ENOSYS)
        reason = "not supported";
    cmnLog(__FILE__, __LINE__, ERROR, "cmnOpenFirstInstance: sem_open failed, %s", reason);
    // Going on as the first instance, without a name: closing must not remove a name this process
    // never made.
    record->handle = nullptr;
    *instance = record;
    return 1;
}

void cmnCloseInstance(named_sem* instance) {
    if (instance == nullptr)
        return;
    if (instance->name[0] != '\0')
        sem_unlink(instance->name);
    if (instance->handle != nullptr && sem_close(instance->handle) != 0)
        cmnLog(__FILE__, __LINE__, ERROR, "cmnCloseInstance: sem_close failed");
    cmnLog(__FILE__, __LINE__, MESS, "cmnCloseInstance(0x%x)", Low32(instance->handle));
    cmnFree(instance);
}

namespace {

struct ThreadStart {
    void (*function)(void*);
    void* argument;
};

void* ThreadHandler(void* raw) {
    auto* start = static_cast<ThreadStart*>(raw);
    try {
        start->function(start->argument);
    } catch (const std::exception& error) {
        cmnLog(__FILE__, __LINE__, ERROR, "ERROR: thread function ended by an exception: %s", error.what());
    } catch (...) {
        cmnLog(__FILE__, __LINE__, ERROR, "ERROR: thread function ended by an exception");
    }
    cmnFree(start);
    return nullptr;
}

} // namespace

int cmnThreadStart(void** thread, void (*function)(void*), void* argument) {
    if (thread == nullptr)
        return 0;
    *thread = nullptr;
    if (function == nullptr)
        return 0;
    auto* start = static_cast<ThreadStart*>(cmnMalloc(sizeof(ThreadStart)));
    auto* handle = static_cast<pthread_t*>(cmnMalloc(sizeof(pthread_t)));
    if (start == nullptr || handle == nullptr) {
        cmnFree(start);
        cmnFree(handle);
        return 0;
    }
    start->function = function;
    start->argument = argument;
    if (pthread_create(handle, nullptr, ThreadHandler, start) != 0) {
        cmnFree(start);
        cmnFree(handle);
        return 0;
    }
    *thread = handle;
    return 1;
}

void cmnThreadWait(void* thread) {
    if (thread == nullptr)
        return;
    pthread_join(*static_cast<pthread_t*>(thread), nullptr);
    cmnFree(thread);
}
