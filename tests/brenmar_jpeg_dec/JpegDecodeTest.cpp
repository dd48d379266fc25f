// The JPEG decoder of libBRMAPI.so (loaded with dlopen) on streams written by libjpeg-turbo,
// against libjpeg-turbo's own IFAST decoding without fancy upsampling.

#include "JpegDecSupport.h"

#include <thread>

using namespace jpegtest;

namespace {

class JpegDecode : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Library::Get().Ready()) << dlerror(); }
};

struct StreamCase {
    const char* name;
    int width, height, channels;
    EncodeOptions options;
};

std::vector<StreamCase> StreamCases() {
    auto with = [](auto f) {
        EncodeOptions o;
        f(o);
        return o;
    };
    return {
        {"grey q75", 203, 157, 1, with([](EncodeOptions&) {})},
        {"grey q5", 64, 48, 1, with([](EncodeOptions& o) { o.quality = 5; })},
        {"grey q95", 96, 33, 1, with([](EncodeOptions& o) { o.quality = 95; })},
        {"4:4:4 q75", 131, 77, 3, with([](EncodeOptions&) {})},
        {"4:2:2 q75", 203, 157, 3, with([](EncodeOptions& o) { o.hSampling = 2; })},
        {"4:2:0 q50", 203, 157, 3, with([](EncodeOptions& o) { o.hSampling = o.vSampling = 2, o.quality = 50; })},
        {"4:2:0 q95", 160, 96, 3, with([](EncodeOptions& o) { o.hSampling = o.vSampling = 2, o.quality = 95; })},
        {"4:2:0 restart 1", 203, 157, 3, with([](EncodeOptions& o) { o.hSampling = o.vSampling = 2, o.restartInterval = 1; })},
        {"4:2:0 restart 2", 203, 157, 3, with([](EncodeOptions& o) { o.hSampling = o.vSampling = 2, o.restartInterval = 2; })},
        {"4:2:0 restart 7", 203, 157, 3, with([](EncodeOptions& o) { o.hSampling = o.vSampling = 2, o.restartInterval = 7; })},
        {"grey restart 7", 203, 157, 1, with([](EncodeOptions& o) { o.restartInterval = 7; })},
        {"4:2:0 separate scans", 203, 157, 3, with([](EncodeOptions& o) { o.hSampling = o.vSampling = 2, o.separateScans = true; })},
        {"4:4:4 separate scans restart 3", 99, 61, 3, with([](EncodeOptions& o) { o.separateScans = true, o.restartInterval = 3; })},
        // Scans whose block count is a multiple of the interval: the next scan's header follows the last block.
        {"4:2:0 separate scans restart 1", 203, 157, 3, with([](EncodeOptions& o) { o.hSampling = o.vSampling = 2, o.separateScans = true, o.restartInterval = 1; })},
        {"1x2 separate scans restart 2", 12, 6, 3, with([](EncodeOptions& o) { o.vSampling = 2, o.separateScans = true, o.restartInterval = 2; })},
        {"progressive grey q75", 203, 157, 1, with([](EncodeOptions& o) { o.progressive = true; })},
        {"progressive grey q95", 203, 157, 1, with([](EncodeOptions& o) { o.progressive = true, o.quality = 95; })},
        {"progressive 4:2:0 q75", 203, 157, 3, with([](EncodeOptions& o) { o.hSampling = o.vSampling = 2, o.progressive = true; })},
        {"progressive 4:2:0 q95", 203, 157, 3, with([](EncodeOptions& o) { o.hSampling = o.vSampling = 2, o.progressive = true, o.quality = 95; })},
        {"progressive 4:4:4 q95 restart 5", 120, 88, 3, with([](EncodeOptions& o) { o.progressive = true, o.quality = 95, o.restartInterval = 5; })},
    };
}

