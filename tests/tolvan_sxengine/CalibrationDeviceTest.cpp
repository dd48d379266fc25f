// The image-sensor calibration and the diagnostic operations of a device object over the simulated
// Scryon X: full calibrations, their failure paths, the automatic offset calibration and the
// forwarders of the maintenance interface.

#include "DeviceFixture.h"
#include "FifoReleaser.h"
#include "FpgaUtils.h"
#include "ImageCalib.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

using namespace SXEngine;
using tolvan::usbtest::TheSim;

namespace {

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

class Calibration : public sxtest::SxDeviceTest {
protected:
    // The calibration logs only while logging is on. The flash is given a valid image of the
    // version asked for, after the connection so that no update replaces it.
    void Start(int model, const char* serial, const std::string& settings = "", uint16_t flashVersion = 13) {
        Attach(model, serial);
        Connect(serial, std::string(kRoot) + "enablelog=y\n" + kRoot + "AutoUpdate=0\n" + settings);
        if (model == SCRYONXSIM_MODEL_MSX_PLUS)
            ProgramFlash(flashVersion);
        ClearRequests();
        log.clear();
    }
    void ProgramFlash(uint16_t version) {
        using WriteFlashFn = int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t);
        auto write = reinterpret_cast<WriteFlashFn>(dlsym(TheSim().library, "ScryonXSim_WriteFlash"));
        ASSERT_NE(nullptr, write);
        std::vector<uint8_t> image = Flash();
        image[CFpgaUtils::kVersionOffset] = uint8_t(version >> 8);
        image[CFpgaUtils::kVersionOffset + 1] = uint8_t(version);
        CFpgaUtils sealed(image.data());
        sealed.SetCRC32();
        ASSERT_EQ(1, write(m_Scanner, 0, sealed.GetFlashBufferPtr(), CFpgaUtils::kFlashSize));
    }
    std::vector<uint8_t> E2Prom(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        EXPECT_EQ(1, TheSim().ReadE2Prom(m_Scanner, address, bytes.data(), length));
        return bytes;
    }
    std::vector<uint8_t> Flash() {
        std::vector<uint8_t> bytes(CFpgaUtils::kFlashSize);
        EXPECT_EQ(1, TheSim().ReadFlash(m_Scanner, 0, bytes.data(), uint32_t(bytes.size())));
        return bytes;
    }
    void Fault(int kind, int request, int linkCode = SCRYONXSIM_ANY, int linkClass = SCRYONXSIM_ANY,
               uint32_t count = 0, uint32_t skip = 0) {
        ScryonXSimFault fault;
        TheSim().DefaultFault(&fault);
        fault.kind = kind;
        fault.request = request;
        fault.linkCode = linkCode;
        fault.linkClass = linkClass;
        fault.count = count;
        fault.skip = skip;
        ASSERT_EQ(1, TheSim().AddFault(m_Scanner, &fault));
    }
    // Link frames sent with request 19, by code and class.
    size_t Frames(int code, int frameClass) {
        size_t found = 0;
        for (const ScryonXSimRequest& r : Requests(19))
            if (r.linkFrame == 1 && r.linkCode == code && r.linkClass == frameClass)
                ++found;
        return found;
    }
    std::filesystem::path Results() const { return home() / "Documents" / "ImageCalibResults"; }
};

