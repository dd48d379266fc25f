// Vendor requests of acquisition, FPGA, maintenance, ink-jet printing and franking over a scanner
// stand-in: setup bytes, data bytes, bulk transfers, and the MICR sampling arithmetic.

#include "OsTestSupport.h"
#include "ScriptedScanner.h"
#include "UsbDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace SXEngine;
using tolvan::test::LinkAnswer;
using tolvan::test::ScriptedScanner;
using tolvan::test::SentRequest;
using Bytes = std::vector<uint8_t>;

namespace {

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof(digits), "%02X ", bytes[i]);
        text += digits;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}
std::string Hex(const Bytes& bytes) {
    return Hex(bytes.data(), bytes.size());
}

class VendorRequests : public ::testing::Test {
protected:
    void SetUp() override {
        tolvan::test::ResetLogSwitches();
        cmnSetLogCallback(&tolvan::test::LogCapture::Callback);
    }

    tolvan::test::LogCapture logCapture;
    EventLog log{1};
    ScriptedScanner scanner{&log};
};

struct RequestCase {
    const char* name;
    std::function<int(UsbDevice&)> call;
    const char* setup; // the 8 setup bytes
    const char* data;  // the data stage written ("" for reads)
};

} // namespace

TEST_F(VendorRequests, EveryRequestCarriesItsSetupAndData) {
    unsigned char byte = 0, buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8}, input[16] = {};
    unsigned int size = 0;
    unsigned long result = 0;
    unsigned char dpi[4] = {1, 2, 3, 2};
    const RequestCase cases[] = {
        {"image size direct", [&](UsbDevice& d) { return d.readImageSize(0x12, &size, 0x10203, 1); },
         "C0 26 12 00 03 02 04 00", ""},
        {"micr size direct", [&](UsbDevice& d) { return d.readMicrSize(&size, 1); }, "C0 26 00 00 00 00 04 00", ""},
        {"dpi", [](UsbDevice& d) { return d.sendHWAcquisitionDPI(100, 200, 100, 200); }, "40 35 00 00 00 00 04 00",
         "64 C8 64 C8"},
        {"dpi2", [&](UsbDevice& d) { return d.sendHWAcquisitionDPI2(dpi); }, "40 35 00 00 00 00 04 00", "01 02 03 02"},
        {"colour depth", [](UsbDevice& d) { return d.sendHWAcquisitionClrDepth(8, 4); }, "40 36 00 00 00 00 02 00",
         "08 04"},
        {"leds", [&](UsbDevice& d) { return d.setImageLeds(buffer, 3); }, "40 23 00 00 00 00 03 00", "01 02 03"},
        {"leds2", [&](UsbDevice& d) { return d.setImageLeds2(buffer, 2); }, "40 23 00 00 00 00 02 00", "01 02"},
        {"gains", [&](UsbDevice& d) { return d.setADGains(buffer, 4); }, "40 24 00 00 00 00 04 00", "01 02 03 04"},
        {"offsets", [&](UsbDevice& d) { return d.setADOffsets(buffer, 1); }, "40 25 00 00 00 00 01 00", "01"},
        {"compensation", [&](UsbDevice& d) { return d.sendCompensationTable(0x10001, buffer, 5, 3); },
         "40 47 03 00 01 00 05 00", "01 02 03 04 05"},
        {"features", [&](UsbDevice& d) { return d.sendDeviceFeatures(buffer, 2); }, "40 2C 00 00 00 00 02 00",
         "01 02"},
        {"dpm", [](UsbDevice& d) { return d.sendDPM(0x7B, 0x10203); }, "40 34 03 02 00 00 01 00", "7B"},
        {"fpga check", [&](UsbDevice& d) { return d.fpgaCheck(&byte); }, "C0 19 00 00 00 00 01 00", ""},
        {"fpga chunk", [&](UsbDevice& d) { return d.fpgaSendProgramming(buffer, 3); }, "40 20 00 00 00 00 03 00",
         "01 02 03"},
        {"fpga setup read", [&](UsbDevice& d) { return d.fpgaSetup(1, 0x1234, &byte); }, "C0 19 34 12 00 00 01 00", ""},
        {"fpga setup write", [&](UsbDevice& d) { return d.fpgaSetup(0, 0x22, &byte); }, "40 19 22 00 00 00 01 00",
         "00"},
        {"flash command", [](UsbDevice& d) { return d.fpgaSendFlashCommand(1, 0x10001); }, "40 45 01 00 01 00 01 00",
         "00"},
        {"e2prom read", [&](UsbDevice& d) { return d.readE2Prom(0x120, input, 10); }, "C0 22 20 01 00 00 0A 00", ""},
        {"e2prom write", [&](UsbDevice& d) { return d.writeE2Prom(0x20, buffer, 2); }, "40 21 20 00 00 00 02 00",
         "01 02"},
        {"reset", [](UsbDevice& d) { return d.resetBoard(); }, "40 46 00 00 00 00 01 00", "00"},
        {"baud 57600", [](UsbDevice& d) { return d.rs232SetBaud(57600); }, "40 44 00 00 00 00 04 00", "00 00 E1 00"},
        {"baud 9600", [](UsbDevice& d) { return d.rs232SetBaud(9600); }, "40 44 00 00 00 00 04 00", "00 00 25 80"},
        {"rs232 write", [&](UsbDevice& d) { return d.rs232Write(buffer, 2); }, "40 41 00 00 00 00 02 00", "01 02"},
        {"fpga rs232 write", [&](UsbDevice& d) { return d.fpgaRs232Write(buffer, 1); }, "40 41 01 00 00 00 01 00",
         "01"},
        {"rs232 length", [&](UsbDevice& d) { return d.rs232GetLen(&byte); }, "C0 42 00 00 00 00 01 00", ""},
        {"fpga rs232 length", [&](UsbDevice& d) { return d.fpgaRs232GetLen(&byte); }, "C0 42 01 00 00 00 01 00", ""},
        {"rs232 read", [&](UsbDevice& d) { return d.rs232Read(input, 5); }, "C0 43 00 00 00 00 05 00", ""},
        {"fpga rs232 read", [&](UsbDevice& d) { return d.fpgaRs232Read(input, 6); }, "C0 43 01 00 00 00 06 00", ""},
        {"agp warming", [](UsbDevice& d) { return d.enableAgpWarming(1); }, "40 49 01 00 00 00 01 00", "00"},
        {"agp temperature", [&](UsbDevice& d) { return d.readAgpTemperature(input, 2); }, "C0 4A 00 00 00 00 02 00",
         ""},
        {"agp target", [](UsbDevice& d) { return d.setAgpWarmingTargetTemperature(35); }, "40 4A 00 00 00 00 01 00",
         "23"},
        {"dfd", [](UsbDevice& d) { return d.doubleFeedingDetection(0x102, 1); }, "40 39 00 00 01 00 01 00", "02"},
        {"dfd result", [&](UsbDevice& d) { return d.doubleFeedingDetectionResult(&result); },
         "C0 40 00 00 00 00 04 00", ""},
        {"ultrasound", [&](UsbDevice& d) { return d.getUltrasoundDfdResult(input, 8); }, "C0 40 00 00 01 00 08 00",
         ""},
        {"magcard polling", [](UsbDevice& d) { return d.enableMagcardPolling(0x101); }, "40 4B 00 00 00 00 01 00",
         "01"},
        {"magcard data", [&](UsbDevice& d) { return d.getMagCardData(input, 16); }, "C0 4B 00 00 00 00 10 00", ""},
        {"printer status", [&](UsbDevice& d) { return d.readPrinterStatus(input, 4); }, "C0 48 00 00 00 00 04 00",
         ""},
        {"inkjet print", [](UsbDevice& d) { return d.inkjetPrint(0x101); }, "40 29 00 00 00 00 01 00", "01"},
        {"franking", [](UsbDevice& d) { return d.sendFranking(1, 2, 1, 0x0102, 0x0304, 6, 7, 9); },
         "40 1A 00 00 00 00 0D 00", "01 02 01 02 01 04 03 07 06 09 00 00 00"},
    };
    for (const RequestCase& row : cases) {
        scanner.clearRequests();
        if (std::string(row.name) == "dfd result")
            scanner.setReadAnswer(64, {0x5A});
        else
            scanner.setReadAnswer(64, Bytes(8, 0));
        EXPECT_TRUE(row.call(scanner)) << row.name;
        auto requests = scanner.requests();
        ASSERT_EQ(requests.size(), 1u) << row.name;
        EXPECT_EQ(Hex(requests[0].setup, 8), row.setup) << row.name;
        if (requests[0].kind == SentRequest::ControlOut) {
            EXPECT_EQ(Hex(requests[0].data), row.data) << row.name;
        }
    }
    EXPECT_EQ(result, 0x5Au);
}

