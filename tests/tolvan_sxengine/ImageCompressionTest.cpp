// Every requested image format from every acquisition it is made from, read back by libtiff,
// libjpeg, libpng or a BMP reader; and the snippets of a side.

#include "ImageStepsSupport.h"
#include "OsTestSupport.h"
#include "SxConfigurationData.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <png.h>

#include <map>
#include <string>

using namespace SXEngine;
using sxtest::At;
using sxtest::Block;
using sxtest::Bytes;
using sxtest::Hdr;
using sxtest::NativeImage;
using sxtest::PackedDib;
namespace synth = tolvan::synth;

namespace {

enum class Kind { G4, GreyJpeg, ColourJpeg, GreyBmp, ColourBmp, GreyPng, ColourPng };

struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    std::string what;
};

Decoded DecodePng(const unsigned char* file, int length, bool colour) {
    Decoded d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file, static_cast<size_t>(length))) {
        d.what = image.message;
        return d;
    }
    const bool isColour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = isColour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    d.ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0 && isColour == colour;
    d.width = static_cast<int>(image.width);
    d.height = static_cast<int>(image.height);
    if (!d.ok)
        d.what = isColour != colour ? "colour type" : image.message;
    png_image_free(&image);
    return d;
}

Decoded Decode(Kind kind, const unsigned char* file, int length, const tagSIZE& size) {
    Decoded d;
    switch (kind) {
    case Kind::G4: {
        const tolvan::test::BitonalPixels p = tolvan::test::DecodeG4WithLibtiff(file, length, size.cx, size.cy);
        d.ok = p.width == size.cx && p.height == size.cy && size.cx > 0;
        d.width = p.width;
        d.height = p.height;
        break;
    }
    case Kind::GreyJpeg:
    case Kind::ColourJpeg: {
        const tolvan::test::DecodedJpeg j = tolvan::test::DecodeJpeg(file, static_cast<size_t>(length));
        d.ok = j.ok && j.components == (kind == Kind::GreyJpeg ? 1 : 3);
        d.width = j.width;
        d.height = j.height;
        d.what = j.error;
        break;
    }
    case Kind::GreyBmp:
    case Kind::ColourBmp: {
        const tolvan::test::BmpFile b = tolvan::test::ReadBmp(file, static_cast<size_t>(length));
        d.ok = b.ok && b.bits == (kind == Kind::GreyBmp ? 8 : 24) && b.fileSize == uint32_t(length);
        d.width = b.width;
        d.height = b.height;
        d.what = b.error;
        break;
    }
    case Kind::GreyPng:
    case Kind::ColourPng:
        return DecodePng(file, length, kind == Kind::ColourPng);
    }
    return d;
}

// The native images of each acquisition colour: 48 pixels across, 40 high (two-channel and fast
// colour images carry 96 columns of interleaved samples).
struct Natives {
    Bytes grey = PackedDib(48, 40, 8, [](int r, int b) { return uint8_t(r * 5 + (b % 7) * 20); });
    Bytes fastColour = synth::LgrgbNative(synth::ColourTextLikePage(96, 40, 5), 0);
    Bytes twoChannel;
    Bytes trueColour = NativeImage(144, 40, [](int l, int b) { return uint8_t(l * 3 + b); });
    Bytes micrOcr = NativeImage(144, 60, [](int l, int b) { return uint8_t(l + b * 2); });
    Natives() {
        synth::GreyPicture white(48, 40, 200), other(48, 40, 60);
        for (int y = 10; y < 30; ++y)
            for (int x = 10; x < 30; ++x)
                other.at(x, y) = 5;
        // With line offset 0 the white channel lies in the odd lines.
        twoChannel = synth::TwoChannelNative(other, white);
    }
    unsigned char* of(unsigned int colour) {
        switch (colour) {
        case 1: case 7: return grey.data();
        case 2: return fastColour.data();
        case 6: return trueColour.data();
        case 8: return micrOcr.data();
        default: return twoChannel.data();
        }
    }
};

_IMG_BUFF_DESC Descriptor(unsigned int docId, int64_t front, unsigned char* native) {
    _IMG_BUFF_DESC d{};
    d.docId = docId;
    d.front = front;
    d.imageNumber = 1;
    d.buffer = native;
    return d;
}

