#include "Decoder.h"

#include "Failure.h"
#include "MrlShared/Reg.h"
#include "Sequence.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr const char* kDecoderFile = "MrlMicrDecoder";
constexpr const char* kDefaultDictionary = "micrdefault.myd";
constexpr REGSAM kQueryAccess = 0x20019;
constexpr DWORD kKeyExisted = 2;
constexpr DWORD kStringValue = 1;

// Whether the path names a file the dictionary can be read from: a folder, a pipe or a device of that
// name cannot be, and is asked of the name only, never opened.
bool ReadableFile(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, R_OK) == 0;
}
} // namespace

long CMrlMicrDecoder::Decode(tagMRLMICR_INPUT* lpInput) {
    micr::Trace().TraceLog("CMrlMicrDecoder::Decode(LPMRLMICR_INPUT lpInput) start");
    const long code = MicrGuard([&] {
        Pre_Decode(lpInput);
        Main_Decode(lpInput);
        Post_Decode(lpInput);
    });
    micr::Trace().TraceLog("CMrlMicrDecoder::Decode End : %ld", code);
    return code;
}

long CMrlMicrDecoder::Decode(tagMICRDECODE* lpInput) {
    micr::Trace().TraceLog("CMrlMicrDecoder::Decode(LPMICRDECODE lpInput) start");
    const long code = MicrGuard([&] {
        Pre_Decode(lpInput);
        Main_Decode(lpInput);
        Post_Decode(lpInput);
    });
    micr::Trace().TraceLog("CMrlMicrDecoder::Decode end : %ld", code);
    return code;
}

// The result is cleared before the dictionary loads, so a failed decode never leaves the previous
// document's code line behind.
void CMrlMicrDecoder::Pre_Decode(tagMRLMICR_INPUT* lpInput) {
    micr::Trace().TraceLog("CMrlMicrDecoder::Pre_Decode called");
    if (lpInput == nullptr)
        MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::Decode lpInput==NULL");
    if (lpInput->pData == nullptr)
        MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::Decode pData==NULL");
    m_Result.Clear();
    InitDictionary();
}

void CMrlMicrDecoder::Pre_Decode(tagMICRDECODE* lpInput) {
    micr::Trace().TraceLog("CMrlMicrDecoder::Pre_Decode(LPMICRDECODE lpInput) called");
    if (lpInput == nullptr)
        MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::Decode lpInput==NULL");
    if (lpInput->pMidGain == nullptr)
        MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::Decode pMidGain==NULL");
    if (lpInput->pLowGain == nullptr)
        MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::Decode pLowGain==NULL");
    if (lpInput->pHighGain == nullptr)
        MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::Decode pHighGain==NULL");
    m_Result.Clear();
    InitDictionary();
}

void CMrlMicrDecoder::Main_Decode(tagMRLMICR_INPUT* lpInput) {
    micr::Trace().TraceLog("CMrlMicrDecoder::Main_Decode called");
    // The sample bytes must cover every channel the record announces.
    CSignal signal;
    signal.Init(lpInput);
    CSetting setting;
    setting.Init(lpInput);
    Main_Decode_Core(signal, setting);
}

void CMrlMicrDecoder::Main_Decode(tagMICRDECODE* lpInput) {
    CSignal signal;
    signal.Init(lpInput);
    CSetting setting;
    setting.Init(lpInput);
    Main_Decode_Core(signal, setting);
}

void CMrlMicrDecoder::Post_Decode(tagMRLMICR_INPUT*) {}
void CMrlMicrDecoder::Post_Decode(tagMICRDECODE*) {}

void CMrlMicrDecoder::Main_Decode_Core(CSignal& signal, CSetting& setting) {
    MicrSequence::Sequence(signal, setting, m_Result, m_Dictionary);
}

void CMrlMicrDecoder_DrovanCompatible::Main_Decode_Core(CSignal& signal, CSetting& setting) {
    if (setting.GetFont() == 7) {
        micr::Trace().TraceLog("Go to Sequence_For_Drovan_CMC7");
        MicrSequence::Sequence_For_Drovan_CMC7(signal, setting, m_Result, m_Dictionary);
    } else {
        MicrSequence::Sequence_for_Drovan_E13B(signal, setting, m_Result, m_Dictionary);
    }
}

