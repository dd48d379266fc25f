#pragma once
// The SX engine's USB protocol layer: one object per scanner, over a transport that a subclass
// supplies (UsbDeviceMac). Link frames go out with vendor request 19 and their answers come back
// with request 20; the other operations are vendor requests of their own, some followed by a bulk
// transfer. Every operation holds the object's recursive USB lock for its whole exchange and
// answers 1 on success, 0 on failure.

#include "EventLog.h"
#include "cmn.h"

#include <atomic>
#include <cstdint>

namespace SXEngine {

// The 8 setup bytes of a vendor request: bmRequestType (0x40 out, 0xC0 in), bRequest, then wValue,
// wIndex and wLength, low byte first.
class UsbSetupPacket {
public:
    UsbSetupPacket() = default;
    UsbSetupPacket(int hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
        fill(hostToDevice, request, value, index, length);
    }
    void fill(int hostToDevice, uint8_t request, uint16_t value, uint16_t index, uint16_t length);
    void copyToByteArray(unsigned char* bytes) const;
    const unsigned char* bytes() const { return m_Bytes; }
    uint16_t length() const { return uint16_t(m_Bytes[6] | (m_Bytes[7] << 8)); }

private:
    unsigned char m_Bytes[8] = {};
};

// One sorter parameter; the four words arrive big-endian and are kept in host order.
struct _AParameter {
    char description[40];
    uint16_t value;
    uint16_t defaultValue;
    uint16_t minimum;
    uint16_t maximum;
};
static_assert(sizeof(_AParameter) == 48);

// One jammed document: answer bytes 5 to 28 in the natural alignment of the fields.
struct _JamDocumentData {
    uint8_t field1;
    uint32_t field2;
    uint16_t field3;
    uint16_t field4;
    uint8_t field5;
    uint64_t field6; // from a 32-bit value
};
static_assert(sizeof(_JamDocumentData) == 24);

// One data block for pipe 1 (print data, flash images, compensation tables).
struct _prtdata {
    uint32_t documentId;
    unsigned char* data;
    uint32_t length;
    uint32_t printWidth;
    uint32_t printLength;
    uint32_t textOffset;
};

// Link frames and their answers, as pure functions (also used by the device table's own requests).
namespace Link {
constexpr unsigned char kCommand = 0x74; // 't'
constexpr unsigned char kRequest = 0x72; // 'r'
constexpr unsigned int kMaxFrame = 9 + 255;
// Writes marker, 02, 00, code, class, the length byte, the data, the CRC of bytes 1..5+count (low
// byte first) and 03. The length byte is normally the data count. Answers the frame length.
unsigned int buildFrame(unsigned char* frame, unsigned char marker, unsigned char code, unsigned char frameClass,
                        const unsigned char* data, unsigned int count, unsigned char lengthByte);
inline unsigned int buildFrame(unsigned char* frame, unsigned char marker, unsigned char code,
                               unsigned char frameClass, const unsigned char* data = nullptr, unsigned int count = 0) {
    return buildFrame(frame, marker, code, frameClass, data, count, static_cast<unsigned char>(count));
}
// The ink-jet buffer frame: 'T', 02, the index byte, eight hex digits of value (least significant
// first) and 03; no length and no CRC. Always 12 bytes.
unsigned int buildInkjetBufferFrame(unsigned char* frame, unsigned int index, unsigned int value);

// Answer parsers: each takes the bytes received and their count, checks the count against the
// answer's fixed length, and writes its outputs only when it answers true.
bool parseWord(const unsigned char* answer, unsigned int received, unsigned int* value); // 12 bytes, 5-8
bool parseDataId(const unsigned char* answer, unsigned int received, unsigned int* id, unsigned int* extra);
bool parseNewDocId(const unsigned char* answer, unsigned int received, unsigned int* id, unsigned short* value);
enum class ParameterAnswer { WrongLength, BadHead, Ok };
// With the right length the record is zero-filled first; its description is always terminated.
ParameterAnswer parseSorterParameter(const unsigned char* answer, unsigned int received, _AParameter* record);
bool parseJamData(const unsigned char* answer, unsigned int received, _JamDocumentData* record);
bool parsePhotos(const unsigned char* answer, unsigned int received, unsigned int* status); // 11 bytes
bool parseByte(const unsigned char* answer, unsigned int received, unsigned int* value);    // 9 bytes
bool parseVoltage(const unsigned char* answer, unsigned int received, unsigned int* value);  // 10 bytes
// 40 bytes: a text from byte 5 whose NUL lies within bytes 5 to 35, then four version bytes, most
// significant first. The text (at most 31 bytes with its NUL) goes to text when it is not null.
bool parseFirmwareVersion(const unsigned char* answer, unsigned int received, char* text, unsigned int* version);
// The signed value of a raw MICR sample (little-endian, centred on 32768).
int micrSampleValue(unsigned char low, unsigned char high);
// Mean, mean absolute deviation and largest absolute deviation of the count / 2 samples; false
// (outputs untouched) when there is no sample.
bool micrPower(const unsigned char* samples, unsigned int count, int* meanDeviation, int* mean, int* peak);
} // namespace Link

// Fixed answer lengths of the link requests.
namespace Answer {
constexpr unsigned int kWord = 12;
constexpr unsigned int kDataId = 13;
constexpr unsigned int kNewDocId = 14;
constexpr unsigned int kParameter = 56;
constexpr unsigned int kJam = 32;
constexpr unsigned int kPhotos = 11;
constexpr unsigned int kByte = 9;
constexpr unsigned int kVoltage = 10;
constexpr unsigned int kFirmware = 40;
} // namespace Answer

// The engine's USB error numbers kept in the last error.
constexpr unsigned long USB_ERR_OPEN_DRIVER = 342;
constexpr unsigned long USB_ERR_WRITE_BULK = 347;
constexpr unsigned long USB_ERR_READ_BULK = 348;
constexpr unsigned long USB_ERR_WRITE_CONTROL = 349;
constexpr unsigned long USB_ERR_READ_CONTROL = 350;
constexpr unsigned long USB_ERR_DEVICE_NOT_FOUND = 373;
constexpr unsigned long USB_ERR_INTERNAL = 374;

class UsbDevice {
public:
    // Throws SkapiException "Invalid parameter" for a null log, "Mutex creation failed" when the
    // USB mutex cannot be made.
    explicit UsbDevice(EventLog* log);
    virtual ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    // The transport.
    virtual int connectToDevice(char* serialNumber, unsigned int* maxPacketSize) = 0;
    virtual int disconnectFromDevice(char* serialNumber) = 0;
    virtual int isDeviceConnected() = 0;
    virtual int writeControl(UsbSetupPacket* setup, unsigned char* data, unsigned int length) = 0;
    virtual int readControl(UsbSetupPacket* setup, unsigned char* data, unsigned int length,
                            unsigned int* transferred) = 0;
    virtual int writeBulk(unsigned int pipe, unsigned char* data, unsigned int length, unsigned int blockSize) = 0;
    virtual int readBulk(unsigned int pipe, unsigned char* data, unsigned int length, int timeout,
                         unsigned int* transferred) = 0;