class CompressionMsxPlus : public pellix::test::TempHomeTest {
protected:
    void SetUp() override {
        config.loadConfiguration();
        context.log = &eventLog;
        context.config = &config;
    }
    tolvan::test::LogCapture log;
    EventLog eventLog{1, 7, "COMP1"};
    SxConfigurationData config;
    ImageStepContext context;
    Natives natives;
};

} // namespace

TEST_F(CompressionMsxPlus, EveryFormatFromEveryAcquisitionItServesDecodes) {
    struct Case {
        unsigned int format, colour;
        Kind kind;
        unsigned int resolution = 200, source = 200;
    } cases[] = {
        {1, 1, Kind::G4},         {1, 2, Kind::G4},          {1, 3, Kind::G4},          {1, 6, Kind::G4},
        {1, 8, Kind::G4},         {1, 10, Kind::G4},         {7, 3, Kind::G4},          {8, 4, Kind::G4},
        {9, 5, Kind::G4},         {15, 9, Kind::G4},         {18, 7, Kind::G4},         {22, 10, Kind::G4},
        {12, 6, Kind::G4},        {13, 6, Kind::G4},         {14, 6, Kind::G4},         {2, 1, Kind::GreyJpeg},
        {2, 2, Kind::GreyJpeg},   {2, 3, Kind::GreyJpeg},    {2, 6, Kind::GreyJpeg},    {2, 8, Kind::GreyJpeg},
        {19, 7, Kind::GreyJpeg},  {17, 10, Kind::GreyJpeg},  {3, 1, Kind::GreyBmp},     {3, 6, Kind::GreyBmp},
        {3, 8, Kind::GreyBmp},    {3, 10, Kind::GreyBmp},    {4, 1, Kind::GreyBmp},     {4, 7, Kind::GreyBmp},
        {5, 2, Kind::ColourBmp},  {6, 2, Kind::ColourJpeg},  {24, 2, Kind::ColourPng},  {10, 6, Kind::ColourBmp},
        {11, 6, Kind::ColourJpeg}, {25, 6, Kind::ColourPng}, {23, 1, Kind::GreyPng},    {23, 6, Kind::GreyPng},
        {23, 8, Kind::GreyPng},   {10, 6, Kind::ColourBmp, 200, 300}, {2, 6, Kind::GreyJpeg, 100, 300},
        {11, 6, Kind::ColourJpeg, 100, 200}, {1, 3, Kind::G4, 100, 200}, {5, 2, Kind::ColourBmp, 100, 200},
    };
    for (const Case& k : cases) {
        const std::string name = "format " + std::to_string(k.format) + " colour " + std::to_string(k.colour) +
                                 " at " + std::to_string(k.resolution) + "/" + std::to_string(k.source);
        unsigned char* native = natives.of(k.colour);
        _IMG_BUFF_DESC d = Descriptor(4, 1, native);
        const unsigned int threshold = k.kind == Kind::G4 ? 5 : (k.kind == Kind::GreyPng || k.kind == Kind::ColourPng ? 6 : 80);
        Block out;
        int result = -99;
        tagSIZE size{-1, -1};
        ASSERT_EQ(1, compressionMsxPlus(context, k.format, k.colour, native, &d, threshold, out.out(), 0, k.resolution,
                                        k.source, &result, &size))
            << name;
        ASSERT_GT(result, 0) << name;
        const Decoded decoded = Decode(k.kind, out.p, result, size);
        EXPECT_TRUE(decoded.ok) << name << ": " << decoded.what;
        EXPECT_GT(decoded.width, 0) << name;
        if (k.kind != Kind::G4) {
            EXPECT_EQ(0, size.cx) << name;
            EXPECT_EQ(0, size.cy) << name;
        }
    }
    EXPECT_EQ(0u, log.count("failed")) << "no failure line for images that were made";
}

