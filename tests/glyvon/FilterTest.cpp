// Noise filters on small drawn rectangles; bits outside the rectangle never change.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "GlyvonFilter.h"

namespace {

// A 4-byte-wide image with the rectangle (3, 2, w, h); its outside is filled with a pattern.
struct Canvas {
    static constexpr int kRowBytes = 6, kRows = 40, kX = 3, kY = 2;
    std::vector<uint8_t> bits = std::vector<uint8_t>(kRowBytes * kRows);
    int w, h;
    Canvas(const std::vector<std::string>& rows, uint32_t outside = 0xA5) : w(int(rows[0].size())), h(int(rows.size())) {
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(outside * (i + 1));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, rows[size_t(y)][size_t(x)] == '#');
    }
    void set(int x, int y, bool black) {
        int bit = kX + x;
        uint8_t& b = bits[size_t((kY + y) * kRowBytes + bit / 8)];
        b = black ? uint8_t(b | (0x80 >> (bit % 8))) : uint8_t(b & ~(0x80 >> (bit % 8)));
    }
    bool get(int x, int y) const {
        int bit = kX + x;
        return bits[size_t((kY + y) * kRowBytes + bit / 8)] & (0x80 >> (bit % 8));
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> r(size_t(h), std::string(size_t(w), '.'));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (get(x, y)) r[size_t(y)][size_t(x)] = '#';
        return r;
    }
    int ink() const {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += get(x, y);
        return n;
    }
    int run(int (*filter)(const FilterImage*, const RecRect*)) {
        FilterImage image{bits.data(), kRowBytes};
        RecRect rect{kX, kY, w, h};
        std::vector<uint8_t> before = bits;
        int rc = filter(&image, &rect);
        // Every bit outside the rectangle as it was.
        for (int y = 0; y < kRows; ++y)
            for (int bit = 0; bit < kRowBytes * 8; ++bit) {
                bool inside = y >= kY && y < kY + h && bit >= kX && bit < kX + w;
                auto mask = uint8_t(0x80 >> (bit % 8));
                if (!inside) {
                    EXPECT_EQ(bits[size_t(y * kRowBytes + bit / 8)] & mask, before[size_t(y * kRowBytes + bit / 8)] & mask);
                }
            }
        return rc;
    }
};

using Filter = int (*)(const FilterImage*, const RecRect*);

TEST(GlyvonFilters, TooSmallRectanglesStayUnchanged) {
    const std::pair<Filter, int> filters[] = {{o_gyo_filter, 1}, {o_clean_up, 1}, {o_check_filter, 3},
                                              {o_noise_reduction, 1}, {o_noise_reduction_thin, 1},
                                              {o_remove_isolated_image, 1}};
    for (auto [f, min_w] : filters) {
        Canvas row({"#.##.#"});
        EXPECT_EQ(row.run(f), 0);
        EXPECT_EQ(row.rows(), (std::vector<std::string>{"#.##.#"}));
        std::vector<std::string> narrow(5, std::string(size_t(min_w), '#'));
        Canvas c(narrow);
        EXPECT_EQ(c.run(f), 0);
        EXPECT_EQ(c.rows(), narrow);
        EXPECT_EQ(f(nullptr, nullptr), 0);
    }
}

TEST(GlyvonFilters, MajoritySmoothing) {
    Canvas c({"........", "...#....", "........", ".#####..", ".##.##..", ".#####..", "........"});
    EXPECT_EQ(c.run(o_gyo_filter), 0);
    std::vector<std::string> r = c.rows();
    EXPECT_FALSE(c.get(3, 1));  // isolated pixel gone
    EXPECT_TRUE(c.get(3, 4));   // hole filled
    Canvas full(std::vector<std::string>(6, std::string(7, '#')));
    full.run(o_gyo_filter);
    EXPECT_FALSE(full.get(0, 0));
    EXPECT_FALSE(full.get(6, 0));
    EXPECT_FALSE(full.get(0, 5));
    EXPECT_FALSE(full.get(6, 5));
    EXPECT_TRUE(full.get(3, 0)); // edge rule: 6 of 6
    EXPECT_EQ(full.ink(), 42 - 4);
}

TEST(GlyvonFilters, ThinLinesAndOpening) {
    // A 1-pixel vertical line is erased by the clean-up.
    std::vector<std::string> line(9, std::string("....#....."));
    Canvas c(line);
    c.run(o_clean_up);
    EXPECT_EQ(c.ink(), 0);
    // Opening erases a 2-pixel line and keeps a 5 x 5 square.
    Canvas o({"..........##...", "..........##...", "..#####...##...", "..#####...##...", "..#####...##...",
              "..#####...##...", "..#####...##...", "..........##...", "..........##..."});
    o.run(o_noise_reduction);
    EXPECT_EQ(o.ink(), 25);
    for (int y = 2; y < 7; ++y)
        for (int x = 2; x < 7; ++x) EXPECT_TRUE(o.get(x, y));
    // Erosion alone leaves the square's 3 x 3 core.
    Canvas e({".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."});
    e.run(o_noise_reduction_thin);
    EXPECT_EQ(e.ink(), 9);
    // At the rectangle's edge the clipped neighbours do not erode.
    Canvas edge(std::vector<std::string>(3, std::string(3, '#')));
    edge.run(o_noise_reduction_thin);
    EXPECT_EQ(edge.ink(), 9);
}

