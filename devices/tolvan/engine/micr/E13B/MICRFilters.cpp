// Waveform filtering, framing and frame operations of the E-13B recogniser.

#include "MicrState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace micr;

namespace {

const double Gaussiana[9] = {0.121, 0.29, 0.541, 0.787, 0.892, 0.787, 0.541, 0.29, 0.121};

// The taps' sum in this order: 4.369999999999999, which a literal 4.37 is not.
double GaussianaSum() {
    double sum = 0;
    for (double tap : Gaussiana)
        sum += tap;
    return sum;
}

constexpr unsigned int kPeakTable = 10000;
constexpr unsigned int kFrameTable = 300;
// The noise test's tables: 29 peaks and the closing 0.
constexpr unsigned int kNoiseTable = 30;

struct FramingTables {
    unsigned int PeakXWave[kPeakTable];
    double PeakYWave[kPeakTable];
    MicrFrame Frames[kFrameTable];
};

FramingTables& Tables(bool test) {
    static FramingTables plain;
    static FramingTables variant;
    return test ? variant : plain;
}

// A work buffer of doubles that the thread keeps for its next waveform: taking a fresh zero-filled
// one for every waveform made the heap grow and shrink, and its pages fault in anew, on every line.
// Every value is written before it is read.
class WorkBuffer {
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    ~WorkBuffer() { cmnFree(m_Values); }
    // Room for count doubles, or null when it cannot be had.
    double* Take(unsigned int count) {
        if (count > INT32_MAX / 8)
            return nullptr;
        if (count > m_Capacity) {
            cmnFree(m_Values);
            m_Capacity = 0;
            m_Values = static_cast<double*>(cmnMalloc(int(count * sizeof(double))));
            if (m_Values == nullptr)
                return nullptr;
            m_Capacity = count;
        }
        return m_Values;
    }

private:
    double* m_Values = nullptr;
    unsigned int m_Capacity = 0;
};

// The state machine's arguments in and out.
struct FsmIo {
    unsigned int pending;
    unsigned int current;
    unsigned int lastPeak;
    unsigned int peaksInFrame;
    unsigned int frameStart;
    unsigned int frameEnd;
    double energy;
    unsigned int width;
};

double PeakYAt(const double* Y, unsigned int k, unsigned int recorded) {
    return k < recorded ? Y[k] : 0.0;
}

// The state machine over the peak tables X (positions) and Y (values), of which N are recorded.
int RunFramingFSM(bool test, const unsigned int* X, const double* Y, const double* x, unsigned int s,
                  unsigned int N, FsmIo& io, double m, unsigned int lastProposedStart, unsigned int accepted) {
    unsigned int& c = io.current;
    unsigned int p = 0, q = 0, L = 0, w = 0;
    int code = 0;
    int state = 0;
    for (;;) {
        if (c >= kPeakTable)
            return -8;
        switch (state) {
        case 0:
            if (io.pending < 4 || c >= N || s < X[c] || s - X[c] < 96)
                return 0;
            state = (Y[c] >= 0.6 * m && X[c] > 20) ? 1 : 3;
            break;
        case 1: {
            p = q = 0;
            L = c;
            unsigned int walked = 0;
            double magnitude = 0;
            for (unsigned int k = c; k != N && X[k] - X[c] < 108; ++k) {
                if (k >= kPeakTable)
                    return -8;
                ++walked;
                magnitude += std::fabs(Y[k]);
                if (Y[k] > 0) {
                    ++p;
                } else {
                    ++q;
                    L = k;
                }
            }
            if (test) {
                if (walked == 0) {
                    state = 3;
                    break;
                }
                double mean = magnitude / walked;
                double next = PeakYAt(Y, c + 1, N);
                if (next < 0 && 2 * mean / 100 > (std::fabs(Y[c]) + std::fabs(next)) / 2) {
                    state = 3;
                    break;
                }
                if (Y[c] > 0 && next > 0 && 25 * mean / 100 > Y[c]) {
                    state = 3;
                    break;
                }
            }
            if (walked >= 2 && p >= 1 && q >= 1) {
                w = X[L] - X[c];
                state = 2;
            } else {
                state = 3;
            }
            break;
        }
        case 2:
            if (accepted > 0 && X[c] - lastProposedStart < 100) {
                state = 3;
                break;
            }
            if (c + 1 <= L && Y[c + 1] > 0 && Y[c + 1] / Y[c] > 4.0) {
                state = 3;
                break;
            }
            while (L > c + 1 && Y[L] > -m / 2 && Y[L - 1] < 0)
                --L;
            while (L > c + 1 && Y[L - 1] < 0 && Y[L - 1] / Y[L] > 5.0)
                --L;
            if (p >= 2 && q >= 2)
                code = 4;
            else if ((p == 2 && q == 1) || (p == 1 && q == 2))
                code = 3;
            else if (p > 2 || q > 2)
                code = 5;
            else
                code = 0;
            state = code ? 5 : 3;
            break;
        case 3:
            if (io.pending > 0)
                --io.pending;
            ++c;
            state = 0;
            break;
        case 4:
            if (w < 40 || Y[L] >= 0) {
                code = 0;
                state = 3;
                break;
            }
            io.frameStart = X[c];
            io.width = X[L] - X[c] + 1;
            io.frameEnd = X[c] + 100;
            io.lastPeak = L;
            io.peaksInFrame = L - c + 1;
            return code;
        case 5: {
            double energy = 0;
            for (unsigned int i = X[c]; i <= X[L]; ++i)
                energy += std::fabs(x[i]);
            io.energy = energy;
            if (energy / double(X[L] - X[c] + 1) >= 90) {
                state = 4;
            } else {
                c = L + 1;
                io.pending = N > c ? N - c : 0;
                state = 0;
            }
            break;
        }
        }
    }
}

int RunNoiseAlgorithm(bool test, unsigned int* positions, double* values, unsigned int lowest,
                      unsigned int highest) {
    unsigned int count = 0;
    while (count < kNoiseTable && values[count] != 0)
        ++count;
    int M = 0;
    double S = 0;
    for (unsigned int i = 0; i < count; ++i) {
        if (positions[i] < lowest || positions[i] > highest) {
            positions[i] = 0;
            values[i] = 0;
            continue;
        }
        double magnitude = std::fabs(values[i]);
        S += magnitude;
        if (magnitude > M)
            M = TruncateToInt(magnitude);
    }
    unsigned int n = 0;
    while (n < count && values[n] != 0)
        ++n;
    if (M == 0)
        return 1;

    unsigned int reference = 0;
    double referencePercentage = 0;
    for (unsigned int j = 0; j < n; ++j) {
        double r = 100 * values[j] / M;
        double successor = j + 1 < n ? values[j + 1] : 0;
        if (r >= 22 || !(successor > 0)) {
            reference = j;
            referencePercentage = r;
            break;
        }
    }
    struct Kept {
        unsigned int position;
        double value;
        double percentage;
    };
    Kept kept[kNoiseTable];
    unsigned int keptCount = 0;
    kept[keptCount++] = {positions[reference], values[reference], referencePercentage};
    for (unsigned int i = reference + 1; i < n; ++i) {
        int q = TruncateToInt(100 * values[i]) / M;
        long d = long(positions[i]) - long(positions[reference]);
        bool inWindow = d >= 30 && d <= 42;
        if ((inWindow && q > -5 && q < 0) || (!inWindow && ((q > 0 && q < 15) || (q > -7 && q < 0))))
            continue;
        kept[keptCount++] = {positions[i], values[i], double(q)};
    }
    while (keptCount > 1 && kept[keptCount - 1].percentage > -20 && kept[keptCount - 2].percentage < 0)
        --keptCount;

    int result = 1;
    if (keptCount >= 3) {
        double average = S / keptCount;
        double exceed = test ? 5 * average / 100 : 250;
        double bigNegative = test ? -2.5 * average / 100 : -180;
        bool strong = false;
        int bigPositives = 0, bigNegatives = 0;
        for (unsigned int i = 0; i < keptCount; ++i) {
            if (std::fabs(kept[i].value) > exceed)
                strong = true;
            if (kept[i].value >= exceed)
                ++bigPositives;
            else if (kept[i].value <= bigNegative)
                ++bigNegatives;
        }
        int big = bigPositives + bigNegatives;
        if (strong && big > 0 && bigPositives * 100 / big <= 80 && bigNegatives * 100 / big <= 80)
            result = 0;
    }
    if (keptCount >= 2 && kept[1].position - kept[0].position < 7 && std::fabs(kept[0].percentage) < 30 &&
        std::fabs(kept[1].percentage) < 30 && ((kept[0].percentage < 0) != (kept[1].percentage < 0)))
        result = 1;
    if (referencePercentage < 22) {
        for (unsigned int i = 1; i < keptCount && kept[i].percentage != 0; ++i)
            if (kept[i].percentage >= 22)
                result = 1;
    }
    for (unsigned int i = 0; i < keptCount; ++i) {
        positions[i] = kept[i].position;
        values[i] = kept[i].value;
    }
    if (keptCount < kNoiseTable) {
        positions[keptCount] = 0;
        values[keptCount] = 0;
    }
    return result;
}

int Framing(bool test, double* x, unsigned int n, MicrFrame** out) {
    if (out != nullptr)
        *out = nullptr;
    if (x == nullptr || n == 0 || out == nullptr)
        return -10;
    // Too short to hold a turning point.
    if (n < 3)
        return -7;
    static thread_local WorkBuffer differences;
    double* d = differences.Take(n);
    if (d == nullptr)
        return -9;
    FramingTables& t = Tables(test);
    memset(&t, 0, sizeof t);

    double magnitudeSum = 0;
    unsigned int magnitudeCount = 0;
    for (unsigned int k = 0; k < n; ++k) {
        if (std::fabs(x[k]) > 50) {
            magnitudeSum += std::fabs(x[k]);
            ++magnitudeCount;
        }
    }
    const double m = magnitudeCount ? magnitudeSum / magnitudeCount : 0;
    d[0] = x[0];
    d[1] = x[1] - x[0];

    enum { Searching, Plateau, Pause } detector = Searching;
    double savedSlope = 0;
    unsigned int windowEnd = 0;
    unsigned int recorded = 0;
    unsigned int accepted = 0;
    unsigned int frameStart = 0;
    double totalEnergy = 0;
    FsmIo io{};
    int failure = 0;

    auto propose = [&](unsigned int scan) -> int {
        io.energy = 0;
        unsigned int lastProposed = frameStart;
        io.frameStart = frameStart;
        auto* fsm = test ? FramingFSM_test : FramingFSM;
        int found = fsm(t.PeakXWave, t.PeakYWave, x, scan, recorded, &io.pending, &io.current, &io.lastPeak,
                        &io.peaksInFrame, &io.frameStart, &io.frameEnd, &io.energy, m, lastProposed, accepted,
                        &io.width);
        frameStart = io.frameStart;
        if (found < 0)
            return found;
        if (found == 0)
            return 0;
        unsigned int positions[kNoiseTable];
        double values[kNoiseTable];
        int noise = 1;
        if (io.peaksInFrame < kNoiseTable) {
            unsigned int i = 0;
            for (; i < io.peaksInFrame; ++i) {
                positions[i] = t.PeakXWave[io.current + i] - io.frameStart;
                values[i] = t.PeakYWave[io.current + i];
            }
            positions[i] = 0;
            values[i] = 0;
            noise = RunNoiseAlgorithm(test, positions, values, 0, 101);
        }
        if (noise == 0 || io.energy / 102 > 450) {
            if (accepted >= kFrameTable)
                return -8;
            t.Frames[accepted++] = {io.frameStart, io.frameEnd, io.energy, io.width};
            totalEnergy += io.energy;
            io.current = std::min(io.lastPeak + 1, recorded);
            io.pending = io.pending > io.peaksInFrame ? io.pending - io.peaksInFrame : 0;
        } else {
            unsigned int first = io.current;
            unsigned int passed = 0;
            do {
                ++io.current;
                ++passed;
            } while (io.current < recorded && t.PeakXWave[io.current] - t.PeakXWave[first] < 7);
            io.pending = io.pending > passed ? io.pending - passed : 0;
        }
        return 0;
    };

    for (unsigned int k = 2; k < n && failure == 0; ++k) {
        d[k] = x[k] - x[k - 1];
        const double P = d[k - 2] * d[k];
        bool turning = false;
        double slope = 0;
        switch (detector) {
        case Searching:
            if (P < 0) {
                turning = true;
                slope = d[k - 2];
                detector = Pause;
            } else if (P == 0) {
                if (d[k - 2] != 0) {
                    savedSlope = d[k - 2];
                    windowEnd = std::min(k + 14, n);
                    detector = Plateau;
                } else {
                    detector = Pause;
                }
            }
            break;
        case Plateau:
            if (k >= windowEnd) {
                detector = Searching;
            } else {
                double turn = savedSlope * d[k];
                if (turn < 0) {
                    turning = !test || std::fabs(turn) >= 1;
                    slope = savedSlope;
                    detector = Pause;
                } else if (turn > 0) {
                    detector = Searching;
                }
            }
            break;
        case Pause:
            detector = Searching;
            break;
        }
        if (turning && x[k - 1] * slope >= 0 && std::fabs(x[k - 1]) > 60) {
            if (recorded >= kPeakTable - 1) {
                failure = -8;
                break;
            }
            t.PeakXWave[recorded] = k - 1;
            t.PeakYWave[recorded] = x[k - 1];
            ++recorded;
            ++io.pending;
            failure = propose(k + 1);
        }
    }
    if (failure == 0)
        failure = propose(n);
    if (failure < 0)
        return failure;

    bool selected[kFrameTable] = {};
    unsigned int kept = 0;
    if (!test) {
        if (accepted > 0) {
            double mean = totalEnergy / accepted;
            for (unsigned int f = 0; f < accepted; ++f)
                if (t.Frames[f].energy >= 0.2 * mean)
                    selected[f] = true, ++kept;
        }
    } else if (accepted > 2) {
        for (unsigned int f = 0; f < accepted; ++f) {
            unsigned int a, b;
            if (f == 0)
                a = 1, b = 2;
            else if (f == accepted - 1)
                a = f - 1, b = f - 2;
            else
                a = f - 1, b = f + 1;
            if (t.Frames[f].energy >= 0.2 * (t.Frames[a].energy + t.Frames[b].energy) / 2)
                selected[f] = true, ++kept;
        }
    }
    if (kept == 0)
        return -7;
    auto* list = static_cast<MicrFrame*>(cmnMalloc(int(kept * sizeof(MicrFrame))));
    if (list == nullptr)
        return -9;
    unsigned int used = 0;
    for (unsigned int f = 0; f < accepted; ++f)
        if (selected[f])
            list[used++] = t.Frames[f];
    *out = list;
    return int(kept);
}

int StateMachine(bool test, const unsigned int* positions, const double* values, const double* samples,
                 unsigned int scan, unsigned int recorded, unsigned int* pending, unsigned int* current,
                 unsigned int* lastPeak, unsigned int* peaksInFrame, unsigned int* frameStart,
                 unsigned int* frameEnd, double* energy, double meanAmplitude, unsigned int lastProposedStart,
                 unsigned int accepted, unsigned int* width) {
    if (!positions || !values || !samples || !pending || !current || !lastPeak || !peaksInFrame ||
        !frameStart || !frameEnd || !energy || !width)
        return 0;
    FsmIo io{*pending, *current, *lastPeak, *peaksInFrame, *frameStart, *frameEnd, *energy, *width};
    int result =
        RunFramingFSM(test, positions, values, samples, scan, recorded, io, meanAmplitude, lastProposedStart,
                      accepted);
    *pending = io.pending;
    *current = io.current;
    *lastPeak = io.lastPeak;
    *peaksInFrame = io.peaksInFrame;
    *frameStart = io.frameStart;
    *frameEnd = io.frameEnd;
    *energy = io.energy;
    *width = io.width;
    return result;
}

} // namespace

