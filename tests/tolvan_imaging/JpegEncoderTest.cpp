// The baseline JPEG encoders: golden scans, tables equal to libjpeg's, files libjpeg decodes, the
// growing buffer and the byte stuffing.

#include "ColorCoefficients.h"
#include "Digest.h"
#include "ImagingOracles.h"
#include "JpegCore.h"
#include "JpegEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <random>

using namespace tolvan::test;
using tolvan::synth::GreyPicture;
using tolvan::synth::Picture;

namespace {

struct Jpeg {
    int result = 0;
    Bytes file;
};

Jpeg Grey(const GreyPicture& picture, int quality, unsigned int resolution = 200, bool dynamic = false) {
    Bytes dib = tolvan::synth::GreyDib(picture);
    Owned out;
    Jpeg jpeg;
    jpeg.result = (dynamic ? JPEGCompressionDynamicAlloc : JPEGCompression)(Dib(dib), uint8_t(quality), out.out(),
                                                                            resolution);
    if (jpeg.result > 0)
        jpeg.file = out.bytes(jpeg.result);
    return jpeg;
}

Jpeg Colour(const Picture& picture, int quality, unsigned int resolution = 200, bool dynamic = false) {
    Bytes dib = tolvan::synth::ColourDib(picture);
    Owned out;
    Jpeg jpeg;
    jpeg.result = (dynamic ? JPEGCompressionColorDynamicAlloc : JPEGCompressionColor)(Dib(dib), uint8_t(quality),
                                                                                      out.out(), resolution);
    if (jpeg.result > 0)
        jpeg.file = out.bytes(jpeg.result);
    return jpeg;
}

// The entropy-coded bytes between the grey header and FF D9.
Bytes GreyScan(const Jpeg& jpeg) {
    return Bytes(jpeg.file.begin() + 328, jpeg.file.end() - 2);
}

} // namespace

TEST(JpegEncoder, GoldenGreyScans) {
    struct Case {
        const char* what;
        GreyPicture picture;
        int quality;
        Bytes scan;
    };
    GreyPicture halves(16, 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x)
            halves.at(x, y) = 255;
    const Case cases[] = {
        {"flat 128 at 50", GreyPicture(8, 8, 128), 50, {0x2B}},
        {"flat 0 at 50", GreyPicture(8, 8, 0), 50, {0xF3, 0xFA}},
        {"four flat 128 blocks at 75", GreyPicture(16, 16, 128), 75, {0x28, 0xA2, 0x8A}},
        {"0 then 255 at 99", halves, 99, {0xFF, 0x00, 0x3F, 0xFA, 0xFF, 0x00, 0x7F, 0x7A}},
        {"flat 255 at 99", GreyPicture(8, 8, 255), 99, {0xFE, 0xFD, 0xEB}},
    };
    for (const Case& c : cases) {
        const Jpeg jpeg = Grey(c.picture, c.quality);
        ASSERT_EQ(jpeg.result, int(328 + c.scan.size() + 2)) << c.what;
        EXPECT_EQ(GreyScan(jpeg), c.scan) << c.what;
        EXPECT_EQ(jpeg.file[jpeg.file.size() - 2], 0xFF);
        EXPECT_EQ(jpeg.file.back(), 0xD9);
        EXPECT_TRUE(DecodeJpeg(jpeg.file.data(), jpeg.file.size()).ok) << c.what;
    }
    EXPECT_EQ(Grey(GreyPicture(8, 8, 128), 50).result, 331);
    EXPECT_EQ(Grey(GreyPicture(8, 8, 0), 50).result, 332);
}

