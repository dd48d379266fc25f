#include "Sequence.h"

#include "Blocks.h"
#include "Cmc7.h"
#include "Failure.h"
#include "Finders.h"
#include "Judgement.h"
#include "Levels.h"
#include "PatternMatch.h"
#include "Peaks.h"

namespace {
constexpr const char* kSequenceFile = "MicrSequence";


struct Window {
    long start;
    long end;
};

// The dictionary's noise stretch in samples.
Window NoiseWindow(const CSignal& signal, const CDictionary& dictionary) {
    const long start = dictionary.GetNoiseFindStart() / signal.GetMicroMeterPerSample();
    return {start, start + dictionary.GetNoiseFindLength() / signal.GetMicroMeterPerSample()};
}

// The block count is taken once; blank blocks are skipped.
template <class Step> void ForEachBlock(CDecodeResult& result, Step step) {
    const long count = result.GetBlockAreaCount();
    for (long b = 0; b < count; ++b) {
        const CArea& block = *result.GetBlockArea(b);
        if (!block.IsBlankArea())
            step(block.GetStartPosition(), block.GetEndPosition());
    }
}

template <class Step> void ForEachArea(CDecodeResult& result, Step step) {
    const long count = result.GetCharAreaCount();
    for (long i = 0; i < count; ++i)
        if (!result.GetCharArea(i)->IsBlankArea())
            step(result.GetCharArea(i));
}

// Normalise, sum, find the peaks, match and judge, on the normalised waveform.
void MatchAreas(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                CSignal& normalised, bool withSignalSum) {
    CNormalizeSignal().Proc(signal, setting, result, normalised);
    if (withSignalSum)
        CSignalSum().Proc(normalised, setting, result);
    CPeakFinder peaks;
    ForEachArea(result, [&](CCharArea* area) { peaks.Proc(normalised, setting, result, area); });
    CPatternMatch match;
    ForEachArea(result, [&](CCharArea* area) { match.Proc(normalised, setting, result, dictionary, area); });
    CResultJudgement().Proc(normalised, setting, result, dictionary);
    if (withSignalSum)
        CResultJudgement_SignalSum().Proc(normalised, setting, result, dictionary);
}

enum class Finder { Reverse, Weak };

// Looks again at the stretches around unread characters and merges what it finds.
void Recheck(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, Finder finder,
             bool withSignalSum, bool adjust) {
    CDecodeResult ret;
    CFindRe_DecodePosition().Proc(signal, setting, result, dictionary, ret);
    ret.SetBaseLevel(result.GetBaseLevel());
    for (long ch = 0; ch < result.GetNoiseLevelCount(); ++ch)
        ret.SetNoiseLevel(result.GetNoiseLevel(ch), ch);
    if (ret.GetBlockAreaCount() == 0)
        return;
    CCharFinder_Reverse reverse;
    CCharFinderEx weak(20);
    ForEachBlock(ret, [&](long start, long end) {
        if (finder == Finder::Reverse)
            reverse.Proc(signal, setting, ret, dictionary, start, end);
        else
            weak.Proc(signal, setting, ret, dictionary, start, end);
    });
    if (adjust)
        CAdjustCharPosition().Proc(signal, setting, ret, dictionary);
    CSignal normalised;
    MatchAreas(signal, setting, ret, dictionary, normalised, withSignalSum);
    CConvertRecheckResult().Proc(signal, setting, result, dictionary, ret);
}

// Peaks on each area's own channel, then the bar spacing.
void ReadCmc7(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, bool corrected) {
    CPeakFinder_CMC7 peaks;
    ForEachArea(result, [&](CCharArea* area) {
        signal.SelectChannel(area->GetDetectedChannel());
        peaks.Proc(signal, setting, result, area);
    });
    CPatternMatch_CMC7 match;
    CPatternMatch_CMC7_2 matchCorrected;
    ForEachArea(result, [&](CCharArea* area) {
        if (corrected)
            matchCorrected.Proc(signal, setting, result, dictionary, area);
        else
            match.Proc(signal, setting, result, dictionary, area);
    });
}

void RecheckCmc7(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, long mode,
                 bool drovan) {
    CDecodeResult ret;
    CFindRe_DecodePosition().Proc(signal, setting, result, dictionary, ret);
    ret.SetBaseLevel(result.GetBaseLevel());
    for (long ch = 0; ch < result.GetNoiseLevelCount(); ++ch)
        ret.SetNoiseLevel(result.GetNoiseLevel(ch), ch);
    if (ret.GetBlockAreaCount() == 0)
        return;
    switch (mode) {
    case 0: {
        CCharFinder_CMC7_Rev finder;
        ForEachBlock(ret, [&](long start, long end) { finder.Proc(signal, setting, ret, dictionary, start, end); });
        break;
    }
    case 1: {
        CCharFinder_CMC7_2 sevens;
        ForEachBlock(ret, [&](long start, long end) { sevens.Proc(signal, setting, ret, dictionary, start, end); });
        CCharFinder_CMC7_2_Rev sevensFromEnd;
        ForEachBlock(ret, [&](long start, long end) {
            sevensFromEnd.Proc(signal, setting, ret, dictionary, start, end);
        });
        break;
    }
    case 2: {
        CCharFinder finder(30);
        ForEachBlock(ret, [&](long start, long end) { finder.Proc(signal, setting, ret, dictionary, start, end); });
        break;
    }
    case 3: {
        CCharFinder_Reverse finder;
        ForEachBlock(ret, [&](long start, long end) { finder.Proc(signal, setting, ret, dictionary, start, end); });
        break;
    }
    default:
        break;
    }
    if (ret.GetCharAreaCount() == 0)
        return;
    if (drovan)
        CAdjustCharPosition().Proc(signal, setting, ret, dictionary);
    ReadCmc7(signal, setting, ret, dictionary, drovan);
    if (!drovan)
        MicrSequence::Sequence_for_CMC7_Recheck_RawGain(signal, setting, ret, dictionary);
    CConvertRecheckResult().Proc(signal, setting, result, dictionary, ret);
}
} // namespace

