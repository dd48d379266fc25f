// The shipped libPellix.so, loaded as an application loads it.

#include "PellixConstants.h"
#include "PellixLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>

using namespace pellix::test;

namespace {

using ShippedLibrary = PellixLibraryTest;

const std::regex PrintedLine(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \d{10} 0x[0-9a-f]{16} (.*))");

// The text of a printed log line after its time, number and thread, or empty when it is none.
std::string LineText(const std::string& line) {
    std::smatch match;
    return std::regex_match(line, match, PrintedLine) ? match[1].str() : std::string();
}

std::vector<std::string> FileLines(const std::filesystem::path& file) {
    return SplitLines(ReadFile(file));
}

bool HasLineEnding(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (LineText(line).ends_with(text))
            return true;
    return false;
}

// The events the application's callback received, as (id, parameter).
std::mutex g_EventsMutex;
std::vector<std::pair<long, unsigned long>> g_Events;

void RecordEvent(long id, unsigned long param) {
    std::lock_guard lock(g_EventsMutex);
    g_Events.emplace_back(id, param);
}

std::vector<std::pair<long, unsigned long>> TakeEvents() {
    std::lock_guard lock(g_EventsMutex);
    return std::exchange(g_Events, {});
}

long StateOf(const PellixFunctions& px) {
    long state = -1;
    return px.GetState(&state) == 0 ? state : -1;
}

bool HasEvent(long id) {
    std::lock_guard lock(g_EventsMutex);
    for (const auto& event : g_Events)
        if (event.first == id)
            return true;
    return false;
}

bool WaitForEvent(long id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!HasEvent(id)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST_F(ShippedLibrary, LoadingStartsTheInstanceAndShutDownRemovesItUntilStartedAgain) {
    EXPECT_EQ(px.DLLStartUp(), 2) << "the load-time initialiser made and started the instance";
    long state = -1;
    EXPECT_EQ(px.GetState(&state), 0);
    EXPECT_EQ(state, 0);
    std::vector<char> buffer(64);
    EXPECT_EQ(px.GetStateString(buffer.data(), 64), 0);
    EXPECT_EQ(BufferText(buffer), "TransportShutDown");
    long previous = -1;
    EXPECT_EQ(px.GetPreviousState(&previous), 0);
    EXPECT_EQ(previous, 0);

    ASSERT_EQ(px.DLLShutDown(), 0);
    size_t recordsAfterShutDown = RingLines().size();
    for (const ExportCall& call : EveryOtherExportCall(px))
        EXPECT_EQ(call.call(), 16) << call.name;
    EXPECT_EQ(px.DLLShutDown(), 16);
    EXPECT_EQ(RingLines().size(), recordsAfterShutDown) << "without an instance nothing is logged";

    ASSERT_EQ(px.DLLStartUp(), 0) << "a fresh instance is made and started";
    state = -1;
    EXPECT_EQ(px.GetState(&state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(px.DLLStartUp(), 2);
}

TEST_F(ShippedLibrary, MethodsWriteEntryValueAndExitRecordsIntoTheNamedRing) {
    long state = -1;
    ASSERT_EQ(px.GetState(&state), 0);
    RingReader ring(m_RingName);
    ASSERT_TRUE(ring.IsOpen()) << "the ring is the one the logging ini names";
    std::string entry = ring.FindLine("-> CPellixAPIClass::GetState()");
    std::string value = ring.FindLine("TransportState = TransportShutDown");
    std::string exit = ring.FindLine("<- CPellixAPIClass::GetState() returned PellixReturn_Success");
    ASSERT_FALSE(entry.empty());
    ASSERT_FALSE(exit.empty());
    EXPECT_EQ(LineText(value), "  TransportState = TransportShutDown") << "one level deeper than the entry";
    EXPECT_EQ(px.GetState(nullptr), 6);
    EXPECT_TRUE(RingReader(m_RingName)
                    .HasLine("<- CPellixAPIClass::GetState() returned "
                             "PellixReturn_TargetMemoryIsNotWritable"));
}

TEST_F(ShippedLibrary, ApplicationLinesReachTheRingAndTheSavedLogFile) {
    char hello[] = "hello";
    EXPECT_EQ(px.WriteLogDebugMessage(hello), 0);
    EXPECT_EQ(px.WriteLogErrorMessage(nullptr), 0);
    std::filesystem::path file = home() / "saved.log";
    std::string path = file.string();
    ASSERT_EQ(px.SaveLogToFile(path.data(), 0), 0);

    std::vector<std::string> lines = FileLines(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(HasLineEnding(lines, "APP DEBUG: hello"));
    EXPECT_TRUE(HasLineEnding(lines, "APP ERROR: (null)"));
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, PrintedLine)) << line;
    EXPECT_TRUE(HasLineEnding(RingLines(), "APP DEBUG: hello"))
        << "the ring keeps its records when not cleared";
}

TEST_F(ShippedLibrary, SavingWithClearEmptiesTheRingAndAFailedSaveKeepsIt) {
    char first[] = "first";
    char second[] = "second";
    ASSERT_EQ(px.WriteLogDebugMessage(first), 0);

    std::string missing = (home() / "no-such-folder" / "x.log").string();
    EXPECT_EQ(px.SaveLogToFile(missing.data(), 1), 12);
    EXPECT_TRUE(HasLineEnding(RingLines(), "APP DEBUG: first")) << "a failed save clears nothing";

    std::string one = (home() / "one.log").string();
    ASSERT_EQ(px.SaveLogToFile(one.data(), 1), 0);
    EXPECT_TRUE(HasLineEnding(FileLines(one), "APP DEBUG: first"));
    ASSERT_EQ(px.WriteLogDebugMessage(second), 0);
    std::string two = (home() / "two.log").string();
    ASSERT_EQ(px.SaveLogToFile(two.data(), 0), 0);
    std::vector<std::string> lines = FileLines(two);
    EXPECT_FALSE(HasLineEnding(lines, "APP DEBUG: first"));
    EXPECT_TRUE(HasLineEnding(lines, "APP DEBUG: second"));
}

TEST_F(ShippedLibrary, SavingWithoutAFileNameWritesPellixLogInTheWorkingFolder) {
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(home());
    long nullName = px.SaveLogToFile(nullptr, 0);
    char empty[] = "";
    long emptyName = px.SaveLogToFile(empty, 0);
    std::filesystem::current_path(before);
    EXPECT_EQ(nullName, 0);
    EXPECT_EQ(emptyName, 0);
    EXPECT_TRUE(
        HasLineEnding(FileLines(home() / "PellixLog.log"), "CPellixAPIClass::SaveLogToFile((null), false)"));
}

// A file name the system takes (up to 255 bytes) takes the log; a longer one is refused. A link,
// also one whose file does not exist yet, stays a link and the file it names gets the log.
TEST_F(ShippedLibrary, SavingTheLogTakesEveryNameTheSystemTakesAndKeepsLinks) {
    namespace fs = std::filesystem;
    char marker[] = "saved through its name";
    ASSERT_EQ(px.WriteLogDebugMessage(marker), 0);
    const fs::path folder = home() / "saves";
    fs::create_directories(folder / "logs");
    fs::create_symlink(folder / "logs/linked.log", folder / "to-existing.log");
    WriteFile(folder / "logs/linked.log", "earlier log\n");
    fs::create_symlink(folder / "logs/not-yet.log", folder / "to-missing.log");
    fs::create_symlink("logs/relative.log", folder / "to-relative.log");
    struct Case {
        std::string name;
        long code;
        std::string holder; // the file that gets the log, when not the name itself
    };
    const Case cases[] = {
        {std::string(255, 'n'), 0, ""},
        {std::string(248, 'm') + ".log", 0, ""},
        {std::string(256, 'o'), 12, ""},
        {"to-existing.log", 0, "logs/linked.log"},
        {"to-missing.log", 0, "logs/not-yet.log"},
        {"to-relative.log", 0, "logs/relative.log"},
    };
    for (const Case& c : cases) {
        std::string path = (folder / c.name).string();
        EXPECT_EQ(px.SaveLogToFile(path.data(), 0), c.code) << c.name;
        if (c.code != 0) {
            std::error_code error;
            EXPECT_FALSE(fs::exists(fs::symlink_status(path, error))) << c.name;
            continue;
        }
        const fs::path holder = c.holder.empty() ? fs::path(path) : folder / c.holder;
        EXPECT_TRUE(HasLineEnding(FileLines(holder), "APP DEBUG: saved through its name")) << c.name;
        EXPECT_EQ(fs::is_symlink(path), !c.holder.empty()) << c.name;
    }
    for (const fs::path& file : FilesIn(folder))
        EXPECT_NE(file.filename().string().front(), '.') << "nothing is left beside the logs: " << file;
    for (const fs::path& file : FilesIn(folder / "logs"))
        EXPECT_NE(file.filename().string().front(), '.') << "nothing is left beside the logs: " << file;
}

TEST_F(ShippedLibrary, ReturnCodesHaveTheirNamesAndOtherValuesAreUnknown) {
    std::vector<char> buffer(64);
    for (long code = 0; code <= 17; ++code) {
        ASSERT_EQ(px.ReturnValueToString(code, buffer.data(), 64), 0);
        EXPECT_EQ(BufferText(buffer), ReturnCodeNames[code]);
    }
    const std::pair<long, const char*> others[] = {
        {18, "Unknown value : 18"},
        {-1, "Unknown value : -1"},
        {4294967296L, "PellixReturn_Success"},
        {4294967295L, "Unknown value : -1"},
        {4294967296L + 17, "PellixReturn_RequestNotAllowedInEvent"}};
    for (const auto& [code, text] : others) {
        ASSERT_EQ(px.ReturnValueToString(code, buffer.data(), 64), 0) << code;
        EXPECT_EQ(BufferText(buffer), text) << code;
    }
    size_t records = RingLines().size();
    px.ReturnValueToString(3, buffer.data(), 64);
    EXPECT_EQ(RingLines().size(), records) << "no record is written for the code's text";
}

TEST_F(ShippedLibrary, TextResultsAreCutToTheBufferWhichIsZeroedBehindTheText) {
    // "PellixReturn_Success" has 20 characters.
    struct Case {
        long length;
        long code;
        std::string text;
    };
    const Case cases[] = {{21, 0, "PellixReturn_Success"},
                          {20, 5, "PellixReturn_Succes"},
                          {1, 5, ""},
                          {64, 0, "PellixReturn_Success"}};
    for (const Case& c : cases) {
        std::vector<char> buffer(80, 'x');
        EXPECT_EQ(px.ReturnValueToString(0, buffer.data(), c.length), c.code) << c.length;
        EXPECT_EQ(BufferText(buffer), c.text) << c.length;
        for (long i = static_cast<long>(c.text.size()); i < c.length; ++i)
            ASSERT_EQ(buffer[i], '\0') << "byte " << i << " of " << c.length;
        EXPECT_EQ(buffer[c.length], 'x') << "nothing is written beyond the length";
    }
    std::vector<char> untouched(8, 'x');
    EXPECT_EQ(px.ReturnValueToString(0, untouched.data(), 0), 5);
    EXPECT_EQ(px.ReturnValueToString(0, untouched.data(), -3), 5);
    EXPECT_EQ(std::string(untouched.begin(), untouched.end()), "xxxxxxxx");
    EXPECT_EQ(px.ReturnValueToString(0, nullptr, 64), 6);

    std::vector<char> version(16);
    EXPECT_EQ(px.GetVersion(version.data(), 16), 0);
    EXPECT_EQ(BufferText(version), "4.9.1.1");
    EXPECT_EQ(px.GetVersion(version.data(), 7), 5);
    EXPECT_EQ(BufferText(version), "4.9.1.");
}

TEST_F(ShippedLibrary, TheLibraryStaysMappedWhenTheApplicationClosesIt) {
    // The core's threads may outlive a close; the library is linked never to be unmapped.
    void* again = dlopen("libPellix.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(again, nullptr);
    dlclose(again);
    dlclose(m_Library);
    EXPECT_NE(dlopen("libPellix.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD), nullptr);
    long state = -1;
    EXPECT_EQ(px.GetState(&state), 0);
}

// The shut-down runs when its ShuttingDown event is delivered, which events held by the
// application would put off: the request is refused then, and a success always finds the
// transport down. Held events keep waiting, in order, for the release.
TEST_F(ShippedLibrary, ShutDownIsRefusedWhileTheApplicationHoldsEventsAndSucceedsOnceTheyFlow) {
    ASSERT_EQ(px.SetMsgHandler(RecordEvent), 0);
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(3)) << "the simulated scanner reaches ChangeOptions, state " << StateOf(px);
    TakeEvents();
    struct TransportDown {
        const PellixFunctions& px;
        ~TransportDown() {
            px.DisableEvents(0);
            px.DisableEvents(0);
            if (StateOf(px) != 0)
                px.ShutDown();
        }
    } down{px};

    ASSERT_EQ(px.DisableEvents(1), 0);
    EXPECT_EQ(px.ShutDown(), 2);
    EXPECT_EQ(StateOf(px), 2) << "the transport stays where it was";
    EXPECT_TRUE(HasLineEnding(RingLines(), "ERROR: ShutDown()Events are held by the application."));
    EXPECT_TRUE(HasLineEnding(RingLines(),
                              "<- CPellixAPIClass::ShutDown() returned PellixReturn_RequestNotAllowedInCurrentState"));

    // Holds nest: one release of two leaves the events held.
    ASSERT_EQ(px.DisableEvents(1), 0);
    ASSERT_EQ(px.DisableEvents(0), 0);
    EXPECT_EQ(px.ShutDown(), 2);
    EXPECT_TRUE(TakeEvents().empty());

    ASSERT_EQ(px.DisableEvents(0), 0);
    EXPECT_EQ(px.ShutDown(), 0);
    EXPECT_EQ(StateOf(px), 0) << "the export returns with the transport down";
    const std::vector<std::pair<long, unsigned long>> expected{
        {0, (7UL << 32) | 2}, {9, 0}, {0, (0UL << 32) | 7}, {10, 0}};
    EXPECT_EQ(TakeEvents(), expected);
}

// The export writes no record of its own; the driver's entry record keeps the call's text.
TEST_F(ShippedLibrary, APassThroughCallIsRecordedByTheDriverWithItsText) {
    ClearRing();
    char call[] = "Frobnicate(1, \"a, b\")";
    std::vector<char> buffer(128);
    EXPECT_EQ(px.CallPassthroughMethod(call, buffer.data(), 128), 0);
    EXPECT_EQ(BufferText(buffer), "Passthrough property/method \"Frobnicate\" is not supported.");
    std::vector<std::string> lines = RingLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(LineText(lines.front()).starts_with("-> ") &&
                lines.front().ends_with("(Frobnicate(1, \"a, b\"))"))
        << "the driver's entry record comes first:\n"
        << RingText();
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("CPellixAPIClass::"), std::string::npos) << line;
}

namespace {

std::atomic<int> g_Pocketed{0};
std::atomic<long> g_ItemsFed{-1};
std::mutex g_PocketedIdsMutex;
std::vector<long> g_PocketedIds;
const PellixFunctions* g_Functions = nullptr;

// Answers the item events on the driver's thread, as an application does.
void AnswerItemEvents(long id, unsigned long param) {
    std::vector<char> buffer(256);
    long value = 0;
    if (id == EvSetItemOutput) {
        g_Functions->SetTargetLogicalPocket(1);
        g_Functions->GetMicrText(1, buffer.data(), 256);
    }
    if (id == EvItemInPocket) {
        long itemId = 0;
        g_Functions->GetItemID(&itemId);
        g_Functions->GetImageByteCount(0, 0, &value);
        g_Functions->GetFinalPhysicalPocket(&value);
        std::lock_guard lock(g_PocketedIdsMutex);
        g_PocketedIds.push_back(itemId);
        ++g_Pocketed;
    }
    if (id == EvFeedingStopped) {
        g_Functions->GetItemsFed(&value);
        g_ItemsFed = value;
    }
    RecordEvent(id, param);
}

} // namespace

// Application threads may call the exports at once, also while the driver's thread delivers items:
// each thread's option values come back as it wrote them and every item reaches its pocket.
TEST_F(ShippedLibrary, ApplicationThreadsMayCallExportsAtOnceWhileTheTransportRuns) {
    g_Functions = &px;
    g_Pocketed = 0;
    g_ItemsFed = -1;
    g_PocketedIds.clear();
    TakeEvents();
    ASSERT_EQ(px.SetMsgHandler(AnswerItemEvents), 0);
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForPellixState(px, TransportChangeOptions, std::chrono::seconds(30))) << StateOf(px);
    struct TransportDown {
        const PellixFunctions& px;
        ~TransportDown() {
            px.SetMsgHandler(nullptr);
            if (StateOf(px) != TransportShutDown &&
                WaitForPellixState(px, TransportReadyToFeed, std::chrono::seconds(30)))
                px.ShutDown();
        }
    } down{px};

    constexpr int Threads = 4;
    constexpr int Rounds = 50;
    std::atomic<int> wrong{0};
    std::atomic<bool> feeding{false};
    auto body = [&](int t) {
        std::vector<char> buffer(256);
        std::string section = "Threads";
        std::string folder = "/data/" + std::to_string(t);
        char version[] = "Version";
        char pellix[] = "Pellix";
        char status[] = "Status";
        char pluginList[] = "GetPluginList()";
        for (int i = 0; i < Rounds || feeding; ++i) {
            long value = 0;
            if (i < Rounds) {
                std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
                std::string text = std::to_string(t * 1000 + i);
                if (px.SetGenericOption(section.data(), key.data(), text.data()) != 0 ||
                    px.GetGenericOption(section.data(), key.data(), buffer.data(), 256) != 0 ||
                    BufferText(buffer) != text)
                    ++wrong;
                if (px.SetDriverOption(section.data(), key.data(), text.data()) != 0 ||
                    px.GetDriverOption(section.data(), key.data(), buffer.data(), 256) != 0 ||
                    BufferText(buffer) != text)
                    ++wrong;
                px.WriteLogDebugMessage(key.data());
            }
            px.GetState(&value);
            px.GetStateString(buffer.data(), 256);
            px.GetPreviousState(&value);
            px.GetInfo(version, pellix, buffer.data(), 256);
            px.SetPluginDataDirectory(folder.data());
            px.GetPluginDataDirectory(buffer.data(), 256);
            px.GetPassthroughProperty(status, buffer.data(), 256);
            px.CallPassthroughMethod(pluginList, buffer.data(), 256);
            px.GetHandlingException(&value);
            px.GetOEMExceptionName(buffer.data(), 256);
            px.GetItemID(&value);
            px.GetMicrText(1, buffer.data(), 256);
            px.GetImageByteCount(0, 0, &value);
            px.GetImageBase64(0, 0, buffer.data(), 256);
            px.GetItemState(&value);
            px.GetTargetLogicalPocket(&value);
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(body, t);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0) << "values read back as another thread wrote them";
    std::vector<char> buffer(256);
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < Rounds; i += Rounds - 1) {
            std::string section = "Threads";
            std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
            ASSERT_EQ(px.GetGenericOption(section.data(), key.data(), buffer.data(), 256), 0);
            EXPECT_EQ(BufferText(buffer), std::to_string(t * 1000 + i)) << key << " kept in the options file";
        }

    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForPellixState(px, TransportReadyToFeed, std::chrono::seconds(30))) << StateOf(px);
    threads.clear();
    feeding = true;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(body, t);
    ASSERT_EQ(px.StartFeeding(0, 10), 0);
    EXPECT_TRUE(WaitForEvent(EvFeedingStopped)) << "the simulated scanner feeds its items";
    feeding = false;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(g_ItemsFed.load(), 1);
    EXPECT_EQ(g_Pocketed.load(), g_ItemsFed.load()) << "every item fed reached its pocket";
    std::lock_guard lock(g_PocketedIdsMutex);
    for (size_t i = 1; i < g_PocketedIds.size(); ++i)
        EXPECT_EQ(g_PocketedIds[i], g_PocketedIds[i - 1] + 1) << "each handler read its own item";
}

namespace {

std::atomic<int> g_ShutDownEvents{0};

// Asks the library about every event, as an application that logs its state does.
void AskOnEveryEvent(long id, unsigned long) {
    long state = -1;
    g_Functions->GetState(&state);
    std::vector<char> buffer(64);
    g_Functions->GetStateString(buffer.data(), 64);
    if (id == EvShutDown)
        ++g_ShutDownEvents;
}

} // namespace

// The device goes away while feeding: the driver's thread takes the transport down and delivers
// that to the application, whose main thread meanwhile finds the transport down and shuts the
// library down. It is refused until the delivery has ended, then it succeeds.
TEST_F(ShippedLibrary, ShuttingTheLibraryDownAfterTheDeviceWentAwayWaitsForTheLastEvents) {
    InAProcessOfItsOwn([&] {
        g_Functions = &px;
        g_ShutDownEvents = 0;
        std::filesystem::create_directories(home() / "data/SimScanner");
        WriteFile(home() / "data/SimScanner/SimDevice.ini",
                  "[Device]\nItemsInHopper=20\nFeedIntervalMs=5\n[Faults]\nDisconnectAtItem=3\n");
        std::string folder = (home() / "data").string();
        ASSERT_EQ(px.SetPluginDataDirectory(folder.data()), 0);
        ASSERT_EQ(px.SetMsgHandler(AskOnEveryEvent), 0);
        ASSERT_EQ(px.StartUp(), 0);
        ASSERT_TRUE(WaitForPellixState(px, TransportChangeOptions, std::chrono::seconds(30))) << StateOf(px);
        ASSERT_EQ(px.EnableOptions(), 0);
        ASSERT_TRUE(WaitForPellixState(px, TransportReadyToFeed, std::chrono::seconds(30))) << StateOf(px);
        ASSERT_EQ(px.StartFeeding(0, 0), 0);

        long answer = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answer != 0 && std::chrono::steady_clock::now() < deadline) {
            long state = -1;
            ASSERT_EQ(px.GetState(&state), 0);
            if (state == TransportShutDown) {
                answer = px.DLLShutDown();
                ASSERT_TRUE(answer == 0 || answer == 2 || answer == 17) << answer;
            }
        }
        EXPECT_EQ(answer, 0) << "the device's loss takes the transport down";
        EXPECT_EQ(g_ShutDownEvents.load(), 1) << "the ShutDown event reached the application first";
    });
}

// Other application threads go on calling exports while the main thread takes the library down
// and starts it again: each call either runs on a whole instance or finds none (16); no call is
// left inside an instance that is being deleted.
TEST_F(ShippedLibrary, ShuttingTheLibraryDownWhileOtherThreadsCallItsExportsLeavesNoCallInAGoneInstance) {
    InAProcessOfItsOwn([&] {
        std::atomic<bool> stop{false};
        std::atomic<long> answered{0};
        std::mutex unexpectedMutex;
        std::vector<std::string> unexpected;
        auto note = [&](const char* what, long code) {
            std::lock_guard lock(unexpectedMutex);
            if (unexpected.size() < 10)
                unexpected.push_back(std::string(what) + " answered " + std::to_string(code));
        };
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t)
            callers.emplace_back([&] {
                char text[] = "from another thread";
                char section[] = "Probe";
                char key[] = "Key";
                while (!stop) {
                    std::vector<char> buffer(64, 'x');
                    long code = px.GetVersion(buffer.data(), 64);
                    if (code != 16 && (code != 0 || BufferText(buffer) != "4.9.1.1"))
                        note("Pellix_GetVersion", code);
                    if (code = px.WriteLogDebugMessage(text); code != 0 && code != 16)
                        note("Pellix_WriteLogDebugMessage", code);
                    if (code = px.GetGenericOption(section, key, buffer.data(), 64); code != 0 && code != 16)
                        note("Pellix_GetGenericOption", code);
                    if (code = px.EnableLogging(1); code != 0 && code != 16)
                        note("Pellix_EnableLogging", code);
                    ++answered;
                }
            });
        int restarted = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int cycle = 0; cycle < 100 && std::chrono::steady_clock::now() < deadline; ++cycle) {
            const long down = px.DLLShutDown();
            EXPECT_TRUE(down == 0 || down == 2) << "cycle " << cycle << ": " << down;
            if (down == 0) {
                ASSERT_EQ(px.DLLStartUp(), 0) << "cycle " << cycle;
                ++restarted;
            }
        }
        stop = true;
        for (std::thread& caller : callers)
            caller.join();
        EXPECT_GT(restarted, 0) << "the library was never taken down";
        EXPECT_GT(answered.load(), 0);
        EXPECT_TRUE(unexpected.empty()) << unexpected.front();
        std::vector<char> version(16);
        EXPECT_EQ(px.GetVersion(version.data(), 16), 0) << "an instance stands at the end";
    });
}

