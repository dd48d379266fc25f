#pragma once
// The configuration data blocks an application reads and writes by type number, the direct
// command frame with its document-number handling, and the document thickness search.
//
// Used by `GetCfgData`, `SetCfgData` and `RdDocuThickness` of `ScannerLQ24xDeviceTemplate`,
// `ScannerBRMLq1xxDeviceTemplate` and `ScannerLQ23xDeviceTemplate` (profiles through ProfileStore).

#include "HostFields.h"

#include <cstdint>
#include <vector>

namespace brm::host {

// What a type number names when read.
enum class CfgRead { profile, imageMechanics, deviceRecord, micrSamples, empty, thickness, counter, refused };
// ... and when written.
enum class CfgWrite { profile, imageMechanics, directCommand, doubleFeedPwm, nothing, refused };
CfgRead CfgReadOf(unsigned type);
CfgWrite CfgWriteOf(unsigned type);

// Bytes of the records types 5/6, 11 and 30 carry per family.
unsigned ImageMechanicsBytes(Family family);
unsigned DeviceRecordBytes(Family family);
unsigned CounterRecordBytes(Family family);

// A type 11 read names the device data record (id 4) in its first two bytes, in host order.
bool DeviceRecordRequested(const uint8_t* buffer, unsigned length);

// The document numbers the direct command may take over.
struct DocumentNumbers {
    uint8_t enabled = 0;
    uint8_t current = 0;
    bool frontImageExpected = false;
};
// 1..255, 255 followed by 1.
uint8_t NextDocumentNumber(uint8_t number);
// The frame a type 11 write sends, built in `frame` (the caller's buffer is not changed). An
// enable command (byte 1 = 1, byte 2 = 2 or 3) on the 24x and 23x takes its document number from
// byte 3, stepped on when it repeats the current one. 0 when the buffer is too short for the frame.
int PrepareDirectCommand(Family family, const uint8_t* buffer, unsigned length, DocumentNumbers& numbers,
                         std::vector<uint8_t>& frame);

// Offset of "Pwm DoubleFeed 0" / "1" in the scan mechanics record (types 28 / 29); -1 on the 1xx,
// whose record has none.
int DoubleFeedPwmOffset(Family family, unsigned type);

// What the thickness search needs of the template: the thickness command with both PWM values, and
// a status read that hands back the sensor word.
class ThicknessLink {
public:
    virtual ~ThicknessLink() = default;
    virtual int SendThicknessCommand(uint8_t pwm0, uint8_t pwm1) = 0;
    virtual int ReadSensorWord(uint16_t* sensorWord) = 0;
};
constexpr unsigned kThicknessPasses = 16;
// Searches the PWM value of `sensor` (0 or 1) at which its double-feed bit clears; waits go through
// the library's clock. 1 and the value in *out, or 0 with *out 0 on a failed transfer or when the
// sensor does not settle within the passes a steady one needs.
int RdDocuThickness(ThicknessLink& link, int sensor, uint8_t* out, unsigned* passes = nullptr);

} // namespace brm::host
