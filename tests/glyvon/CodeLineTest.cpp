// Generated E-13B and CMC-7 code lines through the recogniser's per-image flow: lines, pieces and
// the line adjustment, checked against the glyphs' truth.
#include "GlyvonTestImage.h"
#include "MrlSynth/CodeLineImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using micrmodel::Font;

namespace {

struct Result {
    int lines = 0;
    std::vector<SegRect> chars;  // every character of every line, in order
    uint64_t blackIn = 0, blackCovered = 0;
    int width = 0;  // the character width the last line was adjusted with
};

uint64_t covered(const mrlsynth::CodeLineImage& im, const std::vector<SegRect>& rects);
uint64_t blackOf(const mrlsynth::CodeLineImage& im) {
    return covered(im, {SegRect{0, 0, im.width, im.height}});
}

bool inside(const SegRect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

// Glyph ink outside every character, leaving out what a division between rules may leave there.
// E-13B glyphs carry flush bars along their tops; on a line with a rule below them those bars are
// measured as a rule too, the line's runs are taken from its projection without the rules, and a
// glyph's first or last column whose ink lies only in the top bar's rows falls outside the runs.
uint64_t lostBelowTheTopBars(const mrlsynth::CodeLineImage& im, const std::vector<SegRect>& rects) {
    const int bar = static_cast<int>(std::ceil(micrmodel::kE13BGrid * im.resolution));
    uint64_t n = 0;
    for (const auto& t : im.truth)
        for (int y = t.y; y < t.y + t.height; ++y)
            for (int x = t.x; x < t.x + t.width; ++x) {
                if (!(im.data[static_cast<size_t>(y) * im.rowBytes + x / 8] & (0x80 >> (x & 7)))) continue;
                if (std::any_of(rects.begin(), rects.end(), [&](const SegRect& r) { return inside(r, x, y); })) continue;
                const bool endColumn = x == t.x || x == t.x + t.width - 1;
                n += !(endColumn && y - t.y <= bar);
            }
    return n;
}

bool inTruth(const mrlsynth::CodeLineImage& im, int x, int y) {
    for (const auto& t : im.truth)
        if (x >= t.x && x < t.x + t.width && y >= t.y && y < t.y + t.height) return true;
    return false;
}

// The glyphs' black pixels inside at least one of the rectangles.
uint64_t covered(const mrlsynth::CodeLineImage& im, const std::vector<SegRect>& rects) {
    uint64_t n = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            if (!(im.data[static_cast<size_t>(y) * im.rowBytes + x / 8] & (0x80 >> (x & 7))) || !inTruth(im, x, y)) continue;
            for (const SegRect& r : rects)
                if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
                    ++n;
                    break;
                }
        }
    return n;
}

Result segment(const mrlsynth::CodeLineImage& im, SegFormat f, bool adjust = true) {
    Result res;
    static BlockInfo* area = OCRSeg_PrepareArea(OCRSeg_PrepareSize(-1, -1, -1, 8));
    const SegImage v{im.data.data(), im.rowBytes, im.width, im.height, im.resolution};
    SegRect r{0, 0, im.width, im.height};
    SegSizes s{};
    EXPECT_EQ(OCRSeg_InitArea(area, &v, &r, &f, &s), 0);
    std::vector<uint8_t> work(OCRSeg_OpenWorkSize(&v));
    SegBuffer buf{work.data(), 0, work.size()};
    EXPECT_EQ(OCRSeg_OpenBlock(area, &buf, 1), 0);
    for (int guard = 0; guard < 1000; ++guard) {
        LineInfo* l = OCRGetLine(area);
        if (!l) {
            if (OCRSeg_GetError(area) == 254) continue;
            break;
        }
        if (!OCRGetAllCharPiece(l, 0)) continue;
        if (adjust) {
            EXPECT_EQ(OCRSeg_Adjust(l, 0), 0);
        }
    }
    EXPECT_EQ(glyvontest::checkTree(area), "");
    for (LineInfo* l = OCRSetTopLine(area); l; l = OCRSetNextLine(l)) {
        if (l->char_count == 0) continue;
        ++res.lines;
        for (CharInfo* c = l->first_char; c; c = c->next_char) res.chars.push_back({c->x, c->y, c->width, c->height});
    }
    OCRSeg_CloseBlock(area);
    return res;
}

