#include "cmn.h"

#include "TolvanFiles.h"
#include "TolvanPlatform.h"

#include <paths.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

namespace {

// The switches and the callback of this library's copy of the layer: read on every log call
// from any thread, written at start-up and configuration.
std::atomic<unsigned long> gIsLoggingEnabled{1};
std::atomic<unsigned long> gLogOnConsole{1};
std::atomic<CMN_LOG_CALLBACK> gpLogCallback{nullptr};

// Calls of the callback in progress, by the parity of the generation in which each began. A change
// of callback starts a new generation and waits until the calls of the one before have returned,
// so that the application may release what its old callback uses once the change returns.
std::mutex gCallbackLock;
// Never destroyed: static destructors still log while the library unloads. Kept in the library's
// own storage, so that nothing of it stays behind once the library is unloaded.
alignas(std::condition_variable) unsigned char gCallbackReturnedStorage[sizeof(std::condition_variable)];
std::condition_variable* gCallbackReturned = new (gCallbackReturnedStorage) std::condition_variable;
unsigned long long gCallbackGeneration = 0;
int gCallbacksRunning[2] = {0, 0};
// This thread's own calls in progress: a callback that changes the callback waits not for itself.
thread_local int tOwnCallbacks[2] = {0, 0};
// How long a change waits for the calls of the old callback, in milliseconds of real time.
constexpr int kCallbackReturnBound = 10000;

constexpr int kLineSize = 1024;

// The process and thread ids of the line head, asked of the system once per process and thread
// (again in the child after a fork).
std::atomic<pid_t> gProcessId{0};
thread_local pid_t tThreadId = 0;

void ForgetIds() {
    gProcessId.store(0, std::memory_order_relaxed);
    tThreadId = 0;
}

// A child has only the forking thread: only its own calls of the callback are running there, and
// the waits of the other threads are gone with them.
void BeforeFork() {
    gCallbackLock.lock();
}
void AfterForkInParent() {
    gCallbackLock.unlock();
}
void AfterForkInChild() {
    ForgetIds();
    gCallbacksRunning[0] = tOwnCallbacks[0];
    gCallbacksRunning[1] = tOwnCallbacks[1];
    gCallbackReturned = new (gCallbackReturnedStorage) std::condition_variable;
    gCallbackLock.unlock();
}

[[maybe_unused]] const int gForkHandler = pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);

pid_t ProcessId() {
    pid_t id = gProcessId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = getpid();
        gProcessId.store(id, std::memory_order_relaxed);
    }
    return id;
}

pid_t ThreadId() {
    if (tThreadId == 0)
        tThreadId = static_cast<pid_t>(syscall(SYS_gettid));
    return tThreadId;
}

// With no log daemon, syslog() makes a socket, fails to connect it and closes it again for every
// line, and the line is lost. While the daemon's socket is missing the lines are not handed to
// syslog(); its presence is looked at again once a second.
std::atomic<const char*> gSystemLogSocket{_PATH_LOG};
std::atomic<long long> gSystemLogLookedAt{-1};
std::atomic<bool> gSystemLogPresent{false};

bool SystemLogReachable() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long long second = now.tv_sec;
    if (gSystemLogLookedAt.load(std::memory_order_acquire) != second) {
        struct stat info {};
        gSystemLogPresent.store(stat(gSystemLogSocket.load(), &info) == 0, std::memory_order_relaxed);
        gSystemLogLookedAt.store(second, std::memory_order_release);
    }
    return gSystemLogPresent.load(std::memory_order_relaxed);
}

