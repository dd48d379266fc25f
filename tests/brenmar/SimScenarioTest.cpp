// The simulated scanner's scenario files and its own behaviour, seen through the transport.

#include "SimFixture.h"

#include "LqCommands.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace brmtest;

namespace {

using ScenarioTest = SimTest;

std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST_F(ScenarioTest, AScenarioPutsItsBoardsAndFaultsOnTheBus) {
    const std::string path = WriteFile("lq-scenario.ini", "; two boards\n"
                                                          "[board]\n"
                                                          "board = VU30\n"
                                                          "pid = 0x27\n"
                                                          "firmware = 0\n"
                                                          "[board]\n"
                                                          "board=RE240\n"
                                                          "serial=RE9\n"
                                                          "[fault]\n"
                                                          "board=2\n"
                                                          "kind=stall\n"
                                                          "request=0x11\n"
                                                          "index=3\n"
                                                          "skip=1\n"
                                                          "count=1\n");
    ASSERT_EQ(Sim().LoadScenario(path.c_str()), 1);
    ScannerBRMLq1xxInterface pipe1;
    ASSERT_EQ(pipe1.Open(), 1);
    BRMLq100Commands vu30(&pipe1);
    char block[120];
    ASSERT_EQ(vu30.GetInfo(block, sizeof block), 1);
    EXPECT_STREQ(block + std::strlen(block) + 1, "Ledgerline Scanner QN 30 U");

    ScannerLQ24xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    Re240Commands re240(&pipe);
    unsigned char clear[6] = {3, 0, 0, 0, 0, 0};
    EXPECT_EQ(re240.SendCommand(clear), 1);
    EXPECT_EQ(re240.SendCommand(clear), 0); // the second one stalls
    EXPECT_EQ(re240.SendCommand(clear), 1);
}

TEST_F(ScenarioTest, BadScenariosAreRefusedWhole) {
    const char* bad[] = {
        "board=RE240\n",                                              // outside a section
        "[board]\nboard=RE999\n",                                     // unknown board
        "[board]\npid=0x100\n",                                       // too large
        "[board]\nserial=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", // longer than the field
        "[fault]\nkind=stall\n",                                      // a fault without a board
        "[board]\n[fault]\nboard=3\n",                                // names no board
        "[board]\n[fault]\nkind=melt\n",
        "[weather]\n",
        "[board]\nnoequals\n",
        "[board]\ndid=-1\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        const std::string path = WriteFile("lq-bad.ini", text);
        EXPECT_EQ(Sim().LoadScenario(path.c_str()), 0);
    }
    EXPECT_EQ(Sim().LoadScenario("/nonexistent/lq.ini"), 0);
}

TEST_F(ScenarioTest, TheBoardAnswersStatusDescriptorsAndRs232) {
    struct Case {
        int board;
        uint16_t product;
        int family;
        unsigned size;
    } cases[] = {{LQSCANNERSIM_BOARD_RE240, 0x19, 240, 38},
                 {LQSCANNERSIM_BOARD_VU30, 0x15, 30, 15},
                 {LQSCANNERSIM_BOARD_23X, 0x13, 230, 38}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        Sim().Reset();
        Attach(c.board, c.product);
        ASSERT_EQ(ComLQ220CreateFile(1, c.family), 1);
        _StrutturaParCTLReq ctl{};
        ctl.wParam = 2;
        uint8_t status[64] = {};
        Sim().ClearLog();
        EXPECT_EQ(ComLQ220DeviceIoControl(0, 16, status, sizeof status, nullptr, 0, &ctl, nullptr, -1, 2048),
                  1);
        auto log = Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(uint32_t(log[0].result), c.size + 4);
        EXPECT_EQ(status[1], 2);
        EXPECT_EQ(status[3], c.size);
        if (c.size == 38) {
            EXPECT_EQ(status[5], 0x03); // on line, powered on
            uint8_t clear[2] = {0, 3};
            ASSERT_EQ(ComLQ220DeviceIoControl(0, 14, nullptr, 0, nullptr, 0, nullptr, nullptr, -1, 2048), 0);
            ASSERT_EQ(ComLQ220DeviceIoControl(0, 14, nullptr, 0, clear, 2, nullptr, nullptr, -1, 2048), 1);
            uint8_t echo[3] = {1, 2, 3};
            ASSERT_EQ(ComLQ220DeviceIoControl(0, 8, nullptr, 0, echo, 3, nullptr, nullptr, -1, 2048), 1);
            ComLQ220DeviceIoControl(0, 16, status, sizeof status, nullptr, 0, &ctl, nullptr, -1, 2048);
            EXPECT_EQ(status[5], 0x01);
            EXPECT_EQ(status[4 + 35], 3); // RS-232 bytes waiting
        }

        // Descriptor vectors: kept when the header gives the transfer's length, read back by id.
        uint8_t vector[8] = {0x00, 0x45, 0x00, 0x04, 9, 8, 7, 6};
        EXPECT_EQ(ComLQ220DeviceIoControl(0, 15, nullptr, 0, vector, 8, nullptr, nullptr, -1, 2048), 1);
        EXPECT_EQ(ComLQ220DeviceIoControl(0, 15, nullptr, 0, vector, 7, nullptr, nullptr, -1, 2048), 0);
        uint8_t own[6] = {0x00, 0x02, 0x00, 0x02, 0, 0};
        EXPECT_EQ(ComLQ220DeviceIoControl(0, 15, nullptr, 0, own, 6, nullptr, nullptr, -1, 2048), 0);
        ctl.wParam = 0x45;
        uint8_t back[16] = {};
        EXPECT_EQ(ComLQ220DeviceIoControl(0, 16, back, sizeof back, nullptr, 0, &ctl, nullptr, -1, 2048), 1);
        EXPECT_EQ(std::memcmp(back, vector, 8), 0);
        ComLQ220CloseFile(0);
    }

    // Conditions show in their status bits: 24x words most significant byte first after the head.
    struct Condition {
        int board;
        uint16_t product;
        int family;
        uint32_t condition;
        unsigned byte; // offset in the record
        uint8_t bit;
    } conditions[] = {
        {LQSCANNERSIM_BOARD_RE240, 0x19, 240, LQSCANNERSIM_COND_POWER_SAVE, 1, 0x80},
        {LQSCANNERSIM_BOARD_RE240, 0x19, 240, LQSCANNERSIM_COND_SETUP_LOST, 0, 0x01},
        {LQSCANNERSIM_BOARD_RE240, 0x19, 240, LQSCANNERSIM_COND_FEEDER_LOADED, 3, 0x02},
        {LQSCANNERSIM_BOARD_VU30, 0x15, 30, LQSCANNERSIM_COND_FEEDER_LOADED, 1, 0x02},
        {LQSCANNERSIM_BOARD_VU30, 0x15, 30, LQSCANNERSIM_COND_COVER_OPEN, 1, 0x10},
    };
    for (const Condition& c : conditions) {
        SCOPED_TRACE(testing::Message() << c.family << " condition " << c.condition);
        Sim().Reset();
        const uint32_t board = Attach(c.board, c.product);
        ASSERT_EQ(ComLQ220CreateFile(1, c.family), 1);
        _StrutturaParCTLReq ctl{};
        ctl.wParam = 2;
        uint8_t status[64] = {};
        for (int on : {1, 0}) {
            ASSERT_EQ(Sim().SetCondition(board, c.condition, on), 1);
            ASSERT_EQ(
                ComLQ220DeviceIoControl(0, 16, status, sizeof status, nullptr, 0, &ctl, nullptr, -1, 2048),
                1);
            EXPECT_EQ(status[4 + c.byte] & c.bit, on ? c.bit : 0);
        }
        ComLQ220CloseFile(0);
    }

    // A board without firmware answers no data requests, and a loader write outside it stalls.
    Sim().Reset();
    Attach(LQSCANNERSIM_BOARD_RE240, 0, 0);
    ASSERT_EQ(ComLQ220CreateFile(1, 240), 1);
    uint8_t buffer[16] = {};
    _StrutturaParCTLReq ctl{};
    ctl.wParam = 1;
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 16, buffer, 16, nullptr, 0, &ctl, nullptr, -1, 2048), 0);
    ctl.wAddress = 0x9000;
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 12, nullptr, 0, buffer, 16, &ctl, nullptr, -1, 2048), 0);
    ctl.wAddress = 0x0100; // internal memory only while the CPU is held
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 13, nullptr, 0, buffer, 16, &ctl, nullptr, -1, 2048), 0);
}

TEST_F(ScenarioTest, ShortBulkReadsAndTimeoutsShowInTheTransfers) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(ComLQ220CreateFile(1, 240), 1);
    std::vector<uint8_t> micr(4096, 0x40);
    Sim().QueueBulk(board, 0x83, micr.data(), uint32_t(micr.size()));
    LQScannerSimFault shortRead{LQSCANNERSIM_FAULT_SHORT, 1, 0, 0, 0x83, 0, 1, 1000};
    Sim().AddFault(board, &shortRead);
    std::vector<uint8_t> buffer(4096);
    _StrutturaParBULKReq bulk{2};
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 40, buffer.data(), 2048, nullptr, 0, nullptr, &bulk, -1, 2048),
              1000);
    // Nothing queued on the front pipe: the read times out.
    bulk.wPipe = 0;
    Sim().ClearLog();
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 40, buffer.data(), 1024, nullptr, 0, nullptr, &bulk, -1, 2048), 0);
    auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].result, -7);
}

} // namespace
