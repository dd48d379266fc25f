// Accuracy of the QV decoder, through the KELD layer's road: MicrCheck on a copy of the item's raw
// samples, then the VRK decode of the samples. Its E-13B templates and shape rows are drawn for
// about 63200 samples per metre, where the check's resampling and density corrections bring the
// 24x (70866 resampled as 56065 to 50000) and the 23x at its colour speed (94800, two samples kept of
// three); type 250's samples reach the readers at the 70866 they are taken at.
#include "ApartLines.h"
#include "BrenmarTestSupport.h"
#include "KeldState.h"
#include "LqMicrWaves.h"
#include "MagneticDecoder.h"
#include "MagneticTestSupport.h"
#include "ParamStore.h"
#include "QvDecoder.h"
#include "TestState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using lqwaves::Level;
using micrmodel::Font;

constexpr int kLines = 200;
constexpr size_t kLength = 65;

// A scanner type, the density its MICR channel samples at, the colour setting the check reads, and
// whether its figures are floors.
struct Scanner {
    const char* name;
    int type;
    unsigned samplesPerMetre;
    int colour; // parameters 119 and 126
    bool asserted;
};
constexpr Scanner kScanners[] = {
    {"QV MicrCheck type 240", 240, 70866, 0, true},
    {"QV MicrCheck type 230", 230, 94800, 2, true},
    {"QV MicrCheck type 250", 250, 70866, 0, false},
};

class QvAccuracy : public brenmar::test::BrenmarTest {
protected:
    QvAccuracy() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
    }

    struct Reading {
        std::string qv;
        std::string vrk;
    };

    // The check's line, and (unless `checkOnly`) the VRK decode of the item's samples after it.
    // The scanner type, font and colour settings the check reads.
    static void Configure(const Scanner& scanner, Font font) {
        brm::iRealScannerType = scanner.type;
        brm::KELDSetParam(167, scanner.type);
        brm::KELDSetParam(2, font == Font::CMC7 ? 0 : 1);
        brm::KELDSetParam(119, scanner.colour);
        brm::KELDSetParam(126, scanner.colour);
    }

    static Reading Read(const Scanner& scanner, const std::vector<uint16_t>& samples, Font font,
                        bool checkOnly = false) {
        Configure(scanner, font);
        // The callback's copy, with its spare room.
        std::vector<uint16_t> copy(samples);
        copy.resize(copy.size() + 2048, 0);
        char line[100] = {}, confidence[100] = {};
        MicrCheck(copy.data(), uint32_t(samples.size() * 2), line, confidence);
        if (checkOnly)
            return {line, ""};
        std::vector<uint16_t> words = samples;
        VRKDEC_SamplesDef(3, 2, 0, 255, scanner.samplesPerMetre, 1, 0.13);
        VRKDEC_Decode(words.data(), unsigned(words.size()), font == Font::CMC7 ? 1 : 2, 0, 0);
        char text[256] = {};
        VRKDEC_GetCodelineString(2, '@', text);
        return {line, text};
    }

    // The model's lines of a font, level and head at a density, drawn once.
    static const std::vector<lqwaves::Item>& Lines(Font font, Level level, unsigned samplesPerMetre,
                                                   int head = 0) {
        static std::map<std::tuple<Font, Level, unsigned, int>, std::vector<lqwaves::Item>> drawn;
        auto& lines = drawn[{font, level, samplesPerMetre, head}];
        for (int line = int(lines.size()); line < kLines; ++line) {
            std::string reading = micrmodel::RandomText(font, kLength, uint32_t(2000 + line), 0.05);
            lines.push_back(lqwaves::DrawAt(font, samplesPerMetre, level, std::string(reading.rbegin(), reading.rend()),
                                            uint32_t(2000 + line), lqwaves::HeadOf(head)));
        }
        return lines;
    }

    // Lines drawn apart from the model, clean (0) or moderate (1), at a density, drawn once.
    static const std::vector<apart::Line>& ApartLines(Font font, int level, unsigned samplesPerMetre) {
        static std::map<std::tuple<Font, int, unsigned>, std::vector<apart::Line>> drawn;
        auto& lines = drawn[{font, level, samplesPerMetre}];
        const apart::Disturbance& disturbance = level == 0 ? apart::kClean : apart::kModerate;
        for (int line = int(lines.size()); line < kLines; ++line)
            lines.push_back(font == Font::CMC7
                                ? apart::DrawCmc7(kLength, samplesPerMetre, disturbance, uint32_t(4000 + line))
                                : apart::Draw(kLength, samplesPerMetre, disturbance, uint32_t(4000 + line)));
        return lines;
    }

    static magtest::Score Measure(const Scanner& scanner, Font font, Level level, int head = 0) {
        magtest::Score total;
        for (const auto& item : Lines(font, level, scanner.samplesPerMetre, head))
            total.Add(magtest::Compare(item.text, Read(scanner, item.words, font, true).qv));
        return total;
    }
};

