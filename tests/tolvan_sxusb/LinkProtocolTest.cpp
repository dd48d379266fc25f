// The protocol layer over a scanner stand-in: byte-exact link frames and vendor requests, the
// answer lengths asked for, the parsing of answers and what a wrong answer leaves behind.

#include "OsTestSupport.h"
#include "ScriptedScanner.h"
#include "SxErrors.h"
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

unsigned short BitwiseCrc(const uint8_t* data, size_t length) {
    unsigned int crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = ((crc ^ byte) & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
            byte >>= 1;
        }
    }
    return static_cast<unsigned short>(crc ^ 0xFFFF);
}

// marker 02 00 code class lengthByte data CRC 03, the CRC over bytes 1..5+n.
Bytes Frame(uint8_t marker, uint8_t code, uint8_t frameClass, const Bytes& data, int lengthByte = -1) {
    Bytes frame = {marker, 0x02, 0x00, code, frameClass,
                   uint8_t(lengthByte < 0 ? data.size() : unsigned(lengthByte))};
    for (uint8_t byte : data)
        frame.push_back(byte);
    unsigned short crc = BitwiseCrc(frame.data() + 1, frame.size() - 1);
    frame.push_back(uint8_t(crc));
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(0x03);
    return frame;
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X ", byte);
        text += digits;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

class LinkProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        tolvan::test::ResetLogSwitches();
        cmnSetLogCallback(&tolvan::test::LogCapture::Callback);
        // Every request is answered with its fixed length, the data bytes numbered from 1.
        scanner.setResponder([this](const Bytes& frame) -> Bytes {
            if (frame.size() < 9)
                return {};
            unsigned int length = answerLength;
            if (length == 0)
                length = DefaultLength(frame[3], frame[4]);
            Bytes data = answerData;
            if (data.empty())
                for (unsigned int i = 0; i + 8 < length; ++i)
                    data.push_back(uint8_t(i + 1));
            return LinkAnswer(data, length, frame[3]);
        });
    }

    static unsigned int DefaultLength(uint8_t code, uint8_t frameClass) {
        if (frameClass == 1) {
            switch (code) {
            case 4: return 56;
            case 8: return 13;
            case 9: return 14;
            case 12: return 32;
            default: return 12;
            }
        }
        switch (code) {
        case 0: return 11;
        case 1: case 2: case 16: return 9;
        case 22: return 40;
        default: return 10;
        }
    }

    // The request 20 lengths asked for, in order.
    std::vector<unsigned int> answerLengths() const {
        std::vector<unsigned int> lengths;
        for (const SentRequest& request : scanner.requests())
            if (request.kind == SentRequest::ControlIn && request.request() == 20)
                lengths.push_back(request.length());
        return lengths;
    }

    tolvan::test::LogCapture logCapture;
    EventLog log{1};
    ScriptedScanner scanner{&log};
    unsigned int answerLength = 0; // 0: the fixed length of the request
    Bytes answerData;
};

} // namespace

TEST_F(LinkProtocol, GoldenFramesAreByteExact) {
    unsigned int value = 0;
    ASSERT_TRUE(scanner.readSorterStatus(&value));
    ASSERT_TRUE(scanner.setPocket(1, 2));
    char text[40];
    scanner.readFwVersion(text, &value);
    ASSERT_TRUE(scanner.getPhotosStatus(&value));
    auto frames = scanner.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(Hex(frames[0]), "72 02 00 02 01 00 9F 75 03");
    EXPECT_EQ(Hex(frames[1]), "74 02 00 01 01 05 01 00 00 00 02 8D 19 03");
    EXPECT_EQ(Hex(frames[2]), "74 02 00 16 00 00 B3 8A 03");
    EXPECT_EQ(Hex(frames[3]), "72 02 00 00 00 00 FF D9 03");
    // The link requests themselves: 19 out with the frame's length, 20 in with the answer's.
    auto requests = scanner.requests();
    EXPECT_EQ(Hex(Bytes(requests[0].setup, requests[0].setup + 8)), "40 13 00 00 00 00 09 00");
    EXPECT_EQ(Hex(Bytes(requests[1].setup, requests[1].setup + 8)), "C0 14 00 00 00 00 0C 00");
}

namespace {

struct CommandCase {
    const char* name;
    std::function<int(UsbDevice&)> call;
    Bytes frame;                // expected frame
    unsigned int answer;        // request 20 length, 0 when none is read
};

} // namespace

