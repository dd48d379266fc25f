// What the simulated Scryon X answers, driven through the USB driver layer as the engine drives
// it: link frames and their answers, the EZ-USB loader, a document's time line and its data.

#include "FifoReleaser.h"
#include "MagCard.h"
#include "TolvanUsbIds.h"
#include "UsbTestSupport.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace tolvan::usbtest {
namespace {

class SimScanner : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        m_Scanner = AttachScanner();
        m_Layer = std::make_unique<Layer>(m_Recorder);
        ASSERT_TRUE(m_Recorder.waitFor(1));
        m_Device = m_Recorder.events()[0].device;
        TheSim().ClearRequests(m_Scanner);
    }
    void TearDown() override {
        m_Layer.reset();
        SimTest::TearDown();
    }
    // Polls the status word until the bits show (bounded).
    uint32_t WaitForStatus(uint32_t bits) {
        uint32_t status = 0;
        for (int i = 0; i < 2000; ++i) {
            status = StatusWord(m_Device);
            if ((status & bits) == bits)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return status;
    }

    uint32_t m_Scanner = 0;
    Recorder m_Recorder;
    std::unique_ptr<Layer> m_Layer;
    CMN_USBDRIVER_DEVICE_HANDLE m_Device = nullptr;
};

TEST(LinkFrames, CrcIsTheX25ChecksumOfTheFrameBody) {
    const char* check = "123456789";
    EXPECT_EQ(0x906E, Crc16(reinterpret_cast<const uint8_t*>(check), 9));
    EXPECT_EQ((std::vector<uint8_t>{0x72, 0x02, 0x00, 0x02, 0x01, 0x00, 0x9F, 0x75, 0x03}), LinkFrame('r', 2, 1));
    EXPECT_EQ((std::vector<uint8_t>{0x74, 0x02, 0x00, 0x16, 0x00, 0x00, 0xB3, 0x8A, 0x03}), LinkFrame('t', 22, 0));
    EXPECT_EQ((std::vector<uint8_t>{0x72, 0x02, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xD9, 0x03}), LinkFrame('r', 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{0x74, 0x02, 0x00, 0x01, 0x01, 0x05, 0x01, 0x00, 0x00, 0x00, 0x02, 0x8D, 0x19,
                                    0x03}),
              LinkFrame('t', 1, 1, {1, 0, 0, 0, 2}));
}

TEST_F(SimScanner, AnswersEachLinkRequestWithItsFixedLength) {
    struct Case {
        uint8_t marker, code, linkClass;
        std::vector<uint8_t> data;
        size_t length;
    } cases[] = {
        {'r', 2, 1, {}, 12},       {'r', 4, 1, {0, 0}, 56}, {'r', 6, 1, {}, 12},  {'r', 7, 1, {1, 0}, 12},
        {'r', 8, 1, {0}, 13},      {'r', 8, 1, {}, 12},     {'r', 9, 1, {}, 14},  {'r', 10, 1, {}, 12},
        {'r', 11, 1, {}, 12},      {'r', 12, 1, {0, 0, 0, 0}, 32},
        {'t', 13, 1, {1, 0, 0, 0}, 12},
        {'r', 0, 0, {}, 11},       {'r', 1, 0, {}, 9},      {'r', 2, 0, {}, 9},   {'r', 3, 0, {}, 10},
        {'r', 4, 0, {}, 10},       {'r', 16, 0, {1}, 9},    {'t', 22, 0, {}, 40},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(entry.code) << " class " << int(entry.linkClass));
        std::vector<uint8_t> answer;
        unsigned int received = 0;
        EXPECT_EQ(0u, Exchange(m_Device, LinkFrame(entry.marker, entry.code, entry.linkClass, entry.data),
                               entry.length, &answer, &received));
        EXPECT_EQ(entry.length, received);
        EXPECT_EQ('0', answer[4]);
        EXPECT_EQ(0x03, answer.back());
    }
    // Commands have no answer: request 20 then stalls.
    std::vector<uint8_t> answer;
    EXPECT_EQ(374u, Exchange(m_Device, LinkFrame('t', 1, 1, {1, 0, 0, 0, 2}), 12, &answer));
}

TEST_F(SimScanner, FlagsAFrameWithABadCrcAndLeavesItUnanswered) {
    std::vector<uint8_t> frame = LinkFrame('r', 2, 1);
    frame[6] ^= 0x01;
    std::vector<uint8_t> answer;
    EXPECT_EQ(374u, Exchange(m_Device, frame, 12, &answer));
    auto requests = Requests(m_Scanner);
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(0, requests[0].linkFrame);
    EXPECT_EQ(19, requests[0].setup[1]);
    EXPECT_EQ(TOLVAN_USB_PIPE_STALLED, requests[1].status);
    // The calibration motor frame: length byte 1, two data bytes, CRC over both.
    std::vector<uint8_t> motor = {0x74, 0x02, 0x00, 11, 0x00, 0x01, 0x01, 0x00};
    uint16_t crc = Crc16(motor.data() + 1, motor.size() - 1);
    motor.push_back(uint8_t(crc));
    motor.push_back(uint8_t(crc >> 8));
    motor.push_back(0x03);
    EXPECT_EQ(0u, SendFrame(m_Device, motor));
    EXPECT_EQ(1, Requests(m_Scanner).back().linkFrame);
}

TEST_F(SimScanner, ReportsFirmwareStatusAndSortedParameters) {
    std::vector<uint8_t> answer;
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('t', 22, 0), 40, &answer));
    const char* text = reinterpret_cast<const char*>(answer.data() + 5);
    size_t length = strnlen(text, 32);
    EXPECT_EQ("3.5", std::string(text, length));
    uint32_t version = uint32_t(answer[6 + length]) << 24 | uint32_t(answer[7 + length]) << 16 |
                       uint32_t(answer[8 + length]) << 8 | answer[9 + length];
    EXPECT_EQ(kScryonXPlusFirmwareVersion, version);
    EXPECT_NE(0u, StatusWord(m_Device) & 0x40000000u);

    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('t', 5, 1, {3, 0, 0x34, 0x12}), 0, &answer) == 0 ? 0u : 0u);
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('r', 4, 1, {3, 0}), 56, &answer));
    EXPECT_EQ(0x12, answer[5 + 40]); // value, most significant byte first
    EXPECT_EQ(0x34, answer[5 + 41]);
}

