// A scanner's connection through the engine's polling thread: models, firmware, absence, FPGA
// programming, the flash update, standby, removal and the threads around the callbacks.

#include "EngineFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <zlib.h>

using namespace sxtest;

namespace {

class Connection : public EngineTest {
protected:
    static bool Connected(const std::vector<Message>& m, size_t count = 1) {
        size_t n = 0;
        for (const Message& message : m)
            n += message.id == WMPAR_SORTER_CONNECTED;
        return n >= count;
    }
    static std::vector<uint32_t> Exceptions() {
        std::vector<uint32_t> values;
        for (const Message& m : Messages::All())
            if (m.id == WMPAR_SORTER_EXCEPTION)
                values.push_back(m.value);
        return values;
    }
};

TEST_F(Connection, PlusModelConnectsWithoutFpgaProgramming) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXPLUS0001");
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXPLUS0001");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m); }));
    EXPECT_EQ(DWORD(3), State(id));
    EXPECT_TRUE(EngineLog::Contains("MsxPlus detected"));
    EXPECT_TRUE(EngineLog::Contains("SX Serial number SXPLUS0001"));
    for (const ScryonXSimRequest& r : Requests(scanner))
        EXPECT_NE(32, r.kind == SCRYONXSIM_REQ_CONTROL ? r.setup[1] : 0);
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(Connection, MsxWithUnconfiguredFpgaGetsItsBitstreamIn640ByteChunks) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX, "SXMSX00001");
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXMSX00001");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m); }));
    EXPECT_EQ(DWORD(3), State(id));
    std::vector<uint32_t> chunks;
    for (const ScryonXSimRequest& r : Requests(scanner))
        if (r.kind == SCRYONXSIM_REQ_CONTROL && r.setup[1] == 32)
            chunks.push_back(r.length);
    ASSERT_FALSE(chunks.empty());
    uint32_t total = 0;
    for (size_t k = 0; k < chunks.size(); ++k) {
        total += chunks[k];
        if (k + 1 < chunks.size()) {
            EXPECT_EQ(640u, chunks[k]) << k;
        }
    }
    EXPECT_LT(chunks.back(), 640u);
    EXPECT_EQ(69900u, total); // no AGP endorser, no full-step motor
    EXPECT_TRUE(EngineLog::Contains("fpgaProgramming(0)"));
}

TEST_F(Connection, WrongFirmwareLocksTheDeviceButAnnouncesIt) {
    // A Plus running the MSX firmware: the device table leaves it, the engine wants the Plus one.
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXOLDFW001", 0x02060000);
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXOLDFW001");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m); }));
    EXPECT_EQ(DWORD(10), State(id));
    const std::vector<uint32_t> exceptions = Exceptions();
    ASSERT_EQ(1u, exceptions.size());
    EXPECT_EQ(320u, exceptions[0]);
    EXPECT_TRUE(EngineLog::Contains("This library requires the MSX Fw ver. 3050206 (Actual is 2060000)!!"));
    // Locked, but still answering its queries.
    char text[64];
    EXPECT_EQ(0u, engine.devfunc012(id, text, sizeof text));
    EXPECT_EQ(269u, engine.devfunc003(id, text, sizeof text));
    EXPECT_EQ(269u, engine.devfunc031(id));
}

TEST_F(Connection, AnAbsentScannerTimesOutEveryTenSeconds) {
    ASSERT_TRUE(Create());
    StartUp("SXABSENT01");
    // 25 s of engine time; the time scale makes it 1.25 s.
    ASSERT_TRUE(EngineLog::WaitFor("Connection attempt timeout (# 2)"));
    EXPECT_TRUE(EngineLog::Contains("Connection attempt timeout (# 1)"));
    // Each exception reaches the application through the bridge, after its log line.
    ASSERT_TRUE(Messages::WaitFor([](auto& m) {
        return std::count_if(m.begin(), m.end(), [](const Message& x) { return x.id == WMPAR_SORTER_EXCEPTION; }) >= 2;
    }));
    const std::vector<uint32_t> exceptions = Exceptions();
    ASSERT_GE(exceptions.size(), 2u);
    EXPECT_EQ(315u, exceptions[0]); // document id 0 in the high half
    EXPECT_EQ(315u, exceptions[1]);
}

