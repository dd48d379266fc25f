// Pipe wrappers and command sets of the current families over the simulated LQ scanner.

#include "SimFixture.h"

#include "BrenmarPlatform.h"
#include "Clock.h"
#include "Lq2Info.h"
#include "LqCommands.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace brmtest;

namespace {

using PipeTest = SimTest;
using CommandTest = SimTest;

std::vector<LQScannerSimRequest> Requests(uint8_t bRequest, int index = -1) {
    std::vector<LQScannerSimRequest> out;
    for (const LQScannerSimRequest& r : Log())
        if (!r.bulk && r.request == bRequest && (index < 0 || r.index == index))
            out.push_back(r);
    return out;
}

TEST_F(PipeTest, WrappersShareTheOneCurrentDevice) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    {
        ScannerLQ24xInterface first;
        ScannerLQ24xInterface second;
        EXPECT_EQ(first.Open(), 1);
        EXPECT_EQ(first.Open(), 1); // opens once
        EXPECT_EQ(Sim().OpenHandles(), 1);
        EXPECT_EQ(first.handle, 1);

        // Requests above 23 are not control requests: refused, the last error left alone.
        first.lastError = 77;
        _StrutturaParReq request{};
        request.wRequest = 39;
        EXPECT_EQ(first.TxCtlPipe(nullptr, 0, &request), 0);
        EXPECT_EQ(first.lastError, 77);

        // A wrapper never opened reaches the device another one opened.
        char packet[2] = {0, 3};
        request.wRequest = 14;
        EXPECT_EQ(second.TxCtlPipe(packet, 2, &request), 1);
        EXPECT_EQ(second.lastError, 0);
        EXPECT_EQ(second.Close(), 1); // closes the shared device
        EXPECT_EQ(Sim().OpenHandles(), 0);
        EXPECT_EQ(first.TxCtlPipe(packet, 2, &request), 0);
        EXPECT_EQ(first.lastError, 31);
        EXPECT_EQ(first.Close(), 1);
        EXPECT_EQ(first.handle, -1);
    }
    {
        ScannerLQ24xInterface opener;
        ASSERT_EQ(opener.Open(), 1);
        { ScannerLQ23xInterface other; } // its destructor closes the shared device
        EXPECT_EQ(Sim().OpenHandles(), 0);
    }

    ScannerLQ22xInterface never;
    EXPECT_EQ(never.Open(), 0);
    EXPECT_EQ(never.lastError, 62200);
    EXPECT_EQ(never.handle, -1);
    ScannerInterface first;
    EXPECT_EQ(first.Open(), 0);
    EXPECT_EQ(first.lastError, 62200);
    unsigned moved = 0;
    EXPECT_EQ(first.TxBulkPipe(nullptr, 0, &moved), 0);
    EXPECT_EQ(first.lastError, -1);
}

struct PacketCase {
    const char* family;
    std::vector<uint8_t> command;
    std::vector<uint8_t> packet; // empty: nothing sent
};