    void clearErrorCode() { m_ErrorCode.store(0); }
    unsigned long getErrorCode() const { return m_ErrorCode.load(); }
    void lockUsb(const char* file, int line);
    void unlockUsb(const char* file, int line);
    int sendLinkMessage(unsigned char* frame, unsigned int length);
    int receiveLinkMessage(unsigned char* buffer, unsigned int expected, unsigned int* received);
    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);

    // Sorter commands (class 1).
    int feedDocument(unsigned int documentId, unsigned short flags16, unsigned char pocket, unsigned int reserved,
                     unsigned char reserved2, unsigned char option, unsigned int flags32, unsigned long extended);
    int setPocket(unsigned int documentId, unsigned char pocket);
    int readSorterStatus(unsigned int* status);
    int freeTrack(unsigned char mode, unsigned int* status, unsigned int* previousStatus, unsigned int* error);
    int getSorterParameter(unsigned short id, _AParameter* parameter);
    int sendSorterParameter(unsigned short id, unsigned short value);
    int restoreDefaultSorterParameters();
    int readSorterError(unsigned int* error);
    int readImageSize(unsigned char selector, unsigned int* size, unsigned long index, unsigned long direct);
    int readMicrSize(unsigned int* size, unsigned long direct);
    int getDataID(unsigned char selector, unsigned int* id, unsigned int* extra);
    int getMicrId(unsigned int* id);
    int getNewDocID(unsigned int* id, unsigned short* value);
    int getInPocketID(unsigned int* id);
    int getJamDocumentsNumber(unsigned int* count);
    int getJamDocumentData(unsigned int index, _JamDocumentData* data);
    int readDocumentLength(unsigned int documentId, unsigned int* length);
    int firmwareSwitchAlign();
    int printerSwitchAlign();
    int hostDisconnection();

    // Device and diagnostic commands (class 0).
    int getPhotosStatus(unsigned int* status);
    int getJumperStatus(unsigned int* status);
    int getDigitalInputsStatus(unsigned int* status);
    int getPowerVoltage(unsigned int index, unsigned int* value);
    int captureImage(unsigned long front, unsigned long start);
    int solenoidCommand(unsigned int value);
    int ledCommand(unsigned int value);
    int motorCommand(unsigned int motor, unsigned long start);
    int calibMotorCommand(unsigned int motor, unsigned long start, unsigned long second, unsigned int speed);
    int setPhotocellDAC(unsigned int photocell, unsigned int value);
    int getPhotocellDAC(unsigned int photocell, unsigned int* value);
    int readFwVersion(char* text, unsigned int* version);
    int loadCompensationTables();

