// The CMC-7 side's low-pass filter and the reference stroke learnt from each item's waveform.
#include "MagneticDecoder.h"

#include "MicrLock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brm::micr {

namespace {

constexpr int kTaps = 100;
constexpr double kTwoPi = 6.2831853;
// Below this length the search would read past the waveform.
constexpr unsigned kShortestSearch = 101;

double H[kTaps];
uint32_t OndeCampioni[71][17];
uint32_t OndaCampione[17];

void Hamming(double cutOff, int taps) {
    taps = std::clamp(taps, 0, kTaps);
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        double c = i - taps / 2.0;
        H[i] = c != 0 ? std::sin(kTwoPi * cutOff * c) / c : kTwoPi * cutOff;
        H[i] *= 0.54 - 0.46 * std::cos(kTwoPi * i / taps);
        sum += H[i];
    }
    if (sum != 0)
        for (int i = 0; i < taps; ++i)
            H[i] /= sum;
}

using Pair = double __attribute__((vector_size(16)));

Pair LoadPair(const double* at) {
    Pair p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

void Filter(uint16_t* samples, unsigned count, const double* coefficients, int taps, int offset, int maximum,
            int minimum) {
    if (!samples || !coefficients || taps <= 0)
        return;
    taps = std::min(taps, kTaps);
    // Delay line as a ring twice over, so each output reads one straight run.
    double delay[2 * kTaps + 4] = {};
    int head = 0;
    // Inputs at the offset enter as 0; once the whole delay line is 0 the output is the offset
    // itself, so long resting stretches need no sums.
    int quiet = taps;
    const uint16_t resting = uint16_t(std::clamp<long>(offset, minimum, maximum));
    for (unsigned n = 0; n < count; ++n) {
        double x = double(samples[n]) - offset;
        head = head == 0 ? taps - 1 : head - 1;
        delay[head] = x;
        delay[head + taps] = x;
        quiet = x == 0 ? quiet + 1 : 0;
        if (quiet >= taps) {
            samples[n] = resting;
            continue;
        }
        const double* d = delay + head;
        // Four partial sums, taps k, k + 1, k + 2 and k + 3 modulo 4, two to a register.
        Pair low = {0, 0}, high = {0, 0};
        int k = 0;
        for (; k + 4 <= taps; k += 4) {
            low += LoadPair(coefficients + k) * LoadPair(d + k);
            high += LoadPair(coefficients + k + 2) * LoadPair(d + k + 2);
        }
        for (; k < taps; ++k)
            low[0] += coefficients[k] * d[k];
        long v = long((low[0] + low[1]) + (high[0] + high[1]) + offset);
        samples[n] = uint16_t(std::clamp<long>(v, minimum, maximum));
    }
}

bool MatchesStroke(const uint16_t* v, unsigned b, unsigned w, unsigned peak, unsigned trough) {
    const uint16_t* s = v + b;
    unsigned q1 = s[w / 4], q3 = s[3 * w / 4];
    return q1 >= peak && q3 <= trough && s[0] <= s[w / 8] && s[w / 8] < q1 && s[3 * w / 8] < q1 &&
           s[w / 2] < s[3 * w / 8] && s[5 * w / 8] < s[w / 2] && q3 < s[5 * w / 8] && q3 < s[7 * w / 8] &&
           s[7 * w / 8] <= s[w];
}

int Search(VrkInstance& inst, const uint16_t* samples, unsigned count, int level, int high, int low) {
    std::memset(OndeCampioni, 0, sizeof(uint32_t) * 70 * 17);
    if (count < kShortestSearch || low < 0 || high < low) {
        inst.ampiezzaOndaCampione = 17;
        return 0;
    }
    std::vector<unsigned> histogram(size_t(high - low) + 1, 0);
    for (unsigned i = 0; i < count; ++i)
        if (samples[i] >= low && samples[i] <= high)
            ++histogram[samples[i] - low];
    unsigned peak = 0, trough = 0;
    for (int v = high, found = 0; v >= low; --v)
        if (histogram[v - low] && ++found == 50) {
            peak = unsigned(v);
            break;
        }
    for (int v = low, found = 0; v <= high; ++v)
        if (histogram[v - low] && ++found == 50) {
            trough = unsigned(v);
            break;
        }
    // A stroke starts a quarter of its width before a sample at the peak threshold or above.
    std::vector<unsigned> tops;
    for (unsigned i = 0; i < count; ++i)
        if (samples[i] >= peak)
            tops.push_back(i);
    auto eachStart = [&](unsigned w, auto&& visit) {
        for (unsigned top : tops) {
            if (top < w / 4)
                continue;
            unsigned b = top - w / 4;
            if (b + w + 1 > count)
                break;
            if (MatchesStroke(samples, b, w, peak, trough) && !visit(b))
                return;
        }
    };
    unsigned best = 0, width = 17;
    for (unsigned w = 14; w <= 16; ++w) {
        unsigned matches = 0;
        eachStart(w, [&](unsigned) { return ++matches, true; });
        if (matches && matches >= best) {
            best = matches;
            width = w;
        }
    }
    if (best <= 70) {
        inst.ampiezzaOndaCampione = 17;
        return 0;
    }
    inst.ampiezzaOndaCampione = int(width);
    unsigned row = 0;
    eachStart(width, [&](unsigned b) {
        for (unsigned i = 0; i < width; ++i)
            OndeCampioni[row][i] = samples[b + i];
        return ++row < 71;
    });
    unsigned mean = 0;
    for (unsigned i = 0; i < width; ++i) {
        uint32_t sum = OndeCampioni[70][i];
        for (unsigned r = 0; r < 70; ++r)
            sum += OndeCampioni[r][i];
        OndeCampioni[70][i] = sum;
        OndaCampione[i] = sum / 71;
        mean += unsigned(std::abs(level - int(OndaCampione[i])));
    }
    inst.valoreMedio = int(mean / width);
    return 1;
}

unsigned Width(const VrkInstance& inst) { return unsigned(std::clamp(inst.ampiezzaOndaCampione, 1, 17)); }

unsigned Distance(const VrkInstance& inst, const uint16_t* samples, uint16_t* distance, unsigned count) {
    if (count < kShortestSearch)
        return 0;
    const unsigned w = Width(inst);
    // Where the whole window rests at 128 the distance is that of the resting level.
    unsigned restSum = 0;
    for (unsigned j = 0; j < w; ++j)
        restSum += unsigned(std::abs(128 - int(OndaCampione[j])));
    const uint16_t rest = uint16_t(restSum / w);
    unsigned moving = 0; // samples other than 128 in the window
    for (unsigned j = 0; j < w; ++j)
        moving += samples[j] != 128;
    for (unsigned i = 0; i + 101 <= count; ++i) {
        if (i > 0)
            moving += unsigned(samples[i + w - 1] != 128) - unsigned(samples[i - 1] != 128);
        if (moving == 0) {
            distance[i] = rest;
            continue;
        }
        unsigned sum = 0;
        for (unsigned j = 0; j < w; ++j)
            sum += unsigned(std::abs(int(samples[i + j]) - int(OndaCampione[j])));
        distance[i] = uint16_t(sum / w);
    }
    return count - 100;
}

} // namespace

