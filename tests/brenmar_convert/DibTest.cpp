// Device-independent bitmaps from the scan path: the table helpers, the fixed TIFF header, the
// copies into records and the encoders, read back with libtiff, libjpeg, giflib and the library's
// own BMP and PCX readers.
#include "ConvertTestSupport.h"
#include "KeldState.h"

#include "Frame.h"

#include <gif_lib.h>
#include <jpeglib.h>

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace brenmar::converttest {
namespace {

int Grey(int x, int y) { return (x * 5 + y * 3) & 0xFF; }

uint32_t Le32At(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class DibTest : public ConvertTest {};

TEST_F(DibTest, TableHelpersAndTheFixedTiffHeader) {
    const Bytes partial = Dib(16, 2, 8, Grey, 17);
    EXPECT_EQ(DIBNumColors(partial.data()), 17);
    EXPECT_EQ(PaletteSize(partial.data()), 68);
    // The bit-count form takes the full table, so it points into the colour table here.
    EXPECT_EQ(FindDIBBits(partial.data()), partial.data() + 40 + 1024);

    uint8_t header[256];
    std::memset(header, 0xEE, sizeof header);
    ASSERT_EQ(VW_CreateSimple256ByteTiffHeader(header, 1728, 800, 5000, 200, 200), 0);
    const Bytes start = {'I', 'I', 42, 0, 8, 0, 0, 0, 11, 0};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), header));
    auto u32 = [&](int at) { uint32_t v; std::memcpy(&v, header + at, 4); return v; };
    auto u16 = [&](int at) { return uint16_t(header[at] | header[at + 1] << 8); };
    const uint16_t tags[11] = {255, 256, 257, 259, 262, 266, 273, 279, 282, 283, 284};
    const uint32_t values[11] = {1, 1728, 800, 4, 0, 1, 256, 5000, 146, 154, 1};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(u16(10 + 12 * i), tags[i]);
        EXPECT_EQ(u32(14 + 12 * i), 1u);
        EXPECT_EQ(u32(18 + 12 * i), values[i]) << tags[i];
    }
    EXPECT_EQ(u32(142), 0u);
    EXPECT_EQ(u32(146), 200u);
    EXPECT_EQ(u32(150), 1u);
    EXPECT_EQ(u32(154), 200u);
    EXPECT_EQ(u32(158), 1u);
    EXPECT_TRUE(std::all_of(header + 162, header + 256, [](uint8_t b) { return b == 0; }));
}

TEST_F(DibTest, ConvertedRecordsRunTopDown) {
    const int threshold = 96;
    Bytes grey = Dib(1000, 400, 8, Grey);
    Bytes record = Record(1000, 400, 1, 0);
    ASSERT_EQ(VW_ConvertDIB(grey.data(), Head(record), 1, 0, 0, threshold, 200, nullptr), 50008);
    for (int y = 0; y < 400; y += 37)
        for (int x = 0; x < 1000; x += 13)
            ASSERT_EQ(Bit(record, y, x), Grey(x, y) <= threshold) << x << "," << y;

    // Copies keep the depth; colour comes out red first and the DIB is left as it was.
    Bytes colour = Dib(5, 2, 24, [](int x, int y) { return 40 * x + 100 * y; });
    const Bytes before = colour;
    Bytes copy = Record(5, 2, 24, 0);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(VW_ConvertDIB(colour.data(), Head(copy), 3, 0, 0, 0, 300, nullptr), 8 + 2 * 15);
        EXPECT_EQ(copy[8], uint8_t(0));      // red of (0, 0)
        EXPECT_EQ(copy[8 + 2], uint8_t(0));  // blue
        EXPECT_EQ(copy[8 + 15 + 3], uint8_t(140)); // red of (1, 1)
        EXPECT_EQ(copy[8 + 15 + 5], uint8_t(70));  // blue of (1, 1)
    }
    EXPECT_EQ(colour, before);
    Bytes four = Dib(7, 3, 4, [](int x, int) { return x; });
    Bytes four0 = Record(7, 3, 4, 0);
    ASSERT_EQ(VW_ConvertDIB(four.data(), Head(four0), 0, 0, 0, 0, 200, nullptr), 8 + 3 * 4);
    EXPECT_EQ(four0[8 + 3], 0x60); // the odd width's last pixel

    // Headers no consumer may read.
    Bytes bad = grey;
    bad[0] = 41;
    EXPECT_EQ(VW_ConvertDIB(bad.data(), Head(record), 1, 0, 0, 0, 200, nullptr), -102);
    bad = grey;
    bad[14] = 16;
    EXPECT_EQ(VW_ConvertDIB(bad.data(), Head(record), 0, 0, 0, 0, 200, nullptr), -102);
    EXPECT_EQ(VW_CompressDIB(bad.data(), "bad.bmp", 3, 0, 0, 0, 200, nullptr), -105);
}

