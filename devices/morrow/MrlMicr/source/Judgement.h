#pragma once
// Deciding which characters are trusted, and looking again at the stretches around the others.
#include "DecodeResult.h"
#include "Dictionary.h"
#include "Setting.h"
#include "Signal.h"

class CResultJudgement : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
    virtual void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                      CCharArea* area);
    static void SetUnreadFlag(CCharArea* area);
};

// A '5' carrying the magnetic energy of an '8' is not trusted.
class CResultJudgement_SignalSum : public CResultJudgement {
public:
    static constexpr uint32_t kEightLikeSum = 2429;
    using CResultJudgement::Proc;
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
              CCharArea* area) override;
};

class CFindRe_DecodePosition : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
              CDecodeResult& ret);
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary) {
        Proc(signal, setting, result, dictionary, result);
    }
};

// Merges a recheck result into the result; the recheck result's areas are left without candidates
// and peaks.
class CConvertRecheckResult : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
              CDecodeResult& ret);
};

class CAdjustCharPosition : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
};

class CRemoveInvalidCharacter_CMC7 : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
};

class CMakeRecheckResult : public CMicrAlgorithm {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
              CDecodeResult& ret);
};
