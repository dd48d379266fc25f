// The working image, its owning pointer with right-angle rotation, and the detectors' image classes.
#include "ImageInfo.h"
#include "InternalImg.h"
#include "Internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace Ip = Mrl::Ip;
using Mrl::Ip::get_median_range;
using Mrl::Ip::get_median_range_ex;

namespace {

tagMRLIMAGEINFO wrapDesc(unsigned char* pixels, long width, long height, long sync, long bps, long spp,
                         uint32_t order) {
    tagMRLIMAGEINFO d{};
    d.dwSize = 104;
    d.lpImage = pixels;
    d.lWidth = width;
    d.lHeight = height;
    d.lSync = sync;
    d.lBps = bps;
    d.lSpp = spp;
    d.dwRGBOrder = order;
    return d;
}

// Reads pixel (x, y) of any kind as one number.
uint32_t pixel(const CImageInfo& image, long x, long y) {
    const unsigned char* p = image.GetPtr(x, y);
    switch (image.Bps() * image.Spp()) {
    case 1:
        return image.PGET2(x, y) != 0;
    case 8:
        return *p;
    default:
        return p[0] | p[1] << 8 | p[2] << 16;
    }
}

void fillRandom(CImageInfo& image, unsigned seed) {
    std::mt19937 random(seed);
    for (uint64_t i = 0; i < image.Info()->tImageSize; ++i)
        image.Pixels()[i] = static_cast<unsigned char>(random());
}

} // namespace

TEST(CImageInfo, WrapsAndAllocatesWithTheSpecifiedSizes) {
    tagMRLIMAGEINFO d = wrapDesc(nullptr, 8, 5, 10, 8, 3, Mrl::PLANE_ORDER);
    { CImageInfo wrap(&d); }
    EXPECT_EQ(d.tImageSize, 150u);
    CImageInfo small(13, 2, 1, 1, 1);
    EXPECT_EQ(small.Sync(), 4);
    EXPECT_EQ(small.Info()->tImageSize, 8u);
    CImageInfo wide(100, 100, 4, 8, 1, 0);
    wide.SetBps(16);
    EXPECT_EQ(wide.Sync(), 200);
    EXPECT_EQ(wide.Info()->tImageSize, 800u);
    unsigned char other[4];
    unsigned char* before = wide.Pixels();
    EXPECT_EQ(wide.SetPtr(other), nullptr);
    EXPECT_EQ(wide.Pixels(), before);
}

// An image made again from its own description keeps its pixels.
TEST(CImageInfo, InitFromItsOwnDescriptionCopiesThePixelsItHeld) {
    CImageInfo image(64, 64, 64, 8, 1, 0);
    fillRandom(image, 7);
    const std::vector<unsigned char> before(image.Pixels(), image.Pixels() + image.Info()->tImageSize);
    ASSERT_NE(image.Init(*image.Info(), 1), nullptr);
    ASSERT_NE(image.Pixels(), nullptr);
    EXPECT_TRUE(image.OwnsBuffer());
    ASSERT_EQ(image.Info()->tImageSize, before.size());
    EXPECT_EQ(0, std::memcmp(image.Pixels(), before.data(), before.size()));
    // Without the copy the new buffer starts zeroed.
    image.Init(*image.Info(), 0);
    EXPECT_EQ(std::vector<unsigned char>(image.Pixels(), image.Pixels() + 16), std::vector<unsigned char>(16, 0));
}

TEST(CImageInfo, PolaritySwitchesInvertOnlyOnAChange) {
    CImageInfo image(4, 4, 1, 8, 1, 0);
    image.Pixels()[0] = 10;
    EXPECT_EQ(image.SetWhiteIs(1), 1);
    EXPECT_EQ(image.Pixels()[0], 10);
    EXPECT_EQ(image.SetBlackIs(1), 1);
    EXPECT_EQ(image.Pixels()[0], 245);
    EXPECT_EQ(image.SetWhiteIs(1), 1);
    EXPECT_EQ(image.Pixels()[0], 10);
}

TEST(CImageInfo, PixelAccessAndRectangleAverages) {
    CImageInfo bits(16, 2, 2, 1, 1, 0);
    bits.PSET2(1, 0, 1);
    EXPECT_EQ(bits.PGET2(1, 0), 64);
    EXPECT_EQ(bits.PGET2(99, 0), 0);
    bits.PSET2(-1, 0, 1); // outside: nothing
    CImageInfo gray(4, 4, 2, 8, 1, 0);
    gray.PSET8(0, 0, 1);
    gray.PSET8(1, 0, 2);
    gray.PSET8(0, 1, 2);
    gray.PSET8(1, 1, 2);
    gray.PSET8(3, 0, 200);
    EXPECT_EQ(gray.RectAve({0, 0, 2, 2}), 2);
    // Past the right edge only the pixels inside count: (2 + 200) / 2 over two columns and one line.
    gray.PSET8(2, 0, 4);
    EXPECT_EQ(gray.RectAve({2, 0, 10, 1}), 102);
    // An empty rectangle averages to 0.
    EXPECT_EQ(gray.RectAve({4, 0, 3, 1}), 0);
    EXPECT_EQ(gray.RectAve({0, 0, 0, 0}), 0);
}

