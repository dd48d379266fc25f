// The SX engine's transport over the simulated Scryon X: firmware load, identification and the
// device list, the transport objects on their slots, frames as the scanner received them, and the
// firmware download's requests.

#include "EzUsb.h"
#include "OsTestSupport.h"
#include "UsbDeviceMac.h"
#include "UsbTestSupport.h"

#include "TolvanUsbIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace SXEngine;
using namespace tolvan::usbtest;
using Bytes = std::vector<uint8_t>;

namespace {

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof(digits), "%02X ", bytes[i]);
        text += digits;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

std::vector<std::string> Listed() {
    SKAPI_USB_DEVICE devices[kUsbDeviceSlots];
    unsigned int count = 0;
    if (!UsbDeviceMac::getDevices(devices, kUsbDeviceSlots, &count, 0))
        return {};
    std::vector<std::string> serials;
    for (unsigned int i = 0; i < count; ++i)
        serials.emplace_back(devices[i].SerialNumber);
    return serials;
}

// Waits (with a bound) until the device list holds that many scanners.
bool WaitForListed(size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (Listed().size() == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The link frames a scanner received, in order.
std::vector<Bytes> FramesReceived(uint32_t scanner) {
    std::vector<Bytes> frames;
    for (const ScryonXSimRequest& request : Requests(scanner))
        if (request.kind == SCRYONXSIM_REQ_CONTROL && request.setup[1] == 19)
            frames.emplace_back(request.data, request.data + request.dataLength);
    return frames;
}

class DeviceTable : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        tolvan::test::ResetLogSwitches();
        ASSERT_TRUE(UsbDeviceMac::openDriver(1));
    }
    void TearDown() override {
        UsbDeviceMac::closeDriver(1);
        SimTest::TearDown();
    }

    // What the table holds for a serial, read under the table lock.
    struct SlotView {
        const UsbDeviceSlot* address;
        int uniqueId;
        uint32_t firmwareState;
        uint16_t productId;
    };
    SlotView slotOf(const std::string& serial) {
        SlotView view{nullptr, 0, 0, 0};
        cmnMutexTake(UsbDeviceMac::driverContext.tableMutex, -1);
        for (const UsbDeviceSlot& slot : UsbDeviceMac::driverContext.slots)
            if (slot.device.load() != nullptr && serial == slot.serialNumber) {
                view = {&slot, slot.uniqueId.load(), slot.firmwareState, slot.row.productId};
                break;
            }
        cmnMutexGive(UsbDeviceMac::driverContext.tableMutex);
        return view;
    }

    EventLog log{1};
};

} // namespace

TEST_F(DeviceTable, LoaderUnitGetsFirmwareAndIsIdentifiedAndListed) {
    ScryonXSimConfig config = PlusConfig("SX00000001");
    config.loader = 1;
    uint32_t scanner = AttachScanner(&config);
    ASSERT_TRUE(WaitForListed(1));
    EXPECT_EQ(Listed(), std::vector<std::string>{"SX00000001"});
    uint32_t version = 0;
    int loaderUnit = 1;
    ASSERT_TRUE(TheSim().GetFirmware(scanner, &version, &loaderUnit));
    EXPECT_EQ(version, tolvan::kScryonXPlusFirmwareVersion);
    EXPECT_EQ(loaderUnit, 0);
    SlotView slot = slotOf("SX00000001");
    ASSERT_NE(slot.address, nullptr);
    EXPECT_EQ(slot.uniqueId, 1);
    EXPECT_EQ(slot.firmwareState, 2u);
    EXPECT_EQ(slot.productId, tolvan::kScryonXScannerProductId);

    // The identification's own requests: version, status, serial at E2PROM 32.
    auto requests = Requests(scanner);
    std::vector<std::string> setups;
    for (const ScryonXSimRequest& request : requests)
        if (request.kind == SCRYONXSIM_REQ_CONTROL && request.setup[1] != 0xA0 && request.setup[1] != 0xA3)
            setups.push_back(Hex(request.setup, 8));
    std::vector<std::string> tail(setups.end() - std::min<size_t>(setups.size(), 5), setups.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"40 13 00 00 00 00 09 00", "C0 14 00 00 00 00 28 00",
                                              "40 13 00 00 00 00 09 00", "C0 14 00 00 00 00 0C 00",
                                              "C0 22 20 00 00 00 0A 00"}));

    UsbDeviceMac device(&log);
    unsigned int packet = 0;
    ASSERT_TRUE(device.connectToDevice(const_cast<char*>("0"), &packet));
    EXPECT_EQ(packet, 512u);
    EXPECT_TRUE(device.isDeviceConnected());
    char text[40];
    unsigned int fw = 0, status = 0;
    ASSERT_TRUE(device.readFwVersion(text, &fw));
    EXPECT_EQ(fw, tolvan::kScryonXPlusFirmwareVersion);
    ASSERT_TRUE(device.readSorterStatus(&status));
    EXPECT_NE(status & 0x40000000, 0u);
    EXPECT_TRUE(device.disconnectFromDevice(const_cast<char*>("0")));
}

