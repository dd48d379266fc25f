// The protocol layer: the USB lock, the two link requests and every command of the scanner.

#include "UsbDevice.h"

#include "SkapiException.h"

#include <cstring>
#include <vector>

namespace SXEngine {

namespace {

constexpr const char* kDeviceSource = "source/usbdevice";
constexpr unsigned int kMicrBufferSize = 24576;

} // namespace

#define UD_LOG(kind, ...) addEntry(kDeviceSource, __LINE__, kind, __VA_ARGS__)

// Holds the USB lock of one operation for its scope.
class UsbLock {
public:
    UsbLock(UsbDevice* device, int line) : m_Device(device), m_Line(line) { m_Device->lockUsb(kDeviceSource, m_Line); }
    ~UsbLock() { m_Device->unlockUsb(kDeviceSource, m_Line); }
    UsbLock(const UsbLock&) = delete;
    UsbLock& operator=(const UsbLock&) = delete;

private:
    UsbDevice* m_Device;
    int m_Line;
};

#define USB_SCOPE UsbLock usbLock(this, __LINE__)

UsbDevice::UsbDevice(EventLog* log) : m_Log(log) {
    if (log == nullptr)
        throw SkapiException(kDeviceSource, __LINE__, ERROR, "Invalid parameter");
    if (cmnMutexCreate(&m_UsbMutex) != CMN_OK)
        throw SkapiException(kDeviceSource, __LINE__, ERROR, "Mutex creation failed");
    clearErrorCode();
}

UsbDevice::~UsbDevice() {
    UD_LOG(MESS, "~UsbDevice enter");
    cmnMutexDelete(m_UsbMutex);
    UD_LOG(MESS, "~UsbDevice exit");
}

long UsbDevice::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    long written = EventLog::forwardEntry(m_Log, false, file, line, kind, format, arguments);
    va_end(arguments);
    return written;
}

void UsbDevice::lockUsb(const char* file, int line) {
    if (cmnMutexTake(m_UsbMutex, -1) != CMN_OK)
        addEntry(file, line, ERROR, "cmnMutexTake failed");
}

void UsbDevice::unlockUsb(const char* file, int line) {
    if (cmnMutexGive(m_UsbMutex) != CMN_OK)
        addEntry(file, line, ERROR, "cmnMutexGive failed");
}

int UsbDevice::sendLinkMessage(unsigned char* frame, unsigned int length) {
    UsbSetupPacket setup(1, 19, 0, 0, uint16_t(length));
    if (!writeControl(&setup, frame, length)) {
        UD_LOG(ERROR, "UsbDevice::sendLinkMessage: writeControl. Failed.");
        return 0;
    }
    return 1;
}

int UsbDevice::receiveLinkMessage(unsigned char* buffer, unsigned int expected, unsigned int* received) {
    UsbSetupPacket setup(0, 20, 0, 0, uint16_t(expected));
    unsigned int count = 0;
    int ok = readControl(&setup, buffer, expected, &count);
    if (received != nullptr)
        *received = count;
    if (!ok) {
        UD_LOG(ERROR, "UsbDevice::receiveLinkMessage: readControl failed. ");
        return 0;
    }
    return 1;
}

int UsbDevice::linkCommand(const unsigned char* frame, unsigned int length) {
    USB_SCOPE;
    return sendLinkMessage(const_cast<unsigned char*>(frame), length);
}

UsbDevice::Exchange UsbDevice::linkRequest(const unsigned char* frame, unsigned int length, unsigned char* answer,
                                           unsigned int expected, unsigned int* received) {
    USB_SCOPE;
    *received = 0;
    if (!sendLinkMessage(const_cast<unsigned char*>(frame), length))
        return Exchange::SendFailed;
    if (!receiveLinkMessage(answer, expected, received))
        return Exchange::ReceiveFailed;
    return Exchange::Ok;
}

int UsbDevice::controlWrite(uint8_t request, uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                            const char* failure) {
    UsbSetupPacket setup(1, request, value, index, length);
    USB_SCOPE;
    if (!writeControl(&setup, data, length)) {
        UD_LOG(ERROR, "%s", failure);
        return 0;
    }
    return 1;
}

int UsbDevice::controlRead(uint8_t request, uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                           const char* failure) {
    UsbSetupPacket setup(0, request, value, index, length);
    unsigned int received = 0;
    USB_SCOPE;
    if (!readControl(&setup, data, length, &received)) {
        UD_LOG(ERROR, "%s", failure);
        return 0;
    }
    return 1;
}

// ---- Sorter commands ------------------------------------------------------------------------

int UsbDevice::feedDocument(unsigned int documentId, unsigned short flags16, unsigned char pocket,
                            unsigned int reserved, unsigned char reserved2, unsigned char option, unsigned int flags32,
                            unsigned long extended) {
    unsigned char data[17];
    uint32_t id = cmnHostToUSBLong(documentId);
    uint16_t flags = cmnHostToUSBShort(flags16);
    uint32_t fourth = cmnHostToUSBLong(reserved);
    uint32_t seventh = cmnHostToUSBLong(flags32);
    std::memcpy(data, &id, 4);
    std::memcpy(data + 4, &flags, 2);
    data[6] = pocket;
    std::memcpy(data + 7, &fourth, 4);
    data[11] = reserved2;
    data[12] = option;
    std::memcpy(data + 13, &seventh, 4);
    unsigned char frame[Link::kMaxFrame];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 0, 1, data, extended ? 17 : 13);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::feedDocument: sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::setPocket(unsigned int documentId, unsigned char pocket) {
    unsigned char data[5];
    uint32_t id = cmnHostToUSBLong(documentId);
    std::memcpy(data, &id, 4);
    data[4] = pocket;
    unsigned char frame[Link::kMaxFrame];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 1, 1, data, 5);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::setPocket: sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::readSorterStatus(unsigned int* status) {
    unsigned char frame[16], answer[Answer::kWord];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 2, 1), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kWord, &received)) {
    case Exchange::SendFailed:
        UD_LOG(ERROR, "UsbDevice::readSorterStatus: sendLinkMessage failed");
        return 0;
    case Exchange::ReceiveFailed:
        UD_LOG(ERROR, "UsbDevice::readSorterStatus: receiveLinkMessage failed");
        return 0;
    case Exchange::Ok:
        break;
    }
    if (!Link::parseWord(answer, received, status)) {
        UD_LOG(ERROR, "UsbDevice::readSorterStatus: got unexpected response from receiveLinkMessage");
        return 0;
    }
    return 1;
}

