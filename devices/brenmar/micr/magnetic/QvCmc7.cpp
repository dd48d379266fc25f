// CMC-7 in the QV decoder: the line read once by its falling transitions and once by its peaks,
// each character decoded from the places of its two wide gaps, and the two readings merged.
#include "QvDecoder.h"

#include "MicrLock.h"
#include "ParamStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brm::micr::qv {

namespace {

constexpr int kTransitionRecords = 100;
constexpr int kPeakRecords = 398;
constexpr int kMergedRecords = 99;
constexpr int kStored = 16;

constexpr int kLevelOffset[10] = {12, 12, 9, 9, 7, 7, 7, 7, 7, 7};
constexpr int kMinimumFall[10] = {30, 30, 25, 25, 20, 20, 20, 20, 20, 20};

// Gap code (wide gap n of the six adds 2^(n-1)) to character.
char CharacterOfCode(int code) {
    switch (code) {
    case 12: return '0';
    case 34: return '1';
    case 24: return '2';
    case 40: return '3';
    case 36: return '4';
    case 6: return '5';
    case 10: return '6';
    case 48: return '7';
    case 18: return '8';
    case 20: return '9';
    case 33: return ':';
    case 17: return ';';
    case 9: return '<';
    case 5: return '=';
    case 3: return '>';
    default: return 0;
    }
}

bool Decoded(const MicrCharRecord& r) { return r.cC != '@'; }

// A transition: a rise to `rise` or more whose successor is lower, followed within 16 samples by a
// sample at `fallTo` or lower, or one that fell by `fall` to `softFallTo` or lower.
struct TransitionLevels {
    int rise;
    int fallTo;
    int fall;
    int softFallTo;
};

long FallAfter(const Wave& w, long k, const TransitionLevels& l) {
    const int top = w.At(k);
    if (top < l.rise || w.At(k + 1) >= top)
        return -1;
    for (long f = k; f < k + 16; ++f) {
        const int x = w.At(f);
        if (x <= l.fallTo || (top - x >= l.fall && x <= l.softFallTo))
            return f;
    }
    return -1;
}

// Looks for the record's transitions again over a window; the first one found starts the record.
// Returns the number found (stored up to 16).
int Rescan(MicrCharRecord& r, const Wave& w, long from, int budgetFrom, int budget, int minimumBudget,
           const TransitionLevels& l, bool& widened, int* lastFound = nullptr) {
    int count = 0, last = 0;
    long position = from;
    std::memset(r.iPeak, 0, sizeof r.iPeak);
    for (int spent = budgetFrom; spent < budget || spent < minimumBudget;) {
        // Offset 0 ends a list: no record starts at the first sample.
        const long f = position <= 0 || w.At(position) < l.rise ? -1 : FallAfter(w, position, l);
        if (f >= 0) {
            if (count == 0)
                r.iCOffset = int(position);
            last = int(position) - r.iCOffset;
            if (count < kStored)
                r.iPeak[count] = last;
            ++count;
            spent += int(f - position) + 1;
            position = f + 1;
            continue;
        }
        ++position;
        ++spent;
    }
    r.iConfidence = count;
    if (lastFound)
        *lastFound = count > 0 ? last : -1;
    if (count > 0 && last > r.iCW) {
        r.iCW = last;
        widened = true;
    }
    return count;
}

int Gap(const MicrCharRecord& r, int n) { return r.iPeak[n] - r.iPeak[n - 1]; }
bool Narrow(int gap) { return gap >= 15 && gap <= 23; }
bool Wide(int gap) { return gap >= 24 && gap <= 40; }

// The "1" pattern with its first narrow gap missed: wide, narrow, narrow, narrow, wide.
bool OneMissingFirstGap(const MicrCharRecord& r) {
    return Wide(Gap(r, 1)) && Narrow(Gap(r, 2)) && Narrow(Gap(r, 3)) && Narrow(Gap(r, 4)) && Wide(Gap(r, 5));
}

void Remove(MicrCharRecord* list, int& count, int index) {
    for (int k = index; k + 1 < count; ++k)
        list[k] = list[k + 1];
    --count;
    std::memset(&list[count], 0, sizeof list[count]);
}

// Threshold search over six gaps, from 40 down to 16 while fewer than two are wide; returns the
// number of wide gaps at the last threshold tried.
int WideGaps(const int (&gaps)[6], int& code) {
    int wide = 0;
    for (int threshold = 40; threshold > 15 && wide < 2; --threshold) {
        wide = 0;
        code = 0;
        for (int m = 0; m < 6; ++m)
            if (gaps[m] > threshold) {
                ++wide;
                code |= 1 << m;
            }
    }
    return wide;
}

} // namespace