TEST_F(LinkProtocol, EveryLinkCommandSendsItsFrameAndAsksItsAnswerLength) {
    unsigned int u = 0, v = 0, w = 0;
    unsigned short s = 0;
    _AParameter parameter;
    _JamDocumentData jam;
    char text[40];
    const CommandCase cases[] = {
        {"feed", [](UsbDevice& d) { return d.feedDocument(0x11223344, 0x5566, 7, 0x8899AABB, 0xCC, 0xDD, 0x01020304, 0); },
         Frame(0x74, 0, 1, {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 7, 0xBB, 0xAA, 0x99, 0x88, 0xCC, 0xDD}), 0},
        {"feed extended",
         [](UsbDevice& d) { return d.feedDocument(0x11223344, 0x5566, 7, 0x8899AABB, 0xCC, 0xDD, 0x01020304, 1); },
         Frame(0x74, 0, 1, {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 7, 0xBB, 0xAA, 0x99, 0x88, 0xCC, 0xDD, 4, 3, 2, 1}), 0},
        {"set pocket", [](UsbDevice& d) { return d.setPocket(0x01020304, 9); },
         Frame(0x74, 1, 1, {4, 3, 2, 1, 9}), 0},
        {"status", [&](UsbDevice& d) { return d.readSorterStatus(&u); }, Frame(0x72, 2, 1, {}), 12},
        {"free track", [&](UsbDevice& d) { return d.freeTrack(5, &u, &v, &w); }, Frame(0x74, 3, 1, {5}), 12},
        {"get parameter", [&](UsbDevice& d) { return d.getSorterParameter(0x0102, &parameter); },
         Frame(0x72, 4, 1, {2, 1}), 56},
        {"send parameter", [](UsbDevice& d) { return d.sendSorterParameter(0x0102, 0x0A0B); },
         Frame(0x74, 5, 1, {2, 1, 0x0B, 0x0A}), 0},
        {"error", [&](UsbDevice& d) { return d.readSorterError(&u); }, Frame(0x72, 6, 1, {}), 12},
        {"image size", [&](UsbDevice& d) { return d.readImageSize(2, &u, 0x105, 0); }, Frame(0x72, 7, 1, {2, 5}), 12},
        {"micr size", [&](UsbDevice& d) { return d.readMicrSize(&u, 0); }, Frame(0x72, 7, 1, {0}), 12},
        {"data id", [&](UsbDevice& d) { return d.getDataID(1, &u, &v); }, Frame(0x72, 8, 1, {1}), 13},
        {"micr id", [&](UsbDevice& d) { return d.getMicrId(&u); }, Frame(0x72, 8, 1, {}), 12},
        {"new id", [&](UsbDevice& d) { return d.getNewDocID(&u, &s); }, Frame(0x72, 9, 1, {}), 14},
        {"in pocket", [&](UsbDevice& d) { return d.getInPocketID(&u); }, Frame(0x72, 10, 1, {}), 12},
        {"jam count", [&](UsbDevice& d) { return d.getJamDocumentsNumber(&u); }, Frame(0x72, 11, 1, {}), 12},
        {"jam data", [&](UsbDevice& d) { return d.getJamDocumentData(0x0A0B0C0D, &jam); },
         Frame(0x72, 12, 1, {0x0D, 0x0C, 0x0B, 0x0A}), 32},
        {"document length", [&](UsbDevice& d) { return d.readDocumentLength(0x01020304, &u); },
         Frame(0x74, 13, 1, {4, 3, 2, 1}), 12},
        {"firmware align", [](UsbDevice& d) { return d.firmwareSwitchAlign(); }, Frame(0x74, 15, 1, {}), 0},
        {"printer align", [](UsbDevice& d) { return d.printerSwitchAlign(); }, Frame(0x74, 15, 1, {}), 0},
        {"host disconnection", [](UsbDevice& d) { return d.hostDisconnection(); }, Frame(0x74, 16, 1, {}), 0},
        {"photocells", [&](UsbDevice& d) { return d.getPhotosStatus(&u); }, Frame(0x72, 0, 0, {}), 11},
        {"jumpers", [&](UsbDevice& d) { return d.getJumperStatus(&u); }, Frame(0x72, 1, 0, {}), 9},
        {"inputs", [&](UsbDevice& d) { return d.getDigitalInputsStatus(&u); }, Frame(0x72, 2, 0, {}), 9},
        {"voltage 0", [&](UsbDevice& d) { return d.getPowerVoltage(0, &u); }, Frame(0x72, 3, 0, {}), 10},
        {"voltage 252", [&](UsbDevice& d) { return d.getPowerVoltage(252, &u); }, Frame(0x72, 0xFF, 0, {}), 10},
        {"capture front", [](UsbDevice& d) { return d.captureImage(1, 1); }, Frame(0x74, 5, 0, {1}), 0},
        {"capture rear", [](UsbDevice& d) { return d.captureImage(0, 0); }, Frame(0x74, 6, 0, {0}), 0},
        {"solenoid", [](UsbDevice& d) { return d.solenoidCommand(0x1FE); }, Frame(0x74, 8, 0, {0xFE}), 0},
        {"led", [](UsbDevice& d) { return d.ledCommand(3); }, Frame(0x74, 9, 0, {3}), 0},
        {"motor", [](UsbDevice& d) { return d.motorCommand(4, 7); }, Frame(0x74, 14, 0, {1}), 0},
        {"calibration motor 1", [](UsbDevice& d) { return d.calibMotorCommand(1, 1, 0, 1000); },
         Frame(0x74, 11, 0, {1, 0}, 1), 0},
        {"calibration motor 3", [](UsbDevice& d) { return d.calibMotorCommand(3, 1, 0, 5); },
         Frame(0x74, 13, 0, {1}), 0},
        {"photocell dac", [](UsbDevice& d) { return d.setPhotocellDAC(0x102, 0x304); }, Frame(0x74, 15, 0, {2, 4}), 0},
        {"get photocell dac", [&](UsbDevice& d) { return d.getPhotocellDAC(6, &u); }, Frame(0x72, 16, 0, {6}), 9},
        {"firmware version", [&](UsbDevice& d) { return d.readFwVersion(text, &u); }, Frame(0x74, 22, 0, {}), 40},
        {"compensation tables", [](UsbDevice& d) { return d.loadCompensationTables(); }, Frame(0x74, 23, 0, {}), 0},
    };
    for (const CommandCase& row : cases) {
        scanner.clearRequests();
        answerData.clear();
        if (std::string(row.name) == "free track")
            answerData = {0, 0, 0, 0x02}; // bit 25 at once, error word 0
        if (std::string(row.name) == "firmware version")
            answerData = {'1', '.', '0', '2', 0, 3, 5, 2, 6};
        row.call(scanner);
        auto frames = scanner.frames();
        ASSERT_FALSE(frames.empty()) << row.name;
        EXPECT_EQ(Hex(frames[0]), Hex(row.frame)) << row.name;
        auto lengths = answerLengths();
        if (row.answer == 0) {
            EXPECT_TRUE(lengths.empty() || std::string(row.name) == "free track") << row.name;
        } else {
            ASSERT_FALSE(lengths.empty()) << row.name;
        }
        if (!lengths.empty() && row.answer != 0) {
            EXPECT_EQ(lengths[0], row.answer) << row.name;
        }
    }
    // The feed frames are 22 and 26 bytes long.
    EXPECT_EQ(cases[0].frame.size(), 22u);
    EXPECT_EQ(cases[1].frame.size(), 26u);
}

