// Whole decodes and E-13B matches of the model's lines, every area, peak, candidate and score folded
// into digests recorded from the decoder before its matching was made faster: the faster code must
// give the very same results, byte for byte.
#include "Blocks.h"
#include "Decoder.h"
#include "Finders.h"
#include "Levels.h"
#include "MicrFixture.h"
#include "MrlSynth/Dictionaries.h"
#include "MrlSynth/MrlSynth.h"
#include "PatternMatch.h"
#include "Peaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace mrlmicr::test {
namespace {

// 64-bit FNV-1a over the little-endian bytes of each value folded in.
struct Hash {
    uint64_t value = 1469598103934665603ULL;
    void Add(int64_t v) {
        for (int i = 0; i < 8; ++i)
            value = (value ^ (static_cast<uint64_t>(v) >> (8 * i) & 0xFF)) * 1099511628211ULL;
    }
    void Add(const uint8_t* bytes, long count) {
        Add(count);
        for (long i = 0; i < count; ++i)
            value = (value ^ bytes[i]) * 1099511628211ULL;
    }
};

void AddArea(Hash& h, const CCharArea& area) {
    h.Add(area.GetStartPosition()), h.Add(area.GetEndPosition()), h.Add(area.GetDetectedChannel());
    h.Add(area.GetDetectedDirection()), h.Add(area.IsBlankArea()), h.Add(area.GetDetectedPointThresh());
    h.Add(area.GetSignalSum());
    h.Add(area.GetPeakCount());
    for (long i = 0; i < area.GetPeakCount(); ++i) {
        const CPeak& p = *area.GetPeak(i);
        h.Add(p.GetStartPosition()), h.Add(p.GetTopPosition()), h.Add(p.GetEndPosition());
        h.Add(p.GetLevel()), h.Add(p.GetDirection()), h.Add(p.GetSelected());
    }
    h.Add(area.GetCharInfoCount());
    for (long i = 0; i < area.GetCharInfoCount(); ++i) {
        const CCharInfo& c = *area.GetCharInfo(i);
        h.Add(c.GetRecogResult()), h.Add(c.GetConfidential()), h.Add(c.GetConfidential2()), h.Add(c.GetConfidential3());
    }
}

void AddResult(Hash& h, const CDecodeResult& result) {
    h.Add(result.GetBaseLevel());
    for (long ch = 0; ch < result.GetNoiseLevelCount(); ++ch)
        h.Add(result.GetNoiseLevel(ch));
    h.Add(result.GetBlockAreaCount());
    for (long b = 0; b < result.GetBlockAreaCount(); ++b) {
        const CArea& block = *result.GetBlockArea(b);
        h.Add(block.GetStartPosition()), h.Add(block.GetEndPosition()), h.Add(block.GetDetectedChannel());
        h.Add(block.GetDetectedDirection()), h.Add(block.IsBlankArea());
    }
    h.Add(result.GetCharAreaCount());
    for (long i = 0; i < result.GetCharAreaCount(); ++i)
        AddArea(h, *result.GetCharArea(i));
}

// The decoders with their result open to the test.
template <class Base> class Inspected : public Base {
public:
    const CDecodeResult& Result() const { return this->m_Result; }
};

struct Line {
    std::vector<uint8_t> samples;
    long perChannel = 0;
    long channels = 3;
    bool spaces = false;
};

enum class Level { kClean, kModerate, kHeavy };
constexpr Level kLevels[] = {Level::kClean, Level::kModerate, Level::kHeavy};
constexpr micrmodel::Font kFonts[] = {micrmodel::Font::E13B, micrmodel::Font::CMC7};
constexpr int kLines = 40;

// Lines of one font and level with fixed seeds: every other one on four channels, every third with
// blanks and spaces reported.
const std::vector<Line>& Lines(micrmodel::Font font, Level level) {
    static std::vector<Line> cache[2][3];
    std::vector<Line>& lines = cache[font == micrmodel::Font::E13B ? 0 : 1][static_cast<int>(level)];
    if (lines.empty()) {
        const micrmodel::Disturbance& disturbance =
            level == Level::kClean ? micrmodel::kClean : level == Level::kModerate ? micrmodel::kModerate : micrmodel::kHeavy;
        const uint32_t first = 600 + 100 * static_cast<uint32_t>(level) + (font == micrmodel::Font::E13B ? 0 : 50);
        for (uint32_t seed = first; seed < first + kLines; ++seed) {
            const bool spaces = seed % 3 == 0;
            const std::string text = micrmodel::RandomText(font, 65, 3000 + seed, spaces ? 0.05 : 0);
            mrlsynth::Waveform wave = mrlsynth::MakeLine(font, text, disturbance, seed, 4);
            lines.push_back({std::move(wave.samples), wave.perChannel, seed % 2 == 0 ? 4L : 3L, spaces});
        }
    }
    return lines;
}

struct Dictionary {
    std::string path;
    CDictionary references;
    Dictionary() {
        mrlsynth::AddE13BReferences(references);
        path = "references.myd";
        references.Save(path.c_str());
    }
};

tagMRLMICR_INPUT Input(const Line& line, micrmodel::Font font) {
    tagMRLMICR_INPUT input{};
    input.dwSize = sizeof input;
    input.lFont = font == micrmodel::Font::E13B ? 13 : 7;
    input.dwFlag = line.spaces ? 1 : 0;
    input.lDataLength = line.perChannel * line.channels;
    input.lMicroMeterPerSample = mrlsynth::kMicroMeterPerSample;
    input.lChannel = line.channels;
    input.pData = const_cast<uint8_t*>(line.samples.data());
    return input;
}

// Decodes every line of a font and level on one chain: the return code, the whole result kept in
// the decoder and the five buffers the caller reads.
template <class Decoder> uint64_t DecodeDigest(const std::string& dictionary, micrmodel::Font font, Level level) {
    Inspected<Decoder> decoder;
    EXPECT_EQ(decoder.SetDictionaryPathA(dictionary.c_str()), 0);
    Hash h;
    for (const Line& line : Lines(font, level)) {
        tagMRLMICR_INPUT input = Input(line, font);
        h.Add(decoder.Decode(&input));
        AddResult(h, decoder.Result());
        tagMICRRESULT out{};
        out.dwSize = sizeof out;
        h.Add(decoder.GetResult(&out));
        h.Add(out.lMicrLength);
        for (unsigned char* buffer : {out.lpText, out.lpFirst, out.lpSecond, out.lpFirstConf, out.lpSecondConf})
            h.Add(buffer, std::max(0L, out.lMicrLength));
    }
    return h.value;
}

// One area made of `count` neighbouring areas: their span and all their peaks in position order, so
// that matrices grow past the quick sizes.
std::unique_ptr<CCharArea> Joined(const CDecodeResult& result, long first, long count) {
    const CCharArea& a = *result.GetCharArea(first);
    auto joined = std::make_unique<CCharArea>(a.GetStartPosition(), a.GetEndPosition(), a.GetDetectedChannel(),
                                              a.GetDetectedDirection());
    std::vector<CPeak> peaks;
    for (long i = first; i < first + count; ++i) {
        const CCharArea& part = *result.GetCharArea(i);
        joined->SetStartPosition(std::min(joined->GetStartPosition(), part.GetStartPosition()));
        joined->SetEndPosition(std::max(joined->GetEndPosition(), part.GetEndPosition()));
        for (long p = 0; p < part.GetPeakCount(); ++p)
            peaks.push_back(*part.GetPeak(p));
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const CPeak& x, const CPeak& y) { return x.GetTopPosition() < y.GetTopPosition(); });
    for (const CPeak& p : peaks)
        joined->SetPeak(new CPeak(p));
    return joined;
}

