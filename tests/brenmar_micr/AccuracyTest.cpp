// Accuracy of the VRK decoders, through the KELD layer's road (VRKDEC_ with kind 3 at the family's
// density) and the device templates' Micr object: over lines drawn by the MICR waveform model at the
// project's levels, and over lines drawn apart from it.
#include "ApartLines.h"
#include "LqMicrWaves.h"
#include "MagneticDecoder.h"
#include "MagneticTestSupport.h"
#include "Micr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using lqwaves::Family;
using lqwaves::Level;
using micrmodel::Font;

constexpr int kLines = 200;
constexpr size_t kLength = 65;

enum class Road { Keld, Template };

std::string Read(Road road, const std::vector<uint16_t>& samples, unsigned samplesPerMetre, unsigned font) {
    std::vector<uint16_t> words = samples;
    if (road == Road::Keld) {
        VRKDEC_SamplesDef(3, 2, 0, 255, samplesPerMetre, 1, 0.13);
        VRKDEC_Decode(words.data(), unsigned(words.size()), font, 0, 0);
        char text[256] = {};
        VRKDEC_GetCodelineString(2, '@', text);
        return text;
    }
    Micr micr;
    micr.MICRSamplesDef(3, 2, 0, 65535, samplesPerMetre, 0, 0.13);
    micr.MICRDecode(words.data(), unsigned(words.size()), font, 0, 0);
    return micr.MICRGetCodeline(2, '@');
}

const char* Name(Road road) { return road == Road::Keld ? "VRK VRKDEC_" : "VRK MICRDEC_ (Micr)"; }
const char* Name(Font font) { return font == Font::CMC7 ? "CMC-7" : "E-13B"; }
const char* Name(Level level) {
    return level == Level::Clean      ? "clean"
           : level == Level::Moderate ? "moderate"
           : level == Level::Heavy    ? "heavy"
                                      : "tolerance";
}

struct Line {
    Family family;
    lqwaves::Item item;
};

// The lines of a font, level and head, drawn once for both roads, on the three families in turn.
const std::vector<Line>& Lines(Font font, Level level, int head = 0) {
    static std::map<std::tuple<Font, Level, int>, std::vector<Line>> drawn;
    std::vector<Line>& lines = drawn[{font, level, head}];
    if (lines.empty()) {
        const Family families[] = {Family::k24x, Family::k1xx, Family::kVu30};
        for (int line = 0; line < kLines; ++line) {
            Family family = families[line % 3];
            lines.push_back({family, lqwaves::Generate(font, family, level, kLength, uint32_t(1000 + line),
                                                       0.05, lqwaves::HeadOf(head))});
        }
    }
    return lines;
}

magtest::Score Measure(Road road, Font font, Level level, int head = 0) {
    magtest::Score total;
    for (const Line& line : Lines(font, level, head))
        total.Add(magtest::Compare(line.item.text, Read(road, line.item.words, lqwaves::Density(line.family),
                                                           font == Font::CMC7 ? 1 : 2)));
    return total;
}

struct Floor {
    Font font;
    Level level;
    double right;       // at least this share of characters read right
    double substituted; // at most this share read as another character or where there is none
};

TEST(VrkAccuracy, GeneratedLinesMeetTheirFloors) {
    // Clean lines: 99.5 % right and no substitution. E-13B under moderate and heavy disturbance: the
    // figures the decoder reaches, kept so that it reads no worse; its leading-peak search starts a
    // character at the first sample 21 above rest, where the levels' noise and drift start most of
    // the characters it rejects and, under heavy noise, those it reads as others. CMC-7 under heavy
    // disturbance: a character is read only from seven minima in a run, so one with a missing
    // stroke (2 % of the heavy characters) or a void that splits a stroke is rejected or regrouped;
    // the rejects spread evenly over the fifteen characters, whatever the ink of their strokes. With
    // the symbols at their printed 2.70 mm rather than 0.84 of the digits the heavy figures move by a
    // few characters of no class in particular (97.75 / 0.33 % right / substituted, now 97.69 / 0.38).
    const Floor floors[] = {
        {Font::E13B, Level::Clean, 0.995, 0.0},     {Font::E13B, Level::Moderate, 0.949, 0.001},
        {Font::E13B, Level::Heavy, 0.225, 0.016},   {Font::CMC7, Level::Clean, 0.995, 0.0},
        {Font::CMC7, Level::Moderate, 0.999, 0.005}, {Font::CMC7, Level::Heavy, 0.976, 0.005},
    };
    magtest::PrintHeader("VRK decoders over the model's lines");
    for (Road road : {Road::Keld, Road::Template}) {
        for (const Floor& floor : floors) {
            magtest::Score score = Measure(road, floor.font, floor.level);
            magtest::PrintRow(Name(road), Name(floor.level), Name(floor.font), score);
            EXPECT_GE(score.RightShare(), floor.right) << Name(floor.font) << " " << Name(floor.level);
            EXPECT_LE(score.SubstitutedShare(), floor.substituted) << Name(floor.font) << " " << Name(floor.level);
        }
    }
}