TEST(JpegEncoder, TheHeaderCarriesDensitiesSizeAndTheQualitysTable) {
    const Jpeg grey = Grey(GreyPicture(24, 40, 90), 75, 300);
    ASSERT_GT(grey.result, 0);
    const Bytes& f = grey.file;
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 14),
              (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01}));
    EXPECT_EQ(Bytes(f.begin() + 14, f.begin() + 20), (Bytes{0x01, 0x2C, 0x01, 0x2C, 0, 0}));
    EXPECT_EQ(Bytes(f.begin() + 94, f.begin() + 98), (Bytes{0x00, 40, 0x00, 24}));
    EXPECT_EQ(Bytes(f.begin() + 25, f.begin() + 89), Bytes(QuantizationMatrix[99 - 75].begin(), QuantizationMatrix[99 - 75].end()));
    EXPECT_EQ(Bytes(f.begin() + 318, f.begin() + 328), (Bytes{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}));
    // Only the low 16 bits of the resolution are written.
    const Jpeg wide = Grey(GreyPicture(8, 8, 90), 75, 65836);
    EXPECT_EQ(Bytes(wide.file.begin() + 14, wide.file.begin() + 18), (Bytes{0x01, 0x2C, 0x01, 0x2C}));

    const Jpeg colour = Colour(Picture(32, 48), 60, 200);
    ASSERT_GT(colour.result, 623);
    const Bytes& c = colour.file;
    EXPECT_EQ(Bytes(c.begin() + 163, c.begin() + 177),
              (Bytes{0, 48, 0, 32, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01}));
    EXPECT_EQ(Bytes(c.begin() + 89, c.begin() + 94), (Bytes{0xFF, 0xDB, 0x00, 0x43, 0x01}));
    EXPECT_EQ(Bytes(c.begin() + 609, c.begin() + 623),
              (Bytes{0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00}));
}

TEST(JpegEncoder, QuantisationAndHuffmanSegmentsEqualLibjpegsAtEveryQuality) {
    const GreyPicture grey(16, 16, 100);
    Picture colour(16, 16);
    for (int q = 1; q <= 99; ++q) {
        const Jpeg ours = Grey(grey, q);
        const Bytes theirs = EncodeJpegWithLibjpeg(grey, q);
        EXPECT_EQ(Segments(ours.file.data(), ours.file.size(), 0xDB), Segments(theirs.data(), theirs.size(), 0xDB)) << q;
        const Jpeg oursColour = Colour(colour, q);
        const Bytes theirsColour = EncodeJpegWithLibjpeg(colour, q);
        EXPECT_EQ(Segments(oursColour.file.data(), oursColour.file.size(), 0xDB),
                  Segments(theirsColour.data(), theirsColour.size(), 0xDB))
            << q;
        if (q == 50) {
            EXPECT_EQ(Segments(ours.file.data(), ours.file.size(), 0xC4), Segments(theirs.data(), theirs.size(), 0xC4));
            EXPECT_EQ(Segments(oursColour.file.data(), oursColour.file.size(), 0xC4),
                      Segments(theirsColour.data(), theirsColour.size(), 0xC4));
        }
    }
    EXPECT_EQ(QuantizationMatrix[99 - 1], (std::array<uint8_t, 64>{255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                                    255, 255, 255, 255}));
    for (int k = 0; k < 64; ++k)
        EXPECT_LE(QuantizationMatrix[0][k], 2);
    EXPECT_EQ(QuantizationMatrix[0][0], 1);
}

TEST(JpegEncoder, LibjpegDecodesSizesThatAreNotWholeBlocks) {
    // Every row and column is coded; nothing outside the bitmap is read (checked under ASan, the
    // pictures are exactly their size).
    std::mt19937 random(5);
    for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{8, 8}, std::pair{9, 17}, std::pair{15, 16},
                        std::pair{16, 15}, std::pair{17, 33}, std::pair{24, 24}, std::pair{31, 9}, std::pair{40, 28},
                        std::pair{100, 57}, std::pair{333, 1}, std::pair{1, 200}}) {
        const GreyPicture grey = tolvan::synth::GreyNoise(w, h, 128, 60, random());
        const Jpeg g = Grey(grey, 90);
        ASSERT_GT(g.result, 0);
        const DecodedJpeg dg = DecodeJpeg(g.file.data(), g.file.size());
        ASSERT_TRUE(dg.ok) << dg.error << " " << w << "x" << h;
        EXPECT_EQ(dg.width, w);
        EXPECT_EQ(dg.height, h);
        EXPECT_GT(Psnr(dg, grey), 30.0) << w << "x" << h;

        const Picture colour = tolvan::synth::ColourNoise(w, h, 10, random());
        const Jpeg c = Colour(colour, 90);
        ASSERT_GT(c.result, 0);
        const DecodedJpeg dc = DecodeJpeg(c.file.data(), c.file.size());
        ASSERT_TRUE(dc.ok) << dc.error << " " << w << "x" << h;
        EXPECT_EQ(dc.components, 3);
        EXPECT_GT(Psnr(dc, colour), 28.0) << w << "x" << h;
    }
}

