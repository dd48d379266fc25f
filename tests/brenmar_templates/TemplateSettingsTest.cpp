// Settings from the ini section, CFG files, configuration data and the RS-232 ring of the templates
// over the simulated scanner.

#include "TemplateFixture.h"

#include "IniMem.h"
#include "ScannerLQ23xDeviceTemplate.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace brmtest;
using brm::tpl::Get16;
using brm::tpl::Put16;

namespace {

using Bytes = std::vector<uint8_t>;
using Packets = std::vector<Bytes>;

class SettingsTest : public TemplateTest {
protected:
    // The descriptor vectors of `id` sent since the log was cleared.
    static Packets VectorsOf(int id) {
        Packets out;
        for (const auto& [index, bytes] : Sent())
            if (index == 2 && bytes.size() >= 2 && (bytes[0] << 8 | bytes[1]) == id)
                out.push_back(bytes);
        return out;
    }
};

using LqTemplateSettings = SettingsTest;
using LqTemplateCfgFile = SettingsTest;
using LqTemplateCfgData = SettingsTest;
using LqTemplateRs232 = SettingsTest;

int Count(const std::vector<int>& ids, int id) {
    return int(std::count(ids.begin(), ids.end(), id));
}

const char* const kSettings = "DOUBLE FEED Delay=500\nDOUBLE FEED Enable=2\nFrankerMode=1\n"
                              "FrankerSmartModeBadQtyAllowed=3\nRS232 BaudeRate=9600\n";
// Scan configuration vector of these settings: delay 500, mode 2, solenoid 0, franker 1, 3, special 0.
const Bytes kScanCfg = {0x00, 0x23, 0x00, 0x07, 0x01, 0xF4, 0x02, 0x00, 0x01, 0x03, 0x00};

TEST_F(LqTemplateSettings, TheIniReachesTheRecordsAndAnUnchangedOneSendsOnlySeven) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    Sim().ClearLog();
    ASSERT_EQ(Apply(t, kSettings), 1);
    EXPECT_EQ(t.configured, 1);
    const auto ids = SentIds();
    for (int id : {0x21, 0x22, 0x23, 0x24})
        EXPECT_EQ(Count(ids, id), 1) << std::hex << id;
    EXPECT_EQ(VectorsOf(0x23), (Packets{kScanCfg}));
    const Packets serial = VectorsOf(0x24);
    ASSERT_EQ(serial.size(), 1u);
    EXPECT_EQ(Bytes(serial[0].begin() + 4, serial[0].begin() + 8), (Bytes{0x00, 0x00, 0x25, 0x80}));
    EXPECT_EQ(t.settings.frankerMode, 1);
    EXPECT_EQ(t.settings.rs232Baud, 9600u);

    Sim().ClearLog();
    ASSERT_EQ(Apply(t, kSettings), 1);
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(Commands(), (Packets{{0, 7}}));

    // A changed device parameter sends its record alone.
    Sim().ClearLog();
    ASSERT_EQ(Apply(t, std::string(kSettings) + "DOUBLE FEED Delay=600\n"), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x23}));
    EXPECT_EQ(Get16(t.records.scanCfg, 0), 600u);
    // A colour change reaches the image acquisition record only; the ultraviolet mode needs the
    // scanner's operating mode bit.
    ASSERT_EQ(Apply(t, std::string(kSettings) + "DOUBLE FEED Delay=600\nFRONT_IMG Color=5\n"), 1);
    EXPECT_EQ(t.scanMode, 0u);
    brm::tpl::Put32(t.records.scanMech, 28, 2);
    Sim().ClearLog();
    ASSERT_EQ(Apply(t, std::string(kSettings) + "DOUBLE FEED Delay=600\nFRONT_IMG Color=5\n"), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x22}));
    EXPECT_EQ(t.scanMode, 4u);
}

