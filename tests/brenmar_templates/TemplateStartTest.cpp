// The templates' start values, the scanner features of the RE240's printer, the energy-saving
// firmware download and the start-up over the simulated scanner.

#include "TemplateFixture.h"

#include "ScannerLQ23xDeviceTemplate.h"

#include "Clock.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace brmtest;

namespace {

using LqTemplateStructure = TemplateTest;
using LqEnergySaveDownload = TemplateTest;

TEST_F(LqTemplateStructure, StartValues) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    EXPECT_EQ(t.lastMicrDocument, 0xFC);
    EXPECT_EQ(t.lastImageDocument, 0xFC);
    EXPECT_EQ(t.enabledDocument, 0xFD);
    EXPECT_EQ(t.currentDocument, 0xFD);
    EXPECT_EQ(t.statusRequestFeature, 1);
    EXPECT_EQ(t.printerKind, 0u);
    EXPECT_EQ(t.printHeadHeight, 12u);
    EXPECT_EQ(t.printResolution, 96u);
    EXPECT_EQ(t.printHeadVariant, 1u);
    EXPECT_EQ(t.printerFeature5, 1u);
    EXPECT_EQ(t.printMode, 1);
    EXPECT_EQ(t.confirmedPrintMode, 0);
    EXPECT_EQ(t.modelDirection, 0);
    EXPECT_EQ(t.specialScanLevel, 0);
    EXPECT_EQ(t.SelectPrintPosition(5, 9), 9u);
    EXPECT_EQ(t.commands, &t.modelCommands);
    EXPECT_EQ(t.mechFile, &t.modelMechFile);
    for (uint8_t b : t.PRT_Confi_old)
        EXPECT_EQ(b, 0);
    // The option is cleared by every connection.
    t.micrSaveSamples = 1;
    t.frontImageReady = t.micrReady = 1;
    EXPECT_EQ(t.ConnectionMade(1), 1);
    EXPECT_EQ(t.eventsEnabled, 1);
    EXPECT_EQ(t.micrSaveSamples, 0);
    EXPECT_EQ(t.frontImageReady + t.micrReady, 0);

    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& v = OpenVu30();
    EXPECT_EQ(v.modelDirection, 1);
    EXPECT_EQ(v.SelectPrintPosition(5, 9), 9u);
    EXPECT_EQ(v.SCAN_CfgL_old[0], 0xFF);
    EXPECT_EQ(v.SCAN_CfgL_old[3], 0xFF);
    unsigned length = 7;
    EXPECT_EQ(v.ScannerRs232Received(nullptr, &length), 1);
    EXPECT_EQ(length, 0u);
}

TEST_F(LqTemplateStructure, PrinterFeaturesFollowTheSerialNumber) {
    struct Case {
        const char* serial;
        unsigned release;
        unsigned kind, height, dpi, variant, fifth;
        int statusRequest;
    };
    const Case cases[] = {
        {"AB3DEFGHIJKLMNOP", 3, 1, 160, 300, 3, 4, 1}, {"AB1DEFGHIJKLMNOP", 0x1901, 1, 160, 300, 1, 4, 0},
        {"AB4DEFGHIJKLMNOP", 2, 1, 160, 300, 4, 4, 0}, {"AB3DEFGHIJKLMNO", 3, 0, 12, 96, 1, 1, 1},
        {"AB5DEFGHIJKLMNOP", 3, 0, 12, 96, 1, 1, 1},   {"123456", 0, 0, 12, 96, 1, 1, 0},
    };
    for (const Case& c : cases) {
        Sim().Reset();
        AttachBoard(LQSCANNERSIM_BOARD_RE240, c.serial);
        pipe24x_.Close();
        Re240& t = OpenRe240();
        t.UpdScannerFeatures(c.release);
        EXPECT_EQ(t.printerKind, c.kind) << c.serial;
        EXPECT_EQ(t.printHeadHeight, c.height) << c.serial;
        EXPECT_EQ(t.printResolution, c.dpi) << c.serial;
        EXPECT_EQ(t.printHeadVariant, c.variant) << c.serial;
        EXPECT_EQ(t.printerFeature5, c.fifth) << c.serial;
        EXPECT_EQ(t.statusRequestFeature, c.statusRequest) << c.serial;
        // The text renderer is given the head.
        EXPECT_EQ(t.printerText->PrintHeadRows(), c.height) << c.serial;
        EXPECT_EQ(t.printerText->PrintHeadVariant(), c.variant) << c.serial;
    }
    // An information block that cannot be read leaves the template's features.
    Sim().Reset();
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240, "AB3DEFGHIJKLMNOP");
    pipe24x_.Close();
    Re240& t = OpenRe240();
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_ERROR, 0, 0x21, 2, 0, 0, 0, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    t.printerText->SetPrintHead(160, 3);
    t.UpdScannerFeatures(3);
    EXPECT_EQ(t.printerKind, 0u);
    EXPECT_EQ(t.printHeadHeight, 12u);
    EXPECT_EQ(t.printerText->PrintHeadRows(), 12u);
    EXPECT_EQ(t.printerText->PrintHeadVariant(), 1u);
}