void SetCmc7(int index, int confidence) {
    MicrCharRecord& r = stTransChar[index];
    if (r.cC != '@' || r.iCW < 126 || r.iCW > 160)
        return;
    int code = -1;
    for (int threshold = 30; threshold >= 23; --threshold) {
        int wide = 0;
        code = 0;
        for (int n = 1; n <= 6; ++n) {
            const int gap = Gap(r, n);
            if (gap >= 40 || gap < 14) {
                code = -1;
                break;
            }
            if (gap >= threshold) {
                ++wide;
                code |= 1 << (n - 1);
            }
        }
        if (code < 0 || wide == 2)
            break;
    }
    if (const char c = code > 0 ? CharacterOfCode(code) : 0) {
        r.cC = c;
        r.iConfidence = confidence;
    }
}

int IdentifyCmc7(int index, int confidence) {
    MicrCharRecord& r = stChar[index];
    int even[6], odd[6];
    for (int m = 0; m < 6; ++m) {
        even[m] = r.iPeak[2 * m + 2] - r.iPeak[2 * m];
        odd[m] = r.iPeak[2 * m + 3] - r.iPeak[2 * m + 1];
    }
    int evenCode, oddCode;
    const int evenWide = WideGaps(even, evenCode), oddWide = WideGaps(odd, oddCode);
    r.cC = '@';
    r.iConfidence = 5;
    auto decode = [&](int code) {
        if (const char c = CharacterOfCode(code)) {
            r.cC = c;
        } else {
            r.cC = '@';
            r.iConfidence = 0;
        }
    };
    if (evenWide == 2)
        decode(evenCode);
    if (r.cC == '@' && oddWide == 2) {
        const int kept = r.iConfidence;
        decode(oddCode);
        if (r.cC != '@')
            r.iConfidence = kept;
    }
    if (r.cC == '@') {
        r.iConfidence = 0;
        return 0;
    }
    if (evenWide == 2 && oddWide == 2 && evenCode == oddCode)
        r.iConfidence = confidence;
    return r.iConfidence;
}

int MapCmc7(int index, int start, const Wave& w, int end, int baseline, int upper, int lower) {
    MicrCharRecord& r = stChar[index];
    auto d = [&](long i) { return w.At(i) - baseline; };
    r.iCOffset = start;
    r.iCW = 0;
    r.iConfidence = 0;
    int window = 174, granted = 1, position = start;
    for (int scan = 0; scan < granted; ++scan) {
        int peaks = 0;
        r.iCW = 0;
        r.iCOffset = start;
        position = start;
        auto store = [&](int at, int level, int width) {
            if (peaks >= kStored)
                return;
            r.iPeak[peaks] = at - start;
            r.iHeight[peaks] = level;
            r.iWidth[peaks] = width;
            ++peaks;
        };
        while (position < start + window && position < end) {
            const int d0 = d(position), d1 = d(position + 1);
            const bool down = d0 <= lower && d1 <= lower;
            const bool up = d0 >= upper && d1 >= upper;
            if (!down && !up) {
                ++position;
                continue;
            }
            // sign 1: a minimum; -1: a maximum, in mirrored levels.
            const int sign = down ? 1 : -1;
            auto inPeak = [&](long i) { return down ? d(i) <= lower : d(i) >= upper; };
            if (peaks > 0 && (r.iHeight[peaks - 1] < baseline) == down) {
                const int from = start + r.iPeak[peaks - 1];
                // The highest sample between two minima, the lowest between two maxima.
                int between = from;
                for (int i = from; i <= position; ++i)
                    if (sign * w.At(i) > sign * w.At(between))
                        between = i;
                if (sign * (w.At(between) - w.At(position)) < upper) {
                    while (position < end && inPeak(position))
                        ++position;
                    continue;
                }
                store(between, w.At(between), down ? 1 : 0);
            }
            int extreme = position, t = 0;
            for (; t < 22 && inPeak(position + t); ++t)
                if (sign * w.At(position + t) < sign * w.At(extreme))
                    extreme = position + t;
            store(extreme, w.At(extreme), t);
            r.iCW = position + t - start;
            position = std::max(position + t, position + 1);
        }
        if ((peaks == 15 || peaks == 16) && r.iPeak[13] < 155 && r.iPeak[14] > 165 && r.iHeight[13] < 128 &&
            r.iHeight[14] > 128) {
            for (int k = 14; k < peaks; ++k)
                r.iPeak[k] = r.iHeight[k] = r.iWidth[k] = 0;
            peaks = 14;
            r.iCW = r.iPeak[13] + 10;
            position = start + r.iCW;
        }
        if (peaks == 14) {
            IdentifyCmc7(index, 10 - granted);
        } else {
            r.cC = '@';
            r.iConfidence = 0;
        }
        if (granted >= 3)
            continue;
        if (peaks >= 15) {
            upper += 5;
            lower -= 5;
            std::memset(&r, 0, sizeof r);
            ++granted;
        } else if (peaks < 14 || r.iConfidence < 6) {
            upper = upper < 15 ? 7 : 10;
            lower = lower < -14 ? -10 : -7;
            if (index > 0) {
                const MicrCharRecord& previous = stChar[index - 1];
                int from = previous.iCOffset + previous.iCW + 10;
                if (from < start) {
                    while (from < start && d(from) < upper)
                        ++from;
                    start = from;
                    window = 192;
                }
            }
            std::memset(&r, 0, sizeof r);
            ++granted;
        }
    }
    return position;
}

