// An E-13B code line through the RE240 (main and alternate heads) and the VU30 (both orientations):
// the samples the template hands to the Micr decoder are the simulator's waveform after the
// template's conversions, the line it returns is the printed one, and it is what the decoder reads
// from that waveform when called on it directly.

#include "TemplateFixture.h"

#include "Micr.h"
#include "MicrWaveModel.h"
#include "SimDocument.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace brmtest;

namespace {

constexpr const char* kMain = ":123456789:0123456789<;0000012345;";
constexpr const char* kAlternate = ":987654321:<00777;0000054321;";

// The dump file the template wrote, as 16-bit samples.
std::vector<uint16_t> Dump(const char* name) {
    std::ifstream in(name, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// What the decoder reads from `samples` on its own, sampled as the family's head samples.
std::string DecodeDirectly(std::vector<uint16_t> samples, micrmodel::lq::Family family, int spaces) {
    Micr decoder;
    EXPECT_EQ(decoder.MICRSamplesDef(3, 0, 0, 0, unsigned(std::lround(micrmodel::lq::SamplesPerMetre(family))), 0,
                                     0.13),
              0);
    decoder.MICRDecode(samples.data(), unsigned(samples.size()), brm::tpl::MicrDecoderType(1), 0, 0);
    const char* line = decoder.MICRGetCodeline(unsigned(spaces), '@');
    return line != nullptr ? line : "";
}

// Largest difference between two sample runs of the same length.
int MaxDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

using LqE13bSamples = TemplateTest;

// The 24x board sends {alternate, main} byte pairs in travel order (left edge first); the RE240
// keeps that order and makes each byte the high byte of a 16-bit sample.
TEST_F(LqE13bSamples, Re240BothHeadsGetTheWaveformAsSampled) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    t.statusRequestFeature = 0;
    t.configured = 1;
    t.settings.micrFont = 1;
    ASSERT_EQ(t.ScannerConfig(0), 1);
    const LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_E13B, kMain, kAlternate);
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    t.micrSaveSamples = 1;
    const char* read = ReadCodeline(t);
    ASSERT_NE(read, nullptr);
    const std::string mainLine = read;
    t.SelectAlternateMicr(1);
    const std::string alternateLine = t.GetCodelinePtr();

    uint32_t count = 0;
    const std::vector<uint8_t> pairs = lqsim::MicrSamples(lqsim::Normalised(doc), lqsim::Family::k24x, true, &count);
    ASSERT_GT(count, 1000u);
    RecordProperty("samples", int(count));
    std::vector<uint16_t> main(count), alternate(count);
    for (uint32_t i = 0; i < count; ++i) {
        alternate[i] = uint16_t(pairs[2 * i] << 8);
        main[i] = uint16_t(pairs[2 * i + 1] << 8);
    }
    // Sample for sample, in the dumps and in the buffers the decoder was given.
    EXPECT_EQ(Dump("Lq2MICRSamples.dat"), main);
    EXPECT_EQ(Dump("Lq2MICRSamplesAlt.dat"), alternate);
    EXPECT_EQ(std::vector<uint16_t>(t.samples, t.samples + count), main);
    EXPECT_EQ(std::vector<uint16_t>(t.alternateSamples, t.alternateSamples + count), alternate);
    EXPECT_NE(main, alternate); // the two heads read different lines

    EXPECT_EQ(mainLine, kMain);
    EXPECT_EQ(alternateLine, kAlternate);
    EXPECT_EQ(mainLine, DecodeDirectly(main, micrmodel::lq::Family::k24x, t.settings.micrSpaces));
    EXPECT_EQ(alternateLine, DecodeDirectly(alternate, micrmodel::lq::Family::k24x, t.settings.micrSpaces));
    RecordProperty("main", mainLine);
    RecordProperty("alternate", alternateLine);
}

// The VU30 takes a document right edge first, a reversed one left edge first and inverted; the
// template turns both into the same samples, left edge first, within the inversion's rounding.
TEST_F(LqE13bSamples, Vu30BothOrientationsGetTheWaveformAsSampled) {
    LQScannerSimDocument doc = MicrDocument(LQSCANNERSIM_FONT_E13B, kMain);
    uint32_t count = 0;
    const std::vector<uint8_t> words = lqsim::MicrSamples(lqsim::Normalised(doc), lqsim::Family::k1xx, false, &count);
    ASSERT_GT(count, 1000u);
    RecordProperty("samples", int(count));
    std::vector<uint16_t> expected(count);
    for (uint32_t i = 0; i < count; ++i)
        expected[count - 1 - i] = uint16_t(words[2 * i] | words[2 * i + 1] << 8);

    for (int reversed : {0, 1}) {
        SCOPED_TRACE(reversed);
        Sim().Reset();
        vu30_.reset();
        pipe1xx_.Close();
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
        BRMLq100& t = OpenVu30();
        t.configured = 1;
        t.settings.micrFont = 1;
        ASSERT_EQ(t.ScannerConfig(), 1);
        doc.reversed = reversed;
        ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
        t.micrSaveSamples = 1;
        const char* read = ReadCodeline(t);
        ASSERT_NE(read, nullptr);
        const std::string line = read;

        const std::vector<uint16_t> dumped = Dump("Lq2MICRSamples.dat");
        ASSERT_EQ(dumped.size(), expected.size());
        EXPECT_EQ(std::vector<uint16_t>(t.samples, t.samples + count), dumped);
        if (reversed == 0) {
            EXPECT_EQ(dumped, expected);
        } else {
            const int worst = MaxDifference(dumped, expected);
            EXPECT_LE(worst, 1); // 65535 - v for the amplifier's sign
            RecordProperty("largest difference", worst);
        }

        EXPECT_EQ(line, kMain);
        EXPECT_EQ(line, DecodeDirectly(expected, micrmodel::lq::Family::k1xx, t.settings.micrSpaces));
        RecordProperty(reversed != 0 ? "reversed" : "forward", line);
    }
}

} // namespace
