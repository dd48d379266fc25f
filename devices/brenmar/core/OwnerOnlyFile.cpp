#include "OwnerOnlyFile.h"

#include "CheckedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brm {

int CreateOwnerOnlyFile(const char* path, OwnerOnlyMode mode, bool report) {
    int fd = OpenOutputFile(path, mode == OwnerOnlyMode::Append ? O_APPEND : O_TRUNC, 0600, report);
    if (fd < 0)
        return -1;
    // Never on the standard descriptors: a write meant for them would land in the file.
    if (fd <= 2) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        if (moved < 0)
            return -1;
        fd = moved;
    }
    // A file of another owner keeps its permissions: nothing is written into it.
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace brm
