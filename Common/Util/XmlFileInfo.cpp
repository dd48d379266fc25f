#include "Util/XmlFileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

XmlFileInfo::XmlFileInfo() : XmlElementInfo(true) {}

XmlFileInfo::~XmlFileInfo() = default;

bool XmlFileInfo::Read(const std::string& text) {
    size_t pos = 0;
    return ReadAt(text, pos, false, 0);
}

bool XmlFileInfo::ReadFromFile(const std::string& path) {
    // Only a regular file is read: a pipe would wait for a writer, a device might never end.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::string text;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // The document stays as it was unless the whole file could be read.
    return ok && Read(text);
}

bool XmlFileInfo::Write(std::string& out) const {
    out.clear();
    return Write(out, 0);
}

bool XmlFileInfo::WriteToFile(const std::string& path) const {
    std::string text;
    Write(text);
    // Opened without waiting for a reader (a pipe) and changed only once it proves a regular file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A longer text gets its room first, and the old content is written over rather than emptied
    // first: a disk without room then refuses the write and leaves the old file whole.
    const off_t length = static_cast<off_t>(text.size());
    if (ok && length > info.st_size && ::posix_fallocate(fd, info.st_size, length - info.st_size) != 0) {
        [[maybe_unused]] const int restored = ::ftruncate(fd, info.st_size);
        ok = false;
    }
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && ::ftruncate(fd, length) == 0;
    return ::close(fd) == 0 && ok;
}