const char* Name(Font font) { return font == Font::CMC7 ? "CMC-7" : "E-13B"; }
const char* Name(Level level) {
    return level == Level::Clean      ? "clean"
           : level == Level::Moderate ? "moderate"
           : level == Level::Heavy    ? "heavy"
                                      : "tolerance";
}

struct Floor {
    Font font;
    Level level;
    double right[2];       // at least this share read right, on each asserted scanner
    double substituted[2]; // at most this share read as another character or where there is none
};

TEST_F(QvAccuracy, GeneratedLinesMeetTheirFloors) {
    // Clean lines: 99.5 % right. One clean E-13B line of the 200 begins with "4" and has a transit
    // symbol in its eleventh place, which the check's transit repair turns into ":" although both
    // readings gave "4". Moderate and heavy lines: the figures the check reaches, kept so that it
    // reads no worse. CMC-7 substitutions come from the transition reading (on its own below): a
    // transition starts at the first sample above 142 whose successor is lower, so a dip of the
    // noise on a stroke's rise starts it early; the gap reading takes the two widest of the six gaps
    // as the wide ones, and all fifteen two-of-six codes are characters, so a gap pushed past a long
    // one names another character. The merge keeps a decoded transition character where the peak
    // reading rejects that place (11 of the first 12 substitutions on the 24x's moderate lines) or
    // reads another with a confidence below 7. Heavy CMC-7 lines whose noise rises at the first
    // sample are read, no longer lost whole (42.7 / 10.1 % and 73.3 / 2.6 % right / substituted
    // while they were): more right and, on the characters those lines add, more substituted. Symbols
    // at their printed 2.70 mm start more transitions early (below): heavy lines on type 240 read
    // 50.95 / 12.21 %, against 51.10 / 12.07 % with the symbols 0.84 of the digits high.
    const Floor floors[] = {
        {Font::E13B, Level::Clean, {0.995, 0.995}, {0.0001, 0.0001}},
        {Font::E13B, Level::Moderate, {0.976, 0.888}, {0.0103, 0.0130}},
        {Font::E13B, Level::Heavy, {0.681, 0.694}, {0.082, 0.060}},
        {Font::CMC7, Level::Clean, {0.995, 0.995}, {0.0, 0.0}},
        {Font::CMC7, Level::Moderate, {0.990, 0.997}, {0.0077, 0.0018}},
        {Font::CMC7, Level::Heavy, {0.509, 0.808}, {0.123, 0.029}},
    };
    magtest::PrintHeader("QV decoder over the model's lines");
    for (size_t s = 0; s < std::size(kScanners); ++s) {
        const Scanner& scanner = kScanners[s];
        for (const Floor& floor : floors) {
            magtest::Score score = Measure(scanner, floor.font, floor.level);
            magtest::PrintRow(scanner.name, Name(floor.level), Name(floor.font), score);
            if (!scanner.asserted)
                continue;
            EXPECT_GE(score.RightShare(), floor.right[s])
                << scanner.name << " " << Name(floor.font) << " " << Name(floor.level);
            EXPECT_LE(score.SubstitutedShare(), floor.substituted[s])
                << scanner.name << " " << Name(floor.font) << " " << Name(floor.level);
        }
    }
}

