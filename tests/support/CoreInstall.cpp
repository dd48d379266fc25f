#include "CoreInstall.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace pellix::test {
namespace {

// A temporary folder that lasts as long as the program.
struct ProgramFolder {
    std::filesystem::path path;
    ProgramFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellix-core-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ProgramFolder() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

} // namespace

std::filesystem::path CoreInstallFolder() {
    static ProgramFolder folder;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path, ec))
        std::filesystem::remove_all(entry.path(), ec);
    return folder.path;
}

void LoadPellix(const std::filesystem::path& path, PellixFunctions& functions, void*& library) {
    void* earlier = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (earlier != nullptr)
        dlclose(earlier);
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    std::vector<std::string> missing;
    ResolvePellixFunctions(library, functions, missing);
    ASSERT_TRUE(missing.empty()) << missing.size() << " exports missing, first " << missing.front();
    if (earlier != nullptr) {
        const long started = functions.DLLStartUp();
        ASSERT_TRUE(started == 0 || started == 2) << started;
    }
}

} // namespace pellix::test
