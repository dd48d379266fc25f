// The VRK decoders through their two instances: E-13B and CMC-7 rules, the code-line modes and the
// Micr object of the device templates.
#include "LqMicrWaves.h"
#include "MagneticDecoder.h"
#include "MagneticTestSupport.h"
#include "Micr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Decodes 8-bit levels given in reading order through the VRKDEC_ instance.
std::string ReadLevels(const std::vector<uint8_t>& levels, unsigned font, unsigned mode = 2, char reject = '@') {
    VRKDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
    std::vector<uint8_t> copy = levels;
    VRKDEC_Decode(copy.data(), unsigned(copy.size()), font, 0, 0);
    char text[256] = {};
    int length = VRKDEC_GetCodelineString(mode, reject, text);
    EXPECT_EQ(length, int(std::strlen(text)));
    return text;
}

std::string ReadItem(const lqwaves::Item& item, unsigned font, unsigned mode = 2, char reject = '@') {
    VRKDEC_SamplesDef(3, 2, 0, 255, lqwaves::Density(lqwaves::Family::k24x), 1, 0.13);
    std::vector<uint16_t> words = item.words;
    VRKDEC_Decode(words.data(), unsigned(words.size()), font, 0, 0);
    char text[256] = {};
    VRKDEC_GetCodelineString(mode, reject, text);
    return text;
}

TEST(VrkE13B, TemplateWaveformsReadExactly) {
    for (unsigned font : {2u, 0u}) {
        SCOPED_TRACE(font);
        EXPECT_EQ(ReadLevels(magtest::E13BTemplateLine("0123456789:;<="), font), "0123456789:;<=");
        EXPECT_EQ(ReadLevels(magtest::E13BTemplateLine("<=9876543210;:", 160, 1200), font), "<=9876543210;:");
        // Near the start, a first character followed by the amount symbol is dropped.
        EXPECT_EQ(ReadLevels(magtest::E13BTemplateLine("<=9876543210;:"), font), "<=9876543210;");
    }
}

TEST(VrkE13B, NothingAbove148GivesAnEmptyLine) {
    std::vector<uint8_t> low(3000, 128);
    for (size_t i = 0; i < low.size(); i += 7)
        low[i] = 148;
    EXPECT_EQ(ReadLevels(low, 2), "");
}

