#include "TempHome.h"

#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace pellix::test {

// The homes that live in this process, in the order they were made.
namespace {
std::mutex g_LiveMutex;
std::vector<TempHome*> g_Live;
} // namespace

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellix-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary HOME");
    m_Path = pattern;
    if (const char* old = std::getenv("HOME")) {
        m_HadHome = true;
        m_OldHome = old;
    }
    setenv("HOME", m_Path.c_str(), 1);
    if (std::getenv("PELLIX_IQA_LOG_NAME") == nullptr) {
        m_IqaRing = UniqueName("TestIQALog");
        setenv("PELLIX_IQA_LOG_NAME", m_IqaRing.c_str(), 1);
    }
    std::lock_guard<std::mutex> lock(g_LiveMutex);
    g_Live.push_back(this);
}

TempHome::~TempHome() {
    Release();
}

// Once: a home is released while it is still listed.
void TempHome::Release() {
    {
        std::lock_guard<std::mutex> lock(g_LiveMutex);
        auto it = std::find(g_Live.begin(), g_Live.end(), this);
        if (it == g_Live.end())
            return;
        g_Live.erase(it);
    }
    if (!m_IqaRing.empty()) {
        shm_unlink(("/" + m_IqaRing).c_str());
        sem_unlink(("/" + m_IqaRing + "Semaphore").c_str());
        unsetenv("PELLIX_IQA_LOG_NAME");
    }
    if (m_HadHome)
        setenv("HOME", m_OldHome.c_str(), 1);
    else
        unsetenv("HOME");
    const char* keep = std::getenv("PELLIX_KEEP_TEST_HOME");
    if (!keep || std::string(keep) != "1") {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
}

void ReleaseLiveTempHomes() {
    std::vector<TempHome*> live;
    {
        std::lock_guard<std::mutex> lock(g_LiveMutex);
        live = g_Live;
    }
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        (*it)->Release();
}

std::string UniqueName(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    return prefix + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void InstallFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::remove(to);
    std::error_code linked;
    std::filesystem::create_hard_link(from, to, linked);
    if (linked)
        std::filesystem::copy_file(from, to);
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path());
    return files;
}

} // namespace pellix::test
