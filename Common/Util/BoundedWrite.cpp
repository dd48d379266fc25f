#include "Util/BoundedWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QDR {

namespace {

constexpr long long PollSliceMs = 100;

// While it lives, a write into a channel whose reader has gone fails with EPIPE and raises no
// signal that would end the process: the signal is held back for the thread, and the one the
// write raised is taken before it is let through again.
class NoBrokenPipeSignal {
public:
    NoBrokenPipeSignal() {
        sigemptyset(&m_Pipe);
        sigaddset(&m_Pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_WasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        m_Blocked = ::pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Previous) == 0;
    }
    ~NoBrokenPipeSignal() {
        if (!m_Blocked)
            return;
        sigset_t pending;
        sigemptyset(&pending);
        if (!m_WasPending && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (::sigtimedwait(&m_Pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
    }
    NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
    NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

private:
    sigset_t m_Pipe;
    sigset_t m_Previous;
    bool m_WasPending = false;
    bool m_Blocked = false;
};

} // namespace

std::chrono::milliseconds PipeWriteStallBound() {
    const char* text = std::getenv("PELLIX_PIPE_WRITE_WAIT_MS");
    char* end = nullptr;
    const long value = text != nullptr ? std::strtol(text, &end, 10) : 0;
    return text != nullptr && end != text && *end == '\0' && value > 0 ? std::chrono::milliseconds(value)
                                                                         : std::chrono::milliseconds(30000);
}

bool WriteAllBounded(int fd, const void* data, size_t count, std::chrono::milliseconds stall) {
    using Clock = std::chrono::steady_clock;
    struct stat info {};
    // Only a regular file is sure to take every byte: anything else (a pipe, a socket, a terminal
    // or another device) is written without blocking, and waited on for at most the bound.
    const bool waits = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
    std::optional<NoBrokenPipeSignal> noSignal;
    if (waits)
        noSignal.emplace();
    const int flags = waits ? ::fcntl(fd, F_GETFL) : -1;
    if (waits && flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool written = true;
    // The bound counts from the last byte taken.
    auto deadline = Clock::now() + stall;
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            deadline = Clock::now() + stall;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && waits && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left > 0) {
                // Waited on in short slices: a terminal makes room without waking the writer.
                pollfd ready{fd, POLLOUT, 0};
                const int answered = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, PollSliceMs)));
                // Ready, or woken early: try again; the deadline ends the wait.
                if (answered > 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
                    (ready.revents & POLLOUT) == 0) {
                    written = false;
                    break;
                }
                continue;
            }
        }
        written = false;
        break;
    }
    if (waits && flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, flags);
    return written;
}

} // namespace QDR
