// Raw scan data to pages through the real libPixvoMRT4.so: 12-bit duplex and line-order colour rows
// the test packs itself, and JPEG strips (header height 0, height given by the record) against
// TurboJPEG's own decoding of the same stream; the exported JPEG routines' failures and texts.
#include "PixvoKorrin/JpegDecompress.h"
#include "PixvoKorrin/PixvoMRT4.h"
#include "RawPacking.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <turbojpeg.h>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

Mrl::tagIMAGEINFO desc(long width, long height, long bps, long spp, unsigned long order) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = width;
    d.lHeight = height;
    d.lBps = bps;
    d.lSpp = spp;
    d.ulRGBOrder = order;
    d.lXResolution = d.lYResolution = 300;
    return d;
}

// A page with structure at every scale: gradients, a grid and a few sharp marks.
std::vector<unsigned char> scene(long width, long height, long spp) {
    std::vector<unsigned char> p(static_cast<size_t>(width * height * spp));
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            for (long c = 0; c < spp; ++c) {
                double v = 128 + 90 * std::sin((x + 3 * c) * 0.07) * std::cos(y * 0.05);
                if ((x / 9 + y / 7) % 5 == 0)
                    v = 20 + 30 * c;
                p[static_cast<size_t>((y * width + x) * spp + c)] = static_cast<unsigned char>(v);
            }
    return p;
}

std::vector<unsigned char> compress(const std::vector<unsigned char>& pixels, long width, long height, long spp) {
    tjhandle coder = tjInitCompress();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(coder, pixels.data(), int(width), 0, int(height), spp == 3 ? TJPF_RGB : TJPF_GRAY, &bytes,
                          &size, spp == 3 ? TJSAMP_420 : TJSAMP_GRAY, 85, 0),
              0);
    std::vector<unsigned char> out(bytes, bytes + size);
    tjFree(bytes);
    tjDestroy(coder);
    return out;
}

std::vector<unsigned char> turboDecode(const std::vector<unsigned char>& stream, long width, long height, long spp) {
    tjhandle decoder = tjInitDecompress();
    std::vector<unsigned char> out(static_cast<size_t>(width * height * spp));
    EXPECT_EQ(tjDecompress2(decoder, stream.data(), stream.size(), out.data(), int(width), 0, int(height),
                            spp == 3 ? TJPF_RGB : TJPF_GRAY, 0),
              0);
    tjDestroy(decoder);
    return out;
}

// The frame header's height set to 0, as a scanner writes it before it knows the length.
void zeroHeight(std::vector<unsigned char>& stream) {
    for (size_t p = 2; p + 8 < stream.size();) {
        const unsigned char m = stream[p + 1];
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            stream[p + 5] = stream[p + 6] = 0;
            return;
        }
        p += 2 + (size_t(stream[p + 2]) << 8 | stream[p + 3]);
    }
    FAIL() << "no frame header";
}

// The stream cut into byte strips in the chain's JPEG layout.
std::vector<CImg> byteStrips(const std::vector<unsigned char>& stream, long width, long spp, size_t pieces) {
    std::vector<CImg> strips(pieces);
    const size_t step = stream.size() / pieces;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t from = i * step, to = i + 1 == pieces ? stream.size() : from + step;
        EXPECT_TRUE(strips[i].createJpg(width, 8, spp, 300, 300, to - from));
        std::memcpy(strips[i].getImage(), stream.data() + from, to - from);
    }
    return strips;
}

struct Mrt4RawChain : ::testing::Test {
    TempDir dir;
    std::string log = dir.file("Pixvo.log");
    void* chain = nullptr;
    void SetUp() override {
        ::setenv("PELLIX_MORROW_DEBUG_DIR", dir.path().c_str(), 1);
        writeWhole(log, "");
        chain = createPixvo();
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override {
        deletePixvo(chain);
        ::unsetenv("PELLIX_MORROW_DEBUG_DIR");
    }
    bool logged(const std::string& text) { return readWhole(log).find(text) != std::string::npos; }

    // Runs the strips as first, middles and last; the result of the last call (or the first failure).
    int simplexStrips(std::vector<CImg>& strips, CImg& out, tagFILTERSIMPLEXINFO& r) {
        for (size_t i = 0; i < strips.size(); ++i) {
            const int result = i == 0                    ? FilterSimplexFirst(chain, out, strips[i], &r)
                               : i + 1 == strips.size() ? FilterSimplexLast(chain, out, strips[i], &r)
                                                        : FilterSimplexMiddle(chain, out, strips[i], &r);
            if (result != 0 || i + 1 == strips.size())
                return result;
        }
        return -1;
    }
};

} // namespace

