// MrlIp's filter functions and kernel table looked up by name in the real libMrlIp.so.
#include <gtest/gtest.h>

#include <cstdint>
#include <dlfcn.h>

TEST(MrlIpLibrary, FilterNamesAreFoundByName) {
    void* lib = dlopen(MRLIP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"BinFilter", "BinFilterStart", "BinFilterCont", "BinFilterEnd", "ReleaseBinFilterHandle",
                             "EraseDot", "EraseDotStart", "EraseDotCont", "EraseDotEnd", "CreateEraseDotHandle",
                             "ReleaseEraseDotHandle", "ReduceMoire", "MaskFilterH", "MaskFilterV", "ResolutionConvertH",
                             "ResolutionConvertV", "RemoveShadow", "g_tbl"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    const auto* table = static_cast<const int16_t*>(dlsym(lib, "g_tbl"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[4 * 20 + 1], 64); // the 600 to 300 dpi kernel's centre
    dlclose(lib);
}