// The DIBs every format is written from: an odd width (padded rows, a last 4-bit pixel alone in its
// byte) and a colour table whose red, green and blue differ, so that a swap or a flip shows.
constexpr int kWidth = 61, kHeight = 37, kThreshold = 100;

using Rgb = std::array<int, 3>;

Rgb Entry(int i, int entries) {
    const int r = i * 255 / (entries - 1);
    return {r, 255 - r, r / 2};
}
int Index(int bits, int x, int y) {
    if (bits == 1)
        return (x / 3 + y / 2) & 1;
    if (bits == 4)
        return (x + y) * 15 / (kWidth + kHeight - 2);
    return 2 * x + 3 * y;
}
// The colour of (x, y): its table entry, or at 24 bits a colour of its own.
Rgb Colour(int bits, int x, int y) {
    if (bits == 24)
        return {4 * x, 6 * y, 2 * x + 3 * y};
    return Entry(Index(bits, x, y), 1 << bits);
}
int Luma(const Rgb& c) { return (19595 * c[0] + 38470 * c[1] + 7471 * c[2] + 32768) >> 16; }

struct Source {
    int bits, header; // header 40 or 12 bytes
};

Bytes SourceDib(const Source& s) {
    const int entries = s.bits == 24 ? 0 : 1 << s.bits;
    const int entryBytes = s.header == 40 ? 4 : 3;
    const int64_t stride = (int64_t(kWidth) * s.bits + 31) / 32 * 4;
    Bytes d(size_t(s.header + entries * entryBytes + stride * kHeight), 0);
    auto put16 = [&](size_t at, int v) { d[at] = uint8_t(v), d[at + 1] = uint8_t(v >> 8); };
    put16(0, s.header);
    if (s.header == 40) {
        put16(4, kWidth);
        put16(8, kHeight);
        put16(12, 1);
        put16(14, s.bits);
    } else {
        put16(4, kWidth);
        put16(6, kHeight);
        put16(8, 1);
        put16(10, s.bits);
    }
    uint8_t* table = d.data() + s.header;
    for (int i = 0; i < entries; ++i) {
        const Rgb e = Entry(i, entries);
        table[i * entryBytes] = uint8_t(e[2]);
        table[i * entryBytes + 1] = uint8_t(e[1]);
        table[i * entryBytes + 2] = uint8_t(e[0]);
    }
    uint8_t* px = table + entries * entryBytes;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = px + (kHeight - 1 - y) * stride;
        for (int x = 0; x < kWidth; ++x) {
            const int v = Index(s.bits, x, y);
            if (s.bits == 1)
                row[x / 8] |= uint8_t(v << (7 - x % 8));
            else if (s.bits == 4)
                row[x / 2] |= uint8_t(x % 2 ? v : v << 4);
            else if (s.bits == 8)
                row[x] = uint8_t(v);
            else
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = uint8_t(Colour(24, x, y)[2 - c]);
        }
    }
    return d;
}

