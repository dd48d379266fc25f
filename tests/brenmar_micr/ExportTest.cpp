// The decoders' entries as the library exports them, loaded the way the plug-in loads the library.
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(MagneticExports, TheDecodersAreExportedAndTheClassesAreNot) {
    void* library = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"VRKDEC_SamplesDef", "VRKDEC_Decode", "VRKDEC_GetCodelineString", "MICRDEC_Decode",
                             "MICRDEC_GetCodeline", "BRMMICRDEC_Decode", "E13B_Decode", "CMC7_Decode",
                             "E13B_TabPicchi", "CMC7_DecodeTbl_RtoL", "XNORM_Convert", "DoFir", "MicrCheck",
                             "MICRDEC_Data", "IsItAMICR", "DoubleCheckCharacter", "FindTransCMC7", "stChar",
                             "FindCharacters", "stMICRShape"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    for (const char* name : {"_ZN4Micr10MICRDecodeEPvjjii", "_ZTV4Micr", "_ZN4Micr11MicrCheckOkEPKch",
                             "_ZN3brm4micr9SampPrptyE", "_ZN3brm4micr9MicrLockEv",
                             "_ZN3brm4micr2qv8ClassifyER14MicrCharRecordRKNS1_4WaveEiPNS1_7PendingE",
                             "iFileCount"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name;

    using Def = int (*)(unsigned, unsigned, int, int, unsigned, unsigned, double);
    using Decode = int (*)(void*, unsigned, unsigned, int, int);
    using Text = int (*)(unsigned, char, char*);
    auto def = reinterpret_cast<Def>(dlsym(library, "VRKDEC_SamplesDef"));
    auto decode = reinterpret_cast<Decode>(dlsym(library, "VRKDEC_Decode"));
    auto text = reinterpret_cast<Text>(dlsym(library, "VRKDEC_GetCodelineString"));
    ASSERT_TRUE(def && decode && text);
    unsigned char flat[1000];
    for (auto& v : flat)
        v = 128;
    EXPECT_EQ(def(1, 2, 0, 255, 50000, 1, 0.13), 0);
    EXPECT_EQ(decode(flat, 1000, 0, 0, 0), 0);
    char line[256] = "x";
    EXPECT_EQ(text(2, '@', line), 0);
    dlclose(library);
}

} // namespace
