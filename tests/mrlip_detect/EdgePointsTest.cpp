// Edge arrays: run and median filters, hull outlines and contact points, line intersections,
// slant histograms and the outline split.
#include "EdgePointsInternal.h"
#include "SizeFit.h"
#include "MrlIp/EdgePoints.h"
#include "MrlIp/SizeVectors.h"

#include "LimitedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

using V = std::vector<long>;

TEST(EdgePointRunFilters, ShortRunsAndTheLongestRun) {
    V a{1, 1, -1, 1, 1, 1};
    filtering_edge_data(a.data(), long(a.size()), 2);
    EXPECT_EQ(a, (V{-1, -1, -1, 1, 1, 1}));

    // Other negative values count as valid entries for the run limit.
    V b{-2, 5, -1, 7};
    filtering_edge_data(b.data(), long(b.size()), 2);
    EXPECT_EQ(b, (V{-1, -1, -1, -1}));

    // Only the longest non-negative run stays; of two equal ones the first.
    V c{3, 3, -5, 4, 4, 4, -1, 6, 6, 6};
    filtering_edge_data(c.data(), long(c.size()));
    EXPECT_EQ(c, (V{-1, -1, -5, 4, 4, 4, -1, -1, -1, -1}));

    V d{9, 10, 11, 12};
    edge_remove_from_bottom(d.data(), long(d.size()), 10);
    EXPECT_EQ(d, (V{9, 10, -1, -1}));
}

TEST(EdgePointIndices, FirstAndLastValidShortEntries) {
    const short s[] = {-1, -1, 4, 5, -1};
    EXPECT_EQ(leftindex(s, 5), 2);
    EXPECT_EQ(rightindex(s, 5), 3);
    const short none[] = {-1, -1, -1};
    EXPECT_EQ(leftindex(none, 3), 0);
    EXPECT_EQ(rightindex(none, 3), 2);
}

TEST(EdgePointHull, StraightRowGivesJustTheEnds) {
    V a{10, 12, 14, 16, 18, 20};
    EXPECT_EQ(GetContactPoint(a.data(), 0, 5, false), 0);
    EXPECT_EQ(GetContactPoint(a.data(), 0, 5, true), 0);
    EXPECT_EQ(GetContactPoint(a.data(), 3, 3, false), 3);
    V out;
    long contact = -7;
    EXPECT_EQ(EnumContactPoint(a.data(), 0, 5, false, out, contact, true), 0);
    EXPECT_EQ(contact, -7);
    ASSERT_TRUE(get_outline(a.data(), 0, 5, out, contact));
    EXPECT_EQ(out, (V{0, 5}));
}

TEST(EdgePointHull, DipIsOnTheLowOutlineOnly) {
    V a{20, 20, 19, 12, 5, 12, 19, 20, 20};
    V low, high;
    long cl = -1, ch = -1;
    ASSERT_TRUE(get_outline_ex(a.data(), 0, 8, low, cl, true));
    ASSERT_TRUE(get_outline_ex(a.data(), 0, 8, high, ch, false));
    EXPECT_EQ(low, (V{0, 4, 8}));
    EXPECT_EQ(cl, 4);
    EXPECT_TRUE(std::find(high.begin(), high.end(), 4) == high.end());
    EXPECT_EQ(high.front(), 0);
    EXPECT_EQ(high.back(), 8);
    // Invalid entries take no part.
    V b{20, -1, -1, 20, 20};
    V o;
    long c = -1;
    ASSERT_TRUE(get_outline(b.data(), 0, 4, o, c));
    EXPECT_EQ(o, (V{0, 4}));
}

// The low outline is the lower convex hull of the valid points: checked against a monotone-chain
// hull on random arrays (collinear points dropped, as the strict residual test drops them).
TEST(EdgePointHull, LowOutlineIsTheLowerConvexHull) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const long n = 2 + long(rng() % 60);
        V a(static_cast<size_t>(n));
        for (long& v : a)
            v = long(rng() % 1000);
        V out;
        long c = -1;
        ASSERT_TRUE(get_outline(a.data(), 0, n - 1, out, c));
        V hull;
        for (long i = 0; i < n; ++i) {
            while (hull.size() >= 2) {
                const long p = hull[hull.size() - 2], q = hull.back();
                const long cr = (q - p) * (a[i] - a[p]) - (a[q] - a[p]) * (i - p);
                if (cr <= 0)
                    hull.pop_back();
                else
                    break;
            }
            hull.push_back(i);
        }
        // Vertices of the chord's hull; near-collinear points may differ by the integer residuals,
        // so every reported vertex must lie on or below the exact hull's polyline within 1 line.
        for (long v : out) {
            auto it = std::upper_bound(hull.begin(), hull.end(), v);
            if (it == hull.end() || it == hull.begin()) {
                EXPECT_TRUE(v == 0 || v == n - 1);
                continue;
            }
            const long q = *it, p = *(it - 1);
            const double yl = a[p] + double(a[q] - a[p]) * double(v - p) / double(q - p);
            EXPECT_LE(double(a[v]), yl + 1.0) << "round " << round << " vertex " << v;
        }
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
        EXPECT_EQ(out.front(), 0);
        EXPECT_EQ(out.back(), n - 1);
    }
}

