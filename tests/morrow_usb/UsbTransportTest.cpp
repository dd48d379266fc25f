// The command-block transport over the simulated MR-T4: framing, both protocols, status handling,
// faults and their recovery, opening and enumeration.

#include "FifoReleaser.h"
#include "UsbTestSupport.h"

#include "MRT4SimCommands.h"
#include "MorrowUsbIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <dlfcn.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <chrono>
#include <thread>

namespace {

constexpr uint8_t kTestUnitReady[12] = {};
char kTur[6] = {0, 0, 0, 0, 0, 0};

std::vector<uint8_t> Head(const MRT4SimLogEntry& e, int n) {
    return std::vector<uint8_t>(e.head, e.head + std::min(n, e.actual));
}

class UsbTransport : public ::testing::Test {
protected:
    MrlUsbLibrary& lib = MrlUsbLibrary::Get();
    IMrlUSBLinux2* usb = nullptr;

    void Attach(uint8_t protocol, uint16_t product = 0, bool kernelDriver = false) {
        MRT4SimConfig config{};
        lib.defaultConfig(&config);
        config.protocol = protocol;
        if (product != 0)
            config.productId = product;
        config.kernelDriver = kernelDriver ? 1 : 0;
        lib.attach(&config);
        lib.clearFaults();
    }
    // A transport opened on the attached device, with the request log and the debug log emptied.
    void Open(const char* model = "MR-T4") {
        ASSERT_EQ(lib.create2(&usb), 0);
        ASSERT_EQ(usb->init(const_cast<char*>(model)), 0);
        lib.clearLog();
        lib.ClearLogText();
    }
    void Fault(int kind, int stage, int opcode = -1, int skip = 0, int count = 1, int value = 0) {
        MRT4SimFault f{kind, stage, opcode, skip, count, value};
        ASSERT_EQ(lib.addFault(&f), 0);
    }
    std::vector<MRT4SimLogEntry> Transfers() {
        std::vector<MRT4SimLogEntry> out;
        for (const auto& e : lib.Requests())
            if (e.kind == MRT4SIM_LOG_BULK_OUT || e.kind == MRT4SIM_LOG_BULK_IN)
                out.push_back(e);
        return out;
    }
    int CommandBlocks() {
        int n = 0;
        for (const auto& e : Transfers())
            n += e.kind == MRT4SIM_LOG_BULK_OUT && e.length == 24;
        return n;
    }
    void TearDown() override {
        if (usb != nullptr) {
            EXPECT_EQ(usb->Release(), 0);
        }
        lib.clearFaults();
        EXPECT_EQ(lib.openHandles(), 0);
    }
};

TEST_F(UsbTransport, TestUnitReadyIsOneCommandBlockAndTheStatusesOfEachProtocol) {
    const std::vector<uint8_t> block = {0, 0, 0, 0x14, 0, 1, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t protocol : {0, 1}) {
        SCOPED_TRACE(int(protocol));
        Attach(protocol);
        Open();
        EXPECT_EQ(usb->exec_none(kTur, 6), 0);
        const auto t = Transfers();
        const std::vector<int> lengths = protocol ? std::vector<int>{24, 8, 8} : std::vector<int>{24, 4};
        ASSERT_EQ(t.size(), lengths.size());
        EXPECT_EQ(t[0].endpoint, 0x01);
        EXPECT_EQ(Head(t[0], 24), block);
        for (size_t i = 1; i < t.size(); ++i) {
            EXPECT_EQ(t[i].endpoint, 0x81);
            EXPECT_EQ(t[i].actual, lengths[i]);
        }
        usb->Release();
        usb = nullptr;
    }
    (void)kTestUnitReady;
}

TEST_F(UsbTransport, AWriteSendsTheDataHeaderAndTheDataInOneTransfer) {
    std::vector<char> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 1);
    char cdb[10] = {MRT4_OP_WRITE10, 0, 0, 0, 0, 0, 0, 0, 100, 0};
    const std::vector<uint8_t> header = {0, 0, 0, 0x6C, 0, 2, 0xB0, 0, 0, 0, 0, 0};
    for (uint8_t protocol : {0, 1}) {
        SCOPED_TRACE(int(protocol));
        Attach(protocol);
        Open();
        EXPECT_EQ(usb->exec_write(cdb, 10, data.data(), 100), 0);
        const auto t = Transfers();
        auto write = std::find_if(t.begin(), t.end(), [](const auto& e) { return e.length == 112; });
        ASSERT_NE(write, t.end());
        EXPECT_EQ(write->endpoint, 0x01);
        EXPECT_EQ(Head(*write, 12), header);
        std::vector<uint8_t> received(200);
        ASSERT_EQ(lib.lastWrite(received.data(), 200), 100);
        EXPECT_EQ(std::memcmp(received.data(), data.data(), 100), 0);
        usb->Release();
        usb = nullptr;
    }
}

