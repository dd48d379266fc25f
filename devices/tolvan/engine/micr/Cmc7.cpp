// CMC-7 decoding: the waveform's peaks by a small derivative-based detector, frames from the framing
// state machine, and characters from the spacing of the seven bars' positive and negative peaks.

#include "Cmc7.h"

#include "E13B/MicrState.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSamples = 30000;
constexpr int kPeaks = 4096;
constexpr int kKept = 32;
constexpr int kOneSign = 16;

int16_t bufferAD[kSamples];
int sizeAD = 0;
MagPeak bufferPks[kPeaks];
int sizePks = 0;
int DerRealWaveInt[17];
int16_t PeakX[kKept];
int16_t PeakY[kKept];
int16_t PosPeaks[kOneSign];
int16_t NegPeaks[kOneSign];
int16_t PosWidth[kOneSign];
int16_t NegWidth[kOneSign];

const uint16_t CMC7Codes[16] = {0x22, 0x18, 0x28, 0x24, 0x06, 0x0A, 0x30, 0x12,
                                0x14, 0x0C, 0x21, 0x11, 0x09, 0x05, 0x03, 0x00};
const char CMC7Symbols[] = "1234567890:;<=>";

MagContext md;

struct DecoderInterface {
    const char* conversionTable;
    char errorCharacter;
    bool suppressBlanks;
    const int16_t* samplesStart;
    const int16_t* samplesEnd;
    MagPeak* peaks;
} eb;

// Whether the last detector step recorded a peak in this call of CMC7_DecodificaCarattere.
bool gRecordedThisCall = false;

char Lookup(unsigned int code) {
    for (int s = 0; s < 15; ++s)
        if (CMC7Codes[s] == code)
            return CMC7Symbols[s];
    return md.errorCharacter;
}

void CompactHistory(int k, int k1, int k2, int k3) {
    int latest[4] = {DerRealWaveInt[md.k3], DerRealWaveInt[md.k2], DerRealWaveInt[md.k1],
                     DerRealWaveInt[md.k]};
    memset(DerRealWaveInt, 0, sizeof DerRealWaveInt);
    memcpy(DerRealWaveInt, latest, sizeof latest);
    md.k = k;
    md.k1 = k1;
    md.k2 = k2;
    md.k3 = k3;
}

void RemoveLastPeak() {
    if (md.peaksRecorded > 0) {
        --md.peakWrite;
        --md.peaksRecorded;
        if (md.pendingPeaks > 0)
            --md.pendingPeaks;
    }
}

// One step of the peak detector at sample index md.i.
void DetectorStep() {
    const int16_t* s = md.samples;
    const int i = md.i;
    int v = md.currentValue;
    if (md.detectorState != 4) {
        v = s[i];
        md.currentValue = v;
        DerRealWaveInt[md.k] = v - md.previousSample;
        md.derivativeProduct = (long long)DerRealWaveInt[md.k2] * DerRealWaveInt[md.k];
    }
    const long long P = md.derivativeProduct;
    const int before = i > 0 ? s[i - 1] : 0;
    switch (md.detectorState) {
    case 1:
        if (P < 0) {
            if ((long long)before * DerRealWaveInt[md.k2] < 0 || std::abs(before) < md.threshold)
                md.detectorState = 3;
            else if (std::llabs(P) > 100 || std::abs(before) > 500)
                md.detectorState = 4;
            else
                md.detectorState = 3;
        } else if (P == 0) {
            if (DerRealWaveInt[md.k2] == 0) {
                md.detectorState = 3;
            } else {
                md.plateauEnd = std::min(i + 14, int(md.sampleCount) - 1);
                CompactHistory(3, 2, 1, 0);
                md.savedSlot = 1;
                md.detectorState = 2;
            }
        }
        break;
    case 2:
        if (i >= md.plateauEnd) {
            md.detectorState = 1;
        } else {
            long long turn = (long long)DerRealWaveInt[md.savedSlot] * DerRealWaveInt[md.k];
            md.derivativeProduct = turn;
            if (turn > 0)
                md.detectorState = 1;
            else if (turn < 0)
                md.detectorState = ((long long)before * DerRealWaveInt[md.savedSlot] >= 0 &&
                                    std::abs(before) >= md.threshold && std::llabs(turn) > 100)
                                       ? 4
                                       : 3;
        }
        break;
    case 3:
        md.detectorState = 1;
        if (gRecordedThisCall) {
            gRecordedThisCall = false;
            const int amplitude = md.peakWrite > 0 ? md.peaks[md.peakWrite - 1].amplitude : 0;
            if (md.peakWrite > 0 && std::abs(amplitude) < 500) {
                bool steep = amplitude > 0 ? DerRealWaveInt[md.k] < -25 : DerRealWaveInt[md.k] > 25;
                if (!steep)
                    RemoveLastPeak();
            }
        }
        break;
    }
    if (md.detectorState == 4) {
        // The peak list is full: the code line ends with the peaks it has.
        if (md.peakWrite < int(md.peakCapacity)) {
            md.peaks[md.peakWrite] = {uint16_t(i - 1), 0, int16_t(md.previousSample)};
            ++md.peakWrite;
            ++md.peaksRecorded;
            ++md.pendingPeaks;
            gRecordedThisCall = true;
            md.decoderState = 1;
        }
        md.detectorState = 3;
    }
    md.i2 = md.i1;
    md.i1 = md.i;
    ++md.i;
    md.previousSample = v;
    if (md.k >= 16) {
        CompactHistory(4, 3, 2, 1);
    } else {
        md.k3 = md.k2;
        md.k2 = md.k1;
        md.k1 = md.k;
        ++md.k;
    }
    if (md.i > 2500 && md.frameFirst < md.peaksRecorded && md.pendingPeaks >= 10 &&
        md.i - md.peaks[md.frameFirst].position >= 300)
        md.decoderState = 1;
}

