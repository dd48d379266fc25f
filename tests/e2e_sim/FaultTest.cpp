// Failures of the simulated scanner as the application meets them: a jam or a double feed stops
// feeding with the exception events and the application feeds the rest; a disconnection ends the
// transport with IsDead, after every item pocketed before it was delivered and filed.

#include "SimRun.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

namespace fs = std::filesystem;
using namespace pellix::test;
using namespace pellix::test::e2e;

namespace {

std::string Serial(const PocketedItem& item) { return item.micr.substr(1, 4); }

struct FaultCase {
    const char* name;
    const char* setting; // of the document that fails
    long type;           // PellixExceptionTypes
    const char* oemName;
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// What the application read inside the exception and feeding-stopped handlers.
struct Seen {
    std::mutex mutex;
    long stateInException = -1, handlingFlag = -1, type = -1;
    std::string oemName;
    std::vector<long> fed, requested;
};

class DeviceException : public SimRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DeviceException, StopsFeedingWithTheExceptionEventsAndTheApplicationFeedsTheRest) {
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install({{c.setting, "4"}}));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed());
    Seen seen;
    OnEvent([&](long id, unsigned long) {
        std::lock_guard lock(seen.mutex);
        if (id == EvInExceptionState) {
            px.GetState(&seen.stateInException);
            px.GetHandlingException(&seen.handlingFlag);
            px.GetExceptionType(&seen.type);
            char name[64] = "";
            px.GetOEMExceptionName(name, sizeof name);
            seen.oemName = name;
        } else if (id == EvFeedingStopped) {
            long fed = -1, requested = -1;
            EXPECT_EQ(px.GetItemsFed(&fed), 0);
            EXPECT_EQ(px.GetItemsRequested(&requested), 0);
            seen.fed.push_back(fed);
            seen.requested.push_back(requested);
        }
    });

    ASSERT_EQ(px.StartFeeding(0, 10), 0);
    ASSERT_TRUE(WaitForCount(EvFeedingStopped, 1));
    ASSERT_TRUE(WaitForState(4)) << "back in ReadyToFeed";
    // The stopped feed ends with its TrackIsClear, fired after ReadyToFeed.
    ASSERT_TRUE(WaitForCount(EvTrackIsClear, 1));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.stateInException, 6) << "ExceptionInProgress";
        EXPECT_EQ(seen.handlingFlag, 1);
        EXPECT_EQ(seen.type, c.type);
        EXPECT_EQ(seen.oemName, c.oemName);
        ASSERT_EQ(seen.fed.size(), 1u);
        EXPECT_EQ(seen.fed[0], 3);
        EXPECT_EQ(seen.requested[0], 10);
    }
    // The three documents before the fault are pocketed; then the exception starts and ends, and
    // feeding stops because of it.
    std::vector<long> ids = EventIds();
    auto at = [&](long event) { return std::find(ids.begin(), ids.end(), event) - ids.begin(); };
    EXPECT_EQ(Pocketed().size(), 3u);
    EXPECT_EQ(Count(EvInExceptionState), 1u);
    EXPECT_EQ(Count(EvExceptionComplete), 1u);
    EXPECT_LT(at(EvInExceptionState), at(EvExceptionComplete));
    EXPECT_LT(at(EvExceptionComplete), at(EvFeedingStopped));
    const std::vector<RecordedEvent> events = Events();
    auto stop = std::find_if(events.begin(), events.end(), [](const RecordedEvent& e) { return e.id == EvFeedingStopped; });
    EXPECT_EQ(stop->param, 8u) << "ExceptionDetected";

    // Feeding again with the remaining count feeds the rest: every document once, none lost.
    long remaining;
    {
        std::lock_guard lock(seen.mutex);
        remaining = seen.requested[0] - seen.fed[0];
    }
    ASSERT_NO_FATAL_FAILURE(FeedAndWait(remaining));
    ASSERT_NO_FATAL_FAILURE(ShutDownAndWait());
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    std::vector<std::string> serials;
    for (const PocketedItem& item : items) {
        serials.push_back(Serial(item));
        EXPECT_EQ(item.pocket, PocketFor(item.id)) << item.micr;
        EXPECT_FALSE(item.images.frontBitonal.empty()) << item.micr;
    }
    EXPECT_EQ(serials, (std::vector<std::string>{"1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008",
                                                  "1009", "1010"}));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.fed, (std::vector<long>{3, 7}));
        EXPECT_EQ(seen.requested, (std::vector<long>{10, 7}));
    }
    EXPECT_EQ(Events().back().id, EvShutDown);
    EXPECT_EQ(fs::file_size(SetFile(".IDX")), 512u * 11) << "every pocketed item filed";
}

const FaultCase FaultCases[] = {
    {"Jam", "JamAtItem", 1, "SIM_JAM"},
    {"DoubleFeed", "DoubleFeedAtItem", 26, "SIM_DOUBLE_FEED"},
};
INSTANTIATE_TEST_SUITE_P(Faults, DeviceException, ::testing::ValuesIn(FaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

class Disconnection : public SimRun {};

TEST_F(Disconnection, EndsTheTransportWithIsDeadAfterEveryPocketedItemWasDeliveredAndFiled) {
    ASSERT_NO_FATAL_FAILURE(Install({{"DisconnectAtItem", "6"}}));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed());
    ASSERT_EQ(px.StartFeeding(0, 10), 0);
    ASSERT_TRUE(WaitForCount(EvIsDead, 1));
    // The transport takes itself down; the application then lets the library go.
    ASSERT_TRUE(WaitForCount(EvShutDown, 1));
    ASSERT_TRUE(WaitForState(0));

    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 5u);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].micr);
        EXPECT_EQ(Serial(items[i]), std::to_string(1001 + i));
        EXPECT_EQ(items[i].pocket, PocketFor(items[i].id));
        EXPECT_EQ(items[i].state, 2);
        EXPECT_FALSE(items[i].images.frontBitonal.empty());
        EXPECT_FALSE(items[i].images.rearGrey.empty());
    }
    std::vector<long> ids = EventIds();
    const auto dead = std::find(ids.begin(), ids.end(), EvIsDead) - ids.begin();
    const auto lastPocket = std::find(ids.rbegin(), ids.rend(), EvItemInPocket).base() - ids.begin() - 1;
    EXPECT_LT(lastPocket, dead) << "every item delivered before IsDead";
    EXPECT_EQ(Count(EvNewItem), 5u) << "no item of the disconnected device";
    EXPECT_EQ(fs::file_size(SetFile(".IDX")), 512u * 6) << "every pocketed item filed";
    EXPECT_TRUE(fs::exists(SetFile(".EOF")));
}

} // namespace