void SetupFir(double cutOff) { Hamming(cutOff, kTaps); }

void FilterInPlace(uint16_t* samples, unsigned count, int offset, int maximum, int minimum) {
    Filter(samples, count, H, kTaps, offset, maximum, minimum);
}

void LearnReferenceWave(VrkInstance& inst, const uint16_t* samples, uint16_t* distance, unsigned count) {
    count = std::min(count, kVrkBufferWords);
    if (Search(inst, samples, count, 128, 255, 0)) {
        inst.nonTrattabile = 0;
        inst.distanceCount = Distance(inst, samples, distance, count);
    } else {
        inst.nonTrattabile = 1;
        inst.distanceCount = 0;
    }
}

bool LearnStroke(VrkInstance& inst, const uint16_t* samples, unsigned count) {
    count = std::min(count, kVrkBufferWords);
    const bool found = Search(inst, samples, count, 128, 255, 0) != 0;
    inst.nonTrattabile = found ? 0 : 1;
    inst.distanceCount = found ? count - 100 : 0;
    return found;
}

uint16_t DistanceAt(const VrkInstance& inst, const uint16_t* samples, unsigned i) {
    const unsigned w = Width(inst);
    unsigned sum = 0;
    for (unsigned j = 0; j < w; ++j)
        sum += unsigned(std::abs(int(samples[i + j]) - int(OndaCampione[j])));
    return uint16_t(sum / w);
}