// The same print on the sharpest and the broadest head of the family's spread: the figures the
// check reaches, kept so that it reads no worse, under the rules named above. The broad head's
// lower, wider CMC-7 pulses start more transitions early on a dip of the noise.
TEST_F(QvAccuracy, LinesOnHeadsAcrossTheSpreadMeetTheirFloors) {
    const Floor floors[] = {
        {Font::E13B, Level::Clean, {0.997, 0.995}, {0.0003, 0.0002}},
        {Font::E13B, Level::Moderate, {0.958, 0.848}, {0.0145, 0.0186}},
        {Font::E13B, Level::Heavy, {0.648, 0.635}, {0.083, 0.066}},
        {Font::CMC7, Level::Clean, {0.995, 0.995}, {0.0, 0.0}},
        {Font::CMC7, Level::Moderate, {0.984, 0.997}, {0.0120, 0.0021}},
        // Heavy CMC-7 lines with a transition at the first sample are read (see above): more right,
        // and more substituted on the characters they add; symbols at 2.70 mm start more transitions
        // early (12.61 % substituted on the broad head, 12.33 with them 0.84 of the digits high).
        {Font::CMC7, Level::Heavy, {0.500, 0.770}, {0.127, 0.036}},
    };
    magtest::PrintHeader("QV decoder over the model's lines, heads across the spread");
    for (int head : {-1, 1}) {
        for (size_t s = 0; s < 2; ++s) {
            const Scanner& scanner = kScanners[s];
            for (const Floor& floor : floors) {
                magtest::Score score = Measure(scanner, floor.font, floor.level, head);
                magtest::PrintRow((std::string(scanner.name) + ", " + lqwaves::HeadName(head)).c_str(),
                                  Name(floor.level), Name(floor.font), score);
                EXPECT_GE(score.RightShare(), floor.right[s])
                    << scanner.name << " " << Name(floor.font) << " " << Name(floor.level) << " " << head;
                EXPECT_LE(score.SubstitutedShare(), floor.substituted[s])
                    << scanner.name << " " << Name(floor.font) << " " << Name(floor.level) << " " << head;
            }
        }
    }
}

// Good print at the edges of the print tolerances (each character's level 50 % to 200 %, edges
// moved, characters up to 0.010 inch off their cells, voids and spots) on the three heads: the
// figures the check reaches. E-13B is bounded by the level spread (with every character at the
// nominal level the same print reads 97.8 % with 1.0 % substituted, as moderate print): the double
// check skips peaks lower than 80 (lowered by 16 to no less than 48) and charges a misplaced peak as
// strong by its height against three and four times the clip level, so the weak peaks of a
// character at half the level drop out and the inner peaks of one at twice the level count as
// strong misplaced ones, and another template scores best. CMC-7 is bounded by the gap reading
// named above: edges moved and characters off their cells shift the gaps, and a gap pushed past a
// long one names another character (on their cells, about 98 % with 1.2 % substituted).
TEST_F(QvAccuracy, PrintAtTheToleranceEdgesMeetsItsFloors) {
    struct HeadFloor {
        int head;
        Floor floor;
    };
    const HeadFloor floors[] = {
        {-1, {Font::E13B, Level::Tolerance, {0.735, 0.598}, {0.049, 0.045}}},
        {-1, {Font::CMC7, Level::Tolerance, {0.969, 0.958}, {0.025, 0.036}}},
        {0, {Font::E13B, Level::Tolerance, {0.775, 0.653}, {0.043, 0.045}}},
        {0, {Font::CMC7, Level::Tolerance, {0.969, 0.957}, {0.027, 0.036}}},
        {1, {Font::E13B, Level::Tolerance, {0.801, 0.690}, {0.041, 0.045}}},
        {1, {Font::CMC7, Level::Tolerance, {0.966, 0.948}, {0.030, 0.045}}},
    };
    magtest::PrintHeader("QV decoder over print at the tolerance edges");
    for (const HeadFloor& f : floors) {
        for (size_t s = 0; s < 2; ++s) {
            const Scanner& scanner = kScanners[s];
            magtest::Score score = Measure(scanner, f.floor.font, f.floor.level, f.head);
            magtest::PrintRow((std::string(scanner.name) + ", " + lqwaves::HeadName(f.head)).c_str(),
                              Name(f.floor.level), Name(f.floor.font), score);
            EXPECT_GE(score.RightShare(), f.floor.right[s]) << scanner.name << " " << Name(f.floor.font) << " " << f.head;
            EXPECT_LE(score.SubstitutedShare(), f.floor.substituted[s])
                << scanner.name << " " << Name(f.floor.font) << " " << f.head;
        }
    }
}

