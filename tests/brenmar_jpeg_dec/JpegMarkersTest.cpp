// The JPEG decoder's header pass, segment checks, comment collection and refusals, and the
// palette quantiser's tables, through the exports of libBRMAPI.so.

#include "JpegDecSupport.h"

#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace jpegtest;

namespace {

class JpegMarkers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Library::Get().Ready()) << dlerror(); }
};

// The byte offset of the first segment with this marker code.
size_t Segment(const std::vector<uint8_t>& s, uint8_t code) {
    size_t i = 2;
    while (i + 4 <= s.size() && s[i] == 0xFF) {
        if (s[i + 1] == code)
            return i;
        i += 2 + ((s[i + 2] << 8) | s[i + 3]);
    }
    return std::string::npos;
}

TEST_F(JpegMarkers, TheHeaderPassReadsTheFrameAndTheResolution) {
    const Image im = MakeImage(40, 24, 3);
    const Decoded cm = Decode(Encode(im, {.densityUnit = 2, .xDensity = 118, .yDensity = 118}));
    EXPECT_EQ(cm.initResult, 1);
    EXPECT_EQ(cm.header.wResolution, 299);
    EXPECT_STREQ(cm.header.szFormat, "JPEG");
    EXPECT_EQ(cm.header.wBitsPerPixel, 24);
    EXPECT_EQ(cm.header.bFrameComponents, 3);
    const Decoded dpi = Decode(Encode(im, {.densityUnit = 1, .xDensity = 300}));
    EXPECT_EQ(dpi.header.wResolution, 300);
    // A fill byte before a marker.
    std::vector<uint8_t> filled = Encode(MakeImage(16, 16, 1), {});
    filled.insert(filled.begin() + 2, 0xFF);
    const Decoded f = Decode(filled, {.outputColor = 1});
    EXPECT_EQ(f.initResult, 1);
    EXPECT_EQ(f.result, 0);
}

TEST_F(JpegMarkers, ALongAppZeroSegmentIsPassedOver) {
    std::vector<uint8_t> s = Encode(MakeImage(24, 16, 1), {});
    const size_t app0 = Segment(s, 0xE0);
    ASSERT_NE(app0, std::string::npos);
    // A JFIF segment with a 20000-byte thumbnail behind it: longer than the input buffer.
    std::vector<uint8_t> big(s.begin() + static_cast<long>(app0), s.begin() + static_cast<long>(app0) + 18);
    const int length = 16 + 20000;
    big[2] = static_cast<uint8_t>(length >> 8);
    big[3] = static_cast<uint8_t>(length & 0xFF);
    big.resize(2 + length, 0x5A);
    s.erase(s.begin() + static_cast<long>(app0), s.begin() + static_cast<long>(app0) + 18);
    s.insert(s.begin() + static_cast<long>(app0), big.begin(), big.end());
    const Decoded d = Decode(s, {.outputColor = 1});
    EXPECT_EQ(d.initResult, 1);
    EXPECT_EQ(d.header.wResolution, 300);
    EXPECT_EQ(d.result, 0) << d.error;
    EXPECT_EQ(d.out.image.height, 16);
}

TEST_F(JpegMarkers, UnsupportedFramesAreRefusedWithTwentyTwo) {
    const std::vector<uint8_t> s = Encode(MakeImage(24, 16, 3), {});
    const size_t sof = Segment(s, 0xC0);
    for (uint8_t kind : {0xC1, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF, 0xDE}) {
        std::vector<uint8_t> t = s;
        t[sof + 1] = kind;
        const Decoded d = Decode(t);
        EXPECT_EQ(d.initResult, -1) << int(kind);
        EXPECT_EQ(d.error, 22) << int(kind);
    }
    // A four-component frame from libjpeg-turbo.
    const Decoded cmyk = Decode(Encode(MakeImage(24, 16, 3), {.cmyk = true}));
    EXPECT_EQ(cmyk.error, 22);
    // Frame fields out of range: precision, size, components, sampling factors, table selector.
    struct Patch {
        size_t offset;
        uint8_t value;
    } patches[] = {{4, 12}, {5, 0}, {7, 0}, {9, 0}, {11, 0x50}, {11, 0x05}, {11, 0x01}, {12, 4}};
    for (const Patch& p : patches) {
        std::vector<uint8_t> t = s;
        t[sof + p.offset] = p.value;
        if (p.offset == 5)
            t[sof + 6] = 0;
        if (p.offset == 7)
            t[sof + 8] = 0;
        if (p.offset == 11 && p.value == 0x01)
            t[sof + 11] = 0x10, t[sof + 14] = 0x00; // H 1 but the next component's factors 0
        EXPECT_EQ(Decode(t).error, 22) << p.offset << " " << int(p.value);
    }
}

