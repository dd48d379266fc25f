// The multi-page TIFF reader: pages, strips, resolutions and JPEG streams, in both byte orders.

#include "ImageProcessing/QdTiffImage.h"
#include "FifoReleaser.h"
#include "TiffFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace pellix::test::tiff;
using B = TiffBuilder;
using Entry = CQdTiffImageFileDirectoryEntry;

namespace {

bool ReadBytes(QdTiffImage& image, const Bytes& bytes) { return image.Read(bytes.data(), bytes.size()); }

LibtiffPage Page(uint32_t width, uint32_t height, uint32_t seed) {
    LibtiffPage page;
    page.image = MakeCheckLikeImage(width, height, seed);
    return page;
}

std::vector<LibtiffPage> ThreePages() {
    std::vector<LibtiffPage> pages = {Page(320, 120, 1), Page(200, 90, 2), Page(150, 70, 3)};
    pages[1].compression = 1;
    pages[1].orientation = 4;
    pages[1].xResolution = 240;
    pages[1].yResolution = 120;
    pages[2].rowsPerStrip = 20; // four strips
    pages[2].resolutionUnit = 3;
    pages[2].xResolution = pages[2].yResolution = 80;
    return pages;
}

// Every answer of one page, for comparing readers.
struct PageAnswers {
    uint32_t width, height, strips;
    std::vector<uint32_t> offsets;
    std::vector<uint64_t> counts;
    uint64_t total;
    uint16_t orientation, compression, unit;
    double xres, yres, xppi, yppi, widthInches, heightInches;
    std::vector<std::tuple<uint16_t, uint16_t, uint32_t, uint32_t, std::vector<uint8_t>>> tags;
    bool operator==(const PageAnswers&) const = default;
};

PageAnswers AnswersOf(const QdTiffImage& image, unsigned page) {
    PageAnswers a{image.ImageWidth(page), image.ImageHeight(page), image.StripCount(page), {}, {},
                  image.StripByteCount(page, 0, true), image.Orientation(page), image.Compression(page),
                  image.ResolutionUnit(page), image.XResolution(page), image.YResolution(page),
                  image.XPixelsPerInch(page), image.YPixelsPerInch(page), image.ImageWidthInInches(page),
                  image.ImageHeightInInches(page), {}};
    for (uint32_t s = 0; s <= a.strips; ++s) {
        a.offsets.push_back(image.StripOffset(page, s));
        a.counts.push_back(image.StripByteCount(page, s));
    }
    for (const Entry& e : image.GetTags(page)) {
        const uint8_t* data = e.GetTagData();
        a.tags.emplace_back(e.GetTagID(), e.GetTagType(), e.GetTagCount(), e.GetTagStatus(),
                            data ? std::vector<uint8_t>(data, data + e.GetTagDataSize()) : std::vector<uint8_t>());
    }
    return a;
}

} // namespace

