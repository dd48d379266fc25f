// Sampling definitions and the conversion of raw MICR samples to 8-bit levels at 50000 per metre.
#include "Lanes.h"
#include "MagneticDecoder.h"

#include "MicrLock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brm::micr {

SamplesPrpty SampPrpty{0, 2, 0, 255, 50000, 0, 0.13};
SamplesPrpty DecodePrpty{0, 2, 0, 255, 50000, 0, 0.13};

namespace {

constexpr double kCutOff = 0.13;
constexpr unsigned kTargetDensity = 50000;

double XNormCoeff[4][1000];
// The same weights, the four of each phase side by side.
double PhaseWeights[1000][4];

// The weights depend on nothing but the phase: made once, whatever the definitions ask.
void ComputeCoefficients() {
    static bool computed = false;
    if (computed)
        return;
    computed = true;
    for (int j = 0; j < 1000; ++j) {
        double f = j / 1000.0;
        XNormCoeff[0][j] = (-f * f * f + 2 * f * f - f) / 2;
        XNormCoeff[1][j] = (3 * f * f * f - 5 * f * f + 2) / 2;
        XNormCoeff[2][j] = (-3 * f * f * f + 4 * f * f + f) / 2;
        XNormCoeff[3][j] = (f * f * f - f * f) / 2;
        for (int k = 0; k < 4; ++k)
            PhaseWeights[j][k] = XNormCoeff[k][j];
    }
}

// Where each output of a resampling reads (first source sample, weight phase): the same for every
// series at the same two densities, so it is worked out once per pair of densities and grown one
// output at a time as longer series ask for more, up to the outputs a buffer holds. Used under the
// library's lock.
struct Steps {
    unsigned sourceDensity = 0, targetDensity = 0;
    double step = 0, t = 0;
    uint64_t i = 0;
    size_t size = 0;
    uint32_t first[kVrkBufferWords];
    uint16_t phase[kVrkBufferWords];

