// The host may call the exports from more than one thread; the library serialises them.

#include "IqaLibraryFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace iqa::test;

TEST_F(IqaExports, ExportsCalledFromSeveralThreadsAtOnceStayConsistent) {
    WriteOptions("[IQA.General]\nDocumentType1=Check\n[Check.UndersizeImage]\n"
                 "Minimum Width In Hundredths Of Inches=100\nMinimum Height In Hundredths Of Inches=100\n");
    ASSERT_EQ(iqa.Startup(), 0);
    const Bytes small = Bitonal(100, 100), large = Bitonal(400, 400);
    std::atomic<int> wrong{0};
    auto worker = [&](int n) {
        for (int i = 0; i < 40; ++i) {
            const Bytes& image = (i + n) % 2 ? small : large;
            if (iqa.StartNewDocument() != 0 || Load(n % 2, 0, image) != 0)
                ++wrong;
            long value = 0;
            iqa.GetTestResultValue(n % 2, 0, 1, 1, &value);
            if (value < 0 || value > 2)
                ++wrong;
            char text[256];
            if (iqa.GetTestFailureText(n % 2, 0, 1, 1, text, sizeof text) != 0)
                ++wrong;
            iqa.AnyTestFailed();
            iqa.CallPassthroughMethod("Nothing()", text, sizeof text);
        }
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back(worker, n);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}
