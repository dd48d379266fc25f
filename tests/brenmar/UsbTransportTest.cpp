// The USB transport and request dispatcher over the simulated LQ scanner, checked in its request log.

#include "SimFixture.h"

#include <cstring>
#include <vector>

using namespace brmtest;

namespace {

using TransportTest = SimTest;

TEST_F(TransportTest, FamiliesFindOnlyTheirRowsOfTheProductTable) {
    struct Case {
        uint16_t product;
        int family;
        bool found;
    } cases[] = {
        {0x17, 240, true},  {0x19, 240, true},  {0x28, 240, true},  {0x14, 240, true},  {0x0D, 240, true},
        {0x0D, 7200, true}, {0x18, 240, false}, {0x13, 240, false}, {0x18, 30, true},   {0x15, 30, true},
        {0x20, 30, true},   {0x27, 30, true},   {0x28, 30, false},  {0x14, 30, false},  {0x17, 30, false},
        {0x16, 230, true},  {0x13, 230, true},  {0x19, 230, false}, {0x17, 220, false}, {0x13, 220, false},
        {0x16, 220, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "product 0x" << std::hex << c.product << std::dec << " family " << c.family);
        Sim().Reset();
        Attach(LQSCANNERSIM_BOARD_RE240, c.product);
        EXPECT_EQ(ComLQ220CreateFile(1, c.family), c.found ? 1 : -1);
        if (c.found) {
            EXPECT_EQ(iEndPointAddresses[0], 0x81);
            EXPECT_EQ(iEndPointAddresses[1], 0x82);
            EXPECT_EQ(iEndPointAddresses[2], 0x83);
            EXPECT_EQ(iEndPointAddresses[3], 0x01);
            EXPECT_EQ(iVU30, (c.product == 0x18 || c.product == 0x15 || c.product == 0x20 ||
                              c.product == 0x27 || c.product == 0x28)
                                 ? 1
                                 : 0);
            EXPECT_EQ(iRE240, (c.product == 0x17 || c.product == 0x19) ? 1 : 0);
        }
        ComLQ220CloseFile(0);
        EXPECT_EQ(Sim().OpenHandles(), 0);
    }
}

TEST_F(TransportTest, MediaOtherThanOneOpensNothing) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    for (int media : {0, 2, 3})
        EXPECT_EQ(ComLQ220CreateFile(media, 240), 0);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    uint8_t byte = 1;
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 14, nullptr, 0, &byte, 1, nullptr, nullptr, -1, 2048), 0);
}

TEST_F(TransportTest, RepeatedOpensNeverRunOutOfSlots) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ComLQ220CreateFile(1, 240), 1);
        int used = 0;
        for (void* slot : LQ220UsbDevices)
            used += slot != nullptr;
        EXPECT_EQ(used, 1);
        EXPECT_EQ(Sim().OpenHandles(), 1);
    }
    EXPECT_EQ(ComLQ220CloseFile(0), 1);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    for (int32_t e : iEndPointAddresses)
        EXPECT_EQ(e, 0);
    EXPECT_EQ(ComLQ220GetLastError(), 0);
}

struct RequestCase {
    unsigned request;
    unsigned inLength;
    unsigned outLength;
    int result;
    size_t transfers; // entries in the request log
};

TEST_F(TransportTest, RequestsKeepTheirLimits) {
    const RequestCase cases[] = {
        {8, 0, 2048, 1, 1},   {8, 0, 2049, 0, 0},  {8, 0, 0, 0, 1},     {9, 2048, 0, 1, 1},
        {9, 2049, 0, 0, 0},   {12, 0, 2049, 0, 0}, {13, 0, 2049, 0, 0}, {14, 0, 2049, 0, 0},
        {15, 0, 2049, 0, 0},  {15, 0, 0, 0, 1},    {14, 0, 0, 0, 1},    {16, 2049, 0, 0, 0},
        {21, 18, 2049, 0, 0}, {21, 18, 0, 1, 1},   {20, 0, 0, 1, 1},    {7, 0, 4, 0, 0},
        {24, 0, 4, 0, 0},     {38, 4, 4, 0, 0},    {41, 4, 4, 0, 0},    {39, 0, 61441, 0, 0},
        {40, 0, 0, 1, 0},     {18, 0, 0, 1, 1},
    };
    Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(ComLQ220CreateFile(1, 240), 1);
    std::vector<uint8_t> in(70000), out(70000, 0x5A);
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "request " << c.request << " in " << c.inLength << " out " << c.outLength);
        Sim().ClearLog();
        _StrutturaParCTLReq ctl{};
        _StrutturaParBULKReq bulk{3};
        EXPECT_EQ(ComLQ220DeviceIoControl(0, c.request, in.data(), c.inLength, out.data(), c.outLength, &ctl,
                                          &bulk, -1, 2048),
                  c.result);
        EXPECT_EQ(Log().size(), c.transfers);
    }
}

