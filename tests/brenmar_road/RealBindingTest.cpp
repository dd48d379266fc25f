// The plug-in's binding over the real scanner library: every name it exports is bound, the ones its
// interface lists as not exported stay unbound.

#include "BrmAPI.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(RealLibraryBinding, AllButTheTwentySixNamesTheLibraryDoesNotExportAreBound) {
    const std::set<std::string> notExported = {
        "BRMGetDescriptorData",   "BRMGetImageInfo",          "BRMGetLastBatchCounter", "BRMMicrGetFrontImageDIB",
        "BRMMicrGetWidth10Inches", "BRMMicrReSetEndorsement", "BRMSetSortTable",        "BRMTiffToBMP",
        "BRMUVGain",              "BRMUVTiff",                "BRMVirtualEndorsement",  "BRM_LQ500_DocsEnable",
        "BRM_LQ500_Sensors",      "CheckEndorsementEnd",      "CheckEndorsementText",   "IsBRMUSBScannerAvailable",
        "KELDCloseImageWindow",   "KELDDisplayAbout",         "KELDDisplayStatus",      "KELDForceImageDisplay",
        "KELDSetImageMultPage",   "KELDSizeImageWindow",      "PW7200SetPocket",        "ReadStatistics",
        "TabrinPortCalibrate",    "funcLQ400GetScannerRunInfo"};
    ASSERT_EQ(notExported.size(), 26u);
    BrmAPI api;
    ASSERT_TRUE(api.LoadDrivers(BRMAPI_LIBRARY));
    std::set<std::string> unbound;
    size_t bound = 0;
    for (const char* name : BrmAPI::EntryNames()) {
        if (api.IsBound(name))
            ++bound;
        else
            unbound.insert(name);
    }
    EXPECT_EQ(unbound, notExported);
    EXPECT_EQ(bound, 109u);
    EXPECT_GT(api.BRMAPIVersion(), 0) << "a bound call reaches the library";
}

} // namespace
