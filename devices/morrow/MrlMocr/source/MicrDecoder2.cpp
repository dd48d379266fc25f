#include "MicrDecoder2.h"

#include "Failure.h"

#include <cstring>
#include <memory>
#include <new>

CMicrDecoder2::CMicrDecoder2() {
    try {
        LoadModule("MrlMicr.framework");
        LoadModuleFunc();
    } catch (...) {
        UnloadModule();
        throw;
    }
}

CMicrDecoder2::~CMicrDecoder2() {
    if (m_lpMicrModule != nullptr) {
        m_lpMicrModule->DeleteInstance();
        m_lpMicrModule = nullptr;
    }
    UnloadModule();
}

void CMicrDecoder2::LoadModuleFunc() {
    if (!IsModuleLoaded())
        MOCR_RAISE(mocr::kNoFactory, "CMicrDecoder2::LoadModuleFunc this->IsModuleLoaded() == FALSE");
    m_lpfnCreateMrlMicrInstance =
        reinterpret_cast<CreateInstanceFunc>(GetProcAddress(m_Module, "CreateMrlMicrInstance"));
    if (m_lpfnCreateMrlMicrInstance == nullptr)
        MOCR_RAISE(mocr::kNoFactory, "this->m_lpfnCreateMrlMicrInstance == NULL");
}

