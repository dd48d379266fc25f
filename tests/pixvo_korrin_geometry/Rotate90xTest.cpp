// Quarter turns of whole pages: the angle rules, the geometry of each turn on 1-, 8- and 24-bit pages
// against a per-pixel reference and against Leptonica's orthogonal rotation.
#include "Pages.h"
#include "PixvoKorrin/Rotate90x.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace Mrl::Pixvo;
using geometry::pixel;
using geometry::randomPage;

namespace {

long turn(CImg& image, long degree) {
    CRotate90x step;
    tagROTATEPARAM record{16, degree};
    const long r = step.setInfo(image, &record);
    return r != 0 ? 100 + r : step.IP(image);
}

std::vector<unsigned char> bytesOf(const CImg& image) {
    return {image.getImage(), image.getImage() + image.getImageSize()};
}

// Where source pixel (x, y) of a W x H page lands for each turn.
void landing(long degree, long W, long H, long x, long y, long& tx, long& ty) {
    switch (degree) {
    case 90: tx = H - 1 - y, ty = x; break;
    case 270: tx = y, ty = W - 1 - x; break;
    case 180: tx = W - 1 - x, ty = H - 1 - y; break;
    default: tx = x, ty = H - 1 - y; break; // -180: lines in reverse order
    }
}

void expectTurned(const CImg& source, const CImg& turned, long degree) {
    const long W = source.getWidth(), H = source.getHeight();
    const bool quarter = degree == 90 || degree == 270;
    ASSERT_EQ(turned.getWidth(), quarter ? H : W);
    ASSERT_EQ(turned.getHeight(), quarter ? W : H);
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            long tx = 0, ty = 0;
            landing(degree, W, H, x, y, tx, ty);
            for (int k = 0; k < source.getSpp(); ++k)
                ASSERT_EQ(pixel(turned, tx, ty, k), pixel(source, x, y, k))
                    << degree << " at " << x << "," << y << " sample " << k;
        }
}

} // namespace

TEST(Rotate90xStep, AnglesReduceModuloAFullTurnKeepingTheirSign) {
    struct Case {
        long degree;
        long result;
        long as; // the turn it acts as; 0 unchanged
    } cases[] = {{0, 0, 0},      {360, 0, 0},    {-360, 0, 0},    {720, 0, 0},   {450, 0, 90},
                 {90, 0, 90},    {-270, 1, 0},   {-90, 1, 0},     {-450, 1, 0},  {270, 0, 270},
                 {630, 0, 270},  {180, 0, 180},  {540, 0, 180},   {-180, 0, -180}};
    const CImg source = randomPage(13, 7, 8, 1);
    for (const Case& c : cases) {
        CImg image = source;
        EXPECT_EQ(turn(image, c.degree), c.result) << c.degree;
        if (c.as == 0)
            EXPECT_EQ(bytesOf(image), bytesOf(source)) << c.degree;
        else
            expectTurned(source, image, c.as);
    }
}

TEST(Rotate90xStep, RefusesRecordsOffTheQuarterTurnsAndStrips) {
    CRotate90x step;
    CImg image = randomPage(8, 8, 8, 2);
    tagROTATEPARAM bad{16, 45}, size{15, 90}, good{16, 90};
    EXPECT_EQ(step.setInfo(image, nullptr), 2);
    EXPECT_EQ(step.setInfo(image, &bad), 2);
    EXPECT_EQ(step.setInfo(image, &size), 2);
    EXPECT_EQ(step.setInfo(image, &good), 0);
    EXPECT_EQ(step.IPFirst(image), 1);
    EXPECT_EQ(step.IPMiddle(image), 1);
    EXPECT_EQ(step.IPLast(image), 1);
    EXPECT_STREQ(step.getName(), "Rotate90x");
    EXPECT_FALSE(CRotate90x::rotate(image, 45));
    EXPECT_TRUE(CRotate90x::rotate(image, -360));
}

TEST(Rotate90xStep, EveryTurnMovesEveryPixelWhereTheGeometrySays) {
    struct Size {
        long w, h;
    } sizes[] = {{1, 1}, {13, 7}, {8, 8}, {17, 9}, {9, 17}, {64, 3}, {3, 70}, {130, 67}};
    for (int bits : {1, 8, 24})
        for (const Size& s : sizes)
            for (long degree : {90, 270, 180, -180}) {
                const CImg source = randomPage(s.w, s.h, bits, unsigned(s.w * 31 + s.h), 0, 300, s.w % 3);
                CImg image = source;
                const long r = turn(image, degree);
                if (bits == 1 && degree == -180) {
                    EXPECT_EQ(r, 1);
                    EXPECT_EQ(bytesOf(image), bytesOf(source));
                    continue;
                }
                ASSERT_EQ(r, 0) << bits << " " << degree;
                SCOPED_TRACE(std::to_string(bits) + " bits " + std::to_string(s.w) + "x" + std::to_string(s.h));
                expectTurned(source, image, degree);
            }
}

