// The USB lock: exchanges of several threads with one scanner never interleave.

#include "OsTestSupport.h"
#include "ScriptedScanner.h"

#include <gtest/gtest.h>

#include <atomic>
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
