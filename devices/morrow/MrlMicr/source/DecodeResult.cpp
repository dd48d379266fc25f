#include "DecodeResult.h"

#include "Failure.h"

#include <algorithm>

namespace {
constexpr const char* kDecodeResultFile = "DecodeResult";
}

void CDecodeResult::Clear() {
    m_blocks.clear();
    m_chars.clear();
    m_reserved = 0;
    m_baseLevel = 128;
    m_noise.fill(0);
}

long CDecodeResult::GetNoiseLevel(long channel) const {
    if (channel < 0 || channel >= kNoiseLevelCount)
        MICR_RAISE(micr::kInvalid, kDecodeResultFile, "CDecodeResult::GetNoiseLevel invalid channel:%ld",
                   channel);
    return m_noise[static_cast<size_t>(channel)];
}

void CDecodeResult::SetNoiseLevel(long value, long channel) {
    if (channel < 0 || channel >= kNoiseLevelCount)
        MICR_RAISE(micr::kInvalid, kDecodeResultFile, "CDecodeResult::SetNoiseLevel invalid channel:%ld",
                   channel);
    m_noise[static_cast<size_t>(channel)] = value;
}

CArea* CDecodeResult::GetBlockArea(long index) const {
    if (index < 0 || index >= GetBlockAreaCount())
        MICR_RAISE(micr::kInvalid, kDecodeResultFile, "CDecodeResult::GetBlockArea lIndex < this->GetBlockAreaCount() index:%ld",
                   index);
    return m_blocks[static_cast<size_t>(index)].get();
}

CCharArea* CDecodeResult::GetCharArea(long index) const {
    if (index < 0 || index >= GetCharAreaCount())
        MICR_RAISE(micr::kInvalid, kDecodeResultFile, "CDecodeResult::GetCharArea lIndex < this->GetCharAreaCount() index:%ld",
                   index);
    return m_chars[static_cast<size_t>(index)].get();
}

void CDecodeResult::InsertCharArea(CCharArea* area) {
    if (area == nullptr) {
        micr::TraceNullAssertion(kDecodeResultFile, __LINE__);
        MICR_RAISE(micr::kInvalid, kDecodeResultFile, "CDecodeResult::InsertCharArea lpArea == NULL");
    }
    auto at = std::find_if(m_chars.begin(), m_chars.end(), [&](const auto& existing) {
        return existing->GetStartPosition() > area->GetStartPosition();
    });
    m_chars.emplace(at, area);
}

void CDecodeResult::DeleteCharArea(long start, long end) {
    if (end < start)
        MICR_RAISE(micr::kInvalid, kDecodeResultFile, "CDecodeResult::DeleteCharArea lStartPos >= lEndPos");
    std::erase_if(m_chars, [&](const auto& area) {
        return area->GetStartPosition() >= start && area->GetEndPosition() <= end;
    });
}

void CDecodeResult::GetString(long candidate, unsigned char* buffer, long& length, int mode) const {
    const long n = GetCharAreaCount();
    if (buffer == nullptr) {
        length = n + 1;
        return;
    }
    if (length <= n)
        MICR_RAISE(micr::kInvalid, kDecodeResultFile, "CDecodeResult::GetString lLen < lRequireLen");
    for (long i = 0; i < n; ++i) {
        const CCharArea& area = *m_chars[static_cast<size_t>(n - 1 - i)];
        unsigned char c;
        if (area.IsBlankArea())
            c = ' ';
        else if (candidate < 0 || area.GetCharInfoCount() < candidate + 1)
            c = '@';
        else {
            c = area.GetCharInfo(candidate)->GetRecogResult();
            if (mode == 1)
                c &= 0x7F;
            else if (mode == 2 && (c & 0x80))
                c = '@';
        }
        buffer[i] = c;
    }
    buffer[n] = 0;
    if (micr::Trace().IsTraceLog())
        micr::Trace().TraceLog("Candidate : %ld, Result=%s", candidate, reinterpret_cast<const char*>(buffer));
}

void CDecodeResult::GetConfidential(long candidate, long* values, long& length) const {
    const long n = GetCharAreaCount();
    const long required = 8 * n + 8;
    if (values == nullptr) {
        length = required;
        return;
    }
    if (length < required)
        MICR_RAISE(micr::kInvalid, kDecodeResultFile, "CDecodeResult::GetConfidential lLen < lRequiredLen");
    for (long i = 0; i < n; ++i) {
        const CCharArea& area = *m_chars[static_cast<size_t>(n - 1 - i)];
        if (area.IsBlankArea())
            values[i] = 0;
        else if (candidate < 0 || area.GetCharInfoCount() < candidate + 1)
            values[i] = 4294967295L;
        else
            values[i] = area.GetCharInfo(candidate)->GetConfidential3();
    }
    values[n] = 0;
}

void CDecodeResult::GetAdditionalInformation(const tagMICR_ADDITIONAL_INFO_PROP* prop, tagMICR_ADDITIONAL_INFO* info,
                                             long& length) const {
    if (prop == nullptr)
        MICR_RAISE(micr::kInvalid, kDecodeResultFile, "CDecodeResult::GetAdditionalInformation lpProp==NULL");
    if (prop->dwVersion != 0)
        MICR_RAISE(micr::kInvalid, kDecodeResultFile,
                   "CDecodeResult::GetAdditionalInformation lpProp->dwVersion != 0");
    const long n = GetCharAreaCount();
    const long required = static_cast<long>(sizeof(tagMICR_ADDITIONAL_INFO)) * n;
    if (info == nullptr) {
        length = required;
        return;
    }
    if (length < required)
        MICR_RAISE(micr::kInvalid, kDecodeResultFile,
                   "CDecodeResult::GetAdditionalInformation len < sizeof(MICR_ADDITIONAL_INFO) "
                   "*this->GetCharAreaCount()");
    for (long i = 0; i < n; ++i) {
        const CCharArea& area = *m_chars[static_cast<size_t>(n - 1 - i)];
        info[i].lStartPosition = area.GetStartPosition();
        info[i].lEndPosition = area.GetEndPosition();
        info[i].lPlusPeakCount = area.GetPeakCountByDirection(1);
        info[i].lMinusPeakCount = area.GetPeakCountByDirection(-1);
    }
}

void CDecodeResult::Copy(const CDecodeResult& other) {
    if (&other == this)
        return;
    Clear();
    m_baseLevel = other.m_baseLevel;
    m_reserved = other.m_reserved;
    m_noise = other.m_noise;
    for (const auto& block : other.m_blocks)
        m_blocks.push_back(std::make_unique<CArea>(*block));
    for (const auto& area : other.m_chars) {
        auto copy = std::make_unique<CCharArea>();
        copy->CopyFrom(*area);
        m_chars.push_back(std::move(copy));
    }
}
