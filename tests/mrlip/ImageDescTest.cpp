// Image descriptions, the container and the last error.
#include "Internal.h"
#include "MrlIp/Img.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>

using Mrl::tagIMAGEINFO;
using Mrl::Pixvo::CImg;

namespace {

tagIMAGEINFO desc(long width, long height, long sync, unsigned long size, long bps, long spp, unsigned long order) {
    tagIMAGEINFO info{};
    info.dwSize = 104;
    info.lWidth = width;
    info.lHeight = height;
    info.lSync = sync;
    info.tImageSize = size;
    info.lBps = bps;
    info.lSpp = spp;
    info.ulRGBOrder = order;
    return info;
}

} // namespace

TEST(MrlImageDesc, BothViewsOfTheDescriptionShareOneLayout) {
    EXPECT_EQ(sizeof(tagMRLIMAGEINFO), sizeof(tagIMAGEINFO));
    EXPECT_EQ(offsetof(tagMRLIMAGEINFO, dwRGBOrder), offsetof(tagIMAGEINFO, ulRGBOrder));
    EXPECT_EQ(sizeof(CImg), 112u);
    CImg image;
    ASSERT_TRUE(image.createImg(3, 2, 8, 1, 0));
    // The description follows the vtable pointer.
    EXPECT_EQ(reinterpret_cast<char*>(static_cast<tagIMAGEINFO*>(image)) - reinterpret_cast<char*>(&image), 8);
}

