// The shared library as the LQ plug-in loads it: by path with dlopen, its exports found by name,
// nothing of its own inside names reachable.

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        m_handle = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
    }
    void TearDown() override {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    template <typename Function>
    Function Find(const char* name) {
        return reinterpret_cast<Function>(dlsym(m_handle, name));
    }
    void* m_handle = nullptr;
};

TEST_F(LoadedLibrary, TheParameterExportsAnswerWithoutAScanner) {
    auto getParam = Find<int (*)(int)>("KELDGetParam");
    auto setParam = Find<int (*)(int, int)>("KELDSetParam");
    auto getString = Find<char* (*)(int)>("KELDGetParamString");
    auto setString = Find<int (*)(int, char*)>("KELDSetParamString");
    auto setPrint = Find<int (*)(int, int, unsigned char*)>("funcLQ400SetPrint");
    auto clearPrint = Find<int (*)(int, int)>("funcLQ400ClearPrint");
    auto loadFont = Find<int (*)(int, int, unsigned char*)>("funcLQ400SetLoadFont");
    auto sorter = Find<int (*)(int, unsigned char*, unsigned char*)>("funcLQ400SetSorter");
    ASSERT_TRUE(getParam && setParam && getString && setString && setPrint && clearPrint && loadFont && sorter);
    // Trace texts go to the client's callback or the debug output; keep them quiet here.
    EXPECT_EQ(setParam(165, 0), 0);
    EXPECT_EQ(getParam(1), -125);
    EXPECT_EQ(getParam(201), 2);
    EXPECT_EQ(setParam(1, 1), -125);
    EXPECT_STREQ(getString(135), "keldscan.ini");
    EXPECT_EQ(getString(1), nullptr);
    char ini[] = "my.ini";
    EXPECT_EQ(setString(135, ini), 0);
    EXPECT_STREQ(getString(135), "my.ini");
    unsigned char text[] = "text";
    EXPECT_EQ(setPrint(34, 0, text), -124);
    EXPECT_EQ(clearPrint(0, 0), -124);
    EXPECT_EQ(loadFont(0, 0, text), 0);
    EXPECT_EQ(sorter(1, text, text), 0);
}

TEST_F(LoadedLibrary, InternalNamesStayInside) {
    for (const char* name : {"GetPrivateProfileString", "WritePrivateProfileString", "OutputDebugString",
                             "GetTickCount", "itoa", "HexPrintTicks", "HexLogFile", "funcLQ400SetParameter",
                             "stConfigFile", "uiDelayLQ200", "DoLog", "env",
                             "_ZN3brm12KELDGetParamEi", "_ZN3brm3win14GetTickCountEv"})
        EXPECT_EQ(dlsym(m_handle, name), nullptr) << name;
}

} // namespace
