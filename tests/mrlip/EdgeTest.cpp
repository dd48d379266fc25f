// Edge enhancement: level tables, worked pixels, every filter number and colour kind in strips
// equal to the whole page, the legacy filter, plane extraction and the refusals of bad records.
#include "EdgeFilters.h"
#include "Internal.h"
#include "FilterPages.h"
#include "MrlIp/Edge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

using namespace Mrl::detail;

namespace {

tagEDGEINFO edgeRecord(uint32_t type, uintptr_t seed, uint32_t size = 24) {
    tagEDGEINFO r{};
    r.dwSize = size;
    r.dwType = type;
    r.hHandle = reinterpret_cast<void*>(seed);
    return r;
}

DrawnPage grayPage(long w, long h, unsigned char v) {
    DrawnPage p;
    p.width = w, p.height = h, p.spp = 1, p.sync = w;
    p.pixels.assign(static_cast<size_t>(w * h), v);
    return p;
}

// The page through EdgeFuncEx with a fresh record.
std::vector<unsigned char> wholeEdge(DrawnPage page, tagEDGEINFO r) {
    tagMRLIMAGEINFO d = page.desc();
    EXPECT_EQ(EdgeFuncEx(&d, &d, &r), 0);
    EXPECT_EQ(d.lHeight, page.height);
    ReleaseEdgeFuncHandle(&r);
    return page.pixels;
}

long lineBytes(const DrawnPage& p, bool planes) { return planes ? p.sync * 3 : p.sync; }

// The page through Start, Cont and Finish in strips of the given heights into one output buffer.
std::vector<unsigned char> stripEdge(DrawnPage page, tagEDGEINFO r, const std::vector<long>& cuts, bool planes = false,
                                     long* firstWritten = nullptr) {
    const long bpl = lineBytes(page, planes);
    std::vector<unsigned char> out(page.pixels.size(), 0);
    long y = 0, written = 0;
    for (size_t k = 0; k < cuts.size(); ++k) {
        tagMRLIMAGEINFO src = page.desc(), dst = src;
        src.dwRGBOrder = dst.dwRGBOrder = planes ? 1 : 0;
        src.lpImage += y * bpl;
        src.lHeight = cuts[k];
        src.tImageSize = cuts[k] * bpl;
        dst.lpImage = out.data() + written * bpl;
        dst.lHeight = page.height - written;
        dst.tImageSize = dst.lHeight * bpl;
        int32_t rc = 0;
        if (k == 0) {
            rc = EdgeFuncStartEx(&dst, &src, &r);
            if (firstWritten != nullptr)
                *firstWritten = dst.lHeight;
            written += dst.lHeight;
        } else if (k + 1 < cuts.size()) {
            rc = EdgeFuncContEx(&dst, &src, &r);
            written += dst.lHeight;
        } else {
            rc = EdgeFuncFinishEx(&dst, &src, &r);
            written = page.height;
        }
        EXPECT_EQ(rc, 0) << k;
        y += cuts[k];
    }
    EXPECT_EQ(r.hHandle, nullptr);
    return out;
}

} // namespace

TEST(EdgeLevels, TablesOfTheFilterNumbers) {
    struct Case {
        unsigned seed;
        uint32_t type;
        long d;
        int32_t t;
    };
    const Case cases[] = {
        {1, 2, 200, 12},   {1, 2, 192, 0},     {1, 2, 256, 32},    {1, 3, 150, 9},    {1, 3, 128, 0},
        {1, 4, -200, -50}, {1, 4, 300, 150},   {1, 5, 64, 0},      {1, 5, 100, 50},   {1, 5, 400, 255},
        {1, 6, 1000, 15},  {1, 7, -1000, -31}, {1, 8, 300, 63},    {1, 9, 300, 127},  {1, 10, 400, 255},
        {1, 10, -30, -30}, {1, 1026, 61, 0},   {1, 1026, 62, 31},  {1, 1027, 31, 31}, {1, 1028, 20, 0},
        {1, 1028, 21, 31}, {1, 1029, 16, 32},  {1, 1029, 4000, 255}, {1, 3074, 124, 31}, {1, 3075, 83, 31},
        {1, 3076, 50, 31}, {1, 3077, 42, 31},  {1, 3077, 41, 0},   {1, 1025, 4000, 0}, {5, 513, -1020, -127},
        {5, 513, 255, 31}, {5, 513, 1, 0},     {5, 514, 193, 24},  {5, 514, 192, 12}, {5, 515, 100, 6},
        {5, 516, 500, 0},  {5, 517, 150, 9},   {5, 1, 500, 0},     {5, 2, 200, 12},
    };
    DrawnPage page = grayPage(8, 3, 50);
    for (const Case& c : cases) {
        tagEDGEINFO r = edgeRecord(c.type, c.seed);
        auto f = makeEdgeFunc(c.seed, r);
        ASSERT_NE(f, nullptr) << c.type;
        auto* g = dynamic_cast<CEdgeFuncGray*>(f.get());
        ASSERT_NE(g, nullptr);
        tagMRLIMAGEINFO d = page.desc();
        if (c.seed == 5)
            d.lSpp = 3, d.lWidth = 2, d.lSync = 8;
        DrawnPage copy = page;
        d.lpImage = copy.pixels.data();
        ASSERT_EQ(g->Start(d, d, r), 1);
        EXPECT_EQ(g->level(c.d), c.t) << c.seed << "/" << c.type << " d=" << c.d;
    }
    // The parameter record, built in and given, with products that would overflow.
    tagEDGEINFO p = edgeRecord(0, 1, 80);
    p.bUseParameter = 1;
    auto check = [&page](tagEDGEINFO& r, std::vector<std::pair<long, int32_t>> values) {
        r.dwLine = 0;
        auto f = makeEdgeFunc(1, r);
        auto* g = dynamic_cast<CEdgeFuncGray*>(f.get());
        ASSERT_NE(g, nullptr);
        DrawnPage copy = page;
        tagMRLIMAGEINFO d = copy.desc();
        ASSERT_EQ(g->Start(d, d, r), 1);
        for (auto [d0, t] : values)
            EXPECT_EQ(g->level(d0), t) << d0;
    };
    check(p, {{200, 6}, {256, 16}, {150, 0}, {-256, -16}});
    // One divisor of 0 is enough for the built-in set, whatever the other five hold.
    for (const bool high : {true, false}) {
        p.lHighThreshold = 10, p.lHighMul = 7, p.lHighDiv = high ? 0 : 3;
        p.lLowThreshold = 5, p.lLowMul = 9, p.lLowDiv = high ? 2 : 0;
        check(p, {{200, 6}, {256, 16}, {150, 0}, {-256, -16}, {20, 0}});
    }
    p.lHighThreshold = 100, p.lHighMul = INT64_MAX, p.lHighDiv = -1, p.lLowThreshold = 10, p.lLowMul = 3,
    p.lLowDiv = 2;
    check(p, {{101, -255}, {-101, 255}, {11, 16}, {10, 0}});
    EXPECT_TRUE(UseParameter(&p));
    p.dwSize = 79;
    EXPECT_FALSE(UseParameter(&p));
    EXPECT_FALSE(UseParameter(nullptr));
}

