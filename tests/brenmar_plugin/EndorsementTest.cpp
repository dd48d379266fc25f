// The fixed endorsement on the LQ device object: the print offset from the options per model, the
// bitmap drawn by the library and handed to the printer, and the printer's data cleared first.

#include "BrenmarTestSupport.h"
#include "EarlyLogHome.h"
#include "PluginMain.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::brenmar {
namespace {

class EndorsementTest : public TempHomeTest {
protected:
    void Start(Driver driver, int type, const std::string& product) {
        InstallDriver(home() / "program", driver);
        ASSERT_TRUE(m_Double.Attach(home() / "program/drivers/libBRMAPI.so"));
        ASSERT_EQ(m_Double.Do("type " + std::to_string(type)), 0);
        ASSERT_EQ(m_Double.Do("info BRENMAR|" + product + "|F1.07"), 0);
        WriteFile(home() / "data/drivers/keldscan.ini", "[MISCELLANEOUS]\n");
        m_Plugin = std::make_unique<PluginMain>(PluginMain::Version);
        m_Plugin->UsePellixInterface(&m_Host);
        ASSERT_TRUE(m_Plugin->InitializePlugin("<InitializePlugin><LocalDataDirectory>" + (home() / "data").string() +
                                               "</LocalDataDirectory><LocalProgramDirectory>" +
                                               (home() / "program").string() + "</LocalProgramDirectory></InitializePlugin>"));
        ASSERT_TRUE(m_Plugin->InitializeDevices());
        std::string xml;
        ASSERT_TRUE(m_Plugin->GetDeviceConfiguration("SN", xml));
    }
    void Options(const std::string& unique) {
        ASSERT_TRUE(m_Plugin->EnableOptions("SN", "<GenericOptions/>", "<UniqueOptions>" + unique + "</UniqueOptions>"));
        m_Double.Do("clear");
    }
    void TearDown() override {
        if (m_Plugin)
            m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
    // The offset the printer gets the bitmap at, or "none".
    std::string PrintedAt() const {
        const std::string bitmap = (home() / "data" / "PLXPRINT.BMP").string();
        for (const std::string& call : m_Double.CallsOf("funcLQ400SetPrint(35, "))
            if (call.find(bitmap) != std::string::npos)
                return call.substr(22, call.find(',', 22) - 22);
        return "none";
    }

    PellixInterface m_Host;
    DoubleControl m_Double;
    std::unique_ptr<PluginMain> m_Plugin;
};

struct OffsetCase {
    const char* name;
    int type;
    const char* product;
    const char* options;
    const char* offset;
    // The endorsement text's position in millimetres, when it gives one.
    const char* position = nullptr;
};
void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.name; }

class BrenmarEndorsementOffset : public EndorsementTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(BrenmarEndorsementOffset, FollowsTheModelAndTheEdgeOffsetOption) {
    const OffsetCase& c = GetParam();
    Start(Driver::All, c.type, c.product);
    Options(c.options);
    if (c.position != nullptr) {
        std::string text = std::string("<EndorseText><Position>") + c.position + "</Position><Line1>A</Line1></EndorseText>";
        ASSERT_TRUE(m_Plugin->SetEndorseText("SN", TransportRear, text));
    }
    EXPECT_TRUE(m_Plugin->SendFixedEndorseToScanner(TransportRear, 1, "PAY TO THE ORDER OF"));
    EXPECT_EQ(PrintedAt(), c.offset) << m_Double.Calls();
}

INSTANTIATE_TEST_SUITE_P(
    Models, BrenmarEndorsementOffset,
    ::testing::Values(
        OffsetCase{"RE240", 240, "RE240", "<Misc><UseBatchMode>false</UseBatchMode></Misc><Endorsement><EdgeOffset>800</EdgeOffset></Endorsement>", "761"},
        OffsetCase{"RE240Batch", 240, "RE240", "<Endorsement><EdgeOffset>800</EdgeOffset></Endorsement>", "561"},
        OffsetCase{"Model200", 200, "LQ SCANNER", "<Misc><UseBatchMode>false</UseBatchMode></Misc><Endorsement><EdgeOffset>800</EdgeOffset></Endorsement>", "692"},
        OffsetCase{"Model200Batch", 200, "LQ SCANNER", "<Endorsement><EdgeOffset>800</EdgeOffset></Endorsement>", "492"},
        OffsetCase{"Model200NamedBoth", 200, "LQ220 LQ240", "<Misc><UseBatchMode>false</UseBatchMode></Misc><Endorsement><EdgeOffset>800</EdgeOffset></Endorsement>", "761"},
        OffsetCase{"ThreeInches", 440, "ZA440", "<Endorsement><EdgeOffset>799</EdgeOffset></Endorsement>", "575"},
        OffsetCase{"NoPosition", 240, "RE240", "<Endorsement><EdgeOffset>199</EdgeOffset></Endorsement>", "199"},
        OffsetCase{"Absent", 240, "RE240", "", "800"},
        OffsetCase{"GivenPosition", 240, "RE240", "<Misc><UseBatchMode>false</UseBatchMode></Misc>", "-47", "15"},
        OffsetCase{"GivenPositionRaisedToTheLimit", 440, "ZA440", "", "-200", "-5"},
        OffsetCase{"GivenPositionBatchBelowTheLimit", 240, "RE240", "", "-435", "-5"},
        // The offset keeps the low 32 bits of the 64-bit arithmetic, the batch correction included.
        OffsetCase{"GivenPositionBeyondTheOffsetsRange", 240, "RE240", "", "2147483488", "-228455683"}),
    [](const ::testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.name); });

