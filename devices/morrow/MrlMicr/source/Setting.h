#pragma once
// The caller's choices for one decode, and the base of every analysis step.
#include "MrlMicr/MrlMicr.h"
#include "MrlShared/Reg.h"
#include "Signal.h"

struct tagSETTING_PARAM {
    long lSensitibity;
    long lPlurarity;
    long lFont;
    long lFlag;
};
static_assert(sizeof(tagSETTING_PARAM) == 32);

class CSetting {
public:
    CSetting() = default;
    virtual ~CSetting() { Clear(); }
    void Init(const tagSETTING_PARAM* params);
    void Init(const tagMRLMICR_INPUT* input);
    void Init(const tagMICRDECODE* input);
    long GetSensitibity() const { return m_sensitibity; }
    long GetPlurarity() const { return m_plurarity; }
    long GetFont() const { return m_font; }
    long GetSpaceEnable() const { return m_flag & 1; }
    long GetFlag() const { return static_cast<uint32_t>(m_flag); }
    void Copy(const CSetting& other) {
        m_sensitibity = other.m_sensitibity, m_plurarity = other.m_plurarity;
        m_font = other.m_font, m_flag = other.m_flag;
    }
    void Clear() { m_sensitibity = m_plurarity = m_font = m_flag = 0; }

private:
    long m_sensitibity = 0;
    long m_plurarity = 0;
    long m_font = 0;
    long m_flag = 0;
};

class CMicrAlgorithm {
public:
    CMicrAlgorithm();
    virtual ~CMicrAlgorithm();
    CMicrAlgorithm(const CMicrAlgorithm&) = delete;
    CMicrAlgorithm& operator=(const CMicrAlgorithm&) = delete;
    long GetCharLength(const CSignal& signal) const { return 3200 / signal.GetMicroMeterPerSample(); }
    long GetMinimumCharWidth(const CSignal& signal) const { return 1321 / signal.GetMicroMeterPerSample(); }
    long GetMaximumCharWidth(const CSignal& signal) const { return 2311 / signal.GetMicroMeterPerSample(); }
    void CheckAlgorithmRange(const CSignal& signal, long start, long end) const;
    uint8_t GetMinimumParam(CSignal& signal, long start, long end) const;
    uint8_t GetMaximumParam(CSignal& signal, long start, long end) const;

protected:
    CReg m_reg;
};
