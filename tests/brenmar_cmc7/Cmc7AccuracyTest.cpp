// Whole CMC-7 code lines read back by the optical reader at 300 and 600 dpi: lines drawn from the
// MICR model's strokes, clean and with print and scan disturbances, and lines drawn apart from the
// model from the font's bitmaps through their own optics and noise. Characters right, substituted
// and rejected are counted and printed.
#include "BrenmarTestSupport.h"
#include "CodeLineScore.h"
#include "Cmc7IndependentLines.h"
#include "Cmc7Reader.h"
#include "Cmc7Render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// What became of the printed characters of a set of lines, and how many lines read exactly.
struct Tally : codelinescore::CharacterTally {
    int lines = 0, exact = 0;
    size_t confident = 0; // substituted with a confidence of "2" or more, as the merge relies on them

    double Confident() const { return double(confident) / double(printed); }
};

// A code line of 20 to 44 characters: digits and the five symbols, a blank here and there.
std::string LineText(uint32_t seed) {
    uint64_t state = seed;
    auto next = [&] {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    static const std::string symbols = "1234567890:;<=>";
    next();
    const size_t length = 20 + next() % 25;
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += i > 0 && i + 1 < length && next() % 100 < 6 ? ' ' : symbols[next() % symbols.size()];
    return text;
}

using cmc7test::Noise;
using Draw = std::function<std::vector<uint8_t>(const std::string&, uint32_t)>;

Tally ReadLines(const Draw& draw, uint32_t firstSeed, int lines) {
    Tally t;
    for (int k = 0; k < lines; ++k) {
        const uint32_t seed = firstSeed + uint32_t(k);
        const std::string text = LineText(seed);
        std::vector<uint8_t> record = draw(text, seed);
        char line[80] = {}, confidence[80] = {};
        EXPECT_EQ(FindCMC7MicrMem(reinterpret_cast<KELDMemImage*>(record.data()), line, confidence), 0);
        EXPECT_EQ(std::string(confidence).size(), std::string(line).size());
        ++t.lines;
        t.Add(text, line);
        // The line as its callers rely on it: a character below confidence "2" is a reject.
        std::string relied = line;
        for (size_t i = 0; i < relied.size(); ++i)
            if (confidence[i] < '2' && relied[i] != ' ')
                relied[i] = '@';
        codelinescore::CharacterTally relying;
        relying.Add(text, relied);
        t.confident += relying.substituted;
        t.exact += cmc7test::WithoutBlanks(line) == cmc7test::WithoutBlanks(text);
    }
    return t;
}

void Print(const char* set, int dpi, const Tally& t) {
    static bool header = false;
    if (!header) {
        std::printf("%-20s %4s %6s %10s %8s %13s %10s %6s %6s %16s\n", "set", "dpi", "lines", "characters", "right %",
                    "substituted %", "rejected %", "added", "exact", "relied wrong %");
        header = true;
    }
    std::printf("%-20s %4d %6d %10zu %8.2f %13.3f %10.2f %6zu %6d %16.3f\n", set, dpi, t.lines, t.printed,
                100 * t.Right(), 100 * t.Substituted(), 100 * t.Rejected(), t.added, t.exact, 100 * t.Confident());
    std::fflush(stdout);
}

constexpr int kCleanLines = 100, kNoisyLines = 200;

Draw Model(int dpi, const cmc7test::Noise& noise, double symbolHeight = micrmodel::kCmc7SymbolHeight) {
    return [dpi, noise, symbolHeight](const std::string& text, uint32_t seed) {
        cmc7test::Layout layout;
        layout.dpi = dpi;
        layout.symbolHeight = symbolHeight;
        layout.seed = seed;
        layout.noise = noise;
        // The reader looks at the lowest half inch only.
        layout.heightInches = 0.6;
        layout.leftInches = 0.25 + 0.0037 * (seed % 50);
        return cmc7test::Record(cmc7test::Render(text, layout));
    };
}

Draw Independent(int dpi, const cmc7independent::Scan& scan) {
    return [dpi, scan](const std::string& text, uint32_t seed) { return cmc7independent::Render(text, scan, dpi, seed); };
}

class Cmc7Accuracy : public brenmar::test::BrenmarTest {
protected:
    Cmc7Accuracy() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
    }
};

