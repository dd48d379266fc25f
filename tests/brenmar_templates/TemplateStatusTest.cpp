// Status reading, the status words, change detection and power saving of the templates over the
// simulated scanner.

#include "TemplateFixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace brmtest;

namespace {

using LqStatusWords = TemplateTest;
using LqPolling = TemplateTest;
using LqPowerSave = TemplateTest;

TEST_F(LqStatusWords, ConditionsOfTheRe240) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    unsigned status = 0, errors = 0;
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    // Valid, on line, power-on; the documents' numbers agree and nothing moves: idle.
    EXPECT_EQ(status, 0x80000000u | 0x01u | 0x02u | 0x01000000u);
    EXPECT_EQ(errors, 0u);
    ASSERT_EQ(t.ClearPowerOnFlag(), 1);
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEEDER_LOADED, 1), 1);
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status, 0x80000000u | 0x01u | 0x10u | 0x01000000u);
    // Documents pending is a plain comparison of the numbers: 3 after 2, not 1 after 255.
    t.enabledDocument = 3;
    t.currentDocument = 2;
    ASSERT_EQ(t.GetStatus(&status, nullptr), 1);
    EXPECT_NE(status & 0x02000000u, 0u);
    EXPECT_EQ(status & 0x01000000u, 0u);
    t.enabledDocument = 1;
    t.currentDocument = 255;
    ASSERT_EQ(t.GetStatus(&status, nullptr), 1);
    EXPECT_EQ(status & 0x02000000u, 0u);
    // The raw record is what the facade hands out.
    EXPECT_EQ(t.RawStatus(), t.records.status);
    // A failed read: 0, both words 0.
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_ERROR, 0, 0x21, 2, 0, 0, 0, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    status = errors = 7;
    EXPECT_EQ(t.GetStatus(&status, &errors), 0);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(errors, 0u);
}

TEST_F(LqStatusWords, ReadyBitsByEventModeAndSettings) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(t.ReadStatus(1), 1);
    // A document in slot A with the front image only, MICR samples and the "left the track" flag.
    uint8_t* a = t.records.status + brm::tpl::status38::kSlotA;
    a[1] = t.currentDocument;
    brm::tpl::Put16(a, 2, 0x0004 | 0x0010 | 0x0100);
    struct Case {
        int events, frontEnable, rearEnable, ready;
        unsigned expected;
    };
    for (const Case& c : {Case{0, 1, 1, 0, 0x00100000u | 0x00200000u}, Case{0, 0, 1, 0, 0x00100000u},
                          Case{0, 0, 0, 1, 0x00100000u | 0x00200000u | 0x00400000u}, Case{1, 1, 1, 0, 0},
                          Case{1, 0, 0, 1, 0x00100000u | 0x00200000u | 0x00400000u}}) {
        t.eventsEnabled = c.events;
        t.settings.frontEnable = c.frontEnable;
        t.settings.rearEnable = c.rearEnable;
        t.micrReady = t.frontImageReady = t.rearImageReady = t.imagesComplete = c.ready;
        unsigned s = 0, e = 0;
        t.ComposeStatusWords(s, e);
        EXPECT_EQ(s & 0x00700000u, c.expected) << c.events << c.frontEnable << c.rearEnable << c.ready;
        EXPECT_NE(s & 0x04000000u, 0u);
    }
    // Document errors count only while general bit 2 is set, and only from the current slot.
    brm::tpl::Put16(a, 2, 0x0400 | 0x0200 | 0x4000 | 0x1000);
    unsigned s = 0, e = 0;
    t.ComposeStatusWords(s, e);
    EXPECT_EQ(e, 0u);
    brm::tpl::Put16(t.records.status, 0, uint16_t(brm::tpl::Get16(t.records.status, 0) | 0x0004));
    t.ComposeStatusWords(s, e);
    EXPECT_EQ(e, 0x02u | 0x08u | 0x40u | 0x80u);
    EXPECT_NE(s & 0x08u, 0u);
    a[1] = uint8_t(t.currentDocument + 1);
    t.ComposeStatusWords(s, e);
    EXPECT_EQ(e, 0u);
}

// An Re240 whose status reads answer the record the test writes in `next`.
class CannedStatusRe240 : public Re240 {
public:
    using Re240::Re240;
    int GetDescriptor(int id, unsigned size) override {
        if (id != 2)
            return Re240::GetDescriptor(id, size);
        std::memcpy(records.status, next, sizeof records.status);
        return 1;
    }
    void Slot(unsigned at, uint8_t number, uint16_t flags, uint16_t length = 0, uint16_t samples = 0) {
        namespace st = brm::tpl::status38;
        next[at + st::kNumber] = number;
        brm::tpl::Put16(next, at + st::kFlags, flags);
        brm::tpl::Put16(next, at + st::kLength, length);
        brm::tpl::Put16(next, at + st::kMicr, samples);
    }
    uint8_t next[38] = {};
};