TEST_F(JpegMarkers, BadScanHeadersAreRefusedWithSixtyFour) {
    const std::vector<uint8_t> base = Encode(MakeImage(32, 32, 3), {});
    const std::vector<uint8_t> prog = Encode(MakeImage(32, 32, 3), {.progressive = true});
    auto patched = [](std::vector<uint8_t> s, size_t offset, uint8_t value) {
        s[FindMarker(s, 0xDA) + offset] = value;
        return s;
    };
    const size_t pb = 5 + 2 * 3; // Ss of the first (three-component DC) scan
    const std::vector<std::vector<uint8_t>> bad = {
        patched(base, 4, 0),                  // no component
        patched(base, 4, 4),                  // more than the frame has
        patched(base, 5 + 2, base[FindMarker(base, 0xDA) + 5]), // one component twice
        patched(base, pb, 1),                 // a baseline scan must cover 0..63
        patched(base, pb + 2, 0x01),          // nor approximate
        patched(prog, pb + 1, 5),             // a DC scan with Se > 0
        patched(prog, pb + 2, 0x21),          // Ah neither 0 nor Al + 1
        patched(prog, pb + 2, 0x09),          // Al above 8
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        const Decoded d = Decode(bad[i]);
        EXPECT_EQ(d.result, -1) << i;
        EXPECT_EQ(d.error, 64) << i;
    }
    // A second DC first scan for the same components.
    std::vector<uint8_t> twice = prog;
    const size_t sos = FindMarker(twice, 0xDA);
    const size_t second = FindMarker(twice, 0xDA, sos + 2);
    const size_t secondLength = (twice[second + 2] << 8) | twice[second + 3];
    // Replace the second scan (header and data) by a copy of the first one.
    const size_t firstEnd = FindMarker(twice, 0xC4, sos + 2) != std::string::npos &&
                                    FindMarker(twice, 0xC4, sos + 2) < second
                                ? FindMarker(twice, 0xC4, sos + 2)
                                : second;
    std::vector<uint8_t> firstScan(twice.begin() + static_cast<long>(sos), twice.begin() + static_cast<long>(firstEnd));
    (void)secondLength;
    twice.insert(twice.begin() + static_cast<long>(firstEnd), firstScan.begin(), firstScan.end());
    EXPECT_EQ(Decode(twice).error, 64);
}

TEST_F(JpegMarkers, HuffmanCountsAreCheckedBeforeTheValues) {
    const std::vector<uint8_t> s = Encode(MakeImage(32, 16, 1), {});
    const size_t dht = Segment(s, 0xC4);
    std::vector<uint8_t> t = s;
    t[dht + 5 + 15] = 250; // 16-bit codes: far more than 256 in all
    const Decoded d = Decode(t);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.error, 28);
    std::vector<uint8_t> cls = s;
    cls[dht + 4] = 0x20;
    EXPECT_EQ(Decode(cls).error, 30);
    // Two codes of length 1 and one more: no such code set.
    std::vector<uint8_t> over = s;
    over[dht + 5] = 3;
    EXPECT_EQ(Decode(over).result, -1);
}

