// Comb fields in a drop-out colour: only the text is in the image; the comb is placed, read and
// checked against the alignment asked for, and the caller's image is never written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../glyvon/GlyvonResult.h"
#include "FrameEngine.h"
#include "FrameForm.h"
#include "GlyvonFlow.h"
#include "MrlSynth/GlyphDictionary.h"
#include "MrlSynth/JpdWriter.h"

using namespace glyvonframes;
using mrlsynth::FormSettings;
using mrlsynth::MakeFormImage;

namespace {


constexpr int kCell = 36, kLeft = 40, kTop = 30;

// A field of ten 36-pixel cells from x = 40 with digits in the cells given (0-based), the rest empty.
mrlsynth::FormImage field(const std::string& text, const std::vector<std::vector<int>>& ink = {}) {
    FormSettings st;
    st.ink = ink;
    st.width = 440;
    st.height = 100;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ') st.digits.push_back({text[i], kLeft + int(i) * kCell + 6, kTop});
    return MakeFormImage({}, st);
}

struct DropCallArgs {
    OCR_ImageInfo image{};
    OCR_RectInfo rect{20, 10, 400, 80};
    std::vector<uint32_t> storage = std::vector<uint32_t>(100000 / 4);
    uint64_t written = 77;
    uint16_t mode = 0x0100;
    int n = 10, W = 360, H = 50;
    unsigned options = 0;
    explicit DropCallArgs(const mrlsynth::FormImage& f) { image = {f.data.data(), f.rowBytes, f.width, f.height, f.resolution}; }
    int run(VodraHandle* h) {
        return Vodra_recognition_dropout(h, &image, &rect, storage.data(), 100000, &written, 0, mode, n, W, H, options,
                                         nullptr);
    }
    glyvontest::Result result() const { return glyvontest::parseResult(reinterpret_cast<const uint8_t*>(storage.data())); }
};

TEST(DropoutField, ArgumentsAndTheEmptyField) {
    Engine e;
    const auto empty = field("");
    const uint64_t hash = hashBytes(empty.data);
    struct Case {
        const char* what;
        int n, W;
        unsigned options;
        uint16_t mode;
        int expected;
        int blanks;  // blank records written on success
    };
    const std::vector<Case> cases = {
        {"ten cells in 80 pixels", 10, 80, 1, 0x0100, VODRA_BAD_ARGUMENT, 0},
        {"ten cells in 90 pixels", 10, 90, 1, 0x0100, VODRA_NO_CHARACTER, 0},
        {"alignment 3", 10, 360, 3, 0x0100, VODRA_BAD_ARGUMENT, 0},
        {"an unknown option", 10, 360, 0x41, 0x0100, VODRA_BAD_ARGUMENT, 0},
        {"check filter", 10, 360, 1, 0x2100, VODRA_BAD_ARGUMENT, 0},
        {"no cells", 0, 360, 1, 0x0100, VODRA_BAD_ARGUMENT, 0},
        {"101 cells", 101, 1000, 1, 0x0100, VODRA_BAD_ARGUMENT, 0},
        {"empty, every cell filled", 10, 360, 0, 0x0100, VODRA_DROPOUT_EMPTY, 0},
        {"empty, right-aligned without blanks", 10, 360, 1, 0x0100, VODRA_NO_CHARACTER, 0},
        {"empty, left-aligned with blanks", 10, 360, 2 | 4, 0x0100, VODRA_SUCCESS, 10},
        {"empty, line filter first", 10, 360, 2 | 4, 0x1100, VODRA_SUCCESS, 10},
        {"empty, noise reduction first", 10, 360, 2 | 4 | 0x10, 0x0100, VODRA_SUCCESS, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DropCallArgs c(empty);
        c.n = k.n;
        c.W = k.W;
        c.options = k.options;
        c.mode = k.mode;
        EXPECT_EQ(c.run(e.h), k.expected);
        EXPECT_EQ(hashBytes(empty.data), hash);
        if (k.expected != VODRA_SUCCESS) continue;
        const auto r = c.result();
        ASSERT_EQ(r.chars.size(), size_t(k.blanks));
        for (const auto& ch : r.chars) {
            EXPECT_EQ(ch.codes[0], 0x2121);
            EXPECT_EQ(ch.values[0], 10000);
        }
    }
    DropCallArgs c(empty);
    EXPECT_EQ(Vodra_recognition_dropout(nullptr, &c.image, &c.rect, c.storage.data(), 100, &c.written, 0, 0x0100, 10,
                                        360, 50, 0, nullptr),
              VODRA_NULL_HANDLE);
}

TEST(DropoutField, BoxesAreCutAtTheRectangle) {
    CharInfo c{};
    c.node_type = SegNodeChar;
    c.x = 390;
    c.y = 5;
    c.width = 45;
    c.height = 40;
    const OCR_RectInfo r{20, 10, 400, 80};
    check_rect_size_for_get_circumscribed_rectangle(&c, &r);
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.width, c.height}), (std::vector<int>{390, 10, 30, 35}));
}

