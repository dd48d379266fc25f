// Appending pages to bitonal TIFF files, read back with libtiff.

#include "BrenmarTestSupport.h"
#include "ByteFiles.h"
#include "ItemRead.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Page {
    uint32_t width = 0, height = 0;
    Bytes rows; // (width + 7) / 8 bytes a row, 1 = black
};

Page RandomPage(uint32_t width, uint32_t height, unsigned seed) {
    Page p{width, height, Bytes(size_t((width + 7) / 8) * height)};
    std::mt19937 rng(seed);
    for (auto& b : p.rows)
        b = uint8_t(rng() & rng()); // mostly white
    // Bits past the width stay clear so that rows compare byte for byte.
    if (width % 8 != 0)
        for (uint32_t y = 0; y < height; ++y)
            p.rows[size_t(y) * ((width + 7) / 8) + width / 8] &= uint8_t(0xFF << (8 - width % 8));
    return p;
}

// A single-strip bitonal TIFF in the given byte order ("b" big-endian, "l" little).
void WriteTiff(const std::string& path, const Page& page, const char* order, uint16_t compression) {
    TIFF* tif = TIFFOpen(path.c_str(), (std::string("w") + order).c_str());
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
    // Resolutions whose fractions do not survive a byte swap of both their numbers.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.5);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 97.25);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, 3, 7);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "page writer of the tests");
    const size_t stride = (page.width + 7) / 8;
    Bytes row(stride);
    for (uint32_t y = 0; y < page.height; ++y) {
        std::memcpy(row.data(), page.rows.data() + y * stride, stride);
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    }
    TIFFClose(tif);
}

struct ReadPage {
    Page page;
    float xres = 0, yres = 0;
    uint16_t pageNumber = 0, pageCount = 0;
    std::string software;
};

std::vector<ReadPage> ReadAll(const std::string& path) {
    std::vector<ReadPage> pages;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return pages;
    do {
        ReadPage r;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &r.page.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &r.page.height);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &r.xres);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &r.yres);
        TIFFGetField(tif, TIFFTAG_PAGENUMBER, &r.pageNumber, &r.pageCount);
        char* software = nullptr;
        if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software != nullptr)
            r.software = software;
        const size_t stride = (r.page.width + 7) / 8;
        r.page.rows.resize(stride * r.page.height);
        for (uint32_t y = 0; y < r.page.height; ++y)
            if (TIFFReadScanline(tif, r.page.rows.data() + y * stride, y, 0) != 1)
                return {};
        pages.push_back(r);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

class CombineTiffsTest : public brenmar::test::BrenmarTest {};

TEST_F(CombineTiffsTest, PagesOfEitherByteOrderAppendIntact) {
    struct Case {
        const char* first;
        const char* second;
        uint16_t compression;
    };
    const Case cases[] = {{"l", "l", COMPRESSION_CCITTFAX4}, {"l", "b", COMPRESSION_CCITTFAX4},
                          {"b", "l", COMPRESSION_CCITTFAX4}, {"b", "b", COMPRESSION_NONE},
                          {"l", "b", COMPRESSION_NONE}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "+" + c.second + " compression " + std::to_string(c.compression));
        const std::string first = "first" + std::to_string(n) + ".tif", second = "second" + std::to_string(n) + ".tif";
        ++n;
        const Page a = RandomPage(333, 71, 1), b = RandomPage(517, 40, 2);
        WriteTiff(first, a, c.first, c.compression);
        WriteTiff(second, b, c.second, c.compression);
        ASSERT_EQ(brm::KELDCombineTIFFS(first.c_str(), second.c_str()), 0);
        const auto pages = ReadAll(first);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0].page.rows, a.rows);
        EXPECT_EQ(pages[1].page.width, b.width);
        EXPECT_EQ(pages[1].page.height, b.height);
        EXPECT_EQ(pages[1].page.rows, b.rows);
        // Rational and text values out of line come over converted.
        EXPECT_FLOAT_EQ(pages[1].xres, 204.5f);
        EXPECT_FLOAT_EQ(pages[1].yres, 97.25f);
        EXPECT_EQ(pages[1].pageNumber, 3);
        EXPECT_EQ(pages[1].pageCount, 7);
        EXPECT_EQ(pages[1].software, "page writer of the tests");
    }
}

TEST_F(CombineTiffsTest, RepeatedAppendsKeepEveryPage) {
    const Page first = RandomPage(200, 30, 10);
    WriteTiff("many.tif", first, "l", COMPRESSION_CCITTFAX4);
    std::vector<Page> expected{first};
    for (unsigned k = 0; k < 3; ++k) {
        const Page p = RandomPage(100 + 50 * k, 20 + k, 20 + k);
        WriteTiff("page.tif", p, k % 2 ? "b" : "l", COMPRESSION_CCITTFAX4);
        ASSERT_EQ(brm::KELDCombineTIFFS("many.tif", "page.tif"), 0) << k;
        expected.push_back(p);
    }
    // Another file of a different length under a cached name: the chain is walked again.
    WriteTiff("other.tif", first, "l", COMPRESSION_CCITTFAX4);
    ASSERT_EQ(brm::KELDCombineTIFFS("other.tif", "page.tif"), 0);
    EXPECT_EQ(ReadAll("other.tif").size(), 2u);

    const auto pages = ReadAll("many.tif");
    ASSERT_EQ(pages.size(), expected.size());
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].page.rows, expected[i].rows) << i;
}

