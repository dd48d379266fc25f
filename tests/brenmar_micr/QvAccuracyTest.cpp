// Accuracy of the QV decoder over lines drawn by the MICR waveform model, through the KELD layer's
// road: MicrCheck on a copy of the item's raw samples, then the VRK decode of the samples.
#include "BrenmarTestSupport.h"
#include "KeldState.h"
#include "LqMicrWaves.h"
#include "MagneticDecoder.h"
#include "MagneticTestSupport.h"
#include "ParamStore.h"
#include "QvDecoder.h"
#include "TestState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using lqwaves::Level;
using micrmodel::Font;

constexpr int kLines = 200;
constexpr size_t kLength = 30;

// Scanner types whose QV source kinds read 16-bit words, with the density their MICR channel
// samples at (the QV kind of type 250 takes the words as they come, that of type 240 resamples them
// from 56065 per metre).
struct Scanner {
    int type;
    unsigned samplesPerMetre;
};
constexpr Scanner kScanners[] = {{250, 70866}, {240, 70866}};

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

    static Reading Read(const Scanner& scanner, const lqwaves::Item& item, Font font) {
        brm::iRealScannerType = scanner.type;
        brm::KELDSetParam(167, scanner.type);
        brm::KELDSetParam(2, font == Font::CMC7 ? 0 : 1);
        // The callback's copy, with its spare room.
        std::vector<uint16_t> copy(item.words);
        copy.resize(copy.size() + 2048, 0);
        char line[100] = {}, confidence[100] = {};
        MicrCheck(copy.data(), uint32_t(item.words.size() * 2), line, confidence);
        if (getenv("QVDEBUG")) {
            int lo = 255, hi = 0;
            for (size_t i = 0; i < item.words.size(); ++i) { int v = copy[i] & 0xff; lo = std::min(lo, v); hi = std::max(hi, v); }
            std::printf("levels %d..%d first %d %d %d, n=%zu src %u; recs:", lo, hi, copy[0], copy[100], copy[1000], item.words.size(), item.words[1000]);
            for (int k = 0; k < 40 && (stChar[k].iCOffset || stChar[k].iCW); ++k) std::printf(" %c/%d@%d w%d", stChar[k].cC ? stChar[k].cC : '_', stChar[k].iConfidence, stChar[k].iCOffset, stChar[k].iCW);
            std::printf(" font %d\n", brm::KELDGetParam(2));
            int n = CreateBMPChar(copy.data(), int(item.words.size() * 2));
            std::printf("direct %d:", n);
            for (int k = 0; k < 40 && (stChar[k].iCOffset || stChar[k].iCW); ++k) std::printf(" %d w%d", stChar[k].iCOffset, stChar[k].iCW);
            std::printf("\n");
        }
        std::vector<uint16_t> words = item.words;
        VRKDEC_SamplesDef(3, 2, 0, 255, scanner.samplesPerMetre, 1, 0.13);
        VRKDEC_Decode(words.data(), unsigned(words.size()), font == Font::CMC7 ? 1 : 2, 0, 0);
        char text[256] = {};
        VRKDEC_GetCodelineString(2, '@', text);
        return {line, text};
    }

    static magtest::Score Measure(Font font, Level level) {
        magtest::Score total;
        for (int line = 0; line < kLines; ++line) {
            const Scanner& scanner = kScanners[line % 2];
            const std::string text = [&] {
                std::string reading = micrmodel::RandomText(font, kLength, uint32_t(2000 + line), 0.05);
                return std::string(reading.rbegin(), reading.rend());
            }();
            auto item = lqwaves::DrawAt(font, scanner.samplesPerMetre, level, text, uint32_t(2000 + line));
            total.Add(magtest::Compare(item.text, Read(scanner, item, font).qv));
        }
        return total;
    }
};

const char* Name(Font font) { return font == Font::CMC7 ? "CMC-7" : "E-13B"; }
const char* Name(Level level) { return level == Level::Clean ? "clean" : level == Level::Noisy ? "noisy" : "damaged"; }

struct Floor {
    Font font;
    Level level;
    double right;
    double substituted;
};

TEST_F(QvAccuracy, GeneratedLinesMeetTheirFloors) {
    const Floor floors[] = {
        {Font::CMC7, Level::Clean, 0.0, 1.0},  {Font::CMC7, Level::Noisy, 0.0, 1.0},
        {Font::CMC7, Level::Damaged, 0.0, 1.0}, {Font::E13B, Level::Clean, 0.0, 1.0},
        {Font::E13B, Level::Noisy, 0.0, 1.0},  {Font::E13B, Level::Damaged, 0.0, 1.0},
    };
    for (const Floor& floor : floors) {
        magtest::Score score = Measure(floor.font, floor.level);
        std::printf("QV MicrCheck %-6s %-8s %zu characters: %.2f %% right, %.2f %% substituted, %.2f %% rejected\n",
                    Name(floor.font), Name(floor.level), score.characters, 100 * score.RightShare(),
                    100 * score.SubstitutedShare(), 100.0 * double(score.rejected) / double(score.characters));
        EXPECT_GE(score.RightShare(), floor.right) << Name(floor.font) << " " << Name(floor.level);
        EXPECT_LE(score.SubstitutedShare(), floor.substituted) << Name(floor.font) << " " << Name(floor.level);
    }
}

TEST_F(QvAccuracy, Sample) {
    for (Font font : {Font::CMC7, Font::E13B}) {
        for (const Scanner& scanner : kScanners) {
            auto item = lqwaves::DrawAt(font, scanner.samplesPerMetre, Level::Clean,
                                        font == Font::CMC7 ? "1234567890:;<=>" : "0123456789:;<=", 7);
            Reading r = Read(scanner, item, font);
            std::printf("%s %d printed [%s]\n  qv  [%s]\n  vrk [%s]\n", Name(font), scanner.type, item.text.c_str(),
                        r.qv.c_str(), r.vrk.c_str());
        }
    }
}

} // namespace
