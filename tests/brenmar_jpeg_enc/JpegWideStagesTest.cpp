// The grey encoder's two-block AVX2 stages against its portable ones, inside the library's
// objects: the same streams from seeded scenes, noise and full-swing patterns.
#include "JpegEnc.h"
#include "JpegSimd.h"
#include "JpegTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The grey palette, 0 to 255.
Bytes GreyRamp() {
    Bytes g;
    for (int v = 0; v < 256; ++v)
        g.insert(g.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
    return g;
}

Bytes Encode(const Bytes& pixels, int width, int height, int quality, int korvi) {
    static Bytes ramp = GreyRamp();
    Bytes out(pixels.size() * 2 + 65536);
    CompStruct r;
    funcInitCompStruct(&r);
    r.pbMemory = out.data();
    r.lMemorySize = int64_t(out.size());
    std::memcpy(r.szFormat, "JPEGG", 6);
    r.wWidth = uint16_t(width);
    r.wHeight = uint16_t(height);
    r.wBitsPerPixel = 8;
    r.pbPalette = ramp.data();
    r.wQuality = uint16_t(quality);
    r.wKorviLayout = uint16_t(korvi);
    EXPECT_EQ(funcInitComp(&r), 0);
    for (int y = 0; y < height; y += 11)
        EXPECT_EQ(r.pfnWriteLines(0, y, width, std::min(y + 11, height), pixels.data() + size_t(y) * width, &r), 0);
    EXPECT_EQ(funcExitComp(&r), 0);
    out.resize(size_t(r.lPosition));
    return out;
}

// Kinds of picture: 0 paper with strokes, 1 uniform noise, 2 a 0/255 checkerboard of 1-pixel cells,
// 3 0/255 stripes one block wide, 4 flat black, 5 flat white.
Bytes Picture(int kind, int width, int height, uint32_t seed) {
    Bytes p(size_t(width) * height);
    uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            int v = 0;
            switch (kind) {
            case 0: v = (y / 5) % 4 == 1 && (x / 3) % 6 < 4 ? 30 + int(s % 25) : 215 + int(s % 21); break;
            case 1: v = int(s & 0xFF); break;
            case 2: v = (x + y) & 1 ? 255 : 0; break;
            case 3: v = (x / 8 + y / 8) & 1 ? 255 : 0; break;
            case 4: v = 0; break;
            default: v = 255; break;
            }
            p[size_t(y) * width + x] = uint8_t(v);
        }
    return p;
}

class WideStages : public ::testing::Test {
protected:
    void TearDown() override { brm::jpeg::SetWideStages(true); }
};

TEST_F(WideStages, GreyStreamsEqualThePortableStages) {
    if (!brm::jpeg::HasAvx2())
        GTEST_SKIP() << "no AVX2";
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1, 1}, {8, 8}, {9, 8}, {16, 16}, {17, 15}, {23, 41}, {333, 217}, {850, 400}, {1699, 97}};
    uint32_t seed = 1;
    for (const Size& size : sizes)
        for (int kind = 0; kind < 6; ++kind)
            for (const int quality : {5, 50, 75, 95})
                for (const int korvi : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " kind " << kind << " q"
                                                    << quality << " korvi " << korvi);
                    const Bytes pixels = Picture(kind, size.width, size.height, ++seed);
                    brm::jpeg::SetWideStages(true);
                    ASSERT_TRUE(brm::jpeg::WideStages());
                    const Bytes wide = Encode(pixels, size.width, size.height, quality, korvi);
                    brm::jpeg::SetWideStages(false);
                    const Bytes portable = Encode(pixels, size.width, size.height, quality, korvi);
                    ASSERT_GT(wide.size(), 100u);
                    ASSERT_TRUE(wide == portable);
                }
}

// ---- Tables given without the baseline limit ----