TEST(EdgeFilters, WorkedPixels) {
    auto step = [](unsigned char a, unsigned char b) {
        DrawnPage p = grayPage(8, 5, a);
        for (long y = 0; y < 5; ++y)
            std::memset(p.at(4, y), b, 4);
        return p;
    };
    struct Case {
        uint32_t type;
        unsigned char a, b, left, right;
    };
    const Case cases[] = {{3, 20, 220, 8, 232}, {2, 20, 220, 8, 232}, {2, 50, 200, 50, 200}, {3, 50, 200, 41, 209}};
    for (const Case& c : cases) {
        DrawnPage p = step(c.a, c.b);
        const auto out = wholeEdge(p, edgeRecord(c.type, 1));
        EXPECT_EQ(out[2 * 8 + 3], c.left) << c.type;
        EXPECT_EQ(out[2 * 8 + 4], c.right) << c.type;
        EXPECT_EQ(out[2 * 8 + 2], c.a);
    }
    DrawnPage dot = grayPage(5, 5, 100);
    *dot.at(2, 2) = 200;
    EXPECT_EQ(wholeEdge(dot, edgeRecord(10, 1))[12], 255);

    DrawnPage page = drawPage(23, 19, 1, 4);
    for (uint32_t t : {1025u, 3073u, 1u})
        EXPECT_EQ(wholeEdge(page, edgeRecord(t, 1)), page.pixels) << t;
    DrawnPage colour = drawPage(23, 19, 3, 4);
    for (uint32_t t : {1u, 516u})
        EXPECT_EQ(wholeEdge(colour, edgeRecord(t, 5)), colour.pixels) << t;

    // A pure red pixel in black under the smoothing filter 513.
    DrawnPage red = drawPage(7, 7, 3, 1);
    std::fill(red.pixels.begin(), red.pixels.end(), 0);
    red.at(3, 3)[0] = 255;
    const auto s = wholeEdge(red, edgeRecord(513, 5));
    auto px = [&s](long x, long y, int k) { return s[(y * 7 + x) * 3 + k]; };
    EXPECT_EQ(px(3, 3, 0), 128);
    for (auto [x, y] : {std::pair{2, 3}, {4, 3}, {3, 2}, {3, 4}})
        EXPECT_EQ(px(x, y, 0), 31);
    EXPECT_EQ(px(2, 2, 0), 0);
    for (long i = 1; i < static_cast<long>(s.size()); i += 3)
        ASSERT_EQ(s[i] | s[i + 1], 0);

    // A green edge at the right border changes neither red nor blue.
    DrawnPage border = drawPage(6, 6, 3, 1);
    std::fill(border.pixels.begin(), border.pixels.end(), 90);
    for (long y = 0; y < 6; ++y)
        border.at(5, y)[1] = 250;
    const auto b = wholeEdge(border, edgeRecord(5, 5));
    for (long i = 0; i < static_cast<long>(b.size()); i += 3)
        ASSERT_TRUE(b[i] == 90 && b[i + 2] == 90) << i;
    EXPECT_NE(b, border.pixels);

    // A flat page stays flat under every kernel; a 2×2 page uses the corner weights.
    DrawnPage flat = grayPage(9, 9, 77);
    for (uint32_t t : {2u, 5u, 10u, 1029u, 3077u})
        EXPECT_EQ(wholeEdge(flat, edgeRecord(t, 1)), flat.pixels);
    DrawnPage tiny = grayPage(2, 2, 100);
    *tiny.at(0, 0) = 140; // d = 2 × 140 − 200 = 80 at the corner
    EXPECT_EQ(wholeEdge(tiny, edgeRecord(10, 1))[0], 220);
}

TEST(EdgeFilters, TheWideKernelWeighsEachColumnAndLineAsItsTableSays) {
    // Weights by column offset -2..2 for the neighbour rows and the own row, per column class
    // (0, 1, interior, W - 2, W - 1); the first and last lines have one neighbour row.
    static const int middle[5][2][5] = {
        {{0, 0, -1, -1, -2}, {0, 0, 8, 1, -1}},     {{0, -1, -1, -1, -2}, {0, 1, 9, 1, -1}},
        {{-2, -1, -1, -1, -2}, {-1, 2, 12, 2, -1}}, {{-2, -1, -1, -1, 0}, {-1, 1, 9, 1, 0}},
        {{-2, -1, -1, 0, 0}, {-1, 1, 8, 0, 0}}};
    static const int outer[5][2][5] = {
        {{0, 0, -1, -1, -2}, {0, 0, 4, 1, -1}},    {{0, -1, -1, -1, -2}, {0, 1, 4, 1, -1}},
        {{-2, -1, -1, -1, -2}, {-1, 1, 7, 1, -1}}, {{-2, -1, -1, -1, 0}, {-1, 1, 4, 1, 0}},
        {{-2, -1, -1, 0, 0}, {-1, 1, 4, 0, 0}}};
    for (const long W : {4L, 5L, 9L})
        for (const long H : {2L, 3L, 6L}) {
            DrawnPage page = grayPage(W, H, 0);
            uint32_t s = static_cast<uint32_t>(W * 31 + H);
            for (auto& v : page.pixels) {
                s = s * 1664525u + 1013904223u;
                v = static_cast<unsigned char>(60 + (s >> 24) % 120);
            }
            const auto out = wholeEdge(page, edgeRecord(1027, 1)); // T(d) = d above 30, else 0
            for (long y = 0; y < H; ++y)
                for (long x = 0; x < W; ++x) {
                    const int col = x == 0 ? 0 : x == 1 ? 1 : x == W - 1 ? 4 : x == W - 2 ? 3 : 2;
                    const bool inner = y > 0 && y < H - 1;
                    const auto& w = inner ? middle[col] : outer[col];
                    long d = 0;
                    for (int o = -2; o <= 2; ++o) {
                        if (x + o < 0 || x + o >= W)
                            continue;
                        d += w[1][o + 2] * *page.at(x + o, y);
                        for (long n : {y - 1, y + 1})
                            if (n >= 0 && n < H)
                                d += w[0][o + 2] * *page.at(x + o, n);
                    }
                    const long t = (d < 0 ? -d : d) <= 30 ? 0 : std::clamp(d, -255L, 255L);
                    const long c = *page.at(x, y);
                    ASSERT_EQ(out[size_t(y * W + x)], std::clamp(c + t, 0L, 255L))
                        << W << "x" << H << " at (" << x << "," << y << ") d=" << d;
                }
        }
}