TEST_F(Calibration, FullCalibrationOfAPlusStoresRecordsTablesAndReport) {
    const auto report = home() / "report.txt";
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "4000000001", std::string(kRoot) + "ImageCalibResultsReport=" + report.string() + "\n");
    const std::vector<uint8_t> before = Flash();
    device->setAcquisitionResolutions(200, 100);

    ASSERT_TRUE(device->imageCalibration()) << "log:\n" << [&] {
        std::string all;
        for (const auto& line : log.lines())
            all += line + "\n";
        return all;
    }();

    // IR currents at 52 (front) and 53 (rear); five records of the same gains and offsets.
    const auto ir = E2Prom(52, 2);
    EXPECT_GT(ir[0], 0);
    EXPECT_GT(ir[1], 0);
    const auto white = E2Prom(208, 33);
    EXPECT_EQ(0, std::memcmp(white.data(), white.data() + 8, 8));
    EXPECT_EQ(0, std::memcmp(white.data(), white.data() + 16, 8));
    EXPECT_EQ(62, white[6]);
    EXPECT_EQ(62, white[7]);
    for (uint32_t address : {288u, 336u, 384u, 432u}) {
        const auto record = E2Prom(address, 33);
        EXPECT_EQ(0, std::memcmp(white.data() + 24, record.data() + 24, 9)) << address;
    }
    const auto colour = E2Prom(288, 33);
    EXPECT_EQ(0, colour[2]) << "the R phase lights red only";
    EXPECT_EQ(colour[0] / 3, white[0]) << "the W3 phase carries a third of the red current";
    EXPECT_GE(white[24], 1) << "rear gain";
    EXPECT_LE(white[24], 63);

    // The flash keeps every byte it had except the tables, the gain table and the checksum.
    const std::vector<uint8_t> after = Flash();
    CFpgaUtils check(after.data());
    EXPECT_EQ(check.GetCRC32(nullptr, false), check.GetCRC32(nullptr, true));
    CImageCalib* calib = device->getImageCalib();
    const unsigned int tables = CFpgaUtils::kFlashTablesOffset;
    const unsigned int tablesSize = CFpgaUtils::kFlashTables * CFpgaUtils::kTableSize;
    EXPECT_EQ(0, std::memcmp(after.data() + tables, calib->fpgaUtils().GetFlashCompTablesPtr(), tablesSize));
    EXPECT_EQ(0, std::memcmp(after.data() + CFpgaUtils::kGainLutOffset, COMP_GAIN_LUT_1_2, 64));
    for (unsigned int i = 0; i < CFpgaUtils::kCrcOffset; ++i) {
        const bool merged = (i >= tables && i < tables + tablesSize) ||
                            (i >= CFpgaUtils::kGainLutOffset && i < CFpgaUtils::kGainLutOffset + 64);
        if (!merged && after[i] != before[i]) {
            ADD_FAILURE() << "flash byte " << i << " changed";
            break;
        }
    }
    bool anyTable = false;
    for (unsigned int i = 0; i < tablesSize && !anyTable; ++i)
        anyTable = after[tables + i] != 0;
    EXPECT_TRUE(anyTable);
    EXPECT_TRUE(log.contains("SaveFLASH end successfully"));

    // Resolutions as before; the report line has its 36 fields.
    EXPECT_EQ(200u, device->getAcquisitionResolution(1));
    EXPECT_EQ(100u, device->getAcquisitionResolution(0));
    std::ifstream in(report);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    size_t fields = 1;
    for (char c : line)
        fields += c == '\t';
    EXPECT_EQ(36u, fields) << line;
    EXPECT_NE(std::string::npos, line.find("\t4000000001\t"));
    EXPECT_NE(std::string::npos, line.find("\t162\t"));
    EXPECT_NE(std::string::npos, line.find("\t0.71V\t"));

    for (const char* file : {"RearColor0.bmp", "CISProfileFrontColor3.txt", "RearCompBlack02.bmp", "RearTableBlack.txt",
                             "FrontGainUepIR.bmp", "FrontTableCompGainsWhite.txt", "RearCompIR2.bmp",
                             "CISProfileRearCompRed0.txt"}) {
        struct stat st = {};
        ASSERT_EQ(0, ::stat((Results() / file).c_str(), &st)) << file;
        EXPECT_EQ(0600u, st.st_mode & 0777) << file;
    }
}

