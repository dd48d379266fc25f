// The ultrasonic double-feed detector behind the FPGA serial bridge: its configuration, revision,
// detection switch, results and the self test run at the start of feeding.

#include "DfdMagCard.h"
#include "SorterDevice.h"

#include "EventLog.h"
#include "SxConfigurationData.h"
#include "UsbDeviceMac.h"

#include <cstring>

namespace SXEngine {

namespace {
constexpr const char* kDfdSource = "source/sorterdevice.cpp";
} // namespace

#define DFD_LOG(kind, ...) addEntry(kDfdSource, __LINE__, kind, __VA_ARGS__)

unsigned int BuildUsDfdConfigFrame(const _eepromid& id, unsigned long halve, unsigned char frame[13]) {
    frame[0] = 0x0C;
    frame[1] = 0x24;
    std::memcpy(frame + 2, id.byUsDfdConfig, 7);
    if (halve != 0) {
        const unsigned short value = (unsigned short)((id.byUsDfdConfig[1] | id.byUsDfdConfig[2] << 8) / 2);
        frame[3] = (unsigned char)(value & 0xFF);
        frame[4] = (unsigned char)(value >> 8);
    }
    if (id.wUsDfdValue3 == 0xFFFF)
        return 9;
    frame[9] = (unsigned char)(id.wUsDfdValue3 & 0xFF);
    frame[10] = (unsigned char)(id.wUsDfdValue3 >> 8);
    frame[11] = (unsigned char)(id.wUsDfdValue4 & 0xFF);
    frame[12] = (unsigned char)(id.wUsDfdValue4 >> 8);
    return 13;
}

UsDfdBounds UsDfdSelfTestBounds(unsigned int value1, int lowerLimit, int upperLimit) {
    const unsigned int lower = value1 * (unsigned int)(lowerLimit + 100) / 100u;
    const unsigned int upper = value1 * (unsigned int)(upperLimit + 100) / 100u;
    return {lower, upper};
}

unsigned short UsDfdReading(const unsigned char results[11]) {
    return (unsigned short)((unsigned short)(results[1] + results[5]) / 2);
}

bool SorterDevice::sendUltrasoundCfgData(unsigned long halve) { return sendUltrasoundCfg(m_E2PromId, halve); }

bool SorterDevice::sendUltrasoundCfg(const _eepromid& id, unsigned long halve) {
    DFD_LOG(MESS, "SendUltrasoundCfgData(%u)", unsigned(halve));
    if (!isPlus() || !id.bUsDfd) {
        m_dwLastError.store(288);
        return false;
    }
    unsigned char frame[13] = {};
    const unsigned int length = BuildUsDfdConfigFrame(id, halve, frame);
    if (!fpgaRs232Write(frame, (unsigned char)length)) {
        m_dwLastError.store(288);
        return false;
    }
    return true;
}

bool SorterDevice::readUltrasoundRevision(unsigned char* revision) {
    DFD_LOG(MESS, "readUltrasoundRevision(%p)", static_cast<void*>(revision));
    if (!isPlus() || !m_E2PromId.bUsDfd)
        return true;
    if (revision == nullptr) {
        DFD_LOG(ERROR, "SorterDevice::readUltrasoundRevision: bad parameter");
        m_dwLastError.store(288);
        return false;
    }
    *revision = 0;
    fpgaRs232EmptyBuffer();
    unsigned char request[2] = {0x01, 0x25};
    if (!fpgaRs232Write(request, 2)) {
        DFD_LOG(ERROR, "SorterDevice::readUltrasoundRevision: fpgaRs232Write failed");
        m_dwLastError.store(288);
        return false;
    }
    unsigned char waiting = 0;
    for (int poll = 0; poll < 10; ++poll) {
        cmnSleep(1);
        if (!fpgaRs232GetLen(&waiting) || waiting != 0)
            break;
    }
    if (waiting != 0) {
        unsigned char answer[2] = {};
        if (!fpgaRs232Read(answer, 2)) {
            DFD_LOG(ERROR, "SorterDevice::readUltrasoundRevision: fpgaRs232Read failed");
            m_dwLastError.store(288);
            return false;
        }
        *revision = answer[1];
        DFD_LOG(MESS, "US DFD Rev %u", unsigned(answer[1]));
    }
    return true;
}

bool SorterDevice::doubleFeedingDetection(unsigned long mode, unsigned long selfTest, unsigned long halve) {
    DFD_LOG(MESS, "DoubleFeedingDetection(%08x,%d)", unsigned(mode), int(selfTest));
    const unsigned int pulses = unsigned((mode >> 8) & 0xFF);
    const bool validCount = pulses >= 1 && pulses <= 15;
    const bool fitted = m_E2PromId.bUsDfd != 0;
    bool result = true;
    if (fitted) {
        DFD_LOG(MESS, "US DFD Pulses = %u", pulses);
        if (validCount) {
            // The count goes out in a copy: the identity record itself stays as read.
            _eepromid pulsed = m_E2PromId;
            pulsed.byUsDfdConfig[0] = (unsigned char)((pulses - 1) << 4 | (pulses - 1));
            result = sendUltrasoundCfg(pulsed, halve);
        } else {
            result = false;
        }
    }
    if (result && !m_pUsbDevice->doubleFeedingDetection(mode & 0xFF, selfTest)) {
        DFD_LOG(ERROR, "SorterDevice::doubleFeedingDetection: UsbDevice::doubleFeedingDetection failed");
        result = false;
    }
    if (fitted) {
        cmnSleep(selfTest ? 200 : 500);
        if (validCount)
            result = sendUltrasoundCfgData(0);
    }
    if (!result)
        m_dwLastError.store(288);
    return result;
}

bool SorterDevice::getUltrasoundDfdResult(unsigned char* buffer, unsigned char length) {
    DFD_LOG(CALL, "getUltrasoundDfdResult()");
    if (buffer == nullptr || length == 0) {
        DFD_LOG(ERROR, "SorterDevice::getUltrasoundDfdResult: bad parameters");
        return false;
    }
    if (!m_pUsbDevice->getUltrasoundDfdResult(buffer, length)) {
        usbFailure("SorterDevice::getUltrasoundDfdResult: UsbDevice::getUltrasoundDfdResult failed");
        return false;
    }
    return true;
}

bool SorterDevice::doubleFeedingDetectionResult(unsigned long* result) {
    DFD_LOG(MESS, "doubleFeedingDetectionResult(0x%08x)", unsigned(reinterpret_cast<uintptr_t>(result)));
    if (result == nullptr)
        return false;
    if (!m_pUsbDevice->doubleFeedingDetectionResult(result)) {
        usbFailure("SorterDevice::doubleFeedingDetectionResult: UsbDevice::doubleFeedingDetectionResult failed");
        return false;
    }
    return true;
}

bool SorterDevice::ultrasoundDFDSelfTest() {
    const _eepromid& id = m_E2PromId;
    _AParameter parameter = {};
    const bool runs = id.bUsDfd && m_pConfig->getDFDType() == 1 && getSorterParameter(0, &parameter) &&
                      parameter.value != 0 && id.bThicknessTableValid && id.dwUsDfdValue1 != 0 &&
                      m_pConfig->isDFDUsEnableSelfTestEnabled();
    if (!runs)
        return true;
    doubleFeedingDetection((unsigned long)id.byUsDfdValue2 << 8 | 1, 1, 1);
    unsigned char results[11] = {};
    if (!getUltrasoundDfdResult(results, sizeof results)) {
        DFD_LOG(ERROR, "US DFD getUltrasoundDFDResults failed!\n");
        return false;
    }
    const unsigned short reading = UsDfdReading(results);
    DFD_LOG(MESS, "US DFD Self-Test results: %u (%u), Mft %u", unsigned(reading), unsigned(results[9]),
            id.dwUsDfdValue1);
    const UsDfdBounds bounds = UsDfdSelfTestBounds(id.dwUsDfdValue1, id.nSelfTestLow, id.nSelfTestHigh);
    if (reading >= bounds.lower && reading <= bounds.upper)
        return true;
    DFD_LOG(ERROR, "US DFD Self-Test out of range (%u < %u or %u > %u)", unsigned(reading), bounds.lower,
            unsigned(reading), bounds.upper);
    return false;
}

} // namespace SXEngine