TEST_F(LinkProtocol, AnswersAreDecodedFromByteFive) {
    unsigned int id = 0, extra = 0, value = 0;
    unsigned short sequence = 0;
    answerData = {0x78, 0x56, 0x34, 0x12, 0xAB, 0xCD};
    ASSERT_TRUE(scanner.readSorterStatus(&value));
    EXPECT_EQ(value, 0x12345678u);
    ASSERT_TRUE(scanner.getDataID(0, &id, &extra));
    EXPECT_EQ(id, 0x12345678u);
    EXPECT_EQ(extra, 0xABu); // one byte (not a 32-bit size)
    ASSERT_TRUE(scanner.getNewDocID(&id, &sequence));
    EXPECT_EQ(sequence, 0xCDABu);
    // A null second output stores only the id.
    id = 0;
    ASSERT_TRUE(scanner.getDataID(0, &id, nullptr));
    ASSERT_TRUE(scanner.getNewDocID(&id, nullptr));
    EXPECT_EQ(id, 0x12345678u);
    ASSERT_TRUE(scanner.getPhotosStatus(&value));
    EXPECT_EQ(value, 0x345678u);
    ASSERT_TRUE(scanner.getPowerVoltage(1, &value));
    EXPECT_EQ(value, 0x5678u);
    ASSERT_TRUE(scanner.getJumperStatus(&value));
    EXPECT_EQ(value, 0x78u);

    answerData = {0xA1, 6, 7, 8, 0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 0xB2, 9, 9, 9, 0xDD, 0xCC, 0xBB, 0xFA};
    _JamDocumentData jam;
    std::memset(&jam, 0xEE, sizeof(jam));
    ASSERT_TRUE(scanner.getJamDocumentData(0, &jam));
    EXPECT_EQ(jam.field1, 0xA1);
    EXPECT_EQ(jam.field2, 0x11223344u);
    EXPECT_EQ(jam.field3, 0x5566);
    EXPECT_EQ(jam.field4, 0x7788);
    EXPECT_EQ(jam.field5, 0xB2);
    EXPECT_EQ(jam.field6, 0xFABBCCDDull);

    char text[40];
    answerData = {'1', '.', '0', '2', 0, 3, 5, 2, 6};
    ASSERT_TRUE(scanner.readFwVersion(text, &value));
    EXPECT_STREQ(text, "1.02");
    EXPECT_EQ(value, 0x03050206u);
}

