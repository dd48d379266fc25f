// Items through the whole LQ road: code lines decoded from the simulator's magnetic waveforms,
// images made by the library's codecs, the feeding faults and the device's other work.

#include "BrenmarRoadFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pellix::test::brenmarroad {
namespace {

TEST_F(BrenmarRoad, TenDocumentsReachTheirPocketsWithTheirCodeLinesAndImages) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    for (const std::string& line : RoadCodeLines())
        AddDocument(line);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    ASSERT_NO_FATAL_FAILURE(Feed(10));
    const std::vector<Item> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        SCOPED_TRACE("item " + std::to_string(item.id));
        // The library marks a CMC-7 line with "E".
        EXPECT_EQ(item.micr, InCoreSymbols("E" + RoadCodeLines()[i]));
        EXPECT_EQ(item.state, 2);
        ExpectBitonal(item.frontBitonal, item.id, "front");
        ExpectBitonal(item.rearBitonal, item.id, "rear");
        ExpectGrey(item.frontGrey, item.id, "front");
        ExpectGrey(item.rearGrey, item.id, "rear");
    }
    EXPECT_EQ(Count(EvInExceptionState), 0u);
    EXPECT_EQ(Count(EvIsDead), 0u);
}

} // namespace
} // namespace pellix::test::brenmarroad

namespace pellix::test::brenmarroad {
namespace {

// A jam or a double feed of the fourth document: the exception's fields as the core hands them
// to the application, then the rest of the hopper with the next start.
struct FeedFault {
    const char* name;
    int fault;
    long type, device, oemType;
    const char* oemName;
    size_t lost; // documents that never reach a pocket
};
void PrintTo(const FeedFault& c, std::ostream* out) { *out << c.name; }

class BrenmarRoadFeedFaults : public BrenmarRoad, public ::testing::WithParamInterface<FeedFault> {};

TEST_P(BrenmarRoadFeedFaults, RaiseAnExceptionThatRecoversAndTheRestFeed) {
    const FeedFault& c = GetParam();
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    for (size_t i = 0; i < 8; ++i)
        AddDocument(RoadCodeLines()[i], i == 3 ? c.fault : 0);
    ASSERT_NO_FATAL_FAILURE(Start({{"OptionalDevices", "NeedDoubleDocDetection", "true"}},
                                  {{"Micr", "MagReaderType", "2"}}));
    ASSERT_NO_FATAL_FAILURE(Feed(8));
    ASSERT_TRUE(WaitForCount(EvExceptionComplete, 1));
    const std::vector<Event> events = Events();
    const auto at = [&](long id) {
        return std::find_if(events.begin(), events.end(), [id](const Event& e) { return e.id == id; });
    };
    EXPECT_LT(at(EvInExceptionState), at(EvExceptionComplete));
    const std::vector<ExceptionSeen> seen = Exceptions();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, c.type);
    EXPECT_EQ(seen[0].device, c.device);
    EXPECT_EQ(seen[0].oemType, c.oemType);
    EXPECT_EQ(seen[0].oemName, c.oemName);
    ASSERT_EQ(Pocketed().size(), 3u) << "the three documents ahead of the fault";

    ASSERT_NO_FATAL_FAILURE(Feed(8));
    EXPECT_EQ(sim.HopperCount(board), 0);
    std::vector<std::string> expected;
    for (size_t i = 0; i < 8; ++i)
        if (i < 3 || i >= 3 + c.lost)
            expected.push_back(InCoreSymbols("E" + RoadCodeLines()[i]));
    std::vector<std::string> pocketed;
    for (const Item& item : Pocketed()) {
        EXPECT_EQ(item.state, 2) << "item " << item.id;
        pocketed.push_back(item.micr);
    }
    EXPECT_EQ(pocketed, expected);
    EXPECT_EQ(Count(EvInExceptionState), 1u);
    EXPECT_EQ(Count(EvIsDead), 0u);
}

// The jammed document stays in the track for the operator; the double feed takes the next one
// with it.
INSTANTIATE_TEST_SUITE_P(Faults, BrenmarRoadFeedFaults,
                         ::testing::Values(FeedFault{"Jam", LQSCANNERSIM_DOC_JAM, 1, 1, -220, "R1000_PAPER_JAM", 1},
                                           FeedFault{"DoubleFeed", LQSCANNERSIM_DOC_DOUBLE_FEED, 26, 1, -217,
                                                     "R1000_DOUBLE_FEED", 2}),
                         [](const ::testing::TestParamInfo<FeedFault>& info) { return std::string(info.param.name); });

// The scanner leaves the bus while the application handles the third item's ItemInPocket: the
// core reports the transport dead, and every item it reported pocketed arrived whole.
TEST_F(BrenmarRoad, ADisconnectionWhileFeedingEndsInIsDeadWithNothingPocketedLost) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    for (size_t i = 0; i < 8; ++i)
        AddDocument(RoadCodeLines()[i]);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    std::atomic<bool> detached{false};
    {
        const auto detach = sim.Detach;
        const uint32_t device = board;
        OnItemInPocket([&detached, detach, device](size_t pocketed) {
            if (pocketed == 3 && !detached.exchange(true))
                detach(device);
        });
    }
    ASSERT_EQ(px.StartFeeding(0, 8), 0);
    ASSERT_TRUE(WaitForCount(EvIsDead, 1)) << "state " << State();
    EXPECT_TRUE(detached.load());
    const std::vector<Item> items = Pocketed();
    ASSERT_GE(items.size(), 3u);
    ASSERT_LT(items.size(), 8u);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(items[i].id));
        EXPECT_EQ(items[i].state, 2);
        EXPECT_EQ(items[i].micr, InCoreSymbols("E" + RoadCodeLines()[i]));
        ExpectBitonal(items[i].frontBitonal, items[i].id, "front");
        ExpectGrey(items[i].frontGrey, items[i].id, "front");
    }
    ShutDown();
    EXPECT_EQ(sim.OpenHandles(), 0) << "the library closed the vanished scanner's handle";
    // The image file set holds every pocketed item.
    const fs::path set = home() / "images" / "RUN1" / "SCAN0001";
    EXPECT_EQ(fs::file_size(set.string() + ".IDX"), 512u + items.size() * 512u);
}