int FindTransitions(const Wave& w, long bytes) {
    const long samples = std::min(bytes / 2, w.count);
    std::memset(stTransChar, 0, sizeof stTransChar);
    int further[kTransitionRecords] = {};
    int current = -1, previousK = -1000;
    const TransitionLevels first{143, 111, 1 << 20, -1};
    for (long i = 0; i < samples;) {
        // Most samples are below the rise: no transition starts there; none starts at sample 0,
        // where a record would end the list.
        const long f = i == 0 || w.At(i) < first.rise ? -1 : FallAfter(w, i, first);
        if (f < 0) {
            ++i;
            continue;
        }
        const int K = int(i);
        if (current >= 0 && K - previousK < 38 && K - stTransChar[current].iCOffset < 181) {
            MicrCharRecord& r = stTransChar[current];
            ++further[current];
            if (r.iConfidence < 6) {
                ++r.iConfidence;
                r.iCW = K - r.iCOffset;
                r.iPeak[r.iConfidence] = r.iCW;
            }
        } else {
            int next = 0;
            if (current >= 0) {
                MicrCharRecord& r = stTransChar[current];
                if (further[current] > 6 && r.iCW > 128) {
                    int kept = 0;
                    for (int k = 0; k < 8; ++k) {
                        if (k < 7 && r.iPeak[k] < 128 && (k == 0 || r.iPeak[k] > 0))
                            r.iPeak[kept++] = r.iPeak[k];
                    }
                    for (int k = kept; k < kStored; ++k)
                        r.iPeak[k] = 0;
                    r.iCW = r.iPeak[kept - 1];
                    r.iConfidence = kept;
                }
                next = further[current] >= 1 ? current + 1 : current;
            }
            if (next >= kTransitionRecords)
                break;
            MicrCharRecord& r = stTransChar[next];
            std::memset(&r, 0, sizeof r);
            r.cC = '@';
            r.iCOffset = K;
            further[next] = 0;
            current = next;
        }
        previousK = K;
        i = f + 1;
    }
    int count = current + 1;
    if (current >= 0 && stTransChar[current].iCOffset <= 0)
        count = current;
    for (int k = 0; k < count; ++k)
        SetCmc7(k, 9);
    for (int k = 0; k + 1 < count;) {
        MicrCharRecord& a = stTransChar[k];
        const MicrCharRecord& b = stTransChar[k + 1];
        if (a.iConfidence + b.iConfidence <= 5 && b.iCOffset + b.iCW - a.iCOffset <= 160) {
            const int shift = b.iCOffset - a.iCOffset;
            if (a.iConfidence + 1 < kStored)
                a.iPeak[++a.iConfidence] = shift;
            for (int n = 1; n <= b.iConfidence && n < kStored; ++n)
                if (a.iConfidence + 1 < kStored)
                    a.iPeak[++a.iConfidence] = b.iPeak[n] + shift;
            a.iCW = b.iCOffset + b.iCW - a.iCOffset;
            Remove(stTransChar, count, k + 1);
            continue;
        }
        ++k;
    }
    bool widened = true;
    auto undecoded = [&] {
        for (int k = 0; k < count; ++k)
            if (!Decoded(stTransChar[k]))
                return true;
        return false;
    };
    for (int p = 0; p < 10 && undecoded() && (p < 6 || widened); ++p) {
        widened = false;
        const TransitionLevels l{127 + kLevelOffset[p], 127 - kLevelOffset[p], kMinimumFall[p],
                                 127 - kLevelOffset[p] / 2};
        for (int k = 0; k < count; ++k) {
            MicrCharRecord& r = stTransChar[k];
            for (int pass = 1; pass <= 3 && !Decoded(r); ++pass) {
                int found;
                if (pass < 3) {
                    if (r.iCW < 16 || r.iCW > 134)
                        continue;
                    found = pass == 1 ? Rescan(r, w, r.iCOffset - 40L, 0, r.iCW + 45, 0, l, widened)
                                      : Rescan(r, w, r.iCOffset - 2L, -2, r.iCW + 45, 0, l, widened);
                } else {
                    if (r.iCW <= 120)
                        continue;
                    found = Rescan(r, w, r.iCOffset, 0, r.iCW, 155, l, widened);
                }
                if (found == 7)
                    SetCmc7(k, 8 - p / 2);
            }
        }
    }
    for (int k = 0; k + 1 < count;) {
        MicrCharRecord& a = stTransChar[k];
        const MicrCharRecord& b = stTransChar[k + 1];
        if (std::abs(b.iCOffset - a.iCOffset) < 30) {
            if (Decoded(b) && b.iConfidence > a.iConfidence)
                a = b;
            Remove(stTransChar, count, k + 1);
            continue;
        }
        ++k;
    }
    for (int k = 0; k + 2 < count;) {
        if (!Decoded(stTransChar[k + 1]) && stTransChar[k + 2].iCOffset - stTransChar[k].iCOffset < 300) {
            Remove(stTransChar, count, k + 1);
            continue;
        }
        ++k;
    }
    for (int k = 1; k < count; ++k) {
        MicrCharRecord& r = stTransChar[k];
        if (Decoded(r))
            continue;
        if (r.iConfidence == 6 && r.iCW < 128 && OneMissingFirstGap(r)) {
            r.cC = '1';
            r.iConfidence = 5;
            r.iCW += 20;
        } else if (r.iConfidence == 5 && r.iCW < 100 && Narrow(Gap(r, 1)) && Narrow(Gap(r, 2)) &&
                   Narrow(Gap(r, 3)) && Wide(Gap(r, 4))) {
            bool ignored = false;
            int last = -1;
            const int found = Rescan(r, w, r.iCOffset - 60L, 0, r.iCW + 70, 0, TransitionLevels{132, 122, 15, 125},
                                     ignored, &last);
            // Here the width is the last offset found, whether or not it grew.
            if (last >= 0)
                r.iCW = last;
            if (found == 7) {
                SetCmc7(k, 6);
            } else if (found == 6 && r.iCW < 128 && OneMissingFirstGap(r)) {
                r.cC = '1';
                r.iConfidence = 5;
                r.iCW += 20;
            } else if (found == 6 && r.iCW >= 128 && Gap(r, 1) >= 44 && Gap(r, 1) <= 62 && Narrow(Gap(r, 2)) &&
                       Narrow(Gap(r, 3)) && Narrow(Gap(r, 4)) && Wide(Gap(r, 5))) {
                r.cC = '1';
                r.iConfidence = 4;
            }
        }
    }
    if (count > 0 && !Decoded(stTransChar[count - 1]) && stTransChar[count - 1].iCW < 41 &&
        (count == 1 || stTransChar[count - 1].iCOffset - stTransChar[count - 2].iCOffset >= 301))
        Remove(stTransChar, count, count - 1);
    if (count > 0 && !Decoded(stTransChar[0]) && stTransChar[0].iCW < 41 &&
        (count == 1 || stTransChar[1].iCOffset - stTransChar[0].iCOffset >= 301))
        Remove(stTransChar, count, 0);
    for (int k = 0; k < count; ++k)
        if (!Decoded(stTransChar[k]))
            stTransChar[k].iConfidence = 0;
    return count;
}

