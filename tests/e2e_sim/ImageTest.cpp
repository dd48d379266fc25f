// The images the application receives from the simulated scanner through the core: bitonal ones in
// the strict TIFF profile (the core's validator and its converter find nothing to do) that libtiff
// decodes, grey ones JPEG in TIFF that libjpeg decodes; there before the pocket decision exactly
// when the options ask for them then.

#include "SimRun.h"

#include "ImageCheck.h"
#include "ZuvuvAVIZ/ZuvuvAvizManager.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>

using namespace pellix::test;
using namespace pellix::test::e2e;

namespace {

size_t InkBits(const image::TiffInfo& info, uint32_t fromRow, uint32_t toRow) {
    const size_t line = info.height ? info.scanlines.size() / info.height : 0;
    size_t ink = 0;
    for (uint32_t y = fromRow; y < toRow && y < info.height; ++y)
        for (size_t x = 0; x < line; ++x)
            ink += size_t(__builtin_popcount(info.scanlines[y * line + x]));
    return ink;
}

void ExpectStrictBitonal(const Bytes& file, bool front) {
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(image::StrictProfileFindings(file), std::vector<std::string>{});
    ZuvuvAvizManager manager;
    const void* converted = nullptr;
    int convertedSize = 0;
    bool compatible = false;
    EXPECT_FALSE(manager.Convert(file.data(), int(file.size()), converted, convertedSize, compatible))
        << "a compliant image is left as it is";
    EXPECT_TRUE(compatible);

    image::TiffInfo info = image::ReadTiff(file);
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(info.width, 1200u);
    EXPECT_EQ(info.height, 550u);
    EXPECT_EQ(info.compression, 4) << "CCITT group 4";
    EXPECT_FLOAT_EQ(info.xResolution, 200);
    EXPECT_GT(InkBits(info, 0, info.height), 2000u) << "a picture, not a blank page";
    if (front) {
        EXPECT_GT(InkBits(info, 470, 500), 500u) << "the code line band carries ink";
    }
}

void ExpectGreyJpegInTiff(const Bytes& file) {
    ASSERT_FALSE(file.empty());
    image::TiffInfo info = image::ReadTiff(file);
    EXPECT_EQ(info.width, 600u);
    EXPECT_EQ(info.height, 275u);
    ASSERT_GT(info.stripByteCount, 0u);
    ASSERT_LE(info.stripOffset + info.stripByteCount, file.size());
    const Bytes stream(file.begin() + long(info.stripOffset), file.begin() + long(info.stripOffset + info.stripByteCount));
    image::JpegInfo jpeg = image::DecodeJpeg(stream);
    ASSERT_TRUE(jpeg.ok);
    EXPECT_EQ(jpeg.width, 600u);
    EXPECT_EQ(jpeg.height, 275u);
    EXPECT_EQ(jpeg.components, 1);
    EXPECT_EQ(jpeg.xDensity, 100);
    // Light paper with darker ink on it.
    const double mean = std::accumulate(jpeg.pixels.begin(), jpeg.pixels.end(), 0.0) / double(jpeg.pixels.size());
    EXPECT_GT(mean, 150.0);
    EXPECT_LT(*std::min_element(jpeg.pixels.begin(), jpeg.pixels.end()), 100);
}

struct DecisionCase {
    const char* name;
    const char* imagesNeededToMakePocketDecision;
    bool imagesInSetItemOutput;
};
void PrintTo(const DecisionCase& c, std::ostream* out) { *out << c.name; }

class ApplicationImages : public SimRun, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(ApplicationImages, AreInTheStrictProfileDecodeAndComeBeforeThePocketDecisionWhenAsked) {
    const DecisionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(
        {{"Imaging", "ImagesNeededToMakePocketDecision", c.imagesNeededToMakePocketDecision}}));
    std::mutex mutex;
    std::vector<std::vector<size_t>> sizesAtDecision;
    OnEvent([&](long id, unsigned long) {
        if (id != EvSetItemOutput)
            return;
        std::vector<size_t> sizes;
        for (long side : {0L, 1L})
            for (long colorType : {0L, 1L})
                sizes.push_back(ImageBytes(side, colorType).size());
        std::lock_guard lock(mutex);
        sizesAtDecision.push_back(sizes);
    });
    ASSERT_NO_FATAL_FAILURE(FeedAndWait(3));
    ASSERT_NO_FATAL_FAILURE(ShutDownAndWait());

    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(sizesAtDecision.size(), 3u);
        for (const std::vector<size_t>& sizes : sizesAtDecision)
            for (size_t size : sizes)
                EXPECT_EQ(size > 0, c.imagesInSetItemOutput) << size;
    }
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 3u);
    for (const PocketedItem& item : items) {
        SCOPED_TRACE(item.micr);
        {
            SCOPED_TRACE("front bitonal");
            ExpectStrictBitonal(item.images.frontBitonal, true);
        }
        {
            SCOPED_TRACE("rear bitonal");
            ExpectStrictBitonal(item.images.rearBitonal, false);
        }
        {
            SCOPED_TRACE("front grey");
            ExpectGreyJpegInTiff(item.images.frontGrey);
        }
        {
            SCOPED_TRACE("rear grey");
            ExpectGreyJpegInTiff(item.images.rearGrey);
        }
    }
    // Each document has pictures of its own.
    EXPECT_NE(items[0].images.frontBitonal, items[1].images.frontBitonal);
}

