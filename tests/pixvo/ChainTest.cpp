#include "LogCapture.h"
#include "PixvoFilter.h"
#include "PixvoImage.h"
#include "ip/Splice.h"
#include "simd/SIMD.h"
#include "util/Logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

using pixvo::test::CaptureFuncs;
using pixvo::test::HasLine;
using pixvo::test::TakeLines;

class PixvoChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PixvoT_initialize("test", "2.1", &CaptureFuncs()));
        TakeLines();
    }
    void TearDown() override { PixvoT_finalize(); }
};

TEST_F(PixvoChain, RegistryKnowsOnlyItsSteps) {
    for (int type : {0, 7, 8, 9, 11, -3}) {
        EXPECT_EQ(PixvoT_newFilter(type), nullptr) << type;
        auto lines = TakeLines();
        EXPECT_TRUE(HasLine(lines, "newPixvoFilter(): IP is not found")) << type;
        EXPECT_TRUE(HasLine(lines, "PixvoT_newFilter(): IP is not found")) << type;
    }
    EXPECT_EQ(PixvoT_newFilterWithSetInfo(nullptr), nullptr);
    EXPECT_TRUE(TakeLines().empty());
    PixvoT_Filter* splice = PixvoT_newFilter(PixvoT_TypeSplice);
    ASSERT_NE(splice, nullptr);
    EXPECT_STREQ(static_cast<PixvoFilter*>(splice)->step()->getName(), "Splice");
    splice->release();
}

TEST_F(PixvoChain, NodeOperationsRefuseBadArguments) {
    PixvoT_Filter* node = PixvoT_newFilter(PixvoT_TypeSplice);
    EXPECT_FALSE(node->attachAsChild(nullptr));
    EXPECT_TRUE(HasLine(TakeLines(), "attachAsChild(): child is NULL"));
    struct Foreign : PixvoT_Filter {
        bool attachAsChild(PixvoT_Filter*) override { return false; }
        void release() override {}
        bool setInfo(PixvoT_CommonT*) override { return false; }
        bool page(Pixvo_Image**) override { return false; }
        bool init(PixvoT_ImgT*) override { return false; }
        bool execute(Pixvo_Image**) override { return false; }
        Pixvo_Image* end() override { return nullptr; }
        bool getInfo(PixvoT_CommonT*) const override { return false; }
        void abort() override {}
    } foreign;
    EXPECT_FALSE(node->attachAsChild(&foreign));
    EXPECT_TRUE(HasLine(TakeLines(), "child is not valid Filter class"));
    EXPECT_FALSE(node->setInfo(nullptr));
    EXPECT_TRUE(HasLine(TakeLines(), "setInfo(): param is NULL."));
    EXPECT_FALSE(node->page(nullptr));
    Pixvo_Image* none = nullptr;
    EXPECT_FALSE(node->page(&none));
    EXPECT_FALSE(node->execute(&none));
    EXPECT_TRUE(HasLine(TakeLines(), "img is NULL"));
    node->release();
}

TEST_F(PixvoChain, OnlyTheFirstChildRunsAndReleaseFreesAll) {
    PixvoT_Filter* root = PixvoT_newFilter(PixvoT_TypeSplice);
    PixvoT_Filter* first = PixvoT_newFilter(PixvoT_TypeSplice);
    PixvoT_Filter* second = PixvoT_newFilter(PixvoT_TypeSplice);
    ASSERT_TRUE(root->attachAsChild(first));
    ASSERT_TRUE(root->attachAsChild(second));
    Img::tagIMAGEINFO info{};
    PixvoT_ImgT description{0, 4, 2, 4, 0, 100, 100, 3};
    ASSERT_TRUE(root->init(&description));
    // The second child was never initialised: its Splice holds a zero description.
    auto* secondStep = static_cast<Splice*>(static_cast<PixvoFilter*>(second)->step());
    Img strip;
    strip.createImg(4, 2, 0x10040108, 100, 100);
    EXPECT_THROW(secondStep->process(&strip), std::invalid_argument);
    (void)info;
    root->abort();
    root->release();
}

TEST_F(PixvoChain, PageRunsAnImageThroughTheCollectingStep) {
    unsigned char pixels[3 * 5] = {1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0};
    Pixvo_Image* image = PixvoT_newImageWithData(pixels, 3, 3, 5, 0, 200, 100, 3);
    ASSERT_NE(image, nullptr);
    PixvoT_Filter* chain = PixvoT_newFilter(PixvoT_TypeSplice);
    ASSERT_TRUE(chain->page(&image));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 3);
    EXPECT_EQ(image->getHeight(), 3);
    EXPECT_EQ(image->getSync(), 5);
    EXPECT_EQ(image->getXDpi(), 200);
    EXPECT_EQ(image->getYDpi(), 100);
    EXPECT_EQ(image->getMetric(), 3);
    EXPECT_NE(image->getData(), pixels);
    EXPECT_EQ(std::memcmp(image->getData(), pixels, sizeof pixels), 0);
    PixvoT_CommonT ocr{};
    ocr.type = PixvoT_TypeOcr;
    EXPECT_FALSE(chain->getInfo(&ocr));
    chain->release();
    image->release();
}

