// The fused reading, as the road reads a document, on code lines made apart from the project's
// model: the waveform drawn by the tests' own pulse model (tests/brenmar_micr/ApartLines.h) and the
// picture printed by the tests' own printer (tests/glyvon/PrintedCodeLine.h), both fonts at 200 and
// 300 dpi, clean and moderate.
#include "../brenmar_micr/ApartLines.h"
#include "../glyvon/PrintedCodeLine.h"
#include "CodeLineScore.h"
#include "MocrFixture.h"
#include "MrlSynth/MrlSynth.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace mrlmocr::test {
namespace {

using ApartFusion = MocrTest;

constexpr long kMicroMeterPerSample = 50;
constexpr unsigned kSamplesPerMetre = 1000000 / kMicroMeterPerSample;
// The apart waveform's lead-in before the rightmost character's right edge, and the picture's
// margin right of it: the sample that passes the head when the picture's right edge is taken.
constexpr double kLeadIn = 0.3, kMargin = 0.1;
constexpr long kFullStep = 28000; // the apart waveform's counts for a full-height step

struct ApartDocument {
    std::vector<uint8_t> samples; // three channels, one after the other, in reading order
    long perChannel = 0;
    printedline::Line image;   // the line's own picture
    std::vector<uint8_t> grey; // the document's lowest 0.9 inch, the line's baseline 3/16 inch up
    int width = 0, height = 0;
};

// The picture of the document's bottom: the line's pixels on its paper, the baseline 3/16 inch above
// the bottom edge.
void PlaceOnDocument(ApartDocument& d, double paper) {
    const printedline::Line& line = d.image;
    d.width = line.width;
    d.height = int(0.9 * line.resolution);
    d.grey.assign(size_t(d.width) * size_t(d.height), uint8_t(paper));
    const int dy = int((0.9 - 3.0 / 16 - 0.217) * line.resolution);
    for (int y = 0; y < line.height; ++y)
        if (y + dy >= 0 && y + dy < d.height)
            std::copy_n(line.grey.begin() + long(y) * line.width, line.width,
                        d.grey.begin() + long(y + dy) * d.width);
}

ApartDocument Make(bool e13b, const std::string& text, bool moderate, int dpi, uint32_t seed) {
    ApartDocument d;
    const apart::Disturbance disturbance = moderate ? apart::kModerate : apart::kClean;
    const apart::Line wave = e13b ? apart::DrawText(text, kSamplesPerMetre, disturbance, seed)
                                  : apart::DrawCmc7Text(text, kSamplesPerMetre, disturbance, seed);
    d.perChannel = long(wave.words.size());
    const double gains[] = {1.0, mrlsynth::kHighGain, mrlsynth::kLowGain};
    for (double gain : gains)
        for (size_t i = wave.words.size(); i-- > 0;) { // the words run from the left end: read from the right
            const double v = (double(wave.words[i]) - 32768) / kFullStep * mrlsynth::kMidAmplitude;
            d.samples.push_back(uint8_t(std::clamp(std::lround(mrlsynth::kBase + v * gain), 0L, 255L)));
        }
    printedline::Print p;
    p.resolution = dpi;
    p.seed = seed;
    if (moderate) {
        p.blurPasses = int(seed % 3);
        p.noise = 2.0 * double(seed % 5);
        p.paper = 200 + 10 * double(seed % 6);
        p.ink = 10 + 10 * double((seed / 6) % 6);
        p.print = printedline::kToleranceEdges;
    }
    d.image = printedline::Draw(e13b, text, p);
    PlaceOnDocument(d, p.paper);
    return d;
}

tagMOCR_INFORMATION Record(long font, ApartDocument& d) {
    tagMOCR_INFORMATION info{};
    info.dwSize = sizeof info;
    info.lFont = font;
    info.Micr.dwSize = sizeof(MOCR_MICRDATA);
    info.Micr.lDataLength = long(d.samples.size());
    info.Micr.lpData = d.samples.data();
    info.Micr.lChannel = 3;
    info.Micr.lMicroMeterPerSample = kMicroMeterPerSample;
    info.Ocr.dwSize = sizeof(MOCR_OCRDATA);
    info.Ocr.lResolution = d.image.resolution;
    info.Ocr.lWidth = d.width;
    info.Ocr.lHeight = d.height;
    info.Ocr.lSync = d.width;
    info.Ocr.lpImage = d.grey.data();
    info.Ocr.lSpp = 1;
    info.Ocr.lBps = 8;
    info.Ocr.rect = {10, 10, d.width - 10, d.height - 10};
    return info;
}

std::string CodeLine(bool e13b, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 3;
    auto next = [&] {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state;
    };
    const std::string symbols = e13b ? "0123456789:;<=" : "1234567890:;<=>";
    std::string text;
    const size_t length = 20 + next() % 16;
    for (size_t i = 0; i < length; ++i)
        text += symbols[next() % (next() % 4 == 0 ? symbols.size() : 10)];
    return text;
}

// The combiner's offset for these documents at both resolutions, written over the built settings.
void InstallApartSettings(const std::filesystem::path& drivers) {
    const long offset = std::lround((kLeadIn - kMargin) * 25400 / kMicroMeterPerSample);
    std::string settings = pellix::test::ReadFile(drivers / "mocr_torvel.ini");
    settings = std::regex_replace(settings, std::regex("offset\\.(200|300)=-?[0-9]+"),
                                  "offset.$1=" + std::to_string(offset));
    std::filesystem::remove(drivers / "mocr_torvel.ini");
    pellix::test::WriteFile(drivers / "mocr_torvel.ini", settings);
}

// Figures per reading (20 documents a row): the magnetic reading alone (mode 2), the picture alone
// (mode 1, the engine's own) and the fused reading the road takes (mode 0). Clean documents read
// whole, fused and alone, with nothing substituted (the picture alone at 200 dpi E-13B loses a
// symbol cut after the fixed-pitch cells, see MocrImageTest.cpp). On moderate documents the fused
// reading stays under what is asked: for E-13B the picture only strengthens one of the magnetic
// reading's two candidates, so a character the waveform reads wrong with both candidates wrong
// stays wrong (the magnetic reading alone substitutes 4.4 % of these waveforms); for CMC-7 the
// picture only fills characters the waveform left unread, and only with a window at least 80 % of
// the character's 2.2 x 3.2 mm, so the magnetic rejects (55 %) are filled where the picture reads.
TEST_F(ApartFusion, DocumentsMadeApartReadAsTheRoadReadsThem) {
    Install();
    InstallApartSettings(drivers());
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    ASSERT_NE(decoder.decoder, nullptr);
    struct Row {
        bool e13b;
        int dpi;
        bool moderate;
        uint8_t mode;
        double right, substituted; // at least, at most (%)
    };
    // The magnetic dictionaries' thresholds reject a moderate E-13B character rather than take a
    // doubtful best candidate, so the magnetic reading rejects where it substituted, and the picture
    // can strengthen only a candidate the magnetic reading offers.
    const Row rows[] = {
        {true, 200, false, 2, 100.0, 0.0},  {true, 200, false, 1, 98.8, 1.3},
        {true, 200, false, 0, 100.0, 0.0},  {true, 200, true, 2, 61.6, 0.1},
        {true, 200, true, 1, 85.5, 13.4},   {true, 200, true, 0, 93.8, 2.5},
        {true, 300, false, 2, 100.0, 0.0},  {true, 300, false, 1, 99.7, 0.3},
        {true, 300, false, 0, 100.0, 0.0},  {true, 300, true, 2, 61.6, 0.1},
        {true, 300, true, 1, 98.4, 1.6},    {true, 300, true, 0, 94.2, 2.3},
        {false, 200, false, 2, 100.0, 0.0}, {false, 200, false, 1, 100.0, 0.0},
        {false, 200, false, 0, 100.0, 0.0}, {false, 200, true, 2, 43.8, 1.1},
        {false, 200, true, 1, 30.0, 33.1},  {false, 200, true, 0, 51.9, 1.6},
        {false, 300, false, 2, 100.0, 0.0}, {false, 300, false, 1, 100.0, 0.0},
        {false, 300, false, 0, 100.0, 0.0}, {false, 300, true, 2, 43.8, 1.1},
        {false, 300, true, 1, 24.5, 32.9},  {false, 300, true, 0, 58.4, 1.6},
    };
    for (const Row& row : rows) {
        codelinescore::CharacterTally t;
        for (uint32_t n = 0; n < 20; ++n) {
            const std::string text = CodeLine(row.e13b, n);
            ApartDocument d = Make(row.e13b, text, row.moderate, row.dpi, 100 + n);
            tagMOCR_INFORMATION info = Record(row.e13b ? 13 : 7, d);
            info.mocrMode = row.mode;
            const ChainReading reading = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
            EXPECT_EQ(reading.code, 0) << text;
            t.Add(text, reading.first);
            if (std::getenv("MOCR_SHOW") && codelinescore::WithoutBlanks(reading.first) != text)
                std::printf("  %s\n  %s (%ld)\n", text.c_str(), reading.first.c_str(), reading.code);
        }
        std::printf(
            "%s %d dpi %-8s %-9s: %zu printed, %6.2f %% right, %6.3f %% substituted, %6.2f %% rejected\n",
            row.e13b ? "E-13B" : "CMC-7", row.dpi, row.moderate ? "moderate" : "clean",
            row.mode == 0   ? "fused"
            : row.mode == 1 ? "picture"
                            : "magnetic",
            t.printed, 100 * t.Right(), 100 * t.Substituted(), 100 * t.Rejected());
        EXPECT_GE(100 * t.Right(), row.right)
            << row.e13b << " " << row.dpi << " " << row.moderate << " " << int(row.mode);
        EXPECT_LE(100 * t.Substituted(), row.substituted)
            << row.e13b << " " << row.dpi << " " << row.moderate << " " << int(row.mode);
    }
}

// A fused decode whose character windows the OCR decoder refuses (a picture shorter than the lowest
// 5/8 inch the windows are taken from) fails with the decoder's "invalid" answer, and ends its
// recognition batch: the next documents read as before, fused and by the picture alone.
TEST_F(ApartFusion, ARefusedWindowLeavesTheDecoderReadingTheNextDocuments) {
    Install();
    InstallApartSettings(drivers());
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    ASSERT_NE(decoder.decoder, nullptr);
    const std::string text = CodeLine(true, 3);
    ApartDocument good = Make(true, text, false, 300, 7);
    ApartDocument shallow = good;
    shallow.height = int(0.5 * 300);
    shallow.grey.erase(shallow.grey.begin(), shallow.grey.end() - long(shallow.width) * shallow.height);
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        tagMOCR_INFORMATION refused = Record(13, shallow);
        refused.mocrMode = 0;
        EXPECT_EQ(decoder->Decode(&refused), 6);
        for (int k = 0; k < 2; ++k) {
            tagMOCR_INFORMATION info = Record(13, good);
            info.mocrMode = mode;
            const ChainReading reading = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
            EXPECT_EQ(reading.code, 0) << int(mode) << " " << k;
            EXPECT_EQ(reading.first, text) << int(mode) << " " << k;
        }
    }
}

} // namespace
} // namespace mrlmocr::test
