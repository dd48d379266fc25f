#include "Cmc7.h"

#include <algorithm>
#include <cstdlib>

namespace {
struct Cmc7Entry {
    uint8_t mask;
    uint8_t code;
};
// Searched in this order; the last entry never matches.
constexpr Cmc7Entry CMC7_DICTIONARY[] = {
    {0x44, '1'}, {0x18, '2'}, {0x14, '3'}, {0x24, '4'}, {0x60, '5'}, {0x50, '6'}, {0x0C, '7'}, {0x48, '8'},
    {0x28, '9'}, {0x30, '0'}, {0x84, ':'}, {0x88, ';'}, {0x90, '<'}, {0xA0, '='}, {0xC0, '>'}, {0x00, 64},
};

bool Overlaps(long s1, long e1, long s2, long e2) {
    return (s2 <= s1 && s1 <= e2) || (s2 <= e1 && e1 <= e2) || (s1 <= s2 && s2 <= e1) || (s1 <= e2 && e2 <= e1);
}
} // namespace

void CCharFinder_CMC7::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                            long blockStart, long blockEnd) {
    CheckAlgorithmRange(signal, blockStart, blockEnd);
    signal.SelectChannel(1);
    CCharArea peaks(blockStart, blockEnd, 0, 0, 0, 0);
    CPeakFinder_CMC7().Proc(signal, setting, result, &peaks);
    const long positives = peaks.GetPeakCountByDirection(1);
    if (positives == 0)
        return;
    const long negatives = peaks.GetPeakCountByDirection(-1);
    const long gap = GapLimit(signal);
    // Indices among all peaks of each direction's peaks, so a group's bounds are found at once.
    m_positive.clear();
    m_negative.clear();
    for (long i = 0; i < peaks.GetPeakCount(); ++i) {
        if (peaks.GetPeak(i)->GetDirection() == 1)
            m_positive.push_back(i);
        else if (peaks.GetPeak(i)->GetDirection() == -1)
            m_negative.push_back(i);
    }
    m_indexed = &peaks;
    auto top = [&](long direction, long n) {
        return peaks.GetPeak((direction == 1 ? m_positive : m_negative)[static_cast<size_t>(n)])->GetTopPosition();
    };
    auto make = [&](long first, long last, long direction, long areaDirection) {
        DetermineCharPosition(signal, setting, result, dictionary, blockStart, blockEnd, peaks, first, last,
                              direction, areaDirection);
    };
    auto byGaps = [&](long direction, long count) {
        long groupStart = 0;
        for (long i = 0; i + 1 < count; ++i)
            if (std::labs(top(direction, i + 1) - top(direction, i)) > gap) {
                make(groupStart, i, direction, 0);
                groupStart = i + 1;
            }
        make(groupStart, count - 1, direction, 0);
    };
    auto bySevens = [&](long direction, long count) {
        for (long first = 0; count > 6 && first < count - 6; first += 7)
            make(first, first + 6, direction, 0);
    };
    switch (Grouping()) {
    case Cmc7Grouping::Gaps:
        byGaps(1, positives);
        if (negatives > 0)
            byGaps(-1, negatives);
        break;
    case Cmc7Grouping::GapsFromEnd: {
        long groupEnd = positives - 1;
        for (long k = positives - 1; k >= 1; --k)
            if (std::labs(top(1, k) - top(1, k - 1)) > gap) {
                make(k, groupEnd, 1, 1);
                groupEnd = k - 1;
            }
        make(0, groupEnd, 1, 1);
        break;
    }
    case Cmc7Grouping::Sevens:
        bySevens(1, positives);
        if (negatives > 6)
            bySevens(-1, negatives);
        break;
    case Cmc7Grouping::SevensFromEnd:
        for (long e = positives - 1; positives > 6 && e > 5; e -= 7)
            make(e - 6, e, 1, 0);
        break;
    }
    m_indexed = nullptr;
}

long CCharFinder_CMC7::IndexAmongAll(const CCharArea& peaks, long direction, long n) const {
    if (m_indexed == &peaks) {
        const std::vector<long>& index = direction == 1 ? m_positive : m_negative;
        if (n >= 0 && n < static_cast<long>(index.size()))
            return index[static_cast<size_t>(n)];
    }
    return peaks.ConvertPeakPosDirection2All(direction, n);
}