TEST_F(CompressionMsxPlus, SizesResolutionsAndHandedOutFiles) {
    // Format 1 from a white-light side codes the argument itself: the size record is its size.
    {
        _IMG_BUFF_DESC d = Descriptor(1, 1, natives.grey.data());
        Block out;
        tagSIZE size{};
        ASSERT_EQ(1, compressionMsxPlus(context, 1, 1, natives.grey.data(), &d, 5, out.out(), 0, 200, 200, nullptr, &size));
        EXPECT_EQ(48, size.cx);
        EXPECT_EQ(40, size.cy);
    }
    // Format 10 at the source resolution hands out the extraction's BMP; reduced, a BMP of the reduced DIB.
    for (unsigned int source : {200u, 300u}) {
        _IMG_BUFF_DESC d = Descriptor(1, 1, natives.trueColour.data());
        Block out;
        int result = 0;
        tagSIZE size{};
        ASSERT_EQ(1, compressionMsxPlus(context, 10, 6, natives.trueColour.data(), &d, 80, out.out(), 0, 200, source,
                                        &result, &size));
        const tolvan::test::BmpFile bmp = tolvan::test::ReadBmp(out.p, static_cast<size_t>(result));
        ASSERT_TRUE(bmp.ok);
        EXPECT_EQ(source == 200 ? 48 : 24, bmp.width) << source;
        EXPECT_EQ(source == 200 ? 40 : 24, bmp.height) << source;
        EXPECT_EQ(7874, bmp.pixelsPerMeter) << source;
    }
    // Source 200 and requested 300: no reduction, and the JPEG still says 300 dpi.
    {
        _IMG_BUFF_DESC d = Descriptor(1, 1, natives.trueColour.data());
        Block out;
        int result = 0;
        tagSIZE size{};
        ASSERT_EQ(1, compressionMsxPlus(context, 11, 6, natives.trueColour.data(), &d, 80, out.out(), 0, 300, 200,
                                        &result, &size));
        const auto app0 = tolvan::test::Segments(out.p, static_cast<size_t>(result), 0xE0);
        ASSERT_FALSE(app0.empty());
        ASSERT_GE(app0[0].size(), 12u);
        EXPECT_EQ(300, app0[0][8] << 8 | app0[0][9]);
        const tolvan::test::DecodedJpeg j = tolvan::test::DecodeJpeg(out.p, static_cast<size_t>(result));
        EXPECT_EQ(48, j.width);
    }
    // Format 3 from a MICR+OCR light side hands out the extraction's own BMP file image.
    {
        _IMG_BUFF_DESC d = Descriptor(1, 1, natives.micrOcr.data());
        Block out;
        int result = 0;
        tagSIZE size{};
        ASSERT_EQ(1, compressionMsxPlus(context, 3, 8, natives.micrOcr.data(), &d, 0, out.out(), 0, 100, 300, &result, &size));
        const tolvan::test::BmpFile bmp = tolvan::test::ReadBmp(out.p, static_cast<size_t>(result));
        ASSERT_TRUE(bmp.ok);
        EXPECT_EQ(48, bmp.width);
        EXPECT_EQ(20, bmp.height);
        EXPECT_EQ(3937, bmp.pixelsPerMeter);
    }
}

TEST_F(CompressionMsxPlus, ChannelsAndEndorsementSeeTheRightBitmap) {
    // The endorsement hook sees the bitmap about to be encoded: which channel it came from shows in
    // the level of a pixel outside the dark square of the other channel.
    std::map<unsigned int, int> seen;
    unsigned int format = 0;
    int calls = 0;
    context.applyVirtualEndorsement = [&](unsigned int docId, unsigned long front, unsigned char* dib) {
        ++calls;
        EXPECT_EQ(9u, docId);
        EXPECT_EQ(0u, front);
        seen[format] = At(dib, 2, 2);
    };
    struct Case {
        unsigned int format, colour, threshold;
        int level; // -1: not the white level
    } cases[] = {
        {7, 3, 5, 60},   // red drop-out: the other channel
        {2, 3, 80, 200}, // grey JPEG on the same side: the white channel
        {1, 10, 5, 200}, // visible and ultraviolet: bitonal from the white channel
        {22, 10, 5, 60}, // the ultraviolet strip
        {17, 10, 80, -1},
    };
    for (const Case& k : cases) {
        format = k.format;
        _IMG_BUFF_DESC d = Descriptor(9, 0, natives.twoChannel.data());
        Block out;
        tagSIZE size{};
        ASSERT_EQ(1, compressionMsxPlus(context, k.format, k.colour, natives.twoChannel.data(), &d, k.threshold, out.out(),
                                        0, 200, 200, nullptr, &size))
            << k.format;
        ASSERT_EQ(1u, seen.count(k.format)) << k.format;
        if (k.level >= 0)
            EXPECT_EQ(k.level, seen[k.format]) << k.format;
        else
            EXPECT_NE(200, seen[k.format]) << k.format;
    }
    // The native BMP is never endorsed.
    calls = 0;
    _IMG_BUFF_DESC d = Descriptor(9, 0, natives.grey.data());
    Block out;
    tagSIZE size{};
    ASSERT_EQ(1, compressionMsxPlus(context, 4, 1, natives.grey.data(), &d, 0, out.out(), 0, 200, 200, nullptr, &size));
    EXPECT_EQ(0, calls);
}