TEST_F(CommandTest, SendCommandBuildsEachFamilysPackets) {
    const PacketCase cases[] = {
        {"24x", {1, 1, 9, 3, 4, 5}, {0, 1, 1, 9, 3, 4, 5}},
        {"24x", {2, 7, 7, 0, 0, 0}, {0, 2}},
        {"24x", {6, 0, 0, 0, 0, 0}, {}},
        {"24x", {16, 1, 0, 0, 0, 0}, {0, 0x10, 1}},
        {"24x", {15, 1, 2, 3, 4, 5}, {0, 0x0F, 1, 2, 3, 4}},
        {"24x", {17, 1, 0, 0, 0, 0}, {}},
        {"24x", {0, 1, 0, 0, 0, 0}, {}},
        {"23x", {5, 0x40, 0x40, 0, 0, 0}, {0, 5, 0x40, 0x40}},
        {"23x", {13, 0, 0, 0, 0, 0}, {}},
        {"1xx", {2, 4, 5, 6, 0, 0}, {0, 2, 4, 5}},
        {"1xx", {8, 3, 0, 0, 0, 0}, {0, 8, 3}},
        {"1xx", {14, 3, 0, 0, 0, 0}, {}},
        {"22x", {6, 0, 0, 0, 0, 0}, {0, 6}},
        {"22x", {5, 0x40, 0x40, 0, 0, 0}, {0, 5}},
        {"22x", {9, 1, 2, 0, 0, 0}, {}},
    };
    Attach(LQSCANNERSIM_BOARD_RE240);
    ScannerLQ24xInterface pipe24;
    ScannerLQ23xInterface pipe23;
    ScannerBRMLq1xxInterface pipe1;
    ScannerLQ22xInterface pipe22;
    ASSERT_EQ(pipe24.Open(), 1); // the others reach the device it opened
    Re240Commands c24(&pipe24);
    Lq230Commands c23(&pipe23);
    BRMLq100Commands c1(&pipe1);
    Lq220Commands c22(&pipe22);
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " code " << int(c.command[0]));
        Sim().ClearLog();
        std::vector<uint8_t> command = c.command;
        const std::string family = c.family;
        const int result = family == "24x"   ? c24.SendCommand(command.data())
                           : family == "23x" ? c23.SendCommand(command.data())
                           : family == "1xx" ? c1.SendCommand(command.data())
                                             : c22.SendCommand(command.data());
        const auto sent = Requests(0x11, 3);
        if (c.packet.empty()) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(result, 1);
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(std::vector<uint8_t>(sent[0].data, sent[0].data + sent[0].dataLength), c.packet);
        }
    }
    const uint8_t abort[7] = {0, 1, 0, 0, 0, 0, 0};
    Sim().ClearLog();
    EXPECT_EQ(c24.AbortIfNotStarted(), 1);
    auto sent = Requests(0x11, 3);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::memcmp(sent[0].data, abort, 7), 0);

    // A failed transfer is reported.
    LQScannerSimFault stall{LQSCANNERSIM_FAULT_STALL, 0, 0x11, 3, 0, 0, 1, 0};
    Sim().AddFault(sent[0].device, &stall);
    uint8_t eject[6] = {2, 0, 0, 0, 0, 0};
    EXPECT_EQ(c24.SendCommand(eject), 0);
    EXPECT_EQ(pipe24.lastError, 31);
}

struct InfoCase {
    int board;
    uint16_t product;
    uint8_t pid;
    int result;
    const char* model;   // null: not checked
    const char* variant; // null: not checked
    bool read;           // the information block was read from the board
};

TEST_F(CommandTest, GetInfoAnswersEachPcbId) {
    const InfoCase cases[] = {
        {LQSCANNERSIM_BOARD_RE240, 0x17, 0x19, 1, "Ledgerline Scanner Re240", "SD", false},
        {LQSCANNERSIM_BOARD_RE240, 0x17, 0x18, 0, nullptr, nullptr, false},
        {LQSCANNERSIM_BOARD_RE240, 0x19, 0x19, 1, "Ledgerline Scanner Re240", "SD", true},
        {LQSCANNERSIM_BOARD_RE240, 0x28, 0x28, 1, "No model", "Startup", false},
        {LQSCANNERSIM_BOARD_RE240, 0x0D, 0x0D, 1, "No model", "Startup", false},
        {LQSCANNERSIM_BOARD_VU30, 0x18, 0x27, 1, "Ledgerline Scanner QN 30 U", nullptr, false},
        {LQSCANNERSIM_BOARD_VU30, 0x18, 0x28, 1, "Ledgerline Scanner QN 30 KFU", nullptr, false},
        {LQSCANNERSIM_BOARD_VU30, 0x18, 0x33, 0, nullptr, nullptr, false},
        {LQSCANNERSIM_BOARD_VU30, 0x15, 0x15, 1, "Ledgerline Scanner QN 30", "DR", true},
        {LQSCANNERSIM_BOARD_23X, 0x13, 0x13, 1, "Ledgerline Scanner Lq230", "DR", true},
        {LQSCANNERSIM_BOARD_23X, 0x16, 0x14, 1, "Ledgerline Scanner Za440", "DR", false},
        {LQSCANNERSIM_BOARD_23X, 0x16, 0x23, 1, "VRK Scanner 203", "DR", false},
        {LQSCANNERSIM_BOARD_23X, 0x16, 0x55, 0, nullptr, nullptr, false},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "product 0x" << c.product << " pid 0x" << int(c.pid));
        Sim().Reset();
        Attach(c.board, c.product, 1, c.pid);
        char block[120];
        std::memset(block, 0x77, sizeof block);
        int result = 0;
        _USB_DEVICE_DESCRIPTOR descriptor{};
        if (c.board == LQSCANNERSIM_BOARD_VU30) {
            ScannerBRMLq1xxInterface pipe;
            ASSERT_EQ(pipe.Open(), 1);
            BRMLq100Commands commands(&pipe);
            Sim().ClearLog();
            result = commands.GetInfo(block, sizeof block, descriptor);
        } else if (c.board == LQSCANNERSIM_BOARD_23X) {
            ScannerLQ23xInterface pipe;
            ASSERT_EQ(pipe.Open(), 1);
            Lq230Commands commands(&pipe);
            Sim().ClearLog();
            result = commands.GetInfo(block, sizeof block, descriptor);
        } else {
            ScannerLQ24xInterface pipe;
            ASSERT_EQ(pipe.Open(), 1);
            Re240Commands commands(&pipe);
            Sim().ClearLog();
            result = commands.GetInfo(block, sizeof block, descriptor);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(descriptor.idProduct, c.product);
        EXPECT_EQ(!Requests(0x21, 2).empty(), c.read);
        if (c.model == nullptr)
            continue;
        CLq2Info info(block, sizeof block);
        EXPECT_STREQ(info.pcModel, c.model);
        if (c.variant != nullptr) {
            EXPECT_STREQ(info.pcVariant, c.variant);
        }
        if (std::strcmp(c.model, "No model") == 0) {
            CLq2Info startup(nullptr, 0);
            unsigned length = 0;
            const char* expected =
                startup.BuildInfoBuf(&length, "No Manufacturer", "No model", "0", "123456", 0, 0, "Startup");
            ASSERT_EQ(length, 50u);
            EXPECT_EQ(std::memcmp(block, expected, 50), 0);
            EXPECT_TRUE(std::all_of(block + 50, block + sizeof block, [](char b) { return b == 0; }));
        }
    }
}