// The E-13B matching alone, on the areas of four character finders and on joined areas of two and
// three characters: every candidate it appends, in order.
uint64_t MatchDigest(CDictionary& dictionary, Level level) {
    Hash h;
    for (const Line& line : Lines(micrmodel::Font::E13B, level)) {
        tagMRLMICR_INPUT input = Input(line, micrmodel::Font::E13B);
        CSignal signal;
        signal.Init(&input);
        CSetting setting;
        setting.Init(&input);
        CDecodeResult blocks;
        const long noiseStart = dictionary.GetNoiseFindStart() / signal.GetMicroMeterPerSample();
        const long noiseEnd = noiseStart + dictionary.GetNoiseFindLength() / signal.GetMicroMeterPerSample();
        CCalcFlatLevel().Proc(signal, setting, blocks, noiseStart, noiseEnd);
        CCalcNoiseLevel().Proc(signal, setting, blocks, dictionary, noiseStart, noiseEnd);
        CBlockFinder().Proc(signal, setting, blocks, 0, signal.GetChannelSignalLen());
        for (int finder = 0; finder < 4; ++finder) {
            CDecodeResult result;
            result.SetBaseLevel(blocks.GetBaseLevel());
            for (long ch = 0; ch < blocks.GetNoiseLevelCount(); ++ch)
                result.SetNoiseLevel(blocks.GetNoiseLevel(ch), ch);
            std::unique_ptr<CCharFinder> find;
            if (finder == 0)
                find = std::make_unique<CCharFinderEx>(30);
            else if (finder == 1)
                find = std::make_unique<CCharFinder>(30);
            else if (finder == 2)
                find = std::make_unique<CCharFinder_Reverse>();
            else
                find = std::make_unique<CCharFinderEx>(20);
            for (long b = 0; b < blocks.GetBlockAreaCount(); ++b) {
                const CArea& block = *blocks.GetBlockArea(b);
                if (!block.IsBlankArea())
                    find->Proc(signal, setting, result, dictionary, block.GetStartPosition(), block.GetEndPosition());
            }
            CSignal normalised;
            CNormalizeSignal().Proc(signal, setting, result, normalised);
            CPeakFinder peaks;
            CPatternMatch match;
            const long count = result.GetCharAreaCount();
            for (long i = 0; i < count; ++i)
                if (!result.GetCharArea(i)->IsBlankArea()) {
                    peaks.Proc(normalised, setting, result, result.GetCharArea(i));
                    match.Proc(normalised, setting, result, dictionary, result.GetCharArea(i));
                    AddArea(h, *result.GetCharArea(i));
                }
            for (long span = 2; span <= 3; ++span)
                for (long i = 0; i + span <= count; i += span) {
                    std::unique_ptr<CCharArea> joined = Joined(result, i, span);
                    match.Proc(normalised, setting, result, dictionary, joined.get());
                    AddArea(h, *joined);
                }
        }
    }
    return h.value;
}

