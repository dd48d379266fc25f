// BMP files through the func family of libBRMAPI.so: the written layout byte by byte, netpbm
// reading what we write, and our reader on our files and on hand-built variants.
#include "ImageFilesSupport.h"

namespace imagefiles::test {
namespace {

class Bmp : public ImageFilesTest {};

TEST_F(Bmp, RowsArePaddedBottomUpWithTheHeaderOfTheLayout) {
    struct Case {
        int width, bits;
        size_t rowBytes, dataOffset;
    };
    const Case cases[] = {{5, 8, 8, 1078}, {10, 1, 4, 62}, {7, 4, 4, 118}, {5, 24, 16, 54}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        const Picture p = MakePicture(c.width, 3, c.bits);
        const Written w = Write(api(), "BMP", p, 16, File("layout.bmp"));
        ASSERT_EQ(w.init, 0) << w.initError;
        ASSERT_EQ(w.band, 0);
        ASSERT_EQ(w.exit, 0);
        const Bytes& b = w.bytes;
        ASSERT_EQ(b.size(), c.dataOffset + 3 * c.rowBytes);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(Le32(b, 2), b.size());
        EXPECT_EQ(Le32(b, 6), 0u);
        EXPECT_EQ(Le32(b, 10), c.dataOffset);
        EXPECT_EQ(Le32(b, 14), 40u);
        EXPECT_EQ(Le32(b, 18), static_cast<uint32_t>(c.width));
        EXPECT_EQ(Le32(b, 22), 3u);
        EXPECT_EQ(Le16(b, 26), 1);
        EXPECT_EQ(Le16(b, 28), c.bits);
        EXPECT_EQ(Le32(b, 30), 0u);
        EXPECT_EQ(Le32(b, 34), 3 * c.rowBytes);
        // 300 dpi is 11811 pixels a metre.
        EXPECT_EQ(Le32(b, 38), 11811u);
        EXPECT_EQ(Le32(b, 42), 11811u);
        EXPECT_EQ(w.record.wLineBytes, c.rowBytes);
        if (c.bits != 24)
            for (int i = 0; i < (1 << c.bits); ++i) {
                EXPECT_EQ(b[54 + 4 * i], p.palette[3 * i + 2]);
                EXPECT_EQ(b[54 + 4 * i + 1], p.palette[3 * i + 1]);
                EXPECT_EQ(b[54 + 4 * i + 2], p.palette[3 * i]);
                EXPECT_EQ(b[54 + 4 * i + 3], 0);
            }
        for (int y = 0; y < 3; ++y) {
            const uint8_t* row = b.data() + c.dataOffset + (2 - y) * c.rowBytes;
            const uint8_t* px = p.pixels.data() + y * c.width * p.bytesPerPixel();
            Bytes expected(c.rowBytes, 0);
            for (int x = 0; x < c.width; ++x) {
                if (c.bits == 1)
                    expected[x / 8] |= (px[x] & 1) << (7 - x % 8);
                else if (c.bits == 4)
                    expected[x / 2] |= (px[x] & 15) << (x % 2 ? 0 : 4);
                else if (c.bits == 8)
                    expected[x] = px[x];
                else
                    for (int k = 0; k < 3; ++k)
                        expected[3 * x + k] = px[3 * x + 2 - k];
            }
            EXPECT_EQ(Bytes(row, row + c.rowBytes), expected) << "line " << y;
        }
    }
}

TEST_F(Bmp, NetpbmReadsEveryDepthWeWrite) {
    for (const int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        const Picture p = MakePicture(203, 61, bits, static_cast<uint32_t>(bits));
        const std::string path = File("netpbm.bmp");
        const Written w = Write(api(), "BMP", p, 16, path);
        ASSERT_EQ(w.init, 0);
        const Pnm pnm = NetpbmRead("bmptopnm", path);
        ASSERT_EQ(pnm.width, 203);
        ASSERT_EQ(pnm.height, 61);
        EXPECT_TRUE(pnm.rgb == ToRgb(p));
    }
}

TEST_F(Bmp, BandsInAnyOrderGiveTheSameFile) {
    const Picture p = MakePicture(77, 50, 8);
    const Written top = Write(api(), "BMP", p, 16, File("a.bmp"));
    const Written bottom = Write(api(), "BMP", p, 16, File("b.bmp"), 0, BandOrder::BottomUp);
    const Written lines = Write(api(), "BMP", p, 1, File("c.bmp"), 0, BandOrder::BottomUp);
    ASSERT_FALSE(top.bytes.empty());
    EXPECT_TRUE(top.bytes == bottom.bytes);
    EXPECT_TRUE(top.bytes == lines.bytes);
}

TEST_F(Bmp, WriterRefusals) {
    const Picture p = MakePicture(8, 8, 24);
    const Written noPalette = Write(api(), "BMP", p, 8, File("n.bmp"), 0, BandOrder::TopDown, false);
    EXPECT_EQ(noPalette.init, -1);
    EXPECT_EQ(noPalette.initError, 38);
    EXPECT_TRUE(noPalette.bytes.empty());
    Picture three = MakePicture(8, 8, 8);
    three.bits = 3;
    const Written depth = Write(api(), "BMP", three, 8, File("d.bmp"));
    EXPECT_EQ(depth.initError, 15);
    EXPECT_TRUE(depth.bytes.empty());
    // A memory block smaller than the file is never written past.
    const Picture small = MakePicture(40, 40, 8);
    const Written tight = Write(api(), "BMP", small, 8, "", 1078 + 40 * 40 - 1);
    EXPECT_EQ(tight.init, -1);
    EXPECT_EQ(tight.initError, 19);
    const Written fits = Write(api(), "BMP", small, 8, "", 1078 + 40 * 40);
    EXPECT_EQ(fits.init, 0);
    EXPECT_EQ(fits.band, 0);
}

TEST_F(Bmp, OurReaderGivesBackEveryDepthFromFileAndMemory) {
    for (const int bits : {1, 4, 8, 24})
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, memory " << memory);
            const Picture p = MakePicture(101, 37, bits, 3);
            const Written w = Write(api(), "BMP", p, 16, File("r.bmp"));
            const Decoded d = Read(api(), w.bytes, File("copy.bmp"), memory, {}, bits == 24 ? 3 : 0);
            ASSERT_EQ(d.init, 1) << d.error;
            ASSERT_EQ(d.result, 0) << d.error;
            EXPECT_STREQ(d.record.szFormat, "BMP");
            EXPECT_EQ(d.record.wBitsPerPixel, bits);
            EXPECT_EQ(d.record.wResolution, 300);
            EXPECT_TRUE(d.pixels == Cut(p, {})) << "pixels differ";
            if (bits != 24) {
                EXPECT_EQ(d.record.bPaletteSet, 1);
                EXPECT_TRUE(Bytes(d.palette.begin(), d.palette.begin() + (3 << bits)) == p.palette);
            }
            EXPECT_EQ(d.record.pbBand, nullptr);
            EXPECT_EQ(d.record.pbInput, nullptr);
        }
}

TEST_F(Bmp, WindowOfTheTopLinesSkipsTheRowsBelowIt) {
    const Picture p = MakePicture(64, 100, 8);
    const Written w = Write(api(), "BMP", p, 16, File("w.bmp"));
    const Decoded d = Read(api(), w.bytes, File("w2.bmp"), false, {0, 0, 0, 10});
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.bands.size(), 2u);
    EXPECT_EQ(d.bands[0].y0, 2);
    EXPECT_EQ(d.bands[0].y1, 10);
    EXPECT_EQ(d.bands[1].y0, 0);
    EXPECT_EQ(d.bands[1].y1, 2);
    EXPECT_EQ(d.record.wLinesDone, 10);
    EXPECT_TRUE(d.pixels == Cut(p, {0, 0, 0, 10}));
    // Columns and lines inside the image, at each depth.
    for (const int bits : {1, 4, 8, 24}) {
        const Picture q = MakePicture(90, 41, bits, 5);
        const Written wq = Write(api(), "BMP", q, 16, File("wq.bmp"));
        const Window win{7, 13, 51, 23};
        const Decoded dq = Read(api(), wq.bytes, File("wq2.bmp"), true, win, bits == 24 ? 3 : 0);
        ASSERT_EQ(dq.result, 0) << bits;
        EXPECT_TRUE(dq.pixels == Cut(q, win)) << bits;
    }
    const Decoded tooWide = Read(api(), w.bytes, File("w3.bmp"), false, {0, 10, 60, 0});
    EXPECT_EQ(tooWide.result, -1);
    EXPECT_EQ(tooWide.record.iError, 8);
}

