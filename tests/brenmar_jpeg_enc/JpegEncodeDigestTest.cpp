// The JPEG encoders' streams over a table of seeded pictures (1x1 to 3400x1600, odd sizes,
// qualities 5 to 95, grey and 4:2:0 colour, RGB and palette input, the Korvi layout, baseline and
// progressive) against digests recorded from the encoder as it was built, on every stage level the
// processor offers: the portable stages, SSE2 and AVX2 each write the recorded bytes.
// PELLIX_PRINT_JPEG_DIGESTS=1 prints the digests found, in the table's form.
#include "Frame.h"
#include "JpegSimd.h"

#include "Digest.h"
#include "DigestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Mode {
    const char *format;
    int bitsPerPixel; // 24: RGB; 8 or 4: palette indices, one byte each
    bool greyRamp;    // the palette maps each index to its own grey
    int korvi;
};
const Mode kModes[] = {
    {"JPEG", 24, false, 0}, {"JPEGG", 24, false, 0}, {"JPEG", 8, false, 0},   {"JPEGG", 8, true, 0},
    {"JPEGG", 4, false, 1}, {"JPEGG", 8, true, 1},   {"JPEG", 24, false, 1},  {"PROG", 24, false, 0},
    {"PROGG", 8, true, 0},  {"PROG", 8, false, 0},   {"PROGG", 24, false, 0},
};
constexpr int kModeCount = sizeof(kModes) / sizeof(kModes[0]);

struct Size {
    int width, height;
};
const Size kSizes[] = {{1, 1},    {2, 3},     {7, 5},     {8, 8},      {9, 17},
                       {16, 16},  {17, 9},    {31, 33},   {33, 31},    {100, 37},
                       {129, 71}, {333, 217}, {1699, 97}, {1700, 800}, {3400, 1600}};
constexpr int kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);

std::vector<int> Qualities(const Size &s) {
    if (s.width * s.height >= 1700 * 800)
        return {5, 75, 95};
    return {5, 30, 50, 75, 95};
}

// The stream, or for a refused picture (the progressive store counts its MCUs in 16 bits) the
// error code behind a 0 byte.
void Refused(Bytes &out) {
    out.assign({0, uint8_t(funcImageError())});
}

// Into out, whose room is kept from one stream to the next.
void Encode(const Mode &m, const Size &size, int quality, uint32_t seed, const Bytes &pixels,
            const Bytes &palette, Bytes &out) {
    const int channels = m.bitsPerPixel == 24 ? 3 : 1;
    out.assign(pixels.size() * 2 + 65536, 0);
    CompStruct r;
    funcInitCompStruct(&r);
    r.pbMemory = out.data();
    r.lMemorySize = int64_t(out.size());
    std::memcpy(r.szFormat, m.format, std::strlen(m.format) + 1);
    r.wWidth = uint16_t(size.width);
    r.wHeight = uint16_t(size.height);
    r.wBitsPerPixel = int16_t(m.bitsPerPixel);
    r.pbPalette = const_cast<uint8_t *>(palette.data());
    r.wPaletteEntries = uint16_t(m.bitsPerPixel < 8 ? 1 << m.bitsPerPixel : 0);
    r.wQuality = uint16_t(quality);
    r.wKorviLayout = uint16_t(m.korvi);
    if (funcInitComp(&r) != 0)
        return Refused(out);
    // Bands of differing heights, as the library's callers hand them over.
    const size_t line = size_t(size.width) * channels;
    const int band = 1 + int(seed % 37);
    for (int y = 0; y < size.height; y += band)
        if (r.pfnWriteLines(0, y, size.width, std::min(y + band, size.height), pixels.data() + y * line,
                            &r) != 0) {
            funcExitComp(&r);
            return Refused(out);
        }
    if (funcExitComp(&r) != 0)
        return Refused(out);
    out.resize(size_t(r.lPosition));
}

bool Printing() {
    const char *e = std::getenv("PELLIX_PRINT_JPEG_DIGESTS");
    return e != nullptr && *e == '1';
}