int FindPeaks(const Wave& w, long bytes) {
    const long samples = std::min(bytes / 2, w.count);
    SetClipLevels(true);
    int upper = iPARSE_CLIP_VALUE_MAX, lower = iPARSE_CLIP_VALUE_MIN;
    long end = SignalEnd(w, samples, 174);
    if (brm::KELDGetParam(167) == 240)
        for (long t = 50; t < end; ++t)
            if (w.High(t) != 0) {
                end = t;
                break;
            }
    int surveyLow = 255, surveyHigh = 0;
    for (long i = 25; i < end / 2; ++i) {
        surveyLow = std::min(surveyLow, w.At(i));
        surveyHigh = std::max(surveyHigh, w.At(i));
    }
    int sum = 0, quietLow = 255, quietHigh = 0;
    for (long i = 50; i < 300; ++i) {
        sum += w.At(i);
        quietLow = std::min(quietLow, w.At(i));
        quietHigh = std::max(quietHigh, w.At(i));
    }
    const int baseline = (sum + 125) / 250;
    if (2 * (quietHigh - baseline) < upper && surveyHigh < baseline + 64)
        upper = std::clamp(2 * (quietHigh - baseline), 10, std::max(10, iPARSE_CLIP_VALUE_MAX));
    if (lower < 2 * (quietLow - baseline) && surveyLow > baseline - 64)
        lower = std::clamp(2 * (quietLow - baseline), std::min(-10, iPARSE_CLIP_VALUE_MIN), -10);
    int count = 0;
    for (long i = 50; i < end;) {
        if (w.At(i) > baseline + upper && w.At(i + 1) > baseline + upper) {
            if (count >= kPeakRecords)
                break;
            const int stop = MapCmc7(count, int(i - 1), w, int(end), baseline, upper, lower);
            ++count;
            i = std::max<long>(stop, i) + 1;
            continue;
        }
        ++i;
    }
    return count;
}

