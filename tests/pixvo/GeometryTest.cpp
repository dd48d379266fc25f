// Quarter turns, kept rectangles and resampling, against per-pixel references.

#include "LogCapture.h"
#include "Metrics.h"
#include "PixvoFilter.h"
#include "PixvoImage.h"
#include "ip/Geometry.h"
#include "util/Logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace pixvo::test;

class PixvoGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PixvoT_initialize("test", "2.1", &CaptureFuncs()));
        TakeLines();
    }
    void TearDown() override { PixvoT_finalize(); }

    // Runs one step on a strip as the chain does: description first, then the strip.
    static std::string Run(IP* step, PixvoT_CommonT record, Img& strip, PixvoT_ImgT* description = nullptr) {
        std::unique_ptr<IP> owned(step);
        step->setInfoInterface(&record);
        PixvoT_ImgT info{};
        PixvoParam::setImgT(&info, std::unique_ptr<Pixvo_Image, void (*)(Pixvo_Image*)>(
                                       PixvoImageMem::newPixvoImageMem(strip), [](Pixvo_Image* i) { i->release(); })
                                       .get());
        try {
            step->initializeInterface(&info);
            if (description != nullptr)
                *description = info;
            step->processInterface(&strip);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    static PixvoT_CommonT RotateBy(int degree) {
        PixvoT_CommonT r{};
        r.rotate = {PixvoT_TypeRotate, degree};
        return r;
    }
};

Img Grey(int width, const std::vector<std::vector<int>>& lines) {
    Img img;
    img.createImg(width, int(lines.size()), kGrey, 200, 100);
    for (std::size_t y = 0; y < lines.size(); ++y)
        for (int x = 0; x < width; ++x)
            img.line(int(y))[x] = std::uint8_t(lines[y][std::size_t(x)]);
    return img;
}

std::vector<std::vector<int>> Lines(const Img& img) {
    std::vector<std::vector<int>> out;
    for (int y = 0; y < img.height(); ++y)
        out.emplace_back(img.line(y), img.line(y) + img.width());
    return out;
}

int Bit(const Img& img, int x, int y) { return (img.line(y)[x / 8] >> (7 - x % 8)) & 1; }

TEST_F(PixvoGeometry, QuarterTurnsOfGreyPages) {
    struct Case {
        int degree;
        std::vector<std::vector<int>> expected;
    } cases[] = {
        {90, {{4, 1}, {5, 2}, {6, 3}}},   {-270, {{4, 1}, {5, 2}, {6, 3}}}, {450, {{4, 1}, {5, 2}, {6, 3}}},
        {270, {{3, 6}, {2, 5}, {1, 4}}},  {-90, {{3, 6}, {2, 5}, {1, 4}}},  {180, {{6, 5, 4}, {3, 2, 1}}},
        {0, {{1, 2, 3}, {4, 5, 6}}},      {45, {{1, 2, 3}, {4, 5, 6}}},     {360, {{1, 2, 3}, {4, 5, 6}}},
    };
    for (const Case& c : cases) {
        Img img = Grey(3, {{1, 2, 3}, {4, 5, 6}});
        PixvoT_ImgT description{};
        ASSERT_EQ(Run(Rotate::newIP(), RotateBy(c.degree), img, &description), "") << c.degree;
        EXPECT_EQ(Lines(img), c.expected) << c.degree;
        EXPECT_EQ(description.width, img.width()) << c.degree;
        EXPECT_EQ(description.height, img.height()) << c.degree;
        const bool turned = img.width() == 2;
        EXPECT_EQ(img.getInfo().xdpi, turned ? 100 : 200);
        EXPECT_EQ(description.xdpi, turned ? 100 : 200);
    }
}

TEST_F(PixvoGeometry, HalfTurnKeepsPixelGroupsTogether) {
    Img rgb;
    rgb.createImg(3, 3, kRgb);
    for (int i = 0; i < 27; ++i)
        rgb.line(i / 9)[i % 9] = std::uint8_t(i);
    ASSERT_EQ(Run(Rotate::newIP(), RotateBy(180), rgb), "");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rgb.line(y)[x * 3 + c], (2 - y) * 9 + (2 - x) * 3 + c);
}