TEST_F(VendorRequests, FailedRequestsLogTheirLineAndAnswerZero) {
    unsigned char buffer[8] = {};
    scanner.failRequest(71);
    EXPECT_FALSE(scanner.sendCompensationTable(0, buffer, 4, 3));
    EXPECT_TRUE(logCapture.contains("UsbDevice::sendCompensationTable: writeControl failed"));
    scanner.failRequest(34);
    EXPECT_FALSE(scanner.readE2Prom(32, buffer, 10));
    EXPECT_TRUE(logCapture.contains("UsbDevice::readE2Prom: readControl failed. "));
    EXPECT_EQ(scanner.getErrorCode(), 350u);
    scanner.failRequest(41);
    EXPECT_FALSE(scanner.inkjetPrint(1));
    EXPECT_TRUE(logCapture.contains("UsbDevive::inkjetPrint: writeControl failed"));
    // The double-feed result accepts exactly one byte.
    unsigned long result = 0x1122334455667788ul;
    scanner.setReadAnswer(64, {1, 2});
    EXPECT_FALSE(scanner.doubleFeedingDetectionResult(&result));
    EXPECT_EQ(result, 0x1122334455667788ul);
    scanner.setReadAnswer(64, {0xAB});
    EXPECT_TRUE(scanner.doubleFeedingDetectionResult(&result));
    EXPECT_EQ(result, 0x11223344556677ABul);
    // A table of length 0 is not sent.
    scanner.clearRequests();
    EXPECT_FALSE(scanner.sendCompensationTable(0, buffer, 0, 3));
    EXPECT_FALSE(scanner.sendCompensationTable(0, nullptr, 4, 3));
    EXPECT_TRUE(scanner.requests().empty());
}

