#include "Util/Folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace QDR {

bool CreateOwnerOnlyFolders(const std::string& path, bool* created, std::string* error) {
    if (created != nullptr)
        *created = false;
    std::filesystem::path partial;
    for (const auto& element : std::filesystem::path(path)) {
        partial /= element;
        if (element.empty() || partial == partial.root_path())
            continue;
        struct stat status {};
        if (::stat(partial.c_str(), &status) == 0)
            continue;
        if (::mkdir(partial.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            if (error != nullptr)
                *error = std::strerror(errno);
            return false;
        }
        ::chmod(partial.c_str(), 0700);
        if (created != nullptr)
            *created = true;
    }
    return true;
}

} // namespace QDR
