#pragma once
// Recursive mutexes with an optional time-out, counting semaphores, fixed-size queues, the guard
// that lets one engine run per machine, and plain joinable threads. Time-outs are milliseconds:
// -1 waits for ever, 0 tries once, a positive value counts in whole seconds.

#include <pthread.h>
#include <semaphore.h>

typedef unsigned int CMN_RESULT;

// Access argument of cmnSemCreate (1 create, 2 open by name) and cmnSemDelete (3, or 4 with the name).
enum CMN_SHARED_ACCESS : int {
    CMN_SEM_CREATE = 1,
    CMN_SEM_OPEN = 2,
    CMN_SEM_DELETE = 3,
    CMN_SEM_DELETE_NAMED = 4
};

// A semaphore record. A private semaphore lives in the record itself (nothing is left behind in the
// system when a process dies); its generated name only appears in the log. A named one is the
// system's, and the record keeps its name only when deleting it must remove the name.
struct named_sem {
    sem_t* handle;
    char name[256];
    sem_t storage;
    int isPrivate;
};

// A ring of fixed-size elements; the semaphore counts the elements waiting.
struct CMN_QUEUE {
    pthread_mutex_t* mutex;
    named_sem* semaphore;
    int readIndex;
    int writeIndex;
    int count;
    int capacity;
    int elementSize;
    unsigned char* buffer;
};

CMN_RESULT cmnMutexCreate(pthread_mutex_t** mutex);
CMN_RESULT cmnMutexTake(pthread_mutex_t* mutex, int timeout);
CMN_RESULT cmnMutexGive(pthread_mutex_t* mutex);
CMN_RESULT cmnMutexDelete(pthread_mutex_t* mutex);

CMN_RESULT cmnSemCreate(const char* name, int counterInit, CMN_SHARED_ACCESS access, named_sem** sem);
CMN_RESULT cmnSemDelete(const char* name, named_sem* sem, CMN_SHARED_ACCESS access);
CMN_RESULT cmnSemSignal(named_sem* sem);
CMN_RESULT cmnSemTake(named_sem* sem, int timeout);

CMN_RESULT cmnQueueCreate(int elementSize, int capacity, CMN_QUEUE** queue);
void cmnQueueDelete(CMN_QUEUE* queue);
CMN_RESULT cmnQueueWrite(CMN_QUEUE* queue, const void* element);
CMN_RESULT cmnQueueWriteUrgent(CMN_QUEUE* queue, const void* element);
CMN_RESULT cmnQueueRead(CMN_QUEUE* queue, int timeout, void* element);
int cmnQueueGetCount(CMN_QUEUE* queue);

// 1 when this process may run as the first instance; 0 when another process holds the name (the
// record is then not made).
int cmnOpenFirstInstance(const char* name, named_sem** instance);
void cmnCloseInstance(named_sem* instance);

// 1 when a joinable thread runs function(argument); join it exactly once with cmnThreadWait.
int cmnThreadStart(void** thread, void (*function)(void*), void* argument);
void cmnThreadWait(void* thread);
