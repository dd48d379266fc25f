// The chain's grey-to-bilevel step: the values it hands MrlIp, the page it makes, its handle across
// strips and its refusals.
#include "PixvoKorrin/GrayToBinary.h"

#include "Images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace Mrl::Pixvo;

namespace {

CImg fromPage(const Image& page, long y, long lines);

CImg grey(long width, long height, unsigned char fill, long dpi = 300) {
    CImg image;
    EXPECT_TRUE(image.createImg(width, height, 8, 1, 0, dpi, dpi));
    std::memset(image.getImage(), fill, image.getImageSize());
    return image;
}

CImg fromPage(const Image& page, long y, long lines) {
    CImg image;
    EXPECT_TRUE(image.createImg(page.width, lines, 8, 1, 0, 300, 300));
    for (long k = 0; k < lines; ++k)
        std::memcpy(image.getImage() + k * image.getSync(), page.pixels.data() + (y + k) * page.sync, page.width);
    return image;
}

} // namespace

TEST(GrayToBinaryStep, ThresholdTableValuesReachTheRecord) {
    EXPECT_EQ(MRT4::BinarizeTableBuilder::getThresholdTable(0), 245);
    EXPECT_EQ(MRT4::BinarizeTableBuilder::getThresholdTable(128), 132);
    EXPECT_EQ(MRT4::BinarizeTableBuilder::getThresholdTableATEII(255), 35);

    // Method 8 at brightness 0: first value 255 - 245, second the contrast. MrlIp writes the slice
    // it used back into the second field, so the contrast shows in the page: the same page
    // binarised directly with (10, 77) and with (10, 10) differ, and the step's equals the first.
    const Image& printed = printedPage();
    auto direct = [&](int32_t second) {
        Image src = printed, dst = Image::bits(printed.width, printed.height);
        tagBINFUNCINFO r = handleRecord(8, 10, second);
        tagMRLIMAGEINFO d = dst.desc(), s = src.desc();
        EXPECT_EQ(BinalizeRectEx(&d, &s, &r), 0);
        ReleaseBinalizeHandle(&r);
        return dst.pixels;
    };
    CGrayToBinary step;
    tagGRAYTOBINARYINFO adaptive{32, 8, 0, 77};
    CImg page = fromPage(printed, 0, printed.height);
    ASSERT_EQ(step.setInfo(page, &adaptive), RTN_OK);
    ASSERT_EQ(step.IPFirst(page), RTN_OK);
    EXPECT_EQ(step.parameters().dwSize, 32u);
    EXPECT_EQ(step.parameters().dwMethod, 8u);
    EXPECT_EQ(step.parameters().lSliceFirst, 10);
    EXPECT_NE(step.parameters().hFunc, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(page.getImage(), page.getImage() + page.getImageSize()), direct(77));
    EXPECT_NE(direct(77), direct(10));

    tagGRAYTOBINARYINFO fixed{32, 0, 128, 0};
    CImg other = grey(17, 3, 131);
    ASSERT_EQ(step.setInfo(other, &fixed), RTN_OK);
    ASSERT_EQ(step.IPFirst(other), RTN_OK);
    EXPECT_EQ(step.parameters().lSliceFirst, 132);
    EXPECT_EQ(step.parameters().lSlice, 132);
    // 131 lies below 132: every pixel black; an odd width rounds the line up to whole bytes.
    EXPECT_EQ(other.getBps(), 1);
    EXPECT_EQ(other.getSync(), 3);
    EXPECT_EQ(other.getImage()[0], 0xFF);
    EXPECT_EQ(other.getImage()[2] & 0x80, 0x80);

    // 255 - t is at least 1.
    tagGRAYTOBINARYINFO darkest{32, 8, 0x1FF, 0};
    CImg third = grey(8, 8, 0);
    ASSERT_EQ(step.setInfo(third, &darkest), RTN_OK);
    ASSERT_EQ(step.IP(third), RTN_OK);
    EXPECT_EQ(step.parameters().hFunc, nullptr);
}

