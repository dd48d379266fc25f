// The real libMrlMocr.so reading code lines printed apart from the project's font model and image
// maker (tests/glyvon/PrintedCodeLine.h), by the picture alone: both fonts at 200 and 300 dpi, grey
// and bilevel, nominal print and good print at the edges of the bank print tolerances, across the
// optics' settings.
#include "../glyvon/PrintedCodeLine.h"
#include "CodeLineScore.h"
#include "MocrFixture.h"
#include "MrlMocrDecoder.h"
#include "MrlSynth/CodeLineImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace mrlmocr::test {
namespace {

using ImageAlone = MocrTest;

uint32_t Next(uint32_t& state) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    return state;
}

std::string Digits(uint32_t& state, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('0' + Next(state) % 10);
    return s;
}

// Code lines laid out as cheques carry them: E-13B transit, on-us and amount fields with blanks
// between them; CMC-7 digits in fields marked by its symbols.
std::string CodeLine(bool e13b, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 7;
    if (e13b) {
        std::string line =
            ":" + Digits(state, 9) + ": " + Digits(state, 3 + int(Next(state) % 6)) + "<" + Digits(state, 4);
        if (Next(state) % 3 == 0)
            line += "=" + Digits(state, 2);
        return line + std::string(1 + Next(state) % 3, ' ') + ";" + Digits(state, 10) + ";";
    }
    static const char kSymbols[] = ":;<=>";
    std::string line;
    for (int field = 0; field < 4; ++field) {
        line += kSymbols[Next(state) % 5];
        line += Digits(state, 4 + int(Next(state) % 9));
        if (Next(state) % 2 == 0)
            line += ' ';
    }
    return line + kSymbols[Next(state) % 5];
}

// Optics across their ranges (see Print): the blur, noise, binarisation, paper and ink cycle with
// the line's number.
printedline::Print Optics(int dpi, int line, bool tolerances) {
    printedline::Print p;
    p.resolution = dpi;
    p.seed = uint32_t(1000 * dpi + line);
    p.blurPasses = line % 3;
    p.noise = 2.0 * (line % 5);
    p.threshold = 100 + 10 * (line % 6);
    p.paper = 200 + 10 * (line % 6);
    p.ink = 10 + 10 * (line % 6);
    if (tolerances)
        p.print = printedline::kToleranceEdges;
    return p;
}

tagMOCR_INFORMATION ImageRecord(long font, const printedline::Line& line, bool grey) {
    tagMOCR_INFORMATION info{};
    info.dwSize = sizeof info;
    info.lFont = font;
    info.Micr.dwSize = sizeof(MOCR_MICRDATA);
    info.Ocr.dwSize = sizeof(MOCR_OCRDATA);
    info.Ocr.lResolution = line.resolution;
    info.Ocr.lWidth = line.width;
    info.Ocr.lHeight = line.height;
    info.Ocr.lSync = grey ? line.width : line.rowBytes;
    info.Ocr.lpImage = const_cast<uint8_t*>(grey ? line.grey.data() : line.data.data());
    info.Ocr.lSpp = 1;
    info.Ocr.lBps = grey ? 8 : 1;
    info.Ocr.rect = {10, 10, line.width - 10, line.height - 10};
    info.mocrMode = 1;
    return info;
}

struct Row {
    codelinescore::CharacterTally tally;
    int lines = 0;
};

enum class Set { kNominal, kOptics, kModerate };
const char* Name(Set set) {
    return set == Set::kNominal ? "clean" : set == Set::kOptics ? "clean, optics" : "moderate";
}

Row ReadLines(CMrlMocr* decoder, bool e13b, int dpi, bool grey, Set set, int count) {
    Row row;
    for (int n = 0; n < count; ++n) {
        const std::string text = CodeLine(e13b, uint32_t(n + 500 * int(set)));
        const printedline::Print p = set == Set::kNominal ? printedline::Print{.resolution = dpi}
                                                          : Optics(dpi, n, set == Set::kModerate);
        const printedline::Line line = printedline::Draw(e13b, text, p);
        tagMOCR_INFORMATION info = ImageRecord(e13b ? 13 : 7, line, grey);
        const ChainReading reading = ReadLikeTheChain(decoder, decoder->Decode(&info));
        row.tally.Add(text, reading.first);
        ++row.lines;
        if (std::getenv("MOCR_SHOW") != nullptr &&
            codelinescore::WithoutBlanks(reading.first) != codelinescore::WithoutBlanks(text))
            std::printf("  blur %d noise %.0f threshold %.0f paper %.0f ink %.0f\n  %s\n  %s (%ld)\n",
                        p.blurPasses, p.noise, p.threshold, p.paper, p.ink, text.c_str(),
                        reading.first.c_str(), reading.code);
    }
    std::printf("%-6s %d dpi %-8s %-14s: %4zu printed, %6.2f %% right, %5.2f %% substituted, %5.2f %% "
                "rejected, %zu added\n",
                e13b ? "E-13B" : "CMC-7", dpi, grey ? "grey" : "bilevel", Name(set), row.tally.printed,
                100 * row.tally.Right(), 100 * row.tally.Substituted(),
                100 * double(row.tally.rejected) / double(row.tally.printed), row.tally.added);
    return row;
}

