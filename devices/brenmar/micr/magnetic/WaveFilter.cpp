// The CMC-7 side's low-pass filter and the reference stroke learnt from each item's waveform.
#include "Lanes.h"
#include "MagneticDecoder.h"

#include "MicrLock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace brm::micr {

namespace {

constexpr int kTaps = 100;
constexpr double kTwoPi = 6.2831853;
// Below this length the search would read past the waveform.
constexpr unsigned kShortestSearch = 101;

double H[kTaps];
uint32_t OndeCampioni[71][17];
uint32_t OndaCampione[17];

// Working tables of the search and the stretch, one count for every level a 16-bit sample can take
// (four interleaved for the search), and where the search's candidate strokes start: held for the
// process, so that no call needs memory of its own.
constexpr size_t kLevels = 65536;
unsigned LevelCounts[4 * kLevels];
unsigned Tops[kVrkBufferWords];

// The window of the last cut-off and length asked for; a definition asking for the same again
// keeps it. Entries i from 0 to taps - 1 are made; a length beyond the 100 the array holds makes
// the 100-tap window, one that is not a number none.
void Hamming(double cutOff, double taps) {
    if (!(taps >= 0))
        taps = 0;
    taps = std::min(taps, double(kTaps));
    static double madeCutOff = 0, madeTaps = -1;
    if (std::memcmp(&taps, &madeTaps, sizeof taps) == 0 && std::memcmp(&cutOff, &madeCutOff, sizeof cutOff) == 0)
        return;
    madeCutOff = cutOff;
    madeTaps = taps;
    const int entries = int(std::floor(taps - 1)) + 1;
    double sum = 0;
    for (int i = 0; i < entries; ++i) {
        double c = i - taps / 2;
        H[i] = c != 0 ? std::sin(kTwoPi * cutOff * c) / c : kTwoPi * cutOff;
        H[i] *= 0.54 - 0.46 * std::cos(kTwoPi * i / taps);
        sum += H[i];
    }
    if (sum != 0)
        for (int i = 0; i < entries; ++i)
            H[i] /= sum;
}

Pair LoadPair(const double* at) { return Load<Pair>(at); }

uint16_t Output(double sum, int offset, int maximum, int minimum) {
    return uint16_t(std::clamp<long>(long(sum + offset), minimum, maximum));
}

// One output from the inputs x[n], x[n - 1], ... at `d`: each product added to the sum so far, the
// newest input's first.
double Sum(const double* coefficients, int taps, const double* d) {
    double y = 0;
    for (int k = 0; k < taps; ++k)
        y += coefficients[k] * d[k];
    return y;
}

// Outputs n .. n + 31 from the inputs in order (x[n] at `x`), each lane the sum of `Sum` in the same
// order, so that many run side by side. The accumulators are named one by one so that they stay in
// registers, two outputs to each, sixteen outputs at a time.
constexpr unsigned kBlock = 32;

void SumSixteen(const double* coefficients, int taps, const double* x, double* out) {
    Pair a0 = {0, 0}, a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int k = 0; k < taps; ++k) {
        const double* at = x - k;
        const double ck = coefficients[k];
        const Pair c = {ck, ck};
        a0 += c * LoadPair(at);
        a1 += c * LoadPair(at + 2);
        a2 += c * LoadPair(at + 4);
        a3 += c * LoadPair(at + 6);
        a4 += c * LoadPair(at + 8);
        a5 += c * LoadPair(at + 10);
        a6 += c * LoadPair(at + 12);
        a7 += c * LoadPair(at + 14);
    }
    Store(out, a0);
    Store(out + 2, a1);
    Store(out + 4, a2);
    Store(out + 6, a3);
    Store(out + 8, a4);
    Store(out + 10, a5);
    Store(out + 12, a6);
    Store(out + 14, a7);
}

void SumBlock(const double* coefficients, int taps, const double* x, double* out) {
    SumSixteen(coefficients, taps, x, out);
    SumSixteen(coefficients, taps, x + 16, out + 16);
}

