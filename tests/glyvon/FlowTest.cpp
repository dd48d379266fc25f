// The line recognition between segmentation and result buffer: each step on hand-built nodes,
// then the whole call on generated code lines against golden result blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "GlyvonFilter.h"
#include "GlyvonFlow.h"
#include "GlyvonResult.h"
#include "GlyvonTestImage.h"
#include "MrlSynth/CodeLineImage.h"
#include "MrlSynth/GlyphDictionary.h"
#include "MrlSynth/JpdWriter.h"

using glyvontest::BitImage;
using micrmodel::Font;

namespace {

// A handle over the build's trained dictionary of that name, or, without a name, over a small
// dictionary made here (four classes, fixed references): it recognises something for any piece.
struct Engine {
    DicObject* dic = nullptr;
    VodraHandle* h = nullptr;
    explicit Engine(const char* name = nullptr) {
        if (name) {
            const std::string path = std::string(GLYVON_DRIVERS_DIR) + "/" + name;
            EXPECT_EQ(Vodra_dic_read_base(path.c_str(), &dic), 0) << path;
        } else {
            const std::vector<uint16_t> codes = {0x2330, 0x2331, 0x2344, 0x2124};
            jpd::Bytes f = jpd::version6(codes, 64, 64, 0, 4, 4, 4, 0);
            jpd::Bytes t;
            t.put(int32_t(1));
            for (size_t c = 0; c < codes.size(); ++c) {
                std::vector<int16_t> reference(64);
                for (size_t i = 0; i < 64; ++i) reference[i] = int16_t((i * 37 + c * 101) % 400);
                t.put(reference).put(std::vector<int16_t>(64, 0));
            }
            f.put(jpd::block6(16, {})).put(jpd::block6(33, t));
            f.put(jpd::block6(113, jpd::Bytes().put(int32_t(-1)).put(int32_t(10000)).put(int32_t(1))));
            FILE* file = fmemopen(f.b.data(), f.b.size(), "rb");
            EXPECT_EQ(odic_base_new_from_fp(file, &dic), 0);
            fclose(file);
        }
        h = Vodra_init(dic);
        EXPECT_NE(h, nullptr);
    }
    ~Engine() {
        if (h) {
            EXPECT_EQ(Vodra_term(h), 0);
        }
        EXPECT_EQ(Vodra_dic_term(&dic), 0);
    }
    // Replaces the handle's table of recognisable codes.
    void codes(std::vector<uint16_t> table) {
        std::sort(table.begin(), table.end());
        std::free(h->code_table);
        h->code_table = static_cast<uint16_t*>(std::malloc(table.size() * sizeof(uint16_t)));
        std::copy(table.begin(), table.end(), h->code_table);
        h->code_count = int32_t(table.size());
        h->restriction_ready = 1;
    }
};

// The handle's area over an image, with lines and characters built by hand.
struct Nodes : Engine {
    BitImage img;
    explicit Nodes(int w = 600, int hgt = 120, int dpi = 300, uint8_t direction = 0) : img(w, hgt, 0, dpi) {
        init(direction);
    }
    void init(uint8_t direction = 0) {
        SegImage v = img.view();
        SegRect r{0, 0, img.width, img.height};
        SegFormat f{};
        f.direction = direction;
        f.candidate_count = 8;
        f.slant_division = f.divide_switch = f.adjust_switch = 255;
        SegSizes s{};
        ASSERT_EQ(OCRSeg_InitArea(h->area, &v, &r, &f, &s), 0);
    }
    LineInfo* line(int q, int g, int m, int pos = 0, int thickness = 0) {
        LineInfo* l = ocrAddLastLine(h->area);
        l->char_width = int16_t(q);
        l->char_pitch = int16_t(g);
        l->char_height = int16_t(m);
        l->pos = int16_t(pos);
        l->thickness = int16_t(thickness ? thickness : m);
        return l;
    }
    CharInfo* add(LineInfo* l, int x, int y, int w, int hh, std::vector<uint16_t> codes = {},
                  std::vector<uint16_t> values = {}, bool ink = false) {
        CharInfo* last = OCRSetLastChar(l);
        CharInfo* c = OCRSeg_AddChar(last ? static_cast<void*>(last) : l, int16_t(x), int16_t(y), int16_t(w),
                                     int16_t(hh));
        EXPECT_NE(c, nullptr);
        codes.resize(8, 0);
        values.resize(8, 0);
        OCRSeg_FillCand(c, codes.data(), values.data());
        if (ink) img.fill(x, y, w, hh);
        return c;
    }
};

std::vector<CharInfo*> charsOf(LineInfo* l) {
    std::vector<CharInfo*> v;
    for (CharInfo* c = l->first_char; c; c = c->next_char) v.push_back(c);
    return v;
}
int lineCount(BlockInfo* a) {
    int n = 0;
    for (LineInfo* l = OCRSetTopLine(a); l; l = l->next_line) ++n;
    return n;
}

// ---- Code assignment ----

TEST(GlyvonCodeAssignment, JoinChecksTable) {
    struct Case {
        const char* name;
        int P, S;
        std::vector<uint16_t> codes, values;  // pieces in order: primary then secondary
        int a, b, expected;
    } cases[] = {
        {"joined 0x242B over 0x252B keeps the joined piece", 1, 2, {0x242B, 0x252B, 0x3021}, {1000, 9000, 9000}, 10, 9000, 1},
        {"0x2548 with a long mark after it splits", 1, 2, {0x2548, 0x3021, 0x213C}, {8000, 7000, 7000}, 8000, 7000, 0},
        {"a weaker digit against a stronger join keeps the join", 1, 2, {0x3021, 0x2331, 0x3022}, {8000, 6000, 6000}, 8000, 6000, 1},
        {"two digits against the join keep the digits", 1, 2, {0x3021, 0x2331, 0x2332}, {8000, 6000, 6000}, 8000, 6000, 0},
        {"split pieces above 8000 against a weak join stay split", 2, 1, {0x3021, 0x3022, 0x3023}, {9000, 9000, 6000}, 9000, 6000, 1},
        {"(3,1) keeps the primary on an equal average", 3, 1, {0x3021, 0x3022, 0x3023, 0x3024}, {5000, 5000, 5000, 5000}, 5000, 5000, 1},
        {"(3,1) takes the secondary on a better one", 3, 1, {0x3021, 0x3022, 0x3023, 0x3024}, {5000, 5000, 5000, 5001}, 5000, 5001, 0},
    };
    for (const Case& c : cases) {
        Nodes n;
        LineInfo* l = n.line(40, 44, 40);
        std::vector<CharInfo*> pieces;
        for (size_t i = 0; i < c.codes.size(); ++i)
            pieces.push_back(n.add(l, 10 + 30 * int(i), 10, 20, 40, {c.codes[i], 0x2330}, {c.values[i], 1}));
        EXPECT_EQ(jocr_hdiv_join_check(pieces[0], c.P, c.a, pieces[size_t(c.P)], c.S, c.b, l), c.expected) << c.name;
    }
}

// Vertical writing: two pieces, a voicing mark over its base, against the one voiced kana they
// make. The split stays when the mark is a mark piece, the base is that kana's base, and the gap
// under the mark is at most its height and at most the gap above it; else the better average wins
// (here the joined piece's).
TEST(GlyvonCodeAssignment, VerticalJoinCheckTable) {
    struct Case {
        const char* name;
        uint16_t joined, base;
        bool mark;
        int gapBelow;  // from the mark to the base; the mark is 10 high
        int gapAbove;  // from the piece above to the mark; -1 without a piece above
        int expected;
    } cases[] = {
        {"voiced kana over its base", 0x242C, 0x242B, true, 4, 20, 1},
        {"voiced kana of row 0x25", 0x2550, 0x254F, true, 4, 20, 1},
        {"semi-voiced kana", 0x2451, 0x244F, true, 4, 20, 1},
        {"0x2574 over 0x2526", 0x2574, 0x2526, true, 4, 20, 1},
        {"0x255F over any piece", 0x255F, 0x3021, true, 4, 20, 1},
        {"the mark first in the line", 0x242C, 0x242B, true, 10, -1, 1},
        {"gap equal to the mark's height and to the gap above", 0x242C, 0x242B, true, 10, 10, 1},
        {"another base", 0x242C, 0x2421, true, 4, 20, 0},
        {"a semi-voiced kana over the voiced base", 0x2451, 0x2450, true, 4, 20, 0},
        {"not a voiced kana", 0x2421, 0x2420, true, 4, 20, 0},
        {"not a mark piece", 0x242C, 0x242B, false, 4, 20, 0},
        {"gap under the mark above its height", 0x242C, 0x242B, true, 11, 20, 0},
        {"gap under the mark above the gap above it", 0x242C, 0x242B, true, 6, 5, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Nodes n(120, 300, 300, 1);
        LineInfo* l = n.line(40, 44, 40);
        if (k.gapAbove >= 0) n.add(l, 10, 10, 30, 30, {0x3021}, {9000});
        const int markY = 40 + std::max(k.gapAbove, 0);
        CharInfo* mark = n.add(l, 15, markY, 20, 10, {0x212B}, {5000});
        mark->kind = k.mark ? 4 : 0;
        const int baseY = markY + 10 + k.gapBelow;
        n.add(l, 10, baseY, 30, 30, {k.base}, {5000});
        CharInfo* joined = n.add(l, 10, markY, 30, baseY + 30 - markY, {k.joined}, {8000});
        EXPECT_EQ(jocr_vdiv_join_check(mark, 2, 5000, joined, 1, 8000, l), k.expected);
    }
}

TEST(GlyvonCodeAssignment, NoiseAndDoubt) {
    Nodes n;
    LineInfo* l = n.line(40, 10, 40);  // t = 5
    CharInfo* a = n.add(l, 0, 0, 20, 30);
    n.add(l, 100, 10, 4, 4);               // far from both neighbours
    CharInfo* b = n.add(l, 200, 0, 20, 30);
    CharInfo* close = n.add(l, 225, 10, 4, 4);  // 5 pixels after its neighbour
    h_noise_check(l);
    EXPECT_EQ(charsOf(l), (std::vector<CharInfo*>{a, b, close}));

    struct Doubt {
        uint16_t code, v0, v1;
        int16_t state;
    } doubts[] = {{0x2330, 5000, 5000, 2}, {0x2330, 3037, 100, 0}, {0x2330, 3036, 0, 2}, {0x2121, 5000, 5000, 0},
                  {0x2330, 10000, 9999, 0}};
    Nodes m;
    LineInfo* ml = m.line(40, 44, 40);
    for (const Doubt& d : doubts) m.add(ml, 0, 0, 10, 10, {d.code, 0x2331}, {d.v0, d.v1});
    uint16_t codes[8], values[8];
    vodriocr_chkcand(m.h->area, codes, values);
    std::vector<CharInfo*> cs = charsOf(ml);
    for (size_t i = 0; i < cs.size(); ++i) EXPECT_EQ(cs[i]->doubt_state, doubts[i].state) << i;
}

std::vector<std::vector<int>> reported;
void record(int x, int y, int w, int h) { reported.push_back({x, y, w, h}); }

TEST(GlyvonCodeAssignment, UnreadablePiecesAndLinesGo) {
    Nodes n(700, 300);
    LineInfo* gone = n.line(40, 44, 40);
    n.add(gone, 10, 10, 4, 4, {}, {}, true);      // 40001
    n.add(gone, 100, 10, 300, 40, {}, {}, true);  // 40000
    LineInfo* kept = n.line(40, 44, 40, 100, 40);
    kept->start = 10;
    kept->end = 69;
    n.add(kept, 10, 100, 4, 4, {}, {}, true);
    n.add(kept, 40, 100, 24, 40, {}, {}, true);
    reported.clear();
    uint16_t codes[8], values[8];
    EXPECT_EQ(vodriocr_code(n.h, 0, codes, values, record), 0);
    ASSERT_EQ(lineCount(n.h->area), 1);
    EXPECT_EQ(OCRSetTopLine(n.h->area), kept);
    ASSERT_EQ(charsOf(kept).size(), 1u);
    EXPECT_EQ(kept->first_char->x, 40);
    EXPECT_NE(kept->first_char->codes[0], 0);
    EXPECT_EQ(reported, (std::vector<std::vector<int>>{{10, 100, 60, 40}}));
}

// A join group of P pieces against S pieces, then one lone piece: a speck (4 x 4, refused as too
// small) is taken out of the group where the rules allow it and the group is decided on the
// averages of the pieces left; elsewhere a refused piece takes its whole group with it. A kept
// primary of (2,1) then loses its pieces under 3 pixels wide or at most 2 high.
TEST(GlyvonCodeAssignment, JoinGroupsLoseSpecksOrGoWhole) {
    struct Piece {
        int x, w, h;
        int ink;  // stroke pattern (the small dictionary gives 0 or 10000 by shape); -1 solid
    };
    const Piece speck{0, 4, 4, -1};
    auto at = [](int x, Piece p) { return p.x = x, p; };
    struct Case {
        const char* name;
        int P, S;
        std::vector<Piece> pieces;    // primary then secondary, side by side
        std::vector<int> kept;        // indexes of the pieces that stay
        int state;                    // 2 primary kept, 3 secondary kept
    } cases[] = {
        {"(2,1) speck at its head", 2, 1, {at(10, speck), {30, 20, 40, 0}, {100, 20, 40, 1}}, {2}, 3},
        {"(2,1) speck ending its primary part", 2, 1, {{10, 20, 40, 1}, at(40, speck), {100, 20, 40, 0}}, {0}, 2},
        {"(2,1) speck ending its primary part, the secondary wins", 2, 1,
         {{10, 20, 40, 0}, at(40, speck), {100, 20, 40, 1}}, {2}, 3},
        {"(4,1) speck inside its primary part", 4, 1,
         {{10, 30, 30, 0}, at(50, speck), {60, 20, 40, 1}, {100, 40, 40, 0}, {160, 30, 30, 2}}, {4}, 3},
        {"(4,1) primary average wins", 4, 1,
         {{10, 30, 30, 0}, at(50, speck), {60, 20, 40, 1}, {100, 30, 30, 0}, {160, 30, 30, 2}}, {0, 2, 3}, 2},
        {"(1,2) speck first in its secondary part", 1, 2, {{10, 20, 40, 0}, at(50, speck), {70, 20, 30, 1}}, {2}, 3},
        {"(1,2) speck ending its secondary part", 1, 2, {{10, 30, 40, 2}, {60, 40, 40, 0}, at(120, speck)}, {0}, 2},
        {"(1,2) speck as the joined piece", 1, 2, {at(10, speck), {30, 20, 40, 1}, {60, 20, 40, 1}}, {}, 0},
        {"(2,1) kept primary loses a piece under 3 pixels wide", 2, 1,
         {{10, 24, 40, -1}, {40, 2, 40, -1}, {100, 30, 40, -1}}, {0}, 2},
        {"(2,1) kept primary loses a piece 2 pixels high", 2, 1,
         {{10, 24, 40, -1}, {40, 30, 2, -1}, {100, 30, 40, -1}}, {0}, 2},
        {"(2,1) kept primary keeps a piece 3 pixels wide", 2, 1,
         {{10, 24, 40, -1}, {40, 3, 40, -1}, {100, 30, 40, -1}}, {0, 1}, 2},
        {"(2,1) kept primary keeps a piece 3 pixels high", 2, 1,
         {{10, 24, 40, -1}, {40, 30, 3, -1}, {100, 30, 40, -1}}, {0, 1}, 2},
        {"(2,1) piece too wide", 2, 1, {{10, 20, 40, 0}, {40, 300, 40, 0}, {350, 20, 40, 1}}, {}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Nodes n;
        LineInfo* l = n.line(40, 44, 40);
        std::vector<CharInfo*> pieces;
        for (const Piece& p : k.pieces) {
            pieces.push_back(n.add(l, p.x, 10, p.w, p.h));
            if (p.ink < 0) {
                n.img.fill(p.x, 10, p.w, p.h);
                continue;
            }
            for (int x = p.x; x < p.x + p.w; x += 2 + p.ink % 3)
                n.img.fill(x, 10, std::min(1 + p.ink % 2, p.x + p.w - x), p.h);
            n.img.fill(p.x, 10 + p.h / 2, p.w, 1 + p.ink);
        }
        CharInfo* lone = n.add(l, 540, 10, 24, 40, {}, {}, true);
        ASSERT_EQ(OCRSeg_CreateJoinPattern(pieces[0], k.P, k.S), 0);
        uint16_t codes[8], values[8];
        ASSERT_EQ(vodriocr_code(n.h, 0, codes, values, nullptr), 0);
        std::vector<CharInfo*> expected;
        for (int i : k.kept) expected.push_back(pieces[size_t(i)]);
        expected.push_back(lone);
        const std::vector<CharInfo*> left = charsOf(l);
        ASSERT_EQ(left.size(), expected.size());
        EXPECT_EQ(l->char_count, int(expected.size()));
        for (size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(left[i], expected[i]) << i;
            EXPECT_EQ(left[i]->recog_state, left[i] == lone ? 0 : k.state) << i;
            EXPECT_EQ(left[i]->join_pattern, 0u) << i;
        }
    }
}

// The frame form of the pass: a cell the recogniser refuses, or one the segmentation marks blank,
// stays as a blank; inside a join group the removal rules apply, and a refusal they do not cover
// or any other failure ends the pass with 40044, deleting nothing.
TEST(GlyvonCodeAssignment, FramePassKeepsRefusedCellsAsBlanks) {
    struct Piece {
        int x, w, h;
        bool ink;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        int P, S;                  // join group from the first piece; 0: none
        bool noRecogniser;
        int expected;
        std::vector<int> kept;     // pieces left, in order
        std::vector<int> blanks;   // of them, the blank cells
    } cases[] = {
        {"a speck outside a group", {{10, 24, 40, true}, {40, 4, 4, true}, {50, 24, 40, true}}, 0, 0, false, 0,
         {0, 1, 2}, {1}},
        {"a piece too wide outside a group", {{10, 24, 40, true}, {40, 300, 40, true}, {350, 24, 40, true}}, 0, 0,
         false, 0, {0, 1, 2}, {1}},
        {"a cell marked blank", {{10, 24, 40, true}, {40, 24, 40, false}, {70, 24, 40, true}}, 0, 0, false, 0,
         {0, 1, 2}, {1}},
        {"a speck ending the primary part of (2,1)", {{10, 24, 40, true}, {40, 4, 4, true}, {10, 34, 40, true}}, 2,
         1, false, 0, {0}, {}},
        {"a piece too wide in the primary part of (2,1)",
         {{10, 300, 40, true}, {320, 24, 40, true}, {350, 40, 40, true}}, 2, 1, false, 0, {1}, {}},
        {"a speck as the joined piece of (1,2)", {{10, 4, 4, true}, {20, 24, 40, true}, {50, 24, 40, true}}, 1, 2,
         false, VODRA_INTERNAL, {0, 1, 2}, {}},
        {"no recogniser", {{10, 24, 40, true}, {40, 24, 40, true}}, 0, 0, true, VODRA_INTERNAL, {0, 1}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Nodes n;
        LineInfo* l = n.line(40, 44, 40);
        std::vector<CharInfo*> pieces;
        for (const Piece& p : k.pieces) {
            pieces.push_back(n.add(l, p.x, 10, p.w, p.h, {0x2330}, {1234}, p.ink));
            if (!p.ink) pieces.back()->piece_mark = 2;
        }
        if (k.P) {
            ASSERT_EQ(OCRSeg_CreateJoinPattern(pieces[0], k.P, k.S), 0);
        }
        RecObj* recogniser = n.h->recogniser;
        if (k.noRecogniser) n.h->recogniser = nullptr;
        uint16_t codes[8], values[8];
        const int rc = vodriocr_code_frame(n.h, 0, codes, values, nullptr);
        n.h->recogniser = recogniser;
        EXPECT_EQ(rc, k.expected);
        std::vector<CharInfo*> expected;
        for (int i : k.kept) expected.push_back(pieces[size_t(i)]);
        ASSERT_EQ(charsOf(l), expected);
        EXPECT_EQ(l->char_count, int(expected.size()));
        for (int i : k.blanks) {
            const CharInfo* c = pieces[size_t(i)];
            EXPECT_EQ(std::vector<uint16_t>(c->codes, c->codes + 8),
                      (std::vector<uint16_t>{0x2121, 0, 0, 0, 0, 0, 0, 0})) << i;
            EXPECT_EQ(std::vector<uint16_t>(c->values, c->values + 8),
                      (std::vector<uint16_t>{10000, 0, 0, 0, 0, 0, 0, 0})) << i;
        }
        // The cells read are recognised, not left with the codes they had.
        if (rc == 0) {
            for (size_t i = 0; i < pieces.size(); ++i) {
                const bool left = std::find(expected.begin(), expected.end(), pieces[i]) != expected.end();
                const bool blank = std::find(k.blanks.begin(), k.blanks.end(), int(i)) != k.blanks.end();
                if (left && !blank) {
                    EXPECT_NE(pieces[i]->values[0], 1234) << i;
                }
            }
        }
    }
}

// ---- MICR line correction ----

struct MicrLine {
    Nodes n{400, 100};
    LineInfo* l = n.line(30, 40, 40);
    CharInfo* add(int x, int w, int hh, std::vector<uint16_t> codes, std::vector<uint16_t> values = {9000, 8000, 7000},
                  int y = 10) {
        return n.add(l, x, y + 40 - hh, w, hh, codes, values, true);
    }
    void run(int originX = 0) {
        const SegImage v = n.img.view();
        const SegRect r{originX, 0, n.img.width - originX, n.img.height};
        micr_correct(n.h, &v, &r);
    }
};

TEST(GlyvonMicrCorrection, SliversDashesAndWidthClasses) {
    MicrLine t;
    CharInfo* first = t.add(10, 30, 40, {0x2330});
    t.add(50, 8, 40, {0x2330});  // w <= L = 10
    CharInfo* shortOne = t.add(70, 20, 26, {0x2335, 0x2336, 0x2344, 0x2337}, {9000, 8000, 7000, 6000});
    t.add(100, 30, 40, {0x2330});
    CharInfo* last = t.add(140, 30, 40, {0x2330});
    t.run();
    std::vector<CharInfo*> cs = charsOf(t.l);
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[0], first);
    EXPECT_EQ(cs[1], shortOne);
    EXPECT_EQ(cs[3], last);
    EXPECT_EQ((std::vector<uint16_t>(shortOne->codes, shortOne->codes + 4)),
              (std::vector<uint16_t>{0x2344, 0x2335, 0x2336, 0x2337}));
    EXPECT_EQ((std::vector<uint16_t>(shortOne->values, shortOne->values + 4)),
              (std::vector<uint16_t>{9000, 9000, 8000, 6000}));
}

TEST(GlyvonMicrCorrection, NarrowPieceJoinsItsNeighbour) {
    MicrLine t;
    t.add(10, 30, 40, {0x2330});
    CharInfo* left = t.add(50, 10, 20, {0x2331});
    CharInfo* right = t.add(64, 12, 40, {0x2331});
    t.add(90, 30, 40, {0x2330});
    t.add(130, 30, 40, {0x2330});
    t.run();
    std::vector<CharInfo*> cs = charsOf(t.l);
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(std::count(cs.begin(), cs.end(), left), 0);
    EXPECT_EQ(cs[1], right);
    EXPECT_EQ(right->x, 50);
    EXPECT_EQ(right->width, 26);
    EXPECT_EQ(right->y, 10);
    EXPECT_EQ(right->height, 40);
}

TEST(GlyvonMicrCorrection, EdgeCharacters) {
    {  // a 1 is at most 22 wide at H = 40
        MicrLine t;
        t.add(10, 25, 40, {0x2331});
        CharInfo* kept = t.add(50, 30, 40, {0x2330});
        t.add(90, 30, 40, {0x2330});
        t.run();
        EXPECT_EQ(t.l->first_char, kept);
    }
    {  // starting at the rectangle's left edge with ink left of it
        MicrLine t;
        t.n.img.fill(19, 20, 1, 5);
        t.add(20, 30, 40, {0x2330});
        CharInfo* kept = t.add(60, 30, 40, {0x2330});
        t.add(100, 30, 40, {0x2330});
        t.run(20);
        EXPECT_EQ(t.l->first_char, kept);
    }
    {  // at origin 0 the column test is skipped
        MicrLine t;
        CharInfo* first = t.add(0, 30, 40, {0x2330});
        t.add(40, 30, 40, {0x2330});
        t.add(80, 30, 40, {0x2330});
        t.run(0);
        EXPECT_EQ(t.l->first_char, first);
    }
    {  // a line left empty disappears
        MicrLine t;
        t.add(10, 5, 40, {0x2330});
        t.run();
        EXPECT_EQ(OCRSetTopLine(t.n.h->area), nullptr);
    }
}

// The join limits at H = 40: the left piece 16 to 32 high and at most 24 wide, a gap of at most
// 10 and a joined width of at most 33.
TEST(GlyvonMicrCorrection, JoinLimits) {
    struct Case {
        int height, width, gap, rightWidth;
        bool joins;
    };
    const Case cases[] = {
        {16, 10, 4, 12, true},  {15, 10, 4, 12, false}, {32, 10, 4, 12, true},  {33, 10, 4, 12, false},
        {20, 24, 1, 8, true},   {20, 25, 1, 7, false},  {20, 10, 10, 10, true}, {20, 10, 11, 10, false},
        {20, 10, 4, 19, true},  {20, 10, 4, 20, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.height << " " << k.width << " " << k.gap << " " << k.rightWidth);
        MicrLine t;
        t.add(10, 30, 40, {0x2330});
        t.add(50, k.width, k.height, {0x2331});
        CharInfo* right = t.add(50 + k.width + k.gap, k.rightWidth, 40, {0x2331});
        t.add(150, 30, 40, {0x2330});
        t.add(190, 30, 40, {0x2330});
        t.run();
        const std::vector<CharInfo*> cs = charsOf(t.l);
        const bool joined = cs.size() == 4 && cs[1] == right && right->x == 50 &&
                            right->width == k.width + k.gap + k.rightWidth;
        EXPECT_EQ(joined, k.joins);
    }
}

// H is the height that splits the line's characters into halves, whatever the line's largest size
// says: with heights 20 to 60 and m = 60 it is 40, so U = 27 and only the 20 high one is a dash.
TEST(GlyvonMicrCorrection, LineHeightSplitsTheCharacters) {
    Nodes n(400, 100);
    LineInfo* l = n.line(30, 40, 60);
    const int heights[5] = {20, 30, 40, 50, 60};
    for (int i = 0; i < 5; ++i) n.add(l, 10 + 40 * i, 80 - heights[i], 30, heights[i], {0x2330}, {9000}, true);
    const SegImage v = n.img.view();
    const SegRect r{0, 0, n.img.width, n.img.height};
    micr_correct(n.h, &v, &r);
    std::vector<uint16_t> first;
    for (CharInfo* c : charsOf(l)) first.push_back(c->codes[0]);
    EXPECT_EQ(first, (std::vector<uint16_t>{0x2344, 0x2330, 0x2330, 0x2330, 0x2330}));
}

// ---- Candidate correction ----

const std::vector<uint16_t> kTable = {0x2124, 0x2125, 0x2126, 0x213C, 0x215D, 0x2330, 0x2331, 0x2332,
                                      0x2333, 0x2543, 0x2544, 0x3021};

TEST(GlyvonCandidateCorrection, EdgeList) {
    {  // a two-character class becomes two characters over the same rectangle
        Nodes n;
        n.codes(kTable);
        LineInfo* l = n.line(40, 44, 40);
        n.add(l, 10, 10, 30, 40, {0x2A31, 0x2331}, {9000, 5000});
        uint16_t codes[8], values[8];
        vodriocr_correctP(n.h, 0, 0x0100, codes, values);
        std::vector<CharInfo*> cs = charsOf(l);
        ASSERT_EQ(cs.size(), 2u);
        EXPECT_EQ(cs[0]->codes[0], 0x2331);
        EXPECT_EQ(cs[1]->codes[0], 0x2124);
        EXPECT_EQ(cs[1]->x, 10);
        EXPECT_EQ(cs[1]->width, 30);
    }
    {  // a 1 whose first value is above 6608 stays a 1
        Nodes n;
        n.codes(kTable);
        LineInfo* l = n.line(40, 44, 40);
        CharInfo* c = n.add(l, 4, 10, 20, 40, {0x2331, 0x2332}, {6609, 6000}, true);
        uint16_t codes[8], values[8];
        vodriocr_correctP(n.h, 0, 0x0100, codes, values);
        EXPECT_EQ(c->codes[0], 0x2331);
    }
    {  // a wide full stop is a dash when that is among its candidates
        Nodes n;
        n.codes(kTable);
        LineInfo* l = n.line(40, 44, 40);
        CharInfo* c = n.add(l, 10, 10, 30, 10, {0x2125, 0x2126, 0x213C}, {9000, 8000, 7000});
        uint16_t codes[8], values[8];
        vodriocr_correctP(n.h, 0, 0x0100, codes, values);
        EXPECT_EQ(c->codes[0], 0x213C);
        EXPECT_EQ(c->codes[2], 0x2125);
    }
    {  // a low, half-height katakana is its small form, followed by the large form
        Nodes n;
        n.codes(kTable);
        LineInfo* l = n.line(40, 44, 40);
        n.add(l, 10, 0, 30, 40, {0x3021}, {9000});
        CharInfo* c = n.add(l, 50, 20, 20, 20, {0x2544, 0x2333}, {8000, 100});
        uint16_t codes[8], values[8];
        vodriocr_correctP(n.h, 0, 0x0100, codes, values);
        EXPECT_EQ((std::vector<uint16_t>(c->codes, c->codes + 4)), (std::vector<uint16_t>{0x2543, 0x2544, 0x2333, 0}));
        EXPECT_EQ((std::vector<uint16_t>(c->values, c->values + 3)), (std::vector<uint16_t>{8000, 8000, 100}));
    }
    {  // vertical writing leaves proportions and small forms alone
        Nodes n(600, 600, 300, 1);
        n.codes(kTable);
        LineInfo* l = n.line(40, 44, 40);
        CharInfo* dot = n.add(l, 10, 10, 10, 30, {0x2125, 0x2126, 0x213C}, {9000, 8000, 7000});
        CharInfo* kana = n.add(l, 10, 60, 20, 20, {0x2544}, {8000});
        uint16_t codes[8], values[8];
        vodriocr_correctP(n.h, 1, 0x0100, codes, values);
        EXPECT_EQ(dot->codes[0], 0x2125);
        EXPECT_EQ(kana->codes[0], 0x2544);
        EXPECT_EQ(dot->x, 10);
        EXPECT_EQ(dot->y, 10);
        EXPECT_EQ(dot->width, 10);
    }
}

TEST(GlyvonCandidateCorrection, QuarterTurnsAreInverse) {
    Nodes n;
    LineInfo* l = n.line(40, 44, 40);
    n.add(l, 13, 27, 31, 9);
    vodriocr_rot_pos(l, 600);
    EXPECT_EQ((std::vector<int>{l->first_char->x, l->first_char->y, l->first_char->width, l->first_char->height}),
              (std::vector<int>{27, 600 - 13 - 31, 9, 31}));
    vodriocr_ret_pos(l, 600);
    EXPECT_EQ((std::vector<int>{l->first_char->x, l->first_char->y, l->first_char->width, l->first_char->height}),
              (std::vector<int>{13, 27, 31, 9}));
}

// The proportion rules on a line of pitch 40: each row swaps the first code with the first
// candidate of its target set, or leaves the list alone; the values stay in place.
TEST(GlyvonCandidateCorrection, ProportionRules) {
    struct Case {
        const char* what;
        int w, h;
        std::vector<uint16_t> codes, after;
    };
    const std::vector<Case> cases = {
        {"a tall full stop is a one", 8, 30, {0x2125, 0x2126, 0x2331}, {0x2331, 0x2126, 0x2125}},
        {"a small full stop stays", 8, 16, {0x2125, 0x2126, 0x2331}, {0x2125, 0x2126, 0x2331}},
        {"a large round mark is a zero", 30, 30, {0x212C, 0x2330}, {0x2330, 0x212C}},
        {"a small round mark stays", 16, 16, {0x212C, 0x2330}, {0x212C, 0x2330}},
        {"a tall dash is a one", 8, 30, {0x215D, 0x2125, 0x2331}, {0x2331, 0x2125, 0x215D}},
        {"a small round dash is a full stop", 10, 10, {0x215D, 0x2331, 0x2125}, {0x2125, 0x2331, 0x215D}},
        {"a wide dash stays", 30, 8, {0x215D, 0x2331, 0x2125}, {0x215D, 0x2331, 0x2125}},
        {"a small zero is a mark", 16, 16, {0x2330, 0x2123}, {0x2123, 0x2330}},
        {"a zero twice as tall as wide stays", 20, 40, {0x2330, 0x2123}, {0x2330, 0x2123}},
        {"a wide one is a long dash", 30, 8, {0x2331, 0x213C}, {0x213C, 0x2331}},
        {"a small round one is a stop", 10, 10, {0x2331, 0x2126}, {0x2126, 0x2331}},
        {"a tall letter I stays", 8, 30, {0x2349, 0x213C, 0x2125}, {0x2349, 0x213C, 0x2125}},
    };
    const std::vector<uint16_t> table = {0x2123, 0x2125, 0x2126, 0x212C, 0x213C, 0x215D,
                                         0x2330, 0x2331, 0x2349};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Nodes n;
        n.codes(table);
        LineInfo* l = n.line(40, 44, 40);
        CharInfo* c = n.add(l, 10, 10, k.w, k.h, k.codes, {9000, 8000, 7000});
        uint16_t codes[8], values[8];
        vodriocr_correctP(n.h, 0, 0x0100, codes, values);
        EXPECT_EQ(std::vector<uint16_t>(c->codes, c->codes + k.after.size()), k.after);
        const std::vector<uint16_t> values3 = {9000, 8000, 7000};
        EXPECT_EQ(std::vector<uint16_t>(c->values, c->values + k.after.size()),
                  std::vector<uint16_t>(values3.begin(), values3.begin() + long(k.after.size())));
    }
}

// A 1 at most 6608 with a 2 second is measured row by row: a glyph with wide top and foot rows and
// a thin middle is a 2 and takes the second value; a plain bar stays a 1.
TEST(GlyvonCandidateCorrection, AOneWithTheRowsOfATwoIsATwo) {
    struct Case {
        const char* what;
        bool twoShape;
        uint16_t value;
        std::vector<uint16_t> codes, values;
    };
    const std::vector<Case> cases = {
        {"two-shaped", true, 6608, {0x2332, 0x2331}, {6000, 6000}},
        {"two-shaped, read too well", true, 6609, {0x2331, 0x2332}, {6609, 6000}},
        {"a bar", false, 6608, {0x2331, 0x2332}, {6608, 6000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Nodes n;
        n.codes(kTable);
        LineInfo* l = n.line(40, 44, 40);
        // 20 x 30 at x = 4, over three image bytes.
        CharInfo* c = n.add(l, 4, 10, 20, 30, {0x2331, 0x2332}, {k.value, 6000});
        if (k.twoShape) {
            n.img.fill(4, 10, 20, 4);
            n.img.fill(12, 14, 2, 22);
            n.img.fill(4, 36, 20, 4);
        } else {
            n.img.fill(12, 10, 4, 30);
        }
        uint16_t codes[8], values[8];
        vodriocr_correctP(n.h, 0, 0x0100, codes, values);
        EXPECT_EQ(std::vector<uint16_t>(c->codes, c->codes + 2), k.codes);
        EXPECT_EQ(std::vector<uint16_t>(c->values, c->values + 2), k.values);
    }
}

// ---- Spaces and line feeds ----

TEST(GlyvonSpaces, GapsBracketsAndLineFeeds) {
    {  // gaps of exactly 2 g give 2 spaces; after a closing bracket the start distance counts
        Nodes n;
        LineInfo* l = n.line(10, 20, 20);
        n.add(l, 0, 0, 10, 20, {0x2330});
        CharInfo* second = n.add(l, 50, 0, 10, 20, {0x214B});
        CharInfo* third = n.add(l, 110, 0, 10, 20, {0x2330});
        EXPECT_EQ(vodriocr_addspcr(n.h->area, 0), 2 + 2 + 1);
        EXPECT_EQ(second->space_count, 2);
        EXPECT_EQ(third->space_count, (110 - 50) / 20 - 1);
        EXPECT_EQ(l->frame_line, 1);
    }
    {  // the pitch rule after a speck below a quarter of q, the quarter truncated: with q = 10 a
       // 2-pixel speck is not below it and the gap counts
        struct Case {
            int q, spaces;
        };
        for (const Case& k : {Case{10, (72 - 32) / 20}, Case{12, (72 - 30) / 20 - 1}}) {
            SCOPED_TRACE(k.q);
            Nodes n;
            LineInfo* l = n.line(k.q, 20, 20);
            n.add(l, 0, 0, 10, 20, {0x2330});
            n.add(l, 30, 10, 2, 2, {0x2125});
            CharInfo* after = n.add(l, 72, 0, 10, 20, {0x2330});
            vodriocr_addspcr(n.h->area, 0);
            EXPECT_EQ(after->space_count, k.spaces);
        }
    }
    {  // a gap of more than twice the typical one
        Nodes n;
        LineInfo* lines[4] = {n.line(10, 20, 20, 0), n.line(10, 20, 20, 30), n.line(10, 20, 20, 60),
                              n.line(10, 20, 20, 140)};
        for (LineInfo* l : lines) n.add(l, 0, l->pos, 10, 20);
        EXPECT_EQ(vodriocr_addspcr(n.h->area, 0), 3 + 1);
        EXPECT_EQ((std::vector<int>{lines[0]->frame_line, lines[1]->frame_line, lines[2]->frame_line,
                                    lines[3]->frame_line}),
                  (std::vector<int>{0, 0, 60 / 30 + 1, 1}));
    }
    {  // a short line ends its text
        Nodes n;
        LineInfo* a = n.line(10, 12, 20, 0);
        LineInfo* b = n.line(10, 12, 20, 30);
        n.add(a, 0, 0, 10, 20);
        for (int x = 0; x <= 200; x += 12) n.add(b, x, 30, 10, 20);
        vodriocr_addspcr(n.h->area, 0);
        EXPECT_EQ(a->frame_line, 1);
    }
    {  // no lines
        Nodes n;
        EXPECT_EQ(vodriocr_addspcr(n.h->area, 0), 0);
    }
}

// ---- Result output ----

struct Out {
    std::vector<uint32_t> storage;
    VodraOutput out;
    explicit Out(size_t bytes) : storage((bytes + 3) / 4 + 1), out{reinterpret_cast<uint8_t*>(storage.data()), 0, bytes} {}
    const uint8_t* bytes() const { return out.buffer; }
};

TEST(GlyvonResultOutput, EdgeList) {
    {  // 24 bytes hold the header only
        Nodes n;
        LineInfo* l = n.line(30, 40, 40);
        n.add(l, 10, 10, 30, 40, {0x2330}, {9000});
        Out o(24);
        EXPECT_EQ(vodriocr_out(&o.out, n.h->area, 0x0100), VODRA_INCOMPLETE);
        EXPECT_EQ(o.out.used, 0u);
        Out ok(24 + 16 + 56);
        EXPECT_EQ(vodriocr_out(&ok.out, n.h->area, 0x0100), VODRA_SUCCESS);
        EXPECT_EQ(ok.out.used, 96u);
        EXPECT_EQ(vodriocr_out(&ok.out, n.h->area, 0x0000), VODRA_BAD_ARGUMENT);
    }
    // Size values of two lines: 10 and 12 meet, 10 and 13 stay apart.
    struct Sizes {
        int a, b, za, zb;
    } sizes[] = {{10, 12, 13, 13}, {10, 13, 11, 15}};
    for (const Sizes& s : sizes) {
        Nodes n(600, 200, 136);
        LineInfo* la = n.line(30, 40, s.a, 0, s.a);
        LineInfo* lb = n.line(30, 40, s.b, 60, s.b);
        la->frame_line = lb->frame_line = 1;
        for (int k = 0; k < 3; ++k) n.add(la, 10 + 40 * k, 0, 20, s.a, {0x3021});
        for (int k = 0; k < 3; ++k) n.add(lb, 10 + 40 * k, 60, 20, s.b, {0x3021});
        Out o(4096);
        ASSERT_EQ(vodriocr_out(&o.out, n.h->area, 0x0100), 0);
        const auto r = glyvontest::parseResult(o.bytes());
        ASSERT_EQ(r.chars.size(), 6u);
        EXPECT_EQ(r.chars[0].size, s.za) << s.a << "/" << s.b;
        EXPECT_EQ(r.chars[3].size, s.zb) << s.a << "/" << s.b;
    }
    {  // an opening bracket widens a single line's block to the left by q / 2
        Nodes n;
        LineInfo* l = n.line(30, 40, 40);
        n.add(l, 100, 10, 20, 40, {0x214A});
        n.add(l, 140, 10, 30, 40, {0x3021});
        n.add(l, 180, 10, 30, 40, {0x3021});
        Out o(4096);
        ASSERT_EQ(vodriocr_out(&o.out, n.h->area, 0x0100), 0);
        const auto r = glyvontest::parseResult(o.bytes());
        EXPECT_EQ(r.left, 100 - 15);
        EXPECT_EQ(r.width, 110 + 15);
    }
    {  // two blanks before a character, and a doubtful character
        Nodes n;
        LineInfo* l = n.line(30, 40, 40);
        n.add(l, 10, 10, 30, 40, {0x2330, 0x2331}, {5000, 5000});
        CharInfo* after = n.add(l, 150, 12, 30, 38, {0x2331, 0x2330}, {9000, 100});
        after->space_count = 2;
        uint16_t codes[8], values[8];
        vodriocr_chkcand(n.h->area, codes, values);
        Out o(4096);
        ASSERT_EQ(vodriocr_out(&o.out, n.h->area, 0x0100), 0);
        const auto r = glyvontest::parseResult(o.bytes());
        ASSERT_EQ(r.chars.size(), 4u);
        EXPECT_EQ(r.lineRecords[0].elements, 4);
        EXPECT_EQ(r.chars[0].doubt, 10000);
        EXPECT_EQ(r.chars[3].doubt, 0);
        // G = 110 >= q k = 60: blanks start at 40 + (110 - 60) / 3 = 56, step q, over W = 150 - 56.
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(r.chars[size_t(i)].codes[0], 0x2121);
            EXPECT_EQ(r.chars[size_t(i)].values[0], 10000);
            EXPECT_EQ(r.chars[size_t(i)].codes[1], 0);
            EXPECT_EQ(r.chars[size_t(i)].doubt, 0);
            EXPECT_EQ(r.chars[size_t(i)].x, 56 + (i - 1) * (150 - 56) / 2);
            EXPECT_EQ(r.chars[size_t(i)].width, 30);
            EXPECT_EQ(r.chars[size_t(i)].y, 10);
            EXPECT_EQ(r.chars[size_t(i)].height, 40);
        }
    }
}

// Vertical writing: a line whose pitch is 60 to 82 % of its reference width is bold. When more
// than 30 % of the lines are, each passes its size on to its neighbours of a similar pitch; else
// a bold line's size grows by 10 / 7.
TEST(GlyvonResultOutput, BoldVerticalLines) {
    struct Line {
        int q, g, width;
    };
    struct Case {
        const char* what;
        std::vector<Line> lines;
        int z;                     // every line's size value
        std::vector<int> spacing;  // per line
        std::vector<int> bold;
    };
    const std::vector<Case> cases = {
        // Two of three bold: both take 40 * 100 / 300 = 13 and hand it to the third (q 32 within
        // 0.9 to 1.1 of 30); the run of 13s grows to 15. Spacings (40 - 30) * 7 / 10 = 7 and
        // (40 - 32) * 7 / 10 = 5, the group of equal sizes takes the smallest.
        {"most bold", {{30, 40, 40}, {30, 40, 40}, {32, 40, 30}}, 15, {5, 5, 5}, {1, 1, 1}},
        // One of four bold: its -13 becomes 13 * 10 / 7 = 18, the others' 40 * 136 / 300 = 18;
        // the run grows to 20. Spacings 21 and 10, all taking 10.
        {"few bold", {{30, 60, 40}, {50, 60, 40}, {50, 60, 40}, {50, 60, 40}}, 20, {10, 10, 10, 10}, {1, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Nodes n(600, 600, 300, 1);
        std::vector<LineInfo*> lines;
        for (size_t i = 0; i < k.lines.size(); ++i) {
            const Line& s = k.lines[i];
            const int right = 500 - 60 * int(i);
            LineInfo* l = n.line(s.q, s.g, 40, right, 40);
            for (int c = 0; c < 3; ++c) n.add(l, right - s.width, 10 + 40 * c, s.width, 30, {0x3021}, {9000, 100});
            lines.push_back(l);
        }
        Out o(4096);
        ASSERT_EQ(vodriocr_out(&o.out, n.h->area, 0x0100), 0);
        const auto r = glyvontest::parseResult(o.bytes());
        ASSERT_EQ(r.lineRecords.size(), k.lines.size());
        for (size_t i = 0; i < k.lines.size(); ++i) {
            EXPECT_EQ(r.chars[3 * i].size, k.z) << i;
            EXPECT_EQ(r.lineRecords[i].spacing, k.spacing[i]) << i;
            EXPECT_EQ(lines[i]->bold, k.bold[i]) << i;
        }
        EXPECT_EQ(r.distance, 60);
    }
}

// Two line feeds after a line add an empty line record; a buffer too small for the next line
// answers 31699 with the records written so far and the used size unchanged.
TEST(GlyvonResultOutput, LineFeedsAndAShortBuffer) {
    Nodes n(600, 400, 300);
    const int feeds[5] = {0, 2, 0, 1, 0};
    const int heights[5] = {40, 40, 30, 40, 40};
    for (int i = 0; i < 5; ++i) {
        LineInfo* l = n.line(30, 40, heights[i], 10 + 60 * i, heights[i]);
        l->frame_line = int16_t(feeds[i]);
        for (int c = 0; c < 3; ++c) n.add(l, 10 + 40 * c, 10 + 60 * i, 30, heights[i], {0x3021}, {9000, 100});
    }
    Out o(4096);
    ASSERT_EQ(vodriocr_out(&o.out, n.h->area, 0x0100), 0);
    EXPECT_EQ(o.out.used, 24u + 6 * 16 + 15 * 56);
    const auto r = glyvontest::parseResult(o.bytes());
    std::vector<int> elements, feed;
    for (const auto& l : r.lineRecords) {
        elements.push_back(l.elements);
        feed.push_back(l.feed);
    }
    EXPECT_EQ(elements, (std::vector<int>{3, 3, 0, 3, 3, 3}));
    EXPECT_EQ(feed, (std::vector<int>{0, 1, 1, 0, 1, 0}));
    // Sizes 18, 18, 13, 18, 18 give the runs 20, 20 / 15 / 20, 20; the third line then takes the
    // size of the line before its two-line stretch.
    for (size_t c = 0; c < r.chars.size(); ++c) EXPECT_EQ(r.chars[c].size, 20) << c;
    // Distances 60, 55, 65, 60 all fall in the top fifth of 65.
    EXPECT_EQ(r.distance, 60);

    // Room after an earlier block of 8 bytes for the header and the first line only.
    Out shortOne(8 + 24 + (16 + 3 * 56) + (2 * 16 + 3 * 56) - 1);
    shortOne.out.used = 8;
    EXPECT_EQ(vodriocr_out(&shortOne.out, n.h->area, 0x0100), VODRA_INCOMPLETE);
    EXPECT_EQ(shortOne.out.used, 8u);
    const auto part = glyvontest::parseResult(shortOne.bytes() + 8);
    EXPECT_EQ(part.lines, 1);
    EXPECT_EQ(part.lineRecords[0].elements, 3);
    EXPECT_EQ(part.left, 10);
    EXPECT_EQ(part.height, 280);
}

TEST(GlyvonResultOutput, IndentationSpacingAndNarrowBlanks) {
    {  // indentations 40 and 42 stay within g / 2 of each other and meet at 42; 90 starts a group
        Nodes n(800, 600, 300);
        const int xs[5] = {10, 50, 52, 100, 10}, blanks[5] = {0, 2, 1, 3, 0};
        for (int i = 0; i < 5; ++i) {
            LineInfo* l = n.line(30, 40, 40, 10 + 60 * i, 40);
            n.add(l, xs[i], 10 + 60 * i, 30, 40, {0x3021}, {9000, 100})->space_count = int16_t(blanks[i]);
            n.add(l, xs[i] + 200, 10 + 60 * i, 30, 40, {0x3021}, {9000, 100});
        }
        Out o(8192);
        ASSERT_EQ(vodriocr_out(&o.out, n.h->area, 0x0100), 0);
        const auto r = glyvontest::parseResult(o.bytes());
        std::vector<int> indentation, elements;
        for (const auto& l : r.lineRecords) {
            indentation.push_back(l.indentation);
            elements.push_back(l.elements);
        }
        EXPECT_EQ(indentation, (std::vector<int>{0, 42, 42, 90, 0}));
        EXPECT_EQ(elements, (std::vector<int>{2, 2, 2, 2, 2}));  // a first character's blanks are not written
    }
    {  // one line: z = (11 * 18 + 9) / 10 = 20, w = 10, spacing 40 capped at 60 - 10 * 300 / 72 = 19
        Nodes n(600, 200, 300);
        LineInfo* l = n.line(20, 60, 40, 10, 40);
        for (int c = 0; c < 3; ++c) n.add(l, 10 + 60 * c, 10, 20, 40, {0x3021}, {9000, 100});
        Out o(4096);
        ASSERT_EQ(vodriocr_out(&o.out, n.h->area, 0x0100), 0);
        EXPECT_EQ(glyvontest::parseResult(o.bytes()).lineRecords[0].spacing, 19);
    }
    {  // three blanks in a gap of 50 narrower than 3 q: they start at the character's end, 50 / 3
       // wide, over the band of both characters
        Nodes n(600, 200, 300);
        LineInfo* l = n.line(30, 40, 40, 10, 40);
        n.add(l, 10, 10, 30, 40, {0x3021}, {9000, 100});
        n.add(l, 90, 5, 30, 50, {0x3021}, {9000, 100})->space_count = 3;
        n.add(l, 130, 10, 30, 40, {0x3021}, {9000, 100});
        Out o(4096);
        ASSERT_EQ(vodriocr_out(&o.out, n.h->area, 0x0100), 0);
        const auto r = glyvontest::parseResult(o.bytes());
        ASSERT_EQ(r.chars.size(), 6u);
        for (int i = 0; i < 3; ++i) {
            const auto& b = r.chars[size_t(1 + i)];
            EXPECT_EQ((std::vector<int>{b.x, b.y, b.width, b.height, b.codes[0]}),
                      (std::vector<int>{40 + i * 50 / 3, 5, 16, 50, 0x2121}))
                << i;
        }
    }
}

// ---- Segmentation driver ----

struct Seg : Engine {
    BitImage img;
    std::vector<uint8_t> work;
    uint8_t direction = 0;
    explicit Seg(int w, int hh) : img(w, hh) {}
    int run(int flags = 0) {
        SegImage v = img.view();
        SegRect r{0, 0, img.width, img.height};
        SegFormat f{};
        f.direction = direction;
        f.candidate_count = 8;
        f.slant_division = f.divide_switch = f.adjust_switch = 255;
        f.pitch_mode = 255;
        SegSizes s{};
        EXPECT_EQ(OCRSeg_InitArea(h->area, &v, &r, &f, &s), 0);
        work.assign(OCRSeg_OpenWorkSize(&v), 0);
        SegBuffer b{work.data(), 0, work.size()};
        return vodriocr_seg(h->area, &b, flags);
    }
};

TEST(GlyvonSegmentationDriver, EmptyAndPrunedBlocks) {
    Seg blank(300, 80);
    EXPECT_EQ(blank.run(), VODRA_NO_CHARACTER);
    Seg small(300, 80);  // 10 pixels high at 300 dpi, below the pruning height of 16
    for (int x = 20; x < 200; x += 20) small.img.fill(x, 30, 8, 10);
    EXPECT_EQ(small.run(), VODRA_NO_CHARACTER);
    Seg text(300, 80);
    for (int x = 20; x < 200; x += 30) text.img.fill(x, 20, 18, 30);
    EXPECT_EQ(text.run(), VODRA_SUCCESS);
    EXPECT_EQ(lineCount(text.h->area), 1);
}

// Rules at both edges of the block as tall as the line: pieces of the border, dropped on request
// when the line has five pieces or more.
TEST(GlyvonSegmentationDriver, BorderPiecesGoOnlyFromLinesOfFivePieces) {
    struct Case {
        int characters, flags;
        bool kept, vertical;
    } cases[] = {{3, 1, false, false}, {3, 0, true, false}, {2, 1, true, false},
                 {3, 1, false, true},  {3, 0, true, true},  {2, 1, true, true}};
    for (const Case& c : cases) {
        // Rows: (along, across) is (x, y); columns: (y, x).
        Seg s(c.vertical ? 80 : 300, c.vertical ? 300 : 80);
        s.direction = c.vertical ? 1 : 0;
        auto fill = [&](int along, int across, int length, int thickness) {
            if (c.vertical) s.img.fill(across, along, thickness, length);
            else s.img.fill(along, across, length, thickness);
        };
        fill(0, 20, 4, 40);
        fill(296, 20, 4, 40);
        for (int i = 0; i < c.characters; ++i) fill(40 + 30 * i, 30, 18, 30);
        ASSERT_EQ(s.run(c.flags), VODRA_SUCCESS);
        ASSERT_EQ(lineCount(s.h->area), 1);
        LineInfo* l = OCRSetTopLine(s.h->area);
        std::vector<int> xs;
        for (CharInfo* ch : charsOf(l)) xs.push_back(c.vertical ? ch->y : ch->x);
        ASSERT_FALSE(xs.empty());
        if (c.kept) {
            EXPECT_EQ(xs.front(), 0) << c.characters << " characters, flags " << c.flags << " " << c.vertical;
            EXPECT_EQ(xs.back(), 296) << c.characters << " characters, flags " << c.flags << " " << c.vertical;
        } else {
            EXPECT_EQ(xs, (std::vector<int>{40, 70, 100})) << c.vertical;
            EXPECT_EQ(l->char_height, 30);
        }
    }
}

// A line of small marks just above a text line is marked by the pitch procedure and outlives the
// pruning of lines below the size threshold (16 at 300 dpi); without the text line under it, it goes.
TEST(GlyvonSegmentationDriver, MarkedSmallLinesOutliveThePruning) {
    for (bool under : {true, false}) {
        Seg s(300, 140);
        for (int x = 20; x < 200; x += 30) s.img.fill(x, 10, 18, 30);
        for (int x = 26; x < 180; x += 30) s.img.fill(x, 48, 8, 10);
        if (under)
            for (int x = 20; x < 200; x += 30) s.img.fill(x, 64, 18, 30);
        ASSERT_EQ(s.run(), VODRA_SUCCESS);
        std::vector<std::vector<int>> lines;
        for (LineInfo* l = OCRSetTopLine(s.h->area); l; l = l->next_line)
            lines.push_back({l->pos, l->char_height, l->join_mark});
        if (under)
            EXPECT_EQ(lines, (std::vector<std::vector<int>>{{10, 30, 0}, {48, 10, 2}, {64, 30, 0}}));
        else
            EXPECT_EQ(lines, (std::vector<std::vector<int>>{{10, 30, 0}}));
    }
}

TEST(GlyvonSegmentationDriver, FrameAndBoxFindersFindNoFrameInPlainText) {
    // Text without rules holds no frame and no box: both drivers answer 31649 after opening the
    // block; a block that cannot open answers 40045.
    Seg s(300, 80);
    for (int x = 20; x < 200; x += 30) s.img.fill(x, 20, 18, 30);
    SegImage v = s.img.view();
    SegRect r{0, 0, 300, 80};
    SegFormat f{};
    f.candidate_count = 8;
    SegSizes z{};
    ASSERT_EQ(OCRSeg_InitArea(s.h->area, &v, &r, &f, &z), 0);
    std::vector<uint8_t> work(OCRSeg_OpenWorkSize(&v));
    SegBuffer b{work.data(), 0, work.size()};
    EXPECT_EQ(vodriocr_seg_frame(s.h->area, &b, 0, 0, 0, 1, 1), VODRA_FRAME_NOT_FOUND);
    OCRSeg_CloseBlock(s.h->area);
    ASSERT_EQ(OCRSeg_InitArea(s.h->area, &v, &r, &f, &z), 0);
    EXPECT_EQ(vodriocr_seg_box(s.h->area, &b, nullptr, nullptr), VODRA_FRAME_NOT_FOUND);
    SegBuffer none{nullptr, 0, 0};
    EXPECT_EQ(vodriocr_seg_box(s.h->area, &none, nullptr, nullptr), VODRA_SEGMENTATION_FAILED);
}

TEST(GlyvonSegmentationDriver, CharacterRectanglesTightened) {
    {  // a one-pixel margin stays
        Seg s(200, 100);
        s.img.fill(21, 21, 18, 28);
        SegImage v = s.img.view();
        SegRect r{0, 0, 200, 100};
        SegFormat f{};
        f.candidate_count = 8;
        SegSizes z{};
        ASSERT_EQ(OCRSeg_InitArea(s.h->area, &v, &r, &f, &z), 0);
        LineInfo* l = ocrAddLastLine(s.h->area);
        CharInfo* c = OCRSeg_AddChar(l, 20, 20, 20, 30);
        vodriocr_get_char_rect(s.h->area, &v);
        EXPECT_EQ((std::vector<int>{c->x, c->y, c->width, c->height}), (std::vector<int>{20, 20, 20, 30}));
        // two-pixel margins go
        CharInfo* d = OCRSeg_AddChar(c, 60, 20, 24, 34);
        s.img.fill(62, 22, 20, 30);
        vodriocr_get_char_rect(s.h->area, &v);
        EXPECT_EQ((std::vector<int>{d->x, d->y, d->width, d->height}), (std::vector<int>{62, 22, 20, 30}));
    }
    {  // too large for the private copy: exactly the ink box
        Seg s(220, 1000);
        s.img.fill(15, 100, 150, 700);
        SegImage v = s.img.view();
        SegRect r{0, 0, 220, 1000};
        SegFormat f{};
        f.candidate_count = 8;
        SegSizes z{};
        ASSERT_EQ(OCRSeg_InitArea(s.h->area, &v, &r, &f, &z), 0);
        LineInfo* l = ocrAddLastLine(s.h->area);
        CharInfo* c = OCRSeg_AddChar(l, 0, 0, 210, 900);
        vodriocr_get_char_rect(s.h->area, &v);
        EXPECT_EQ((std::vector<int>{c->x, c->y, c->width, c->height}), (std::vector<int>{15, 100, 150, 700}));
    }
}

// One line of the pitch procedure's fixtures: position, thickness (= character size m), q, and
// three characters of that size along the line.
struct PitchLine {
    int pos, m, q;
};

LineInfo* pitchLine(Nodes& n, const PitchLine& pl, bool vertical) {
    LineInfo* l = n.line(pl.q, 0, pl.m, pl.pos, pl.m);
    for (int i = 0; i < 3; ++i) {
        const int along = 10 + 30 * i;
        if (vertical) n.add(l, pl.pos - pl.m + 1, along, pl.m, 20, {}, {}, true);
        else n.add(l, along, pl.pos, 20, pl.m, {}, {}, true);
    }
    return l;
}

std::vector<std::vector<int>> pitchResult(BlockInfo* a, bool vertical) {
    std::vector<std::vector<int>> v;
    for (LineInfo* l = OCRSetTopLine(a); l; l = l->next_line)
        v.push_back({l->pos, l->thickness, l->join_mark, int(charsOf(l).size()),
                     l->first_char ? (vertical ? l->first_char->width : l->first_char->height) : 0});
    return v;
}

TEST(GlyvonSegmentationDriver, PitchProcedureMarksAndJoinsFragmentLines) {
    struct Case {
        const char* what;
        bool vertical;
        std::vector<PitchLine> lines;
        std::vector<std::vector<int>> after;  // pos, thickness, state, characters, first one's size across
    } cases[] = {
        {"two lines: nothing marked", false, {{0, 10, 10}, {12, 30, 20}}, {{0, 10, 0, 3, 10}, {12, 30, 0, 3, 30}}},
        {"small top line over two text lines is marked", false, {{0, 10, 10}, {12, 30, 20}, {52, 30, 20}},
         {{0, 10, 2, 3, 10}, {12, 30, 0, 3, 30}, {52, 30, 0, 3, 30}}},
        {"small middle line closer to the next line is marked", false, {{0, 30, 20}, {38, 10, 10}, {50, 30, 20}},
         {{0, 30, 0, 3, 30}, {38, 10, 2, 3, 10}, {50, 30, 0, 3, 30}}},
        {"columns: small middle line marked", true, {{300, 30, 20}, {262, 10, 10}, {250, 30, 20}},
         {{300, 30, 0, 3, 30}, {262, 10, 2, 3, 10}, {250, 30, 0, 3, 30}}},
        {"lower part beyond the expected line: no join", false,
         {{0, 30, 20}, {40, 30, 20}, {80, 10, 20}, {120, 15, 20}},
         {{0, 30, 0, 3, 30}, {40, 30, 0, 3, 30}, {80, 10, 0, 3, 10}, {120, 15, 0, 3, 15}}},
        {"upper and lower part of the next line joined", false, {{0, 30, 20}, {40, 30, 20}, {80, 10, 20}, {95, 15, 20}},
         {{0, 30, 0, 3, 30}, {40, 30, 0, 3, 30}, {80, 30, 0, 3, 30}}},
        {"a small line just under the base is passed over and becomes state 1", false,
         {{0, 30, 20}, {40, 30, 20}, {72, 8, 10}, {80, 30, 20}},
         {{0, 30, 0, 3, 30}, {40, 30, 0, 3, 30}, {72, 8, 1, 3, 8}, {80, 30, 0, 3, 30}}},
        {"columns: the same join mirrored", true,
         {{300, 30, 20}, {260, 30, 20}, {220, 10, 20}, {205, 15, 20}},
         {{300, 30, 0, 3, 30}, {260, 30, 0, 3, 30}, {220, 30, 0, 3, 30}}},
    };
    for (const Case& c : cases) {
        Nodes n(400, 200, 300, c.vertical ? 1 : 0);
        SegImage v = n.img.view();
        std::vector<uint8_t> work(OCRSeg_OpenWorkSize(&v));
        SegBuffer b{work.data(), 0, work.size()};
        ASSERT_EQ(OCRSeg_OpenBlock(n.h->area, &b, 1), 0);
        for (const PitchLine& pl : c.lines) pitchLine(n, pl, c.vertical);
        if (c.vertical) v_linepitch(n.h->area);
        else h_linepitch(n.h->area);
        EXPECT_EQ(pitchResult(n.h->area, c.vertical), c.after) << c.what;
    }
}

// ---- The whole call ----

struct Call {
    OCR_ImageInfo image;
    OCR_RectInfo rect;
    std::vector<uint32_t> storage = std::vector<uint32_t>(500000 / 4);
    uint8_t* buffer = reinterpret_cast<uint8_t*>(storage.data());
    uint64_t size = 500000;
    uint64_t written = 77;
    uint16_t direction = 0, mode = 0x0110;
    int run(VodraHandle* h, const OCR_ImageInfo* im, const OCR_RectInfo* r, void* buf) {
        return Vodra_recognition(h, im, r, buf, size, &written, direction, mode, nullptr);
    }
    int run(VodraHandle* h) { return run(h, &image, &rect, buffer); }
};

mrlsynth::CodeLineImage line(const std::string& text, int dpi = 300) {
    mrlsynth::ImageSettings st;
    st.resolution = dpi;
    st.seed = 9;
    return mrlsynth::MakeCodeLineImage(Font::E13B, text, st);
}

TEST(GlyvonRecognitionCall, ArgumentsTable) {
    Engine e;
    auto im = line("0123456789");
    const std::vector<uint8_t> blank(im.data.size(), 0);
    struct Case {
        const char* name;
        std::function<void(Call&)> change;
        int expected;
        bool writtenCleared;
    } cases[] = {
        {"null image", [](Call& c) { c.image.pixels = nullptr; }, VODRA_BAD_IMAGE, false},
        {"row bytes 0", [](Call& c) { c.image.row_bytes = 0; }, VODRA_BAD_IMAGE, false},
        {"width 0", [](Call& c) { c.image.width = 0; }, VODRA_BAD_IMAGE, false},
        {"height 0", [](Call& c) { c.image.height = 0; }, VODRA_BAD_IMAGE, false},
        {"resolution 0", [](Call& c) { c.image.resolution = 0; }, VODRA_BAD_IMAGE, false},
        {"width above 8 x row bytes", [](Call& c) { c.image.width = 8 * c.image.row_bytes + 1; }, VODRA_BAD_IMAGE, false},
        {"size 0", [](Call& c) { c.size = 0; }, VODRA_BAD_ARGUMENT, false},
        {"misaligned buffer", [](Call& c) { c.buffer += 2; }, VODRA_MISALIGNED_BUFFER, false},
        {"mode 0x0000", [](Call& c) { c.mode = 0x0000; }, VODRA_BAD_ARGUMENT, false},
        {"mode 0x3100", [](Call& c) { c.mode = 0x3100; }, VODRA_BAD_ARGUMENT, false},
        {"mode 0x0300", [](Call& c) { c.mode = 0x0300; }, VODRA_BAD_ARGUMENT, false},
        {"mode 0x0010", [](Call& c) { c.mode = 0x0010; }, VODRA_BAD_ARGUMENT, false},
        {"direction 2", [](Call& c) { c.direction = 2; }, VODRA_BAD_ARGUMENT, false},
        {"buffer under 24 bytes", [](Call& c) { c.size = 20; }, VODRA_INCOMPLETE, true},
        {"buffer for the header only", [](Call& c) { c.size = 24; }, VODRA_INCOMPLETE, true},
        {"drop-out kind past the right edge", [](Call& c) { c.mode = 0x0130; c.rect.rect_w += 1; }, VODRA_BAD_ARGUMENT, true},
        {"drop-out kind", [](Call& c) { c.mode = 0x0130; }, VODRA_SUCCESS, false},
        {"rectangle outside the image", [](Call& c) { c.mode = 0x0100; c.rect.origin_x = c.image.width; }, VODRA_RECT_OUTSIDE, true},
        {"blank rectangle", [&](Call& c) { c.image.pixels = blank.data(); }, VODRA_NO_CHARACTER, true},
        {"fixed pitch", [](Call&) {}, VODRA_SUCCESS, false},
    };
    for (const Case& k : cases) {
        Call c;
        c.image = {im.data.data(), im.rowBytes, im.width, im.height, im.resolution};
        c.rect = {0, 0, im.width, im.height};
        k.change(c);
        EXPECT_EQ(c.run(e.h), k.expected) << k.name;
        if (k.expected == VODRA_SUCCESS) {
            EXPECT_GT(c.written, 24u) << k.name;
        } else {
            EXPECT_EQ(c.written, k.writtenCleared ? 0u : 77u) << k.name;
        }
    }
    Call c;
    c.image = {im.data.data(), im.rowBytes, im.width, im.height, im.resolution};
    c.rect = {0, 0, im.width, im.height};
    EXPECT_EQ(c.run(nullptr), VODRA_NULL_HANDLE);
    EXPECT_EQ(c.run(e.h, &c.image, nullptr, c.buffer), VODRA_BAD_ARGUMENT);
    EXPECT_EQ(c.run(e.h, &c.image, &c.rect, nullptr), VODRA_BAD_ARGUMENT);
    EXPECT_EQ(Vodra_recognition(e.h, &c.image, &c.rect, c.buffer, c.size, nullptr, 0, 0x0100, nullptr),
              VODRA_BAD_ARGUMENT);
    // The dictionary is still in use while the handle lives.
    EXPECT_EQ(Vodra_dic_term(&e.dic), VODRA_DIC_IN_USE);
}

TEST(GlyvonRecognitionCall, FiltersWorkOnACopy) {
    Engine e;
    for (uint16_t mode : {0x0100, 0x0110, 0x0120, 0x1100, 0x2100})
        for (int dpi : {240, 241, 300}) {
            auto im = line("0123456789", dpi);
            const std::vector<uint8_t> before = im.data;
            Call c;
            c.mode = mode;
            c.image = {im.data.data(), im.rowBytes, im.width, im.height, im.resolution};
            c.rect = {0, 0, im.width, im.height};
            EXPECT_EQ(c.run(e.h), VODRA_SUCCESS) << std::hex << mode << std::dec << " " << dpi;
            EXPECT_EQ(im.data, before) << std::hex << mode;
        }
}

// Which filter cleans the copy: a code line by its resolution (up to 240 dots per inch the
// clean-up, from 241 on the noise reduction), a drop-out field always by the noise reduction, any
// other line by its filter bit; the rows outside the rectangle stay white.
TEST(GlyvonRecognitionCall, TheCopyIsCleanedByKindResolutionAndFilterBit) {
    using Filter = int (*)(const FilterImage*, const RecRect*);
    struct Case {
        uint16_t mode;
        int dpi;
        Filter filter;
    } cases[] = {
        {0x0120, 240, o_clean_up},       {0x0120, 241, o_noise_reduction}, {0x0120, 100, o_clean_up},
        {0x1120, 240, o_clean_up},       {0x2120, 600, o_noise_reduction}, {0x0130, 200, o_noise_reduction},
        {0x1130, 300, o_noise_reduction}, {0x1100, 240, o_gyo_filter},     {0x2110, 241, o_check_filter},
    };
    const Filter all[] = {o_clean_up, o_noise_reduction, o_gyo_filter, o_check_filter};
    std::mt19937 rng(5);
    BitImage img = glyvontest::randomImage(rng, 203, 61, 30, 1);
    for (int i = 0; i < 6; ++i) img.fill(20 + 30 * i, 15, 12, 30);
    const OCR_RectInfo rect{9, 3, 181, 50};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.mode << std::dec << " at " << k.dpi);
        const OCR_ImageInfo image{img.bytes.data(), img.row_bytes, img.width, img.height, k.dpi};
        uint8_t* copy = nullptr;
        ASSERT_EQ(vodracall::filteredCopy(&image, &rect, k.mode, &copy), 0);
        const std::vector<uint8_t> got(copy, copy + img.bytes.size());
        delete[] copy;
        std::vector<std::vector<uint8_t>> by;
        for (Filter f : all) {
            std::vector<uint8_t> own(img.bytes.size(), 0);
            const size_t from = size_t(rect.origin_y) * size_t(img.row_bytes);
            const size_t rows = size_t(rect.rect_h) * size_t(img.row_bytes);
            std::copy(img.bytes.begin() + long(from), img.bytes.begin() + long(from + rows), own.begin() + long(from));
            const FilterImage fi{own.data(), img.row_bytes};
            const RecRect fr{rect.origin_x, rect.origin_y, rect.rect_w, rect.rect_h};
            ASSERT_EQ(f(&fi, &fr), 0);
            by.push_back(own);
        }
        const size_t which = size_t(std::find(std::begin(all), std::end(all), k.filter) - std::begin(all));
        EXPECT_EQ(got, by[which]);
        for (size_t j = 0; j < by.size(); ++j) {
            if (j != which) {
                EXPECT_NE(got, by[j]) << "filter " << j << " gives the same copy";
            }
        }
    }
}

// Four square blocks, too wide for any character of a MICR line: the line correction drops the
// first and the last of a row, and leaves a column alone.
TEST(GlyvonRecognitionCall, TheMicrCorrectionRunsOnRowsOnly) {
    Engine e;
    for (uint16_t direction : {0, 1}) {
        SCOPED_TRACE(direction ? "column" : "row");
        BitImage img(direction ? 80 : 300, direction ? 300 : 80);
        for (int i = 0; i < 4; ++i) {
            if (direction) img.fill(20, 20 + 60 * i, 30, 30);
            else img.fill(20 + 60 * i, 20, 30, 30);
        }
        Call c;
        c.direction = direction;
        c.image = {img.bytes.data(), img.row_bytes, img.width, img.height, img.resolution};
        c.rect = {0, 0, img.width, img.height};
        std::vector<size_t> counts;
        for (uint16_t mode : {0x0100, 0x0120}) {
            c.mode = mode;
            ASSERT_EQ(c.run(e.h), VODRA_SUCCESS);
            counts.push_back(glyvontest::parseResult(c.buffer).chars.size());
        }
        EXPECT_EQ(counts, (std::vector<size_t>{4, direction ? 4u : 2u}));
    }
}

TEST(GlyvonRecognitionCall, VerticalLinesComeOutInReadingOrder) {
    Engine e;
    mrlsynth::ImageSettings st;
    st.resolution = 300;
    st.seed = 9;
    st.vertical = true;
    const auto im = mrlsynth::MakeCodeLineImage(Font::E13B, "0123456789", st);
    Call c;
    c.direction = 1;
    c.mode = 0x0100;
    c.image = {im.data.data(), im.rowBytes, im.width, im.height, im.resolution};
    c.rect = {0, 0, im.width, im.height};
    ASSERT_EQ(c.run(e.h), VODRA_SUCCESS);
    const auto r = glyvontest::parseResult(c.buffer);
    std::vector<glyvontest::ResultChar> chars;
    for (const auto& ch : r.chars)
        if (ch.codes[0] != 0x2121) chars.push_back(ch);
    // Vertical writing: one column, its glyphs top to bottom, each over its own ink box.
    EXPECT_EQ(r.lines, 1);
    ASSERT_EQ(chars.size(), im.truth.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        const auto& t = im.truth[i];
        EXPECT_EQ((std::vector<int>{chars[i].x, chars[i].y, chars[i].width, chars[i].height}),
                  (std::vector<int>{t.x, t.y, t.width, t.height}))
            << i;
        EXPECT_GE(chars[i].size, 2);
    }
}

// The result block expected for a clean generated E-13B image, assembled from the glyphs' boxes,
// the line geometry the segmentation leaves in the area and the recogniser's own answers.
std::vector<uint8_t> expectedBlock(VodraHandle* h, const mrlsynth::CodeLineImage& im, size_t bytes) {
    std::vector<uint8_t> b(bytes, 0);
    auto put = [&](size_t at, int v) {
        b[at] = uint8_t(v & 0xFF);
        b[at + 1] = uint8_t((v >> 8) & 0xFF);
    };
    std::vector<LineInfo*> lines;
    for (LineInfo* l = OCRSetTopLine(h->area); l; l = l->next_line) lines.push_back(l);
    int left = 1 << 20, top = 1 << 20, right = 0, bottom = 0;
    for (const auto& g : im.truth) {
        left = std::min(left, g.x);
        top = std::min(top, g.y);
        right = std::max(right, g.x + g.width);
        bottom = std::max(bottom, g.y + g.height);
    }
    put(0, 4);
    put(2, int(lines.size()));
    if (lines.size() == 2) {
        const int c0 = lines[0]->pos + lines[0]->thickness / 2, c1 = lines[1]->pos + lines[1]->thickness / 2;
        put(4, c1 - c0);
    }
    put(6, left);
    put(8, top);
    put(10, right - left);
    put(12, bottom - top);
    put(14, 8);
    put(18, 0x0401);
    // Size value: the tallest glyph other than a 1, grown once for a code below the kanji rows and
    // once for the block.
    std::vector<int> z;
    for (LineInfo* l : lines) {
        int ref = 0;
        for (CharInfo* c = l->first_char; c; c = c->next_char)
            if (c->codes[0] != 0x2331) ref = std::max<int>(ref, c->height);
        int v = ref * 136 / im.resolution;
        v = v > 9 ? (11 * v + 5) / 10 : v + 2;
        z.push_back(v);
    }
    if (z.size() == 1) z[0] = (11 * z[0] + 9) / 10;
    else z[0] = z[1] = (11 * ((z[0] + z[1] + 1) / 2) + 9) / 10;
    size_t at = 24;
    size_t charAt = 24 + 16 * lines.size();
    std::vector<size_t> order;  // truth index of each character, in line order
    for (size_t i = 0; i < lines.size(); ++i) {
        LineInfo* l = lines[i];
        int n = 0;
        for (CharInfo* c = l->first_char; c; c = c->next_char) ++n;
        put(at, n);
        put(at + 2, lines.size() == 2 && i == 1 ? l->first_char->x - left : 0);
        int spacing = l->char_pitch - l->char_width;
        if (lines.size() == 1) {
            const int w = (z[0] + 1) / 2;
            spacing = std::min(spacing, std::max({l->char_pitch - w * im.resolution / 72,
                                                  (w - 12) * im.resolution / 720, 0}));
        }
        put(at + 4, spacing);
        b[at + 6] = 1;
        b[at + 7] = 1;
        at += 16;
    }
    if (lines.size() == 2) {
        const int s0 = glyvontest::s16(b.data(), 24 + 4), s1 = glyvontest::s16(b.data(), 40 + 4);
        const int g0 = lines[0]->char_pitch, g1 = lines[1]->char_pitch;
        if (g1 * 20 >= g0 * 17 && g1 * 20 <= g0 * 23) {
            put(24 + 4, std::min(s0, s1));
            put(40 + 4, std::min(s0, s1));
        }
    }
    const RecImage ri{im.data.data(), im.rowBytes};
    for (size_t i = 0; i < lines.size(); ++i)
        for (CharInfo* c = lines[i]->first_char; c; c = c->next_char) {
            uint16_t codes[8], values[8];
            RecRect r{c->x, c->y, c->width, c->height};
            EXPECT_EQ(orec_recognition(h->recogniser, &ri, &r, codes, values, 8), 0);
            put(charAt, c->x);
            put(charAt + 2, c->y);
            put(charAt + 4, c->width);
            put(charAt + 6, c->height);
            put(charAt + 10, 100);
            put(charAt + 12, z[i]);
            put(charAt + 16, values[0] == values[1] || values[0] < 3037 ? 10000 : 0);
            std::vector<uint16_t> seen;
            for (int k = 0; k < 8; ++k) {
                if (!codes[k] || std::count(seen.begin(), seen.end(), codes[k])) continue;
                put(charAt + 24 + 4 * seen.size(), codes[k]);
                put(charAt + 26 + 4 * seen.size(), values[k]);
                seen.push_back(codes[k]);
            }
            charAt += 56;
        }
    b.resize(charAt);
    return b;
}

mrlsynth::CodeLineImage stack(const mrlsynth::CodeLineImage& a, const mrlsynth::CodeLineImage& b, int shift) {
    mrlsynth::CodeLineImage s = a;
    s.height = a.height + b.height;
    s.data.resize(size_t(s.rowBytes) * size_t(s.height), 0);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x + shift < s.width && x < b.width; ++x)
            if (b.data[size_t(y) * size_t(b.rowBytes) + size_t(x / 8)] & (0x80 >> (x & 7))) {
                const int nx = x + shift;
                s.data[size_t(a.height + y) * size_t(s.rowBytes) + size_t(nx / 8)] |= uint8_t(0x80 >> (nx & 7));
            }
    for (auto g : b.truth) {
        g.y += a.height;
        g.x += shift;
        s.truth.push_back(g);
    }
    return s;
}

// A segmentation area with room for the nodes of one code line of two: the call still writes the
// first line and answers 31699, and the handle reads both lines with its own area afterwards.
TEST(GlyvonRecognitionCall, AnAreaThatFillsAfterTheFirstLineAnswersItAsIncomplete) {
    Engine e;
    const auto first = line("0123456789");
    const auto two = stack(first, line("0123456789"), 0);
    BlockInfo* own = e.h->area;
    e.h->area = OCRSeg_PrepareArea(OCRSeg_PrepareSize(2, 14, -1, 8));
    ASSERT_NE(e.h->area, nullptr);
    Call c;
    c.image = {two.data.data(), two.rowBytes, two.width, two.height, two.resolution};
    c.rect = {0, 0, two.width, two.height};
    const int rc = c.run(e.h);
    OCRSeg_FreeArea(e.h->area);
    e.h->area = own;
    ASSERT_EQ(rc, VODRA_INCOMPLETE);
    ASSERT_GT(c.written, 24u);
    const auto r = glyvontest::parseResult(c.buffer);
    EXPECT_EQ(r.lines, 1);
    ASSERT_EQ(r.chars.size(), first.truth.size());
    for (const auto& ch : r.chars) EXPECT_LT(ch.y + ch.height, first.height + 1);
    EXPECT_EQ(c.written, uint64_t(24 + 16 + 56 * r.chars.size()));

    Call whole;
    whole.image = c.image;
    whole.rect = c.rect;
    ASSERT_EQ(whole.run(e.h), VODRA_SUCCESS);
    EXPECT_EQ(glyvontest::parseResult(whole.buffer).lines, 2);
}

// The line callback runs while the handle's area holds the call's lines: a recognition or a
// release of that handle from inside it is refused, and the call answers as without the callback.
struct Reentry {
    VodraHandle* h = nullptr;
    const OCR_ImageInfo* image = nullptr;
    const OCR_RectInfo* rect = nullptr;
    std::vector<int> answers;
} reentry;

void reenter(int, int, int, int) {
    Reentry& r = reentry;
    std::vector<uint32_t> storage(100000 / 4);
    uint64_t written = 0;
    r.answers.push_back(
        Vodra_recognition(r.h, r.image, r.rect, storage.data(), 100000, &written, 0, 0x0110, nullptr));
    r.answers.push_back(
        Vodra_recognition_box(r.h, r.image, r.rect, storage.data(), 100000, &written, 0, 0x0100, nullptr));
    r.answers.push_back(Vodra_recognition_dropout(r.h, r.image, r.rect, storage.data(), 100000, &written, 0,
                                                  0x0100, 4, 160, 40, 0, nullptr));
    r.answers.push_back(Vodra_recognition_frame(r.h, r.image, r.rect, storage.data(), 100000, &written, 0, 0x0100,
                                                0, 0, nullptr));
    // Only once the calls above are refused: a release would leave the running call without its handle.
    if (std::count(r.answers.begin(), r.answers.end(), VODRA_BAD_ARGUMENT) == int(r.answers.size()))
        r.answers.push_back(Vodra_term(r.h));
}

TEST(GlyvonRecognitionCall, TheHandleIsNotUsedAgainFromInsideTheLineCallback) {
    Engine e;
    const auto outer = stack(line("0123456789"), line("0123"), 0);
    const auto other = line("98765432109876543210");
    const OCR_ImageInfo otherImage{other.data.data(), other.rowBytes, other.width, other.height, other.resolution};
    const OCR_RectInfo otherRect{0, 0, other.width, other.height};
    for (uint16_t mode : {0x0110, 0x0130}) {
        SCOPED_TRACE(testing::Message() << std::hex << mode);
        Call plain;
        plain.mode = mode;
        plain.image = {outer.data.data(), outer.rowBytes, outer.width, outer.height, outer.resolution};
        plain.rect = {0, 0, outer.width, outer.height};
        ASSERT_EQ(plain.run(e.h), VODRA_SUCCESS);
        reentry = Reentry{e.h, &otherImage, &otherRect, {}};
        Call c = plain;
        c.buffer = reinterpret_cast<uint8_t*>(c.storage.data());
        c.written = 77;
        EXPECT_EQ(Vodra_recognition(e.h, &c.image, &c.rect, c.buffer, c.size, &c.written, 0, mode, reenter),
                  VODRA_SUCCESS);
        ASSERT_FALSE(reentry.answers.empty());
        for (int a : reentry.answers) EXPECT_EQ(a, VODRA_BAD_ARGUMENT);
        ASSERT_EQ(c.written, plain.written);
        EXPECT_EQ(std::memcmp(c.buffer, plain.buffer, c.written), 0);
    }
}

TEST(GlyvonRecognitionCall, GoldenBlocks) {
    const std::string path = std::string(GLYVON_DRIVERS_DIR) + "/micr.jpd";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << "no trained dictionary in " << GLYVON_DRIVERS_DIR;
    }
    Engine e("micr.jpd");
    const auto one = line("0123456789");
    const auto two = stack(line("01234567890123456789"), line("0123456789"), 150);
    for (const auto* im : {&one, &two}) {
        Call c;
        c.image = {im->data.data(), im->rowBytes, im->width, im->height, im->resolution};
        c.rect = {0, 0, im->width, im->height};
        const std::vector<uint8_t> before = im->data;
        ASSERT_EQ(c.run(e.h), VODRA_SUCCESS);
        EXPECT_EQ(im->data, before);
        const std::vector<uint8_t> expected = expectedBlock(e.h, *im, c.size);
        ASSERT_EQ(c.written, expected.size());
        const auto differ = std::mismatch(expected.begin(), expected.end(), c.buffer);
        EXPECT_EQ(differ.first, expected.end()) << im->truth.size() << " glyphs, first difference at byte "
                                                << (differ.first - expected.begin());
        const auto r = glyvontest::parseResult(c.buffer);
        ASSERT_EQ(r.chars.size(), im->truth.size());
        for (size_t i = 0; i < r.chars.size(); ++i)
            EXPECT_EQ(r.chars[i].codes[0], mrlsynth::GlyphCode(im->truth[i].symbol)) << i;
        // A buffer one byte short of the block answers incomplete with nothing written.
        Call shortCall = c;
        shortCall.buffer = reinterpret_cast<uint8_t*>(shortCall.storage.data());
        shortCall.size = expected.size() - 1;
        EXPECT_EQ(shortCall.run(e.h), VODRA_INCOMPLETE);
        EXPECT_EQ(shortCall.written, 0u);
    }
}

} // namespace