    void Reset(unsigned source, unsigned target) {
        sourceDensity = source;
        targetDensity = target;
        step = double(source) / double(target);
        t = 0;
        i = 0;
        size = 0;
    }
    // Output n's place, worked out as the sample loop always has: round the position to a phase,
    // carry whole samples into the index, then step on. The carry is taken at once (subtracting
    // whole samples from the position one by one or together gives the same position).
    void Grow() {
        const uint64_t j = uint64_t(t * 1000 + 0.5);
        const uint64_t whole = j / 1000;
        t -= double(whole);
        i += whole;
        first[size] = uint32_t(std::min<uint64_t>(i, UINT32_MAX));
        phase[size] = uint16_t(j % 1000);
        ++size;
        t += step;
    }
};

// The places of the last few pairs of densities, so that the QV check and the VRK decoding of the
// same item (each at its own density) do not work them out again for every item.
Steps& StepsFor(unsigned sourceDensity, unsigned targetDensity) {
    constexpr unsigned kPairs = 4;
    static Steps steps[kPairs];
    static unsigned uses[kPairs] = {}, clock = 0;
    unsigned oldest = 0;
    for (unsigned k = 0; k < kPairs; ++k) {
        if (steps[k].sourceDensity == sourceDensity && steps[k].targetDensity == targetDensity) {
            uses[k] = ++clock;
            return steps[k];
        }
        if (uses[k] < uses[oldest])
            oldest = k;
    }
    steps[oldest].Reset(sourceDensity, targetDensity);
    uses[oldest] = ++clock;
    return steps[oldest];
}

// Catmull-Rom resampling, bounded by the capacity of the destination.
unsigned Resample(uint16_t* destination, const uint16_t* source, unsigned count, unsigned sourceDensity,
                  unsigned targetDensity, unsigned capacity) {
    if (count < 2 || sourceDensity == 0 || targetDensity == 0)
        return 0;
    if (sourceDensity == targetDensity) {
        // At a step of one the interpolation weights are 0, 1, 0, 0: the series moved by one.
        const unsigned n = count < 4 ? 0 : std::min(count - 3, capacity);
        std::memmove(destination, source + 1, size_t(n) * 2);
        return n;
    }
    Steps& steps = StepsFor(sourceDensity, targetDensity);
    const long last = long(count) - 4;
    // The outputs whose four samples lie in the series: the places only move on, so they are the
    // first ones up to the first that reads past it.
    capacity = std::min(capacity, kVrkBufferWords);
    while (steps.size < capacity && (steps.size == 0 || long(steps.first[steps.size - 1]) <= last))
        steps.Grow();
    const uint32_t* first = steps.first;
    const uint16_t* phase = steps.phase;
    const size_t grown = std::min<size_t>(steps.size, capacity);
    const unsigned outputs =
        last < 0 ? 0 : unsigned(std::upper_bound(first, first + grown, uint64_t(last)) - first);
    // The four samples converted together and the products in pairs, added in the order of the
    // single sum; the clamp before the rounding gives the levels of the tests on the sum.
    for (unsigned n = 0; n < outputs; ++n) {
        const double* w = PhaseWeights[phase[n]];
        const Ints s = __builtin_convertvector(Load<Shorts>(source + first[n]), Ints);
        const Pair s01 = __builtin_convertvector(__builtin_shufflevector(s, s, 0, 1), Pair);
        const Pair s23 = __builtin_convertvector(__builtin_shufflevector(s, s, 2, 3), Pair);
        const Pair low = Load<Pair>(w) * s01, high = Load<Pair>(w + 2) * s23;
        const double v = std::max(std::min(low[0] + low[1] + high[0] + high[1], 65535.0), 0.0);
        destination[n] = uint16_t(int32_t(v + 0.5));
    }
    return outputs;
}

// Order and polarity of the written levels.
enum class Order { InOrderInverted, InOrder, Reversed };

Order OrderOf(int direction, bool qv) {
    if (direction == 1)
        return Order::InOrderInverted;
    if (qv && direction == 2)
        return Order::InOrder;
    return Order::Reversed;
}

// A series too short for the segment loop comes out at the resting level.
unsigned FlatLevels(uint16_t* destination, Order order) {
    for (unsigned i = 0; i < 5; ++i)
        destination[i] = order == Order::InOrderInverted ? 127 : 128;
    return 5;
}

// Levels of samples j.. onwards in fours as (sample - baseline) * gain + 512 scaled to 0..255; returns
// where the fours stop. Each lane is the scalar sum: the difference and product are exact or rounded
// the same in 32-bit lanes within the baseline's bounds.
long Amplify(uint16_t* destination, const uint16_t* source, long n, long j, long end, long baseline, float gain,
             bool reversed) {
    const Ints base = Splat<Ints>(int(baseline)), centre = Splat<Ints>(512), zero = Splat<Ints>(0),
               full = Splat<Ints>(1024), top = Splat<Ints>(255);
    const Floats g = Splat<Floats>(gain);
    long i = j;
    for (; i + 4 <= end; i += 4) {
        const Ints v = {source[i], source[i + 1], source[i + 2], source[i + 3]};
        const Ints t = __builtin_convertvector(__builtin_convertvector(v - base, Floats) * g, Ints) + centre;
        const Ints below = t < zero, above = t >= full;
        const Ints level = ((t >> 2) & ~below & ~above) | (top & above);
        const Shorts levels = __builtin_convertvector(level, Shorts);
        if (reversed)
            Store(destination + n - 4 - i, Shorts(__builtin_shufflevector(levels, levels, 3, 2, 1, 0)));
        else
            Store(destination + i, levels);
    }
    return i;
}

bool InMargin(const uint16_t* s, long lo, long hi) {
    return (s[0] >= lo) & (s[0] <= hi) & (s[1] >= lo) & (s[1] <= hi) & (s[2] >= lo) & (s[2] <= hi) & (s[3] >= lo) &
           (s[3] <= hi);
}

// Levels 10-bit (or wider) samples into 0..255 around the resting level, burst by burst.
unsigned Level(uint16_t* destination, const uint16_t* source, unsigned count, const SamplesPrpty& p, bool qv,
               bool inLanes = true) {
    Order order = OrderOf(p.direction, qv);
    if (count <= 5)
        return FlatLevels(destination, order);
    const long n = count;
    const long minimum = p.minimum, maximum = p.maximum;
    const long mid = (minimum + maximum) / 2;
    // Four interleaved counts, so that a run of one level does not wait on its own count; eight equal
    // samples are counted at once.
    unsigned counts[4][256] = {};
    auto add = [&](long k, uint16_t level, unsigned times) {
        const long v = long(level) - (mid - 128);
        if (v >= 0 && v < 256)
            counts[k][v] += times;
    };
    long at = 0;
    for (; at + 8 <= n; at += 8) {
        const uint16_t* s = source + at;
        uint64_t first, second;
        std::memcpy(&first, s, 8);
        std::memcpy(&second, s + 4, 8);
        const uint64_t same = uint64_t(s[0]) * 0x0001000100010001ull;
        if (first == same && second == same) {
            add(0, s[0], 8);
            continue;
        }
        for (int k = 0; k < 8; ++k)
            add(k % 4, s[k], 1);
    }
    for (; at < n; ++at)
        add(0, source[at], 1);
    unsigned histogram[256];
    for (int b = 0; b < 256; ++b)
        histogram[b] = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
    int bin = 0;
    for (int b = 1; b < 256; ++b)
        if (histogram[b] > histogram[bin])
            bin = b;
    const long baseline = mid - 128 + bin;
    const long margin = (maximum - minimum) * 5 / 100;
    const long lo = baseline - margin, hi = baseline + margin;
    auto put = [&](long i, int value) { destination[order == Order::Reversed ? n - 1 - i : i] = uint16_t(value); };
    // Four levels at a time where 32-bit sums are exact and the destination does not overlap the
    // samples still to be read.
    const bool direct = inLanes && baseline > -(1L << 20) && baseline < (1L << 20) &&
                        (destination + n <= source || source + n <= destination);

    long j = 0;
    while (j < n - 5) {
        long p0 = j, run = 0;
        for (; p0 < n; ++p0) {
            // Four samples within the margin leave the count of samples outside it at 0.
            while (run == 0 && p0 + 4 <= n && InMargin(source + p0, lo, hi))
                p0 += 4;
            if (p0 >= n)
                break;
            long v = source[p0];
            if (v < lo || v > hi) {
                if (++run > 10)
                    break;
            } else {
                run = 0;
            }
        }
        long segMax = minimum, segMin = maximum, quiet = 0, end = n;
        for (long q = p0; q < n; ++q) {
            long v = source[q];
            if (v > lo && v < hi) {
                if (++quiet > 100) {
                    end = q - 50;
                    break;
                }
            } else {
                quiet = 0;
                if (v > segMax)
                    segMax = v;
                else if (v < segMin)
                    segMin = v;
            }
        }
        if (segMin < 16 || segMax > 1007) {
            long limit = baseline * 1023 / 512;
            for (long i = j; i < end; ++i) {
                long v = source[i];
                put(i, v < limit ? int(v * 128 / baseline) : 255);
            }
        } else {
            // A zero excursion takes the branch of a negative one: the gain is raised to 1.
            float gainLow = baseline > segMin ? 512.0f / float(baseline - segMin) : 1.0f;
            float gainHigh = segMax > baseline ? 512.0f / float(segMax - baseline) : 1.0f;
            if (gainLow < 1)
                gainLow = 1;
            if (gainHigh < 1)
                gainHigh = 1;
            float gain = std::max(gainLow, gainHigh) * 0.95f;
            if (gain > 4)
                gain = 4;
            long i = j;
            if (direct)
                i = Amplify(destination, source, n, j, end, baseline, gain, order == Order::Reversed);
            for (; i < end; ++i) {
                long t = long(float(long(source[i]) - baseline) * gain) + 512;
                put(i, t < 0 ? 0 : t < 1024 ? int(t >> 2) : 255);
            }
        }
        j = end;
    }
    if (order == Order::InOrderInverted)
        for (long i = 0; i < n; ++i)
            destination[i] = uint16_t(255 - destination[i]);
    return unsigned(n);
}

unsigned EightBit(uint16_t* destination, const uint8_t* source, unsigned count, int direction) {
    for (unsigned i = 0; i < count; ++i)
        destination[i] = direction == 1 ? source[i] : uint16_t(255 - source[count - 1 - i]);
    return count;
}

// Kind 3: resample 16-bit words to 50000 per metre, reduce to 10 bits, level as kind 2. The
// definition is rewritten as the 10-bit one it now describes.
unsigned SixteenBit(uint16_t* destination, const uint16_t* source, unsigned count, SamplesPrpty& p,
                    uint16_t* resampled, bool qv) {
    unsigned n = 0;
    if (count >= 5)
        n = Resample(resampled, source, count, unsigned(p.samplesPerMetre), kTargetDensity, kVrkBufferWords);
    for (unsigned i = 0; i < n; ++i)
        resampled[i] = uint16_t(resampled[i] >> 6);
    p.kind = 2;
    p.sampleSize = 2;
    p.minimum = 0;
    p.maximum = 1023;
    p.samplesPerMetre = int32_t(kTargetDensity);
    if (!qv)
        p.cutOff = kCutOff;
    return Level(destination, resampled, n, p, qv);
}

// Kinds without a conversion deliver no samples, so no decoder reads what a buffer held before.
unsigned Unconverted() { return 0; }

unsigned Convert(uint16_t* destination, const void* source, unsigned count, SamplesPrpty& p,
                 uint16_t* resampled, bool qv) {
    switch (p.kind) {
    case 1:
        return EightBit(destination, static_cast<const uint8_t*>(source), count, p.direction);
    case 2:
        return Level(destination, static_cast<const uint16_t*>(source), count, p, qv);
    case 3:
        return SixteenBit(destination, static_cast<const uint16_t*>(source), count, p, resampled, qv);
    case 8:
        if (qv)
            return SixteenBit(destination, static_cast<const uint16_t*>(source), count, p, resampled, qv);
        [[fallthrough]];
    default:
        return Unconverted();
    }
}

// The QV front end's own definition and buffers.
struct QvFrontEnd {
    SamplesPrpty definition{3, 2, 0, 65535, 50000, 0, kCutOff};
    uint16_t* bufToDecode = nullptr;
    uint8_t* bufToSave = nullptr;
    uint16_t* tmpSamples = nullptr;