// Three 30-pixel cells from x = 100 (boundaries 99, 130, 160, 190, tolerance 10): each character
// is matched to the boundaries it crosses; a cell is marked empty only when the characters ran
// out before its left boundary, and a character right of the comb marks nothing.
TEST(DropoutField, CharactersAreMatchedToTheCombBoundaries) {
    constexpr uint8_t kStart = 0x40, kEnd = 0x02, kCrossLeft = 0x80, kCrossRight = 0x01, kEmpty = 0x04;
    struct Want {
        int start, right;
        uint8_t flags;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> chars;  // x, end
        std::vector<Want> cells;
    };
    const std::vector<Case> cases = {
        {"left-aligned, the last character starting left of its cell",
         {{102, 125}, {127, 150}},
         {{0, 124, kEnd}, {127, 0, kStart}, {0, 0, kEmpty}}},
        {"every cell filled, the last character starting left of its cell",
         {{102, 125}, {132, 155}, {158, 185}},
         {{0, 0, 0}, {0, 154, kEnd}, {158, 0, kStart}}},
        {"a speck right of the comb",
         {{102, 125}, {132, 155}, {162, 185}, {192, 196}},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"the last character ending just past the comb",
         {{102, 125}, {132, 155}, {162, 194}},
         {{0, 0, 0}, {0, 0, 0}, {0, 193, kEnd}}},
        {"a character across a boundary",
         {{102, 125}, {140, 175}},
         {{0, 0, 0}, {0, 0, kCrossRight}, {0, 0, kCrossLeft}}},
        {"the first character starting left of the comb",
         {{95, 125}},
         {{95, 0, kStart}, {0, 0, kEmpty}, {0, 0, kEmpty}}},
        {"the first character far left of the comb",
         {{80, 125}},
         {{0, 0, kCrossLeft}, {0, 0, kEmpty}, {0, 0, kEmpty}}},
    };
    const int bounds[] = {99, 130, 160, 190};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<int> xs, ends;
        for (auto [x, end] : k.chars) {
            xs.push_back(x);
            ends.push_back(end);
        }
        DropoutCell cells[3];
        dropout_match_cells(xs.data(), ends.data(), int(xs.size()), bounds, 3, 100, 90, 10, cells);
        for (int j = 0; j < 3; ++j) {
            SCOPED_TRACE(j);
            EXPECT_EQ(cells[j].left, bounds[j]);
            EXPECT_EQ(int(cells[j].flags), int(k.cells[size_t(j)].flags));
            if (cells[j].flags & kStart) {
                EXPECT_EQ(cells[j].start, k.cells[size_t(j)].start);
            }
            if (cells[j].flags & kEnd) {
                EXPECT_EQ(cells[j].right, k.cells[size_t(j)].right);
            }
        }
    }
}