// Per size and mode, the digest of the streams' digests over the size's qualities.
const uint64_t kExpected[kSizeCount][kModeCount] = {
    {0x5d3065a11f441c29ULL, 0x20befa2ebb1eed21ULL, 0x8805dc9b562946d7ULL, 0x451d1fa8958ac71dULL,
     0xc9fd267cfc83d5f0ULL, 0x98d9b139e76b6dd2ULL, 0x3cacd6245b0f1a45ULL, 0x45e9da6850132e82ULL,
     0x2f52fff5ee1e5961ULL, 0x636c927e003b0342ULL, 0x143eb7ed701af87aULL},
    {0x94cf2daa91d3e3d7ULL, 0x4bedfbfc4cb5e071ULL, 0x5cdef33c678c599eULL, 0xe78376c517e14bc0ULL,
     0x3d85cd5bc04ee850ULL, 0x4980a7d760ebbe9eULL, 0x872e7009b2249bd7ULL, 0x6b419cc259b13d1dULL,
     0x9708cd9d82ec4560ULL, 0xb95df1d524a88b3aULL, 0x6ced658b7617b7b5ULL},
    {0xa025005bc92c11d9ULL, 0x0abaa92798d509b0ULL, 0x6a84eca4498db280ULL, 0x27e6ace259836bf0ULL,
     0x8786341d7fced256ULL, 0x715d78429a587360ULL, 0x10da221471360d0fULL, 0x4857a4f8dc4ded71ULL,
     0x41e4f0bd7fdb9dccULL, 0xab35c5f99ba60ce8ULL, 0xf164a2ac75054987ULL},
    {0x3ce60476a9edc80eULL, 0x5c81fe155a6feb83ULL, 0x5521debdc4852de4ULL, 0x259c918659d4f33bULL,
     0x565188237b302b09ULL, 0xd3c8ef3ab07c001eULL, 0x41de42662dd9c7a9ULL, 0x4fa2d1f0d0bd283bULL,
     0x935c9fcb09bbf484ULL, 0x2bd61234e39bc885ULL, 0x6cd1244ed2a7ba3eULL},
    {0x503da659cc66395fULL, 0xd08e370edc9e4596ULL, 0x1b1ab155e7826e0fULL, 0x051bbf704ec0c14cULL,
     0x20213cde83e64f1dULL, 0xbccaddc19440548bULL, 0xdebc087c88565f92ULL, 0xcf44c2642cd6b5ffULL,
     0x3a51b588008aac23ULL, 0xf1894c2ce1aa5783ULL, 0x3b1e4058f4372396ULL},
    {0x0d347a63a15b9f9bULL, 0xa9b00a42cd759df2ULL, 0x377c6532a95d3bb4ULL, 0x76e1af94b7f5e1c6ULL,
     0xadf8f6d4965b4bc8ULL, 0x2070ce3663e594a9ULL, 0x2b2ba2b45cf0d862ULL, 0xfa29d5ca3cb6f56cULL,
     0xc0946f90e61aafe6ULL, 0xf832463312b2d677ULL, 0xd4bef7c6faa8f563ULL},
    {0xa404a4a281802f5dULL, 0x55e2501c633c08a8ULL, 0x17ed9cbe7bd6b9dfULL, 0xa3b9fc6dd1422555ULL,
     0x700ee17596019ba9ULL, 0x833c26e2b12393f4ULL, 0xa1967e5b81e03623ULL, 0xb25eff38dca7ed06ULL,
     0xb873cc8b9f1cf422ULL, 0x056095dc9dc81edfULL, 0x535b9c2402778eb9ULL},
    {0xb24e577e37fb2e16ULL, 0xdeed717c73dbb7cbULL, 0xadd5c68c480ee20eULL, 0x6e2ec8789d1e9382ULL,
     0xcbc90ac48c292ba6ULL, 0x2418db91ed44c19fULL, 0xdb9887058fa41a2cULL, 0x838f18b42953f609ULL,
     0x34425dbb2f91a59eULL, 0x081337cc28fa3c28ULL, 0xb07fd51a1de523abULL},
    {0x3dc63977a10c09f0ULL, 0x4ed78a858a4e3497ULL, 0xc6e7ea21a1f1e63bULL, 0x02ec1b2dcc5512b5ULL,
     0xa547ac88446e78f8ULL, 0x448689f3721d0dcfULL, 0xfe8329cf944d7598ULL, 0x02c4cdc640eb1e3eULL,
     0xb4a07c5cf0b5288fULL, 0x19ca7f42f6e6d258ULL, 0xcc5e561d57cc4387ULL},
    {0xa476bfc4a1e635a4ULL, 0x6d48b5d28880719fULL, 0x17beb47dd9f05914ULL, 0xeca72e6362153758ULL,
     0x89c411ee28996c87ULL, 0x3d6e0f80d317702eULL, 0xc87fff8115d3b0cdULL, 0x26797846f9dfe32aULL,
     0xd4250052849d9475ULL, 0x967e60db90c6c68aULL, 0x10206ed86ce7bc9dULL},
    {0x1cf2e7632a9460f4ULL, 0xb0d9e52b8c630e4fULL, 0xdbd7e7e19aa52eb7ULL, 0x9a66db1c6efb5681ULL,
     0xe672224b25db05b0ULL, 0xeadfc51417997664ULL, 0xc0907ecdd00dd1e0ULL, 0x497958441d0daecaULL,
     0xd7c4378e0bd9692eULL, 0xbf3fd1dba8f62bf4ULL, 0x6da32bab831e3a83ULL},
    {0xc266fe15560f055dULL, 0x706ae557e16037a1ULL, 0x4ab0355bd52a224fULL, 0x241e55d4dded486aULL,
     0x24cf289334d4cccaULL, 0x39ef3114e6c6da5eULL, 0xdd1dbc09ed73961bULL, 0x7501e59be9b065b7ULL,
     0x96b26d80bcea5790ULL, 0xf854ee381b1faf33ULL, 0x2b42402ccc29252aULL},
    {0x5bc6ca519ce5fdc6ULL, 0x49eb0cafce1a4ab2ULL, 0x52aebe24f6deab01ULL, 0xff0108c31ba67e6dULL,
     0xdc8910a81d89579fULL, 0x72b6bb517701a60fULL, 0x8a940733c60513d7ULL, 0x15dc44095f4e4864ULL,
     0xf7e57890dfce6289ULL, 0x563be10c472ac6bcULL, 0xf3955189d40344b8ULL},
    {0xeb873e10aaa598d4ULL, 0x6b0d217f89b8da2aULL, 0x30fc08ba9ae0666eULL, 0xc1c4c6a7f5bb708bULL,
     0xf82157fd5ea2b269ULL, 0x83bfda062138b4cbULL, 0xbf7042527e9feb4cULL, 0x5d2859b65364fe69ULL,
     0x5b0f0952646c2552ULL, 0x4bc1625f6da1ed82ULL, 0x54f00d806104c6c9ULL},
    {0xeb942caf96e7e1f2ULL, 0x2be15972d75f9facULL, 0xa3e59e28b266d32cULL, 0x2e21cf79d834a7a5ULL,
     0xc4cfcd884bdbdb02ULL, 0xf21506acfa02a6eaULL, 0x35cf9012f9d27408ULL, 0x539db1a4b23b0e93ULL,
     0xb8e435c5f65e1495ULL, 0x1f15e292c742b324ULL, 0xb8e435c5f65e1495ULL},
};

