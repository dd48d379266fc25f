// Cropping, channel extraction, resolution reduction and BMP files of the compression thread, on
// synthetic native images.

#include "ImageStepsSupport.h"
#include "OsTestSupport.h"
#include "FifoReleaser.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/stat.h>

using namespace SXEngine;
using sxtest::At;
using sxtest::Block;
using sxtest::Bytes;
using sxtest::Hdr;
using sxtest::NativeImage;
using sxtest::PackedDib;

namespace {

// A document of level 201 in rows 0..top and columns left..right on a track of level 21; bytes of
// row 0 listed in clear get their lowest bit cleared (the scanner's phase marks).
struct Scene {
    int width = 128, height = 200;
    int left = 10, right = 100, top = 150;
    std::vector<int> clear;
    // An extra block of the document's level: columns [c0, c1], rows [r0, r1].
    int c0 = -1, c1 = -1, r0 = -1, r1 = -1;
};

Bytes Draw(const Scene& s) {
    return NativeImage(s.width, s.height, [&](int r, int c) -> uint8_t {
        bool doc = r <= s.top && c >= s.left && c <= s.right;
        doc = doc || (c >= s.c0 && c <= s.c1 && r >= s.r0 && r <= s.r1);
        uint8_t v = doc ? 201 : 21;
        if (r == 0)
            for (int k : s.clear)
                if (k == c)
                    v &= 0xFE;
        return v;
    });
}

struct Crop {
    int result;
    tagRECT rect;
    int offset;
};

Crop RunCrop(const Bytes& native, int group, unsigned long front) {
    Crop c{};
    c.rect = tagRECT{-1, -1, -1, -1};
    c.offset = -1;
    c.result = imageCropping(native.data(), &c.rect, &c.offset, group, front);
    return c;
}

} // namespace

TEST(ImageCropping, FindsTheDocumentAndTrimsItsEdgesToMultiplesOfEight) {
    struct Case {
        const char* name;
        int left, right, top;
        tagRECT expected; // left, top, right, bottom
    } cases[] = {
        // Width 91 (remainder 3): left up 2, right down 1; rows 8..150 (143, remainder 7): bottom up 3, top down 4.
        {"remainder 3 and 7", 10, 100, 150, {12, 146, 99, 11}},
        {"width 17 moves left by one", 48, 64, 150, {49, 146, 64, 11}},
        {"width 23 moves left by three, right by four", 44, 66, 150, {47, 146, 62, 11}},
        {"width and height already whole", 8, 71, 143, {8, 143, 71, 8}},
    };
    for (const Case& k : cases) {
        Scene s;
        s.left = k.left;
        s.right = k.right;
        s.top = k.top;
        const Crop c = RunCrop(Draw(s), 4, 1);
        EXPECT_EQ(0, c.result) << k.name;
        EXPECT_EQ(k.expected.left, c.rect.left) << k.name;
        EXPECT_EQ(k.expected.top, c.rect.top) << k.name;
        EXPECT_EQ(k.expected.right, c.rect.right) << k.name;
        EXPECT_EQ(k.expected.bottom, c.rect.bottom) << k.name;
        EXPECT_EQ(0, (c.rect.right - c.rect.left + 1) % 8) << k.name;
        EXPECT_EQ(0, (c.rect.top - c.rect.bottom + 1) % 8) << k.name;
    }
}

TEST(ImageCropping, NoDocumentGivesTheWholeImage) {
    struct Case {
        const char* name;
        Bytes native;
    };
    Scene rightHalf;
    rightHalf.left = 70; // content only right of the middle: no left edge
    rightHalf.right = 100;
    std::vector<Case> cases;
    cases.push_back({"blank track", NativeImage(128, 200, [](int, int) { return uint8_t(21); })});
    cases.push_back({"content only in the right half", Draw(rightHalf)});
    cases.push_back({"one row", NativeImage(128, 1, [](int, int) { return uint8_t(201); })});
    cases.push_back({"more rows than the background table", NativeImage(64, 2001, [](int r, int c) {
                         return uint8_t(r < 1500 && c > 10 && c < 40 ? 201 : 21);
                     })});
    cases.push_back({"narrower than 64 bytes", NativeImage(63, 200, [](int, int c) { return uint8_t(c > 5 ? 201 : 21); })});
    for (const Case& k : cases) {
        const auto& h = Hdr(k.native.data());
        const int w = static_cast<int>(h.biSizeImage / static_cast<uint32_t>(h.biHeight));
        const Crop c = RunCrop(k.native, 4, 1);
        EXPECT_EQ(-7, c.result) << k.name;
        EXPECT_EQ(0, c.rect.left) << k.name;
        EXPECT_EQ(h.biHeight, c.rect.top) << k.name;
        EXPECT_EQ(w, c.rect.right) << k.name;
        EXPECT_EQ(0, c.rect.bottom) << k.name;
    }
}

