// A scratch file for a fuzz target: one per process, under TMPDIR (else /tmp), removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline const std::string& FuzzFilePath(const char* stem) {
    static const std::string path = [stem] {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/" + stem + "-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        close(fd);
        return pattern;
    }();
    static const bool removedAtExit = (std::atexit([] { unlink(path.c_str()); }), true);
    (void)removedAtExit;
    return path;
}
