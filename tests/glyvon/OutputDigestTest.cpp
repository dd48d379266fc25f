// The whole recognition call's output on a fixed set of code lines, kept as digests: E-13B and CMC-7,
// clean and disturbed, from the image maker and from the published bitmaps, whole lines in every
// kind and filter mode and character windows as the code-line decoder aims them. Work on the
// engine's speed must leave every byte of every result the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "PrintedCodeLine.h"

#include "Vodra.h"
#include "MrlSynth/CodeLineImage.h"
#include "MrlSynth/GlyphDictionary.h"

namespace {

using micrmodel::Font;

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void add(int64_t v) { add(&v, sizeof v); }
};

struct Line {
    int width = 0, height = 0, rowBytes = 0, resolution = 0;
    std::vector<uint8_t> data;
    std::vector<mrlsynth::GlyphTruth> truth;
};

Line ModelLine(Font font, int dpi, bool noisy, uint32_t seed) {
    mrlsynth::ImageSettings st;
    st.resolution = dpi;
    st.seed = seed;
    if (noisy) {
        std::mt19937 rng(seed);
        st.specks = 20;
        st.stroke = (int(seed % 5) - 2) * 0.0007;
        st.voids = 0.2;
        st.slantDegrees = std::uniform_real_distribution<double>(-2, 2)(rng);
        st.blur = 0.5;
    }
    auto im = mrlsynth::MakeCodeLineImage(font, micrmodel::RandomText(font, 65, seed), st);
    if (font == Font::CMC7) mrlsynth::ThickenLikeTheDecoder(im, mrlsynth::DecoderThickeningPasses(dpi));
    return {im.width, im.height, im.rowBytes, im.resolution, std::move(im.data), std::move(im.truth)};
}

Line ApartLine(Font font, int dpi, bool noisy, uint32_t seed) {
    printedline::Print p;
    p.resolution = dpi;
    p.seed = seed;
    if (noisy) {
        p.threshold = 100 + 28 * (seed % 3);
        p.blurPasses = 1;
        p.noise = 25;
        p.shearDegrees = -1.5 + 0.25 * (seed % 13);
        p.specks = 20;
    }
    auto im = printedline::Draw(font == Font::E13B, micrmodel::RandomText(font, 65, seed), p);
    Line l{im.width, im.height, im.rowBytes, im.resolution, std::move(im.data), {}};
    for (const auto& t : im.truth) l.truth.push_back({t.symbol, t.x, t.y, t.width, t.height});
    if (font == Font::CMC7) {
        mrlsynth::CodeLineImage c;
        c.width = l.width, c.height = l.height, c.rowBytes = l.rowBytes, c.resolution = l.resolution;
        c.data = l.data;
        mrlsynth::ThickenLikeTheDecoder(c, mrlsynth::DecoderThickeningPasses(dpi));
        l.data = std::move(c.data);
    }
    return l;
}

// One call: its answer, the bytes it reports written and those bytes.
void Call(VodraHandle* h, const Line& l, const OCR_RectInfo& rect, uint16_t direction, uint16_t mode, Digest& d) {
    static std::vector<uint32_t> buffer(500000 / 4);
    std::fill(buffer.begin(), buffer.end(), 0xA5A5A5A5u);
    const OCR_ImageInfo info{l.data.data(), l.rowBytes, l.width, l.height, l.resolution};
    uint64_t written = 0;
    const int rc = Vodra_recognition(h, &info, &rect, buffer.data(), buffer.size() * 4, &written, direction, mode, nullptr);
    d.add(rc);
    d.add(int64_t(written));
    d.add(buffer.data(), size_t(std::min<uint64_t>(written, buffer.size() * 4)));
}

// The windows of the code-line decoder: each character's columns a pixel wider on either side, the
// lowest 5/8 inch down to 10 rows above the bottom, moved in steps of 2 pixels across 1 mm either
// way; E-13B restricted to the character's code and the next symbol of the font.
void Windows(VodraHandle* h, Font font, const Line& l, uint16_t mode, Digest& d) {
    const std::string_view symbols = font == Font::E13B ? micrmodel::kE13BSymbols : micrmodel::kCmc7Symbols;
    const int s = int(l.resolution * (1000 / 25400.0));
    const int top = std::clamp(l.height - int(l.resolution * (15875 / 25400.0)), 0, l.height);
    const int bottom = std::clamp(l.height - 10, 0, l.height);
    for (const auto& g : l.truth) {
        const int left = g.x - 1, right = g.x + g.width + 1;
        if (font == Font::E13B) {
            const uint16_t allowed[2] = {mrlsynth::GlyphCode(g.symbol),
                                         mrlsynth::GlyphCode(symbols[(symbols.find(g.symbol) + 1) % symbols.size()])};
            d.add(Vodra_dic_set_rec_code(h, allowed, 2));
        }
        for (int m = -s; m < s; m += 2) {
            if (left + m < 0 || right + m >= l.width) continue;
            Call(h, l, OCR_RectInfo{left + m, top, right - left - 1, bottom - top - 1}, 0, mode, d);
        }
        if (font == Font::E13B) Vodra_dic_set_all_rec_code(h);
    }
}