TEST(MrlImageDesc, CheckInfoAcceptsExactlyTheConsistentDescriptions) {
    struct Case {
        const char* what;
        tagIMAGEINFO info;
        bool valid;
    };
    const Case cases[] = {
        {"colour pixel order, sync one short", desc(100, 2, 299, 598, 8, 3, 0), false},
        {"colour pixel order, minimum sync", desc(100, 2, 300, 600, 8, 3, 0), true},
        {"colour plane order", desc(10, 2, 10, 60, 8, 3, 1), true},
        {"plane order size counts the planes", desc(10, 2, 10, 20, 8, 3, 1), false},
        {"two samples of 12 bits", desc(10, 2, 30, 60, 12, 2, 0), false},
        {"one sample of 12 bits", desc(10, 2, 15, 30, 12, 1, 0), true},
        {"two samples of 8 bits", desc(10, 2, 20, 40, 8, 2, 0), true},
        {"zero width", desc(0, 2, 1, 2, 1, 1, 0), false},
        {"zero height", desc(8, 0, 1, 0, 1, 1, 0), false},
        {"negative sync", desc(8, 1, -1, 0, 1, 1, 0), false},
        {"size that does not match", desc(8, 3, 1, 4, 1, 1, 0), false},
        {"bilevel, padded sync", desc(7, 3, 4, 12, 1, 1, 0), true},
        {"JPEG stream", desc(100, -1, -1, 5000, 8, 3, 3), false},
        {"width times bits overflows", desc(LONG_MAX / 2, 1, 1, 1, 8, 3, 0), false},
        {"sync times height overflows to the declared size", desc(1, 1L << 62, 4, 0, 8, 1, 0), false},
        {"planes times height overflow", desc(1, 1L << 62, 1, 0, 8, 3, 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImg::checkInfo(c.info), c.valid) << c.what;
}

TEST(MrlImageDesc, CreateImgFormsComputeLineLengthAndSize) {
    struct Case {
        long width, height, bps, spp;
        unsigned long order;
        long sync;
        unsigned long size;
    };
    const Case cases[] = {{7, 3, 1, 1, 0, 1, 3}, {10, 2, 8, 3, 1, 10, 60}, {10, 2, 8, 3, 0, 30, 60},
                          {9, 4, 1, 1, 0, 2, 8}, {5, 1, 16, 3, 0, 30, 30}};
    for (const Case& c : cases) {
        CImg image;
        ASSERT_TRUE(image.createImg(c.width, c.height, c.bps, c.spp, c.order));
        EXPECT_EQ(image.getSync(), c.sync);
        EXPECT_EQ(image.getImageSize(), c.size);
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(image.getXResolution(), 0);
        for (unsigned long i = 0; i < c.size; ++i)
            ASSERT_EQ(image.getImage()[i], 0);
    }
    CImg image;
    ASSERT_TRUE(image.createImg(4, 5, 6, 3, 20, 8, 3, 0, 300, 200));
    tagIMAGEINFO* info = image;
    EXPECT_EQ(info->dwSize, 104u);
    EXPECT_EQ(info->lXpos, 4);
    EXPECT_EQ(info->lYpos, 5);
    EXPECT_EQ(info->tImageSize, 60u);
    EXPECT_EQ(info->lXResolution, 300);
    EXPECT_EQ(info->lYResolution, 200);
    // A refused description leaves the image as it was.
    EXPECT_FALSE(image.createImg(4, 5, 7, 12, 2, 0, 0, 0));
    EXPECT_EQ(image.getWidth(), 6);
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(CImg::calcMinSync(10, 8, 3, 2), -1);
    EXPECT_EQ(CImg::calcSize(10, 2, 3, 2), 0u);
}

TEST(MrlImageDesc, AnImageLargerThanTheLibrariesTakeIsRefused) {
    // 20000 x 20000 colour pixels, 1.2 GB: a valid description, but more than one image may take,
    // so no pixels are taken for it (as when memory runs out).
    CImg image;
    image.createImg(20000, 20000, 8, 3, 0);
    EXPECT_TRUE(image.isNull());
    ASSERT_TRUE(image.createImg(2000, 2000, 8, 3, 0));
    EXPECT_FALSE(image.isNull());
}

TEST(MrlImageDesc, JpegHolderNeedsBytes) {
    CImg image;
    EXPECT_FALSE(image.createJpg(2000, 8, 3, 300, 300, 0));
    EXPECT_TRUE(image.isNull());
    ASSERT_TRUE(image.createJpg(2000, 8, 3, 300, 300, 500));
    EXPECT_EQ(image.getHeight(), -1);
    EXPECT_EQ(image.getSync(), -1);
    EXPECT_EQ(image.getRGBOrder(), 3u);
    EXPECT_EQ(image.getImageSize(), 500u);
    EXPECT_FALSE(CImg::checkInfo(*static_cast<tagIMAGEINFO*>(image)));
    EXPECT_FALSE(image.convertToJpg(80));
}

TEST(MrlImageDesc, CopiesAreDeepAndAttachMovesTheBuffer) {
    CImg a;
    ASSERT_TRUE(a.createImg(4, 2, 8, 1, 0, 300, 300));
    a.getImage()[3] = 7;
    CImg b(a);
    ASSERT_FALSE(b.isNull());
    EXPECT_NE(b.getImage(), a.getImage());
    EXPECT_EQ(b.getImage()[3], 7);
    CImg c;
    c = a;
    CImg& same = c;
    c = same; // assigning an image to itself changes nothing
    EXPECT_EQ(c.getImage()[3], 7);
    CImg d;
    EXPECT_EQ(d.attachImg(a), 0);
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(static_cast<tagIMAGEINFO*>(a)->lWidth, 0);
    EXPECT_EQ(d.getImage()[3], 7);
    CImg empty;
    EXPECT_EQ(d.attachImg(empty), 0);
    EXPECT_TRUE(d.isNull());
    CImg fromEmpty(empty);
    EXPECT_TRUE(fromEmpty.isNull());
    EXPECT_EQ(b.deleteImg(), 0);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(static_cast<tagIMAGEINFO*>(b)->dwSize, 0u);
    CImg shaped;
    ASSERT_TRUE(shaped.createImg(c));
    EXPECT_EQ(shaped.getImage()[3], 0);
    EXPECT_EQ(shaped.getWidth(), 4);
}

TEST(MrlImageDesc, AppendJoinsLinesAtTheWiderLineLength) {
    CImg top, bottom;
    ASSERT_TRUE(top.createImg(100, 10, 100, 8, 1, 0, 300, 300));
    ASSERT_TRUE(bottom.createImg(120, 5, 120, 8, 1, 0, 300, 300));
    std::memset(top.getImage(), 1, top.getImageSize());
    std::memset(bottom.getImage(), 2, bottom.getImageSize());
    ASSERT_TRUE(top.appendImg(bottom));
    EXPECT_EQ(top.getHeight(), 15);
    EXPECT_EQ(top.getWidth(), 120);
    EXPECT_EQ(top.getSync(), 120);
    for (long y = 0; y < 15; ++y)
        for (long x = 0; x < 120; ++x) {
            const int expected = y < 10 ? (x < 100 ? 1 : 0) : 2;
            ASSERT_EQ(top.getImage()[y * 120 + x], expected) << x << "," << y;
        }
    // Plane order: every plane-line of both parts, in order.
    CImg planes, more;
    ASSERT_TRUE(planes.createImg(2, 1, 8, 3, 1));
    ASSERT_TRUE(more.createImg(2, 1, 8, 3, 1));
    std::memcpy(planes.getImage(), "aabbcc", 6);
    std::memcpy(more.getImage(), "ddeeff", 6);
    ASSERT_TRUE(planes.appendImg(more));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(planes.getImage()), 12), "aabbccddeeff");
}

