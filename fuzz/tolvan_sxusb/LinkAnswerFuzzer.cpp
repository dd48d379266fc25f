// Feeds arbitrary bytes as the scanner's answers: first to each answer parser directly, then as the
// answer to every request of the protocol layer, whose outputs must stay untouched on a failure.

#include "UsbDevice.h"
#include "cmn.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace SXEngine;

// A transport that answers every read with the fuzz bytes (exactly as many as were asked for, or
// a failed read when there are fewer) and accepts every write.
class FuzzTransport : public UsbDevice {
public:
    FuzzTransport(EventLog* log, const uint8_t* data, size_t size) : UsbDevice(log), m_Data(data), m_Size(size) {}
    int connectToDevice(char*, unsigned int*) override { return 1; }
    int disconnectFromDevice(char*) override { return 1; }
    int isDeviceConnected() override { return 1; }
    int writeControl(UsbSetupPacket*, unsigned char*, unsigned int) override { return 1; }
    int readControl(UsbSetupPacket*, unsigned char* data, unsigned int length, unsigned int* transferred) override {
        return take(data, length, transferred);
    }
    int writeBulk(unsigned int, unsigned char*, unsigned int, unsigned int) override { return 1; }
    int readBulk(unsigned int, unsigned char* data, unsigned int length, int, unsigned int* transferred) override {
        return take(data, length, transferred);
    }

private:
    int take(unsigned char* data, unsigned int length, unsigned int* transferred) {
        // The first byte of the input says how many bytes this answer has (0: the asked length).
        if (m_Size == 0) {
            setErrorCode(USB_ERR_READ_CONTROL);
            return 0;
        }
        unsigned int count = m_Data[0] == 0 ? length : m_Data[0];
        ++m_Data;
        --m_Size;
        if (count > m_Size)
            count = unsigned(m_Size);
        if (transferred != nullptr)
            *transferred = count;
        if (count != length) {
            setErrorCode(USB_ERR_READ_CONTROL);
            return 0;
        }
        std::memcpy(data, m_Data, count);
        m_Data += count;
        m_Size -= count;
        return 1;
    }

    const uint8_t* m_Data;
    size_t m_Size;
};

void Parsers(const uint8_t* data, size_t size) {
    unsigned int received = unsigned(size);
    unsigned int a = 0, b = 0;
    unsigned short s = 0;
    _AParameter parameter;
    _JamDocumentData jam;
    char text[64];
    std::vector<uint8_t> answer(data, data + size);
    const uint8_t* bytes = answer.data();
    Link::parseWord(bytes, received, &a);
    Link::parseDataId(bytes, received, &a, &b);
    Link::parseNewDocId(bytes, received, &a, &s);
    if (Link::parseSorterParameter(bytes, received, &parameter) == Link::ParameterAnswer::Ok &&
        std::memchr(parameter.description, 0, sizeof(parameter.description)) == nullptr)
        __builtin_trap();
    Link::parseJamData(bytes, received, &jam);
    Link::parsePhotos(bytes, received, &a);
    Link::parseByte(bytes, received, &a);
    Link::parseVoltage(bytes, received, &a);
    if (Link::parseFirmwareVersion(bytes, received, text, &a) && std::strlen(text) > 30)
        __builtin_trap();
    int deviation, mean, peak;
    if (Link::micrPower(bytes, received, &deviation, &mean, &peak) && (peak < 0 || deviation < 0 || deviation > peak))
        __builtin_trap();
}

void Operations(const uint8_t* data, size_t size) {
    static EventLog log(0);
    FuzzTransport device(&log, data, size);
    unsigned int u = 0xA5A5A5A5, v = 0xA5A5A5A5, w = 0xA5A5A5A5;
    unsigned short s = 0xA5A5;
    _AParameter parameter;
    _JamDocumentData jam;
    char text[64];
    unsigned char buffer[256];
    unsigned long result = 0;
    std::vector<unsigned char> micr(24576);
    std::vector<int> samples(12288);
    unsigned int length = unsigned(micr.size());
    int deviation, mean, peak;

    device.readSorterStatus(&u);
    device.readSorterError(&u);
    device.freeTrack(1, &u, &v, &w);
    device.getSorterParameter(1, &parameter);
    device.readImageSize(1, &u, 0, 0);
    device.readImageSize(1, &u, 0, 1);
    device.readMicrSize(&u, 0);
    device.getDataID(0, &u, &v);
    device.getMicrId(&u);
    device.getNewDocID(&u, &s);
    device.getInPocketID(&u);
    device.getJamDocumentsNumber(&u);
    device.getJamDocumentData(0, &jam);
    device.readDocumentLength(1, &u);
    device.getPhotosStatus(&u);
    device.getJumperStatus(&u);
    device.getDigitalInputsStatus(&u);
    device.getPowerVoltage(1, &u);
    device.getPhotocellDAC(1, &u);
    if (device.readFwVersion(text, &u) && std::strlen(text) > 30)
        __builtin_trap();
    device.readAcquiredData(1, 0, micr.data(), 8192, &u);
    device.getMicrPower(1, &deviation, &mean, &peak, 1);
    device.getMicrSamples(5, micr.data(), &length, 1);
    device.getMicrSamplesDiagnostic(1, samples.data(), int(samples.size()), 0);
    device.fpgaCheck(buffer);
    device.fpgaSetup(1, 2, buffer);
    device.readE2Prom(32, buffer, 10);
    device.rs232GetLen(buffer);
    device.rs232Read(buffer, 200);
    device.readAgpTemperature(buffer, 4);
    device.doubleFeedingDetectionResult(&result);
    device.getUltrasoundDfdResult(buffer, 16);
    device.getMagCardData(buffer, 256);
    device.readPrinterStatus(buffer, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The scanner's waits (free track, MICR sampling) take no time here.
    static CMN_CLOCK clock{[](void*) { return 0u; }, [](void*, int) { return 1; }, nullptr};
    static const bool quiet = [] {
        cmnDisableLog();
        cmnSetClock(&clock);
        return true;
    }();
    (void)quiet;
    Parsers(data, size);
    Operations(data, size);
    return 0;
}