TEST_F(LqTemplateSettings, AWakeUpAndALostSetUpApplyTheStoredSettingsAgain) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(Apply(t, kSettings), 1);
    for (const uint32_t condition : {LQSCANNERSIM_COND_POWER_SAVE, LQSCANNERSIM_COND_SETUP_LOST}) {
        ASSERT_EQ(Sim().SetCondition(board, condition, 1), 1);
        ASSERT_EQ(t.ReadStatus(0), 1);
        Sim().ClearLog();
        unsigned char eject[6] = {2};
        EXPECT_EQ(t.WakeUp_SendCommand(eject), 1) << condition;
        const auto ids = SentIds();
        // The full set-up forces every configuration record, with the ini's values.
        for (int id : {0x21, 0x22, 0x23, 0x24, 0x40, 0x47})
            EXPECT_EQ(Count(ids, id), 1) << std::hex << id << " " << condition;
        EXPECT_EQ(VectorsOf(0x23), (Packets{kScanCfg})) << condition;
        const Packets commands = Commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back(), (Bytes{0, 2})) << condition;
        EXPECT_NE(std::find(commands.begin(), commands.end(), Bytes{0, 4}), commands.end()) << condition;
        EXPECT_EQ(t.setupInProgress, 0);
        ASSERT_EQ(t.ReadStatus(0), 1);
        EXPECT_FALSE(t.SetupLost()) << condition;
        EXPECT_FALSE(t.InPowerSave()) << condition;
    }
}

// A key that the latest ini lacks takes its default; a full set-up, which applies the inis given so
// far together, brings the earlier value back.
TEST_F(LqTemplateSettings, AKeyMissingFromTheLatestIniCountsOnlyInAFullSetUp) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(Apply(t, "SORTER Enable=1\nMICR Font=0\n"), 1);
    EXPECT_EQ(t.settings.sorterEnable, 1);
    ASSERT_EQ(Apply(t, "MICR Font=2\n"), 1);
    EXPECT_EQ(t.settings.sorterEnable, 0);
    EXPECT_EQ(t.settings.micrFont, 2);
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_SETUP_LOST, 1), 1);
    unsigned status = 0;
    ASSERT_EQ(t.GetStatus(&status, nullptr), 1);
    EXPECT_EQ(t.settings.sorterEnable, 1);
    EXPECT_EQ(t.settings.micrFont, 2);
}

TEST_F(LqTemplateSettings, OnBoardTablesFollowTheImageRecordAfterStartUp) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(t.GetMechConfig(nullptr, 1), 1);
    t.specialScanLevel = 2;
    Put16(t.records.imageMech, 10, 900); // front TotNpixel
    Put16(t.records.imageMech, 22, 880); // rear TotNpixel
    // A white reference of 200 over a black one of 20 on every front and rear pixel.
    std::vector<uint8_t> white(2048, 200), black(2048, 20);
    for (unsigned type : {1u, 3u})
        std::memcpy(t.profiles->Profile(type), white.data(), white.size());
    for (unsigned type : {2u, 4u})
        std::memcpy(t.profiles->Profile(type), black.data(), black.size());
    Sim().ClearLog();
    ASSERT_EQ(Apply(t, ""), 1);
    EXPECT_EQ(t.onBoardTables->pixelCount, 900u);
    // Opened and closed once per table: black levels then gains.
    const Packets requests = VectorsOf(0x28);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], (Bytes{0x00, 0x28, 0x00, 0x03, 0x03, 0x84, 0x01}));
    EXPECT_EQ(requests[1], (Bytes{0x00, 0x28, 0x00, 0x03, 0x00, 0x00, 0x00}));
    EXPECT_EQ(requests[2], (Bytes{0x00, 0x28, 0x00, 0x03, 0x03, 0x84, 0x02}));
    const Bytes gains = LongData(board, 6);
    ASSERT_EQ(gains.size(), 6u * 900u);
    // Pixel 100 lies in both windows: rear byte first, the gain code of 200 over 20.
    const uint8_t code = brm::host::OnBoardGainCode(200, 20);
    EXPECT_EQ(gains[200], code);
    EXPECT_EQ(gains[201], code);
    EXPECT_EQ(t.onBoardTables->black[200], 20);

    // Without the special-scan level nothing is downloaded.
    t.specialScanLevel = 0;
    Sim().ClearLog();
    ASSERT_EQ(Apply(t, "FRONT_IMG Color=1\n"), 1);
    EXPECT_TRUE(VectorsOf(0x28).empty());
}