TEST(JpegEncoder, QualityCloseToLibjpegsAtTheSameSettings) {
    const GreyPicture grey = tolvan::synth::TextLikePage(400, 240, 9);
    const Picture colour = tolvan::synth::ColourTextLikePage(400, 240, 9);
    for (int q : {50, 75, 90}) {
        const Jpeg ours = Grey(grey, q);
        const Bytes theirs = EncodeJpegWithLibjpeg(grey, q);
        const double ourPsnr = Psnr(DecodeJpeg(ours.file.data(), ours.file.size()), grey);
        const double theirPsnr = Psnr(DecodeJpeg(theirs.data(), theirs.size()), grey);
        EXPECT_GT(ourPsnr, theirPsnr - 0.5) << q;
        EXPECT_NEAR(double(ours.file.size()) / double(theirs.size()), 1.0, 0.05) << q;

        const Jpeg oursColour = Colour(colour, q);
        const Bytes theirsColour = EncodeJpegWithLibjpeg(colour, q);
        const double ourColourPsnr = Psnr(DecodeJpeg(oursColour.file.data(), oursColour.file.size()), colour);
        const double theirColourPsnr = Psnr(DecodeJpeg(theirsColour.data(), theirsColour.size()), colour);
        EXPECT_GT(ourColourPsnr, theirColourPsnr - 0.5) << q;
    }
}