TEST(EdgePointHull, DeepConvexEdgeNeedsNoDeepStack) {
    // Every step splits off one point: a recursive walk would go 200000 calls deep.
    const long n = 200000;
    V a(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        a[size_t(i)] = (n - i) * (n - i) / n / 4;
    V out;
    long c = -1;
    ASSERT_TRUE(get_outline(a.data(), 0, n - 1, out, c));
    EXPECT_GT(out.size(), 100u);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
}

TEST(EdgePointMedian, WindowsAndPadding) {
    V one{5, 1, 9};
    EXPECT_TRUE(revise_median(one.data(), 3, 1));
    EXPECT_EQ(one, (V{5, 1, 9}));

    V spike{4, 4, 100, 4, 4};
    EXPECT_TRUE(revise_median(spike.data(), 5, 3));
    EXPECT_EQ(spike, (V{4, 4, 4, 4, 4}));

    // End entries are filtered against copies of themselves: [9 9 1] → 9, [1 9 9]... → 9.
    V ends{9, 1, 5, 2, 7};
    V expect{9, 5, 2, 5, 7};
    V copy = ends;
    EXPECT_TRUE(revise_median(ends.data(), 5, 3));
    EXPECT_EQ(ends, expect);
    EXPECT_TRUE(revise_median_ex(copy.data(), 5, 3));
    EXPECT_EQ(copy, expect);

    // Even or non-positive windows are refused with no change.
    V even{3, 1, 2, 8};
    for (long w : {0L, -3L, 2L, 4L}) {
        EXPECT_FALSE(revise_median(even.data(), 4, w));
        EXPECT_FALSE(revise_median_ex(even.data(), 4, w));
    }
    EXPECT_EQ(even, (V{3, 1, 2, 8}));
    EXPECT_EQ(Mrl::Ip::oddWindow(10), 11);
    EXPECT_EQ(Mrl::Ip::oddWindow(11), 11);

    const long p[] = {8, 3, 6, 1, 7};
    EXPECT_EQ(get_median_value(p + 2, 5), 6);
    EXPECT_EQ(get_median_value(p + 2, 3), 3);
    EXPECT_EQ(get_median_value(p + 2, 2), 6);
    EXPECT_EQ(get_median_value(nullptr, 5), 0);
}

TEST(EdgePointMedian, SlidingFormEqualsPlainForm) {
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        const long n = 1 + long(rng() % 80);
        const long w = 1 + 2 * long(rng() % 12);
        V a(static_cast<size_t>(n));
        for (long& v : a)
            v = long(rng() % 7) - 1;
        V b = a, ref = a;
        // Reference: the padded window, sorted.
        for (long i = 0; i < n; ++i) {
            V win;
            for (long k = i - w / 2; k <= i + w / 2; ++k)
                win.push_back(a[size_t(std::clamp(k, 0L, n - 1))]);
            std::sort(win.begin(), win.end());
            ref[size_t(i)] = win[size_t(w / 2)];
        }
        ASSERT_TRUE(revise_median(a.data(), n, w));
        ASSERT_TRUE(revise_median_ex(b.data(), n, w));
        EXPECT_EQ(a, ref);
        EXPECT_EQ(b, ref);
    }
}

TEST(EdgePointCross, IntersectionOfTheRotatedLines) {
    // Slope 1/2 through (0, 10), perpendicular with intercept 60: x = 50 / 2.5 = 20, y = 20.
    Mrl::tagPOINT p = cross(2, 1, 10, 60);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 20);
    // Truncation toward zero of both coordinates.
    p = cross(3, 1, 0, 10); // x = 10 / (3 + 1/3) = 3.0, y = 1.0
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 1);
    p = cross(100, 3, -5, 7); // x = 12 / (33.33 + 0.03) = 0.3597 → 0, y = -4.989 → -4
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, -4);
    Mrl::tagPOINT q = cross2(1, 2, 10, 60);
    EXPECT_EQ(q.x, 20);
    EXPECT_EQ(q.y, 20);
    // No slope at all: finite values, no undefined conversion.
    p = cross(0, 5, 1, 2);
    p = cross(5, 0, 1, 2);
    p = cross(0, 0, 1, 2);
    EXPECT_EQ(p.x, 0);
}