TEST(EdgeFilters, EveryFilterInStripsEqualsTheWholePage) {
    const DrawnPage gray = drawPage(37, 41, 1, 2), colour = drawPage(29, 41, 3, 3);
    std::vector<uint32_t> grayTypes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1025, 1026, 1027, 1028, 1029,
                                       3073, 3074, 3075, 3076, 3077};
    std::vector<uint32_t> colourTypes = {1, 2, 3, 4, 5, 513, 514, 515, 516, 517};
    const std::vector<std::vector<long>> cuts = {{10, 20, 11}, {1, 1, 39}, {1, 39, 1}, {40, 0, 1}, {2, 30, 9}};
    auto run = [&](const DrawnPage& page, tagEDGEINFO r, bool planes) {
        DrawnPage p = page;
        tagMRLIMAGEINFO d = p.desc();
        d.dwRGBOrder = planes ? 1 : 0;
        tagEDGEINFO w = r;
        if (planes) {
            d.lSync = p.sync / 3;
            d.lHeight = p.height;
        }
        EXPECT_EQ(EdgeFuncEx(&d, &d, &w), 0);
        ReleaseEdgeFuncHandle(&w);
        for (const auto& c : cuts) {
            long first = -1;
            const auto got = stripEdge(page, r, c, planes, &first);
            size_t at = 0;
            while (at < got.size() && got[at] == p.pixels[at])
                ++at;
            EXPECT_EQ(at, got.size()) << r.dwType << " " << c[0] << "," << c[1] << " first " << first;
        }
    };
    for (uint32_t t : grayTypes)
        run(gray, edgeRecord(t, 1), false);
    for (uint32_t t : colourTypes)
        run(colour, edgeRecord(t, 5), false);
    tagEDGEINFO p = edgeRecord(0, 1, 80);
    p.bUseParameter = 1;
    p.lHighThreshold = 90, p.lHighMul = 3, p.lHighDiv = 5, p.lLowThreshold = 20, p.lLowMul = 1, p.lLowDiv = 7;
    run(gray, p, false);
    p.hHandle = reinterpret_cast<void*>(5);
    run(colour, p, false);

    // Plane order: each plane as a gray page of its own.
    DrawnPage planes = gray;
    planes.height = 13;
    planes.sync = 37 * 3;
    planes.pixels.assign(gray.pixels.begin(), gray.pixels.begin() + 13 * 37 * 3);
    for (uint32_t t : {1u, 2u, 3u, 4u, 5u}) {
        auto page = planes;
        page.sync = 37; // one plane line; three per image line
        tagEDGEINFO r = edgeRecord(t, 3);
        std::vector<unsigned char> whole = planes.pixels;
        tagMRLIMAGEINFO d = page.desc();
        d.lpImage = whole.data();
        d.lSpp = 3;
        d.dwRGBOrder = 1;
        d.lHeight = 13;
        d.tImageSize = whole.size();
        ASSERT_EQ(EdgeFuncEx(&d, &d, &r), 0);
        ReleaseEdgeFuncHandle(&r);
        for (int k = 0; k < 3; ++k) {
            DrawnPage one = grayPage(37, 13, 0);
            for (long y = 0; y < 13; ++y)
                std::memcpy(one.at(0, y), planes.pixels.data() + (3 * y + k) * 37, 37);
            tagEDGEINFO g = edgeRecord(t == 1 ? 0 : t, 1);
            std::vector<unsigned char> expect;
            if (t == 1) {
                // The red-plane filter 1 divides first: d / 16, unlike gray number 6.
                auto f = std::make_unique<CEdgeFuncGray>(g, EdgeKernel::On, EdgeRule::Div16);
                tagMRLIMAGEINFO od = one.desc();
                ASSERT_EQ(f->Start(od, od, g), 1);
                tagMRLIMAGEINFO rest = od;
                rest.lpImage += 12 * 37;
                rest.lHeight = 1;
                rest.tImageSize = 37;
                f->Finish(rest, nullptr, g);
                expect = one.pixels;
            } else if (t == 2) {
                expect = one.pixels;
            } else {
                expect = wholeEdge(one, g);
            }
            for (long y = 0; y < 13; ++y)
                for (long x = 0; x < 37; ++x)
                    ASSERT_EQ(whole[(3 * y + k) * 37 + x], expect[y * 37 + x]) << t << " " << k << " " << y << " " << x;
        }
        auto page3 = planes;
        page3.sync = 37;
        page3.spp = 3;
        DrawnPage ref = planes;
        ref.pixels = whole;
        EXPECT_EQ(stripEdge(page3, edgeRecord(t, 3), {5, 3, 5}, true), whole) << t;
    }
    // Number 7 on a plane-order page is not filtered.
    std::vector<unsigned char> untouched = planes.pixels;
    DrawnPage seven = planes;
    seven.sync = 37;
    tagMRLIMAGEINFO d = seven.desc();
    d.lpImage = untouched.data();
    d.lSpp = 3, d.dwRGBOrder = 1, d.lHeight = 13, d.tImageSize = untouched.size();
    tagEDGEINFO r7 = edgeRecord(7, 3);
    EXPECT_EQ(EdgeFuncEx(&d, &d, &r7), 0);
    ReleaseEdgeFuncHandle(&r7);
    EXPECT_EQ(untouched, planes.pixels);
}

