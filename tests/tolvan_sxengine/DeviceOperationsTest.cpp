// The device object's own operations over the simulated Scryon X, without its threads: one polling
// step connects it, then each operation's requests are read back from the simulator.

#include "FifoReleaser.h"
#include "FpgaUtils.h"
#include "OsTestSupport.h"
#include "SorterDevice.h"
#include "StatusData.h"
#include "SxConfigurationData.h"
#include "TempHome.h"
#include "UsbDeviceMac.h"
#include "UsbTestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace SXEngine;
using tolvan::usbtest::TheSim;

namespace {

class DeviceOperations : public pellix::test::TempHomeTest {
protected:
    void SetUp() override {
        TheSim().Reset();
        std::filesystem::create_directories(home() / "Documents");
        m_OldFolder = std::filesystem::current_path();
        std::filesystem::current_path(home()); // flash dumps go to the working folder
    }
    void TearDown() override {
        device.reset();
        if (m_Opened)
            UsbDeviceMac::closeDriver(1);
        TheSim().Reset();
        std::filesystem::current_path(m_OldFolder);
    }
    uint32_t Attach(int model, const char* serial) {
        ScryonXSimConfig c;
        TheSim().DefaultConfig(&c);
        c.model = model;
        std::snprintf(c.serial, sizeof c.serial, "%s", serial);
        uint32_t id = 0;
        EXPECT_EQ(1, TheSim().Attach(&c, &id));
        return id;
    }
    // Builds the device and runs polling steps until it is connected.
    void Connect(const char* serial, const std::string& settings = "",
                 const std::function<void()>& beforeDevice = nullptr) {
        config.write(settings);
        ASSERT_TRUE(UsbDeviceMac::openDriver(1));
        m_Opened = true;
        SKAPI_USB_DEVICE list[4];
        unsigned int count = 0;
        for (int tries = 0; tries < 3000 && count == 0; ++tries) {
            UsbDeviceMac::getDevices(list, 4, &count, 1);
            if (count == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(1u, count);
        if (beforeDevice)
            beforeDevice();
        auto* copy = new SxConfigurationData();
        copy->loadConfiguration();
        copy->SetOEMLogCallback(&tolvan::test::LogCapture::Callback);
        device = std::make_unique<SorterDevice>(copy, &status, serial, 1, nullptr, nullptr);
        for (int step = 0; step < 50 && !device->isConnected(); ++step)
            device->pollingUSB();
        ASSERT_TRUE(device->isConnected());
        TheSim().ClearRequests(m_Scanner);
    }
    std::vector<ScryonXSimRequest> Requests(uint8_t request) {
        uint32_t count = 0;
        TheSim().GetRequestCount(m_Scanner, &count);
        std::vector<ScryonXSimRequest> found;
        for (uint32_t i = 0; i < count; ++i) {
            ScryonXSimRequest r;
            TheSim().GetRequest(m_Scanner, i, &r);
            if (r.kind == SCRYONXSIM_REQ_CONTROL && r.setup[1] == request)
                found.push_back(r);
        }
        return found;
    }

    tolvan::test::LogCapture log;
    tolvan::test::ConfigFile config;
    StatusData status;
    std::unique_ptr<SorterDevice> device;
    uint32_t m_Scanner = 0;
    bool m_Opened = false;
    std::filesystem::path m_OldFolder;
};

TEST_F(DeviceOperations, SerialPortBaudRateGoesMostSignificantByteFirst) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000001");
    Connect("2000000001");
    ASSERT_TRUE(device->rs232SetBaud(9600));
    auto sent = Requests(68);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0, std::memcmp(sent[0].data, "\x00\x00\x25\x80", 4));
    const unsigned int before = device->getLastError();
    EXPECT_FALSE(device->rs232SetBaud(57601));
    EXPECT_FALSE(device->rs232SetBaud(0));
    EXPECT_EQ(before, device->getLastError());
    EXPECT_EQ(1u, Requests(68).size());
    unsigned char buffer[8];
    EXPECT_FALSE(device->rs232Read(buffer, (unsigned char)256));
    EXPECT_TRUE(log.contains("SorterDevice::rs232Read: bad parameter"));
    EXPECT_FALSE(device->fpgaRs232Write(nullptr, 3));
    EXPECT_TRUE(log.contains("SorterDevice::fpgaRs232Write: bad parameters"));
    EXPECT_FALSE(device->rs232GetLen(nullptr));
}

TEST_F(DeviceOperations, FpgaBridgeBufferIsEmptied) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000002");
    Connect("2000000002");
    auto input = reinterpret_cast<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t)>(
        dlsym(TheSim().library, "ScryonXSim_SetSerialInput"));
    ASSERT_NE(nullptr, input);
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(1, input(m_Scanner, 1, bytes, 3));
    const unsigned int before = device->getLastError();
    EXPECT_TRUE(device->fpgaRs232EmptyBuffer()) << "the read asks for exactly what waits";
    EXPECT_TRUE(log.contains("FPGARs232 Rx buffer contained 3 bytes"));
    EXPECT_FALSE(log.contains("UsbDevice::fpgaRs232Read failed"));
    EXPECT_EQ(before, device->getLastError());
    auto reads = Requests(67);
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(3, reads[0].setup[6] | reads[0].setup[7] << 8);
    unsigned char count = 9;
    ASSERT_TRUE(device->fpgaRs232GetLen(&count));
    EXPECT_EQ(0, count);
    EXPECT_TRUE(device->fpgaRs232EmptyBuffer()); // nothing waiting: nothing read
}

