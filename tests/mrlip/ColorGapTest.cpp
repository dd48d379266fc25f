// Colour-gap correction: class codes, channel orders, the fringe example, the strip driver against
// the whole page, and the refusals of bad records, strips and handles.
#include "MrlIp/ColorGap.h"
#include "FilterPages.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Mrl::detail;

namespace {

const int32_t kSet150[13] = {104, 144, 152, 88, 64, 144, 152, 80, 56, 144, 160, 64, 96};

COLORGAPINFO record(bool last, uint32_t size = 160) {
    COLORGAPINFO r{};
    r.dwSize = size;
    r.bLast = last ? 1 : 0;
    return r;
}

// The page through the corrector in strips of the given heights; the written lines joined.
std::vector<unsigned char> inStrips(DrawnPage page, const std::vector<long>& cuts, std::vector<long>* written = nullptr,
                                    COLORGAPINFO base = record(false), long dpi = 150) {
    std::vector<unsigned char> out;
    COLORGAPINFO r = base;
    long y = 0;
    for (size_t k = 0; k < cuts.size(); ++k) {
        const bool last = k + 1 == cuts.size();
        tagMRLIMAGEINFO src = page.desc(dpi);
        src.lpImage += y * page.sync;
        src.lHeight = cuts[k];
        src.tImageSize = static_cast<uint64_t>((page.height - y) * page.sync);
        std::vector<unsigned char> room(static_cast<size_t>((cuts[k] + 13) * page.sync));
        tagMRLIMAGEINFO dst = src;
        dst.lpImage = room.data();
        dst.tImageSize = room.size();
        // A whole page in one call takes a destination of its own size.
        dst.lHeight = cuts.size() == 1 && cuts[0] >= 16 ? cuts[0] : cuts[k] + 13;
        r.bLast = last ? 1 : 0;
        EXPECT_EQ(ColorGapCorrect(&dst, &src, &r), 0);
        if (written != nullptr)
            written->push_back(dst.lHeight);
        out.insert(out.end(), room.begin(), room.begin() + dst.lHeight * page.sync);
        y += cuts[k];
    }
    EXPECT_EQ(r.hHandle, nullptr);
    return out;
}

std::vector<unsigned char> whole(DrawnPage page, COLORGAPINFO r = record(true), long dpi = 150) {
    tagMRLIMAGEINFO d = page.desc(dpi);
    r.bLast = 1;
    EXPECT_EQ(ColorGapCorrect(&d, &d, &r), 0);
    EXPECT_EQ(r.hHandle, nullptr);
    return page.pixels;
}

DrawnPage fringePage(long fringeWidth) {
    DrawnPage p;
    p.width = 24;
    p.height = 30;
    p.sync = 72;
    p.pixels.assign(p.sync * p.height, 240);
    for (long y = 11; y < 16; ++y)
        std::memset(p.at(0, y), 24, 72);
    for (long x = 0; x < 24; ++x) {
        if (x < 5 || x >= 5 + fringeWidth)
            continue;
        unsigned char* q = p.at(x, 10);
        q[0] = 200, q[1] = 120, q[2] = 104;
    }
    return p;
}

} // namespace

TEST(ColorGapMap, ClassCodesOfTheLowResolutionSet) {
    struct Case {
        int r, g, b;
        unsigned code;
    };
    const Case cases[] = {{240, 240, 240, 27}, {128, 128, 128, 23}, {24, 24, 24, 19}, {152, 160, 152, 26},
                          {200, 120, 104, 8},  {200, 80, 40, 4},    {96, 104, 232, 9}, {56, 48, 96, 5},
                          {64, 160, 72, 10},   {0, 248, 0, 31},     {136, 88, 96, 31}};
    for (const Case& c : cases)
        EXPECT_EQ(doubtColor(kSet150, c.r, c.g, c.b), c.code) << c.r << "," << c.g << "," << c.b;

    // The built-in table for pages without a resolution: its gray steps at 64/72 and 176/184.
    const unsigned char* map = byteColorMap();
    auto at = [map](int v) { return map[(v / 8) * 1024 + (v / 8) * 32 + v / 8]; };
    EXPECT_EQ(at(64), 19);
    EXPECT_EQ(at(72), 23);
    EXPECT_EQ(at(176), 23);
    EXPECT_EQ(at(184), 27);
}

