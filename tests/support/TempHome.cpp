#include "TempHome.h"

#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pellix::test {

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
}

TempHome::~TempHome() {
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
