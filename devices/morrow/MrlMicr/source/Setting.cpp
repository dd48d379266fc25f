#include "Setting.h"

#include "Failure.h"

#include <algorithm>

namespace {
constexpr const char* kSettingFile = "Setting";
constexpr REGSAM kAllAccess = 0xF003F;
} // namespace

void CSetting::Init(const tagSETTING_PARAM* params) {
    if (params == nullptr) {
        micr::TraceNullAssertion(kSettingFile, __LINE__);
        MICR_RAISE(micr::kInvalid, kSettingFile, "CSetting::Init lpParams==NULL");
    }
    if (params->lFont != 7 && params->lFont != 13)
        MICR_RAISE(micr::kInvalid, kSettingFile, "CSetting::Init() invalid font");
    m_sensitibity = params->lSensitibity;
    m_plurarity = params->lPlurarity;
    m_font = params->lFont;
    m_flag = params->lFlag;
}

void CSetting::Init(const tagMRLMICR_INPUT* input) {
    if (input == nullptr) {
        micr::TraceNullAssertion(kSettingFile, __LINE__);
        MICR_RAISE(micr::kInvalid, kSettingFile, "CSetting::Init lpInput==NULL");
    }
    if (input->dwSize != sizeof(tagMRLMICR_INPUT))
        MICR_RAISE(micr::kInvalid, kSettingFile, "CSetting::Init lpInput->dwSize != sizeof(MRLMICR_INPUT)");
    tagSETTING_PARAM params{input->lSensitibity, input->lPlurarity, input->lFont, input->dwFlag};
    Init(&params);
}

void CSetting::Init(const tagMICRDECODE* input) {
    if (input == nullptr) {
        micr::TraceNullAssertion(kSettingFile, __LINE__);
        MICR_RAISE(micr::kInvalid, kSettingFile, "CSetting::Init lpInput==NULL");
    }
    if (input->dwSize != sizeof(tagMICRDECODE))
        MICR_RAISE(micr::kInvalid, kSettingFile, "CSetting::Init lpInput->dwSize != sizeof(MICRDECODE)");
    tagSETTING_PARAM params{input->lSensitibity, input->lPlurarity, input->lFont, input->dwFlag};
    Init(&params);
}

CMicrAlgorithm::CMicrAlgorithm() {
    DWORD disposition = 0;
    m_reg.Create(HKEY_CURRENT_USER, "Software\\Morrow\\MrlMicr\\Algorithm", nullptr, 0, kAllAccess, nullptr,
                 &disposition);
}

CMicrAlgorithm::~CMicrAlgorithm() {
    m_reg.Close();
}

void CMicrAlgorithm::CheckAlgorithmRange(const CSignal& signal, long start, long end) const {
    const long n = signal.GetChannelSignalLen();
    if (start < 0 || start > n)
        MICR_RAISE(micr::kRange, "MicrAlgorithm",
                   "CMicrAlgorithm::CheckAlgorithmRange (lStart < 0) || (lStart > lChannelSignalLen)");
    if (end < 0 || end > n)
        MICR_RAISE(micr::kRange, "MicrAlgorithm",
                   "CMicrAlgorithm::CheckAlgorithmRange (lEnd < 0) || (lEnd > lChannelSignalLen)");
    if (end < start)
        MICR_RAISE(micr::kRange, "MicrAlgorithm", "CMicrAlgorithm::CheckAlgorithmRange lStart >= lEnd");
}

// An empty range at the channel's end reads no sample past it: the last sample stands in.
uint8_t CMicrAlgorithm::GetMinimumParam(CSignal& signal, long start, long end) const {
    CheckAlgorithmRange(signal, start, end);
    const long n = signal.GetChannelSignalLen();
    if (n == 0)
        return 0;
    uint8_t result = *signal[start < n ? start : n - 1];
    for (long p = start; p < end; ++p)
        result = std::min(result, *signal[p]);
    return result;
}

uint8_t CMicrAlgorithm::GetMaximumParam(CSignal& signal, long start, long end) const {
    CheckAlgorithmRange(signal, start, end);
    const long n = signal.GetChannelSignalLen();
    if (n == 0)
        return 0;
    uint8_t result = *signal[start < n ? start : n - 1];
    for (long p = start; p < end; ++p)
        result = std::max(result, *signal[p]);
    return result;
}
