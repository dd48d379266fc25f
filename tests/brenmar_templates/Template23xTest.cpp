// The 23x template over the simulator's 23x board: its ini section configures the scanner (the
// family's key rules, its records sent when they change, command 7 after them), and its single
// MICR head's code line comes back through the decoder for both models.

#include "TemplateFixture.h"

#include "Rs232Answers.h"

#include "Clock.h"
#include "IniMem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace brmtest;
using brm::tpl::Get16;

namespace {

using Lq23xConfig = Template23xTest;
using Lq23xMicr = Template23xTest;
using Lq23xPolling = Template23xTest;

int Apply23x(ScannerLQ23xDeviceTemplate& t, const std::string& body) {
    const std::string text = "[Scanner]\n" + body;
    brm::CIniMem ini;
    EXPECT_EQ(ini.LoadMem(text.c_str(), "Scanner", nullptr), 1);
    return t.SetConfigFromIniMem(ini);
}

// The family's colour and resolution rules and what the configuration derives from them: modes,
// line rate and channels of the image record, the scanning resolution and the builders' set-up.
TEST_F(Lq23xConfig, ColourAndResolutionRules) {
    struct Case {
        const char* color;
        const char* resolution;
        int wantColor, wantResolution;
        unsigned lightMode, scanMode, rate, channels;
    };
    const Case cases[] = {
        {"0", "100", 0, 100, 2, 0, 200, 4}, {"0", "300", 0, 200, 2, 0, 200, 4}, {"1", "200", 1, 200, 3, 1, 200, 4},
        {"2", "100", 2, 100, 3, 2, 300, 3}, {"7", "150", 2, 200, 3, 2, 300, 3},
        // A negative colour passes the ini rule and counts as colour (only 0 is grey).
        {"-1", "0", -1, 200, 3, 1, 200, 4},
    };
    AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("color ") + k.color + " resolution " + k.resolution);
        ASSERT_EQ(Apply23x(t, std::string("FRONT_IMG Color=") + k.color + "\nREAR_IMG Color=" + k.color +
                               "\nFRONT_IMG Resolution=" + k.resolution + "\nREAR_IMG Resolution=" + k.resolution +
                               "\n"),
                  1);
        EXPECT_EQ(t.deviceSettings.front.color, k.wantColor);
        EXPECT_EQ(t.deviceSettings.rear.color, k.wantColor);
        EXPECT_EQ(t.deviceSettings.front.resolution, k.wantResolution);
        EXPECT_EQ(t.deviceSettings.rear.resolution, k.wantResolution);
        EXPECT_EQ(t.lightMode, k.lightMode);
        EXPECT_EQ(t.scanMode, k.scanMode);
        EXPECT_EQ(Get16(t.records.imgAcq, 0), k.rate);
        EXPECT_EQ(t.records.imgAcq[2], k.channels);
        EXPECT_EQ(t.scanResolution, unsigned(k.wantResolution));
        EXPECT_EQ(t.frontLines.m_bitmapWord1, k.wantResolution);
        EXPECT_EQ(t.rearLines.m_bitmapWord1, k.wantResolution);
    }
    // The Lq230 reads its front left to right and its rear right to left.
    EXPECT_EQ(t.frontLines.m_kind, 2);
    EXPECT_EQ(t.rearLines.m_kind, 0x402);
}