TEST_F(JpegDecode, LibjpegStreamsDecodeCloseToTheReference) {
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        const Image source = MakeImage(c.width, c.height, c.channels, 7);
        const std::vector<uint8_t> stream = Encode(source, c.options);
        const Image ref = Reference(stream);
        const Decoded d = Decode(stream);
        ASSERT_EQ(d.initResult, 1);
        ASSERT_EQ(d.result, 0) << "error " << d.error;
        EXPECT_EQ(d.header.wWidth, c.width);
        EXPECT_EQ(d.header.wHeight, c.height);
        EXPECT_EQ(d.header.bProgressive, c.options.progressive ? 1 : 0);
        ASSERT_EQ(d.out.image.width, c.width);
        ASSERT_EQ(d.out.image.height, c.height);
        // Samples: the IDCT truncates toward zero in 16 bits. Colour adds the tables centred on
        // 127.5, one level up on red and blue at neutral chroma.
        const Difference diff = Compare(d.out.image, ref);
        std::printf("%-34s max %d  PSNR %.2f dB\n", c.name, diff.maxAbs, diff.psnr);
        EXPECT_LE(diff.maxAbs, c.channels == 1 ? 3 : 4);
        EXPECT_GE(diff.psnr, c.channels == 1 ? 45.0 : 41.0);
        // Grey output of a colour stream is its luminance.
        if (c.channels == 3) {
            const Decoded grey = Decode(stream, {.outputColor = 1, .palette = true});
            ASSERT_EQ(grey.result, 0) << grey.error;
            const Difference g = Compare(grey.out.image, Reference(stream, true));
            std::printf("%-34s luminance max %d  PSNR %.2f dB\n", c.name, g.maxAbs, g.psnr);
            EXPECT_LE(g.maxAbs, 3);
            EXPECT_GE(g.psnr, 45.0);
        }
    }
}

// Scans in the order Cb, Cr, Y with restart markers: grey output passes over the chroma scans.
// The library keeps its own bookkeeping beside its own store; a client's store, whose records lie
// anywhere, gives the same output.
TEST_F(JpegDecode, AClientStoreGivesTheOutputOfTheLibrarysOwn) {
    for (const StreamCase& c : StreamCases()) {
        if (!c.options.progressive)
            continue;
        const std::vector<uint8_t> stream = Encode(MakeImage(c.width, c.height, c.channels, 7), c.options);
        for (const int scale : {2048, 1024}) {
            SCOPED_TRACE(std::string(c.name) + (scale == 1024 ? " half" : ""));
            const Decoded own = Decode(stream, {.scale = scale});
            ClientStore::gets = 0;
            const Decoded client = Decode(stream, {.scale = scale, .clientStore = true});
            ASSERT_EQ(own.result, 0) << own.error;
            ASSERT_EQ(client.result, 0) << client.error;
            EXPECT_GT(ClientStore::gets, 0);
            EXPECT_FALSE(own.out.image.pixels.empty());
            EXPECT_TRUE(client.out.image.pixels == own.out.image.pixels);
        }
    }
}

