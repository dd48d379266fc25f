// The second E-13B reading of the QV decoder: how well one character's waveform matches the stored
// peak shape of a given character, 0 to 100.
#include "QvDecoder.h"

#include "KeldState.h"
#include "MicrLock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {

const MicrShape stMICRShape[16] = {
    {'0', 152, {4, 24, 126, 147}, {255, 0, 255, 0}},
    {'1', 90, {4, 43, 63, 83}, {230, 230, 50, 15}},
    {'2', 93, {4, 24, 64, 85}, {255, 55, 205, 0}},
    {'3', 111, {4, 24, 44, 105}, {245, 240, 10, 70}},
    {'4', 130, {4, 44, 80, 118}, {235, 64, 255, 10}},
    {'5', 113, {4, 24, 83, 105}, {255, 45, 200, 10}},
    {'6', 134, {4, 22, 44, 62, 103, 123}, {245, 80, 190, 100, 215, 40}},
    {'7', 113, {4, 22, 44, 64, 87, 106}, {225, 80, 240, 10, 170, 60}},
    {'8', 153, {4, 22, 44, 104, 125, 143}, {245, 235, 5, 250, 30, 30}},
    {'9', 136, {4, 22, 44, 104, 125}, {255, 60, 40, 200, 10}},
    {':', 151, {4, 40, 52, 64, 104, 144}, {250, 160, 160, 10, 250, 15}},
    {';', 151, {4, 42, 61, 78, 101, 142}, {210, 50, 230, 50, 190, 70}},
    {'<', 154, {4, 62, 84, 102, 125, 144}, {230, 30, 255, 0, 251, 10}},
    {'=', 155, {4, 24, 42, 84, 106, 145}, {225, 30, 225, 30, 225, 30}},
    {'A', 130, {4, 80, 118}, {235, 255, 10}},
    {'B', 151, {4, 64, 104, 144}, {250, 10, 250, 15}},
};
}

