// The frame-outline slant on hand-made profiles: fall-backs, the straight-document check, the
// vector reduction, smoothing, index quadruples, outline points, the bounded array, the dump.
#include "slant_fnc_fromFrame.h"
#include "InternalImg.h"
#include "LimitedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Mrl::Ip::frame;

namespace {

struct Result {
    Mrl::tagPOINT slant{};
    Mrl::tagPOINT corners[4]{}, box[4]{};
};

// Plain x per position for both edges; the far one reversed against the largest x as the
// from-frame detector hands it over.
Result run(std::vector<int16_t> nearEdge, std::vector<int16_t> farX, int16_t dpi = 300) {
    int16_t top = -1;
    for (size_t i = 0; i < farX.size(); ++i)
        top = std::max({top, nearEdge[i], farX[i]});
    for (int16_t& v : farX)
        if (v >= 0)
            v = int16_t(top - v);
    Result r;
    ::get_slant_fromFrame(nearEdge.data(), farX.data(), long(nearEdge.size()), top, dpi, dpi, &r.slant,
                          r.corners, r.box);
    return r;
}

void expectSame(const Mrl::tagPOINT* a, const Mrl::tagPOINT* b) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i].x, b[i].x) << i;
        EXPECT_EQ(a[i].y, b[i].y) << i;
    }
}

} // namespace

TEST(FrameSlant, WithoutEdgesTheSlantIsNoneAndThePointsTheFallBackBox) {
    const Result r = run(std::vector<int16_t>(40, -1), std::vector<int16_t>(40, -1));
    EXPECT_EQ(r.slant.x, 1);
    EXPECT_EQ(r.slant.y, 0);
    expectSame(r.corners, r.box);
    EXPECT_EQ(r.box[0].y, 39);  // bottom: the last position
    EXPECT_EQ(r.box[2].y, 0);
}

TEST(FrameSlant, StraightOutlineGivesTheBox) {
    const Result r = run(std::vector<int16_t>(900, 100), std::vector<int16_t>(900, 400));
    EXPECT_EQ(r.slant.x, 1);
    EXPECT_EQ(r.slant.y, 0);
    expectSame(r.corners, r.box);
    const Mrl::tagPOINT want[4] = {{100, 899}, {400, 899}, {400, 0}, {100, 0}};
    expectSame(r.box, want);
}

TEST(FrameSlant, WinningVectorReduction) {
    struct Case {
        int64_t dx, dy, sx, sy;
    };
    for (const Case& c : {Case{20000, 3000000, 150, 1}, Case{1000, 17, 17, 1000}, Case{0, 5, 1, 0}, Case{5, 0, 1, 0},
                          Case{3, 1234567, 1, 0} /* the small one is cut to 0 */, Case{123456, 7654321, 76543, 1234},
                          Case{-40, 10, 1, 4}}) {
        const Mrl::tagPOINT s = slant_from_vector(c.dx, c.dy);
        EXPECT_EQ(s.x, c.sx) << c.dx << "," << c.dy;
        EXPECT_EQ(s.y, c.sy) << c.dx << "," << c.dy;
    }
    EXPECT_EQ(CountSingleFigures(0), 0);
    EXPECT_EQ(CountSingleFigures(99999), 5);
    EXPECT_EQ(CountSingleFigures(-100000), 6);
    EXPECT_TRUE(IsNear(1.0, 89.5, 0.6));
    EXPECT_FALSE(IsNear(1.0, 88.0, 0.6));
}

// Edges that run straight across both ends of a page wider than 60 mm: the document is taken as
// level although its sides lean; a narrower one keeps its slant.
TEST(FrameSlant, StraightDocumentCheck) {
    for (int width : {1000, 500}) {
        std::vector<int16_t> n(1000), f(1000);
        for (int i = 0; i < 1000; ++i) {
            n[size_t(i)] = int16_t(100 + i * 17 / 1000);
            f[size_t(i)] = int16_t(100 + width + i * 17 / 1000);
        }
        const Result r = run(n, f);
        if (width > 300 * 600 / 254) {
            EXPECT_EQ(r.slant.x, 1);
            EXPECT_EQ(r.slant.y, 0);
        } else {
            EXPECT_LT(r.slant.x, r.slant.y);
            EXPECT_NE(r.slant.x, 0);
        }
    }
}

