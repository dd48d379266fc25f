// The chain's fast paths give the bytes of plain per-sample forms: the vector line-order shading of
// 16-bit samples against the plain kernel, and box averaging (blocks of one size, of one or two
// pixels, of any size, counts past the exact-reciprocal range, and colour thirds reduced from each
// group's last line) against per-pixel means taken from the spread tables, whole pages, line by line
// and in strips, the vector colour to grey over every colour, bilinear colour rotation against the
// grey rotation of each channel, the outline's column profile, edge vectors and traced outline in
// blocks and spans against the plain per-sample and per-column forms, two-sided raw strips collected where they lie against the joined page, and the outline's
// masks and the shading's corrections made from the collected lines as they come against the
// profile and the corrected pages of the collected pages, and reductions given line by line
// against the whole page's.
#include "MrlIp/RotateImage.h"
#include "PixvoKorrin/CollectArrayForDuplex.h"
#include "PixvoKorrin/CollectArrayForJpeg.h"
#include "PixvoKorrin/ColorToGray.h"
#include "PixvoKorrin/DetectOutlineDuplex.h"
#include "PixvoKorrin/Mocr.h"
#include "PixvoKorrin/ResolutionConvert.h"
#include "PixvoKorrin/Shading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

TEST(LineOrderShading16, VectorFormGivesThePlainBytes) {
    std::mt19937 random(11);
    for (long width : {1L, 7L, 8L, 9L, 15L, 16L, 17L, 18L, 24L, 25L, 31L, 32L, 33L, 34L, 47L, 48L, 49L, 50L, 63L, 64L,
                       65L, 66L, 81L, 97L, 1003L, 1950L}) {
        std::vector<uint16_t> in(3 * width), w(3 * width), b(width);
        for (auto& v : in)
            v = uint16_t(random());
        for (auto& v : w)
            v = uint16_t(random());
        for (auto& v : b)
            v = uint16_t(random() % 5000);
        const uint16_t* gains[3] = {w.data(), w.data() + width, w.data() + 2 * width};
        for (const long cut : {0L, 1L, width / 3}) {
            const long limit[3] = {width, width - cut, width - cut / 2};
            std::vector<uint8_t> plain(3 * width, 9), vector(3 * width, 9), wide(3 * width, 9);
            ShadingLine::plane16(in.data(), width, plain.data(), gains, b.data(), limit, false);
            ShadingLine::plane16(in.data(), width, vector.data(), gains, b.data(), limit, true, false);
            ShadingLine::plane16(in.data(), width, wide.data(), gains, b.data(), limit, true, true);
            EXPECT_EQ(plain, vector) << width << " " << cut;
            EXPECT_EQ(plain, wide) << width << " " << cut << (ShadingLine::wideAvailable() ? " AVX2" : "");
        }
    }
}

// Per-pixel means of a reduced page from the spread tables: an input element with a non-zero entry
// closes the block of the next output element.
std::vector<uint8_t> referenceMeans(const std::vector<uint8_t>& page, long inW, long inH, long outW, long outH,
                                    long spp) {
    auto blocks = [](long out, long in) {
        std::vector<int64_t> table(static_cast<size_t>(in));
        CResolutionConvertNormal::makeSpreadCountTable(table.data(), out, in);
        std::vector<long> ends{0};
        for (long i = 0; i < in; ++i)
            if (table[size_t(i)] != 0)
                ends.push_back(i + 1);
        return ends;
    };
    const auto xs = blocks(outW, inW), ys = blocks(outH, inH);
    std::vector<uint8_t> out;
    for (size_t r = 0; r + 1 < ys.size() && long(r) < outH; ++r)
        for (size_t j = 0; j + 1 < xs.size() && long(j) < outW; ++j)
            for (long c = 0; c < spp; ++c) {
                int64_t sum = 0, count = 0;
                for (long y = ys[r]; y < ys[r + 1]; ++y)
                    for (long x = xs[j]; x < xs[j + 1]; ++x, ++count)
                        sum += page[size_t((y * inW + x) * spp + c)];
                out.push_back(uint8_t(sum / count));
            }
    return out;
}

std::vector<uint8_t> bytes(const CImg& page) {
    std::vector<uint8_t> out;
    const long row = page.getWidth() * page.getSpp();
    for (long y = 0; y < page.getHeight(); ++y)
        out.insert(out.end(), page.getImage() + y * page.getSync(), page.getImage() + y * page.getSync() + row);
    return out;
}

CImg makePage(const std::vector<uint8_t>& pixels, long width, long height, long spp) {
    CImg page;
    page.createImg(width, height, 8, spp, Mrl::PIXEL_ORDER, 300, 300);
    for (long y = 0; y < height; ++y)
        std::memcpy(page.getImage() + y * page.getSync(), pixels.data() + y * width * spp, size_t(width * spp));
    return page;
}

