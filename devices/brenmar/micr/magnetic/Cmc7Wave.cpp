// CMC-7 from the converted waveform: stroke minima confirmed against the item's learnt stroke, gap
// sizes from their histogram, and each run of seven minima looked up by its pattern of wide gaps.
#include "MagneticDecoder.h"

#include "MicrLock.h"

#include <algorithm>
#include <cstring>

namespace {

// Index: bit u set when the (u + 1)-th gap read is wide.
constexpr auto MakeTable(bool fromRight) {
    struct Table {
        char text[65];
    } table{};
    for (int i = 0; i < 64; ++i)
        table.text[i] = '@';
    const char symbols[] = "0123456789:;<=>";
    // Wide gaps counted from the left, 1 to 6.
    const int wide[15][2] = {{3, 4}, {1, 5}, {2, 3}, {1, 3}, {1, 4}, {4, 5}, {3, 5}, {1, 2},
                             {2, 5}, {2, 4}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}};
    for (int c = 0; c < 15; ++c) {
        int index = 0;
        for (int g : wide[c])
            index |= 1 << (fromRight ? 6 - g : g - 1);
        table.text[index] = symbols[c];
    }
    return table;
}

constexpr auto kRtoL = MakeTable(true);
constexpr auto kLtoR = MakeTable(false);

} // namespace

extern "C" {
const char CMC7_DecodeTbl_RtoL[65] = {
#define T(i) kRtoL.text[i]
    T(0),  T(1),  T(2),  T(3),  T(4),  T(5),  T(6),  T(7),  T(8),  T(9),  T(10), T(11), T(12),
    T(13), T(14), T(15), T(16), T(17), T(18), T(19), T(20), T(21), T(22), T(23), T(24), T(25),
    T(26), T(27), T(28), T(29), T(30), T(31), T(32), T(33), T(34), T(35), T(36), T(37), T(38),
    T(39), T(40), T(41), T(42), T(43), T(44), T(45), T(46), T(47), T(48), T(49), T(50), T(51),
    T(52), T(53), T(54), T(55), T(56), T(57), T(58), T(59), T(60), T(61), T(62), T(63), 0};
#undef T
const char CMC7_DecodeTbl_LtoR[65] = {
#define T(i) kLtoR.text[i]
    T(0),  T(1),  T(2),  T(3),  T(4),  T(5),  T(6),  T(7),  T(8),  T(9),  T(10), T(11), T(12),
    T(13), T(14), T(15), T(16), T(17), T(18), T(19), T(20), T(21), T(22), T(23), T(24), T(25),
    T(26), T(27), T(28), T(29), T(30), T(31), T(32), T(33), T(34), T(35), T(36), T(37), T(38),
    T(39), T(40), T(41), T(42), T(43), T(44), T(45), T(46), T(47), T(48), T(49), T(50), T(51),
    T(52), T(53), T(54), T(55), T(56), T(57), T(58), T(59), T(60), T(61), T(62), T(63), 0};
#undef T
}

