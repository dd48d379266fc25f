// Recognition accuracy of the generated dictionaries on held-out generated code lines: every glyph
// box of 65-character E-13B and CMC-7 lines at 200 and 300 dpi, clean and with disturbances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "GlyvonResult.h"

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

namespace {

// Whole generated lines through the line recognition of the interface: every glyph must come out
// as one character over its box with its code first, in reading order.
struct LineScore {
    int right = 0, total = 0, extra = 0;
    double percent() const { return total ? 100.0 * right / total : 0; }
};

LineScore readLines(VodraHandle* h, Font font, bool noisy, uint16_t mode, const std::vector<uint16_t>* allowed) {
    LineScore s;
    std::vector<uint32_t> buffer(500000 / 4);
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
            OCR_ImageInfo info{image.data.data(), image.rowBytes, image.width, image.height, image.resolution};
            OCR_RectInfo rect{0, 0, image.width, image.height};
            uint64_t written = 0;
            const int rc = Vodra_recognition(h, &info, &rect, buffer.data(), buffer.size() * 4, &written, 0, mode,
                                             nullptr);
            EXPECT_EQ(image.data, before) << "the caller's image changed";
            s.total += int(image.truth.size());
            EXPECT_TRUE(rc == 0 || rc == VODRA_NO_CHARACTER) << rc << " at seed " << seed;
            if (rc != 0) continue;
            const auto result = glyvontest::parseResult(reinterpret_cast<const uint8_t*>(buffer.data()));
            std::vector<glyvontest::ResultChar> chars;
            for (const auto& c : result.chars) {
                if (c.codes[0] != 0x2121) chars.push_back(c);
                if (!allowed) continue;
                for (uint16_t code : c.codes)
                    EXPECT_TRUE(code == 0 || code == 0x2121 || std::count(allowed->begin(), allowed->end(), code))
                        << std::hex << code;
            }
            size_t next = 0;
            for (const auto& g : image.truth) {
                const int centre = g.x + g.width / 2;
                while (next < chars.size() && chars[next].x + chars[next].width <= centre) {
                    ++s.extra;
                    ++next;
                }
                if (next < chars.size() && chars[next].x <= centre) {
                    s.right += chars[next].codes[0] == mrlsynth::GlyphCode(g.symbol);
                    ++next;
                }
            }
            s.extra += int(chars.size() - next);
        }
    return s;
}

struct Engine {
    DicObject* dic = nullptr;
    VodraHandle* handle = nullptr;
    explicit Engine(const char* name) {
        const std::string path = std::string(GLYVON_DRIVERS_DIR) + "/" + name;
        EXPECT_EQ(Vodra_dic_read_base(path.c_str(), &dic), 0) << path;
        handle = Vodra_init(dic);
    }
    ~Engine() {
        EXPECT_EQ(Vodra_term(handle), 0);
        EXPECT_EQ(Vodra_dic_term(&dic), 0);
    }
};

TEST(GlyvonAccuracy, WholeLinesThroughTheInterface) {
    // Clean E-13B lines read as the code-line decoder asks (fixed pitch) must reach the target; the
    // other figures are printed. Thinned E-13B glyphs come apart into their columns in the
    // segmentation, and CMC-7's stroke gaps are as wide as the gaps between its characters.
    struct Case {
        Font font;
        const char* file;
        const char* name;
        uint16_t mode;
        bool asserted;
    } cases[] = {{Font::E13B, "micr.jpd", "E-13B", 0x0110, true},
                 {Font::E13B, "micr.jpd", "E-13B", 0x0100, false},
                 {Font::E13B, "micr.jpd", "E-13B", 0x0120, false},
                 {Font::CMC7, "cmc7.jpd", "CMC-7", 0x0110, false},
                 {Font::CMC7, "cmc7.jpd", "CMC-7", 0x0100, false}};
    for (const Case& c : cases) {
        Engine e(c.file);
        ASSERT_NE(e.handle, nullptr);
        const LineScore clean = readLines(e.handle, c.font, false, c.mode, nullptr);
        const LineScore noisy = readLines(e.handle, c.font, true, c.mode, nullptr);
        std::printf("%s lines, mode 0x%04x: clean %.2f %% of %d (%d extra), noisy %.2f %% of %d (%d extra)\n", c.name,
                    c.mode, clean.percent(), clean.total, clean.extra, noisy.percent(), noisy.total, noisy.extra);
        if (c.asserted) {
            EXPECT_GE(clean.percent(), 99.5) << c.name;
        }
    }
}

TEST(GlyvonAccuracy, RestrictedLinesKeepEveryAnswerInside) {
    Engine e("micr.jpd");
    ASSERT_NE(e.handle, nullptr);
    std::vector<uint16_t> digits;
    for (char c = '0'; c <= '9'; ++c) digits.push_back(mrlsynth::GlyphCode(c));
    ASSERT_EQ(Vodra_dic_set_rec_code(e.handle, digits.data(), int(digits.size())), 10);
    const LineScore s = readLines(e.handle, Font::E13B, true, 0x0110, &digits);
    EXPECT_GT(s.total, 0);
}

} // namespace
