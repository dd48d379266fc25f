#include "OcrDecoder.h"

#include "Failure.h"

#include <new>

namespace {

constexpr int kVodraSuccess = 0;
constexpr int kVodraNoCharacter = 31689;

template <class Function> void Bind(HMODULE module, Function& function, const char* name) {
    function = reinterpret_cast<Function>(GetProcAddress(module, name));
}

} // namespace

// The engine adapter.

CLibOcrAccessor_VODRA::~CLibOcrAccessor_VODRA() {
    if (m_recognizer != nullptr && m_lpfnVodra_term != nullptr)
        m_lpfnVodra_term(m_recognizer);
    m_recognizer = nullptr;
    if (m_dictionary != nullptr && m_lpfnVodra_dic_term != nullptr)
        m_lpfnVodra_dic_term(&m_dictionary);
}

void CLibOcrAccessor_VODRA::LoadModuleFunc() {
    Bind(m_hModule, m_lpfnVodra_dic_read_base, "Vodra_dic_read_base");
    Bind(m_hModule, m_lpfnVodra_dic_term, "Vodra_dic_term");
    Bind(m_hModule, m_lpfnVodra_dic_set_rec_code, "Vodra_dic_set_rec_code");
    Bind(m_hModule, m_lpfnVodra_dic_set_all_rec_code, "Vodra_dic_set_all_rec_code");
    Bind(m_hModule, m_lpfnVodra_dic_get_rec_code, "Vodra_dic_get_rec_code");
    Bind(m_hModule, m_lpfnVodra_init, "Vodra_init");
    Bind(m_hModule, m_lpfnVodra_term, "Vodra_term");
    Bind(m_hModule, m_lpfnVodra_recognition, "Vodra_recognition");
    if (!IsModuleFuncLoaded())
        MOCR_RAISE(mocr::kLoadFailed, "CLibOcrAccessor_VODRA::LoadModuleFunc() IsModuleFuncLoaded() == FALSE");
}

bool CLibOcrAccessor_VODRA::IsModuleFuncLoaded() const {
    return m_lpfnVodra_dic_read_base && m_lpfnVodra_dic_term && m_lpfnVodra_dic_set_rec_code &&
           m_lpfnVodra_dic_set_all_rec_code && m_lpfnVodra_dic_get_rec_code && m_lpfnVodra_init && m_lpfnVodra_term &&
           m_lpfnVodra_recognition;
}

void CLibOcrAccessor_VODRA::InitModule(const char* name) {
    if (IsInitModule())
        return;
    char path[1024];
    COcrDecoder::GetFilenameWithCurrentPath(name, path, sizeof path);
    const int result = m_lpfnVodra_dic_read_base(path, &m_dictionary);
    if (result != kVodraSuccess)
        MOCR_RAISE(result, "CLibOcrAccessor_VODRA::InitModule() m_lpfnVodra_dic_read_base() failed");
}

void CLibOcrAccessor_VODRA::UnInitModule() {
    if (!IsInitModule())
        return;
    const int result = m_lpfnVodra_dic_term(&m_dictionary);
    if (result != kVodraSuccess)
        MOCR_RAISE(result, "CLibOcrAccessor_VODRA::UnInitModule() m_lpfnVodra_dic_term() failed");
}

void CLibOcrAccessor_VODRA::Ocr_Batch_Start(tagMOCR_INFORMATION* lpData) {
    Ocr_Batch_End(lpData);
    m_recognizer = m_lpfnVodra_init(m_dictionary);
    if (m_recognizer == nullptr)
        MOCR_RAISE(mocr::kEngineFailed, "CLibOcrAccessor_VODRA::Ocr_Batch_Start() m_lpfnVodra_init() failed");
}