TEST(EdgePointHistograms, FilterSlantAndGatheredDifferences) {
    // Mean 12: entries above 22 go, order kept; a sum below the count leaves it alone.
    V h{10, 11, 9, 30, 12};
    ASSERT_TRUE(filtering_hist_data(h, 10));
    EXPECT_EQ(h, (V{10, 11, 9, 12}));
    V tiny{0, 0, 1};
    ASSERT_TRUE(filtering_hist_data(tiny, 0));
    EXPECT_EQ(tiny, (V{0, 0, 1}));
    // -1 reads as 65535 and goes.
    V neg{5, 5, -1, 5};
    ASSERT_TRUE(filtering_hist_data(neg, 10));
    EXPECT_EQ(neg, (V{5, 5, 5}));

    // Ten entries: the nine smallest summed.
    V hs[2] = {{10, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}};
    long x = 0, y = 0;
    get_slant(hs, 0, 4, &x, &y);
    EXPECT_EQ(x, 4 * 9);
    EXPECT_EQ(y, 45);
    V hb[2] = {{1}, {2, 2}};
    get_slant(hb, 0, 3, &x, &y); // the second, larger one: k = 18 / 10
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
    V he[2];
    get_slant(he, 0, 3, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);

    // A V-shaped edge: differences left of the minimum and from it on.
    V e{50, 48, 46, 44, 42, 40, 42, 44, 46};
    V g[2];
    ASSERT_TRUE(get_hist2(e.data(), long(e.size()), 2, g, 2));
    EXPECT_EQ(g[0], (V{4, 4, 4}));
    EXPECT_EQ(g[1], (V{4, 4}));
    V bad[2];
    EXPECT_FALSE(get_hist2(e.data(), long(e.size()), 2, bad, 1));
    V m[2];
    V peak{1, 3, 5, 3, 1};
    ASSERT_TRUE(get_hist(peak.data(), 5, 1, m, 2));
    EXPECT_EQ(m[0], (V{2}));
    EXPECT_EQ(m[1], (V{2, 2}));

    const short s[] = {-1, 20, 15, 10, 12, 14, -1};
    V sh[2];
    long out[4] = {};
    ASSERT_TRUE(get_hist(s, 7, 0, 1, sh, out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 5);
    EXPECT_EQ(sh[0], (V{5}));
    EXPECT_EQ(sh[1], (V{2}));
}

// Short entries far along a long array: the indices of the valid stretch and of its minimum stay
// whole past 32,767, and the differences are gathered there.
TEST(EdgePointHistograms, ShortEntriesPastSixteenBitIndices) {
    struct Case {
        long n, first, last;
    };
    for (const Case& c : {Case{40000, 35000, 35010}, Case{40000, 32767, 32777}, Case{40000, 32000, 33000},
                          Case{70000, 65530, 65545}}) {
        std::vector<short> s(size_t(c.n), -1);
        const long mid = (c.first + c.last) / 2;
        for (long i = c.first; i <= c.last; ++i)
            s[size_t(i)] = short(10 + 2 * std::labs(i - mid));
        V h[2];
        long out[4] = {};
        ASSERT_TRUE(get_hist(s.data(), c.n, 0, 1, h, out)) << c.first;
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(out[1], mid);
        EXPECT_EQ(out[2], mid);
        EXPECT_EQ(out[3], c.last);
        EXPECT_EQ(h[0], V(size_t(mid - c.first - 1), 2)) << c.first;
        EXPECT_EQ(h[1], V(size_t(c.last - mid - 1), 2)) << c.first;
    }
}

TEST(EdgePointHistograms, DumpWritesOneValuePerLineAndNeverThroughALink) {
    char dir[] = "/tmp/edgepointsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/hist.txt";
    ASSERT_TRUE(dump_hist(V{3, -1, 12}, file.c_str()));
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "3 \n-1 \n12 \n");
    const long v[] = {7};
    ASSERT_TRUE(dump_hist(v, 1, file.c_str()));
    const std::string link = std::string(dir) + "/link.txt";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_FALSE(dump_hist(v, 1, link.c_str()));
    EXPECT_FALSE(dump_hist(v, 1, "/nonexistent-dir/x"));
    unlink(link.c_str());
    unlink(file.c_str());
    rmdir(dir);
}

