// The collection steps and their line routines on rows the tests pack themselves: the worked
// values, every raw form read back, the vector forms against the plain ones, and the refusals.
#include "PixvoKorrin/CollectArrayForDuplex.h"
#include "PixvoKorrin/CollectArrayForJpeg.h"
#include "PixvoKorrin/CollectArrayForSimplex.h"
#include "PixvoKorrin/ExtendBitData12To16.h"
#include "MrlIp/MrlLogger.h"
#include "RawPacking.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <turbojpeg.h>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

tagCOLLECTARRAYINFO record(long width, long height = 1) {
    tagCOLLECTARRAYINFO r{};
    r.ulSize = sizeof r;
    r.lWidth = width;
    r.lHeight = height;
    return r;
}

// A raw image of the given rows (each row's bytes at the start of a line of sync bytes).
CImg raw(const std::vector<std::vector<unsigned char>>& rows, long width, long bps, long spp, unsigned long order,
         long sync, long height) {
    CImg image;
    EXPECT_TRUE(image.createImg(0, 0, width, height, sync, bps, spp, order, 300, 300));
    for (size_t r = 0; r < rows.size(); ++r)
        std::memcpy(image.getImage() + r * sync, rows[r].data(), rows[r].size());
    return image;
}

std::vector<uint16_t> words(const CImg& image, long row, long count) {
    std::vector<uint16_t> out(count);
    std::memcpy(out.data(), image.getImage() + row * image.getSync(), count * 2);
    return out;
}

std::vector<unsigned char> bytes(const CImg& image, long row, long count) {
    const unsigned char* p = image.getImage() + row * image.getSync();
    return {p, p + count};
}

} // namespace

TEST(Mrt4CollectLines, WorkedValuesOfTheSplitAndTheUnpacking) {
    const unsigned char row[] = {1, 2, 3, 4, 5, 6};
    unsigned char front[3] = {}, back[3] = {};
    CCollectArray::Separate(front, back, row, 6);
    EXPECT_EQ(std::vector<unsigned char>(front, front + 3), (std::vector<unsigned char>{1, 3, 5}));
    EXPECT_EQ(std::vector<unsigned char>(back, back + 3), (std::vector<unsigned char>{6, 4, 2}));

    struct Case {
        unsigned char b[3];
        uint16_t first, second;
    } cases[] = {{{0x12, 0x34, 0x56}, 0x412, 0x563}, {{0x21, 0x43, 0x65}, 0x321, 0x654}};
    for (const auto& c : cases) {
        for (auto f : {detail::extend12To16Plain, detail::extend12To16SSE2}) {
            uint16_t out[2] = {};
            f(out, c.b, 2);
            EXPECT_EQ(out[0], c.first);
            EXPECT_EQ(out[1], c.second);
        }
    }
    // A trailing odd sample comes from its two bytes; null pointers and short lines write nothing.
    const unsigned char three[] = {0x12, 0x34, 0x56, 0xAB, 0xCD};
    uint16_t out[3] = {};
    CCollectArray::Extend12To16BitCore(out, three, 3);
    EXPECT_EQ(out[2], 0xDAB);
    CCollectArray::Extend12To16BitCore(nullptr, three, 3);
    CCollectArray::Separate(front, back, row, 1);
    EXPECT_EQ(front[0], 1);
}

