// The real plug-in core loaded from the build's Morrow drivers folder, with the stand-in driver,
// the real transport on the simulated MR-T4 and the real pipeline.

#include "UsbTestSupport.h"

#include "IMsdCorePellixPlugin.h"
#include "MRT4SimCommands.h"
#include "MsdDriver.h"

#include "FifoReleaser.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Received {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> images, micr;
    std::vector<long> sides, bps, ends;
    void Clear() {
        std::lock_guard<std::mutex> l(lock);
        images.clear();
        micr.clear();
        sides.clear();
        bps.clear();
        ends.clear();
    }
    bool WaitEnds(size_t n) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(60), [&] { return ends.size() >= n; });
    }
    bool WaitImages(size_t n) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(60), [&] { return images.size() >= n; });
    }
};

void Callback(IMsdCorePellixPlugin::MSGID message, void* data, void* user) {
    auto* r = static_cast<Received*>(user);
    std::lock_guard<std::mutex> l(r->lock);
    if (message == IMsdCorePellixPlugin::MSGID_SCANNEDIMAGE) {
        auto* image = static_cast<IScannedImage*>(data);
        r->images.emplace_back(image->img(), size_t(image->size()));
        r->micr.emplace_back(image->micr_result());
        r->sides.push_back(image->side());
        // Wrapping, not overflowing, for the depths past a long's range some cases hand out.
        r->bps.push_back(static_cast<long>(static_cast<unsigned long>(image->bps()) * static_cast<unsigned long>(image->spp())));
        image->release();
    } else {
        r->ends.push_back(reinterpret_cast<long>(data));
    }
    r->changed.notify_all();
}

class Core : public ::testing::Test {
protected:
    MrlUsbLibrary& lib = MrlUsbLibrary::Get();
    void* module = nullptr;
    IMsdCorePellixPlugin* core = nullptr;
    Received received;
    fs::path pages;
    const char* (*msdError)(long) = nullptr;