namespace MicrSequence {

void Sequence(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary) {
    CSignal normalised;
    Sequence(signal, setting, result, dictionary, normalised);
}

void Sequence(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
              CSignal& normalised) {
    switch (setting.GetFont()) {
    case 13:
        Sequence_for_E13B(signal, setting, result, dictionary, normalised);
        break;
    case 7:
        Sequence_for_CMC7(signal, setting, result, dictionary, normalised);
        break;
    default:
        MICR_RAISE(micr::kInvalid, kSequenceFile, "MicrSequence::Sequence Unknown font!");
    }
}

void Sequence_for_E13B(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                       CSignal& normalised) {
    const Window noise = NoiseWindow(signal, dictionary);
    CCalcFlatLevel().Proc(signal, setting, result, noise.start, noise.end);
    CCalcNoiseLevel().Proc(signal, setting, result, dictionary, noise.start, noise.end);
    CBlockFinder().Proc(signal, setting, result, 0, signal.GetChannelSignalLen());
    CCharFinderEx finder(30);
    ForEachBlock(result, [&](long start, long end) { finder.Proc(signal, setting, result, dictionary, start, end); });
    MatchAreas(signal, setting, result, dictionary, normalised, true);
    Sequence_for_E13B_Recheck(signal, setting, result, dictionary);
    Sequence_for_E13B_Recheck_3(signal, setting, result, dictionary);
    CSpaceFinder().Proc(signal, setting, result, dictionary);
}

void Sequence_for_E13B_Recheck(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary) {
    Recheck(signal, setting, result, dictionary, Finder::Reverse, true, false);
}

void Sequence_for_E13B_Recheck_3(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                 CDictionary& dictionary) {
    Recheck(signal, setting, result, dictionary, Finder::Weak, true, false);
}

void Sequence_for_Drovan_E13B(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary) {
    CSignal normalised;
    Sequence_for_Drovan_E13B(signal, setting, result, dictionary, normalised);
}

void Sequence_for_Drovan_E13B(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                              CSignal& normalised) {
    const Window noise = NoiseWindow(signal, dictionary);
    CCalcFlatLevel().Proc(signal, setting, result, noise.start, noise.end);
    CCalcNoiseLevel().Proc(signal, setting, result, dictionary, noise.start, noise.end);
    CBlockFinder().Proc(signal, setting, result, 0, signal.GetChannelSignalLen());
    CCharFinder finder(30);
    ForEachBlock(result, [&](long start, long end) { finder.Proc(signal, setting, result, dictionary, start, end); });
    CAdjustCharPosition().Proc(signal, setting, result, dictionary);
    MatchAreas(signal, setting, result, dictionary, normalised, false);
    Sequence_for_Drovan_E13B_Recheck(signal, setting, result, dictionary);
    CSpaceFinder().Proc(signal, setting, result, dictionary);
}

void Sequence_for_Drovan_E13B_Recheck(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                      CDictionary& dictionary) {
    Recheck(signal, setting, result, dictionary, Finder::Reverse, false, true);
}

void Sequence_for_CMC7(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                       CSignal&) {
    const Window noise = NoiseWindow(signal, dictionary);
    CCalcFlatLevel().Proc(signal, setting, result, noise.start, noise.end);
    CBlockFinder().Proc(signal, setting, result, 0, signal.GetChannelSignalLen());
    CCalcNoiseLevel().Proc(signal, setting, result, dictionary, noise.start, noise.end);
    CCharFinder_CMC7 finder;
    ForEachBlock(result, [&](long start, long end) { finder.Proc(signal, setting, result, dictionary, start, end); });
    ReadCmc7(signal, setting, result, dictionary, false);
    Sequence_for_CMC7_Recheck_RawGain(signal, setting, result, dictionary);
    for (long mode : {0, 2, 3})
        Sequence_for_CMC7_Recheck(signal, setting, result, dictionary, mode);
    CRemoveInvalidCharacter_CMC7().Proc(signal, setting, result, dictionary);
    CSpaceFinder().Proc(signal, setting, result, dictionary);
}

void Sequence_for_CMC7_Recheck_RawGain(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                       CDictionary& dictionary, long) {
    if (signal.GetChannelCount() <= 3)
        return;
    const long remembered = signal.GetCurrentChannel();
    signal.SelectChannel(3);
    CPeakFinder_CMC7 peaks;
    CPatternMatch_CMC7 match;
    const long count = result.GetCharAreaCount();
    for (long i = 0; i < count; ++i) {
        CCharArea* area = result.GetCharArea(i);
        if (!area->IsUnReadChar())
            continue;
        area->ClearPeak();
        area->ClearCharInfo();
        peaks.Proc(signal, setting, result, area);
        match.Proc(signal, setting, result, dictionary, area);
    }
    signal.SelectChannel(remembered);
}

void Sequence_for_CMC7_Recheck(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                               long mode) {
    RecheckCmc7(signal, setting, result, dictionary, mode, false);
}

void Sequence_For_Drovan_CMC7(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary) {
    const Window noise = NoiseWindow(signal, dictionary);
    CCalcFlatLevel().Proc(signal, setting, result, noise.start, noise.end);
    CBlockFinder().Proc(signal, setting, result, 0, signal.GetChannelSignalLen());
    CCalcNoiseLevel().Proc(signal, setting, result, dictionary, noise.start, noise.end);
    CCharFinder_CMC7 finder;
    ForEachBlock(result, [&](long start, long end) { finder.Proc(signal, setting, result, dictionary, start, end); });
    CAdjustCharPosition().Proc(signal, setting, result, dictionary);
    ReadCmc7(signal, setting, result, dictionary, true);
    for (long mode : {0, 2, 3})
        Sequence_For_Drovan_CMC7_Recheck(signal, setting, result, dictionary, mode);
    CSpaceFinder().Proc(signal, setting, result, dictionary);
}

void Sequence_For_Drovan_CMC7_Recheck(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                      CDictionary& dictionary, long mode) {
    RecheckCmc7(signal, setting, result, dictionary, mode, true);
}

} // namespace MicrSequence