// The value the bitonal path thresholds: at 4 bits the first pixel of a byte is judged by the
// whole byte, the second by its nibble times 16.
int TiffValue(int bits, int x, int y) {
    if (bits == 8)
        return Index(8, x, y);
    if (x % 2 == 1)
        return Index(4, x, y) * 16;
    return Index(4, x, y) << 4 | (x + 1 < kWidth ? Index(4, x + 1, y) : 0);
}

// A file decoded by the library's own BMP and PCX readers: palette indices, top line first.
struct OwnRead {
    int init = -1, result = -1, width = 0, height = 0;
    Bytes pixels;
    Bytes palette = Bytes(768, 0);
};
thread_local OwnRead* tOwnRead = nullptr;

int KeepBand(int x0, int y0, int x1, int y1, uint8_t* pixels, int) {
    OwnRead& o = *tOwnRead;
    const int line = x1 - x0;
    for (int y = y0; y < y1; ++y)
        if (y >= 0 && y < o.height)
            std::memcpy(o.pixels.data() + size_t(y) * o.width, pixels + (y - y0) * line,
                        size_t(std::min(line, o.width)));
    return 0;
}

OwnRead ReadOwn(const std::string& path) {
    OwnRead o;
    DecompStruct d;
    funcInitDecompStruct(&d);
    const int fd = ::open(path.c_str(), O_RDONLY);
    d.iFile = fd;
    d.pbPalette = o.palette.data();
    d.bOutputColor = 0;
    o.init = fd < 0 ? -1 : funcInitDecomp(&d);
    if (o.init >= 0) {
        o.width = d.wWidth;
        o.height = d.wHeight;
        o.pixels.assign(size_t(o.width) * o.height, 0xEE);
        d.pfnDisplay = KeepBand;
        tOwnRead = &o;
        o.result = funcDecomp(&d);
        tOwnRead = nullptr;
    }
    if (fd >= 0)
        ::close(fd);
    return o;
}

// What a format code makes of a DIB, for the palette depths (4 and 8 bits) and for 24 bits.
enum class Out { Refused, Tiff, Bmp, Gif, Pcx, GreyJpeg, ColourJpeg };
struct FormatRow {
    int format;
    Out palette, colour;
};
const FormatRow kFormats[] = {
    {0, Out::Tiff, Out::Refused},      {1, Out::Tiff, Out::Refused},     {2, Out::Bmp, Out::Refused},
    {3, Out::Bmp, Out::ColourJpeg},    {4, Out::GreyJpeg, Out::ColourJpeg}, {5, Out::Gif, Out::Refused},
    {6, Out::Pcx, Out::Refused},       {7, Out::ColourJpeg, Out::Refused}, {8, Out::Refused, Out::Refused},
    {9, Out::Refused, Out::Refused},   {12, Out::Bmp, Out::Refused},
};

// Every pixel of a decoded palette image against the source, and the table's entries.
void ExpectIndices(int bits, int width, int height, const uint8_t* pixels, const std::function<Rgb(int)>& entry) {
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            wrong += pixels[y * kWidth + x] != Index(bits, x, y);
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < 1 << bits; ++i)
        EXPECT_EQ(entry(i), Entry(i, 1 << bits)) << "entry " << i;
}

// The largest and the mean difference of a decoded JPEG from the source colours (or their grey).
struct JpegError {
    int most = 0;
    double mean = 0;
};
JpegError CompareJpeg(int bits, const Jpeg& j) {
    JpegError e;
    long sum = 0, count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb want = Colour(bits, x, y);
            const uint8_t* got = j.pixels.data() + (size_t(y) * kWidth + x) * j.components;
            for (int c = 0; c < j.components; ++c) {
                const int d = std::abs(got[c] - (j.components == 1 ? Luma(want) : want[c]));
                e.most = std::max(e.most, d);
                sum += d;
                ++count;
            }
        }
    e.mean = double(sum) / double(count);
    return e;
}