// A progressive stream decodes to the pixels of its baseline twin (the same coefficients in one
// scan) whatever its scan script: DC scans of one component or of components apart in the frame,
// bands out of order and one coefficient wide, deep successive approximation with refinements
// after later bands, end-of-band runs over many blocks, restart markers.
TEST_F(JpegDecode, AnyScanScriptGivesThePixelsOfTheBaselineTwin) {
    auto scan = [](std::initializer_list<int> components, int ss, int se, int ah, int al) {
        jpeg_scan_info s{};
        s.comps_in_scan = static_cast<int>(components.size());
        int i = 0;
        for (const int c : components)
            s.component_index[i++] = c;
        s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
        return s;
    };
    // Scripts for three components; a grey stream takes the scans of component 0.
    const std::vector<std::pair<const char*, std::vector<jpeg_scan_info>>> scripts = {
        {"DC apart", {scan({0}, 0, 0, 0, 0), scan({1}, 0, 0, 0, 0), scan({2}, 0, 0, 0, 0), scan({2}, 1, 63, 0, 0),
                      scan({0}, 1, 63, 0, 0), scan({1}, 1, 63, 0, 0)}},
        {"components apart, bands out of order",
         {scan({0, 2}, 0, 0, 0, 2), scan({1}, 0, 0, 0, 2), scan({2}, 20, 63, 0, 1), scan({0}, 6, 63, 0, 2),
          scan({0}, 1, 5, 0, 2), scan({1, 2}, 0, 0, 2, 1), scan({0}, 0, 0, 2, 1), scan({2}, 1, 19, 0, 1),
          scan({1}, 1, 63, 0, 0), scan({0}, 1, 63, 2, 1), scan({0, 1, 2}, 0, 0, 1, 0), scan({0}, 1, 63, 1, 0),
          scan({2}, 1, 63, 1, 0)}},
        {"deep approximation", {scan({0, 1, 2}, 0, 0, 0, 5), scan({2}, 1, 63, 0, 0), scan({1}, 1, 63, 0, 0),
                                scan({0}, 1, 63, 0, 6), scan({0, 1, 2}, 0, 0, 5, 4), scan({0, 1, 2}, 0, 0, 4, 3),
                                scan({0}, 1, 63, 6, 5), scan({0}, 1, 63, 5, 4), scan({0}, 1, 63, 4, 3),
                                scan({0}, 1, 63, 3, 2), scan({0}, 1, 63, 2, 1), scan({0}, 1, 63, 1, 0),
                                scan({0, 1, 2}, 0, 0, 3, 2), scan({0, 1, 2}, 0, 0, 2, 1), scan({0, 1, 2}, 0, 0, 1, 0)}},
        {"one coefficient a scan", [&] {
             std::vector<jpeg_scan_info> v = {scan({0, 1, 2}, 0, 0, 0, 0)};
             for (int k = 63; k >= 1; --k)
                 for (const int c : {0, 1, 2})
                     v.push_back(scan({c}, k, k, 0, 0));
             return v;
         }()},
    };
    struct Picture {
        int width, height, channels, quality, hSampling, vSampling;
    };
    for (const Picture p : {Picture{203, 157, 3, 75, 2, 2}, Picture{150, 99, 1, 10, 1, 1}, Picture{37, 61, 3, 95, 1, 2}}) {
        const std::vector<uint8_t> base = Encode(MakeImage(p.width, p.height, p.channels, 3),
                                                 {.quality = p.quality, .hSampling = p.hSampling, .vSampling = p.vSampling});
        for (const auto& [name, script] : scripts) {
            std::vector<jpeg_scan_info> own = script;
            if (p.channels == 1) {
                // One component: its scans alone.
                own.clear();
                for (jpeg_scan_info s : script)
                    if (s.component_index[0] == 0) {
                        s.comps_in_scan = 1;
                        own.push_back(s);
                    }
            }
            for (const int restart : {0, 3}) {
                const std::vector<uint8_t> prog = Progressive(base, own, restart);
                for (const DecodeOptions o : {DecodeOptions{}, DecodeOptions{.outputColor = 0, .quantize = 2, .scale = 1024,
                                                                              .top = 9, .left = 5, .palette = true},
                                              DecodeOptions{.clientStore = true}}) {
                    SCOPED_TRACE(::testing::Message() << p.width << "x" << p.height << ", " << name << ", restart "
                                                      << restart << ", scale " << o.scale);
                    const Decoded twin = Decode(base, o), d = Decode(prog, o);
                    ASSERT_EQ(d.header.bProgressive, 1);
                    ASSERT_EQ(twin.result, 0) << twin.error;
                    ASSERT_EQ(d.result, 0) << d.error;
                    EXPECT_FALSE(d.out.image.pixels.empty());
                    EXPECT_TRUE(d.out.image.pixels == twin.out.image.pixels);
                }
            }
        }
    }
}

TEST_F(JpegDecode, ScansOfOtherComponentsArePassedOver) {
    const std::vector<uint8_t> stream = Encode(
        MakeImage(120, 72, 3, 4),
        {.hSampling = 2, .vSampling = 2, .restartInterval = 3, .separateScans = true, .chromaFirst = true});
    const Decoded grey = Decode(stream, {.outputColor = 1});
    ASSERT_EQ(grey.result, 0) << grey.error;
    EXPECT_LE(Compare(grey.out.image, Reference(stream, true)).maxAbs, 3);
    const Decoded rgb = Decode(stream);
    ASSERT_EQ(rgb.result, 0) << rgb.error;
    EXPECT_LE(Compare(rgb.out.image, Reference(stream)).maxAbs, 4);
}

// Bands are one MCU row at output scale, in order, with the window's width.
TEST_F(JpegDecode, BandsAreMcuRowsInOrder) {
    const std::vector<uint8_t> colour =
        Encode(MakeImage(100, 50, 3), {.hSampling = 2, .vSampling = 2});
    const Decoded d = Decode(colour);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.out.bands.size(), 4u);
    EXPECT_EQ(d.out.bands[0].y1, 16);
    EXPECT_EQ(d.out.bands[3].y1, 50);
    const Decoded half = Decode(colour, {.scale = 1024});
    ASSERT_EQ(half.result, 0);
    EXPECT_EQ(half.out.image.width, 50);
    EXPECT_EQ(half.out.image.height, 25);
    EXPECT_EQ(half.out.bands[0].y1, 8);
    // A window starting at line 5 of an image of 8-line bands: 3 lines, then from window line 3.
    const std::vector<uint8_t> grey = Encode(MakeImage(40, 40, 1), {});
    const Decoded w = Decode(grey, {.outputColor = 1, .top = 5});
    ASSERT_EQ(w.result, 0);
    ASSERT_GE(w.out.bands.size(), 2u);
    EXPECT_EQ(w.out.bands[0].y0, 0);
    EXPECT_EQ(w.out.bands[0].y1, 3);
    EXPECT_EQ(w.out.bands[1].y0, 3);
    EXPECT_EQ(w.out.image.height, 35);
}