TEST_F(LqTemplateSettings, AFailedBlackLevelTableStillSendsTheGainTable) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(t.GetMechConfig(nullptr, 1), 1);
    t.specialScanLevel = 2;
    Put16(t.records.imageMech, 10, 900);
    Put16(t.records.imageMech, 22, 880);
    // The first long-data write (the black-level table) is refused.
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 6, 0, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    Sim().ClearLog();
    EXPECT_EQ(Apply(t, ""), 0);
    EXPECT_EQ(VectorsOf(0x28).size(), 4u); // both tables opened and closed
    size_t gainBytes = 0;
    for (const LQScannerSimRequest& r : Log())
        if (!r.bulk && (r.requestType & 0x80) == 0 && r.request == 0x11 && r.index == 6 && r.result >= 0)
            gainBytes += r.length;
    EXPECT_EQ(gainBytes, 6u * 900u);
}

// The tables ride on the image acquisition record: when one did not reach the scanner, the next
// configuration sends the record and both tables again, even with nothing changed.
TEST_F(LqTemplateSettings, ATableThatFailedIsDownloadedAgainByTheNextConfiguration) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(t.GetMechConfig(nullptr, 1), 1);
    t.specialScanLevel = 2;
    Put16(t.records.imageMech, 10, 900);
    Put16(t.records.imageMech, 22, 880);
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 6, 0, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    EXPECT_EQ(Apply(t, ""), 0);
    Sim().ClearLog();
    EXPECT_EQ(Apply(t, ""), 1);
    EXPECT_EQ(VectorsOf(0x22).size(), 1u);
    EXPECT_EQ(VectorsOf(0x28).size(), 4u);
    size_t tableBytes = 0;
    for (const LQScannerSimRequest& r : Log())
        if (!r.bulk && (r.requestType & 0x80) == 0 && r.request == 0x11 && r.index == 6 && r.result >= 0)
            tableBytes += r.length;
    EXPECT_EQ(tableBytes, 2u * 900u + 6u * 900u);
    // Once both went, an unchanged configuration sends nothing.
    Sim().ClearLog();
    EXPECT_EQ(Apply(t, ""), 1);
    EXPECT_TRUE(SentIds().empty());
}

TEST_F(LqTemplateSettings, Vu30SettingsFillItsScanConfiguration) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    Sim().ClearLog();
    ASSERT_EQ(Apply(t, "FrankerMode=1\nFrankerSmartModeBadQtyAllowed=2\nMICR Gain (x0.01)=150\n"), 1);
    EXPECT_EQ(t.configured, 1);
    EXPECT_EQ(VectorsOf(0x23), (Packets{{0x00, 0x23, 0x00, 0x04, 0x01, 0x02, 0x02, 0xBC}}));
    EXPECT_EQ(t.configuredGain, 150u);
    Sim().ClearLog();
    ASSERT_EQ(Apply(t, "FrankerMode=1\nFrankerSmartModeBadQtyAllowed=2\nMICR Gain (x0.01)=150\n"), 1);
    EXPECT_TRUE(SentIds().empty());
}

