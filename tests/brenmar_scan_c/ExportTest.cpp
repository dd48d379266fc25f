// The shared library's special-document setters as the plug-in binds them, filling the list that
// the library's own readers hand out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

namespace {

using SetEx = int (*)(int, int, char *, char *, int, int, int, int, int, int, int, int, int, int);
using Set = int (*)(int, int, char *, char *, int, int, int, int);
using Count = int (*)(int);

TEST(SpecialExportTest, TheSettersFillTheLibrarysList) {
    void* library = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto setEx = reinterpret_cast<SetEx>(dlsym(library, "BRMScanSetSpecialDocumentEx"));
    auto set = reinterpret_cast<Set>(dlsym(library, "BRMScanSetSpecialDocument"));
    auto count = reinterpret_cast<Count>(dlsym(library, "BRMGetSDHCount"));
    ASSERT_NE(setEx, nullptr);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(count, nullptr);
    char routing[] = "021000021", account[] = "";
    EXPECT_EQ(setEx(4, 2, routing, account, 1, 0, 600, 0x100, 4, 10, 1, 2, 3, 4), 0);
    EXPECT_EQ(set(4, 5, routing, account, 1, 0, 600, 0), -102);
    EXPECT_EQ(set(4, 1, routing, account, 1, 0, 100, 0), -102);
    ::setenv("BRMAPI_SDH_ACCESS_NUMBER", "1234", 1);
    EXPECT_EQ(count(1234), 4);
    ::unsetenv("BRMAPI_SDH_ACCESS_NUMBER");
    for (const char* name : {"BRMScanExpectFind", "SpecialDocumentProcessing", "MergeOCRMicr",
                             "TestMicrUpdate", "CheckOverRideMICR"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    dlclose(library);
}

} // namespace
