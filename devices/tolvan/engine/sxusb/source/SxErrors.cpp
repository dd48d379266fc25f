// Texts of the SX error codes, device states and sorter error words.

#include "SxErrors.h"

#include <cstdio>
#include <cstring>

namespace SXEngine {

namespace {

struct CodeText {
    unsigned long code;
    const char* text;
};

constexpr CodeText kApiTexts[] = {
    {0, "API Error: None"},
    {257, "API Error: Create Device Failure"},
    {258, "API Error: Bridge Thread Failure"},
    {259, "API Error: Polling Thread Failure"},
    {260, "API Error: Compression Thread Failure"},
    {261, "API Error: Generic OCR error"},
    {262, "API Error: The OCR font is not available or OCR engine is not enabled"},
    {263, "API Error: Buffers Allocation Failure"},
    {264, "API Error: No USB Port Available"},
    {265, "API Error: LOG Failure"},
    {266, "API Error: Invalid Device ID"},
    {267, "API Error: Invalid Device Object"},
    {268, "API Error: Invalid Parameters"},
    {269, "API Error: Invalid function call in this state"},
    {270, "API Error: Device Object Error"},
    {271, "API Error: USB Communication Failure"},
    {272, "API Error: FPGA Programming Failure"},
    {273, "API Error: E2PROM Write Failure"},
    {274, "API Error: E2PROM Read Failure"},
    {275, "API Error: Set Time LEDs Failure"},
    {276, "API Error: Set Gains Failure"},
    {277, "API Error: Set Offsets Failure"},
    {278, "API Error: Serial Port Error"},
    {279, "API Error: Send Command Through Serial Port"},
    {280, "API Error: Not Available Device"},
    {281, "API Error: Transfer Thread Failure"},
    {282, "API Error: Internal error"},
    {283, "API Error: IQA"},
    {284, "API Error: Function support is not available"},
    {285, "API Error: IQA Engine Not Enabled"},
};

constexpr CodeText kDeviceTexts[] = {
    {0, "Device Error: None"},
    {287, "Device Error: Unknown sorter error"},
    {288, "Device Error: USB communication failure"},
    {289, "Device Error: USB receive CRC failure"},
    {290, "Device Error: Wait Document Feed Down timeout"},
    {291, "Device Error: Wait Last Document Pocketed Timeout"},
    {292, "Device Error: Read Sorter Status failure"},
    {293, "Device Error: Sorter Error Pending - Photocells Callibration Failure or Jam Document"},
    {294, "Device Error: Communication Failure Reported By Sorter"},
    {295, "Device Error: Feed Failure"},
    {296, "Device Error: Full Pocket"},
    {297, "Device Error: Safety: Cover Opened"},
    {298, "Device Error: Failure Reading Last Document Pocketed ID"},
    {299, "Device Error: Feed Document Failure"},
    {300, "Device Error: Feeding Command Failure Due to a Document in the Track"},
    {301, "Device Error: Set Pocket Failure"},
    {302, "Device Error: Gate Last Document ID Failure"},
    {303, "Device Error: Failure Reading MICR Waveform Size"},
    {304, "Device Error: Read MICR Waveform Chunk Failure"},
    {305, "Device Error: Different Returned MICR Size"},
    {306, "Device Error: MICR Buffer Overflow"},
    {307, "Device Error: MICR failure"},
    {308, "Device Error: Acquisition Error"},
    {309, "Device Error: Compression Error"},
    {310, "Device Error: Read Sorter Error Failure"},
    {311, "Device Error: Failure Creating Compensation Tables"},
    {313, "Device Error: Not enabled device "},
    {314, "Device Error: Failure loading OCR engine"},
    {315, "Device Error: USB connection timeout"},
    {316, "Device Error: Feeder Empty"},
    {317, "Device Error: Failed Free Track"},
    {318, "Device Error: Software overload"},
    {319, "Device Error: Standby"},
    {320, "Device Error: Not compatible MSX firmware"},
    {321, "Device Error: Invalid Send Printer sequence"},
    {323, "Device Error: Wrong device parameters"},
    {324, "The feeder has reached docs limitation"},
    {325, "The device is waiting for feeder empty because has reached docs limitation"},
    {326, "The feeder limit is reset"},
    {328, "The scanners are not calibrated"},
    {337, "Ultrasonic DFD Self-Test failed"},
    {338, "EnableFranking call missing"},
    {339, "Franking failed"},
};

constexpr CodeText kUsbTexts[] = {
    {0, "USB Error: None"},
    {341, "USB Error: Invalid Device name"},
    {342, "USB Error: Open Driver"},
    {343, "USB Error: Close Driver"},
    {344, "USB Error: Get Pipe Info"},
    {345, "USB Error: Get Device Descriptor"},
    {346, "USB Error: Device Io Control"},
    {347, "USB Error: Write Bulk Pipe"},
    {348, "USB Error: Read Bulk Pipe"},
    {349, "USB Error: Write Control Pipe"},
    {350, "USB Error: Read Control Pipe"},
    {351, "USB Error: Get Link State"},
    {352, "USB Error: Send Link Message"},
    {353, "USB Error: Receive Link Message"},
    {354, "USB Error: Program FPGA Failure"},
    {355, "USB Error: Check FPGA Programming Done Failure"},
    {356, "USB Error: Write E2PROM Failure"},
    {357, "USB Error: Read E2PROM Failure"},
    {358, "USB Error: Set Time LEDs Failure"},
    {359, "USB Error: Set Gains Failure"},
    {360, "USB Error: Set Offsets Failure"},
    {361, "USB Error: Write DMA Bulk Pipe"},
    {362, "USB Error: Read DMA Bulk Pipe - parameter"},
    {363, "USB Error: Read DMA Bulk Pipe - setup"},
    {364, "USB Error: Read DMA Bulk Pipe - phase1"},
    {365, "USB Error: Read DMA Bulk Pipe - phase2"},
    {366, "USB Error: Read DMA Bulk Pipe - clear"},
    {369, "USB Error: Set DPM Failure"},
    {373, "USB Error: Device not found"},
    {374, "USB Error: Internal error"},
};

constexpr const char* kStateTexts[] = {"ShutDown",    "StartingUp", "ShuttingDown",       "ChangeParameters",
                                       "ChangingParameters", "OnLine", "OffLine", "Standby",
                                       "Feeding",     "ExceptionInProgress", "Locked"};

constexpr const char* kPeripheralTexts[] = {
    "GENERAL", "COMMUNICATION", "READER_MODULE", "ENCODER_MODULE", "SORTER_MODULE",
    "MICR_DEVICE", "IMAGE", "PRINTER1", "PRINTER2", "ENCODING_DEVICE",
    "IMAGE2", "DROP_STATION", "OCR", "BARCODE", "MOTOR"};

constexpr const char* kTransportTexts[] = {
    nullptr,           "ERR_DOC_LOST",     "ERR_DOC_LENGTH",   "ERR_DOC_FEED",       "ERR_FREE_TRACK",
    "ERR_DOC_DEST",    "ERR_FULL_POCKET",  "ERR_OPEN_POCKET",  "ERR_DOUBLE_FEEDING", "ERR_DEFAULT_POCKET",
    "ERR_BUSY_PHOTO",  "ERR_PRINTER",      "ERR_IMAGE",        "ERR_BUFFER_BUSY",    nullptr,
    nullptr,           nullptr,            nullptr,            "ERR_FRANKING",       nullptr,
    "ERR_TWO_DOC_FEED", "ERR_V1_REPOCKETING"};

int WriteText(const char* text, char* buffer, int size) {
    if (buffer == nullptr)
        return 0;
    if (size <= 0)
        return 1;
    size_t room = size_t(size) - 1;
    size_t length = std::strlen(text);
    if (length > room)
        length = room;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return 1;
}

template <size_t N>
const char* Lookup(const CodeText (&table)[N], unsigned long code, const char* fallback) {
    for (const CodeText& row : table)
        if (row.code == code)
            return row.text;
    return fallback;
}

// Appends as far as room is left before the buffer's last byte.
void Append(char* buffer, int size, const char* text) {
    size_t used = std::strlen(buffer);
    size_t room = size_t(size) - 1;
    if (used >= room)
        return;
    size_t length = std::strlen(text);
    if (length > room - used)
        length = room - used;
    std::memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
}

} // namespace

int apiErrCodeToString(unsigned long code, char* buffer, int size) {
    return WriteText(Lookup(kApiTexts, code, "Invalid API Error"), buffer, size);
}

int deviceErrCodeToString(unsigned long code, char* buffer, int size) {
    return WriteText(Lookup(kDeviceTexts, code, "Invalid DEVICE Error"), buffer, size);
}

int usbErrCodeToString(unsigned long code, char* buffer, int size) {
    return WriteText(Lookup(kUsbTexts, code, "Invalid USBs Error"), buffer, size);
}

int utilsErrCodeToString(unsigned long code, char* buffer, int size) {
    if (code >= 256 && code <= 285)
        return apiErrCodeToString(code, buffer, size);
    if (code >= 286 && code <= 339)
        return deviceErrCodeToString(code, buffer, size);
    if (code >= 340 && code <= 374)
        return usbErrCodeToString(code, buffer, size);
    return WriteText("Invalid Error Code", buffer, size);
}

int deviceStateCodeToString(unsigned int state, char* buffer, int size) {
    const char* text = state < sizeof(kStateTexts) / sizeof(kStateTexts[0]) ? kStateTexts[state] : "Unknown state";
    return WriteText(text, buffer, size);
}

const char* PeripheralStr(unsigned int peripheral) {
    if (peripheral < sizeof(kPeripheralTexts) / sizeof(kPeripheralTexts[0]))
        return kPeripheralTexts[peripheral];
    return "INVALID PERIPHERAL ERR";
}

const char* CommErrorStr(unsigned int code) {
    switch (code) {
    case 1: return "ERR_CHECKSUM";
    case 2: return "ERR_UNKNOWN_CMD";
    case 4: return "ERR_DOC_ID";
    case 5: return "ERR_POCKET";
    case 6: return "ERR_SOURCE";
    case 7: return "ERR_PREV_POCKET";
    case 8: return "ERR_PARAM";
    default: return "INVALID COMM ERR";
    }
}

const char* PeripheralErrStr(unsigned int code) {
    return code == 1 ? "ERR_OPENED_COVER" : "INVALID PERIPHERAL ERR";
}

const char* TransportErrStr(unsigned int code) {
    if (code < sizeof(kTransportTexts) / sizeof(kTransportTexts[0]) && kTransportTexts[code] != nullptr)
        return kTransportTexts[code];
    return "INVALID TRANSPORT ERR";
}

int sorterErrCodeToString(unsigned int sorterError, char* buffer, int size) {
    if (buffer == nullptr)
        return 0;
    if (size <= 0)
        return 1;
    std::memset(buffer, 0, size_t(size) - 1);
    buffer[size - 1] = '\0';
    unsigned int errorClass = sorterError >> 24;
    unsigned int peripheral = (sorterError >> 16) & 0xFF;
    unsigned int code = (sorterError >> 8) & 0xFF;
    unsigned int jamPoint = sorterError & 0xFF;
    switch (errorClass) {
    case 0:
        Append(buffer, size, "ERR_GENERAL");
        break;
    case 1:
        Append(buffer, size, "ERR_COMM: Per=");
        Append(buffer, size, PeripheralStr(peripheral));
        Append(buffer, size, " Code=");
        Append(buffer, size, CommErrorStr(code));
        break;
    case 2:
        Append(buffer, size, "ERR_INIT");
        break;
    case 3:
        Append(buffer, size, "ERR_PERIPHERAL: Per=");
        Append(buffer, size, PeripheralStr(peripheral));
        Append(buffer, size, " Code=");
        Append(buffer, size, PeripheralErrStr(code));
        break;
    case 4: {
        char number[8];
        std::snprintf(number, sizeof(number), "%u", jamPoint);
        Append(buffer, size, "ERR_TRANSPORT: Per=");
        Append(buffer, size, PeripheralStr(peripheral));
        Append(buffer, size, " Jam Pt=");
        Append(buffer, size, number);
        Append(buffer, size, " Code=");
        Append(buffer, size, TransportErrStr(code));
        break;
    }
    default:
        Append(buffer, size, "Invalid error code");
        break;
    }
    buffer[size - 1] = '\0';
    return 1;
}

namespace {

// The bitwise form folded into a table of 256 steps; the results are the same.
struct Crc16Table {
    unsigned short values[256];
    constexpr Crc16Table() : values() {
        for (unsigned int byte = 0; byte < 256; ++byte) {
            unsigned int crc = byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
            values[byte] = static_cast<unsigned short>(crc);
        }
    }
};
constexpr Crc16Table kCrc16Table;

} // namespace

unsigned short UC_CRC16(const unsigned char* data, unsigned short length) {
    if (length == 0 || data == nullptr)
        return 0;
    unsigned int crc = 0xFFFF;
    for (unsigned int i = 0; i < length; ++i)
        crc = (crc >> 8) ^ kCrc16Table.values[(crc ^ data[i]) & 0xFF];
    return static_cast<unsigned short>(~crc & 0xFFFF);
}

} // namespace SXEngine
