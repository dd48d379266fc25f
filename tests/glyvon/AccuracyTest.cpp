// Recognition accuracy of the generated dictionaries on held-out generated code lines: every glyph
// box of 65-character E-13B and CMC-7 lines at 200 and 300 dpi, clean and with disturbances.
#include <gtest/gtest.h>

#include <cstdio>

#include "GlyvonRec.h"
#include "Vodra.h"
#include "MrlSynth/CodeLineImage.h"
#include "MrlSynth/GlyphDictionary.h"

namespace {

using micrmodel::Font;

struct Trained {
    DicObject* dic = nullptr;
    RecObj* rec = nullptr;
    explicit Trained(Font font) {
        std::vector<uint8_t> bytes = mrlsynth::TrainGlyphDictionary(font, mrlsynth::GlyphTrainingSeeds());
        FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
        EXPECT_EQ(odic_base_new_from_fp(f, &dic), 0);
        fclose(f);
        EXPECT_EQ(orec_new(dic, 0, &rec), 0);
    }
    ~Trained() {
        orec_delete(&rec);
        odic_base_delete(&dic);
    }
};

struct Score {
    int right = 0, total = 0;
    double percent() const { return total ? 100.0 * right / total : 0; }
};

// Recognises every glyph box of lines drawn with held-out seeds.
Score score(Trained& t, Font font, bool noisy, const std::vector<uint16_t>* allowed = nullptr) {
    Score s;
    for (int resolution : {200, 300})
        for (uint32_t seed = 5001; seed <= 5012; ++seed) {
            mrlsynth::ImageSettings settings;
            settings.resolution = resolution;
            settings.seed = seed;
            if (noisy) {
                settings.specks = 20;
                settings.stroke = (int(seed % 5) - 2) * 0.0007;
                settings.voids = 0.2;
            }
            auto image = mrlsynth::MakeCodeLineImage(font, micrmodel::RandomText(font, 65, seed), settings);
            const std::vector<uint8_t> before = image.data;
            RecImage img{image.data.data(), image.rowBytes};
            for (const auto& g : image.truth) {
                RecRect rect{g.x, g.y, g.width, g.height};
                uint16_t codes[8], values[8];
                ++s.total;
                if (orec_recognition(t.rec, &img, &rect, codes, values, 8) != 0) continue;
                if (allowed) {
                    for (int i = 0; i < 8; ++i) {
                        EXPECT_TRUE(codes[i] == 0 || std::count(allowed->begin(), allowed->end(), codes[i]))
                            << std::hex << codes[i];
                    }
                }
                s.right += codes[0] == mrlsynth::GlyphCode(g.symbol);
            }
            EXPECT_EQ(image.data, before) << "the caller's image changed";
        }
    return s;
}

TEST(GlyvonAccuracy, GeneratedLines) {
    for (Font font : {Font::E13B, Font::CMC7}) {
        Trained t(font);
        ASSERT_NE(t.rec, nullptr);
        Score clean = score(t, font, false), noisy = score(t, font, true);
        const char* name = font == Font::E13B ? "E-13B" : "CMC-7";
        std::printf("%s: clean %.2f %% of %d, noisy %.2f %% of %d\n", name, clean.percent(), clean.total,
                    noisy.percent(), noisy.total);
        EXPECT_GE(clean.percent(), 99.5) << name;
        EXPECT_GE(noisy.percent(), 98.0) << name;
    }
}

TEST(GlyvonAccuracy, RestrictionKeepsAnswersInside) {
    Trained t(Font::E13B);
    std::vector<uint16_t> digits;
    for (char c = '0'; c <= '9'; ++c) digits.push_back(mrlsynth::GlyphCode(c));
    ASSERT_EQ(orec_restrict_set(t.rec, digits.data(), int(digits.size())), 0);
    Score s = score(t, Font::E13B, true, &digits);
    EXPECT_GT(s.total, 0);
}

} // namespace

namespace {

// The build's drivers folder holds both trained dictionaries, and they read through the interface.
TEST(GlyvonAccuracy, DriversFolderDictionariesRead) {
    for (const char* name : {"micr.jpd", "cmc7.jpd"}) {
        std::string path = std::string(GLYVON_DRIVERS_DIR) + "/" + name;
        DicObject* d = nullptr;
        ASSERT_EQ(Vodra_dic_read_base(path.c_str(), &d), 0) << path;
        EXPECT_EQ(d->version, 6);
        EXPECT_GT(Vodra_dic_num(d), 100);
        EXPECT_EQ(Vodra_dic_term(&d), 0);
    }
}

} // namespace