TEST(CImageInfo, CutsLinesAndComparesOnlyPixelBits) {
    CImageInfo image(3, 4, 10, 8, 1, 0);
    for (int y = 0; y < 10; ++y)
        image.PSET8(0, y, y);
    image.CutOffH(2, 3);
    ASSERT_EQ(image.Height(), 7);
    for (int y = 2; y < 7; ++y)
        EXPECT_EQ(image.PGET8(0, y), y + 3);
    image.CutOffH(2, 1);
    EXPECT_EQ(image.Height(), 6);
    // A count reaching past the last line removes every line from y on, however large it is.
    image.CutOffH(4, std::numeric_limits<long>::max());
    EXPECT_EQ(image.Height(), 4);
    EXPECT_EQ(image.Info()->tImageSize, 16u);
    EXPECT_EQ(image.PGET8(0, 3), 7);

    CImageInfo a(13, 2, 1, 1, 1), b(13, 2, 1, 1, 1);
    a.Pixels()[0] = b.Pixels()[0] = 0xAB;
    a.Pixels()[1] = 0xF8;
    b.Pixels()[1] = 0xFF; // differs after pixel 12 only
    EXPECT_TRUE(a == b);
    b.Pixels()[1] = 0xF0;
    EXPECT_TRUE(a != b);
}

// Only the lines of y to y + n - 1 that lie inside the image go; a range starting above the image
// keeps the lines below its end.
TEST(CImageInfo, CutOffHRemovesOnlyTheLinesOfItsRangeInsideTheImage) {
    constexpr long kMax = std::numeric_limits<long>::max(), kMin = std::numeric_limits<long>::min();
    struct Case {
        long y, n;
        long first, last; // lines removed, first > last for none
    };
    for (const Case& c : {Case{-2, 3, 0, 0}, Case{-1, 3, 0, 1}, Case{-5, 3, 1, 0}, Case{-3, 3, 1, 0},
                          Case{8, 5, 8, 9}, Case{9, 1, 9, 9}, Case{10, 1, 1, 0}, Case{12, 2, 1, 0},
                          Case{0, 10, 0, 9}, Case{-1, kMax, 0, 9}, Case{kMin, kMax, 1, 0}, Case{kMin, 5, 1, 0},
                          Case{3, kMax, 3, 9}}) {
        for (const uint32_t order : {Mrl::PIXEL_ORDER, Mrl::PLANE_ORDER}) {
            const long spp = order == Mrl::PLANE_ORDER ? 3 : 1;
            CImageInfo image(2, 2, 10, 8, spp, order);
            // Every plane-line of line y holds y.
            for (long i = 0; i < 10 * spp; ++i)
                image.Pixels()[2 * i] = static_cast<unsigned char>(i / spp);
            image.CutOffH(c.y, c.n);
            std::vector<int> kept, expected;
            for (int y = 0; y < 10; ++y)
                if (y < c.first || y > c.last)
                    expected.push_back(y);
            for (long i = 0; i < image.Height() * spp; ++i)
                if (i % spp == 0)
                    kept.push_back(image.Pixels()[2 * i]);
            EXPECT_EQ(kept, expected) << "CutOffH(" << c.y << ", " << c.n << ") in order " << order;
            EXPECT_EQ(image.Info()->tImageSize, static_cast<uint64_t>(2 * spp * image.Height()));
        }
    }
}

// A trimmed view over a caller's pixels: whole-image operations stay inside the caller's buffer.
TEST(CImageInfo, TrimmedViewsStayInsideTheirBuffer) {
    constexpr size_t kImage = 100, kGuard = 64;
    std::vector<unsigned char> buffer(kImage + kGuard, 0x5A);
    for (size_t i = 0; i < kImage; ++i)
        buffer[i] = static_cast<unsigned char>(i);
    CImageInfo view(10, 10, 10, 8, 1, 0, buffer.data(), kImage);
    view.Trim(0.5); // a margin of 2 pixels on every side
    ASSERT_EQ(view.Pixels(), buffer.data() + 22);
    EXPECT_EQ(view.Width(), 6);
    EXPECT_EQ(view.Height(), 6);
    EXPECT_EQ(view.PGET8(0, 0), 22);
    EXPECT_EQ(view.PGET8(5, 5), 77);
    EXPECT_LE(view.Info()->tImageSize, kImage - 22);
    view.Reverse();
    EXPECT_EQ(view.PGET8(5, 5), 255 - 77);
    view.ShiftLeft(1);
    for (size_t i = kImage; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0x5A) << "byte " << i << " past the caller's image";

    // A rectangle reaching outside the image leaves the view as it is; one inside moves it.
    CImageInfo rect(10, 10, 10, 8, 1, 0, buffer.data(), kImage);
    for (const tagMRLRECT& outside : {tagMRLRECT{8, 8, 5, 5}, tagMRLRECT{-1, 0, 3, 3}, tagMRLRECT{0, 0, 11, 1},
                                      tagMRLRECT{0, 9, 1, std::numeric_limits<int64_t>::max()}}) {
        rect.Trim(outside);
        EXPECT_EQ(rect.Pixels(), buffer.data());
        EXPECT_EQ(rect.Width(), 10);
        EXPECT_EQ(rect.Height(), 10);
    }
    rect.Trim(tagMRLRECT{7, 8, 3, 2});
    EXPECT_EQ(rect.Pixels(), buffer.data() + 87);
    EXPECT_EQ(rect.Width(), 3);
    EXPECT_EQ(rect.Height(), 2);
    rect.Reverse();
    for (size_t i = kImage; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0x5A) << "byte " << i << " past the caller's image";

    // Over an owned buffer the view stays at the buffer's start.
    CImageInfo owned(10, 10, 10, 8, 1, 0);
    unsigned char* const start = owned.Pixels();
    owned.Trim(0.5);
    EXPECT_EQ(owned.Pixels(), start);
    EXPECT_EQ(owned.Width(), 6);
    EXPECT_EQ(owned.Height(), 6);
}