TEST_F(UsbTransport, WritesUpToTheBufferAreSentAndLongerOnesFailWithoutTraffic) {
    Attach(1);
    Open();
    std::vector<char> data(10245, 'x');
    char cdb[10] = {MRT4_OP_WRITE10, 0, 0, 0, 0, 0, 0, 0x28, 0x04, 0};
    EXPECT_EQ(usb->exec_write(cdb, 10, data.data(), 10244), 0);
    EXPECT_EQ(lib.lastWrite(nullptr, 0), 10244);
    lib.clearLog();
    EXPECT_EQ(usb->exec_write(cdb, 10, data.data(), 10245), kMrlUsbFail);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_NE(lib.LogText().find("ERROR: not supported command! data size = 10245"), std::string::npos);
}

TEST_F(UsbTransport, FirstStatusOneSendsTheCommandBlockAgainWithABound) {
    Attach(1);
    Open();
    Fault(MRT4SIM_FAULT_STATUS, MRT4SIM_STAGE_FIRST_STATUS, 0x00, 0, 2, 1);
    EXPECT_EQ(usb->exec_none(kTur, 6), 0);
    EXPECT_EQ(CommandBlocks(), 3);

    lib.clearLog();
    Fault(MRT4SIM_FAULT_STATUS, MRT4SIM_STAGE_FIRST_STATUS, 0x00, 0, 1000, 1);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
    EXPECT_EQ(CommandBlocks(), 101);
}

TEST_F(UsbTransport, StatusWordsDecideTheResultAndWhatIsLogged) {
    struct Case {
        int stage, value;
        bool logged;
        const char* line;
    } cases[] = {
        {MRT4SIM_STAGE_FINAL_STATUS, 2, false, "scanner_status is"},
        {MRT4SIM_STAGE_FINAL_STATUS, 5, true, "scanner_status is 5 "},
        {MRT4SIM_STAGE_FIRST_STATUS, 3, false, "scanner_status is"},
    };
    Attach(1);
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        lib.ClearLogText();
        Fault(MRT4SIM_FAULT_STATUS, c.stage, 0x00, 0, 1, c.value);
        EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
        EXPECT_EQ(lib.LogText().find(c.line) != std::string::npos, c.logged);
        EXPECT_EQ(usb->exec_none(kTur, 6), 0) << "the next command goes through";
    }
    lib.ClearLogText();
    Fault(MRT4SIM_FAULT_ERROR_BIT, MRT4SIM_STAGE_FIRST_STATUS, 0x00, 0, 1, 9);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
    EXPECT_NE(lib.LogText().find("error(9) "), std::string::npos);
    EXPECT_NE(lib.LogText().find(" MrlUSB_libusb"), std::string::npos);
}

TEST_F(UsbTransport, ReadsTakeWhatTheSecondProtocolAnnouncesAndExactlyTheLengthInTheFirst) {
    char inquiry[6] = {MRT4_OP_INQUIRY, 0, 0, 0, MRT4_INQUIRY_LENGTH, 0};
    std::array<char, 100> buffer{};
    Attach(1);
    Open();
    EXPECT_EQ(usb->exec_read(inquiry, 6, buffer.data(), 100), 0);
    EXPECT_EQ(std::string(buffer.data() + 8, 6), "MORROW");
    auto t = Transfers();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[2].length, MRT4_INQUIRY_LENGTH) << "only the announced bytes are asked for";
    usb->Release();

    Attach(0);
    Open();
    EXPECT_EQ(usb->exec_read(inquiry, 6, buffer.data(), MRT4_INQUIRY_LENGTH), 0);
    lib.ClearLogText();
    EXPECT_EQ(usb->exec_read(inquiry, 6, buffer.data(), 100), kMrlUsbFail);
    EXPECT_NE(lib.LogText().find("ERROR:actual!=data_size: return_size is 36, data_size is  100"), std::string::npos);
}