TEST(BoxAveraging, EveryKindOfBlockGivesThePerPixelMeans) {
    struct Case {
        long inW, inH, outW, outH;
    } cases[] = {
        {1950, 40, 1300, 26}, // 300 to 200 dpi: blocks of one and two pixels
        {603, 12, 402, 8},    // the same by turns from the first pixel to the last
        {33, 7, 22, 5},
        {100, 30, 50, 15},    // blocks of two
        {301, 31, 100, 10},   // blocks of three and four
        {1000, 20, 7, 3},     // large blocks
        {17, 9, 16, 8},       // nearly all single pixels
        {3, 3, 2, 2},
        {5000, 12, 1, 1},     // one block of 60000 samples: past the exact reciprocals
        {90, 100, 1, 1},      // 9000 samples in one block
    };
    std::mt19937 random(5);
    for (const Case& k : cases)
        for (long spp : {1L, 3L}) {
            std::vector<uint8_t> pixels(size_t(k.inW * k.inH * spp));
            for (auto& v : pixels)
                v = uint8_t(random() % 4 == 0 ? 255 : random());
            const auto expected = referenceMeans(pixels, k.inW, k.inH, k.outW, k.outH, spp);
            tagRESOLUTIONCONVERTINFO r{72, k.outW, k.outH, 200, 200, k.inW, k.inH, 300, 300};
            CImg whole = makePage(pixels, k.inW, k.inH, spp);
            CResolutionConvertNormal step;
            ASSERT_EQ(step.setInfo(whole, &r), 0);
            ASSERT_EQ(step.IP(whole), 0);
            ASSERT_EQ(whole.getWidth(), k.outW);
            ASSERT_EQ(whole.getHeight(), k.outH);
            EXPECT_EQ(bytes(whole), expected) << k.inW << " to " << k.outW << ", " << spp;
            // In strips of one line, then of random heights: the lines of the strips joined.
            for (int cutting = 0; cutting < 2; ++cutting) {
                CResolutionConvertNormal strips;
                std::vector<uint8_t> joined;
                for (long y = 0; y < k.inH;) {
                    const long rows = cutting == 0 ? 1 : std::min<long>(k.inH - y, 1 + long(random() % 7));
                    std::vector<uint8_t> part(pixels.begin() + y * k.inW * spp,
                                              pixels.begin() + (y + rows) * k.inW * spp);
                    CImg strip = makePage(part, k.inW, rows, spp);
                    const bool first = y == 0, last = y + rows == k.inH;
                    ASSERT_EQ(first ? strips.setInfoFirst(strip, &r) : last ? strips.setInfoLast(strip, &r)
                                                                            : strips.setInfoMiddle(strip, &r),
                              0);
                    ASSERT_EQ(first ? strips.IPFirst(strip) : last ? strips.IPLast(strip) : strips.IPMiddle(strip), 0);
                    if (strip.getYResolution() == 200) {
                        const auto b = bytes(strip);
                        joined.insert(joined.end(), b.begin(), b.end());
                    }
                    y += rows;
                }
                EXPECT_EQ(joined, expected) << k.inW << " to " << k.outW << ", " << spp << " in strips " << cutting;
            }
        }
}

// Colour lines from 300 to 200 dpi across (blocks of one and two pixels by turns): the last line of
// each group is reduced from the columns and the line together, and the plain forms, the whole page
// and the page given line by line all give the per-pixel means, for groups of one and two lines,
// of four, and of three (whose sums are no power of two).
TEST(BoxAveraging, ThirdsFromTheLastLineOfEachGroupGiveThePerPixelMeans) {
    struct Case {
        long inH, outH;
    } heights[] = {{3, 2}, {7, 5}, {31, 21}, {40, 10}, {30, 10}, {2, 1}};
    std::mt19937 random(11);
    for (long inW : {97L, 150L, 151L, 299L, 302L, 603L, 1000L, 1650L, 1953L})
        for (const Case& k : heights) {
            const long outW = 2 * inW / 3;
            std::vector<uint8_t> pixels(size_t(inW * k.inH * 3));
            for (auto& v : pixels)
                v = uint8_t(random() % 4 == 0 ? 255 : random());
            const auto expected = referenceMeans(pixels, inW, k.inH, outW, k.outH, 3);
            const std::string what = std::to_string(inW) + " x " + std::to_string(k.inH) + " to " +
                                     std::to_string(outW) + " x " + std::to_string(k.outH);
            tagRESOLUTIONCONVERTINFO r{72, outW, k.outH, 200, 200, inW, k.inH, 300, 300};
            for (bool plain : {false, true}) {
                CImg whole = makePage(pixels, inW, k.inH, 3);
                CResolutionConvertNormal step;
                step.setPlainForms(plain);
                ASSERT_EQ(step.setInfo(whole, &r), 0) << what;
                ASSERT_EQ(step.IP(whole), 0) << what;
                EXPECT_EQ(bytes(whole), expected) << what << (plain ? " plain" : "");
                CImg page = makePage(pixels, inW, k.inH, 3), reduced;
                CResolutionConvertNormal lines;
                lines.setPlainForms(plain);
                ASSERT_EQ(lines.setInfo(page, &r), 0) << what;
                ASSERT_EQ(lines.beginLines(page), 0) << what;
                for (long y = 0; y < k.inH; ++y)
                    lines.line(page.getImage() + y * page.getSync(), inW);
                ASSERT_EQ(lines.finishLines(reduced), 0) << what;
                EXPECT_EQ(bytes(reduced), expected) << what << " line by line" << (plain ? " plain" : "");
            }
        }
}

} // namespace