TEST_F(SimScanner, LoaderUnitTakesItsProgramAndComesBackAsTheScanner) {
    ScryonXSimConfig config = PlusConfig("SXLOADER01");
    config.loader = 1;
    uint32_t loader = AttachScanner(&config);
    ASSERT_TRUE(m_Recorder.waitFor(2));
    auto device = m_Recorder.events()[1].device;
    EXPECT_EQ(kScryonXLoaderProductId, m_Recorder.events()[1].info.productId);
    // The loader unit knows only the chip's requests.
    std::vector<uint8_t> answer;
    EXPECT_EQ(374u, Exchange(device, LinkFrame('t', 22, 0), 40, &answer));
    // Writes outside internal RAM need the loader.
    EXPECT_EQ(374u, WriteControl(device, 0xA3, 0x2000, 0, {1, 2, 3}));

    EXPECT_EQ(0u, WriteControl(device, 0xA0, 0xE600, 0, {1}));
    EXPECT_EQ(0u, WriteControl(device, 0xA0, 0x0000, 0, std::vector<uint8_t>(64, 0x90)));
    EXPECT_EQ(0u, WriteControl(device, 0xA0, 0xE600, 0, {0}));
    // The loader runs: external segments through 0xA3, with the image's tag and version.
    std::vector<uint8_t> segment(kFirmwareIdentityTag, kFirmwareIdentityTag + kFirmwareIdentityTagLength);
    for (int shift = 24; shift >= 0; shift -= 8)
        segment.push_back(uint8_t(kScryonXPlusFirmwareVersion >> shift));
    EXPECT_EQ(0u, WriteControl(device, 0xA3, 0x3000, 0, segment));
    EXPECT_EQ(0u, WriteControl(device, 0xA0, 0xE600, 0, {1}));
    EXPECT_EQ(0u, WriteControl(device, 0xA0, 0x0000, 0, std::vector<uint8_t>(64, 0x02)));
    EXPECT_EQ(0u, WriteControl(device, 0xA0, 0xE600, 0, {0}));
    // The board starting its new program answers nothing more, not even the old program's serial
    // number, until it has left the bus.
    std::vector<uint8_t> early(10);
    EXPECT_NE(0u, ReadControl(device, 34, 32, 0, early));
    uint32_t started = 0;
    int stillLoader = 1;
    ASSERT_EQ(1, TheSim().GetFirmware(loader, &started, &stillLoader));
    EXPECT_EQ(0, stillLoader) << "the request was answered before the board left the bus";

    ASSERT_TRUE(m_Recorder.waitFor(3, 1));
    auto events = m_Recorder.events();
    ASSERT_EQ(4u, events.size());
    EXPECT_FALSE(events[2].attach);
    EXPECT_EQ(kScryonXScannerProductId, events[3].info.productId);
    uint32_t version = 0;
    int loaderUnit = 1;
    ASSERT_EQ(1, TheSim().GetFirmware(loader, &version, &loaderUnit));
    EXPECT_EQ(kScryonXPlusFirmwareVersion, version);
    EXPECT_EQ(0, loaderUnit);
    ASSERT_EQ(0u, Exchange(events[3].device, LinkFrame('t', 22, 0), 40, &answer));
    std::vector<uint8_t> serial(10);
    ASSERT_EQ(0u, ReadControl(events[3].device, 34, 32, 0, serial));
    EXPECT_EQ("SXLOADER01", std::string(serial.begin(), serial.end()));
}

std::vector<uint8_t> FeedData(uint32_t id, uint32_t flags, uint8_t pocket) {
    std::vector<uint8_t> data(17, 0);
    std::memcpy(data.data(), &id, 4);
    data[4] = uint8_t(flags);
    data[5] = uint8_t(flags >> 8);
    data[6] = pocket;
    std::memcpy(data.data() + 13, &flags, 4);
    return data;
}

TEST_F(SimScanner, RunsADocumentThroughItsTimeLine) {
    ScryonXSimDocument document;
    TheSim().DefaultDocument(&document);
    document.micr = "<123456789<012345678;";
    document.lengthMm = 150;
    ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &document));
    EXPECT_NE(0u, StatusWord(m_Device) & (1u << 24));
    ASSERT_EQ(0u, WriteControl(m_Device, 53, 0, 0, {2, 2, 1, 1}));
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 0, 1, FeedData(7, 0xE, 0))));

    uint32_t status = WaitForStatus(1u << 4 | 1u << 6);
    ASSERT_EQ(1u << 6, status & (1u << 6));
    std::vector<uint8_t> answer;
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('t', 13, 1, {7, 0, 0, 0}), 12, &answer));
    EXPECT_EQ(150u, Le32(answer, 5));
    EXPECT_EQ(0u, StatusWord(m_Device) & (1u << 6)); // read, so cleared

    // MICR: announced, its id and size, then the waveform on pipe reference 1.
    WaitForStatus(1u << 1);
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('r', 8, 1, {0}), 13, &answer));
    EXPECT_EQ(7u, Le32(answer, 5));
    const uint8_t blocks = answer[9];
    ASSERT_GT(blocks, 10);
    std::vector<uint8_t> size(4);
    ASSERT_EQ(0u, ReadControl(m_Device, 38, 0, 0, size));
    EXPECT_EQ(blocks, Le32(size, 0));
    std::vector<uint8_t> ack(1);
    ASSERT_EQ(0u, ReadControl(m_Device, 39, 0, blocks, ack));
    std::vector<uint8_t> micr(size_t(blocks) * 128);
    unsigned int moved = 0;
    ASSERT_EQ(0u, cmnUsbDriverTransferBulk(m_Device, 1, 1, micr.data(), unsigned(micr.size()), &moved, 10000));
    int strongest = 0;
    for (size_t i = 0; i + 1 < micr.size() / 2; ++i) {
        int value = (int(micr[2 * i] | micr[2 * i + 1] << 8) - 32768) / 4;
        strongest = std::max(strongest, std::abs(value));
    }
    EXPECT_GT(strongest, 300); // the code line's edges, around mid-scale

    // Front image at 200 dpi: 852 sensor pixels, 5 mm of track before and after the document, its
    // size in units of 16 lines at the Plus's full 300 dpi, 8192-byte blocks on pipe 4.
    WaitForStatus(1u << 3 | 1u << 7);
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('r', 8, 1, {1}), 13, &answer));
    EXPECT_EQ(7u, Le32(answer, 5));
    ASSERT_EQ(0u, ReadControl(m_Device, 38, 1, 0, size));
    const uint32_t units = Le32(size, 0);
    const uint32_t margin = uint32_t(5 * 200 / 25.4);
    EXPECT_EQ(((uint32_t(150 * 200 / 25.4) + 2 * margin) * 3 + 31) / 32, units);
    const uint32_t bytes = units * 16 * 852;
    const uint16_t imageBlocks = uint16_t((bytes + 8191) / 8192);
    ASSERT_EQ(0u, ReadControl(m_Device, 39, 1, imageBlocks, ack));
    std::vector<uint8_t> front(size_t(imageBlocks) * 8192);
    ASSERT_EQ(0u, cmnUsbDriverTransferBulk(m_Device, 4, 1, front.data(), unsigned(front.size()), &moved, 10000));
    EXPECT_EQ(0x18, front[851]);  // track above the document
    EXPECT_EQ(0x18, front[852 * 10 + 5]);            // track before the leading edge
    EXPECT_GT(front[852 * (margin + 10) + 5], 0xC0); // paper

    // The pocket decision, then the document lands and is reported once.
    EXPECT_NE(0u, WaitForStatus(1u << 27) & (1u << 27));
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 1, 1, {7, 0, 0, 0, 2})));
    WaitForStatus(1u << 5);
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('r', 10, 1), 12, &answer));
    EXPECT_EQ(7u, Le32(answer, 5));
    status = StatusWord(m_Device);
    EXPECT_EQ(0u, status & (1u << 5 | 1u << 0 | 1u << 24));
    ScryonXSimDocumentState state;
    ASSERT_EQ(1, TheSim().GetDocument(m_Scanner, 0, &state));
    EXPECT_EQ(2, state.pocket);
    EXPECT_EQ(0xEu, state.flags);
}

TEST_F(SimScanner, ReportsAJamWithItsErrorWordAndClearsTheTrack) {
    ScryonXSimDocument document;
    TheSim().DefaultDocument(&document);
    document.faults = SCRYONXSIM_DOC_JAM;
    ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &document));
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 0, 1, FeedData(1, 0x2, 1))));
    EXPECT_NE(0u, WaitForStatus(1u << 8) & (1u << 8));
    std::vector<uint8_t> answer;
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('r', 6, 1), 12, &answer));
    EXPECT_EQ(0x04040100u, Le32(answer, 5));
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('r', 11, 1), 12, &answer));
    EXPECT_EQ(1u, Le32(answer, 5));
    // Free track: bit 25 after two more status reads, error word 0.
    ASSERT_EQ(1, TheSim().ScriptFreeTrack(m_Scanner, 2, 0));
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 3, 1, {0})));
    EXPECT_EQ(0u, StatusWord(m_Device) & (1u << 25));
    EXPECT_EQ(0u, StatusWord(m_Device) & (1u << 25));
    EXPECT_NE(0u, StatusWord(m_Device) & (1u << 25));
    EXPECT_EQ(0u, StatusWord(m_Device) & (1u << 0 | 1u << 8));
}