TEST_F(VendorRequests, AcquiredDataUsesItsPipeAndBlockCount) {
    struct Case {
        unsigned char selector;
        unsigned int length;
        const char* setup;
        unsigned int pipe;
        unsigned int bulkLength;
    } cases[] = {
        {1, 20000, "C0 27 01 00 02 00 01 00", 3, 16384},
        {0, 1000, "C0 27 00 00 07 00 01 00", 0, 1000},
        {2, 8192, "C0 27 02 00 01 00 01 00", 2, 8192},
        {0x21, 16384, "C0 27 21 00 02 00 01 00", 3, 16384},
    };
    std::vector<uint8_t> buffer(20000);
    for (const Case& row : cases) {
        scanner.clearRequests();
        scanner.setBulkData(row.pipe, Bytes(row.bulkLength, 0x11));
        unsigned int transferred = 99;
        EXPECT_TRUE(scanner.readAcquiredData(row.selector, 0, buffer.data(), row.length, &transferred));
        EXPECT_EQ(transferred, row.bulkLength);
        auto requests = scanner.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(Hex(requests[0].setup, 8), row.setup);
        EXPECT_EQ(requests[1].kind, SentRequest::BulkIn);
        EXPECT_EQ(requests[1].pipe, row.pipe);
        EXPECT_EQ(requests[1].length(), uint16_t(row.bulkLength));
    }
    scanner.clearRequests();
    unsigned int transferred = 99;
    EXPECT_FALSE(scanner.readAcquiredData(3, 0, buffer.data(), 100, &transferred));
    EXPECT_EQ(transferred, 0u);
    EXPECT_TRUE(logCapture.contains("UsbDevice::readAcquiredData: unexpected nSelector value: 3"));
    EXPECT_FALSE(scanner.readMicrWaveform(0, buffer.data(), 1001, &transferred));
    EXPECT_TRUE(logCapture.contains("UsbDevice::readMicrWaveform: bad parameter"));
    EXPECT_TRUE(scanner.requests().empty());
    scanner.setBulkData(0, Bytes(100, 0));
    EXPECT_FALSE(scanner.readAcquiredData(0, 0, buffer.data(), 128, &transferred));
    EXPECT_TRUE(logCapture.contains("UsbDevice::readAcquiredData: readBulk failed (Length 128)"));
    EXPECT_EQ(scanner.getErrorCode(), 348u);
}

