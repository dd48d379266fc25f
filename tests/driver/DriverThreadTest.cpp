// The driver base used from the application's threads and a message thread at once.

#include "DriverTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellix::test {
namespace {

class DriverThreadTest : public DriverTest {};

TEST_F(DriverThreadTest, HoldsOnApplicationThreadsAndStateChangesOnTheMessageThreadLoseAndKeepNothing) {
    BringToReadyToFeed();
    constexpr int Changes = 200;
    constexpr int Holds = 300;
    std::atomic<bool> go{false};
    auto holder = [&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < Holds; ++i) {
            driver->DisableEvents(true);
            driver->DisableEvents(false);
        }
    };
    std::thread first(holder), second(holder);
    std::thread message([&] {
        go.store(true);
        for (int i = 0; i < Changes; ++i) {
            driver->SetTransportState(TransportFeeding);
            driver->SetTransportState(TransportReadyToFeed);
        }
    });
    first.join();
    second.join();
    message.join();

    // Every change delivered once, and no hold left behind.
    EXPECT_EQ(app->TakeEvents().size(), static_cast<size_t>(Changes * 4));
    EXPECT_EQ(driver->m_EventHoldCount, 0);
    driver->SetTransportState(TransportChangeOptions);
    EXPECT_EQ(app->TakeEvents().size(), 2u);
}

// Two threads changing the state at once: every change leaves the state the one before it entered,
// and a state asked for twice is entered once.
TEST_F(DriverThreadTest, StateChangesFromTwoThreadsAtOnceFormOneUnbrokenChain) {
    BringToReadyToFeed();
    constexpr int Changes = 3000;
    std::atomic<bool> go{false};
    auto changer = [&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < Changes; ++i) {
            driver->SetTransportState(TransportFeeding);
            driver->SetTransportState(TransportReadyToFeed);
        }
    };
    std::thread first(changer), second(changer);
    go.store(true);
    first.join();
    second.join();

    PellixTransportStates state = TransportReadyToFeed;
    size_t broken = 0, changes = 0;
    for (const Event& event : app->TakeEvents()) {
        if (event.id != EvNewState)
            continue;
        ++changes;
        const auto oldState =
            static_cast<PellixTransportStates>(static_cast<int32_t>(event.param & 0xFFFFFFFFu));
        const auto newState = static_cast<PellixTransportStates>(static_cast<int32_t>(event.param >> 32));
        if (oldState != state || newState == oldState)
            ++broken;
        state = newState;
    }
    EXPECT_EQ(broken, 0u) << "of " << changes << " changes";
    EXPECT_EQ(state, driver->m_PellixState.load());
}

// Start-ups asked for on several threads at once, each moving on to StartingUp as the plug-in
// host does once the base accepts: one of them is accepted.
TEST_F(DriverThreadTest, StartUpsFromSeveralThreadsAtOnceAreAcceptedOnce) {
    constexpr int Threads = 4;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        std::atomic<int> accepted{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < Threads; ++i) {
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < Threads)
                    std::this_thread::yield();
                if (driver->StartUp()) {
                    ++accepted;
                    driver->SetTransportState(TransportStartingUp);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(accepted.load(), 1);
        driver->SetTransportState(TransportShuttingDown);
        driver->SetTransportState(TransportShutDown);
    }
}

