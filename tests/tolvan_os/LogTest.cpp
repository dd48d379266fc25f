// The engine's log line, its three sinks and their switches, and the device log in front of it.

#include "EventLog.h"
#include "OsTestSupport.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

using namespace tolvan::test;

namespace {

class OsLog : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLogSwitches(0);
        ClearSyslog();
    }
    void TearDown() override { ResetLogSwitches(0); }
    SystemLogSocket m_Socket;
};

std::string Hex8(unsigned int value) {
    char text[16];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

} // namespace

TEST_F(OsLog, LineHeaderCarriesStampTickProcessThreadFileLineAndTag) {
    FakeClock clock(123456);
    LogCapture log;
    cmnLog("/some/where/source/cmn_synch.cpp", 42, MESS, "hello %d", 7);
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    std::regex layout(
        R"(^\[(\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3})\] \[123456\] \[(\d+)\] 0x([0-9a-f]{8}) )"
        R"(\(cmn_synch         Ln    42\) -> MESS   : hello 7$)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, layout)) << line;
    EXPECT_GE(std::stoi(parts[1]), 2020);
    EXPECT_GE(std::stoi(parts[2]), 1);
    EXPECT_LE(std::stoi(parts[2]), 12);
    EXPECT_EQ(parts[8], std::to_string(getpid()));
    EXPECT_EQ(parts[9], Hex8(static_cast<unsigned int>(syscall(SYS_gettid))));
}

// The ids are kept after their first line: each thread's line shows its own thread, and a forked
// child's lines show the child.
TEST_F(OsLog, HeadShowsTheIdsOfTheLoggingThreadAndProcessAfterAFork) {
    auto ids = [](const std::string& line) {
        std::smatch parts;
        std::regex head(R"(^\[[^\]]*\] \[\d+\] \[(\d+)\] 0x([0-9a-f]{8}) )");
        return std::regex_search(line, parts, head) ? parts[1].str() + " " + parts[2].str() : std::string();
    };
    auto own = [] {
        return std::to_string(getpid()) + " " + Hex8(static_cast<unsigned int>(syscall(SYS_gettid)));
    };
    LogCapture log;
    cmnLog("file.cpp", 1, MESS, "main thread");
    std::string other;
    std::thread([&] {
        cmnLog("file.cpp", 1, MESS, "other thread");
        other = own();
    }).join();
    cmnLog("file.cpp", 1, MESS, "main thread again");
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(ids(log.lines()[0]), own());
    EXPECT_EQ(ids(log.lines()[1]), other);
    EXPECT_NE(other, own());
    EXPECT_EQ(ids(log.lines()[2]), own());

    cmnSetLogCallback(nullptr);
    cmnEnableLog(1);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDERR_FILENO);
        cmnLog("file.cpp", 1, MESS, "in the child");
        fprintf(stderr, "%s\n", own().c_str());
        _exit(0);
    }
    close(ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const size_t split = text.find('\n');
    ASSERT_NE(split, std::string::npos) << text;
    EXPECT_NE(text.find("in the child"), std::string::npos) << text;
    EXPECT_EQ(ids(text.substr(0, split)) + "\n", text.substr(split + 1)) << text;
}

TEST_F(OsLog, EveryKindShowsItsSixCharacterTagAndOtherValuesShowUnknown) {
    const struct {
        int kind;
        const char* tag;
    } cases[] = {{0, "CALL  "}, {1, "ERROR "}, {2, "EVENT "}, {3, "RETURN"},   {4, "MESS  "},
                 {5, "EXCALL"}, {6, "WARN  "}, {7, "UNKN. "}, {100, "UNKN. "}, {-1, "UNKN. "}};
    for (const auto& c : cases) {
        LogCapture log;
        cmnLog("file.cpp", 1, static_cast<_tagLOG_ERROR_CODE>(c.kind), "text");
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(std::string(") -> ") + c.tag + " : text"), std::string::npos)
            << "kind " << c.kind << ": " << log.lines()[0];
    }
}