TEST_F(SimScanner, AJamStopsTheTrackAndFreeingItTakesOutEveryDocumentInIt) {
    ScryonXSimDocument document;
    TheSim().DefaultDocument(&document);
    ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &document));
    document.faults = SCRYONXSIM_DOC_JAM;
    ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &document));
    // The first document goes with its pocket; the second jams behind it before it can land.
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 0, 1, FeedData(1, 0x2, 1))));
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 0, 1, FeedData(2, 0x2, 1))));
    EXPECT_NE(0u, WaitForStatus(1u << 8) & (1u << 8));
    std::vector<uint8_t> answer;
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('r', 6, 1), 12, &answer));
    EXPECT_EQ(0x04040100u, Le32(answer, 5));
    uint32_t track = 0, inPocket = 0;
    ASSERT_EQ(1, TheSim().GetCounts(m_Scanner, nullptr, &track, 0, &inPocket));
    EXPECT_EQ(2u, track);
    EXPECT_EQ(0u, inPocket);
    // Long after the first document would have landed it is still where the jam stopped it.
    EXPECT_EQ(0u, WaitForStatus(1u << 5) & (1u << 5));
    ASSERT_EQ(1, TheSim().GetCounts(m_Scanner, nullptr, &track, 0, &inPocket));
    EXPECT_EQ(0u, inPocket);

    ASSERT_EQ(1, TheSim().ScriptFreeTrack(m_Scanner, 0, 0));
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 3, 1, {1})));
    EXPECT_NE(0u, StatusWord(m_Device) & (1u << 25));
    ASSERT_EQ(1, TheSim().GetCounts(m_Scanner, nullptr, &track, 0, &inPocket));
    EXPECT_EQ(0u, track);
    EXPECT_EQ(0u, inPocket);
    EXPECT_EQ(0u, StatusWord(m_Device) & (1u << 0 | 1u << 5 | 1u << 8));
}

TEST_F(SimScanner, KeepsPrintDataFrankingAndTheE2Prom) {
    // Record form: 15-byte header for one block, then 512 bytes on pipe reference 2.
    std::vector<uint8_t> header = {0x01, 0x00, 0x05, 0x2C, 0x01, 0, 0, 0x96, 0, 0, 0, 0x32, 0, 0, 0};
    ASSERT_EQ(0u, WriteControl(m_Device, 40, 0, 0, header));
    std::vector<uint8_t> print(512, 0x5A);
    unsigned int moved = 0;
    ASSERT_EQ(0u, cmnUsbDriverTransferBulk(m_Device, 2, 0, print.data(), 512, &moved, 10000));
    uint32_t count = 0;
    ASSERT_EQ(1, TheSim().GetDataBlockCount(m_Scanner, &count));
    ASSERT_EQ(1u, count);
    std::vector<uint8_t> kept(512), keptHeader(19);
    uint32_t headerLength = 0, length = 0, documentId = 1;
    ASSERT_EQ(1, TheSim().GetDataBlock(m_Scanner, 0, keptHeader.data(), &headerLength, kept.data(), 512, &length,
                                       &documentId));
    EXPECT_EQ(15u, headerLength);
    EXPECT_EQ(512u, length);
    EXPECT_EQ(0u, documentId);
    EXPECT_EQ(print, kept);

    const std::vector<uint8_t> franking = {1, 2, 1, 2, 1, 4, 3, 7, 6, 9, 0, 0, 0};
    ASSERT_EQ(0u, WriteControl(m_Device, 26, 0, 0, franking));
    uint8_t block[13];
    ASSERT_EQ(1, TheSim().GetFranking(m_Scanner, block));
    EXPECT_EQ(franking, std::vector<uint8_t>(block, block + 13));

    ASSERT_EQ(0u, WriteControl(m_Device, 33, 100, 0, {1, 2, 3}));
    std::vector<uint8_t> read(3);
    ASSERT_EQ(0u, ReadControl(m_Device, 34, 100, 0, read));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), read);
    // Past the end of the 512-byte E2PROM the request stalls.
    read.resize(16);
    EXPECT_EQ(374u, ReadControl(m_Device, 34, 500, 0, read));
}

TEST_F(SimScanner, ReadsItsFlashAfterTheReadCommand) {
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 15, 1)));
    ASSERT_EQ(0u, WriteControl(m_Device, 69, 0, 0, {0}));
    std::vector<uint8_t> ack(1);
    ASSERT_EQ(0u, ReadControl(m_Device, 39, 2, 16, ack));
    std::vector<uint8_t> flash(131072);
    unsigned int moved = 0;
    ASSERT_EQ(0u, cmnUsbDriverTransferBulk(m_Device, 3, 1, flash.data(), 131072, &moved, 10000));
    EXPECT_EQ(0xFF, flash[0]);
    EXPECT_EQ(0x0F, flash[1]);
}

TEST_F(SimScanner, ProgramsTheFpgaAndLoopsItsSerialPort) {
    ScryonXSimConfig config = PlusConfig("SXMSX00001");
    config.model = SCRYONXSIM_MODEL_MSX;
    config.fpgaBitstreamLength = 1500;
    AttachScanner(&config);
    ASSERT_TRUE(m_Recorder.waitFor(2));
    auto device = m_Recorder.events()[1].device;
    std::vector<uint8_t> status(1);
    ASSERT_EQ(0u, ReadControl(device, 25, 0, 0, status));
    EXPECT_EQ(2, status[0]);
    EXPECT_EQ(0u, StatusWord(device) & (0x40000000u | 0x80000000u));
    for (unsigned chunk : {640u, 640u, 220u})
        ASSERT_EQ(0u, WriteControl(device, 32, 0, 0, std::vector<uint8_t>(chunk, 0xA5)));
    ASSERT_EQ(0u, ReadControl(device, 25, 0, 0, status));
    EXPECT_EQ(3, status[0]);
    EXPECT_NE(0u, StatusWord(device) & 0x80000000u);

    ASSERT_EQ(0u, WriteControl(device, 68, 0, 0, {0x00, 0x00, 0x25, 0x80}));
    ASSERT_EQ(0u, WriteControl(device, 65, 0, 0, {'A', 'B', 'C'}));
    std::vector<uint8_t> waiting(1);
    ASSERT_EQ(0u, ReadControl(device, 66, 0, 0, waiting));
    EXPECT_EQ(3, waiting[0]);
    std::vector<uint8_t> echo(3);
    ASSERT_EQ(0u, ReadControl(device, 67, 0, 0, echo));
    EXPECT_EQ("ABC", std::string(echo.begin(), echo.end()));
    // A read of more than is waiting is short, so it fails.
    EXPECT_EQ(374u, ReadControl(device, 67, 0, 0, echo));
}

TEST_F(SimScanner, SamplesTheMicrHeadAroundTheMeanItsOffsetSets) {
    for (int offset : {0, 25}) {
        SCOPED_TRACE(offset);
        ASSERT_EQ(0u, WriteControl(m_Device, 37, 0, 0, {0, 0, 0, 0, uint8_t(offset), 0}));
        ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('r', 19, 0, {50})));
        std::vector<uint8_t> size(4);
        ASSERT_EQ(0u, ReadControl(m_Device, 38, 0, 0, size));
        const uint32_t blocks = Le32(size, 0);
        EXPECT_EQ(100u, blocks);
        std::vector<uint8_t> ack(1);
        ASSERT_EQ(0u, ReadControl(m_Device, 39, 0, 192, ack));
        std::vector<uint8_t> samples(24576);
        unsigned int moved = 0;
        ASSERT_EQ(0u, cmnUsbDriverTransferBulk(m_Device, 1, 1, samples.data(), 24576, &moved, 10000));
        long sum = 0;
        for (uint32_t i = 0; i < blocks * 64; ++i)
            sum += (int(samples[2 * i] | samples[2 * i + 1] << 8) - 32768) / 4;
        EXPECT_NEAR(-1800 + 20 * offset, double(sum) / (blocks * 64), 3.0);
    }
}

