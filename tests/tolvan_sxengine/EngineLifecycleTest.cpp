// The engine library's life and its query entries, over the simulated Scryon X.

#include "EngineFixture.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace sxtest;

namespace {

class EngineLifecycle : public EngineTest {};

TEST_F(EngineLifecycle, LogCallbackGivenBeforeTheEngineReceivesItsBanner) {
    tolvan::test::StderrCapture err;
    EXPECT_EQ(0u, engine.devfunc090(&EngineLog::Callback));
    EXPECT_NE(err.text().find("MsxApp SetLogCallback("), std::string::npos);
    ASSERT_TRUE(Create());
    EXPECT_TRUE(EngineLog::Contains(std::string(80, '-')));
    EXPECT_TRUE(EngineLog::Contains("ScryonX Driver Ver. 1.3.7 XPlatform"));
    EXPECT_TRUE(EngineLog::Contains("Entering MSX library"));
    EXPECT_TRUE(EngineLog::Contains("OcrEngineLoad->setOCRLoaded("));
    // With an engine, the callback is installed at once.
    EXPECT_EQ(1u, engine.devfunc090(&EngineLog::Callback));
    EXPECT_TRUE(EngineLog::Contains("SetLogCallback(SX,0x"));
}

TEST_F(EngineLifecycle, AScannerStartsUpConnectsAndShutsDown) {
    // Logging on: the lines of every part of the engine are written.
    config.write("Software\\Tolvan\\ScryonApi\\SXEngine\\enablelog=y\n");
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SX00000001");
    ASSERT_TRUE(Create());

    SKAPI_USB_DEVICE list[4] = {};
    unsigned int count = 0;
    // The device table identifies the scanner on its own thread.
    for (int tries = 0; tries < 3000 && count == 0; ++tries) {
        ASSERT_EQ(0u, engine.devfunc071(list, 4, &count));
        if (count == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1u, count);
    EXPECT_STREQ(list[0].SerialNumber, "SX00000001");

    const DWORD id = StartUp("SX00000001");
    EXPECT_EQ(1u, id);
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return !m.empty() && m.back().id == WMPAR_SORTER_CONNECTED; }));
    EXPECT_EQ(DWORD(3), State(id));
    char text[64];
    ASSERT_EQ(0u, engine.devfunc028(id, text, sizeof text));
    EXPECT_STRNE(text, "");
    ASSERT_EQ(0u, engine.devfunc012(id, text, sizeof text));
    EXPECT_STREQ(text, "SX00000001");
    ASSERT_EQ(0u, engine.devfunc003(id, text, sizeof text));
    EXPECT_STRNE(text, "");
    DWORD sorterError = 1;
    EXPECT_EQ(0u, engine.devfunc010(id, &sorterError));
    ASSERT_EQ(0u, engine.devfunc011(id, text, sizeof text));
    // Written after the connection message is handed to the bridge.
    EXPECT_TRUE(EngineLog::WaitFor("SORTER_CONNECTED"));
    EXPECT_TRUE(EngineLog::Contains("State : DeviceChangeParameters"));

    // The same serial again answers with the id it runs under.
    DWORD again = 0;
    EXPECT_EQ(267u, engine.devfunc029(const_cast<char*>("SX00000001"), &Messages::Callback, &again));
    EXPECT_EQ(id, again);

    EXPECT_EQ(0u, engine.devfunc031(id));
    EXPECT_EQ(DWORD(5), State(id));
    EXPECT_EQ(269u, engine.devfunc031(id));
    EXPECT_EQ(0u, engine.devfunc032(id));
    EXPECT_EQ(DWORD(3), State(id));
    EXPECT_EQ(269u, engine.devfunc032(id));
    EXPECT_EQ(269u, engine.devfunc035(id)); // not feeding

    EXPECT_EQ(0u, engine.devfunc030(id));
    // The threads stop polling first, bridge last, and the bridge still delivered the disconnection.
    const char* order[] = {"Usb Polling thread exited", "Transfer thread exited", "Compression thread exited",
                           "User thread exited", "Bridge thread exited"};
    const std::vector<std::string> lines = EngineLog::Lines();
    size_t at = 0;
    for (const char* text : order) {
        size_t found = at;
        while (found < lines.size() && lines[found].find(text) == std::string::npos)
            ++found;
        EXPECT_LT(found, lines.size()) << text;
        at = found;
    }
    EXPECT_EQ(1u, Messages::Count(WMPAR_SORTER_DISCONNECTED));
    EXPECT_TRUE(EngineLog::Contains("~SorterDevice exit"));
    EXPECT_FALSE(EngineLog::Contains("~SorterDevice destructor has been called from user thread context"));
    EXPECT_EQ(267u, engine.devfunc030(id));
    DWORD state = 0;
    EXPECT_EQ(267u, engine.devfunc027(id, &state));
    EXPECT_EQ(1u, engine.devfunc102(nullptr));
    created = false;
}

