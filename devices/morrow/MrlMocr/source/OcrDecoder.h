#pragma once
// The OCR decoders of the code-line decoder: COcrDecoder2 reads code-line characters with the
// recognition engine Glyvon through an engine adapter; without the engine it falls back on
// COcrDecoder, which reads through the outside recognition module "ivra". COcrDecoder also owns
// what both share: the result area, the image record and rectangle made from a document record,
// the check of the record's image fields and the reading of a result area into a CMocrString.
#include "DecoderBase.h"
#include "MocrString.h"
#include "OcrRecords.h"

#include <memory>
#include <vector>

class COcrDecoder : public CDecoderBase {
public:
    static constexpr uint16_t JIS_HEADER = 0x2300;
    static constexpr uint16_t DEFAULT_REC_MODE = 256;
    static constexpr uint64_t OCR_AREA_SIZE = 500000;

    // Loads the four outside modules, binds the thirteen functions, initialises the dictionary
    // identifier and reads the dictionary; failures leave with their exception.
    COcrDecoder(int dicId, const char* dictionaryName);
    ~COcrDecoder() override;

    void Decode_Before(tagMOCR_INFORMATION* lpData) override;
    void Decode_Main(tagMOCR_INFORMATION* lpData) override;
    void Parameter_Check(tagMOCR_INFORMATION* lpData) override;
    void GetDecodeResult(CMocrString& str, tagMOCR_INFORMATION* lpData) override;
    // Loads "segment", "tarnix", "numrecog" and "ivra"; the name is not used.
    void LoadModule(const char* lpModuleName) override;
    using CDecoderBase::LoadModule;
    bool IsModuleLoaded() const override;

    void LoadModuleFunc();
    bool IsModuleFuncLoaded() const;
    void InitModule();
    void UnInitModule();
    bool IsInitModule() const { return m_bInit != 0; }
    void LoadDictionary(const char* name);
    void Ocr_Batch_Start(tagMOCR_INFORMATION* lpData);
    void Ocr_Batch_Main(tagMOCR_INFORMATION* lpData);
    void Ocr_Batch_End(tagMOCR_INFORMATION* lpData);
    void OnIvraRecognition_Fail(int code);
    long GetDecodeTargetLength();
    void GetDeocdeTarget(std::vector<uint8_t>& codes);
    long SetDecodeTarget(const std::vector<uint8_t>& codes);
    void ResetDecodeTarget();
    void SetRecMode(uint16_t mode) { m_wRecMode = mode; }
    uint16_t GetRecMode() const { return m_wRecMode; }

    // used 0, size 500000, the buffer allocated when absent and zeroed.
    static void InitOcrResult(OCR_AreaInfo& area);
    static void DeleteOcrResult(OCR_AreaInfo& area);
    static void MakeIvraImageInfo(OCR_ImageInfo& image, const tagMOCR_INFORMATION* lpData);
    static void MakeIvraRectInfo(OCR_RectInfo& rect, const tagMOCR_INFORMATION* lpData);
    static void Parameter_Check_OcrDecoder(const tagMOCR_INFORMATION* lpData);
    // Appends the recognised characters of the area, blanks left out. The area is outside input:
    // every record must lie within the area's size and the bytes the recogniser wrote, else 253.
    static void GetDecodeResult_OcrDecoder(const OCR_AreaInfo& area, CMocrString& str);
    // The dictionary file: the bare name (after the registry's Program Files folder, which this
    // platform never names) when it exists, else the name beside the code-line decoder.
    static void GetFilenameWithCurrentPath(const char* name, char* path, size_t size);
    // A window under 2 pixels wide or high: it is not read, as one outside the image is not.
    static bool IsDegenerateWindow(const OCR_RectInfo& rect);

private:
    IVRA_DIC_INIT_BASE m_lpfnDic_Init_Base = nullptr;
    IVRA_DIC_TERM m_lpfnDic_Term = nullptr;
    IVRA_DIC_READ_BASE m_lpfnDic_Read_Base = nullptr;
    IVRA_DIC_NUM m_lpfnDic_Num = nullptr;
    IVRA_DIC_CODE m_lpfnDic_Code = nullptr;
    IVRA_DIC_SET_REC_CODE m_lpfnDic_Set_Rec_Code = nullptr;
    IVRA_DIC_ADD_REC_CODE m_lpfnDic_Add_Rec_Code = nullptr;
    IVRA_DIC_SET_ALL_REC_CODE m_lpfnDic_Set_All_Rec_Code = nullptr;
    IVRA_DIC_DELETE_REC_CODE m_lpfnDic_Delete_Rec_Code = nullptr;
    IVRA_DIC_GET_REC_CODE m_lpfnDic_Get_Rec_Code = nullptr;
    IVRA_INIT m_lpfnIvra_Init = nullptr;
    IVRA_TERM m_lpfnIvra_Term = nullptr;
    IVRA_RECOGNITION m_lpfnIvra_Recognition = nullptr;
    int m_nDicId;
    int m_bInit = 0;
    OCR_AreaInfo m_OcrArea{};
    HMODULE m_modNumRecog = nullptr;
    HMODULE m_modSegment = nullptr;
    HMODULE m_modTarnix = nullptr;
    uint16_t m_wRecMode = DEFAULT_REC_MODE;
};