_INTEL_HEX_RECORD Record(uint8_t n, uint16_t address, uint8_t type, uint8_t fill) {
    _INTEL_HEX_RECORD r{};
    r.Length = n;
    r.Address = address;
    r.Type = type;
    std::memset(r.Data, fill, sizeof r.Data);
    return r;
}

TEST_F(LqEnergySaveDownload, TheRecordsAreFlattenedBetweenTwoModeDescriptors) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    // Overlapping and out-of-order records: the image ends at the highest record's end.
    _INTEL_HEX_RECORD records[] = {Record(16, 0x0010, 0, 0xA1), Record(4, 0x0000, 0, 0xB2),
                                   Record(16, 0x0018, 0, 0xC3), Record(2, 0x0004, 0, 0xD4),
                                   Record(0, 0, 1, 0)};
    Sim().ClearLog();
    ASSERT_EQ(t.Download_Fw_EnergySave(records, 5), 1);
    std::vector<uint8_t> expected(0x28, 0);
    std::fill(expected.begin() + 0x00, expected.begin() + 0x04, 0xB2);
    std::fill(expected.begin() + 0x04, expected.begin() + 0x06, 0xD4);
    std::fill(expected.begin() + 0x10, expected.begin() + 0x20, 0xA1);
    std::fill(expected.begin() + 0x18, expected.begin() + 0x28, 0xC3);
    EXPECT_EQ(LongData(board, 7), expected);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (std::pair<int, std::vector<uint8_t>>{2, {0xFF, 0x00, 0x00, 0x01, 0x01}}));
    EXPECT_EQ(sent[1].first, 7);
    EXPECT_EQ(sent[2], (std::pair<int, std::vector<uint8_t>>{2, {0xFF, 0x00, 0x00, 0x01, 0x00}}));
    EXPECT_EQ(t.energySaveDownload, 0);

    // A first record that is not data: an empty image, one empty piece that moves nothing, so the
    // download fails; nothing reaches the scanner between the two descriptors.
    _INTEL_HEX_RECORD none[] = {Record(16, 0, 1, 0xEE)};
    Sim().ClearLog();
    ASSERT_EQ(t.Download_Fw_EnergySave(none, 1), 0);
    EXPECT_EQ(SentIds(), (std::vector<int>{0xFF00, 0xFF00}));
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_TRUE(LongData(board, 7).empty());

    // A record past the image or longer than its data: nothing is sent, the mode is closed, 0.
    for (const _INTEL_HEX_RECORD& bad : {Record(16, 0xFFF8, 0, 1), Record(17, 0, 0, 1)}) {
        _INTEL_HEX_RECORD list[] = {Record(4, 0, 0, 9), bad, Record(0, 0, 1, 0)};
        Sim().ClearLog();
        EXPECT_EQ(t.Download_Fw_EnergySave(list, 3), 0);
        EXPECT_EQ(SentIds(), (std::vector<int>{0xFF00, 0xFF00}));
        EXPECT_EQ(Sent().size(), 2u);
    }

    // The opening descriptor refused: nothing more is sent.
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 2, 0, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    Sim().ClearLog();
    EXPECT_EQ(t.Download_Fw_EnergySave(records, 5), 0);
    EXPECT_TRUE(Sent().empty());
}

} // namespace