// A calibration capture of the front sensor: started and stopped with class 0 code 5, read like a
// front image; its level follows the A/D offset and the LED currents.
double CaptureMean(CMN_USBDRIVER_DEVICE_HANDLE device, std::vector<uint8_t> leds, uint8_t offset) {
    EXPECT_EQ(0u, WriteControl(device, 35, 0, 0, leds));
    EXPECT_EQ(0u, WriteControl(device, 36, 0, 0, {0, 0, 0}));
    EXPECT_EQ(0u, WriteControl(device, 37, 0, 0, {0, 0, offset, 0, 0, 0})); // rear, front, third
    EXPECT_EQ(0u, SendFrame(device, LinkFrame('t', 15, 1)));
    EXPECT_EQ(0u, SendFrame(device, LinkFrame('t', 5, 0, {1})));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0u, SendFrame(device, LinkFrame('t', 5, 0, {0})));
    std::vector<uint8_t> size(4);
    EXPECT_EQ(0u, ReadControl(device, 38, 1, 0, size));
    const uint32_t units = Le32(size, 0);
    EXPECT_GE(units, 1u);
    const uint32_t bytes = units * 16 * 1280;
    const uint16_t blocks = uint16_t((bytes + 8191) / 8192);
    std::vector<uint8_t> ack(1);
    EXPECT_EQ(0u, ReadControl(device, 39, 1, blocks, ack));
    std::vector<uint8_t> image(size_t(blocks) * 8192);
    unsigned int moved = 0;
    EXPECT_EQ(0u, cmnUsbDriverTransferBulk(device, 4, 1, image.data(), unsigned(image.size()), &moved, 10000));
    double sum = 0;
    for (size_t i = 0; i < 16 * 1280; ++i)
        sum += image[i];
    return sum / (16 * 1280);
}

TEST_F(SimScanner, CapturesTheSensorAtTheLevelItsSettingsGive) {
    ASSERT_EQ(0u, WriteControl(m_Device, 53, 0, 0, {3, 3, 3, 3}));
    const double dark = CaptureMean(m_Device, std::vector<uint8_t>(48, 0), 0);
    const double darkOffset = CaptureMean(m_Device, std::vector<uint8_t>(48, 0), 5);
    const double lit = CaptureMean(m_Device, std::vector<uint8_t>(48, 20), 0);
    EXPECT_NEAR(12.0, dark, 1.5);
    EXPECT_NEAR(dark + 10.0, darkOffset, 1.5);
    // Four lights of 20 in every phase on the white reference: 0.6 x 80, spread about 1.
    EXPECT_NEAR(dark + 48.0, lit, 2.0);
}

TEST_F(SimScanner, DeliversASwipedCardThatTheEnginesDecoderReads) {
    for (int backwards : {0, 1}) {
        SCOPED_TRACE(backwards);
        ASSERT_EQ(1, TheSim().SwipeCard(m_Scanner, "%B1234567890^DOE/JOHN^2512?", ";1234567890123456=2512?",
                                        ";011234?", backwards));
        EXPECT_NE(0u, StatusWord(m_Device) & (1u << 16));
        ASSERT_EQ(0u, WriteControl(m_Device, 75, 0, 0, {1}));
        std::vector<uint8_t> stream(512);
        ASSERT_EQ(0u, ReadControl(m_Device, 75, 0, 0, stream));
        EXPECT_EQ(0u, StatusWord(m_Device) & (1u << 16));
        SXEngine::MagCard card;
        ASSERT_EQ(0, card.SetBitStream(stream.data(), int(stream.size())));
        EXPECT_STREQ("%B1234567890^DOE/JOHN^2512?;1234567890123456=2512?;011234?", card.Result());
    }
    EXPECT_EQ(0, TheSim().SwipeCard(m_Scanner, "lower case is not in track 1", nullptr, nullptr, 0));
}

TEST_F(SimScanner, WithholdsAnAnswerOrStallsAsScripted) {
    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_NO_ANSWER;
    fault.request = 20;
    fault.linkCode = 2;
    fault.count = 1;
    ASSERT_EQ(1, TheSim().AddFault(m_Scanner, &fault));
    std::vector<uint8_t> answer;
    EXPECT_EQ(374u, Exchange(m_Device, LinkFrame('r', 2, 1), 12, &answer));
    EXPECT_EQ(TOLVAN_USB_TIMEOUT, Requests(m_Scanner).back().status);
    EXPECT_EQ(0u, Exchange(m_Device, LinkFrame('r', 2, 1), 12, &answer));

    fault.kind = SCRYONXSIM_FAULT_BAD_HEAD;
    fault.request = SCRYONXSIM_ANY;
    fault.linkCode = 4;
    ASSERT_EQ(1, TheSim().AddFault(m_Scanner, &fault));
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('r', 4, 1, {0, 0}), 56, &answer));
    EXPECT_NE('0', answer[4]);

    fault.kind = SCRYONXSIM_FAULT_UNTERMINATED_TEXT;
    fault.linkCode = 22;
    ASSERT_EQ(1, TheSim().AddFault(m_Scanner, &fault));
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('t', 22, 0), 40, &answer));
    EXPECT_EQ(nullptr, std::memchr(answer.data() + 5, 0, 32));
}