// A file of the older form: 12-byte core header with a palette of three-byte entries.
Bytes CoreHeaderBmp(const Picture& p) {
    const size_t row = (p.width + 3) / 4 * 4;
    Bytes b(26 + 768 + row * p.height, 0);
    b[0] = 'B';
    b[1] = 'M';
    const uint32_t size = static_cast<uint32_t>(b.size()), offset = 26 + 768;
    std::memcpy(&b[2], &size, 4);
    std::memcpy(&b[10], &offset, 4);
    b[14] = 12;
    b[18] = static_cast<uint8_t>(p.width);
    b[19] = static_cast<uint8_t>(p.width >> 8);
    b[20] = static_cast<uint8_t>(p.height);
    b[22] = 1;
    b[24] = 8;
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            b[26 + 3 * i + k] = p.palette[3 * i + 2 - k];
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&b[offset + (p.height - 1 - y) * row], &p.pixels[y * p.width], p.width);
    return b;
}

TEST_F(Bmp, ReaderVariants) {
    const Picture p = MakePicture(21, 9, 8);
    // The older header gives the same pixels and palette; it carries no resolution.
    const Decoded core = Read(api(), CoreHeaderBmp(p), File("core.bmp"), false);
    ASSERT_EQ(core.result, 0) << core.error;
    EXPECT_TRUE(core.pixels == p.pixels);
    EXPECT_TRUE(Bytes(core.palette.begin(), core.palette.end()) == p.palette);
    EXPECT_EQ(core.record.wResolution, 0);

    // 11810 pixels a metre reads as 299 dpi.
    Bytes b = Write(api(), "BMP", p, 16, File("res.bmp")).bytes;
    b[38] = 11810 & 0xFF;
    b[39] = 11810 >> 8;
    EXPECT_EQ(Read(api(), b, File("res2.bmp"), false).record.wResolution, 299);

    // A gap after the palette: without a palette buffer the data offset is followed.
    Bytes gap = Write(api(), "BMP", p, 16, File("gap.bmp")).bytes;
    gap.insert(gap.begin() + 1078, 100, 0x5A);
    const uint32_t offset = 1078 + 100;
    std::memcpy(&gap[10], &offset, 4);
    const Decoded followed = Read(api(), gap, File("gap2.bmp"), false, {}, 0, false);
    ASSERT_EQ(followed.result, 0);
    EXPECT_TRUE(followed.pixels == p.pixels);
    // With one, the rows are taken from right after the palette.
    const Decoded after = Read(api(), gap, File("gap3.bmp"), false);
    ASSERT_EQ(after.result, 0);
    EXPECT_EQ(after.pixels[static_cast<size_t>(8) * 21], 0x5A);
}

