#pragma once
// A text copied into a fixed buffer.

#include <cstddef>
#include <cstring>

namespace brm {

// At most capacity - 1 characters and the terminating zero; a null text gives the empty one.
// The two may overlap.
inline void CopyBoundedText(char* target, const char* text, size_t capacity) {
    const char* source = text != nullptr ? text : "";
    const size_t length = strnlen(source, capacity - 1);
    std::memmove(target, source, length);
    target[length] = '\0';
}

} // namespace brm
