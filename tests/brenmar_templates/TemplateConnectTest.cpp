// The driver layer's connection through the real libBRMAPI.so: a simulated RE240, with and
// without its firmware, and a VU30 start their models and connect.

#include "SimFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace brmtest;

namespace {

class LqTemplateConnect : public SimLibraryTest {
protected:
    LqTemplateConnect() : SimLibraryTest("brm-connect") {}
    void TearDown() override {
        CloseConnections();
        SimLibraryTest::TearDown();
    }
    int Open() { return Fn<int (*)(int, int, unsigned)>("LQ2OpenConnection")(0, 0, 0); }
    int LastError() { return Fn<int (*)()>("LQ2GetLastError")(); }
    // Connected and answering its status; closed again with no handle left open.
    void ExpectConnected() {
        const int index = Open();
        ASSERT_EQ(index, 1);
        EXPECT_EQ(LastError(), 0);
        unsigned status = 0, errors = 0;
        EXPECT_EQ(Fn<int (*)(int, unsigned*, unsigned*)>("LQ2GetStatus")(index, &status, &errors), 1);
        EXPECT_NE(status & 0x80000001u, 0u);
        EXPECT_EQ(Fn<int (*)(int)>("LQ2CloseConnection")(index), 1);
        EXPECT_EQ(Sim().OpenHandles(), 0);
    }
};

TEST_F(LqTemplateConnect, AnRe240RunningItsFirmware) {
    Attach(LQSCANNERSIM_BOARD_RE240, 1);
    ExpectConnected();
    const auto ids = SentIds();
    EXPECT_EQ(ids, (std::vector<int>{0x40, 0x41, 0x45, 0x46, 0x42, 0x43, 0x44, 0x47}));
    EXPECT_TRUE(std::filesystem::exists("Eeprom.dat"));
}

TEST_F(LqTemplateConnect, AnRe240TakingItsFirmware) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240, 0);
    std::filesystem::copy_file(BRENMAR_FIRMWARE_FILE, "RE240Firmware.bin");
    const int index = Open();
    ASSERT_EQ(index, 1);
    char release[24] = {};
    int onBus = 0;
    uint16_t product = 0;
    ASSERT_EQ(Sim().GetState(board, &onBus, &product, release, sizeof release, nullptr, nullptr), 1);
    EXPECT_STREQ(release, "1.3.0.2");
    EXPECT_EQ(product, 0x19);
    uint32_t bytes = 0;
    uint16_t mode = 0;
    ASSERT_EQ(Sim().GetFpga(board, &bytes, &mode), 1);
    EXPECT_GT(bytes, 0u);
    // The energy-saving firmware between its two mode descriptors, then the full set-up.
    const auto ids = SentIds();
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], 0xFF00);
    EXPECT_EQ(ids[1], 0xFF00);
    EXPECT_EQ(std::vector<int>(ids.begin() + 2, ids.end()),
              (std::vector<int>{0x40, 0x41, 0x45, 0x46, 0x42, 0x43, 0x44, 0x47}));
    EXPECT_EQ(Fn<int (*)(int)>("LQ2CloseConnection")(index), 1);
    EXPECT_EQ(Sim().OpenHandles(), 0);
}

TEST_F(LqTemplateConnect, AVu30) {
    Attach(LQSCANNERSIM_BOARD_VU30, 1);
    ExpectConnected();
    EXPECT_EQ(SentIds(), (std::vector<int>{0x40, 0x41, 0x42, 0x43, 0x44}));
}

TEST_F(LqTemplateConnect, IniSettingsThroughTheExportsConfigureTheScanner) {
    for (const int board : {LQSCANNERSIM_BOARD_RE240, LQSCANNERSIM_BOARD_VU30}) {
        Sim().Reset();
        Attach(board, 1);
        const int index = Open();
        ASSERT_EQ(index, 1) << board;
        const char* text = "[Scanner]\nFrankerMode=1\nDOUBLE FEED Delay=400\n";
        Sim().ClearLog();
        EXPECT_EQ(Fn<int (*)(int, const char*, const char*, const char*)>("LQ2InitDeviceFromMem")(index, text,
                                                                                            "Scanner", nullptr),
                  1)
            << board;
        EXPECT_EQ(LastError(), 0) << board;
        const auto ids = SentIds();
        EXPECT_NE(std::find(ids.begin(), ids.end(), 0x23), ids.end()) << board;
        // Configured: the feeder is started with an arm command, not stopped.
        Sim().ClearLog();
        EXPECT_EQ(Fn<int (*)(int)>("LQ2EnableScan")(index), 1) << board;
        bool armed = false;
        for (const LQScannerSimRequest& r : Log())
            armed |= !r.bulk && (r.requestType & 0x80) == 0 && r.request == 0x11 && r.index == 3 &&
                     r.result >= 0 && r.dataLength >= 3 && r.data[1] == 1 && r.data[2] != 0;
        EXPECT_TRUE(armed) << board;
        EXPECT_EQ(Fn<int (*)(int)>("LQ2CloseConnection")(index), 1);
        EXPECT_EQ(Sim().OpenHandles(), 0);
    }
}

} // namespace
