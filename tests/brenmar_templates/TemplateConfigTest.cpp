// Configuration sends, the full set-up and the mechanical records of the templates over the
// simulated scanner.

#include "TemplateFixture.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace brmtest;
using brm::tpl::Get16;
using brm::tpl::Put16;

namespace {

using LqScannerConfig = TemplateTest;
using LqMechConfig = TemplateTest;
using LqTemplateInit = TemplateTest;
using LqDescriptor = TemplateTest;

using Packets = std::vector<std::vector<uint8_t>>;

TEST_F(LqScannerConfig, UnchangedSettingsSendOnlyCommandSeven) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerConfig(0), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x22})); // the other records still equal their zero copies
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerConfig(0), 1);
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(Commands(), (Packets{{0, 7}}));
    // Line rate and channels by colour and special mode.
    struct Case {
        int color;
        uint8_t special;
        unsigned rate, channels, lines, dpi;
    };
    for (const Case& c :
         {Case{0, 0, 300, 3, 300, 300}, Case{1, 0, 300, 3, 100, 300}, Case{1, 1, 201, 3, 67, 200},
          Case{5, 0, 300, 2, 150, 300}, Case{3, 1, 200, 3, 200, 200}, Case{-1, 0, 300, 3, 300, 300},
          Case{7, 0, 300, 3, 300, 300}}) {
        t.settings.frontColor = c.color;
        t.settings.specialMode = c.special;
        EXPECT_EQ(t.ScannerConfig(0), 1);
        EXPECT_EQ(Get16(t.records.imgAcq, 0), c.rate) << c.color;
        EXPECT_EQ(t.records.imgAcq[2], c.channels) << c.color;
        EXPECT_EQ(t.linesPerInch, c.lines) << c.color;
        EXPECT_EQ(t.scanResolution, c.dpi) << c.color;
    }
}

TEST_F(LqScannerConfig, AFailedSendIsRepeatedByTheNextConfiguration) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 2, 0, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    EXPECT_EQ(t.ScannerConfig(0), 0);
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerConfig(0), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x22}));
}

TEST_F(LqScannerConfig, MicrOffsetAndGainBytes) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    struct Offset {
        int16_t o;
        uint8_t reg, magnitude;
    };
    // v = ((-o * 3) / 35 * 255) / 300, limited to 255.
    for (const Offset& c : {Offset{-1000, 0x70, 72}, Offset{1000, 0x71, 72}, Offset{0, 0x71, 0},
                            Offset{5000, 0x71, 255}, Offset{-23, 0x71, 0}, Offset{-24, 0x70, 1}}) {
        Put16(t.records.micrHead, 5, uint16_t(c.o));
        t.ConfigMicrGainOffset();
        for (unsigned k = 0; k < 4; ++k) {
            const uint8_t* b = t.records.imgAcq + 3 + 23 * k;
            EXPECT_EQ(b[0], 0x17);
            EXPECT_EQ(b[2], 0x68);
            EXPECT_EQ(b[3], 0x10);
            EXPECT_EQ(b[4], 0xC0);
            EXPECT_EQ(b[9], 0x40);
            EXPECT_EQ(b[15], c.reg) << c.o;
            EXPECT_EQ(b[16], c.magnitude) << c.o;
        }
    }

    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& v = OpenVu30();
    Put16(v.records.micrHead, 3, uint16_t(int16_t(-1000)));
    v.ConfigMicrGainOffset();
    EXPECT_EQ(v.records.imgAcq[4 + 14], 0x70);
    EXPECT_EQ(v.records.imgAcq[4 + 15], 102);
    EXPECT_EQ(v.records.imgAcq[4 + 22 + 1], 0x69);
    // The gain potentiometer from the calibration factor and the gain in hundredths.
    struct Pot {
        uint8_t p0;
        unsigned gain;
        uint8_t pot;
    };
    for (const Pot& c :
         {Pot{100, 50, 255}, Pot{100, 255, 0}, Pot{0, 100, 0}, Pot{100, 100, 100}, Pot{100, 10, 255}}) {
        v.records.micrHead[2] = c.p0;
        v.SetConfig_MicrGain(c.gain, 0);
        v.ConfigMicrGainOffset();
        EXPECT_EQ(v.records.imgAcq[2], c.pot) << int(c.p0) << " " << c.gain;
    }
    v.SetConfig_MicrGain(5, 0);
    EXPECT_EQ(v.configuredGain, 10u);
    v.SetConfig_MicrGain(5000, 0);
    EXPECT_EQ(v.currentGain, 1000u);
}

