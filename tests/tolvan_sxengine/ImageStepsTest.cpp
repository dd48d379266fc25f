// Cropping, channel extraction, resolution reduction and BMP files of the compression thread, on
// synthetic native images.

#include "ImageStepsSupport.h"
#include "OsTestSupport.h"
#include "FifoReleaser.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