// The image exports inside ItemInPocket, on what the simulated scanner delivered: sizes and the
// Base64 form agree, images never delivered and colour types outside the table read as missing,
// any side but 0 is the rear, and analysis that the options do not ask for answers 9.
TEST_F(SimRun, TheImageExportsAnswerForWhatTheScannerDeliveredAndOnlyForThat) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed());
    std::mutex mutex;
    std::vector<std::string> failures;
    const std::string missingFolder = (home() / "no such folder" / "image.tif").string();
    const std::string savedFile = (home() / "saved.tif").string();
    OnEvent([&](long id, unsigned long) {
        if (id != EvItemInPocket)
            return;
        auto fail = [&](const std::string& what) {
            std::lock_guard lock(mutex);
            failures.push_back(what);
        };
        long count = -1;
        if (px.GetImageByteCount(1, 0, &count) != 0 || count <= 0)
            return fail("no rear bitonal image");
        long rearOther = -1;
        if (px.GetImageByteCount(5, 0, &rearOther) != 0 || rearOther != count)
            fail("side 5 is not the rear");
        for (long colorType : {2L, 6L, -2L}) {
            long none = -1;
            if (px.GetImageByteCount(0, colorType, &none) != 0 || none != 0)
                fail("colour type " + std::to_string(colorType) + " has bytes");
            char small[8] = "x";
            if (px.GetImageBase64(0, colorType, small, sizeof small) != 14)
                fail("Base64 of colour type " + std::to_string(colorType) + " is not 14");
        }
        const long n = count;
        const long text = 4 * ((n + 2) / 3) + n / 54;
        std::vector<char> buffer(size_t(text) + 1, '#');
        if (px.GetImageBase64(1, 0, buffer.data(), long(buffer.size())) != 0 || long(strlen(buffer.data())) != text)
            fail("a Base64 buffer of the text's length and one more");
        if (px.GetImageBase64(1, 0, buffer.data(), long(buffer.size()) - 1) != 5)
            fail("a Base64 buffer one byte short");
        if (px.SaveImageToFile(1, 0, const_cast<char*>(missingFolder.c_str())) != 12)
            fail("saving into a missing folder");
        if (px.SaveImageToFile(1, 0, const_cast<char*>(savedFile.c_str())) != 0 ||
            std::filesystem::file_size(savedFile) != size_t(count))
            fail("saving the rear bitonal image");
        long value = 0;
        if (px.IQAGetTestResultValue(0, 0, 1, 1, &value) != 9 || value != 4294901760L)
            fail("analysis off: the result value");
        long failuresCount = 0;
        if (px.IQAGetTestFailureCount(0, 0, 1, &failuresCount) != 9 || failuresCount != -1)
            fail("analysis off: the failure count");
    });
    ASSERT_NO_FATAL_FAILURE(FeedAndWait(2));
    ASSERT_NO_FATAL_FAILURE(ShutDownAndWait());
    EXPECT_EQ(Pocketed().size(), 2u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures, std::vector<std::string>{});
}

const DecisionCase DecisionCases[] = {
    {"NeededForThePocketDecision", "true", true},
    {"NotNeededForThePocketDecision", "false", false},
};
INSTANTIATE_TEST_SUITE_P(Decision, ApplicationImages, ::testing::ValuesIn(DecisionCases),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

} // namespace