// Decodes one output with the library it was written for and compares it with the source.
void ExpectDecodes(Out out, int bits, const std::string& name) {
    switch (out) {
    case Out::Tiff: {
        const Bytes page = DecodeBitonalTiff(name);
        ASSERT_FALSE(page.empty());
        ASSERT_EQ(Head(page)->width, kWidth);
        ASSERT_EQ(Head(page)->height, kHeight);
        EXPECT_EQ(Head(page)->resolution, 200);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                wrong += Bit(page, y, x) != (TiffValue(bits, x, y) <= kThreshold);
        EXPECT_EQ(wrong, 0);
        break;
    }
    case Out::Bmp:
    case Out::Pcx: {
        const OwnRead o = ReadOwn(name);
        ASSERT_GE(o.init, 0);
        EXPECT_EQ(o.result, 0);
        ExpectIndices(bits, o.width, o.height, o.pixels.data(), [&](int i) {
            return Rgb{o.palette[3 * i], o.palette[3 * i + 1], o.palette[3 * i + 2]};
        });
        break;
    }
    case Out::Gif: {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(name.c_str(), &error);
        ASSERT_NE(gif, nullptr);
        EXPECT_EQ(DGifSlurp(gif), GIF_OK);
        if (gif->ImageCount == 1) {
            const SavedImage& image = gif->SavedImages[0];
            const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
            EXPECT_FALSE(image.ImageDesc.Interlace);
            EXPECT_NE(map, nullptr);
            if (map != nullptr && map->ColorCount >= 1 << bits)
                ExpectIndices(bits, image.ImageDesc.Width, image.ImageDesc.Height, image.RasterBits, [&](int i) {
                    return Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
                });
        } else {
            ADD_FAILURE() << gif->ImageCount << " images";
        }
        DGifCloseFile(gif, &error);
        break;
    }
    case Out::GreyJpeg:
    case Out::ColourJpeg: {
        const Bytes file = ReadFile(name);
        const Jpeg j = DecodeJpeg(file.data(), file.size());
        ASSERT_EQ(j.width, kWidth);
        ASSERT_EQ(j.height, kHeight);
        ASSERT_EQ(j.components, out == Out::GreyJpeg ? 1 : 3);
        // The 4-bit table's steps of 17 levels cost the colour coder more at its band edges.
        const JpegError e = CompareJpeg(bits, j);
        EXPECT_LE(e.mean, bits == 4 ? 4.5 : 2.5);
        EXPECT_LE(e.most, 20);
        break;
    }
    case Out::Refused: break;
    }
}

TEST_F(DibTest, EveryFormatAndDepthDecodesWithTheReadersOfItsFormat) {
    const Source sources[] = {{1, 40}, {1, 12}, {4, 40}, {4, 12}, {8, 40}, {8, 12}, {24, 40}, {24, 12}};
    for (const Source& s : sources)
        for (const FormatRow& f : kFormats) {
            SCOPED_TRACE(testing::Message() << s.bits << " bits, " << s.header << "-byte header, format " << f.format);
            const Bytes dib = SourceDib(s);
            const Out out = s.bits == 1 ? Out::Refused : s.bits == 24 ? f.colour : f.palette;
            const std::string name = "dib" + std::to_string(s.bits) + "-" + std::to_string(s.header) + "-" +
                                     std::to_string(f.format);
            const long length = VW_CompressDIB(dib.data(), name.c_str(), f.format, 0, 0, kThreshold, 200, nullptr);
            if (out == Out::Refused) {
                // A 1-bit DIB reaches the bitonal writer, which refuses it.
                EXPECT_EQ(length, s.bits == 1 && f.format <= 1 ? -552 : -104);
                EXPECT_FALSE(std::filesystem::exists(name));
                continue;
            }
            ASSERT_GT(length, 0);
            EXPECT_EQ(length, long(std::filesystem::file_size(name)));
            ExpectDecodes(out, s.bits, name);

            // The same output into a memory block: the encoder's bytes (the TIFF path answers 0).
            Bytes area(1 << 20, 0);
            const long inMemory =
                VW_CompressDIB(dib.data(), MemoryName(area, true).c_str(), f.format, 0, 0, kThreshold, 200, nullptr);
            EXPECT_FALSE(std::filesystem::exists(MemoryName(area, true)));
            if (out == Out::Tiff) {
                EXPECT_EQ(inMemory, 0);
                WriteFile(name + ".mem", area);
                ExpectDecodes(out, s.bits, name + ".mem");
            } else {
                ASSERT_EQ(inMemory, length);
                EXPECT_TRUE(std::equal(area.begin(), area.begin() + inMemory, ReadFile(name).begin()));
            }
        }
}