// Without a byte count in its statuses, a device on the first protocol answers a read with exactly
// the length its command block asks for, cut or filled out with zero bytes; on the second it
// announces what it has and the transport takes that.
TEST_F(UsbTransport, ReadsOfShorterAnswersSucceedOnBothProtocols) {
    const std::string line = "<100000001<123456789001:";
    struct Case {
        const char* name;
        std::vector<char> cdb;
        long asked;
        std::string expected; // the answer's bytes on the first protocol
        long announced;       // the bytes the second protocol announces
    };
    const std::vector<Case> cases = {
        {"code line",
         {char(MRT4_OP_READ_CODE_LINE), 0, 0, 0, 0, 0, 0, 0, char(MRT4_CODE_LINE_LENGTH), 0},
         MRT4_CODE_LINE_LENGTH,
         line + std::string(MRT4_CODE_LINE_LENGTH - line.size(), '\0'),
         long(line.size() + 1)},
        {"inquiry cut",
         {char(MRT4_OP_INQUIRY), 0, 0, 0, 20, 0},
         20,
         std::string("\x06\0\0\0\x1f\0\0\0MORROW  MR-T", 20),
         20},
        {"status filled",
         {char(MRT4_OP_READ_STATUS), 0, 0, 0, 0, 0, 0, 0, 12, 0},
         12,
         std::string("\0\0\0\0\x01\0\0\0\0\0\0\0", 12),
         MRT4_STATUS_LENGTH},
    };
    for (uint8_t protocol : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (protocol == 0 ? ", first protocol" : ", second protocol"));
            Attach(protocol);
            ASSERT_TRUE(lib.AddDocuments(1));
            Open();
            char scan[8] = {0, 8, 1, 0, char(200), 1, 0, 0}; // simplex grey at 200 dpi, MICR on
            char setScan[10] = {char(MRT4_OP_SET_SCAN), 0, 0, 0, 0, 0, 0, 0, 8, 0};
            char feed[10] = {char(MRT4_OP_FEED)};
            ASSERT_EQ(usb->exec_write(setScan, 10, scan, 8), 0);
            ASSERT_EQ(usb->exec_none(feed, 10), 0);
            lib.clearLog();
            std::vector<char> buffer(size_t(c.asked), char(0x55));
            std::vector<char> cdb = c.cdb;
            ASSERT_EQ(usb->exec_read(cdb.data(), long(cdb.size()), buffer.data(), c.asked), 0);
            // Command block, [first status,] data, final status.
            const auto t = Transfers();
            ASSERT_EQ(t.size(), protocol == 0 ? 3u : 4u);
            const MRT4SimLogEntry* data = &t[protocol == 0 ? 1 : 2];
            EXPECT_EQ(data->endpoint, 0x81);
            if (protocol == 0) {
                EXPECT_EQ(data->actual, c.asked);
                EXPECT_EQ(std::string(buffer.data(), buffer.size()), c.expected);
            } else {
                EXPECT_EQ(data->actual, std::min(c.asked, c.announced));
                EXPECT_EQ(std::string(buffer.data(), size_t(std::min(c.asked, c.announced))),
                          c.expected.substr(0, size_t(std::min(c.asked, c.announced))));
            }
            usb->Release();
            usb = nullptr;
        }
    }
}