TEST_F(CommandTest, TheGenericModelIsNamedByThePcbId) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    std::strcpy(config.model, "Ledgerline Scanner Device");
    std::strcpy(config.release, "2.7.1.0");
    std::strcpy(config.serial, "RE0042");
    ASSERT_EQ(Sim().Attach(&config, nullptr), 1);
    ScannerLQ24xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    Re240Commands commands(&pipe);
    char block[120];
    ASSERT_EQ(commands.GetInfo(block, sizeof block), 1);
    CLq2Info info(block, sizeof block);
    EXPECT_STREQ(info.pcModel, "Ledgerline Scanner Re240");
    EXPECT_STREQ(info.pcManufacturer, "BRM Corporation");
    EXPECT_STREQ(info.pcRelease, "2.7.1.0");
    EXPECT_STREQ(info.pcSerial, "RE0042");
    EXPECT_STREQ(info.pcVariant, "SD");
}

TEST_F(CommandTest, EepromTransfersStopAtItsSize) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    ScannerLQ24xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    Re240Commands commands(&pipe);
    std::vector<uint8_t> data(30000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    Sim().ClearLog();
    EXPECT_EQ(commands.SaveinEeprom(data.data(), 30000), 28416);
    EXPECT_EQ(Requests(0x11, 4).size(), 14u); // 13 x 2048 + 1792
    std::vector<uint8_t> stored(LQSCANNERSIM_EEPROM_SIZE);
    Sim().ReadEeprom(board, 0, stored.data(), uint32_t(stored.size()));
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), data.begin()));

    std::vector<uint8_t> read(30000, 0);
    EXPECT_EQ(commands.LoadfromEeprom(read.data(), 30000), 28416);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), read.begin()));
    EXPECT_TRUE(std::all_of(read.begin() + 28416, read.end(), [](uint8_t b) { return b == 0xFF; }));

    // A board that acknowledges a write it does not keep shows it on the read back.
    LQScannerSimFault lost{LQSCANNERSIM_FAULT_EEPROM_LOST, 0, 0, -1, 0, 0, 0, 0};
    Sim().AddFault(board, &lost);
    std::vector<uint8_t> other(100, 0x42);
    EXPECT_EQ(commands.SaveinEeprom(other.data(), 100), 100);
    EXPECT_EQ(commands.LoadfromEeprom(read.data(), 100), 100);
    EXPECT_NE(read[0], 0x42);
}

