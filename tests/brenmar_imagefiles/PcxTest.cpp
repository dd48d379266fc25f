// PCX through the func family of libBRMAPI.so: the run-length code and the layout byte by byte,
// netpbm reading what we write, and our reader on our files and on hand-built variants.
#include "ImageFilesSupport.h"

namespace imagefiles::test {
namespace {

class Pcx : public ImageFilesTest {};

// Run-length decodes `bytes` coded bytes from `at`; answers the position after them.
size_t Unrun(const Bytes& b, size_t at, size_t bytes, Bytes& out) {
    while (bytes > 0 && at < b.size()) {
        const uint8_t v = b[at++];
        size_t n = 1;
        uint8_t value = v;
        if ((v & 0xC0) == 0xC0) {
            n = v & 0x3F;
            value = b[at++];
        }
        EXPECT_LE(n, bytes) << "a run crosses the line's end";
        out.insert(out.end(), n, value);
        bytes -= std::min(n, bytes);
    }
    return at;
}

TEST_F(Pcx, RunLengthCodeOfTheWorkedExamples) {
    Picture p = MakePicture(100, 3, 8);
    std::fill(p.pixels.begin(), p.pixels.begin() + 100, 0x33);
    std::fill(p.pixels.begin() + 100, p.pixels.begin() + 200, 0x41);
    p.pixels[150] = 0xC5;
    const Written w = Write(api(), "PCX", p, 16, File("runs.pcx"));
    ASSERT_EQ(w.init, 0);
    const Bytes& b = w.bytes;
    EXPECT_EQ(Bytes(b.begin() + 128, b.begin() + 132), Bytes({0xFF, 0x33, 0xE5, 0x33}));
    // Line 2: 50 x 0x41, then 0xC5 alone, then 49 x 0x41.
    EXPECT_EQ(Bytes(b.begin() + 132, b.begin() + 138), Bytes({0xF2, 0x41, 0xC1, 0xC5, 0xF1, 0x41}));
    // A single byte without both top bits stands for itself.
    Picture q = MakePicture(3, 1, 8);
    q.pixels = {0x41, 0x42, 0x42};
    const Written wq = Write(api(), "PCX", q, 16, File("single.pcx"));
    EXPECT_EQ(Bytes(wq.bytes.begin() + 128, wq.bytes.begin() + 131), Bytes({0x41, 0xC2, 0x42}));
}

TEST_F(Pcx, LayoutOfHeaderLinesPlanesAndTrailer) {
    struct Case {
        int width, bits, lineBytes, headerBytesPerLine, planes, bitsPerPlane;
    };
    const Case cases[] = {{10, 1, 2, 2, 1, 1}, {17, 1, 4, 4, 1, 1}, {5, 4, 8, 2, 4, 1}, {7, 8, 7, 7, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        const Picture p = MakePicture(c.width, 4, c.bits);
        const Written w = Write(api(), "PCX", p, 16, File("layout.pcx"));
        ASSERT_EQ(w.init, 0);
        ASSERT_EQ(w.exit, 0);
        const Bytes& b = w.bytes;
        EXPECT_EQ(b[0], 0x0A);
        EXPECT_EQ(b[1], 2);
        EXPECT_EQ(b[2], 1);
        EXPECT_EQ(b[3], c.bitsPerPlane);
        EXPECT_EQ(Le16(b, 8), c.width - 1);
        EXPECT_EQ(Le16(b, 10), 3);
        EXPECT_EQ(b[65], c.planes);
        EXPECT_EQ(Le16(b, 66), c.headerBytesPerLine);
        EXPECT_EQ(Le16(b, 68), 2);
        EXPECT_EQ(w.record.wLineBytes, c.lineBytes);
        if (c.bits <= 4) {
            EXPECT_TRUE(Bytes(b.begin() + 16, b.begin() + 16 + (3 << c.bits)) == p.palette);
        }
        size_t at = 128;
        for (int y = 0; y < 4; ++y) {
            Bytes line;
            at = Unrun(b, at, static_cast<size_t>(c.lineBytes), line);
            ASSERT_EQ(line.size(), static_cast<size_t>(c.lineBytes));
            const uint8_t* px = p.pixels.data() + y * c.width;
            const int plane = c.planes == 4 ? c.lineBytes / 4 : c.lineBytes;
            for (int k = 0; k < c.planes; ++k)
                for (int x = 0; x < plane * 8 && c.bits != 8; ++x) {
                    const int bit = (line[k * plane + x / 8] >> (7 - x % 8)) & 1;
                    // Bits after the last pixel, and whole bytes after it, are set.
                    EXPECT_EQ(bit, x < c.width ? (px[x] >> k) & 1 : 1) << "plane " << k << " pixel " << x;
                }
            if (c.bits == 8) {
                EXPECT_TRUE(Bytes(line.begin(), line.end()) == Bytes(px, px + c.width));
            }
        }
        if (c.bits == 8) {
            ASSERT_EQ(b.size(), at + 769);
            EXPECT_EQ(b[at], 0x0C);
            EXPECT_TRUE(Bytes(b.begin() + static_cast<ptrdiff_t>(at) + 1, b.end()) == p.palette);
        } else {
            EXPECT_EQ(b.size(), at);
        }
    }
    // Twenty-four bits are refused after the header has gone out.
    const Written w24 = Write(api(), "PCX", MakePicture(4, 4, 24), 16, File("24.pcx"));
    EXPECT_EQ(w24.init, -1);
    EXPECT_EQ(w24.initError, 15);
    EXPECT_EQ(w24.bytes.size(), 128u);
    EXPECT_EQ(Write(api(), "PCX", MakePicture(4, 4, 8), 16, File("np.pcx"), 0, BandOrder::TopDown, false).initError,
              38);
}

TEST_F(Pcx, TheTrailerOfAMemoryImageFollowsItsData) {
    const Picture p = MakePicture(64, 20, 8);
    const Written file = Write(api(), "PCX", p, 16, File("m.pcx"));
    const Written memory = Write(api(), "PCX", p, 16, "", 1u << 16);
    ASSERT_EQ(memory.exit, 0);
    EXPECT_TRUE(memory.bytes == file.bytes);
    // A block too small for the trailer is reported.
    const Written tight = Write(api(), "PCX", p, 16, "", file.bytes.size() - 1);
    EXPECT_EQ(tight.exit, -1);
    EXPECT_EQ(tight.exitError, 19);
}

TEST_F(Pcx, AnImageWithoutColumnsOrLinesIsRefusedBeforeAnyByteIsWritten) {
    // The header holds the last column and line: an empty image has none to give, and a header
    // of 65536 columns or lines would be read as a different image.
    struct Case {
        int width, height, bits;
    };
    for (const Case& c : {Case{0, 4, 8}, Case{16, 0, 8}, Case{0, 0, 1}, Case{0, 3, 4}, Case{5, 0, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.bits << " bits");
        for (const size_t block : {size_t{0}, size_t{4096}}) {
            const Written w = Write(api(), "PCX", MakePicture(c.width, c.height, c.bits), 16, File("empty.pcx"), block);
            EXPECT_EQ(w.init, -1);
            EXPECT_EQ(w.initError, 8);
            EXPECT_TRUE(w.bytes.empty()) << w.bytes.size() << " bytes written";
        }
    }
    // One column and one line is an image.
    const Picture dot = MakePicture(1, 1, 8);
    const Written one = Write(api(), "PCX", dot, 16, File("dot.pcx"));
    ASSERT_EQ(one.init, 0);
    EXPECT_EQ(Le16(one.bytes, 8), 0);
    EXPECT_EQ(Le16(one.bytes, 10), 0);
    EXPECT_TRUE(Read(api(), one.bytes, File("dot-read.pcx"), true).pixels == dot.pixels);
}

TEST_F(Pcx, NetpbmReadsWhatWeWrite) {
    for (const int bits : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        Picture p = MakePicture(187, 45, bits, static_cast<uint32_t>(bits));
        if (bits == 1)
            p.palette = {0, 0, 0, 255, 255, 255};
        const std::string path = File("netpbm.pcx");
        ASSERT_EQ(Write(api(), "PCX", p, 16, path).init, 0);
        const Pnm pnm = NetpbmRead("pcxtoppm", path);
        ASSERT_EQ(pnm.width, 187);
        ASSERT_EQ(pnm.height, 45);
        EXPECT_TRUE(pnm.rgb == ToRgb(p));
    }
}

TEST_F(Pcx, OurReaderGivesBackEveryDepthWithItsPalette) {
    for (const int bits : {1, 4, 8})
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, memory " << memory);
            const Picture p = MakePicture(131, 29, bits, 8);
            const Written w = Write(api(), "PCX", p, 16, File("r.pcx"));
            const Decoded d = Read(api(), w.bytes, File("r2.pcx"), memory);
            ASSERT_EQ(d.init, 1) << d.error;
            ASSERT_EQ(d.result, 0) << d.error;
            EXPECT_STREQ(d.record.szFormat, "PCX");
            EXPECT_EQ(d.record.wBitsPerPixel, bits);
            EXPECT_TRUE(d.pixels == p.pixels);
            EXPECT_EQ(d.record.bPaletteSet, 1);
            EXPECT_TRUE(Bytes(d.palette.begin(), d.palette.begin() + (3 << bits)) == p.palette);
            const Window win{20, 9, 100, 0};
            const Decoded dw = Read(api(), w.bytes, File("r3.pcx"), memory, win);
            ASSERT_EQ(dw.result, 0);
            EXPECT_EQ(dw.height, 9);
            EXPECT_TRUE(dw.pixels == Cut(p, win));
        }
}

// Every layout of bits and planes at the least bytes a line its width needs: the reader takes the
// header and decodes 1, 4 (four planes or packed) and 8 bits, and refuses the others at decoding.
TEST_F(Pcx, EveryDepthAndPlaneCountAtItsExactBytesPerLine) {
    struct Layout {
        int bitsPerPlane, planes, depth;
        bool decoded;
    };
    const Layout layouts[] = {
        {1, 1, 1, true},  {1, 4, 4, true},  {4, 1, 4, true},   {8, 1, 8, true},
        {2, 1, 2, false}, {1, 2, 2, false}, {8, 2, 16, false}, {8, 3, 24, false},
    };
    for (const Layout& l : layouts)
        for (int width : {40, 37}) {
            const int lineBytes = (width * l.bitsPerPlane + 7) / 8;
            SCOPED_TRACE(testing::Message() << l.bitsPerPlane << " bits, " << l.planes << " planes, width "
                                            << width << ", " << lineBytes << " bytes a line");
            const int height = 5;
            const int bits = l.depth <= 8 ? l.depth : 8;
            const Picture p = MakePicture(width, height, bits, static_cast<uint32_t>(width));
            Bytes file(128, 0);
            file[0] = 0x0A;
            file[1] = 5;
            file[2] = 1;
            file[3] = static_cast<uint8_t>(l.bitsPerPlane);
            file[8] = static_cast<uint8_t>(width - 1);
            file[10] = static_cast<uint8_t>(height - 1);
            file[65] = static_cast<uint8_t>(l.planes);
            file[66] = static_cast<uint8_t>(lineBytes);
            for (int y = 0; y < height; ++y)
                for (int k = 0; k < l.planes; ++k) {
                    Bytes plane(static_cast<size_t>(lineBytes), 0);
                    for (int x = 0; x < width; ++x) {
                        const int v = p.pixels[static_cast<size_t>(y) * width + x];
                        // One plane of a pixel's bits, or the pixel's own bits, high bits first.
                        const int field = l.bitsPerPlane == 1 ? (v >> k) & 1 : v & ((1 << l.bitsPerPlane) - 1);
                        const int at = x * l.bitsPerPlane, shift = 8 - l.bitsPerPlane - at % 8;
                        plane[at / 8] = static_cast<uint8_t>(plane[at / 8] | field << shift);
                    }
                    for (uint8_t v : plane) {
                        file.push_back(0xC1);
                        file.push_back(v);
                    }
                }
            const Decoded d = Read(api(), file, File("layout.pcx"), true, {}, 0, false);
            ASSERT_EQ(d.init, 1) << d.error;
            EXPECT_EQ(d.record.wBitsPerPixel, l.depth);
            EXPECT_EQ(d.record.wLineBytes, lineBytes);
            if (l.decoded) {
                ASSERT_EQ(d.result, 0) << d.record.iError;
                EXPECT_TRUE(d.pixels == p.pixels);
                // Eight band lines of the pixels one line of the header's bytes holds.
                const int bandLine = l.bitsPerPlane == 8 ? lineBytes : l.bitsPerPlane == 4 ? 2 * lineBytes : 8 * lineBytes;
                EXPECT_EQ(d.record.iBandSize, 8 * bandLine);
            } else {
                EXPECT_EQ(d.result, -1);
                EXPECT_EQ(d.record.iError, 13);
            }
            // One byte a line less is refused at once.
            file[66] = static_cast<uint8_t>(lineBytes - 1);
            const Decoded shorter = Read(api(), file, File("short.pcx"), true, {}, 0, false);
            EXPECT_EQ(shorter.init, -1);
            EXPECT_EQ(shorter.error, 5);
        }
}

// What the display function was given, call by call.
struct DisplayCall {
    int x0, y0, x1, y1, user;
    Bytes pixels;
};
thread_local std::vector<DisplayCall>* tCalls = nullptr;

int RecordDisplay(int x0, int y0, int x1, int y1, uint8_t* pixels, int user) {
    tCalls->push_back({x0, y0, x1, y1, user, Bytes(pixels, pixels + static_cast<size_t>(x1 - x0) * (y1 - y0))});
    return 0;
}

TEST_F(Pcx, TheDisplayFunctionGetsTheCallersValueWithEveryBand) {
    const Picture p = MakePicture(30, 21, 8, 5);
    const Written w = Write(api(), "PCX", p, 16, File("user.pcx"));
    ASSERT_EQ(w.init, 0);
    for (const int user : {0x5EED, -7, 0}) {
        SCOPED_TRACE(user);
        DecompStruct r;
        api().initDecompStruct(&r);
        Bytes block = w.bytes;
        r.pbMemory = block.data();
        r.lInputSize = static_cast<int64_t>(block.size());
        ASSERT_EQ(api().initDecomp(&r), 1);
        r.wWinTop = 3;
        r.wWinLeft = 4;
        r.wWinWidth = 20;
        r.wWinHeight = 15;
        r.pfnDisplay = RecordDisplay;
        r.iDisplayUser = user;
        std::vector<DisplayCall> calls;
        tCalls = &calls;
        EXPECT_EQ(api().decomp(&r), 0);
        tCalls = nullptr;
        // Lines 3..17 arrive in the bands of 8 lines they fall in: 3..7, 8..15, 16..17.
        ASSERT_EQ(calls.size(), 3u);
        const int bands[3][2] = {{0, 5}, {5, 13}, {13, 15}};
        for (size_t i = 0; i < calls.size(); ++i) {
            const DisplayCall& c = calls[i];
            EXPECT_EQ(c.user, user);
            EXPECT_EQ(c.x0, 0);
            EXPECT_EQ(c.x1, 20);
            EXPECT_EQ(c.y0, bands[i][0]);
            EXPECT_EQ(c.y1, bands[i][1]);
            EXPECT_TRUE(c.pixels == Cut(p, {3 + c.y0, 4, 20, c.y1 - c.y0}));
        }
    }
}

// Headers read one after another: each decoding keeps the 4-bit form of its own header.
TEST_F(Pcx, PackedAndPlanarFourBitRecordsReadInTurn) {
    const Picture p = MakePicture(9, 12, 4, 3);
    const Bytes planar = Write(api(), "PCX", p, 16, File("planar.pcx")).bytes;
    Bytes packed(128, 0);
    packed[0] = 0x0A;
    packed[1] = 5;
    packed[2] = 1;
    packed[3] = 4;
    packed[8] = 8;
    packed[10] = 11;
    packed[65] = 1;
    packed[66] = 5;
    for (int y = 0; y < 12; ++y) {
        Bytes line(5, 0);
        for (int x = 0; x < 9; ++x)
            line[x / 2] = static_cast<uint8_t>(line[x / 2] | p.pixels[y * 9 + x] << (x % 2 ? 0 : 4));
        for (uint8_t v : line) {
            packed.push_back(0xC1);
            packed.push_back(v);
        }
    }
    Bytes blocks[2] = {packed, planar};
    DecompStruct records[2];
    for (int i = 0; i < 2; ++i) {
        api().initDecompStruct(&records[i]);
        records[i].pbMemory = blocks[i].data();
        records[i].lInputSize = static_cast<int64_t>(blocks[i].size());
        ASSERT_EQ(api().initDecomp(&records[i]), 1);
        ASSERT_EQ(records[i].wBitsPerPixel, 4);
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "packed" : "planar");
        std::vector<DisplayCall> calls;
        records[i].pfnDisplay = RecordDisplay;
        tCalls = &calls;
        EXPECT_EQ(api().decomp(&records[i]), 0);
        tCalls = nullptr;
        Bytes pixels;
        for (const DisplayCall& c : calls)
            pixels.insert(pixels.end(), c.pixels.begin(), c.pixels.end());
        EXPECT_TRUE(pixels == p.pixels);
    }
}

TEST_F(Pcx, ReaderVariantsAndRefusals) {
    const Picture p = MakePicture(40, 10, 8);
    const Bytes good = Write(api(), "PCX", p, 16, File("g.pcx")).bytes;
    // Without the trailer no palette is set.
    Bytes bare(good.begin(), good.end() - 769);
    bare.insert(bare.end(), 769, 0x00);
    const Decoded noTrailer = Read(api(), bare, File("bare.pcx"), true);
    EXPECT_EQ(noTrailer.record.bPaletteSet, 0);
    EXPECT_TRUE(noTrailer.pixels == p.pixels);

    // Packed 4-bit lines: two pixels a byte in one plane.
    Picture four = MakePicture(9, 3, 4);
    Bytes packed(128, 0);
    packed[0] = 0x0A;
    packed[1] = 5;
    packed[2] = 1;
    packed[3] = 4;
    packed[8] = 8;
    packed[10] = 2;
    packed[65] = 1;
    packed[66] = 6;
    for (int y = 0; y < 3; ++y) {
        Bytes line(6, 0);
        for (int x = 0; x < 9; ++x)
            line[x / 2] |= four.pixels[y * 9 + x] << (x % 2 ? 0 : 4);
        for (uint8_t v : line) {
            packed.push_back(0xC1);
            packed.push_back(v);
        }
    }
    const Decoded windows = Read(api(), packed, File("packed.pcx"), true);
    ASSERT_EQ(windows.result, 0) << windows.error;
    EXPECT_EQ(windows.record.wBitsPerPixel, 4);
    EXPECT_TRUE(windows.pixels == four.pixels);

    // A version-5 1-bit file fills two palette entries from the header.
    Picture one = MakePicture(16, 2, 1);
    Bytes v5 = Write(api(), "PCX", one, 16, File("v5.pcx")).bytes;
    v5[1] = 5;
    const Decoded d5 = Read(api(), v5, File("v5b.pcx"), true);
    EXPECT_EQ(d5.record.bPaletteSet, 1);
    EXPECT_EQ(d5.record.wColors, 2);
    EXPECT_TRUE(Bytes(d5.palette.begin(), d5.palette.begin() + 6) == one.palette);

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        int code;
    };
    const Case refused[] = {
        {"not a PCX", 0, 0x0B, 5},  {"bytes per line 0", 66, 0, 5}, {"bytes per line below the width", 66, 20, 5},
        {"right before left", 4, 200, 5}, {"two bits", 3, 2, 13},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        b[c.at] = c.value;
        if (c.at == 0)
            b[2] = 0;
        const Decoded d = Read(api(), b, File("bad.pcx"), true, {}, 0, false);
        EXPECT_EQ(c.code == 13 ? d.record.iError : d.error, c.code);
    }
    // Input that ends inside a line.
    Bytes cut(good.begin(), good.begin() + 300);
    const Decoded truncated = Read(api(), cut, File("cut.pcx"), true, {}, 0, false);
    EXPECT_EQ(truncated.result, -1);
    EXPECT_EQ(truncated.record.iError, 4);
}

} // namespace
} // namespace imagefiles::test