TEST(FrameSlant, ShortProfiles) {
    // One position: the outline holds one point, the fall-back segment does not count.
    CMrlArray<long> one;
    ASSERT_TRUE(one.assign(1));
    std::vector<int16_t> p1{7};
    get_outline_data(p1.data(), 1, 7, one);
    EXPECT_EQ(one.size(), 1u);
    Result r = run({7}, {9});
    EXPECT_EQ(r.slant.x, 1);
    EXPECT_EQ(r.slant.y, 0);
    // A single edge among ten positions: two equal outline points.
    CMrlArray<long> pts;
    ASSERT_TRUE(pts.assign(6));
    std::vector<int16_t> p(10, -1);
    p[3] = 5;
    get_outline_data(p.data(), 10, 5, pts);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts.data()[0], 3);
    EXPECT_EQ(pts.data()[1], 3);
    r = run(p, p);
    EXPECT_EQ(r.slant.x, 1);
}

TEST(FrameSlant, MedianAndIndexQuadruple) {
    EXPECT_EQ(Mrl::Ip::get_median_range(20), 3);
    std::vector<int16_t> v{5, 1, 5, 9, 2};
    revise_median(v.data(), 5, 3);
    EXPECT_EQ(v, (std::vector<int16_t>{5, 5, 5, 5, 2}));
    // -1 takes part like any value.
    std::vector<int16_t> w{-1, 4, -1, -1, 6};
    revise_median(w.data(), 5, 3);
    EXPECT_EQ(w, (std::vector<int16_t>{-1, -1, -1, -1, 6}));
    long q[4];
    std::vector<int16_t> x{-1, 7, 3, 3, 9, -1};
    get_4index(x.data(), 6, q);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 2);
    EXPECT_EQ(q[2], 3);
    EXPECT_EQ(q[3], 4);
    std::vector<int16_t> none(4, -1);
    get_4index(none.data(), 4, q);
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], 3);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], 3);
}

// Each stretch of edges is smoothed as a profile of its own: no-edge entries stay and never enter a
// window, so an outline's steep end keeps its corner.
TEST(FrameSlant, SmoothingKeepsNoEdgeEntriesOutOfTheWindows) {
    std::vector<int16_t> v{-1, -1, 400, 300, 200, 100, 90, 80, 70, -1, 5, -1};
    revise_median_edges(v.data(), long(v.size()), 3);
    EXPECT_EQ(v, (std::vector<int16_t>{-1, -1, 400, 300, 200, 100, 90, 80, 70, -1, 5, -1}));
    std::vector<int16_t> w{-1, 10, 50, 12, 14, -1};
    revise_median_edges(w.data(), long(w.size()), 3);
    EXPECT_EQ(w, (std::vector<int16_t>{-1, 10, 12, 14, 14, -1}));
    // Against sorting each stretch's padded windows afresh, on random profiles with gaps.
    uint32_t state = 88;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        const long count = 1 + long(next() % 300), window = 1 + 2 * long(next() % 15);
        std::vector<int16_t> p(static_cast<size_t>(count));
        for (int16_t& x : p)
            x = next() % 9 == 0 ? int16_t(-1) : int16_t(next() % 2000);
        std::vector<int16_t> want = p;
        for (long f = 0; f < count; ++f) {
            if (p[size_t(f)] == -1)
                continue;
            long l = f;
            while (l + 1 < count && p[size_t(l + 1)] != -1)
                ++l;
            for (long i = f; i <= l; ++i) {
                std::vector<int16_t> win;
                for (long j = i - window / 2; j <= i + window / 2; ++j)
                    win.push_back(p[size_t(std::clamp(j, f, l))]);
                std::sort(win.begin(), win.end());
                want[size_t(i)] = win[size_t(window / 2)];
            }
            f = l;
        }
        revise_median_edges(p.data(), count, window);
        ASSERT_EQ(p, want) << "round " << round;
    }
}

TEST(FrameSlant, OutlinePointsFollowTheOuterHull) {
    // A V: the contact point is its tip.
    std::vector<int16_t> v(101);
    for (int i = 0; i <= 100; ++i)
        v[size_t(i)] = int16_t(i < 40 ? 400 - 5 * i : 200 + (i - 40));
    CMrlArray<long> pts;
    ASSERT_TRUE(pts.assign(51));
    get_outline_data(v.data(), 101, 400, pts);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts.data()[0], 0);
    EXPECT_EQ(pts.data()[1], 40);
    EXPECT_EQ(pts.data()[2], 100);
}