TEST(QdTiffImage, AnswersPerPageOfAThreePageFileAndDefaultsBeyond) {
    const std::vector<LibtiffPage> pages = ThreePages();
    Bytes file = WriteWithLibtiff(pages);
    QdTiffImage image;
    ASSERT_TRUE(ReadBytes(image, file));
    ASSERT_EQ(image.GetPageCount(), 3u);
    for (unsigned p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        LibtiffTags libtiff;
        std::string error;
        ASSERT_TRUE(ReadTagsWithLibtiff(file, libtiff, error, static_cast<int>(p))) << error;
        EXPECT_TRUE(image.IsPageValid(p));
        EXPECT_EQ(image.ImageWidth(p), libtiff.width);
        EXPECT_EQ(image.ImageHeight(p), libtiff.length);
        EXPECT_EQ(image.Compression(p), libtiff.compression);
        EXPECT_EQ(image.Orientation(p), libtiff.orientation);
        EXPECT_EQ(image.ResolutionUnit(p), libtiff.resolutionUnit);
        EXPECT_DOUBLE_EQ(image.XResolution(p), libtiff.xResolution);
        EXPECT_DOUBLE_EQ(image.YResolution(p), libtiff.yResolution);
        ASSERT_EQ(image.StripCount(p), libtiff.strips);
        uint64_t total = 0;
        for (uint32_t s = 0; s < libtiff.strips; ++s) {
            EXPECT_EQ(image.StripOffset(p, s), libtiff.stripOffsets[s]);
            EXPECT_EQ(image.StripByteCount(p, s), libtiff.stripByteCounts[s]);
            total += libtiff.stripByteCounts[s];
        }
        EXPECT_EQ(image.StripByteCount(p, 0, true), total);
        EXPECT_EQ(image.StripOffset(p, libtiff.strips), 0u);
    }
    EXPECT_DOUBLE_EQ(image.XPixelsPerInch(2), 80 * 2.54);

    EXPECT_FALSE(image.IsPageValid(3));
    EXPECT_EQ(image.ImageWidth(3), 0u);
    EXPECT_EQ(image.ImageHeight(3), 0u);
    EXPECT_EQ(image.Compression(3), 1);
    EXPECT_EQ(image.ResolutionUnit(3), 1);
    EXPECT_EQ(image.Orientation(3), 0);
    EXPECT_EQ(image.StripCount(3), 0u);
    EXPECT_EQ(image.StripByteCount(3, 0, true), 0u);
    EXPECT_EQ(image.XPixelsPerInch(3), 0);
    EXPECT_EQ(image.GetTagCount(3), 0u);
    EXPECT_TRUE(image.GetTags(3).empty());
    Entry entry;
    EXPECT_FALSE(image.GetTag(256, entry, 3));
    ASSERT_TRUE(image.GetTag(256, entry, 1));
    EXPECT_EQ(entry.GetTagID(), 256);
}

TEST(QdTiffImage, BigEndianTwinsGiveTheSameAnswers) {
    std::vector<std::pair<const char*, std::function<Bytes(bool)>>> twins = {
        {"libtiff pages", [](bool big) { return WriteWithLibtiff(ThreePages(), big); }},
        {"every data type",
         [](bool big) {
             B b;
             b.bigEndian = big;
             b.pages.push_back(B::MakePage({
                 B::Long(256, {1700}),
                 B::Short(257, {800}),
                 B::Typed(258, 1, {1, 2, 3}),
                 B::Short(259, {6}),
                 B::Typed(262, 8, {static_cast<uint32_t>(-2)}),
                 B::Ascii(270, "described"),
                 B::StripOffsets(3),
                 B::Short(279, {3, 4, 5}),
                 B::Rational(282, 400, 2),
                 B::Typed(283, 10, {static_cast<uint32_t>(-600), static_cast<uint32_t>(-3)}),
                 B::Short(296, {3}),
                 B::Typed(300, 9, {static_cast<uint32_t>(-7), 8}),
                 B::Long(301, {1, 2, 3, 4}),
                 B::Typed(302, 8, {1, static_cast<uint32_t>(-1), 3}),
                 B::Typed(303, 6, {0xFE, 2}),
                 B::Short(304, {9, 10}),
                 B::Raw(310, 4, 0, 0),
             }));
             b.pages[0].strips = {{1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11, 12}};
             b.pages.push_back(B::MakePage({B::Long(256, {5}), B::Typed(257, 4, {6})}));
             return b.Build();
         }},
    };
    for (const auto& [name, make] : twins) {
        SCOPED_TRACE(name);
        Bytes little = make(false), big = make(true);
        ASSERT_EQ(big[0], 'M');
        QdTiffImage a, b;
        ASSERT_TRUE(ReadBytes(a, little));
        ASSERT_TRUE(ReadBytes(b, big));
        ASSERT_EQ(a.GetPageCount(), b.GetPageCount());
        for (unsigned p = 0; p < a.GetPageCount(); ++p)
            EXPECT_TRUE(AnswersOf(a, p) == AnswersOf(b, p)) << "page " << p;
        // The caller's big-endian bytes are left as they were.
        Bytes copy = big;
        ASSERT_TRUE(b.ReadImageInfo(copy.data(), copy.size()));
        EXPECT_EQ(copy, big);
    }
    QdTiffImage image;
    B b;
    b.bigEndian = true;
    b.pages.push_back(B::MakePage({B::Typed(262, 8, {static_cast<uint32_t>(-2)}),
                                   B::Typed(283, 10, {static_cast<uint32_t>(-600), static_cast<uint32_t>(-3)})}));
    ASSERT_TRUE(ReadBytes(image, b.Build()));
    Entry entry;
    ASSERT_TRUE(image.GetTag(262, entry, 0));
    int32_t signedValue = 0;
    ASSERT_TRUE(image.GetValue(entry, signedValue, 0));
    EXPECT_EQ(signedValue, -2);
    EXPECT_DOUBLE_EQ(image.YResolution(0), 200.0);
}