namespace {

TEST(ColourToGreyLine, VectorFormGivesThePlainBytes) {
    // Every colour once, in lines of 4096 pixels, then lines of every length up to 40.
    std::vector<unsigned char> colour(3 * 4096), plain(4096), fast(4096);
    for (uint32_t first = 0; first < (1u << 24); first += 4096) {
        for (uint32_t i = 0; i < 4096; ++i) {
            const uint32_t v = first + i;
            colour[3 * i] = uint8_t(v >> 16);
            colour[3 * i + 1] = uint8_t(v >> 8);
            colour[3 * i + 2] = uint8_t(v);
        }
        CColorToGray::ColorToGrayLinePlain(colour.data(), plain.data(), 4096);
        CColorToGray::ColorToGrayLine(colour.data(), fast.data(), 4096);
        ASSERT_EQ(plain, fast) << first;
    }
    std::mt19937 random(3);
    for (long width = 0; width <= 40; ++width) {
        for (auto& v : colour)
            v = uint8_t(random());
        std::vector<unsigned char> a(size_t(width) + 1, 7), b(size_t(width) + 1, 7);
        CColorToGray::ColorToGrayLinePlain(colour.data(), a.data(), width);
        CColorToGray::ColorToGrayLine(colour.data(), b.data(), width);
        EXPECT_EQ(a, b) << width;
    }
}

} // namespace

namespace {

// A page through a rotation handle in one call.
std::vector<unsigned char> rotated(const std::vector<unsigned char>& pixels, long width, long height, long bytes,
                                   tagROTATEINFO r) {
    std::vector<unsigned char> source(pixels), out(size_t(r.lDstWidth * r.lDstHeight * bytes));
    auto desc = [](std::vector<unsigned char>& p, long w, long h, long b) {
        tagMRLIMAGEINFO d{};
        d.dwSize = 104;
        d.lpImage = p.data();
        d.lWidth = w;
        d.lHeight = h;
        d.lSync = w * b;
        d.tImageSize = p.size();
        d.lBps = 8;
        d.lSpp = b;
        d.lXResolution = d.lYResolution = 200;
        return d;
    };
    tagMRLIMAGEINFO s = desc(source, width, height, bytes), d = desc(out, r.lDstWidth, r.lDstHeight, bytes);
    r.lBpp = int32_t(8 * bytes);
    r.bLastData = 1;
    EXPECT_EQ(CreateRotateImageHandle(&r), 0);
    EXPECT_EQ(RotateImage(&s, &d, &r), 0);
    ReleaseRotateImageHandle(&r);
    return out;
}

TEST(CodeLineTurn, BlocksGiveThePlainTurnOfEveryRectangle) {
    // Grey and colour pages, every channel, rectangles about the sixteen-pixel blocks and the 64-pixel
    // tiles, reaching the page's right and bottom edges or not.
    std::mt19937 random(23);
    for (long spp : {1L, 3L})
        for (long pageWidth : {1L, 16L, 17L, 33L, 70L, 130L})
            for (long pageHeight : {1L, 15L, 16L, 48L, 81L}) {
                CImg page;
                ASSERT_TRUE(page.createImg(pageWidth, pageHeight, 8, spp, Mrl::PIXEL_ORDER, 200, 200));
                for (unsigned long i = 0; i < page.getImageSize(); ++i)
                    page.getImage()[i] = static_cast<unsigned char>(random());
                for (int shape = 0; shape < 4; ++shape) {
                    const long left = shape % 2 == 0 ? 0 : long(random() % pageWidth);
                    const long top = shape < 2 ? 0 : long(random() % pageHeight);
                    const long right = shape == 0 ? pageWidth : left + 1 + long(random() % (pageWidth - left));
                    const long bottom = shape == 0 ? pageHeight : top + 1 + long(random() % (pageHeight - top));
                    const tagMOCR_RECT rect{left, top, right, bottom};
                    for (long channel = 0; channel < spp; ++channel) {
                        CImg plain, blocks;
                        for (CImg* turned : {&plain, &blocks}) {
                            ASSERT_TRUE(turned->createImg(bottom - top, right - left, 8, 1, 0, 200, 200));
                            std::memset(turned->getImage(), 0xA5, turned->getImageSize());
                        }
                        detail::turnClockwisePlain(page, plain, rect, spp, channel);
                        detail::turnClockwise(page, blocks, rect, spp, channel);
                        ASSERT_EQ(0, std::memcmp(plain.getImage(), blocks.getImage(), plain.getImageSize()))
                            << spp << " samples, page " << pageWidth << " x " << pageHeight << ", rectangle "
                            << left << "," << top << " to " << right << "," << bottom << ", channel " << channel;
                    }
                }
            }
}

TEST(ColourRotation, EachSampleIsTheGreyRotationOfItsChannel) {
    struct Case {
        Mrl::tagPOINT lt, lb, rt, rb;
    } cases[] = {
        {{20, 30}, {9, 330}, {320, 40}, {309, 340}},     // about 2 degrees
        {{10, 40}, {20, 340}, {310, 30}, {320, 330}},    // rising to the left
        {{-30, -20}, {-50, 400}, {400, 10}, {380, 430}}, // the paper past every edge
        {{150, 20}, {0, 280}, {410, 170}, {260, 430}},   // 30 degrees
    };
    const long width = 361, height = 383;
    std::mt19937 random(9);
    std::vector<unsigned char> colour(size_t(width * height * 3));
    for (auto& v : colour)
        v = uint8_t(random());
    for (const Case& c : cases) {
        tagROTATEINFO r{};
        r.dwSize = sizeof r;
        r.ptLeftTop = c.lt;
        r.ptLeftBottom = c.lb;
        r.ptRightTop = c.rt;
        r.ptRightBottom = c.rb;
        r.lSrcWidth = int32_t(width);
        r.lDstWidth = 300;
        r.lDstHeight = 300;
        r.bInterpolate = 1;
        r.dwFillMode = 2;
        r.dwFillColor = 0;
        const auto whole = rotated(colour, width, height, 3, r);
        for (long ch = 0; ch < 3; ++ch) {
            std::vector<unsigned char> grey(size_t(width * height));
            for (size_t i = 0; i < grey.size(); ++i)
                grey[i] = colour[3 * i + size_t(ch)];
            const auto plain = rotated(grey, width, height, 1, r);
            long differing = 0;
            for (size_t i = 0; i < plain.size(); ++i)
                differing += plain[i] != whole[3 * i + size_t(ch)];
            EXPECT_EQ(differing, 0) << c.lt.x << "," << c.lt.y << " channel " << ch;
        }
    }
}

} // namespace

