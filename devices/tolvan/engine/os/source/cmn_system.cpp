#include "cmn.h"

#include "TolvanFiles.h"
#include "TolvanPlatform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <mntent.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

static_assert(
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
    "the USB byte order conversions and the image byte order fix-ups are no-ops on little-endian hosts only");

namespace {

const char kBaseDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

unsigned int DefaultTickCount(void*) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long scale = static_cast<unsigned long long>(tolvan::TimeScale());
    unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ull * scale +
                            static_cast<unsigned long long>(now.tv_nsec) * scale / 1000000ull;
    return static_cast<unsigned int>(ms);
}

int DefaultSleep(void*, int milliseconds) {
    if (milliseconds < 0)
        return 0;
    long long nanoseconds = static_cast<long long>(milliseconds) * 1000000ll / tolvan::TimeScale();
    timespec wanted{static_cast<time_t>(nanoseconds / 1000000000ll),
                    static_cast<long>(nanoseconds % 1000000000ll)};
    return nanosleep(&wanted, nullptr) == 0 ? 1 : 0;
}

std::atomic<const CMN_CLOCK*> gClock{nullptr};

// Runs a program found on PATH (no shell) and hands its standard output to sink in chunks of at most
// 4095 bytes. Gives the program 10 seconds; false when it cannot be started.
template <typename Sink> bool RunCommand(const char* const* argv, char* buffer, Sink sink) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int started = posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (started != 0) {
        close(pipeEnds[0]);
        return false;
    }
    const unsigned int deadline = 10000u * static_cast<unsigned int>(tolvan::TimeScale());
    const unsigned int start = cmnGetTickCount();
    for (;;) {
        unsigned int elapsed = cmnGetTickCount() - start;
        if (elapsed >= deadline) {
            kill(child, SIGKILL);
            break;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        int ready = poll(&readable, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        ssize_t got = read(pipeEnds[0], buffer, 4095);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        buffer[got] = '\0';
        sink(buffer);
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// Values of /proc/meminfo in bytes; false when the file cannot be read.
struct MemInfo {
    long long total = -1, free = -1, active = -1, inactive = -1, unevictable = -1;
};

bool ReadMemInfo(MemInfo& info) {
    FILE* file = fopen("/proc/meminfo", "re");
    if (file == nullptr)
        return false;
    char line[256];
    while (fgets(line, sizeof line, file) != nullptr) {
        char key[64];
        long long kilobytes = 0;
        if (sscanf(line, "%63[^:]: %lld", key, &kilobytes) != 2)
            continue;
        long long bytes = kilobytes * 1024;
        if (strcmp(key, "MemTotal") == 0)
            info.total = bytes;
        else if (strcmp(key, "MemFree") == 0)
            info.free = bytes;
        else if (strcmp(key, "Active") == 0)
            info.active = bytes;
        else if (strcmp(key, "Inactive") == 0)
            info.inactive = bytes;
        else if (strcmp(key, "Unevictable") == 0)
            info.unevictable = bytes;
    }
    fclose(file);
    return info.free >= 0 && info.active >= 0 && info.inactive >= 0;
}

void CopyField(char (&field)[256], const char* text) {
    snprintf(field, sizeof field, "%s", text ? text : "");
}

} // namespace

// ---- Files -------------------------------------------------------------------------------------

int cmnCreateFile(int* fd, const char* path, unsigned int mode, CMN_FILE_ACTION action) {
    if (fd == nullptr || path == nullptr || mode > 2 ||
        (action != CMN_CREATE_ALWAYS && action != CMN_OPEN_EXISTING)) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnCreateFile: bad parameter(s)");
        return 0;
    }
    static const int kModes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int flags = kModes[mode];
    if (action == CMN_CREATE_ALWAYS)
        flags |= O_CREAT | O_TRUNC;
    // A pipe or a device in the file's place fails here instead of blocking.
    int opened = tolvan::OpenRegularFile(path, flags, 0660);
    if (opened < 0) {
        if (action == CMN_CREATE_ALWAYS)
            cmnLog(__FILE__, __LINE__, ERROR, "cmnCreateFile: creation of file %s failed", path);
        else
            cmnLog(__FILE__, __LINE__, ERROR, "cmnCreateFile: can't open %s ", path);
        return 0;
    }
    *fd = opened;
    return 1;
}

void cmnCloseFile(int fd) {
    if (fd >= 0)
        close(fd);
}

unsigned int cmnGetFileSize(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnGetFileSize: fstat failed");
        return 0;
    }
    // A size beyond 32 bits is no smaller size: callers refuse it as too big.
    if (static_cast<unsigned long long>(status.st_size) > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return static_cast<unsigned int>(status.st_size);
}

int cmnReadFile(int fd, unsigned char* buffer, unsigned int length, unsigned int* done) {
    ssize_t moved;
    do
        moved = read(fd, buffer, length);
    while (moved < 0 && errno == EINTR);
    if (moved < 0) {
        if (done != nullptr)
            *done = 0;
        cmnLog(__FILE__, __LINE__, ERROR, "cmnReadFile: read failed");
        return 0;
    }
    if (done != nullptr)
        *done = static_cast<unsigned int>(moved);
    return 1;
}

int cmnWriteFile(int fd, const unsigned char* buffer, unsigned int length, unsigned int* done) {
    ssize_t moved;
    do
        moved = write(fd, buffer, length);
    while (moved < 0 && errno == EINTR);
    if (moved < 0) {
        if (done != nullptr)
            *done = 0;
        cmnLog(__FILE__, __LINE__, ERROR, "cmnWriteFile: write failed");
        return 0;
    }
    if (done != nullptr)
        *done = static_cast<unsigned int>(moved);
    return 1;
}

int cmnCopyFile(const char* source, const char* destination) {
    int in = -1;
    int out = -1;
    if (source == nullptr || !cmnCreateFile(&in, source, 0, CMN_OPEN_EXISTING)) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnCopyFile: Cannot open file '%s'", source ? source : "");
        return 0;
    }
    // The destination is opened before it is emptied: when it is the source itself (by another
    // name or a link), emptying it would lose the bytes to be copied.
    struct stat from {}, to {};
    if (fstat(in, &from) != 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnCopyFile: Cannot read file '%s'", source);
        cmnCloseFile(in);
        return 0;
    }
    out = destination != nullptr ? tolvan::OpenRegularFile(destination, O_WRONLY | O_CREAT, 0660) : -1;
    const bool same = out >= 0 && fstat(out, &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino;
    if (out < 0 || same || ftruncate(out, 0) != 0) {
        if (out < 0 && destination != nullptr)
            cmnLog(__FILE__, __LINE__, ERROR, "cmnCreateFile: creation of file %s failed", destination);
        cmnLog(__FILE__, __LINE__, ERROR, "cmnCopyFile: Cannot open file '%s'",
               destination ? destination : "");
        cmnCloseFile(out);
        cmnCloseFile(in);
        return 0;
    }
    const unsigned long long whole = static_cast<unsigned long long>(from.st_size);
    unsigned int size = whole > INT_MAX ? 0xFFFFFFFFu : static_cast<unsigned int>(whole);
    int result = 1;
    unsigned char* buffer = nullptr;
    if (size > 0) {
        buffer = size <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(static_cast<int>(size))) : nullptr;
        unsigned int moved = 0;
        if (buffer == nullptr) {
            cmnLog(__FILE__, __LINE__, ERROR, "cmnCopyFile: Cannot alloc buffer'");
            result = 0;
        } else if (!cmnReadFile(in, buffer, size, &moved) || moved != size) {
            cmnLog(__FILE__, __LINE__, ERROR, "cmnCopyFile: Cannot read file '%s'", source);
            result = 0;
        } else if (!cmnWriteFile(out, buffer, size, &moved) || moved != size) {
            cmnLog(__FILE__, __LINE__, ERROR, "cmnCopyFile: Cannot write file '%s'", destination);
            result = 0;
        }
    }
    cmnFree(buffer);
    cmnCloseFile(in);
    cmnCloseFile(out);
    return result;
}

