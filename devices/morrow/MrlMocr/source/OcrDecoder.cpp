#include "OcrDecoder.h"

#include "Failure.h"
#include "MrlShared/Reg.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kRegOpenedExistingKey = 2;
constexpr DWORD kRegSz = 1;
constexpr REGSAM kKeyRead = 0x20019;
constexpr size_t kPathSize = 1024;

const char kIvraModule[] = "ivra.framework";
const char kSegmentModule[] = "segment.framework";
const char kTarnixModule[] = "tarnix.framework";
const char kNumRecogModule[] = "numrecog.framework";

// A rectangle value in the recognisers' 32 bits: one beyond them stays beyond the picture.
int32_t Saturated32(__int128 value) {
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

uint16_t U16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

template <class Function> void Bind(HMODULE module, Function& function, const char* name) {
    function = reinterpret_cast<Function>(GetProcAddress(module, name));
}

} // namespace

COcrDecoder::COcrDecoder(int dicId, const char* dictionaryName) : m_nDicId(dicId) {
    try {
        LoadModule(nullptr);
        LoadModuleFunc();
        InitModule();
        LoadDictionary(dictionaryName);
        InitOcrResult(m_OcrArea);
    } catch (...) {
        // No destructor runs for a decoder that was never made: the identifier and the modules it
        // loaded are given back here, or every retry would keep another reference to each.
        DeleteOcrResult(m_OcrArea);
        try {
            UnInitModule();
        } catch (CMrlException* failure) {
            delete failure;
        }
        UnloadModule();
        for (HMODULE* module : {&m_modNumRecog, &m_modTarnix, &m_modSegment}) {
            if (*module != nullptr)
                FreeLibrary(*module);
            *module = nullptr;
        }
        throw;
    }
}

COcrDecoder::~COcrDecoder() {
    DeleteOcrResult(m_OcrArea);
    try {
        UnInitModule();
    } catch (CMrlException* failure) {
        delete failure;
    }
    UnloadModule();
}

void COcrDecoder::LoadModule(const char*) {
    CDecoderBase::LoadModule(kSegmentModule, m_modSegment);
    CDecoderBase::LoadModule(kTarnixModule, m_modTarnix);
    CDecoderBase::LoadModule(kNumRecogModule, m_modNumRecog);
    CDecoderBase::LoadModule(kIvraModule, m_Module);
}

bool COcrDecoder::IsModuleLoaded() const {
    return m_modSegment != nullptr && m_modTarnix != nullptr && m_modNumRecog != nullptr &&
           CDecoderBase::IsModuleLoaded();
}

void COcrDecoder::LoadModuleFunc() {
    Bind(m_Module, m_lpfnDic_Init_Base, "ivra_dic_init_base");
    Bind(m_Module, m_lpfnDic_Term, "ivra_dic_term");
    Bind(m_Module, m_lpfnDic_Read_Base, "ivra_dic_read_base");
    Bind(m_Module, m_lpfnDic_Num, "ivra_dic_num");
    Bind(m_Module, m_lpfnDic_Code, "ivra_dic_code");
    Bind(m_Module, m_lpfnDic_Set_Rec_Code, "ivra_dic_set_rec_code");
    Bind(m_Module, m_lpfnDic_Add_Rec_Code, "ivra_dic_add_rec_code");
    Bind(m_Module, m_lpfnDic_Set_All_Rec_Code, "ivra_dic_set_all_rec_code");
    Bind(m_Module, m_lpfnDic_Delete_Rec_Code, "ivra_dic_delete_rec_code");
    Bind(m_Module, m_lpfnDic_Get_Rec_Code, "ivra_dic_get_rec_code");
    Bind(m_Module, m_lpfnIvra_Init, "ivra_init");
    Bind(m_Module, m_lpfnIvra_Term, "ivra_term");
    Bind(m_Module, m_lpfnIvra_Recognition, "ivra_recognition");
    if (!IsModuleFuncLoaded())
        MOCR_RAISE(mocr::kLoadFailed, "COcrDecoder::LoadModuleFunc() this->IsModuleFuncLoaded() == FALSE");
}

