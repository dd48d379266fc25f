// E-13B from the converted waveform: a leading peak per character, eight sections, a rule table on
// the significant peaks and a correlation with the class's peak template.
#include "Lanes.h"
#include "MagneticDecoder.h"

#include "MicrLock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {

const char E13B_CarTb[17] = "0123456789:;<=@@";

const int16_t E13B_dhc[32] = {-1509, -1164, -1379, -1401, -1135, -499,  561,   2059,  3962,  6182,  8587,
                              11008, 13256, 15143, 16505, 17218, 17218, 16505, 15143, 13256, 11008, 8587,
                              6182,  3962,  2059,  561,   -499,  -1135, -1401, -1379, -1164, -1509};

// Positive mask, negative mask, expected value, forbidden big peaks, class.
const uint8_t E13B_tab_28ac[15][5] = {
    {0x51, 0x62, 0x30, 0x80, 6},  {0x4A, 0x60, 0x28, 0x95, 4},  {0x41, 0x72, 0x22, 0x8C, 9},
    {0x2C, 0x50, 0x78, 0x83, 12}, {0x11, 0x62, 0x73, 0x8C, 8},  {0x76, 0x78, 0x0A, 0x81, 1},
    {0x71, 0x7C, 0x08, 0x82, 2},  {0x71, 0x62, 0x03, 0x8C, 3},  {0x73, 0x6C, 0x06, 0x80, 7},
    {0x61, 0x78, 0x10, 0x86, 5},  {0x12, 0x49, 0x5B, 0xA4, 13}, {0x14, 0x4A, 0x5E, 0xA1, 11},
    {0x20, 0x41, 0x61, 0x9E, 0},  {0x10, 0x44, 0x54, 0xAB, 10}, {0x04, 0x4A, 0x4E, 0xA1, 11},
};

const int16_t E13B_TabPicchi[14][8] = {
    {100, -87, 0, 0, 0, 0, 87, -100},    {80, 0, 100, -68, -112, 0, 0, 0},  {105, -55, 0, 55, -105, 0, 0, 0},
    {75, 75, -105, 0, 0, -45, 0, 0},     {60, 0, -45, 0, 90, 0, -105, 0},   {105, -55, 0, 0, 55, -105, 0, 0},
    {40, -20, 22, -14, 0, 58, -86, 0},   {80, -48, 84, -100, 40, -56, 0, 0}, {85, 85, -105, 0, 0, 105, -85, -85},
    {100, -35, -50, 0, 0, 45, -60, 0},   {100, 0, 0, -100, 0, 105, 0, -105}, {70, 0, -70, 75, -75, 70, 0, -70},
    {62, 0, 0, -62, 100, -100, 100, -100}, {75, -75, 75, 0, -75, 75, 0, -75},
};

const int32_t E13B_Tab_2890[14] = {35138, 33568, 28100, 24300, 24750, 28100, 13440,
                                   30496, 50950, 19350, 42050, 30850, 47688, 33750};

const uint8_t E13B_tab_2812[14] = {0x61, 0x1C, 0x0D, 0x13, 0x2A, 0x19, 0x32, 0x17, 0x73, 0x32, 0x54, 0x5E, 0x70, 0x5B};
}

