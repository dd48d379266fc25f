// The JPEG encoders through the exports of libBRMAPI.so: streams against libjpeg-turbo at the same
// algorithm, the Korvi layout, the worked examples and the refusals.
#include "JpegEncSupport.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace jpegenc::test {
namespace {

class BrmJpegEncode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kSimdOff);
        s_lib = new Library(pellix_test_path("BrenmarJpegEncodeTests", "BRMAPI_LIBRARY"));
        ASSERT_TRUE(s_lib->loaded()) << dlerror();
        s_codec = new Codec(*s_lib);
        ASSERT_TRUE(s_codec->ok());
    }
    static void TearDownTestSuite() {
        delete s_codec;
        delete s_lib;
        s_codec = nullptr;
        s_lib = nullptr;
    }
    template <typename F> static F Find(const char* name) { return s_lib->find<F>(name); }
    static const Codec& codec() { return *s_codec; }

    static Encoded Ok(const Image& im, const EncodeOptions& o) {
        Encoded e = codec().Encode(im, o);
        EXPECT_EQ(e.init, 0) << "init error " << e.initError;
        EXPECT_EQ(e.band, 0) << "band error " << e.bandError;
        EXPECT_EQ(e.exit, 0) << "exit error " << e.exitError;
        return e;
    }

    // A cleared record for a memory block, the palette serving one-byte pixels.
    static void Prepare(CompStruct& r, std::vector<uint8_t>& block, std::vector<uint8_t>& palette,
                        const char* format, int width, int height, int bits) {
        codec().initStruct(&r);
        r.pbMemory = block.data();
        r.lMemorySize = static_cast<int64_t>(block.size());
        std::memcpy(r.szFormat, format, std::strlen(format) + 1);
        r.wWidth = static_cast<uint16_t>(width);
        r.wHeight = static_cast<uint16_t>(height);
        r.wBitsPerPixel = static_cast<int16_t>(bits);
        r.pbPalette = palette.data();
    }

    static inline Library* s_lib = nullptr;
    static inline Codec* s_codec = nullptr;
};

struct Size {
    int width, height;
    // Colour 4:2:0 only: the luminance blocks of an MCU that lie wholly outside the image.
    bool wholeBlocksOutside;
};
// 64 x 48 fills its MCUs; 333 x 217 cuts through blocks but fills every MCU with blocks that
// touch the image; 100 x 40 leaves a luminance block column and row wholly outside.
const Size kSizes[] = {{64, 48, false}, {333, 217, false}, {100, 40, true}};

TEST_F(BrmJpegEncode, BaselineStreamsEqualLibjpegTurbo) {
    for (const int channels : {1, 3})
        for (const Size& size : kSizes)
            for (const int quality : {5, 50, 75, 95}) {
                SCOPED_TRACE(testing::Message() << channels << " channels " << size.width << "x"
                                                << size.height << " q" << quality);
                const Image im = Scene(size.width, size.height, channels, 7);
                const Encoded ours = Ok(im, With(channels == 3 ? "JPEG" : "JPEGG", quality));
                const std::vector<uint8_t> theirs = LibjpegEncode(im, quality);
                ASSERT_FALSE(theirs.empty());
                if (channels == 1 || !size.wholeBlocksOutside) {
                    EXPECT_TRUE(ours.bytes == theirs);
                    continue;
                }
                // libjpeg-turbo codes a block wholly outside the image as a flat copy of its
                // neighbour's DC; ours codes the edge-repeated samples. The headers are equal,
                // the entropy data differ, and the decoded images are the same.
                EXPECT_NE(ours.bytes, theirs);
                const auto a = Markers(ours.bytes), b = Markers(theirs);
                ASSERT_EQ(Codes(a), Codes(b));
                const size_t sos = a.back().offset > 0 ? a[a.size() - 2].offset : 0;
                EXPECT_TRUE(std::equal(ours.bytes.begin(), ours.bytes.begin() + static_cast<ptrdiff_t>(sos),
                                       theirs.begin()));
                const Image da = LibjpegDecode(ours.bytes), db = LibjpegDecode(theirs);
                ASSERT_FALSE(da.pixels.empty());
                EXPECT_GE(Psnr(da, db), 40.0);
                EXPECT_TRUE(da.pixels == db.pixels);
            }
}

TEST_F(BrmJpegEncode, ProgressiveStreamsEqualLibjpegSimpleProgression) {
    for (const int channels : {1, 3})
        for (const Size& size : kSizes)
            for (const int quality : {50, 75, 95}) {
                SCOPED_TRACE(testing::Message() << channels << " channels " << size.width << "x"
                                                << size.height << " q" << quality);
                const Image im = Scene(size.width, size.height, channels, 3);
                const Encoded ours = Ok(im, With(channels == 3 ? "PROG" : "PROGG", quality));
                const std::vector<uint8_t> theirs = LibjpegEncode(im, quality, true);
                ASSERT_FALSE(theirs.empty());
                const auto codes = Codes(Markers(ours.bytes));
                EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xDA), channels == 3 ? 10 : 6);
                if (channels == 1 || !size.wholeBlocksOutside) {
                    EXPECT_TRUE(ours.bytes == theirs);
                    continue;
                }
                const Image da = LibjpegDecode(ours.bytes), db = LibjpegDecode(theirs);
                ASSERT_FALSE(da.pixels.empty());
                EXPECT_TRUE(da.pixels == db.pixels);
            }
}