// The last line of a view that starts right of its buffer's first column ends before a whole line
// distance: it is read up to the buffer's end and no further.
TEST(CImageInfo, LinesReadFromATrimmedViewStopAtTheEndOfItsBuffer) {
    constexpr size_t kImage = 300, kGuard = 64;
    std::vector<unsigned char> buffer(kImage + kGuard, 0xEE);
    for (size_t i = 0; i < kImage; ++i)
        buffer[i] = static_cast<unsigned char>(i % 200);
    CImageInfo gray(100, 100, 3, 8, 1, 0, buffer.data(), kImage);
    gray.Trim(0.5); // 25 columns off each side, no line
    ASSERT_EQ(gray.Pixels(), buffer.data() + 25);
    ASSERT_EQ(gray.Height(), 3);
    std::vector<unsigned char> line(100, 0x11);
    gray.GetHLineData(line.data(), 2);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(line[i], i < 75 ? buffer[225 + i] : 0x11) << "byte " << i;

    // Three plane-lines of a plane-order view over the last line of its buffer.
    CImageInfo planes(10, 10, 3, 8, 3, Mrl::PLANE_ORDER, buffer.data(), 90);
    planes.Trim(tagMRLRECT{2, 2, 3, 1});
    ASSERT_EQ(planes.Pixels(), buffer.data() + 62);
    std::vector<unsigned char> three(30, 0x11);
    planes.GetHLineData(three.data(), 0);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(three[i], i < 28 ? buffer[62 + i] : 0x11) << "byte " << i;
}

// Whole-line edits of such a view neither write nor read past the end of its buffer.
TEST(CImageInfo, LineEditsOfATrimmedViewStayInsideItsBuffer) {
    constexpr size_t kImage = 300, kGuard = 64;
    constexpr unsigned char kOutside = 0xEE;
    auto fresh = [&] {
        std::vector<unsigned char> buffer(kImage + kGuard, kOutside);
        for (size_t i = 0; i < kImage; ++i)
            buffer[i] = static_cast<unsigned char>(i % 200);
        return buffer;
    };
    // A plane-order gray view 25 columns in, over all three lines of its buffer.
    std::vector<unsigned char> buffer = fresh();
    CImageInfo view(100, 100, 3, 8, 1, Mrl::PLANE_ORDER, buffer.data(), kImage);
    view.Trim(0.5);
    ASSERT_EQ(view.Pixels(), buffer.data() + 25);
    ASSERT_EQ(view.Width(), 50);
    view.CrearUnusedArea(7);
    EXPECT_EQ(view.PGET8(49, 2), 274 % 200);
    for (size_t i = kImage; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], kOutside) << "byte " << i << " past the caller's image";

    buffer = fresh();
    CImageInfo cut(100, 100, 3, 8, 1, Mrl::PLANE_ORDER, buffer.data(), kImage);
    cut.Trim(0.5);
    cut.CutOffH(0, 1);
    ASSERT_EQ(cut.Height(), 2);
    EXPECT_EQ(cut.PGET8(0, 0), 125);
    EXPECT_EQ(cut.PGET8(49, 1), 274 % 200);
    for (size_t i = 0; i < kImage; ++i)
        ASSERT_NE(buffer[i], kOutside) << "byte " << i << " taken from past the caller's image";
}

// Lines and rectangles reaching far past the image touch only its pixels, and at once.
TEST(CImageInfo, ColumnsAndRectanglesOfExtremeExtentStopAtTheImage) {
    constexpr long kMax = std::numeric_limits<long>::max(), kMin = std::numeric_limits<long>::min();
    struct Case {
        long y, count;
        long first, last; // lines written, first > last for none
    };
    for (const Case& c : {Case{0, kMax, 0, 4}, Case{-3, kMax, 0, 4}, Case{kMin, kMax, 1, 0}, Case{2, 2, 2, 3},
                          Case{-2, 3, 0, 0}, Case{kMin, 5, 1, 0}, Case{5, kMax, 1, 0}, Case{1, kMin, 1, 0}}) {
        CImageInfo image(3, 4, 5, 8, 1, 0);
        image.VertLine(1, c.y, c.count, 0x0709);
        for (long y = 0; y < 5; ++y)
            EXPECT_EQ(image.PGET8(1, y), y >= c.first && y <= c.last ? 9 : 0) << c.y << "+" << c.count << " at " << y;
    }
    CImageInfo planes(3, 4, 2, 8, 3, Mrl::PLANE_ORDER);
    planes.VertLine(2, -1, kMax, 0x112233);
    const unsigned char* p = planes.Pixels();
    EXPECT_TRUE(p[2] == 0x11 && p[4 + 2] == 0x22 && p[8 + 2] == 0x33);
    EXPECT_TRUE(p[12 + 2] == 0x11 && p[16 + 2] == 0x22 && p[20 + 2] == 0x33);

    CImageInfo gray(4, 4, 3, 8, 1, 0);
    for (long i = 0; i < 12; ++i)
        gray.Pixels()[i] = static_cast<unsigned char>(i + 1);
    std::vector<unsigned char> out(16, 0);
    gray.GetRectData(out.data(), 1, 1, kMax, 0, 1);
    gray.GetRectData(out.data(), 1, 1, 1, 0, kMax);
    EXPECT_EQ(out, std::vector<unsigned char>(16, 0));
    gray.GetRectData(out.data(), tagMRLRECT{1, 1, 2, 2}, 0);
    EXPECT_TRUE(out[0] == 6 && out[1] == 7 && out[4] == 10 && out[5] == 11 && out[2] == 0);
}

