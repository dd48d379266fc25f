#include "Util/PathFinder.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <system_error>

namespace {

// The working folder while this module was being loaded: the loader keeps the name a library was
// opened under, and a relative name is relative to that folder, not to the one of a later call.
// Plain data, filled by the loader before any code of the module can run.
constinit char g_FolderAtLoad[PATH_MAX] = {};

__attribute__((constructor)) void NoteFolderAtLoad() {
    if (::getcwd(g_FolderAtLoad, sizeof g_FolderAtLoad) == nullptr)
        g_FolderAtLoad[0] = '\0';
}

} // namespace

namespace QDR {

std::filesystem::path PathFinder::CurrentModulePath() {
    Dl_info info{};
    link_map* module = nullptr;
    void* self = reinterpret_cast<void*>(&PathFinder::CurrentModulePath);
    if (dladdr1(self, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0)
        return {};
    // For the program itself the loader only knows argv[0], which need not name the file at all.
    if (module != nullptr && module->l_name != nullptr && module->l_name[0] == '\0')
        return ApplicationPath();
    if (info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return {};
    // The loader keeps the name the library was opened under, which may be relative.
    std::filesystem::path path(info.dli_fname);
    if (path.is_relative() && g_FolderAtLoad[0] == '/')
        return std::filesystem::path(g_FolderAtLoad) / path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

std::filesystem::path PathFinder::ApplicationPath() {
    char buffer[4096] = {};
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return std::filesystem::path(std::string(buffer, static_cast<size_t>(length)));
}

} // namespace QDR
