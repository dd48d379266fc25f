// GIF through the func family of libBRMAPI.so against giflib: giflib decodes what we write, we
// decode what giflib writes (depths, interlace, GIF89a extensions, local tables, several images).
#include "ImageFilesSupport.h"

#include <gif_lib.h>

#include <map>
#include <thread>

namespace imagefiles::test {
namespace {

class Gif : public ImageFilesTest {};

struct GiflibImage {
    int width = 0, height = 0, colorBits = 0;
    Bytes pixels;
    Bytes palette;
    bool ok = false;
};

GiflibImage GiflibRead(const std::string& path, int index = 0) {
    GiflibImage out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr)
        return out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > index) {
        const SavedImage& im = gif->SavedImages[index];
        out.width = im.ImageDesc.Width;
        out.height = im.ImageDesc.Height;
        out.pixels.assign(im.RasterBits, im.RasterBits + static_cast<size_t>(out.width) * out.height);
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
        if (map != nullptr) {
            out.colorBits = map->BitsPerPixel;
            for (int i = 0; i < map->ColorCount; ++i)
                out.palette.insert(out.palette.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
        }
        out.ok = true;
    }
    DGifCloseFile(gif, &error);
    return out;
}

struct GiflibFrame {
    Picture picture;
    bool interlaced = false;
    bool localTable = false;
};

// Writes frames with giflib; the first frame's palette is the global table.
bool GiflibWrite(const std::string& path, const std::vector<GiflibFrame>& frames, bool gif89, bool extensions) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr)
        return false;
    auto makeMap = [](const Picture& p) {
        std::vector<GifColorType> colors(1u << p.bits);
        for (size_t i = 0; i < colors.size(); ++i)
            colors[i] = {p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]};
        return GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    };
    const Picture& first = frames.front().picture;
    ColorMapObject* global = makeMap(first);
    EGifSetGifVersion(gif, gif89);
    bool ok = EGifPutScreenDesc(gif, first.width, first.height, first.bits, 0, global) == GIF_OK;
    if (extensions) {
        const uint8_t control[4] = {0, 10, 0, 0};
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
        ok = ok && EGifPutComment(gif, "made for the reader's test") == GIF_OK;
    }
    for (const GiflibFrame& f : frames) {
        ColorMapObject* local = f.localTable ? makeMap(f.picture) : nullptr;
        ok = ok && EGifPutImageDesc(gif, 0, 0, f.picture.width, f.picture.height, f.interlaced, local) == GIF_OK;
        std::vector<int> order;
        if (f.interlaced) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < f.picture.height; y += step[pass])
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.picture.height; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            Bytes line(f.picture.pixels.begin() + static_cast<ptrdiff_t>(y) * f.picture.width,
                       f.picture.pixels.begin() + static_cast<ptrdiff_t>(y + 1) * f.picture.width);
            ok = ok && EGifPutLine(gif, line.data(), f.picture.width) == GIF_OK;
        }
        if (local != nullptr)
            GifFreeMapObject(local);
    }
    GifFreeMapObject(global);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

Bytes Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Gif, GiflibReadsWhatWeWriteAtOneTwoFourAndEightBits) {
    for (const int bits : {1, 2, 4, 8})
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, memory " << memory);
            // Large enough to run through the whole code table several times.
            const Picture p = MakePicture(613, 211, bits, static_cast<uint32_t>(bits + 11));
            const std::string path = File("ours.gif");
            Written w = Write(api(), "GIF", p, 16, path, memory ? (1u << 20) : 0);
            ASSERT_EQ(w.init, 0) << w.initError;
            ASSERT_EQ(w.band, 0);
            ASSERT_EQ(w.exit, 0);
            if (memory) {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
            }
            const GiflibImage g = GiflibRead(path);
            ASSERT_TRUE(g.ok);
            EXPECT_EQ(g.width, 613);
            EXPECT_EQ(g.height, 211);
            EXPECT_TRUE(g.pixels == p.pixels);
            EXPECT_TRUE(g.palette == p.palette);
            EXPECT_EQ(Bytes(w.bytes.begin(), w.bytes.begin() + 6), Bytes({'G', 'I', 'F', '8', '7', 'a'}));
            // The stream ends with a 0 block and the trailer.
            EXPECT_EQ(w.bytes[w.bytes.size() - 2], 0);
            EXPECT_EQ(w.bytes.back(), ';');
        }
}