int UsbDevice::freeTrack(unsigned char mode, unsigned int* status, unsigned int* previousStatus, unsigned int* error) {
    if (status == nullptr || previousStatus == nullptr || error == nullptr) {
        UD_LOG(ERROR, "UsbDevice::freeTrack() failed");
        return 0;
    }
    USB_SCOPE;
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 3, 1, &mode, 1);
    if (!sendLinkMessage(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::freeTrack: sendLinkMessage failed");
        return 0;
    }
    bool success = false;
    for (int pass = 0; pass < 20; ++pass) {
        *previousStatus = *status;
        if (!readSorterStatus(status))
            continue;
        if ((*status & 0x02000000) == 0) {
            cmnSleep(500);
            continue;
        }
        if (readSorterError(error)) {
            success = *error == 0;
            break;
        }
    }
    if (!success) {
        UD_LOG(ERROR, "UsbDevice::freeTrack() failed");
        return 0;
    }
    return 1;
}

int UsbDevice::getSorterParameter(unsigned short id, _AParameter* parameter) {
    unsigned char data[2] = {uint8_t(id), uint8_t(id >> 8)};
    unsigned char frame[16], answer[Answer::kParameter];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 4, 1, data, 2), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kParameter, &received)) {
    case Exchange::SendFailed:
        UD_LOG(ERROR, "UsbDevice::getSorterParameter: sendLinkMessage. Failed");
        return 0;
    case Exchange::ReceiveFailed:
        UD_LOG(ERROR, "UsbDevice::getSorterParameter: receiveLinkMessage. Failed");
        return 0;
    case Exchange::Ok:
        break;
    }
    if (Link::parseSorterParameter(answer, received, parameter) != Link::ParameterAnswer::Ok) {
        UD_LOG(ERROR, "UsbDevice::getSorterParameter. Unexpected error");
        return 0;
    }
    return 1;
}

int UsbDevice::sendSorterParameter(unsigned short id, unsigned short value) {
    unsigned char data[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(value), uint8_t(value >> 8)};
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 5, 1, data, 4);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::setSorterParameter: sendLinkMessage. Failed");
        return 0;
    }
    return 1;
}

int UsbDevice::restoreDefaultSorterParameters() {
    USB_SCOPE;
    for (unsigned short id = 0; id <= 6; ++id) {
        _AParameter parameter;
        if (!getSorterParameter(id, &parameter)) {
            UD_LOG(ERROR, "UsbDevice::restoreDefaultSorterParameters: getSorterParameter.Failed");
            return 0;
        }
        if (!sendSorterParameter(id, parameter.defaultValue)) {
            UD_LOG(ERROR, "UsbDevice::restoreDefaultSorterParameters: sendSorterParameter.Failed");
            return 0;
        }
    }
    return 1;
}

int UsbDevice::readSorterError(unsigned int* error) {
    unsigned char frame[16], answer[Answer::kWord];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 6, 1), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kWord, &received)) {
    case Exchange::SendFailed:
        UD_LOG(ERROR, "UsbDevice::readSorterError sendLinkMessage failed");
        return 0;
    case Exchange::ReceiveFailed:
        UD_LOG(ERROR, "UsbDevice::readSorterError receiveLinkMessage failed");
        return 0;
    case Exchange::Ok:
        break;
    }
    if (!Link::parseWord(answer, received, error)) {
        UD_LOG(ERROR, "UsbDevice::readSorterError receiveLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::readImageSize(unsigned char selector, unsigned int* size, unsigned long index, unsigned long direct) {
    if (direct) {
        unsigned char bytes[4] = {};
        if (!controlRead(38, selector, uint16_t(index), bytes, 4, "UsbDevice::readImageSize: readControl failed"))
            return 0;
        if (size != nullptr)
            *size = cmnUSBToHostLong(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                     uint32_t(bytes[3]) << 24);
        return 1;
    }
    unsigned char data[2] = {selector, uint8_t(index)};
    unsigned char frame[16], answer[Answer::kWord];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 7, 1, data, 2), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kWord, &received)) {
    case Exchange::SendFailed:
        UD_LOG(ERROR, "UsbDevice::readImgageSize: sendLinkMessage failed");
        return 0;
    case Exchange::ReceiveFailed:
        UD_LOG(ERROR, "UsbDevice::readImgageSize: receiveLinkMessage failed");
        return 0;
    case Exchange::Ok:
        break;
    }
    if (!Link::parseWord(answer, received, size)) {
        UD_LOG(ERROR, "UsbDevice::readImgageSize: unexpected error");
        return 0;
    }
    return 1;
}