TEST(DropoutField, AlignmentChecks) {
    Engine e;
    struct Case {
        const char* what;
        std::string text;
        unsigned options;
        int expected;
        std::vector<std::vector<int>> ink = {};
    };
    // A speck the comb is placed over but that reads as no character.
    const std::vector<std::vector<int>> speckInLastCell = {{kLeft + 9 * kCell + 14, kTop + 20, 5, 5}};
    const std::vector<Case> cases = {
        {"left-aligned with a gap", "11 1", 2, VODRA_DROPOUT_GAP},
        {"left-aligned with a gap, no contiguity check", "11 1", 2 | 8, VODRA_SUCCESS},
        {"left-aligned, the last cell outside the walk", "11       1", 2, VODRA_SUCCESS},
        {"right-aligned with a gap", "      1 11", 1, VODRA_DROPOUT_GAP},
        {"right-aligned", "       111", 1, VODRA_SUCCESS},
        {"right-aligned text short of the last cell", "111", 1, VODRA_DROPOUT_EMPTY, speckInLastCell},
        {"the same, no contiguity check", "111", 1 | 8, VODRA_DROPOUT_EMPTY, speckInLastCell},
        {"every cell filled", "1111111111", 0, VODRA_SUCCESS},
        {"left-aligned text starting in the third cell", "  1 1", 2 | 8, VODRA_DROPOUT_EMPTY},
        {"every cell asked, one empty", "11111 1111", 0, VODRA_DROPOUT_EMPTY},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto f = field(k.text, k.ink);
        const uint64_t hash = hashBytes(f.data);
        DropCallArgs c(f);
        c.options = k.options;
        EXPECT_EQ(c.run(e.h), k.expected);
        EXPECT_EQ(hashBytes(f.data), hash);
    }
}

TEST(DropoutField, DigitsInTheFieldReadRight) {
    const std::string path = std::string(GLYVON_DRIVERS_DIR) + "/micr.jpd";
    if (FILE* f = std::fopen(path.c_str(), "rb")) std::fclose(f);
    else GTEST_SKIP() << "no trained dictionary in " << GLYVON_DRIVERS_DIR;
    Engine e(true);
    struct Case {
        std::string text;
        unsigned options;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"0123456789", 0, "0123456789"},
        {"31415", 2, "31415"},
        {"31415", 2 | 4, "31415     "},
        {"     27182", 1, "27182"},
        {"4 2", 2 | 8, "42"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const auto f = field(k.text);
        const uint64_t hash = hashBytes(f.data);
        DropCallArgs c(f);
        c.options = k.options;
        ASSERT_EQ(c.run(e.h), VODRA_SUCCESS);
        EXPECT_EQ(hashBytes(f.data), hash);
        std::string read;
        for (const auto& ch : c.result().chars) {
            if (ch.codes[0] == 0x2121) read += ' ';
            else if (ch.codes[0] >= 0x2330 && ch.codes[0] <= 0x2339) read += char('0' + ch.codes[0] - 0x2330);
            else read += '?';
        }
        EXPECT_EQ(read, k.read);
    }
}

}  // namespace

namespace {

TEST(DropoutField, TheDropOutKindReadsFreeText) {
    const std::string path = std::string(GLYVON_DRIVERS_DIR) + "/micr.jpd";
    if (FILE* f = std::fopen(path.c_str(), "rb")) std::fclose(f);
    else GTEST_SKIP() << "no trained dictionary in " << GLYVON_DRIVERS_DIR;
    Engine e(true);
    const auto f = field("3141592653");
    const uint64_t hash = hashBytes(f.data);
    DropCallArgs c(f);
    ASSERT_EQ(Vodra_recognition(e.h, &c.image, &c.rect, c.storage.data(), 100000, &c.written, 0, 0x0130, nullptr),
              VODRA_SUCCESS);
    EXPECT_EQ(hashBytes(f.data), hash);
    std::string read;
    for (const auto& ch : c.result().chars)
        if (ch.codes[0] >= 0x2330 && ch.codes[0] <= 0x2339) read += char('0' + ch.codes[0] - 0x2330);
    EXPECT_EQ(read, "3141592653");
}

}  // namespace
