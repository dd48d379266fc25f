// The JPEG decoder's output over a table of seeded streams (1x1 to 3400x1600, odd sizes, qualities
// 5 to 95, grey and every sampling of colour the placement takes, restart intervals, one scan per
// component, progressive) and decodings (whole, half, quarter, eighth and double scale, uneven
// scales, windows, grey and 24-bit output, palette output with dithering, brightness and contrast),
// against digests recorded from the decoder as it was built, on every stage level the processor
// offers. The streams come from libjpeg-turbo with its SIMD off and from the library's own
// encoders. PELLIX_PRINT_JPEG_DIGESTS=1 prints the digests found, in the table's form.
#include "Frame.h"
#include "JpegSimd.h"

#include "Digest.h"
#include "DigestPictures.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const bool kNoSimd = [] {
    setenv("JSIMD_FORCENONE", "1", 1);
    return true;
}();

struct Stream {
    int channels; // of the picture
    int h, v;     // sampling of the first component (libjpeg-turbo streams)
    int quality;
    int restart;      // MCUs per interval
    int kind;         // 0 one interleaved scan, 1 a scan per component, 2 progressive
    const char *ours; // the library's own format tag, or null for a libjpeg-turbo stream
};
const Stream kStreams[] = {
    {1, 1, 1, 75, 0, 0, nullptr}, {1, 1, 1, 5, 3, 0, nullptr},  {3, 1, 1, 95, 0, 0, nullptr},
    {3, 2, 1, 50, 0, 0, nullptr}, {3, 1, 2, 30, 0, 0, nullptr}, {3, 2, 2, 75, 0, 0, nullptr},
    {3, 4, 1, 75, 0, 0, nullptr}, {3, 2, 2, 90, 7, 0, nullptr}, {3, 2, 2, 75, 0, 1, nullptr},
    {3, 1, 1, 60, 0, 1, nullptr}, {3, 2, 2, 75, 0, 2, nullptr}, {1, 1, 1, 85, 0, 2, nullptr},
    {3, 2, 1, 40, 5, 2, nullptr}, {3, 1, 1, 75, 0, 0, "JPEG"},  {3, 1, 1, 75, 0, 0, "PROG"},
    {1, 1, 1, 75, 0, 0, "PROGG"}, {1, 1, 1, 75, 0, 0, "JPEGG"},
};
constexpr int kStreamCount = sizeof(kStreams) / sizeof(kStreams[0]);

struct Size {
    int width, height;
};
const Size kSizes[] = {{1, 1}, {7, 5}, {17, 9}, {33, 31}, {129, 71}, {333, 217}, {1700, 800}, {3400, 1600}};
constexpr int kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);

struct Options {
    int outputColor, scaleX, scaleY;
    int top, left, width, height;
    int quantize, colors;
    int16_t add, multiply;
};
const Options kOptions[] = {
    {3, 2048, 2048, 0, 0, 0, 0, 0, 0, 0, 0},  {3, 1024, 1024, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 512, 512, 0, 0, 0, 0, 0, 0, 0, 0},    {3, 256, 256, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 4096, 4096, 0, 0, 0, 0, 0, 0, 0, 0},  {1, 2048, 2048, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1024, 1024, 0, 0, 0, 0, 0, 0, 0, 0},  {4, 2048, 2048, 9, 13, 101, 57, 0, 0, 0, 0},
    {0, 1024, 1024, 0, 0, 0, 0, 1, 64, 0, 0}, {3, 2048, 2048, 0, 0, 0, 0, 0, 0, 20, 2300},
    {3, 1024, 2048, 3, 5, 0, 0, 0, 0, 0, 0},  {3, 1024, 1024, 17, 9, 40, 33, 0, 0, 0, 0},
};
constexpr int kOptionCount = sizeof(kOptions) / sizeof(kOptions[0]);

// Which sizes a stream is decoded at: the largest only for a few streams, the time being theirs.
bool Decoded(int stream, int size) {
    return kSizes[size].width < 3400 || stream == 0 || stream == 5 || stream == 10 || stream == 13;
}