TEST(ImageCropping, MissingArgumentsAreRefusedWithoutWriting) {
    Bytes native = Draw(Scene{});
    tagRECT rect{1, 2, 3, 4};
    int offset = 9;
    EXPECT_EQ(-1, imageCropping(nullptr, &rect, &offset, 4, 1));
    EXPECT_EQ(-4, imageCropping(native.data(), nullptr, &offset, 4, 1));
    EXPECT_EQ(1, rect.left);
    EXPECT_EQ(9, offset);
}

TEST(ImageCropping, ShortImagesReadOnlyTheirOwnRows) {
    // 3 x (40 >> 2) + 32 reaches past row 39: those rows count nothing (ASan checks the block's end).
    Scene s;
    s.height = 40;
    s.top = 39;
    const Crop c = RunCrop(Draw(s), 4, 1);
    EXPECT_EQ(0, c.result);
    EXPECT_EQ(12, c.rect.left);
}

TEST(ImageCropping, TopComesFromTheHighestOfTheThreeWindows) {
    Scene s;
    s.top = 100;
    // Only the middle window (columns 55..70) sees the document up to row 150.
    s.c0 = 55;
    s.c1 = 70;
    s.r0 = 0;
    s.r1 = 150;
    const Crop c = RunCrop(Draw(s), 4, 1);
    ASSERT_EQ(0, c.result);
    EXPECT_EQ(146, c.rect.top);
}

TEST(ImageCropping, DarkImagesUseTheLowestThresholdOfTen) {
    // Track 0, document 12: the middle level gives a threshold of 2, the background 0; the floor of 10
    // still lets a document 12 levels above the track be found, and one 10 levels above it not.
    for (int level : {12, 10}) {
        Bytes native = NativeImage(128, 200, [&](int r, int c) {
            return uint8_t(r <= 150 && c >= 10 && c <= 100 ? level : 0);
        });
        const Crop c = RunCrop(native, 4, 1);
        EXPECT_EQ(level == 12 ? 0 : -7, c.result) << level;
    }
}

TEST(ImageCropping, LineOffsetFollowsTheLeftEdgeAndTheGroupSize) {
    struct Case {
        const char* name;
        int left, right;
        std::vector<int> clear; // row 0 bytes with a clear lowest bit
        int group;
        unsigned long front;
        int expected;
    } cases[] = {
        // Raw offset 1 (the second clear byte at 5), final left 0: 1 - (-1) = 2.
        {"group 4, raw 1, left 0", 0, 71, {1, 5}, 4, 1, 2},
        // Raw offset 0, left 2: 0 - 1 = -1, plus 4 is 3, which becomes 1.
        {"group 4, raw 0, left 2", 2, 73, {0, 4}, 4, 1, 1},
        // The rear's background is measured in its first 16 columns: the document starts right of them.
        {"group 3 rear, raw 0, left 24", 24, 95, {0, 3}, 3, 0, 1},
        {"group 3 front, raw 0, left 24", 24, 95, {0, 3}, 3, 1, 0},
        {"group 3 front, raw 0, left 6", 6, 77, {0, 3}, 3, 1, 0},
        {"group 3 rear, raw 1, left 22", 22, 93, {1, 4}, 3, 0, 1}, // (22 - 1) % 3 = 0, plus 1
        // One clear byte only: the raw offset stays 0; another group size keeps the raw offset.
        {"group 5 keeps the raw offset", 6, 77, {2, 9}, 5, 1, 4},
    };
    for (const Case& k : cases) {
        Scene s;
        s.left = k.left;
        s.right = k.right;
        s.clear = k.clear;
        const Crop c = RunCrop(Draw(s), k.group, k.front);
        ASSERT_EQ(0, c.result) << k.name;
        EXPECT_EQ(k.left, c.rect.left) << k.name;
        EXPECT_EQ(k.expected, c.offset) << k.name;
    }
}

// ---- extraction ----

namespace {

// MicrOcrLight groups: infrared r, grey a, grey c; values that name line and group.
Bytes MicrOcrNative(int width, int lines) {
    return NativeImage(width, lines, [](int l, int b) {
        const int g = b / 3;
        switch (b % 3) {
        case 0: return uint8_t(100 + 2 * g);     // r
        case 1: return uint8_t(10 * l + 2 * g);  // a
        default: return uint8_t(10 * l + 2 * g + 1); // c
        }
    });
}

} // namespace