// ---- Worked examples ----

TEST_F(BrmJpegEncode, ColourConversionGivesTheJfifValues) {
    auto initRgb = Find<int (*)(CompStruct*)>("funcInitRGBToYCbCr");
    auto exitRgb = Find<int (*)(CompStruct*)>("funcExitRGBToYCbCr");
    auto convert =
        Find<int (*)(CompStruct*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int, int, int, int)>(
            "funcConvertRGBToYCbCr");
    auto initPalette = Find<int (*)(CompStruct*)>("funcInitPaletteToYCbCr");
    auto exitPalette = Find<int (*)(CompStruct*)>("funcExitPaletteToYCbCr");
    ASSERT_TRUE(initRgb && exitRgb && convert && initPalette && exitPalette);
    CompStruct r;
    codec().initStruct(&r);
    ASSERT_EQ(initRgb(&r), 0);
    const uint8_t rgb[] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0};
    uint8_t y[6] = {}, cb[6] = {}, cr[6] = {};
    // Four pixels written one sample in, one sample of tail: a line of the buffer is 6 samples.
    EXPECT_EQ(convert(&r, rgb, y, cb, cr, 1, 4, 1, 1), 0);
    const int expected[4][3] = {{76, 85, 255}, {255, 128, 128}, {0, 128, 128}, {150, 44, 21}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(y[i + 1], expected[i][0]) << i;
        EXPECT_EQ(cb[i + 1], expected[i][1]) << i;
        EXPECT_EQ(cr[i + 1], expected[i][2]) << i;
    }
    EXPECT_EQ(y[0], 0);
    EXPECT_EQ(y[5], 0);
    exitRgb(&r);
    EXPECT_EQ(r.plRgbYccTables, nullptr);

    std::vector<uint8_t> palette(16 * 3, 200);
    r.pbPalette = palette.data();
    r.wPaletteEntries = 16;
    ASSERT_EQ(initPalette(&r), 0);
    const uint8_t* t = static_cast<const uint8_t*>(r.pbPaletteYcc);
    EXPECT_EQ(t[15], 200);
    EXPECT_EQ(t[256 + 15], 128);
    for (int i = 16; i < 256; ++i)
        ASSERT_TRUE(t[i] == 0 && t[256 + i] == 0 && t[512 + i] == 0) << i;
    exitPalette(&r);
    r.pbPalette = nullptr;
    EXPECT_EQ(initPalette(&r), -1);
    EXPECT_EQ(codec().error(), 51);
}

