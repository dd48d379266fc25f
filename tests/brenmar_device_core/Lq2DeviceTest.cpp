// The device facade over the simulated scanner: probing both families, the start-up that fails
// while no model can be built, and the facade's own status log and event slots.

#include "SimFixture.h"

#include "BrmLog.h"
#include "Lq2Device.h"
#include "Lq2DllApp.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace brmtest;

extern "C" int LQ2OpenConnection(int mode, int clientValue, unsigned reserved);
extern "C" int LQ2CloseConnection(int index);
extern "C" int LQ2SetBmpToPrintEX(int index, unsigned char* bits, int width, int height, int x, int y,
                                  unsigned flags);
extern "C" char* LQ2GetMicrCodelinePtr(int index);
extern "C" int LQ2UpdateFirmw(int index, const char* file);

namespace {

constexpr const char* kDebugLog = "OutputDebugString.log";

// The working folder of every test of the program, removed at its end: the library opens its
// debug output in the working folder at its first line and keeps it for the process.
const std::filesystem::path& WorkingFolder() {
    static const struct Folder {
        std::filesystem::path path;
        Folder() {
            char pattern[] = "/tmp/brm-facade-XXXXXX";
            if (mkdtemp(pattern) != nullptr)
                path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

class Lq2DeviceTest : public SimTest {
protected:
    // Each test starts in the working folder emptied of all but the debug output.
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_FALSE(WorkingFolder().empty());
        for (const auto& entry : std::filesystem::directory_iterator(WorkingFolder()))
            if (entry.path().filename() != kDebugLog)
                std::filesystem::remove_all(entry.path());
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(WorkingFolder());
        brm::DoLog.SetLogLowerLevel(80);
    }
    void TearDown() override {
        brm::DoLog.SetLogLowerLevel(100);
        if (!old_.empty())
            std::filesystem::current_path(old_);
        SimTest::TearDown();
    }
    uint32_t AttachWithModel(int board, const char* model) {
        LQScannerSimConfig config;
        Sim().DefaultConfig(board, &config);
        std::snprintf(config.model, sizeof config.model, "%s", model);
        uint32_t device = 0;
        EXPECT_EQ(Sim().Attach(&config, &device), 1);
        return device;
    }
    static std::string Logged() {
        std::ifstream in(kDebugLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path old_;
};

TEST_F(Lq2DeviceTest, ConnectProbesByModelPrefix) {
    struct Case {
        int board;
        const char* model;
        const char* device; // the probe's log line, or null when no prefix matches
    } cases[] = {
        {LQSCANNERSIM_BOARD_RE240, "Ledgerline Scanner Re240", "Device: Re240\n"},
        {LQSCANNERSIM_BOARD_RE240, "Ledgerline Scanner Re240 Plus", "Device: Re240\n"},
        {LQSCANNERSIM_BOARD_RE240, "Ledgerline Scanner Re24", nullptr},
        {LQSCANNERSIM_BOARD_VU30, "Ledgerline Scanner QN 30 KFU", "Device: QN 30\n"},
        {LQSCANNERSIM_BOARD_RE240, "Other Scanner", nullptr},
        {LQSCANNERSIM_BOARD_23X, "Ledgerline Scanner Lq230", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Sim().Reset();
        AttachWithModel(c.board, c.model);
        const size_t start = Logged().size();
        {
            Lq2Device device;
            // A matching model text starts that family's model and connects.
            const bool connects = c.device != nullptr;
            EXPECT_EQ(device.Connect(), connects ? 1 : 0);
            EXPECT_EQ(device.connected, connects ? 1 : 0);
            EXPECT_EQ(device.model != nullptr, connects);
            if (!connects) {
                EXPECT_EQ(Sim().OpenHandles(), 0); // every wrapper closed
            }
            const std::string log = Logged().substr(start);
            if (connects) {
                EXPECT_NE(log.find(c.device), std::string::npos) << log;
            } else {
                EXPECT_EQ(log.find("Device: "), std::string::npos) << log;
            }
            const char* last = connects ? "] Connected\n" : "DisConnected\n";
            const size_t at = log.rfind(last);
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.find_first_not_of("\n", at + std::strlen(last)), std::string::npos) << log; // the last line
            if (!connects) {
                EXPECT_EQ(device.IdentifyScanner(nullptr, 0), 0);
            }
        }
        EXPECT_EQ(Sim().OpenHandles(), 0);
    }
    // Nothing attached at all.
    Sim().Reset();
    Lq2Device device;
    EXPECT_EQ(device.Connect(), 0);
    EXPECT_EQ(Sim().OpenHandles(), 0);
}

// An eject first stops the feeder; the pocket goes out only with the QN 30's eject.
TEST_F(Lq2DeviceTest, AnEjectStopsTheFeederFirstAndOnlyTheQn30CarriesThePocket) {
    using Packets = std::vector<std::vector<uint8_t>>;
    struct Case {
        int board;
        const char* model;
        Packets sent;
    } cases[] = {
        {LQSCANNERSIM_BOARD_RE240, "Ledgerline Scanner Re240", {{0, 1, 0, 0, 0, 0, 0}, {0, 2}}},
        {LQSCANNERSIM_BOARD_VU30, "Ledgerline Scanner QN 30", {{0, 1, 0, 0, 0, 0, 0}, {0, 2, 0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Sim().Reset();
        AttachWithModel(c.board, c.model);
        Lq2Device device;
        ASSERT_EQ(device.Connect(), 1);
        Sim().ClearLog();
        EXPECT_EQ(device.EjectDocument(2), 1);
        Packets feeding;
        for (const auto& p : Commands())
            if (p.size() >= 2 && (p[1] == 1 || p[1] == 2))
                feeding.push_back(p);
        EXPECT_EQ(feeding, c.sent);
    }
}

TEST_F(Lq2DeviceTest, WithoutAModelOperationsFailAndTheFacadeKeepsItsOwnState) {
    Lq2Device device;
    unsigned status = 7, errors = 7;
    EXPECT_EQ(device.GetStatus(&status, &errors), 0);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(device.Frank(1), -1);
    EXPECT_EQ(device.EjectDocument(1), 0);
    EXPECT_EQ(device.EnableScan(1), 0);
    EXPECT_EQ(device.ResetImageAcq(), 0);
    EXPECT_EQ(device.GetFrontDIBPtr(), nullptr);
    EXPECT_EQ(device.GetCodelinePtr(), nullptr);
    unsigned length = 99;
    EXPECT_EQ(device.GetDescriptorData(0, nullptr, 0, &length), 0);
    EXPECT_EQ(device.StartPollingDevice(2, 5, 0), 1);
    EXPECT_EQ(device.connectionMode, 2u);
    EXPECT_EQ(device.EndPollingDevice(), 1);
    EXPECT_EQ(device.connectionMode, 0u);

    // Event slots: 0 to 6 for the plain functions, 7 to 11 for the document ones.
    static int calls;
    calls = 0;
    LQ2EventFunction plain = [](uint32_t, uint64_t) { ++calls; };
    LQ2DocEventFunction doc = [](uint32_t, uint8_t, void*) {};
    EXPECT_EQ(device.SetEventFunction(0, plain), 1);
    EXPECT_EQ(calls, 0); // not connected: not called
    EXPECT_EQ(device.SetEventFunction(6, plain), 1);
    EXPECT_EQ(device.SetEventFunction(7, plain), 0);
    EXPECT_EQ(device.SetEventFunction(6, doc), 0);
    EXPECT_EQ(device.SetEventFunction(11, doc), 1);
    EXPECT_EQ(device.SetEventFunction(12, doc), 0);
    device.connected = 1; // a connected device calls a new kind-0 function at once, once
    EXPECT_EQ(device.SetEventFunction(0, plain), 1);
    EXPECT_EQ(calls, 0); // the slot was not empty
    device.SetEventFunction(0, LQ2EventFunction(nullptr));
    device.SetEventFunction(0, plain);
    EXPECT_EQ(calls, 1);
    device.connected = 0;

    // Status changes: a new status word is logged with the bits switched on and off (the library's
    // formatter writes hexadecimal fields without padding).
    brm::DoLog.SetLogLowerLevel(90);
    const size_t start = Logged().size();
    device.LogStatusChange(0x80000003u, 0x10u);
    device.LogStatusChange(0x80000003u, 0x20u); // same status: nothing
    device.LogStatusChange(0x80000001u, 0x20u);
    const std::string log = Logged().substr(start);
    EXPECT_NE(log.find("LQ2 Status: 0x80000003 (On:0x80000003, Off:0x0), Errors: 0x10 (On:0x10, Off:0x0)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("LQ2 Status: 0x80000001 (On:0x0, Off:0x2), Errors: 0x20 (On:0x20, Off:0x10)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Errors: 0x20"), log.rfind("Errors: 0x20")); // the same status was not logged again
}

// The firmware file a connecting scanner's model is started with: the environment's key of its
// model text (the whole text for the QN 30 variants), else that key's default name.
TEST_F(Lq2DeviceTest, TheFirmwareFileFollowsTheModelText) {
    brm::DoLog.SetLogLowerLevel(90);
    struct Case {
        int board;
        const char* model;
        const char* key;
        const char* byDefault;
    } cases[] = {
        {LQSCANNERSIM_BOARD_RE240, "Ledgerline Scanner Re240", "RE240_Firmw", "RE240FIRMWARE.BIN"},
        {LQSCANNERSIM_BOARD_VU30, "Ledgerline Scanner QN 30", "VU30_Firmw", "VU30FIRMWARE.BIN"},
        {LQSCANNERSIM_BOARD_VU30, "Ledgerline Scanner QN 30 KF", "VU30KF_Firmw", "VU30KFFIRMWARE.BIN"},
        {LQSCANNERSIM_BOARD_VU30, "Ledgerline Scanner QN 30 U", "VU30U_Firmw", "VU30UFIRMWARE.BIN"},
        {LQSCANNERSIM_BOARD_VU30, "Ledgerline Scanner QN 30 KFU", "VU30KFU_Firmw", "VU30KFUFIRMWARE.BIN"},
        {LQSCANNERSIM_BOARD_VU30, "Ledgerline Scanner QN 30 KFUX", "VU30_Firmw", "VU30FIRMWARE.BIN"},
        {LQSCANNERSIM_BOARD_VU30, "Ledgerline Scanner QN 30U", "VU30_Firmw", "VU30FIRMWARE.BIN"},
    };
    const char* keys[] = {"RE240_Firmw", "VU30_Firmw", "VU30KF_Firmw", "VU30U_Firmw", "VU30KFU_Firmw"};
    int round = 0;
    for (const Case& c : cases) {
        for (bool named : {false, true}) {
            SCOPED_TRACE(std::string(c.model) + (named ? " with its key" : " without it"));
            // A section of its own (loads add to the environment): every key names a file of its
            // own, and the scanner's release asks for a download.
            const std::string section = "S" + std::to_string(++round);
            std::string env = "[" + section + "]\nFIRMW_LOAD_MODE=3\n";
            for (const char* key : keys)
                if (named)
                    env += std::string(key) + "=From" + key + ".bin\n";
            ASSERT_EQ(brm::env.LoadMem(env.c_str(), section.c_str(), nullptr), 1);
            Sim().Reset();
            AttachWithModel(c.board, c.model);
            const size_t start = Logged().size();
            {
                Lq2Device device;
                device.Connect();
            }
            std::string wanted = named ? std::string("From") + c.key + ".bin" : c.byDefault;
            for (char& ch : wanted)
                ch = char(std::toupper(static_cast<unsigned char>(ch)));
            const std::string log = Logged().substr(start);
            EXPECT_NE(log.find("Could not open " + wanted + "\n"), std::string::npos) << log;
            EXPECT_EQ(log.find("Could not open "), log.rfind("Could not open ")) << log;
        }
    }
    brm::env.LoadMem("", "", nullptr);
}

// Operations one family's model has and the other's has not: answered 1 by the facade with nothing
// sent, or 0 (the font of a QN 30); the status record is copied up to the capacity given and its
// length is the family's.
TEST_F(Lq2DeviceTest, EachFamilyAnswersTheOperationsItsModelLacksWithoutSendingAnything) {
    for (int board : {LQSCANNERSIM_BOARD_RE240, LQSCANNERSIM_BOARD_VU30}) {
        const bool re240 = board == LQSCANNERSIM_BOARD_RE240;
        SCOPED_TRACE(re240 ? "Re240" : "QN 30");
        Sim().Reset();
        AttachWithModel(board, re240 ? "Ledgerline Scanner Re240" : "Ledgerline Scanner QN 30");
        Lq2Device device;
        ASSERT_EQ(device.Connect(), 1);
        Sim().ClearLog();
        if (re240) {
            EXPECT_EQ(device.SetConfig_MicrGain(5000, 1), 1);
            EXPECT_EQ(device.SetConfig_MicrAgc(1, 1), 1);
            EXPECT_EQ(device.SetConfig_ScanMode(2), 1);
        } else {
            EXPECT_EQ(device.EnableEarlyScan(), 1);
            EXPECT_EQ(device.SetDestinationPocket(2), 1);
            EXPECT_EQ(device.SetDestinationPocket(2, 9), 1);
            EXPECT_EQ(device.SelfCalib(1), 1);
            unsigned char name[] = "Font";
            EXPECT_EQ(device.SetFont_StringToPrint(name, 10, 1, 2), 0);
        }
        EXPECT_EQ(Sim().LogCount(), 0u);

        const unsigned size = re240 ? 38 : 15;
        for (unsigned capacity : {0u, 1u, 10u, size, 64u}) {
            unsigned char record[64];
            std::memset(record, 0xEE, sizeof record);
            unsigned length = 0;
            EXPECT_EQ(device.GetDescriptorData(0, record, capacity, &length), 1) << capacity;
            EXPECT_EQ(length, size) << capacity;
            const unsigned copied = std::min(capacity, size);
            for (unsigned i = copied; i < sizeof record; ++i)
                ASSERT_EQ(record[i], 0xEE) << "capacity " << capacity << " byte " << i;
        }
    }
}

// The library instance's start-up reads its log level, says so and loads the default section of
// "./LQ2Descriptors.ini"; both it and the shut-down end the connections their slots hold.
TEST_F(Lq2DeviceTest, TheLibraryInstanceStartsWithTheDefaultEnvironmentAndEndsItsConnections) {
    brm::DoLog.SetLogLowerLevel(100);
    std::ofstream("LQ2Descriptors.ini") << "[OTHER]\nRE240_Firmw=FromOther.bin\n"
                                           "[DEFAULT]\nFIRMW_LOAD_MODE=3\nRE240_Firmw=FromDefault.bin\n";
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    uint32_t board = 0;
    ASSERT_EQ(Sim().Attach(&config, &board), 1);

    const size_t start = Logged().size();
    ASSERT_EQ(theApp.InitInstance(), 1);
    EXPECT_NE(Logged().find("START Lq2Dll - Release: Rev 2.2.2.2\n", start), std::string::npos) << Logged();
    // The scanner's release asks for a firmware download from the file the environment names.
    ASSERT_EQ(LQ2OpenConnection(0, 0, 0), 1);
    const std::string log = Logged().substr(start);
    EXPECT_NE(log.find("IN LQ2OpenConnection(0, 0, 0x0)"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not open FROMDEFAULT.BIN"), std::string::npos) << log;
    EXPECT_EQ(log.find("FROMOTHER"), std::string::npos) << log;
    EXPECT_GT(Sim().OpenHandles(), 0);

    // A second start-up finds the slot taken and ends its connection; the next opens in slot 1.
    ASSERT_EQ(theApp.InitInstance(), 1);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    ASSERT_EQ(LQ2OpenConnection(0, 0, 0), 1);
    EXPECT_NE(theApp.slots[0], nullptr);
    EXPECT_GT(Sim().OpenHandles(), 0);

    EXPECT_EQ(theApp.ExitInstance(), 0);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    for (Lq2Device* slot : theApp.slots)
        EXPECT_EQ(slot, nullptr);
}

// The traces of pointer arguments and results, at level 90: a bitmap shows as its address in the
// formatter's hexadecimal, and the code-line result goes through the formatter's text overload,
// which takes no "%X" field; a null text argument of a text overload copies the format as it stands.
TEST_F(Lq2DeviceTest, PointersAreTracedAsTheFormatterWritesThem) {
    brm::DoLog.SetLogLowerLevel(90);
    ASSERT_EQ(LQ2OpenConnection(1, 0, 0), 1); // a slot whose device has no model
    unsigned char bits[4] = {};
    char address[32];
    std::snprintf(address, sizeof address, "0x%x", unsigned(reinterpret_cast<uintptr_t>(bits)));
    const size_t start = Logged().size();
    EXPECT_EQ(LQ2SetBmpToPrintEX(1, bits, 10, 20, 3, 4, 0x1F), 0);
    EXPECT_EQ(LQ2GetMicrCodelinePtr(1), nullptr);
    EXPECT_EQ(LQ2UpdateFirmw(7, nullptr), 0);
    const std::string log = Logged().substr(start);
    EXPECT_NE(log.find("] IN LQ2SetBmpToPrintEX(1, " + std::string(address) + ", 10, 20, 3, 4, 0x1f)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] OUT LQ2GetMicrCodelinePtr=0x%X\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] IN LQ2UpdateFirmw(%d, %s)\n"), std::string::npos) << log;
    EXPECT_EQ(LQ2CloseConnection(1), 1);
}

} // namespace