// The character of the frame from its first to its last peak; 0 ends the code line.
char Classify() {
    const int f = md.frameFirst;
    const int l = std::min(md.frameLast, md.peaksRecorded - 1);
    const int S = md.frameStart;
    int N = md.framePeakCount;
    char result = 0;
    int positives = 0, negatives = 0;
    long long positiveSum = 0, negativeSum = 0;
    for (int p = f; p <= l; ++p) {
        if (md.peaks[p].amplitude > 0) {
            positiveSum += md.peaks[p].amplitude;
            ++positives;
        } else {
            negativeSum += md.peaks[p].amplitude;
            ++negatives;
        }
    }
    bool usable = positives > 0 && negatives > 0;
    int kept = 0, keptPositive = 0, keptNegative = 0;
    if (usable) {
        const int MP = int(positiveSum / positives);
        const int MN = int(negativeSum / negatives);
        int p = f;
        while (p <= l && usable) {
            MagPeak* peaks = md.peaks;
            if (p < l && N >= 15 && peaks[p].amplitude > 0 && peaks[p + 1].amplitude > 0) {
                ++p;
                --N;
            } else if (p < l && N >= 15 && peaks[p].amplitude < 0 && peaks[p + 1].amplitude < 0) {
                peaks[p + 1] = peaks[p];
                ++p;
                --N;
            } else if (p < l && N >= 16 && peaks[p].amplitude > 0 && peaks[p + 1].amplitude < 0 &&
                       peaks[p + 1].position - peaks[p].position < 5 && keptPositive == keptNegative &&
                       (peaks[p].amplitude - peaks[p + 1].amplitude) / 2 < (MP - MN) / 3) {
                peaks[p].amplitude = 0;
                peaks[p + 1].amplitude = 0;
                p += 2;
                N -= 2;
                continue;
            }
            // More peaks than a character has: the frame is unreadable.
            if (kept >= kKept - 1 || keptPositive >= kOneSign || keptNegative >= kOneSign) {
                usable = false;
                break;
            }
            int x = std::max(0, int(peaks[p].position) - S);
            if (peaks[p].amplitude < 0)
                NegPeaks[keptNegative++] = int16_t(kept);
            else
                PosPeaks[keptPositive++] = int16_t(kept);
            PeakX[kept] = int16_t(x);
            PeakY[kept] = peaks[p].amplitude;
            ++kept;
            ++p;
        }
        PeakX[std::min(kept, kKept - 1)] = 0;
        PeakY[std::min(kept, kKept - 1)] = 0;
    }
    if (usable) {
        char c1 = md.errorCharacter, c2 = md.errorCharacter;
        if (keptPositive == 7) {
            unsigned int code = 0;
            for (int j = 0; j < 6; ++j) {
                PosWidth[j] = int16_t(PeakX[PosPeaks[j + 1]] - PeakX[PosPeaks[j]]);
                if (PosWidth[j] >= 18 && PosWidth[j] <= 22)
                    code |= 1u << j;
            }
            c1 = Lookup(code);
        }
        if (keptNegative == 7) {
            int sum = 0;
            for (int j = 0; j < 6; ++j) {
                NegWidth[j] = int16_t(PeakX[NegPeaks[j + 1]] - PeakX[NegPeaks[j]]);
                sum += NegWidth[j];
            }
            const int m = sum / 6;
            unsigned int code = 0;
            for (int j = 0; j < 6; ++j)
                if (NegWidth[j] > m && NegWidth[j] <= 23)
                    code |= 1u << j;
            c2 = Lookup(code);
        }
        if (kept >= 10) {
            if (c1 != md.errorCharacter)
                result = (keptPositive == 7 && keptNegative == 7 && c1 != c2) ? md.errorCharacter : c1;
            else
                result = (kept >= 12 && keptNegative == 7) ? c2 : md.errorCharacter;
            ++md.charactersDecoded;
        }
    } else {
        // A frame without both signs, or with more peaks than fit, reads as the error character.
        result = md.errorCharacter;
        ++md.charactersDecoded;
    }
    md.frameFirst = l + 1;
    if (md.pendingPeaks < N)
        md.pendingPeaks = md.peaksRecorded - (l + 1) + 1;
    else
        md.pendingPeaks -= N;
    if (md.pendingPeaks < 0)
        md.pendingPeaks = 0;
    md.decoderState = 0;
    return result;
}

} // namespace