TEST(Mrt4CollectLines, VectorFormsGiveThePlainFormsBytesAtEveryLength) {
    for (long n : {0L, 1L, 2L, 7L, 8L, 9L, 15L, 16L, 17L, 31L, 32L, 33L, 34L, 63L, 64L, 65L, 66L, 97L, 100L, 1001L,
                   5104L}) {
        const auto samples = rawtest::randomSamples(static_cast<size_t>(n), static_cast<unsigned>(n));
        auto packed = rawtest::pack12(samples);
        packed.resize(packed.size() + 1); // the odd last sample needs its second byte
        std::vector<uint16_t> a(n + 1, 0xEEEE), b(n + 1, 0xEEEE);
        detail::extend12To16Plain(a.data(), packed.data(), n);
        detail::extend12To16SSE2(b.data(), packed.data(), n);
        EXPECT_EQ(a, b) << n;
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), a.begin())) << n;

        std::vector<uint16_t> fa(n / 2 + 1, 1), ba(n / 2 + 1, 1), fb(n / 2 + 1, 1), bb(n / 2 + 1, 1);
        detail::extend12To16SeparatePlain(fa.data(), ba.data(), packed.data(), n);
        detail::extend12To16SeparateSSE2(fb.data(), bb.data(), packed.data(), n);
        EXPECT_EQ(fa, fb) << n;
        EXPECT_EQ(ba, bb) << n;
        if (detail::useAvx2()) {
            std::vector<uint16_t> fc(n / 2 + 1, 1), bc(n / 2 + 1, 1);
            detail::extend12To16SeparateAvx2(fc.data(), bc.data(), packed.data(), n);
            EXPECT_EQ(fa, fc) << n;
            EXPECT_EQ(ba, bc) << n;
        }

        std::vector<unsigned char> line(packed.begin(), packed.end()), f8a(n), b8a(n), f8b(n), b8b(n);
        line.resize(n);
        detail::separatePlain(f8a.data(), b8a.data(), line.data(), n);
        detail::separateSSE2(f8b.data(), b8b.data(), line.data(), n);
        EXPECT_EQ(f8a, f8b) << n;
        EXPECT_EQ(b8a, b8b) << n;
    }
}

TEST(Mrt4DuplexCollection, EightBitRowsSplitIntoFrontAndReversedBack) {
    CImg image = raw({{0, 1, 2, 3, 4, 5}}, 6, 8, 1, Mrl::PLANE_ORDER, 6, 1);
    CImg back;
    ASSERT_EQ(CCollectArrayForDuplex::CollectArray(image, back, record(3)), 0);
    EXPECT_EQ(bytes(image, 0, 3), (std::vector<unsigned char>{0, 2, 4}));
    EXPECT_EQ(bytes(back, 0, 3), (std::vector<unsigned char>{5, 3, 1}));
    EXPECT_EQ(image.getWidth(), 3);
    EXPECT_EQ(back.getSync(), 3);

    // A narrower side keeps the rest of the samples in the buffer, outside the width.
    CImg wide = raw({{0, 1, 2, 3, 4, 5, 6, 7}}, 8, 8, 1, Mrl::PLANE_ORDER, 8, 1);
    ASSERT_EQ(CCollectArrayForDuplex::CollectArray(wide, back, record(3)), 0);
    EXPECT_EQ(wide.getWidth(), 3);
    EXPECT_EQ(bytes(wide, 0, 4), (std::vector<unsigned char>{0, 2, 4, 6}));
    EXPECT_EQ(bytes(back, 0, 4), (std::vector<unsigned char>{7, 5, 3, 1}));
}

TEST(Mrt4DuplexCollection, TwelveBitRowsOfEveryLayoutReadBackAsTheSidesPacked) {
    struct Case {
        long spp;
        unsigned long order;
    } cases[] = {{1, Mrl::PIXEL_ORDER}, {1, Mrl::PLANE_ORDER}, {3, Mrl::PLANE_ORDER}, {3, Mrl::PIXEL_ORDER}};
    const long side = 37, height = 5;
    for (const auto& c : cases) {
        const long rowsPerLine = c.order == Mrl::PLANE_ORDER ? c.spp : 1;
        const long perRow = c.order == Mrl::PLANE_ORDER ? side : side * c.spp;
        std::vector<std::vector<uint16_t>> fronts, backs;
        std::vector<std::vector<unsigned char>> rows;
        for (long r = 0; r < height * rowsPerLine; ++r) {
            fronts.push_back(rawtest::randomSamples(perRow, unsigned(100 + r)));
            backs.push_back(rawtest::randomSamples(perRow, unsigned(900 + r)));
            rows.push_back(rawtest::pack12(rawtest::interleave(fronts.back(), backs.back())));
        }
        const long sync = long(rows[0].size()) + 3;
        CImg image = raw(rows, 2 * side, 12, c.spp, c.order, sync, height), back;
        ASSERT_EQ(CCollectArrayForDuplex::CollectArray(image, back, record(side, height)), 0);
        for (CImg* page : {&image, &back}) {
            EXPECT_EQ(page->getBps(), 16);
            EXPECT_EQ(page->getWidth(), side);
            EXPECT_EQ(page->getHeight(), height);
            EXPECT_EQ(page->getRGBOrder(), c.order);
        }
        for (long r = 0; r < height * rowsPerLine; ++r) {
            EXPECT_EQ(words(image, r, perRow), fronts[r]) << c.spp << "/" << c.order << " row " << r;
            EXPECT_EQ(words(back, r, perRow), backs[r]) << c.spp << "/" << c.order << " row " << r;
        }
    }
}

