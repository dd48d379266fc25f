// The code line the older templates take from a MICR read: decoded in the "MICR Font" over all the
// samples the read brought, and none after a failed read.
#include "LqMicrWaves.h"
#include "Micr.h"
#include "MicrCodeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lqwaves::Family;
using lqwaves::Level;
using micrmodel::Font;

struct Decoded {
    bool null = true;
    std::string text;
};

Decoded Read(const lqwaves::Item& item, int read, unsigned bytes, int font) {
    std::vector<uint16_t> words = item.words;
    Micr micr;
    micr.MICRSamplesDef(3, 2, 0, 65535, lqwaves::Density(Family::k24x), 0, 0.13);
    brm::host::CodelineCopy copy;
    const char* line = brm::host::DecodeCodeline(micr, read, words.data(), bytes, font, 2, copy);
    return line == nullptr ? Decoded{} : Decoded{false, line};
}

TEST(MicrCodeline, AGoodReadDecodesEverySampleInTheSettingsFont) {
    const auto item = lqwaves::Generate(Font::CMC7, Family::k24x, Level::Clean, 20, 7);
    const unsigned bytes = unsigned(2 * item.words.size());
    // "MICR Font" 0 is CMC-7.
    const Decoded all = Read(item, 1, bytes, 0);
    ASSERT_FALSE(all.null);
    EXPECT_EQ(all.text, item.text);
    // The same samples read as E-13B do not give the line.
    const Decoded other = Read(item, 1, bytes, 1);
    EXPECT_NE(other.text, item.text);
    // Half the bytes hold half the line.
    const Decoded half = Read(item, 1, bytes / 2, 0);
    EXPECT_NE(half.text, item.text);
}

TEST(MicrCodeline, AFailedReadGivesNoLine) {
    const auto item = lqwaves::Generate(Font::CMC7, Family::k24x, Level::Clean, 20, 7);
    EXPECT_TRUE(Read(item, 0, unsigned(2 * item.words.size()), 0).null);
}

// The line stays the document's own when another scanner decodes after it (here a stretch of
// silence, which leaves the decoder's text empty).
TEST(MicrCodeline, TheLineOutlivesAnotherScannersDecode) {
    const auto item = lqwaves::Generate(Font::CMC7, Family::k24x, Level::Clean, 20, 7);
    std::vector<uint16_t> words = item.words;
    Micr micr;
    micr.MICRSamplesDef(3, 2, 0, 65535, lqwaves::Density(Family::k24x), 0, 0.13);
    brm::host::CodelineCopy copy;
    const char* line = brm::host::DecodeCodeline(micr, 1, words.data(), unsigned(2 * words.size()), 0, 2, copy);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(std::string(line), item.text);
    std::vector<uint16_t> silence(4000, 0x8000);
    Micr elsewhere;
    elsewhere.MICRDecode(silence.data(), unsigned(silence.size()), 1, 0, 0);
    ASSERT_STREQ(elsewhere.MICRGetCodeline(2, '@'), "");
    EXPECT_EQ(std::string(line), item.text);
}

} // namespace