TEST_F(LinkProtocol, SorterParameterWordsAreBigEndianAndTheTextEnds) {
    Bytes data(48, 'A');
    const uint8_t words[] = {0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0A};
    std::memcpy(data.data() + 40, words, 8);
    answerData = data;
    _AParameter parameter;
    ASSERT_TRUE(scanner.getSorterParameter(3, &parameter));
    EXPECT_EQ(parameter.value, 5);
    EXPECT_EQ(parameter.defaultValue, 1);
    EXPECT_EQ(parameter.minimum, 0);
    EXPECT_EQ(parameter.maximum, 10);
    // A description without its NUL is cut at the field's last byte.
    EXPECT_EQ(std::string(parameter.description), std::string(39, 'A'));

    // Byte 4 other than '0': refused, the record left zero.
    scanner.setResponder([](const Bytes&) {
        Bytes answer = LinkAnswer(Bytes(48, 'B'), 56, 4);
        answer[4] = 0x31;
        return answer;
    });
    std::memset(&parameter, 0x5A, sizeof(parameter));
    EXPECT_FALSE(scanner.getSorterParameter(3, &parameter));
    _AParameter zero{};
    EXPECT_EQ(std::memcmp(&parameter, &zero, sizeof(parameter)), 0);
    EXPECT_TRUE(logCapture.contains("UsbDevice::getSorterParameter. Unexpected error"));
    EXPECT_EQ(scanner.getErrorCode(), 0u);
}