TEST_F(DibTest, AnOutputCutPartWayIsAnsweredAndLeavesNoFile) {
    // Every encoder of the call, over a file that was there and into a new name, with room for half
    // of what it writes (a full disk).
    struct Case {
        int bits, format;
    };
    const Case cases[] = {{8, 0}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 6}, {8, 7}, {4, 3}, {4, 5}, {4, 6}, {24, 3}, {24, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, format " << c.format);
        const Bytes dib = Dib(1000, 500, c.bits, [](int x, int y) { return (x * 7 + y * 13 + (x * y) % 11) & 0xFF; });
        const long whole = VW_CompressDIB(dib.data(), "whole.out", c.format, 0, 0, 128, 200, nullptr);
        ASSERT_GT(whole, 1000);
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(existing ? "over a file" : "a new file");
            std::filesystem::remove("cut.out");
            if (existing)
                WriteFile("cut.out", Bytes(100, 0x5A));
            const long cut = InALimitedChild(rlim_t(whole / 2), [&] {
                return VW_CompressDIB(dib.data(), "cut.out", c.format, 0, 0, 128, 200, nullptr);
            });
            EXPECT_NE(cut, long(INT_MIN)) << "the call did not return";
            EXPECT_LT(cut, 0);
            EXPECT_FALSE(std::filesystem::exists("cut.out"));
        }
    }
}

TEST_F(DibTest, TheBitonalPathPutsThePixelAtTheThresholdInBlack) {
    const Bytes grey = Dib(120, 60, 8, Grey);
    for (int threshold : {0, 100, 255}) {
        const long tiffLength = VW_CompressDIB(grey.data(), "dib.tif", 1, 0, 0, threshold, 200, nullptr);
        EXPECT_EQ(tiffLength, long(std::filesystem::file_size("dib.tif")));
        const Bytes page = DecodeBitonalTiff("dib.tif");
        ASSERT_FALSE(page.empty());
        int wrong = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                wrong += Bit(page, y, x) != (Grey(x, y) <= threshold);
        EXPECT_EQ(wrong, 0) << threshold;
    }
}

} // namespace
} // namespace brenmar::converttest