TEST_F(UsbTransport, ShortTransfersFailTheCallAndTheNextCommandGoesThrough) {
    char inquiry[6] = {MRT4_OP_INQUIRY, 0, 0, 0, MRT4_INQUIRY_LENGTH, 0};
    char cdb[10] = {MRT4_OP_WRITE10, 0, 0, 0, 0, 0, 0, 0, 50, 0};
    std::array<char, 64> buffer{};
    for (uint8_t protocol : {0, 1}) {
        SCOPED_TRACE(int(protocol));
        Attach(protocol);
        Open();
        Fault(MRT4SIM_FAULT_SHORT, MRT4SIM_STAGE_DATA, MRT4_OP_INQUIRY, 0, 1, 6);
        EXPECT_EQ(usb->exec_read(inquiry, 6, buffer.data(), MRT4_INQUIRY_LENGTH), kMrlUsbFail);
        EXPECT_NE(lib.LogText().find("return_size is 30, data_size is  36"), std::string::npos);
        Fault(MRT4SIM_FAULT_SHORT, MRT4SIM_STAGE_DATA, MRT4_OP_WRITE10, 0, 1, 10);
        EXPECT_EQ(usb->exec_write(cdb, 10, buffer.data(), 50), kMrlUsbFail);
        Fault(MRT4SIM_FAULT_SHORT, MRT4SIM_STAGE_FINAL_STATUS, 0x00, 0, 1, 1);
        EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
        EXPECT_EQ(usb->exec_read(inquiry, 6, buffer.data(), MRT4_INQUIRY_LENGTH), 0);
        usb->Release();
        usb = nullptr;
    }
}

TEST_F(UsbTransport, AStalledWriteIsRecoveredByReadingOneByteAndClearingBothHalts) {
    Attach(1);
    Open();
    Fault(MRT4SIM_FAULT_STALL, MRT4SIM_STAGE_COMMAND, 0x00);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
    const auto r = lib.Requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].result, MRL_USB_ERROR_PIPE);
    EXPECT_EQ(r[1].kind, MRT4SIM_LOG_BULK_IN);
    EXPECT_EQ(r[1].length, 1);
    EXPECT_EQ(r[2].kind, MRT4SIM_LOG_CLEAR_HALT);
    EXPECT_EQ(r[2].endpoint, 0x81);
    EXPECT_EQ(r[3].kind, MRT4SIM_LOG_CLEAR_HALT);
    EXPECT_EQ(r[3].endpoint, 0x01);
    const std::string log = lib.LogText();
    EXPECT_NE(log.find("libusb_bulk_transfer(write) error -9"), std::string::npos);
    EXPECT_LT(log.find("clear_stall() start"), log.find("clear_stall_1() start"));
    EXPECT_LT(log.find("clear_stall_1() end"), log.find("clear_stall() end"));
    EXPECT_EQ(usb->exec_none(kTur, 6), 0);
}

TEST_F(UsbTransport, AStalledReadIsRecoveredByAZeroBytePacket) {
    Attach(1);
    Open();
    Fault(MRT4SIM_FAULT_STALL, MRT4SIM_STAGE_FINAL_STATUS, 0x00);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
    const auto r = lib.Requests();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[2].result, MRL_USB_ERROR_PIPE);
    EXPECT_EQ(r[3].kind, MRT4SIM_LOG_BULK_OUT);
    EXPECT_EQ(r[3].length, 0);
    EXPECT_EQ(r[4].endpoint, 0x81);
    EXPECT_EQ(r[5].endpoint, 0x01);
    EXPECT_NE(lib.LogText().find("libusb_bulk_transfer(read)  error -9"), std::string::npos);
    EXPECT_EQ(usb->exec_none(kTur, 6), 0);
}

TEST_F(UsbTransport, TheOtherModelsRecoverByClearingTheSecondOutEndpointAndTheInEndpoint) {
    Attach(1, morrow::kOtherStallProductIds[1]);
    Open(std::to_string(morrow::kOtherStallProductIds[1]).c_str());
    Fault(MRT4SIM_FAULT_STALL, MRT4SIM_STAGE_FIRST_STATUS, 0x00);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
    const auto r = lib.Requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[2].kind, MRT4SIM_LOG_CLEAR_HALT);
    EXPECT_EQ(r[2].endpoint, 0x02);
    EXPECT_EQ(r[2].result, 0);
    EXPECT_EQ(r[3].endpoint, 0x81);
    EXPECT_NE(lib.LogText().find("clear_stall_3() end"), std::string::npos);
    EXPECT_EQ(usb->exec_none(kTur, 6), 0);
}