int UsbDevice::readMicrSize(unsigned int* size, unsigned long direct) {
    UD_LOG(CALL, "ReadMicrSize(0x%08x)", unsigned(reinterpret_cast<uintptr_t>(size)));
    if (direct) {
        unsigned char bytes[4] = {};
        if (!controlRead(38, 0, 0, bytes, 4, "UsbDevice::readMicrSize: readControl failed"))
            return 0;
        if (size != nullptr)
            *size = cmnUSBToHostLong(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                     uint32_t(bytes[3]) << 24);
        return 1;
    }
    unsigned char selector = 0;
    unsigned char frame[16], answer[Answer::kWord];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 7, 1, &selector, 1), received = 0;
    Exchange result = linkRequest(frame, length, answer, Answer::kWord, &received);
    if (result == Exchange::SendFailed) {
        UD_LOG(ERROR, "UsbDevice::readMicrSize sendLinkMessage failed");
        return 0;
    }
    if (result == Exchange::ReceiveFailed || !Link::parseWord(answer, received, size)) {
        UD_LOG(ERROR, "UsbDevice::readMicrSize: receiveLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::getDataID(unsigned char selector, unsigned int* id, unsigned int* extra) {
    unsigned char frame[16], answer[Answer::kDataId];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 8, 1, &selector, 1), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kDataId, &received)) {
    case Exchange::SendFailed:
        UD_LOG(ERROR, "UsbDevice::getDataID: sendLinkMessage failed");
        return 0;
    case Exchange::ReceiveFailed:
        UD_LOG(ERROR, "UsbDevice::getDataID: receiveLinkMessage failed");
        return 0;
    case Exchange::Ok:
        break;
    }
    if (!Link::parseDataId(answer, received, id, extra)) {
        UD_LOG(ERROR, "UsbDevice::getDataID: unexpected error");
        return 0;
    }
    return 1;
}

int UsbDevice::getMicrId(unsigned int* id) {
    unsigned char frame[16], answer[Answer::kWord];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 8, 1), received = 0;
    Exchange result = linkRequest(frame, length, answer, Answer::kWord, &received);
    if (result == Exchange::SendFailed) {
        UD_LOG(ERROR, "UsbDevice::getMicrId sendLinkMessage failed");
        return 0;
    }
    if (result == Exchange::ReceiveFailed || !Link::parseWord(answer, received, id)) {
        UD_LOG(ERROR, "UsbDevice::getMicrId receiveLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::getNewDocID(unsigned int* id, unsigned short* value) {
    unsigned char frame[16], answer[Answer::kNewDocId];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 9, 1), received = 0;
    Exchange result = linkRequest(frame, length, answer, Answer::kNewDocId, &received);
    if (result == Exchange::SendFailed) {
        UD_LOG(ERROR, "UsbDevice::getNewDocID sendLinkMessage failed");
        return 0;
    }
    if (result == Exchange::ReceiveFailed || !Link::parseNewDocId(answer, received, id, value)) {
        UD_LOG(ERROR, "UsbDevice::getNewDocID receiveLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::getInPocketID(unsigned int* id) {
    unsigned char frame[16], answer[Answer::kWord];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 10, 1), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kWord, &received)) {
    case Exchange::SendFailed:
        UD_LOG(ERROR, "UsbDevice::getInPocketID: sendLinkMessage failed");
        return 0;
    case Exchange::ReceiveFailed:
        UD_LOG(ERROR, "UsbDevice::getInPocketID: receiveLinkMessage failed");
        return 0;
    case Exchange::Ok:
        break;
    }
    if (!Link::parseWord(answer, received, id)) {
        UD_LOG(ERROR, "UsbDevice::getInPocketID: unexpected error");
        return 0;
    }
    return 1;
}

int UsbDevice::getJamDocumentsNumber(unsigned int* count) {
    unsigned char frame[16], answer[Answer::kWord];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 11, 1), received = 0;
    Exchange result = linkRequest(frame, length, answer, Answer::kWord, &received);
    if (result == Exchange::SendFailed) {
        UD_LOG(ERROR, "UsbDevice::getJamDocumentsNumber sendLinkMessage failed");
        return 0;
    }
    if (result == Exchange::ReceiveFailed || !Link::parseWord(answer, received, count)) {
        UD_LOG(ERROR, "UsbDevice::getJamDocumentsNumber receiveLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::getJamDocumentData(unsigned int index, _JamDocumentData* data) {
    uint32_t value = cmnHostToUSBLong(index);
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    unsigned char frame[16], answer[Answer::kJam];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 12, 1, bytes, 4), received = 0;
    Exchange result = linkRequest(frame, length, answer, Answer::kJam, &received);
    if (result == Exchange::SendFailed) {
        UD_LOG(ERROR, "UsbDevice::getJamDocumentData sendLinkMessage failed");
        return 0;
    }
    if (result == Exchange::ReceiveFailed || !Link::parseJamData(answer, received, data)) {
        UD_LOG(ERROR, "UsbDevice::getJamDocumentData receiveLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::readDocumentLength(unsigned int documentId, unsigned int* lengthOut) {
    uint32_t value = cmnHostToUSBLong(documentId);
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    unsigned char frame[16], answer[Answer::kWord];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 13, 1, bytes, 4), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kWord, &received)) {
    case Exchange::SendFailed:
        UD_LOG(ERROR, "UsbDevice::readDocumentLength: sendLinkMessage failed");
        return 0;
    case Exchange::ReceiveFailed:
        UD_LOG(ERROR, "UsbDevice::readDocumentLength: receiveLinkMessage failed");
        return 0;
    case Exchange::Ok:
        break;
    }
    if (!Link::parseWord(answer, received, lengthOut)) {
        UD_LOG(ERROR, "UsbDevice::readDocumentLength: unexpected error");
        return 0;
    }
    return 1;
}

int UsbDevice::firmwareSwitchAlign() {
    UD_LOG(CALL, "firmwareSwitchAlign");
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 15, 1);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::firmwareSwitchAlign: sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::printerSwitchAlign() {
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 15, 1);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::printerSwitchAlign sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::hostDisconnection() {
    UD_LOG(CALL, "HostDisconnection");
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 16, 1);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::hostDisconnection sendLinkMessage failed");
        return 0;
    }
    return 1;
}

// ---- Device and diagnostic commands ---------------------------------------------------------