TEST(ColorGapMap, ResolutionChoosesTheSetAndOrdersPermuteTheTable) {
    std::vector<unsigned char> a(32768), b(32768), c(32768);
    // Whole tables, set by set, at the resolutions where the sets change.
    auto table = [](long dpi) {
        std::vector<unsigned char> t(32768);
        EXPECT_TRUE(buildColorGapTable(dpi, nullptr, t.data()));
        return t;
    };
    EXPECT_EQ(table(1), table(150));
    EXPECT_NE(table(150), table(151));
    EXPECT_EQ(table(151), table(200));
    EXPECT_NE(table(200), table(201));
    EXPECT_EQ(table(400), table(301));
    EXPECT_NE(table(400), table(401));
    EXPECT_FALSE(buildColorGapTable(0, nullptr, a.data()));
    tagGAPPARAM param{56, {}};
    std::memcpy(param.P, kSet150, sizeof kSet150);
    ASSERT_TRUE(buildColorGapTable(600, &param, a.data()));
    EXPECT_EQ(a, table(150));
    param.dwGapParamSize = 52; // not a parameter record: the set of the resolution
    ASSERT_TRUE(buildColorGapTable(600, &param, a.data()));
    EXPECT_EQ(a, table(600));

    a = table(200);
    for (unsigned order : {1u, 2u}) {
        b = a;
        ASSERT_TRUE(correctTableInLightOrder(b.data(), 32768, order));
        EXPECT_NE(b, a);
        ASSERT_TRUE(correctTableInLightOrder(b.data(), 32768, order));
        EXPECT_EQ(b, a) << order;
    }
    c = a;
    ASSERT_TRUE(correctTableInLightOrder(c.data(), 32768, 3));
    ASSERT_TRUE(correctTableInLightOrder(c.data(), 32768, 5));
    EXPECT_EQ(c, a);
    // Order 1 exchanges the red and blue fields.
    b = a;
    correctTableInLightOrder(b.data(), 32768, 1);
    EXPECT_EQ(b[3 * 1024 + 7 * 32 + 20], a[20 * 1024 + 7 * 32 + 3]);
    EXPECT_FALSE(correctTableInLightOrder(b.data(), 1000, 1));
    b = a;
    EXPECT_TRUE(correctTableInLightOrder(b.data(), 32768, 6));
    EXPECT_EQ(b, a);
}

TEST(ColorGapCorrection, AFringeLineTurnsGrayButAOnePixelFringeStays) {
    DrawnPage page = fringePage(19);
    DrawnPage expected = page;
    for (long x = 5; x < 24; ++x) {
        unsigned char* q = expected.at(x, 10);
        q[0] = q[1] = q[2] = 136;
    }
    EXPECT_EQ(whole(page), expected.pixels);
    EXPECT_EQ(inStrips(page, {7, 9, 14}), expected.pixels);

    DrawnPage narrow = fringePage(1);
    EXPECT_EQ(whole(narrow), narrow.pixels);

    DrawnPage flat = drawPage(20, 40, 3, 1);
    std::fill(flat.pixels.begin(), flat.pixels.end(), 90);
    EXPECT_EQ(whole(flat), flat.pixels);
}

