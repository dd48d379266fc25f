// The edge-detecting converter's output bytes on varied grey images, against digests recorded from
// the converter before its paper runs were found a row at a time, and its wide loops against the
// portable ones.
#include "ConvertTestSupport.h"

#include "Digest.h"
#include "ScanLines.h"

#include <cstdio>

namespace brenmar::converttest {
namespace {

using pellix::test::Digest;

// Kinds of grey source: a check on a dark frame, sensor noise across the whole range, a ramp with
// noise (every level between the thresholds), stripes of paper and ink, and light paper with
// sparse dark specks.
enum class EdgeKind { Check, Noise, Ramp, Stripes, Specks };

Bytes EdgeSource(EdgeKind kind, int width, int height, unsigned seed) {
    if (kind == EdgeKind::Check)
        return GreyCheck(width, height, 200, 12, seed);
    Bytes b = Record(width, height, 8, 200);
    std::mt19937 rng(seed);
    uint8_t* p = Rows(b);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = 0;
            switch (kind) {
            case EdgeKind::Noise:
                v = int(rng() % 256);
                break;
            case EdgeKind::Ramp:
                v = (x * 255) / std::max(1, width - 1) + int(rng() % 21) - 10;
                break;
            case EdgeKind::Stripes:
                v = ((x / 7 + y / 5) % 3 == 0 ? 40 : 225) + int(rng() % 9) - 4;
                break;
            default:
                v = rng() % 97 == 0 ? int(rng() % 120) : 228 + int(rng() % 11) - 5;
                break;
            }
            p[int64_t(y) * width + x] = uint8_t(std::clamp(v, 0, 255));
        }
    return b;
}

struct EdgeCase {
    EdgeKind kind;
    int width, height;
    unsigned seed;
    int threshold;
    uint32_t options;
    bool four;
    uint64_t digest;
};

// Options: auto thresholds (0x002, with 0x004, 0x008, 0x010 and a white percentile), isolated pixels
// cleared (0x040), density (0x080, 0x400), clean-up (0x200), dark margins (0x100).
const EdgeCase kEdgeCases[] = {
    {EdgeKind::Check, 420, 160, 3, 450, 0x53, false, 0x6CE19DE4BE510AFDull},
    {EdgeKind::Check, 1201, 317, 5, 600, 0x257, false, 0x9F2415116B2B3BE2ull},
    {EdgeKind::Check, 1700, 800, 7, 450, 0x353, false, 0xF429B24733E9806Dull},
    {EdgeKind::Check, 903, 211, 9, 450, 0x153, false, 0x22AA3FDEA37D8E61ull},
    {EdgeKind::Check, 640, 240, 11, 300, 0xD3, false, 0xDAC85B33F32F939Cull},
    {EdgeKind::Specks, 640, 240, 11, 300, 0x457, false, 0x31C69022A8E7A0A1ull},
    {EdgeKind::Noise, 333, 120, 1, 450, 0x53, false, 0x7F52BEDC1282F6E7ull},
    {EdgeKind::Noise, 517, 131, 2, 200, 0x1F, false, 0x1B298FA21040EEB4ull},
    {EdgeKind::Ramp, 777, 150, 3, 450, 0x53, false, 0x701D6D9AB2CCB266ull},
    {EdgeKind::Ramp, 1024, 200, 4, 800, 0x3257u | (60u << 24), false, 0x10177781573CDCBAull},
    {EdgeKind::Stripes, 611, 140, 5, 450, 0x53, false, 0xD874DF1E2FBD086Eull},
    {EdgeKind::Stripes, 1999, 115, 6, 450, 0x2D3, false, 0xDBEB437C3BADAF97ull},
    {EdgeKind::Specks, 1650, 300, 7, 450, 0x53, false, 0xDCDFCE9A8E9B5E95ull},
    {EdgeKind::Specks, 18, 110, 8, 450, 0x53, false, 0x80E493383582DAB6ull},
    {EdgeKind::Specks, 35, 112, 9, 450, 0x57, false, 0x5A13CC5CDD2115E1ull},
    {EdgeKind::Check, 420, 160, 3, 450, 0x53, true, 0x1BBAC447BEA62909ull},
    {EdgeKind::Ramp, 501, 140, 4, 450, 0x57, true, 0x2239D28D23BF796Dull},
};

const char* EdgeKindName(EdgeKind k) {
    static const char* const names[] = {"check", "noise", "ramp", "stripes", "specks"};
    return names[int(k)];
}

class BitonalDigestTest : public ConvertTest {
protected:
    void TearDown() override {
        brm::SetWideLoops(true);
        ConvertTest::TearDown();
    }

    static Bytes Convert(const EdgeCase& c) {
        Bytes grey = EdgeSource(c.kind, c.width, c.height, c.seed);
        if (c.four)
            grey = ToFourBit(grey);
        Bytes out = Record(c.width, c.height, 1, 0, 64);
        EXPECT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(grey), nullptr, c.threshold, c.options, Head(out)), 0);
        return out;
    }
};

TEST_F(BitonalDigestTest, EdgeOutputsKeepTheirRecordedDigests) {
    Scanner();
    for (const EdgeCase& c : kEdgeCases) {
        const uint64_t digest = Digest(Convert(c));
        if (c.digest == 0)
            std::printf("    {%s %d×%d seed %u, %d, 0x%X, %d}: 0x%016llXull\n", EdgeKindName(c.kind), c.width, c.height,
                        c.seed, c.threshold, c.options, int(c.four), static_cast<unsigned long long>(digest));
        EXPECT_EQ(digest, c.digest) << EdgeKindName(c.kind) << " " << c.width << "×" << c.height << " options 0x"
                                    << std::hex << c.options;
    }
}

TEST_F(BitonalDigestTest, WideAndPortableLoopsGiveTheSameBytes) {
    if (!brm::WideLoops())
        GTEST_SKIP() << "no wide loops on this processor";
    Scanner();
    for (const EdgeCase& c : kEdgeCases) {
        brm::SetWideLoops(false);
        const Bytes portable = Convert(c);
        brm::SetWideLoops(true);
        EXPECT_EQ(Convert(c), portable) << EdgeKindName(c.kind) << " " << c.width << "×" << c.height << " options 0x"
                                        << std::hex << c.options;
    }
}

} // namespace
} // namespace brenmar::converttest