namespace brenmar::converttest {
namespace {

// An 8-bit DIB of the dark scanner track (20) with paper (200) in columns [x0, x1) and stored
// rows [y0, y1); each paper pixel holds 100 + its column's distance from x0 mod 100.
Bytes Track(int width, int height, int x0, int x1, int y0, int y1) {
    return Dib(width, height, 8, [&](int x, int line) {
        const int stored = height - 1 - line;
        return x >= x0 && x < x1 && stored >= y0 && stored < y1 ? 100 + (x - x0) % 100 : 20;
    });
}
int Width(const Bytes& dib) { return int(Le32At(dib, 4)); }
int Height(const Bytes& dib) { return int(Le32At(dib, 8)); }

TEST_F(DibTest, CropKeepsTheDocumentAndMatchesTheRearToTheFront) {
    // Switched off: unchanged, but a front call forgets the front size.
    Bytes off = Track(1700, 700, 50, 1650, 0, 700);
    const Bytes off0 = off;
    EXPECT_EQ(DIBCrop(0, 64, off.data(), 1), 0);
    EXPECT_EQ(off, off0);

    Bytes front = Track(1700, 700, 50, 1650, 0, 700);
    ASSERT_EQ(DIBCrop(1, 64, front.data(), 1), 0);
    EXPECT_EQ(Width(front), 1599); // [L, R) with R the last paper column found
    EXPECT_EQ(Height(front), 700);
    EXPECT_EQ(front[1064], 100);   // the first kept pixel is the document's first column

    struct Rear {
        int x0, x1, width;
    };
    for (const Rear& r : {Rear{25, 1675, 1599}, Rear{30, 1551, 1599}, Rear{100, 1551, 1450}}) {
        Bytes rear = Track(1700, 700, r.x0, r.x1, 0, 700);
        ASSERT_EQ(DIBCrop(1, 64, rear.data(), 0), 0);
        EXPECT_EQ(Width(rear), r.width) << r.x0 << " " << r.x1;
    }
    // After a front call with cropping off the rear is cropped on its own.
    EXPECT_EQ(DIBCrop(0, 64, off.data(), 1), 0);
    Bytes alone = Track(1700, 700, 25, 1675, 0, 700);
    ASSERT_EQ(DIBCrop(1, 64, alone.data(), 0), 0);
    EXPECT_EQ(Width(alone), 1649);
}

TEST_F(DibTest, CropMarginsLimitsAndDepths) {
    // Borders under 4 columns stay (the right edge is the last paper column found); at most 20
    // first stored rows go; the end rows stop at 250.
    Bytes narrow = Track(800, 400, 3, 798, 30, 100);
    ASSERT_EQ(DIBCrop(1, 64, narrow.data(), 1), 0);
    EXPECT_EQ(Width(narrow), 800);
    EXPECT_EQ(Height(narrow), 250 - 20);

    // A document narrower than 400 columns keeps every column.
    Bytes small = Track(800, 400, 300, 600, 0, 400);
    ASSERT_EQ(DIBCrop(1, 64, small.data(), 1), 0);
    EXPECT_EQ(Width(small), 800);

    // Thresholds are held to 32..112: a border at 30 is dark even for 10, paper at 120 is not
    // dark even for 200.
    for (int threshold : {10, 200}) {
        Bytes border = Dib(800, 300, 8, [](int x, int) { return x < 60 ? 30 : 120; });
        ASSERT_EQ(DIBCrop(1, threshold, border.data(), 1), 0);
        EXPECT_EQ(Width(border), 740) << threshold;
    }

    Bytes bits = Dib(800, 300, 1, [](int x, int) { return x < 100; });
    const Bytes bits0 = bits;
    EXPECT_EQ(DIBCrop(1, 64, bits.data(), 1), 0);
    EXPECT_EQ(bits, bits0);
    Bytes bad = bits;
    bad[0] = 7;
    EXPECT_EQ(DIBCrop(1, 64, bad.data(), 1), -105);
}

} // namespace
} // namespace brenmar::converttest