TEST_F(LqScannerConfig, Vu30ConfigurationSendsItsThreeRecords) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerConfig(), 1);
    // The scan configuration copy starts as 0xFF: always sent the first time.
    EXPECT_EQ(SentIds(), (std::vector<int>{0x22, 0x23}));
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerConfig(), 1);
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(Commands(), (Packets{{0, 7}}));
}

// A payload size whose vector would pass the family's limit is refused before any read, also one
// so large that the vector's length no longer fits 32 bits; the records keep their values.
TEST_F(LqDescriptor, ASizePastTheVectorLimitReadsNothing) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(t.GetDescriptor(2, 38), 1);
    const auto status = t.records;
    for (unsigned size : {2045u, 0xFFFFFFFBu, 0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        Sim().ClearLog();
        EXPECT_EQ(t.GetDescriptor(2, size), 0) << size;
        EXPECT_EQ(Sim().LogCount(), 0u) << size;
        EXPECT_EQ(std::memcmp(t.records.status, status.status, sizeof status.status), 0) << size;
    }
    Sim().ClearLog();
    EXPECT_EQ(t.GetDescriptor(2, 2044), 1); // the largest vector the limit takes

    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& v = OpenVu30();
    for (unsigned size : {125u, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
        Sim().ClearLog();
        EXPECT_EQ(v.GetDescriptor(2, size), 0) << size;
        EXPECT_EQ(Sim().LogCount(), 0u) << size;
    }
    EXPECT_EQ(v.GetDescriptor(2, 124), 1);
}

TEST_F(LqMechConfig, RecordsGoToTheScannerInTheirOrderAndComeBack) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    for (unsigned i = 0; i < sizeof t.records.imageMech; ++i)
        t.records.imageMech[i] = uint8_t(i * 7);
    t.records.ramp1[319] = 0x5A;
    brm::tpl::Put32(t.records.powerSave, 0, 240);
    std::vector<uint8_t> eeprom(LQSCANNERSIM_EEPROM_SIZE);
    ASSERT_EQ(Sim().ReadEeprom(board, 0, eeprom.data(), uint32_t(eeprom.size())), 1);
    Sim().ClearLog();
    EXPECT_EQ(t.SetMechConfig(nullptr, 0), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x40, 0x41, 0x45, 0x46, 0x42, 0x43, 0x44, 0x47}));
    std::vector<uint8_t> after(eeprom.size());
    ASSERT_EQ(Sim().ReadEeprom(board, 0, after.data(), uint32_t(after.size())), 1);
    EXPECT_EQ(after, eeprom); // nothing stored
    // Read back from the scanner's working configuration.
    const auto sent = t.records;
    t.records = brm::tpl::Lq24xRecords{};
    EXPECT_EQ(t.ScannerMechConfig(0), 1);
    EXPECT_EQ(std::memcmp(t.records.imageMech, sent.imageMech, 76), 0);
    EXPECT_EQ(std::memcmp(t.records.ramp1, sent.ramp1, 320), 0);
    EXPECT_EQ(brm::tpl::Get32(t.records.powerSave, 0), 240u);
    // Nothing asked: nothing done.
    Sim().ClearLog();
    EXPECT_EQ(t.GetMechConfig(nullptr, 0), 1);
    EXPECT_EQ(Sim().LogCount(), 0u);
    // One failed record: the others are still sent, the result is 0.
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 2, 0, 1, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerMechConfig(1), 0);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x40, 0x45, 0x46, 0x42, 0x43, 0x44, 0x47}));
}