// A description whose buffer could not be had (or was never given) has no pixel to read or write.
TEST(CImageInfo, AnImageWithoutPixelsIsReadAsEmptyAndLeftAlone) {
    CImageInfo noBuffer(4, 4, 3, 8, 1, 0, nullptr, 12), failed(4, -4, 3, 8, 1, 0);
    for (CImageInfo* image : {&noBuffer, &failed}) {
        ASSERT_EQ(image->Pixels(), nullptr);
        std::vector<unsigned char> out(16, 0x5A);
        image->GetRectData(out.data(), 0, 0, 2, 0, 2);
        image->GetRectData(out.data(), tagMRLRECT{1, 1, 2, 2}, 0);
        image->GetHLineData(out.data(), 0);
        image->GetVLineData(out.data(), 0);
        EXPECT_EQ(out, std::vector<unsigned char>(16, 0x5A));
        EXPECT_EQ(image->PGET8(0, 0), 0);
        EXPECT_EQ(image->RectAve({0, 0, 2, 2}), 0);
        image->PSET8(0, 0, 1);
        image->VertLine(0, 0, 3, 1);
        image->Reverse();
        EXPECT_EQ(image->Pixels(), nullptr);
    }
}

TEST(CImageInfo, PutImagePlacesAndClipsGrayPixels) {
    CImageInfo page(10, 10, 8, 8, 1, 0), patch(4, 4, 3, 8, 1, 0);
    std::memset(patch.Pixels(), 7, patch.Info()->tImageSize);
    page.PutImage(8, -1, patch);
    EXPECT_EQ(page.PGET8(8, 0), 7);
    EXPECT_EQ(page.PGET8(9, 1), 7);
    EXPECT_EQ(page.PGET8(9, 2), 0);
    EXPECT_EQ(page.PGET8(7, 0), 0);
}

TEST(ImageInfoPtr, RightAngleRotationMatchesThePixelTableForEveryKind) {
    struct Case {
        long width, height, bps, spp;
    };
    for (const Case c : {Case{13, 9, 1, 1}, Case{37, 21, 1, 1}, Case{8, 16, 1, 1}, Case{10, 3, 8, 1},
                         Case{33, 17, 8, 1}, Case{11, 7, 8, 3}}) {
        for (int angle : {90, 180, 270}) {
            CImageInfoPtr src;
            const long sync = (c.width * c.bps * c.spp + 31) / 32 * 4;
            ASSERT_TRUE(src.CreateImage(c.width, sync, c.height, c.bps, c.spp, 300, 200));
            fillRandom(*src.Get(), unsigned(c.width * 100 + angle));
            CImageInfoPtr before;
            ASSERT_TRUE(CopyCImageInfo(before, src));
            const long dw = angle == 180 ? c.width : c.height, dh = angle == 180 ? c.height : c.width;
            CImageInfoPtr dst;
            ASSERT_TRUE(dst.CreateImage(dw, (dw * c.bps * c.spp + 31) / 32 * 4, (dh + 7) / 8 * 8, c.bps, c.spp, 0, 0));
            RotateRightAngle(*dst.Get(), *src.Get(), angle);
            const long w = c.width, h = c.height;
            for (long y = 0; y < dh; ++y)
                for (long x = 0; x < dw; ++x) {
                    long sx = 0, sy = 0;
                    if (angle == 90) {
                        sx = y;
                        sy = h - 1 - x;
                    } else if (angle == 270) {
                        sx = w - 1 - y;
                        sy = x;
                    } else {
                        sx = w - 1 - x;
                        sy = h - 1 - y;
                    }
                    ASSERT_EQ(pixel(*dst.Get(), x, y), pixel(*src.Get(), sx, sy))
                        << c.width << "x" << c.height << "x" << c.bps * c.spp << " at " << angle << " (" << x << ","
                        << y << ")";
                }
            // The source is never changed, also not for 270 degrees on a bilevel image.
            EXPECT_TRUE(*src.Get() == *before.Get());
        }
    }
}

