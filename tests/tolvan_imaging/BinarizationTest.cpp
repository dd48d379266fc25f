// Binarisation with the smoothed background threshold, the spot filter and the G4 entry points.

#include "Binarization.h"
#include "ImagingOracles.h"
#include "OsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvan::test;
using tolvan::synth::GreyPicture;

namespace {

struct Binarised {
    int result = 0;
    BitonalPixels pixels;
    Bytes dib;
};

Binarised Binarise(const GreyPicture& picture, int level, unsigned int speed) {
    Bytes source = tolvan::synth::GreyDib(picture);
    Binarised out;
    out.dib.assign(48 + size_t((picture.width + 31) / 32 * 4) * size_t(picture.height), 0);
    out.result = Binarization(Dib(source), out.dib.data(), level, speed, true, false);
    if (out.result > 0)
        out.pixels = PixelsOfBitonalDib(out.dib.data());
    return out;
}

int CountBlack(const BitonalPixels& p, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += p.black[size_t(y) * size_t(p.width) + size_t(x)] ? 1 : 0;
    return n;
}

Bytes BitonalWith(int width, int height, std::initializer_list<std::pair<int, int>> black) {
    std::vector<bool> pixels(size_t(width) * size_t(height));
    for (auto [x, y] : black)
        pixels[size_t(y) * size_t(width) + size_t(x)] = true;
    return tolvan::synth::BitonalDib(width, height, pixels);
}

} // namespace

TEST(Binarization, AUniformImageIsWhiteAtEveryLevelAndSpeed) {
    for (int value : {0, 1, 128, 254, 255})
        for (int level = 1; level <= 9; ++level)
            for (unsigned int shift = 0; shift <= 9; ++shift)
                for (unsigned int both : {0u, 0x100u}) {
                    const Binarised b = Binarise(GreyPicture(37, 11, uint8_t(value)), level, shift | both);
                    ASSERT_EQ(b.result, 48 + 8 * 11);
                    ASSERT_EQ(CountBlack(b.pixels, 0, 37, 0, 11), 0)
                        << value << " level " << level << " speed " << (shift | both);
                }
}

TEST(Binarization, ASlowBackgroundKeepsABlackBarWhileAFastOneFollowsIt) {
    GreyPicture page(400, 40, 255);
    for (int y = 0; y < 40; ++y)
        for (int x = 150; x < 250; ++x)
            page.at(x, y) = 0;
    for (unsigned int both : {0u, 0x100u}) {
        for (unsigned int shift : {0u, 4u}) {
            const Binarised b = Binarise(page, 5, shift | both);
            EXPECT_EQ(CountBlack(b.pixels, 150, 250, 0, 40), 100 * 40) << shift << " " << both;
            EXPECT_EQ(CountBlack(b.pixels, 0, 150, 0, 40) + CountBlack(b.pixels, 250, 400, 0, 40), 0);
        }
        const Binarised fast = Binarise(page, 5, 9 | both);
        EXPECT_LT(CountBlack(fast.pixels, 160, 240, 0, 40), 80 * 40 / 2) << both;
    }
}

TEST(Binarization, WritesTheBitonalHeaderAndPaletteAndCopiesBackWhenAsked) {
    GreyPicture page(21, 5, 200);
    page.at(3, 2) = 10;
    Bytes source = tolvan::synth::GreyDib(page);
    Bytes target(48 + 4 * 5);
    ASSERT_EQ(Binarization(Dib(source), target.data(), 5, 0, true, true), 48 + 20);
    const auto& h = HeaderOf(source.data());
    EXPECT_EQ(h.biBitCount, 1);
    EXPECT_EQ(h.biSizeImage, 20u);
    EXPECT_EQ(Bytes(source.begin(), source.begin() + 68), target);
    EXPECT_EQ(Bytes(target.begin() + 40, target.begin() + 48), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    // Bits after the last pixel of a row are 0; the dark pixel is the only black one.
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(target[48 + size_t(y) * 4 + 2] & 0x07, 0);
        EXPECT_EQ(target[48 + size_t(y) * 4 + 3], 0);
    }
    EXPECT_EQ(CountBlack(PixelsOfBitonalDib(target.data()), 0, 21, 0, 5), 1);
}