TEST_F(PixvoGeometry, TwoLevelQuarterTurnsMatchThePixelRule) {
    std::mt19937 random(5);
    std::vector<int> widths;
    for (int width = 1; width <= 70; ++width)
        widths.push_back(width);
    widths.insert(widths.end(), {127, 128, 129, 200, 257});
    for (int width : widths) {
        const int height = width > 70 ? 17 + width % 23 : 1 + int(random() % 20);
        Img in;
        in.createImg(width, height, kBin, 200, 100);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < in.linePitch(); ++i)
                in.line(y)[i] = std::uint8_t(random());
        for (int degree : {90, 270}) {
            Img strip;
            strip.createImg(in.getInfo());
            strip.copyImg(in);
            ASSERT_EQ(Run(Rotate::newIP(), RotateBy(degree), strip), "");
            ASSERT_EQ(strip.width(), height);
            ASSERT_EQ(strip.height(), width);
            EXPECT_EQ(strip.getInfo().xdpi, 100);
            for (int y = 0; y < width; ++y)
                for (int x = 0; x < height; ++x) {
                    const int expected = degree == 90 ? Bit(in, y, height - 1 - x) : Bit(in, width - 1 - y, x);
                    ASSERT_EQ(Bit(strip, x, y), expected) << width << "x" << height << " " << degree << " at " << x << "," << y;
                }
        }
    }
    Img bin;
    bin.createImg(10, 3, kBin);
    EXPECT_EQ(Run(Rotate::newIP(), RotateBy(180), bin), "Unsupported");
    Img planar;
    planar.createImg(4, 4, kRgbPlanar);
    EXPECT_EQ(Run(Rotate::newIP(), RotateBy(90), planar), "Unsupported");
    EXPECT_TRUE(HasLine(TakeLines(), "rotate90_Line(): Unsupported"));
}

TEST_F(PixvoGeometry, CutOutTable) {
    struct Case {
        int xpos, ypos, width, height;
        const char* failure;
        int outWidth, outHeight;
        bool view;
    } cases[] = {
        {-10, 0, 30, 5, "", 20, 5, true},
        {100, 0, 10, 5, "Cut out region is not found", 0, 0, false},
        {0, 0, 0, 0, "Cut out region is not found", 0, 0, false},
        {0, 10, 40, 20, "", 40, 20, true},
        {5, 30, 40, 20, "", 40, 20, false},
        {90, 45, 40, 20, "", 10, 5, false},
        // Rectangles that lie wholly before the page, whose ends pass the 32-bit range.
        {-10, 0, INT32_MIN, 5, "Cut out region is not found", 0, 0, false},
        {INT32_MIN, 0, -1, 5, "Cut out region is not found", 0, 0, false},
        {0, -10, 30, INT32_MIN, "Cut out region is not found", 0, 0, false},
    };
    for (const Case& c : cases) {
        Img page;
        page.createImg(100, 50, kGrey);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                page.line(y)[x] = std::uint8_t(x + y * 3);
        PixvoT_CommonT record{};
        record.cutOut = {PixvoT_TypeCutOut, c.xpos, c.ypos, c.width, c.height};
        const Img::Instance* storage = page.instance();
        PixvoT_ImgT description{};
        EXPECT_EQ(Run(CutOut::newIP(), record, page, &description), c.failure) << c.xpos << "," << c.ypos;
        if (*c.failure)
            continue;
        ASSERT_EQ(page.width(), c.outWidth);
        ASSERT_EQ(page.height(), c.outHeight);
        EXPECT_EQ(description.width, c.outWidth);
        EXPECT_EQ(page.instance() == storage, c.view) << c.xpos << "," << c.ypos;
        const int x0 = std::max(c.xpos, 0), y0 = std::max(c.ypos, 0);
        for (int y = 0; y < c.outHeight; ++y)
            for (int x = 0; x < c.outWidth; ++x)
                ASSERT_EQ(page.line(y)[x], std::uint8_t(x0 + x + (y0 + y) * 3));
    }
    Img bin;
    bin.createImg(40, 2, kBin);
    std::memcpy(bin.line(0), "\x12\x34\x56\x78\x9a", 5);
    PixvoT_CommonT record{};
    record.cutOut = {PixvoT_TypeCutOut, 3, 0, 10, 1};
    ASSERT_EQ(Run(CutOut::newIP(), record, bin), "");
    ASSERT_EQ(bin.linePitch(), 2);
    // Bits 3 to 12 of 0001 0010 0011 0100: 1 0010 0011 0.
    EXPECT_EQ(bin.line(0)[0], 0x91);
    EXPECT_EQ(bin.line(0)[1] & 0xC0, 0x80);
}