TEST_F(EndorsementTest, ABitmapTheLibraryCannotDrawIsNeverPrinted) {
    Start(Driver::Exported, 240, "RE240");
    Options("");
    const fs::path bitmap = home() / "data" / "PLXPRINT.BMP";
    WriteFile(bitmap, "an earlier endorsement");
    EXPECT_FALSE(m_Plugin->SendFixedEndorseToScanner(TransportRear, 1, "TEXT"));
    EXPECT_FALSE(fs::exists(bitmap)) << "the old bitmap is removed before drawing";
    EXPECT_EQ(PrintedAt(), "none");
}

TEST_F(EndorsementTest, ThePrintersDataIsClearedWithoutAnExceptionAndTheTextCut) {
    Start(Driver::All, 240, "RE240");
    Options("");
    const std::string text(300, 'X');
    EXPECT_TRUE(m_Plugin->SendFixedEndorseToScanner(TransportRear, 1, text.c_str()));
    const std::vector<std::string> calls = m_Double.CallLines();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "funcLQ400SetPrint(34, 0, \"\")");
    EXPECT_EQ(calls[1], "funcLQ400SetPrint(35, 0, \"\")");
    EXPECT_EQ(m_Double.CallsOf("CheckEndorsementStaticText"),
              std::vector<std::string>{"CheckEndorsementStaticText(240, 12, \"" + std::string(239, 'X') + "\")"});
    EXPECT_EQ(m_Double.CallsOf("CheckEndorsementStart"), std::vector<std::string>{"CheckEndorsementStart(240, 800)"});
    EXPECT_TRUE(fs::exists(home() / "data" / "PLXPRINT.BMP"));
}

// Each failed clear is reported; the answer is the bitmap clear's alone.
TEST_F(EndorsementTest, ClearingThePrinterAnswersTheBitmapClearAndReportsEitherFailure) {
    for (int failing : {34, 35}) {
        SCOPED_TRACE(failing);
        Start(Driver::All, 240, "RE240");
        Options("");
        for (int kind : {34, 35})
            ASSERT_EQ(m_Double.Do("result funcLQ400SetPrint:" + std::to_string(kind) + (kind == failing ? " -526" : " 0")), 0);
        const tolvan::LogMark mark(EarlyRingName());
        EXPECT_EQ(m_Plugin->ClearAllPrintData(), failing == 34);
        EXPECT_EQ(mark.Count("ERROR: PluginMain Error: [funcLQ400SetPrint=-526] Error Clearing Printer"), 1u)
            << mark.With("PluginMain Error");
        TearDown();
    }
}

// A fixed endorsement that fails while the manual drop waits for a document: the drop's timer is
// stopped before the error is reported, so the drop is not polled during the exception.
TEST_F(EndorsementTest, AFailedClearWhileTheManualDropWaitsStopsItsTimerFirst) {
    Start(Driver::Exported, 240, "RE240");
    Options("<Misc><UseBatchMode>false</UseBatchMode></Misc>");
    const tolvan::LogMark mark(EarlyRingName());
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceManualDrop, 0));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mark.Has("Starting Manual Drop Timer")) {
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Long enough that the drop is not polled while the test runs.
    m_Plugin->PellixsSetTimer(PluginMain::ManualDrop, 600000);
    ASSERT_EQ(m_Double.Do("result funcLQ400SetPrint:34 -526"), 0);
    std::string text = "<EndorseText><Line1>A</Line1></EndorseText>";
    m_Plugin->SetEndorseText("SN", TransportRear, text);
    const std::vector<std::string> lines = mark.TextsSince();
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    const auto error = at("ERROR: PluginMain Error: [funcLQ400SetPrint=-526] Error Clearing Printer");
    ASSERT_LT(error, static_cast<long>(lines.size())) << mark.With("PluginMain Error");
    EXPECT_LT(at("KillTimer(ManualDrop)"), error) << mark.With("Timer");
}

} // namespace
} // namespace pellix::test::brenmar