int FramingFSM(const unsigned int* positions, const double* values, const double* samples, unsigned int scan,
               unsigned int recorded, unsigned int* pending, unsigned int* current, unsigned int* lastPeak,
               unsigned int* peaksInFrame, unsigned int* frameStart, unsigned int* frameEnd, double* energy,
               double meanAmplitude, unsigned int lastProposedStart, unsigned int accepted,
               unsigned int* width) {
    return StateMachine(false, positions, values, samples, scan, recorded, pending, current, lastPeak,
                        peaksInFrame, frameStart, frameEnd, energy, meanAmplitude, lastProposedStart, accepted,
                        width);
}

int FramingFSM_test(const unsigned int* positions, const double* values, const double* samples,
                    unsigned int scan, unsigned int recorded, unsigned int* pending, unsigned int* current,
                    unsigned int* lastPeak, unsigned int* peaksInFrame, unsigned int* frameStart,
                    unsigned int* frameEnd, double* energy, double meanAmplitude,
                    unsigned int lastProposedStart, unsigned int accepted, unsigned int* width) {
    return StateMachine(true, positions, values, samples, scan, recorded, pending, current, lastPeak,
                        peaksInFrame, frameStart, frameEnd, energy, meanAmplitude, lastProposedStart, accepted,
                        width);
}