// The same print on the sharpest and the broadest head of the family's spread: the figures reached,
// bounded by the same rules as on the default head (a broader head's lower, wider pulses leave more
// E-13B characters to the leading-peak search's first sample 21 above rest).
TEST(VrkAccuracy, LinesOnHeadsAcrossTheSpreadMeetTheirFloors) {
    const Floor floors[] = {
        {Font::E13B, Level::Clean, 0.995, 0.0},       {Font::CMC7, Level::Clean, 0.995, 0.0},
        {Font::E13B, Level::Moderate, 0.925, 0.0018}, {Font::E13B, Level::Heavy, 0.21, 0.016},
        {Font::CMC7, Level::Moderate, 0.999, 0.0},    {Font::CMC7, Level::Heavy, 0.97, 0.006},
    };
    magtest::PrintHeader("VRK decoders over the model's lines, heads across the spread");
    for (int head : {-1, 1}) {
        for (const Floor& floor : floors) {
            magtest::Score score = Measure(Road::Keld, floor.font, floor.level, head);
            magtest::PrintRow(lqwaves::HeadName(head), Name(floor.level), Name(floor.font), score);
            EXPECT_GE(score.RightShare(), floor.right) << Name(floor.font) << " " << Name(floor.level);
            EXPECT_LE(score.SubstitutedShare(), floor.substituted) << Name(floor.font) << " " << Name(floor.level);
        }
    }
}

// Good print at the edges of the print tolerances (each character's level 50 % to 200 %, edges
// moved, characters up to 0.010 inch off their cells, voids and spots) on the three heads: the
// figures reached, bounded by the rules above. E-13B reads as moderate print does: a character
// starts at the first sample 21 above rest, where the noise starts most of those it rejects. CMC-7
// is bounded by the spacing (with every character on its cell the same print reads about 99.8 %): a
// character is read only from seven minima in a run, and a neighbour moved toward it runs into them.
TEST(VrkAccuracy, PrintAtTheToleranceEdgesMeetsItsFloors) {
    struct HeadFloor {
        int head;
        Floor floor;
    };
    const HeadFloor floors[] = {
        {-1, {Font::E13B, Level::Tolerance, 0.937, 0.0012}}, {0, {Font::E13B, Level::Tolerance, 0.942, 0.0016}},
        {1, {Font::E13B, Level::Tolerance, 0.923, 0.0018}},  {-1, {Font::CMC7, Level::Tolerance, 0.965, 0.0012}},
        {0, {Font::CMC7, Level::Tolerance, 0.966, 0.0007}},  {1, {Font::CMC7, Level::Tolerance, 0.967, 0.0005}},
    };
    magtest::PrintHeader("VRK decoders over print at the tolerance edges");
    for (const HeadFloor& f : floors) {
        magtest::Score score = Measure(Road::Keld, f.floor.font, f.floor.level, f.head);
        magtest::PrintRow(lqwaves::HeadName(f.head), Name(f.floor.level), Name(f.floor.font), score);
        EXPECT_GE(score.RightShare(), f.floor.right) << Name(f.floor.font) << " " << lqwaves::HeadName(f.head);
        EXPECT_LE(score.SubstitutedShare(), f.floor.substituted)
            << Name(f.floor.font) << " " << lqwaves::HeadName(f.head);
    }
}

// Lines whose glyphs, head pulse and disturbances share nothing with the project's model.
TEST(VrkAccuracy, LinesDrawnApartFromTheModelReadRight) {
    static const auto lines = [] {
        std::map<std::pair<Font, int>, std::vector<apart::Line>> drawn;
        const unsigned density = lqwaves::Density(Family::k24x);
        for (int line = 0; line < kLines; ++line) {
            const uint32_t seed = uint32_t(3000 + line);
            drawn[{Font::E13B, 0}].push_back(apart::Draw(kLength, density, apart::kClean, seed));
            drawn[{Font::E13B, 1}].push_back(apart::Draw(kLength, density, apart::kModerate, seed));
            drawn[{Font::CMC7, 0}].push_back(apart::DrawCmc7(kLength, density, apart::kClean, seed));
            drawn[{Font::CMC7, 1}].push_back(apart::DrawCmc7(kLength, density, apart::kModerate, seed));
        }
        return drawn;
    }();
    magtest::PrintHeader("VRK decoders over lines drawn apart from the model (24x density)");
    for (Road road : {Road::Keld, Road::Template}) {
        for (Font font : {Font::E13B, Font::CMC7}) {
            for (int level = 0; level < 2; ++level) {
                magtest::Score score;
                for (const apart::Line& line : lines.at({font, level}))
                    score.Add(magtest::Compare(line.text, Read(road, line.words, lqwaves::Density(Family::k24x),
                                                               font == Font::CMC7 ? 1 : 2)));
                magtest::PrintRow(Name(road), level == 0 ? "clean" : "moderate", Name(font), score);
                if (level == 0) {
                    EXPECT_GE(score.RightShare(), 0.995) << Name(font);
                    EXPECT_EQ(score.SubstitutedShare(), 0.0) << Name(font);
                } else if (font == Font::CMC7) {
                    EXPECT_LE(score.SubstitutedShare(), 0.005) << Name(font);
                }
            }
        }
    }
}

TEST(VrkAccuracy, TemplateLinesReadExactly) {
    for (int line = 0; line < kLines; ++line) {
        std::string text = micrmodel::RandomText(Font::E13B, 30, uint32_t(line + 1));
        for (char& c : text)
            if (c == ' ')
                c = '0';
        auto levels = magtest::E13BTemplateLine(text, 160, 1200);
        VRKDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
        VRKDEC_Decode(levels.data(), unsigned(levels.size()), 2, 0, 0);
        ASSERT_STREQ(VRKDEC_GetCodeline(2, '@'), text.c_str());
    }
}

} // namespace