    void Release() {
        std::free(bufToDecode);
        std::free(bufToSave);
        std::free(tmpSamples);
        bufToDecode = nullptr;
        bufToSave = nullptr;
        tmpSamples = nullptr;
    }
};

QvFrontEnd& Qv() {
    static QvFrontEnd qv;
    return qv;
}

} // namespace

int SamplesDef(bool vrkInstance, unsigned kind, unsigned sampleSize, int minimum, int maximum,
               unsigned samplesPerMetre, unsigned direction) {
    SamplesPrpty p{};
    bool coefficients = false;
    switch (kind) {
    case 1:
        p = {1, 2, 0, 255, 50000, 1, kCutOff};
        break;
    case 9:
        p = {1, 2, 0, 255, 50000, 0, kCutOff};
        break;
    case 2:
        p = {2, 2, 0, 1023, 50000, 0, kCutOff};
        break;
    case 10:
        p = {2, 2, 0, 1023, 50000, 1, kCutOff};
        break;
    case 3:
        p = {3, 2, 0, 65535, int32_t(samplesPerMetre), 0, kCutOff};
        coefficients = true;
        break;
    case 11:
        if (vrkInstance) {
            p = {3, 2, 0, 65535, int32_t(samplesPerMetre), 1, kCutOff};
            coefficients = true;
            break;
        }
        [[fallthrough]];
    default:
        p = {0, int32_t(sampleSize), minimum, maximum, int32_t(samplesPerMetre), int32_t(direction), kCutOff};
        coefficients = samplesPerMetre != kTargetDensity;
        break;
    }
    SampPrpty = p;
    if (coefficients)
        ComputeCoefficients();
    SetupFir(SampPrpty.cutOff);
    return 0;
}