TEST_F(UsbTransport, OpeningByModelLearnsTheProtocolFromTheOpenedDevice) {
    Attach(0);
    ASSERT_EQ(lib.create2(&usb), 0);
    lib.ClearLogText();
    ASSERT_EQ(usb->init(const_cast<char*>("MR-T4")), 0);
    std::string log = lib.LogText();
    EXPECT_EQ(log.find("search Morrow Scanner"), std::string::npos);
    EXPECT_NE(log.find("protocol version 0"), std::string::npos);
    long version = -5;
    EXPECT_EQ(usb->exec_read(nullptr, 0, reinterpret_cast<char*>(&version), 8), 0);
    EXPECT_EQ(version, 0);
    usb->Release();

    Attach(3);
    ASSERT_EQ(lib.create2(&usb), 0);
    lib.ClearLogText();
    ASSERT_EQ(usb->init(nullptr), 0);
    log = lib.LogText();
    EXPECT_NE(log.find("search Morrow Scanner"), std::string::npos);
    EXPECT_NE(log.find("protocol version 3"), std::string::npos);
}

TEST_F(UsbTransport, NoScannerOnTheBusFailsTheOpening) {
    lib.detach();
    ASSERT_EQ(lib.create2(&usb), 0);
    lib.ClearLogText();
    EXPECT_EQ(usb->init(nullptr), 1);
    EXPECT_NE(lib.LogText().find("no morrow scanner is found."), std::string::npos);
    EXPECT_EQ(usb->init(const_cast<char*>("MR-T4")), 1);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
    EXPECT_NE(lib.LogText().find("ERROR:initialize failed. buffer is not allocated."), std::string::npos);
    Attach(1);
}

TEST_F(UsbTransport, AKernelDriverIsDetachedAndAFailedClaimOnlyLogs) {
    Attach(1, 0, true);
    ASSERT_EQ(lib.create2(&usb), 0);
    lib.ClearLogText();
    ASSERT_EQ(usb->init(const_cast<char*>("MR-T4")), 0);
    EXPECT_NE(lib.LogText().find("libusb_detach_kernel_driver() end"), std::string::npos);
    EXPECT_EQ(usb->exec_none(kTur, 6), 0);
    usb->Release();

    Attach(1);
    Fault(MRT4SIM_FAULT_CLAIM, MRT4SIM_STAGE_CLAIM);
    ASSERT_EQ(lib.create2(&usb), 0);
    lib.ClearLogText();
    EXPECT_EQ(usb->init(const_cast<char*>("MR-T4")), 0);
    EXPECT_NE(lib.LogText().find("libusb_claim_interface() (LIBUSB_ERROR_BUSY)"), std::string::npos);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
}

TEST_F(UsbTransport, ADeviceLeavingTheBusFailsEveryLaterTransfer) {
    Attach(1);
    Open();
    Fault(MRT4SIM_FAULT_OFF_BUS, MRT4SIM_STAGE_COMMAND, 0x00, 2);
    EXPECT_EQ(usb->exec_none(kTur, 6), 0);
    EXPECT_EQ(usb->exec_none(kTur, 6), 0);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
    EXPECT_NE(lib.LogText().find("error -4"), std::string::npos);
    Attach(1);
}

TEST_F(UsbTransport, ProtocolVersionAndRequestSenseThroughExecRead) {
    Attach(1);
    Open();
    std::array<unsigned char, 16> bytes;
    bytes.fill(0xEE);
    EXPECT_EQ(usb->exec_read(nullptr, 0, reinterpret_cast<char*>(bytes.data()), 4), 0);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[4], 0xEE) << "no byte past the caller's length";
    EXPECT_EQ(usb->exec_read(nullptr, 6, reinterpret_cast<char*>(bytes.data()), 4), kMrlUsbFail);
    EXPECT_TRUE(Transfers().empty());

    char unknown[6] = {char(0x5A), 0, 0, 0, 0, 0};
    EXPECT_EQ(usb->exec_none(unknown, 6), kMrlUsbFail);
    std::array<char, 14> sense{};
    EXPECT_EQ(usb->request_sense(sense.data()), 0);
    EXPECT_EQ(sense[2], MRT4_SENSE_ILLEGAL_REQUEST);
    EXPECT_EQ(sense[12], MRT4_ASC_INVALID_OPCODE);

    char longBlock[13] = {};
    EXPECT_EQ(usb->exec_none(longBlock, 13), kMrlUsbFail);
}

