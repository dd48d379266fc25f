#pragma once
// E-13B character positions inside a block: forward, on a smoothed copy, and backward.
#include "DecodeResult.h"
#include "Dictionary.h"
#include "Levels.h"
#include "Raster.h"
#include "Setting.h"
#include "Signal.h"

#include <memory>
#include <vector>

class CCharFinder : public CMicrAlgorithm {
public:
    explicit CCharFinder(int percent) : m_percent(percent), m_saturation(std::make_unique<CSaturationCheck>()) {}
    virtual void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                      long blockStart, long blockEnd);
    // Per block position the most sensitive channel that is not saturated over a character width.
    void CreateGainArr(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                       long blockStart, long blockEnd, rst::CMrlRaster& gain);
    int FindPointThresh(CSignal& signal, CSetting& setting, CDecodeResult& result, long& pos, long& upper,
                        long& lower);
    void AdjustStartPosition(CSignal& signal, CDecodeResult& result, long& start, long limit);
    void AdjustEndPosition(CSignal& signal, CDecodeResult& result, long& end, long limit);
    // The channel whose samples over [start, end) are not saturated: high gain, else mid, else low.
    long UnsaturatedChannel(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                            long start, long end);

protected:
    // Gain entries k < entries: the window [from + k, from + k + W) forward, [to - k - W, to - k) backward.
    void FillGains(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, long from,
                   long to, long entries, bool backward, rst::CMrlRaster& gain);
    long Offset(const CSignal& signal) const { return 889 / signal.GetMicroMeterPerSample(); }
    long HalfWidth(const CSignal& signal) const { return (GetCharLength(signal) + GetMaximumCharWidth(signal)) / 2; }
    int m_percent;
    std::unique_ptr<CSaturationCheck> m_saturation;
    // The saturation counts of the high and mid gain channels, kept from block to block.
    std::vector<uint32_t> m_highCounts, m_midCounts;
};

class CCharFinderEx : public CCharFinder {
public:
    using CCharFinder::CCharFinder;
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, long blockStart,
              long blockEnd) override;
    // Five-sample running mean, left to right over already smoothed values.
    static void Smooth(CSignal& signal);
    // The same for the positions [from, to) of every channel, the positions before `from` smoothed.
    static void SmoothRange(CSignal& signal, long from, long to);

private:
    // The smoothed copy of the signal, final below `needed`. The copy made for one block serves the
    // next block of the same signal, smoothed further when that block needs it.
    CSignal& SmoothedCopy(CSignal& signal, long needed);
    CSignal m_smoothed;
    std::vector<uint8_t> m_source;
    tagSIGNAL_PARAM m_sourceParam{};
    long m_smoothedTo = 0;
};

class CCharFinder_Reverse : public CCharFinder {
public:
    CCharFinder_Reverse() : CCharFinder(30) {}
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, long blockStart,
              long blockEnd) override;
    virtual void Proc_Core(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                           long blockEnd, long blockStart);
    // The entry of the gain array the backward search reads at a position.
    static long GainIndex(long blockEnd, long pos) { return blockEnd + 1 - pos; }
};
