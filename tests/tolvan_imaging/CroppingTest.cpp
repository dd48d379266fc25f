// Finding the document in a native image, cutting rectangles and rotating raw lines.

#include "CropInternal.h"
#include "Cropping.h"
#include "ImagingOracles.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvan::test;
using tolvan::synth::GreyPicture;

namespace {

// A grey native image: track and document, the document's rectangle inclusive.
Bytes Scan(int width, int height, tagRECT document, int track = 40, int paper = 240) {
    GreyPicture p(width, height, uint8_t(track));
    for (int y = document.bottom; y <= document.top; ++y)
        for (int x = document.left; x <= document.right; ++x)
            p.at(x, y) = uint8_t(paper);
    return tolvan::synth::TwoChannelNative(p, p);
}

bool Same(const tagRECT& a, const tagRECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const tagRECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.bottom) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.top) + ")";
}

} // namespace

TEST(Cropping, FindsTheDocumentAndTrimsItToMultiplesOfEight) {
    // 1003 columns (remainder 3: left 2 in, right 1 in) and 857 rows (remainder 1: bottom 1 up).
    Bytes native = Scan(1200, 900, {100, 876, 1102, 20});
    tagRECT rect{};
    int phase = 0;
    ASSERT_EQ(Crop(Dib(native), &rect, &phase, 0), 0);
    EXPECT_TRUE(Same(rect, tagRECT{102, 876, 1101, 21})) << Show(rect);
    EXPECT_EQ(rect.right - rect.left + 1, 1000);
    EXPECT_EQ(rect.top - rect.bottom + 1, 856);
    // The background measured at the left end gives the same here.
    tagRECT other{};
    phase = 0;
    ASSERT_EQ(Crop(Dib(native), &other, &phase, 1), 0);
    EXPECT_TRUE(Same(rect, other));
}

TEST(Cropping, ThresholdLiesAFifthOfTheWayFromTrackToDocument) {
    // Track 40 and paper 240 give 80: a column of 80 counts as document, 79 does not.
    for (auto [edge, expectedLeft] : {std::pair{80, 96}, std::pair{79, 97}}) {
        Bytes native = Scan(1200, 400, {97, 390, 1100, 10});
        // Column 96 set to the edge value over every row.
        unsigned char* samples = native.data() + 1064;
        for (int y = 0; y < 400; ++y)
            samples[y * 1200 + 96] = uint8_t(edge);
        tagRECT rect{};
        int phase = 0;
        ASSERT_EQ(Crop(Dib(native), &rect, &phase, 0), 0);
        tagRECT expected{expectedLeft, 0, 1100, 0};
        const int width = 1100 - expectedLeft + 1;
        tolvan::imaging::TrimToEight(expected);
        EXPECT_EQ(rect.left, expected.left) << edge << " width " << width;
    }
}

TEST(Cropping, BrightTrackAndBlankImagesGiveTheWholeImage) {
    struct Case {
        const char* what;
        Bytes native;
        int side;
        int result;
    };
    Case cases[] = {
        {"bright right end", Scan(300, 200, {10, 190, 150, 10}, 131, 250), 0, -8},
        {"uniform background", Scan(300, 200, {0, 0, 0, 0}, 5, 5), 0, -7},
        {"100 rows", Scan(300, 100, {10, 90, 200, 10}), 0, -7},
        {"8 columns", Scan(8, 300, {1, 290, 6, 10}), 0, -7},
    };
    for (Case& c : cases) {
        tagRECT rect{11, 22, 33, 44};
        int phase = 2;
        EXPECT_EQ(Crop(Dib(c.native), &rect, &phase, c.side), c.result) << c.what;
        const auto& h = HeaderOf(c.native.data());
        EXPECT_TRUE(Same(rect, tagRECT{0, h.biHeight, h.biWidth, 0})) << c.what << " " << Show(rect);
        EXPECT_EQ(phase, 2) << c.what;
    }
    int phase = 0;
    tagRECT rect{};
    EXPECT_EQ(Crop(nullptr, &rect, &phase, 0), -1);
    Bytes native = Scan(300, 200, {10, 190, 150, 10});
    EXPECT_EQ(Crop(Dib(native), nullptr, &phase, 0), -4);
    EXPECT_EQ(Crop2(Dib(native), nullptr, &phase, 0), -4);
}