TEST(Binarization, ACopyBackThatTheSourceBlockCannotHoldIsRefused) {
    // A packed 8-bit DIB one pixel wide: 1064 + h bytes; its 1-bit form with rows of 4 bytes needs
    // 48 + 4h, more from 339 rows on.
    for (int height : {338, 339, 500}) {
        SCOPED_TRACE(height);
        Bytes source(1064 + size_t(height), 200);
        auto& header = *reinterpret_cast<tagBITMAPINFOHEADER*>(source.data());
        header = tagBITMAPINFOHEADER{};
        header.biSize = 40;
        header.biWidth = 1;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = 8;
        header.biSizeImage = uint32_t(height);
        const Bytes before = source;
        Bytes target(48 + 4 * size_t(height));
        const int written = Binarization(Dib(source), target.data(), 5, 4, true, true);
        if (48 + 4 * height <= 1064 + height) {
            EXPECT_EQ(written, 48 + 4 * height);
            EXPECT_EQ(Bytes(source.begin(), source.begin() + written), target);
        } else {
            EXPECT_EQ(written, -1);
            EXPECT_TRUE(source == before) << "a refused call leaves the source as it was";
        }
        // Without the copy back the target alone is written.
        Bytes again = before;
        EXPECT_EQ(Binarization(Dib(again), target.data(), 5, 4, true, false), 48 + 4 * height);
    }
}

TEST(Binarization, PackedRowsWhenRowsAreNotAligned) {
    GreyPicture page(12, 3, 255);
    page.at(0, 0) = 0;
    Bytes source = tolvan::synth::GreyDib(page);
    Bytes target(48 + 2 * 3);
    EXPECT_EQ(Binarization(Dib(source), target.data(), 5, 0, false, false), 48 + 6);
    EXPECT_EQ(target[48], 0x7F);
    EXPECT_EQ(target[49], 0xF0);
}

TEST(Binarization, RefusesLevelsAndShiftsOutOfRange) {
    Bytes target(256);
    for (auto [level, speed] : {std::pair{0, 0u}, std::pair{10, 0u}, std::pair{-1, 0u}, std::pair{5, 10u},
                                std::pair{5, 255u}, std::pair{5, 0x1FFu}}) {
        Bytes source = tolvan::synth::GreyDib(GreyPicture(8, 8, 100));
        const Bytes before = source;
        EXPECT_EQ(Binarization(Dib(source), target.data(), level, speed, true, false), -2) << level << " " << speed;
        EXPECT_EQ(source, before);
        Owned code;
        EXPECT_EQ(G4Compression(Dib(source), code.out(), level, speed, 1, 5), -2);
        EXPECT_EQ(G4CompressionWithColorDropOut(Dib(source), code.out(), 'w', 0, level, speed, 1, 5), -2);
        EXPECT_EQ(code.get(), nullptr);
    }
}

namespace {

// The threshold routines step by step: one estimate at a time, one pixel at a time.
Bytes ReferenceThresholds(const Bytes& pixels, int width, int height, int shift, int level, bool both) {
    const int factor = 1 << shift;
    auto step = [factor](int s, int p) { return s + (p - ((s + 512) >> 10)) * factor; };
    Bytes table(256);
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(i * level / (level + 1));
    Bytes background(size_t(width) * size_t(height));
    std::vector<int> forward(size_t(std::max(width, height)));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &pixels[size_t(y) * size_t(width)];
        uint8_t* out = &background[size_t(y) * size_t(width)];
        int s = row[0] << 10;
        for (int x = 1; x < width; ++x)
            s = step(s, row[x]);
        for (int x = 0; x < width; ++x) {
            s = step(s, row[x]);
            forward[size_t(x)] = s;
            out[x] = uint8_t((s + 512) >> 10);
        }
        if (!both)
            continue;
        s = row[width - 1] << 10;
        for (int x = width - 2; x >= 0; --x)
            s = step(s, row[x]);
        for (int x = width - 1; x >= 0; --x) {
            s = step(s, row[x]);
            out[x] = uint8_t((s + forward[size_t(x)] + 1024) >> 11);
        }
    }
    for (int x = 0; x < width; ++x) {
        auto at = [&](int y) -> uint8_t& { return background[size_t(y) * size_t(width) + size_t(x)]; };
        int s = at(0) << 10;
        for (int y = 1; y < height; ++y)
            s = step(s, at(y));
        for (int y = 0; y < height; ++y) {
            s = step(s, at(y));
            forward[size_t(y)] = s;
            if (!both)
                at(y) = table[size_t(s >> 10)];
        }
        if (!both)
            continue;
        s = at(height - 1) << 10;
        for (int y = height - 2; y >= 0; --y)
            s = step(s, at(y));
        for (int y = height - 1; y >= 0; --y) {
            s = step(s, at(y));
            at(y) = table[size_t(std::clamp((s + forward[size_t(y)] + 1024) >> 11, 0, 255))];
        }
    }
    return background;
}

} // namespace