TEST_F(VendorRequests, MicrSamplesAreCentredAndScaled) {
    EXPECT_EQ(Link::micrSampleValue(0x00, 0x80), 0);
    EXPECT_EQ(Link::micrSampleValue(0xFF, 0xFF), 8191);
    EXPECT_EQ(Link::micrSampleValue(0x00, 0x00), -8192);
    EXPECT_EQ(Link::micrSampleValue(0x03, 0x80), 0);
    EXPECT_EQ(Link::micrSampleValue(0x04, 0x80), 1);
    EXPECT_EQ(Link::micrSampleValue(0xFC, 0x7F), -1);
    int deviation = 0, mean = 0, peak = 0;
    // Values 10, -10, 30: mean 10, deviations 0, 20, 20.
    const uint8_t samples[] = {0x28, 0x80, 0xD8, 0x7F, 0x78, 0x80};
    ASSERT_TRUE(Link::micrPower(samples, 6, &deviation, &mean, &peak));
    EXPECT_EQ(mean, 10);
    EXPECT_EQ(peak, 20);
    EXPECT_EQ(deviation, 13);
    EXPECT_FALSE(Link::micrPower(samples, 1, &deviation, &mean, &peak));
}

TEST_F(VendorRequests, MicrSamplingRefusesBadArgumentsAndEmptyWaveforms) {
    tolvan::test::FakeClock clock;
    int deviation = 5, mean = 5, peak = 5;
    EXPECT_FALSE(scanner.getMicrPower(0, &deviation, &mean, &peak, 1));
    EXPECT_FALSE(scanner.getMicrPower(101, &deviation, &mean, &peak, 1));
    EXPECT_TRUE(scanner.requests().empty());

    // time 100: a wait of one second; a MICR size of 0 gives no samples.
    scanner.setReadAnswer(38, {0, 0, 0, 0});
    scanner.setBulkData(0, Bytes(24576, 0x80));
    unsigned int before = clock.now();
    EXPECT_FALSE(scanner.getMicrPower(100, &deviation, &mean, &peak, 1));
    EXPECT_EQ(clock.now() - before, 1000u);
    EXPECT_EQ(deviation, 0);
    EXPECT_EQ(mean, 0);
    EXPECT_EQ(peak, 0);
    EXPECT_TRUE(logCapture.contains("UsbDevice::getMicrPower: no MICR samples"));
    auto frames = scanner.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0], 0x72);
    EXPECT_EQ(frames[0][3], 19);
    EXPECT_EQ(frames[0][6], 100);

    // Two blocks of samples 0x8010: every value 4.
    scanner.setReadAnswer(38, {2, 0, 0, 0});
    Bytes waveform(24576, 0);
    for (size_t i = 0; i < waveform.size(); i += 2) {
        waveform[i] = 0x10;
        waveform[i + 1] = 0x80;
    }
    scanner.setBulkData(0, waveform);
    ASSERT_TRUE(scanner.getMicrPower(1, &deviation, &mean, &peak, 1));
    EXPECT_EQ(mean, 4);
    EXPECT_EQ(deviation, 0);
    std::vector<int> values(300, -1);
    ASSERT_TRUE(scanner.getMicrSamplesDiagnostic(1, values.data(), 300, 1));
    EXPECT_EQ(values[0], 4);
    EXPECT_EQ(values[127], 4);
    EXPECT_EQ(values[128], -1); // two blocks hold 128 samples
}

TEST_F(VendorRequests, MicrSamplesCopyAtLeast8192Bytes) {
    tolvan::test::FakeClock clock;
    scanner.setReadAnswer(38, {10, 0, 0, 0});
    scanner.setBulkData(0, Bytes(24576, 0x42));
    std::vector<unsigned char> buffer(24576, 0);
    unsigned int length = 4096;
    EXPECT_FALSE(scanner.getMicrSamples(100, buffer.data(), &length, 1));
    EXPECT_TRUE(logCapture.contains("UsbDevice::getMicrSamples wrong parameter pBufferLength"));
    length = 24576;
    scanner.clearRequests();
    ASSERT_TRUE(scanner.getMicrSamples(100, buffer.data(), &length, 1));
    EXPECT_EQ(length, 8192u);
    EXPECT_EQ(buffer[8191], 0x42);
    EXPECT_EQ(buffer[8192], 0);
    auto frames = scanner.frames();
    ASSERT_EQ(frames.size(), 3u); // align, start with time / 5, align
    EXPECT_EQ(frames[0][3], 15);
    EXPECT_EQ(frames[1][6], 20);
    EXPECT_EQ(frames[2][3], 15);
}

