// The transport's debug log. Records go to a regular file of the process's own user, never through
// a symbolic link; each is appended whole under one lock.

#include "UsbLog.h"

#include "MorrowPlatform.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define MRL_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex g_recordLock;
std::once_flag g_decided;
std::atomic<bool> g_on{false};

std::string LogPath() {
    return morrow::DebugDir() + "mrlusb.log";
}

void Decide() {
    std::call_once(g_decided, [] {
        struct stat st{};
        const std::string path = LogPath();
        g_on = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    });
}

// Opens the log for appending: a regular file of this user, created owner-only.
int OpenLog() {
    const std::string path = LogPath();
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        return fd;
    }
    // Never waits on a pipe put in the log's place: it is refused below, as any other kind is.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int Record(const char* text) {
    if (!g_on)
        return 0;
    char stamp[64] = {};
    const time_t now = time(nullptr);
    ctime_r(&now, stamp);
    stamp[strcspn(stamp, "\n")] = '\0';
    // A text too long for the line is cut so that the line still ends.
    char line[3072];
    const int n = std::snprintf(line, sizeof line - 2, "[mrlusb]%s %s", stamp, text);
    if (n < 0)
        return 0;
    size_t length = std::min(size_t(n), sizeof line - 3);
    line[length++] = '\r';
    line[length++] = '\n';
    std::lock_guard<std::mutex> lock(g_recordLock);
    // Switched off since the record was made: the log is gone and stays gone.
    if (!g_on)
        return 0;
    const int fd = OpenLog();
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, line, length) == ssize_t(length);
    ::close(fd);
    return written ? 1 : 0;
}

} // namespace

MRL_EXPORT bool FileExists(char* path) {
    if (path == nullptr)
        return false;
    // Opened without waiting for a writer: a pipe opens for reading at once.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

MRL_EXPORT bool IsLogMode() {
    Decide();
    return g_on;
}

MRL_EXPORT int WriteLog(const char* format, ...) {
    if (format == nullptr || !IsLogMode())
        return 0;
    char text[3072];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return Record(text);
}

MRL_EXPORT int WriteLogToFile(const char* text) {
    return text != nullptr && IsLogMode() ? Record(text) : 0;
}

MRL_EXPORT void WriteLog_init() {}
MRL_EXPORT void WrietLog_uninit() {}

namespace mrlusb {

void SetLogMode(bool on) {
    Decide();
    if (on) {
        g_on = true;
        Record("------------------------------------");
        Record("LOG MODE START");
        Record("------------------------------------");
    } else {
        g_on = false;
        std::lock_guard<std::mutex> lock(g_recordLock);
        ::unlink(LogPath().c_str());
    }
}

} // namespace mrlusb
