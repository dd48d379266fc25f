// Image records to files and memory by form: the twelve converters behind funcConvImageToFile and
// the two memory writers; libtiff, libjpeg and a small BMP reader read the results.
#include "ConvertTestSupport.h"

#include <jpeglib.h>

#include <filesystem>

namespace brenmar::converttest {
namespace {

struct Bmp {
    int width = 0, height = 0, bits = 0;
    Bytes file;
    int64_t offset = 0, stride = 0;
    // The stored value of pixel (x, y), rows counted from the top.
    int At(int x, int y) const {
        const uint8_t* row = file.data() + offset + (height - 1 - y) * stride;
        switch (bits) {
        case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
        case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
        default: return row[x];
        }
    }
};

int32_t Le32(const Bytes& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

Bmp ReadBmp(const Bytes& file) {
    Bmp bmp;
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return bmp;
    bmp.file = file;
    bmp.offset = Le32(file, 10);
    bmp.width = Le32(file, 18);
    bmp.height = Le32(file, 22);
    bmp.bits = file[28] | file[29] << 8;
    bmp.stride = (int64_t(bmp.width) * bmp.bits + 31) / 32 * 4;
    if (bmp.offset + bmp.stride * bmp.height > static_cast<int64_t>(file.size()))
        bmp = Bmp{};
    return bmp;
}

class ImageToFileTest : public ConvertTest {
protected:
    // An 8-bit ramp (column·7 + row·3) and its 4-bit form.
    static Bytes Ramp(int width, int height, int resolution) {
        Bytes b = Record(width, height, 8, resolution);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                b[8 + int64_t(y) * width + x] = static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
        return b;
    }
};

TEST_F(ImageToFileTest, RequestsOutsideTheTableAreRefused) {
    Bytes grey = Ramp(7, 5, 200);
    EXPECT_EQ(funcConvImageToFile(Head(grey), 128, 1, 0, 1, ""), 1);
    EXPECT_EQ(funcConvImageToFile(Head(grey), 128, 1, 0, 1, nullptr), 1);
    EXPECT_EQ(funcConvImageToFile(Head(grey), 128, 1, 8, 3, ""), -552);
    EXPECT_EQ(funcConvImageToFile(Head(grey), 128, 3, 8, 3, "x.bmp"), -552);
    EXPECT_EQ(funcConvImageToFile(Head(grey), 128, 1, 2, 3, "x.bmp"), -552);
    // Formats a converter does not take: -552, and no file is made.
    for (auto [bits, format] : {std::pair{8, 1}, std::pair{8, 7}, std::pair{4, 4}, std::pair{4, 1}, std::pair{1, 3},
                                std::pair{1, 4}})
        for (int scale : {1, 2}) {
            EXPECT_EQ(funcConvImageToFile(Head(grey), 128, scale, bits, format, "refused.out"), -552)
                << bits << " " << format << " " << scale;
        }
    EXPECT_FALSE(std::filesystem::exists("refused.out"));
    Bytes colour = Record(7, 5, 24, 200);
    EXPECT_EQ(funcConvImageToFile(Head(colour), 128, 1, 8, 3, "x.bmp"), -552);
}

TEST_F(ImageToFileTest, TwelveConvertersWriteTheirForms) {
    const Bytes eight = Ramp(7, 5, 301);
    const Bytes four = ToFourBit(eight);
    auto source = [&](int x, int y) { return int(eight[8 + y * 7 + x]); };
    auto packed = [&](int x, int y) { return int(four[8 + y * 4 + x / 2]); };
    auto level = [&](int x, int y) { return packed(x, y) >> (x % 2 ? 0 : 4) & 15; };
    struct Case {
        int sourceBits, scale, bits;
        std::function<int(int, int)> expected; // stored value of output pixel (x, y)
    };
    const int t = 100;
    const Case cases[] = {
        {8, 1, 8, [&](int x, int y) { return source(x, y); }},
        {8, 1, 4, [&](int x, int y) { return source(x, y) >> 4; }},
        {8, 1, 1, [&](int x, int y) { return source(x, y) <= t; }},
        {8, 2, 8, [&](int x, int y) { return source(2 * x, 2 * y); }},
        {8, 2, 4, [&](int x, int y) { return source(2 * x, 2 * y) >> 4; }},
        {8, 2, 1, [&](int x, int y) { return source(2 * x, 2 * y) <= t; }},
        {4, 1, 8, [&](int x, int y) { return level(x, y) * 16; }},
        {4, 1, 4, [&](int x, int y) { return level(x, y); }},
        {4, 1, 1, [&](int x, int y) { return (x % 2 ? level(x, y) * 16 : packed(x, y)) <= t; }},
        {4, 2, 8, [&](int x, int y) { return packed(2 * x, 2 * y); }},
        {4, 2, 4, [&](int x, int y) { return level(2 * x, 2 * y); }},
        {4, 2, 1, [&](int x, int y) { return packed(2 * x, 2 * y) <= t; }},
    };
    for (const Case& c : cases) {
        const std::string name = "out" + std::to_string(c.sourceBits) + std::to_string(c.scale) + std::to_string(c.bits);
        const Bytes& in = c.sourceBits == 8 ? eight : four;
        const int format = c.bits == 1 ? 1 : 3;
        ASSERT_EQ(funcConvImageToFile(Head(in), t, c.scale, c.bits, format, name.c_str()), 1) << name;
        const int w = c.scale == 2 ? 4 : 7, h = c.scale == 2 ? 3 : 5;
        if (c.bits == 1) {
            const Bytes page = DecodeBitonalTiff(name);
            ASSERT_FALSE(page.empty()) << name;
            EXPECT_EQ(Head(page)->width, w);
            EXPECT_EQ(Head(page)->height, h);
            EXPECT_EQ(Head(page)->resolution, c.scale == 2 ? 150 : 301) << name;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(Bit(page, y, x), c.expected(x, y) != 0) << name << " " << x << "," << y;
            EXPECT_EQ(BRMVerifyTiffCRC16(name.c_str(), 1), 1) << name;
        } else {
            const Bmp bmp = ReadBmp(ReadFile(name));
            ASSERT_EQ(bmp.width, w) << name;
            EXPECT_EQ(bmp.height, h);
            EXPECT_EQ(bmp.bits, c.bits);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(bmp.At(x, y), c.expected(x, y)) << name << " " << x << "," << y;
        }
    }
}

TEST_F(ImageToFileTest, HalfSizeOfPackedFourBitRowsKeepsTheWholeBytes) {
    Bytes grey = Ramp(1700, 4, 200);
    const Bytes four = ToFourBit(grey);
    ASSERT_EQ(funcConvImageToFile(Head(four), 0, 2, 8, 3, "half.bmp"), 1);
    const Bmp bmp = ReadBmp(ReadFile("half.bmp"));
    ASSERT_EQ(bmp.width, 850);
    EXPECT_EQ(bmp.height, 2);
    for (int x = 0; x < 850; ++x)
        ASSERT_EQ(bmp.At(x, 1), four[8 + 2 * 850 + x]) << x;
}

TEST_F(ImageToFileTest, OnlyJpegAndBitonalOutputsGoToMemory) {
    Bytes grey = GreyCheck(320, 120, 200);
    Bytes area(1 << 20, 0);
    const std::string name = MemoryName(area);
    // A BMP output to an "MD:" name is a file of that name.
    ASSERT_EQ(funcConvImageToFile(Head(grey), 0, 1, 8, 3, name.c_str()), 1);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(area[0], 0);

    // The bitonal form goes to memory as a TIFF whose checksum digits read 0000.
    ASSERT_EQ(funcConvImageToFile(Head(grey), 100, 1, 1, 1, name.c_str()), 1);
    EXPECT_EQ(area[0], 'I');
    const size_t header = 512;
    const int64_t strip = Le32(area, 150);
    ASSERT_GT(strip, 0);
    WriteFile("memory.tif", Bytes(area.begin(), area.begin() + header + strip));
    const Bytes page = DecodeBitonalTiff("memory.tif");
    ASSERT_FALSE(page.empty());
    for (int y = 0; y < 120; y += 7)
        for (int x = 0; x < 320; x += 3)
            ASSERT_EQ(Bit(page, y, x), grey[8 + y * 320 + x] <= 100) << x << "," << y;
    EXPECT_EQ(BRMVerifyTiffCRC16("memory.tif", 1), 0);

    Bytes bw = Record(16, 2, 1, 200);
    EXPECT_EQ(BRMCompressBWImageToMemory("bw.tif", Head(bw)), -552);
    EXPECT_FALSE(std::filesystem::exists("bw.tif"));
}

TEST_F(ImageToFileTest, GreyMemoryWriterGivesJpegAndBmp) {
    Bytes grey = GreyCheck(320, 120, 200);
    EXPECT_EQ(BRMCompressGrayImageToMemory("grey.jpg", Head(grey), 4), 1);
    EXPECT_FALSE(std::filesystem::exists("grey.jpg"));

    Bytes area(1 << 20, 0);
    ASSERT_EQ(BRMCompressGrayImageToMemory(MemoryName(area).c_str(), Head(grey), 4), 0);
    const Jpeg jpeg = DecodeJpeg(area.data(), area.size());
    ASSERT_EQ(jpeg.width, 320);
    EXPECT_EQ(jpeg.height, 120);
    EXPECT_EQ(jpeg.components, 1);
    int worst = 0;
    for (size_t i = 0; i < jpeg.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(jpeg.pixels[i]) - int(grey[8 + i])));
    EXPECT_LT(worst, 48);

    // Four-bit records, widened for the coders: levels for BMP, grey values for JPEG.
    const Bytes four = ToFourBit(grey);
    std::fill(area.begin(), area.end(), 0);
    ASSERT_EQ(BRMCompressGrayImageToMemory(MemoryName(area).c_str(), Head(four), 3), 0);
    const Bmp bmp = ReadBmp(Bytes(area.begin(), area.begin() + 54 + 64 + 160 * 120));
    ASSERT_EQ(bmp.width, 320);
    EXPECT_EQ(bmp.bits, 4);
    for (int x = 0; x < 320; x += 5)
        ASSERT_EQ(bmp.At(x, 30), grey[8 + 30 * 320 + x] >> 4) << x;

    Bytes colour = Record(16, 16, 24, 200);
    std::fill(colour.begin() + 8, colour.end(), 128);
    std::fill(area.begin(), area.end(), 0);
    ASSERT_EQ(BRMCompressGrayImageToMemory(MemoryName(area).c_str(), Head(colour), 4), 0);
    EXPECT_EQ(DecodeJpeg(area.data(), area.size()).components, 3);
    Head(colour)->bitsPerPixel = 1;
    EXPECT_EQ(BRMCompressGrayImageToMemory(MemoryName(area).c_str(), Head(colour), 4), -552);
}

TEST_F(ImageToFileTest, JpegFilesGoThroughTheKeldGreyWriter) {
    // A smooth ramp, so that the coder's loss stays small everywhere.
    Bytes grey = Record(64, 16, 8, 200);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            grey[8 + y * 64 + x] = static_cast<uint8_t>(40 + 2 * x + 3 * y);
    for (int scale : {1, 2}) {
        ASSERT_GE(funcConvImageToFile(Head(grey), 0, scale, 8, 4, "grey.jpg"), 0) << scale;
        const Bytes file = ReadFile("grey.jpg");
        const Jpeg jpeg = DecodeJpeg(file.data(), file.size());
        ASSERT_EQ(jpeg.width, 64 / scale) << scale;
        ASSERT_EQ(jpeg.height, 16 / scale) << scale;
        ASSERT_EQ(jpeg.components, 1);
        for (int y = 0; y < jpeg.height; ++y)
            for (int x = 0; x < jpeg.width; ++x)
                ASSERT_NEAR(jpeg.pixels[size_t(y) * jpeg.width + x], grey[8 + (y * scale) * 64 + x * scale], 12)
                    << x << "," << y << " scale " << scale;
    }
}

} // namespace
} // namespace brenmar::converttest