TEST(JpegEncoder, AFileLargerThanTheInitialBufferGrowsItAndDecodes) {
    // Colour noise at quality 99 needs well over the 1.5 MiB the encoder starts with.
    const Picture noise = tolvan::synth::ColourNoise(2560, 1200, 16, 21);
    const Jpeg fixed = Colour(noise, 99);
    ASSERT_GT(fixed.result, 0x180000);
    const DecodedJpeg decoded = DecodeJpeg(fixed.file.data(), fixed.file.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    const Bytes theirs = EncodeJpegWithLibjpeg(noise, 99);
    EXPECT_GT(Psnr(decoded, noise), Psnr(DecodeJpeg(theirs.data(), theirs.size()), noise) - 0.5);
    // The sized variant starts from another buffer size and writes the same file.
    EXPECT_EQ(Colour(noise, 99, 200, true).file, fixed.file);

    const GreyPicture greyNoise = tolvan::synth::GreyNoise(1712, 800, 128, 64, 22);
    const Jpeg grey = Grey(greyNoise, 99);
    ASSERT_GT(grey.result, 0x180000);
    EXPECT_TRUE(DecodeJpeg(grey.file.data(), grey.file.size()).ok);
    EXPECT_EQ(Grey(greyNoise, 99, 200, true).file, grey.file);
}

TEST(JpegEncoder, RefusesInOrder) {
    Owned out;
    Bytes grey = tolvan::synth::GreyDib(GreyPicture(8, 8, 1));
    Bytes colour = tolvan::synth::ColourDib(Picture(8, 8));
    for (auto encode : {JPEGCompression, JPEGCompressionDynamicAlloc}) {
        EXPECT_EQ(encode(nullptr, 0, out.out(), 200), -2);
        EXPECT_EQ(encode(nullptr, 100, out.out(), 200), -2);
        EXPECT_EQ(encode(nullptr, 50, out.out(), 200), -1);
        EXPECT_EQ(encode(Dib(colour), 50, out.out(), 200), -1);
        Bytes empty = grey;
        reinterpret_cast<tagBITMAPINFOHEADER*>(empty.data())->biWidth = 0;
        EXPECT_EQ(encode(Dib(empty), 50, out.out(), 200), -5);
    }
    for (auto encode : {JPEGCompressionColor, JPEGCompressionColorDynamicAlloc}) {
        EXPECT_EQ(encode(nullptr, 0, out.out(), 200), -1);
        EXPECT_EQ(encode(Dib(colour), 0, out.out(), 200), -2);
        EXPECT_EQ(encode(Dib(colour), 100, out.out(), 200), -2);
        EXPECT_EQ(encode(Dib(grey), 50, out.out(), 200), -1);
        Bytes empty = colour;
        reinterpret_cast<tagBITMAPINFOHEADER*>(empty.data())->biHeight = 0;
        EXPECT_EQ(encode(Dib(empty), 50, out.out(), 200), -5);
    }
    EXPECT_EQ(out.get(), nullptr);
}

TEST(JpegEncoder, WhiteAndBlackConvertWithTheTruncatingTables) {
    using namespace tolvan::imaging;
    EXPECT_EQ((CoeffY_R[255] + CoeffY_G[255] + CoeffY_B[255]) >> 12, 254);
    EXPECT_EQ(ChromaU(255, 255, 255), 128);
    EXPECT_EQ(ChromaV(255, 255, 255), 128);
    EXPECT_EQ(Luma(0, 0, 0), 0);
    EXPECT_EQ(ChromaU(0, 0, 0), 128);
    EXPECT_EQ(ChromaV(0, 0, 0), 128);
}

TEST(JpegEncoder, ByteStuffingFollowsEveryFF) {
    struct Case {
        uint32_t word;
        uint32_t next;
        Bytes stored;
        uint32_t spill;
        uint32_t nextAfter;
    };
    const Case cases[] = {
        {0x12345678, 0, {0x12, 0x34, 0x56, 0x78}, 0, 0},
        {0xFF345678, 0, {0xFF, 0x00, 0x34, 0x56}, 8, 0x78000000},
        {0x12FF5678, 0, {0x12, 0xFF, 0x00, 0x56}, 8, 0x78000000},
        {0x1234FF78, 0, {0x12, 0x34, 0xFF, 0x00}, 8, 0x78000000},
        {0x123456FF, 0, {0x12, 0x34, 0x56, 0xFF}, 8, 0x00000000},
        {0xFFFF5678, 0, {0xFF, 0x00, 0xFF, 0x00}, 16, 0x56780000},
        {0xFF34FF78, 0, {0xFF, 0x00, 0x34, 0xFF}, 16, 0x00780000},
        {0x12FFFF78, 0, {0x12, 0xFF, 0x00, 0xFF}, 16, 0x00780000},
        {0x12FF56FF, 0, {0x12, 0xFF, 0x00, 0x56}, 8, 0xFF000000},
        {0xFFFFFFFF, 0, {0xFF, 0x00, 0xFF, 0x00}, 16, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        unsigned int words[2] = {c.word, c.next};
        const int index = 0;
        EXPECT_EQ(FFSequenceDetection(&index, words), c.spill) << std::hex << c.word;
        EXPECT_EQ(Bytes(reinterpret_cast<unsigned char*>(words), reinterpret_cast<unsigned char*>(words) + 4), c.stored)
            << std::hex << c.word;
        EXPECT_EQ(words[1], c.nextAfter) << std::hex << c.word;
    }
}

TEST(JpegEncoder, EveryFFInTheScanIsFollowedByZero) {
    // Words with 0xFF in every position arise from bright edges and noise; the whole scan must
    // read as T.81 stuffing.
    std::mt19937 random(3);
    for (int seed = 0; seed < 20; ++seed) {
        GreyPicture picture(64, 64);
        for (auto& v : picture.grey)
            v = (random() % 3 == 0) ? 255 : uint8_t(random() % 256);
        const Jpeg jpeg = Grey(picture, 1 + int(random() % 99));
        const Bytes scan = GreyScan(jpeg);
        for (size_t i = 0; i + 1 < scan.size(); ++i) {
            if (scan[i] == 0xFF) {
                ASSERT_EQ(scan[i + 1], 0x00) << "at " << i;
            }
        }
        EXPECT_NE(scan.back(), 0xFF);
        EXPECT_TRUE(DecodeJpeg(jpeg.file.data(), jpeg.file.size()).ok);
    }
}

TEST(JpegEncoder, LongZeroRunsAndALastCoefficientCodeAsT81Says) {
    using namespace tolvan::imaging::jpeg;
    // DC 0; a 1 after 35 zeros (two runs of 16, then run 3); a 1 at position 63 after 26 zeros (one run
    // of 16, then run 10), and so no end of block.
    int quantised[64] = {};
    quantised[36] = 1;
    quantised[63] = -1;
    std::string expected;
    auto add = [&](const THuffmanCode& code) {
        for (int i = code.length - 1; i >= 0; --i)
            expected += ((code.code >> i) & 1) ? '1' : '0';
    };
    add(HuffmanTableDCLuminance[0]);
    add(HuffmanTableACLuminance[0xF0]);
    add(HuffmanTableACLuminance[0xF0]);
    add(HuffmanTableACLuminance[0x31]);
    expected += '1';
    add(HuffmanTableACLuminance[0xF0]);
    add(HuffmanTableACLuminance[0xA1]);
    expected += '0';
    while (expected.size() % 8 != 0)
        expected += '1';

    auto* buffer = static_cast<unsigned char*>(cmnMalloc(4096));
    BitWriter writer(buffer, 4096, 0);
    int predictor = 0;
    ComponentTables tables;
    LuminanceTables(50, tables);
    CodeCoefficients(writer, quantised, predictor, tables);
    const long count = writer.Finish();
    std::string written;
    for (long i = 0; i < count; ++i)
        for (int b = 7; b >= 0; --b)
            written += ((writer.buffer()[i] >> b) & 1) ? '1' : '0';
    EXPECT_EQ(written, expected);

    // With position 63 empty, the block ends with the end-of-block code 1010 after the first 1.
    quantised[63] = 0;
    expected.clear();
    add(HuffmanTableDCLuminance[0]);
    add(HuffmanTableACLuminance[0xF0]);
    add(HuffmanTableACLuminance[0xF0]);
    add(HuffmanTableACLuminance[0x31]);
    expected += "11010";
    while (expected.size() % 8 != 0)
        expected += '1';
    auto* second = static_cast<unsigned char*>(cmnMalloc(4096));
    BitWriter other(second, 4096, 0);
    predictor = 0;
    CodeCoefficients(other, quantised, predictor, tables);
    const long length = other.Finish();
    std::string bits;
    for (long i = 0; i < length; ++i)
        for (int b = 7; b >= 0; --b)
            bits += ((other.buffer()[i] >> b) & 1) ? '1' : '0';
    EXPECT_EQ(bits, expected);
}

TEST(JpegEncoder, FlatBlocksTransformToTheirDcAlone) {
    using namespace tolvan::imaging::jpeg;
    // Quality 99 quantises the DC by 1: the flat blocks give -1024, 1015 and 0.
    for (auto [value, dc] : {std::pair{0, -1024}, std::pair{255, 1015}, std::pair{128, 0}}) {
        unsigned char block[8][8];
        std::memset(block, value, sizeof block);
        QuantisedBlock quantised;
        ComponentTables tables;
        LuminanceTables(99, tables);
        TransformAndQuantise(&block[0][0], 8, tables, quantised);
        EXPECT_EQ(quantised.values[0], dc) << value;
        EXPECT_EQ(quantised.coded[0], Coded(dc)) << value;
        for (int k = 1; k < 64; ++k) {
            EXPECT_EQ(quantised.values[k], 0) << value << " at " << k;
            EXPECT_EQ(quantised.coded[k], 0u) << value << " at " << k;
        }
    }
}

TEST(JpegEncoder, HalfUnitsRepeatAsTheColourWalkSays) {
    using namespace tolvan::imaging::jpeg;
    // A band of 8 rows whose last unit has 8 columns: luminance repeats row 7 and column 7; chroma
    // columns 4 to 7 repeat column 3, chroma rows 4 to 7 repeat chroma rows 2, 3, 2, 3.
    ColourBand band(24);
    ASSERT_TRUE(band.ok());
    ASSERT_EQ(band.paddedWidth(), 32);
    band.rows = 8;
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 24; ++x)
            band.y(r)[x] = uint8_t(r * 16 + x);
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 12; ++x) {
            band.cb(r)[x] = uint8_t(r * 20 + x);
            band.cr(r)[x] = uint8_t(200 - r * 20 - x);
        }
    band.Pad();
    for (int r = 0; r < 16; ++r)
        for (int c = 16; c < 32; ++c)
            EXPECT_EQ(band.y(r)[c], std::min(r, 7) * 16 + std::min(c, 23)) << r << "," << c;
    const int rows[8] = {0, 1, 2, 3, 2, 3, 2, 3};
    for (int r = 0; r < 8; ++r)
        for (int c = 8; c < 16; ++c) {
            EXPECT_EQ(band.cb(r)[c], rows[r] * 20 + std::min(c, 11)) << r << "," << c;
            EXPECT_EQ(band.cr(r)[c], 200 - rows[r] * 20 - std::min(c, 11)) << r << "," << c;
        }
}

