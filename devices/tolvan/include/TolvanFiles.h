#pragma once
// Opening a named file that must be a regular one: a FIFO, a device or a folder in its place is
// refused at once instead of blocking or being read without end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tolvan {

// open(2) with O_NONBLOCK, then the kind taken from what was opened (nothing can be swapped in
// between); -1 with errno set (EINVAL for anything but a regular file). The descriptor is blocking
// again when it is returned.
inline int OpenRegularFile(const char* path, int flags, mode_t mode = 0600) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

// The same as a stdio stream; mode is fdopen's ("r", "a", ...).
inline FILE* OpenRegularStream(const char* path, int flags, const char* mode, mode_t permissions = 0600) {
    const int fd = OpenRegularFile(path, flags, permissions);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, mode);
    if (file == nullptr)
        ::close(fd);
    return file;
}

} // namespace tolvan
