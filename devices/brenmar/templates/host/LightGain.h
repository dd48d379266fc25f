#pragma once
// Light, gain and offset of one side of one acquisition slot in the image acquisition record, and
// the 24x on-board shading compensation tables with their download.
//
// Used by `ConfigFrontLightGain`/`ConfigRearLightGain` of `ScannerLQ24xDeviceTemplate`,
// `ScannerBRMLq1xxDeviceTemplate` and `ScannerLQ23xDeviceTemplate`, and by
// `CalcOnBoardCompensationParameters` and `DownloadOnBoardCompens` of the 24x (callers:
// `ScannerConfig`, `UpdateScannerConfig`). The template holds the `ImgAcqParams` bytes, the
// OnBoardTables and the profiles, and passes them in.

#include "HostFields.h"
#include "Profiles.h"

#include <array>
#include <cstdint>

namespace brm::host {

enum class Side { front, rear };

// The calibration values of one side (image mechanics record).
struct LightCalibration {
    uint16_t gainR = 0, gainG = 0, gainB = 0, gainUV = 0, gainGray = 0;
    int16_t offsetR = 0, offsetG = 0, offsetB = 0, offsetUV = 0, offsetGray = 0;
    uint8_t pwmR = 0, pwmG = 0, pwmB = 0, pwmUV = 0;
};
// Read from the family's image mechanics record in host order (76, 70 or 66 bytes); the 23x has
// no ultraviolet values.
LightCalibration LightCalibrationOf(Family family, const uint8_t* imageMechanics, Side side);

// The front end's gain code (0..63) and signed offset code (-255..255).
unsigned GainCode(Family family, unsigned gain);
int OffsetCode(Family family, int offset);

// The light a slot gets from a mix of shares, the ultraviolet flag, the gain percentage and the
// override bits: gain and offset values (before coding) and the four LED drives.
struct SlotLight {
    unsigned gain = 0;
    int offset = 0;
    uint8_t red = 0, green = 0, blue = 0, uv = 0;
};
SlotLight ChooseLight(Family family, const LightCalibration& c, unsigned red, unsigned green, unsigned blue,
                      unsigned uvFlag, unsigned percent, unsigned overrideBits);

// Writes one side's codes into the front-end block of `gainSlot` and its drives into the block of
// `ledSlot` (the 24x and 23x pass one slot for both) of the `ImgAcqParams` bytes; always 1. A slot
// number above 3 writes nothing.
int ConfigLightGain(Family family, uint8_t* imgAcqParams, Side side, unsigned gainSlot, unsigned ledSlot,
                    const LightCalibration& c, unsigned red, unsigned green, unsigned blue, unsigned uvFlag,
                    unsigned percent, unsigned overrideBits);

// One side's sensor geometry: the module's `StartPixel`, `TotNpixel` and sensor direction.
struct SensorGeometry {
    unsigned startPixel = 0;
    unsigned totNpixel = 0;
    bool topDown = false;
};

// The 24x on-board tables: black levels 2N bytes and three gain planes of 2N, rear byte first per pixel.
struct OnBoardTables {
    static constexpr unsigned kMaxPixels = 2048;
    unsigned pixelCount = 0;
    std::array<uint8_t, 2 * kMaxPixels> black{};
    std::array<uint8_t, 6 * kMaxPixels> gain{};
};

// The gain byte for a white and a black reference byte.
uint8_t OnBoardGainCode(uint8_t white, uint8_t black);
// `clear` empties both areas; otherwise the tables come from the profiles chosen by the scan mode.
void CalcOnBoardCompensationParameters(OnBoardTables& tables, int clear, int scanMode, int specialMode,
                                       const SensorGeometry& front, const SensorGeometry& rear,
                                       const ProfileStore& profiles);

// What the download needs of the template: descriptor 0x28 with the request set, and the command
// set's long-data transfer.
class CompensationLink {
public:
    virtual ~CompensationLink() = default;
    virtual int SendCompensationRequest(uint16_t pixelCount, uint8_t tableNumberPlusOne) = 0;
    virtual int SendLongData(unsigned request, const uint8_t* data, unsigned length) = 0;
};
// The descriptor vector of a compensation download request as it goes to the scanner.
std::array<uint8_t, 7> CompensationRequestVector(uint16_t pixelCount, uint8_t tableNumberPlusOne);
// Opens with the request, sends the table on request 22, always closes with (0, 0); 1 when the
// data and the closing request went.
int DownloadOnBoardCompens(CompensationLink& link, int table, const uint8_t* data, unsigned length,
                           unsigned pixelCount);

} // namespace brm::host