TEST_F(EngineLifecycle, EntriesCheckTheirArgumentsAndDeviceIds) {
    ASSERT_TRUE(Create());
    char text[16];
    EXPECT_EQ(0u, engine.devfunc001(text, 1));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(0u, engine.devfunc001(text, 8));
    EXPECT_STREQ(text, "ScryonX");
    EXPECT_EQ(268u, engine.devfunc001(nullptr, 8));
    EXPECT_EQ(268u, engine.devfunc001(text, 0));
    EXPECT_EQ(0u, engine.devfunc100(268, text, sizeof text));
    EXPECT_EQ(268u, engine.devfunc100(268, text, -1));

    SKAPI_USB_DEVICE list[33];
    unsigned int count = 0;
    EXPECT_EQ(268u, engine.devfunc071(list, 0, &count));
    EXPECT_EQ(268u, engine.devfunc071(list, 33, &count));
    EXPECT_EQ(268u, engine.devfunc071(list, 2, nullptr));

    for (DWORD bad : {DWORD(0), DWORD(33)}) {
        EXPECT_EQ(266u, engine.devfunc030(bad));
        DWORD state;
        EXPECT_EQ(266u, engine.devfunc027(bad, &state));
        EXPECT_EQ(266u, engine.devfunc031(bad));
    }
    EXPECT_TRUE(EngineLog::Contains("Invalid device ID 0"));
    EXPECT_EQ(267u, engine.devfunc030(5));
    EXPECT_EQ(267u, engine.devfunc034(5));
    EXPECT_EQ(268u, engine.devfunc027(1, nullptr));
    EXPECT_EQ(268u, engine.devfunc012(1, text, 0));
    DWORD id = 0;
    EXPECT_EQ(268u, engine.devfunc029(nullptr, &Messages::Callback, &id));
    EXPECT_EQ(268u, engine.devfunc029(const_cast<char*>("SX1"), &Messages::Callback, nullptr));
    EXPECT_TRUE(EngineLog::Contains("SETTING AND RETURNING API ERROR 268"));
}

TEST_F(EngineLifecycle, AStartUpWithoutCallbackAnswersCreateFailureAndShutDownFreesItsSlot) {
    ASSERT_TRUE(Create());
    DWORD id = 0;
    EXPECT_EQ(257u, engine.devfunc029(const_cast<char*>("SX00000009"), nullptr, &id));
    EXPECT_EQ(1u, id);
    EXPECT_TRUE(EngineLog::Contains("StartUp: starting threads failure while creating the device"));
    DWORD again = 0;
    EXPECT_EQ(267u, engine.devfunc029(const_cast<char*>("SX00000009"), &Messages::Callback, &again));
    EXPECT_EQ(1u, again);
    EXPECT_EQ(0u, engine.devfunc030(1));
    EXPECT_EQ(0u, engine.devfunc029(const_cast<char*>("SX00000009"), &Messages::Callback, &again));
    EXPECT_EQ(1u, again);
}

// With logging off the application's log callback still hears every line of the device object,
// its threads' start and stop lines among them, each under the device's own file name.
TEST_F(EngineLifecycle, WithLoggingOffTheLogCallbackHearsEveryLineOfTheDeviceUnderItsFileName) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXQUIET001");
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXQUIET001");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return !m.empty() && m.back().id == WMPAR_SORTER_CONNECTED; }));
    ASSERT_EQ(0u, engine.devfunc030(id));
    DWORD refused = 0;
    EXPECT_EQ(257u, engine.devfunc029(const_cast<char*>("SXQUIET002"), nullptr, &refused));
    EXPECT_EQ(0u, engine.devfunc030(refused));
    const char* expected[] = {"~SorterDevice enter",          "Usb Polling thread exited with code ",
                              "Transfer thread exited with code ", "Compression thread exited with code ",
                              "User thread exited with code ",  "exit Bridge thread",
                              "Bridge thread exited with code ", "Exception caught"};
    const std::vector<std::string> lines = EngineLog::Lines();
    for (const char* text : expected) {
        bool heard = false;
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) {
                heard = true;
                EXPECT_NE(std::string::npos, line.find("(sorterdevice ")) << line;
            }
        EXPECT_TRUE(heard) << text;
    }
}

