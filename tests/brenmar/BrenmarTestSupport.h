#pragma once
// Each test of the Brenmar library runs in a fresh working folder (every file the library names is
// relative to it) with the library's tables and switches as they are at load.

#include "OwnProcess.h"
#include "TempHome.h"
#include "TestState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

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

// The library's debug output (its trace and the files it refuses), collected from every thread while
// this object lives.
class DebugText {
public:
    DebugText() {
        std::lock_guard<std::mutex> lock(Mutex());
        Texts().clear();
        const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, Collect}};
        brm::test::SetCallbackRows(rows, 1);
    }
    ~DebugText() { brm::test::SetCallbackRows(nullptr, 0); }
    DebugText(const DebugText&) = delete;
    DebugText& operator=(const DebugText&) = delete;
    bool Contains(const std::string& part) const {
        std::lock_guard<std::mutex> lock(Mutex());
        for (const std::string& text : Texts())
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static int Collect(uint64_t text) {
        std::lock_guard<std::mutex> lock(Mutex());
        Texts().emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
        return 0;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }
};

using pellix::test::InAProcessOfItsOwn;

inline unsigned PermissionsOf(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return 0xFFFF;
    return info.st_mode & 0777;
}

} // namespace brenmar::test