TEST(Cropping, PhaseFollowsTheMarkerAndTheLeftEdge) {
    EXPECT_EQ(tolvan::imaging::UpdatedPhase(0, 2), 1);
    EXPECT_EQ(tolvan::imaging::UpdatedPhase(0, 1), 0);
    EXPECT_EQ(tolvan::imaging::UpdatedPhase(0, 3), 2);
    EXPECT_EQ(tolvan::imaging::UpdatedPhase(2, 0), 1);
    // The marker: the last of the (second and later) samples with bit 0 clear.
    const unsigned char none[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const unsigned char one[10] = {1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    const unsigned char two[10] = {0, 1, 1, 1, 1, 1, 0, 1, 1, 1};
    const unsigned char three[10] = {0, 1, 1, 0, 1, 1, 1, 1, 0, 1};
    EXPECT_EQ(tolvan::imaging::ReadPhaseMarker(none, 10, 3), 3);
    EXPECT_EQ(tolvan::imaging::ReadPhaseMarker(one, 10, 3), 3);
    EXPECT_EQ(tolvan::imaging::ReadPhaseMarker(two, 10, 3), 2);
    EXPECT_EQ(tolvan::imaging::ReadPhaseMarker(three, 10, 3), 0);
    for (int marked = 0; marked < 4; ++marked) {
        Bytes native = Scan(1200, 900, {100, 876, 1102, 20});
        tolvan::synth::MarkPhase(native, marked);
        tagRECT rect{};
        int phase = 0;
        ASSERT_EQ(Crop(Dib(native), &rect, &phase, 0), 0);
        EXPECT_EQ(phase, tolvan::imaging::UpdatedPhase(marked, 102)) << marked;
    }
}

TEST(Cropping, TrimTable) {
    for (int remainder = 0; remainder < 8; ++remainder) {
        static constexpr int low[8] = {0, 1, 1, 2, 2, 2, 3, 3};
        tagRECT r{100, 200 + remainder - 1 + 8, 100 + 8 + remainder - 1, 200};
        tolvan::imaging::TrimToEight(r);
        EXPECT_EQ(r.left, 100 + low[remainder]) << remainder;
        EXPECT_EQ((r.right - r.left + 1) % 8, 0);
        EXPECT_EQ(r.bottom, 200 + low[remainder]);
        EXPECT_EQ((r.top - r.bottom + 1) % 8, 0);
    }
}

TEST(Cropping, SecondFinderPutsTheBottomAtFour) {
    Bytes native = Scan(600, 400, {50, 380, 553, 0});
    tagRECT rect{};
    int phase = 0;
    ASSERT_EQ(Crop2(Dib(native), &rect, &phase, 0), 0);
    EXPECT_EQ(rect.bottom, 4 + 1);  // 4, then 377 rows (remainder 1) trimmed by one at the bottom
    EXPECT_EQ(rect.left, 50);
    EXPECT_EQ(rect.right, 553);
    EXPECT_EQ(rect.top, 380);
    // No document, and images too small for the bands: the whole image.
    Bytes blank = Scan(600, 400, {0, 0, 0, 0}, 40, 40);
    EXPECT_EQ(Crop2(Dib(blank), &rect, &phase, 0), -7);
    EXPECT_TRUE(Same(rect, tagRECT{0, 400, 600, 0}));
    for (auto [w, h] : {std::pair{63, 400}, std::pair{600, 100}}) {
        Bytes small = Scan(w, h, {5, h - 5, w - 5, 5});
        EXPECT_EQ(Crop2(Dib(small), &rect, &phase, 1), -7);
    }
}

TEST(Cropping, PartialSearchFillsOnlyTheEdgesStillMissing) {
    // Raw lines: 300 lines of 200 positions; track 40, document 240 in lines 40..259, positions 20..179.
    const int lines = 300, positions = 200;
    Bytes raw(size_t(lines) * positions, 40);
    for (int l = 40; l <= 259; ++l)
        for (int q = 20; q <= 179; ++q)
            raw[size_t(l) * positions + size_t(q)] = 240;
    tagRECT rect{};
    int flag = 7;
    ASSERT_EQ(CropParziale(raw.data(), positions, lines, positions, 0, &rect, 0, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(rect.bottom, 40);
    EXPECT_EQ(rect.top, 259);
    EXPECT_EQ(rect.right, 179);
    EXPECT_EQ(rect.left, 20 + 1);
    // With the lines known, only the positions are searched.
    tagRECT known{0, 250, 0, 50};
    ASSERT_EQ(CropParziale(raw.data(), positions, lines, positions, 0, &known, 0, &flag), 0);
    EXPECT_EQ(known.bottom, 50);
    EXPECT_EQ(known.top, 250);
    EXPECT_EQ(known.right, 179);
    // Nothing there: the first missing edge.
    Bytes blank(size_t(lines) * positions, 40);
    tagRECT none{};
    EXPECT_EQ(CropParziale(blank.data(), positions, lines, positions, 0, &none, 0, &flag), -3);
    EXPECT_EQ(CropParziale(nullptr, positions, lines, positions, 0, &none, 0, &flag), -1);
    EXPECT_EQ(CropParziale(blank.data(), positions, lines, positions, 0, nullptr, 0, &flag), -2);
}

TEST(Cropping, ExtractDibCutsTheRectangleAndKeepsInsideThePicture) {
    GreyPicture p(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            p.at(x, y) = uint8_t(y * 40 + x);
    Bytes dib = tolvan::synth::GreyDib(p);
    Owned out;
    ASSERT_EQ(ExtractDib(Dib(dib), out.out(), tagRECT{10, 7, 17, 0}), 40 + 1024 + 64);
    EXPECT_EQ(HeaderOf(out.get()).biWidth, 8);
    EXPECT_EQ(HeaderOf(out.get()).biHeight, 8);
    EXPECT_EQ(HeaderOf(out.get()).biSizeImage, 64u);
    EXPECT_EQ(out.get()[40 + 4 * 200], 200);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out.get()[1064 + y * 8 + x], uint8_t(y * 40 + 10 + x));
    // The whole-image rectangle of the edge finders (one past the edges) is clamped.
    Owned whole;
    ASSERT_EQ(ExtractDib(Dib(dib), whole.out(), tagRECT{0, 20, 40, 0}), 1064 + 800);
    Owned clipped;
    ASSERT_EQ(ExtractDib(Dib(dib), clipped.out(), tagRECT{-5, 100, 5, -3}), 1064 + 6 * 20);
    Owned none;
    EXPECT_EQ(ExtractDib(Dib(dib), none.out(), tagRECT{30, 5, 20, 0}), -1);
    EXPECT_EQ(ExtractDib(Dib(dib), none.out(), tagRECT{50, 5, 60, 0}), -1);
    Bytes colour = tolvan::synth::ColourDib(tolvan::synth::Picture(8, 8));
    EXPECT_EQ(ExtractDib(Dib(colour), none.out(), tagRECT{0, 7, 7, 0}), -1);
    EXPECT_EQ(ExtractDib(nullptr, none.out(), tagRECT{0, 7, 7, 0}), -1);
    EXPECT_EQ(none.get(), nullptr);
}

TEST(Rotation, LinesBecomeColumns) {
    const int lines = 10, samples = 6;
    Bytes raw(size_t(lines) * samples);
    for (int l = 0; l < lines; ++l)
        for (int k = 0; k < samples; ++k)
            raw[size_t(l) * samples + size_t(k)] = uint8_t(l * 10 + k);
    for (int mirror : {0, 1}) {
        Bytes target(1064 + 8 * samples, 0xEE);
        ASSERT_EQ(Rotate(raw.data(), target.data(), mirror, lines, 0, samples, 8), 1);
        const auto& h = HeaderOf(target.data());
        EXPECT_EQ(h.biWidth, 8);
        EXPECT_EQ(h.biHeight, samples);
        EXPECT_EQ(h.biSizeImage, 48u);
        EXPECT_EQ(target[40 + 4 * 9], 9);
        for (int k = 0; k < samples; ++k)
            for (int l = 0; l < 8; ++l)
                EXPECT_EQ(target[1064 + size_t(k) * 8 + size_t(mirror ? 7 - l : l)], l * 10 + k);
    }
    EXPECT_EQ(Rotate(nullptr, raw.data(), 0, lines, 0, samples, 8), 0);
    // Other depths get the header and a zeroed palette alone.
    Bytes bitonal(48 + 4, 0xEE);
    ASSERT_EQ(Rotate(raw.data(), bitonal.data(), 0, lines, 0, samples, 1), 1);
    EXPECT_EQ(HeaderOf(bitonal.data()).biBitCount, 1);
    EXPECT_EQ(HeaderOf(bitonal.data()).biWidth, 8);
    EXPECT_EQ(Bytes(bitonal.begin() + 40, bitonal.begin() + 48), Bytes(8, 0));
    EXPECT_EQ(Bytes(bitonal.begin() + 48, bitonal.end()), Bytes(4, 0xEE));
    // The synthesiser's raw lines rotate back into its native image.
    const tolvan::synth::Picture side = tolvan::synth::ColourNoise(16, 12, 30, 3);
    const Bytes native = tolvan::synth::LgrgbNative(side, 1);
    const Bytes lineBlock = tolvan::synth::RawLinesOf(native);
    Bytes rotated(1064 + 16 * 12);
    ASSERT_EQ(Rotate(lineBlock.data(), rotated.data(), 0, 16, 0, 12, 8), 1);
    EXPECT_EQ(Bytes(rotated.begin() + 1064, rotated.end()), Bytes(native.begin() + 1064, native.end()));
}

TEST(Rotation, ExtractingARectangleSmoothsTheSensorJoints) {
    const int lines = 40, samples = 200;
    Bytes raw(size_t(lines) * samples);
    for (int l = 0; l < lines; ++l)
        for (int k = 0; k < samples; ++k)
            raw[size_t(l) * samples + size_t(k)] = uint8_t((k * 3 + l) % 251);
    // Positions 90 to 110: 16 of them (rounded to 8), the sixth being the joint at 96.
    Bytes target(1064 + 16 * 16);
    ASSERT_EQ(RotateAndExtractDIB(raw.data(), target.data(), 0, lines, 0, samples, 8, tagRECT{90, 21, 110, 5}), 1);
    const auto& h = HeaderOf(target.data());
    EXPECT_EQ(h.biWidth, 16);
    EXPECT_EQ(h.biHeight, 16);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const int line = 5 + i, position = 90 + j;
            const int expected = position == 96 ? (raw[size_t(line) * samples + 95] + raw[size_t(line) * samples + 97]) / 2
                                                : raw[size_t(line) * samples + size_t(position)];
            ASSERT_EQ(target[1064 + size_t(j) * 16 + size_t(i)], expected) << i << "," << j;
        }
    // 1 bit: non-zero samples set their bit; the pixel area was zeroed by the caller.
    Bytes bits(48 + 2 * 16, 0);
    ASSERT_EQ(RotateAndExtractDIB(raw.data(), bits.data(), 1, lines, 0, samples, 1, tagRECT{0, 16, 16, 0}), 1);
    EXPECT_EQ(HeaderOf(bits.data()).biSizeImage, 32u);
    EXPECT_EQ(Bytes(bits.begin() + 40, bits.begin() + 48), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    // Line 0, sample 0 is 0 (black); mirrored it is the last column.
    EXPECT_EQ(bits[48 + 1] & 0x01, 0);
    EXPECT_EQ(bits[48 + 1] & 0x02, 0x02);
    // 24 bits, and a rectangle outside the lines.
    Bytes colourRaw(size_t(lines) * samples * 3, 100);
    Bytes colour(40 + 8 * 8 * 3);
    EXPECT_EQ(RotateAndExtractDIB(colourRaw.data(), colour.data(), 0, lines, 0, samples, 24, tagRECT{0, 8, 8, 0}), 1);
    EXPECT_EQ(HeaderOf(colour.data()).biSizeImage, 8u * 3 * 8);
    EXPECT_EQ(RotateAndExtractDIB(raw.data(), target.data(), 0, lines, 0, samples, 8, tagRECT{0, 48, 8, 8}), 0);
    EXPECT_EQ(RotateAndExtractDIB(raw.data(), target.data(), 0, lines, 0, samples, 8, tagRECT{-8, 8, 8, 0}), 0);
}

// Every pixel at 8 and 24 bits and every bit at 1 bit, plain and mirrored, for rectangles at odd edges
// that end at the last line or position and hold sensor joints.
TEST(Rotation, EveryDepthOfARectangleAtOddEdgesWithItsJoints) {
    const int lines = 27, samples = 203;
    auto sample = [](int line, int byte) { return uint8_t((line * 37 + byte * 11) % 251 + (byte % 5 == 0 ? 0 : 1)); };
    struct Case {
        const char* what;
        tagRECT rect; // left, top, right, bottom in raw-line coordinates
    } cases[] = {
        // 17 lines from line 3 (16 kept), 107 positions from 89 (104 kept: 89..192, joints 96 and 192).
        {"odd edges, two joints", tagRECT{89, 20, 196, 3}},
        // Lines 11 to 26 and positions 195 to 202: the last of each.
        {"the last line and position", tagRECT{195, 27, 203, 11}},
        {"at the origin", tagRECT{0, 9, 9, 0}},
    };
    for (const Case& k : cases)
        for (int bits : {8, 24, 1})
            for (int mirror : {0, 1}) {
                SCOPED_TRACE(testing::Message() << k.what << ", " << bits << " bits, mirror " << mirror);
                const int bytesPerSample = bits == 24 ? 3 : 1;
                Bytes raw(size_t(lines) * samples * bytesPerSample);
                for (int l = 0; l < lines; ++l)
                    for (int b = 0; b < samples * bytesPerSample; ++b)
                        raw[size_t(l) * samples * bytesPerSample + size_t(b)] =
                            bits == 1 ? uint8_t((l + b) % 3 == 0 ? 0 : 9) : sample(l, b);
                const int L = (k.rect.top - k.rect.bottom) / 8 * 8, Q = (k.rect.right - k.rect.left) / 8 * 8;
                const size_t palette = bits == 8 ? 1024 : bits == 1 ? 8 : 0;
                const size_t image = bits == 1 ? size_t(L / 8) * Q : size_t(L) * Q * bytesPerSample;
                Bytes target(40 + palette + image, 0);
                ASSERT_EQ(RotateAndExtractDIB(raw.data(), target.data(), mirror, lines, 0, samples, bits, k.rect), 1);
                const auto& h = HeaderOf(target.data());
                EXPECT_EQ(h.biWidth, L);
                EXPECT_EQ(h.biHeight, Q);
                EXPECT_EQ(h.biBitCount, bits);
                EXPECT_EQ(h.biSizeImage, uint32_t(image));
                const unsigned char* pixels = target.data() + 40 + palette;
                int wrong = 0;
                for (int i = 0; i < L; ++i)
                    for (int j = 0; j < Q; ++j) {
                        const int line = k.rect.bottom + i, position = k.rect.left + j;
                        const int column = mirror != 0 ? L - 1 - i : i;
                        const unsigned char* from = raw.data() + size_t(line) * samples * bytesPerSample;
                        if (bits == 1) {
                            const bool white = (pixels[size_t(j) * (L / 8) + size_t(column / 8)] >> (7 - column % 8)) & 1;
                            wrong += white != (from[position] != 0);
                            continue;
                        }
                        const bool joint = position % 96 == 0 && position >= 96 && position <= 768;
                        for (int c = 0; c < bytesPerSample; ++c) {
                            const int at = position * bytesPerSample + c;
                            const int expected = joint ? (from[at - bytesPerSample] + from[at + bytesPerSample]) / 2 : from[at];
                            wrong += pixels[(size_t(j) * L + size_t(column)) * bytesPerSample + size_t(c)] != expected;
                        }
                    }
                EXPECT_EQ(wrong, 0);
            }
}
