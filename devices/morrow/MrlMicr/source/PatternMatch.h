#pragma once
// E-13B: one candidate per reference character, scored on peaks and on the waveform.
#include "DecodeResult.h"
#include "Dictionary.h"
#include "Setting.h"
#include "Signal.h"

#include <vector>

class CPatternMatch : private CMicrAlgorithm {
public:
    using Matrix = std::vector<std::vector<long>>;
    using Vector = std::vector<long>;
    static constexpr long kNoMatch = 65535;

    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, CCharArea* area);
    static long GetDistance(const CPeak* a, long refA, const CPeak* b, long refB);
    static long GetDistanceSum(const Matrix& matrix, const Vector& rowMagnitudes, const Vector& columnMagnitudes,
                               const Vector& rowPositions, const Vector& columnPositions);
    long CalcSignalDistance(const CDicCharArea* reference, const CCharArea* area, CSignal& signal,
                            const CDecodeResult& result, long k);
    long CalcSignalDistance_Rev(const CDicCharArea* reference, const CCharArea* area, CSignal& signal,
                                const CDecodeResult& result, long n);
};