namespace {

class Lq23xTemplate : public TemplateTest {
protected:
    void TearDown() override {
        pipe23x_.Close();
        TemplateTest::TearDown();
    }
    ScannerLQ23xInterface pipe23x_;
};

TEST_F(Lq23xTemplate, ModelsStartAndSendTheirSevenRecords) {
    AttachBoard(LQSCANNERSIM_BOARD_23X);
    ASSERT_EQ(pipe23x_.Open(), 1);
    // The templates are large (their scan-line stores hold the compensation tables): on the heap.
    auto lq230Holder = std::make_unique<Lq230>(&pipe23x_);
    auto za440Holder = std::make_unique<Za440>(&pipe23x_);
    Lq230& lq230 = *lq230Holder;
    Za440& za440 = *za440Holder;
    EXPECT_EQ(lq230.SelectPrintPosition(5, 9), 9u);
    EXPECT_EQ(za440.SelectPrintPosition(5, 9), 5u);
    EXPECT_EQ(lq230.modelDirection, 0);
    EXPECT_EQ(za440.modelDirection, 1);
    EXPECT_EQ(lq230.enabledDocument, 0xFD);
    EXPECT_EQ(lq230.lastImageDocument, 0xFC);
    EXPECT_EQ(lq230.commands, &lq230.modelCommands);

    char block[256] = {};
    _USB_DEVICE_DESCRIPTOR descriptor{};
    ASSERT_EQ(lq230.commands->GetInfo(block, sizeof block, descriptor), 1);
    CLq2Info info(block, sizeof block);
    char name[] = "LQ230Firmware.bin";
    Sim().ClearLog();
    ASSERT_EQ(lq230.Init(name, info, descriptor), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x40, 0x41, 0x45, 0x46, 0x42, 0x43, 0x44}));
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 4}}));
    // The records come back from the scanner's working configuration; the status is read whole.
    const auto sent = lq230.records;
    lq230.records = brm::tpl::Lq23xRecords{};
    ASSERT_EQ(lq230.ScannerMechConfig(0), 1);
    EXPECT_EQ(std::memcmp(lq230.records.ramp1, sent.ramp1, 576), 0);
    EXPECT_EQ(std::memcmp(lq230.records.imageMech, sent.imageMech, 66), 0);
    ASSERT_EQ(lq230.ReadStatus(), 1);
    EXPECT_NE(brm::tpl::Get16(lq230.records.status, 0) & 0x0041, 0);
}

TEST_F(Lq23xTemplate, AFailedStartUpResetsTheScanner) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    ASSERT_EQ(pipe23x_.Open(), 1);
    auto holder = std::make_unique<Za440>(&pipe23x_);
    Za440& t = *holder;
    char block[256] = {};
    _USB_DEVICE_DESCRIPTOR descriptor{};
    ASSERT_EQ(t.commands->GetInfo(block, sizeof block, descriptor), 1);
    CLq2Info info(block, sizeof block);
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 3, 0, 0, 0, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    char name[] = "LQ230Firmware.bin";
    Sim().ClearLog();
    EXPECT_EQ(t.Init(name, info, descriptor), 0);
    std::ifstream log("OutputDebugString.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("Download error"), std::string::npos) << text;
    // After the refused record the scanner's processor is held in reset, then let go.
    std::vector<int> holds;
    bool refused = false;
    for (const LQScannerSimRequest& r : Log()) {
        refused = refused || (r.request == 0x11 && r.result < 0);
        if (r.request == 0xA0 && r.value == 0xE600 && r.dataLength == 1)
            holds.push_back(refused ? r.data[0] : -1);
    }
    EXPECT_EQ(holds, (std::vector<int>{1, 0}));
    EXPECT_EQ(t.commands->GetInfo(block, sizeof block, descriptor), 1) << "the pipe is open again";
}

// Asks for the status until `done(status, errors)` (bounded); false when it never was.
template <class Done> bool WaitForStatus(ScannerLQ23xDeviceTemplate& t, unsigned* status, unsigned* errors, Done done) {
    for (int i = 0; i < 400; ++i) {
        if (t.GetStatus(status, errors) != 1)
            return false;
        if (done(*status, *errors))
            return true;
        brm::SleepMs(5);
    }
    return false;
}

// The 23x status words from its board: the feeder, waiting RS-232 bytes fetched with the status, a
// document's MICR and images in polling mode, and a jam's error bits (no 0x08 error on this family).
TEST_F(Lq23xTemplate, StatusWordsFollowTheBoard) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    ASSERT_EQ(pipe23x_.Open(), 1);
    auto holder = std::make_unique<Lq230>(&pipe23x_);
    Lq230& t = *holder;
    unsigned status = 0, errors = 0;
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEEDER_LOADED, 1), 1);
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status & 0x80000010u, 0x80000010u);
    EXPECT_EQ(status & 0x00F00008u, 0u);
    EXPECT_EQ(errors, 0u);
    // Looped-back RS-232 bytes are fetched by the status request and reported as waiting.
    unsigned char bytes[3] = {'a', 'b', 'c'};
    ASSERT_EQ(t.ScannerRs232Send(bytes, 3), 1);
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_NE(status & 0x00800000u, 0u);
    unsigned char got[8] = {};
    unsigned length = sizeof got;
    ASSERT_EQ(t.ScannerRs232Received(got, &length), 1);
    EXPECT_EQ(length, 3u);

    // One document, armed by hand with the next number; polling mode with both sides enabled.
    LQScannerSimDocument doc;
    Sim().DefaultDocument(&doc);
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    t.settings.frontEnable = t.settings.rearEnable = 1;
    t.currentDocument = t.enabledDocument = 7;
    unsigned char arm[6] = {1, 1, 7, 0, 0, 0};
    ASSERT_EQ(t.commands->SendCommand(arm), 1);
    ASSERT_TRUE(WaitForStatus(t, &status, &errors,
                              [](unsigned w, unsigned) {
                                  return (w & 0x00700000u) == 0x00700000u; // MICR, front and rear stored
                              }))
        << std::hex << status;
    // Events on: only what the template has read counts.
    t.eventsEnabled = 1;
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status & 0x00700000u, 0u);
    t.eventsEnabled = 0;

    // A jam stops the next document: the error bits of its slot.
    LQScannerSimDocument jam;
    Sim().DefaultDocument(&jam);
    jam.fault = LQSCANNERSIM_DOC_JAM;
    ASSERT_EQ(Sim().AddDocument(board, &jam), 1);
    t.currentDocument = t.enabledDocument = 8;
    unsigned char next[6] = {1, 1, 8, 0, 0, 0};
    ASSERT_EQ(t.commands->SendCommand(next), 1);
    ASSERT_TRUE(WaitForStatus(t, &status, &errors, [](unsigned, unsigned e) { return e != 0; }));
    EXPECT_EQ(errors, 0x80u);
    EXPECT_NE(status & 0x00000008u, 0u);
}

