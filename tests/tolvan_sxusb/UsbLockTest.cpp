// The USB lock: exchanges of several threads with one scanner never interleave.

#include "OsTestSupport.h"
#include "ScriptedScanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

using tolvan::test::LinkAnswer;
using tolvan::test::ScriptedScanner;
using Bytes = std::vector<uint8_t>;

TEST(UsbLock, ThreadsQueryingTheStatusEachGetTheirOwnAnswer) {
    EventLog log(0);
    ScriptedScanner scanner(&log);
    // Each frame gets an answer of its own: the number of frames seen so far.
    std::atomic<unsigned int> frames{0};
    scanner.setResponder([&frames](const Bytes& frame) {
        unsigned int number = ++frames;
        return LinkAnswer({uint8_t(number), uint8_t(number >> 8), 0, 0}, 12, frame[3]);
    });
    scanner.setWritePause(1);
    constexpr int kPerThread = 40;
    std::vector<unsigned int> answers[2];
    std::atomic<int> failures{0};
    auto query = [&](int index) {
        for (int i = 0; i < kPerThread; ++i) {
            unsigned int status = 0;
            if (scanner.readSorterStatus(&status))
                answers[index].push_back(status);
            else
                ++failures;
        }
    };
    std::thread first(query, 0), second(query, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<unsigned int> all;
    for (auto& list : answers)
        for (unsigned int value : list)
            all.insert(value);
    EXPECT_EQ(all.size(), size_t(2 * kPerThread));
    // Each request was followed by its own answer.
    auto requests = scanner.requests();
    ASSERT_EQ(requests.size(), size_t(4 * kPerThread));
    for (size_t i = 0; i < requests.size(); i += 2) {
        EXPECT_EQ(requests[i].request(), 19);
        EXPECT_EQ(requests[i + 1].request(), 20);
    }
}

TEST(UsbLock, NoOtherExchangeRunsWhileTheFreeTrackPauses) {
    EventLog log(0);
    ScriptedScanner scanner(&log);
    // The status word shows bit 25 at the third read; the error word is 0.
    std::atomic<int> statusReads{0};
    scanner.setResponder([&statusReads](const Bytes& frame) {
        if (frame[3] == 2)
            return LinkAnswer({0, 0, 0, uint8_t(++statusReads >= 3 ? 0x02 : 0x00)}, 12, 2);
        return LinkAnswer({0, 0, 0, 0}, 12, frame[3]);
    });
    tolvan::test::FakeClock clock;
    std::thread other;
    std::atomic<bool> otherDone{false};
    size_t framesAtFirstPause = 0;
    // At the first pause another thread asks for the status; it must wait for the whole sequence.
    clock.onSleep([&](unsigned int) {
        if (other.joinable())
            return;
        framesAtFirstPause = scanner.frames().size();
        other = std::thread([&] {
            unsigned int status = 0;
            scanner.readSorterStatus(&status);
            otherDone = true;
        });
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (scanner.frames().size() == framesAtFirstPause && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    });
    unsigned int status = 0, previous = 0, error = 0;
    EXPECT_TRUE(scanner.freeTrack(0, &status, &previous, &error));
    ASSERT_TRUE(other.joinable());
    other.join();
    EXPECT_TRUE(otherDone.load());
    // free track, three status reads, the error read, and only then the other thread's request.
    auto frames = scanner.frames();
    ASSERT_EQ(frames.size(), 6u);
    const uint8_t codes[] = {3, 2, 2, 2, 6, 2};
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i][3], codes[i]) << i;
    EXPECT_EQ(framesAtFirstPause, 2u);
    EXPECT_EQ(clock.sleeps(), 2);
}