// snprintf that cuts what does not fit, as the log line's parts are meant to be cut.
int FormatCut(char* buffer, size_t size, const char* format, ...) CMN_PRINTF_LIKE(3, 4);
int FormatCut(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

const char* TagOf(int kind) {
    switch (kind) {
    case CALL:
        return "CALL  ";
    case ERROR:
        return "ERROR ";
    case EVENT:
        return "EVENT ";
    case RETURN:
        return "RETURN";
    case MESS:
        return "MESS  ";
    case EXCALL:
        return "EXCALL";
    case WARN:
        return "WARN  ";
    default:
        return "UNKN. ";
    }
}

void FormatTimeStamp(char* stamp, size_t size) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The broken-down time changes once a second; localtime_r takes a process-wide lock.
    thread_local time_t cachedSecond = -1;
    thread_local tm cachedLocal{};
    if (now.tv_sec != cachedSecond) {
        localtime_r(&now.tv_sec, &cachedLocal);
        cachedSecond = now.tv_sec;
    }
    const tm& local = cachedLocal;
    FormatCut(stamp, size, "%04d/%02d/%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000L);
}

// Copies text into a buffer of capacity bytes, cut to capacity - 1 characters and terminated.
void CopyCut(char* buffer, unsigned int capacity, const char* text) {
    size_t length = strnlen(text, capacity - 1);
    memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Key path without its closing separator, a backslash and the name; false when 256 characters or more.
bool BuildFullKey(const char* keyPath, const char* name, char (&key)[256]) {
    size_t length = strnlen(keyPath, 255);
    memcpy(key, keyPath, length);
    key[length] = '\0';
    if (length > 0 && (key[length - 1] == '\\' || key[length - 1] == '/'))
        key[--length] = '\0';
    size_t nameLength = strlen(name);
    if (length + 1 + nameLength >= sizeof key)
        return false;
    key[length] = '\\';
    memcpy(key + length + 1, name, nameLength + 1);
    return true;
}

// What "=%d" accepts: '=', optional white space, an optional sign and at least one digit. The number
// is kept modulo 2^32, as the reader stores it unsigned.
bool ParseEqualsNumber(const char* text, unsigned int* number) {
    if (*text != '=')
        return false;
    ++text;
    while (isspace(static_cast<unsigned char>(*text)))
        ++text;
    const char* digits = text;
    if (*digits == '+' || *digits == '-')
        ++digits;
    if (!isdigit(static_cast<unsigned char>(*digits)))
        return false;
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    *number = static_cast<unsigned int>(static_cast<unsigned long long>(value));
    return true;
}

} // namespace

void* cmnMalloc(int size) {
    void* block = size < 0 ? nullptr : calloc(1, size > 0 ? size_t(size) : 1);
    if (block == nullptr)
        cmnLog(__FILE__, __LINE__, ERROR, "cmnMalloc failed");
    return block;
}

void* cmnCalloc(int count, int size) {
    if (count < 0 || size < 0)
        return nullptr;
    return calloc(size_t(count), size_t(size));
}

void* cmnRealloc(void* block, int size) {
    if (size < 0)
        return nullptr;
    return realloc(block, size_t(size));
}

void cmnFree(void* block) {
    free(block);
}

void cmnFreeImagesBuffer(_ImagesStruct* images) {
    if (images == nullptr)
        return;
    if (images->Images != nullptr) {
        for (int i = 0; i < SKAPI_IMAGE_SET_ENTRIES; ++i) {
            _CompressedImage& entry = images->Images[i];
            if (entry.pBuffer != nullptr) {
                cmnFree(entry.pBuffer);
                entry.pBuffer = nullptr;
                entry.BufferLen = 0;
            }
        }
        cmnFree(images->Images);
    }
    cmnFree(images);
}

void cmnFreeSnippetBuffer(_ImagesStruct* snippets) {
    if (snippets == nullptr)
        return;
    if (snippets->Images != nullptr) {
        for (int i = 0; i < SKAPI_SNIPPET_SET_ENTRIES; ++i) {
            _CompressedImage& entry = snippets->Images[i];
            if (entry.pBuffer != nullptr) {
                cmnFree(entry.pBuffer);
                entry.pBuffer = nullptr;
            }
        }
        cmnFree(snippets->Images);
        snippets->Images = nullptr;
    }
    cmnFree(snippets);
}

int cmnSplitFileName(const char* path, char* name, int size) {
    if (size < 1 || name == nullptr)
        return 0;
    if (path == nullptr)
        path = "";
    const char* start = strrchr(path, '/');
    start = start != nullptr ? start + 1 : path;
    const char* end = strrchr(start, '.');
    if (end == nullptr)
        end = start + strlen(start);
    size_t length = size_t(end - start);
    if (length > size_t(size - 1))
        length = size_t(size - 1);
    memcpy(name, start, length);
    name[length] = '\0';
    return 1;
}

void cmnLog(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    if (gIsLoggingEnabled.load(std::memory_order_relaxed) == 0 &&
        gpLogCallback.load(std::memory_order_relaxed) == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    cmnVLog(file, line, kind, format, arguments);
    va_end(arguments);
}

void cmnVLog(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, va_list arguments) {
    char name[kLineSize];
    cmnSplitFileName(file, name, sizeof name);
    char stamp[32];
    FormatTimeStamp(stamp, 31);

    char text[kLineSize];
    FormatCut(text, kLineSize - 1, "[%s] [%u] [%lu] 0x%08x (%-17s Ln %5d) -> %s : ", stamp, cmnGetTickCount(),
              static_cast<unsigned long>(ProcessId()), static_cast<unsigned int>(ThreadId()), name,
              line, TagOf(kind));
    text[kLineSize - 1] = '\0';

    char message[kLineSize];
    message[0] = '\0';
    if (format != nullptr)
        vsnprintf(message, kLineSize - 1, format, arguments);

    size_t headerLength = strlen(text);
    if (headerLength < kLineSize - 1)
        strncat(text, message, kLineSize - 1 - headerLength);
    cmnLogString(text);
}

void cmnLogString(const char* text) {
    if (text == nullptr)
        return;
    if (gIsLoggingEnabled.load(std::memory_order_relaxed) != 0) {
        if (gLogOnConsole.load(std::memory_order_relaxed) != 0)
            fprintf(stderr, "%s\n", text);
        if (SystemLogReachable())
            syslog(LOG_NOTICE, "%s\n", text);
    }
    if (gpLogCallback.load(std::memory_order_acquire) == nullptr)
        return;
    // Doubled so that a callback that takes the line as a format prints it unchanged.
    char copy[kLineSize] = {};
    size_t out = 0;
    for (const char* in = text; *in != '\0' && out < kLineSize - 1; ++in) {
        copy[out++] = *in;
        if (*in == '%' && out < kLineSize - 1)
            copy[out++] = '%';
    }
    CMN_LOG_CALLBACK callback = nullptr;
    int slot = 0;
    {
        std::lock_guard<std::mutex> lock(gCallbackLock);
        callback = gpLogCallback.load(std::memory_order_relaxed);
        if (callback == nullptr)
            return;
        slot = static_cast<int>(gCallbackGeneration & 1);
        ++gCallbacksRunning[slot];
    }
    ++tOwnCallbacks[slot];
    struct Returned {
        int slot;
        ~Returned() {
            --tOwnCallbacks[slot];
            std::lock_guard<std::mutex> lock(gCallbackLock);
            if (--gCallbacksRunning[slot] == 0)
                gCallbackReturned->notify_all();
        }
    } returned{slot};
    callback(copy);
}

void cmnSetSystemLogSocket(const char* path) {
    gSystemLogSocket.store(path != nullptr ? path : _PATH_LOG);
    gSystemLogLookedAt.store(-1, std::memory_order_release);
}

void cmnOpenLog(const char* ident) {
    openlog(ident, 0, LOG_USER);
}

void cmnCloseLog() {
    closelog();
}

void cmnEnableLog(unsigned long logOnConsole) {
    gIsLoggingEnabled.store(1);
    gLogOnConsole.store(logOnConsole);
}

void cmnDisableLog() {
    gIsLoggingEnabled.store(0);
}

void cmnSetLogCallback(CMN_LOG_CALLBACK callback) {
    bool returned = true;
    {
        std::unique_lock<std::mutex> lock(gCallbackLock);
        const CMN_LOG_CALLBACK previous = gpLogCallback.exchange(callback, std::memory_order_acq_rel);
        if (previous == callback || previous == nullptr)
            return;
        const int slot = static_cast<int>(gCallbackGeneration & 1);
        ++gCallbackGeneration;
        const auto bound = std::chrono::milliseconds(kCallbackReturnBound / tolvan::TimeScale());
        returned = gCallbackReturned->wait_for(lock, bound, [slot] {
            return gCallbacksRunning[slot] - tOwnCallbacks[slot] <= 0;
        });
    }
    if (!returned)
        cmnLog(__FILE__, __LINE__, ERROR, "ERROR: cmnSetLogCallback: the previous log callback did not return");
}

CMN_LOG_CALLBACK cmnGetLogCallback() {
    return gpLogCallback.load(std::memory_order_acquire);
}

int cmnReadLogConfiguration(const char* keyPath, unsigned long* isLoggingEnabled,
                            unsigned long* logOnConsole) {
    char value[256];
    unsigned int size = sizeof value;
    cmnReadConfigurationString(keyPath, "logonconsole", "n", value, &size);
    unsigned long console = value[0] == 'y' ? 1 : 0;
    gLogOnConsole.store(console);
    if (logOnConsole != nullptr)
        *logOnConsole = console;

    size = sizeof value;
    cmnReadConfigurationString(keyPath, "enablelog", "n", value, &size);
    unsigned long enabled = value[0] == 'y' ? 1 : 0;
    gIsLoggingEnabled.store(enabled);
    if (isLoggingEnabled != nullptr)
        *isLoggingEnabled = enabled;

    cmnLog(__FILE__, __LINE__, MESS, "cmnReadLogConfiguration - isLoggingEnabled=%ld logOnConsole=%ld",
           enabled, console);
    return 1;
}

int cmnReadConfigurationInt(const char* keyPath, const char* name, unsigned int defaultValue,
                            unsigned int* value) {
    if (value != nullptr)
        *value = defaultValue;
    char key[256];
    if (keyPath == nullptr || name == nullptr || value == nullptr || strlen(keyPath) > 255 ||
        !BuildFullKey(keyPath, name, key)) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnReadConfigurationInt: software error");
        return 0;
    }
    const char* path = tolvan::ConfigurationFile();
    FILE* file = tolvan::OpenRegularStream(path, O_RDONLY, "r");
    if (file == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR,
               "cmnReadConfigurationInt: can't open file '%s'. Default value (%ld) assigned.", path,
               static_cast<long>(defaultValue));
        return 0;
    }
    size_t keyLength = strlen(key);
    char line[256];
    bool found = false;
    unsigned int number = 0;
    // A line longer than the buffer comes in pieces; each piece is examined on its own.
    while (!found && fgets(line, sizeof line, file) != nullptr)
        found = strncmp(line, key, keyLength) == 0 && ParseEqualsNumber(line + keyLength, &number);
    fclose(file);
    if (!found) {
        cmnLog(__FILE__, __LINE__, WARN,
               "cmnReadConfigurationInt: can't read '%s' value. Default value (%ld) assigned.", key,
               static_cast<long>(defaultValue));
        return 0;
    }
    *value = number;
    cmnLog(__FILE__, __LINE__, MESS, "cmnReadConfigurationInt: '%s'=%ld", key, static_cast<long>(number));
    return 1;
}