// Every plane-line of both parts, whatever the number of planes a plane-order image has.
TEST(MrlImageDesc, AppendKeepsEveryPlaneOfPlaneOrderParts) {
    for (long spp = 1; spp <= 4; ++spp) {
        CImg top, bottom;
        ASSERT_TRUE(top.createImg(2, 2, 3, 8, spp, 1));
        ASSERT_TRUE(bottom.createImg(2, 1, 2, 8, spp, 1));
        // Plane k of line y holds 10y + k in its first byte.
        for (long i = 0; i < 2 * spp; ++i)
            top.getImage()[i * 3] = static_cast<unsigned char>(10 * (i / spp) + i % spp);
        for (long i = 0; i < spp; ++i)
            bottom.getImage()[i * 2] = static_cast<unsigned char>(20 + i);
        ASSERT_TRUE(top.appendImg(bottom));
        ASSERT_EQ(top.getHeight(), 3);
        ASSERT_EQ(top.getSync(), 3);
        ASSERT_EQ(top.getImageSize(), static_cast<unsigned long>(9 * spp));
        for (long y = 0; y < 3; ++y)
            for (long k = 0; k < spp; ++k)
                EXPECT_EQ(top.getImage()[(y * spp + k) * 3], 10 * y + k) << spp << " planes, line " << y << " plane " << k;
    }
}

TEST(MrlImageDesc, AppendRefusesPositionedOrDifferentStrips) {
    CImg page;
    ASSERT_TRUE(page.createImg(10, 2, 8, 1, 0, 300, 300));
    unsigned char* before = page.getImage();
    CImg positioned;
    ASSERT_TRUE(positioned.createImg(0, 4, 10, 2, 10, 8, 1, 0, 300, 300));
    EXPECT_FALSE(page.appendImg(positioned));
    CImg otherDpi;
    ASSERT_TRUE(otherDpi.createImg(10, 2, 8, 1, 0, 200, 300));
    EXPECT_FALSE(page.appendImg(otherDpi));
    CImg colour;
    ASSERT_TRUE(colour.createImg(10, 2, 8, 3, 0, 300, 300));
    EXPECT_FALSE(page.appendImg(colour));
    EXPECT_EQ(page.getImage(), before);
    EXPECT_EQ(page.getHeight(), 2);
    EXPECT_FALSE(positioned.isNull());
    CImg empty;
    EXPECT_TRUE(page.appendImg(empty));
    EXPECT_TRUE(empty.appendImg(page));
    EXPECT_EQ(empty.getHeight(), 2);
    EXPECT_NE(empty.getImage(), page.getImage());
}

TEST(MrlImageDesc, LastErrorBelongsToTheCallingThread) {
    IpSetLastError(87);
    EXPECT_EQ(IpGetLastError(), 87);
    int seen = -2;
    std::thread([&] {
        seen = IpGetLastError();
        IpSetLastError(8);
    }).join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(IpGetLastError(), 87);
    IpSetLastError(0);
}

TEST(MrlImageDesc, VectorPathsCanBeSwitchedOffForTests) {
    const bool offered = IsSSE2FeatureAvailable();
#if defined(__x86_64__)
    EXPECT_TRUE(offered);
#endif
    EXPECT_EQ(IsMMXFeatureAvailable(), offered);
    Mrl::detail::setVectorPathsForTesting(false);
    EXPECT_FALSE(IsSSE2FeatureAvailable());
    EXPECT_FALSE(IsMMXFeatureAvailable());
    Mrl::detail::setVectorPathsForTesting(true);
    EXPECT_EQ(IsSSE2FeatureAvailable(), offered);
}