int MQFiltroPassaAlto(unsigned int, double* samples, unsigned int count) {
    if (samples == nullptr)
        return -1;
    if (count < 9)
        return -3;
    int64_t accumulator = 0;
    for (unsigned int i = 0; i < count; ++i) {
        double x = samples[i];
        accumulator += TruncateToInt(x);
        int64_t baseline = accumulator >> 8;
        samples[i] = x - double(baseline);
        accumulator -= baseline;
    }
    return 0;
}

int MQFiltro(unsigned int, double* samples, unsigned int count) {
    if (samples == nullptr)
        return -1;
    if (count < 9)
        return -3;
    static thread_local WorkBuffer buffer;
    double* work = buffer.Take(count);
    if (work == nullptr)
        return -2;
    const double divisor = GaussianaSum();
    auto edge = [&](unsigned int i) {
        double sum = 0;
        for (int k = -4; k <= 4; ++k) {
            long at = long(i) + k;
            if (at < 0 || at >= long(count))
                continue;
            sum += Gaussiana[k + 4] * samples[at];
        }
        work[i] = sum / divisor;
    };
    for (unsigned int i = 0; i < 4; ++i)
        edge(i);
    // Inside, all nine taps in the same order of addition.
    const double g0 = Gaussiana[0], g1 = Gaussiana[1], g2 = Gaussiana[2], g3 = Gaussiana[3], g4 = Gaussiana[4],
                 g5 = Gaussiana[5], g6 = Gaussiana[6], g7 = Gaussiana[7], g8 = Gaussiana[8];
    // Two outputs at a time, one in each lane.
    typedef double Duo __attribute__((vector_size(16)));
    auto at = [](const double* x) {
        Duo value;
        memcpy(&value, x, sizeof value);
        return value;
    };
    unsigned int i = 4;
    for (; i + 5 < count; i += 2) {
        const double* x = samples + i - 4;
        Duo sum = {0, 0};
        sum += g0 * at(x);
        sum += g1 * at(x + 1);
        sum += g2 * at(x + 2);
        sum += g3 * at(x + 3);
        sum += g4 * at(x + 4);
        sum += g5 * at(x + 5);
        sum += g6 * at(x + 6);
        sum += g7 * at(x + 7);
        sum += g8 * at(x + 8);
        sum /= divisor;
        memcpy(work + i, &sum, sizeof sum);
    }
    for (; i + 4 < count; ++i) {
        const double* x = samples + i - 4;
        double sum = 0;
        sum += g0 * x[0];
        sum += g1 * x[1];
        sum += g2 * x[2];
        sum += g3 * x[3];
        sum += g4 * x[4];
        sum += g5 * x[5];
        sum += g6 * x[6];
        sum += g7 * x[7];
        sum += g8 * x[8];
        work[i] = sum / divisor;
    }
    for (unsigned int i = std::max(4u, count - 4); i < count; ++i)
        edge(i);
    memcpy(samples, work, count * sizeof(double));
    return 0;
}

