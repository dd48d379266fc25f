// Image quality analysis where no library lies beside the core (this program's folder has no IQA
// folder): analysis stays absent, and every call that needs the library says so.

#include "OwnDriverTest.h"

namespace pellix::test {
namespace {

class AbsentDriver : public TestDriver {
public:
    void SetupSorterInfoVariables() override {
        TestDriver::SetupSorterInfoVariables();
        m_SorterInfo.SetImageAvailableDuringOutputEvent(true, false);
    }
};

class DriverIqaAbsentTest : public OwnDriverTest<AbsentDriver> {};

TEST_F(DriverIqaAbsentTest, WithoutTheLibraryAnalysisStaysAbsentAndTheCallsThatNeedItFail) {
    AbsentDriver& d = Own();
    WriteGenericOptions("[OptionalDevices]\nNeedIQA=true\nNeedIQAUpstream=true\nNeedIQADownstream=true\n");
    ASSERT_TRUE(d.StartUp());
    d.SetTransportState(TransportStartingUp);
    d.SetTransportState(TransportChangeOptions);
    EXPECT_TRUE(HasLine("PellixIQA could not be initialized")) << LogText();
    EXPECT_FALSE(d.m_SorterInfo.GetIQAPresent());
    EXPECT_FALSE(d.m_SorterInfo.GetIQAAvailableDuringOutputEvent());

    // Analysis offered all the same (as a capability file could say): every call finds no library.
    d.m_SorterInfo.SetIQAAvailableDuringOutputEvent(true);
    d.m_SorterInfo.SetIQAAvailableDuringPocketEvent(true);
    ASSERT_TRUE(d.EnableOptions());
    EXPECT_TRUE(HasLine("ERROR: IQA control not created. IQA could not set options file name.")) << LogText();
    d.SetTransportState(TransportEnablingOptions);
    d.SetTransportState(TransportReadyToFeed);
    EXPECT_EQ(d.IQASetDocTypeEx("Checks"), PellixReturn_FeatureNotEnabled);
    EXPECT_TRUE(HasLine("ERROR: IQA control not created. IQA could not set document type."));
    StartFeedingFromMainHopper();
    long id = FeedNewItem();
    long failed = 0;
    EXPECT_EQ(d.IQAAnyTestFailedEx(&failed), PellixReturn_FeatureNotEnabled);
    EXPECT_EQ(failed, -1);
    long value = 0;
    EXPECT_EQ(d.IQAGetTestResultValueEx(0, 0, 1, 1, &value), PellixReturn_UnexpectedFailure);
    EXPECT_EQ(value, 4294901760L);
    EXPECT_TRUE(HasLine("ERROR: IQA control not created."));
    EXPECT_TRUE(HasLine("ERROR: IQAGetTestResultValue()Error sending image to IQA."));
    EXPECT_EQ(d.ShutDownIQA(), 0);

    // The item goes on without the analysis steps of its output and its pocket.
    app->TakeEvents();
    ReportOutput(id);
    EXPECT_TRUE(HasLine("ERROR: IQA control not created. IQA could not start new document in upstream."))
        << LogText();
    ReportInPocket(id);
    EXPECT_TRUE(HasLine("ERROR: IQA control not created. IQA could not start new document in downstream."))
        << LogText();
    EXPECT_EQ(app->TakeEvents(), (Events{{EvSetItemOutput, 1}, {EvItemInPocket, 1}}));
}

} // namespace
} // namespace pellix::test
