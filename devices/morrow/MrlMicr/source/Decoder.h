#pragma once
// The decoder objects behind the exports.
#include "DecodeResult.h"
#include "Dictionary.h"
#include "MrlMicr/MrlMicr.h"
#include "MrlShared/MrlException.h"
#include "Raster.h"
#include "Setting.h"
#include "Signal.h"

class CMrlMicrDecoder : public CMrlMicr {
public:
    CMrlMicrDecoder() = default;
    long Decode(tagMRLMICR_INPUT* lpInput) override;
    long Decode(tagMICRDECODE* lpInput) override;
    long GetString(long candidate, unsigned char* buffer, long* length) override;
    long GetConfidential(long candidate, long* values, long* length) override;
    long GetAdditionalInformation(tagMICR_ADDITIONAL_INFO_PROP* prop, tagMICR_ADDITIONAL_INFO* info,
                                  long* length) override;
    long SetDictionaryPathA(const char* path) override;
    long SetDictionaryPathW(const wchar_t* path) override;
    long DeleteInstance() override;
    ~CMrlMicrDecoder() override = default;

    virtual void InitDictionary();
    virtual void Pre_Decode(tagMRLMICR_INPUT* lpInput);
    virtual void Post_Decode(tagMRLMICR_INPUT* lpInput);
    virtual void Main_Decode(tagMRLMICR_INPUT* lpInput);
    virtual void Pre_Decode(tagMICRDECODE* lpInput);
    virtual void Post_Decode(tagMICRDECODE* lpInput);
    virtual void Main_Decode(tagMICRDECODE* lpInput);
    virtual void Main_Decode_Core(CSignal& signal, CSetting& setting);
    virtual long GetResult(tagMICRRESULT* lpResult);
    virtual void Pre_GetResult(tagMICRRESULT* lpResult);
    virtual void Post_GetResult(tagMICRRESULT* lpResult);
    virtual void Main_Getresult(tagMICRRESULT* lpResult);

protected:
    // The five result buffers, in the record's order.
    rst::CMrlRaster* Buffers(size_t i) {
        rst::CMrlRaster* all[] = {&m_rstText, &m_rstFirst, &m_rstSecond, &m_rstFirstConf, &m_rstSecondConf};
        return all[i];
    }
    void StoreBuffers(tagMICRRESULT* lpResult);
    // The result's five byte forms, n bytes each (n = characters + 1): text with rejects as '@', first
    // and second candidates, first and second confidences as bytes.
    void FillResultBytes(uint8_t* const (&out)[5], long n);

    CDictionary m_Dictionary;
    CDecodeResult m_Result;
    rst::CMrlRaster m_rstText;
    rst::CMrlRaster m_rstFirst;
    rst::CMrlRaster m_rstSecond;
    rst::CMrlRaster m_rstFirstConf;
    rst::CMrlRaster m_rstSecondConf;
};

class CMrlMicrDecoder_MarskCompatible : public CMrlMicrDecoder {};

class CMrlMicrDecoder_DrovanCompatible : public CMrlMicrDecoder {
public:
    void Main_Decode_Core(CSignal& signal, CSetting& setting) override;
    void Post_GetResult(tagMICRRESULT* lpResult) override;
};

// The older interface's copy of each successful decode: a length and five 128-byte arrays.
struct tagMICR_OLD_RESULT {
    long lLength;
    uint8_t text[128];
    uint8_t first[128];
    uint8_t second[128];
    uint8_t firstConf[128];
    uint8_t secondConf[128];
};
static_assert(sizeof(tagMICR_OLD_RESULT) == 648, "the legacy block is 648 bytes");

class CMrlMicrDecoder_OldCompatible : public CMrlMicrDecoder {
public:
    long Decode(tagMRLMICR_INPUT* lpInput) override;
    long Decode(tagMICRDECODE* lpInput) override;
    const tagMICR_OLD_RESULT& GetOldResult() const { return m_Old; }

private:
    // Copies the result into the block; lLength counts the bytes held (at most 128 per array).
    void CopyToOld();
    tagMICR_OLD_RESULT m_Old{};
};

// Runs one interface operation inside the failure boundary: the code of a raised CMrlException,
// 0xFFFF for anything else, 0 on success.
template <class Work> long MicrGuard(Work&& work) {
    try {
        work();
        return 0;
    } catch (CMrlException* failure) {
        const long code = failure->GetError();
        delete failure;
        return code;
    } catch (...) {
        return 0xFFFF;
    }
}