// Configured once the section was read; the four records go out, then command 7; a second
// identical section sends only command 7; a record whose send failed is sent again next time.
TEST_F(Lq23xConfig, RecordsSentWhenTheyChangeThenCommandSeven) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    EXPECT_EQ(t.configured, 0);
    EXPECT_EQ(t.EnableEarlyScan(), 0);
    const std::string section = "PRINTER Enable=1\nPRINTER Intensity=5\nPRINTER Density=3\nDOUBLE FEED Delay=45\n"
                                "DOUBLE FEED Enable=0\nFeed Solenoid Mode=1\nRS232 BaudeRate=9600\nMICR Font=0\n"
                                "CROP_IMAGE Enable=0\nFRONT_IMG Enable=1\nREAR_IMG Enable=0\n";
    Sim().ClearLog();
    ASSERT_EQ(Apply23x(t, section), 1);
    EXPECT_EQ(t.configured, 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x21, 0x22, 0x23, 0x24}));
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 7}}));
    // The printer flags word: enable bit 0, density bits 1-3, intensity bits 4-6; the rest zero.
    EXPECT_EQ(Get16(t.records.printer, 0), 0x57);
    for (unsigned i = 2; i < sizeof t.records.printer; ++i)
        EXPECT_EQ(t.records.printer[i], 0) << i;
    EXPECT_EQ(Get16(t.records.scanCfg, 0), 45);
    EXPECT_EQ(t.records.scanCfg[2], 0);
    EXPECT_EQ(t.records.scanCfg[3], 1);
    EXPECT_EQ(brm::tpl::Get32(t.records.serial, 0), 9600u);
    EXPECT_EQ(t.settings.frontEnable, 1);
    EXPECT_EQ(t.settings.rearEnable, 0);
    EXPECT_EQ(t.settings.micrFont, 0);
    // The MICR offset correction of the head's "Offset" is in every front-end block.
    for (unsigned k = 0; k < 4; ++k) {
        const uint8_t* block = t.records.imgAcq + 3 + 23 * k;
        EXPECT_EQ(block[0], 0x17);
        EXPECT_TRUE(block[15] == 0x70 || block[15] == 0x71);
    }

    Sim().ClearLog();
    ASSERT_EQ(Apply23x(t, section), 1);
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 7}}));

    // The image record's send stalls: no command 7, the answer is 0, but the section was taken.
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 2, 0, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    Sim().ClearLog();
    EXPECT_EQ(Apply23x(t, section + "FRONT_IMG Contrast=80\n"), 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(t.configured, 1);
    Sim().ClearLog();
    ASSERT_EQ(Apply23x(t, section + "FRONT_IMG Contrast=80\n"), 1);
    EXPECT_EQ(SentIds(), (std::vector<int>{0x22}));
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 7}}));
}

// A CMC-7 line through the one head of both models (the Za440, fed right edge first, reverses its
// samples), the sample record and the owner-only dump.
TEST_F(Lq23xMicr, Cmc7ThroughBothModels) {
    for (bool za440 : {false, true}) {
        SCOPED_TRACE(za440 ? "Za440" : "Lq230");
        Sim().Reset();
        lq23x_.reset();
        pipe23x_.Close();
        std::remove("Lq2MICRSamples.dat");
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
        ScannerLQ23xDeviceTemplate& t = za440 ? static_cast<ScannerLQ23xDeviceTemplate&>(Open23x<Za440>())
                                              : static_cast<ScannerLQ23xDeviceTemplate&>(Open23x<Lq230>());
        ASSERT_EQ(Apply23x(t, "MICR Font=0\nMICR Save Samples=1\nCROP_IMAGE Enable=0\n"), 1);
        EXPECT_EQ(t.GetCodelinePtr(), nullptr); // nothing fed yet
        LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
        doc.reversed = za440 ? 1 : 0; // the Za440's track takes it right edge first
        ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
        const char* line = ReadCodeline(t);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, "<0012345678<0987654321>");
        EXPECT_EQ(t.lastMicrDocument, t.currentDocument);
        auto* record = static_cast<brm::tpl::MicrSampleRecord*>(t.GetMICRPtr());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->samples, t.samples);
        EXPECT_GT(record->bytes, 0u);
        struct stat st {};
        ASSERT_EQ(::stat("Lq2MICRSamples.dat", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(uint32_t(st.st_size), record->bytes);
    }
}

// A document whose MICR is not decoded (MICR off) has no code line of its own: the request answers
// null, never the code line of the document before.
TEST_F(Lq23xMicr, AnUndecodedDocumentGivesNoEarlierCodeline) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    ASSERT_EQ(Apply23x(t, "MICR Font=0\nCROP_IMAGE Enable=0\n"), 1);
    const LQScannerSimDocument first = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
    const LQScannerSimDocument second = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<5555<");
    ASSERT_EQ(Sim().AddDocument(board, &first), 1);
    ASSERT_EQ(Sim().AddDocument(board, &second), 1);
    const char* line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "<0012345678<0987654321>");
    const uint8_t firstDocument = t.currentDocument;
    t.settings.micrEnable = 0;
    ASSERT_EQ(t.EnableScan(1), 1);
    ASSERT_NE(t.currentDocument, firstDocument);
    // Wait for the second document's samples, then ask for its code line once.
    const uint8_t* slot = nullptr;
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(t.ReadStatus(), 1);
        slot = t.CurrentSlot();
        if (slot != nullptr && (Get16(slot, 2) & 0x0010) != 0)
            break;
        brm::SleepMs(10);
    }
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(Get16(slot, 2) & 0x0010, 0);
    EXPECT_EQ(t.GetCodelinePtr(), nullptr);
    EXPECT_EQ(t.lastMicrDocument, t.currentDocument);
    EXPECT_EQ(t.micrReady, 0);
}

