// The one-radiate detector with its duplex path: record sizes, the forwarding of the one-side
// path, and front and back results of generated pairs against the duplex size detector itself.
#include "DetectSlantAndSizeEx_OneRadiate2.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "Outlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

using Mrl::Ip::CDetectSizeWithDuplex;
using Mrl::Ip::CDetectSlantAndSize_OneRadiate;
using Mrl::Ip::CDetectSlantAndSize_OneRadiate_With_Duplex;
using Mrl::Ip::CImg;
using PairRecord = tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX;

namespace {

tagMRLIMAGEINFO describe(const mrlsynth::ScannedSide& s, long first = 0, long lines = -1) {
    if (lines < 0)
        lines = s.height - first;
    tagMRLIMAGEINFO d{};
    d.dwSize = 104;
    d.lpImage = const_cast<unsigned char*>(s.pixels.data()) + first * s.sync;
    d.lWidth = s.width;
    d.lHeight = lines;
    d.lSync = s.sync;
    d.tImageSize = uint64_t(s.sync * lines);
    d.lBps = 8;
    d.lSpp = s.bits == 24 ? 3 : 1;
    d.lXResolution = s.xdpi;
    d.lYResolution = s.ydpi;
    return d;
}

PairRecord duplexRecord(long offset) {
    PairRecord r;
    std::memset(&r, 0, sizeof r);
    r.basic.dwSize = sizeof r;
    r.basic.dwType = 11;
    r.basic.dwResultFlags = 7;
    r.bDuplex = 1;
    r.backOffset = offset;
    r.topMargin = r.leftMargin = r.rightMargin = -1;
    return r;
}

// Phase 0, the strips (0: the whole pair in phase 5), 6, 4.
int32_t detect(PairRecord& r, const mrlsynth::DuplexPair& p, long strip) {
    tagMRLIMAGEINFO whole = describe(p.front), back = describe(p.back);
    int32_t code;
    if (strip <= 0) {
        r.pBackImage = &back;
        r.basic.dwPhase = 5;
        code = DetectSlantAndSizeEx(&whole, &r.basic);
    } else {
        tagMRLIMAGEINFO head = describe(p.front, 0, 0);
        r.basic.dwPhase = 0;
        code = DetectSlantAndSizeEx(&head, &r.basic);
        for (long y = 0; code == 0 && y < p.front.height; y += strip) {
            const long n = std::min(strip, p.front.height - y);
            tagMRLIMAGEINFO f = describe(p.front, y, n), b = describe(p.back, y, n);
            r.pBackImage = &b;
            r.basic.dwPhase = y == 0 ? 1 : (y + n >= p.front.height ? 3 : 2);
            code = DetectSlantAndSizeEx(&f, &r.basic);
        }
        r.pBackImage = nullptr;
        if (code == 0) {
            r.basic.dwPhase = 6;
            code = DetectSlantAndSizeEx(nullptr, &r.basic);
        }
    }
    r.basic.dwPhase = 4;
    EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 0);
    return code;
}

CImg::tagIMGSET setOf(const mrlsynth::ScannedSide& s, long first, long lines) {
    return {const_cast<unsigned char*>(s.pixels.data()) + first * s.sync, s.width, lines, s.sync, s.xdpi, s.ydpi, 8, 0};
}

struct Direct {
    CDetectSizeWithDuplex::tagDETECTSIZEINFO side[2]{};  // front, back
};

// The duplex size detector driven by hand with the options the detector fills.
Direct direct(const mrlsynth::DuplexPair& p, long offset, long strip) {
    Direct out;
    CDetectSizeWithDuplex d;
    CDetectSizeWithDuplex::tagOPTION o{};
    o.dwSize = sizeof o;
    o.edge_th[0] = o.edge_th[1] = -1;
    o.side_length = o.edge_offset = -1;
    o.duplex_offset = offset;
    o.duplex_edge_th[0] = o.duplex_edge_th[1] = 40;
    o.duplex_br_th[0] = o.duplex_br_th[1] = 100;
    const CImg::tagIMGSET head = setOf(p.front, 0, 0);
    EXPECT_EQ(d.Initialize(head, head, &o, false), 0);
    for (long y = 0; y < p.front.height; y += strip) {
        const long n = std::min(strip, p.front.height - y);
        const CImg::tagIMGSET f = setOf(p.front, y, n), b = setOf(p.back, y, n);
        EXPECT_EQ(y == 0 ? d.first(f, b) : (y + n >= p.front.height ? d.last(f, b) : d.mid(f, b)), 0);
    }
    CDetectSizeWithDuplex::tagOPTION ro{};
    ro.dwSize = sizeof ro;
    ro.margin[1] = ro.margin[2] = ro.margin[3] = -1;
    for (int k = 0; k < 2; ++k) {
        out.side[k].dwSize = sizeof out.side[k];
        ro.side = k == 0 ? 1 : 0;
        EXPECT_GE(d.result(&out.side[k], &ro), 0);
    }
    return out;
}