namespace brm::micr::qv {

namespace {

constexpr int iWeightedPenlity[16] = {0, 0, 1, 3, 5, 10, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25};

bool OneOf(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

struct Walk {
    const MicrShape& row;
    int peaks;
    int baseline;
    int width;
    const int (&map)[256];
    const Wave& wave;
    long offset;

    int m(long i) const { return map[wave.At(offset + i) & 0xff]; }
    int Distance(long i) const { return std::abs(m(i) - baseline); }
    int Penalty(int distance) const { return iWeightedPenlity[std::min(distance / 16, 15)]; }
};

// Lowest (sign 1) or highest (sign -1) level over [from, to) in the mirrored sense.
int Extreme(const Walk& w, long from, long to, int sign, int start) {
    int best = start;
    for (long i = from; i < to; ++i)
        if (sign * w.m(i) < sign * best)
            best = w.m(i);
    return best;
}

} // namespace

Prepared Prepare(const MicrCharRecord& record, const Wave& wave, int baseline) {
    Prepared p{};
    int width = record.iCW;
    const long offset = record.iCOffset;
    auto s = [&](long i) { return wave.At(offset + i); };
    if (width < 50 || width > 300) {
        p.abnormal = true;
        return p;
    }
    auto range = [&](int& lowest, int& highest) {
        lowest = 256;
        highest = -1;
        for (int i = 2; i <= width - 4; ++i) {
            lowest = std::min(lowest, s(i));
            highest = std::max(highest, s(i));
        }
    };
    int lowest, highest;
    range(lowest, highest);
    {
        const int first = highest - lowest < 240 ? 48 : 64;
        const int second = highest - lowest < 240 ? 32 : 48;
        int position = width - 1, tailLowest = s(width - 1);
        while (position > 80 && s(position) > baseline - first && std::abs(s(position) - tailLowest) < second) {
            tailLowest = std::min(tailLowest, s(position));
            --position;
        }
        if (width - 1 - position > 4 && s(position) <= baseline - first)
            width = position + 1;
    }
    p.width = width;
    range(lowest, highest);
    for (int v = 0; v < 256; ++v)
        p.map[v] = v;
    if (highest - lowest <= 160 && highest <= 230 && lowest >= 25) {
        const int gain = std::min(230 - highest, lowest - 25);
        int spread = std::max(baseline - lowest, highest - baseline);
        if (spread < 32)
            spread = 128;
        for (int v = 0; v < 256; ++v)
            p.map[v] = v <= baseline ? std::max(0, v - (baseline - v) * gain / spread)
                                     : std::min(255, v + (v - baseline) * gain / spread);
    }
    return p;
}

int Score(MicrCharRecord& record, const Prepared& prepared, const Wave& wave, int baseline, Pending* pending) {
    if (prepared.abnormal) {
        if (pending && uiDelayLQ200.load() > 1)
            pending->Add(false, "Abnormal E13B_QV2 CharWidth Char %c, Width %d Offset %d", record.cC, record.iCW,
                         record.iCOffset);
        return 0;
    }
    const int width = prepared.width;
    const long offset = record.iCOffset;
    const MicrShape* row = nullptr;
    for (const MicrShape& candidate : stMICRShape)
        if (candidate.cC == record.cC && record.cC != 0) {
            row = &candidate;
            break;
        }
    if (!row || std::abs(width - row->iWidth) >= 17)
        return 0;
    int peaks = 1;
    while (peaks < 8 && row->iOffset[peaks] != 0)
        ++peaks;
    Walk w{*row, peaks, baseline, width, prepared.map, wave, offset};
    auto m = [&](long i) { return w.m(i); };

    int score = 0, total = 0, at = 0, mode = 0, peak = 0;
    int foundAt[8] = {}, foundLevel[8] = {};
    auto expectedOffset = [&](int k) { return k < peaks ? row->iOffset[k] : 0; };
    auto expectedSize = [&](int k) { return k < peaks ? row->iSize[k] : 0; };
    while (at < width && score > -50 && peak < 7) {
        const int E = expectedOffset(peak), size = expectedSize(peak);
        if (mode == 0) {
            // sign 1 looks for a minimum, -1 for a maximum, in the mirrored levels.
            const int sign = size < baseline ? 1 : -1;
            auto lower = [&](int a, int b) { return sign * a < sign * b; };
            const int start = std::max(at, E - 16);
            int level = 256 * sign + (sign < 0 ? 255 : 0), position = start, count = 0;
            if (sign < 0)
                level = -1;
            for (int i = start; i + 2 < width && i < E + 16; ++i) {
                const int x = m(i);
                const bool newExtreme = lower(x, level);
                if (newExtreme) {
                    level = x;
                    position = i;
                }
                if (sign * (baseline - x) > 32)
                    ++count;
                if (!newExtreme && sign * (x - level) > 64 && sign * (m(i + 1) - level) > 64 &&
                    sign * (m(i + 2) - level) > 64 && count > 4)
                    break;
            }
            if (level == 256 || level == -1)
                level = m(start);
            if (sign > 0 && peak + 1 < peaks && row->iSize[peak + 1] < baseline &&
                std::abs(row->iOffset[peak + 1] - position) <= 16 &&
                ((OneOf(row->cC, "138") && position >= width - 12) || (row->cC == '9' && position > 32))) {
                int second = 256, secondAt = start, deep = 0;
                for (int i = start; i < position - 8 && i < width; ++i) {
                    if (m(i) < second) {
                        second = m(i);
                        secondAt = i;
                    }
                    if (m(i) < baseline - 16)
                        ++deep;
                }
                if (second < baseline - 32 && deep > 2) {
                    level = second;
                    position = secondAt;
                }
            }
            total += 25;
            if (std::abs(position - E) <= 15) {
                score += 25;
                const int difference = std::abs(level - size);
                if (difference <= 31) {
                    score += 25;
                    total += 25;
                } else if (difference <= 56) {
                    if (sign * (level - (baseline - sign * 32)) > 0 || sign * (level - size) > 48)
                        score -= 25;
                } else if (sign * (level - size) > 0) {
                    score -= difference;
                }
            }
            int bellStart = position, bellEnd = position;
            for (int i = position - 1; i > at && i > 2; --i) {
                ++total;
                if (!lower(m(i - 1), m(i)) || !lower(m(i - 2), m(i))) {
                    ++score;
                    bellStart = i;
                }
            }
            int i = position + 2;
            for (; i < position + 12 && i + 3 < width; ++i) {
                const bool on = !lower(m(i + 1), m(i)) || !lower(m(i + 2), m(i)) ||
                                (!lower(m(i + 3), m(i)) && sign * (baseline - m(i)) >= 32);
                if (!on)
                    break;
                ++total;
                ++score;
                bellEnd = i;
            }
            at = i;
            if (sign < 0 && at < 14) {
                total += 14 - at;
                at = 14;
            }
            const int bell = bellEnd - bellStart;
            if (bell >= 8 || (bell >= 6 && (bellStart <= 1 || bellEnd >= width - 3))) {
                total += 25;
                score += 25;
            } else if (bell < 4 && (sign > 0 || position > 6)) {
                score -= 25;
            }
            foundAt[peak] = position;
            foundLevel[peak] = level;
            ++peak;
        } else {
            const int zoneEnd = E - 12;
            for (int i = at; i < width && i < zoneEnd; ++i) {
                ++total;
                const int d = w.Distance(i);
                if (d <= 16)
                    ++score;
                else
                    score -= w.Penalty(d);
            }
            ++at;
            for (int i = std::max(zoneEnd - 8, at); i + 2 < width && i < zoneEnd + 8; ++i) {
                const int d0 = w.Distance(i), d1 = w.Distance(i + 1), d2 = w.Distance(i + 2);
                if (d0 <= 16) {
                    at = i;
                    continue;
                }
                if (d0 > 63 || (d0 > 47 && d1 > 47 && d2 > 47)) {
                    if (d0 < 80 && d0 + d1 + d2 <= 179)
                        for (int k = i + 3; k < width && k < zoneEnd + 8; ++k) {
                            const int d = w.Distance(k);
                            if (d < 17)
                                at = k;
                            else if (d >= 32 && k > i + 5)
                                break;
                        }
                    break;
                }
            }
            if (w.Distance(at) <= 16)
                while (at + 1 < width && w.Distance(at + 1) <= 16)
                    ++at;
        }
        if (mode == 0)
            mode = at + 16 < expectedOffset(peak) ? 1 : 0;
        else
            mode = 0;
        if (at + 16 > width) {
            if (peak >= peaks)
                at = width;
            else
                mode = 0;
        }
    }
    if (total < 1 || score < 1) {
        score = 0;
        total = 100;
    }
    if (score * 100 / total >= 50) {
        const char c = row->cC;
        if (OneOf(c, "069")) {
            int sum = 0;
            for (int i = 0; i < 16; ++i)
                sum += m(foundAt[1] + 8 + i);
            const int v = sum / 16;
            if (c == '6' && v < baseline)
                score -= 100;
            else if (c == '9' && v > baseline)
                score -= 100;
            else if (c == '9' && foundLevel[2] > baseline - 48)
                score -= 50;
            else if (c == '0' && std::abs(v - baseline) > 32)
                score -= 100;
        }
        if (OneOf(c, "138")) {
            if (foundLevel[0] < 180 || foundLevel[1] < 180) {
                score -= 50;
            } else {
                const int dip = Extreme(w, foundAt[0] + 4, foundAt[1] - 4, 1, 256);
                if (foundLevel[0] - dip < 40 || foundLevel[1] - dip < 40)
                    score -= 50;
            }
        }
        if (OneOf(c, "1389")) {
            const int a = c == '8' ? 4 : c == '9' ? 1 : 2, b = a + 1;
            if (foundLevel[a] - 64 > row->iSize[a] || foundLevel[b] - 64 > row->iSize[b]) {
                score -= 50;
            } else {
                const int bump = Extreme(w, foundAt[a] + 4, foundAt[b] - 4, -1, 0);
                if (bump - foundLevel[a] < 32 || bump - foundLevel[b] < 32)
                    score -= 50;
            }
        }
        for (int k = 0; k < 7 && k + 1 < peaks; ++k) {
            const int expected = row->iOffset[k + 1] - row->iOffset[k];
            const int found = foundAt[k + 1] - foundAt[k];
            const int difference = std::abs(expected - found);
            if (difference <= 16) {
                if (found < 10)
                    score -= 50;
                else if (c == '4' && k == 0 && width > row->iWidth + 8 && difference >= 12)
                    score -= 100;
            } else {
                score -= 50;
            }
        }
        for (int k = 0; k < 6 && k + 2 < peaks; ++k) {
            const int expected = row->iOffset[k + 2] - row->iOffset[k];
            const int found = foundAt[k + 2] - foundAt[k];
            if (std::abs(expected - found) > 16)
                score -= 50;
        }
        int sizeError = 0, offsetError = 0;
        for (int k = 0; k < peaks; ++k) {
            sizeError += std::abs(foundLevel[k] - row->iSize[k]);
            offsetError += std::abs(foundAt[k] - row->iOffset[k]);
        }
        if (sizeError >= 200 || offsetError > 8 * peaks)
            score -= 50;
        else if (sizeError < 100 && offsetError < 16)
            score += 50;
        if (((c == '2' && foundAt[3] - foundAt[0] > 90) || (c == '5' && foundAt[3] - foundAt[0] < 90)) &&
            total > 0 && score * 100 / total > 50)
            score = total / 2;
        if (c == '5' && foundAt[1] > row->iOffset[1] + 8 && width > row->iWidth + 8 &&
            std::abs(foundAt[0] - row->iOffset[0]) <= 3)
            score = score * 4 / 5;
    }
    if (total < 1 || score < 1) {
        score = 0;
        total = 100;
    } else if (score > total) {
        score = 99;
        total = 100;
    }
    if (record.cC == '4' || record.cC == ':') {
        const char kept = record.cC;
        record.cC = kept == '4' ? 'A' : 'B';
        const int second = Score(record, prepared, wave, baseline, pending);
        record.cC = kept;
        if (second > score * 100 / total) {
            score = second;
            total = 100;
        }
    }
    return score * 100 / total;
}

int Classify(MicrCharRecord& record, const Wave& wave, int baseline, Pending* pending) {
    return Score(record, Prepare(record, wave, baseline), wave, baseline, pending);
}

} // namespace brm::micr::qv

using namespace brm::micr;

extern "C" {

int IsItAMICR(MicrCharRecord* record, const uint16_t* samples, int baseline) {
    if (!record || !samples || record->iCOffset < 0)
        return 0;
    qv::Pending pending;
    int result;
    {
        MicrEntry guard;
        qv::Wave wave{reinterpret_cast<const uint8_t*>(samples), long(record->iCOffset) + 300};
        result = qv::Classify(*record, wave, baseline, &pending);
    }
    pending.Flush();
    return result;
}

} // extern "C"