TEST(Binarization, EverySizeMatchesThePixelByPixelSmoothing) {
    // Widths and heights around the 16- and 32-row groups and the 16- and 32-column steps of the
    // vector forms, on a page of text-like strokes over a shaded background.
    const int widths[] = {1, 2, 3, 7, 9, 15, 16, 17, 31, 33, 47, 64, 65};
    const int heights[] = {1, 2, 3, 4, 5, 15, 16, 17, 19, 20, 31, 32, 33, 35, 47, 48, 49, 63, 65, 70};
    const int settings[][2] = {{0, 1}, {4, 5}, {9, 9}, {2, 3}};
    uint32_t seed = 12345;
    for (int width : widths)
        for (int height : heights) {
            Bytes pixels(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    const bool ink = (x + 2 * y) % 11 < 2 || ((seed >> 16) & 31) == 0;
                    pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(ink ? 20 + (seed >> 24) % 40 : 150 + (x * 3 + y) % 100);
                }
            const int rowBytes = (width + 7) / 8 + 3;
            for (const auto& [shift, level] : settings)
                for (bool both : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << width << " x " << height << " shift " << shift << " level "
                                                      << level << (both ? " both ways" : " one way"));
                    const Bytes thresholds = ReferenceThresholds(pixels, width, height, shift, level, both);
                    Bytes expected(size_t(rowBytes) * size_t(height), 0);
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            const size_t at = size_t(y) * size_t(width) + size_t(x);
                            if (pixels[at] >= thresholds[at])
                                expected[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
                        }
                    Bytes bits(expected.size(), 0xA5);
                    (both ? DynamicThreshFull : DynamicThresh)(pixels.data(), bits.data(), width, width, height, rowBytes,
                                                               shift, level);
                    ASSERT_EQ(bits, expected);
                    if (both)
                        continue;
                    Bytes bytes(pixels.size(), 0xA5);
                    DynamicThreshByte(pixels.data(), bytes.data(), width, width, height, width, shift, level);
                    for (size_t i = 0; i < pixels.size(); ++i)
                        ASSERT_EQ(bytes[i], pixels[i] >= thresholds[i] ? 255 : 0) << i;
                }
        }
}

TEST(SpotFilter, RemovesGroupsSmallerThanTheLargestSpotSize) {
    struct Case {
        const char* what;
        Bytes dib;
        int size;
        bool removed;
    };
    const Case cases[] = {
        {"2x2 block, size 5", BitonalWith(10, 10, {{4, 4}, {5, 4}, {4, 5}, {5, 5}}), 5, true},
        {"2x2 block, size 4", BitonalWith(10, 10, {{4, 4}, {5, 4}, {4, 5}, {5, 5}}), 4, false},
        {"diagonal chain of 4, size 5", BitonalWith(10, 10, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}), 5, true},
        {"single pixel, size 1", BitonalWith(10, 10, {{4, 4}}), 1, false},
        {"single pixel, size 2", BitonalWith(10, 10, {{4, 4}}), 2, true},
        {"pixel in the first row", BitonalWith(10, 10, {{4, 0}}), 5, false},
        {"pixel in the last column", BitonalWith(10, 10, {{9, 4}}), 5, false},
    };
    for (const Case& c : cases) {
        Bytes dib = c.dib;
        EXPECT_EQ(SaltNPepperFilter(Dib(dib), c.size), 0);
        const int black = CountBlack(PixelsOfBitonalDib(dib.data()), 0, 10, 0, 10);
        EXPECT_EQ(black == 0, c.removed) << c.what;
        if (!c.removed) {
            EXPECT_EQ(dib, c.dib) << c.what;
        }
    }
}

TEST(SpotFilter, ASpotSizeAboveTheListIsTakenAsItsLimit) {
    // A group of 150 pixels with a largest size of 1000: found in part and kept, nothing written
    // outside the list.
    std::vector<bool> black(200 * 20);
    for (int x = 10; x < 160; ++x)
        black[size_t(10) * 200 + size_t(x)] = true;
    // And a group of 99 pixels, which the limit of 100 removes.
    for (int x = 10; x < 109; ++x)
        black[size_t(15) * 200 + size_t(x)] = true;
    Bytes dib = tolvan::synth::BitonalDib(200, 20, black);
    SaltNPepperFilter(Dib(dib), 1000);
    const BitonalPixels after = PixelsOfBitonalDib(dib.data());
    EXPECT_EQ(CountBlack(after, 0, 200, 20 - 1 - 10, 20 - 10), 150);
    EXPECT_EQ(CountBlack(after, 0, 200, 20 - 1 - 15, 20 - 15), 0);
}