void CMrlMicrDecoder::InitDictionary() {
    if (m_Dictionary.GetCharDataCount(0) > 0)
        return;
    micr::Trace().TraceLog("this->m_Dictionary.GetCharDataCount() <= 0 init dictionary");
    char path[1024] = "";
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                       kQueryAccess, nullptr, &key, &disposition) == ERROR_SUCCESS) {
        char value[1024] = "";
        DWORD type = 0, size = sizeof value - 1;
        if (disposition == kKeyExisted &&
            RegQueryValueEx(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == kStringValue) {
            value[sizeof value - 1] = 0;
            std::snprintf(path, sizeof path, "%s\\Morrow\\Shared Files\\", value);
        }
        RegCloseKey(key);
    }
    std::strncat(path, kDefaultDictionary, sizeof path - std::strlen(path) - 1);
    if (!ReadableFile(path)) {
        char module[1024] = "";
        const DWORD length = GetModuleFileName(CMrlRegUtil::GetModuleHandle(), module, sizeof module);
        if (length > 0 && length < sizeof module) {
            char* slash = std::strrchr(module, '/');
            if (slash != nullptr) {
                const size_t folder = static_cast<size_t>(slash + 1 - module);
                if (folder + std::strlen(kDefaultDictionary) < sizeof module)
                    std::strcpy(slash + 1, kDefaultDictionary);
            }
            std::memcpy(path, module, sizeof path);
        }
    }
    m_Dictionary.Clear();
    m_Dictionary.Load(path);
}

long CMrlMicrDecoder::GetString(long candidate, unsigned char* buffer, long* length) {
    return MicrGuard([&] {
        if (length == nullptr)
            MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::GetString lpLen == NULL");
        m_Result.GetString(candidate, buffer, *length, 0);
    });
}

long CMrlMicrDecoder::GetConfidential(long candidate, long* values, long* length) {
    return MicrGuard([&] {
        if (length == nullptr)
            MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::GetConfidential lpLen == NULL");
        m_Result.GetConfidential(candidate, values, *length);
    });
}

long CMrlMicrDecoder::GetAdditionalInformation(tagMICR_ADDITIONAL_INFO_PROP* prop, tagMICR_ADDITIONAL_INFO* info,
                                               long* length) {
    return MicrGuard([&] {
        if (length == nullptr)
            MICR_RAISE(micr::kInvalid, kDecoderFile,
                       "CMrlMicrDecoder::GetAdditionalInformation lpLen == NULL");
        m_Result.GetAdditionalInformation(prop, info, *length);
    });
}

long CMrlMicrDecoder::SetDictionaryPathA(const char* path) {
    micr::Trace().TraceLog("SetDictionaryPath called");
    return MicrGuard([&] {
        if (path == nullptr)
            MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::SetDictionaryPath lpPath == NULL");
        m_Dictionary.Clear();
        m_Dictionary.Load(path);
    });
}

long CMrlMicrDecoder::SetDictionaryPathW(const wchar_t* path) {
    if (path == nullptr)
        return SetDictionaryPathA(nullptr);
    // The conversion keeps the last byte for the terminator and answers the buffer's size when it had
    // to cut: a cut path would name another file.
    char narrow[1024] = {};
    const int converted = WideCharToMultiByte(0, 0, path, -1, narrow, sizeof narrow, nullptr, nullptr);
    if (converted <= 0 || converted >= static_cast<int>(sizeof narrow))
        return micr::kInvalid;
    return SetDictionaryPathA(narrow);
}

long CMrlMicrDecoder::DeleteInstance() {
    micr::Trace().TraceLog("CMrlMicrDecoder::DeleteInstance called");
    delete this;
    return 0;
}

long CMrlMicrDecoder::GetResult(tagMICRRESULT* lpResult) {
    micr::Trace().TraceLog("CMrlMicrDecoder::GetResult called");
    return MicrGuard([&] {
        Pre_GetResult(lpResult);
        Main_Getresult(lpResult);
        Post_GetResult(lpResult);
    });
}

void CMrlMicrDecoder::Pre_GetResult(tagMICRRESULT* lpResult) {
    if (lpResult == nullptr)
        MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::Pre_GetResult lpResult==NULL");
    if (lpResult->dwSize != sizeof(tagMICRRESULT))
        MICR_RAISE(micr::kInvalid, kDecoderFile, "CMrlMicrDecoder::Pre_GetResult lpResult->dwSize != sizeof(MICRRESULT)");
}

void CMrlMicrDecoder::StoreBuffers(tagMICRRESULT* lpResult) {
    lpResult->lpText = m_rstText.GetPtr();
    lpResult->lpFirst = m_rstFirst.GetPtr();
    lpResult->lpSecond = m_rstSecond.GetPtr();
    lpResult->lpFirstConf = m_rstFirstConf.GetPtr();
    lpResult->lpSecondConf = m_rstSecondConf.GetPtr();
}

