// The dark-pixel test of colour images and the integer square root.
#include "Cmc7Reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

TEST(PixelUtilitiesTest, AColourPixelIsDarkBelowGrey128) {
    struct Case {
        uint8_t r, g, b;
        int dark;
    } cases[] = {{0, 0, 0, 1}, {255, 255, 255, 0}, {128, 128, 128, 0}, {127, 127, 127, 1}, {255, 0, 0, 1}, {0, 255, 0, 0}};
    for (const Case& c : cases) {
        // The pixel at (1, 1) of a 2 x 2 image.
        uint8_t image[12] = {255, 255, 255, 255, 255, 255, 255, 255, 255, c.r, c.g, c.b};
        EXPECT_EQ(ColorCheckPoint(1, 1, 2, image), c.dark) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    }
    uint8_t image[3] = {0, 0, 0};
    EXPECT_EQ(ColorCheckPoint(0, 0, 1, image), 1);
    EXPECT_EQ(ColorCheckPoint(-1, 0, 1, image), 0);
    EXPECT_EQ(ColorCheckPoint(1, 0, 1, image), 0);
    EXPECT_EQ(ColorCheckPoint(0, 0, 1, nullptr), 0);
}

bool IsRoot(int64_t n, int32_t r) {
    using i128 = __int128;
    return r >= 0 && i128(r) * r <= n && (i128(r) + 1) * (i128(r) + 1) > n;
}

TEST(PixelUtilitiesTest, IntsqrtIsTheLargestRootWhoseSquareDoesNotExceedTheArgument) {
    struct Case {
        int64_t n;
        int32_t root;
    } cases[] = {{0, 0}, {-1, 0}, {INT64_MIN, 0}, {1, 1}, {2, 1}, {15, 3}, {16, 4}, {24, 4}, {25, 5},
                 {(int64_t(1) << 62) - 1, INT32_MAX}, {int64_t(1) << 62, INT32_MAX}, {INT64_MAX, INT32_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(intsqrt(c.n), c.root) << int64_t(c.n);
    for (int64_t k = 1; k <= 100000; ++k)
        for (int64_t n : {k * k - 1, k * k, k * k + 1})
            ASSERT_TRUE(IsRoot(n, intsqrt(n))) << n;
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000000; ++i) {
        const int64_t n = int64_t(random() >> (2 + random() % 60));
        ASSERT_TRUE(IsRoot(n, intsqrt(n))) << n;
    }
    // Perfect squares near the top of the range.
    for (int64_t k = (int64_t(1) << 31) - 1000; k < (int64_t(1) << 31); ++k)
        ASSERT_EQ(intsqrt(k * k), k);
}

} // namespace