TEST_F(BrmJpegEncode, BlockStagesFollowTheirWorkedExamples) {
    auto cut =
        Find<int (*)(CompStruct*, const uint8_t*, int16_t*, int, int64_t, int, int)>("funcDownSampleH2V2");
    auto fdct = Find<int (*)(CompStruct*, int16_t*)>("funcJPEGFDCTFast");
    auto quant = Find<int (*)(CompStruct*, const uint16_t*, int16_t*)>("funcFDCTQuant");
    auto writeCode = Find<int (*)(uint32_t, int, uint32_t, int, uint8_t**, uint8_t*)>("funcWriteCode");
    auto flush = Find<int (*)(uint8_t**, uint8_t*)>("funcFlushBits");
    auto optimal = Find<int (*)(CompStruct*, void*, int64_t*)>("funcJPEGGenOptimalTable");
    auto scaling = Find<int (*)(int)>("funcJPEGQualityScaling");
    ASSERT_TRUE(cut && fdct && quant && writeCode && flush && optimal && scaling);

    // 2 x 2 sums of 510 give -1 on even columns (bias 1) and 0 on odd ones (bias 2).
    std::vector<uint8_t> lines(16 * 16);
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = (i % 2) ? 255 : 0;
    int16_t block[64];
    cut(nullptr, lines.data(), block, 16, 0, 1, 1);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], i % 2 ? 0 : -1) << i;

    // Pairs of 0 and 1 average to 0 with bias 0 and to 1 with bias 1, alternating along the row.
    auto cutH2V1 =
        Find<int (*)(CompStruct*, const uint8_t*, int16_t*, int, int64_t, int, int)>("funcDownSampleH2V1");
    auto cutH1V2 =
        Find<int (*)(CompStruct*, const uint8_t*, int16_t*, int, int64_t, int, int)>("funcDownSampleH1V2");
    auto cutHxVy =
        Find<int (*)(CompStruct*, const uint8_t*, int16_t*, int, int64_t, int, int)>("funcDownSampleHxVy");
    ASSERT_TRUE(cutH2V1 && cutH1V2 && cutHxVy);
    std::vector<uint8_t> columns(16 * 16), rows(16 * 16);
    for (size_t i = 0; i < columns.size(); ++i) {
        columns[i] = i % 2;
        rows[i] = (i / 16) % 2;
    }
    cutH2V1(nullptr, columns.data(), block, 16, 0, 1, 2);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], i % 2 ? -127 : -128) << i;
    cutH1V2(nullptr, rows.data(), block, 16, 0, 2, 1);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], i % 2 ? -127 : -128) << i;
    // The general cutter rounds the 2 x 2 mean: (2 + 2) / 4 = 1.
    CompStruct r;
    codec().initStruct(&r);
    r.wMaxHSampling = r.wMaxVSampling = 2;
    cutHxVy(&r, columns.data(), block, 16, 0, 1, 1);
    EXPECT_TRUE(std::all_of(block, block + 64, [](int16_t v) { return v == -127; }));

    // A flat block leaves only DC = 64 (v - 128); with quantiser 8 the divisor is 64.
    for (int16_t& v : block)
        v = 200 - 128;
    fdct(nullptr, block);
    EXPECT_EQ(block[0], 64 * 72);
    EXPECT_TRUE(std::all_of(block + 1, block + 64, [](int16_t v) { return v == 0; }));
    uint16_t divisors[64];
    std::fill(divisors, divisors + 64, 64);
    quant(nullptr, divisors, block);
    EXPECT_EQ(block[0], 72);
    std::fill(divisors, divisors + 64, 6);
    block[0] = -3;
    block[1] = 2;
    quant(nullptr, divisors, block);
    EXPECT_EQ(block[0], -1);
    EXPECT_EQ(block[1], 0);

    // A code that completes 0xFF is followed by 0x00; so is 1-bit padding that makes 0xFF.
    uint8_t out[8] = {};
    uint8_t* at = out;
    uint8_t free = 8;
    EXPECT_EQ(writeCode(0x3F, 6, 3, 2, &at, &free), 0);
    EXPECT_EQ(at - out, 2);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(writeCode(0, 0, 0, 0, &at, &free), -1);
    EXPECT_EQ(writeCode(0x7, 3, 0, 0, &at, &free), 0);
    flush(&at, &free);
    EXPECT_EQ(at - out, 4);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0x00);
    EXPECT_EQ(free, 8);

    // One counted symbol gets a 1-bit code; the reserved point is removed again.
    struct Table {
        uint8_t isAc, number, sent, ready, bits[16], values[256];
        uint16_t code[257], length[257];
        int64_t* freq;
    } table{};
    int64_t counts[257] = {};
    counts[0x42] = 9;
    optimal(nullptr, &table, counts);
    EXPECT_EQ(table.bits[0], 1);
    EXPECT_EQ(std::count(table.bits, table.bits + 16, 0), 15);
    EXPECT_EQ(table.values[0], 0x42);

    EXPECT_EQ(scaling(3), 1000);
    EXPECT_EQ(scaling(100), 10);
    EXPECT_EQ(scaling(50), 100);
    EXPECT_EQ(scaling(75), 50);
}

TEST_F(BrmJpegEncode, QualityScalesTheAnnexKTables) {
    // Tables K.1 and K.2 as T.81 lists them, in zig-zag order.
    const uint8_t k1[64] = {16, 11, 12,  14,  12,  10, 16, 14,  13,  14,  18,  17,  16, 19,  24,  40,
                            26, 24, 22,  22,  24,  49, 35, 37,  29,  40,  58,  51,  61, 60,  57,  51,
                            56, 55, 64,  72,  92,  78, 64, 68,  87,  69,  55,  56,  80, 109, 81,  87,
                            95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
    const uint8_t k2[64] = {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99,
                            99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                            99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                            99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    const Image im = Scene(32, 16, 3);
    auto dqt = [&](int quality) {
        const Encoded e = Ok(im, With("JPEG", quality));
        std::vector<std::vector<uint8_t>> tables;
        for (const Segment& m : Markers(e.bytes))
            if (m.code == 0xDB)
                tables.emplace_back(e.bytes.begin() + static_cast<ptrdiff_t>(m.offset) + 5,
                                    e.bytes.begin() + static_cast<ptrdiff_t>(m.offset) + 69);
        return tables;
    };
    const auto at50 = dqt(50);
    ASSERT_EQ(at50.size(), 2u);
    EXPECT_TRUE(std::equal(at50[0].begin(), at50[0].end(), k1));
    EXPECT_TRUE(std::equal(at50[1].begin(), at50[1].end(), k2));
    EXPECT_EQ(dqt(75)[0][0], 8);
    EXPECT_EQ(dqt(95)[0][0], 2);
    EXPECT_EQ(dqt(5)[0][0], 160);
    const auto at75 = dqt(75);
    for (const int q : {0, 4, 96, 200})
        EXPECT_EQ(dqt(q), at75) << q;
    for (const int q : {1, 5, 6, 20, 49, 51, 90, 94, 95, 100})
        for (const auto& t : dqt(q))
            EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](uint8_t v) { return v >= 1; })) << q;
}

