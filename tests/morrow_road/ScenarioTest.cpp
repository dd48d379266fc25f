// What the Morrow bundle's tests show over the scripted plug-in core, shown again over the real one:
// start-up and the scanner's description, items to the pocket and the batch's one end, FlushTrack,
// shut-down, a start-up that finds no plug-in core or no scanner, a count, a stop and auto-start.

#include "MorrowRoadFixture.h"
#include "RingReader.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::morrow {
namespace {

using namespace std::chrono_literals;

using MorrowRealCore = MorrowRoadRun;

// The events from the first Feeding on that make up a batch: NewItem, ItemInPocket, FeedingStopped.
std::vector<long> BatchOrder(const std::vector<CoreRunTest::Event>& events, unsigned long* reason = nullptr) {
    std::vector<long> order;
    bool feeding = false;
    for (const auto& [id, param] : events) {
        feeding = feeding || id == EvFeeding;
        if (feeding && (id == EvNewItem || id == EvItemInPocket || id == EvFeedingStopped))
            order.push_back(id);
        if (id == EvFeedingStopped && reason != nullptr)
            *reason = param;
    }
    return order;
}

TEST_F(MorrowRealCore, AnMRT4StartsFeedsTwoItemsFlushesTheTrackAndShutsDown) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(2);
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
    EXPECT_EQ(TransportInfo("General", "Make"), "Morrow");
    EXPECT_EQ(TransportInfo("General", "Model"), "MR-T4");
    EXPECT_EQ(TransportInfo("General", "SerialNumber"), "MRT4-SIM-0001");
    EXPECT_EQ(TransportInfo("General", "FirmwareVersion"), "1.00");
    tolvan::ExpectGoldenFile(PassThrough("GetUniqueOptions"), fs::path(MORROW_GOLDEN_DIR) / "UniqueOptions.xml");

    for (const char* key : {"NeedImaging", "NeedFrontImage1", "NeedMicr"})
        ASSERT_TRUE(Option("OptionalDevices", key, "true"));
    ASSERT_EQ(m.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed)) << "state " << State();

    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();
    unsigned long reason = 99;
    EXPECT_EQ(BatchOrder(EventList(), &reason),
              (std::vector<long>{EvNewItem, EvItemInPocket, EvNewItem, EvItemInPocket, EvFeedingStopped}));
    EXPECT_EQ(reason, 1u) << "MainHopperEmpty";
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].id, 2);
    EXPECT_EQ(items[0].micr, Translated(1));
    EXPECT_FALSE(items[0].Image(0, 0).empty());
    uint8_t scan[8] = {};
    ASSERT_EQ(sim.lastWrite(scan, sizeof scan), 8);
    EXPECT_EQ(scan[0], 0) << "simplex";
    EXPECT_EQ(scan[1], 1) << "bitonal";
    EXPECT_EQ(sim.pocketCount(), 2);

    EXPECT_EQ(PassThrough("FlushTrack(2)"), "MSD_OK");
    EXPECT_TRUE(RingReader(m_Ring).HasLine(
        "ERROR: WARNING: Pocket \"2\" is out of range; Pocket \"1\" is the only available pocket on this scanner."));

    ASSERT_EQ(m.ShutDown(), 0);
    ASSERT_TRUE(WaitForEvent(EvShutDown));
    EXPECT_EQ(sim.openHandles(), 0) << "the plug-in core was released and the transport closed";
}

struct DeadCase {
    const char* name;
    bool core, scanner;
    const char* logged;
};
void PrintTo(const DeadCase& c, std::ostream* out) { *out << c.name; }

class MorrowRealCoreDead : public MorrowRoadRun, public ::testing::WithParamInterface<DeadCase> {};

TEST_P(MorrowRealCoreDead, TheTransportIsDeadAndShutsDown) {
    const DeadCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install(c.core, c.scanner));
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvIsDead)) << "state " << State();
    const RingReader ring(m_Ring);
    EXPECT_TRUE(ring.HasLine("Scanner not found"));
    EXPECT_TRUE(ring.HasLine("-> ScannerPlugIn_XptDriver::RequestPluginDisconnect()"));
    EXPECT_TRUE(ring.HasLine(c.logged)) << c.logged;
    EXPECT_EQ(Events(EvChangeOptions), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MorrowRealCoreDead,
    ::testing::Values(DeadCase{"NoPluginCore", false, true, "ERROR: m_MsdCore->load() error -1"},
                      DeadCase{"NoScannerOnTheBus", true, false, "ERROR: MorrowScannerApiWrapper::PowerUp() error 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MorrowRealCore, ACountEndsTheBatchWithTheRestLeftInTheHopper) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(5);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"})));
    ASSERT_EQ(m.StartFeeding(0, 3), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();
    unsigned long reason = 99;
    EXPECT_EQ(BatchOrder(EventList(), &reason).size(), 7u);
    EXPECT_EQ(reason, 0u) << "FeedRequestFinished";
    EXPECT_EQ(Pocketed().size(), 3u);
    EXPECT_TRUE(sim.WaitForPocketCount(3)) << sim.pocketCount();
    EXPECT_EQ(sim.hopperCount(), 2);

    ASSERT_EQ(m.StartFeeding(0, 0), 0) << "the next batch takes the rest";
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 2)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[4].micr, Translated(5));
}