// A reload replaces the device's configuration record; the report keeps the path the device was made
// with and is still written.
TEST_F(Calibration, TheReportKeepsItsPathAcrossAReload) {
    const auto report = home() / "report.txt";
    const auto other = home() / "other.txt";
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "4000000003", std::string(kRoot) + "ImageCalibResultsReport=" + report.string() + "\n");
    config.write(std::string(kRoot) + "enablelog=y\n" + kRoot + "AutoUpdate=0\n" + kRoot +
                 "ImageCalibResultsReport=" + other.string() + "\n");
    ASSERT_TRUE(device->reloadConfiguration());
    device->setAcquisitionResolutions(200, 100);
    ASSERT_TRUE(device->imageCalibration());
    std::ifstream in(report);
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_NE(std::string::npos, line.find("\t4000000003\t"));
    EXPECT_FALSE(std::filesystem::exists(other));
}

// The report planted as a pipe that is being read: the calibration succeeds and writes nothing into
// it (with nobody reading, the report's opening would have waited for ever).
TEST_F(Calibration, AReportThatIsAPipeIsNotWritten) {
    const auto report = home() / "report.txt";
    ASSERT_EQ(0, ::mkfifo(report.c_str(), 0600));
    const pellix::test::PipeReader reader(report);
    ASSERT_TRUE(reader.Open());
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "4000000004",
          std::string(kRoot) + "ImageCalibResultsReport=" + report.string() + "\n");
    EXPECT_TRUE(device->imageCalibration());
    EXPECT_EQ("", reader.Received());
    EXPECT_TRUE(std::filesystem::is_fifo(report));
}

TEST_F(Calibration, FullCalibrationIsRefusedOnTheStandardModel) {
    Start(SCRYONXSIM_MODEL_MSX, "4000000002");
    const auto records = E2Prom(52, 400);
    EXPECT_FALSE(device->imageCalibration());
    EXPECT_EQ(323u, device->getLastError());
    EXPECT_EQ(0u, Requests(19).size() + Requests(35).size() + Requests(37).size()) << "nothing reaches the scanner";
    EXPECT_EQ(records, E2Prom(52, 400));
}

TEST_F(Calibration, FailuresStoreNothingAndPutTheResolutionsBack) {
    struct Case {
        const char* name;
        int kind, request, code, frameClass;
        uint32_t count, skip;
        const char* line;
    } cases[] = {
        // The first request 39 is the flash read of the calibration's start.
        {"unreadable flash", SCRYONXSIM_FAULT_STALL, 39, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 1, 0,
         "flash image not read"},
        {"rear capture", SCRYONXSIM_FAULT_STALL, 19, 6, 0, 0, 0, "OffsetCalibration[0] failed: acquisition failed"},
        {"MICR sampling", SCRYONXSIM_FAULT_STALL, 19, 19, 0, 0, 0, "MICROffsetCalibration failed"},
        {"LED message", SCRYONXSIM_FAULT_STALL, 35, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 0, 2, "LightsCalibration failed"},
        {"first LED message", SCRYONXSIM_FAULT_STALL, 35, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 1, 0,
         "OffsetCalibration: USB commands failed"},
        {"A/D gains", SCRYONXSIM_FAULT_STALL, 36, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 1, 0,
         "OffsetCalibration: USB commands failed"},
        {"stored offsets", SCRYONXSIM_FAULT_STALL, 34, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 1, 0,
         "OffsetCalibration: USB commands failed"},
    };
    uint32_t serial = 4000000010;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.reset();
        SXEngine::UsbDeviceMac::closeDriver(1);
        m_Opened = false;
        TheSim().Reset();
        Start(SCRYONXSIM_MODEL_MSX_PLUS, std::to_string(serial++).c_str());
        ASSERT_FALSE(HasFatalFailure());
        const auto e2prom = E2Prom(52, 400);
        const auto flash = Flash();
        uint32_t blocks = 0;
        TheSim().GetDataBlockCount(m_Scanner, &blocks);
        device->setAcquisitionResolutions(100, 200);
        Fault(c.kind, c.request, c.code, c.frameClass, c.count, c.skip);
        EXPECT_FALSE(device->imageCalibration());
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_EQ(e2prom, E2Prom(52, 400));
        EXPECT_EQ(flash, Flash());
        EXPECT_EQ(100u, device->getAcquisitionResolution(1));
        EXPECT_EQ(200u, device->getAcquisitionResolution(0));
        TheSim().ClearFaults(m_Scanner);
    }
    // Each offset step refuses a missing offsets array before it sends anything.
    CImageCalib* calib = device->getImageCalib();
    const size_t sent = Requests(36).size();
    EXPECT_EQ(0u, calib->OffsetCalibration2(nullptr, 1, 1));
    EXPECT_TRUE(log.contains("OffsetCalibration2: wrong parameter"));
    EXPECT_EQ(0u, calib->OffsetCalibration(nullptr, 1, 1));
    EXPECT_TRUE(log.contains("OffsetCalibration: wrong parameter"));
    EXPECT_EQ(0u, calib->MICROffsetCalibration(nullptr));
    EXPECT_TRUE(log.contains("MICROffsetCalibration: wrong parameter"));
    EXPECT_EQ(sent, Requests(36).size()) << "no A/D gains sent";
}

