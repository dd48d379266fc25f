// The font folder beside the library that holds this code.
#include "Mrl/BmpFont.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

namespace Mrl::Pixvo {

namespace {

constexpr const char* kFontDirVariable = "PELLIX_MORROW_FONT_DIR";
constexpr const char* kFontFolder = "PixvoMRT4-resources/Font";

std::string libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&copyResourceDir), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

int copyResourceDir(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return 0;
    try {
        std::string folder;
        const char* override = std::getenv(kFontDirVariable);
        if (override != nullptr && *override != '\0') {
            folder = override;
        } else {
            folder = libraryFolder();
            if (folder.empty())
                return 0;
            folder += kFontFolder;
        }
        struct stat st{};
        if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return 0;
        if (folder.back() != '/')
            folder += '/';
        if (folder.size() + 1 > size)
            return 0;
        std::memcpy(buffer, folder.c_str(), folder.size() + 1);
        return 1;
    } catch (...) {
        return 0;
    }
}

} // namespace Mrl::Pixvo