// A 24x in power save takes its records with the set-up of its wake-up: sending them succeeds
// without traffic. One whose status cannot be read has taken nothing: that is a failure.
TEST_F(LqMechConfig, A24xThatDoesNotAnswerItsStatusHasTakenNoRecord) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_POWER_SAVE, 1), 1);
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerMechConfig(1), 1);
    EXPECT_TRUE(SentIds().empty());
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_POWER_SAVE, 0), 1);

    LQScannerSimFault fault{LQSCANNERSIM_FAULT_ERROR, 0, 0x21, 2, 0, 0, 2, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerMechConfig(1), 0);
    EXPECT_EQ(t.GetMechConfig(nullptr, 1), 0);
    EXPECT_TRUE(SentIds().empty());
    // Answered again: the records go.
    EXPECT_EQ(t.GetMechConfig(nullptr, 1), 1);
    EXPECT_EQ(SentIds().size(), 8u);
}

// Records and profiles changed in memory and then stored while the scanner sleeps: the wake-up's
// set-up must not put the scanner's old image in their place before they are sent and stored.
TEST_F(LqMechConfig, RecordsStoredFromASleeping24xAreTheOnesInMemory) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240, "SERIAL-77");
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    std::string cfg = "held.cfg";
    // Without a file, then with one written from the records held (the profiles are not in it).
    struct Case {
        unsigned char* file;
        int save;
    };
    for (const Case& c : {Case{nullptr, 0}, Case{nullptr, 1}, Case{reinterpret_cast<unsigned char*>(cfg.data()), 1}}) {
        const int save = c.file != nullptr ? 2 : c.save;
        const uint8_t mark = uint8_t(0x60 + save);
        t.records.micrHead[0] = mark;
        t.records.powerSave[0] = mark;
        std::memset(t.ProfileOf(0x10F), mark, 2048);
        if (c.file != nullptr) {
            ASSERT_EQ(t.GetMechConfig(c.file, 0), 1);
        }
        ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_POWER_SAVE, 1), 1);
        Sim().ClearLog();
        EXPECT_EQ(t.SetMechConfig(c.file, c.save), 1) << save;
        EXPECT_EQ(t.records.micrHead[0], mark) << save;
        EXPECT_EQ(t.records.powerSave[0], mark) << save;
        EXPECT_EQ(t.ProfileOf(0x10F)[0], mark) << save;
        // The scanner's working configuration holds the records of memory.
        const auto sent = t.records;
        t.records.micrHead[0] = 0;
        ASSERT_EQ(t.ScannerMechConfig(0), 1);
        EXPECT_EQ(std::memcmp(t.records.micrHead, sent.micrHead, sizeof sent.micrHead), 0) << save;
        if (c.save == 0)
            continue;
        // Stored: the image read back from the scanner holds them.
        t.records.micrHead[0] = 0;
        std::memset(t.ProfileOf(0x10F), 0, 2048);
        ASSERT_EQ(t.mechFile->ReadFile(nullptr), 1);
        ASSERT_EQ(t.LoadActualMechConfig(), 1);
        EXPECT_EQ(t.records.micrHead[0], mark) << save;
        EXPECT_EQ(t.ProfileOf(0x10F)[0], mark) << save;
    }
}

// The entries of the mechanical image in the EEPROM: id → length.
std::map<uint32_t, uint32_t> Entries(uint32_t board) {
    std::vector<uint8_t> eeprom(LQSCANNERSIM_EEPROM_SIZE);
    EXPECT_EQ(Sim().ReadEeprom(board, 0, eeprom.data(), uint32_t(eeprom.size())), 1);
    auto u32 = [&eeprom](size_t at) {
        uint32_t v;
        std::memcpy(&v, eeprom.data() + at, 4);
        return v;
    };
    std::map<uint32_t, uint32_t> out;
    const uint32_t header = u32(0), data = u32(4);
    for (size_t at = header; at + 12 <= size_t(header) + data && at + 12 <= eeprom.size();) {
        out[u32(at)] = u32(at + 8);
        at += 12 + u32(at + 8);
    }
    return out;
}