// The 23x arm carries the "SORTER Enable" setting as its sorter flag.
TEST_F(Lq23xTemplate, TheArmCarriesTheSorterSetting) {
    AttachBoard(LQSCANNERSIM_BOARD_23X);
    ASSERT_EQ(pipe23x_.Open(), 1);
    auto holder = std::make_unique<Za440>(&pipe23x_);
    Za440& t = *holder;
    t.configured = 1;
    for (int sorter : {1, 0}) {
        SCOPED_TRACE(sorter);
        t.deviceSettings.sorterEnable = sorter;
        const uint8_t number = brm::tpl::NextDocumentNumber(t.enabledDocument);
        Sim().ClearLog();
        ASSERT_EQ(t.EnableScan(1), 1);
        ASSERT_FALSE(Commands().empty());
        EXPECT_EQ(Commands().back(), (std::vector<uint8_t>{0, 1, 1, number, uint8_t(sorter), 0, 0}));
        ASSERT_EQ(t.EnableScan(0), 1);
    }
}

// The 23x feeds without power saving: the print data and the arm go straight to the command set,
// numbers as the 24x; a jam's errors are cleared for its document; a stop withdraws what was armed.
TEST_F(Lq23xTemplate, FeedingClearsAndStopsThroughTheCommandSet) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    ASSERT_EQ(pipe23x_.Open(), 1);
    auto holder = std::make_unique<Lq230>(&pipe23x_);
    Lq230& t = *holder;
    // Not configured: the enable only stops the feeder.
    Sim().ClearLog();
    EXPECT_EQ(t.EnableScan(1), 1);
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 1, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(t.EnableEarlyScan(), 0);

    t.configured = 1;
    t.settings.frontEnable = t.settings.rearEnable = 1;
    LQScannerSimDocument doc;
    Sim().DefaultDocument(&doc);
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    Sim().ClearLog();
    ASSERT_EQ(t.EnableScan(1), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x27}));
    EXPECT_EQ(Commands().back(), (std::vector<uint8_t>{0, 1, 1, 254, 0, 0, 0}));
    EXPECT_EQ(t.enabledDocument, 254);
    EXPECT_EQ(t.currentDocument, 254);
    unsigned status = 0, errors = 0;
    ASSERT_TRUE(WaitForStatus(t, &status, &errors,
                              [](unsigned w, unsigned) {
                                  return (w & 0x00700000u) == 0x00700000u; // MICR, front and rear stored
                              }))
        << std::hex << status;

    // The next document jams: its errors, then the clear; the jammed document follows the other
    // slot's, so the clear names no number (all documents).
    LQScannerSimDocument jam;
    Sim().DefaultDocument(&jam);
    jam.fault = LQSCANNERSIM_DOC_JAM;
    ASSERT_EQ(Sim().AddDocument(board, &jam), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    EXPECT_EQ(t.currentDocument, 255);
    ASSERT_TRUE(WaitForStatus(t, &status, &errors, [](unsigned, unsigned e) { return e != 0; }));
    ASSERT_EQ(errors, 0x80u);
    EXPECT_EQ(t.EnableScan(1), 0); // an error stands
    Sim().ClearLog();
    ASSERT_EQ(t.ClearErrors(), 1);
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 8, 0}}));
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(errors, 0u);
    // Without errors the clear stops the feeder.
    Sim().ClearLog();
    ASSERT_EQ(t.ClearErrors(), 1);
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 1, 0, 0, 0, 0, 0}}));
}

} // namespace