TEST(Mrt4DuplexCollection, RefusesWhatItCannotReadAndLeavesBothImages) {
    // Odd 8-bit line, a line too short for its samples, a side wider than its half, a wrong record.
    CImg odd = raw({{0, 1, 2, 3, 4}}, 4, 8, 1, Mrl::PLANE_ORDER, 5, 1);
    CImg shortLine = raw({{0, 1, 2, 3, 4, 5}}, 6, 12, 1, Mrl::PLANE_ORDER, 9, 1);
    Mrl::tagIMAGEINFO& info = *static_cast<Mrl::tagIMAGEINFO*>(shortLine);
    info.lWidth = 8; // 8 samples need 12 bytes, the line holds 9
    CImg fine = raw({{0, 1, 2, 3}}, 4, 8, 1, Mrl::PLANE_ORDER, 4, 1);
    CImg back = raw({{9}}, 1, 8, 1, Mrl::PLANE_ORDER, 1, 1);
    unsigned char* kept = back.getImage();
    EXPECT_EQ(CCollectArrayForDuplex::CollectArray(odd, back, record(2)), 2);
    EXPECT_EQ(CCollectArrayForDuplex::CollectArray(shortLine, back, record(4)), 2);
    EXPECT_EQ(CCollectArrayForDuplex::CollectArray(fine, back, record(3)), 2);
    EXPECT_EQ(CCollectArrayForDuplex::CollectArray(fine, back, record(0)), 2);
    EXPECT_EQ(back.getImage(), kept);
    EXPECT_EQ(fine.getWidth(), 4);

    CCollectArrayForDuplex step;
    tagCOLLECTARRAYINFO r = record(2);
    EXPECT_EQ(step.setInfo(fine, nullptr), 2);
    EXPECT_EQ(step.setInfo(fine, &r), 0);
    CImg pixelOrder = raw({{0, 1}}, 2, 8, 1, Mrl::PIXEL_ORDER, 2, 1);
    EXPECT_EQ(step.setInfo(pixelOrder, &r), 2);
    r.ulSize = 48;
    EXPECT_EQ(step.setInfo(fine, &r), 2);
    EXPECT_STREQ(step.getName(), "CollectArrayForDuplex");
    // Strips are split one by one, the back handed out by getBackImage.
    r.ulSize = 56;
    ASSERT_EQ(step.setInfo(fine, &r), 0);
    ASSERT_EQ(step.IPMiddle(fine), 0);
    CImg taken;
    step.getBackImage(taken);
    EXPECT_EQ(bytes(taken, 0, 2), (std::vector<unsigned char>{3, 1}));
}