struct Group {
    Font font;
    bool apart;
    int dpi;
    bool noisy;
    uint64_t input, output;  // recorded
};

// Recorded on the engine as it reads; the inputs' digest covers the dictionary and the images.
const Group kGroups[] = {
    {Font::E13B, false, 200, false, 0x6bb7b68329e2e726ull, 0x571ce7f699a4e00dull},
    {Font::E13B, false, 200, true, 0x72c3cfd47e886169ull, 0x877d3508dfb05292ull},
    {Font::E13B, false, 300, false, 0x67175e7efacd91cdull, 0x4eddf0db057dd08bull},
    {Font::E13B, false, 300, true, 0xa0bf448a067718c2ull, 0x8b27912ca39295c4ull},
    {Font::E13B, true, 200, false, 0xe44075973b4274d2ull, 0xf5314e708b42e1a8ull},
    {Font::E13B, true, 300, true, 0xb967b023f0cee72aull, 0x8457ced08db206b0ull},
    {Font::CMC7, false, 200, false, 0xe41a741db618f1b1ull, 0x20f04c826a615bdaull},
    {Font::CMC7, false, 200, true, 0x662af3150d840103ull, 0xbcd4971e78ab186dull},
    {Font::CMC7, false, 300, false, 0xb43941058d66af24ull, 0x95a83df62f240f97ull},
    {Font::CMC7, false, 300, true, 0x7173fdd8d07ec535ull, 0xa570b8e6b2882aeeull},
    {Font::CMC7, true, 200, true, 0x22b3e3d579fcb022ull, 0xc9d312be5de41750ull},
    {Font::CMC7, true, 300, false, 0x525c8a64fbd8f2f4ull, 0x1931cbfc7636ff6bull},
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

TEST(GlyvonOutputDigest, EveryResultByteStaysTheSame) {
    int compared = 0;
    std::string changedInputs;
    for (Font font : {Font::E13B, Font::CMC7}) {
        const std::string path = std::string(GLYVON_DRIVERS_DIR) + (font == Font::E13B ? "/micr.jpd" : "/cmc7.jpd");
        const std::vector<uint8_t> file = ReadFile(path);
        if (file.empty()) GTEST_SKIP() << "no trained dictionary in " << GLYVON_DRIVERS_DIR;
        DicObject* dic = nullptr;
        ASSERT_EQ(Vodra_dic_read_base(path.c_str(), &dic), 0) << path;
        VodraHandle* h = Vodra_init(dic);
        ASSERT_NE(h, nullptr);
        for (const Group& g : kGroups) {
            if (g.font != font) continue;
            Digest in, out;
            in.add(file.data(), file.size());
            for (uint32_t seed = 5001; seed <= 5003; ++seed) {
                const Line l = g.apart ? ApartLine(font, g.dpi, g.noisy, seed) : ModelLine(font, g.dpi, g.noisy, seed);
                in.add(l.data.data(), l.data.size());
                for (const auto& t : l.truth) in.add(int64_t(t.x) << 32 | uint32_t(t.width));
                const std::vector<uint8_t> before = l.data;
                const OCR_RectInfo whole{0, 0, l.width, l.height};
                for (uint16_t mode : {0x0100, 0x0110, 0x0120, 0x1100, 0x2100}) Call(h, l, whole, 0, mode, out);
                Call(h, l, whole, 1, 0x0100, out);
                if (seed == 5001) {
                    Windows(h, font, l, 0x0110, out);
                    Windows(h, font, l, 0x0100, out);
                }
                EXPECT_EQ(l.data, before) << "the caller's image changed";
            }
            const char* name = font == Font::E13B ? "E-13B" : "CMC-7";
            if (in.h != g.input || out.h != g.output)
                std::printf("{Font::%s, %s, %d, %s, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull},\n",
                        font == Font::E13B ? "E13B" : "CMC7", g.apart ? "true" : "false", g.dpi,
                        g.noisy ? "true" : "false", in.h, out.h);
            if (in.h != g.input) {
                changedInputs += std::string(" ") + name + " " + std::to_string(g.dpi) + (g.noisy ? " noisy" : " clean") +
                                 (g.apart ? " apart" : " model");
                continue;
            }
            ++compared;
            EXPECT_EQ(out.h, g.output) << name << " " << g.dpi << (g.noisy ? " noisy" : " clean")
                                       << (g.apart ? " apart" : " model");
        }
        EXPECT_EQ(Vodra_term(h), 0);
        EXPECT_EQ(Vodra_dic_term(&dic), 0);
    }
    // Dictionaries or images made again by their makers change the inputs: the digests printed
    // above are then recorded afresh, on an engine whose results are known to be unchanged.
    if (!changedInputs.empty()) GTEST_SKIP() << compared << " groups compared; inputs changed for" << changedInputs;
}

} // namespace
