#pragma once
// The configuration data blocks an application reads and writes by type number, the direct
// command frame with its document-number handling, and the document thickness search.
//
// Used by `GetCfgData`, `SetCfgData` and `RdDocuThickness` of `ScannerLQ24xDeviceTemplate`,
// `ScannerBRMLq1xxDeviceTemplate` and `ScannerLQ23xDeviceTemplate`: each template passes its
// records, profiles and document numbers in CfgDataState and its transfers as a CfgDataLink.

#include "HostFields.h"
#include "Profiles.h"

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

// What the blocks need of the template's transfers.
class CfgDataLink {
public:
    virtual ~CfgDataLink() = default;
    // `EnterActiveMode` (the 24x wakes the scanner before every write).
    virtual int EnterActiveMode() = 0;
    // `GetDescriptor(id, size)`: the record arrives in the template's copy.
    virtual int FetchRecord(unsigned id, unsigned size) = 0;
    // `UpdateDescriptor(id)`.
    virtual int SendRecord(unsigned id) = 0;
    // The command set's raw MICR sample read, whose transfer rounds the length up to the family's
    // bulk unit and fills the rounded length.
    virtual int ReadMicrSamples(uint8_t* buffer, unsigned length) = 0;
    // `SendDirectCommand`.
    virtual int SendDirectCommand(const uint8_t* frame, unsigned length) = 0;
};

// The template's state the blocks read and write; records in host order in the family's layout.
struct CfgDataState {
    ProfileStore* profiles = nullptr;
    uint8_t* imageMechanics = nullptr;
    uint8_t* scanMechanics = nullptr;
    const uint8_t* deviceRecord = nullptr;
    const uint8_t* counterRecord = nullptr;
    DocumentNumbers* numbers = nullptr;
    ThicknessLink* thickness = nullptr;  // the 24x and 23x search
};

// A profile type's pixel count: the front or rear "NGoodPixel" of the image mechanics record.
unsigned ProfileCount(Family family, const uint8_t* imageMechanics, unsigned type);
// The bulk unit the sample read rounds to (the 1xx 512 bytes, the others 1,024).
unsigned BulkUnit(Family family);

int GetCfgData(Family family, CfgDataLink& link, CfgDataState& state, unsigned type, uint8_t* buffer,
               unsigned length);
int SetCfgData(Family family, CfgDataLink& link, CfgDataState& state, unsigned type, const uint8_t* buffer,
               unsigned length);

} // namespace brm::host
