#pragma once
// A binding under test with its own HOME and its own small log ring, read back as the log viewer
// would.

#include "IQA/IQADllClass.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace pellix::test {

class IqaBindingFixture : public TempHomeTest {
protected:
    void SetUp() override {
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring.str() + "\nNumberOfRecords=1000\nLengthOfRecord=512\n");
        m_Iqa = std::make_unique<IQADllClass>();
    }
    void TearDown() override { m_Iqa.reset(); }

    IQADllClass& iqa() { return *m_Iqa; }
    std::string LogText() const { return RingReader(m_Ring.str()).Text(); }
    size_t CountLines(const std::string& part) const { return RingReader(m_Ring.str()).CountLines(part); }
    bool HasLine(const std::string& part) const { return RingReader(m_Ring.str()).HasLine(part); }

    // A fresh folder under HOME.
    std::filesystem::path Folder(const std::string& name) const {
        std::filesystem::path folder = home() / name;
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    ScopedRingName m_Ring{"PxIqa"};
    std::unique_ptr<IQADllClass> m_Iqa;
};

// Changes the working folder for its lifetime.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : m_Old(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(m_Old, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path m_Old;
};

} // namespace pellix::test
