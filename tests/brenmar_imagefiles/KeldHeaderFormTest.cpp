// The header forms that parameter 105 selects, through the static build, where the parameter can
// be set without a scanner: the 18-entry form and the 138-byte minimal form libtiff opens.
#include "KeldTiffCheck.h"
#include "ParamStore.h"
#include "TestState.h"

namespace imagefiles::test {
namespace {

class KeldHeaderForms : public ::testing::Test {
protected:
    KeldHeaderForms() { brm::test::ResetLibraryState(); }
    ~KeldHeaderForms() override {
        brm::test::ResetLibraryState();
        szCompressedSerialNumber[0] = 0;
    }
    std::string File(const std::string& name) const { return (m_home.path() / name).string(); }
    pellix::test::TempHome m_home;
};

TEST_F(KeldHeaderForms, EighteenEntriesAndTheMinimalHeader) {
    for (const int form : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "parameter 105 = " << form);
        brm::test::SetScannerState({200, 240, 200, 1});
        brm::KELDSetParam(105, form);
        ASSERT_EQ(brm::KELDGetParam(105), form);
        std::strcpy(szCompressedSerialNumber, "V700");
        CheckGroupFourTiff(funcCompressImageBitonal, form, "V700", File("form.tif"));
    }
    // The minimal header in memory: no CRC and no serial number, the strip at 138.
    Bytes block(600, 0xEE);
    CompressionRecord r{};
    std::strcpy(r.szOutput, "MEMORYDIRECT");
    r.lOutput = reinterpret_cast<uintptr_t>(block.data());
    r.uiWidth = 1700;
    r.uiLines = 2200;
    r.iXResolution = 240;
    r.lTotalBytes = 0x12345;
    ASSERT_EQ(funcWriteTIFFHeader(&r, 0x0A3F), 1);
    EXPECT_EQ(Le16(block, 8), 9);
    EXPECT_EQ(Le32(block, 18), 1700u);
    EXPECT_EQ(Le32(block, 30), 2200u);
    EXPECT_EQ(Le32(block, 66), 138u);
    EXPECT_EQ(Le32(block, 78), 2200u);
    EXPECT_EQ(Le32(block, 90), 0x12345u);
    EXPECT_EQ(Le32(block, 122), 240u);
    EXPECT_EQ(Le32(block, 126), 1u);
    EXPECT_EQ(Le32(block, 130), 240u);
    EXPECT_EQ(block[138], 0xEE);
}

} // namespace
} // namespace imagefiles::test