    // Acquisition, FPGA and maintenance requests.
    int readAcquiredData(unsigned char selector, unsigned int unused, unsigned char* buffer, unsigned int length,
                         unsigned int* transferred);
    int readMicrWaveform(unsigned int tag, unsigned char* buffer, unsigned int length, unsigned int* transferred);
    int getMicrPower(unsigned char time, int* meanDeviation, int* mean, int* peak, unsigned long direct);
    int getMicrSamples(unsigned int time, unsigned char* buffer, unsigned int* length, unsigned long direct);
    int getMicrSamplesDiagnostic(unsigned char time, int* samples, int count, unsigned long direct);
    int sendHWAcquisitionDPI(unsigned char a, unsigned char b, unsigned char c, unsigned char d);
    int sendHWAcquisitionDPI2(unsigned char* values);
    int sendHWAcquisitionClrDepth(unsigned char front, unsigned char rear);
    int setImageLeds(unsigned char* data, unsigned int length);
    int setImageLeds2(unsigned char* data, unsigned int length);
    int setADGains(unsigned char* data, unsigned int length);
    int setADOffsets(unsigned char* data, unsigned int length);
    // wIndex = low 16 bits of id, wValue = value (the table id).
    int sendCompensationTable(unsigned int id, unsigned char* data, unsigned int length, unsigned short value);
    int sendDeviceFeatures(unsigned char* data, unsigned char length);
    int sendDPM(unsigned char dpm, unsigned long value);
    int fpgaCheck(unsigned char* status);
    int fpgaSendProgramming(unsigned char* chunk, unsigned int length);
    int fpgaProgramming(unsigned char* bitstream, unsigned int length);
    int fpgaSetup(unsigned long read, unsigned int value, unsigned char* data);
    int fpgaSendFlashCommand(unsigned int command, unsigned int value);
    int readE2Prom(unsigned int address, unsigned char* buffer, unsigned int count);
    int writeE2Prom(unsigned int address, unsigned char* data, unsigned int count);
    int resetBoard();
    int rs232SetBaud(unsigned int baud);
    int rs232Write(unsigned char* data, unsigned char count);
    int fpgaRs232Write(unsigned char* data, unsigned char count);
    int rs232GetLen(unsigned char* count);
    int fpgaRs232GetLen(unsigned char* count);
    int rs232Read(unsigned char* buffer, unsigned char count);
    int fpgaRs232Read(unsigned char* buffer, unsigned char count);
    int enableAgpWarming(unsigned long on);
    int readAgpTemperature(unsigned char* buffer, unsigned int count);
    int setAgpWarmingTargetTemperature(unsigned char temperature);
    int doubleFeedingDetection(unsigned long mode, unsigned long value);
    int doubleFeedingDetectionResult(unsigned long* result);
    int getUltrasoundDfdResult(unsigned char* buffer, unsigned char count);
    int enableMagcardPolling(unsigned long on);
    int getMagCardData(unsigned char* buffer, unsigned short count);

    // Ink-jet printing and franking.
    int sendInkjetData(unsigned long unused, unsigned int flag, _prtdata* record, unsigned long large);
    int sendInkjetData(unsigned long first, unsigned int flag, unsigned char* data, unsigned int length);
    int inkjetPrint(unsigned long value);
    int writeInkjetBuffer(unsigned int index, unsigned char* buffer, unsigned int value);
    int readPrinterStatus(unsigned char* buffer, unsigned int count);
    int sendFranking(unsigned char a1, unsigned char a2, unsigned long a3, unsigned short a4, unsigned short a5,
                     unsigned char a6, unsigned char a7, unsigned int a8);

protected:
    // Only the transport writes the last error; it is never cleared after construction.
    void setErrorCode(unsigned long code) { m_ErrorCode.store(code); }
    EventLog* deviceLog() const { return m_Log; }

private:
    int linkCommand(const unsigned char* frame, unsigned int length);
    // Sends the frame and reads an answer of the expected length into answer; on a failure logs
    // the send or the receive line. received gets the count.
    enum class Exchange { Ok, SendFailed, ReceiveFailed };
    Exchange linkRequest(const unsigned char* frame, unsigned int length, unsigned char* answer, unsigned int expected,
                         unsigned int* received);
    int controlWrite(uint8_t request, uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                     const char* failure);
    int controlRead(uint8_t request, uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                    const char* failure);
    int startMicrSampling(unsigned char timeByte);

    pthread_mutex_t* m_UsbMutex = nullptr;
    std::atomic<unsigned long> m_ErrorCode{0};
    EventLog* m_Log;
};

} // namespace SXEngine
