// Why the QV check reads CMC-7 worse on the 24x (type 240) than on the 23x at its colour speed
// (type 230): both bring a line to its readers at the same density, and with the same levels the
// two waveforms read alike (moderate lines) or close (heavy ones); what parts them is the peak
// reading's start level, baseline + 18 for the 24x's source kind against baseline + 32 for the
// others, so on noisy lines the 24x's peak reading starts characters on noise. The waveform each
// reader sees is the check's own dump of it.
#include "BrenmarTestSupport.h"
#include "KeldState.h"
#include "LqMicrWaves.h"
#include "MagneticTestSupport.h"
#include "ParamStore.h"
#include "QvDecoder.h"
#include "TestState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using lqwaves::Level;
using micrmodel::Font;

constexpr int kLines = 100;

struct Scanner {
    const char* name;
    int type;
    unsigned samplesPerMetre;
    int colour;
};
constexpr Scanner kScanners[] = {{"type 240", 240, 70866, 0}, {"type 230", 230, 94800, 2}};
// The source kinds whose clip levels the peak reading takes: the 24x's and the 23x's.
constexpr int kKinds[] = {9, 6};

class QvCmc7Levels : public brenmar::test::BrenmarTest {
protected:
    QvCmc7Levels() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
    }
};

std::string Text(const MicrCharRecord* list, int count) {
    std::string read;
    for (int r = count; r-- > 0;)
        read += list[r].cC;
    return read;
}

// The one dump the check wrote, taken out of the folder.
std::vector<uint16_t> TakeDump() {
    std::vector<uint16_t> words;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path())) {
        if (entry.path().extension() != ".raw")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        words.resize(bytes.size() / 2);
        std::memcpy(words.data(), bytes.data(), words.size() * 2);
        std::filesystem::remove(entry.path());
    }
    return words;
}