TEST_F(LqTemplateCfgFile, AFileReachesTheScannerAndIsWrittenBack) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    {
        std::ofstream cfg("in.cfg");
        cfg << "[FRONT IMG MODULE]\nNGoodPixel=1000\n[DEVICE]\nPower Save Delay=120\n";
    }
    Sim().ClearLog();
    ASSERT_EQ(t.SetMechConfig(reinterpret_cast<unsigned char*>(const_cast<char*>("in.cfg")), 0), 1);
    EXPECT_EQ(Get16(t.records.imageMech, 6), 1000u);
    EXPECT_EQ(brm::tpl::Get32(t.records.powerSave, 0), 120u);
    const Packets image = VectorsOf(0x40);
    ASSERT_EQ(image.size(), 1u);
    EXPECT_EQ(image[0][4 + 6], 0x03);
    EXPECT_EQ(image[0][4 + 7], 0xE8);
    // The records are written into a new file.
    ASSERT_EQ(t.GetMechConfig(reinterpret_cast<unsigned char*>(const_cast<char*>("out.cfg")), 0), 1);
    std::ifstream in("out.cfg");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Power Save Delay=120"), std::string::npos);
    EXPECT_NE(text.str().find("NGoodPixel=1000"), std::string::npos);
    // A file that cannot be written is a failed call.
    EXPECT_EQ(t.GetMechConfig(reinterpret_cast<unsigned char*>(const_cast<char*>("missing/out.cfg")), 0), 0);

    // A file that cannot be read changes nothing and sends nothing.
    Sim().ClearLog();
    EXPECT_EQ(t.SetMechConfig(reinterpret_cast<unsigned char*>(const_cast<char*>("missing.cfg")), 0), 0);
    EXPECT_TRUE(VectorsOf(0x40).empty());
    EXPECT_EQ(brm::tpl::Get32(t.records.powerSave, 0), 120u);

    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& v = OpenVu30();
    Sim().ClearLog();
    ASSERT_EQ(v.SetMechConfig(reinterpret_cast<unsigned char*>(const_cast<char*>("in.cfg")), 0), 1);
    EXPECT_EQ(Get16(v.records.imageMech, 5), 1000u);
    EXPECT_EQ(VectorsOf(0x40).size(), 1u);
}

TEST_F(LqTemplateCfgData, ProfilesAndRecordsThroughTheBlocks) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240, "SERIAL-9");
    Re240& t = OpenRe240();
    ASSERT_EQ(t.GetMechConfig(nullptr, 1), 1);
    Put16(t.records.imageMech, 6, 832);
    std::vector<uint8_t> profile(832);
    for (unsigned i = 0; i < profile.size(); ++i)
        profile[i] = uint8_t(i * 5 + 1);
    EXPECT_EQ(t.SetCfgData(1, profile.data(), unsigned(profile.size())), 1);
    std::vector<uint8_t> back(1000, 0xEE);
    EXPECT_EQ(t.GetCfgData(1, back.data(), unsigned(back.size())), 1);
    EXPECT_TRUE(std::equal(profile.begin(), profile.end(), back.begin()));
    EXPECT_EQ(back[832], 0);
    // The profile travels into the scanner's mechanical image and back.
    ASSERT_EQ(t.SaveNewMechConfig(), 1);
    std::memset(t.profiles->Profile(1), 0, 2048);
    ASSERT_EQ(t.LoadActualMechConfig(), 1);
    EXPECT_TRUE(std::equal(profile.begin(), profile.end(), t.profiles->Profile(1)));

    // Type 5: the image mechanics record as the scanner holds it.
    std::vector<uint8_t> record(76);
    EXPECT_EQ(t.GetCfgData(5, record.data(), unsigned(record.size())), 1);
    EXPECT_EQ(std::memcmp(record.data(), t.records.imageMech, 76), 0);
    // An unknown type is refused.
    EXPECT_EQ(t.GetCfgData(99, record.data(), unsigned(record.size())), 0);

    // A direct enable command takes the next document number over.
    t.enabledDocument = t.currentDocument = 10;
    uint8_t enable[7] = {0, 1, 2, 10, 0, 0, 0};
    Sim().ClearLog();
    EXPECT_EQ(t.SetCfgData(11, enable, sizeof enable), 1);
    EXPECT_EQ(t.enabledDocument, 11);
    EXPECT_EQ(enable[3], 10); // the caller's bytes stay
    const Packets sent = Commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], 11);
    (void)board;
}

