#pragma once
// A test body run in a process of its own: the program started again for this test alone (the
// threadsafe death-test style), so that what a library fixes once per process (a log opened at its
// first line, a core kept loaded) starts afresh. The child's failures are printed in the parent's.

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace pellix::test {

// In the child process: runs the body, prints its failures, removes the homes its fixture made (it
// ends without unwinding them) and ends with the failures' verdict.
[[noreturn]] inline void RunAndExit(const std::function<void()>& body) {
    body();
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
    }
    std::fflush(stderr);
    ReleaseLiveTempHomes();
    std::_Exit(result.Failed() ? 1 : 0);
}

// Runs `body` in a process of its own; the child's failures are printed here.
inline void InAProcessOfItsOwn(const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(body), ::testing::ExitedWithCode(0), "");
}

} // namespace pellix::test
