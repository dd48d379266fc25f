// The dark-background and one-sided size detectors on many generated sides: whole and in 1-, 7- and
// 64-line strips, on the plain and each vector path, every record and collected edge array equal,
// and equal to the digests these detectors gave on the same sides before their scans were sped up.
// PELLIX_PRINT_SIZE_DIGESTS=1 prints the digests found.
#include "DetectSize3.h"
#include "Internal.h"
#include "MrlIp/MrlIp.h"
#include "MrlSynth/DarkSide.h"
#include "MrlSynth/ScannedSide.h"
#include "SideEdge.h"
#include "ScanDigests.h"
#include "SizeScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Mrl::Ip::CDetectSize3;
using Mrl::Ip::CDetectSlantAndSize_SideEdge;

using sizedigests::Digest;
using sizedigests::LevelGuard;
using sizedigests::levels;
using sizedigests::printing;

// --- dark background ---

struct DarkCase {
    const char* name;
    double skew;
    int xdpi, ydpi, samples;
    double pageWidthMm, pageHeightMm;
    uint32_t seed;
    int paperLevel = 50;
};

const DarkCase kDark[] = {
    {"grey300-3", 3, 300, 300, 1, 180, 100, 11},
    {"grey300-0", 0, 300, 300, 1, 180, 100, 12},
    {"grey300-minus4", -4, 300, 300, 1, 181, 100, 13},
    {"grey150-9", 9, 150, 150, 1, 180, 100, 14},
    {"grey200-minus7", -7, 200, 200, 1, 183, 110, 15},
    {"grey600-1", 1, 600, 600, 1, 171, 85, 16},
    {"grey300x600-2", 2, 300, 600, 1, 180, 90, 17},
    {"grey600x300-minus1", -1, 600, 300, 1, 170, 90, 18},
    {"colour300-5", 5, 300, 300, 3, 180, 100, 19},
    {"colour150-minus3", -3, 150, 150, 3, 182, 100, 20},
    {"colour400-10", 10, 400, 400, 3, 176, 100, 21},
    {"grey300-6-level120", 6, 300, 300, 1, 180, 100, 22, 120},
};

const MrlSynth::ScannedSide& darkSide(const DarkCase& c) {
    static std::vector<std::pair<std::string, MrlSynth::ScannedSide>> sides;
    for (const auto& [name, side] : sides)
        if (name == c.name)
            return side;
    MrlSynth::DarkSideSpec s;
    s.skewDeg = c.skew;
    s.xdpi = c.xdpi;
    s.ydpi = c.ydpi;
    s.samples = c.samples;
    s.pageWidthMm = c.pageWidthMm;
    s.pageHeightMm = c.pageHeightMm;
    s.centreXMm = c.pageWidthMm / 2;
    s.centreYMm = c.pageHeightMm / 2;
    s.seed = c.seed;
    sides.emplace_back(c.name, MrlSynth::drawDarkSide(s));
    return sides.back().second;
}

tagMRLIMAGEINFO darkInfo(const MrlSynth::ScannedSide& s, long first, long lines) {
    tagMRLIMAGEINFO i{};
    i.dwSize = 104;
    i.lpImage = const_cast<unsigned char*>(s.pixels.data()) + first * s.stride;
    i.lWidth = s.width;
    i.lHeight = lines;
    i.lSync = s.stride;
    i.tImageSize = static_cast<uint64_t>(s.stride * lines);
    i.lBps = 8;
    i.lSpp = s.samples;
    i.lXResolution = s.xdpi;
    i.lYResolution = s.ydpi;
    return i;
}

