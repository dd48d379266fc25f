#pragma once
// Where the core library lies and where the core keeps its data. Every path is computed afresh and
// returned without a trailing separator.

#include <string>

class PellixPathManager {
public:
    // The core library file itself; empty when the loader cannot tell.
    static std::string GetPellixPath();
    // The folder holding the core library file.
    static std::string GetPellixParentPath();
    // The home folder: HOME, or the password entry's home folder when HOME is not set.
    static std::string GetGenericDataPath();
    // <home>/.Quandor/Pellix/Scanner_Plug-ins
    static std::string GetPellixDataPath();
    // The running program; empty when it cannot be read.
    static std::string ApplicationPath();

    // A joined with B by "/": B alone when A is empty, no second "/" when A ends with one.
    static std::string JoinPath(const std::string& a, const std::string& b);
    // The path without its last element and the separator before it.
    static std::string ParentPath(const std::string& path);
};
