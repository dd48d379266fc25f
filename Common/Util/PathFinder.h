#pragma once
// Where the running module and the running program lie on disk.

#include <filesystem>

namespace QDR {

class PathFinder {
public:
    // Absolute path of the file of the module (library or program) that holds this code; empty
    // when the loader cannot tell.
    static std::filesystem::path CurrentModulePath();
    // Path of the running program, from "/proc/self/exe"; empty when the link cannot be read.
    static std::filesystem::path ApplicationPath();
};

} // namespace QDR