TEST(G4Compression, ChecksItsArgumentsInOrder) {
    Owned code;
    EXPECT_EQ(G4Compression(nullptr, code.out(), 0, 0, 1, 5), -2);
    EXPECT_EQ(G4Compression(nullptr, code.out(), 10, 0, 1, 5), -2);
    EXPECT_EQ(G4Compression(nullptr, code.out(), 5, 0, 1, 5), -1);
    Bytes empty = tolvan::synth::GreyDib(GreyPicture(8, 8, 100));
    reinterpret_cast<tagBITMAPINFOHEADER*>(empty.data())->biHeight = 0;
    EXPECT_EQ(G4Compression(Dib(empty), code.out(), 5, 0, 1, 5), -5);
    EXPECT_EQ(G4CompressionWithColorDropOut(nullptr, code.out(), 'x', 9, 0, 0, 1, 5), -4);
    EXPECT_EQ(G4CompressionWithColorDropOut(nullptr, code.out(), 'r', 0, 0, 0, 1, 5), -2);
    EXPECT_EQ(G4CompressionWithColorDropOut(nullptr, code.out(), 'r', 0, 5, 0, 1, 5), -1);
    Bytes narrow = tolvan::synth::GreyDib(GreyPicture(6, 8, 100));
    EXPECT_EQ(G4CompressionWithColorDropOut(Dib(narrow), code.out(), 'g', 0, 5, 0, 1, 5), -5);
    EXPECT_EQ(code.get(), nullptr);
}

TEST(G4Compression, CodesTheBinarisedPageAndLeavesTheCallersDibAlone) {
    const GreyPicture page = tolvan::synth::TextLikePage(1712, 400, 11);
    Bytes dib = tolvan::synth::GreyDib(page);
    const Bytes before = dib;
    Owned code;
    const int length = G4Compression(Dib(dib), code.out(), 5, 4, 0, 5);
    ASSERT_GT(length, 0);
    EXPECT_EQ(dib, before);
    const Binarised expected = Binarise(page, 5, 4);
    EXPECT_EQ(DecodeG4WithLibtiff(code.get(), length, 1712, 400), expected.pixels);
    EXPECT_GT(CountBlack(expected.pixels, 0, 1712, 0, 400), 1000);
}

TEST(G4Compression, NarrowPicturesAndAnEmptyImageSizeField) {
    // Rows padded to four bytes when the field is 0; pictures narrower than 16 pixels still get a
    // bitonal target large enough.
    for (int width : {1, 3, 9, 15, 16, 17}) {
        GreyPicture page(width, 30, 230);
        for (int y = 0; y < 30; y += 3)
            page.at(y % width, y) = 5;
        const int stride = (width + 3) & ~3;
        Bytes dib = tolvan::synth::GreyDib(page, stride);
        reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data())->biSizeImage = 0;
        Owned code;
        const int length = G4Compression(Dib(dib), code.out(), 5, 0, 0, 5);
        ASSERT_GT(length, 0) << width;
        EXPECT_EQ(DecodeG4WithLibtiff(code.get(), length, width, 30), Binarise(page, 5, 0).pixels) << width;
    }
}

TEST(G4Compression, ColourDropOutLightensInkOfTheChosenColour) {
    // Red and blue ink on white paper, scanned as L_GRGB lines; at level 1 a pixel is black below half
    // its background.
    tolvan::synth::Picture paper(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            if (x >= 10 && x < 22)
                paper.set(x, y, 230, 30, 30);
            else if (x >= 40 && x < 52)
                paper.set(x, y, 30, 30, 230);
            else
                paper.set(x, y, 235, 235, 235);
        }
    for (int phase = 0; phase < 4; ++phase) {
        Bytes native = tolvan::synth::LgrgbNative(paper, phase);
        auto blackIn = [&](char colour, int x0, int x1) {
            Owned code;
            const int length = G4CompressionWithColorDropOut(Dib(native), code.out(), colour, phase, 1, 0, 0, 5);
            EXPECT_GT(length, 0);
            return CountBlack(DecodeG4WithLibtiff(code.get(), length, 64, 32), x0 + 3, x1 - 3, 0, 32);
        };
        EXPECT_EQ(blackIn('w', 10, 22), 6 * 32) << phase;
        EXPECT_EQ(blackIn('w', 40, 52), 6 * 32) << phase;
        EXPECT_EQ(blackIn('r', 10, 22), 0) << phase;
        EXPECT_EQ(blackIn('r', 40, 52), 6 * 32) << phase;
        EXPECT_EQ(blackIn('b', 40, 52), 0) << phase;
        EXPECT_EQ(blackIn('b', 10, 22), 6 * 32) << phase;
    }
}

TEST(G4Compression, APictureLargerThanAnAllocationCanHoldAnswersMinusThree) {
    Bytes dib = tolvan::synth::GreyDib(GreyPicture(8, 8, 100));
    auto& h = *reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data());
    h.biWidth = 30000;
    h.biHeight = 30000;
    h.biSizeImage = 0xF0000000u;
    Owned code;
    EXPECT_EQ(G4Compression(Dib(dib), code.out(), 5, 0, 1, 5), -3);
    EXPECT_EQ(code.get(), nullptr);
}
