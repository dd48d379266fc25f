#include "Dictionary.h"

#include "Failure.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kDictionaryFile = "Dictionary";
constexpr DWORD kShareRead = 0x1;
constexpr DWORD kNormalAttributes = 0x80;

struct FileHeader {
    uint32_t dwSize;
    uint32_t dwVersion;
    int32_t lCharCount;
    uint32_t reserved[2];
};
struct CharHeader {
    uint32_t dwSize;
    uint8_t code;
    uint8_t zero[3];
    int32_t lFont;
    int32_t lPeakCount;
    uint32_t lDataLength;
    int32_t lMicroMeterPerSample;
    int32_t lSlant;
    int32_t lThreshConf1;
    int32_t lThreshConf2;
};
struct PeakRecord {
    int32_t lStart;
    int32_t lTop;
    int32_t lEnd;
    int32_t lLevel;
    int32_t lDirection;
    uint32_t reserved;
};
static_assert(sizeof(FileHeader) == 20 && sizeof(CharHeader) == 36 && sizeof(PeakRecord) == 24);

// Reads exactly `size` bytes; a failed or short read is a read failure (the file is shorter than
// its counts say).
void ReadExactly(HANDLE file, void* into, DWORD size, const char* what) {
    DWORD got = 0;
    if (!ReadFile(file, into, size, &got, nullptr) || got != size)
        MICR_RAISE(micr::kIoFailed, kDictionaryFile, "CDictionary::LoadFile ReadFile(%s) failed", what);
}

void WriteAll(HANDLE file, const void* from, DWORD size, const char* what) {
    if (size == 0)
        return;
    DWORD put = 0;
    if (!WriteFile(file, from, size, &put, nullptr) || put != size)
        MICR_RAISE(micr::kIoFailed, kDictionaryFile, "CDictionary::%s WriteFile failed", what);
}

class FileCloser {
public:
    explicit FileCloser(HANDLE file) : m_file(file) {}
    ~FileCloser() { CloseHandle(m_file); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    HANDLE m_file;
};
} // namespace

void CDicCharArea::SetRawData(const uint8_t* data, uint32_t length) {
    if (data == nullptr)
        MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDicCharArea::SetRawData lpData == NULL");
    if (!m_RawData.SetSize(length))
        MICR_RAISE(micr::kNoMemory, kDictionaryFile,
                   "CDicCharArea::SetRawData this->m_RawData.SetSize(lLen) == false");
    if (length > 0)
        std::memcpy(m_RawData.GetPtr(), data, length);
}

CDictionary::CDictionary() {
    m_general.dwSize = sizeof(tagDICGENERALHEADER);
}