TEST(QdTiffImage, ReadsFilesAndKeepsItsStateWhenAFileCannotBeOpened) {
    Bytes file = WriteWithLibtiff(ThreePages());
    auto path = TempFile("three.tif");
    WriteBytes(path, file);
    QdTiffImage image;
    ASSERT_TRUE(image.Read(path.string()));
    EXPECT_EQ(image.GetPageCount(), 3u);
    EXPECT_FALSE(image.Read((path.parent_path() / "missing.tif").string()));
    EXPECT_EQ(image.GetPageCount(), 3u);
    EXPECT_FALSE(image.Read(path.parent_path().string())); // a folder
    EXPECT_EQ(image.GetPageCount(), 3u);

    // A pipe or a device in the file's place is refused within a second, as a folder is.
    auto pipe = TempFile("pipe.tif");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& name : {pipe.string(), std::string("/dev/zero")}) {
        bool read = true;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(name, [&] { read = image.Read(name); })) << name;
        EXPECT_FALSE(read) << name;
        EXPECT_EQ(image.GetPageCount(), 3u) << name;
    }

    auto empty = TempFile("empty.tif");
    WriteBytes(empty, {});
    EXPECT_FALSE(image.Read(empty.string()));
    EXPECT_EQ(image.GetPageCount(), 0u);

    // A second image replaces the first.
    ASSERT_TRUE(ReadBytes(image, file));
    ASSERT_TRUE(ReadBytes(image, WriteWithLibtiff({Page(64, 10, 4)})));
    EXPECT_EQ(image.GetPageCount(), 1u);
    EXPECT_EQ(image.ImageWidth(0), 64u);
    ASSERT_TRUE(image.ReadImageInfo(file.data(), file.size()));
    EXPECT_EQ(image.GetPageCount(), 3u);
    EXPECT_FALSE(image.ReadImageInfo(file.data(), 0));
    EXPECT_EQ(image.GetPageCount(), 0u);
}