// Steps of the connection that fail are logged and the sequence goes on: the purge of an AGP head,
// whose result is that of its last step, the switch to alignment; the resolutions the scanner
// refuses (sent through the device's own operations).
TEST_F(DeviceOperations, FailedConnectionStepsAreLoggedAndTheConnectionGoesOn) {
    // The alignment commands of a connection before the purge fires the head, counted on one.
    unsigned int aligns = 0;
    for (int pass = 0; pass < 2; ++pass) {
        log.clear();
        ScryonXSimConfig c;
        TheSim().DefaultConfig(&c);
        c.model = SCRYONXSIM_MODEL_MSX_PLUS;
        c.printerType = 1;
        std::snprintf(c.serial, sizeof c.serial, "%s", "2000000030");
        uint32_t scanner = 0;
        ASSERT_EQ(1, TheSim().Attach(&c, &scanner));
        // The flash names the AGP endorser, under a CRC that holds.
        std::vector<uint8_t> flash(CFpgaUtils::kFlashSize);
        ASSERT_EQ(1, TheSim().ReadFlash(scanner, 0, flash.data(), uint32_t(flash.size())));
        CFpgaUtils image(nullptr);
        image.SetPrinterType(170, flash.data());
        image.SetCRC32(flash.data());
        auto write = reinterpret_cast<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t)>(
            dlsym(TheSim().library, "ScryonXSim_WriteFlash"));
        ASSERT_NE(nullptr, write);
        ASSERT_EQ(1, write(scanner, 0, flash.data(), uint32_t(flash.size())));
        // A cartridge whose id makes the AGP warming available.
        auto status = reinterpret_cast<int (*)(uint32_t, const uint8_t*, uint32_t)>(
            dlsym(TheSim().library, "ScryonXSim_SetPrinterStatus"));
        ASSERT_NE(nullptr, status);
        const uint8_t cartridge[4] = {0x12, 0x34, 0x05, 0x00};
        ASSERT_EQ(1, status(scanner, cartridge, 4));
        Connect("2000000030", "", [&] {
            TheSim().ClearRequests(scanner);
            if (pass == 0)
                return;
            ScryonXSimFault fault;
            TheSim().DefaultFault(&fault);
            fault.kind = SCRYONXSIM_FAULT_STALL;
            fault.request = 19;
            fault.linkCode = 15;
            fault.linkClass = 1;
            fault.skip = aligns;
            fault.count = 1;
            ASSERT_EQ(1, TheSim().AddFault(scanner, &fault));
            TheSim().DefaultFault(&fault);
            fault.kind = SCRYONXSIM_FAULT_STALL;
            fault.request = 53; // the acquisition resolutions
            ASSERT_EQ(1, TheSim().AddFault(scanner, &fault));
        });
        EXPECT_TRUE(device->getEquipment().bAgpEndorser);
        if (pass == 0) {
            m_Scanner = scanner;
            uint32_t count = 0;
            TheSim().GetRequestCount(scanner, &count);
            for (uint32_t i = 0; i < count; ++i) {
                ScryonXSimRequest r;
                TheSim().GetRequest(scanner, i, &r);
                if (r.kind == SCRYONXSIM_REQ_CONTROL && r.setup[1] == 41)
                    break;
                aligns += r.kind == SCRYONXSIM_REQ_CONTROL && r.setup[1] == 19 && r.linkCode == 15 && r.linkClass == 1;
            }
            EXPECT_TRUE(log.contains("PurgePrinter(1)"));
            // The warming switched off, then its target set from the head's temperature.
            std::vector<ScryonXSimRequest> warming;
            for (uint32_t i = 0; i < count; ++i) {
                ScryonXSimRequest r;
                TheSim().GetRequest(scanner, i, &r);
                if (r.kind == SCRYONXSIM_REQ_CONTROL && (r.setup[1] == 73 || (r.setup[1] == 74 && r.setup[0] == 0x40)))
                    warming.push_back(r);
            }
            ASSERT_EQ(2u, warming.size());
            EXPECT_EQ(73, warming[0].setup[1]);
            EXPECT_EQ(0, warming[0].setup[2]);
            EXPECT_EQ(74, warming[1].setup[1]);
            EXPECT_FALSE(log.contains("purgePrinter failed"));
            EXPECT_TRUE(log.contains("sendHWAcquisitionDPI2(300,300,300,300)"));
        } else {
            EXPECT_TRUE(log.contains("purgePrinter failed"));
            EXPECT_TRUE(log.contains("SorterDevice::sendHWAcquisitionDPI2: UsbDevice::sendHWAcquisitionDPI2 failed"));
        }
        EXPECT_EQ(unsigned(DeviceChangeParameters), device->getDeviceState());
        TearDown();
        SetUp();
    }
    // The MSX sends its resolutions with the other request.
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX, "2000000032");
    Connect("2000000032");
    EXPECT_TRUE(log.contains("SendHWAcquisitionDPI(200,200,200,200)"));
}