TEST_F(LqTemplateCfgData, ThicknessIsSearchedAgainstTheScannersSensors) {
    // Sensor 0 detects the document below PWM 50, sensor 1 at every value, a second board never.
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    config.thickness[0] = 50;
    config.thickness[1] = 255;
    uint32_t board = 0;
    ASSERT_EQ(Sim().Attach(&config, &board), 1);
    Re240& t = OpenRe240();
    struct Case {
        unsigned type;
        uint8_t thickness;
    };
    for (const Case& c : {Case{28, 50}, Case{29, 255}}) {
        uint8_t out = 0xAA;
        Sim().ClearLog();
        EXPECT_EQ(t.GetCfgData(c.type, &out, 1), 1) << c.type;
        EXPECT_EQ(out, c.thickness) << c.type;
        Packets commands;
        for (const Bytes& command : Commands())
            if (command.size() >= 2 && command[1] == 5)
                commands.push_back(command);
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front(), (Bytes{0, 5, 0x40, 0x40})) << c.type;
        EXPECT_LE(commands.size(), 1u + brm::host::kThicknessPasses) << c.type;
        // The other sensor's PWM stays at 0x40.
        for (const Bytes& command : commands)
            EXPECT_EQ(command[c.type == 28 ? 3 : 2], 0x40) << c.type;
        // The search itself gives the same value.
        uint8_t searched = 0xAA;
        EXPECT_EQ(t.RdDocuThickness(int(c.type - 28), &searched), 1) << c.type;
        EXPECT_EQ(searched, c.thickness) << c.type;
    }
    re240_.reset();
    pipe24x_.Close();
    ASSERT_EQ(Sim().Detach(board), 1);
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& none = OpenRe240();
    uint8_t out = 0xAA;
    EXPECT_EQ(none.GetCfgData(28, &out, 1), 1);
    EXPECT_EQ(out, 0);
    // A type 28 write puts the PWM into the scan mechanics record and sends it.
    uint8_t pwm = 77;
    Sim().ClearLog();
    EXPECT_EQ(none.SetCfgData(28, &pwm, 1), 1);
    EXPECT_EQ(none.records.scanMech[6], 77);
    EXPECT_EQ(VectorsOf(0x42).size(), 1u);
}

TEST_F(LqTemplateRs232, BytesSentComeBackThroughTheRing) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    unsigned char text[] = "HELLO-232";
    ASSERT_EQ(t.ScannerRs232Send(text, 9), 1);
    unsigned status = 0, errors = 0;
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(t.rs232.Waiting(), 9u);
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_NE(status & 0x00800000u, 0u);
    unsigned char out[4] = {};
    unsigned length = sizeof out;
    EXPECT_EQ(t.ScannerRs232Received(out, &length), 1);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::memcmp(out, "HELL", 4), 0);
    unsigned char rest[32] = {};
    length = sizeof rest;
    EXPECT_EQ(t.ScannerRs232Received(rest, &length), 1);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::memcmp(rest, "O-232", 5), 0);
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status & 0x00800000u, 0u);

    // More than the ring holds: the rest waits in the scanner, nothing is overwritten.
    std::vector<unsigned char> chunk(100);
    for (unsigned n = 0; n < 11; ++n) {
        std::fill(chunk.begin(), chunk.end(), uint8_t('a' + n));
        ASSERT_EQ(t.ScannerRs232Send(chunk.data(), 100), 1);
    }
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(t.rs232.Waiting(), 1024u);
    std::vector<unsigned char> all(2000);
    length = unsigned(all.size());
    EXPECT_EQ(t.ScannerRs232Received(all.data(), &length), 1);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(all[0], 'a');
    EXPECT_EQ(all[1023], 'k');
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(t.rs232.Waiting(), 76u);
    EXPECT_EQ(t.ScannerRs232Received(nullptr, &length), 0);
}

} // namespace

