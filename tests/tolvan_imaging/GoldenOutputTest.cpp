// Exact outputs of the binarisation, spot filter and G4 entry points on fixed pages: faster forms of
// these routines must keep every bit.

#include "Binarization.h"
#include "Digest.h"
#include "ImagingOracles.h"
#include "OsTestSupport.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace tolvan::test;
using tolvan::synth::GreyPicture;

namespace {

using pellix::test::Digest;

// A low-contrast text page with a slow shading and noise over it, so that every level and speed matters.
GreyPicture ShadedPage(int width, int height, uint32_t seed) {
    GreyPicture page = tolvan::synth::TextLikePage(width, height, seed);
    uint32_t state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            const int shade = (x * 60) / width + (y * 30) / height;
            const int v = 90 + int(page.at(x, y)) * 110 / 255 - shade + int((state >> 27) & 15) - 7;
            page.at(x, y) = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    return page;
}

struct Case {
    int width;
    int height;
    uint32_t seed;
    int level;
    unsigned int speed;
    int spotSize; // 0: no spot filter
};

} // namespace

TEST(GoldenOutput, BinarisedAndCodedPagesKeepTheirExactBits) {
    const Case cases[] = {
        {1712, 400, 11, 5, 4, 0},      {1712, 400, 11, 5, 4, 5},   {1601, 333, 7, 1, 0, 0},
        {1601, 333, 7, 9, 9, 3},       {999, 257, 3, 3, 6, 0},     {999, 257, 3, 7, 0x102, 0},
        {1712, 400, 11, 5, 0x104, 5},  {37, 19, 5, 2, 0x109, 0},   {8, 1, 9, 6, 1, 0},
    };
    // Bitonal DIB and G4 code of each case, as the code stood when these were recorded.
    const uint64_t expected[][2] = {
        {0x9b9b0a5826a2762bULL, 0x99c4190ca6f08b49ULL}, {0xe68339a3ae9b3667ULL, 0xb89e89c863b306b4ULL},
        {0x6762fe197356a641ULL, 0x85555046496afb4eULL}, {0xad69129a51ee837eULL, 0x0dc4372e31ba4030ULL},
        {0x6e4c7f6d6d1ef756ULL, 0xa1f5c0892b364007ULL}, {0xbc90056a9cc6a193ULL, 0x7d4b1a106d6e2d21ULL},
        {0x35a0913a39e02dc5ULL, 0x49f52e1d740d8e58ULL}, {0xec185f352c736488ULL, 0x48a8b2558029b55fULL},
        {0x262e88613c0092ebULL, 0x110debb989153609ULL},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const GreyPicture page = ShadedPage(c.width, c.height, c.seed);
        Bytes source = tolvan::synth::GreyDib(page);
        Bytes bitonal(48 + size_t((c.width + 31) / 32 * 4) * size_t(c.height), 0xAA);
        const int written = Binarization(Dib(source), bitonal.data(), c.level, c.speed, true, false);
        ASSERT_EQ(written, int(bitonal.size())) << i;
        if (c.spotSize != 0)
            SaltNPepperFilter(Dib(bitonal), c.spotSize);
        Bytes grey = tolvan::synth::GreyDib(page);
        Owned code;
        const int length = G4Compression(Dib(grey), code.out(), c.level, c.speed, c.spotSize != 0, c.spotSize);
        ASSERT_GT(length, 0) << i;
        const uint64_t got[2] = {Digest(bitonal.data(), bitonal.size()), Digest(code.get(), size_t(length))};
        EXPECT_EQ(got[0], expected[i][0]) << i;
        EXPECT_EQ(got[1], expected[i][1]) << i;
    }
}

TEST(GoldenOutput, ThresholdRoutinesKeepTheirExactBytes) {
    const GreyPicture page = ShadedPage(701, 123, 17);
    const int stride = 704;
    Bytes source(size_t(stride) * 123, 0);
    for (int y = 0; y < 123; ++y)
        for (int x = 0; x < 701; ++x)
            source[size_t(y) * stride + size_t(x)] = page.at(x, y);
    struct Run {
        int routine; // 0 bits, 1 bits both ways, 2 bytes, 3 bytes from column 50
        int shift;
        int level;
    };
    const Run runs[] = {{0, 3, 4}, {1, 5, 8}, {2, 2, 2}, {3, 7, 6}, {1, 9, 3}};
    const uint64_t expected[] = {0x6e74ebc6ddb40835ULL, 0x17ca213e69e69e47ULL, 0x9728a4f8abd46908ULL,
                                 0xea4f6be8facba154ULL, 0xc8a5c90ac5231db0ULL};
    for (size_t i = 0; i < std::size(runs); ++i) {
        const Run& r = runs[i];
        const int targetStride = r.routine <= 1 ? 96 : 712;
        Bytes target(size_t(targetStride) * 123, 0x5A);
        switch (r.routine) {
        case 0: DynamicThresh(source.data(), target.data(), stride, 701, 123, targetStride, r.shift, r.level); break;
        case 1: DynamicThreshFull(source.data(), target.data(), stride, 701, 123, targetStride, r.shift, r.level); break;
        case 2: DynamicThreshByte(source.data(), target.data(), stride, 701, 123, targetStride, r.shift, r.level); break;
        default:
            DynamicThreshByte2(source.data(), target.data(), stride, 701, 50, 123, targetStride, r.shift, r.level);
            break;
        }
        const uint64_t got = Digest(target.data(), target.size());
        EXPECT_EQ(got, expected[i]) << i;
    }
}
