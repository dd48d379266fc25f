// The optical E-13B reader when memory runs out: every allocation failing in turn leaves each read
// reading what it reads with memory, or refusing it when the check memory itself cannot be had, and
// nothing thrown leaves an export.
#include "FailingAllocator.h"
#include "BrenmarTestSupport.h"
#include "OpticalTestSupport.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace optical::test;
using failalloc::Armed;

class OpticalAllocation : public brenmar::test::BrenmarTest {
protected:
    ~OpticalAllocation() override { UnloadCheckMemory(); }
};

// Runs `run` with the n-th allocation failing for n = 0, 1, ... until none is left to fail;
// `check` sees each run's outcome (`threw` when an exception left it).
void EachAllocationFailing(const std::function<void()>& run, const std::function<void(long n, bool threw)>& check) {
    for (long n = 0;; ++n) {
        bool fired, threw = false;
        {
            Armed armed(n);
            try {
                run();
            } catch (...) {
                threw = true;
            }
            fired = armed.fired();
        }
        check(n, threw);
        if (!fired || n > 50)
            break;
    }
}

TEST_F(OpticalAllocation, EachReadGivesItsLineOrRefusesWhenTheCheckMemoryIsMissing) {
    const std::string text = ":123456789:0123456<0123;";
    for (const int dpi : {200, 240, 300}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi");
        e13blines::Settings settings;
        settings.dpi = dpi;
        const std::vector<uint8_t> record = e13blines::Render(text, settings);
        using Reader = std::function<int(char*, char*)>;
        const Reader readers[] = {
            [&](char* l, char* c) { return FindE13BMicrMem(AsImage(record), l, c); },
            [&](char* l, char* c) { return FindE13BMicrMemMaxHeight(AsImage(record), l, c, -20); },
        };
        for (const Reader& read : readers) {
            char line[256], confidence[256];
            ASSERT_EQ(read(line, confidence), 0);
            const std::string expected = line, expectedConfidence = confidence;
            int answer = -1;
            int32_t reads = 0, unread = 0;
            EachAllocationFailing(
                [&] {
                    std::memset(line, 'x', sizeof line);
                    std::memset(confidence, 'x', sizeof confidence);
                    line[255] = confidence[255] = 0;
                    reads = iTotalChecksOCR;
                    unread = iTotalChecksUnOCR;
                    answer = read(line, confidence);
                },
                [&](long n, bool threw) {
                    EXPECT_FALSE(threw) << "allocation " << n;
                    EXPECT_EQ(pCheckMemory, nullptr) << "allocation " << n;
                    if (threw)
                        return;
                    EXPECT_EQ(iTotalChecksOCR, reads + 1);
                    if (answer == 4) {
                        // Refused before anything was read: the texts stay as they were.
                        EXPECT_EQ(line[0], 'x') << "allocation " << n;
                        EXPECT_EQ(iTotalChecksUnOCR, unread + 1);
                    } else {
                        EXPECT_EQ(answer, 0) << "allocation " << n;
                        EXPECT_EQ(std::string(line), expected) << "allocation " << n;
                        EXPECT_EQ(std::string(confidence), expectedConfidence) << "allocation " << n;
                        EXPECT_EQ(iTotalChecksUnOCR, unread);
                    }
                });
        }
    }
}

TEST_F(OpticalAllocation, TheStepsAndTheDiagnosticsNeedNoMemoryOfTheirOwn) {
    e13blines::Settings settings;
    const std::vector<uint8_t> record = e13blines::Render(":123456789:0123456<0123;", settings);
    char line[256], confidence[256];
    int loaded = -1;
    auto steps = [&] {
        loaded = LoadCheckMemoryFromMem(AsImage(record));
        if (loaded != 0)
            return;
        CleanCheckArea(1);
        FindSimpleMicrCharacters();
        FindFirstPassNumbers();
        DropLowConfidence();
        FindSecondPassMicr(0);
        Sort_RemoveDuplicates();
        RemoveIsolatedCharacters();
        FindSecondPassMicr(1);
        Sort_RemoveDuplicates();
        TrimMicrEnd();
        USACheckRules();
        SetMicrChars_Confidence(line, confidence);
        SetMicrRanges();
        DisplayMicrChars();
        DisplayMicrChars_Confidence();
        UnloadCheckMemory();
    };
    steps();
    ASSERT_EQ(loaded, 0);
    const std::string expected = line;
    ASSERT_NE(expected, "");
    const int count = iNumberOfMicrChars;
    // Only the check memory itself may be missing (answer 4); the steps allocate nothing they need.
    EachAllocationFailing(
        [&] {
            std::memset(line, 0, sizeof line);
            steps();
        },
        [&](long n, bool threw) {
            EXPECT_FALSE(threw) << "allocation " << n;
            if (!threw && loaded == 0) {
                EXPECT_EQ(std::string(line), expected) << "allocation " << n;
                EXPECT_EQ(iNumberOfMicrChars, count) << "allocation " << n;
            }
        });
}

} // namespace