TEST(Mrt4SimplexCollection, TwelveBitAndEightBitPagesOfEveryLayoutReadBack) {
    struct Case {
        long bps, spp;
        unsigned long order;
    } cases[] = {{12, 1, Mrl::PIXEL_ORDER}, {12, 3, Mrl::PIXEL_ORDER}, {12, 3, Mrl::PLANE_ORDER},
                 {8, 1, Mrl::PIXEL_ORDER},  {8, 3, Mrl::PIXEL_ORDER},  {8, 3, Mrl::PLANE_ORDER}};
    const long width = 21, height = 4;
    for (const auto& c : cases) {
        const long rows = c.order == Mrl::PLANE_ORDER ? height * c.spp : height;
        const long perRow = c.order == Mrl::PLANE_ORDER ? width : width * c.spp;
        std::vector<std::vector<uint16_t>> samples;
        std::vector<std::vector<unsigned char>> packed;
        for (long r = 0; r < rows; ++r) {
            samples.push_back(rawtest::randomSamples(perRow, unsigned(r + 7), c.bps == 8 ? 256 : 4096));
            packed.push_back(c.bps == 8 ? std::vector<unsigned char>(samples.back().begin(), samples.back().end())
                                        : rawtest::pack12(samples.back()));
        }
        CImg image = raw(packed, width, c.bps, c.spp, c.order, long(packed[0].size()) + 1, height);
        ASSERT_EQ(CCollectArrayForSimplex::CollectArray(image, record(width - 1)), 0);
        EXPECT_EQ(image.getWidth(), width - 1);
        EXPECT_EQ(image.getBps(), c.bps == 8 ? 8 : 16);
        for (long r = 0; r < rows; ++r) {
            if (c.bps == 8)
                EXPECT_EQ(bytes(image, r, perRow), packed[r]) << c.spp << " row " << r;
            else
                EXPECT_EQ(words(image, r, perRow), samples[r]) << c.spp << " row " << r;
        }
    }
    CImg pixelOrder = raw({{0, 1}}, 2, 8, 1, Mrl::PIXEL_ORDER, 2, 1);
    CCollectArrayForSimplex step;
    tagCOLLECTARRAYINFO r = record(2);
    EXPECT_EQ(step.setInfo(pixelOrder, &r), 2);
    // A line too short for its samples is refused and the page kept.
    CImg shortLine = raw({{1, 2, 3}}, 2, 12, 1, Mrl::PIXEL_ORDER, 3, 1);
    static_cast<Mrl::tagIMAGEINFO*>(shortLine)->lWidth = 3;
    unsigned char* kept = shortLine.getImage();
    EXPECT_EQ(CCollectArrayForSimplex::CollectArray(shortLine, record(3)), 2);
    EXPECT_EQ(shortLine.getImage(), kept);
}

TEST(Mrt4Widening, TwelveBitPagesWidenOtherDepthsPass) {
    CExtendBitData12To16 step;
    tagEXTENDBITDATAINFO info{};
    info.ulSize = 56;
    CImg grey = raw({{0x12, 0x34, 0x56}, {0x21, 0x43, 0x65}}, 2, 12, 1, Mrl::PIXEL_ORDER, 3, 2);
    ASSERT_EQ(step.setInfo(grey, &info), 0);
    ASSERT_EQ(step.IP(grey), 0);
    EXPECT_EQ(grey.getBps(), 16);
    EXPECT_EQ(grey.getSync(), 4);
    EXPECT_EQ(words(grey, 0, 2), (std::vector<uint16_t>{0x412, 0x563}));
    EXPECT_EQ(words(grey, 1, 2), (std::vector<uint16_t>{0x321, 0x654}));

    const auto colour = rawtest::randomSamples(3 * 5, 3);
    CImg pixels = raw({rawtest::pack12(colour)}, 5, 12, 3, Mrl::PIXEL_ORDER, 24, 1);
    ASSERT_EQ(step.IPMiddle(pixels), 0);
    EXPECT_EQ(pixels.getSync(), 30);
    EXPECT_EQ(words(pixels, 0, 15), colour);

    for (long bps : {8L, 16L}) {
        CImg page;
        page.createImg(4, 2, bps, 1, Mrl::PIXEL_ORDER, 300, 300);
        unsigned char* kept = page.getImage();
        EXPECT_EQ(step.IP(page), 0);
        EXPECT_EQ(page.getImage(), kept);
        EXPECT_EQ(page.getBps(), bps);
    }
    info.ulSize = 57;
    EXPECT_EQ(step.setInfo(grey, &info), 2);
    EXPECT_EQ(step.setInfo(grey, nullptr), 2);
}