TEST(EdgeFilters, StripCountsOfTheProtocol) {
    DrawnPage page = drawPage(16, 12, 1, 9);
    long first = 0;
    stripEdge(page, edgeRecord(3, 1), {5, 4, 3}, false, &first);
    EXPECT_EQ(first, 4);
    stripEdge(page, edgeRecord(1, 1), {5, 4, 3}, false, &first);
    EXPECT_EQ(first, 5); // the copying filter holds nothing back
    // Colour filters, those that change nothing included, hold a line back; the plane-order copying
    // filter does not.
    struct Held {
        unsigned seed;
        uint32_t type;
        long first;
    };
    for (const Held h : {Held{5, 1, 4}, Held{5, 516, 4}, Held{5, 513, 4}, Held{3, 3, 4}, Held{3, 1, 4}, Held{3, 2, 5}}) {
        DrawnPage colour = drawPage(16, 12, 3, 9);
        if (h.seed == 3)
            colour.sync = 16; // three plane lines per image line
        const auto out = stripEdge(colour, edgeRecord(h.type, h.seed), {5, 4, 3}, h.seed == 3, &first);
        EXPECT_EQ(first, h.first) << h.seed << "/" << h.type;
        if (h.type == 1 && h.seed == 5) {
            EXPECT_EQ(out, colour.pixels);
        }
    }
    // A first strip of one line writes nothing and leaves the state at 1.
    tagEDGEINFO r = edgeRecord(3, 1);
    tagMRLIMAGEINFO src = page.desc(), dst = src;
    std::vector<unsigned char> out(page.pixels.size());
    dst.lpImage = out.data();
    src.lHeight = 1;
    ASSERT_EQ(EdgeFuncStartEx(&dst, &src, &r), 0);
    EXPECT_EQ(dst.lHeight, 0);
    EXPECT_EQ(r.dwLine, 1u);
    src.lpImage += 16;
    src.lHeight = 4;
    ASSERT_EQ(EdgeFuncContEx(&dst, &src, &r), 0);
    EXPECT_EQ(dst.lHeight, 4);
    EXPECT_EQ(r.dwLine, 5u);
    ReleaseEdgeFuncHandle(&r);
    // In place through one description: the counts come from the source before it is overwritten.
    DrawnPage inPlace = page;
    tagMRLIMAGEINFO same = inPlace.desc();
    tagEDGEINFO ri = edgeRecord(3, 1);
    ASSERT_EQ(EdgeFuncStartEx(&same, &same, &ri), 0);
    EXPECT_EQ(same.lHeight, 11);
    EXPECT_EQ(ri.dwLine, 12u);
    tagMRLIMAGEINFO last = inPlace.desc();
    last.lpImage += 11 * 16;
    last.lHeight = 1;
    last.tImageSize = 16;
    ASSERT_EQ(EdgeFuncFinishEx(&last, nullptr, &ri), 0);
    EXPECT_EQ(inPlace.pixels, wholeEdge(page, edgeRecord(3, 1)));
    // A page of one line comes out unchanged.
    DrawnPage line = drawPage(9, 1, 1, 2);
    EXPECT_EQ(wholeEdge(line, edgeRecord(5, 1)), line.pixels);
    // Lines too narrow for a kernel are copied.
    DrawnPage narrow = drawPage(3, 9, 1, 2);
    EXPECT_EQ(wholeEdge(narrow, edgeRecord(1027, 1)), narrow.pixels);
    DrawnPage one = drawPage(1, 9, 3, 2);
    EXPECT_EQ(wholeEdge(one, edgeRecord(5, 5)), one.pixels);
}

TEST(EdgeFilters, RecordsSeedsAndHandlesAreChecked) {
    tagEDGEINFO legacy{};
    legacy.dwSize = 12;
    legacy.dwType = 4;
    legacy.dwLine = 9;
    EXPECT_EQ(EdgeFuncEx(nullptr, nullptr, &legacy), 0);
    EXPECT_EQ(legacy.dwSize, 12u);
    EXPECT_EQ(legacy.dwType, 1u);
    EXPECT_EQ(legacy.dwLine, 0u);

    DrawnPage page = drawPage(10, 10, 1, 1);
    tagMRLIMAGEINFO d = page.desc();
    tagEDGEINFO r = edgeRecord(3, 1, 16);
    EXPECT_EQ(EdgeFuncEx(&d, &d, &r), -1);
    r = edgeRecord(11, 1);
    EXPECT_EQ(EdgeFuncEx(&d, &d, &r), -1);
    EXPECT_EQ(r.hHandle, nullptr);
    for (uintptr_t seed : {2u, 4u, 6u, 100u, 4095u}) {
        r = edgeRecord(3, seed);
        EXPECT_EQ(EdgeFuncStartEx(&d, &d, &r), -1) << seed;
        EXPECT_EQ(CreateEdgeFuncHandle(&r), nullptr) << seed;
        EXPECT_EQ(EdgeFuncContEx(&d, &d, &r), -1);
        EXPECT_EQ(EdgeFuncFinishEx(&d, &d, &r), -1);
    }
    // A made handle is used as it is; once released it is refused.
    r = edgeRecord(3, 1);
    void* h = CreateEdgeFuncHandle(&r);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CreateEdgeFuncHandle(&r), h);
    EXPECT_EQ(EdgeFuncStartEx(&d, &d, &r), 0);
    ReleaseEdgeFuncHandle(&r);
    EXPECT_EQ(r.hHandle, nullptr);
    r.hHandle = h;
    EXPECT_EQ(EdgeFuncContEx(&d, &d, &r), -1);
    EXPECT_EQ(EdgeFuncStartEx(&d, &d, &r), -1);
    int local[8] = {};
    r.hHandle = local;
    EXPECT_EQ(EdgeFuncStartEx(&d, &d, &r), -1);
    ReleaseEdgeFuncHandle(&r);
    EXPECT_EQ(r.hHandle, nullptr);
    IpSetLastError(5);
    ReleaseEdgeFuncHandle(&r);
    EXPECT_EQ(IpGetLastError(), 0);
    // No handle for a middle strip; strips of another width; a destination without room.
    r = edgeRecord(3, 1);
    EXPECT_EQ(EdgeFuncContEx(&d, &d, &r), -1);
    tagMRLIMAGEINFO s = d;
    s.lHeight = 4;
    ASSERT_EQ(EdgeFuncStartEx(&d, &s, &r), 0);
    tagMRLIMAGEINFO wide = s;
    wide.lWidth = 11;
    wide.lSync = 11;
    EXPECT_EQ(EdgeFuncContEx(&d, &wide, &r), -1);
    tagMRLIMAGEINFO small = d;
    small.tImageSize = 20;
    EXPECT_EQ(EdgeFuncContEx(&small, &s, &r), -1);
    EXPECT_EQ(EdgeFuncFinishEx(&small, &s, &r), -1);
    EXPECT_EQ(r.hHandle, nullptr);
    EXPECT_EQ(EdgeFuncStartEx(&d, &d, nullptr), -1);
    // A whole page whose buffer ends inside the line the filter holds back: the colour filter (seed
    // 3, three of the four planes a line) is refused, the grey one's line still fits; nothing is
    // written past the buffer's end.
    for (auto [seed, answer] : {std::pair<uintptr_t, int32_t>{1, 0}, {3, -1}}) {
        std::vector<unsigned char> bytes(24, 0x5A);
        tagMRLIMAGEINFO p{};
        p.dwSize = 104;
        p.lWidth = 2, p.lHeight = 2, p.lSync = 3, p.lBps = 8, p.lSpp = 4, p.dwRGBOrder = 1;
        p.lpImage = bytes.data();
        p.tImageSize = 19;
        p.lXResolution = p.lYResolution = 300;
        tagEDGEINFO held = edgeRecord(3, seed);
        EXPECT_EQ(EdgeFuncEx(&p, &p, &held), answer) << seed;
        for (size_t i = 19; i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], 0x5A) << seed << " byte " << i;
        ReleaseEdgeFuncHandle(&held);
    }
}