// A scanner that reports a packet size of neither host kind is let go again after each attempt, so
// that every retry asks afresh and a later StartUp finds it free.
TEST_F(Connection, AnUnknownPacketSizeLeavesTheScannerFreeForTheRetriesAndTheNextStartUp) {
    ScryonXSimConfig c;
    tolvan::usbtest::TheSim().DefaultConfig(&c);
    std::snprintf(c.serial, sizeof c.serial, "%s", "SXODDPK001");
    c.packetSize = 1024;
    uint32_t scanner = 0;
    ASSERT_EQ(1, tolvan::usbtest::TheSim().Attach(&c, &scanner));
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXODDPK001");
    ASSERT_TRUE(EngineLog::WaitFor("Unknown USB Host (1024)", 3));
    ASSERT_EQ(0u, engine.devfunc030(id));
    const size_t before = EngineLog::Count("Unknown USB Host (1024)");
    const DWORD again = StartUp("SXODDPK001");
    EXPECT_TRUE(EngineLog::WaitFor("Unknown USB Host (1024)", before + 2)) << "the next StartUp asks the scanner";
    EXPECT_FALSE(EngineLog::Contains("already connected to device"));
    EXPECT_FALSE(EngineLog::Contains("is already in use"));
    EXPECT_EQ(DWORD(1), State(again));
    EXPECT_FALSE(Connected(Messages::All()));
}

TEST_F(Connection, StandbyComesAndGoesWithTheStatusBit) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXSTANDBY1");
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXSTANDBY1");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m); }));
    ASSERT_EQ(0u, engine.devfunc031(id));
    ASSERT_EQ(1, TheSimExtra().SetStandby(scanner, 1));
    ASSERT_TRUE(WaitState(id, 7));
    ASSERT_EQ(1, TheSimExtra().SetStandby(scanner, 0));
    ASSERT_TRUE(WaitState(id, 5));
    ASSERT_TRUE(Messages::WaitFor([](auto& m) {
        int seen = 0;
        for (const Message& message : m)
            seen += message.id == WMPAR_STANDBY;
        return seen >= 2;
    }));
    std::vector<uint32_t> values;
    for (const Message& m : Messages::All())
        if (m.id == WMPAR_STANDBY)
            values.push_back(m.value);
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), values);
}

// A scanner that comes back still in standby is taken for one in standby: what the status word was
// before the scanner left says nothing about the new connection.
TEST_F(Connection, ScannerReconnectedInStandbyIsInStandby) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXSTANDBY3");
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXSTANDBY3");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m); }));
    ASSERT_EQ(0u, engine.devfunc031(id));
    ASSERT_EQ(1, TheSimExtra().SetStandby(scanner, 1));
    ASSERT_TRUE(WaitState(id, 7));
    ASSERT_EQ(1, tolvan::usbtest::TheSim().Replug(scanner));
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m, 2); }));
    ASSERT_TRUE(WaitState(id, 7)) << "state " << State(id);
    ASSERT_EQ(1, TheSimExtra().SetStandby(scanner, 0));
    ASSERT_TRUE(WaitState(id, 3));
    ASSERT_TRUE(Messages::WaitFor([](auto& m) {
        int seen = 0;
        for (const Message& message : m)
            seen += message.id == WMPAR_STANDBY;
        return seen >= 3;
    }));
    std::vector<uint32_t> values;
    for (const Message& m : Messages::All())
        if (m.id == WMPAR_STANDBY)
            values.push_back(m.value);
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 0}), values);
}