TEST(Mrt4Widening, ReferencesMirrorSampleBySample) {
    CImg grey;
    grey.createImg(4, 1, 16, 1, Mrl::PIXEL_ORDER, 300, 300);
    const uint16_t values[] = {1, 2, 3, 4};
    std::memcpy(grey.getImage(), values, sizeof values);
    ASSERT_EQ(CExtendBitData12To16::extend12To16WithInvert(grey), 0);
    EXPECT_EQ(words(grey, 0, 4), (std::vector<uint16_t>{4, 3, 2, 1}));
    EXPECT_EQ(grey.getBps(), 16);

    // Line order: each plane on its own; pixel order: whole pixels, their samples in order.
    CImg planes;
    planes.createImg(2, 1, 16, 3, Mrl::PLANE_ORDER, 300, 300);
    const uint16_t p[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(planes.getImage(), p, sizeof p);
    ASSERT_EQ(CExtendBitData12To16::extend12To16WithInvert(planes), 0);
    EXPECT_EQ(words(planes, 0, 2), (std::vector<uint16_t>{2, 1}));
    EXPECT_EQ(words(planes, 2, 2), (std::vector<uint16_t>{6, 5}));
    CImg pixels;
    pixels.createImg(2, 1, 16, 3, Mrl::PIXEL_ORDER, 300, 300);
    std::memcpy(pixels.getImage(), p, sizeof p);
    ASSERT_EQ(CExtendBitData12To16::extend12To16WithInvert(pixels), 0);
    EXPECT_EQ(words(pixels, 0, 6), (std::vector<uint16_t>{4, 5, 6, 1, 2, 3}));

    CImg eight;
    eight.createImg(4, 1, 8, 1, Mrl::PIXEL_ORDER, 300, 300);
    EXPECT_EQ(CExtendBitData12To16::extend12To16WithInvert(eight), 2);
    CImg none;
    EXPECT_EQ(CExtendBitData12To16::extend12To16WithInvert(none), 2);
}

TEST(Mrt4JpegCollection, RawDataGoesThroughTheCollectionOfItsForm) {
    // Duplex form: the back is held until handed out; simplex form: the page only.
    std::vector<uint16_t> front = {1, 2, 3}, back = {7, 8, 9};
    CImg image = raw({rawtest::pack12(rawtest::interleave(front, back))}, 6, 12, 1, Mrl::PIXEL_ORDER, 9, 1);
    CCollectArrayForJpeg duplex(true);
    tagCOLLECTARRAYINFO r = record(3);
    EXPECT_EQ(duplex.setInfoFirst(image, &r), 1);
    EXPECT_EQ(duplex.IPFirst(image), 1);
    ASSERT_EQ(duplex.setInfo(image, &r), 0);
    ASSERT_EQ(duplex.IP(image), 0);
    CImg held;
    duplex.getBackImage(held);
    EXPECT_EQ(words(image, 0, 3), front);
    EXPECT_EQ(words(held, 0, 3), back);
    EXPECT_STREQ(duplex.getName(), "CCollectArrayForJpeg");
}

TEST(Mrt4CollectLines, SensorSegmentLayoutsAndTheSmallWideningRoutines) {
    // Segment s holds samples 3k + s - 1; each sample's value names its segment and index.
    std::vector<uint16_t> line(3 * 1872);
    for (long k = 0; k < 1872; ++k)
        for (int s = 1; s <= 3; ++s)
            line[3 * k + s - 1] = static_cast<uint16_t>(s * 10000 + k);
    std::vector<uint16_t> out(5104, 0xFFFF);
    CCollectArray::ArrayCollection(line.data(), out.data(), 0L, 300L);
    EXPECT_EQ(out[0], 30924);
    EXPECT_EQ(out[924], 30000);
    EXPECT_EQ(out[925], 10701);
    EXPECT_EQ(out[1626], 10000);
    EXPECT_EQ(out[1627], 20935);
    EXPECT_EQ(out[2551], 20011);
    EXPECT_EQ(out[2552], 0xFFFF);
    CCollectArray::ArrayCollection(line.data(), out.data(), 0L, 600L);
    EXPECT_EQ(out[0], 31849);
    EXPECT_EQ(out[1850], 11403);
    EXPECT_EQ(out[3254], 21871);
    EXPECT_EQ(out[5103], 20022);

    // Width 12 (4 samples per segment) less dummies 1, 0, 2: 9 pixels.
    std::vector<uint16_t> small(12);
    for (long k = 0; k < 4; ++k)
        for (int s = 1; s <= 3; ++s)
            small[3 * k + s - 1] = static_cast<uint16_t>(s * 10 + k);
    std::vector<uint16_t> target(12, 0);
    CCollectArray::ArrayCollection(small.data(), target.data(), 12L, tagDUMMYPIXELS{1, 0, 2});
    EXPECT_EQ(target, (std::vector<uint16_t>{32, 31, 30, 13, 12, 11, 10, 22, 21, 0, 0, 0}));

    unsigned char bytes[4] = {}, source[3] = {7, 8, 9};
    CCollectArray::ArrayCollectPara(bytes + 3, source, 1, 3);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{0, 9, 8, 7}));
    // With a step the source is read every step samples; the target still runs down one by one.
    const unsigned char interleaved[7] = {1, 2, 3, 4, 5, 6, 7};
    unsigned char down[4] = {};
    CCollectArray::ArrayCollectPara(down + 2, interleaved, 3, 3);
    EXPECT_EQ(std::vector<unsigned char>(down, down + 4), (std::vector<unsigned char>{7, 4, 1, 0}));
    const uint16_t wideInterleaved[7] = {10, 20, 30, 40, 50, 60, 70};
    uint16_t wideDown[3] = {};
    CCollectArray::ArrayCollectPara(wideDown + 2, wideInterleaved, 3, 3);
    EXPECT_EQ(std::vector<uint16_t>(wideDown, wideDown + 3), (std::vector<uint16_t>{70, 40, 10}));
    uint16_t wide[3] = {};
    CCollectArray::Extend8To16BitCore(wide, source, 3);
    EXPECT_EQ(wide[2], 9);
}

