// Acquisition settings sent to the scanner: the light sequence of each side with its gains and
// offsets, the compensation tables, resolutions and colour depth; and the speed and track limits.

#include "SorterDevice.h"

#include "EventLog.h"
#include "SxConfigurationData.h"
#include "UsbDeviceMac.h"

#include <cstdlib>
#include <cstring>

namespace SXEngine {

namespace {
constexpr const char* kLightsSource = "source/sorterdevice.cpp";

enum : unsigned int { kWhite = 0, kFast = 1, kRed = 2, kGreen = 3, kBlue = 4, kTrue = 5 };
constexpr unsigned int kTrueColorPhases[4] = {1, 0, 3, 2};

// One value of a light record: phase p, value v (0 red, 1 green, 2 blue, 3 tail), side s.
unsigned char At(const unsigned char* record, unsigned int p, unsigned int v, unsigned int s) {
    return record[8 * p + 2 * v + s];
}
} // namespace

#define LIGHTS_LOG(kind, ...) addEntry(kLightsSource, __LINE__, kind, __VA_ARGS__)

void SorterDevice::recordBytes(unsigned int record, unsigned char bytes[41]) const {
    const ScannerConfigurationRecord& r = m_ScannerConfigs[record];
    std::memcpy(bytes, &r.qwBytes8to15, 8);
    std::memcpy(bytes + 8, r.block24, 24);
    std::memcpy(bytes + 32, r.block3, 3);
    std::memcpy(bytes + 35, r.block6, 6);
}

void SorterDevice::setImgAcqColor(_ImageProperties first, _ImageProperties second, unsigned int* colour) {
    const unsigned int a = first.Format & 0xFFFF;
    const unsigned int b = second.Format & 0xFFFF;
    auto either = [&](std::initializer_list<unsigned int> set) {
        for (unsigned int v : set)
            if (a == v || b == v)
                return true;
        return false;
    };
    if (either({5, 6, 24}))
        *colour = AcqFastColor;
    else if (either({7}))
        *colour = AcqRedDropOut;
    else if (either({8}))
        *colour = AcqGreenDropOut;
    else if (either({9}))
        *colour = AcqBlueDropOut;
    else if (either({10, 11, 12, 13, 14, 25}))
        *colour = AcqTrueColor;
    else if (either({18, 19}))
        *colour = AcqInfrared;
    else if (either({15}))
        *colour = AcqGreyInfrared;
    else if (either({17, 22}))
        *colour = AcqUltraviolet;
    else if (a == 0 && b == 0)
        *colour = AcqNone;
    else
        *colour = AcqGrey;
}

// The A/D offsets of the chosen records; valid automatic offsets replace the E2PROM's for both sides.
bool SorterDevice::sendRecordOffsets(const unsigned char* rearRecord, const unsigned char* frontRecord) {
    unsigned char offsets[6] = {rearRecord[35], rearRecord[36], frontRecord[37],
                                frontRecord[38], rearRecord[39], rearRecord[40]};
    if (m_bAutoOffsetValid) {
        LIGHTS_LOG(MESS, "Update EEPROM offsets %d -> %d, %d -> %d", offsets[0], m_AutoOffsets[0], offsets[2],
                m_AutoOffsets[1]);
        offsets[0] = (unsigned char)std::abs(m_AutoOffsets[0]);
        offsets[1] = m_AutoOffsets[0] < 0 ? 1 : 0;
        offsets[2] = (unsigned char)std::abs(m_AutoOffsets[1]);
        offsets[3] = m_AutoOffsets[1] < 0 ? 1 : 0;
    }
    return setADOffsets(offsets, 6);
}

bool SorterDevice::sendHWAcquisitionColor2(int front, int rear) {
    LIGHTS_LOG(MESS, "sendHWAcquisitionColor2(%d,%d)", front, rear);
    unsigned char records[6][41];
    for (unsigned int k = 0; k < 6; ++k)
        recordBytes(k, records[k]);
    unsigned char message[49] = {};
    unsigned int gainRecord[2] = {kWhite, kWhite};
    const int codes[2] = {rear, front};
    for (unsigned int s = 0; s < 2; ++s) {
        const unsigned char kind = sensorKind(s);
        const unsigned char ir = m_byIRLights[s];
        const unsigned char uv = m_byUVLights[s];
        // Red, green, blue, fourth light and tail of each phase.
        unsigned char phase[4][5] = {};
        auto copy = [&](unsigned int p, const unsigned char* record, unsigned int from) {
            for (unsigned int v = 0; v < 3; ++v)
                phase[p][v] = At(record, from, v, s);
            phase[p][3] = 0;
            phase[p][4] = At(record, from, 3, s);
        };
        switch (codes[s]) {
        case AcqGrey:
            if (kind == 1) {
                for (unsigned int p = 0; p < 4; ++p) {
                    phase[p][1] = At(records[kGreen], 0, 1, s);
                    phase[p][4] = At(records[kFast], p, 3, s);
                }
                gainRecord[s] = kGreen;
            } else {
                for (unsigned int p = 0; p < 4; ++p)
                    copy(p, records[kWhite], p);
            }
            break;
        case AcqFastColor:
        case AcqRedDropOut:
        case AcqGreenDropOut:
        case AcqBlueDropOut: {
            const unsigned int record = kFast + unsigned(codes[s] - AcqFastColor);
            for (unsigned int p = 0; p < 4; ++p)
                copy(p, records[record], p);
            gainRecord[s] = record;
            break;
        }
        case AcqTrueColor:
            for (unsigned int p = 0; p < 4; ++p)
                copy(p, records[kTrue], kTrueColorPhases[p]);
            gainRecord[s] = kTrue;
            break;
        case AcqInfrared:
            for (unsigned int p = 0; p < 4; ++p) {
                phase[p][3] = ir;
                phase[p][4] = At(records[kFast], p, 3, s);
            }
            gainRecord[s] = kFast;
            break;
        case AcqMicrOcrInfrared:
            copy(0, records[kWhite], 0);
            copy(1, records[kWhite], 1);
            phase[2][3] = ir;
            phase[2][4] = At(records[kWhite], 2, 3, s);
            phase[3][4] = At(records[kWhite], 3, 3, s);
            break;
        case AcqGreyInfrared:
            for (unsigned int p = 0; p < 4; ++p) {
                if (p % 2 == 0) {
                    phase[p][3] = ir;
                } else {
                    for (unsigned int v = 0; v < 3; ++v)
                        phase[p][v] = At(records[kWhite], 0, v, s);
                }
                phase[p][4] = At(records[kFast], p, 3, s);
            }
            gainRecord[s] = kFast;
            break;
        case AcqUltraviolet:
            for (unsigned int p = 0; p < 4; ++p) {
                if (p % 2 == 0) {
                    phase[p][3] = uv;
                } else if (kind & 2) {
                    for (unsigned int v = 0; v < 3; ++v)
                        phase[p][v] = At(records[kWhite], p, v, s);
                } else {
                    phase[p][1] = At(records[kGreen], 0, 1, s);
                }
                phase[p][4] = At(records[kGreen], p, 3, s);
            }
            gainRecord[s] = (kind & 2) ? kWhite : kGreen;
            break;
        default:
            break;
        }
        for (unsigned int p = 0; p < 4; ++p)
            for (unsigned int v = 0; v < 5; ++v)
                message[10 * p + 2 * v + s] = phase[p][v];
    }
    std::memcpy(message + 40, m_byLedPwm, 8);
    unsigned int length = 48;
    if (front == AcqTrueColor || front == AcqMicrOcrInfrared || rear == AcqTrueColor) {
        message[48] = 1;
        length = 49;
    }
    LIGHTS_LOG(MESS, "LED Currents on board %d, %d", m_byLedPwm[0], m_byLedPwm[4]);
    setImageLeds(message, length);
    const unsigned char* rearRecord = records[gainRecord[0]];
    const unsigned char* frontRecord = records[gainRecord[1]];
    unsigned char gains[3] = {rearRecord[32], frontRecord[33], m_byMicrGain};
    setADGains(gains, 3);
    return sendRecordOffsets(rearRecord, frontRecord);
}

bool SorterDevice::sendHWAcquisitionColor(int front, int rear) {
    LIGHTS_LOG(CALL, "SendHWAcquisitionColor(%d,%d)", front, rear);
    unsigned char records[6][41];
    for (unsigned int k = 0; k < 6; ++k)
        recordBytes(k, records[k]);
    unsigned char message[33] = {};
    unsigned int gainRecord[2] = {kWhite, kWhite};
    const int codes[2] = {rear, front};
    for (unsigned int s = 0; s < 2; ++s) {
        const unsigned int code = unsigned(codes[s]);
        if (code >= AcqGrey && code <= AcqBlueDropOut) {
            const unsigned int record = code - AcqGrey;
            for (unsigned int i = s; i < 32; i += 2)
                message[i] = records[record][i];
            gainRecord[s] = record;
        } else if (code == AcqTrueColor) {
            for (unsigned int p = 0; p < 4; ++p)
                for (unsigned int v = 0; v < 4; ++v)
                    message[8 * p + 2 * v + s] = At(records[kTrue], kTrueColorPhases[p], v, s);
            gainRecord[s] = kTrue;
        }
    }
    unsigned int length = 32;
    if (front == AcqTrueColor || rear == AcqTrueColor) {
        message[32] = 1;
        length = 33;
    }
    setImageLeds(message, length);
    const unsigned char* rearRecord = records[gainRecord[0]];
    const unsigned char* frontRecord = records[gainRecord[1]];
    unsigned char gains[3] = {rearRecord[32], frontRecord[33], rearRecord[34]};
    setADGains(gains, 3);
    return sendRecordOffsets(rearRecord, frontRecord);
}

void SorterDevice::setAutoOffsets(bool valid, int rear, int front, int third) {
    m_bAutoOffsetValid = valid ? 1 : 0;
    if (valid) {
        m_AutoOffsets[0] = rear;
        m_AutoOffsets[1] = front;
        m_AutoOffsets[2] = third;
    }
}

bool SorterDevice::checkCalibrationsParameters() { return checkCalibrationsParameters(m_DeviceParameters); }

bool SorterDevice::checkCalibrationsParameters(const _DeviceParameters& p) {
    unsigned char records[6][41];
    for (unsigned int k = 0; k < 6; ++k)
        recordBytes(k, records[k]);
    const struct {
        const char* text;
        unsigned int record;
    } lines[6] = {{"WHITE Gains : %d , %d", kWhite},           {"FAST CLR Gains : %d , %d", kFast},
                  {"TRUE CLR Gains : %d , %d", kTrue},         {"RED DROPOUT CLR Gains : %d , %d", kRed},
                  {"GREEN DROPOUT CLR Gains : %d , %d", kGreen}, {"BLUE DROPOUT CLR Gains : %d , %d", kBlue}};
    for (const auto& line : lines)
        addEntry(kLightsSource, __LINE__, MESS, line.text, records[line.record][32],
                 records[line.record][33]);
    for (unsigned int s = 0; s < 2; ++s) {
        const bool requested = s ? (p.ImagePropertiesFront1.Format || p.ImagePropertiesFront2.Format)
                                 : (p.ImagePropertiesRear1.Format || p.ImagePropertiesRear2.Format);
        if (!requested)
            continue;
        for (const auto& line : lines) {
            const unsigned char gain = records[line.record][32 + s];
            if (gain < 1 || gain > 63)
                return false;
        }
        if (isPlus() && m_byIRLights[s] == 255 && m_byUVLights[s] == 255)
            return false;
    }
    return true;
}

bool SorterDevice::updateCompensationTables() {
    if (!isPlus())
        return true;
    const unsigned int codes[2] = {m_HWAcquisitionColorRear, m_HWAcquisitionColorFront};
    unsigned int sequence[2] = {};
    for (int s = 1; s >= 0; --s) {
        const unsigned char kind = sensorKind(unsigned(s));
        unsigned int row[4] = {};
        bool known = true;
        switch (codes[s]) {
        case 0:
        case 1:
            if (kind == 1)
                row[1] = row[2] = row[3] = 2;
            break;
        case 2: row[0] = 1, row[1] = 1, row[2] = 2, row[3] = 3; break;
        case 3: row[0] = 2, row[1] = 1, row[2] = 0, row[3] = 1; break;
        case 4: row[0] = 2, row[1] = 2, row[2] = 0, row[3] = 2; break;
        case 5: row[0] = 2, row[1] = 3, row[2] = 0, row[3] = 3; break;
        case 6: row[0] = 3, row[1] = 1, row[2] = 2, row[3] = 3; break;
        case 7: row[0] = 0, row[1] = 4, row[2] = 4, row[3] = 4; break;
        case 8: row[0] = 4, row[1] = 0, row[2] = 4, row[3] = 4; break;
        case 9: row[0] = 2, row[1] = 4, row[2] = 0, row[3] = 4; break;
        case 10:
            row[0] = 2, row[1] = 4, row[2] = (kind & 2) ? 0 : 2, row[3] = 4;
            break;
        default: known = false; break;
        }
        if (!known)
            continue;
        m_BoardImage.CreateRamTablesFromtSequenceID(unsigned(s), row[0], row[1], row[2], row[3]);
        sequence[s] = row[0];
    }
    // The unit's own tables, as its flash was last read; the image the engine carries has none of them.
    return sendCompensationTables(m_BoardImage.GetRamCompTablesPtr(), sequence[0], sequence[1]);
}

bool SorterDevice::sendHWAcquisitionDPI2(unsigned int a, unsigned int b, unsigned int c, unsigned int d) {
    LIGHTS_LOG(MESS, "sendHWAcquisitionDPI2(%d,%d,%d,%d)", int(a), int(b), int(c), int(d));
    for (unsigned int v : {a, b, c, d})
        if (v != 100 && v != 200 && v != 300)
            return false;
    unsigned char values[4] = {(unsigned char)(a / 100), (unsigned char)(b / 100), (unsigned char)(c / 100),
                               (unsigned char)(d / 100)};
    if (m_pUsbDevice == nullptr || !m_pUsbDevice->sendHWAcquisitionDPI2(values)) {
        usbFailure("SorterDevice::sendHWAcquisitionDPI2: UsbDevice::sendHWAcquisitionDPI2 failed");
        return false;
    }
    return true;
}

bool SorterDevice::sendHWAcquisitionDPI(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    LIGHTS_LOG(CALL, "SendHWAcquisitionDPI(%d,%d,%d,%d)", a, b, c, d);
    for (unsigned char v : {a, b, c, d})
        if (v != 100 && v != 200) {
            LIGHTS_LOG(ERROR, "SorterDevice::sendHWAcquisitionDPI: bad parameter");
            return false;
        }
    if (m_pUsbDevice == nullptr || !m_pUsbDevice->sendHWAcquisitionDPI(a, b, c, d)) {
        usbFailure("SorterDevice::sendHWAcquisitionDPI: UsbDevice::sendHWAcquisitionDPI failed");
        return false;
    }
    return true;
}

bool SorterDevice::sendHWAcquisitionClrDepth(unsigned char front, unsigned char rear) {
    LIGHTS_LOG(CALL, "SendHWAcquisitionClrDepth(%d,%d)", front, rear);
    for (unsigned char v : {front, rear})
        if (v != 4 && v != 6 && v != 8) {
            LIGHTS_LOG(ERROR, "SorterDevice::sendHWAcquisitionClrDepth: bad parameter");
            return false;
        }
    if (m_pUsbDevice == nullptr || !m_pUsbDevice->sendHWAcquisitionClrDepth(front, rear)) {
        usbFailure("SorterDevice::sendHWAcquisitionClrDepth: UsbDevice::sendHWAcquisitionClrDepth failed");
        return false;
    }
    return true;
}

// ---- Speed and track limits ----------------------------------------------------------------

bool SorterDevice::setMaxDpm(int dpm) {
    int translated = dpm;
    if (isPlus() || m_pConfig->isSetMsxDPMLengthDependentEnabled()) {
        if (dpm == 30)
            translated = 50;
        else if (dpm == 60)
            translated = 75;
        else if (dpm == 90)
            translated = 100;
        else
            translated = dpm & 0xFF;
    }
    // The scanner takes one byte: what is kept is what it was sent.
    translated &= 0xFF;
    if (!sendDPM((unsigned char)translated)) {
        LIGHTS_LOG(ERROR, "SorterDevice::setMaxDpm: sendDPM failed");
        return false;
    }
    m_dwCurrentDPM = unsigned(translated);
    LIGHTS_LOG(MESS, "Max DPM : %d", translated);
    return true;
}

bool SorterDevice::sendDPM(unsigned char dpm) {
    if (m_pUsbDevice == nullptr || !m_bUsbConnected.load())
        return false;
    LIGHTS_LOG(CALL, "SendDPM(%d)", dpm);
    if (dpm == 0)
        return false;
    unsigned long flag = 1;
    if (!isPlus() && !m_pConfig->isSetMsxDPMLengthDependentEnabled() &&
        (dpm == 30 || dpm == 60 || (dpm == 90 && m_Equipment.byPockets < 2)))
        flag = 0;
    if (!m_pUsbDevice->sendDPM(dpm, flag)) {
        usbFailure("sendDPM: UsbDevice::sendDPM failed");
        return false;
    }
    return true;
}

bool SorterDevice::setMaxPocket(unsigned char pocket) {
    LIGHTS_LOG(CALL, "SetMaxPocket(%d)", pocket);
    if (pocket < 1 || pocket > m_Equipment.byPockets) {
        m_dwLastError.store(323);
        return false;
    }
    m_dwMaxPocket = pocket;
    LIGHTS_LOG(ERROR, "Max Pocket : %d", pocket);
    return true;
}

bool SorterDevice::setHandDropDly(unsigned int ms) {
    if (ms < 5 || ms > 60000) {
        m_dwLastError.store(323);
        return false;
    }
    m_HandDropDly = ms / 5;
    return true;
}

bool SorterDevice::setAGPLines(unsigned char lines) {
    if (m_Equipment.byPrinterType != 1) {
        LIGHTS_LOG(ERROR, "setAGPLines: wrong printer type for this option");
        m_dwLastError.store(323);
        return false;
    }
    if (lines > 2) {
        LIGHTS_LOG(ERROR, "setAGPLines: bad parameter");
        m_dwLastError.store(323);
        return false;
    }
    m_dwAgpLines = lines;
    return true;
}

bool SorterDevice::setFeederLimit(unsigned char limit) {
    m_FeederLimit = limit;
    return true;
}

void SorterDevice::setImageAdjustment(int contrast, int brightness, unsigned long front) {
    const unsigned int base = front ? 0 : 2;
    m_ImgAdjust[base].store(contrast);
    m_ImgAdjust[base + 1].store(brightness);
}

unsigned char SorterDevice::getMotorsMode() const {
    // 2 follows the flash image's marks, which only a Plus reads.
    auto on = [](unsigned int mode, unsigned long long mark) { return mode == 1 || (mode >= 2 && mark != 0); };
    unsigned char mask = 1;
    if (on(m_pConfig->getMtr1Mode(), isPlus() ? m_bMotor1 : 0))
        mask |= 2;
    if (on(m_pConfig->getMtr2Mode(), isPlus() ? m_bMotor2 : 0))
        mask |= 4;
    return mask;
}

void SorterDevice::getImageAdjustment(unsigned long front, int* contrast, int* brightness) const {
    const unsigned int base = front ? 0 : 2;
    *contrast = m_ImgAdjust[base].load();
    *brightness = m_ImgAdjust[base + 1].load();
}

} // namespace SXEngine
