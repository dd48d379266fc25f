#pragma once
// The magnetic decoder's interface: input and result records, the decoder object and the exports.
#include <cstddef>
#include <cstdint>

#define MRLMICR_API extern "C" __attribute__((visibility("default")))

struct tagMRLMICR_INPUT {
    uint32_t dwSize;
    long lFont;
    long lDataLength;
    uint32_t dwFlag;
    long lMicroMeterPerSample;
    long lChannel;
    long lSensitibity;
    long lPlurarity;
    unsigned char* pData;
    long lReserve1;
    long lReserve2;
};
using MRLMICR_INPUT = tagMRLMICR_INPUT;
using LPMRLMICR_INPUT = tagMRLMICR_INPUT*;

struct tagMICRDECODE {
    uint32_t dwSize;
    int32_t lFont;
    long lLength;
    uint32_t dwFlag;
    uint32_t lSensitibity;
    uint32_t lPlurarity;
    unsigned char* pHighGain;
    unsigned char* pMidGain;
    unsigned char* pLowGain;
};
using MICRDECODE = tagMICRDECODE;

struct tagMICRRESULT {
    uint32_t dwSize;
    long lMicrLength;
    unsigned char* lpText;
    unsigned char* lpFirst;
    unsigned char* lpSecond;
    unsigned char* lpFirstConf;
    unsigned char* lpSecondConf;
};
using MICRRESULT = tagMICRRESULT;

struct tagMICR_ADDITIONAL_INFO_PROP {
    uint32_t dwVersion;
};

struct tagMICR_ADDITIONAL_INFO {
    long lStartPosition;
    long lEndPosition;
    long lPlusPeakCount;
    long lMinusPeakCount;
    unsigned char reserved[32];
};
using MICR_ADDITIONAL_INFO = tagMICR_ADDITIONAL_INFO;

static_assert(sizeof(tagMRLMICR_INPUT) == 88 && offsetof(tagMRLMICR_INPUT, dwFlag) == 24 &&
              offsetof(tagMRLMICR_INPUT, lMicroMeterPerSample) == 32 && offsetof(tagMRLMICR_INPUT, pData) == 64 &&
              offsetof(tagMRLMICR_INPUT, lReserve2) == 80);
static_assert(sizeof(tagMICRDECODE) == 56 && offsetof(tagMICRDECODE, lLength) == 8 &&
              offsetof(tagMICRDECODE, dwFlag) == 16 && offsetof(tagMICRDECODE, lPlurarity) == 24 &&
              offsetof(tagMICRDECODE, pHighGain) == 32 && offsetof(tagMICRDECODE, pLowGain) == 48);
static_assert(sizeof(tagMICRRESULT) == 56 && offsetof(tagMICRRESULT, lMicrLength) == 8 &&
              offsetof(tagMICRRESULT, lpText) == 16 && offsetof(tagMICRRESULT, lpSecondConf) == 48);
static_assert(sizeof(tagMICR_ADDITIONAL_INFO) == 64 && offsetof(tagMICR_ADDITIONAL_INFO, lMinusPeakCount) == 24);

// The decoder object: created by the factory, destroyed by DeleteInstance.
class CMrlMicr {
public:
    virtual long Decode(tagMRLMICR_INPUT* lpInput) = 0;
    virtual long Decode(tagMICRDECODE* lpInput) = 0;
    virtual long GetString(long candidate, unsigned char* buffer, long* length) = 0;
    virtual long GetConfidential(long candidate, long* values, long* length) = 0;
    virtual long GetAdditionalInformation(tagMICR_ADDITIONAL_INFO_PROP* prop, tagMICR_ADDITIONAL_INFO* info,
                                          long* length) = 0;
    virtual long SetDictionaryPathA(const char* path) = 0;
    virtual long SetDictionaryPathW(const wchar_t* path) = 0;
    virtual long DeleteInstance() = 0;
    virtual ~CMrlMicr() = default;
};

MRLMICR_API CMrlMicr* CreateMrlMicrInstance(unsigned id);
MRLMICR_API CMrlMicr* CreateMicrDecoderEx(unsigned id);
MRLMICR_API CMrlMicr* CreateMicrDecoder();
MRLMICR_API void ReleaseMicrDecoder(CMrlMicr* decoder);
MRLMICR_API long DecodeMicr(CMrlMicr* decoder, tagMICRDECODE* input);
MRLMICR_API long GetMicrResult(CMrlMicr* decoder, tagMICRRESULT* result);
MRLMICR_API long SetDictionaryA(CMrlMicr* decoder, const char* path);
MRLMICR_API long SetDictionaryW(CMrlMicr* decoder, const wchar_t* path);
MRLMICR_API const double MrlMicrVersionNumber;
MRLMICR_API const unsigned char MrlMicrVersionString[];
