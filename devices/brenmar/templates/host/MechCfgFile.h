#pragma once
// The device CFG file of the 24x, 1xx and 23x families: the mechanical records 0x40 to 0x47,
// packed in host byte order, read from and written to a text of sections and key lines.
//
// Used by the templates' `LoadFromCFGFile` and `SaveToCFGFile`, which hold the records and pass
// them in: `ScannerLQ24xDeviceTemplate` with MechRecords24x, `ScannerBRMLq1xxDeviceTemplate` with
// MechRecords1xx and `ScannerLQ23xDeviceTemplate` with MechRecords23x (callers: `SetMechConfig`,
// `GetMechConfig`).

#include "HostFields.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brm::host {

// Record bytes in the descriptor's field order and widths, multi-byte fields in host order.
struct MechRecords24x {
    std::array<uint8_t, 76> imageMechanics{};  // 0x40
    std::array<uint8_t, 6> motor{};            // 0x41
    std::array<uint8_t, 46> scanMechanics{};   // 0x42
    std::array<uint8_t, 7> micrHead{};         // 0x43
    std::array<uint8_t, 15> printerHead{};     // 0x44
    std::array<uint8_t, 320> motor0Ramp{};     // 0x45: 32 + 32 steps of u32 speed, u8 count
    std::array<uint8_t, 320> motor1Ramp{};     // 0x46
    std::array<uint8_t, 4> powerSave{};        // 0x47: the delay as a u32
};

struct MechRecords1xx {
    std::array<uint8_t, 70> imageMechanics{};  // 0x40, one-byte sensor fields
    std::array<uint8_t, 58> motor{};           // 0x41, with 16 + 10 ramp steps of speed code, count
    std::array<uint8_t, 16> scanMechanics{};   // 0x42
    std::array<uint8_t, 5> micrHead{};         // 0x43
    std::array<uint8_t, 15> printerHead{};     // 0x44
};

struct MechRecords23x {
    std::array<uint8_t, 66> imageMechanics{};  // 0x40
    std::array<uint8_t, 6> motor{};            // 0x41
    std::array<uint8_t, 34> scanMechanics{};   // 0x42
    std::array<uint8_t, 6> micrHead{};         // 0x43
    std::array<uint8_t, 15> printerHead{};     // 0x44
    std::array<uint8_t, 576> motor0Ramp{};     // 0x45: 32 + 32 steps of s64 speed, u8 count
    std::array<uint8_t, 576> motor1Ramp{};     // 0x46
};

struct MechRecords22x {
    std::array<uint8_t, 66> imageMechanics{};  // 0x40
    std::array<uint8_t, 581> motor{};          // 0x41, with 32 + 32 steps of s64 speed, u8 count
    std::array<uint8_t, 15> scanMechanics{};   // 0x42
    std::array<uint8_t, 5> micrHead{};         // 0x43
    std::array<uint8_t, 15> printerHead{};     // 0x44
};

// How a key's value is stored in its field.
enum class CfgField : uint8_t {
    u8,
    u16,
    s16,
    u32,            // written signed ("Operating Mode")
    powerSaveDelay, // u32 that keeps only the low 16 bits read
    sensorType,     // bits 0-2 of a u16 sensor word
    sensorTopDown,  // bit 3 of a u16 sensor word
    sensorType8,    // bits 0-2 of a u8 sensor byte
    sensorTopDown8, // bit 3 of a u8 sensor byte
    rampSpeed32,    // u32, written unsigned
    rampSpeed64,    // s64
    speedCode,      // u8 code turned into a speed with the record's divisor offset
};

struct CfgKey {
    std::string section;
    std::string key;
    int defaultValue;
    uint16_t record; // descriptor id, 0x40..0x47
    uint16_t offset;
    CfgField field;
};

// A family's keys in load order, and in save order (the 1xx writes "Divisor Offset" later).
const std::vector<CfgKey>& CfgKeys(Family family);
const std::vector<CfgKey>& CfgSaveKeys(Family family);

// 0 for a null path or a file that cannot be opened (nothing is changed); else every key of the
// table is read, a missing one as its default, and the result is 1.
int LoadFromCFGFile(MechRecords24x& records, const char* path);
int LoadFromCFGFile(MechRecords1xx& records, const char* path);
int LoadFromCFGFile(MechRecords23x& records, const char* path);
// 1 when the file was written whole; 0 for a null path or a file that cannot be written, which
// keeps what it held.
int SaveToCFGFile(const MechRecords24x& records, const char* path);
int SaveToCFGFile(const MechRecords1xx& records, const char* path);
int SaveToCFGFile(const MechRecords23x& records, const char* path);
int LoadFromCFGFile(MechRecords22x& records, const char* path);
int SaveToCFGFile(const MechRecords22x& records, const char* path);
// The 22x keys, in load and save order.
const std::vector<CfgKey>& CfgKeys22x();

// The 1xx ramp speed conversions; a zero speed or divisor has no counterpart and maps to 0.
uint8_t SpeedCodeFromSpeed(uint32_t speed, uint32_t divisorOffset);
uint32_t SpeedFromSpeedCode(uint8_t code, uint32_t divisorOffset);

} // namespace brm::host
