// Depth conversions of the image editor and its fill outside a rectangle.
#include "FontSheets.h"
#include "Mrl/ImgEdit.h"

#include <gtest/gtest.h>

using namespace Mrl::Pixvo;

TEST(ImgEditConversion, ColourToGreyWeighsTheSamples38To76To14) {
    struct Case {
        unsigned char a, b, c, grey;
    };
    // (38a + 76b + 14c) >> 7
    const Case cases[] = {{255, 255, 255, 255}, {0, 0, 255, 27}, {255, 0, 0, 75}, {0, 255, 0, 151}, {0, 0, 0, 0},
                          {128, 128, 128, 128}};
    for (unsigned long order : {Mrl::PIXEL_ORDER, Mrl::PLANE_ORDER}) {
        CImg image = fonttest::page(3, 2, 8, 3, 0, 200, order);
        for (const Case& c : cases) {
            unsigned char* p = image.getImage();
            if (order == Mrl::PIXEL_ORDER) {
                p[3] = c.a, p[4] = c.b, p[5] = c.c;
            } else {
                const long s = image.getSync();
                p[1] = c.a, p[s + 1] = c.b, p[2 * s + 1] = c.c;
            }
            CImg grey(image);
            ASSERT_TRUE(CImgEdit::ToGray(grey));
            ASSERT_EQ(grey.getBpp(), 8);
            EXPECT_EQ(fonttest::at(grey, 1, 0), c.grey) << int(c.a) << "," << int(c.b) << "," << int(c.c);
            EXPECT_EQ(grey.getXResolution(), 200);
            EXPECT_EQ(grey.getWidth(), 3);
            EXPECT_EQ(grey.getHeight(), 2);
        }
    }
}

TEST(ImgEditConversion, BilevelAndGreyMeetAt128) {
    CImg grey = fonttest::page(10, 1, 8, 1, 0);
    const unsigned char values[10] = {0, 127, 128, 255, 1, 200, 127, 128, 0, 255};
    std::memcpy(grey.getImage(), values, 10);
    CImg bilevel(grey);
    ASSERT_TRUE(CImgEdit::ToBinary(bilevel));
    ASSERT_EQ(bilevel.getBpp(), 1);
    EXPECT_EQ(bilevel.getImage()[0], 0x35); // 0011 0101
    EXPECT_EQ(bilevel.getImage()[1], 0x40); // 01
    ASSERT_TRUE(CImgEdit::ToGray(bilevel));
    const unsigned char back[10] = {0, 0, 255, 255, 0, 255, 0, 255, 0, 255};
    EXPECT_EQ(std::memcmp(bilevel.getImage(), back, 10), 0);
    // Colour from bilevel goes through grey; bilevel from colour likewise.
    CImg colour = fonttest::page(9, 1, 1, 1, 0x80);
    ASSERT_TRUE(CImgEdit::ToColor(colour));
    ASSERT_EQ(colour.getBpp(), 24);
    EXPECT_EQ(colour.getImage()[0], 255);
    EXPECT_EQ(colour.getImage()[2], 255);
    EXPECT_EQ(colour.getImage()[3], 0);
    ASSERT_TRUE(CImgEdit::ToBinary(colour));
    EXPECT_EQ(colour.getImage()[0], 0x80);
    CImg deep = fonttest::page(4, 4, 16, 1, 0);
    EXPECT_FALSE(CImgEdit::ToGray(deep));
    EXPECT_EQ(deep.getBps(), 16);
    EXPECT_FALSE(CImgEdit::GrayToColor(colour));
}

TEST(ImgEditFill, OnlyThePixelsOutsideTheLimitedRectangleArePainted) {
    struct Case {
        const char* what;
        long spp;
        Mrl::tagRECT rect;
        Mrl::tagRECT limited;
    };
    const Case cases[] = {
        {"grey, wider than the page", 1, {-5, 10, 5000, 20}, {0, 10, 100, 20}},
        {"colour, inside", 3, {30, 5, 60, 45}, {30, 5, 60, 45}},
        {"grey, empty", 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    const Mrl::tagRGBQUAD colour{0x11, 0x22, 0x33, 0x44};
    for (const Case& c : cases) {
        CImg image = fonttest::page(100, 50, 8, c.spp, 0);
        Mrl::tagRECT rect = c.rect;
        ASSERT_TRUE(CImgEdit::FillColor(image, colour, rect)) << c.what;
        EXPECT_EQ(rect.left, c.limited.left) << c.what;
        EXPECT_EQ(rect.top, c.limited.top) << c.what;
        EXPECT_EQ(rect.right, c.limited.right) << c.what;
        EXPECT_EQ(rect.bottom, c.limited.bottom) << c.what;
        for (long y = 0; y < 50; ++y)
            for (long x = 0; x < 100; ++x) {
                const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                const unsigned char* p = image.getImage() + y * image.getSync() + x * c.spp;
                if (c.spp == 1) {
                    ASSERT_EQ(p[0], inside ? 0 : 0x44) << c.what << " at " << x << "," << y;
                } else {
                    // Red, green, blue in that order.
                    ASSERT_EQ(p[0], inside ? 0 : 0x33) << c.what << " at " << x << "," << y;
                    ASSERT_EQ(p[1], inside ? 0 : 0x22);
                    ASSERT_EQ(p[2], inside ? 0 : 0x11);
                }
            }
    }
    CImg planes = fonttest::page(10, 10, 8, 3, 0, 300, Mrl::PLANE_ORDER);
    Mrl::tagRECT rect{0, 0, 5, 5};
    EXPECT_FALSE(CImgEdit::FillColor(planes, colour, rect));
    CImg empty;
    EXPECT_FALSE(CImgEdit::FillColor(empty, colour, rect));
}
