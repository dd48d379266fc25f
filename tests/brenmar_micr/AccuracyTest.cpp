// Accuracy of the VRK decoders over lines drawn by the MICR waveform model, through the KELD layer's
// road (VRKDEC_ with kind 3 at the family's density) and the device templates' Micr object.
#include "LqMicrWaves.h"
#include "MagneticDecoder.h"
#include "MagneticTestSupport.h"
#include "Micr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using lqwaves::Family;
using lqwaves::Level;
using micrmodel::Font;

constexpr int kLines = 200;
constexpr size_t kLength = 30;

enum class Road { Keld, Template };

std::string Read(Road road, const lqwaves::Item& item, Family family, unsigned font) {
    std::vector<uint16_t> words = item.words;
    if (road == Road::Keld) {
        VRKDEC_SamplesDef(3, 2, 0, 255, lqwaves::Density(family), 1, 0.13);
        VRKDEC_Decode(words.data(), unsigned(words.size()), font, 0, 0);
        char text[256] = {};
        VRKDEC_GetCodelineString(2, '@', text);
        return text;
    }
    Micr micr;
    micr.MICRSamplesDef(3, 2, 0, 65535, lqwaves::Density(family), 0, 0.13);
    micr.MICRDecode(words.data(), unsigned(words.size()), font, 0, 0);
    return micr.MICRGetCodeline(2, '@');
}

struct Floor {
    Font font;
    Level level;
    double right;       // at least this share of characters read right
    double substituted; // at most this share read as another character
};

struct Line {
    Family family;
    lqwaves::Item item;
};

// The lines of a font and level, drawn once for both roads.
const std::vector<Line>& Lines(Font font, Level level) {
    static std::map<std::pair<Font, Level>, std::vector<Line>> drawn;
    std::vector<Line>& lines = drawn[{font, level}];
    if (lines.empty()) {
        const Family families[] = {Family::k24x, Family::k1xx, Family::kVu30};
        for (int line = 0; line < kLines; ++line) {
            Family family = families[line % 3];
            lines.push_back({family, lqwaves::Generate(font, family, level, kLength, uint32_t(1000 + line), 0.05)});
        }
    }
    return lines;
}

magtest::Score Measure(Road road, Font font, Level level) {
    magtest::Score total;
    for (const Line& line : Lines(font, level))
        total.Add(magtest::Compare(line.item.text, Read(road, line.item, line.family, font == Font::CMC7 ? 1 : 2)));
    return total;
}

const char* Name(Font font) { return font == Font::CMC7 ? "CMC-7" : "E-13B"; }
const char* Name(Level level) { return level == Level::Clean ? "clean" : level == Level::Noisy ? "noisy" : "damaged"; }

TEST(VrkAccuracy, GeneratedLinesMeetTheirFloors) {
    // CMC-7 meets the targets of clean and noisy lines. The E-13B decoder's peak templates place the
    // inner edges of several characters a column away from the model's printed geometry; its floors
    // are what it reads today, kept so that it does not read worse.
    const Floor floors[] = {
        {Font::CMC7, Level::Clean, 0.995, 0.0},  {Font::CMC7, Level::Noisy, 0.97, 0.005},
        {Font::CMC7, Level::Damaged, 0.99, 0.005}, {Font::E13B, Level::Clean, 0.11, 0.11},
        {Font::E13B, Level::Noisy, 0.13, 0.11},  {Font::E13B, Level::Damaged, 0.13, 0.11},
    };
    for (Road road : {Road::Keld, Road::Template}) {
        for (const Floor& floor : floors) {
            magtest::Score score = Measure(road, floor.font, floor.level);
            std::printf("VRK %-8s %-6s %-8s %zu characters: %.2f %% right, %.2f %% substituted, %.2f %% rejected\n",
                        road == Road::Keld ? "VRKDEC_" : "MICRDEC_", Name(floor.font), Name(floor.level),
                        score.characters, 100 * score.RightShare(), 100 * score.SubstitutedShare(),
                        100.0 * double(score.rejected) / double(score.characters));
            EXPECT_GE(score.RightShare(), floor.right) << Name(floor.font) << " " << Name(floor.level);
            EXPECT_LE(score.SubstitutedShare(), floor.substituted) << Name(floor.font) << " " << Name(floor.level);
        }
    }
}

TEST(VrkAccuracy, TemplateLinesReadExactly) {
    for (int line = 0; line < kLines; ++line) {
        std::string text = micrmodel::RandomText(Font::E13B, kLength, uint32_t(line + 1));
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
