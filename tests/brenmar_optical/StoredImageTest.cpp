// Stored images for the optical reader: Group 4 TIFFs written by libtiff, loaded from a file and
// from memory ("MD:"), in both byte orders, against libtiff's own decoding of the same file.
#include "BrenmarTestSupport.h"
#include "OpticalTestSupport.h"
#include "Verify.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace optical::test;
using Bytes = std::vector<uint8_t>;

struct Page {
    int width = 1700, height = 700, dpi = 200;
    bool bigEndian = false;
    Bytes bits; // rows of (width + 7) / 8 bytes, set = ink
};

// A check front: a rendered code line plus blobs and strokes all over, so that every row codes.
Page CheckPage(int width, int height, int dpi, bool bigEndian, uint32_t seed) {
    Page page{width, height, dpi, bigEndian, {}};
    const int stride = (width + 7) / 8;
    page.bits.assign(size_t(stride) * size_t(height), 0);
    if (width == 1700 && height == 700 && dpi == 200) {
        e13blines::Settings settings;
        settings.seed = seed;
        const Bytes record = e13blines::Render(e13blines::CheckLine(seed), settings);
        std::memcpy(page.bits.data(), record.data() + 8, page.bits.size());
    }
    std::mt19937 rng(seed);
    for (int k = 0; k < 300; ++k) {
        const int x0 = int(rng() % uint32_t(width)), y0 = int(rng() % uint32_t(height / 2));
        const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 12);
        for (int y = y0; y < y0 + h && y < height; ++y)
            for (int x = x0; x < x0 + w && x < width; ++x)
                page.bits[size_t(y) * size_t(stride) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    return page;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// 16- and 32-bit numbers of a TIFF file in its byte order.
uint32_t Get(const Bytes& file, size_t at, int size) {
    uint32_t value = 0;
    for (int k = 0; k < size; ++k)
        value = file[0] == 'M' ? value << 8 | file[at + size_t(k)]
                               : value | uint32_t(file[at + size_t(k)]) << (8 * k);
    return value;
}
void Put32(Bytes& file, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k)
        file[at + size_t(k)] = uint8_t(file[0] == 'M' ? value >> (24 - 8 * k) : value >> (8 * k));
}

// Where the value of a tag of the directory at `ifd` (the first one when 0) lies, or 0.
size_t TagField(const Bytes& file, int tag, size_t ifd = 0) {
    if (ifd == 0)
        ifd = Get(file, 4, 4);
    for (uint32_t i = 0, n = Get(file, ifd, 2); i < n; ++i)
        if (Get(file, ifd + 2 + 12 * size_t(i), 2) == uint32_t(tag))
            return ifd + 2 + 12 * size_t(i) + 8;
    return 0;
}

// One Group 4 strip, 1 = black, as libtiff writes it.
bool WriteG4(const std::string& path, const Page& page) {
    TIFF* t = TIFFOpen(path.c_str(), page.bigEndian ? "wb" : "wl");
    if (t == nullptr)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(page.dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(page.dpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // A first copy of the directory in front of the strip (see below).
    TIFFCheckpointDirectory(t);
    const int stride = (page.width + 7) / 8;
    bool ok = true;
    for (int y = 0; y < page.height && ok; ++y)
        ok = TIFFWriteScanline(t, const_cast<uint8_t*>(page.bits.data() + size_t(y) * size_t(stride)),
                               uint32_t(y)) >= 0;
    TIFFClose(t);
    if (!ok)
        return false;
    // libtiff puts the final directory behind the strip; the memory header reader looks within the
    // first 2048 bytes, where the library's own writers place it. The copy in front gets the strip's
    // place and size and becomes the file's directory.
    Bytes file = ReadAll(path);
    const size_t last = Get(file, 4, 4);
    for (const int tag : {273, 279})
        Put32(file, TagField(file, tag, 8), Get(file, TagField(file, tag, last), 4));
    Put32(file, 4, 8);
    WriteAll(path, file);
    return true;
}

// libtiff's decoding of the file's first page: packed rows, 1 = black.
Bytes LibtiffRows(const std::string& path, int& width, int& height) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return {};
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    const size_t stride = (w + 7) / 8;
    Bytes rows(stride * h);
    for (uint32_t y = 0; y < h; ++y)
        TIFFReadScanline(t, rows.data() + y * stride, y);
    TIFFClose(t);
    width = int(w);
    height = int(h);
    return rows;
}

std::string MemoryName(const Bytes& bytes, bool sized) {
    std::string name = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(bytes.data()));
    return sized ? name + ":" + std::to_string(bytes.size()) : name;
}

class OpticalStoredImage : public brenmar::test::BrenmarTest {
protected:
    ~OpticalStoredImage() override { UnloadCheckMemory(); }

    // Every pixel of the check memory against libtiff's rows; the spare columns and rows are paper.
    static void ExpectPlaneEquals(const Bytes& rows, int width, int height, const std::string& what) {
        ASSERT_NE(pCheckMemory, nullptr) << what;
        const int stride = (width + 7) / 8;
        int wrong = 0;
        for (int y = 0; y < CheckHeight; ++y)
            for (int x = 0; x < CheckWidth; ++x) {
                const bool ink = (pCheckMemory[size_t(y) * size_t(CheckMemoryScanBytes) + size_t(x / 8)] &
                                  BitMask[x & 7]) != 0;
                const bool want = x < width && y < height &&
                                  (rows[size_t(y) * size_t(stride) + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
                wrong += ink != want;
            }
        EXPECT_EQ(wrong, 0) << what;
    }
};

TEST_F(OpticalStoredImage, TheCheckMemoryEqualsLibtiffsDecodingFromFileAndMemoryInBothByteOrders) {
    for (const bool bigEndian : {false, true}) {
        const Page page = CheckPage(1700, 700, 200, bigEndian, bigEndian ? 11 : 12);
        const std::string path = bigEndian ? "mm.tif" : "ii.tif";
        ASSERT_TRUE(WriteG4(path, page));
        int width = 0, height = 0;
        const Bytes rows = LibtiffRows(path, width, height);
        ASSERT_EQ(rows, page.bits);
        const Bytes file = ReadAll(path);
        for (const std::string& name : {path, MemoryName(file, false), MemoryName(file, true)}) {
            const std::string what = path + " as " + name.substr(0, 3);
            ASSERT_EQ(LoadCheckMemory(name.c_str(), 1, 0), 0) << what;
            EXPECT_EQ(CheckWidth, 1712) << what;
            EXPECT_EQ(CheckHeight, 712) << what;
            EXPECT_EQ(CheckMemoryScanBytes, 214) << what;
            EXPECT_EQ(CheckXres, 200) << what;
            EXPECT_EQ(CheckYres, 200) << what;
            ExpectPlaneEquals(rows, width, height, what);
            UnloadCheckMemory();
        }
    }
}

TEST_F(OpticalStoredImage, TheResolutionChoosesTheScaleAndShortOrOddImagesAreRefused) {
    struct Case {
        int width, height, dpi;
        int result, checkWidth, checkHeight, resolution;
    } cases[] = {
        {1700, 700, 200, 0, 1712, 712, 200}, {1700, 700, 190, 0, 1712, 712, 190},
        {1700, 700, 210, 0, 1712, 712, 210}, {1700, 700, 300, 0, 1144, 480, 200},
        {1700, 700, 240, 0, 1432, 592, 200}, {1700, 700, 230, 0, 1432, 592, 200},
        {1701, 701, 200, 0, 1712, 712, 200}, {1700, 160, 200, 0, 1712, 176, 200},
        {1700, 159, 200, 3, 0, 0, 0},        {1700, 700, 211, 3, 0, 0, 0},
        {1700, 700, 255, 3, 0, 0, 0},        {1700, 700, 100, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                                 std::to_string(c.dpi);
        ASSERT_TRUE(WriteG4("page.tif", CheckPage(c.width, c.height, c.dpi, false, 3)));
        const Bytes file = ReadAll("page.tif");
        for (const std::string& name : {std::string("page.tif"), MemoryName(file, true)}) {
            ASSERT_EQ(LoadCheckMemory(name.c_str(), 1, 0), c.result) << what << " " << name.substr(0, 3);
            if (c.result != 0) {
                EXPECT_EQ(pCheckMemory, nullptr) << what;
                continue;
            }
            EXPECT_EQ(CheckWidth, c.checkWidth) << what;
            EXPECT_EQ(CheckHeight, c.checkHeight) << what;
            EXPECT_EQ(CheckXres, c.resolution) << what;
            EXPECT_EQ(CheckYres, c.resolution) << what;
            if (c.resolution == c.dpi) {
                int width = 0, height = 0;
                const Bytes rows = LibtiffRows("page.tif", width, height);
                ExpectPlaneEquals(rows, width, height, what);
            }
            UnloadCheckMemory();
        }
    }
}

TEST_F(OpticalStoredImage, AStoredCheckReadsAsItsImageRecordDoes) {
    InitialisedScanner();
    e13blines::Settings settings;
    const std::string text = e13blines::CheckLine(5);
    const Bytes record = e13blines::Render(text, settings);
    Page page{1700, 700, 200, false, Bytes(record.begin() + 8, record.end())};
    ASSERT_TRUE(WriteG4("check.tif", page));
    char memLine[256], memConfidence[256], line[256], confidence[256];
    ASSERT_EQ(FindE13BMicrMem(AsImage(record), memLine, memConfidence), 0);
    const int before = iTotalChecksOCR;
    ASSERT_EQ(FindE13BMicr("check.tif", 1, 0, line, confidence), 0);
    EXPECT_EQ(iTotalChecksOCR, before + 1);
    EXPECT_EQ(std::string(line), memLine);
    EXPECT_EQ(std::string(confidence), memConfidence);
    EXPECT_EQ(pCheckMemory, nullptr);

    const Bytes file = ReadAll("check.tif");
    ASSERT_EQ(FindE13BMicrMaxHeight(MemoryName(file, false).c_str(), 1, 0, line, confidence, -20), 0);
    EXPECT_EQ(std::string(line), memLine);
}

TEST_F(OpticalStoredImage, ADamagedOrCutStripGivesFiveAndNothingIsReadPastTheStrip) {
    ASSERT_TRUE(WriteG4("page.tif", CheckPage(1700, 700, 200, false, 9)));
    const Bytes file = ReadAll("page.tif");
    auto value = [&](size_t at) { return Get(file, at, 4); };
    const size_t field = TagField(file, 279), offsetField = TagField(file, 273);
    ASSERT_NE(field, 0u);
    ASSERT_NE(offsetField, 0u);
    const uint32_t count = value(field), strip = value(offsetField);
    ASSERT_LE(size_t(strip) + count, file.size());

    // The strip's byte count cut to a third: the memory decoder stops there, long before the last
    // line (a file is read on to the end of its data).
    Bytes cut = file;
    Put32(cut, field, count / 3);
    EXPECT_EQ(LoadCheckMemory(MemoryName(cut, false).c_str(), 1, 0), 5);
    EXPECT_EQ(LoadCheckMemory(MemoryName(cut, true).c_str(), 1, 0), 5);

    // A byte count past the end of a sized block has no usable header.
    Bytes over = file;
    Put32(over, field, uint32_t(file.size()));
    EXPECT_EQ(LoadCheckMemory(MemoryName(over, true).c_str(), 1, 0), 1);

    // Garbage over the middle of the strip.
    Bytes damaged = file;
    for (size_t k = strip + count / 3; k < strip + count / 2 && k < damaged.size(); ++k)
        damaged[k] = uint8_t(0x55 ^ k);
    WriteAll("damaged.tif", damaged);
    EXPECT_EQ(LoadCheckMemory("damaged.tif", 1, 0), 5);

    char line[256] = "untouched", confidence[256] = "untouched";
    EXPECT_EQ(FindE13BMicr("damaged.tif", 1, 0, line, confidence), 5);
    EXPECT_EQ(std::string(line), "untouched");
    EXPECT_EQ(pCheckMemory, nullptr);

    // Not a TIFF at all: a file gives 2, memory 1.
    WriteAll("text.tif", Bytes(400, 'x'));
    EXPECT_EQ(LoadCheckMemory("text.tif", 1, 0), 2);
    const Bytes text(400, 'x');
    EXPECT_EQ(LoadCheckMemory(MemoryName(text, true).c_str(), 1, 0), 1);
    EXPECT_EQ(LoadCheckMemory("page.tif", 2, 0), 2);
}

} // namespace
