// The special-document list when memory runs out: every allocation of a load or a conversion
// failing in turn leaves the list whole, as it was, or empty, the file as it was unless the
// conversion answered its count, and nothing thrown leaves the call.
#include "FailingAllocator.h"

#include "Special.h"

#include "TestState.h"
#include "WinServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace brenmar::specialtest {
namespace {

using namespace brm::special;
using failalloc::Armed;
namespace fs = std::filesystem;

class SpecialAllocTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/brmsdaXXXXXX";
        home = ::mkdtemp(name);
        old = fs::current_path();
        fs::current_path(home);
        ini = home + "/keldscan.ini";
        brm::test::ResetLibraryState();
        ClearSpecialDocuments();
    }
    void TearDown() override {
        ClearSpecialDocuments();
        brm::test::ResetLibraryState();
        fs::current_path(old);
        fs::remove_all(home);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WritePlain() {
        std::ofstream out(ini);
        out << "[BRMSCAN EXCEPTION]\nCount=3\n";
        for (int n = 1; n <= 3; ++n)
            out << n << "Routing=:02100002" << n << ":\n" << n << "Account=" << n << "\n" << n << "Threshold=2\n";
    }
    static SpecialDocumentEntry Kept() {
        SpecialDocumentEntry e{};
        std::strcpy(e.routing, "kept");
        return e;
    }

    std::string home, ini;
    fs::path old;
};

TEST_F(SpecialAllocTest, ALoadWithoutMemoryLeavesTheListWholeAsItWasOrEmpty) {
    WritePlain();
    ASSERT_EQ(EncryptSpecialDocuments(ini.c_str(), 0), 3);
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        SetSpecialDocuments({Kept()});
        int result = -1;
        bool fired = false, thrown = false;
        {
            Armed armed(n);
            try {
                result = UnEncryptSpecialDocuments(ini.c_str());
            } catch (...) {
                thrown = true;
            }
            fired = armed.fired();
        }
        EXPECT_FALSE(thrown);
        const auto list = SpecialDocuments();
        if (result == 0) {
            ASSERT_EQ(list.size(), 1u); // the plain keys are read next
            EXPECT_STREQ(list[0].routing, "kept");
        } else {
            EXPECT_EQ(result, 3);
            if (!list.empty()) {
                ASSERT_EQ(list.size(), 3u);
                EXPECT_STREQ(list[2].routing, ":021000023:");
                EXPECT_EQ(list[2].threshold, 2);
            }
        }
        if (!fired) {
            EXPECT_EQ(list.size(), 3u);
            break;
        }
    }
}

TEST_F(SpecialAllocTest, AConversionWithoutMemoryLeavesTheFileAsItWas) {
    WritePlain();
    const std::string before = Read(ini);
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        int result = 0;
        bool fired = false;
        {
            Armed armed(n);
            result = EncryptSpecialDocuments(ini.c_str(), 1);
            fired = armed.fired();
        }
        if (!fired) {
            EXPECT_EQ(result, 3);
            break;
        }
        if (result == 3) {
            // The allocation that failed was one the conversion could do without.
            std::ofstream(ini, std::ios::binary) << before;
            continue;
        }
        EXPECT_TRUE(result == -106 || result == 0) << result;
        EXPECT_EQ(Read(ini), before);
    }
}

} // namespace
} // namespace brenmar::specialtest
