#pragma once
// The device settings of the 24x, 1xx and 23x families: read from the application's ini section
// with their ranges and derived rules, written back into an ini file, and packed into the printer
// and serial configuration records.
//
// Held by `ScannerLQ24xDeviceTemplate`, `ScannerBRMLq1xxDeviceTemplate` and
// `ScannerLQ23xDeviceTemplate`; used by their `LoadFromIniMem` (called from `SetConfigFromIniMem`),
// `SaveToINIFile`, and by `ScannerConfig` through `ConfigPrinter` and `ConfigRs232`.

#include "HostFields.h"

#include <cstdint>

namespace brm {
class CIniMem;
class PrinterString;
} // namespace brm

namespace brm::host {

struct ImageSideSettings {
    int enable = 1;
    int resolution = 300;
    int color = 0;
    int red = 100;
    int green = 100;
    int blue = 100;
    int grayLevels = 2; // code: 0 = 2 levels, 1 = 16, 2 = 256
    int bwThreshold = 8;
    int bottom = 0;
    int top = 2200;
    int contrast = 100;
    bool operator==(const ImageSideSettings&) const = default;
};

struct DeviceSettings {
    int cropEnable = 1;
    ImageSideSettings front;
    ImageSideSettings rear;
    int micrEnable = 1;
    int micrFont = 1;
    int micrSpaces = 2;
    int micrSaveSamples = 0;
    int printerEnable = 0;
    int printerIntensity = 4;
    int printerDensity = 4;
    char printerFont[1024] = {};
    int printerHostFontOffset = 2;
    int printerEconomyMode = 1;
    int rs232Baud = 38400;
    int rs232Parity = 0;
    int rs232CharLen = 8;
    int rs232StopBits = 2;
    // The scan configuration record `SCAN_CfgL` the reading fills (24x all, 1xx the franker pair and
    // the endorsement steps, 23x the double-feed pair and the feed solenoid).
    uint16_t doubleFeedDelay = 30;
    uint8_t doubleFeedMode = 1;
    uint8_t feedSolenoidMode = 0;
    uint8_t frankerMode = 0;
    uint8_t frankerBadQtyAllowed = 0;
    uint8_t specialMode = 0;
    uint16_t kioskBackEndorseStepQty = 700;
    int sorterEnable = 0;
    // 1xx only.
    int scanMode = 0;
    int micrGain = 100;
    int micrAgc = 0;
    bool operator==(const DeviceSettings&) const = default;
};

// What the reading needs of the template besides the ini: the special-scan level (0 before
// start-up), the scan mechanics record's "Operating Mode", and the printer text renderer whose
// font the 24x loads (may be null).
struct IniContext {
    unsigned specialScanLevel = 0;
    uint32_t operatingMode = 0;
    PrinterString* printer = nullptr;
};

// Reads the ini's current section into `settings`; always 1.
int LoadFromIniMem(Family family, DeviceSettings& settings, CIniMem& ini, const IniContext& context);
// 0 without a file name, else 1; the section defaults to "LQ200 CONFIG".
int SaveToINIFile(Family family, const DeviceSettings& settings, const char* file, const char* section);

// The printer configuration record `PRT_Confi`: 24x u16 flags and two u32, 1xx u8 flags and two
// u32, 23x u16 flags and two values in eight-byte slots; the extra words are always zero. Flag bits
// the call does not fill keep their value in `record.flags` (the templates pass the record's own).
struct PrinterConfig {
    uint16_t flags = 0;
    uint64_t word1 = 0;
    uint64_t word2 = 0;
};
void ConfigPrinter(Family family, PrinterConfig& record, int enable, unsigned intensity, unsigned density,
                   unsigned economy);

// The serial configuration record `SER_Confi` (24x and 23x; the 1xx has none).
struct SerialConfig {
    uint32_t baud = 0;
    uint8_t parity = 0;
    uint8_t charLength = 0;
    uint8_t stopBits = 0;
};
void ConfigRs232(SerialConfig& record, unsigned baud, unsigned parity, unsigned length, unsigned stop);

// The 22x family: the 23x keys without "Feed Solenoid Mode", a colour code of 0 or 1, and the
// photo-out keys before "SORTER Enable". `check` is the photo-out check flag, which a "PHOTO OUT
// Enable" of 0 clears.
struct PhotoOutSettings {
    uint8_t enable = 1;
    int thresholdOffset = 25;
    int tripPixels = 125;
    int check = 0;
};
// Always 1.
int LoadFromIniMem22x(DeviceSettings& settings, PhotoOutSettings& photoOut, CIniMem& ini);
// 0 without a file name, else 1; "PHOTO OUT Enable" and "MICR Save Samples" are not written.
int SaveToINIFile22x(const DeviceSettings& settings, const PhotoOutSettings& photoOut, const char* file,
                     const char* section);

} // namespace brm::host
