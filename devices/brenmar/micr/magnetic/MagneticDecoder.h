#pragma once
// The magnetic waveform decoders' exported calls and the state their two VRK instances share or keep
// apart. The MICRDEC_ instance serves the device templates' Micr object, the VRKDEC_ instance the
// KELD layer's raw-MICR callback.
#include <cstdint>

// Every name here is exported; the allow-list of the library keeps the rest inside.
#pragma GCC visibility push(default)
extern "C" {

struct SamplesPrpty {
    int32_t kind;
    int32_t sampleSize;
    int32_t minimum;
    int32_t maximum;
    int32_t samplesPerMetre;
    int32_t direction;
    double cutOff;
};

// Front end.
int MICRDEC_SamplesDef(unsigned kind, unsigned sampleSize, int minimum, int maximum,
                       unsigned samplesPerMetre, unsigned direction, double cutOff);
int VRKDEC_SamplesDef(unsigned kind, unsigned sampleSize, int minimum, int maximum,
                      unsigned samplesPerMetre, unsigned direction, double cutOff);
int BRMMICRDEC_SamplesDef(int kind, int sampleSize, int minimum, int maximum, int samplesPerMetre,
                          int direction);
int BRMMICRDEC_SamplesDefEnd(int, int, int, int, int, int);
int BRMMICRDEC_Decode(void* samples, unsigned count, int, int, int);
unsigned MICRDEC_ConvertSamplesTo256inShort(uint16_t* destination, const void* source, unsigned count,
                                            int kind);
unsigned VRKDEC_ConvertSamplesTo256inShort(uint16_t* destination, const void* source, unsigned count,
                                           int kind);
unsigned BRMMICRDEC_ConvertSamplesTo256inShort(uint16_t* destination, const void* source,
                                               unsigned count, int kind);
void XNORM_CalcolaCoeffs(void);
unsigned XNORM_Convert(uint16_t* destination, const uint16_t* source, unsigned count,
                       unsigned sourceDensity, unsigned targetDensity);
void XNORMVRK_CalcolaCoeffs(void);
unsigned XNORMVRK_Convert(uint16_t* destination, const uint16_t* source, unsigned count,
                          unsigned sourceDensity, unsigned targetDensity);

// Waveform filter and reference wave (the VRKDEC_ instance's plain functions).
void CMC7_SetupFir(double cutOff);
void CalcolaFinestraHamming(double cutOff, double taps);
void Fir_double(uint16_t* samples, unsigned count, const double* coefficients, int taps, int offset,
                int maximum, int minimum);
void DoFir(uint16_t* samples, unsigned count, int offset, int maximum, int minimum);
int MakeFir(uint16_t* samples, uint16_t* distance, unsigned count, int mode, int level, int high,
            int low);
int DeterminaOndaCampione(const uint16_t* samples, unsigned count, int level, int high, int low);
int segnale_distanza(const uint16_t* samples, uint16_t* distance, unsigned count);
void Equalizza(uint16_t* samples, unsigned count, int centre, int maximum, int minimum);
void WriteBuffer(const uint16_t* samples, const char* fileName, unsigned count);

// E-13B and CMC-7 decoders (the VRKDEC_ instance).
int E13B_Decode(uint16_t* waveform, unsigned count);
int E13B_SearchIni(int from);
int E13B_MainDec(void);
int E13B_CharFullDec(int first, int last);
int E13B_CharDec(int width);
int E13B_CercaPicchiMT(int start, int width);
int E13B_ElabPicchi(void);
void E13B_MkFir_C(void);
int CMC7_Decode(uint16_t* waveform, uint16_t* distance, unsigned count, int check);
int CMC7_begin_acq(uint16_t* waveform, uint16_t* distance, unsigned count, int* out);
int CMC7_isto(int minimaCount, int check);
int CMC7_decode_mins(int minimaCount, const char* table, char* text);
void CMC7_RotateSamples_UpDown_LeftRight(uint16_t* waveform, unsigned count);

// Decoder interface.
int MICRDEC_SetDebugMode(int mode);
int VRKDEC_SetDebugMode(int mode);
int MICRDEC_Decode(void* samples, unsigned count, unsigned font, int endTrim, int startTrim);
int VRKDEC_Decode(void* samples, unsigned count, unsigned font, int endTrim, int startTrim);
char* MICRDEC_GetCodeline(unsigned mode, char rejectChar, uint16_t** positionsOut);
char* VRKDEC_GetCodeline(unsigned mode, char rejectChar);
int VRKDEC_GetCodelineString(unsigned mode, char rejectChar, char* text);

// Tables.
extern const char E13B_CarTb[17];
extern const int16_t E13B_dhc[32];
extern const uint8_t E13B_tab_28ac[15][5];
extern const int16_t E13B_TabPicchi[14][8];
extern const int32_t E13B_Tab_2890[14];
extern const uint8_t E13B_tab_2812[14];
extern const char CMC7_DecodeTbl_RtoL[65];
extern const char CMC7_DecodeTbl_LtoR[65];
}
#pragma GCC visibility pop