int UsbDevice::getPhotosStatus(unsigned int* status) {
    if (status == nullptr) {
        UD_LOG(ERROR, "UsbDevice::getPhotosStatus: bad parameter");
        return 0;
    }
    unsigned char frame[16], answer[Answer::kPhotos];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 0, 0), received = 0;
    if (linkRequest(frame, length, answer, Answer::kPhotos, &received) != Exchange::Ok)
        return 0;
    return Link::parsePhotos(answer, received, status) ? 1 : 0;
}

namespace {

struct ByteRequestTexts {
    const char* send;
    const char* receive;
    const char* length;
};

} // namespace

#define BYTE_REQUEST(name)                                                                                    \
    ByteRequestTexts {                                                                                        \
        "UsbDevice::" name " sendLinkMessage failed", "UsbDevice::" name " receiveLinkMessage failed",          \
            "UsbDevice::" name " receiveLinkMessage returns a wrong data length"                              \
    }

int UsbDevice::getJumperStatus(unsigned int* status) {
    static const ByteRequestTexts texts = BYTE_REQUEST("getJumperStatus");
    unsigned char frame[16], answer[Answer::kByte];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 1, 0), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kByte, &received)) {
    case Exchange::SendFailed: UD_LOG(ERROR, "%s", texts.send); return 0;
    case Exchange::ReceiveFailed: UD_LOG(ERROR, "%s", texts.receive); return 0;
    case Exchange::Ok: break;
    }
    if (!Link::parseByte(answer, received, status)) {
        UD_LOG(ERROR, "%s", texts.length);
        return 0;
    }
    return 1;
}

int UsbDevice::getDigitalInputsStatus(unsigned int* status) {
    static const ByteRequestTexts texts = BYTE_REQUEST("getDigitalInputsStatus");
    unsigned char frame[16], answer[Answer::kByte];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 2, 0), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kByte, &received)) {
    case Exchange::SendFailed: UD_LOG(ERROR, "%s", texts.send); return 0;
    case Exchange::ReceiveFailed: UD_LOG(ERROR, "%s", texts.receive); return 0;
    case Exchange::Ok: break;
    }
    if (!Link::parseByte(answer, received, status)) {
        UD_LOG(ERROR, "%s", texts.length);
        return 0;
    }
    return 1;
}

int UsbDevice::getPowerVoltage(unsigned int index, unsigned int* value) {
    // Indexes from 253 on would carry class 1 and make a sorter command of the request.
    if (index > 252) {
        UD_LOG(ERROR, "UsbDevice::getPowerVoltage: invalid parameter %u", index);
        return 0;
    }
    unsigned int code = 3 + index;
    unsigned char frame[16], answer[Answer::kVoltage];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, uint8_t(code), uint8_t(code >> 8)), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kVoltage, &received)) {
    case Exchange::SendFailed:
        UD_LOG(ERROR, "UsbDevice::getPowerVoltage sendLinkMessage failed");
        return 0;
    case Exchange::ReceiveFailed:
        UD_LOG(ERROR, "UsbDevice::getPowerVoltage receiveLinkMessage failed");
        return 0;
    case Exchange::Ok:
        break;
    }
    if (!Link::parseVoltage(answer, received, value)) {
        UD_LOG(ERROR, "UsbDevice::getPowerVoltage receiveLinkMessage returns a wrong data length");
        return 0;
    }
    return 1;
}

int UsbDevice::captureImage(unsigned long front, unsigned long start) {
    unsigned char data = uint8_t(start);
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, front ? 5 : 6, 0, &data, 1);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::captureImage sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::solenoidCommand(unsigned int value) {
    unsigned char data = uint8_t(value);
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 8, 0, &data, 1);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::solenoidCommand sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::ledCommand(unsigned int value) {
    unsigned char data = uint8_t(value);
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 9, 0, &data, 1);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::ledCommand sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::motorCommand(unsigned int motor, unsigned long start) {
    if (motor > 4) {
        UD_LOG(ERROR, "UsbDevice::motorCommand: invalid parameter detected. Failed");
        return 0;
    }
    unsigned char data = start ? 1 : 0;
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, uint8_t(10 + motor), 0, &data, 1);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::motorCommand: sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::calibMotorCommand(unsigned int motor, unsigned long start, unsigned long second, unsigned int speed) {
    if (motor > 4 || (motor < 3 && (speed < 10 || speed > 9999)))
        return 0;
    unsigned char data[2] = {uint8_t(start ? 1 : 0), uint8_t(second ? 1 : 0)};
    unsigned char frame[16];
    // Motors 0 to 2 carry two data bytes under a length byte of 1.
    unsigned int length = Link::buildFrame(frame, Link::kCommand, uint8_t(10 + motor), 0, data, motor < 3 ? 2 : 1, 1);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::calibMotorCommand sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::setPhotocellDAC(unsigned int photocell, unsigned int value) {
    unsigned char data[2] = {uint8_t(photocell), uint8_t(value)};
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 15, 0, data, 2);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::setPhotocellDAC sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::getPhotocellDAC(unsigned int photocell, unsigned int* value) {
    static const ByteRequestTexts texts = BYTE_REQUEST("getPhotocellDAC");
    unsigned char data = uint8_t(photocell);
    unsigned char frame[16], answer[Answer::kByte];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 16, 0, &data, 1), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kByte, &received)) {
    case Exchange::SendFailed: UD_LOG(ERROR, "%s", texts.send); return 0;
    case Exchange::ReceiveFailed: UD_LOG(ERROR, "%s", texts.receive); return 0;
    case Exchange::Ok: break;
    }
    if (!Link::parseByte(answer, received, value)) {
        UD_LOG(ERROR, "%s", texts.length);
        return 0;
    }
    return 1;
}

