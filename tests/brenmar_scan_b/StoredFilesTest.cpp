// Names of stored files pass through the library's safe-name rule: with blanks not allowed, a name
// is cut at its first blank, so two names that differ only behind it name the same file.

#include "StoredFiles.h"

#include "BrenmarTestSupport.h"
#include "ParamStore.h"
#include "ScanTestSupport.h"

#include <gtest/gtest.h>

namespace {

class StoredFileNames : public brenmar::test::BrenmarTest {
protected:
    StoredFileNames() { brm::test::SetScannerState({200, 240, 200, 1}); }
};

TEST_F(StoredFileNames, ABlankPartDoesNotMakeAnotherFile) {
    ASSERT_EQ(brm::KELDGetParam(104), 0);
    scanb::WriteFile("page.tif", "not really a page");
    const std::string before = scanb::ReadFile("page.tif");
    EXPECT_EQ(brm::KELDSetMicrLine("page.tif", 1, "T1T", 4, "page.tif with a blank part"), -318);
    EXPECT_EQ(brm::KELDCopyFile("page.tif and more", "page.tif"), -318);
    EXPECT_EQ(scanb::ReadFile("page.tif"), before);
    EXPECT_EQ(brm::KELDCopyFile("page.tif and more", "copy.tif"), 0);
    EXPECT_EQ(scanb::ReadFile("copy.tif"), before);
}

} // namespace