namespace {

class Lq23xHostUnits : public SettingsTest {
protected:
    void TearDown() override {
        lq230_.reset();
        pipe23x_.Close();
        SettingsTest::TearDown();
    }
    Lq230& Open(const LQScannerSimConfig& config) {
        uint32_t board = 0;
        EXPECT_EQ(Sim().Attach(&config, &board), 1);
        EXPECT_EQ(pipe23x_.Open(), 1);
        lq230_ = std::make_unique<Lq230>(&pipe23x_);
        return *lq230_;
    }
    ScannerLQ23xInterface pipe23x_;
    std::unique_ptr<Lq230> lq230_;
};

TEST_F(Lq23xHostUnits, CfgFileBlocksThicknessAndTheRingOnA23xBoard) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_23X, &config);
    config.thickness[1] = 90;
    Lq230& t = Open(config);
    {
        std::ofstream cfg("in23x.cfg");
        cfg << "[REAR IMG MODULE]\nNGoodPixel=1200\n";
    }
    ASSERT_EQ(t.SetMechConfig(reinterpret_cast<unsigned char*>(const_cast<char*>("in23x.cfg")), 0), 1);
    EXPECT_EQ(Get16(t.records.imageMech, 18), 1200u);
    ASSERT_EQ(t.GetMechConfig(reinterpret_cast<unsigned char*>(const_cast<char*>("out23x.cfg")), 0), 1);
    std::ifstream in("out23x.cfg");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("NGoodPixel=1200"), std::string::npos);

    // A rear profile of the rear pixel count, and the thickness of sensor 1 through the plain send.
    std::vector<uint8_t> profile(1200, 0x33), back(1200);
    EXPECT_EQ(t.SetCfgData(3, profile.data(), unsigned(profile.size())), 1);
    EXPECT_EQ(t.GetCfgData(3, back.data(), unsigned(back.size())), 1);
    EXPECT_EQ(back, profile);
    uint8_t out = 0;
    EXPECT_EQ(t.GetCfgData(29, &out, 1), 1);
    EXPECT_EQ(out, 90);

    // Waiting bytes come into the ring 128 at a time.
    std::vector<unsigned char> bytes(100);
    for (unsigned n = 0; n < 3; ++n) {
        std::fill(bytes.begin(), bytes.end(), uint8_t('0' + n));
        ASSERT_EQ(t.ScannerRs232Send(bytes.data(), 100), 1);
    }
    ASSERT_EQ(t.ReadStatus(), 1);
    const unsigned waiting = Get16(t.records.status, 34);
    EXPECT_EQ(waiting, 300u);
    Sim().ClearLog();
    EXPECT_EQ(t.GetRs232Data(waiting), 1);
    unsigned reads = 0;
    for (const LQScannerSimRequest& r : Log())
        reads += !r.bulk && (r.requestType & 0x80) != 0 && r.index == 5;
    EXPECT_EQ(reads, 3u);
    std::vector<unsigned char> all(400);
    unsigned length = unsigned(all.size());
    EXPECT_EQ(t.ScannerRs232Received(all.data(), &length), 1);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(all[0], '0');
    EXPECT_EQ(all[299], '2');
}

TEST_F(Lq23xHostUnits, PlainCommandsGoStraightToTheCommandSet) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_23X, &config);
    Lq230& t = Open(config);
    t.currentDocument = 9;
    Sim().ClearLog();
    EXPECT_EQ(t.SetDestinationPocket(2), 1);
    EXPECT_EQ(t.SetDestinationPocket(0), 1);
    EXPECT_EQ(t.EjectDocument(), 1);
    EXPECT_EQ(t.ClearPowerOnFlag(), 1);
    EXPECT_EQ(t.MaintenanceMode(5), 1);
    EXPECT_EQ(t.MaintenanceMode(0), 1);
    EXPECT_EQ(Commands(), (Packets{{0, 10, 9, 1}, {0, 10, 9, 0}, {0, 2}, {0, 3}, {0, 11, 1, 0}, {0, 11, 0, 0}}));
}

} // namespace