bool COcrDecoder::IsModuleFuncLoaded() const {
    return m_lpfnDic_Init_Base && m_lpfnDic_Term && m_lpfnDic_Read_Base && m_lpfnDic_Num && m_lpfnDic_Code &&
           m_lpfnDic_Set_Rec_Code && m_lpfnDic_Add_Rec_Code && m_lpfnDic_Set_All_Rec_Code &&
           m_lpfnDic_Delete_Rec_Code && m_lpfnDic_Get_Rec_Code && m_lpfnIvra_Init && m_lpfnIvra_Term &&
           m_lpfnIvra_Recognition;
}

void COcrDecoder::InitModule() {
    if (IsInitModule())
        return;
    const int result = m_lpfnDic_Init_Base(m_nDicId);
    if (result != IVRA_SUCCESS)
        MOCR_RAISE(result, "COcrDecoder::InitModule() this->m_lpfnDic_Init_Base(this->m_nDicId) != IVRA_SUCCESS");
    m_bInit = 1;
}

void COcrDecoder::UnInitModule() {
    if (!IsInitModule())
        return;
    const int result = m_lpfnDic_Term(m_nDicId);
    if (result != IVRA_SUCCESS)
        MOCR_RAISE(result, "COcrDecoder::UnInitModule() this->m_lpfnIvra_Term() failed");
    m_bInit = 0;
}

void COcrDecoder::GetFilenameWithCurrentPath(const char* name, char* path, size_t size) {
    if (name == nullptr)
        MOCR_RAISE(mocr::kInvalid, "GetFilenameWithCurrentPath filename==NULL");
    char prefix[kPathSize] = "";
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0, kKeyRead,
                       nullptr, &key, &disposition) == ERROR_SUCCESS) {
        char value[kPathSize] = "";
        DWORD type = 0, length = sizeof value - 1;
        if (disposition == kRegOpenedExistingKey &&
            RegQueryValueEx(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &length) ==
                ERROR_SUCCESS &&
            type == kRegSz) {
            value[sizeof value - 1] = '\0';
            std::snprintf(prefix, sizeof prefix, "%s\\Morrow\\Shared Files\\", value);
        }
        RegCloseKey(key);
    }
    std::snprintf(path, size, "%s%s", prefix, name);
    if (PathFileExists(path))
        return;
    char folder[kPathSize];
    if (CDecoderBase::ModuleFolder(folder, sizeof folder) && std::strlen(folder) + std::strlen(name) < size)
        std::snprintf(path, size, "%s%s", folder, name);
}

void COcrDecoder::LoadDictionary(const char* name) {
    char path[kPathSize];
    GetFilenameWithCurrentPath(name, path, sizeof path);
    const int result = m_lpfnDic_Read_Base(path, m_nDicId);
    if (result != IVRA_SUCCESS)
        MOCR_RAISE(result, "COcrDecoder::LoadDictionary() this->m_lpfnDic_Read_Base(ach, this->m_nDicId) failed");
}

void COcrDecoder::InitOcrResult(OCR_AreaInfo& area) {
    // The area is all zeros but for what the last recognition said it wrote: only that is cleared
    // again (all of it when nothing was said, for a new area, or when the figure falls short of
    // the header, which would leave an earlier result readable).
    uint64_t dirty = OCR_AREA_SIZE;
    if (area.buffer == nullptr)
        area.buffer = new uint8_t[OCR_AREA_SIZE];
    else if (area.size == OCR_AREA_SIZE && area.used >= ocrof::kAreaHeader && area.used <= OCR_AREA_SIZE)
        dirty = area.used;
    std::memset(area.buffer, 0, dirty);
    area.used = 0;
    area.size = OCR_AREA_SIZE;
}

void COcrDecoder::DeleteOcrResult(OCR_AreaInfo& area) {
    delete[] area.buffer;
    area = OCR_AreaInfo{};
}

void COcrDecoder::MakeIvraImageInfo(OCR_ImageInfo& image, const tagMOCR_INFORMATION* lpData) {
    image.pixels = lpData->Ocr.lpImage;
    image.row_bytes = static_cast<int32_t>(lpData->Ocr.lSync);
    image.width = static_cast<int32_t>(lpData->Ocr.lWidth);
    image.height = static_cast<int32_t>(lpData->Ocr.lHeight);
    image.resolution = static_cast<int32_t>(lpData->Ocr.lResolution);
}