TEST_F(PixvoChain, CollectingStepRefusesStripsOfAnotherPage) {
    struct Case {
        Img::tagIMAGEINFO strip;
        const char* failure;
        const char* message;
    } cases[] = {
        {{5, 2, 8, 200, 200, 0x10040108, 16}, "Invalid width", "Invalid width. expected:4, actual:5"},
        {{4, 2, 4, 200, 200, 0x10040108, 8}, "Invalid sync", "Invalid sync. expected:8, actual:4"},
        {{4, 2, 8, 300, 200, 0x10040108, 16}, "Invalid xdpi", "Invalid xdpi. expected:200, actual:300"},
        {{4, 2, 8, 200, 100, 0x10040108, 16}, "Invalid ydpi", "Invalid ydpi. expected:200, actual:100"},
        {{4, 2, 8, 200, 200, 0x10060108, 16}, "Invalid metric", "Invalid metric. expected:268697864, actual:268828936"},
    };
    for (const Case& c : cases) {
        IP* splice = Splice::newIP();
        PixvoT_ImgT description{0, 4, 2, 8, 0, 200, 200, 3};
        splice->initializeInterface(&description);
        Img strip;
        strip.createImg(c.strip);
        try {
            splice->processInterface(&strip);
            ADD_FAILURE() << c.failure;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.failure);
        }
        EXPECT_FALSE(strip.isEmpty());
        EXPECT_TRUE(HasLine(TakeLines(), std::string("process(): ") + c.message)) << c.message;
        delete splice;
    }
}

TEST_F(PixvoChain, CollectingStepJoinsStripsInOrder) {
    IP* splice = Splice::newIP();
    PixvoT_ImgT description{0, 2, 3, 2, 0, 72, 72, 3};
    splice->initializeInterface(&description);
    Img a, b, tail;
    a.createImg(2, 1, 0x10040108);
    b.createImg(2, 1, 0x10040108);
    tail.createImg(2, 1, 0x10040108);
    a.data()[0] = 1, a.data()[1] = 2, b.data()[0] = 3, b.data()[1] = 4, tail.data()[0] = 5, tail.data()[1] = 6;
    splice->processInterface(&a);
    splice->processInterface(&b);
    EXPECT_TRUE(a.isEmpty());
    splice->squeezeInterface(&tail);
    ASSERT_EQ(tail.height(), 3);
    EXPECT_EQ(std::memcmp(tail.data(), "\1\2\3\4\5\6", 6), 0);
    Img nothing;
    splice->initializeInterface(&description);
    splice->squeezeInterface(&nothing);
    EXPECT_FALSE(nothing.isEmpty());
    EXPECT_EQ(nothing.height(), 0);
    delete splice;
}

TEST_F(PixvoChain, KernelSetIsChosenOnceAndForgottenAtFinalisation) {
    SIMD* first = SIMD::instance();
    ASSERT_NE(first, nullptr);
    SIMD::initialize();
    EXPECT_EQ(SIMD::instance(), first);
    EXPECT_TRUE(SIMD::isEnabled());  // every x86-64 processor has SSE2
    PixvoT_finalize();
    EXPECT_EQ(SIMD::instance(), nullptr);
    EXPECT_FALSE(Logger::exists());
    ASSERT_TRUE(PixvoT_initialize("test", "2.1", &CaptureFuncs()));
}

TEST_F(PixvoChain, StripsOutsideTheImageAreRefused) {
    PixvoImageMem* image = PixvoImageMem::newPixvoImageMem(nullptr, 4, 12, 4, 72, 72, 3);
    EXPECT_EQ(image->getStrip(2, 10).height(), 10);
    TakeLines();
    try {
        image->getStrip(10, 5);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unsupported format");
    }
    EXPECT_TRUE(HasLine(TakeLines(), "rect.y(10) + rect.height(5) is too large."));
    image->release();
    // An empty image is not saved.
    PixvoImageMem* empty = PixvoImageMem::newPixvoImageMem();
    EXPECT_FALSE(empty->save("/tmp/never.png"));
    EXPECT_TRUE(HasLine(TakeLines(), "INFO  : "));
    empty->release();
}

TEST_F(PixvoChain, MetricCodesConvertBothWays) {
    const int packed[16] = {0x10010101, 0x10020101, 0x10060108, 0x10040108, 0x10400308, 0x18400408,
                            0x14400408, 0x10800308, 0x18800408, 0x14800408, 0x20400308, 0x28400408,
                            0x24400408, 0x20800308, 0x28800408, 0x24800408};
    for (int code = 0; code < 16; ++code) {
        EXPECT_EQ(PixvoImage::cvtToImgMetric(code), packed[code]);
        EXPECT_EQ(PixvoImage::cvtToPixvoMetric(packed[code]), code);
    }
    EXPECT_THROW(PixvoImage::cvtToImgMetric(16), std::invalid_argument);
    EXPECT_TRUE(HasLine(TakeLines(), "Unknown metric 16"));
    EXPECT_THROW(PixvoImage::cvtToPixvoMetric(0x10040109), std::invalid_argument);
    EXPECT_TRUE(HasLine(TakeLines(), "Unknown metric 10040109"));
}

} // namespace