// A call of another thread that stays inside the instance (a log saved to a pipe whose reader
// takes nothing yet) holds the shut-down off for a bounded time only: it is refused, the instance
// stays whole for every thread, and once the call has ended the shut-down succeeds.
TEST_F(ShippedLibrary, AShutDownThatOtherThreadsCallsDoNotLeaveInTimeIsRefusedAndKeepsTheInstance) {
    InAProcessOfItsOwn([&] {
        // The save must not give up on its own while the shut-down waits.
        setenv("PELLIX_PIPE_WRITE_WAIT_MS", "120000", 1);
        std::string line(200, 'w');
        for (int i = 0; i < 600; ++i)
            ASSERT_EQ(px.WriteLogDebugMessage(line.data()), 0);
        const std::string fifo = (home() / "log.fifo").string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::atomic<long> saved{-1};
        std::thread saver([&] {
            std::string path = fifo;
            saved = px.SaveLogToFile(path.data(), 0);
        });
        // The pipe holds what it can take: the save is inside the instance, waiting.
        int waiting = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waiting < 4096 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ioctl(reader, FIONREAD, &waiting);
        }
        EXPECT_GE(waiting, 4096);

        EXPECT_EQ(px.DLLShutDown(), 2);
        EXPECT_EQ(saved.load(), -1) << "the save was still running";
        std::vector<char> version(16);
        EXPECT_EQ(px.GetVersion(version.data(), 16), 0) << "the instance stands";
        EXPECT_TRUE(HasLineEnding(RingLines(), "ERROR: DLLShutDown()Calls are running on another thread."));

        // Reading the pipe lets the save end.
        ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
        std::vector<char> chunk(65536);
        while (::read(reader, chunk.data(), chunk.size()) > 0) {
        }
        saver.join();
        ::close(reader);
        EXPECT_EQ(saved.load(), 0);
        EXPECT_EQ(px.DLLShutDown(), 0);
        EXPECT_EQ(px.DLLStartUp(), 0);
    });
}