struct ScaleCase {
    const char* name;
    int channels, h, v;
    bool progressive;
};

TEST_F(JpegDecode, ScaledOutputIsTheFullImageSampledOrRepeated) {
    const ScaleCase cases[] = {
        {"grey", 1, 1, 1, false}, {"4:4:4", 3, 1, 1, false}, {"4:2:2", 3, 2, 1, false},
        {"4:2:0", 3, 2, 2, false}, {"progressive 4:2:0", 3, 2, 2, true},
    };
    for (const ScaleCase& c : cases) {
        const std::vector<uint8_t> stream =
            Encode(MakeImage(75, 53, c.channels, 3), {.hSampling = c.h, .vSampling = c.v, .progressive = c.progressive});
        const Image ref = Reference(stream);
        const Decoded full = Decode(stream);
        ASSERT_EQ(full.result, 0);
        for (int scale : {256, 512, 1024, 4096, 8192, 16384}) {
            SCOPED_TRACE(std::string(c.name) + " scale " + std::to_string(scale));
            const Decoded d = Decode(stream, {.scale = scale});
            // Enlarging subsampled chroma by 8 needs an expansion of 16: refused.
            if (scale == 16384 && (c.h == 2 || c.v == 2)) {
                EXPECT_EQ(d.result, -1);
                EXPECT_EQ(d.error, c.h == 2 ? 39 : 40);
                continue;
            }
            ASSERT_EQ(d.result, 0) << d.error;
            EXPECT_EQ(d.out.image.width, (75 * scale + 2047) / 2048);
            EXPECT_EQ(d.out.image.height, (53 * scale + 2047) / 2048);
            EXPECT_EQ(Compare(d.out.image, full.out.image, scale, scale).maxAbs, 0);
            EXPECT_LE(Compare(d.out.image, ref, scale, scale).maxAbs, c.channels == 1 ? 3 : 4);
        }
        // Different scales across and down.
        const Decoded mixed = Decode(stream, {.scale = 1024, .scaleY = 4096});
        ASSERT_EQ(mixed.result, 0);
        EXPECT_EQ(Compare(mixed.out.image, full.out.image, 1024, 4096).maxAbs, 0);
    }
    const std::vector<uint8_t> grey = Encode(MakeImage(40, 40, 1), {});
    for (int bad : {3072, 128, 32767, -2048}) {
        EXPECT_EQ(Decode(grey, {.scale = bad}).error, 39) << bad;
        EXPECT_EQ(Decode(grey, {.scale = 2048, .scaleY = bad}).error, 40) << bad;
    }
}

TEST_F(JpegDecode, WindowsCutTheScaledImage) {
    const std::vector<uint8_t> streams[] = {
        Encode(MakeImage(150, 97, 3, 5), {.hSampling = 2, .vSampling = 2}),
        Encode(MakeImage(150, 97, 3, 5), {.hSampling = 2, .vSampling = 2, .separateScans = true}),
        Encode(MakeImage(150, 97, 1, 5), {.progressive = true}),
    };
    uint32_t s = 99;
    auto next = [&](int n) {
        s = s * 1103515245u + 12345u;
        return static_cast<int>((s >> 8) % static_cast<uint32_t>(n));
    };
    for (const auto& stream : streams) {
        for (int scale : {2048, 1024, 4096}) {
            const Decoded full = Decode(stream, {.scale = scale});
            ASSERT_EQ(full.result, 0);
            for (int i = 0; i < 12; ++i) {
                const int top = next(97), left = next(150), width = next(60), height = next(50);
                SCOPED_TRACE("window " + std::to_string(left) + "," + std::to_string(top) + " " +
                             std::to_string(width) + "x" + std::to_string(height) + " scale " + std::to_string(scale));
                const Decoded d = Decode(stream, {.scale = scale, .top = top, .left = left, .width = width, .height = height});
                ASSERT_EQ(d.result, 0) << d.error;
                const int sl = (left * scale + 2047) / 2048, st = (top * scale + 2047) / 2048;
                const int maxW = ((150 - left) * scale + 2047) / 2048, maxH = ((97 - top) * scale + 2047) / 2048;
                const int fullW = (150 * scale + 2047) / 2048, fullH = (97 * scale + 2047) / 2048;
                const int w = std::min(width == 0 ? maxW : std::min(width, maxW), fullW - sl);
                const int h = std::min(height == 0 ? maxH : std::min(height, maxH), fullH - st);
                if (h == 0 || w == 0) {
                    EXPECT_TRUE(d.out.bands.empty());
                    continue;
                }
                ASSERT_EQ(d.out.image.height, h);
                ASSERT_EQ(d.out.image.width, w);
                for (int y = 0; y < d.out.image.height; ++y)
                    for (int x = 0; x < d.out.image.width; ++x)
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(d.out.image.At(x, y, c), full.out.image.At(sl + x, st + y, c));
            }
        }
        // A window starting below the image or right of it is refused.
        EXPECT_EQ(Decode(stream, {.top = 98}).error, 8);
        EXPECT_EQ(Decode(stream, {.left = 151}).error, 8);
    }
}