void CLibOcrAccessor_VODRA::Ocr_Batch_Main(tagMOCR_INFORMATION* lpData, OCR_AreaInfo& area, uint16_t mode) {
    OCR_ImageInfo image{};
    COcrDecoder::MakeIvraImageInfo(image, lpData);
    OCR_RectInfo rect{};
    COcrDecoder::MakeIvraRectInfo(rect, lpData);
    mocr::Trace().TraceLog("rectinfo.origin_x = %d, rectinfo.origin_y = %d, rectinfo.rect_w = %d, rectinfo.rect_h = %d",
                           rect.origin_x, rect.origin_y, rect.rect_w, rect.rect_h);
    if (COcrDecoder::IsDegenerateWindow(rect)) {
        mocr::Trace().TraceLog("CLibOcrAccessor_VODRA::Ocr_Batch_Main() window under 2 pixels not read");
        return;
    }
    // The written size bounds what the result's reader takes from the area.
    const int result = m_lpfnVodra_recognition(m_recognizer, &image, &rect, area.buffer, area.size, &area.used, 0,
                                               mode, nullptr);
    if (result == kVodraSuccess || result == kVodraNoCharacter)
        return;
    try {
        Ocr_Batch_End(lpData);
    } catch (CMrlException* failure) {
        delete failure;
    }
    MOCR_RAISE(result, "CLibOcrAccessor_VODRA::Ocr_Batch_Main() failed");
}

void CLibOcrAccessor_VODRA::Ocr_Batch_End(tagMOCR_INFORMATION*) {
    if (m_recognizer == nullptr)
        return;
    const int result = m_lpfnVodra_term(m_recognizer);
    // The engine frees the handle whatever it answers.
    m_recognizer = nullptr;
    if (result != kVodraSuccess)
        MOCR_RAISE(result, "CLibOcrAccessor_VODRA::Ocr_Batch_End (nError != VODRA_SUCCESS)");
}

long CLibOcrAccessor_VODRA::GetDecodeTargetLength() {
    if (!IsInitModule())
        MOCR_RAISE(mocr::kNotLoaded, "CLibOcrAccessor_VODRA::GetDecodeTargetLength() !IsInitModule()");
    uint16_t* table = nullptr;
    return m_lpfnVodra_dic_get_rec_code(m_recognizer, &table);
}

void CLibOcrAccessor_VODRA::GetDeocdeTarget(std::vector<uint8_t>& codes) {
    if (!IsInitModule())
        MOCR_RAISE(mocr::kNotLoaded, "CLibOcrAccessor_VODRA::GetDeocdeTarget() !IsInitModule()");
    codes.clear();
    uint16_t* table = nullptr;
    const int count = m_lpfnVodra_dic_get_rec_code(m_recognizer, &table);
    for (int i = 0; table != nullptr && i < count; ++i)
        codes.push_back(static_cast<uint8_t>(table[i] - COcrDecoder::JIS_HEADER));
}

long CLibOcrAccessor_VODRA::SetDecodeTarget(const std::vector<uint8_t>& codes) {
    if (!IsInitModule())
        MOCR_RAISE(mocr::kNotLoaded, "CLibOcrAccessor_VODRA::SetDecodeTarget() !IsInitModule()");
    std::vector<uint16_t> table;
    try {
        table.resize(codes.size());
    } catch (const std::bad_alloc&) {
        MOCR_RAISE(mocr::kInvalid, "CLibOcrAccessor_VODRA::SetDecodeTarget() lpcodetbl == NULL");
    }
    for (size_t i = 0; i < codes.size(); ++i)
        table[i] = static_cast<uint16_t>(codes[i] + COcrDecoder::JIS_HEADER);
    const int result = m_lpfnVodra_dic_set_rec_code(m_recognizer, table.data(), static_cast<int>(table.size()));
    if (result < 0)
        MOCR_RAISE(result, "CLibOcrAccessor_VODRA::SetDecodeTarget() nRet < 0");
    const long length = GetDecodeTargetLength();
    if (static_cast<long>(codes.size()) != length)
        MOCR_RAISE(mocr::kResultFailed, "CLibOcrAccessor_VODRA::SetDecodeTarget() targetSize != GetDecodeTargetLength()");
    return length;
}

