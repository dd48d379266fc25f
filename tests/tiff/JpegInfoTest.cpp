// JPEG stream information and image format sniffing.

#include "ImageProcessing/JpegImageInfo.h"
#include "ImageProcessing/QdImageFileFormatReader.h"
#include "FifoReleaser.h"
#include "TiffFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace pellix::test::tiff;

namespace {

// What a segment-by-segment reading of a stream finds, for comparison with the marker walk.
struct Segments {
    uint32_t width = 0, length = 0, q = 0, dc = 0, ac = 0;
};

Segments ReadSegments(const Bytes& s) {
    Segments found;
    size_t at = 2; // after the start of image
    while (at + 4 <= s.size() && s[at] == 0xFF) {
        const uint8_t marker = s[at + 1];
        const size_t length = (s[at + 2] << 8) | s[at + 3];
        if (marker == 0xDA)
            break;
        if (marker == 0xDB)
            found.q = static_cast<uint32_t>(at + 5);
        if (marker == 0xC4)
            (s[at + 4] == 0 ? found.dc : found.ac) = static_cast<uint32_t>(at + 5);
        if (marker == 0xC0) {
            found.length = (s[at + 5] << 8) | s[at + 6];
            found.width = (s[at + 7] << 8) | s[at + 8];
        }
        at += 2 + length;
    }
    return found;
}

} // namespace

TEST(JpegInfo, ReadsSizeDensitiesAndTableOffsets) {
    struct Case {
        const char* name;
        JpegOptions options;
        uint16_t unit;
        uint32_t x, y;
    };
    auto options = [](uint32_t w, uint32_t h, int components, bool jfif, uint8_t unit, uint16_t x, uint16_t y) {
        JpegOptions o;
        o.width = w;
        o.height = h;
        o.components = components;
        o.jfif = jfif;
        o.densityUnit = unit;
        o.xDensity = x;
        o.yDensity = y;
        return o;
    };
    const std::vector<Case> cases = {
        {"grey JFIF, 200 per inch", options(64, 48, 1, true, 1, 200, 200), 1, 200, 200},
        {"colour JFIF, 80 per centimetre", options(1700, 800, 3, true, 2, 80, 80), 2, 80, 80},
        {"JFIF with an aspect ratio only", options(33, 17, 1, true, 0, 1, 2), 0, 1, 2},
        {"JFIF with unequal densities", options(100, 60, 3, true, 1, 240, 120), 1, 240, 120},
        {"grey without JFIF", options(64, 48, 1, false, 1, 200, 200), 0, 0, 0},
        {"colour without JFIF", options(640, 480, 3, false, 1, 200, 200), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = MakeJpeg(c.options);
        Segments expected = ReadSegments(stream);
        ASSERT_NE(expected.q, 0u);
        JpegImageInfo info;
        ASSERT_TRUE(info.Read(stream.data(), static_cast<unsigned>(stream.size())));
        EXPECT_EQ(info.GetImageWidth(), c.options.width);
        EXPECT_EQ(info.GetImageLength(), c.options.height);
        EXPECT_EQ(info.GetResolutionUnit(), c.unit);
        EXPECT_EQ(info.GetXResolution(), c.x);
        EXPECT_EQ(info.GetYResolution(), c.y);
        EXPECT_EQ(info.GetCompressedImageSize(), stream.size());
        EXPECT_EQ(info.FileSize(), stream.size());
        EXPECT_EQ(info.GetImageBufferSize(), stream.size());
        EXPECT_EQ(info.GetQTableAddress(), expected.q);
        EXPECT_EQ(info.GetDCTableAddress(), expected.dc);
        EXPECT_EQ(info.GetACTableAddress(), expected.ac);
        EXPECT_TRUE(info.ReadHeaders());
    }
}

TEST(JpegInfo, ProgressiveFramesGiveNoSize) {
    JpegOptions options;
    options.progressive = true;
    Bytes stream = MakeJpeg(options);
    JpegImageInfo info;
    ASSERT_TRUE(info.Read(stream.data(), static_cast<unsigned>(stream.size())));
    EXPECT_EQ(info.GetImageWidth(), 0u);
    EXPECT_EQ(info.GetImageLength(), 0u);
    EXPECT_EQ(info.GetXResolution(), 200u);
}

TEST(JpegInfo, CutStreamsAreWalkedToTheirEndAndNoFurther) {
    JpegOptions options;
    options.components = 3;
    const Bytes stream = MakeJpeg(options);
    size_t sos = 0;
    while (!(stream[sos] == 0xFF && stream[sos + 1] == 0xDA))
        ++sos;
    for (size_t length = 1; length <= stream.size(); ++length) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
        std::copy(stream.begin(), stream.begin() + static_cast<long>(length), exact.get());
        JpegImageInfo info;
        ASSERT_TRUE(info.Read(exact.get(), static_cast<unsigned>(length)));
        EXPECT_EQ(info.ReadHeaders(), length >= sos + 2) << length;
    }
    // Marker-like garbage of every length.
    for (size_t length = 1; length < 40; ++length) {
        Bytes junk(length, 0xFF);
        for (size_t i = 1; i < length; i += 2)
            junk[i] = static_cast<uint8_t>(0xC0 + i % 0x20);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
        std::copy(junk.begin(), junk.end(), exact.get());
        JpegImageInfo info;
        info.Read(exact.get(), static_cast<unsigned>(length));
    }
}

