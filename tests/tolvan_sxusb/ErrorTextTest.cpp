// The SX engine's texts of error codes, device states and sorter error words, and the checksum of
// link messages.

#include "SxErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace SXEngine;

namespace {

std::string Text(unsigned long code, int size = 256) {
    std::vector<char> buffer(size_t(size) + 1, '#');
    EXPECT_EQ(utilsErrCodeToString(code, buffer.data(), size), 1);
    return buffer.data();
}

struct CodeCase {
    unsigned long code;
    const char* text;
};

const CodeCase kEveryText[] = {
    {0, "Invalid Error Code"}, {255, "Invalid Error Code"}, {375, "Invalid Error Code"},
    {100000, "Invalid Error Code"}, {256, "Invalid API Error"},
    {257, "API Error: Create Device Failure"}, {258, "API Error: Bridge Thread Failure"},
    {259, "API Error: Polling Thread Failure"}, {260, "API Error: Compression Thread Failure"},
    {261, "API Error: Generic OCR error"},
    {262, "API Error: The OCR font is not available or OCR engine is not enabled"},
    {263, "API Error: Buffers Allocation Failure"}, {264, "API Error: No USB Port Available"},
    {265, "API Error: LOG Failure"}, {266, "API Error: Invalid Device ID"}, {267, "API Error: Invalid Device Object"},
    {268, "API Error: Invalid Parameters"}, {269, "API Error: Invalid function call in this state"},
    {270, "API Error: Device Object Error"}, {271, "API Error: USB Communication Failure"},
    {272, "API Error: FPGA Programming Failure"}, {273, "API Error: E2PROM Write Failure"},
    {274, "API Error: E2PROM Read Failure"}, {275, "API Error: Set Time LEDs Failure"},
    {276, "API Error: Set Gains Failure"}, {277, "API Error: Set Offsets Failure"},
    {278, "API Error: Serial Port Error"}, {279, "API Error: Send Command Through Serial Port"},
    {280, "API Error: Not Available Device"}, {281, "API Error: Transfer Thread Failure"},
    {282, "API Error: Internal error"}, {283, "API Error: IQA"},
    {284, "API Error: Function support is not available"}, {285, "API Error: IQA Engine Not Enabled"},
    {286, "Invalid DEVICE Error"}, {287, "Device Error: Unknown sorter error"},
    {288, "Device Error: USB communication failure"}, {289, "Device Error: USB receive CRC failure"},
    {290, "Device Error: Wait Document Feed Down timeout"},
    {291, "Device Error: Wait Last Document Pocketed Timeout"}, {292, "Device Error: Read Sorter Status failure"},
    {293, "Device Error: Sorter Error Pending - Photocells Callibration Failure or Jam Document"},
    {294, "Device Error: Communication Failure Reported By Sorter"}, {295, "Device Error: Feed Failure"},
    {296, "Device Error: Full Pocket"}, {297, "Device Error: Safety: Cover Opened"},
    {298, "Device Error: Failure Reading Last Document Pocketed ID"}, {299, "Device Error: Feed Document Failure"},
    {300, "Device Error: Feeding Command Failure Due to a Document in the Track"},
    {301, "Device Error: Set Pocket Failure"}, {302, "Device Error: Gate Last Document ID Failure"},
    {303, "Device Error: Failure Reading MICR Waveform Size"}, {304, "Device Error: Read MICR Waveform Chunk Failure"},
    {305, "Device Error: Different Returned MICR Size"}, {306, "Device Error: MICR Buffer Overflow"},
    {307, "Device Error: MICR failure"}, {308, "Device Error: Acquisition Error"},
    {309, "Device Error: Compression Error"}, {310, "Device Error: Read Sorter Error Failure"},
    {311, "Device Error: Failure Creating Compensation Tables"}, {312, "Invalid DEVICE Error"},
    {313, "Device Error: Not enabled device "}, {314, "Device Error: Failure loading OCR engine"},
    {315, "Device Error: USB connection timeout"}, {316, "Device Error: Feeder Empty"},
    {317, "Device Error: Failed Free Track"}, {318, "Device Error: Software overload"},
    {319, "Device Error: Standby"}, {320, "Device Error: Not compatible MSX firmware"},
    {321, "Device Error: Invalid Send Printer sequence"}, {322, "Invalid DEVICE Error"},
    {323, "Device Error: Wrong device parameters"}, {324, "The feeder has reached docs limitation"},
    {325, "The device is waiting for feeder empty because has reached docs limitation"},
    {326, "The feeder limit is reset"}, {327, "Invalid DEVICE Error"}, {328, "The scanners are not calibrated"},
    {329, "Invalid DEVICE Error"}, {330, "Invalid DEVICE Error"}, {331, "Invalid DEVICE Error"},
    {336, "Invalid DEVICE Error"}, {337, "Ultrasonic DFD Self-Test failed"}, {338, "EnableFranking call missing"},
    {339, "Franking failed"}, {340, "Invalid USBs Error"}, {341, "USB Error: Invalid Device name"},
    {342, "USB Error: Open Driver"}, {343, "USB Error: Close Driver"}, {344, "USB Error: Get Pipe Info"},
    {345, "USB Error: Get Device Descriptor"}, {346, "USB Error: Device Io Control"},
    {347, "USB Error: Write Bulk Pipe"}, {348, "USB Error: Read Bulk Pipe"}, {349, "USB Error: Write Control Pipe"},
    {350, "USB Error: Read Control Pipe"}, {351, "USB Error: Get Link State"},
    {352, "USB Error: Send Link Message"}, {353, "USB Error: Receive Link Message"},
    {354, "USB Error: Program FPGA Failure"}, {355, "USB Error: Check FPGA Programming Done Failure"},
    {356, "USB Error: Write E2PROM Failure"}, {357, "USB Error: Read E2PROM Failure"},
    {358, "USB Error: Set Time LEDs Failure"}, {359, "USB Error: Set Gains Failure"},
    {360, "USB Error: Set Offsets Failure"}, {361, "USB Error: Write DMA Bulk Pipe"},
    {362, "USB Error: Read DMA Bulk Pipe - parameter"}, {363, "USB Error: Read DMA Bulk Pipe - setup"},
    {364, "USB Error: Read DMA Bulk Pipe - phase1"}, {365, "USB Error: Read DMA Bulk Pipe - phase2"},
    {366, "USB Error: Read DMA Bulk Pipe - clear"}, {367, "Invalid USBs Error"}, {368, "Invalid USBs Error"},
    {369, "USB Error: Set DPM Failure"}, {370, "Invalid USBs Error"}, {372, "Invalid USBs Error"},
    {373, "USB Error: Device not found"}, {374, "USB Error: Internal error"},
};

} // namespace