TEST(NativeExtraction, MicrOcrLightRowsAndPixels) {
    Bytes native = MicrOcrNative(48, 7);
    struct Case {
        const char* name;
        unsigned int (*extract)(unsigned long, const unsigned char*, unsigned char**, int);
        int rowBytes, rows, ppm;
        std::vector<int> lines; // native line of each output row
    } cases[] = {
        {"300 dpi", extractGrayLevel300FromMicrOcrLight, 48, 7, 11811, {0, 1, 2, 3, 4, 5, 6}},
        {"200 dpi", extractGrayLevel200FromMicrOcrLight, 32, 4, 7874, {0, 1, 3, 4}},
        {"100 dpi", extractGrayLevel100FromMicrOcrLight, 16, 2, 3937, {0, 3}},
        {"infrared 200 dpi", extractIR200FromMicrOcrLight, 32, 4, 7874, {0, 1, 3, 4}},
    };
    for (const Case& k : cases) {
        Block out;
        const unsigned int size = k.extract(1, native.data(), out.out(), 0);
        ASSERT_EQ(1078u + k.rowBytes * k.rows, size) << k.name;
        const tolvan::test::BmpFile bmp = tolvan::test::ReadBmp(out.p, size);
        ASSERT_TRUE(bmp.ok) << k.name << bmp.error;
        EXPECT_EQ(1078u, bmp.pixelOffset);
        EXPECT_EQ(k.rowBytes, bmp.width) << k.name;
        EXPECT_EQ(k.rows, bmp.height) << k.name;
        EXPECT_EQ(k.ppm, bmp.pixelsPerMeter) << k.name;
        const unsigned char* dib = out.p + 14;
        for (int row = 0; row < k.rows; ++row) {
            const int l = k.lines[row];
            const int a = 10 * l, c = 10 * l + 1; // group 0
            if (k.extract == extractGrayLevel300FromMicrOcrLight) {
                EXPECT_EQ(a, At(dib, row, 0));
                EXPECT_EQ(c, At(dib, row, 1));
                EXPECT_EQ((c + a + 2) / 2, At(dib, row, 2)); // (c + a') / 2
                // The last group has no next one on this line: its own sample stands in.
                const int a15 = 10 * l + 30, c15 = a15 + 1;
                EXPECT_EQ((c15 + a15) / 2, At(dib, row, 47)) << k.name;
            } else if (k.extract == extractGrayLevel200FromMicrOcrLight) {
                EXPECT_EQ(a, At(dib, row, 0)) << k.name << row;
                EXPECT_EQ(c, At(dib, row, 1));
            } else if (k.extract == extractGrayLevel100FromMicrOcrLight) {
                EXPECT_EQ((a + c) / 2, At(dib, row, 0)) << k.name << row;
            } else {
                EXPECT_EQ(100, At(dib, row, 0));
                EXPECT_EQ(101, At(dib, row, 1)); // (r + r') / 2
                EXPECT_EQ(130, At(dib, row, 31)); // last group: its own sample
            }
        }
    }
}

TEST(NativeExtraction, NarrowAndRefusedWidths) {
    Bytes native = MicrOcrNative(40, 6);
    Block grey, colour, bad;
    // 40 - 20 = 20 bytes: no whole group of 24, an empty image with headers and palette.
    EXPECT_EQ(1078u, extractGrayLevel300FromMicrOcrLight(1, native.data(), grey.out(), 20));
    EXPECT_EQ(0, Hdr(grey.p + 14).biWidth);
    EXPECT_EQ(54u, extractTrueColorFromRGB200(1, native.data(), colour.out(), 0, 200));
    // An offset beyond the line and a negative one are refused.
    EXPECT_EQ(0u, extractGrayLevel200FromMicrOcrLight(1, native.data(), bad.out(), 41));
    EXPECT_EQ(nullptr, bad.p);
    EXPECT_EQ(0u, extractGrayLevelFromRGB200(1, native.data(), bad.out(), -3, 0, 200));
    EXPECT_EQ(0u, extractGrayLevel100FromMicrOcrLight(1, nullptr, bad.out(), 0));
    Bytes empty = NativeImage(48, 0, [](int, int) { return uint8_t(0); });
    EXPECT_EQ(0u, extractIR200FromMicrOcrLight(1, empty.data(), bad.out(), 0));
}

TEST(NativeExtraction, TrueColourCentresTheKeptWidthAndOrdersTheChannels) {
    struct Case {
        int width, offset;
        int start; // first byte read
    } cases[] = {
        {48 + 30 + 2, 2, 2 + 15}, // remainder 30: 15 bytes (5 pixels) in
        {48 + 2 + 1, 1, 1},       // remainder 2: starts at the offset
    };
    for (const Case& k : cases) {
        Bytes native = NativeImage(k.width, 3, [](int l, int b) { return uint8_t(l * 100 + b); });
        for (unsigned long front : {1ul, 0ul}) {
            Block out;
            const unsigned int size = extractTrueColorFromRGB200(front, native.data(), out.out(), k.offset, 300);
            ASSERT_EQ(54u + 48 * 3, size);
            const unsigned char* dib = out.p + 14;
            EXPECT_EQ(16, Hdr(dib).biWidth);
            EXPECT_EQ(24, Hdr(dib).biBitCount);
            EXPECT_EQ(11811, Hdr(dib).biXPelsPerMeter);
            EXPECT_EQ(54u, tolvan::test::Le32(out.p + 10));
            for (int row = 0; row < 3; ++row) {
                const int s = row * 100 + k.start;
                EXPECT_EQ(front ? s : s + 2, At(dib, row, 0));
                EXPECT_EQ(s + 1, At(dib, row, 1));
                EXPECT_EQ(front ? s + 2 : s, At(dib, row, 2));
            }
        }
    }
}

