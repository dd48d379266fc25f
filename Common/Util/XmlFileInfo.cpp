#include "Util/XmlFileInfo.h"
#include "Util/PositionedIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // Read access lets a write that stops short put the old bytes back; a file that may only be
    // written is written without that.
    const int flags = O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const off_t length = static_cast<off_t>(text.size());
    const off_t oldSize = ok ? info.st_size : 0;
    // The old bytes the new text goes over, to be put back when the write stops short.
    std::string old;
    const bool canRestore =
        ok && QDR::ReadAt(fd, 0, static_cast<size_t>(std::min<off_t>(length, oldSize)), old);
    // A longer text gets its room first, and the old content is written over rather than emptied
    // first: a disk without room then refuses the write and leaves the old file whole.
    if (ok && length > oldSize && ::posix_fallocate(fd, oldSize, length - oldSize) != 0) {
        [[maybe_unused]] const int restored = ::ftruncate(fd, oldSize);
        ok = false;
    } else if (ok) {
        size_t done = 0;
        if (!QDR::WriteAt(fd, 0, text, done) || ::ftruncate(fd, length) != 0) {
            // Back to the old file: the old bytes where new ones went, the old length.
            if (canRestore) {
                size_t restored = 0;
                QDR::WriteAt(fd, 0, old.substr(0, std::min(done, old.size())), restored);
            }
            [[maybe_unused]] const int cut = ::ftruncate(fd, oldSize);
            ok = false;
        }
    }
    return ::close(fd) == 0 && ok;
}
