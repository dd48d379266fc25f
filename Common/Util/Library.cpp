#include "Util/Library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <utility>

namespace QDR::Util {

struct Library::Impl {
    std::string m_ErrorString;
    void* m_Handle = nullptr;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (m_Handle != nullptr)
            dlclose(m_Handle);
    }
};

namespace {

// Reads and thereby clears the loader's pending error text.
bool TakeLoaderError(std::string& text) {
    const char* error = dlerror();
    if (error == nullptr)
        return false;
    text = error;
    return true;
}

} // namespace

Library::Library() : m_Impl(std::make_unique<Impl>()) {}

Library::Library(const std::string& path) : Library() { Load(path); }

Library::~Library() = default;

Library::Library(Library&& other) noexcept : m_Impl(std::move(other.m_Impl)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other)
        m_Impl = std::move(other.m_Impl);
    return *this;
}

bool Library::Load(const std::string& path) {
    // Dropping the old implementation closes its library before the new one is opened.
    m_Impl.reset();
    m_Impl = std::make_unique<Impl>();
    if (path.empty()) {
        // The loader would hand back the running program itself for an empty name.
        m_Impl->m_ErrorString = "Library path is empty.";
        return false;
    }
    // The loader would wait for ever, holding its lock, on a pipe (or read a terminal) named as a
    // file; a folder it refuses at once itself. A bare name is searched for by the loader itself.
    struct stat info {};
    if (path.find('/') != std::string::npos && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
        !S_ISDIR(info.st_mode)) {
        m_Impl->m_ErrorString = path + ": not a regular file";
        return false;
    }
    m_Impl->m_Handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    std::string error;
    bool hadError = TakeLoaderError(error);
    if (m_Impl->m_Handle == nullptr) {
        if (hadError)
            m_Impl->m_ErrorString = std::move(error);
        return false;
    }
    return true;
}

bool Library::Unload() {
    if (!m_Impl)
        return true;
    m_Impl->m_ErrorString.clear();
    if (m_Impl->m_Handle == nullptr)
        return true;
    if (dlclose(m_Impl->m_Handle) != 0) {
        TakeLoaderError(m_Impl->m_ErrorString);
        return false;
    }
    m_Impl->m_Handle = nullptr;
    return true;
}

bool Library::Loaded() const { return m_Impl && m_Impl->m_Handle != nullptr; }

std::string Library::GetErrorString() const { return m_Impl ? m_Impl->m_ErrorString : std::string(); }

void* Library::GetInternalFuncationAddress(const char* name) {
    if (!m_Impl)
        m_Impl = std::make_unique<Impl>(); // a holder that was moved from is simply empty
    m_Impl->m_ErrorString.clear();
    if (name == nullptr) {
        m_Impl->m_ErrorString = "Library not loaded.";
        return nullptr;
    }
    if (m_Impl->m_Handle == nullptr) {
        // A null handle must never reach dlsym: it would search the whole process.
        TakeLoaderError(m_Impl->m_ErrorString);
        return nullptr;
    }
    void* address = dlsym(m_Impl->m_Handle, name);
    std::string ignored;
    TakeLoaderError(ignored); // a missing entry point is told by the null result alone
    return address;
}

} // namespace QDR::Util