namespace {

CImg jpegOf(long width, long height, long spp, unsigned char level, int flags = 0, double keep = 1.0) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width * height * spp));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(level + i % 7);
    tjhandle coder = tjInitCompress();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    tjCompress2(coder, pixels.data(), int(width), 0, int(height), spp == 3 ? TJPF_RGB : TJPF_GRAY, &bytes, &size,
                spp == 3 ? TJSAMP_444 : TJSAMP_GRAY, 95, flags);
    size = static_cast<unsigned long>(double(size) * keep);
    CImg stream;
    stream.createJpg(width, 8, spp, 200, 100, size);
    std::memcpy(stream.getImage(), bytes, size);
    tjFree(bytes);
    tjDestroy(coder);
    return stream;
}

} // namespace

TEST(Mrt4JpegCollection, StreamsDecodeToPagesOfTheirOwnComponentsAndBothSidesNeedTheirStreams) {
    // A negative line count takes the stream's own height; the resolutions are the stream image's.
    CCollectArrayForJpeg simplex;
    tagCOLLECTARRAYINFO r = record(40, -1);
    CImg grey = jpegOf(40, 30, 1, 100);
    ASSERT_EQ(simplex.setInfo(grey, &r), 0);
    ASSERT_EQ(simplex.IP(grey), 0);
    EXPECT_EQ(grey.getHeight(), 30);
    EXPECT_EQ(grey.getSpp(), 1);
    EXPECT_EQ(grey.getRGBOrder(), 0u);
    EXPECT_EQ(grey.getXResolution(), 200);
    EXPECT_EQ(grey.getYResolution(), 100);
    EXPECT_NEAR(grey.getImage()[0], 100, 2);

    // Duplex form: the front and then the held back stream; without a back stream nothing is decoded.
    CCollectArrayForJpeg duplex(true);
    r = record(40, 30);
    CImg front = jpegOf(40, 30, 3, 50);
    unsigned char* kept = front.getImage();
    ASSERT_EQ(duplex.setInfo(front, &r), 0);
    EXPECT_EQ(duplex.IP(front), 2);
    EXPECT_EQ(front.getImage(), kept);
    CImg back = jpegOf(40, 30, 3, 200);
    duplex.setBackImage(back);
    ASSERT_EQ(duplex.IP(front), 0);
    CImg decodedBack;
    duplex.getBackImage(decodedBack);
    EXPECT_EQ(front.getSpp(), 3);
    EXPECT_EQ(decodedBack.getHeight(), 30);
    EXPECT_NEAR(front.getImage()[0], 50, 2);
    EXPECT_NEAR(decodedBack.getImage()[0], 200, 2);

    // A corrupt stream leaves the image as it was.
    CImg junk;
    junk.createJpg(40, 8, 3, 300, 300, 64);
    unsigned char* junkBytes = junk.getImage();
    EXPECT_EQ(simplex.IP(junk), 2);
    EXPECT_EQ(junk.getImage(), junkBytes);
}

