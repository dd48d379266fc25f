#pragma once
// Writing a whole buffer to a descriptor that may be a pipe, a socket, a terminal or another
// device: a reader that takes nothing for the bound makes the write fail instead of holding the
// writer for ever.

#include <chrono>
#include <cstddef>

namespace QDR {

// Writes every byte. Into anything but a regular file, a stall of `stall` without any byte taken
// fails the write (false); a regular file is written as it is.
bool WriteAllBounded(int fd, const void* data, size_t count, std::chrono::milliseconds stall);

// The stall bound of writes into a pipe: PELLIX_PIPE_WRITE_WAIT_MS, else 30000 ms.
std::chrono::milliseconds PipeWriteStallBound();

} // namespace QDR