TEST_F(DeviceTable, ScannerWithoutStatusBit30GetsTheMyScryonXImage) {
    ScryonXSimConfig config = PlusConfig("MX00000007");
    config.model = SCRYONXSIM_MODEL_MSX;
    config.firmwareVersion = tolvan::kScryonXPlusFirmwareVersion;
    uint32_t scanner = AttachScanner(&config);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint32_t version = 0;
    int running = 0;
    while (std::chrono::steady_clock::now() < end) {
        TheSim().GetFirmware(scanner, &version, &running);
        if (version == tolvan::kMyScryonXFirmwareVersion && slotOf("MX00000007").address != nullptr)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(version, tolvan::kMyScryonXFirmwareVersion);
    ASSERT_TRUE(WaitForListed(1));
    // The reloaded scanner comes back as a new attachment: wait for its slot to settle.
    SlotView slot = slotOf("MX00000007");
    end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((slot.address == nullptr || slot.firmwareState != 3) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        slot = slotOf("MX00000007");
    }
    ASSERT_NE(slot.address, nullptr);
    EXPECT_EQ(slot.firmwareState, 3u);
}

TEST_F(DeviceTable, WrongVersionOfGenerationThreeGetsTheScannerImageAgain) {
    ScryonXSimConfig config = PlusConfig("SX00000002");
    config.firmwareVersion = 0x03050100;
    uint32_t scanner = AttachScanner(&config);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint32_t version = 0;
    int running = 0;
    while (std::chrono::steady_clock::now() < end) {
        TheSim().GetFirmware(scanner, &version, &running);
        if (version == tolvan::kScryonXPlusFirmwareVersion)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(version, tolvan::kScryonXPlusFirmwareVersion);
    // The new firmware leaves the bus and comes back; the table may list the scanner before it
    // leaves, so only the listing after its return counts.
    auto leaving = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < leaving && TheSim().IsAttached(scanner))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<std::string> listed;
    while (std::chrono::steady_clock::now() < end) {
        listed = Listed();
        if (TheSim().IsAttached(scanner) && listed.size() == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(listed, std::vector<std::string>{"SX00000002"});
}

TEST_F(DeviceTable, GenerationTwoScannerIsIdentifiedWithoutDownload) {
    ScryonXSimConfig config = PlusConfig("MX00000003");
    config.model = SCRYONXSIM_MODEL_MSX;
    uint32_t scanner = AttachScanner(&config);
    ASSERT_TRUE(WaitForListed(1));
    for (const ScryonXSimRequest& request : Requests(scanner))
        EXPECT_NE(request.setup[1], 0xA0);
    EXPECT_EQ(slotOf("MX00000003").firmwareState, 3u);
}

TEST_F(DeviceTable, ObjectsTakeScannersBySerial) {
    AttachScanner(&(const ScryonXSimConfig&)PlusConfig("1000000001"));
    ASSERT_TRUE(WaitForListed(1));
    AttachScanner(&(const ScryonXSimConfig&)PlusConfig("1000000002"));
    ASSERT_TRUE(WaitForListed(2));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1000000001", "1000000002"}));
    SKAPI_USB_DEVICE one[1];
    unsigned int count = 0;
    ASSERT_TRUE(UsbDeviceMac::getDevices(one, 1, &count, 0));
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(one[0].SerialNumber, "1000000001");

    tolvan::test::LogCapture capture;
    UsbDeviceMac first(&log), second(&log), third(&log);
    ASSERT_TRUE(first.connectToDevice(const_cast<char*>("1000000002"), nullptr));
    EXPECT_FALSE(second.connectToDevice(const_cast<char*>("1000000002"), nullptr));
    EXPECT_EQ(second.getErrorCode(), 374u);
    EXPECT_FALSE(third.connectToDevice(const_cast<char*>("1234567890"), nullptr));
    EXPECT_EQ(third.getErrorCode(), 373u);
    EXPECT_FALSE(first.connectToDevice(const_cast<char*>("1000000002"), nullptr));
    EXPECT_EQ(first.getErrorCode(), 0u);
    // Disconnecting one object leaves the other's scanner in use.
    ASSERT_TRUE(second.connectToDevice(const_cast<char*>("1000000001"), nullptr));
    EXPECT_TRUE(first.disconnectFromDevice(const_cast<char*>("0")));
    EXPECT_FALSE(third.connectToDevice(const_cast<char*>("1000000001"), nullptr));
    EXPECT_EQ(third.getErrorCode(), 374u);
    EXPECT_TRUE(third.connectToDevice(const_cast<char*>("1000000002"), nullptr));
    EXPECT_TRUE(second.disconnectFromDevice(const_cast<char*>("1000000001")));
    EXPECT_TRUE(third.disconnectFromDevice(const_cast<char*>("1000000002")));

    unsigned int status = 0;
    UsbDeviceMac unconnected(&log);
    EXPECT_FALSE(unconnected.isDeviceConnected());
    EXPECT_FALSE(unconnected.readSorterStatus(&status));
    EXPECT_EQ(unconnected.getErrorCode(), 349u);
    unsigned char byte = 0;
    unsigned int moved = 0;
    EXPECT_FALSE(unconnected.writeBulk(4, &byte, 1, 512));
    EXPECT_TRUE(capture.contains("UsbDeviceMac(SXEngine)::writeBulk: invalid pipe num 4"));
    EXPECT_FALSE(unconnected.readBulk(0, &byte, 0, 0, &moved));
    EXPECT_TRUE(capture.contains("UsbDeviceMac(SXEngine)::readBulk: invalid params"));
    EXPECT_EQ(unconnected.getErrorCode(), 374u);
}

TEST_F(DeviceTable, ReusedSlotDoesNotTalkToTheNewScanner) {
    uint32_t a = AttachScanner(&(const ScryonXSimConfig&)PlusConfig("2000000001"));
    ASSERT_TRUE(WaitForListed(1));
    UsbDeviceMac device(&log);
    ASSERT_TRUE(device.connectToDevice(const_cast<char*>("2000000001"), nullptr));
    ASSERT_TRUE(TheSim().Detach(a));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (device.isDeviceConnected() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(device.isDeviceConnected());
    uint32_t b = AttachScanner(&(const ScryonXSimConfig&)PlusConfig("2000000002"));
    ASSERT_TRUE(WaitForListed(1));
    EXPECT_EQ(Listed(), std::vector<std::string>{"2000000002"});
    SlotView slot = slotOf("2000000002");
    ASSERT_NE(slot.address, nullptr);
    EXPECT_EQ(slot.uniqueId, 2);
    EXPECT_EQ(slot.address, &UsbDeviceMac::driverContext.slots[0]);
    TheSim().ClearRequests(b);
    unsigned int status = 0;
    EXPECT_FALSE(device.isDeviceConnected());
    EXPECT_FALSE(device.readSorterStatus(&status));
    EXPECT_EQ(device.getErrorCode(), 373u);
    EXPECT_TRUE(Requests(b).empty());
    // Once it connects again it takes the scanner that is there now.
    EXPECT_TRUE(device.disconnectFromDevice(const_cast<char*>("0")));
    ASSERT_TRUE(device.connectToDevice(const_cast<char*>("2000000002"), nullptr));
    EXPECT_TRUE(device.readSorterStatus(&status));
    EXPECT_TRUE(device.disconnectFromDevice(const_cast<char*>("0")));
}

TEST_F(DeviceTable, TableHoldsThirtyTwoScanners) {
    tolvan::test::LogCapture capture;
    for (int i = 0; i < 33; ++i) {
        char serial[11];
        std::snprintf(serial, sizeof(serial), "30000000%02d", i);
        AttachScanner(&(const ScryonXSimConfig&)PlusConfig(serial));
    }
    ASSERT_TRUE(WaitForListed(32));
    // The 33rd arrival may come after the list is full.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!capture.contains("CypressDeviceAttach(SXEngine): too many devices ") &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(capture.contains("CypressDeviceAttach(SXEngine): too many devices "));
    EXPECT_EQ(Listed().size(), 32u);
    EXPECT_EQ(Listed().front(), "3000000000");
}

TEST_F(DeviceTable, FramesReachTheScannerByteExact) {
    uint32_t scanner = AttachScanner(&(const ScryonXSimConfig&)PlusConfig("4000000001"));
    ASSERT_TRUE(WaitForListed(1));
    UsbDeviceMac device(&log);
    ASSERT_TRUE(device.connectToDevice(const_cast<char*>("0"), nullptr));
    TheSim().ClearRequests(scanner);
    unsigned int status = 0;
    ASSERT_TRUE(device.readSorterStatus(&status));
    device.setPocket(1, 2);
    ASSERT_TRUE(device.writeInkjetBuffer(5, nullptr, 0x1234ABCD));
    ASSERT_TRUE(device.sendFranking(1, 2, 1, 0x0102, 0x0304, 6, 7, 9));
    auto frames = FramesReceived(scanner);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(Hex(frames[0].data(), frames[0].size()), "72 02 00 02 01 00 9F 75 03");
    EXPECT_EQ(Hex(frames[1].data(), frames[1].size()), "74 02 00 01 01 05 01 00 00 00 02 8D 19 03");
    EXPECT_EQ(Hex(frames[2].data(), frames[2].size()), "54 02 05 44 43 42 41 34 33 32 31 03");
    uint8_t franking[13];
    ASSERT_TRUE(TheSim().GetFranking(scanner, franking));
    EXPECT_EQ(Hex(franking, 13), "01 02 01 02 01 04 03 07 06 09 00 00 00");

    // Print data: a 15-byte header, then 1024 bytes on the data pipe, the last 24 of them zero.
    std::vector<unsigned char> print(1000, 0x5A);
    _prtdata record{0, print.data(), 1000, 300, 100, 50};
    ASSERT_TRUE(device.sendInkjetData(0, 0, &record, 0));
    EXPECT_EQ(record.length, 1024u);
    uint32_t blocks = 0;
    ASSERT_TRUE(TheSim().GetDataBlockCount(scanner, &blocks));
    ASSERT_EQ(blocks, 1u);
    uint8_t header[32];
    uint32_t headerLength = 0, length = 0, documentId = 0;
    std::vector<uint8_t> data(4096);
    ASSERT_TRUE(TheSim().GetDataBlock(scanner, 0, header, &headerLength, data.data(), uint32_t(data.size()), &length,
                                      &documentId));
    EXPECT_EQ(Hex(header, headerLength), "02 00 00 2C 01 00 00 96 00 00 00 32 00 00 00");
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(data[999], 0x5A);
    EXPECT_EQ(data[1000], 0x00);

    // A short answer: the read fails with 350, which stays after later successes.
    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_SHORT_ANSWER;
    fault.request = 20;
    fault.count = 1;
    fault.value = 11;
    ASSERT_TRUE(TheSim().AddFault(scanner, &fault));
    status = 0xDEADBEEF;
    EXPECT_FALSE(device.readSorterStatus(&status));
    EXPECT_EQ(status, 0xDEADBEEFu);
    EXPECT_EQ(device.getErrorCode(), 350u);
    EXPECT_TRUE(device.readSorterStatus(&status));
    EXPECT_EQ(device.getErrorCode(), 350u);
    device.disconnectFromDevice(const_cast<char*>("0"));
}

TEST_F(DeviceTable, TwoThreadsQueryingTheStatusEachGetAnAnswer) {
    AttachScanner(&(const ScryonXSimConfig&)PlusConfig("5000000001"));
    ASSERT_TRUE(WaitForListed(1));
    UsbDeviceMac device(&log);
    ASSERT_TRUE(device.connectToDevice(const_cast<char*>("0"), nullptr));
    std::atomic<int> failures{0};
    auto query = [&] {
        for (int i = 0; i < 50; ++i) {
            unsigned int status = 0;
            if (!device.readSorterStatus(&status) || (status & 0x40000000) == 0)
                ++failures;
        }
    };
    std::thread first(query), second(query);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    device.disconnectFromDevice(const_cast<char*>("0"));
}

// Pipe index i is pipe reference i + 1 of the selected interface: index 3 reads the front image's
// pipe 4 and index 1 writes the data pipe 2. An empty serial takes the first scanner, and a serial
// no scanner has fails with 373 without a line.
TEST_F(DeviceTable, TransportTakesTheFirstScannerForAnEmptySerialAndMapsPipeIndexes) {
    uint32_t scanner = AttachScanner(&(const ScryonXSimConfig&)PlusConfig("5200000001"));
    ASSERT_TRUE(WaitForListed(1));
    UsbDeviceMac device(&log);
    {
        tolvan::test::LogCapture capture;
        EXPECT_FALSE(device.connectToDevice(const_cast<char*>("5200000002"), nullptr));
        EXPECT_EQ(device.getErrorCode(), 373u);
        EXPECT_FALSE(capture.contains("UsbDeviceMac(SXEngine)"));
    }
    unsigned int packet = 0;
    ASSERT_TRUE(device.connectToDevice(const_cast<char*>(""), &packet));
    EXPECT_EQ(packet, 512u);
    TheSim().ClearRequests(scanner);
    UsbSetupPacket queue(0, 39, 1, 1, 1); // one block of the front side
    unsigned char ack = 0;
    unsigned int moved = 0;
    ASSERT_TRUE(device.readControl(&queue, &ack, 1, &moved));
    std::vector<unsigned char> block(8192);
    ASSERT_TRUE(device.readBulk(3, block.data(), unsigned(block.size()), 0, &moved));
    EXPECT_EQ(moved, 8192u);
    unsigned char data[3] = {1, 2, 3};
    ASSERT_TRUE(device.writeBulk(1, data, 3, 512));
    std::vector<std::pair<int, int>> bulk;
    for (const ScryonXSimRequest& request : Requests(scanner))
        if (request.kind == SCRYONXSIM_REQ_BULK_IN || request.kind == SCRYONXSIM_REQ_BULK_OUT)
            bulk.emplace_back(request.kind, request.pipe);
    EXPECT_EQ(bulk, (std::vector<std::pair<int, int>>{{SCRYONXSIM_REQ_BULK_IN, 4}, {SCRYONXSIM_REQ_BULK_OUT, 2}}));
    EXPECT_TRUE(device.disconnectFromDevice(const_cast<char*>("")));
}

// The serial read fails while the scanner is identified (it first gets its firmware, so the fault
// is in place in time): it stays unlisted, and the next attach of any scanner examines it again.
TEST_F(DeviceTable, ScannerWhoseSerialCannotBeReadIsListedOnlyAfterALaterAttach) {
    tolvan::test::LogCapture capture;
    ScryonXSimConfig config = PlusConfig("5100000001");
    config.loader = 1;
    uint32_t scanner = AttachScanner(&config);
    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_STALL;
    fault.request = 34;
    ASSERT_TRUE(TheSim().AddFault(scanner, &fault));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!capture.contains("[UsbDeviceMac(SXEngine)] Serial Number failed") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(capture.contains("[UsbDeviceMac(SXEngine)] Serial Number failed"));
    ASSERT_TRUE(TheSim().ClearFaults(scanner));
    EXPECT_TRUE(Listed().empty());
    SlotView unread = slotOf("");
    ASSERT_NE(unread.address, nullptr);
    EXPECT_EQ(unread.uniqueId, 0);
    EXPECT_EQ(unread.productId, tolvan::kScryonXScannerProductId);

    AttachScanner(&(const ScryonXSimConfig&)PlusConfig("5100000002"));
    ASSERT_TRUE(WaitForListed(2));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"5100000001", "5100000002"}));
    EXPECT_EQ(slotOf("5100000001").uniqueId, 1);
    EXPECT_EQ(slotOf("5100000002").uniqueId, 2);
}

// Opening an open table answers true with the one driver layer it has; closing a closed one does
// nothing. Two threads opening at once get one table too, and the close then ends it whole. The
// rounds run in a child of their own with an alarm, so a close that never returns fails the test.
TEST_F(DeviceTable, OpeningTwiceOrFromTwoThreadsAtOnceMakesOneTableThatClosesWhole) {
    EXPECT_TRUE(UsbDeviceMac::openDriver(1));
    EXPECT_TRUE(UsbDeviceMac::isDriverOpened());
    auto sessionsBecome = [](int count) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (TheSim().SessionCount() != count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return TheSim().SessionCount() == count;
    };
    EXPECT_TRUE(sessionsBecome(1));
    UsbDeviceMac::closeDriver(1);
    EXPECT_FALSE(UsbDeviceMac::isDriverOpened());
    EXPECT_TRUE(sessionsBecome(0));
    UsbDeviceMac::closeDriver(1);
    EXPECT_FALSE(UsbDeviceMac::isDriverOpened());

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(60);
            for (int round = 0; round < 20; ++round) {
                std::atomic<int> opened{0};
                std::thread first([&] { opened += UsbDeviceMac::openDriver(0); });
                std::thread second([&] { opened += UsbDeviceMac::openDriver(0); });
                first.join();
                second.join();
                if (opened != 2 || !sessionsBecome(1))
                    std::_Exit(1);
                // A second layer would show up a moment after the first.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (TheSim().SessionCount() != 1)
                    std::_Exit(2);
                UsbDeviceMac::closeDriver(0);
                if (UsbDeviceMac::isDriverOpened() || !sessionsBecome(0))
                    std::_Exit(3);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(UsbDeviceMac::openDriver(1));
}

namespace {

std::string HexRecord(unsigned int address, const std::vector<uint8_t>& bytes) {
    char text[16];
    std::snprintf(text, sizeof(text), ":%02X%04X00", unsigned(bytes.size()), address);
    std::string line = text;
    unsigned int sum = unsigned(bytes.size()) + (address >> 8) + (address & 0xFF);
    for (uint8_t byte : bytes) {
        std::snprintf(text, sizeof(text), "%02X", byte);
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof(text), "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

struct Download {
    std::vector<std::string> requests; // "A0 value length"
};

Download DownloadRequests(uint32_t scanner) {
    Download download;
    char text[32];
    for (const ScryonXSimRequest& request : Requests(scanner)) {
        if (request.kind != SCRYONXSIM_REQ_CONTROL || (request.setup[1] != 0xA0 && request.setup[1] != 0xA3))
            continue;
        std::snprintf(text, sizeof(text), "%02X %04X %u", request.setup[1], request.setup[2] | request.setup[3] << 8,
                      request.setup[6] | request.setup[7] << 8);
        download.requests.push_back(text);
    }
    return download;
}

} // namespace

TEST_F(DeviceTable, DownloadOfInternalImageSkipsTheLoader) {
    UsbDeviceMac::closeDriver(1);
    Recorder recorder;
    Layer layer(recorder);
    ScryonXSimConfig config = PlusConfig("6000000001");
    config.loader = 1;
    uint32_t scanner = AttachScanner(&config);
    ASSERT_TRUE(recorder.waitFor(1));
    CMN_USBDRIVER_DEVICE_HANDLE device = recorder.present().front();
    TheSim().ClearRequests(scanner);
    std::string text = HexRecord(0x1000, std::vector<uint8_t>(16, 1));
    for (unsigned int i = 1; i < 8; ++i)
        text += HexRecord(0x1000 + 16 * i, std::vector<uint8_t>(16, uint8_t(i)));
    text += HexRecord(0x1080, {1, 2});
    text += ":00000001FF\r\n";
    ASSERT_TRUE(DownloadFirmwareFromBuffer(device, text.data(), unsigned(text.size()), 1));
    EXPECT_EQ(DownloadRequests(scanner).requests,
              (std::vector<std::string>{"A0 E600 1", "A0 1000 64", "A0 1040 64", "A0 1080 2", "A0 E600 1"}));
    // An image with one record at 0x2000 goes through the loader.
    ScryonXSimConfig second = PlusConfig("6000000002");
    second.loader = 1;
    uint32_t other = AttachScanner(&second);
    ASSERT_TRUE(recorder.waitFor(2));
    CMN_USBDRIVER_DEVICE_HANDLE otherDevice = recorder.present().back();
    TheSim().ClearRequests(other);
    text = HexRecord(0x0100, {1, 2, 3}) + HexRecord(0x2000, {4, 5}) + ":00000001FF\r\n";
    ASSERT_TRUE(DownloadFirmwareFromBuffer(otherDevice, text.data(), unsigned(text.size()), 1));
    auto requests = DownloadRequests(other).requests;
    ASSERT_GE(requests.size(), 6u);
    EXPECT_EQ(requests.front(), "A0 E600 1");
    // The loader's 3591 bytes in 64-byte chunks, its start, the external segment, then the rest.
    std::vector<std::string> tail(requests.end() - 5, requests.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"A0 E600 1", "A3 2000 2", "A0 E600 1", "A0 0100 3", "A0 E600 1"}));
    EXPECT_EQ(requests.size(), size_t(1 + 57 + 5));
    // A bad image sends nothing.
    TheSim().ClearRequests(other);
    EXPECT_FALSE(DownloadFirmwareFromBuffer(otherDevice, "garbage", 7, 1));
    EXPECT_TRUE(DownloadRequests(other).requests.empty());
}

TEST_F(DeviceTable, FailedFinalCpuReleaseFailsTheDownload) {
    UsbDeviceMac::closeDriver(1);
    Recorder recorder;
    Layer layer(recorder);
    ScryonXSimConfig config = PlusConfig("6000000003");
    config.loader = 1;
    uint32_t scanner = AttachScanner(&config);
    ASSERT_TRUE(recorder.waitFor(1));
    CMN_USBDRIVER_DEVICE_HANDLE device = recorder.present().front();
    TheSim().ClearRequests(scanner);
    // 130 bytes at 0x1000: reset, three chunks, then the release is the fifth 0xA0 write.
    std::string text;
    for (unsigned int i = 0; i < 8; ++i)
        text += HexRecord(0x1000 + 16 * i, std::vector<uint8_t>(16, uint8_t(i)));
    text += HexRecord(0x1080, {1, 2});
    text += ":00000001FF\r\n";
    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_STALL;
    fault.request = 0xA0;
    fault.skip = 4;
    fault.count = 1;
    ASSERT_TRUE(TheSim().AddFault(scanner, &fault));

    EXPECT_FALSE(DownloadFirmwareFromBuffer(device, text.data(), unsigned(text.size()), 1));
    EXPECT_EQ(DownloadRequests(scanner).requests,
              (std::vector<std::string>{"A0 E600 1", "A0 1000 64", "A0 1040 64", "A0 1080 2", "A0 E600 1"}));
    const ScryonXSimRequest release = Requests(scanner).back();
    EXPECT_EQ(release.dataLength, 1u);
    EXPECT_EQ(release.data[0], 0u);
    EXPECT_NE(release.status, 0u);
    char info[4000];
    GetDownloadInfoString(info, sizeof(info));
    EXPECT_STREQ(info, "DownloadFirmware(SXEngine): CPU release failed\n");
    // The CPU stayed in reset: still the loader unit, on the bus.
    uint32_t version = 0;
    int loaderUnit = 0;
    ASSERT_TRUE(TheSim().GetFirmware(scanner, &version, &loaderUnit));
    EXPECT_EQ(loaderUnit, 1);
    EXPECT_TRUE(TheSim().IsAttached(scanner));

    // The same download again, with the fault used up, succeeds.
    TheSim().ClearRequests(scanner);
    EXPECT_TRUE(DownloadFirmwareFromBuffer(device, text.data(), unsigned(text.size()), 1));
    GetDownloadInfoString(info, sizeof(info));
    EXPECT_STREQ(info, "");
}
