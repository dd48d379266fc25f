// Images of a document read from image files: which pages go where, and the mask of what loaded.

#include "IqaLibraryFixture.h"

#include <gtest/gtest.h>

#include <tiffio.h>

using namespace iqa::test;

namespace {

class IqaFiles : public IqaExports {
protected:
    void SetUp() override {
        IqaExports::SetUp();
        WriteOptions("[IQA.General]\nDocumentType1=Check\n"
                     "[Check.Front.Bitonal.BelowMinCompressedSize]\nMinimum Size=1\n"
                     "[Check.Rear.Bitonal.BelowMinCompressedSize]\nMinimum Size=1\n"
                     "[Check.Front.Grayscale.BelowMinCompressedSize]\nMinimum Size=1\n"
                     "[Check.Rear.Grayscale.BelowMinCompressedSize]\nMinimum Size=1\n");
        ASSERT_EQ(iqa.Startup(), 0);
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = (home() / name).string();
        WriteFileBytes(path, bytes);
        return path;
    }
    long Mask(const std::string& path) {
        long mask = -1;
        EXPECT_EQ(iqa.ReadImageFile(path.c_str(), &mask), 0);
        return mask;
    }
    // The compressed size the record measured, through test 3.
    long CompressedSize(long side, long colour) { return Result(side, colour, 3, 2); }
};

TiffPage GreyJpegPage(uint32_t width, uint32_t height) {
    TiffPage page{GreyPattern(width, height)};
    page.bits = 8;
    page.photometric = PHOTOMETRIC_MINISBLACK;
    page.compression = COMPRESSION_JPEG;
    return page;
}

} // namespace

TEST_F(IqaFiles, ASinglePageBitonalTiffLoadsAsTheFrontBitonalImage) {
    EXPECT_EQ(Mask(Write("one.tif", Bitonal(300, 120))), 1);
    EXPECT_EQ(iqa.HaveImage(0, 0), 0);
    EXPECT_EQ(iqa.HaveImage(1, 0), 1);
}

TEST_F(IqaFiles, TwoPagesGoFrontAndRearAndAThirdIsIgnored) {
    const TiffPage bitonal{BitonalPattern(300, 120)};
    EXPECT_EQ(Mask(Write("two.tif", MakeTiff({bitonal, GreyJpegPage(200, 100)}))), 1 + 16);
    EXPECT_EQ(iqa.HaveImage(1, 1), 0);
    iqa.StartNewDocument();
    EXPECT_EQ(Mask(Write("three.tif", MakeTiff({bitonal, bitonal, GreyJpegPage(50, 50)}))), 1 + 8);
    EXPECT_EQ(iqa.HaveImage(1, 1), 1);
    iqa.StartNewDocument();
    // Big-endian: counted by the decoder's frames and decoded from the whole file.
    const Bytes big = MakeTiff({bitonal, bitonal}, true);
    EXPECT_EQ(Mask(Write("big.tif", big)), 1 + 8);
    EXPECT_EQ(CompressedSize(1, 0), static_cast<long>(big.size()));
}

TEST_F(IqaFiles, AColourPageLandsInTheGreySlot) {
    EXPECT_EQ(Mask(Write("colour.jpg", Colour(200, 100))), 2);
    EXPECT_EQ(iqa.HaveImage(0, 1), 0);
    EXPECT_EQ(Mask(Write("noise.bin", Bytes(500, 0x33))), 0);
    EXPECT_TRUE(LogHas("ERROR: Unable to read from file"));
    EXPECT_EQ(Mask((home() / "missing.tif").string()), 0);
}

TEST_F(IqaFiles, OneChosenPageGoesIntoOneChosenSlot) {
    const std::string single = Write("single.tif", Bitonal(300, 120));
    EXPECT_EQ(iqa.ReadImageFileEx(1, 0, 0, single.c_str()), 0);
    EXPECT_EQ(iqa.HaveImage(1, 0), 0);
    EXPECT_EQ(iqa.ReadImageFileEx(0, 0, 2, single.c_str()), 1);
    EXPECT_TRUE(LogHas("ERROR: Page index should be 0 or 1 for single-paged images."));
    const TiffPage page{BitonalPattern(100, 50)};
    const std::string three = Write("three.tif", MakeTiff({page, page, page}));
    EXPECT_EQ(iqa.ReadImageFileEx(0, 0, 5, three.c_str()), 1);
    EXPECT_TRUE(LogHas("ERROR: Page index should be in the range of 1 to 3 for multi-paged images."));
    EXPECT_EQ(iqa.ReadImageFileEx(1, 0, 3, three.c_str()), 0);

    const std::string grey = Write("grey.jpg", Grey(200, 100));
    EXPECT_EQ(iqa.ReadImageFileEx(1, 0, 1, grey.c_str()), 1);
    EXPECT_TRUE(LogHas("ERROR: m_Tests[1][0]UseImage error: Unable to use Image."));
    EXPECT_EQ(iqa.ReadImageFileEx(0, 2, 1, Write("colour.jpg", Colour(120, 60)).c_str()), 0);
    EXPECT_EQ(iqa.HaveImage(0, 2), 0);
    EXPECT_EQ(iqa.ReadImageFileEx(2, 0, 1, single.c_str()), 1);
    EXPECT_EQ(iqa.ReadImageFileEx(0, -1, 1, single.c_str()), 1);

    EXPECT_EQ(iqa.ReadImageFileEx(1, -2, 1, single.c_str()), 0);
    EXPECT_EQ(iqa.HaveImage(1, -2), 0);
}

TEST_F(IqaFiles, AnOldStyleJpegPageIsReadThroughItsStream) {
    const Bytes jpeg = Grey(160, 80, 300);
    const Bytes tiff = MakeOldStyleJpegTiff(jpeg, 160, 80, 1, 300, 100);
    EXPECT_EQ(Mask(Write("ojpeg.tif", tiff)), 2);
    EXPECT_EQ(CompressedSize(0, 1), static_cast<long>(jpeg.size()));
    EXPECT_EQ(Result(0, 1, 3, 3), 300) << "the stream's resolution";
}

TEST_F(IqaFiles, NothingIsReadBeforeStartUp) {
    iqa.Shutdown();
    long mask = -1;
    EXPECT_EQ(iqa.ReadImageFile(Write("x.tif", Bitonal(10, 10)).c_str(), &mask), 0);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(iqa.ReadImageFileEx(0, 0, 1, (home() / "x.tif").c_str()), 1);
}