TEST_F(JpegMarkers, QuantisationSegmentLengths) {
    const std::vector<uint8_t> s = Encode(MakeImage(32, 16, 3), {});
    // Both tables in one segment of length 132.
    const size_t first = Segment(s, 0xDB);
    std::vector<uint8_t> one(s.begin(), s.begin() + static_cast<long>(first));
    one.insert(one.end(), {0xFF, 0xDB, 0, 132});
    one.insert(one.end(), s.begin() + static_cast<long>(first) + 4, s.begin() + static_cast<long>(first) + 69);
    const size_t second = Segment(s, 0xDB) + 69;
    ASSERT_EQ(s[second + 1], 0xDB);
    one.insert(one.end(), s.begin() + static_cast<long>(second) + 4, s.begin() + static_cast<long>(second) + 69);
    one.insert(one.end(), s.begin() + static_cast<long>(second) + 69, s.end());
    EXPECT_EQ(Decode(one).result, 0);
    std::vector<uint8_t> shortened = one;
    shortened[first + 3] = 131;
    shortened.erase(shortened.begin() + static_cast<long>(first) + 133);
    EXPECT_EQ(Decode(shortened).error, 32);
    std::vector<uint8_t> id = s;
    id[first + 4] = 0x04;
    EXPECT_EQ(Decode(id).error, 33);
}

TEST_F(JpegMarkers, OutOfOrderMarkers) {
    const std::vector<uint8_t> s = Encode(MakeImage(16, 16, 1), {});
    // EOI before any frame; a scan before any frame; a restart marker among the segments.
    std::vector<uint8_t> eoi = {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0};
    EXPECT_EQ(Decode(eoi).error, 21);
    std::vector<uint8_t> sos = s;
    const size_t at = Segment(sos, 0xC0);
    sos.insert(sos.begin() + static_cast<long>(at), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
    EXPECT_EQ(Decode(sos).error, 20);
    std::vector<uint8_t> rst = s;
    rst.insert(rst.begin() + 2, {0xFF, 0xD3});
    EXPECT_EQ(Decode(rst).error, 23);
    // A second frame header would change the size the header pass gave the client.
    std::vector<uint8_t> twoFrames = s;
    const size_t sofLength = (s[at + 2] << 8) | s[at + 3];
    std::vector<uint8_t> sof(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + 2 + sofLength));
    sof[7] = 0;
    sof[8] = 64; // 64 samples a line
    twoFrames.insert(twoFrames.begin() + static_cast<long>(at + 2 + sofLength), sof.begin(), sof.end());
    const Decoded two = Decode(twoFrames, {.outputColor = 1});
    EXPECT_EQ(two.initResult, 1);
    EXPECT_EQ(two.error, 22);
    // DNL is an unknown segment here, never a restart interval.
    std::vector<uint8_t> dnl = s;
    dnl.insert(dnl.begin() + static_cast<long>(at), {0xFF, 0xDC, 0, 4, 0, 1});
    const Decoded d = Decode(dnl, {.outputColor = 1});
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.header.wRestartInterval, 0);
}

TEST_F(JpegMarkers, ProgressiveStoreLimits) {
    // 256 x 256 MCUs is one too many for the 16-bit store index; 255 x 257 fits.
    const Decoded big = Decode(Encode(Image{2048, 2048, 1, std::vector<uint8_t>(2048 * 2048, 90)}, {.progressive = true}),
                               {.outputColor = 1, .height = 8});
    EXPECT_EQ(big.result, -1);
    EXPECT_EQ(big.error, 54);
    const Decoded fits = Decode(Encode(Image{2040, 2056, 1, std::vector<uint8_t>(2040 * 2056, 90)}, {.progressive = true}),
                                {.outputColor = 1, .height = 8});
    EXPECT_EQ(fits.result, 0) << fits.error;
    EXPECT_EQ(fits.out.image.height, 8);
    EXPECT_EQ(fits.out.image.pixels[100], 90);
}

