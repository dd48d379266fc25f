// The whole road with the simulated scanner bundle (built on the plug-in framework) in place of the
// scripted plug-in: the core and a real plug-in, end to end through the exports. No images are
// asked of it here (tests/e2e_sim takes the images through).

#include "ItemHostFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace pellix::test;

namespace {

class SimScannerRoadTest : public ItemHostFixture {};

TEST_F(SimScannerRoadTest, TheSimulatedScannerFeedsItemsIntoTheApplicationsPockets) {
    ASSERT_NO_FATAL_FAILURE(InstallBundle("SimScanner", SIM_SCANNER_BUNDLE, SIM_SCANNER_DATA));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));

    struct Pocketed {
        std::string micr;
        long pocket = 0;
        long state = 0;
    };
    std::mutex mutex;
    std::vector<Pocketed> pocketed;
    OnEvent([&](long id, unsigned long) {
        if (id == EvSetItemOutput) {
            EXPECT_EQ(px.SetTargetLogicalPocket(2), 0);
        } else if (id == EvItemInPocket) {
            Pocketed item;
            item.micr = Text([this](char* b, long n) { return px.GetMicrText(1, b, n); });
            px.GetFinalPhysicalPocket(&item.pocket);
            px.GetItemState(&item.state);
            std::lock_guard<std::mutex> lock(mutex);
            pocketed.push_back(std::move(item));
        }
    });
    ClearAppEvents();
    ASSERT_EQ(px.StartFeeding(0, 5), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear, 1, std::chrono::milliseconds(30000)));

    std::vector<long> order;
    for (const RecordedEvent& event : AppEvents())
        order.push_back(event.id);
    // The device runs on while items travel, so their events may interleave: the counts and the
    // end of the feed are fixed.
    EXPECT_EQ(std::count(order.begin(), order.end(), EvNewItem), 5);
    EXPECT_EQ(std::count(order.begin(), order.end(), EvItemInPocket), 5);
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<long>(order.end() - 4, order.end()),
              (std::vector<long>{EvFeedingStopped, EvNewState, EvReadyToFeed, EvTrackIsClear}));

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(pocketed.size(), 5u);
    for (size_t i = 0; i < pocketed.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        // The simulated device prints its serial number into the code line.
        EXPECT_NE(pocketed[i].micr.find(std::to_string(1001 + i)), std::string::npos) << pocketed[i].micr;
        EXPECT_EQ(pocketed[i].pocket, 2);
        EXPECT_EQ(pocketed[i].state, 2); // PellixItemInPocket
    }
    ShutDownAndWait();
}

} // namespace
