// The API trace: levels, the client's debug-text callback, the API log file and its limits, the
// MICR debug logs, and whole lines when several threads trace at once.

#include "BrenmarTestSupport.h"

#include "KeldState.h"
#include "ParamStore.h"
#include "Trace.h"

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using brenmar::test::BrenmarTest;
using pellix::test::ReadFile;

namespace {

std::mutex gReceivedMutex;
std::vector<std::string> gReceivedFirst;
std::vector<std::string> gReceivedSecond;

int ReceiveFirst(uint64_t text) {
    std::lock_guard<std::mutex> lock(gReceivedMutex);
    gReceivedFirst.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}

int ReceiveSecond(uint64_t text) {
    std::lock_guard<std::mutex> lock(gReceivedMutex);
    gReceivedSecond.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}

int Ignore(uint64_t) { return 0; }

class TraceTest : public BrenmarTest {
protected:
    TraceTest() {
        gReceivedFirst.clear();
        gReceivedSecond.clear();
    }
};

TEST_F(TraceTest, LevelsGateTheTextsAndTheSwitchGatesOnlyTheFile) {
    const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, ReceiveFirst}};
    brm::test::SetCallbackRows(rows, 1);
    EXPECT_EQ(brm::uiDelayLQ200.load(), 2u);
    brm::Trace(1, "entry %d", 1);
    brm::Trace(2, "step %s", "two");
    brm::Trace(3, "frequent");
    ASSERT_EQ(gReceivedFirst.size(), 2u);
    EXPECT_NE(gReceivedFirst[0].find(" -- entry 1"), std::string::npos);
    EXPECT_EQ(gReceivedFirst[1].substr(8), " -- step two");
    EXPECT_FALSE(std::filesystem::exists("keldapi.log"));
    EXPECT_FALSE(std::filesystem::exists("OutputDebugString.log"));

    brm::KELDSetParam(165, 0);
    brm::Trace(1, "silent");
    EXPECT_EQ(gReceivedFirst.size(), 2u);
    brm::KELDSetParam(165, 1);
    brm::Trace(2, "step");
    brm::Trace(1, "entry");
    EXPECT_EQ(gReceivedFirst.size(), 3u);
    brm::KELDSetParam(165, 3); // traced itself at level 1
    brm::Trace(3, "frequent");
    ASSERT_EQ(gReceivedFirst.size(), 5u);
    EXPECT_NE(gReceivedFirst[3].find("KELDSetParam(165,3)"), std::string::npos);
}

TEST_F(TraceTest, TheLastDebugRowBeforeAnEmptyRowReceivesTheTexts) {
    brenmar::test::InAProcessOfItsOwn([] {
        const brm::ImageCallBackEntry two[] = {
            {brm::kDebugTextEvent, ReceiveFirst}, {0x100000, Ignore}, {brm::kDebugTextEvent, ReceiveSecond}};
        brm::test::SetCallbackRows(two, 3);
        brm::HexLogFile("to the later row");
        EXPECT_TRUE(gReceivedFirst.empty());
        ASSERT_EQ(gReceivedSecond.size(), 1u);

        const brm::ImageCallBackEntry gap[] = {{0x100000, nullptr}, {brm::kDebugTextEvent, ReceiveFirst}};
        brm::test::SetCallbackRows(gap, 2);
        brm::HexLogFile("to the debug output");
        EXPECT_TRUE(gReceivedFirst.empty());
        EXPECT_NE(ReadFile("OutputDebugString.log").find("] to the debug output\n"), std::string::npos);
    });
}

TEST_F(TraceTest, TheApiLogCutsLinesAndReopensAfterExit) {
    brenmar::test::InAProcessOfItsOwn([] {
        brm::test::SetScannerState({200, 240, 200, 1});
        const mode_t old = ::umask(0);
        brm::KELDSetParam(166, 1);
        const std::string long600(600, 'y');
        brm::HexLogFile(long600.c_str());
        ::umask(old);
        EXPECT_EQ(brenmar::test::PermissionsOf("keldapi.log"), 0600u);
        brm::HexPrintTicks(long600.c_str());
        brm::HexLogFile("EXIT");
        brm::HexLogFile("after exit");
        std::istringstream lines(ReadFile("keldapi.log"));
        std::string line;
        std::vector<std::string> all;
        while (std::getline(lines, line))
            all.push_back(line);
        ASSERT_EQ(all.size(), 4u);
        EXPECT_EQ(all[0], std::string(brm::kApiLogLineLimit, 'y'));
        EXPECT_EQ(all[1].size(), brm::kStampedLineSize - 1);
        EXPECT_EQ(all[1].substr(8, 4), " -- ");
        EXPECT_EQ(all[2], "EXIT");
        EXPECT_EQ(all[3], "after exit");
    });
}