TEST_F(Gif, StreamLayoutOfTheWriter) {
    // One bit: code size 2, the record left at 2 bits.
    const Picture one = MakePicture(30, 5, 1);
    const Written w1 = Write(api(), "GIF", one, 16, File("one.gif"));
    ASSERT_EQ(w1.init, 0);
    EXPECT_EQ(w1.record.wBitsPerPixel, 2);
    EXPECT_EQ(w1.bytes[10], 0x80);
    EXPECT_EQ(w1.bytes[13 + 6 + 9], 0);  // descriptor packed byte
    EXPECT_EQ(w1.bytes[13 + 6 + 10], 2); // LZW minimum code size
    // The first code is the clear code 4 at 3 bits.
    EXPECT_EQ(w1.bytes[13 + 6 + 12] & 7, 4);

    // Without a palette: no global table, packed byte bits - 1.
    const Picture four = MakePicture(30, 5, 4);
    const Written w4 = Write(api(), "GIF", four, 16, File("four.gif"), 0, BandOrder::TopDown, false);
    ASSERT_EQ(w4.init, 0);
    EXPECT_EQ(w4.bytes[10], 3);
    EXPECT_EQ(w4.bytes[13], ',');

    // Three bits are refused.
    Picture three = MakePicture(8, 8, 8);
    three.bits = 3;
    EXPECT_EQ(Write(api(), "GIF", three, 16, File("three.gif")).initError, 15);

    // Bands of one line and of sixteen give the same stream.
    const Picture p = MakePicture(333, 97, 8, 21);
    const Written a = Write(api(), "GIF", p, 1, File("a.gif"));
    const Written b = Write(api(), "GIF", p, 16, File("b.gif"));
    ASSERT_FALSE(a.bytes.empty());
    EXPECT_TRUE(a.bytes == b.bytes);

    // Data sub-blocks: every one 255 bytes but the last, then the terminator.
    size_t at = 13 + 768 + 11;
    int full = 0;
    while (at < b.bytes.size() && b.bytes[at] == 255) {
        at += 256;
        ++full;
    }
    ASSERT_LT(at, b.bytes.size());
    EXPECT_GT(full, 10);
    EXPECT_GT(b.bytes[at], 0);
    at += 1 + b.bytes[at];
    EXPECT_EQ(b.bytes[at], 0);
    EXPECT_EQ(b.bytes[at + 1], ';');
    EXPECT_EQ(at + 2, b.bytes.size());
}

// Greedy longest-match LZW over the whole image at once, strings shorter than a line, the code
// width growing once code 2^n is entered and a clear code at 12 bits when the table is full. The
// data bytes of the image (sub-blocks joined), and how many times the table filled.
struct ReferenceCode {
    Bytes data;
    int clears = 0;
};

ReferenceCode ReferenceLzw(const Picture& p) {
    ReferenceCode out;
    const int bits = p.bits < 2 ? 2 : p.bits, clear = 1 << bits;
    uint32_t acc = 0;
    int have = 0, size = bits + 1, next = clear + 2;
    auto put = [&](int code) {
        acc |= static_cast<uint32_t>(code) << have;
        for (have += size; have >= 8; have -= 8, acc >>= 8)
            out.data.push_back(static_cast<uint8_t>(acc));
    };
    std::map<std::pair<int, int>, int> table;
    put(clear);
    const size_t n = p.pixels.size();
    for (size_t i = 0; i < n;) {
        int prefix = p.pixels[i];
        size_t j = i + 1;
        for (int length = 1; j < n && length + 1 < p.width; ++length, ++j) {
            const auto it = table.find({prefix, p.pixels[j]});
            if (it == table.end())
                break;
            prefix = it->second;
        }
        put(prefix);
        if (j < n) {
            table.emplace(std::make_pair(prefix, static_cast<int>(p.pixels[j])), next);
            if (next++ >= (1 << size) && ++size > 12) {
                size = 12;
                put(clear);
                ++out.clears;
                table.clear();
                next = clear + 2;
                size = bits + 1;
            }
        }
        i = j;
    }
    put(clear + 1);
    if (have > 0)
        out.data.push_back(static_cast<uint8_t>(acc));
    return out;
}

// The image data of a written stream with its sub-blocks joined; false when the framing is wrong.
bool JoinSubBlocks(const Bytes& b, size_t at, Bytes& data) {
    while (at < b.size() && b[at] != 0) {
        const size_t n = b[at];
        if (at + 1 + n >= b.size())
            return false;
        // Every sub-block but the last is full.
        if (at + 1 + n < b.size() && b[at + 1 + n] != 0 && n != 255)
            return false;
        data.insert(data.end(), b.begin() + static_cast<ptrdiff_t>(at + 1), b.begin() + static_cast<ptrdiff_t>(at + 1 + n));
        at += 1 + n;
    }
    return at + 2 == b.size() && b[at] == 0 && b[at + 1] == ';';
}