#ifdef BRM_WIDE_LANES
using Quad = double __attribute__((vector_size(32)));

// `SumBlock` with four outputs to a register, eight registers at a time, where the processor has 256-bit lanes. No fused
// multiply-add: each product is rounded before its sum, as in `Sum`.
__attribute__((target("avx2"))) inline Quad LoadQuad(const double* at) {
    Quad q;
    __builtin_memcpy(&q, at, sizeof q);
    return q;
}

__attribute__((target("avx2"))) void SumBlockWide(const double* coefficients, int taps, const double* x,
                                                  double* out) {
    Quad a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int k = 0; k < taps; ++k) {
        const double* at = x - k;
        const double ck = coefficients[k];
        const Quad c = {ck, ck, ck, ck};
        a0 += c * LoadQuad(at);
        a1 += c * LoadQuad(at + 4);
        a2 += c * LoadQuad(at + 8);
        a3 += c * LoadQuad(at + 12);
        a4 += c * LoadQuad(at + 16);
        a5 += c * LoadQuad(at + 20);
        a6 += c * LoadQuad(at + 24);
        a7 += c * LoadQuad(at + 28);
    }
    __builtin_memcpy(out, &a0, sizeof a0);
    __builtin_memcpy(out + 4, &a1, sizeof a1);
    __builtin_memcpy(out + 8, &a2, sizeof a2);
    __builtin_memcpy(out + 12, &a3, sizeof a3);
    __builtin_memcpy(out + 16, &a4, sizeof a4);
    __builtin_memcpy(out + 20, &a5, sizeof a5);
    __builtin_memcpy(out + 24, &a6, sizeof a6);
    __builtin_memcpy(out + 28, &a7, sizeof a7);
}

#endif

} // namespace

void FilterReference(uint16_t* samples, unsigned count, const double* coefficients, int taps, int offset,
                     int maximum, int minimum) {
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
        samples[n] = quiet >= taps ? resting : Output(Sum(coefficients, taps, delay + head), offset, maximum, minimum);
    }
}