TEST(ImageInfoPtr, PlaneOrderColourTurnsEachPlaneOnItsOwn) {
    const long w = 11, h = 7, sync = 12;
    for (int angle : {90, 180, 270}) {
        CImageInfo src(w, sync, h, 8, 3, Mrl::PLANE_ORDER);
        fillRandom(src, unsigned(angle));
        const long dw = angle == 180 ? w : h, dh = angle == 180 ? h : w, dsync = (dw + 3) / 4 * 4;
        CImageInfo dst(dw, dsync, (dh + 7) / 8 * 8, 8, 3, Mrl::PLANE_ORDER);
        RotateRightAngle(dst, src, angle);
        // Sample k of pixel (x, y) sits on plane line 3y + k.
        auto at = [](const CImageInfo& i, long x, long y, int k) { return i.Pixels()[(3 * y + k) * i.Sync() + x]; };
        for (int k = 0; k < 3; ++k)
            for (long y = 0; y < dh; ++y)
                for (long x = 0; x < dw; ++x) {
                    const long sx = angle == 90 ? y : angle == 270 ? w - 1 - y : w - 1 - x;
                    const long sy = angle == 90 ? h - 1 - x : angle == 270 ? x : h - 1 - y;
                    ASSERT_EQ(at(dst, x, y, k), at(src, sx, sy, k)) << angle << " plane " << k << " (" << x << "," << y << ")";
                }
    }
    // The owning pointer turns colour in pixel order only.
    CImageInfoPtr planes;
    planes.Attach(new CImageInfo(w, sync, h, 8, 3, Mrl::PLANE_ORDER));
    CImageInfo* held = planes.Get();
    EXPECT_THROW(planes.Rotate90R(), CRotateFailure);
    EXPECT_EQ(planes.Get(), held);
    EXPECT_EQ(planes->Width(), w);
}

TEST(ImageInfoPtr, TurnsGrayAndBilevelImagesAsTheWorkedExamplesSay) {
    CImageInfoPtr gray;
    ASSERT_TRUE(gray.CreateImage(10, 12, 3, 8, 1, 300, 200));
    gray->PSET8(0, 2, 99);
    ASSERT_EQ(gray.Rotate90R(), 1);
    EXPECT_EQ(gray->Width(), 3);
    EXPECT_EQ(gray->Height(), 10);
    EXPECT_EQ(gray->Sync(), 4);
    EXPECT_EQ(gray->PGET8(0, 0), 99);
    EXPECT_EQ(gray->Info()->lXResolution, 300);
    EXPECT_EQ(gray->Info()->lYResolution, 200);

    CImageInfoPtr bits;
    ASSERT_TRUE(bits.CreateImage(13, 4, 9, 1, 1, 0, 0));
    tagMRLIMAGEINFO external = *bits->Info();
    std::vector<unsigned char> callerPixels(36, 0x5A);
    external.lpImage = callerPixels.data();
    ASSERT_TRUE(bits.SetExternalImage(&external));
    ASSERT_EQ(bits.Rotate90L(), 1);
    EXPECT_EQ(bits->Width(), 9);
    EXPECT_EQ(bits->Height(), 13);
    EXPECT_EQ(bits->Sync(), 4);
    EXPECT_EQ(std::vector<unsigned char>(36, 0x5A), callerPixels); // the caller's pixels stay

    CImageInfo line(13, 4, 1, 1, 1, 0);
    line.PSET2(0, 0, 1);
    CImageInfo turned(13, 4, 1, 1, 1, 0);
    RotateRightAngle(turned, line, 180);
    for (long x = 0; x < 13; ++x)
        EXPECT_EQ(turned.PGET2(x, 0) != 0, x == 12);

    CImageInfo dst(4, 4, 4, 8, 1, 0);
    EXPECT_THROW(RotateRightAngle(dst, line, 45), CRotateFailure);
}

TEST(ImageInfoPtr, CopiesReplaceTheHeldImageAndCompareByLines) {
    CImageInfoPtr a, b;
    ASSERT_TRUE(a.CreateImage(5, 8, 2, 8, 1, 0, 0));
    ASSERT_TRUE(b.CreateImage(9, 12, 9, 8, 1, 0, 0));
    ASSERT_EQ(CopyCImageInfo(b, a), 1);
    EXPECT_EQ(b->Width(), 5);
    EXPECT_EQ(CompareImages(a, b), 0);
    b->PSET8(4, 1, 9);
    EXPECT_LT(CompareImages(a, b), 0);
    EXPECT_GT(CompareImages(b, a), 0);
    b->Pixels()[5] = 77; // padding after the last pixel
    b->PSET8(4, 1, 0);
    EXPECT_EQ(CompareImages(a, b), 0);
    ASSERT_EQ(SameSizeCImageInfo(b, a), 1);
    EXPECT_EQ(b->PGET8(0, 0), 0);
}

