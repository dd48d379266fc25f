// The ultrasonic double-feed detector and the card reader of a device object over the simulated
// Scryon X: the bytes the detector gets, the self-test bounds, and a swiped card's road to its record.

#include "DeviceFixture.h"

#include "DfdMagCard.h"
#include "FifoReleaser.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

using namespace SXEngine;
using tolvan::usbtest::TheSim;

namespace {

constexpr uint16_t Value(const ScryonXSimRequest& r) { return uint16_t(r.setup[2] | r.setup[3] << 8); }
constexpr uint16_t Index(const ScryonXSimRequest& r) { return uint16_t(r.setup[4] | r.setup[5] << 8); }

// E2PROM bytes 23..68 of a scanner with the detector (only 23..31 and 54..68 are written): config bytes, value 1 to 4, thickness table,
// self-test limits.
std::vector<uint8_t> DetectorMap(uint16_t value1, uint8_t value2, uint16_t value3, int8_t low, int8_t high) {
    std::vector<uint8_t> map(46, 0);
    auto at = [&](unsigned address) -> uint8_t& { return map[address - 23]; };
    at(23) = 1;
    const uint8_t config[7] = {0x00, 0x20, 0x03, 0x11, 0x22, 0x33, 0x44};
    std::memcpy(&at(24), config, 7);
    at(31) = 5;
    at(54) = uint8_t(value1);
    at(55) = uint8_t(value1 >> 8);
    at(56) = value2;
    at(57) = uint8_t(value3);
    at(58) = uint8_t(value3 >> 8);
    at(59) = 0x34;
    at(60) = 0x12;
    at(66) = 0; // thickness table valid
    at(67) = uint8_t(low);
    at(68) = uint8_t(high);
    return map;
}

} // namespace

TEST(UltrasonicDfdFrame, ConfigurationFrameLengthAndHalving) {
    _eepromid id = {};
    const uint8_t config[7] = {0x05, 0x20, 0x03, 0x11, 0x22, 0x33, 0x44};
    std::memcpy(id.byUsDfdConfig, config, 7);
    struct Case {
        uint16_t value3;
        unsigned long halve;
        std::vector<uint8_t> frame;
    } cases[] = {
        {0xFFFF, 0, {0x0C, 0x24, 0x05, 0x20, 0x03, 0x11, 0x22, 0x33, 0x44}},
        {0xFFFF, 1, {0x0C, 0x24, 0x05, 0x90, 0x01, 0x11, 0x22, 0x33, 0x44}},
        {0x0102, 0, {0x0C, 0x24, 0x05, 0x20, 0x03, 0x11, 0x22, 0x33, 0x44, 0x02, 0x01, 0x34, 0x12}},
        {0x0000, 7, {0x0C, 0x24, 0x05, 0x90, 0x01, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        id.wUsDfdValue3 = c.value3;
        id.wUsDfdValue4 = 0x1234;
        unsigned char frame[13] = {};
        const unsigned int length = BuildUsDfdConfigFrame(id, c.halve, frame);
        EXPECT_EQ(std::vector<uint8_t>(frame, frame + length), c.frame) << c.value3 << " " << c.halve;
        EXPECT_EQ(0x05, id.byUsDfdConfig[0]);
    }
}

TEST(UltrasonicDfdSelfTest, BoundsAreValueOneScaledByTheLimits) {
    struct Case {
        unsigned int value1;
        int low, high;
        unsigned int reading;
        bool accepted;
    } cases[] = {
        {1000, -30, 30, 699, false}, {1000, -30, 30, 700, true},   {1000, -30, 30, 1300, true},
        {1000, -30, 30, 1301, false}, {1000, -100, 0, 0, true},    {1000, -100, 0, 1001, false},
        {333, -10, 10, 299, true},   {333, -10, 10, 298, false},   {333, -10, 10, 366, true},
        {333, -10, 10, 367, false},
    };
    for (const auto& c : cases) {
        const UsDfdBounds b = UsDfdSelfTestBounds(c.value1, c.low, c.high);
        EXPECT_EQ(c.accepted, c.reading >= b.lower && c.reading <= b.upper)
            << c.value1 << " " << c.low << ".." << c.high << " reading " << c.reading;
    }
    const unsigned char results[11] = {0, 255, 0, 0, 0, 255, 0, 0, 0, 9, 0};
    EXPECT_EQ(255, UsDfdReading(results)); // no 8-bit wrap of the sum
}

class UltrasonicDfd : public sxtest::SxDeviceTest {
protected:
    void Start(int model, const std::vector<uint8_t>& map) {
        Attach(model, "4000000001");
        // Bytes 32..53 (the serial among them) stay as they are.
        if (!map.empty()) {
            WriteE2Prom(23, std::vector<uint8_t>(map.begin(), map.begin() + 9));
            WriteE2Prom(54, std::vector<uint8_t>(map.begin() + 31, map.end()));
        }
        Connect("4000000001");
    }
    void RunSelfTest(int8_t low, bool passes);
    std::vector<std::vector<uint8_t>> BridgeFrames() {
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& r : Requests(65))
            if (Value(r) == 1)
                frames.push_back(Data(r));
        return frames;
    }
};

TEST_F(UltrasonicDfd, HalvedConfigurationGoesThroughTheBridgeByteExact) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, DetectorMap(1000, 3, 0xFFFF, -30, 30));
    ASSERT_TRUE(device->sendUltrasoundCfgData(1));
    const auto frames = BridgeFrames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ((std::vector<uint8_t>{0x0C, 0x24, 0x00, 0x90, 0x01, 0x11, 0x22, 0x33, 0x44}), frames[0]);
    EXPECT_TRUE(log.contains("SendUltrasoundCfgData(1)"));
}

