#pragma once
// A private HOME folder for one test, and names that no other test process uses.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pellix::test {

// Points HOME at a fresh folder for its lifetime; restores HOME and removes the folder afterwards
// (set PELLIX_KEEP_TEST_HOME=1 to keep it for inspection). Unless a name is set already, it also
// names the image quality library's log ring uniquely (PELLIX_IQA_LOG_NAME), for a core that finds
// the library beside it, and removes that ring afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return m_Path; }
    // What the destructor does, once.
    void Release();

private:
    std::filesystem::path m_Path;
    std::string m_OldHome;
    bool m_HadHome = false;
    std::string m_IqaRing;
};

// Releases every TempHome of this process that still lives: for a process that ends without
// unwinding its fixtures (a test body run in a process of its own).
void ReleaseLiveTempHomes();

// A name unique to this process and call: prefix, process id and a counter.
std::string UniqueName(const std::string& prefix);

// Writes a text file, creating its folders.
void WriteFile(const std::filesystem::path& path, const std::string& text);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Puts `from` at `to` as a hard link when both sit on one file system, else as a copy; a file
// already at `to` is removed first. An installed file is never written: a link shares its bytes.
void InstallFile(const std::filesystem::path& from, const std::filesystem::path& to);
// The entries of a folder; none when it cannot be read.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);

// Base fixture: every test runs in its own HOME.
class TempHomeTest : public ::testing::Test {
protected:
    const std::filesystem::path& home() const { return m_Home.path(); }

private:
    TempHome m_Home;
};

} // namespace pellix::test