TEST(JpegInfo, ReadsFilesAndRefusesEmptyInput) {
    JpegOptions options;
    Bytes stream = MakeJpeg(options);
    auto path = TempFile("image.jpg");
    WriteBytes(path, stream);
    JpegImageInfo info;
    ASSERT_TRUE(info.Read(path.string()));
    EXPECT_EQ(info.GetImageWidth(), options.width);
    EXPECT_EQ(info.FileSize(), stream.size());

    auto empty = TempFile("empty.jpg");
    WriteBytes(empty, {});
    EXPECT_FALSE(info.Read(empty.string()));
    EXPECT_EQ(info.FileSize(), 0u);
    EXPECT_EQ(info.GetImageWidth(), 0u);

    ASSERT_TRUE(info.Read(path.string()));
    EXPECT_FALSE(info.Read((path.parent_path() / "missing.jpg").string()));
    EXPECT_EQ(info.GetImageWidth(), options.width); // unchanged
    EXPECT_FALSE(info.Read(path.parent_path().string()));
    // A pipe or a device in the file's place is refused within a second, as a folder is.
    auto pipe = TempFile("pipe.jpg");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& name : {pipe.string(), std::string("/dev/zero")}) {
        bool read = true;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(name, [&] { read = info.Read(name); })) << name;
        EXPECT_FALSE(read) << name;
        EXPECT_EQ(info.GetImageWidth(), options.width) << name;
    }
    EXPECT_FALSE(info.Read(stream.data(), 0));
    EXPECT_EQ(info.GetImageWidth(), 0u);
    EXPECT_EQ(JpegImageInfo::SystemOrder(0x1234), 0x3412);
}