TEST_F(Lq23xMicr, E13BReadsThroughThe23x) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    ASSERT_EQ(Apply23x(t, "MICR Font=1\nCROP_IMAGE Enable=0\n"), 1);
    const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_E13B, ":123456789:0123456789<;0000012345;");
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    const char* line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, doc.codeline);
}

// The code line stays the document's own when another scanner's template decodes after it (here
// a stretch of silence, which leaves the decoder's text empty).
TEST_F(Lq23xMicr, TheCodelineOutlivesAnotherScannersDecode) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    ASSERT_EQ(Apply23x(t, "MICR Font=0\nCROP_IMAGE Enable=0\n"), 1);
    const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    const char* line = ReadCodeline(t);
    ASSERT_NE(line, nullptr);
    ASSERT_STREQ(line, doc.codeline);
    std::vector<uint16_t> silence(4000, 0x8000);
    Micr elsewhere;
    elsewhere.MICRDecode(silence.data(), unsigned(silence.size()), 1, 0, 0);
    ASSERT_STREQ(elsewhere.MICRGetCodeline(2, '@'), "");
    EXPECT_STREQ(t.GetCodelinePtr(), doc.codeline);
}

// With events on: the samples event (6) comes before the code line's (3) and sees the samples as
// read, which the Za440 reverses afterwards; the image events (4, 5) follow the crop and carry the
// two bitmaps.
struct Seen {
    std::vector<uint32_t> ids;
    std::vector<uint64_t> values;
    std::vector<uint16_t> samplesAtEvent;
};
Seen* seen = nullptr;
void Record(uint32_t id, uint64_t value) {
    seen->ids.push_back(id);
    seen->values.push_back(value);
    if (id == 6) {
        const auto* record = reinterpret_cast<const brm::tpl::MicrSampleRecord*>(value);
        seen->samplesAtEvent.assign(record->samples, record->samples + record->bytes / 2);
    }
}

// A sample read that fails still counts as fetched with MICR on (ready, events 6 and 3), but the
// document has no code line: the event and the request both hand out a null pointer.
TEST_F(Lq23xMicr, AFailedSampleReadGivesANullCodeline) {
    Seen events;
    seen = &events;
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    ASSERT_EQ(Apply23x(t, "MICR Font=0\nCROP_IMAGE Enable=0\n"), 1);
    for (auto& f : t.eventFunctions)
        f = Record;
    ASSERT_EQ(t.ConnectionMade(1), 1);
    // The sample request (descriptor 0x26) stalls.
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 2, 0, 0, 0, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    EXPECT_EQ(t.GetMicr(t.currentDocument, 100), 0);
    EXPECT_EQ(t.micrReady, 1);
    EXPECT_EQ(events.ids, (std::vector<uint32_t>{6, 3}));
    ASSERT_EQ(events.values.size(), 2u);
    EXPECT_EQ(events.values[1], 0u);
    EXPECT_EQ(t.GetCodelinePtr(), nullptr);
    seen = nullptr;
}

TEST_F(Lq23xMicr, EventsInOrderWithTheSamplesAsRead) {
    Seen events;
    seen = &events;
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Za440& t = Open23x<Za440>();
    ASSERT_EQ(Apply23x(t, "MICR Font=0\nFRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=1\n"), 1);
    for (auto& f : t.eventFunctions)
        f = Record;
    ASSERT_EQ(t.ConnectionMade(1), 1);
    LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<");
    doc.reversed = 1;
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    const uint8_t* slot = nullptr;
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(t.ReadStatus(), 1);
        slot = t.CurrentSlot();
        if (slot != nullptr && (Get16(slot, 2) & 0x001C) == 0x001C)
            break;
        brm::SleepMs(5);
    }
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(Get16(slot, 2) & 0x001C, 0x001C);
    // Events on: the getters leave the reading to the event path.
    EXPECT_EQ(t.GetCodelinePtr(), nullptr);
    EXPECT_EQ(t.GetFrontDIBPtr(), nullptr);
    ASSERT_EQ(t.GetMicr(slot[1], Get16(slot, 12)), 1);
    ASSERT_EQ(t.GetImages(t.currentDocument, t.imageMode), 1);
    ASSERT_EQ(events.ids, (std::vector<uint32_t>{6, 3, 4, 5}));
    EXPECT_STREQ(reinterpret_cast<const char*>(events.values[1]), "<0012345678<");
    ASSERT_FALSE(events.samplesAtEvent.empty());
    const size_t n = events.samplesAtEvent.size();
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(t.samples[i], events.samplesAtEvent[n - 1 - i]) << i;
    EXPECT_EQ(events.values[2], reinterpret_cast<uint64_t>(t.frontLines.CLSGetDIB()));
    EXPECT_EQ(events.values[3], reinterpret_cast<uint64_t>(t.rearLines.CLSGetDIB()));
    EXPECT_NE(events.values[2], 0u);
    EXPECT_EQ(t.cropDone, 1);
    seen = nullptr;
}