TEST(Rotate90xStep, BilevelWidthOffTheByteGridGivesExactlyWidthLines) {
    const CImg source = randomPage(13, 21, 1, 7);
    CImg image = source;
    ASSERT_EQ(turn(image, 90), 0);
    EXPECT_EQ(image.getHeight(), 13);
    EXPECT_EQ(image.getWidth(), 21);
    EXPECT_EQ(image.getSync(), 3);
    EXPECT_EQ(image.getImageSize(), 39u);
    // Half a turn: the spare bits after the last pixel stay at the right end, clear.
    CImg half = source;
    ASSERT_EQ(turn(half, 180), 0);
    for (long y = 0; y < half.getHeight(); ++y)
        EXPECT_EQ(half.getImage()[y * half.getSync() + 1] & 0x07, 0) << y;
    expectTurned(source, half, 180);
}

TEST(Rotate90xStep, ColourHalfTurnOfOddHeightMirrorsTheMiddleLineInPlace) {
    CImg image = randomPage(5, 3, 24, 9);
    const CImg source = image;
    const unsigned char* before = image.getImage();
    ASSERT_EQ(turn(image, 180), 0);
    EXPECT_EQ(image.getImage(), before); // nothing allocated
    for (long x = 0; x < 5; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(pixel(image, x, 1, k), pixel(source, 4 - x, 1, k));
    expectTurned(source, image, 180);
}

TEST(Rotate90xStep, PlaneOrderColourTurnsOnlyByHalf) {
    const CImg source = randomPage(7, 5, 24, 11, 1);
    for (long degree : {90, 270, -180}) {
        CImg image = source;
        EXPECT_EQ(turn(image, degree), 1) << degree;
        EXPECT_EQ(bytesOf(image), bytesOf(source));
    }
    CImg image = source;
    ASSERT_EQ(turn(image, 180), 0);
    EXPECT_EQ(image.getRGBOrder(), 1u);
    expectTurned(source, image, 180);
    CImg sixteen;
    sixteen.createImg(4, 4, 16, 1, 0, 300, 300);
    EXPECT_EQ(turn(sixteen, 90), 1);
    CImg empty;
    EXPECT_EQ(turn(empty, 90), 2);
}

TEST(Rotate90xStep, BlocksTransposeWithTheFirstLineInTheTopBit) {
    EXPECT_EQ(rotate90x::byBitSwitch[0x01], 0x80);
    EXPECT_EQ(rotate90x::byBitSwitch[0xC4], 0x23);
    std::mt19937_64 random(3);
    uint64_t block[64], source[64];
    for (auto& w : source)
        w = random();
    std::memcpy(block, source, sizeof block);
    rotate90x::TransposeBlock64(block);
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(block[j] >> (63 - i) & 1, source[i] >> (63 - j) & 1) << i << "," << j;
}

TEST(Rotate90xStep, BufferRoutinesReverseAndShiftBytesBitsAndRows) {
    using Bytes = std::vector<unsigned char>;
    using rotate90x::MemBitSwitch, rotate90x::MemSwitch, rotate90x::MemStepShift, rotate90x::MemStepSwitch;
    struct Case {
        const char* what;
        Bytes input;
        std::function<void(unsigned char*, long)> run;
        Bytes want;
    };
    const Case cases[] = {
        {"bits of every byte",
         {0x01, 0xC4, 0xFF, 0x00, 0x80},
         [](unsigned char* b, long n) { MemBitSwitch(b, n); },
         {0x80, 0x23, 0xFF, 0x00, 0x01}},
        {"bits of no byte", {0x01}, [](unsigned char* b, long) { MemBitSwitch(b, 0); }, {0x01}},
        {"bytes, odd length",
         {1, 2, 3, 4, 5},
         [](unsigned char* b, long n) { MemSwitch(b, n); },
         {5, 4, 3, 2, 1}},
        {"bytes, even length", {1, 2, 3, 4}, [](unsigned char* b, long n) { MemSwitch(b, n); }, {4, 3, 2, 1}},
        {"bytes, one", {7}, [](unsigned char* b, long n) { MemSwitch(b, n); }, {7}},
        {"bytes, none", {7, 8}, [](unsigned char* b, long) { MemSwitch(b, 0); }, {7, 8}},
        {"rows of three",
         {1, 2, 3, 4, 5, 6},
         [](unsigned char* b, long) { MemStepSwitch(b, 3, 2); },
         {3, 2, 1, 6, 5, 4}},
        {"only the rows asked",
         {1, 2, 3, 4, 5, 6},
         [](unsigned char* b, long) { MemStepSwitch(b, 2, 2); },
         {2, 1, 4, 3, 5, 6}},
        {"rows left by one byte",
         {1, 2, 3, 4, 5, 6},
         [](unsigned char* b, long) { MemStepShift(b, 3, 2, 1); },
         {2, 3, 0, 5, 6, 0}},
        {"rows left by their whole length",
         {1, 2, 3, 4, 5, 6},
         [](unsigned char* b, long) { MemStepShift(b, 3, 2, 3); },
         {0, 0, 0, 0, 0, 0}},
        {"rows left by more than their length",
         {1, 2, 3, 4, 5, 6},
         [](unsigned char* b, long) { MemStepShift(b, 3, 1, 9); },
         {0, 0, 0, 4, 5, 6}},
        {"rows left by nothing",
         {1, 2, 3, 4},
         [](unsigned char* b, long) { MemStepShift(b, 2, 2, 0); },
         {1, 2, 3, 4}},
        {"a bilevel line mirrored",
         {0xC0, 0x01},
         [](unsigned char* b, long n) { rotate90x::MemBitStepSwitch(b, n); },
         {0x80, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes buffer = c.input;
        c.run(buffer.data(), long(buffer.size()));
        EXPECT_EQ(buffer, c.want);
    }
    // Pixels of three bytes copied backwards, each pixel's bytes kept in order.
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes copy(9, 0xEE);
    rotate90x::RGBReverseCopy(copy.data(), pixels.data(), 3);
    EXPECT_EQ(copy, (Bytes{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    copy.assign(9, 0xEE);
    rotate90x::RGBReverseCopy(copy.data(), pixels.data(), 2);
    EXPECT_EQ(copy, (Bytes{4, 5, 6, 1, 2, 3, 0xEE, 0xEE, 0xEE}));
}

namespace {

// Our page as a Leptonica image: 1 and 8 bits as they are, colour in its 32-bit word.
PIX* toPix(const CImg& image) {
    const int bits = int(image.getBps() * image.getSpp());
    PIX* pix = pixCreate(int(image.getWidth()), int(image.getHeight()), bits == 24 ? 32 : bits);
    for (long y = 0; y < image.getHeight(); ++y)
        for (long x = 0; x < image.getWidth(); ++x) {
            if (bits == 24)
                pixSetRGBPixel(pix, int(x), int(y), pixel(image, x, y, 0), pixel(image, x, y, 1), pixel(image, x, y, 2));
            else
                pixSetPixel(pix, int(x), int(y), l_uint32(pixel(image, x, y)));
        }
    return pix;
}

bool equalsPix(const CImg& image, PIX* pix) {
    if (image.getWidth() != pixGetWidth(pix) || image.getHeight() != pixGetHeight(pix))
        return false;
    for (long y = 0; y < image.getHeight(); ++y)
        for (long x = 0; x < image.getWidth(); ++x) {
            if (image.getSpp() == 3) {
                l_int32 r = 0, g = 0, b = 0;
                pixGetRGBPixel(pix, int(x), int(y), &r, &g, &b);
                if (r != pixel(image, x, y, 0) || g != pixel(image, x, y, 1) || b != pixel(image, x, y, 2))
                    return false;
            } else {
                l_uint32 v = 0;
                pixGetPixel(pix, int(x), int(y), &v);
                if (int(v) != pixel(image, x, y))
                    return false;
            }
        }
    return true;
}

} // namespace

TEST(Rotate90xStep, EqualsLeptonicasOrthogonalRotationPixelForPixel) {
    for (int bits : {1, 8, 24})
        for (int quads : {1, 2, 3}) {
            const CImg source = randomPage(203, 117, bits, unsigned(bits * 10 + quads));
            PIX* pix = toPix(source);
            PIX* theirs = pixRotateOrth(pix, quads);
            CImg ours = source;
            ASSERT_EQ(turn(ours, 90L * quads), 0);
            EXPECT_TRUE(equalsPix(ours, theirs)) << bits << " bits, " << 90 * quads << " degrees";
            pixDestroy(&theirs);
            pixDestroy(&pix);
        }
}
