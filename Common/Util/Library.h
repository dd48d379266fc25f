#pragma once
// Holder of one dynamically loaded library: load by path, look entry points up by name, keep the
// loader's last error text.

#include <memory>
#include <string>

namespace QDR::Util {

class Library {
public:
    Library();
    // Loads `path` as Load does; check Loaded() for the outcome.
    explicit Library(const std::string& path);
    ~Library();

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // Moving hands the loaded library over; assigning closes what the target held before.
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;

    // Closes whatever this holder had loaded, then opens `path` with lazy binding. A path that names
    // a pipe, a socket or a device is refused at once ("<path>: not a regular file").
    bool Load(const std::string& path);
    // Closes the loaded library; true when nothing was loaded. On failure the library stays loaded.
    bool Unload();
    bool Loaded() const;
    // The loader's error text of the last operation; empty after a success.
    std::string GetErrorString() const;
    // Address of the entry point `name` in the loaded library, or null. Only the loaded library is
    // searched, never the rest of the process.
    void* GetInternalFuncationAddress(const char* name);

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

} // namespace QDR::Util
