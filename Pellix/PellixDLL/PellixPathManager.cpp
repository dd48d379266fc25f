#include "PellixDLL/PellixPathManager.h"

#include "Util/PathFinder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string PasswordEntryHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

} // namespace

std::string PellixPathManager::GetPellixPath() { return QDR::PathFinder::CurrentModulePath().string(); }

std::string PellixPathManager::GetPellixParentPath() { return ParentPath(GetPellixPath()); }

std::string PellixPathManager::GetGenericDataPath() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return WithoutTrailingSeparators(home);
    return WithoutTrailingSeparators(PasswordEntryHome());
}

std::string PellixPathManager::GetPellixDataPath() {
    return JoinPath(JoinPath(JoinPath(GetGenericDataPath(), ".Quandor"), "Pellix"), "Scanner_Plug-ins");
}

std::string PellixPathManager::ApplicationPath() { return QDR::PathFinder::ApplicationPath().string(); }

std::string PellixPathManager::JoinPath(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (a.back() == '/')
        return a + b;
    return a + "/" + b;
}

std::string PellixPathManager::ParentPath(const std::string& path) {
    std::string trimmed = WithoutTrailingSeparators(path);
    size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return trimmed.substr(0, slash);
}
