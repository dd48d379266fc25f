#include "MrlMocrDecoder.h"

#include "DebugOcr.h"
#include "Failure.h"
#include "MocrSequence.h"
#include "OcrDecoder.h"

#include <cstring>
#include <memory>

namespace {
const char* Bool(bool value) {
    return value ? "TRUE" : "FALSE";
}

unsigned Low32(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

// Runs a check; a failure with code 6 is the answer false, any other goes on to the caller.
template <class Check> bool Passes(Check check) {
    try {
        check();
        return true;
    } catch (CMrlException* e) {
        if (e->GetError() != mocr::kInvalid)
            throw;
        delete e;
        return false;
    }
}

// Runs an interface operation: a raised failure answers its code, anything else 255.
template <class Body> long Guard(Body body) {
    try {
        body();
        return 0;
    } catch (CMrlException* e) {
        const long code = e->GetError();
        delete e;
        return code;
    } catch (...) {
        return mocr::kUnknown;
    }
}
} // namespace

CMrlMocrDecoder::CMrlMocrDecoder() = default;

CMrlMocrDecoder::~CMrlMocrDecoder() {
    m_Result.Clear();
    m_MicrResult.Clear();
    m_OcrResult.Clear();
    m_Dictionary.Reset();
    m_InkEnhancer.Reset();
    m_OcrDecoder.Reset();
    m_MicrDecoder.Reset();
    m_Reg.Close();
}

void CMrlMocrDecoder::DeleteInstance() {
    delete this;
}

void CMrlMocrDecoder::Init() {
    Init_MicrDecoder();
    Init_OcrDecoder();
    Init_InkEnhancer();
    Init_Dictionary();
    m_Reg.Close();
    m_Reg.Create(HKEY_CURRENT_USER, "Software\\Morrow\\MrlMocr\\", nullptr, 0, 0xF003F, nullptr, nullptr);
}

void CMrlMocrDecoder::Init_MicrDecoder() {
    if (m_MicrDecoder)
        return;
    mocr::Trace().TraceLog("CMrlMocrDecoder::Init_MicrDecoder new CMicrDecoder2");
    m_MicrDecoder.Store(new CMicrDecoder2);
}

void CMrlMocrDecodeer_Torvel::Init_MicrDecoder() {
    if (m_MicrDecoder)
        return;
    mocr::Trace().TraceLog("CMrlMocrDecodeer_Torvel::Init_MicrDecoder new CMicrDecoder2_Torvel");
    m_MicrDecoder.Store(new CMicrDecoder2_Torvel);
}

void CMrlMocrDecoder_Quillan::Init_MicrDecoder() {
    if (m_MicrDecoder)
        return;
    mocr::Trace().TraceLog("CMrlMocrDecoder_Quillan::Init_MicrDecoder new CMicrDecoder2_Quillan");
    m_MicrDecoder.Store(new CMicrDecoder2_Quillan);
}

void CMrlMocrDecoder::Init_OcrDecoder() {
    if (m_OcrDecoder)
        return;
    mocr::Trace().TraceLog("CMrlMocrDecoder::Init_OcrDecoder new COcrDecoder2");
    m_OcrDecoder.Store(new COcrDecoder2(4, "micr.jpd"));
}

void CMrlMocrDecoder::Init_InkEnhancer() {
    if (m_InkEnhancer)
        return;
    mocr::Trace().TraceLog("CMrlMocrDecoder::Init_InkEnhancer new CMagneticInkEnhance");
    m_InkEnhancer.Store(new CMagneticIncEnhanceEx);
}

void CMrlMocrDecoder::Init_Dictionary() {
    if (m_Dictionary)
        return;
    mocr::Trace().TraceLog("CMrlMocrDecoder::Init_Dictionary new CMocrDictionary");
    auto dictionary = std::make_unique<CMocrDictionary>();
    char path[1024];
    CDecoderBase::FindFileBesideModule(GetDictionaryName(), path, sizeof path);
    mocr::Trace().TraceLog("Dictionary path : %s", path);
    dictionary->Init(path);
    m_Dictionary.Store(dictionary.release());
}

bool CMrlMocrDecoder::DebugSwitch(const char* name) {
    return m_Reg.GetDW(name, 0) != 0;
}

bool CMrlMocrDecoder::CanMicrPerform(tagMOCR_INFORMATION* lpInfo) {
    Init();
    if (!Passes([&] { m_MicrDecoder->Parameter_Check(lpInfo); }))
        return false;
    return lpInfo->mocrMode != 1;
}

void CMrlMocrDecoder::CheckOcrFields(const tagMOCR_INFORMATION& info) {
    const MOCR_OCRDATA& ocr = info.Ocr;
    if (ocr.dwSize != sizeof(MOCR_OCRDATA))
        MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::CanOcrPerform lpInfo->Ocr.dwSize != sizeof(MOCR_OCRDATA)");
    if (ocr.lWidth < 0)
        MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::CanOcrPerform lpInfo->Ocr.lWidth < 0");
    if (ocr.lHeight < 0)
        MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::CanOcrPerform lpInfo->Ocr.lHeight < 0");
    if (ocr.lSync < 0)
        MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::CanOcrPerform lpInfo->Ocr.lSync < 0");
    if (ocr.lpImage == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::CanOcrPerform lpInfo==NULL");
    if (ocr.lResolution < 0)
        MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::CanOcrPerform lpInfo->Ocr.lResolution < 0");
    const bool accepted = (ocr.lBps == 8 && (ocr.lSpp == 1 || ocr.lSpp == 3)) || (ocr.lBps == 1 && ocr.lSpp == 1);
    if (!accepted)
        MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::CanOcrPerform invalid color format");
}

bool CMrlMocrDecoder::CanOcrPerform(tagMOCR_INFORMATION* lpInfo) {
    Init();
    if (!Passes([&] { CheckOcrFields(*lpInfo); }))
        return false;
    return lpInfo->mocrMode != 2;
}

void CMrlMocrDecoder::TraceRecord(const tagMOCR_INFORMATION& info) {
    auto& t = mocr::Trace();
    t.TraceLog("info.dwSize : %d", static_cast<int>(info.dwSize));
    t.TraceLog("info.lFont : %ld", info.lFont);
    t.TraceLog("info.dwFlag : %d", static_cast<int>(info.dwFlag));
    t.TraceLog("info.lPlurarity : %ld", info.lPlurarity);
    t.TraceLog("info.lSensitibity : %ld", info.lSensitibity);
    t.TraceLog("info.ocrContributionRate : %d", info.ocrContributionRate);
    t.TraceLog("info.mocrMode : %d", info.mocrMode);
    t.TraceLog("info.binMethod : %d", info.binMethod);
    t.TraceLog("info.binSlice : %d", info.binSlice);
    t.TraceLog("info.lReserve2 : %ld", info.lReserve2);
    t.TraceLog("info.bEnableSpace : %s", Bool(info.bEnableSpace == 1));
    const MOCR_MICRDATA& m = info.Micr;
    t.TraceLog("info.Micr.dwSize : %d", static_cast<int>(m.dwSize));
    t.TraceLog("info.Micr.lChannel : %ld", m.lChannel);
    t.TraceLog("info.Micr.lDataLength : %ld", m.lDataLength);
    t.TraceLog("info.Micr.lMicroMeterPerSample : %ld", m.lMicroMeterPerSample);
    t.TraceLog("info.Micr.lVersion : %ld", m.lVersion);
    t.TraceLog("info.Micr.lVoidMicroMeter : %ld", m.lVoidMicroMeter);
    t.TraceLog("info.Micr.lReserve1 : %ld", m.lReserve1);
    t.TraceLog("info.Micr.lReserve2 : %ld", m.lReserve2);
    t.TraceLog("info.Micr.lpData : %08x", Low32(m.lpData));
    const MOCR_OCRDATA& o = info.Ocr;
    t.TraceLog("info.Ocr.dwSize : %d", static_cast<int>(o.dwSize));
    t.TraceLog("info.Ocr.lWidth : %ld", o.lWidth);
    t.TraceLog("info.Ocr.lHeight : %ld", o.lHeight);
    t.TraceLog("info.Ocr.lSync : %ld", o.lSync);
    t.TraceLog("info.Ocr.lBps : %ld", o.lBps);
    t.TraceLog("info.Ocr.lSpp : %ld", o.lSpp);
    t.TraceLog("info.Ocr.lResolution : %ld", o.lResolution);
    t.TraceLog("info.Ocr.rect.top : %ld", o.rect.top);
    t.TraceLog("info.Ocr.rect.bottom : %ld", o.rect.bottom);
    t.TraceLog("info.Ocr.rect.left : %ld", o.rect.left);
    t.TraceLog("info.Ocr.rect.right : %ld", o.rect.right);
    t.TraceLog("info.Ocr.lReserve1 : %ld", o.lReserve1);
    t.TraceLog("info.Ocr.lReserve2 : %ld", o.lReserve2);
    t.TraceLog("info.Ocr.lpImage : %08x", Low32(o.lpImage));
}

void MocrSequence::MagneticIncBinarizeEx(const CMocrImage& grey, CMocrImage& binary, long method, long slice,
                                         const tagMOCR_RECT& rect, CMagneticIncEnhanceEx& enhancer) {
    if (grey.GetImageBps() != 8 || grey.GetImageSpp() != 1)
        MOCR_RAISE(mocr::kInvalid, "MagneticIncBinarize (graySrc.GetImageBps() != 8) || (graySrc.GetImageSpp() != 1)");
    enhancer.EnhanceBinaryEx(grey, binary, method, slice, rect);
}

void CMrlMocrDecoder::MakeOcrBinaryInfo(tagMOCR_INFORMATION* lpInfo, unsigned char*& buffer) {
    MOCR_OCRDATA& ocr = lpInfo->Ocr;
    tagMOCRIMAGEINFO info{};
    info.dwSize = sizeof(tagMOCRIMAGEINFO);
    info.lpImage = ocr.lpImage;
    info.lWidth = ocr.lWidth;
    info.lHeight = ocr.lHeight;
    info.lSync = ocr.lSync;
    info.lResolution = ocr.lResolution;
    info.lBps = ocr.lBps;
    info.lSpp = ocr.lSpp;
    const long slice = lpInfo->binSlice != 0 ? lpInfo->binSlice : (lpInfo->lFont == 7 ? 110 : 90);
    const long method = lpInfo->binMethod;
    CMocrImage binary;
    if (ocr.lBps == 8 && ocr.lSpp == 3) {
        CMocrImage colour;
        colour.Create(&info);
        CMocrImage grey;
        CColorToGray::Func(colour, grey);
        if (DebugSwitch("DebugOCR"))
            grey.SaveToBitmapFile(WriteResultLog::TempPath("DebugOcr_ColorToGray.bmp").c_str());
        MocrSequence::MagneticIncBinarizeEx(grey, binary, method, slice, ocr.rect, *m_InkEnhancer.Get());
    } else if (ocr.lBps == 8 && ocr.lSpp == 1) {
        CMocrImage grey;
        grey.Create(&info);
        MocrSequence::MagneticIncBinarizeEx(grey, binary, method, slice, ocr.rect, *m_InkEnhancer.Get());
    } else {
        binary.Create(&info);
    }
    if (lpInfo->lFont == 7) {
        binary.Inverse();
        binary.Fat(ocr.lResolution == 300 ? 4 : 2);
        binary.Inverse();
    }
    if (DebugSwitch("DebugOcr"))
        binary.SaveToBitmapFile(WriteResultLog::TempPath("DebugOcr_Data.bmp").c_str());
    size_t size = 0;
    binary.GetByteBoundaryImagePtr(nullptr, &size);
    buffer = new unsigned char[size > 0 ? size : 1]();
    binary.GetByteBoundaryImagePtr(buffer, &size);
    ocr.lSpp = 1;
    ocr.lBps = 1;
    ocr.lResolution = binary.GetResolution();
    ocr.lWidth = binary.GetWidth();
    ocr.lHeight = binary.GetHeight();
    ocr.lpImage = buffer;
    ocr.lSync = (binary.GetWidth() + 7) / 8;
}

long CMrlMocrDecoder::Decode(tagMOCR_INFORMATION* lpInfo) {
    mocr::Trace().TraceLog("CMrlMocrDecoder::Decode start");
    std::unique_ptr<unsigned char[]> image;
    const long code = Guard([&] {
        Init();
        if (lpInfo == nullptr)
            MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::Decode lpInfo == NULL");
        m_Result.Clear();
        m_MicrResult.Clear();
        m_OcrResult.Clear();
        tagMOCR_INFORMATION copy;
        std::memcpy(&copy, lpInfo, sizeof copy);
        TraceRecord(copy);
        const bool bMicr = CanMicrPerform(&copy);
        mocr::Trace().TraceLog("Micr : %s", Bool(bMicr));
        const bool bOcr = CanOcrPerform(&copy);
        mocr::Trace().TraceLog("Ocr : %s", Bool(bOcr));
        if (bOcr) {
            m_OcrDecoder->ResetDecodeTarget();
            if (copy.lFont == 7 || copy.lFont == 13) {
                m_OcrDecoder->LoadDictionary(copy.lFont == 7 ? "cmc7.jpd" : "micr.jpd");
                m_OcrDecoder->SetRecMode(272);
            }
            unsigned char* buffer = nullptr;
            try {
                MakeOcrBinaryInfo(&copy, buffer);
            } catch (...) {
                delete[] buffer;
                throw;
            }
            image.reset(buffer);
        }
        if (bOcr && bMicr) {
            mocr::Trace().TraceLog("Do Mocr");
            CMocrString judged;
            CMocrString micr;
            CMocrString ocr;
            MocrSequence::Mocr_SequenceForMarsk2(&copy, m_Result, *m_MicrDecoder.Get(), *m_OcrDecoder.Get(),
                                                 *m_Dictionary.Get(), judged, micr, ocr);
            m_MicrResult = micr;
            m_OcrResult = ocr;
            if (DebugSwitch("DebugOCR"))
                DebugOCR::DebugOcr(lpInfo, m_OcrResult);
        } else if (bOcr) {
            mocr::Trace().TraceLog("Do Ocr");
            MocrSequence::Ocr_GetResult(&copy, m_Result, *m_OcrDecoder.Get());
            // The interface hands out the symbols in their first written form, whatever form the
            // recognition dictionary gives them in.
            m_Result.ChangeSymbolType(0);
        } else if (bMicr) {
            mocr::Trace().TraceLog("Do Micr");
            MocrSequence::Micr_GetResult(lpInfo, m_Result, *m_MicrDecoder.Get());
        } else {
            MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::Decode (bMicr == FALSE) && (bOcr == FALSE)");
        }
        if (DebugSwitch("DebugResult"))
            WriteResultLog::WriteLastResultLog(m_MicrResult, m_OcrResult, m_Result);
        if (DebugSwitch("DebugAnswer")) {
            CMocrString converted = m_Result;
            const long resolution = lpInfo->Ocr.lResolution;
            const long offset = m_Dictionary->GetOffset(resolution);
            const long rate = m_Dictionary->GetRate(resolution);
            for (long i = 0; i < converted.GetLength(); ++i) {
                tagMOCRCHARINFO c = converted.GetChar(i);
                c.rect.left = MocrSequence::ConvertMicrPos2ImagePos(c.rect.left, lpInfo->Micr.lMicroMeterPerSample,
                                                                    resolution, lpInfo->Ocr.lWidth, offset, rate);
                c.rect.right = MocrSequence::ConvertMicrPos2ImagePos(c.rect.right, lpInfo->Micr.lMicroMeterPerSample,
                                                                     resolution, lpInfo->Ocr.lWidth, offset, rate);
                c.rect.top = lpInfo->Ocr.rect.top;
                c.rect.bottom = lpInfo->Ocr.rect.bottom;
                converted.Replace(c, i);
            }
            WriteResultLog::WriteAnswerLog(lpInfo, m_OcrResult, converted);
        }
    });
    image.reset();
    mocr::Trace().TraceLog("CMrlMocrDecoder::Decode end");
    return code;
}

long CMrlMocrDecoder::GetString(unsigned char* buffer, long& length, long candidate) {
    return GetString(buffer, length, candidate, Operation_Reject);
}

long CMrlMocrDecoder::GetString(unsigned char* buffer, long& length, long candidate, long operation) {
    return Guard([&] {
        Init();
        if (candidate < 0 || candidate >= 2)
            MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::GetString invalid candidate");
        const long required = m_Result.GetLength() + 1;
        if (buffer == nullptr) {
            length = required;
            return;
        }
        if (length < required)
            MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::GetString len < requirelen");
        if (candidate == 0)
            m_Result.GetFirstString(buffer, length, operation);
        else
            m_Result.GetSecondString(buffer, length, operation);
    });
}

long CMrlMocrDecoder::GetConfidential(unsigned int* buffer, long& length, long candidate) {
    return Guard([&] {
        Init();
        if (candidate < 0 || candidate >= 2)
            MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::GetConfidential invalid candidate");
        const long required = 4 * m_Result.GetLength();
        if (buffer == nullptr) {
            length = required;
            return;
        }
        if (length < required)
            MOCR_RAISE(mocr::kInvalid, "CMrlMocrDecoder::GetConfidential len < requirelen");
        if (required == 0)
            return;
        const long answer = candidate == 0 ? m_Result.GetFirstConfidential(buffer, length)
                                           : m_Result.GetSecondConfidential(buffer, length);
        if (answer != 0)
            MOCR_RAISE(answer, "CMrlMocrDecoder::GetConfidential len < requirelen");
    });
}