int UsbDevice::readFwVersion(char* text, unsigned int* version) {
    unsigned char frame[16], answer[Answer::kFirmware];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 22, 0), received = 0;
    switch (linkRequest(frame, length, answer, Answer::kFirmware, &received)) {
    case Exchange::SendFailed:
        UD_LOG(ERROR, "UsbDevice::readFwVersion: sendLinkMessage failed");
        return 0;
    case Exchange::ReceiveFailed:
        UD_LOG(ERROR, "UsbDevice::readFwVersion: receiveLinkMessage failed");
        return 0;
    case Exchange::Ok:
        break;
    }
    if (!Link::parseFirmwareVersion(answer, received, text, version)) {
        UD_LOG(ERROR, "UsbDevice::readFwVersion: unexpected error");
        return 0;
    }
    return 1;
}

int UsbDevice::loadCompensationTables() {
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 23, 0);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::loadCompensationTables sendLinkMessage failed");
        return 0;
    }
    return 1;
}

// ---- Acquisition, FPGA and maintenance requests --------------------------------------------

int UsbDevice::readAcquiredData(unsigned char selector, unsigned int, unsigned char* buffer, unsigned int length,
                                unsigned int* transferred) {
    if (transferred != nullptr)
        *transferred = 0;
    unsigned int pipe, blockSize;
    int timeout;
    switch (selector & 0x0F) {
    case 0: pipe = 0; blockSize = 128; timeout = 8192; break;
    case 1: pipe = 3; blockSize = 8192; timeout = 57344; break;
    case 2: pipe = 2; blockSize = 8192; timeout = 57344; break;
    default:
        UD_LOG(ERROR, "UsbDevice::readAcquiredData: unexpected nSelector value: %d", int(selector));
        return 0;
    }
    unsigned int blocks = length / blockSize;
    if (blockSize == 8192)
        length = blocks * 8192;
    USB_SCOPE;
    unsigned char ignored = 0;
    UsbSetupPacket setup(0, 39, selector, uint16_t(blocks), 1);
    unsigned int received = 0;
    if (!readControl(&setup, &ignored, 1, &received)) {
        UD_LOG(ERROR, "UsbDevice::readAcquiredData: readControl failed");
        return 0;
    }
    if (!readBulk(pipe, buffer, length, timeout, transferred)) {
        UD_LOG(ERROR, "UsbDevice::readAcquiredData: readBulk failed (Length %u)", length);
        return 0;
    }
    return 1;
}

int UsbDevice::readMicrWaveform(unsigned int tag, unsigned char* buffer, unsigned int length,
                                unsigned int* transferred) {
    UD_LOG(CALL, "readMicrWaveform(%u,0x%08x,%u,0x%08x)", tag, unsigned(reinterpret_cast<uintptr_t>(buffer)), length,
           unsigned(reinterpret_cast<uintptr_t>(transferred)));
    if (buffer == nullptr || transferred == nullptr || length == 0 || (length & 1) != 0) {
        UD_LOG(ERROR, "UsbDevice::readMicrWaveform: bad parameter");
        return 0;
    }
    *transferred = 0;
    if (!readAcquiredData(0, tag, buffer, length, transferred)) {
        UD_LOG(ERROR, "UsbDevice::readMicrWaveform: UsbDevice::readAcquiredData failed");
        return 0;
    }
    return 1;
}

int UsbDevice::startMicrSampling(unsigned char timeByte) {
    unsigned char frame[16];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 19, 0, &timeByte, 1);
    return sendLinkMessage(frame, length);
}

int UsbDevice::getMicrPower(unsigned char time, int* meanDeviation, int* mean, int* peak, unsigned long direct) {
    if (meanDeviation == nullptr || mean == nullptr || peak == nullptr || time < 1 || time > 100)
        return 0;
    std::vector<unsigned char> samples(kMicrBufferSize, 0);
    unsigned int blocks = 0, transferred = 0;
    {
        USB_SCOPE;
        if (!startMicrSampling(time)) {
            UD_LOG(ERROR, "UsbDevice::getMicrPower sendLinkMessage failed");
            return 0;
        }
        cmnSleep(int(time) * 10);
        if (!readMicrSize(&blocks, direct)) {
            UD_LOG(ERROR, "UsbDevice::getMicrPower readMicrSize failed");
            return 0;
        }
        if (!readMicrWaveform(0, samples.data(), kMicrBufferSize, &transferred)) {
            UD_LOG(ERROR, "UsbDevice::getMicrPower readMicrWaveform failed");
            return 0;
        }
    }
    unsigned long long available = (unsigned long long)blocks * 128;
    unsigned int count = transferred < available ? transferred : unsigned(available);
    if (!Link::micrPower(samples.data(), count, meanDeviation, mean, peak)) {
        *meanDeviation = *mean = *peak = 0;
        UD_LOG(ERROR, "UsbDevice::getMicrPower: no MICR samples");
        return 0;
    }
    return 1;
}

int UsbDevice::getMicrSamples(unsigned int time, unsigned char* buffer, unsigned int* length, unsigned long direct) {
    if (buffer == nullptr || length == nullptr) {
        UD_LOG(ERROR, "UsbDevice::getMicrSamples wrong parameter pBufferLength");
        return 0;
    }
    USB_SCOPE;
    if (!firmwareSwitchAlign()) {
        UD_LOG(ERROR, "UsbDevice::getMicrSamples firmwareSwitchAlign failed");
        return 0;
    }
    if (!startMicrSampling(uint8_t(time / 5))) {
        UD_LOG(ERROR, "UsbDevice::getMicrSamples sendLinkMessage failed");
        return 0;
    }
    cmnSleep(int(time) * 2);
    unsigned int blocks = 0;
    if (!readMicrSize(&blocks, direct)) {
        UD_LOG(ERROR, "UsbDevice::getMicrSamples readMicrSize failed");
        return 0;
    }
    unsigned int size = (blocks < 192 ? blocks : 192) * 128;
    if (size > *length)
        size = *length;
    if (size < 8192)
        size = 8192;
    if (*length < size) {
        UD_LOG(ERROR, "UsbDevice::getMicrSamples wrong parameter pBufferLength");
        return 0;
    }
    auto* work = static_cast<unsigned char*>(cmnMalloc(kMicrBufferSize));
    if (work == nullptr) {
        *length = 0;
        UD_LOG(ERROR, "UsbDevice::getMicrSamples not enough memory");
        return 0;
    }
    unsigned int transferred = 0;
    int ok = readMicrWaveform(0, work, kMicrBufferSize, &transferred);
    if (ok)
        std::memcpy(buffer, work, size);
    cmnFree(work);
    if (!ok) {
        UD_LOG(ERROR, "UsbDevice::getMicrSamples readMicrWaveform failed");
        return 0;
    }
    *length = size;
    if (!firmwareSwitchAlign()) {
        UD_LOG(ERROR, "UsbDevice::getMicrSamples firmwareSwitchAlign failed");
        return 0;
    }
    return 1;
}