Bytes Theirs(const Stream &st, const Size &size, const Bytes &pixels) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long bytes = 0;
    jpeg_mem_dest(&c, &out, &bytes);
    c.image_width = JDIMENSION(size.width);
    c.image_height = JDIMENSION(size.height);
    c.input_components = st.channels;
    c.in_color_space = st.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    c.dct_method = JDCT_IFAST;
    jpeg_set_quality(&c, st.quality, TRUE);
    if (st.channels == 3) {
        c.comp_info[0].h_samp_factor = st.h;
        c.comp_info[0].v_samp_factor = st.v;
        for (int i = 1; i < 3; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    c.restart_interval = unsigned(st.restart);
    std::vector<jpeg_scan_info> scans;
    if (st.kind == 2) {
        jpeg_simple_progression(&c);
    } else if (st.kind == 1) {
        for (int i = 0; i < c.num_components; ++i) {
            jpeg_scan_info s{};
            s.comps_in_scan = 1;
            s.component_index[0] = (i + 1) % c.num_components;
            s.Se = 63;
            scans.push_back(s);
        }
        c.scan_info = scans.data();
        c.num_scans = int(scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    const size_t line = size_t(size.width) * st.channels;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t *>(pixels.data()) + c.next_scanline * line;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes stream(out, out + bytes);
    std::free(out);
    return stream;
}

Bytes Ours(const Stream &st, const Size &size, const Bytes &pixels) {
    static const Bytes ramp = [] {
        Bytes g;
        for (int v = 0; v < 256; ++v)
            g.insert(g.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
        return g;
    }();
    Bytes out(pixels.size() * 2 + 65536);
    CompStruct r;
    funcInitCompStruct(&r);
    r.pbMemory = out.data();
    r.lMemorySize = int64_t(out.size());
    std::memcpy(r.szFormat, st.ours, std::strlen(st.ours) + 1);
    r.wWidth = uint16_t(size.width);
    r.wHeight = uint16_t(size.height);
    r.wBitsPerPixel = int16_t(st.channels == 3 ? 24 : 8);
    r.pbPalette = const_cast<uint8_t *>(ramp.data());
    r.wQuality = uint16_t(st.quality);
    r.wKorviLayout = uint16_t(std::strcmp(st.ours, "JPEGG") == 0);
    if (funcInitComp(&r) != 0)
        return {};
    const size_t line = size_t(size.width) * st.channels;
    for (int y = 0; y < size.height; y += 16)
        r.pfnWriteLines(0, y, size.width, std::min(y + 16, size.height), pixels.data() + y * line, &r);
    if (funcExitComp(&r) != 0)
        return {};
    out.resize(size_t(r.lPosition));
    return out;
}

// Everything pfnDisplay is handed: each band's place, then its bytes.
thread_local Bytes *tOut = nullptr;
thread_local int tBytesPerPixel = 1;
int Display(int x0, int y0, int x1, int y1, uint8_t *pixels, int) {
    brm_test::AppendBand(*tOut, x0, y0, x1, y1, pixels, size_t(x1 - x0) * (y1 - y0) * tBytesPerPixel);
    return 0;
}

// Into out, whose room is kept from one decoding to the next: the decoding's result and error, its
// bands and, for palette output, the palette.
void Decode(const Bytes &stream, const Options &o, Bytes &out) {
    out.clear();
    Bytes palette(768);
    DecompStruct r;
    funcInitDecompStruct(&r);
    r.iFile = -1;
    r.pbMemory = const_cast<uint8_t *>(stream.data());
    r.lInputSize = int64_t(stream.size());
    r.bOutputColor = uint8_t(o.outputColor);
    r.pbPalette = palette.data();
    r.wColors = int16_t(o.colors);
    const int init = funcInitDecomp(&r);
    out.push_back(uint8_t(init));
    if (init < 0) {
        out.push_back(uint8_t(funcImageError()));
        return;
    }
    r.wWinTop = uint16_t(o.top);
    r.wWinLeft = uint16_t(o.left);
    r.wWinWidth = uint16_t(o.width);
    r.wWinHeight = uint16_t(o.height);
    r.wScaleX = int16_t(o.scaleX);
    r.wScaleY = int16_t(o.scaleY);
    r.bOutputColor = uint8_t(o.outputColor);
    r.bQuantize = uint8_t(o.quantize);
    r.wColorAdd = o.add;
    r.wColorMultiply = o.multiply;
    r.pfnDisplay = Display;
    tOut = &out;
    tBytesPerPixel = o.outputColor == 3 || o.outputColor == 4 ? 3 : 1;
    const int result = funcDecomp(&r);
    tOut = nullptr;
    out.push_back(uint8_t(result));
    out.push_back(uint8_t(result < 0 ? funcImageError() : 0));
    if (o.outputColor == 0)
        out.insert(out.end(), palette.begin(), palette.end());
}

bool Printing() {
    const char *e = std::getenv("PELLIX_PRINT_JPEG_DIGESTS");
    return e != nullptr && *e == '1';
}

// Per stream and size, the digest of the decodings' digests over the options; 0 where not decoded.
const uint64_t kExpected[kStreamCount][kSizeCount] = {
    {0x9b3be41456f865bbULL, 0x4e8f8ac0c1af4de5ULL, 0x0ad107adaf67ea91ULL, 0x93e0bfcc0604a5e6ULL,
     0x8ada47ea59a5e00cULL, 0xa80a265845fad069ULL, 0x6444fafa34f784a1ULL, 0x47e5928b20ffe46cULL},
    {0xaa66337edae3d88eULL, 0x6130848815aa0bafULL, 0xd775982442c16379ULL, 0x80faf5b17a7c4698ULL,
     0x0a04373856074398ULL, 0x0ff34afb4c22546aULL, 0xec048193217a3f73ULL, 0x0000000000000000ULL},
    {0x30c29dcbf93db6ffULL, 0x2c4db64e12b7c692ULL, 0x144825559cbba68cULL, 0x96ae05b372350068ULL,
     0x019e29acb76647f9ULL, 0x12285fc0658a234dULL, 0x03844e4a478f2522ULL, 0x0000000000000000ULL},
    {0x8c75beee49138fd2ULL, 0xec05c77e7cc90697ULL, 0x51ce7177a692292eULL, 0xb5a9c2cb388d850dULL,
     0x95d43dcf4047b354ULL, 0xb878758197fea75aULL, 0x107221c9f10014acULL, 0x0000000000000000ULL},
    {0xa428f7df549b6d27ULL, 0x947f7e9e9a8a9707ULL, 0x7ddc28a50bc58948ULL, 0x9be3419c1c56cd05ULL,
     0x7a84244b2f33ed5fULL, 0x494134ea064eb056ULL, 0xba068134eccf2b20ULL, 0x0000000000000000ULL},
    {0xc108089fdc4ef629ULL, 0x9004bd57c60f2066ULL, 0x43a1f96c8ea1772cULL, 0x39cf8854862874fcULL,
     0xaac2f50eba5d896eULL, 0xa751a5095fee8ca9ULL, 0xafd142b0ca1a17ccULL, 0xb6e5fea4bdfaa7f0ULL},
    {0xcbc5d6df46ca405eULL, 0xf4f7edf92cf98282ULL, 0xdb0e3335d975e941ULL, 0xb0e083581f01f493ULL,
     0x7d764fd5fffdcb25ULL, 0x7817e31377a75251ULL, 0x34c24318757ff18bULL, 0x0000000000000000ULL},
    {0x2799a2dad4ac52afULL, 0x99ed98db4ff1f721ULL, 0xf00d2a4dec5d1bafULL, 0x955fbdd6c92ba06cULL,
     0x2b0c4696135b75a2ULL, 0xe9a8041e5b634a41ULL, 0x3c6e41cfe4e40dedULL, 0x0000000000000000ULL},
    {0xc108089fdc4ef629ULL, 0x2135998ce42bf1ceULL, 0x05bc0687d66405acULL, 0x8b9d911009d2a6bfULL,
     0x94070f3a2b418240ULL, 0x12f1f43f914813b1ULL, 0x2e08919e20e7ec35ULL, 0x0000000000000000ULL},
    {0x478f32e9205f78afULL, 0x0328e50c2c759243ULL, 0xe35f4cafcaea5825ULL, 0x2f3d02d599da8906ULL,
     0xc681de0cf1451f3aULL, 0xcbc3ac5979a9f0cfULL, 0x5ef51893a64f55e8ULL, 0x0000000000000000ULL},
    {0x3781d3e289573d34ULL, 0x250be4bcddd42984ULL, 0x10a0e8b2281199e5ULL, 0xa199311cf8260346ULL,
     0xfbf6fa2abf09fc94ULL, 0x6863fdc890ffaf08ULL, 0x08699e1ff1a988d2ULL, 0xda789a1dbc6f29d2ULL},
    {0x3ac2a2c47a84e610ULL, 0x37fcca589e62f110ULL, 0x0a0885824c16f703ULL, 0x965fb83844be6a83ULL,
     0x6ea03155c0656e73ULL, 0x4e31a7f9178e29cbULL, 0x539734a1af55e9d9ULL, 0x0000000000000000ULL},
    {0xac914d82a0829b11ULL, 0x24f8ecda41b6c5b6ULL, 0x8f91f13335a9ddb5ULL, 0x53fac361010629acULL,
     0xf3a449a58a714328ULL, 0xa0b5f8dc573ca8e4ULL, 0x59ed22da7180c4faULL, 0x0000000000000000ULL},
    {0x174fc6bc57a4ee4eULL, 0x27ea77423bd1e8f8ULL, 0x7131e806a564b930ULL, 0x34788c3571f2b052ULL,
     0x35bba1f02bbdcf00ULL, 0x3e37621b3fe3b961ULL, 0x2bc16e15b0a81beaULL, 0x8b5b35da7e01c91aULL},
    {0x90269f6f633501afULL, 0xd186f6525a82d4feULL, 0xf0fa7b8bffd7878bULL, 0xce76d04d9484ba9aULL,
     0x07be2c94664a62c4ULL, 0xb4aea7a901a1ee13ULL, 0xbf95a938bb6b1ea2ULL, 0x0000000000000000ULL},
    {0xba7b90f494a54b52ULL, 0x5206eea39ee93d6aULL, 0xd240ff56576413aeULL, 0x3174f60aec7cb3ccULL,
     0xea2f83809b3b132fULL, 0x4cc0a1f2d90da9b2ULL, 0x7fc750e7734a2e1bULL, 0x0000000000000000ULL},
    {0xfe4e59084530daafULL, 0x1a9040d79f74b19dULL, 0xa6ec5101846bf915ULL, 0x30dbf4259bebb393ULL,
     0x4e67084cbe5afcfcULL, 0xb32b0cb25c88dc9dULL, 0x4fd70a65d2d37a4bULL, 0x0000000000000000ULL},
};

class JpegDecodeDigests : public ::testing::Test {
protected:
    void TearDown() override { brm::jpeg::ForceStageLevel(-1); }
};

TEST_F(JpegDecodeDigests, OutputEqualsTheRecordedOneOnEveryStageLevel) {
    std::vector<int> levels;
    for (int level = 0; level <= 2; ++level)
        if (brm::jpeg::StageLevelOffered(level))
            levels.push_back(level);
    std::string printed;
    Bytes first, other; // the first level's decoding and another's
    for (int si = 0; si < kStreamCount; ++si) {
        const Stream &st = kStreams[si];
        printed += "    {";
        for (int zi = 0; zi < kSizeCount; ++zi) {
            const Size &size = kSizes[zi];
            uint64_t found = 0;
            if (Decoded(si, zi)) {
                const uint32_t seed = uint32_t(si * kSizeCount + zi + 1);
                const Bytes pixels = brm_test::DigestPicture(size.width, size.height, st.channels, seed);
                brm::jpeg::ForceStageLevel(-1);
                const Bytes stream = st.ours != nullptr ? Ours(st, size, pixels) : Theirs(st, size, pixels);
                ASSERT_GT(stream.size(), 100u) << si << " " << size.width << "x" << size.height;
                std::vector<uint64_t> decodings;
                for (int oi = 0; oi < kOptionCount; ++oi) {
                    for (const int level : levels) {
                        SCOPED_TRACE(testing::Message()
                                     << "stream " << si << " " << size.width << "x" << size.height
                                     << " options " << oi << " level " << level);
                        brm::jpeg::ForceStageLevel(level);
                        ASSERT_EQ(brm::jpeg::StageLevel(), level);
                        Bytes &out = level == levels.front() ? first : other;
                        Decode(stream, kOptions[oi], out);
                        if (level != levels.front()) {
                            ASSERT_TRUE(out == first) << "differs from the portable stages' output";
                        }
                    }
                    decodings.push_back(brm_test::DigestOf(first));
                }
                found = pellix::test::Digest(reinterpret_cast<const uint8_t *>(decodings.data()),
                                             decodings.size() * 8);
            }
            char text[32];
            std::snprintf(text, sizeof text, "0x%016llxULL%s", static_cast<unsigned long long>(found),
                          zi + 1 < kSizeCount ? ", " : "");
            printed += text;
            EXPECT_EQ(found, kExpected[si][zi]) << "stream " << si << " " << size.width << "x" << size.height;
        }
        printed += "},\n";
    }
    if (Printing())
        std::printf("%s", printed.c_str());
}

} // namespace