TEST(SxErrorTexts, EveryCodeGivesItsTextThroughTheOneEntry) {
    for (const CodeCase& row : kEveryText)
        EXPECT_EQ(Text(row.code), row.text) << "code " << row.code;
}

TEST(SxErrorTexts, RangeFunctionsGiveTheirNoneTextForZero) {
    char buffer[64];
    apiErrCodeToString(0, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "API Error: None");
    deviceErrCodeToString(0, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "Device Error: None");
    usbErrCodeToString(0, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "USB Error: None");
    usbErrCodeToString(288, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "Invalid USBs Error");
}

TEST(SxErrorTexts, ShortBufferGetsACutTerminatedText) {
    EXPECT_EQ(Text(266, 10), "API Error");
    EXPECT_EQ(Text(313, 1), "");
    char untouched[4] = {'x', 'y', 'z', 0};
    EXPECT_EQ(utilsErrCodeToString(266, untouched, 0), 1);
    EXPECT_EQ(utilsErrCodeToString(266, untouched, -5), 1);
    EXPECT_STREQ(untouched, "xyz");
    EXPECT_EQ(utilsErrCodeToString(266, nullptr, 10), 0);
    EXPECT_EQ(deviceStateCodeToString(1, nullptr, 10), 0);
    EXPECT_EQ(sorterErrCodeToString(1, nullptr, 10), 0);
}

TEST(SxErrorTexts, DeviceStatesHaveTheirNames) {
    const char* names[] = {"ShutDown", "StartingUp", "ShuttingDown", "ChangeParameters", "ChangingParameters",
                           "OnLine", "OffLine", "Standby", "Feeding", "ExceptionInProgress", "Locked"};
    char buffer[32];
    for (unsigned int state = 0; state < 11; ++state) {
        ASSERT_EQ(deviceStateCodeToString(state, buffer, sizeof(buffer)), 1);
        EXPECT_STREQ(buffer, names[state]);
    }
    deviceStateCodeToString(11, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "Unknown state");
}

