// E-13B in the QV decoder: the waveform cut into characters, each character's peaks measured, and
// the first reading against the 18 stored waveform templates.
#include "QvDecoder.h"

#include "MicrLock.h"
#include "ParamStore.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" {

int32_t iPARSE_CLIP_VALUE_MIN = -32;
int32_t iPARSE_CLIP_VALUE_MAX = 32;

const QvTemplate FindCharacters[18] = {
    {156, 140, 169, 100, {{4, 127, 4, 10, 60, 48}, {24, -124, 6, 6, 120, 48}, {126, 124, 8, 7, 120, 48},
                          {147, -125, 8, 11, 60, 48}, {35, 0, 79, 78, 0, 48}}},
    {93, 81, 103, 100, {{2, 111, 2, 8, 60, 48}, {43, 118, 8, 8, 120, 48}, {65, -76, 6, 7, 120, 48},
                        {83, -109, 7, 10, 60, 48}, {13, 0, 18, 18, 0, 48}}},
    {94, 83, 106, 100, {{3, 125, 3, 10, 60, 48}, {24, -71, 5, 5, 120, 48}, {64, 80, 5, 6, 120, 48},
                        {85, -123, 9, 8, 60, 48}, {32, 0, 24, 24, 0, 48}}},
    {111, 98, 120, 100, {{3, 116, 3, 11, 60, 48}, {23, 103, 8, 7, 120, 48}, {43, -111, 7, 8, 120, 48},
                         {103, -59, 9, 8, 60, 48}, {55, 0, 35, 35, 0, 48}}},
    {135, 121, 144, 100, {{2, 108, 4, 8, 60, 34}, {43, -64, 5, 5, 120, 34}, {85, 119, 8, 9, 120, 34},
                          {125, -116, 10, 9, 60, 34}, {13, 0, 22, 22, 0, 34}, {51, 0, 22, 22, 0, 34},
                          {97, 0, 17, 17, 0, 34}}},
    {113, 103, 125, 100, {{3, 126, 3, 9, 60, 48}, {24, -77, 5, 4, 120, 48}, {83, 73, 6, 6, 120, 48},
                          {103, -116, 8, 10, 60, 48}, {30, 0, 45, 45, 0, 48}}},
    {134, 124, 144, 100, {{1, 111, 3, 8, 60, 30}, {22, -48, 4, 3, 75, 30}, {44, 62, 5, 7, 75, 30},
                          {62, -24, 1, 2, 75, 30}, {103, 89, 9, 8, 75, 30}, {123, -89, 8, 11, 60, 30},
                          {28, 0, 8, 8, 0, 0}, {69, 0, 32, 32, 0, 0}}},
    {113, 101, 123, 100, {{2, 97, 3, 8, 60, 30}, {23, -48, 3, 3, 75, 30}, {43, 110, 5, 8, 75, 30},
                          {64, -120, 8, 6, 75, 30}, {87, 41, 3, 3, 75, 30}, {106, -66, 7, 6, 60, 30},
                          {13, 0, 5, 5, 0, 30}, {29, 0, 7, 7, 0, 30}}},
    {153, 144, 163, 100, {{2, 120, 3, 9, 60, 34}, {22, 108, 7, 8, 75, 34}, {42, -121, 6, 7, 75, 34},
                          {104, 122, 8, 8, 75, 34}, {125, -96, 7, 8, 75, 34}, {143, -98, 9, 10, 60, 34},
                          {53, 0, 40, 40, 0, 34}}},
    {136, 125, 143, 100, {{4, 128, 4, 10, 45, 34}, {22, -54, 3, 4, 90, 34}, {42, -77, 7, 7, 90, 34},
                          {104, 51, 7, 5, 90, 34}, {125, -79, 9, 9, 45, 34}, {16, 0, 6, 6, 0, 34},
                          {54, 0, 46, 46, 0, 34}}},
    {154, 144, 164, 100, {{3, 123, 4, 11, 60, 34}, {63, -114, 8, 9, 120, 34}, {104, 120, 6, 10, 120, 34},
                          {145, -110, 9, 10, 60, 34}, {16, 0, 38, 38, 0, 34}, {76, 0, 20, 20, 0, 34},
                          {118, 0, 17, 17, 0, 34}}},
    {151, 142, 164, 100, {{2, 80, 3, 7, 60, 30}, {42, -72, 7, 5, 75, 30}, {61, 100, 4, 8, 75, 30},
                          {78, -70, 4, 12, 75, 30}, {101, 63, 5, 11, 75, 30}, {142, -57, 7, 11, 60, 30},
                          {17, 0, 15, 15, 0, 30}, {116, 0, 15, 15, 0, 30}}},
    {154, 145, 167, 100, {{2, 100, 3, 9, 60, 34}, {62, -97, 8, 6, 75, 34}, {84, 127, 6, 8, 75, 34},
                          {102, -123, 6, 10, 75, 34}, {125, 124, 6, 9, 75, 34}, {144, -120, 6, 10, 60, 34},
                          {13, 0, 39, 39, 0, 34}}},
    {157, 142, 168, 100, {{5, 123, 5, 9, 60, 34}, {27, -100, 6, 6, 75, 34}, {47, 104, 5, 11, 75, 34},
                          {89, -97, 8, 8, 75, 34}, {109, 87, 7, 11, 75, 34}, {150, -69, 11, 10, 60, 34},
                          {62, 0, 18, 18, 0, 0}, {127, 0, 9, 9, 0, 0}}},
    {136, 125, 143, 100, {{4, 128, 4, 10, 45, 34}, {42, -77, 7, 7, 90, 34}, {104, 51, 7, 5, 90, 34},
                          {125, -79, 9, 9, 45, 34}, {16, 0, 6, 6, 0, 34}, {54, 0, 46, 46, 0, 34}}},
    {134, 124, 144, 100, {{1, 111, 3, 8, 60, 30}, {22, -48, 4, 3, 75, 30}, {44, 62, 5, 7, 75, 30},
                          {103, 89, 9, 8, 75, 30}, {123, -89, 8, 11, 60, 30}, {28, 0, 8, 8, 0, 0},
                          {69, 0, 32, 32, 0, 0}}},
    {113, 105, 121, 100, {{2, 97, 3, 8, 60, 30}, {23, -48, 3, 3, 75, 30}, {43, 110, 5, 8, 75, 30},
                          {64, -120, 8, 6, 75, 30}, {106, -66, 7, 6, 60, 30}, {13, 0, 5, 5, 0, 30},
                          {29, 0, 7, 7, 0, 30}}},
    {134, 124, 144, 100, {{1, 111, 3, 8, 60, 30}, {44, 62, 5, 7, 75, 30}, {103, 89, 9, 8, 75, 30},
                          {123, -89, 8, 11, 60, 30}, {28, 0, 8, 8, 0, 0}, {69, 0, 32, 32, 0, 0}}},
};
}