namespace brm::micr {

char CMC7_Codeline[200];
uint16_t CMC7_Cl_pos[200];

namespace {

constexpr int kMaxMinima = 600;
// Room past the end mark for the look-ahead of the character reading.
constexpr int kMinimaSlots = kMaxMinima + 16;
constexpr uint32_t kEndMark = 65535;

struct Cmc7Work {
    VrkInstance* inst = nullptr;
    uint32_t mpos[kMinimaSlots] = {};
    uint16_t mvals[kMinimaSlots] = {};
    int32_t IniMin_Idx[200] = {};
    int thb = 0, thc = 0, thc_max = 0, cmc7_cardim = 0, cmc7_cardist = 0;
    uint16_t* distance = nullptr;
    // During a decode the distances are worked out from this waveform as the minima test reads them.
    const uint16_t* distanceSource = nullptr;
    uint8_t known[kVrkBufferWords] = {};
};

Cmc7Work C;

// Reads of the waveform past its end give the resting level.
struct Wave {
    const uint16_t* v;
    long count;
    int operator[](long i) const { return i >= 0 && i < count ? v[i] : 128; }
};

bool Minimo(long& index) {
    VrkInstance& inst = *C.inst;
    if (!C.distance)
        return false;
    const long n = long(inst.distanceCount);
    if (index - 5 < 0 || index + 5 >= n)
        return false;
    uint16_t* distance = C.distance;
    auto d = [&](long i) -> uint16_t {
        if (C.distanceSource && !C.known[i]) {
            distance[i] = DistanceAt(inst, C.distanceSource, unsigned(i));
            C.known[i] = 1;
        }
        return distance[i];
    };
    int v = inst.valoreMedio;
    if (d(index) >= v - v / 10)
        return false;
    if (std::abs(index - inst.lastMinimoPos) < inst.ampiezzaOndaCampione / 2)
        return false;
    if (!(d(index - 5) >= d(index - 4) && d(index - 4) >= d(index - 3) && d(index - 3) >= d(index - 2)))
        return false;
    if (!(d(index + 2) <= d(index + 3) && d(index + 3) <= d(index + 4) && d(index + 4) <= d(index + 5)))
        return false;
    long best = index - 5;
    for (long i = index - 4; i <= index + 5; ++i)
        if (d(i) < d(best))
            best = i;
    index = best;
    inst.lastMinimoPos = int(best);
    return true;
}

bool CercaMinimiInSignal2(long centre) {
    VrkInstance& inst = *C.inst;
    if (inst.nonTrattabile || inst.withoutSignal2)
        return true;
    long w = inst.ampiezzaOndaCampione;
    for (long i = centre - 3 * w / 4 - 2; i <= centre - 3 * w / 4 + 2; ++i) {
        long index = i;
        if (Minimo(index))
            return true;
    }
    return false;
}

long CentraPiccoSuCurva(const Wave& s, long& centre, long scanPos) {
    long c = centre;
    int low = s[c];
    int leftTop = s[c], rightTop = s[c];
    long leftPos = c, rightPos = c;
    for (long q = c - 1; q >= std::max(0L, c - 20); --q) {
        int v = s[q];
        if (v > leftTop) {
            leftTop = v;
            leftPos = q;
        }
        if (leftTop > 112 && v < leftTop - 20)
            break;
        low = std::min(low, v);
    }
    for (long q = c + 1; q <= std::min(s.count - 1, c + 20); ++q) {
        int v = s[q];
        if (v > rightTop) {
            rightTop = v;
            rightPos = q;
        }
        if (rightTop > 112 && v < rightTop - 20)
            break;
        low = std::min(low, v);
    }
    int level = low + std::min(2 * (rightTop - low) / 3, (leftTop - low) / 3);
    long a = c, b = c;
    while (a - 1 >= leftPos && s[a - 1] <= level)
        --a;
    while (b + 1 <= rightPos && s[b + 1] <= level)
        ++b;
    centre = (a + b) / 2;
    return b - scanPos > 0 ? b - scanPos : 0;
}

int BeginAcq(const uint16_t* waveform, unsigned count) {
    const Wave s{waveform, long(count)};
    C.inst->lastMinimoPos = -65536;
    int n = 0;
    int runMin = 256;
    long minPos = 0, lastAccepted = 0;
    for (long p = 1; p < s.count; ++p) {
        int v = s[p];
        if (v < runMin && v < 144) {
            runMin = v;
            minPos = p;
            continue;
        }
        if (!(v > runMin + 20 && s[p + 1] > runMin + 20 && s[p + 2] > runMin + 20))
            continue;
        const int m = runMin;
        long centre = minPos;
        if (p - minPos < 24) {
            long q = p;
            while (q > minPos && s[q] > m)
                --q;
            centre = (minPos + q) / 2;
        }
        int leftPeak = m;
        if (p - centre < 12) {
            long stop = std::max(lastAccepted, centre - 12);
            bool rise = true;
            for (long q = centre - 1; q >= stop && q >= 0; --q) {
                leftPeak = std::max(leftPeak, s[q]);
                if (s[q] < m && centre - q <= 8)
                    rise = false;
            }
            if (!rise)
                leftPeak = m;
        }
        if (n > 0 && centre - lastAccepted < 20 && C.mvals[n - 1] < 20) {
            long q = centre;
            while (q > 0 && s[q - 1] >= s[q])
                --q;
            leftPeak = s[q] - m < 40 ? m : s[q];
        }
        if (leftPeak - m > 20) {
            long advance = CentraPiccoSuCurva(s, centre, p);
            if (CercaMinimiInSignal2(centre)) {
                if (n < kMaxMinima) {
                    C.mpos[n] = uint32_t(std::max(0L, centre));
                    C.mvals[n] = uint16_t(m);
                    ++n;
                }
                p += advance;
                lastAccepted = centre;
            }
        }
        runMin = 255;
        minPos = p;
    }
    for (int i = n; i < kMinimaSlots; ++i) {
        C.mpos[i] = kEndMark;
        C.mvals[i] = 255;
    }
    return n;
}

uint32_t Gap(int i) { return C.mpos[i + 1] - C.mpos[i]; }

// One peak of the gap histogram: climb to a full enough bin, descend until two thin bins in a row.
// `ended` tells whether two thin bins ended the walk (rather than the bins running out).
int Walk(const unsigned* histogram, int& bin, unsigned significance, int candidate, bool& ended) {
    unsigned best = 0;
    int low = 0;
    bool climbing = true;
    for (; bin < 100 && low < 2; ++bin) {
        unsigned b = histogram[bin];
        if (climbing) {
            if (b >= best) {
                best = b;
                candidate = bin;
                continue;
            }
            if (best < significance)
                continue;
            climbing = false;
        } else if (b > best) {
            climbing = true;
            best = b;
            candidate = bin;
            low = 0;
            continue;
        }
        if (b < significance)
            ++low;
        else
            low = 0;
    }
    ended = low >= 2;
    return candidate;
}

int Isto(int n, int check) {
    unsigned histogram[100] = {};
    for (int k = 0; k + 1 < n; ++k)
        if (Gap(k) < 100)
            ++histogram[Gap(k)];
    if (check) {
        unsigned s = 0;
        for (int g = 8; g <= 19; ++g)
            s += histogram[g];
        if (s < 5 || s < unsigned(n / 3))
            return 0;
    }
    unsigned significance = unsigned(n / 20 + 2);
    int bin = 0;
    bool ended = false;
    int narrow = Walk(histogram, bin, significance, 0, ended);
    // The wide walk goes on from the bin that ended the narrow one; when the narrow walk ran out of
    // bins there are none left and the wide gap keeps its default.
    int wide = 1000;
    if (ended) {
        --bin;
        wide = Walk(histogram, bin, significance, 1000, ended);
    }
    C.thb = (narrow + wide) / 2 + 1;
    C.thc = wide * 125 / 100;
    C.thc_max = wide * 140 / 100;
    C.cmc7_cardim = 6 * narrow + 3 * wide;
    C.cmc7_cardist = (18 * narrow + 9 * wide) / 2;
    return 1;
}

int DecodeMins(int n, const char* table, char* text) {
    n = std::clamp(n, 0, kMaxMinima);
    C.mpos[n] = kEndMark;
    const uint32_t thb = uint32_t(std::max(C.thb, 0)), thc = uint32_t(std::max(C.thc, 0)),
                   thcMax = uint32_t(std::max(C.thc_max, 0));
    int k = 0, written = 0;
    long previousStart = 0;
    while (k < n) {
        bool inside = true;
        for (int i = 0; i <= 6; ++i)
            inside = inside && Gap(k + i) <= thcMax;
        if (inside && Gap(k + 7) > thcMax) {
            int first = C.mvals[k], last = C.mvals[k + 7];
            int d0 = 128 - first, d7 = 128 - last;
            bool firstSpurious = false, lastSpurious = false;
            if (first < 128 && last < 128) {
                firstSpurious = 2 * d0 < d7;
                lastSpurious = 2 * d7 < d0;
            } else if (last < 128) {
                firstSpurious = true;
            } else {
                lastSpurious = true;
            }
            if (lastSpurious && first < 108) {
                for (int i = k + 7; i > k; --i) {
                    C.mpos[i] = C.mpos[i - 1];
                    C.mvals[i] = C.mvals[i - 1];
                }
                ++k;
            } else if (firstSpurious && last < 108) {
                ++k;
            }
        }
        if (Gap(k) > 2 * thc) {
            ++k;
            continue;
        }
        int pattern = 0, narrowCount = 0, wideInside = 0, firstAbove = -1;
        bool reject = false;
        for (int u = 0; u < 6; ++u) {
            uint32_t g = Gap(k + u);
            if (g > thc && firstAbove < 0)
                firstAbove = u;
            if (g > thcMax) {
                reject = true;
                break;
            }
            if (g < thb)
                ++narrowCount;
            else if (g < thc)
                ++wideInside;
            pattern = (pattern >> 1) | (g >= thb ? 32 : 0);
        }
        char ch = reject ? '@' : table[pattern];
        const int start = k;
        if (ch == '@') {
            if (firstAbove == 0) {
                ++k;
                continue;
            }
            if (narrowCount == 4 && wideInside == 2 && firstAbove < 0)
                k += 7;
            else
                k = firstAbove >= 0 ? k + firstAbove + 1 : k + 7;
        } else {
            k += 7;
        }
        const long startPos = C.mpos[start];
        if (written > 0 && C.cmc7_cardim > 0)
            while (startPos >= previousStart + C.cmc7_cardist && written < 199) {
                text[written++] = ' ';
                previousStart += C.cmc7_cardim;
            }
        if (written >= 199)
            break;
        text[written] = ch;
        C.IniMin_Idx[written] = start;
        ++written;
        if (ch != '@' && k < n && Gap(k - 1) < thc)
            ++k;
        previousStart = startPos;
        if (written == 199)
            break;
    }
    text[written] = 0;
    return int(std::count(text, text + written, '@'));
}

// Positions of the characters; the spaces of a run spread between their neighbours.
void SetPositions(const char* text, bool fromEnd, unsigned count) {
    int length = int(std::strlen(text));
    for (int i = 0; i < length; ++i)
        if (text[i] != ' ') {
            uint32_t at = C.mpos[std::clamp(C.IniMin_Idx[i], 0, kMaxMinima)];
            CMC7_Cl_pos[i] = uint16_t(fromEnd ? count - std::min(at, count) : at);
        }
    for (int i = 0; i < length; ++i) {
        if (text[i] != ' ')
            continue;
        int j = i;
        while (j < length && text[j] == ' ')
            ++j;
        int before = i > 0 ? CMC7_Cl_pos[i - 1] : 0, after = j < length ? CMC7_Cl_pos[j] : before;
        for (int s = i; s < j; ++s)
            CMC7_Cl_pos[s] = uint16_t(before + (after - before) * (s - i + 1) / (j - i + 1));
        i = j - 1;
    }
}

void Rotate(uint16_t* waveform, unsigned count) {
    for (unsigned i = 0; i < count / 2; ++i) {
        uint16_t a = waveform[i], b = waveform[count - 1 - i];
        waveform[i] = uint16_t(255 - std::min<int>(b, 255));
        waveform[count - 1 - i] = uint16_t(255 - std::min<int>(a, 255));
    }
}

void LearnLazily(VrkInstance& inst, const uint16_t* waveform, unsigned count) {
    C.distanceSource = LearnStroke(inst, waveform, count) ? waveform : nullptr;
    std::memset(C.known, 0, sizeof C.known);
}

int Reading(uint16_t* waveform, unsigned count, int check, const char* table, char* text) {
    std::memset(C.IniMin_Idx, 0, sizeof C.IniMin_Idx);
    int n = BeginAcq(waveform, count);
    if (!Isto(n, check) && check)
        return -1;
    std::memset(text, 0, 200);
    return DecodeMins(n, table, text);
}

} // namespace

int DecodeCmc7(VrkInstance& inst, uint16_t* waveform, uint16_t* distance, unsigned count, int check) {
    count = std::min(count, kVrkBufferWords);
    C.inst = &inst;
    C.distance = distance;
    std::memset(CMC7_Codeline, 0, sizeof CMC7_Codeline);
    if (inst.recordsPositions)
        std::memset(CMC7_Cl_pos, 0, sizeof CMC7_Cl_pos);
    FilterInPlace(waveform, count, 128, 255, 0);
    LearnLazily(inst, waveform, count);
    inst.withoutSignal2 = 0;
    int rejects = Reading(waveform, count, check, CMC7_DecodeTbl_RtoL, CMC7_Codeline);
    if (rejects < 0)
        return -1;
    if (rejects > 0) {
        inst.withoutSignal2 = 1;
        int second = Reading(waveform, count, check, CMC7_DecodeTbl_RtoL, CMC7_Codeline);
        if (second < 0)
            return -1;
        if (rejects < second) {
            inst.withoutSignal2 = 0;
            Reading(waveform, count, check, CMC7_DecodeTbl_RtoL, CMC7_Codeline);
        } else {
            rejects = second;
        }
    }
    if (inst.recordsPositions)
        SetPositions(CMC7_Codeline, true, count);
    int length = int(std::strlen(CMC7_Codeline));
    std::reverse(CMC7_Codeline, CMC7_Codeline + length);
    if (inst.recordsPositions)
        std::reverse(CMC7_Cl_pos, CMC7_Cl_pos + length);
    if (rejects > 0) {
        Rotate(waveform, count);
        if (!inst.withoutSignal2)
            LearnLazily(inst, waveform, count);
        char flipped[200] = {};
        int again = Reading(waveform, count, 0, CMC7_DecodeTbl_LtoR, flipped);
        if (again >= 0 && again < rejects) {
            std::memcpy(CMC7_Codeline, flipped, sizeof CMC7_Codeline);
            if (inst.recordsPositions) {
                std::memset(CMC7_Cl_pos, 0, sizeof CMC7_Cl_pos);
                SetPositions(CMC7_Codeline, false, count);
            }
        }
    }
    CMC7_Codeline[199] = 0;
    C.distance = nullptr;
    C.distanceSource = nullptr;
    return 0;
}

} // namespace brm::micr

