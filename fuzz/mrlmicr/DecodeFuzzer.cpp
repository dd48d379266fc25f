// Waveform bytes with a channel count, sample pitch, font and flags taken from the input, through
// Decode and every getter, against a small fixed dictionary.
#include "Decoder.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
CDicCharArea* Reference(char code, uint8_t level) {
    auto* character = new CDicCharArea(0, 0);
    character->SetFont(13);
    character->SetThreshConf1(500);
    character->SetThreshConf2(5);
    character->SetCharInfo(new CCharInfo(static_cast<uint8_t>(code), 65535, 65535, 65535));
    std::vector<uint8_t> raw(40, 128);
    raw[2] = level, raw[30] = static_cast<uint8_t>(255 - level);
    character->SetPeak(new CPeak(0, 0, 2, level, 1));
    character->SetPeak(new CPeak(0, 0, 30, 255 - level, -1));
    character->SetRawData(raw.data(), 40);
    return character;
}

class FuzzDecoder : public CMrlMicrDecoder {
public:
    FuzzDecoder() {
        for (char c : std::string("0123456789:;<="))
            m_Dictionary.SetChar(Reference(c, static_cast<uint8_t>(150 + c)));
        m_Dictionary.SetNoiseFindLength(3200);
        m_Dictionary.SetSignalDiffRate(40);
        m_Dictionary.SetHighSaturationValue(240);
        m_Dictionary.SetLowSaturationValue(1);
        m_Dictionary.SetNoiseEmphasisRate(2000);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static FuzzDecoder decoder;
    std::vector<uint8_t> samples(data + 4, data + size);
    tagMRLMICR_INPUT input{};
    input.dwSize = sizeof input;
    input.lChannel = 1 + data[0] % 6;
    input.lMicroMeterPerSample = 1 + data[1] * 3;
    input.lFont = data[2] % 3 == 0 ? 7 : data[2] % 3 == 1 ? 13 : data[2];
    input.dwFlag = data[3];
    input.lDataLength = static_cast<long>(samples.size());
    input.pData = samples.empty() ? nullptr : samples.data();
    decoder.Decode(&input);
    long n = 0;
    decoder.GetString(0, nullptr, &n);
    std::vector<unsigned char> text(static_cast<size_t>(n));
    decoder.GetString(data[3] & 1, text.data(), &n);
    decoder.GetConfidential(0, nullptr, &n);
    std::vector<long> confidences(static_cast<size_t>(n) / 8 + 1);
    decoder.GetConfidential(1, confidences.data(), &n);
    tagMICR_ADDITIONAL_INFO_PROP prop{0};
    decoder.GetAdditionalInformation(&prop, nullptr, &n);
    std::vector<tagMICR_ADDITIONAL_INFO> info(static_cast<size_t>(n) / 64 + 1);
    decoder.GetAdditionalInformation(&prop, info.data(), &n);
    tagMICRRESULT result{};
    result.dwSize = sizeof result;
    decoder.GetResult(&result);
    return 0;
}