// Lines whose glyphs, head pulse and disturbances share nothing with the project's model.
TEST_F(QvAccuracy, LinesDrawnApartFromTheModelReadRight) {
    magtest::PrintHeader("QV decoder over lines drawn apart from the model");
    for (const Scanner& scanner : kScanners) {
        for (Font font : {Font::E13B, Font::CMC7}) {
            for (int level = 0; level < 2; ++level) {
                magtest::Score score;
                for (const apart::Line& drawn : ApartLines(font, level, scanner.samplesPerMetre))
                    score.Add(magtest::Compare(drawn.text, Read(scanner, drawn.words, font, true).qv));
                magtest::PrintRow(scanner.name, level == 0 ? "clean" : "moderate", Name(font), score);
                if (!scanner.asserted)
                    continue;
                // The one substitution of the clean E-13B lines is the transit repair of a line that
                // begins with "4" and has ":" in its eleventh place.
                if (level == 0) {
                    EXPECT_GE(score.RightShare(), 0.995) << scanner.name << " " << Name(font);
                    EXPECT_LE(score.SubstitutedShare(), font == Font::CMC7 ? 0.0 : 0.0001)
                        << scanner.name << " " << Name(font);
                } else if (font == Font::CMC7) {
                    // The figures reached, bounded as on the model's lines.
                    const bool colourSpeed = scanner.type == 230;
                    EXPECT_GE(score.RightShare(), colourSpeed ? 0.997 : 0.962) << scanner.name;
                    EXPECT_LE(score.SubstitutedShare(), colourSpeed ? 0.002 : 0.032) << scanner.name;
                }
            }
        }
    }
}