void CMrlMicrDecoder::Main_Getresult(tagMICRRESULT* lpResult) {
    static const char* const kNames[] = {"rstText", "rstFirst", "rstSecond", "rstFirstConf", "rstSecondConf"};
    for (size_t i = 0; i < 5; ++i)
        Buffers(i)->SetSize(0);
    long n = 0;
    m_Result.GetString(0, nullptr, n, 0);
    lpResult->lMicrLength = n;
    for (size_t i = 0; i < 5; ++i)
        if (!Buffers(i)->SetSize(static_cast<uint32_t>(n)))
            MICR_RAISE(micr::kNoMemory, kDecoderFile, "CMrlMicrDecoder::Main_Getresult this->%s.SetSize(lLen) == false",
                       kNames[i]);
    FillResultBytes({m_rstText.GetPtr(), m_rstFirst.GetPtr(), m_rstSecond.GetPtr(), m_rstFirstConf.GetPtr(),
                     m_rstSecondConf.GetPtr()},
                    n);
    StoreBuffers(lpResult);
}

void CMrlMicrDecoder::FillResultBytes(uint8_t* const (&out)[5], long n) {
    m_Result.GetString(0, out[0], n, 2);
    m_Result.GetString(0, out[1], n, 0);
    m_Result.GetString(1, out[2], n, 0);
    long confLength = 0;
    m_Result.GetConfidential(0, nullptr, confLength);
    std::vector<long> first(static_cast<size_t>(confLength / 8)), second(first.size());
    m_Result.GetConfidential(0, first.data(), confLength);
    m_Result.GetConfidential(1, second.data(), confLength);
    auto toByte = [](long value) {
        return static_cast<uint8_t>(value >= 255 ? 255 : value & 0xFF);
    };
    for (size_t i = 0; i < first.size() && i < static_cast<size_t>(n); ++i) {
        out[3][i] = toByte(first[i]);
        out[4][i] = toByte(second[i]);
    }
}

void CMrlMicrDecoder::Post_GetResult(tagMICRRESULT*) {}

long CMrlMicrDecoder_OldCompatible::Decode(tagMRLMICR_INPUT* lpInput) {
    const long code = CMrlMicrDecoder::Decode(lpInput);
    return code == 0 ? MicrGuard([&] { CopyToOld(); }) : code;
}

long CMrlMicrDecoder_OldCompatible::Decode(tagMICRDECODE* lpInput) {
    const long code = CMrlMicrDecoder::Decode(lpInput);
    return code == 0 ? MicrGuard([&] { CopyToOld(); }) : code;
}

void CMrlMicrDecoder_OldCompatible::CopyToOld() {
    long n = 0;
    m_Result.GetString(0, nullptr, n, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(5 * n));
    uint8_t* const out[5] = {bytes.data(), bytes.data() + n, bytes.data() + 2 * n, bytes.data() + 3 * n,
                             bytes.data() + 4 * n};
    FillResultBytes(out, n);
    const size_t kept = std::min<size_t>(static_cast<size_t>(n), sizeof m_Old.text);
    m_Old = tagMICR_OLD_RESULT{};
    m_Old.lLength = static_cast<long>(kept);
    uint8_t* const block[5] = {m_Old.text, m_Old.first, m_Old.second, m_Old.firstConf, m_Old.secondConf};
    for (size_t i = 0; i < 5; ++i)
        std::memcpy(block[i], out[i], kept);
}

// The Drovan form: characters in ascending sample order, no terminating 0.
void CMrlMicrDecoder_DrovanCompatible::Post_GetResult(tagMICRRESULT* lpResult) {
    micr::Trace().TraceLog("CMrlMicrDecoder_DrovanCompatible::Post_GetResult start");
    const long length = --lpResult->lMicrLength;
    for (size_t b = 0; b < 5; ++b) {
        rst::CMrlRaster* buffer = Buffers(b);
        std::vector<uint8_t> old(buffer->GetPtr(), buffer->GetPtr() + buffer->GetSize());
        if (!buffer->SetSize(static_cast<uint32_t>(length)))
            MICR_RAISE(micr::kNoMemory, kDecoderFile, "CMrlMicrDecoder_DrovanCompatible::Post_GetResult SetSize failed");
        for (long i = 0; i < length; ++i)
            buffer->GetPtr()[i] = old[static_cast<size_t>(length - 1 - i)];
    }
    StoreBuffers(lpResult);
}
