// The names of the image analysis, the special-document list and the endorsement raster that the
// plug-in binds, in libBRMAPI.so loaded with dlopen, and the names kept inside.
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(IqaExportTest, SharedLibraryExportsTheBoundNames) {
    void* lib = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"IQAStatus", "IQAStatusStart", "IQAStatusGray", "IQAStatusGrayStart", "GetIQAStatus",
                             "IQAVerifySizeDocument", "SetStandardCheckSizes", "SetStandardCheckSizeIndex",
                             "CheckEndorsementStart", "CheckEndorsementStaticText", "CheckEndorsementImage",
                             "CheckEndorsementInvert", "CheckEndorsementDoubleWide", "EncryptSpecialDocuments",
                             "BRMGetSDHCount", "BRMGetSDHIndex", "funcBMPHeader"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    for (const char* name : {"TestIQADocument", "LoadIQAMemory", "IQAStatusMem", "CheckEndorsementEnd",
                             "CheckEndorsementEndpDIB", "DecodeData", "UnEncryptSpecialDocuments"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    auto get = reinterpret_cast<int (*)(int)>(dlsym(lib, "GetIQAStatus"));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get(32), -1);
    EXPECT_EQ(get(0), 0);
    auto set = reinterpret_cast<int (*)(int, const int*, const int*, int)>(dlsym(lib, "SetStandardCheckSizes"));
    const int w[] = {60}, h[] = {28};
    EXPECT_EQ(set(33, w, h, 1), -552);
    EXPECT_EQ(set(1, w, h, 1), 0);
    dlclose(lib);
}

} // namespace