int cmnCreateSubDir(const char* path) {
    if (path == nullptr)
        return 0;
    if (mkdir(path, 0770) == 0)
        return 1;
    int error = errno;
    if (error == EEXIST) {
        cmnLog(__FILE__, __LINE__, MESS, "cmnCreateSubDir: directory -%s- already exists", path);
        return 1;
    }
    char text[128];
    cmnLog(__FILE__, __LINE__, ERROR, "cmnCreateSubDir: failed to create -%s- %s", path,
           strerror_r(error, text, sizeof text));
    return 0;
}

// ---- Libraries ---------------------------------------------------------------------------------

void* cmnLoadLibrary(const char* name) {
    if (name == nullptr || *name == '\0') {
        // An empty name would hand back the running program itself.
        cmnLog(__FILE__, __LINE__, WARN, "cmnLoadLibrary failed. Library '%s' error='%s'", "", "no name");
        return nullptr;
    }
    void* handle = nullptr;
    const char* loaded = name;
    // The whole path or no first attempt: a cut path could name another library.
    std::string path = std::string(tolvan::LibraryFolder()) + "/" + name;
    if (path.size() < PATH_MAX) {
        dlerror();
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            cmnLog(__FILE__, __LINE__, WARN, "cmnLoadLibrary failed. Library '%s' error='%s'", path.c_str(),
                   error ? error : "");
        } else {
            loaded = path.c_str();
        }
    }
    if (handle == nullptr) {
        dlerror();
        handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            cmnLog(__FILE__, __LINE__, WARN, "cmnLoadLibrary failed. Library '%s' error='%s'", name,
                   error ? error : "");
            return nullptr;
        }
    }
    cmnLog(__FILE__, __LINE__, MESS, "Library '%s' SUCCESSFULLY loaded handle=%p", loaded, handle);
    return handle;
}

