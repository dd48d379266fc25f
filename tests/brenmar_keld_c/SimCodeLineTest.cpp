// The code-line handler over a simulated RE240 through the driver layer's exports: the raw
// magnetic record of a generated code line, decoded by both decoders and merged. Until the status
// polling is in the library, the fixture polls the status words for the code-line event itself.

#include "SimFixture.h"

#include "BrenmarTestSupport.h"
#include "Clock.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "ParamStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" int LQ2OpenConnection(int mode, int clientValue, unsigned reserved);
extern "C" int LQ2CloseConnection(int index);
extern "C" int LQ2EnableScan(int index);
extern "C" int LQ2DisableScan(int index);
extern "C" int LQ2GetStatus(int index, unsigned* status, unsigned* errors);
extern "C" void* LQ2GetMicrPtr(int index);
extern "C" int LQ2InitDeviceFromMem(int index, const char* text, const char* section, const char* file);

namespace {

using brmtest::Sim;

class SimCodeLineTest : public brenmar::test::BrenmarTest {
protected:
    void SetUp() override {
        ASSERT_NE(Sim().handle, nullptr) << dlerror();
        Sim().Reset();
        LQScannerSimConfig config;
        Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
        ASSERT_EQ(Sim().Attach(&config, &m_board), 1);
        m_index = LQ2OpenConnection(0, 0, 0);
        ASSERT_GT(m_index, 0);
        ASSERT_EQ(LQ2InitDeviceFromMem(m_index, "[Scanner]\nMICR Enable=1\n", "Scanner", nullptr), 1);
        brm::test::SetScannerState({200, 240, 200, 1});
        brm::dwDeviceID = m_index;
    }
    void TearDown() override {
        LQ2CloseConnection(m_index);
        brm::dwDeviceID = 0;
        brm::sMICR[0] = '\0';
        brm::iDocumentStatus = 0;
        Sim().Reset();
    }
    // Feeds one document and hands its raw record to the handler when the code line is ready.
    std::string Read(int font, const char* line) {
        LQScannerSimDocument document;
        Sim().DefaultDocument(&document);
        document.font = font;
        std::snprintf(document.codeline, sizeof document.codeline, "%s", line);
        EXPECT_EQ(Sim().AddDocument(m_board, &document), 1);
        EXPECT_EQ(LQ2EnableScan(m_index), 1);
        bool ready = false;
        for (int i = 0; i < 400 && !ready; ++i) {
            unsigned status = 0, errors = 0;
            LQ2GetStatus(m_index, &status, &errors);
            ready = (status & 0x100000) != 0;
            if (!ready)
                brm::SleepMs(10);
        }
        EXPECT_TRUE(ready);
        brm::cbMICRRaw(0, static_cast<brm::RawMagneticRecord*>(LQ2GetMicrPtr(m_index)));
        LQ2DisableScan(m_index);
        return brm::sMICR;
    }

    uint32_t m_board = 0;
    int m_index = 0;
};

TEST_F(SimCodeLineTest, Cmc7LineOfBothDecoders) {
    const char* printed = "<0012345678<0987654321>";
    // Font 0 reads CMC-7 with both decoders side by side; font 2 (automatic) merges their lines.
    for (int font : {0, 2}) {
        SCOPED_TRACE(font);
        brm::KELDSetParam(2, font);
        ASSERT_EQ(brm::KELDGetParam(2), font);
        brm::iDocumentStatus = 0;
        const std::string line = Read(LQSCANNERSIM_FONT_CMC7, printed);
        // The line format of parameter 107 (0 at load): a leading "E", blanks taken out.
        EXPECT_EQ(line, std::string("E") + printed);
        EXPECT_STREQ(brm::szVRKMICR, printed);
        EXPECT_EQ(brm::iDocumentStatus & 1, 1);
    }
    // Another font on a CMC-7 line reads rejects, never the line.
    brm::KELDSetParam(2, 1);
    const std::string line = Read(LQSCANNERSIM_FONT_CMC7, printed);
    EXPECT_NE(line, std::string("E") + printed);
}

// The VU30 is told apart by its model, not by its generation (every scanner of the library is
// opened as generation 200): its second decoder reads at the VU30's own sample density, and a code
// line arriving while scanning is off marks the item.
TEST_F(SimCodeLineTest, AVu30IsReadAsTheModelItIs) {
    LQ2CloseConnection(m_index);
    Sim().Reset();
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_VU30, &config);
    ASSERT_EQ(Sim().Attach(&config, &m_board), 1);
    m_index = LQ2OpenConnection(0, 0, 0);
    ASSERT_GT(m_index, 0);
    ASSERT_EQ(LQ2InitDeviceFromMem(m_index, "[Scanner]\nMICR Enable=1\n", "Scanner", nullptr), 1);
    brm::test::SetScannerState({200, 30, 200, 1});
    brm::dwDeviceID = m_index;
    const char* printed = "<0012345678<0987654321>";
    brm::KELDSetParam(2, 0);
    brm::iEnableScan = 1;
    brm::iVU30ScanWhileDisabled = 0;
    Read(LQSCANNERSIM_FONT_CMC7, printed);
    EXPECT_STREQ(brm::szVRKMICR, printed);
    EXPECT_EQ(brm::iVU30ScanWhileDisabled, 0);
    brm::iEnableScan = 0;
    Read(LQSCANNERSIM_FONT_CMC7, printed);
    EXPECT_EQ(brm::iVU30ScanWhileDisabled, 1);
    brm::iVU30ScanWhileDisabled = 0;
}

} // namespace