TEST_F(Gif, CodedBytesOfAStringThatSpansBands) {
    // 2 bits, 3 x 2 zeros in bands of one line: clear 4, 0, 6, 6 at 3 bits; code 8 is then entered,
    // so the last 0 and the end code 5 go out at 4 bits. Strings stay shorter than the line.
    Picture p = MakePicture(3, 2, 2);
    std::fill(p.pixels.begin(), p.pixels.end(), 0);
    for (const int band : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "bands of " << band);
        const Written w = Write(api(), "GIF", p, band, File("zeros.gif"), 0, BandOrder::TopDown, false);
        ASSERT_EQ(w.init, 0);
        ASSERT_EQ(w.exit, 0);
        const Bytes expected = {'G', 'I', 'F', '8', '7', 'a', 3, 0, 2, 0, 1, 0, 0, ',', 0, 0, 0, 0, 3, 0, 2, 0, 1,
                                2,   3,   0x84, 0x0D, 0x05, 0, ';'};
        EXPECT_TRUE(w.bytes == expected) << testing::PrintToString(w.bytes);
    }
}

TEST_F(Gif, CodedBytesAreTheGreedyMatchWhateverTheBands) {
    struct Case {
        const char* what;
        int width, height, bits;
        int fill; // -1: the test picture, else one value everywhere
    };
    const Case cases[] = {
        {"runs longer than a band", 500, 40, 8, 0},
        {"table filled several times", 613, 211, 8, -1},
        {"one bit, narrow", 5, 60, 1, -1},
        {"four bits, one pixel a line", 1, 50, 4, 3},
        {"two bits, strings across lines", 7, 300, 2, -1},
    };
    for (const Case& c : cases) {
        Picture p = MakePicture(c.width, c.height, c.bits, 31);
        if (c.fill >= 0)
            std::fill(p.pixels.begin(), p.pixels.end(), static_cast<uint8_t>(c.fill));
        const ReferenceCode reference = ReferenceLzw(p);
        if (c.fill < 0 && c.width > 100) {
            EXPECT_GT(reference.clears, 0);
        }
        for (const int band : {1, 3, 16}) {
            SCOPED_TRACE(testing::Message() << c.what << ", bands of " << band);
            const Written w = Write(api(), "GIF", p, band, File("greedy.gif"));
            ASSERT_EQ(w.init, 0);
            ASSERT_EQ(w.exit, 0);
            Bytes data;
            ASSERT_TRUE(JoinSubBlocks(w.bytes, 13 + (3u << c.bits) + 11, data));
            EXPECT_TRUE(data == reference.data);
        }
    }
}

// Two encodings fed band by band in turn, each in a memory block of its own.
TEST_F(Gif, EncodingsTakenInTurnKeepTheirOwnStreams) {
    Picture runs = MakePicture(400, 30, 8);
    std::fill(runs.pixels.begin(), runs.pixels.end(), 0);
    const Picture busy = MakePicture(613, 60, 8, 17);
    const Picture* pictures[2] = {&runs, &busy};
    CompStruct records[2];
    Bytes blocks[2] = {Bytes(1u << 20), Bytes(1u << 20)};
    for (int i = 0; i < 2; ++i) {
        CompStruct& r = records[i];
        api().initCompStruct(&r);
        r.pbMemory = blocks[i].data();
        r.lMemorySize = static_cast<int64_t>(blocks[i].size());
        std::memcpy(r.szFormat, "GIF", 4);
        r.wWidth = static_cast<uint16_t>(pictures[i]->width);
        r.wHeight = static_cast<uint16_t>(pictures[i]->height);
        r.wBandLines = 1;
        r.wBitsPerPixel = 8;
        ASSERT_EQ(api().initComp(&r), 0);
    }
    for (int y = 0; y < busy.height; ++y)
        for (int i = 0; i < 2; ++i)
            if (y < pictures[i]->height) {
                const uint8_t* line = pictures[i]->pixels.data() + static_cast<size_t>(y) * pictures[i]->width;
                ASSERT_EQ(records[i].pfnWriteLines(0, y, pictures[i]->width, y + 1, line, &records[i]), 0);
            }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(api().exitComp(&records[i]), 0);
        const Bytes bytes(blocks[i].begin(), blocks[i].begin() + static_cast<ptrdiff_t>(records[i].lPosition));
        Bytes data;
        ASSERT_TRUE(JoinSubBlocks(bytes, 13 + 11, data));
        EXPECT_TRUE(data == ReferenceLzw(*pictures[i]).data);
    }
}