TEST_F(CompressionMsxPlus, ImagesNotMadeAndTheirLogLines) {
    struct Case {
        const char* name;
        unsigned int format, colour, threshold;
        const char* line; // null: nothing logged
        int result;
    } cases[] = {
        {"format 12 from fast colour", 12, 2, 5, nullptr, 0},
        {"format 4 from another acquisition", 4, 2, 0, "COMP Native BMP failed (Err=0)", 0},
        {"format 16 is not made", 16, 1, 5, "COMP Unknown format (16)", 0},
        {"format 26 is not made", 26, 1, 5, "COMP Unknown format (26)", 0},
        {"JPEG quality 0 is refused by the encoder", 2, 1, 0, "COMP JPEG compression failed (Err -2)", -2},
        {"G4 level 0 is refused by the encoder", 1, 1, 0, "COMP G4 Compression failed (Err -2)", -2},
        {"format 10 from grey", 10, 1, 80, "COMP TrueColor BMP failed (Err=0)", 0},
        {"format 3 from MICR+OCR light at 150 dpi", 3, 8, 0, "COMP Cropped BMP failed (Err=0)", 0},
        {"format 5 from true colour", 5, 6, 0, "COMP ColorBMP failed (Err=0)", 0},
        {"format 25 from fast colour", 25, 2, 6, "COMP PNG True Color compression failed (Err 0)", 0},
    };
    for (const Case& k : cases) {
        log.clear();
        unsigned char* native = natives.of(k.colour);
        _IMG_BUFF_DESC d = Descriptor(3, 1, native);
        Block out;
        int result = 77;
        tagSIZE size{};
        const unsigned int resolution = k.colour == 8 ? 150 : 200;
        EXPECT_EQ(0, compressionMsxPlus(context, k.format, k.colour, native, &d, k.threshold, out.out(), 0, resolution,
                                        200, &result, &size))
            << k.name;
        EXPECT_EQ(k.result, result) << k.name;
        EXPECT_EQ(nullptr, out.p) << k.name;
        if (k.line == nullptr) {
            EXPECT_EQ(0u, log.count("failed") + log.count("Unknown")) << k.name;
        } else {
            EXPECT_EQ(1u, log.count(k.line)) << k.name;
        }
    }
    // A null size record fails the call; a null result address is allowed.
    _IMG_BUFF_DESC d = Descriptor(3, 1, natives.grey.data());
    Block out;
    int result = 5;
    log.clear();
    EXPECT_EQ(0, compressionMsxPlus(context, 1, 1, natives.grey.data(), &d, 5, out.out(), 0, 200, 200, &result, nullptr));
    EXPECT_EQ(5, result);
    EXPECT_TRUE(log.contains("Null pointer received"));
    tagSIZE size{};
    EXPECT_EQ(1, compressionMsxPlus(context, 2, 1, natives.grey.data(), &d, 80, out.out(), 0, 200, 200, nullptr, &size));
}

// ---- snippets ----

namespace {

_DeviceParameters Requests(std::initializer_list<std::pair<int, _SnippetProperties>> requests) {
    _DeviceParameters p{};
    for (const auto& [i, r] : requests)
        p.SnippetProperties[i] = r;
    return p;
}

_SnippetProperties Whole(uint64_t front, uint32_t colour) {
    _SnippetProperties r{};
    r.Enable = 1;
    r.Front = front;
    r.Properties.Color = colour;
    r.Properties.Millimeters = 1;
    return r;
}

struct SetGuard {
    _ImagesStruct* set;
    ~SetGuard() { cmnFreeSnippetBuffer(set); }
};

} // namespace