TEST_F(TransportTest, RequestsSendTheirSetupAndPieces) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(ComLQ220CreateFile(1, 240), 1);
    std::vector<uint8_t> data(5000, 0x33);
    _StrutturaParCTLReq ctl{};
    ctl.wAddress = 0x1234;
    ctl.bMode = 2;
    ctl.wValue = 7;
    ctl.wIndex = 9;

    Sim().ClearLog();
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 11, nullptr, 0, data.data(), 5000, &ctl, nullptr, 5, 128), 1);
    auto log = Log();
    ASSERT_EQ(log.size(), 4u); // 0x44, then 2048 + 2048 + 904
    EXPECT_EQ(log[0].request, 0x44);
    EXPECT_EQ(log[1].request, 0x11);
    EXPECT_EQ(log[1].index, 4);
    EXPECT_EQ(log[1].length, 2048u);
    EXPECT_EQ(log[3].length, 904u);

    Sim().ClearLog();
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 17, nullptr, 0, data.data(), 4096, &ctl, nullptr, 5, 128), 1);
    log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].request, 0x40);
    EXPECT_EQ(log[0].value, 2); // the mode goes to an RE240 board
    uint32_t bytes = 0;
    uint16_t mode = 0;
    ASSERT_EQ(Sim().GetFpga(log[0].device, &bytes, &mode), 1);
    EXPECT_EQ(bytes, 4096u);
    EXPECT_EQ(mode, 2);

    Sim().ClearLog();
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 18, nullptr, 0, nullptr, 0, &ctl, nullptr, 5, 2048), 1);
    log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].requestType, 0x40);
    EXPECT_EQ(log[0].request, 0x43);
    EXPECT_EQ(log[0].value, 7);
    EXPECT_EQ(log[0].index, 9);
}

TEST_F(TransportTest, BulkLengthsAreRounded) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(ComLQ220CreateFile(1, 240), 1);
    std::vector<uint8_t> print(100);
    for (size_t i = 0; i < print.size(); ++i)
        print[i] = uint8_t(i + 1);
    _StrutturaParBULKReq bulk{3};
    Sim().ClearLog();
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 39, nullptr, 0, print.data(), 100, nullptr, &bulk, -1, 2048), 128);
    auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].requestType, 0x01);
    EXPECT_EQ(log[0].length, 128u);
    std::vector<uint8_t> received(200);
    uint32_t length = 0;
    Sim().GetPrintData(board, received.data(), 200, &length);
    ASSERT_EQ(length, 128u);
    EXPECT_TRUE(std::equal(print.begin(), print.end(), received.begin()));
    EXPECT_EQ(received[100], 0); // padding, not the bytes past the caller's buffer

    bulk.wPipe = 0;
    Sim().ClearLog();
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 39, nullptr, 0, print.data(), 100, nullptr, &bulk, -1, 2048), 1);
    log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].length, 64u);
    EXPECT_EQ(log[1].length, 36u);

    // One byte asked: 1024 requested from the scanner, one byte kept.
    std::vector<uint8_t> image(2000, 0xAA);
    Sim().QueueBulk(board, 0x81, image.data(), 2000);
    uint8_t guard[2] = {0, 0xEE};
    bulk.wPipe = 0;
    Sim().ClearLog();
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 40, guard, 1, nullptr, 0, nullptr, &bulk, -1, 2048), 1024);
    log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].requestType, 0x81);
    EXPECT_EQ(log[0].length, 1024u);
    EXPECT_EQ(guard[0], 0xAA);
    EXPECT_EQ(guard[1], 0xEE);

    bulk.wPipe = 3;
    Sim().ClearLog();
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 40, image.data(), 10, nullptr, 0, nullptr, &bulk, -1, 2048), 0);
    EXPECT_TRUE(Log().empty());
}

// The print data of many documents, more than a mebibyte, reads back whole and in order, and so
// does a first part of it that ends inside the second mebibyte.
TEST_F(TransportTest, EveryPrintBufferSentReadsBackInOrder) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(ComLQ220CreateFile(1, 240), 1);
    _StrutturaParBULKReq bulk{3};
    std::vector<uint8_t> sent;
    for (int document = 0; document < 20; ++document) {
        std::vector<uint8_t> print(61340);
        for (size_t i = 0; i < print.size(); ++i)
            print[i] = uint8_t(i * 7 + document * 13 + 1);
        ASSERT_EQ(ComLQ220DeviceIoControl(0, 39, nullptr, 0, print.data(), unsigned(print.size()), nullptr, &bulk,
                                          -1, 2048),
                  61376);
        sent.insert(sent.end(), print.begin(), print.end());
        sent.resize(sent.size() + 36, 0); // the padding to 64 bytes
    }
    ASSERT_GT(sent.size(), size_t(1) << 20);
    std::vector<uint8_t> received(sent.size() + 10, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(Sim().GetPrintData(board, received.data(), uint32_t(received.size()), &length), 1);
    ASSERT_EQ(length, sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), received.begin()));
    EXPECT_EQ(received[sent.size()], 0xEE);
    const uint32_t part = (1u << 20) + 4097;
    std::vector<uint8_t> first(part + 1, 0xEE);
    ASSERT_EQ(Sim().GetPrintData(board, first.data(), part, &length), 1);
    EXPECT_EQ(length, sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + part, first.begin()));
    EXPECT_EQ(first[part], 0xEE);
}