TEST_F(Mrt4RawChain, TwelveBitDuplexRowsStopAtTheResolutionConversionAsSixteenBitPages) {
    // The chain collects and widens the rows, and its resolution conversion takes 8-bit pages only:
    // without shading, which brings the samples to 8 bits, a 16-bit page is refused (the collection
    // itself is shown sample for sample by the step tests, and through shading by the road tests).
    const long side = 300, height = 16;
    tagFILTERDUPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = desc(side, height, 12, 1, Mrl::PLANE_ORDER);
    r.outputInfo = desc(side, height, 16, 1, Mrl::PLANE_ORDER);
    r.normal[0].ulSize = r.normal[1].ulSize = 168;
    r.special[0].ulSize = r.special[1].ulSize = 104;
    std::vector<std::vector<unsigned char>> rows;
    for (long k = 0; k < height; ++k)
        rows.push_back(rawtest::pack12(
            rawtest::interleave(rawtest::randomSamples(side, unsigned(k)), rawtest::randomSamples(side, unsigned(1000 + k)))));
    CImg page;
    ASSERT_TRUE(page.createImg(0, 0, 2 * side, height, long(rows[0].size()), 12, 1, Mrl::PLANE_ORDER, 300, 300));
    for (long k = 0; k < height; ++k)
        std::memcpy(page.getImage() + k * page.getSync(), rows[k].data(), rows[k].size());
    CImg front, back;
    EXPECT_EQ(FilterDuplex(chain, front, back, page, &r), 2);
}

TEST_F(Mrt4RawChain, TwelveBitLineOrderColourStopsAtTheResolutionConversionAsASixteenBitPage) {
    // As above for a simplex page of line-order colour.
    const long width = 50, height = 12;
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = desc(width, height, 12, 3, Mrl::PLANE_ORDER);
    r.outputInfo = desc(width, height, 16, 3, Mrl::PIXEL_ORDER);
    r.normal.ulSize = 168;
    r.special.ulSize = 104;
    CImg page;
    ASSERT_TRUE(page.createImg(width, height, 12, 3, Mrl::PLANE_ORDER, 300, 300));
    for (long k = 0; k < 3 * height; ++k) {
        const auto packed = rawtest::pack12(rawtest::randomSamples(width, unsigned(77 + k)));
        std::memcpy(page.getImage() + k * page.getSync(), packed.data(), packed.size());
    }
    CImg out;
    EXPECT_EQ(FilterSimplex(chain, out, page, &r), 2);
}

TEST_F(Mrt4RawChain, JpegStripsWithTheHeightInTheRecordDecodeAsTurboJpegDoes) {
    struct Case {
        long width, height, spp;
        bool zero;
        size_t pieces;
    } cases[] = {{203, 157, 3, true, 5}, {160, 120, 1, true, 3}, {97, 64, 3, false, 1}, {64, 48, 1, false, 2}};
    for (const auto& c : cases) {
        const auto pixels = scene(c.width, c.height, c.spp);
        auto stream = compress(pixels, c.width, c.height, c.spp);
        const auto expected = turboDecode(stream, c.width, c.height, c.spp);
        if (c.zero)
            zeroHeight(stream);
        tagFILTERSIMPLEXINFO r{};
        r.ulSize = sizeof r;
        r.scanInfo = desc(c.width, c.height, 8, c.spp, Mrl::JPEG_STREAM);
        r.outputInfo = desc(c.width, c.height, 8, c.spp, Mrl::PIXEL_ORDER);
        r.normal.ulSize = 168;
        r.special.ulSize = 104;
        auto strips = byteStrips(stream, c.width, c.spp, c.pieces);
        CImg out;
        const int result = c.pieces == 1 ? FilterSimplex(chain, out, strips[0], &r) : simplexStrips(strips, out, r);
        ASSERT_EQ(result, 0) << c.width;
        ASSERT_EQ(out.getWidth(), c.width);
        ASSERT_EQ(out.getHeight(), c.height);
        ASSERT_EQ(out.getSpp(), c.spp);
        ASSERT_EQ(out.getSync(), c.width * c.spp);
        EXPECT_EQ(std::memcmp(out.getImage(), expected.data(), expected.size()), 0) << c.width;
    }
}

