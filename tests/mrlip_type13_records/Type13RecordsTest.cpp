// The one-radiate Ex detector (type 13) on many generated sides and pairs: simplex, duplex and
// black back, whole and in 1-, 7- and 64-line strips, on the plain and each vector path, every
// record (and for pairs the duplex detector's edge and counter arrays) equal, and equal to the
// digests it gave on the same pages before its scans were sped up.
// PELLIX_PRINT_SIZE_DIGESTS=1 prints the digests found.
#include "DetectSizeWithDuplex2.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlSynth/DarkSide.h"
#include "MrlSynth/ScannedSide.h"
#include "ScanDigests.h"
#include "SizeScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Mrl::Ip::CDetectSizeWithDuplex2;

using sizedigests::Digest;
using sizedigests::LevelGuard;
using sizedigests::levels;
using sizedigests::printing;

std::string testName(const char* name) {
    std::string n = name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

constexpr long kWhole = 1L << 30;

// --- pages ---

enum class Kind { Simplex, Duplex, BlackBack };

struct Case {
    const char* name;
    Kind kind;
    double skew;
    int lamp; // simplex: +1 shadow above the top edge; duplex: the front's lamp
    int xdpi, ydpi, bits;
    bool planes;
    uint32_t seed;
    long offset = 0;          // duplex: lines the back lags
    uint32_t processFlag = 0; // setting-info process flags
};

const Case kCases[] = {
    {"simplex-grey300-3-top", Kind::Simplex, 3, 1, 300, 300, 8, false, 51},
    {"simplex-grey300-3-bottom", Kind::Simplex, 3, -1, 300, 300, 8, false, 52},
    {"simplex-grey300-0-top", Kind::Simplex, 0, 1, 300, 300, 8, false, 53},
    {"simplex-grey150-minus6-bottom", Kind::Simplex, -6, -1, 150, 150, 8, false, 54},
    {"simplex-grey600-1-top", Kind::Simplex, 1, 1, 600, 600, 8, false, 55},
    {"simplex-grey300x600-2-bottom", Kind::Simplex, 2, -1, 300, 600, 8, false, 56},
    {"simplex-colour200-minus4-top", Kind::Simplex, -4, 1, 200, 200, 24, false, 57},
    {"simplex-planes300-5-bottom", Kind::Simplex, 5, -1, 300, 300, 24, true, 58},
    {"duplex-grey300-3", Kind::Duplex, 3, -1, 300, 300, 8, false, 61, 12},
    {"duplex-grey300-minus2", Kind::Duplex, -2, -1, 300, 300, 8, false, 62, 12},
    {"duplex-grey300-0", Kind::Duplex, 0, -1, 300, 300, 8, false, 63, 0},
    {"duplex-grey300-4-lamp-top", Kind::Duplex, 4, 1, 300, 300, 8, false, 64, 20},
    {"duplex-grey150-7", Kind::Duplex, 7, -1, 150, 150, 8, false, 65, 6},
    {"duplex-grey200-minus5", Kind::Duplex, -5, -1, 200, 200, 8, false, 66, 8},
    {"duplex-grey600-1", Kind::Duplex, 1, -1, 600, 600, 8, false, 67, 24},
    {"duplex-grey300x600-2", Kind::Duplex, 2, -1, 300, 600, 8, false, 68, 24},
    {"duplex-grey600x300-minus3", Kind::Duplex, -3, -1, 600, 300, 8, false, 69, 12},
    {"duplex-colour300-2", Kind::Duplex, 2, -1, 300, 300, 24, false, 70, 12},
    {"duplex-planes300-minus1", Kind::Duplex, -1, -1, 300, 300, 24, true, 71, 12},
    {"duplex-colour150-6", Kind::Duplex, 6, -1, 150, 150, 24, false, 72, 4},
    {"duplex-grey300-3-second-filters", Kind::Duplex, 3, -1, 300, 300, 8, false, 73, 12, 2},
    {"duplex-grey300-minus4-no-rollback", Kind::Duplex, -4, -1, 300, 300, 8, false, 74, 12, 4},
    {"duplex-colour300-5-both-filters", Kind::Duplex, 5, -1, 300, 300, 24, false, 75, 12, 6},
    {"blackback-grey300-3", Kind::BlackBack, 3, 0, 300, 300, 8, false, 81},
    {"blackback-grey200-minus6", Kind::BlackBack, -6, 0, 200, 200, 8, false, 82},
    {"blackback-colour300-2", Kind::BlackBack, 2, 0, 300, 300, 24, false, 83},
};

// One page as the detector reads it.
struct Page {
    const unsigned char* pixels = nullptr;
    long width = 0, height = 0, sync = 0, xdpi = 0, ydpi = 0, bits = 8;
    bool planes = false;
    long top = 0, bottomMargin = 0;
};

struct Pages {
    Page front, back;
    long offset = 0;
};

std::vector<std::pair<std::string, mrlsynth::ScannedSide>>& lightStore() {
    static std::vector<std::pair<std::string, mrlsynth::ScannedSide>> s;
    return s;
}

Page lightPage(const mrlsynth::ScannedSide& s) {
    return {s.pixels.data(), s.width, s.height, s.sync, s.xdpi, s.ydpi, s.bits, s.planeOrder,
            static_cast<long>(s.truth.top) - 10, s.height - static_cast<long>(s.truth.bottom)};
}

const Pages& pages(const Case& c) {
    static std::vector<std::pair<std::string, Pages>> made;
    static std::vector<std::pair<std::string, MrlSynth::ScannedSide>> dark;
    static std::vector<mrlsynth::DuplexPair> pairs;
    for (const auto& [name, p] : made)
        if (name == c.name)
            return p;
    made.reserve(64);
    Pages p;
    if (c.kind == Kind::BlackBack) {
        MrlSynth::DarkSideSpec s;
        s.skewDeg = c.skew;
        s.xdpi = c.xdpi;
        s.ydpi = c.ydpi;
        s.samples = c.bits / 8;
        s.seed = c.seed;
        dark.reserve(64);
        dark.emplace_back(c.name, MrlSynth::drawDarkSide(s));
        const auto& d = dark.back().second;
        p.front = {d.pixels.data(), d.width, d.height, d.stride, d.xdpi, d.ydpi, 8 * d.samples, false, 0, 0};
    } else {
        mrlsynth::SideSpec s;
        s.skewDeg = c.skew;
        s.leftMm = 25;
        s.topMm = 20;
        s.imageHeightMm = c.kind == Kind::Simplex && c.lamp > 0 ? 120 : 130;
        s.xdpi = c.xdpi;
        s.ydpi = c.ydpi;
        s.bits = c.bits;
        s.planeOrder = c.planes;
        s.optics.lampSide = c.lamp;
        s.optics.backingReflectance = 0.92;
        s.seed = c.seed;
        if (c.kind == Kind::Simplex) {
            lightStore().reserve(64);
            lightStore().emplace_back(c.name, mrlsynth::drawScannedSide(s));
            p.front = lightPage(lightStore().back().second);
        } else {
            pairs.reserve(64);
            pairs.push_back(mrlsynth::drawDuplexPair(s, c.offset));
            p.front = lightPage(pairs.back().front);
            p.back = lightPage(pairs.back().back);
            p.offset = c.offset;
        }
    }
    made.emplace_back(c.name, p);
    return made.back().second;
}

tagMRLIMAGEINFO describe(const Page& p, long first, long lines) {
    tagMRLIMAGEINFO i{};
    i.dwSize = 104;
    i.lpImage = const_cast<unsigned char*>(p.pixels) + first * p.sync;
    i.lWidth = p.width;
    i.lHeight = lines;
    // Plane-ordered lines are described by the length of one plane's line.
    i.lSync = p.planes ? p.sync / 3 : p.sync;
    i.tImageSize = static_cast<uint64_t>(p.sync * lines);
    i.lBps = 8;
    i.lSpp = p.bits / 8;
    i.dwRGBOrder = p.planes ? 1 : 0;
    i.lXResolution = p.xdpi;
    i.lYResolution = p.ydpi;
    return i;
}

// --- through the entry point ---

struct Request {
    tagDETECTSLANTSIZEEX_ONERADIATE_EX rec{};
    tagDETECTSLANTSIZEEX_SCANNERINFO scanner{};
    tagDETECTSLANTSIZEEX_SCANINFO scan{};
    tagDETECTSLANTSIZEEX_SETTINGINFO setting{};
    Request(const Case& c, const Pages& p) {
        rec.basic.dwSize = sizeof rec;
        rec.basic.dwType = 13;
        rec.basic.dwResultFlags = 31;
        rec.pScannerInfo = &scanner;
        rec.pScanInfo = &scan;
        rec.pSettingInfo = &setting;
        scanner.cbsize = sizeof scanner;
        for (int64_t& v : scanner.sensorPos)
            v = -1;
        scanner.duplex_offset = p.offset;
        scanner.bIsBackBlack = c.kind == Kind::BlackBack ? 1 : 0;
        scan.cbsize = sizeof scan;
        scan.shadowID = c.lamp > 0 ? 1 : 0;
        scan.topMargin = p.front.top;
        scan.bottomMargin = p.front.bottomMargin;
        scan.DuplexScan = c.kind == Kind::Duplex ? 1 : 0;
        setting.cbsize = sizeof setting;
        setting.distance = -1;
        for (int64_t* v : {&setting.simplex_edge_th[0], &setting.simplex_edge_th[1], &setting.duplex_edge_th[0],
                           &setting.duplex_edge_th[1], &setting.duplex_br_th[0], &setting.duplex_br_th[1]})
            *v = -1;
        for (int i = 0; i < 4; ++i)
            setting.revise_margin_front[i] = setting.revise_margin_back[i] = -1;
        setting.dwProcessFlag = c.processFlag;
    }
    int32_t phase(int32_t p, tagMRLIMAGEINFO* image) {
        rec.basic.dwPhase = p;
        return DetectSlantAndSizeEx(image, &rec.basic);
    }
};

// The answers and records of phase 0, the strips (or phase 5 with `page`) and phase 6; with
// `again`, phase 6 is also asked halfway and the rest of the page given after it.
uint64_t recordDigest(const Case& c, long strip, bool page, bool again) {
    const Pages& p = pages(c);
    Request q(c, p);
    Digest g;
    const long h = p.front.height;
    auto results = [&] {
        g.add(q.phase(6, nullptr));
        g.bytes(reinterpret_cast<const unsigned char*>(&q.rec.basic) + offsetof(tagDETECTSLANTSIZEEXBASIC, rectXY),
                sizeof q.rec.basic - offsetof(tagDETECTSLANTSIZEEXBASIC, rectXY));
        g.bytes(&q.scan.rectXY, 7 * sizeof(Mrl::tagPOINT));
    };
    tagMRLIMAGEINFO whole = describe(p.front, 0, h), wholeBack{};
    if (c.kind == Kind::Duplex) {
        wholeBack = describe(p.back, 0, h);
        q.scan.pImg = &wholeBack;
    }
    int64_t answers = 0;
    if (page) {
        answers = q.phase(5, &whole);
    } else {
        tagMRLIMAGEINFO setup = whole;
        setup.lpImage = nullptr;
        setup.tImageSize = 0;
        g.add(q.phase(0, &setup));
        const long half = h / 2;
        for (long y = 0; y < h;) {
            long next = std::min(y + strip, h);
            if (again && y < half && next > half)
                next = half;
            if (again && y == half) {
                g.add(answers);
                results();
            }
            tagMRLIMAGEINFO f = describe(p.front, y, next - y), b{};
            if (c.kind == Kind::Duplex) {
                b = describe(p.back, y, next - y);
                q.scan.pImg = &b;
            }
            const int32_t ph = y == 0 ? 1 : (next >= h ? 3 : 2);
            // The strips' answers as one value: their number differs by strip size.
            answers |= q.phase(ph, &f);
            y = next;
        }
    }
    g.add(answers);
    q.scan.pImg = nullptr;
    results();
    EXPECT_EQ(q.phase(4, nullptr), 0);
    return g.h;
}

// --- the duplex detector's arrays ---

Mrl::Ip::CImg::tagIMGSET imgSet(const Page& p, long first, long lines) {
    return {const_cast<unsigned char*>(p.pixels) + first * p.sync, p.width, lines, p.sync, p.xdpi, p.ydpi, p.bits,
            p.planes ? 1 : 0};
}

// The filters' edges and counters as collected, then both sides' results and the cleaned arrays.
uint64_t duplexDigest(const Case& c, long strip) {
    const Pages& p = pages(c);
    const bool top = c.lamp > 0;
    CDetectSizeWithDuplex2::tagOPTION o{};
    o.dwSize = sizeof o;
    for (int64_t& v : o.lReserved0)
        v = -1;
    o.lTailMargin = p.front.top;
    o.lTopMargin = p.front.bottomMargin;
    const int32_t edge[2] = {top ? 50 : 10, top ? 10 : 50};
    std::memcpy(&o.lReserved1, edge, sizeof edge);
    o.lShift = p.offset;
    o.lContrastFront = o.lContrastBack = 40;
    o.lDarknessFront = o.lDarknessBack = 100;
    o.dwFilterFlags = (c.processFlag & 2) ? ((c.processFlag & 4) ? 3 : 1) : ((c.processFlag & 4) ? 2 : 0);
    CDetectSizeWithDuplex2 d;
    const long h = p.front.height;
    EXPECT_EQ(d.Initialize(imgSet(p.front, 0, h), imgSet(p.front, 0, h), o, top), 0);
    for (long y = 0; y < h; y += strip) {
        const long n = std::min(strip, h - y);
        EXPECT_EQ(d.mid(imgSet(p.front, y, n), imgSet(p.back, y, n)), 0);
    }
    Digest g;
    auto arrays = [&] {
        for (const Mrl::Ip::CEdge* e : {static_cast<const Mrl::Ip::CEdge*>(d.filterA()),
                                        static_cast<const Mrl::Ip::CEdge*>(d.filterB()), &d.holder(1), &d.holder(2)}) {
            g.add(e->m_edge);
            g.add(e->m_count);
        }
    };
    arrays();
    for (uint8_t side : {1, 0}) {
        o.bSide = side;
        CDetectSizeWithDuplex2::tagDETECTSIZEINFO info{};
        info.dwSize = sizeof info;
        g.add(d.result(info, o));
        g.bytes(&info, sizeof info);
    }
    arrays();
    return g.h;
}

struct Recorded {
    const char* name;
    uint64_t whole, page, again, arrays;
};

// Recorded before the scans were sped up; blackback-grey200-minus6 and blackback-colour300-2 were
// recorded again when the side-slant choice took its squared cosines scaled before each division,
// the duplex halfway digests when the strips after a result came to count in the next one.
const Recorded kRecorded[] = {
    {"simplex-grey300-3-top", 0x04c9ec831c9975d7ull, 0x8de067530776cf77ull, 0xc1017e921c8703a9ull, 0x0000000000000000ull},
    {"simplex-grey300-3-bottom", 0xdbe8ee58747716bcull, 0x6e95419f44b63e9cull, 0x71b65b0ddb1aef8full, 0x0000000000000000ull},
    {"simplex-grey300-0-top", 0xb7dbb3151b39d6a8ull, 0x70d822a4c9ca2f48ull, 0xa3ef4f9f1699a320ull, 0x0000000000000000ull},
    {"simplex-grey150-minus6-bottom", 0x1ee9e0ba80147a61ull, 0x6e337b2fd06d4b81ull, 0xde4f0102c8bed0eeull, 0x0000000000000000ull},
    {"simplex-grey600-1-top", 0xc4d6c37ad1baf055ull, 0x8395d3bf19071ff5ull, 0x340b7efb3f9e101eull, 0x0000000000000000ull},
    {"simplex-grey300x600-2-bottom", 0x7fa0d0caaaad4c8aull, 0xc665e38416cf8faaull, 0x6b4d07f1e6ff2f86ull, 0x0000000000000000ull},
    {"simplex-colour200-minus4-top", 0xb7d9fe199acbb960ull, 0xf5c6ca22469c2380ull, 0x5f061ab8ba29ed58ull, 0x0000000000000000ull},
    {"simplex-planes300-5-bottom", 0x48c4af4e8b8912e5ull, 0xbd70862c49121c85ull, 0xf119bc75136404d6ull, 0x0000000000000000ull},
    {"duplex-grey300-3", 0x515d2215d32dd126ull, 0xac19984632e639c6ull, 0xd806f5e94ebeae04ull, 0xadb33a365e483f48ull},
    {"duplex-grey300-minus2", 0x581bfcb059104c09ull, 0x3618a1b3147b30e9ull, 0x912b90785e8954a7ull, 0x0b88025733fe665aull},
    {"duplex-grey300-0", 0x748d66f0a05f5505ull, 0x0e8299c850527ee5ull, 0x4951e4876f688dafull, 0x91fdd793ae6b844aull},
    {"duplex-grey300-4-lamp-top", 0xe88b09165b7f3680ull, 0x44a700e4962bd560ull, 0x139661622fd05fcfull, 0x78d9a0feae9170e7ull},
    {"duplex-grey150-7", 0x63a9963d1e483ff2ull, 0xaf2b450117c20752ull, 0x69a5af6c6c75a8bbull, 0x73d5bd66472cb053ull},
    {"duplex-grey200-minus5", 0x5f23ee9b032bda6cull, 0x833dbd8322aa1b8cull, 0x5fa1733f393489bcull, 0x7c2a2d4f4b419459ull},
    {"duplex-grey600-1", 0x918d92ac641379e8ull, 0x82e216eb3ef8f808ull, 0x7ad2ed42158cd56dull, 0x62050b775d3a24f9ull},
    {"duplex-grey300x600-2", 0x4651a0381552ec9bull, 0xd5b0b8d14fb3cdbbull, 0x924d7e8d7822b592ull, 0xb7227da904cb7e88ull},
    {"duplex-grey600x300-minus3", 0x9d4a01ab58a457dcull, 0x5c4be6b6a97187bcull, 0xdd31fc41979a396aull, 0x8637d1df9dab3628ull},
    {"duplex-colour300-2", 0x6c84a3fa98daac33ull, 0xd10781bed9165ad3ull, 0xb553fca2b0c4f18dull, 0x95a864255ecbe019ull},
    {"duplex-planes300-minus1", 0x4f93119d0d389b99ull, 0xf4966f8757c703b9ull, 0x27767ac83690e19bull, 0x652035c19a0f854dull},
    {"duplex-colour150-6", 0x4e8667cb895065f4ull, 0x1c998d0f59aa1c94ull, 0x94cd223fa190eb27ull, 0xd845e047915a0821ull},
    {"duplex-grey300-3-second-filters", 0x8c12890ea0547472ull, 0xf73f36f4b2cd5c92ull, 0x3f8a5927a561e040ull, 0xea32a3889c4f3c94ull},
    {"duplex-grey300-minus4-no-rollback", 0x8fcb41bd494be562ull, 0x871a6c7fb2b4cbc2ull, 0xd9252e632d167430ull, 0x413e552b0e9169d7ull},
    {"duplex-colour300-5-both-filters", 0x04f2e8c1733ff262ull, 0xee37fac26dff4f02ull, 0x26a2170f7f1a4158ull, 0x1a10e0357d521d32ull},
    {"blackback-grey300-3", 0xcf60911d61bb8879ull, 0x604c72cee4e35259ull, 0xb5b2caf584dd6910ull, 0x0000000000000000ull},
    {"blackback-grey200-minus6", 0xa1bf5c0576c132e8ull, 0x0ec331da08463348ull, 0x611faad7dbd30b67ull, 0x0000000000000000ull},
    {"blackback-colour300-2", 0x08647c01f01b18dfull, 0xee712771bb9b0a7full, 0xec6290a8222f92f7ull, 0x0000000000000000ull},
};

const Recorded* recorded(const char* name) {
    for (const auto& r : kRecorded)
        if (std::string(r.name) == name)
            return &r;
    return nullptr;
}

class Type13Records : public ::testing::TestWithParam<Case> {};

TEST_P(Type13Records, SameRecordsWholeInStripsAndOnEveryPath) {
    const Case& c = GetParam();
    uint64_t whole = 0, page = 0, again = 0, arrays = 0;
    {
        LevelGuard plain(0);
        whole = recordDigest(c, kWhole, false, false);
        page = recordDigest(c, kWhole, true, false);
        again = recordDigest(c, 64, false, true);
        if (c.kind == Kind::Duplex)
            arrays = duplexDigest(c, kWhole);
    }
    if (printing())
        std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull, 0x%016llxull, 0x%016llxull},\n", c.name,
                    static_cast<unsigned long long>(whole), static_cast<unsigned long long>(page),
                    static_cast<unsigned long long>(again), static_cast<unsigned long long>(arrays));
    const Recorded* r = recorded(c.name);
    ASSERT_NE(r, nullptr) << "no digest recorded for " << c.name;
    EXPECT_EQ(whole, r->whole) << c.name;
    EXPECT_EQ(page, r->page) << c.name;
    EXPECT_EQ(again, r->again) << c.name;
    EXPECT_EQ(arrays, r->arrays) << c.name;
    for (int level : levels()) {
        LevelGuard vector(level);
        for (long strip : {kWhole, 1L, 7L, 64L})
            EXPECT_EQ(recordDigest(c, strip, false, false), whole) << c.name << " level " << level << " strips of " << strip;
        EXPECT_EQ(recordDigest(c, kWhole, true, false), page) << c.name << " level " << level;
        for (long strip : {7L, 64L})
            EXPECT_EQ(recordDigest(c, strip, false, true), again) << c.name << " level " << level << " strips of " << strip;
        if (c.kind == Kind::Duplex) {
            for (long strip : {kWhole, 1L, 7L, 64L})
                EXPECT_EQ(duplexDigest(c, strip), arrays) << c.name << " level " << level << " strips of " << strip;
        }
    }
}