TEST(GrayToBinaryStep, StripsShareOneHandleAndEqualTheWholePage) {
    const Image& page = printedPage();
    tagGRAYTOBINARYINFO record{32, 1, 120, 0};
    CGrayToBinary whole;
    CImg all = fromPage(page, 0, page.height);
    ASSERT_EQ(whole.setInfo(all, &record), RTN_OK);
    ASSERT_EQ(whole.IP(all), RTN_OK);

    CGrayToBinary step;
    CImg first = fromPage(page, 0, 100);
    ASSERT_EQ(step.setInfoFirst(first, &record), RTN_OK);
    ASSERT_EQ(step.IPFirst(first), RTN_OK);
    void* handle = step.parameters().hFunc;
    ASSERT_NE(handle, nullptr);
    std::vector<unsigned char> joined(first.getImage(), first.getImage() + first.getImageSize());
    for (long y = 100; y < page.height; y += 100) {
        const long h = std::min(100L, page.height - y);
        CImg strip = fromPage(page, y, h);
        const bool last = y + h >= page.height;
        ASSERT_EQ(last ? step.IPLast(strip) : step.IPMiddle(strip), RTN_OK);
        if (!last) {
            EXPECT_EQ(step.parameters().hFunc, handle);
        }
        joined.insert(joined.end(), strip.getImage(), strip.getImage() + strip.getImageSize());
    }
    EXPECT_EQ(step.parameters().hFunc, nullptr);
    EXPECT_EQ(joined, std::vector<unsigned char>(all.getImage(), all.getImage() + all.getImageSize()));
}

TEST(GrayToBinaryStep, DoubledResolutionAndRefusals) {
    CGrayToBinary step;
    tagGRAYTOBINARYINFO cubic{32, 13, 128, 0};
    CImg page = grey(9, 6, 40, 150);
    ASSERT_EQ(step.setInfo(page, &cubic), RTN_OK);
    ASSERT_EQ(step.IP(page), RTN_OK);
    EXPECT_EQ(page.getWidth(), 18);
    EXPECT_EQ(page.getHeight(), 12);
    EXPECT_EQ(page.getXResolution(), 300);
    EXPECT_EQ(page.getYResolution(), 300);
    EXPECT_EQ(page.getSync(), 3);

    tagGRAYTOBINARYINFO wrong{24, 0, 128, 0};
    CImg untouched = grey(9, 6, 40);
    EXPECT_EQ(step.setInfo(untouched, &wrong), RTN_PAR);
    EXPECT_EQ(step.setInfo(untouched, nullptr), RTN_PAR);
    CImg bilevel;
    ASSERT_TRUE(bilevel.createImg(9, 6, 1, 1, 0, 300, 300));
    EXPECT_EQ(step.setInfo(bilevel, &cubic), RTN_PAR);
    EXPECT_EQ(untouched.getBps(), 8);
    // A method without an object: the page is still replaced, the step answers 2.
    tagGRAYTOBINARYINFO none{32, 7, 128, 0};
    ASSERT_EQ(step.setInfo(untouched, &none), RTN_OK);
    EXPECT_EQ(step.IP(untouched), RTN_PAR);
    EXPECT_EQ(untouched.getBps(), 1);
}

// Doubling that the page's numbers cannot hold leaves no bilevel page to describe: the step refuses
// it and keeps the grey page, where the other methods binarise the same page at its own numbers.
TEST(GrayToBinaryStep, DoublingBeyondTheRangeOfTheNumbersIsRefused) {
    const long big = std::numeric_limits<long>::max() / 2 + 1, low = std::numeric_limits<long>::min() / 2 - 1;
    struct Case {
        const char* name;
        long xdpi, ydpi;
    } cases[] = {{"horizontal", big, 300}, {"vertical", 300, big}, {"negative", low, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImg page;
        ASSERT_TRUE(page.createImg(9, 6, 8, 1, 0, c.xdpi, c.ydpi));
        std::memset(page.getImage(), 40, page.getImageSize());
        const unsigned char* pixels = page.getImage();
        CGrayToBinary step;
        tagGRAYTOBINARYINFO cubic{32, 13, 128, 0};
        ASSERT_EQ(step.setInfo(page, &cubic), RTN_OK);
        EXPECT_EQ(step.IP(page), RTN_PAR);
        EXPECT_EQ(page.getImage(), pixels);
        EXPECT_EQ(page.getBps(), 8);
        EXPECT_EQ(page.getXResolution(), c.xdpi);
        EXPECT_EQ(page.getYResolution(), c.ydpi);
        EXPECT_EQ(step.parameters().hFunc, nullptr);

        tagGRAYTOBINARYINFO plain{32, 0, 128, 0};
        ASSERT_EQ(step.setInfo(page, &plain), RTN_OK);
        ASSERT_EQ(step.IP(page), RTN_OK);
        EXPECT_EQ(page.getBps(), 1);
        EXPECT_EQ(page.getWidth(), 9);
        EXPECT_EQ(page.getXResolution(), c.xdpi);
        EXPECT_EQ(page.getYResolution(), c.ydpi);
    }
}