TEST_F(BrmJpegEncode, GeometryPadsToWholeMcus) {
    const Image grey = Scene(17, 9, 1);
    const Encoded e = Ok(grey, With("JPEGG", 75));
    EXPECT_EQ(e.afterInit.wMcuWidth, 8);
    EXPECT_EQ(e.afterInit.wMcusPerRow, 3);
    EXPECT_EQ(e.afterInit.wMcuRows, 2);
    EXPECT_EQ(e.afterInit.wPaddedWidth, 24);
    EXPECT_EQ(e.afterInit.wPaddedHeight, 16);
    EXPECT_EQ(e.afterInit.lMcuCount, 6);
    // The bottom row repeats image line 8 and every line its last sample, as libjpeg-turbo pads.
    EXPECT_TRUE(e.bytes == LibjpegEncode(grey, 75));

    const Encoded c = Ok(Scene(100, 20, 3), With("JPEG", 75));
    EXPECT_EQ(c.afterInit.wMcuWidth, 16);
    EXPECT_EQ(c.afterInit.wMcusPerRow, 7);
    EXPECT_EQ(c.afterInit.wPaddedWidth, 112);
    EXPECT_EQ(c.afterInit.wBlocksPerMcu, 6);
}

// The exported geometry routine takes the largest sampling factors from its caller: factors a frame
// cannot have are refused before they divide or multiply anything.
TEST_F(BrmJpegEncode, GeometryRefusesSamplingFactorsOutsideOneToFour) {
    auto setup = Find<int (*)(CompStruct*, int, int)>("funcSetupCompDimensions");
    ASSERT_NE(setup, nullptr);
    CompStruct r;
    codec().initStruct(&r);
    r.wWidth = 100;
    r.wHeight = 20;
    ASSERT_EQ(setup(&r, 2, 2), 0);
    EXPECT_EQ(r.wMcuWidth, 16);
    EXPECT_EQ(r.wMcusPerRow, 7);
    EXPECT_EQ(r.wMcuRows, 2);
    EXPECT_EQ(r.lLineBufferSize, 112 * 16);
    const int bad[][2] = {{0, 1}, {1, 0}, {5, 1}, {1, 5}, {-1, 1}, {1, -8}, {1 << 29, 1}};
    for (const auto& f : bad) {
        CompStruct t = r;
        EXPECT_EQ(setup(&t, f[0], f[1]), -1) << f[0] << " x " << f[1];
        EXPECT_EQ(codec().error(), 22) << f[0] << " x " << f[1];
        EXPECT_EQ(t.wMcuWidth, 16) << "geometry left as it was";
    }
}

TEST_F(BrmJpegEncode, BandSizesDoNotChangeTheStream) {
    for (const char* format : {"JPEGG", "JPEG", "PROGG", "PROG"}) {
        const Image im = Scene(90, 53, std::strchr(format, 'G') != nullptr && format[4] == 'G' ? 1 : 3);
        EncodeOptions o = With(format, 80);
        o.linesPerCall = 16;
        const Encoded whole = Ok(im, o);
        for (const int lines : {1, 5, 53}) {
            o.linesPerCall = lines;
            EXPECT_TRUE(Ok(im, o).bytes == whole.bytes) << format << " " << lines;
        }
    }
}

TEST_F(BrmJpegEncode, PaletteImagesUseTheirEntries) {
    // A 4-entry palette, 2-bit indices: the stream equals libjpeg-turbo's of the RGB image.
    const std::vector<uint8_t> palette = {10, 20, 30, 200, 100, 50, 255, 255, 255, 0, 128, 64};
    Image indices{48, 32, 1, {}}, rgb{48, 32, 3, {}};
    for (int i = 0; i < 48 * 32; ++i) {
        const uint8_t k = static_cast<uint8_t>((i / 5 + i / 48) % 4);
        indices.pixels.push_back(k);
        rgb.pixels.insert(rgb.pixels.end(), palette.begin() + 3 * k, palette.begin() + 3 * k + 3);
    }
    EncodeOptions o = With("JPEG", 75);
    o.palette = palette;
    const Encoded e = Ok(indices, o);
    EXPECT_TRUE(e.bytes == LibjpegEncode(rgb, 75));
}

