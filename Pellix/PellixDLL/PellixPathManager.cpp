#include "PellixDLL/PellixPathManager.h"

#include "Util/HomeFolder.h"
#include "Util/PathFinder.h"

namespace {

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string PellixPathManager::GetPellixPath() { return QDR::PathFinder::CurrentModulePath().string(); }

std::string PellixPathManager::GetPellixParentPath() { return ParentPath(GetPellixPath()); }

std::string PellixPathManager::GetGenericDataPath() { return WithoutTrailingSeparators(QDR::HomeFolder()); }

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
    return WithoutTrailingSeparators(trimmed.substr(0, slash));
}