TEST_F(TraceTest, TheApiLogIsOffAsLoaded) {
    brenmar::test::InAProcessOfItsOwn([] {
        brm::test::SetScannerState({200, 240, 200, 1});
        EXPECT_EQ(brm::KELDGetParam(166), 0);
        brm::HexPrintTicks("not in the file");
        EXPECT_FALSE(std::filesystem::exists("keldapi.log"));
        EXPECT_NE(ReadFile("OutputDebugString.log").find(" -- not in the file"), std::string::npos);
    });
}

TEST_F(TraceTest, MicrLogsAreNumberedAndOwnerOnly) {
    brm::test::SetScannerState({200, 240, 200, 1});
    brm::LogFile4("not written");
    EXPECT_FALSE(std::filesystem::exists("resu3G00.log"));
    brm::KELDSetParam(117, 4);
    const mode_t old = ::umask(0);
    brm::iFileCounter = 7;
    brm::LogFile4("seven");
    brm::iFileCounter = 123;
    brm::LogFile4("one two three");
    brm::LogFile4("again");
    brm::LogFileMAGN("E13B", "CMC7");
    EXPECT_EQ(brm::funcDebug("\x01\x02", 2), 1);
    ::umask(old);
    EXPECT_EQ(ReadFile("resu3G07.log"), "seven\n");
    EXPECT_EQ(ReadFile("resu3G123.log"), "one two three\nagain\n");
    EXPECT_EQ(ReadFile("MAGNMICR.mcr"), "E13B => CMC7\n");
    EXPECT_EQ(ReadFile("debug.dat"), std::string("\x01\x02"));
    for (const char* name : {"resu3G07.log", "MAGNMICR.mcr", "debug.dat"})
        EXPECT_EQ(brenmar::test::PermissionsOf(name), 0600u) << name;
    brm::LogFile2("nothing");
    brm::LogFile3("nothing");
    EXPECT_EQ(brm::InitStatistics(200) + brm::ExitStatistics(200) + brm::ErrorStatistics(-1) +
                  brm::ImageStatistics(8) + brm::MICRStatistics() + brm::PrintStatistics() +
                  brm::DensityStatistics(),
              0);
}

TEST_F(TraceTest, ThreadsTracingAtOnceKeepEveryLineWhole) {
    brenmar::test::InAProcessOfItsOwn([] {
        brm::test::SetScannerState({200, 240, 200, 1});
        brm::KELDSetParam(166, 1);
        std::atomic<int> received{0};
        static std::atomic<int>* counter = nullptr;
        counter = &received;
        const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, [](uint64_t text) {
                                                     const std::string line(
                                                         reinterpret_cast<const char*>(uintptr_t(text)));
                                                     if (line.size() > 12 && line.compare(8, 4, " -- ") == 0)
                                                         counter->fetch_add(1);
                                                     return 0;
                                                 }}};
        brm::test::SetCallbackRows(rows, 1);
        constexpr int kThreads = 4;
        constexpr int kTraces = 10000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                const std::string filler(40 + t * 50, char('a' + t));
                for (int i = 0; i < kTraces; ++i)
                    brm::Trace(1, "thread %d line %d %s", t, i, filler.c_str());
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(received.load(), kThreads * kTraces);
        std::istringstream lines(ReadFile("keldapi.log"));
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            ++count;
            int thread = -1;
            int index = -1;
            char filler[256] = {};
            ASSERT_EQ(std::sscanf(line.c_str() + 12, "thread %d line %d %255s", &thread, &index, filler), 3)
                << line;
            ASSERT_EQ(std::string(filler), std::string(40 + thread * 50, char('a' + thread))) << line;
        }
        EXPECT_EQ(count, kThreads * kTraces);
    });
}

} // namespace