class JpegEncodeDigests : public ::testing::Test {
protected:
    void TearDown() override { brm::jpeg::ForceStageLevel(-1); }
};

TEST_F(JpegEncodeDigests, StreamsEqualTheRecordedOnesOnEveryStageLevel) {
    std::vector<int> levels;
    for (int level = 0; level <= 2; ++level)
        if (brm::jpeg::StageLevelOffered(level))
            levels.push_back(level);
    std::string printed;
    Bytes first, other; // the first level's stream and another's
    for (int si = 0; si < kSizeCount; ++si) {
        const Size &size = kSizes[si];
        printed += "    {";
        for (int mi = 0; mi < kModeCount; ++mi) {
            const Mode &m = kModes[mi];
            const uint32_t seed = uint32_t(si * kModeCount + mi + 1);
            // One picture and palette for every quality and level: the encoder only reads them.
            const Bytes pixels = brm_test::DigestPicture(size.width, size.height, m.bitsPerPixel, seed);
            const Bytes palette = brm_test::DigestPalette(m.bitsPerPixel, m.greyRamp, seed);
            std::vector<uint64_t> streams;
            for (const int quality : Qualities(size)) {
                for (const int level : levels) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << m.format
                                                    << " " << m.bitsPerPixel << "-bit korvi " << m.korvi
                                                    << " q" << quality << " level " << level);
                    brm::jpeg::ForceStageLevel(level);
                    ASSERT_EQ(brm::jpeg::StageLevel(), level);
                    Bytes &stream = level == levels.front() ? first : other;
                    Encode(m, size, quality, seed, pixels, palette, stream);
                    ASSERT_TRUE(stream.size() > 100u || size.width * size.height >= 65536 * 64);
                    if (level != levels.front()) {
                        ASSERT_TRUE(stream == first) << "differs from the portable stages' stream";
                    }
                }
                streams.push_back(brm_test::DigestOf(first));
            }
            const uint64_t found =
                pellix::test::Digest(reinterpret_cast<const uint8_t *>(streams.data()), streams.size() * 8);
            char text[32];
            std::snprintf(text, sizeof text, "0x%016llxULL%s", static_cast<unsigned long long>(found),
                          mi + 1 < kModeCount ? ", " : "");
            printed += text;
            EXPECT_EQ(found, kExpected[si][mi]) << size.width << "x" << size.height << " " << m.format << " "
                                                << m.bitsPerPixel << "-bit korvi " << m.korvi;
        }
        printed += "},\n";
    }
    if (Printing())
        std::printf("%s", printed.c_str());
}

} // namespace