int MergeCmc7(int transitionCount, int peakCount) {
    transitionCount = std::clamp(transitionCount, 0, kTransitionRecords);
    peakCount = std::clamp(peakCount, 0, kPeakRecords);
    int decodedTransitions = 0, decodedPeaks = 0;
    for (int k = 0; k < transitionCount; ++k)
        decodedTransitions += Decoded(stTransChar[k]);
    for (int k = 0; k < peakCount; ++k) {
        if (stChar[k].iCW >= 180) {
            stChar[k].cC = '@';
            stChar[k].iConfidence = 0;
        }
        decodedPeaks += Decoded(stChar[k]);
    }
    auto finish = [](const std::vector<MicrCharRecord>& list) {
        const size_t n = std::min(list.size(), size_t(kMergedRecords + 1));
        std::copy(list.begin(), list.begin() + long(n), stChar);
        std::memset(&stChar[n], 0, sizeof stChar[n]);
        stChar[n].cC = '@';
        return int(n);
    };
    if (decodedPeaks < 5)
        return finish(std::vector<MicrCharRecord>(stTransChar, stTransChar + transitionCount));
    if (decodedPeaks >= 10 && decodedTransitions < 5)
        return peakCount;
    std::vector<MicrCharRecord> T(stTransChar, stTransChar + transitionCount);
    const std::vector<MicrCharRecord> P(stChar, stChar + peakCount);
    size_t t = 0, q = 0;
    auto insert = [&](const MicrCharRecord& record) {
        if (T.size() < size_t(kMergedRecords))
            T.insert(T.begin() + long(t), record);
        else
            --t; // no room: the walk moves on as if it had inserted
    };
    while (t < T.size() || q < P.size()) {
        const bool haveT = t < T.size(), haveP = q < P.size();
        if (haveT && haveP) {
            MicrCharRecord& tr = T[t];
            const MicrCharRecord& pr = P[q];
            const int distance = std::abs(tr.iCOffset - pr.iCOffset);
            if (tr.cC == pr.cC && distance < 30) {
                tr.iConfidence = std::max(tr.iConfidence, pr.iConfidence);
                ++t, ++q;
                continue;
            }
            if (Decoded(tr) && !Decoded(pr) && distance < 100) {
                ++t, ++q;
                continue;
            }
            if (!Decoded(tr) && Decoded(pr) && distance < 100) {
                tr = pr;
                ++t, ++q;
                continue;
            }
            if (!Decoded(pr) && q == 0 && P.size() > 1 && P[1].iCOffset - pr.iCOffset > 400 &&
                P[1].cC == tr.cC && std::abs(P[1].iCOffset - tr.iCOffset) < 30) {
                ++q;
                continue;
            }
        } else if (haveP && !Decoded(P[q]) && t == T.size() && q >= 2 && P[q].iCOffset - P[q - 1].iCOffset > 400) {
            ++q;
            continue;
        }
        if (!haveT) {
            // A full list takes no more: the transition index stays at its end.
            if (!(t > 0 && !Decoded(T[t - 1])) && T.size() < size_t(kMergedRecords)) {
                T.push_back(P[q]);
                ++t;
            }
            ++q;
            continue;
        }
        if (!haveP) {
            ++t;
            continue;
        }
        MicrCharRecord& tr = T[t];
        const MicrCharRecord& pr = P[q];
        const int distance = std::abs(tr.iCOffset - pr.iCOffset);
        if (Decoded(pr) && pr.iConfidence >= 6 && pr.iCOffset < tr.iCOffset - 170) {
            insert(pr);
            ++t, ++q;
            continue;
        }
        if (Decoded(tr) && tr.iConfidence >= 5 && tr.iCOffset < pr.iCOffset - 170) {
            if ((t >= 2 && tr.iCOffset - T[t - 1].iCOffset > 160) || T.size() == 1)
                ++t;
            else
                T.erase(T.begin() + long(t));
            continue;
        }
        if (q + 1 < P.size() && std::abs(P[q + 1].iCOffset - tr.iCOffset) < 100) {
            insert(pr);
            ++t, ++q;
            continue;
        }
        if (Decoded(tr) && Decoded(pr) && tr.cC != pr.cC && distance < 100 && pr.iConfidence < 7) {
            ++t, ++q;
            continue;
        }
        if (pr.iCOffset > tr.iCOffset + 180) {
            ++t;
            continue;
        }
        if (pr.iCOffset < tr.iCOffset - 180) {
            insert(pr);
            ++t, ++q;
            continue;
        }
        if (distance < 160 && Decoded(pr) && pr.iConfidence >= 7) {
            tr = pr;
            ++t, ++q;
            continue;
        }
        if ((tr.cC != pr.cC || !Decoded(tr)) && (distance >= 160 || !Decoded(tr) || Decoded(pr)))
            tr.cC = '@';
        ++t, ++q;
    }
    return finish(T);
}

} // namespace brm::micr::qv