namespace {

std::vector<OutlinePath> outlinePaths() {
    std::vector<OutlinePath> paths;
    for (OutlinePath p : {OutlinePath::kPortable, OutlinePath::kSse2, OutlinePath::kAvx2})
        if (OutlinePathAvailable(p))
            paths.push_back(p);
    return paths;
}

TEST(OutlineProfile, BlockFormsGiveThePlainProfileForEveryLayoutWholeAndInStrips) {
    struct Layout {
        long bps, spp;
        unsigned long order;
    } layouts[] = {{16, 3, Mrl::PLANE_ORDER}, {8, 3, Mrl::PLANE_ORDER}, {16, 1, Mrl::PIXEL_ORDER},
                   {8, 1, Mrl::PIXEL_ORDER},  {16, 1, Mrl::PLANE_ORDER}, {8, 3, Mrl::PIXEL_ORDER},
                   {16, 3, Mrl::PIXEL_ORDER}};
    std::mt19937 random(17);
    for (const Layout& k : layouts)
        for (long width : {1L, 7L, 8L, 9L, 15L, 16L, 17L, 31L, 33L, 250L, 300L})
            for (long height : {1L, 9L, 70L}) {
                // Mostly at or below the level, now and then above it, and 16-bit samples far above
                // it; the sync leaves a few spare bytes at each line's end.
                const long bytes = k.bps / 8, perLine = width * bytes * (k.order == Mrl::PLANE_ORDER ? 1 : k.spp);
                const long sync = perLine + 3 * bytes;
                const long lineBytes = k.order == Mrl::PLANE_ORDER ? k.spp * sync : sync;
                std::vector<uint8_t> page(size_t(lineBytes * height));
                for (long i = 0; i + bytes <= long(page.size()); i += bytes) {
                    const unsigned r = unsigned(random()) % 100;
                    const unsigned v = r < 90 ? 70 + r % 11 : r < 97 ? 81 + r % 3 : bytes == 2 ? 0xF000u + r : 255u;
                    std::memcpy(page.data() + i, &v, size_t(bytes));
                }
                const long cut = 1 + long(random() % 5);
                std::vector<int64_t> plainTop, plainBottom;
                for (OutlinePath path : outlinePaths())
                    for (long strip : {height, cut}) {
                        COutlineDetector d;
                        ASSERT_EQ(d.DetectStart(), 0);
                        for (long y = 0; y < height; y += strip) {
                            const long rows = std::min(strip, height - y);
                            CImg part;
                            ASSERT_TRUE(part.createImg(0, 0, width, rows, sync, k.bps, k.spp, k.order, 300, 300));
                            std::memcpy(part.getImage(), page.data() + y * lineBytes, size_t(rows * lineBytes));
                            ASSERT_EQ(d.DetectProc(part, path), 0);
                        }
                        EXPECT_EQ(d.lines(), height);
                        if (plainTop.empty()) {
                            plainTop = d.top();
                            plainBottom = d.bottom();
                            continue;
                        }
                        const std::string what = std::to_string(k.bps) + " bits " + std::to_string(k.spp) +
                                                 " samples, " + std::to_string(width) + " x " + std::to_string(height) +
                                                 " in strips of " + std::to_string(strip) + ", path " +
                                                 std::to_string(int(path));
                        EXPECT_EQ(d.top(), plainTop) << what;
                        EXPECT_EQ(d.bottom(), plainBottom) << what;
                    }
            }
}

TEST(OutlineEdges, SpansGiveThePlainEdgeVectorsForAnyProfile) {
    std::mt19937 random(23);
    for (int round = 0; round < 400; ++round) {
        const long columns = 1 + long(random() % 60), deepest = 1 + long(random() % 80);
        std::vector<int64_t> top(static_cast<size_t>(columns)), bottom(static_cast<size_t>(columns));
        for (long j = 0; j < columns; ++j) {
            // Columns with nothing, lying upside down, one line, or any span.
            const unsigned kind = unsigned(random()) % 8;
            const int64_t a = int64_t(random() % deepest), b = int64_t(random() % deepest);
            top[size_t(j)] = kind == 0 ? -1 : std::min(a, b);
            bottom[size_t(j)] = kind == 0 ? (random() % 2 ? -1 : a) : kind == 1 ? std::min(a, b) - 1
                                : kind == 2                             ? std::min(a, b)
                                                                        : std::max(a, b);
        }
        // A bottom profile longer than the top one takes part only in the deepest line.
        if (round % 5 == 0)
            bottom.push_back(deepest + 3);
        CDetectInfo plain, spans;
        plain.setOffset(round % 3 == 0 ? -7 : 11);
        spans.setOffset(plain.offset());
        ASSERT_TRUE(plain.setPoints(top, bottom, OutlinePath::kPortable));
        ASSERT_TRUE(spans.setPoints(top, bottom, OutlinePath::kSse2));
        auto same = [](const std::vector<Mrl::tagPOINT>& a, const std::vector<Mrl::tagPOINT>& b) {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i].x != b[i].x || a[i].y != b[i].y)
                    return false;
            return true;
        };
        EXPECT_TRUE(same(plain.frontLeft(), spans.frontLeft())) << round;
        EXPECT_TRUE(same(plain.frontRight(), spans.frontRight())) << round;
        EXPECT_TRUE(same(plain.backLeft(), spans.backLeft())) << round;
        EXPECT_TRUE(same(plain.backRight(), spans.backRight())) << round;
    }
}