TEST(JpegEncoder, ShortBandsAndUnitsRepeatTheirLastRowAndColumn) {
    using namespace tolvan::imaging::jpeg;
    ColourBand band(21);
    band.rows = 5;
    for (int r = 0; r < 5; ++r)
        for (int x = 0; x < 21; ++x)
            band.y(r)[x] = uint8_t(r * 30 + x);
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 11; ++x)
            band.cb(r)[x] = band.cr(r)[x] = uint8_t(r * 40 + x);
    band.Pad();
    EXPECT_EQ(band.y(15)[31], 4 * 30 + 20);
    EXPECT_EQ(band.cb(7)[15], 2 * 40 + 10);
    EXPECT_EQ(band.cr(5)[3], 2 * 40 + 3);
}

// The word-wise writer of the encoders' description: 32-bit words completed by FFSequenceDetection.
class WordWriter {
public:
    void Put(uint32_t c, int n) {
        if (n == 0)
            return;
        if (n < m_Free) {
            m_Free -= n;
            Current() |= c << m_Free;
            return;
        }
        const int over = n - m_Free;
        Current() |= c >> over;
        const unsigned int spill = Complete();
        m_Free = 32 - over - int(spill);
        if (over != 0)
            Current() |= (c & Porta[over]) << m_Free;
    }
    Bytes Finish() {
        long count = 4L * m_Index + (4 - m_Free / 8);
        if (m_Free % 8 != 0)
            Current() |= ((1u << (m_Free % 8)) - 1) << (m_Free - m_Free % 8);
        const unsigned int spill = Complete();
        if (spill != 0) {
            count += spill / 8;
            count += Complete() / 8;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_Words.data());
        Bytes out(bytes, bytes + count);
        out.push_back(0xFF);
        out.push_back(0xD9);
        return out;
    }

private:
    uint32_t& Current() {
        if (m_Words.size() < size_t(m_Index) + 2)
            m_Words.resize(size_t(m_Index) + 2, 0);
        return reinterpret_cast<uint32_t&>(m_Words[size_t(m_Index)]);
    }
    unsigned int Complete() {
        Current();
        const unsigned int spill = FFSequenceDetection(&m_Index, m_Words.data());
        ++m_Index;
        return spill;
    }
    std::vector<unsigned int> m_Words;
    int m_Index = 0;
    int m_Free = 32;
};

