// The library's version decides whether it is given the core's log options file. This program is
// built once per version text, each time with the stand-in library of that version beside it.

#include "DriverTestSupport.h"

#include "IQA/IQADllClass.h"

namespace pellix::test {
namespace {

class VersionDriver : public TestDriver {
public:
    using PellixDriverBase::m_IQA;

    void SetupSorterInfoVariables() override {
        TestDriver::SetupSorterInfoVariables();
        m_SorterInfo.SetImageAvailableDuringPocketEvent(true);
    }
};

// One suite name per version, so that every program's test has a name of its own.
class VERSION_SUITE : public DriverTest {};

TEST_F(VERSION_SUITE, TheLogOptionsFileGoesOnlyToVersionsFromOnePointThreeOn) {
    VersionDriver versioned;
    versioned.SetSorterInfoFile((DataFolder() / "TransportInfo.ini").string());
    ASSERT_TRUE(versioned.StartUp());
    versioned.SetTransportState(TransportStartingUp);
    versioned.SetTransportState(TransportChangeOptions);
    ASSERT_TRUE(versioned.m_IQA->ApiLoaded());
    EXPECT_EQ(versioned.m_IQA->GetLogOptionsFileName(), TAKES_LOG_OPTIONS ? "PellixLog.ini" : "");
    EXPECT_TRUE(versioned.m_SorterInfo.GetIQAPresent());
}

} // namespace
} // namespace pellix::test
