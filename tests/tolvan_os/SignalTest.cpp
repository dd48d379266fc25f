// The engine's handlers of fatal signals, each case in a child process.

#include "OsTestSupport.h"
#include "SkapiException.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

struct ChildEnd {
    int status;
    std::string errorOutput;
};

// Runs body in a child whose standard error comes back as text.
ChildEnd RunInChild(const std::function<void()>& body) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {-1, ""};
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        body();
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {status, text};
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerOwnsFatalSignals = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerOwnsFatalSignals = true;
#else
constexpr bool kSanitizerOwnsFatalSignals = false;
#endif
#else
constexpr bool kSanitizerOwnsFatalSignals = false;
#endif

} // namespace

TEST(OsSignals, SegmentationFaultIsLoggedWithItsBackTraceAndStillEndsTheProcess) {
    ChildEnd end = RunInChild([] {
        catchOSExceptions(nullptr);
        raise(SIGSEGV);
    });
    EXPECT_NE(end.errorOutput.find("\n\nSEGMENTATION FAULT\n"), std::string::npos) << end.errorOutput;
    EXPECT_NE(end.errorOutput.find("TolvanOsSignalTests"), std::string::npos) << "frames of the back-trace";
    EXPECT_FALSE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "never a normal end";
    if (!kSanitizerOwnsFatalSignals) {
        ASSERT_TRUE(WIFSIGNALED(end.status));
        EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    }
}

TEST(OsSignals, RealFaultEndsByTheSignal) {
    ChildEnd end = RunInChild([] {
        catchOSExceptions(nullptr);
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    });
    EXPECT_FALSE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0);
    if (!kSanitizerOwnsFatalSignals) {
        // A sanitizer takes real faults before any handler of the program.
        EXPECT_NE(end.errorOutput.find("SEGMENTATION FAULT"), std::string::npos) << end.errorOutput;
        ASSERT_TRUE(WIFSIGNALED(end.status));
        EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    }
}

namespace {

void HostHandler(int) {
    const char text[] = "host handler ran\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(42);
}

} // namespace

TEST(OsSignals, FloatingPointSignalGoesOnToTheHostsHandlerAfterTheLine) {
    ChildEnd end = RunInChild([] {
        signal(SIGFPE, HostHandler);
        catchOSExceptions(nullptr);
        catchOSExceptions(nullptr); // a second engine start must not chain to itself
        raise(SIGFPE);
    });
    ASSERT_TRUE(WIFEXITED(end.status));
    EXPECT_EQ(WEXITSTATUS(end.status), 42);
    size_t ours = end.errorOutput.find("\n\nFLOATING POINT EXCEPTION\n");
    size_t host = end.errorOutput.find("host handler ran");
    ASSERT_NE(ours, std::string::npos) << end.errorOutput;
    ASSERT_NE(host, std::string::npos);
    EXPECT_LT(ours, host);
}

TEST(OsSignals, InterruptHangUpAndTerminalStopStayTheHosts) {
    ChildEnd end = RunInChild([] {
        signal(SIGHUP, SIG_IGN);
        catchOSExceptions(nullptr);
        struct sigaction current {};
        sigaction(SIGINT, nullptr, &current);
        bool intDefault = current.sa_handler == SIG_DFL;
        sigaction(SIGTSTP, nullptr, &current);
        bool tstpDefault = current.sa_handler == SIG_DFL;
        sigaction(SIGHUP, nullptr, &current);
        bool hupIgnored = current.sa_handler == SIG_IGN;
        _exit(intDefault && tstpDefault && hupIgnored ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(end.status));
    EXPECT_EQ(WEXITSTATUS(end.status), 0);
    end = RunInChild([] {
        catchOSExceptions(nullptr);
        raise(SIGINT);
    });
    ASSERT_TRUE(WIFSIGNALED(end.status)) << "Control-C ends the host as it always did, not with status 0";
    EXPECT_EQ(WTERMSIG(end.status), SIGINT);
}
