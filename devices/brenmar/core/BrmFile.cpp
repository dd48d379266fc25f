#include "BrmFile.h"

#include "CheckedFile.h"
#include "OwnerOnlyFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brm {

CFile::~CFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_result = 0;
}

int CFile::Open(const char* path, int flags, CFile* unused) {
    (void)unused;
    if (m_fd >= 0)
        Close();
    if (path == nullptr || *path == '\0')
        return int(m_result = 0);
    if ((flags & modeCreate) != 0) {
        if ((flags & modeOwnerOnly) != 0)
            m_fd = CreateOwnerOnlyFile(path, OwnerOnlyMode::Truncate);
        else
            m_fd = OpenOutputFile(path, O_TRUNC, 0666);
    } else {
        // Only a regular file: a pipe or a device would never end a read.
        m_fd = OpenRegularFile(path, UINT64_MAX);
    }
    if (m_fd < 0)
        m_fd = -1;
    return int(m_result = m_fd >= 0 ? 1 : 0);
}

int CFile::Close() {
    if (m_fd < 0)
        return int(m_result = 0);
    ::close(m_fd);
    m_fd = -1;
    return int(m_result = 1);
}

int CFile::Read(char* buffer, int count) {
    if (buffer == nullptr || m_fd < 0)
        return int(m_result = -1);
    int total = 0;
    while (total < count) {
        const ssize_t n = ::read(m_fd, buffer + total, size_t(count - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return int(m_result = total > 0 ? total : -1);
        if (n == 0)
            break;
        total += int(n);
    }
    return int(m_result = total);
}

int CFile::Write(const char* buffer, int count) {
    if (buffer == nullptr || m_fd < 0)
        return int(m_result = -1);
    int total = 0;
    while (total < count) {
        const ssize_t n = ::write(m_fd, buffer + total, size_t(count - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return int(m_result = total > 0 ? total : -1);
        total += int(n);
    }
    return int(m_result = total);
}

long CFile::Seek(long offset, SeekPosition from) {
    if (m_fd < 0)
        return m_result = 0;
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    return m_result = long(::lseek(m_fd, off_t(offset), whence));
}

long CFile::GetLength() {
    if (m_fd < 0)
        return m_result = 0;
    struct stat info{};
    if (::fstat(m_fd, &info) != 0)
        return m_result = 0;
    return m_result = long(info.st_size);
}

} // namespace brm
