#include "CheckedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace brm {
namespace {

void ToStandardError(const char* line) { std::fprintf(stderr, "%s\n", line); }

std::mutex gRefusalMutex;
RefusalSink gSink = ToStandardError;

// Made at its first use: a library's load-time code may refuse a file before this file's own
// globals are made.
std::string& LastRefusal() {
    static std::string last;
    return last;
}

// A file that opens ends a run of refusals: the next refusal is reported again.
void Opened() {
    std::lock_guard<std::mutex> lock(gRefusalMutex);
    LastRefusal().clear();
}

void Blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int OpenRegular(const char* path, int access, uint64_t limit, uint64_t* size, FileState* state, bool report) {
    FileState ignored;
    FileState& result = state != nullptr ? *state : ignored;
    result = FileState::Missing;
    if (path == nullptr || *path == '\0')
        return -1;
    const int fd = ::open(path, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    const char* why = nullptr;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        why = "not a regular file";
    else if (uint64_t(info.st_size) > limit)
        why = "larger than the size allowed";
    if (why != nullptr) {
        ::close(fd);
        result = FileState::Refused;
        if (report)
            ReportRefusedFile(path, why);
        return -1;
    }
    Blocking(fd);
    Opened();
    if (size != nullptr)
        *size = uint64_t(info.st_size);
    result = FileState::Opened;
    return fd;
}

} // namespace

void SetRefusalSink(RefusalSink sink) {
    std::lock_guard<std::mutex> lock(gRefusalMutex);
    gSink = sink != nullptr ? sink : ToStandardError;
}

void ReportRefusedFile(const char* path, const char* why) {
    char line[600];
    std::snprintf(line, sizeof line, "ERROR: file %s refused: %s", path != nullptr ? path : "", why);
    RefusalSink sink;
    {
        std::lock_guard<std::mutex> lock(gRefusalMutex);
        if (LastRefusal() == line)
            return;
        LastRefusal() = line;
        sink = gSink;
    }
    sink(line);
}

int OpenRegularFile(const char* path, uint64_t limit, uint64_t* size, FileState* state, bool report) {
    return OpenRegular(path, O_RDONLY, limit, size, state, report);
}

bool OpensAsRegularFile(const char* path, uint64_t limit) {
    const int fd = OpenRegularFile(path, limit);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int OpenRegularFileForUpdate(const char* path) {
    return OpenRegular(path, O_RDWR, UINT64_MAX, nullptr, nullptr, true);
}

FileState ReadRegularFile(const char* path, uint64_t limit, std::string& data) {
    data.clear();
    FileState state;
    uint64_t size = 0;
    const int fd = OpenRegularFile(path, limit, &size, &state);
    if (fd < 0)
        return state;
    // A file that grows while it is read is still read no further than the limit.
    data.resize(size_t(size));
    size_t done = 0;
    for (;;) {
        if (done == data.size()) {
            if (data.size() > limit)
                break;
            data.resize(std::min<uint64_t>(data.size() + 4096, limit + 1));
            if (done == data.size())
                break;
        }
        const ssize_t n = ::read(fd, &data[done], data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    data.resize(done);
    if (done > limit) {
        data.clear();
        ReportRefusedFile(path, "larger than the size allowed");
        return FileState::Refused;
    }
    return FileState::Opened;
}

const char* RefusalOf(const char* path) {
    struct stat info {};
    if (path == nullptr || ::lstat(path, &info) != 0)
        return nullptr;
    if (S_ISLNK(info.st_mode))
        return "a link";
    return S_ISREG(info.st_mode) ? nullptr : "not a regular file";
}

int OpenRegularPath(const char* path, int flags, mode_t mode, bool report) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        if (report && error == ELOOP)
            ReportRefusedFile(path, "a link");
        else if (report && (error == ENXIO || error == EISDIR))
            ReportRefusedFile(path, "not a regular file");
        errno = error;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (report)
            ReportRefusedFile(path, "not a regular file");
        errno = EINVAL;
        return -1;
    }
    Blocking(fd);
    Opened();
    return fd;
}

FILE* OpenRegularStream(const char* path, int flags, const char* mode, mode_t permissions, bool report) {
    const int fd = OpenRegularPath(path, flags, permissions, report);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, mode);
    if (file == nullptr)
        ::close(fd);
    return file;
}

int OpenOutputFile(const char* path, int flags, mode_t mode, bool report) {
    return OpenRegularPath(path, O_WRONLY | O_CREAT | O_NOFOLLOW | flags, mode, report);
}

bool ReplaceRegularFile(const char* path, const std::string& data, mode_t mode) {
    if (path == nullptr || *path == '\0')
        return false;
    struct stat old {};
    const bool replacing = ::lstat(path, &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) {
        ReportRefusedFile(path, S_ISLNK(old.st_mode) ? "a link" : "not a regular file");
        return false;
    }
    const std::string temporary = std::string(path) + ".tmp";
    const int fd = OpenOutputFile(temporary.c_str(), O_TRUNC, mode);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    if (ok && replacing)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok)
        ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), path) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace brm