struct Line {
    const char* name;
    Font font;
    int dpi;
};

const Line kLines[] = {
    {"E-13B 200 dpi", Font::E13B, 200},
    {"E-13B 300 dpi", Font::E13B, 300},
    {"CMC-7 200 dpi", Font::CMC7, 200},
    {"CMC-7 300 dpi", Font::CMC7, 300},
};

mrlsynth::ImageSettings disturbed(int dpi) {
    mrlsynth::ImageSettings st;
    st.resolution = dpi;
    st.specks = 12;
    st.touching = {5, 17};
    st.underline = true;
    st.slantDegrees = 2;
    st.seed = 7;
    return st;
}

std::string text(Font f) { return f == Font::E13B ? "0123456789012345678901234" : "123456789012345678901234"; }

bool near(const SegRect& c, const mrlsynth::GlyphTruth& t) {
    return std::abs(c.x - t.x) <= 1 && std::abs(c.y - t.y) <= 1 && std::abs(c.x + c.width - t.x - t.width) <= 1 &&
           std::abs(c.y + c.height - t.y - t.height) <= 1;
}

int boxesNear(const mrlsynth::CodeLineImage& im, const Result& r) {
    int n = 0;
    for (const auto& t : im.truth)
        for (const SegRect& c : r.chars)
            if (near(c, t)) {
                ++n;
                break;
            }
    return n;
}

SegFormat defaultFormat(int mode) {
    SegFormat f{};
    f.divide_switch = 1;
    f.pitch_mode = static_cast<uint8_t>(mode);
    return f;
}

TEST(GlyvonCodeLine, E13BLinesComeOutAsTheirGlyphs) {
    struct Case {
        const char* name;
        int specks;
        bool underline;
        double slant;
    } cases[] = {{"clean", 0, false, 0}, {"specks", 12, false, 0}, {"underline", 0, true, 0}, {"2-degree slant", 0, false, 2}};
    for (int dpi : {200, 300})
        for (const Case& c : cases) {
            mrlsynth::ImageSettings st;
            st.resolution = dpi;
            st.specks = c.specks;
            st.underline = c.underline;
            st.slantDegrees = c.slant;
            st.seed = 7;
            const auto im = mrlsynth::MakeCodeLineImage(Font::E13B, text(Font::E13B), st);
            ASSERT_EQ(im.truth.size(), 25u);
            for (int mode : {1, 4}) {
                const Result r = segment(im, defaultFormat(mode));
                EXPECT_EQ(r.lines, 1) << dpi << " " << c.name << " mode " << mode;
                EXPECT_EQ(covered(im, r.chars), blackOf(im)) << dpi << " " << c.name << " mode " << mode;
                if (c.specks) {
                    // A speck in the gap a narrow glyph leaves before its pitch's right edge may stand
                    // as a piece of its own or join the glyph beside it.
                    EXPECT_GE(r.chars.size(), im.truth.size()) << dpi << " " << c.name << " mode " << mode;
                    EXPECT_LE(r.chars.size(), im.truth.size() + size_t(c.specks)) << dpi << " " << c.name << " mode " << mode;
                    EXPECT_GE(boxesNear(im, r), 23) << dpi << " " << c.name << " mode " << mode;
                    continue;
                }
                EXPECT_EQ(r.chars.size(), im.truth.size()) << dpi << " " << c.name << " mode " << mode;
                EXPECT_EQ(boxesNear(im, r), 25) << dpi << " " << c.name << " mode " << mode;
            }
        }
}

