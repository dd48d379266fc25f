// Link frames, the ink-jet buffer frame and the parsers of link answers. Answers come from the
// scanner: every parser checks the count first and reads nothing beyond it.

#include "SxErrors.h"
#include "UsbDevice.h"

#include <cstring>

namespace SXEngine {

void UsbSetupPacket::fill(int hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
    m_Bytes[0] = hostToDevice ? 0x40 : 0xC0;
    m_Bytes[1] = request;
    m_Bytes[2] = uint8_t(value);
    m_Bytes[3] = uint8_t(value >> 8);
    m_Bytes[4] = uint8_t(index);
    m_Bytes[5] = uint8_t(index >> 8);
    m_Bytes[6] = uint8_t(length);
    m_Bytes[7] = uint8_t(length >> 8);
}

void UsbSetupPacket::copyToByteArray(unsigned char* bytes) const {
    std::memcpy(bytes, m_Bytes, sizeof(m_Bytes));
}

namespace Link {

namespace {

uint32_t Le32(const unsigned char* p) {
    return cmnUSBToHostLong(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) {
    return cmnUSBToHostShort(uint16_t(p[0] | p[1] << 8));
}

} // namespace

unsigned int buildFrame(unsigned char* frame, unsigned char marker, unsigned char code, unsigned char frameClass,
                        const unsigned char* data, unsigned int count, unsigned char lengthByte) {
    if (count > 255)
        count = 255;
    frame[0] = marker;
    frame[1] = 0x02;
    frame[2] = 0x00;
    frame[3] = code;
    frame[4] = frameClass;
    frame[5] = lengthByte;
    if (count > 0)
        std::memcpy(frame + 6, data, count);
    unsigned short crc = UC_CRC16(frame + 1, static_cast<unsigned short>(count + 5));
    frame[6 + count] = uint8_t(crc);
    frame[7 + count] = uint8_t(crc >> 8);
    frame[8 + count] = 0x03;
    return count + 9;
}

unsigned int buildInkjetBufferFrame(unsigned char* frame, unsigned int index, unsigned int value) {
    static const char kDigits[] = "0123456789ABCDEF";
    frame[0] = 0x54;
    frame[1] = 0x02;
    frame[2] = uint8_t(index);
    for (int digit = 0; digit < 8; ++digit)
        frame[3 + digit] = uint8_t(kDigits[(value >> (4 * digit)) & 0xF]);
    frame[11] = 0x03;
    return 12;
}

bool parseWord(const unsigned char* answer, unsigned int received, unsigned int* value) {
    if (answer == nullptr || received != Answer::kWord)
        return false;
    if (value != nullptr)
        *value = Le32(answer + 5);
    return true;
}

bool parseDataId(const unsigned char* answer, unsigned int received, unsigned int* id, unsigned int* extra) {
    if (answer == nullptr || received != Answer::kDataId)
        return false;
    if (id != nullptr)
        *id = Le32(answer + 5);
    if (extra != nullptr)
        *extra = answer[9];
    return true;
}

bool parseNewDocId(const unsigned char* answer, unsigned int received, unsigned int* id, unsigned short* value) {
    if (answer == nullptr || received != Answer::kNewDocId)
        return false;
    if (id != nullptr)
        *id = Le32(answer + 5);
    if (value != nullptr)
        *value = Le16(answer + 9);
    return true;
}

ParameterAnswer parseSorterParameter(const unsigned char* answer, unsigned int received, _AParameter* record) {
    if (answer == nullptr || record == nullptr || received != Answer::kParameter)
        return ParameterAnswer::WrongLength;
    std::memset(record, 0, sizeof(*record));
    if (answer[4] != 0x30)
        return ParameterAnswer::BadHead;
    std::memcpy(record->description, answer + 5, sizeof(record->description));
    // The scanner's text need not end within its field.
    record->description[sizeof(record->description) - 1] = '\0';
    const unsigned char* words = answer + 5 + 40;
    // The words travel most significant byte first.
    record->value = uint16_t(words[0] << 8 | words[1]);
    record->defaultValue = uint16_t(words[2] << 8 | words[3]);
    record->minimum = uint16_t(words[4] << 8 | words[5]);
    record->maximum = uint16_t(words[6] << 8 | words[7]);
    return ParameterAnswer::Ok;
}

bool parseJamData(const unsigned char* answer, unsigned int received, _JamDocumentData* record) {
    if (answer == nullptr || record == nullptr || received != Answer::kJam)
        return false;
    std::memset(record, 0, sizeof(*record));
    record->field1 = answer[5];
    record->field2 = Le32(answer + 9);
    record->field3 = Le16(answer + 13);
    record->field4 = Le16(answer + 15);
    record->field5 = answer[17];
    record->field6 = Le32(answer + 21);
    return true;
}

bool parsePhotos(const unsigned char* answer, unsigned int received, unsigned int* status) {
    if (answer == nullptr || received != Answer::kPhotos)
        return false;
    if (status != nullptr)
        *status = uint32_t(answer[5]) | uint32_t(answer[6]) << 8 | uint32_t(answer[7]) << 16;
    return true;
}

bool parseByte(const unsigned char* answer, unsigned int received, unsigned int* value) {
    if (answer == nullptr || received != Answer::kByte)
        return false;
    if (value != nullptr)
        *value = answer[5];
    return true;
}

bool parseVoltage(const unsigned char* answer, unsigned int received, unsigned int* value) {
    if (answer == nullptr || received != Answer::kVoltage)
        return false;
    if (value != nullptr)
        *value = Le16(answer + 5);
    return true;
}

bool parseFirmwareVersion(const unsigned char* answer, unsigned int received, char* text, unsigned int* version) {
    if (answer == nullptr || received != Answer::kFirmware)
        return false;
    // The four version bytes must lie inside the answer: the NUL at byte 35 at the latest.
    const void* nul = std::memchr(answer + 5, 0, 31);
    if (nul == nullptr)
        return false;
    size_t textLength = static_cast<const unsigned char*>(nul) - (answer + 5);
    const unsigned char* number = answer + 5 + textLength + 1;
    if (text != nullptr)
        std::memcpy(text, answer + 5, textLength + 1);
    if (version != nullptr)
        *version = uint32_t(number[0]) << 24 | uint32_t(number[1]) << 16 | uint32_t(number[2]) << 8 | number[3];
    return true;
}

int micrSampleValue(unsigned char low, unsigned char high) {
    int raw = int(low) | int(high) << 8;
    return (raw - 32768) * 8192 / 32768;
}

bool micrPower(const unsigned char* samples, unsigned int count, int* meanDeviation, int* mean, int* peak) {
    unsigned int pairs = count / 2;
    if (samples == nullptr || pairs == 0)
        return false;
    long long sum = 0;
    for (unsigned int i = 0; i < pairs; ++i)
        sum += int16_t(micrSampleValue(samples[2 * i], samples[2 * i + 1]));
    int average = int(sum / (long long)pairs);
    long long deviations = 0;
    int largest = 0;
    for (unsigned int i = 0; i < pairs; ++i) {
        int value = int16_t(micrSampleValue(samples[2 * i], samples[2 * i + 1]));
        int d = value - average;
        if (d < 0)
            d = -d;
        if (d > largest)
            largest = d;
        deviations += d;
    }
    *mean = average;
    *peak = largest;
    *meanDeviation = int(deviations / (long long)pairs);
    return true;
}

} // namespace Link

} // namespace SXEngine
