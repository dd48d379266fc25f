// Snippets of document sides: geometry, orientations, BMP and JPEG output, raw lines.

#include "Binarization.h"
#include "Cropping.h"
#include "ImagingOracles.h"
#include "JpegEncoder.h"
#include "Snippets.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tolvan::test;
using tolvan::synth::GreyPicture;
using tolvan::synth::Picture;

namespace {

constexpr uint32_t kJpeg75 = 0x55534B01;

SnippetRequest Request(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t o = 0, uint32_t clr = 0,
                       uint64_t mm = 0, uint32_t compression = 0) {
    return SnippetRequest{x, y, w, h, o, clr, compression, mm};
}

// A grey picture whose pixel value tells its place: (x + 3y) mod 251.
GreyPicture Numbered(int width, int height) {
    GreyPicture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at(x, y) = uint8_t((x + 3 * y) % 251);
    return p;
}

struct Snippet {
    int result = 0;
    Bytes file;
    BmpFile bmp;
};

Snippet Cut(Bytes& dib, const SnippetRequest& request, int side = 0, int resolution = 200, bool msxPlus = false,
            int threshold = 5, unsigned int speed = 4) {
    Owned out;
    Snippet s;
    s.result = (msxPlus ? ExtractSnippetMsxPlus : ExtractSnippet)(Dib(dib), out.out(), side, resolution, threshold,
                                                                  speed, request, 0, 5);
    if (s.result > 0) {
        s.file = out.bytes(s.result);
        s.bmp = ReadBmp(s.file.data(), s.file.size());
    } else {
        EXPECT_EQ(out.get(), nullptr);
    }
    return s;
}

// Where the snippet's lower-left pixel came from in a Numbered picture.
int Origin(const Snippet& s) {
    return int(s.bmp.value(0, s.bmp.height - 1));
}

} // namespace

TEST(Snippet, CompressionWordsNameAJpegQuality) {
    EXPECT_EQ(CheckCompressionRequest(0x55534B01), 75);
    EXPECT_EQ(CheckCompressionRequest(0x55536401), 0);
    EXPECT_EQ(CheckCompressionRequest(0x55534B02), 0);
    EXPECT_EQ(CheckCompressionRequest(0x53554B01), 0);
    EXPECT_EQ(CheckCompressionRequest(0x55530001), 0);
    EXPECT_EQ(CheckCompressionRequest(0x55536301), 99);
    EXPECT_EQ(CheckCompressionRequest(0), 0);
}

TEST(Snippet, RequestsInThousandthsOfAnInchAndMillimetres) {
    Bytes dib = tolvan::synth::GreyDib(Numbered(800, 240));
    struct Case {
        const char* what;
        SnippetRequest request;
        int resolution;
        bool msxPlus;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"mil at 200", Request(1000, 250, 500, 100), 200, false, 200, 50, 100, 20},
        {"mil at 100", Request(1000, 250, 500, 100), 100, false, 100, 25, 50, 10},
        {"mm at 200", Request(10, 2, 5, 3, 0, 0, 1), 200, false, 80, 16, 40, 24},
        {"mm at 200, any dpi form", Request(10, 2, 5, 3, 0, 0, 1), 200, true, 80, 16, 40, 24},
        {"mm at 300, any dpi form", Request(10, 2, 5, 3, 0, 0, 1), 300, true, 120, 24, 60, 36},
        {"mil at 200, any dpi form: whole millimetres", Request(1000, 100, 500, 200), 200, true, 200, 16, 96, 40},
    };
    for (const Case& c : cases) {
        const Snippet s = Cut(dib, c.request, 0, c.resolution, c.msxPlus);
        ASSERT_TRUE(s.bmp.ok) << c.what << " " << s.result;
        EXPECT_EQ(s.bmp.width, c.w) << c.what;
        EXPECT_EQ(s.bmp.height, c.h) << c.what;
        EXPECT_EQ(Origin(s), (c.x + 3 * c.y) % 251) << c.what;
        const int ppm = c.msxPlus ? int(c.resolution / 100.0 * 3937) : (c.resolution == 100 ? 3937 : 7874);
        EXPECT_EQ(s.bmp.pixelsPerMeter, ppm) << c.what;
    }
}

