// Image records: what a load makes of an image file in memory or a page of a file, the length
// conversions, and the working bitmap.

#include "Binarization/DIB.h"
#include "ImageTests/ImageInfo.h"
#include "IqaImages.h"
#include "IqaLibrary.h"
#include "Logging/IQALog.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <memory>

using namespace iqa::test;
using pellix::test::UniqueName;
using pellix::test::WriteFile;

namespace {

class IqaImageInfo : public pellix::test::TempHomeTest {
protected:
    void SetUp() override {
        m_Ring = UniqueName("IqaInfoTest");
        WriteFile(home() / "IQALog.ini", "[IQA Logging]\nImageInfoEnabled=TRUE\n");
        m_Log = std::make_unique<IQALog>(m_Ring.c_str(), (home() / "IQALog.ini").c_str());
    }
    void TearDown() override {
        m_Log.reset();
        RemoveIqaRing(m_Ring);
    }
    // A record of that kind decoding into the fixture's decoder.
    ImageInfo& Record(IQAColorTypes colour, IQASides side = IQAFront) {
        m_Record = std::make_unique<ImageInfo>();
        m_Record->SetImageType(side, colour, DeliveredImage);
        m_Record->UseImageCtrl(&m_Decoder);
        m_Record->UseLog(m_Log.get());
        return *m_Record;
    }
    bool Load(ImageInfo& record, const Bytes& bytes) {
        return record.UseImage(bytes.data(), static_cast<int64_t>(bytes.size()), 0, -1);
    }
    bool Logged(const std::string& text) const { return LoggedCount(text) > 0; }
    size_t LoggedCount(const std::string& text) const {
        size_t count = 0;
        for (const auto& line : IqaRingLines(m_Ring))
            count += line.find(text) != std::string::npos;
        return count;
    }

    std::string m_Ring;
    std::unique_ptr<IQALog> m_Log;
    RasterImage m_Decoder;
    std::unique_ptr<ImageInfo> m_Record;
};

Bytes Jpeg(uint32_t width, uint32_t height, int dpi, bool colour = true) {
    JpegOptions options;
    options.xDensity = options.yDensity = dpi;
    return MakeJpeg(colour ? ColourPattern(width, height) : GreyPattern(width, height), options);
}

} // namespace

TEST_F(IqaImageInfo, AColourJpegInMemoryGivesItsSizeResolutionAndByteCount) {
    ImageInfo& record = Record(IQAColor);
    const Bytes jpeg = Jpeg(1700, 800, 200);
    ASSERT_TRUE(Load(record, jpeg));
    EXPECT_TRUE(record.IsImagePresent());
    EXPECT_EQ(record.GetImageWidthInPixels(), 1700);
    EXPECT_EQ(record.GetImageHeightInPixels(), 800);
    EXPECT_EQ(record.GetImageXRes(), 200);
    EXPECT_EQ(record.GetImageYRes(), 200);
    EXPECT_EQ(record.GetBitsPerPixel(), 24);
    EXPECT_EQ(record.GetImageCompressedSize(), static_cast<int64_t>(jpeg.size()));
    EXPECT_EQ(record.GetImageWidthIn100th(), 850);
    EXPECT_EQ(record.GetImageHeightIn10th(), 40);
    EXPECT_EQ(record.GetImage100thsToPixels(25), 50);
    EXPECT_EQ(record.GetImagePixelsTo10ths(100), 5);
}