namespace brm::micr {

char E13B_Codeline[200];
uint16_t E13B_Cl_pos[200];

namespace {

constexpr int kWindow = 234;
constexpr int kPic1Pos = 49;

// Working variables shared by both instances.
struct E13BWork {
    VrkInstance* inst = nullptr;
    const uint16_t* micrbuf = nullptr;
    int end_data = 0;
    int r3c = 199;
    int SizeSect = 16;
    int inipos = 0;
    int samples[kWindow] = {};
    int shapedescr[9][3] = {};
    int sumpic = 0;
    int sumpicabs = 0;
    unsigned ppos = 0, pneg = 0, pbig = 0;
};

E13BWork W;

WidthEntry& Entry(int width) { return W.inst->propty[std::clamp(width, 14, 17) - 14]; }

int SearchIni(int from) {
    int p = std::max(from, 0);
    while (p < W.end_data && W.micrbuf[p] < 149)
        ++p;
    if (p >= W.end_data)
        return 0;
    int runMax = 0, saturated = 0;
    for (; p < W.end_data; ++p) {
        int v = W.micrbuf[p];
        if (v >= 253) {
            ++saturated;
            runMax = std::max(runMax, v);
            continue;
        }
        if (v < runMax)
            break;
        runMax = v;
    }
    W.inipos = p - saturated / 2 - 1;
    // Outside the waveform the window reads the resting level.
    for (int i = 0; i < kWindow; ++i) {
        int at = W.inipos - kPic1Pos + i;
        W.samples[i] = at >= 0 && at < W.end_data ? W.micrbuf[at] : 128;
    }
    return kPic1Pos;
}

void MkFirReference(const int* input) {
    for (int i = 0; i <= 201; ++i) {
        int64_t y = 0;
        for (int j = 0; j < 32; ++j)
            y += int64_t(E13B_dhc[j]) * (input[32 + i - j] - 128);
        W.samples[16 + i] = int(std::clamp<int64_t>((y >> 17) + 128, 0, 255));
    }
}

// The correction filter's 202 sums, 208 worked out in lanes, from the levels less 128 (padded
// past the window).
constexpr int kSums = 208, kCentred = kWindow + 8;

void FirSums(const int* centred, int32_t* y) {
    Ints sums[kSums / 4] = {};
    for (int j = 0; j < 32; ++j) {
        const Ints c = Splat<Ints>(int32_t(E13B_dhc[j]));
        const int* in = centred + 32 - j;
        for (int v = 0; v < kSums / 4; ++v)
            sums[v] += c * Load<Ints>(in + 4 * v);
    }
    std::memcpy(y, sums, sizeof sums);
}

#ifdef BRM_WIDE_LANES
using Octet = int32_t __attribute__((vector_size(32)));

__attribute__((target("avx2"))) void FirSumsWide(const int* centred, int32_t* y) {
    Octet sums[kSums / 8] = {};
    for (int j = 0; j < 32; ++j) {
        const int32_t c = E13B_dhc[j];
        const Octet tap = {c, c, c, c, c, c, c, c};
        const int* in = centred + 32 - j;
        for (int v = 0; v < kSums / 8; ++v) {
            Octet x;
            __builtin_memcpy(&x, in + 8 * v, sizeof x);
            sums[v] += tap * x;
        }
    }
    __builtin_memcpy(y, sums, sizeof sums);
}
#endif

void MkFirC() {
    constexpr int kOutputs = 202;
    int input[kWindow];
    std::memcpy(input, W.samples, sizeof input);
    // Waveforms of the decoder's own levels (0..255) keep every sum within 32 bits: 32 taps of at
    // most 17218 times 128. Any other waveform takes 64-bit sums.
    for (int i = 0; i < kWindow; ++i)
        if (input[i] < 0 || input[i] > 255)
            return MkFirReference(input);
    int centred[kCentred] = {};
    for (int i = 0; i < kWindow; ++i)
        centred[i] = input[i] - 128;
    int32_t y[kSums];
    auto sums = FirSums;
#ifdef BRM_WIDE_LANES
    if (WideLanes())
        sums = FirSumsWide;
#endif
    sums(centred, y);
    for (int i = 0; i < kOutputs; ++i)
        W.samples[16 + i] = std::clamp((y[i] >> 17) + 128, 0, 255);
}

// One section's sum and extremes with four samples side by side: each lane keeps its own first lowest
// and highest peak, and the lanes then give the section's (the lowest value, of those the first).
void SectionInLanes(int base, int width, int& sum, int& lowest, int& lowPos, int& highest, int& highPos) {
    const Ints lane = {0, 1, 2, 3}, middle = Splat<Ints>(128), none = Splat<Ints>(-1);
    Ints lowV = middle, highV = middle, lowS = none, highS = none, sums = Splat<Ints>(0);
    for (int s0 = 0; s0 < width; s0 += 4) {
        const int* at = W.samples + base + s0;
        const Ints index = lane + s0, valid = index < Splat<Ints>(width);
        const Ints v = Load<Ints>(at), l = Load<Ints>(at - 1), r = Load<Ints>(at + 1);
        const Ints low = valid & (v <= middle) & (v <= l) & (v <= r) & (v < lowV);
        const Ints high = valid & (v > middle) & (v >= l) & (v >= r) & (v > highV);
        lowV = (v & low) | (lowV & ~low);
        lowS = (index & low) | (lowS & ~low);
        highV = (v & high) | (highV & ~high);
        highS = (index & high) | (highS & ~high);
        sums += (v - middle) & valid;
    }
    sum = sums[0] + sums[1] + sums[2] + sums[3];
    lowest = highest = 128;
    int lowFirst = -1, highFirst = -1;
    for (int k = 0; k < 4; ++k) {
        if (lowS[k] >= 0 && (lowV[k] < lowest || (lowV[k] == lowest && lowS[k] < lowFirst))) {
            lowest = lowV[k];
            lowFirst = lowS[k];
        }
        if (highS[k] >= 0 && (highV[k] > highest || (highV[k] == highest && highS[k] < highFirst))) {
            highest = highV[k];
            highFirst = highS[k];
        }
    }
    lowPos = lowFirst >= 0 ? width - lowFirst : width / 2;
    highPos = highFirst >= 0 ? width - highFirst : width / 2;
}

int CercaPicchiMT(int start, int width) {
    int energy = 0;
    // The sections in lanes read up to 3 samples past a section and one either side of the nine.
    const bool inLanes = start >= 1 && start + 9 * width + 4 <= kWindow;
    for (int k = 0; k < 9 && inLanes; ++k) {
        int sum, lowest, lowPos, highest, highPos;
        SectionInLanes(start + k * width, width, sum, lowest, lowPos, highest, highPos);
        W.shapedescr[k][0] = sum;
        W.shapedescr[k][1] = sum < 1 ? lowest - 128 : highest - 128;
        W.shapedescr[k][2] = sum < 1 ? lowPos : highPos;
        if (k < 8)
            energy += std::abs(sum);
    }
    if (inLanes)
        return energy;
    for (int k = 0; k < 9; ++k) {
        int base = start + k * width;
        int lowest = 128, highest = 128, lowPos = width / 2, highPos = width / 2, sum = 0;
        for (int s = 0; s < width; ++s) {
            int at = base + s;
            int v = W.samples[at];
            int l = at > 0 ? W.samples[at - 1] : 128;
            int r = at + 1 < kWindow ? W.samples[at + 1] : 128;
            int pos = width - s;
            // Without branches: which extreme a sample makes is not foreseeable.
            const bool low = (v <= 128) & (v <= l) & (v <= r) & (v < lowest);
            const bool high = (v > 128) & (v >= l) & (v >= r) & (v > highest);
            lowest = low ? v : lowest;
            lowPos = low ? pos : lowPos;
            highest = high ? v : highest;
            highPos = high ? pos : highPos;
            sum += v - 128;
        }
        W.shapedescr[k][0] = sum;
        W.shapedescr[k][1] = sum < 1 ? lowest - 128 : highest - 128;
        W.shapedescr[k][2] = sum < 1 ? lowPos : highPos;
        if (k < 8)
            energy += std::abs(sum);
    }
    return energy;
}

int ElabPicchi() {
    int cls = 15;
    for (const auto& rule : E13B_tab_28ac) {
        if ((((W.ppos & rule[0]) | (W.pneg & rule[1])) == rule[2]) && (W.pbig & rule[3]) == 0) {
            if (cls == 15)
                cls = rule[4];
            else if (cls != rule[4])
                return 15;
        }
    }
    return cls;
}

int CharDec(int width) {
    width = std::clamp(width, 14, 17);
    int e = CercaPicchiMT(kPic1Pos - width / 2, width);
    W.sumpic = 0;
    W.sumpicabs = 0;
    for (int i = 0; i < 8; ++i) {
        W.sumpic += W.shapedescr[i][1];
        W.sumpicabs += std::abs(W.shapedescr[i][1]);
    }
    int threshold = std::max(W.sumpicabs / 12, 21);
    W.ppos = W.pneg = W.pbig = 0;
    for (int i = 1; i <= 8; ++i) {
        int magnitude = std::abs(W.shapedescr[i][1]);
        if (magnitude <= threshold)
            continue;
        unsigned bit = 1u << (i - 1);
        (W.shapedescr[i][0] < 1 ? W.pneg : W.ppos) |= bit;
        if (magnitude > W.sumpicabs / 7)
            W.pbig |= bit;
    }
    if (e / 8 < 100 && ((W.ppos | W.pneg) & ~1u) == 0)
        return 0;
    int cls = ElabPicchi();
    unsigned score = 0;
    int spread = 1;
    if (cls <= 13) {
        spread = 0;
        for (int i = 1; i <= 7; ++i)
            if (E13B_tab_2812[cls] & (1u << (i - 1)))
                spread += std::abs(W.shapedescr[i][2] - W.shapedescr[0][2]);
        int mean = W.sumpic >> 3;
        int64_t sum2 = 0, sumNor = 0;
        for (int i = 0; i < 8; ++i) {
            int64_t l = (W.shapedescr[i][1] - mean) >> 1;
            sum2 += l * l;
            sumNor += E13B_TabPicchi[cls][i] * l;
        }
        uint64_t val = uint64_t(int64_t(E13B_Tab_2890[cls]) * sum2 / 100);
        score = val ? unsigned(uint64_t(sumNor * sumNor) / val) : 0;
    }
    int ch = score >= 83 ? E13B_CarTb[cls] : '?';
    Entry(width) = {ch, e / 8, spread, 0, int(score)};
    return ch;
}

int CharFullDec(int first, int last) {
    int best = -1;
    for (int w = std::max(first, 14); w <= std::min(last, 17); ++w) {
        int ch = Entry(w).character ? Entry(w).character : CharDec(w);
        if (ch == 0)
            return 0;
        if (ch == '?')
            continue;
        if (best < 0 || Entry(w).score > Entry(best).score ||
            (Entry(w).score == Entry(best).score && Entry(w).spread > Entry(best).spread))
            best = w;
    }
    if (best < 0)
        return '?';
    W.SizeSect = best;
    return Entry(best).character;
}

int Vote() {
    int candidate = '?';
    for (int w = 14; w <= 17; ++w) {
        const WidthEntry& e = Entry(w);
        bool usable = e.character && e.character != '?' && e.score >= 80;
        if (candidate == '?') {
            if (usable)
                candidate = e.character;
        } else if (!usable || e.character != candidate) {
            candidate = '?';
        } else {
            break;
        }
    }
    return candidate;
}

int MainDec() {
    for (int w = 14; w <= 17; ++w)
        Entry(w).character = 0;
    int dec = CharDec(W.SizeSect);
    if (dec == 0)
        return 0;
    int before = W.SizeSect;
    if (dec == '?' || Entry(W.SizeSect).score < 90) {
        dec = CharFullDec(W.SizeSect - 1, W.SizeSect + 1);
        if (dec == '?' || Entry(W.SizeSect).score < 88) {
            dec = CharFullDec(14, 17);
            if (Entry(W.SizeSect).score <= 93)
                dec = Vote();
        }
        if (dec == '?')
            W.SizeSect = before;
    }
    return dec;
}

} // namespace

void DecodeE13B(VrkInstance& inst, uint16_t* waveform, unsigned count) {
    W.inst = &inst;
    W.micrbuf = waveform;
    W.end_data = int(std::min(count, kVrkBufferWords));
    W.r3c = 199;
    W.SizeSect = 16;
    std::memset(E13B_Codeline, 0, sizeof E13B_Codeline);
    if (inst.recordsPositions)
        std::memset(E13B_Cl_pos, 0, sizeof E13B_Cl_pos);
    int previous = 0, firstPos = 0, from = 51;
    while (waveform && SearchIni(from)) {
        int dec = MainDec();
        if (dec == 0) {
            from = W.inipos + W.SizeSect;
            continue;
        }
        if (dec == '?') {
            MkFirC();
            dec = MainDec();
            if (dec == 0)
                dec = '?';
        }
        if (previous) {
            int pitch = W.SizeSect * 77 / 8, limit = pitch * 3 / 2;
            if (W.r3c == 198 && firstPos < 1000 && (dec == ';' || W.inipos - previous > limit)) {
                W.r3c = 199;
            } else {
                for (int gap = W.inipos - previous; gap > limit && W.r3c >= 2; gap -= pitch) {
                    E13B_Codeline[--W.r3c] = ' ';
                    if (inst.recordsPositions)
                        E13B_Cl_pos[W.r3c] = uint16_t(W.end_data - (previous + W.inipos) / 2);
                }
            }
        }
        if (W.r3c == 0)
            break;
        E13B_Codeline[--W.r3c] = char(dec == '?' ? '@' : dec);
        if (inst.recordsPositions)
            E13B_Cl_pos[W.r3c] = uint16_t(W.end_data - W.inipos);
        if (W.r3c == 198)
            firstPos = W.inipos;
        if (W.r3c == 0)
            break;
        previous = W.inipos;
        from = W.inipos + 8 * W.SizeSect;
    }
    // The waveform is the caller's; nothing keeps it past the decode.
    W.micrbuf = nullptr;
    W.end_data = 0;
    int length = 199 - W.r3c;
    std::memmove(E13B_Codeline, E13B_Codeline + W.r3c, size_t(length));
    std::memset(E13B_Codeline + length, 0, size_t(200 - length));
    if (inst.recordsPositions) {
        std::memmove(E13B_Cl_pos, E13B_Cl_pos + W.r3c, size_t(length) * 2);
        std::memset(E13B_Cl_pos + length, 0, size_t(200 - length) * 2);
    }
}

} // namespace brm::micr

using namespace brm::micr;

extern "C" {

int E13B_Decode(uint16_t* waveform, unsigned count) {
    MicrEntry guard;
    DecodeE13B(VrkDecInstance(), waveform, count);
    return 0;
}

int E13B_SearchIni(int from) {
    MicrEntry guard;
    return W.micrbuf ? SearchIni(from) : 0;
}

int E13B_MainDec(void) {
    MicrEntry guard;
    W.inst = &VrkDecInstance();
    return MainDec();
}

int E13B_CharFullDec(int first, int last) {
    MicrEntry guard;
    W.inst = &VrkDecInstance();
    return CharFullDec(first, last);
}

int E13B_CharDec(int width) {
    MicrEntry guard;
    W.inst = &VrkDecInstance();
    return CharDec(width);
}

int E13B_CercaPicchiMT(int start, int width) {
    MicrEntry guard;
    width = std::clamp(width, 14, 17);
    start = std::clamp(start, 1, kWindow - 1 - 9 * width);
    return CercaPicchiMT(start, width);
}

int E13B_ElabPicchi(void) {
    MicrEntry guard;
    return ElabPicchi();
}

void E13B_MkFir_C(void) {
    MicrEntry guard;
    MkFirC();
}

} // extern "C"