// The fixed-pitch grouping lays its character cells along the line and moves the cell boundary one
// pitch per piece it examines, however far the next piece lies; after two blanks or more the
// boundary lags behind, and a symbol printed in several pieces (transit, amount, on-us, dash) is
// cut at its inner gaps into two characters. Digits are one piece each and read right after any
// number of blanks; one blank leaves a symbol whole.
TEST_F(ImageAlone, ASymbolOfSeveralPiecesAfterTwoBlanksIsCutByTheFixedPitchCells) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    ASSERT_NE(decoder.decoder, nullptr);
    struct Case {
        const char* printed;
        const char* read200;
        const char* read300;
    };
    const Case cases[] = {
        {":618009550: 6273<3575;1809465036;", ":618009550:6273<3575;1809465036;",
         ":618009550:6273<3575;1809465036;"},
        {":618009550: 6273<3575 ;1809465036;", ":618009550:6273<3575;1809465036;",
         ":618009550:6273<3575;1809465036;"},
        {":618009550:  6273<3575 ;1809465036;", ":618009550:6273<3575;1809465036;",
         ":618009550:6273<3575;1809465036;"},
        {":618009550: 6273<3575  ;1809465036;", ":618009550:6273<3575<01809465036;",
         ":618009550:6273<35750:1809465036;"},
        {":618009550: 6273<3575   ;1809465036;", ":618009550:6273<3575<01809465036;",
         ":618009550:6273<3575011809465036;"},
        {":618009550:   6273  <3575 ;1809465036;", ":618009550:6273003575;1809465036;",
         ":618009550:6273=<3575;1809465036;"},
        {"1234  =56  :78  <90  ;12", "12340=560578=<900<012", "12340=560978=<900:12"},
    };
    for (const Case& c : cases)
        for (int dpi : {200, 300}) {
            const auto line = printedline::Draw(true, c.printed, printedline::Print{.resolution = dpi});
            for (bool grey : {false, true}) {
                tagMOCR_INFORMATION info = ImageRecord(13, line, grey);
                const ChainReading reading = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
                EXPECT_EQ(reading.code, 0);
                EXPECT_EQ(reading.first, dpi == 200 ? c.read200 : c.read300)
                    << c.printed << " " << dpi << " " << grey;
            }
        }
}

struct Floor {
    bool e13b;
    int dpi;
    bool grey;
    Set set;
    double right, substituted; // at least, at most
};

