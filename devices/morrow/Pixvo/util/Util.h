#pragma once
#include <cstddef>

namespace util {
// Copies "/tmp" into dst, at most len characters, the rest of them zero.
void getTempPath(char* dst, std::size_t len);
} // namespace util