TEST_F(UsbTransport, SequencesFromTwoThreadsNeverInterleave) {
    Attach(1);
    Open();
    std::atomic<int> failures{0};
    auto worker = [&](int kind) {
        char inquiry[6] = {MRT4_OP_INQUIRY, 0, 0, 0, MRT4_INQUIRY_LENGTH, 0};
        char cdb[10] = {MRT4_OP_WRITE10, 0, 0, 0, 0, 0, 0, 0, 32, 0};
        char buffer[64] = {};
        for (int i = 0; i < 200; ++i) {
            const long r = kind == 0   ? usb->exec_none(kTur, 6)
                           : kind == 1 ? usb->exec_read(inquiry, 6, buffer, MRT4_INQUIRY_LENGTH)
                                       : usb->exec_write(cdb, 10, buffer, 32);
            failures += r != 0;
        }
    };
    std::thread a(worker, 0), b(worker, 1), c(worker, 2);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(UsbTransport, ReferenceCountsAndTheEnumerator) {
    Attach(1);
    ASSERT_EQ(lib.create2(&usb), 0);
    EXPECT_EQ(usb->AddRef(), 2);
    EXPECT_EQ(usb->Release(), 1);
    IMrlUSBLinux2* other = nullptr;
    EXPECT_EQ(lib.create(&other), 0);
    EXPECT_EQ(other->Release(), 0);
    EXPECT_EQ(lib.create2(nullptr), kMrlUsbInvalidArg);

    IMrlEnumScanner* scanners = nullptr;
    ASSERT_EQ(lib.createEnum(&scanners), 0);
    EXPECT_EQ(scanners->HasNext(), 1);
    EXPECT_EQ(scanners->pid(), morrow::kMrT4ProductId);
    EXPECT_EQ(scanners->HasNext(), 0);
    EXPECT_EQ(scanners->Release(), 0);

    lib.detach();
    ASSERT_EQ(lib.createEnum(&scanners), 0);
    EXPECT_EQ(scanners->HasNext(), 0);
    Attach(1);
    EXPECT_EQ(scanners->HasNext(), 1) << "an empty first search searches again";
    scanners->Release();
}

TEST_F(UsbTransport, ScenarioFilesSetTheDeviceAndItsFaults) {
    const std::string path = lib.debugDir + "/scenario.txt";
    std::ofstream(path) << "# first protocol, one stall\nprotocol 0\nfault stall command 0x00 1\n"
                           "; two checks\ndocument E13B <123456789<1234567890:\ndocument CMC7 123456 1800 800 jam\n";
    char error[128] = {};
    ASSERT_EQ(lib.loadScenario(path.c_str(), error, sizeof error), 0) << error;
    Open();
    EXPECT_EQ(usb->exec_none(kTur, 6), 0);
    EXPECT_EQ(usb->exec_none(kTur, 6), kMrlUsbFail);
    EXPECT_EQ(usb->exec_none(kTur, 6), 0);
    const auto t = Transfers();
    EXPECT_EQ(t.back().length, 4) << "first protocol";
    EXPECT_EQ(lib.hopperCount(), 2);

    for (const char* bad : {"fault melt command any\n", "protocol x\n", "fault stall nowhere any\n", "wobble 1\n",
                            "document OCRB 123\n", "document E13B 1 10\n", "document E13B 1 1800 800 melt\n"}) {
        std::ofstream(path) << bad;
        EXPECT_EQ(lib.loadScenario(path.c_str(), error, sizeof error), -1) << bad;
        EXPECT_EQ(std::string(error).rfind("line 1: ", 0), 0u);
    }
    Attach(1);
}

// A scenario named by a pipe, a link to an endless device or a file above 1 MiB is refused at once,
// the reason naming it, and the device is left as it was.
TEST_F(UsbTransport, ScenarioFilesThatAreNoBoundedRegularFileAreRefusedAtOnce) {
    struct Planted {
        const char* name;
        std::function<void(const std::string&)> plant;
        const char* why;
    };
    const Planted planted[] = {
        {"pipe.txt", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"endless.txt", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"oversized.txt",
         [](const std::string& p) {
             std::ofstream(p) << std::string((1u << 20) + 1, '#');
         },
         "larger than the size allowed"},
    };
    Attach(1);
    ASSERT_TRUE(lib.AddDocuments(2));
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.name);
        const std::string path = lib.debugDir + "/" + p.name;
        std::filesystem::remove(path);
        ASSERT_NO_FATAL_FAILURE(p.plant(path));
        pellix::test::FifoReleaser writer(path);
        char error[512] = {};
        int result = 0;
        const auto load = [&] { result = lib.loadScenario(path.c_str(), error, sizeof error); };
        EXPECT_TRUE(pellix::test::ReturnsWithin(std::chrono::seconds(1), load, [&] { writer.Start(); }))
            << "waited on " << path;
        EXPECT_EQ(result, -1);
        EXPECT_EQ(std::string(error), "ERROR: file " + path + " refused: " + p.why);
        EXPECT_EQ(lib.hopperCount(), 2) << "the device as it was";
        std::filesystem::remove(path);
    }
    Attach(1);
}