// A scanner whose calibration records cannot be read reaches ChangeParameters all the same, after
// exception 328. The second connection of the same unit fails from its first configuration read on.
TEST_F(DeviceOperations, UnreadableCalibrationAtConnectionIsReportedAs328) {
    const uint32_t first = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000031");
    Connect("2000000031", "", [&] { TheSim().ClearRequests(first); });
    m_Scanner = first;
    unsigned int before = 0;
    bool found = false;
    for (const ScryonXSimRequest& r : Requests(34)) {
        if ((r.setup[2] | r.setup[3] << 8) == 208) {
            found = true;
            break;
        }
        ++before;
    }
    ASSERT_TRUE(found) << "the connection reads the first configuration record";
    EXPECT_FALSE(log.contains("Reporting exception 328"));

    ASSERT_EQ(1, TheSim().Detach(first));
    for (int step = 0; step < 500 && device->isConnected(); ++step) {
        device->pollingUSB();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(device->isConnected());
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000031");
    SKAPI_USB_DEVICE list[4];
    unsigned int count = 0;
    for (int tries = 0; tries < 3000 && count == 0; ++tries) {
        UsbDeviceMac::getDevices(list, 4, &count, 1);
        if (count == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1u, count);
    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_STALL;
    fault.request = 34;
    fault.skip = before;
    ASSERT_EQ(1, TheSim().AddFault(m_Scanner, &fault));
    log.clear();
    for (int step = 0; step < 50 && !device->isConnected(); ++step)
        device->pollingUSB();
    ASSERT_TRUE(device->isConnected());
    EXPECT_TRUE(log.contains("Error Loading Configuration Table From E2PROM"));
    EXPECT_TRUE(log.contains("Reporting exception 328, for doc id 0"));
    EXPECT_EQ(unsigned(DeviceChangeParameters), device->getDeviceState());
}

TEST_F(DeviceOperations, E2PromWritesAndOffsetsRefuseWhatTheScannerMustNotGet) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000003");
    Connect("2000000003");
    unsigned char data[40] = {};
    struct Case {
        unsigned int address, length;
        bool sent;
    } writes[] = {{7, 4, false}, {8, 33, false}, {8, 32, true}, {300, 1, true}};
    for (const Case& c : writes)
        EXPECT_EQ(c.sent, device->writeE2Prom(c.address, data, c.length)) << c.address << "/" << c.length;
    auto sent = Requests(33);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(8, sent[0].setup[2]);
    EXPECT_TRUE(log.contains("SorterDevice::writeE2Prom: bad parameter"));
    for (unsigned int length : {5u, 7u})
        EXPECT_FALSE(device->setADOffsets(data, length));
    EXPECT_TRUE(device->setADOffsets(data, 6));
    EXPECT_EQ(1u, Requests(37).size());
    EXPECT_FALSE(device->readE2Prom(0, data, 129));
}

TEST_F(DeviceOperations, CompensationTablesCommandCarriesBothSequences) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000004");
    Connect("2000000004");
    std::vector<unsigned char> tables(7768, 1);
    ASSERT_TRUE(device->sendCompensationTables(tables.data(), 2, 3));
    auto sent = Requests(71);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0, sent[0].setup[4]);
    EXPECT_EQ(1, sent[1].setup[4]);
    EXPECT_EQ(3, sent[1].setup[2]);
    EXPECT_EQ(0x23, sent[1].data[0]);
    EXPECT_FALSE(device->sendCompensationTables(nullptr, 2, 3));
}