TEST_F(CompressionMsxPlus, SnippetsAreCutFromTheBitmapTheirColourNeeds) {
    struct Case {
        const char* name;
        unsigned int colour;
        uint32_t snippetColour;
        int source, target;
        int width, height; // of the snippet
        int level;         // of pixel (2, 2) from the top, -1: not checked
    } cases[] = {
        {"white light at the source resolution", 1, 0, 200, 200, 48, 40, -1},
        {"white light reduced 300 to 200", 1, 0, 300, 200, 24, 24, -1},
        {"white light reduced 200 to 100", 1, 0, 200, 100, 24, 16, -1},
        {"white light at 300 from 200: no reduction", 1, 0, 200, 300, 48, 40, -1},
        {"red drop-out grey from the white channel", 3, 0, 200, 200, 48, 40, 200},
        {"MICR+OCR light black and white from its grey", 8, 1, 300, 200, 96, 40, -1},
        {"MICR+OCR light at 150 dpi from the base bitmap", 8, 0, 300, 150, 144, 60, -1},
        {"true-colour grey", 6, 0, 200, 200, 48, 40, -1},
        {"true colour", 6, 2, 200, 200, 48, 40, -1},
    };
    for (const Case& k : cases) {
        context.acquisitionColorFront = k.colour;
        unsigned char* image = natives.of(k.colour);
        SetGuard g{extractSnippetsMsxPlus(context, image, 1, 21, Requests({{3, Whole(1, k.snippetColour)}}), k.source, 0,
                                          k.target)};
        ASSERT_NE(nullptr, g.set) << k.name;
        EXPECT_EQ(21u, g.set->DocNumber);
        EXPECT_EQ(1, g.set->SnippetFront);
        const _CompressedImage& e = g.set->Images[3];
        ASSERT_GT(e.BufferLen, 0u) << k.name;
        const tolvan::test::BmpFile bmp = tolvan::test::ReadBmp(e.pBuffer, e.BufferLen);
        ASSERT_TRUE(bmp.ok) << k.name << bmp.error;
        EXPECT_EQ(k.width, bmp.width) << k.name;
        EXPECT_EQ(k.height, bmp.height) << k.name;
        if (k.level >= 0) {
            EXPECT_EQ(uint32_t(k.level), bmp.value(2, 2)) << k.name;
        }
        for (int i = 0; i < 10; ++i) {
            if (i != 3) {
                EXPECT_EQ(nullptr, g.set->Images[i].pBuffer) << k.name;
            }
        }
    }
}

TEST_F(CompressionMsxPlus, SnippetsBlackAndWhiteFromTheDropOutChannel) {
    context.acquisitionColorFront = 3;
    SetGuard g{extractSnippetsMsxPlus(context, natives.twoChannel.data(), 1, 2,
                                      Requests({{0, Whole(1, 1)}, {1, Whole(1, 0)}}), 200, 0, 200)};
    ASSERT_NE(nullptr, g.set);
    const tolvan::test::BmpFile bw = tolvan::test::ReadBmp(g.set->Images[0].pBuffer, g.set->Images[0].BufferLen);
    ASSERT_TRUE(bw.ok) << bw.error;
    EXPECT_EQ(1, bw.bits);
    // The dark square of the drop-out channel comes out black; the white channel has none.
    int black = 0;
    for (int y = 0; y < bw.height; ++y)
        for (int x = 0; x < bw.width; ++x)
            black += bw.value(x, y) == 0 ? 1 : 0;
    EXPECT_GT(black, 100);
    const tolvan::test::BmpFile grey = tolvan::test::ReadBmp(g.set->Images[1].pBuffer, g.set->Images[1].BufferLen);
    ASSERT_TRUE(grey.ok);
    EXPECT_EQ(200u, grey.value(20, 20));
}

TEST_F(CompressionMsxPlus, SnippetsThatDoNotTakePartOrFail) {
    context.acquisitionColorFront = 1;
    context.acquisitionColorRear = 1;
    _SnippetProperties outside = Whole(1, 0);
    outside.Properties.Xposition = 5000;
    outside.Properties.Width = 100;
    outside.Properties.Height = 100;
    outside.Properties.Millimeters = 0;
    SetGuard g{extractSnippetsMsxPlus(context, natives.grey.data(), 1, 8,
                                      Requests({{0, Whole(2, 0)}, {1, Whole(0, 0)}, {2, outside}, {4, Whole(1, 0)}}), 200,
                                      0, 200)};
    ASSERT_NE(nullptr, g.set);
    EXPECT_EQ(nullptr, g.set->Images[0].pBuffer) << "Front 2 is not the front";
    EXPECT_EQ(nullptr, g.set->Images[1].pBuffer) << "a rear request on a front call";
    EXPECT_EQ(0u, g.set->Images[2].BufferLen);
    EXPECT_GT(g.set->Images[4].BufferLen, 0u);
    EXPECT_EQ(1u, log.count("COMP FRONT Snp failed (Err=-9)"));
    EXPECT_EQ(1u, log.count("Snp failed"));

    SetGuard none{extractSnippetsMsxPlus(context, natives.grey.data(), 0, 8, _DeviceParameters{}, 200, 0, 200)};
    ASSERT_NE(nullptr, none.set);
    EXPECT_EQ(8u, none.set->DocNumber);
    EXPECT_EQ(0, none.set->SnippetFront);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(nullptr, none.set->Images[i].pBuffer);
        EXPECT_EQ(0u, none.set->Images[i].BufferLen);
    }
}