TEST(GlyvonCodeLine, TouchingPairsStayWholeWithoutLosingInk) {
    for (int dpi : {200, 300}) {
        mrlsynth::ImageSettings st;
        st.resolution = dpi;
        st.touching = {5, 17};
        const auto im = mrlsynth::MakeCodeLineImage(Font::E13B, text(Font::E13B), st);
        for (int mode : {1, 4}) {
            const Result r = segment(im, defaultFormat(mode));
            // The glyphs away from the pairs keep their boxes; each pair is one character or two,
            // a part cut at a touch may carry the touching pixels of its neighbour.
            EXPECT_GE(boxesNear(im, r), 25 - 5) << dpi << " mode " << mode;
            EXPECT_GE(r.chars.size(), 23u) << dpi << " mode " << mode;
            EXPECT_LE(r.chars.size(), 25u) << dpi << " mode " << mode;
            EXPECT_EQ(covered(im, r.chars), blackOf(im)) << dpi << " mode " << mode;
        }
    }
}

TEST(GlyvonCodeLine, RecogniserBytesKeepEveryPiece) {
    for (const Line& ln : kLines) {
        const auto im = mrlsynth::MakeCodeLineImage(ln.font, text(ln.font), disturbed(ln.dpi));
        SegFormat f{};
        f.slant_division = f.divide_switch = f.adjust_switch = 255;
        f.pitch_mode = 1;
        const Result pieces = segment(im, f, false);
        const Result r = segment(im, f);
        EXPECT_EQ(covered(im, pieces.chars), blackOf(im)) << ln.name;
        EXPECT_EQ(lostBelowTheTopBars(im, r.chars), 0u) << ln.name;
        EXPECT_GE(r.chars.size(), pieces.chars.size()) << ln.name;
    }
}

TEST(GlyvonCodeLine, EveryLineKeepsItsGlyphInk) {
    // Fully disturbed lines of both fonts in both pitch modes: whatever the cut, no glyph ink is
    // left outside the characters but for the end columns a division between rules leaves.
    for (const Line& ln : kLines)
        for (int mode : {1, 4}) {
            const auto im = mrlsynth::MakeCodeLineImage(ln.font, text(ln.font), disturbed(ln.dpi));
            const Result r = segment(im, defaultFormat(mode));
            EXPECT_GE(r.lines, 1) << ln.name;
            EXPECT_EQ(lostBelowTheTopBars(im, r.chars), 0u) << ln.name << " mode " << mode;
        }
}


TEST(GlyvonCodeLine, VerticalAndProportionalLinesComeOutAsTheirGlyphs) {
    struct Case {
        uint8_t direction, pitchMode;
        bool vertical;
    } cases[] = {{1, 255, true}, {1, 1, true}, {1, 2, true}, {1, 4, true}, {2, 255, true}, {2, 1, true},
                 {2, 2, true},   {2, 4, true}, {0, 255, false}, {0, 2, false}};
    for (const Case& c : cases)
        for (bool underline : {false, true}) {
            mrlsynth::ImageSettings st;
            st.resolution = 300;
            st.vertical = c.vertical;
            st.underline = underline;
            st.slantDegrees = c.vertical ? 0 : 1;
            const auto im = mrlsynth::MakeCodeLineImage(Font::E13B, "0123456789012345", st);
            SegFormat f = defaultFormat(c.pitchMode);
            f.direction = c.direction;
            f.adjust_switch = 1;  // the ruby check and the frame reduction run on proportional lines
            const Result r = segment(im, f);
            const std::string what = std::to_string(c.direction) + "/" + std::to_string(c.pitchMode) + (underline ? " underlined" : "");
            EXPECT_EQ(r.lines, 1) << what;
            EXPECT_EQ(r.chars.size(), im.truth.size()) << what;
            EXPECT_EQ(boxesNear(im, r), static_cast<int>(im.truth.size())) << what;
            EXPECT_EQ(covered(im, r.chars), blackOf(im)) << what;
        }
}


