#pragma once
// Reads and writes at a position of a descriptor, whole or answered as failed.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include <unistd.h>

namespace QDR {

// Reads `length` bytes from `offset` into `out`; false when they are not all there.
inline bool ReadAt(int fd, uint64_t offset, size_t length, std::string& out) {
    out.assign(length, '\0');
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `data` at `offset`; `done` tells how many bytes were written, also when it stops short.
inline bool WriteAt(int fd, uint64_t offset, const std::string& data, size_t& done) {
    done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace QDR
