#include "MrlWin/Handles.h"

#include "Log.h"
#include "MorrowLibrary.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

constexpr size_t kBufferSize = 1024;

std::mutex& ModuleListMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<CHandle_Module*>*& ModuleListHolder() {
    static std::vector<CHandle_Module*>* list = nullptr;
    return list;
}

std::vector<CHandle_Module*>& ModuleList() {
    std::vector<CHandle_Module*>*& list = ModuleListHolder();
    if (list == nullptr)
        list = new std::vector<CHandle_Module*>;
    return *list;
}

// The listed handles live as long as the library that lists them: a process that unloads it
// keeps none of them.
__attribute__((destructor(300))) void ReleaseModuleList() {
    std::lock_guard<std::mutex> lock(ModuleListMutex());
    std::vector<CHandle_Module*>*& list = ModuleListHolder();
    if (list == nullptr)
        return;
    for (CHandle_Module* module : *list)
        module->release();
    delete list;
    list = nullptr;
}

std::string LoaderError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
}

struct Search {
    std::vector<std::string> names;
    std::string found;
};

int MatchLoaded(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    if (info->dlpi_name == nullptr || *info->dlpi_name == '\0')
        return 0;
    const char* slash = std::strrchr(info->dlpi_name, '/');
    const char* base = slash != nullptr ? slash + 1 : info->dlpi_name;
    for (const std::string& name : search->names) {
        if (name == base) {
            search->found = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

} // namespace

Lib::~Lib() = default;

std::vector<std::string> Lib::candidates(const char* folder, const char* name) {
    std::vector<std::string> folders;
    if (folder != nullptr && *folder != '\0') {
        std::string given = folder;
        if (given.back() != '/')
            given += '/';
        folders.push_back(given);
    }
    // No library is ever taken from the current folder: after the given folder only the loader's own
    // search, by bare names.
    folders.emplace_back();
    const std::string base = name != nullptr ? name : "";
    std::vector<std::string> names;
    for (const std::string& f : folders) {
        if (!f.empty())
            names.push_back(f + base + ".framework/" + base);
        names.push_back(f + "lib" + base + ".dylib");
        names.push_back(f + "lib" + base + ".so");
        names.push_back(f + base + ".so");
        // An empty name would open the program itself.
        if (!(f + base).empty())
            names.push_back(f + base);
    }
    return names;
}

void Lib::load(const char* folder, const char* name) {
    close();
    for (const std::string& candidate : candidates(folder, name)) {
        m_handle = morrow::OpenLibrary(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (m_handle != nullptr)
            return;
    }
    MRL_ERROR("%s", LoaderError().c_str());
    throw std::runtime_error("dlopen error");
}

Lib* Lib::newLib(const char* folder, const char* name) {
    Lib* lib = new (std::nothrow) Lib;
    if (lib == nullptr) {
        MRL_ERROR("no memory");
        throw std::bad_alloc();
    }
    try {
        lib->load(folder, name);
    } catch (const std::exception& e) {
        delete lib;
        MRL_ERROR("%s", e.what());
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
        MRL_WARN("%s", LoaderError().c_str());
    return address;
}

void Lib::close() {
    if (m_handle == nullptr)
        return;
    void* handle = m_handle;
    m_handle = nullptr;
    if (dlclose(handle) != 0) {
        MRL_ERROR("%s", LoaderError().c_str());
        throw std::runtime_error("dlclose error");
    }
}

void Lib::release() {
    try {
        close();
    } catch (...) {
        delete this;
        throw;
    }
    delete this;
}

extern "C" {

HMODULE LoadLibrary(LPCSTR lpLibFileName) {
    return LoadLibraryEx(lpLibFileName, nullptr, 0);
}

HMODULE LoadLibraryEx(LPCSTR lpLibFileName, HANDLE, DWORD) {
    if (lpLibFileName == nullptr || std::strlen(lpLibFileName) >= kBufferSize) {
        MRL_ERROR("%s", "dlopen error");
        return nullptr;
    }
    const std::string path = lpLibFileName;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    CHandle_Module* module = newCHandle_Module();
    if (module == nullptr) {
        MRL_ERROR("CHandle_Module is NULL");
        return nullptr;
    }
    try {
        module->m_lib = Lib::newLib(folder.c_str(), base.c_str());
        module->m_name = base;
        module->m_path = path;
    } catch (const std::exception& e) {
        MRL_ERROR("%s", e.what());
        if (module->m_lib != nullptr) {
            try {
                module->m_lib->release();
            } catch (...) {
            }
        }
        module->release();
        return nullptr;
    }
    return *module;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    CHandle_Module* module = cvtCHandle_Module(hModule);
    if (module == nullptr) {
        MRL_ERROR("Invalid handle");
        return nullptr;
    }
    // Handles of GetModuleHandle hold no library.
    return module->m_lib != nullptr ? module->m_lib->getFunc(lpProcName) : nullptr;
}

BOOL FreeLibrary(HMODULE hLibModule) {
    CHandle_Module* module = cvtCHandle_Module(hLibModule);
    if (module == nullptr) {
        MRL_ERROR("Invalid handle");
        return FALSE;
    }
    if (module->m_listed)
        return TRUE;
    BOOL result = TRUE;
    if (module->m_lib != nullptr) {
        Lib* lib = module->m_lib;
        module->m_lib = nullptr;
        try {
            lib->release();
        } catch (const std::exception& e) {
            MRL_ERROR("%s", e.what());
            result = FALSE;
        }
    }
    module->release();
    return result;
}

HMODULE GetModuleHandle(LPCSTR lpModuleName) {
    const auto listed = [lpModuleName]() -> CHandle_Module* {
        for (CHandle_Module* module : ModuleList()) {
            if (module->m_name == lpModuleName)
                return module;
        }
        return nullptr;
    };
    if (lpModuleName != nullptr) {
        std::lock_guard<std::mutex> lock(ModuleListMutex());
        if (CHandle_Module* module = listed())
            return *module;
    }
    // The loader is asked without the list's lock held.
    char path[kBufferSize] = {};
    if (!GetModulePathByName_OSX(lpModuleName, path, sizeof path)) {
        MRL_WARN("GetModulePathByName_OSX() failed");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(ModuleListMutex());
    if (CHandle_Module* module = listed())
        return *module;
    CHandle_Module* module = newCHandle_Module();
    if (module == nullptr) {
        MRL_ERROR("CHandle_Module is NULL");
        return nullptr;
    }
    try {
        module->m_name = lpModuleName;
        module->m_path = path;
        ModuleList().push_back(module);
        module->m_listed = true;
    } catch (const std::exception& e) {
        MRL_ERROR("%s", e.what());
        module->release();
        return nullptr;
    }
    return *module;
}

DWORD GetModuleFileName(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    if (hModule == nullptr)
        return 0;
    CHandle_Module* module = cvtCHandle_Module(hModule);
    if (module == nullptr) {
        MRL_ERROR("Invalid handle");
        return 0;
    }
    if (lpFilename == nullptr || nSize == 0)
        return 0;
    // Always terminated; a path that does not fit answers the buffer length.
    std::strncpy(lpFilename, module->m_path.c_str(), nSize);
    if (lpFilename[nSize - 1] != '\0') {
        lpFilename[nSize - 1] = '\0';
        return nSize;
    }
    return static_cast<DWORD>(std::strlen(lpFilename));
}

BOOL GetModulePathByName_OSX(LPCSTR lpLibName, LPSTR lpPath, DWORD nSize) {
    if (lpLibName == nullptr) {
        MRL_INFO("lpLibName is NULL");
        return 0;
    }
    // The module's file among the objects loaded into the process.
    Search search;
    search.names = {std::string("lib") + lpLibName + ".so", std::string(lpLibName) + ".so", lpLibName};
    dl_iterate_phdr(MatchLoaded, &search);
    if (search.found.empty()) {
        MRL_INFO("CFBundleGetBundleWithIdentifier() failed");
        return 0;
    }
    char* real = realpath(search.found.c_str(), nullptr);
    if (real == nullptr) {
        MRL_INFO("CFBundleCopyBundleURL() failed");
        return 0;
    }
    const size_t length = std::strlen(real);
    if (lpPath == nullptr || length >= nSize) {
        std::free(real);
        MRL_INFO("CFURLGetFileSystemRepresentation() failed");
        return 0;
    }
    std::memcpy(lpPath, real, length + 1);
    std::free(real);
    return 1;
}

} // extern "C"