TEST(InternalImg, CreationAndPixelKinds) {
    std::unique_ptr<Ip::CImg> bits(Ip::CImg::Create({nullptr, 13, 2, 0, 0, 0, 1, 0}));
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->sync(), 2);
    EXPECT_EQ(Ip::CImg::Set({nullptr, 13, 2, 0, 0, 0, 1, 0}), nullptr);
    unsigned char rgb[3] = {10, 20, 30};
    std::unique_ptr<Ip::CImg> color(Ip::CImg::Set({rgb, 1, 1, 3, 0, 0, 24, 0}));
    ASSERT_TRUE(color);
    EXPECT_EQ(color->get(0, 0), 30u * 65536 + 20 * 256 + 10);
    EXPECT_TRUE(color->black(0, 0, 21));
    EXPECT_FALSE(color->black(0, 0, 20));
    unsigned char g = 77;
    std::unique_ptr<Ip::CImg> gray(Ip::CImg::Set({&g, 1, 1, 1, 0, 0, 8, 0}));
    std::unique_ptr<Ip::CImg> asColor(gray->color());
    ASSERT_TRUE(asColor);
    EXPECT_EQ(asColor->get(0, 0), 77u * 65536 + 77 * 256 + 77);
    unsigned char planes[6] = {1, 0, 2, 0, 3, 0}; // two pixels, three planes of two bytes
    std::unique_ptr<Ip::CImg> plane(Ip::CImg::Set({planes, 2, 1, 6, 0, 0, 24, 1}));
    EXPECT_EQ(plane->get(0, 0), 3u * 65536 + 2 * 256 + 1);
    EXPECT_EQ(plane->past(0, 0, nullptr), int32_t(0x80000001u));
}

// A line distance too short for the pixels of a line would put the last lines' pixels past the
// buffer: such images are not made, owning or viewing.
TEST(InternalImg, LinesTooShortForTheirPixelsMakeNoImage) {
    std::vector<unsigned char> buffer(64, 0);
    const int64_t kinds[][3] = {{1, 13, 1}, {8, 13, 12}, {24, 5, 14}}; // bpp, width, one byte short
    for (const auto& k : kinds)
        for (int64_t order : {0, 1}) {
            if (order == 1 && k[0] != 24)
                continue;
            const Ip::CImg::tagIMGSET set{buffer.data(), k[1], 4, k[2], 0, 0, k[0], order};
            std::unique_ptr<Ip::CImg> made(Ip::CImg::Create(set));
            std::unique_ptr<Ip::CImg> view(Ip::CImg::Set(set));
            EXPECT_FALSE(made) << k[0] << " bpp, order " << order;
            EXPECT_FALSE(view) << k[0] << " bpp, order " << order;
            Ip::CImg::tagIMGSET enough = set;
            ++enough.sync;
            std::unique_ptr<Ip::CImg> fits(Ip::CImg::Create(enough));
            EXPECT_TRUE(fits) << k[0] << " bpp, order " << order;
        }
}

// A line-plane colour image converts by its planes: the middle plane is its grey and the sample the
// bilevel threshold tests, and a cut-out or copy keeps each pixel's three samples.
TEST(InternalImg, LinePlaneColourConvertsByItsPlanes) {
    // Three pixels on two lines, each line three planes of four bytes (one spare byte a plane).
    const unsigned char first[3][4] = {{11, 12, 13, 0}, {200, 30, 250, 0}, {21, 22, 23, 0}};
    const unsigned char second[3][4] = {{31, 32, 33, 0}, {40, 220, 60, 0}, {41, 42, 43, 0}};
    std::vector<unsigned char> lines;
    for (const auto* line : {first, second})
        for (int k = 0; k < 3; ++k)
            lines.insert(lines.end(), line[k], line[k] + 4);
    std::unique_ptr<Ip::CImg> page(Ip::CImg::Set({lines.data(), 3, 2, 12, 300, 300, 24, 1}));
    ASSERT_TRUE(page);
    const unsigned char* middle[2] = {first[1], second[1]};

    std::unique_ptr<Ip::CImg> gray(page->gray());
    ASSERT_TRUE(gray);
    std::unique_ptr<Ip::CImg> bits(page->binary(100));
    ASSERT_TRUE(bits);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(gray->get(x, y), middle[y][x]) << x << "," << y;
            EXPECT_EQ(bits->get(x, y) != 0, middle[y][x] < 100) << x << "," << y;
        }

    std::unique_ptr<Ip::CImg> cut(page->cutout(1, 1, 2, 1));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->get(0, 0), page->get(1, 1));
    EXPECT_EQ(cut->get(1, 0), page->get(2, 1));

    std::unique_ptr<Ip::CImg> copy(page->clone());
    ASSERT_TRUE(copy);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(copy->get(x, y), page->get(x, y)) << x << "," << y;
}

// Strips appended to a line-plane colour image land in its planes, whatever kind they come in.
TEST(InternalImg, LinePlaneColourTakesAppendedStripsIntoItsPlanes) {
    std::unique_ptr<Ip::CImg> page(Ip::CImg::Create({nullptr, 2, 3, 0, 0, 0, 24, 1}));
    ASSERT_TRUE(page);
    unsigned char pixels[6] = {1, 2, 3, 4, 5, 6};
    unsigned char planes[6] = {7, 8, 9, 10, 11, 12};
    unsigned char grey[2] = {13, 14};
    std::unique_ptr<Ip::CImg> interleaved(Ip::CImg::Set({pixels, 2, 1, 6, 0, 0, 24, 0}));
    std::unique_ptr<Ip::CImg> planar(Ip::CImg::Set({planes, 2, 1, 6, 0, 0, 24, 1}));
    std::unique_ptr<Ip::CImg> gray(Ip::CImg::Set({grey, 2, 1, 2, 0, 0, 8, 0}));
    for (const Ip::CImg* strip : {interleaved.get(), planar.get(), gray.get()})
        page->add(strip);
    EXPECT_EQ(page->added(), 3);
    for (int y = 0; y < 3; ++y) {
        const Ip::CImg* strip = y == 0 ? interleaved.get() : y == 1 ? planar.get() : gray.get();
        for (int x = 0; x < 2; ++x) {
            const uint32_t want = y == 2 ? grey[x] * 0x010101u : strip->get(x, 0);
            EXPECT_EQ(page->get(x, y), want) << x << "," << y;
        }
    }
    page->add(interleaved.get());
    EXPECT_EQ(page->added(), 4);
    EXPECT_EQ(page->get(0, 2), grey[0] * 0x010101u);
}