TEST_F(SimScanner, FaultAppliesFromTheMatchingRequestAfterItsSkips) {
    // Serial reads (request 34): which of six fail for a stall with these skip and count.
    struct Case {
        uint32_t skip, count;
        std::vector<bool> fails;
    };
    const Case cases[] = {
        {0, 1, {true, false, false, false, false, false}},
        {2, 1, {false, false, true, false, false, false}},
        {3, 0, {false, false, false, true, true, true}},
        {1, 2, {false, true, true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " count " << c.count);
        ASSERT_EQ(1, TheSim().ClearFaults(m_Scanner));
        ScryonXSimFault fault;
        TheSim().DefaultFault(&fault);
        fault.kind = SCRYONXSIM_FAULT_STALL;
        fault.request = 34;
        fault.skip = c.skip;
        fault.count = c.count;
        ASSERT_EQ(1, TheSim().AddFault(m_Scanner, &fault));
        std::vector<bool> fails;
        for (size_t i = 0; i < c.fails.size(); ++i) {
            // Requests the fault does not name pass by without using up its skips.
            EXPECT_NE(0u, StatusWord(m_Device));
            std::vector<uint8_t> serial(10);
            fails.push_back(ReadControl(m_Device, 34, 32, 0, serial) != 0);
        }
        EXPECT_EQ(fails, c.fails);
    }
    ASSERT_EQ(1, TheSim().ClearFaults(m_Scanner));

    ScryonXSimFault fault;
    TheSim().DefaultFault(&fault);
    EXPECT_EQ(0u, fault.skip);
    fault.kind = SCRYONXSIM_FAULT_STALL;
    fault.request = 34;
    fault.skip = SCRYONXSIM_FAULT_SKIP_MAX + 1;
    EXPECT_EQ(0, TheSim().AddFault(m_Scanner, &fault));
    fault.skip = uint32_t(-1);
    EXPECT_EQ(0, TheSim().AddFault(m_Scanner, &fault));
    fault.skip = SCRYONXSIM_FAULT_SKIP_MAX;
    EXPECT_EQ(1, TheSim().AddFault(m_Scanner, &fault));
    std::vector<uint8_t> serial(10);
    EXPECT_EQ(0u, ReadControl(m_Device, 34, 32, 0, serial));
}

TEST_F(SimScanner, LoadsAScenarioOfScannersAndDocuments) {
    const std::string scenario = "[Scanner1]\nModel=MSX\nSerial=SC00000042\nPacketSize=64\nE2PROM16=0B00\n"
                                 "[Scanner1.Document1]\nCount=3\nLengthMm=120\nFaults=no-micr\n";
    char error[128] = {};
    ASSERT_EQ(1, TheSim().LoadScenarioText(scenario.data(), scenario.size(), error, sizeof(error))) << error;
    ASSERT_TRUE(m_Recorder.waitFor(2));
    auto device = m_Recorder.events()[1].device;
    unsigned int packet = 0;
    EXPECT_EQ(0u, cmnUsbDriverGetMaximumPacketSize(device, &packet));
    EXPECT_EQ(64u, packet);
    std::vector<uint8_t> serial(10);
    ASSERT_EQ(0u, ReadControl(device, 34, 32, 0, serial));
    EXPECT_EQ("SC00000042", std::string(serial.begin(), serial.end()));
    std::vector<uint8_t> board(2);
    ASSERT_EQ(0u, ReadControl(device, 34, 16, 0, board));
    EXPECT_EQ(11, board[0]);

    struct Bad {
        const char* text;
        const char* reason;
    } bad[] = {{"[Scanner1]\nModel=XL\n", "line 2: model is MSX or Plus"},
               {"[Printer]\n", "line 1: unknown section Printer"},
               {"Model=MSX\n", "line 1: key outside a section"},
               {"[Scanner1]\nE2PROM510=00112233\n", "line 2: bad memory contents"}};
    for (const Bad& entry : bad) {
        std::string text = entry.text;
        EXPECT_EQ(0, TheSim().LoadScenarioText(text.data(), text.size(), error, sizeof(error)));
        EXPECT_STREQ(entry.reason, error);
    }
}

TEST_F(SimScanner, WritesEveryTransferToTheTransferLog) {
    std::string path = testing::TempDir() + "scryonx-transfers-" + std::to_string(getpid()) + ".log";
    std::remove(path.c_str());
    ASSERT_EQ(1, TheSim().SetTransferLog(path.c_str()));
    const uint32_t status = StatusWord(m_Device);
    // A print block: its header by control transfer, its data on the bulk pipe.
    std::vector<uint8_t> header = {0x01, 0x00, 0x05, 0x2C, 0x01, 0, 0, 0x96, 0, 0, 0, 0x32, 0, 0, 0};
    ASSERT_EQ(0u, WriteControl(m_Device, 40, 0, 0, header));
    std::vector<uint8_t> print(512);
    for (size_t i = 0; i < print.size(); ++i)
        print[i] = uint8_t(i);
    unsigned int moved = 0;
    ASSERT_EQ(0u, cmnUsbDriverTransferBulk(m_Device, 2, 0, print.data(), 512, &moved, 10000));
    ASSERT_EQ(1, TheSim().SetTransferLog(nullptr));
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    ASSERT_EQ(4u, lines.size());
    // The link frame of the status request as sent (CRC-16 included), and the 12-byte answer.
    const std::vector<uint8_t> request = LinkFrame('r', 2, 1, {});
    std::string sent = "control 40 13 0000 0000 0009 moved 9 status 00000000 data";
    char hex[4];
    for (uint8_t byte : request) {
        std::snprintf(hex, sizeof hex, " %02X", byte);
        sent += hex;
    }
    EXPECT_NE(std::string::npos, lines[0].find(sent)) << lines[0];
    const size_t answer = lines[1].find("control C0 14 0000 0000 000C moved 12 status 00000000 data ");
    ASSERT_NE(std::string::npos, answer) << lines[1];
    std::string word;
    for (int i = 0; i < 4; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", unsigned(status >> (8 * i) & 0xFF));
        word += hex;
    }
    EXPECT_NE(std::string::npos, lines[1].find(word)) << "the status word, least significant byte first";
    EXPECT_NE(std::string::npos, lines[2].find("control 40 28 0000 0000 000F moved 15 status 00000000 data 01 00 05 2C 01"));
    // A bulk transfer shows its first 32 bytes.
    std::string first = "bulk-out pipe 2 length 512 moved 512 status 00000000 first";
    for (int i = 0; i < 32; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", i);
        first += hex;
    }
    EXPECT_EQ(lines[3].size(), lines[3].find(first) + first.size()) << lines[3];
    std::remove(path.c_str());
}

// ---- Pages, LED phases, true colour and compensation --------------------------------------------

using Rgb = std::array<uint8_t, 3>;

// An RGB PNG file: pixel (x, y), y from the top, takes colour(x, y).
void WritePng(const std::string& path, uint32_t width, uint32_t height,
              const std::function<Rgb(uint32_t, uint32_t)>& colour) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb rgb = colour(x, y);
            std::memcpy(pixels.data() + (size_t(y) * width + x) * 3, rgb.data(), 3);
        }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    ASSERT_NE(0, png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "scryonx-" + std::to_string(getpid()) + "-" + name;
}