TEST_F(LinkProtocol, WrongAnswerLengthsLeaveOutputsUntouched) {
    struct Case {
        const char* name;
        std::function<int(UsbDevice&, unsigned int*)> call;
        unsigned int length;
        const char* line;
    };
    const Case cases[] = {
        {"status", [](UsbDevice& d, unsigned int* o) { return d.readSorterStatus(o); }, 12,
         "UsbDevice::readSorterStatus: receiveLinkMessage failed"},
        {"error", [](UsbDevice& d, unsigned int* o) { return d.readSorterError(o); }, 12,
         "UsbDevice::readSorterError receiveLinkMessage failed"},
        {"image size", [](UsbDevice& d, unsigned int* o) { return d.readImageSize(1, o, 0, 0); }, 12,
         "UsbDevice::readImgageSize: receiveLinkMessage failed"},
        {"micr size", [](UsbDevice& d, unsigned int* o) { return d.readMicrSize(o, 0); }, 12,
         "UsbDevice::readMicrSize: receiveLinkMessage failed"},
        {"data id", [](UsbDevice& d, unsigned int* o) { return d.getDataID(1, o, o); }, 13,
         "UsbDevice::getDataID: receiveLinkMessage failed"},
        {"micr id", [](UsbDevice& d, unsigned int* o) { return d.getMicrId(o); }, 12,
         "UsbDevice::getMicrId receiveLinkMessage failed"},
        {"new id", [](UsbDevice& d, unsigned int* o) { return d.getNewDocID(o, nullptr); }, 14,
         "UsbDevice::getNewDocID receiveLinkMessage failed"},
        {"in pocket", [](UsbDevice& d, unsigned int* o) { return d.getInPocketID(o); }, 12,
         "UsbDevice::getInPocketID: receiveLinkMessage failed"},
        {"jam count", [](UsbDevice& d, unsigned int* o) { return d.getJamDocumentsNumber(o); }, 12,
         "UsbDevice::getJamDocumentsNumber receiveLinkMessage failed"},
        {"document length", [](UsbDevice& d, unsigned int* o) { return d.readDocumentLength(1, o); }, 12,
         "UsbDevice::readDocumentLength: receiveLinkMessage failed"},
        {"photocells", [](UsbDevice& d, unsigned int* o) { return d.getPhotosStatus(o); }, 11, nullptr},
        {"jumpers", [](UsbDevice& d, unsigned int* o) { return d.getJumperStatus(o); }, 9,
         "UsbDevice::getJumperStatus receiveLinkMessage failed"},
        {"inputs", [](UsbDevice& d, unsigned int* o) { return d.getDigitalInputsStatus(o); }, 9,
         "UsbDevice::getDigitalInputsStatus receiveLinkMessage failed"},
        {"voltage", [](UsbDevice& d, unsigned int* o) { return d.getPowerVoltage(2, o); }, 10,
         "UsbDevice::getPowerVoltage receiveLinkMessage failed"},
        {"photocell dac", [](UsbDevice& d, unsigned int* o) { return d.getPhotocellDAC(1, o); }, 9,
         "UsbDevice::getPhotocellDAC receiveLinkMessage failed"},
        {"firmware", [](UsbDevice& d, unsigned int* o) {
             char text[40] = "kept";
             int ok = d.readFwVersion(text, o);
             EXPECT_STREQ(text, "kept");
             return ok;
         }, 40, "UsbDevice::readFwVersion: receiveLinkMessage failed"},
    };
    for (const Case& row : cases) {
        for (int delta : {-1, +1}) {
            answerLength = row.length + delta;
            logCapture.clear();
            unsigned int output = 0xDEADBEEF;
            EXPECT_EQ(row.call(scanner, &output), 0) << row.name << delta;
            EXPECT_EQ(output, 0xDEADBEEFu) << row.name << delta;
            EXPECT_TRUE(logCapture.contains("UsbDevice::receiveLinkMessage: readControl failed. ")) << row.name;
            if (row.line != nullptr) {
                EXPECT_TRUE(logCapture.contains(row.line)) << row.name;
            }
        }
    }
    answerLength = 31;
    _JamDocumentData jam;
    std::memset(&jam, 0x77, sizeof(jam));
    EXPECT_FALSE(scanner.getJamDocumentData(1, &jam));
    EXPECT_EQ(jam.field1, 0x77);
    answerLength = 55;
    _AParameter parameter;
    std::memset(&parameter, 0x77, sizeof(parameter));
    EXPECT_FALSE(scanner.getSorterParameter(1, &parameter));
    EXPECT_EQ(parameter.value, 0x7777);
}

TEST_F(LinkProtocol, FirmwareTextWithoutItsNulInReachIsRefused) {
    unsigned int version = 0x11111111;
    char text[40] = "kept";
    answerData = Bytes(35, 'x'); // no NUL within bytes 5..35
    EXPECT_FALSE(scanner.readFwVersion(text, &version));
    EXPECT_EQ(version, 0x11111111u);
    EXPECT_STREQ(text, "kept");
    EXPECT_TRUE(logCapture.contains("UsbDevice::readFwVersion: unexpected error"));
    // The NUL at byte 35: the version fills the answer's last four bytes.
    scanner.setResponder([](const Bytes&) {
        Bytes answer = {0x74, 0x02, 0x00, 22, 0x30};
        for (int i = 0; i < 30; ++i)
            answer.push_back('y');
        for (uint8_t byte : {0, 2, 6, 0, 0})
            answer.push_back(byte);
        return answer;
    });
    ASSERT_TRUE(scanner.readFwVersion(text, &version));
    EXPECT_EQ(std::string(text), std::string(30, 'y'));
    EXPECT_EQ(version, 0x02060000u);
}

TEST_F(LinkProtocol, LastUsbErrorStaysAfterAFailedControlRead) {
    EXPECT_EQ(scanner.getErrorCode(), 0u);
    answerLength = 11;
    unsigned int value = 0;
    EXPECT_FALSE(scanner.readSorterStatus(&value));
    EXPECT_EQ(scanner.getErrorCode(), 350u);
    answerLength = 0;
    EXPECT_TRUE(scanner.readSorterStatus(&value));
    EXPECT_TRUE(scanner.setPocket(1, 1));
    EXPECT_EQ(scanner.getErrorCode(), 350u);
    scanner.failRequest(19);
    EXPECT_FALSE(scanner.setPocket(1, 1));
    EXPECT_EQ(scanner.getErrorCode(), 349u);
    EXPECT_TRUE(logCapture.contains("UsbDevice::sendLinkMessage: writeControl. Failed."));
    EXPECT_TRUE(logCapture.contains("UsbDevice::setPocket: sendLinkMessage failed"));
}