TEST_F(LqMechConfig, ANewImageHoldsEveryProfileAtTheFrontLength) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240, "SERIAL-77");
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    Put16(t.records.imageMech, 6, 832);
    Put16(t.records.imageMech, 18, 900);
    ASSERT_EQ(t.SaveNewMechConfig(), 1);
    const auto entries = Entries(board);
    for (uint32_t id = 0x100; id <= 0x10F; ++id)
        EXPECT_EQ(entries.at(id), 832u) << std::hex << id;
    EXPECT_EQ(entries.at(0x40), 76u);
    EXPECT_EQ(entries.at(0x47), 4u);
    EXPECT_EQ(std::string(t.mechFile->szSerial), "SERIAL-77");

    // Without the information block no new image is started.
    std::vector<uint8_t> before(LQSCANNERSIM_EEPROM_SIZE), after(LQSCANNERSIM_EEPROM_SIZE);
    ASSERT_EQ(Sim().ReadEeprom(board, 0, before.data(), uint32_t(before.size())), 1);
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_ERROR, 0, 0x21, 2, 0, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    Put16(t.records.imageMech, 6, 100);
    EXPECT_EQ(t.SaveNewMechConfig(), 0);
    ASSERT_EQ(Sim().ReadEeprom(board, 0, after.data(), uint32_t(after.size())), 1);
    EXPECT_EQ(after, before);
}

// A new image that cannot be completed is never written: the file object holds the scanner's image
// again, so the read every full set-up makes (at start-up and each wake-up) neither commits the
// half-built one nor loads its gaps as defaults.
TEST_F(LqMechConfig, AnImageThatCannotBeCompletedIsNeverWritten) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240, "SERIAL-77");
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    std::memset(t.ProfileOf(0x10F), 0x5A, 2048);
    t.records.micrHead[0] = 0x77;
    ASSERT_EQ(t.SaveNewMechConfig(), 1);
    std::vector<uint8_t> before(LQSCANNERSIM_EEPROM_SIZE), after(LQSCANNERSIM_EEPROM_SIZE);
    ASSERT_EQ(Sim().ReadEeprom(board, 0, before.data(), uint32_t(before.size())), 1);

    // Sixteen profiles of 2048 bytes do not fit the image: the records go in, some profiles do not.
    Put16(t.records.imageMech, 6, 2048);
    t.records.micrHead[0] = 0x11;
    std::memset(t.ProfileOf(0x10F), 0, 2048);
    EXPECT_EQ(t.SaveNewMechConfig(), 0);
    EXPECT_EQ(t.mechFile->ReadFile(nullptr), 1);
    ASSERT_EQ(Sim().ReadEeprom(board, 0, after.data(), uint32_t(after.size())), 1);
    EXPECT_EQ(after, before);
    ASSERT_EQ(t.GetMechConfig(nullptr, 1), 1);
    EXPECT_EQ(t.records.micrHead[0], 0x77);
    EXPECT_EQ(Get16(t.records.imageMech, 6), 1296);
    EXPECT_EQ(t.ProfileOf(0x10F)[1295], 0x5A); // stored at the front module's 1296 pixels

    // Without a read in between, the records come from the scanner's image as well.
    t.records.micrHead[0] = 0x22;
    Put16(t.records.imageMech, 6, 2048);
    EXPECT_EQ(t.SaveNewMechConfig(), 0);
    ASSERT_EQ(t.GetMechConfig(nullptr, 1), 1);
    EXPECT_EQ(t.records.micrHead[0], 0x77);
    EXPECT_EQ(t.ProfileOf(0x10F)[0], 0x5A);
    ASSERT_EQ(Sim().ReadEeprom(board, 0, after.data(), uint32_t(after.size())), 1);
    EXPECT_EQ(after, before);
}

