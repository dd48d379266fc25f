// The CCITT G4 coder: golden streams, libtiff decoding our strips, the guarded buffer and its retry.

#include "Binarization.h"
#include "G4.h"
#include "ImagingOracles.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace tolvan::test;
using tolvan::synth::BitonalDib;

namespace {

using Painter = std::function<bool(int x, int y)>;

Bytes Bitonal(int width, int height, const Painter& black) {
    std::vector<bool> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] = black(x, y);
    return BitonalDib(width, height, pixels);
}

Bytes Code(Bytes& dib, int capacity = -1) {
    if (capacity < 0)
        capacity = int(4 * HeaderOf(dib.data()).biSizeImage + 64);
    Bytes code(size_t(capacity) + 16, 0xAA);
    CG4 encoder;
    const int length = encoder.G4Comp(Dib(dib), code.data(), capacity);
    if (length < 1)
        return {};
    // Nothing is written past the code.
    for (size_t i = size_t(capacity); i < code.size(); ++i)
        EXPECT_EQ(code[i], 0xAA);
    code.resize(size_t(length));
    return code;
}

void ExpectLibtiffDecodes(Bytes& dib, const std::string& what) {
    const Bytes code = Code(dib);
    ASSERT_FALSE(code.empty()) << what;
    const auto& h = HeaderOf(dib.data());
    EXPECT_EQ(DecodeG4WithLibtiff(code.data(), int(code.size()), h.biWidth, h.biHeight), PixelsOfBitonalDib(dib.data()))
        << what;
}

} // namespace

TEST(G4Encoder, EightWhiteRowsCodeAsEightVerticalZerosAndTheEndOfBlock) {
    for (int width : {1, 8, 1712, 32767}) {
        Bytes dib = Bitonal(width, 8, [](int, int) { return false; });
        EXPECT_EQ(Code(dib), (Bytes{0xFF, 0x00, 0x10, 0x01})) << width;
    }
}

TEST(G4Encoder, OneBlackPixelCodesAsVerticalLeftOneThenVerticalZero) {
    Bytes dib = Bitonal(1, 1, [](int, int) { return true; });
    EXPECT_EQ(Code(dib), (Bytes{0x50, 0x01, 0x00, 0x10}));
}

TEST(G4Encoder, LibtiffDecodesOurStripsOfEveryKindOfPage) {
    std::mt19937 random(7);
    auto noise = [&](int width, int height) {
        std::vector<bool> black(size_t(width) * size_t(height));
        for (auto&& b : black)
            b = random() % 2 == 0;
        return BitonalDib(width, height, black);
    };
    struct Case {
        const char* what;
        Bytes dib;
    };
    std::vector<Case> cases;
    cases.push_back({"white", Bitonal(1712, 40, [](int, int) { return false; })});
    cases.push_back({"black", Bitonal(1712, 40, [](int, int) { return true; })});
    cases.push_back({"single pixel", Bitonal(300, 20, [](int x, int y) { return x == 123 && y == 7; })});
    cases.push_back({"checkerboard", Bitonal(333, 33, [](int x, int y) { return (x + y) % 2 == 0; })});
    cases.push_back({"1010 rows between white rows", Bitonal(256, 64, [](int x, int y) { return y % 2 == 0 && x % 2 == 0; })});
    cases.push_back({"random", noise(1712, 100)});
    cases.push_back({"vertical bars", Bitonal(1712, 30, [](int x, int) { return (x / 3) % 5 == 0; })});
    cases.push_back({"staircase", Bitonal(200, 200, [](int x, int y) { return x > y && x < y + 9; })});
    for (int width = 1; width <= 40; ++width)
        cases.push_back({"narrow random", noise(width, 13)});
    for (auto& c : cases)
        ExpectLibtiffDecodes(c.dib, c.what + std::string(" ") + std::to_string(HeaderOf(c.dib.data()).biWidth));
}

TEST(G4Encoder, TextLikePagesRoundTripThroughLibtiff) {
    const auto page = tolvan::synth::TextLikePage(1712, 800, 3);
    std::vector<bool> black(page.grey.size());
    for (size_t i = 0; i < black.size(); ++i)
        black[i] = page.grey[i] < 128;
    Bytes dib = BitonalDib(page.width, page.height, black);
    ExpectLibtiffDecodes(dib, "text-like page");
}

TEST(G4Encoder, LongRunsUseTheLargestMakeUpCodeFirst) {
    // Runs of both colours around the 2560 make-up code and its multiples, in horizontal mode.
    for (int run : {63, 64, 1727, 1728, 1791, 1792, 2559, 2560, 2561, 2600, 2623, 2624, 5119, 5120, 5200}) {
        for (int start : {0, 1, 77}) {
            Bytes dib = Bitonal(6000, 3, [&](int x, int y) {
                if (y == 1)
                    return x >= start && x < start + run;
                return y == 0 && x >= start + run + 5 && x < start + 2 * run + 5;
            });
            const std::string what = "run " + std::to_string(run) + " from " + std::to_string(start);
            ExpectLibtiffDecodes(dib, what);
            // A decoder takes make-up codes in any order; the bits show the order they were written in.
            EXPECT_EQ(Code(dib), EncodeG4WithLibtiff(dib.data())) << what;
        }
    }
}