namespace brm::micr::qv {

namespace {

constexpr int kMaxRecords = 398;
constexpr int kMaxPeaks = 12;

} // namespace

long SignalEnd(const Wave& wave, long samples, int margin) {
    // A noise burst: three of five steps of 97 or more; counted over a sliding window of five. The
    // steps read lie inside the waveform, so the levels are read directly.
    samples = std::min(samples, wave.count);
    const uint8_t* level = wave.bytes;
    auto big = [&](long j) { return std::abs(int(level[2 * j + 2]) - int(level[2 * j])) > 96 ? 1 : 0; };
    // Each step is judged once; the last eight are kept for the window's trailing end.
    uint8_t judged[8] = {};
    long burst = -1;
    int steps = 0;
    for (long j = 50; j < 54 && j < samples - 6; ++j)
        steps += judged[j & 7] = uint8_t(big(j));
    for (long i = 50; i < samples - 6; ++i) {
        // An empty window that stays empty for four more steps moves on by four.
        while (steps == 0 && i + 3 < samples - 6 && (big(i + 4) | big(i + 5) | big(i + 6) | big(i + 7)) == 0) {
            for (long j = i + 4; j < i + 8; ++j)
                judged[j & 7] = 0;
            i += 4;
        }
        if (i >= samples - 6)
            break;
        steps += judged[(i + 4) & 7] = uint8_t(big(i + 4));
        if (steps >= 3) {
            burst = i;
            break;
        }
        steps -= judged[i & 7];
    }
    if (burst < 0)
        return samples - margin;
    if (burst < 15200)
        return std::min(15000L, samples - margin);
    return burst - margin;
}

void SetClipLevels(bool cmc7) {
    int level = 32;
    if (iPermSource == 5 || iPermSource == 8 || iPermSource == 11)
        level = 24;
    else if (iPermSource == 9)
        level = cmc7 ? 18 : 16;
    iPARSE_CLIP_VALUE_MIN = -level;
    iPARSE_CLIP_VALUE_MAX = level;
}

namespace {

// A clip level moved by `by`, held inside the range of its variable.
void Move(int& level, int by) {
    level = int(std::clamp(int64_t(level) + by, int64_t(INT_MIN), int64_t(INT_MAX)));
}

} // namespace

int MapChar(int index, int start, const Wave& wave, int end, int base) {
    MicrCharRecord& r = stChar[index];
    // Levels, clip levels and their differences are taken in 64 bits: any baseline and clip level.
    auto v = [&](long i) { return int64_t(wave.At(i)) - base; };
    int& hi = iPARSE_CLIP_VALUE_MAX;
    int& lo = iPARSE_CLIP_VALUE_MIN;
    int granted = 1, window = 167, p = start;
    // A record dropped by the segmentation leaves its peaks behind for the next character.
    std::memset(&r, 0, sizeof r);
    for (int scans = 0; scans < granted; ++scans) {
        window = std::min(window, end - start);
        int n = 0, previous = start - 17;
        int zoneStart[kMaxPeaks] = {}, keptWidth[kMaxPeaks] = {};
        r.iCW = 0;
        r.iCOffset = start;
        p = start;
        while (p < start + window && p < end) {
            const bool up = v(p) > hi && v(p + 1) > hi && v(p + 2) > hi;
            const bool down = v(p) < lo && v(p + 1) < lo && v(p + 2) < lo;
            if (!up && !down) {
                ++p;
                continue;
            }
            const int sign = up ? 1 : -1;
            // The walk mirrored: a valley is a peak of the negated levels.
            auto s = [&](long i) { return sign * v(i); };
            const int64_t clip = up ? int64_t(hi) : -int64_t(lo);
            int64_t extreme = clip;
            int first = 0, last = 0, drops = 0, t = 0;
            for (; t < 20 && s(p + t) > clip; ++t) {
                const int64_t x = s(p + t);
                if (x > extreme && drops < 2) {
                    extreme = x;
                    first = last = t;
                    drops = 0;
                } else if (x == extreme && (up || drops < 2)) {
                    last = t;
                    drops = 0;
                } else if (x < extreme - clip) {
                    ++drops;
                }
            }
            const int run = t;
            int64_t before = 128;
            for (int q = first; q >= first - 15 && p + q > previous; --q) {
                const int64_t x = s(p + q);
                before = std::min(before, x);
                if (x < 0)
                    break;
            }
            int64_t after = 128;
            int m2 = 0;
            const int from = p + last > end ? end - p : last;
            for (int q = from; q <= last + 15; ++q) {
                const int64_t x = s(p + q);
                if (x < after) {
                    after = x;
                    m2 = q;
                }
                if (x < 0)
                    break;
            }
            if (extreme - before > clip && extreme - after > clip && n < kMaxPeaks) {
                r.iPeak[n] = first + (p - start);
                r.iHeight[n] = int(std::clamp(sign * extreme, int64_t(INT_MIN), int64_t(INT_MAX)));
                r.iWidth[n] = std::min(run, m2);
                r.iCW = r.iWidth[n] + (p - start);
                zoneStart[n] = p;
                keptWidth[n] = r.iCW;
                previous = p;
                ++n;
                p = std::max(p + 1, start + r.iCW);
            } else {
                p += run + 1;
            }
        }
        for (int k = n - 1; k > 0;) {
            if (r.iHeight[k] < 1)
                break;
            if (r.iCW > 100 && granted == 1) {
                granted = 2;
                std::memset(&r, 0, sizeof r);
                window = 182;
                k = 0;
            }
            p = zoneStart[k];
            r.iCW = keptWidth[k];
            r.iPeak[k] = r.iHeight[k] = r.iWidth[k] = 0;
            --k;
            if (granted != 1)
                continue;
            if (n > 6) {
                granted = 2;
                Move(hi, 5);
                Move(lo, -5);
                std::memset(&r, 0, sizeof r);
            } else if (n < 4) {
                Move(hi, -5);
                Move(lo, 5);
                if (hi > 10) {
                    granted = 2;
                    std::memset(&r, 0, sizeof r);
                }
            } else {
                bool moderate = true;
                for (int m = 0; m < n; ++m)
                    if (r.iHeight[m] <= -100 || r.iHeight[m] >= 100)
                        moderate = false;
                if (moderate && n < 6 && hi > 18) {
                    granted = 2;
                    Move(hi, -5);
                    Move(lo, 5);
                    std::memset(&r, 0, sizeof r);
                }
            }
        }
    }
    return p;
}

int SegmentE13B(const Wave& wave, long byteCount, Pending*) {
    const long samples = std::min(byteCount / 2, wave.count);
    int end = int(SignalEnd(wave, samples, 167));
    if (brm::KELDGetParam(167) == 240)
        for (int t = 50; t < end; ++t)
            if (wave.High(t) != 0) {
                end = t;
                break;
            }
    long sum = 0;
    for (int i = 0; i < 300; ++i)
        sum += wave.At(i);
    const int base = int(sum / 300);
    auto v = [&](long i) { return wave.At(i) - base; };
    int count = 0, previousEnd = 0;
    for (int i = 50; i < end; ++i) {
        if (!(v(i) >= 26 && v(i + 1) >= 26 && v(i + 2) >= 26))
            continue;
        i += 2;
        if (count == kMaxRecords)
            break;
        SetClipLevels(false);
        int e = MapChar(count, i - 3, wave, end, base);
        MicrCharRecord& r = stChar[count];
        if (iPermSource != 11) {
            if (r.iCW < 50 || e < previousEnd + 5)
                r.iCOffset = 0;
            else
                ++count;
            if (e < previousEnd + 5)
                e += 5;
        } else {
            bool dropped = false;
            if (DoubleCheck(r, wave, 127) < 9 && r.iPeak[0] >= 10) {
                for (int t = r.iCOffset + 2; t < r.iCOffset + r.iPeak[0]; t += 2)
                    if (wave.At(t) - wave.At(r.iCOffset) >= 16) {
                        r.iCOffset = 0;
                        e = t;
                        dropped = true;
                        break;
                    }
            }
            if (!dropped) {
                if (r.iCW < 50 || e < previousEnd + 5)
                    r.iCOffset = 0;
                else
                    ++count;
            }
        }
        i = e;
        previousEnd = e;
    }
    return count;
}

int DoubleCheck(MicrCharRecord& r, const Wave& wave, int base) {
    // Levels, places and widths are compared in 64 bits: any record, baseline and clip level.
    auto v = [&](long t) { return int64_t(wave.At(t)) - base; };
    int lastPeak = 0;
    for (int j = 0; j < 8; ++j)
        if (r.iPeak[j] != 0)
            lastPeak = r.iPeak[j];
    r.iCW = int(std::min(int64_t(lastPeak) + 5, int64_t(INT_MAX)));
    r.cC = '@';
    const int64_t clipHi = iPARSE_CLIP_VALUE_MAX, clipLo = iPARSE_CLIP_VALUE_MIN;
    auto valid = [&](int j) { return j < kMaxPeaks && r.iPeak[j] != 0; };
    auto strong = [&](int j) {
        return r.iWidth[j] > 5 && (r.iHeight[j] >= 3 * clipHi || r.iHeight[j] <= 3 * clipLo);
    };
    auto veryStrong = [&](int j) {
        return r.iWidth[j] > 10 && (r.iHeight[j] >= 4 * clipHi || r.iHeight[j] <= 4 * clipLo);
    };
    int hi = 80, lo = -80;
    int peakPct[18] = {}, shapePct[18] = {};
    for (int t = 0; t < 18; ++t) {
        const QvTemplate& tp = FindCharacters[t];
        const int P = tp.penalty;
        if (t == 0 || t == 10) {
            hi = 80;
            lo = -80;
            for (;;) {
                int high = 0, low = 0;
                for (int j = 0; valid(j); ++j) {
                    high += r.iHeight[j] >= hi;
                    low += r.iHeight[j] <= lo;
                }
                if (high < 2)
                    hi -= 16;
                if (low < 2)
                    lo += 16;
                if (!((high < 2 || low < 2) && hi >= 48 && lo <= -48))
                    break;
            }
        }
        int after = 11, before = 11;
        int peakScore = 0, peakMax = 0, shapeScore = 0, shapeMax = 0;
        if (r.iCW >= tp.minimumWidth && r.iCW <= tp.maximumWidth)
            peakScore += 120;
        else if (std::abs(int64_t(r.iCW) - tp.width) <= (int64_t(r.iCW) + 5) / 10)
            peakScore += 80;
        peakMax += 120;
        if (peakScore > 0) {
            int j = 0;
            for (int k = 0; k < 12 && tp.entries[k].position != 0 && tp.entries[k].level != 0; ++k) {
                const QvTemplateEntry& e = tp.entries[k];
                if (t == 0 && j == 2 && k == 2 && r.iPeak[2] > 0) {
                    after += 5;
                    before += 5;
                }
                if (t == 0 || t == 10)
                    while (j < kMaxPeaks && ((r.iHeight[j] > 0 && r.iHeight[j] < hi) ||
                                             (r.iHeight[j] < 0 && r.iHeight[j] > lo)))
                        ++j;
                if (valid(j) && r.iPeak[j] > e.position + after) {
                    peakScore -= e.weight;
                    peakMax += e.weight;
                }
                while (valid(j) && r.iPeak[j] <= e.position + after) {
                    if (r.iPeak[j] < e.position - before) {
                        if (strong(j)) {
                            peakScore -= P;
                            peakMax += P;
                        }
                    } else if ((r.iHeight[j] > 0) == (e.level > 0) && r.iHeight[j] != 0) {
                        const int64_t offset = int64_t(r.iPeak[j]) - e.position;
                        const int shift = int(offset / 2);
                        after = 11 + shift;
                        before = 11 - shift;
                        peakScore += std::abs(offset) < 11 ? e.weight : e.weight / 2;
                        peakMax += e.weight;
                    } else {
                        if (j == 3 && (t == 6 || t == 9 || t == 14 || t == 15))
                            peakScore -= P;
                        if (strong(j) || (j == 3 && t == 6) || t == 9) {
                            peakScore -= P;
                            peakMax += P;
                        } else {
                            peakMax += P;
                        }
                    }
                    ++j;
                }
            }
            for (; valid(j); ++j) {
                if (veryStrong(j)) {
                    peakScore -= P;
                    peakMax += P;
                } else if (strong(j)) {
                    peakMax += P;
                }
            }
        }
        if (peakScore > 30) {
            for (int k = 0; k < 12 && tp.entries[k].position != 0; ++k) {
                const QvTemplateEntry& e = tp.entries[k];
                const long w = long(r.iCOffset) + e.position - 15;
                if (e.level != 0) {
                    const int sign = e.level > 0 ? 1 : -1;
                    long m = w;
                    int64_t best = sign * v(w);
                    for (long x = w + 1; x < w + 30; ++x) {
                        const int64_t level = sign * v(x);
                        if (level > best) {
                            m = x;
                            best = level;
                        }
                    }
                    if (best <= 0)
                        continue;
                    const int n = e.before + 1 + e.after;
                    int c = 0;
                    for (long x = m - e.before - 1; x < m - e.before - 1 + n; ++x)
                        c += sign > 0 ? v(x) > 10 : v(x) < 10;
                    shapeMax += e.shape;
                    shapeScore += c == n ? e.shape : c * e.shape / n;
                } else {
                    int longest = 0, runLength = 0;
                    for (long x = w; x < w + e.before + 30; ++x) {
                        runLength = v(x) >= -30 && v(x) <= 30 ? runLength + 1 : 0;
                        longest = std::max(longest, runLength);
                    }
                    const int need = e.after + 1;
                    shapeMax += e.shape;
                    shapeScore += longest >= need ? e.shape : longest * e.shape / need;
                }
            }
        }
        peakPct[t] = peakMax ? peakScore * 100 / peakMax : 0;
        shapePct[t] = shapeMax ? shapeScore * 100 / shapeMax : 0;
    }
    int bestPeak = -1, bestSum = -1, bestPeakValue = 0, bestSumValue = 0;
    for (int t = 0; t < 18; ++t) {
        if (peakPct[t] > 0 && peakPct[t] > bestPeakValue) {
            bestPeakValue = peakPct[t];
            bestPeak = t;
        }
        const int sum = peakPct[t] + shapePct[t] / 4;
        if (sum > 0 && sum > bestSumValue) {
            bestSumValue = sum;
            bestSum = t;
        }
    }
    if (bestSum < 0) {
        r.cC = '@';
        r.iConfidence = 0;
        return 0;
    }
    r.cC = bCharacter[bestSum];
    int confidence = 0;
    if (bestPeak >= 0) {
        confidence = (bestPeakValue - 1) / 10;
        if (shapePct[bestPeak] <= 80)
            confidence = std::max(0, confidence - 3);
    }
    r.iConfidence = confidence;
    return confidence;
}

} // namespace brm::micr::qv

using namespace brm::micr;

extern "C" {

int CreateBMPChar(uint16_t* samples, int32_t byteCount) {
    if (!samples || byteCount < 0)
        return 0;
    MicrEntry guard;
    qv::Wave wave{reinterpret_cast<const uint8_t*>(samples), byteCount / 2};
    return qv::SegmentE13B(wave, byteCount, nullptr);
}

int MapCharAgain(int index, int start, uint16_t* samples, int end, int base) {
    if (!samples || index < 0 || index >= 400 || start < 0 || end < 0)
        return start;
    MicrEntry guard;
    // The places searched past the end stay inside the range of a sample place.
    end = std::min(end, INT_MAX - 64);
    qv::Wave wave{reinterpret_cast<const uint8_t*>(samples), long(end) + 34};
    return qv::MapChar(index, start, wave, end, base);
}

int DoubleCheckCharacter(MicrCharRecord* record, const uint8_t* samples, int base) {
    if (!record || !samples || record->iCOffset < 0)
        return 0;
    MicrEntry guard;
    qv::Wave wave{samples, long(record->iCOffset) + 300};
    return qv::DoubleCheck(*record, wave, base);
}

} // extern "C"