TEST_F(UltrasonicDfd, DetectionSendsPulsesThenSwitchThenConfigurationAgain) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, DetectorMap(1000, 3, 0x0102, -30, 30));
    ASSERT_TRUE(device->doubleFeedingDetection(0x0301, 1, 0));
    const auto frames = BridgeFrames();
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ((std::vector<uint8_t>{0x0C, 0x24, 0x22, 0x20, 0x03, 0x11, 0x22, 0x33, 0x44, 0x02, 0x01, 0x34, 0x12}),
              frames[0]);
    EXPECT_EQ((std::vector<uint8_t>{0x0C, 0x24, 0x00, 0x20, 0x03, 0x11, 0x22, 0x33, 0x44, 0x02, 0x01, 0x34, 0x12}),
              frames[1]);
    const auto switches = Requests(57);
    ASSERT_EQ(1u, switches.size());
    EXPECT_EQ(1u, Index(switches[0]));
    EXPECT_EQ(std::vector<uint8_t>{0x01}, Data(switches[0]));
    EXPECT_EQ(0x00, device->getIdentity().byUsDfdConfig[0]);
}

TEST_F(UltrasonicDfd, PulseCountOutOfRangeFailsWithoutTheSwitch) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, DetectorMap(1000, 3, 0xFFFF, -30, 30));
    for (unsigned long mode : {0x0001ul, 0x1001ul}) {
        ClearRequests();
        EXPECT_FALSE(device->doubleFeedingDetection(mode, 1, 0)) << mode;
        EXPECT_EQ(288u, device->getLastError());
        EXPECT_TRUE(Requests(57).empty());
        EXPECT_TRUE(BridgeFrames().empty());
    }
}

TEST_F(UltrasonicDfd, WithoutDetectorOnlyTheSwitchIsSent) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, {});
    EXPECT_TRUE(device->doubleFeedingDetection(0x0007, 0, 0));
    const auto switches = Requests(57);
    ASSERT_EQ(1u, switches.size());
    EXPECT_EQ(0u, Index(switches[0]));
    EXPECT_EQ(std::vector<uint8_t>{0x07}, Data(switches[0]));
    EXPECT_TRUE(BridgeFrames().empty());
    EXPECT_FALSE(device->sendUltrasoundCfgData(0));
    EXPECT_EQ(288u, device->getLastError());
    unsigned char revision = 0x55;
    EXPECT_TRUE(device->readUltrasoundRevision(&revision));
    EXPECT_EQ(0x55, revision);
}

// The detector answers each configuration frame with four bytes; the revision read that follows
// empties them first without a failed read or a device error.
TEST_F(UltrasonicDfd, RevisionReadAfterAConfigurationEmptiesTheBridgeWithoutAnError) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, DetectorMap(1000, 3, 0xFFFF, -30, 30));
    ASSERT_TRUE(device->sendUltrasoundCfgData(0));
    const unsigned int before = device->getLastError();
    unsigned char revision = 0x55;
    EXPECT_TRUE(device->readUltrasoundRevision(&revision));
    EXPECT_TRUE(log.contains("FPGARs232 Rx buffer contained "));
    EXPECT_FALSE(log.contains("FPGARs232 Rx buffer contained 0 bytes"));
    EXPECT_FALSE(log.contains("UsbDevice::fpgaRs232Read failed"));
    EXPECT_EQ(before, device->getLastError());
    unsigned char waiting = 9;
    ASSERT_TRUE(device->fpgaRs232GetLen(&waiting));
    EXPECT_EQ(0, waiting);
}