TEST(LegacyEdge, KernelsBordersPlanesAndStrips) {
    tagEDGEINFO legacy{12, 3, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
    DrawnPage step = grayPage(8, 6, 20);
    for (long y = 0; y < 6; ++y)
        std::memset(step.at(4, y), 220, 4);
    DrawnPage out = step;
    tagMRLIMAGEINFO d = out.desc();
    ASSERT_EQ(EdgeFuncEx(&d, &d, &legacy), 0);
    EXPECT_EQ(*out.at(3, 2), 8);
    EXPECT_EQ(*out.at(4, 2), 232);
    for (long x = 0; x < 8; ++x) // first and last rows unchanged
        EXPECT_TRUE(*out.at(x, 0) == *step.at(x, 0) && *out.at(x, 5) == *step.at(x, 5));
    for (long y = 0; y < 6; ++y)
        EXPECT_TRUE(*out.at(0, y) == 20 && *out.at(7, y) == 220);

    DrawnPage page = drawPage(19, 17, 1, 5);
    for (uint32_t type : {1u, 2u, 3u, 4u, 5u}) {
        DrawnPage whole = page;
        tagMRLIMAGEINFO w = whole.desc();
        tagEDGEINFO r{12, type, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(EdgeFuncEx(&w, &w, &r), 0);
        if (type == 2) {
            EXPECT_EQ(whole.pixels, page.pixels);
        }
        // In strips: start, continuation, finish.
        std::vector<unsigned char> strips(page.pixels.size());
        tagMRLIMAGEINFO s = page.desc(), o = s;
        o.lpImage = strips.data();
        s.lHeight = 6;
        r.dwLine = 0;
        ASSERT_EQ(EdgeFuncStartEx(&o, &s, &r), 0);
        EXPECT_EQ(o.lHeight, 5);
        long at = 5;
        s.lpImage += 6 * 19;
        s.lHeight = 7;
        o.lpImage = strips.data() + at * 19;
        ASSERT_EQ(EdgeFuncContEx(&o, &s, &r), 0);
        EXPECT_EQ(o.lHeight, 7);
        at += 7;
        s.lpImage += 7 * 19;
        s.lHeight = 4;
        o.lpImage = strips.data() + at * 19;
        o.tImageSize = 5 * 19;
        ASSERT_EQ(EdgeFuncFinishEx(&o, &s, &r), 0);
        EXPECT_EQ(o.lHeight, 5);
        EXPECT_EQ(r.dwLine, 17u);
        EXPECT_EQ(strips, whole.pixels) << type;
    }
    // Filter 5 on a bright pixel among dark ones: the sum is clamped, nothing read outside.
    DrawnPage bright = grayPage(5, 5, 0);
    *bright.at(2, 2) = 255;
    tagMRLIMAGEINFO b = bright.desc();
    tagEDGEINFO r5{12, 5, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(EdgeFuncEx(&b, &b, &r5), 0);
    EXPECT_EQ(*bright.at(2, 2), 255);
    // Three equal planes: plane 0 filtered and copied into the other two.
    DrawnPage planes = drawPage(12, 24, 1, 8); // 8 lines of three planes
    DrawnPage plane0 = grayPage(12, 8, 0);
    for (long y = 0; y < 8; ++y)
        std::memcpy(plane0.at(0, y), planes.at(0, 3 * y), 12);
    tagMRLIMAGEINFO g0 = plane0.desc();
    tagEDGEINFO r0{12, 4, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(EdgeFuncEx(&g0, &g0, &r0), 0);
    tagMRLIMAGEINFO p = planes.desc();
    p.lWidth = 12, p.lSync = 12, p.lSpp = 3, p.lHeight = 8, p.dwRGBOrder = 2;
    tagEDGEINFO r3{12, 4, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(EdgeFuncEx(&p, &p, &r3), 0);
    for (long y = 0; y < 8; ++y)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(0, std::memcmp(plane0.at(0, y), planes.at(0, 3 * y + k), 12)) << y << " plane " << k;
    // A first strip of two lines writes one row, source line 0 as it is; the rest of the page then
    // comes out as the whole page does.
    for (uint32_t type : {1u, 5u}) {
        DrawnPage whole = page;
        tagMRLIMAGEINFO w = whole.desc();
        tagEDGEINFO rw{12, type, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(EdgeFuncEx(&w, &w, &rw), 0);
        std::vector<unsigned char> strips(page.pixels.size(), 0);
        tagMRLIMAGEINFO s = page.desc(), o = s;
        o.lpImage = strips.data();
        s.lHeight = 2;
        tagEDGEINFO r{12, type, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(EdgeFuncStartEx(&o, &s, &r), 0);
        EXPECT_EQ(o.lHeight, 1);
        EXPECT_EQ(r.dwLine, 1u);
        EXPECT_EQ(0, std::memcmp(strips.data(), page.pixels.data(), 19));
        s.lpImage += 2 * 19;
        s.lHeight = 15;
        o.lpImage = strips.data() + 19;
        o.lHeight = 16;
        o.tImageSize = 16 * 19;
        ASSERT_EQ(EdgeFuncFinishEx(&o, &s, &r), 0);
        EXPECT_EQ(r.dwLine, 17u);
        EXPECT_EQ(strips, whole.pixels) << type;
    }
    // A second start before the finish replaces the first area.
    DrawnPage twice = drawPage(10, 6, 1, 3);
    tagMRLIMAGEINFO t = twice.desc();
    tagEDGEINFO rt{12, 3, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(EdgeFuncStartEx(&t, &t, &rt), 0);
    ASSERT_EQ(EdgeFuncStartEx(&t, &t, &rt), 0);
    ASSERT_EQ(EdgeFuncFinishEx(&t, &t, &rt), 0);
}

// A page the legacy filter refuses (one line) after a page that was started and never finished:
// the finish has no held line of that earlier page to write into it.
TEST(LegacyEdge, ARefusedPageGetsNoLineOfAnUnfinishedOne) {
    DrawnPage left = grayPage(16, 6, 200);
    tagMRLIMAGEINFO l = left.desc();
    tagEDGEINFO started{12, 3, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(EdgeFuncStartEx(&l, &l, &started), 0); // its finish never comes

    DrawnPage single = grayPage(16, 1, 40);
    const std::vector<unsigned char> before = single.pixels;
    tagMRLIMAGEINFO s = single.desc();
    tagEDGEINFO whole{12, 3, 0, 0, nullptr, 0, {}, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(EdgeFuncEx(&s, &s, &whole), 0);
    EXPECT_EQ(single.pixels, before);
}

TEST(PlaneExtraction, OneChannelIntoAGrayImage) {
    DrawnPage green = drawPage(5, 4, 3, 1);
    for (long i = 0; i < static_cast<long>(green.pixels.size()); ++i)
        green.pixels[i] = i % 3 == 1 ? 255 : 0;
    DrawnPage gray = grayPage(5, 4, 9);
    gray.sync = 7;
    gray.pixels.assign(28, 9);
    tagMRLIMAGEINFO d = gray.desc(), s = green.desc();
    ASSERT_TRUE(extractRGBElement(d, s, 1));
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 7; ++x)
            ASSERT_EQ(gray.pixels[y * 7 + x], x < 5 ? 255 : 9);
    ASSERT_TRUE(extractRGBElement(d, s, 0));
    EXPECT_EQ(gray.pixels[0], 0);
    const auto before = gray.pixels;
    EXPECT_FALSE(extractRGBElement(d, s, 3));
    EXPECT_EQ(gray.pixels, before);
    d.lHeight = 3;
    EXPECT_FALSE(extractRGBElement(d, s, 2));
    EXPECT_EQ(gray.pixels, before);
}

TEST(EdgeFilters, VectorFormsEqualThePlainFormsOnOddWidths) {
    for (long width : {3L, 9L, 17L, 31L, 101L}) {
        DrawnPage noise = grayPage(width, 9, 0);
        uint32_t s = static_cast<uint32_t>(width);
        for (auto& v : noise.pixels) {
            s = s * 1664525u + 1013904223u;
            v = static_cast<unsigned char>(s >> 24);
        }
        for (uint32_t t = 1; t <= 10; ++t) {
            Mrl::detail::setVectorPathsForTesting(false);
            const auto plain = wholeEdge(noise, edgeRecord(t, 1));
            const auto plainStrips = stripEdge(noise, edgeRecord(t, 1), {1, 5, 3});
            Mrl::detail::setVectorPathsForTesting(true);
            EXPECT_EQ(wholeEdge(noise, edgeRecord(t, 1)), plain) << width << " " << t;
            EXPECT_EQ(stripEdge(noise, edgeRecord(t, 1), {1, 5, 3}), plainStrips) << width << " " << t;
        }
    }
}

TEST(EdgeFilters, RunningOutOfMemoryAnswersMinusOneWithLastError8) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators stop the process on a request this large";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers' allocators stop the process on a request this large";
#endif
#endif
    // A line said to be 2^44 bytes long: its line buffers cannot be had; nothing is read.
    unsigned char pixel[16] = {};
    tagMRLIMAGEINFO d{};
    d.dwSize = 104;
    d.lpImage = pixel;
    d.lWidth = 1L << 44;
    d.lHeight = 1;
    d.lSync = 1L << 44;
    d.tImageSize = uint64_t(1) << 45;
    d.lBps = 8;
    d.lSpp = 1;
    tagEDGEINFO r = edgeRecord(3, 1);
    EXPECT_EQ(EdgeFuncStartEx(&d, &d, &r), -1);
    EXPECT_EQ(IpGetLastError(), 8);
    ReleaseEdgeFuncHandle(&r);
    EXPECT_EQ(IpGetLastError(), 0);
#endif
}

TEST(EdgeFilters, PagesOnSeveralThreadsEachGetTheirOwnFilters) {
    DrawnPage gray = drawPage(41, 30, 1, 6), colour = drawPage(33, 30, 3, 7);
    const auto grayRef = stripEdge(gray, edgeRecord(4, 1), {7, 13, 10});
    const auto colourRef = wholeEdge(colour, edgeRecord(514, 5));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 20; ++k) {
                if (stripEdge(gray, edgeRecord(4, 1), {7, 13, 10}) != grayRef)
                    ++wrong;
                if (wholeEdge(colour, edgeRecord(514, 5)) != colourRef)
                    ++wrong;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(EdgeFilters, APageWhoseLinesAllComeWithTheLastStripIsWholeAndInPlace) {
    struct Case {
        unsigned seed;
        uint32_t type;
        long spp;
    };
    for (const Case c : {Case{1, 3, 1}, Case{1, 1027, 1}, Case{1, 1, 1}, Case{5, 3, 3}})
        for (const std::vector<long>& cuts : {std::vector<long>{0, 12}, {0, 0, 12}, {0, 1}}) {
            const long H = cuts.back();
            DrawnPage page = drawPage(16, H, c.spp, 9);
            EXPECT_EQ(stripEdge(page, edgeRecord(c.type, c.seed), cuts), wholeEdge(page, edgeRecord(c.type, c.seed)))
                << c.type << " page of " << H << " after " << cuts.size() - 1 << " empty strips";
        }
    // With room to spare, the row after the page is left alone.
    DrawnPage page = drawPage(16, 12, 1, 9);
    std::vector<unsigned char> out(16 * 13, 0x11);
    tagEDGEINFO r = edgeRecord(3, 1);
    tagMRLIMAGEINFO src = page.desc(), dst = src;
    src.lHeight = 0;
    dst.lpImage = out.data();
    dst.lHeight = 13;
    dst.tImageSize = out.size();
    ASSERT_EQ(EdgeFuncStartEx(&dst, &src, &r), 0);
    src = page.desc();
    dst.lHeight = 13;
    ASSERT_EQ(EdgeFuncFinishEx(&dst, &src, &r), 0);
    const auto whole = wholeEdge(page, edgeRecord(3, 1));
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 16 * 12, out.end(), [](unsigned char v) { return v == 0x11; }));
}

// A handle-form record of fewer than 80 bytes, and a record too short to hold a handle, lie just
// before a page that cannot be read: no call reads or writes past the record's size, and the
// filtered page is the one a full record gives.
TEST(EdgeFilters, ARecordIsUsedNoFurtherThanItsSize) {
    const long pg = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, static_cast<size_t>(2 * pg), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(map) + pg, static_cast<size_t>(pg), PROT_NONE), 0);
    auto cutRecord = [&](uint32_t size, uint32_t type, uintptr_t seed) {
        // Aligned as a record must be; a size that is no multiple of 8 leaves a few bytes at the end.
        auto* r = reinterpret_cast<tagEDGEINFO*>(static_cast<char*>(map) + pg - (size + 7) / 8 * 8);
        std::memset(static_cast<void*>(r), 0, size);
        r->dwSize = size;
        r->dwType = type;
        if (size >= 24)
            r->hHandle = reinterpret_cast<void*>(seed);
        return r;
    };
    struct Case {
        unsigned seed;
        uint32_t type;
        long spp;
        bool planes;
    };
    const Case cases[] = {{0, 3, 1, false}, {1, 1027, 1, false}, {1, 1, 1, false}, {3, 4, 3, true}, {5, 513, 3, false}};
    for (uint32_t size : {24u, 32u, 72u})
        for (const Case& c : cases) {
            DrawnPage page = drawPage(17, 11, c.spp, 4);
            if (c.planes)
                page.sync = 17; // three plane lines per image line
            auto describe = [&c](DrawnPage& p, std::vector<unsigned char>& pixels, long y, long h) {
                tagMRLIMAGEINFO d = p.desc();
                const long bpl = c.planes ? 3 * p.sync : p.sync;
                d.dwRGBOrder = c.planes ? 1 : 0;
                d.lpImage = pixels.data() + y * bpl;
                d.lHeight = h;
                d.tImageSize = static_cast<uint64_t>(h * bpl);
                return d;
            };
            tagEDGEINFO full = edgeRecord(c.type, c.seed);
            std::vector<unsigned char> expect = page.pixels;
            tagMRLIMAGEINFO e = describe(page, expect, 0, 11);
            ASSERT_EQ(EdgeFuncEx(&e, &e, &full), 0);
            ReleaseEdgeFuncHandle(&full);

            std::vector<unsigned char> whole = page.pixels;
            tagMRLIMAGEINFO w = describe(page, whole, 0, 11);
            tagEDGEINFO* r = cutRecord(size, c.type, c.seed);
            if (c.seed != 0) {
                ASSERT_NE(CreateEdgeFuncHandle(r), nullptr) << size << " " << c.type;
            }
            ASSERT_EQ(EdgeFuncEx(&w, &w, r), 0) << size << " " << c.type;
            ReleaseEdgeFuncHandle(r);
            EXPECT_EQ(r->hHandle, nullptr);
            EXPECT_EQ(whole, expect) << size << " " << c.type;

            // In strips 4, 5 and 2 into their own buffer.
            std::vector<unsigned char> in = page.pixels, out(page.pixels.size(), 0);
            r = cutRecord(size, c.type, c.seed);
            long written = 0, y = 0;
            const long cuts[] = {4, 5, 2};
            for (int k = 0; k < 3; ++k) {
                tagMRLIMAGEINFO s = describe(page, in, y, cuts[k]), d = describe(page, out, written, 11 - written);
                const int32_t rc = k == 0   ? EdgeFuncStartEx(&d, &s, r)
                                   : k == 1 ? EdgeFuncContEx(&d, &s, r)
                                            : EdgeFuncFinishEx(&d, &s, r);
                ASSERT_EQ(rc, 0) << size << " " << c.type << " strip " << k;
                written += d.lHeight;
                y += cuts[k];
            }
            EXPECT_EQ(r->hHandle, nullptr);
            EXPECT_EQ(out, expect) << size << " " << c.type;
        }
    // Records with no room for a handle: no object is made for them and none is written there.
    for (uint32_t size : {12u, 16u}) {
        tagEDGEINFO* r = cutRecord(size, 3, 0);
        EXPECT_EQ(CreateEdgeFuncHandle(r), nullptr) << size;
        ReleaseEdgeFuncHandle(r);
        EXPECT_FALSE(UseParameter(r));
    }
    munmap(map, static_cast<size_t>(2 * pg));
}

// A page the filter cannot take answers -1 with the record as it came: an object the call made for
// it is gone again, one the caller made stays and still filters the next page.
TEST(EdgeFilters, APageTheFilterRefusesLeavesNoObjectBehind) {
    struct Case {
        const char* why;
        uintptr_t seed;
        long spp;
        void (*spoil)(tagMRLIMAGEINFO& src, tagMRLIMAGEINFO& dst);
    };
    const Case cases[] = {
        {"16-bit source", 0, 1, [](tagMRLIMAGEINFO& s, tagMRLIMAGEINFO&) { s.lBps = 16; }},
        {"no room in the output", 1, 1, [](tagMRLIMAGEINFO&, tagMRLIMAGEINFO& d) { d.tImageSize = 20; }},
        {"source shorter than its lines", 0, 3, [](tagMRLIMAGEINFO& s, tagMRLIMAGEINFO&) { s.tImageSize -= 1; }},
        {"line shorter than its pixels", 5, 3, [](tagMRLIMAGEINFO& s, tagMRLIMAGEINFO&) { s.lSync -= 1; }},
    };
    for (const Case& c : cases)
        for (const bool whole : {true, false}) {
            DrawnPage page = drawPage(12, 9, c.spp, 3);
            std::vector<unsigned char> out(page.pixels.size(), 0);
            tagMRLIMAGEINFO src = page.desc(), dst = src;
            dst.lpImage = out.data();
            c.spoil(src, dst);
            tagEDGEINFO r = edgeRecord(4, c.seed);
            r.dwType = c.seed == 5 ? 514 : 4;
            EXPECT_EQ(whole ? EdgeFuncEx(&dst, &src, &r) : EdgeFuncStartEx(&dst, &src, &r), -1) << c.why;
            EXPECT_EQ(r.hHandle, reinterpret_cast<void*>(c.seed)) << c.why << (whole ? " whole" : " first strip");
            EXPECT_EQ(r.dwLine, 0u) << c.why;
            ReleaseEdgeFuncHandle(&r);
        }
    // The caller's own handle is kept through a refused page and serves the next one.
    DrawnPage page = drawPage(12, 9, 1, 3);
    tagEDGEINFO r = edgeRecord(4, 1);
    void* h = CreateEdgeFuncHandle(&r);
    ASSERT_NE(h, nullptr);
    tagMRLIMAGEINFO bad = page.desc();
    bad.lBps = 16;
    EXPECT_EQ(EdgeFuncEx(&bad, &bad, &r), -1);
    EXPECT_EQ(r.hHandle, h);
    DrawnPage good = page;
    tagMRLIMAGEINFO d = good.desc();
    EXPECT_EQ(EdgeFuncEx(&d, &d, &r), 0);
    EXPECT_EQ(r.hHandle, nullptr); // released with the held line
    EXPECT_EQ(good.pixels, wholeEdge(page, edgeRecord(4, 1)));
}

// A plane-order page whose buffer holds the red plane's lines but not the green and blue ones is
// refused before any plane is filtered: the output keeps its bytes, and after a refused middle strip
// the same strip with room for all three planes continues the page as if nothing had happened.
TEST(EdgeFilters, APlaneOrderPageRefusedForOnePlaneIsLeftAsItWas) {
    const long W = 8, H = 6, bpl = 3 * W;
    DrawnPage page = drawPage(W, H, 3, 5);
    page.sync = W; // three plane lines per image line
    uint32_t seed = 7;
    for (auto& v : page.pixels) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<unsigned char>(seed >> 24);
    }
    auto describe = [&](unsigned char* pixels, long lines) {
        tagMRLIMAGEINFO d = page.desc();
        d.lpImage = pixels;
        d.lHeight = lines;
        d.dwRGBOrder = 1;
        d.tImageSize = static_cast<uint64_t>(lines * bpl);
        return d;
    };
    auto redOnly = [&](long lines) { return static_cast<uint64_t>((lines - 1) * bpl + W); };
    std::vector<unsigned char> expect = page.pixels;
    tagMRLIMAGEINFO e = describe(expect.data(), H);
    tagEDGEINFO full = edgeRecord(4, 3);
    ASSERT_EQ(EdgeFuncEx(&e, &e, &full), 0);
    ReleaseEdgeFuncHandle(&full);
    ASSERT_NE(expect, page.pixels);

    // The whole page, into another buffer and in place, and its first strip.
    for (int how = 0; how < 3; ++how) {
        std::vector<unsigned char> in = page.pixels, out(page.pixels.size(), 0x11);
        tagMRLIMAGEINFO s = describe(in.data(), H), d = describe(how == 1 ? in.data() : out.data(), H);
        d.tImageSize = redOnly(H);
        if (how == 1)
            s = d;
        tagEDGEINFO r = edgeRecord(4, 3);
        EXPECT_EQ(how == 2 ? EdgeFuncStartEx(&d, &s, &r) : EdgeFuncEx(&d, &s, &r), -1) << how;
        EXPECT_EQ(r.hHandle, reinterpret_cast<void*>(3)) << how;
        EXPECT_EQ(r.dwLine, 0u) << how;
        EXPECT_EQ(in, page.pixels) << how;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char v) { return v == 0x11; })) << how;
        ReleaseEdgeFuncHandle(&r);
    }

    // A middle strip, then the last strip, each first offered a buffer with room for red only.
    std::vector<unsigned char> in = page.pixels, out(page.pixels.size(), 0x11);
    tagEDGEINFO r = edgeRecord(4, 3);
    tagMRLIMAGEINFO s = describe(in.data(), 2), d = describe(out.data(), H);
    ASSERT_EQ(EdgeFuncStartEx(&d, &s, &r), 0);
    ASSERT_EQ(d.lHeight, 1);
    ASSERT_EQ(r.dwLine, 2u);
    const auto afterFirst = out;
    s = describe(in.data() + 2 * bpl, 2);
    d = describe(out.data() + bpl, 2);
    d.tImageSize = redOnly(2);
    EXPECT_EQ(EdgeFuncContEx(&d, &s, &r), -1);
    EXPECT_EQ(out, afterFirst);
    EXPECT_EQ(r.dwLine, 2u);
    d = describe(out.data() + bpl, 2);
    ASSERT_EQ(EdgeFuncContEx(&d, &s, &r), 0);
    ASSERT_EQ(d.lHeight, 2);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 3 * bpl, expect.begin())); // rows 0 to 2 as the whole page
    const auto afterMiddle = out;
    s = describe(in.data() + 4 * bpl, 2);
    d = describe(out.data() + 3 * bpl, 3);
    d.tImageSize = redOnly(3);
    EXPECT_EQ(EdgeFuncFinishEx(&d, &s, &r), -1);
    EXPECT_EQ(out, afterMiddle);
    EXPECT_EQ(r.hHandle, nullptr); // the last strip ends the page either way
    EXPECT_EQ(in, page.pixels);
}