// The clear names the current document, or 0 when the other slot's document comes right before
// it (255 before 1); a current document without errors stops the feeder instead. The current
// number then moves on, but not past the enabled one.
TEST_F(LqStatusWords, ClearErrorsNamesTheDocumentUnlessItsPredecessorIsHeld) {
    namespace st = brm::tpl::status38;
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(pipe24x_.Open(), 1);
    auto owner = std::make_unique<CannedStatusRe240>(&pipe24x_);
    CannedStatusRe240& t = *owner;
    t.statusRequestFeature = 0;
    struct Case {
        uint8_t a, b;
        uint16_t flagsA, flagsB;
        uint8_t current, enabled;
        std::vector<uint8_t> sent;
        uint8_t currentAfter;
    };
    const Case cases[] = {
        {7, 6, 0x0400, 0, 7, 7, {0, 8, 0}, 7},         {7, 5, 0x0400, 0, 7, 7, {0, 8, 7}, 7},
        {1, 255, 0x0200, 0, 1, 1, {0, 8, 0}, 1},       {6, 7, 0, 0x0800, 7, 8, {0, 8, 0}, 8},
        {5, 7, 0, 0x4000, 7, 8, {0, 8, 7}, 8},         {255, 9, 0x1000, 0, 255, 1, {0, 8, 255}, 1},
        {3, 4, 0, 0, 9, 9, {0, 8, 0}, 9},              {6, 7, 0, 0x0800, 6, 7, {0, 1, 0, 0, 0, 0, 0}, 6},
        {6, 7, 0x0100 | 0x0010, 0, 6, 6, {0, 1, 0, 0, 0, 0, 0}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "A " << int(c.a) << " B " << int(c.b) << " current " << int(c.current));
        std::memset(t.next, 0, sizeof t.next);
        brm::tpl::Put16(t.next, st::kGeneral, 0x0005);
        t.Slot(st::kSlotA, c.a, c.flagsA);
        t.Slot(st::kSlotB, c.b, c.flagsB);
        t.currentDocument = c.current;
        t.enabledDocument = c.enabled;
        Sim().ClearLog();
        EXPECT_EQ(t.ClearErrors(), 1);
        EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{c.sent}));
        EXPECT_EQ(t.currentDocument, c.currentAfter);
    }
}

TEST_F(LqStatusWords, StatusRequestModeIsSentOncePerChange) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    Sim().ClearLog();
    ASSERT_EQ(t.ReadStatus(1), 1);
    ASSERT_EQ(t.ReadStatus(1), 1);
    ASSERT_EQ(t.ReadStatus(0), 1);
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 14, 1}, {0, 14, 0}}));
    t.statusRequestFeature = 0;
    Sim().ClearLog();
    ASSERT_EQ(t.ReadStatus(1), 1);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(LqStatusWords, ConditionsOfTheVu30) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    unsigned status = 0, errors = 0;
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status, 0x80000000u | 0x01u | 0x02u);
    ASSERT_EQ(t.ClearPowerOnFlag(), 1);
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEEDER_LOADED | LQSCANNERSIM_COND_COVER_OPEN, 1),
              1);
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status, 0x80000000u | 0x01u | 0x10u | 0x2000u);
    EXPECT_EQ(errors, 0u);
    // Maintenance needs the rear diverter open.
    Sim().ClearLog();
    EXPECT_EQ(t.MaintenanceMode(1), 1);
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 11, 1, 0}}));
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_COVER_OPEN, 0), 1);
    Sim().ClearLog();
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.MaintenanceMode(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open the rear diverter for cleaning\n");
    EXPECT_TRUE(Commands().empty());
}

int g_events = 0;
void CountEvent(uint32_t kind, uint64_t) {
    if (kind == 2)
        ++g_events;
}