TEST_F(UltrasonicDfd, SilentDetectorLeavesRevisionZero) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, DetectorMap(1000, 3, 0xFFFF, -30, 30));
    unsigned char revision = 0x55;
    EXPECT_TRUE(device->readUltrasoundRevision(&revision));
    EXPECT_EQ(0, revision);
    const auto frames = BridgeFrames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x25}), frames[0]);
    EXPECT_FALSE(log.contains("US DFD Rev"));
    EXPECT_FALSE(device->readUltrasoundRevision(nullptr));
    EXPECT_TRUE(log.contains("SorterDevice::readUltrasoundRevision: bad parameter"));
}

// The simulated detector reads 0: outside 700..1300, inside 0..1000.
void UltrasonicDfd::RunSelfTest(int8_t low, bool passes) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, DetectorMap(1000, 3, 0xFFFF, low, 30));
    ASSERT_TRUE(device->sendSorterParameter(0, 1));
    ClearRequests();
    EXPECT_EQ(passes, device->ultrasoundDFDSelfTest());
    const auto switches = Requests(57);
    ASSERT_EQ(1u, switches.size());
    EXPECT_EQ(1u, Index(switches[0]));
    EXPECT_EQ(std::vector<uint8_t>{0x01}, Data(switches[0]));
    // Pulse count 3 in both halves of byte 0 and the halved value.
    const auto frames = BridgeFrames();
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ((std::vector<uint8_t>{0x0C, 0x24, 0x22, 0x90, 0x01, 0x11, 0x22, 0x33, 0x44}), frames[0]);
    bool readResults = false;
    for (const auto& r : Requests(64))
        readResults |= Index(r) == 1 && r.setup[6] == 11;
    EXPECT_TRUE(readResults);
    EXPECT_TRUE(log.contains("US DFD Self-Test results: 0 (0), Mft 1000"));
    EXPECT_EQ(!passes, log.contains("US DFD Self-Test out of range (0 < 700 or 0 > 1300)"));
}

TEST_F(UltrasonicDfd, SelfTestFailsBelowTheLowerBound) { RunSelfTest(-30, false); }

TEST_F(UltrasonicDfd, SelfTestPassesWithinTheBounds) { RunSelfTest(-100, true); }

TEST_F(UltrasonicDfd, SelfTestIsSkippedWithoutFactoryReference) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, DetectorMap(0, 3, 0xFFFF, -30, 30));
    ClearRequests();
    EXPECT_TRUE(device->ultrasoundDFDSelfTest());
    EXPECT_TRUE(Requests(57).empty());
}

// ---- Card reader -------------------------------------------------------------------------------

TEST(MagCardRecordStatus, EveryDecoderResultHasAStatus) {
    const std::pair<int, unsigned int> cases[] = {
        {0, MagCardDecoded}, {1, MagCardRawStream}, {2, MagCardDecodedWithErrors}, {3, MagCardDecodedWithErrors},
        {4, MagCardRawStream}, {5, MagCardRawStream}, {6, MagCardRawStream}, {7, MagCardDecodedErr7},
        {-1, MagCardRawStream},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, MagCardStatus(c.first)) << c.first;
}

class MagCardReading : public sxtest::SxDeviceTest {
protected:
    void Start(int model, const std::string& settings = "") {
        Attach(model, "4000000002");
        Connect("4000000002", settings);
    }
    // One polling step's status read, then the card step.
    void Poll() {
        device->readSorterStatus();
        device->magCardPolling();
    }
    std::vector<MagCardRecord> Records() {
        std::vector<MagCardRecord> records;
        LinkedList* list = device->getMagCardList();
        for (unsigned int i = 0; i < list->GetItemCnt(); ++i) {
            _ITEM_DATA item{0, nullptr};
            list->GetItem(i, item);
            records.push_back(*static_cast<MagCardRecord*>(item.data));
        }
        return records;
    }
};

TEST_F(MagCardReading, DecodedCardIsQueuedWithItsText) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    ASSERT_EQ(1, TheSim().SwipeCard(m_Scanner, nullptr, ";4000001234567899=2512?", nullptr, 0));
    Poll();
    const auto records = Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(MagCardDecoded, records[0].status);
    const char* text = reinterpret_cast<const char*>(records[0].data);
    EXPECT_EQ(std::strlen(text) + 1, records[0].length);
    EXPECT_NE(nullptr, std::strstr(text, "4000001234567899=2512"));
    EXPECT_EQ(1u, device->getMagCardCount());
    EXPECT_TRUE(log.contains("MagCard(1) sent to bridge"));
    // Nothing more until the next card.
    Poll();
    EXPECT_EQ(1u, Records().size());
}

TEST_F(MagCardReading, UndecodableStreamIsHandedOverRaw) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    std::vector<uint8_t> stream(512);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = uint8_t(i * 37 + 11);
    ASSERT_EQ(1, TheSim().SetMagCardStream(m_Scanner, stream.data(), uint32_t(stream.size())));
    Poll();
    const auto records = Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(MagCardRawStream, records[0].status);
    EXPECT_EQ(512u, records[0].length);
    EXPECT_EQ(stream, std::vector<uint8_t>(records[0].data, records[0].data + 512));
}