// The record and the column arrays after Calc; with `again`, Calc is also asked once halfway and
// the rest of the side given after it.
uint64_t darkDigest(const DarkCase& c, long strip, bool again) {
    const auto& s = darkSide(c);
    CDetectSlantAndSize_SideEdge::tagOPTION o{};
    o.dwSize = 136;
    o.lPaperLevel = c.paperLevel;
    o.lMinRun = 2000;
    o.lSideMargin = 1500;
    CDetectSlantAndSize_SideEdge d;
    const auto whole = darkInfo(s, 0, s.height);
    EXPECT_EQ(d.Initialize(&whole, &o), 0);
    Digest g;
    auto calc = [&] {
        EXPECT_EQ(d.Calc(&o), 0);
        int64_t rect[4];
        Mrl::tagPOINT slant, corners[4];
        EXPECT_EQ(d.GetResult(rect, &slant, corners), 0);
        g.add(rect, 4);
        g.add(slant.x);
        g.add(slant.y);
        for (const auto& p : corners) {
            g.add(p.x);
            g.add(p.y);
        }
        g.add(d.topLines(), s.width);
        g.add(d.bottomLines(), s.width);
    };
    const long half = s.height / 2;
    for (long y = 0; y < s.height;) {
        long next = std::min(y + strip, s.height);
        if (again && y < half && next > half)
            next = half;
        if (again && y == half)
            calc();
        const auto part = darkInfo(s, y, next - y);
        EXPECT_EQ(d.Image(&part), 0);
        y = next;
    }
    calc();
    return g.h;
}

// Recorded before the scans were sped up: whole, then the same with Calc asked halfway. grey600-1
// was recorded again when the side-slant choice took its squared cosines scaled before each division.
struct Recorded {
    const char* name;
    uint64_t whole, again;
};

const Recorded kDarkRecorded[] = {
    {"grey300-3", 0x47e71ae5cafb3ec0ull, 0x87705dcf89fe858full},
    {"grey300-0", 0xefbeaedff8f6c97eull, 0xe79433d57f494649ull},
    {"grey300-minus4", 0x6abbeb1732346600ull, 0x3d093d38905bb648ull},
    {"grey150-9", 0x44f81ac816148c9full, 0x0f701bb5163f828dull},
    {"grey200-minus7", 0x79bb47e6de4f8c68ull, 0xb81e8e094b204462ull},
    {"grey600-1", 0x5d4dee75e9c8e963ull, 0xcfa88c04604608d3ull},
    {"grey300x600-2", 0xaf15fea6b80f2fa9ull, 0xa80bbf2cd26ee3e8ull},
    {"grey600x300-minus1", 0xe1683599632ba6dfull, 0xef111ccd9fe24eafull},
    {"colour300-5", 0xb89c3ab2b59e8dc9ull, 0x2e3c169b433814beull},
    {"colour150-minus3", 0x5622f6907b42b67cull, 0x55758cdb8eedcfd1ull},
    {"colour400-10", 0xc3786166e911149full, 0x35365fe876632f28ull},
    {"grey300-6-level120", 0x141eadb91382ff5cull, 0x6b668bb15efe9e91ull},
};

const Recorded* recorded(const Recorded* table, size_t n, const char* name) {
    for (size_t i = 0; i < n; ++i)
        if (std::string(table[i].name) == name)
            return &table[i];
    return nullptr;
}

class DarkRecords : public ::testing::TestWithParam<DarkCase> {};