TEST_F(OsLog, LongMessageIsCutSoTheLineHoldsExactly1023Characters) {
    cmnEnableLog(1);
    StderrCapture err;
    LogCapture log;
    std::string message(2000, 'm');
    cmnLog("file.cpp", 1, MESS, "%s", message.c_str());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].size(), 1023u);
    EXPECT_EQ(err.text().size(), 1024u) << "the line and its line break";
    ASSERT_EQ(SyslogEntries().size(), 1u);
    EXPECT_EQ(SyslogEntries()[0].text.size(), 1024u);
}

TEST_F(OsLog, PercentSignIsDoubledForTheCallbackOnly) {
    cmnEnableLog(1);
    StderrCapture err;
    LogCapture log;
    cmnLog("file.cpp", 1, MESS, "100%% done %s", "50%");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(": 100%% done 50%%"), std::string::npos) << log.lines()[0];
    EXPECT_NE(err.text().find(": 100% done 50%\n"), std::string::npos) << err.text();
    ASSERT_EQ(SyslogEntries().size(), 1u);
    EXPECT_EQ(SyslogEntries()[0].priority, LOG_NOTICE);
    EXPECT_NE(SyslogEntries()[0].text.find(": 100% done 50%\n"), std::string::npos);
}

TEST_F(OsLog, CallbackCopyStopsAt1023CharactersAndCutsADoubledPercentSign) {
    cmnDisableLog();
    LogCapture log;
    std::string text(1022, 'a');
    text += "%b";
    cmnLogString(text.c_str());
    std::string allPercent(600, '%');
    cmnLogString(allPercent.c_str());
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], std::string(1022, 'a') + "%");
    EXPECT_EQ(log.lines()[1], std::string(1023, '%'));
}

TEST_F(OsLog, SwitchesChooseTheSinks) {
    const struct {
        bool enabled;
        unsigned long console;
        bool callback;
        bool toStderr, toSyslog, toCallback;
    } cases[] = {
        {true, 1, true, true, true, true},    {true, 0, true, false, true, true},
        {false, 1, true, false, false, true}, {false, 0, true, false, false, true},
        {true, 1, false, true, true, false},  {false, 1, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "enabled " << c.enabled << " console " << c.console << " callback " << c.callback);
        cmnEnableLog(c.console);
        if (!c.enabled)
            cmnDisableLog();
        ClearSyslog();
        StderrCapture err;
        LogCapture log;
        if (!c.callback)
            cmnSetLogCallback(nullptr);
        cmnLog("file.cpp", 1, WARN, "switch case");
        EXPECT_EQ(err.text().find("switch case") != std::string::npos, c.toStderr);
        EXPECT_EQ(!SyslogEntries().empty(), c.toSyslog);
        EXPECT_EQ(log.count("switch case"), c.toCallback ? 1u : 0u);
    }
}