TEST_F(Gif, EncodingsInTwoThreadsGiveTheirOwnStreams) {
    Picture runs = MakePicture(300, 40, 8);
    std::fill(runs.pixels.begin(), runs.pixels.end(), 5);
    const Picture busy = MakePicture(613, 50, 8, 23);
    const Picture* pictures[2] = {&runs, &busy};
    Bytes expected[2], got[2][4];
    for (int i = 0; i < 2; ++i)
        expected[i] = ReferenceLzw(*pictures[i]).data;
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 4; ++k) {
                const Written w = Write(api(), "GIF", *pictures[i], 1 + 5 * k,
                                        File("thread" + std::to_string(i) + ".gif"), 1u << 20, BandOrder::TopDown, false);
                if (w.init == 0 && w.exit == 0 && !JoinSubBlocks(w.bytes, 13 + 11, got[i][k]))
                    got[i][k].clear();
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(got[i][k] == expected[i]) << "picture " << i << ", run " << k;
}

TEST_F(Gif, WeReadGiflibFilesAtEveryDepth) {
    for (int bits = 1; bits <= 8; ++bits)
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, interlaced " << interlaced);
            const Picture p = MakePicture(257, 83, bits, static_cast<uint32_t>(bits * 3));
            const std::string path = File("theirs.gif");
            ASSERT_TRUE(GiflibWrite(path, {{p, interlaced, false}}, false, false));
            const Decoded d = Read(api(), Slurp(path), File("copy.gif"), false);
            ASSERT_EQ(d.init, 1) << d.error;
            ASSERT_EQ(d.result, 0) << d.error;
            EXPECT_EQ(d.record.wBitsPerPixel, bits);
            EXPECT_EQ(d.record.bInterlaced, interlaced ? 1 : 0);
            EXPECT_TRUE(d.pixels == p.pixels);
            EXPECT_TRUE(Bytes(d.palette.begin(), d.palette.begin() + (3 << bits)) == p.palette);
        }
}

// Strings of one value thousands of pixels long are chains of hundreds of pieces; a large noisy
// image has sub-blocks cut by every refill of the input.
TEST_F(Gif, LongStringsAndManyRefillsDecodeAsGiflibWroteThem) {
    Picture flat = MakePicture(3000, 1400, 8, 5);
    std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t{201});
    flat.pixels[1234567] = 7; // one pixel of another value in the middle of a long string
    const Picture noisy = MakePicture(900, 700, 8, 11);
    for (const Picture* p : {static_cast<const Picture*>(&flat), &noisy}) {
        SCOPED_TRACE(testing::Message() << p->width << " x " << p->height);
        const std::string path = File("long.gif");
        ASSERT_TRUE(GiflibWrite(path, {{*p, false, false}}, false, false));
        const Bytes bytes = Slurp(path);
        for (const bool memory : {false, true}) {
            const Decoded d = Read(api(), bytes, File("long2.gif"), memory);
            ASSERT_EQ(d.result, 0) << d.error;
            EXPECT_TRUE(d.pixels == p->pixels) << "memory " << memory;
        }
        const Window win{333, 17, 500, 300};
        const Decoded w = Read(api(), bytes, File("long3.gif"), true, win);
        ASSERT_EQ(w.result, 0) << w.error;
        EXPECT_TRUE(w.pixels == Cut(*p, win));
    }
}

// Decodings on two threads at once: each string is copied out through its own thread's stack.
TEST_F(Gif, DecodingsInTwoThreadsGiveTheirOwnPixels) {
    Picture flat = MakePicture(1500, 700, 8, 3);
    std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t{9});
    const Picture busy = MakePicture(700, 300, 8, 29);
    const Picture* pictures[2] = {&flat, &busy};
    Bytes files[2];
    for (int i = 0; i < 2; ++i) {
        const std::string path = File("two" + std::to_string(i) + ".gif");
        ASSERT_TRUE(GiflibWrite(path, {{*pictures[i], false, false}}, false, false));
        files[i] = Slurp(path);
    }
    bool same[2][3] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 3; ++k) {
                const Decoded d = Read(api(), files[i], std::string(), true);
                same[i][k] = d.result == 0 && d.pixels == pictures[i]->pixels;
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(same[i][k]) << "picture " << i << ", run " << k;
}