TEST(ColorGapCorrection, StripsGiveTheLinesOfTheWholePage) {
    std::vector<long> written;
    DrawnPage page = drawPage(33, 25, 3, 7);
    COLORGAPINFO r = record(false);
    {
        tagMRLIMAGEINFO src = page.desc(), dst = src;
        std::vector<unsigned char> room(23 * page.sync);
        dst.lpImage = room.data();
        dst.lHeight = 23;
        src.lHeight = 10;
        ASSERT_EQ(ColorGapCorrect(&dst, &src, &r), 0);
        EXPECT_EQ(r.lHoldLines, 13);
        EXPECT_EQ(dst.lHeight, 0);
        ReleaseColorGapHandle(&r);
        EXPECT_EQ(r.hHandle, nullptr);
    }
    const auto reference = whole(page);
    EXPECT_EQ(inStrips(page, {10, 10, 5}, &written), reference);
    EXPECT_EQ(written, (std::vector<long>{0, 7, 18}));

    for (long seed = 1; seed <= 4; ++seed) {
        DrawnPage p = drawPage(17 + seed * 6, 90, 3, static_cast<uint32_t>(seed), seed % 2 ? 3 : 0);
        const auto ref = whole(p);
        EXPECT_NE(ref, p.pixels) << seed; // the fringes were corrected
        for (const std::vector<long>& cuts : {std::vector<long>{1, 1, 1, 87}, std::vector<long>(90, 1),
                                              std::vector<long>{16, 16, 16, 16, 16, 10}, std::vector<long>{12, 78},
                                              std::vector<long>{89, 1}, std::vector<long>{90}, std::vector<long>{50, 40, 0}})
            EXPECT_EQ(inStrips(p, cuts), ref) << seed << " " << cuts.size();
        // A page of fewer than 16 lines in one last call goes through the strip path.
        DrawnPage small = drawPage(21, 15, 3, static_cast<uint32_t>(seed));
        const auto smallRef = inStrips(small, {15});
        EXPECT_EQ(inStrips(small, {4, 6, 5}), smallRef);
        EXPECT_EQ(whole(small), smallRef);
    }
}

TEST(ColorGapCorrection, RecordSizeDecidesWhetherTheLightOrderIsRead) {
    DrawnPage page = drawPage(40, 60, 3, 9);
    const auto plain = whole(page);
    COLORGAPINFO r = record(true, 152);
    r.dwLightOrder = 1;
    EXPECT_EQ(whole(page, r), plain);
    r.dwSize = 160;
    EXPECT_NE(whole(page, r), plain);
    // A caller map is used without parameters only, and its codes above 31 never mark a fringe.
    std::vector<unsigned char> map(32768, 200);
    r = record(true);
    r.pColorMap = map.data();
    r.dwColorMapSize = 0x8000;
    EXPECT_EQ(whole(page, r), page.pixels);
    r.dwColorMapSize = 0x7FFF;
    EXPECT_EQ(whole(page, r), plain);
    tagGAPPARAM param{56, {}};
    std::memcpy(param.P, kSet150, sizeof kSet150);
    r.dwColorMapSize = 0x8000;
    r.pGapParam = &param;
    EXPECT_EQ(whole(page, r, 600), plain);
    // A judge map that allows nothing marks nothing.
    std::vector<unsigned char> judge(1024, 0);
    r = record(true);
    r.pJudgeMap = judge.data();
    r.dwJudgeMapSize = 0x400;
    EXPECT_EQ(whole(page, r), page.pixels);
}

