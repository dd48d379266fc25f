// E-13B pattern matching: peak distances, the greedy pairing and the waveform score, each checked
// against a plain reading of its rule on small cases and on random ones.
#include "Finders.h"
#include "MicrFixture.h"
#include "MrlSynth/MrlSynth.h"
#include "PatternMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>

namespace mrlmicr::test {
namespace {

using Matrix = CPatternMatch::Matrix;
using Vector = CPatternMatch::Vector;

Matrix MakeMatrix(const std::vector<std::vector<long>>& rows) {
    Matrix m;
    m.Resize(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            m(r, c) = rows[r][c];
    return m;
}

// The pairing as its rule reads: again and again the smallest entry below 65535 among unpaired rows
// and columns, first in row order, then column order.
long PlainDistanceSum(const Matrix& m, const Vector& rowMag, const Vector& colMag, const Vector& rowPos,
                      const Vector& colPos) {
    if (m.rows == 0)
        return 65535;
    std::vector<bool> rowPaired(m.rows), colPaired(m.columns);
    long sum = 0;
    for (;;) {
        long best = 65535;
        size_t br = 0, bc = 0;
        for (size_t r = 0; r < m.rows; ++r)
            for (size_t c = 0; c < m.columns; ++c)
                if (!rowPaired[r] && !colPaired[c] && m(r, c) < best)
                    best = m(r, c), br = r, bc = c;
        if (best >= 65535)
            break;
        const long lo = std::min(rowPos[br], colPos[bc]), hi = std::max(rowPos[br], colPos[bc]);
        bool crosses = false;
        for (size_t r = 0; r < m.rows; ++r)
            crosses = crosses || (rowPaired[r] && lo < rowPos[r] && rowPos[r] < hi);
        for (size_t c = 0; c < m.columns; ++c)
            crosses = crosses || (colPaired[c] && lo < colPos[c] && colPos[c] < hi);
        sum += crosses ? rowMag[br] + colMag[bc] : best;
        rowPaired[br] = colPaired[bc] = true;
    }
    for (size_t r = 0; r < m.rows; ++r)
        sum += rowPaired[r] ? 0 : rowMag[r];
    for (size_t c = 0; c < m.columns; ++c)
        sum += colPaired[c] ? 0 : colMag[c];
    return sum;
}

TEST(PatternMatch, PeakDistanceWeighsOneSampleAsEightLevels) {
    struct Case {
        long levelA, topA, refA, levelB, topB, refB, distance;
    } cases[] = {
        {200, 10, 0, 170, 10, 0, 30},         // same relative position, levels 30 apart
        {200, 11, 0, 200, 10, 0, 8},          // one sample apart
        {200, 15, 5, 170, 30, 20, 30},        // positions taken relative to their own references
        {255, 10, 0, 0, 13, 0, 256},          // sqrt(255^2 + 24^2) = 256.1, truncated
        {1000, 100, 0, -200, 0, 0, 1442},     // levels beyond a byte: sqrt(1200^2 + 800^2) = 1442.2
        {128, 70, 0, 128, 0, 0, 560},         // 70 samples apart
    };
    for (const Case& c : cases) {
        const CPeak a(0, 0, c.topA, c.levelA, 1), b(0, 0, c.topB, c.levelB, -1);
        EXPECT_EQ(CPatternMatch::GetDistance(&a, c.refA, &b, c.refB), c.distance) << c.levelA << " " << c.topA;
    }
}

// The message and code a call raises; empty when it raises nothing.
template <class Call> std::pair<std::string, long> RaisedBy(Call&& call) {
    try {
        call();
    } catch (CMrlException* e) {
        std::pair<std::string, long> raised{e->GetMessage(), e->GetError()};
        delete e;
        return raised;
    }
    return {};
}

TEST(PatternMatch, DistanceMatricesPairEveryReferencePeakWithTheInputPeaksOfTheirAlignment) {
    CDicCharArea reference;
    for (auto [top, level, direction] : {std::tuple{100, 210, 1}, {112, 60, -1}, {130, 190, 1}})
        reference.SetPeak(new CPeak(0, 0, top, level, direction));
    CCharArea area;
    for (auto [top, level, direction] :
         {std::tuple{500, 150, -1}, {507, 220, 1}, {519, 50, -1}, {540, 180, 1}})
        area.SetPeak(new CPeak(0, 0, top, level, direction));
    Matrix front, rear;
    CPatternMatch::MakeDistanceMatrics(front, &reference, &area, 1);
    CPatternMatch::MakeDistanceMatrics_Rev(rear, &reference, &area, 3);
    ASSERT_EQ(front.rows, 3u);
    ASSERT_EQ(front.columns, 3u);
    ASSERT_EQ(rear.rows, 3u);
    ASSERT_EQ(rear.columns, 3u);
    for (long j = 0; j < 3; ++j) {
        for (long i = 0; i < 3; ++i) {
            const CPeak* peak = reference.GetPeak(j);
            EXPECT_EQ(front(j, i), CPatternMatch::GetDistance(peak, 100, area.GetPeak(1 + i), 507));
            EXPECT_EQ(rear(j, i), CPatternMatch::GetDistance(peak, 130, area.GetPeak(i), 519));
        }
    }
    // The anchors pair at distance of their levels alone.
    EXPECT_EQ(front(0, 0), 10);
    EXPECT_EQ(rear(2, 2), 140);
    // The columns' magnitudes: peaks 1 to the last for the front, 0 to 2 for the rear.
    CDecodeResult levels;
    levels.SetBaseLevel(128);
    Vector magnitudes{7};
    CPatternMatch::CalcAbsVal(magnitudes, levels, &area, 1);
    EXPECT_EQ(magnitudes, (Vector{92, 78, 52}));
    CPatternMatch::CalcAbsVal_Rev(magnitudes, levels, &area, 3);
    EXPECT_EQ(magnitudes, (Vector{22, 92, 78}));

    const struct {
        bool front, noArea;
        const char* message;
    } nulls[] = {
        {true, true, "CPatternMatch::MakeDistanceMatrics lpCharArea == NULL"},
        {true, false, "PatternMatch::MakeDistanceMatrics lpDicCharArea == NULL"},
        {false, true, "CPatternMatch::MakeDistanceMatrics_Rev lpCharArea == NULL"},
        {false, false, "PatternMatch::MakeDistanceMatrics_Rev lpDicCharArea == NULL"},
    };
    for (const auto& n : nulls) {
        const CDicCharArea* r = n.noArea ? &reference : nullptr;
        const CCharArea* a = n.noArea ? nullptr : &area;
        Matrix m;
        const auto raised = RaisedBy([&] {
            if (n.front)
                CPatternMatch::MakeDistanceMatrics(m, r, a, 0);
            else
                CPatternMatch::MakeDistanceMatrics_Rev(m, r, a, 1);
        });
        EXPECT_EQ(raised.first, n.message);
        EXPECT_EQ(raised.second, 1);
    }
    CPatternMatch match;
    CSignal signal;
    CSetting setting;
    CDecodeResult result;
    CDictionary dictionary;
    EXPECT_EQ(RaisedBy([&] { match.Proc(signal, setting, result, dictionary, nullptr); }).first,
              "CPatternMatch::Proc lpCharArea==NULL");
}

TEST(PatternMatch, PairingTakesSmallestFirstAndChargesCrossingsAndLeftovers) {
    CPatternMatch match;
    // Empty: no rows.
    EXPECT_EQ(match.GetDistanceSum(Matrix{}, {}, {5}, {}, {0}), 65535);
    // Two rows, two columns: (0,0)=1 first, then (1,1)=2; no crossing.
    EXPECT_EQ(match.GetDistanceSum(MakeMatrix({{1, 9}, {9, 2}}), {50, 60}, {70, 80}, {0, 10}, {0, 10}), 3);
    // The second pair straddles the first pair's positions: charged both magnitudes.
    EXPECT_EQ(match.GetDistanceSum(MakeMatrix({{1, 9}, {9, 2}}), {50, 60}, {70, 80}, {5, 0}, {5, 10}), 1 + 60 + 80);
    // A reference with more peaks than the input: the unpaired row adds its magnitude.
    EXPECT_EQ(match.GetDistanceSum(MakeMatrix({{4}, {3}, {7}}), {10, 20, 30}, {40}, {0, 5, 9}, {5}), 3 + 10 + 30);
    // Entries of 65535 and above never pair.
    EXPECT_EQ(match.GetDistanceSum(MakeMatrix({{65535, 70000}}), {10}, {20, 30}, {0}, {0, 1}), 60);
    // Equal distances: the first in row order, then column order.
    EXPECT_EQ(match.GetDistanceSum(MakeMatrix({{5, 5}, {5, 1}}), {10, 20}, {30, 40}, {0, 2}, {0, 1}), 1 + 5);
}

TEST(PatternMatch, PairingAgreesWithItsRuleOnRandomMatrices) {
    std::mt19937 random(61);
    CPatternMatch match;
    for (int round = 0; round < 3000; ++round) {
        // Mostly peak-sized matrices, some beyond 32 rows or columns, some with negative entries.
        const size_t rows = round % 50 == 0 ? 33 + random() % 5 : 1 + random() % 9;
        const size_t columns = round % 70 == 0 ? 33 + random() % 5 : 1 + random() % 14;
        const long spread = round % 3 == 0 ? 20 : 70000;
        Matrix m;
        m.Resize(rows, columns);
        for (long& e : m.entries)
            e = static_cast<long>(random() % static_cast<unsigned>(spread)) - (round % 97 == 0 ? 5 : 0);
        Vector rowMag(rows), colMag(columns), rowPos(rows), colPos(columns);
        for (size_t r = 0; r < rows; ++r)
            rowMag[r] = random() % 128, rowPos[r] = random() % 40;
        for (size_t c = 0; c < columns; ++c)
            colMag[c] = random() % 128, colPos[c] = random() % 40;
        ASSERT_EQ(match.GetDistanceSum(m, rowMag, colMag, rowPos, colPos),
                  PlainDistanceSum(m, rowMag, colMag, rowPos, colPos))
            << "round " << round << ", " << rows << "x" << columns;
    }
}

// Each candidate's peak score is the smaller pairing sum of the two alignments as the rule reads,
// whatever the quick ways the match takes: references of up to ten peaks against areas of up to
// fourteen, some with level or position differences too wide for the quick keys.
TEST(PatternMatch, PeakScoreIsTheSmallerPairingOfBothAlignments) {
    std::mt19937 random(29);
    constexpr long kBase = 128, kLength = 400;
    // A flat channel: the first peak opens the front alignment, the last closes the rear one.
    std::vector<uint8_t> flat(kLength, static_cast<uint8_t>(kBase));
    tagSIGNAL_PARAM param{1, 50, kLength};
    CSignal signal;
    signal.Init(&param, flat.data());
    tagSETTING_PARAM params{0, 0, 13, 0};
    CSetting setting;
    setting.Init(&params);
    CDecodeResult result;
    result.SetBaseLevel(kBase);
    CPatternMatch match;
    auto sorted = [&](size_t count, long span) {
        std::vector<long> tops(count);
        for (auto &t : tops)
            t = 10 + static_cast<long>(random() % static_cast<unsigned>(span));
        std::sort(tops.begin(), tops.end());
        return tops;
    };
    for (int round = 0; round < 300; ++round) {
        const bool wide = round % 4 == 0;
        const long span = wide ? 370 : 60, levels = wide ? 900 : 256;
        CDictionary dictionary;
        for (uint8_t code = '0'; code <= '9'; ++code) {
            auto *reference = new CDicCharArea(0, 0);
            reference->SetFont(13);
            reference->SetCharInfo(new CCharInfo(code, 65535, 65535, 65535));
            for (long top : sorted(1 + random() % 10, span))
                reference->SetPeak(
                    new CPeak(0, 0, top, static_cast<long>(random() % levels), random() % 2 ? 1 : -1));
            std::vector<uint8_t> raw(64);
            for (auto &v : raw)
                v = static_cast<uint8_t>(random());
            reference->SetRawData(raw.data(), static_cast<uint32_t>(raw.size()));
            dictionary.SetChar(reference);
        }
        CCharArea area(0, kLength - 1, 0, 0, 0, 30);
        std::vector<long> tops = sorted(2 + random() % 13, span);
        tops.back() = std::max(tops.back(), tops.front() + 30); // wide enough to be matched
        for (size_t i = 0; i < tops.size(); ++i) {
            const bool first = i == 0, last = i + 1 == tops.size();
            const long level = first  ? kBase + 1 + static_cast<long>(random() % 100)
                               : last ? static_cast<long>(random() % kBase)
                                      : static_cast<long>(random() % levels);
            area.SetPeak(new CPeak(0, 0, tops[i], level, first ? 1 : last ? -1 : (random() % 2 ? 1 : -1)));
        }
        match.Proc(signal, setting, result, dictionary, &area);
        ASSERT_EQ(area.GetCharInfoCount(), dictionary.GetCharDataCount(0)) << "round " << round;
        const long peaks = area.GetPeakCount();
        Vector frontMag, frontPos, rearMag, rearPos;
        for (long i = 0; i < peaks; ++i) {
            const CPeak &p = *area.GetPeak(i);
            frontMag.push_back(std::labs(p.GetLevel() - kBase));
            frontPos.push_back(std::labs(area.GetPeak(0)->GetTopPosition() - p.GetTopPosition()));
            rearMag.push_back(std::labs(p.GetLevel() - kBase));
            rearPos.push_back(std::labs(area.GetPeak(peaks - 1)->GetTopPosition() - p.GetTopPosition()));
        }
        for (long d = 0; d < dictionary.GetCharDataCount(0); ++d) {
            const CDicCharArea *reference = dictionary.GetChar(d);
            const long count = reference->GetPeakCount();
            Vector refMag, refFront, refRear;
            for (long j = 0; j < count; ++j) {
                const CPeak &p = *reference->GetPeak(j);
                refMag.push_back(std::labs(p.GetLevel() - kBase));
                refFront.push_back(std::labs(reference->GetPeak(0)->GetTopPosition() - p.GetTopPosition()));
                refRear.push_back(
                    std::labs(reference->GetPeak(count - 1)->GetTopPosition() - p.GetTopPosition()));
            }
            Matrix front, rear;
            CPatternMatch::MakeDistanceMatrics(front, reference, &area, 0);
            CPatternMatch::MakeDistanceMatrics_Rev(rear, reference, &area, peaks);
            const long expected = std::min(PlainDistanceSum(front, refMag, frontMag, refFront, frontPos),
                                           PlainDistanceSum(rear, refMag, rearMag, refRear, rearPos));
            EXPECT_EQ(area.GetCharInfo(d)->GetConfidential(), expected)
                << "round " << round << ", reference " << d;
            EXPECT_EQ(area.GetCharInfo(d)->GetRecogResult(), reference->GetCode());
        }
    }
}

// The waveform score as its rule reads, front (step 1) or rear (step -1) alignment.
long PlainSignalDistance(const std::vector<uint8_t>& raw, long f, long g, const std::vector<uint8_t>& input,
                         long anchor, long m, long other, long base, long pitch, int step) {
    if (m == 0)
        return 65535;
    const long n = static_cast<long>(input.size());
    const long shorter = std::min(m, g), longer = std::max(m, g);
    const long s = std::labs(pitch) >= 20 ? pitch / 20 : 1;
    auto d = [&](long p) { return p >= 0 && p < static_cast<long>(raw.size()) ? long{raw[size_t(p)]} : base; };
    auto x = [&](long p) { return p >= 0 && p < n ? long{input[size_t(p)]} : base; };
    long score = -1;
    for (long o = -s; o <= s - 1; ++o) {
        if (anchor + o < 0 || anchor + o >= n || (step < 0 && other + o < 0))
            continue;
        long sum = 0;
        for (long j = 0; j < longer; ++j) {
            if (j > m)
                sum += std::labs(base - d(f + step * j));
            else if (j <= g)
                sum += std::labs(d(f + step * j) - x(anchor + o + step * j));
            else
                sum += std::labs(base - x(anchor + o + step * j));
        }
        const long offset = shorter == 0 ? 65535 : sum * 100 / shorter;
        score = score < 0 ? offset : std::min(score, offset);
    }
    return score < 0 ? 65535 : score;
}

TEST(PatternMatch, WaveformScoreAgreesWithItsRuleAtEveryEdge) {
    std::mt19937 random(7);
    CPatternMatch match;
    int aboveTheNoMatchValue = 0;
    for (int round = 0; round < 2000; ++round) {
        // A short channel, so that alignments run off both of its ends and off the reference's.
        const long n = 40 + random() % 120;
        std::vector<uint8_t> input(static_cast<size_t>(n));
        for (auto& v : input)
            v = static_cast<uint8_t>(random());
        tagSIGNAL_PARAM param{1, round % 5 == 0 ? 400 : 50, n};
        CSignal signal;
        signal.Init(&param, input.data());
        const long base = round % 11 == 0 ? 300 : 100 + random() % 50;
        CDecodeResult result;
        result.SetBaseLevel(base);
        std::vector<uint8_t> raw(5 + random() % 60);
        for (auto& v : raw)
            v = static_cast<uint8_t>(random());
        CDicCharArea reference(0, 0);
        const long rawLast = static_cast<long>(raw.size()) - 1;
        const long f = random() % (rawLast + 1), l = round % 13 == 0 ? f : random() % (rawLast + 1);
        reference.SetPeak(new CPeak(0, 0, std::min(f, l), 200, 1));
        reference.SetPeak(new CPeak(0, 0, std::max(f, l), 50, -1));
        reference.SetRawData(raw.data(), static_cast<uint32_t>(raw.size()));
        CCharArea area(0, n, 0, 0, 0, 30);
        const long tops = 2 + random() % 4;
        std::vector<long> at(static_cast<size_t>(tops));
        for (auto& t : at)
            t = random() % n;
        std::sort(at.begin(), at.end());
        for (long t : at)
            area.SetPeak(new CPeak(0, 0, t, 100, 1));
        const long k = random() % tops, w = random() % tops;
        const long rf = std::min(f, l), rl = std::max(f, l);
        const long pitch = 3200 / param.lMicroMeterPerSample;
        const long front = match.CalcSignalDistance(&reference, &area, signal, result, k);
        EXPECT_EQ(front,
                  PlainSignalDistance(raw, rf, rl - rf, input, at[size_t(k)], std::labs(at[size_t(k)] - at.back()), 0,
                                      base, pitch, 1))
            << "round " << round;
        aboveTheNoMatchValue += front > 65535;
        EXPECT_EQ(match.CalcSignalDistance_Rev(&reference, &area, signal, result, w + 1),
                  PlainSignalDistance(raw, rl, rl - rf, input, at[size_t(w)], std::labs(at[0] - at[size_t(w)]), at[0],
                                      base, pitch, -1))
            << "round " << round;
    }
    // A tried offset's score is not capped at the value that stands for no offset.
    EXPECT_GT(aboveTheNoMatchValue, 0);
}

// The front alignment starts at the first positive peak above a third (a quarter for an area found
// backwards) of the way from the base to the area's highest sample, the rear one ends at the last
// negative peak as far below; with none, at the first and the last peak. An area whose first and
// last peaks lie closer than 80 % of the narrowest character gets no candidate.
TEST(PatternMatch, AnchorsAndTheWidthRuleDecideWhatIsMatched) {
    constexpr long kBase = 128, kLength = 120;
    struct Peak {
        long top, level, direction;
    };
    struct Case {
        const char* name;
        long areaDirection;
        std::vector<Peak> peaks;
        std::vector<std::pair<long, uint8_t>> extremes; // samples beside the peaks' own
        long k, w;                                      // -1: no candidate
    };
    const std::vector<Peak> six = {{10, 155, 1}, {15, 100, -1}, {20, 220, 1}, {30, 40, -1}, {35, 140, 1}, {40, 104, -1}};
    const std::vector<Peak> weak = {{10, 140, 1}, {15, 100, -1}, {20, 170, 1}, {30, 90, -1}, {35, 140, 1}, {40, 120, -1}};
    const std::vector<Case> cases = {
        {"found forwards: a third of the way", 0, six, {}, 2, 3},
        {"found backwards: a quarter of the way", 1, six, {}, 0, 5},
        {"no peak beyond a third of the way to the extremes", 0, weak, {{60, 255}, {70, 0}}, 0, 5},
        {"first and last peaks 19 samples apart", 0, {{10, 220, 1}, {29, 40, -1}}, {}, -1, -1},
        {"first and last peaks 20 samples apart", 0, {{10, 220, 1}, {30, 40, -1}}, {}, 0, 1},
        {"no peaks", 0, {}, {}, -1, -1},
    };
    // Two references whose peaks fall at other distances from their first and last peaks.
    CDictionary dictionary;
    const std::vector<std::vector<Peak>> references = {
        {{5, 200, 1}, {12, 60, -1}, {20, 190, 1}, {28, 70, -1}},
        {{4, 210, 1}, {9, 80, -1}, {15, 150, 1}, {25, 50, -1}, {33, 170, 1}},
    };
    std::vector<std::vector<uint8_t>> raws;
    for (size_t r = 0; r < references.size(); ++r) {
        auto* reference = new CDicCharArea(0, 0);
        reference->SetFont(13);
        reference->SetCharInfo(new CCharInfo(static_cast<uint8_t>('0' + r), 65535, 65535, 65535));
        std::vector<uint8_t> raw(40, static_cast<uint8_t>(kBase));
        for (const Peak& p : references[r]) {
            reference->SetPeak(new CPeak(0, 0, p.top, p.level, p.direction));
            raw[static_cast<size_t>(p.top)] = static_cast<uint8_t>(p.level);
            raw[static_cast<size_t>(p.top + 1)] = static_cast<uint8_t>((p.level + kBase) / 2);
        }
        reference->SetRawData(raw.data(), static_cast<uint32_t>(raw.size()));
        raws.push_back(raw);
        dictionary.SetChar(reference);
    }
    tagSETTING_PARAM params{0, 0, 13, 0};
    CSetting setting;
    setting.Init(&params);
    CDecodeResult result;
    result.SetBaseLevel(kBase);
    for (const Case& c : cases) {
        std::vector<uint8_t> input(kLength, static_cast<uint8_t>(kBase));
        CCharArea area(0, 100, 0, c.areaDirection, 0, 30);
        for (const Peak& p : c.peaks) {
            input[static_cast<size_t>(p.top)] = static_cast<uint8_t>(p.level);
            area.SetPeak(new CPeak(0, 0, p.top, p.level, p.direction));
        }
        for (const auto& [at, value] : c.extremes)
            input[static_cast<size_t>(at)] = value;
        tagSIGNAL_PARAM param{1, 50, kLength};
        CSignal signal;
        signal.Init(&param, input.data());
        CPatternMatch match;
        match.Proc(signal, setting, result, dictionary, &area);
        if (c.k < 0) {
            EXPECT_EQ(area.GetCharInfoCount(), 0) << c.name;
            EXPECT_TRUE(area.IsUnReadChar()) << c.name;
            continue;
        }
        ASSERT_EQ(area.GetCharInfoCount(), 2) << c.name;
        const long last = static_cast<long>(c.peaks.size()) - 1;
        // Both scores of reference d with the alignments anchored at input peaks k and w.
        auto scores = [&](long d, long k, long w) {
            const CDicCharArea* reference = dictionary.GetChar(d);
            const long count = reference->GetPeakCount();
            const long first = reference->GetPeak(0)->GetTopPosition();
            const long end = reference->GetPeak(count - 1)->GetTopPosition();
            Vector refMag, refFront, refRear, frontMag, frontPos, rearMag, rearPos;
            for (long j = 0; j < count; ++j) {
                const long top = reference->GetPeak(j)->GetTopPosition();
                refMag.push_back(std::labs(reference->GetPeak(j)->GetLevel() - kBase));
                refFront.push_back(std::labs(first - top));
                refRear.push_back(std::labs(end - top));
            }
            for (long i = 0; i <= last; ++i) {
                const Peak& p = c.peaks[static_cast<size_t>(i)];
                if (i >= k) {
                    frontMag.push_back(std::labs(p.level - kBase));
                    frontPos.push_back(std::labs(c.peaks[static_cast<size_t>(k)].top - p.top));
                }
                if (i <= w) {
                    rearMag.push_back(std::labs(p.level - kBase));
                    rearPos.push_back(std::labs(c.peaks[static_cast<size_t>(w)].top - p.top));
                }
            }
            Matrix front, rear;
            CPatternMatch::MakeDistanceMatrics(front, reference, &area, k);
            CPatternMatch::MakeDistanceMatrics_Rev(rear, reference, &area, w + 1);
            const long peakScore = std::min(PlainDistanceSum(front, refMag, frontMag, refFront, frontPos),
                                            PlainDistanceSum(rear, refMag, rearMag, refRear, rearPos));
            const auto& raw = raws[static_cast<size_t>(d)];
            const long kTop = c.peaks[static_cast<size_t>(k)].top, wTop = c.peaks[static_cast<size_t>(w)].top;
            const long firstTop = c.peaks.front().top, lastTop = c.peaks.back().top;
            const long waveScore =
                std::min(PlainSignalDistance(raw, first, end - first, input, kTop, std::labs(kTop - lastTop), 0,
                                             kBase, 64, 1),
                         PlainSignalDistance(raw, end, end - first, input, wTop, std::labs(firstTop - wTop), firstTop,
                                             kBase, 64, -1));
            return std::pair{peakScore, waveScore};
        };
        std::vector<std::pair<long, long>> got;
        for (long d = 0; d < 2; ++d) {
            const CCharInfo& candidate = *area.GetCharInfo(d);
            EXPECT_EQ(candidate.GetRecogResult(), '0' + d) << c.name;
            EXPECT_EQ(candidate.GetConfidential3(), 65535) << c.name;
            got.emplace_back(candidate.GetConfidential(), candidate.GetConfidential2());
        }
        auto scoresOfBoth = [&](long k, long w) { return std::vector{scores(0, k, w), scores(1, k, w)}; };
        EXPECT_EQ(got, scoresOfBoth(c.k, c.w)) << c.name;
        // Other anchors score otherwise, so the case tells the anchors apart.
        if (c.peaks.size() == six.size()) {
            for (auto [k, w] : {std::pair{0L, 5L}, {2L, 3L}, {0L, 3L}, {2L, 5L}})
                if (k != c.k || w != c.w) {
                    EXPECT_NE(got, scoresOfBoth(k, w)) << c.name << ", anchors " << k << " " << w;
                }
        }
    }
}

// One smoothing finder over several blocks and over other signals finds what the plain forward
// search finds on a wholly smoothed copy, with each area's channel chosen on the signal itself.
TEST(PatternMatch, SmoothingFinderReusedAcrossBlocksAndSignalsFindsTheSame) {
    CDictionary dictionary;
    dictionary.SetHighSaturationValue(240);
    dictionary.SetLowSaturationValue(1);
    tagSETTING_PARAM params{0, 0, 13, 0};
    CSetting setting;
    setting.Init(&params);
    CCharFinderEx reused(30);
    for (uint32_t seed : {11u, 12u, 11u}) {
        const mrlsynth::Waveform wave =
            mrlsynth::MakeLine(micrmodel::Font::E13B, micrmodel::RandomText(micrmodel::Font::E13B, 30, seed),
                               micrmodel::kModerate, seed);
        tagSIGNAL_PARAM param{wave.channels, mrlsynth::kMicroMeterPerSample, wave.channels * wave.perChannel};
        CSignal signal, smoothed;
        signal.Init(&param, wave.samples.data());
        smoothed.Copy(signal);
        CCharFinderEx::Smooth(smoothed);
        CDecodeResult once, plain;
        for (CDecodeResult* r : {&once, &plain}) {
            r->SetBaseLevel(128);
            for (long c = 0; c < 3; ++c)
                r->SetNoiseLevel(8, c);
        }
        // Blocks that cut characters, so that the search reads past their ends.
        const long n = signal.GetChannelSignalLen(), step = 97;
        for (long from = 0; from < n; from += step) {
            reused.Proc(signal, setting, once, dictionary, from, std::min(n, from + step));
            CCharFinder(30).Proc(smoothed, setting, plain, dictionary, from, std::min(n, from + step));
        }
        ASSERT_GT(once.GetCharAreaCount(), 10);
        ASSERT_EQ(once.GetCharAreaCount(), plain.GetCharAreaCount());
        for (long i = 0; i < once.GetCharAreaCount(); ++i) {
            const CCharArea& a = *once.GetCharArea(i);
            const CCharArea& b = *plain.GetCharArea(i);
            EXPECT_EQ(a.GetStartPosition(), b.GetStartPosition());
            EXPECT_EQ(a.GetEndPosition(), b.GetEndPosition());
            EXPECT_EQ(a.GetDetectedChannel(), reused.UnsaturatedChannel(signal, setting, plain, dictionary,
                                                                        b.GetStartPosition(), b.GetEndPosition()));
        }
    }
}

} // namespace
} // namespace mrlmicr::test