void expectCorners(const CDetectSizeWithDuplex::tagDETECTSIZEINFO& info, const Mrl::tagPOINT& lt,
                   const Mrl::tagPOINT& rt, const Mrl::tagPOINT& lb, const Mrl::tagPOINT& rb) {
    const bool upright = info.slant.y > info.slant.x;  // square pixels
    const Mrl::tagPOINT* q = info.P;
    const Mrl::tagPOINT want[4] = {upright ? q[0] : q[3], upright ? q[3] : q[2], upright ? q[1] : q[0],
                                   upright ? q[2] : q[1]};
    const Mrl::tagPOINT got[4] = {lt, rt, lb, rb};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
    }
}

} // namespace

TEST(OneRadiateWithDuplex, PairsGiveTheDuplexDetectorsBothSides) {
    for (double skew : {2.0, -3.0}) {
        const long offset = 12;
        const mrlsynth::DuplexPair& p = outlines::pair(skew, 300, offset);
        const Direct want = direct(p, offset, 64);
        for (long strip : {64L, 0L}) {
            PairRecord r = duplexRecord(offset);
            r.basic.dwResultFlags = 7;
            ASSERT_EQ(detect(r, p, strip), 0) << strip;
            const auto& f = want.side[0];
            const auto& b = want.side[1];
            EXPECT_EQ(r.basic.rectXY.x, f.left);
            EXPECT_EQ(r.basic.rectXY.y, f.top);
            EXPECT_EQ(r.basic.rectSize.x, f.right - f.left);
            EXPECT_EQ(r.basic.rectSize.y, f.bottom - f.top);
            expectCorners(f, r.basic.leftTop, r.basic.rightTop, r.basic.leftBottom, r.basic.rightBottom);
            EXPECT_EQ(r.basic.slantVector.x, f.slant.x);
            EXPECT_EQ(r.basic.slantVector.y, f.slant.y);
            EXPECT_EQ(r.backRectXY.x, b.left);
            EXPECT_EQ(r.backRectSize.y, b.bottom - b.top);
            expectCorners(b, r.backLeftTop, r.backRightTop, r.backLeftBottom, r.backRightBottom);
            EXPECT_EQ(r.backSlantVector.x, b.slant.x);
            EXPECT_EQ(r.backSlantVector.y, b.slant.y);
            const double sf = outlines::degrees(r.basic.slantVector), sb = outlines::degrees(r.backSlantVector);
            std::printf("skew %+.1f, %s: front slant %+.3f deg, back %+.3f deg (truth %+.1f, %+.1f)\n", skew,
                        strip ? "64-line strips" : "whole pair", sf, sb, p.front.truth.skewDeg, p.back.truth.skewDeg);
            EXPECT_NEAR(sf, p.front.truth.skewDeg, 0.2);
            EXPECT_NEAR(sb, p.back.truth.skewDeg, 0.2);
        }
    }
}

TEST(OneRadiateWithDuplex, FlagsThreeLeaveTheSlantVectors) {
    const mrlsynth::DuplexPair& p = outlines::pair(2.0, 300, 12);
    PairRecord r = duplexRecord(12);
    r.basic.dwResultFlags = 3;
    r.basic.slantVector = {-5, -5};
    r.backSlantVector = {-6, -6};
    ASSERT_EQ(detect(r, p, 64), 0);
    EXPECT_EQ(r.basic.slantVector.x, -5);
    EXPECT_EQ(r.backSlantVector.y, -6);
    EXPECT_GT(r.basic.rectSize.x, 0);
    EXPECT_GT(r.backRectSize.x, 0);
    EXPECT_NE(r.backLeftTop.x, 0);
}

