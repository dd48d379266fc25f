#include "Util/BoundedWrite.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QDR {

std::chrono::milliseconds PipeWriteStallBound() {
    const char* text = std::getenv("PELLIX_PIPE_WRITE_WAIT_MS");
    char* end = nullptr;
    const long value = text != nullptr ? std::strtol(text, &end, 10) : 0;
    return text != nullptr && end != text && *end == '\0' && value > 0 ? std::chrono::milliseconds(value)
                                                                         : std::chrono::milliseconds(30000);
}

bool WriteAllBounded(int fd, const void* data, size_t count, std::chrono::milliseconds stall) {
    struct stat info {};
    const bool waits = ::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
    const int flags = waits ? ::fcntl(fd, F_GETFL) : -1;
    if (waits && flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool written = true;
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && waits && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            int answered;
            do
                answered = ::poll(&ready, 1, static_cast<int>(stall.count()));
            while (answered < 0 && errno == EINTR);
            if (answered > 0 && (ready.revents & POLLOUT) != 0)
                continue;
        }
        written = false;
        break;
    }
    if (waits && flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, flags);
    return written;
}

} // namespace QDR