TEST(NativeExtraction, GreyFromRgbChannelsAndLuminance) {
    // One pixel repeated: bytes x, y, z of each three.
    auto native = [](uint8_t x, uint8_t y, uint8_t z) {
        return NativeImage(24, 2, [=](int, int b) { return b % 3 == 0 ? x : (b % 3 == 1 ? y : z); });
    };
    struct Case {
        const char* name;
        uint8_t x, y, z;
        unsigned long front;
        unsigned char channel;
        int expected;
    } cases[] = {
        {"rear red is the first byte", 1, 2, 3, 0, 1, 1},
        {"rear blue is the third byte", 1, 2, 3, 0, 3, 3},
        {"front red is the third byte", 1, 2, 3, 1, 1, 3},
        {"front blue is the first byte", 1, 2, 3, 1, 3, 1},
        {"green", 1, 2, 3, 1, 2, 2},
        {"white luminance", 255, 255, 255, 1, 0, 255},
        {"luminance of red 10, green 20, blue 30 (front)", 30, 20, 10, 1, 0, 18},
        {"luminance of red 10, green 20, blue 30 (rear)", 10, 20, 30, 0, 4, 18},
        {"grey 95 truncates to 94", 95, 95, 95, 0, 255, 94},
    };
    for (const Case& k : cases) {
        Bytes n = native(k.x, k.y, k.z);
        Block out;
        ASSERT_EQ(1078u + 8 * 2, extractGrayLevelFromRGB200(k.front, n.data(), out.out(), 0, k.channel, 100))
            << k.name;
        EXPECT_EQ(k.expected, At(out.p + 14, 1, 7)) << k.name;
        EXPECT_EQ(3937, Hdr(out.p + 14).biXPelsPerMeter);
    }
}

