// Device failures in the middle of a feed, from the front library through the Tolvan plug-in and
// a copy of libPellix.so to the application: what it is told, what becomes of the items in the
// track and of those already pocketed, and how feeding goes on.

#include "CoreFeed.h"
#include "RingReader.h"

#include <algorithm>
#include <mutex>

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

// What the application reads of the exception in its InExceptionState event.
struct SeenException {
    long handling = -1;
    long type = -1;
    long device = -1;
    long oemNumber = -1;
    std::string oemName;
};

size_t IndexOf(const std::vector<long>& ids, long id, size_t from = 0) {
    const auto at = std::find(ids.begin() + static_cast<std::ptrdiff_t>(std::min(from, ids.size())), ids.end(), id);
    return static_cast<size_t>(at - ids.begin());
}

struct FailureCase {
    const char* name;
    uint64_t code;
    int severity;
    long type;
    long device;
    const char* oemName;
    const char* description; // the message file's description as the core logs it
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class TolvanFailureWhileFeeding : public CoreFeed, public ::testing::WithParamInterface<FailureCase> {
protected:
    void WatchExceptions() {
        OnEvent([this](long id, unsigned long) {
            if (id != EvInExceptionState)
                return;
            SeenException seen;
            px.GetHandlingException(&seen.handling);
            px.GetExceptionType(&seen.type);
            px.GetExceptionDevice(&seen.device);
            px.GetOEMExceptionType(&seen.oemNumber);
            char name[256] = "";
            px.GetOEMExceptionName(name, sizeof name);
            seen.oemName = name;
            std::lock_guard lock(m_Mutex);
            m_Exceptions.push_back(seen);
        });
    }
    std::vector<SeenException> Exceptions() {
        std::lock_guard lock(m_Mutex);
        return m_Exceptions;
    }

    std::mutex m_Mutex;
    std::vector<SeenException> m_Exceptions;
};

// Document 11 is pocketed, 15 and 20 are in the track when the device fails on 20; two more wait
// in the hopper. Each document's code line carries its id, so that the application can tell which
// document each of its items is.
TEST_P(TolvanFailureWhileFeeding, ItemsInTheTrackAreDeletedUnderTheirOwnIdsAndFeedingStartsAgain) {
    const FailureCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install(
        CoreScryonX,
        FeedStep(StandInFeedStepWhole, 11, 0, ":11:") + FeedStep(StandInFeedStepEntered, 15, 0, ":15:") +
            FeedStep(StandInFeedStepEntered, 20, 0, ":20:") + FeedStep(StandInFeedStepException, 0, c.code) +
            FeedStep(StandInFeedStepWhole, 0, 0, ":21:") + FeedStep(StandInFeedStepWhole, 0, 0, ":22:")));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed({}, {}));
    WatchExceptions();
    ASSERT_EQ(px.StartFeeding(0, 3), 0);
    ASSERT_TRUE(WaitForCount(EvExceptionComplete, 1)) << "state " << State();
    ASSERT_TRUE(WaitForCount(EvFeedingStopped, 1));
    ASSERT_TRUE(WaitForPellixState(px, 4, 20s)) << "state " << State();

    const std::vector<SeenException> exceptions = Exceptions();
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0].handling, 1);
    EXPECT_EQ(exceptions[0].type, c.type);
    EXPECT_EQ(exceptions[0].device, c.device);
    EXPECT_EQ(exceptions[0].oemNumber, static_cast<long>(c.code));
    EXPECT_EQ(exceptions[0].oemName, c.oemName);
    EXPECT_TRUE(Logged(std::string("<Description>") + c.description + "</Description>")) << c.description;
    EXPECT_TRUE(Logged("<Severity>" + std::to_string(c.severity) + "</Severity>"));

    const std::vector<SeenItem> seen = Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].micr, "d11d");
    EXPECT_EQ(seen[0].state, 2) << "pocketed";
    EXPECT_EQ(seen[1].micr, "d15d");
    EXPECT_EQ(seen[1].state, 4) << "deleted";
    EXPECT_EQ(seen[2].micr, "d20d");
    EXPECT_EQ(seen[2].state, 4) << "deleted";

    // InExceptionState, the deleted items, ExceptionComplete, then the feed's end.
    const std::vector<long> ids = EventIds();
    const size_t started = IndexOf(ids, EvInExceptionState);
    const size_t ended = IndexOf(ids, EvExceptionComplete);
    const size_t stopped = IndexOf(ids, EvFeedingStopped);
    size_t lastPocket = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == EvItemInPocket)
            lastPocket = i;
    }
    EXPECT_LT(started, lastPocket);
    EXPECT_LT(lastPocket, ended);
    EXPECT_LT(ended, stopped);
    EXPECT_EQ(Count(EvInExceptionState), 1u);
    EXPECT_EQ(Count(EvExceptionComplete), 1u);
    EXPECT_EQ(Events()[stopped].param, 8u) << "ExceptionDetected";

    // The documents left in the hopper are fed by the next start. The first feed's TrackIsClear
    // may come after the state is back at ReadyToFeed: it is counted before the next start.
    ASSERT_TRUE(WaitForCount(EvTrackIsClear, 1)) << "state " << State();
    const size_t clear = Count(EvTrackIsClear);
    ASSERT_EQ(px.StartFeeding(0, 2), 0);
    ASSERT_TRUE(WaitForCount(EvTrackIsClear, clear + 1)) << "state " << State();
    const std::vector<SeenItem> after = Seen();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[3].micr, "d21d");
    EXPECT_EQ(after[4].micr, "d22d");
    for (size_t i = 3; i < 5; ++i)
        EXPECT_EQ(after[i].state, 2);
    EXPECT_EQ(Count(EvInExceptionState), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, TolvanFailureWhileFeeding,
    // An error code with no row of its own is a jam; the OEM name is the front library's text for it.
    ::testing::Values(FailureCase{"Jam", 1000, 3, 1, 1, "Unknown(1000)", "A document jammed in the track"},
                      FailureCase{"CoverOpen", 297, 1, 24, 1, "DEVICE_ERR_SAFETY", "A cover of the scanner is open"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

class TolvanDisconnection : public CoreFeed {};

TEST_F(TolvanDisconnection, ADisconnectionMidFeedEndsInIsDeadWithEveryPocketedItemDelivered) {
    ASSERT_NO_FATAL_FAILURE(Install(CoreScryonX, FeedStep(StandInFeedStepWhole, 1, 0, ":1:") +
                                                     FeedStep(StandInFeedStepWhole, 2, 0, ":2:") +
                                                     FeedStep(StandInFeedStepEntered, 3, 0, ":3:") +
                                                     FeedStep(StandInFeedStepDisconnect)));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed({}, {}));
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForCount(EvIsDead, 1)) << "state " << State();
    ASSERT_TRUE(WaitForCount(EvShutDown, 1));
    EXPECT_EQ(State(), 0);

    const std::vector<SeenItem> seen = Seen();
    std::vector<std::string> pocketed, deleted;
    for (const SeenItem& item : seen)
        (item.state == 2 ? pocketed : deleted).push_back(item.micr);
    EXPECT_EQ(pocketed, (std::vector<std::string>{"d1d", "d2d"}));
    EXPECT_EQ(deleted, (std::vector<std::string>{"d3d"})) << "the item in the track";
    const std::vector<long> ids = EventIds();
    const size_t dead = IndexOf(ids, EvIsDead);
    EXPECT_LT(IndexOf(ids, EvInExceptionState), dead);
    size_t lastPocket = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == EvItemInPocket)
            lastPocket = i;
    }
    EXPECT_LT(lastPocket, dead) << "every item reached the application before the transport died";
    EXPECT_TRUE(Logged("SORTER_DISCONNECTED"));
}

} // namespace
} // namespace pellix::test::tolvan
