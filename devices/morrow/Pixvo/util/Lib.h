#pragma once
// One dynamically loaded library, found in a given folder or by the loader's own search.

#include <string>
#include <vector>

class Lib {
public:
    static Lib* newLib(const char* dir, const char* name);
    // The paths tried for a name, in order; never a path relative to the working folder.
    static std::vector<std::string> candidates(const char* dir, const char* name);

    void load(const char* dir, const char* name);
    void* getFunc(const char* symbol);
    void close();
    void release();

private:
    Lib() = default;
    ~Lib();
    void* m_handle = nullptr;
};