TEST_F(IqaImageInfo, ATiffIsMeasuredByItsStripsAndResolutionTags) {
    TiffPage page{BitonalPattern(1000, 500)};
    page.xres = page.yres = 240;
    const Bytes little = MakeTiff({page});
    ImageInfo& record = Record(IQABitonal);
    ASSERT_TRUE(Load(record, little));
    EXPECT_EQ(record.GetImageXRes(), 240);
    EXPECT_EQ(record.GetImage100thsToPixels(25), 60);
    QdTiffImage reader;
    ASSERT_TRUE(reader.Read(little.data(), little.size()));
    EXPECT_EQ(record.GetImageCompressedSize(), static_cast<int64_t>(reader.StripByteCount(0, 0, true)));
    EXPECT_LT(record.GetImageCompressedSize(), static_cast<int64_t>(little.size()));

    // Big-endian: decoded by the layer's own detection; the whole file counts, the decoder's
    // resolution stands.
    page.xres = page.yres = 150;
    const Bytes big = MakeTiff({page}, true);
    ASSERT_TRUE(Load(Record(IQABitonal), big));
    EXPECT_EQ(m_Record->GetImageCompressedSize(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(m_Record->GetImageXRes(), 150);

    // Centimetre tags are taken as they stand.
    page.xres = page.yres = 118;
    page.unit = RESUNIT_CENTIMETER;
    ASSERT_TRUE(Load(Record(IQABitonal), MakeTiff({page})));
    EXPECT_EQ(m_Record->GetImageXRes(), 118);
}

TEST_F(IqaImageInfo, ResolutionsOutsideFiftyToThreeHundredOrNinetySixCountAsOneHundred) {
    for (auto [dpi, expected] : {std::pair{49, 100}, {50, 50}, {96, 100}, {200, 200}, {300, 300}, {301, 100}}) {
        ImageInfo& record = Record(IQAGrayscale);
        ASSERT_TRUE(Load(record, Jpeg(64, 32, dpi, false)));
        EXPECT_EQ(record.GetImageXRes(), expected) << dpi;
    }
    JpegOptions none;
    none.jfif = false;
    ASSERT_TRUE(Load(Record(IQAGrayscale), MakeJpeg(GreyPattern(1200, 10), none)));
    EXPECT_EQ(m_Record->GetImageXRes(), 100) << "no resolution: the layer's 96, counted as 100";
    EXPECT_EQ(m_Record->GetImageWidthIn100th(), 1200);
    TiffPage untagged{BitonalPattern(64, 32)};
    untagged.resolution = false;
    ASSERT_TRUE(Load(Record(IQABitonal), MakeTiff({untagged})));
    EXPECT_EQ(m_Record->GetImageYRes(), 100);
}

TEST_F(IqaImageInfo, AnOldStyleJpegTiffIsDecodedFromItsStream) {
    const Bytes jpeg = Jpeg(120, 60, 300, false);
    const Bytes tiff = MakeOldStyleJpegTiff(jpeg, 120, 60, 1, 200, 150);
    ImageInfo& record = Record(IQAGrayscale);
    ASSERT_TRUE(Load(record, tiff));
    EXPECT_EQ(record.GetImageCompressedSize(), static_cast<int64_t>(jpeg.size()));
    EXPECT_EQ(record.GetImageXRes(), 300) << "the stream's own density, not the TIFF's tags";
    BITMAPINFOHEADER* bitmap = nullptr;
    ASSERT_TRUE(record.ConvertImageToDIBInMemory(bitmap));
    const Raster bare = DecodeJpegBare(jpeg);
    const uint8_t* bits = DIB::FindDIBBits(bitmap);
    EXPECT_EQ(bits[(60 - 1 - 7) * DIB::BytesPerLine(bitmap) + 9], bare.At(9, 7));
}

TEST_F(IqaImageInfo, RefusesDepthsThatDoNotFitTheSlotAndEmptyLoads) {
    EXPECT_FALSE(Load(Record(IQAGrayscale), MakeTiff({TiffPage{BitonalPattern(32, 32)}})));
    EXPECT_FALSE(m_Record->IsImagePresent());
    EXPECT_TRUE(Logged("ERROR: Wrong number of bits per pixel (1) for a grayscale image."));
    EXPECT_FALSE(Load(Record(IQABitonal), Jpeg(32, 32, 200, false)));
    EXPECT_TRUE(Logged("ERROR: Wrong number of bits per pixel (8) for a bitonal image."));
    EXPECT_FALSE(Load(Record(IQAColor), Bytes(100, 0x42)));
    EXPECT_FALSE(m_Record->UseImage("x", 0, 0, -1));
    EXPECT_TRUE(Logged("ERROR: ByteCount <= 0, 0 (0x0)."));
    EXPECT_EQ(m_Record->GetImageWidthInPixels(), -1);
}

// What the record logs when the decoder refuses the bytes, cannot decode an image it recognised,
// or cannot give its resolution; a resolution it cannot give is settled as a missing one.
TEST_F(IqaImageInfo, LogsTheDecodersFailuresByPath) {
    const std::vector<std::string> texts = {"ERROR: Call to Decode() failed.", "ERROR: Decode() failed.",
                                            "ERROR: Call to GetXDPI() or GetYDPI failed."};
    auto cut = [](Bytes bytes, size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    const Bytes jpeg = Jpeg(120, 60, 200, false);
    const Bytes tiff = MakeTiff({TiffPage{BitonalPattern(64, 32)}});
    struct Case {
        const char* name;
        IQAColorTypes colour;
        Bytes bytes;
        int64_t page;
        bool loaded;
        std::vector<size_t> lines; // of each text
        int64_t xres, yres;
    };
    const Case cases[] = {
        {"a whole JPEG", IQAGrayscale, jpeg, 0, true, {0, 0, 0}, 200, 200},
        {"a cut JPEG in memory", IQAGrayscale, cut(jpeg, 40), 0, false, {1, 0, 0}, -1, -1},
        {"bytes of no format in memory", IQAGrayscale, Bytes(100, 0x42), 0, false, {0, 0, 0}, -1, -1},
        {"an old-style JPEG TIFF whose stream is cut", IQAGrayscale,
         MakeOldStyleJpegTiff(cut(jpeg, 40), 120, 60, 1), 0, false, {0, 1, 0}, -1, -1},
        {"a cut TIFF page", IQABitonal, cut(tiff, 8), 1, false, {1, 1, 0}, -1, -1},
        {"a page of no format", IQABitonal, Bytes(100, 0x42), 1, false, {0, 1, 0}, -1, -1},
        {"a JPEG stating 0 dots per inch", IQAGrayscale, MakeJpeg(GreyPattern(50, 20), {85, 1, 0, 0, true}),
         0, true, {0, 0, 1}, 100, 100},
        {"a JPEG stating 0 dots per centimetre down", IQAGrayscale,
         MakeJpeg(GreyPattern(50, 20), {85, 2, 79, 0, true}), 0, true, {0, 0, 1}, 201, 100},
    };
    for (const Case& c : cases) {
        std::vector<size_t> before;
        for (const std::string& text : texts)
            before.push_back(LoggedCount(text));
        ImageInfo& record = Record(c.colour);
        EXPECT_EQ(record.UseImage(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), c.page, -1), c.loaded)
            << c.name;
        EXPECT_EQ(record.IsImagePresent(), c.loaded) << c.name;
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(LoggedCount(texts[i]) - before[i], c.lines[i]) << c.name << ": " << texts[i];
        if (c.loaded) {
            EXPECT_EQ(record.GetImageXRes(), c.xres) << c.name;
            EXPECT_EQ(record.GetImageYRes(), c.yres) << c.name;
        }
        record.DiscardImage();
    }
    // Without an image there is neither a size nor a resolution to read.
    ImageInfo& empty = Record(IQAGrayscale);
    const size_t before = LoggedCount(texts[2]);
    EXPECT_TRUE(empty.LoadBitmapCommonInfo(0));
    EXPECT_TRUE(Logged("ERROR: Call to retrieve image information failed."));
    EXPECT_EQ(LoggedCount(texts[2]), before + 1);
    EXPECT_EQ(empty.GetImageXRes(), 100);
    // Discarding destroys the decoder's image without an error.
    EXPECT_FALSE(Logged("Call to IsValid() or Destroy() failed."));
}

TEST_F(IqaImageInfo, TheWorkingBitmapHasASetBitForEveryBlackPixel) {
    const Raster raster = BitonalPattern(45, 20);
    for (uint16_t photometric : {uint16_t(PHOTOMETRIC_MINISWHITE), uint16_t(PHOTOMETRIC_MINISBLACK)}) {
        TiffPage page{raster};
        page.photometric = photometric;
        page.compression = COMPRESSION_NONE;
        ImageInfo& record = Record(IQABitonal);
        ASSERT_TRUE(Load(record, MakeTiff({page})));
        BITMAPINFOHEADER* bitmap = nullptr;
        ASSERT_TRUE(record.ConvertImageToDIBInMemory(bitmap));
        BITMAPINFOHEADER* again = nullptr;
        ASSERT_TRUE(record.ConvertImageToDIBInMemory(again));
        EXPECT_EQ(again, bitmap) << "made once per image";
        const uint8_t* bits = DIB::FindDIBBits(bitmap);
        const uint32_t stride = DIB::BytesPerLine(bitmap);
        for (uint32_t y = 0; y < raster.height; ++y)
            for (uint32_t x = 0; x < raster.width; ++x) {
                const bool set = (bits[(raster.height - 1 - y) * stride + x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(set, raster.At(x, y) != 0) << photometric << " at " << x << "," << y;
            }
    }
    ImageInfo empty;
    BITMAPINFOHEADER* none = nullptr;
    EXPECT_FALSE(empty.ConvertImageToDIBInMemory(none));
}

TEST_F(IqaImageInfo, ANewImageDropsTheWorkingBitmapAndSizesOfTheOldOne) {
    ImageInfo& record = Record(IQAGrayscale);
    ASSERT_TRUE(Load(record, Jpeg(100, 50, 200, false)));
    BITMAPINFOHEADER* small = nullptr;
    ASSERT_TRUE(record.ConvertImageToDIBInMemory(small));
    EXPECT_EQ(record.GetImageWidthIn100th(), 50);
    ASSERT_TRUE(Load(record, Jpeg(600, 3000, 200, false)));
    BITMAPINFOHEADER* tall = nullptr;
    ASSERT_TRUE(record.ConvertImageToDIBInMemory(tall));
    EXPECT_EQ(tall->biHeight, 3000);
    EXPECT_EQ(tall->biWidth, 600);
    EXPECT_EQ(record.GetImageWidthIn100th(), 300);
    EXPECT_GE(record.RowCounts().size(), 3000u);
    // Reading the whole new bitmap stays inside it.
    const uint8_t* bits = DIB::FindDIBBits(tall);
    unsigned sum = 0;
    for (uint32_t i = 0; i < tall->biSizeImage; ++i)
        sum += bits[i];
    EXPECT_GT(sum, 0u);
}

TEST_F(IqaImageInfo, NamesRowLayoutsAndMasks) {
    ImageInfo& record = Record(static_cast<IQAColorTypes>(3), static_cast<IQASides>(2));
    EXPECT_EQ(record.GetColorTypeString(), "Unknown");
    EXPECT_EQ(record.GetSideString(), "Unknown");
    BITMAPINFOHEADER header{40, 33, 2, 1, 1, 0, 0, 0, 0, 0, 0};
    int32_t stride = 0, pixels = 0;
    uint8_t mask = 0;
    record.GetDIBRowByteCount(&header, stride, pixels, mask);
    EXPECT_EQ(stride, 8);
    EXPECT_EQ(pixels, 5);
    EXPECT_EQ(mask, 0x80);
    header.biWidth = 32;
    record.GetDIBRowByteCount(&header, stride, pixels, mask);
    EXPECT_EQ(stride, 4);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(ImageInfo::GetLeftByteRemainderBitMask(3), 0xE0);
    EXPECT_EQ(ImageInfo::GetLeftByteRemainderBitMask(9), 0);
    EXPECT_EQ(ImageInfo::GetRightByteRemainderBitMask(1), 0x7F);
    EXPECT_EQ(ImageInfo::GetRightByteRemainderBitMask(0), 0xFF);
    EXPECT_EQ(ImageInfo::ConvertPixelMaskToBitCount(0xFE), 7);
    EXPECT_EQ(ImageInfo::ConvertPixelMaskToBitCount(0x12), 8);
    EXPECT_EQ(ImageInfo::m_ByteToBitCount[0xF7], 7u);
    record.SetTopRightFoldedCorner(3, 4);
    int32_t w = 0, h = 0;
    record.GetTopRightFoldedCorner(w, h);
    EXPECT_EQ(w * 10 + h, 34);
    EXPECT_EQ(Record(IQAColor, IQARear).GetSideString(), "Rear");
}

TEST(IqaDib, HelpersOverBitmaps) {
    BITMAPINFOHEADER* grey = DIB::CreateGrayscaleDIB(10, 3);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(DIB::PaletteSize(grey), 1024u);
    EXPECT_EQ(DIB::BytesPerLine(grey), 12u);
    EXPECT_EQ(DIB::SizeOfDIB(grey), 40u + 1024 + 36);
    EXPECT_EQ(grey->biXPelsPerMeter, 7874);
    EXPECT_EQ(DIB::FindDIBBits(grey)[5], 255);
    BITMAPINFOHEADER* copy = DIB::CopyDIB(grey);
    EXPECT_EQ(std::memcmp(copy, grey, DIB::SizeOfDIB(grey)), 0);
    BITMAPINFOHEADER* bottom = DIB::GetCodelineDIB(grey, 2);
    EXPECT_EQ(bottom->biHeight, 2);
    EXPECT_EQ(bottom->biSizeImage, 24u);

    // A two-level 8-bit bitmap (white at index 1) becomes a grey ramp of 255 and 0.
    auto* palette = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(copy) + 40);
    palette[0] = {0, 0, 0, 0};
    palette[1] = {255, 255, 255, 0};
    uint8_t* bits = DIB::FindDIBBits(copy);
    bits[0] = 1;
    bits[1] = 0;
    EXPECT_TRUE(DIB::ConvertTwoGrayLevelDibTo256Levels(copy));
    EXPECT_EQ(bits[0], 255);
    EXPECT_EQ(bits[1], 0);
    EXPECT_EQ(palette[7].rgbGreen, 7);

    uint8_t mono[8] = {};
    DIB::SetMonoDIBPixel(mono, 9, 2, 8, 0, true); // top row is the last in memory
    EXPECT_EQ(mono[4 + 1], 0x80);
    DIB::SetMonoDIBPixel(mono, 9, 2, 8, 0, false);
    EXPECT_EQ(mono[5], 0);
    delete[] reinterpret_cast<uint8_t*>(grey);
    delete[] reinterpret_cast<uint8_t*>(copy);
    delete[] reinterpret_cast<uint8_t*>(bottom);
}