TEST(OutlineHull, ByteSpansDrawThePlainOutlineForTheTracer) {
    std::mt19937 random(29);
    for (int round = 0; round < 60; ++round) {
        const long width = 1 + long(random() % 300), lines = 2 + long(random() % 200);
        // A side of that width that shows nothing: the profile sizes and the resolution.
        CImg dark;
        ASSERT_TRUE(dark.createImg(0, 0, width, 1, width, 8, 1, Mrl::PIXEL_ORDER, 200, 200));
        COutlineDetector side;
        ASSERT_EQ(side.DetectStart(), 0);
        ASSERT_EQ(side.DetectProc(dark), 0);
        // A skewed paper with ragged edges, columns without paper and, now and then, random spans.
        std::vector<int64_t> top(static_cast<size_t>(width), -1), bottom(static_cast<size_t>(width), -1);
        const long left = long(random() % (width / 4 + 1)), right = width - long(random() % (width / 4 + 1));
        for (long x = left; x < right; ++x) {
            const int64_t t = int64_t(x * (round % 7) / 30 + random() % 3), b = lines - 1 - int64_t(random() % 4);
            const bool wild = random() % 10 == 0;
            top[size_t(x)] = wild ? int64_t(random() % lines) : std::min<int64_t>(t, lines - 1);
            bottom[size_t(x)] = wild ? int64_t(random() % lines) : std::max<int64_t>(b, 0);
        }
        std::vector<int64_t> plainTop = top, plainBottom = bottom, fastTop = top, fastBottom = bottom;
        const bool plain = COutlineDetector::MakeConvex(plainTop, plainBottom, side, side, OutlinePath::kPortable);
        const bool fast = COutlineDetector::MakeConvex(fastTop, fastBottom, side, side, OutlinePath::kSse2);
        EXPECT_EQ(plain, fast) << round;
        EXPECT_EQ(plainTop, fastTop) << round;
        EXPECT_EQ(plainBottom, fastBottom) << round;
    }
}