TEST_F(VendorRequests, FpgaProgrammingSendsChunksAndChecksTheStatus) {
    std::vector<unsigned char> bitstream(1500, 0x33);
    scanner.setReadAnswer(25, {3});
    ASSERT_TRUE(scanner.fpgaProgramming(bitstream.data(), 1500));
    std::vector<unsigned int> chunks;
    for (const SentRequest& request : scanner.requests())
        if (request.request() == 32)
            chunks.push_back(request.length());
    EXPECT_EQ(chunks, (std::vector<unsigned int>{640, 640, 220}));
    scanner.setReadAnswer(25, {2});
    EXPECT_FALSE(scanner.fpgaProgramming(bitstream.data(), 1500));
    EXPECT_TRUE(logCapture.contains("UsbDevice::fpgaProgramming FpgaStatus error"));
}

TEST_F(VendorRequests, InkjetRecordsGoInPaddedBlocksWithinTheLimit) {
    struct Case {
        unsigned int length;
        unsigned long large;
        uint32_t documentId;
        const char* header;
        unsigned int sent;
    } cases[] = {
        // The partial last block is padded with zeros.
        {1000, 0, 0, "02 00 05 2C 01 00 00 96 00 00 00 32 00 00 00", 1024},
        {1024, 0, 0, "02 00 05 2C 01 00 00 96 00 00 00 32 00 00 00", 1024},
        {200000, 0, 0, "FF 00 05 2C 01 00 00 96 00 00 00 32 00 00 00", 130560},
        {200000, 1, 0, "87 01 05 2C 01 00 00 96 00 00 00 32 00 00 00", 200192},
        {512, 0, 7, "01 00 05 2C 01 00 00 96 00 00 00 32 00 00 00 07 00 00 00", 512},
        {100, 0, 0, "01 00 05 2C 01 00 00 96 00 00 00 32 00 00 00", 512},
    };
    std::vector<unsigned char> data(200000, 0xAA);
    for (const Case& row : cases) {
        scanner.clearRequests();
        _prtdata record{row.documentId, data.data(), row.length, 300, 100, 50};
        ASSERT_TRUE(scanner.sendInkjetData(0, 5, &record, row.large)) << row.length;
        EXPECT_EQ(record.length, row.sent);
        auto requests = scanner.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].request(), 40);
        EXPECT_EQ(Hex(requests[0].data), row.header) << row.length;
        EXPECT_EQ(requests[1].kind, SentRequest::BulkOut);
        EXPECT_EQ(requests[1].pipe, 1u);
        ASSERT_EQ(requests[1].data.size(), row.sent);
        unsigned int kept = row.length < row.sent ? row.length : row.sent;
        EXPECT_EQ(requests[1].data[kept - 1], 0xAA);
        if (kept < row.sent) {
            EXPECT_EQ(requests[1].data[kept], 0x00);
        }
    }
    // Raw form: 254 blocks at most, the last one padded.
    scanner.clearRequests();
    ASSERT_TRUE(scanner.sendInkjetData(0x1203, 0x104, data.data(), 200000));
    auto requests = scanner.requests();
    EXPECT_EQ(Hex(requests[0].data), "FE 03 04");
    EXPECT_EQ(requests[1].data.size(), 130048u);
    scanner.clearRequests();
    ASSERT_TRUE(scanner.sendInkjetData(0, 0, data.data(), 600));
    requests = scanner.requests();
    EXPECT_EQ(Hex(requests[0].data), "02 00 00");
    EXPECT_EQ(requests[1].data.size(), 1024u);
    // A failed header write sends nothing on pipe 1.
    scanner.clearRequests();
    scanner.failRequest(40);
    _prtdata record{0, data.data(), 512, 0, 0, 0};
    EXPECT_FALSE(scanner.sendInkjetData(0, 0, &record, 0));
    EXPECT_EQ(scanner.requests().size(), 1u);
    EXPECT_TRUE(logCapture.contains("UsbDevice::sendInkjetData: write control failed"));
}

