#pragma once
// The sampled waveform of one or more gain channels and the channel the analysis reads.
#include "MrlMicr/MrlMicr.h"
#include "Raster.h"

struct tagSIGNAL_PARAM {
    long lChannelCount;
    long lMicroMeterPerSample;
    long lWholeSignalLen;
};
static_assert(sizeof(tagSIGNAL_PARAM) == 24);

class CSignal {
public:
    // The coarsest sample pitch the analysis steps can work with: the narrowest character must
    // still span two samples.
    static constexpr long kMaxMicroMeterPerSample = 660;

    CSignal() = default;
    virtual ~CSignal() = default;
    void Init(const tagSIGNAL_PARAM* param, const uint8_t* samples);
    void Init(const tagMRLMICR_INPUT* input);
    void Init(const tagMICRDECODE* input);
    uint8_t* operator[](long i) { return GetAt(i); }
    uint8_t* GetAt(long i) { return m_samples + m_lCurrentChannel * m_lChannelLen + i; }
    long GetChannelSignalLen() const { return m_lChannelLen; }
    long GetWholeSignalLen() const { return m_param.lWholeSignalLen; }
    long GetChannelCount() const { return m_param.lChannelCount; }
    long GetMicroMeterPerSample() const { return m_param.lMicroMeterPerSample; }
    long GetCurrentChannel() const { return m_lCurrentChannel; }
    void SelectChannel(long channel);
    uint8_t* GetSignalPtr() { return m_samples; }
    bool Copy(CSignal& src);
    CSignal& operator=(CSignal& src) {
        Copy(src);
        return *this;
    }
    void Clear();

private:
    rst::CMrlRaster m_Buf;
    // The start of m_Buf's contiguous bytes, kept with every change of the buffer for the sample reads.
    uint8_t* m_samples = nullptr;
    tagSIGNAL_PARAM m_param{};
    long m_lCurrentChannel = 0;
    long m_lChannelLen = 0; // samples per channel, kept with the parameters
};