TEST_F(QvCmc7Levels, TheTwentyFourXsLowerPeakStartLevelPartsItsCmc7FiguresFromTheTwentyThreeXs) {
    magtest::Score score[2][2], moderate[2][2]; // [scanner][kind]
    size_t samples[2] = {};
    int cut[2][2] = {}, emptyLines[2] = {};
    for (Level level : {Level::Moderate, Level::Heavy})
    for (size_t s = 0; s < std::size(kScanners); ++s) {
        const Scanner& scanner = kScanners[s];
        for (int line = 0; line < kLines; ++line) {
            const std::string reading = micrmodel::RandomText(Font::CMC7, 65, uint32_t(2000 + line), 0.05);
            const auto item = lqwaves::DrawAt(Font::CMC7, scanner.samplesPerMetre, level,
                                              std::string(reading.rbegin(), reading.rend()), uint32_t(2000 + line));
            brm::iRealScannerType = scanner.type;
            brm::KELDSetParam(167, scanner.type);
            brm::KELDSetParam(2, 0);
            brm::KELDSetParam(117, 8);
            brm::KELDSetParam(119, scanner.colour);
            brm::KELDSetParam(126, scanner.colour);
            std::vector<uint16_t> copy(item.words);
            copy.resize(copy.size() + 2048, 0);
            char text[100] = {}, confidence[100] = {};
            MicrCheck(copy.data(), uint32_t(item.words.size() * 2), text, confidence);
            int records = 0;
            while (records < 100 && stChar[records].iCOffset != 0)
                ++records;
            const std::string checked = Text(stChar, records);
            if (level == Level::Heavy)
                emptyLines[s] += text[0] == 0;
            std::vector<uint16_t> wave = TakeDump();
            ASSERT_FALSE(wave.empty()) << scanner.name << " line " << line;
            const int bytes = int(wave.size() * 2);
            if (level == Level::Heavy)
                samples[s] += wave.size();
            wave.resize(wave.size() + 2048, 127);
            const int own = iPermSource;
            ASSERT_EQ(own, kKinds[s]);
            for (int k = 0; k < 2; ++k) {
                iPermSource = kKinds[k];
                const int transitions = FindTransCMC7(wave.data(), bytes);
                const bool startsAtZero = transitions > 0 && stTransChar[0].iCOffset == 0;
                std::memset(stChar, 0, sizeof stChar);
                const int peaks = FindPeaksCMC7(wave.data(), bytes);
                const int merged = MergeCMC7CharData(transitions, peaks);
                int listed = 0;
                while (listed < std::min(merged, 100) && stChar[listed].iCOffset != 0)
                    ++listed;
                // With its own levels the dump reads as the check read it, up to the first record
                // at offset 0, which ends the check's list.
                if (kKinds[k] == own) {
                    EXPECT_EQ(Text(stChar, listed), checked) << scanner.name << " line " << line;
                    if (listed == 0) {
                        EXPECT_STREQ(text, "") << scanner.name << " line " << line;
                    }
                }
                if (level == Level::Heavy)
                    cut[s][k] += merged > 0 && listed == 0;
                // Offset 0 ends the list, so no transition record starts there.
                EXPECT_FALSE(startsAtZero) << scanner.name << " line " << line;
                (level == Level::Heavy ? score : moderate)[s][k].Add(magtest::Compare(item.text, Text(stChar, merged)));
            }
            iPermSource = own;
        }
    }
    magtest::PrintHeader("QV CMC-7 readers on moderate and heavy lines, by the peak reading's levels");
    for (size_t s = 0; s < 2; ++s)
        for (int k = 0; k < 2; ++k) {
            const std::string name = kScanners[s].name;
            magtest::PrintRow((name + " moderate").c_str(), k == 0 ? "kind 9" : "kind 6", "CMC-7", moderate[s][k]);
            magtest::PrintRow((name + " heavy").c_str(), k == 0 ? "kind 9" : "kind 6", "CMC-7", score[s][k]);
        }
    // The same density reaches the readers (63200 samples per metre of the line).
    EXPECT_NEAR(double(samples[0]) / double(samples[1]), 1.0, 0.001);
    for (size_t s = 0; s < 2; ++s) {
        // The higher start level substitutes less on either waveform, and on heavy lines reads far
        // more right (reached on the 24x's waveforms: moderate 0.65 % and 0.06 % substituted, heavy
        // 52.8 / 11.4 % and 85.2 / 2.9 % right / substituted; on the 23x's: 0.70 % and 0.13 %,
        // 40.7 / 9.7 % and 80.5 / 2.7 %).
        EXPECT_LE(moderate[s][1].SubstitutedShare(), moderate[s][0].SubstitutedShare() - 0.004) << kScanners[s].name;
        EXPECT_GE(score[s][1].RightShare(), score[s][0].RightShare() + 0.25) << kScanners[s].name;
        EXPECT_LE(score[s][1].SubstitutedShare(), score[s][0].SubstitutedShare() - 0.05) << kScanners[s].name;
    }
    // With the same levels the two waveforms read alike on moderate lines and closer on heavy ones
    // than either does under the two levels.
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(moderate[0][k].RightShare(), moderate[1][k].RightShare(), 0.005) << kKinds[k];
        EXPECT_NEAR(moderate[0][k].SubstitutedShare(), moderate[1][k].SubstitutedShare(), 0.002) << kKinds[k];
        EXPECT_NEAR(score[0][k].RightShare(), score[1][k].RightShare(), 0.15) << kKinds[k];
    }
    // A rise at sample 0 (noise before the first character, found by a rescan that starts 40
    // samples early) would start a record at offset 0, which ends the list: the whole line would
    // read empty (19 of 100 heavy lines on the 24x's waveforms, 7 on the 23x's). No list ends at its
    // first record, and every heavy line gives the check a code line.
    std::printf("lists ended at their first record: %s %d / %d, %s %d / %d of %d; empty code lines %d, %d\n",
                kScanners[0].name, cut[0][0], cut[0][1], kScanners[1].name, cut[1][0], cut[1][1], kLines,
                emptyLines[0], emptyLines[1]);
    for (size_t s = 0; s < 2; ++s) {
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(cut[s][k], 0) << kScanners[s].name << " kind " << kKinds[k];
        EXPECT_EQ(emptyLines[s], 0) << kScanners[s].name;
    }
}

} // namespace