TEST_F(CompressionMsxPlus, UltravioletBrightnessOutsideTheFilterRangeLeavesTheImageAsItIs) {
    // The ultraviolet JPEG (format 17 from the two-channel acquisition) under one UVBrightness
    // setting: (setting - 100) / 100 is the brightness handed to the filter.
    auto pixels = [&](const char* setting) {
        tolvan::test::ConfigFile file(setting == nullptr ? std::string()
                                                         : std::string("Software\\Tolvan\\ScryonApi\\SXEngine\\"
                                                                       "ImagePlus\\UVBrightness=") +
                                                               setting + "\n");
        SxConfigurationData settings;
        settings.loadConfiguration();
        ImageStepContext uv = context;
        uv.config = &settings;
        _IMG_BUFF_DESC d = Descriptor(3, 1, natives.twoChannel.data());
        Block out;
        int result = 0;
        tagSIZE size{};
        EXPECT_EQ(1, compressionMsxPlus(uv, 17, 10, natives.twoChannel.data(), &d, 80, out.out(), 0, 200, 200, &result,
                                        &size));
        const tolvan::test::DecodedJpeg j = tolvan::test::DecodeJpeg(out.p, static_cast<size_t>(result));
        EXPECT_TRUE(j.ok) << j.error;
        return j.pixels;
    };
    const Bytes plain = pixels(nullptr);
    ASSERT_FALSE(plain.empty());
    ASSERT_TRUE(Bytes(plain.size(), 255) != plain);
    for (const char* refused : {"201", "300", "5000"}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(plain == pixels(refused)) << "a refused brightness leaves the image as it was";
    }
    EXPECT_TRUE(Bytes(plain.size(), 255) == pixels("200")) << "brightness 1 turns every pixel white";
    const Bytes brighter = pixels("150");
    ASSERT_EQ(plain.size(), brighter.size());
    long long gain = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        gain += brighter[i] - plain[i];
    EXPECT_GT(gain / static_cast<long long>(plain.size()), 100) << "brightness 0.5 adds about 128";
}

TEST_F(CompressionMsxPlus, UltravioletBackgroundRemovalOfZeroSkipsTheStretchAndAnyOtherValueAppliesIt) {
    auto pixels = [&](const char* removal) {
        tolvan::test::ConfigFile file(removal == nullptr ? std::string()
                                                         : std::string("Software\\Tolvan\\ScryonApi\\SXEngine\\"
                                                                       "ImagePlus\\UVBackGroundRemoval=") +
                                                               removal + "\n");
        SxConfigurationData settings;
        settings.loadConfiguration();
        ImageStepContext uv = context;
        uv.config = &settings;
        _IMG_BUFF_DESC d = Descriptor(3, 1, natives.twoChannel.data());
        Block out;
        int result = 0;
        tagSIZE size{};
        EXPECT_EQ(1, compressionMsxPlus(uv, 17, 10, natives.twoChannel.data(), &d, 80, out.out(), 0, 200, 200, &result,
                                        &size));
        const tolvan::test::DecodedJpeg j = tolvan::test::DecodeJpeg(out.p, static_cast<size_t>(result));
        EXPECT_TRUE(j.ok) << j.error;
        return j.pixels;
    };
    const Bytes plain = pixels(nullptr);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain == pixels("0"));
    // 30 is a fraction of 0.3; the all-ones value stands for -1, the negative form.
    for (const char* removal : {"30", "4294967295"}) {
        SCOPED_TRACE(removal);
        const Bytes stretched = pixels(removal);
        ASSERT_EQ(plain.size(), stretched.size());
        EXPECT_FALSE(plain == stretched) << "the stretch ran";
    }
}
