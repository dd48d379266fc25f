#include "IqaLibrary.h"

#include "Logging/SharedMemLog.h"
#include "TempHome.h"

#include <dlfcn.h>
#include <semaphore.h>
#include <sys/mman.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace iqa::test {

void* LoadIqa(const std::string& path, IqaFunctions& functions, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        error = text ? text : "dlopen failed";
        return nullptr;
    }
#define IQA_TEST_RESOLVE(name, type)                                                                             \
    functions.name = reinterpret_cast<type>(dlsym(handle, "IQA_" #name));                                        \
    if (functions.name == nullptr)                                                                               \
        error += "missing IQA_" #name " ";
    IQA_TEST_EXPORTS(IQA_TEST_RESOLVE)
#undef IQA_TEST_RESOLVE
    return handle;
}

void RemoveIqaRing(const std::string& name) {
    shm_unlink(("/" + name).c_str());
    sem_unlink(("//" + name + "Semaphore").c_str());
}

std::vector<std::string> IqaRingLines(const std::string& name) {
    std::vector<std::string> lines;
    SharedMemLog ring(name.c_str());
    if (!ring.OpenForReading())
        return lines;
    const int64_t count = ring.RecordCount();
    for (int64_t i = 0; i < count; ++i)
        lines.emplace_back((i == 0 ? ring.GetFirstRecord() : ring.GetNextRecord()).c_str());
    return lines;
}

void WriteLogSettings(const fs::path& folder, const std::string& text, const std::string& name) {
    pellix::test::WriteFile(folder / ("\\Quandor\\Logging\\" + name), text);
}

void IqaLibraryTest::SetUp() {
    m_Ring = pellix::test::UniqueName("IqaTest");
    setenv("PELLIX_IQA_LOG_NAME", m_Ring.c_str(), 1);
    fs::create_directories(work());
    m_OldWorkingFolder = fs::current_path();
    fs::current_path(work());
    Load();
}

void IqaLibraryTest::TearDown() {
    Unload();
    fs::current_path(m_OldWorkingFolder);
    RemoveIqaRing(m_Ring);
    unsetenv("PELLIX_IQA_LOG_NAME");
}

void IqaLibraryTest::Load() {
    std::string error;
    iqa = {};
    m_Handle = LoadIqa(QUANDOR_IQA_LIBRARY, iqa, error);
    ASSERT_NE(m_Handle, nullptr) << error;
    ASSERT_TRUE(error.empty()) << error;
}

void IqaLibraryTest::Unload() {
    if (m_Handle != nullptr)
        dlclose(m_Handle);
    m_Handle = nullptr;
    iqa = {};
}

size_t IqaLibraryTest::LogCount(const std::string& part) const {
    size_t count = 0;
    for (const std::string& line : Log())
        if (line.find(part) != std::string::npos)
            ++count;
    return count;
}

} // namespace iqa::test
