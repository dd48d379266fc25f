#pragma once
// CMC-7: characters as groups of bar peaks, read from the spacing of their bars.
#include "Finders.h"
#include "Peaks.h"

#include <vector>

enum class Cmc7Grouping { Gaps, GapsFromEnd, Sevens, SevensFromEnd };

class CCharFinder_CMC7 : public CCharFinder {
public:
    CCharFinder_CMC7() : CCharFinder(30) {}
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, long blockStart,
              long blockEnd) override;
    void DetermineCharPosition(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                               long blockStart, long blockEnd, CCharArea& peaks, long first, long last,
                               long direction, long areaDirection);
    // The widest gap between two bars of one character, in samples.
    static long GapLimit(const CSignal& signal) {
        return static_cast<long>(static_cast<double>(800 / signal.GetMicroMeterPerSample()) * 0.9);
    }

protected:
    virtual Cmc7Grouping Grouping() const { return Cmc7Grouping::Gaps; }

private:
    long IndexAmongAll(const CCharArea& peaks, long direction, long n) const;
    const CCharArea* m_indexed = nullptr;
    std::vector<long> m_positive;
    std::vector<long> m_negative;
};

class CCharFinder_CMC7_Rev : public CCharFinder_CMC7 {
protected:
    Cmc7Grouping Grouping() const override { return Cmc7Grouping::GapsFromEnd; }
};

class CCharFinder_CMC7_2 : public CCharFinder_CMC7 {
protected:
    Cmc7Grouping Grouping() const override { return Cmc7Grouping::Sevens; }
};

class CCharFinder_CMC7_2_Rev : public CCharFinder_CMC7 {
protected:
    Cmc7Grouping Grouping() const override { return Cmc7Grouping::SevensFromEnd; }
};

class CPatternMatch_CMC7 : public CMicrAlgorithm {
public:
    static constexpr uint8_t kNoDecision = 64;
    virtual void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                      CCharArea* area);
    uint8_t DirectionMatching(CSignal& signal, CSetting& setting, CDecodeResult& result, CCharArea* area,
                              long direction);
    // The code of two long gaps (bit 0x80 >> gap), or the no-decision code.
    static uint8_t CodeOfMask(uint8_t mask);
};

class CPatternMatch_CMC7_2 : public CPatternMatch_CMC7 {
public:
    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
              CCharArea* area) override;

private:
    CCorrectPeak m_correct;
};