TEST_F(Gif, Gif89aWithExtensionsLocalTablesAndThreeImages) {
    const Picture a = MakePicture(120, 40, 8, 1), b = MakePicture(64, 30, 4, 2), c = MakePicture(50, 20, 2, 3);
    const std::string path = File("three.gif");
    ASSERT_TRUE(GiflibWrite(path, {{a, false, false}, {b, true, true}, {c, false, true}}, true, true));
    const Decoded d = Read(api(), Slurp(path), File("three2.gif"), true);
    ASSERT_EQ(d.result, 0) << d.error;
    EXPECT_STREQ(d.record.szFormat, "GIF89a");
    EXPECT_TRUE(d.pixels == a.pixels);

    std::vector<GifImageEntry> table(3);
    DecompStruct r;
    api().initDecompStruct(&r);
    r.iFile = ::open(path.c_str(), O_RDONLY);
    EXPECT_EQ(api().imagesInFile(&r, table.data()), 3);
    ::close(r.iFile);
    EXPECT_LT(table[0].lOffset, table[1].lOffset);
    EXPECT_LT(table[1].lOffset, table[2].lOffset);
    const Bytes file = Slurp(path);
    for (const GifImageEntry& e : table)
        EXPECT_EQ(file[static_cast<size_t>(e.lOffset)], ',');
    EXPECT_EQ(table[1].wWidth, 64);
    EXPECT_EQ(table[1].wHeight, 30);
    EXPECT_EQ(table[1].wBits, 4);
    EXPECT_EQ(table[2].wBits, 2);

    // The second image, read by giflib from its local table, is the one we listed.
    const GiflibImage g = GiflibRead(path, 1);
    EXPECT_TRUE(g.pixels == b.pixels);

    // A memory record cannot be listed.
    DecompStruct m;
    api().initDecompStruct(&m);
    EXPECT_EQ(api().imagesInFile(&m, table.data()), -1);
    EXPECT_EQ(api().imageError(), 1);
}

TEST_F(Gif, LocalTableOfTheFirstImageIsItsPalette) {
    Picture p = MakePicture(40, 12, 4, 9);
    Picture globalOnly = MakePicture(40, 12, 4, 10);
    for (auto& v : globalOnly.palette)
        v = static_cast<uint8_t>(255 - v);
    globalOnly.pixels = p.pixels;
    const std::string path = File("local.gif");
    // The screen's table comes from the first frame; write one whose local table differs.
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    std::vector<GifColorType> g(16), l(16);
    for (int i = 0; i < 16; ++i) {
        g[i] = {globalOnly.palette[3 * i], globalOnly.palette[3 * i + 1], globalOnly.palette[3 * i + 2]};
        l[i] = {p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]};
    }
    ColorMapObject* gm = GifMakeMapObject(16, g.data());
    ColorMapObject* lm = GifMakeMapObject(16, l.data());
    ASSERT_EQ(EGifPutScreenDesc(gif, 40, 12, 4, 0, gm), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 40, 12, false, lm), GIF_OK);
    for (int y = 0; y < 12; ++y)
        ASSERT_EQ(EGifPutLine(gif, p.pixels.data() + y * 40, 40), GIF_OK);
    GifFreeMapObject(gm);
    GifFreeMapObject(lm);
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    const Decoded d = Read(api(), Slurp(path), File("local2.gif"), false);
    ASSERT_EQ(d.result, 0);
    EXPECT_TRUE(d.pixels == p.pixels);
    EXPECT_TRUE(Bytes(d.palette.begin(), d.palette.begin() + 48) == p.palette);
}

TEST_F(Gif, InterlacedWindowArrivesPassByPass) {
    const Picture p = MakePicture(33, 40, 8, 4);
    const std::string path = File("inter.gif");
    ASSERT_TRUE(GiflibWrite(path, {{p, true, false}}, false, false));
    const Decoded d = Read(api(), Slurp(path), File("inter2.gif"), false, {10, 0, 0, 10});
    ASSERT_EQ(d.result, 0);
    std::vector<int> lines;
    for (const BandCall& b : d.bands) {
        EXPECT_EQ(b.y1, b.y0 + 1);
        lines.push_back(b.y0 + 10);
    }
    EXPECT_EQ(lines, (std::vector<int>{16, 12, 10, 14, 18, 11, 13, 15, 17, 19}));
    EXPECT_TRUE(d.pixels == Cut(p, {10, 0, 0, 10}));
    // A window of a plain image, columns and lines.
    ASSERT_TRUE(GiflibWrite(path, {{p, false, false}}, false, false));
    const Window win{5, 3, 20, 30};
    const Decoded w = Read(api(), Slurp(path), File("plain.gif"), true, win);
    ASSERT_EQ(w.result, 0);
    EXPECT_TRUE(w.pixels == Cut(p, win));
}

