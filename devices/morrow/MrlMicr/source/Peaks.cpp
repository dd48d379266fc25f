#include "Peaks.h"

#include "Failure.h"

#include <algorithm>
#include <cstdlib>

namespace {
enum class Walk { None, Rising, Falling };
constexpr long kMaximum = 1;
constexpr long kMinimum = 2;
} // namespace

void CPeakFinder::Proc(CSignal& signal, CSetting&, CDecodeResult& result, CCharArea* area) {
    if (area == nullptr)
        MICR_RAISE(micr::kInvalid, "PeakFinder", "CPeakFinder::Proc lpArea==NULL");
    const long start = area->GetStartPosition(), end = area->GetEndPosition();
    CheckAlgorithmRange(signal, start, end);
    Walk state = Walk::None;
    uint8_t turn = 0;
    for (long i = start; i + 1 < end; ++i) {
        const uint8_t a = *signal[i], b = *signal[i + 1];
        if (a == b)
            continue;
        if (state == Walk::None) {
            state = a < b ? Walk::Rising : Walk::Falling;
            turn = a;
        } else if (state == Walk::Rising && a > b) {
            if (CheckValid(a, turn, result, area, signal, kMaximum, i))
                area->SetPeak(new CPeak(0, 0, i, a, +1));
            state = Walk::Falling;
            turn = a;
        } else if (state == Walk::Falling && a < b) {
            if (CheckValid(a, turn, result, area, signal, kMinimum, i))
                area->SetPeak(new CPeak(0, 0, i, a, -1));
            state = Walk::Rising;
            turn = a;
        }
    }
}

int CPeakFinder::CheckValid(uint8_t value, uint8_t lastTurn, CDecodeResult& result, CCharArea* area,
                            CSignal& signal, long kind, long pos) {
    const long noise = result.GetNoiseLevel(area->GetDetectedChannel());
    if (std::abs(value - lastTurn) > noise)
        return 1;
    long x = value;
    const long last = std::min(pos + 5, signal.GetChannelSignalLen());
    for (long p = pos; p < last; ++p)
        x = kind == kMaximum ? std::min<long>(x, *signal[p]) : std::max<long>(x, *signal[p]);
    return std::labs(value - x) > noise ? 1 : 0;
}

int CPeakFinder_CMC7::CheckValid(uint8_t value, uint8_t lastTurn, CDecodeResult& result, CCharArea* area,
                                 CSignal& signal, long kind, long pos) {
    const long channel = signal.GetCurrentChannel();
    const long band = std::labs(result.GetNoiseUpper(channel) - result.GetNoiseLower(channel));
    const long reference =
        area->GetPeakCount() > 0 ? area->GetPeak(area->GetPeakCount() - 1)->GetLevel() : result.GetBaseLevel();
    if (std::labs(value - reference) < band)
        return 0;
    long x = lastTurn;
    if (kind == kMaximum) {
        x = 255;
        const long last = std::min({area->GetEndPosition(), pos + 6, signal.GetChannelSignalLen()});
        for (long p = pos; p < last; ++p)
            x = std::min<long>(x, *signal[p]);
    }
    return std::labs(value - x) > band ? 1 : 0;
}

void CCorrectPeak::Proc(CSignal& signal, CSetting&, CDecodeResult& result, CCharArea* area) {
    const long remembered = signal.GetCurrentChannel();
    signal.SelectChannel(area->GetDetectedChannel());
    for (long i = 0; i < area->GetPeakCount(); ++i) {
        CPeak* peak = area->GetPeak(i);
        if (peak->GetDirection() == -1)
            CorrectLowerPeakPosition(peak, area, signal, result);
        else
            CorrectUpperPeakPosition(peak, area, signal, result);
    }
    signal.SelectChannel(remembered);
}

namespace {
// Moves the top to the middle of the band crossings on both sides, each within a tenth of a pitch.
template <class Outside>
void Recentre(CPeak* peak, CCharArea* area, CSignal& signal, long reach, Outside outside) {
    const long n = signal.GetChannelSignalLen();
    const long top = peak->GetTopPosition();
    long left = -1, right = -1;
    for (long p = top; p >= std::max(area->GetStartPosition(), top - reach); --p)
        if (p >= 0 && p < n && outside(*signal[p])) {
            left = p;
            break;
        }
    if (left < 0)
        return;
    for (long p = top; p <= std::min(area->GetEndPosition(), top + reach) - 1; ++p)
        if (p >= 0 && p < n && outside(*signal[p])) {
            right = p;
            break;
        }
    if (right < 0)
        return;
    peak->SetTopPosition((left + right) / 2);
}
} // namespace

void CCorrectPeak::CorrectUpperPeakPosition(CPeak* peak, CCharArea* area, CSignal& signal, CDecodeResult& result) {
    const long u = result.GetNoiseUpper(area->GetDetectedChannel());
    if (peak->GetLevel() <= u)
        return;
    Recentre(peak, area, signal, GetCharLength(signal) / 10, [u](uint8_t s) { return s < u; });
}

void CCorrectPeak::CorrectLowerPeakPosition(CPeak* peak, CCharArea* area, CSignal& signal, CDecodeResult& result) {
    const long v = result.GetNoiseLower(area->GetDetectedChannel());
    if (peak->GetLevel() >= v)
        return;
    Recentre(peak, area, signal, GetCharLength(signal) / 10, [v](uint8_t s) { return s > v; });
}
