#include "LogCapture.h"
#include "Metrics.h"
#include "util/Img.h"
#include "util/Logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using pixvo::test::CaptureFuncs;
using pixvo::test::HasLine;
using pixvo::test::TakeLines;

using namespace pixvo::test;

class PixvoImg : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::createLogger("", CaptureFuncs().error, CaptureFuncs().warn, CaptureFuncs().info, nullptr);
        TakeLines();
    }
    void TearDown() override { Logger::releaseLogger(); }
};

TEST_F(PixvoImg, DescriptionTestTable) {
    struct Case {
        Img::tagIMAGEINFO info;
        bool valid;
        const char* message;
    } cases[] = {
        {{100, 0, 100, 72, 72, kGrey, 0}, true, ""},
        {{0, 1, 1, 72, 72, kGrey, 1}, false, "width(0) or height(1) is invalid"},
        {{1, -1, 1, 72, 72, kGrey, 0}, false, "width(1) or height(-1) is invalid"},
        {{10, 1, 10, 72, 72, 0x10040109, 10}, false, "Unsupported metric(268697865)"},
        {{10, 5, 1, 72, 72, kBin, 5}, false, "sync(1) is invalid"},
        {{10, 5, 2, 72, 72, kBin, 11}, false, "size(11) is invalid"},
        {{10, 5, 2, 72, 72, kBin, 10}, true, ""},
        {{100, 10, 100, 72, 72, kRgbPlanar, 3000}, true, ""},
        {{100, 10, 100, 72, 72, kRgbPlanar, 1000}, false, "size(1000) is invalid"},
        // Sizes that do not fit 32 bits, or pass the pipeline's cap, are refused.
        {{65500, 65500, 196500, 72, 72, kRgb, std::uint32_t(196500ull * 65500 % (1ull << 32))}, false, "is invalid"},
        {{20000, 20000, 60000, 72, 72, kRgb, 1200000000u}, false, "size(1200000000) is invalid"},
        {{100, 0, 612369408, 72, 72, 0x24400408, 0}, false, "sync(612369408) is invalid"},
    };
    for (const Case& c : cases) {
        TakeLines();
        EXPECT_EQ(Img::checkInfo(c.info), c.valid) << c.message;
        auto lines = TakeLines();
        if (!c.valid)
            EXPECT_TRUE(HasLine(lines, c.message)) << c.message << " / " << (lines.empty() ? "" : lines[0]);
        else
            EXPECT_TRUE(lines.empty());
    }
}

TEST_F(PixvoImg, LineGeometry) {
    EXPECT_EQ(Img::calcMinSync(10, kBin), 2);
    EXPECT_EQ(Img::calcMinSync(100, kRgb), 300);
    EXPECT_EQ(Img::calcMinSync(100, kRgbPlanar), 100);
    EXPECT_EQ(Img::calcSize(100, 10, kRgbPlanar), 3000u);
    EXPECT_EQ(Img::calcSize(INT32_MAX, INT32_MAX, kRgbPlanar), 3ull * INT32_MAX * INT32_MAX);
    EXPECT_EQ(Img::calcSize(INT64_MAX, 3, kGrey), UINT64_MAX);
    EXPECT_EQ(Img::calcDPI(11811), 300);
    EXPECT_EQ(Img::calcDPM(300), 11811);
    Img img;
    img.createImg(100, 10, kRgbPlanar);
    EXPECT_EQ(img.linePitch(), 300);
    EXPECT_EQ(img.getInfo().size, 3000u);
    Img empty;
    empty.createImg(100, 0, kGrey);
    EXPECT_FALSE(empty.isEmpty());
    EXPECT_EQ(empty.getInfo().size, 0u);
    EXPECT_EQ(empty.height(), 0);
}

TEST_F(PixvoImg, MakingStorageFailsOnBadDescriptionsAndKeepsTheImage) {
    Img img;
    img.createImg(4, 4, kGrey);
    unsigned char* before = img.data();
    EXPECT_THROW(img.createImg(Img::tagIMAGEINFO{0, 4, 4, 72, 72, kGrey, 16}), std::invalid_argument);
    EXPECT_EQ(img.data(), before);
    unsigned char buffer[16];
    try {
        img.setImg({4, 4, 4, 72, 72, kGrey, 16}, nullptr);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "img is NULL");
    }
    img.setImg({4, 4, 4, 72, 72, kGrey, 16}, buffer);
    EXPECT_EQ(img.data(), buffer);
    EXPECT_FALSE(img.instance()->m_isOwner);
    EXPECT_THROW(img.createImg(70000, 70000, kRgb), std::invalid_argument);
}