TEST_F(LqPolling, AChangeIsReportedOnce) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.ConnectionMade(1);
    t.eventFunctions[0] = CountEvent;
    g_events = 0;
    ASSERT_EQ(t.CheckForCmdOnPoll(), 1);
    ASSERT_EQ(t.Poll(), 1); // the first poll always reports
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 1);
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEEDER_LOADED, 1), 1);
    ASSERT_EQ(t.Poll(), 1);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 2);
    // The current document number alone is a change.
    t.currentDocument = 7;
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 3);
    // RS-232 bytes waiting: one read of that many, and a report.
    unsigned char bytes[20] = {1, 2, 3};
    ASSERT_EQ(t.ScannerRs232Send(bytes, 20), 1);
    Sim().ClearLog();
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 4);
    int reads = 0;
    for (const LQScannerSimRequest& r : Log())
        if (!r.bulk && r.request == 0x21 && r.index == 5) {
            ++reads;
            EXPECT_EQ(r.length, 20u);
        }
    EXPECT_EQ(reads, 1);
    // Without events nothing is called; a failed read ends the poll with 0.
    t.ConnectionMade(0);
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEEDER_LOADED, 0), 1);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 4);
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_ERROR, 0, 0x21, 2, 0, 0, 0, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    EXPECT_EQ(t.Poll(), 0);
}

// An application that, told the first document's code line, names its pocket and arms the next
// document from inside the event: the next document still gets its samples, code line and images.
struct Handled {
    Re240* t = nullptr;
    std::vector<std::pair<uint32_t, int>> events; // id, current document
    std::vector<std::string> lines;
};
Handled* handled = nullptr;
void HandleDocument(uint32_t id, uint64_t value) {
    if (id == 2)
        return;
    handled->events.push_back({id, handled->t->currentDocument});
    if (id == 3) {
        handled->lines.push_back(value != 0 ? reinterpret_cast<const char*>(value) : "<null>");
        if (handled->lines.size() == 1) {
            EXPECT_EQ(handled->t->SetDestinationPocket(1), 1);
            EXPECT_EQ(handled->t->EnableScan(1), 1);
        }
    }
}

TEST_F(LqPolling, TheNextDocumentArmedFromTheMicrEventIsHandledInItsTurn) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    LoadMechanics(t);
    ASSERT_EQ(Apply(t, "MICR Font=0\nFRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=0\n"), 1);
    const char* lines[2] = {"<0012345678<0987654321>", "<99887766<55443322>"};
    for (const char* line : lines) {
        const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_CMC7, line);
        ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    }
    Handled seen;
    seen.t = &t;
    handled = &seen;
    t.ConnectionMade(1);
    for (auto& f : t.eventFunctions)
        f = HandleDocument;
    ASSERT_EQ(t.EnableScan(1), 1);
    const uint8_t first = t.currentDocument;
    Within([&] { return t.CheckForCmdOnPoll() == 0 || t.Poll() == 0 || seen.events.size() >= 6; });
    t.ConnectionMade(0);
    handled = nullptr;
    EXPECT_EQ(seen.lines, (std::vector<std::string>{lines[0], lines[1]}));
    // The first document's samples and code line; the second one's samples, code line and images.
    const int second = brm::tpl::NextDocumentNumber(first);
    EXPECT_EQ(seen.events, (std::vector<std::pair<uint32_t, int>>{
                               {6, first}, {3, first}, {6, second}, {3, second}, {4, second}, {5, second}}));
    EXPECT_EQ(t.lastMicrDocument, second);
    EXPECT_EQ(t.lastImageDocument, second);
}

// The change key leaves out the documents' numbers, lengths and sample counts and the last word.
TEST_F(LqPolling, LengthsCountsAndNumbersAreNoChange) {
    namespace st = brm::tpl::status38;
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(pipe24x_.Open(), 1);
    auto owner = std::make_unique<CannedStatusRe240>(&pipe24x_);
    CannedStatusRe240& t = *owner;
    t.statusRequestFeature = 0;
    t.ConnectionMade(1);
    t.eventFunctions[0] = CountEvent;
    g_events = 0;
    t.currentDocument = t.enabledDocument = 9;
    brm::tpl::Put16(t.next, st::kGeneral, 0x0001);
    t.Slot(st::kSlotA, 9, 0x0004, 100, 200);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 1);
    t.Slot(st::kSlotA, 9, 0x0004, 300, 500);
    t.Slot(st::kSlotB, 3, 0, 40, 60);
    brm::tpl::Put16(t.next, 36, 77);
    t.next[st::kSlotA] = 5;
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 1);
    t.Slot(st::kSlotB, 3, 0x0001);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 2);
    brm::tpl::Put16(t.next, st::kError, 0x0004);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 3);
}