using namespace brm::micr;

extern "C" {

int FindTransCMC7(uint16_t* samples, int bytes) {
    if (!samples || bytes < 0)
        return 0;
    MicrEntry guard;
    return qv::FindTransitions(qv::Wave{reinterpret_cast<const uint8_t*>(samples), bytes / 2}, bytes);
}

int FindPeaksCMC7(uint16_t* samples, int bytes) {
    if (!samples || bytes < 0)
        return 0;
    MicrEntry guard;
    return qv::FindPeaks(qv::Wave{reinterpret_cast<const uint8_t*>(samples), bytes / 2}, bytes);
}

int MergeCMC7CharData(int transitionCount, int peakCount) {
    MicrEntry guard;
    try {
        return qv::MergeCmc7(transitionCount, peakCount);
    } catch (...) {
        return 0;
    }
}

void SetCMC7Char(int index, int confidence) {
    if (index < 0 || index >= 100)
        return;
    MicrEntry guard;
    qv::SetCmc7(index, confidence);
}

int MapCharCMC7(int index, int start, uint16_t* samples, int end, int baseline, int upper, int lower) {
    if (!samples || index < 0 || index >= 400 || start < 0 || end < 0)
        return start;
    MicrEntry guard;
    // The scan never reads past the window's end by more than a few samples.
    return qv::MapCmc7(index, start, qv::Wave{reinterpret_cast<const uint8_t*>(samples), long(end) + 2}, end,
                       baseline, upper, lower);
}

int IdentifyCMC7Char(int index, int confidence) {
    if (index < 0 || index >= 400)
        return 0;
    MicrEntry guard;
    return qv::IdentifyCmc7(index, confidence);
}

} // extern "C"