namespace brm::micr {

constexpr unsigned kVrkBufferWords = 32768;
constexpr unsigned kMaxDecodeCount = 32758;

// Per-width result of the E-13B decoder.
struct WidthEntry {
    int character;
    int energy;
    int spread;
    int unused;
    int score;
};

// What each VRK instance keeps for itself.
struct VrkInstance {
    bool recordsPositions;
    uint16_t bufToDecode[kVrkBufferWords];
    uint16_t signal2[kVrkBufferWords];
    uint16_t tmpSamples[kVrkBufferWords];
    char codelineForUser[200];
    uint16_t charPositionsForUser[200];
    int convType;
    int debugMode;
    // Reference wave.
    int ampiezzaOndaCampione;
    int valoreMedio;
    int nonTrattabile;
    unsigned distanceCount;
    // CMC-7.
    int withoutSignal2;
    int lastMinimoPos;
    // E-13B.
    WidthEntry propty[4];
};

VrkInstance& MicrDecInstance();
VrkInstance& VrkDecInstance();

// What both instances share.
extern SamplesPrpty SampPrpty;
extern SamplesPrpty DecodePrpty;
extern char E13B_Codeline[200];
extern char CMC7_Codeline[200];
extern uint16_t E13B_Cl_pos[200];
extern uint16_t CMC7_Cl_pos[200];

// Routines taking their instance, run under the lock by the exported calls.
int SamplesDef(bool vrkInstance, unsigned kind, unsigned sampleSize, int minimum, int maximum,
               unsigned samplesPerMetre, unsigned direction);
unsigned ConvertVrk(VrkInstance& inst, uint16_t* destination, const void* source, unsigned count);
// The levelling of 10-bit (or wider) samples, four at a time or one at a time (for tests).
unsigned LevelSamples(uint16_t* destination, const uint16_t* source, unsigned count, const SamplesPrpty& p,
                      bool qv, bool inLanes);
void SetupFir(double cutOff);
void FilterInPlace(uint16_t* samples, unsigned count, int offset, int maximum, int minimum);
// The filter one output at a time, and the chunked form in 128-bit lanes or (where the processor has
// them) 256-bit ones, which must match it (for tests).
void FilterReference(uint16_t* samples, unsigned count, const double* coefficients, int taps, int offset,
                     int maximum, int minimum);
void FilterInLanes(uint16_t* samples, unsigned count, const double* coefficients, int taps, int offset, int maximum,
                   int minimum, bool wide);
void LearnReferenceWave(VrkInstance& inst, const uint16_t* samples, uint16_t* distance, unsigned count, int level = 128,
                        int high = 255, int low = 0);
// The search alone; the distance at i is then worked out when it is asked for.
bool LearnStroke(VrkInstance& inst, const uint16_t* samples, unsigned count);
uint16_t DistanceAt(const VrkInstance& inst, const uint16_t* samples, unsigned i);
void DecodeE13B(VrkInstance& inst, uint16_t* waveform, unsigned count);
int DecodeCmc7(VrkInstance& inst, uint16_t* waveform, uint16_t* distance, unsigned count, int check);
int Decode(VrkInstance& inst, void* samples, unsigned count, unsigned font, int endTrim, int startTrim);
char* GetCodeline(VrkInstance& inst, unsigned mode, char rejectChar);

// The reference wave learnt by the last CMC-7 decode (for tests).
const uint32_t* ReferenceWave();
const double* FilterCoefficients();

} // namespace brm::micr