// A window left open (width and height 0) is written back as the window the call delivered, and
// the band line count starts at the scaled window top: one MCU row per band when the scan holds
// every component, the band's own lines when each component has a scan of its own.
TEST_F(JpegDecode, AnOpenWindowIsWrittenBackAndLinesCountFromItsTop) {
    const Image source = MakeImage(150, 97, 3, 5);
    const std::pair<const char*, EncodeOptions> kinds[] = {
        {"interleaved", {.hSampling = 2, .vSampling = 2}},
        {"separate scans", {.hSampling = 2, .vSampling = 2, .separateScans = true}},
        {"progressive", {.hSampling = 2, .vSampling = 2, .progressive = true}},
    };
    for (const auto& [name, options] : kinds) {
        const std::vector<uint8_t> stream = Encode(source, options);
        for (int scale : {2048, 1024}) {
            SCOPED_TRACE(std::string(name) + " scale " + std::to_string(scale));
            const Decoded d = Decode(stream, {.scale = scale, .top = 21, .left = 10});
            ASSERT_EQ(d.result, 0) << d.error;
            const int top = (21 * scale + 2047) / 2048;
            EXPECT_EQ(d.after.wWinWidth, ((150 - 10) * scale + 2047) / 2048);
            EXPECT_EQ(d.after.wWinHeight, ((97 - 21) * scale + 2047) / 2048);
            EXPECT_EQ(d.after.wWinWidth, d.out.image.width);
            EXPECT_EQ(d.after.wWinHeight, d.out.image.height);
            EXPECT_EQ(d.after.wScaledTop, top);
            if (options.separateScans) {
                EXPECT_EQ(d.after.wLine, top + d.out.image.height);
            } else if (!options.progressive) {
                EXPECT_EQ(d.after.wLine, top + 16 * static_cast<int>(d.out.bands.size()));
            }
            // A window given keeps its size.
            const Decoded given = Decode(stream, {.scale = scale, .top = 21, .left = 10, .width = 30, .height = 20});
            ASSERT_EQ(given.result, 0) << given.error;
            EXPECT_EQ(given.after.wWinWidth, 30);
            EXPECT_EQ(given.after.wWinHeight, 20);
        }
    }
}

// Palette output is the quantiser applied to the 24-bit output, line after line.
TEST_F(JpegDecode, PaletteFormsAreTheQuantiserOfTheTwentyFourBitOutput) {
    Library& lib = Library::Get();
    const Image source = MakeImage(90, 70, 3, 11);
    const std::vector<uint8_t> streams[] = {Encode(source, {.hSampling = 2, .vSampling = 2}),
                                            Encode(source, {.progressive = true})};
    for (const auto& stream : streams) {
        const Decoded rgb = Decode(stream);
        ASSERT_EQ(rgb.result, 0);
        const Image ref = Reference(stream);
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE("kind " + std::to_string(kind));
            const Decoded d = Decode(stream, {.outputColor = 0, .quantize = kind, .palette = true});
            ASSERT_EQ(d.initResult, 1);
            ASSERT_EQ(d.header.bPaletteSet, 1);
            ASSERT_EQ(d.header.wColors, 216);
            ASSERT_EQ(d.result, 0) << d.error;
            ColorMap map{};
            map.wComponents = 3;
            map.wColors = 256;
            map.bKind = static_cast<uint8_t>(kind);
            map.iWidth = 90;
            std::vector<uint8_t> palette(768);
            map.pbPalette = palette.data();
            ASSERT_EQ(lib.initQuantize[kind](&map), 0);
            std::vector<uint8_t> in = rgb.out.image.pixels, expected(90 * 70);
            lib.quantize[kind](&map, 70, in.data(), expected.data());
            lib.exitColorMap(&map);
            EXPECT_EQ(d.out.image.pixels, expected);
            EXPECT_EQ(std::vector<uint8_t>(d.palette.begin(), d.palette.begin() + 648),
                      std::vector<uint8_t>(palette.begin(), palette.begin() + 648));
            if (kind == 0) {
                // Nearest level: within half a level step (25) plus the decoder's tolerance.
                int worst = 0;
                for (int i = 0; i < 90 * 70; ++i)
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(d.palette[d.out.image.pixels[i] * 3 + c] - ref.pixels[i * 3 + c]));
                EXPECT_LE(worst, 26 + 3);
            }
        }
    }
    // A grey palette of 16 with ordered dither on a grey stream.
    const std::vector<uint8_t> grey = Encode(MakeImage(64, 40, 1), {});
    const Decoded g = Decode(grey, {.outputColor = 1, .quantize = 1, .palette = true, .colors = 16});
    ASSERT_EQ(g.result, 0);
    EXPECT_EQ(g.palette[3 * 15], 255);
    EXPECT_EQ(g.palette[3 * 1], 17);
    const Decoded g24 = Decode(grey);
    ColorMap map{};
    map.wComponents = 1;
    map.wColors = 16;
    map.bKind = 1;
    map.iWidth = 64;
    ASSERT_EQ(lib.initQuantize[3 + 1](&map), 0);
    std::vector<uint8_t> in = g24.out.image.pixels, expected(64 * 40);
    lib.quantize[3 + 1](&map, 40, in.data(), expected.data());
    lib.exitColorMap(&map);
    EXPECT_EQ(g.out.image.pixels, expected);
}