TEST_F(PixvoGeometry, ResizeTable) {
    Img page;
    page.createImg(100, 100, kGrey, 200, 200);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            page.line(y)[x] = std::uint8_t((x * 2 + y * 5) % 251);
    PixvoT_CommonT record{};
    record.resize = {PixvoT_TypeResize, 50, 50, 100, 100, 0};
    Img nearest = page;
    ASSERT_EQ(Run(Resize::newIP(), record, nearest), "");
    EXPECT_EQ(nearest.getInfo().xdpi, 100);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(nearest.line(y)[x], page.line(2 * y)[2 * x]);
    record.resize = {PixvoT_TypeResize, 200, 200, 400, 400, 1};
    Img linear = page;
    ASSERT_EQ(Run(Resize::newIP(), record, linear), "");
    EXPECT_EQ(linear.line(0)[1], (page.line(0)[0] + page.line(0)[1]) / 2);
    EXPECT_EQ(linear.line(1)[0], (page.line(0)[0] + page.line(1)[0]) / 2);
    record.resize.interpolation = 2;
    Img cubic = page;
    ASSERT_EQ(Run(Resize::newIP(), record, cubic), "");
    EXPECT_EQ(Lines(cubic), Lines(linear));
    record.resize = {PixvoT_TypeResize, 0, 10, 0, 0, 0};
    Img noWidth = page;
    EXPECT_EQ(Run(Resize::newIP(), record, noWidth), "info is invalid");
    record.resize = {PixvoT_TypeResize, 10, 0, 0, 0, 0};
    Img noHeight = page;
    ASSERT_EQ(Run(Resize::newIP(), record, noHeight), "");
    EXPECT_EQ(noHeight.height(), 0);
    record.resize = {PixvoT_TypeResize, 10, 10, 0, 0, 7};
    Img unknown = page;
    EXPECT_EQ(Run(Resize::newIP(), record, unknown), "Unsupported");
    // Upscaling a wide line: positions summed in single precision never pass the last column.
    Img wide;
    wide.createImg(7001, 2, kRgb);
    std::memset(wide.data(), 9, std::size_t(wide.linePitch()) * 2);
    record.resize = {PixvoT_TypeResize, 29989, 3, 0, 0, 1};
    ASSERT_EQ(Run(Resize::newIP(), record, wide), "");
    EXPECT_EQ(wide.line(2)[3 * 29988 + 2], 9);
}

// A planar page keeps its planes apart through a cut-out: each line's planes are cut at the same
// pixels, whether the step keeps a view (ended by the chain's output) or copies the rectangle.
TEST_F(PixvoGeometry, APlanarPageIsCutPlaneByPlane) {
    const int width = 20, height = 6, sync = 23;
    auto value = [](int x, int y, int plane) { return std::uint8_t(x + 7 * y + 50 * plane); };
    struct Case {
        int xpos, ypos, w, h;
    } cases[] = {{5, 2, 9, 4}, {5, 1, 9, 3}, {0, 1, 12, 2}};
    for (const Case& c : cases) {
        PixvoT_CommonT record{};
        record.cutOut = {PixvoT_TypeCutOut, c.xpos, c.ypos, c.w, c.h};
        PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
        ASSERT_NE(chain, nullptr);
        Pixvo_Image* image = PixvoT_newImage(width, height, sync, 0, 200, 200, 10);
        ASSERT_NE(image, nullptr);
        auto* data = static_cast<unsigned char*>(const_cast<void*>(image->getData()));
        for (int y = 0; y < height; ++y)
            for (int p = 0; p < 3; ++p)
                for (int x = 0; x < sync; ++x)
                    data[(y * 3 + p) * sync + x] = x < width ? value(x, y, p) : 0xEE;
        ASSERT_TRUE(chain->page(&image)) << c.xpos << "," << c.ypos;
        ASSERT_EQ(image->getWidth(), c.w);
        ASSERT_EQ(image->getHeight(), c.h);
        const int pitch = image->getSync(), plane = pitch / 3;
        const auto* out = static_cast<const unsigned char*>(image->getData());
        for (int y = 0; y < c.h; ++y)
            for (int p = 0; p < 3; ++p)
                for (int x = 0; x < c.w; ++x)
                    ASSERT_EQ(out[y * pitch + p * plane + x], value(c.xpos + x, c.ypos + y, p))
                        << c.xpos << "," << c.ypos << " line " << y << " plane " << p << " pixel " << x;
        chain->release();
        image->release();
    }
}

TEST_F(PixvoGeometry, ChainedStepsGetTheLayoutTheyNeed) {
    // A Resize step over a two-level page gets a conversion to eight-bit samples in front of it.
    PixvoT_CommonT record{};
    record.resize = {PixvoT_TypeResize, 8, 4, 100, 100, 0};
    PixvoT_Filter* chain = PixvoT_newFilterWithSetInfo(&record);
    Img bin;
    bin.createImg(16, 8, kBin, 100, 100);
    std::memset(bin.data(), 0xF0, 16);
    Pixvo_Image* image = PixvoImageMem::newPixvoImageMem(bin);
    bin.deleteImg();
    ASSERT_TRUE(chain->page(&image));
    EXPECT_NE(static_cast<PixvoFilter*>(chain)->step()->fixer(), nullptr);
    EXPECT_EQ(image->getMetric(), 2);
    EXPECT_EQ(static_cast<const unsigned char*>(image->getData())[0], 0);
    EXPECT_EQ(static_cast<const unsigned char*>(image->getData())[3], 255);
    PixvoT_CommonT asked{};
    asked.type = PixvoT_TypeResize;
    EXPECT_TRUE(chain->getInfo(&asked));
    EXPECT_EQ(asked.resize.width, 8);
    chain->release();
    image->release();
    // Over a grey page it gets none.
    chain = PixvoT_newFilterWithSetInfo(&record);
    image = PixvoT_newImage(16, 8, 16, 0, 100, 100, 3);
    ASSERT_TRUE(chain->page(&image));
    EXPECT_EQ(static_cast<PixvoFilter*>(chain)->step()->fixer(), nullptr);
    chain->release();
    image->release();
}

} // namespace
