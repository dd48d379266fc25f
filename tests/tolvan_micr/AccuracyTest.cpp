// Accuracy of the code-line readers on lines of known text: 200 lines of 65 characters per font,
// level and head from fixed seeds. The shared waveform model draws clean lines (nominal print on the
// family's default head), moderate lines (its usual level, and good print at the edges of the print
// tolerances) and heavy ones, on the sharpest, the default and the broadest head of the family's
// spread; the test's own generator, which shares no code with the model, draws its three levels. A
// decoded line is aligned with its text (edit distance), so that a dropped or an extra character
// costs that character, not the whole line. Each test prints its table.

#include "Cmc7.h"
#include "CodeLineScore.h"
#include "IndependentLines.h"
#include "MICRQuill.h"
#include "MicrTestSupport.h"
#include "MicrWaveforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <tuple>

using namespace micrtest;

namespace {

constexpr char kReject = '!';
constexpr int kLines = 200;
constexpr size_t kCharacters = 65;

struct Tally {
    long characters = 0, right = 0, rejects = 0, substitutions = 0, dropped = 0, extra = 0, lines = 0,
         exactLines = 0;
    double Share(long count) const { return 100.0 * double(count) / double(std::max(characters, 1L)); }
    double Right() const { return Share(right); }
    double Substituted() const { return Share(substitutions); }
    double Rejected() const { return Share(rejects); }