TEST(OneRadiateWithDuplex, RecordSizes) {
    const mrlsynth::DuplexPair& p = outlines::pair(2.0, 300, 12);
    tagMRLIMAGEINFO head = describe(p.front, 0, 0);
    struct Case {
        uint32_t size;
        uint8_t duplex;
        int32_t side, code;
        uint32_t sizeAfter;
    };
    for (const Case& c : {Case{223, 0, 0, 87, 223}, Case{223, 1, 0, 87, 223}, Case{383, 1, 0, 87, 383},
                          Case{300, 0, 0, 0, 224}, Case{224, 0, 2, 120, 224}, Case{384, 1, 0, 0, 384},
                          Case{400, 1, 1, 0, 400}}) {
        PairRecord r = duplexRecord(12);
        r.basic.dwSize = c.size;
        r.bDuplex = c.duplex;
        r.dwSide = c.side;
        r.basic.dwPhase = 0;
        CDetectSlantAndSize_OneRadiate_With_Duplex d;
        EXPECT_EQ(d.Proc(&head, &r.basic), c.code) << c.size << "/" << int(c.duplex);
        EXPECT_EQ(r.basic.dwSize, c.sizeAfter) << c.size;
        if (c.code == 0)
            continue;
        // After a failed initialisation every later step is refused and writes nothing.
        r.basic.rectXY = {-3, -3};
        for (int32_t phase : {1, 2, 3, 5, 6}) {
            r.basic.dwPhase = phase;
            EXPECT_EQ(d.Proc(&head, &r.basic), 87) << c.size << "/" << phase;
        }
        EXPECT_EQ(r.basic.rectXY.x, -3);
    }
}

TEST(OneRadiateWithDuplex, StepsBeforeInitialisationAnswerOne) {
    PairRecord r = duplexRecord(0);
    CDetectSlantAndSize_OneRadiate_With_Duplex d;
    for (int32_t phase : {1, 2, 3, 6}) {
        r.basic.dwPhase = phase;
        EXPECT_EQ(d.Proc(nullptr, &r.basic), 1) << phase;
    }
    EXPECT_EQ(d.InitProc(nullptr, nullptr), 87);
    r.basic.dwPhase = 1;
    EXPECT_EQ(d.Proc(nullptr, &r.basic), 87);
}

// With the duplex byte clear the one-side detector of type 8 runs the record unchanged.
TEST(OneRadiateWithDuplex, OneSidePathIsTheTypeEightDetector) {
    const mrlsynth::DuplexPair& p = outlines::pair(2.0, 300, 12);
    PairRecord a = duplexRecord(0);
    a.bDuplex = 0;
    a.basic.dwSize = 224;
    a.paperSize[0] = a.paperSize[1] = 0;
    a.topMargin = a.bottomMargin = a.leftMargin = a.rightMargin = 0;
    PairRecord b = a;
    CDetectSlantAndSize_OneRadiate_With_Duplex outer;
    CDetectSlantAndSize_OneRadiate type8;
    tagMRLIMAGEINFO head = describe(p.front, 0, 0);
    a.basic.dwPhase = b.basic.dwPhase = 0;
    ASSERT_EQ(outer.Proc(&head, &a.basic), 0);
    ASSERT_EQ(type8.Proc(&head, &b.basic), 0);
    for (long y = 0; y < p.front.height; y += 100) {
        const long n = std::min(100L, p.front.height - y);
        tagMRLIMAGEINFO f = describe(p.front, y, n);
        a.basic.dwPhase = b.basic.dwPhase = y == 0 ? 1 : (y + n >= p.front.height ? 3 : 2);
        ASSERT_EQ(outer.Proc(&f, &a.basic), type8.Proc(&f, &b.basic));
    }
    a.basic.dwPhase = b.basic.dwPhase = 6;
    const long ca = outer.Proc(nullptr, &a.basic), cb = type8.Proc(nullptr, &b.basic);
    EXPECT_EQ(ca, cb);
    EXPECT_EQ(std::memcmp(&a.basic.rectXY, &b.basic.rectXY, 112), 0);
}

