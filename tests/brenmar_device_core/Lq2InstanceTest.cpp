// The library instance of the real libBRMAPI.so, loaded and unloaded in each test: what its start-up
// does when the load runs it, that the load runs nothing by default, and connections left open
// closed at unload, over the simulated scanner.

#include "SimFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

using namespace brmtest;

namespace {

namespace fs = std::filesystem;

std::string FileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Lq2Instance : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_NE(Sim().handle, nullptr) << dlerror();
        Sim().Reset();
        std::string pattern = "/tmp/brm-instance-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        old_ = fs::current_path();
        fs::current_path(folder_);
        // The environment the start-up loads, with a section it must not take.
        std::ofstream("LQ2Descriptors.ini") << "[OTHER]\nRE240_Firmw=FromOther.bin\n"
                                               "[DEFAULT]\nFIRMW_LOAD_MODE=3\nRE240_Firmw=FromDefault.bin\n";
        if (GetParam())
            setenv("PELLIX_BRENMAR_INIT_INSTANCE", "1", 1);
    }
    void TearDown() override {
        unsetenv("PELLIX_BRENMAR_INIT_INSTANCE");
        fs::current_path(old_);
        fs::remove_all(folder_);
        Sim().Reset();
    }
    // Loads the library, runs `use` and unloads it. The library is used on a thread of its own,
    // which ends before the unload: the per-thread log text it made would keep the library loaded.
    void LoadUseUnload(const std::function<void(void*)>& use) {
        void* lib = nullptr;
        std::thread([&] {
            lib = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(lib, nullptr) << dlerror();
            use(lib);
        }).join();
        ASSERT_NE(lib, nullptr);
        EXPECT_EQ(dlclose(lib), 0);
        EXPECT_EQ(dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    }
    template <typename F> static F Fn(void* lib, const char* name) {
        void* symbol = dlsym(lib, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    fs::path folder_, old_;
};

// With the start-up run at load, the log is on from then on and the environment is the default
// section of "./LQ2Descriptors.ini"; without it, the load writes nothing and loads nothing.
TEST_P(Lq2Instance, TheStartUpLowersTheLogThresholdAndLoadsTheDefaultEnvironment) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    uint32_t board = 0;
    ASSERT_EQ(Sim().Attach(&config, &board), 1);
    std::string atLoad;
    LoadUseUnload([&](void* lib) {
        atLoad = FileText("OutputDebugString.log");
        // The scanner's release asks for a firmware download from the file the environment names.
        EXPECT_EQ(Fn<int (*)(int, int, unsigned)>(lib, "LQ2OpenConnection")(0, 0, 0), 1);
        EXPECT_EQ(Fn<int (*)(int)>(lib, "LQ2CloseConnection")(1), 1);
    });
    const std::string log = FileText("OutputDebugString.log");
    if (GetParam()) {
        EXPECT_TRUE(Has(atLoad, "START Lq2Dll - Release: Rev 2.2.2.2\n")) << atLoad;
        // The threshold falls only after the line naming the settings file.
        EXPECT_FALSE(Has(log, "INI used:")) << log;
        EXPECT_TRUE(Has(log, "IN LQ2OpenConnection(0, 0, 0x0)")) << log;
        EXPECT_TRUE(Has(log, "Could not open FROMDEFAULT.BIN")) << log;
        EXPECT_FALSE(Has(log, "FROMOTHER")) << log;
    } else {
        EXPECT_EQ(atLoad, "");
        EXPECT_EQ(log, "");
    }
}

// A connection still open when the library is unloaded is closed, whether or not its start-up ran.
TEST_P(Lq2Instance, AConnectionLeftOpenIsClosedAtUnload) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    uint32_t board = 0;
    ASSERT_EQ(Sim().Attach(&config, &board), 1);
    LoadUseUnload([&](void* lib) {
        ASSERT_EQ(Fn<int (*)(int, int, unsigned)>(lib, "LQ2OpenConnection")(0, 0, 0), 1);
        EXPECT_GT(Sim().OpenHandles(), 0);
    });
    EXPECT_EQ(Sim().OpenHandles(), 0);
    // A fresh load starts with every slot empty: the scanner opens in the first one again.
    LoadUseUnload([&](void* lib) {
        EXPECT_EQ(Fn<int (*)(int, int, unsigned)>(lib, "LQ2OpenConnection")(0, 0, 0), 1);
        EXPECT_EQ(Fn<int (*)(int)>(lib, "LQ2CloseConnection")(1), 1);
    });
    EXPECT_EQ(Sim().OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(StartUp, Lq2Instance, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "RunAtLoad" : "NotRun";
                         });

} // namespace