// With unequal resolutions a result resamples the edge arrays; strips after it are looked at only
// as far as the arrays reach (they once ran past the shorter arrays).
TEST(Type13Duplex, StripsAfterAResultWithUnequalResolutionsStayInsideTheArrays) {
    for (const char* name : {"duplex-grey600x300-minus3", "duplex-grey300x600-2"}) {
        const Case* c = nullptr;
        for (const auto& k : kCases)
            if (std::string(k.name) == name)
                c = &k;
        ASSERT_NE(c, nullptr);
        const Pages& p = pages(*c);
        for (int level : levels()) {
            LevelGuard vector(level);
            Request q(*c, p);
            const long h = p.front.height, half = h / 2;
            tagMRLIMAGEINFO setup = describe(p.front, 0, h);
            setup.lpImage = nullptr;
            ASSERT_EQ(q.phase(0, &setup), 0);
            tagMRLIMAGEINFO f = describe(p.front, 0, half), b = describe(p.back, 0, half);
            q.scan.pImg = &b;
            EXPECT_EQ(q.phase(1, &f), 0);
            q.scan.pImg = nullptr;
            EXPECT_EQ(q.phase(6, nullptr), 0);
            f = describe(p.front, half, h - half);
            b = describe(p.back, half, h - half);
            q.scan.pImg = &b;
            EXPECT_EQ(q.phase(3, &f), 0);
            q.scan.pImg = nullptr;
            EXPECT_EQ(q.phase(6, nullptr), 0) << name << " level " << level;
            EXPECT_EQ(q.phase(4, nullptr), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, Type13Records, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return testName(info.param.name); });

} // namespace