// A flat block of 136 coded with quantisation value 8 everywhere: DC 8, multiplier 32, 136 out.
TEST_F(JpegDecode, TheFlatBlockExample) {
    unsigned int eights[64];
    for (unsigned int& q : eights)
        q = 8;
    Image flat{16, 8, 1, std::vector<uint8_t>(16 * 8, 136)};
    const std::vector<uint8_t> stream = Encode(flat, {.quantTable = eights});
    const Decoded d = Decode(stream, {.outputColor = 1});
    ASSERT_EQ(d.result, 0);
    for (uint8_t v : d.out.image.pixels)
        ASSERT_EQ(v, 136);
}

// Black strokes on white at low quality, and black and white noise at the highest: the transform
// rings far past the sample range there, and a sample past it is clamped, never wrapped round to
// the other end (white coming out black).
TEST_F(JpegDecode, RingingPastTheSampleRangeIsClamped) {
    const int width = 128, height = 64;
    auto picture = [&](int channels, bool noise) {
        Image im{width, height, channels, std::vector<uint8_t>(static_cast<size_t>(width) * height * channels, 255)};
        uint32_t seed = 9;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const bool black = noise ? (seed >> 31) != 0 : ((x / 3) % 5 == 1 && y % 12 < 9) || (y % 12 == 4 && x % 15 < 9);
                if (black)
                    for (int c = 0; c < channels; ++c)
                        im.pixels[(static_cast<size_t>(y) * width + x) * channels + c] = 0;
            }
        return im;
    };
    struct Case {
        bool noise;
        int quality;
    };
    for (const Case c : {Case{false, 3}, Case{false, 10}, Case{true, 100}})
        for (const int channels : {1, 3})
            for (const bool progressive : {false, true}) {
                const std::vector<uint8_t> stream = Encode(
                    picture(channels, c.noise), {.quality = c.quality, .hSampling = 2, .vSampling = 2, .progressive = progressive});
                const Image ref = Reference(stream);
                for (const int scale : {2048, 1024, 512, 4096}) {
                    SCOPED_TRACE(::testing::Message() << (c.noise ? "noise" : "strokes") << ", " << channels
                                                      << " channels, quality " << c.quality
                                                      << (progressive ? ", progressive" : "") << ", scale " << scale);
                    const Decoded d = Decode(stream, {.outputColor = channels == 1 ? 1 : 3, .scale = scale,
                                                      .palette = channels == 1});
                    ASSERT_EQ(d.result, 0) << d.error;
                    EXPECT_LE(Compare(d.out.image, ref, scale, scale).maxAbs, channels == 1 ? 3 : 4);
                }
            }
}

