// The classifier's inner loops in every instruction set this processor runs, against the portable
// form on the same inputs, and the distances built on them against their 64-bit definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "GlyvonRec.h"

namespace {

std::vector<int16_t> randomVector(std::mt19937& rng, size_t n, int lo, int hi) {
    std::uniform_int_distribution<int> v(lo, hi);
    std::vector<int16_t> out(n);
    for (auto& x : out) x = int16_t(v(rng));
    return out;
}

struct Range {
    int lo, hi;
};
// Small values as features take them, values whose differences still fit 16 bits, and the full range.
constexpr Range kRanges[] = {{-400, 400}, {-16384, 16383}, {-32768, 32767}};
constexpr int kLengths[] = {1, 7, 8, 15, 16, 17, 24, 31, 32, 33, 48, 64, 100, 196, 1023, 1024, 1025};

TEST(GlyvonKernels, EveryFormAgreesWithThePortableOne) {
    const std::vector<RecKernels> sets = rec_kernel_sets();
    ASSERT_STREQ(sets.front().name, "portable");
    EXPECT_STREQ(rec_kernels().name, sets.back().name);
    std::mt19937 rng(63);
    for (const RecKernels& set : sets)
        for (Range range : kRanges)
            for (int n : kLengths)
                for (int k : {0, 1, 4, 6, 7, 64}) {
                    SCOPED_TRACE(testing::Message() << set.name << " n " << n << " k " << k << " range " << range.hi);
                    const auto x = randomVector(rng, size_t(n), range.lo, range.hi);
                    const auto m = randomVector(rng, size_t(n), range.lo, range.hi);
                    const auto axes = randomVector(rng, size_t(n) * size_t(k), -32768, 32767);
                    std::vector<int32_t> work(size_t(n), -1), expectedWork(size_t(n), -2);
                    std::vector<uint32_t> sums(size_t(k) + 1), expected(size_t(k) + 1);
                    ASSERT_TRUE(projection_sums_portable(x.data(), m.data(), axes.data(), k, n, expectedWork.data(),
                                                         expected.data()));
                    const bool fits = range.hi < 16384 && n <= 1024;
                    const bool taken = set.projectionSums(x.data(), m.data(), axes.data(), k, n, work.data(),
                                                          sums.data());
                    if (fits) {
                        EXPECT_TRUE(taken);
                    }
                    if (taken) {
                        EXPECT_EQ(sums, expected);
                        EXPECT_EQ(work, expectedWork);
                    }
                    EXPECT_EQ(set.cityBlock(x.data(), m.data(), n), city_block_distance(x.data(), m.data(), n));
                }
}

TEST(GlyvonKernels, DifferencesBeyondSixteenBitsAreLeftToThePortableForm) {
    const int16_t x[9] = {32767, 0, 0, 0, 0, 0, 0, 0, 0}, m[9] = {-32768, 0, 0, 0, 0, 0, 0, 0, 0};
    const int16_t tailX[9] = {0, 0, 0, 0, 0, 0, 0, 0, -32768}, tailM[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    const int16_t axis[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t work[9];
    uint32_t sums[2];
    for (const RecKernels& set : rec_kernel_sets()) {
        if (std::string(set.name) == "portable") continue;
        EXPECT_FALSE(set.projectionSums(x, m, axis, 1, 9, work, sums)) << set.name;
        EXPECT_FALSE(set.projectionSums(tailX, tailM, axis, 1, 9, work, sums)) << set.name;
    }
    // The distance still takes the whole difference.
    EXPECT_EQ(projection_distance_first(x, m, axis, 1, 9, work), int32_t(65535u * 65535u) / 1024 -
                                                                      int32_t((65535 / 1024) * (65535 / 1024)) / 1600);
    EXPECT_EQ(work[0], 65535);
}

TEST(GlyvonKernels, TransformAgreesWithThePortableOneWithAndWithoutTopBits) {
    std::mt19937 rng(64);
    for (const RecKernels& set : rec_kernel_sets())
        for (int dim : {1, 8, 15, 16, 24, 64, 196})
            for (Range range : {Range{0, 32767}, Range{-32768, 32767}})
                for (int rows : {64, 7, 1}) {
                    SCOPED_TRACE(testing::Message() << set.name << " dim " << dim << " range " << range.lo << " rows " << rows);
                    const auto matrix = randomVector(rng, size_t(rows) * size_t(dim), -32768, 32767);
                    const auto f = randomVector(rng, size_t(dim), range.lo, range.hi);
                    std::vector<int16_t> out(size_t(rows), 1), expected(size_t(rows), 2);
                    transform_portable(matrix.data(), f.data(), rows, dim, expected.data());
                    ASSERT_TRUE(set.transform(matrix.data(), f.data(), rows, dim, out.data()));
                    EXPECT_EQ(out, expected);
                }
}

TEST(GlyvonKernels, ResamplingAgreesWithThePortableOneOnEverySide) {
    std::mt19937 rng(66);
    const std::vector<RecKernels> sets = rec_kernel_sets();
    std::vector<int> sides;
    for (int n = 1; n <= 40; ++n) sides.push_back(n);
    for (int n : {49, 50, 98, 99, 100, 101, 150, 197, 198, 199, 255, 256, 257, 265, 266}) sides.push_back(n);
    for (int i = 0; i < 400; ++i) {
        const int h = sides[rng() % sides.size()], w = sides[rng() % sides.size()];
        const int pitch = w + int(rng() % 5);
        // Byte images of 0 and 1 as the extractor makes them, and full grey levels with runs of 255.
        const int top = i % 3 == 0 ? 1 : 255;
        std::vector<uint8_t> image(size_t(pitch) * size_t(h));
        for (auto& b : image) b = uint8_t(rng() % 4 == 0 ? top : rng() % unsigned(top + 1));
        std::vector<uint8_t> expected(99 * 99, 7);
        area_resample99_portable(image.data(), pitch, h, w, expected.data());
        for (const RecKernels& set : sets) {
            std::vector<uint8_t> got(99 * 99, 9);
            set.resample99(image.data(), pitch, h, w, got.data());
            EXPECT_EQ(got, expected) << set.name << " " << h << " x " << w << " pitch " << pitch;
        }
    }
    // All white and all black at the largest sides the float sums take and beyond.
    for (int n : {255, 256, 257, 266}) {
        std::vector<uint8_t> image(size_t(n) * size_t(n), 255), expected(99 * 99), got(99 * 99);
        area_resample99_portable(image.data(), n, n, n, expected.data());
        EXPECT_EQ(expected, std::vector<uint8_t>(99 * 99, 255));
        for (const RecKernels& set : sets) {
            set.resample99(image.data(), n, n, n, got.data());
            EXPECT_EQ(got, expected) << set.name << " " << n;
        }
    }
}

// The distances as 64-bit sums truncated at the end, the way they are defined: the squared length
// of x - r and the axes' projections t_j, each divided by 1024.
struct Definition {
    int32_t squares;
    std::vector<int32_t> t;
    Definition(const int16_t* x, const int16_t* r, const int16_t* a, int k, int n) : squares(0) {
        int64_t sum = 0;
        for (int i = 0; i < n; ++i) sum += int64_t(x[i] - r[i]) * (x[i] - r[i]);
        squares = int32_t(uint32_t(sum));
        for (int j = 0; j < k; ++j) {
            int64_t dot = 0;
            for (int i = 0; i < n; ++i) dot += int64_t(a[j * n + i]) * (x[i] - r[i]);
            t.push_back(int32_t(uint32_t(dot)) / 1024);
        }
    }
    int32_t first() const {
        int64_t projected = 0;
        for (int32_t tj : t) projected += int64_t(tj) * tj;
        return squares / 1024 - int32_t(uint32_t(projected)) / 1600;
    }
    int32_t modified(const int16_t* w) const {
        int64_t b = 0;
        for (size_t j = 0; j < t.size(); ++j) b += int64_t(w[j]) * int64_t(uint32_t(int64_t(t[j]) * t[j]) >> 10);
        return (squares >> 10) - (int32_t(uint32_t(b)) >> 10);
    }
};

TEST(GlyvonKernels, DistancesEqualTheirDefinitionAcrossAxisBlocks) {
    std::mt19937 rng(65);
    for (Range range : kRanges)
        for (int n : {3, 24, 64})
            for (int k : {0, 1, 6, 63, 64, 65, 130}) {
                SCOPED_TRACE(testing::Message() << "n " << n << " k " << k << " range " << range.hi);
                const auto x = randomVector(rng, size_t(n), range.lo, range.hi);
                const auto r = randomVector(rng, size_t(n), range.lo, range.hi);
                const auto a = randomVector(rng, size_t(n) * size_t(k), -32768, 32767);
                const auto w = randomVector(rng, size_t(k), -32768, 32767);
                std::vector<int32_t> work(static_cast<size_t>(n));
                const Definition definition(x.data(), r.data(), a.data(), k, n);
                EXPECT_EQ(projection_distance_first(x.data(), r.data(), a.data(), k, n, work.data()),
                          definition.first());
                EXPECT_EQ(modified_projection_distance(x.data(), r.data(), a.data(), w.data(), k, n, work.data()),
                          definition.modified(w.data()));
            }
}

} // namespace
