// The strip decoder: libtiff's strips and ours decoded through Decompress, from files and memory,
// into windows, scaled and turned, against a plain per-pixel reference; bad input.
#include "BitonalSupport.h"
#include "BrenmarTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>

namespace brenmar::test {
namespace {

struct Source {
    Source(std::string n, int k, std::vector<uint8_t> s) : name(std::move(n)), kind(k), strip(std::move(s)) {}
    std::string name;
    int kind;
    std::vector<uint8_t> strip;
    uint64_t fileOffset = 0;
    std::string file;
};

struct Window {
    uint32_t width, height;
    int32_t left;
    uint32_t top;
    uint32_t scaleX, scaleY;
    int scaleMode;
    uint32_t rotation;
};

// The window as pixels, worked out pixel by pixel from the bitmap.
Bitmap Reference(const Bitmap& image, const DecompressionRecord& r) {
    const bool quarter = r.uiRotation == 1 || r.uiRotation == 3;
    const int outWidth = static_cast<int>(quarter ? r.uiWinHeight : r.uiWinWidth);
    const int outHeight = static_cast<int>(quarter ? r.uiWinWidth : r.uiWinHeight);
    // Output column of each image column: the scaled distance from the window's left, rounded.
    std::vector<int64_t> column(static_cast<size_t>(image.width) + 1, 0);
    for (int x = r.iWinLeft; x <= image.width; ++x)
        column[x] = std::min<int64_t>(outWidth, (1024 + static_cast<int64_t>(x - r.iWinLeft) * r.uiScaleX) / 2048);
    auto drawLine = [&](Bitmap& out, int oy, int sy) {
        for (int x = 0; x < image.width; ++x)
            if (image.Get(x, sy))
                for (int64_t X = column[x]; X < column[x + 1]; ++X)
                    out.Set(static_cast<int>(X), oy, true);
    };
    Bitmap flat = Blank(outWidth, outHeight);
    int64_t acc = r.uiScaleY < 2048 ? 2047 : 0;
    int oy = 0;
    for (int sy = static_cast<int>(r.uiWinTop); sy < image.height && oy < outHeight; ++sy) {
        acc += r.uiScaleY;
        if ((r.iScaleMode & 1) || acc >= 2048)
            drawLine(flat, oy, sy);
        for (; acc >= 2048 && oy < outHeight; acc -= 2048) {
            drawLine(flat, oy, sy);
            ++oy;
        }
    }
    Bitmap turned = Blank(static_cast<int>(r.uiWinWidth), static_cast<int>(r.uiWinHeight));
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            if (!flat.Get(x, y))
                continue;
            int tx = x, ty = y;
            if (r.uiRotation == 1)
                tx = outHeight - 1 - y, ty = x;
            else if (r.uiRotation == 2)
                tx = outWidth - 1 - x, ty = outHeight - 1 - y;
            else if (r.uiRotation == 3)
                tx = y, ty = outWidth - 1 - x;
            turned.Set(tx, ty, true);
        }
    return turned;
}

DecompressionRecord Record(const Bitmap& image, const Source& s, const Window& w, bool fromFile, int* fd,
                           bool reverse = false) {
    DecompressionRecord r{};
    r.uiWidth = static_cast<uint32_t>(image.width);
    r.uiHeight = static_cast<uint32_t>(image.height);
    r.iCompression = s.kind;
    r.uiReverseBits = reverse ? 1 : 0;
    r.uiWinWidth = w.width;
    r.uiWinHeight = w.height;
    r.iWinLeft = w.left;
    r.uiWinTop = w.top;
    r.uiScaleX = w.scaleX;
    r.uiScaleY = w.scaleY;
    r.iScaleMode = w.scaleMode;
    r.uiRotation = w.rotation;
    r.iFlags = 1;
    r.lStripBytes = s.strip.size();
    if (fromFile) {
        *fd = ::open(s.file.c_str(), O_RDONLY | O_CLOEXEC);
        r.iFile = *fd;
        r.lSource = s.fileOffset;
    } else {
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(s.strip.data());
    }
    return r;
}

class BitonalDecoderTest : public BrenmarTest {
protected:
    std::string Path(const std::string& name) const { return (m_folder.path() / name).string(); }