namespace {

using LqTemplateIniFile = Template23xTest;

std::string TextOf(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Applies section `section` of the ini file `path`.
template <class Model> int ApplyFile(Model& t, const char* path, const char* section) {
    brm::CIniMem ini;
    EXPECT_EQ(ini.LoadFile(path, section), 1);
    return t.SetConfigFromIniMem(ini);
}

// Each family writes the settings it holds into the section named, or "LQ200 CONFIG", and they read
// back the same into a template of that family whose settings were the defaults; without a file
// nothing is written.
TEST_F(LqTemplateIniFile, SavedSettingsReadBackThroughTheTemplate) {
    const std::string body = "CROP_IMAGE Enable=0\nFRONT_IMG Resolution=100\nFRONT_IMG GrayLevels=16\n"
                             "FRONT_IMG Top=1500\nMICR Font=0\nPRINTER Density=5\nRS232 BaudeRate=9600\n"
                             "DOUBLE FEED Delay=500\nFeed Solenoid Mode=1\nFrankerMode=1\nSCAN Mode=1\n"
                             "MICR Gain (x0.01)=150\nSORTER Enable=1\n";
    // `lines` holds the family's first key first.
    auto check = [&](auto& t, const char* family, const std::vector<std::string>& lines) {
        SCOPED_TRACE(family);
        ASSERT_EQ(Apply(t, body), 1);
        const brm::host::DeviceSettings applied = t.deviceSettings;
        char file[] = "saved.ini";
        EXPECT_EQ(t.SaveToINIFile(nullptr, nullptr), 0);
        std::remove(file);
        ASSERT_EQ(t.SaveToINIFile(file, nullptr), 1);
        const std::string text = TextOf(file);
        // A new file's section begins after a blank line.
        EXPECT_EQ(text.rfind("\n[LQ200 CONFIG]\n" + lines.front() + "\n", 0), 0u) << text;
        for (const std::string& line : lines)
            EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
        EXPECT_EQ(text.find("MICR Save Samples"), std::string::npos);
        char section[] = "Mine";
        ASSERT_EQ(t.SaveToINIFile(file, section), 1);
        EXPECT_NE(TextOf(file).find("\n[Mine]\n" + lines.front() + "\n"), std::string::npos);

        ASSERT_EQ(Apply(t, ""), 1);
        ASSERT_FALSE(t.deviceSettings == applied);
        ASSERT_EQ(ApplyFile(t, file, "LQ200 CONFIG"), 1);
        EXPECT_TRUE(t.deviceSettings == applied);
    };
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    check(OpenRe240(), "24x",
          {"CROP_IMAGE Enable=0", "FRONT_IMG Resolution=100", "FRONT_IMG GrayLevels=16", "FRONT_IMG Top=1500",
           "REAR_IMG Top=1500", "RS232 BaudeRate=9600", "DOUBLE FEED Delay=500", "Feed Solenoid Mode=1",
           "FrankerComment=Mode:0=off,1=always. Margin & Length in units of 0.1mm.", "FrankerMode=1",
           "SORTER Enable=1"});
    AttachBoard(LQSCANNERSIM_BOARD_23X);
    check(Open23x<Lq230>(), "23x",
          {"CROP_IMAGE Enable=0", "FRONT_IMG Resolution=100", "REAR_IMG Resolution=100",
           "FRONT_IMG GrayLevels=16", "RS232 BaudeRate=9600", "DOUBLE FEED Delay=500", "Feed Solenoid Mode=1",
           "SORTER Enable=1"});
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& vu30 = OpenVu30();
    check(vu30, "1xx",
          {"SCAN Mode=1", "CROP_IMAGE Enable=0", "FRONT_IMG Resolution=100", "MICR Gain (x0.01)=150",
           "MICR AGC=0",
           "FrankerComment=Mode:0=off,1=always,2=smart/MICR,3=ext", "FrankerMode=1"});

    // The 1xx writes its scan mode, gain and gain control as they were last set.
    ASSERT_EQ(vu30.SetConfig_ScanMode(3), 1);
    ASSERT_EQ(vu30.SetConfig_MicrGain(400, 0), 1);
    ASSERT_EQ(vu30.SetConfig_MicrAgc(1, 0), 1);
    char file[] = "vu30.ini";
    ASSERT_EQ(vu30.SaveToINIFile(file, nullptr), 1);
    const std::string text = TextOf(file);
    for (const char* line : {"\nSCAN Mode=3\n", "\nMICR Gain (x0.01)=400\n", "\nMICR AGC=1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    ASSERT_EQ(Apply(vu30, ""), 1);
    ASSERT_EQ(ApplyFile(vu30, file, "LQ200 CONFIG"), 1);
    EXPECT_EQ(vu30.settings.scanMode, 3);
    EXPECT_EQ(vu30.configuredGain, 400u);
    EXPECT_EQ(vu30.agc, 1u);
}

// The 1xx has no serial configuration record: its RS-232 set-up changes nothing.
TEST_F(LqTemplateIniFile, The1xxRs232SetUpChangesNothing) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    ASSERT_EQ(Apply(t, "RS232 BaudeRate=9600\n"), 1);
    const brm::tpl::Lq1xxRecords before = t.records;
    const brm::host::DeviceSettings settings = t.deviceSettings;
    t.ConfigRs232(9600, 1, 7, 1);
    EXPECT_EQ(std::memcmp(&before, &t.records, sizeof before), 0);
    EXPECT_TRUE(t.deviceSettings == settings);
}

// The printer set-up replaces only the flag bits it fills (enable, density, intensity and, on the
// 24x, economy): the record's other flag bits stay, and the words after the flags become 0.
TEST_F(LqTemplateIniFile, ThePrinterSetUpKeepsTheFlagBitsItDoesNotFill) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& re240 = OpenRe240();
    Put16(re240.records.printer, 0, 0xFFFF);
    brm::tpl::Put32(re240.records.printer, 2, 7);
    brm::tpl::Put32(re240.records.printer, 6, 9);
    ASSERT_EQ(re240.ConfigPrinter(0, 2, 3, 4), 1);
    EXPECT_EQ(Get16(re240.records.printer, 0), 0xFC00 | 3 << 1 | 2 << 4 | 4 << 7);
    EXPECT_EQ(brm::tpl::Get32(re240.records.printer, 2), 0u);
    EXPECT_EQ(brm::tpl::Get32(re240.records.printer, 6), 0u);

    AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& lq230 = Open23x<Lq230>();
    Put16(lq230.records.printer, 0, 0xFF80);
    std::memset(lq230.records.printer + 2, 0x55, sizeof lq230.records.printer - 2);
    ASSERT_EQ(lq230.ConfigPrinter(1, 5, 6), 1);
    EXPECT_EQ(Get16(lq230.records.printer, 0), 0xFF80 | 1 | 6 << 1 | 5 << 4);
    EXPECT_TRUE(std::all_of(lq230.records.printer + 2, std::end(lq230.records.printer),
                            [](uint8_t b) { return b == 0; }));

    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& vu30 = OpenVu30();
    vu30.records.printer[0] = 0x80;
    ASSERT_EQ(vu30.ConfigPrinter(1, 1, 2), 1);
    EXPECT_EQ(vu30.records.printer[0], 0x80 | 1 | 2 << 1 | 1 << 4);
}

} // namespace

namespace {

using LqModelIni = Template23xTest;

// A model's own reading clears its option after the template's; an applied ini is read with the
// template's, which keeps the option as the ini gives it.
TEST_F(LqModelIni, AModelsOwnReadingClearsItsOption) {
    brm::CIniMem ini;
    ASSERT_EQ(ini.LoadMem("[Scanner]\nSORTER Enable=1\nMICR Font=0\n", "Scanner", nullptr), 1);
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& re240 = OpenRe240();
    ASSERT_EQ(re240.SetConfigFromIniMem(ini), 1);
    EXPECT_EQ(re240.settings.sorterEnable, 1);
    EXPECT_EQ(re240.LoadFromIniMem(ini), 1);
    EXPECT_EQ(re240.settings.sorterEnable, 0);
    EXPECT_EQ(re240.settings.micrFont, 0);

    AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& lq230 = Open23x<Lq230>();
    ASSERT_EQ(lq230.SetConfigFromIniMem(ini), 1);
    EXPECT_EQ(lq230.deviceSettings.sorterEnable, 1);
    EXPECT_EQ(lq230.LoadFromIniMem(ini), 1);
    EXPECT_EQ(lq230.deviceSettings.sorterEnable, 0);
    EXPECT_EQ(lq230.settings.micrFont, 0);

    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& vu30 = OpenVu30();
    vu30.optionWord = 5;
    ASSERT_EQ(vu30.SetConfigFromIniMem(ini), 1);
    EXPECT_EQ(vu30.optionWord, 5);
    EXPECT_EQ(vu30.LoadFromIniMem(ini), 1);
    EXPECT_EQ(vu30.optionWord, 0);
}

} // namespace