TEST_F(LinkProtocol, RefusedArgumentsSendNothing) {
    unsigned int value = 0;
    EXPECT_FALSE(scanner.getPowerVoltage(253, &value));
    EXPECT_FALSE(scanner.getPowerVoltage(255, &value));
    EXPECT_FALSE(scanner.motorCommand(5, 1));
    EXPECT_TRUE(logCapture.contains("UsbDevice::motorCommand: invalid parameter detected. Failed"));
    EXPECT_FALSE(scanner.calibMotorCommand(1, 1, 0, 5));
    EXPECT_FALSE(scanner.calibMotorCommand(0, 1, 0, 10000));
    EXPECT_FALSE(scanner.calibMotorCommand(5, 1, 0, 1000));
    EXPECT_FALSE(scanner.getPhotosStatus(nullptr));
    EXPECT_TRUE(logCapture.contains("UsbDevice::getPhotosStatus: bad parameter"));
    EXPECT_TRUE(scanner.requests().empty());
    // The layer's own refusals leave the last transport error as it was.
    EXPECT_EQ(scanner.getErrorCode(), 0u);
}

TEST_F(LinkProtocol, FreeTrackPollsUntilTheTrackIsFree) {
    tolvan::test::FakeClock clock;
    // Bit 25 never shows: 20 status reads, 20 pauses of 500 ms, then failure.
    answerData = {0, 0, 0, 0};
    unsigned int status = 0x55, previous = 0, error = 0;
    const unsigned int before = clock.now();
    EXPECT_FALSE(scanner.freeTrack(1, &status, &previous, &error));
    EXPECT_EQ(clock.sleeps(), 20);
    EXPECT_EQ(clock.now() - before, 20u * 500);
    EXPECT_EQ(answerLengths().size(), 20u);
    EXPECT_TRUE(logCapture.contains("UsbDevice::freeTrack() failed"));

    // Bit 25 at once with the error word 2: one status read, one error read, no pause.
    scanner.clearRequests();
    scanner.setResponder([](const Bytes& frame) {
        Bytes word = frame[3] == 2 ? Bytes{0, 0, 0, 0x02} : Bytes{2, 0, 0, 0};
        return LinkAnswer(word, 12, frame[3]);
    });
    status = 0x55;
    EXPECT_FALSE(scanner.freeTrack(1, &status, &previous, &error));
    EXPECT_EQ(clock.sleeps(), 20);
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(previous, 0x55u);
    EXPECT_EQ(status, 0x02000000u);
    auto frames = scanner.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1][3], 2);
    EXPECT_EQ(frames[2][3], 6);
}

TEST_F(LinkProtocol, RestoringDefaultsStopsAtTheFirstFailure) {
    scanner.setResponder([](const Bytes& frame) {
        Bytes data(48, 0);
        data[42] = 0;
        data[43] = uint8_t(10 + frame[6]); // default value 10 + id
        Bytes answer = LinkAnswer(data, 56, 4);
        if (frame[6] == 3)
            answer[4] = '9';
        return answer;
    });
    EXPECT_FALSE(scanner.restoreDefaultSorterParameters());
    EXPECT_TRUE(logCapture.contains("UsbDevice::restoreDefaultSorterParameters: getSorterParameter.Failed"));
    auto frames = scanner.frames();
    ASSERT_EQ(frames.size(), 7u); // ids 0..2 read and written, id 3 read
    for (int id = 0; id < 3; ++id) {
        EXPECT_EQ(Hex(frames[2 * id]), Hex(Frame(0x72, 4, 1, {uint8_t(id), 0})));
        EXPECT_EQ(Hex(frames[2 * id + 1]), Hex(Frame(0x74, 5, 1, {uint8_t(id), 0, uint8_t(10 + id), 0})));
    }
    scanner.clearRequests();
    scanner.setResponder([](const Bytes&) { return LinkAnswer(Bytes(48, 0), 56, 4); });
    EXPECT_TRUE(scanner.restoreDefaultSorterParameters());
    EXPECT_EQ(scanner.frames().size(), 14u);
}

