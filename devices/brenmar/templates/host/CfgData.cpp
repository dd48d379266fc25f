// Configuration data types, direct command frames and the thickness search.

#include "CfgData.h"

#include "BrmLog.h"
#include "Clock.h"
#include "Profiles.h"

#include <algorithm>

namespace brm::host {

CfgRead CfgReadOf(unsigned type) {
    if (ProfileStore::IsProfileType(type))
        return CfgRead::profile;
    switch (type) {
    case 5:
    case 6: return CfgRead::imageMechanics;
    case 11: return CfgRead::deviceRecord;
    case 12: return CfgRead::micrSamples;
    case 25: return CfgRead::empty;
    case 28:
    case 29: return CfgRead::thickness;
    case 30: return CfgRead::counter;
    default: return CfgRead::refused;
    }
}

CfgWrite CfgWriteOf(unsigned type) {
    if (ProfileStore::IsProfileType(type))
        return CfgWrite::profile;
    switch (type) {
    case 5:
    case 6: return CfgWrite::imageMechanics;
    case 11: return CfgWrite::directCommand;
    case 28:
    case 29: return CfgWrite::doubleFeedPwm;
    case 30:
    case 31: return CfgWrite::nothing;
    default: return CfgWrite::refused;
    }
}

unsigned ImageMechanicsBytes(Family family) { return family == Family::k1xx ? 70 : family == Family::k23x ? 66 : 76; }
unsigned DeviceRecordBytes(Family family) { return family == Family::k23x ? 20 : 16; }
unsigned CounterRecordBytes(Family family) { return family == Family::k1xx ? 6 : 10; }

bool DeviceRecordRequested(const uint8_t* buffer, unsigned length) {
    return buffer != nullptr && length >= 2 && Get16(buffer, 0) == 4;
}

uint8_t NextDocumentNumber(uint8_t number) { return number >= 255 ? 1 : uint8_t(number + 1); }

int PrepareDirectCommand(Family family, const uint8_t* buffer, unsigned length, DocumentNumbers& numbers,
                         std::vector<uint8_t>& frame) {
    frame.clear();
    if (buffer == nullptr || length < 2)
        return 0;
    frame.assign(buffer, buffer + length);
    const bool enable = length >= 3 && frame[1] == 1 && (frame[2] == 2 || frame[2] == 3);
    if (!enable)
        return 1;
    if (family == Family::k1xx) {
        numbers.frontImageExpected = true;
        return 1;
    }
    if (length < 4) {
        frame.clear();
        return 0;
    }
    if (frame[3] == numbers.current)
        frame[3] = NextDocumentNumber(frame[3]);
    numbers.enabled = numbers.current = frame[3];
    numbers.frontImageExpected = true;
    return 1;
}

int DoubleFeedPwmOffset(Family family, unsigned type) {
    if (family == Family::k1xx || (type != 28 && type != 29))
        return -1;
    return type == 28 ? 6 : 7;
}

int RdDocuThickness(ThicknessLink& link, int sensor, uint8_t* out, unsigned* passes) {
    *out = 0;
    if (passes != nullptr)
        *passes = 0;
    link.SendThicknessCommand(0x40, 0x40);
    SleepMs(100);
    int value = 64;
    int step = 64;
    int result = 1;
    bool settled = false;
    for (unsigned pass = 1; pass <= kThicknessPasses; ++pass) {
        if (passes != nullptr)
            *passes = pass;
        const uint8_t pwm = uint8_t(value);
        if (link.SendThicknessCommand(sensor == 0 ? pwm : 0x40, sensor == 0 ? 0x40 : pwm) == 0) {
            result = 0;
            break;
        }
        SleepMs(500);
        uint16_t sensorWord = 0;
        if (link.ReadSensorWord(&sensorWord) == 0) {
            result = 0;
            break;
        }
        const bool detected = (sensorWord >> (sensor == 0 ? 3 : 4)) & 1u;
        bool last = false;
        if (!detected) {
            if (step == 1) {
                settled = true;
                break;
            }
            if (step > 1)
                step = -(step / 2);
            else if (value <= 0)
                last = true;
        } else if (step < 0) {
            step = -step / 2;
        } else if (value >= 255) {
            last = true;
        }
        value = std::clamp(value + step, 0, 255);
        if (last) {
            settled = true;
            break;
        }
    }
    if (result != 0 && !settled) {
        // A steady sensor ends within these passes; one that keeps changing its answer has no value.
        DoLog.LogString(CLog::kLevelInterface, "ERROR: document thickness search did not settle\n");
        result = 0;
    }
    if (result != 0)
        *out = uint8_t(value);
    return result;
}

} // namespace brm::host