    // Counts one decoded line against its text along a least-cost alignment.
    void Add(const std::string& text, const std::string& line) {
        ++lines;
        exactLines += line == text;
        characters += long(text.size());
        const codelinescore::Alignment a = codelinescore::Align(text, line, {.reject = kReject});
        right += long(a.Count(codelinescore::Read::kRight));
        rejects += long(a.Count(codelinescore::Read::kRejected));
        substitutions += long(a.Count(codelinescore::Read::kSubstituted));
        dropped += long(a.Count(codelinescore::Read::kDropped));
        extra += long(a.added + a.addedRejects);
    }
};

enum class Reader { Classic, Multi, Cmc7 };
enum class Source { Model, Independent };
enum Level { kClean, kModerate, kTolerance, kHeavy, kToleranceOnCells };
const char* const kLevelNames[5] = {"clean", "moderate", "tolerance edges", "heavy",
                                    "tolerance edges, characters on their cells"};
// Heads across the family's spread: sharpest, default, broadest.
const char* const kHeadNames[3] = {"sharp head", "default head", "broad head"};
constexpr int kDefaultHead = 1;

const char* Name(Reader reader) {
    return reader == Reader::Classic ? "E-13B classic" : reader == Reader::Multi ? "E-13B MULTI" : "CMC-7";
}

struct Corpus {
    std::vector<std::string> texts;
    std::vector<std::vector<double>> waves;
};

// The lines of one font, source, head and level, made once per test program. The test's own
// generator has one head of its own.
const Corpus &Lines(bool cmc7, Source source, int level, int head = kDefaultHead) {
    static std::map<std::tuple<bool, Source, int, int>, std::unique_ptr<Corpus>> made;
    std::unique_ptr<Corpus> &slot = made[{cmc7, source, level, head}];
    if (slot)
        return *slot;
    slot = std::make_unique<Corpus>();
    const uint32_t base = uint32_t(1000 * (level + 1) + 20000 * head);
    for (int n = 0; n < kLines; ++n) {
        const uint32_t seed = base + uint32_t(n);
        std::string text;
        std::vector<double> wave;
        if (source == Source::Model) {
            micrwave::Noise onCells = micrwave::kTolerance;
            onCells.placement = 0;
            const micrwave::Noise levels[5] = {micrwave::kClean, micrwave::kModerate, micrwave::kTolerance,
                                               micrwave::kHeavy, onCells};
            micrwave::LineOptions options;
            options.noise = levels[level];
            options.seed = seed * 31;
            options.head = micrmodel::HeadAt(micrmodel::kTolvanHead, micrmodel::kHeadSpread, head - 1);
            options.cmc7Head =
                micrmodel::HeadAt(micrmodel::kTolvanCmc7Head, micrmodel::kHeadSpread, head - 1);
            text = cmc7 ? micrwave::RandomCmc7Text(kCharacters, seed) : micrwave::RandomE13BText(kCharacters, seed);
            wave = cmc7 ? micrwave::Cmc7Line(text, options) : micrwave::E13BLine(text, options);
            wave = micrwave::FromDeviceWords(micrwave::ToDeviceWords(wave));
        } else {
            const independent::Damage levels[5] = {independent::kClean, independent::kModerate,
                                                   independent::kModerate, independent::kHeavy,
                                                   independent::kModerate};
            const auto font = cmc7 ? independent::Font::CMC7 : independent::Font::E13B;
            text = independent::Text(font, kCharacters, seed);
            wave = independent::Line(font, text, levels[level], seed * 7);
        }
        slot->texts.push_back(std::move(text));
        slot->waves.push_back(std::move(wave));
    }
    return *slot;
}

// The classic decoder takes the device's threshold flag, as the device passes it, unless told not to.
std::string Decode(Reader reader, std::vector<double> wave, bool thresholdFlag = true) {
    std::string line;
    int result = 0;
    if (reader == Reader::Classic) {
        std::vector<char> out(1016, 0);
        int threshold = 0;
        result = MQDecodeMICR(wave.data(), unsigned(wave.size()), out.data(), 1000, kReject, 0, nullptr,
                              thresholdFlag ? &threshold : nullptr, 0, 0, nullptr);
        line = out.data();
    } else if (reader == Reader::Multi) {
        result = DecodeMulti(std::move(wave), line, 0, 0, nullptr, 0, 0, 0, 1000, kReject);
    } else {
        std::vector<char> out(1016, 0);
        result = MQDecodeCMC7(wave.data(), unsigned(wave.size()), out.data(), 1000, kReject, 0, nullptr, nullptr,
                              0, 0);
        line = out.data();
    }
    EXPECT_EQ(0, result);
    return line;
}

Tally Measure(Reader reader, Source source, int level, bool thresholdFlag = true, int head = kDefaultHead) {
    const Corpus& corpus = Lines(reader == Reader::Cmc7, source, level, head);
    Tally tally;
    for (size_t n = 0; n < corpus.texts.size(); ++n)
        tally.Add(corpus.texts[n], Decode(reader, corpus.waves[n], thresholdFlag));
    return tally;
}

void Header() {
    printf("| reader | lines from | level | head | lines | characters | right | substituted | rejected | "
           "dropped or extra "
           "| lines exact |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
}

void Report(const char* reader, const char* source, const char* level, const char* head, const Tally& t) {
    printf("| %s | %s | %s | %s | %ld | %ld | %.2f %% | %.2f %% | %.2f %% | %.2f %% | %ld |\n", reader,
           source, level, head, t.lines, t.characters, t.Right(), t.Substituted(), t.Rejected(),
           t.Share(t.dropped + t.extra), t.exactLines);
    fflush(stdout);
}

class CodeLineAccuracy : public ::testing::TestWithParam<Reader> {};

// The floors over the model's lines. The CMC-7 reader's is bounded by the rules it is built to:
// CMC-7 frames begin at the first peak that passes the framing's
// amplitude tests, so that stray ink or a lost bar at the heavy level can frame seven bars that spell
// another character. CMC-7 strokes inked over 0.46 to 1.0 of the height give weaker bars under the
// same noise, and the detector's threshold, a fifth of the mean magnitude, falls with them: more bars
// are lost and more noise peaks kept, a first bar lost or passed over (more than 18 peaks within
// 105 samples of it) lets the frame begin at the second, and as every pair of long intervals is a
// character, its bars with a noise peak, or its negative peaks alone when the positive ones are not
// seven, spell another.
TEST_P(CodeLineAccuracy, ModelLinesMeetTheirFloors) {
    const Reader reader = GetParam();
    Header();
    const Tally clean = Measure(reader, Source::Model, kClean);
    Report(Name(reader), "model", kLevelNames[kClean], kHeadNames[kDefaultHead], clean);
    EXPECT_EQ(kLines, clean.lines);
    EXPECT_EQ(kLines * long(kCharacters), clean.characters);
    EXPECT_GE(clean.Right(), 99.5);
    EXPECT_EQ(0, clean.substitutions);
    for (int head = 0; head < 3; ++head) {
        SCOPED_TRACE(kHeadNames[head]);
        Tally t[4];
        for (int level = kClean; level <= kHeavy; ++level) {
            if (level == kClean && head == kDefaultHead)
                continue;
            t[level] = Measure(reader, Source::Model, level, true, head);
            Report(Name(reader), "model", kLevelNames[level], kHeadNames[head], t[level]);
        }
        if (head != kDefaultHead) {
            EXPECT_GE(t[kClean].Right(), 99.5);
            EXPECT_EQ(0, t[kClean].substitutions);
        }
        // At the edges of the print tolerances (half to twice the signal level per character,
        // spots and voids on one character in twenty, characters 0.010 inch off their cells) the
        // trained decoders stay below the floor of ordinary print, and what they reach is bound
        // here. The spacing is what bounds them: a frame is the 100 samples from its first peak, so
        // a character printed 0.010 inch nearer its neighbour on each side (97 samples of pitch)
        // has the neighbour's first pulse inside its frame, and the framing's peak search, which
        // starts a frame where the filtered signal turns, splits or joins characters moved apart or
        // together. With the characters on their cells the same print meets the floor of ordinary
        // print (below).
        switch (reader) {
        case Reader::Classic:
            EXPECT_GE(t[kModerate].Right(), 98.0);
            EXPECT_LT(t[kModerate].Substituted(), 0.1);
            EXPECT_GE(t[kTolerance].Right(), 90.0);
            EXPECT_LT(t[kTolerance].Substituted(), 0.3);
            break;
        case Reader::Multi:
            EXPECT_GE(t[kModerate].Right(), 99.5);
            EXPECT_LT(t[kModerate].Substituted(), 0.1);
            EXPECT_GE(t[kTolerance].Right(), 93.5);
            EXPECT_LT(t[kTolerance].Substituted(), 0.5);
            break;
        case Reader::Cmc7:
            EXPECT_GE(t[kModerate].Right(), 98.0);
            EXPECT_LT(t[kModerate].Substituted(), 0.5);
            EXPECT_LT(t[kTolerance].Substituted(), 1.3);
            break;
        }
        EXPECT_LT(t[kHeavy].Substituted(), reader == Reader::Cmc7 ? 6.5 : 0.5);
        EXPECT_LE(t[kHeavy].substitutions, t[kHeavy].rejects);
    }
}

// Clean CMC-7 lines with the symbols S1 to S5 0.84 of the digits' height, as the strokes were
// measured, rather than their printed 2.70 mm: on every head of the spread the reader may reject a
// short symbol but reads none as another character (it reads them all: a character is its intervals).
TEST(Cmc7DecoderAccuracy, ShortSymbolsAreRejectedNeverReadAsOthers) {
    Header();
    for (int head = 0; head < 3; ++head) {
        Tally t;
        for (int n = 0; n < kLines; ++n) {
            const uint32_t seed = uint32_t(60000 + n);
            micrwave::LineOptions options;
            options.seed = seed * 31;
            options.cmc7Head =
                micrmodel::HeadAt(micrmodel::kTolvanCmc7Head, micrmodel::kHeadSpread, head - 1);
            options.cmc7SymbolHeight = micrmodel::kCmc7MeasuredSymbolHeight;
            const std::string text = micrwave::RandomCmc7Text(kCharacters, seed);
            const auto words = micrwave::ToDeviceWords(micrwave::Cmc7Line(text, options));
            t.Add(text, Decode(Reader::Cmc7, micrwave::FromDeviceWords(words)));
        }
        Report("CMC-7", "model, symbols 0.84 H", kLevelNames[kClean], kHeadNames[head], t);
        EXPECT_EQ(0, t.substitutions) << kHeadNames[head];
        EXPECT_EQ(0, t.extra) << kHeadNames[head];
    }
}

// The case of the spacing rule above: the same print at the tolerance edges with every character on
// its cell meets the floor of ordinary print on every head.
TEST(TrainedDecoderAccuracy, ToleranceEdgesWithCharactersOnTheirCellsMeetTheFloor) {
    Header();
    for (Reader reader : {Reader::Classic, Reader::Multi})
        for (int head = 0; head < 3; ++head) {
            const Tally t = Measure(reader, Source::Model, kToleranceOnCells, true, head);
            Report(Name(reader), "model", kLevelNames[kToleranceOnCells], kHeadNames[head], t);
            EXPECT_GE(t.Right(), 98.0) << Name(reader) << " " << kHeadNames[head];
            EXPECT_LT(t.Substituted(), 0.1) << Name(reader) << " " << kHeadNames[head];
        }
}

// Lines drawn apart from the model: the clean ones read right; the others are printed.
TEST_P(CodeLineAccuracy, IndependentLinesReadRightWhenClean) {
    const Reader reader = GetParam();
    Header();
    Tally t[4];
    for (int level : {kClean, kModerate, kHeavy}) {
        t[level] = Measure(reader, Source::Independent, level);
        Report(Name(reader), "own generator", kLevelNames[level], "its own", t[level]);
    }
    EXPECT_GE(t[kClean].Right(), 99.5);
    EXPECT_EQ(0, t[kClean].substitutions);
}

INSTANTIATE_TEST_SUITE_P(Readers, CodeLineAccuracy, ::testing::Values(Reader::Classic, Reader::Multi, Reader::Cmc7),
                         [](const auto& info) {
                             return info.param == Reader::Classic ? "E13bClassic"
                                    : info.param == Reader::Multi ? "E13bMulti"
                                                                  : "Cmc7";
                         });

// What bounds the classic decoder at the moderate level is its threshold flag: without it the
// same lines read at the floor of the other decoders, with no more substitutions. On the own
// generator's moderate lines, whose head is none of the family's, the flag costs the most as well.
TEST(ClassicDecoderAccuracy, WithoutTheThresholdFlagTheModerateLinesReachTheFloor) {
    Header();
    const Tally with = Measure(Reader::Classic, Source::Model, kModerate, true);
    const Tally without = Measure(Reader::Classic, Source::Model, kModerate, false);
    Report("E-13B classic, threshold flag", "model", "moderate", kHeadNames[kDefaultHead], with);
    Report("E-13B classic, no threshold flag", "model", "moderate", kHeadNames[kDefaultHead], without);
    const Tally iw = Measure(Reader::Classic, Source::Independent, kModerate, true);
    const Tally iwo = Measure(Reader::Classic, Source::Independent, kModerate, false);
    Report("E-13B classic, threshold flag", "own generator", "moderate", "its own", iw);
    Report("E-13B classic, no threshold flag", "own generator", "moderate", "its own", iwo);
    EXPECT_GT(iwo.right, iw.right);
    EXPECT_GE(without.Right(), 98.0);
    EXPECT_LT(without.Substituted(), 0.1);
    EXPECT_GT(without.right, with.right);
    EXPECT_EQ(without.dropped + without.extra, with.dropped + with.extra) << "the same frames";
}

TEST(CodeLineAccuracyFromDeviceWords, TheScannerWordsDecodeAsTheWaveform) {
    std::string text = "0123456789:;<=";
    micrwave::LineOptions options;
    options.noise = micrwave::kModerate;
    auto words = micrwave::ToDeviceWords(micrwave::E13BLine(text, options));
    std::string line;
    ASSERT_EQ(0, DecodeMulti(micrwave::FromDeviceWords(words), line));
    EXPECT_EQ(text, line);
}

} // namespace