TEST_F(VendorRequests, InkjetBufferFrameHasHexDigitsLeastSignificantFirst) {
    ASSERT_TRUE(scanner.writeInkjetBuffer(5, nullptr, 0x1234ABCD));
    ASSERT_TRUE(scanner.writeInkjetBuffer(0x1FF, nullptr, 0));
    auto frames = scanner.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Hex(frames[0]), "54 02 05 44 43 42 41 34 33 32 31 03");
    EXPECT_EQ(Hex(frames[1]), "54 02 FF 30 30 30 30 30 30 30 30 03");
}

TEST_F(VendorRequests, AFailedRequestAnswersZeroWithTheOperationsOwnLine) {
    unsigned char byte = 0x5A, buffer[16] = {1, 2, 3, 4};
    unsigned int size = 0xDEADBEEF;
    unsigned long result = 0x1122;
    unsigned char dpi[4] = {1, 2, 3, 2};
    struct Case {
        const char* name;
        std::function<int(UsbDevice&)> call;
        uint8_t request; // the request made to fail, 0xFF the bulk transfer
        const char* line;
    };
    const Case cases[] = {
        {"image size direct", [&](UsbDevice& d) { return d.readImageSize(1, &size, 0, 1); }, 38,
         "UsbDevice::readImageSize: readControl failed"},
        {"micr size direct", [&](UsbDevice& d) { return d.readMicrSize(&size, 1); }, 38,
         "UsbDevice::readMicrSize: readControl failed"},
        {"acquired data request", [&](UsbDevice& d) { return d.readAcquiredData(1, 0, buffer, 8192, &size); }, 39,
         "UsbDevice::readAcquiredData: readControl failed"},
        {"micr waveform", [&](UsbDevice& d) { return d.readMicrWaveform(0, buffer, 16, &size); }, 0xFF,
         "UsbDevice::readMicrWaveform: UsbDevice::readAcquiredData failed"},
        {"fpga check", [&](UsbDevice& d) { return d.fpgaCheck(&byte); }, 25, "UsbDevice::fpgaCheck: readControl. Failed."},
        {"fpga chunk", [&](UsbDevice& d) { return d.fpgaSendProgramming(buffer, 4); }, 32,
         "UsbDevice::fpgaSendProgramming: writeControl. Failed."},
        {"fpga programming chunk", [&](UsbDevice& d) { return d.fpgaProgramming(buffer, 4); }, 32,
         "UsbDevice::fpgaProgramming: fpgaSendProgramming. Failed."},
        {"fpga programming check", [&](UsbDevice& d) { return d.fpgaProgramming(buffer, 4); }, 25,
         "UsbDevice::fpgaProgramming: fpgaCheck. Failed."},
        {"fpga setup read", [&](UsbDevice& d) { return d.fpgaSetup(1, 2, &byte); }, 25,
         "UsbDevice::fpgaSetup: readControl failed"},
        {"fpga setup write", [&](UsbDevice& d) { return d.fpgaSetup(0, 2, &byte); }, 25,
         "UsbDevice::fpgaSetup: writeControl failed"},
        {"flash command", [](UsbDevice& d) { return d.fpgaSendFlashCommand(1, 2); }, 69,
         "UsbDevice::fpgaSendFlashCommand: writeControl failed"},
        {"e2prom read", [&](UsbDevice& d) { return d.readE2Prom(0, buffer, 4); }, 34,
         "UsbDevice::readE2Prom: readControl failed. "},
        {"e2prom write", [&](UsbDevice& d) { return d.writeE2Prom(0, buffer, 4); }, 33,
         "UsbDevice::writeE2Prom: writeControl failed"},
        {"reset", [](UsbDevice& d) { return d.resetBoard(); }, 70, "UsbDevice::resetBoard: writeControl failed"},
        {"dpi", [](UsbDevice& d) { return d.sendHWAcquisitionDPI(1, 2, 1, 2); }, 53,
         "UsbDevice::sendHWAcquisitionDPI: write control failed"},
        {"dpi2", [&](UsbDevice& d) { return d.sendHWAcquisitionDPI2(dpi); }, 53,
         "UsbDevice::sendHWAcquisitionDPI2: writeControl failed"},
        {"colour depth", [](UsbDevice& d) { return d.sendHWAcquisitionClrDepth(8, 8); }, 54,
         "UsbDevice::sendHWAcquisitionClrDepth: write control failed"},
        {"leds", [&](UsbDevice& d) { return d.setImageLeds(buffer, 4); }, 35, "UsbDevice::setImageLeds: write control failed"},
        {"leds2", [&](UsbDevice& d) { return d.setImageLeds2(buffer, 4); }, 35,
         "UsbDevice::setImageLeds2: write control failed"},
        {"gains", [&](UsbDevice& d) { return d.setADGains(buffer, 4); }, 36, "UsbDevice::setADGains: write control failed"},
        {"offsets", [&](UsbDevice& d) { return d.setADOffsets(buffer, 4); }, 37,
         "UsbDevice::setADOffsets: write control failed"},
        {"features", [&](UsbDevice& d) { return d.sendDeviceFeatures(buffer, 4); }, 44,
         "UsbDevice::sendDeviceFeatures: writeControl failed"},
        {"dpm", [](UsbDevice& d) { return d.sendDPM(1, 2); }, 52, "UsbDevice::sendDPM: write control failed"},
        {"baud", [](UsbDevice& d) { return d.rs232SetBaud(9600); }, 68, "UsbDevice::rs232SetBaud: writeControl failed"},
        {"rs232 write", [&](UsbDevice& d) { return d.rs232Write(buffer, 4); }, 65, "UsbDevice::rs232Write: writeControl failed"},
        {"fpga rs232 write", [&](UsbDevice& d) { return d.fpgaRs232Write(buffer, 4); }, 65,
         "UsbDevice::fpgaRs232Write: writeControl failed"},
        {"rs232 length", [&](UsbDevice& d) { return d.rs232GetLen(&byte); }, 66, "UsbDevice::rs232GetLen: readControl failed"},
        {"fpga rs232 length", [&](UsbDevice& d) { return d.fpgaRs232GetLen(&byte); }, 66,
         "UsbDevice::fpgaRs232GetLen: readControl failed"},
        {"rs232 read", [&](UsbDevice& d) { return d.rs232Read(buffer, 4); }, 67, "UsbDevice::rs232Read: readControl failed"},
        {"fpga rs232 read", [&](UsbDevice& d) { return d.fpgaRs232Read(buffer, 4); }, 67,
         "UsbDevice::fpgaRs232Read: readControl failed"},
        {"agp warming", [](UsbDevice& d) { return d.enableAgpWarming(1); }, 73,
         "UsbDevice::enableAgpWarming: writeControl failed"},
        {"agp temperature", [&](UsbDevice& d) { return d.readAgpTemperature(buffer, 2); }, 74,
         "UsbDevice::readAgpTemperature: readControl failed"},
        {"agp target", [](UsbDevice& d) { return d.setAgpWarmingTargetTemperature(40); }, 74,
         "UsbDevice::setAgpWarmingTargetTemperature: writeControl failed"},
        {"dfd", [](UsbDevice& d) { return d.doubleFeedingDetection(1, 2); }, 57,
         "UsbDevice::doubleFeedingDetection: writeControl failed"},
        {"dfd result", [&](UsbDevice& d) { return d.doubleFeedingDetectionResult(&result); }, 64,
         "UsbDevice::doubleFeedingDetectionResult: readControl failed"},
        {"ultrasound", [&](UsbDevice& d) { return d.getUltrasoundDfdResult(buffer, 4); }, 64,
         "UsbDevice::getUltrasoundDfdResult: readControl failed"},
        {"magcard polling", [](UsbDevice& d) { return d.enableMagcardPolling(1); }, 75,
         "UsbDevice::enableMagcardPolling: writeControl failed"},
        {"magcard data", [&](UsbDevice& d) { return d.getMagCardData(buffer, 4); }, 75,
         "UsbDevice::getMagCardData: readControl failed"},
        {"printer status", [&](UsbDevice& d) { return d.readPrinterStatus(buffer, 4); }, 72,
         "UsbDevice::readPrinterStatus: readControl failed"},
        {"inkjet buffer", [](UsbDevice& d) { return d.writeInkjetBuffer(1, nullptr, 2); }, 19,
         "UsbDevice::writeInkjetBuffer sendLinkMessage failed"},
        {"franking", [](UsbDevice& d) { return d.sendFranking(1, 2, 1, 3, 4, 5, 6, 7); }, 26,
         "UsbDevice::sendFranking: writeControl failed"},
        {"raw print header", [&](UsbDevice& d) { return d.sendInkjetData(0, 0, buffer, 4); }, 40,
         "UsbDevice::sendInkjetData: write control failed"},
        {"raw print data", [&](UsbDevice& d) { return d.sendInkjetData(0, 0, buffer, 4); }, 0xFF,
         "UsbDevice::sendInkjetData: write bulk failed"},
    };
    scanner.setReadAnswer(64, {0x5A});
    scanner.setReadAnswer(25, {3});
    scanner.setBulkData(3, Bytes(8192, 1));
    scanner.setBulkData(0, Bytes(16, 1));
    for (const Case& row : cases) {
        scanner.failRequest(row.request);
        logCapture.clear();
        scanner.clearRequests();
        EXPECT_EQ(row.call(scanner), 0) << row.name;
        EXPECT_TRUE(logCapture.contains(std::string("-> ERROR  : ") + row.line)) << row.name;
        scanner.failRequest(row.request, false);
        auto requests = scanner.requests();
        ASSERT_FALSE(requests.empty()) << row.name;
        // The failed transfer is the operation's last.
        const SentRequest& last = requests.back();
        bool bulk = last.kind == SentRequest::BulkIn || last.kind == SentRequest::BulkOut;
        EXPECT_EQ(bulk ? uint8_t(0xFF) : last.request(), row.request) << row.name;
    }
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(result, 0x1122u);

    // A failed bulk write of a record: the scanner has seen the header, the caller the length.
    scanner.clearRequests();
    scanner.failRequest(0xFF);
    std::vector<unsigned char> data(1024, 0xAA);
    _prtdata record{0, data.data(), 1024, 1, 2, 3};
    EXPECT_FALSE(scanner.sendInkjetData(0, 0, &record, 0));
    EXPECT_TRUE(logCapture.contains("-> ERROR  : UsbDevice::sendInkjetData: writeBulk failed"));
    auto requests = scanner.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request(), 40);
    EXPECT_EQ(requests[1].kind, SentRequest::BulkOut);
}

