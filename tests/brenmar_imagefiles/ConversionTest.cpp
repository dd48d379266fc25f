// Resolution conversions and histograms of images in memory, line turns and N:M scaling, and the
// shared tables of libBRMAPI.so, against plain reference loops over the rules.
#include "ImageFilesSupport.h"

#include <functional>

namespace imagefiles::test {
namespace {

class Conversions : public ImageFilesTest {};

// An image in memory: the four 16-bit header fields and the rows, with room for in-place output.
struct MemImage {
    Bytes bytes;
    KELDMemImage* image() { return reinterpret_cast<KELDMemImage*>(bytes.data()); }
    const KELDMemImage* image() const { return reinterpret_cast<const KELDMemImage*>(bytes.data()); }
    uint8_t* pixels() { return bytes.data() + 8; }
    int width() const { return image()->width; }
    int height() const { return image()->height; }
};

size_t RowBytes(int width, int bits) { return bits == 4 ? (width + 1) / 2 : bits == 24 ? 3 * width : width; }

MemImage MakeImage(int width, int height, int bits, int resolution, uint32_t seed = 5) {
    MemImage m;
    m.bytes.assign(8 + RowBytes(width, bits) * height, 0);
    *m.image() = {static_cast<int16_t>(width), static_cast<int16_t>(height), static_cast<int16_t>(bits),
                  static_cast<int16_t>(resolution)};
    uint32_t s = seed;
    for (size_t i = 8; i < m.bytes.size(); ++i)
        m.bytes[i] = static_cast<uint8_t>(Noise(s));
    return m;
}

int PixelOf(const MemImage& m, int x, int y) {
    const int bits = m.image()->bitsPerPixel;
    const uint8_t* row = m.bytes.data() + 8 + RowBytes(m.width(), bits) * y;
    x = std::min(x, m.width() - 1);
    return bits == 4 ? (x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4) : row[x];
}

using ConvertFn = int (*)(const KELDMemImage*, KELDMemImage*);

// The output a conversion must give, pixel by pixel, from the rules.
MemImage Reference(const MemImage& src, int w, int h, int resolution, const std::function<int(int, int)>& value) {
    const int bits = src.image()->bitsPerPixel;
    MemImage out;
    out.bytes.assign(8 + RowBytes(w, bits) * h, 0);
    *out.image() = {static_cast<int16_t>(w), static_cast<int16_t>(h), static_cast<int16_t>(bits),
                    static_cast<int16_t>(resolution)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = value(x, y);
            uint8_t* row = out.pixels() + RowBytes(w, bits) * y;
            if (bits == 4)
                row[x / 2] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
            else
                row[x] = static_cast<uint8_t>(v);
        }
    return out;
}

TEST_F(Conversions, EachConversionFollowsItsRuleInPlaceAndApart) {
    struct Case {
        const char* name;
        int bits, resolution, width, height;
        int (*size)(int, int); // output size from source size, before rounding to even
        bool even;             // 4-bit outputs rounded up to even
        int outResolution;
        std::function<int(const MemImage&, int, int)> value;
    };
    auto select = [](int (*map)(int)) {
        return [map](const MemImage& s, int x, int y) { return PixelOf(s, map(x), std::min(map(y), s.height() - 1)); };
    };
    auto to120 = [](int k) { return 5 * (k / 3) + 2 * (k % 3); };
    auto to240 = [](int k) { return 5 * (k / 4) + (k % 4 == 0 ? 0 : k % 4 == 1 ? 1 : k % 4 == 2 ? 3 : 4); };
    auto to300120 = [](int k) { return 5 * (k / 2) + 2 * (k % 2); };
    auto half = [](int k) { return 2 * k; };
    auto third = [](int k) { return 3 * k; };
    auto average200 = [](const MemImage& s, int x, int y) {
        const int sy = 3 * (y / 2) + y % 2, g = 3 * (x / 2);
        const int a = PixelOf(s, g, sy), b = PixelOf(s, g + 1, sy), c = PixelOf(s, g + 2, sy);
        return x % 2 == 0 ? (3 * a + b) / 4 : (b + 3 * c) / 4;
    };
    auto average100 = [](const MemImage& s, int x, int y) {
        const int rows = 3 * y + 2 < s.height() ? 3 : 1;
        int sum = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 3; ++c)
                sum += PixelOf(s, 3 * x + c, 3 * y + r);
        return sum / (3 * rows);
    };
    const Case cases[] = {
        {"funcImage200To120", 8, 200, 101, 53, [](int v, int) { return (3 * v + 2) / 5; }, false, 120, select(to120)},
        {"funcImage200To120", 4, 200, 101, 53, [](int v, int) { return (3 * v + 2) / 5; }, false, 120, select(to120)},
        {"funcImage300To240", 8, 300, 103, 41, [](int v, int) { return (4 * v + 2) / 5; }, false, 240, select(to240)},
        {"funcImage300To240", 4, 300, 103, 41, [](int v, int) { return (4 * v + 2) / 5; }, false, 240, select(to240)},
        {"funcImage300To200", 8, 300, 3001, 1201, [](int v, int) { return (2 * v + 2) / 3; }, false, 200, average200},
        {"funcImage300To200", 4, 300, 1000, 31, [](int v, int) { return (2 * v + 2) / 3; }, true, 200, average200},
        {"funcImage300To100", 8, 300, 100, 50, [](int v, int) { return (v + 2) / 3; }, false, 100, average100},
        {"funcImage300To100", 8, 600, 301, 62, [](int v, int) { return (v + 2) / 3; }, false, 200, average100},
        {"funcImage300To100", 4, 300, 101, 20, [](int v, int) { return (v + 2) / 3; }, true, 100, select(third)},
        {"funcImage300To120", 8, 300, 99, 44, [](int v, int) { return (2 * v + 4) / 5; }, false, 120, select(to300120)},
        {"funcImage300To120", 4, 300, 99, 44, [](int v, int) { return (2 * v + 4) / 5; }, true, 120, select(to300120)},
        {"funcImage200To100", 8, 250, 77, 33, [](int v, int) { return (v + 1) / 2; }, false, 125, select(half)},
        {"funcImage200To100", 4, 200, 201, 9, [](int v, int) { return (v + 1) / 2; }, false, 100, select(half)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.bits << " bits " << c.width << "x" << c.height);
        const auto convert = Find<ConvertFn>(c.name);
        ASSERT_NE(convert, nullptr);
        const MemImage src = MakeImage(c.width, c.height, c.bits, c.resolution);
        int w = c.size(c.width, 0), h = c.size(c.height, 0);
        if (c.bits == 4 && c.even)
            w = (w + 1) & ~1;
        const MemImage expected = Reference(src, w, h, c.outResolution, [&](int x, int y) { return c.value(src, x, y); });
        MemImage apart;
        apart.bytes.assign(expected.bytes.size() + 64, 0xAB);
        ASSERT_EQ(convert(src.image(), apart.image()), 1);
        EXPECT_EQ(apart.width(), w);
        EXPECT_EQ(apart.height(), h);
        EXPECT_EQ(apart.image()->resolution, c.outResolution);
        // Padding nibbles are not compared.
        MemImage cmp = apart;
        cmp.bytes.resize(expected.bytes.size());
        if (c.bits == 4 && w % 2)
            for (int y = 0; y < h; ++y)
                cmp.pixels()[RowBytes(w, 4) * y + w / 2] &= 0xF0;
        EXPECT_TRUE(cmp.bytes == expected.bytes);
        MemImage inPlace = src;
        ASSERT_EQ(convert(inPlace.image(), inPlace.image()), 1);
        inPlace.bytes.resize(apart.bytes.size() - 64);
        EXPECT_TRUE(Bytes(inPlace.bytes.begin(), inPlace.bytes.end()) ==
                    Bytes(apart.bytes.begin(), apart.bytes.end() - 64));
    }
}

TEST_F(Conversions, WorkedSizesAndRefusals) {
    const auto to200 = Find<ConvertFn>("funcImage300To200");
    const auto to120 = Find<ConvertFn>("funcImage200To120");
    const auto half = Find<ConvertFn>("funcImage200To100");
    const auto third = Find<ConvertFn>("funcImage300To100");
    const auto to240 = Find<ConvertFn>("funcImage300To240");
    MemImage big = MakeImage(3001, 1201, 8, 300);
    ASSERT_EQ(to200(big.image(), big.image()), 1);
    EXPECT_EQ(big.width(), 2001);
    EXPECT_EQ(big.height(), 801);
    EXPECT_EQ(big.image()->resolution, 200);

    MemImage four = MakeImage(1000, 6, 4, 300), out = MakeImage(1000, 6, 4, 1);
    ASSERT_EQ(to200(four.image(), out.image()), 1);
    EXPECT_EQ(out.width(), 668);

    MemImage fine = MakeImage(90, 30, 24, 600), fineOut = MakeImage(90, 30, 24, 1);
    ASSERT_EQ(third(fine.image(), fineOut.image()), 1);
    EXPECT_EQ(fineOut.width(), 30);
    EXPECT_EQ(fineOut.image()->resolution, 200);
    for (int x = 0; x < 30; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(fineOut.pixels()[3 * (30 * 2 + x) + k], fine.pixels()[3 * (90 * 6 + 3 * x) + k]);

    // Refused: depth, resolution, a missing record, empty images; the destination untouched.
    MemImage at250 = MakeImage(20, 20, 8, 250), target = MakeImage(4, 4, 8, 77);
    const Bytes before = target.bytes;
    EXPECT_EQ(to120(at250.image(), target.image()), -552);
    MemImage color = MakeImage(20, 20, 24, 240);
    EXPECT_EQ(to200(color.image(), target.image()), -552);
    EXPECT_EQ(half(nullptr, target.image()), -552);
    EXPECT_EQ(half(at250.image(), nullptr), -552);
    MemImage empty = MakeImage(0, 5, 8, 200);
    EXPECT_EQ(half(empty.image(), target.image()), -552);
    MemImage bitonal = MakeImage(16, 4, 1, 300);
    EXPECT_EQ(to240(bitonal.image(), target.image()), -552);
    EXPECT_TRUE(target.bytes == before);
    // A 240 dpi image passes the 300-to-200 and 300-to-120 conversions unchanged.
    MemImage reduced = MakeImage(20, 20, 8, 240);
    EXPECT_EQ(to200(reduced.image(), target.image()), 1);
    EXPECT_EQ(Find<ConvertFn>("funcImage300To120")(reduced.image(), target.image()), 1);
    EXPECT_TRUE(target.bytes == before);
}

using HistogramFn = int (*)(const KELDMemImage*, int, int64_t*);
using MiniHistogramFn = int (*)(const KELDMemImage*, int, int64_t*, int, int, int, int);

TEST_F(Conversions, Histograms) {
    const auto histogram = Find<HistogramFn>("funcGetHistogram");
    const auto mini = Find<MiniHistogramFn>("funcMiniGetHistogram");
    // Grey 255 counts in bin 15 and 128 in bin 8; every pixel in the full mode.
    MemImage m = MakeImage(90, 10, 8, 200);
    std::fill(m.bytes.begin() + 8, m.bytes.end(), 255);
    std::fill(m.pixels(), m.pixels() + 90, 128);
    int64_t bins[256] = {};
    ASSERT_EQ(histogram(m.image(), 1, bins), 1);
    EXPECT_EQ(bins[15], 810);
    EXPECT_EQ(bins[8], 90);
    // Mode 0 takes eight samples a row.
    ASSERT_EQ(histogram(m.image(), 0, bins), 1);
    EXPECT_EQ(bins[15] + bins[8], 80);
    EXPECT_EQ(bins[8], 8);

    // Mode 2: a dark top half counts from height / 2; a bright first row from the second row.
    MemImage dark = MakeImage(90, 20, 8, 200);
    std::fill(dark.bytes.begin() + 8, dark.bytes.end(), 200);
    std::fill(dark.pixels(), dark.pixels() + 90 * 10, 10);
    ASSERT_EQ(histogram(dark.image(), 2, bins), 1);
    EXPECT_EQ(bins[200 >> 4], 80);
    EXPECT_EQ(bins[0], 0);
    std::fill(dark.pixels(), dark.pixels() + 90, 200);
    ASSERT_EQ(histogram(dark.image(), 2, bins), 1);
    EXPECT_EQ(bins[0], 8 * 9);
    EXPECT_EQ(bins[200 >> 4], 8 * 10);

    // 4-bit: levels in their own bins; both nibbles in the full mode, padding included.
    MemImage four = MakeImage(5, 2, 4, 200);
    std::fill(four.bytes.begin() + 8, four.bytes.end(), 0x3C);
    ASSERT_EQ(histogram(four.image(), 1, bins), 1);
    EXPECT_EQ(bins[3], 6);
    EXPECT_EQ(bins[12], 6);

    // Other depths leave the counts alone.
    int64_t untouched[16];
    std::fill(std::begin(untouched), std::end(untouched), 7);
    MemImage color = MakeImage(5, 2, 24, 200);
    EXPECT_EQ(histogram(color.image(), 1, untouched), 1);
    EXPECT_EQ(untouched[0], 7);

    // The area histogram: exact grey values in the full mode, refusals for bad areas.
    MemImage area = MakeImage(50, 40, 8, 200);
    std::fill(area.bytes.begin() + 8, area.bytes.end(), 200);
    int64_t full[256] = {};
    ASSERT_EQ(mini(area.image(), 1, full, 5, 10, 15, 30), 1);
    EXPECT_EQ(full[200], 200);
    EXPECT_EQ(mini(area.image(), 1, full, 5, 10, 5, 30), -552);
    EXPECT_EQ(mini(area.image(), 1, full, 5, 10, 50, 30), -552);
    EXPECT_EQ(mini(area.image(), 0, full, 0, 30, 10, 20), -552);
    EXPECT_EQ(mini(area.image(), 0, full, 0, 0, 40, 50), 1);
    EXPECT_EQ(full[200 >> 4], 320);
}

TEST_F(Conversions, TurnsAndMirrors) {
    using SelectFn = int (*)(uint16_t, uint16_t, const uint8_t*, uint8_t*, int, int);
    using MirrorFn = int (*)(uint16_t, uint16_t, int16_t, const uint8_t*, uint8_t*);
    const auto select = Find<SelectFn>("funcSelectRotation");
    const auto mirror = Find<MirrorFn>("funcMirror180W");
    const auto error = api().imageError;
    const int w = 7, h = 4;
    for (const int bytes : {1, 3}) {
        Bytes src(static_cast<size_t>(w) * h * bytes);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>(i);
        auto px = [&](const Bytes& b, int width, int r, int c) {
            return Bytes(b.begin() + (r * width + c) * bytes, b.begin() + (r * width + c + 1) * bytes);
        };
        Bytes t90(src.size()), t180(src.size()), t270(src.size()), t0(src.size()), back(src.size()), m(src.size());
        ASSERT_EQ(select(w, h, src.data(), t0.data(), bytes, 0), 0);
        EXPECT_TRUE(t0 == src);
        ASSERT_EQ(select(w, h, src.data(), t90.data(), bytes, 90), 0);
        ASSERT_EQ(select(w, h, src.data(), t180.data(), bytes, 180), 0);
        ASSERT_EQ(select(w, h, src.data(), t270.data(), bytes, 270), 0);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                EXPECT_EQ(px(t90, h, c, h - 1 - r), px(src, w, r, c));
                EXPECT_EQ(px(t270, h, w - 1 - c, r), px(src, w, r, c));
                EXPECT_EQ(px(t180, w, h - 1 - r, w - 1 - c), px(src, w, r, c));
            }
        ASSERT_EQ(select(h, w, t90.data(), back.data(), bytes, 270), 0);
        EXPECT_TRUE(back == src);
        ASSERT_EQ(mirror(w, h, static_cast<int16_t>(bytes), src.data(), m.data()), 0);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                EXPECT_EQ(px(m, w, r, w - 1 - c), px(src, w, r, c));
    }
    Bytes b(16);
    EXPECT_EQ(select(2, 2, b.data(), b.data() + 8, 1, 45), -1);
    EXPECT_EQ(error(), 57);
    EXPECT_EQ(select(2, 2, b.data(), b.data() + 8, 2, 90), -1);
    EXPECT_EQ(error(), 57);
}

// The scaling keeps its state in the caller's record as laid out (56 bytes) and in the table it
// owns: bytes after the record are never touched, and the vertical position a caller sets in
// wAccY between calls is the one the next call starts from.
TEST_F(Conversions, NmScalingStaysInsideTheCallersRecord) {
    const auto init = Find<int (*)(ScaleNMStruct*, int)>("funcInitScaleNM");
    const auto scale256 = Find<int (*)(ScaleNMStruct*, int)>("funcScaleNM256");
    const auto scale24 = Find<int (*)(ScaleNMStruct*, int)>("funcScaleNM24Bit");
    const auto exit = Find<int (*)(ScaleNMStruct*)>("funcExitScaleNM");
    static_assert(sizeof(ScaleNMStruct) == 56);
    struct Held {
        ScaleNMStruct s;
        uint8_t after[32];
    };
    struct Case {
        uint16_t width, height, scaleX, scaleY;
        int form;
    };
    const Case cases[] = {{1, 1, 1024, 1024, 0}, {1, 1, 2048, 2048, 3}, {17, 3, 4096, 1024, 0}, {640, 5, 2048, 3072, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " form " << c.form);
        Held held{};
        std::memset(held.after, 0xA5, sizeof held.after);
        ScaleNMStruct& s = held.s;
        s.wSrcWidth = c.width;
        s.wSrcHeight = c.height;
        s.wScaleX = c.scaleX;
        s.wScaleY = c.scaleY;
        ASSERT_EQ(init(&s, c.form), 0);
        const int b = c.form == 3 || c.form == 4 ? 3 : 1;
        Bytes src(static_cast<size_t>(c.width) * c.height * b, 0x40);
        Bytes dst(static_cast<size_t>(s.wDstWidth + 1) * (s.wDstLines + 4) * b, 0);
        s.pbSrc = src.data();
        s.pbDst = dst.data();
        (b == 3 ? scale24 : scale256)(&s, c.height);
        for (uint8_t byte : held.after)
            ASSERT_EQ(byte, 0xA5) << "written past the record";
        EXPECT_EQ(exit(&s), 0);
        for (uint8_t byte : held.after)
            ASSERT_EQ(byte, 0xA5) << "written past the record";
    }

    // Half height: a line gives output only when wAccY passes 2048, from where the caller left it.
    ScaleNMStruct s{};
    s.wSrcWidth = 4;
    s.wSrcHeight = 8;
    s.wScaleX = 2048;
    s.wScaleY = 1024;
    ASSERT_EQ(init(&s, 0), 0);
    Bytes src(4 * 8, 7), dst(4 * 8, 0);
    s.pbSrc = src.data();
    s.pbDst = dst.data();
    EXPECT_EQ(scale256(&s, 1), 1);
    EXPECT_EQ(s.wAccY, 0);
    s.wAccY = 1500;
    EXPECT_EQ(scale256(&s, 1), 1) << "the caller's wAccY was not taken";
    EXPECT_EQ(s.wAccY, 1500 + 1024 - 2048);
    s.wAccY = 0;
    EXPECT_EQ(scale256(&s, 1), 0);
    EXPECT_EQ(s.wAccY, 1024);
    EXPECT_EQ(exit(&s), 0);
}

TEST_F(Conversions, NmScaling) {
    using InitFn = int (*)(ScaleNMStruct*, int);
    using ScaleFn = int (*)(ScaleNMStruct*, int);
    const auto init = Find<InitFn>("funcInitScaleNM");
    const auto scale256 = Find<ScaleFn>("funcScaleNM256");
    const auto scale24 = Find<ScaleFn>("funcScaleNM24Bit");
    const auto exit = Find<int (*)(ScaleNMStruct*)>("funcExitScaleNM");
    const int w = 10, h = 6;
    Bytes src(w * h * 3);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 7);
    struct Case {
        int scaleX, scaleY, form;
        int columns, lines;
        std::vector<int> linesPerSource;
    };
    const Case cases[] = {{2048, 2048, 0, 10, 6, {1, 1, 1, 1, 1, 1}},
                          {4096, 4096, 0, 20, 12, {2, 2, 2, 2, 2, 2}},
                          {1024, 1024, 0, 5, 3, {1, 0, 1, 0, 1, 0}},
                          {2048, 3072, 3, 10, 9, {2, 1, 2, 1, 2, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaleX << " " << c.scaleY);
        ScaleNMStruct s{};
        s.wSrcWidth = w;
        s.wSrcHeight = h;
        s.wScaleX = static_cast<uint16_t>(c.scaleX);
        s.wScaleY = static_cast<uint16_t>(c.scaleY);
        ASSERT_EQ(init(&s, c.form), 0);
        EXPECT_EQ(s.wDstColumns, c.columns);
        EXPECT_EQ(s.wDstLines, c.lines);
        const int b = c.form == 3 ? 3 : 1;
        // The caller's column table: the byte offset of each output column's source pixel.
        ASSERT_NE(s.pwColumns, nullptr);
        for (int j = 0; j < s.wDstColumns; ++j) {
            const int sc = c.scaleX == 4096 ? j / 2 : c.scaleX == 1024 ? 2 * j : j;
            EXPECT_EQ(s.pwColumns[j], sc * b) << "column " << j;
        }
        Bytes dst(static_cast<size_t>(s.wDstWidth) * (s.wDstLines + 2) * b, 0xEE);
        int out = 0;
        for (int line = 0; line < h; ++line) {
            s.pbSrc = src.data() + line * w * b;
            s.pbDst = dst.data() + out * s.wDstWidth * b;
            const int got = (b == 3 ? scale24 : scale256)(&s, 1);
            EXPECT_EQ(got, c.linesPerSource[line]) << "line " << line;
            for (int k = 0; k < got; ++k, ++out)
                for (int j = 0; j < s.wDstColumns; ++j) {
                    const int sc = c.scaleX == 4096 ? j / 2 : c.scaleX == 1024 ? 2 * j : j;
                    for (int q = 0; q < b; ++q)
                        EXPECT_EQ(dst[(out * s.wDstWidth + j) * b + q], src[(line * w + sc) * b + q]);
                }
        }
        // Lines past the region's count are never written.
        s.pbSrc = src.data();
        s.pbDst = dst.data() + out * s.wDstWidth * b;
        EXPECT_EQ((b == 3 ? scale24 : scale256)(&s, 1), 0);
        EXPECT_EQ(exit(&s), 0);
        EXPECT_EQ(s.pwColumns, nullptr);
    }
}

TEST_F(Conversions, SharedTables) {
    const auto* adjust = Find<const int32_t*>("AdjustDPI");
    const auto* dpi = Find<const int16_t*>("DPI");
    const int expected[10] = {100, 200, 200, 200, 300, 200, 200, 200, 200, 200};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(adjust[i], expected[i]);
        EXPECT_EQ(dpi[i], expected[i]);
    }
    const auto* red = Find<const uint8_t*>("RedToGray");
    const auto* green = Find<const uint8_t*>("GreenToGray");
    const auto* blue = Find<const uint8_t*>("BlueToGray");
    const auto* dark = Find<const uint8_t*>("GrayOn");
    EXPECT_EQ(red[255], 76);
    EXPECT_EQ(green[255], 150);
    EXPECT_EQ(blue[255], 29);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(red[i], static_cast<int>(std::lround(0.299 * i)));
        EXPECT_EQ(green[i], static_cast<int>(std::lround(0.587 * i)));
        EXPECT_EQ(blue[i], static_cast<int>(std::lround(0.114 * i)));
        EXPECT_LE(red[i] + green[i] + blue[i], 255);
        EXPECT_EQ(dark[i], i < 128 ? 1 : 0);
    }
    const auto compress = Find<int (*)(const char*, char*)>("CompressSerialNumber");
    char out[64];
    // 123 -> "3R", 456 -> "E8", 7 padded to 700 -> "LS".
    EXPECT_EQ(compress("1234567", out), 6);
    EXPECT_STREQ(out, "3RE8LS");
    EXPECT_EQ(compress("SN-999-000", out), 4);
    EXPECT_STREQ(out, "V700");
    EXPECT_EQ(compress("", out), 0);
    EXPECT_STREQ(out, "");
}

} // namespace
} // namespace imagefiles::test
