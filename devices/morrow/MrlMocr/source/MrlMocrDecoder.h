#pragma once
// The decoder object behind the interface: it owns the magnetic binding, the OCR decoder, the ink
// enhancer and the combiner settings, made on first use, checks each record, prepares the image
// and chooses the fused, the optical or the magnetic reading.
#include "MagneticInkEnhance.h"
#include "MicrDecoder2.h"
#include "MocrDictionary.h"
#include "MocrString.h"
#include "MrlMocr/MrlMocr.h"
#include "MrlShared/Reg.h"

#include <string>

class COcrDecoder2;

// A pointer with an ownership flag: storing deletes an owned predecessor.
template <class T> class COwnedPtr {
public:
    COwnedPtr() = default;
    COwnedPtr(const COwnedPtr&) = delete;
    COwnedPtr& operator=(const COwnedPtr&) = delete;
    ~COwnedPtr() { Reset(); }
    void Store(T* object) {
        Reset();
        m_object = object;
        m_owned = true;
    }
    void Reset() {
        if (m_owned)
            delete m_object;
        m_object = nullptr;
        m_owned = false;
    }
    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
    bool m_owned = false;
};

class CMrlMocrDecoder : public CMrlMocr {
public:
    CMrlMocrDecoder();

    long Decode(tagMOCR_INFORMATION* lpInfo) override;
    long GetString(unsigned char* buffer, long& length, long candidate) override;
    long GetString(unsigned char* buffer, long& length, long candidate, long operation) override;
    long GetConfidential(unsigned int* buffer, long& length, long candidate) override;
    void DeleteInstance() override;

    virtual void Init();
    virtual void Init_MicrDecoder();
    virtual void Init_OcrDecoder();
    virtual void Init_InkEnhancer();
    virtual void Init_Dictionary();
    virtual const char* GetDictionaryName() const { return "mocr.ini"; }
    virtual ~CMrlMocrDecoder();

    bool CanMicrPerform(tagMOCR_INFORMATION* lpInfo);
    bool CanOcrPerform(tagMOCR_INFORMATION* lpInfo);
    // Makes the copy's Ocr part describe a packed bilevel image in a buffer handed to the caller.
    void MakeOcrBinaryInfo(tagMOCR_INFORMATION* lpInfo, unsigned char*& buffer);
    bool DebugSwitch(const char* name);

    const CMocrString& Result() const { return m_Result; }
    const CMocrString& MicrResult() const { return m_MicrResult; }
    const CMocrString& OcrResult() const { return m_OcrResult; }
    const CMocrDictionary* Dictionary() const { return m_Dictionary.Get(); }

protected:
    void TraceRecord(const tagMOCR_INFORMATION& info);
    void CheckOcrFields(const tagMOCR_INFORMATION& info);

    CReg m_Reg;
    COwnedPtr<CMicrDecoder2> m_MicrDecoder;
    COwnedPtr<COcrDecoder2> m_OcrDecoder;
    COwnedPtr<CMagneticIncEnhanceEx> m_InkEnhancer;
    COwnedPtr<CMocrDictionary> m_Dictionary;
    CMocrString m_Result;
    CMocrString m_MicrResult;
    CMocrString m_OcrResult;
};

class CMrlMocrDecodeer_Torvel : public CMrlMocrDecoder {
public:
    void Init_MicrDecoder() override;
    const char* GetDictionaryName() const override { return "mocr_torvel.ini"; }
};

class CMrlMocrDecoder_Quillan : public CMrlMocrDecoder {
public:
    void Init_MicrDecoder() override;
    const char* GetDictionaryName() const override { return "mocr_quillan.ini"; }
};

namespace MocrSequence {
// The grey image made bilevel through the enhancer; 6 when it is not 8 bits and one sample.
void MagneticIncBinarizeEx(const CMocrImage& grey, CMocrImage& binary, long method, long slice, const tagMOCR_RECT& rect,
                           CMagneticIncEnhanceEx& enhancer);
} // namespace MocrSequence

namespace WriteResultLog {
// The file in the temporary folder.
std::string TempPath(const char* name);
// Creates a debug file anew: a regular file of the user's own, owner-only; -1 when it cannot be.
int OpenDebugFile(const char* path);
// Writes the text up to its terminating zero; false when the file takes it only in part.
bool Write(int file, const char* text);
void WriteLastResultLog(const CMocrString& micr, const CMocrString& ocr, const CMocrString& result);
void WriteAnswerLog(const tagMOCR_INFORMATION* lpInfo, const CMocrString& ocr, const CMocrString& result);
bool writeAnswerImage(const MOCR_OCRDATA& ocr, const char* path);
} // namespace WriteResultLog