TEST_F(CommandTest, LoadFpgaPicksTheSdImageByTheVariant) {
    struct Case {
        uint16_t product;
        uint8_t pid;
        const char* variant;
        char first; // the byte the chosen image starts with
    } cases[] = {{0x17, 0x19, nullptr, 'S'},
                 {0x19, 0x19, "SD2", 'S'},
                 {0x19, 0x19, "DR", 'A'},
                 {0x19, 0x19, "XSD", 'A'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.product << " " << (c.variant ? c.variant : "-"));
        Sim().Reset();
        LQScannerSimConfig config;
        Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
        config.productId = c.product;
        if (c.variant != nullptr)
            std::strcpy(config.variant, c.variant);
        uint32_t board = 0;
        Sim().Attach(&config, &board);
        ScannerLQ24xInterface pipe;
        ASSERT_EQ(pipe.Open(), 1);
        Re240Commands commands(&pipe);
        std::vector<char> image(3000, 'A'), imageSD(3000, 'S');
        Sim().ClearLog();
        EXPECT_EQ(commands.LoadFPGA(image.data(), imageSD.data(), 3000, true), 1);
        const auto pieces = Requests(0x11, 1);
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(char(pieces[0].data[0]), c.first);
        uint32_t bytes = 0;
        uint16_t mode = 0;
        Sim().GetFpga(board, &bytes, &mode);
        EXPECT_EQ(bytes, 3000u);
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(commands.LoadFPGA(image.data(), imageSD.data(), 0, true), 0);
        EXPECT_EQ(commands.LoadFPGA(nullptr, nullptr, 10, true), 0);
    }
}

TEST_F(CommandTest, LongDataGoesInPiecesAndZeroIsOneEmptyPieceThatMovesNothing) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    ScannerLQ24xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    Re240Commands commands(&pipe);
    std::vector<uint8_t> data(5000, 0x10);
    Sim().ClearLog();
    // The empty piece is handed to the transport, which moves no byte for it: a failure.
    EXPECT_EQ(commands.SendLongData(22, data.data(), 0), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(commands.SendLongData(22, data.data(), 5000), 1);
    const auto pieces = Requests(0x11, 6);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].length, 2048u);
    EXPECT_EQ(pieces[2].length, 904u);

    unsigned short value = 0;
    EXPECT_EQ(commands.GetParam(&value), 1);
    EXPECT_EQ(value, 0);
    uint8_t text[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(commands.SendRs232Data(text, 5), 1);
    char back[5] = {};
    EXPECT_EQ(commands.ReadRs232Data(back, 5), 1);
    EXPECT_EQ(std::memcmp(back, text, 5), 0);
}

// Records of a program: `bytes` at `address` on, 16 a record, then the end record.
std::vector<_INTEL_HEX_RECORD> Records(const std::vector<std::pair<uint16_t, std::string>>& parts) {
    std::vector<_INTEL_HEX_RECORD> records;
    for (const auto& [address, bytes] : parts)
        for (size_t at = 0; at < bytes.size(); at += 16) {
            _INTEL_HEX_RECORD r{};
            r.Length = uint8_t(std::min<size_t>(16, bytes.size() - at));
            r.Address = uint16_t(address + at);
            std::memcpy(r.Data, bytes.data() + at, r.Length);
            records.push_back(r);
        }
    _INTEL_HEX_RECORD end{};
    end.Type = 1;
    records.push_back(end);
    return records;
}

TEST_F(CommandTest, TwoStageFirmwareDownloadReturnsAsTheRunningBoard) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240, 0, 0);
    ScannerLQ24xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    Re240Commands commands(&pipe);
    auto loader = Records({{0x0000, std::string(200, '\x02')}});
    auto firmware = Records({{0x0100, std::string(300, '\x03')},
                             {0x8000, std::string("BRMFWREL:1.3.0.2") + '\0' + std::string(40, '\x04')}});
    Sim().ClearLog();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(
        commands.LoadFW(reinterpret_cast<char*>(loader.data()), reinterpret_cast<char*>(firmware.data())), 1);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("download_ms", int(elapsed.count()));
    std::printf("two-stage download on time scale 100: %lld ms\n", (long long)elapsed.count());

    int onBus = 0, held = 1;
    uint16_t product = 0;
    char release[24] = {};
    uint32_t enumerations = 0;
    ASSERT_EQ(Sim().GetState(board, &onBus, &product, release, sizeof release, &held, &enumerations), 1);
    EXPECT_EQ(onBus, 1);
    EXPECT_EQ(product, 0x19);
    EXPECT_STREQ(release, "1.3.0.2");
    EXPECT_EQ(held, 0);
    EXPECT_EQ(enumerations, 3u); // dropped off twice
    // The high records went through the loader's request before the CPU was held for the low ones.
    EXPECT_EQ(Requests(0x12).size(), 4u);
    char block[120];
    ASSERT_EQ(commands.GetInfo(block, sizeof block), 1);
    CLq2Info info(block, sizeof block);
    EXPECT_STREQ(info.pcRelease, "1.3.0.2");
}