// The alternative-cutting path on the same lines: split rectangles, histogram lines, sloped pieces
// and the adjustment that records join patterns.
Result segmentViterbi(const mrlsynth::CodeLineImage& im, SegFormat f, bool adjust) {
    Result res;
    BlockInfo* area = OCRSeg_PrepareArea(OCRSeg_PrepareSize(-1, -1, -1, 8));
    const SegImage v{im.data.data(), im.rowBytes, im.width, im.height, im.resolution};
    SegRect r{0, 0, im.width, im.height};
    SegSizes s{};
    EXPECT_EQ(OCRSeg_InitArea(area, &v, &r, &f, &s), 0);
    std::vector<uint8_t> work(OCRSeg_OpenWorkSize_for_Viterbi(&v));
    SegBuffer buf{work.data(), 0, work.size()};
    EXPECT_EQ(OCRSeg_OpenBlock_for_Viterbi(area, &buf, 1), 0);
    OCRGetLine_for_Viterbi(area);
    for (LineInfo* l = OCRSetTopLine(area); l; l = OCRSetNextLine(l)) {
        OCRGetAllCharPiece_for_Viterbi(l);
        if (!l->char_count) continue;
        if (adjust) {
            EXPECT_EQ(OCRSeg_Adjust_for_Viterbi(l), 0);
        }
        ++res.lines;
        res.width = l->char_width;
        for (CharInfo* c = l->first_char; c; c = c->next_char) res.chars.push_back({c->x, c->y, c->width, c->height});
    }
    EXPECT_EQ(glyvontest::checkTree(area), "");
    OCRSeg_FreeArea(area);
    return res;
}

TEST(GlyvonCodeLine, AlternativeCuttingPath) {
    for (int dpi : {200, 300})
        for (double slant : {0.0, 2.0}) {
            mrlsynth::ImageSettings st;
            st.resolution = dpi;
            st.slantDegrees = slant;
            st.specks = 6;
            const auto im = mrlsynth::MakeCodeLineImage(Font::E13B, text(Font::E13B), st);
            const Result pieces = segmentViterbi(im, defaultFormat(1), false);
            EXPECT_EQ(pieces.lines, 1) << dpi << " " << slant;
            EXPECT_EQ(pieces.chars.size(), 25u) << dpi << " " << slant;
            EXPECT_EQ(boxesNear(im, pieces), 25) << dpi << " " << slant;
            for (int mode : {1, 4}) {
                const Result r = segmentViterbi(im, defaultFormat(mode), true);
                // A piece wider than 11/10 of the line's character width is divided by its column
                // statistics: E-13B runs from 4 to 7 columns, so its wide glyphs are cut in both
                // modes (in mode 4 the recogniser joins them again through the join patterns).
                EXPECT_GE(r.chars.size(), 25u) << dpi << " " << slant << " mode " << mode;
                if (mode == 1) {
                    const int wide = static_cast<int>(std::count_if(im.truth.begin(), im.truth.end(), [&](const auto& t) {
                        return t.width * 10 > r.width * 11;
                    }));
                    EXPECT_LE(r.chars.size(), 25u + wide) << dpi << " " << slant;
                }
                EXPECT_EQ(covered(im, r.chars), blackOf(im)) << dpi << " " << slant << " mode " << mode;
            }
        }
}