TEST(InternalImg, ResolutionAppendingAndDarkExtent) {
    std::unique_ptr<Ip::CImg> page(Ip::CImg::Create({nullptr, 600, 400, 0, 300, 200, 8, 0}));
    std::unique_ptr<Ip::CImg> square(page->rivise_resolution());
    ASSERT_TRUE(square);
    EXPECT_EQ(square->width(), 400);
    EXPECT_EQ(square->height(), 400);
    EXPECT_EQ(square->xdpi(), 200);

    std::unique_ptr<Ip::CImg> target(Ip::CImg::Create({nullptr, 4, 50, 0, 0, 0, 8, 0}));
    std::vector<unsigned char> lines(4 * 40, 1), more(4 * 30, 2);
    std::unique_ptr<Ip::CImg> first(Ip::CImg::Set({lines.data(), 4, 40, 4, 0, 0, 8, 0}));
    std::unique_ptr<Ip::CImg> strip(Ip::CImg::Set({more.data(), 4, 30, 4, 0, 0, 8, 0}));
    target->add(first.get());
    target->add(strip.get());
    EXPECT_EQ(target->added(), 70);
    EXPECT_EQ(target->get(0, 49), 2u);
    target->add(strip.get());
    EXPECT_EQ(target->added(), 100);

    std::vector<unsigned char> white(16, 255);
    std::unique_ptr<Ip::CImg> blank(Ip::CImg::Set({white.data(), 4, 4, 4, 0, 0, 8, 0}));
    int64_t rect[4], points[8] = {};
    EXPECT_EQ(blank->rect(rect, points), 0);
    EXPECT_EQ(rect[0], 4);
    EXPECT_EQ(rect[1], -1);
    EXPECT_EQ(rect[2], -1);
    EXPECT_EQ(rect[3], 4);
    white[1 * 4 + 2] = 0;
    blank->rect(rect, points);
    EXPECT_EQ(rect[0], 2);
    EXPECT_EQ(rect[1], 1);
    EXPECT_EQ(rect[2], 2);
    EXPECT_EQ(rect[3], 1);

    EXPECT_EQ(get_median_range(300), 23);
    EXPECT_EQ(get_median_range(20), 3);
    EXPECT_EQ(get_median_range_ex(400, 500), 15);
}

// Squaring the resolutions drops pixels of the finer direction: kept pixel j of n comes from
// j x finer / coarser.
TEST(InternalImg, SquaredResolutionKeepsThePixelsOfTheCoarserGrid) {
    struct Case {
        int64_t width, height, xdpi, ydpi, bpp;
    } cases[] = {{6, 2, 300, 200, 8}, {2, 6, 200, 300, 8}, {6, 2, 300, 200, 24}, {2, 6, 200, 300, 24}};
    for (const Case& c : cases) {
        std::unique_ptr<Ip::CImg> page(Ip::CImg::Create({nullptr, c.width, c.height, 0, c.xdpi, c.ydpi, c.bpp, 0}));
        ASSERT_TRUE(page);
        for (int64_t y = 0; y < c.height; ++y)
            for (int64_t x = 0; x < c.width; ++x)
                page->put(x, y, static_cast<uint32_t>((x + 10 * y) * 0x010203u));
        std::unique_ptr<Ip::CImg> square(page->rivise_resolution());
        ASSERT_TRUE(square);
        const bool wide = c.xdpi > c.ydpi;
        ASSERT_EQ(square->width(), wide ? 4 : 2);
        ASSERT_EQ(square->height(), wide ? 2 : 4);
        EXPECT_EQ(square->xdpi(), 200);
        EXPECT_EQ(square->ydpi(), 200);
        const int64_t from[4] = {0, 1, 3, 4};
        for (int64_t i = 0; i < square->height(); ++i)
            for (int64_t j = 0; j < square->width(); ++j) {
                const int64_t x = wide ? from[j] : j, y = wide ? i : from[i];
                EXPECT_EQ(square->get(j, i), page->get(x, y)) << c.bpp << ": " << j << "," << i;
            }
    }
}

// The dark extent names each side's value and point: the lowest line with its leftmost dark pixel,
// the leftmost and rightmost columns with their topmost, the top line with its leftmost.
TEST(InternalImg, DarkExtentFindsEachSidesFirstPixel) {
    const int64_t dark[][2] = {{2, 0}, {0, 1}, {0, 2}, {3, 2}, {1, 3}, {3, 3}};
    for (int64_t bpp : {8, 1}) {
        std::unique_ptr<Ip::CImg> page(Ip::CImg::Create({nullptr, 4, 4, 0, 0, 0, bpp, 0}));
        ASSERT_TRUE(page);
        for (int64_t y = 0; y < 4; ++y)
            for (int64_t x = 0; x < 4; ++x)
                page->put(x, y, bpp == 8 ? 255 : 0);
        for (const auto& p : dark)
            page->put(p[0], p[1], bpp == 8 ? 127 : 1);
        int64_t rect[4] = {}, points[8] = {};
        EXPECT_EQ(page->rect(rect, points), 0);
        const int64_t wantRect[4] = {0, 3, 3, 0};
        const int64_t wantPoints[8] = {0, 1, 1, 3, 3, 2, 2, 0};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rect[k], wantRect[k]) << bpp << ": value " << k;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(points[k], wantPoints[k]) << bpp << ": point coordinate " << k;
    }
}

