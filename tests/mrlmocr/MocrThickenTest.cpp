// The thickening of bilevel code-line pictures, in each way the processor can run it, against the
// passes bit by bit as they are defined: the whole memory as one bit stream, ANDed with each
// neighbour as the pass found it (the first byte has no left test, the last no right test), then
// lone pixels cleared line by line in order.
#include "MocrImage.h"
#include "MrlSynth/CodeLineImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int BitOf(const Bytes& p, size_t i) { return (p[i / 8] >> (7 - i % 8)) & 1; }
void ClearBit(Bytes& p, size_t i) { p[i / 8] = static_cast<uint8_t>(p[i / 8] & ~(0x80 >> (i % 8))); }

void BitShiftByBits(Bytes& p) {
    const size_t bits = p.size() * 8;
    const Bytes found = p;
    for (size_t i = 8; i < bits; ++i)
        if (BitOf(found, i - 1) == 0)
            ClearBit(p, i);
    const Bytes first = p;
    for (size_t i = 0; i + 8 < bits; ++i)
        if (BitOf(first, i + 1) == 0)
            ClearBit(p, i);
}

void OseroByBits(Bytes& p, long width, long stride) {
    for (size_t line = 0; line < p.size() / static_cast<size_t>(stride); ++line) {
        const size_t start = line * static_cast<size_t>(stride) * 8;
        for (long x = 1; x <= width - 2; ++x)
            if (BitOf(p, start + x - 1) == 0 && BitOf(p, start + x + 1) == 0)
                ClearBit(p, start + x);
    }
}

Bytes RandomBytes(size_t size, int density, std::mt19937& random) {
    // density: the share of 1-bits in percent; 0 and 100 give uniform memory.
    Bytes bytes(size);
    std::uniform_int_distribution<int> percent(0, 99);
    for (uint8_t& b : bytes)
        for (int bit = 0; bit < 8; ++bit)
            if (percent(random) < density)
                b = static_cast<uint8_t>(b | (0x80 >> bit));
    return bytes;
}

std::vector<mocrbits::Path> Paths() {
    std::vector<mocrbits::Path> paths;
    for (mocrbits::Path path : {mocrbits::Path::kPortable, mocrbits::Path::kSse2, mocrbits::Path::kAvx2})
        if (mocrbits::Available(path))
            paths.push_back(path);
    return paths;
}

const char* Name(mocrbits::Path path) {
    return path == mocrbits::Path::kAvx2 ? "avx2" : path == mocrbits::Path::kSse2 ? "sse2" : "portable";
}

// Every width up to 80 and wide odd ones, short and taller pictures, up to 16 passes (several at
// once and in turns), sparse, even and dense memory, in every way the machine runs.
TEST(Thickening, EveryWayGivesTheBytesOfThePassesBitByBit) {
    std::mt19937 random(20261228);
    std::vector<long> widths;
    for (long w = 1; w <= 80; ++w)
        widths.push_back(w);
    for (long w : {127L, 129L, 255L, 257L, 511L, 1001L, 2437L})
        widths.push_back(w);
    int cases = 0;
    for (long width : widths) {
        const std::vector<long> heights = width <= 80 ? std::vector<long>{1, 2, 3, 9} : std::vector<long>{1, 7};
        for (long height : heights) {
            const long stride = CMocrImage::StrideOf(width, 1, 1);
            const size_t size = static_cast<size_t>(stride * height);
            for (int density : {0, 10, 50, 90, 97, 100}) {
                const Bytes source = RandomBytes(size, density, random);
                Bytes expected = source;
                for (int passes = 0; passes <= 16; ++passes) {
                    if (passes > 0)
                        BitShiftByBits(expected);
                    if (passes > 9 && passes != 16 && width > 80)
                        continue;
                    Bytes thick = expected;
                    OseroByBits(thick, width, stride);
                    for (mocrbits::Path path : Paths()) {
                        Bytes got = source;
                        mocrbits::BitShifts(got.data(), got.size(), passes, path);
                        ASSERT_EQ(got, expected) << Name(path) << ": " << passes << " passes over " << width << " x "
                                                 << height << ", " << density << " % set";
                        mocrbits::Osero(got.data(), width, height, stride, path);
                        ASSERT_EQ(got, thick) << Name(path) << ": lone pixels after " << passes << " passes over "
                                              << width << " x " << height << ", " << density << " % set";
                        ++cases;
                    }
                    // The image's own thickening, in the processor's best way.
                    CMocrImage image;
                    image.Create(width, height, 1, 1, 300, nullptr);
                    std::copy(source.begin(), source.end(), image.GetImagePtr());
                    image.Fat(passes);
                    ASSERT_EQ(Bytes(image.GetImagePtr(), image.GetImagePtr() + image.GetImageSize()), thick)
                        << "Fat(" << passes << ") over " << width << " x " << height << ", " << density << " % set";
                }
            }
        }
    }
    EXPECT_GT(cases, 10000);
}

