// Whole decodes of generated code lines against the dictionary made from clean model references with
// thresholds fitted over the range: the model's lines at three levels on both chains, and lines made
// apart from the model.
#include "CodeLineScore.h"
#include "Decoder.h"
#include "IndependentWave.h"
#include "MicrFixture.h"
#include "MrlSynth/Dictionaries.h"
#include "MrlSynth/MrlSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace mrlmicr::test {
namespace {

struct Tally {
    long lines = 0, exact = 0, characters = 0, right = 0, rejected = 0, substituted = 0, dropped = 0, extra = 0;
    // The silent errors: symbols read in place of another or where none was printed.
    long Wrong() const { return substituted + extra; }
    double Share(long n) const { return characters ? 100.0 * static_cast<double>(n) / static_cast<double>(characters) : 0; }
};

// Counts the read text against the truth along the cheapest edit alignment: a character read as
// itself is right, as '@' rejected, as another symbol substituted; a printed character with nothing
// read for it is dropped, a symbol read where none was printed is extra ('@' there counts as
// rejected).
void Align(const std::string& read, const std::string& truth, Tally& tally) {
    using codelinescore::Read;
    const codelinescore::Alignment a = codelinescore::Align(truth, read);
    tally.right += static_cast<long>(a.Count(Read::kRight));
    tally.rejected += static_cast<long>(a.Count(Read::kRejected) + a.addedRejects);
    tally.substituted += static_cast<long>(a.Count(Read::kSubstituted));
    tally.dropped += static_cast<long>(a.Count(Read::kDropped));
    tally.extra += static_cast<long>(a.added);
}

// A generated line: four channels (mid, high, low gain and the raw head signal) and the text the
// decoder should answer.
struct Line {
    std::vector<uint8_t> samples;
    long perChannel = 0;
    std::string expected;
};

// Tolerance: good print at the edges of the print tolerances (per-character level 50-200 %).
enum class Level { kClean, kModerate, kHeavy, kTolerance };
const char* Name(Level level) {
    return level == Level::kClean ? "clean" : level == Level::kModerate ? "moderate" : level == Level::kHeavy ? "heavy" : "tolerance";
}
const char* Name(micrmodel::Font font) { return font == micrmodel::Font::E13B ? "E-13B" : "CMC-7"; }

constexpr int kLines = 200;
constexpr size_t kLineLength = 65;

// The model's lines of one font, level and head (-1 the sharpest of the family's spread, 0 its
// default, +1 the broadest), made once per test program with fixed seeds.
const std::vector<Line>& ModelLines(micrmodel::Font font, Level level, int head = 0) {
    static std::map<std::tuple<int, int, int>, std::vector<Line>> cache;
    std::vector<Line>& lines = cache[{static_cast<int>(font), static_cast<int>(level), head}];
    if (lines.empty()) {
        const micrmodel::Disturbance& disturbance =
            level == Level::kClean      ? micrmodel::kClean
            : level == Level::kModerate ? micrmodel::kModerate
            : level == Level::kHeavy    ? micrmodel::kHeavy
                                        : micrmodel::kTolerance;
        const uint32_t first = level == Level::kClean      ? 9001
                               : level == Level::kModerate ? 7001
                               : level == Level::kHeavy    ? 5001
                                                           : 8001;
        for (uint32_t seed = first; seed < first + kLines; ++seed) {
            const std::string text = micrmodel::RandomText(font, kLineLength, 5000 + seed);
            mrlsynth::Waveform wave = mrlsynth::MakeLine(
                font, text, disturbance, seed, 4, micrmodel::HeadAt(micrmodel::kMorrowHead, micrmodel::kHeadSpread, head));
            lines.push_back({std::move(wave.samples), wave.perChannel, wave.Expected()});
        }
    }
    return lines;
}

// The independent generator's lines of one level.
const std::vector<Line>& IndependentLines(micrmodel::Font font, Level level) {
    static std::map<std::pair<int, int>, std::vector<Line>> cache;
    std::vector<Line>& lines = cache[{static_cast<int>(font), static_cast<int>(level)}];
    if (lines.empty()) {
        const IndependentLevel& disturbance = level == Level::kClean ? kIndependentClean : kIndependentModerate;
        const uint32_t first = level == Level::kClean ? 3001 : 4001;
        for (uint32_t seed = first; seed < first + kLines; ++seed) {
            IndependentLine line = MakeIndependentLine(font == micrmodel::Font::E13B, kLineLength, disturbance, seed);
            lines.push_back({std::move(line.samples), line.perChannel, line.expected});
        }
    }
    return lines;
}

// The main chain, the Drovan-compatible one, and the Marsk-compatible decoder (the main chain's).
enum class Chain { kMain, kCompatible, kMarsk };
const char* Name(Chain chain) {
    return chain == Chain::kMain ? "main" : chain == Chain::kCompatible ? "compatible" : "Marsk";
}

// The reference dictionary in a file of this process, removed when the program ends.
struct TemporaryDictionary {
    std::string path;
    // With a noise emphasis rate other than 0 the general block's rate is replaced by it.
    explicit TemporaryDictionary(long emphasis = 0) {
        path = (std::filesystem::temp_directory_path() /
                ("mrlmicr-references-" + std::to_string(::getpid()) + "-" + std::to_string(emphasis) + ".myd"))
                   .string();
        CDictionary references;
        mrlsynth::AddE13BReferences(references);
        if (emphasis != 0)
            references.SetNoiseEmphasisRate(emphasis);
        references.Save(path.c_str());
    }
    ~TemporaryDictionary() { std::filesystem::remove(path); }
};

const std::string& ReferencesPath() {
    static const TemporaryDictionary dictionary;
    return dictionary.path;
}

Tally Decode(const std::vector<Line>& lines, micrmodel::Font font, Chain chain, int channels,
             const std::string& dictionary = ReferencesPath()) {
    std::unique_ptr<CMrlMicr, void (*)(CMrlMicr*)> decoder(
        chain == Chain::kCompatible ? static_cast<CMrlMicr*>(new CMrlMicrDecoder_DrovanCompatible)
        : chain == Chain::kMarsk    ? new CMrlMicrDecoder_MarskCompatible
                                    : new CMrlMicrDecoder,
        [](CMrlMicr* d) { d->DeleteInstance(); });
    EXPECT_EQ(decoder->SetDictionaryPathA(dictionary.c_str()), 0);
    Tally tally;
    for (const Line& line : lines) {
        tagMRLMICR_INPUT input{};
        input.dwSize = sizeof input;
        input.lFont = font == micrmodel::Font::E13B ? 13 : 7;
        input.lDataLength = line.perChannel * channels;
        input.lMicroMeterPerSample = mrlsynth::kMicroMeterPerSample;
        input.lChannel = channels;
        input.pData = const_cast<uint8_t*>(line.samples.data());
        EXPECT_EQ(decoder->Decode(&input), 0);
        tagMICRRESULT result{};
        result.dwSize = sizeof result;
        EXPECT_EQ(static_cast<CMrlMicrDecoder*>(decoder.get())->GetResult(&result), 0);
        // The compatible chain answers the text reversed and without its terminator.
        const long n = chain == Chain::kCompatible ? result.lMicrLength : result.lMicrLength - 1;
        std::string read(reinterpret_cast<char*>(result.lpText), static_cast<size_t>(std::max(0L, n)));
        if (chain == Chain::kCompatible)
            read.assign(read.rbegin(), read.rend());
        ++tally.lines;
        tally.exact += read == line.expected;
        tally.characters += static_cast<long>(line.expected.size());
        Align(read, line.expected, tally);
    }
    return tally;
}

void Print(const char* source, Chain chain, Level level, micrmodel::Font font, int channels, const Tally& t) {
    std::printf("| %-11s | %-10s | %-8s | %-5s | %d | %4ld | %5ld | %6.2f | %5.2f | %5.2f | %5.2f | %5.2f | %4ld |\n", source,
                Name(chain), Name(level), Name(font), channels, t.lines, t.characters, t.Share(t.right), t.Share(t.substituted),
                t.Share(t.rejected), t.Share(t.dropped), t.Share(t.extra), t.exact);
    std::fflush(stdout);
}

void PrintHeader() {
    std::printf("| lines from  | chain      | level    | font  | ch | lines | chars | %% right | %% subst | %% rej | %% drop | %% extra | exact |\n");
}

// Floors in hundredths of a per cent of the characters.
struct Floor {
    long right;       // at least
    long substituted; // at most (substituted and extra symbols)
    long dropped;     // at most
};

void ExpectFloor(const Tally& t, const Floor& floor, const std::string& what) {
    EXPECT_GE(t.right * 10000, floor.right * t.characters) << what;
    EXPECT_LE(t.Wrong() * 10000, floor.substituted * t.characters) << what;
    EXPECT_LE(t.dropped * 10000, floor.dropped * t.characters) << what;
}

using Decoding = MicrTest;

struct Case {
    Chain chain;
    Level level;
    int channels;
    Floor floor;
    int head = 0;
};

void CheckModelLines(micrmodel::Font font, const std::vector<Case>& cases) {
    PrintHeader();
    for (const Case& c : cases) {
        const Tally tally = Decode(ModelLines(font, c.level, c.head), font, c.chain, c.channels);
        const char* head = c.head < 0 ? "model sharp" : c.head > 0 ? "model broad" : "model";
        Print(head, c.chain, c.level, font, c.channels, tally);
        ExpectFloor(tally, c.floor,
                    std::string(head) + " " + Name(c.chain) + " " + Name(c.level) + " " + std::to_string(c.channels) +
                        " channels");
    }
}

// Clean lines read right on both chains. Ordinary (moderate) and poor (heavy) print fall far short of
// 98 % right, and the floors below are what the decoder reaches: a noise wiggle at the foot or on the
// flank of a strong edge is taken for a turning point whenever the signal moves by more than the
// noise level within the next five samples, so a moderate character carries about twice the peaks of
// its clean reference. The peak score charges a peak left unpaired only its height, small for a noise
// peak, while a pair pays eight levels per sample it is misplaced by and a pair that straddles an
// earlier one pays both heights, so a reference with few peaks ('2' most of all) often scores best;
// the waveform score only lends the best-matching waveform a bonus of a fortieth of its lead. A
// candidate is trusted on its two scores alone (under its reference's distance threshold and far
// enough ahead of the runner-up), and the right and the wrong best candidates of such print overlap
// there: the references' thresholds, fitted over lines of heads across the spread, hold the silent
// errors near 0.1 % only by rejecting a third to a half of the characters. Print at the tolerance
// edges (levels 50 % to 200 %, characters up to 0.010 inch off their cells) reads worse still, and 1
// to 7 % of its characters get nothing read for them.
TEST_F(Decoding, E13BModelLinesMeetTheirFloors) {
    CheckModelLines(micrmodel::Font::E13B, {
        {Chain::kMain, Level::kClean, 3, {9950, 0, 0}},
        {Chain::kMain, Level::kClean, 4, {9950, 0, 0}},
        {Chain::kMain, Level::kModerate, 3, {6050, 10, 50}},
        {Chain::kMain, Level::kHeavy, 3, {1450, 55, 100}},
        {Chain::kCompatible, Level::kClean, 3, {9950, 0, 0}},
        {Chain::kCompatible, Level::kModerate, 3, {6850, 10, 50}},
        {Chain::kCompatible, Level::kHeavy, 3, {1050, 85, 150}},
        {Chain::kMain, Level::kTolerance, 3, {4950, 45, 380}},
        {Chain::kCompatible, Level::kTolerance, 3, {5550, 25, 120}},
    });
}

// The same print on the sharpest and the broadest head of the family's spread: the figures reached,
// bounded by the same rules. The references are the default head's characters. On the sharpest head
// the compatible chain's plain finder, on samples not smoothed, now and then cuts the stretch of a
// clean '7' and the characters beside it into areas that are not characters: most read '@', and one
// character in about a thousand reads as another symbol.
TEST_F(Decoding, E13BLinesOnHeadsAcrossTheSpreadMeetTheirFloors) {
    CheckModelLines(micrmodel::Font::E13B, {
        {Chain::kMain, Level::kClean, 3, {9950, 0, 0}, -1},
        {Chain::kMain, Level::kModerate, 3, {4400, 25, 70}, -1},
        {Chain::kMain, Level::kHeavy, 3, {950, 60, 100}, -1},
        {Chain::kCompatible, Level::kClean, 3, {9950, 10, 0}, -1},
        {Chain::kCompatible, Level::kModerate, 3, {4850, 32, 120}, -1},
        {Chain::kCompatible, Level::kHeavy, 3, {500, 100, 200}, -1},
        {Chain::kMain, Level::kClean, 3, {9950, 0, 0}, 1},
        {Chain::kMain, Level::kModerate, 3, {7450, 8, 10}, 1},
        {Chain::kMain, Level::kHeavy, 3, {2050, 45, 30}, 1},
        {Chain::kCompatible, Level::kClean, 3, {9950, 0, 0}, 1},
        {Chain::kCompatible, Level::kModerate, 3, {8100, 5, 10}, 1},
        {Chain::kCompatible, Level::kHeavy, 3, {1650, 62, 70}, 1},
        {Chain::kMain, Level::kTolerance, 3, {3450, 80, 700}, -1},
        {Chain::kCompatible, Level::kTolerance, 3, {3950, 45, 230}, -1},
        {Chain::kMain, Level::kTolerance, 3, {6400, 25, 190}, 1},
        {Chain::kCompatible, Level::kTolerance, 3, {6750, 14, 60}, 1},
    });
}

// On CMC-7 the rules named below bound every head alike; heavy lines read empty on each.
TEST_F(Decoding, Cmc7LinesOnHeadsAcrossTheSpreadMeetTheirFloors) {
    CheckModelLines(micrmodel::Font::CMC7, {
        {Chain::kMain, Level::kClean, 3, {9950, 0, 0}, -1},
        {Chain::kMain, Level::kModerate, 3, {4100, 270, 600}, -1},
        {Chain::kMain, Level::kHeavy, 3, {0, 50, 10000}, -1},
        {Chain::kCompatible, Level::kClean, 3, {9950, 0, 0}, -1},
        {Chain::kCompatible, Level::kModerate, 3, {7200, 120, 500}, -1},
        {Chain::kCompatible, Level::kHeavy, 3, {0, 50, 10000}, -1},
        {Chain::kMain, Level::kClean, 3, {9950, 0, 0}, 1},
        {Chain::kMain, Level::kModerate, 3, {7000, 50, 700}, 1},
        {Chain::kMain, Level::kHeavy, 3, {0, 50, 10000}, 1},
        {Chain::kCompatible, Level::kClean, 3, {9950, 0, 0}, 1},
        {Chain::kCompatible, Level::kModerate, 3, {7500, 40, 500}, 1},
        {Chain::kCompatible, Level::kHeavy, 3, {0, 50, 10000}, 1},
    });
}

// Clean lines read right on both chains. Each stroke changes the ink by its inked share of the
// height (0.46 to 1.00), and at moderate the steps lose weak bars and take noise for bars:
// - An area starts at the first sample above the noise band before its first positive top and ends
//   at the last sample below the band after its last negative one. A bar's pulse rises and recovers
//   within a sample or two, so the area often starts on the first bar's top and ends next to the
//   last bar's trough, where the walk takes no turning point: neither direction has seven peaks (a
//   quarter of the characters on the main chain's first pass, against 8 % on full-height strokes;
//   the compatible chain first moves both ends into the band).
// - A peak must differ from the last one kept by the band, twice the noise level: a bar whose swing
//   is smaller loses its trough, and the next bar its top.
// - A maximum counts when it also stands more than the band above the lowest of the next six
//   samples: a noise crest near the resting level in a long interval does when the next bar's
//   trough is within six samples. With one bar lost that makes seven peaks in the wrong places and a
//   code: seed 7001, the first character read, '8', has its first top on the area's start and a
//   crest at 133 (band 40, 82 above the trough before it, 48 above the next bar's trough), gaps
//   8 3 6 6 10 6, read as ';'.
// - The main chain's recheck with the forward E-13B finder starts an area only on two samples above
//   30 % of the window's largest swing: a '1', whose first two bars (0.46) stand next to full ones,
//   starts at its third bar and takes in two bars of the next character (seed 7001, the '1' at
//   sample 2736, read as '2').
// So moderate lines stay above 0.5 % substituted. Once noise or drift in the noise window reaches
// about 32 counts of high gain, no bar of the line stands out by the band on the clipping high-gain
// channel and the line reads empty (9 of the 200 moderate lines, every heavy one).
TEST_F(Decoding, Cmc7ModelLinesMeetTheirFloors) {
    CheckModelLines(micrmodel::Font::CMC7, {
        {Chain::kMain, Level::kClean, 3, {9950, 0, 0}},
        {Chain::kMain, Level::kClean, 4, {9950, 0, 0}},
        {Chain::kMain, Level::kModerate, 3, {6000, 115, 650}},
        {Chain::kMain, Level::kModerate, 4, {6200, 120, 600}},
        {Chain::kMain, Level::kHeavy, 3, {0, 50, 10000}},
        {Chain::kCompatible, Level::kClean, 3, {9950, 0, 0}},
        {Chain::kCompatible, Level::kModerate, 3, {7500, 70, 500}},
        {Chain::kCompatible, Level::kHeavy, 3, {0, 50, 10000}},
        // At the tolerance edges a character at half the level has bars whose swing falls short of
        // the band more often, and whole characters go unread.
        {Chain::kMain, Level::kTolerance, 3, {4250, 95, 3300}},
        {Chain::kCompatible, Level::kTolerance, 3, {5100, 85, 1300}},
    });
}

// Clean CMC-7 lines with the symbols S1 to S5 0.84 of the digits' height, as the strokes were
// measured, rather than their printed 2.70 mm: either chain may reject a short symbol but reads none
// as another character (both read every one).
TEST_F(Decoding, Cmc7ShortSymbolsAreRejectedNeverReadAsOthers) {
    std::vector<Line> lines;
    for (uint32_t seed = 9001; seed < 9001 + kLines; ++seed) {
        const std::string text = micrmodel::RandomText(micrmodel::Font::CMC7, kLineLength, 5000 + seed);
        mrlsynth::Waveform wave = mrlsynth::MakeLine(micrmodel::Font::CMC7, text, micrmodel::kClean, seed, 3,
                                                     micrmodel::kMorrowHead,
                                                     micrmodel::kCmc7MeasuredSymbolHeight);
        lines.push_back({std::move(wave.samples), wave.perChannel, wave.Expected()});
    }
    PrintHeader();
    for (Chain chain : {Chain::kMain, Chain::kCompatible}) {
        const Tally t = Decode(lines, micrmodel::Font::CMC7, chain, 3);
        Print("0.84 H", chain, Level::kClean, micrmodel::Font::CMC7, 3, t);
        EXPECT_EQ(t.Wrong(), 0) << Name(chain);
    }
}

// The dictionaries keep the noise level at twice the largest deviation of the noise window. Heavy
// CMC-7 lines then read empty: the band a bar must stand out by is twice that level, and their noise
// alone fills it. With the level not emphasised most of their bars stand out and most lines are
// found, but a noise crest taken for a bar or a weak bar lost gives seven bars in the wrong places
// and another code: those lines substitute several per cent of their characters.
TEST_F(Decoding, Cmc7HeavyLinesFoundWithoutTheNoiseEmphasisAreSubstituted) {
    static const TemporaryDictionary unemphasised(1000);
    PrintHeader();
    for (Chain chain : {Chain::kMain, Chain::kCompatible}) {
        const Tally heavy = Decode(ModelLines(micrmodel::Font::CMC7, Level::kHeavy), micrmodel::Font::CMC7, chain, 3,
                                   unemphasised.path);
        Print("unemphasised", chain, Level::kHeavy, micrmodel::Font::CMC7, 3, heavy);
        EXPECT_LE(heavy.dropped * 2, heavy.characters) << Name(chain);
        EXPECT_GE(heavy.substituted * 100, heavy.characters * 3) << Name(chain);
    }
}

// Lines made apart from the project's model read right when clean on both chains; their moderate
// figures are printed.
TEST_F(Decoding, IndependentLinesReadRight) {
    PrintHeader();
    for (micrmodel::Font font : {micrmodel::Font::E13B, micrmodel::Font::CMC7})
        for (Chain chain : {Chain::kMain, Chain::kCompatible}) {
            const Tally clean = Decode(IndependentLines(font, Level::kClean), font, chain, 3);
            Print("independent", chain, Level::kClean, font, 3, clean);
            ExpectFloor(clean, {9950, 0, 0}, std::string(Name(font)) + " " + Name(chain));
            Print("independent", chain, Level::kModerate, font, 3, Decode(IndependentLines(font, Level::kModerate), font, chain, 3));
        }
}

} // namespace
} // namespace mrlmicr::test