// The record's line count replaces the stream's height before the decoder works out its counts: a
// stream that holds fewer lines than asked, or is cut short, is refused (2) as data that ends early,
// and never leaves the decoder waiting for lines; the stream of several scans the fuzz target found,
// asked for 20 lines where its frame holds 16, did.
TEST(Mrt4JpegCollection, TheRecordsLineCountHoldsForStreamsOfOneAndOfSeveralScansWholeOrCutShort) {
    struct Case {
        const char* name;
        int flags;
        double keep;
        long lines, result, height;
    };
    const Case cases[] = {
        {"progressive cut short, more lines", TJFLAG_PROGRESSIVE, 0.6, 40, 2, 0},
        {"progressive cut short, fewer lines", TJFLAG_PROGRESSIVE, 0.6, 20, 2, 0},
        {"progressive whole, more lines", TJFLAG_PROGRESSIVE, 1.0, 40, 2, 0},
        {"progressive whole, its own lines", TJFLAG_PROGRESSIVE, 1.0, 30, 0, 30},
        {"progressive whole, fewer lines", TJFLAG_PROGRESSIVE, 1.0, 20, 0, 20},
        {"progressive whole, the header's", TJFLAG_PROGRESSIVE, 1.0, -1, 0, 30},
        {"baseline cut short, more lines", 0, 0.6, 40, 2, 0},
        {"baseline whole, more lines", 0, 1.0, 40, 2, 0},
        {"baseline whole, fewer lines", 0, 1.0, 20, 0, 20},
    };
    for (const Case& c : cases) {
        for (long spp : {1L, 3L}) {
            SCOPED_TRACE(std::string(c.name) + (spp == 3 ? ", colour" : ", grey"));
            CCollectArrayForJpeg simplex;
            tagCOLLECTARRAYINFO r = record(40, c.lines);
            CImg page = jpegOf(40, 30, spp, 100, c.flags, c.keep);
            const unsigned char* stream = page.getImage();
            ASSERT_EQ(simplex.setInfo(page, &r), 0);
            ASSERT_EQ(simplex.IP(page), c.result);
            if (c.result != 0) {
                EXPECT_EQ(page.getImage(), stream) << "the stream is kept";
                continue;
            }
            EXPECT_EQ(page.getHeight(), c.height);
            EXPECT_EQ(page.getWidth(), 40);
            EXPECT_EQ(page.getSpp(), spp);
            EXPECT_NEAR(page.getImage()[0], 100, 2);
        }
    }
    // The fuzz target's input: 2 bytes of height, 1 of form, then the stream.
    std::ifstream in(std::string(MRT4_JPEG_SEEDS) + "/several-scans-with-a-taller-record", std::ios::binary);
    const std::vector<unsigned char> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(input.size(), 3u);
    CImg stream;
    ASSERT_TRUE(stream.createJpg(64, 8, 3, 300, 300, input.size() - 3));
    std::memcpy(stream.getImage(), input.data() + 3, input.size() - 3);
    CCollectArrayForJpeg simplex;
    tagCOLLECTARRAYINFO r = record(64, 20);
    ASSERT_EQ(simplex.setInfo(stream, &r), 0);
    const long result = simplex.IP(stream);
    EXPECT_TRUE(result == 0 || result == 2) << result;
}

// Bytes between two segments before the frame, which the decoder passes over (a stray byte, a
// stuffed zero pair), leave the record's line count in force: the stream gets the answer and the
// page its clean copy gets, for one scan and for several.
TEST(Mrt4JpegCollection, BytesBetweenSegmentsLeaveTheRecordsLineCountInForce) {
    auto decode = [](const CImg& source, const std::vector<unsigned char>& inserted, long lines) {
        // The bytes go in after the first segment behind the start marker.
        const unsigned char* bytes = source.getImage();
        const size_t at = 4 + (size_t(bytes[4]) << 8 | bytes[5]);
        std::vector<unsigned char> data(bytes, bytes + source.getImageSize());
        data.insert(data.begin() + long(at), inserted.begin(), inserted.end());
        CImg stream;
        EXPECT_TRUE(stream.createJpg(source.getWidth(), 8, source.getSpp(), 200, 100, data.size()));
        std::memcpy(stream.getImage(), data.data(), data.size());
        CCollectArrayForJpeg simplex;
        tagCOLLECTARRAYINFO r = record(source.getWidth(), lines);
        EXPECT_EQ(simplex.setInfo(stream, &r), 0);
        const long result = simplex.IP(stream);
        return std::make_pair(result, result == 0 ? stream.getHeight() : -1);
    };
    const std::vector<unsigned char> inserts[] = {{0x00}, {0x5A, 0x5A, 0x5A}, {0xFF, 0x00}};
    for (int flags : {0, TJFLAG_PROGRESSIVE}) {
        for (long spp : {1L, 3L}) {
            const CImg clean = jpegOf(40, 30, spp, 100, flags);
            for (long lines : {-1L, 12L, 30L, 40L}) {
                const auto expected = decode(clean, {}, lines);
                for (const auto& inserted : inserts) {
                    SCOPED_TRACE(testing::Message() << (flags ? "progressive" : "baseline") << ", " << spp
                                                    << " samples, " << lines << " lines, " << inserted.size()
                                                    << " bytes inserted");
                    EXPECT_EQ(decode(clean, inserted, lines), expected);
                }
            }
        }
    }
}

