// The optical reader's entries as the library exports them, loaded the way the plug-in loads it.
#include "E13bLines.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(OpticalExports, TheReaderIsBoundByNameAndReadsALine) {
    void* library = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"FindE13BMicr", "FindE13BMicrMaxHeight", "FindE13BMicrMem", "FindE13BMicrMemMaxHeight",
                             "FindE13BMicrMemRotate180", "VerifyBitonalImageMICRFile", "VerifyBitonalImageMICRMem",
                             "VerifyGrayImageMICR", "VerifyGrayDIBImageMICRMem", "VerifyGrayImageMICROut",
                             "CheckVectorCharacter", "MicrChars", "iNumberOfMicrChars", "iOCROffset"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    for (const char* name : {"_ZN3brm4micr7optical10WalkVectorEPKsiibi", "_ZN3brm4micr7optical10gPlaneRowsE"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name;

    using Read = int (*)(const void*, char*, char*);
    auto read = reinterpret_cast<Read>(dlsym(library, "FindE13BMicrMem"));
    ASSERT_NE(read, nullptr);
    e13blines::Settings settings;
    const std::vector<uint8_t> record = e13blines::Render("1029384750 12", settings);
    char line[256] = {}, confidence[256] = {};
    EXPECT_EQ(read(record.data(), line, confidence), 0);
    const std::string text = line;
    EXPECT_EQ(text.substr(text.find_first_not_of(' ')), "1029384750 12");
    dlclose(library);
}

} // namespace