TEST_F(Bmp, ReaderRefusals) {
    const Picture p = MakePicture(16, 4, 8);
    const Bytes good = Write(api(), "BMP", p, 16, File("g.bmp")).bytes;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int init, code;
    };
    const Case cases[] = {
        {"header size", 14, 64, -1, 10},
        {"depth 16", 28, 16, -1, 13},
        {"top-down rows", 22, 0xFFFFFFFCu, -1, 10},
        {"zero width", 18, 0, -1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        if (c.at == 28) {
            b[28] = static_cast<uint8_t>(c.value);
            b[29] = 0;
        } else {
            std::memcpy(&b[c.at], &c.value, 4);
        }
        const Decoded d = Read(api(), b, File("bad.bmp"), true);
        EXPECT_EQ(d.init, c.init);
        EXPECT_EQ(d.error, c.code);
    }
    // Input that ends inside a row.
    Bytes cut(good.begin(), good.end() - 20);
    const Decoded d = Read(api(), cut, File("cut.bmp"), true);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.record.iError, 4);
    // The header field claims more bytes than the memory block holds: reads stop at the block.
    Bytes claim = good;
    const uint32_t huge = 1u << 30;
    std::memcpy(&claim[2], &huge, 4);
    claim.resize(claim.size() - 16);
    const Decoded bounded = Read(api(), claim, File("claim.bmp"), true);
    EXPECT_EQ(bounded.result, -1);
    EXPECT_EQ(bounded.record.iError, 4);
}

TEST_F(Bmp, TwentyFourBitsToPaletteOutputUsesTheQuantiser) {
    const Picture p = MakePicture(40, 20, 24);
    const Written w = Write(api(), "BMP", p, 16, File("q.bmp"));
    for (const int quantize : {0, 1, 2, 7}) {
        DecompStruct r;
        api().initDecompStruct(&r);
        Bytes block = w.bytes;
        r.pbMemory = block.data();
        r.lInputSize = static_cast<int64_t>(block.size());
        Bytes palette(768);
        r.pbPalette = palette.data();
        ASSERT_EQ(api().initDecomp(&r), 1);
        EXPECT_EQ(r.bPaletteSet, 1);
        EXPECT_EQ(r.wColors, 216);
        r.bQuantize = static_cast<uint8_t>(quantize);
        Decoded d;
        d.width = 40;
        d.height = 20;
        d.pixels.assign(800, 0xEE);
        r.pfnDisplay = Collect;
        r.iDisplayUser = 1;
        tCollector = &d;
        EXPECT_EQ(api().decomp(&r), 0) << quantize;
        tCollector = nullptr;
        // Every index is one of the palette's, and its colour lies near the pixel's.
        for (size_t i = 0; i < d.pixels.size(); ++i) {
            ASSERT_LT(d.pixels[i], 216);
            if (quantize != 0)
                continue;
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(palette[3 * d.pixels[i] + k] - p.pixels[3 * i + k]), 26);
        }
        EXPECT_EQ(r.pColorMap, nullptr);
    }
}

} // namespace
} // namespace imagefiles::test
