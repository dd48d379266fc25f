#include "Lib.h"

#include "Failure.h"
#include "Logger.h"
#include "MorrowPlatform.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <new>
#include <stdexcept>

namespace {

// Limits of the folder with its "/" and of a composed path, terminator included.
constexpr std::size_t kDirLimit = 1024;
constexpr std::size_t kPathLimit = 1056;

std::string LoaderError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
}

} // namespace

Lib::~Lib() {
    if (m_handle != nullptr)
        dlclose(m_handle);
}

std::vector<std::string> Lib::candidates(const char* dir, const char* name) {
    const std::string base = name != nullptr ? name : "";
    std::vector<std::string> paths;
    if (dir != nullptr && *dir != '\0') {
        std::string prefix = dir;
        if (prefix.back() != '/')
            prefix += '/';
        if (prefix.size() + 1 > kDirLimit)
            throw std::invalid_argument("path is too long");
        paths.push_back(prefix + base + morrow::kFrameworkInfix + base);
        paths.push_back(prefix + morrow::kLibraryPrefix + base + morrow::kLibrarySuffix);
    }
    paths.push_back(morrow::kLibraryPrefix + base + morrow::kLibrarySuffix);
    for (const std::string& path : paths)
        if (path.size() + 1 > kPathLimit)
            throw std::invalid_argument("path is too long");
    return paths;
}

void Lib::load(const char* dir, const char* name) {
    close();
    std::vector<std::string> paths;
    try {
        paths = candidates(dir, name);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
    for (const std::string& path : paths) {
        // The loader would wait on a FIFO or a device for ever: a path in a folder must name a file.
        struct stat st {};
        if (path.find('/') != std::string::npos && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            PIXVO_ERROR("%s: not regular file", path.c_str());
            continue;
        }
        m_handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (m_handle != nullptr)
            return;
    }
    PIXVO_ERROR("%s", LoaderError().c_str());
    throw IoFailure("dlopen error");
}

Lib* Lib::newLib(const char* dir, const char* name) {
    Lib* lib = new (std::nothrow) Lib;
    if (lib == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    try {
        lib->load(dir, name);
    } catch (const std::exception& e) {
        delete lib;
        PIXVO_ERROR("%s", e.what());
        throw;
    }
    return lib;
}

void* Lib::getFunc(const char* symbol) {
    if (m_handle == nullptr || symbol == nullptr)
        return nullptr;
    dlerror();
    void* address = dlsym(m_handle, symbol);
    if (address == nullptr)
        PIXVO_WARN("%s", LoaderError().c_str());
    return address;
}

void Lib::close() {
    if (m_handle == nullptr)
        return;
    if (dlclose(m_handle) != 0) {
        PIXVO_ERROR("%s", LoaderError().c_str());
        throw IoFailure("dlclose error");
    }
    m_handle = nullptr;
}

void Lib::release() {
    try {
        close();
    } catch (const std::exception&) {
        m_handle = nullptr;
        delete this;
        throw;
    }
    delete this;
}