TEST_F(Calibration, StoringFailsOnAnUnreadableFlashOrReadBack) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "4000000003");
    CImageCalib* calib = device->getImageCalib();
    unsigned char gains[3] = {30, 31, 0};
    unsigned char lights[8] = {100, 90, 80, 70, 101, 91, 81, 71};
    int offsets[3] = {-4, 3, 25};

    // The first read fails: the E2PROM is written, the flash never.
    const auto flash = Flash();
    Fault(SCRYONXSIM_FAULT_STALL, 39, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 1, 0);
    EXPECT_EQ(0u, calib->SaveCalibrationsOnE2PROM(gains, lights, offsets));
    EXPECT_TRUE(log.contains("SaveFLASH error (ReadFlash failed)"));
    EXPECT_EQ(flash, Flash());
    EXPECT_EQ(std::vector<uint8_t>({70, 71}), E2Prom(52, 2));
    const auto red = E2Prom(288, 8);
    EXPECT_EQ(std::vector<uint8_t>({101, 100, 0, 0, 0, 0, 62, 62}), red);
    EXPECT_EQ(std::vector<uint8_t>({30, 31, 0, 4, 1, 3, 0, 25, 0}), E2Prom(208 + 24, 9));
    TheSim().ClearFaults(m_Scanner);

    // The read-back fails after the write.
    log.clear();
    Fault(SCRYONXSIM_FAULT_STALL, 39, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 1, 1);
    EXPECT_EQ(0u, calib->SaveCalibrationsOnE2PROM(gains, lights, offsets));
    EXPECT_TRUE(log.contains("SaveFLASH error (ReadBack failed)"));
    TheSim().ClearFaults(m_Scanner);

    // A failed E2PROM write stops before the flash.
    log.clear();
    Fault(SCRYONXSIM_FAULT_STALL, 33, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 0, 3);
    ClearRequests();
    EXPECT_EQ(0u, calib->SaveCalibrationsOnE2PROM(gains, lights, offsets));
    EXPECT_TRUE(log.contains("SaveFLASH error (E2PROM write failed)"));
    EXPECT_EQ(4u, Requests(33).size()) << "no write after the failed one";
    EXPECT_EQ(0u, Requests(39).size()) << "the flash is not touched";
}

TEST_F(Calibration, FlashVersionChoosesTheGainTable) {
    struct Case {
        uint16_t version;
        const unsigned char* lut;
    } cases[] = {{13, COMP_GAIN_LUT_1_2}, {14, COMP_GAIN_LUT_1_24}, {0x0FFF, COMP_GAIN_LUT_1_24}};
    uint32_t serial = 4000000020;
    for (const Case& c : cases) {
        device.reset();
        SXEngine::UsbDeviceMac::closeDriver(1);
        m_Opened = false;
        TheSim().Reset();
        Start(SCRYONXSIM_MODEL_MSX_PLUS, std::to_string(serial++).c_str(), "", c.version);
        ASSERT_FALSE(HasFatalFailure());
        // The capture that starts the offset step fails: only the choice of the table is left.
        Fault(SCRYONXSIM_FAULT_STALL, 19, 6, 0);
        EXPECT_FALSE(device->imageCalibration());
        EXPECT_EQ(0, std::memcmp(c.lut, device->getImageCalib()->gainLut(), 64)) << c.version;
    }
}