namespace mrlmicr::test {
namespace {

// With spaces reported, an empty place on the line reads as a blank, and so does the margin before
// the first character (read last, at the lowest positions).
TEST_F(Decoding, EmptyPlacesReadAsSpaces) {
    CDictionary references;
    mrlsynth::AddE13BReferences(references);
    references.Save("references.myd");
    long blanks = 0;
    for (micrmodel::Font font : {micrmodel::Font::E13B, micrmodel::Font::CMC7}) {
        CMrlMicrDecoder decoder;
        ASSERT_EQ(decoder.SetDictionaryPathA("references.myd"), 0);
        for (uint32_t seed = 300; seed < 320; ++seed) {
            const std::string text = micrmodel::RandomText(font, 40, seed, 0.1);
            blanks += std::count(text.begin(), text.end(), ' ');
            mrlsynth::Waveform wave = mrlsynth::MakeLine(font, text, micrmodel::kClean, seed);
            tagMRLMICR_INPUT input{};
            input.dwSize = sizeof input;
            input.lFont = font == micrmodel::Font::E13B ? 13 : 7;
            input.dwFlag = 1;
            input.lDataLength = static_cast<long>(wave.samples.size());
            input.lMicroMeterPerSample = mrlsynth::kMicroMeterPerSample;
            input.lChannel = wave.channels;
            input.pData = wave.samples.data();
            ASSERT_EQ(decoder.Decode(&input), 0);
            long n = 0;
            decoder.GetString(0, nullptr, &n);
            std::string read(static_cast<size_t>(n), '\0');
            decoder.GetString(0, reinterpret_cast<unsigned char*>(read.data()), &n);
            read.pop_back();
            EXPECT_EQ(read, wave.Expected() + " ") << "seed " << seed;
        }
    }
    EXPECT_GT(blanks, 40);
}

// The Marsk-compatible decoder reads the model's lines of every level as the main chain does.
TEST_F(Decoding, TheMarskCompatibleDecoderReadsAsTheMainChain) {
    PrintHeader();
    for (micrmodel::Font font : {micrmodel::Font::E13B, micrmodel::Font::CMC7})
        for (Level level : {Level::kClean, Level::kModerate, Level::kHeavy, Level::kTolerance}) {
            const Tally main = Decode(ModelLines(font, level), font, Chain::kMain, 3);
            const Tally marsk = Decode(ModelLines(font, level), font, Chain::kMarsk, 3);
            Print("model", Chain::kMarsk, level, font, 3, marsk);
            const std::string what = std::string(Name(font)) + " " + Name(level);
            EXPECT_EQ(marsk.exact, main.exact) << what;
            EXPECT_EQ(marsk.right, main.right) << what;
            EXPECT_EQ(marsk.substituted, main.substituted) << what;
            EXPECT_EQ(marsk.rejected, main.rejected) << what;
            EXPECT_EQ(marsk.dropped, main.dropped) << what;
            EXPECT_EQ(marsk.extra, main.extra) << what;
        }
}

} // namespace
} // namespace mrlmicr::test
