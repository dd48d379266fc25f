#include "MrlSynth/Dictionaries.h"

#include "Blocks.h"
#include "Finders.h"
#include "Levels.h"
#include "MrlSynth/MrlSynth.h"
#include "Peaks.h"

#include <stdexcept>

namespace mrlsynth {

namespace {
// Thresholds of the judgement for every reference: the adjusted peak distance above which a
// character is not trusted, and the smallest distance gap to the runner-up.
constexpr long kThreshConf1 = 700;
constexpr long kThreshConf2 = 8;
} // namespace

void AddE13BReferences(CDictionary& dictionary, uint32_t seed) {
    dictionary.SetNoiseFindStart(0);
    dictionary.SetNoiseFindLength(3200);
    dictionary.SetSignalDiffRate(40);
    dictionary.SetHighSaturationValue(240);
    dictionary.SetLowSaturationValue(1);
    dictionary.SetNoiseEmphasisRate(2000);
    for (char symbol : micrmodel::kE13BSymbols) {
        const Waveform wave = MakeLine(micrmodel::Font::E13B, std::string(1, symbol), micrmodel::kClean, seed);
        tagSIGNAL_PARAM param{wave.channels, kMicroMeterPerSample, wave.channels * wave.perChannel};
        CSignal signal, normalised;
        signal.Init(&param, wave.samples.data());
        tagSETTING_PARAM params{0, 0, 13, 0};
        CSetting setting;
        setting.Init(&params);
        CDecodeResult result;
        const long window = 3200 / kMicroMeterPerSample;
        CCalcFlatLevel().Proc(signal, setting, result, 0, window);
        CCalcNoiseLevel().Proc(signal, setting, result, dictionary, 0, window);
        CBlockFinder().Proc(signal, setting, result, 0, signal.GetChannelSignalLen());
        for (long b = 0; b < result.GetBlockAreaCount(); ++b)
            CCharFinderEx(30).Proc(signal, setting, result, dictionary, result.GetBlockArea(b)->GetStartPosition(),
                                   result.GetBlockArea(b)->GetEndPosition());
        if (result.GetCharAreaCount() != 1)
            throw std::runtime_error(std::string("no single reference area for ") + symbol);
        CNormalizeSignal().Proc(signal, setting, result, normalised);
        CCharArea& area = *result.GetCharArea(0);
        CPeakFinder().Proc(normalised, setting, result, &area);
        auto* reference = new CDicCharArea(0, 0);
        reference->SetFont(13);
        reference->SetMicroMeterPerSample(kMicroMeterPerSample);
        reference->SetSlant(0);
        reference->SetThreshConf1(kThreshConf1);
        reference->SetThreshConf2(kThreshConf2);
        reference->SetCharInfo(new CCharInfo(static_cast<uint8_t>(symbol), 65535, 65535, 65535));
        const long start = area.GetStartPosition();
        for (long i = 0; i < area.GetPeakCount(); ++i) {
            const CPeak& peak = *area.GetPeak(i);
            reference->SetPeak(new CPeak(0, 0, peak.GetTopPosition() - start, peak.GetLevel(), peak.GetDirection()));
        }
        reference->SetRawData(normalised[start], static_cast<uint32_t>(area.GetEndPosition() - start));
        dictionary.SetChar(reference);
    }
}

} // namespace mrlsynth