TEST(GlyvonCodeLineImage, GlyphsFollowTheFontGeometry) {
    for (int dpi : {200, 300}) {
        mrlsynth::ImageSettings st;
        st.resolution = dpi;
        const auto e = mrlsynth::MakeCodeLineImage(Font::E13B, "0148", st);
        ASSERT_EQ(e.truth.size(), 4u);
        // Columns and squares of height the ink spans on the font's half-square grid: 0 (7, 9),
        // 1 (4, 9), 4 (6, 9), 8 (7, 9).
        const int columns[] = {7, 4, 6, 7}, squares[] = {9, 9, 9, 9};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(e.truth[k].width, columns[k] * 0.013 * dpi, 1.0) << dpi << " " << k;
            EXPECT_NEAR(e.truth[k].height, squares[k] * 0.013 * dpi, 1.0) << dpi << " " << k;
            // E-13B spacing runs from right edge to right edge.
            if (k) {
                EXPECT_NEAR(e.truth[k].x + e.truth[k].width - e.truth[k - 1].x - e.truth[k - 1].width, 0.125 * dpi, 1.0);
            }
        }
        const auto c = mrlsynth::MakeCodeLineImage(Font::CMC7, "12", st);
        ASSERT_EQ(c.truth.size(), 2u);
        EXPECT_NEAR(c.truth[0].width, (4 * 0.30 + 2 * 0.50 + 0.15) / 25.4 * dpi, 1.0);
        // Gray and colour images carry the same ink, dark below half; a turned image turns the boxes.
        st.bits = 8;
        const auto g = mrlsynth::MakeCodeLineImage(Font::E13B, "0148", st);
        st.bits = 24;
        const auto rgb = mrlsynth::MakeCodeLineImage(Font::E13B, "0148", st);
        ASSERT_EQ(g.width, e.width);
        for (int y = 0; y < e.height; ++y)
            for (int x = 0; x < e.width; ++x) {
                const bool black = e.data[static_cast<size_t>(y) * e.rowBytes + x / 8] & (0x80 >> (x & 7));
                ASSERT_EQ(g.data[static_cast<size_t>(y) * g.rowBytes + x] < 128, black);
                ASSERT_EQ(rgb.data[static_cast<size_t>(y) * rgb.rowBytes + 3 * x + 2], g.data[static_cast<size_t>(y) * g.rowBytes + x]);
            }
        st.bits = 1;
        st.vertical = true;
        const auto v = mrlsynth::MakeCodeLineImage(Font::E13B, "0148", st);
        EXPECT_EQ(v.width, e.height);
        EXPECT_EQ(v.height, e.width);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v.truth[k].width, e.truth[k].height);
            EXPECT_EQ(v.truth[k].y, e.truth[k].x);
            EXPECT_EQ(v.truth[k].x, e.height - e.truth[k].y - e.truth[k].height);
        }
    }
}

}  // namespace

namespace {

// 8-connected pieces of black inside a box of a 1-bit image.
int PiecesIn(const mrlsynth::CodeLineImage& im, const mrlsynth::GlyphTruth& t) {
    auto black = [&](int x, int y) { return (im.data[static_cast<size_t>(y) * im.rowBytes + x / 8] >> (7 - (x & 7))) & 1; };
    std::vector<uint8_t> seen(static_cast<size_t>(t.width) * t.height, 0);
    int pieces = 0;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            if (seen[static_cast<size_t>(y) * t.width + x] || !black(t.x + x, t.y + y)) continue;
            ++pieces;
            std::vector<std::pair<int, int>> stack{{x, y}};
            seen[static_cast<size_t>(y) * t.width + x] = 1;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= t.width || ny >= t.height) continue;
                        uint8_t& s = seen[static_cast<size_t>(ny) * t.width + nx];
                        if (s || !black(t.x + nx, t.y + ny)) continue;
                        s = 1;
                        stack.push_back({nx, ny});
                    }
            }
        }
    return pieces;
}

int InkIn(const mrlsynth::CodeLineImage& im, const mrlsynth::GlyphTruth& t) {
    int n = 0;
    for (int y = t.y; y < t.y + t.height; ++y)
        for (int x = t.x; x < t.x + t.width; ++x) n += (im.data[static_cast<size_t>(y) * im.rowBytes + x / 8] >> (7 - (x & 7))) & 1;
    return n;
}