TEST_F(BrmJpegEncode, RestartIntervalsAndTheStoreRoutines) {
    auto dri = Find<int (*)(CompStruct*, int)>("funcJPEGWriteDRI");
    auto alloc = Find<void* (*)(int64_t, uint16_t)>("funcJPEGAllocateMCUMemory");
    auto get = Find<uint8_t* (*)(int64_t, uint16_t, void*, uint16_t)>("funcJPEGGetMCUMemory");
    auto release = Find<int (*)(int64_t, uint16_t, void*)>("funcJPEGDeAllocateMCUMemory");
    ASSERT_TRUE(dri && alloc && get && release);
    struct Writer {
        uint8_t freeBits;
        uint8_t* cursor;
        uint8_t* start;
    };
    CompStruct r;
    std::vector<uint8_t> block(100000), palette(768);
    Prepare(r, block, palette, "JPEGG", 16, 8, 8);
    ASSERT_EQ(codec().init(&r), 0);
    const Writer* w = static_cast<const Writer*>(r.pBitWriter);
    const uint8_t* before = w->cursor;
    EXPECT_EQ(dri(&r, 5), 0);
    EXPECT_EQ(dri(&r, 5), 0);
    EXPECT_EQ(w->cursor - before, 12);
    EXPECT_EQ(std::vector<uint8_t>(before, before + 6),
              (std::vector<uint8_t>{0xFF, 0xDD, 0x00, 0x04, 0x00, 0x05}));
    EXPECT_EQ(dri(&r, 6), -1);
    EXPECT_EQ(codec().error(), 49);
    EXPECT_EQ(w->cursor - before, 12);
    EXPECT_EQ(r.wRestartInterval, 5);
    codec().exit(&r);

    void* store = alloc(3, 128);
    ASSERT_NE(store, nullptr);
    uint8_t* last = get(3, 128, store, 2);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(std::all_of(last, last + 128, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(get(3, 128, store, 3), nullptr);
    EXPECT_EQ(release(3, 128, store), 1);
    EXPECT_EQ(release(3, 128, nullptr), 0);
}

// ---- The Korvi layout ----

TEST_F(BrmJpegEncode, KorviGreyStreamHasOneRestartIntervalPerMcuRow) {
    for (const int height : {100, 17}) {
        SCOPED_TRACE(height);
        const Image im = Scene(1700, height, 1, 5);
        EncodeOptions o = With("JPEGG", 75);
        o.korvi = 1;
        o.comments = {"dropped"};
        const Encoded e = Ok(im, o);
        const auto list = Markers(e.bytes);
        const std::vector<int> head = {0xD8, 0xDD, 0xDB, 0xC4, 0xC4, 0xC0, 0xDA};
        ASSERT_GT(list.size(), head.size());
        const std::vector<int> codes = Codes(list);
        EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 7), head);
        const size_t dri = list[1].offset;
        EXPECT_EQ(e.bytes[dri + 4] << 8 | e.bytes[dri + 5], 213);
        const size_t dataStart = list[6].offset + 2 + list[6].length;
        EXPECT_EQ(dataStart % 4, 0u);
        // One RSTn after every MCU row, cycling 0..7, the last right before EOI.
        const int rows = (height + 7) / 8;
        ASSERT_EQ(list.size(), head.size() + rows + 1);
        for (int k = 0; k < rows; ++k)
            EXPECT_EQ(list[7 + k].code, 0xD0 + k % 8);
        EXPECT_EQ(list.back().code, 0xD9);
        EXPECT_EQ(list.back().offset, list[list.size() - 2].offset + 2);
        // Same tables and coefficients as the JFIF stream: libjpeg-turbo decodes both alike.
        int warnings = -1;
        const Image korvi = LibjpegDecode(e.bytes, &warnings);
        EXPECT_EQ(warnings, 0);
        ASSERT_EQ(korvi.width, 1700);
        EXPECT_TRUE(korvi.pixels == LibjpegDecode(LibjpegEncode(im, 75)).pixels);
    }
}

TEST_F(BrmJpegEncode, KorviColourStreamRestartsEveryWidthInBlocks) {
    const Image im = Scene(100, 100, 3, 9);
    EncodeOptions o = With("JPEG", 75);
    o.korvi = 1;
    const Encoded e = Ok(im, o);
    // A reader that takes the fill byte for the start of a marker stops there; the layout is read
    // up to SOS, and the entropy data after the fill byte.
    const auto list = Markers(e.bytes);
    const std::vector<int> head = {0xD8, 0xDD, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xC0, 0xDA};
    ASSERT_GE(list.size(), head.size());
    const std::vector<int> codes = Codes(list);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 10), head);
    EXPECT_EQ(e.bytes[list[1].offset + 5], 13);
    // The header is 611 bytes long; one 0xFF fill byte stands between SOS and the entropy data.
    const size_t sosEnd = list[9].offset + 2 + list[9].length;
    EXPECT_EQ(sosEnd, 611u);
    EXPECT_EQ(e.bytes[sosEnd], 0xFF);
    EXPECT_NE(e.bytes[sosEnd + 1], 0xFF);
    // 49 MCUs, an interval of 13: markers after MCUs 13, 26 and 39 and none before EOI.
    const std::vector<int> rest = Codes(Markers(e.bytes, sosEnd + 1));
    EXPECT_EQ(rest, (std::vector<int>{0xD0, 0xD1, 0xD2, 0xD9}));
}