int MQFraming(double* samples, unsigned int count, MicrFrame** frames) {
    MicrLock lock;
    return Framing(false, samples, count, frames);
}

int MQFraming_test(double* samples, unsigned int count, MicrFrame** frames) {
    MicrLock lock;
    return Framing(true, samples, count, frames);
}

int NoiseAlgorithmParams(unsigned int* positions, double* values, const double*, unsigned int lowest,
                         unsigned int highest) {
    if (positions == nullptr || values == nullptr)
        return 1;
    return RunNoiseAlgorithm(false, positions, values, lowest, highest);
}

int NoiseAlgorithmParams_test(unsigned int* positions, double* values, const double*, unsigned int lowest,
                              unsigned int highest) {
    if (positions == nullptr || values == nullptr)
        return 1;
    return RunNoiseAlgorithm(true, positions, values, lowest, highest);
}

int MQNormalizza(double* frame, int count, int mode, double scale) {
    if (frame == nullptr)
        return -1;
    if (!(scale > 0))
        return -4;
    double divisor = 0;
    for (int i = 0; i < count; ++i) {
        double magnitude = std::fabs(frame[i]);
        if (mode == 0)
            divisor = std::max(divisor, magnitude);
        else
            divisor += magnitude;
    }
    for (int i = 0; i < count; ++i) {
        // A silent frame stays silent rather than turning into non-finite values.
        double value = divisor != 0 ? frame[i] / divisor * scale : 0.0;
        frame[i] = std::isfinite(value) ? value : 0.0;
    }
    return 0;
}