TEST(ColorGapCorrection, BadRecordsStripsAndHandlesAreRefused) {
    DrawnPage page = drawPage(30, 40, 3, 3);
    tagMRLIMAGEINFO d = page.desc();
    COLORGAPINFO r = record(true);
    EXPECT_EQ(ColorGapCorrect(nullptr, &d, &r), 13);
    EXPECT_EQ(ColorGapCorrect(&d, nullptr, &r), 13);
    EXPECT_EQ(ColorGapCorrect(&d, &d, nullptr), 13);
    r.dwSize = 23;
    EXPECT_EQ(ColorGapCorrect(&d, &d, &r), 13);
    r = record(true);
    tagMRLIMAGEINFO planes = d;
    planes.dwRGBOrder = 1;
    EXPECT_EQ(ColorGapCorrect(&planes, &planes, &r), 13);
    tagMRLIMAGEINFO gray = d;
    gray.lSpp = 1;
    EXPECT_EQ(ColorGapCorrect(&gray, &gray, &r), 13);
    DrawnPage other = drawPage(30, 39, 3, 3);
    tagMRLIMAGEINFO o = other.desc();
    EXPECT_EQ(ColorGapCorrect(&o, &d, &r), 8);
    EXPECT_EQ(r.hHandle, nullptr);

    // A strip of another width or line size, or a destination without room: 13, corrector kept.
    r = record(false);
    tagMRLIMAGEINFO first = d;
    first.lHeight = 20;
    std::vector<unsigned char> room(40 * page.sync);
    tagMRLIMAGEINFO dst = d;
    dst.lpImage = room.data();
    dst.lHeight = 40;
    ASSERT_EQ(ColorGapCorrect(&dst, &first, &r), 0);
    ASSERT_NE(r.hHandle, nullptr);
    void* live = r.hHandle;
    tagMRLIMAGEINFO wide = d;
    wide.lWidth = 31;
    wide.lSync = 93;
    wide.lHeight = 5;
    dst.lHeight = 40;
    EXPECT_EQ(ColorGapCorrect(&dst, &wide, &r), 13);
    tagMRLIMAGEINFO next = d;
    next.lpImage += 20 * page.sync;
    next.lHeight = 20;
    dst.lHeight = 19;
    EXPECT_EQ(ColorGapCorrect(&dst, &next, &r), 13);
    r.bLast = 1;
    dst.lHeight = 32; // 20 + 13 needed
    EXPECT_EQ(ColorGapCorrect(&dst, &next, &r), 13);
    EXPECT_EQ(r.hHandle, live);
    dst.lHeight = 33;
    EXPECT_EQ(ColorGapCorrect(&dst, &next, &r), 0);
    EXPECT_EQ(dst.lHeight, 33);
    EXPECT_EQ(r.hHandle, nullptr);

    // Stale, foreign and released handles.
    r = record(false);
    r.hHandle = live;
    dst.lHeight = 40;
    EXPECT_EQ(ColorGapCorrect(&dst, &next, &r), 13);
    int local = 0;
    r.hHandle = &local;
    EXPECT_EQ(ColorGapCorrect(&dst, &next, &r), 13);
    ReleaseColorGapHandle(&r);
    EXPECT_EQ(r.hHandle, nullptr);
    EXPECT_EQ(local, 0);
    ReleaseColorGapHandle(nullptr);
}

