// Colour conversion: every pair of the sixteen layouts, with both kernel sets, against a per-pixel
// reference.

#include "LogCapture.h"
#include "Metrics.h"
#include "PixvoImage.h"
#include "ip/CvtColor.h"
#include "simd/SIMD.h"
#include "util/Logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace pixvo::test;

const int kPacked[16] = {0x10010101, 0x10020101, 0x10060108, 0x10040108, 0x10400308, 0x18400408,
                         0x14400408, 0x10800308, 0x18800408, 0x14800408, 0x20400308, 0x28400408,
                         0x24400408, 0x20800308, 0x28800408, 0x24800408};

// Replaces the process's kernel set for one test.
class KernelSet {
public:
    explicit KernelSet(bool sse) : m_saved(SIMD::m_instance) {
        m_own.reset(sse ? static_cast<SIMD*>(new SSE) : new NoSIMD);
        SIMD::m_instance = m_own.get();
    }
    ~KernelSet() { SIMD::m_instance = m_saved; }

private:
    SIMD* m_saved;
    std::unique_ptr<SIMD> m_own;
};

class PixvoConvert : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(PixvoT_initialize("test", "2.1", &CaptureFuncs()));
        kernels.emplace(GetParam());
        TakeLines();
    }
    void TearDown() override {
        kernels.reset();
        PixvoT_finalize();
    }

    // Runs one conversion step on the strip; the failure's text, or empty.
    static std::string Convert(Img& strip, int code, float diagonal = 0, const float* m = nullptr) {
        std::unique_ptr<IP> step(CvtColor::newIP());
        PixvoT_CommonT record{};
        record.cvtColor.type = PixvoT_TypeCvtColor;
        record.cvtColor.metric = code;
        record.cvtColor.m00 = record.cvtColor.m11 = record.cvtColor.m22 = diagonal;
        if (m != nullptr)
            std::memcpy(&record.cvtColor.m00, m, 16 * sizeof(float));
        step->setInfoInterface(&record);
        try {
            step->processInterface(&strip);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    std::optional<KernelSet> kernels;
};

Img Page(int code, int width, int height, unsigned seed) {
    Img img;
    img.createImg(width, height, kPacked[code], 150, 100);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < img.linePitch(); ++i)
            img.line(y)[i] = std::uint8_t(random());
    return img;
}

int Bit(const unsigned char* line, int x) { return (line[x / 8] >> (7 - x % 8)) & 1; }

// The target samples of one source pixel, or nothing when the pair is not converted.
std::optional<std::vector<int>> Reference(int s, int t, const unsigned char* line, int x) {
    auto withAlpha = [t](int r, int g, int b) -> std::optional<std::vector<int>> {
        switch (t) {
        case 4: return std::vector<int>{r, g, b};
        case 7: return std::vector<int>{b, g, r};
        case 5: return std::vector<int>{255, r, g, b};
        case 6: return std::vector<int>{r, g, b, 255};
        case 8: return std::vector<int>{255, b, g, r};
        case 9: return std::vector<int>{b, g, r, 255};
        default: return std::nullopt;
        }
    };
    auto fromGrey = [&](int g) -> std::optional<std::vector<int>> {
        if (t == 0)
            return std::vector<int>{g <= 128 ? 1 : 0};
        if (t == 1)
            return std::vector<int>{g > 128 ? 1 : 0};
        return withAlpha(g, g, g);
    };
    if (s == 0 || s == 1) {
        const int level = (Bit(line, x) == 1) == (s == 1) ? 255 : 0;
        if (t == 0)
            return std::vector<int>{level == 0 ? 1 : 0};
        if (t == 1)
            return std::vector<int>{level == 255 ? 1 : 0};
        if (t == 2 || t == 3)
            return std::vector<int>{level};
        if (t == 4 || t == 7)
            return std::nullopt;
        return withAlpha(level, level, level);
    }
    if (s == 2 || s == 3) {
        if (t == 2 || t == 3 || t >= 10)
            return std::nullopt;
        return fromGrey(line[x]);
    }
    if (s == 4 || s == 7) {
        const unsigned char* p = line + 3 * x;
        const int r = s == 4 ? p[0] : p[2], g = p[1], b = s == 4 ? p[2] : p[0];
        return withAlpha(r, g, b);
    }
    if (s == 8) {
        const unsigned char* p = line + 4 * x;
        float sum = 0.0f * float(p[0]);
        sum += 0.333f * float(p[1]);
        sum += 0.333f * float(p[2]);
        sum += 0.333f * float(p[3]);
        const int grey = int(double(sum) + 0.5);
        if (t == 3)
            return std::vector<int>{grey};
        if (t == 0 || t == 1)
            return fromGrey(grey);
        if (t == 4)
            return std::vector<int>{p[3], p[2], p[1]};
        if (t == 6)
            return std::vector<int>{p[3], p[2], p[1], p[0]};
    }
    return std::nullopt;
}