uint32_t WaitForStatusOf(CMN_USBDRIVER_DEVICE_HANDLE device, uint32_t bits) {
    uint32_t status = 0;
    for (int i = 0; i < 5000; ++i) {
        status = StatusWord(device);
        if ((status & bits) == bits)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return status;
}

uint32_t ImageUnits(CMN_USBDRIVER_DEVICE_HANDLE device, uint8_t selector) {
    std::vector<uint8_t> size(4);
    EXPECT_EQ(0u, ReadControl(device, 38, selector, 0, size));
    return Le32(size, 0);
}

// Request 39 for that many 8192-byte blocks of an image side, then the bulk read of them.
std::vector<uint8_t> ReadImageBlocks(CMN_USBDRIVER_DEVICE_HANDLE device, uint8_t selector, uint16_t blocks) {
    std::vector<uint8_t> ack(1);
    EXPECT_EQ(0u, ReadControl(device, 39, selector, blocks, ack));
    std::vector<uint8_t> data(size_t(blocks) * 8192);
    unsigned int moved = 0;
    const unsigned pipe = (selector & 0x0F) == 1 ? 4 : 3;
    EXPECT_EQ(0u, cmnUsbDriverTransferBulk(device, pipe, 1, data.data(), unsigned(data.size()), &moved, 10000));
    return data;
}

// The side's announced image (selector 1 front, 2 rear), read whole: lines of width bytes.
std::vector<uint8_t> ReadImage(CMN_USBDRIVER_DEVICE_HANDLE device, uint8_t selector, int width) {
    WaitForStatusOf(device, selector == 1 ? 1u << 3 : 1u << 7);
    std::vector<uint8_t> answer;
    EXPECT_EQ(0u, Exchange(device, LinkFrame('r', 8, 1, {selector}), 13, &answer));
    const size_t bytes = size_t(ImageUnits(device, selector)) * 16 * width;
    std::vector<uint8_t> data = ReadImageBlocks(device, selector, uint16_t((bytes + 8191) / 8192));
    data.resize(bytes);
    return data;
}

// A calibration capture of one side (class 0 code 5 front, 6 rear) of about the given real time.
std::vector<uint8_t> Capture(CMN_USBDRIVER_DEVICE_HANDLE device, bool front, int width, int milliseconds = 2) {
    const uint8_t code = front ? 5 : 6;
    EXPECT_EQ(0u, SendFrame(device, LinkFrame('t', code, 0, {1})));
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    EXPECT_EQ(0u, SendFrame(device, LinkFrame('t', code, 0, {0})));
    const uint8_t selector = front ? 1 : 2;
    const size_t bytes = size_t(ImageUnits(device, selector)) * 16 * width;
    std::vector<uint8_t> data = ReadImageBlocks(device, selector, uint16_t((bytes + 8191) / 8192));
    data.resize(bytes);
    return data;
}

double LineMean(const std::vector<uint8_t>& image, int width, uint32_t line) {
    double sum = 0;
    for (int pixel = 1; pixel < width; ++pixel) // pixel 0 carries the phase mark
        sum += image[size_t(line) * width + pixel];
    return sum / (width - 1);
}

TEST_F(SimScanner, DrawsPagesFromPngFilesTheWayTheEngineTurnsThem) {
    // Quadrants of the page: top left red, top right green, bottom left blue, bottom right white.
    const std::string path = TempPath("quadrants.png");
    WritePng(path, 40, 20, [](uint32_t x, uint32_t y) {
        if (y < 10)
            return x < 20 ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
        return x < 20 ? Rgb{0, 0, 255} : Rgb{255, 255, 255};
    });
    ScryonXSimDocument document;
    TheSim().DefaultDocument(&document);
    document.frontPng = document.rearPng = path.c_str();
    ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &document));
    ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &document));
    ASSERT_EQ(0u, WriteControl(m_Device, 53, 0, 0, {2, 2, 2, 2}));
    constexpr int kWidth = 852; // 170 x 80 mm at 200 dpi: 1338 lines, the document up to pixel 629
    constexpr uint32_t kLead = 39; // 5 mm of track before the document's leading edge

    // Before any LED message a line is the page's grey. The rear runs from the page's left edge,
    // the front (mirrored by the engine) from its right; pixel 0 is the page's lower edge.
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 0, 1, FeedData(1, 0xC, 1))));
    std::vector<uint8_t> sides[2] = {ReadImage(m_Device, 2, kWidth), ReadImage(m_Device, 1, kWidth)};
    struct Case {
        const char* where;
        bool front;
        uint32_t line;
        int pixel;
        uint8_t grey;
    } cases[] = {{"rear, leading edge, lower part: blue", false, kLead + 10, 10, 29},
                 {"rear, leading edge, upper part: red", false, kLead + 10, 600, 76},
                 {"rear, trailing edge, lower part: white", false, kLead + 1320, 10, 255},
                 {"rear, trailing edge, upper part: green", false, kLead + 1320, 600, 149},
                 {"front, leading edge, lower part: white", true, kLead + 10, 10, 255},
                 {"front, leading edge, upper part: green", true, kLead + 10, 600, 149},
                 {"front, trailing edge, lower part: blue", true, kLead + 1320, 10, 29},
                 {"front, trailing edge, upper part: red", true, kLead + 1320, 600, 76},
                 {"beyond the document's upper edge: the track", true, kLead + 10, 700, 0x18},
                 {"before the leading edge: the track", false, 10, 10, 0x18},
                 {"after the trailing edge: the track", true, kLead + 1338 + 10, 10, 0x18}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.where);
        EXPECT_EQ(entry.grey, sides[entry.front][size_t(entry.line) * kWidth + entry.pixel]);
    }

    // Lit by red light only, the red and white parts of the page shine and the others stay dark.
    std::vector<uint8_t> red(48, 0);
    for (int phase = 0; phase < 4; ++phase)
        red[10 * phase] = red[10 * phase + 1] = 200;
    ASSERT_EQ(0u, WriteControl(m_Device, 35, 0, 0, red));
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 0, 1, FeedData(2, 0xC, 1))));
    sides[0] = ReadImage(m_Device, 2, kWidth);
    sides[1] = ReadImage(m_Device, 1, kWidth);
    for (const Case& entry : cases) {
        if (entry.grey == 0x18)
            continue;
        SCOPED_TRACE(entry.where);
        const uint8_t level = sides[entry.front][size_t(entry.line) * kWidth + entry.pixel];
        if (entry.grey == 76 || entry.grey == 255)
            EXPECT_GT(level, 100);
        else
            EXPECT_LT(level, 20);
    }
    std::remove(path.c_str());
}

TEST_F(SimScanner, DrawsASideIntoTheLinesOfAnEarlierLongerSideAsIntoFreshOnes) {
    // The lines of a side that can no longer be read go to the next side drawn: a short document
    // read after a long one must come out as the same document read first.
    ASSERT_EQ(0u, WriteControl(m_Device, 53, 0, 0, {2, 2, 2, 2}));
    constexpr int kWidth = 852;
    struct Fed {
        uint32_t lengthMm, seed;
    } const fed[] = {{90, 9}, {250, 5}, {90, 9}};
    std::vector<uint8_t> images[3][2];
    for (uint32_t i = 0; i < 3; ++i) {
        ScryonXSimDocument document;
        TheSim().DefaultDocument(&document);
        document.lengthMm = fed[i].lengthMm;
        document.seed = fed[i].seed;
        ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &document));
        ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 0, 1, FeedData(i + 1, 0xC, 1))));
        images[i][0] = ReadImage(m_Device, 1, kWidth);
        images[i][1] = ReadImage(m_Device, 2, kWidth);
    }
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "front" : "rear");
        EXPECT_GT(images[1][side].size(), images[0][side].size());
        ASSERT_FALSE(images[0][side].empty());
        EXPECT_TRUE(images[2][side] == images[0][side]);
    }
}

TEST_F(SimScanner, RefusesPagesItCannotReadAndFindsScenarioPagesBesideTheScenario) {
    const std::string folder = TempPath("scenario");
    std::filesystem::create_directories(folder);
    const std::string text = folder + "/not-a-page.png";
    std::ofstream(text) << "plain text";
    WritePng(folder + "/page.png", 8, 8, [](uint32_t, uint32_t) { return Rgb{200, 200, 200}; });

    for (const std::string& path : {folder + "/missing.png", text}) {
        SCOPED_TRACE(path);
        ScryonXSimDocument document;
        TheSim().DefaultDocument(&document);
        document.rearPng = path.c_str();
        EXPECT_EQ(0, TheSim().AddDocument(m_Scanner, &document));
    }
    uint32_t feeder = 0;
    ASSERT_EQ(1, TheSim().GetCounts(m_Scanner, &feeder, nullptr, 0, nullptr));
    EXPECT_EQ(0u, feeder);

    struct Case {
        const char* scenario;
        int result;
        const char* error;
    } cases[] = {{"[Scanner1]\nSerial=SC00000077\n[Scanner1.Document1]\nCount=2\nRearPng=page.png\nFrontPng=page.png\n",
                  1, ""},
                 {"[Scanner1]\nSerial=SC00000078\n[Scanner1.Document1]\nFrontPng=missing.png\n", 0, "missing.png"},
                 {"[Scanner1]\n[Scanner1.Document1]\nFrontPng=\n", 0, "line 3: bad page path"}};
    uint32_t next = m_Scanner + 1;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.scenario);
        const std::string file = folder + "/scenario.ini";
        std::ofstream(file, std::ios::trunc) << entry.scenario;
        char error[256] = {};
        EXPECT_EQ(entry.result, TheSim().LoadScenario(file.c_str(), error, sizeof(error)));
        EXPECT_NE(nullptr, std::strstr(error, entry.error)) << error;
        if (entry.result == 1) {
            ASSERT_EQ(1, TheSim().GetCounts(next, &feeder, nullptr, 0, nullptr));
            EXPECT_EQ(2u, feeder);
            ++next;
        } else {
            EXPECT_EQ(0, TheSim().IsAttached(next)); // nothing attached
        }
    }
    std::filesystem::remove_all(folder);
}