int MQRimuoviOffset(double* frame, int count) {
    if (frame == nullptr)
        return -1;
    if (count <= 0)
        return 0;
    double mean = 0;
    for (int i = 0; i < count; ++i)
        mean += frame[i];
    mean /= count;
    for (int i = 0; i < count; ++i)
        frame[i] -= mean;
    return 0;
}

int MQRiduzioneFrame(double* frame, unsigned int factor) {
    if (factor == 0 || factor >= 120)
        return -4;
    if (frame == nullptr)
        return -1;
    auto* means = static_cast<double*>(cmnCalloc(120, sizeof(double)));
    if (means == nullptr)
        return -2;
    unsigned int blocks = (120 + factor - 1) / factor;
    for (unsigned int b = 0; b < blocks; ++b) {
        unsigned int first = b * factor;
        unsigned int last = std::min(first + factor, 120u);
        double sum = 0;
        for (unsigned int i = first; i < last; ++i)
            sum += frame[i];
        means[b] = sum / double(last - first);
    }
    memcpy(frame, means, blocks * sizeof(double));
    cmnFree(means);
    return 0;
}

int MQStretching(double* frame, int count, int shift) {
    if (frame == nullptr)
        return -1;
    if (count <= 0)
        return -3;
    // Beyond half the frame the resampling would read before its first sample.
    if (shift > count / 2 || shift < -(count / 2))
        return -3;
    int outCount = std::max(count + shift, count);
    auto* out = static_cast<double*>(cmnCalloc(outCount, sizeof(double)));
    auto* in = static_cast<double*>(cmnCalloc(count, sizeof(double)));
    if (out == nullptr || in == nullptr) {
        cmnFree(out);
        cmnFree(in);
        return -2;
    }
    memcpy(in, frame, size_t(count) * sizeof(double));
    out[0] = in[0];
    const float ratio = 1.0f - float(shift) / float(count);
    for (int i = 1; i < count + shift; ++i) {
        float p = float(i + 1) * ratio;
        int f = std::clamp(int(std::floor(p)), 1, count);
        int c = std::clamp(int(std::ceil(p)), 1, count);
        out[i] = in[f - 1] + (in[c - 1] - in[f - 1]) * (double(p) - f);
    }
    memcpy(frame, out, size_t(count) * sizeof(double));
    cmnFree(out);
    cmnFree(in);
    return 0;
}