TEST_F(BrmJpegEncode, CommentsBecomeComSegments) {
    EncodeOptions o = With("JPEGG", 75);
    o.comments = {"", std::string(10240, 'a'), std::string(10240, 'b')};
    const Image im = Scene(40, 24, 1);
    const Encoded e = Ok(im, o);
    const auto list = Markers(e.bytes);
    const std::vector<int> order = {0xD8, 0xE0, 0xDB, 0xC0, 0xFE, 0xFE, 0xFE, 0xC4, 0xC4, 0xDA, 0xD9};
    EXPECT_EQ(Codes(list), order);
    const std::vector<uint8_t> empty(e.bytes.begin() + static_cast<ptrdiff_t>(list[4].offset),
                                     e.bytes.begin() + static_cast<ptrdiff_t>(list[4].offset) + 4);
    EXPECT_EQ(empty, (std::vector<uint8_t>{0xFF, 0xFE, 0x00, 0x02}));
    EXPECT_EQ(list[5].length, 10242u);
    EXPECT_EQ(e.bytes[list[6].offset + 4], 'b');
    EXPECT_EQ(LibjpegDecode(e.bytes).pixels, LibjpegDecode(LibjpegEncode(im, 75)).pixels);

    // The longest text one segment holds passes; one byte more is refused.
    o.comments = {std::string(65533, 'c')};
    EXPECT_EQ(codec().Encode(im, o).init, 0);
    o.comments = {std::string(65534, 'c')};
    const Encoded longer = codec().Encode(im, o);
    EXPECT_EQ(longer.init, -1);
    EXPECT_EQ(longer.initError, 45);
}

// ---- Progressive specifics ----

TEST_F(BrmJpegEncode, ProgressiveStoreLimitIs65535Mcus) {
    const Image accepted = Scene(2040, 2056, 1);
    const Encoded ok = Ok(accepted, With("PROGG", 75));
    EXPECT_EQ(ok.afterInit.lMcuCount, 65535);
    EXPECT_TRUE(ok.bytes == LibjpegEncode(accepted, 75, true));
    const Encoded refused = codec().Encode(Scene(2048, 2048, 1), With("PROGG", 75));
    EXPECT_EQ(refused.init, -1);
    EXPECT_EQ(refused.initError, 2);
    // The baseline encoder has no such limit.
    EXPECT_EQ(codec().Encode(Scene(2048, 2048, 1), With("JPEGG", 75)).init, 0);
}

TEST_F(BrmJpegEncode, ProgressiveIgnoresKorviAndServesItsOwnStore) {
    const Image im = Scene(120, 70, 3, 4);
    const Encoded plain = Ok(im, With("PROG", 90));
    EncodeOptions o = With("PROG", 90);
    o.korvi = 1;
    EXPECT_TRUE(Ok(im, o).bytes == plain.bytes);
    o.korvi = 0;
    o.ownStore = true;
    EXPECT_TRUE(Ok(im, o).bytes == plain.bytes);
    // Every scan but the DC refinements carries its own tables right before its SOS.
    const auto codes = Codes(Markers(plain.bytes));
    int dhtBefore = 0, scans = 0;
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == 0xDA) {
            ++scans;
            dhtBefore += i > 0 && codes[i - 1] == 0xC4;
        }
    EXPECT_EQ(scans, 10);
    EXPECT_EQ(dhtBefore, 9);
}

// The library keeps a summary beside its own store only; a client's store, whose records lie
// anywhere, gives the same streams.
TEST_F(BrmJpegEncode, ProgressiveStreamsThroughAClientStoreEqualThoseThroughTheOwn) {
    struct Case {
        const char* format;
        int width, height, channels, quality;
    };
    const Case cases[] = {{"PROG", 120, 70, 3, 90}, {"PROG", 203, 157, 3, 30}, {"PROG", 97, 61, 3, 75},
                          {"PROGG", 203, 157, 1, 95}, {"PROGG", 33, 17, 1, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     " q" + std::to_string(c.quality));
        const Image im = Scene(c.width, c.height, c.channels, 5);
        const Encoded own = Ok(im, With(c.format, c.quality));
        EncodeOptions o = With(c.format, c.quality);
        o.clientStore = true;
        ClientStore::gets = 0;
        const Encoded client = Ok(im, o);
        EXPECT_GT(ClientStore::gets, 0);
        EXPECT_FALSE(own.bytes.empty());
        EXPECT_TRUE(client.bytes == own.bytes);
    }
}

// ---- Refusals ----

int64_t gStoreCalls = 0;
void* NoStore(int64_t, uint16_t) {
    return nullptr;
}
uint8_t* NoMcu(int64_t, uint16_t, void*, uint16_t) {
    return nullptr;
}
int FreeNothing(int64_t, uint16_t, void*) {
    ++gStoreCalls;
    return 1;
}
void* OneByte(int64_t, uint16_t) {
    static uint8_t byte;
    return &byte;
}

