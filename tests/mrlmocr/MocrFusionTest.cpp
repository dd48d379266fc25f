// Whole documents through the real libraries, filled and read the way the chain's code-line step
// does: the generated truth comes back, and the picture mends what the waveform lost.
#include "MocrFixture.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace mrlmocr::test {
namespace {

using Fusion = MocrTest;

struct Score {
    int documents = 0;
    int right = 0;
    int characters = 0;
    int charactersRight = 0;
    int unread = 0;
    std::string unreadTruth; // what the unread characters are
};

Score ReadAll(CMrlMocr* decoder, micrmodel::Font font, int resolution, int count, bool damaged, uint8_t mode,
              uint8_t rate = 0) {
    Score score;
    const long fontCode = font == micrmodel::Font::E13B ? 13 : 7;
    for (mrlsynth::Document document : Documents(font, resolution, count, damaged)) {
        tagMOCR_INFORMATION info = ChainRecord(fontCode, document);
        if (mode != 0xFF)
            info.mocrMode = mode;
        info.ocrContributionRate = rate;
        const ChainReading reading = ReadLikeTheChain(decoder, decoder->Decode(&info));
        ++score.documents;
        if (std::getenv("MOCR_SHOW") != nullptr && (score.documents <= 6 || reading.first != document.truth))
            std::printf("  %s\n  %s (%ld)\n", document.truth.c_str(), reading.first.c_str(), reading.code);
        score.right += reading.code == 0 && reading.first == document.truth;
        for (size_t i = 0; i < document.truth.size(); ++i) {
            ++score.characters;
            if (i < reading.first.size()) {
                score.charactersRight += reading.first[i] == document.truth[i];
                score.unread += reading.first[i] == 0x40;
                if (reading.first[i] == 0x40)
                    score.unreadTruth += document.truth[i];
            }
        }
    }
    std::printf("font %ld, %d dpi, mode %d%s: %d of %d lines, %d of %d characters right, %d unread\n", fontCode,
                resolution, mode, damaged ? ", damaged waveforms" : "", score.right, score.documents,
                score.charactersRight, score.characters, score.unread);
    return score;
}

// Clean print: the fused reading at 300 and 200 dpi and the magnetic one alone below 200 dpi give
// every line's truth, for both fonts.
TEST_F(Fusion, TheChainsRecordGivesTheTruthOfGeneratedDocuments) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    EXPECT_GE(ReadAll(decoder.decoder, micrmodel::Font::E13B, 300, 100, false, 0xFF).right, 99);
    EXPECT_GE(ReadAll(decoder.decoder, micrmodel::Font::E13B, 200, 100, false, 0xFF).right, 99);
    EXPECT_GE(ReadAll(decoder.decoder, micrmodel::Font::E13B, 150, 100, false, 0xFF).right, 99);
    EXPECT_GE(ReadAll(decoder.decoder, micrmodel::Font::CMC7, 300, 100, false, 0xFF).right, 99);
    EXPECT_GE(ReadAll(decoder.decoder, micrmodel::Font::CMC7, 200, 100, false, 0xFF).right, 99);
}

// One character in ten printed with a void the head reads weakly; the picture shows it whole.
TEST_F(Fusion, ThePictureMendsCharactersTheWaveformLost) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    const Score e13bMicr = ReadAll(decoder.decoder, micrmodel::Font::E13B, 300, 100, true, 2);
    const Score e13bFused = ReadAll(decoder.decoder, micrmodel::Font::E13B, 300, 100, true, 0);
    EXPECT_GE(e13bFused.right, 99);
    EXPECT_GT(e13bFused.right, e13bMicr.right);
    EXPECT_LT(e13bFused.unread, e13bMicr.unread + 1);
    // CMC-7: the picture fills the characters the waveform left unread.
    const Score cmc7Micr = ReadAll(decoder.decoder, micrmodel::Font::CMC7, 300, 100, true, 2);
    const Score cmc7Fused = ReadAll(decoder.decoder, micrmodel::Font::CMC7, 300, 100, true, 0);
    EXPECT_GE(cmc7Fused.right, 85);
    EXPECT_GE(cmc7Fused.right, cmc7Micr.right + 25);
    EXPECT_LT(cmc7Fused.unread * 3, cmc7Micr.unread);
    // What stays unread are symbols: ";" and "=" stand 2.40 mm tall, so their boxes (27 pixels) are
    // not taller than 80 % of 3.2 mm and the reading is refused; "<" is cut by its slit across all
    // seven strokes, and a window holding it alone gives the engine two lines of pieces and no
    // character. Every digit and the other symbols the waveform lost come back.
    EXPECT_EQ(cmc7Fused.unreadTruth.find_first_not_of(";=<"), std::string::npos) << cmc7Fused.unreadTruth;
    EXPECT_EQ(cmc7Fused.charactersRight + cmc7Fused.unread, cmc7Fused.characters) << "none read wrong";
    // With the picture leading, the reading still comes back whole, one record per character.
    const Score ocrLeads = ReadAll(decoder.decoder, micrmodel::Font::E13B, 300, 100, true, 0, 100);
    EXPECT_EQ(ocrLeads.characters, 2000);
}