TEST_F(VendorRequests, PrintDataAtTheBlockLimitGoWholeAndOnlyWhatLiesBeyondIsCutWithAWarning) {
    struct Case {
        const char* form;
        unsigned int length;
        unsigned long large;
        unsigned int blocks; // in the header
        unsigned int sent;
        bool cut;
    } cases[] = {
        {"record", 0, 0, 0, 0, false},
        {"record", 130560, 0, 255, 130560, false},
        {"record", 130561, 0, 255, 130560, true},
        {"record", 130561, 1, 256, 131072, false},
        {"record", 65535u * 512, 1, 65535, 65535u * 512, false},
        {"record", 65535u * 512 + 1, 1, 65535, 65535u * 512, true},
        {"raw", 130048, 0, 254, 130048, false},
        {"raw", 130049, 0, 254, 130048, true},
        {"raw", 130560, 0, 254, 130048, true},
    };
    std::vector<unsigned char> data(65535u * 512 + 1, 0xAA);
    for (const Case& row : cases) {
        scanner.clearRequests();
        logCapture.clear();
        if (std::string(row.form) == "record") {
            _prtdata record{0, data.data(), row.length, 0, 0, 0};
            ASSERT_TRUE(scanner.sendInkjetData(0, 0, &record, row.large)) << row.length;
            EXPECT_EQ(record.length, row.sent) << row.length;
        } else {
            ASSERT_TRUE(scanner.sendInkjetData(0, 0, data.data(), row.length)) << row.length;
        }
        auto requests = scanner.requests();
        ASSERT_EQ(requests.size(), 2u) << row.length;
        const Bytes& header = requests[0].data;
        unsigned int blocks = std::string(row.form) == "record" ? unsigned(header[0] | header[1] << 8) : header[0];
        EXPECT_EQ(blocks, row.blocks) << row.form << " " << row.length;
        EXPECT_EQ(requests[1].data.size(), row.sent) << row.form << " " << row.length;
        EXPECT_EQ(logCapture.contains("-> WARN   : UsbDevice::sendInkjetData: "), row.cut)
            << row.form << " " << row.length;
    }
}
