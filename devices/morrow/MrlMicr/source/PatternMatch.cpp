#include "PatternMatch.h"

#include "Failure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr const char* kFile = "PatternMatch";

// The current channel's samples, base level outside it.
struct Samples {
    Samples(CSignal& signal, long base) : data(signal[0]), n(signal.GetChannelSignalLen()), base(base) {}
    long operator()(long p) const { return p >= 0 && p < n ? data[p] : base; }
    const uint8_t* data;
    long n;
    long base;
};

// The distance matrices of one reference character as HTML tables, one row per reference peak.
void TraceMatrices(uint8_t code, const std::vector<std::vector<long>>& front,
                   const std::vector<std::vector<long>>& rear) {
    micr::Trace().TraceLog("dic : char:%c", code);
    for (const auto* matrix : {&front, &rear}) {
        micr::Trace().StartTable();
        for (const auto& row : *matrix) {
            micr::Trace().StartTableRow();
            for (long entry : row)
                micr::Trace().AddTableData("%d", static_cast<int>(entry));
            micr::Trace().EndTableRow();
        }
        micr::Trace().EndTable();
    }
}

long RawAt(const CDicCharArea* reference, long p, long base) {
    return p >= 0 && p < static_cast<long>(reference->GetRawDataLen()) ? reference->GetRawData()[p] : base;
}
} // namespace

long CPatternMatch::GetDistance(const CPeak* a, long refA, const CPeak* b, long refB) {
    const double dy = static_cast<double>(a->GetLevel() - b->GetLevel());
    const double dx = 8.0 * static_cast<double>(std::labs((a->GetTopPosition() - refA) - (b->GetTopPosition() - refB)));
    return static_cast<long>(std::sqrt(dy * dy + dx * dx));
}

long CPatternMatch::GetDistanceSum(const Matrix& matrix, const Vector& rowMagnitudes, const Vector& columnMagnitudes,
                                   const Vector& rowPositions, const Vector& columnPositions) {
    if (matrix.empty())
        return kNoMatch;
    const size_t rows = matrix.size(), columns = columnMagnitudes.size();
    std::vector<bool> rowPaired(rows), columnPaired(columns);
    long sum = 0;
    for (;;) {
        long best = kNoMatch;
        size_t r = 0, c = 0;
        for (size_t j = 0; j < rows; ++j)
            for (size_t i = 0; i < columns && !rowPaired[j]; ++i)
                if (!columnPaired[i] && matrix[j][i] < best)
                    best = matrix[j][i], r = j, c = i;
        if (best >= kNoMatch)
            break;
        const long lo = std::min(rowPositions[r], columnPositions[c]);
        const long hi = std::max(rowPositions[r], columnPositions[c]);
        bool crosses = false;
        for (size_t j = 0; j < rows && !crosses; ++j)
            crosses = rowPaired[j] && lo < rowPositions[j] && rowPositions[j] < hi;
        for (size_t i = 0; i < columns && !crosses; ++i)
            crosses = columnPaired[i] && lo < columnPositions[i] && columnPositions[i] < hi;
        sum += crosses ? rowMagnitudes[r] + columnMagnitudes[c] : best;
        rowPaired[r] = columnPaired[c] = true;
    }
    for (size_t j = 0; j < rows; ++j)
        if (!rowPaired[j])
            sum += rowMagnitudes[j];
    for (size_t i = 0; i < columns; ++i)
        if (!columnPaired[i])
            sum += columnMagnitudes[i];
    return sum;
}

long CPatternMatch::CalcSignalDistance(const CDicCharArea* reference, const CCharArea* area, CSignal& signal,
                                       const CDecodeResult& result, long k) {
    const long base = result.GetBaseLevel();
    const long f = reference->GetPeak(0)->GetTopPosition();
    const long g = std::labs(f - reference->GetPeak(reference->GetPeakCount() - 1)->GetTopPosition());
    const long c = area->GetPeak(k)->GetTopPosition();
    const long m = std::labs(c - area->GetPeak(area->GetPeakCount() - 1)->GetTopPosition());
    if (m == 0)
        return kNoMatch;
    const long shorter = std::min(m, g), longer = std::max(m, g);
    const long pitch = GetCharLength(signal);
    const long s = std::labs(pitch) >= 20 ? pitch / 20 : 1;
    const Samples sample(signal, base);
    long score = kNoMatch;
    for (long o = -s; o <= s - 1; ++o) {
        const long x = c + o;
        if (x < 0 || x >= signal.GetChannelSignalLen())
            continue;
        long sum = 0;
        for (long j = 0; j < longer; ++j) {
            if (j > m)
                sum += std::labs(base - RawAt(reference, f + j, base));
            else if (j <= g)
                sum += std::labs(RawAt(reference, f + j, base) - sample(x + j));
            else
                sum += std::labs(base - sample(x + j));
        }
        score = std::min(score, shorter == 0 ? kNoMatch : sum * 100 / shorter);
    }
    return score;
}