// A document whose MICR and images are in together when its status change comes: when the MICR
// event moves on to the next document, the images of the one left behind are not read (they would
// be reported as the next document's), and the next one's remain to be read.
TEST_F(LqPolling, ImagesOfTheDocumentLeftFromTheMicrEventAreNotRead) {
    namespace st = brm::tpl::status38;
    class CountingImages : public CannedStatusRe240 {
    public:
        using CannedStatusRe240::CannedStatusRe240;
        int GetImages(unsigned char document, unsigned) override {
            reads.push_back({document, currentDocument});
            return 1;
        }
        std::vector<std::pair<int, int>> reads; // document, current document
    };
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(pipe24x_.Open(), 1);
    auto owner = std::make_unique<CountingImages>(&pipe24x_);
    CountingImages& t = *owner;
    t.statusRequestFeature = 0;
    t.configured = 1;
    t.currentDocument = t.enabledDocument = 9;
    brm::tpl::Put16(t.next, st::kGeneral, 0x0001);
    t.Slot(st::kSlotA, 9, 0x0010 | 0x0004 | 0x0008, 600, 100);
    Handled seen;
    seen.t = &t;
    handled = &seen;
    t.ConnectionMade(1);
    for (auto& f : t.eventFunctions)
        f = HandleDocument;
    ASSERT_EQ(t.Poll(), 1);
    t.ConnectionMade(0);
    handled = nullptr;
    ASSERT_EQ(seen.lines.size(), 1u); // the MICR event came, and armed document 10
    EXPECT_EQ(t.currentDocument, 10);
    EXPECT_TRUE(t.reads.empty());
    EXPECT_NE(t.lastImageDocument, 10);
    // Without a move the images are read.
    t.lastNotifiedDocument = 0;
    t.currentDocument = t.enabledDocument = 9;
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(t.reads, (std::vector<std::pair<int, int>>{{9, 9}}));
}

TEST_F(LqPolling, Vu30ChangeKey) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    t.ConnectionMade(1);
    t.eventFunctions[0] = CountEvent;
    g_events = 0;
    t.imageReadRequest = 1;
    ASSERT_EQ(t.CheckForCmdOnPoll(), 1);
    EXPECT_EQ(t.imageReadRequest, 0);
    ASSERT_EQ(t.Poll(), 1);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 1);
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_COVER_OPEN, 1), 1);
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(g_events, 2);
}

TEST_F(LqPowerSave, CommandsThatNeedNoWakingWaitWhileTheScannerSleeps) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_POWER_SAVE, 1), 1);
    Sim().ClearLog();
    unsigned char clear[6] = {8, 5};
    EXPECT_EQ(t.WakeUp_SendCommand(clear), 1);
    unsigned char powerOn[6] = {3};
    EXPECT_EQ(t.WakeUp_SendCommand(powerOn), 1);
    for (const auto& c : Commands())
        EXPECT_EQ(c[1], 14) << "only the status-request mode";
    // Not active: the mechanical records wait for the wake-up.
    EXPECT_EQ(t.Running_IsInActiveMode(), 0);
    Sim().ClearLog();
    EXPECT_EQ(t.ScannerMechConfig(1), 1);
    EXPECT_TRUE(SentIds().empty());
    // Awake, nothing to do: leaving power save answers 1 without a command.
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_POWER_SAVE, 0), 1);
    ASSERT_EQ(t.ReadStatus(0), 1);
    Sim().ClearLog();
    EXPECT_EQ(t.Cmd_ExitPowerSave(), 1);
    EXPECT_TRUE(Commands().empty());
    // Asleep: one {13} wakes the board.
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_POWER_SAVE, 1), 1);
    ASSERT_EQ(t.ReadStatus(0), 1);
    Sim().ClearLog();
    EXPECT_EQ(t.Cmd_ExitPowerSave(), 1);
    EXPECT_EQ(Commands(), (std::vector<std::vector<uint8_t>>{{0, 13}}));
    EXPECT_FALSE(t.InPowerSave());
    EXPECT_TRUE(t.SetupLost());
}

TEST_F(LqPowerSave, ASetupThatIsLostForEverEndsTheStatusRequest) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_SETUP_LOST_FOREVER, 1), 1);
    Sim().ClearLog();
    unsigned status = 1;
    EXPECT_EQ(t.GetStatus(&status, nullptr), 0);
    EXPECT_EQ(status, 0u);
    // Bounded: at most three full set-ups, each ending with {4} when it gets that far.
    int setups = 0;
    for (const auto& c : Commands())
        setups += c.size() >= 2 && c[1] == 4;
    EXPECT_LE(setups, 3);
    EXPECT_EQ(t.setupInProgress, 0);
}

} // namespace