// The check's two CMC-7 readers on their own, over the 24x's converted moderate lines: the
// transition reading starts each transition at the first sample above 142 whose successor is lower,
// so a dip of the noise on a stroke's rise starts it early (a printed "5", short-long-long-short-
// short-short, measured 28 30 25 26 19 19 samples, reads ">"); the merge keeps a transition
// character where the peak reading rejects its place or reads it with a confidence below 7. A taller
// stroke stays longer above 142 before its top, so the symbols S2 to S4 at their printed 2.70 mm
// (0.95 of the digits' height rather than 0.84) give the noise more dips to start on: the transition
// reading falls from 69.26 / 24.46 % right / substituted to 68.21 / 25.35 %, 105 of the 129
// characters it no longer reads and 83 of the 111 it adds to the substituted being S2 to S4.
TEST_F(QvAccuracy, Cmc7ReadersOnTheirOwn) {
    const Scanner& scanner = kScanners[0];
    magtest::Score transitions, peaks;
    for (const auto& item : Lines(Font::CMC7, Level::Moderate, scanner.samplesPerMetre)) {
        std::vector<uint16_t> copy(item.words);
        copy.resize(copy.size() + 2048, 0);
        Configure(scanner, Font::CMC7);
        char line[100] = {}, confidence[100] = {};
        MicrCheck(copy.data(), uint32_t(item.words.size() * 2), line, confidence);
        // The converted words, followed by the unconverted rest that the check cuts off.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(copy.data());
        int length = 0;
        while (length + 1 < int(item.words.size() * 2) && bytes[length + 1] == 0)
            length += 2;
        auto text = [](const MicrCharRecord* list, int count) {
            std::string read;
            for (int r = count; r-- > 0;)
                read += list[r].cC;
            return read;
        };
        const int found = FindTransCMC7(copy.data(), length);
        transitions.Add(magtest::Compare(item.text, text(stTransChar, found)));
        std::memset(stChar, 0, sizeof stChar);
        peaks.Add(magtest::Compare(item.text, text(stChar, FindPeaksCMC7(copy.data(), length))));
    }
    magtest::PrintHeader("QV CMC-7 readers on their own (type 240)");
    magtest::PrintRow("QV transitions", "moderate", "CMC-7", transitions);
    magtest::PrintRow("QV peaks", "moderate", "CMC-7", peaks);
    EXPECT_GE(transitions.RightShare(), 0.682);
    EXPECT_LE(transitions.SubstitutedShare(), 0.254);
    EXPECT_GE(peaks.RightShare(), 0.987);
    EXPECT_LE(peaks.SubstitutedShare(), 0.005);
}

// Clean CMC-7 lines with the symbols S1 to S5 0.84 of the digits' height, as the strokes were
// measured, rather than their printed 2.70 mm: the check and the VRK decoder after it may reject a
// short symbol on each scanner but read none as another character (both read every one).
TEST_F(QvAccuracy, ShortCmc7SymbolsAreRejectedNeverReadAsOthers) {
    magtest::PrintHeader("QV and VRK decoders over clean CMC-7 lines, symbols 0.84 of the digits high");
    for (const Scanner& scanner : kScanners) {
        magtest::Score qv, vrk;
        for (int line = 0; line < kLines; ++line) {
            const uint32_t seed = uint32_t(6000 + line);
            const std::string reading = micrmodel::RandomText(Font::CMC7, kLength, seed, 0.05);
            const lqwaves::Item item =
                lqwaves::DrawAt(Font::CMC7, scanner.samplesPerMetre, Level::Clean,
                                std::string(reading.rbegin(), reading.rend()), seed, lqwaves::HeadOf(0),
                                micrmodel::kCmc7MeasuredSymbolHeight);
            const Reading read = Read(scanner, item.words, Font::CMC7);
            qv.Add(magtest::Compare(item.text, read.qv));
            vrk.Add(magtest::Compare(item.text, read.vrk));
        }
        magtest::PrintRow(scanner.name, "clean", "CMC-7", qv);
        if (!scanner.asserted)
            continue;
        // The VRK decoder at the scanner's density (type 250's is type 240's).
        const std::string vrkName = "VRK at " + std::to_string(scanner.samplesPerMetre) + " / m";
        magtest::PrintRow(vrkName.c_str(), "clean", "CMC-7", vrk);
        for (const auto& [name, score] :
             {std::pair{std::string(scanner.name), qv}, std::pair{vrkName, vrk}}) {
            EXPECT_EQ(score.substituted, 0u) << name;
            EXPECT_EQ(score.extra, 0u) << name;
        }
    }
}

TEST_F(QvAccuracy, VrkStillReadsAfterTheCheck) {
    // The check converts its copy in place; the VRK decode of the item's own samples is unchanged.
    auto item = lqwaves::Draw(Font::CMC7, lqwaves::Family::k24x, Level::Clean, "1234567890:;<=>", 7);
    Reading r = Read(kScanners[0], item.words, Font::CMC7);
    EXPECT_EQ(r.qv, item.text);
    EXPECT_EQ(r.vrk, item.text);
}

} // namespace
