// The device object's diagnostic and maintenance operations: each forwards one request to the
// scanner, and a failed request leaves device error 288 behind with an ERROR line naming it.

#include "SorterDevice.h"

#include "EventLog.h"
#include "MICRQuill.h"
#include "UsbDeviceMac.h"

#include <cstring>

namespace SXEngine {

namespace {
constexpr const char* kDiagnosticsSource = "source/sorterdevice.cpp";
} // namespace

#define DIAG_LOG(kind, ...) addEntry(kDiagnosticsSource, __LINE__, kind, __VA_ARGS__)

// Fails with the usual line when the scanner is not there to ask.
#define DIAG_USB_OR_FAIL(name)                                                                                 \
    do {                                                                                                       \
        if (m_pUsbDevice == nullptr || !m_bUsbConnected.load()) {                                              \
            usbFailure("SorterDevice::" name ": UsbDevice::" name " failed");                                  \
            return false;                                                                                      \
        }                                                                                                      \
    } while (0)

bool SorterDevice::freeTrack(unsigned char mode) {
    DIAG_LOG(CALL, "FreeTrack (%u)", mode);
    if (getDeviceState() == DeviceFeeding) {
        DIAG_LOG(ERROR, "SorterDevice::freeTrack. Operation failed because in state DeviceFeeding");
        m_dwLastError.store(317);
        return false;
    }
    // The previous status word belongs to the polling thread, which compares against it: only the
    // shared status and error words are updated here.
    unsigned int status = m_dwSorterStatus.load();
    unsigned int previous = status;
    unsigned int error = m_dwSorterError.load();
    const bool sent = m_pUsbDevice != nullptr && m_bUsbConnected.load() &&
                      m_pUsbDevice->freeTrack(mode, &status, &previous, &error);
    m_dwSorterStatus.store(status);
    m_dwSorterError.store(error);
    if (!sent) {
        DIAG_LOG(ERROR, "SorterDevice::freeTrack: UsbDevice::freeTrack failed ");
        m_dwLastError.store(317);
        return false;
    }
    if (error == 0)
        m_bTrackJammed.store(0);
    DIAG_LOG(MESS, "SorterError : 0x%08x", error);
    return true;
}

bool SorterDevice::getPhotosStatus(unsigned int* status) {
    DIAG_LOG(MESS, "getPhotosStatus()");
    DIAG_USB_OR_FAIL("getPhotosStatus");
    if (status == nullptr || !m_pUsbDevice->getPhotosStatus(status)) {
        usbFailure("SorterDevice::getPhotosStatus: UsbDevice::getPhotosStatus failed");
        return false;
    }
    return true;
}

bool SorterDevice::isFeederEmpty(unsigned long* empty) {
    if (empty == nullptr)
        return false;
    unsigned int photos = 0;
    if (!getPhotosStatus(&photos))
        return false;
    *empty = (photos & 1) ? 0 : 1;
    return true;
}

bool SorterDevice::readImageSize(unsigned char image, unsigned int* size, unsigned long detail) {
    if (size == nullptr) {
        DIAG_LOG(ERROR, "SorterDevice::readImageSize: null pointer received");
        return false;
    }
    if (m_pUsbDevice == nullptr || !m_bUsbConnected.load() ||
        !m_pUsbDevice->readImageSize(image, size, detail, isPlus() ? 1 : 0)) {
        usbFailure("SorterDevice::readImageSize: UasDevice::readImageSize failed");
        return false;
    }
    return true;
}

bool SorterDevice::sendDpiToDevice(unsigned int front1, unsigned int front2, unsigned int rear1,
                                   unsigned int rear2) {
    DIAG_LOG(MESS, "SendDpiToDevice(%d,%d,%d,%d)", int(front1), int(front2), int(rear1), int(rear2));
    const bool sent = isPlus() ? sendHWAcquisitionDPI2(front1, front2, rear1, rear2)
                               : sendHWAcquisitionDPI((unsigned char)front1, (unsigned char)front2,
                                                      (unsigned char)rear1, (unsigned char)rear2);
    if (sent) {
        m_dwFrontResolution = front1;
        m_dwRearResolution = rear1;
    }
    return sent;
}

bool SorterDevice::captureImage(unsigned long side, unsigned long on) {
    DIAG_LOG(MESS, "captureImage()");
    DIAG_USB_OR_FAIL("captureImage");
    if (!m_pUsbDevice->captureImage(side != 0 ? 1 : 0, on)) {
        usbFailure("SorterDevice::captureImage: UsbDevice::captureImage failed");
        return false;
    }
    return true;
}

bool SorterDevice::motorCommand(unsigned int motor, unsigned long on, unsigned long direction, unsigned int time) {
    DIAG_LOG(MESS, "motorCommand()");
    // Out-of-range motors and times are refused before anything is sent.
    const bool valid = motor <= 4 && (motor > 2 || (time >= 10 && time <= 9999));
    if (!valid || m_pUsbDevice == nullptr || !m_bUsbConnected.load() ||
        !m_pUsbDevice->calibMotorCommand(motor, on, direction, time)) {
        usbFailure("SorterDevice::motorCommand: UsbDevice::calibMotorCommand failed");
        return false;
    }
    return true;
}

bool SorterDevice::getMicrPower(unsigned char count, int* meanDeviation, int* mean, int* peak) {
    DIAG_LOG(MESS, "getMicrPower()");
    DIAG_USB_OR_FAIL("getMicrPower");
    // No samples means no measurement: the transport answers 0 rather than divide by nothing.
    if (count < 1 || count > 100 || meanDeviation == nullptr || mean == nullptr || peak == nullptr ||
        !m_pUsbDevice->getMicrPower(count, meanDeviation, mean, peak, isPlus() ? 1 : 0)) {
        usbFailure("SorterDevice::getMicrPower: UsbDevice::getMicrPower failed");
        return false;
    }
    return true;
}

bool SorterDevice::getMicrSamples(unsigned int time, unsigned char* buffer, unsigned int* length) {
    DIAG_USB_OR_FAIL("getMicrSamples");
    if (buffer == nullptr || length == nullptr || *length < 8192 ||
        !m_pUsbDevice->getMicrSamples(time, buffer, length, isPlus() ? 1 : 0)) {
        usbFailure("SorterDevice::getMicrSamples: UsbDevice::getMicrSamples failed");
        return false;
    }
    return true;
}

bool SorterDevice::getMicrSamplesDiagnostic(unsigned char count, int* samples, int size) {
    DIAG_USB_OR_FAIL("getMicrSamplesDiagnostic");
    if (samples == nullptr || size <= 0 ||
        !m_pUsbDevice->getMicrSamplesDiagnostic(count, samples, size, isPlus() ? 1 : 0)) {
        usbFailure("SorterDevice::getMicrSamplesDiagnostic: UsbDevice::getMicrSamplesDiagnostic failed");
        return false;
    }
    return true;
}

bool SorterDevice::getStaticMICRBuffer(char* mkFirst, int* mkConfidence, char* vdFirst, int* vdConfidence,
                                       unsigned int* count) {
    return GetStatisticMICRBuffers(mkFirst, mkConfidence, vdFirst, vdConfidence, count) == 0;
}

bool SorterDevice::getMicrId(unsigned int* docId) {
    DIAG_USB_OR_FAIL("getMicrId");
    if (docId == nullptr || !m_pUsbDevice->getMicrId(docId)) {
        usbFailure("SorterDevice::getMicrId: UsbDevice::getMicrId failed");
        return false;
    }
    return true;
}

bool SorterDevice::getNewDocID(unsigned int* docId, unsigned short* sequence) {
    DIAG_USB_OR_FAIL("getNewDocID");
    if (docId == nullptr || sequence == nullptr || !m_pUsbDevice->getNewDocID(docId, sequence)) {
        usbFailure("SorterDevice::getNewDocID: UsbDevice::getNewDocID failed");
        return false;
    }
    return true;
}

bool SorterDevice::getJamDocumentsNumber(unsigned int* count) {
    DIAG_USB_OR_FAIL("getJamDocumentsNumber");
    if (count == nullptr || !m_pUsbDevice->getJamDocumentsNumber(count)) {
        usbFailure("SorterDevice::getJamDocumentsNumber: UsbDevice::getJamDocumentsNumber failed");
        return false;
    }
    return true;
}

bool SorterDevice::getJamDocumentData(unsigned int index, _JamDocumentData* data) {
    DIAG_USB_OR_FAIL("getJamDocumentData");
    if (data == nullptr || !m_pUsbDevice->getJamDocumentData(index, data)) {
        usbFailure("SorterDevice::getJamDocumentData: UsbDevice::getJamDocumentData failed");
        return false;
    }
    return true;
}

bool SorterDevice::setDocID(unsigned int docId) {
    if (docId == 0)
        return false;
    m_dwNextDocID.store(docId);
    return true;
}

bool SorterDevice::loadCompensationTables() {
    DIAG_USB_OR_FAIL("loadCompensationTables");
    if (!m_pUsbDevice->loadCompensationTables()) {
        usbFailure("SorterDevice::loadCompensationTables: UsbDevice::loadCompensationTables failed");
        return false;
    }
    return true;
}

bool SorterDevice::ledCommand(unsigned int led) {
    DIAG_USB_OR_FAIL("ledCommand");
    if (!m_pUsbDevice->ledCommand(led)) {
        usbFailure("SorterDevice::ledCommand: UsbDevice::ledCommand failed");
        return false;
    }
    return true;
}

bool SorterDevice::solenoidCommand(unsigned int solenoid) {
    DIAG_USB_OR_FAIL("solenoidCommand");
    if (!m_pUsbDevice->solenoidCommand(solenoid)) {
        usbFailure("SorterDevice::solenoidCommand: UsbDevice::solenoidCommand failed");
        return false;
    }
    return true;
}

bool SorterDevice::setPhotocellDAC(unsigned int photocell, unsigned int value) {
    DIAG_USB_OR_FAIL("setPhotocellDAC");
    if (!m_pUsbDevice->setPhotocellDAC(photocell, value)) {
        usbFailure("SorterDevice::setPhotocellDAC: UsbDevice::setPhotocellDAC failed");
        return false;
    }
    return true;
}

bool SorterDevice::getPhotocellDAC(unsigned int photocell, unsigned int* value) {
    DIAG_USB_OR_FAIL("getPhotocellDAC");
    if (value == nullptr || !m_pUsbDevice->getPhotocellDAC(photocell, value)) {
        usbFailure("SorterDevice::getPhotocellDAC: UsbDevice::getPhotocellDAC failed");
        return false;
    }
    return true;
}

bool SorterDevice::getPowerVoltage(unsigned int supply, unsigned int* value) {
    DIAG_USB_OR_FAIL("getPowerVoltage");
    if (value == nullptr || !m_pUsbDevice->getPowerVoltage(supply, value)) {
        usbFailure("SorterDevice::getPowerVoltage: UsbDevice::getPowerVoltage failed");
        return false;
    }
    return true;
}

bool SorterDevice::getJumperStatus(unsigned int* status) {
    DIAG_USB_OR_FAIL("getJumperStatus");
    if (status == nullptr || !m_pUsbDevice->getJumperStatus(status)) {
        usbFailure("SorterDevice::getJumperStatus: UsbDevice::getJumperStatus failed");
        return false;
    }
    return true;
}

bool SorterDevice::getDigitalInputsStatus(unsigned int* status) {
    DIAG_USB_OR_FAIL("getDigitalInputsStatus");
    if (status == nullptr || !m_pUsbDevice->getDigitalInputsStatus(status)) {
        usbFailure("SorterDevice::getDigitalInputsStatus: UsbDevice::getDigitalInputsStatus failed");
        return false;
    }
    return true;
}

bool SorterDevice::getHistoricalData(unsigned int counter, void* value, unsigned int size) {
    DIAG_LOG(CALL, "GetHistoricalData(%u,0x%08x,%u)", counter, unsigned(reinterpret_cast<uintptr_t>(value)), size);
    unsigned int address = 0;
    if (counter == 0)
        address = 256;
    else if (counter == 2)
        address = 84;
    else {
        DIAG_LOG(ERROR, "Invalid Historical value ID");
        m_dwLastError.store(323);
        return false;
    }
    // The counter is four bytes: a smaller destination would be overrun.
    if (value == nullptr || size < 4) {
        m_dwLastError.store(323);
        return false;
    }
    unsigned char bytes[4] = {};
    if (m_pUsbDevice == nullptr || !m_bUsbConnected.load() || !m_pUsbDevice->readE2Prom(address, bytes, 4)) {
        m_dwLastError.store(288);
        return false;
    }
    const unsigned int counterValue =
        unsigned(bytes[0]) | unsigned(bytes[1]) << 8 | unsigned(bytes[2]) << 16 | unsigned(bytes[3]) << 24;
    std::memcpy(value, &counterValue, 4);
    return true;
}

bool SorterDevice::resetHistoricalData(unsigned int counter) {
    DIAG_LOG(CALL, "ResetHistoricalData(%u)", counter);
    if (counter != 2) {
        m_dwLastError.store(323);
        return false;
    }
    unsigned char zeros[4] = {};
    if (m_pUsbDevice == nullptr || !m_bUsbConnected.load() || !m_pUsbDevice->writeE2Prom(84, zeros, 4)) {
        m_dwLastError.store(288);
        return false;
    }
    return true;
}

} // namespace SXEngine