void CLibOcrAccessor_VODRA::ResetDecodeTarget() {
    if (m_recognizer == nullptr)
        return;
    if (m_lpfnVodra_dic_set_all_rec_code(m_recognizer) != kVodraSuccess)
        MOCR_RAISE(mocr::kEngineFailed, "COcrDecoder::ResetDecodeTarget n != VODRA_SUCCESS");
}

// The OCR decoder.

COcrDecoder2::COcrDecoder2(int kind, const char* dictionaryName) {
    try {
        LoadModule(CLibOcrAccessor_VODRA::OCR_MODULE_NAME);
    } catch (CMrlException* failure) {
        delete failure;
    }
    try {
        if (IsModuleLoaded())
            m_ocr = std::make_unique<CLibOcrAccessor_VODRA>(m_Module);
        else
            m_ivra = std::make_unique<COcrDecoder>(kind, dictionaryName);
    } catch (const std::bad_alloc&) {
        UnloadModule();
        MOCR_RAISE(mocr::kNoMemory, "COcrDecoder2::COcrDecoder2() bad alloc");
    }
    if (m_ocr) {
        m_ocr->LoadModuleFunc();
        m_ocr->InitModule(dictionaryName);
        COcrDecoder::InitOcrResult(m_OcrArea);
    }
}

COcrDecoder2::~COcrDecoder2() {
    m_ivra.reset();
    if (m_ocr) {
        COcrDecoder::DeleteOcrResult(m_OcrArea);
        try {
            m_ocr->Ocr_Batch_End(nullptr);
        } catch (CMrlException* failure) {
            delete failure;
        }
        try {
            m_ocr->UnInitModule();
        } catch (CMrlException* failure) {
            delete failure;
        }
        m_ocr.reset();
        UnloadModule();
    }
}

CLibOcrAccessor& COcrDecoder2::Accessor(const char* message) {
    if (!m_ocr)
        MOCR_RAISE(mocr::kNotLoaded, "%s", message);
    return *m_ocr;
}

void COcrDecoder2::Decode(tagMOCR_INFORMATION* lpData) {
    if (m_ivra) {
        m_ivra->Decode(lpData);
        return;
    }
    CDecoderBase::Decode(lpData);
}

void COcrDecoder2::Decode_Before(tagMOCR_INFORMATION* lpData) {
    if (m_ivra)
        MOCR_RAISE(mocr::kResultFailed, "COcrDecoder2::Decode_Before m_ivra != NULL");
    CDecoderBase::Decode_Before(lpData);
    if (!Accessor("COcrDecoder2::Decode_Before !m_ocr->IsModuleFuncLoaded()").IsModuleFuncLoaded())
        MOCR_RAISE(mocr::kNotLoaded, "COcrDecoder2::Decode_Before !m_ocr->IsModuleFuncLoaded()");
}

void COcrDecoder2::Decode_Main(tagMOCR_INFORMATION* lpData) {
    if (m_ivra)
        MOCR_RAISE(mocr::kResultFailed, "COcrDecoder2::Decode_Main m_ivra != NULL");
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder2::Decode_Main lpData==NULL");
    CLibOcrAccessor& ocr = Accessor("COcrDecoder2::Decode_Main No ocr object");
    COcrDecoder::InitOcrResult(m_OcrArea);
    ocr.Ocr_Batch_Start(lpData);
    ocr.Ocr_Batch_Main(lpData, m_OcrArea, m_wRecMode);
    ocr.Ocr_Batch_End(lpData);
}

void COcrDecoder2::Parameter_Check(tagMOCR_INFORMATION* lpData) {
    if (m_ivra) {
        m_ivra->Parameter_Check(lpData);
        return;
    }
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder2::Parameter_Check lpData==NULL");
    CDecoderBase::Parameter_Check(lpData);
    COcrDecoder::Parameter_Check_OcrDecoder(lpData);
}

