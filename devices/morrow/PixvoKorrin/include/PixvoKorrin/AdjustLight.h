#pragma once
// The scanner's light calibration: a fixed sequence of calibration scans that sets the analogue
// front end's offsets and each side's LED currents, and the light-curve correction of a white
// reference.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

#include <cstdint>

namespace Mrl::Pixvo::MRT4 {

class CAdjustLight {
public:
    // One measurement: per side (front, back) and colour (red, green, blue): the LED register used
    // for the scan, the largest and the smallest sample.
    struct tagLIGHTRESPONSELEVEL {
        int64_t level[2][3][3];
    };
    enum { REGISTER = 0, MAXIMUM = 1, MINIMUM = 2 };
    enum Measurement { SensorDark = 0, SensorSaturate = 1, LightDark = 2, Adjustment = 3, MeasurementCount = 4 };
    // The phase the counter stops at: every later call answers 4.
    static constexpr uint8_t kLastPhase = 7;
    static constexpr uint16_t kScanCalibrate = 0xFEFE, kScanReference = 0xF3F3, kScanDone = 0xFFFF;

    CAdjustLight() = default;
    CAdjustLight(const CAdjustLight&) = delete;
    CAdjustLight& operator=(const CAdjustLight&) = delete;

    long AdjustLightFirst(tagADJUSTINFO* info, long sides);
    long AdjustLightNext(Mrl::Pixvo::CImg& front, Mrl::Pixvo::CImg& back, tagADJUSTINFO* info);
    long AdjustLightCurve(Mrl::Pixvo::CImg& white, Mrl::Pixvo::CImg& black, tagADJUSTINFO* info, long side,
                          const void* data, unsigned long length);

    // The phases' own steps. The requests for the next calibration scan: the scan an offset
    // adjustment works on (0xFFFF), the calibration scans (0xFEFE) and the scan with the lights
    // decided (0xF3F3, flag 1).
    long AdjustAnaproOffsetInit(tagADJUSTINFO* info);
    long AdjustAnaproGainInit(tagADJUSTINFO* info);
    long AdjustLightInit(tagADJUSTINFO* info);
    // Each gets the next calibration scan: LED registers (both sides) and the calibration request.
    long AdjustLight_GetSensorDarkLevelInit(tagADJUSTINFO* info);
    long AdjustLight_GetSensorSaturateLevelInit(tagADJUSTINFO* info);
    long AdjustLight_GetLightDarkLevelInit(tagADJUSTINFO* info);
    long AdjustLight_GetSensorReferenceLevelInit(tagADJUSTINFO* info, long red, long green, long blue);
    // The three LED registers of both sides for the next scan.
    long AdjustLight_GetSensorLevelInit(tagADJUSTINFO* info, uint16_t red, uint16_t green, uint16_t blue);
    // The adjustment measurement of the lines just scanned.
    long AdjustLight_GetSensorReferenceLevel(const Mrl::Pixvo::CImg& front, const Mrl::Pixvo::CImg& back,
                                             const tagADJUSTINFO* info);
    // The gain of the front end stays as it is.
    long AdjustAnaproGain(const Mrl::Pixvo::CImg&, const Mrl::Pixvo::CImg&, const tagADJUSTINFO*) {
        return RTN_OK;
    }

    static void AdjustLightData_SetGain(tagADJUSTINFO* info, bool front, unsigned char value);
    static unsigned char AdjustLightData_GetGain(const tagADJUSTINFO* info, bool front);
    static void AdjustLightData_SetOffset(tagADJUSTINFO* info, bool front, unsigned char value);
    static unsigned char AdjustLightData_GetOffset(const tagADJUSTINFO* info, bool front);
    static void AdjustLightData_SetLEDCurrent(tagADJUSTINFO*, bool, unsigned short) {}

    // Smallest or largest of a run of 16-bit samples (the first one, and its index); 2 for an
    // empty run.
    static long GetMin(const uint16_t* run, long count, uint16_t& value, long* index = nullptr);
    static long GetMax(const uint16_t* run, long count, uint16_t& value, long* index = nullptr);
    // Of an image: per colour of a pixel-order 3-sample image over all rows; per plane over the
    // first row of a plane-order one; over the first row's samples otherwise (value[0]). 2 for an
    // image that is not 16-bit or does not hold its lines.
    static long GetMin(const Mrl::Pixvo::CImg& image, uint16_t value[3]);
    static long GetMax(const Mrl::Pixvo::CImg& image, uint16_t value[3]);
    static long ColorToRGB(const Mrl::Pixvo::CImg& line, Mrl::Pixvo::CImg& red, Mrl::Pixvo::CImg& green,
                           Mrl::Pixvo::CImg& blue);
    // Registers above the resolution's limit scaled down together; 4 for an unknown resolution.
    static long LimitRegisters(int64_t registers[3], long resolution);

    uint8_t phase() const { return m_phase; }
    int64_t offsetTableSelector() const { return m_bTwoSides; }
    const tagLIGHTRESPONSELEVEL& measurement(Measurement m) const { return m_level[m]; }
    const Mrl::Pixvo::CImg& line(Measurement m, long side, long colour) const { return m_lines[m][side][colour]; }

private:
    long adjustOffset(const Mrl::Pixvo::CImg& line, tagADJUSTSUBINFO& sub);
    long measure(Measurement m, const Mrl::Pixvo::CImg& front, const Mrl::Pixvo::CImg& back, const tagADJUSTINFO& info);
    long decide(tagADJUSTINFO& info);
    long decideSide(tagADJUSTINFO& info, long side);
    static void setScan(tagADJUSTINFO& info, uint16_t request, uint8_t flag);
    static void switchOff(tagADJUSTSUBINFO& sub, int lightSource);

    uint8_t m_phase = 0;
    int64_t m_bTwoSides = 0;
    tagLIGHTRESPONSELEVEL m_level[MeasurementCount]{};
    Mrl::Pixvo::CImg m_lines[MeasurementCount][2][3];
    int64_t m_decided[2][3][2]{}; // register and target per side and colour
    uint16_t m_led[3] = {0, 0, 0};
};

} // namespace Mrl::Pixvo::MRT4