TEST_F(CommandTest, BadRecordsAndALostBoardFailTheDownload) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240, 0, 0);
    ScannerLQ24xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    Re240Commands commands(&pipe);
    auto loader = Records({{0x0000, std::string(20, '\x02')}});
    auto firmware = Records({{0x0100, std::string("BRMFWREL:9.9") + '\0'}});
    // Records of length over 16 fail before anything is written, with the CPU held.
    auto bad = Records({{0x0100, std::string(20, '\x05')}});
    bad[0].Length = 200;
    Sim().ClearLog();
    EXPECT_EQ(commands.DownloadIntelHex(bad.data()), 0);
    EXPECT_TRUE(Requests(0x12).empty());
    int held = 0;
    Sim().GetState(board, nullptr, nullptr, nullptr, 0, &held, nullptr);
    EXPECT_EQ(held, 1);

    // An end record first sends nothing in either pass and leaves the CPU held.
    _INTEL_HEX_RECORD end{};
    end.Type = 1;
    Sim().ClearLog();
    EXPECT_EQ(commands.DownloadIntelHex(&end), 1);
    const auto writes = Requests(0xA0);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 0xE600);

    // The board goes away during the loader stage and never returns: no reopen, 0.
    commands.CPUReset(0);
    Sim().Detach(board);
    EXPECT_EQ(
        commands.LoadFW(reinterpret_cast<char*>(loader.data()), reinterpret_cast<char*>(firmware.data())), 0);
}

// Records above the internal memory (0x3FFF; 22x: 0x1FFF) go first, through the loader's request.
TEST_F(CommandTest, EachFamilyWritesAboveItsOwnInternalLimitThroughTheLoader) {
    struct Case {
        bool is22x;
        uint16_t address;
        uint8_t request; // the USB request the record was written with
    } cases[] = {{false, 0x3FFF, 0xA0}, {false, 0x4000, 0x12}, {true, 0x1FFF, 0xA0}, {true, 0x2000, 0x12}};
    Attach(LQSCANNERSIM_BOARD_RE240, 0, 0);
    ScannerLQ24xInterface pipe24;
    ASSERT_EQ(pipe24.Open(), 1);
    ScannerLQ22xInterface pipe22; // reaches the device the 24x wrapper opened
    Re240Commands c24(&pipe24);
    Lq220Commands c22(&pipe22);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.is22x ? "22x " : "24x ") << std::hex << c.address);
        auto records = Records({{c.address, std::string(4, '\x09')}});
        Sim().ClearLog();
        c.is22x ? c22.DownloadIntelHex(records.data()) : c24.DownloadIntelHex(records.data());
        std::vector<LQScannerSimRequest> writes;
        for (const LQScannerSimRequest& r : Log())
            if (!r.bulk && (r.request == 0x12 || r.request == 0xA0) && r.value == c.address)
                writes.push_back(r);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].request, c.request);
        EXPECT_EQ(writes[0].length, 4u);
    }
}

TEST_F(CommandTest, ResetAnswersWhetherTheBoardCameBack) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    ScannerLQ24xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    Re240Commands commands(&pipe);
    Sim().ClearLog();
    EXPECT_EQ(commands.Reset(), 1);
    const auto cpu = Requests(0xA0);
    ASSERT_EQ(cpu.size(), 2u); // held, then let go
    EXPECT_EQ(cpu[0].data[0], 1);
    EXPECT_EQ(cpu[1].data[0], 0);
    int held = 1;
    ASSERT_EQ(Sim().GetState(board, nullptr, nullptr, nullptr, 0, &held, nullptr), 1);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(pipe.handle, 1); // closed and opened again
    EXPECT_EQ(Sim().OpenHandles(), 1);

    // A board that does not come back: every try fails, the wrapper stays closed.
    Sim().Detach(board);
    EXPECT_EQ(commands.Reset(), 0);
    EXPECT_EQ(pipe.handle, -1);
    EXPECT_EQ(pipe.lastError, 62200);
}