TEST(NativeExtraction, EveryPixelOfEveryKindAtOddWidthsOffsetsAndPaddedStrides) {
    // Lines are image size / height apart; the bytes between a line's data and the next line are
    // never part of a pixel.
    auto byteAt = [](int line, int b) { return uint8_t((line * 31 + b * 7 + (b % 3) * 50) % 251); };
    using Extract = unsigned int (*)(unsigned long, const unsigned char*, unsigned char**, int);
    const struct {
        const char* name;
        Extract extract;
    } micrOcr[] = {
        {"grey 300", extractGrayLevel300FromMicrOcrLight},
        {"grey 200", extractGrayLevel200FromMicrOcrLight},
        {"grey 100", extractGrayLevel100FromMicrOcrLight},
        {"infrared 200", extractIR200FromMicrOcrLight},
    };
    for (int width : {24, 25, 47, 49, 71, 73, 97, 1001})
        for (int height : {1, 2, 3, 7})
            for (int pad : {0, 5})
                for (int offset : {0, 1, 3, 5, 25}) {
                    if (offset > width)
                        continue;
                    SCOPED_TRACE(testing::Message() << "width " << width << " height " << height << " pad " << pad
                                                    << " offset " << offset);
                    const Bytes native = NativeImage(width, height, byteAt, width + pad);
                    // The line's bytes from the offset on; past the line's data: -1.
                    auto src = [&](int line, int b) { return offset + b < width ? byteAt(line, offset + b) : -1; };
                    const int usable = (width - offset) / 24 * 24;
                    const int groups = usable / 3;
                    for (const auto& k : micrOcr) {
                        SCOPED_TRACE(k.name);
                        const bool grey300 = k.extract == extractGrayLevel300FromMicrOcrLight;
                        const bool grey100 = k.extract == extractGrayLevel100FromMicrOcrLight;
                        const bool infrared = k.extract == extractIR200FromMicrOcrLight;
                        const int rowBytes = grey300 ? usable : grey100 ? groups : 2 * groups;
                        const int rows = grey300 ? height : grey100 ? height / 3 : height / 3 * 2;
                        Block out;
                        ASSERT_EQ(1078u + uint32_t(rowBytes * rows), k.extract(1, native.data(), out.out(), offset));
                        const unsigned char* dib = out.p + 14;
                        ASSERT_EQ(rowBytes, Hdr(dib).biWidth);
                        ASSERT_EQ(rows, Hdr(dib).biHeight);
                        int wrong = 0;
                        for (int row = 0; row < rows; ++row) {
                            const int line = grey300 ? row : grey100 ? 3 * row : row / 2 * 3 + row % 2;
                            for (int g = 0; g < groups; ++g) {
                                const int r = src(line, 3 * g), a = src(line, 3 * g + 1), c = src(line, 3 * g + 2);
                                // The next group's sample, or the group's own where the line ends with it.
                                const int nextA = src(line, 3 * g + 4) >= 0 ? src(line, 3 * g + 4) : a;
                                const int nextR = src(line, 3 * g + 3) >= 0 ? src(line, 3 * g + 3) : r;
                                std::vector<int> expected;
                                if (grey300)
                                    expected = {a, c, (c + nextA) / 2};
                                else if (grey100)
                                    expected = {(a + c) / 2};
                                else if (infrared)
                                    expected = {r, (r + nextR) / 2};
                                else
                                    expected = {a, c};
                                for (size_t e = 0; e < expected.size(); ++e)
                                    wrong += At(dib, row, g * int(expected.size()) + int(e)) != expected[e];
                            }
                        }
                        EXPECT_EQ(0, wrong);
                    }
                    for (unsigned long front : {1ul, 0ul}) {
                        SCOPED_TRACE(front != 0 ? "front" : "rear");
                        // True colour: whole pixels of 48-byte units, the leftover's whole pixels split evenly.
                        const int kept = (width - offset) / 48 * 48;
                        const int start = (width - offset) % 48 / 2 / 3 * 3;
                        Block colour;
                        ASSERT_EQ(54u + uint32_t(kept * height),
                                  extractTrueColorFromRGB200(front, native.data(), colour.out(), offset, 200));
                        ASSERT_EQ(kept / 3, Hdr(colour.p + 14).biWidth);
                        int wrong = 0;
                        for (int row = 0; row < height; ++row)
                            for (int i = 0; i < kept; ++i) {
                                const int within = i % 3, pixel = i - within;
                                const int from = front != 0 ? i : pixel + 2 - within;
                                wrong += At(colour.p + 14, row, i) != src(row, start + from);
                            }
                        EXPECT_EQ(0, wrong);
                        for (unsigned char channel : {0, 1, 2, 3}) {
                            Block grey;
                            ASSERT_EQ(1078u + uint32_t(groups * height),
                                      extractGrayLevelFromRGB200(front, native.data(), grey.out(), offset, channel, 200));
                            int wrongGrey = 0;
                            for (int row = 0; row < height; ++row)
                                for (int i = 0; i < groups; ++i) {
                                    const int first = src(row, 3 * i), green = src(row, 3 * i + 1),
                                              third = src(row, 3 * i + 2);
                                    const int red = front != 0 ? third : first, blue = front != 0 ? first : third;
                                    int expected = green;
                                    if (channel == 1)
                                        expected = red;
                                    else if (channel == 3)
                                        expected = blue;
                                    else if (channel == 0) {
                                        const double redGreen = red * 0.299 + green * 0.587;
                                        const double sum = redGreen + blue * 0.114;
                                        expected = int(sum);
                                    }
                                    wrongGrey += At(grey.p + 14, row, i) != expected;
                                }
                            EXPECT_EQ(0, wrongGrey) << "channel " << int(channel);
                        }
                    }
                }
}

// ---- reduction ----

TEST(DpiReduction, CodesAndDispatchers) {
    struct Code {
        unsigned int format, colour, requested, acquired, expected;
    } codes[] = {
        {1, 1, 200, 300, 1}, {1, 7, 100, 300, 2}, {2, 1, 100, 200, 3}, {0, 1, 100, 300, 0},
        {1, 6, 100, 300, 0}, {1, 1, 300, 200, 0}, {1, 1, 200, 200, 0}, {2, 1, 150, 300, 0},
    };
    for (const Code& c : codes)
        EXPECT_EQ(c.expected, getDpiReduction(c.format, c.colour, c.requested, c.acquired))
            << c.format << " " << c.colour << " " << c.requested << " " << c.acquired;

    tolvan::test::LogCapture log;
    EventLog eventLog(1, 7, "RED1");
    Bytes dib = PackedDib(24, 24, 8, [](int, int) { return uint8_t(7); });
    unsigned char* const sentinel = reinterpret_cast<unsigned char*>(&dib);
    unsigned char* out = sentinel;
    EXPECT_EQ(1, reduceImgDpi(&eventLog, 0, dib.data(), &out));
    EXPECT_EQ(sentinel, out);
    EXPECT_EQ(0, reduceImgDpi(&eventLog, 4, dib.data(), &out));
    EXPECT_EQ(sentinel, out);
    EXPECT_EQ(0, reduceTrueColorImgDpi(&eventLog, 9, dib.data(), &out));
    EXPECT_EQ(2u, log.count("COMP reduceImgDpi(")) << "each call is logged";
    EXPECT_EQ(1u, log.count("COMP reduceTrueColorImgDpi(9,"));
    EXPECT_EQ(0, reduceImgDpi(&eventLog, 1, nullptr, &out));
    EXPECT_EQ(0, reduceImgDpi(&eventLog, 1, dib.data(), nullptr));
}