// Thin and heavy print moves each glyph's whole outline: a thinned E-13B glyph keeps its pieces
// (no comb of bars), heavy print grows it by the stroke on every side, and blur keeps the ink
// where it was.
TEST(GlyvonCodeLineImage, ThinAndHeavyPrintMoveTheWholeOutline) {
    const std::string text = "0123456789:;<=";
    for (int dpi : {200, 300}) {
        mrlsynth::ImageSettings st;
        st.resolution = dpi;
        const auto plain = mrlsynth::MakeCodeLineImage(Font::E13B, text, st);
        st.stroke = -0.0014;
        const auto thin = mrlsynth::MakeCodeLineImage(Font::E13B, text, st);
        st.stroke = 0.0014;
        const auto heavy = mrlsynth::MakeCodeLineImage(Font::E13B, text, st);
        st.stroke = 0;
        st.blur = 0.5;
        const auto blurred = mrlsynth::MakeCodeLineImage(Font::E13B, text, st);
        ASSERT_EQ(thin.truth.size(), text.size());
        ASSERT_EQ(heavy.truth.size(), text.size());
        ASSERT_EQ(blurred.truth.size(), text.size());
        for (size_t k = 0; k < text.size(); ++k) {
            EXPECT_EQ(PiecesIn(thin, thin.truth[k]), PiecesIn(plain, plain.truth[k])) << text[k] << " " << dpi;
            EXPECT_EQ(PiecesIn(blurred, blurred.truth[k]), PiecesIn(plain, plain.truth[k])) << text[k] << " " << dpi;
            // 0.0014 inch on each side, 0.28 and 0.42 pixels; each edge moves by a whole pixel or not.
            const int grown = heavy.truth[k].width - plain.truth[k].width, shrunk = plain.truth[k].width - thin.truth[k].width;
            EXPECT_TRUE(grown >= 0 && grown <= 2) << text[k] << " " << dpi << " " << grown;
            EXPECT_TRUE(shrunk >= 0 && shrunk <= 2) << text[k] << " " << dpi << " " << shrunk;
            const mrlsynth::GlyphTruth around{text[k], plain.truth[k].x - 2, plain.truth[k].y - 2, plain.truth[k].width + 4,
                                              plain.truth[k].height + 4};
            EXPECT_LT(InkIn(thin, around), InkIn(plain, around)) << text[k] << " " << dpi;
            EXPECT_LT(InkIn(plain, around), InkIn(heavy, around)) << text[k] << " " << dpi;
            EXPECT_NEAR(blurred.truth[k].width, plain.truth[k].width, 1.0) << text[k] << " " << dpi;
        }
    }
}

// CMC-7 strokes follow the character's outline: after the decoder's thickening at 300 dpi, the 15
// characters are 15 different pictures.
TEST(GlyvonCodeLineImage, ThickenedCmc7CharactersDiffer) {
    const std::string text = "1234567890:;<=>";
    mrlsynth::ImageSettings st;
    st.resolution = 300;
    auto im = mrlsynth::MakeCodeLineImage(Font::CMC7, text, st);
    mrlsynth::ThickenLikeTheDecoder(im, mrlsynth::DecoderThickeningPasses(300));
    ASSERT_EQ(im.truth.size(), text.size());
    std::set<std::vector<uint8_t>> pictures;
    for (const auto& t : im.truth) {
        std::vector<uint8_t> p;
        for (int y = t.y - 2; y < t.y + t.height + 2; ++y)
            for (int x = t.x; x < t.x + t.width; ++x) p.push_back((im.data[static_cast<size_t>(y) * im.rowBytes + x / 8] >> (7 - (x & 7))) & 1);
        p.push_back(static_cast<uint8_t>(t.width));
        pictures.insert(p);
    }
    EXPECT_EQ(pictures.size(), text.size());
}

}  // namespace
