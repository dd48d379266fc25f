#include "Levels.h"

#include "Failure.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
constexpr const char* kLevelsFile = "Levels";
constexpr long kLowGain = 2;
constexpr int kTrimmed = 5;
} // namespace

void CCalcFlatLevel::Proc(CSignal& signal, CSetting&, CDecodeResult& result, long start, long end) {
    CheckAlgorithmRange(signal, start, end);
    if (end - start < 2 * kTrimmed)
        MICR_RAISE(micr::kRange, kLevelsFile, "CCalcFlatLevel::Proc (lEnd - lStart) < n*2");
    const long remembered = signal.GetCurrentChannel();
    signal.SelectChannel(kLowGain);
    std::vector<long> work(signal[start], signal[start] + (end - start));
    signal.SelectChannel(remembered);
    // The five largest and the five smallest non-zero values go; ties take the last index.
    for (int pass = 0; pass < kTrimmed; ++pass) {
        size_t at = 0;
        for (size_t i = 0; i < work.size(); ++i)
            if (work[i] >= work[at])
                at = i;
        work[at] = 0;
    }
    for (int pass = 0; pass < kTrimmed; ++pass) {
        long best = -1;
        for (size_t i = 0; i < work.size(); ++i)
            if (work[i] != 0 && (best < 0 || work[i] <= work[static_cast<size_t>(best)]))
                best = static_cast<long>(i);
        if (best >= 0)
            work[static_cast<size_t>(best)] = 0;
    }
    long sum = 0, count = 0;
    for (long v : work)
        if (v != 0)
            sum += v, ++count;
    result.SetBaseLevel(count == 0 ? 128 : sum / count);
}

void CCalcNoiseLevel::Proc(CSignal& signal, CSetting&, CDecodeResult& result, CDictionary& dictionary, long start,
                           long end) {
    CheckAlgorithmRange(signal, start, end);
    const long n = signal.GetChannelSignalLen();
    const long base = result.GetBaseLevel();
    for (long c = 0; c < signal.GetChannelCount(); ++c) {
        signal.SelectChannel(c);
        long m = start < n ? std::labs(base - *signal[start]) : 0;
        for (long p = start; p < end; ++p)
            m = std::max(m, std::labs(base - *signal[p]));
        if (m == 0)
            m = 1;
        result.SetNoiseLevel(DecideNoiseLevel(m, dictionary), c);
    }
}

long CCalcNoiseLevel::DecideNoiseLevel(long maxDeviation, CDictionary& dictionary) {
    return maxDeviation * dictionary.GetNoiseEmphasisRate() / 1000;
}

namespace {
bool Saturated(uint8_t sample, const CDictionary& dictionary) {
    return sample > static_cast<uint8_t>(dictionary.GetHighSaturationValue()) ||
           sample < static_cast<uint8_t>(dictionary.GetLowSaturationValue());
}

void CheckFont(const CSetting& setting) {
    if (setting.GetFont() != 13 && setting.GetFont() != 7)
        MICR_RAISE(micr::kInvalid, kLevelsFile, "CSaturationCheck::Proc Unknown font");
}
} // namespace

int CSaturationCheck::Proc(CSignal& signal, CSetting& setting, CDecodeResult&, CDictionary& dictionary, long start,
                           long end) {
    CheckAlgorithmRange(signal, start, end);
    CheckFont(setting);
    for (long p = start; p < end; ++p)
        if (Saturated(*signal[p], dictionary))
            return 1;
    return 0;
}

int CSaturationCheck::Proc_Reverse(CSignal& signal, CSetting& setting, CDecodeResult&, CDictionary& dictionary,
                                   long end, long start) {
    CheckAlgorithmRange(signal, start, end);
    CheckFont(setting);
    for (long p = end - 1; p >= start; --p)
        if (Saturated(*signal[p], dictionary))
            return 1;
    return 0;
}

void CNormalizeSignal::Proc(CSignal& in, CSetting&, CDecodeResult& result, CSignal& out) {
    const long base = result.GetBaseLevel();
    const long swing = base >= 1 ? std::min(base - 1, 255 - base) : 255;
    const long n = in.GetChannelSignalLen();
    tagSIGNAL_PARAM param{1, in.GetMicroMeterPerSample(), n};
    out.Init(&param, nullptr);
    std::fill(out.GetSignalPtr(), out.GetSignalPtr() + n, static_cast<uint8_t>(base));
    for (long i = 0; i < result.GetCharAreaCount(); ++i) {
        const CCharArea& area = *result.GetCharArea(i);
        if (area.IsBlankArea())
            continue;
        in.SelectChannel(area.GetDetectedChannel());
        const long start = area.GetStartPosition(), end = area.GetEndPosition();
        const long hi = GetMaximumParam(in, start, end);
        long lo = end < n ? *in[end] : *in[start < n ? start : n - 1];
        for (long p = start; p < end; ++p)
            lo = std::min<long>(lo, *in[p]);
        const double up = hi == base ? 1.0 : static_cast<double>(swing) / std::labs(base - hi);
        const double down = lo == base ? 1.0 : static_cast<double>(swing) / std::labs(base - lo);
        const double f = std::min(up, down);
        for (long p = start; p < end; ++p) {
            const long s = *in[p];
            long v = base;
            if (s > base)
                v = base + static_cast<long>((s - base) * f);
            else if (s < base)
                v = base - static_cast<long>((base - s) * f);
            *out[p] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
        }
    }
}

// The sum runs over [min, max) of the area's ends, inside the channel.
void CSignalSum::Proc(CSignal& signal, CSetting&, CDecodeResult& result) {
    const long n = signal.GetChannelSignalLen();
    const long base = result.GetBaseLevel();
    for (long i = 0; i < result.GetCharAreaCount(); ++i) {
        CCharArea& area = *result.GetCharArea(i);
        const long from = std::clamp(std::min(area.GetStartPosition(), area.GetEndPosition()), 0L, n);
        const long to = std::clamp(std::max(area.GetStartPosition(), area.GetEndPosition()), 0L, n);
        uint32_t sum = 0;
        for (long p = from; p < to; ++p)
            sum += static_cast<uint32_t>(std::labs(*signal[p] - base));
        area.SetSignalSum(sum);
    }
}