const char* Name(Level level) { return level == Level::kClean ? "clean" : level == Level::kModerate ? "moderate" : "heavy"; }
const char* Name(micrmodel::Font font) { return font == micrmodel::Font::E13B ? "E-13B" : "CMC-7"; }

using Digests = MicrTest;

TEST_F(Digests, DecodesGiveTheRecordedResults) {
    // Per font (E-13B, CMC-7) and level (clean, moderate, heavy): the main chain, then the compatible one.
    // The CMC-7 rows are of lines whose symbols stand 2.70 mm high (the heavy ones read empty).
    const uint64_t recorded[2][3][2] = {
        {{0xdc72dea631257315, 0x115eb5c0fd445f5f},
         {0x4ade4c45b96fe4fb, 0xc503543789db64e2},
         {0x7220454ed58d4682, 0x3c1ff032b7677281}},
        {{0x3232460e761ffc32, 0xf0375e9220782c9c},
         {0xd50c7063ae754e52, 0x0a56b3dc873fc717},
         {0xd66d4eab34696c3f, 0x493f172766cbdf89}},
    };
    const Dictionary dictionary;
    for (int f = 0; f < 2; ++f)
        for (int l = 0; l < 3; ++l) {
            const uint64_t main = DecodeDigest<CMrlMicrDecoder>(dictionary.path, kFonts[f], kLevels[l]);
            const uint64_t compatible = DecodeDigest<CMrlMicrDecoder_DrovanCompatible>(dictionary.path, kFonts[f], kLevels[l]);
            std::printf("%s %s: 0x%016" PRIx64 ", 0x%016" PRIx64 "\n", Name(kFonts[f]), Name(kLevels[l]), main, compatible);
            EXPECT_EQ(main, recorded[f][l][0]) << Name(kFonts[f]) << " " << Name(kLevels[l]) << " main chain";
            EXPECT_EQ(compatible, recorded[f][l][1]) << Name(kFonts[f]) << " " << Name(kLevels[l]) << " compatible chain";
        }
}

TEST_F(Digests, E13BMatchesGiveTheRecordedCandidates) {
    const uint64_t recorded[3] = {0xef0917ba537795a9, 0x7bfc633c2e83923b, 0x9439dd9e69338ebb};
    Dictionary dictionary;
    for (int l = 0; l < 3; ++l) {
        const uint64_t digest = MatchDigest(dictionary.references, kLevels[l]);
        std::printf("%s: 0x%016" PRIx64 "\n", Name(kLevels[l]), digest);
        EXPECT_EQ(digest, recorded[l]) << Name(kLevels[l]);
    }
}

} // namespace
} // namespace mrlmicr::test
