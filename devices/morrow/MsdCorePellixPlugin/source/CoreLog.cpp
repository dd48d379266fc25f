// Debug-log records go to regular files of the process's own user, never through a link; each is
// appended whole under one lock.

#include "CoreLog.h"

#include "CheckedFile.h"
#include "MorrowPlatform.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define CORE_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex g_logmt;
std::once_flag g_decided;
std::atomic<bool> g_logflag{false};
char g_logdir[256] = {};
char g_Location[256] = {};
std::mutex g_locationLock;

struct Label {
    const char* name;
    std::atomic<unsigned long> thread{0};
    std::atomic<bool> claimed{false};
};
Label g_labels[4] = {{"app"}, {"scan"}, {"ip"}, {"cmp"}};

std::string Folder() {
    return g_logdir[0] != '\0' ? std::string(g_logdir) + "/" : morrow::DebugDir();
}

void Decide() {
    std::call_once(g_decided, [] {
        struct stat st{};
        const std::string path = Folder() + "msdcore.log";
        g_logflag = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    });
}

int OpenLog(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        return fd;
    }
    fd = brm::OpenRegularPath(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW, 0600, false);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Stamp() {
    char stamp[64] = {};
    const time_t now = time(nullptr);
    ctime_r(&now, stamp);
    stamp[strcspn(stamp, "\n")] = '\0';
    return stamp;
}

int Append(const char* file, const char* line, size_t length) {
    std::lock_guard<std::mutex> lock(g_logmt);
    // Switched off since the record was made: the log is gone and stays gone.
    if (!g_logflag)
        return 0;
    const int fd = OpenLog(Folder() + file);
    if (fd < 0)
        return 0;
    const bool ok = ::write(fd, line, length) == ssize_t(length);
    ::close(fd);
    return ok ? 1 : 0;
}

// One record "<time> [<label>]<prefix><text>\r\n" (or "<time> <text>\r\n" without a label).
int Record(const char* file, const char* prefix, bool labelled, const char* format, va_list args) {
    if (format == nullptr || !IsLogMode())
        return 0;
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    char line[3072];
    const int n = labelled ? std::snprintf(line, sizeof line, "%s [%s]%s%s\r\n", Stamp().c_str(),
                                           id2str(static_cast<unsigned long>(pthread_self())), prefix, text)
                           : std::snprintf(line, sizeof line, "%s %s\r\n", Stamp().c_str(), text);
    if (n < 0)
        return 0;
    return Append(file, line, std::min(size_t(n), sizeof line - 1));
}

void Claim(int index) {
    g_labels[index].thread = static_cast<unsigned long>(pthread_self());
    g_labels[index].claimed = true;
}

int Plain(const char* format, ...) __attribute__((format(printf, 1, 2)));
int Plain(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Record("msdcore.log", "", true, format, args);
    va_end(args);
    return n;
}

} // namespace