TEST_F(MorrowRealCore, AStopWhileFeedingEndsTheBatchOnceWithEveryFedItemPocketed) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(60);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvItemInPocket)) << "state " << State();
    ASSERT_EQ(m.StopFeeding(), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();
    std::this_thread::sleep_for(20ms);
    unsigned long reason = 99;
    BatchOrder(EventList(), &reason);
    EXPECT_EQ(Events(EvFeedingStopped), 1u);
    EXPECT_EQ(reason, 4u) << "FeedStopRequested";
    EXPECT_EQ(Pocketed().size(), size_t(sim.pocketCount()));
    EXPECT_GT(sim.hopperCount(), 0);
    EXPECT_EQ(Events(EvInExceptionState), 0u);
}

// The application stops and shuts down while duplex sides arrive, the shut-down asked for again until
// the transport takes it: the plug-in core stops and joins its scan, the scanner is closed and no
// page file is left (the fixture checks the page folder).
TEST_F(MorrowRealCore, StoppingAndShuttingDownWhileSidesArriveIsPromptAndLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(60);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1", "NeedRearImage1"})));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvItemInPocket)) << "state " << State();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m.StopFeeding(), 0);
    while (m.ShutDown() != 0 && std::chrono::steady_clock::now() - start < 5s)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(WaitForEvent(EvShutDown, 1, 10s)) << "state " << State();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(sim.openHandles(), 0);
    EXPECT_GT(sim.hopperCount(), 0) << "stopped before the hopper ran empty";
    EXPECT_EQ(Pocketed().size(), size_t(sim.pocketCount()));
    // A stop between a document's front and rear sides still makes one item of both.
    for (const PocketedItem& item : Pocketed()) {
        EXPECT_EQ(item.micr, Translated(int(item.id)));
        EXPECT_FALSE(item.Image(0, 0).empty()) << item.id;
        EXPECT_FALSE(item.Image(1, 0).empty()) << item.id;
    }
}

// The scanner leaves the bus while ready: the scan cannot start (the plug-in core's connection
// check fails), which is an exception, and after it the plug-in finds the scanner gone.
TEST_F(MorrowRealCore, AScanThatCannotStartIsAnExceptionAndThenADisconnection) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(3);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"})));
    sim.detach();
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvInExceptionState)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvIsDead)) << "state " << State();
    const RingReader ring(m_Ring);
    EXPECT_TRUE(ring.HasLine("m_MorrowApi->BeginFeeding() error "));
    EXPECT_TRUE(ring.HasLine("scanner is disconnected."));
    EXPECT_EQ(Events(EvNewItem), 0u);
    EXPECT_EQ(sim.hopperCount(), 3) << "no document was fed";
}

// Auto-start: the scanner scans whenever paper is put in, until the count is reached.
TEST_F(MorrowRealCore, AutoStartScansThePaperPutInUntilTheCountIsReached) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(3);
    ASSERT_NO_FATAL_FAILURE(Start(Wanted({"NeedFrontImage1"})));
    ASSERT_EQ(m.StartFeeding(2, 5), 0) << "FeedSourceManualDrop";
    ASSERT_TRUE(WaitForEvent(EvItemInPocket, 3)) << "state " << State();
    std::this_thread::sleep_for(30ms); // the paper check polls the empty hopper
    EXPECT_EQ(Events(EvFeedingStopped), 0u) << "it waits for paper";
    Documents(2, 0, 0, 4);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();
    unsigned long reason = 99;
    BatchOrder(EventList(), &reason);
    EXPECT_EQ(reason, 0u) << "FeedRequestFinished";
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 5u);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].micr, Translated(int(i) + 1));
    EXPECT_EQ(Events(EvFeedingStopped), 1u);
    EXPECT_TRUE(RingReader(m_Ring).HasLine("m_MorrowApi->msdset(MSDP_MAXDOCUMENT, 5)"));
}

} // namespace
} // namespace pellix::test::morrow