TEST(Snippet, TheSideFlagMeasuresFromTheRightEnd) {
    Bytes dib = tolvan::synth::GreyDib(Numbered(800, 240));
    // 1000 mil from the right end, 500 wide: x = (800 * 5 - 1000 - 500) / 5 = 500.
    const Snippet mil = Cut(dib, Request(1000, 0, 500, 100), 1);
    EXPECT_EQ(Origin(mil), 500 % 251);
    // 10 mm from the right, 5 wide: x = (800 / 8 - 10 - 5) * 8 = 680.
    const Snippet mm = Cut(dib, Request(10, 0, 5, 2, 0, 0, 1), 1);
    EXPECT_EQ(Origin(mm), 680 % 251);
    // The all-zero request is the whole image on either side.
    const Snippet whole = Cut(dib, Request(0, 0, 0, 0), 1);
    EXPECT_EQ(whole.bmp.width, 800);
    EXPECT_EQ(whole.bmp.height, 240);
}

TEST(Snippet, ClippingAndRectanglesThatMissTheImage) {
    Bytes dib = tolvan::synth::GreyDib(Numbered(800, 240));
    EXPECT_EQ(Cut(dib, Request(0, 0, 0, 0)).bmp.width, 800);
    EXPECT_EQ(Cut(dib, Request(5, 0, 0, 0)).result, -9);
    EXPECT_EQ(Cut(dib, Request(0, 0, 100, 0)).result, -9);
    const Snippet clipped = Cut(dib, Request(3500, 0, 1000, 100));  // 700 + 200 > 800
    EXPECT_EQ(clipped.bmp.width, 100);
    EXPECT_EQ(Cut(dib, Request(4005, 0, 100, 100)).result, -9);  // starts at 801
    EXPECT_EQ(Cut(dib, Request(4000, 0, 100, 100)).result, -9);  // starts at the edge: nothing left
    // Millimetre values large enough to overflow 32-bit arithmetic miss the image.
    EXPECT_EQ(Cut(dib, Request(0x20000000, 0, 1, 1, 0, 0, 1)).result, -9);
    EXPECT_EQ(Cut(dib, Request(0, 0, 0x40000000, 0x40000000, 0, 0, 1)).bmp.width, 800);
    // From the right end, a rectangle wider than the image ends where it should, unwrapped.
    EXPECT_EQ(Cut(dib, Request(10, 0, 0xFFFFFFF0u, 1, 0, 0, 1), 1).bmp.width, 720);
}