using namespace brm::micr;

extern "C" {

int CMC7_Decode(uint16_t* waveform, uint16_t* distance, unsigned count, int check) {
    MicrEntry guard;
    if (!waveform || !distance)
        return 0;
    return DecodeCmc7(VrkDecInstance(), waveform, distance, count, check);
}

int CMC7_begin_acq(uint16_t* waveform, uint16_t* distance, unsigned count, int* out) {
    MicrEntry guard;
    C.inst = &VrkDecInstance();
    C.distance = distance;
    C.distanceSource = nullptr;
    int n = waveform ? BeginAcq(waveform, std::min(count, kVrkBufferWords)) : 0;
    C.distance = nullptr;
    if (out)
        *out = n;
    return n;
}

int CMC7_isto(int minimaCount, int check) {
    MicrEntry guard;
    return Isto(std::clamp(minimaCount, 0, kMaxMinima), check);
}

int CMC7_decode_mins(int minimaCount, const char* table, char* text) {
    MicrEntry guard;
    if (!table || !text)
        return 0;
    return DecodeMins(minimaCount, table, text);
}

void CMC7_RotateSamples_UpDown_LeftRight(uint16_t* waveform, unsigned count) {
    MicrEntry guard;
    if (waveform)
        Rotate(waveform, count);
}

} // extern "C"