// While OffLine the standby bit only tells the application: the state stays OffLine.
TEST_F(Connection, StandbyWhileOffLineIsAnnouncedAndTheStateStays) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXSTANDBY2");
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXSTANDBY2");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m); }));
    auto offLine = EngineExport<Result (*)(DWORD)>("f19");
    ASSERT_NE(nullptr, offLine);
    ASSERT_EQ(0u, offLine(id));
    ASSERT_EQ(DWORD(6), State(id));
    ASSERT_EQ(1, TheSimExtra().SetStandby(scanner, 1));
    ASSERT_TRUE(Messages::WaitFor([](auto& m) {
        return std::any_of(m.begin(), m.end(), [](const Message& x) { return x.id == WMPAR_STANDBY; });
    }));
    ASSERT_EQ(1, TheSimExtra().SetStandby(scanner, 0));
    // A few polling periods with the bit gone: nothing more is told, the state never moved.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(DWORD(6), State(id));
    std::vector<uint32_t> values;
    for (const Message& m : Messages::All())
        if (m.id == WMPAR_STANDBY)
            values.push_back(m.value);
    EXPECT_EQ(std::vector<uint32_t>{1}, values);
    EXPECT_FALSE(EngineLog::Contains("State : DEVICESTANDBY Detected"));
}

// An FPGA that cannot be set up: exception 294, the scanner let go, a pause of 5 s (engine time),
// and the next connection, which succeeds.
TEST_F(Connection, FpgaThatCannotBeSetUpIsReportedAndTheConnectionTriedAgain) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXFPGA0001");
    // The identity reads the printer type through the same request first; the set-up after it fails.
    ScryonXSimFault fault;
    tolvan::usbtest::TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_STALL;
    fault.request = 25;
    fault.count = 1;
    fault.skip = 1;
    ASSERT_EQ(1, tolvan::usbtest::TheSim().AddFault(scanner, &fault));
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXFPGA0001");
    ASSERT_TRUE(EngineLog::WaitFor("FPGA Programming failed"));
    // The pause in the engine's own milliseconds: the tick count of each line's header.
    auto tickOf = [](const std::string& text) -> long long {
        for (const std::string& line : EngineLog::Lines()) {
            if (line.find(text) == std::string::npos)
                continue;
            const size_t open = line.find("] [");
            return open == std::string::npos ? -1 : std::atoll(line.c_str() + open + 3);
        }
        return -1;
    };
    const long long reported = tickOf("Reporting exception 294, for doc id 0");
    const long long failed = tickOf("FPGA Programming failed");
    ASSERT_GE(reported, 0);
    ASSERT_GE(failed, 0);
    EXPECT_GE(uint32_t(failed) - uint32_t(reported), 5000u) << "the 5 s pause before the next attempt (32-bit ticks)";
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m); }));
    EXPECT_TRUE(WaitState(id, 3));
    std::vector<int> order;
    for (const Message& m : Messages::All())
        if (m.id == WMPAR_SORTER_EXCEPTION || m.id == WMPAR_SORTER_DISCONNECTED || m.id == WMPAR_SORTER_CONNECTED)
            order.push_back(m.id);
    EXPECT_EQ((std::vector<int>{WMPAR_SORTER_EXCEPTION, WMPAR_SORTER_DISCONNECTED, WMPAR_SORTER_CONNECTED}), order);
    EXPECT_EQ(std::vector<uint32_t>{294}, Exceptions());
}

TEST_F(Connection, PulledOutScannerDisconnectsAndReconnectsWhenItComesBack) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXPULLED01");
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXPULLED01");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m); }));
    ASSERT_EQ(1, tolvan::usbtest::TheSim().Detach(scanner));
    ASSERT_TRUE(Messages::WaitFor([](auto& m) {
        return !m.empty() && m.back().id == WMPAR_SORTER_DISCONNECTED;
    }));
    EXPECT_EQ(DWORD(1), State(id));
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXPULLED01");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m, 2); }));
    EXPECT_TRUE(WaitState(id, 3));
}

// A valid flash image of the given version, with a recognisable parameter block.
std::vector<uint8_t> FlashImage(uint16_t version) {
    std::vector<uint8_t> image(131072, 0x5A);
    image[0x1D289] = 0x12; // baud rate: the unit's own, kept through the update
    image[0x1D28A] = 0x34;
    image[0x1D2CC] = 0xFF; // MICR gain and motors mode never programmed
    image[0x1D2D5] = 0xFF;
    image[0x1FFFA] = uint8_t(version >> 8);
    image[0x1FFFB] = uint8_t(version);
    const uint32_t crc = uint32_t(crc32(0, image.data(), 0x1FFFC));
    for (int i = 0; i < 4; ++i)
        image[0x1FFFC + i] = uint8_t(crc >> (8 * i));
    return image;
}