void COcrDecoder2::GetDecodeResult(CMocrString& str, tagMOCR_INFORMATION* lpData) {
    if (m_ivra) {
        m_ivra->GetDecodeResult(str, lpData);
        return;
    }
    if (m_OcrArea.buffer == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder2::GetDecodeResult addr==NULL");
    COcrDecoder::GetDecodeResult_OcrDecoder(m_OcrArea, str);
}

void COcrDecoder2::LoadDictionary(const char* name) {
    if (m_ivra) {
        m_ivra->LoadDictionary(name);
        return;
    }
    CLibOcrAccessor& ocr = Accessor("COcrDecoder2::LoadDictionary() No ocr object");
    ocr.UnInitModule();
    ocr.InitModule(name);
    COcrDecoder::InitOcrResult(m_OcrArea);
}

void COcrDecoder2::Ocr_Batch_Start(tagMOCR_INFORMATION* lpData) {
    if (m_ivra) {
        m_ivra->Ocr_Batch_Start(lpData);
        return;
    }
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder2::Ocr_Batch_Start lpData == NULL");
    Decode_Before(lpData);
    m_ocr->Ocr_Batch_Start(lpData);
}

void COcrDecoder2::Ocr_Batch_Main(tagMOCR_INFORMATION* lpData) {
    if (m_ivra) {
        m_ivra->Ocr_Batch_Main(lpData);
        return;
    }
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Ocr_Batch_Main lpData == NULL");
    try {
        Decode_Before(lpData);
    } catch (CMrlException*) {
        // A refused window ends the batch as a failed recognition does: a batch left open keeps its
        // recogniser, and every later decode would fail to exchange the dictionary.
        try {
            if (m_ocr)
                m_ocr->Ocr_Batch_End(lpData);
        } catch (CMrlException* failure) {
            delete failure;
        }
        throw;
    }
    COcrDecoder::InitOcrResult(m_OcrArea);
    m_ocr->Ocr_Batch_Main(lpData, m_OcrArea, m_wRecMode);
}

void COcrDecoder2::Ocr_Batch_End(tagMOCR_INFORMATION* lpData) {
    if (m_ivra) {
        m_ivra->Ocr_Batch_End(lpData);
        return;
    }
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Ocr_Batch_End lpData == NULL");
    Decode_Before(lpData);
    m_ocr->Ocr_Batch_End(lpData);
}

long COcrDecoder2::GetDecodeTargetLength() {
    if (m_ivra)
        return m_ivra->GetDecodeTargetLength();
    return Accessor("CLibOcrAccessor_VODRA::GetDecodeTargetLength() !IsInitModule()").GetDecodeTargetLength();
}

void COcrDecoder2::GetDeocdeTarget(std::vector<uint8_t>& codes) {
    if (m_ivra) {
        m_ivra->GetDeocdeTarget(codes);
        return;
    }
    Accessor("CLibOcrAccessor_VODRA::GetDeocdeTarget() !IsInitModule()").GetDeocdeTarget(codes);
}

long COcrDecoder2::SetDecodeTarget(const std::vector<uint8_t>& codes) {
    if (m_ivra)
        return m_ivra->SetDecodeTarget(codes);
    return Accessor("CLibOcrAccessor_VODRA::SetDecodeTarget() !IsInitModule()").SetDecodeTarget(codes);
}

void COcrDecoder2::SetRecMode(uint16_t mode) {
    if (m_ivra) {
        m_ivra->SetRecMode(mode);
        return;
    }
    m_wRecMode = mode;
}

uint16_t COcrDecoder2::GetRecMode() const {
    return m_ivra ? m_ivra->GetRecMode() : m_wRecMode;
}

void COcrDecoder2::ResetDecodeTarget() {
    if (m_ivra) {
        m_ivra->ResetDecodeTarget();
        return;
    }
    Accessor("COcrDecoder::ResetDecodeTarget n != VODRA_SUCCESS").ResetDecodeTarget();
}