CORE_EXPORT bool FileExists(char* path) {
    // A pipe or a device never opens: it would wait for a writer.
    const int fd = brm::OpenRegularPath(path, O_RDONLY, 0, false);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

CORE_EXPORT bool IsLogMode() {
    Decide();
    return g_logflag;
}

CORE_EXPORT int WriteLog(char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Record("msdcore.log", "", true, format, args);
    va_end(args);
    return n;
}

CORE_EXPORT int WriteErrorLog(char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Record("msdcore.log", "[ERROR]", true, format, args);
    va_end(args);
    return n;
}

CORE_EXPORT int WriteCmdLog(char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Record("driver_cmd.log", "", true, format, args);
    va_end(args);
    return n;
}

CORE_EXPORT int WriteCmdLog2(char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Record("driver_cmd2.log", "", false, format, args);
    va_end(args);
    return n;
}

CORE_EXPORT void WriteLog_init() { Claim(0); }
CORE_EXPORT void WriteLog_init_scan() { Claim(1); }
CORE_EXPORT void WriteLog_init_ip() { Claim(2); }
CORE_EXPORT void WriteLog_init_cmp() { Claim(3); }
CORE_EXPORT void WrietLog_uninit() {}

CORE_EXPORT const char* id2str(unsigned long thread) {
    for (const Label& label : g_labels)
        if (label.claimed && label.thread == thread)
            return label.name;
    return "unknown";
}

CORE_EXPORT const char* GetCurrentLocation() {
    return g_Location;
}

namespace msdcore {

void ReportRefusal(const char* line) {
    Print("%s\r\n", line);
    WriteErrorLog(const_cast<char*>("%s"), line);
}

// Files refused by name are reported on the standard output and in the debug log.
__attribute__((constructor)) void ReportRefusalsHere() {
    brm::SetRefusalSink(&ReportRefusal);
}

void SetLocationText(const char* dir) {
    // A folder cut to fit would name another folder: a location too long is refused, and the
    // companions come from beside this library.
    const bool tooLong = dir != nullptr && strnlen(dir, sizeof g_Location) == sizeof g_Location;
    {
        std::lock_guard<std::mutex> lock(g_locationLock);
        std::memset(g_Location, 0, sizeof g_Location);
        if (dir != nullptr && !tooLong)
            std::memcpy(g_Location, dir, strnlen(dir, sizeof g_Location - 1));
    }
    if (tooLong) {
        Print("ERROR: location %.64s... is too long\r\n", dir);
        WriteErrorLog(const_cast<char*>("location %.64s... is too long"), dir);
    }
}

void SetLogSwitch(bool on) {
    Decide();
    if (on) {
        g_logflag = true;
        Plain("------------------------------------");
        Plain("LOG MODE START");
        Plain("------------------------------------");
    } else {
        g_logflag = false;
        std::lock_guard<std::mutex> lock(g_logmt);
        ::unlink((Folder() + "msdcore.log").c_str());
    }
}

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace msdcore

extern "C" CORE_EXPORT const char* msd_error(long code) {
    static const struct {
        long code;
        const char* name;
    } names[] = {{0, "MSD_OK"}, {1, "MSD_NOPAGE"}, {2, "MSD_NODEVICE"}, {3, "MSD_BADPARMNO"}, {4, "MSD_BADFILE"},
                 {5, "MSD_BADPARM"}, {6, "MSD_NOPAPER"}, {7, "MSD_JAM"}, {8, "MSD_COVEROPEN"}, {9, "MSD_POWERON"},
                 {10, "MSD_BADFILE0"}, {11, "MSD_BADFILE1"}, {12, "MSD_COUNTONLY"}, {13, "MSD_COUNTMISS"},
                 {14, "MSD_ABORTED"}, {15, "MSD_RESFAIL"}, {16, "MSD_NOTREADY"}, {17, "MSD_HARDERROR"},
                 {18, "MSD_NOTSELECTED"}, {19, "MSD_NEWFILE"}, {20, "MSD_DOUBLEFEED"}, {21, "MSD_SKEWFEED"},
                 {22, "MSD_FILMEND"}, {23, "MSD_NOCAMERA"}, {24, "MSD_BADLOGFILE"}, {25, "MSD_FILMERROR"},
                 {26, "MSD_NOMEM"}, {27, "MSD_UNKNOWN"}, {28, "MSD_ENDOFPAGE"}, {29, "MSD_CANCEL"},
                 {30, "MSD_NOCARTRIDGE"}, {31, "MSD_COUNTMISSTOOMANY"}, {32, "MSD_COUNTMISSTOOFEW"},
                 {33, "MSD_STAPLEDETECTED"}, {34, "MSD_DELIVERYFULL"}, {35, "MSD_DETECTED_BATCHSEP"},
                 {36, "MSD_COMM"}, {37, "MSD_SCANNER_NOMEM"}, {38, "MSD_FEEDERRORDETECTED"},
                 {39, "MSD_CONNECT_ERROR_WIFI"}, {40, "MSD_CONNECT_ERROR_USB"}, {1000, "MSD_SOFTWARE"},
                 {1001, "MSD_NOTFINDMODULE"}, {1002, "MSD_DRIVERBUSY"}, {1003, "MSD_SEQUENCEERR"}};
    for (const auto& n : names)
        if (n.code == code)
            return n.name;
    return "unknown";
}