TEST_F(UsbTransport, NamedExportsAnswerAsSpecified) {
    EXPECT_STREQ(lib.version(), "1.0.11703.03001");
    auto control = reinterpret_cast<int (*)(void*, int, int, int, int, char*, int, int)>(
        dlsym(lib.transport, "MrlUsbControlMsg"));
    auto descriptor =
        reinterpret_cast<int (*)(void*, unsigned char, unsigned char, void*, int)>(dlsym(lib.transport, "MrlUsbGetDescriptor"));
    ASSERT_TRUE(control && descriptor);
    EXPECT_EQ(control(nullptr, 0, 0, 0, 0, nullptr, 0, 0), -1);
    EXPECT_EQ(descriptor(nullptr, 0, 0, nullptr, 0), -1);

    using Get = unsigned long (*)(const unsigned char*, long);
    using Set = void (*)(unsigned char*, long, unsigned long);
    const struct {
        const char* get;
        const char* set;
        int bytes;
    } fields[] = {{"GetBYTE", "SetBYTE", 1}, {"GetWORD", "SetWORD", 2}, {"GetTriBYTE", "SetTriBYTE", 3}, {"GetDWORD", "SetDWORD", 4}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.get);
        auto get = reinterpret_cast<Get>(dlsym(lib.transport, f.get));
        auto set = reinterpret_cast<Set>(dlsym(lib.transport, f.set));
        ASSERT_TRUE(get && set);
        unsigned char buffer[8] = {};
        set(buffer, 2, 0x12345678);
        const unsigned long mask = f.bytes == 4 ? 0xFFFFFFFFul : (1ul << (8 * f.bytes)) - 1;
        EXPECT_EQ(get(buffer, 2), 0x12345678ul & mask);
        EXPECT_EQ(buffer[2], (0x12345678ul & mask) >> (8 * (f.bytes - 1)));
        EXPECT_EQ(buffer[1], 0);
        EXPECT_EQ(buffer[2 + f.bytes], 0);
    }
}

// A pipe planted where the debug log lies: switching the log on answers at once and writes nothing
// into it, and the file test answers that it opens.
TEST_F(UsbTransport, APipeInThePlaceOfTheLogNeverHoldsACall) {
    const std::string path = lib.debugDir + "/mrlusb.log";
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(path, [&] { lib.logMode(1); }));
    auto exists = reinterpret_cast<bool (*)(char*)>(dlsym(lib.transport, "_Z10FileExistsPc"));
    ASSERT_NE(exists, nullptr);
    bool opened = false;
    EXPECT_TRUE(
        pellix::test::AnswersWithinASecond(path, [&] { opened = exists(const_cast<char*>(path.c_str())); }));
    EXPECT_TRUE(opened);
    lib.logMode(0);
}