// Without a settings file every window starts at the picture's right edge: the optical side reads
// nothing and the fused line is the magnetic one, confidences included.
TEST_F(Fusion, WithoutSettingsTheFusedLineIsTheMagneticOne) {
    std::vector<std::string> files = DriverFiles();
    files.erase(std::find(files.begin(), files.end(), "mocr_torvel.ini"));
    Install(files);
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    for (mrlsynth::Document document : Documents(micrmodel::Font::E13B, 300, 100, true)) {
        tagMOCR_INFORMATION info = ChainRecord(13, document);
        info.mocrMode = 2;
        const ChainReading micr = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        info.mocrMode = 0;
        const ChainReading fused = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        ASSERT_EQ(fused.code, 0);
        EXPECT_EQ(fused.firstFlagged.size(), micr.firstFlagged.size());
        for (size_t i = 0; i < micr.firstConf.size() && i < fused.firstConf.size(); ++i) {
            // A tie of the two distances swaps the candidates; otherwise nothing moves.
            if (micr.firstConf[i] != micr.secondConf[i]) {
                EXPECT_EQ(fused.firstFlagged[i] & 0x7F, micr.firstFlagged[i] & 0x7F) << document.truth << " " << i;
                EXPECT_EQ(fused.firstConf[i], micr.firstConf[i]);
            }
        }
    }
}

// Settings whose rate squeezes every character into a window under 2 pixels wide in the middle of
// the picture: the windows are not read, and the document keeps its magnetic reading.
TEST_F(Fusion, WindowsTooNarrowToReadLeaveTheMagneticReading) {
    std::vector<std::string> files = DriverFiles();
    files.erase(std::find(files.begin(), files.end(), "mocr_torvel.ini"));
    Install(files);
    pellix::test::WriteFile(drivers() / "mocr_torvel.ini", "offset.300=-651900\nrate.300=1\nSensitibity=700\nPlurarity=8\n");
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    for (mrlsynth::Document document : Documents(micrmodel::Font::E13B, 300, 4, false)) {
        tagMOCR_INFORMATION info = ChainRecord(13, document);
        const ChainReading fused = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        EXPECT_EQ(fused.code, 0);
        EXPECT_EQ(fused.first, document.truth);
    }
}

// Lines with blanks between groups, the spaces asked for: a space the waveform reports is never
// recognised, and it keeps the waveform's record.
TEST_F(Fusion, SpacesKeepTheMagneticRecord) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::DocumentGeometry geometry;
    mrlsynth::ImageSettings image;
    image.bits = 8;
    image.blur = 0.7;
    image.noise = 6;
    int spaces = 0;
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        const std::string text = "12345 678 9012:;<";
        mrlsynth::Document document =
            mrlsynth::MakeDocument(micrmodel::Font::E13B, text, micrmodel::kClean, image, geometry, seed);
        tagMOCR_INFORMATION info = ChainRecord(13, document);
        info.bEnableSpace = 1;
        info.mocrMode = 2;
        const ChainReading micr = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        info.mocrMode = 0;
        const ChainReading fused = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        ASSERT_EQ(fused.code, 0);
        EXPECT_EQ(fused.first, micr.first);
        for (size_t i = 0; i < micr.first.size(); ++i) {
            if (micr.first[i] != ' ')
                continue;
            ++spaces;
            EXPECT_EQ(fused.first[i], ' ');
            EXPECT_EQ(fused.firstConf[i], micr.firstConf[i]);
            EXPECT_EQ(fused.secondFlagged[i], micr.secondFlagged[i]);
        }
    }
    EXPECT_GT(spaces, 0) << "the waveform reports the blanks";
}

} // namespace
} // namespace mrlmocr::test