TEST_F(DeviceOperations, FeatureQueriesFailWithWrongDeviceParameters) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000005");
    Connect("2000000005");
    char buffer[10];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(device->getFeature(1, buffer, 10));
    EXPECT_EQ(323u, device->getLastError());
    EXPECT_EQ(std::string(10, '\0'), std::string(buffer, 10));
    unsigned int value = 0;
    for (unsigned int id : {43u, 51u}) {
        EXPECT_FALSE(device->getFeature(id, &value, 4));
        EXPECT_EQ(323u, device->getLastError());
    }
    ASSERT_TRUE(device->getFeature(0, &value, 4));
    EXPECT_EQ(1u, value); // a Plus
    ASSERT_TRUE(device->getFeature(21, &value, 4));
    EXPECT_EQ(300u, value);
    ASSERT_TRUE(device->getFeature(34, &value, 4));
    EXPECT_GE(value, 1u);
}

TEST_F(DeviceOperations, IdentityFromTheE2PromWithFrontIrFirst) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000006");
    const uint8_t identity[] = {1, 0, 1, 0, 1}; // board 1.0, reversible, two pockets
    ASSERT_EQ(1, TheSim().WriteE2Prom(m_Scanner, 16, identity, sizeof identity));
    const uint8_t ir[2] = {40, 60};             // front, rear
    ASSERT_EQ(1, TheSim().WriteE2Prom(m_Scanner, 52, ir, 2));
    const uint8_t markers[2] = {0, 0};
    ASSERT_EQ(1, TheSim().WriteE2Prom(m_Scanner, 93, markers, 2));
    Connect("2000000006");
    EXPECT_TRUE(log.contains("IR Lights : 60, 40"));
    EXPECT_EQ(2, device->getEquipment().byPockets);
    unsigned int value = 0;
    ASSERT_TRUE(device->getFeature(7, &value, 4));
    EXPECT_EQ(3u, value);
    ASSERT_TRUE(device->getFeature(48, &value, 4));
    EXPECT_EQ(1u, value);
    EXPECT_TRUE(log.contains("RIRAVIZE - TS : Res "));
}

TEST_F(DeviceOperations, VldOnAPlusHidesTheSecondPocket) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000007");
    const uint8_t identity[] = {1, 0, 1, 0, 1};
    ASSERT_EQ(1, TheSim().WriteE2Prom(m_Scanner, 16, identity, sizeof identity));
    Connect("2000000007", "Software\\Tolvan\\ScryonApi\\SXEngine\\EnableVLD=1\n");
    EXPECT_EQ(1, device->getEquipment().byPockets);
    EXPECT_EQ(0u, device->getIdentity().bReversibility);
}

TEST_F(DeviceOperations, FailedIdentityReadKeepsTheSerialTheDeviceWasStartedWith) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000008");
    // Once the device table knows the scanner, its E2PROM stops answering.
    Connect("2000000008", "", [&] {
        ScryonXSimFault fault;
        TheSim().DefaultFault(&fault);
        fault.kind = SCRYONXSIM_FAULT_STALL;
        fault.request = 34;
        ASSERT_EQ(1, TheSim().AddFault(m_Scanner, &fault));
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(log.contains("readE2prom failed"));
    EXPECT_STREQ("2000000008", device->getSerialNumber());
    EXPECT_EQ(1, device->getEquipment().byPockets);
}

TEST_F(DeviceOperations, NoAgpOverrideBitstreamReplacesTheBuiltInOneUnlessItIsTooLong) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX, "2000000009");
    Connect("2000000009");
    const std::filesystem::path file = home() / "Documents" / "MSX_FPGA_NOAGP.bin";
    auto total = [&] {
        uint32_t sum = 0;
        for (const ScryonXSimRequest& r : Requests(32))
            sum += r.length;
        return sum;
    };
    std::ofstream(file, std::ios::binary) << std::string(1000, 'b');
    device->fpgaProgramming(); // too short to configure the FPGA: only the bytes sent matter here
    EXPECT_EQ(1000u, total());
    EXPECT_TRUE(log.contains("FPGA no AGP from file"));
    TheSim().ClearRequests(m_Scanner);
    std::ofstream(file, std::ios::binary) << std::string(131089, 'b');
    device->fpgaProgramming();
    EXPECT_EQ(69900u, total()); // refused: the built-in bitstream instead
    EXPECT_TRUE(log.contains("larger than 131088 bytes"));
}