// A 100-line grey image whose data stops inside line 90 counts as complete up to line 87; one
// stopping inside line 60 fails with 9, wherever the last byte held falls.
TEST_F(JpegDecode, AShortImageIsAcceptedOnlyWithinItsLastSixteenLines) {
    const std::vector<uint8_t> stream = Encode(MakeImage(64, 100, 1), {.restartInterval = 8});
    // One restart interval per MCU row: row n starts after the n-th restart marker.
    auto rowStart = [&](int row) {
        size_t at = FindMarker(stream, 0xDA);
        for (int i = 0; i < row; ++i)
            at = FindMarker(stream, static_cast<uint8_t>(0xD0 + i % 8), at + 2);
        return at + 2;
    };
    // The data stops three bytes into the row, then ends there, or at an EOI; or it stops on the
    // first byte of the restart marker before the row.
    enum Ending { kEoi, kNothing, kMarkerByte };
    for (const Ending ending : {kEoi, kNothing, kMarkerByte}) {
        for (int row : {11, 7}) {
            SCOPED_TRACE(::testing::Message() << "ending " << ending << ", row " << row);
            const size_t length = ending == kMarkerByte ? rowStart(row) - 1 : rowStart(row) + 3;
            std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<long>(length));
            if (ending == kMarkerByte) {
                ASSERT_EQ(cut.back(), 0xFF);
            }
            if (ending == kEoi) {
                cut.push_back(0xFF);
                cut.push_back(0xD9);
            }
            const Decoded d = Decode(cut, {.outputColor = 1});
            if (row == 11) {
                EXPECT_EQ(d.result, 0) << d.error;
                EXPECT_EQ(d.out.image.height, 88);
            } else {
                EXPECT_EQ(d.result, -1);
                EXPECT_EQ(d.error, 9);
                EXPECT_EQ(d.out.image.height, 56);
            }
        }
    }
}

TEST_F(JpegDecode, RestartMarkersMustComeInTurn) {
    const std::vector<uint8_t> stream = Encode(MakeImage(128, 64, 3), {.hSampling = 2, .vSampling = 2, .restartInterval = 2});
    // 8 x 4 MCUs in intervals of 2: RST0..RST7, RST0..RST6.
    size_t at = FindMarker(stream, 0xDA);
    int count = 0;
    while ((at = FindMarker(stream, static_cast<uint8_t>(0xD0 + count % 8), at + 2)) != std::string::npos)
        ++count;
    EXPECT_EQ(count, 15);
    EXPECT_EQ(Decode(stream).result, 0);
    std::vector<uint8_t> wrong = stream;
    wrong[FindMarker(wrong, 0xD1) + 1] = 0xD2;
    const Decoded d = Decode(wrong);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.error, 37);
    const std::vector<uint8_t> prog = Encode(MakeImage(64, 64, 1), {.restartInterval = 3, .progressive = true});
    EXPECT_EQ(Decode(prog).result, 0);
    std::vector<uint8_t> progWrong = prog;
    progWrong[FindMarker(progWrong, 0xD1) + 1] = 0xD3;
    EXPECT_EQ(Decode(progWrong).error, 37);
}

// No restart marker is due after the scan's last MCU: what follows it (a line count, a comment)
// is read as the segment it is, also where the interval divides the MCU count.
TEST_F(JpegDecode, NoRestartMarkerIsDueAfterTheLastMcu) {
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> tails = {
        {"DNL", {0xFF, 0xDC, 0, 4, 0, 32}}, {"COM", {0xFF, 0xFE, 0, 5, 'a', 'b', 'c'}}};
    for (const bool progressive : {false, true})
        for (const int interval : {1, 2, 4, 5}) {
            // 4 x 2 MCUs.
            const std::vector<uint8_t> stream = Encode(
                MakeImage(64, 32, 3), {.hSampling = 2, .vSampling = 2, .restartInterval = interval, .progressive = progressive});
            for (const int scale : {2048, 512}) {
                const Decoded plain = Decode(stream, {.scale = scale});
                ASSERT_EQ(plain.result, 0) << plain.error;
                for (const auto& [name, tail] : tails) {
                    SCOPED_TRACE(::testing::Message() << name << (progressive ? ", progressive" : "") << ", interval "
                                                      << interval << ", scale " << scale);
                    std::vector<uint8_t> t = stream;
                    t.insert(t.end() - 2, tail.begin(), tail.end());
                    const Decoded d = Decode(t, {.scale = scale});
                    EXPECT_EQ(d.result, 0) << d.error;
                    EXPECT_TRUE(d.out.image.pixels == plain.out.image.pixels);
                }
            }
        }
}

