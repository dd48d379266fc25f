// The TIFF readers and the strict conversion when memory runs out: every allocation of a call
// failing in turn gives the call's failure answer, never an exception, and leaves the object empty
// and usable for the next call.
#include "FailingAllocator.h"

#include "ImageProcessing/QdTiffImage.h"
#include "TiffFixtures.h"
#include "ZuvuvAVIZ/ZuvuvAvizManager.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pellix::test::tiff;
using failalloc::Armed;
using B = TiffBuilder;

namespace {

LibtiffPage Page(uint32_t width, uint32_t height, uint32_t seed) {
    LibtiffPage page;
    page.image = MakeCheckLikeImage(width, height, seed);
    page.software = "capture 2.1";
    return page;
}

// A JPEG-compressed page: its interchange block and one strip hold a libjpeg stream.
Bytes JpegPage(Bytes& stream) {
    JpegOptions options;
    options.width = 40;
    options.height = 24;
    stream = MakeJpeg(options);
    B b;
    b.pages.push_back(B::MakePage({B::Long(256, {40}), B::Long(257, {24}), B::Short(259, {6}), B::StripOffsets(),
                                   B::Long(279, {static_cast<uint32_t>(stream.size())})}));
    b.pages[0].strips = {stream};
    return b.Build();
}

// Runs call with its n-th allocation failing, n = 0, 1, ... until it runs without reaching the
// failure; failed(n) checks each failed run, done() the whole one.
void EachAllocationFailingInTurn(const std::function<bool()>& call, const std::function<void()>& failed,
                                 const std::function<void()>& done) {
    for (long n = 0; n < 100000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        bool result = false;
        bool fired = false;
        {
            Armed armed(n);
            EXPECT_NO_THROW(result = call());
            fired = armed.fired();
        }
        if (!fired) {
            EXPECT_TRUE(result);
            done();
            return;
        }
        EXPECT_FALSE(result);
        failed();
        if (::testing::Test::HasFailure())
            return;
    }
    FAIL() << "the call never ran whole";
}

} // namespace

TEST(TiffOutOfMemory, TheMultiPageReaderAnswersFalseWithNoPages) {
    const Bytes file = WriteWithLibtiff({Page(96, 20, 1), Page(64, 10, 2), Page(32, 8, 3)}, true);
    const std::string path = TempFile("pages.tif").string();
    WriteBytes(path, file);
    QdTiffImage image;
    auto empty = [&] { EXPECT_EQ(image.GetPageCount(), 0u); };
    auto threePages = [&] {
        ASSERT_EQ(image.GetPageCount(), 3u);
        EXPECT_EQ(image.ImageWidth(2), 32u);
    };
    {
        SCOPED_TRACE("read from a file");
        EachAllocationFailingInTurn([&] { return image.Read(path); }, empty, threePages);
    }
    {
        SCOPED_TRACE("read from memory");
        EachAllocationFailingInTurn([&] { return image.Read(file.data(), file.size()); }, empty, threePages);
    }
    {
        SCOPED_TRACE("read of the page tags");
        EachAllocationFailingInTurn([&] { return image.ReadImageInfo(file.data(), file.size()); }, empty,
                                    threePages);
    }
    {
        SCOPED_TRACE("JPEG stream");
        Bytes stream;
        const Bytes jpegFile = JpegPage(stream);
        size_t size = 0;
        unsigned char* result = nullptr;
        EachAllocationFailingInTurn(
            [&] {
                size = jpegFile.size();
                result = image.ExtractJpeg(jpegFile.data(), size, 0);
                return result != nullptr;
            },
            [&] { EXPECT_EQ(size, 0u); },
            [&] { EXPECT_EQ(Bytes(result, result + size), stream); });
    }
}

TEST(TiffOutOfMemory, TheStructureReaderAndTheStrictConversionAnswerFalse) {
    const Bytes file = WriteWithLibtiff({Page(96, 20, 4), Page(64, 10, 5)});
    {
        SCOPED_TRACE("structure reader");
        TIFF_FileReader reader;
        EachAllocationFailingInTurn(
            [&] { return reader.Read(file.data(), static_cast<int>(file.size())); },
            [&] { EXPECT_EQ(reader.GetIFDCount(), 0); },
            [&] {
                ASSERT_EQ(reader.GetIFDCount(), 2);
                EXPECT_EQ(reader.GetIFD(2)->GetTag(TIFF_ImageWidth)->GetValueAsLong(), 64u);
            });
    }
    {
        SCOPED_TRACE("conversion");
        ZuvuvAvizManager manager;
        const void* image = nullptr;
        int size = -1;
        bool compatible = true;
        EachAllocationFailingInTurn(
            [&] { return manager.Convert(file.data(), static_cast<int>(file.size()), image, size, compatible); },
            [&] {
                EXPECT_EQ(image, nullptr);
                EXPECT_EQ(size, 0);
                EXPECT_FALSE(compatible);
            },
            [&] {
                Decoded original, rebuilt;
                std::string error;
                const auto* bytes = static_cast<const uint8_t*>(image);
                ASSERT_TRUE(DecodeWithLibtiff(file, 0, original, error)) << error;
                ASSERT_TRUE(DecodeWithLibtiff(Bytes(bytes, bytes + size), 0, rebuilt, error)) << error;
                EXPECT_TRUE(rebuilt == original);
            });
    }
}