namespace brenmar::converttest {
namespace {

TEST_F(DibTest, TheQD650MCropIgnoresStrayBrightPixelsInTheBorder) {
    // A dark border of 60 columns holding a single bright pixel (column 10) and a bright pair
    // (20, 21); paper from column 60.
    auto border = [](int bits) {
        return Dib(800, 300, bits, [](int x, int) { return x < 60 ? (x == 10 || x == 20 || x == 21 ? 200 : 20) : 120; });
    };
    struct Case {
        int bits;
        int (*crop)(int, int, void*, int);
        int width;
    };
    // The usual crop stops at the first bright pixel. At 8 bits the QD650M edge needs three in a
    // row and lies one past the first of them; at 24 bits two in a row.
    const Case cases[] = {
        {8, DIBCrop, 800 - 10},
        {8, DIBCropQD650M, 800 - 61},
        {24, DIBCrop, 800 - 10},
        {24, DIBCropQD650M, 800 - 21},
    };
    for (const Case& c : cases) {
        Bytes dib = border(c.bits);
        ASSERT_EQ(c.crop(1, 64, dib.data(), 1), 0);
        EXPECT_EQ(Width(dib), c.width) << c.bits;
        EXPECT_EQ(Height(dib), 300) << c.bits;
    }

    // At the first stored rows it searches 45 rows deep at 8 bits and 60 at 24, against 20.
    struct Depth {
        int bits;
        int (*crop)(int, int, void*, int);
        int removed;
    };
    for (const Depth& d : {Depth{8, DIBCrop, 20}, Depth{8, DIBCropQD650M, 45}, Depth{24, DIBCropQD650M, 60}}) {
        Bytes dib = Dib(1000, 600, d.bits, [](int, int line) { return 600 - 1 - line < 70 ? 20 : 150; });
        ASSERT_EQ(d.crop(1, 64, dib.data(), 1), 0);
        EXPECT_EQ(Height(dib), 600 - d.removed) << d.bits;
        EXPECT_EQ(Width(dib), 1000) << d.bits;
    }

    // Four bits are left as they are; the rear follows the QD650M front, not the other crop's.
    Bytes four = Dib(800, 300, 4, [](int x, int) { return x < 60 ? 1 : 12; });
    const Bytes four0 = four;
    EXPECT_EQ(DIBCropQD650M(1, 64, four.data(), 1), 0);
    EXPECT_EQ(four, four0);

    Bytes front = Track(1700, 700, 50, 1650, 0, 700);
    ASSERT_EQ(DIBCropQD650M(1, 64, front.data(), 1), 0);
    Bytes other = Track(1700, 700, 100, 1400, 0, 700);
    ASSERT_EQ(DIBCrop(1, 64, other.data(), 1), 0);
    Bytes rear = Track(1700, 700, 25, 1675, 0, 700);
    ASSERT_EQ(DIBCropQD650M(1, 64, rear.data(), 0), 0);
    EXPECT_EQ(Width(rear), Width(front));
    EXPECT_EQ(DIBCropQD650M(1, 64, nullptr, 0), -105);
}

} // namespace
} // namespace brenmar::converttest

namespace brenmar::converttest {
namespace {

std::vector<std::string> gTraced;
int Traced(uint64_t text) {
    gTraced.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}
bool WasTraced(const std::string& line) {
    for (const std::string& t : gTraced)
        if (t.size() >= line.size() && t.compare(t.size() - line.size(), line.size(), line) == 0)
            return true;
    return false;
}

TEST_F(DibTest, TheQD650MCropTracesItsEdgesAndItsBoxBeforeAndAfterTheMargins) {
    gTraced.clear();
    const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, Traced}};
    brm::test::SetCallbackRows(rows, 1);
    Bytes dib = Dib(800, 300, 8, [](int x, int) { return x < 60 ? (x == 10 ? 200 : 20) : 120; });
    ASSERT_EQ(DIBCropQD650M(1, 64, dib.data(), 1), 0);
    brm::test::SetCallbackRows(nullptr, 0);
    EXPECT_TRUE(WasTraced("QD650M DIBCrop8 Image 800,300, T 64"));
    // The stray pixel on the first sample row (25): the values before, at and after position 11.
    EXPECT_TRUE(WasTraced(
        "DIBCompQD650M LEFT EDGE iLeft = 800, x0 = 11, y0 = 25, iCropThreshold = 64, Bytes =200 20 20"));
    EXPECT_TRUE(WasTraced(
        "DIBCompQD650M RIGHT EDGE iRight = 0, x0 = 798, y0 = 25,  iCropThreshold = 64, Bytes =120 120 120"));
    EXPECT_TRUE(WasTraced("QD650M DIBCrop8(61,1,798,298), Image 800,300, T 64"));
    EXPECT_TRUE(WasTraced("QD650M DIBCrop8(61,0,800,300), Image 800,300, T 64"));
    EXPECT_TRUE(WasTraced("DIBCrop Done"));
}

} // namespace
} // namespace brenmar::converttest