    // libtiff's strips of every kind it writes, and ours, each in a one-strip TIFF file.
    std::vector<Source> Sources(const Bitmap& image) {
        std::vector<Source> out;
        struct Theirs {
            const char* name;
            int kind;
            TiffStrip tiff;
        };
        const Theirs theirs[] = {
            {"libtiff G3 1-D", 0, {COMPRESSION_CCITTFAX3, 0}},
            {"libtiff G3 1-D aligned", 0, {COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS}},
            {"libtiff G3 2-D", 2, {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING}},
            {"libtiff G4", 1, {COMPRESSION_CCITTFAX4, 0}},
            {"libtiff G4 code by code", 11, {COMPRESSION_CCITTFAX4, 0}},
            {"libtiff CCITTRLE", 5, {COMPRESSION_CCITTRLE, 0}},
            {"libtiff PackBits", 10, {COMPRESSION_PACKBITS, 0}},
        };
        int n = 0;
        for (const Theirs& t : theirs) {
            Source s{t.name, t.kind, {}};
            s.file = Path("theirs" + std::to_string(n++) + ".tif");
            WriteTiff(s.file, image, t.tiff);
            s.strip = RawStrip(s.file, &s.fileOffset);
            out.push_back(s);
        }
        for (uint32_t kind : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) {
            Source s{"ours " + std::to_string(kind), static_cast<int>(kind == 6 ? 1 : kind), Encode(image, kind)};
            s.file = Path("ours" + std::to_string(kind) + ".strip");
            std::vector<uint8_t> file(300, 0xAA);
            file.insert(file.end(), s.strip.begin(), s.strip.end());
            FILE* f = std::fopen(s.file.c_str(), "wb");
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
            s.fileOffset = 300;
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(BitonalDecoderTest, EveryKindDecodesToTheBitmapWholeAndInWindows) {
    const Bitmap image = Make(Content::Text, 1704, 300, 11);
    const Window windows[] = {
        {1704, 300, 0, 0, 2048, 2048, 0, 0},     // whole, 1:1
        {800, 120, 100, 37, 2048, 2048, 0, 0},   // a window inside
        {800, 120, 0, 37, 2048, 2048, 0, 0},     // a window from the left edge
        {1712, 300, 0, 0, 2048, 2048, 0, 0},     // wider than the image
        {424, 75, 0, 0, 512, 512, 0, 0},         // a quarter
        {424, 75, 0, 0, 512, 512, 1, 0},         // a quarter, lines merged
        {856, 152, 0, 0, 1024, 1024, 2, 0},      // a half, dense
        {856, 152, 0, 0, 1024, 1024, 3, 1},      // a half, merged and dense, turned
        {1600, 960, 200, 20, 8192, 8192, 0, 0},  // four times
        {1200, 600, 0, 10, 3072, 4096, 0, 2},    // enlarged, half turn
        {296, 1704, 0, 0, 2048, 2048, 0, 1},     // quarter turn
        {296, 1704, 0, 0, 2048, 2048, 0, 3},     // three-quarter turn
        {640, 400, 40, 8, 1500, 2600, 0, 3},
    };
    // The reference of a window as the decode left the record, worked out once for every source that
    // leaves it alike.
    std::map<std::array<int64_t, 8>, Bitmap> references;
    auto reference = [&](const DecompressionRecord& r) -> const Bitmap& {
        const std::array<int64_t, 8> key{r.uiWinWidth, r.uiWinHeight, r.iWinLeft,  r.uiWinTop,
                                         r.uiScaleX,   r.uiScaleY,   r.iScaleMode, r.uiRotation};
        auto found = references.find(key);
        if (found == references.end())
            found = references.emplace(key, Reference(image, r)).first;
        return found->second;
    };
    for (const Source& s : Sources(image))
        for (const Window& w : windows)
            for (bool fromFile : {false, true}) {
                int fd = -1;
                DecompressionRecord r = Record(image, s, w, fromFile, &fd);
                const Decoded d = DecodeAll(r);
                if (fd >= 0)
                    ::close(fd);
                ASSERT_EQ(d.result, 16) << s.name;
                EXPECT_EQ(d.error, 0) << s.name;
                const Bitmap& expected = reference(r);
                if (w.scaleMode & 2) {
                    // Dense scaling keeps thin runs: everything the plain sampling gives is black.
                    int missing = 0;
                    for (int y = 0; y < expected.height; ++y)
                        for (int x = 0; x < expected.width; ++x)
                            missing += expected.Get(x, y) && !d.canvas.Get(x, y);
                    EXPECT_EQ(missing, 0) << s.name << " window " << (&w - windows) << (fromFile ? " file" : " memory");
                } else {
                    EXPECT_TRUE(d.canvas == expected)
                        << s.name << " window " << (&w - windows) << (fromFile ? " file" : " memory");
                }
            }
}

TEST_F(BitonalDecoderTest, FillOrderTwoDecodesAsItsReversedForm) {
    const Bitmap image = Make(Content::Random, 1728, 40, 3);
    const std::vector<uint8_t> reversed = Encode(image, 1, true);
    Source s{"reversed", 1, reversed};
    int fd = -1;
    DecompressionRecord r = Record(image, s, Window{1728, 40, 0, 0, 2048, 2048, 0, 0}, false, &fd, true);
    const Decoded d = DecodeAll(r);
    EXPECT_EQ(d.error, 0);
    EXPECT_TRUE(d.canvas == image);
}

TEST_F(BitonalDecoderTest, BandsAndEarlyPageEnd) {
    const Bitmap image = Make(Content::Text, 1728, 100, 5);
    Source s{"g4", 1, Encode(image, 1)};
    int fd = -1;
    DecompressionRecord r = Record(image, s, Window{1728, 100, 0, 0, 2048, 2048, 0, 0}, false, &fd);
    std::vector<uint32_t> bands;
    int result;
    while ((result = Decompress(&r)) <= 7)
        if (result == 4)
            bands.push_back(r.uiBandLines);
    EXPECT_EQ(bands, (std::vector<uint32_t>{32, 32, 32, 4}));
    EXPECT_EQ(r.iError, 0);

    // The strip ends after 60 lines although the header says 100.
    const Bitmap shorter = [&] {
        Bitmap b = image;
        b.height = 60;
        b.bits.resize(static_cast<size_t>(b.Stride()) * 60);
        return b;
    }();
    Source early{"early", 1, Encode(shorter, 1)};
    DecompressionRecord e = Record(image, early, Window{1728, 100, 0, 0, 2048, 2048, 0, 0}, false, &fd);
    const Decoded d = DecodeAll(e);
    EXPECT_EQ(d.result, 16);
    EXPECT_EQ(d.error, 2);
    EXPECT_EQ(d.errorLine, 60);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 1728; x += 7)
            ASSERT_EQ(d.canvas.Get(x, y), y < 60 && image.Get(x, y)) << x << "," << y;

    // With a turn the band line count is a multiple of 8.
    DecompressionRecord t = Record(image, s, Window{104, 1728, 0, 0, 2048, 2048, 0, 1}, false, &fd);
    while ((result = Decompress(&t)) <= 7)
        if (result == 4) {
            EXPECT_EQ(t.uiBandLines % 8, 0u);
        }
}

TEST_F(BitonalDecoderTest, InitialisationRefusals) {
    const Bitmap image = Make(Content::Text, 1728, 64, 5);
    Source s{"g4", 1, Encode(image, 1)};
    int fd = -1;
    DecompressionRecord r = Record(image, s, Window{1001, 64, 0, 0, 2048, 2048, 0, 0}, false, &fd);
    r.iFlags = 0;
    EXPECT_EQ(InitDecomp(&r), 8);
    EXPECT_EQ(r.pBand, nullptr);
    r = Record(image, s, Window{64, 1001, 0, 0, 2048, 2048, 0, 1}, false, &fd);
    r.iFlags = 0;
    ASSERT_EQ(InitDecomp(&r), 0);
    EXPECT_EQ(r.uiWinHeight, 1000u);
    ExitDecomp(&r);
    ExitDecomp(&r); // the pointers are cleared: a second call frees nothing twice
    r = Record(image, s, Window{1728, 64, 0, 0, 2048, 2048, 0, 0}, false, &fd);
    r.iCompression = 12;
    EXPECT_EQ(Decompress(&r), 8);
    // A window line over 8192 bytes.
    Bitmap wide = Blank(70000, 2);
    Source w{"wide", 1, Encode(wide, 1)};
    r = Record(wide, w, Window{65544, 2, 0, 0, 2048, 2048, 0, 0}, false, &fd);
    EXPECT_EQ(Decompress(&r), 8);
    // Memory input needs its size.
    r = Record(image, s, Window{1728, 64, 0, 0, 2048, 2048, 0, 0}, false, &fd);
    r.lStripBytes = 0;
    EXPECT_EQ(Decompress(&r), 8);
}

TEST_F(BitonalDecoderTest, ScalingOfRunLists) {
    std::vector<int32_t> table(64);
    ASSERT_EQ(ScaleRefStart(table.data(), 40, 20, 1024, 0), 0);
    EXPECT_EQ(ScaleRefStart(table.data(), 128001, 20, 1024, 0), 1);
    EXPECT_EQ(ScaleRefStart(table.data(), 40, 20, 1024, 40), 2);
    EXPECT_EQ(ScaleRefStart(table.data(), 40, 20, 0, 0), 3);
    EXPECT_EQ(ScaleRefStart(table.data(), 40, 128001, 1024, 0), 4);
    auto scale = [&](std::vector<int32_t> runs, bool dense) {
        for (int i = 0; i < 6; ++i)
            runs.push_back(40);
        std::vector<int32_t> out(runs.size() + 8, -1);
        const int n = dense ? ScaleDense(table.data(), runs.data(), out.data(), 40, 20, 0)
                            : ScaleRef(table.data(), runs.data(), out.data(), 40, 20, 0);
        out.resize(static_cast<size_t>(n - 6));
        return out;
    };
    using V = std::vector<int32_t>;
    EXPECT_EQ(scale({10, 11}, false), (V{5, 6}));
    EXPECT_EQ(scale({10, 11}, true), (V{5, 6}));
    EXPECT_EQ(scale({11, 12}, false), (V{}));
    EXPECT_EQ(scale({11, 12, 30, 31}, true), (V{6, 7, 15, 16}));
    EXPECT_EQ(scale({10, 12, 13, 20}, false), (V{5, 6, 7, 10}));
    EXPECT_EQ(scale({10, 12, 13, 20}, true), (V{5, 6, 7, 10}));
    EXPECT_EQ(scale({11, 12, 13, 20}, false), (V{7, 10}));
    EXPECT_EQ(scale({11, 12, 13, 20}, true), (V{6, 10}));
    EXPECT_EQ(scale({}, false), (V{}));
}

TEST_F(BitonalDecoderTest, BandTurns) {
    DecompressionRecord r{};
    r.uiOutWidth = 8;
    r.uiBandLines = 8;
    uint8_t band[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
    uint8_t work[8];
    std::memset(work, 0xEE, 8);
    r.uiRotation = 0;
    RotateBuf(&r, band, work, 8);
    EXPECT_EQ(work[0], 0xEE);
    r.uiRotation = 1;
    RotateBuf(&r, band, work, 8);
    EXPECT_EQ(work[0], 0x01);
    r.uiRotation = 3;
    RotateBuf(&r, band, work, 8);
    EXPECT_EQ(work[7], 0x80);
    r.uiRotation = 2;
    RotateBuf(&r, band, work, 8);
    EXPECT_EQ(work[7], 0x01);
    EXPECT_EQ(work[0], 0x00);
}

// Every truncation and corrupted lines end with the decoder's codes, within the data.
TEST_F(BitonalDecoderTest, TruncatedAndCorruptStrips) {
    const Bitmap image = Make(Content::Text, 200, 40, 8);
    struct Strip {
        int kind;
        std::vector<uint8_t> data;
    };
    std::vector<Strip> strips = {{1, Encode(image, 1)}, {0, Encode(image, 0)}, {2, Encode(image, 2)},
                                 {5, Encode(image, 5)}};
    WriteTiff(Path("pb.tif"), image, TiffStrip{COMPRESSION_PACKBITS});
    strips.push_back({10, RawStrip(Path("pb.tif"))});
    for (const Strip& s : strips) {
        for (size_t length = 0; length <= s.data.size(); ++length) {
            // An exactly sized block: a read past it is a fault the sanitizer sees.
            std::vector<uint8_t> block(s.data.begin(), s.data.begin() + static_cast<long>(length));
            DecompressionRecord r{};
            r.iFile = -1;
            r.lSource = reinterpret_cast<uintptr_t>(block.data());
            r.lStripBytes = length;
            r.uiWidth = 200;
            r.uiHeight = 40;
            r.uiWinWidth = 200;
            r.uiWinHeight = 40;
            r.uiScaleX = r.uiScaleY = 2048;
            r.iCompression = s.kind;
            r.iFlags = 1;
            const Decoded d = DecodeAll(r);
            if (length == 0) {
                EXPECT_EQ(d.result, 8);
                continue;
            }
            ASSERT_EQ(d.result, 16) << s.kind << " " << length;
            EXPECT_TRUE(d.error == 0 || d.error == 2 || d.error == 3) << s.kind << " " << length << " " << d.error;
            if (length == s.data.size()) {
                EXPECT_TRUE(d.canvas == image) << s.kind;
            }
        }
        std::mt19937 rng(s.kind);
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<uint8_t> block = s.data;
            for (int i = 0; i < 3; ++i)
                block[rng() % block.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            DecompressionRecord r{};
            r.iFile = -1;
            r.lSource = reinterpret_cast<uintptr_t>(block.data());
            r.lStripBytes = block.size();
            r.uiWidth = 200;
            r.uiHeight = 40;
            r.uiWinWidth = 200;
            r.uiWinHeight = 40;
            r.uiScaleX = r.uiScaleY = 2048;
            r.iCompression = s.kind;
            r.iFlags = 1;
            const Decoded d = DecodeAll(r);
            ASSERT_EQ(d.result, 16);
            EXPECT_TRUE(d.error == 0 || d.error == 2 || d.error == 3);
        }
    }
}

// Raw, PCX and PackBits strips cut short, from memory and from a file: the bytes behind the data
// are no pixels. The lines before the cut decode, the page ends there (2) and the rest stays white.
TEST_F(BitonalDecoderTest, CutByteStripsEndThePageWhereTheDataEnds) {
    const Bitmap image = Make(Content::Text, 200, 40, 4);
    WriteTiff(Path("pb.tif"), image, TiffStrip{COMPRESSION_PACKBITS});
    const std::vector<Source> sources = {
        {"raw", 3, image.bits}, {"PackBits", 10, RawStrip(Path("pb.tif"))}, {"PCX", 7, Encode(image, 7)}};
    for (const Source& whole : sources) {
        const size_t size = whole.strip.size();
        for (size_t length : {size_t{25}, size / 3, size / 2 + 7, size - 1})
            for (bool fromFile : {false, true}) {
                const std::vector<uint8_t> cut(whole.strip.begin(), whole.strip.begin() + static_cast<long>(length));
                Source s{whole.name, whole.kind, cut};
                s.file = Path("cut.strip");
                FILE* f = std::fopen(s.file.c_str(), "wb");
                std::fwrite(s.strip.data(), 1, s.strip.size(), f);
                std::fclose(f);
                int fd = -1;
                DecompressionRecord r = Record(image, s, Window{200, 40, 0, 0, 2048, 2048, 0, 0}, fromFile, &fd);
                const Decoded d = DecodeAll(r);
                if (fd >= 0)
                    ::close(fd);
                const std::string what =
                    s.name + " cut at " + std::to_string(length) + (fromFile ? " file" : " memory");
                ASSERT_EQ(d.result, 16) << what;
                EXPECT_EQ(d.error, 2) << what;
                EXPECT_TRUE(d.errorLine > 0 && d.errorLine < 40) << what << " line " << d.errorLine;
                if (s.kind == 3) {
                    EXPECT_EQ(d.errorLine, static_cast<int>(length) / image.Stride()) << what;
                }
                for (int y = 0; y < 40; ++y) {
                    const uint8_t* row = d.canvas.Row(y);
                    const bool decoded = std::memcmp(row, image.Row(y), 25) == 0;
                    const bool white = std::all_of(row, row + 25, [](uint8_t b) { return b == 0; });
                    EXPECT_TRUE(y < d.errorLine ? decoded : white) << what << " line " << y;
                }
            }
    }
}

// PCX strips code whole bytes of each line (the pixels of a last partial byte stay out). Widths that
// are no multiple of 8 decode line for line as they were coded, the partial byte white.
TEST_F(BitonalDecoderTest, PcxStripsOfEveryWidthDecodeAsTheyWereCoded) {
    for (int width : {7, 9, 15, 17, 1700, 1701, 1727}) {
        const Bitmap image = Make(Content::Random, width, 24, static_cast<unsigned>(width));
        Bitmap kept = image;
        for (int y = 0; y < kept.height; ++y)
            for (int x = width / 8 * 8; x < width; ++x)
                kept.Set(x, y, false);
        const std::vector<uint8_t> strip = Encode(image, 7);
        ASSERT_EQ(strip, Encode(kept, 7)) << width;
        if (width >= 8) {
            Source s{"PCX", 7, strip};
            int fd = -1;
            const uint32_t window = static_cast<uint32_t>(width + 7) / 8 * 8;
            DecompressionRecord r = Record(image, s, Window{window, 24, 0, 0, 2048, 2048, 0, 0}, false, &fd);
            const Decoded d = DecodeAll(r);
            EXPECT_EQ(d.error, 0) << width;
            Bitmap decoded = Blank(width, 24);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < width; ++x)
                    decoded.Set(x, y, d.canvas.Get(x, y));
            EXPECT_TRUE(decoded == kept) << width;
        }
        // Line by line on a guarded buffer.
        std::vector<uint8_t> input = strip;
        for (int i = 0; i < 8; ++i)
            input.insert(input.end(), {0x00, 0x03});
        std::vector<int32_t> a(static_cast<size_t>(width) + 140, 0), b(static_cast<size_t>(width) + 140, 0);
        uint32_t pos = 0;
        int32_t acc = 0, count = 0;
        for (int y = 0; y < kept.height; ++y) {
            ASSERT_EQ(DecompLine(7, a.data() + 2, b.data() + 2, width, y, input.data(), &pos, &acc, &count), 0);
            std::vector<uint8_t> line(static_cast<size_t>(kept.Stride()), 0);
            brm::build(line.data(), b.data() + 2, width);
            EXPECT_EQ(std::memcmp(line.data(), kept.Row(y), line.size()), 0) << width << " line " << y;
        }
        EXPECT_EQ(pos, strip.size()) << width;
    }
}

TEST_F(BitonalDecoderTest, OneCorruptT4LineCostsOneLine) {
    const Bitmap image = Make(Content::Text, 200, 40, 8);
    std::vector<uint8_t> strip = Encode(image, 0);
    // Damage the middle of the strip.
    const size_t at = strip.size() / 2;
    strip[at] ^= 0x5A;
    DecompressionRecord r{};
    r.iFile = -1;
    r.lSource = reinterpret_cast<uintptr_t>(strip.data());
    r.lStripBytes = strip.size();
    r.uiWidth = 200;
    r.uiHeight = 40;
    r.uiWinWidth = 200;
    r.uiWinHeight = 40;
    r.uiScaleX = r.uiScaleY = 2048;
    r.iCompression = 0;
    r.iFlags = 1;
    const Decoded d = DecodeAll(r);
    // The damaged line is dropped: the lines after it decode, each one line up.
    auto same = [&](int y, int sy) {
        for (int x = 0; x < 200; ++x)
            if (d.canvas.Get(x, y) != image.Get(x, sy))
                return false;
        return true;
    };
    int lost = 0;
    for (int y = 0; y < 39; ++y)
        lost += !same(y, y) && !same(y, y + 1);
    EXPECT_LE(lost, 1);
    EXPECT_FALSE(same(20, 20) && same(30, 30) && same(38, 38)); // the damage did change the image
}

TEST_F(BitonalDecoderTest, LineDecodersOnGuardedBuffers) {
    // PackBits: 128 is skipped; PCX 0xC1 0x00 is one black byte.
    uint8_t packbits[] = {128, 0xFF, 0xAA, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01};
    std::vector<int32_t> scratch(64), runs(64);
    uint32_t pos = 0;
    int32_t acc = 0, count = 0;
    ASSERT_EQ(DecompLine(10, scratch.data() + 2, runs.data() + 2, 16, 0, packbits, &pos, &acc, &count), 0);
    EXPECT_EQ(runs[2], 0);
    EXPECT_EQ(runs[3], 1);
    EXPECT_EQ(runs[4], 2);
    uint8_t pcx[] = {0xC1, 0x00, 0x00, 0x01, 0x00, 0x01};
    pos = 0;
    ASSERT_EQ(DecompLine(7, scratch.data() + 2, runs.data() + 2, 8, 0, pcx, &pos, &acc, &count), 0);
    EXPECT_EQ(runs[2], 0);
    EXPECT_EQ(runs[3], 8);
    // Six EOL end a T.4 page; fill before an EOL is read over.
    uint8_t rtc[] = {0x00, 0x10, 0x01, 0x00, 0x10, 0x01, 0x00, 0x10, 0x01, 0x00, 0x10, 0x01};
    pos = 0, acc = 0, count = 0;
    EXPECT_EQ(DecompLine(0, scratch.data() + 2, runs.data() + 2, 8, 0, rtc, &pos, &acc, &count), 2);
    // 4 bits of fill, the EOL, white 8 (10011), then the page end.
    uint8_t filled[] = {0x00, 0x01, 0x98, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01};
    pos = 0, acc = 0, count = 0;
    ASSERT_EQ(DecompLine(0, scratch.data() + 2, runs.data() + 2, 8, 0, filled, &pos, &acc, &count), 0);
    EXPECT_EQ(runs[2], 8);
    EXPECT_EQ(DecompLine(0, scratch.data() + 2, runs.data() + 2, 8, 1, filled, &pos, &acc, &count), 2);
}

// A T.6 line in the uncompressed mode: the entry code, the pixel patterns (five whites, white and
// black, black), k white pixels folded into the exit code and its colour tag, then V0 against an
// all-white reference. It decodes to the run list of its pixels; the code-by-code kind refuses it.
TEST_F(BitonalDecoderTest, UncompressedModeLinesDecodeToTheirPixels) {
    const int width = 32;
    for (int k = 0; k <= 4; ++k)
        for (int tag = 0; tag <= 1; ++tag) {
            const std::string bits = "0000001111" "000001" "01" "1" + std::string(static_cast<size_t>(k), '0') +
                                     "0000001" + std::to_string(tag) + "1" + "000000000001" "000000000001";
            std::vector<uint8_t> strip((bits.size() + 7) / 8, 0);
            for (size_t i = 0; i < bits.size(); ++i)
                if (bits[i] == '1')
                    strip[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            for (int i = 0; i < 8; ++i)
                strip.insert(strip.end(), {0x00, 0x01});
            // Six whites, two blacks, k whites, then the tag's colour to the end of the line.
            Bitmap expected = Blank(width, 1);
            for (int x = 6; x < 8; ++x)
                expected.Set(x, 0, true);
            for (int x = 8 + k; x < width; ++x)
                expected.Set(x, 0, tag == 1);
            std::vector<int32_t> want(width + 10);
            RawParse(expected.Row(0), want.data(), width);
            for (int kind : {1, 11}) {
                std::vector<int32_t> a(width + 10, 0), b(width + 10, 0);
                int32_t* reference = a.data() + 2;
                int32_t* runs = b.data() + 2;
                for (int i = 0; i < 8; ++i)
                    reference[i] = width;
                uint32_t pos = 0;
                int32_t acc = 0, count = 0;
                const int result = DecompLine(kind, reference, runs, width, 0, strip.data(), &pos, &acc, &count);
                if (kind == 11) {
                    EXPECT_EQ(result, 3) << "k " << k << " tag " << tag;
                    continue;
                }
                ASSERT_EQ(result, 0) << "k " << k << " tag " << tag;
                const auto entries = std::find(want.begin(), want.end(), width) - want.begin() + 6;
                EXPECT_EQ(std::vector<int32_t>(runs, runs + entries),
                          std::vector<int32_t>(want.begin(), want.begin() + entries))
                    << "k " << k << " tag " << tag;
                std::swap(reference, runs);
                EXPECT_EQ(DecompLine(kind, reference, runs, width, 1, strip.data(), &pos, &acc, &count), 2);
            }
        }
}

// A T.4 two-dimensional strip whose second line is corrupt: the lines tagged two-dimensional after
// it are passed over and the next line tagged one-dimensional is decoded in its place.
TEST_F(BitonalDecoderTest, ACorruptTwoDimensionalLineResumesAtTheNextOneDimensionalLine) {
    const std::string eol1 = "0000000000011", eol0 = "0000000000010";
    std::string bits = eol1 + "101010";   // line 0: white 16
    bits += eol0 + "0000001000";          // line 1: an extension code other than the uncompressed mode
    bits += eol0 + "1" + eol0 + "1";      // lines 2 and 3: V0, all white
    bits += eol1 + "10011" + "000101";    // line 4: white 8, black 8
    for (int i = 0; i < 6; ++i)
        bits += eol1;
    std::vector<uint8_t> strip((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            strip[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    for (int i = 0; i < 8; ++i)
        strip.insert(strip.end(), {0x00, 0x03});
    std::vector<int32_t> a(32), b(32);
    int32_t* reference = a.data() + 2;
    int32_t* runs = b.data() + 2;
    for (int i = 0; i < 8; ++i)
        reference[i] = 16;
    uint32_t pos = 0;
    int32_t acc = 0, count = 0;
    ASSERT_EQ(DecompLine(2, reference, runs, 16, 0, strip.data(), &pos, &acc, &count), 0);
    EXPECT_EQ(runs[0], 16);
    std::swap(reference, runs);
    ASSERT_EQ(DecompLine(2, reference, runs, 16, 1, strip.data(), &pos, &acc, &count), 0);
    EXPECT_EQ(runs[0], 8);
    EXPECT_EQ(runs[1], 16);
    std::swap(reference, runs);
    EXPECT_EQ(DecompLine(2, reference, runs, 16, 2, strip.data(), &pos, &acc, &count), 2);
}

} // namespace
} // namespace brenmar::test

namespace brenmar::test {
namespace {

// A page whose strip spans many read blocks, from memory and from a file.
TEST_F(BitonalDecoderTest, APageAcrossManyBlocks) {
    const Bitmap page = Make(Content::Text, 2480, 3508, 3);
    for (uint32_t kind : {1u, 0u, 2u}) {
        Source s{"page", static_cast<int>(kind), Encode(page, kind)};
        ASSERT_GT(s.strip.size(), 3u * 8192);
        int fd = -1;
        DecompressionRecord r = Record(page, s, Window{2480, 3508, 0, 0, 2048, 2048, 0, 0}, false, &fd);
        const Decoded d = DecodeAll(r);
        EXPECT_EQ(d.error, 0) << kind << " line " << d.errorLine;
        int first = -1;
        for (int y = 0; y < page.height && first < 0; ++y)
            if (std::memcmp(d.canvas.Row(y), page.Row(y), static_cast<size_t>(page.Stride())) != 0)
                first = y;
        EXPECT_EQ(first, -1) << kind;
    }
}

// Lines wider than 32000 pixels: runs that end past column 32000 in horizontal mode are valid runs.
TEST_F(BitonalDecoderTest, TwoDimensionalLinesWiderThan32000PixelsDecodeWhole) {
    for (int width : {32008, 40000, 65536}) {
        Bitmap page = Blank(width, 6);
        const int runs[][2] = {{31990, 32010}, {33000, 38000}, {20, 5300}, {width - 9, width}};
        for (int y = 0; y < page.height; ++y)
            for (int i = 0; i <= y % 4; ++i)
                for (int x = runs[i][0] + y; x < std::min(runs[i][1] + 3 * y, width); ++x)
                    if (x < width)
                        page.Set(x, y, true);
        for (uint32_t kind : {1u, 2u, 4u, 6u, 11u}) {
            const int decoder = kind == 6 ? 1 : static_cast<int>(kind);
            Source s{"wide", decoder, Encode(page, kind == 11 ? 1u : kind)};
            int fd = -1;
            DecompressionRecord r = Record(
                page, s, Window{static_cast<uint32_t>(width), 6, 0, 0, 2048, 2048, 0, 0}, false, &fd);
            const Decoded d = DecodeAll(r);
            EXPECT_EQ(d.error, 0) << "width " << width << " kind " << kind << " line " << d.errorLine;
            EXPECT_TRUE(d.canvas == page) << "width " << width << " kind " << kind;
        }
    }
}

} // namespace
} // namespace brenmar::test

namespace brenmar::test {
namespace {

// Strips coded one by one, in memory: decoding starts at the strip that holds the window's top.
TEST_F(BitonalDecoderTest, StripMode) {
    const Bitmap image = Make(Content::Text, 1728, 300, 21);
    const int rows = 64;
    std::vector<std::vector<uint8_t>> strips;
    for (int top = 0; top < image.height; top += rows) {
        Bitmap part = Blank(image.width, std::min(rows, image.height - top));
        std::memcpy(part.bits.data(), image.Row(top), part.bits.size());
        strips.push_back(Encode(part, 1));
    }
    std::vector<uint64_t> offsets, counts;
    for (const auto& s : strips) {
        offsets.push_back(reinterpret_cast<uintptr_t>(s.data()));
        counts.push_back(s.size());
    }
    for (uint32_t top : {0u, 100u}) {
        StripTable table{};
        table.uiRowsPerStrip = rows;
        table.uiLastStrip = static_cast<uint32_t>(strips.size() - 1);
        table.plStripOffsets = offsets.data();
        table.plStripByteCounts = counts.data();
        table.iInMemory = 1;
        DecompressionRecord r{};
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(&table);
        r.uiWidth = 1728;
        r.uiHeight = 300;
        r.uiWinWidth = 1728;
        r.uiWinHeight = 300 - top;
        r.uiWinTop = top;
        r.uiScaleX = r.uiScaleY = 2048;
        r.iCompression = 256 + 1;
        r.iFlags = 1;
        const Decoded d = DecodeAll(r);
        EXPECT_EQ(d.error, 0);
        EXPECT_TRUE(d.canvas == Reference(image, r)) << top;
    }
}

// Strips larger than the read buffer: each is read block by block as its lines are decoded.
TEST_F(BitonalDecoderTest, StripsLargerThanTheReadBufferDecodeWhole) {
    const Bitmap image = Make(Content::Random, 1728, 600, 5);
    const int rows = 200;
    std::vector<std::vector<uint8_t>> strips;
    for (int top = 0; top < image.height; top += rows) {
        Bitmap part = Blank(image.width, rows);
        std::memcpy(part.bits.data(), image.Row(top), part.bits.size());
        strips.push_back(Encode(part, 1));
        ASSERT_GT(strips.back().size(), 3u * 8192);
    }
    std::vector<uint64_t> offsets, counts;
    for (const auto& s : strips) {
        offsets.push_back(reinterpret_cast<uintptr_t>(s.data()));
        counts.push_back(s.size());
    }
    for (uint32_t top : {0u, 250u}) {
        StripTable table{};
        table.uiRowsPerStrip = rows;
        table.uiLastStrip = static_cast<uint32_t>(strips.size() - 1);
        table.plStripOffsets = offsets.data();
        table.plStripByteCounts = counts.data();
        table.iInMemory = 1;
        DecompressionRecord r{};
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(&table);
        r.uiWidth = 1728;
        r.uiHeight = 600;
        r.uiWinWidth = 1728;
        r.uiWinHeight = 600 - top;
        r.uiWinTop = top;
        r.uiScaleX = r.uiScaleY = 2048;
        r.iCompression = 256 + 1;
        r.iFlags = 1;
        const Decoded d = DecodeAll(r);
        EXPECT_EQ(d.error, 0);
        EXPECT_TRUE(d.canvas == Reference(image, r)) << top;
    }
}

// Reduction by two: with merging, output line k is source lines 2k - 1 and 2k; without, line 2k.
TEST_F(BitonalDecoderTest, VerticalReductionMergesOrSamples) {
    Bitmap image = Blank(64, 16);
    for (int y = 0; y < 16; ++y)
        image.Set(y * 4, y, true); // one pixel a line, each in its own column
    const std::vector<uint8_t> strip = Encode(image, 1);
    for (int mode : {0, 1}) {
        DecompressionRecord r{};
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(strip.data());
        r.lStripBytes = strip.size();
        r.uiWidth = 64;
        r.uiHeight = 16;
        r.uiWinWidth = 64;
        r.uiWinHeight = 8;
        r.uiScaleX = 2048;
        r.uiScaleY = 1024;
        r.iScaleMode = mode;
        r.iCompression = 1;
        r.iFlags = 1;
        const Decoded d = DecodeAll(r);
        for (int k = 0; k < 8; ++k)
            for (int y = 0; y < 16; ++y) {
                const bool expected = mode ? (y == 2 * k || y == 2 * k - 1) : y == 2 * k;
                EXPECT_EQ(d.canvas.Get(y * 4, k), expected) << "mode " << mode << " line " << k << " source " << y;
            }
    }
}

// The caller's block size: whole blocks read ahead; above 16384 refused.
TEST_F(BitonalDecoderTest, CallersBlockSize) {
    const Bitmap image = Make(Content::Random, 1728, 120, 2);
    const std::vector<uint8_t> strip = Encode(image, 1);
    for (uint32_t block : {512u, 4096u, 16384u, 16385u}) {
        DecompressionRecord r{};
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(strip.data());
        r.lStripBytes = strip.size();
        r.uiWidth = 1728;
        r.uiHeight = 120;
        r.uiWinWidth = 1728;
        r.uiWinHeight = 120;
        r.uiScaleX = r.uiScaleY = 2048;
        r.iCompression = 1;
        r.uiBlockSize = block;
        r.iFlags = 1 | 0x40;
        const Decoded d = DecodeAll(r);
        if (block > 16384) {
            EXPECT_EQ(d.result, 8);
            continue;
        }
        EXPECT_EQ(d.error, 0) << block;
        EXPECT_TRUE(d.canvas == image) << block;
    }
}

} // namespace
} // namespace brenmar::test