TEST_F(Connection, PlusWithOlderFlashIsRewrittenResetAndConnectsAgain) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXFLASH001");
    const std::vector<uint8_t> old = FlashImage(0x0800);
    ASSERT_EQ(1, TheSimExtra().WriteFlash(scanner, 0, old.data(), uint32_t(old.size())));
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("SXFLASH001");
    ASSERT_TRUE(EngineLog::WaitFor("FPGA update successfull!", 1, std::chrono::seconds(40)));
    ASSERT_TRUE(Messages::WaitFor([](auto& m) {
        bool disconnected = false;
        for (const Message& message : m) {
            if (message.id == WMPAR_SORTER_DISCONNECTED)
                disconnected = true;
            else if (disconnected && message.id == WMPAR_SORTER_CONNECTED)
                return true;
        }
        return false;
    }, std::chrono::seconds(40)));
    EXPECT_TRUE(WaitState(id, 3));
    EXPECT_TRUE(EngineLog::Contains("FPGA Version: OnBoard 0x0800, OnRAM 0x0FFF"));
    EXPECT_TRUE(EngineLog::Contains("Writing FLASH..."));
    EXPECT_TRUE(EngineLog::Contains("Reading FLASH..."));
    EXPECT_TRUE(EngineLog::Contains("resetBoard()"));

    std::vector<uint8_t> now(131072);
    ASSERT_EQ(1, TheSimExtra().ReadFlash(scanner, 0, now.data(), uint32_t(now.size())));
    EXPECT_EQ(0x0F, now[0x1FFFA]);
    EXPECT_EQ(0xFF, now[0x1FFFB]);
    EXPECT_EQ(0x12, now[0x1D289]); // the unit's parameters kept
    EXPECT_EQ(0x34, now[0x1D28A]);
    EXPECT_EQ(0, now[0x1D2CC]);    // unprogrammed MICR gain: the configured default
    EXPECT_EQ(0x11, now[0x1D2D5]) << "unprogrammed motors mode";
    EXPECT_EQ(uint32_t(crc32(0, now.data(), 0x1FFFC)),
              uint32_t(now[0x1FFFC] | now[0x1FFFD] << 8 | now[0x1FFFE] << 16 | uint32_t(now[0x1FFFF]) << 24));
    // The next connection finds nothing to update.
    EXPECT_TRUE(EngineLog::WaitFor("FPGA doesn't need update"));
}

TEST_F(Connection, CallbacksOfTwoDevicesNeverOverlap) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "1000000001");
    Attach(SCRYONXSIM_MODEL_MSX, "1000000002");
    std::atomic<int> inside{0}, most{0};
    Messages::hook = [&](const Message&) {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --inside;
    };
    ASSERT_TRUE(Create());
    StartUp("1000000001");
    StartUp("1000000002");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) {
        bool first = false, second = false;
        for (const Message& message : m) {
            first |= message.id == WMPAR_SORTER_CONNECTED && message.serial == "1000000001";
            second |= message.id == WMPAR_SORTER_CONNECTED && message.serial == "1000000002";
        }
        return first && second;
    })) << [] {
        std::string text;
        for (const std::string& line : EngineLog::Lines())
            if (line.find("SN:SXTWIN") != std::string::npos && line.find("  0") == std::string::npos)
                text += line.substr(line.find("->")) + "\n";
        return text;
    }();
    EXPECT_EQ(0u, engine.devfunc030(1));
    EXPECT_EQ(0u, engine.devfunc030(2));
    EXPECT_EQ(1, most.load());
    Messages::hook = nullptr;
}

