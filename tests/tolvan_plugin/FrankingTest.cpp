// The franking position a Q:Mark is given with its pocket decision, as the core's ProcessItem asks
// for it: the side from the sign, the distance at least 10 mm, and at least 20 mm once a decision
// message has carried more than one image.

#include "TolvanBundleFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace pellix::test::tolvan {
namespace {

class TolvanFranking : public TolvanBundleTest {
protected:
    // A Q:Mark connected and configured, its options enabled with the front stamp asked for.
    void StartQmark() {
        setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
        Prepare();
        m_Control.AddListEntry("QM00000002", 2);
        m_Control.SetFeature(0, 3);
        StartToConnected();
        DeviceConfiguration("QM00000002");
        const std::string generic = "<GenericOptions><OptionalDevices><NeedFrontStamp>true</NeedFrontStamp>"
                                    "</OptionalDevices></GenericOptions>";
        const std::string unique = "<UniqueOptions></UniqueOptions>";
        ASSERT_EQ(m_Bundle->EnableOptions("QM00000002", generic.c_str(), unique.c_str()), 1);
        ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 1));
    }

    std::string Process(long item, long pocket, long position) {
        const std::string xml = "<ItemProcessInstructions><ItemNumber>" + std::to_string(item) +
                                "</ItemNumber><TargetLogicalPocket>" + std::to_string(pocket) +
                                "</TargetLogicalPocket><FrontStampPosition>" + std::to_string(position) +
                                "</FrontStampPosition></ItemProcessInstructions>";
        EXPECT_EQ(m_Bundle->ProcessItem("QM00000002", xml.c_str()), 1);
        const std::string calls = m_Control.CallText();
        const size_t at = calls.rfind("EnableFranking(");
        return at == std::string::npos ? std::string() : calls.substr(at, calls.find('\n', at) - at);
    }
};

TEST_F(TolvanFranking, ThePositionGivesTheSideAndAtLeastTenMillimetres) {
    StartQmark();
    EXPECT_EQ(Process(1, 1, -5), "EnableFranking(1, 1, 10)");
    EXPECT_EQ(Process(2, 1, 15), "EnableFranking(1, 0, 15)");
    EXPECT_EQ(Process(3, 2, 30), "EnableFranking(1, 0, 30)");
    EXPECT_EQ(Process(4, 1, 0), "EnableFranking(1, 0, 10)");
}

// Positions beyond what the device's 32-bit distance holds keep their side and the largest distance,
// down to the most negative number a request can carry.
TEST_F(TolvanFranking, APositionBeyondTheDevicesRangeKeepsItsSideAndTheLargestDistance) {
    StartQmark();
    EXPECT_EQ(Process(1, 1, 4294967295), "EnableFranking(1, 0, 4294967295)");
    EXPECT_EQ(Process(2, 1, 4294967296), "EnableFranking(1, 0, 4294967295)");
    EXPECT_EQ(Process(3, 1, -4294967296), "EnableFranking(1, 1, 4294967295)");
    EXPECT_EQ(Process(4, 1, std::numeric_limits<long>::min()), "EnableFranking(1, 1, 4294967295)");
    EXPECT_EQ(Process(5, 1, std::numeric_limits<long>::max()), "EnableFranking(1, 0, 4294967295)");
}

TEST_F(TolvanFranking, AfterADecisionMessageWithSeveralImagesAtLeastTwentyMillimetres) {
    StartQmark();
    const LogMark mark = Mark();
    // A document in the track, and its decision images.
    m_Control.Inject(2, 9);
    ASSERT_TRUE(m_Host.WaitForCount("NewItem", 1));
    ASSERT_EQ(m_Bundle->ItemCreated("QM00000002", 9), 1);
    m_Control.Inject(13, 9);
    ASSERT_EQ(m_Control.WaitIdle(10000), 1);
    EXPECT_EQ(Process(9, 1, 15), "EnableFranking(1, 0, 20)");
    EXPECT_TRUE(mark.Has("Franking position set to 20.  Positions < 20 mm may cause Franker Failed exceptions"));
    EXPECT_EQ(Process(9, 1, -25), "EnableFranking(1, 1, 25)");
    int handedOut = 0, freed = 0, bad = 0;
    m_Control.FreeStats(&handedOut, &freed, &bad);
    EXPECT_EQ(freed, handedOut);
    EXPECT_EQ(bad, 0);
}

} // namespace
} // namespace pellix::test::tolvan