void MAG_Costruttore(const int16_t* samples, uint16_t count, MagPeak* peaks, uint16_t capacity,
                     unsigned int spaceMode, char errorCharacter) {
    md = MagContext{};
    md.samples = samples;
    md.sampleCount = count;
    md.peaks = peaks;
    md.peakCapacity = capacity;
    md.k = 0;
    md.k1 = 16;
    md.k2 = 15;
    md.k3 = 15;
    memset(DerRealWaveInt, 0, sizeof DerRealWaveInt);
    md.detectorState = 1;
    md.decoderState = 0;
    md.noBlanks = spaceMode == 0;
    md.oneBlank = spaceMode == 1;
    md.errorCharacter = errorCharacter;
    md.threshold = 60;
}

void MAG_PreparaElaborazione(int16_t first, int16_t second) {
    md.lastSample = md.samples + md.sampleCount - 1;
    md.peaksEnd = md.peaks + md.peakCapacity;
    md.parameter1 = first;
    md.parameter2 = second;
    md.currentSample = 0;
    md.peakWrite = 0;
    md.i = md.i1 = md.i2 = 0;
    md.peaksRecorded = md.pendingPeaks = 0;
    md.frameFirst = md.frameLast = md.previousFrameLast = 0;
    md.frameStart = md.frameEnd = md.previousFrameStart = 0;
    md.previousSample = md.scratchPosition = md.framePeakCount = md.currentValue = 0;
    md.derivativeProduct = 0;
    md.blanksToEmit = 0;
}

void MAG_FineAcquisizione(const int16_t* lastSample) {
    md.lastSample = lastSample;
    md.sampleCount = (unsigned long long)(lastSample - md.samples);
}

void MAG_AgganciaFunzione(void*) {}

bool MAG_VeroSeDatiValidi(const int16_t*) {
    return true;
}

void E13B_Costruttore() {
    eb = DecoderInterface{};
    eb.conversionTable = "0123456789<=:;?";
    eb.errorCharacter = '?';
    eb.suppressBlanks = false;
}

void E13B_TabellaConversione(const char* symbols) {
    eb.conversionTable = symbols ? symbols : "0123456789<=:;?";
}

void E13B_TabellaParametri(const void*) {}

void E13B_AgganciaFunzione(void*) {}

void E13B_CarattereErrore(char character) {
    eb.errorCharacter = character;
}

void E13B_SopprimiSpazi(bool flag) {
    eb.suppressBlanks = flag;
}

void E13B_PreparaElaborazione(const int16_t* samples, uint16_t count, MagPeak* peaks) {
    eb.samplesStart = samples;
    eb.samplesEnd = samples + count;
    eb.peaks = peaks;
}