TEST(QdTiffImage, StripAndTagEdgeCases) {
    {
        SCOPED_TRACE("two strips stored as SHORTs in the entry");
        B b;
        b.pages.push_back(B::MakePage({B::StripOffsets(3), B::Short(279, {3, 4})}));
        b.pages[0].strips = {{1, 2, 3}, {4, 5, 6, 7}};
        QdTiffImage image;
        ASSERT_TRUE(ReadBytes(image, b.Build()));
        EXPECT_EQ(image.StripCount(0), 2u);
        EXPECT_EQ(image.StripOffset(0, 0), 8u);
        EXPECT_EQ(image.StripOffset(0, 1), 11u);
    }
    {
        SCOPED_TRACE("the strip count is the smaller of the two counts");
        const std::vector<std::pair<B::Entry, B::Entry>> pairs = {
            {B::Long(273, {8, 9, 10}), B::Long(279, {1, 1})},
            {B::Long(273, {8}), B::Short(279, {1, 1, 1})},
        };
        for (const auto& [offsets, counts] : pairs) {
            B b;
            b.pages.push_back(B::MakePage({offsets, counts}));
            QdTiffImage image;
            ASSERT_TRUE(ReadBytes(image, b.Build()));
            EXPECT_EQ(image.StripCount(0), std::min(offsets.values.size(), counts.values.size()));
        }
    }
    {
        SCOPED_TRACE("strip offsets running past the end");
        B b;
        b.pages.push_back(B::MakePage({B::Raw(273, 4, 3, 0), B::Long(279, {1, 1, 1})}));
        const uint32_t size = static_cast<uint32_t>(b.Build().size());
        b.pages[0].entries[0].rawValueField = size - 8;
        QdTiffImage image;
        ASSERT_TRUE(ReadBytes(image, b.Build()));
        Entry entry;
        ASSERT_TRUE(image.GetTag(273, entry, 0));
        EXPECT_EQ(entry.GetTagStatus(), Entry::TagStatusBadOffset);
        EXPECT_EQ(image.StripOffset(0, 0), 0u);
        // The announced elements are there, zero-filled.
        ASSERT_EQ(entry.GetTagDataSize(), 12u);
        EXPECT_EQ(Bytes(entry.GetTagData(), entry.GetTagData() + 12), Bytes(12, 0));
    }
    {
        SCOPED_TRACE("a count no file could hold");
        B b;
        b.pages.push_back(B::MakePage({B::Raw(273, 4, 0x3FFFFFFF, 8), B::Long(256, {9})}));
        QdTiffImage image;
        ASSERT_TRUE(ReadBytes(image, b.Build()));
        Entry entry;
        ASSERT_TRUE(image.GetTag(273, entry, 0));
        EXPECT_EQ(entry.GetTagStatus(), Entry::TagStatusBadOffset);
        EXPECT_EQ(entry.GetTagData(), nullptr);
        EXPECT_EQ(image.StripOffset(0, 5), 0u);
        EXPECT_EQ(image.ImageWidth(0), 9u);
    }
    {
        SCOPED_TRACE("byte counts summed");
        B b;
        b.pages.push_back(B::MakePage({B::Long(279, {100, 200, 50})}));
        QdTiffImage image;
        ASSERT_TRUE(ReadBytes(image, b.Build()));
        EXPECT_EQ(image.StripByteCount(0, 0, true), 350u);
        EXPECT_EQ(image.StripByteCount(0, 2, true), 350u);
        EXPECT_EQ(image.StripByteCount(0, 3, true), 0u);
        EXPECT_EQ(image.StripByteCount(0, 1), 200u);
        EXPECT_EQ(image.StripCount(0), 0u); // no offsets
    }
    {
        SCOPED_TRACE("a repeated tag: the later entry wins; unknown types are left out");
        B b;
        b.pages.push_back(B::MakePage({B::Long(256, {10}), B::Long(256, {20}), B::Raw(300, 13, 1, 0)}));
        QdTiffImage image;
        ASSERT_TRUE(ReadBytes(image, b.Build()));
        EXPECT_EQ(image.ImageWidth(0), 20u);
        EXPECT_EQ(image.GetTagCount(0), 1u);
    }
    {
        SCOPED_TRACE("types checked against the tag");
        struct Case {
            B::Entry entry;
            uint32_t status;
        };
        const std::vector<Case> cases = {
            {B::Long(259, {4}), Entry::TagStatusUnexpectedType},
            {B::Short(256, {4}), Entry::TagStatusGood},
            {B::Typed(256, 9, {4}), Entry::TagStatusUnexpectedType},
            {B::Typed(338, 1, {1}), Entry::TagStatusGood},
            {B::Short(282, {1}), Entry::TagStatusUnexpectedType},
            {B::Ascii(33432, "(c)"), Entry::TagStatusGood},
            {B::Typed(40000, 11, {0}), Entry::TagStatusGood},
        };
        for (const Case& c : cases) {
            B b;
            b.pages.push_back(B::MakePage({c.entry}));
            QdTiffImage image;
            ASSERT_TRUE(ReadBytes(image, b.Build()));
            Entry entry;
            ASSERT_TRUE(image.GetTag(c.entry.tag, entry, 0));
            EXPECT_EQ(entry.GetTagStatus(), c.status) << c.entry.tag;
        }
    }
    {
        SCOPED_TRACE("element access");
        B b;
        b.pages.push_back(B::MakePage({B::Short(258, {1, 2, 3}), B::Rational(282, 7, 0)}));
        QdTiffImage image;
        ASSERT_TRUE(ReadBytes(image, b.Build()));
        Entry entry;
        ASSERT_TRUE(image.GetTag(258, entry, 0));
        uint16_t value = 0;
        EXPECT_TRUE(image.GetValue(entry, value, 2));
        EXPECT_EQ(value, 3);
        EXPECT_FALSE(image.GetValue(entry, value, 3));
        double fraction = 0;
        EXPECT_FALSE(image.GetValue(entry, fraction, 0));
        ASSERT_TRUE(image.GetTag(282, entry, 0));
        EXPECT_TRUE(image.GetValue(entry, fraction, 0));
        EXPECT_EQ(fraction, 7.0); // a 0 denominator counts as 1
        EXPECT_FALSE(image.GetValue(entry, value, 0));
        Entry copy = entry;
        EXPECT_EQ(copy.GetTagDataSize(), 8u);
        EXPECT_NE(copy.GetTagData(), entry.GetTagData());
    }
}