TEST(StripCollection, StripsCollectedWhereTheyLieGiveTheJoinedPagesSides) {
    struct Layout {
        long bps, spp;
        unsigned long order;
    } layouts[] = {{12, 3, Mrl::PLANE_ORDER}, {12, 1, Mrl::PIXEL_ORDER}, {12, 3, Mrl::PIXEL_ORDER},
                   {8, 1, Mrl::PIXEL_ORDER},  {8, 3, Mrl::PLANE_ORDER},  {8, 3, Mrl::PIXEL_ORDER}};
    std::mt19937 random(31);
    for (const Layout& k : layouts)
        for (long width : {2L, 10L, 75L, 390L})
            for (const std::vector<long>& heights :
                 {std::vector<long>{7}, std::vector<long>{64, 64, 9}, std::vector<long>{1, 5, 2, 1, 3}}) {
                const long samples = width * (k.order == Mrl::PLANE_ORDER ? 1 : k.spp);
                long sync = k.bps == 8 ? samples : packed12Bytes(samples);
                sync += sync % 2 + 2;
                const long planes = k.order == Mrl::PLANE_ORDER ? k.spp : 1;
                tagCOLLECTARRAYINFO record{};
                record.ulSize = sizeof record;
                record.lWidth = width / 2;
                long height = 0;
                std::vector<CImg> strips(heights.size());
                std::vector<unsigned char> joined;
                for (size_t i = 0; i < heights.size(); ++i) {
                    ASSERT_TRUE(strips[i].createImg(0, 0, width, heights[i], sync, k.bps, k.spp, k.order, 300, 300));
                    for (unsigned long b = 0; b < strips[i].getImageSize(); ++b)
                        strips[i].getImage()[b] = uint8_t(random());
                    joined.insert(joined.end(), strips[i].getImage(), strips[i].getImage() + strips[i].getImageSize());
                    height += heights[i];
                }
                record.lHeight = height;
                // The plain form: the joined page collected.
                CImg page, plainBack;
                ASSERT_TRUE(page.createImg(0, 0, width, height, sync, k.bps, k.spp, k.order, 300, 300));
                ASSERT_EQ(page.getImageSize(), joined.size());
                std::memcpy(page.getImage(), joined.data(), joined.size());
                ASSERT_EQ(CCollectArrayForDuplex::CollectArray(page, plainBack, record), 0);
                // The strips through a collecting slot.
                CIPController slot;
                auto* step = new CCollectArrayForJpeg(true);
                slot.set(std::unique_ptr<CIPBase>(step), 4);
                for (size_t i = 0; i + 1 < strips.size(); ++i) {
                    ASSERT_TRUE(slot.m_imgList.PushBack(strips[i]));
                    slot.m_bFirst = false;
                }
                CImg front, back;
                front.attachImg(strips.back());
                ASSERT_EQ(slot.IPLast(front, &record), 0);
                step->getBackImage(back);
                const std::string what = std::to_string(k.bps) + " bits " + std::to_string(k.spp) + " samples " +
                                         std::to_string(width) + " wide in " + std::to_string(heights.size()) +
                                         " strips";
                for (auto [fast, plain] : {std::pair<CImg*, CImg*>{&front, &page}, {&back, &plainBack}}) {
                    ASSERT_FALSE(fast->isNull()) << what;
                    EXPECT_EQ(fast->getWidth(), plain->getWidth()) << what;
                    EXPECT_EQ(fast->getHeight(), plain->getHeight()) << what;
                    EXPECT_EQ(fast->getSync(), plain->getSync()) << what;
                    EXPECT_EQ(fast->getBps(), plain->getBps()) << what;
                    ASSERT_EQ(fast->getImageSize(), plain->getImageSize()) << what;
                    EXPECT_EQ(0, std::memcmp(fast->getImage(), plain->getImage(), plain->getImageSize())) << what;
                }
                EXPECT_EQ(planes * height * sync, long(joined.size()));
            }
}

// Takes the collected lines into a mask and a correction ahead per side.
class Ahead : public CollectedLines {
public:
    Ahead(CShading* shading[2], Taking taking) : m_taking(taking) { m_shading[0] = shading[0], m_shading[1] = shading[1]; }
    Taking begin(const CImg& front, const CImg& back, long width, long height) override {
        const CImg* pages[2] = {&front, &back};
        for (int s = 0; s < 2; ++s) {
            EXPECT_TRUE(mask[s].begin(*pages[s], width, height));
            EXPECT_TRUE(m_shading[s]->beginAhead(*pages[s], width, height));
        }
        return m_taking;
    }
    void line(const uint16_t* front, const uint16_t* back, long planeWords) override {
        mask[0].line(front, planeWords);
        mask[1].line(back, planeWords);
        m_shading[0]->aheadLine(front, planeWords);
        m_shading[1]->aheadLine(back, planeWords);
    }
    ShowMask mask[2];

private:
    CShading* m_shading[2];
    Taking m_taking;
};

std::vector<uint8_t> bytesOf(const CImg& image) {
    return std::vector<uint8_t>(image.getImage(), image.getImage() + image.getImageSize());
}

// Two sides' white and black reference lines of `half` columns, 16-bit planes, drawn at random.
bool RandomReferences(tagSHADINGINFO (&references)[2], long half, std::mt19937& random) {
    for (tagSHADINGINFO& r : references) {
        r.ulSize = sizeof r;
        if (!r.white.createImg(half, 1, 16, 3, Mrl::PLANE_ORDER, 300, 300) ||
            !r.black.createImg(half, 1, 16, 3, Mrl::PLANE_ORDER, 300, 300))
            return false;
        for (CImg* line : {&r.white, &r.black}) {
            auto* w = reinterpret_cast<uint16_t*>(line->getImage());
            for (unsigned long i = 0; i < line->getImageSize() / 2; ++i)
                w[i] = line == &r.white ? uint16_t(4096 + random() % 60000) : uint16_t(random() % 40);
        }
    }
    return true;
}