void CDictionary::Load(const char* path) {
    if (path == nullptr)
        MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::Load filename == NULL");
    micr::Trace().TraceLog("CDictionary::Load is called, path : %s", path);
    HANDLE file = CreateFileA(path, GENERIC_READ, kShareRead, nullptr, OPEN_EXISTING, kNormalAttributes,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        MICR_RAISE(micr::kOpenFailed, kDictionaryFile, "CDictionary::Load h == INVALID_HANDLE_VALUE");
    FileCloser closer(file);
    // A load that fails part-way leaves no characters behind: the decoder then reads the file
    // again at its next decode instead of matching against half a dictionary.
    const tagDICGENERALHEADER general = m_general;
    try {
        LoadFile(file);
    } catch (...) {
        Clear();
        m_general = general;
        throw;
    }
}

void CDictionary::LoadFile(HANDLE& file) {
    if (file == INVALID_HANDLE_VALUE)
        MICR_RAISE(micr::kRange, kDictionaryFile, "CDictionary::LoadFileHeader h == INVALID_HANDLE_VALUE");
    const DWORD fileSize = GetFileSize(file, nullptr);
    FileHeader header{};
    ReadExactly(file, &header, sizeof header, "header");
    if (header.dwSize != sizeof header)
        MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::LoadFile header.dwSize != sizeof(header)");
    m_version = header.dwVersion;
    uint64_t left = fileSize >= sizeof header ? fileSize - sizeof header : 0;
    if (header.dwVersion != 0) {
        ReadExactly(file, &m_general, sizeof m_general, "general");
        left = left >= sizeof m_general ? left - sizeof m_general : 0;
    }
    if (header.dwVersion <= 1) {
        m_general.lHighSaturationValue = 240;
        m_general.lLowSaturationValue = 1;
        m_general.lNoiseEmphasisRate = 2000;
        if (header.dwVersion == 0) {
            m_general.dwSize = sizeof(tagDICGENERALHEADER);
            m_general.lNoiseFindStart = 0;
            m_general.lNoiseFindLength = 3200;
            m_general.lSignalDiffRate = 40;
        }
    }
    // A count past the file ends in the failed read of the header that is not there.
    if (header.lCharCount < 0)
        MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::LoadFile character count %d",
                   header.lCharCount);
    for (int32_t i = 0; i < header.lCharCount; ++i) {
        CharHeader ch{};
        ReadExactly(file, &ch, sizeof ch, "character header");
        left = left >= sizeof ch ? left - sizeof ch : 0;
        if (ch.dwSize != sizeof ch)
            MICR_RAISE(micr::kInvalid, kDictionaryFile,
                       "CDictionary::LoadFile cheader.dwSize != sizeof(cheader)");
        if (ch.lFont != 7 && ch.lFont != 13)
            MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::LoadFile invalid font %d", ch.lFont);
        if (ch.lPeakCount <= 0)
            MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::LoadFile character without peaks");
        const uint64_t need = static_cast<uint64_t>(ch.lPeakCount) * sizeof(PeakRecord) + ch.lDataLength;
        if (need > left)
            MICR_RAISE(micr::kInvalid, kDictionaryFile,
                       "CDictionary::LoadFile character data beyond the file");
        left -= need;
        auto character = std::make_unique<CDicCharArea>(0, 0);
        character->SetFont(ch.lFont);
        character->SetMicroMeterPerSample(ch.lMicroMeterPerSample);
        character->SetSlant(ch.lSlant);
        character->SetThreshConf1(ch.lThreshConf1);
        character->SetThreshConf2(ch.lThreshConf2);
        character->SetCharInfo(new CCharInfo(ch.code, 65535, 65535, 65535));
        for (int32_t p = 0; p < ch.lPeakCount; ++p) {
            PeakRecord peak{};
            ReadExactly(file, &peak, sizeof peak, "peak");
            if (peak.lTop < 0 || static_cast<uint64_t>(peak.lTop) >= ch.lDataLength)
                MICR_RAISE(micr::kInvalid, kDictionaryFile,
                           "CDictionary::LoadFile peak top %d beyond the raw data", peak.lTop);
            character->SetPeak(new CPeak(peak.lStart, peak.lEnd, peak.lTop, peak.lLevel, peak.lDirection));
        }
        rst::CMrlRaster raster;
        if (!raster.SetSize(ch.lDataLength))
            MICR_RAISE(micr::kNoMemory, kDictionaryFile, "CDictionary::LoadFile raster.SetSize(cheader.lDataLength) == false");
        ReadExactly(file, raster.GetPtr(), ch.lDataLength, "raw data");
        character->SetRawData(raster.GetPtr(), ch.lDataLength);
        SetChar(character.release());
    }
}