// Time stands still; each sleep is recorded in the milliseconds asked of the library (before the
// time scale divided them).
class WaitRecordingClock final : public brm::Clock {
public:
    WaitRecordingClock() { brm::SetClock(this); }
    ~WaitRecordingClock() override { brm::SetClock(nullptr); }
    std::chrono::steady_clock::time_point SteadyNow() override { return {}; }
    timespec MonotonicNow() override { return {}; }
    void SleepFor(std::chrono::milliseconds duration) override {
        SleepForUs(std::chrono::microseconds(duration));
    }
    void SleepForUs(std::chrono::microseconds duration) override {
        waits.push_back(duration.count() * brenmar::TimeScale() / 1000);
    }
    std::vector<int64_t> waits;
};

// The waits of a download and a reset, family by family, when the board is gone: each stage's
// pause, then 50 tries to open it again (each open waits 250 ms first), 100 ms apart.
TEST_F(CommandTest, DownloadAndResetWaitAsTheirFamiliesDo) {
    auto records = Records({});
    char* loader = reinterpret_cast<char*>(records.data());
    auto then = [](std::vector<int64_t> head) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (attempt > 0)
                head.push_back(100);
            head.push_back(250);
        }
        return head;
    };
    ScannerLQ24xInterface pipe24;
    ScannerLQ23xInterface pipe23;
    ScannerBRMLq1xxInterface pipe1;
    ScannerLQ22xInterface pipe22;
    Re240Commands c24(&pipe24);
    Lq230Commands c23(&pipe23);
    BRMLq100Commands c1(&pipe1);
    Lq220Commands c22(&pipe22);
    struct Case {
        const char* name;
        std::function<int()> call;
        std::vector<int64_t> waits;
    } cases[] = {
        {"24x download", [&] { return c24.LoadFW(loader, loader); }, then({100, 200})},
        {"23x download", [&] { return c23.LoadFW(loader, loader); }, then({100, 200})},
        {"22x download", [&] { return c22.LoadFW(loader, loader); }, then({100, 50})},
        {"1xx download", [&] { return c1.LoadFW(loader, loader); }, then({50, 100, 200})},
        {"24x reset", [&] { return c24.Reset(); }, then({100})},
        {"22x reset", [&] { return c22.Reset(); }, then({100})},
        {"1xx reset", [&] { return c1.Reset(); }, then({100})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitRecordingClock clock;
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(clock.waits, c.waits);
    }
}

TEST_F(CommandTest, PrintDataIsPaddedToSixtyFour) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    ScannerLQ24xInterface pipe;
    ASSERT_EQ(pipe.Open(), 1);
    Re240Commands commands(&pipe);
    std::vector<char> print(70, 'p');
    EXPECT_EQ(commands.SendPrintData(print.data(), 70), 1);
    uint32_t length = 0;
    Sim().GetPrintData(board, nullptr, 0, &length);
    EXPECT_EQ(length, 128u);

    // The 22x family announces the data, then sends it in 64-byte pieces.
    ScannerLQ22xInterface pipe22;
    Lq220Commands c22(&pipe22);
    Sim().ClearLog();
    EXPECT_EQ(c22.SendPrintData(print.data(), 70, 5), 1);
    const auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].request, 0x43);
    EXPECT_EQ(log[0].value, 5);
    EXPECT_EQ(log[0].index, 70);
    EXPECT_EQ(log[1].length, 64u);
    EXPECT_EQ(log[2].length, 6u);
}

} // namespace

namespace {

TEST_F(CommandTest, The22xFamilyAnswersBoardsOutsideItsListsWithTheStartupBlock) {
    Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ScannerLQ23xInterface opener;
    ASSERT_EQ(opener.Open(), 1);
    ScannerLQ22xInterface pipe; // never opens, reaches the device the 23x wrapper opened
    Lq220Commands commands(&pipe);
    char block[120];
    Sim().ClearLog();
    ASSERT_EQ(commands.GetInfo(block, sizeof block), 1);
    CLq2Info info(block, sizeof block);
    EXPECT_STREQ(info.pcManufacturer, "No Manufacturer");
    EXPECT_STREQ(info.pcVariant, "Startup");
    EXPECT_TRUE(Requests(0x21, 2).empty());
}

} // namespace