// Floors: the figures reached (right / substituted, %, 20 lines a row). Clean CMC-7 reads every
// character; clean E-13B loses only what the fixed-pitch cells cut after blanks (above), each cut
// symbol read as two characters. Across the optics' range, grey rows differ from bilevel ones only
// by the decoder's own binarisation at its fixed slice (90 for E-13B, 110 for CMC-7): a blurred
// stroke of light ink stays above it and falls apart. CMC-7's gaps between strokes are 0.15 mm
// (1.2 pixels at 200 dpi, 1.8 at 300): two blur passes close them (every bilevel 300 dpi line lost
// has them), before the decoder thickens the strokes by 2 pixels (4 at 300 dpi). Moderate print adds
// voids, spots, raggedness and spacing; the picture alone rejects only what it cannot cut, so it
// substitutes. These CMC-7 lines carry the published rows' symbols, 0.84 of the digits high, while
// the dictionary is trained on symbols 2.70 mm high: moderate lines read 0.4 to 2 points lower.
TEST_F(ImageAlone, CodeLinesPrintedApartMeetTheirFloors) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    ASSERT_NE(decoder.decoder, nullptr);
    const int count = std::getenv("MOCR_LINES") != nullptr ? std::atoi(std::getenv("MOCR_LINES")) : 20;
    const Floor floors[] = {
        {true, 200, true, Set::kNominal, 97.7, 2.3},    {true, 200, true, Set::kOptics, 85.6, 14.4},
        {true, 200, true, Set::kModerate, 84.1, 13.7},  {true, 200, false, Set::kNominal, 97.7, 2.3},
        {true, 200, false, Set::kOptics, 96.0, 4.0},    {true, 200, false, Set::kModerate, 97.4, 2.6},
        {true, 300, true, Set::kNominal, 97.7, 2.3},    {true, 300, true, Set::kOptics, 97.2, 2.8},
        {true, 300, true, Set::kModerate, 95.4, 4.6},   {true, 300, false, Set::kNominal, 97.7, 2.3},
        {true, 300, false, Set::kOptics, 96.5, 3.5},    {true, 300, false, Set::kModerate, 97.7, 2.3},
        {false, 200, true, Set::kNominal, 100.0, 0.0},  {false, 200, true, Set::kOptics, 54.6, 14.7},
        {false, 200, true, Set::kModerate, 29.1, 28.6}, {false, 200, false, Set::kNominal, 100.0, 0.0},
        {false, 200, false, Set::kOptics, 73.0, 25.5},  {false, 200, false, Set::kModerate, 31.6, 36.6},
        {false, 300, true, Set::kNominal, 100.0, 0.0},  {false, 300, true, Set::kOptics, 66.4, 17.3},
        {false, 300, true, Set::kModerate, 27.1, 28.5}, {false, 300, false, Set::kNominal, 100.0, 0.0},
        {false, 300, false, Set::kOptics, 89.3, 10.7},  {false, 300, false, Set::kModerate, 29.3, 30.3},
    };
    for (const Floor& f : floors) {
        const Row row = ReadLines(decoder.decoder, f.e13b, f.dpi, f.grey, f.set, count);
        if (count != 20)
            continue;
        EXPECT_GE(row.tally.Right(), f.right / 100)
            << f.e13b << " " << f.dpi << " " << f.grey << " " << Name(f.set);
        EXPECT_LE(row.tally.Substituted(), f.substituted / 100)
            << f.e13b << " " << f.dpi << " " << f.grey << " " << Name(f.set);
    }
}

// The maker's line as a record's picture: 1-bit as it comes, grey one byte a pixel; the truth of
// the characters' boxes kept.
printedline::Line MakerLine(const std::string& text, const mrlsynth::ImageSettings& settings) {
    const mrlsynth::CodeLineImage image = mrlsynth::MakeCodeLineImage(micrmodel::Font::CMC7, text, settings);
    const bool grey = settings.bits == 8;
    printedline::Line line;
    line.width = image.width, line.height = image.height, line.resolution = image.resolution;
    line.rowBytes = grey ? image.width : image.rowBytes;
    std::vector<uint8_t>& pixels = grey ? line.grey : line.data;
    for (int y = 0; y < image.height; ++y) {
        const auto row = image.data.begin() + ptrdiff_t(y) * image.rowBytes;
        pixels.insert(pixels.end(), row, row + line.rowBytes);
    }
    for (const mrlsynth::GlyphTruth& t : image.truth)
        line.truth.push_back({t.symbol, t.x, t.y, t.width, t.height});
    return line;
}