TEST_F(Calibration, AutomaticOffsetsRunAtTheFirstStartAndAgainWhenDue) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "4000000004", std::string(kRoot) + "ImagePlus\\AutoCalibFrequency=15\n");
    tolvan::test::FakeClock clock(5000, 1);
    device->setAcquisitionResolutions(200, 100);
    device->autoCalibrationAtStart();
    EXPECT_EQ(1u, log.count("Offset calibration result Success 1"));
    int offsets[3] = {};
    ASSERT_TRUE(device->getAutoOffsets(offsets));
    EXPECT_EQ(200u, device->getAcquisitionResolution(1));
    EXPECT_EQ(100u, device->getAcquisitionResolution(0));
    EXPECT_LT(offsets[0], 0) << "the dark level sits above 0 at offset 0";

    device->autoCalibrationAtStart();
    EXPECT_EQ(1u, log.count("Offset calibration result")) << "not due yet";
    clock.advance(15 * 60000 + 1);
    device->autoCalibrationAtStart();
    EXPECT_EQ(2u, log.count("Offset calibration result Success 1"));

    // The next light message carries the new offsets.
    ClearRequests();
    device->sendHWAcquisitionColor2(1, 1);
    const auto sent = Requests(37);
    ASSERT_FALSE(sent.empty());
    const auto bytes = Data(sent.back());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::abs(offsets[0]), bytes[0]);
    EXPECT_EQ(offsets[0] < 0 ? 1 : 0, bytes[1]);
    EXPECT_EQ(std::abs(offsets[1]), bytes[2]);
    EXPECT_EQ(offsets[1] < 0 ? 1 : 0, bytes[3]);
}

TEST_F(Calibration, AutomaticOffsetsOfTheStandardModelAndWhenSwitchedOff) {
    Start(SCRYONXSIM_MODEL_MSX, "4000000005", std::string(kRoot) + "ImagePlus\\AutoCalibEnable=0\n");
    device->autoCalibrationAtStart();
    EXPECT_FALSE(log.contains("Offset calibration result")) << "switched off";
    device->imageAutoCalibration();
    EXPECT_TRUE(log.contains("Offset calibration result Success 1"));
    EXPECT_TRUE(log.contains("OffsetCalibration: Black "));
    int offsets[3] = {};
    EXPECT_TRUE(device->getAutoOffsets(offsets));

    // Without the running flag the search never starts: offsets 0, and success.
    CImageCalib* calib = device->getImageCalib();
    calib->mAutoCalibRunning = 0;
    int none[3] = {9, 9, 9};
    EXPECT_EQ(1u, calib->OffsetCalibration(none, 1, 1));
    EXPECT_EQ(0, none[0]);
    EXPECT_EQ(0, none[1]);

    // A failed capture clears the offsets in force: the E2PROM ones are used again.
    Fault(SCRYONXSIM_FAULT_STALL, 19, 6, 0);
    device->imageAutoCalibration();
    EXPECT_TRUE(log.contains("Offset calibration result Success 0"));
    EXPECT_FALSE(device->getAutoOffsets(offsets));
}

