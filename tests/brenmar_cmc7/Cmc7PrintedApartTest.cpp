// CMC-7 code lines printed apart from the model (tests/glyvon/PrintedCodeLine.h) read by the optical
// CMC-7 reader at the resolutions it takes (300 and 600 dpi): nominal print, nominal print across the
// optics' range, and print at the edges of the bank print tolerances across that range.
#include "../glyvon/PrintedCodeLine.h"
#include "BrenmarTestSupport.h"
#include "Cmc7Reader.h"
#include "CodeLineScore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Cmc7PrintedApart : public brenmar::test::BrenmarTest {
protected:
    Cmc7PrintedApart() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
    }
};

// A line of 20 to 40 characters, digits and the five symbols, a blank here and there.
std::string LineText(uint32_t seed) {
    uint32_t state = seed * 2654435761u + 11;
    auto next = [&] {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state;
    };
    static const std::string symbols = "1234567890:;<=>";
    const size_t length = 20 + next() % 21;
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += i > 0 && i + 1 < length && next() % 100 < 6 ? ' ' : symbols[next() % symbols.size()];
    return text;
}

// A grey document 6 x 0.6 inch (0 black) with the line from 0.3 inch after its left edge and its
// foot 3/16 inch above the bottom edge, on the line's own paper.
std::vector<uint8_t> OnPage(const printedline::Line& line, double paper) {
    const int dpi = line.resolution, width = 6 * dpi, height = dpi * 6 / 10;
    std::vector<uint8_t> record(8 + size_t(width) * size_t(height), uint8_t(paper));
    const int16_t header[4] = {int16_t(width), int16_t(height), 8, int16_t(dpi)};
    std::memcpy(record.data(), header, sizeof header);
    const int dx = int((0.3 - (0.1 + 0.091 - 0.125)) * dpi), dy = int((0.6 - 3.0 / 16 - 0.217) * dpi);
    for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && px < width && py >= 0 && py < height)
                record[8 + size_t(py) * size_t(width) + size_t(px)] =
                    line.grey[size_t(y) * size_t(line.width) + size_t(x)];
        }
    return record;
}

// Optics across their ranges (printedline::Print), cycling with the seed.
printedline::Print Optics(int dpi, uint32_t seed, bool tolerances, int blurPasses) {
    printedline::Print p;
    p.resolution = dpi;
    p.seed = seed;
    p.blurPasses = (blurPasses >= 0 ? blurPasses : int(seed % 3)) * dpi / 300;
    p.noise = 2.0 * double(seed % 5);
    p.paper = 200 + 10 * double(seed % 6);
    p.ink = 10 + 10 * double((seed / 6) % 6);
    if (tolerances)
        p.print = printedline::kToleranceEdges;
    return p;
}

// The floors are the figures reached. Nominal print reads whole at both resolutions. Across the
// optics, what bounds the reader at 300 dpi is the optics' spread: the strokes are 0.15 mm wide
// with gaps of 0.15 mm (1.8 pixels), and the reader tells the seven bars apart only by light columns
// between them (columns with fewer dark pixels, those darker than its darkness threshold 96, than
// its column threshold); one pass of blur (0.7 pixel) fills the gaps and the bars run together, so
// the characters are rejected (without blur every line reads; with it about half the characters).
// At 600 dpi the same spread in millimetres leaves the gaps mostly open. The tolerances are those of
// E-13B print (no CMC-7 figures are given): an edge excursion of 0.089 mm is more than half a gap,
// so ragged edges and voids join or break bars, and a character whose wide gaps move reads as
// another (every two-of-six code is a character): 87.2 % right, 2.0 % substituted at 300 dpi without
// blur, 96.7 % and 3.2 % at 600.
TEST_F(Cmc7PrintedApart, CleanAndToleranceEdgePrintAcrossTheOptics) {
    struct Row {
        const char* set;
        int dpi;
        int kind; // 0 nominal, 1 optics, 2 tolerances and optics
        int blur; // passes at 300 dpi (twice as many at 600), -1 cycling 0-2
        int lines;
        double right, substituted;
    };
    const Row rows[] = {
        {"apart clean", 300, 0, 0, 60, 1.0, 0.0},
        {"apart clean, optics", 300, 1, 0, 60, 1.0, 0.0},
        {"apart clean, optics", 300, 1, 1, 60, 0.543, 0.0108},
        {"apart clean, optics", 300, 1, 2, 60, 0.001, 0.0018},
        {"apart moderate", 300, 2, 0, 60, 0.872, 0.0204},
        {"apart moderate", 300, 2, -1, 60, 0.56, 0.018},
        {"apart clean", 600, 0, 0, 30, 1.0, 0.0},
        {"apart clean, optics", 600, 1, -1, 30, 0.949, 0.0013},
        {"apart moderate", 600, 2, 0, 30, 0.967, 0.0318},
        {"apart moderate", 600, 2, -1, 30, 0.777, 0.0404},
    };
    for (const Row& row : rows) {
        codelinescore::CharacterTally t;
        for (uint32_t seed = 9001; seed < 9001 + uint32_t(row.lines); ++seed) {
            const std::string text = LineText(seed);
            const printedline::Print p = row.kind == 0 ? printedline::Print{.resolution = row.dpi}
                                                       : Optics(row.dpi, seed, row.kind == 2, row.blur);
            std::vector<uint8_t> record = OnPage(printedline::Draw(false, text, p), p.paper);
            char line[80] = {}, confidence[80] = {};
            EXPECT_EQ(FindCMC7MicrMem(reinterpret_cast<KELDMemImage*>(record.data()), line, confidence), 0);
            t.Add(text, line);
            if (std::getenv("OPTICAL_SHOW") != nullptr &&
                codelinescore::WithoutBlanks(line) != codelinescore::WithoutBlanks(text))
                std::printf("  blur %d noise %.0f paper %.0f ink %.0f\n  %s\n  %s\n", p.blurPasses, p.noise,
                            p.paper, p.ink, text.c_str(), line);
        }
        std::printf("%-22s blur %2d %4d %6zu characters %7.2f %% right %6.3f %% substituted %6.2f %% "
                    "rejected %zu added\n",
                    row.set, row.blur, row.dpi, t.printed, 100 * t.Right(), 100 * t.Substituted(),
                    100 * t.Rejected(), t.added);
        EXPECT_GE(t.Right(), row.right) << row.set << " " << row.dpi;
        EXPECT_LE(t.Substituted(), row.substituted) << row.set << " " << row.dpi;
    }
}

} // namespace