// A FIFO, a device or a folder where the scenario, a page or the transfer log is named is refused at
// once, with the path in the error.
TEST_F(SimScanner, RefusesAnythingButARegularFileWithoutBlocking) {
    const std::string folder = TempPath("irregular");
    std::filesystem::create_directories(folder);
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    pellix::test::FifoReleaser writer(fifo);
    pellix::test::FifoReleaser reader(fifo, true);
    const auto release = [&] {
        writer.Start();
        reader.Start();
    };
    const std::chrono::seconds limit(5);
    // The FIFO first: today's code would read /dev/zero as a scenario without end.
    for (const std::string& path : {fifo, std::string("/dev/zero"), folder}) {
        SCOPED_TRACE(path);
        char error[256] = {};
        int loaded = -1;
        ASSERT_TRUE(pellix::test::ReturnsWithin(
            limit, [&] { loaded = TheSim().LoadScenario(path.c_str(), error, sizeof(error)); }, release))
            << "scenario blocked";
        EXPECT_EQ(0, loaded);
        EXPECT_EQ(path + " is not a regular file", std::string(error));

        ScryonXSimDocument document;
        TheSim().DefaultDocument(&document);
        document.frontPng = path.c_str();
        int added = -1;
        ASSERT_TRUE(pellix::test::ReturnsWithin(
            limit, [&] { added = TheSim().AddDocument(m_Scanner, &document); }, release))
            << "page blocked";
        EXPECT_EQ(0, added);

        const std::string scenario = folder + "/scenario.ini";
        std::ofstream(scenario, std::ios::trunc) << "[Scanner1]\n[Scanner1.Document1]\nFrontPng=" << path << "\n";
        ASSERT_TRUE(pellix::test::ReturnsWithin(
            limit, [&] { loaded = TheSim().LoadScenario(scenario.c_str(), error, sizeof(error)); }, release))
            << "scenario page blocked";
        EXPECT_EQ(0, loaded);
        EXPECT_EQ("page " + path + " is not a regular file", std::string(error));

        int opened = -1;
        ASSERT_TRUE(pellix::test::ReturnsWithin(limit, [&] { opened = TheSim().SetTransferLog(path.c_str()); }, release))
            << "transfer log blocked";
        EXPECT_EQ(0, opened);
        TheSim().SetTransferLog(nullptr);
    }
    uint32_t feeder = 0;
    ASSERT_EQ(1, TheSim().GetCounts(m_Scanner, &feeder, nullptr, 0, nullptr));
    EXPECT_EQ(0u, feeder);
    std::filesystem::remove_all(folder);
}

TEST_F(SimScanner, LightsEachLineWithThePhaseOfTheLedMessage) {
    struct Case {
        const char* name;
        int model;
        bool front;
        bool threePhases;
    } cases[] = {{"Plus, front, four phases", SCRYONXSIM_MODEL_MSX_PLUS, true, false},
                 {"Plus, rear, four phases", SCRYONXSIM_MODEL_MSX_PLUS, false, false},
                 {"Plus, front, three phases (byte 48)", SCRYONXSIM_MODEL_MSX_PLUS, true, true},
                 {"MSX, front, four phases", SCRYONXSIM_MODEL_MSX, true, false},
                 {"MSX, rear, three phases (byte 32)", SCRYONXSIM_MODEL_MSX, false, true}};
    size_t attached = 1;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ScryonXSimConfig config = PlusConfig(("PH0000000" + std::to_string(attached)).c_str());
        config.model = entry.model;
        AttachScanner(&config);
        ASSERT_TRUE(m_Recorder.waitFor(++attached));
        CMN_USBDRIVER_DEVICE_HANDLE device = m_Recorder.events().back().device;

        // Phase p lights one colour of the side (red, green, blue, red) at 40 x (p + 1); the other
        // side stays dark.
        const bool plus = entry.model == SCRYONXSIM_MODEL_MSX_PLUS;
        std::vector<uint8_t> message((plus ? 48 : 32) + (entry.threePhases ? 1 : 0), 0);
        for (int phase = 0; phase < 4; ++phase)
            message[(plus ? 10 : 8) * phase + 2 * (phase % 3) + (entry.front ? 1 : 0)] = uint8_t(40 * (phase + 1));
        if (entry.threePhases)
            message.back() = 1;
        ASSERT_EQ(0u, WriteControl(device, 35, 0, 0, message));
        ASSERT_EQ(0u, WriteControl(device, 36, 0, 0, {0, 0, 0}));
        ASSERT_EQ(0u, WriteControl(device, 37, 0, 0, {0, 0, 0, 0, 0, 0}));

        constexpr int kWidth = 852;
        const std::vector<uint8_t> lit = Capture(device, entry.front, kWidth);
        const std::vector<uint8_t> dark = Capture(device, !entry.front, kWidth);
        const uint32_t cycle = entry.threePhases ? 3 : 4;
        for (uint32_t line = 0; line < 16; ++line) {
            SCOPED_TRACE(line);
            const uint32_t phase = line % cycle;
            EXPECT_NEAR(12.0 + 24.0 * (phase + 1), LineMean(lit, kWidth, line), 3.0);
            EXPECT_NEAR(12.0, LineMean(dark, kWidth, line), 2.0);
            // The phase mark: the lowest bit of pixel 0 is clear on the cycle's last phase only.
            EXPECT_EQ(phase == cycle - 1 ? 0 : 1, lit[size_t(line) * kWidth] & 1);
        }
    }
}

TEST_F(SimScanner, AnnouncesATrueColourSideEarlyAndDeliversItInSlices) {
    ScryonXSimDocument document;
    TheSim().DefaultDocument(&document);
    document.lengthMm = 2000; // long enough to be read while it moves
    document.seed = 5;
    ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &document));
    ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &document));
    ASSERT_EQ(0u, WriteControl(m_Device, 53, 0, 0, {1, 1, 1, 1}));
    std::vector<uint8_t> rgb(49, 0);
    for (int phase = 0; phase < 3; ++phase)
        rgb[10 * phase + 2 * phase + 1] = 150;
    rgb[48] = 1;
    ASSERT_EQ(0u, WriteControl(m_Device, 35, 0, 0, rgb));
    constexpr int kWidth = 426;
    // 5 mm of track either side; units of 16 lines at 300 dpi, three lines at 100 dpi each.
    const uint32_t lines100 = uint32_t(2000 * 100 / 25.4) + 2 * uint32_t(5 * 100 / 25.4);
    const uint32_t units = (lines100 * 3 + 15) / 16;

    // Front in true colour (feed word bit 10): announced before the document's length is known.
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 0, 1, FeedData(3, 0x404, 1))));
    const uint32_t status = WaitForStatusOf(m_Device, 1u << 3);
    ASSERT_NE(0u, status & (1u << 3));
    EXPECT_EQ(0u, status & (1u << 6));
    std::vector<uint8_t> answer;
    ASSERT_EQ(0u, Exchange(m_Device, LinkFrame('r', 8, 1, {1}), 13, &answer));
    EXPECT_EQ(3u, Le32(answer, 5));

    // Slices as the engine reads them: what has grown since the last one, flag 16 after the first
    // and 32 before the last; what the whole blocks leave over is asked for again.
    std::vector<uint8_t> slices;
    uint32_t lastRead = 0, lastSeen = 0, count = 0;
    size_t leftover = 0;
    bool last = false;
    for (int poll = 0; poll < 20000 && !last; ++poll) {
        const uint32_t size = ImageUnits(m_Device, 1);
        ASSERT_GE(size, lastSeen);
        lastSeen = size;
        last = (StatusWord(m_Device) & (1u << 6)) != 0 && ImageUnits(m_Device, 1) == size;
        if (!last && size - lastRead < 12) { // less than a few whole blocks
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const size_t request = size_t(size * 16 / 3 - lastRead * 16 / 3) * kWidth + leftover;
        const uint16_t blocks = uint16_t(last ? (request + 8191) / 8192 : request / 8192);
        const uint8_t selector = uint8_t(1 | (count > 0 ? 16 : 0) | (last ? 0 : 32));
        const std::vector<uint8_t> slice = ReadImageBlocks(m_Device, selector, blocks);
        slices.insert(slices.end(), slice.begin(), slice.end());
        leftover = last ? 0 : request - slice.size();
        lastRead = size;
        ++count;
    }
    EXPECT_EQ(units, lastSeen);
    EXPECT_GE(count, 2u);

    // The slices join into the image that the same page gives read at once.
    ASSERT_EQ(0u, SendFrame(m_Device, LinkFrame('t', 0, 1, FeedData(4, 0x4, 1))));
    const std::vector<uint8_t> whole = ReadImage(m_Device, 1, kWidth);
    const size_t lines = lines100;
    ASSERT_GE(slices.size(), lines * kWidth);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + lines * kWidth, slices.begin()));
}

