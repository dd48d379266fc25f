#include "Logging/Utility.h"

#include "BlowFish/BlowFish.h"
#include "IniFile/IniFile.h"
#include "Logging/LogCipherKeys.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

// The module's own handle, under which its exit handlers are registered (provided by the runtime).
extern "C" void* __dso_handle;

// Defined (answering non-zero) by a module that is never unloaded, such as the core and a program:
// its utility log then stays for the process, since threads that still log may hold it while the
// process ends. Modules that are unloaded leave it undefined and free the log with themselves.
extern "C" __attribute__((weak, visibility("hidden"))) int QdrUtilityLogKeptUntilExit();

namespace QDR::Logging::Utility {

namespace {

constexpr const char* UtilityLogName = "UMemVw";
#ifndef QDR_COMMON_MORROW_PLUGIN_BUILD
constexpr const char* DefaultIniPath = "/Quandor/Logging/Default.ini";
constexpr const char* IniPathVariable = "PELLIX_UTILITY_LOG_INI";
#endif
constexpr const char* RemoteIniPath = "/Quandor/Logging/PellixRemote/PellixRemoteLogging.ini";
constexpr uint32_t DefaultRecordCount = 10000;
constexpr uint32_t DefaultRecordLength = 1028;

// The utility log of this module.
struct UtilityLog {
    UtilitySharedLogger shared;
    UtilityLogger logger;
    UtilityLog() {
        OpenSharedMemLoggingForUtility(shared);
        logger.m_SharedLogger = &shared;
    }
};

// Constant-initialised: valid before any initialiser of the module has run and after every
// destructor, until the module is unmapped.
constinit std::atomic<bool> g_Released{false};

// Owns the log and frees it (ring and counter mappings included) when the module is unloaded or
// the process ends. Its destructor is registered before any other static object of the module is
// made (see RegisterUtilityLogRelease), so it runs after all of theirs: their destructors still log.
struct UtilityLogOwner {
    UtilityLog* log = nullptr;
    ~UtilityLogOwner() {
        g_Released.store(true, std::memory_order_release);
        if (&QdrUtilityLogKeptUntilExit != nullptr && QdrUtilityLogKeptUntilExit() != 0)
            return; // later callers get the detached logger; holders keep a live one
        delete std::exchange(log, nullptr);
    }
};

UtilityLogOwner& Owner() {
    static UtilityLogOwner owner;
    return owner;
}

__attribute__((constructor(101))) void RegisterUtilityLogRelease() { Owner(); }

// What callers get once the log is gone: a logger without a ring, which logs nothing. It holds a
// counter mapping of its own, so it is made only when asked for and freed again right after the
// destructor that asked for it has finished (a handler registered while the module's handlers run
// is run next); a later caller gets a new one.
constinit std::mutex g_DetachedMutex;
alignas(UtilityLogger) unsigned char g_DetachedStorage[sizeof(UtilityLogger)];
UtilityLogger* g_Detached = nullptr;

static_assert(std::is_trivially_destructible_v<std::mutex>, "the mutex must outlive every destructor");

void DestroyDetached(void*) {
    std::lock_guard lock(g_DetachedMutex);
    if (g_Detached != nullptr)
        std::exchange(g_Detached, nullptr)->~UtilityLogger();
}

UtilityLogger& Detached() {
    std::lock_guard lock(g_DetachedMutex);
    if (g_Detached == nullptr) {
        g_Detached = new (g_DetachedStorage) UtilityLogger();
        __cxxabiv1::__cxa_atexit(DestroyDetached, nullptr, &__dso_handle);
    }
    return *g_Detached;
}

} // namespace

namespace {

// The fixed path, or the value of its variable when that is set and not empty.
std::string FixedPath(const char* variable, const char* path) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(path);
}

} // namespace

std::string GetUtilityLogIniPath() {
#ifdef QDR_COMMON_MORROW_PLUGIN_BUILD
    // The Morrow plug-in's copy reads the remote-service settings file.
    return GetPellixRemoteLoggingIniPath();
#else
    return FixedPath(IniPathVariable, DefaultIniPath);
#endif
}

std::string GetPellixRemoteLoggingIniPath() {
    return FixedPath(PellixRemoteLoggingIniVariable, RemoteIniPath);
}

void GetMemoryConstants(std::string& name, uint32_t& recordCount, uint32_t& recordLength) {
    GetMemoryConstants(GetUtilityLogIniPath(), name, recordCount, recordLength);
}

void GetMemoryConstants(const std::string& iniPath, std::string& name, uint32_t& recordCount, uint32_t& recordLength) {
    name = UtilityLogName;
    recordCount = DefaultRecordCount;
    recordLength = DefaultRecordLength;
    try {
        // The ini reader creates a missing file; a missing settings file just means the defaults.
        const std::string& path = iniPath;
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            return;
        IniFile::IniFile ini(path);
        int32_t count = ini.GetInt("Logging", "NumberOfRecords", int32_t(DefaultRecordCount));
        int32_t length = ini.GetInt("Logging", "LengthOfRecord", int32_t(DefaultRecordLength));
        // Negative numbers make no ring; the ring itself clamps the count.
        recordCount = count < 0 ? DefaultRecordCount : uint32_t(count);
        recordLength = length < 0 ? DefaultRecordLength : uint32_t(length);
    } catch (...) {
        // An unreadable settings file leaves the defaults.
    }
}

bool OpenSharedMemLoggingForUtility(UtilitySharedLogger& log) {
    return OpenSharedMemLoggingForUtility(log, GetUtilityLogIniPath());
}

bool OpenSharedMemLoggingForUtility(UtilitySharedLogger& log, const std::string& iniPath) {
    try {
        std::string name;
        uint32_t recordCount = 0;
        uint32_t recordLength = 0;
        GetMemoryConstants(iniPath, name, recordCount, recordLength);
        log.OpenGlobalOrLocal(name.c_str(), recordCount, recordLength);
        log.m_MemoryLogger.SetLoggingToDisk(nullptr, nullptr);
        LogCipherKeys::Key key = LogCipherKeys::UtilityKey();
        log.m_MemoryLogger.setEncrypter(BlowFish::CBlowFish(key.data(), key.size(), BlowFish::SBlock()));
    } catch (...) {
        // The utility log is best effort: without it the module still runs.
    }
    return true;
}

UtilityLogger& GetUtilityLogger() {
    if (g_Released.load(std::memory_order_acquire))
        return Detached();
    // The owner first: its release is then registered before the log exists.
    UtilityLogOwner& owner = Owner();
    static UtilityLog* const log = owner.log = new UtilityLog();
    return log->logger;
}

namespace {

// The log is opened when the module is loaded, so that its ring is there for the log viewer from
// then on; a load-time initialiser that logs earlier opens it on its own first use.
__attribute__((constructor(102))) void OpenUtilityLogAtLoad() {
    try {
        GetUtilityLogger();
    } catch (...) {
        // Out of memory while loading: the first use tries again.
    }
}

} // namespace

} // namespace QDR::Logging::Utility
