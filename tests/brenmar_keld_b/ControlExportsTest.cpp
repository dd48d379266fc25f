// The printing, pocket, franking and callback exports of the real libBRMAPI.so, loaded as the LQ
// plug-in loads it.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gTexts;

int Collect(uint64_t text) {
    gTexts.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}

class ControlExports : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (auto setUp = Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack"))
            setUp(-1, nullptr);
        dlclose(lib_);
    }
    template <typename F>
    F Fn(const char* name) {
        return reinterpret_cast<F>(dlsym(lib_, name));
    }
    void* lib_ = nullptr;
};

TEST_F(ControlExports, AreThere) {
    for (const char* name : {"funcSetUpCallBack", "BRMBatchPrintString", "BRMBatchPrintBMP", "BRMBatchPrintLimit",
                             "BRMBatchPrintNextCounter", "BRMAdjustBatchCounter", "BatchPrintStringEx",
                             "BatchPrintStringExReset", "SetInitialPW7200BatchCounter", "BRMSetPocket", "BRMSetFrank"})
        EXPECT_NE(dlsym(lib_, name), nullptr) << name;
    for (const char* name : {"funcGetStatus", "StatusChange", "funcLQ200ClearDocument", "FormatBatchText"})
        EXPECT_EQ(dlsym(lib_, name), nullptr) << name;
}

TEST_F(ControlExports, TheDebugTextCallbackAndTheCounter) {
    auto setUp = Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack");
    gTexts.clear();
    ASSERT_EQ(setUp(-1, Collect), 1);
    auto limit = Fn<int (*)(int, int)>("BRMBatchPrintLimit");
    auto adjust = Fn<int (*)(unsigned, int)>("BRMAdjustBatchCounter");
    auto step = Fn<int (*)(int, unsigned char)>("BatchPrintStringEx");
    EXPECT_EQ(adjust(1, 4), 4);
    EXPECT_EQ(limit(5, 1), 0);
    EXPECT_EQ(step(1, 3), 0); // no batch text armed: nothing sent
    EXPECT_EQ(Fn<int (*)()>("BRMBatchPrintNextCounter")(), 4);
    EXPECT_EQ(adjust(0, 0), 4);
    bool traced = false;
    for (const std::string& text : gTexts)
        traced = traced || text.find("BatchPrintStringEx bDocID   3 () 0") != std::string::npos;
    EXPECT_TRUE(traced);
    // Removed: the texts go to the debug output again.
    ASSERT_EQ(setUp(-1, nullptr), 1);
    const size_t before = gTexts.size();
    step(1, 4);
    EXPECT_EQ(gTexts.size(), before);
    // Franking switched off answers 1 without a scanner.
    EXPECT_EQ(Fn<int (*)(int, int, int)>("BRMSetFrank")(1, 2, 3), 1);
}

} // namespace