TEST(JpegEncoder, TheWriterWritesWhatTheWordWiseStuffingWrites) {
    using namespace tolvan::imaging::jpeg;
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        WordWriter reference;
        auto* buffer = static_cast<unsigned char*>(cmnMalloc(64));
        BitWriter writer(buffer, 64, 0);
        const int puts = int(random() % 400);
        for (int i = 0; i < puts; ++i) {
            const int n = int(random() % 17);
            // Mostly ones, so that 0xFF bytes fall at every place of a word.
            uint32_t c = random() % 4 == 0 ? uint32_t(random()) : 0xFFFFFFFFu;
            c &= n == 0 ? 0 : (0xFFFFFFFFu >> (32 - n));
            reference.Put(c, n);
            writer.Put(c, n);
        }
        const long count = writer.Finish();
        ASSERT_GE(count, 0);
        EXPECT_EQ(Bytes(writer.buffer(), writer.buffer() + count + 2), reference.Finish()) << round;
    }
}

TEST(JpegEncoder, TheProcessorSpecificStagesEqualThePlainOnes) {
    using namespace tolvan::imaging::jpeg;
    const bool avx2 = __builtin_cpu_supports("avx2");
    std::mt19937 random(23);
    ComponentTables tables;
    for (int round = 0; round < (avx2 ? 2000 : 0); ++round) {
        LuminanceTables(1 + int(random() % 99), tables);
        unsigned char block[8][8];
        for (auto& row : block)
            for (auto& v : row)
                v = round % 3 == 0 ? uint8_t(random() % 2 ? 255 : 0) : uint8_t(random());
        QuantisedBlock plain, fast;
        const uint64_t plainMask = TransformGeneric(&block[0][0], 8, tables, plain);
        const uint64_t fastMask = TransformAvx2(&block[0][0], 8, tables, fast);
        ASSERT_EQ(plainMask, fastMask) << round;
        ASSERT_EQ(Bytes(reinterpret_cast<uint8_t*>(&plain), reinterpret_cast<uint8_t*>(&plain + 1)),
                  Bytes(reinterpret_cast<uint8_t*>(&fast), reinterpret_cast<uint8_t*>(&fast + 1)))
            << round;
    }
    // The two-block form in 16-bit lanes, on random blocks and on the blocks of 0 and 255 that follow the
    // signs of each basis function (the largest coefficients there are).
    std::vector<Bytes> blocks;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v)
            for (int inverse : {0, 1}) {
                Bytes block(64);
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c)
                        block[size_t(r * 8 + c)] = ((std::cos((2 * r + 1) * u * M_PI / 16) *
                                                     std::cos((2 * c + 1) * v * M_PI / 16)) >= 0) != (inverse == 1)
                                                       ? 255
                                                       : 0;
                blocks.push_back(block);
            }
    for (int round = 0; round < 1000; ++round) {
        Bytes block(64);
        for (auto& v : block)
            v = round % 2 == 0 ? uint8_t(random() % 2 ? 255 : 0) : uint8_t(random());
        blocks.push_back(block);
    }
    for (size_t i = 0; i + 1 < blocks.size() && avx2; ++i) {
        LuminanceTables(i % 2 == 0 ? 99 : 1 + int(random() % 99), tables);
        QuantisedBlock plain[2], fast[2];
        uint64_t plainMasks[2], fastMasks[2];
        TransformPairGeneric(blocks[i].data(), blocks[i + 1].data(), 8, tables, plain, plainMasks);
        TransformPairAvx2(blocks[i].data(), blocks[i + 1].data(), 8, tables, fast, fastMasks);
        for (int b = 0; b < 2; ++b) {
            ASSERT_EQ(plainMasks[b], fastMasks[b]) << i;
            ASSERT_EQ(Bytes(reinterpret_cast<uint8_t*>(&plain[b]), reinterpret_cast<uint8_t*>(&plain[b] + 1)),
                      Bytes(reinterpret_cast<uint8_t*>(&fast[b]), reinterpret_cast<uint8_t*>(&fast[b] + 1)))
                << i;
        }
    }
    for (int width : {1, 2, 31, 32, 33, 63, 64, 65, 96, 100, 257}) {
        Bytes upper(size_t(width) * 3), lower(size_t(width) * 3);
        for (auto& v : upper)
            v = uint8_t(random());
        for (auto& v : lower)
            v = uint8_t(random() % 4 == 0 ? 255 : random());
        Bytes scratch(size_t(width) * 6);
        const size_t n = size_t(width), groups = size_t(width + 1) / 2;
        Bytes y1(n), yb1(n), cb1(groups), cr1(groups);
        ColourRowsGeneric(upper.data(), lower.data(), width, y1.data(), yb1.data(), cb1.data(), cr1.data(), scratch.data());
        for (auto* wide : {ColourRowsSse2, ColourRowsAvx2}) {
            if (wide == ColourRowsAvx2 && !avx2)
                continue;
            Bytes y2(n), yb2(n), cb2(groups), cr2(groups);
            wide(upper.data(), lower.data(), width, y2.data(), yb2.data(), cb2.data(), cr2.data(), scratch.data());
            EXPECT_EQ(y1, y2) << width;
            EXPECT_EQ(yb1, yb2) << width;
            EXPECT_EQ(cb1, cb2) << width;
            EXPECT_EQ(cr1, cr2) << width;
            // The last row of an odd band: no second luminance row, the chroma of the row with itself.
            Bytes y3(n), cb3(groups), cr3(groups), yPlain(n), cbPlain(groups), crPlain(groups);
            ColourRowsGeneric(upper.data(), upper.data(), width, yPlain.data(), nullptr, cbPlain.data(), crPlain.data(),
                              scratch.data());
            wide(upper.data(), upper.data(), width, y3.data(), nullptr, cb3.data(), cr3.data(), scratch.data());
            EXPECT_EQ(y3, yPlain) << width;
            EXPECT_EQ(cb3, cbPlain) << width;
            EXPECT_EQ(cr3, crPlain) << width;
        }
        // And the plain form gives the tables' values.
        for (int i = 0; i < width / 2; ++i) {
            int sums[3] = {};
            for (int c = 0; c < 3; ++c)
                sums[c] = (upper[size_t(6 * i + c)] + upper[size_t(6 * i + 3 + c)] + lower[size_t(6 * i + c)] +
                           lower[size_t(6 * i + 3 + c)]) >> 2;
            ASSERT_EQ(cb1[size_t(i)], tolvan::imaging::ChromaU(sums[2], sums[1], sums[0]));
            ASSERT_EQ(cr1[size_t(i)], tolvan::imaging::ChromaV(sums[2], sums[1], sums[0]));
        }
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(y1[size_t(x)], (CoeffY_R[upper[size_t(3 * x + 2)]] + CoeffY_G[upper[size_t(3 * x + 1)]] +
                                      CoeffY_B[upper[size_t(3 * x)]]) >> 12);
    }
}