// A baseline stream written step by step, as a caller of the encoder's routines sets its own
// tables (entries up to 32767): grey from a grey ramp palette or 4:2:0 colour from RGB.
Bytes EncodeWithTables(const Bytes& pixels, int width, int height, bool colour, const int32_t* luma,
                       const int32_t* chroma) {
    static Bytes ramp = GreyRamp();
    Bytes out(pixels.size() * 4 + 65536);
    CompStruct r;
    funcInitCompStruct(&r);
    r.pbMemory = out.data();
    r.lMemorySize = int64_t(out.size());
    std::memcpy(r.szFormat, "JPEG", 5);
    r.wWidth = uint16_t(width);
    r.wHeight = uint16_t(height);
    r.wBitsPerPixel = colour ? 24 : 8;
    r.pbPalette = ramp.data();
    r.bColorSpace = colour ? 0 : 1;
    r.pbBuffer = static_cast<uint8_t*>(std::malloc(brm::jpeg::kOutputBufferBytes));
    r.wBufferSize = brm::jpeg::kOutputChunk;
    bool ok = r.pbBuffer != nullptr && funcSeekCompFile(&r, 0, 0) == 0 && funcInitJPEGWriteDCTComp(&r) == 0 &&
              funcJPEGSetDefaults(&r) == 0 && funcInitQuantizationTable(&r, 0, luma, 100, 0) == 0 &&
              (!colour || funcInitQuantizationTable(&r, 1, chroma, 100, 0) == 0) &&
              funcJPEGWriteBaseLine(&r, 0) == 0 && funcInitJPEGCompMCU(&r) == 0 &&
              funcInitJPEGBaselineMemory(&r) == 0 && funcInitColorConversion(&r) == 0 &&
              brm::jpeg::As<JpegRecordFn>(r.pfnInitColor)(&r) == 0 && funcInitDownSample(&r) == 0;
    for (int ci = 0; ok && ci < r.bFrameComponents; ++ci) {
        r.pfnFdct[ci] = brm::jpeg::Fn(funcJPEGFDCTFast);
        ok = funcInitFDCTQuant(&r, brm::jpeg::Component(&r, ci)) == 0;
    }
    ok = ok && funcInitHuffmanEncoder(&r) == 0;
    EXPECT_TRUE(ok);
    if (!ok)
        return {};
    r.bStreamOpen = 1;
    const size_t line = size_t(width) * (colour ? 3 : 1);
    for (int y = 0; y < height; y += 7)
        EXPECT_EQ(funcWriteJPEGBitsD(0, y, width, std::min(y + 7, height), pixels.data() + y * line, &r), 0);
    EXPECT_EQ(funcExitJPEGComp(&r), 0);
    out.resize(size_t(r.lPosition));
    return out;
}

struct Coefficients {
    int components = 0;
    int blocksWide[3] = {}, blocksHigh[3] = {};
    std::vector<int16_t> block[3]; // 64 natural-order entries a block, raster order
    int32_t table[3][64] = {};      // the table each component's stream declares, natural order
};

struct ReadError {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// The stream's quantised coefficients and declared tables, as libjpeg-turbo reads them.
bool ReadCoefficients(const Bytes& data, Coefficients* out) {
    jpeg_decompress_struct cinfo{};
    ReadError err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<ReadError*>(c->err)->jump, 1); };
    err.base.output_message = [](j_common_ptr) {};
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    out->components = cinfo.num_components;
    for (int ci = 0; ci < cinfo.num_components && ci < 3; ++ci) {
        const jpeg_component_info& c = cinfo.comp_info[ci];
        out->blocksWide[ci] = int(c.width_in_blocks);
        out->blocksHigh[ci] = int(c.height_in_blocks);
        for (int k = 0; k < 64; ++k)
            out->table[ci][k] = c.quant_table->quantval[k];
        for (JDIMENSION by = 0; by < c.height_in_blocks; ++by) {
            JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[ci],
                                                               by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < c.width_in_blocks; ++bx)
                out->block[ci].insert(out->block[ci].end(), row[0][bx], row[0][bx] + 64);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return err.base.num_warnings == 0;
}

// (|v| + d / 2) / d with the sign of v, in 64 bits, d the AAN-scaled entry of a declared table.
int16_t TrueQuotient(int v, int64_t entry, int k) {
    int64_t d = (int64_t(brm::jpeg::kAanScales[k]) * entry + 1024) >> 11;
    d = d < 1 ? 1 : d;
    const int64_t q = ((v < 0 ? -v : v) + d / 2) / d;
    return int16_t(v < 0 ? -q : q);
}

// Tables with entries from 1 to 32767: their AAN-scaled divisors span 1 to past 2^18, with some in
// each of the ranges below 16384, below 32768, below 65536 and beyond, where 16 bits wrap round.
std::vector<int32_t> WideTable(int seed) {
    static const int32_t kEntries[16] = {1,    4,    14,   60,   255,   900,   1500,  2100,
                                         2200, 4300, 5900, 6000, 11000, 17000, 24000, 32767};
    std::vector<int32_t> t(64);
    for (int k = 0; k < 64; ++k)
        t[size_t(k)] = kEntries[(k * 7 + seed) % 16];
    return t;
}

class WideTables : public ::testing::Test {
protected:
    void TearDown() override { brm::jpeg::ForceStageLevel(-1); }
};