long CPatternMatch::CalcSignalDistance_Rev(const CDicCharArea* reference, const CCharArea* area, CSignal& signal,
                                           const CDecodeResult& result, long n) {
    const long base = result.GetBaseLevel();
    const long f = reference->GetPeak(reference->GetPeakCount() - 1)->GetTopPosition();
    const long g = std::labs(f - reference->GetPeak(0)->GetTopPosition());
    const long first = area->GetPeak(0)->GetTopPosition();
    const long e = area->GetPeak(n - 1)->GetTopPosition();
    const long m = std::labs(first - e);
    if (m == 0)
        return kNoMatch;
    const long shorter = std::min(m, g), longer = std::max(m, g);
    const long pitch = GetCharLength(signal);
    const long s = std::labs(pitch) >= 20 ? pitch / 20 : 1;
    const Samples sample(signal, base);
    long score = kNoMatch;
    for (long o = -s; o <= s - 1; ++o) {
        if (first + o < 0 || e + o < 0 || e + o >= signal.GetChannelSignalLen())
            continue;
        const long x = e + o;
        long sum = 0;
        for (long j = 0; j < longer; ++j) {
            if (j > m)
                sum += std::labs(base - RawAt(reference, f - j, base));
            else if (j <= g)
                sum += std::labs(RawAt(reference, f - j, base) - sample(x - j));
            else
                sum += std::labs(base - sample(x - j));
        }
        score = std::min(score, shorter == 0 ? kNoMatch : sum * 100 / shorter);
    }
    return score;
}

void CPatternMatch::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                         CCharArea* area) {
    if (area == nullptr)
        MICR_RAISE(micr::kInvalid, kFile, "CPatternMatch::Proc lpCharArea==NULL");
    const long start = area->GetStartPosition(), end = area->GetEndPosition();
    CheckAlgorithmRange(signal, start, end);
    const long peaks = area->GetPeakCount();
    if (peaks == 0 ||
        std::labs(area->GetPeak(0)->GetTopPosition() - area->GetPeak(peaks - 1)->GetTopPosition()) <
            GetMinimumCharWidth(signal) * 80 / 100)
        return;
    const long base = result.GetBaseLevel();
    const long q = area->GetDetectedDirection() == 0 ? 3 : 4;
    const long mx = GetMaximumParam(signal, start, end);
    const long mn = GetMinimumParam(signal, start, end);
    long k = 0, w = peaks - 1;
    for (long i = 0; i < peaks; ++i)
        if (area->GetPeak(i)->GetDirection() == 1 && area->GetPeak(i)->GetLevel() > base + std::labs(mx - base) / q) {
            k = i;
            break;
        }
    for (long i = peaks - 1; i >= 0; --i)
        if (area->GetPeak(i)->GetDirection() == -1 &&
            area->GetPeak(i)->GetLevel() < base - std::labs(base - mn) / q) {
            w = i;
            break;
        }
    Vector frontMag, frontPos, rearMag, rearPos;
    for (long i = k; i < peaks; ++i) {
        frontMag.push_back(std::labs(area->GetPeak(i)->GetLevel() - base));
        frontPos.push_back(std::labs(area->GetPeak(k)->GetTopPosition() - area->GetPeak(i)->GetTopPosition()));
    }
    for (long i = 0; i <= w; ++i) {
        rearMag.push_back(std::labs(area->GetPeak(i)->GetLevel() - base));
        rearPos.push_back(std::labs(area->GetPeak(w)->GetTopPosition() - area->GetPeak(i)->GetTopPosition()));
    }
    const long font = setting.GetFont();
    const DWORD debugCode = m_reg.GetDW("DebugDistance", 0);
    for (long d = 0; d < dictionary.GetCharDataCount(font); ++d) {
        const CDicCharArea* reference = dictionary.GetCharOfFont(font, d);
        const long count = reference->GetPeakCount();
        const long firstTop = reference->GetPeak(0)->GetTopPosition();
        const long lastTop = reference->GetPeak(count - 1)->GetTopPosition();
        Vector refMag, refFront, refRear;
        Matrix front(static_cast<size_t>(count)), rear(static_cast<size_t>(count));
        for (long j = 0; j < count; ++j) {
            const CPeak* peak = reference->GetPeak(j);
            refMag.push_back(std::labs(peak->GetLevel() - base));
            refFront.push_back(std::labs(firstTop - peak->GetTopPosition()));
            refRear.push_back(std::labs(lastTop - peak->GetTopPosition()));
            for (long i = k; i < peaks; ++i)
                front[j].push_back(GetDistance(peak, firstTop, area->GetPeak(i), area->GetPeak(k)->GetTopPosition()));
            for (long i = 0; i <= w; ++i)
                rear[j].push_back(GetDistance(peak, lastTop, area->GetPeak(i), area->GetPeak(w)->GetTopPosition()));
        }
        if (debugCode != 0 && debugCode == reference->GetCode())
            TraceMatrices(reference->GetCode(), front, rear);
        const long peakScore = std::min(GetDistanceSum(front, refMag, frontMag, refFront, frontPos),
                                        GetDistanceSum(rear, refMag, rearMag, refRear, rearPos));
        const long waveScore = std::min(CalcSignalDistance(reference, area, signal, result, k),
                                        CalcSignalDistance_Rev(reference, area, signal, result, w + 1));
        area->SetCharInfo(new CCharInfo(reference->GetCode(), peakScore, waveScore, kNoMatch));
    }
}