const uint32_t* ReferenceWave() { return OndaCampione; }
const double* FilterCoefficients() { return H; }

} // namespace brm::micr

using namespace brm::micr;

extern "C" {

void CMC7_SetupFir(double cutOff) {
    MicrEntry guard;
    SetupFir(cutOff);
}

void CalcolaFinestraHamming(double cutOff, double taps) {
    MicrEntry guard;
    Hamming(cutOff, taps > kTaps ? kTaps : taps < 0 ? 0 : int(taps));
}

void Fir_double(uint16_t* samples, unsigned count, const double* coefficients, int taps, int offset,
                int maximum, int minimum) {
    MicrEntry guard;
    Filter(samples, count, coefficients, taps, offset, maximum, minimum);
}

void DoFir(uint16_t* samples, unsigned count, int offset, int maximum, int minimum) {
    MicrEntry guard;
    FilterInPlace(samples, count, offset, maximum, minimum);
}

int MakeFir(uint16_t* samples, uint16_t* distance, unsigned count, int, int, int, int) {
    MicrEntry guard;
    if (!samples || !distance)
        return 0;
    LearnReferenceWave(VrkDecInstance(), samples, distance, count);
    return 0;
}

int DeterminaOndaCampione(const uint16_t* samples, unsigned count, int level, int high, int low) {
    MicrEntry guard;
    if (!samples)
        return 0;
    return Search(VrkDecInstance(), samples, std::min(count, kVrkBufferWords), level, high, low);
}

int segnale_distanza(const uint16_t* samples, uint16_t* distance, unsigned count) {
    MicrEntry guard;
    if (!samples || !distance)
        return 0;
    return int(Distance(VrkDecInstance(), samples, distance, std::min(count, kVrkBufferWords)));
}

void Equalizza(uint16_t* samples, unsigned count, int centre, int maximum, int minimum) {
    MicrEntry guard;
    if (!samples || maximum < minimum || minimum < 0)
        return;
    std::vector<unsigned> histogram(size_t(maximum) + 1, 0);
    for (unsigned i = 0; i < count; ++i)
        if (samples[i] >= minimum && samples[i] <= maximum)
            ++histogram[samples[i]];
    int upper = 0, lower = 0;
    for (int v = maximum; v > centre; --v)
        if (histogram[v] > 30) {
            upper = v;
            break;
        }
    for (int v = minimum; v < centre; ++v)
        if (v >= 0 && histogram[v] > 30) {
            lower = v;
            break;
        }
    // Without both anchors there is nothing to stretch against.
    if (upper == centre || maximum - lower - centre == 0)
        return;
    double gainUp = double(maximum - centre) / (upper - centre);
    double gainDown = double(maximum - centre) / (maximum - lower - centre);
    for (unsigned i = 0; i < count; ++i) {
        int s = samples[i];
        if (s > centre) {
            long v = long(gainUp * (s - centre) + centre);
            samples[i] = uint16_t(std::min<long>(v, maximum));
        } else if (s < centre) {
            long v = long(maximum - (gainDown * (maximum - s - centre) + centre));
            samples[i] = uint16_t(v < 0 || v > maximum ? 0 : v);
        }
    }
}

void WriteBuffer(const uint16_t*, const char*, unsigned) {}

} // extern "C"
