// The core's TIFF reader and format reader as this library uses them: little-endian TIFF only,
// GIF signatures in either case and bitmaps with the standard file header.

#include "ImageProcessing/QdTiffImage.h"
#include "IqaImages.h"
#include "Utility/IQAImageFileFormatReader.h"

#include <gtest/gtest.h>

#include <tiffio.h>

using namespace iqa::test;

TEST(IqaTiffReader, TellsFormatsApartAsTheLibraryExpects) {
    IQAImageFileFormatReader reader;
    const Bytes little = MakeTiff({TiffPage{BitonalPattern(16, 8)}}, false);
    const Bytes big = MakeTiff({TiffPage{BitonalPattern(16, 8)}}, true);
    const Bytes jpeg = MakeJpeg(GreyPattern(8, 8));
    const std::vector<uint8_t> greys = GreyColours(2);
    const Bytes gif = MakeGif({BitonalPattern(8, 8)}, {greys, false, false});
    const Bytes lowerGif = MakeGif({BitonalPattern(8, 8)}, {greys, false, true});
    const Bytes bmp = MakeBmp(BitonalPattern(8, 8), {1, {0, 0, 0, 255, 255, 255}, 0, false});
    EXPECT_EQ(reader.GetFileFormat(little.data(), little.size()), CQdImageFileFormatReader::TIF);
    EXPECT_EQ(reader.GetFileFormat(little.data(), 7), CQdImageFileFormatReader::UnknownFileFormat);
    EXPECT_EQ(reader.GetFileFormat(big.data(), big.size()), CQdImageFileFormatReader::UnknownFileFormat);
    EXPECT_EQ(reader.GetFileFormat(jpeg.data(), jpeg.size()), CQdImageFileFormatReader::JPG);
    EXPECT_EQ(reader.GetFileFormat(gif.data(), gif.size()), CQdImageFileFormatReader::GIF);
    EXPECT_EQ(reader.GetFileFormat(lowerGif.data(), lowerGif.size()), CQdImageFileFormatReader::GIF);
    EXPECT_EQ(reader.GetFileFormat(bmp.data(), bmp.size()), CQdImageFileFormatReader::BMP);
    EXPECT_EQ(reader.GetFileFormat(bmp.data(), 54), CQdImageFileFormatReader::UnknownFileFormat);
    Bytes core = bmp;
    core[14] = 12;
    EXPECT_EQ(reader.GetFileFormat(core.data(), core.size()), CQdImageFileFormatReader::BMP);
    core[14] = 108;
    EXPECT_EQ(reader.GetFileFormat(core.data(), core.size()), CQdImageFileFormatReader::UnknownFileFormat);
}

TEST(IqaTiffReader, ReadsOnlyLittleEndianFilesInItsLittleEndianMode) {
    TiffPage page{BitonalPattern(40, 30)};
    page.xres = 240;
    page.yres = 240;
    for (bool bigEndian : {false, true}) {
        const Bytes file = MakeTiff({page, page, page}, bigEndian);
        QdTiffImage strict;
        strict.SetLittleEndianOnly(true);
        EXPECT_EQ(strict.Read(file.data(), file.size()), !bigEndian);
        EXPECT_EQ(strict.ReadImageInfo(file.data(), file.size()), !bigEndian);
        EXPECT_EQ(strict.GetPageCount(), bigEndian ? 0u : 3u);
        if (!bigEndian) {
            EXPECT_EQ(strict.XResolution(1), 240.0);
            EXPECT_GT(strict.StripByteCount(2, 0, true), 0u);
            EXPECT_LT(strict.StripByteCount(2, 0, true), file.size() / 3);
        }
        QdTiffImage core; // the core's own reading is unchanged
        EXPECT_TRUE(core.Read(file.data(), file.size()));
        EXPECT_EQ(core.GetPageCount(), 3u);
    }
}

TEST(IqaTiffReader, ExtractsTheJpegStreamOfAnOldStyleJpegPage) {
    const Bytes jpeg = MakeJpeg(ColourPattern(48, 32));
    for (size_t split : {size_t(0), size_t(100), jpeg.size() - 1}) {
        const Bytes tiff = MakeOldStyleJpegTiff(jpeg, 48, 32, 3, split);
        QdTiffImage reader;
        reader.SetLittleEndianOnly(true);
        size_t length = tiff.size();
        const unsigned char* stream = reader.ExtractJpeg(tiff.data(), length, 0);
        ASSERT_NE(stream, nullptr) << split;
        EXPECT_EQ(Bytes(stream, stream + length), jpeg) << split;
        size_t other = tiff.size();
        EXPECT_EQ(reader.ExtractJpeg(tiff.data(), other, 1), nullptr) << "no such page";
    }
    // A G4 page holds no JPEG stream.
    const Bytes g4 = MakeTiff({TiffPage{BitonalPattern(16, 16)}});
    QdTiffImage reader;
    reader.SetLittleEndianOnly(true);
    size_t length = g4.size();
    EXPECT_EQ(reader.ExtractJpeg(g4.data(), length, 0), nullptr);
}