TEST_F(UsbTransport, LogModeOffDeletesTheLogAndStopsRecords) {
    lib.logMode(0);
    const std::string path = lib.debugDir + "/mrlusb.log";
    EXPECT_FALSE(std::ifstream(path).good());
    ASSERT_EQ(lib.create2(&usb), 0);
    EXPECT_FALSE(std::ifstream(path).good());
    lib.logMode(1);
    EXPECT_NE(lib.LogText().find("LOG MODE START"), std::string::npos);
}

} // namespace

// A read that asks for no bytes has no data stage on either protocol: the command block, then the
// statuses.
TEST_F(UsbTransport, AReadOfNoBytesHasNoDataStage) {
    for (uint8_t protocol : {0, 1}) {
        SCOPED_TRACE(int(protocol));
        Attach(protocol);
        Open();
        char data[1] = {};
        EXPECT_EQ(usb->exec_read(kTur, 6, data, 0), 0);
        const auto t = Transfers();
        const std::vector<int> lengths = protocol ? std::vector<int>{24, 8, 8} : std::vector<int>{24, 4};
        ASSERT_EQ(t.size(), lengths.size());
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_EQ(t[i].length, lengths[i]) << i;
        usb->Release();
        usb = nullptr;
    }
}

// A failed opening keeps nothing of the device opened before it: no protocol version, no open device.
TEST_F(UsbTransport, AFailedReopeningForgetsThePreviousDevice) {
    Attach(0);
    Open();
    long version = 7;
    ASSERT_EQ(usb->exec_read(nullptr, 0, reinterpret_cast<char*>(&version), 8), 0);
    EXPECT_EQ(version, 0);
    char absent[] = "4660"; // no such product attached
    EXPECT_EQ(usb->init(absent), 1);
    version = 7;
    ASSERT_EQ(usb->exec_read(nullptr, 0, reinterpret_cast<char*>(&version), 8), 0);
    EXPECT_EQ(version, -1) << "undecided, not the previous device's";
    EXPECT_EQ(usb->exec_none(kTur, 6), long(0x80004005));
}

namespace {

using WriteLogFn = int (*)(const char*, ...);

WriteLogFn TransportWriteLog(MrlUsbLibrary& lib) {
    return reinterpret_cast<WriteLogFn>(dlsym(lib.transport, "_Z8WriteLogPKcz"));
}

} // namespace

// Threads still writing records while the log is switched off never bring the deleted log back.
TEST_F(UsbTransport, LogModeOffLeavesNoLogBehindWhileOtherThreadsWrite) {
    const WriteLogFn writeLog = TransportWriteLog(lib);
    ASSERT_NE(writeLog, nullptr);
    const std::string path = lib.debugDir + "/mrlusb.log";
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        lib.logMode(1);
        std::atomic<bool> done{false};
        std::atomic<int> written{0};
        std::vector<std::thread> writers;
        for (int i = 0; i < 4; ++i)
            writers.emplace_back([&] {
                while (!done)
                    written += writeLog("record %d", 1);
            });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (written < 8 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        lib.logMode(0);
        done = true;
        for (auto& w : writers)
            w.join();
        EXPECT_GE(written.load(), 8) << "the writers wrote while the log was on";
        EXPECT_FALSE(std::filesystem::exists(path));
        std::filesystem::remove(path);
    }
    lib.logMode(1);
}

// Every record is one whole line, however long its text: a text cut to fit still ends its line.
TEST_F(UsbTransport, LongRecordsAreCutAndStillEndTheirLine) {
    const WriteLogFn writeLog = TransportWriteLog(lib);
    ASSERT_NE(writeLog, nullptr);
    lib.logMode(1);
    lib.ClearLogText();
    for (size_t length : {size_t(10), size_t(3000), size_t(3071), size_t(5000)}) {
        const std::string text(length, 'x');
        EXPECT_EQ(writeLog("%s", text.c_str()), 1) << length;
    }
    EXPECT_EQ(writeLog("after"), 1);
    const std::string log = lib.LogText();
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "an unended line";
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("[mrlusb]", 0), 0u) << line.substr(0, 40);
        EXPECT_LE(line.size() + 2, 3072u);
        EXPECT_EQ(line.find('['), line.rfind('[')) << "one record a line";
    }
    EXPECT_NE(lines[4].find(" after"), std::string::npos);
}
