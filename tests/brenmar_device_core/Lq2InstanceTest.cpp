// The library instance of the real libBRMAPI.so, loaded and unloaded in each test: the load runs
// nothing, and connections left open are closed at unload, over the simulated scanner.

#include "SimFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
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

class Lq2Instance : public ::testing::Test {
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
    }
    void TearDown() override {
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

// The load runs no start-up of its own: nothing is written and no environment is loaded.
TEST_F(Lq2Instance, TheLoadWritesNothingAndLoadsNoEnvironment) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    uint32_t board = 0;
    ASSERT_EQ(Sim().Attach(&config, &board), 1);
    std::string atLoad;
    LoadUseUnload([&](void* lib) {
        atLoad = FileText("OutputDebugString.log");
        EXPECT_EQ(Fn<int (*)(int, int, unsigned)>(lib, "LQ2OpenConnection")(0, 0, 0), 1);
        EXPECT_EQ(Fn<int (*)(int)>(lib, "LQ2CloseConnection")(1), 1);
    });
    EXPECT_EQ(atLoad, "");
    EXPECT_EQ(FileText("OutputDebugString.log"), "");
}

// A connection still open when the library is unloaded is closed, and only then does the library
// end the USB context it was opened in.
TEST_F(Lq2Instance, AConnectionLeftOpenIsClosedAtUnloadBeforeTheUsbContextEnds) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    uint32_t board = 0;
    ASSERT_EQ(Sim().Attach(&config, &board), 1);
    const int endsBefore = Sim().ContextEnds(nullptr);
    LoadUseUnload([&](void* lib) {
        ASSERT_EQ(Fn<int (*)(int, int, unsigned)>(lib, "LQ2OpenConnection")(0, 0, 0), 1);
        EXPECT_GT(Sim().OpenHandles(), 0);
    });
    EXPECT_EQ(Sim().OpenHandles(), 0);
    int openAtEnd = -1;
    EXPECT_EQ(Sim().ContextEnds(&openAtEnd), endsBefore + 1);
    EXPECT_EQ(openAtEnd, 0) << "the context ended with a connection still open";
    // A fresh load starts with every slot empty: the scanner opens in the first one again.
    LoadUseUnload([&](void* lib) {
        EXPECT_EQ(Fn<int (*)(int, int, unsigned)>(lib, "LQ2OpenConnection")(0, 0, 0), 1);
        EXPECT_EQ(Fn<int (*)(int)>(lib, "LQ2CloseConnection")(1), 1);
    });
    EXPECT_EQ(Sim().OpenHandles(), 0);
}

// The library the process's end is checked against, and the exit handler that calls it once exit
// has destroyed the objects registered after it: the library's own, loaded later.
void* g_LibraryAtExit = nullptr;

void CallTheLibraryAfterItsObjects() {
    auto status = reinterpret_cast<int (*)(int, unsigned*, unsigned*)>(dlsym(g_LibraryAtExit, "LQ2GetStatus"));
    unsigned value = 9;
    if (status == nullptr || status(1, &value, nullptr) != 1)
        _exit(3);
}

// A process that ends with a connection still open keeps the library's objects: a thread that goes on
// calling in while exit runs (a scan the application never stopped) still finds its connection.
TEST_F(Lq2Instance, AConnectionOpenAtTheProcessEndStaysForCallsMadeDuringExit) {
    EXPECT_EXIT(
        {
            std::atexit(&CallTheLibraryAfterItsObjects);
            g_LibraryAtExit = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            if (g_LibraryAtExit == nullptr)
                _exit(2);
            // A connection without a scanner: its slot is the library's alone.
            if (Fn<int (*)(int, int, unsigned)>(g_LibraryAtExit, "LQ2OpenConnection")(1, 5, 0) != 1)
                _exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