TEST(ColorGapCorrection, DescriptionsWhoseBufferCannotHoldTheirLinesAreRefused) {
    // The buffers are large enough; only the declared size says that the lines pass them.
    DrawnPage page = drawPage(30, 40, 3, 5);
    const DrawnPage original = page;
    auto shortBy = [](tagMRLIMAGEINFO d, long lines) {
        d.tImageSize = static_cast<uint64_t>(d.lSync * (d.lHeight - lines));
        return d;
    };
    std::vector<unsigned char> room(60 * page.sync, 7);
    auto target = [&](long lines) {
        tagMRLIMAGEINFO d = page.desc();
        d.lpImage = room.data();
        d.lHeight = lines;
        d.tImageSize = static_cast<uint64_t>(lines * page.sync);
        return d;
    };
    struct Case {
        const char* what;
        bool last, srcShort;
        long dstLines;
    };
    const Case cases[] = {{"whole page, short source", true, true, 40},
                          {"whole page, short destination", true, false, 40},
                          {"first strip, short source", false, true, 40},
                          {"first strip, short destination", false, false, 40}};
    for (const Case& c : cases) {
        COLORGAPINFO r = record(c.last);
        tagMRLIMAGEINFO src = page.desc(), dst = target(c.dstLines);
        if (c.srcShort)
            src = shortBy(src, 1);
        else
            dst = shortBy(dst, 1);
        EXPECT_EQ(ColorGapCorrect(&dst, &src, &r), 13) << c.what;
        EXPECT_EQ(r.hHandle, nullptr) << c.what;
        EXPECT_EQ(room, std::vector<unsigned char>(room.size(), 7)) << c.what;
        tagMRLIMAGEINFO inPlace = shortBy(page.desc(), 1);
        r = record(c.last);
        EXPECT_EQ(ColorGapCorrect(&inPlace, &inPlace, &r), 13) << c.what;
        EXPECT_EQ(page.pixels, original.pixels) << c.what;
    }

    // A later strip or the last call with such a description: 13 with the corrector kept, and the
    // page goes on when the caller gives sound descriptions.
    const auto reference = whole(page);
    page = original;
    COLORGAPINFO r = record(false);
    tagMRLIMAGEINFO src = page.desc(), dst = target(20);
    src.lHeight = 20;
    src.tImageSize = static_cast<uint64_t>(20 * page.sync);
    ASSERT_EQ(ColorGapCorrect(&dst, &src, &r), 0);
    ASSERT_NE(r.hHandle, nullptr);
    std::vector<unsigned char> out(room.begin(), room.begin() + dst.lHeight * page.sync);
    void* live = r.hHandle;
    tagMRLIMAGEINFO next = page.desc();
    next.lpImage += 20 * page.sync;
    next.lHeight = 20;
    next.tImageSize = static_cast<uint64_t>(19 * page.sync);
    dst = target(40);
    EXPECT_EQ(ColorGapCorrect(&dst, &next, &r), 13);
    EXPECT_EQ(r.hHandle, live);
    next.tImageSize = static_cast<uint64_t>(20 * page.sync);
    r.bLast = 1;
    dst = shortBy(target(40), 8); // room for 32 of the 33 lines it declares
    EXPECT_EQ(ColorGapCorrect(&dst, &next, &r), 13);
    EXPECT_EQ(r.hHandle, live);
    dst = target(40);
    ASSERT_EQ(ColorGapCorrect(&dst, &next, &r), 0);
    EXPECT_EQ(r.hHandle, nullptr);
    out.insert(out.end(), room.begin(), room.begin() + dst.lHeight * page.sync);
    EXPECT_EQ(out, reference);
}

TEST(ColorGapCorrection, AWholePageOverItsOwnBufferWithAnotherLineSizeIsRefused) {
    // A fringe near the bottom, where lines of the longer size would lie past the page.
    DrawnPage page = fringePage(19);
    std::rotate(page.pixels.begin(), page.pixels.begin() + 14 * page.sync, page.pixels.end());
    // The buffer is long enough for either line size; past the page it holds colours, not grays.
    const size_t pageBytes = page.pixels.size();
    page.pixels.resize(static_cast<size_t>(page.height * 200));
    for (size_t i = pageBytes; i < page.pixels.size(); ++i)
        page.pixels[i] = static_cast<unsigned char>(i % 3 * 100);
    const auto before = page.pixels;
    for (uint64_t declared : {uint64_t{0}, uint64_t{30 * 200}}) {
        tagMRLIMAGEINFO src = page.desc(), dst = src;
        src.tImageSize = static_cast<uint64_t>(page.height * page.sync);
        dst.lSync = 200;
        dst.tImageSize = declared;
        COLORGAPINFO r = record(true);
        EXPECT_EQ(ColorGapCorrect(&dst, &src, &r), 8) << declared;
        EXPECT_EQ(r.hHandle, nullptr);
        EXPECT_EQ(page.pixels, before) << declared;
    }
}

