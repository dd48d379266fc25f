#pragma once
// Each test of the Brenmar library runs in a fresh working folder (every file the library names is
// relative to it) with the library's tables and switches as they are at load.

#include "TempHome.h"
#include "TestState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace brenmar::test {

class WorkFolder {
public:
    WorkFolder() : m_old(std::filesystem::current_path()) { std::filesystem::current_path(m_home.path()); }
    ~WorkFolder() { std::filesystem::current_path(m_old); }
    const std::filesystem::path& path() const { return m_home.path(); }

private:
    pellix::test::TempHome m_home;
    std::filesystem::path m_old;
};

class BrenmarTest : public ::testing::Test {
protected:
    BrenmarTest() { brm::test::ResetLibraryState(); }
    ~BrenmarTest() override { brm::test::ResetLibraryState(); }

    WorkFolder m_folder;
};

inline unsigned PermissionsOf(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return 0xFFFF;
    return info.st_mode & 0777;
}

} // namespace brenmar::test