unsigned LevelSamples(uint16_t* destination, const uint16_t* source, unsigned count, const SamplesPrpty& p,
                      bool qv, bool inLanes) {
    return Level(destination, source, count, p, qv, inLanes);
}

unsigned ConvertVrk(VrkInstance& inst, uint16_t* destination, const void* source, unsigned count) {
    return Convert(destination, source, count, DecodePrpty, inst.tmpSamples, false);
}

} // namespace brm::micr

using namespace brm::micr;

extern "C" {

int MICRDEC_SamplesDef(unsigned kind, unsigned sampleSize, int minimum, int maximum, unsigned samplesPerMetre,
                       unsigned direction, double) {
    MicrEntry guard;
    return SamplesDef(false, kind, sampleSize, minimum, maximum, samplesPerMetre, direction);
}

int VRKDEC_SamplesDef(unsigned kind, unsigned sampleSize, int minimum, int maximum, unsigned samplesPerMetre,
                      unsigned direction, double) {
    MicrEntry guard;
    return SamplesDef(true, kind, sampleSize, minimum, maximum, samplesPerMetre, direction);
}

int BRMMICRDEC_SamplesDef(int kind, int sampleSize, int minimum, int maximum, int samplesPerMetre,
                          int direction) {
    MicrEntry guard;
    QvFrontEnd& qv = Qv();
    // A definition made while buffers are held reuses them.
    if (!qv.bufToDecode)
        qv.bufToDecode = static_cast<uint16_t*>(std::malloc(65536));
    if (!qv.bufToSave)
        qv.bufToSave = static_cast<uint8_t*>(std::malloc(32768));
    if (!qv.tmpSamples)
        qv.tmpSamples = static_cast<uint16_t*>(std::malloc(65536));
    SamplesPrpty& d = qv.definition;
    bool coefficients = false;
    switch (kind) {
    case 1:
    case 9:
        d = {1, 2, 0, 255, samplesPerMetre, direction, kCutOff};
        break;
    case 2:
        d = {2, 2, 0, 1023, samplesPerMetre, direction, kCutOff};
        break;
    case 3:
    case 8:
        d = {kind, 2, 0, 65535, samplesPerMetre, direction, kCutOff};
        coefficients = true;
        break;
    case 11:
        d = {3, 2, 0, 1023, samplesPerMetre, direction, kCutOff};
        coefficients = true;
        break;
    default:
        d = {0, sampleSize, minimum, maximum, samplesPerMetre, direction, kCutOff};
        coefficients = samplesPerMetre != int(kTargetDensity);
        break;
    }
    if (coefficients)
        ComputeCoefficients();
    return 1;
}

int BRMMICRDEC_SamplesDefEnd(int, int, int, int, int, int) {
    MicrEntry guard;
    Qv().Release();
    return 1;
}

int BRMMICRDEC_Decode(void* samples, unsigned count, int, int, int) {
    MicrEntry guard;
    QvFrontEnd& qv = Qv();
    if (!qv.bufToDecode || !qv.bufToSave || !qv.tmpSamples || !samples)
        return 0;
    count = std::min(count, kMaxDecodeCount);
    // The caller's buffer holds count samples: bytes for the 8-bit kind, words otherwise. The
    // converted words go back only as far as it reaches (a lower density may convert into more).
    const size_t room = qv.definition.kind == 1 ? count : size_t(count) * 2;
    unsigned n = Convert(qv.bufToDecode, samples, count, qv.definition, qv.tmpSamples, true);
    std::memcpy(samples, qv.bufToDecode, std::min(size_t(n) * 2, room));
    return int(n);
}

unsigned MICRDEC_ConvertSamplesTo256inShort(uint16_t* destination, const void* source, unsigned count, int) {
    MicrEntry guard;
    return ConvertVrk(MicrDecInstance(), destination, source, std::min(count, kVrkBufferWords));
}

unsigned VRKDEC_ConvertSamplesTo256inShort(uint16_t* destination, const void* source, unsigned count, int) {
    MicrEntry guard;
    return ConvertVrk(VrkDecInstance(), destination, source, std::min(count, kVrkBufferWords));
}

unsigned BRMMICRDEC_ConvertSamplesTo256inShort(uint16_t* destination, const void* source, unsigned count,
                                               int) {
    MicrEntry guard;
    QvFrontEnd& qv = Qv();
    if (!qv.tmpSamples)
        return 0;
    return Convert(destination, source, std::min(count, kVrkBufferWords), qv.definition, qv.tmpSamples, true);
}

void XNORM_CalcolaCoeffs(void) {
    MicrEntry guard;
    ComputeCoefficients();
}

void XNORMVRK_CalcolaCoeffs(void) { XNORM_CalcolaCoeffs(); }

unsigned XNORM_Convert(uint16_t* destination, const uint16_t* source, unsigned count, unsigned sourceDensity,
                       unsigned targetDensity) {
    MicrEntry guard;
    return Resample(destination, source, count, sourceDensity, targetDensity, kVrkBufferWords);
}

unsigned XNORMVRK_Convert(uint16_t* destination, const uint16_t* source, unsigned count,
                          unsigned sourceDensity, unsigned targetDensity) {
    return XNORM_Convert(destination, source, count, sourceDensity, targetDensity);
}

} // extern "C"
