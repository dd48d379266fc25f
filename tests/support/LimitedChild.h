#pragma once
// A call made in a child process whose files may not grow past a limit: a full disk, or a write
// cut part-way, without touching the test process's own limits.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <functional>
#include <thread>

namespace pellix::test {

// Runs `body` in a child whose files may not grow past `limit` bytes (SIGXFSZ ignored, so a
// write past it fails) and answers its result: INT_MIN when the child died or did not end within
// 60 s, INT_MIN + 1 when the limit could not be set.
inline long InALimitedChild(rlim_t limit, const std::function<long()>& body) {
    int channel[2];
    if (::pipe(channel) != 0)
        return INT_MIN;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{limit, limit};
        const long result = ::setrlimit(RLIMIT_FSIZE, &cap) == 0 ? body() : long(INT_MIN) + 1;
        (void)!::write(channel[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(channel[1]);
    long result = INT_MIN;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(channel[0]);
            return INT_MIN;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (::read(channel[0], &result, sizeof result) != ssize_t(sizeof result))
        result = INT_MIN;
    ::close(channel[0]);
    return result;
}

} // namespace pellix::test