void CCharFinder_CMC7::DetermineCharPosition(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                             CDictionary& dictionary, long blockStart, long blockEnd,
                                             CCharArea& peaks, long first, long last, long direction,
                                             long areaDirection) {
    const long total = peaks.GetPeakCount();
    const long firstAll = IndexAmongAll(peaks, direction, first);
    const long lastAll = IndexAmongAll(peaks, direction, last);
    long start = 0, end = 0;
    if (first == last) {
        if (lastAll + 1 >= total || peaks.GetPeak(lastAll + 1)->GetDirection() != -1)
            return;
        start = peaks.GetPeak(lastAll)->GetTopPosition();
        end = peaks.GetPeak(lastAll + 1)->GetTopPosition();
    } else if (direction == 1) {
        start = peaks.GetPeak(firstAll)->GetTopPosition();
        if (lastAll + 1 >= total)
            end = peaks.GetPeak(std::max(lastAll - 1, 0L))->GetTopPosition();
        else if (peaks.GetPeak(lastAll + 1)->GetDirection() == -1)
            end = peaks.GetPeak(lastAll + 1)->GetTopPosition();
        else
            end = peaks.GetPeak(lastAll)->GetTopPosition();
    } else {
        start = peaks.GetPeak(firstAll > 0 ? firstAll - 1 : 0)->GetTopPosition();
        end = peaks.GetPeak(lastAll)->GetTopPosition();
    }
    const long quarter = GetCharLength(signal) / 4;
    AdjustStartPosition(signal, result, start, std::max(start - quarter, blockStart));
    AdjustEndPosition(signal, result, end, std::min(end + quarter, blockEnd));
    for (long i = 0; i < result.GetCharAreaCount(); ++i) {
        const CCharArea& area = *result.GetCharArea(i);
        if (Overlaps(area.GetStartPosition(), area.GetEndPosition(), start, end))
            return;
    }
    const long n = signal.GetChannelSignalLen();
    const long from = std::clamp(start, 0L, n), to = std::clamp(end, from, n);
    const long channel = UnsaturatedChannel(signal, setting, result, dictionary, from, to);
    signal.SelectChannel(channel == 2 ? 0 : channel);
    result.InsertCharArea(new CCharArea(start, end, channel, areaDirection, 0, 0));
}

uint8_t CPatternMatch_CMC7::CodeOfMask(uint8_t mask) {
    for (const Cmc7Entry& entry : CMC7_DICTIONARY)
        if (entry.mask != 0 && entry.mask == mask)
            return entry.code;
    return kNoDecision;
}

uint8_t CPatternMatch_CMC7::DirectionMatching(CSignal& signal, CSetting&, CDecodeResult&, CCharArea* area,
                                              long direction) {
    if (area->GetPeakCountByDirection(direction) != 7)
        return kNoDecision;
    long tops[7];
    for (long i = 0; i < 7; ++i)
        tops[i] = area->GetPeakByDirection(direction, i)->GetTopPosition();
    const long u = signal.GetMicroMeterPerSample();
    const long span = std::labs(tops[0] - tops[6]);
    if (span < static_cast<long>(static_cast<double>(2000 / u) * 0.7) ||
        span > static_cast<long>(static_cast<double>(2400 / u) * 1.3))
        return kNoDecision;
    long gaps[6];
    for (int g = 0; g < 6; ++g)
        gaps[g] = std::labs(tops[g + 1] - tops[g]);
    bool chosen[6] = {};
    int count = 0;
    while (count < 2) {
        long widest = -1;
        for (int g = 0; g < 6; ++g)
            if (!chosen[g])
                widest = std::max(widest, gaps[g]);
        for (int g = 0; g < 6; ++g)
            if (!chosen[g] && gaps[g] == widest)
                chosen[g] = true, ++count;
    }
    if (count > 2)
        return kNoDecision;
    uint8_t mask = 0;
    for (int g = 0; g < 6; ++g)
        if (chosen[g])
            mask = static_cast<uint8_t>(mask | (0x80 >> g));
    return CodeOfMask(mask);
}

void CPatternMatch_CMC7::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary&,
                              CCharArea* area) {
    uint8_t code = DirectionMatching(signal, setting, result, area, 1);
    if (code == kNoDecision)
        code = DirectionMatching(signal, setting, result, area, -1);
    if (code != kNoDecision)
        area->SetCharInfo(new CCharInfo(code, 0, 0, 0));
}

void CPatternMatch_CMC7_2::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                                CCharArea* area) {
    CPatternMatch_CMC7::Proc(signal, setting, result, dictionary, area);
    if (area->GetCharInfoCount() > 0 && area->GetCharInfo(0)->GetRecogResult() != kNoDecision)
        return;
    area->ClearCharInfo();
    m_correct.Proc(signal, setting, result, area);
    CPatternMatch_CMC7::Proc(signal, setting, result, dictionary, area);
}