TEST_F(LinkProtocol, AFailedSendOrReceiveAnswersZeroWithTheOperationsOwnLine) {
    struct Case {
        const char* name;
        std::function<int(UsbDevice&, unsigned int*)> call;
        const char* sendLine;    // after a failed request 19
        const char* receiveLine; // after a failed request 20, null for a command
    };
    const Case cases[] = {
        {"feed", [](UsbDevice& d, unsigned int*) { return d.feedDocument(1, 2, 3, 4, 5, 6, 7, 1); },
         "UsbDevice::feedDocument: sendLinkMessage failed", nullptr},
        {"set pocket", [](UsbDevice& d, unsigned int*) { return d.setPocket(1, 2); },
         "UsbDevice::setPocket: sendLinkMessage failed", nullptr},
        {"status", [](UsbDevice& d, unsigned int* o) { return d.readSorterStatus(o); },
         "UsbDevice::readSorterStatus: sendLinkMessage failed", "UsbDevice::readSorterStatus: receiveLinkMessage failed"},
        {"free track", [](UsbDevice& d, unsigned int* o) { unsigned int p = 0, e = 0; return d.freeTrack(1, o, &p, &e); },
         "UsbDevice::freeTrack: sendLinkMessage failed", "UsbDevice::freeTrack() failed"},
        {"get parameter", [](UsbDevice& d, unsigned int*) { _AParameter p; return d.getSorterParameter(1, &p); },
         "UsbDevice::getSorterParameter: sendLinkMessage. Failed",
         "UsbDevice::getSorterParameter: receiveLinkMessage. Failed"},
        {"send parameter", [](UsbDevice& d, unsigned int*) { return d.sendSorterParameter(1, 2); },
         "UsbDevice::setSorterParameter: sendLinkMessage. Failed", nullptr},
        {"restore", [](UsbDevice& d, unsigned int*) { return d.restoreDefaultSorterParameters(); },
         "UsbDevice::restoreDefaultSorterParameters: getSorterParameter.Failed",
         "UsbDevice::restoreDefaultSorterParameters: getSorterParameter.Failed"},
        {"error", [](UsbDevice& d, unsigned int* o) { return d.readSorterError(o); },
         "UsbDevice::readSorterError sendLinkMessage failed", "UsbDevice::readSorterError receiveLinkMessage failed"},
        {"image size", [](UsbDevice& d, unsigned int* o) { return d.readImageSize(1, o, 0, 0); },
         "UsbDevice::readImgageSize: sendLinkMessage failed", "UsbDevice::readImgageSize: receiveLinkMessage failed"},
        {"micr size", [](UsbDevice& d, unsigned int* o) { return d.readMicrSize(o, 0); },
         "UsbDevice::readMicrSize sendLinkMessage failed", "UsbDevice::readMicrSize: receiveLinkMessage failed"},
        {"data id", [](UsbDevice& d, unsigned int* o) { return d.getDataID(1, o, o); },
         "UsbDevice::getDataID: sendLinkMessage failed", "UsbDevice::getDataID: receiveLinkMessage failed"},
        {"micr id", [](UsbDevice& d, unsigned int* o) { return d.getMicrId(o); },
         "UsbDevice::getMicrId sendLinkMessage failed", "UsbDevice::getMicrId receiveLinkMessage failed"},
        {"new id", [](UsbDevice& d, unsigned int* o) { return d.getNewDocID(o, nullptr); },
         "UsbDevice::getNewDocID sendLinkMessage failed", "UsbDevice::getNewDocID receiveLinkMessage failed"},
        {"in pocket", [](UsbDevice& d, unsigned int* o) { return d.getInPocketID(o); },
         "UsbDevice::getInPocketID: sendLinkMessage failed", "UsbDevice::getInPocketID: receiveLinkMessage failed"},
        {"jam count", [](UsbDevice& d, unsigned int* o) { return d.getJamDocumentsNumber(o); },
         "UsbDevice::getJamDocumentsNumber sendLinkMessage failed",
         "UsbDevice::getJamDocumentsNumber receiveLinkMessage failed"},
        {"jam data", [](UsbDevice& d, unsigned int*) { _JamDocumentData j; return d.getJamDocumentData(1, &j); },
         "UsbDevice::getJamDocumentData sendLinkMessage failed",
         "UsbDevice::getJamDocumentData receiveLinkMessage failed"},
        {"document length", [](UsbDevice& d, unsigned int* o) { return d.readDocumentLength(1, o); },
         "UsbDevice::readDocumentLength: sendLinkMessage failed",
         "UsbDevice::readDocumentLength: receiveLinkMessage failed"},
        {"firmware align", [](UsbDevice& d, unsigned int*) { return d.firmwareSwitchAlign(); },
         "UsbDevice::firmwareSwitchAlign: sendLinkMessage failed", nullptr},
        {"printer align", [](UsbDevice& d, unsigned int*) { return d.printerSwitchAlign(); },
         "UsbDevice::printerSwitchAlign sendLinkMessage failed", nullptr},
        {"host disconnection", [](UsbDevice& d, unsigned int*) { return d.hostDisconnection(); },
         "UsbDevice::hostDisconnection sendLinkMessage failed", nullptr},
        {"jumpers", [](UsbDevice& d, unsigned int* o) { return d.getJumperStatus(o); },
         "UsbDevice::getJumperStatus sendLinkMessage failed", "UsbDevice::getJumperStatus receiveLinkMessage failed"},
        {"inputs", [](UsbDevice& d, unsigned int* o) { return d.getDigitalInputsStatus(o); },
         "UsbDevice::getDigitalInputsStatus sendLinkMessage failed",
         "UsbDevice::getDigitalInputsStatus receiveLinkMessage failed"},
        {"voltage", [](UsbDevice& d, unsigned int* o) { return d.getPowerVoltage(1, o); },
         "UsbDevice::getPowerVoltage sendLinkMessage failed", "UsbDevice::getPowerVoltage receiveLinkMessage failed"},
        {"capture", [](UsbDevice& d, unsigned int*) { return d.captureImage(1, 1); },
         "UsbDevice::captureImage sendLinkMessage failed", nullptr},
        {"solenoid", [](UsbDevice& d, unsigned int*) { return d.solenoidCommand(1); },
         "UsbDevice::solenoidCommand sendLinkMessage failed", nullptr},
        {"led", [](UsbDevice& d, unsigned int*) { return d.ledCommand(1); },
         "UsbDevice::ledCommand sendLinkMessage failed", nullptr},
        {"motor", [](UsbDevice& d, unsigned int*) { return d.motorCommand(1, 1); },
         "UsbDevice::motorCommand: sendLinkMessage failed", nullptr},
        {"calibration motor", [](UsbDevice& d, unsigned int*) { return d.calibMotorCommand(1, 1, 0, 1000); },
         "UsbDevice::calibMotorCommand sendLinkMessage failed", nullptr},
        {"photocell dac", [](UsbDevice& d, unsigned int*) { return d.setPhotocellDAC(1, 2); },
         "UsbDevice::setPhotocellDAC sendLinkMessage failed", nullptr},
        {"get photocell dac", [](UsbDevice& d, unsigned int* o) { return d.getPhotocellDAC(1, o); },
         "UsbDevice::getPhotocellDAC sendLinkMessage failed", "UsbDevice::getPhotocellDAC receiveLinkMessage failed"},
        {"firmware version", [](UsbDevice& d, unsigned int* o) { char text[40] = "kept"; return d.readFwVersion(text, o); },
         "UsbDevice::readFwVersion: sendLinkMessage failed", "UsbDevice::readFwVersion: receiveLinkMessage failed"},
        {"compensation tables", [](UsbDevice& d, unsigned int*) { return d.loadCompensationTables(); },
         "UsbDevice::loadCompensationTables sendLinkMessage failed", nullptr},
    };
    tolvan::test::FakeClock clock;
    for (const Case& row : cases) {
        for (uint8_t failing : {uint8_t(19), uint8_t(20)}) {
            const char* line = failing == 19 ? row.sendLine : row.receiveLine;
            if (line == nullptr)
                continue;
            scanner.failRequest(failing);
            logCapture.clear();
            scanner.clearRequests();
            unsigned int output = 0xDEADBEEF;
            EXPECT_EQ(row.call(scanner, &output), 0) << row.name << " " << int(failing);
            EXPECT_EQ(output, 0xDEADBEEFu) << row.name << " " << int(failing);
            EXPECT_TRUE(logCapture.contains(std::string("-> ERROR  : ") + line)) << row.name << " " << int(failing);
            EXPECT_TRUE(logCapture.contains(failing == 19 ? "UsbDevice::sendLinkMessage: writeControl. Failed."
                                                          : "UsbDevice::receiveLinkMessage: readControl failed. "))
                << row.name;
            // Nothing follows a failed send.
            if (failing == 19) {
                EXPECT_EQ(scanner.requests().size(), 1u) << row.name;
            }
            scanner.failRequest(failing, false);
        }
    }
    // The photocell request answers 0 without a line of its own.
    for (uint8_t failing : {uint8_t(19), uint8_t(20)}) {
        scanner.failRequest(failing);
        logCapture.clear();
        unsigned int output = 0xDEADBEEF;
        EXPECT_EQ(scanner.getPhotosStatus(&output), 0);
        EXPECT_EQ(output, 0xDEADBEEFu);
        EXPECT_EQ(logCapture.count("UsbDevice::getPhotosStatus"), 0u);
        scanner.failRequest(failing, false);
    }
}
