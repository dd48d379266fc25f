// The duplex chain's from-frame call through the library as its callers load it (a program of its
// own: it links no second copy of the library), type 11 made there, and the outline slant's plain
// helpers found by name.
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/FrameSlant.h"
#include "DetectSlantAndSizeEx_FromFrame.h"
#include "DetectSlantAndSizeEx_OneRadiate2.h"
#include "Outlines.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

TEST(FrameLibrary, AnswersTheChainsCall) {
    void* library = dlopen(pellix_test_path("MrlIpSlantSize2LibraryTests", "MRLIP_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Detect = int32_t (*)(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*);
    auto detect = reinterpret_cast<Detect>(dlsym(library, "DetectSlantAndSizeEx"));
    ASSERT_NE(detect, nullptr);
    const mrlsynth::DuplexPair& p = outlines::pair(3, 300, 0);
    const outlines::Profiles prof = outlines::combined(p);
    tagDETECTSLANTSIZEEX_FROMFRAME r;
    std::memset(&r, 0, sizeof r);
    r.basic.dwSize = sizeof r;
    r.basic.dwType = 10;
    r.basic.dwResultFlags = 7;
    r.dwMode = 33;
    r.dwCount = uint32_t(prof.nearEdge.size());
    r.pNear = prof.nearEdge.data();
    r.pFar = prof.farEdge.data();
    tagMRLIMAGEINFO page{};
    page.dwSize = 104;
    page.lWidth = p.front.width;
    page.lHeight = p.front.height;
    page.lBps = 8;
    page.lSpp = 1;
    page.lSync = page.lWidth;
    page.lXResolution = page.lYResolution = 300;
    for (int32_t phase : {0, 6, 4}) {
        r.basic.dwPhase = phase;
        EXPECT_EQ(detect(&page, &r.basic), 0) << phase;
    }
    EXPECT_EQ(r.basic.hDetect, nullptr);
    EXPECT_NEAR(outlines::degrees(r.basic.slantVector), 3.0, 0.2);
    // Top corners on the true top edge's rows, half a smoothing window outward at most.
    EXPECT_NEAR(double(r.basic.leftTop.y) + 0.5, p.front.truth.corners[0][1], 2.5);
    EXPECT_NEAR(double(r.basic.rightTop.y) + 0.5, p.front.truth.corners[1][1], 2.5);
    EXPECT_NEAR(double(r.basic.leftTop.x) + 0.5, p.front.truth.corners[0][0], 300 * 1000 / 25400 + 2.0);

    tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX d;
    std::memset(&d, 0, sizeof d);
    d.basic.dwSize = 223;
    d.basic.dwType = 11;
    EXPECT_EQ(detect(&page, &d.basic), 87);
    // The detector was made and kept; its initialisation refused the short record.
    ASSERT_NE(d.basic.hDetect, nullptr);
    d.basic.dwPhase = 6;
    EXPECT_EQ(detect(&page, &d.basic), 87);
    d.basic.dwPhase = 4;
    EXPECT_EQ(detect(&page, &d.basic), 0);
    d.basic.dwPhase = 0;
    d.basic.dwSize = sizeof d;
    EXPECT_EQ(detect(&page, &d.basic), 0);
    ASSERT_NE(d.basic.hDetect, nullptr);
    EXPECT_EQ(d.basic.dwSize, 224u);
    d.basic.dwPhase = 4;
    EXPECT_EQ(detect(&page, &d.basic), 0);
    // Left loaded: the older entry point keeps its registry for the life of the library.
}

namespace {

template <class F>
F symbol(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

std::string readFile(const std::string& path) {
    std::string text;
    if (FILE* fp = std::fopen(path.c_str(), "r")) {
        char buf[256];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
            text.append(buf, n);
        std::fclose(fp);
    }
    return text;
}

} // namespace

// The outline slant itself, found by name: a straight outline gives its box, an outline without
// edges the fall-backs, a skewed one its angle; a null pointer leaves every result as it was.
TEST(FrameLibrary, SlantFromAFrameOutlineByName) {
    void* library =
        dlopen(pellix_test_path("MrlIpSlantSize2LibraryTests", "MRLIP_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Points = Mrl::tagPOINT*;
    using Slant = void (*)(int16_t*, int16_t*, long, int16_t, int16_t, int16_t, Points, Points, Points);
    auto slantFromFrame = symbol<Slant>(library, "get_slant_fromFrame");
    ASSERT_NE(slantFromFrame, nullptr);

    // The far profile reversed against the top value, as the from-frame detector hands it over.
    struct Run {
        Mrl::tagPOINT slant{7, 7}, corners[4]{}, box[4]{};
        std::vector<int16_t> farEdge;
    };
    auto run = [&](std::vector<int16_t> nearEdge, std::vector<int16_t> farX, int16_t top, int16_t dpi) {
        Run r;
        for (int16_t& v : farX)
            if (v >= 0)
                v = int16_t(top - v);
        r.farEdge = farX;
        slantFromFrame(nearEdge.data(), r.farEdge.data(), long(nearEdge.size()), top, dpi, dpi, &r.slant,
                       r.corners, r.box);
        return r;
    };
    const Run straight = run(std::vector<int16_t>(50, 10), std::vector<int16_t>(50, 90), 100, 200);
    EXPECT_EQ(straight.slant.x, 1);
    EXPECT_EQ(straight.slant.y, 0);
    const Mrl::tagPOINT box[4] = {{10, 49}, {90, 49}, {90, 0}, {10, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(straight.corners[i].x, box[i].x) << i;
        EXPECT_EQ(straight.corners[i].y, box[i].y) << i;
        EXPECT_EQ(straight.box[i].x, box[i].x) << i;
        EXPECT_EQ(straight.box[i].y, box[i].y) << i;
    }
    EXPECT_EQ(straight.farEdge, std::vector<int16_t>(50, 90)) << "the far profile back in plain values";

    const Run none = run(std::vector<int16_t>(40, -1), std::vector<int16_t>(40, -1), 0, 200);
    EXPECT_EQ(none.slant.x, 1);
    EXPECT_EQ(none.slant.y, 0);
    EXPECT_EQ(none.box[0].y, 39);
    EXPECT_EQ(none.box[2].y, 0);

    const mrlsynth::DuplexPair& p = outlines::pair(3, 300, 0);
    const outlines::Profiles prof = outlines::combined(p);
    std::vector<int16_t> nearEdge(prof.nearEdge.begin(), prof.nearEdge.end()),
        farX(prof.farEdge.begin(), prof.farEdge.end());
    const int16_t top = *std::max_element(farX.begin(), farX.end());
    const Run skewed = run(nearEdge, farX, top, 300);
    // Column profiles: positions run along x, so the image's slant has the components exchanged.
    EXPECT_NEAR(outlines::degrees({skewed.slant.y, skewed.slant.x}), 3.0, 0.2);

    Run untouched;
    std::vector<int16_t> profile(10, 5);
    slantFromFrame(profile.data(), nullptr, 10, 5, 300, 300, &untouched.slant, untouched.corners,
                   untouched.box);
    EXPECT_EQ(untouched.slant.x, 7);
    EXPECT_EQ(untouched.slant.y, 7);
    dlclose(library);
}

// The outline slant's plain helpers, found by name in the library as a caller loads it.
TEST(FrameLibrary, OutlineHelpersByName) {
    void* library =
        dlopen(pellix_test_path("MrlIpSlantSize2LibraryTests", "MRLIP_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto pi = symbol<double (*)()>(library, "pi");
    auto figures = symbol<int (*)(int64_t)>(library, "CountSingleFigures");
    auto isNear = symbol<bool (*)(double, double, double)>(library, "IsNear");
    using Vinfo = tagVECTOR_INFO*;
    auto cleanVinfo = symbol<void (*)(Vinfo, Vinfo, Vinfo, Vinfo)>(library, "clean_vinfo");
    auto disable = symbol<void (*)(const tagVECTOR_INFO*, tagVECTOR_INFO*)>(library, "disable");
    using Points = Mrl::tagPOINT*;
    auto cleanResult = symbol<void (*)(Points, Points, Points)>(library, "clean_result_arg");
    using Profile16 = const int16_t*;
    auto indexes = symbol<void (*)(Profile16, Profile16, long, long*, long*)>(library, "get_4indexes");
    using Index = long (*)(const int16_t*, long);
    auto leftIndex = symbol<Index>(library, "get_left_index");
    auto rightIndex = symbol<Index>(library, "get_right_index");
    using Side = Mrl::tagPOINT (*)(const int16_t*, long);
    auto rside = symbol<Side>(library, "get_rside");
    auto lside = symbol<Side>(library, "get_lside");
    ASSERT_TRUE(pi && figures && isNear && cleanVinfo && disable && cleanResult && indexes && leftIndex &&
                rightIndex && rside && lside);

    EXPECT_EQ(pi(), 3.1415);
    struct Digits {
        int64_t n;
        int want;
    };
    for (const Digits& d : {Digits{0, 0}, Digits{7, 1}, Digits{-9, 1}, Digits{12345, 5}, Digits{-100000, 6},
                            Digits{INT64_MAX, 19}})
        EXPECT_EQ(figures(d.n), d.want) << d.n;
    struct Near {
        double a, b, limit;
        bool want;
    };
    // Angles above 45 degrees fold to 90 - a; the limit itself is not near.
    const Near nearCases[] = {{1.0, 89.5, 0.6, true},  {1.0, 88.0, 0.6, false}, {10.0, 10.5, 0.5, false},
                              {10.0, 10.4, 0.5, true}, {45.0, 46.0, 1.5, true}, {45.0, 46.0, 1.0, false},
                              {30.0, 60.0, 0.1, true}};
    for (const Near& c : nearCases)
        EXPECT_EQ(isNear(c.a, c.b, c.limit), c.want) << c.a << " " << c.b << " " << c.limit;

    tagVECTOR_INFO v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = tagVECTOR_INFO{{i, 2 * i}, 1.0, 10.0 + i, 5.0, 0.25};
    cleanVinfo(&v[0], &v[1], &v[2], &v[3]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].confidence, -1) << i;
        EXPECT_EQ(v[i].length, 10.0 + i) << i;
    }
    EXPECT_EQ(v[4].confidence, 0.25);
    cleanVinfo(nullptr, &v[4], nullptr, nullptr);
    EXPECT_EQ(v[4].confidence, -1);

    // Equal in vector, length, degree and confidence (the area takes no part): b stops counting.
    struct Pair {
        tagVECTOR_INFO b;
        bool disabled;
    };
    const tagVECTOR_INFO a{{3, 4}, 2.0, 5.0, 53.0, 0.1};
    const Pair pairs[] = {{{{3, 4}, 9.0, 5.0, 53.0, 0.1}, true},  {{{3, 4}, 2.0, 5.0, 52.0, 0.1}, false},
                          {{{4, 3}, 2.0, 5.0, 53.0, 0.1}, false}, {{{3, 4}, 2.0, 5.5, 53.0, 0.1}, false},
                          {{{3, 4}, 2.0, 5.0, 53.0, 0.2}, false}};
    for (const Pair& c : pairs) {
        tagVECTOR_INFO b = c.b;
        disable(&a, &b);
        EXPECT_EQ(b.confidence, c.disabled ? -1 : c.b.confidence);
        EXPECT_EQ(b.length, c.disabled ? 0 : c.b.length);
        EXPECT_EQ(b.vec[0], c.b.vec[0]);
    }
    tagVECTOR_INFO same = a;
    disable(nullptr, &same);
    disable(&a, nullptr);
    EXPECT_EQ(same.confidence, a.confidence);

    Mrl::tagPOINT slant{7, 8}, corners[4], box[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = box[i] = {i + 1, i + 2};
    cleanResult(&slant, corners, box);
    EXPECT_EQ(slant.x, 1);
    EXPECT_EQ(slant.y, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i].x + corners[i].y + box[i].x + box[i].y, 0) << i;
    }
    cleanResult(nullptr, nullptr, box);

    struct Profile {
        std::vector<int16_t> p;
        long q[4];  // first edge, first and last smallest, last edge
        long lr[2]; // first and last value of 0 or more
        Mrl::tagPOINT first, last;
    };
    const Profile profiles[] = {
        {{-1, 5, 3, 3, 7, -1}, {1, 2, 3, 4}, {1, 4}, {1, 5}, {4, 7}},
        {{-1, -1, -1, -1}, {0, 3, 0, 3}, {0, 3}, {0, 0}, {0, 0}},
        {{0, -1, 0, 9}, {0, 0, 2, 3}, {0, 3}, {0, 0}, {3, 9}},
        {{4}, {0, 0, 0, 0}, {0, 0}, {0, 4}, {0, 4}},
        // An entry below -1 is an edge, but no value of 0 or more.
        {{-1, -2, 6, -1}, {1, 2, 2, 2}, {2, 2}, {1, -2}, {2, 6}},
    };
    for (const Profile& c : profiles) {
        const long n = long(c.p.size());
        std::vector<int16_t> other(c.p.rbegin(), c.p.rend());
        long q[4] = {-9, -9, -9, -9}, r[4] = {-9, -9, -9, -9};
        indexes(c.p.data(), other.data(), n, q, r);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(q[k], c.q[k]) << c.p.size() << " " << k;
        // The far quadruple is that of the far profile on its own.
        long alone[4] = {};
        indexes(other.data(), nullptr, n, alone, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(r[k], alone[k]) << k;
        EXPECT_EQ(leftIndex(c.p.data(), n), c.lr[0]);
        EXPECT_EQ(rightIndex(c.p.data(), n), c.lr[1]);
        const Mrl::tagPOINT f = rside(c.p.data(), n), l = lside(c.p.data(), n);
        EXPECT_EQ(f.x, c.first.x);
        EXPECT_EQ(f.y, c.first.y);
        EXPECT_EQ(l.x, c.last.x);
        EXPECT_EQ(l.y, c.last.y);
    }

    char dir[] = "/tmp/frame-library-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string data = std::string(dir) + "/data.txt";
    auto dumpData = symbol<bool (*)(const int16_t*, long, const char*)>(library, "dump_data");
    ASSERT_NE(dumpData, nullptr);
    const int16_t values[3] = {4, -1, 300};
    EXPECT_TRUE(dumpData(values, 3, data.c_str()));
    EXPECT_EQ(readFile(data), "0, 4\n1, -1\n2, 300\n");
    EXPECT_FALSE(dumpData(values, 3, (std::string(dir) + "/missing/data.txt").c_str()));
    // The other dumps write nothing.
    const std::string none = std::string(dir) + "/none.txt";
    using SegmentDump = void (*)(const tagVECTOR_INFO*, long, const char*);
    for (const char* name : {"dump_vector", "dump_degree", "dump_area", "dump_confidence", "dump_length"}) {
        auto f = symbol<SegmentDump>(library, name);
        ASSERT_NE(f, nullptr) << name;
        f(v, 5, none.c_str());
    }
    const tagVECTOR_INFO* order[2] = {&v[0], &v[1]};
    for (const char* name : {"dump_sort", "dump_sort2"}) {
        auto f = symbol<void (*)(const tagVECTOR_INFO* const*, long, const char*)>(library, name);
        ASSERT_NE(f, nullptr) << name;
        f(order, 2, none.c_str());
    }
    for (const char* name : {"dump_candidate_left", "dump_candidate_right"}) {
        auto f = symbol<void (*)(const tagVECTOR_INFO*, const tagVECTOR_INFO*, const char*)>(library, name);
        ASSERT_NE(f, nullptr) << name;
        f(&v[0], &v[1], none.c_str());
    }
    auto pvvec = symbol<void (*)(const Mrl::tagPOINT*, long, const char*)>(library, "dump_pvvec");
    auto xvec = symbol<void (*)(const long*, long, const char*)>(library, "dump_xvec");
    ASSERT_TRUE(pvvec && xvec);
    pvvec(box, 4, none.c_str());
    const long xs[2] = {1, 2};
    xvec(xs, 2, none.c_str());
    EXPECT_NE(access(none.c_str(), F_OK), 0);
    unlink(data.c_str());
    rmdir(dir);
    dlclose(library);
}