TEST_F(PixvoImg, RegionTable) {
    struct Case {
        int metric;
        Img::tagRECT rect;
        bool ok;
        const char* message;
        std::ptrdiff_t offset;
    } cases[] = {
        {kBin, {3, 0, 8, 4}, false, "Cannot handle binary image that not aligned 8bit.", 0},
        {kBin, {8, 0, 8, 9}, true, "", 1},
        {kGrey, {1, 0, 5, 10}, false, "Cannot handle x offset with last line.", 0},
        {kGrey, {1, 0, 5, 9}, true, "", 1},
        {kGrey, {0, 2, 5, 8}, true, "", 2 * 16},
        {kGrey, {-1, 0, 5, 2}, false, "rect.x(-1) and rect.width(5) cannot be negative.", 0},
        {kGrey, {10, 0, 7, 2}, false, "rect.x(10) + rect.width(7) is too large.", 0},
        {kGrey, {0, -2, 5, 2}, false, "rect.y(-2) and rect.height(2) cannot be negative.", 0},
        {kGrey, {0, 8, 5, 3}, false, "rect.y(8) + rect.height(3) is too large.", 0},
    };
    for (const Case& c : cases) {
        Img img;
        img.createImg(16, 10, c.metric);
        TakeLines();
        EXPECT_EQ(img.setROI(c.rect), c.ok) << c.message;
        auto lines = TakeLines();
        if (c.ok) {
            EXPECT_EQ(img.data() - img.instance()->m_buffer, c.offset);
            EXPECT_EQ(img.width(), c.rect.width);
        } else {
            EXPECT_TRUE(HasLine(lines, c.message)) << c.message;
            EXPECT_EQ(img.data(), img.instance()->m_buffer);
            EXPECT_EQ(img.width(), 16);
        }
    }
    Img empty;
    EXPECT_FALSE(empty.setROI({0, 0, 1, 1}));
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(PixvoImg, SharedStorageSeesChangesAndOutlivesOneSharer) {
    Img* first = new Img;
    first->createImg(8, 2, kGrey, 200, 200);
    std::memset(first->data(), 7, 16);
    Img second = *first;
    EXPECT_EQ(second.instance()->m_refCount, 2);
    first->setDpi(300, 100);
    EXPECT_EQ(second.getInfo().xdpi, 300);
    EXPECT_EQ(second.getInfo().ydpi, 100);
    delete first;
    EXPECT_EQ(second.instance()->m_refCount, 1);
    EXPECT_EQ(second.data()[15], 7);
    Img& same = second;
    second = same;
    EXPECT_EQ(second.instance()->m_refCount, 1);
}

TEST_F(PixvoImg, RelabellingKeepsOrderSamplesAndBits) {
    Img bin;
    bin.createImg(10, 1, kBin);
    EXPECT_TRUE(bin.setAnotherMetric(kBinBlack));
    EXPECT_EQ(bin.metric(), kBinBlack);
    EXPECT_FALSE(bin.setAnotherMetric(kGrey));
    EXPECT_TRUE(HasLine(TakeLines(), "Bps must be same as original metric"));
    EXPECT_FALSE(bin.setAnotherMetric(0x10400301));
    EXPECT_TRUE(HasLine(TakeLines(), "Spp must be same as original metric"));
    Img rgb;
    rgb.createImg(10, 1, kRgb);
    EXPECT_FALSE(rgb.setAnotherMetric(kRgbPlanar));
    EXPECT_TRUE(HasLine(TakeLines(), "Pixel order must be same as original metric"));
    EXPECT_EQ(rgb.metric(), kRgb);
}

TEST_F(PixvoImg, CopyTakesTheSmallerHeightAndPitch) {
    Img src, dst;
    src.createImg(4, 10, kGrey);
    for (int i = 0; i < 40; ++i)
        src.data()[i] = static_cast<unsigned char>(i);
    dst.createImg(4, 6, kGrey);
    std::memset(dst.data(), 0xEE, 24);
    dst.copyImg(src);
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), 24), 0);
    Img rgb;
    rgb.createImg(4, 6, kRgb);
    try {
        rgb.copyImg(src);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "img's metric is not same");
    }
    Img empty;
    dst.copyImg(empty);
}

} // namespace