// The image steps log as their thread does: a log that is off drops the line even when the
// application has set a callback on it.
TEST(ImageStepLog, ALogThatIsOffKeepsTheStepsLinesFromTheCallback) {
    tolvan::test::LogCapture log;
    Bytes dib = PackedDib(24, 24, 8, [](int, int) { return uint8_t(7); });
    unsigned char* out = nullptr;
    ImageStepContext context;
    tagSIZE size{};
    for (unsigned long long enabled : {0ull, 1ull}) {
        SCOPED_TRACE(enabled);
        log.clear();
        EventLog eventLog(enabled, 7, "OFF1");
        eventLog.SetOEMLogCallback(&tolvan::test::LogCapture::Callback);
        context.log = &eventLog;
        EXPECT_EQ(1, reduceImgDpi(&eventLog, 0, dib.data(), &out));
        EXPECT_EQ(0, reduceTrueColorImgDpi(&eventLog, 9, dib.data(), &out));
        EXPECT_EQ(0, compressionMsxPlus(context, 1, 1, dib.data(), nullptr, 5, &out, 0, 200, 200, nullptr, &size));
        EXPECT_FALSE(saveDIB(&eventLog, nullptr, "none.bmp"));
        const size_t expected = enabled != 0 ? 1u : 0u;
        EXPECT_EQ(expected, log.count("COMP reduceImgDpi(0,"));
        EXPECT_EQ(expected, log.count("COMP reduceTrueColorImgDpi(9,"));
        EXPECT_EQ(2 * expected, log.count("Null pointer received"));
    }
}

TEST(DpiReduction, OutputSizesAndPixels) {
    struct Case {
        const char* name;
        int width, height, bits;
        int (*reduce)(const unsigned char*, unsigned char**);
        int outWidth, outHeight, ppm; // 0 x 0: refused
    } cases[] = {
        {"1000 wide from 300 to 200", 1000, 30, 8, reduce300To200DPI, 664, 16, 7874},
        {"24 x 24 from 300 to 200", 24, 24, 8, reduce300To200DPI, 8, 8, 7874},
        {"24 x 24 from 300 to 100 has no pixels", 24, 24, 8, reduce300To100DPI, 0, 0, 0},
        {"48 x 30 from 300 to 100", 48, 30, 8, reduce300To100DPI, 8, 8, 3937},
        {"true colour 300 to 200", 36, 24, 24, reduceTrueColor300To200DPI, 16, 8, 7874},
        {"true colour 300 to 100", 51, 27, 24, reduceTrueColor300To100DPI, 16, 8, 3937},
        {"true colour 200 to 100", 34, 18, 24, reduceTrueColor200To100DPI, 16, 8, 3937},
    };
    for (const Case& k : cases) {
        const int bpp = k.bits / 8;
        // Byte value from the source position: column x, row y, channel ch.
        auto value = [&](int row, int byte) { return uint8_t((byte / bpp) * 3 + row * 7 + (byte % bpp) * 50); };
        Bytes dib = PackedDib(k.width, k.height, k.bits, value);
        Block out;
        const int ok = k.reduce(dib.data(), out.out());
        if (k.outWidth == 0) {
            EXPECT_EQ(0, ok) << k.name;
            EXPECT_EQ(nullptr, out.p) << k.name;
            continue;
        }
        ASSERT_EQ(1, ok) << k.name;
        const auto& h = Hdr(out.p);
        EXPECT_EQ(k.outWidth, h.biWidth) << k.name;
        EXPECT_EQ(k.outHeight, h.biHeight) << k.name;
        EXPECT_EQ(uint32_t(k.outWidth * bpp * k.outHeight), h.biSizeImage) << k.name;
        EXPECT_EQ(k.ppm, h.biXPelsPerMeter) << k.name;
        EXPECT_EQ(k.ppm, h.biYPelsPerMeter) << k.name;
        EXPECT_EQ(k.bits, h.biBitCount) << k.name;
        // Output pixel (x 3, row 3), each channel.
        for (int ch = 0; ch < bpp; ++ch) {
            int expected = 0;
            if (k.reduce == reduce300To200DPI || k.reduce == reduceTrueColor300To200DPI) {
                // Kept: the first and third of each three: output 3 is source 4 (2nd of group 1 -> 3 + 2 = 5).
                expected = value(5, 5 * bpp + ch);
            } else {
                const int f = (k.reduce == reduceTrueColor200To100DPI) ? 2 : 3;
                int sum = 0;
                for (int dy = 0; dy < f; ++dy)
                    for (int dx = 0; dx < f; ++dx)
                        sum += value(3 * f + dy, (3 * f + dx) * bpp + ch);
                expected = sum / (f * f);
            }
            EXPECT_EQ(expected, At(out.p, 3, 3 * bpp + ch)) << k.name << " channel " << ch;
        }
    }
}