// Cleaning runs asked for on several threads at once: one is accepted, with its own mode, and the
// transport enters StartingCleaning once.
TEST_F(DriverThreadTest, CleaningRunsAskedForFromSeveralThreadsAtOnceAreAcceptedOnce) {
    BringToReadyToFeed();
    driver->m_SorterInfo.SetOemCleaningModeSupported(true);
    driver->m_SorterInfo.SetPellixCleaningModeSupported(true);
    constexpr int Threads = 4;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        driver->SetTransportState(TransportChangeOptions);
        app->TakeEvents();
        std::atomic<int> ready{0};
        std::atomic<int> accepted{0};
        std::atomic<int> acceptedMode{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < Threads; ++i) {
            const PellixCleaningModes mode = i % 2 ? OEMCleaningMode : PellixCleaningMode;
            threads.emplace_back([&, mode] {
                ++ready;
                while (ready.load() < Threads)
                    std::this_thread::yield();
                if (driver->StartCleaningMode(mode)) {
                    ++accepted;
                    acceptedMode.store(mode);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(accepted.load(), 1);
        EXPECT_EQ(driver->m_CleaningMode.load(), acceptedMode.load());
        size_t entered = 0;
        for (const Event& event : app->TakeEvents())
            entered += event.id == EvStartingCleaning;
        EXPECT_EQ(entered, 1u);
    }
}

TEST_F(DriverThreadTest, AHoldTakenWhileAnotherThreadReleasesStopsTheDeliveryItStarts) {
    BringToReadyToFeed();
    std::atomic<int> delivered{0};
    app->handler = [&](const Event&) {
        ++delivered;
        std::this_thread::yield();
    };
    std::atomic<bool> done{false};
    std::atomic<int> worst{0};
    // Events reach the queue while held, and the message thread's own release delivers them.
    std::thread message([&] {
        for (int i = 0; i < 400; ++i) {
            driver->DisableEvents(true);
            driver->SetTransportState(TransportFeeding);
            driver->SetTransportState(TransportReadyToFeed);
            driver->DisableEvents(false);
        }
        done.store(true);
    });
    std::thread application([&] {
        while (!done.load()) {
            driver->DisableEvents(true);
            // Once the hold is in force, only the event already on its way may still arrive.
            const int before = delivered.load();
            for (int i = 0; i < 20; ++i)
                std::this_thread::yield();
            worst.store(std::max(worst.load(), delivered.load() - before));
            driver->DisableEvents(false);
        }
    });
    message.join();
    application.join();
    EXPECT_LE(worst.load(), 1);
    EXPECT_EQ(driver->m_EventHoldCount, 0);
    EXPECT_EQ(app->TakeEvents().size(), 400u * 4);
}

TEST_F(DriverThreadTest, AnApplicationThreadContinuesSuspendedItemsWhileTheMessageThreadFeedsAndPockets) {
    BringToReadyToFeed();
    StartFeedingFromMainHopper();
    constexpr int Items = 40;
    app->handler = [&](const Event& event) {
        if (event.id == EvSetItemOutput)
            driver->SuspendItem();
    };
    std::atomic<int> continued{0};
    std::atomic<bool> done{false};
    std::thread application([&] {
        while (!done.load()) {
            if (driver->ContinueItem())
                ++continued;
            driver->GetItemID();
            driver->SetItemReference(3);
            std::string text;
            driver->GetEncodeTextEx(text);
        }
    });
    std::thread message([&] {
        for (int i = 0; i < Items; ++i) {
            long id = FeedNewItem();
            ReportOutput(id);
            // The device finishes the item once the application has let it go.
            for (int wait = 0; wait < 100000; ++wait) {
                auto lock = driver->LockItems();
                ItemInfo* item = driver->m_ItemList.GetItemByDriverId(id);
                if (item && item->GetOutputSet())
                    break;
                lock.unlock();
                std::this_thread::yield();
            }
            ReportInPocket(id);
        }
        done.store(true);
    });
    message.join();
    application.join();

    EXPECT_EQ(continued.load(), Items);
    EXPECT_EQ(driver->m_ItemList.ItemCount(), 0u);
    EXPECT_EQ(driver->RemovedItemIds().size(), static_cast<size_t>(Items));
}

// The list dumps from an application thread while the message thread adds and removes records:
// each short dump lists as many records as its first line counts, and no dump reads a record that
// has left the list.
TEST_F(DriverThreadTest, ListDumpsOnAnotherThreadWhileItemsFlowShowWholeListsOnly) {
    BringToReadyToFeed();
    StartFeedingFromMainHopper();
    constexpr int Items = 30;
    std::atomic<bool> done{false};
    std::atomic<int> dumps{0};
    std::atomic<int> refused{0};
    std::thread application([&] {
        while (!done.load()) {
            if (!driver->ShortDumpItemList())
                ++refused;
            if (dumps.fetch_add(1) % 8 == 0)
                driver->DumpItemListToLog();
            std::this_thread::yield();
        }
    });
    std::thread message([&] {
        // Items go on flowing until the other thread has dumped a few times, within a bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < Items || (dumps.load() < 40 && std::chrono::steady_clock::now() < deadline); ++i) {
            const long first = FeedNewItem();
            const long second = FeedNewItem();
            ReportOutput(first);
            ReportOutput(second);
            ReportInPocket(second);
            ReportInPocket(first);
        }
        done.store(true);
    });
    message.join();
    application.join();
    ASSERT_EQ(driver->m_ItemList.ItemCount(), 0u);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_GE(dumps.load(), 40);
    EXPECT_TRUE(driver->ShortDumpItemList());

    // The ring keeps the newest records: frames whose begin line it still holds are checked.
    size_t frames = 0;
    long expected = -1;
    long listed = 0;
    for (const LogLine& line : LogLines()) {
        unsigned long count = 0;
        if (std::sscanf(line.text.c_str(), "=== Begin item list dump (%lu items) ===", &count) == 1) {
            expected = static_cast<long>(count);
            listed = 0;
        } else if (expected >= 0 && line.text.starts_with("Item ID ") &&
                   line.text.find(", driver ID ") != std::string::npos) {
            ++listed;
        } else if (expected >= 0 && line.text == "=== End item list dump ===") {
            EXPECT_EQ(listed, expected);
            ++frames;
            expected = -1;
        }
    }
    EXPECT_GT(frames, 0u) << LogText();
}

// The record an item event names is the current item only on the thread that fires the event: an
// application thread that completes a suspended item meanwhile writes on its own item.
TEST_F(DriverThreadTest, AnItemEventOnTheMessageThreadDoesNotRedirectAnotherThreadsItemTexts) {
    driver->capabilities.frontEndorserLines = 4;
    WriteGenericOptions("[OptionalDevices]\nNeedFrontEndorser=true\n");
    BringToReadyToFeed();
    StartFeedingFromMainHopper();
    driver->SetPluginEndorseMode(TransportFront, 2);

    app->handler = [&](const Event& event) {
        if (event.id == EvSetItemOutput)
            driver->SuspendItem();
    };
    const long first = FeedNewItem();
    ReportOutput(first);
    const long second = FeedNewItem();

    std::mutex mutex;
    std::condition_variable changed;
    bool firstEndorsing = false, secondInsideItsEvent = false, firstWritten = false;
    auto await = [&](bool& flag) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return flag; });
    };
    auto raise = [&](bool& flag) {
        std::lock_guard lock(mutex);
        flag = true;
        changed.notify_all();
    };
    const std::thread::id applicationThread = std::this_thread::get_id();
    PellixReturnValues written = PellixReturn_Success;
    app->handler = [&](const Event& event) {
        if (event.id == EvReadyToSetEndorsement && std::this_thread::get_id() == applicationThread) {
            // The first item's current-item endorsement, asked for while its output completes.
            raise(firstEndorsing);
            await(secondInsideItsEvent);
            written = driver->SetEndorseTextEx(TransportFront, 1, "FOR THE FIRST");
            raise(firstWritten);
        } else if (event.id == EvSetItemOutput) {
            raise(secondInsideItsEvent);
            await(firstWritten);
        }
    };
    std::thread message([&] {
        await(firstEndorsing);
        ReportOutput(second);
    });
    EXPECT_TRUE(driver->ContinueItem());
    message.join();
    app->handler = nullptr;

    EXPECT_EQ(written, PellixReturn_Success);
    auto lock = driver->LockItems();
    EXPECT_EQ(driver->m_ItemList.GetItemByDriverId(first)->GetEndorseText(TransportFront, 1),
              "FOR THE FIRST");
    EXPECT_EQ(driver->m_ItemList.GetItemByDriverId(second)->GetEndorseText(TransportFront, 1), "");
}

TEST_F(DriverThreadTest, TheApplicationsDataFolderIsReadWholeWhileAnotherThreadSetsIt) {
    ASSERT_EQ(driver->GetTransportState(), TransportShutDown);
    // Longer than a string keeps inline, so that every setting replaces the text's storage.
    const std::string folders[] = {(home() / "first-application-data-folder").string(),
                                   (home() / "second-application-data-folder").string()};
    ASSERT_TRUE(driver->SetApplicationSpecifiedDataDirectory(folders[0]));
    constexpr int Settings = 400;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 1; i <= Settings; ++i)
            driver->SetApplicationSpecifiedDataDirectory(folders[i % 2]);
        done.store(true);
    });
    int torn = 0;
    do {
        std::string folder = driver->GetApplicationSpecifiedDataDirectory();
        if (folder != folders[0] && folder != folders[1])
            ++torn;
    } while (!done.load());
    setter.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(driver->GetApplicationSpecifiedDataDirectory(), folders[Settings % 2]);
}

} // namespace
} // namespace pellix::test