TEST_F(BrmJpegEncode, RefusalsGiveTheirCodes) {
    const Image grey = Scene(40, 24, 1), colour = Scene(40, 24, 3);
    struct Case {
        const char* what;
        const char* format;
        const Image* image;
        void (*change)(CompStruct*);
        int initError;
    };
    const Case cases[] = {
        {"colour space 7", "JPEG", &colour, [](CompStruct* r) { r->bColorSpace = 7; }, 46},
        {"16 bits per pixel", "JPEG", &colour, [](CompStruct* r) { r->wBitsPerPixel = 16; }, 52},
        {"1 bit per pixel", "JPEGG", &grey, [](CompStruct* r) { r->wBitsPerPixel = 1; }, 52},
        {"no palette", "JPEGG", &grey, [](CompStruct* r) { r->pbPalette = nullptr; }, 51},
        {"width 0", "JPEGG", &grey, [](CompStruct* r) { r->wWidth = 0; }, 8},
        {"grey width 65530", "JPEGG", &grey, [](CompStruct* r) { r->wWidth = 65530; }, 45},
        {"colour height 65525", "JPEG", &colour, [](CompStruct* r) { r->wHeight = 65525; }, 45},
        {"store without get", "PROGG", &grey,
         [](CompStruct* r) { r->pfnAllocMCU = reinterpret_cast<BrmCodecFn>(NoStore); }, 54},
        {"store refused", "PROGG", &grey,
         [](CompStruct* r) {
             r->pfnAllocMCU = reinterpret_cast<BrmCodecFn>(NoStore);
             r->pfnGetMCU = reinterpret_cast<BrmCodecFn>(NoMcu);
             r->pfnFreeMCU = reinterpret_cast<BrmCodecFn>(FreeNothing);
         },
         54},
    };
    for (const Case& c : cases) {
        CompStruct r;
        std::vector<uint8_t> block(100000), palette(768);
        Prepare(r, block, palette, c.format, c.image->width, c.image->height,
                c.image->channels == 3 ? 24 : 8);
        c.change(&r);
        EXPECT_EQ(codec().init(&r), -1) << c.what;
        EXPECT_EQ(codec().error(), c.initError) << c.what;
        // Nothing is left open: the exit has nothing to finish.
        EXPECT_EQ(r.pbBuffer, nullptr) << c.what;
        EXPECT_EQ(codec().exit(&r), -1) << c.what;
    }

    auto initDirect = Find<int (*)(CompStruct*)>("funcInitJPEGComp");
    CompStruct r;
    codec().initStruct(&r);
    r.iFile = 0;
    EXPECT_EQ(initDirect(&r), -1);
    EXPECT_EQ(codec().error(), 1);
}

TEST_F(BrmJpegEncode, OutputThatDoesNotFitIsReported) {
    const Image im = Scene(333, 217, 3);
    EncodeOptions o = With("JPEG", 95);
    o.block = 10000;
    const Encoded e = codec().Encode(im, o);
    EXPECT_EQ(e.init, 0);
    EXPECT_EQ(e.band, 19);
    EXPECT_EQ(e.exit, -1);
    EXPECT_EQ(e.exitError, 19);
    // The exit alone also reports a final write that the block cuts short.
    const Encoded full = Ok(im, With("JPEG", 95));
    o.block = full.bytes.size() - 1;
    const Encoded shortBy1 = codec().Encode(im, o);
    EXPECT_EQ(shortBy1.band, 0);
    EXPECT_EQ(shortBy1.exit, -1);
    EXPECT_EQ(shortBy1.exitError, 19);
    o.block = full.bytes.size();
    EXPECT_EQ(codec().Encode(im, o).exit, 0);
}

TEST_F(BrmJpegEncode, BandsOutsideTheImageAreRefused) {
    const Image im = Scene(40, 24, 1);
    CompStruct r;
    std::vector<uint8_t> block(100000), palette(768);
    Prepare(r, block, palette, "JPEGG", 40, 24, 8);
    ASSERT_EQ(codec().init(&r), 0);
    EXPECT_EQ(r.pfnWriteLines(1, 0, 40, 8, im.pixels.data(), &r), 8);
    EXPECT_EQ(r.pfnWriteLines(0, 0, 41, 8, im.pixels.data(), &r), 8);
    EXPECT_EQ(r.pfnWriteLines(0, 0, 40, 25, im.pixels.data(), &r), 8);
    EXPECT_EQ(codec().exit(&r), -1);
    EXPECT_EQ(codec().error(), 8);

    // A store that hands out no MCU stops the progressive band with 55.
    Prepare(r, block, palette, "PROGG", 40, 24, 8);
    r.pfnAllocMCU = reinterpret_cast<BrmCodecFn>(OneByte);
    r.pfnGetMCU = reinterpret_cast<BrmCodecFn>(NoMcu);
    r.pfnFreeMCU = reinterpret_cast<BrmCodecFn>(FreeNothing);
    gStoreCalls = 0;
    ASSERT_EQ(codec().init(&r), 0);
    EXPECT_EQ(r.pfnWriteLines(0, 0, 40, 8, im.pixels.data(), &r), -1);
    EXPECT_EQ(codec().error(), 55);
    EXPECT_EQ(codec().exit(&r), -1);
    EXPECT_EQ(gStoreCalls, 1);
}

// A baseline tag whose client set the progressive flag has no coefficient store: its band writer
// refuses, and the exit answers that refusal instead of a stream of headers alone.
TEST_F(BrmJpegEncode, AProgressiveFlagOnABaselineTagFailsAtTheExit) {
    for (const char* format : {"JPEG", "JPEGG"}) {
        SCOPED_TRACE(format);
        const bool grey = std::strcmp(format, "JPEGG") == 0;
        const Image im = Scene(40, 24, grey ? 1 : 3);
        CompStruct r;
        std::vector<uint8_t> block(100000), palette(768);
        Prepare(r, block, palette, format, 40, 24, grey ? 8 : 24);
        r.bProgressive = 1;
        ASSERT_EQ(codec().init(&r), 0);
        EXPECT_EQ(r.pfnWriteLines(0, 0, 40, 24, im.pixels.data(), &r), 12);
        EXPECT_EQ(codec().exit(&r), -1);
        EXPECT_EQ(codec().error(), 12);
        // Finished without a band, it is no image either.
        Prepare(r, block, palette, format, 40, 24, grey ? 8 : 24);
        r.bProgressive = 1;
        ASSERT_EQ(codec().init(&r), 0);
        EXPECT_EQ(codec().exit(&r), -1);
    }
}