void* cmnGetProcAddress(void* handle, const char* symbol) {
    // A null handle would search every library of the process.
    if (handle == nullptr || symbol == nullptr) {
        cmnLog(__FILE__, __LINE__, MESS, "cmnGetProcAddress failed for '%s'", symbol ? symbol : "");
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle, symbol);
    if (dlerror() != nullptr || address == nullptr) {
        cmnLog(__FILE__, __LINE__, MESS, "cmnGetProcAddress failed for '%s'", symbol);
        return nullptr;
    }
    return address;
}

int cmnFreeLibrary(void* handle) {
    if (handle == nullptr) {
        cmnLog(__FILE__, __LINE__, MESS, "cmnFreeLibrary failed. handle=%p error='%s'", handle,
               "null handle");
        return 0;
    }
    dlerror();
    if (dlclose(handle) != 0) {
        const char* error = dlerror();
        cmnLog(__FILE__, __LINE__, MESS, "cmnFreeLibrary failed. handle=%p error='%s'", handle,
               error ? error : "");
        return 0;
    }
    cmnLog(__FILE__, __LINE__, MESS, "Library handle=%p SUCCESSFULLY unloaded", handle);
    return 1;
}

// ---- Time --------------------------------------------------------------------------------------

void cmnSetClock(const CMN_CLOCK* clock) {
    gClock.store(clock, std::memory_order_release);
}

unsigned int cmnGetTickCount() {
    const CMN_CLOCK* clock = gClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock->tickCount(clock->context) : DefaultTickCount(nullptr);
}

int cmnSleep(int milliseconds) {
    const CMN_CLOCK* clock = gClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock->sleep(clock->context, milliseconds)
                            : DefaultSleep(nullptr, milliseconds);
}

int cmnSpin(int milliseconds) {
    const unsigned int start = cmnGetTickCount();
    if (milliseconds < 0)
        return 1;
    // Differences modulo 2^32 keep the wait whole across the tick's wrap.
    while (cmnGetTickCount() - start <= static_cast<unsigned int>(milliseconds)) {
    }
    return 1;
}