// The coefficients written are the quotients by the tables the stream declares, on every stage
// level, and every level writes the same stream.
TEST_F(WideTables, CoefficientsAreTheDeclaredTablesQuotientsOnEveryStageLevel) {
    struct Case {
        bool colour;
        int kind, width, height;
    };
    // Noise and full-swing cells make large coefficients; 72 wide leaves a grey row an odd block.
    const Case cases[] = {{false, 1, 72, 40}, {false, 2, 64, 32}, {false, 3, 72, 24}, {false, 0, 136, 48},
                          {true, 1, 80, 48},  {true, 2, 48, 32},  {true, 3, 64, 48}};
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.colour ? "colour" : "grey") << " kind " << c.kind << " " << c.width
                                        << "x" << c.height);
        ++seed;
        const std::vector<int32_t> luma = WideTable(seed), chroma = WideTable(seed + 5);
        Bytes pixels;
        if (c.colour) {
            // Each channel its own picture of the kind, so the chroma planes carry detail too.
            const Bytes planes[3] = {Picture(c.kind, c.width, c.height, 11u * seed),
                                     Picture(c.kind == 1 ? 1 : 3 - c.kind % 2, c.width, c.height, 11u * seed + 1),
                                     Picture(1, c.width, c.height, 11u * seed + 2)};
            for (size_t i = 0; i < planes[0].size(); ++i)
                pixels.insert(pixels.end(), {planes[0][i], planes[1][i], planes[2][i]});
        } else {
            pixels = Picture(c.kind, c.width, c.height, 11u * seed);
        }

        // The reference: the library's portable cutting and transform, then 64-bit quotients.
        brm::jpeg::ForceStageLevel(0);
        Bytes y(pixels.size()), cb(pixels.size()), cr(pixels.size());
        if (c.colour)
            funcConvertRGBToYCbCr(nullptr, pixels.data(), y.data(), cb.data(), cr.data(), c.height, c.width, 0, 0);
        else
            y = pixels;
        const uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};

        Bytes first;
        for (int level = 0; level <= 2; ++level) {
            if (!brm::jpeg::StageLevelOffered(level))
                continue;
            SCOPED_TRACE(testing::Message() << "stage level " << level);
            brm::jpeg::ForceStageLevel(level);
            const Bytes stream = EncodeWithTables(pixels, c.width, c.height, c.colour, luma.data(), chroma.data());
            if (level == 0)
                first = stream;
            else
                EXPECT_TRUE(stream == first) << "the stream differs from the portable stages' one";
            Coefficients got;
            ASSERT_TRUE(ReadCoefficients(stream, &got));
            ASSERT_EQ(got.components, c.colour ? 3 : 1);
            brm::jpeg::ForceStageLevel(0);
            int wrong = 0, nonZero = 0;
            for (int ci = 0; ci < got.components; ++ci) {
                const std::vector<int32_t>& given = ci == 0 ? luma : chroma;
                for (int k = 0; k < 64; ++k)
                    ASSERT_EQ(got.table[ci][k], given[size_t(k)]) << "component " << ci << " entry " << k;
                const int factor = ci == 0 || !c.colour ? 1 : 2;
                ASSERT_EQ(got.blocksWide[ci], c.width / (8 * factor));
                ASSERT_EQ(got.blocksHigh[ci], c.height / (8 * factor));
                for (int by = 0; by < got.blocksHigh[ci]; ++by)
                    for (int bx = 0; bx < got.blocksWide[ci]; ++bx) {
                        int16_t block[64];
                        const int64_t origin = int64_t(8 * factor * by) * c.width + 8 * factor * bx;
                        if (factor == 1)
                            funcDownSampleH1V1(nullptr, planes[ci], block, c.width, origin, 1, 1);
                        else
                            funcDownSampleH2V2(nullptr, planes[ci], block, c.width, origin, 1, 1);
                        funcJPEGFDCTFast(nullptr, block);
                        const int16_t* written = got.block[ci].data() + 64 * (size_t(by) * got.blocksWide[ci] + bx);
                        for (int k = 0; k < 64; ++k) {
                            const int16_t want = TrueQuotient(block[k], got.table[ci][k], k);
                            nonZero += want != 0;
                            if (written[k] != want && ++wrong <= 5)
                                ADD_FAILURE() << "component " << ci << " block " << bx << "," << by << " entry " << k
                                              << " (table " << got.table[ci][k] << "): " << written[k] << ", not "
                                              << want;
                        }
                    }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(nonZero, 0);
        }
    }
}

} // namespace