TEST_F(MagCardReading, NoCardIsReadOnTheSmallerModel) {
    Start(SCRYONXSIM_MODEL_MSX);
    ASSERT_EQ(1, TheSim().SwipeCard(m_Scanner, nullptr, ";1234?", nullptr, 0));
    Poll();
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(Requests(75).empty());
}

TEST_F(MagCardReading, ResultOutsideTheCardMessageFailsWithBufferZeroed) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    ASSERT_EQ(1, TheSim().SwipeCard(m_Scanner, nullptr, ";1234?", nullptr, 0));
    Poll();
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(device->getMagCardResultString(buffer, sizeof buffer));
    EXPECT_EQ(std::string(sizeof buffer, '\0'), std::string(buffer, sizeof buffer));
    EXPECT_EQ(1u, log.count("MAGCARD Invalid Bridge Event ("));
}

TEST_F(MagCardReading, FifthCardStreamIsSavedOwnerOnly) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "Software\\Tolvan\\ScryonApi\\SXEngine\\SaveMagCardBitStream=1\n");
    const mode_t old = umask(0);
    for (int card = 0; card < 5; ++card) {
        ASSERT_EQ(1, TheSim().SwipeCard(m_Scanner, nullptr, ";1234?", nullptr, 0));
        Poll();
    }
    umask(old);
    EXPECT_EQ(5u, device->getMagCardCount());
    std::vector<std::filesystem::path> fifth;
    for (const auto& entry : std::filesystem::directory_iterator(home() / "Documents")) {
        const std::string name = entry.path().filename().string();
        if (name.find("-MCStream000005.") != std::string::npos)
            fifth.push_back(entry.path());
    }
    ASSERT_EQ(2u, fifth.size());
    for (const auto& path : fifth) {
        struct stat st {};
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777u) << path;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (path.extension() == ".bin") {
            EXPECT_EQ(266u, bytes.size());
        } else {
            EXPECT_EQ(266u * 3, bytes.size());
            EXPECT_EQ('\n', bytes[2]);
        }
        EXPECT_TRUE(std::regex_match(path.filename().string(),
                                     std::regex(R"(\d{6,8}-\d{6}-MCStream000005\.(txt|bin))")))
            << path.filename();
    }
}

// Both stream files planted as pipes: each is skipped within a second, as a file that cannot be
// created, and the binary one is not reported short.
TEST(MagCardStreamFiles, FilesThatArePipesAreSkippedAtOnce) {
    pellix::test::TempHome home;
    const std::string folder = home.path().string();
    const auto text = home.path() / "20261231-010203-MCStream000007.txt";
    const auto binary = home.path() / "20261231-010203-MCStream000007.bin";
    ASSERT_EQ(0, ::mkfifo(text.c_str(), 0600));
    ASSERT_EQ(0, ::mkfifo(binary.c_str(), 0600));
    ::signal(SIGPIPE, SIG_IGN); // a write after a releaser has gone fails instead of ending the process
    pellix::test::FifoReleaser freeText(text, false, true), freeBinary(binary, false, true);
    const unsigned char stream[kMagCardStreamBytes] = {0x5A};
    bool binaryShort = true;
    EXPECT_TRUE(pellix::test::ReturnsWithin(
        std::chrono::seconds(1),
        [&] { WriteMagCardStreamFiles(folder.c_str(), "20261231-010203", 7, stream, &binaryShort); },
        [&] {
            freeText.Start();
            freeBinary.Start();
        }));
    EXPECT_FALSE(binaryShort);
    EXPECT_TRUE(std::filesystem::is_fifo(text));
    EXPECT_TRUE(std::filesystem::is_fifo(binary));
}

// The identity step of a connection that is not the first reads the detector's revision and sends its
// configuration once; the first one sends nothing to the detector.
TEST_F(UltrasonicDfd, IdentityStepAfterTheFirstReadsTheRevisionAndSendsTheConfiguration) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, DetectorMap(1000, 3, 0xFFFF, -30, 30));
    ASSERT_TRUE(device->setDeviceIdentity(1));
    EXPECT_TRUE(BridgeFrames().empty());
    ASSERT_TRUE(device->setDeviceIdentity(0));
    const auto frames = BridgeFrames();
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x25}), frames[0]);
    EXPECT_EQ((std::vector<uint8_t>{0x0C, 0x24, 0x00, 0x20, 0x03, 0x11, 0x22, 0x33, 0x44}), frames[1]);
    EXPECT_TRUE(log.contains("SendUltrasoundCfgData(0)"));
}