void cmnGetUTCTime(CMN_SYSTEM_TIME* time) {
    if (time == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnGetUTCTime: null pointer received");
        return;
    }
    time_t now = ::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    time->year = local.tm_year + 1900;
    time->month = local.tm_mon + 1;
    time->day = local.tm_mday;
    time->hour = local.tm_hour;
    time->minute = local.tm_min;
    time->second = local.tm_sec;
}

// ---- Byte order --------------------------------------------------------------------------------

uint16_t cmnUSBToHostShort(uint16_t value) {
    return value;
}
uint16_t cmnHostToUSBShort(uint16_t value) {
    return value;
}
uint32_t cmnUSBToHostLong(uint32_t value) {
    return value;
}
uint32_t cmnHostToUSBLong(uint32_t value) {
    return value;
}

int cmnGetHostByteOrder() {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return 1;
#elif __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return 2;
#else
    return 0;
#endif
}

int cmnGetOsType() {
    return 1;
}

// ---- Strings and numbers -----------------------------------------------------------------------

int cmnStringReplace(const char* search, const char* replace, const char* source, char* out) {
    if (search == nullptr || replace == nullptr || source == nullptr || out == nullptr)
        return 0;
    size_t searchLength = strlen(search);
    size_t replaceLength = strlen(replace);
    if (searchLength < replaceLength) {
        cmnLog(__FILE__, __LINE__, ERROR,
               "cmnStringReplace: replacing string > searching string not allowed");
        return 0;
    }
    char* write = out;
    const char* read = source;
    while (*read != '\0') {
        // An empty search string occurs nowhere.
        if (searchLength > 0 && strncmp(read, search, searchLength) == 0) {
            memcpy(write, replace, replaceLength);
            write += replaceLength;
            read += searchLength;
        } else {
            *write++ = *read++;
        }
    }
    *write = '\0';
    return 1;
}

void cmnStrRev(char* text) {
    if (text == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnReverseString: null pointer received");
        return;
    }
    size_t length = strlen(text);
    for (size_t i = 0; i < length / 2; ++i) {
        char c = text[i];
        text[i] = text[length - 1 - i];
        text[length - 1 - i] = c;
    }
}

int fromBaseX(int base, const char* digits, int* value) {
    if (value != nullptr)
        *value = 0;
    if (digits == nullptr || value == nullptr || base < 2 || base > 62)
        return 0;
    long long total = 0;
    for (const char* d = digits; *d != '\0'; ++d) {
        const char* found = strchr(kBaseDigits, *d);
        if (found == nullptr || found - kBaseDigits >= base)
            return 0;
        total = total * base + (found - kBaseDigits);
        if (total > INT_MAX)
            return 0;
    }
    *value = static_cast<int>(total);
    return 1;
}

int toBaseX(int base, int value, char* digits) {
    if (digits == nullptr)
        return 0;
    digits[0] = '\0';
    if (base < 2 || base > 62 || value < 0)
        return 0;
    int length = 0;
    do {
        digits[length++] = kBaseDigits[value % base];
        value /= base;
    } while (value > 0);
    digits[length] = '\0';
    cmnStrRev(digits);
    return 1;
}

double cmnMin(double a, double b) {
    return a < b ? a : b;
}
double cmnMax(double a, double b) {
    return a > b ? a : b;
}

// ---- Directories and system information --------------------------------------------------------

void cmnGetWorkingDirectory(char* out, int size) {
    if (out == nullptr || size < 1)
        return;
    out[0] = '\0';
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr)
        return;
    // Ends with a line break and is cut at 511 bytes, as the output of "pwd" was read.
    std::string text = std::string(folder) + "\n";
    free(folder);
    if (text.size() > 511)
        text.resize(511);
    snprintf(out, size_t(size), "%s", text.c_str());
}

const char* cmnGetHomeDirectory() {
    const char* home = getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    static const std::string fromPasswordEntry = [] {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
            found->pw_dir == nullptr)
            return std::string();
        return std::string(found->pw_dir);
    }();
    return fromPasswordEntry.empty() ? nullptr : fromPasswordEntry.c_str();
}