TEST(QdTiffImage, ResolutionsInPixelsPerInchAndSizesInInches) {
    struct Case {
        const char* name;
        std::vector<B::Entry> entries;
        double ppi, inches;
        uint16_t unit;
    };
    const std::vector<Case> cases = {
        {"200 per inch", {B::Long(256, {1700}), B::Rational(282, 200, 1), B::Short(296, {2})}, 200, 8.5, 2},
        {"80 per centimetre", {B::Long(256, {1600}), B::Rational(282, 80, 1), B::Short(296, {3})}, 203.2,
         1600 / 203.2, 3},
        {"no unit", {B::Long(256, {1600}), B::Rational(282, 80, 1), B::Short(296, {1})}, 80, 20, 1},
        {"unit tag missing", {B::Long(256, {1600}), B::Rational(282, 80, 1)}, 0, 0, 1},
        {"resolution 0", {B::Long(256, {1600}), B::Rational(282, 0, 1), B::Short(296, {2})}, 0, 0, 2},
        {"width missing", {B::Rational(282, 200, 1), B::Short(296, {2})}, 200, 0, 2},
        {"unit as LONG cannot be read", {B::Long(256, {100}), B::Rational(282, 200, 1), B::Long(296, {2})}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B b;
        b.pages.push_back(B::MakePage(c.entries));
        QdTiffImage image;
        ASSERT_TRUE(ReadBytes(image, b.Build()));
        EXPECT_NEAR(image.XPixelsPerInch(0), c.ppi, 1e-9);
        EXPECT_NEAR(image.ImageWidthInInches(0), c.inches, 1e-9);
        EXPECT_EQ(image.ResolutionUnit(0), c.unit);
        EXPECT_EQ(image.YPixelsPerInch(0), 0);
    }
    EXPECT_DOUBLE_EQ(QdTiffImage::PixelsPerInch(100, 3), 254);
    EXPECT_DOUBLE_EQ(QdTiffImage::ImageDimensionInInches(508, 100, 3), 2);
}

namespace {

// A JPEG page: the stream's tables in an interchange block, its scan in strips.
struct JpegTiff {
    Bytes stream;
    B builder;
};

JpegTiff MakeJpegTiff(uint16_t compression, int scanStrips, bool separateBlock, bool withLength = true) {
    JpegOptions options;
    options.width = 80;
    options.height = 64;
    JpegTiff t{MakeJpeg(options), {}};
    size_t sos = 0;
    for (size_t i = 0; i + 1 < t.stream.size(); ++i)
        if (t.stream[i] == 0xFF && t.stream[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    B::Page page = B::MakePage({B::Long(256, {80}), B::Long(257, {64}), B::Short(259, {compression})});
    Bytes head(t.stream.begin(), t.stream.begin() + static_cast<long>(sos));
    Bytes scan(t.stream.begin() + static_cast<long>(sos), t.stream.end());
    if (!separateBlock)
        scan = t.stream;
    std::vector<uint32_t> counts;
    const size_t share = scan.size() / scanStrips;
    for (int s = 0; s < scanStrips; ++s) {
        auto from = scan.begin() + static_cast<long>(s * share);
        auto to = s + 1 == scanStrips ? scan.end() : from + static_cast<long>(share);
        page.strips.emplace_back(from, to);
        counts.push_back(static_cast<uint32_t>(to - from));
    }
    page.entries.push_back(B::StripOffsets());
    page.entries.push_back(B::Long(279, counts));
    if (separateBlock) {
        // The block goes at the very end of the file, apart from the strips.
        page.entries.push_back(B::Long(513, {0}));
        if (withLength)
            page.entries.push_back(B::Long(514, {static_cast<uint32_t>(head.size())}));
        t.builder.trailer = head;
        t.builder.pages.push_back(page);
        const uint32_t at = static_cast<uint32_t>(t.builder.Build().size() - head.size());
        t.builder.pages[0].entries[5] = B::Long(513, {at});
    } else {
        page.entries.push_back(B::Long(513, {8})); // the first strip's offset
        page.entries.push_back(B::Long(514, {static_cast<uint32_t>(t.stream.size())}));
        t.builder.pages.push_back(page);
    }
    return t;
}

} // namespace

TEST(QdTiffImage, ExtractsTheJpegStreamOfAPage) {
    struct Case {
        const char* name;
        JpegTiff tiff;
        bool includesBlock;
    };
    std::vector<Case> cases = {
        {"separate interchange block, one strip", MakeJpegTiff(6, 1, true), true},
        {"separate interchange block, three strips", MakeJpegTiff(6, 3, true), true},
        {"interchange offset equal to the first strip", MakeJpegTiff(6, 1, false), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.tiff.builder.Build();
        QdTiffImage image;
        size_t size = file.size();
        unsigned char* stream = image.ExtractJpeg(file.data(), size, 0);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(Bytes(stream, stream + size), c.tiff.stream);
        uint32_t w = 0, h = 0;
        int components = 0;
        EXPECT_FALSE(DecodeJpeg(Bytes(stream, stream + size), w, h, components).empty());
        EXPECT_EQ(w, 80u);
        EXPECT_EQ(image.GetPageCount(), 1u);
    }
}

TEST(QdTiffImage, ExtractJpegRefusesWhatItCannotExtract) {
    struct Case {
        const char* name;
        Bytes file;
        unsigned page;
        bool sizeCleared;
    };
    std::vector<Case> cases;
    cases.push_back({"compression 7", MakeJpegTiff(7, 1, true).builder.Build(), 0, false});
    cases.push_back({"a page beyond the count", MakeJpegTiff(6, 1, true).builder.Build(), 1, true});
    cases.push_back({"not a TIFF", Bytes(100, 0), 0, true});
    {
        JpegTiff t = MakeJpegTiff(6, 1, true);
        SetEntry(t.builder.pages[0], B::Long(514, {100000}));
        cases.push_back({"interchange block beyond the image", t.builder.Build(), 0, true});
    }
    {
        JpegTiff t = MakeJpegTiff(6, 2, true);
        SetEntry(t.builder.pages[0], B::Long(279, {10, 0xFFFFFF00u}));
        cases.push_back({"a strip beyond the image", t.builder.Build(), 0, true});
    }
    {
        JpegTiff t = MakeJpegTiff(6, 1, true);
        RemoveEntry(t.builder.pages[0], 279);
        cases.push_back({"no byte counts", t.builder.Build(), 0, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QdTiffImage image;
        size_t size = c.file.size();
        EXPECT_EQ(image.ExtractJpeg(c.file.data(), size, c.page), nullptr);
        EXPECT_EQ(size, c.sizeCleared ? 0 : c.file.size());
    }
    {
        SCOPED_TRACE("without an interchange length only the strips are taken");
        JpegTiff t = MakeJpegTiff(6, 1, true, /*withLength=*/false);
        Bytes file = t.builder.Build();
        QdTiffImage image;
        size_t size = file.size();
        unsigned char* stream = image.ExtractJpeg(file.data(), size, 0);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(size, t.builder.pages[0].strips[0].size());
    }
    {
        SCOPED_TRACE("the output buffer is reused when it is large enough");
        Bytes big = MakeJpegTiff(6, 1, true).builder.Build();
        QdTiffImage image;
        size_t size = big.size();
        unsigned char* first = image.ExtractJpeg(big.data(), size, 0);
        Bytes small = MakeJpegTiff(6, 1, false).builder.Build();
        size_t smallSize = small.size();
        EXPECT_EQ(image.ExtractJpeg(small.data(), smallSize, 0), first);
    }
    {
        SCOPED_TRACE("a reused buffer holds nothing of the stream before");
        Bytes big = MakeJpegTiff(6, 1, true).builder.Build();
        QdTiffImage image;
        size_t size = big.size();
        ASSERT_NE(image.ExtractJpeg(big.data(), size, 0), nullptr);
        // One strip of 3 bytes, and byte counts that announce 5 more.
        B b;
        b.pages.push_back(B::MakePage({B::Short(259, {6}), B::StripOffsets(), B::Long(279, {3, 5})}));
        b.pages[0].strips = {{1, 2, 3}};
        Bytes file = b.Build();
        size = file.size();
        unsigned char* stream = image.ExtractJpeg(file.data(), size, 0);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(Bytes(stream, stream + size), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    }
}

TEST(QdTiffImage, DamagedFilesNeverReadOutsideAndChainsEnd) {
    std::vector<Bytes> files = {WriteWithLibtiff(ThreePages()), WriteWithLibtiff(ThreePages(), true)};
    {
        B b;
        b.bigEndian = true;
        b.pages.push_back(B::MakePage({B::Long(301, {1, 2, 3, 4}), B::Rational(282, 1, 2), B::Ascii(305, "long text")}));
        b.pages.push_back(B::MakePage({B::Short(258, {8, 8, 8})}));
        files.push_back(b.Build());
        files.push_back(MakeJpegTiff(6, 2, true).builder.Build());
    }
    for (const Bytes& full : files) {
        for (size_t length = 0; length <= full.size(); ++length) {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
            std::copy(full.begin(), full.begin() + static_cast<long>(length), exact.get());
            QdTiffImage image;
            image.ReadImageInfo(exact.get(), length);
            for (unsigned p = 0; p <= image.GetPageCount(); ++p)
                AnswersOf(image, p);
            size_t size = length;
            image.ExtractJpeg(exact.get(), size, 0);
        }
    }

    struct Case {
        const char* name;
        std::function<Bytes()> make;
        bool read;
        unsigned pages;
    };
    const std::vector<Case> cases = {
        {"a directory pointing at itself",
         [] {
             B b;
             b.pages.push_back(B::MakePage({B::Long(256, {1})}));
             b.Build();
             b.pages[0].nextOffset = b.ifdOffsets[0];
             return b.Build();
         },
         true, 1},
        {"the third directory pointing back at the first",
         [] {
             B b;
             for (int i = 0; i < 3; ++i)
                 b.pages.push_back(B::MakePage({B::Long(256, {1})}));
             b.Build();
             b.pages[2].nextOffset = b.ifdOffsets[0];
             return b.Build();
         },
         true, 3},
        {"a chain longer than the limit",
         [] {
             B b;
             for (int i = 0; i < 1100; ++i)
                 b.pages.push_back(B::MakePage({B::Long(256, {1})}));
             return b.Build();
         },
         true, static_cast<unsigned>(QdTiffImage::MaxPageCount)},
        {"a next directory beyond the end",
         [] {
             B b;
             b.pages.push_back(B::MakePage({B::Long(256, {1})}));
             b.pages[0].nextOffset = 100000;
             return b.Build();
         },
         true, 1},
        {"the first directory beyond the end",
         [] {
             B b;
             b.pages.push_back(B::MakePage({B::Long(256, {1})}));
             b.firstOffset = 100000;
             return b.Build();
         },
         false, 0},
        {"no first directory",
         [] {
             B b;
             b.pages.push_back(B::MakePage({B::Long(256, {1})}));
             b.firstOffset = 0;
             return b.Build();
         },
         false, 0},
        {"a wrong 42",
         [] {
             Bytes file = WriteWithLibtiff({Page(32, 8, 1)});
             file[2] = 43;
             return file;
         },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.make();
        QdTiffImage image;
        EXPECT_EQ(image.ReadImageInfo(file.data(), file.size()), c.read);
        EXPECT_EQ(image.GetPageCount(), c.pages);
    }
}
