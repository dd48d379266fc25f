#pragma once
// The descriptor records of the three current families, packed in host order, and their field
// lists for the descriptor codec.

#include "DescriptorCodec.h"

#include <cstdint>

namespace brm::tpl {

// Offsets of the 38-byte status record of the 24x and 23x.
namespace status38 {
constexpr unsigned kGeneral = 0, kSensor = 2, kError = 4, kSlotA = 6, kSlotB = 20, kRs232 = 34;
// Inside a slot.
constexpr unsigned kNumber = 1, kFlags = 2, kPixels = 4, kLength = 6, kFront = 8, kRear = 10, kMicr = 12;
} // namespace status38

struct Lq24xRecords {
    uint8_t status[38] = {};
    uint8_t deviceData[16] = {};
    uint8_t counter[10] = {};
    uint8_t printer[10] = {};
    uint8_t imgAcq[103] = {};
    uint8_t scanCfg[7] = {};
    uint8_t serial[7] = {};
    uint8_t imageRequest[12] = {};
    uint8_t micrRequest[1] = {};
    uint8_t printRequest[1] = {};
    uint8_t compensRequest[3] = {};
    uint8_t energySave[1] = {};
    uint8_t imageMech[76] = {};
    uint8_t motor[6] = {};
    uint8_t scanMech[46] = {};
    uint8_t micrHead[7] = {};
    uint8_t printerHead[15] = {};
    uint8_t ramp0[320] = {};
    uint8_t ramp1[320] = {};
    uint8_t powerSave[4] = {};
};

struct Lq1xxRecords {
    uint8_t status[15] = {};
    uint8_t deviceData[16] = {};
    uint8_t counter[6] = {};
    uint8_t printer[9] = {};
    uint8_t imgAcq[100] = {};
    uint8_t scanCfg[4] = {};
    uint8_t imageRequest[11] = {};
    uint8_t imageMech[70] = {};
    uint8_t motor[58] = {};
    uint8_t scanMech[16] = {};
    uint8_t micrHead[5] = {};
    uint8_t printerHead[15] = {};
};

struct Lq23xRecords {
    uint8_t status[38] = {};
    uint8_t deviceData[20] = {};
    uint8_t counter[10] = {};
    uint8_t printer[18] = {};
    uint8_t imgAcq[95] = {};
    uint8_t scanCfg[4] = {};
    uint8_t serial[7] = {};
    uint8_t imageRequest[12] = {};
    uint8_t micrRequest[1] = {};
    uint8_t printRequest[1] = {};
    uint8_t imageMech[66] = {};
    uint8_t motor[6] = {};
    uint8_t scanMech[34] = {};
    uint8_t micrHead[6] = {};
    uint8_t printerHead[15] = {};
    uint8_t ramp0[576] = {};
    uint8_t ramp1[576] = {};
};

// Fills the codec with the family's records: ids, field lists, what is built and what accepted.
void Register(DescriptorCodec& codec, Lq24xRecords& r);
void Register(DescriptorCodec& codec, Lq1xxRecords& r);
void Register(DescriptorCodec& codec, Lq23xRecords& r);

constexpr unsigned kVectorLimit = 2048;
constexpr unsigned kMaxVector = kVectorLimit;
constexpr unsigned kVectorLimit1xx = 128;

} // namespace brm::tpl