TEST_F(EngineLifecycle, ThirtyThirdScannerFindsNoSlot) {
    ASSERT_TRUE(Create());
    for (int k = 1; k <= 32; ++k) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "SXSLOT%04d", k);
        DWORD id = 0;
        ASSERT_EQ(0u, engine.devfunc029(serial, &Messages::Callback, &id));
        ASSERT_EQ(DWORD(k), id);
    }
    DWORD id = 0;
    EXPECT_EQ(264u, engine.devfunc029(const_cast<char*>("SXSLOT0033"), &Messages::Callback, &id));
    EXPECT_TRUE(EngineLog::Contains("StartUp: maximum number of connections reached"));
    // The teardown deletes the devices left, in ascending id.
    EXPECT_EQ(1u, engine.devfunc102(nullptr));
    created = false;
    EXPECT_TRUE(EngineLog::Contains("~MsxApp: delete SorterDevice[1]"));
    EXPECT_TRUE(EngineLog::Contains("~MsxApp: delete SorterDevice[32]"));
}

// The toolkit is started and the fonts are listed by a device whose threads are the engine's first;
// a device started, or shut down, while another's threads run touches neither; once all have gone
// the next device starts them again. A device that never connected tells nothing at its shut-down.
TEST_F(EngineLifecycle, OnlyADeviceStartedWithNoOtherThreadsRunningStartsTheToolkitAndListsTheFonts) {
    ASSERT_TRUE(Create());
    // Which of the two lines depends on whether an earlier engine of this process started the toolkit.
    auto toolkit = [] {
        return EngineLog::Count("This is not a wx application, I'm gonna initialize wxWidgets...") +
               EngineLog::Count("This is a wx application, so nothing to do here");
    };
    auto fonts = [] { return EngineLog::Count("Available facenames on the system"); };
    const DWORD first = StartUp("SXTOOLKIT1");
    const DWORD second = StartUp("SXTOOLKIT2");
    EXPECT_EQ(1u, toolkit());
    EXPECT_EQ(1u, fonts());
    EXPECT_EQ(0u, engine.devfunc030(first));
    const DWORD third = StartUp("SXTOOLKIT3");
    EXPECT_EQ(1u, toolkit());
    EXPECT_EQ(1u, fonts());
    EXPECT_EQ(0u, engine.devfunc030(second));
    EXPECT_EQ(0u, engine.devfunc030(third));
    const DWORD fourth = StartUp("SXTOOLKIT4");
    EXPECT_EQ(2u, toolkit());
    EXPECT_EQ(2u, fonts());
    EXPECT_EQ(0u, engine.devfunc030(fourth));
    EXPECT_EQ(4u, EngineLog::Count("hostDisconnection()"));
    EXPECT_FALSE(EngineLog::Contains("UsbDisconnect()"));
    EXPECT_EQ(0u, Messages::Count(WMPAR_SORTER_DISCONNECTED));
}

// A second construction in the same process is refused, and the engine that lives stays the one
// the entries reach; once it is destroyed, a new one can be built.
TEST_F(EngineLifecycle, ASecondEngineInTheSameProcessIsRefusedAndTheLivingOneStaysInCharge) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXSAME0001");
    ASSERT_TRUE(Create());
    EngineLog::Clear();
    EXPECT_EQ(0u, engine.devfunc101(nullptr));
    EXPECT_TRUE(EngineLog::Contains("Multiple instances of the library not supported"));
    DWORD id = 0;
    EXPECT_EQ(0u, engine.devfunc029(const_cast<char*>("SXSAME0001"), &Messages::Callback, &id));
    EXPECT_EQ(1u, id);
    EXPECT_TRUE(
        Messages::WaitFor([](auto& m) { return !m.empty() && m.back().id == WMPAR_SORTER_CONNECTED; }));
    EXPECT_EQ(1u, engine.devfunc102(nullptr));
    created = false;
    EXPECT_TRUE(EngineLog::Contains("~MsxApp: delete SorterDevice[1]"));
    EXPECT_TRUE(Create());
}