int cmnReadConfigurationString(const char* keyPath, const char* name, const char* defaultValue, char* value,
                               unsigned int* size) {
    if (defaultValue == nullptr || size == nullptr || *size == 0 || value == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnReadConfigurationString: software error");
        return 0;
    }
    unsigned int capacity = *size;
    CopyCut(value, capacity, defaultValue);
    char key[256];
    if (keyPath == nullptr || name == nullptr || !BuildFullKey(keyPath, name, key)) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnReadConfigurationString: software error");
        *size = static_cast<unsigned int>(strlen(value));
        return 0;
    }
    const char* path = tolvan::ConfigurationFile();
    FILE* file = tolvan::OpenRegularStream(path, O_RDONLY, "r");
    if (file == nullptr) {
        *size = static_cast<unsigned int>(strlen(value));
        cmnLog(__FILE__, __LINE__, ERROR,
               "cmnReadConfigurationString: can't open file '%s'. Default value (%s) assigned.", path, value);
        return 0;
    }
    size_t keyLength = strlen(key);
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof line, file) != nullptr) {
        if (strncmp(line, key, keyLength) != 0 || line[keyLength] != '=')
            continue;
        char* text = line + keyLength + 1;
        size_t length = 0;
        while (text[length] != '\0' && static_cast<unsigned char>(text[length]) >= 32 && text[length] != 127)
            ++length;
        text[length] = '\0';
        CopyCut(value, capacity, text);
        found = true;
    }
    fclose(file);
    *size = static_cast<unsigned int>(strlen(value));
    if (!found) {
        cmnLog(__FILE__, __LINE__, WARN,
               "cmnReadConfigurationString: can't read '%s' value. Default value (%s) assigned.", key, value);
        return 0;
    }
    cmnLog(__FILE__, __LINE__, MESS, "cmnReadConfigurationString: '%s'=%s", key, value);
    return 1;
}