TEST_F(LqMechConfig, AnEepromThatDoesNotReadBackFailsTheSave) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    EXPECT_EQ(SentIds().size(), 5u);
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_EEPROM_LOST, 0, 0, -1, 0, 0, 0, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    t.records.printerHead[0] ^= 0xFF;
    EXPECT_EQ(t.SaveNewMechConfig(), 0);
}

TEST_F(LqTemplateInit, TheFullSetupOfAStartUp) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    Sim().ClearLog();
    ASSERT_EQ(t.Download_FullSetup(1), 1);
    // The golden order: the eight mechanical records, print mode, command 4 (the status-request
    // mode starts as 0, so reading the status in mode 0 sends no mode command).
    const std::vector<std::pair<int, std::vector<uint8_t>>> golden = {
        {2, {0x00, 0x40}}, {2, {0x00, 0x41}}, {2, {0x00, 0x45}}, {2, {0x00, 0x46}},
        {2, {0x00, 0x42}}, {2, {0x00, 0x43}}, {2, {0x00, 0x44}}, {2, {0x00, 0x47}},
        {3, {0, 16, 1}},   {3, {0, 4}}};
    auto sent = Sent();
    ASSERT_EQ(sent.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i) {
        EXPECT_EQ(sent[i].first, golden[i].first) << i;
        sent[i].second.resize(std::min(sent[i].second.size(), golden[i].second.size()));
        EXPECT_EQ(sent[i].second, golden[i].second) << i;
    }
    EXPECT_EQ(t.confirmedPrintMode, 1);
    EXPECT_EQ(t.setupInProgress, 0);
    // The records sent are the factory image's (the 24x image mechanics: 300 dpi, 1296 pixels).
    EXPECT_EQ(Get16(t.records.imageMech, 0), 300);
    EXPECT_EQ(Get16(t.records.imageMech, 6), 1296);
}

TEST_F(LqTemplateInit, AFailedPrintModeLeavesTheOppositeMode) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    // The status-request mode goes first, then the print mode fails.
    ASSERT_EQ(t.ReadStatus(0), 1);
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 3, 0, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    EXPECT_EQ(t.Download_FullSetup(1), 0);
    EXPECT_EQ(t.confirmedPrintMode, 0);
}

TEST_F(LqTemplateInit, StartUpWithoutADownload) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240, nullptr, 3);
    Re240& t = OpenRe240();
    char block[256] = {};
    _USB_DEVICE_DESCRIPTOR descriptor{};
    ASSERT_EQ(t.commands->GetInfo(block, sizeof block, descriptor), 1);
    CLq2Info info(block, sizeof block);
    // No firmware file in the working folder: the firmware the scanner runs is kept.
    char name[] = "RE240Firmware.bin";
    Sim().ClearLog();
    EXPECT_EQ(t.Init(name, info, descriptor), 1);
    EXPECT_EQ(t.specialScanLevel, 2);
    EXPECT_EQ(t.statusRequestFeature, descriptor.bcdDevice == 3 ? 1 : 0);
    const auto ids = SentIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0xFF00), 0);
    EXPECT_EQ(ids.size(), 8u);

    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& v = OpenVu30();
    ASSERT_EQ(v.commands->GetInfo(block, sizeof block, descriptor), 1);
    CLq2Info vinfo(block, sizeof block);
    char vname[] = "VU30Firmware.bin";
    Sim().ClearLog();
    EXPECT_EQ(v.Init(vname, vinfo, descriptor), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x40, 0x41, 0x42, 0x43, 0x44}));
    EXPECT_EQ(Commands().back(), (std::vector<uint8_t>{0, 4}));
}

} // namespace