TEST_F(Calibration, LightSurveyThresholdsOnTheSensorModel) {
    // The sensor's levels move by 2 per offset step: at -25 the brightest pixel under any colour at
    // 162 reads 72, at -26 it reads 70; at -16 it reads 90 and at -17 88.
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "4000000006");
    CImageCalib* calib = device->getImageCalib();
    device->setAcquisitionResolutions(300, 300);
    unsigned char lights[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    unsigned char measures[16] = {};
    int weak[3] = {-26, -26, 0};
    EXPECT_EQ(0u, calib->LightsCalibration(lights, weak, measures, 1, 1));
    EXPECT_TRUE(log.contains("LightsCalibration failed. CIS[0] Color[0] VpMax=70 < MinAcceptableVp(72)"));
    EXPECT_EQ(1, lights[0]) << "nothing is written on failure";

    int enough[3] = {-25, -25, 0};
    ASSERT_EQ(1u, calib->LightsCalibration(lights, enough, measures, 1, 1));
    EXPECT_EQ(72, measures[0]);
    EXPECT_EQ(162, lights[4]) << "rear red, the reference below the target, stays at 162";

    log.clear();
    int below[3] = {-17, -17, 0};
    ASSERT_EQ(1u, calib->LightsCalibration(lights, below, measures, 1, 1));
    EXPECT_EQ(88, measures[0]);
    EXPECT_EQ(162, lights[4]);
    EXPECT_EQ(162, lights[0]) << "the front keeps the rear's reference";
    EXPECT_FALSE(log.contains("MinVpMax"));

    log.clear();
    ClearRequests();
    int target[3] = {-16, -16, 0};
    ASSERT_EQ(1u, calib->LightsCalibration(lights, target, measures, 1, 0));
    EXPECT_TRUE(log.contains("LightsCalibration Side 0(0) skipped"));
    EXPECT_EQ(90, measures[8]);
    const auto messages = Requests(35);
    ASSERT_GT(messages.size(), 5u);
    EXPECT_EQ(152, Data(messages[4])[1]) << "front red after the four survey messages";
    EXPECT_EQ(0, lights[4]) << "a disabled side keeps current 0";
    EXPECT_EQ(162, lights[0]) << "tuned down, then back up to where the peak reaches the target";
    EXPECT_TRUE(log.contains("CIS[1] Color[0] Light="));
}

TEST_F(Calibration, DiagnosticForwarders) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "4000000007");
    // Free track: refused while feeding, without a frame.
    device->setDeviceState(DeviceFeeding);
    EXPECT_FALSE(device->freeTrack(0));
    EXPECT_EQ(317u, device->getLastError());
    EXPECT_TRUE(log.contains("SorterDevice::freeTrack. Operation failed because in state DeviceFeeding"));
    EXPECT_EQ(0u, Frames(3, 1));
    device->setDeviceState(DeviceOnLine);
    ASSERT_EQ(1, TheSim().ScriptFreeTrack(m_Scanner, 2, 0));
    EXPECT_TRUE(device->freeTrack(1));
    EXPECT_TRUE(log.contains("SorterError : 0x00000000"));
    EXPECT_EQ(1u, Frames(3, 1));

    // Historical counters: 0 at 256 and 2 at 84, least significant byte first.
    WriteE2Prom(256, {0x04, 0x03, 0x02, 0x01});
    WriteE2Prom(84, {0x02, 0x00, 0x00, 0x00});
    unsigned int value = 0;
    EXPECT_TRUE(device->getHistoricalData(0, &value, 4));
    EXPECT_EQ(0x01020304u, value);
    EXPECT_TRUE(device->getHistoricalData(2, &value, 4));
    EXPECT_EQ(2u, value);
    EXPECT_FALSE(device->getHistoricalData(1, &value, 4));
    EXPECT_EQ(323u, device->getLastError());
    EXPECT_TRUE(log.contains("Invalid Historical value ID"));
    EXPECT_FALSE(device->resetHistoricalData(0));
    EXPECT_EQ(323u, device->getLastError());
    EXPECT_TRUE(device->resetHistoricalData(2));
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), E2Prom(84, 4));

    // Document ids.
    EXPECT_TRUE(device->setDocID(40));
    EXPECT_FALSE(device->setDocID(0));
    EXPECT_EQ(40u, device->getNextDocID());

    // Motors: out-of-range commands send nothing.
    struct Motor {
        unsigned int motor, time;
        bool sent;
    } motors[] = {{1, 5, false}, {5, 1000, false}, {1, 1000, true}, {3, 0, true}};
    for (const Motor& m : motors) {
        ClearRequests();
        log.clear();
        EXPECT_EQ(m.sent, device->motorCommand(m.motor, 1, 0, m.time)) << m.motor << "/" << m.time;
        EXPECT_EQ(m.sent ? 1u : 0u, Frames(int(10 + m.motor), 0)) << m.motor << "/" << m.time;
        if (!m.sent) {
            EXPECT_EQ(288u, device->getLastError());
            EXPECT_TRUE(log.contains("SorterDevice::motorCommand: UsbDevice::calibMotorCommand failed"));
        }
    }

    unsigned int photos = 99;
    EXPECT_TRUE(device->getPhotosStatus(&photos));
    unsigned long empty = 7;
    EXPECT_TRUE(device->isFeederEmpty(&empty));
    EXPECT_EQ(1ul, empty) << "photocell bit 0 clear";
    EXPECT_FALSE(device->readImageSize(1, nullptr, 0));
    EXPECT_TRUE(log.contains("SorterDevice::readImageSize: null pointer received"));
    int deviation = 0, mean = 0, peak = 0;
    EXPECT_TRUE(device->getMicrPower(10, &deviation, &mean, &peak));
    EXPECT_LT(mean, -1000) << "MICR head at rest with offset 0";
}