namespace {

// The same outputs as `FilterReference`, a chunk of inputs at a time with the taps' history before it.
void Filter(uint16_t* samples, unsigned count, const double* coefficients, int taps, int offset, int maximum,
            int minimum, bool wide = true) {
    if (!samples || !coefficients || taps <= 0)
        return;
    taps = std::min(taps, kTaps);
    constexpr unsigned kChunk = 1024;
    constexpr int kHistory = kTaps - 1;
    double x[kHistory + kChunk] = {};
    const uint16_t resting = uint16_t(std::clamp<long>(offset, minimum, maximum));
    // Inputs at the offset enter as 0; once the last `taps` inputs are all 0 the output is the offset
    // itself, so long resting stretches need no sums.
    unsigned quiet = unsigned(taps);
    auto sumBlock = SumBlock;
#ifdef BRM_WIDE_LANES
    if (wide && WideLanes())
        sumBlock = SumBlockWide;
#else
    (void)wide;
#endif
    for (unsigned from = 0; from < count; from += kChunk) {
        const unsigned length = std::min(kChunk, count - from);
        double* in = x + kHistory;
        bool quietOut[kChunk];
        for (unsigned i = 0; i < length; ++i) {
            in[i] = double(samples[from + i]) - offset;
            quiet = in[i] == 0 ? quiet + 1 : 0;
            quietOut[i] = quiet >= unsigned(taps);
        }
        unsigned i = 0;
        for (; i + kBlock <= length; i += kBlock) {
            if (std::all_of(quietOut + i, quietOut + i + kBlock, [](bool q) { return q; })) {
                std::fill(samples + from + i, samples + from + i + kBlock, resting);
                continue;
            }
            double sums[kBlock];
            sumBlock(coefficients, taps, in + i, sums);
            for (unsigned m = 0; m < kBlock; ++m)
                samples[from + i + m] = quietOut[i + m] ? resting : Output(sums[m], offset, maximum, minimum);
        }
        for (; i < length; ++i) {
            // The inputs from the newest back.
            double d[kTaps];
            for (int k = 0; k < taps; ++k)
                d[k] = in[long(i) - k];
            samples[from + i] = quietOut[i] ? resting : Output(Sum(coefficients, taps, d), offset, maximum, minimum);
        }
        std::memmove(x, x + length, sizeof(double) * kHistory);
    }
}

// Every test is made (all the samples read lie inside the stroke), so that no branch waits on them.
bool MatchesStroke(const uint16_t* v, unsigned b, unsigned w, unsigned peak, unsigned trough) {
    const uint16_t* s = v + b;
    unsigned q1 = s[w / 4], q3 = s[3 * w / 4];
    return (q1 >= peak) & (q3 <= trough) & (s[0] <= s[w / 8]) & (s[w / 8] < q1) & (s[3 * w / 8] < q1) &
           (s[w / 2] < s[3 * w / 8]) & (s[5 * w / 8] < s[w / 2]) & (q3 < s[5 * w / 8]) & (q3 < s[7 * w / 8]) &
           (s[7 * w / 8] <= s[w]);
}

int Search(VrkInstance& inst, const uint16_t* samples, unsigned count, int level, int high, int low) {
    std::memset(OndeCampioni, 0, sizeof(uint32_t) * 70 * 17);
    count = std::min(count, kVrkBufferWords);
    if (count < kShortestSearch || low < 0 || high < low) {
        inst.ampiezzaOndaCampione = 17;
        return 0;
    }
    // Four interleaved counts, so that a long run of one level does not wait on its own count.
    // Levels above 65535 are never found in 16-bit samples: the histogram stops there.
    const int top = std::min(high, 65535);
    const size_t bins = low <= top ? size_t(top - low) + 1 : 0;
    unsigned* counts = LevelCounts;
    std::memset(counts, 0, sizeof(unsigned) * 4 * bins);
    for (unsigned i = 0; i < count; ++i)
        if (samples[i] >= low && samples[i] <= top)
            ++counts[(i % 4) * bins + samples[i] - low];
    unsigned* histogram = counts;
    for (size_t v = 0; v < bins; ++v)
        histogram[v] = counts[v] + counts[bins + v] + counts[2 * bins + v] + counts[3 * bins + v];
    unsigned peak = 0, trough = 0;
    for (int v = top, found = 0; v >= low; --v)
        if (histogram[v - low] && ++found == 50) {
            peak = unsigned(v);
            break;
        }
    for (int v = low, found = 0; v <= top; ++v)
        if (histogram[v - low] && ++found == 50) {
            trough = unsigned(v);
            break;
        }
    // A stroke starts a quarter of its width before a sample at the peak threshold or above.
    unsigned* tops = Tops;
    size_t topCount = 0;
    for (unsigned i = 0; i < count; ++i) {
        tops[topCount] = i;
        topCount += samples[i] >= peak;
    }
    const unsigned* const topsEnd = tops + topCount;
    auto eachStart = [&](unsigned w, auto&& visit) {
        for (const unsigned* t = tops; t != topsEnd; ++t) {
            const unsigned top = *t;
            if (top < w / 4)
                continue;
            unsigned b = top - w / 4;
            if (b + w + 1 > count)
                break;
            if (MatchesStroke(samples, b, w, peak, trough) && !visit(b))
                return;
        }
    };
    // The strokes of the three widths counted in one pass.
    unsigned counted[3] = {};
    for (const unsigned* t = tops; t != topsEnd; ++t) {
        const unsigned top = *t;
        // Tests that read the same samples at all three widths: an eighth in lies 2 before the top,
        // three and four eighths in lie 2 and 4 after it.
        if (top >= 2 && top + 4 < count && (samples[top - 2] >= samples[top] || samples[top + 4] >= samples[top + 2]))
            continue;
        for (unsigned w = 14; w <= 16; ++w)
            if (top >= w / 4 && top - w / 4 + w + 1 <= count)
                counted[w - 14] += MatchesStroke(samples, top - w / 4, w, peak, trough);
    }
    unsigned best = 0, width = 17;
    for (unsigned w = 14; w <= 16; ++w) {
        const unsigned matches = counted[w - 14];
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

void FilterInLanes(uint16_t* samples, unsigned count, const double* coefficients, int taps, int offset, int maximum,
                   int minimum, bool wide) {
    Filter(samples, count, coefficients, taps, offset, maximum, minimum, wide);
}

void SetupFir(double cutOff) { Hamming(cutOff, kTaps); }

void FilterInPlace(uint16_t* samples, unsigned count, int offset, int maximum, int minimum) {
    Filter(samples, count, H, kTaps, offset, maximum, minimum);
}

void LearnReferenceWave(VrkInstance& inst, const uint16_t* samples, uint16_t* distance, unsigned count, int level,
                        int high, int low) {
    count = std::min(count, kVrkBufferWords);
    if (Search(inst, samples, count, level, high, low)) {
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
    // Four differences at a time (the stroke's levels are those of 16-bit samples), the rest one by one.
    Ints sums = Splat<Ints>(0);
    unsigned j = 0;
    for (; j + 4 <= w; j += 4) {
        const Ints d =
            __builtin_convertvector(Load<Shorts>(samples + i + j), Ints) - Load<Ints>(OndaCampione + j);
        const Ints sign = d >> 31;
        sums += (d ^ sign) - sign;
    }
    unsigned sum = unsigned(sums[0]) + unsigned(sums[1]) + unsigned(sums[2]) + unsigned(sums[3]);
    for (; j < w; ++j)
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
    Hamming(cutOff, taps);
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

int MakeFir(uint16_t* samples, uint16_t* distance, unsigned count, int, int level, int high, int low) {
    MicrEntry guard;
    if (!samples || !distance)
        return 0;
    LearnReferenceWave(VrkDecInstance(), samples, distance, count, level, high, low);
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
    // Levels of 16-bit samples within minimum .. maximum; the anchors are looked for among them.
    const int top = std::min(maximum, int(kLevels) - 1);
    unsigned* histogram = LevelCounts;
    if (minimum <= top)
        std::memset(histogram + minimum, 0, sizeof(unsigned) * size_t(top - minimum + 1));
    for (unsigned i = 0; i < count; ++i)
        if (samples[i] >= minimum && samples[i] <= top)
            ++histogram[samples[i]];
    int upper = 0, lower = 0;
    bool anchored = false;
    for (int v = top; v > centre && v >= minimum; --v)
        if (histogram[v] > 30) {
            upper = v;
            anchored = true;
            break;
        }
    for (int v = minimum; v < centre && v <= top; ++v)
        if (histogram[v] > 30) {
            lower = v;
            break;
        }
    // Without an upper anchor the samples above the centre have nothing to stretch against and stay;
    // a missing lower anchor (0) gives the lower ones a gain of 1. A zero distance stretches nothing.
    const long c = centre, most = maximum;
    if (most - lower - c == 0)
        return;
    const double gainUp = anchored ? double(most - c) / double(long(upper) - c) : 0;
    const double gainDown = double(most - c) / double(most - lower - c);
    for (unsigned i = 0; i < count; ++i) {
        const long sample = samples[i];
        if (sample > c && anchored) {
            const double v = gainUp * double(sample - c) + double(c);
            samples[i] = uint16_t(v >= double(most) ? most : long(v));
        } else if (sample < c) {
            const double v = double(most) - (gainDown * double(most - sample - c) + double(c));
            samples[i] = uint16_t(v < 0 || v >= double(most) + 1 ? 0 : long(v));
        }
    }
}

void WriteBuffer(const uint16_t*, const char*, unsigned) {}

} // extern "C"