TEST(VrkE13B, GapsBecomeSpacesByPitch) {
    // Pitch 16 * 77 / 8 = 154 samples, spaces past 1.5 pitches (231), one per pitch while above.
    struct Case {
        int gap;
        const char* expected;
    } cases[] = {{160, "12"}, {231, "12"}, {308, "1 2"}, {400, "1  2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        // Reading order: the "2" first (far from the start so it is kept), then the "1" c.gap later.
        auto line = magtest::E13BTemplateLine("2", c.gap, 1200);
        auto one = magtest::E13BTemplateLine("1", 160, 0);
        line.resize(line.size() - 200);
        line.insert(line.end(), one.begin(), one.end());
        EXPECT_EQ(ReadLevels(line, 2), c.expected);
    }
}

TEST(VrkE13B, ASaturatedLeadingPeakIsPlacedAtTheMiddleOfItsRun) {
    // A "1" whose leading peak is clipped to 255 over five samples (1206 to 1210): the peak is the
    // middle sample of the run, 1208, as for a single clipped sample.
    for (int run : {1, 5}) {
        SCOPED_TRACE(run);
        auto line = magtest::E13BTemplateLine("1", 160, 1200);
        for (int d = 0; d < run; ++d)
            line[size_t(1208 - run / 2 + d)] = 255;
        MICRDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
        MICRDEC_Decode(line.data(), unsigned(line.size()), 2, 0, 0);
        ASSERT_STREQ(MICRDEC_GetCodeline(2, '@', nullptr), "1");
        EXPECT_EQ(brm::micr::E13B_Cl_pos[0], line.size() - 1208);
    }
}

TEST(VrkE13B, AFirstCharacterNearTheStartIsDroppedBeforeAnAmount) {
    // The first character found (the rightmost) lies before sample 1000 and the next is ";".
    EXPECT_EQ(ReadLevels(magtest::E13BTemplateLine("1;5", 160, 200), 2), "1;");
    EXPECT_EQ(ReadLevels(magtest::E13BTemplateLine("1;5", 160, 1200), 2), "1;5");
}

TEST(VrkE13B, TheTablesHoldTheirRules) {
    EXPECT_STREQ(E13B_CarTb, "0123456789:;<=@@");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(E13B_dhc[i], E13B_dhc[31 - i]);
    for (int c = 0; c < 14; ++c) {
        int sum = 0;
        for (int k = 0; k < 8; ++k)
            sum += E13B_TabPicchi[c][k] * E13B_TabPicchi[c][k];
        EXPECT_EQ(sum, E13B_Tab_2890[c]) << c;
    }
    // Rules 11 and 14 both give the amount symbol.
    EXPECT_EQ(E13B_tab_28ac[11][4], 11);
    EXPECT_EQ(E13B_tab_28ac[14][4], 11);
}

TEST(VrkCmc7, TheGapTablesMirrorEachOther) {
    struct Row {
        char symbol;
        int leftToRight;
        int rightToLeft;
    } rows[] = {{'0', 12, 12}, {'1', 17, 34}, {'2', 6, 24},  {'3', 5, 40},  {'4', 9, 36},
                {'5', 24, 6},  {'6', 20, 10}, {'7', 3, 48},  {'8', 18, 18}, {'9', 10, 20},
                {':', 33, 33}, {';', 34, 17}, {'<', 36, 9},  {'=', 40, 5},  {'>', 48, 3}};
    int listed = 0;
    for (const Row& r : rows) {
        EXPECT_EQ(CMC7_DecodeTbl_LtoR[r.leftToRight], r.symbol);
        EXPECT_EQ(CMC7_DecodeTbl_RtoL[r.rightToLeft], r.symbol);
        ++listed;
    }
    int others = 0;
    for (int i = 0; i < 64; ++i)
        others += CMC7_DecodeTbl_LtoR[i] == '@';
    EXPECT_EQ(others + listed, 64);
}

TEST(VrkCmc7, GeneratedLinesReadWithTheirSpaces) {
    using lqwaves::Level;
    auto item = lqwaves::Draw(micrmodel::Font::CMC7, lqwaves::Family::k24x, Level::Clean, "12  34>567", 5);
    EXPECT_EQ(ReadItem(item, 1, 2), "12  34>567");
    EXPECT_EQ(ReadItem(item, 1, 1), "12 34>567");
    EXPECT_EQ(ReadItem(item, 1, 0), "1234>567");
    // Automatic font: the gap histogram looks like CMC-7.
    EXPECT_EQ(ReadItem(item, 0, 2), "12  34>567");
}

TEST(VrkCmc7, EveryCharacterReadsWhateverTheInkOfItsStrokes) {
    // Strokes inked over 0.46 to 1.00 of the height: "1" ends in two strokes of 0.46 beside two
    // full ones, "3" has one of 0.99 between 0.70 and 0.75; each character alone and between the
    // fullest ("0") reads exactly through both instances.
    using lqwaves::Level;
    for (char c : std::string_view("1234567890:;<=>")) {
        const std::string alone(12, c), mixed = std::string("0") + c + "0" + c + c + "00" + c;
        for (const std::string& text : {alone, mixed}) {
            auto item = lqwaves::Draw(micrmodel::Font::CMC7, lqwaves::Family::k24x, Level::Clean, text, 11);
            EXPECT_EQ(ReadItem(item, 1), text);
            Micr micr;
            std::vector<uint16_t> words = item.words;
            micr.MICRSamplesDef(3, 2, 0, 65535, lqwaves::Density(lqwaves::Family::k24x), 0, 0.13);
            micr.MICRDecode(words.data(), unsigned(words.size()), 1, 0, 0);
            EXPECT_EQ(std::string(micr.MICRGetCodeline(2, '@')), text);
        }
    }
}

// A clean line of the model at `level` times its nominal signal, packed by the 16-bit converter.
lqwaves::Item Cmc7AtLevel(const std::string& text, double level) {
    micrmodel::LineSettings settings;
    settings.samplesPerInch = lqwaves::Density(lqwaves::Family::k24x) * 0.0254;
    settings.seed = 3;
    std::vector<double> wave = micrmodel::Line(micrmodel::Font::CMC7, std::string(text.rbegin(), text.rend()), settings);
    std::reverse(wave.begin(), wave.end());
    for (double& v : wave)
        v *= level;
    const std::vector<uint8_t> bytes = micrmodel::lq::Pack16(wave, settings.amplitude);
    lqwaves::Item item;
    item.text = text;
    item.words.resize(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        item.words[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return item;
}

TEST(VrkCmc7, AWeakLineLosesItsShallowStrokesBelowHalfTheNominalLevel) {
    // CMC-7 strokes swing across the resting level every few samples, so the levelling never sees
    // more than 10 samples in a row outside its quiet band: no burst, and the whole line keeps the
    // gain 0.95 whatever its level. At under half the nominal level the strokes of "1" inked over
    // 0.46 of the height dip to about 110 and the signal rises no more than 20 above that before the
    // next stroke, 12 samples or more after the dip's centre, so the dip has no left peak and is not
    // taken as a minimum: the character keeps six and is rejected, never read as another.
    const std::string all = "1234567890:;<=>";
    for (double level : {1.0, 0.75, 0.55}) {
        EXPECT_EQ(ReadItem(Cmc7AtLevel(all, level), 1), all) << level;
        EXPECT_EQ(ReadItem(Cmc7AtLevel("1111111111", level), 1), "1111111111") << level;
    }
    const lqwaves::Item weak = Cmc7AtLevel("1111111111", 0.45);
    VRKDEC_SamplesDef(3, 2, 0, 255, lqwaves::Density(lqwaves::Family::k24x), 1, 0.13);
    brm::micr::DecodePrpty = brm::micr::SampPrpty;
    auto& inst = brm::micr::VrkDecInstance();
    std::vector<uint16_t> levels(weak.words.size() + 16);
    const unsigned n = brm::micr::ConvertVrk(inst, levels.data(), weak.words.data(), unsigned(weak.words.size()));
    ASSERT_GT(n, 0u);
    const auto [tenLow, tenHigh] = std::minmax_element(inst.tmpSamples, inst.tmpSamples + n);
    const auto [low, high] = std::minmax_element(levels.begin(), levels.begin() + n);
    EXPECT_LE(*high - *low, (*tenHigh - *tenLow) * 0.95 / 4 + 2);
    EXPECT_EQ(ReadItem(weak, 1), "@@@@@@@@@@");
    EXPECT_EQ(ReadItem(Cmc7AtLevel(all, 0.45), 1), "@2@4567890:;<=>");
}

TEST(VrkCmc7, TheCheckRefusesWhatIsNotCmc7) {
    // An E-13B line in automatic mode fails the CMC-7 check and is read as E-13B.
    EXPECT_EQ(ReadLevels(magtest::E13BTemplateLine("0123456789"), 0), "0123456789");
    // Directly: a flat waveform has no minima, the check fails and leaves the code line empty.
    std::vector<uint16_t> flat(2000, 128), distance(32768);
    EXPECT_EQ(CMC7_Decode(flat.data(), distance.data(), 2000, 1), -1);
    EXPECT_STREQ(brm::micr::CMC7_Codeline, "");
    EXPECT_EQ(CMC7_Decode(flat.data(), distance.data(), 2000, 0), 0);
}

// Levels resting at 200 with a sharp dip to 40 at each position.
std::vector<uint16_t> DipsAt(const std::vector<int>& positions, int length) {
    std::vector<uint16_t> wave(size_t(length), 200);
    for (int p : positions) {
        wave[size_t(p)] = 40;
        wave[size_t(p - 1)] = wave[size_t(p + 1)] = 120;
    }
    return wave;
}

TEST(VrkCmc7, AGapHistogramWithoutAWidePeakKeepsEveryGapNarrow) {
    // Eight minima whose gaps below 100 samples are all different (20, 30, 40, 50, 60, one each) and
    // two gaps of 110 that the histogram leaves out: the narrow walk climbs to the last bin without
    // meeting a significant one, no bins remain for the wide walk and the wide gap stays 1000. Every
    // gap is then narrow and the run is a reject, never a character made of the two gaps of 110.
    std::vector<uint16_t> wave = DipsAt({50, 70, 180, 210, 320, 360, 410, 470}, 520), distance(520);
    std::vector<uint16_t> tooShort(50, 128);
    MakeFir(tooShort.data(), distance.data(), 50, 1, 128, 255, 0); // no stroke learnt: no confirmation
    int count = 0;
    ASSERT_EQ(CMC7_begin_acq(wave.data(), distance.data(), 520, &count), 8);
    EXPECT_EQ(count, 8);
    ASSERT_EQ(CMC7_isto(8, 0), 1);
    char text[200] = {};
    EXPECT_EQ(CMC7_decode_mins(8, CMC7_DecodeTbl_RtoL, text), 1);
    EXPECT_STREQ(text, "@");
    // With a narrow peak (20) and a wide one (40) the same order of gaps reads as a "6".
    wave = DipsAt({50, 70, 110, 130, 170, 190, 210}, 260);
    ASSERT_EQ(CMC7_begin_acq(wave.data(), distance.data(), 260, &count), 7);
    ASSERT_EQ(CMC7_isto(7, 0), 1);
    EXPECT_EQ(CMC7_decode_mins(7, CMC7_DecodeTbl_RtoL, text), 0);
    EXPECT_STREQ(text, "6");
}

TEST(VrkCodeline, RejectsAndSpacesFollowTheMode) {
    // "1", a rejected character (all peaks flat but the first), then two places empty and "2".
    auto line = magtest::E13BTemplateLine("2", 460, 1200);
    // Peaks no rule accepts: three rising edges, three falling.
    const int weights[8] = {100, 100, 100, -100, -100, -100, 0, 0};
    std::vector<uint8_t> reject(160, 128);
    for (int k = 0; k < 8; ++k)
        for (int d = -3; d <= 3; ++d)
            reject[size_t(8 + 16 * k + d)] = uint8_t(128 + std::lround(weights[k] * 1.1 * (1 - std::abs(d) / 4.0)));
    line.resize(line.size() - 200);
    line.insert(line.end(), reject.begin(), reject.end());
    auto one = magtest::E13BTemplateLine("1", 160, 0);
    line.insert(line.end(), one.begin(), one.end());
    const std::string decoded = ReadLevels(line, 2, 2);
    ASSERT_EQ(decoded, "1@  2");
    EXPECT_EQ(ReadLevels(line, 2, 1, '?'), "1? 2");
    EXPECT_EQ(ReadLevels(line, 2, 0, '#'), "1#2");
    EXPECT_EQ(ReadLevels(line, 2, 2, '*'), "1*  2");
    EXPECT_EQ(ReadLevels(line, 2, 5), ""); // no such mode
}

TEST(VrkCodeline, ANothingWindowHandsOutNoEarlierLine) {
    ASSERT_EQ(ReadLevels(magtest::E13BTemplateLine("123"), 2), "123");
    // An end trim longer than the series leaves nothing to read (both trims count from the end).
    VRKDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
    auto levels = magtest::E13BTemplateLine("456");
    EXPECT_EQ(VRKDEC_Decode(levels.data(), unsigned(levels.size()), 2, 100000, 0), 0);
    char text[256] = "x";
    EXPECT_EQ(VRKDEC_GetCodelineString(2, '@', text), 0);
    EXPECT_EQ(VRKDEC_Decode(nullptr, 0, 1, 0, 0), 0);
    EXPECT_STREQ(VRKDEC_GetCodeline(2, '@'), "");
}

TEST(MicrObject, DecodesAndHandsOutPositionsInTenthsOfAMillimetre) {
    Micr micr;
    EXPECT_EQ(micr.MICRSetDebugMode(3), 0);
    EXPECT_EQ(micr.MICRSamplesDef(1, 2, 0, 255, 50000, 1, 0.13), 0);
    auto levels = magtest::E13BTemplateLine("78", 160, 200);
    EXPECT_EQ(micr.MICRDecode(levels.data(), unsigned(levels.size()), 2, 0, 0), 0);
    EXPECT_STREQ(micr.MICRGetCodeline(2, '@'), "78");
    uint16_t* positions = nullptr;
    int bytes = 0;
    EXPECT_EQ(micr.MICRGetCharPos(&positions, &bytes), 2);
    EXPECT_EQ(bytes, 4);
    ASSERT_NE(positions, nullptr);
    // Samples from the leading peak (at 200 + 8 and 360 + 8) to the end, divided by 5.
    const unsigned end = unsigned(levels.size());
    EXPECT_EQ(positions[1], (end - 208) / 5);
    EXPECT_EQ(positions[0], (end - 368) / 5);
    // The KELD layer's decode in between overwrites the shared code line.
    ReadLevels(magtest::E13BTemplateLine("9"), 2);
    EXPECT_STREQ(micr.MICRGetCodeline(2, '@'), "9");
}

TEST(MicrObject, CheckOkCountsRejects) {
    struct Case {
        const char* text;
        uint8_t limit;
        int expected;
    } cases[] = {{"1@2@3", 2, 1}, {"1@2@3", 1, 0}, {"", 5, 0}, {nullptr, 5, 0}, {"123", 0, 1}, {"@", 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Micr::MicrCheckOk(c.text, c.limit), c.expected) << (c.text ? c.text : "null") << " " << int(c.limit);
}

} // namespace

namespace {

// Edge waveforms through both instances and every font; run under the sanitizers these stay in bounds.
TEST(VrkBounds, EdgeWaveformsDecodeToShortLines) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        unsigned density;
    };
    std::vector<Case> cases;
    cases.push_back({"100 samples", std::vector<uint16_t>(100, 32768), 70866});
    cases.push_back({"32758 flat at 47400", std::vector<uint16_t>(32758, 32768), 47400});
    cases.push_back({"32758 saturated high at 47400", std::vector<uint16_t>(32758, 65535), 47400});
    cases.push_back({"saturated low", std::vector<uint16_t>(5000, 0), 70866});
    std::vector<uint16_t> square(32758);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 7) % 2 ? 65535 : 0;
    cases.push_back({"full-swing square at 47400", square, 47400});
    cases.push_back({"4 samples", std::vector<uint16_t>(4, 1000), 50000});
    for (const Case& c : cases) {
        for (unsigned font : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.name << " font " << font);
            std::vector<uint16_t> words = c.words;
            VRKDEC_SamplesDef(3, 2, 0, 255, c.density, 1, 0.13);
            EXPECT_GE(VRKDEC_Decode(words.data(), unsigned(words.size()), font, 0, 0), -1);
            char text[256];
            EXPECT_LT(VRKDEC_GetCodelineString(2, '@', text), 200);
            words = c.words;
            Micr micr;
            micr.MICRSamplesDef(3, 2, 0, 65535, c.density, 0, 0.13);
            micr.MICRDecode(words.data(), unsigned(words.size()), font, 0, 0);
            EXPECT_LT(std::strlen(micr.MICRGetCodeline(1, '@')), 200u);
        }
        std::vector<uint16_t> words = c.words;
        BRMMICRDEC_SamplesDef(3, 2, 0, 65535, int(c.density), 0);
        EXPECT_LE(BRMMICRDEC_Decode(words.data(), unsigned(words.size()), 0, 0, 0), 32768);
        BRMMICRDEC_SamplesDefEnd(0, 0, 0, 0, 0, 0);
    }
}

