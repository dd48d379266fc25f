#pragma once
// The waveform dictionary: reference characters of both fonts and the general decoding values.
#include "Areas.h"
#include "MrlWin/MrlWin.h"
#include "Raster.h"

#include <memory>
#include <vector>

struct tagDICGENERALHEADER {
    int32_t dwSize;
    int32_t lNoiseFindStart;
    int32_t lNoiseFindLength;
    int32_t lSignalDiffRate;
    int32_t lHighSaturationValue;
    int32_t lLowSaturationValue;
    int32_t lNoiseEmphasisRate;
};
static_assert(sizeof(tagDICGENERALHEADER) == 28);

class CDicCharArea : public CCharArea {
public:
    CDicCharArea(long start = 0, long end = 0) : CCharArea(start, end, 0xFFFFFF, 0xFFFFFF, 0, 0) {}
    long GetFont() const { return m_font; }
    void SetFont(long value) { m_font = value; }
    long GetMicroMeterPerSample() const { return m_microMeterPerSample; }
    void SetMicroMeterPerSample(long value) { m_microMeterPerSample = value; }
    long GetSlant() const { return m_slant; }
    void SetSlant(long value) { m_slant = value; }
    long GetThreshConf1() const { return m_threshConf1; }
    void SetThreshConf1(long value) { m_threshConf1 = value; }
    long GetThreshConf2() const { return m_threshConf2; }
    void SetThreshConf2(long value) { m_threshConf2 = value; }
    void SetRawData(const uint8_t* data, uint32_t length);
    const uint8_t* GetRawData() const { return m_RawData.GetPtr(); }
    uint32_t GetRawDataLen() const { return m_RawData.GetSize(); }
    // The character code of its one candidate.
    uint8_t GetCode() const { return GetCharInfoCount() > 0 ? GetCharInfo(0)->GetRecogResult() : 0; }

private:
    rst::CMrlRaster m_RawData;
    long m_font = 65535;
    long m_microMeterPerSample = 65535;
    long m_slant = 65535;
    long m_threshConf1 = 65535;
    long m_threshConf2 = 65535;
};

class CDictionary {
public:
    CDictionary();
    virtual ~CDictionary() = default;
    void Load(const char* path);
    void LoadFile(HANDLE& file);
    void Save(const char* path) const;
    void SaveFileHeader(HANDLE& file) const;
    void SaveGeneralData(HANDLE& file) const;
    void SaveCharData(HANDLE& file) const;
    void Clear();
    void SetChar(CDicCharArea* character);
    long GetCharDataCount(long font = 0) const;
    CDicCharArea* GetChar(long index) const;
    CDicCharArea* GetChar(long font, uint8_t code) const;
    CDicCharArea* GetCharOfFont(long font, long index) const;
    long GetFileVersion() const { return m_version; }
    void SetFileVersion(long version) { m_version = version; }
    void GetGeneralInfomation(tagDICGENERALHEADER& out) const { out = m_general; }
    void SetGeneralInfomation(const tagDICGENERALHEADER& in) { m_general = in; }

    long GetNoiseFindStart() const { return m_general.lNoiseFindStart; }
    void SetNoiseFindStart(long v) { m_general.lNoiseFindStart = static_cast<int32_t>(v); }
    long GetNoiseFindLength() const { return m_general.lNoiseFindLength; }
    void SetNoiseFindLength(long v) { m_general.lNoiseFindLength = static_cast<int32_t>(v); }
    long GetSignalDiffRate() const { return m_general.lSignalDiffRate; }
    void SetSignalDiffRate(long v) { m_general.lSignalDiffRate = static_cast<int32_t>(v); }
    long GetHighSaturationValue() const { return m_general.lHighSaturationValue; }
    void SetHighSaturationValue(long v) { m_general.lHighSaturationValue = static_cast<int32_t>(v); }
    long GetLowSaturationValue() const { return m_general.lLowSaturationValue; }
    void SetLowSaturationValue(long v) { m_general.lLowSaturationValue = static_cast<int32_t>(v); }
    long GetNoiseEmphasisRate() const { return m_general.lNoiseEmphasisRate; }
    void SetNoiseEmphasisRate(long v) { m_general.lNoiseEmphasisRate = static_cast<int32_t>(v); }

private:
    tagDICGENERALHEADER m_general{};
    long m_version = 0;
    std::vector<std::unique_ptr<CDicCharArea>> m_chars;
};