TEST_F(Calibration, ForwardersSendTheirFrameAndReportAFailedOne) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "4000000009");
    unsigned int value = 0;
    struct Case {
        const char* name;
        int code, frameClass;
        std::function<bool()> call;
    } cases[] = {
        {"ledCommand", 9, 0, [&] { return device->ledCommand(3); }},
        {"solenoidCommand", 8, 0, [&] { return device->solenoidCommand(1); }},
        {"setPhotocellDAC", 15, 0, [&] { return device->setPhotocellDAC(2, 40); }},
        {"getPhotocellDAC", 16, 0, [&] { return device->getPhotocellDAC(2, &value); }},
        {"getJumperStatus", 1, 0, [&] { return device->getJumperStatus(&value); }},
        {"getDigitalInputsStatus", 2, 0, [&] { return device->getDigitalInputsStatus(&value); }},
        {"loadCompensationTables", 23, 0, [&] { return device->loadCompensationTables(); }},
        {"captureImage", 5, 0, [&] { return device->captureImage(1, 0); }},
    };
    for (const Case& c : cases) {
        ClearRequests();
        EXPECT_TRUE(c.call()) << c.name;
        EXPECT_EQ(1u, Frames(c.code, c.frameClass)) << c.name;
    }
    EXPECT_TRUE(device->getPhotocellDAC(2, &value));
    EXPECT_EQ(40u, value);
    Fault(SCRYONXSIM_FAULT_STALL, 19);
    for (const Case& c : cases) {
        log.clear();
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(288u, device->getLastError()) << c.name;
        EXPECT_TRUE(log.contains(std::string("SorterDevice::") + c.name + ": UsbDevice::" + c.name + " failed"))
            << c.name;
    }
    TheSim().ClearFaults(m_Scanner);
    std::vector<unsigned char> buffer(8192);
    unsigned int received = 0;
    log.clear();
    EXPECT_FALSE(device->readAcquiredData(1, 300, buffer.data(), 4097, &received));
    EXPECT_TRUE(log.contains("SorterDevice::readAcquiredData: bad parameter"));
}

TEST_F(Calibration, FreeTrackGivesUpAfterTwentyStatusReads) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "4000000008");
    ASSERT_EQ(1, TheSim().ScriptFreeTrack(m_Scanner, 1000, 0));
    EXPECT_FALSE(device->freeTrack(0));
    EXPECT_EQ(317u, device->getLastError());
    EXPECT_TRUE(log.contains("SorterDevice::freeTrack: UsbDevice::freeTrack failed "));
    EXPECT_EQ(20u, Frames(2, 1)) << "status reads";
}

} // namespace