// The decoder widens CMC-7 strokes by one pixel a side per pass (4 passes at 300 dpi, 2 otherwise)
// and then closes one-pixel white gaps, so two characters whose ink is 2 x passes + 1 pixels apart
// or less become one piece: 9 pixels at 300 dpi, where CMC-7's 0.825 mm between characters (a
// 3.175 mm pitch less 2.35 mm of ink) is 9.74 pixels, and 5 at 200 dpi (6.5 pixels). Such a piece is
// joined in every band across the line, so the recogniser does not cut it and reads it as one
// character or none. The maker inks a 1-bit pixel when half of its 4 x 4 sample points fall on ink,
// which moves every edge out by an eighth of a pixel on average: strokes come out 2 pixels wide
// (1.77 printed) and 9.5 pixels of paper lie between characters; on the 37.5-pixel pitch of 300 dpi
// the characters' phase alternates by half a pixel, so every second pair comes out 9 pixels apart
// and joins. Its grey lines, binarised at 110, and the lines printed apart (3 x 3 samples, each pair
// 10 pixels apart) keep every pair apart.
TEST_F(ImageAlone, Cmc7CharactersNinePixelsApartAt300DpiAreJoinedByTheThickening) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    ASSERT_NE(library.handle, nullptr);
    enum class Source { kMaker1Bit, kMakerGrey, kPrintedApart };
    struct Case {
        Source source;
        int dpi;
        bool joins; // some pair of neighbours comes out as one piece
    };
    const Case cases[] = {{Source::kMaker1Bit, 300, true},     {Source::kMakerGrey, 300, false},
                          {Source::kPrintedApart, 300, false}, {Source::kMaker1Bit, 200, false},
                          {Source::kMakerGrey, 200, false},    {Source::kPrintedApart, 200, false}};
    const std::string text = CodeLine(false, 9000);
    for (const Case& c : cases) {
        const bool grey = c.source == Source::kMakerGrey;
        mrlsynth::ImageSettings settings;
        settings.resolution = c.dpi;
        settings.seed = 9000;
        settings.bits = grey ? 8 : 1;
        const printedline::Line line =
            c.source == Source::kPrintedApart
                ? printedline::Draw(false, text, printedline::Print{.resolution = c.dpi})
                : MakerLine(text, settings);
        CMrlMocrDecoder decoder;
        decoder.Init_InkEnhancer();
        tagMOCR_INFORMATION info = ImageRecord(7, line, grey);
        unsigned char* packed = nullptr;
        ASSERT_NO_THROW(decoder.MakeOcrBinaryInfo(&info, packed));
        const std::unique_ptr<unsigned char[]> owned(packed);
        // Columns without ink, before (1-bit only) and after the preparation.
        const auto blank = [&](const uint8_t* p, long stride, long x) {
            for (long y = 0; y < line.height; ++y)
                if ((p[y * stride + x / 8] >> (7 - x % 8)) & 1)
                    return false;
            return true;
        };
        const int passes = mrlsynth::DecoderThickeningPasses(c.dpi);
        bool joined = false;
        for (size_t k = 1; k < line.truth.size(); ++k) {
            const printedline::Truth &left = line.truth[k - 1], &right = line.truth[k];
            // Paper between the pair's ink (the boxes of the 1-bit ink), and what the preparation keeps.
            const long gap = right.x - left.x - left.width;
            long kept = 0;
            for (long x = left.x + left.width; x < right.x; ++x) {
                if (!grey) {
                    ASSERT_TRUE(blank(line.data.data(), line.rowBytes, x));
                }
                kept += blank(packed, info.Ocr.lSync, x);
            }
            SCOPED_TRACE(testing::Message()
                         << int(c.source) << " " << c.dpi << " " << left.symbol << right.symbol);
            if (!grey) {
                EXPECT_EQ(kept, gap <= 2 * passes + 1 ? 0 : gap - 2 * passes);
            }
            EXPECT_NE(kept, 1);
            joined = joined || kept == 0;
        }
        EXPECT_EQ(joined, c.joins) << int(c.source) << " " << c.dpi;
    }
}

// CMC-7 lines from the project's image maker, clean, with the symbols at their printed 2.70 mm and
// at 0.84 of the digits' height as the measured renderings have them: the image alone may lose a
// short symbol but reads none of them as another character. The maker's 1-bit lines at 300 dpi are
// only printed: every second pair of characters is 9 pixels apart and joined by the thickening
// (above), so four characters in five are read wrong or lost at either height.
TEST_F(ImageAlone, Cmc7SymbolsOfEitherHeightAreNeverReadAsOthers) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    ASSERT_NE(decoder.decoder, nullptr);
    for (double symbolHeight : {micrmodel::kCmc7SymbolHeight, micrmodel::kCmc7MeasuredSymbolHeight})
        for (int dpi : {200, 300})
            for (bool grey : {false, true}) {
                codelinescore::CharacterTally tally;
                for (uint32_t n = 0; n < 20; ++n) {
                    const std::string text = CodeLine(false, 9000 + n);
                    mrlsynth::ImageSettings settings;
                    settings.resolution = dpi;
                    settings.seed = 9000 + n;
                    settings.cmc7SymbolHeight = symbolHeight;
                    settings.bits = grey ? 8 : 1;
                    const printedline::Line line = MakerLine(text, settings);
                    tagMOCR_INFORMATION info = ImageRecord(7, line, grey);
                    tally.Add(text, ReadLikeTheChain(decoder.decoder, decoder->Decode(&info)).first);
                }
                std::printf("CMC-7 symbols %.2f mm, %d dpi %-7s: %zu printed, %6.2f %% right, %5.2f %% "
                            "substituted, %5.2f %% rejected\n",
                            symbolHeight * 25.4, dpi, grey ? "grey" : "bilevel", tally.printed,
                            100 * tally.Right(), 100 * tally.Substituted(), 100 * tally.Rejected());
                if (dpi == 300 && !grey)
                    continue;
                EXPECT_EQ(tally.substituted, 0u) << symbolHeight * 25.4 << " " << dpi << " " << grey;
                EXPECT_EQ(tally.added, 0u) << symbolHeight * 25.4 << " " << dpi << " " << grey;
            }
}

} // namespace
} // namespace mrlmocr::test