// Every output pixel of the five reductions at sizes the factor does not divide, on rows padded past
// their pixels: the source stride is the image size over the height.
TEST(DpiReduction, EveryPixelAtSizesThatDoNotDivideAndOnPaddedRows) {
    const struct {
        const char* name;
        int (*reduce)(const unsigned char*, unsigned char**);
        int bits;
        int numerator, denominator; // scaled size = size x numerator / denominator
        int block;                  // side of the averaged block; 0: the first and third of every three kept
        int ppm;
    } reductions[] = {
        {"grey 300 to 200", reduce300To200DPI, 8, 2, 3, 0, 7874},
        {"grey 300 to 100", reduce300To100DPI, 8, 1, 3, 3, 3937},
        {"colour 300 to 200", reduceTrueColor300To200DPI, 24, 2, 3, 0, 7874},
        {"colour 300 to 100", reduceTrueColor300To100DPI, 24, 1, 3, 3, 3937},
        {"colour 200 to 100", reduceTrueColor200To100DPI, 24, 1, 2, 2, 3937},
    };
    // The largest multiple of 8 below the scaled size.
    auto below = [](int scaled) { return (scaled + 7) / 8 * 8 - 8; };
    for (const auto& k : reductions)
        for (int width : {1, 2, 13, 17, 25, 26, 27, 37, 1001})
            for (int height : {1, 3, 13, 25, 26, 27})
                for (int pad : {0, 3}) {
                    SCOPED_TRACE(testing::Message() << k.name << " " << width << " x " << height << " pad " << pad);
                    const int bpp = k.bits / 8;
                    const int stride = width * bpp + pad;
                    const int header = 40 + (bpp == 1 ? 1024 : 0);
                    Bytes dib(size_t(header) + size_t(stride) * size_t(height), 0xEE);
                    tagBITMAPINFOHEADER h{};
                    h.biSize = 40;
                    h.biWidth = width;
                    h.biHeight = height;
                    h.biPlanes = 1;
                    h.biBitCount = uint16_t(k.bits);
                    h.biSizeImage = uint32_t(stride * height);
                    h.biXPelsPerMeter = h.biYPelsPerMeter = 11811;
                    std::memcpy(dib.data(), &h, sizeof h);
                    for (int i = 40; i < header; ++i)
                        dib[size_t(i)] = uint8_t(i * 7);
                    auto value = [&](int row, int byte) { return uint8_t((row * 13 + byte * 7 + byte % 3 * 40) % 251); };
                    for (int r = 0; r < height; ++r)
                        for (int b = 0; b < width * bpp; ++b)
                            dib[size_t(header + r * stride + b)] = value(r, b);
                    const int w = below(width * k.numerator / k.denominator);
                    const int rows = below(height * k.numerator / k.denominator);
                    Block out;
                    const int ok = k.reduce(dib.data(), out.out());
                    if (w <= 0 || rows <= 0) {
                        EXPECT_EQ(0, ok);
                        EXPECT_EQ(nullptr, out.p);
                        continue;
                    }
                    ASSERT_EQ(1, ok);
                    const tagBITMAPINFOHEADER o = Hdr(out.p);
                    EXPECT_EQ(w, o.biWidth);
                    EXPECT_EQ(rows, o.biHeight);
                    EXPECT_EQ(uint32_t(w * bpp * rows), o.biSizeImage);
                    EXPECT_EQ(k.ppm, o.biXPelsPerMeter);
                    EXPECT_EQ(k.ppm, o.biYPelsPerMeter);
                    EXPECT_EQ(k.bits, o.biBitCount);
                    EXPECT_TRUE(std::equal(dib.begin() + 40, dib.begin() + header, out.p + 40)) << "palette";
                    const unsigned char* pixels = out.p + header;
                    int wrong = 0;
                    for (int y = 0; y < rows; ++y)
                        for (int x = 0; x < w; ++x)
                            for (int ch = 0; ch < bpp; ++ch) {
                                int expected = 0;
                                if (k.block == 0) {
                                    const int sy = y / 2 * 3 + y % 2 * 2, sx = x / 2 * 3 + x % 2 * 2;
                                    expected = value(sy, sx * bpp + ch);
                                } else {
                                    int sum = 0;
                                    for (int dy = 0; dy < k.block; ++dy)
                                        for (int dx = 0; dx < k.block; ++dx)
                                            sum += value(k.block * y + dy, (k.block * x + dx) * bpp + ch);
                                    expected = sum / (k.block * k.block);
                                }
                                wrong += pixels[(y * w + x) * bpp + ch] != expected;
                            }
                    EXPECT_EQ(0, wrong);
                }
}

TEST(DpiReduction, GreyTwoHundredToOneHundredUsesTheLibraryHalving) {
    Bytes dib = PackedDib(64, 48, 8, [](int r, int b) { return uint8_t(r + b); });
    Block out;
    ASSERT_EQ(1, reduceImgDpi(nullptr, 3, dib.data(), out.out()));
    EXPECT_EQ(32, Hdr(out.p).biWidth);
    EXPECT_EQ(24, Hdr(out.p).biHeight);
}