TEST_F(TransportTest, FaultsFailTheRequest) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(ComLQ220CreateFile(1, 240), 1);
    std::vector<uint8_t> buffer(5000);

    // A short EEPROM piece fails the read instead of passing for erased data.
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_SHORT, 0, 0x21, 4, 0, 1, 1, 100};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 10, buffer.data(), 5000, nullptr, 0, nullptr, nullptr, -1, 2048), 0);
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 10, buffer.data(), 5000, nullptr, 0, nullptr, nullptr, -1, 2048), 1);

    Sim().ClearFaults(board);
    fault = {LQSCANNERSIM_FAULT_STALL, 0, 0x11, 3, 0, 0, 0, 0};
    Sim().AddFault(board, &fault);
    uint8_t packet[2] = {0, 3};
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 14, nullptr, 0, packet, 2, nullptr, nullptr, -1, 2048), 0);

    Sim().ClearFaults(board);
    fault = {LQSCANNERSIM_FAULT_ERROR, 1, 0, 0, 0x82, 0, 0, 0};
    Sim().AddFault(board, &fault);
    _StrutturaParBULKReq bulk{1};
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 40, buffer.data(), 1024, nullptr, 0, nullptr, &bulk, -1, 2048), 0);

    // A detached board fails every request; the transport keeps no stale success.
    Sim().ClearFaults(board);
    Sim().Detach(board);
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 14, nullptr, 0, packet, 2, nullptr, nullptr, -1, 2048), 0);
    Sim().Return(board);
    EXPECT_EQ(ComLQ220CreateFile(1, 240), 1);
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 14, nullptr, 0, packet, 2, nullptr, nullptr, -1, 2048), 1);
}

// Lines of 1536 bytes; lines 10 to 15 dark at 730 and light at 1250 when `shifted`.
std::vector<uint8_t> FirstImage(size_t size, bool shifted) {
    std::vector<uint8_t> data(size, 200);
    for (size_t line = 10; line <= 15 && shifted && line * 1536 + 740 <= size; ++line)
        std::memset(data.data() + line * 1536 + 730, 5, 10);
    for (size_t i = 0; i < size; ++i)
        data[i] = i % 1536 >= 730 && i % 1536 < 740 && i / 1536 >= 10 && i / 1536 <= 15
                      ? data[i]
                      : uint8_t(100 + i % 7);
    return data;
}

TEST_F(TransportTest, TheFirstImageOfAVu30IsCorrected) {
    struct Case {
        int firstImage;
        bool dark;
        size_t count;
        int expected;
    } cases[] = {{1, true, 24576, 24576 + 512},
                 {0, true, 24576, 24576},
                 {1, false, 24576, 24576},
                 {1, true, 20000, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstImage << " " << c.dark << " " << c.count);
        iFirstImage = c.firstImage;
        std::vector<uint8_t> data = FirstImage(c.count, c.dark);
        data.resize(c.count + 512);
        const std::vector<uint8_t> before = data;
        EXPECT_EQ(GetImageData(data.data(), int(c.count)), c.expected);
        if (c.expected == int(c.count)) {
            EXPECT_EQ(data, before);
        } else {
            EXPECT_TRUE(std::all_of(data.begin(), data.begin() + 512, [](uint8_t b) { return b == 0; }));
            EXPECT_TRUE(std::equal(before.begin(), before.begin() + c.count, data.begin() + 512));
        }
    }

    // Through the transport: the rear read of a VU30 board moves the image and ends the correction.
    iFirstImage = 1;
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_VU30, 0x15);
    ASSERT_EQ(ComLQ220CreateFile(1, 30), 1);
    ASSERT_EQ(iVU30, 1);
    const std::vector<uint8_t> image = FirstImage(24576, true);
    Sim().QueueBulk(board, 0x82, image.data(), uint32_t(image.size()));
    std::vector<uint8_t> buffer(24576 + 512);
    _StrutturaParBULKReq bulk{1};
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 40, buffer.data(), 24576 + 512, nullptr, 0, nullptr, &bulk, -1, 128),
              24576 + 512);
    EXPECT_EQ(iFirst, 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), buffer.begin() + 512));
    auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().length, 24576u + 512u); // rounded to 512 on a VU30
}

TEST_F(TransportTest, TheFirstGenerationNeverOpens) {
    EXPECT_EQ(ComInit(), 1);
    EXPECT_EQ(ComCreateFile(1), -1);
    EXPECT_EQ(UsbOpenDevice(), -1);
    EXPECT_EQ(ComCloseFile(0), 1);
    unsigned returned = 0;
    EXPECT_EQ(ComDeviceIoControl(0, 1, nullptr, 0, nullptr, 0, &returned, nullptr, -1), 0);
    EXPECT_EQ(ComGetLastError(), 0);
}

} // namespace