TEST_F(JpegMarkers, SixteenBitGeometryOverflowsAreRefused) {
    // Enlarging a 9000-pixel line by 8 does not fit the 16-bit plane width.
    const std::vector<uint8_t> wide = Encode(Image{9000, 8, 1, std::vector<uint8_t>(9000 * 8, 10)}, {});
    EXPECT_EQ(Decode(wide, {.outputColor = 1, .scale = 16384}).error, 8);
    EXPECT_EQ(Decode(wide, {.outputColor = 1, .scale = 16384, .scaleY = 2048}).error, 8);
    EXPECT_EQ(Decode(wide, {.outputColor = 1, .scale = 4096}).result, 0);
    // A frame 65535 wide with 2 x 2 sampling pads past 65535.
    std::vector<uint8_t> s = Encode(MakeImage(32, 16, 3), {.hSampling = 2, .vSampling = 2});
    const size_t sof = Segment(s, 0xC0);
    s[sof + 7] = 0xFF;
    s[sof + 8] = 0xFF;
    EXPECT_EQ(Decode(s).error, 8);
}

TEST_F(JpegMarkers, DamagedStreamsEndWithTheDecodersCodes) {
    const std::set<int> codes = {2, 3, 4, 8, 9, 14, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 32, 33, 34, 35, 36, 37, 39, 40, 54, 55, 64};
    const std::vector<uint8_t> streams[] = {
        Encode(MakeImage(48, 40, 3), {.hSampling = 2, .vSampling = 2, .restartInterval = 2}),
        Encode(MakeImage(48, 40, 3), {.separateScans = true}),
        Encode(MakeImage(48, 40, 3), {.progressive = true}),
        Encode(MakeImage(48, 40, 1), {.quality = 95, .restartInterval = 1, .progressive = true}),
    };
    uint32_t seed = 5;
    for (const auto& s : streams) {
        for (size_t cut = 3; cut < s.size(); cut += 7) {
            const Decoded d = Decode(std::vector<uint8_t>(s.begin(), s.begin() + static_cast<long>(cut)));
            if (d.result != 0) {
                EXPECT_TRUE(codes.count(d.error)) << "cut " << cut << " error " << d.error;
            }
        }
        for (int i = 0; i < 300; ++i) {
            std::vector<uint8_t> t = s;
            for (int k = 0; k < 3; ++k) {
                seed = seed * 1664525u + 1013904223u;
                t[2 + (seed >> 8) % (t.size() - 2)] ^= static_cast<uint8_t>(1u << ((seed >> 4) & 7));
            }
            const Decoded d = Decode(t, {.outputColor = static_cast<int>(seed % 5), .quantize = static_cast<int>(seed >> 3) % 3,
                                         .palette = true});
            if (d.result != 0) {
                EXPECT_TRUE(codes.count(d.error)) << "flip " << i << " error " << d.error;
            }
        }
    }
}

TEST_F(JpegMarkers, CommentsAreCollectedIntoTheCallersBuffer) {
    Library& lib = Library::Get();
    const std::vector<uint8_t> s = Encode(MakeImage(16, 16, 1), {.comments = {"abc", "de"}});
    auto read = [&](int size, uint16_t* dropped, std::string* text) {
        DecompStruct r;
        lib.initStruct(&r);
        r.pbMemory = const_cast<uint8_t*>(s.data());
        r.lInputSize = static_cast<int64_t>(s.size());
        std::vector<char> buffer(static_cast<size_t>(size) + 1, 'x');
        const int n = lib.readComments(&r, buffer.data(), size, dropped);
        text->assign(buffer.data(), static_cast<size_t>(size));
        EXPECT_EQ(r.pbInput, nullptr);
        EXPECT_EQ(buffer[static_cast<size_t>(size)], 'x'); // nothing past the buffer
        return n;
    };
    uint16_t dropped = 99;
    std::string text;
    EXPECT_EQ(read(16, &dropped, &text), 2);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(text.substr(0, 7), std::string("abc\0de\0", 7));
    EXPECT_EQ(read(5, &dropped, &text), 1);
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(text.substr(0, 4), std::string("abc\0", 4));
    EXPECT_EQ(read(0, &dropped, &text), 0);
    EXPECT_EQ(dropped, 5);
    // An empty comment after the buffer is full stores nothing, not even its zero byte.
    const std::vector<uint8_t> full = Encode(MakeImage(16, 16, 1), {.comments = {"abcd", ""}});
    DecompStruct f;
    lib.initStruct(&f);
    f.pbMemory = const_cast<uint8_t*>(full.data());
    f.lInputSize = static_cast<int64_t>(full.size());
    std::vector<char> exact(6, 'x');
    EXPECT_EQ(lib.readComments(&f, exact.data(), 5, &dropped), 1);
    EXPECT_EQ(exact[5], 'x');
    EXPECT_EQ(std::string(exact.data()), "abcd");
    // A long comment spanning buffer reads, into a small buffer.
    const std::string longText(40000, 'k');
    const std::vector<uint8_t> l = Encode(MakeImage(16, 16, 1), {.comments = {longText.substr(0, 30000), "z"}});
    DecompStruct r;
    lib.initStruct(&r);
    r.pbMemory = const_cast<uint8_t*>(l.data());
    r.lInputSize = static_cast<int64_t>(l.size());
    char small[10];
    EXPECT_EQ(lib.readComments(&r, small, 10, &dropped), 1);
    EXPECT_EQ(std::string(small), "kkkkkkkkk");
    EXPECT_EQ(dropped, 30000 - 9 + 1);
}