// A second log callback, to tell which of two callbacks an engine writes to.
std::mutex g_OtherMutex;
std::vector<std::string> g_OtherLines;
void OtherCallback(char* line) {
    std::lock_guard<std::mutex> lock(g_OtherMutex);
    g_OtherLines.emplace_back(line ? line : "");
}
bool OtherHeard(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_OtherMutex);
    for (const std::string& line : g_OtherLines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The callback last given, to a living engine or before one, is the one the next engine starts
// with; a callback withdrawn from a living engine hears nothing of the next.
TEST_F(EngineLifecycle, TheNextEngineLogsToTheCallbackLastGivenNotToAnEarlierOne) {
    const char* banner = "ScryonX Driver Ver. 1.3.7 XPlatform";
    ASSERT_TRUE(Create());
    EXPECT_EQ(1u, engine.devfunc090(&OtherCallback));
    EXPECT_EQ(1u, engine.devfunc102(nullptr));
    created = false;
    EngineLog::Clear();
    {
        std::lock_guard<std::mutex> lock(g_OtherMutex);
        g_OtherLines.clear();
    }
    ASSERT_TRUE(Create());
    EXPECT_TRUE(OtherHeard(banner));
    EXPECT_FALSE(EngineLog::Contains(banner));

    EXPECT_EQ(1u, engine.devfunc090(nullptr));
    EXPECT_EQ(1u, engine.devfunc102(nullptr));
    created = false;
    EngineLog::Clear();
    {
        std::lock_guard<std::mutex> lock(g_OtherMutex);
        g_OtherLines.clear();
    }
    ASSERT_TRUE(Create());
    EXPECT_FALSE(OtherHeard(banner));
    EXPECT_FALSE(EngineLog::Contains(banner));
    EXPECT_EQ(1u, engine.devfunc090(&EngineLog::Callback));
}

// An application that starts a scanner again when it hears of its disconnection, while the engine
// is being destroyed, gets no device: none would outlive the engine.
TEST_F(EngineLifecycle, AStartUpFromACallbackDuringTheTeardownGetsNoDevice) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXAGAIN001");
    std::atomic<long long> answered{-1};
    Messages::hook = [&](const Message& m) {
        if (m.id != WMPAR_SORTER_DISCONNECTED || answered.load() != -1)
            return;
        DWORD again = 0;
        answered = (long long)engine.devfunc029(const_cast<char*>("SXAGAIN001"), &Messages::Callback, &again);
    };
    ASSERT_TRUE(Create());
    StartUp("SXAGAIN001");
    ASSERT_TRUE(
        Messages::WaitFor([](auto& m) { return !m.empty() && m.back().id == WMPAR_SORTER_CONNECTED; }));
    EXPECT_EQ(1u, engine.devfunc102(nullptr));
    created = false;
    Messages::hook = nullptr;
    EXPECT_NE(-1, answered.load());
    EXPECT_NE(0, answered.load());
    // Nothing polls the scanner any more.
    const size_t polled = Requests(scanner).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(polled, Requests(scanner).size());
}