int UsbDevice::getMicrSamplesDiagnostic(unsigned char time, int* samples, int count, unsigned long direct) {
    if (samples == nullptr || count < 0)
        return 0;
    std::vector<unsigned char> raw(kMicrBufferSize, 0);
    unsigned int blocks = 0, transferred = 0;
    {
        USB_SCOPE;
        if (!startMicrSampling(time)) {
            UD_LOG(ERROR, "UsbDevice::getMicrSamplesDiagnostic sendLinkMessage failed");
            return 0;
        }
        cmnSleep(int(time) * 10);
        if (!readMicrSize(&blocks, direct)) {
            UD_LOG(ERROR, "UsbDevice::getMicrSamplesDiagnostic readMicrSize failed");
            return 0;
        }
        if (!readMicrWaveform(0, raw.data(), kMicrBufferSize, &transferred)) {
            UD_LOG(ERROR, "UsbDevice::getMicrSamplesDiagnostic readMicrWaveform failed");
            return 0;
        }
    }
    unsigned long long available = (unsigned long long)blocks * 128;
    unsigned int n = transferred < available ? transferred : unsigned(available);
    unsigned int values = n / 2;
    if (values > unsigned(count))
        values = unsigned(count);
    for (unsigned int i = 0; i < values; ++i)
        samples[i] = Link::micrSampleValue(raw[2 * i], raw[2 * i + 1]);
    return 1;
}

int UsbDevice::sendHWAcquisitionDPI(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    unsigned char data[4] = {a, b, c, d};
    return controlWrite(53, 0, 0, data, 4, "UsbDevice::sendHWAcquisitionDPI: write control failed");
}

int UsbDevice::sendHWAcquisitionDPI2(unsigned char* values) {
    UD_LOG(CALL, "sendHWAcquisitionDPI2");
    if (values == nullptr) {
        UD_LOG(ERROR, "UsbDevice::sendHWAcquisitionDPI2: writeControl failed");
        return 0;
    }
    return controlWrite(53, 0, 0, values, 4, "UsbDevice::sendHWAcquisitionDPI2: writeControl failed");
}

int UsbDevice::sendHWAcquisitionClrDepth(unsigned char front, unsigned char rear) {
    unsigned char data[2] = {front, rear};
    return controlWrite(54, 0, 0, data, 2, "UsbDevice::sendHWAcquisitionClrDepth: write control failed");
}

int UsbDevice::setImageLeds(unsigned char* data, unsigned int length) {
    return controlWrite(35, 0, 0, data, uint16_t(length), "UsbDevice::setImageLeds: write control failed");
}

int UsbDevice::setImageLeds2(unsigned char* data, unsigned int length) {
    return controlWrite(35, 0, 0, data, uint16_t(length), "UsbDevice::setImageLeds2: write control failed");
}

int UsbDevice::setADGains(unsigned char* data, unsigned int length) {
    return controlWrite(36, 0, 0, data, uint16_t(length), "UsbDevice::setADGains: write control failed");
}

int UsbDevice::setADOffsets(unsigned char* data, unsigned int length) {
    return controlWrite(37, 0, 0, data, uint16_t(length), "UsbDevice::setADOffsets: write control failed");
}

int UsbDevice::sendCompensationTable(unsigned int id, unsigned char* data, unsigned int length,
                                     unsigned short value) {
    UD_LOG(MESS, "sendCompensationTable(0x%08x,%u)", unsigned(reinterpret_cast<uintptr_t>(data)), length);
    if (data == nullptr || length == 0)
        return 0;
    return controlWrite(71, value, uint16_t(id), data, uint16_t(length),
                        "UsbDevice::sendCompensationTable: writeControl failed");
}

int UsbDevice::sendDeviceFeatures(unsigned char* data, unsigned char length) {
    return controlWrite(44, 0, 0, data, length, "UsbDevice::sendDeviceFeatures: writeControl failed");
}

int UsbDevice::sendDPM(unsigned char dpm, unsigned long value) {
    return controlWrite(52, uint16_t(value), 0, &dpm, 1, "UsbDevice::sendDPM: write control failed");
}

int UsbDevice::fpgaCheck(unsigned char* status) {
    unsigned char byte = 0;
    if (!controlRead(25, 0, 0, &byte, 1, "UsbDevice::fpgaCheck: readControl. Failed."))
        return 0;
    if (status != nullptr)
        *status = byte;
    return 1;
}

int UsbDevice::fpgaSendProgramming(unsigned char* chunk, unsigned int length) {
    return controlWrite(32, 0, 0, chunk, uint16_t(length), "UsbDevice::fpgaSendProgramming: writeControl. Failed.");
}

