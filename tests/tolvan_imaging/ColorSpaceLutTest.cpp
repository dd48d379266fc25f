// The colour noise filter's two process-wide tables: made once when four threads use them first at
// the same moment, and read while other threads fill them.

#include "ColorSpaces.h"
#include "ImagingOracles.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

using namespace tolvan::test;

TEST(ColorSpaceLut, FirstUseFromFourThreadsMakesEachTableOnce) {
    ASSERT_EQ(RGB2YCbCrLUT.load(), nullptr);
    ASSERT_EQ(YCbCr2RGBLUT.load(), nullptr);
    constexpr int kThreads = 4;
    std::vector<tolvan::synth::Picture> pictures;
    for (int i = 0; i < kThreads; ++i)
        pictures.push_back(tolvan::synth::ColourNoise(48, 32, 30, uint32_t(i + 1)));
    std::vector<Bytes> results(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    std::vector<TColorSpaceLUTEntry*> seen(kThreads);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            Bytes dib = tolvan::synth::ColourDib(pictures[size_t(i)]);
            start.arrive_and_wait();
            EXPECT_EQ(NoiseFilter(Dib(dib), 5, 30, 10), 0);
            seen[size_t(i)] = RGB2YCbCrLUT.load();
            results[size_t(i)] = dib;
        });
    for (auto& t : threads)
        t.join();
    ASSERT_NE(RGB2YCbCrLUT.load(), nullptr);
    ASSERT_NE(YCbCr2RGBLUT.load(), nullptr);
    for (TColorSpaceLUTEntry* table : seen)
        EXPECT_EQ(table, RGB2YCbCrLUT.load());
    // The same results as one thread at a time through the filled tables.
    for (int i = 0; i < kThreads; ++i) {
        Bytes dib = tolvan::synth::ColourDib(pictures[size_t(i)]);
        ASSERT_EQ(NoiseFilter(Dib(dib), 5, 30, 10), 0);
        EXPECT_EQ(dib, results[size_t(i)]) << i;
    }
}

TEST(ColorSpaceLut, ThreadsShareOneTableWhileFillingIt) {
    TColorSpaceLUTEntry* table = CreateColorSpaceLUT();
    ASSERT_NE(table, nullptr);
    const auto picture = tolvan::synth::ColourNoise(64, 64, 60, 3);
    Bytes expected(picture.bgr.size());
    ConvertColorSpace(picture.bgr.data(), 3, 64 * 3, expected.data(), 3, 64 * 3, 64, 64, ColorSpaceConverterBGR2YCbCr,
                      nullptr);
    std::vector<std::thread> threads;
    std::vector<Bytes> outputs(4, Bytes(picture.bgr.size()));
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            ConvertColorSpace(picture.bgr.data(), 3, 64 * 3, outputs[size_t(i)].data(), 3, 64 * 3, 64, 64,
                              ColorSpaceConverterBGR2YCbCr, table);
        });
    for (auto& t : threads)
        t.join();
    for (const Bytes& out : outputs)
        EXPECT_EQ(out, expected);
    ReleaseColorSpaceLUT(table);
}