// The application asks for the scanner's identity while the polling thread connects it, again and
// again: each answer is a whole text, the serial given or the one the scanner holds, the firmware
// version the scanner's (under ThreadSanitizer the texts' writes and reads race here).
TEST_F(Connection, IdentityQueriedWhileTheScannerConnectsIsAlwaysAWholeText) {
    // Two pockets with reversibility: an identity the device takes whole.
    const uint8_t reversible = 1;
    auto attach = [&] {
        const uint32_t attached = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3600000001");
        EXPECT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(attached, 18, &reversible, 1));
        return attached;
    };
    uint32_t scanner = attach();
    ASSERT_TRUE(Create());
    // Any scanner: the device takes the serial of the one it finds.
    const DWORD id = StartUp("0");
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, versions{0};
    std::thread queries([&] {
        while (!done.load()) {
            char serial[16] = {}, version[40] = {};
            if (engine.devfunc012(id, serial, sizeof serial) != 0 ||
                (std::strcmp(serial, "0") != 0 && std::strcmp(serial, "3600000001") != 0))
                ++wrong;
            const Result r = engine.devfunc003(id, version, sizeof version);
            if (r == 0 && version[0] != '\0')
                ++versions;
            else if (r != 0 && r != 269)
                ++wrong;
        }
    });
    for (size_t round = 1; round <= 4; ++round) {
        ASSERT_TRUE(Messages::WaitFor([&](auto& m) { return Connected(m, round); })) << round;
        ASSERT_TRUE(WaitState(id, 3));
        ASSERT_EQ(1, tolvan::usbtest::TheSim().Detach(scanner));
        scanner = attach();
    }
    done = true;
    queries.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(versions.load(), 0);
    char serial[16] = {};
    ASSERT_EQ(0u, engine.devfunc012(id, serial, sizeof serial));
    EXPECT_STREQ("3600000001", serial);
}

TEST_F(Connection, ShutDownFromInsideTheCallbackReturns) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXINSIDE01");
    std::atomic<int> answered{-1};
    std::atomic<DWORD> target{0};
    Messages::hook = [&](const Message& m) {
        if (m.id == WMPAR_SORTER_CONNECTED && answered.load() == -1)
            answered = int(engine.devfunc030(target.load()));
    };
    ASSERT_TRUE(Create());
    target = StartUp("SXINSIDE01");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answered.load() == -1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0, answered.load());
    DWORD state = 0;
    EXPECT_EQ(267u, engine.devfunc027(target.load(), &state));
    // The device went on the user thread, which ends once the callback has returned.
    const std::vector<std::string> lines = EngineLog::Lines();
    const auto at = [&](const char* text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const auto context = at("~SorterDevice destructor has been called from user thread context");
    ASSERT_NE(lines.end(), context);
    EXPECT_LT(context, at("~SorterDevice delete mEventLog"));
    EXPECT_EQ(1u, EngineLog::Count("~SorterDevice destructor has been called from user thread context"));
    Messages::hook = nullptr;
}

// A scanner found on the bus that stops answering somewhere in its connection: every read left in
// the sequence would wait its whole bound (10 s of engine time, 0.5 s here), some fifty of them. A
// ShutDown ends after the read under way and the host disconnection, reports no fault of the
// scanner for the steps it leaves, and announces the disconnection.
TEST_F(Connection, ShutDownOfAScannerFallenSilentWhileItConnectsEndsAfterTheReadUnderWay) {
    struct Case {
        const char* where;
        uint32_t answered; // requests of the connection answered before the silence
    } const cases[] = {{"at the firmware read", 0},          {"in the E2PROM dump", 30},
                       {"in the identity reads", 70},        {"while the sorter parameters are restored", 140},
                       {"in the configuration records", 160}};
    ASSERT_TRUE(Create());
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        char serial[16];
        std::snprintf(serial, sizeof serial, "SXSILENT%02d", ++k);
        tolvan::usbtest::TheSim().Reset();
        Messages::Clear();
        EngineLog::Clear();
        const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, serial);
        // Listed once the device table has read its serial number: the table asks nothing after.
        bool listed = false;
        for (int tries = 0; tries < 2000 && !listed; ++tries) {
            SKAPI_USB_DEVICE list[4] = {};
            unsigned int count = 0;
            ASSERT_EQ(0u, engine.devfunc071(list, 4, &count));
            listed = count == 1 && std::strcmp(list[0].SerialNumber, serial) == 0;
            if (!listed)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(listed);
        ScryonXSimFault fault;
        tolvan::usbtest::TheSim().DefaultFault(&fault);
        fault.kind = SCRYONXSIM_FAULT_NO_ANSWER;
        fault.count = 0; // until cleared
        fault.skip = c.answered;
        ASSERT_EQ(1, tolvan::usbtest::TheSim().AddFault(scanner, &fault));
        auto requests = [&] {
            uint32_t n = 0;
            tolvan::usbtest::TheSim().GetRequestCount(scanner, &n);
            return n;
        };
        const uint32_t before = requests();
        const DWORD id = StartUp(serial);
        // The first request without an answer has run out its bound.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (requests() <= before + c.answered && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GT(requests(), before + c.answered);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0u, engine.devfunc030(id));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(5))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_TRUE(EngineLog::Contains("Connection sequence stopped: the device is shutting down"));
        EXPECT_FALSE(EngineLog::Contains("Reporting exception"));
        EXPECT_EQ(0u, Messages::Count(WMPAR_SORTER_CONNECTED));
        EXPECT_EQ(0u, Messages::Count(WMPAR_SORTER_EXCEPTION));
        EXPECT_EQ(1u, Messages::Count(WMPAR_SORTER_DISCONNECTED));
    }
}