int UsbDevice::fpgaProgramming(unsigned char* bitstream, unsigned int length) {
    USB_SCOPE;
    unsigned char status = 0;
    if (!fpgaCheck(&status)) {
        UD_LOG(ERROR, "UsbDevice::fpgaProgramming: fpgaCheck. Failed.");
        return 0;
    }
    for (unsigned int offset = 0; offset < length; offset += 640) {
        unsigned int chunk = length - offset < 640 ? length - offset : 640;
        if (!fpgaSendProgramming(bitstream + offset, chunk)) {
            UD_LOG(ERROR, "UsbDevice::fpgaProgramming: fpgaSendProgramming. Failed.");
            return 0;
        }
    }
    if (!fpgaCheck(&status)) {
        UD_LOG(ERROR, "UsbDevice::fpgaProgramming: fpgaCheck. Failed.");
        return 0;
    }
    if (status != 3) {
        UD_LOG(ERROR, "UsbDevice::fpgaProgramming FpgaStatus error");
        return 0;
    }
    return 1;
}

int UsbDevice::fpgaSetup(unsigned long read, unsigned int value, unsigned char* data) {
    USB_SCOPE;
    if (read) {
        unsigned char byte = 0;
        if (!controlRead(25, uint16_t(value), 0, &byte, 1, "UsbDevice::fpgaSetup: readControl failed"))
            return 0;
        if (data != nullptr)
            *data = byte;
        return 1;
    }
    unsigned char zero = 0;
    return controlWrite(25, uint16_t(value), 0, &zero, 1, "UsbDevice::fpgaSetup: writeControl failed");
}

int UsbDevice::fpgaSendFlashCommand(unsigned int command, unsigned int value) {
    UD_LOG(CALL, "fpgaSendFlashCommand");
    unsigned char zero = 0;
    return controlWrite(69, uint16_t(command), uint16_t(value), &zero, 1,
                        "UsbDevice::fpgaSendFlashCommand: writeControl failed");
}

int UsbDevice::readE2Prom(unsigned int address, unsigned char* buffer, unsigned int count) {
    return controlRead(34, uint16_t(address), 0, buffer, uint16_t(count), "UsbDevice::readE2Prom: readControl failed. ");
}

int UsbDevice::writeE2Prom(unsigned int address, unsigned char* data, unsigned int count) {
    return controlWrite(33, uint16_t(address), 0, data, uint16_t(count), "UsbDevice::writeE2Prom: writeControl failed");
}

int UsbDevice::resetBoard() {
    UD_LOG(CALL, "resetBoard");
    unsigned char zero = 0;
    return controlWrite(70, 0, 0, &zero, 1, "UsbDevice::resetBoard: writeControl failed");
}

int UsbDevice::rs232SetBaud(unsigned int baud) {
    unsigned char data[4] = {uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud)};
    return controlWrite(68, 0, 0, data, 4, "UsbDevice::rs232SetBaud: writeControl failed");
}

int UsbDevice::rs232Write(unsigned char* data, unsigned char count) {
    return controlWrite(65, 0, 0, data, count, "UsbDevice::rs232Write: writeControl failed");
}

int UsbDevice::fpgaRs232Write(unsigned char* data, unsigned char count) {
    return controlWrite(65, 1, 0, data, count, "UsbDevice::fpgaRs232Write: writeControl failed");
}

int UsbDevice::rs232GetLen(unsigned char* count) {
    return controlRead(66, 0, 0, count, 1, "UsbDevice::rs232GetLen: readControl failed");
}

int UsbDevice::fpgaRs232GetLen(unsigned char* count) {
    return controlRead(66, 1, 0, count, 1, "UsbDevice::fpgaRs232GetLen: readControl failed");
}

int UsbDevice::rs232Read(unsigned char* buffer, unsigned char count) {
    return controlRead(67, 0, 0, buffer, count, "UsbDevice::rs232Read: readControl failed");
}

int UsbDevice::fpgaRs232Read(unsigned char* buffer, unsigned char count) {
    return controlRead(67, 1, 0, buffer, count, "UsbDevice::fpgaRs232Read: readControl failed");
}

int UsbDevice::enableAgpWarming(unsigned long on) {
    unsigned char zero = 0;
    return controlWrite(73, uint16_t(on), 0, &zero, 1, "UsbDevice::enableAgpWarming: writeControl failed");
}

int UsbDevice::readAgpTemperature(unsigned char* buffer, unsigned int count) {
    UD_LOG(CALL, "readAgpTemperature");
    return controlRead(74, 0, 0, buffer, uint16_t(count), "UsbDevice::readAgpTemperature: readControl failed");
}

int UsbDevice::setAgpWarmingTargetTemperature(unsigned char temperature) {
    UD_LOG(CALL, "setAgpWarmingTargetTemperature");
    return controlWrite(74, 0, 0, &temperature, 1, "UsbDevice::setAgpWarmingTargetTemperature: writeControl failed");
}

int UsbDevice::doubleFeedingDetection(unsigned long mode, unsigned long value) {
    UD_LOG(CALL, "doubleFeedingDetection");
    unsigned char byte = uint8_t(mode);
    return controlWrite(57, 0, uint16_t(value), &byte, 1, "UsbDevice::doubleFeedingDetection: writeControl failed");
}

int UsbDevice::doubleFeedingDetectionResult(unsigned long* result) {
    UD_LOG(CALL, "doubleFeedingDetectionResult");
    // Four bytes are asked for; the scanner answers one.
    UsbSetupPacket setup(0, 64, 0, 0, 4);
    unsigned char byte = 0;
    unsigned int received = 0;
    USB_SCOPE;
    if (!readControl(&setup, &byte, 1, &received)) {
        UD_LOG(ERROR, "UsbDevice::doubleFeedingDetectionResult: readControl failed");
        return 0;
    }
    if (result != nullptr)
        *result = (*result & ~0xFFul) | byte;
    return 1;
}

int UsbDevice::getUltrasoundDfdResult(unsigned char* buffer, unsigned char count) {
    return controlRead(64, 0, 1, buffer, count, "UsbDevice::getUltrasoundDfdResult: readControl failed");
}

int UsbDevice::enableMagcardPolling(unsigned long on) {
    UD_LOG(CALL, "enableMagcardPolling");
    unsigned char byte = uint8_t(on);
    return controlWrite(75, 0, 0, &byte, 1, "UsbDevice::enableMagcardPolling: writeControl failed");
}