TEST_F(CombineTiffsTest, ALaterAppendStartsAtThePageAppendedLast) {
    const Page p = RandomPage(80, 12, 30);
    WriteTiff("cached.tif", p, "l", COMPRESSION_CCITTFAX4);
    WriteTiff("page.tif", p, "l", COMPRESSION_CCITTFAX4);
    ASSERT_EQ(brm::KELDCombineTIFFS("cached.tif", "page.tif"), 0);
    // The first page's link made to point at itself, the file's length unchanged: a walk from the
    // first page would refuse the file, the append cache starts behind it.
    Bytes bytes = brenmar::test::ReadFile("cached.tif");
    const uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
    const uint32_t link = ifd + 2 + 12 * (bytes[ifd] | bytes[ifd + 1] << 8);
    for (int i = 0; i < 4; ++i)
        bytes[link + i] = uint8_t(ifd >> (8 * i));
    brenmar::test::WriteFile("cached.tif", bytes);
    EXPECT_EQ(brm::KELDCombineTIFFS("cached.tif", "page.tif"), 0);
    // Another length: the cache is not trusted and the walk finds the loop.
    bytes = brenmar::test::ReadFile("cached.tif");
    bytes.push_back(0);
    brenmar::test::WriteFile("cached.tif", bytes);
    EXPECT_EQ(brm::KELDCombineTIFFS("cached.tif", "page.tif"), -107);
}

TEST_F(CombineTiffsTest, RefusedAppendsLeaveTheFirstFileAsItWas) {
    const Page a = RandomPage(120, 16, 3);
    WriteTiff("first.tif", a, "l", COMPRESSION_CCITTFAX4);
    WriteTiff("good.tif", a, "b", COMPRESSION_CCITTFAX4);
    const Bytes original = brenmar::test::ReadFile("first.tif");

    // A second file with its StripOffsets entry renamed to a private tag.
    Bytes noStrip = brenmar::test::ReadFile("good.tif");
    {
        const uint32_t ifd = uint32_t(noStrip[4]) << 24 | uint32_t(noStrip[5]) << 16 | uint32_t(noStrip[6]) << 8 |
                             noStrip[7];
        const int entries = noStrip[ifd] << 8 | noStrip[ifd + 1];
        for (int i = 0; i < entries; ++i) {
            uint8_t* e = noStrip.data() + ifd + 2 + 12 * i;
            if ((e[0] << 8 | e[1]) == 273)
                e[0] = 0x80, e[1] = 0x11;
        }
    }
    brenmar::test::WriteFile("nostrip.tif", noStrip);
    brenmar::test::WriteFile("short.tif", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0});
    brenmar::test::WriteFile("text.tif", Bytes(300, 'x'));

    // A first file whose last IFD links back to itself.
    Bytes loop = original;
    {
        const uint32_t ifd = loop[4] | loop[5] << 8 | loop[6] << 16 | uint32_t(loop[7]) << 24;
        const int entries = loop[ifd] | loop[ifd + 1] << 8;
        const uint32_t link = ifd + 2 + 12 * entries;
        for (int i = 0; i < 4; ++i)
            loop[link + i] = uint8_t(ifd >> (8 * i));
    }
    brenmar::test::WriteFile("loop.tif", loop);

    struct Case {
        const char* first;
        const char* second;
        int result;
    };
    const Case cases[] = {
        {"first.tif", "nostrip.tif", -104}, {"first.tif", "text.tif", -104}, {"text.tif", "good.tif", -104},
        {"first.tif", "short.tif", -104},   {"first.tif", "missing.tif", -103}, {"missing.tif", "good.tif", -103},
        {"loop.tif", "good.tif", -107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        const Bytes before = brenmar::test::ReadFile(c.first);
        EXPECT_EQ(brm::KELDCombineTIFFS(c.first, c.second), c.result);
        EXPECT_EQ(brenmar::test::ReadFile(c.first), before);
    }
    EXPECT_EQ(brm::KELDCombineTIFFS(nullptr, "good.tif"), -103);
    EXPECT_EQ(brenmar::test::ReadFile("first.tif"), original);
}

TEST_F(CombineTiffsTest, ByteOrderWriters) {
    uint8_t b[4] = {};
    brm::WriteTiffLong(b, 0x01020304, 19789);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 3, 4}));
    brm::WriteTiffLong(b, 0x01020304, 18761);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{4, 3, 2, 1}));
    brm::WriteTiffShort(b, 0xA1B2, 19789);
    EXPECT_EQ(Bytes(b, b + 2), (Bytes{0xA1, 0xB2}));
    brm::WriteTiffShort(b, 0xA1B2, 0);
    EXPECT_EQ(Bytes(b, b + 2), (Bytes{0xB2, 0xA1}));
}

} // namespace
