// The real libMrlIp.so loaded at run time, its per-thread last error set, and the leak check that
// a sanitizer build runs at exit: the check survives the module's thread-local block wherever the
// allocator puts it.
#include "TestPath.h"

#include <gtest/gtest.h>

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void* g_kept[8192];

// In a child: the smallest chunks are walked up to the one before a page start (the allocator
// hands them out in rising order), so that a four-byte block asked next starts 16 bytes into a
// page; setting the last error then allocates the module's block for this thread.
[[noreturn]] void SetLastErrorAfterAPageStartThenCheck(const char* library) {
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    auto set = module ? reinterpret_cast<void (*)(int32_t)>(dlsym(module, "IpSetLastError")) : nullptr;
    if (set == nullptr)
        _exit(3);
    for (void*& kept : g_kept) {
        kept = std::malloc(4);
        if ((reinterpret_cast<uintptr_t>(kept) & 0xfff) == 0x1000 - 16)
            break;
    }
    set(7);
    __lsan_do_recoverable_leak_check(); // a fault in the check ends the process with its error code
    _exit(0);
}

TEST(MrlIpModuleTls, LeakCheckSurvivesTheLastErrorBlockOfALoadedModule) {
    const char* library = pellix_test_path("MrlIpModuleTlsTests", "MRLIP_LIBRARY");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        SetLastErrorAfterAPageStartThenCheck(library);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