TEST(G4Encoder, EveryRunLengthUpToTwoMakeUpCodesDecodes) {
    // One row per length: a black run of n after a white run of n.
    const int rows = 2 * 2560 + 70;
    Bytes dib = Bitonal(2 * rows + 2, rows, [](int x, int y) { return x >= y && x < 2 * y; });
    ExpectLibtiffDecodes(dib, "all run lengths");
}

TEST(G4Encoder, BitsPastTheLastPixelChangeNothing) {
    for (int width : {1, 7, 9, 30, 33, 1700}) {
        Bytes clean = Bitonal(width, 9, [](int x, int y) { return (x * 7 + y * 3) % 5 == 0; });
        Bytes dirty = clean;
        const int rowBytes = (width + 31) / 32 * 4;
        for (int y = 0; y < 9; ++y)
            for (int x = width; x < rowBytes * 8; ++x)
                if ((x + y) % 3 != 0)
                    dirty[48 + size_t(y * rowBytes + x / 8)] ^= uint8_t(0x80 >> (x % 8));
        EXPECT_EQ(Code(clean), Code(dirty)) << width;
    }
}

TEST(G4Encoder, TheLastPartlyFilledByteIsCountedWithZeroBits) {
    // 1x1 black: 28 bits of code, so the fourth byte holds four code bits and four zero bits.
    Bytes dib = Bitonal(1, 1, [](int, int) { return true; });
    const Bytes code = Code(dib);
    ASSERT_EQ(code.size(), 4u);
    EXPECT_EQ(code[3] & 0x0F, 0);
}

TEST(G4Encoder, RefusesPicturesItCannotCode) {
    Bytes code(64);
    CG4 encoder;
    EXPECT_EQ(encoder.G4Comp(nullptr, code.data(), 64), -1);
    Bytes dib = Bitonal(8, 8, [](int, int) { return false; });
    EXPECT_EQ(encoder.G4Comp(Dib(dib), nullptr, 64), -1);
    // Positions are 16-bit: wider or taller pictures are refused, not wrapped.
    for (auto [width, height] : {std::pair{32768, 1}, std::pair{1, 32768}, std::pair{0, 1}, std::pair{1, 0}}) {
        Bytes header = Bitonal(1, 1, [](int, int) { return false; });
        auto& h = *reinterpret_cast<tagBITMAPINFOHEADER*>(header.data());
        h.biWidth = width;
        h.biHeight = height;
        EXPECT_EQ(encoder.G4Comp(Dib(header), code.data(), 64), -1) << width << "x" << height;
    }
    Owned out;
    Bytes wide = Bitonal(1, 1, [](int, int) { return false; });
    reinterpret_cast<tagBITMAPINFOHEADER*>(wide.data())->biWidth = 40000;
    EXPECT_EQ(G4Compression2(Dib(wide), out.out()), -1);
    EXPECT_EQ(out.get(), nullptr);
    reinterpret_cast<tagBITMAPINFOHEADER*>(wide.data())->biWidth = 0;
    EXPECT_EQ(G4Compression2(Dib(wide), out.out()), -5);
}

TEST(G4Encoder, ADensePageThatOutgrowsFourTimesItsSizeCodesThroughTheRetry) {
    // Rows of alternating pixels between white rows, the top row dense, need 8199 bytes: a little over
    // four bits per pixel.
    Bytes dib = Bitonal(256, 64, [](int x, int y) { return y % 2 == 1 && x % 2 == 0; });
    const int capacity = int(4 * HeaderOf(dib.data()).biSizeImage);
    Bytes code(size_t(capacity) + 16, 0xAA);
    CG4 encoder;
    EXPECT_EQ(encoder.G4Comp(Dib(dib), code.data(), capacity), -1);
    EXPECT_TRUE(encoder.outputTooSmall());
    for (size_t i = size_t(capacity); i < code.size(); ++i)
        ASSERT_EQ(code[i], 0xAA) << "written past the capacity at " << i;

    Owned out;
    const int length = G4Compression2(Dib(dib), out.out());
    ASSERT_EQ(length, 8199);
    EXPECT_EQ(DecodeG4WithLibtiff(out.get(), length, 256, 64), PixelsOfBitonalDib(dib.data()));
}

// The row distance comes from the image size: one shorter than a row's bytes would read the last row
// past the end of the pixels, so the DIB is refused before anything is coded.
TEST(G4Encoder, AnImageSizeTooSmallForItsRowsIsRefused) {
    const Bytes padded = Bitonal(40, 10, [](int x, int y) { return x == y; });
    for (uint32_t rowDistance : {4u, 5u}) {
        // Header, palette and exactly the pixel bytes the header claims.
        Bytes dib(padded.begin(), padded.begin() + 48);
        reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data())->biSizeImage = 10 * rowDistance;
        dib.resize(48 + 10 * rowDistance, 0xFF);
        Owned out;
        const int length = G4Compression2(Dib(dib), out.out());
        if (rowDistance < 5) {
            EXPECT_EQ(length, -1);
            EXPECT_EQ(out.get(), nullptr);
        } else {
            EXPECT_GT(length, 0) << "packed rows of exactly their bytes";
        }
    }
}

TEST(G4Encoder, AnImageSizeOfZeroTakesPaddedRows) {
    Bytes dib = Bitonal(40, 10, [](int x, int y) { return x == y; });
    reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data())->biSizeImage = 0;
    Owned out;
    const int length = G4Compression2(Dib(dib), out.out());
    ASSERT_GT(length, 0);
    EXPECT_EQ(DecodeG4WithLibtiff(out.get(), length, 40, 10), PixelsOfBitonalDib(dib.data()));
}