TEST(GlyvonFilters, StrokeFilling) {
    // A gap of 3 pixels in a horizontal stroke 3 rows thick is closed.
    Canvas c({"............", "..###...###.", "..###...###.", "..###...###.", "............"});
    c.run(o_check_filter);
    for (int x = 2; x < 11; ++x) EXPECT_TRUE(c.get(x, 2)) << x;
}

TEST(GlyvonFilters, LargestPieceKept) {
    // Blobs of 30 (5 x 6) and 10 (2 x 5) pixels.
    std::vector<std::string> rows(8, std::string(14, '.'));
    for (int y = 1; y < 7; ++y)
        for (int x = 1; x < 6; ++x) rows[size_t(y)][size_t(x)] = '#';
    for (int y = 1; y < 6; ++y)
        for (int x = 9; x < 11; ++x) rows[size_t(y)][size_t(x)] = '#';
    Canvas c(rows);
    c.run(o_remove_isolated_image);
    EXPECT_EQ(c.ink(), 30);
    EXPECT_TRUE(c.get(1, 1));
    EXPECT_FALSE(c.get(9, 1));
    // 25 separate dots: one stays.
    std::vector<std::string> dots(10, std::string(10, '.'));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) dots[size_t(2 * y)][size_t(2 * x)] = '#';
    Canvas d(dots);
    d.run(o_remove_isolated_image);
    EXPECT_EQ(d.ink(), 1);
    // Labels run out on the specks above the largest piece (12 pixels, at the bottom) while its top
    // is labelled: it is still the one kept, whole.
    Canvas many({"..##..###......#.", "#.........#.#...#", "...##.#.#.##.....", "..#......##.#...#",
                 "#......#......#.#", ".#.#.#........#..", ".................", "......##..#..##..",
                 "..#.#............", "..##.#...#..#...#", "##..#.###........"});
    many.run(o_remove_isolated_image);
    EXPECT_EQ(many.rows(), (std::vector<std::string>{
                               ".................", ".................", ".................", ".................",
                               ".................", ".................", ".................", ".................",
                               "..#.#............", "..##.#...#.......", "##..#.###........"}));
    // A U joins two labels at its bottom: one piece, kept whole.
    Canvas u({"#...#", "#...#", "#...#", "#####", ".....", "...#."});
    u.run(o_remove_isolated_image);
    EXPECT_EQ(u.ink(), 11);
    Canvas empty(std::vector<std::string>(4, std::string(4, '.')));
    EXPECT_EQ(empty.run(o_remove_isolated_image), 0);
    EXPECT_EQ(empty.ink(), 0);
}

// Random pictures through every filter: outside bits kept (checked in run), and the opening never
// adds ink that the input lacked.
TEST(GlyvonFilters, RandomPictures) {
    std::mt19937 rng(3);
    for (int i = 0; i < 200; ++i) {
        int w = 2 + int(rng() % 40), h = 2 + int(rng() % 30);
        std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
        for (auto& r : rows)
            for (char& ch : r) ch = rng() % 3 == 0 ? '#' : '.';
        for (Filter f : {o_gyo_filter, o_clean_up, o_check_filter, o_noise_reduction, o_noise_reduction_thin,
                         o_remove_isolated_image}) {
            Canvas c(rows, uint32_t(rng()));
            ASSERT_EQ(c.run(f), 0);
            if (f == o_noise_reduction || f == o_noise_reduction_thin || f == o_remove_isolated_image)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (c.get(x, y)) {
                            EXPECT_EQ(rows[size_t(y)][size_t(x)], '#');
                        }
        }
    }
}

// Random pictures of any number of pieces: the one kept is the largest 8-connected piece, whole,
// found by a flood fill (pictures whose largest size is shared are skipped).
TEST(GlyvonFilters, LargestPieceEqualsAFloodFill) {
    std::mt19937 rng(124);
    int tested = 0;
    for (int i = 0; i < 3000; ++i) {
        const int w = 2 + int(rng() % 30), h = 2 + int(rng() % 30);
        const unsigned density = 1 + rng() % 5;
        std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
        for (auto& r : rows)
            for (char& ch : r) ch = rng() % 12 < density ? '#' : '.';
        std::vector<int> piece(size_t(w * h), -1), sizes;
        for (int start = 0; start < w * h; ++start) {
            if (rows[size_t(start / w)][size_t(start % w)] != '#' || piece[size_t(start)] >= 0) continue;
            std::vector<int> stack = {start};
            piece[size_t(start)] = int(sizes.size());
            int size = 0;
            while (!stack.empty()) {
                const int p = stack.back();
                stack.pop_back();
                ++size;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = p % w + dx, y = p / w + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h || rows[size_t(y)][size_t(x)] != '#') continue;
                        if (piece[size_t(y * w + x)] < 0) {
                            piece[size_t(y * w + x)] = piece[size_t(start)];
                            stack.push_back(y * w + x);
                        }
                    }
            }
            sizes.push_back(size);
        }
        if (sizes.empty()) continue;
        const int largest = int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
        if (std::count(sizes.begin(), sizes.end(), sizes[size_t(largest)]) > 1) continue;
        std::vector<std::string> want(size_t(h), std::string(size_t(w), '.'));
        for (int p = 0; p < w * h; ++p)
            if (piece[size_t(p)] == largest) want[size_t(p / w)][size_t(p % w)] = '#';
        Canvas c(rows, uint32_t(rng()));
        ASSERT_EQ(c.run(o_remove_isolated_image), 0);
        EXPECT_EQ(c.rows(), want) << "picture " << i << ", " << sizes.size() << " pieces";
        ++tested;
    }
    EXPECT_GT(tested, 1000);
}

} // namespace
