#include "OwnerOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brm {

int CreateOwnerOnlyFile(const char* path, OwnerOnlyMode mode) {
    if (path == nullptr || *path == '\0')
        return -1;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OwnerOnlyMode::Append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path, flags, 0600);
    if (fd < 0)
        return -1;
    // A file of another owner keeps its permissions: nothing is written into it.
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace brm
