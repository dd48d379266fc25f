#pragma once
// For tests that plant a FIFO or a device where a file is expected: a reader blocked in opening
// the FIFO (the fault such tests look for) is freed so that the test can end, and calls are bounded
// in time.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace pellix::test {

// Once started, opens the FIFO for writing (for reading, to free a blocked writer) again and again
// until it is destroyed. A feeding one opens it both ways, which frees a blocked reader and a blocked
// writer alike, and hands a reader a block of zeros each time: that also frees a read of a FIFO
// whose reader holds the writing end too (opened for reading and writing).
class FifoReleaser {
public:
    explicit FifoReleaser(std::filesystem::path fifo, bool asReader = false, bool feed = false)
        : m_Fifo(std::move(fifo)), m_Flags(OpenFlags(asReader, feed)), m_Feed(feed) {}
    ~FifoReleaser() {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
    }
    FifoReleaser(const FifoReleaser&) = delete;
    FifoReleaser& operator=(const FifoReleaser&) = delete;
    void Start() {
        if (m_Thread.joinable())
            return;
        m_Thread = std::thread([this] {
            while (!m_Stop) {
                int fd = ::open(m_Fifo.c_str(), m_Flags | O_NONBLOCK);
                if (fd >= 0) {
                    static const char zeros[16384] = {};
                    [[maybe_unused]] const ssize_t fed = m_Feed ? ::write(fd, zeros, sizeof zeros) : 0;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }

private:
    static int OpenFlags(bool asReader, bool feed) {
        if (feed)
            return O_RDWR;
        return asReader ? O_RDONLY : O_WRONLY;
    }

    std::filesystem::path m_Fifo;
    int m_Flags;
    bool m_Feed;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

// Holds the reading end of a FIFO open while it lives: a writer that opens the FIFO then never waits
// for a reader, and what it wrote (up to the FIFO's capacity) can be read back.
class PipeReader {
public:
    explicit PipeReader(const std::filesystem::path& fifo)
        : m_Fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~PipeReader() {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    bool Open() const { return m_Fd >= 0; }
    // What was written since the last call.
    std::string Received() const {
        std::string data;
        char block[4096];
        ssize_t n;
        while (m_Fd >= 0 && (n = ::read(m_Fd, block, sizeof block)) > 0)
            data.append(block, size_t(n));
        return data;
    }

private:
    const int m_Fd;
};

// Runs the call on a thread of its own; true when it returned within the limit. A call still
// running is then freed with release() and awaited; without a release it is left running (a
// read that never ends, of a device) and the answer is false at once.
inline bool ReturnsWithin(std::chrono::milliseconds limit, std::function<void()> call,
                          const std::function<void()>& release = {}) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([call = std::move(call), done] {
        call();
        done->set_value();
    }).detach();
    if (finished.wait_for(limit) == std::future_status::ready)
        return true;
    if (release) {
        release();
        finished.wait();
    }
    return false;
}

// The call, given a FIFO where it expects a file, on a thread of its own: true when it answered
// within a second. One still waiting on the FIFO (to open, read or write it) is fed until it ends;
// a write after the feeder has gone fails instead of ending the process.
inline bool AnswersWithinASecond(const std::filesystem::path& fifo, std::function<void()> call) {
    ::signal(SIGPIPE, SIG_IGN);
    FifoReleaser releaser(fifo, false, true);
    return ReturnsWithin(std::chrono::seconds(1), std::move(call), [&] { releaser.Start(); });
}

// The call, writing into the FIFO `fifo` that a reader has opened but reads nothing from (its pipe
// cut to one page), with the pipe-write bound shortened: true when it answered within 5 s. A call
// still writing then is freed by reading until the writer closes the pipe.
inline bool AnswersOnAStalledPipe(const std::filesystem::path& fifo, const std::function<void()>& call) {
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        return false;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0)
        return false;
    ::fcntl(reader, F_SETPIPE_SZ, 4096);
    ::setenv("PELLIX_PIPE_WRITE_WAIT_MS", "200", 1);
    const bool answered = ReturnsWithin(std::chrono::seconds(5), call, [reader] {
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        char buffer[4096];
        while (::read(reader, buffer, sizeof buffer) > 0) {
        }
    });
    ::unsetenv("PELLIX_PIPE_WRITE_WAIT_MS");
    ::close(reader);
    return answered;
}

} // namespace pellix::test