// ---- BMP files ----

TEST(BuildBmp, FileSizesAndPixelOffsets) {
    Bytes grey = PackedDib(16, 4, 8, [](int r, int b) { return uint8_t(r * 16 + b); });
    Bytes colour = PackedDib(8, 2, 24, [](int r, int b) { return uint8_t(r + b); });
    struct Case {
        const char* name;
        Bytes* dib;
        bool palette;
        int length;
        uint32_t offset;
    } cases[] = {
        {"8-bit with palette", &grey, true, 54 + 1024 + 64, 1078},
        {"24-bit without palette", &colour, false, 54 + 48, 54},
    };
    for (const Case& k : cases) {
        Block file;
        int length = 0;
        ASSERT_TRUE(buildBMP(k.dib->data(), file.out(), &length, k.palette)) << k.name;
        EXPECT_EQ(k.length, length) << k.name;
        EXPECT_EQ('B', file.p[0]);
        EXPECT_EQ('M', file.p[1]);
        EXPECT_EQ(uint32_t(length), tolvan::test::Le32(file.p + 2)) << k.name;
        EXPECT_EQ(k.offset, tolvan::test::Le32(file.p + 10)) << k.name;
        const tolvan::test::BmpFile bmp = tolvan::test::ReadBmp(file.p, static_cast<size_t>(length));
        EXPECT_TRUE(bmp.ok) << k.name << bmp.error;
    }
    Block none;
    int length = 0;
    EXPECT_FALSE(buildBMP(nullptr, none.out(), &length, true));
    EXPECT_FALSE(buildBMP(grey.data(), nullptr, &length, true));
    EXPECT_FALSE(buildBMP(grey.data(), none.out(), nullptr, true));
}

class SaveDib : public pellix::test::TempHomeTest {};

TEST_F(SaveDib, WritesIntoDocumentsAndRefusesPathsThatDoNotFit) {
    std::filesystem::create_directories(home() / "Documents");
    tolvan::test::LogCapture log;
    EventLog eventLog(1, 7, "SAVE1");
    Bytes dib = PackedDib(16, 4, 8, [](int, int b) { return uint8_t(b); });
    char name[64];
    std::snprintf(name, sizeof name, "MICROCR-%06u.bmp", 12u);
    ASSERT_TRUE(saveDIB(&eventLog, dib.data(), name));
    const auto path = home() / "Documents" / "MICROCR-000012.bmp";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(1078u + 64u, std::filesystem::file_size(path));
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_TRUE(log.contains("\"MICROCR-000012.bmp\" bit count:8 height:4 width:16 size:64 planes:1 compression:0"));

    const std::string longName(260, 'x');
    EXPECT_FALSE(saveDIB(&eventLog, dib.data(), longName.c_str()));
    EXPECT_TRUE(log.contains("saveDIB: path too long"));
    EXPECT_FALSE(saveDIB(&eventLog, nullptr, name));
    EXPECT_TRUE(log.contains("Null pointer received"));
}

TEST_F(SaveDib, BufferIsWrittenWholeIntoDocumentsAndAPipeInItsPlaceIsRefusedAtOnce) {
    const auto documents = home() / "Documents";
    std::filesystem::create_directories(documents);
    tolvan::test::LogCapture log;
    EventLog eventLog(1, 7, "SAVE2");
    const std::string bytes = "MICR\0OCR bytes, a NUL among them";
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    ASSERT_TRUE(saveBuffer(&eventLog, data, unsigned(bytes.size()), "buffer.bin"));
    std::ifstream in(documents / "buffer.bin", std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, back);
    struct stat st {};
    ASSERT_EQ(0, stat((documents / "buffer.bin").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // A shorter buffer leaves no tail of the longer one.
    ASSERT_TRUE(saveBuffer(&eventLog, data, 4, "buffer.bin"));
    EXPECT_EQ(4u, std::filesystem::file_size(documents / "buffer.bin"));

    // Nothing without bytes, a length or a name.
    EXPECT_FALSE(saveBuffer(&eventLog, nullptr, 4, "none.bin"));
    EXPECT_FALSE(saveBuffer(&eventLog, data, 0, "none.bin"));
    EXPECT_FALSE(saveBuffer(&eventLog, data, 4, nullptr));
    EXPECT_FALSE(std::filesystem::exists(documents / "none.bin"));
    EXPECT_FALSE(log.contains("cmnCreateFile failed"));

    const auto fifo = documents / "pipe.bin";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    bool saved = true;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(
        fifo, [&] { saved = saveBuffer(&eventLog, data, unsigned(bytes.size()), "pipe.bin"); }));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(log.contains("cmnCreateFile failed"));
}
