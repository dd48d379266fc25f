#include "Thread/IndependentThreadExecutor.h"
#include "RingReader.h"
#include "TempHome.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

using QDR::Thread::IndependentThreadExecutor;
using namespace pellix::test;
using namespace std::chrono_literals;

// The utility ring is shared by every process, so the lines looked for carry unique markers, and
// a run whose lines were overwritten by other writers before they could be read is tried again.
TEST(IndependentThreadExecutor, WritesItsTrailIntoTheUtilityLog) {
    bool found = false;
    for (int attempt = 0; attempt < 5 && !found; ++attempt) {
        std::string marker = UniqueName("boom-");
        int32_t id = static_cast<int32_t>(getpid() % 100000) * 10 + attempt + 1;
        {
            IndependentThreadExecutor executor;
            ASSERT_TRUE(executor.Start());
            executor.QueueAndWait([marker] { throw std::runtime_error(marker); });
            EXPECT_TRUE(executor.QueueRepeating([] {}, 5ms, id));
        }
        RingReader ring("UMemVw", RingReader::Kind::Utility);
        ASSERT_TRUE(ring.IsOpen());
        found = ring.HasLine("IndependentThreadExecutor Exception Thrown: [" + marker + "]") &&
                ring.HasLine("-> QDR::Thread::IndependentThreadExecutor::QueueRepeating(5, " + std::to_string(id) + ")") &&
                ring.HasLine("Warning: Delay specified is below the minimum delay, setting to minimum [10]");
    }
    EXPECT_TRUE(found);
}

// An entry due at the clock's earliest point is overdue by more than a duration can hold: its wait
// is logged as negative (as for any overdue entry), never wrapped round to a wait of years.
TEST(IndependentThreadExecutor, LogsTheWaitForAnEntryDueAtTheClocksEarliestPointAsOverdue) {
    using TimePoint = IndependentThreadExecutor::TimePoint;
    const std::string epoch =
        "Next Exec as Epoch= [" +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(TimePoint::min().time_since_epoch()).count()) +
        "]";
    std::string line;
    for (int attempt = 0; attempt < 5 && line.empty(); ++attempt) {
        bool ran = false;
        {
            IndependentThreadExecutor executor;
            executor.QueueAndWaitUntil([&ran] { ran = true; }, TimePoint::min());
            ASSERT_TRUE(executor.Start());
            executor.QueueAndWait([] {});
        }
        EXPECT_TRUE(ran);
        RingReader ring("UMemVw", RingReader::Kind::Utility);
        ASSERT_TRUE(ring.IsOpen());
        line = ring.FindLine(epoch);
    }
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find("Wait time = [-"), std::string::npos) << line;
}