// The collected pages of one raw page taken line by line into masks and corrections ahead: the
// profile read through each mask and the corrected pages are those of the collected pages.
void ExpectAheadGivesTheCollectedPages(long width, long height, CollectedLines::Taking taking, std::mt19937& random) {
    const long half = width / 2;
    long sync = packed12Bytes(width);
    sync += sync % 2 + 2;
    // Mostly dark samples, some above the document level.
    CImg raw;
    ASSERT_TRUE(raw.createImg(0, 0, width, height, sync, 12, 3, Mrl::PLANE_ORDER, 300, 300));
    for (unsigned long b = 0; b < raw.getImageSize(); ++b)
        raw.getImage()[b] = random() % 8 == 0 ? uint8_t(random()) : uint8_t(random() % 6);
    tagSHADINGINFO references[2];
    ASSERT_TRUE(RandomReferences(references, half, random));
    tagCOLLECTARRAYINFO record{};
    record.ulSize = sizeof record;
    record.lWidth = half;
    record.lHeight = height;
    const std::string what = std::to_string(width) + " x " + std::to_string(height) +
                             (taking == CollectedLines::kLinesOnly ? ", lines alone" : ", lines");
    // The plain form: the collected pages' profiles and corrections.
    CImg front(raw), back;
    ASSERT_EQ(CCollectArrayForDuplex::CollectArray(front, back, record), 0);
    std::vector<int64_t> top[2], bottom[2];
    std::vector<uint8_t> corrected[2];
    for (int s = 0; s < 2; ++s) {
        CImg page(s == 0 ? front : back);
        COutlineDetector d;
        ASSERT_EQ(d.DetectStart(), 0);
        ASSERT_EQ(d.DetectProc(page, OutlinePath::kPortable), 0);
        top[s] = d.top();
        bottom[s] = d.bottom();
        CShading shading;
        ASSERT_EQ(shading.setInfo(page, &references[s]), 0);
        ASSERT_EQ(shading.IP(page), 0);
        corrected[s] = bytesOf(page);
    }
    // The lines taken as they come.
    CShading shading[2];
    CShading* steps[2] = {&shading[0], &shading[1]};
    for (int s = 0; s < 2; ++s)
        ASSERT_EQ(shading[s].setInfo(raw, &references[s]), 0);
    Ahead ahead(steps, taking);
    CImg aheadFront(raw), aheadBack;
    ASSERT_EQ(CCollectArrayForDuplex::CollectArray(aheadFront, aheadBack, record, &ahead), 0);
    // Lines taken alone leave the pages' own samples without a reader: whatever they hold is not read.
    if (taking == CollectedLines::kLinesOnly)
        for (CImg* page : {&aheadFront, &aheadBack})
            std::memset(page->getImage(), 0, page->getImageSize());
    for (int s = 0; s < 2; ++s) {
        CImg& page = s == 0 ? aheadFront : aheadBack;
        for (OutlinePath path : outlinePaths()) {
            if (path == OutlinePath::kPortable)
                continue;
            COutlineDetector d;
            ASSERT_EQ(d.DetectStart(), 0);
            ASSERT_TRUE(ahead.mask[s].matches(page)) << what;
            ASSERT_EQ(d.DetectProc(page, path, &ahead.mask[s]), 0);
            EXPECT_EQ(d.top(), top[s]) << what << " side " << s;
            EXPECT_EQ(d.bottom(), bottom[s]) << what << " side " << s;
            EXPECT_EQ(d.lines(), height) << what;
        }
        // The step's references set again from the same record, as the chain does.
        ASSERT_TRUE(shading[s].aheadReady(page)) << what;
        ASSERT_EQ(shading[s].setInfo(page, &references[s]), 0);
        ASSERT_TRUE(shading[s].aheadReady(page)) << what;
        ASSERT_EQ(shading[s].IP(page), 0);
        EXPECT_EQ(bytesOf(page), corrected[s]) << what << " side " << s;
    }
}

TEST(CollectedLinesAhead, MasksAndCorrectionsGiveTheProfileAndTheCorrectedPagesOfTheCollectedPages) {
    std::mt19937 random(43);
    for (long width : {2L, 10L, 64L, 66L, 75L, 130L, 390L})
        for (long height : {1L, 7L, 40L})
            for (auto taking : {CollectedLines::kLines, CollectedLines::kLinesOnly})
                ExpectAheadGivesTheCollectedPages(width, height, taking, random);
}

// The profile keeps a block's lines in 16 bits; a page of more lines than one block holds is read
// through its mask block by block too, never from its samples, which were left unwritten.
TEST(CollectedLinesAhead, APageTallerThanOneProfileBlockIsReadThroughItsMask) {
    std::mt19937 random(53);
    for (auto taking : {CollectedLines::kLines, CollectedLines::kLinesOnly})
        ExpectAheadGivesTheCollectedPages(66, 32767 + 40, taking, random);
}