namespace {


// Noise over the whole range, a text page, and both laid over each other in stripes of 40 rows.
Picture SeededColour(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Picture noise(width, height);
    for (auto& v : noise.bgr)
        v = uint8_t(random() % 8 == 0 ? (random() % 2) * 255 : random());
    const Picture text = tolvan::synth::ColourTextLikePage(width, height, seed + 7);
    for (int y = 0; y < height; ++y)
        if ((y / 40) % 2 == 1 || seed % 3 == 0)
            for (int x = 0; x < width; ++x)
                std::memcpy(noise.at(x, y), text.at(x, y), 3);
    return noise;
}

} // namespace

TEST(JpegEncoder, ColourFilesKeepTheirExactBytes) {
    struct Case {
        int width;
        int height;
        uint32_t seed;
    };
    const Case cases[] = {{1, 1, 1},    {3, 5, 2},     {17, 9, 3},     {31, 33, 4},     {33, 17, 5},
                          {63, 15, 6},  {65, 31, 7},   {101, 47, 8},   {24, 8, 9},      {257, 129, 10},
                          {333, 81, 11}, {1001, 67, 12}, {641, 203, 13}};
    // Digests of the files at qualities 50, 75 and 90, as the encoder wrote them when these were recorded.
    const uint64_t expected[][3] = {
        {0x5e336e4944b3e98dULL, 0x602e46f765977a3bULL, 0x48f53c079b207320ULL},
        {0xf3219f654f96ee5dULL, 0x5a0be628cab4652aULL, 0xc365e24af5011373ULL},
        {0xadf72334a66d4eb2ULL, 0xee9bd2c89abf6a2aULL, 0x518ac2d341ab751cULL},
        {0xd8cd770ec4a960e2ULL, 0xdeebdaa8d90036e2ULL, 0xed26e5d77541569dULL},
        {0xa5eeb7d4aa1f23a7ULL, 0x2789106fcb380ab9ULL, 0x992aac2ce4fe0818ULL},
        {0xaeb1cc771a55a0b8ULL, 0xad72a4a2fbadba4cULL, 0xff13776aaf6447edULL},
        {0x8db97d495db058b5ULL, 0xd4217358dc8c1e1dULL, 0x79825ea0c2f98738ULL},
        {0x449601b77ec2e6fbULL, 0xfd6bc408367ada31ULL, 0x6e5b23302de15a5eULL},
        {0x70c6be2f7c1f2d50ULL, 0x993482afefd17f84ULL, 0x55fa34d6d3025128ULL},
        {0x58de52b21a5ef27cULL, 0xed9aeaa74c144037ULL, 0x729456b2a9abef92ULL},
        {0x286461976619eb9fULL, 0xcaf9837e8269de54ULL, 0x3cc621d8f1d34fbaULL},
        {0x4249e1baa9e19303ULL, 0x7dc334e8ebbe7c57ULL, 0x5738bf0add8c7f8bULL},
        {0xbf0f8a0f1ffe5363ULL, 0x4eb40b7d721eb638ULL, 0x1bc8ef8267d2b6d5ULL},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Picture picture = SeededColour(c.width, c.height, c.seed);
        const int qualities[3] = {50, 75, 90};
        for (int q = 0; q < 3; ++q) {
            const Jpeg jpeg = Colour(picture, qualities[q]);
            ASSERT_GT(jpeg.result, 0) << i;
            // The plain stages write the same file.
            tolvan::imaging::jpeg::SetWideStages(false);
            const Jpeg plain = Colour(picture, qualities[q]);
            tolvan::imaging::jpeg::SetWideStages(true);
            EXPECT_EQ(plain.file, jpeg.file) << c.width << "x" << c.height << " q" << qualities[q];
            EXPECT_EQ(pellix::test::Digest(jpeg.file.data(), jpeg.file.size()), expected[i][q])
                << c.width << "x" << c.height << " q" << qualities[q];
        }
    }
}