TEST_F(Gif, AWriteThatFailsEndsTheStream) {
    // Room for half the stream: once a write fails every later band and the exit answer 19, and
    // nothing is written past the block or the writer's buffer, however many bands still come.
    const Picture p = MakePicture(1000, 500, 8, 9);
    const Written whole = Write(api(), "GIF", p, 1, File("whole.gif"));
    ASSERT_EQ(whole.band, 0);
    ASSERT_GT(whole.bytes.size(), 20000u);
    for (const int bandLines : {1, 7}) {
        SCOPED_TRACE(bandLines);
        const size_t block = whole.bytes.size() / 2;
        Bytes memory(block + 64, 0xA5);
        CompStruct r{};
        api().initCompStruct(&r);
        r.pbMemory = memory.data();
        r.lMemorySize = int64_t(block);
        std::memcpy(r.szFormat, "GIF", 4);
        r.wWidth = 1000;
        r.wHeight = 500;
        r.wBandLines = uint16_t(bandLines);
        r.wBitsPerPixel = 8;
        Bytes palette = p.palette;
        r.bPalette = 1;
        r.pbPalette = palette.data();
        ASSERT_EQ(api().initComp(&r), 0);
        int failedAt = -1, answeredAfter = 0, later = 0;
        for (int y0 = 0; y0 < 500; y0 += bandLines) {
            const int y1 = std::min(500, y0 + bandLines);
            const int band = r.pfnWriteLines(0, y0, 1000, y1, p.pixels.data() + size_t(y0) * 1000, &r);
            if (failedAt >= 0) {
                ++later;
                answeredAfter += band == 19;
            } else if (band != 0) {
                EXPECT_EQ(band, 19);
                failedAt = y0;
            }
        }
        EXPECT_GT(failedAt, 0);
        EXPECT_EQ(answeredAfter, later);
        EXPECT_NE(api().exitComp(&r), 0);
        EXPECT_EQ(api().imageError(), 19);
        EXPECT_EQ(r.lPosition, int64_t(block));
        for (size_t i = block; i < memory.size(); ++i)
            ASSERT_EQ(memory[i], 0xA5) << i;
        EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + std::ptrdiff_t(block), whole.bytes.begin()));
    }
}

TEST_F(Gif, BrokenStreamsEndWithTheirCodes) {
    const Picture p = MakePicture(50, 50, 8, 6);
    const Bytes good = Write(api(), "GIF", p, 16, File("good.gif")).bytes;
    // The data ends before the last line: the end code comes early.
    const Picture shorter = MakePicture(50, 20, 8, 6);
    Bytes early = Write(api(), "GIF", shorter, 16, File("short.gif")).bytes;
    early[8] = 50; // screen height
    early[13 + 768 + 7] = 50;
    const Decoded ended = Read(api(), early, File("e.gif"), true);
    EXPECT_EQ(ended.result, -1);
    EXPECT_EQ(ended.record.iError, 9);
    // A code above the next free one.
    Bytes bad = good;
    bad[13 + 768 + 11 + 1 + 3] = 0xFF;
    bad[13 + 768 + 11 + 1 + 4] = 0xFF;
    const Decoded invalid = Read(api(), bad, File("b.gif"), true);
    EXPECT_EQ(invalid.result, -1);
    EXPECT_EQ(invalid.record.iError, 10);
    // Truncated in the middle of the data.
    Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
    const Decoded truncated = Read(api(), cut, File("t.gif"), true);
    EXPECT_EQ(truncated.result, -1);
    EXPECT_EQ(truncated.record.iError, 9);
    // No image before the trailer.
    Bytes none(good.begin(), good.begin() + 13 + 768);
    none.push_back(';');
    EXPECT_EQ(Read(api(), none, File("n.gif"), true).error, 11);
    EXPECT_EQ(Read(api(), none, File("n.gif"), true).init, -1);
}

} // namespace
} // namespace imagefiles::test