TEST(ColorGapCorrection, AWidthWhoseLinePassesTheLineSizeIsBadData) {
    DrawnPage page = drawPage(30, 40, 3, 11);
    struct Case {
        long width;
        bool last;
    };
    // 3 × the widest width wraps around in 64 bits.
    const Case cases[] = {{31, true}, {31, false}, {INT64_MAX / 3 + 1, true}, {INT64_MAX / 3 + 1, false}};
    for (const Case& c : cases) {
        tagMRLIMAGEINFO src = page.desc(), dst = src;
        src.lWidth = dst.lWidth = c.width;
        std::vector<unsigned char> room(60 * page.sync);
        if (!c.last) {
            src.lHeight = 5;
            dst.lpImage = room.data();
            dst.lHeight = 60;
            dst.tImageSize = room.size();
        }
        COLORGAPINFO r = record(c.last);
        EXPECT_EQ(ColorGapCorrect(&dst, &src, &r), 13) << c.width << " " << c.last;
        EXPECT_EQ(r.hHandle, nullptr);
    }
}

TEST(ColorGapCorrection, TheLastLineHasNoLineBelowIt) {
    // 26 lines: the fringe marks lines 9 to 11, and line 10 shares its ring slot with the line
    // after the last. The tinted last line must keep its colours, whole and in strips.
    DrawnPage page = fringePage(19);
    page.height = 26;
    page.pixels.resize(static_cast<size_t>(26 * page.sync));
    for (long x = 0; x < page.width; ++x) {
        unsigned char* q = page.at(x, 25);
        q[0] = 200, q[1] = 80, q[2] = 40;
    }
    DrawnPage expected = page;
    for (long x = 5; x < 24; ++x) {
        unsigned char* q = expected.at(x, 10);
        q[0] = q[1] = q[2] = 136;
    }
    EXPECT_EQ(whole(page), expected.pixels);
    EXPECT_EQ(inStrips(page, {20, 6}), expected.pixels);
    EXPECT_EQ(inStrips(page, {13, 13}), expected.pixels);
}

TEST(ColorGapCorrection, AStripWhoseLineCountPassesSixtyFourBitsIsRefused) {
    // Without a declared size the line count is taken as given; counted with the lines taken
    // before, it must not wrap around and pass the destination's room.
    DrawnPage page = drawPage(30, 40, 3, 13);
    for (bool last : {false, true}) {
        COLORGAPINFO r = record(false);
        std::vector<unsigned char> room(60 * page.sync);
        tagMRLIMAGEINFO src = page.desc(), dst = src;
        src.lHeight = 5;
        dst.lpImage = room.data();
        dst.lHeight = 60;
        dst.tImageSize = room.size();
        ASSERT_EQ(ColorGapCorrect(&dst, &src, &r), 0);
        void* live = r.hHandle;
        ASSERT_NE(live, nullptr);
        src.lpImage += 5 * page.sync;
        src.lHeight = INT64_MAX - 2;
        src.tImageSize = 0;
        dst.lHeight = 60;
        r.bLast = last ? 1 : 0;
        EXPECT_EQ(ColorGapCorrect(&dst, &src, &r), 13) << last;
        EXPECT_EQ(r.hHandle, live);
        ReleaseColorGapHandle(&r);
    }
}

TEST(ColorGapCorrection, ALineSizeTheRingCannotHoldIsOutOfMemory) {
    // Sixteen lines of 2^60 bytes wrap around in 64 bits; the ring is not had.
    DrawnPage page = drawPage(30, 40, 3, 17);
    for (bool last : {false, true}) {
        tagMRLIMAGEINFO src = page.desc(), dst = src;
        src.lHeight = dst.lHeight = 1;
        src.lSync = dst.lSync = long{1} << 60;
        src.tImageSize = dst.tImageSize = 0;
        COLORGAPINFO r = record(last);
        EXPECT_EQ(ColorGapCorrect(&dst, &src, &r), 8) << last;
        EXPECT_EQ(r.hHandle, nullptr);
    }
}