void CDictionary::Save(const char* path) const {
    if (path == nullptr)
        MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::Save filename == NULL");
    // Written whole beside the target and put in its place, so a refused write keeps the older
    // dictionary; a target that is no regular file (a pipe) is written as it stands.
    struct stat target {};
    const bool beside = ::lstat(path, &target) != 0 || S_ISREG(target.st_mode);
    const std::string written = beside ? std::string(path) + ".saving" : std::string(path);
    HANDLE file = CreateFileA(written.c_str(), GENERIC_WRITE, kShareRead, nullptr, CREATE_ALWAYS,
                              kNormalAttributes, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        MICR_RAISE(micr::kOpenFailed, kDictionaryFile, "CDictionary::Save h==INVALID_HANDLE_VALUE");
    try {
        FileCloser closer(file);
        SaveFileHeader(file);
        SaveGeneralData(file);
        SaveCharData(file);
        // The writes sit in the stream's buffer until here; closing would lose a refusal.
        if (!FlushFileBuffers(file))
            MICR_RAISE(micr::kIoFailed, kDictionaryFile, "CDictionary::Save FlushFileBuffers failed");
    } catch (...) {
        if (beside)
            ::unlink(written.c_str());
        throw;
    }
    if (beside && ::rename(written.c_str(), path) != 0) {
        ::unlink(written.c_str());
        MICR_RAISE(micr::kIoFailed, kDictionaryFile, "CDictionary::Save WriteFile failed");
    }
}

void CDictionary::SaveFileHeader(HANDLE& file) const {
    if (file == INVALID_HANDLE_VALUE)
        MICR_RAISE(micr::kRange, kDictionaryFile, "CDictionary::SaveFileHeader h == INVALID_HANDLE_VALUE");
    FileHeader header{sizeof(FileHeader), 2, static_cast<int32_t>(m_chars.size()), {0, 0}};
    WriteAll(file, &header, sizeof header, "SaveFileHeader");
}

void CDictionary::SaveGeneralData(HANDLE& file) const {
    if (file == INVALID_HANDLE_VALUE)
        MICR_RAISE(micr::kRange, kDictionaryFile, "CDictionary::SaveGeneralData h == INVALID_HANDLE_VALUE");
    WriteAll(file, &m_general, sizeof m_general, "SaveGeneralData");
}

void CDictionary::SaveCharData(HANDLE& file) const {
    if (file == INVALID_HANDLE_VALUE)
        MICR_RAISE(micr::kRange, kDictionaryFile, "CDictionary::SaveCharData h == INVALID_HANDLE_VALUE");
    for (const auto& character : m_chars) {
        if (!character)
            MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::SaveCharData lpChar == NULL");
        CharHeader ch{};
        ch.dwSize = sizeof ch;
        ch.code = character->GetCode();
        ch.lFont = static_cast<int32_t>(character->GetFont());
        ch.lPeakCount = static_cast<int32_t>(character->GetPeakCount());
        ch.lDataLength = character->GetRawDataLen();
        ch.lMicroMeterPerSample = static_cast<int32_t>(character->GetMicroMeterPerSample());
        ch.lSlant = static_cast<int32_t>(character->GetSlant());
        ch.lThreshConf1 = static_cast<int32_t>(character->GetThreshConf1());
        ch.lThreshConf2 = static_cast<int32_t>(character->GetThreshConf2());
        WriteAll(file, &ch, sizeof ch, "SaveCharData");
        for (long p = 0; p < character->GetPeakCount(); ++p) {
            const CPeak& peak = *character->GetPeak(p);
            PeakRecord record{static_cast<int32_t>(peak.GetStartPosition()), static_cast<int32_t>(peak.GetTopPosition()),
                              static_cast<int32_t>(peak.GetEndPosition()), static_cast<int32_t>(peak.GetLevel()),
                              static_cast<int32_t>(peak.GetDirection()), 0};
            WriteAll(file, &record, sizeof record, "SaveCharData");
        }
        WriteAll(file, character->GetRawData(), character->GetRawDataLen(), "SaveCharData");
    }
}

void CDictionary::Clear() {
    m_chars.clear();
    m_version = 0;
}

void CDictionary::SetChar(CDicCharArea* character) {
    if (character == nullptr)
        MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::SetChar lpChar==NULL");
    for (const auto& slot : m_chars)
        if (slot.get() == character)
            return; // already held, in its place
    std::unique_ptr<CDicCharArea> owned(character);
    const uint8_t code = owned->GetCode();
    const long font = owned->GetFont();
    bool placed = false;
    for (auto& slot : m_chars) {
        if (slot->GetCode() == code && slot->GetFont() == font) {
            if (!placed) {
                slot = std::move(owned);
                placed = true;
            } else {
                slot.reset();
            }
        }
    }
    std::erase(m_chars, nullptr);
    if (!placed)
        m_chars.push_back(std::move(owned));
}

long CDictionary::GetCharDataCount(long font) const {
    if (font == 0)
        return static_cast<long>(m_chars.size());
    long count = 0;
    for (const auto& character : m_chars)
        count += character->GetFont() == font;
    return count;
}

CDicCharArea* CDictionary::GetChar(long index) const {
    if (index < 0 || index >= GetCharDataCount())
        MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::GetChar index >= this->GetCharDataCount()");
    return m_chars[static_cast<size_t>(index)].get();
}

CDicCharArea* CDictionary::GetChar(long font, uint8_t code) const {
    for (const auto& character : m_chars)
        if (character->GetFont() == font && character->GetCode() == code)
            return character.get();
    MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::GetChar lpRet == NULL");
}

CDicCharArea* CDictionary::GetCharOfFont(long font, long index) const {
    long seen = 0;
    for (const auto& character : m_chars)
        if (character->GetFont() == font && seen++ == index && index >= 0)
            return character.get();
    MICR_RAISE(micr::kInvalid, kDictionaryFile, "CDictionary::GetChar lpRet == NULL");
}