bool Has(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// Cleaning on a VU30: with its cover open it runs until the application cancels it.
TEST_F(BrenmarRoad, CleaningAVU30WithItsCoverOpenRunsUntilCancelled) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    ASSERT_EQ(sim.SetCondition(board, LQSCANNERSIM_COND_COVER_OPEN, 1), 1);
    ASSERT_NO_FATAL_FAILURE(Start({}, {}, false));
    ASSERT_EQ(px.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForPellixState(px, 8, 10s)) << "state " << State();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(State(), 8) << "cleaning runs on";
    EXPECT_FALSE(Has(PassThroughEvents(), "Key_Clean")) << PassThroughEvents().size();
    EXPECT_EQ(px.CancelCleaningMode(), 0);
    ASSERT_TRUE(WaitForPellixState(px, 2, 10s)) << "state " << State();
    EXPECT_TRUE(Has(PassThroughEvents(), "Key_CleanDone"));
    EXPECT_FALSE(Has(PassThroughEvents(), "Key_CleanAbort"));
    EXPECT_EQ(Count(EvInExceptionState), 0u);
}

// With the cover closed it is refused: the cover-closed exception and the abort event.
TEST_F(BrenmarRoad, CleaningAVU30WithItsCoverClosedIsRefused) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    ASSERT_NO_FATAL_FAILURE(Start({}, {}, false));
    px.StartCleaningMode(2);
    ASSERT_TRUE(WaitForCount(EvInExceptionState, 1)) << "state " << State();
    const std::vector<ExceptionSeen> seen = Exceptions();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].oemType, -647);
    EXPECT_EQ(seen[0].type, 32) << "CoverClosed";
    EXPECT_TRUE(Has(PassThroughEvents(), "Key_CleanAbort"));
    EXPECT_FALSE(Has(PassThroughEvents(), "Key_CleanDone"));
}

// The bytes the simulated board received on its print pipe so far.
uint32_t PrintBytes(const Simulator& sim, uint32_t board) {
    std::vector<uint8_t> data(1 << 22);
    uint32_t length = 0;
    EXPECT_EQ(sim.GetPrintData(board, data.data(), uint32_t(data.size()), &length), 1);
    return length;
}

// Batch mode on the RE240 with its ink-jet head: the application sets each item's text before it
// is fed, and the library sends the printer's lines with the items, without an exception.
TEST_F(BrenmarRoad, AnEndorsementSetBeforeFeedingReachesThePrintPipe) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(sim.SetCondition(board, LQSCANNERSIM_COND_INK_JET_HEAD, 1), 1);
    for (size_t i = 0; i < 3; ++i)
        AddDocument(RoadCodeLines()[i]);
    ASSERT_NO_FATAL_FAILURE(Start({{"OptionalDevices", "NeedRearEndorser", "true"}}, {{"Micr", "MagReaderType", "2"}}));
    const PellixFunctions* functions = &px;
    OnEvent([functions](long id) {
        if (id == EvReadyToSetEndorsement || id == EvNewItem)
            functions->SetEndorseText(1, 1, const_cast<char*>("PAID 2026-12-19"));
    });
    ASSERT_EQ(PrintBytes(sim, board), 0u);
    ASSERT_NO_FATAL_FAILURE(Feed(3));
    ASSERT_EQ(Pocketed().size(), 3u);
    EXPECT_GT(PrintBytes(sim, board), 0u);
    EXPECT_GT(Count(EvReadyToSetEndorsement), 0u);
    EXPECT_EQ(Count(EvInExceptionState), 0u) << "no missing ink-jet head";
}

} // namespace
} // namespace pellix::test::brenmarroad
