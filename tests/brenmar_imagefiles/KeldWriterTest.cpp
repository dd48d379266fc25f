// The KELD layer's writers through libBRMAPI.so: Group 4 TIFFs that libtiff opens with the record's
// pixels, the header forms with the CRC and serial number, BMP files netpbm reads, the grey
// writer, and the record copies, crops and turns.
#include "KeldTiffCheck.h"

namespace imagefiles::test {
namespace {

class KeldWriters : public ImageFilesTest {
protected:
    void SetUp() override {
        serial = Find<char*>("szCompressedSerialNumber");
        ASSERT_NE(serial, nullptr);
        std::strcpy(m_oldSerial, serial);
    }
    void TearDown() override {
        std::strcpy(serial, m_oldSerial);
    }
    char* serial = nullptr;

private:
    char m_oldSerial[64] = {};
};

TEST_F(KeldWriters, GroupFourTiffsOpenInLibtiffWithTheRecordsPixels) {
    std::strcpy(serial, "3RE8LS");
    CheckGroupFourTiff(Find<BitonalFn>("funcCompressImageBitonal"), 0, "3RE8LS", File("g4.tif"));
}

TEST_F(KeldWriters, HeaderWriterFormsAndTheirBytes) {
    const auto header = Find<int (*)(CompressionRecord*, int)>("funcWriteTIFFHeader");
    // Into memory at the record's start-offset field.
    Bytes block(600, 0xEE);
    CompressionRecord r{};
    std::strcpy(r.szOutput, "MEMORYDIRECT");
    r.lOutput = reinterpret_cast<uintptr_t>(block.data());
    r.uiWidth = 1700;
    r.uiLines = 2200;
    r.iXResolution = 0x10000 + 240;
    r.lTotalBytes = 0x12345;
    serial[0] = 0;
    ASSERT_EQ(header(&r, 0x10A3F), 1);
    EXPECT_EQ(Le32(block, 30), 1700u);
    EXPECT_EQ(Le32(block, 42), 2200u);
    EXPECT_EQ(Le32(block, 114), 512u);
    EXPECT_EQ(Le32(block, 138), 2200u);
    EXPECT_EQ(Le32(block, 150), 0x12345u);
    EXPECT_EQ(Le32(block, 504), 240u);
    EXPECT_EQ(Le32(block, 508), 1u);
    EXPECT_EQ(Le32(block, 496), 240u);
    const std::string software(reinterpret_cast<const char*>(&block[418]));
    EXPECT_EQ(software, "Brenmar BRMAPI [0a3f]" + std::string(56, ' '));
    EXPECT_EQ(block[495], 0);
    EXPECT_EQ(block[512], 0xEE);
    EXPECT_TRUE(Bytes(block.begin() + 398, block.begin() + 418) == Bytes(20, 0));

    // A descriptor that takes nothing.
    CompressionRecord full{};
    std::strcpy(full.szOutput, "VELMORA");
    full.iFile = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full.iFile, 0);
    EXPECT_EQ(header(&full, 0), -233);
    ::close(full.iFile);
}

using BmpFn = int (*)(const char*, const KELDMemImage*, int);
using BmpFdFn = int (*)(int, const KELDMemImage*, int);

TEST_F(KeldWriters, BmpFilesOfEveryDepth) {
    const auto bmp = Find<BmpFn>("funcCompressImageBMP");
    const auto bmpFd = Find<BmpFdFn>("funcWriteBMPImage");
    for (const int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        Record rec = MakeRecord(37, 11, bits, 300, 9);
        const std::string path = File("rec.bmp");
        ASSERT_EQ(bmp(path.c_str(), rec.image(), 0), 1);
        EXPECT_EQ((std::filesystem::status(path).permissions() & std::filesystem::perms::all),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const Bytes b = SlurpFile(path);
        const size_t stride = Stride(37, bits), padded = (stride + 3) / 4 * 4;
        const size_t entries = bits == 24 ? 0 : 1u << bits;
        ASSERT_EQ(b.size(), 54 + 4 * entries + padded * 11);
        EXPECT_EQ(Le32(b, 2), b.size());
        EXPECT_EQ(Le32(b, 10), 54 + 4 * entries);
        EXPECT_EQ(Le32(b, 34), 0u);
        EXPECT_EQ(Le32(b, 38), 11811u);
        for (size_t i = 0; i < entries; ++i) {
            const int level = bits == 8 ? static_cast<int>(i) : bits == 4 ? 17 * static_cast<int>(i) : i == 0 ? 255 : 0;
            EXPECT_EQ(b[54 + 4 * i], level);
            EXPECT_EQ(b[54 + 4 * i + 2], level);
        }
        for (int y = 0; y < 11; ++y) {
            const uint8_t* row = b.data() + 54 + 4 * entries + (10 - y) * padded;
            const uint8_t* in = rec.pixels() + y * stride;
            for (size_t i = 0; i < stride; ++i)
                EXPECT_EQ(row[i], bits == 24 ? in[i / 3 * 3 + 2 - i % 3] : in[i]) << y << " " << i;
            for (size_t i = stride; i < padded; ++i)
                EXPECT_EQ(row[i], 0);
        }
        // netpbm reads it: grey levels, or white and black.
        const Pnm pnm = NetpbmRead("bmptopnm", path);
        ASSERT_EQ(pnm.width, 37);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x) {
                const uint8_t* in = rec.pixels() + y * stride;
                const uint8_t* px = pnm.rgb.data() + (y * 37 + x) * 3;
                if (bits == 24) {
                    EXPECT_EQ(px[0], in[3 * x]);
                    EXPECT_EQ(px[2], in[3 * x + 2]);
                } else {
                    const int v = bits == 8 ? in[x] : bits == 4 ? 17 * ((x % 2) ? in[x / 2] & 15 : in[x / 2] >> 4)
                                                                : ((in[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
                    EXPECT_EQ(px[0], v);
                }
            }
        // The descriptor form writes the same bytes from the start of the file (1-bit is not its).
        if (bits != 1) {
            const int fd = ::open(File("fd.bmp").c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
            ASSERT_EQ(::write(fd, "old contents", 12), 12);
            EXPECT_EQ(bmpFd(fd, rec.image(), 0), 1);
            ::close(fd);
            EXPECT_TRUE(SlurpFile(File("fd.bmp")) == b);
        }
    }
    Record one = MakeRecord(8, 8, 1, 200);
    const int fd = ::open(File("one.bmp").c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    EXPECT_EQ(bmpFd(fd, one.image(), 0), -555);
    ::close(fd);
    Record two = MakeRecord(8, 8, 2, 200);
    EXPECT_EQ(bmp(File("two.bmp").c_str(), two.image(), 0), -555);
    EXPECT_FALSE(std::filesystem::exists(File("two.bmp")));
    EXPECT_EQ(bmp(File("no/such/folder.bmp").c_str(), one.image(), 0), -105);
    const int full = ::open("/dev/full", O_WRONLY);
    Record big = MakeRecord(400, 100, 8, 200);
    EXPECT_EQ(bmpFd(full, big.image(), 0), -233);
    ::close(full);
}

TEST_F(KeldWriters, GreyWriterHandsRecordsToTheCodecs) {
    const auto gray = Find<int (*)(int, int, const KELDMemImage*)>("funcCompressImageGray");
    auto write = [&](int format, const Record& rec, const std::string& name) {
        const int fd = ::open(File(name).c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
        const int result = gray(fd, format, reinterpret_cast<const KELDMemImage*>(rec.bytes.data()));
        ::close(fd);
        return std::make_pair(result, SlurpFile(File(name)));
    };
    // 4-bit records go out as 8-bit BMP, each level times 16, through the codec library.
    Record four = MakeRecord(21, 19, 4, 200);
    const auto [r4, b4] = write(0, four, "four.bmp");
    ASSERT_EQ(r4, 1);
    const Decoded d = Read(api(), b4, File("four2.bmp"), true);
    ASSERT_EQ(d.result, 0);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 21; ++x) {
            const uint8_t byte = four.pixels()[y * 11 + x / 2];
            EXPECT_EQ(d.pixels[y * 21 + x], (x % 2 ? (byte & 15) << 4 : byte & 0xF0));
        }
    // Grey and colour JPEG streams; format 3 is the plain BMP writer.
    Record grey = MakeRecord(64, 40, 8, 200), colour = MakeRecord(64, 40, 24, 200);
    const auto [rg, jg] = write(4, grey, "grey.jpg");
    const auto [rc, jc] = write(0, colour, "colour.jpg");
    ASSERT_EQ(rg, 1);
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(jg[0], 0xFF);
    EXPECT_EQ(jg[1], 0xD8);
    EXPECT_EQ(jc[0], 0xFF);
    const Decoded dj = Read(api(), jg, File("g2.jpg"), true, {}, 1);
    ASSERT_EQ(dj.result, 0);
    EXPECT_EQ(dj.record.wWidth, 64);
    const auto [r3, b3] = write(3, grey, "plain.bmp");
    ASSERT_EQ(r3, 1);
    EXPECT_EQ(Le32(b3, 34), 0u);
    Record one = MakeRecord(8, 8, 1, 200);
    EXPECT_EQ(write(0, one, "one.bmp").first, -555);
}

TEST_F(KeldWriters, RecordCopiesCropsAndTurns) {
    using TwoFn = int (*)(const KELDMemImage*, KELDMemImage*);
    using CropFn = int (*)(const KELDMemImage*, KELDMemImage*, int, int, int, int);
    const auto rotateBitonal = Find<TwoFn>("funcRotateImageBitonal");
    const auto rotateGray = Find<TwoFn>("funcRotateImageGray");
    const auto cropBitonal = Find<CropFn>("funcCropImageBitonal");
    const auto cropGray = Find<CropFn>("funcCropImageGray");
    const auto copyBitonal = Find<TwoFn>("funcCopyImageBitonal");
    const auto copyGray = Find<TwoFn>("funcCopyImageGray");
    auto bit = [](const Record& r, int x, int y) {
        const int w = reinterpret_cast<const KELDMemImage*>(r.bytes.data())->width;
        return (r.bytes[8 + y * Stride(w, 1) + x / 8] >> (7 - x % 8)) & 1;
    };
    // Widths that are not whole bytes: rows addressed by their real length, new rows padded white.
    Record b = MakeRecord(21, 13, 1, 200, 4);
    for (size_t i = 8; i < b.bytes.size() - 64; ++i)
        b.bytes[i] = static_cast<uint8_t>(i * 37);
    Record t = MakeRecord(13, 21, 1, 1);
    ASSERT_EQ(rotateBitonal(b.image(), t.image()), 1);
    EXPECT_EQ(t.image()->width, 13);
    EXPECT_EQ(t.image()->height, 21);
    EXPECT_EQ(t.image()->resolution, 200);
    for (int i = 0; i < 21; ++i) {
        for (int j = 0; j < 13; ++j)
            EXPECT_EQ(bit(t, j, i), bit(b, 20 - i, j));
        EXPECT_EQ(t.bytes[8 + i * 2 + 1] & 0x07, 0);
    }
    Record g = MakeRecord(7, 5, 8, 300, 6), gt = MakeRecord(5, 7, 8, 1);
    ASSERT_EQ(rotateGray(g.image(), gt.image()), 1);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(gt.pixels()[i * 5 + j], g.pixels()[j * 7 + (6 - i)]);

    // A bitonal crop from x0 = 3 starts at byte 0 and keeps whole bytes.
    Record c = MakeRecord(40, 10, 1, 1);
    ASSERT_EQ(cropBitonal(b.image(), c.image(), 3, 13, 2, 6), 1);
    EXPECT_EQ(c.image()->width, 16);
    EXPECT_EQ(c.image()->height, 4);
    for (int y = 0; y < 4; ++y)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(c.pixels()[y * 2 + k], b.pixels()[(y + 2) * 3 + k]);
    // An empty height and a reversed width take the whole extent.
    ASSERT_EQ(cropGray(g.image(), c.image(), 5, 2, 4, 4), 1);
    EXPECT_EQ(c.image()->width, 7);
    EXPECT_EQ(c.image()->height, 5);
    EXPECT_TRUE(Bytes(c.pixels(), c.pixels() + 35) == Bytes(g.pixels(), g.pixels() + 35));
    ASSERT_EQ(cropGray(g.image(), c.image(), 2, 99, 1, 3), 1);
    EXPECT_EQ(c.image()->width, 5);
    EXPECT_EQ(c.image()->height, 2);
    EXPECT_EQ(c.pixels()[5], g.pixels()[2 * 7 + 2]);

    Record copy = MakeRecord(21, 13, 1, 1);
    ASSERT_EQ(copyBitonal(b.image(), copy.image()), 1);
    EXPECT_TRUE(Bytes(copy.bytes.begin(), copy.bytes.begin() + 8 + 39) == Bytes(b.bytes.begin(), b.bytes.begin() + 8 + 39));
    Record four = MakeRecord(9, 3, 4, 200), fourCopy = MakeRecord(9, 3, 4, 1);
    ASSERT_EQ(copyGray(four.image(), fourCopy.image()), 1);
    EXPECT_TRUE(fourCopy.bytes == four.bytes);

    char text[32] = "x";
    EXPECT_EQ(Find<int (*)(int, char*)>("funcSetStatusString")(0, text), 1);
    EXPECT_STREQ(text, "Unknown Error");
}

// Grey crops and turns at every small width, odd origins and each depth: the target's rows lie at
// the stride its header gives (4 bits: high nibble first, the spare nibble of an odd width 0).
TEST_F(KeldWriters, GreyCropsAndTurnsKeepEveryPixelAtEveryWidthAndOrigin) {
    using TwoFn = int (*)(const KELDMemImage*, KELDMemImage*);
    using CropFn = int (*)(const KELDMemImage*, KELDMemImage*, int, int, int, int);
    const auto cropGray = Find<CropFn>("funcCropImageGray");
    const auto rotateGray = Find<TwoFn>("funcRotateImageGray");
    auto pixel = [](Record& r, int x, int y) {
        const KELDMemImage* im = r.image();
        const uint8_t* row = r.pixels() + y * Stride(im->width, im->bitsPerPixel);
        switch (im->bitsPerPixel) {
        case 4: return static_cast<int>(x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4);
        case 24: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
        default: return static_cast<int>(row[x]);
        }
    };
    // The worked case: a 4-bit 10 x 3 source whose pixel (x, y) is (x + 3y) & 15.
    Record ten = MakeRecord(10, 3, 4, 200);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; x += 2)
            ten.pixels()[y * 5 + x / 2] = static_cast<uint8_t>(((x + 3 * y) & 15) << 4 | ((x + 1 + 3 * y) & 15));
    Record cut = MakeRecord(10, 3, 4, 1);
    ASSERT_EQ(cropGray(ten.image(), cut.image(), 0, 5, 0, 3), 1);
    ASSERT_EQ(cut.image()->width, 5);
    ASSERT_EQ(cut.image()->height, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(cut, x, y), (x + 3 * y) & 15) << x << "," << y;
        EXPECT_EQ(cut.pixels()[y * 3 + 2] & 15, 0) << "spare nibble of row " << y;
    }
    ASSERT_EQ(cropGray(ten.image(), cut.image(), 1, 5, 0, 1), 1);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(pixel(cut, x, 0), x + 1);

    for (int bits : {4, 8, 24})
        for (int w = 1; w <= 17; ++w)
            for (int h = 1; h <= 3; ++h) {
                SCOPED_TRACE(testing::Message() << bits << " bits, " << w << " x " << h);
                Record source = MakeRecord(w, h, bits, 200, static_cast<uint32_t>(w * 7 + h));
                for (int x0 = 0; x0 < w; ++x0)
                    for (int x1 = x0 + 1; x1 <= w; ++x1)
                        for (int y0 = 0; y0 < h; ++y0) {
                            Record target = MakeRecord(w, h, bits, 1);
                            ASSERT_EQ(cropGray(source.image(), target.image(), x0, x1, y0, h), 1);
                            ASSERT_EQ(target.image()->width, x1 - x0);
                            ASSERT_EQ(target.image()->height, h - y0);
                            for (int y = y0; y < h; ++y)
                                for (int x = x0; x < x1; ++x)
                                    ASSERT_EQ(pixel(target, x - x0, y - y0), pixel(source, x, y))
                                        << "crop " << x0 << ".." << x1 << " from row " << y0 << " at " << x << "," << y;
                        }
                Record turned = MakeRecord(h, w, bits, 1);
                ASSERT_EQ(rotateGray(source.image(), turned.image()), 1);
                ASSERT_EQ(turned.image()->width, h);
                ASSERT_EQ(turned.image()->height, w);
                for (int i = 0; i < w; ++i)
                    for (int j = 0; j < h; ++j)
                        ASSERT_EQ(pixel(turned, j, i), pixel(source, w - 1 - i, j)) << i << "," << j;
            }
}

TEST_F(KeldWriters, DarkRightBordersAreCropped) {
    using BorderFn = int (*)(const KELDMemImage*, KELDMemImage*, int, int);
    using GreyBorderFn = int (*)(const KELDMemImage*, KELDMemImage*, int, int, int);
    using InPlaceFn = int (*)(KELDMemImage*, int, int);
    const auto bitonal = Find<BorderFn>("funcCropBlackImageBitonal");
    const auto grey8 = Find<GreyBorderFn>("funcCropBlackImageGray8");
    const auto grey4 = Find<GreyBorderFn>("funcCropBlackImageGray4");
    const auto rotated = Find<InPlaceFn>("funcCropBlackImageBitonalRotated");
    const auto notRotated = Find<InPlaceFn>("funcCropBlackImageBitonalNotRotated");

    // White paper up to column 303, black border after it.
    Record b = MakeRecord(400, 80, 1, 200);
    for (int y = 0; y < 80; ++y) {
        uint8_t* row = b.pixels() + y * 50;
        std::fill(row, row + 50, 0);
        std::fill(row + 38, row + 50, 0xFF);
        row[y % 30] = 0x81;
    }
    Record t = MakeRecord(400, 80, 1, 1);
    EXPECT_EQ(bitonal(b.image(), t.image(), 399, 0), 304);
    EXPECT_EQ(t.image()->width, 304);
    EXPECT_EQ(t.image()->height, 80);
    for (int y = 0; y < 80; ++y)
        EXPECT_TRUE(Bytes(t.pixels() + y * 38, t.pixels() + (y + 1) * 38) == Bytes(b.pixels() + y * 50, b.pixels() + y * 50 + 38));
    // All border: the width from left to right is kept.
    Record black = MakeRecord(400, 80, 1, 200);
    std::fill(black.pixels(), black.pixels() + 50 * 80, 0xFF);
    EXPECT_EQ(bitonal(black.image(), t.image(), 399, 8), 392);

    // 8-bit with no column above the threshold: right - left columns from left.
    Record g = MakeRecord(120, 40, 8, 200);
    std::fill(g.pixels(), g.pixels() + 120 * 40, 20);
    Record gt = MakeRecord(120, 40, 8, 1);
    g.pixels()[5] = 99;
    EXPECT_EQ(grey8(g.image(), gt.image(), 119, 10, 128), 1);
    EXPECT_EQ(gt.image()->width, 109);
    EXPECT_EQ(gt.pixels()[0], g.pixels()[10]);
    EXPECT_EQ(grey8(g.image(), gt.image(), 40, 10, 128), 1);
    EXPECT_EQ(gt.image()->width, 120);
    EXPECT_EQ(gt.pixels()[5], 99);
    // Paper bright up to column 89.
    for (int y = 0; y < 40; ++y)
        std::fill(g.pixels() + y * 120, g.pixels() + y * 120 + 90, 230);
    EXPECT_EQ(grey8(g.image(), gt.image(), 119, 0, 128), 1);
    EXPECT_EQ(gt.image()->width, 89);

    Record f = MakeRecord(120, 40, 4, 200);
    for (int y = 0; y < 40; ++y) {
        std::fill(f.pixels() + y * 60, f.pixels() + y * 60 + 60, 0x11);
        std::fill(f.pixels() + y * 60, f.pixels() + y * 60 + 40, 0xEE);
    }
    Record ft = MakeRecord(120, 40, 4, 1);
    EXPECT_EQ(grey4(f.image(), ft.image(), 119, 0, 128), 1);
    EXPECT_EQ(ft.image()->width, 80);
    EXPECT_EQ(ft.pixels()[38], 0xEE);

    // In place, decoded bits not yet inverted (set = white): leading black rows go.
    Record r = MakeRecord(128, 60, 1, 200);
    std::fill(r.pixels(), r.pixels() + 16 * 60, 0);
    for (int y = 10; y < 60; ++y)
        std::fill(r.pixels() + y * 16, r.pixels() + y * 16 + 16, static_cast<uint8_t>(y));
    EXPECT_EQ(rotated(r.image(), 0, 0), 50);
    EXPECT_EQ(r.image()->height, 50);
    EXPECT_EQ(r.pixels()[0], 10);
    Record late = MakeRecord(128, 60, 1, 200);
    std::fill(late.pixels(), late.pixels() + 16 * 60, 0);
    std::fill(late.pixels() + 50 * 16, late.pixels() + 51 * 16, 0xFF);
    EXPECT_EQ(rotated(late.image(), 0, 0), 20);
    Record none = MakeRecord(128, 60, 1, 200);
    std::fill(none.pixels(), none.pixels() + 16 * 60, 0);
    EXPECT_EQ(rotated(none.image(), 0, 0), 60);

    Record n = MakeRecord(128, 32, 1, 200);
    for (int y = 0; y < 32; ++y) {
        std::fill(n.pixels() + y * 16, n.pixels() + y * 16 + 16, 0);
        std::fill(n.pixels() + y * 16, n.pixels() + y * 16 + 10, static_cast<uint8_t>(0xF0 | y));
    }
    Record n2 = n;
    EXPECT_EQ(notRotated(n.image(), 0, 0), 80);
    EXPECT_EQ(n.image()->width, 80);
    for (int y = 0; y < 32; ++y)
        EXPECT_EQ(n.pixels()[y * 10 + 9], 0xF0 | y);
    EXPECT_EQ(notRotated(n2.image(), 96, 0), 96);
    Record grey = MakeRecord(16, 4, 8, 200);
    EXPECT_EQ(notRotated(grey.image(), 0, 0), -555);
    EXPECT_EQ(rotated(grey.image(), 0, 0), -555);
}

} // namespace
} // namespace imagefiles::test