TEST_F(JpegMarkers, QuantiserTables) {
    Library& lib = Library::Get();
    EXPECT_EQ(lib.largestInput(0, 5), 26);
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(lib.outputValue(j, 5), 51 * j);
    uint16_t three = 3;
    int16_t colors = 256;
    std::vector<uint8_t> palette(768);
    EXPECT_EQ(lib.selectPalette(&three, &colors, nullptr, palette.data()), 1);
    EXPECT_EQ(colors, 216);
    EXPECT_EQ(palette[3 * 215], 255);
    EXPECT_EQ(palette[3 * 36], 51); // levels (1, 0, 0)
    colors = 8;
    EXPECT_EQ(lib.selectPalette(&three, &colors, nullptr, palette.data()), 1);
    EXPECT_EQ(colors, 8);
    colors = 7;
    EXPECT_EQ(lib.selectPalette(&three, &colors, nullptr, palette.data()), -1);
    EXPECT_EQ(lib.error(), 31);
    uint16_t one = 1;
    colors = 16;
    EXPECT_EQ(lib.selectPaletteGray(&one, &colors, nullptr, palette.data()), 1);
    EXPECT_EQ(palette[3 * 2], 34);
    // A grey wish above 256 stops at 256: the palette buffer holds 256 entries.
    std::vector<uint8_t> guarded(769, 0xEE);
    colors = 1000;
    EXPECT_EQ(lib.selectPaletteGray(&one, &colors, nullptr, guarded.data()), 1);
    EXPECT_EQ(colors, 256);
    EXPECT_EQ(guarded[768], 0xEE);

    // Nearest level: 26 maps to level 0, 27 to level 1; index 36 R + 6 G + B.
    ColorMap map{};
    map.wComponents = 3;
    map.wColors = 256;
    map.iWidth = 2;
    ASSERT_EQ(lib.initQuantize[0](&map), 0);
    uint8_t in[6] = {26, 27, 255, 255, 0, 130}, out[2];
    lib.quantize[0](&map, 1, in, out);
    EXPECT_EQ(out[0], 0 * 36 + 1 * 6 + 5);
    EXPECT_EQ(out[1], 5 * 36 + 0 + 3);
    lib.exitColorMap(&map);
    EXPECT_EQ(map.apbColorIndex[0], nullptr);

    // Ordered dither matrix rows for 6 levels and 2 levels.
    map = ColorMap{};
    map.wComponents = 3;
    map.wColors = 256;
    map.bKind = 1;
    map.iWidth = 8;
    ASSERT_EQ(lib.initQuantize[1](&map), 0);
    const int16_t six[16] = {277, 254, 271, 248, 242, 265, 236, 259, 268, 245, 274, 251, 233, 256, 239, 262};
    EXPECT_EQ(std::vector<int16_t>(map.apwDither[0], map.apwDither[0] + 16), std::vector<int16_t>(six, six + 16));
    // A flat value between two levels gives a 4 x 4 pattern that continues across bands.
    std::vector<uint8_t> flat(8 * 8 * 3, 40), whole(64), banded(64);
    lib.quantize[1](&map, 8, flat.data(), whole.data());
    map.wDitherRow = 0;
    lib.quantize[1](&map, 3, flat.data(), banded.data());
    lib.quantize[1](&map, 5, flat.data(), banded.data() + 24);
    EXPECT_EQ(whole, banded);
    EXPECT_NE(std::set<uint8_t>(whole.begin(), whole.end()).size(), 1u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(whole[i], whole[i + 32]);
    lib.exitColorMap(&map);
    map = ColorMap{};
    map.wComponents = 3;
    map.wColors = 8;
    map.bKind = 1;
    map.iWidth = 4;
    ASSERT_EQ(lib.initQuantize[1](&map), 0);
    EXPECT_EQ(std::vector<int16_t>(map.apwDither[0], map.apwDither[0] + 4), (std::vector<int16_t>{367, 248, 337, 218}));
    lib.exitColorMap(&map);

    // Floyd-Steinberg: a palette colour stays exact; every index is in the palette.
    map = ColorMap{};
    map.wComponents = 3;
    map.wColors = 256;
    map.bKind = 2;
    map.iWidth = 33;
    ASSERT_EQ(lib.initQuantize[2](&map), 0);
    std::vector<uint8_t> exact(33 * 5 * 3, 102), idx(33 * 5);
    lib.quantize[2](&map, 5, exact.data(), idx.data());
    EXPECT_EQ(std::set<uint8_t>(idx.begin(), idx.end()), std::set<uint8_t>{2 * 36 + 2 * 6 + 2});
    const Image noise = MakeImage(33, 40, 3, 9);
    std::vector<uint8_t> pix = noise.pixels, fs(33 * 40);
    lib.quantize[2](&map, 40, pix.data(), fs.data());
    for (uint8_t v : fs)
        ASSERT_LT(v, 216);
    // The diffusion keeps the mean colour.
    double mean = 0, meanOut = 0;
    std::vector<uint8_t> pal(768);
    colors = 256;
    lib.selectPalette(&three, &colors, nullptr, pal.data());
    for (int i = 0; i < 33 * 40; ++i) {
        mean += noise.pixels[i * 3];
        meanOut += pal[fs[i] * 3];
    }
    EXPECT_NEAR(mean / (33 * 40), meanOut / (33 * 40), 2.0);
    lib.exitColorMap(&map);

    // Grey with 256 colours maps each value to itself.
    map = ColorMap{};
    map.wComponents = 1;
    map.wColors = 256;
    map.iWidth = 256;
    ASSERT_EQ(lib.initQuantize[3](&map), 0);
    std::vector<uint8_t> ramp(256 * 3), g(256);
    for (int i = 0; i < 256; ++i)
        ramp[i * 3] = static_cast<uint8_t>(i);
    lib.quantize[3](&map, 1, ramp.data(), g.data());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(g[i], i);
    lib.exitColorMap(&map);
}

// Half-error diffusion: half of each component's error goes to the next pixel of the line, and the
// look-ups stay inside the index tables whatever kind the record was built for.
TEST_F(JpegMarkers, HalfErrorDiffusionCarriesHalfTheErrorToTheNextPixel) {
    Library& lib = Library::Get();
    const auto special = lib.Find<QuantizeFn>("funcQuantize3Special");
    ASSERT_NE(special, nullptr);
    struct Case {
        uint8_t kind;
        std::vector<uint8_t> grey; // one value for all three components, pixel by pixel
        std::vector<uint8_t> expected;
    };
    // 6 levels: 40 lies in level 1 (51), error (40 - 51) >> 1 = -6; 30 - 6 = 24 falls to level 0;
    // error 15 lifts 20 to level 1. 25 leaves error 12, so 255 is looked up at 267: still white.
    const Case cases[] = {
        {9, {40, 30, 20}, {43, 0, 43}},
        {9, {25, 255}, {0, 215}},
        {0, {25, 255}, {0, 215}},
        {0, {27, 0}, {43, 0}},
    };
    std::vector<uint8_t> palette(768);
    for (const Case& c : cases) {
        ColorMap map{};
        map.wComponents = 3;
        map.wColors = 256;
        map.bKind = c.kind;
        map.iWidth = static_cast<int32_t>(c.grey.size());
        map.pbPalette = palette.data();
        ASSERT_EQ(lib.initQuantize[0](&map), 0);
        std::vector<uint8_t> in, out(c.grey.size(), 0xEE);
        for (uint8_t v : c.grey)
            in.insert(in.end(), {v, v, v});
        EXPECT_EQ(special(&map, 1, in.data(), out.data()), 1);
        EXPECT_EQ(out, c.expected) << "kind " << int(c.kind) << ", first value " << int(c.grey[0]);
        lib.exitColorMap(&map);
    }
}

// The nearest-level grey quantiser reads a grey record's table from its first real entry whatever
// kind the record was built for (a reader passes its caller's dithering kind through, and kind 9
// builds no extended grey table).
TEST_F(JpegMarkers, NearestGreyLevelHoldsForEveryKindOfRecord) {
    Library& lib = Library::Get();
    const uint8_t values[] = {0, 9, 10, 26, 27, 128, 247, 248, 255};
    for (const uint8_t kind : {0, 1, 2, 3, 9})
        for (const int colors : {16, 256}) {
            ColorMap map{};
            map.wComponents = 1;
            map.wColors = static_cast<uint16_t>(colors);
            map.bKind = kind;
            map.iWidth = static_cast<int32_t>(std::size(values));
            ASSERT_EQ(lib.initQuantize[3](&map), 0);
            std::vector<uint8_t> in, out(std::size(values), 0xEE), expected;
            for (const uint8_t v : values) {
                in.insert(in.end(), {v, 0, 0});
                // 16 levels 17 apart: the largest input value of level j is 17 j + 9.
                expected.push_back(static_cast<uint8_t>(colors == 256 ? v : (v + 7) / 17));
            }
            EXPECT_EQ(lib.quantize[3](&map, 1, in.data(), out.data()), 1);
            EXPECT_EQ(out, expected) << "kind " << int(kind) << ", " << colors << " colours";
            lib.exitColorMap(&map);
        }
}

// A quantiser asked for no lines, or given a record of no pixels a line, writes nothing and answers
// the line count it was given.
TEST_F(JpegMarkers, QuantisersGivenNoPixelsWriteNothing) {
    Library& lib = Library::Get();
    struct Shape {
        int lines, width;
    };
    const Shape shapes[] = {{-1, 4}, {0, 4}, {-1, -3}, {1, -3}, {2, 0}, {INT32_MIN, 4}};
    // The three quantisers of a colour record, then those of a grey one.
    for (int q = 0; q < 6; ++q)
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(::testing::Message() << "quantiser " << q << ", " << shape.lines << " lines of "
                                              << shape.width);
            ColorMap map{};
            map.wComponents = q < 3 ? 3 : 1;
            map.wColors = 64;
            map.bKind = static_cast<uint8_t>(q % 3);
            map.iWidth = shape.width;
            std::vector<uint8_t> palette(768);
            map.pbPalette = palette.data();
            ASSERT_EQ(lib.initQuantize[q](&map), 0);
            std::vector<uint8_t> in(64, 100), out(64, 0xEE);
            EXPECT_EQ(lib.quantize[q](&map, shape.lines, in.data(), out.data()), shape.lines);
            EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
            lib.exitColorMap(&map);
        }
}

} // namespace

