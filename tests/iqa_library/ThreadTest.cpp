// The host may call the exports from more than one thread; the library serialises them, also
// against its own unloading.

#include "IqaLibraryFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

extern "C" void __lsan_disable() __attribute__((weak));

// A host that ends its process while its driver thread is inside a call: the library object goes
// only once that call has returned, and later calls find none.
TEST_F(IqaExports, TheProcessEndsCleanlyWhileAnotherThreadIsInsideACall) {
    const Bytes grey = Grey(1700, 800), bitonal = Bitonal(1700, 800);
    for (int run = 0; run < 4; ++run) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (__lsan_disable)
                __lsan_disable(); // the calling thread still holds its memory at the end
            if (iqa.Startup() != 0)
                _exit(3);
            static std::atomic<int> rounds{0};
            std::thread([&] {
                for (;;) {
                    iqa.StartNewDocument();
                    Load(0, 1, grey);
                    Load(1, 0, bitonal);
                    iqa.AnyTestFailed();
                    ++rounds;
                }
            }).detach();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (rounds < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            std::exit(rounds >= 2 ? 0 : 4);
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        pid_t done = 0;
        while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the process did not end within 60 s";
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << run << ": " << (WIFSIGNALED(status) ? "signal " : "status ")
            << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
}