TEST_P(PixvoConvert, EveryPairOfLayouts) {
    int converted = 0, refused = 0;
    for (int s = 0; s < 16; ++s) {
        for (int t = 0; t < 16; ++t) {
            const Img source = Page(s, 21, 3, unsigned(s * 16 + t));
            Img strip;
            strip.createImg(source.getInfo());
            strip.copyImg(source);
            const bool supported = Reference(s, t, source.line(0), 0).has_value();
            TakeLines();
            const std::string failure = Convert(strip, t, 1.0f);
            if (!supported) {
                EXPECT_EQ(failure, "not implemented") << s << " to " << t;
                auto lines = TakeLines();
                char warning[96];
                std::snprintf(warning, sizeof warning, "Unknown : src metric %x, dst metric %d", unsigned(kPacked[s]), t);
                EXPECT_TRUE(HasLine(lines, warning)) << s << " to " << t;
                EXPECT_EQ(strip.metric(), kPacked[s]);
                EXPECT_EQ(std::memcmp(strip.data(), source.data(), source.getInfo().size), 0) << s << " to " << t;
                ++refused;
                continue;
            }
            ASSERT_EQ(failure, "") << s << " to " << t;
            ++converted;
            ASSERT_EQ(strip.metric(), kPacked[t]) << s << " to " << t;
            ASSERT_EQ(strip.width(), 21);
            EXPECT_EQ(strip.getInfo().xdpi, 150);
            EXPECT_EQ(strip.getInfo().ydpi, 100);
            const int spp = Img::calcSpp(kPacked[t]);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 21; ++x) {
                    const std::vector<int> expected = *Reference(s, t, source.line(y), x);
                    if (t <= 1) {
                        ASSERT_EQ(Bit(strip.line(y), x), expected[0]) << s << " to " << t << " at " << x << "," << y;
                    } else {
                        for (int c = 0; c < spp; ++c)
                            ASSERT_EQ(strip.line(y)[x * spp + c], expected[std::size_t(c)])
                                << s << " to " << t << " at " << x << "," << y << " sample " << c;
                    }
                }
        }
    }
    EXPECT_EQ(converted, 2 * 8 + 2 * 8 + 2 * 6 + 5);
    EXPECT_EQ(converted + refused, 256);
}

TEST_P(PixvoConvert, KernelValues) {
    Img bin;
    bin.createImg(8, 1, kBin);
    bin.data()[0] = 0x0F;
    ASSERT_EQ(Convert(bin, 3), "");
    EXPECT_EQ(std::vector<unsigned char>(bin.data(), bin.data() + 8), (std::vector<unsigned char>{255, 255, 255, 255, 0, 0, 0, 0}));
    bin.createImg(8, 1, kBinBlack);
    bin.data()[0] = 0x0F;
    ASSERT_EQ(Convert(bin, 3), "");
    EXPECT_EQ(std::vector<unsigned char>(bin.data(), bin.data() + 8), (std::vector<unsigned char>{0, 0, 0, 0, 255, 255, 255, 255}));

    Img grey;
    grey.createImg(2, 1, kGrey);
    grey.data()[0] = 128, grey.data()[1] = 129;
    ASSERT_EQ(Convert(grey, 1), "");
    EXPECT_EQ(grey.data()[0] & 0xC0, 0x40);
    grey.createImg(2, 1, kGrey);
    grey.data()[0] = 128, grey.data()[1] = 129;
    ASSERT_EQ(Convert(grey, 0), "");
    EXPECT_EQ(grey.data()[0] & 0xC0, 0x80);

    for (const auto& [code, expected] : std::vector<std::pair<int, std::vector<unsigned char>>>{
             {7, {30, 20, 10}}, {5, {255, 10, 20, 30}}, {9, {30, 20, 10, 255}}}) {
        Img rgb;
        rgb.createImg(1, 1, kRgb);
        std::memcpy(rgb.data(), "\x0a\x14\x1e", 3);
        ASSERT_EQ(Convert(rgb, code), "");
        EXPECT_EQ(std::vector<unsigned char>(rgb.data(), rgb.data() + expected.size()), expected) << code;
    }
    for (const auto& [code, expected] : std::vector<std::pair<int, std::vector<unsigned char>>>{{3, {60}}, {6, {90, 60, 30, 1}}}) {
        Img bgra;
        bgra.createImg(1, 1, 0x18800408);
        std::memcpy(bgra.data(), "\x01\x1e\x3c\x5a", 4);
        ASSERT_EQ(Convert(bgra, code), "");
        EXPECT_EQ(std::vector<unsigned char>(bgra.data(), bgra.data() + expected.size()), expected) << code;
    }
    // The request's own coefficients: the accelerated set may be one level lower.
    Img rgb;
    rgb.createImg(1, 1, kRgb);
    std::memcpy(rgb.data(), "\xff\x65\x03", 3);
    ASSERT_EQ(Convert(rgb, 4, 0.5f), "");
    const std::vector<unsigned char> half(rgb.data(), rgb.data() + 3);
    EXPECT_EQ(half, GetParam() ? (std::vector<unsigned char>{127, 50, 1}) : (std::vector<unsigned char>{128, 51, 2}));
    // No coefficients: every pixel black.
    Img page = Page(4, 9, 2, 7);
    ASSERT_EQ(Convert(page, 4), "");
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 27; ++i)
            ASSERT_EQ(page.line(y)[i], 0);
}