// Events of the polling tests: every id raised, and the status changes among them.
std::vector<uint32_t>* g_lq23xEvents = nullptr;
void Lq23xEvent(uint32_t id, uint64_t) {
    if (g_lq23xEvents != nullptr)
        g_lq23xEvents->push_back(id);
}
unsigned Changes(const std::vector<uint32_t>& ids) {
    return unsigned(std::count(ids.begin(), ids.end(), 2u));
}
// How often the debug output holds `text`: the file the library opened at its first line, which
// lies in an earlier test's folder when the tests share a process.
unsigned Logged(const char* text) {
    std::filesystem::path file = "OutputDebugString.log";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().find("/OutputDebugString.log") !=
            std::string::npos)
            file = entry.path();
    }
    std::ifstream in(file);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    unsigned n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}
// The log threshold of the device events while a test runs.
struct DeviceEventLog {
    DeviceEventLog() { brm::DoLog.SetLogLowerLevel(brm::CLog::kLevelDeviceEvent); }
    ~DeviceEventLog() { brm::DoLog.SetLogLowerLevel(100); }
};

// A change of the status words, a new current document and RS-232 bytes waiting are each reported
// with "Status Chg" and event 2; the same status again is not. The waiting bytes come into the
// ring, where the status words show them, and a poll reports them until they could be read.
TEST_F(Lq23xPolling, ChangesAndWaitingBytesAreReported) {
    DeviceEventLog logging;
    const unsigned before = Logged("Status Chg\n");
    std::vector<uint32_t> events;
    g_lq23xEvents = &events;
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    t.ConnectionMade(1);
    t.eventFunctions[0] = Lq23xEvent;
    t.imageReadRequest = 1;
    EXPECT_EQ(t.CheckForCmdOnPoll(), 1);
    EXPECT_EQ(t.imageReadRequest, 0);
    ASSERT_EQ(t.Poll(), 1); // the first poll always reports
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(Changes(events), 1u);
    EXPECT_EQ(Logged("Status Chg\n") - before, 1u);
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEEDER_LOADED, 1), 1);
    ASSERT_EQ(t.Poll(), 1);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(Changes(events), 2u);
    t.currentDocument = 7;
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(Changes(events), 3u);

    // Twenty bytes wait; the first read of them stalls, so the next poll reports them again.
    std::vector<unsigned char> sent(20);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t('a' + i);
    ASSERT_EQ(t.ScannerRs232Send(sent.data(), unsigned(sent.size())), 1);
    LQScannerSimFault stall{LQSCANNERSIM_FAULT_STALL, 0, 0x21, 5, 0, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &stall), 1);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(Changes(events), 4u);
    EXPECT_TRUE(t.rs232.Empty());
    Sim().ClearLog();
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(Changes(events), 5u);
    EXPECT_EQ(Rs232ReadLengths(), (std::vector<uint32_t>{20}));
    unsigned status = 0, errors = 0;
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_NE(status & 0x00800000u, 0u);
    std::vector<unsigned char> out(64);
    unsigned length = unsigned(out.size());
    ASSERT_EQ(t.ScannerRs232Received(out.data(), &length), 1);
    out.resize(length);
    EXPECT_EQ(out, sent);
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status & 0x00800000u, 0u);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(Changes(events), 5u);
    EXPECT_EQ(Logged("Status Chg\n") - before, 5u);

    // Numbers, lengths and sample counts of the slots are not part of the change.
    ASSERT_EQ(t.ReadStatus(), 1);
    uint8_t* a = t.records.status + brm::tpl::status38::kSlotA;
    a[brm::tpl::status38::kNumber] = 9;
    brm::tpl::Put16(a, brm::tpl::status38::kLength, 1234);
    brm::tpl::Put16(a, brm::tpl::status38::kMicr, 4321);
    ASSERT_EQ(brm::tpl::PollSteps(t), 1);
    EXPECT_EQ(Changes(events), 5u);
    brm::tpl::Put16(a, brm::tpl::status38::kFlags, 0x0100);
    ASSERT_EQ(brm::tpl::PollSteps(t), 1);
    EXPECT_EQ(Changes(events), 6u);

    // Without events nothing is raised, though the change is logged; a failed read ends the poll.
    t.ConnectionMade(0);
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEEDER_LOADED, 0), 1);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(Changes(events), 6u);
    EXPECT_EQ(Logged("Status Chg\n") - before, 7u);
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_ERROR, 0, 0x21, 2, 0, 0, 0, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    EXPECT_EQ(t.Poll(), 0);
    g_lq23xEvents = nullptr;
}

