// The whole road with the simulated scanner through the exports: items into the pockets the
// application chose, with their code lines and images, filed by the core into an image file set;
// and the shut-down an application does right after the track cleared.

#include "SimRun.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace pellix::test;
using namespace pellix::test::e2e;

namespace {

class SimRoad : public SimRun {
protected:
    // Feeds two items and returns once the core's thread is in the TrackIsClear handler, which
    // then goes on for `rest`, as a slow application handler does.
    void FeedUntilInASlowTrackIsClearHandler(std::chrono::milliseconds rest) {
        OnEvent([this, rest](long id, unsigned long) {
            if (id != EvTrackIsClear)
                return;
            {
                std::lock_guard lock(m_Mutex);
                m_Clear = true;
            }
            m_Cleared.notify_all();
            std::this_thread::sleep_for(rest);
        });
        ASSERT_EQ(px.StartFeeding(0, 2), 0);
        std::unique_lock lock(m_Mutex);
        ASSERT_TRUE(m_Cleared.wait_for(lock, std::chrono::seconds(30), [&] { return m_Clear; }));
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cleared;
    bool m_Clear = false;
};

std::string CodeLine(long serial) { return "c" + std::to_string(serial) + "c d021000021d 123456789c"; }

std::string Slice(const std::string& file, uint32_t position, uint32_t length) {
    return position + uint64_t(length) <= file.size() ? file.substr(position, length) : std::string("<outside>");
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(SimRoad, TenItemsReachTheChosenPocketsWithCodeLinesAndImagesAndAreFiledInTheImageFileSet) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed());
    ASSERT_NO_FATAL_FAILURE(FeedAndWait(10));
    ASSERT_NO_FATAL_FAILURE(ShutDownAndWait());

    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    for (size_t i = 0; i < items.size(); ++i) {
        const PocketedItem& item = items[i];
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(item.id, long(i + 1));
        EXPECT_EQ(item.micr, CodeLine(1001 + long(i)));
        EXPECT_EQ(item.pocket, PocketFor(item.id));
        EXPECT_EQ(item.state, 2) << "PellixItemInPocket";
        for (const Bytes* image : {&item.images.frontBitonal, &item.images.frontGrey, &item.images.rearBitonal,
                                   &item.images.rearGrey})
            EXPECT_GT(image->size(), 200u);
    }

    // Each item's output is chosen before it is pocketed; the run ends as the count was fed.
    const std::vector<RecordedEvent> events = Events();
    for (long id = 1; id <= 10; ++id) {
        auto at = [&](long event) {
            return std::find_if(events.begin(), events.end(),
                                [&](const RecordedEvent& e) { return e.id == event && long(e.param) == id; });
        };
        ASSERT_NE(at(EvSetItemOutput), events.end()) << id;
        ASSERT_NE(at(EvItemInPocket), events.end()) << id;
        EXPECT_LT(at(EvSetItemOutput), at(EvItemInPocket)) << id;
    }
    auto stopped = std::find_if(events.begin(), events.end(), [](const RecordedEvent& e) { return e.id == EvFeedingStopped; });
    ASSERT_NE(stopped, events.end());
    EXPECT_EQ(stopped->param, 0u) << "FeedRequestFinished";
    EXPECT_EQ(Count(EvFeedingStopped), 1u);

    // The set: a header naming it, one index record per item pointing at exactly the bytes the
    // application was given, and the end marker of a set closed as complete.
    const std::string index = ReadFile(SetFile(".IDX"));
    ASSERT_EQ(index.size(), 512u * 11);
    EXPECT_EQ(index.substr(0, 8), std::string("e2e run\0", 8));
    EXPECT_EQ(index.substr(128, 8), "SCAN0001");
    EXPECT_EQ(index.substr(136, 5), std::string("RUN1\0", 5));
    EXPECT_TRUE(fs::exists(SetFile(".EOF")));

    struct Kind {
        const char* extension;
        size_t flag, position, length;
        Bytes ItemImages::*image;
    };
    const Kind kinds[] = {
        {".FIM", 4, 5, 9, &ItemImages::frontBitonal},
        {".RIM", 13, 14, 18, &ItemImages::rearBitonal},
        {".FI2", 488, 489, 493, &ItemImages::frontGrey},
        {".RI2", 333, 334, 338, &ItemImages::rearGrey},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.extension);
        const std::string file = ReadFile(SetFile(kind.extension));
        ASSERT_GE(file.size(), 512u);
        EXPECT_EQ(file.substr(0, 512), index.substr(0, 512)) << "the same header opens every file";
        size_t stored = 512;
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string record = index.substr(512 * (i + 1), 512);
            const Bytes& image = items[i].images.*kind.image;
            EXPECT_EQ(Field32(record, 0), uint32_t(items[i].id));
            EXPECT_EQ(record.at(kind.flag), 1);
            EXPECT_EQ(Field32(record, kind.length), image.size()) << "record " << i + 1;
            EXPECT_EQ(Slice(file, Field32(record, kind.position), uint32_t(image.size())), Text(image))
                << "record " << i + 1;
            stored += image.size();
        }
        EXPECT_EQ(file.size(), stored) << "nothing but the header and the images";
    }
}