TEST_P(PixvoConvert, TwoLevelPagesChangeOnlyWithTheirPolarity) {
    const Img source = Page(0, 16, 2, 3);
    Img same;
    same.createImg(source.getInfo());
    same.copyImg(source);
    ASSERT_EQ(Convert(same, 0), "");
    EXPECT_EQ(std::memcmp(same.data(), source.data(), 4), 0);
    Img other;
    other.createImg(source.getInfo());
    other.copyImg(source);
    ASSERT_EQ(Convert(other, 1), "");
    EXPECT_EQ(other.metric(), kBinBlack);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(other.data()[i], std::uint8_t(~source.data()[i]));
}

// The accelerated kernels give the plain bytes for whole-number sums, and differ from them by at
// most one level below for any coefficients.
TEST_P(PixvoConvert, AcceleratedKernelsAgreeWithThePlainOnes) {
    if (!GetParam())
        GTEST_SKIP() << "the plain set is the reference";
    std::mt19937 random(11);
    std::vector<unsigned char> src(3 * 997);
    for (unsigned char& v : src)
        v = std::uint8_t(random());
    SSE sse;
    NoSIMD plain;
    std::uniform_real_distribution<float> coefficient(-1.5f, 1.5f);
    for (int round = 0; round < 50; ++round) {
        float m3[3][3], m4[4][4];
        const bool whole = round % 2 == 0;
        for (auto& row : m3)
            for (float& v : row)
                v = whole ? float(int(random() % 3)) : coefficient(random);
        for (auto& row : m4)
            for (float& v : row)
                v = whole ? float(int(random() % 3)) * (random() % 5 == 0 ? 255.0f : 1.0f) : coefficient(random) * 100;
        std::vector<unsigned char> a(3 * 997), b(3 * 997), c(4 * 997), d(4 * 997);
        sse.cvt24to24(src.data(), a.data(), 997, m3);
        plain.cvt24to24(src.data(), b.data(), 997, m3);
        sse.cvt24to32(src.data(), c.data(), 997, m4);
        plain.cvt24to32(src.data(), d.data(), 997, m4);
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (whole)
                ASSERT_EQ(a[i], b[i]) << i;
            else
                ASSERT_TRUE(a[i] == b[i] || a[i] + 1 == b[i]) << int(a[i]) << " " << int(b[i]);
        }
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (whole)
                ASSERT_EQ(c[i], d[i]) << i;
            else
                ASSERT_TRUE(c[i] == d[i] || c[i] + 1 == d[i]) << int(c[i]) << " " << int(d[i]);
        }
    }
    // The channel exchange of the accelerated set.
    const float exchange[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    std::vector<unsigned char> a(3 * 997), b(3 * 997);
    sse.cvt24to24(src.data(), a.data(), 997, exchange);
    plain.cvt24to24(src.data(), b.data(), 997, exchange);
    EXPECT_EQ(a, b);
    // Coefficients far beyond any level hold at the ends of the range in both sets.
    const float huge[3][3] = {{1e30f, 0, 0}, {-1e30f, 0, 0}, {0, 3e9f, -3e9f}};
    const unsigned char three[3] = {1, 0, 0};
    unsigned char e[3], f[3];
    sse.cvt24to24(three, e, 1, huge);
    plain.cvt24to24(three, f, 1, huge);
    EXPECT_EQ(std::vector<unsigned char>(f, f + 3), (std::vector<unsigned char>{255, 0, 0}));
    EXPECT_EQ(std::vector<unsigned char>(e, e + 3), std::vector<unsigned char>(f, f + 3));
}

TEST_P(PixvoConvert, OtherKernels) {
    NoSIMD plain;
    unsigned char buf[3] = {0x00, 0x0F, 0xFF};
    plain.inverse(buf, 3);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 3), (std::vector<unsigned char>{0xFF, 0xF0, 0x00}));
    const unsigned char grey[10] = {0, 200, 0, 200, 0, 0, 0, 0, 255, 255};
    unsigned char bits[2];
    plain.cvt8to1(grey, bits, 10, 100);
    EXPECT_EQ(bits[0], 0x50);
    EXPECT_EQ(bits[1], 0xC0);
    plain.cvt8to1(grey, bits, 10, -100);
    EXPECT_EQ(bits[0], 0xAF);
    EXPECT_EQ(bits[1], 0x3F);
    const SIMD::tagRGB p = plain.getPixel_RGB({0x00000000}, {0xFFFFFFFF}, {0x00000000}, {0xFFFFFFFF}, 128, 0);
    EXPECT_EQ(p.value, 0x7F7F7F7Fu);
}

INSTANTIATE_TEST_SUITE_P(KernelSets, PixvoConvert, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "SSE" : "Plain"; });

} // namespace
