// The USB driver layer over the simulated Scryon X: arrivals and removals, transfers, stall
// clearing and the stop, each through the real layer thread and the real simulator library.

#include "OsTestSupport.h"
#include "TolvanUsbIds.h"
#include "UsbTestSupport.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <thread>

namespace tolvan::usbtest {
namespace {

using tolvan::test::LogCapture;

class UsbLayer : public SimTest {};

// The layer serves the bus once this line is logged: every device present has been added.
bool WaitForLine(const LogCapture& log, const char* line) {
    for (int i = 0; i < 2000 && !log.contains(line); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return log.contains(line);
}

TEST_F(UsbLayer, ReportsAScannerPresentBeforeTheStartOnItsOwnThread) {
    uint32_t scanner = AttachScanner();
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_EQ(0u, layer.result());
    ASSERT_TRUE(recorder.waitFor(1));
    auto events = recorder.events();
    ASSERT_EQ(1u, events.size());
    EXPECT_NE(std::this_thread::get_id(), events[0].thread);
    EXPECT_EQ(kScryonXVendorId, events[0].info.vendorId);
    EXPECT_EQ(kScryonXScannerProductId, events[0].info.productId);
    EXPECT_EQ(0, events[0].info.interfaceNumber);
    EXPECT_EQ(0, events[0].info.alternateSetting);
    unsigned int size = 0;
    EXPECT_EQ(0u, cmnUsbDriverGetMaximumPacketSize(events[0].device, &size));
    EXPECT_EQ(512u, size);
    std::vector<uint8_t> serial(10);
    EXPECT_EQ(0u, ReadControl(events[0].device, 34, 32, 0, serial));
    EXPECT_EQ("SX00000001", std::string(serial.begin(), serial.end()));
    (void)scanner;
}

TEST_F(UsbLayer, ReportsEachProductIdWithItsOwnRecordAndPacketSize) {
    Recorder recorder;
    Layer layer(recorder);
    ScryonXSimConfig loader = PlusConfig("SXLOADER01");
    loader.loader = 1;
    loader.packetSize = 64;
    AttachScanner(&loader);
    AttachScanner();
    ASSERT_TRUE(recorder.waitFor(2));
    auto events = recorder.events();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(kScryonXLoaderProductId, events[0].info.productId);
    EXPECT_EQ(kScryonXScannerProductId, events[1].info.productId);
    unsigned int size = 0;
    EXPECT_EQ(0u, cmnUsbDriverGetMaximumPacketSize(events[0].device, &size));
    EXPECT_EQ(64u, size);
}

TEST_F(UsbLayer, SkipsDevicesItCannotOpenOrConfigureAndSeizesHeldOnes) {
    LogCapture log;
    struct Case {
        uint32_t flags;
        bool reported;
        const char* line;
    } cases[] = {
        {SCRYONXSIM_HELD_BY_OTHER, true, "device is already opened, try to seize it..."},
        {SCRYONXSIM_HELD_BY_OTHER | SCRYONXSIM_SEIZE_FAILS, false, "unable to open device: "},
        {SCRYONXSIM_NO_CONFIGURATION, false, "unable to configure device: ffffffff"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.line);
        TheSim().Reset();
        log.clear();
        ScryonXSimConfig config = PlusConfig();
        config.flags = entry.flags;
        AttachScanner(&config);
        Recorder recorder;
        {
            Layer layer(recorder);
            EXPECT_TRUE(WaitForLine(log, "start the CFRunLoopRun()"));
        }
        EXPECT_EQ(entry.reported ? 1u : 0u, recorder.events().size());
        EXPECT_TRUE(log.contains(entry.line));
    }
}

TEST_F(UsbLayer, ServesAThirtyThirdDeviceWithoutATableEntry) {
    LogCapture log;
    for (int i = 0; i < 33; ++i) {
        char serial[11];
        std::snprintf(serial, sizeof(serial), "SX%08d", i + 1);
        ScryonXSimConfig config = PlusConfig(serial);
        AttachScanner(&config);
    }
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_TRUE(recorder.waitFor(33));
    EXPECT_EQ(32u, log.count("to global device table"));
    EXPECT_TRUE(log.contains("(32/32)"));
    auto events = recorder.events();
    std::vector<uint8_t> serial(10);
    EXPECT_EQ(0u, ReadControl(events[32].device, 34, 32, 0, serial));
    EXPECT_EQ("SX00000033", std::string(serial.begin(), serial.end()));
}

TEST_F(UsbLayer, GathersABulkReadThatArrivesInShorterPackets) {
    LogCapture log;
    uint32_t scanner = AttachScanner();
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_TRUE(recorder.waitFor(1));
    auto device = recorder.events()[0].device;
    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_PIPE_CHUNK;
    fault.pipe = 4;
    fault.value = 3000;
    ASSERT_EQ(1, TheSim().AddFault(scanner, &fault));
    // One block of the front side (selector 1), then the bulk read on pipe reference 4.
    std::vector<uint8_t> ack(1);
    ASSERT_EQ(0u, ReadControl(device, 39, 1, 1, ack));
    std::vector<uint8_t> buffer(8192);
    unsigned int moved = 0;
    log.clear();
    EXPECT_EQ(0u, cmnUsbDriverTransferBulk(device, 4, 1, buffer.data(), 8192, &moved, 10000));
    EXPECT_EQ(8192u, moved);
    EXPECT_EQ(3u, log.count("cmnUsbDriverTransferBulk: ReadPipe["));
    EXPECT_TRUE(log.contains("ReadPipe[2] (0x4) return 0x00000000 for transfer 2192 of 8192 bytes"));
}

TEST_F(UsbLayer, SilentPipeEndsWithTheTimeOutStatusAndTheBytesSoFar) {
    uint32_t scanner = AttachScanner();
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_TRUE(recorder.waitFor(1));
    auto device = recorder.events()[0].device;
    // One MICR block of 128 bytes is there; the host asks for two.
    std::vector<uint8_t> ack(1);
    ASSERT_EQ(0u, ReadControl(device, 39, 0, 1, ack));
    std::vector<uint8_t> buffer(256);
    unsigned int moved = 0;
    EXPECT_EQ(TOLVAN_USB_TIMEOUT, cmnUsbDriverTransferBulk(device, 1, 1, buffer.data(), 256, &moved, 2000));
    EXPECT_EQ(128u, moved);

    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_SILENT_PIPE;
    fault.pipe = 3;
    ASSERT_EQ(1, TheSim().AddFault(scanner, &fault));
    ASSERT_EQ(0u, ReadControl(device, 39, 2, 1, ack));
    buffer.assign(8192, 0);
    EXPECT_EQ(TOLVAN_USB_TIMEOUT, cmnUsbDriverTransferBulk(device, 3, 1, buffer.data(), 8192, &moved, 2000));
    EXPECT_EQ(0u, moved);
}

TEST_F(UsbLayer, ShortOrOverlongControlReadsAnswer374WithTheCountMoved) {
    uint32_t scanner = AttachScanner();
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_TRUE(recorder.waitFor(1));
    auto device = recorder.events()[0].device;
    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_SHORT_ANSWER;
    fault.request = 34;
    fault.count = 1;
    fault.value = 1;
    ASSERT_EQ(1, TheSim().AddFault(scanner, &fault));
    std::vector<uint8_t> serial(10);
    unsigned int received = 0;
    EXPECT_EQ(374u, ReadControl(device, 34, 32, 0, serial, &received));
    EXPECT_EQ(9u, received);
    fault.kind = SCRYONXSIM_FAULT_LONG_ANSWER;
    ASSERT_EQ(1, TheSim().AddFault(scanner, &fault));
    EXPECT_EQ(374u, ReadControl(device, 34, 32, 0, serial, &received));
    EXPECT_EQ(0u, ReadControl(device, 34, 32, 0, serial, &received));
    EXPECT_EQ(10u, received);
}

TEST_F(UsbLayer, AcceptsAOneByteAnswerToAFourByteRequestWhenTheBufferSaysOne) {
    AttachScanner();
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_TRUE(recorder.waitFor(1));
    auto device = recorder.events()[0].device;
    // The double-feed result: wLength 4, exactly one byte accepted.
    std::vector<uint8_t> setup = SetupPacket(0xC0, 64, 0, 0, 4);
    uint8_t result[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    unsigned int moved = 0;
    EXPECT_EQ(0u, cmnUsbDriverTransferDefaultPipe(device, 1, result, 1, &moved, setup.data(), 10000));
    EXPECT_EQ(1u, moved);
    EXPECT_EQ(0xBB, result[1]);
}

TEST_F(UsbLayer, ClearsPipesZeroThroughTheNumberOfEndpoints) {
    ScryonXSimConfig config = PlusConfig();
    config.flags = SCRYONXSIM_TWO_ENDPOINTS;
    uint32_t scanner = AttachScanner(&config);
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_TRUE(recorder.waitFor(1));
    TheSim().ClearRequests(scanner);
    EXPECT_EQ(0u, cmnUsbDriverClearAllPipesBothEnds(recorder.events()[0].device));
    std::vector<int> pipes;
    for (const ScryonXSimRequest& request : Requests(scanner))
        if (request.kind == SCRYONXSIM_REQ_CLEAR_STALL)
            pipes.push_back(request.pipe);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), pipes);
}

TEST_F(UsbLayer, DeviceWithoutTheWantedInterfaceIsListedButHasNoBulkPipes) {
    ScryonXSimConfig config = PlusConfig();
    config.flags = SCRYONXSIM_NO_INTERFACE0;
    AttachScanner(&config);
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_TRUE(recorder.waitFor(1));
    auto device = recorder.events()[0].device;
    std::vector<uint8_t> serial(10);
    EXPECT_EQ(0u, ReadControl(device, 34, 32, 0, serial));
    uint8_t buffer[64];
    unsigned int moved = 0;
    EXPECT_EQ(374u, cmnUsbDriverTransferBulk(device, 1, 1, buffer, 64, &moved, 100));
    EXPECT_EQ(374u, cmnUsbDriverClearPipesBothEnds(device, 1));
    // Selecting the interface that is there gives the pipes.
    EXPECT_EQ(0u, cmnUsbDriverSetInterface(device, 1, 0));
    EXPECT_EQ(0u, cmnUsbDriverClearPipesBothEnds(device, 1));
}

TEST_F(UsbLayer, StopsRightAfterStartAndReleasesDevicesWithoutDetach) {
    AttachScanner();
    for (int round = 0; round < 20; ++round) {
        Recorder recorder;
        {
            Layer layer(recorder);
            ASSERT_EQ(0u, layer.result());
            if (round % 2 == 1) {
                ASSERT_TRUE(recorder.waitFor(1));
            }
        }
        for (const auto& event : recorder.events())
            EXPECT_TRUE(event.attach);
    }
    EXPECT_EQ(0, TheSim().SessionCount());
}

TEST_F(UsbLayer, AnswersNullHandlesWith374) {
    unsigned int size = 0;
    uint8_t setup[8] = {0xC0, 34, 0, 0, 0, 0, 1, 0};
    uint8_t byte = 0;
    EXPECT_EQ(374u, cmnUsbDriverGetMaximumPacketSize(nullptr, &size));
    EXPECT_EQ(374u, cmnUsbDriverTransferDefaultPipe(nullptr, 1, &byte, 1, &size, setup, 100));
    EXPECT_EQ(374u, cmnUsbDriverTransferBulk(nullptr, 1, 1, &byte, 1, &size, 100));
    EXPECT_EQ(374u, cmnUsbDriverClearAllPipesBothEnds(nullptr));
    EXPECT_EQ(374u, cmnUsbDriverResetDevice(nullptr, 0));
    EXPECT_EQ(374u, cmnUsbDriverSetInterface(nullptr, 0, 0));
    cmnUsbDriverUninit(nullptr);
}

TEST_F(UsbLayer, ReEnumeratedDeviceLeavesAndComesBackAsANewRecord) {
    AttachScanner();
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_TRUE(recorder.waitFor(1));
    auto first = recorder.events()[0].device;
    EXPECT_EQ(0u, cmnUsbDriverResetDevice(first, 0));
    ASSERT_TRUE(recorder.waitFor(2, 1));
    auto events = recorder.events();
    ASSERT_EQ(3u, events.size());
    EXPECT_FALSE(events[1].attach);
    EXPECT_EQ(first, events[1].device);
    EXPECT_TRUE(events[2].attach);
    std::vector<uint8_t> serial(10);
    EXPECT_EQ(0u, ReadControl(events[2].device, 34, 32, 0, serial));
}

// A transfer waiting on a pipe when the scanner leaves ends at once; the record stays valid for
// it, and transfers after the removal answer 374. The scanner leaves a while after the read has
// reached it (a flag raised before the call cannot tell that the read is waiting: a read that
// starts only after the removal rightly answers 374), with control transfers going on beside it.
TEST_F(UsbLayer, RemovalDuringATransferEndsItCleanly) {
    for (int round = 0; round < 5; ++round) {
        TheSim().Reset();
        uint32_t scanner = AttachScanner();
        Recorder recorder;
        Layer layer(recorder);
        ASSERT_TRUE(recorder.waitFor(1));
        auto device = recorder.events()[0].device;
        ScryonXSimFault fault;
        TheSim().DefaultFault(&fault);
        fault.kind = SCRYONXSIM_FAULT_DETACH;
        fault.pipe = 3;
        fault.count = 1;
        fault.value = uint32_t(round * 3);
        ASSERT_EQ(1, TheSim().AddFault(scanner, &fault));
        std::atomic<unsigned int> status{0};
        std::thread reader([&] {
            std::vector<uint8_t> buffer(8192);
            unsigned int moved = 0;
            status = cmnUsbDriverTransferBulk(device, 3, 1, buffer.data(), 8192, &moved, 10000);
        });
        std::thread controller([&] {
            for (int i = 0; i < 50; ++i) {
                std::vector<uint8_t> serial(10);
                ReadControl(device, 34, 32, 0, serial);
            }
        });
        reader.join();
        controller.join();
        EXPECT_EQ(TOLVAN_USB_NO_DEVICE, status.load());
        ASSERT_TRUE(recorder.waitFor(1, 1));
        EXPECT_EQ(0, TheSim().IsAttached(scanner));
        std::vector<uint8_t> serial(10);
        EXPECT_EQ(374u, ReadControl(device, 34, 32, 0, serial));
    }
}

// Each scanner that arrives after another has left gets a handle of its own: the handles of the
// scanners gone answer 374 and never reach the one on the bus now.
TEST_F(UsbLayer, HandleOfARemovedScannerNeverReachesAScannerThatArrivesAfterIt) {
    Recorder recorder;
    Layer layer(recorder);
    std::vector<CMN_USBDRIVER_DEVICE_HANDLE> gone;
    for (int round = 0; round < 4; ++round) {
        char serial[11];
        std::snprintf(serial, sizeof(serial), "SX%08d", round + 1);
        ScryonXSimConfig config = PlusConfig(serial);
        uint32_t scanner = AttachScanner(&config);
        ASSERT_TRUE(recorder.waitFor(size_t(round + 1), size_t(round)));
        CMN_USBDRIVER_DEVICE_HANDLE device = recorder.events().back().device;
        std::vector<uint8_t> read(10);
        ASSERT_EQ(0u, ReadControl(device, 34, 32, 0, read));
        EXPECT_EQ(serial, std::string(read.begin(), read.end()));
        for (CMN_USBDRIVER_DEVICE_HANDLE old : gone) {
            EXPECT_NE(old, device);
            unsigned int size = 0;
            EXPECT_EQ(374u, ReadControl(old, 34, 32, 0, read));
            EXPECT_EQ(374u, cmnUsbDriverGetMaximumPacketSize(old, &size));
        }
        ASSERT_TRUE(TheSim().Detach(scanner));
        ASSERT_TRUE(recorder.waitFor(size_t(round + 1), size_t(round + 1)));
        gone.push_back(device);
    }
}

TEST_F(UsbLayer, ScannerThatLeavesInTheMiddleOfABulkReadEndsIt) {
    uint32_t scanner = AttachScanner();
    Recorder recorder;
    Layer layer(recorder);
    ASSERT_TRUE(recorder.waitFor(1));
    auto device = recorder.events()[0].device;
    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_DETACH;
    fault.pipe = 3;
    fault.count = 1;
    fault.value = 100;
    ASSERT_EQ(1, TheSim().AddFault(scanner, &fault));
    std::vector<uint8_t> buffer(8192);
    unsigned int moved = 0;
    EXPECT_EQ(TOLVAN_USB_NO_DEVICE, cmnUsbDriverTransferBulk(device, 3, 1, buffer.data(), 8192, &moved, 10000));
    EXPECT_EQ(0u, moved);
    ASSERT_TRUE(recorder.waitFor(1, 1));
    EXPECT_EQ(0, TheSim().IsAttached(scanner));
}

// The setting is read once per loaded simulator, so a child process of its own tries it.
TEST(UsbLayerScenario, ScannersOfTheScenarioSettingArriveAtTheStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = testing::TempDir() + "scryonx-scenario-" + std::to_string(getpid()) + ".ini";
    {
        std::ofstream file(path);
        file << "[Scanner1]\nSerial=SCENARIO01\n[Scanner2]\nModel=MSX\nSerial=SCENARIO02\n";
    }
    EXPECT_EXIT(
        {
            setenv("PELLIX_SCRYONX_SIM_SCENARIO", path.c_str(), 1);
            Recorder recorder;
            bool both = false;
            {
                Layer layer(recorder);
                both = recorder.waitFor(2);
            }
            std::_Exit(both && recorder.events().size() == 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    std::remove(path.c_str());
}

TEST(UsbLayerLibusb, StartsAndStopsWithNoScanner) {
    const char* previous = std::getenv("PELLIX_TOLVAN_USB");
    std::string saved = previous != nullptr ? previous : "";
    unsetenv("PELLIX_TOLVAN_USB");
    Recorder recorder;
    {
        Layer layer(recorder);
        EXPECT_EQ(0u, layer.result());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    setenv("PELLIX_TOLVAN_USB", saved.c_str(), 1);
    // No real Scryon X is on this machine's bus: nothing was reported.
    EXPECT_TRUE(recorder.events().empty());
}

} // namespace
} // namespace tolvan::usbtest
