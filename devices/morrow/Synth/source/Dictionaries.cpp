#include "MrlSynth/Dictionaries.h"

#include "Blocks.h"
#include "Finders.h"
#include "Levels.h"
#include "MrlSynth/MrlSynth.h"
#include "Peaks.h"
#include "Sequence.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace mrlsynth {

namespace {
// Thresholds of a reference before they are fitted: the adjusted peak distance above which a
// character is not trusted, and the smallest distance gap to the runner-up.
constexpr long kThreshConf1 = 700;
constexpr long kThreshConf2 = 8;

// One clean character as the decoder's first steps see it: its area and the normalised waveform.
struct Normalised {
    CSignal signal, normalised;
    CDecodeResult result;
    long start = 0, end = 0;
};

void Normalise(CDictionary& dictionary, char symbol, uint32_t seed, const micrmodel::Head& head,
               Normalised& out) {
    const Waveform wave =
        MakeLine(micrmodel::Font::E13B, std::string(1, symbol), micrmodel::kClean, seed, 3, head);
    tagSIGNAL_PARAM param{wave.channels, kMicroMeterPerSample, wave.channels * wave.perChannel};
    out.signal.Init(&param, const_cast<uint8_t*>(wave.samples.data()));
    tagSETTING_PARAM params{0, 0, 13, 0};
    CSetting setting;
    setting.Init(&params);
    const long window = 3200 / kMicroMeterPerSample;
    CCalcFlatLevel().Proc(out.signal, setting, out.result, 0, window);
    CCalcNoiseLevel().Proc(out.signal, setting, out.result, dictionary, 0, window);
    CBlockFinder().Proc(out.signal, setting, out.result, 0, out.signal.GetChannelSignalLen());
    for (long b = 0; b < out.result.GetBlockAreaCount(); ++b)
        CCharFinderEx(30).Proc(out.signal, setting, out.result, dictionary,
                               out.result.GetBlockArea(b)->GetStartPosition(),
                               out.result.GetBlockArea(b)->GetEndPosition());
    if (out.result.GetCharAreaCount() != 1)
        throw std::runtime_error(std::string("no single reference area for ") + symbol);
    CNormalizeSignal().Proc(out.signal, setting, out.result, out.normalised);
    out.start = out.result.GetCharArea(0)->GetStartPosition();
    out.end = out.result.GetCharArea(0)->GetEndPosition();
}

// A reference character: the normalised waveform of one clean character read by the family's default
// head, the middle of its spread, with its peaks.
CDicCharArea* Reference(CDictionary& dictionary, char symbol, uint32_t seed) {
    Normalised nominal;
    Normalise(dictionary, symbol, seed, micrmodel::kMorrowHead, nominal);
    tagSETTING_PARAM params{0, 0, 13, 0};
    CSetting setting;
    setting.Init(&params);
    CCharArea& area = *nominal.result.GetCharArea(0);
    CPeakFinder().Proc(nominal.normalised, setting, nominal.result, &area);
    auto* reference = new CDicCharArea(0, 0);
    reference->SetFont(13);
    reference->SetMicroMeterPerSample(kMicroMeterPerSample);
    reference->SetSlant(0);
    reference->SetThreshConf1(kThreshConf1);
    reference->SetThreshConf2(kThreshConf2);
    reference->SetCharInfo(new CCharInfo(static_cast<uint8_t>(symbol), 65535, 65535, 65535));
    for (long i = 0; i < area.GetPeakCount(); ++i) {
        const CPeak& peak = *area.GetPeak(i);
        reference->SetPeak(
            new CPeak(0, 0, peak.GetTopPosition() - nominal.start, peak.GetLevel(), peak.GetDirection()));
    }
    reference->SetRawData(nominal.normalised[nominal.start],
                          static_cast<uint32_t>(nominal.end - nominal.start));
    return reference;
}

// One judged character of a training line: the best candidate, its adjusted distance, its lead over
// the runner-up and whether it is the character printed there.
struct Judged {
    uint8_t code;
    long distance;
    long lead;
    bool right;
    bool nominal; // on a line of nominal print
};

// The judged characters of one decoded training line, each matched to the character placed nearest.
void Collect(CDecodeResult& result, const Waveform& wave, bool nominal, std::vector<Judged>& judged) {
    const long pitch = 3200 / kMicroMeterPerSample;
    for (long i = 0; i < result.GetCharAreaCount(); ++i) {
        CCharArea& area = *result.GetCharArea(i);
        if (area.IsBlankArea() || area.GetCharInfoCount() < 2)
            continue;
        const long start = area.GetStartPosition();
        const micrmodel::Placement* nearest = nullptr;
        for (const micrmodel::Placement& p : wave.placements)
            if (nearest == nullptr || std::labs(static_cast<long>(p.start) - start) <
                                          std::labs(static_cast<long>(nearest->start) - start))
                nearest = &p;
        const uint8_t code = static_cast<uint8_t>(area.GetCharInfo(0)->GetRecogResult() & 0x7F);
        const bool placed =
            nearest != nullptr && std::labs(static_cast<long>(nearest->start) - start) < pitch / 2;
        const long d1 = area.GetCharInfo(0)->GetConfidential3();
        const long d2 = area.GetCharInfo(1)->GetConfidential3();
        judged.push_back(
            {code, d1, std::labs(d2 - d1), placed && nearest->symbol == static_cast<char>(code), nominal});
    }
}

// The training documents: lines of the range real documents bring, on heads across the family's
// spread. A quarter are nominal print, half print at the edges of the tolerances, a quarter ordinary
// print on an ordinary transport. Seeds apart from every test's.
std::vector<Judged> JudgeTrainingLines(CDictionary& dictionary, uint32_t seed) {
    constexpr int kTrainingLines = 240;
    constexpr size_t kLength = 65;
    std::vector<Judged> judged;
    for (int n = 0; n < kTrainingLines; ++n) {
        const uint32_t lineSeed = 600000 + seed * 1000 + static_cast<uint32_t>(n);
        const micrmodel::Disturbance& disturbance = n % 4 == 0   ? micrmodel::kClean
                                                    : n % 4 == 3 ? micrmodel::kModerate
                                                                 : micrmodel::kTolerance;
        // Nominal print on heads evenly across the spread, the sharpest and the broadest among them;
        // other print on heads whose every figure is drawn apart.
        const double where = -1.0 + 2.0 * ((n / 4) % 9) / 8;
        const micrmodel::Head head =
            n % 4 == 0 ? micrmodel::HeadAt(micrmodel::kMorrowHead, micrmodel::kHeadSpread, where)
                       : micrmodel::HeadDrawn(micrmodel::kMorrowHead, micrmodel::kHeadSpread, lineSeed);
        const std::string text = micrmodel::RandomText(micrmodel::Font::E13B, kLength, lineSeed + 77);
        const Waveform wave = MakeLine(micrmodel::Font::E13B, text, disturbance, lineSeed, 3, head);
        tagSIGNAL_PARAM param{wave.channels, kMicroMeterPerSample, wave.channels * wave.perChannel};
        tagSETTING_PARAM params{0, 0, 13, 0};
        CSetting setting;
        setting.Init(&params);
        // Both chains that match against the references: the main one and the one over a normalised
        // signal of adjusted areas.
        for (bool main : {true, false}) {
            CSignal signal;
            signal.Init(&param, const_cast<uint8_t*>(wave.samples.data()));
            CDecodeResult result;
            if (main)
                MicrSequence::Sequence(signal, setting, result, dictionary);
            else
                MicrSequence::Sequence_for_Drovan_E13B(signal, setting, result, dictionary);
            Collect(result, wave, n % 4 == 0, judged);
        }
    }
    return judged;
}

// The thresholds of one reference that keep the most characters read right for the fewest read
// wrong: a wrong character weighs as much as this many rejected right ones, and so does a right one
// of nominal print rejected.
constexpr long kWrongWeight = 100;

void FitThresholds(CDicCharArea& reference, const std::vector<Judged>& judged) {
    std::vector<const Judged*> mine;
    for (const Judged& j : judged)
        if (j.code == reference.GetCode())
            mine.push_back(&j);
    if (mine.empty())
        return;
    // Every pair of thresholds that keeps a different set: a lead threshold just above each lead (or
    // 0), and for it every distance threshold at a distance read, swept in increasing distance.
    std::sort(mine.begin(), mine.end(), [](const Judged* a, const Judged* b) { return a->distance < b->distance; });
    std::vector<long> leads{0};
    long rejected = 0; // the score with nothing kept
    for (const Judged* j : mine) {
        leads.push_back(j->lead + 1);
        rejected -= j->right && j->nominal ? kWrongWeight : 0;
    }
    std::sort(leads.begin(), leads.end());
    leads.erase(std::unique(leads.begin(), leads.end()), leads.end());
    long best = std::numeric_limits<long>::min(), bestConf1 = -1, bestConf2 = 1L << 30;
    for (long conf2 : leads) {
        long score = rejected;
        for (size_t i = 0; i < mine.size(); ++i) {
            const Judged& j = *mine[i];
            if (j.lead >= conf2)
                score += !j.right ? -kWrongWeight : j.nominal ? 1 + kWrongWeight : 1;
            const bool last = i + 1 == mine.size() || mine[i + 1]->distance != j.distance;
            if (last && score > best) {
                best = score;
                bestConf1 = j.distance;
                bestConf2 = conf2;
            }
        }
    }
    reference.SetThreshConf1(bestConf1);
    reference.SetThreshConf2(bestConf2);
}
} // namespace

void AddE13BReferences(CDictionary& dictionary, uint32_t seed) {
    dictionary.SetNoiseFindStart(0);
    dictionary.SetNoiseFindLength(3200);
    dictionary.SetSignalDiffRate(40);
    dictionary.SetHighSaturationValue(240);
    dictionary.SetLowSaturationValue(1);
    dictionary.SetNoiseEmphasisRate(2000);
    for (char symbol : micrmodel::kE13BSymbols)
        dictionary.SetChar(Reference(dictionary, symbol, seed));
    // The thresholds are fitted over the training documents, judged with every reference trusted.
    for (long i = 0; i < dictionary.GetCharDataCount(0); ++i) {
        dictionary.GetChar(i)->SetThreshConf1(1L << 30);
        dictionary.GetChar(i)->SetThreshConf2(0);
    }
    const std::vector<Judged> judged = JudgeTrainingLines(dictionary, seed);
    for (long i = 0; i < dictionary.GetCharDataCount(0); ++i)
        FitThresholds(*dictionary.GetChar(i), judged);
}

} // namespace mrlsynth