// A frame of two components has no colour to convert: grey output gives its first component, the
// colour forms are refused before anything is delivered.
TEST_F(JpegDecode, ATwoComponentFrameDecodesOnlyAsGrey) {
    const Image source = MakeImage(72, 40, 2, 6);
    const std::pair<const char*, EncodeOptions> kinds[] = {
        {"interleaved", {}},
        {"separate scans", {.separateScans = true}},
        {"progressive", {.progressive = true}},
    };
    for (const auto& [name, options] : kinds) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = Encode(source, options);
        const Decoded grey = Decode(stream, {.outputColor = 1});
        ASSERT_EQ(grey.result, 0) << grey.error;
        ASSERT_EQ(grey.out.image.width, 72);
        ASSERT_EQ(grey.out.image.height, 40);
        EXPECT_LE(Compare(grey.out.image, Reference(stream)).maxAbs, 3);
        for (int form : {0, 2, 3, 4}) {
            const Decoded colour = Decode(stream, {.outputColor = form, .palette = form < 3});
            EXPECT_EQ(colour.result, -1) << form;
            EXPECT_EQ(colour.error, 22) << form;
            EXPECT_TRUE(colour.out.bands.empty()) << form;
        }
    }
}

TEST_F(JpegDecode, ADisplayRefusalStopsTheDecoding) {
    for (bool progressive : {false, true}) {
        const std::vector<uint8_t> stream = Encode(MakeImage(64, 64, 3), {.progressive = progressive});
        const Decoded d = Decode(stream, {.stopAtBand = 1});
        EXPECT_EQ(d.result, -1);
        EXPECT_EQ(d.error, 14);
        EXPECT_EQ(d.out.bands.size(), 2u);
    }
}

TEST_F(JpegDecode, BrightnessAndContrast) {
    const std::vector<uint8_t> grey = Encode(MakeImage(32, 16, 1), {});
    const Decoded plain = Decode(grey, {.outputColor = 1});
    const Decoded bright = Decode(grey, {.outputColor = 1, .colorAdd = 40});
    ASSERT_EQ(bright.result, 0);
    for (size_t i = 0; i < plain.out.image.pixels.size(); ++i)
        ASSERT_EQ(bright.out.image.pixels[i], std::min(255, plain.out.image.pixels[i] + 40));
    const Decoded doubled = Decode(grey, {.outputColor = 1, .colorMultiply = 4096});
    for (size_t i = 0; i < plain.out.image.pixels.size(); ++i)
        ASSERT_EQ(doubled.out.image.pixels[i], std::min(255, plain.out.image.pixels[i] * 2));
    const std::vector<uint8_t> colour = Encode(MakeImage(32, 16, 3), {});
    const Decoded rgb = Decode(colour);
    const Decoded brighter = Decode(colour, {.colorAdd = 20, .colorMultiply = 4096});
    ASSERT_EQ(brighter.result, 0);
    // Bright pixels stay bright under contrast: the clamp never wraps to black.
    for (size_t i = 0; i < rgb.out.image.pixels.size(); ++i)
        ASSERT_GE(brighter.out.image.pixels[i], std::min(255, static_cast<int>(rgb.out.image.pixels[i]) * 2 - 4));
    // Brightness alone rides in the colour tables: every channel moves by it, clamped.
    const Decoded lifted = Decode(colour, {.colorAdd = 30});
    ASSERT_EQ(lifted.result, 0);
    for (size_t i = 0; i < rgb.out.image.pixels.size(); ++i) {
        const int v = rgb.out.image.pixels[i];
        if (v > 0 && v < 255) {
            ASSERT_EQ(lifted.out.image.pixels[i], std::min(255, v + 30)) << i;
        }
    }
    EXPECT_EQ(Decode(colour, {.colorAdd = 300}).error, 72);
    EXPECT_EQ(Decode(colour, {.colorMultiply = 5000}).error, 73);
    EXPECT_EQ(Decode(grey, {.outputColor = 1, .colorAdd = -256}).error, 72);
}

// Everything a decoding keeps lives in its record: decodings on many threads give what one gives.
TEST_F(JpegDecode, DecodingsOnSeveralThreadsKeepApart) {
    const std::vector<uint8_t> streams[] = {
        Encode(MakeImage(120, 90, 3, 1), {.hSampling = 2, .vSampling = 2}),
        Encode(MakeImage(120, 90, 3, 2), {.separateScans = true}),
        Encode(MakeImage(120, 90, 1, 3), {.progressive = true}),
        Encode(MakeImage(120, 90, 3, 4), {.quality = 95, .progressive = true}),
    };
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& s : streams)
        expected.push_back(Decode(s, {.outputColor = 0, .quantize = 2, .palette = true}).out.image.pixels);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                const Decoded d = Decode(streams[(t + i) % 4], {.outputColor = 0, .quantize = 2, .palette = true});
                if (d.result != 0 || d.out.image.pixels != expected[(t + i) % 4])
                    ++failures[t];
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