// An override bitstream planted as a pipe: the programming answers within a second and sends the
// built-in bitstream.
TEST_F(DeviceOperations, AnOverrideBitstreamThatIsAPipeLeavesTheBuiltInOne) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX, "2000000019");
    Connect("2000000019");
    const std::filesystem::path file = home() / "Documents" / "MSX_FPGA_NOAGP.bin";
    ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600));
    TheSim().ClearRequests(m_Scanner);
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(file, [&] { device->fpgaProgramming(); }));
    uint32_t sent = 0;
    for (const ScryonXSimRequest& r : Requests(32))
        sent += r.length;
    EXPECT_EQ(69900u, sent);
    EXPECT_FALSE(log.contains("FPGA no AGP from file"));
}

std::vector<uint8_t> ValidImage(uint16_t version) {
    std::vector<uint8_t> image(131072, 0x33);
    image[0x1FFFA] = uint8_t(version >> 8);
    image[0x1FFFB] = uint8_t(version);
    const uint32_t crc = uint32_t(crc32(0, image.data(), 0x1FFFC));
    for (int i = 0; i < 4; ++i)
        image[0x1FFFC + i] = uint8_t(crc >> (8 * i));
    return image;
}

TEST_F(DeviceOperations, FlashReadChecksTheCrcAndDumpsWhenAsked) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000010");
    Connect("2000000010", "Software\\Tolvan\\ScryonApi\\SXEngine\\AutoUpdate=0\n"
                          "Software\\Tolvan\\ScryonApi\\SXEngine\\SaveFlash=1\n");
    auto write = reinterpret_cast<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t)>(
        dlsym(TheSim().library, "ScryonXSim_WriteFlash"));
    std::vector<uint8_t> image = ValidImage(0x0900);
    ASSERT_EQ(1, write(m_Scanner, 0, image.data(), uint32_t(image.size())));
    std::vector<unsigned char> buffer(131072);
    unsigned int length = 131072;
    ASSERT_TRUE(device->FPGAReadFlash(buffer.data(), &length));
    EXPECT_EQ(0, std::memcmp(buffer.data(), image.data(), image.size()));
    EXPECT_TRUE(log.contains("FPGA Version: 0x0900"));
    image[100] ^= 1; // the stored CRC no longer matches
    ASSERT_EQ(1, write(m_Scanner, 0, image.data(), uint32_t(image.size())));
    EXPECT_FALSE(device->FPGAReadFlash(buffer.data(), &length));
    EXPECT_TRUE(log.contains("FPGAReadFlash failed: Crc32 corrupted"));
    // Each read was dumped, numbered on; the connection's own read came first.
    EXPECT_TRUE(std::filesystem::exists(home() / "SX_FLASH_READ_0002.bin"));
    EXPECT_TRUE(std::filesystem::exists(home() / "SX_FLASH_READ_0003.bin"));
    EXPECT_FALSE(device->FPGAReadFlash(nullptr, &length));
}

TEST_F(DeviceOperations, FlashUpdateFromAFileOfTheWrongSizeWritesNothing) {
    m_Scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "2000000011");
    Connect("2000000011", "Software\\Tolvan\\ScryonApi\\SXEngine\\AutoUpdate=0\n");
    auto write = reinterpret_cast<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t)>(
        dlsym(TheSim().library, "ScryonXSim_WriteFlash"));
    std::vector<uint8_t> image = ValidImage(0x0900);
    ASSERT_EQ(1, write(m_Scanner, 0, image.data(), uint32_t(image.size())));
    const std::filesystem::path file = home() / "short.bin";
    std::ofstream(file, std::ios::binary) << std::string(131071, 'f');
    TheSim().ClearRequests(m_Scanner);
    EXPECT_FALSE(device->FPGAUpdateFlash(file.c_str()));
    EXPECT_TRUE(log.contains("load failed"));
    for (const ScryonXSimRequest& r : Requests(69))
        EXPECT_EQ(0, r.setup[2]) << "a flash write command was sent";
}

} // namespace
