#pragma once
// Base level, noise levels, saturation, normalisation and the energy of each character.
#include "DecodeResult.h"
#include "Dictionary.h"
#include "Setting.h"
#include "Signal.h"

class CCalcFlatLevel : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, long start, long end);
};

class CCalcNoiseLevel : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, long start,
              long end);
    virtual long DecideNoiseLevel(long maxDeviation, CDictionary& dictionary);
};

class CSaturationCheck : public CMicrAlgorithm {
public:
    int Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, long start,
             long end);
    int Proc_Reverse(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, long end,
                     long start);
};

class CNormalizeSignal : public CMicrAlgorithm {
public:
    void Proc(CSignal& in, CSetting& setting, CDecodeResult& result, CSignal& out);
};

class CSignalSum : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result);
};
