// The debug log: on only when its file exists, opened as the user's own regular file.
#include "MrlIp/MrlLogger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Mrl {

namespace {

std::mutex g_mutex;
std::atomic<MrlLogger*> g_logger{nullptr};

} // namespace

MrlLogger::MrlLogger(const char* path) {
    if (path == nullptr)
        return;
    const int probe = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0)
        return;
    struct stat st{};
    const bool usable = ::fstat(probe, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    ::close(probe);
    if (!usable)
        return;
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

MrlLogger::~MrlLogger() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void MrlLogger::createLogger(const char* path) {
    try {
        std::lock_guard lock(g_mutex);
        if (g_logger.load() != nullptr)
            return;
        auto* logger = new (std::nothrow) MrlLogger(path);
        if (logger == nullptr)
            return;
        if (logger->m_fd < 0) {
            delete logger;
            return;
        }
        g_logger.store(logger);
    } catch (...) {
    }
}

void MrlLogger::releaseLogger() {
    try {
        std::lock_guard lock(g_mutex);
        MrlLogger* logger = g_logger.exchange(nullptr);
        delete logger;
    } catch (...) {
    }
}

bool MrlLogger::isLogOn() { return g_logger.load() != nullptr; }

void MrlLogger::writeLog(const char* format, ...) {
    if (g_logger.load() == nullptr || format == nullptr)
        return;
    char text[2049];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, 2048, format, args);
    va_end(args);
    if (length < 0)
        return;
    size_t size = std::strlen(text);
    text[size++] = '\n';
    try {
        std::lock_guard lock(g_mutex);
        MrlLogger* logger = g_logger.load();
        if (logger == nullptr)
            return;
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(logger->m_fd, text + done, size - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    } catch (...) {
    }
}

} // namespace Mrl