void cmnLogWorkingDirectory() {
    char folder[512];
    cmnGetWorkingDirectory(folder, sizeof folder);
    cmnLog(__FILE__, __LINE__, MESS, "Current working directory: %s", folder);
}

void cmnLogHomeDirectory() {
    const char* home = cmnGetHomeDirectory();
    cmnLog(__FILE__, __LINE__, MESS, "Current home directory: %s", home ? home : "");
}

void cmnLogDependencies() {
    char path[512];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length < 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnLogDependencies: _NSGetExecutablePath failed");
        return;
    }
    path[length] = '\0';
    cmnLog(__FILE__, __LINE__, MESS, "Current executable: %s", path);
}

void cmnLogOsInfo() {
    FILE* release = fopen("/etc/os-release", "re");
    if (release == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnLogOsInfo: popen(sw_vers) failed");
    } else {
        char text[1024] = {};
        char line[256];
        while (fgets(line, sizeof line, release) != nullptr && strlen(text) < sizeof text - 1)
            strncat(text, line, sizeof text - 1 - strlen(text));
        fclose(release);
        if (text[0] != '\0')
            cmnLog(__FILE__, __LINE__, MESS, "%s", text);
    }
    utsname names{};
    if (uname(&names) != 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnLogOsInfo: uname failed");
        return;
    }
    char system[256];
    snprintf(system, sizeof system, "%s %s", names.sysname, names.release);
    cmnLog(__FILE__, __LINE__, MESS, "OS: %s", system);
}

void cmnLogProcessorsInfo() {
    cmnLog(__FILE__, __LINE__, MESS, "ProcessorsInfo:");
    char* buffer = static_cast<char*>(cmnMalloc(4096));
    if (buffer == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnLogProcessorsInfo: not enough memory available");
        return;
    }
    int fd = open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnLogProcessorsInfo: open failed");
        cmnFree(buffer);
        return;
    }
    ssize_t got;
    while ((got = read(fd, buffer, 4095)) > 0) {
        buffer[got] = '\0';
        cmnLogString(buffer);
    }
    close(fd);
    cmnFree(buffer);
}

void cmnLogMemoryStatusInfo() {
    struct sysinfo system {};
    if (sysinfo(&system) != 0) {
        char text[128];
        cmnLog(__FILE__, __LINE__, ERROR, "cmnLogMemoryStatusInfo: sysctl failed %s",
               strerror_r(errno, text, sizeof text));
        return;
    }
    long long total = static_cast<long long>(system.totalram) * system.mem_unit;
    long long page = sysconf(_SC_PAGESIZE);
    long long used = -1;
    long long free = -1;
    MemInfo info;
    if (page > 0 && ReadMemInfo(info)) {
        used = info.active + info.inactive + (info.unevictable > 0 ? info.unevictable : 0);
        free = info.free;
    }
    cmnLog(__FILE__, __LINE__, MESS, "Memory : Total %lld  Used %lld  Free %lld  Page %lld", total, used,
           free, page);
}

void cmnLogHardDisksInfo() {
    cmnLog(__FILE__, __LINE__, MESS, "Available disks:");
    char* buffer = static_cast<char*>(cmnMalloc(4096));
    if (buffer == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnLogHardDisksInfo: not enough memory available");
        return;
    }
    static const char* const kDf[] = {"df", nullptr};
    if (!RunCommand(kDf, buffer, [](const char* chunk) { cmnLogString(chunk); }))
        cmnLog(__FILE__, __LINE__, ERROR, "cmnLogHardDisksInfo: popen failed");
    cmnFree(buffer);
}

void cmnLogHostByteOrder() {
    static const char* const kNames[] = {"unknown", "Little Endian", "Big Endian"};
    cmnLog(__FILE__, __LINE__, MESS, "Byte order: %s", kNames[cmnGetHostByteOrder()]);
}

