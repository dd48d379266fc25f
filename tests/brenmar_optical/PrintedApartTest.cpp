// Code lines printed apart from the model (tests/glyvon/PrintedCodeLine.h) read by the optical E-13B
// reader at 200 and 300 dpi: nominal print, nominal print across the optics' range, and good print
// at the edges of the bank print tolerances across that range.
#include "../glyvon/PrintedCodeLine.h"
#include "BrenmarTestSupport.h"
#include "OpticalTally.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using opticaltally::Print;
using opticaltally::ReadLines;
using opticaltally::Tally;
using opticaltally::Trimmed;

// A cheque-sized page (8.5 x 3.5 inches, 1 bit, set = ink) carrying a line printed apart from the
// model with its right end 5/16 inch from the right edge and its baseline 3/16 inch above the bottom.
std::vector<uint8_t> OnPage(const printedline::Line& line, size_t characters) {
    const int dpi = line.resolution, width = dpi * 17 / 2, height = dpi * 7 / 2;
    std::vector<uint8_t> record(8 + size_t(width + 7) / 8 * size_t(height), 0);
    const int16_t header[4] = {int16_t(width), int16_t(height), 1, int16_t(dpi)};
    std::memcpy(record.data(), header, sizeof header);
    const double lineRight = 0.1 + 0.091 + 0.125 * double(characters - 1), baseline = 0.217;
    const int dx = int((17.0 / 2 - 5.0 / 16 - lineRight) * dpi), dy = int((3.5 - 3.0 / 16 - baseline) * dpi);
    const size_t stride = size_t(width + 7) / 8;
    for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x)
            if (line.data[size_t(y) * size_t(line.rowBytes) + size_t(x / 8)] & (0x80 >> (x % 8))) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && px < width && py >= 0 && py < height)
                    record[8 + size_t(py) * stride + size_t(px / 8)] |= uint8_t(0x80 >> (px % 8));
            }
    return record;
}

// Optics across their ranges (printedline::Print): blur passes, noise and binarisation threshold
// cycle with the line's seed.
printedline::Print Optics(int dpi, uint32_t seed, bool tolerances) {
    printedline::Print p;
    p.resolution = dpi;
    p.seed = seed;
    p.blurPasses = int(seed % 3);
    p.noise = 2.0 * double(seed % 5);
    p.threshold = 100 + 10 * double(seed % 6);
    if (tolerances)
        p.print = printedline::kToleranceEdges;
    return p;
}

class PrintedApartAccuracy : public brenmar::test::BrenmarTest {};

// Lines printed apart from the model (tests/glyvon/PrintedCodeLine.h) at 200 and 300 dpi: nominal
// print through nominal optics, nominal print across the optics' range, and good print at the edges
// of the bank print tolerances (edges, raggedness, voids, spots, spacing) across that range. The
// floors are the figures reached (100 lines a row). Clean print reads whole at both resolutions and
// across the optics; good print at the tolerances' edges reads 99.85 % at 300 dpi (reduced to the
// reader's 200 dpi, a void no longer crosses a stroke) but 93.4 % with 0.23 % substituted at 200:
// a void or an inward ragged stretch crosses a stroke of 2.6 pixels, and the glyph test's lives
// (below) reject the character, or, where the broken strokes are ones another template does not
// need, take that template ("8" read "3" three times in 3,938, "3", "6" and "8" read "1" once each).
TEST_F(PrintedApartAccuracy, GoodPrintAtTheToleranceEdgesAcrossTheOptics) {
    struct Row {
        const char* set;
        int dpi;
        int kind; // 0 nominal, 1 optics, 2 tolerances and optics
        double right, substituted;
    };
    const Row rows[] = {
        {"apart clean", 200, 0, 1.0, 0.0},         {"apart clean, optics", 200, 1, 1.0, 0.0},
        {"apart moderate", 200, 2, 0.934, 0.0023}, {"apart clean", 300, 0, 1.0, 0.0},
        {"apart clean, optics", 300, 1, 1.0, 0.0}, {"apart moderate", 300, 2, 0.998, 0.0},
    };
    for (const Row& row : rows) {
        const auto render = [&row](const std::string& text, uint32_t seed) {
            const printedline::Print p = row.kind == 0 ? printedline::Print{.resolution = row.dpi}
                                                       : Optics(row.dpi, seed, row.kind == 2);
            return OnPage(printedline::Draw(true, text, p), text.size());
        };
        const Tally t = ReadLines(render, 7001, 100);
        Print(row.set, row.dpi, t);
        EXPECT_GE(t.Right(), row.right) << row.set << " " << row.dpi;
        EXPECT_LE(t.Substituted(), row.substituted) << row.set << " " << row.dpi;
    }
}

// What bounds good print at 200 dpi: a glyph's template is walked along its ink vectors, and the
// first gap on each vector (a sample whose pixel and both neighbours across are paper) costs one of
// its two or three lives; a glyph needs two left. A void or an inward ragged stretch that crosses a
// stroke of 0.013 inch (2.6 pixels) breaks one vector: a character with one stroke broken still
// reads, with both side strokes broken it is rejected.
TEST_F(PrintedApartAccuracy, TwoStrokesBrokenAcrossRejectACharacterOneDoesNot) {
    const std::string text = "12340000567";
    const auto line = printedline::Draw(true, text, printedline::Print{.resolution = 200});
    ASSERT_EQ(line.truth.size(), text.size());
    struct Case {
        bool left, right;
        const char* read;
    };
    const Case cases[] = {{false, false, "12340000567"},
                          {true, false, "12340000567"},
                          {false, true, "12340000567"},
                          {true, true, "12340@00567"}};
    for (const Case& c : cases) {
        printedline::Line cut = line;
        const printedline::Truth& t = cut.truth[5];
        const int mid = t.y + t.height / 2;
        auto clear = [&cut, mid](int from, int to) {
            for (int y = mid; y < mid + 2; ++y)
                for (int x = from; x <= to; ++x)
                    cut.data[size_t(y) * size_t(cut.rowBytes) + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
        };
        if (c.left)
            clear(t.x - 1, t.x + 3);
        if (c.right)
            clear(t.x + t.width - 4, t.x + t.width);
        const std::vector<uint8_t> record = OnPage(cut, text.size());
        char read[256] = {}, confidence[256] = {};
        ASSERT_EQ(FindE13BMicrMem(reinterpret_cast<const KELDMemImage*>(record.data()), read, confidence), 0);
        EXPECT_EQ(Trimmed(read), c.read) << c.left << c.right;
    }
}

} // namespace
