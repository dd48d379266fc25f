// Configuration data types, direct command frames and the thickness search.

#include "CfgData.h"

#include "BrmLog.h"
#include "Clock.h"
#include "Profiles.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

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

namespace {

bool FrontProfile(unsigned type) { return type == 1 || type == 2 || (type >= 13 && type <= 18); }

void CopyOut(uint8_t* buffer, unsigned length, const uint8_t* record, unsigned size) {
    if (record != nullptr)
        std::memcpy(buffer, record, std::min(length, size));
}

// The sample read into a buffer of the rounded length, so that the transfer never writes past the
// caller's bytes.
int ReadSamples(Family family, CfgDataLink& link, uint8_t* buffer, unsigned length) {
    const unsigned unit = BulkUnit(family);
    const uint64_t rounded = (uint64_t(length) + unit - 1) / unit * unit;
    try {
        std::vector<uint8_t> work(size_t(rounded == 0 ? unit : rounded));
        const int result = link.ReadMicrSamples(work.data(), length);
        std::memcpy(buffer, work.data(), length);
        return result;
    } catch (const std::bad_alloc&) {
        DoLog.LogString(CLog::kLevelInterface, "ERROR: no memory for the MICR samples\n");
        return 0;
    }
}

} // namespace

unsigned ProfileCount(Family family, const uint8_t* imageMechanics, unsigned type) {
    const bool front = FrontProfile(type);
    if (family == Family::k1xx)
        return Get16(imageMechanics, front ? 5 : 14);
    return Get16(imageMechanics, front ? 6 : 18);
}

unsigned BulkUnit(Family family) { return family == Family::k1xx ? 512 : 1024; }

int GetCfgData(Family family, CfgDataLink& link, CfgDataState& state, unsigned type, uint8_t* buffer,
               unsigned length) {
    if (buffer == nullptr)
        return 0;
    const CfgRead kind = CfgReadOf(type);
    if (kind != CfgRead::deviceRecord && length != 0)
        std::memset(buffer, 0, length);
    switch (kind) {
    case CfgRead::profile:
        return state.profiles->Read(type, ProfileCount(family, state.imageMechanics, type), buffer, length);
    case CfgRead::imageMechanics: {
        const int result = link.FetchRecord(0x40, ImageMechanicsBytes(family));
        if (result != 0)
            CopyOut(buffer, length, state.imageMechanics, ImageMechanicsBytes(family));
        return result;
    }
    case CfgRead::deviceRecord: {
        const bool wanted = DeviceRecordRequested(buffer, length);
        std::memset(buffer, 0, length);
        if (!wanted)
            return 0;
        const int result = link.FetchRecord(4, DeviceRecordBytes(family));
        if (result != 0)
            CopyOut(buffer, length, state.deviceRecord, DeviceRecordBytes(family));
        return result;
    }
    case CfgRead::micrSamples:
        return ReadSamples(family, link, buffer, length);
    case CfgRead::thickness:
        if (length < 1)
            return 0;
        if (family == Family::k1xx || state.thickness == nullptr) {
            buffer[0] = 0;
            return family == Family::k1xx ? 1 : 0;
        }
        return RdDocuThickness(*state.thickness, int(type - 28), buffer);
    case CfgRead::counter: {
        const int result = link.FetchRecord(5, CounterRecordBytes(family));
        if (result != 0)
            CopyOut(buffer, length, state.counterRecord, CounterRecordBytes(family));
        return result;
    }
    case CfgRead::empty:
        return 1;
    case CfgRead::refused:
        return 0;
    }
    return 0;
}

int SetCfgData(Family family, CfgDataLink& link, CfgDataState& state, unsigned type, const uint8_t* buffer,
               unsigned length) {
    if (family == Family::k24x && link.EnterActiveMode() == 0)
        return 0;
    if (buffer == nullptr)
        return 0;
    switch (CfgWriteOf(type)) {
    case CfgWrite::profile:
        return state.profiles->Write(type, ProfileCount(family, state.imageMechanics, type), buffer, length);
    case CfgWrite::imageMechanics:
        std::memcpy(state.imageMechanics, buffer, std::min(length, ImageMechanicsBytes(family)));
        return link.SendRecord(0x40);
    case CfgWrite::directCommand: {
        std::vector<uint8_t> frame;
        if (PrepareDirectCommand(family, buffer, length, *state.numbers, frame) == 0)
            return 0;
        return link.SendDirectCommand(frame.data(), unsigned(frame.size()));
    }
    case CfgWrite::doubleFeedPwm: {
        const int at = DoubleFeedPwmOffset(family, type);
        if (at >= 0) {
            if (length < 1)
                return 0;
            state.scanMechanics[at] = buffer[0];
        }
        return link.SendRecord(0x42);
    }
    case CfgWrite::nothing:
        return 1;
    case CfgWrite::refused:
        return 0;
    }
    return 0;
}

} // namespace brm::host