    void Load(const std::string& location) {
        pages = fs::path(lib.debugDir) / "pages";
        fs::create_directories(pages);
        setenv("PELLIX_MORROW_TMPDIR", pages.c_str(), 1);
        module = dlopen((fs::path(lib.driversDir) / "MsdCorePellixPlugin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto setLocation = reinterpret_cast<SetLocation_fn>(dlsym(module, "SetLocation"));
        auto create = reinterpret_cast<CreateMsdScanPellixPlugin_fn>(dlsym(module, "CreateMsdScanPellixPlugin"));
        msdError = reinterpret_cast<const char* (*)(long)>(dlsym(module, "msd_error"));
        ASSERT_TRUE(setLocation && create && msdError);
        setLocation(location.c_str());
        ASSERT_EQ(create(&core), 0);
    }
    // Loads the core anew over a copy of the driver folder whose driver is the journal.
    void LoadOverJournal(const fs::path& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(lib.driversDir))
            if (entry.path().filename() != "MsdCore.so")
                fs::create_symlink(entry.path(), folder / entry.path().filename());
        fs::create_symlink(MORROW_JOURNAL_DRIVER, folder / "MsdCore.so");
        core->release();
        core = nullptr;
        Load(folder.string());
    }
    void SetUp() override {
        lib.attach(nullptr);
        lib.clearFaults();
        Load(lib.driversDir);
    }
    void TearDown() override {
        if (core != nullptr)
            core->release();
        if (!pages.empty()) {
            EXPECT_TRUE(fs::is_empty(pages)) << "the private page folder is removed at release";
        }
    }
    void Documents(int count, int faultAt = 0, int fault = 0) { ASSERT_TRUE(lib.AddDocuments(count, faultAt, fault)); }
    long Scan() {
        received.Clear();
        const long started = core->start_scan(Callback, &received);
        if (started != 0)
            return started;
        EXPECT_TRUE(received.WaitEnds(1));
        std::lock_guard<std::mutex> l(received.lock);
        return received.ends.empty() ? -1 : received.ends[0];
    }
    void PageFolderEmpty() {
        for (const auto& entry : fs::recursive_directory_iterator(pages))
            EXPECT_TRUE(entry.is_directory()) << entry.path();
    }
};

TEST_F(Core, OptionTagsAnswerLocallyAndTheStatusTagNeedsTheDriver) {
    long value = -1;
    EXPECT_EQ(core->msdparget(485, &value, false), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(core->msdparget(14, &value, false), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(core->msdparget(179, &value, false), 2) << "unpowered";
    EXPECT_EQ(core->msdparget(3, &value, false), 2);
    EXPECT_EQ(core->start_scan(Callback, &received), 2);

    char folder[] = "/tmp/driver-log";
    EXPECT_EQ(core->msdparset(539, reinterpret_cast<long>(folder), false), 0);
    char text[256] = "x";
    EXPECT_EQ(core->msdparget(539, text, false), 0);
    EXPECT_STREQ(text, "") << "tag 539 keeps nothing while tag 538 is 0";

    ASSERT_EQ(core->powerup(), 0);
    EXPECT_EQ(core->msdparset(538, 1, false), 0);
    EXPECT_EQ(core->msdparset(539, reinterpret_cast<long>(folder), false), 0);
    EXPECT_EQ(core->msdparget(539, text, false), 0);
    EXPECT_STREQ(text, folder);
    auto state = reinterpret_cast<long (*)(char*, long)>(
        dlsym(dlopen((fs::path(lib.driversDir) / "MsdCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD), "MsdStandInState"));
    ASSERT_NE(state, nullptr);
    char seen[512] = {};
    state(seen, sizeof seen);
    EXPECT_NE(std::string(seen).find("log=1 folder=/tmp/driver-log location=" + lib.driversDir), std::string::npos)
        << seen;

    EXPECT_EQ(core->msdparget(179, &value, false), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(core->msdparset(14, 2, true), 0);
    EXPECT_EQ(core->msdparget(14, &value, false), 0);
    EXPECT_EQ(value, 0) << "a raw set goes to the driver";
    EXPECT_EQ(core->msdparget(14, &value, true), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(core->msdparset(485, 2, false), 0);
    EXPECT_EQ(core->msdparget(485, &value, false), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(core->powerdown(), 0);
    EXPECT_EQ(core->msdparget(485, &value, false), 0);
    EXPECT_EQ(value, 2) << "tags survive powerdown";
}

// Without the transport library the power-up stops before the driver is bound: the status tag
// answers MSD_NODEVICE, while a raw read of parameter 179 still goes to the driver, whose entry is
// not bound.
TEST_F(Core, WithoutATransportTheStatusTagAnswersNoDeviceAndARawReadReachesTheDriver) {
    const fs::path folder = fs::path(lib.debugDir) / "drivers-without-transport";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(lib.driversDir))
        if (entry.path().filename() != "MrlUSBLinux.so")
            fs::create_symlink(entry.path(), folder / entry.path().filename());
    core->release();
    core = nullptr;
    Load(folder.string());
    EXPECT_NE(core->powerup(), 0) << "the transport cannot be made";
    long value = -1;
    EXPECT_EQ(core->msdparget(179, &value, false), 2);
    value = -1;
    EXPECT_EQ(core->msdparget(179, &value, true), long(0x80004005)) << "the driver's entry, not bound";
    EXPECT_EQ(core->powerdown(), 0);
    fs::remove_all(folder);
}

TEST_F(Core, ResultCodeNames) {
    const struct {
        long code;
        const char* name;
    } names[] = {{0, "MSD_OK"}, {7, "MSD_JAM"}, {20, "MSD_DOUBLEFEED"}, {36, "MSD_COMM"}, {40, "MSD_CONNECT_ERROR_USB"},
                 {41, "unknown"}, {1000, "MSD_SOFTWARE"}, {1003, "MSD_SEQUENCEERR"}, {-1, "unknown"}};
    for (const auto& n : names)
        EXPECT_STREQ(msdError(n.code), n.name) << n.code;
}

TEST_F(Core, CommandBlockLengths) {
    const struct {
        unsigned char opcode;
        unsigned length;
    } table[] = {{0x00, 6}, {0x03, 6}, {0x12, 6}, {0x24, 10}, {0x25, 10}, {0x28, 10}, {0x2A, 10},
                 {0x31, 10}, {0x3B, 10}, {0x3C, 6}, {0xDF, 6}, {0xE0, 10}, {0xF0, 10}, {0xFF, 10}};
    for (const auto& t : table)
        EXPECT_EQ(cdb_size(t.opcode), t.length) << int(t.opcode);
}

TEST_F(Core, AProbeThatCannotReachTheScannerAsksForRightsFiveTimes) {
    MRT4SimFault stall{MRT4SIM_FAULT_STALL, MRT4SIM_STAGE_COMMAND, MRT4_OP_TEST_UNIT_READY, 0, 1000, 0};
    lib.addFault(&stall);
    testing::internal::CaptureStdout();
    EXPECT_EQ(core->powerup(), 36);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t count = 0;
    for (size_t at = out.find("Did you do sudo?\r"); at != std::string::npos; at = out.find("Did you do sudo?\r", at + 1))
        ++count;
    EXPECT_EQ(count, 5u);
    EXPECT_NE(out.find("m_dll->MsdProbeEx() error MSD_COMM"), std::string::npos);
    lib.clearFaults();
    EXPECT_EQ(core->powerdown(), 0);
}

TEST_F(Core, NoScannerFailsTheBridge) {
    lib.detach();
    EXPECT_EQ(core->powerup(), 2);
    EXPECT_EQ(core->powerdown(), 0);
}

TEST_F(Core, TheConnectionCheckTakesASenseCodeAsConnectedAndReconnectsOtherwise) {
    ASSERT_EQ(core->powerup(), 0);
    struct Case {
        int kind, value;
        bool reconnect;
    } cases[] = {{MRT4SIM_FAULT_COVER_OPEN, 0, false}, {MRT4SIM_FAULT_STATUS, 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        MRT4SimFault fault{c.kind, MRT4SIM_STAGE_FINAL_STATUS, MRT4_OP_TEST_UNIT_READY, 0, 1, c.value};
        lib.addFault(&fault);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Scan(), 1) << "an empty hopper";
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("reconnect scannter") != std::string::npos, c.reconnect);
    }
}

TEST_F(Core, SimplexAndDuplexScansDeliverEverySideAsAnImageFile) {
    ASSERT_EQ(core->powerup(), 0);
    struct Case {
        long duplex, bits, samples, format;
        const char* magic;
        int magicLength;
    } cases[] = {{0, 1, 1, 1, "II*", 3}, {1, 8, 1, 2, "\xFF\xD8", 2}, {1, 8, 3, 1, "II*", 3}, {0, 8, 1, 8, "BM", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duplex * 1000 + c.bits * 100 + c.samples * 10 + c.format);
        Documents(10);
        core->msdparset(3, c.duplex, false);
        core->msdparset(20, c.bits, false);
        core->msdparset(169, c.samples, false);
        core->msdparset(131, 1, false);
        core->msdparset(485, c.format, false);
        EXPECT_EQ(Scan(), 1);
        std::lock_guard<std::mutex> l(received.lock);
        ASSERT_EQ(received.images.size(), size_t(c.duplex ? 20 : 10));
        for (size_t i = 0; i < received.images.size(); ++i) {
            EXPECT_EQ(received.images[i].compare(0, size_t(c.magicLength), c.magic), 0) << i;
            EXPECT_EQ(received.sides[i], c.duplex ? long(i % 2) : 0);
            EXPECT_EQ(received.bps[i], c.bits * c.samples);
            const int document = int(i / (c.duplex ? 2 : 1)) + 1;
            char expected[96];
            std::snprintf(expected, sizeof expected, "<%09d<1234567890%02d:", 100000000 + document, document);
            EXPECT_EQ(received.micr[i], expected);
        }
        EXPECT_EQ(received.ends.size(), 1u);
        PageFolderEmpty();
    }
    core->msdparset(131, 0, false);
    Documents(1);
    EXPECT_EQ(Scan(), 1);
    std::lock_guard<std::mutex> l(received.lock);
    ASSERT_EQ(received.micr.size(), 1u);
    EXPECT_EQ(received.micr[0], "") << "MICR off";
}

TEST_F(Core, FaultsEndTheScanOnceWithTheirCode) {
    ASSERT_EQ(core->powerup(), 0);
    Documents(5, 3, MRT4SIM_FAULT_JAM);
    EXPECT_EQ(Scan(), 7);
    {
        std::lock_guard<std::mutex> l(received.lock);
        EXPECT_EQ(received.images.size(), 2u);
    }
    long status = 0;
    EXPECT_EQ(core->msdparget(179, &status, false), 0);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(Scan(), 1) << "feeding resumes";
    {
        std::lock_guard<std::mutex> l(received.lock);
        EXPECT_EQ(received.images.size(), 2u);
    }
    // A batch whose start fails: one end message.
    MRT4SimFault fault{MRT4SIM_FAULT_STATUS, MRT4SIM_STAGE_FINAL_STATUS, MRT4_OP_SET_SCAN, 0, 1, 5};
    lib.addFault(&fault);
    Documents(1);
    EXPECT_NE(Scan(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> l(received.lock);
    EXPECT_EQ(received.ends.size(), 1u);
}

TEST_F(Core, AScannerLeavingTheBusEndsTheScanWithCommunicationFailure) {
    ASSERT_EQ(core->powerup(), 0);
    Documents(10);
    MRT4SimFault offBus{MRT4SIM_FAULT_OFF_BUS, MRT4SIM_STAGE_COMMAND, MRT4_OP_FEED, 6, 1, 0};
    lib.addFault(&offBus);
    EXPECT_EQ(Scan(), 36);
    std::lock_guard<std::mutex> l(received.lock);
    EXPECT_EQ(received.images.size(), 6u);
    EXPECT_EQ(lib.pocketCount(), 6);
}

TEST_F(Core, AutoStartWaitsForPaperAndEndsAtTheMaximum) {
    ASSERT_EQ(core->powerup(), 0);
    core->msdparset(14, 2, false);
    core->msdparset(172, 5, false);
    received.Clear();
    ASSERT_EQ(core->start_scan(Callback, &received), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Documents(3);
    ASSERT_TRUE(received.WaitImages(3));
    Documents(3);
    ASSERT_TRUE(received.WaitEnds(1));
    std::lock_guard<std::mutex> l(received.lock);
    EXPECT_EQ(received.ends[0], 1) << "the last batch's own end, which the plug-in takes as the feed's end";
    EXPECT_GE(received.images.size(), 5u);
}

TEST_F(Core, StopDuringThePaperCheckEndsWithNoPage) {
    ASSERT_EQ(core->powerup(), 0);
    core->msdparset(14, 2, false);
    received.Clear();
    lib.clearLog();
    ASSERT_EQ(core->start_scan(Callback, &received), 0);
    // A stop before the first pass ends the scan with 0; this one comes while paper is awaited.
    const auto polled = [&] {
        for (const auto& e : lib.Requests())
            if (e.kind == MRT4SIM_LOG_BULK_OUT && e.length == 24 && e.head[12] == MRT4_OP_READ_STATUS)
                return true;
        return false;
    };
    for (int i = 0; i < 10000 && !polled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(polled());
    EXPECT_EQ(core->stop_scan(), 0);
    ASSERT_TRUE(received.WaitEnds(1));
    std::lock_guard<std::mutex> l(received.lock);
    EXPECT_EQ(received.ends[0], 1);
}

TEST_F(Core, PowerdownAndReleaseStopAndJoinARunningScan) {
    ASSERT_EQ(core->powerup(), 0);
    core->msdparset(14, 2, false);
    received.Clear();
    ASSERT_EQ(core->start_scan(Callback, &received), 0);
    ASSERT_EQ(core->start_scan(Callback, &received), 0) << "the second start joins the first";
    EXPECT_EQ(core->powerdown(), 0);
    {
        std::lock_guard<std::mutex> l(received.lock);
        EXPECT_EQ(received.ends.size(), 2u);
    }
    ASSERT_EQ(core->powerup(), 0);
    ASSERT_EQ(core->start_scan(Callback, &received), 0);
    EXPECT_EQ(core->release(), 0);
    core = nullptr;
    std::lock_guard<std::mutex> l(received.lock);
    EXPECT_EQ(received.ends.size(), 3u);
}

TEST_F(Core, LogModeSwitchesTheLogAndHandsTheFlagOn) {
    auto logMode = reinterpret_cast<long (*)(long)>(dlsym(module, "LogMode"));
    ASSERT_NE(logMode, nullptr);
    setenv("PELLIX_MORROW_VSLINUX", (fs::path(lib.debugDir) / "none.so").c_str(), 1);
    EXPECT_EQ(logMode(1), 0);
    const fs::path log = fs::path(lib.debugDir) / "msdcore.log";
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(logMode(0), 0);
    EXPECT_FALSE(fs::exists(log));
}

// The outside library named by a pipe or a link to an endless device is refused at once, with a
// line naming it: both switches answer 0.
TEST_F(Core, LogModeWithTheOutsideLibraryNoRegularFileAnswersAtOnce) {
    auto logMode = reinterpret_cast<long (*)(long)>(dlsym(module, "LogMode"));
    ASSERT_NE(logMode, nullptr);
    const fs::path pipe = fs::path(lib.debugDir) / "pipe.so", endless = fs::path(lib.debugDir) / "endless.so";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", endless);
    for (const fs::path& path : {pipe, endless}) {
        SCOPED_TRACE(path.string());
        setenv("PELLIX_MORROW_VSLINUX", path.c_str(), 1);
        pellix::test::FifoReleaser writer(path);
        for (long flag : {1L, 0L}) {
            long result = -1;
            testing::internal::CaptureStdout();
            EXPECT_TRUE(pellix::test::ReturnsWithin(std::chrono::seconds(1), [&] { result = logMode(flag); },
                                                    [&] { writer.Start(); }))
                << "LogMode(" << flag << ") waited on " << path;
            const std::string said = testing::internal::GetCapturedStdout();
            EXPECT_EQ(result, 0);
            // A refusal repeated at once is reported once.
            if (flag == 1) {
                const std::string line = "ERROR: file " + path.string() + " refused: not a regular file";
                EXPECT_NE(said.find(line), std::string::npos) << said;
            }
        }
    }
    unsetenv("PELLIX_MORROW_VSLINUX");
    fs::remove(pipe);
    fs::remove(endless);
}

// A pipe at the debug log's name is never written: switching the log on answers at once.
TEST_F(Core, TheDebugLogIsNeverWrittenToAPipe) {
    auto logMode = reinterpret_cast<long (*)(long)>(dlsym(module, "LogMode"));
    ASSERT_NE(logMode, nullptr);
    setenv("PELLIX_MORROW_VSLINUX", (fs::path(lib.debugDir) / "none.so").c_str(), 1);
    const fs::path log = fs::path(lib.debugDir) / "msdcore.log";
    fs::remove(log);
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    pellix::test::FifoReleaser reader(log, true);
    signal(SIGPIPE, SIG_IGN);
    long result = -1;
    EXPECT_TRUE(pellix::test::ReturnsWithin(std::chrono::seconds(1), [&] { result = logMode(1); },
                                            [&] { reader.Start(); }))
        << "waited on " << log;
    EXPECT_EQ(result, 0);
    struct stat info {};
    ASSERT_EQ(lstat(log.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(logMode(0), 0);
    unsetenv("PELLIX_MORROW_VSLINUX");
    fs::remove(log);
}

} // namespace

namespace {

// True once the thread `tid` of this process sleeps (waits on a lock or a condition), bounded.
bool WaitUntilAsleep(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (int i = 0; i < 20000; ++i) {
        std::FILE* file = std::fopen(path.c_str(), "r");
        char text[512] = {};
        if (file != nullptr) {
            const size_t n = std::fread(text, 1, sizeof text - 1, file);
            std::fclose(file);
            const char* close = std::strrchr(text, ')');
            if (n > 0 && close != nullptr && close[1] == ' ' && close[2] == 'S')
                return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// Holds the end message of a scan until the test lets it go.
struct HeldEnd {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false, let = false;
};

void HoldingCallback(IMsdCorePellixPlugin::MSGID message, void* data, void* user) {
    auto* held = static_cast<HeldEnd*>(user);
    if (message == IMsdCorePellixPlugin::MSGID_SCANNEDIMAGE) {
        static_cast<IScannedImage*>(data)->release();
        return;
    }
    std::unique_lock<std::mutex> l(held->lock);
    held->ended = true;
    held->changed.notify_all();
    held->changed.wait_for(l, std::chrono::seconds(60), [&] { return held->let; });
}

} // namespace

// The plug-in powers down on its thread while the application starts a scan on another: the start
// that comes second finds no driver and starts nothing.
TEST_F(Core, AScanStartedWhilePoweringDownFindsNoDriver) {
    ASSERT_EQ(core->powerup(), 0);
    core->msdparset(14, 2, false); // waits for paper until stopped
    HeldEnd held;
    ASSERT_EQ(core->start_scan(HoldingCallback, &held), 0);
    std::thread down([&] { EXPECT_EQ(core->powerdown(), 0); });
    {
        std::unique_lock<std::mutex> l(held.lock);
        ASSERT_TRUE(held.changed.wait_for(l, std::chrono::seconds(60), [&] { return held.ended; }));
    }
    std::atomic<pid_t> startTid{0};
    std::atomic<long> started{-1};
    received.Clear();
    std::thread start([&] {
        startTid = pid_t(syscall(SYS_gettid));
        started = core->start_scan(Callback, &received);
    });
    while (startTid == 0)
        std::this_thread::yield();
    EXPECT_TRUE(WaitUntilAsleep(startTid)) << "the second start waits for the power-down";
    {
        std::lock_guard<std::mutex> l(held.lock);
        held.let = true;
        held.changed.notify_all();
    }
    down.join();
    start.join();
    EXPECT_EQ(started, 2) << "no driver after the power-down";
    std::lock_guard<std::mutex> l(received.lock);
    EXPECT_TRUE(received.ends.empty()) << "no scan ran";
}

// The plug-in reads the scanner status on its message thread while the application starts scans
// whose connection check reconnects the transport.
TEST_F(Core, StatusReadsMeetReconnectingScanStarts) {
    ASSERT_EQ(core->powerup(), 0);
    MRT4SimFault fault{MRT4SIM_FAULT_STATUS, MRT4SIM_STAGE_FINAL_STATUS, MRT4_OP_TEST_UNIT_READY, 0, 100000, 5};
    lib.addFault(&fault);
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::thread status([&] {
        while (!done) {
            long value = 0;
            core->msdparget(179, &value, false);
            ++reads;
        }
    });
    testing::internal::CaptureStdout();
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Scan(), 1) << "an empty hopper";
    const std::string out = testing::internal::GetCapturedStdout();
    done = true;
    status.join();
    lib.clearFaults();
    EXPECT_NE(out.find("reconnect scannter"), std::string::npos);
    EXPECT_GT(reads.load(), 0);
}

// A power-up while another thread's parameter read is still inside the driver: the previous
// driver is taken down before the new one comes up, never after it.
TEST_F(Core, APowerupTakesThePreviousDriverDownBeforeBringingTheNextUp) {
    const fs::path folder = fs::path(lib.debugDir) / "drivers-with-journal";
    LoadOverJournal(folder);
    void* journal = dlopen(MORROW_JOURNAL_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(journal, nullptr) << dlerror();
    auto take = reinterpret_cast<long (*)(char*, long)>(dlsym(journal, "JournalTake"));
    auto hold = reinterpret_cast<void (*)(int)>(dlsym(journal, "JournalHold"));
    auto holding = reinterpret_cast<int (*)()>(dlsym(journal, "JournalHolding"));
    ASSERT_TRUE(take && hold && holding);

    ASSERT_EQ(core->powerup(), 0);
    take(nullptr, 0);
    hold(1);
    std::thread reader([&] {
        char serial[64] = {};
        core->msdparget(290, serial, false);
    });
    ASSERT_EQ(holding(), 1);
    std::atomic<pid_t> upTid{0};
    std::atomic<long> up{-1};
    std::thread powering([&] {
        upTid = pid_t(syscall(SYS_gettid));
        up = core->powerup();
    });
    while (upTid == 0)
        std::this_thread::yield();
    WaitUntilAsleep(upTid); // waits for the read, or has already finished
    hold(0);
    reader.join();
    powering.join();
    EXPECT_EQ(up, 0);
    std::vector<char> text(8192);
    take(text.data(), long(text.size()));
    const std::string calls = text.data();
    const size_t uninit = calls.find("MsdUninit(");
    const size_t init = calls.find("MsdInit(");
    ASSERT_NE(uninit, std::string::npos) << calls;
    ASSERT_NE(init, std::string::npos) << calls;
    EXPECT_LT(uninit, init) << calls;
    EXPECT_EQ(core->powerdown(), 0);
    dlclose(journal);
    fs::remove_all(folder);
}

// Threads still writing records while the log is switched off never bring the deleted log back.
TEST_F(Core, LogModeOffLeavesNoLogBehindWhileOtherThreadsWrite) {
    auto logMode = reinterpret_cast<long (*)(long)>(dlsym(module, "LogMode"));
    auto writeLog = reinterpret_cast<int (*)(char*, ...)>(dlsym(module, "_Z8WriteLogPcz"));
    ASSERT_TRUE(logMode && writeLog);
    setenv("PELLIX_MORROW_VSLINUX", (fs::path(lib.debugDir) / "none.so").c_str(), 1);
    const fs::path log = fs::path(lib.debugDir) / "msdcore.log";
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(logMode(1), 0);
        std::atomic<bool> done{false};
        std::atomic<int> written{0};
        std::vector<std::thread> writers;
        for (int i = 0; i < 4; ++i)
            writers.emplace_back([&] {
                while (!done)
                    written += writeLog(const_cast<char*>("record %d"), 1);
            });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (written < 8 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(logMode(0), 0);
        done = true;
        for (auto& w : writers)
            w.join();
        EXPECT_GE(written.load(), 8) << "the writers wrote while the log was on";
        EXPECT_FALSE(fs::exists(log));
        fs::remove(log);
    }
    unsetenv("PELLIX_MORROW_VSLINUX");
}

// Pages of every depth and image format from a driver that hands out scripted pages: each is filed
// under the extension of its depth and format, and each goes back to the driver, filed or not. A
// page the pipeline refuses still makes its side, without image bytes.
TEST_F(Core, EveryPageIsFiledByItsDepthAndFormatAndGoesBackToTheDriver) {
    const fs::path folder = fs::path(lib.debugDir) / "drivers-with-pages";
    LoadOverJournal(folder);
    void* journal = dlopen(MORROW_JOURNAL_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(journal, nullptr) << dlerror();
    auto take = reinterpret_cast<long (*)(char*, long)>(dlsym(journal, "JournalTake"));
    auto arm = reinterpret_cast<void (*)(const char*, long)>(dlsym(journal, "JournalArm"));
    auto pages = reinterpret_cast<void (*)(long, long, long, long, long)>(dlsym(journal, "JournalPages"));
    ASSERT_TRUE(take && arm && pages);
    ASSERT_EQ(core->powerup(), 0);
    arm("MsdStartScanA", 0);
    arm("MsdReadPage", 1); // once the scripted pages are out

    const struct Case {
        long bps, spp, format, width;
        const char* extension; // null: the pipeline refuses the page
        const char* magic;
    } cases[] = {{1, 1, 2, 64, "tif", "II*"}, {1, 1, 8, 64, "bmp", "BM"},   {1, 1, 1, 64, "tif", "II*"},
                 {8, 1, 2, 64, "jpg", "\xFF\xD8"}, {8, 3, 2, 64, "jpg", "\xFF\xD8"}, {8, 3, 8, 64, "bmp", "BM"},
                 {8, 1, 5, 64, "tif", "II*"}, {16, 3, 2, 64, "tif", nullptr}, {16, 3, 8, 64, "tif", nullptr},
                 {8, 1, 1, 0, nullptr, nullptr},
                 // bits times samples past a long's range is no depth of 8 bits, whatever it wraps to
                 {(1L << 62) + 2, 4, 2, 64, nullptr, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bps) + " x " + std::to_string(c.spp) + " bits, format " + std::to_string(c.format) +
                     (c.width == 0 ? ", no width" : ""));
        ASSERT_EQ(core->msdparset(485, c.format, false), 0);
        pages(2, c.width, 16, c.bps, c.spp);
        take(nullptr, 0);
        testing::internal::CaptureStdout();
        const long end = Scan();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(end, 1);
        std::vector<std::string> files;
        for (size_t at = out.find("TMPFILE:"); at != std::string::npos; at = out.find("TMPFILE:", at + 1))
            files.push_back(out.substr(at + 8, out.find('\r', at) - at - 8));
        if (c.extension == nullptr) {
            EXPECT_TRUE(files.empty()) << out;
        } else {
            ASSERT_EQ(files.size(), 2u) << out;
            for (const std::string& file : files)
                EXPECT_EQ(fs::path(file).extension(), std::string(".") + c.extension) << file;
        }
        std::vector<char> text(16384);
        take(text.data(), long(text.size()));
        const std::string calls = text.data();
        size_t released = 0;
        for (size_t at = calls.find("MsdReleaseImage("); at != std::string::npos;
             at = calls.find("MsdReleaseImage(", at + 1))
            ++released;
        EXPECT_EQ(released, 2u) << calls;
        EXPECT_NE(calls.find("MsdFlashScannedImage()"), std::string::npos);
        std::lock_guard<std::mutex> l(received.lock);
        ASSERT_EQ(received.images.size(), 2u) << "one side a page";
        for (const std::string& image : received.images) {
            if (c.extension == nullptr) {
                EXPECT_TRUE(image.empty());
            } else if (c.magic != nullptr) {
                EXPECT_EQ(image.compare(0, std::strlen(c.magic), c.magic), 0);
            }
        }
        PageFolderEmpty();
    }
    EXPECT_EQ(core->powerdown(), 0);
    core->release();
    core = nullptr;
    dlclose(journal);
    fs::remove_all(folder);
}

// A normal scan tells the driver to flush after its batch, unless the batch ended unknown (27)
// before any document; a batch whose start fails ends the scan with one end message of its code.
TEST_F(Core, ANormalScanFlushesUnlessItsBatchEndsUnknownBeforeAnyDocument) {
    const fs::path folder = fs::path(lib.debugDir) / "drivers-with-endings";
    LoadOverJournal(folder);
    void* journal = dlopen(MORROW_JOURNAL_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(journal, nullptr) << dlerror();
    auto take = reinterpret_cast<long (*)(char*, long)>(dlsym(journal, "JournalTake"));
    auto arm = reinterpret_cast<void (*)(const char*, long)>(dlsym(journal, "JournalArm"));
    auto pages = reinterpret_cast<void (*)(long, long, long, long, long)>(dlsym(journal, "JournalPages"));
    ASSERT_TRUE(take && arm && pages);
    ASSERT_EQ(core->powerup(), 0);

    const struct Case {
        long start, read, documents, end;
        bool flushed;
    } cases[] = {{0, 27, 0, 27, false}, {0, 27, 1, 27, true}, {0, 1, 0, 1, true}, {0, 7, 2, 7, true},
                 {27, 1, 0, 27, false}, {5, 1, 0, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start) + ", read " + std::to_string(c.read) + ", documents " +
                     std::to_string(c.documents));
        arm("MsdStartScanA", c.start);
        arm("MsdReadPage", c.read);
        pages(c.documents, 64, 16, 1, 1);
        take(nullptr, 0);
        EXPECT_EQ(Scan(), c.end); // the flush comes before the end message
        std::vector<char> text(16384);
        take(text.data(), long(text.size()));
        const std::string calls = text.data();
        EXPECT_EQ(calls.find("MsdFlashScannedImage()") != std::string::npos, c.flushed) << calls;
        std::lock_guard<std::mutex> l(received.lock);
        EXPECT_EQ(received.ends.size(), 1u);
        EXPECT_EQ(received.images.size(), size_t(c.start == 0 ? c.documents : 0));
    }
    arm(nullptr, 0);
    EXPECT_EQ(core->powerdown(), 0);
    core->release();
    core = nullptr;
    dlclose(journal);
    fs::remove_all(folder);
}

// Auto-start counts documents: in duplex only the second side of each, in simplex every page.
// With a maximum of one document the scan ends after the first batch that brings one.
TEST_F(Core, AutoStartCountsADuplexDocumentOnceForItsTwoSides) {
    const fs::path folder = fs::path(lib.debugDir) / "drivers-counting";
    LoadOverJournal(folder);
    void* journal = dlopen(MORROW_JOURNAL_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(journal, nullptr) << dlerror();
    auto arm = reinterpret_cast<void (*)(const char*, long)>(dlsym(journal, "JournalArm"));
    auto pages = reinterpret_cast<void (*)(long, long, long, long, long)>(dlsym(journal, "JournalPages"));
    auto value = reinterpret_cast<void (*)(long, long)>(dlsym(journal, "JournalValue"));
    ASSERT_TRUE(arm && pages && value);
    ASSERT_EQ(core->powerup(), 0);
    arm("MsdStartScanA", 0);
    arm("MsdReadPage", 1);
    value(172, 1); // at most one document
    value(198, 0); // paper present
    ASSERT_EQ(core->msdparset(14, 2, false), 0);

    const struct Case {
        long duplex, pages, documents;
    } cases[] = {{1, 4, 2}, {0, 4, 4}, {1, 3, 1}, {1, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("duplex " + std::to_string(c.duplex) + ", pages " + std::to_string(c.pages));
        value(3, c.duplex);
        pages(c.pages, 64, 16, 1, 1);
        testing::internal::CaptureStdout();
        const long end = Scan();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(end, 1);
        EXPECT_NE(out.find("scanned documents are " + std::to_string(c.documents) + "\r"), std::string::npos) << out;
        std::lock_guard<std::mutex> l(received.lock);
        EXPECT_EQ(received.images.size(), size_t(c.pages));
    }
    arm(nullptr, 0);
    value(-1, 0);
    EXPECT_EQ(core->powerdown(), 0);
    core->release();
    core = nullptr;
    dlclose(journal);
    fs::remove_all(folder);
}