// Sizes and positions at the ends of the 64-bit range make no image and read nothing outside the
// one they are taken from; the median windows of extreme resolutions are computed exactly.
TEST(InternalImg, ExtremeSizesAndPositionsMakeNoImage) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    std::vector<unsigned char> buffer(8 * 24, 0);
    std::unique_ptr<Ip::CImg> gray(Ip::CImg::Set({buffer.data(), 8, 8, 8, 0, 0, 8, 0}));
    std::unique_ptr<Ip::CImg> color(Ip::CImg::Set({buffer.data(), 8, 8, 24, 0, 0, 24, 0}));
    std::unique_ptr<Ip::CImg> planes(Ip::CImg::Set({buffer.data(), 8, 8, 24, 0, 0, 24, 1}));
    ASSERT_TRUE(gray && color && planes);
    const struct {
        int64_t x, y, w, h;
    } cuts[] = {{kMax, 0, 1, 1}, {0, kMax, 1, 1}, {1, 0, kMax, 1}, {0, 1, 1, kMax}, {kMax, kMax, kMax, kMax}};
    for (const auto& c : cuts)
        for (const Ip::CImg* image : {gray.get(), color.get(), planes.get()}) {
            std::unique_ptr<Ip::CImg> cut(image->cutout(c.x, c.y, c.w, c.h));
            EXPECT_FALSE(cut) << image->bpp() << " bpp: " << c.x << "," << c.y << " " << c.w << "x" << c.h;
        }

    // A bilevel line of kMax pixels holds kMax / 8 + 1 bytes: no line distance of this buffer does.
    for (int64_t width : {kMax, kMax - 6}) {
        std::unique_ptr<Ip::CImg> view(Ip::CImg::Set({buffer.data(), width, 4, 2, 0, 0, 1, 0}));
        EXPECT_FALSE(view) << width;
        std::unique_ptr<Ip::CImg> bits(Ip::CImg::Set({buffer.data(), 16, 4, 2, 0, 0, 1, 0}));
        ASSERT_TRUE(bits);
        std::unique_ptr<Ip::CImg> cut(bits->cutout(0, 0, width, 4));
        EXPECT_FALSE(cut) << width;
    }

    // Squaring resolutions whose pixel counts pass 64 bits gives no image.
    std::unique_ptr<Ip::CImg> fine(Ip::CImg::Set({buffer.data(), 8, 8, 8, kMax, kMax / 2, 8, 0}));
    std::unique_ptr<Ip::CImg> tall(Ip::CImg::Set({buffer.data(), 8, 8, 8, kMax / 2, kMax, 8, 0}));
    ASSERT_TRUE(fine && tall);
    std::unique_ptr<Ip::CImg> wide(fine->rivise_resolution()), high(tall->rivise_resolution());
    EXPECT_FALSE(wide);
    EXPECT_FALSE(high);

    EXPECT_EQ(get_median_range(kMax), 2 * int64_t(__int128(kMax) * 1000 / 25400) + 1);
    EXPECT_EQ(get_median_range(std::numeric_limits<int64_t>::min()), 3);
    EXPECT_EQ(get_median_range_ex(kMax, 25400), kMax);
    EXPECT_EQ(get_median_range_ex(kMax, -25400), 3);
    EXPECT_EQ(get_median_range_ex(3, kMax), 2 * int64_t(__int128(3) * kMax / 25400) + 1);
}

TEST(ImageInfoPtr, VectorQuarterTurnsEqualThePlainOnes) {
    // Sizes around the 32-line and 128-pixel blocks of the vector form, odd widths among them.
    for (long width : {127L, 128L, 129L, 257L, 301L})
        for (long height : {15L, 31L, 32L, 33L, 65L, 70L})
            for (int angle : {90, 270}) {
                CImageInfoPtr src;
                ASSERT_TRUE(src.CreateImage(width, (width + 31) / 32 * 4, height, 1, 1, 0, 0));
                fillRandom(*src.Get(), unsigned(width * height + angle));
                CImageInfo vector(height, (height + 31) / 32 * 4, (width + 7) / 8 * 8, 1, 1, 0);
                CImageInfo plain(height, (height + 31) / 32 * 4, (width + 7) / 8 * 8, 1, 1, 0);
                RotateRightAngle(vector, *src.Get(), angle);
                Mrl::detail::setVectorPathsForTesting(false);
                RotateRightAngle(plain, *src.Get(), angle);
                Mrl::detail::setVectorPathsForTesting(true);
                ASSERT_EQ(0, std::memcmp(vector.Pixels(), plain.Pixels(), plain.Info()->tImageSize))
                    << width << "x" << height << " by " << angle;
            }
}
