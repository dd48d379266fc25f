#pragma once
// Everything one decode learns: blocks, character areas, base and noise levels.
#include "Areas.h"
#include "MrlMicr/MrlMicr.h"

#include <array>
#include <memory>
#include <vector>

class CDecodeResult {
public:
    static constexpr long kNoiseLevelCount = 5;
    CDecodeResult() = default;
    virtual ~CDecodeResult() = default;
    CDecodeResult(const CDecodeResult&) = delete;
    CDecodeResult& operator=(const CDecodeResult&) = delete;
    void Clear();
    void ClearBlockArea() { m_blocks.clear(); }
    void ClearCharArea() { m_chars.clear(); }
    long GetBaseLevel() const { return m_baseLevel; }
    void SetBaseLevel(long level) { m_baseLevel = level; }
    long GetNoiseLevelCount() const { return kNoiseLevelCount; }
    long GetNoiseLevel(long channel) const;
    void SetNoiseLevel(long value, long channel);
    long GetNoiseUpper(long channel) const { return m_baseLevel + GetNoiseLevel(channel); }
    long GetNoiseLower(long channel) const { return m_baseLevel - GetNoiseLevel(channel); }
    long GetBlockAreaCount() const { return static_cast<long>(m_blocks.size()); }
    CArea* GetBlockArea(long index) const;
    void SetBlockArea(CArea* area) { m_blocks.emplace_back(area); }
    long GetCharAreaCount() const { return static_cast<long>(m_chars.size()); }
    CCharArea* GetCharArea(long index) const;
    void SetCharArea(CCharArea* area) { m_chars.emplace_back(area); }
    void InsertCharArea(CCharArea* area);
    void DeleteCharArea(long start, long end);
    // The code line of one candidate rank, from the highest start position to the lowest.
    void GetString(long candidate, unsigned char* buffer, long& length, int mode) const;
    void GetConfidential(long candidate, long* values, long& length) const;
    void GetAdditionalInformation(const tagMICR_ADDITIONAL_INFO_PROP* prop, tagMICR_ADDITIONAL_INFO* info,
                                  long& length) const;
    void Copy(const CDecodeResult& other);

private:
    std::vector<std::unique_ptr<CCharArea>> m_chars;
    std::vector<std::unique_ptr<CArea>> m_blocks;
    long m_reserved = 0;
    long m_baseLevel = 128;
    std::array<long, kNoiseLevelCount> m_noise{};
};