TEST(SxErrorTexts, SorterErrorWordsDecodeIntoOneLine) {
    struct {
        unsigned int word;
        const char* line;
    } cases[] = {
        {0x04030502, "ERR_TRANSPORT: Per=ENCODER_MODULE Jam Pt=2 Code=ERR_DOC_DEST"},
        {0x01010100, "ERR_COMM: Per=COMMUNICATION Code=ERR_CHECKSUM"},
        {0x03070100, "ERR_PERIPHERAL: Per=PRINTER1 Code=ERR_OPENED_COVER"},
        {0x00FFFFFF, "ERR_GENERAL"},
        {0x02123456, "ERR_INIT"},
        {0x05000000, "Invalid error code"},
        {0xFF000000, "Invalid error code"},
        {0x01140300, "ERR_COMM: Per=INVALID PERIPHERAL ERR Code=INVALID COMM ERR"},
        {0x040E15FF, "ERR_TRANSPORT: Per=MOTOR Jam Pt=255 Code=ERR_V1_REPOCKETING"},
        {0x04001600, "ERR_TRANSPORT: Per=GENERAL Jam Pt=0 Code=INVALID TRANSPORT ERR"},
        {0x03000200, "ERR_PERIPHERAL: Per=GENERAL Code=INVALID PERIPHERAL ERR"},
    };
    for (const auto& row : cases) {
        char buffer[128];
        std::memset(buffer, '#', sizeof(buffer));
        ASSERT_EQ(sorterErrCodeToString(row.word, buffer, sizeof(buffer)), 1);
        EXPECT_STREQ(buffer, row.line) << std::hex << row.word;
    }
    char small[12];
    sorterErrCodeToString(0x04030502, small, sizeof(small));
    EXPECT_STREQ(small, "ERR_TRANSPO");
}

TEST(SxErrorTexts, TransportAndCommunicationTablesHaveGaps) {
    EXPECT_STREQ(TransportErrStr(0), "INVALID TRANSPORT ERR");
    for (unsigned int code : {14u, 15u, 16u, 17u, 19u, 22u, 255u})
        EXPECT_STREQ(TransportErrStr(code), "INVALID TRANSPORT ERR") << code;
    EXPECT_STREQ(TransportErrStr(18), "ERR_FRANKING");
    EXPECT_STREQ(TransportErrStr(20), "ERR_TWO_DOC_FEED");
    EXPECT_STREQ(CommErrorStr(3), "INVALID COMM ERR");
    EXPECT_STREQ(CommErrorStr(8), "ERR_PARAM");
    EXPECT_STREQ(PeripheralStr(15), "INVALID PERIPHERAL ERR");
    EXPECT_STREQ(PeripheralStr(11), "DROP_STATION");
}

namespace {

unsigned short BitwiseCrc(const unsigned char* data, size_t length) {
    unsigned int crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = ((crc ^ byte) & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
            byte >>= 1;
        }
    }
    return static_cast<unsigned short>(crc ^ 0xFFFF);
}

} // namespace

TEST(LinkChecksum, MatchesTheCatalogueAndTheBitwiseForm) {
    const unsigned char check[] = "123456789";
    EXPECT_EQ(UC_CRC16(check, 9), 0x906E);
    EXPECT_EQ(UC_CRC16(check, 0), 0x0000);
    std::vector<unsigned char> bytes(300);
    unsigned int seed = 7;
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(seed >> 16);
    }
    for (size_t length = 0; length <= bytes.size(); length += 7)
        EXPECT_EQ(UC_CRC16(bytes.data(), static_cast<unsigned short>(length)),
                  length == 0 ? 0 : BitwiseCrc(bytes.data(), length))
            << length;
    // Only the first length bytes count, wherever they lie.
    std::vector<unsigned char> copy(bytes.begin() + 10, bytes.begin() + 40);
    copy.push_back(0xAA);
    EXPECT_EQ(UC_CRC16(copy.data(), 30), UC_CRC16(bytes.data() + 10, 30));
}