// The engine adapter: binds the engine's functions and keeps its dictionary and recogniser.
class CLibOcrAccessor {
public:
    explicit CLibOcrAccessor(HMODULE module) : m_hModule(module) {}
    virtual ~CLibOcrAccessor() = default;
    CLibOcrAccessor(const CLibOcrAccessor&) = delete;
    CLibOcrAccessor& operator=(const CLibOcrAccessor&) = delete;

    HMODULE GetOcrModule() const { return m_hModule; }

    virtual void LoadModuleFunc() = 0;
    virtual bool IsModuleFuncLoaded() const = 0;
    virtual bool IsInitModule() const = 0;
    virtual void InitModule(const char* name) = 0;
    virtual void UnInitModule() = 0;
    virtual void Ocr_Batch_Start(tagMOCR_INFORMATION* lpData) = 0;
    virtual void Ocr_Batch_Main(tagMOCR_INFORMATION* lpData, OCR_AreaInfo& area, uint16_t mode) = 0;
    virtual void Ocr_Batch_End(tagMOCR_INFORMATION* lpData) = 0;
    virtual long GetDecodeTargetLength() = 0;
    virtual void GetDeocdeTarget(std::vector<uint8_t>& codes) = 0;
    virtual long SetDecodeTarget(const std::vector<uint8_t>& codes) = 0;
    virtual void ResetDecodeTarget() = 0;

protected:
    HMODULE m_hModule;
};

class CLibOcrAccessor_VODRA : public CLibOcrAccessor {
public:
    static constexpr const char* OCR_MODULE_NAME = "Glyvon.framework";

    explicit CLibOcrAccessor_VODRA(HMODULE module) : CLibOcrAccessor(module) {}
    // Ends a batch still open and releases the dictionary.
    ~CLibOcrAccessor_VODRA() override;

    void LoadModuleFunc() override;
    bool IsModuleFuncLoaded() const override;
    bool IsInitModule() const override { return m_dictionary != nullptr; }
    void InitModule(const char* name) override;
    void UnInitModule() override;
    void Ocr_Batch_Start(tagMOCR_INFORMATION* lpData) override;
    void Ocr_Batch_Main(tagMOCR_INFORMATION* lpData, OCR_AreaInfo& area, uint16_t mode) override;
    void Ocr_Batch_End(tagMOCR_INFORMATION* lpData) override;
    long GetDecodeTargetLength() override;
    void GetDeocdeTarget(std::vector<uint8_t>& codes) override;
    long SetDecodeTarget(const std::vector<uint8_t>& codes) override;
    void ResetDecodeTarget() override;

    bool IsInBatch() const { return m_recognizer != nullptr; }

private:
    VODRA_DIC_READ_BASE m_lpfnVodra_dic_read_base = nullptr;
    VODRA_DIC_TERM m_lpfnVodra_dic_term = nullptr;
    VODRA_DIC_SET_REC_CODE m_lpfnVodra_dic_set_rec_code = nullptr;
    VODRA_DIC_SET_ALL_REC_CODE m_lpfnVodra_dic_set_all_rec_code = nullptr;
    VODRA_DIC_GET_REC_CODE m_lpfnVodra_dic_get_rec_code = nullptr;
    VODRA_INIT m_lpfnVodra_init = nullptr;
    VODRA_TERM m_lpfnVodra_term = nullptr;
    VODRA_RECOGNITION m_lpfnVodra_recognition = nullptr;
    DicObject* m_dictionary = nullptr;
    VodraHandle* m_recognizer = nullptr;
};

class COcrDecoder2 : public CDecoderBase {
public:
    // Loads the engine beside the code-line decoder and reads the dictionary with it; without the
    // engine, the fallback decoder is made with the same arguments.
    COcrDecoder2(int kind, const char* dictionaryName);
    ~COcrDecoder2() override;

    void Decode(tagMOCR_INFORMATION* lpData) override;
    void Decode_Before(tagMOCR_INFORMATION* lpData) override;
    void Decode_Main(tagMOCR_INFORMATION* lpData) override;
    void Parameter_Check(tagMOCR_INFORMATION* lpData) override;
    void GetDecodeResult(CMocrString& str, tagMOCR_INFORMATION* lpData) override;

    void LoadDictionary(const char* name);
    void Ocr_Batch_Start(tagMOCR_INFORMATION* lpData);
    void Ocr_Batch_Main(tagMOCR_INFORMATION* lpData);
    void Ocr_Batch_End(tagMOCR_INFORMATION* lpData);
    long GetDecodeTargetLength();
    void GetDeocdeTarget(std::vector<uint8_t>& codes);
    long SetDecodeTarget(const std::vector<uint8_t>& codes);
    void SetRecMode(uint16_t mode);
    uint16_t GetRecMode() const;
    void ResetDecodeTarget();

    // Whether the fallback reads in place of the engine.
    bool UsesFallback() const { return m_ivra != nullptr; }
    const OCR_AreaInfo& GetOcrArea() const { return m_OcrArea; }

private:
    CLibOcrAccessor& Accessor(const char* message);

    std::unique_ptr<COcrDecoder> m_ivra;
    std::unique_ptr<CLibOcrAccessor> m_ocr;
    uint16_t m_wRecMode = COcrDecoder::DEFAULT_REC_MODE;
    OCR_AreaInfo m_OcrArea{};
};