char E13B_DecodificaCarattere() {
    return CMC7_DecodificaCarattere();
}

bool E13B_VeroSeSpazio() {
    return false;
}

char E13B_RiconosciSpazioErrore() {
    return ' ';
}

int E13B_Decodifica(const int16_t*, uint16_t) {
    return 0;
}

char CMC7_DecodificaCarattere() {
    md.goOn = 1;
    gRecordedThisCall = false;
    if (md.meanMagnitude == 0 && md.sampleCount > 0) {
        long long sum = 0;
        for (unsigned long long i = 0; i < md.sampleCount; ++i)
            sum += std::abs(int(md.samples[i]));
        md.meanMagnitude = int(sum / (long long)md.sampleCount);
        md.meanCount = int(md.sampleCount);
        md.threshold = md.meanMagnitude > 120 ? md.meanMagnitude * 20 / 100 : 120;
    }
    while (md.goOn) {
        switch (md.decoderState) {
        case 0:
            while ((unsigned long long)md.i < md.sampleCount && md.decoderState == 0)
                DetectorStep();
            if (md.decoderState == 0) {
                if (!md.endOfSamples) {
                    md.endOfSamples = 1;
                    md.decoderState = 1;
                } else {
                    md.goOn = 0;
                }
            }
            break;
        case 1:
            if (velkFramingFSM(md.peaks, md.samples, &md) > 0)
                md.decoderState = md.noBlanks ? 3 : 4;
            else
                md.decoderState = 0;
            break;
        case 4:
            if (md.blanksToEmit == 0) {
                int gap = (md.frameStart - md.previousFrameStart) / 110;
                if (md.charactersDecoded > 0 && gap > 1) {
                    md.blanksToEmit = md.oneBlank ? 1 : gap - 1;
                } else {
                    md.decoderState = 3;
                    break;
                }
            }
            if (--md.blanksToEmit == 0)
                md.decoderState = 3;
            return ' ';
        case 3:
            return Classify();
        default:
            md.decoderState = 0;
            break;
        }
    }
    return 0;
}

void PreparaAcquisizioneMICR(unsigned int spaceMode, char errorCharacter) {
    MAG_Costruttore(bufferAD, uint16_t(sizeAD), bufferPks, uint16_t(sizePks), spaceMode, errorCharacter);
    MAG_PreparaElaborazione(200, 0);
    MAG_FineAcquisizione(bufferAD + sizeAD - 1);
    E13B_Costruttore();
    E13B_TabellaParametri(nullptr);
    E13B_PreparaElaborazione(bufferAD, uint16_t(sizeAD), bufferPks);
}

namespace {

void Collect(char* output, unsigned int capacity) {
    unsigned int length = 0;
    for (;;) {
        char c = E13B_DecodificaCarattere();
        if (c == 0)
            break;
        if (E13B_VeroSeSpazio() && length + 1 < capacity)
            output[length++] = E13B_RiconosciSpazioErrore();
        if (length + 1 < capacity)
            output[length++] = c;
    }
    if (capacity > 0)
        output[length] = '\0';
}

} // namespace

void DecodificaSegnaleMICR(char* output) {
    if (output != nullptr)
        Collect(output, UINT_MAX);
}

int MQDecodeCMC7(double* samples, unsigned int count, char* output, unsigned int capacity, char reject, int,
                 const char*, void*, unsigned int spaceMode, unsigned long long highPass) {
    micr::MicrLock lock;
    sizeAD = kSamples;
    sizePks = kPeaks;
    if (samples == nullptr || output == nullptr || count > unsigned(kSamples))
        return -1;
    if (highPass != 0) {
        int result = MQFiltroPassaAlto(0, samples, count);
        if (result < 0)
            return result;
    }
    if (capacity > 0)
        output[0] = '\0';
    // Too short to hold a peak: an empty code line.
    if (count < 2)
        return 0;
    for (unsigned int i = 0; i < count; ++i) {
        double value = samples[i];
        bufferAD[i] = std::isfinite(value) ? int16_t(std::clamp(std::trunc(value), -32768.0, 32767.0)) : 0;
    }
    sizeAD = int(count);
    PreparaAcquisizioneMICR(spaceMode, reject);
    Collect(output, capacity);
    return 0;
}