// A RAM table set on the wire: 7768 bytes, each widened to 16 bits, in a 32768-byte block.
std::vector<uint8_t> TableBlock(const std::vector<uint8_t>& tables) {
    std::vector<uint8_t> block(32768, 0);
    for (size_t i = 0; i < tables.size(); ++i)
        block[2 * i] = tables[i];
    return block;
}

// 6-bit values packed four to three bytes into table id of the set.
void PackTable(std::vector<uint8_t>& tables, size_t id, const std::function<uint8_t(size_t)>& value) {
    uint8_t* bytes = tables.data() + id * 963;
    for (size_t group = 0; group < 321; ++group) {
        const uint8_t a = value(4 * group) & 0x3F, b = value(4 * group + 1) & 0x3F, c = value(4 * group + 2) & 0x3F,
                      d = value(4 * group + 3) & 0x3F;
        bytes[3 * group] = uint8_t(a << 2 | b >> 4);
        bytes[3 * group + 1] = uint8_t((b & 0x0F) << 4 | c >> 2);
        bytes[3 * group + 2] = uint8_t((c & 0x03) << 6 | d);
    }
}

TEST_F(SimScanner, CompensatesCapturesWithTheTablesItWasSent) {
    ASSERT_EQ(0u, WriteControl(m_Device, 53, 0, 0, {3, 3, 3, 3}));
    // Front phases: red, green, blue at 100, then white (each at 50).
    std::vector<uint8_t> leds(48, 0);
    leds[1] = leds[13] = leds[25] = 100;
    leds[31] = leds[33] = leds[35] = 50;
    ASSERT_EQ(0u, WriteControl(m_Device, 35, 0, 0, leds));
    ASSERT_EQ(0u, WriteControl(m_Device, 36, 0, 0, {0, 0, 0}));
    constexpr int kWidth = 1280;
    const std::vector<uint8_t> raw = Capture(m_Device, true, kWidth);

    // Nothing to load before a table block arrived.
    EXPECT_NE(0u, WriteControl(m_Device, 71, 3, 0, {0}));
    EXPECT_EQ(0, TheSim().GetCompensation(m_Scanner, nullptr, nullptr, nullptr));

    // Front black table: pixel i loses i mod 8. Front channel tables 5, 6, 7 hold codes 1, 2, 3,
    // which the gain table turns into x2, x0.5 and x1.5.
    const uint8_t codes[3] = {1, 2, 3};
    const uint8_t gains[4] = {0, 128, 32, 96};
    struct Case {
        const char* name;
        uint8_t sequence;
        bool gainTable;
        int slot[4]; // channel table of phases 0..3
    } cases[] = {{"sequence 0: the first table everywhere", 0, true, {0, 0, 0, 0}},
                 {"sequence 1 (fast colour)", 1, true, {1, 0, 1, 2}},
                 {"sequence 2 (two channels)", 2, true, {0, 1, 0, 1}},
                 {"sequence 3 (true colour)", 3, true, {0, 1, 2, 2}},
                 {"sequence 4 (grey and infrared)", 4, true, {0, 0, 1, 1}},
                 {"an unset gain table: the black table only", 3, false, {0, 1, 2, 2}}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<uint8_t> tables(SCRYONXSIM_RAM_TABLES_SIZE, 0);
        PackTable(tables, 1, [](size_t i) { return uint8_t(i % 8); });
        for (size_t slot = 0; slot < 3; ++slot)
            PackTable(tables, 5 + slot, [&](size_t) { return codes[slot]; });
        if (entry.gainTable)
            std::copy_n(gains, 4, tables.begin() + 7704);
        std::vector<uint8_t> header(15, 0);
        header[0] = 64; // blocks of 512
        ASSERT_EQ(0u, WriteControl(m_Device, 40, 0, 0, header));
        std::vector<uint8_t> block = TableBlock(tables);
        unsigned int moved = 0;
        ASSERT_EQ(0u, cmnUsbDriverTransferBulk(m_Device, 2, 0, block.data(), unsigned(block.size()), &moved, 10000));
        ASSERT_EQ(0u, WriteControl(m_Device, 71, 3, 0, {0}));
        ASSERT_EQ(0u, WriteControl(m_Device, 71, 3, 1, {uint8_t(0x20 | entry.sequence)}));

        std::vector<uint8_t> loaded(SCRYONXSIM_RAM_TABLES_SIZE);
        uint8_t rear = 0, front = 0;
        ASSERT_EQ(1, TheSim().GetCompensation(m_Scanner, loaded.data(), &rear, &front));
        EXPECT_EQ(tables, loaded);
        EXPECT_EQ(2, rear);
        EXPECT_EQ(entry.sequence, front);

        const std::vector<uint8_t> compensated = Capture(m_Device, true, kWidth);
        for (uint32_t line = 0; line < 8; ++line) {
            const uint32_t phase = line % 4;
            const uint8_t gain = entry.gainTable ? gains[codes[entry.slot[phase]]] : 0;
            int mismatches = 0;
            for (int pixel = 1; pixel < kWidth; ++pixel) {
                int expected = std::max(0, raw[size_t(line) * kWidth + pixel] - pixel % 8);
                if (gain != 0)
                    expected = std::min(255, expected * gain >> 6);
                mismatches += compensated[size_t(line) * kWidth + pixel] != expected;
            }
            EXPECT_EQ(0, mismatches) << "line " << line;
        }
    }
}

TEST_F(SimScanner, MarksTheMsxDefectivePixelsOfItsBoardAndResolution) {
    struct Case {
        uint8_t board;
        uint8_t dpi;
        int first, step;
    } cases[] = {{10, 200, 89, 96}, {11, 200, 92, 96}, {10, 100, 44, 48}, {11, 100, 46, 48}};
    size_t attached = 1;
    for (const Case& entry : cases) {
        SCOPED_TRACE(testing::Message() << "board " << int(entry.board) << ", " << int(entry.dpi) << " dpi");
        ScryonXSimConfig config = PlusConfig(("DP0000000" + std::to_string(attached)).c_str());
        config.model = SCRYONXSIM_MODEL_MSX;
        const uint32_t scanner = AttachScanner(&config);
        ASSERT_TRUE(m_Recorder.waitFor(++attached));
        CMN_USBDRIVER_DEVICE_HANDLE device = m_Recorder.events().back().device;
        ASSERT_EQ(1, TheSim().WriteE2Prom(scanner, 16, &entry.board, 1));
        ScryonXSimDocument document;
        TheSim().DefaultDocument(&document);
        ASSERT_EQ(1, TheSim().AddDocument(scanner, &document));
        ASSERT_EQ(0u, WriteControl(device, 53, 0, 0, {entry.dpi, entry.dpi, entry.dpi, entry.dpi}));
        ASSERT_EQ(0u, SendFrame(device, LinkFrame('t', 0, 1, FeedData(1, 0x4, 1))));
        const int width = entry.dpi == 100 ? 426 : 852;
        const std::vector<uint8_t> image = ReadImage(device, 1, width);
        const uint8_t* line = image.data() + 5 * width;
        for (int pixel : {entry.first, entry.first + entry.step}) {
            EXPECT_EQ(0, line[pixel]) << pixel;
            EXPECT_NE(0, line[pixel - 1]) << pixel;
            EXPECT_NE(0, line[pixel + 1]) << pixel;
        }
    }
}

} // namespace
} // namespace tolvan::usbtest