// Polling a configured 23x through one document: the status change that shows its MICR samples
// reads and decodes them once, the one that shows both images reads, crops and hands them out once,
// each before its status event.
TEST_F(Lq23xPolling, TheDocumentsCodeLineAndImagesAreFetchedOnce) {
    std::vector<uint32_t> events;
    g_lq23xEvents = &events;
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    ASSERT_EQ(Apply23x(t, "MICR Font=0\nFRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=1\n"), 1);
    for (auto& f : t.eventFunctions)
        f = Lq23xEvent;
    ASSERT_EQ(t.ConnectionMade(1), 1);
    const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<");
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    for (int i = 0; i < 500 && std::count(events.begin(), events.end(), 5u) == 0; ++i) {
        ASSERT_EQ(t.CheckForCmdOnPoll(), 1);
        ASSERT_EQ(t.Poll(), 1);
        brm::SleepMs(5);
    }
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(t.Poll(), 1);
    ASSERT_EQ(std::count(events.begin(), events.end(), 6u), 1);
    ASSERT_EQ(std::count(events.begin(), events.end(), 3u), 1);
    ASSERT_EQ(std::count(events.begin(), events.end(), 4u), 1);
    ASSERT_EQ(std::count(events.begin(), events.end(), 5u), 1);
    // Each fetch comes before the status event of the poll that found it; a slow poll may find the
    // samples and the images at once, and then fetches both before that one event.
    const auto at = [&](uint32_t id) { return std::find(events.begin(), events.end(), id) - events.begin(); };
    EXPECT_LT(at(6), at(3));
    EXPECT_LT(at(4), at(5));
    for (const uint32_t fetched : {3u, 5u}) {
        SCOPED_TRACE(fetched);
        size_t next = size_t(at(fetched)) + 1;
        while (next < events.size() && events[next] != 2u) {
            EXPECT_TRUE(events[next] >= 3u && events[next] <= 6u) << events[next];
            ++next;
        }
        EXPECT_LT(next, events.size());
    }
    EXPECT_STREQ(t.GetCodelinePtr(), "<0012345678<");
    EXPECT_EQ(t.lastMicrDocument, t.currentDocument);
    EXPECT_EQ(t.lastImageDocument, t.currentDocument);
    EXPECT_NE(t.frontLines.CLSGetDIB(), nullptr);
    EXPECT_NE(t.rearLines.CLSGetDIB(), nullptr);
    EXPECT_EQ(t.cropDone, 1);
    g_lq23xEvents = nullptr;
}

// An application that arms the next document from inside the MICR-samples event: the MICR event
// still carries the code line of the document decoded, and the next document is not reported MICR
// ready with it.
TEST_F(Lq23xPolling, ADocumentArmedFromTheSamplesEventGetsNoEarlierCodeline) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    ASSERT_EQ(Apply23x(t, "MICR Font=0\nFRONT_IMG Enable=0\nREAR_IMG Enable=0\n"), 1);
    struct Seen {
        Lq230* t;
        std::vector<uint32_t> events;
        std::string line;
        int armed;
    };
    static Seen* seen = nullptr;
    Seen s{&t, {}, "", -1};
    seen = &s;
    for (auto& f : t.eventFunctions)
        f = [](uint32_t id, uint64_t data) {
            if (id == 2)
                return;
            seen->events.push_back(id);
            if (id == 3 && data != 0)
                seen->line = reinterpret_cast<const char*>(data);
            if (id == 6 && seen->armed < 0)
                seen->armed = seen->t->EnableScan(1);
        };
    ASSERT_EQ(t.ConnectionMade(1), 1);
    const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, "<0012345678<");
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    EXPECT_TRUE(Within([&] { return t.Poll() == 0 || s.armed >= 0; }));
    seen = nullptr;
    EXPECT_EQ(s.armed, 1);
    EXPECT_EQ(s.events, (std::vector<uint32_t>{6, 3}));
    EXPECT_EQ(s.line, "<0012345678<");
    EXPECT_EQ(t.micrReady, 0);
    unsigned status = 0, errors = 0;
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status & 0x00100000u, 0u);
    EXPECT_EQ(t.GetCodelinePtr(), nullptr);
    t.ConnectionMade(0);
}

} // namespace