// A dump cut part-way answers the failure and leaves no file: its whole lines would read as a
// shorter dump.
TEST(EdgePointHistograms, ADumpCutPartWayLeavesNoFile) {
    char dir[] = "/tmp/edgepointsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/hist.txt";
    const V values(2000, 123456); // "123456 \n": 8 bytes a value, so 1000 bytes are 125 whole lines
    for (bool vector : {true, false}) {
        const long r = pellix::test::InALimitedChild(1000, [&] {
            return long(vector ? dump_hist(values, file.c_str()) : dump_hist(values.data(), long(values.size()), file.c_str()));
        });
        EXPECT_EQ(r, 0) << vector;
        EXPECT_NE(access(file.c_str(), F_OK), 0) << vector;
        unlink(file.c_str());
    }
    // Within the limit the dump is whole.
    EXPECT_EQ(pellix::test::InALimitedChild(1000, [&] { return long(dump_hist(values.data(), 125, file.c_str())); }), 1);
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    EXPECT_EQ(long(in.tellg()), 1000);
    unlink(file.c_str());
    rmdir(dir);
}

TEST(OutlineVectors, SplitAtTheTopAndDifferenceVectors) {
    //            0   1   2   3   4   5   6
    V values{30, 25, 20, 20, 22, 26, 31};
    V idx{0, 1, 2, 3, 4, 5, 6};
    V parts[2];
    ASSERT_TRUE(get_sep_xvec(values.data(), idx, parts));
    EXPECT_EQ(parts[0], (V{0, 1, 2}));
    EXPECT_EQ(parts[1], (V{6, 5, 4, 3}));
    V bottom[2];
    ASSERT_TRUE(get_sep_xvec_ex(values.data(), idx, bottom, false));
    EXPECT_EQ(bottom[0], (V{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bottom[1], (V{6}));
    std::vector<Mrl::tagPOINT> pv;
    ASSERT_TRUE(get_pvec(values.data(), parts[1], pv));
    ASSERT_EQ(pv.size(), 3u);
    EXPECT_EQ(pv[0].x, 1);
    EXPECT_EQ(pv[0].y, 5);
    EXPECT_EQ(pv[2].x, 1);
    EXPECT_EQ(pv[2].y, 2);
}

TEST(OutlineVectors, SlantFromOneSide) {
    using namespace Mrl::Ip;
    // A right side falling 1 line in 10 columns, plus a short crooked step that the length
    // filter removes and a steep one the slope filter removes.
    V values(400, -1);
    V side;
    for (long i = 0; i <= 300; i += 100) {
        values[size_t(i)] = 100 + i / 10;
        side.push_back(i);
    }
    values[305] = 133;
    side.push_back(305);
    values[330] = 190;
    side.push_back(330);
    Mrl::tagPOINT s = slantFromSide(values.data(), side, false, 20.0);
    EXPECT_EQ(s.x, 300);
    EXPECT_EQ(s.y, 30);
    s = slantFromSide(values.data(), side, true, 20.0);
    EXPECT_EQ(s.x, 30);
    EXPECT_EQ(s.y, 300);
    V single{0, 100};
    s = slantFromSide(values.data(), single, false, 200.0);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
}

TEST(OutlineVectors, CornersOfTheEnclosingLines) {
    using namespace Mrl::Ip;
    // A rectangle rotated by atan(1/10): top edge y = 100 + x/10 over columns 0..200, bottom edge
    // 300 lines below. The enclosing lines meet near the analytic corners.
    const long a = 10, c = 1;
    V top(201), bottom(201);
    for (long x = 0; x <= 200; ++x) {
        top[size_t(x)] = 100 + x / 10;
        bottom[size_t(x)] = 400 + x / 10;
    }
    const long* edges[2] = {top.data(), bottom.data()};
    EnclosingLines l = enclosingLines(a, c, edges, 2, 0, 200);
    EXPECT_EQ(l.m, 99); // (10 * 100 - 9) / 10
    EXPECT_EQ(l.g, 400);
    Mrl::tagPOINT k[4];
    cornersFromLines(a, c, l, k);
    EXPECT_NEAR(double(k[3].y), 100.0, 1.0); // C4 on the top line at x = o
    EXPECT_NEAR(double(k[0].x - k[3].x), -30.0, 1.5);
}

} // namespace
