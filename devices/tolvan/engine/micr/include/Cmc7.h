#pragma once
// The CMC-7 decoder: peaks of the magnetic waveform, seven-bar framing and classification by the
// spacing of the bars. Process-wide state, one decoding at a time under the MICR lock.

#include <cstdint>

// 0, -1 without samples or output (or more than 30000 samples), or the high-pass filter's failure.
// The text receives the characters in waveform order, at most capacity - 1 of them.
int MQDecodeCMC7(double* samples, unsigned int count, char* output, unsigned int capacity, char reject,
                 int debugFlag, const char* debugPath, void* further, unsigned int spaceMode,
                 unsigned long long highPass);

// A peak of the waveform.
struct MagPeak {
    uint16_t position;
    uint8_t flag;
    int16_t amplitude;
};

// The front end's context, whose frame fields the framing reads and writes.
struct MagContext {
    const int16_t* samples;
    const int16_t* lastSample;
    unsigned long long sampleCount;
    MagPeak* peaks;
    MagPeak* peaksEnd;
    unsigned long long peakCapacity;
    uint8_t endOfSamples;
    int16_t parameter1;
    int currentSample;
    int peakWrite;
    int16_t parameter2;
    int i, i1, i2;
    int peaksRecorded;
    int pendingPeaks;
    int savedSlot, plateauEnd;
    int k, k1, k2, k3;
    int frameFirst, frameLast, previousFrameLast, frameStart, frameEnd, previousFrameStart;
    int previousSample, scratchPosition, framePeakCount, currentValue;
    long long derivativeProduct;
    int blanksToEmit;
    uint8_t noBlanks, oneBlank;
    char errorCharacter;
    int charactersDecoded;
    uint8_t detectorState, decoderState, goOn;
    int meanMagnitude, meanCount;
    int threshold;
};

// The framing: 0, or 2, 3 or 4 when the pending peaks from the frame's first peak form a character.
uint8_t velkFramingFSM(MagPeak* peaks, const int16_t* samples, MagContext* context);

void PreparaAcquisizioneMICR(unsigned int spaceMode, char errorCharacter);
void DecodificaSegnaleMICR(char* output);
char CMC7_DecodificaCarattere();

void E13B_Costruttore();
void E13B_TabellaConversione(const char* symbols);
void E13B_TabellaParametri(const void* parameters);
void E13B_AgganciaFunzione(void* function);
void E13B_CarattereErrore(char character);
void E13B_SopprimiSpazi(bool flag);
void E13B_PreparaElaborazione(const int16_t* samples, uint16_t count, MagPeak* peaks);
char E13B_DecodificaCarattere();
bool E13B_VeroSeSpazio();
char E13B_RiconosciSpazioErrore();
int E13B_Decodifica(const int16_t* samples, uint16_t count);

void MAG_Costruttore(const int16_t* samples, uint16_t count, MagPeak* peaks, uint16_t capacity,
                     unsigned int spaceMode, char errorCharacter);
void MAG_PreparaElaborazione(int16_t first, int16_t second);
void MAG_FineAcquisizione(const int16_t* lastSample);
void MAG_AgganciaFunzione(void* function);
bool MAG_VeroSeDatiValidi(const int16_t* sample);