TEST_P(DarkRecords, SameRecordsWholeInStripsAndOnEveryPath) {
    const DarkCase& c = GetParam();
    uint64_t whole = 0, again = 0;
    {
        LevelGuard plain(0);
        whole = darkDigest(c, 1L << 30, false);
        again = darkDigest(c, 64, true);
    }
    if (printing())
        std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull},\n", c.name, static_cast<unsigned long long>(whole),
                    static_cast<unsigned long long>(again));
    const Recorded* r = recorded(kDarkRecorded, std::size(kDarkRecorded), c.name);
    ASSERT_NE(r, nullptr) << "no digest recorded for " << c.name;
    EXPECT_EQ(whole, r->whole) << c.name;
    EXPECT_EQ(again, r->again) << c.name;
    for (int level : levels()) {
        LevelGuard vector(level);
        for (long strip : {1L << 30, 1L, 7L, 64L})
            EXPECT_EQ(darkDigest(c, strip, false), whole) << c.name << " level " << level << " strips of " << strip;
        for (long strip : {7L, 64L})
            EXPECT_EQ(darkDigest(c, strip, true), again) << c.name << " level " << level << " strips of " << strip;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, DarkRecords, ::testing::ValuesIn(kDark),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// --- one-sided, light platen ---

struct LightCase {
    const char* name;
    double skew;
    int lamp;
    int xdpi, ydpi, bits;
    bool planes;
    double imageWidthMm;
    uint32_t seed;
};

const LightCase kLight[] = {
    {"grey300-3-top", 3, 1, 300, 300, 8, false, 200, 31},
    {"grey300-3-bottom", 3, -1, 300, 300, 8, false, 200, 32},
    {"grey300-0-top", 0, 1, 300, 300, 8, false, 201, 33},
    {"grey300-minus5-bottom", -5, -1, 300, 300, 8, false, 200, 34},
    {"grey150-8-top", 8, 1, 150, 150, 8, false, 203, 35},
    {"grey200-minus2-top", -2, 1, 200, 200, 8, false, 200, 36},
    {"grey600-1-bottom", 1, -1, 600, 600, 8, false, 185, 37},
    {"grey300x600-2-top", 2, 1, 300, 600, 8, false, 200, 38},
    {"grey600x300-4-bottom", 4, -1, 600, 300, 8, false, 190, 39},
    {"colour300-6-top", 6, 1, 300, 300, 24, false, 200, 40},
    {"colour300-minus3-bottom", -3, -1, 300, 300, 24, false, 202, 41},
    {"planes300-2-top", 2, 1, 300, 300, 24, true, 200, 42},
    {"planes150-minus7-bottom", -7, -1, 150, 150, 24, true, 201, 43},
};

const mrlsynth::ScannedSide& lightSide(const LightCase& c) {
    static std::vector<std::pair<std::string, mrlsynth::ScannedSide>> sides;
    for (const auto& [name, side] : sides)
        if (name == c.name)
            return side;
    mrlsynth::SideSpec s;
    s.skewDeg = c.skew;
    s.leftMm = 25;
    s.topMm = 20;
    s.imageWidthMm = c.imageWidthMm;
    s.imageHeightMm = 120;
    s.xdpi = c.xdpi;
    s.ydpi = c.ydpi;
    s.bits = c.bits;
    s.planeOrder = c.planes;
    s.optics.lampSide = c.lamp;
    s.optics.backingReflectance = 0.92;
    s.seed = c.seed;
    sides.emplace_back(c.name, mrlsynth::drawScannedSide(s));
    return sides.back().second;
}

Mrl::Ip::CImg::tagIMGSET lightSet(const mrlsynth::ScannedSide& s, long first, long lines) {
    return {const_cast<unsigned char*>(s.pixels.data()) + first * s.sync, s.width, lines, s.sync, s.xdpi, s.ydpi,
            s.bits, s.planeOrder ? 1 : 0};
}

// The edge arrays as collected, the record, and the record of a second result after more strips.
uint64_t lightDigest(const LightCase& c, long strip, bool again) {
    const auto& s = lightSide(c);
    const bool top = c.lamp > 0;
    CDetectSize3::tagOPTION o{};
    o.dwSize = sizeof o;
    for (int64_t* v : {&o.ptSensor1[0], &o.ptSensor1[1], &o.ptSensor2[0], &o.ptSensor2[1]})
        *v = -1;
    o.lThreshold1 = top ? 50 : 10;
    o.lThreshold2 = top ? 10 : 50;
    o.lMargin = 0;
    o.bShadowTop = top;
    o.lTopMargin = static_cast<long>(s.truth.top) - 10;
    o.lTailMargin = s.height - static_cast<long>(s.truth.bottom);
    CDetectSize3 d;
    EXPECT_EQ(d.Initialize(lightSet(s, 0, s.height), o), 0);
    Digest g;
    auto result = [&] {
        g.add(d.compared());
        for (const auto& e : d.edges())
            g.add(e.data(), static_cast<int64_t>(e.size()));
        CDetectSize3::tagDETECTSIZEINFO info{};
        info.dwSize = sizeof info;
        EXPECT_EQ(d.result(info, o), 0);
        g.bytes(&info, sizeof info);
        g.add(d.sidesAgree());
        g.add(d.slantFromFirstEdge());
    };
    const long half = s.height / 2;
    for (long y = 0; y < s.height;) {
        long next = std::min(y + strip, s.height);
        if (again && y < half && next > half)
            next = half;
        if (again && y == half)
            result();
        EXPECT_EQ(d.mid(lightSet(s, y, next - y)), 0);
        y = next;
    }
    result();
    return g.h;
}

const Recorded kLightRecorded[] = {
    {"grey300-3-top", 0x18bc1e09b0f4c909ull, 0xaa87cf25c2f7954cull},
    {"grey300-3-bottom", 0xbdc2718f460ddc2full, 0xc30b89cce643c5bdull},
    {"grey300-0-top", 0x3fcc45ccd2ff6999ull, 0x9731f5cf63004703ull},
    {"grey300-minus5-bottom", 0x20ff686cb4f107c5ull, 0x009dd0506779eb32ull},
    {"grey150-8-top", 0x527778eb1d3465cfull, 0x85cc302e5a39fd89ull},
    {"grey200-minus2-top", 0x2503d09e8e7c52a9ull, 0x8fcf65265e11a4bbull},
    {"grey600-1-bottom", 0x5e1d391d47088aeaull, 0x7272617cbf483028ull},
    {"grey300x600-2-top", 0xea7518c4bebd2427ull, 0xd657be23f6b57e2eull},
    {"grey600x300-4-bottom", 0x26fc691223ae32a8ull, 0x205315046f5a5e31ull},
    {"colour300-6-top", 0x8e17f28daaa1a91cull, 0x5a5c57ce0402c8ffull},
    {"colour300-minus3-bottom", 0x33aaf0dcc378c389ull, 0x9e257e955c56660dull},
    {"planes300-2-top", 0xce4a11565857c06eull, 0xc8e701520820450bull},
    {"planes150-minus7-bottom", 0x043fb45fcbfc852bull, 0x9a13e44f1f92959cull},
};

class LightRecords : public ::testing::TestWithParam<LightCase> {};

TEST_P(LightRecords, SameRecordsWholeInStripsAndOnEveryPath) {
    const LightCase& c = GetParam();
    uint64_t whole = 0, again = 0;
    {
        LevelGuard plain(0);
        whole = lightDigest(c, 1L << 30, false);
        again = lightDigest(c, 64, true);
    }
    if (printing())
        std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull},\n", c.name, static_cast<unsigned long long>(whole),
                    static_cast<unsigned long long>(again));
    const Recorded* r = recorded(kLightRecorded, std::size(kLightRecorded), c.name);
    ASSERT_NE(r, nullptr) << "no digest recorded for " << c.name;
    EXPECT_EQ(whole, r->whole) << c.name;
    EXPECT_EQ(again, r->again) << c.name;
    for (int level : levels()) {
        LevelGuard vector(level);
        for (long strip : {1L << 30, 1L, 7L, 64L})
            EXPECT_EQ(lightDigest(c, strip, false), whole) << c.name << " level " << level << " strips of " << strip;
        for (long strip : {7L, 64L})
            EXPECT_EQ(lightDigest(c, strip, true), again) << c.name << " level " << level << " strips of " << strip;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, LightRecords, ::testing::ValuesIn(kLight),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

} // namespace
