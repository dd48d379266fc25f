// The item road's exports in the shared library, as the plug-in binds them.

#include "ByteFiles.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ItemExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        std::filesystem::current_path(m_home.path());
        m_library = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
    }
    void TearDown() override {
        if (m_library != nullptr)
            dlclose(m_library);
        std::filesystem::current_path(m_old);
    }
    template <typename F> F Bind(const char* name) {
        void* symbol = dlsym(m_library, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }

    pellix::test::TempHome m_home;
    std::filesystem::path m_old;
    void* m_library = nullptr;
};

TEST_F(ItemExportTest, EveryNameIsBound) {
    for (const char* name : {"KELDScan", "KELDScanGray", "KELDScanMemory", "KELDScanMemoryGray", "KELDCompressImage",
                             "KELDCompressImageGray", "KELDEjectDocument", "KELDEjectPocket", "KELDClearDocument",
                             "KELDCombineTIFFS", "funcLQ400ScanSetup", "funcVRKImageFormat", "WriteTiffLong",
                             "WriteTiffShort", "DisplayStatus", "CreateRaw2", "funcLQ200GetMICR",
                             "funcLQ200GetImage"})
        EXPECT_NE(dlsym(m_library, name), nullptr) << name;
}

TEST_F(ItemExportTest, ScansBeforeInitialisationAndLeftovers) {
    auto scan = Bind<int (*)(int, char*, char*, char*, char*, char*, char*)>("KELDScan");
    auto display = Bind<int (*)()>("DisplayStatus");
    auto raw = Bind<void (*)(short*, int, char*)>("CreateRaw2");
    ASSERT_TRUE(scan && display && raw);
    char size[32] = "x";
    EXPECT_EQ(scan(1, const_cast<char*>("f.tif"), size, nullptr, size, nullptr, nullptr), -100);
    EXPECT_EQ(display(), -605);
    short samples[3] = {1, -2, 0x1234};
    raw(samples, 3, const_cast<char*>("raw.bin"));
    const auto bytes = brenmar::test::ReadFile("raw.bin");
    ASSERT_EQ(bytes.size(), 6u);
    EXPECT_EQ(std::memcmp(bytes.data(), samples, 6), 0);
}

} // namespace
