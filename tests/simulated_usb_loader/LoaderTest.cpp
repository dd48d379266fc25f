#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using LoadFn = void* (*)(const char*, int);
using MarkFn = int (*)(const char*, const char*, std::uint32_t);

struct Host {
    Host() {
        handle = dlopen(SIM_USB_HOST, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        load = reinterpret_cast<LoadFn>(dlsym(handle, "Host_Load"));
        mark = reinterpret_cast<MarkFn>(dlsym(handle, "Host_BackendMark"));
    }
    void* handle = nullptr;
    LoadFn load = nullptr;
    MarkFn mark = nullptr;
};

Host& TheHost() {
    static Host host;
    return host;
}

bool Mapped(const char* file) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

class SimulatedUsbLoader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TheHost().load, nullptr) << dlerror();
        ASSERT_NE(TheHost().mark, nullptr);
    }
};

TEST_F(SimulatedUsbLoader, FindsTheSimulatorBesideTheTransportsLibraryNotBesideTheProgram) {
    void* handle = TheHost().load("libSimUsbBeside.so", 0);
    ASSERT_NE(handle, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(handle, "Fake_Backend"), &info), 0);
    const std::string host = SIM_USB_HOST;
    EXPECT_EQ(std::string(info.dli_fname), host.substr(0, host.rfind('/') + 1) + "libSimUsbBeside.so");
}

TEST_F(SimulatedUsbLoader, TakesTheCopyTheProcessAlreadyHoldsFromAnotherFolder) {
    void* held = dlopen(SIM_USB_HELD, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(held, nullptr) << dlerror();
    EXPECT_EQ(TheHost().load("libSimUsbHeld.so", 0), held);
    EXPECT_EQ(TheHost().load("libSimUsbHeld.so", 1), held);
}

// A system library stands for a simulator found only on the loader's search path (a sanitizer's
// dlopen does not search the calling library's own run path).
TEST_F(SimulatedUsbLoader, LooksANameUpOnTheSearchPathOnlyWhenAskedToLast) {
    const char* const onSearchPathOnly = "libz.so.1";
    ASSERT_FALSE(Mapped(onSearchPathOnly));
    EXPECT_EQ(TheHost().load(onSearchPathOnly, 0), nullptr);
    EXPECT_FALSE(Mapped(onSearchPathOnly));
    EXPECT_NE(TheHost().load(onSearchPathOnly, 1), nullptr);
    EXPECT_EQ(TheHost().load("libSimUsbNowhere.so", 1), nullptr);
}

TEST_F(SimulatedUsbLoader, HandsOutOnlyATableOfTheAskedVersionAndLeavesARefusedSimulatorUnloaded) {
    struct Case {
        const char* entry;
        std::uint32_t version;
        int mark;
    };
    for (const Case& c : {Case{"Fake_Backend", 4, -1}, Case{"Fake_NoTable", 3, -1}, Case{"Fake_Missing", 3, -1}}) {
        SCOPED_TRACE(std::string(c.entry) + " version " + std::to_string(c.version));
        EXPECT_EQ(TheHost().mark("libSimUsbRefused.so", c.entry, c.version), c.mark);
        EXPECT_FALSE(Mapped("libSimUsbRefused.so"));
    }
    EXPECT_EQ(TheHost().mark("libSimUsbRefused.so", "Fake_Backend", 3), 1234);
    EXPECT_TRUE(Mapped("libSimUsbRefused.so"));
    EXPECT_EQ(TheHost().mark("libSimUsbNowhere.so", "Fake_Backend", 3), -1);
}

} // namespace