TEST_F(Mrt4RawChain, DuplexJpegPagesDecodeEachSideAndAStreamEndingEarlyFails) {
    const long width = 120, height = 90;
    const auto a = scene(width, height, 3), bpix = scene(height, width, 3);
    const auto fs = compress(a, width, height, 3), bs = compress(bpix, width, height, 3);
    tagFILTERDUPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = desc(width, height, 8, 3, Mrl::JPEG_STREAM);
    r.outputInfo = desc(width, height, 8, 3, Mrl::PIXEL_ORDER);
    r.normal[0].ulSize = r.normal[1].ulSize = 168;
    r.special[0].ulSize = r.special[1].ulSize = 104;
    auto front = byteStrips(fs, width, 3, 1), back = byteStrips(bs, width, 3, 1);
    CImg f, b;
    // (the two-stream form belongs to the library's own chain)
    ASSERT_EQ(FilterDuplex(f, b, front[0], back[0], &r), 0);
    EXPECT_EQ(std::memcmp(f.getImage(), turboDecode(fs, width, height, 3).data(), f.getImageSize()), 0);
    EXPECT_EQ(std::memcmp(b.getImage(), turboDecode(bs, width, height, 3).data(), b.getImageSize()), 0);

    // Cut inside the scan data, or asked for more lines than it holds: a failure, not a short page.
    for (bool cut : {true, false}) {
        auto stream = fs;
        if (cut)
            stream.resize(stream.size() * 2 / 3);
        tagFILTERSIMPLEXINFO s{};
        s.ulSize = sizeof s;
        s.scanInfo = desc(width, cut ? height : height + 40, 8, 3, Mrl::JPEG_STREAM);
        s.outputInfo = desc(width, height, 8, 3, Mrl::PIXEL_ORDER);
        s.normal.ulSize = 168;
        s.special.ulSize = 104;
        auto strips = byteStrips(stream, width, 3, 1);
        CImg out;
        EXPECT_EQ(FilterSimplex(chain, out, strips[0], &s), 2) << cut;
        EXPECT_TRUE(out.isNull());
        EXPECT_TRUE(logged("DecompressJpeg decompressFromJpegFile() 'Corrupt JPEG data: premature end of data segment'") ||
                    logged("DecompressJpeg decompressFromJpegFile() 'Premature end of JPEG file'"))
            << readWhole(log);
        writeWhole(log, "");
    }
}

TEST(Mrt4JpegRoutines, FailuresAnswerMinusOneWithTheDecodersTextOnTheirOwnThread) {
    // Not a JPEG stream, and a header height of 0 without a height to put in.
    auto failWith = [](const std::vector<unsigned char>& data, long height) {
        jpeg_decompress_struct cinfo;
        std::memset(&cinfo, 0, sizeof cinfo);
        jpeg_error_mgr err;
        jmp_buf jump;
        createDecompErrorMgr(&cinfo, &err, &jump);
        const int r = initJpegDecompress(&cinfo, data.data(), data.size(), height);
        return std::make_pair(r, std::string(getDcmpLastErrorMsg()));
    };
    const std::vector<unsigned char> junk = {0x12, 0x34, 0x56, 0x78, 0x9A};
    auto stream = compress(scene(40, 30, 1), 40, 30, 1);
    zeroHeight(stream);
    EXPECT_EQ(failWith(junk, -1), std::make_pair(-1, std::string("Not a JPEG file: starts with 0x12 0x34")));
    EXPECT_EQ(failWith(stream, -1), std::make_pair(-1, std::string("Empty JPEG image (DNL not supported)")));

    std::string other;
    std::thread([&] { other = failWith(junk, 10).second; }).join();
    EXPECT_EQ(other, "Not a JPEG file: starts with 0x12 0x34");
    EXPECT_EQ(std::string(getDcmpLastErrorMsg()), "Empty JPEG image (DNL not supported)");

    // With a height the zero header is patched in a copy: exactly the lines asked for, the caller's
    // stream untouched.
    const auto before = stream;
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    jpeg_error_mgr err;
    jmp_buf jump;
    createDecompErrorMgr(&cinfo, &err, &jump);
    ASSERT_EQ(initJpegDecompress(&cinfo, stream.data(), stream.size(), 20), 0);
    EXPECT_EQ(cinfo.output_height, 20u);
    std::vector<unsigned char> lines(40 * 20);
    ASSERT_EQ(decompressFromJpegFile(&cinfo, 40, 20, lines.data()), 0);
    EXPECT_EQ(cinfo.output_scanline, 20u);
    EXPECT_EQ(termJpegDecompress(&cinfo), 0);
    EXPECT_EQ(stream, before);
}
