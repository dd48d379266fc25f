// The binding of the core library: over the real libPellix.so found through the program's run
// path, without any library, and over a stand-in that lacks some exports.

#include "PellixDllClass.h"
#include "PellixReturnValues.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "StubCoreHandle.h"
#include "StubPellix.h"
#include "TempHome.h"

#include <gtest/gtest.h>


#include <atomic>
#include <dlfcn.h>
#include <chrono>
#include <climits>
#include <regex>
#include <sstream>
#include <thread>

namespace pellix::test {
namespace {

std::vector<std::string> LinesOf(const std::ostringstream &log) {
    return SplitLines(log.str());
}

// A private HOME whose Pellix.ini gives the core a ring of the test's own.
class RealCore : public TempHomeTest {
protected:
    void SetUp() override {
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring.str() + "\nNumberOfRecords=1000\nLengthOfRecord=256\n");
    }
    const std::string &Ring() const { return m_Ring.str(); }

    // Takes the transport down again and waits until the core has let go of its last event.
    static void ShutDown(PellixDllClass &px) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (px.GetState() != 0 && std::chrono::steady_clock::now() < deadline) {
            px.ShutDown();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(px.GetState(), 0);
    }

private:
    ScopedRingName m_Ring{"PxFlex"};
};

TEST_F(RealCore, ConstructionWritesTheSevenLinesOfTheCallLog) {
    std::ostringstream log;
    PellixDllClass px(log);
    EXPECT_EQ(LinesOf(log), (std::vector<std::string>{
                                "->PellixDllClass called",
                                "  ->Initialize called",
                                "Loading Pellix Methods.",
                                "    ->DLLStartUp called",
                                "    <-DLLStartUp returned",
                                "  <-Initialize returned",
                                "<-PellixDllClass returned",
                            }));
    EXPECT_TRUE(px.ApiLoaded());
    EXPECT_EQ(PellixDllClass::CallLogger::padding.load(), 0);
}

TEST_F(RealCore, WrappersPassTheirArgumentsAndAnswerWhatTheCoreAnswers) {
    std::ostringstream log;
    PellixDllClass px(log);
    EXPECT_FALSE(px.DLLStartUp()) << "the core started itself when it was loaded";
    EXPECT_EQ(px.GetState(), 0);
    EXPECT_EQ(px.GetStateString(), "TransportShutDown");
    EXPECT_FALSE(px.GetVersion().empty());
    EXPECT_EQ(px.ReturnValueToString(0), "PellixReturn_Success");
    EXPECT_TRUE(px.WriteLogDebugMessage("written through the binding"));
    EXPECT_TRUE(RingReader(Ring()).HasLine("written through the binding"));
    EXPECT_FALSE(px.EnableOptions()) << "not allowed while shut down";
    EXPECT_EQ(px.GetImageAddress(0, 0), nullptr);
    EXPECT_EQ(px.GetImageBase64(0, 0), "");
    log.str("");
    px.GetState();
    EXPECT_EQ(LinesOf(log), (std::vector<std::string>{"->GetState called", "<-GetState returned"}));
}

std::atomic<int> g_Events{0};
void CountEvent(long, unsigned long) {
    ++g_Events;
}

TEST_F(RealCore, DisableEventsHoldsEventsOnlyForOneAndReleasesThemForAnyOtherValue) {
    std::ostringstream log;
    PellixDllClass px(log);
    g_Events = 0;
    ASSERT_TRUE(px.SetMsgHandler(&CountEvent));
    ASSERT_TRUE(px.DisableEvents(1));
    ASSERT_TRUE(px.StartUp());
    EXPECT_EQ(g_Events.load(), 0) << "held";
    // 2 reaches the core as false: the held events come.
    ASSERT_TRUE(px.DisableEvents(2));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_Events.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(g_Events.load(), 0);
    ShutDown(px);
    px.SetMsgHandler(nullptr);
}

// The core's own thread shuts the transport down from inside an event and is still delivering
// the ShutDown state when the application, seeing state 0, deletes the binding.
std::atomic<int> g_Phase{0};
long (*g_CoreShutDown)() = nullptr;
void ShutDownFromTheEventThread(long event, unsigned long param) {
    if (event != 0)
        return;
    const auto state = static_cast<long>(static_cast<unsigned long long>(param) >> 32);
    if (state == 2 && g_Phase.exchange(1) == 0) {
        g_CoreShutDown();
    } else if (state == 0 && g_Phase.load() == 1) {
        g_Phase = 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_Phase = 3;
    }
}

TEST_F(RealCore, TheDestructorShutsTheCoreDownOnceItsThreadHasDeliveredTheLastEvent) {
    std::ostringstream log;
    auto px = std::make_unique<PellixDllClass>(log);
    ASSERT_TRUE(px->ApiLoaded());
    // The export is looked up without keeping a reference of our own on the library.
    void *core = dlopen(PellixDllClass::LibraryFileName, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(core, nullptr);
    g_CoreShutDown = reinterpret_cast<long (*)()>(dlsym(core, "Pellix_ShutDown"));
    auto getState = reinterpret_cast<long (*)(long *)>(dlsym(core, "Pellix_GetState"));
    dlclose(core);
    ASSERT_NE(g_CoreShutDown, nullptr);
    g_Phase = 0;
    ASSERT_TRUE(px->SetMsgHandler(&ShutDownFromTheEventThread));
    ASSERT_TRUE(px->StartUp());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_Phase.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(g_Phase.load(), 2) << "the transport never reached ChangeOptions and shut down";
    long state = -1;
    getState(&state);
    ASSERT_EQ(state, 0);
    px.reset();
    EXPECT_EQ(g_Phase.load(), 3) << "the binding went while the core's thread was still in the handler";
    // The core stays mapped (it is never unloaded from a process), so its export can still be
    // asked: with the core shut down there is no object left to answer.
    EXPECT_EQ(getState(&state), PellixReturn_NotInitialized) << "the core was left started";
    g_CoreShutDown = nullptr;
}

TEST_F(RealCore, TwoThreadsCallingAtOnceWriteWholeLinesAndLeaveTheIndentationAtZero) {
    std::ostringstream log;
    auto px = std::make_unique<PellixDllClass>(log);
    auto calls = [&] {
        for (int i = 0; i < 200; ++i) {
            px->GetState();
            px->GetStateString();
            px->GetVersion();
        }
    };
    std::thread a(calls), b(calls);
    a.join();
    b.join();
    px.reset();
    EXPECT_EQ(PellixDllClass::CallLogger::padding.load(), 0);
    // Indentation mixes between threads; every line is still one whole entry or exit.
    const std::regex whole(R"( *(->|<-)~?[A-Za-z]+ (called|returned)|Loading Pellix Methods\.)");
    size_t lines = 0;
    for (const std::string &line : LinesOf(log)) {
        ++lines;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_GT(lines, 2400u);
}

TEST(Binding, WithoutALibraryEveryWrapperWritesItsErrorLineAndAnswersItsNeutralResult) {
    std::ostringstream log;
    PellixDllClass px("/nonexistent/pellix/folder", log);
    EXPECT_EQ(LinesOf(log),
              (std::vector<std::string>{"->PellixDllClass called", "  ->Initialize called",
                                        "Error loading Pellix Library", "  <-Initialize returned",
                                        "<-PellixDllClass returned"}));
    EXPECT_FALSE(px.ApiLoaded());
    log.str("");
    EXPECT_EQ(px.GetState(), -1);
    EXPECT_EQ(LinesOf(log), (std::vector<std::string>{"->GetState called", "Error: GetState[Dll not loaded.]",
                                                      "<-GetState returned"}));
    EXPECT_EQ(px.GetStateString(), "");
    EXPECT_FALSE(px.StartUp());
    EXPECT_EQ(px.GetItemID(), 0);
    EXPECT_EQ(px.GetImageAddress(0, 0), nullptr);
    log.str("");
    EXPECT_EQ(px.GetImageBase64(0, 0), "");
    EXPECT_EQ(LinesOf(log)[1], "Error: GetImageBase64:GetImageBase64()[Dll not loaded.]");
}

class StubCore : public ::testing::Test {
protected:
    void SetUp() override {
        px = std::make_unique<PellixDllClass>(STUB_PELLIX_FOLDER, log);
        ASSERT_TRUE(px->ApiLoaded());
        ASSERT_TRUE(m_Stub.Attach());
        Control<StubReset>("StubPellix_Reset")();
    }
    void TearDown() override {
        px.reset();
        m_Stub.Release();
    }
    template <class F> F Control(const char *name) { return m_Stub.Control<F>(name); }

    std::ostringstream log;
    std::unique_ptr<PellixDllClass> px;

private:
    StubCoreHandle m_Stub;
};

TEST_F(StubCore, AFolderWithOrWithoutItsFinalSlashLoadsTheSameFile) {
    std::ostringstream other;
    PellixDllClass withSlash((std::string(STUB_PELLIX_FOLDER) + "/").c_str(), other);
    ASSERT_TRUE(withSlash.ApiLoaded());
    Control<StubSetState>("StubPellix_SetState")(4, "TransportReadyToFeed");
    EXPECT_EQ(px->GetState(), 4);
    EXPECT_EQ(withSlash.GetState(), 4);
}

TEST_F(StubCore, AMissingExportWritesMethodNotLoadedAndTheOthersStillWork) {
    log.str("");
    EXPECT_EQ(px->GetVersion(), "");
    EXPECT_EQ(LinesOf(log),
              (std::vector<std::string>{"->GetVersion called", "Error: GetVersion[Method not loaded.]",
                                        "<-GetVersion returned"}));
    EXPECT_EQ(px->GetItemsFed(), 0);
    EXPECT_EQ(px->GetPreviousState(), -1);
    EXPECT_FALSE(px->ClearTrack());
    EXPECT_EQ(px->GetStateString(), "TransportShutDown");
    EXPECT_TRUE(px->StartUp());
}

TEST_F(StubCore, DisableEventsHandsTheExportTrueOnlyForOne) {
    auto last = Control<StubLastDisableEvents>("StubPellix_LastDisableEvents");
    const struct {
        long argument;
        long handed;
    } cases[] = {{1, 1}, {2, 0}, {0, 0}, {-1, 0}, {LONG_MAX, 0}};
    for (const auto &c : cases) {
        EXPECT_TRUE(px->DisableEvents(c.argument));
        EXPECT_EQ(last(), c.handed) << c.argument;
    }
}

TEST_F(StubCore, GetImageBase64SizesItsBufferFromTheByteCountAndRefusesImpossibleCounts) {
    auto setCount = Control<StubSetByteCount>("StubPellix_SetByteCount");
    auto lastSize = Control<StubLastBase64Size>("StubPellix_LastBase64Size");
    auto calls = Control<StubBase64Calls>("StubPellix_Base64Calls");
    const struct {
        long count;
        long size;
    } sized[] = {{1, 7}, {4, 11}, {72, 99}, {73, 105}, {1000000, 27778 + 1333336 + 1}};
    for (const auto &c : sized) {
        setCount(c.count);
        EXPECT_EQ(px->GetImageBase64(1, 1), "QUJD");
        EXPECT_EQ(lastSize(), c.size) << c.count;
    }
    // An image of no bytes is still asked for, into a buffer of one byte that holds only the end.
    setCount(0);
    long before = calls();
    EXPECT_EQ(px->GetImageBase64(1, 1), "");
    EXPECT_EQ(calls(), before + 1);
    EXPECT_EQ(lastSize(), 1);
    before = calls();
    for (long count : {-1L, LONG_MIN, LONG_MAX}) {
        setCount(count);
        EXPECT_EQ(px->GetImageBase64(1, 1), "") << count;
    }
    EXPECT_EQ(calls(), before) << "the export is not called for them";
}

} // namespace
} // namespace pellix::test