Noise Clean() {
    cmc7test::Noise noise;
    noise.blur = cmc7test::kOpticsSpread;
    return noise;
}

// Clean lines: the characters as printed, seen through the scanner's optics. Noisy lines: ordinary
// print and scan noise, print thin or heavy, ragged and broken here and there, speckles, the line
// skewed up to 2 degrees. The reader misses a faint character whose thinned strokes, once spread by
// the optics, leave no pixel below the darkness threshold: the scan finds no candidate there and
// the re-placement passes work only on the records found. The windows after it are cut across two
// characters until a wide gap; one that has lost a character's first or last bar still decodes its
// six gaps (the slot after the last peak reads as narrow), its readings agree and such a record is
// not placed again, so a few characters are read as others, some through the bar check's vote.
TEST_F(Cmc7Accuracy, LinesDrawnFromTheModelMeetTheirFloors) {
    for (int dpi : {300, 600}) {
        const Tally clean = ReadLines(Model(dpi, Clean()), 1, kCleanLines);
        Print("model clean", dpi, clean);
        EXPECT_GE(clean.Right(), 0.995) << dpi;
        EXPECT_EQ(clean.substituted, 0u) << dpi;
        EXPECT_EQ(clean.added, 0u) << dpi;
        const Tally noisy = ReadLines(Model(dpi, cmc7test::PrintNoise()), 1001, kNoisyLines);
        Print("model noisy", dpi, noisy);
        EXPECT_GE(noisy.Right(), 0.97) << dpi;
        EXPECT_LT(noisy.Substituted(), 0.005) << dpi;
        RecordProperty("clean" + std::to_string(dpi), std::to_string(clean.right) + "/" + std::to_string(clean.printed));
        RecordProperty("noisy" + std::to_string(dpi), std::to_string(noisy.right) + "/" + std::to_string(noisy.printed));
    }
}

// Lines drawn apart from the model: clean ones read at least 99.5 % right with nothing read wrong;
// the noisy ones' figures are printed. Their paper is darker and their ink varies as much, so more
// characters are too faint for the darkness threshold at 300 dpi, where a stroke is under two
// pixels wide, and are lost as above.
TEST_F(Cmc7Accuracy, LinesDrawnApartFromTheModelMeetTheirFloors) {
    for (int dpi : {300, 600}) {
        const Tally clean = ReadLines(Independent(dpi, cmc7independent::kClean), 3001, kCleanLines);
        Print("independent clean", dpi, clean);
        EXPECT_GE(clean.Right(), 0.995) << dpi;
        EXPECT_EQ(clean.substituted, 0u) << dpi;
        EXPECT_EQ(clean.added, 0u) << dpi;
        const Tally noisy = ReadLines(Independent(dpi, cmc7independent::kNoisy), 4001, kCleanLines);
        Print("independent noisy", dpi, noisy);
    }
}

// Symbols drawn 0.84 of the digits high, as the renderings the strokes were measured from have
// them, rather than at their printed 2.70 mm: the reader may lose such a symbol but reads none as
// another character on clean lines, and no more on noisy ones than its floor.
TEST_F(Cmc7Accuracy, ShortSymbolsAreRejectedNeverReadAsOthers) {
    const double shortSymbols = micrmodel::kCmc7MeasuredSymbolHeight;
    for (int dpi : {300, 600}) {
        const Tally clean = ReadLines(Model(dpi, Clean(), shortSymbols), 1, kCleanLines);
        Print("model clean 0.84 H", dpi, clean);
        EXPECT_EQ(clean.substituted, 0u) << dpi;
        EXPECT_EQ(clean.added, 0u) << dpi;
        const Tally noisy = ReadLines(Model(dpi, cmc7test::PrintNoise(), shortSymbols), 1001, kNoisyLines);
        Print("model noisy 0.84 H", dpi, noisy);
        EXPECT_LT(noisy.Substituted(), 0.005) << dpi;
    }
}

} // namespace