// Without a log daemon the lines skip the system log and still reach the other sinks; once its
// socket appears, lines reach the system log again within about a second.
TEST_F(OsLog, SystemLogIsLeftOutWhileItsSocketIsMissing) {
    cmnEnableLog(1);
    m_Socket.remove();
    {
        StderrCapture err;
        LogCapture log;
        ClearSyslog();
        cmnLog("file.cpp", 1, MESS, "no daemon");
        EXPECT_TRUE(SyslogEntries().empty());
        EXPECT_NE(err.text().find("no daemon"), std::string::npos);
        EXPECT_EQ(log.count("no daemon"), 1u);
    }
    m_Socket.create();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < until) {
        cmnLog("file.cpp", 1, MESS, "daemon back");
        reached = !SyslogEntries().empty();
        if (!reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(reached);
    EXPECT_NE(SyslogEntries()[0].text.find("daemon back"), std::string::npos);
}

TEST_F(OsLog, DisableKeepsTheConsoleSwitchAndEnableSetsIt) {
    cmnEnableLog(1);
    cmnDisableLog();
    StderrCapture err;
    cmnLog("file.cpp", 1, MESS, "while off");
    EXPECT_EQ(err.text(), "");
    cmnEnableLog(1);
    cmnLog("file.cpp", 1, MESS, "back on");
    EXPECT_NE(err.text().find("back on"), std::string::npos);
    EXPECT_EQ(cmnGetLogCallback(), nullptr);
}

TEST_F(OsLog, SplitFileNameTakesTheBaseNameWithoutItsLastExtension) {
    const struct {
        const char* path;
        int size;
        int result;
        const char* name;
    } cases[] = {
        {"a.b/c", 64, 1, "c"},     {"dir/file.cpp", 64, 1, "file"}, {"plain", 64, 1, "plain"},
        {"", 64, 1, ""},           {"/x/y.tar.gz", 64, 1, "y.tar"}, {"dir.d/noext", 64, 1, "noext"},
        {"/trailing/", 64, 1, ""}, {"abcdef", 4, 1, "abc"},         {"abcdef", 1, 1, ""},
        {".hidden", 64, 1, ""},
    };
    for (const auto& c : cases) {
        char name[64] = "untouched";
        EXPECT_EQ(cmnSplitFileName(c.path, name, c.size), c.result) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    char name[8] = "keep";
    EXPECT_EQ(cmnSplitFileName("a/b.c", name, 0), 0);
    EXPECT_STREQ(name, "keep");
}

TEST_F(OsLog, EngineLogOfNoDeviceWritesNoDevicePrefix) {
    LogCapture log;
    EventLog engine(1);
    EXPECT_EQ(engine.addEntry("file.cpp", 3, MESS, "engine line %u", 5u), 1);
    ASSERT_EQ(log.count("engine line 5"), 1u);
    EXPECT_EQ(log.count("DEVICE ID:"), 0u);
}

TEST_F(OsLog, DeviceLogPutsIdAndSerialInFrontAndKeepsAPercentOfTheSerialLiteral) {
    cmnEnableLog(1);
    StderrCapture err;
    {
        EventLog device(1, 7, "AB%d12");
        EXPECT_EQ(device.addEntry("file.cpp", 3, EVENT, "item %d of %s", 5, "nine"), 1);
        EXPECT_EQ(device.addEntry("file.cpp", 4, EVENT, "%s", ""), 1);
        // An empty format that is not a literal.
        const char* empty = "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
        EXPECT_EQ(device.addEntry("file.cpp", 5, EVENT, empty), 1);
#pragma GCC diagnostic pop
    }
    std::string text = err.text();
    EXPECT_NE(text.find("-> EVENT  : DEVICE ID:7 SN:AB%d12 item 5 of nine\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Ln     5) -> EVENT  : DEVICE ID:7 SN:AB%d12 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("-> RETURN : DEVICE ID:7 SN:AB%d12 ~EventLog for device 7 AB%d12\n"),
              std::string::npos)
        << text;
}

TEST_F(OsLog, DeviceLogCutsALongSerialToTenCharacters) {
    LogCapture log;
    EventLog device(1, 3, "123456789ABC");
    EXPECT_STREQ(device.getSerialNumber(), "123456789A");
    device.addEntry("file.cpp", 1, MESS, "x");
    EXPECT_EQ(log.count("DEVICE ID:3 SN:123456789A x"), 1u);
}

TEST_F(OsLog, ClosedDeviceLogWritesNothing) {
    LogCapture log;
    cmnSetLogCallback(nullptr);
    StderrCapture err;
    cmnEnableLog(1);
    EventLog device(0, 2, "SER");
    EXPECT_EQ(device.addEntry("file.cpp", 1, MESS, "dropped"), 0);
    EXPECT_EQ(err.text().find("dropped"), std::string::npos);
}

namespace {

long ForwardAs(EventLog* log, bool withCallback, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    long result = EventLog::forwardEntry(log, withCallback, "file.cpp", 1, MESS, format, arguments);
    va_end(arguments);
    return result;
}

} // namespace

TEST_F(OsLog, WithLoggingOffOnlyTheSingletonAndDeviceForwardToTheCallback) {
    cmnDisableLog();
    LogCapture log;
    EventLog device(0, 4, "SN4");
    device.SetOEMLogCallback(&LogCapture::Callback);
    EXPECT_EQ(cmnGetLogCallback(), &LogCapture::Callback);
    EXPECT_EQ(device.addEntry("file.cpp", 1, MESS, "device object line"), 1);
    EXPECT_EQ(ForwardAs(&device, false, "renderer line %d", 1), 0);
    EXPECT_EQ(ForwardAs(&device, true, "singleton line %d", 2), 1);
    EXPECT_EQ(ForwardAs(nullptr, true, "no log"), 0);
    EXPECT_EQ(log.count("DEVICE ID:4 SN:SN4 device object line"), 1u);
    EXPECT_EQ(log.count("renderer line"), 0u);
    EXPECT_EQ(log.count("DEVICE ID:4 SN:SN4 singleton line 2"), 1u);
}

// A callback that is still running, or about to run, when the application removes it may use what
// the application frees next: the removal returns only after its calls have returned.
namespace {

std::atomic<bool> gSlowEntered{false};
std::atomic<bool> gRemovalReturned{false};
std::atomic<bool> gRanAfterRemoval{false};

void SlowCallback(char*) {
    if (gSlowEntered.exchange(true))
        return;
    // Wait until the removal has begun, then give it the chance to return while this call runs.
    while (cmnGetLogCallback() != nullptr)
        std::this_thread::yield();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until)
        if (gRemovalReturned.load())
            gRanAfterRemoval = true;
}

void RemovingCallback(char*) {
    cmnSetLogCallback(nullptr);
}

} // namespace

TEST_F(OsLog, RemovingTheCallbackReturnsOnlyAfterItsRunningCallsHaveReturned) {
    cmnDisableLog();
    gSlowEntered = false;
    gRemovalReturned = false;
    gRanAfterRemoval = false;
    cmnSetLogCallback(&SlowCallback);
    std::thread logger([] { cmnLog("file.cpp", 1, MESS, "line from another thread"); });
    while (!gSlowEntered.load())
        std::this_thread::yield();
    cmnSetLogCallback(nullptr);
    gRemovalReturned = true;
    logger.join();
    EXPECT_FALSE(gRanAfterRemoval.load());
}

TEST_F(OsLog, CallbackThatRemovesItselfDoesNotWaitForItself) {
    cmnDisableLog();
    cmnSetLogCallback(&RemovingCallback);
    const auto start = std::chrono::steady_clock::now();
    cmnLog("file.cpp", 1, MESS, "line");
    EXPECT_EQ(cmnGetLogCallback(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A child forked while another thread is inside the callback has only the forking thread: a change
// of callback there has no running call to wait for, and its lines still reach the callback.
namespace {

std::atomic<bool> gHeldEntered{false};
std::atomic<bool> gHeldRelease{false};
std::atomic<int> gChildLines{0};

void HeldCallback(char*) {
    if (gHeldEntered.exchange(true))
        return;
    while (!gHeldRelease.load())
        std::this_thread::yield();
}

void CountingCallback(char*) {
    ++gChildLines;
}

} // namespace

TEST_F(OsLog, AChildForkedDuringACallbackChangesTheCallbackWithoutWaiting) {
    cmnDisableLog();
    gHeldEntered = false;
    gHeldRelease = false;
    cmnSetLogCallback(&HeldCallback);
    std::thread logger([] { cmnLog("file.cpp", 1, MESS, "held line"); });
    while (!gHeldEntered.load())
        std::this_thread::yield();
    const pid_t child = fork();
    if (child == 0) {
        const auto start = std::chrono::steady_clock::now();
        cmnSetLogCallback(&CountingCallback);
        cmnLog("file.cpp", 1, MESS, "child line");
        const bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(2);
        _exit(quick && gChildLines.load() == 1 ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    gHeldRelease = true;
    logger.join();
    cmnSetLogCallback(nullptr);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