// A second StartFeeding while the scanner feeds is refused by the scanner; the run under way goes
// on, and stopping it still brings the transport back to ReadyToFeed.
TEST_F(SimRoad, StartFeedingWhileFeedingLeavesTheRunUnderWayToBeStopped) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed());
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForCount(EvItemInPocket, 2));
    ASSERT_EQ(px.StartFeeding(0, 0), 0) << "the core passes it on while Feeding";
    // Items the message thread handled after the request show it has reached the scanner.
    ASSERT_TRUE(WaitForCount(EvItemInPocket, Count(EvItemInPocket) + 3));
    ASSERT_EQ(px.StopFeeding(), 0);
    EXPECT_TRUE(WaitForState(4)) << "state " << State();
    // The FeedingStopped event may follow the state change.
    EXPECT_TRUE(WaitForCount(EvFeedingStopped, 1));
    ASSERT_NO_FATAL_FAILURE(ShutDownAndWait());
    EXPECT_EQ(Count(EvFeedingStopped), 1u);
}

// An application wakes its main thread from the TrackIsClear handler and shuts down at once,
// while the core's thread is still in that handler: ShutDown must still return with the
// transport down and its ShutDown event delivered, so that the library can go right after.
TEST_F(SimRoad, ShutDownWhileTheCoreThreadIsStillInAHandlerReturnsWithTheTransportDown) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed());
    ASSERT_NO_FATAL_FAILURE(FeedUntilInASlowTrackIsClearHandler(std::chrono::milliseconds(300)));
    ASSERT_EQ(px.ShutDown(), 0);
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(Count(EvShutDown), 1u);
    ASSERT_EQ(px.SetMsgHandler(nullptr), 0);
    EXPECT_EQ(px.DLLShutDown(), 0);
    EXPECT_EQ(Pocketed().size(), 2u);
}

// The same, with a handler that outlasts ShutDown's bounded wait: ShutDown must not answer success
// while the transport is still on its way down; the shut-down ends once the handler returns.
TEST_F(SimRoad, ShutDownThatCannotWaitForASlowHandlerDoesNotAnswerSuccess) {
    setenv("PELLIX_EVENT_DELIVERY_WAIT_MS", "100", 1);
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed());
    ASSERT_NO_FATAL_FAILURE(FeedUntilInASlowTrackIsClearHandler(std::chrono::milliseconds(1500)));
    EXPECT_NE(px.ShutDown(), 0);
    unsetenv("PELLIX_EVENT_DELIVERY_WAIT_MS");
    for (int i = 0; i < 300 && Count(EvShutDown) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count(EvShutDown), 1u);
    EXPECT_EQ(State(), 0);
    ASSERT_EQ(px.SetMsgHandler(nullptr), 0);
    EXPECT_EQ(px.DLLShutDown(), 0);
}

// The application feeds again and shuts down at once while the core's thread is still in the
// TrackIsClear handler of the last feed: the feeding request still queued behind the shut-down
// must not bring the transport back into Feeding.
TEST_F(SimRoad, FeedingRequestQueuedBehindAShutDownLeavesTheTransportDown) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed());
    std::mutex mutex;
    std::condition_variable changed;
    bool clear = false, fedAgain = false;
    OnEvent([&](long id, unsigned long) {
        if (id != EvTrackIsClear)
            return;
        std::unique_lock lock(mutex);
        if (clear)
            return;
        clear = true;
        changed.notify_all();
        // Held until the application has asked for the next feed, then a little longer, so that
        // its shut-down comes in while this handler runs.
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return fedAgain; });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    ASSERT_EQ(px.StartFeeding(0, 2), 0);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return clear; }));
    }
    // Still ReadyToFeed for the application while the core's thread is in the handler.
    const long again = px.StartFeeding(0, 2);
    {
        std::lock_guard lock(mutex);
        fedAgain = true;
    }
    changed.notify_all();
    ASSERT_EQ(px.ShutDown(), 0);
    EXPECT_EQ(State(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // anything still queued has run
    EXPECT_EQ(State(), 0) << "StartFeeding answered " << again;
    const std::vector<long> ids = EventIds();
    const auto down = std::find(ids.begin(), ids.end(), EvShutDown);
    ASSERT_NE(down, ids.end());
    EXPECT_EQ(std::count(down, ids.end(), EvFeeding), 0) << "no Feeding after ShutDown";
}

} // namespace