// Each failure of the decoding leaves its line in the log, the decoder's own text with it, and the
// images as they were: the front stays a stream after a failing front, the back after a failing back.
TEST(Mrt4JpegCollection, EveryDecodingFailureLogsItsStepAndTheDecodersText) {
    char folder[] = "/tmp/mrt4-jpeg-log-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/Pixvo.log";
    std::ofstream(log).close();
    Mrl::MrlLogger::createLogger(log.c_str());
    size_t seen = 0;
    auto logged = [&] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        const std::string fresh = all.substr(std::min(seen, all.size()));
        seen = all.size();
        return fresh;
    };
    const std::string good = "DecompressJpeg decompressFromJpegFile() '";
    struct Case {
        const char* name;
        double frontKept, backKept; // share of each stream kept; 0 for no back stream
        long lines, result;
        std::vector<std::string> lines_logged;
        bool frontDecoded;
    };
    const Case cases[] = {
        {"corrupt front", -1, 1.0, 150, 2, {"DecompressJpeg initJpegDecompress() '", "Separated DecompressJpeg() return 2"}, false},
        {"front cut short", 0.9, 1.0, 150, 2, {good, "Separated DecompressJpeg() return 2"}, false},
        {"no back stream", 1.0, 0, 150, 2, {"Separated DecompressJpeg() return 2"}, false},
        {"back cut short", 1.0, 0.9, 150, 2, {good, "Separated DecompressJpeg() return 2"}, true},
        {"both whole", 1.0, 1.0, 150, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCollectArrayForJpeg duplex(true);
        tagCOLLECTARRAYINFO r = record(200, c.lines);
        CImg front = jpegOf(200, 150, 3, 50, 0, c.frontKept < 0 ? 1.0 : c.frontKept);
        if (c.frontKept < 0)
            std::memset(front.getImage(), 0x5A, front.getImageSize());
        const unsigned char* frontStream = front.getImage();
        ASSERT_EQ(duplex.setInfo(front, &r), 0);
        const unsigned char* backStream = nullptr;
        if (c.backKept > 0) {
            CImg back = jpegOf(200, 150, 1, 200, 0, c.backKept);
            backStream = back.getImage();
            duplex.setBackImage(back);
        }
        logged();
        EXPECT_EQ(duplex.IP(front), c.result);
        const std::string text = logged();
        size_t from = 0;
        for (const std::string& line : c.lines_logged) {
            const size_t at = text.find(line, from);
            ASSERT_NE(at, std::string::npos) << line << " in\n" << text;
            from = at + line.size();
            if (line.back() == '\'') {
                EXPECT_NE(text[from], '\'') << "the decoder's text is empty: " << text;
            }
        }
        if (c.lines_logged.empty()) {
            EXPECT_EQ(text.find("DecompressJpeg"), std::string::npos) << text;
        }
        CImg held;
        duplex.getBackImage(held);
        if (c.frontDecoded) {
            EXPECT_EQ(front.getRGBOrder(), 0u);
            EXPECT_EQ(front.getHeight(), 150);
        } else {
            EXPECT_EQ(front.getImage(), frontStream);
        }
        if (backStream != nullptr && c.result != 0) {
            EXPECT_EQ(held.getImage(), backStream);
        }
        if (c.result == 0) {
            EXPECT_EQ(held.getSpp(), 1);
            EXPECT_EQ(held.getHeight(), 150);
        }
    }
    Mrl::MrlLogger::releaseLogger();
    std::remove(log.c_str());
    ::rmdir(folder);
}