TEST(CollectedLinesAhead, ACorrectionAheadServesOnlyItsPageAndItsReferences) {
    std::mt19937 random(47);
    const long width = 80, height = 9, half = width / 2;
    long sync = packed12Bytes(width);
    sync += sync % 2;
    tagSHADINGINFO references[2];
    ASSERT_TRUE(RandomReferences(references, half, random));
    auto rawPage = [&] {
        CImg raw;
        EXPECT_TRUE(raw.createImg(0, 0, width, height, sync, 12, 3, Mrl::PLANE_ORDER, 300, 300));
        for (unsigned long b = 0; b < raw.getImageSize(); ++b)
            raw.getImage()[b] = uint8_t(random());
        return raw;
    };
    tagCOLLECTARRAYINFO record{};
    record.ulSize = sizeof record;
    record.lWidth = half;
    record.lHeight = height;
    auto plain = [&](CImg page, const tagSHADINGINFO& r) {
        CShading shading;
        EXPECT_EQ(shading.setInfo(page, const_cast<tagSHADINGINFO*>(&r)), 0);
        EXPECT_EQ(shading.IP(page), 0);
        return bytesOf(page);
    };
    struct Case {
        const char* what;
        bool otherPage, otherReferences, shortOfLines;
    } cases[] = {{"another page", true, false, false},
                 {"other references", false, true, false},
                 {"lines missing", false, false, true}};
    for (const Case& c : cases) {
        CShading shading[2];
        CShading* steps[2] = {&shading[0], &shading[1]};
        CImg raw = rawPage();
        for (int s = 0; s < 2; ++s)
            ASSERT_EQ(shading[s].setInfo(raw, &references[0]), 0);
        Ahead ahead(steps, CollectedLines::kLines);
        CImg front(raw), back;
        ASSERT_EQ(CCollectArrayForDuplex::CollectArray(front, back, record, &ahead), 0);
        if (c.shortOfLines) {
            ASSERT_TRUE(shading[0].beginAhead(front, half, height));
        }
        CImg page = front;
        if (c.otherPage) {
            CImg other = rawPage(), otherBack;
            ASSERT_EQ(CCollectArrayForDuplex::CollectArray(other, otherBack, record), 0);
            page.attachImg(other);
        }
        const tagSHADINGINFO& now = references[c.otherReferences ? 1 : 0];
        const std::vector<uint8_t> expected = plain(c.otherPage ? page : front, now);
        CImg& target = c.otherPage ? page : front;
        ASSERT_EQ(shading[0].setInfo(target, const_cast<tagSHADINGINFO*>(&now)), 0);
        EXPECT_FALSE(shading[0].aheadReady(target)) << c.what;
        ASSERT_EQ(shading[0].IP(target), 0);
        EXPECT_EQ(bytesOf(target), expected) << c.what;
    }
}

TEST(ReductionByLines, LinesGivenOneByOneGiveTheWholePagesReduction) {
    std::mt19937 random(53);
    struct Case {
        long width, height, spp, in, out;
    } cases[] = {{300, 200, 3, 300, 200}, {301, 97, 3, 300, 200}, {64, 3, 3, 300, 200},
                 {250, 121, 1, 300, 200}, {400, 90, 3, 600, 200}, {123, 45, 3, 300, 150}};
    for (const Case& c : cases) {
        CImg page;
        ASSERT_TRUE(page.createImg(c.width, c.height, 8, c.spp, Mrl::PIXEL_ORDER, c.in, c.in));
        for (unsigned long b = 0; b < page.getImageSize(); ++b)
            page.getImage()[b] = uint8_t(random());
        tagRESOLUTIONCONVERTINFO record{};
        record.lSize = sizeof record;
        record.lOutWidth = c.width * c.out / c.in;
        record.lOutHeight = c.height * c.out / c.in;
        record.lOutXResolution = record.lOutYResolution = c.out;
        record.lInWidth = c.width;
        record.lInHeight = c.height;
        record.lInXResolution = record.lInYResolution = c.in;
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                                 std::to_string(c.spp) + ", " + std::to_string(c.in) + " to " + std::to_string(c.out);
        CImg whole(page);
        CResolutionConvertNormal plain;
        ASSERT_EQ(plain.setInfo(whole, &record), 0);
        ASSERT_EQ(plain.IP(whole), 0);
        CResolutionConvertNormal byLines;
        ASSERT_EQ(byLines.setInfo(page, &record), 0);
        ASSERT_EQ(byLines.beginLines(page), 0) << what;
        for (long y = 0; y < c.height; ++y)
            byLines.line(page.getImage() + y * page.getSync(), c.width);
        CImg reduced;
        ASSERT_EQ(byLines.finishLines(reduced), 0) << what;
        EXPECT_EQ(reduced.getWidth(), whole.getWidth()) << what;
        EXPECT_EQ(reduced.getHeight(), whole.getHeight()) << what;
        EXPECT_EQ(reduced.getXResolution(), whole.getXResolution()) << what;
        EXPECT_EQ(bytesOf(reduced), bytesOf(whole)) << what;
    }
    // No reduction to make: the lines are refused, as the whole page is left as it is.
    CImg same;
    ASSERT_TRUE(same.createImg(40, 30, 8, 3, Mrl::PIXEL_ORDER, 200, 200));
    tagRESOLUTIONCONVERTINFO record{sizeof(tagRESOLUTIONCONVERTINFO), 40, 30, 200, 200, 40, 30, 200, 200};
    CResolutionConvertNormal step;
    ASSERT_EQ(step.setInfo(same, &record), 0);
    EXPECT_NE(step.beginLines(same), 0);
}

} // namespace