// The stream is as long as the file said it was: a file that reads back shorter (a kernel
// attribute file says 4096 bytes and holds a few) leaves zeros behind what was read.
TEST(JpegInfo, AFileThatReadsShortIsKeptAtItsStatedSizeWithZerosBehind) {
    std::string name;
    struct stat status {};
    for (const char* candidate : {"/sys/class/net/lo/mtu", "/sys/kernel/profiling", "/sys/kernel/mm/transparent_hugepage/enabled"})
        if (::stat(candidate, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 64) {
            name = candidate;
            break;
        }
    if (name.empty())
        GTEST_SKIP() << "no attribute file that reads shorter than its size";
    JpegImageInfo info;
    ASSERT_TRUE(info.Read(name));
    ASSERT_EQ(info.FileSize(), static_cast<uint32_t>(status.st_size));
    EXPECT_EQ(info.GetCompressedImageSize(), info.FileSize());
    Bytes copy(info.FileSize(), 0xAA);
    ASSERT_TRUE(info.GetImageBuffer(copy.data(), copy.size()));
    EXPECT_NE(copy[0], 0); // what the file holds comes first...
    EXPECT_EQ(copy.back(), 0); // ...then the zeros it never held
}

// A file too long for the 32-bit stream length is refused, not cut to its low 32 bits; nothing
// of the previous stream changes. No data is needed: the file is sparse.
TEST(JpegInfo, AFileOf4GiBOrMoreIsRefusedAndTheObjectKeepsItsStream) {
    const Bytes stream = MakeJpeg(JpegOptions{});
    JpegImageInfo info;
    ASSERT_TRUE(info.Read(stream.data(), static_cast<unsigned>(stream.size())));
    auto path = TempFile("huge.jpg");
    WriteBytes(path, stream);
    ASSERT_EQ(::truncate(path.c_str(), (off_t(1) << 32) + 16), 0);
    EXPECT_FALSE(info.Read(path.string()));
    EXPECT_EQ(info.FileSize(), stream.size());
    EXPECT_EQ(info.GetImageWidth(), JpegOptions{}.width);
    std::filesystem::remove(path);
}

// No stream at a null address, whatever length comes with it: the previous values are cleared.
TEST(JpegInfo, ANullStreamIsRefusedWhateverItsLength) {
    const Bytes stream = MakeJpeg(JpegOptions{});
    JpegImageInfo info;
    ASSERT_TRUE(info.Read(stream.data(), static_cast<unsigned>(stream.size())));
    EXPECT_FALSE(info.Read(nullptr, 4096));
    EXPECT_EQ(info.FileSize(), 0u);
    EXPECT_EQ(info.GetImageWidth(), 0u);
}

TEST(JpegInfo, CopiesTheStreamOnlyIntoABufferThatHoldsIt) {
    Bytes stream = MakeJpeg(JpegOptions{});
    JpegImageInfo info;
    ASSERT_TRUE(info.Read(stream.data(), static_cast<unsigned>(stream.size())));
    Bytes small(stream.size() - 1, 0xAA);
    EXPECT_FALSE(info.GetImageBuffer(small.data(), small.size()));
    EXPECT_EQ(small, Bytes(stream.size() - 1, 0xAA));
    EXPECT_FALSE(info.GetImageBuffer(nullptr, 1 << 20));
    Bytes exact(stream.size());
    EXPECT_TRUE(info.GetImageBuffer(exact.data(), exact.size()));
    EXPECT_EQ(exact, stream);
}

TEST(FileFormat, TellsFormatsApartByTheirFirstBytes) {
    auto bmp = [](size_t size, uint32_t infoAt16) {
        Bytes b(size, 0);
        b[0] = 'B';
        b[1] = 'M';
        b[16] = static_cast<uint8_t>(infoAt16);
        return b;
    };
    Bytes standardBmp(60, 0); // a plain bitmap: its information header starts at 14
    standardBmp[0] = 'B';
    standardBmp[1] = 'M';
    standardBmp[14] = 40;
    standardBmp[18] = 100;
    LibtiffPage page;
    page.image = MakeCheckLikeImage(16, 8, 1);
    struct Case {
        const char* name;
        Bytes data;
        int format;
    };
    const std::vector<Case> cases = {
        {"little-endian TIFF header", {'I', 'I', 42, 0, 8, 0, 0, 0}, 0},
        {"seven bytes of it", {'I', 'I', 42, 0, 8, 0, 0}, -1},
        {"big-endian TIFF", {'M', 'M', 0, 42, 0, 0, 0, 8}, -1},
        {"libtiff file", WriteWithLibtiff({page}), 0},
        {"libtiff big-endian file", WriteWithLibtiff({page}, true), -1},
        {"JPEG start", {0xFF, 0xD8}, 1},
        {"one byte of it", {0xFF}, -1},
        {"libjpeg stream", MakeJpeg(JpegOptions{}), 1},
        {"GIF87a", {'G', 'I', 'F', '8', '7', 'a'}, 2},
        {"GIF89a", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, 2},
        {"GIF89A", {'G', 'I', 'F', '8', '9', 'A'}, -1},
        {"GIF88a", {'G', 'I', 'F', '8', '8', 'a'}, -1},
        {"GIF8", {'G', 'I', 'F', '8'}, -1},
        {"device bitmap, 40-byte information header", bmp(57, 40), 3},
        {"device bitmap, 12-byte information header", bmp(100, 12), 3},
        {"device bitmap of 56 bytes", bmp(56, 40), -1},
        {"device bitmap with a 108-byte information header", bmp(100, 108), -1},
        {"plain bitmap", standardBmp, -1},
        {"nothing", {}, -1},
    };
    CQdImageFileFormatReader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exactly sized copy: no test may look past the bytes it is given.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.data.size()]);
        std::copy(c.data.begin(), c.data.end(), exact.get());
        EXPECT_EQ(reader.GetFileFormat(exact.get(), c.data.size()), c.format);
    }
    EXPECT_EQ(reader.GetFileFormat(nullptr, 100), CQdImageFileFormatReader::UnknownFileFormat);
}

TEST(FileFormat, AsksTheTestsThroughTheirVirtualSlotsInOrder) {
    struct EverythingIsGif : CQdImageFileFormatReader {
        bool IsFileFormatGIF(const void*, unsigned long) override { return true; }
    } reader;
    Bytes jpeg = {0xFF, 0xD8, 0, 0};
    Bytes other = {1, 2, 3};
    EXPECT_EQ(reader.GetFileFormat(jpeg.data(), jpeg.size()), CQdImageFileFormatReader::JPG);
    EXPECT_EQ(reader.GetFileFormat(other.data(), other.size()), CQdImageFileFormatReader::GIF);
}
