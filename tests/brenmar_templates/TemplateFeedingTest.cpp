// Feeding over the simulated scanner: document numbers from 253 on, early arming, pockets,
// franking and ejecting as the packets they send, on the RE240 and the VU30.

#include "TemplateFixture.h"

#include "Clock.h"

#include <algorithm>

using namespace brmtest;

namespace {

using LqFeeding = TemplateTest;
using Packets = std::vector<std::vector<uint8_t>>;

// The command packets sent, without the status-request mode and the configuration's command 7.
Packets Feeding(const Packets& all) {
    Packets out;
    for (const auto& p : all)
        if (p.size() >= 2 && p[1] != 14 && p[1] != 7)
            out.push_back(p);
    return out;
}

// Polls the status until the scanner reports idle (a bounded number of times).
template <class Template> bool WaitIdle(Template& t) {
    for (int i = 0; i < 400; ++i) {
        unsigned status = 0, errors = 0;
        if (t.GetStatus(&status, &errors) != 0 && (status & 0x01000000u) != 0)
            return true;
        brm::SleepMs(10);
    }
    return false;
}

TEST_F(LqFeeding, DocumentNumbersOfTheRe240) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    LQScannerSimDocument doc;
    Sim().DefaultDocument(&doc);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Sim().AddDocument(board, &doc), 1);

    // Not configured: an enable is a stop.
    Sim().ClearLog();
    EXPECT_EQ(t.EnableScan(1), 1);
    EXPECT_EQ(Feeding(Commands()), (Packets{{0, 1, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(t.enabledDocument, 253);

    t.configured = 1;
    t.settings.sorterEnable = 1;
    Sim().ClearLog();
    ASSERT_EQ(t.EnableScan(1), 1);
    // The print mode goes first, then the print request, the print data and the arm of 254.
    EXPECT_EQ(Feeding(Commands()), (Packets{{0, 16, 1}, {0, 1, 1, 254, 1, 0, 0}}));
    EXPECT_EQ(SentIds(), (std::vector<int>{0x27}));
    uint8_t print[64];
    uint32_t printed = 0;
    ASSERT_EQ(Sim().GetPrintData(board, print, sizeof print, &printed), 1);
    EXPECT_GE(printed, ScannerLQ24xDeviceTemplate::kPrintBufferSize);
    EXPECT_EQ(t.enabledDocument, 254);
    EXPECT_EQ(t.currentDocument, 254);
    EXPECT_EQ(t.confirmedPrintMode, 1);

    // Early: the next document is armed while 254 is the current one.
    ASSERT_TRUE(WaitIdle(t));
    Sim().ClearLog();
    ASSERT_EQ(t.EnableEarlyScan(), 1);
    EXPECT_EQ(Feeding(Commands()), (Packets{{0, 1, 1, 255, 1, 0, 0}}));
    EXPECT_EQ(t.enabledDocument, 255);
    EXPECT_EQ(t.currentDocument, 254);
    // Pocket, franking and eject name the current document.
    Sim().ClearLog();
    EXPECT_EQ(t.SetDestinationPocket(2), 1);
    EXPECT_EQ(t.SetDestinationPocket(1), 1);
    EXPECT_EQ(t.SetDestinationPocket(0), 1);
    EXPECT_EQ(t.Frank(0x1234), 1);
    EXPECT_EQ(Feeding(Commands()),
              (Packets{{0, 10, 254, 1}, {0, 10, 254, 1}, {0, 10, 254, 0}, {0, 12, 254, 0x12, 0x34, 0, 0}}));
    // Taking the early document over sends nothing.
    Sim().ClearLog();
    EXPECT_EQ(t.EnableScan(1), 1);
    EXPECT_TRUE(Feeding(Commands()).empty());
    EXPECT_EQ(t.currentDocument, 255);
    // 255 is followed by 1.
    ASSERT_TRUE(WaitIdle(t));
    Sim().ClearLog();
    ASSERT_EQ(t.EnableScan(1), 1);
    EXPECT_EQ(Feeding(Commands()), (Packets{{0, 1, 1, 1, 1, 0, 0}}));
    EXPECT_EQ(t.enabledDocument, 1);
    EXPECT_EQ(t.currentDocument, 1);
    Sim().ClearLog();
    EXPECT_EQ(t.EjectDocument(), 1);
    EXPECT_EQ(t.EnableScan(0), 1);
    EXPECT_EQ(Feeding(Commands()), (Packets{{0, 2}, {0, 1, 0, 0, 0, 0, 0}}));
}

TEST_F(LqFeeding, AStopWithdrawsAnEarlyArmThatWasNotTaken) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    t.configured = 1;
    // Armed with an empty hopper: the scanner gives the arm up (flag 0x0001).
    ASSERT_EQ(t.EnableScan(1), 1);
    ASSERT_TRUE(WaitIdle(t));
    ASSERT_EQ(t.EnableEarlyScan(), 1);
    EXPECT_EQ(t.enabledDocument, 255);
    for (int i = 0; i < 100 && t.ReadStatus(1) != 0; ++i) {
        const uint8_t* a = t.records.status + brm::tpl::status38::kSlotA;
        if (a[1] == 255 && (brm::tpl::Get16(a, 2) & 0x0001) != 0)
            break;
        brm::SleepMs(10);
    }
    EXPECT_EQ(t.EnableScan(0), 1);
    EXPECT_EQ(t.enabledDocument, 254);
    EXPECT_EQ(t.currentDocument, 254);
}

TEST_F(LqFeeding, AnErrorRefusesTheArmUntilItIsCleared) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    t.configured = 1;
    LQScannerSimDocument doc;
    Sim().DefaultDocument(&doc);
    doc.fault = LQSCANNERSIM_DOC_JAM;
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    Sim().DefaultDocument(&doc);
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    unsigned status = 0, errors = 0;
    for (int i = 0; i < 400 && (errors & 0x80u) == 0; ++i) {
        ASSERT_EQ(t.GetStatus(&status, &errors), 1);
        brm::SleepMs(10);
    }
    ASSERT_NE(errors & 0x80u, 0u); // the jam
    EXPECT_NE(status & 0x08u, 0u);
    Sim().ClearLog();
    EXPECT_EQ(t.EnableScan(1), 0);
    EXPECT_TRUE(Feeding(Commands()).empty());
    EXPECT_EQ(t.enabledDocument, 254);
    EXPECT_EQ(t.currentDocument, 254);
    // The jammed document is the current one in slot A, slot B empty: the clear names it.
    Sim().ClearLog();
    EXPECT_EQ(t.ClearErrors(), 1);
    EXPECT_EQ(Feeding(Commands()), (Packets{{0, 8, 254}}));
    EXPECT_EQ(t.currentDocument, 254); // not past the enabled number
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(errors, 0u);
    // No error on the current document: clearing stops feeding instead.
    Sim().ClearLog();
    EXPECT_EQ(t.ClearErrors(), 1);
    EXPECT_EQ(Feeding(Commands()), (Packets{{0, 1, 0, 0, 0, 0, 0}}));
}

TEST_F(LqFeeding, ADoubleFeedAndADisconnectionMidDocument) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    t.configured = 1;
    LQScannerSimDocument doc;
    Sim().DefaultDocument(&doc);
    doc.fault = LQSCANNERSIM_DOC_DOUBLE_FEED;
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    Sim().DefaultDocument(&doc);
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    unsigned status = 0, errors = 0;
    for (int i = 0; i < 400 && (errors & 0x40u) == 0; ++i) {
        ASSERT_EQ(t.GetStatus(&status, &errors), 1);
        brm::SleepMs(10);
    }
    EXPECT_EQ(errors, 0x40u); // double feed, from the current document's slot
    EXPECT_NE(status & 0x08u, 0u);

    // The scanner leaves the bus while the next document is under way: every status read fails.
    Sim().ClearLog();
    ASSERT_EQ(t.ClearErrors(), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    ASSERT_EQ(Sim().Detach(board), 1);
    EXPECT_EQ(t.Poll(), 0);
    EXPECT_EQ(t.GetStatus(&status, &errors), 0);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(t.EnableScan(1), 0);
    EXPECT_EQ(t.GetCodelinePtr(), nullptr);
}

TEST_F(LqFeeding, Vu30ArmCodesAndPockets) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    BRMLq100& t = OpenVu30();
    t.configured = 1;
    struct Case {
        unsigned mode;
        uint8_t arm, pocket0, pocket1, pocket2;
    };
    for (const Case& c : {Case{0, 1, 0, 0, 2}, Case{1, 3, 2, 0, 2}, Case{2, 0, 2, 0, 2}, Case{3, 4, 0, 0, 2},
                          Case{9, 4, 0, 0, 2}}) {
        ASSERT_EQ(t.SetConfig_ScanMode(c.mode), 1);
        Sim().ClearLog();
        ASSERT_EQ(t.EnableNextScan(), 1);
        EXPECT_EQ(Commands().back(), (std::vector<uint8_t>{0, 1, 1, c.arm, 0, 0, 0})) << c.mode;
        Sim().ClearLog();
        EXPECT_EQ(t.EjectDocument(0), 1);
        EXPECT_EQ(t.EjectDocument(1), 1);
        EXPECT_EQ(t.EjectDocument(2), 1);
        EXPECT_EQ(Commands(), (Packets{{0, 2, 0, c.pocket0}, {0, 2, 0, c.pocket1}, {0, 2, 0, c.pocket2}}))
            << c.mode;
        ASSERT_EQ(t.EnableScan(0), 1);
    }
    Sim().ClearLog();
    EXPECT_EQ(t.Frank(0x1234), 1);
    EXPECT_EQ(t.SetDestinationPocket(3), 1);
    EXPECT_EQ(t.EnableEarlyScan(), 0);
    EXPECT_EQ(Commands(), (Packets{{0, 12, 0, 0x12, 0x34, 0, 0}, {0, 10, 0, 1}}));
    // A new document takes the configured gain again.
    t.SetConfig_MicrGain(300, 0);
    t.currentGain = 40;
    ASSERT_EQ(t.EnableScan(1), 1);
    EXPECT_EQ(t.currentGain, 300u);
}

} // namespace
