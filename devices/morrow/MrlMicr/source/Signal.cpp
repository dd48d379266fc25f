#include "Signal.h"

#include "Failure.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr const char* kSignalFile = "Signal";
}

void CSignal::Init(const tagSIGNAL_PARAM* param, const uint8_t* samples) {
    if (param == nullptr) {
        micr::TraceNullAssertion(kSignalFile, __LINE__);
        MICR_RAISE(micr::kInvalid, kSignalFile, "CSignal::Init lParam == NULL");
    }
    if (param->lChannelCount <= 0)
        MICR_RAISE(micr::kInvalid, kSignalFile, "CSignal::Init lParam->lChannelCount <= 0");
    if (param->lMicroMeterPerSample <= 0)
        MICR_RAISE(micr::kInvalid, kSignalFile, "CSignal::Init lParam->lMicroMeterPerSample <= 0");
    if (param->lMicroMeterPerSample > kMaxMicroMeterPerSample)
        MICR_RAISE(micr::kInvalid, kSignalFile, "CSignal::Init lParam->lMicroMeterPerSample > %ld",
                   kMaxMicroMeterPerSample);
    if (param->lWholeSignalLen <= 0)
        MICR_RAISE(micr::kInvalid, kSignalFile, "CSignal::Init lParam->lWholeSignalLen != 0");
    // The buffer counts in 32 bits; a longer waveform cannot be held.
    if (param->lWholeSignalLen > static_cast<long>(UINT32_MAX))
        MICR_RAISE(micr::kNoMemory, kSignalFile,
                   "CSignal::Init m_Buf.SetSize(lParam.lWholeSignalLen) == false");
    m_Buf.Free();
    m_samples = nullptr;
    m_lCurrentChannel = 0;
    m_param = *param;
    m_lChannelLen = param->lWholeSignalLen / param->lChannelCount;
    if (!m_Buf.SetSize(static_cast<uint32_t>(param->lWholeSignalLen))) {
        m_param = {};
        m_lChannelLen = 0;
        MICR_RAISE(micr::kNoMemory, kSignalFile,
                   "CSignal::Init m_Buf.SetSize(lParam.lWholeSignalLen) == false");
    }
    m_samples = m_Buf.GetPtr();
    if (samples != nullptr)
        std::memcpy(m_samples, samples, static_cast<size_t>(param->lWholeSignalLen));
}

void CSignal::Init(const tagMRLMICR_INPUT* input) {
    if (input == nullptr) {
        micr::TraceNullAssertion(kSignalFile, __LINE__);
        MICR_RAISE(micr::kInvalid, kSignalFile, "lpInput is NULL");
    }
    if (input->dwSize != sizeof(tagMRLMICR_INPUT))
        MICR_RAISE(micr::kInvalid, kSignalFile, "CSignal::Init");
    tagSIGNAL_PARAM param{input->lChannel, input->lMicroMeterPerSample, input->lDataLength};
    Init(&param, input->pData);
}

void CSignal::Init(const tagMICRDECODE* input) {
    if (input == nullptr) {
        micr::TraceNullAssertion(kSignalFile, __LINE__);
        MICR_RAISE(micr::kInvalid, kSignalFile, "lpInput is NULL");
    }
    if (input->dwSize != sizeof(tagMICRDECODE))
        MICR_RAISE(micr::kInvalid, kSignalFile, "CSignal::Init lpInput->dwSize != sizeof(MICRDECODE)");
    const long n = input->lLength;
    if (n <= 0)
        MICR_RAISE(micr::kInvalid, kSignalFile, "CSignal::Init lParam->lWholeSignalLen != 0");
    if (n > static_cast<long>(UINT32_MAX / 3))
        MICR_RAISE(micr::kNoMemory, kSignalFile,
                   "CSignal::Init m_Buf.SetSize(lParam.lWholeSignalLen) == false");
    std::vector<uint8_t> samples(static_cast<size_t>(3 * n));
    std::memcpy(samples.data(), input->pMidGain, static_cast<size_t>(n));
    std::memcpy(samples.data() + n, input->pHighGain, static_cast<size_t>(n));
    std::memcpy(samples.data() + 2 * n, input->pLowGain, static_cast<size_t>(n));
    tagSIGNAL_PARAM param{3, 50, 3 * n};
    Init(&param, samples.data());
}

void CSignal::SelectChannel(long channel) {
    if (channel < 0 || channel >= m_param.lChannelCount)
        MICR_RAISE(micr::kInvalid, kSignalFile, "CSignal::SelectChannel lIndex >= channelcount");
    m_lCurrentChannel = channel;
}

bool CSignal::Copy(CSignal& src) {
    if (src.GetChannelCount() == 0 || src.GetChannelSignalLen() == 0)
        return false;
    // Onto itself the samples are already there; only the channel goes back to the first.
    if (&src == this) {
        m_lCurrentChannel = 0;
        return true;
    }
    Init(&src.m_param, src.GetSignalPtr());
    return true;
}

void CSignal::Clear() {
    m_Buf.SetSize(0);
    m_samples = nullptr;
    m_param = {};
    m_lCurrentChannel = 0;
    m_lChannelLen = 0;
}