int UsbDevice::getMagCardData(unsigned char* buffer, unsigned short count) {
    UD_LOG(CALL, "getMagCardData");
    return controlRead(75, 0, 0, buffer, count, "UsbDevice::getMagCardData: readControl failed");
}

// ---- Ink-jet printing and franking ---------------------------------------------------------

namespace {

// The bytes of a block transfer: whole 512-byte blocks, the last one padded with zeros (no ink)
// when the data end inside it.
struct PrintBlocks {
    unsigned int blocks = 0;
    unsigned int cut = 0; // bytes beyond the block limit, not sent
    std::vector<unsigned char> padded;
};

PrintBlocks PlanBlocks(const unsigned char* data, unsigned int length, unsigned int limit) {
    PrintBlocks plan;
    unsigned long long blocks = (unsigned long long)length / 512 + (length % 512 != 0 ? 1 : 0);
    if (blocks > limit) {
        plan.cut = unsigned(length - (unsigned long long)limit * 512);
        blocks = limit;
    } else if (length % 512 != 0 && data != nullptr) {
        plan.padded.assign(size_t(blocks) * 512, 0);
        std::memcpy(plan.padded.data(), data, length);
    }
    plan.blocks = unsigned(blocks);
    return plan;
}

} // namespace

int UsbDevice::sendInkjetData(unsigned long, unsigned int flag, _prtdata* record, unsigned long large) {
    if (record == nullptr) {
        UD_LOG(ERROR, "UsbDevice::sendInkjetData: write control failed");
        return 0;
    }
    PrintBlocks plan = PlanBlocks(record->data, record->length, large ? 65535 : 255);
    if (plan.cut != 0)
        UD_LOG(WARN, "UsbDevice::sendInkjetData: %u bytes beyond %u blocks not sent", plan.cut, plan.blocks);
    record->length = plan.blocks * 512;
    unsigned char header[19];
    header[0] = uint8_t(plan.blocks);
    header[1] = uint8_t(plan.blocks >> 8);
    header[2] = uint8_t(flag);
    uint32_t words[4] = {cmnHostToUSBLong(record->printWidth),
                         cmnHostToUSBLong(record->printLength + record->textOffset),
                         cmnHostToUSBLong(record->textOffset), cmnHostToUSBLong(record->documentId)};
    std::memcpy(header + 3, words, 16);
    uint16_t headerLength = record->documentId != 0 ? 19 : 15;
    unsigned char* data = plan.padded.empty() ? record->data : plan.padded.data();
    USB_SCOPE;
    UsbSetupPacket setup(1, 40, 0, 0, headerLength);
    if (!writeControl(&setup, header, headerLength)) {
        UD_LOG(ERROR, "UsbDevice::sendInkjetData: write control failed");
        return 0;
    }
    if (!writeBulk(1, data, record->length, 512)) {
        UD_LOG(ERROR, "UsbDevice::sendInkjetData: writeBulk failed");
        return 0;
    }
    return 1;
}

int UsbDevice::sendInkjetData(unsigned long first, unsigned int flag, unsigned char* data, unsigned int length) {
    PrintBlocks plan = PlanBlocks(data, length, 254);
    if (plan.cut != 0)
        UD_LOG(WARN, "UsbDevice::sendInkjetData: %u bytes beyond %u blocks not sent", plan.cut, plan.blocks);
    unsigned int sent = plan.blocks * 512;
    unsigned char header[3] = {uint8_t(plan.blocks), uint8_t(first), uint8_t(flag)};
    unsigned char* bytes = plan.padded.empty() ? data : plan.padded.data();
    USB_SCOPE;
    UsbSetupPacket setup(1, 40, 0, 0, 3);
    if (!writeControl(&setup, header, 3)) {
        UD_LOG(ERROR, "UsbDevice::sendInkjetData: write control failed");
        return 0;
    }
    if (!writeBulk(1, bytes, sent, 512)) {
        UD_LOG(ERROR, "UsbDevice::sendInkjetData: write bulk failed");
        return 0;
    }
    return 1;
}

int UsbDevice::inkjetPrint(unsigned long value) {
    unsigned char byte = uint8_t(value);
    return controlWrite(41, 0, 0, &byte, 1, "UsbDevive::inkjetPrint: writeControl failed");
}

int UsbDevice::writeInkjetBuffer(unsigned int index, unsigned char*, unsigned int value) {
    unsigned char frame[12];
    unsigned int length = Link::buildInkjetBufferFrame(frame, index, value);
    if (!linkCommand(frame, length)) {
        UD_LOG(ERROR, "UsbDevice::writeInkjetBuffer sendLinkMessage failed");
        return 0;
    }
    return 1;
}

int UsbDevice::readPrinterStatus(unsigned char* buffer, unsigned int count) {
    UD_LOG(CALL, "readPrinterStatus");
    return controlRead(72, 0, 0, buffer, uint16_t(count), "UsbDevice::readPrinterStatus: readControl failed");
}

int UsbDevice::sendFranking(unsigned char a1, unsigned char a2, unsigned long a3, unsigned short a4,
                            unsigned short a5, unsigned char a6, unsigned char a7, unsigned int a8) {
    unsigned char block[20] = {};
    block[0] = a1;
    block[1] = a2;
    block[2] = a3 ? 1 : 0;
    block[3] = uint8_t(a4);
    block[4] = uint8_t(a4 >> 8);
    block[5] = uint8_t(a5);
    block[6] = uint8_t(a5 >> 8);
    block[7] = a7;
    block[8] = a6;
    block[9] = uint8_t(a8);
    block[10] = uint8_t(a8 >> 8);
    block[11] = uint8_t(a8 >> 16);
    block[12] = uint8_t(a8 >> 24);
    return controlWrite(26, 0, 0, block, 13, "UsbDevice::sendFranking: writeControl failed");
}

} // namespace SXEngine