// A pair in buffers of exactly their declared size: a side whose buffer holds fewer lines than
// described is refused before either is read; sides of no declared size are taken.
TEST(OneRadiateWithDuplex, ASideDeclaringABufferTooSmallForItsLinesIsRefusedUnread) {
    const mrlsynth::DuplexPair& p = outlines::pair(2.0, 300, 12);
    const long lines = 64;
    struct Case {
        const char* name;
        long frontStored, backStored;
        bool undeclared;
        int32_t answer;
    };
    const Case cases[] = {
        {"both as stored", lines, lines, false, 0},
        {"the front a line short", lines - 1, lines, false, 87},
        {"the back a line short", lines, lines - 1, false, 87},
        {"no declared sizes", lines, lines, true, 0},
    };
    for (const Case& c : cases) {
        auto held = [&](const mrlsynth::ScannedSide& s, long stored, std::unique_ptr<unsigned char[]>& pixels) {
            const size_t bytes = size_t(s.sync * stored);
            pixels.reset(new unsigned char[bytes]);
            std::memcpy(pixels.get(), s.pixels.data(), bytes);
            tagMRLIMAGEINFO d = describe(s, 0, lines);
            d.lpImage = pixels.get();
            d.tImageSize = c.undeclared ? 0 : bytes;
            return d;
        };
        std::unique_ptr<unsigned char[]> fp, bp;
        tagMRLIMAGEINFO f = held(p.front, c.frontStored, fp), b = held(p.back, c.backStored, bp);
        PairRecord r = duplexRecord(12);
        tagMRLIMAGEINFO head = describe(p.front, 0, 0);
        r.basic.dwPhase = 0;
        ASSERT_EQ(DetectSlantAndSizeEx(&head, &r.basic), 0) << c.name;
        r.pBackImage = &b;
        r.basic.dwPhase = 1;
        EXPECT_EQ(DetectSlantAndSizeEx(&f, &r.basic), c.answer) << c.name;
        r.pBackImage = nullptr;
        r.basic.dwPhase = 4;
        EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 0);
    }
}

// A record of exactly the one-side size holds no duplex byte: it takes the one-side path without a
// byte read past its end (it lies just before a page that cannot be read), as a longer record
// with the byte clear does.
TEST(OneRadiateWithDuplex, ARecordOfTheOneSideSizeIsReadNoFurther) {
    const mrlsynth::DuplexPair& p = outlines::pair(2.0, 300, 12);
    tagMRLIMAGEINFO head = describe(p.front, 0, 0), whole = describe(p.front);
    const long pg = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, size_t(2 * pg), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(map) + pg, size_t(pg), PROT_NONE), 0);
    auto* cut = reinterpret_cast<tagDETECTSLANTSIZEEXBASIC*>(static_cast<char*>(map) + pg - 224);
    PairRecord longer = duplexRecord(0);
    longer.bDuplex = 0;
    longer.basic.dwSize = 300;
    longer.paperSize[0] = longer.paperSize[1] = 0;
    longer.topMargin = longer.bottomMargin = longer.leftMargin = longer.rightMargin = 0;
    std::memcpy(cut, &longer, 224);
    cut->dwSize = 224;
    for (tagDETECTSLANTSIZEEXBASIC* r : {&longer.basic, cut}) {
        r->dwPhase = 0;
        ASSERT_EQ(DetectSlantAndSizeEx(&head, r), 0);
        EXPECT_EQ(r->dwSize, 224u);
        r->dwPhase = 1;
        ASSERT_EQ(DetectSlantAndSizeEx(&whole, r), 0);
        r->dwPhase = 6;
        ASSERT_EQ(DetectSlantAndSizeEx(nullptr, r), 0);
        r->dwPhase = 4;
        ASSERT_EQ(DetectSlantAndSizeEx(nullptr, r), 0);
    }
    EXPECT_EQ(std::memcmp(&cut->rectXY, &longer.basic.rectXY, 112), 0);
    EXPECT_GT(cut->rectSize.x, 0);
    EXPECT_GT(cut->rectSize.y, 0);
    munmap(map, size_t(2 * pg));
}
