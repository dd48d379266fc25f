// The memory ini writer and the plain special-document keys when memory runs out: every allocation
// failing in turn, nothing thrown leaves the call, the text stays as it was and the list whole, as
// it was, or empty.
#include "FailingAllocator.h"

#include "IniFiles.h"
#include "ResultCodes.h"
#include "Special.h"
#include "TestState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using failalloc::Armed;
namespace fs = std::filesystem;

class IniAllocTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/brminiXXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_home = name;
        m_old = fs::current_path();
        fs::current_path(m_home);
        brm::test::ResetLibraryState();
        brm::special::ClearSpecialDocuments();
    }
    void TearDown() override {
        brm::special::ClearSpecialDocuments();
        brm::test::ResetLibraryState();
        fs::current_path(m_old);
        fs::remove_all(m_home);
    }
    std::string m_home;
    fs::path m_old;
};

TEST_F(IniAllocTest, TheMemoryIniWriterAnswersNoMemoryAndLeavesTheText) {
    const char before[] = "[Scanner]\nA=1\n[Other]\nB=2\n";
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        char text[256] = {};
        std::strcpy(text, before);
        int result = 1;
        bool fired = false, thrown = false;
        {
            Armed armed(n);
            try {
                result = brm::WritePrivateProfileStringToMemory("Scanner", "A long key of the section", "a value",
                                                                text, sizeof text);
            } catch (...) {
                thrown = true;
            }
            fired = armed.fired();
        }
        EXPECT_FALSE(thrown);
        if (!fired) {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(text, "[Scanner]\nA=1\nA long key of the section=a value\n[Other]\nB=2\n");
            break;
        }
        EXPECT_EQ(result, brm::kErrorAllocatingMemory);
        EXPECT_STREQ(text, before);
    }
}

TEST_F(IniAllocTest, APlainListReadWithoutMemoryIsWholeAsItWasOrEmpty) {
    {
        std::ofstream out("plain.ini");
        out << "[BRMSCAN EXCEPTION]\nCount=3\n";
        for (int n = 1; n <= 3; ++n)
            out << n << "Routing=:02100002" << n << ":\n" << n << "SecondThreshold=0\n" << n << "Threshold=2\n";
    }
    brm::test::SetScannerState({200, 240, 240, 0});
    SpecialDocumentEntry kept{};
    std::strcpy(kept.routing, "kept");
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        brm::special::SetSpecialDocuments({kept});
        bool fired = false, thrown = false;
        {
            Armed armed(n);
            try {
                brm::funcLQ400GetIniFileAlt("plain.ini");
            } catch (...) {
                thrown = true;
            }
            fired = armed.fired();
        }
        EXPECT_FALSE(thrown);
        const auto list = brm::special::SpecialDocuments();
        if (list.size() == 1) {
            EXPECT_STREQ(list[0].routing, "kept");
        } else if (!list.empty()) {
            ASSERT_EQ(list.size(), 3u);
            EXPECT_STREQ(list[2].routing, ":021000023:");
            EXPECT_EQ(list[2].threshold, 2);
        }
        if (!fired) {
            EXPECT_EQ(list.size(), 3u);
            break;
        }
    }
}

} // namespace