TEST_F(BrmJpegEncode, FileOutputEqualsMemoryOutput) {
    const Image im = Scene(200, 120, 3);
    const Encoded memory = Ok(im, With("JPEG", 75));
    char name[] = "/tmp/jpegencXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    CompStruct r;
    codec().initStruct(&r);
    r.iFile = fd;
    std::memcpy(r.szFormat, "JPEG", 5);
    r.wWidth = 200;
    r.wHeight = 120;
    r.wBitsPerPixel = 24;
    r.wQuality = 75;
    ASSERT_EQ(codec().init(&r), 0);
    EXPECT_EQ(r.pfnWriteLines(0, 0, 200, 120, im.pixels.data(), &r), 0);
    EXPECT_EQ(codec().exit(&r), 0);
    EXPECT_EQ(r.lPosition, static_cast<int64_t>(memory.bytes.size()));
    std::vector<uint8_t> read(memory.bytes.size() + 10);
    lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(::read(fd, read.data(), read.size()), static_cast<ssize_t>(memory.bytes.size()));
    read.resize(memory.bytes.size());
    EXPECT_TRUE(read == memory.bytes);
    close(fd);
    unlink(name);

    const int full = open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    codec().initStruct(&r);
    r.iFile = full;
    std::memcpy(r.szFormat, "JPEG", 5);
    r.wWidth = 200;
    r.wHeight = 120;
    r.wBitsPerPixel = 24;
    ASSERT_EQ(codec().init(&r), 0);
    r.pfnWriteLines(0, 0, 200, 120, im.pixels.data(), &r);
    EXPECT_EQ(codec().exit(&r), -1);
    EXPECT_EQ(codec().error(), 19);
    close(full);
}

// Grey streams of seeded scenes at odd sizes, the scan's sizes and several qualities, JFIF and
// Korvi, stay byte for byte what this encoder has always written (FNV-1a 64 of each stream).
TEST_F(BrmJpegEncode, GreyStreamsKeepTheirRecordedDigests) {
    struct Case {
        int width, height, quality, korvi;
        uint32_t seed;
        uint64_t digest;
    };
    const Case cases[] = {
        {1, 1, 75, 0, 1, 0xa23593ce18487b40ull},         {7, 9, 50, 0, 2, 0x40cce5d96ad093c2ull},
        {17, 23, 95, 0, 3, 0xeafcac79fc6b8f00ull},       {333, 217, 5, 0, 4, 0x48ad7c57629d957aull},
        {333, 217, 75, 1, 5, 0x353271cae2c131efull},     {850, 400, 75, 0, 6, 0x7b328ea3309ced5cull},
        {851, 401, 30, 1, 7, 0xb8836c94f5c4ca61ull},     {1700, 800, 75, 0, 8, 0x110b110ce5b924b6ull},
        {1700, 800, 90, 1, 9, 0x45d1801dd4677628ull},    {1699, 797, 60, 0, 10, 0xd88ff813f5f054e5ull},
        {24, 1000, 85, 0, 11, 0x39918749ceea313ull},    {2001, 9, 20, 1, 12, 0xeae6bf09a1c23737ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " q" << c.quality << " korvi "
                                        << c.korvi);
        EncodeOptions o = With("JPEGG", c.quality);
        o.korvi = c.korvi;
        o.linesPerCall = 13;
        const Encoded e = Ok(Scene(c.width, c.height, 1, c.seed), o);
        uint64_t h = 14695981039346656037ull;
        for (const uint8_t b : e.bytes)
            h = (h ^ b) * 1099511628211ull;
        EXPECT_EQ(h, c.digest) << std::hex << "0x" << h;
    }
}

TEST_F(BrmJpegEncode, TwoThreadsEncodeTheirOwnRecordsAtOnce) {
    // Front and rear images are compressed on two threads; each record is its own.
    const Image front = Scene(400, 200, 1, 11), rear = Scene(400, 200, 3, 12);
    const std::vector<uint8_t> a = Ok(front, With("JPEGG", 75)).bytes, b = Ok(rear, With("PROG", 75)).bytes;
    std::vector<uint8_t> fromA, fromB;
    std::thread one([&] {
        for (int i = 0; i < 5; ++i)
            fromA = codec().Encode(front, With("JPEGG", 75)).bytes;
    });
    std::thread two([&] {
        for (int i = 0; i < 5; ++i)
            fromB = codec().Encode(rear, With("PROG", 75)).bytes;
    });
    one.join();
    two.join();
    EXPECT_TRUE(fromA == a);
    EXPECT_TRUE(fromB == b);
}

} // namespace
} // namespace jpegenc::test