int cmnGetMemStats(CMN_MEM_STATS* stats) {
    if (stats == nullptr)
        return 0;
    *stats = CMN_MEM_STATS{};
    MemInfo info;
    if (sysconf(_SC_PAGESIZE) <= 0 || !ReadMemInfo(info)) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnGetMemStats: cannot retrieve memory infos");
        return 0;
    }
    stats->free = static_cast<unsigned long long>(info.free);
    stats->used = static_cast<unsigned long long>(info.active + info.inactive +
                                                  (info.unevictable > 0 ? info.unevictable : 0));
    stats->total = stats->free + stats->used;
    return 1;
}

namespace {

// The sizes of a mounted file system, asked for in a child process so that one that does not answer
// (a hung network mount) cannot hold the caller; false when they did not come within 2 s.
bool FileSystemSizes(const char* folder, struct statvfs* space) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        struct statvfs found {};
        if (statvfs(folder, &found) == 0 && write(ends[1], &found, sizeof found) == ssize_t(sizeof found))
            _exit(0);
        _exit(1);
    }
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        return false;
    }
    const unsigned int bound = 2000u / static_cast<unsigned int>(tolvan::TimeScale()) + 1u;
    const unsigned int start = cmnGetTickCount();
    bool got = false;
    for (;;) {
        const unsigned int elapsed = (cmnGetTickCount() - start) / static_cast<unsigned int>(tolvan::TimeScale());
        if (elapsed >= bound)
            break;
        pollfd readable{ends[0], POLLIN, 0};
        const int ready = poll(&readable, 1, int(bound - elapsed));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0)
            got = read(ends[0], space, sizeof *space) == ssize_t(sizeof *space);
        break;
    }
    close(ends[0]);
    if (got) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return true;
    }
    kill(child, SIGKILL);
    // A child held by its file system past the kill is left to end on its own.
    for (int tries = 0; tries < 100 && waitpid(child, nullptr, WNOHANG) == 0; ++tries)
        usleep(1000);
    return false;
}

} // namespace

int cmnGetDiskStats(const char* device, CMN_DISK_STATS* stats) {
    if (stats == nullptr)
        return 0;
    *stats = CMN_DISK_STATS{};
    if (device == nullptr)
        return 0;
    FILE* mounts = setmntent("/proc/self/mounts", "re");
    if (mounts == nullptr)
        return 0;
    int result = 0;
    mntent entry{};
    char buffer[4096];
    while (getmntent_r(mounts, &entry, buffer, sizeof buffer) != nullptr) {
        cmnLog(__FILE__, __LINE__, MESS, "Found device %s", entry.mnt_fsname);
        if (strcmp(entry.mnt_fsname, device) != 0)
            continue;
        CopyField(stats->device, entry.mnt_fsname);
        CopyField(stats->fileSystemType, entry.mnt_type);
        CopyField(stats->mountPoint, entry.mnt_dir);
        struct statvfs space {};
        if (FileSystemSizes(entry.mnt_dir, &space)) {
            unsigned long long block = space.f_frsize;
            stats->total = block * space.f_blocks;
            stats->available = block * space.f_bavail;
            stats->used = stats->total - block * space.f_bfree;
        }
        result = 1;
        break;
    }
    endmntent(mounts);
    return result;
}

int cmnLockMemory(void*, int) {
    cmnLog(__FILE__, __LINE__, ERROR,
           "cmnLockMemory, under Linux you must be superuser to lock memory, so for the moment this is not "
           "implemented");
    return 0;
}

int cmnUnlockMemory(void*, int) {
    cmnLog(__FILE__, __LINE__, ERROR,
           "cmnUnlockMemory, under Linux you must be supeuser to lock memory, so for the moment this is not "
           "implemented");
    return 0;
}

int cmnSetCurrentProcessWorkingSetSize() {
    cmnLog(__FILE__, __LINE__, ERROR,
           "cmnSetCurrentProcessWorkingSetSize: under Linux you must be supeuser to lock memory, so for the "
           "moment "
           "this is not implemented");
    return 0;
}