void COcrDecoder::MakeIvraRectInfo(OCR_RectInfo& rect, const tagMOCR_INFORMATION* lpData) {
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::MakeIvraRectInfo lpData ==NULL");
    const tagMOCR_RECT& r = lpData->Ocr.rect;
    rect.origin_x = Saturated32(r.left);
    rect.origin_y = Saturated32(r.top);
    rect.rect_w = Saturated32(static_cast<__int128>(r.right) - r.left - 1);
    rect.rect_h = Saturated32(static_cast<__int128>(r.bottom) - r.top - 1);
}

bool COcrDecoder::IsDegenerateWindow(const OCR_RectInfo& rect) {
    return rect.rect_w < 1 || rect.rect_h < 1;
}

void COcrDecoder::Parameter_Check(tagMOCR_INFORMATION* lpData) {
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Parameter_Check lpData==NULL");
    CDecoderBase::Parameter_Check(lpData);
    Parameter_Check_OcrDecoder(lpData);
}

void COcrDecoder::Parameter_Check_OcrDecoder(const tagMOCR_INFORMATION* lpData) {
    const MOCR_OCRDATA& ocr = lpData->Ocr;
    if (ocr.dwSize != sizeof(MOCR_OCRDATA))
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Parameter_Check lpData->Ocr.dwSize != sizeof(MOCR_OCRDATA)");
    if (ocr.lWidth <= 0)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Parameter_Check lpData->Ocr.lWidth <= 0");
    if (ocr.lHeight <= 0)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Parameter_Check lpData->Ocr.lHeight <= 0");
    if (ocr.lSync <= 0)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Parameter_Check lpData->Ocr.lSync <= 0");
    if (ocr.lBps != 1 || ocr.lSpp != 1)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Parameter_Check (lpData->Ocr.lBps != 1) || (lpData->Ocr.lSpp != 1)");
    // The width is positive here; rounded up without the sum that overflows at the widest.
    const long lTrueSync = ocr.lWidth / 8 + (ocr.lWidth % 8 != 0);
    if (ocr.lSync != lTrueSync)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Parameter_Check (lpData->Ocr.lSync != lTrueSync)");
    if (ocr.lpImage == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Parameter_Check lpData->Ocr.lpImage == NULL");
    if (ocr.rect.bottom <= 0 || ocr.rect.top <= 0)
        MOCR_RAISE(mocr::kInvalid,
                   "COcrDecoder::Parameter_Check (lpData->Ocr.rect.bottom <= 0) || (lpData->Ocr.rect.top <= 0)");
}

void COcrDecoder::Decode_Before(tagMOCR_INFORMATION* lpData) {
    CDecoderBase::Decode_Before(lpData);
    if (!IsModuleFuncLoaded())
        MOCR_RAISE(mocr::kNotLoaded, "COcrDecoder::Decode_Before this->IsModuleFuncLoaded() == FALSE");
}

void COcrDecoder::Ocr_Batch_Start(tagMOCR_INFORMATION* lpData) {
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Ocr_Batch_Start lpData == NULL");
    Decode_Before(lpData);
    OCR_ImageInfo image{};
    MakeIvraImageInfo(image, lpData);
    const int result = m_lpfnIvra_Init(&image);
    if (result != IVRA_SUCCESS)
        MOCR_RAISE(result, "COcrDecoder::Decode_Main this->m_lpfnIvra_Init fail");
}

void COcrDecoder::Ocr_Batch_Main(tagMOCR_INFORMATION* lpData) {
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Ocr_Batch_Main lpData == NULL");
    Decode_Before(lpData);
    InitOcrResult(m_OcrArea);
    OCR_RectInfo rect{};
    MakeIvraRectInfo(rect, lpData);
    mocr::Trace().TraceLog("rectinfo.origin_x = %d, rectinfo.origin_y = %d, rectinfo.rect_w = %d, rectinfo.rect_h = %d",
                           rect.origin_x, rect.origin_y, rect.rect_w, rect.rect_h);
    if (IsDegenerateWindow(rect)) {
        mocr::Trace().TraceLog("COcrDecoder::Ocr_Batch_Main window under 2 pixels not read");
        return;
    }
    const int result = m_lpfnIvra_Recognition(&rect, &m_OcrArea, 0, m_wRecMode, nullptr, m_nDicId);
    if (result != IVRA_SUCCESS)
        OnIvraRecognition_Fail(result);
}

void COcrDecoder::OnIvraRecognition_Fail(int code) {
    if (code == IVRA_SUCCESS || code == IVRA_NO_CHARACTER)
        return;
    MOCR_RAISE(code, "COcrDecoder::OnIvraRecognition_Fail error");
}

void COcrDecoder::Ocr_Batch_End(tagMOCR_INFORMATION* lpData) {
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Ocr_Batch_End lpData == NULL");
    Decode_Before(lpData);
    const int result = m_lpfnIvra_Term();
    if (result != IVRA_SUCCESS && result != IVRA_E_NO_INIT)
        MOCR_RAISE(result, "COcrDecoder::Ocr_Batch_End (nErr != IVRA_SUCCESS) && (nErr != IVRA_E_NO_INIT)");
}

void COcrDecoder::Decode_Main(tagMOCR_INFORMATION* lpData) {
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::Decode_Main lpData==NULL");
    InitOcrResult(m_OcrArea);
    OCR_ImageInfo image{};
    MakeIvraImageInfo(image, lpData);
    const int init = m_lpfnIvra_Init(&image);
    if (init != IVRA_SUCCESS)
        MOCR_RAISE(init, "COcrDecoder::Decode_Main this->m_lpfnIvra_Init fail");
    OCR_RectInfo rect{};
    MakeIvraRectInfo(rect, lpData);
    mocr::Trace().TraceLog("rectinfo.origin_x = %d, rectinfo.origin_y = %d, rectinfo.rect_w = %d, rectinfo.rect_h = %d",
                           rect.origin_x, rect.origin_y, rect.rect_w, rect.rect_h);
    const int result = m_lpfnIvra_Recognition(&rect, &m_OcrArea, 0, m_wRecMode, nullptr, m_nDicId);
    m_lpfnIvra_Term();
    OnIvraRecognition_Fail(result);
}

long COcrDecoder::GetDecodeTargetLength() {
    if (!IsInitModule())
        MOCR_RAISE(mocr::kNotLoaded, "COcrDecoder::GetDecodeTargetLength() this->IsInitModule() == FALSE");
    uint16_t* table = nullptr;
    return m_lpfnDic_Get_Rec_Code(&table, m_nDicId);
}

void COcrDecoder::GetDeocdeTarget(std::vector<uint8_t>& codes) {
    if (!IsInitModule())
        MOCR_RAISE(mocr::kNotLoaded, "COcrDecoder::GetDeocdeTarget() this->IsInitModule() == FALSE");
    codes.clear();
    uint16_t* table = nullptr;
    const int count = m_lpfnDic_Get_Rec_Code(&table, m_nDicId);
    for (int i = 0; table != nullptr && i < count; ++i)
        codes.push_back(static_cast<uint8_t>(table[i] - JIS_HEADER));
}

long COcrDecoder::SetDecodeTarget(const std::vector<uint8_t>& codes) {
    if (!IsInitModule())
        MOCR_RAISE(mocr::kNotLoaded, "COcrDecoder::SetDecodeTarget this->IsInitModule() == FALSE");
    std::vector<uint16_t> table(codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        table[i] = static_cast<uint16_t>(codes[i] + JIS_HEADER);
    const int result = m_lpfnDic_Set_Rec_Code(table.data(), static_cast<int>(table.size()), m_nDicId);
    if (result < 0)
        MOCR_RAISE(result, "COcrDecoder::SetDecodeTarget nRet < 0");
    const long length = GetDecodeTargetLength();
    if (static_cast<long>(codes.size()) != length)
        MOCR_RAISE(mocr::kResultFailed, "COcrDecoder::SetDecodeTarget targetSize != this->GetDecodeTargetLength()");
    return length;
}

void COcrDecoder::ResetDecodeTarget() {
    if (m_lpfnDic_Set_All_Rec_Code(m_nDicId) != IVRA_SUCCESS)
        MOCR_RAISE(mocr::kEngineFailed, "COcrDecoder::ResetDecodeTarget n != IVRA_SUCCESS");
}

void COcrDecoder::GetDecodeResult(CMocrString& str, tagMOCR_INFORMATION*) {
    if (m_OcrArea.buffer == nullptr)
        MOCR_RAISE(mocr::kInvalid, "COcrDecoder::GetDecodeResult addr==NULL");
    GetDecodeResult_OcrDecoder(m_OcrArea, str);
}

void COcrDecoder::GetDecodeResult_OcrDecoder(const OCR_AreaInfo& area, CMocrString& str) {
    // What may be read: the area up to its size (at most the area's own 500000 bytes) and, when the
    // recogniser says how much it wrote, up to that.
    if (area.buffer == nullptr || area.used > area.size)
        MOCR_RAISE(mocr::kResultFailed, "COcrDecoder::GetDecodeResult_OcrDecoder result area out of range");
    uint64_t limit = area.size < OCR_AREA_SIZE ? area.size : OCR_AREA_SIZE;
    if (area.used != 0 && area.used < limit)
        limit = area.used;
    if (limit < ocrof::kAreaHeader)
        MOCR_RAISE(mocr::kResultFailed, "COcrDecoder::GetDecodeResult_OcrDecoder result area out of range");
    const uint8_t* buffer = area.buffer;
    const uint16_t lines = U16(buffer + ocrof::kAreaLines);
    const uint16_t candidates = U16(buffer + ocrof::kAreaCandidates);
    mocr::Trace().TraceLog("ocrof_area.rcg_lines = %d", lines);
    if (lines == 0)
        return;
    const uint64_t firstChar = ocrof::kAreaHeader + uint64_t(lines) * ocrof::kLineRecord;
    if (firstChar > limit)
        MOCR_RAISE(mocr::kResultFailed, "COcrDecoder::GetDecodeResult_OcrDecoder ocrof_line out of range");
    uint64_t chars = 0;
    for (uint16_t i = 0; i < lines; ++i) {
        const uint16_t elements = U16(buffer + ocrof::kAreaHeader + size_t(i) * ocrof::kLineRecord);
        mocr::Trace().TraceLog("ocrof_line.rcg_elements = %d", elements);
        chars += elements;
    }
    const uint64_t record = ocrof::kCharHeader + uint64_t(candidates) * ocrof::kCandidate;
    if (chars > (limit - firstChar) / record)
        MOCR_RAISE(mocr::kResultFailed, "COcrDecoder::GetDecodeResult_OcrDecoder ocrof_char out of range");
    const uint8_t* at = buffer + firstChar;
    for (uint64_t i = 0; i < chars; ++i, at += record) {
        mocr::Trace().TraceLog("ocrof_area.n_candidates = %d", candidates);
        tagMOCRCHARINFO info{};
        info.dwSize = sizeof(tagMOCRCHARINFO);
        const uint16_t x = U16(at + ocrof::kCharX), y = U16(at + ocrof::kCharY);
        info.rect.left = x;
        info.rect.top = y;
        info.rect.right = long(x) + U16(at + ocrof::kCharWidth);
        info.rect.bottom = long(y) + U16(at + ocrof::kCharHeight);
        for (uint16_t k = 0; k < candidates; ++k) {
            const uint8_t* candidate = at + ocrof::kCharHeader + size_t(k) * ocrof::kCandidate;
            const uint16_t code = U16(candidate), value = U16(candidate + 2);
            mocr::Trace().TraceLog("ocr_char_candidates.char_code = %d", code);
            if (k == 0 && code != ocrof::kBlank) {
                info.byFirst = static_cast<uint8_t>(code - JIS_HEADER);
                info.dwFirstConfidential = value;
            } else if (k == 1) {
                info.bySecond = static_cast<uint8_t>(code - JIS_HEADER);
                info.dwSecondConfidential = value;
            }
        }
        if (info.byFirst != 0)
            str.AddChar(info);
    }
}
