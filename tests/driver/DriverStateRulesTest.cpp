// Which transport operations the driver base accepts in which of the ten states.

#include "DriverTestSupport.h"

namespace pellix::test {
namespace {

constexpr PellixTransportStates AllStates[] = {
    TransportShutDown,    TransportStartingUp,       TransportChangeOptions,       TransportEnablingOptions,
    TransportReadyToFeed, TransportFeeding,          TransportExceptionInProgress, TransportShuttingDown,
    TransportCleaning,    TransportStartingCleaning,
};

unsigned Bit(PellixTransportStates state) {
    return 1u << state;
}

struct Rule {
    const char* name; // qualified, as the wrong-state line names it
    unsigned allowed; // states as bits
    // The operation's answer: a bool as 0 or 1, a code as itself.
    std::function<long(TestDriver&)> call;
    long refused;  // the answer in a wrong state
    long accepted; // the answer in an allowed state
};

class DriverStateRulesTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A transport that has started up, with options read, so that every allowed call succeeds.
        BringToReadyToFeed();
    }
};

TEST_F(DriverStateRulesTest, EveryOperationRefusesTheStatesItIsNotAllowedInWithTheWrongStateLine) {
    const Rule rules[] = {
        {"PellixDriverBase::StartUp", Bit(TransportShutDown), [](TestDriver& d) { return long(d.StartUp()); },
         0, 1},
        {"PellixDriverBase::EnableOptions", Bit(TransportChangeOptions),
         [](TestDriver& d) { return long(d.EnableOptions()); }, 0, 1},
        {"PellixDriverBase::PrepareToChangeOptions", Bit(TransportReadyToFeed),
         [](TestDriver& d) { return long(d.PrepareToChangeOptions()); }, 0, 1},
        {"PellixDriverBase::ShutDown",
         Bit(TransportShutDown) | Bit(TransportChangeOptions) | Bit(TransportReadyToFeed),
         [](TestDriver& d) { return long(d.ShutDown()); }, 0, 1},
        {"PellixDriverBase::SetTransportInfoFileName", Bit(TransportShutDown),
         [](TestDriver& d) { return long(d.SetTransportInfoFileName(d.GetSorterInfoFileName().c_str())); }, 0,
         1},
        {"PellixDriverBase::SetFeedModeEx", Bit(TransportChangeOptions) | Bit(TransportReadyToFeed),
         [](TestDriver& d) { return long(d.SetFeedModeEx(TransportFeedModeNormal)); },
         PellixReturn_RequestNotAllowedInCurrentState, PellixReturn_Success},
        {"PellixDriverBase::StartFeeding", Bit(TransportReadyToFeed) | Bit(TransportFeeding),
         [](TestDriver& d) { return long(d.StartFeeding(FeedSourceMainHopper, 0)); }, 0, 1},
        {"PellixDriverBase::StopFeeding", Bit(TransportFeeding) | Bit(TransportExceptionInProgress),
         [](TestDriver& d) { return long(d.StopFeeding()); }, 0, 1},
        {"PellixDriverBase::ClearTrack", Bit(TransportFeeding),
         [](TestDriver& d) { return long(d.ClearTrack()); }, 0, 1},
        // In Feeding the position goes to the current item, and there is none here.
        {"PellixDriverBase::SetEndorsementPositionEx", Bit(TransportReadyToFeed) | Bit(TransportFeeding),
         [](TestDriver& d) {
             long answer = d.SetEndorsementPositionEx(TransportFront, 12);
             return d.m_PellixState.load() == TransportFeeding && answer == PellixReturn_NoCurrentItem
                        ? long(PellixReturn_Success)
                        : answer;
         },
         PellixReturn_RequestNotAllowedInCurrentState, PellixReturn_Success},
    };

    for (const Rule& rule : rules) {
        for (PellixTransportStates state : AllStates) {
            const bool allowed = (rule.allowed & Bit(state)) != 0;
            SCOPED_TRACE(std::string(rule.name) + " in " + PellixLogName(state));
            driver->m_PellixState.store(state);
            ClearLog();
            app->TakeEvents();

            EXPECT_EQ(rule.call(*driver), allowed ? rule.accepted : rule.refused);

            const std::string line =
                "ERROR[Wrong State]: " + std::string(rule.name) + " called in " + PellixLogName(state);
            EXPECT_EQ(HasLine(line), !allowed) << LogText();
            EXPECT_EQ(driver->m_PellixState.load(), state) << "no base operation changes the state";
            EXPECT_TRUE(app->TakeEvents().empty());
        }
    }
}

TEST_F(DriverStateRulesTest, StartFeedingIsAcceptedInExceptionInProgressOnlyWhileARecoveryContextIsOpen) {
    driver->m_PellixState.store(TransportExceptionInProgress);
    EXPECT_FALSE(driver->StartFeeding(FeedSourceMainHopper, 3));

    driver->PushFeedInfo();
    ClearLog();
    EXPECT_TRUE(driver->StartFeeding(FeedSourceMainHopper, 3));
    EXPECT_FALSE(
        HasLine("ERROR[Wrong State]: PellixDriverBase::StartFeeding called in TransportExceptionInProgress"));
    EXPECT_EQ(driver->GetFeedInfo().RequestedCount, 3);
}

TEST_F(DriverStateRulesTest, ARefusedStartFeedingLeavesTheFeedingContextAsItWas) {
    driver->m_PellixState.store(TransportChangeOptions);
    PellixDriverBase::FeedInfo before = driver->GetFeedInfo();

    EXPECT_FALSE(driver->StartFeeding(FeedSourceMainHopper, 5));

    PellixDriverBase::FeedInfo after = driver->GetFeedInfo();
    EXPECT_EQ(after.FeedingRequested, before.FeedingRequested);
    EXPECT_EQ(after.RequestedCount, before.RequestedCount);
    EXPECT_EQ(after.RequestedSource, before.RequestedSource);
}

} // namespace
} // namespace pellix::test
