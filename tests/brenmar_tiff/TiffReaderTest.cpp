// The func-family TIFF reader and the LZW strip decoder against libtiff's own files and decoding.
#include "TiffTestSupport.h"

#include <cmath>
#include <jpeglib.h>

namespace brenmar::tifftest {
namespace {

// The JPEG decoder's reference: libjpeg's fast integer transform without fancy upsampling.
Bytes JpegReference(const Bytes& stream) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    Bytes out(static_cast<size_t>(d.output_width) * d.output_height * d.output_components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW p = out.data() + static_cast<size_t>(d.output_scanline) * d.output_width * d.output_components;
        jpeg_read_scanlines(&d, &p, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

Bytes RawStrip(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return {};
    Bytes raw(static_cast<size_t>(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(t);
    return raw;
}

class TiffReaderTest : public TiffTest {
protected:
    // Writes the file with libtiff, decodes it with ours, and gives both pixel sets.
    struct Pair {
        Bytes ours, theirs;
        FuncDecode f;
    };
    Pair Decode(const TiffSpec& s, const FuncOptions& o, const std::string& name = "image.tif") {
        Pair p;
        const std::string path = Path(name);
        EXPECT_TRUE(WriteImageTiff(path, MakePixels(s.width, s.height, s.samples), s));
        p.theirs = LibtiffPixels(path);
        p.f = DecodeTiff(ReadFile(path), o);
        p.ours = p.f.out.pixels;
        return p;
    }
};

struct StoredCase {
    uint16_t compression;
    uint32_t rowsPerStrip;
    int samples;
};

TEST_F(TiffReaderTest, UncompressedAndPackBitsDecodeAsLibtiffInBothByteOrders) {
    const StoredCase cases[] = {
        {COMPRESSION_NONE, 1, 1},       {COMPRESSION_NONE, 16, 1},      {COMPRESSION_NONE, 0, 1},
        {COMPRESSION_PACKBITS, 1, 1},   {COMPRESSION_PACKBITS, 16, 1},  {COMPRESSION_PACKBITS, 0, 1},
        {COMPRESSION_NONE, 1, 3},       {COMPRESSION_NONE, 16, 3},      {COMPRESSION_NONE, 0, 3},
        {COMPRESSION_PACKBITS, 1, 3},   {COMPRESSION_PACKBITS, 16, 3},  {COMPRESSION_PACKBITS, 0, 3},
    };
    for (const StoredCase& c : cases)
        for (bool big : {false, true}) {
            TiffSpec s;
            s.width = 203;
            s.height = 57;
            s.samples = c.samples;
            s.compression = c.compression;
            s.rowsPerStrip = c.rowsPerStrip;
            s.bigEndian = big;
            const Pair p = Decode(s, FuncOptions{});
            SCOPED_TRACE(testing::Message() << "compression " << c.compression << " rows " << c.rowsPerStrip
                                            << " samples " << c.samples << (big ? " MM" : " II"));
            ASSERT_EQ(p.f.init, 0) << p.f.error;
            EXPECT_EQ(p.f.format, "TIFF");
            ASSERT_EQ(p.f.decode, 0) << p.f.error;
            EXPECT_EQ(p.f.out.lines, s.height);
            EXPECT_TRUE(p.ours == p.theirs);
        }
}

TEST_F(TiffReaderTest, WindowsDeliverExactlyTheirLinesAndColumns) {
    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS})
        for (int samples : {1, 3}) {
            TiffSpec s;
            s.width = 120;
            s.height = 50;
            s.samples = samples;
            s.compression = compression;
            s.rowsPerStrip = 7;
            FuncOptions o;
            o.top = 5;
            o.left = 3;
            o.width = 100;
            o.height = 30;
            const Pair p = Decode(s, o);
            ASSERT_EQ(p.f.decode, 0) << p.f.error;
            Bytes expected;
            for (int y = 5; y < 35; ++y)
                expected.insert(expected.end(), p.theirs.begin() + (y * 120 + 3) * samples,
                                p.theirs.begin() + (y * 120 + 103) * samples);
            EXPECT_TRUE(p.ours == expected) << compression << " " << samples;
            // A width and height of 0 reach the image's right and bottom edges.
            o.width = o.height = 0;
            const Pair q = Decode(s, o, "edge.tif");
            ASSERT_EQ(q.f.decode, 0);
            EXPECT_EQ(q.f.out.lines, 45);
            EXPECT_EQ(q.ours.size(), static_cast<size_t>(45 * 117 * samples));
        }
}

TEST_F(TiffReaderTest, ColourIsDeliveredAsRgbBgrOrQuantisedIndices) {
    TiffSpec s;
    s.width = 40;
    s.height = 20;
    s.samples = 3;
    FuncOptions o;
    o.outputColor = 4;
    const Pair bgr = Decode(s, o);
    ASSERT_EQ(bgr.f.decode, 0);
    Bytes swapped = bgr.theirs;
    for (size_t i = 0; i < swapped.size(); i += 3)
        std::swap(swapped[i], swapped[i + 2]);
    EXPECT_TRUE(bgr.ours == swapped);
    for (int colour : {0, 1}) {
        o.outputColor = colour;
        const Pair q = Decode(s, o, "q.tif");
        ASSERT_EQ(q.f.decode, 0) << q.f.error;
        EXPECT_EQ(q.ours.size(), static_cast<size_t>(40 * 20)) << colour;
    }
}

TEST_F(TiffReaderTest, LzwAndJpegStripsDecode) {
    // LZW: long runs (linked strings), detail (the width changes and Clears of a long strip).
    TiffSpec lzw;
    lzw.width = 701;
    lzw.height = 90;
    lzw.compression = COMPRESSION_LZW;
    for (bool big : {false, true}) {
        lzw.bigEndian = big;
        const Pair p = Decode(lzw, FuncOptions{});
        ASSERT_EQ(p.f.init, 0) << p.f.error;
        EXPECT_EQ(p.f.format, "LZW");
        ASSERT_EQ(p.f.decode, 0) << p.f.error;
        EXPECT_TRUE(p.ours == p.theirs);
    }
    // A window lower down still decodes the strip from its first line.
    FuncOptions window;
    window.top = 60;
    window.height = 25;
    window.left = 10;
    window.width = 600;
    const Pair w = Decode(lzw, window, "window.tif");
    ASSERT_EQ(w.f.decode, 0) << w.f.error;
    Bytes expected;
    for (int y = 60; y < 85; ++y)
        expected.insert(expected.end(), w.theirs.begin() + y * 701 + 10, w.theirs.begin() + y * 701 + 610);
    EXPECT_TRUE(w.ours == expected);

    // Colour JPEG with its tables in the strip, within the JPEG decoder's bound of its reference.
    TiffSpec jpeg;
    jpeg.width = 96;
    jpeg.height = 64;
    jpeg.samples = 3;
    jpeg.compression = COMPRESSION_JPEG;
    for (bool big : {false, true}) {
        jpeg.bigEndian = big;
        const Pair j = Decode(jpeg, FuncOptions{}, "jpeg.tif");
        ASSERT_GE(j.f.init, 0) << j.f.error;
        EXPECT_EQ(j.f.format, "JPEG");
        ASSERT_EQ(j.f.decode, 0) << j.f.error;
        const Bytes reference = JpegReference(RawStrip(Path("jpeg.tif")));
        ASSERT_EQ(j.ours.size(), reference.size());
        int worst = 0;
        for (size_t i = 0; i < j.ours.size(); ++i)
            worst = std::max(worst, std::abs(int(j.ours[i]) - int(reference[i])));
        EXPECT_LE(worst, 4);
    }
}

TEST_F(TiffReaderTest, GreyJpegStripOfCompression6Decodes) {
    const Bytes stream = JpegStream(80, 48, 1, 200);
    FuncOptions grey;
    grey.outputColor = 1;
    const FuncDecode f = DecodeTiff(HandBuiltTiff(80, 48, 6, stream), grey);
    ASSERT_GE(f.init, 0) << f.error;
    EXPECT_EQ(f.format, "JPEG");
    ASSERT_EQ(f.decode, 0) << f.error;
    const Bytes reference = JpegReference(stream);
    ASSERT_EQ(f.out.pixels.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        worst = std::max(worst, std::abs(int(f.out.pixels[i]) - int(reference[i])));
    EXPECT_LE(worst, 3);
    // Compression 7 is taken for colour only.
    EXPECT_EQ(DecodeTiff(HandBuiltTiff(80, 48, 7, stream), FuncOptions{}).error, 71);
}

TEST_F(TiffReaderTest, UnsupportedKindsAreRefusedWith71) {
    struct Refused {
        const char* what;
        TiffSpec spec;
        bool palette;
    };
    TiffSpec lzwStrips;
    lzwStrips.compression = COMPRESSION_LZW;
    lzwStrips.rowsPerStrip = 8;
    TiffSpec jpegStrips;
    jpegStrips.compression = COMPRESSION_JPEG;
    jpegStrips.samples = 3;
    jpegStrips.rowsPerStrip = 16;
    TiffSpec deflate;
    deflate.samples = 3;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    TiffSpec grey;
    for (const Refused& r : {Refused{"LZW in strips", lzwStrips, true}, Refused{"JPEG in strips", jpegStrips, true},
                             Refused{"Deflate", deflate, true}, Refused{"grey without palette", grey, false}}) {
        const std::string path = Path("refused.tif");
        ASSERT_TRUE(WriteImageTiff(path, MakePixels(r.spec.width, r.spec.height, r.spec.samples), r.spec));
        FuncOptions o;
        o.palette = r.palette;
        const FuncDecode f = DecodeTiff(ReadFile(path), o);
        EXPECT_EQ(f.init, -1) << r.what;
        EXPECT_EQ(f.error, 71) << r.what;
    }
    // A bitonal CCITT page belongs to the strip decoder.
    const std::string path = Path("g4.tif");
    ASSERT_TRUE(WriteBitonalTiff(path, test::Make(test::Content::Text, 64, 40), Bitonal{}));
    const FuncDecode f = DecodeTiff(ReadFile(path), FuncOptions{});
    EXPECT_EQ(f.error, 71);
}

TEST_F(TiffReaderTest, PagesAndDirectoriesAreFollowedOrRefused) {
    const std::string path = Path("one.tif");
    TiffSpec s;
    ASSERT_TRUE(WriteImageTiff(path, MakePixels(s.width, s.height, 1), s));
    const Bytes file = ReadFile(path);
    FuncOptions o;
    o.page = 1; // pages are counted from 0: a one-page file has no page 1
    EXPECT_EQ(DecodeTiff(file, o).error, 68);
    // Version other than 42.
    Bytes other = file;
    Put16(other, 2, 43);
    EXPECT_EQ(DecodeTiff(other, FuncOptions{}).error, 67);
    // A directory whose entries run past the data read.
    Bytes cut = file;
    const uint32_t ifd = cut[4] | cut[5] << 8 | cut[6] << 16 | uint32_t(cut[7]) << 24;
    cut.resize(ifd + 2 + 12 * 3);
    EXPECT_EQ(DecodeTiff(cut, FuncOptions{}).error, 4);
    // An entry type outside 1 to 12 is recorded and the probe goes on.
    Bytes typed = file;
    Put16(typed, ifd + 2 + 12 * 4 + 2, 13);
    const FuncDecode f = DecodeTiff(typed, FuncOptions{});
    EXPECT_EQ(f.init, 0);
}

// Directory forms: a RowsPerStrip of all ones keeps its low 16 bits; BitsPerSample stored at an
// offset counts every sample; an old-style JPEG start replaces a strip offset that is no stream.
TEST_F(TiffReaderTest, RowsPerStripBitsPerSampleAndTheOldJpegStart) {
    const int width = 40, height = 30;
    const size_t rowsEntry = 10 + 12 * 6, bitsEntry = 10 + 12 * 2;
    const Bytes grey = MakePixels(width, height, 1);
    Bytes oneStrip = HandBuiltTiff(width, height, 1, grey);
    Put32(oneStrip, rowsEntry + 8, 0xFFFFFFFFu);
    FuncDecode f = DecodeTiff(oneStrip, FuncOptions{});
    ASSERT_EQ(f.decode, 0) << f.error;
    EXPECT_EQ(f.record.wTiffRowsPerStrip, 65535);
    EXPECT_TRUE(f.out.pixels == grey);
    Bytes lzw = HandBuiltTiff(width, height, 5, LzwEncode(grey));
    Put32(lzw, rowsEntry + 8, 0xFFFFFFFFu);
    f = DecodeTiff(lzw, FuncOptions{});
    EXPECT_EQ(f.init, -1);
    EXPECT_EQ(f.error, 71);

    // Three samples of 8 bits at an offset: 24 bits; of 16 bits: 48, refused.
    const Bytes rgb = MakePixels(width, height, 3);
    for (const uint16_t sample : {uint16_t{8}, uint16_t{16}}) {
        Bytes colour = HandBuiltTiff(width, height, 1, rgb);
        const size_t at = colour.size();
        for (int i = 0; i < 3; ++i)
            colour.insert(colour.end(), {static_cast<uint8_t>(sample), 0});
        Put32(colour, bitsEntry + 4, 3);
        Put32(colour, bitsEntry + 8, static_cast<uint32_t>(at));
        f = DecodeTiff(colour, FuncOptions{});
        if (sample == 8) {
            ASSERT_EQ(f.decode, 0) << f.error;
            EXPECT_EQ(f.record.wBitsPerPixel, 24);
            EXPECT_TRUE(f.out.pixels == rgb);
        } else {
            EXPECT_EQ(f.record.wBitsPerPixel, 48);
            EXPECT_EQ(f.error, 71);
        }
    }

    // The strip offset points at table data; JPEGInterchangeFormat at the stream's start.
    const Bytes stream = JpegStream(80, 48, 1, 200);
    Bytes junk(16, 0x11);
    junk.insert(junk.end(), stream.begin(), stream.end());
    Bytes old = HandBuiltTiff(80, 48, 6, junk);
    const size_t last = 10 + 12 * 7, stripAt = 8 + 2 + 12 * 8 + 4;
    Put16(old, last, 513);
    Put16(old, last + 2, 4);
    Put32(old, last + 8, static_cast<uint32_t>(stripAt + 16));
    FuncOptions o;
    o.outputColor = 1;
    f = DecodeTiff(old, o);
    ASSERT_GE(f.init, 0) << f.error;
    ASSERT_EQ(f.decode, 0) << f.error;
    const Bytes reference = JpegReference(stream);
    ASSERT_EQ(f.out.pixels.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        worst = std::max(worst, std::abs(int(f.out.pixels[i]) - int(reference[i])));
    EXPECT_LE(worst, 3);
}

// The record's sizes are 16-bit: a stored width or height beyond them is refused, never cut to
// its low bits and decoded as a narrower or shorter image.
TEST_F(TiffReaderTest, SizesBeyondTheRecordsSixteenBitsAreRefused) {
    const int width = 13, height = 7;
    const size_t widthEntry = 10, heightEntry = 10 + 12;
    const Bytes grey = MakePixels(width, height, 1);
    struct Case {
        const char* what;
        size_t entry;
        uint32_t value;
        uint16_t compression;
        bool refused;
    };
    const Case cases[] = {
        {"stored size", widthEntry, width, 1, false},
        {"width 65536 + 13", widthEntry, 65536 + width, 1, true},
        {"width 65537", widthEntry, 65537, 1, true},
        {"height 65536 + 7", heightEntry, 65536 + height, 1, true},
        {"height 65537", heightEntry, 65537, 32773, true},
        {"LZW width 65536 + 13", widthEntry, 65536 + width, 5, true},
        {"width of all ones", widthEntry, 0xFFFFFFFFu, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes strip = grey;
        if (c.compression == 5)
            strip = LzwEncode(grey);
        else if (c.compression == 32773) {
            strip.clear();
            for (int y = 0; y < height; ++y) {
                strip.push_back(width - 1);
                strip.insert(strip.end(), grey.begin() + y * width, grey.begin() + (y + 1) * width);
            }
        }
        Bytes file = HandBuiltTiff(width, height, c.compression, strip);
        Put32(file, c.entry + 8, c.value);
        if (c.entry == heightEntry)
            Put32(file, 10 + 12 * 6 + 8, c.value); // RowsPerStrip follows the height: one strip
        FuncOptions o;
        o.outputColor = 0;
        const FuncDecode f = DecodeTiff(file, o);
        if (!c.refused) {
            ASSERT_EQ(f.decode, 0) << f.error;
            EXPECT_TRUE(f.out.pixels == grey);
            continue;
        }
        EXPECT_EQ(f.init, -1) << f.record.wWidth << " x " << f.record.wHeight << ", decode " << f.decode;
        EXPECT_EQ(f.error, 71);
    }
}

// BitsPerSample inside the entry holds one value a sample, as it does at an offset: each sample
// counts, so that a two-sample line is never read as a grey line of half its length.
TEST_F(TiffReaderTest, BitsPerSampleInsideTheEntryCountsEverySample) {
    const int width = 11, height = 5;
    const size_t bitsEntry = 10 + 12 * 2;
    struct Case {
        const char* what;
        uint16_t type;
        uint32_t count;
        int samples;    // bytes a pixel in the strip
        int bits;       // depth taken, 0 = refused with 71
    };
    const Case cases[] = {
        {"one SHORT 8", 3, 1, 1, 8},
        {"one BYTE 8", 1, 1, 1, 8},
        {"two SHORTs 8, 8 (grey and alpha)", 3, 2, 2, 0},
        {"three BYTEs 8, 8, 8", 1, 3, 3, 24},
        {"two BYTEs 8, 8", 1, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes pixels = MakePixels(width, height, c.samples);
        Bytes file = HandBuiltTiff(width, height, 1, pixels);
        Put16(file, bitsEntry + 2, c.type);
        Put32(file, bitsEntry + 4, c.count);
        Put32(file, bitsEntry + 8, 0);
        for (uint32_t i = 0; i < c.count; ++i) {
            if (c.type == 3)
                Put16(file, bitsEntry + 8 + 2 * i, 8);
            else
                file[bitsEntry + 8 + i] = 8;
        }
        const FuncDecode f = DecodeTiff(file, FuncOptions{});
        if (c.bits == 0) {
            EXPECT_EQ(f.init, -1) << "taken as " << f.record.wBitsPerPixel << " bits";
            EXPECT_EQ(f.error, 71);
            continue;
        }
        EXPECT_EQ(f.record.wBitsPerPixel, c.bits);
        ASSERT_EQ(f.decode, 0) << f.error;
        EXPECT_TRUE(f.out.pixels == pixels);
    }
}

// Colour samples stored plane after plane are not the R, G, B pixels the line readers take: such a
// file is refused, never delivered as pixels made of one plane's bytes. A grey image has one plane.
TEST_F(TiffReaderTest, ColourStoredPlaneByPlaneIsRefused) {
    const int width = 11, height = 5;
    const size_t bitsEntry = 10 + 12 * 2, photometricEntry = 10 + 12 * 4;
    struct Case {
        int samples;
        uint16_t planar;
        bool refused;
    };
    for (const Case& c : {Case{3, 1, false}, Case{3, 2, true}, Case{1, 2, false}, Case{1, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, planar configuration " << c.planar);
        const Bytes pixels = MakePixels(width, height, c.samples);
        Bytes strip = pixels;
        if (c.planar == 2)
            for (int k = 0; k < c.samples; ++k)
                for (int i = 0; i < width * height; ++i)
                    strip[size_t(k) * width * height + i] = pixels[size_t(i) * c.samples + k];
        Bytes file = HandBuiltTiff(width, height, 1, strip);
        Put16(file, bitsEntry + 2, 1);
        Put32(file, bitsEntry + 4, uint32_t(c.samples));
        Put32(file, bitsEntry + 8, c.samples == 3 ? 0x080808u : 8u);
        // PlanarConfiguration in place of PhotometricInterpretation.
        Put16(file, photometricEntry, 284);
        Put16(file, photometricEntry + 2, 3);
        Put32(file, photometricEntry + 8, c.planar);
        const FuncDecode f = DecodeTiff(file, FuncOptions{});
        if (c.refused) {
            EXPECT_EQ(f.init, -1) << "decode " << f.decode;
            EXPECT_EQ(f.error, 71);
            continue;
        }
        ASSERT_EQ(f.decode, 0) << f.error;
        EXPECT_TRUE(f.out.pixels == pixels);
    }
}

TEST_F(TiffReaderTest, HandBuiltLzwStripsDecodeOrFailCleanly) {
    // One grey value for a long stretch (chains of linked entries, the KwKwK case), then detail
    // long enough for every width change and a Clear in the middle.
    const int width = 256, height = 80;
    Bytes pixels(static_cast<size_t>(width) * height, 77);
    std::mt19937 rng(3);
    for (size_t i = pixels.size() / 4; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(rng() % 200);
    const Bytes strip = LzwEncode(pixels);
    const FuncDecode whole = DecodeTiff(HandBuiltTiff(width, height, 5, strip), FuncOptions{});
    ASSERT_EQ(whole.decode, 0) << whole.error;
    EXPECT_TRUE(whole.out.pixels == pixels);
    // Strings of thousands of bytes: chains of hundreds of pieces.
    const int wide = 2000, tall = 1200;
    Bytes flat(static_cast<size_t>(wide) * tall, 140);
    flat[flat.size() / 2] = 3;
    const FuncDecode deep = DecodeTiff(HandBuiltTiff(wide, tall, 5, LzwEncode(flat)), FuncOptions{});
    ASSERT_EQ(deep.decode, 0) << deep.error;
    EXPECT_TRUE(deep.out.pixels == flat);
    // Ended early by the end code, or by the end of the input: complete lines, then a failure.
    const Bytes part(pixels.begin(), pixels.begin() + width * 30 + 17);
    const FuncDecode early = DecodeTiff(HandBuiltTiff(width, height, 5, LzwEncode(part)), FuncOptions{});
    EXPECT_EQ(early.decode, -1);
    EXPECT_EQ(early.record.iError, 9);
    EXPECT_EQ(early.out.lines, 30);
    EXPECT_TRUE(std::equal(early.out.pixels.begin(), early.out.pixels.end(), pixels.begin()));
    const FuncDecode cut = DecodeTiff(HandBuiltTiff(width, height, 5, LzwEncode(part, false)), FuncOptions{});
    EXPECT_EQ(cut.decode, -1);
    EXPECT_EQ(cut.record.iError, 4);
    // A code beyond the table.
    Bytes bad = strip;
    bad[1] = 0xFF;
    bad[2] = 0xFF;
    EXPECT_EQ(DecodeTiff(HandBuiltTiff(width, height, 5, bad), FuncOptions{}).decode, -1);
}

TEST_F(TiffReaderTest, LzwRefusesOtherDepthsAndAMissingPalette) {
    TiffSpec s;
    s.width = 300;
    s.height = 60;
    s.compression = COMPRESSION_LZW;
    const std::string path = Path("lzw.tif");
    // A 24-bit LZW image and a missing palette.
    TiffSpec colour = s;
    colour.samples = 3;
    ASSERT_TRUE(WriteImageTiff(path, MakePixels(s.width, s.height, 3), colour));
    EXPECT_EQ(DecodeTiff(ReadFile(path), FuncOptions{}).error, 13);
    ASSERT_TRUE(WriteImageTiff(path, MakePixels(s.width, s.height, 1), s));
    FuncOptions none;
    none.palette = false;
    EXPECT_EQ(DecodeTiff(ReadFile(path), none).error, 6);
}

} // namespace
} // namespace brenmar::tifftest