TEST(VrkBounds, TheQvDecodeWritesBackNoFurtherThanTheSamples) {
    // 8-bit samples: the converted words go back over the caller's bytes only.
    std::vector<uint8_t> bytes(400, 0xAA);
    for (size_t i = 0; i < 300; ++i)
        bytes[i] = uint8_t(128 + (i % 20 < 3 ? 100 : 0));
    BRMMICRDEC_SamplesDef(1, 2, 0, 255, 50000, 1);
    EXPECT_EQ(BRMMICRDEC_Decode(bytes.data(), 300, 0, 0, 0), 300);
    for (size_t i = 300; i < 400; ++i)
        ASSERT_EQ(bytes[i], 0xAA) << i;
    BRMMICRDEC_SamplesDefEnd(0, 0, 0, 0, 0, 0);
    // A low density converts into more samples than it was given.
    std::vector<uint16_t> words(2100, 0xBEEF);
    std::fill(words.begin(), words.begin() + 2000, uint16_t(32768));
    BRMMICRDEC_SamplesDef(3, 2, 0, 65535, 40000, 0);
    EXPECT_GT(BRMMICRDEC_Decode(words.data(), 2000, 0, 0, 0), 2000);
    for (size_t i = 2000; i < words.size(); ++i)
        ASSERT_EQ(words[i], 0xBEEF) << i;
    BRMMICRDEC_SamplesDefEnd(0, 0, 0, 0, 0, 0);
}

} // namespace
