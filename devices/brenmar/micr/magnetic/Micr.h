#pragma once
// The device templates' face of the MICRDEC_ decoder instance.
#include <cstdint>

class Micr {
public:
    Micr() = default;
    virtual ~Micr() = default;

    int MICRSetDebugMode(int mode);
    int MICRSamplesDef(unsigned kind, unsigned sampleSize, int minimum, int maximum, unsigned samplesPerMetre,
                       unsigned direction, double cutOff);
    int MICRDecode(void* samples, unsigned count, unsigned font, int endTrim, int startTrim);
    char* MICRGetCodeline(unsigned mode, char rejectChar);
    int MICRGetCharPos(uint16_t** positionsOut, int* byteCountOut);
    static int MicrCheckOk(const char* text, uint8_t maxRejects);

private:
    uint16_t* m_pPositions = nullptr;
    int32_t m_iLength = 0;
};