class OcrLibrary : public EngineTest {
protected:
    void Use(const std::string& variant) {
        setenv("PELLIX_TOLVAN_LIBDIR", (std::string(LUMOC_STANDIN_ROOT) + "/" + variant).c_str(), 1);
        setenv("PELLIX_TOLVAN_OCR_MODEL_ROOT", (home() / "etc").c_str(), 1);
        std::filesystem::create_directories(home() / "etc" / "model_e13b");
    }
    void TearDown() override {
        EngineTest::TearDown();
        setenv("PELLIX_TOLVAN_LIBDIR", SCRYONXSIM_DIR, 1);
        unsetenv("PELLIX_TOLVAN_OCR_MODEL_ROOT");
    }
};

TEST_F(OcrLibrary, EngineRunsWithoutTheOcrLibrary) {
    setenv("PELLIX_TOLVAN_LIBDIR", (home() / "nothing-here").c_str(), 1);
    ASSERT_TRUE(Create());
    EXPECT_TRUE(EngineLog::Contains("OcrEngineLoad->setOCRLoaded(0)"));
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXNOOCR001");
    StartUp("SXNOOCR001");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return !m.empty(); }));
    EXPECT_TRUE(EngineLog::Contains("OCR Engine StartUp returned"));
}

TEST_F(OcrLibrary, EngineLoadsTheOcrLibraryAndStartsItsSessions) {
    Use("full");
    ASSERT_TRUE(Create());
    EXPECT_TRUE(EngineLog::Contains("OcrEngineLoad->setOCRLoaded(1)"));
    StartUp("SXOCR00001");
    EXPECT_TRUE(EngineLog::WaitFor("OCR Engine StartUp returned 0"));
}

TEST_F(OcrLibrary, OcrLibraryWithoutAnEntryFailsOnlyTheDeviceStartUpOfOcr) {
    Use("ocr_open_session");
    ASSERT_TRUE(Create());
    EXPECT_TRUE(EngineLog::Contains("OcrEngineLoad->setOCRLoaded(1)"));
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXOCR00002");
    const DWORD id = StartUp("SXOCR00002");
    EXPECT_TRUE(EngineLog::WaitFor("OCR Engine StartUp returned -8"));
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return !m.empty() && m.back().id == WMPAR_SORTER_CONNECTED; }));
    EXPECT_EQ(DWORD(3), State(id));
}

} // namespace

namespace {

TEST_F(Connection, TeardownReleasesDevicesStillConnected) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "1000000011");
    ASSERT_TRUE(Create());
    StartUp("1000000011");
    StartUp("1000000012"); // never attached: still trying to connect
    ASSERT_TRUE(Messages::WaitFor([](auto& m) { return Connected(m); }));
    EXPECT_EQ(1u, engine.devfunc102(nullptr));
    created = false;
    EXPECT_TRUE(EngineLog::Contains("~MsxApp: delete SorterDevice[1]"));
    EXPECT_TRUE(EngineLog::Contains("~MsxApp: delete SorterDevice[2]"));
    EXPECT_TRUE(EngineLog::Contains("SORTER_DISCONNECTED"));
}

} // namespace
