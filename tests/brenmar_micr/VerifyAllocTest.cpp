// MICR verification when memory runs out: every allocation failing in turn leaves the merged line,
// the mask and the counters as they are with memory (a trace line may be lost), and nothing thrown
// leaves an export.
#include "FailingAllocator.h"
#include "BrenmarTestSupport.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "TestState.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using failalloc::Armed;

class VerifyAllocation : public brenmar::test::BrenmarTest {
protected:
    VerifyAllocation() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
        // The verification log and the trace on: both make lines under the MICR lock.
        brm::KELDSetParam(117, 2);
        brm::uiDelayLQ200 = 3;
    }
    ~VerifyAllocation() override { brm::uiDelayLQ200 = 2; }
};

// What a verification leaves: its answer, the merged line, the mask, the status and how far each
// counter moved, in `text` (nothing of the test allocates while an allocation is armed).
template <typename Verify>
void Outcome(const Verify& verify, char (&text)[512]) {
    const int32_t before[] = {iTotalChecksVerified, iTotal2or5Fixed, iTotalOtherFixed, iTotalNotFixed};
    char result[256] = {};
    const int answer = verify(result);
    std::snprintf(text, sizeof text, "%d [%s] mask %x status %d counts %d %d %d %d", answer, result, iVerifiedMask,
                  LastCheckMicrStatus(), iTotalChecksVerified - before[0], iTotal2or5Fixed - before[1],
                  iTotalOtherFixed - before[2], iTotalNotFixed - before[3]);
}

// Runs `verify` with the n-th allocation failing for n = 0, 1, ... until none is left to fail.
template <typename Verify>
void EachAllocationFailing(const Verify& verify) {
    char expected[512], outcome[512];
    Outcome(verify, expected);
    for (long n = 0;; ++n) {
        bool fired, threw = false;
        {
            Armed armed(n);
            try {
                Outcome(verify, outcome);
            } catch (...) {
                threw = true;
            }
            fired = armed.fired();
        }
        EXPECT_FALSE(threw) << "allocation " << n;
        if (!threw) {
            EXPECT_STREQ(outcome, expected) << "allocation " << n;
        }
        if (!fired || n > 50)
            break;
    }
}

TEST_F(VerifyAllocation, EachRuleSetMergesAsItDoesWithMemory) {
    struct Case {
        int type, limit;
        const char *magnetic, *optical, *confidence;
    } cases[] = {
        {250, 3, "@12345678@ 0123456< 0123", ":123456789:0123456<0123;", "444444444444444444444444"},
        {250, -1, "@@@12345678 0123456< 0123", ":123456789:0123456<0123;", "444444444444444444444444"},
        {651, 3, ":12345678@: 0123456< 0123", ":123456789:0123456<0123;", "444444444444444444444444"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.magnetic);
        brm::KELDSetParam(167, c.type);
        auto verify = [&](char* result) {
            char m[256], o[256], q[256];
            std::snprintf(m, sizeof m, "%s", c.magnetic);
            std::snprintf(o, sizeof o, "%s", c.optical);
            std::snprintf(q, sizeof q, "%s", c.confidence);
            return VerifyMicr(m, o, q, result, c.limit);
        };
        EachAllocationFailing(verify);
    }

    // The stand-alone run of the QV rules on decoder results handed in.
    brm::KELDSetParam(167, 240);
    EachAllocationFailing([](char*) {
        const char* line = ":123456789:0123456<0123;";
        return VerifyMicrData(line, "444444444444444444444444", ":12345678@:0123456<0123;",
                              "999999990999999999999999", line, "999999999999999999999999", line);
    });
}

} // namespace