namespace {

using ConvertFn = int (*)(DecompStruct*, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint16_t, uint16_t,
                          uint16_t, uint16_t);
using InitColorFn = int (*)(DecompStruct*);

// The colour tables and converters, found through the exported selection tables.
TEST_F(JpegMarkers, ColourConversionSamples) {
    Library& lib = Library::Get();
    const auto* init = lib.Find<const InitColorFn*>("funcFInitYCbCrToRGB");
    const auto* initEnhanced = lib.Find<const InitColorFn*>("funcFEnhancedInitYCbCrToRGB");
    const auto* convert = lib.Find<const ConvertFn*>("funcFConvYCbCrToRGB");
    const auto* convertEnhanced = lib.Find<const ConvertFn*>("funcFEnhancedConvYCbCrToRGB");
    ASSERT_TRUE(init && initEnhanced && convert && convertEnhanced);
    DecompStruct r;
    lib.initStruct(&r);
    auto release = [&] {
        for (void*& t : r.psColorTable) {
            std::free(t);
            t = nullptr;
        }
    };
    ASSERT_EQ(init[9](&r), 0);
    auto pixel = [&](const ConvertFn* table, int index, uint8_t y, uint8_t cb, uint8_t cr) {
        uint8_t out[3] = {1, 2, 3};
        EXPECT_EQ(table[index](&r, &y, &cb, &cr, out, 0, 1, 1, 1), 0);
        return std::vector<int>{out[0], out[1], out[2]};
    };
    EXPECT_EQ(pixel(convert, 9, 100, 128, 128), (std::vector<int>{101, 100, 101}));
    EXPECT_EQ(pixel(convert, 9, 255, 128, 255)[0], 255);
    EXPECT_EQ(pixel(convert, 9, 0, 0, 128)[2], 0);
    // Y, Cr, Cb order: the second plane is Cr.
    EXPECT_EQ(pixel(convert, 12, 100, 255, 128), pixel(convert, 9, 100, 128, 255));
    // Grey: contrast 4096 on 200 is 255; brightness -255 on 100 is 0.
    r.wColorMultiply = 4096;
    EXPECT_EQ(pixel(convertEnhanced, 3, 200, 0, 0), (std::vector<int>{255, 255, 255}));
    r.wColorMultiply = 0;
    r.wColorAdd = -255;
    EXPECT_EQ(pixel(convertEnhanced, 3, 100, 0, 0)[0], 0);
    r.wColorAdd = 0;
    release();
    r.wColorAddRed = 300;
    EXPECT_EQ(initEnhanced[0](&r), -1);
    EXPECT_EQ(lib.error(), 72);
    r.wColorAddRed = 10;
    ASSERT_EQ(initEnhanced[0](&r), 0);
    EXPECT_EQ(pixel(convert, 0, 100, 128, 128)[0], 111);
    r.wColorMultiplyGreen = 5000;
    uint8_t y = 1, out[3];
    EXPECT_EQ(convertEnhanced[0](&r, &y, &y, &y, out, 0, 1, 1, 1), -1);
    EXPECT_EQ(lib.error(), 73);
    release();
    EXPECT_EQ(lib.Find<int (*)()>("funcHasMMX")(), 0);
    EXPECT_EQ(lib.Find<int (*)()>("funcGetCPUType")(), 3);
}

TEST_F(JpegMarkers, TraceLogsAppendInTheWorkingFolder) {
    Library& lib = Library::Get();
    auto logIn = lib.Find<int (*)(const char*)>("LogFileIn");
    auto logOut = lib.Find<int (*)(const char*)>("LogFileOut");
    ASSERT_TRUE(logIn && logOut);
    char folder[] = "/tmp/jpeglogs-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    EXPECT_EQ(logIn("one "), 0);
    EXPECT_EQ(logIn("two"), 0);
    EXPECT_EQ(logOut("out"), 0);
    FILE* f = std::fopen("dctin.log", "r");
    ASSERT_NE(f, nullptr);
    char text[32] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof(text) - 1, f), 7u);
    std::fclose(f);
    EXPECT_STREQ(text, "one two");
    struct stat st {};
    ASSERT_EQ(stat("dctout.log", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::remove("dctin.log");
    std::remove("dctout.log");
    ASSERT_EQ(chdir(previous), 0);
    rmdir(folder);
}

} // namespace
