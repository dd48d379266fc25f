// The CMC-7 entries as the library exports them, loaded the way the plug-in loads the library.
#include "Cmc7Render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

TEST(Cmc7Exports, ThePlugInsCmc7NamesResolveInTheLibrary) {
    void* library = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"FindCMC7MicrMem", "VerifyMicrCMC7", "VerifyMicr", "MicrStatus", "LastCheckMicrStatus",
                             "BRMResolveTwoPassMICR", "FindCMC7Chars", "FindTopBottomMICR", "IdentifyChar",
                             "CheckCMC7Barcode", "FindCharPosition", "RetryFindCMC7Chars", "ColorCheckPoint",
                             "intsqrt", "BLACK_MAX", "iMAX_MICR_AREA", "iCMC7BarcodeGaps"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    for (const char* name : {"stCharacters", "FindCMC7OCRFile", "_ZN3brm4micr12VerifyMicrQVEPcS1_S1_S1_i"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name;

    using Merge = int (*)(const char*, const char*, const char*, char*, int);
    auto merge = reinterpret_cast<Merge>(dlsym(library, "VerifyMicrCMC7"));
    ASSERT_NE(merge, nullptr);
    char merged[256];
    EXPECT_EQ(merge("1234567890@2", "123456789012", "333333333333", merged, 0), 1);
    EXPECT_STREQ(merged, "123456789012");

    // Without an open scanner the darkness parameter answers an error code: nothing is dark, and the
    // read gives empty texts.
    using Read = int (*)(void*, char*, char*);
    auto read = reinterpret_cast<Read>(dlsym(library, "FindCMC7MicrMem"));
    ASSERT_NE(read, nullptr);
    cmc7test::Layout layout;
    std::vector<uint8_t> record = cmc7test::Record(cmc7test::Render("1234567890", layout));
    char line[80], confidence[80];
    std::memset(line, 'x', sizeof line);
    EXPECT_EQ(read(record.data(), line, confidence), 0);
    EXPECT_STREQ(line, "");
    dlclose(library);
}

} // namespace
