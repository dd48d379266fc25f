#pragma once
// Loading a library named by a path: only a regular file is handed to the loader, so a pipe or a
// device in its place is refused at once (and reported) instead of blocking the load.

#include "CheckedFile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace morrow {

// dlopen(3) of `path`; a bare name (no '/') goes to the loader's own search unchecked.
inline void* OpenLibrary(const char* path, int flags) {
    if (path == nullptr)
        return nullptr;
    if (std::strchr(path, '/') != nullptr) {
        brm::FileState state = brm::FileState::Missing;
        const int fd = brm::OpenRegularFile(path, UINT64_MAX, nullptr, &state);
        if (fd < 0 && state == brm::FileState::Refused)
            return nullptr;
        if (fd >= 0)
            ::close(fd);
    }
    return ::dlopen(path, flags);
}

} // namespace morrow