// The pass one at a time agrees with the same rule, and inverting flips every byte, padding included.
TEST(Thickening, OnePassAndInversionFollowTheRule) {
    std::mt19937 random(7);
    for (long width : {1L, 8L, 31L, 33L, 63L, 65L, 200L, 2437L}) {
        for (long height : {1L, 2L, 5L}) {
            CMocrImage image;
            image.Create(width, height, 1, 1, 300, nullptr);
            const Bytes source = RandomBytes(image.GetImageSize(), 80, random);
            std::copy(source.begin(), source.end(), image.GetImagePtr());
            image.Inverse();
            Bytes expected = source;
            for (uint8_t& b : expected)
                b = static_cast<uint8_t>(~b);
            ASSERT_EQ(Bytes(image.GetImagePtr(), image.GetImagePtr() + image.GetImageSize()), expected) << width;
            image.BitShift();
            BitShiftByBits(expected);
            ASSERT_EQ(Bytes(image.GetImagePtr(), image.GetImagePtr() + image.GetImageSize()), expected) << width;
            image.Osero();
            OseroByBits(expected, width, image.GetStride());
            ASSERT_EQ(Bytes(image.GetImagePtr(), image.GetImagePtr() + image.GetImageSize()), expected) << width;
        }
    }
}

// A printed CMC-7 line at 300 and 200 dpi, prepared the way the decoder does it, gives the picture
// the page generator's own thickening gives.
TEST(Thickening, PrintedLinesComeOutAsTheGeneratorThickensThem) {
    for (int resolution : {300, 200}) {
        mrlsynth::ImageSettings settings;
        settings.resolution = resolution;
        settings.blur = 0.5;
        settings.seed = 5;
        const std::string text = micrmodel::RandomText(micrmodel::Font::CMC7, 65, 5);
        mrlsynth::CodeLineImage picture = mrlsynth::MakeCodeLineImage(micrmodel::Font::CMC7, text, settings);
        ASSERT_EQ(picture.bits, 1);
        CMocrImage image;
        image.Create(picture.width, picture.height, 1, 1, resolution, nullptr);
        const size_t lineBytes = static_cast<size_t>(picture.width + 7) / 8;
        for (int y = 0; y < picture.height; ++y)
            std::copy_n(picture.data.data() + static_cast<size_t>(y) * picture.rowBytes, lineBytes,
                        image.GetImagePtr() + static_cast<size_t>(picture.height - 1 - y) * image.GetStride());
        image.Inverse();
        image.Fat(mrlsynth::DecoderThickeningPasses(resolution));
        image.Inverse();
        mrlsynth::ThickenLikeTheDecoder(picture, mrlsynth::DecoderThickeningPasses(resolution));
        for (int y = 0; y < picture.height; ++y) {
            const uint8_t* want = picture.data.data() + static_cast<size_t>(y) * picture.rowBytes;
            const uint8_t* got = image.GetImagePtr() + static_cast<size_t>(picture.height - 1 - y) * image.GetStride();
            ASSERT_EQ(Bytes(got, got + lineBytes), Bytes(want, want + lineBytes)) << resolution << " dpi, row " << y;
        }
    }
}

} // namespace