// The device keeps ten characters of a serial number: a longer one started twice is the same
// scanner, and the second start answers with the id it runs under.
TEST_F(EngineLifecycle, ASerialNumberLongerThanTenCharactersIsOneScannerWhenStartedTwice) {
    ASSERT_TRUE(Create());
    DWORD first = 0, second = 0;
    ASSERT_EQ(0u, engine.devfunc029(const_cast<char*>("SXLONG0001-EXTRA"), &Messages::Callback, &first));
    EXPECT_EQ(267u, engine.devfunc029(const_cast<char*>("SXLONG0001-EXTRA"), &Messages::Callback, &second));
    EXPECT_EQ(first, second);
    char text[32];
    ASSERT_EQ(0u, engine.devfunc012(first, text, sizeof text));
    EXPECT_STREQ("SXLONG0001", text);
    // Another serial that shares the first ten characters names the same scanner too.
    EXPECT_EQ(267u, engine.devfunc029(const_cast<char*>("SXLONG0001"), &Messages::Callback, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(267u, engine.devfunc030(2));
}

void HostSignalHandler(int) {}

// The engine's crash handlers live in its library: the teardown puts back the host's own, so that
// none points into the library once the front library has unloaded it.
TEST_F(EngineLifecycle, TheTeardownPutsBackTheHostsSignalHandlers) {
    const int signals[] = {SIGSEGV, SIGFPE};
    struct sigaction host {};
    host.sa_handler = &HostSignalHandler;
    sigemptyset(&host.sa_mask);
    struct sigaction saved[2] {};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(0, sigaction(signals[i], &host, &saved[i]));
    ASSERT_TRUE(Create());
    bool replaced = false;
    for (int signal : signals) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        replaced = replaced || current.sa_handler != &HostSignalHandler;
    }
    EXPECT_TRUE(replaced) << "the engine installs handlers of its own";
    EXPECT_EQ(1u, engine.devfunc102(nullptr));
    created = false;
    for (int i = 0; i < 2; ++i) {
        struct sigaction current {};
        sigaction(signals[i], nullptr, &current);
        EXPECT_EQ(&HostSignalHandler, current.sa_handler) << signals[i];
        sigaction(signals[i], &saved[i], nullptr);
    }
}

// Scanners shut down on threads of their own at the same moment, while another thread queries and
// reloads every device: each call answers as for its own scanner alone, and what the devices share
// goes once (under ThreadSanitizer a race between two deletions is reported here).
TEST_F(EngineLifecycle, ShutDownsOnSeveralThreadsAtOnceAnswerAsIfAlone) {
    ASSERT_TRUE(Create());
    auto reloadF9100 = EngineExport<Result (*)(DWORD)>("f9100");
    ASSERT_NE(nullptr, reloadF9100);
    constexpr int kDevices = 6;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread queries([&] {
        while (!done.load()) {
            for (DWORD id = 1; id <= kDevices; ++id) {
                DWORD state = 0;
                const Result r = engine.devfunc027(id, &state);
                if (r != 0 && r != 267)
                    ++wrong;
            }
            if (reloadF9100(0) != 0)
                ++wrong;
        }
    });
    for (int round = 0; round < 12; ++round) {
        DWORD ids[kDevices] = {};
        for (int k = 0; k < kDevices; ++k) {
            char serial[16];
            std::snprintf(serial, sizeof serial, "SXTHREAD%02d", k);
            ASSERT_EQ(0u, engine.devfunc029(serial, &Messages::Callback, &ids[k]));
        }
        std::atomic<int> ready{0};
        auto shutDown = [&](int k) {
            ++ready;
            while (ready.load() < kDevices)
                std::this_thread::yield();
            if (engine.devfunc030(ids[k]) != 0)
                ++wrong;
        };
        std::vector<std::thread> threads;
        for (int k = 0; k < kDevices; ++k)
            threads.emplace_back(shutDown, k);
        for (std::thread& t : threads)
            t.join();
        for (DWORD id : ids) {
            char text[16] = {};
            if (engine.devfunc012(id, text, sizeof text) != 267)
                ++wrong;
        }
    }
    done = true;
    queries.join();
    EXPECT_EQ(0, wrong.load());
}

// The machine-wide lock of a process that ended without its teardown (killed) refuses every engine
// until it is removed; the refused construction leaves it where it is.
TEST_F(EngineLifecycle, AOneInstanceLockLeftBehindRefusesTheEngineUntilItIsRemoved) {
    sem_t* left = sem_open(instance.c_str(), O_CREAT | O_EXCL, 0600, 1);
    ASSERT_NE(SEM_FAILED, left);
    sem_close(left);
    EngineLog::Clear();
    EXPECT_FALSE(Create());
    EXPECT_TRUE(EngineLog::Contains("Multiple instances of the library not supported"));
    sem_t* still = sem_open(instance.c_str(), 0);
    EXPECT_NE(SEM_FAILED, still);
    if (still != SEM_FAILED)
        sem_close(still);
    DWORD state = 0;
    EXPECT_EQ(267u, engine.devfunc027(1, &state));
    ASSERT_EQ(0, sem_unlink(instance.c_str()));
    EXPECT_TRUE(Create());
}

// Runs one test of this program in a fresh process (a fork of this threaded one could inherit a
// lock another thread held), with one variable more; answers its exit status, its stderr in `err`.
int RunChild(const std::string& test, const std::string& variable, const std::string& errPath) {
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
        variables.emplace_back(*e);
    variables.push_back(variable);
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=EngineLifecycle." + test;
    char* argv[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    // A child still running after its bound is killed and counts as failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(EngineLifecycle, ASecondEngineInAnotherProcessIsRefused) {
    ASSERT_TRUE(Create());
    EXPECT_EQ(0, RunChild("SecondEngineOfAnotherProcess", "PELLIX_SECOND_ENGINE_INSTANCE=" + instance, ""));
    // The living engine is untouched.
    char text[64];
    EXPECT_EQ(0u, engine.devfunc001(text, sizeof text));
}

// Runs only as the other process of the test above.
TEST_F(EngineLifecycle, SecondEngineOfAnotherProcess) {
    const char* first = getenv("PELLIX_SECOND_ENGINE_INSTANCE");
    if (first == nullptr)
        GTEST_SKIP() << "run by ASecondEngineInAnotherProcessIsRefused";
    setenv("PELLIX_SXENGINE_INSTANCE", first, 1);
    EngineLog::Clear();
    EXPECT_EQ(0u, engine.devfunc101(nullptr));
    EXPECT_TRUE(EngineLog::Contains("Multiple instances of the library not supported"));
}

// The library's own statics log as the process ends; a callback the application withdrew after
// destroying the engine must hear none of it (its code may be gone by then).
TEST_F(EngineLifecycle, ACallbackWithdrawnAfterTheEngineHearsNothingOfTheProcessEnd) {
    const std::string err = (home() / "child-stderr.txt").string();
    ASSERT_EQ(0, RunChild("WithdrawnCallbackChild", "PELLIX_WITHDRAWN_CALLBACK_CHILD=1", err));
    const std::string text = pellix::test::ReadFile(err);
    EXPECT_NE(text.find("engine destroyed"), std::string::npos) << text;
    EXPECT_EQ(text.find("heard after withdrawal"), std::string::npos) << text;
}

std::atomic<bool> g_Withdrawn{false};
void HeardLine(char* line) {
    if (g_Withdrawn.load())
        std::fprintf(stderr, "heard after withdrawal: %s\n", line);
}

// Runs only as the other process of the test above.
TEST_F(EngineLifecycle, WithdrawnCallbackChild) {
    if (getenv("PELLIX_WITHDRAWN_CALLBACK_CHILD") == nullptr)
        GTEST_SKIP() << "run by ACallbackWithdrawnAfterTheEngineHearsNothingOfTheProcessEnd";
    engine.devfunc090(&HeardLine);
    ASSERT_TRUE(Create());
    EXPECT_EQ(1u, engine.devfunc102(nullptr));
    created = false;
    EXPECT_EQ(0u, engine.devfunc090(nullptr));
    g_Withdrawn = true;
    std::fprintf(stderr, "engine destroyed\n");
}

// A program that ends while its scanner feeds, without destroying the engine, ends as it meant to:
// the device's threads are stopped before the library's own data goes away under them, and the
// machine's one-instance lock goes with the process.
TEST_F(EngineLifecycle, AProcessThatEndsWhileItsScannerFeedsExitsWithItsOwnStatus) {
    const std::string err = (home() / "child-stderr.txt").string();
    // The end races the threads' next use of the library's data: a few runs show it.
    for (int run = 0; run < 6; ++run) {
        EXPECT_EQ(0, RunChild("EndWhileFeedingChild", "PELLIX_END_WHILE_FEEDING_CHILD=1", err)) << run;
        const std::string text = pellix::test::ReadFile(err);
        const size_t at = text.find("instance: ");
        ASSERT_NE(std::string::npos, at) << text;
        const std::string name = text.substr(at + 10, text.find('\n', at) - at - 10);
        EXPECT_NE(0, access(("/dev/shm/sem." + name).c_str(), F_OK)) << name;
        sem_unlink(("/" + name).c_str());
    }
}

// Runs only as the other process of the test above.
TEST_F(EngineLifecycle, EndWhileFeedingChild) {
    if (getenv("PELLIX_END_WHILE_FEEDING_CHILD") == nullptr)
        GTEST_SKIP() << "run by AProcessThatEndsWhileItsScannerFeedsExitsWithItsOwnStatus";
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3100000001");
    if (!Create())
        std::exit(2);
    const DWORD id = StartUp("3100000001");
    if (!WaitState(id, 3))
        std::exit(3);
    if (engine.devfunc031(id) != 0 || engine.devfunc034(id) != 0)
        std::exit(4);
    std::fprintf(stderr, "instance: %s\n", instance.c_str());
    std::exit(0);
}

} // namespace