TEST(Snippet, EightOrientationsOfANumberedRectangle) {
    // The 3 x 2 rectangle: bottom row 1 2 3, top row 4 5 6, at pixel (10, 20) of the picture.
    GreyPicture p(64, 64, 0);
    const int values[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            p.at(10 + j, 20 + i) = uint8_t(values[i][j]);
    Bytes dib = tolvan::synth::GreyDib(p);
    // As displayed (top row first).
    const std::vector<std::vector<int>> shown[8] = {
        {{4, 5, 6}, {1, 2, 3}}, {{6, 3}, {5, 2}, {4, 1}}, {{3, 2, 1}, {6, 5, 4}}, {{1, 4}, {2, 5}, {3, 6}},
        {{1, 2, 3}, {4, 5, 6}}, {{4, 1}, {5, 2}, {6, 3}}, {{6, 5, 4}, {3, 2, 1}}, {{3, 6}, {2, 5}, {1, 4}},
    };
    for (uint32_t o = 0; o < 8; ++o) {
        const Snippet s = Cut(dib, Request(50, 100, 15, 10, o, 0, 0));
        ASSERT_TRUE(s.bmp.ok) << o;
        ASSERT_EQ(s.bmp.height, int(shown[o].size())) << o;
        ASSERT_EQ(s.bmp.width, int(shown[o][0].size())) << o;
        for (int y = 0; y < s.bmp.height; ++y)
            for (int x = 0; x < s.bmp.width; ++x)
                EXPECT_EQ(int(s.bmp.value(x, y)), shown[o][size_t(y)][size_t(x)]) << "orientation " << o;
    }
    // The 2 x 2 of the description: orientation 2 gives bottom 4 3, top 2 1; orientation 1 bottom 3 1,
    // top 4 2.
    const Snippet half = Cut(dib, Request(50, 100, 10, 10, 2));
    EXPECT_EQ(half.bmp.value(0, 1), 5u);
}

// Every pixel of every orientation, grey and colour (whole three-byte pixels), for rectangles at an odd
// origin and clipped at each edge of the picture.
TEST(Snippet, EveryOrientationOfGreyAndColourRectanglesClippedAtTheEdges) {
    const int size = 64;
    Bytes grey = tolvan::synth::GreyDib(Numbered(size, size));
    Picture picture(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            picture.set(x, y, x, y, (3 * x + 5 * y) & 0xFF);
    Bytes colour = tolvan::synth::ColourDib(picture);
    struct Case {
        const char* what;
        SnippetRequest request; // orientation and colour type set below
        int side, resolution;
        bool msxPlus;
        int x, y, w, h; // the rectangle after clipping; h 0: refused with -9
    };
    const Case cases[] = {
        {"inside, odd origin", Request(55, 105, 15, 10), 0, 200, false, 11, 21, 3, 2},
        {"past the right and top edges", Request(5 * 61, 5 * 62, 50, 50), 0, 200, false, 61, 62, 3, 2},
        {"the last row and column", Request(5 * 63, 5 * 63, 5, 5), 0, 200, false, 63, 63, 1, 1},
        // From the right end: (64 / 8 - 0 - 10) x 8 = -16, so 80 columns lose 16 at the left.
        {"past the left edge, from the right end", Request(0, 1, 10, 1, 0, 0, 1), 1, 200, false, 0, 8, 64, 8},
        // Halved at 100 dpi: 4 mil of height is no whole pixel.
        {"a height below one pixel at 100 dpi", Request(70, 0, 34, 9), 0, 100, false, 7, 0, 3, 0},
        {"any dpi at 300, whole millimetres", Request(79, 40, 40, 79), 0, 300, true, 24, 12, 12, 24},
        {"any dpi at 300, past the top edge", Request(1, 5, 1, 9, 0, 0, 1), 0, 300, true, 12, 60, 12, 4},
    };
    for (const Case& k : cases)
        for (uint32_t clr : {0u, 2u})
            for (uint32_t o = 0; o < 8; ++o) {
                SCOPED_TRACE(testing::Message() << k.what << (clr == 2 ? " colour" : " grey") << " orientation " << o);
                SnippetRequest request = k.request;
                request.O = o;
                request.Clr = clr;
                if (k.h == 0) {
                    EXPECT_EQ(Cut(clr == 2 ? colour : grey, request, k.side, k.resolution, k.msxPlus).result, -9);
                    continue;
                }
                const Snippet s = Cut(clr == 2 ? colour : grey, request, k.side, k.resolution, k.msxPlus);
                ASSERT_TRUE(s.bmp.ok) << s.result << " " << s.bmp.error;
                const bool turned = (o & 1) != 0;
                ASSERT_EQ(s.bmp.width, turned ? k.h : k.w);
                ASSERT_EQ(s.bmp.height, turned ? k.w : k.h);
                int wrong = 0;
                for (int r = 0; r < s.bmp.height; ++r)
                    for (int c = 0; c < s.bmp.width; ++c) {
                        // The rectangle's pixel (i from its lowest row, j from its left column) at output
                        // row r (from the bottom), column c.
                        int i = 0, j = 0;
                        switch (o) {
                        case 0: i = r; j = c; break;
                        case 1: i = k.h - 1 - c; j = r; break;
                        case 2: i = k.h - 1 - r; j = k.w - 1 - c; break;
                        case 3: i = c; j = k.w - 1 - r; break;
                        case 4: i = k.h - 1 - r; j = c; break;
                        case 5: i = k.h - 1 - c; j = k.w - 1 - r; break;
                        case 6: i = r; j = k.w - 1 - c; break;
                        default: i = c; j = r; break;
                        }
                        const int x = k.x + j, y = k.y + i;
                        const uint32_t expected = clr == 2 ? uint32_t((3 * x + 5 * y) & 0xFF) | uint32_t(y) << 8 | uint32_t(x) << 16
                                                           : uint32_t((x + 3 * y) % 251);
                        wrong += s.bmp.value(c, s.bmp.height - 1 - r) != expected;
                    }
                EXPECT_EQ(wrong, 0);
            }
}

TEST(Snippet, GreyAndColourBmpRowsArePaddedToFourBytes) {
    for (int width : {5, 6, 7, 8, 13}) {
        Bytes grey = tolvan::synth::GreyDib(Numbered(64, 32));
        const Snippet g = Cut(grey, Request(0, 0, uint32_t(width) * 5, 50));
        ASSERT_TRUE(g.bmp.ok) << g.bmp.error;
        EXPECT_EQ(g.bmp.width, width);
        EXPECT_EQ(g.bmp.pixelOffset, 1078u);
        EXPECT_EQ(g.bmp.imageSize, uint32_t(g.bmp.rowBytes * 10));
        EXPECT_EQ(g.bmp.fileSize, 1078u + g.bmp.imageSize);
        EXPECT_EQ(g.file.size(), g.bmp.fileSize);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(int(g.bmp.value(x, y)), (x + 3 * (9 - y)) % 251) << width;

        Picture picture(64, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                picture.set(x, y, x, y, x + y);
        Bytes colour = tolvan::synth::ColourDib(picture);
        const Snippet c = Cut(colour, Request(0, 0, uint32_t(width) * 5, 50, 0, 2));
        ASSERT_TRUE(c.bmp.ok) << c.bmp.error;
        EXPECT_EQ(c.bmp.bits, 24);
        EXPECT_EQ(c.bmp.pixelOffset, 54u);
        EXPECT_EQ(c.bmp.imageSize, uint32_t(c.bmp.rowBytes * 10));
        EXPECT_EQ(c.bmp.fileSize, 54u + c.bmp.imageSize);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < width; ++x) {
                const int row = 9 - y;
                EXPECT_EQ(c.bmp.value(x, y), uint32_t(x + row) | uint32_t(row) << 8 | uint32_t(x) << 16);
            }
    }
}

TEST(Snippet, BitonalSnippetsAreBinarisedBmpFiles) {
    GreyPicture page(300, 200, 230);
    for (int y = 20; y < 40; ++y)
        for (int x = 10; x < 30; ++x)
            page.at(x, y) = 10;
    Bytes dib = tolvan::synth::GreyDib(page);
    const Snippet s = Cut(dib, Request(0, 0, 500, 250, 0, 1));
    ASSERT_EQ(s.result, 62 + 800);
    ASSERT_TRUE(s.bmp.ok);
    EXPECT_EQ(s.bmp.width, 100);
    EXPECT_EQ(s.bmp.height, 50);
    EXPECT_EQ(s.bmp.rowBytes, 16);
    EXPECT_EQ(s.bmp.pixelOffset, 62u);
    EXPECT_EQ(s.bmp.value(15, 49 - 25), 0u);
    EXPECT_EQ(s.bmp.value(60, 10), 1u);
    // A tall narrow bitonal snippet needs more room than its grey form: rows of 4 bytes for 1 pixel.
    const Snippet tall = Cut(dib, Request(50, 0, 5, 1000, 0, 1));
    ASSERT_EQ(tall.result, 62 + 4 * 200);
    EXPECT_EQ(tall.bmp.height, 200);
}

TEST(Snippet, JpegSnippetsEncodeTheUnpaddedRectangle) {
    Bytes dib = tolvan::synth::GreyDib(tolvan::synth::TextLikePage(400, 200, 5));
    const Snippet s = Cut(dib, Request(100, 50, 655, 405, 0, 0, 0, kJpeg75));
    ASSERT_GT(s.result, 0);
    const DecodedJpeg decoded = DecodeJpeg(s.file.data(), s.file.size());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 131);
    EXPECT_EQ(decoded.height, 81);
    Owned rectangle, expected;
    ExtractDib(Dib(dib), rectangle.out(), tagRECT{20, 10 + 81 - 1, 20 + 131 - 1, 10});
    const int length = JPEGCompression(Dib(rectangle.get()), 75, expected.out(), 200);
    EXPECT_EQ(s.file, expected.bytes(length));

    Bytes colour = tolvan::synth::ColourDib(tolvan::synth::ColourTextLikePage(200, 100, 5));
    const Snippet c = Cut(colour, Request(0, 0, 333, 200, 3, 2, 0, kJpeg75));
    ASSERT_GT(c.result, 0);
    const DecodedJpeg dc = DecodeJpeg(c.file.data(), c.file.size());
    ASSERT_TRUE(dc.ok);
    EXPECT_EQ(dc.width, 40);
    EXPECT_EQ(dc.height, 66);
}

TEST(Snippet, RefusesWhatItCannotServe) {
    Bytes grey = tolvan::synth::GreyDib(Numbered(100, 100));
    Bytes colour = tolvan::synth::ColourDib(Picture(100, 100));
    Owned out;
    EXPECT_EQ(ExtractSnippet(nullptr, out.out(), 0, 200, 5, 4, Request(0, 0, 0, 0), 0, 5), -1);
    EXPECT_EQ(Cut(grey, Request(0, 0, 50, 50, 8)).result, -2);
    EXPECT_EQ(Cut(grey, Request(0, 0, 50, 50, 0, 3)).result, -2);
    EXPECT_EQ(Cut(grey, Request(0, 0, 50, 50, 0, 2)).result, -1);
    EXPECT_EQ(Cut(colour, Request(0, 0, 50, 50, 0, 0)).result, -1);
    EXPECT_EQ(Cut(grey, Request(0, 0, 50, 50, 0, 1), 0, 200, false, 0).result, -2);
    EXPECT_EQ(Cut(grey, Request(0, 0, 50, 50, 0, 1), 0, 200, false, 5, 10).result, -2);
    EXPECT_EQ(Cut(grey, Request(0, 0, 50, 50), 0, 0, true).result, -2);
    EXPECT_EQ(Cut(grey, Request(0, 0, 50, 50, 0, 0, 0, 0x55536401)).bmp.ok, true);
}

TEST(Snippet, AnyResolutionGivesItsOwnPixelsPerMetreOrIsRefused) {
    Bytes grey = tolvan::synth::GreyDib(Numbered(100, 100));
    struct Case {
        int resolution;
        int pixelsPerMeter; // 0: refused
    } cases[] = {
        {100, 3937}, {150, 5905}, {300, 11811}, {54546000, 2147476020}, {54546300, 0}, {INT_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        const Snippet s = Cut(grey, Request(0, 0, 0, 0), 0, c.resolution, true);
        if (c.pixelsPerMeter == 0) {
            EXPECT_EQ(s.result, -2);
            continue;
        }
        ASSERT_TRUE(s.bmp.ok) << s.bmp.error;
        EXPECT_EQ(s.bmp.pixelsPerMeter, c.pixelsPerMeter);
        EXPECT_EQ(s.bmp.width, 100);
    }
}

TEST(Snippet, RawLinesGiveTheSnippetOfTheirRotatedDib) {
    // 120 lines of 80 samples: the DIB Rotate makes of them is 120 wide and 80 high.
    const int lines = 120, positions = 80;
    Bytes raw(size_t(lines) * positions);
    for (int l = 0; l < lines; ++l)
        for (int q = 0; q < positions; ++q)
            raw[size_t(l) * positions + size_t(q)] = uint8_t((l * 7 + q * 3) % 256);
    Bytes rotated(1064 + size_t(lines) * positions);
    ASSERT_EQ(Rotate(raw.data(), rotated.data(), 0, lines, 0, positions, 8), 1);
    for (uint32_t o = 0; o < 8; ++o)
        for (uint64_t mm : {0u, 1u}) {
            const SnippetRequest request = mm ? Request(2, 1, 5, 4, o, 0, 1) : Request(105, 60, 205, 110, o);
            Owned fromRaw;
            const int length = ExtractSnippetRaw(raw.data(), fromRaw.out(), positions, lines, positions, 0, request, 0,
                                                 0, 200);
            ASSERT_GT(length, 0) << o;
            const Snippet fromDib = Cut(rotated, request);
            ASSERT_EQ(fromRaw.bytes(length), fromDib.file) << "orientation " << o << " mm " << mm;
        }
    // Bitonal: samples of 0 are black, the rest white, rows padded to 32 bits.
    Owned bits;
    const int length = ExtractSnippetRaw(raw.data(), bits.out(), positions, lines, positions, 0,
                                         Request(0, 0, 200, 200, 0, 1), 0, 0, 200);
    ASSERT_EQ(length, 62 + 8 * 40);
    const BmpFile bmp = ReadBmp(bits.get(), size_t(length));
    ASSERT_TRUE(bmp.ok);
    EXPECT_EQ(bmp.value(0, 39), 0u);  // line 0, position 0: sample 0
    EXPECT_EQ(bmp.value(1, 39), 1u);
}

TEST(Snippet, RawRectanglesAreCheckedAfterClippingAndAgainstTheLines) {
    const int lines = 10, positions = 100;
    Bytes raw(size_t(lines) * positions, 100);
    Owned out;
    auto cut = [&](const SnippetRequest& r, int offset = 0, int rowDistance = 100) {
        out.reset();
        return ExtractSnippetRaw(raw.data(), out.out(), positions, lines, rowDistance, offset, r, 0, 0, 200);
    };
    EXPECT_EQ(cut(Request(0, 0, 0, 0)), 1078 + 8 * 96);        // the whole: multiples of 8
    EXPECT_EQ(cut(Request(45, 0, 50, 50)), -9);                // clipped to 0 lines
    EXPECT_EQ(cut(Request(50, 0, 50, 50)), -9);                // clipped to fewer than none
    EXPECT_EQ(cut(Request(0, 0, 0, 0), 10), 1078 + 8 * 88);    // the offset shortens the lines
    EXPECT_EQ(cut(Request(0, 450, 50, 50), 20), -9);           // positions past the line's end
    EXPECT_EQ(cut(Request(0, 0, 50, 50), 0, 0), -4);
    EXPECT_EQ(ExtractSnippetRaw(nullptr, out.out(), positions, lines, positions, 0, Request(0, 0, 0, 0), 0, 0, 200), -1);
    EXPECT_EQ(cut(Request(0, 0, 50, 50, 9)), -2);
    EXPECT_EQ(cut(Request(0x20000000, 0, 1, 1, 0, 0, 1)), -9);
}