void CMicrDecoder2::Parameter_Check(tagMOCR_INFORMATION* lpData) {
    CDecoderBase::Parameter_Check(lpData);
    const MOCR_MICRDATA& micr = lpData->Micr;
    if (micr.dwSize != sizeof(MOCR_MICRDATA))
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder::Parameter_Check lpData->Micr.dwSize != sizeof(MOCR_MICRDATA)");
    if (static_cast<unsigned long>(micr.lVersion) > 1)
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder::Parameter_Check unknown struct version");
    if (micr.lDataLength <= 0)
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder::Parameter_Check lpData->Micr.lDataLength < 0");
    if (micr.lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder::Parameter_Check lpData->Micr.lpData == NULL");
    if (micr.lChannel <= 0)
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder::Parameter_Check lpData->Micr.lChannel < 0");
    if (micr.lMicroMeterPerSample <= 0)
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder::Parameter_Check lpData->Micr.lMicroMeterPerSample < 0");
}

void CMicrDecoder2::Decode_Before(tagMOCR_INFORMATION* lpData) {
    CDecoderBase::Decode_Before(lpData);
    if (m_lpMicrModule == nullptr)
        CreateMicrModule();
}

void CMicrDecoder2::CreateMicrModule() {
    if (m_lpMicrModule != nullptr)
        return;
    if (!IsModuleLoaded())
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder2::CreateMicrModule this->IsModuleLoaded() == FALSE");
    if (m_lpfnCreateMrlMicrInstance == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder2::CreateMicrModule m_lpfnCreateMrlMicrInstance == NULL");
    m_lpMicrModule = m_lpfnCreateMrlMicrInstance(0);
    if (m_lpMicrModule == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder2::CreateMicrModule this->m_lpMicrModule == NULL");
    char path[1024];
    FindFileBesideModule(GetDictionaryName(), path, sizeof path);
    mocr::Trace().TraceLog("Loading dictionary ... %s", path);
    if (!PathFileExists(path))
        MOCR_RAISE(mocr::kLoadFailed, "CMicrDecoder2::CreateMicrModule dictionary file is not found");
    const long answer = m_lpMicrModule->SetDictionaryPathA(path);
    if (answer != 0)
        MOCR_RAISE(answer, "CMicrDecoder2::CreateMicrModule this->m_lpMicrModule->SetDictionaryPath(tch) failed");
}

void CMicrDecoder2::Decode_Main(tagMOCR_INFORMATION* lpData) {
    if (m_lpMicrModule == nullptr)
        MOCR_RAISE(mocr::kResultFailed, "CMicrDecoder2::Decode_Main");
    if (lpData == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CMicrDecoder2::Decode_Main lpData==NULL");
    tagMRLMICR_INPUT input{};
    input.dwSize = sizeof(tagMRLMICR_INPUT);
    input.lFont = lpData->lFont;
    input.lDataLength = lpData->Micr.lDataLength;
    input.dwFlag = lpData->bEnableSpace == 1 ? 1 : 0;
    input.lMicroMeterPerSample = lpData->Micr.lMicroMeterPerSample;
    input.lChannel = lpData->Micr.lChannel;
    input.lSensitibity = lpData->lSensitibity;
    input.lPlurarity = lpData->lPlurarity;
    input.pData = lpData->Micr.lpData;
    if (m_lpMicrModule->Decode(&input) != 0)
        MOCR_RAISE(mocr::kMicrDecodeFailed, "CMicrDecoder2::Decode_Main lError != MRLMICR_ERROR_SUCCESS");
}

namespace {
// A zeroed byte buffer of the given size, freed with its owner.
std::unique_ptr<unsigned char[]> Zeroed(long size) {
    return std::unique_ptr<unsigned char[]>(new unsigned char[size > 0 ? size : 1]());
}
} // namespace

void CMicrDecoder2::GetDecodeResult(CMocrString& str, tagMOCR_INFORMATION*) {
    if (m_lpMicrModule == nullptr)
        MOCR_RAISE(mocr::kResultFailed, "CMicrDecoder2::Decode_Main");
    try {
        std::unique_ptr<unsigned char[]> text[2];
        std::unique_ptr<unsigned char[]> conf[2];
        long textLength[2] = {0, 0};
        long confLength[2] = {0, 0};
        for (long c = 0; c < 2; ++c) {
            long length = 0;
            if (m_lpMicrModule->GetString(c, nullptr, &length) != 0 || length < 0)
                MOCR_RAISE(mocr::kResultFailed, "CMicrDecoder2::GetDecodeResult GetString(%ld) failed", c);
            text[c] = Zeroed(length);
            textLength[c] = length;
            if (m_lpMicrModule->GetString(c, text[c].get(), &length) != 0)
                MOCR_RAISE(mocr::kResultFailed, "CMicrDecoder2::GetDecodeResult GetString(%ld) failed", c);
        }
        for (long c = 0; c < 2; ++c) {
            long length = 0;
            if (m_lpMicrModule->GetConfidential(c, nullptr, &length) != 0 || length < 0)
                MOCR_RAISE(mocr::kResultFailed, "CMicrDecoder2::GetDecodeResult GetConfidential(%ld) failed", c);
            // The fill is told the size allocated, so a longer answer is refused, not written past.
            length -= length % 8;
            conf[c] = Zeroed(length);
            confLength[c] = length;
            if (m_lpMicrModule->GetConfidential(c, reinterpret_cast<long*>(conf[c].get()), &length) != 0)
                MOCR_RAISE(mocr::kResultFailed, "CMicrDecoder2::GetDecodeResult GetConfidential(%ld) failed", c);
        }
        tagMICR_ADDITIONAL_INFO_PROP prop{};
        prop.dwVersion = 0;
        long infoLength = 0;
        if (m_lpMicrModule->GetAdditionalInformation(&prop, nullptr, &infoLength) != 0 || infoLength < 0)
            MOCR_RAISE(mocr::kResultFailed,
                       "CMicrDecoder2::GetDecodeResult this->m_lpMicrModule->GetAdditionalInformation failed");
        infoLength -= infoLength % static_cast<long>(sizeof(tagMICR_ADDITIONAL_INFO));
        std::unique_ptr<unsigned char[]> info = Zeroed(infoLength);
        const long infoAllocated = infoLength;
        if (m_lpMicrModule->GetAdditionalInformation(&prop, reinterpret_cast<tagMICR_ADDITIONAL_INFO*>(info.get()),
                                                     &infoLength) != 0)
            MOCR_RAISE(mocr::kResultFailed,
                       "CMicrDecoder2::GetDecodeResult this->m_lpMicrModule->GetAdditionalInformation failed2");
        const long n = static_cast<long>(strnlen(reinterpret_cast<const char*>(text[0].get()), textLength[0]));
        const auto* infos = reinterpret_cast<const tagMICR_ADDITIONAL_INFO*>(info.get());
        const auto* conf0 = reinterpret_cast<const long*>(conf[0].get());
        const auto* conf1 = reinterpret_cast<const long*>(conf[1].get());
        for (long i = 0; i < n; ++i) {
            tagMOCRCHARINFO record{};
            record.dwSize = sizeof(tagMOCRCHARINFO);
            record.byFirst = text[0][i];
            record.bySecond = i < textLength[1] ? text[1][i] : 0;
            // Elements past what MrlMicr answered read as 0 rather than past the buffers.
            record.dwFirstConfidential = (i + 1) * 8 <= confLength[0] ? static_cast<uint32_t>(conf0[i]) : 0;
            record.dwSecondConfidential = (i + 1) * 8 <= confLength[1] ? static_cast<uint32_t>(conf1[i]) : 0;
            if ((i + 1) * static_cast<long>(sizeof(tagMICR_ADDITIONAL_INFO)) <= infoAllocated) {
                record.rect.left = infos[i].lEndPosition;
                record.rect.right = infos[i].lStartPosition;
            }
            str.AddChar(record);
        }
    } catch (CMrlException*) {
        throw;
    } catch (...) {
        MOCR_RAISE(mocr::kUnknown, "CMicrDecoder2::GetDecodeResult Unknown error");
    }
}
