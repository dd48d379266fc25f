#pragma once
// Significant turning points inside a character area, and the re-centring of CMC-7 peaks.
#include "DecodeResult.h"
#include "Setting.h"
#include "Signal.h"

class CPeakFinder : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CCharArea* area);
    virtual int CheckValid(uint8_t value, uint8_t lastTurn, CDecodeResult& result, CCharArea* area, CSignal& signal,
                           long kind, long pos);
};

class CPeakFinder_CMC7 : public CPeakFinder {
public:
    int CheckValid(uint8_t value, uint8_t lastTurn, CDecodeResult& result, CCharArea* area, CSignal& signal,
                   long kind, long pos) override;
};

class CCorrectPeak : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CCharArea* area);
    void CorrectUpperPeakPosition(CPeak* peak, CCharArea* area, CSignal& signal, CDecodeResult& result);
    void CorrectLowerPeakPosition(CPeak* peak, CCharArea* area, CSignal& signal, CDecodeResult& result);
};