TEST(FrameSlant, ArrayStaysInItsStorage) {
    CMrlArray<int> a;
    ASSERT_TRUE(a.assign(0));
    a[5] = 3;  // no storage: a scratch element
    EXPECT_EQ(a.size(), 0u);
    ASSERT_TRUE(a.assign(2));
    a.append(1);
    a.append(2);
    a.append(3);
    EXPECT_EQ(a.size(), 2u);
    a[9] = 7;
    EXPECT_EQ(a.data()[0], 1);
    EXPECT_EQ(a.data()[1], 2);
    EXPECT_EQ(a.size(), 2u);
}

TEST(FrameSlant, NullArgumentsChangeNothing) {
    std::vector<int16_t> n(10, 3), f(10, 3);
    Mrl::tagPOINT s{5, 5}, c[4]{}, b[4]{};
    ::get_slant_fromFrame(n.data(), nullptr, 10, 3, 300, 300, &s, c, b);
    ::get_slant_fromFrame(n.data(), f.data(), 10, 3, 300, 300, &s, nullptr, b);
    EXPECT_EQ(s.x, 5);
    EXPECT_EQ(n[0], 3);
}

TEST(FrameSlant, DumpWritesAnOwnerOnlyFileAndNeverThroughALink) {
    char dir[] = "/tmp/frame-dump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/values.txt";
    const int16_t values[3] = {5, -1, 12};
    ASSERT_TRUE(dump_data(values, 3, path.c_str()));
    FILE* fp = std::fopen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char buf[64] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, fp);
    std::fclose(fp);
    EXPECT_EQ(std::string(buf, n), "0, 5\n1, -1\n2, 12\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string target = std::string(dir) + "/target", link = std::string(dir) + "/link";
    { FILE* t = std::fopen(target.c_str(), "w"); ASSERT_NE(t, nullptr); std::fputs("keep", t); std::fclose(t); }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(dump_data(values, 3, link.c_str()));
    fp = std::fopen(target.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    const size_t m = std::fread(buf, 1, sizeof buf - 1, fp);
    std::fclose(fp);
    EXPECT_EQ(std::string(buf, m), "keep");
    EXPECT_FALSE(dump_data(values, 3, "/nonexistent-dir/x"));
    unlink(link.c_str());
    unlink(target.c_str());
    unlink(path.c_str());
    rmdir(dir);
}

// A dump whose write is cut part-way (the file may not grow past 100 bytes) answers false and
// leaves no file that reads as a shorter dump, also where a file of that name stood.
TEST(FrameSlant, ADumpCutPartWayLeavesNoFile) {
    char dir[] = "/tmp/frame-dump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::vector<int16_t> values(200, 1234);
    for (const bool existing : {false, true}) {
        const std::string path = std::string(dir) + "/values.txt";
        if (existing) {
            FILE* t = std::fopen(path.c_str(), "w");
            ASSERT_NE(t, nullptr);
            std::fputs("0, 7\n", t);
            std::fclose(t);
        }
        const long written = pellix::test::InALimitedChild(100, [&] {
            return long(dump_data(values.data(), long(values.size()), path.c_str()));
        });
        EXPECT_EQ(written, 0) << existing;
        struct stat st {};
        EXPECT_NE(stat(path.c_str(), &st), 0) << existing << ": " << st.st_size << " bytes left";
        unlink(path.c_str());
        // Unlimited, the same dump is written whole.
        ASSERT_TRUE(dump_data(values.data(), long(values.size()), path.c_str()));
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 10 * 8 + 90 * 9 + 100 * 10) << existing;  // "i, 1234\n"
        unlink(path.c_str());
    }
    rmdir(dir);
}

// The sliding median against sorting each padded window afresh, on random profiles and windows.
TEST(FrameSlant, SlidingMedianMatchesSortedWindows) {
    uint32_t state = 85;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        const long count = 1 + long(next() % 300), window = 1 + 2 * long(next() % 15);
        std::vector<int16_t> v(static_cast<size_t>(count));
        const int spread = round % 3 == 0 ? 4 : 2000;
        for (int16_t& x : v)
            x = next() % 5 == 0 ? int16_t(-1) : int16_t(int(next() % uint32_t(spread)) - spread / 4);
        const long half = window / 2;
        std::vector<int16_t> want(v.size());
        for (long i = 0; i < count; ++i) {
            std::vector<int16_t> w;
            for (long j = i - half; j <= i + half; ++j)
                w.push_back(v[size_t(std::clamp(j, 0L, count - 1))]);
            std::sort(w.begin(), w.end());
            want[size_t(i)] = w[size_t(half)];
        }
        revise_median(v.data(), count, window);
        ASSERT_EQ(v, want) << "round " << round;
    }
}
