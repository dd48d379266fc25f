#pragma once
// Cutting the code line into blocks of ink, and the spaces between the characters.
#include "DecodeResult.h"
#include "Dictionary.h"
#include "Setting.h"
#include "Signal.h"

class CBlockFinder : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, long start, long end);
    virtual void DetectBlockEndPoint(long& end, long& pos, long limit, long upper, long lower, CSignal& signal);
    virtual void DetectBlockStartPoint(long& start, long& pos, long limit, long upper, long lower, CSignal& signal);
    virtual void GetBlockDetectedLevel(long& upper, long& lower, long start, long end, CSignal& signal,
                                       CSetting& setting, CDecodeResult& result);
};

class CSpaceFinder : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
};
