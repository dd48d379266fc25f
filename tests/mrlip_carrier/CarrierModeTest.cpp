// The carrier-sheet mode of the one-radiate Ex detector: the black-belt test, the sheet list, the
// cut-outs, and the two passes over generated carrier sheets through the exported entry point.
#include "CarrierRequest.h"
#include "CarrierSheetMode.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/DetectSlantAndSizeEx_CarrierSheet.h"
#include "MrlIp/MrlLogger.h"
#include "MrlSynth/CarrierSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using Mrl::tagPOINT;
using SheetInfo = Mrl::Ip::carrier::SheetInfo;

namespace {

using carriertest::chainSheet;
using carriertest::cornerError;
using carriertest::describe;
using carriertest::Request;

const mrlsynth::CarrierSheetPair& generated(double skew, int xdpi = 150, long offset = 10,
                                            double sleeveLeftMm = 10, double docLeftMm = 30) {
    static std::vector<std::pair<std::string, mrlsynth::CarrierSheetPair>> cache;
    char key[128];
    std::snprintf(key, sizeof key, "%g/%d/%ld/%g/%g", skew, xdpi, offset, sleeveLeftMm, docLeftMm);
    for (auto& [k, v] : cache)
        if (k == key)
            return v;
    mrlsynth::CarrierSheetSpec s;
    s.scan.xdpi = xdpi;
    // The scanner of the duplex detector's own tests: a white backing roller, the shadow behind
    // the bottom edge on the front.
    s.scan.optics.backingReflectance = 0.92;
    s.scan.optics.lampSide = -1;
    s.scan.seed = 7;
    s.sleeveSkewDeg = skew;
    s.sleeveLeftMm = sleeveLeftMm;
    s.docLeftMm = docLeftMm;
    cache.emplace_back(key, mrlsynth::drawCarrierSheetPair(s, offset));
    return cache.back().second;
}

TEST(CarrierSheetMode, CutOutTurnsTheAreaUprightAboutItsTopLeftCorner) {
    const long W = 600, H = 400;
    std::vector<unsigned char> px(W * H, 255);
    const tagPOINT dots[3] = {{300, 200}, {100, 100}, {500, 300}};
    for (const tagPOINT& d : dots)
        for (long j = -1; j <= 1; ++j)
            for (long i = -1; i <= 1; ++i)
                px[static_cast<size_t>((d.y + j) * W + d.x + i)] = 0;
    tagMRLIMAGEINFO img{};
    img.dwSize = sizeof img;
    img.lpImage = px.data();
    img.lWidth = W;
    img.lHeight = H;
    img.lSync = W;
    img.lBps = 8;
    img.lSpp = 1;
    img.lXResolution = img.lYResolution = 150;
    img.tImageSize = px.size();
    const double th = 1.0 * 3.141592653589793 / 180, c = std::cos(th), s = std::sin(th);
    tagROTATEINFO rot{};
    rot.dwSize = sizeof rot;
    rot.bLastData = 1;
    auto at = [&](double u, double v) {
        return tagPOINT{std::lround(50 + u * c - v * s), std::lround(40 + u * s + v * c)};
    };
    rot.ptLeftTop = at(0, 0);
    rot.ptRightTop = at(500, 0);
    rot.ptLeftBottom = at(0, 320);
    rot.ptRightBottom = at(500, 320);
    rot.ptSlant = {10000, std::lround(10000 * std::tan(th))};
    SheetInfo none{};
    tagMRLIMAGEINFO out{};
    out.dwSize = sizeof out;
    ASSERT_EQ(Mrl::Ip::carrier::FilterCore(&img, &out, &rot, &none, false), 0);
    for (const tagPOINT& d : dots) {
        const double dx = double(d.x - rot.ptLeftTop.x), dy = double(d.y - rot.ptLeftTop.y);
        const double u = dx * c + dy * s, v = -dx * s + dy * c;
        double sx = 0, sy = 0, n = 0;
        for (long y = 0; y < out.lHeight; ++y)
            for (long x = 0; x < out.lWidth; ++x)
                if (std::hypot(x - u, y - v) < 6 && out.lpImage[y * out.lSync + x] < 128) {
                    sx += x, sy += y, ++n;
                }
        ASSERT_GT(n, 0) << d.x << "," << d.y;
        std::printf("dot %ld,%ld: expected %.2f,%.2f found %.2f,%.2f\n", long(d.x), long(d.y), u, v, sx / n, sy / n);
        // Within the rotation's own rounding of pixel centres.
        EXPECT_LE(std::hypot(sx / n - u, sy / n - v), 1.5);
    }
    release_image(&out);
}

TEST(CarrierSheetMode, InnerDocumentFoundInTwoPasses) {
    // Level, the document's corners within 3 pixels; turned by a degree, within what the duplex
    // size detector reaches on a turned side of its own.
    for (auto [skew, allowance] : {std::pair{0.0, 3.0}, std::pair{1.0, 5.5}}) {
        const auto& p = generated(skew);
        Request q(p.backOffsetLines);
        ASSERT_EQ(q.run(p), 0) << skew;
        const auto& b = q.rec.basic;
        const double ef = cornerError(p.front.document, &b.leftTop, &b.rightTop, &b.leftBottom, &b.rightBottom);
        const double eb = cornerError(p.back.document, &q.scan.leftTop, &q.scan.rightTop, &q.scan.leftBottom,
                                      &q.scan.rightBottom, double(p.backOffsetLines));
        std::printf("carrier sheet skew %.1f: front document within %.2f px, back %.2f px\n", skew, ef, eb);
        EXPECT_LE(ef, allowance) << skew;
        EXPECT_LE(eb, allowance) << skew;
        // A second result request gives the same record.
        const auto first = q.rec.basic;
        const auto firstBack = q.scan;
        ASSERT_EQ(q.phase(6, nullptr), 0);
        EXPECT_EQ(std::memcmp(&first.rectXY, &q.rec.basic.rectXY, 7 * sizeof(tagPOINT)), 0);
        EXPECT_EQ(std::memcmp(&firstBack.rectXY, &q.scan.rectXY, 7 * sizeof(tagPOINT)), 0);
        EXPECT_EQ(q.phase(4, nullptr), 0);
    }
}

TEST(CarrierSheetMode, UnequalResolutionsWorkAtTheLowerAndReportAtTheOwn) {
    const auto& p = generated(0.0, 300);
    Request q(p.backOffsetLines);
    ASSERT_EQ(q.run(p), 0);
    const auto& b = q.rec.basic;
    const double ef = cornerError(p.front.document, &b.leftTop, &b.rightTop, &b.leftBottom, &b.rightBottom);
    const double eb = cornerError(p.back.document, &q.scan.leftTop, &q.scan.rightTop, &q.scan.leftBottom,
                                  &q.scan.rightBottom, double(p.backOffsetLines));
    std::printf("carrier sheet at 300 x 150 dpi: front document within %.2f px, back %.2f px\n", ef, eb);
    // The second pass ran at 150 dpi; its corners come back at 300 dpi along x.
    EXPECT_LE(ef, 3.0);
    EXPECT_LE(eb, 3.0);
}

TEST(CarrierSheetMode, ALaggingFrontIsCorrectedInTheFrontResults) {
    // The back shows the sheet 10 lines higher: the front lags, the offset is negative.
    const auto& p = generated(0.0, 150, -10);
    Request q(-10);
    ASSERT_EQ(q.run(p), 0);
    const auto& b = q.rec.basic;
    const double ef = cornerError(p.front.document, &b.leftTop, &b.rightTop, &b.leftBottom, &b.rightBottom, 10);
    const double eb = cornerError(p.back.document, &q.scan.leftTop, &q.scan.rightTop, &q.scan.leftBottom,
                                  &q.scan.rightBottom);
    std::printf("carrier sheet, front lagging 10 lines: front document (lifted) within %.2f px, back %.2f px\n", ef, eb);
    EXPECT_LE(ef, 3.0);
    EXPECT_LE(eb, 3.0);
}

// A sleeve and a document off the scan's centre: the back, seen from behind, shows both mirrored,
// so its cut-out is the front's area mirrored as the back is (and moved by the offset where the
// corners give it); each side's document is then found where it lies.
TEST(CarrierSheetMode, AnOffCentreSheetIsCutFromTheMirroredBackWhereItLies) {
    struct Case {
        uint32_t flags;
        long offset;
        double skew;
    };
    for (const Case& c : {Case{28, 10, 0.0}, Case{28, -10, 0.0}, Case{28, 10, 1.0}, Case{12, 0, 0.0}}) {
        const auto& p = generated(c.skew, 150, c.offset, 3, 58);
        Request q(c.offset);
        q.setting.dwProcessFlag = c.flags;
        ASSERT_EQ(q.run(p), 0) << c.flags << " " << c.offset;
        const auto& b = q.rec.basic;
        const double frontLift = c.offset < 0 ? double(-c.offset) : 0,
                     backLift = c.offset > 0 ? double(c.offset) : 0;
        const double ef =
            cornerError(p.front.document, &b.leftTop, &b.rightTop, &b.leftBottom, &b.rightBottom, frontLift);
        const double eb = cornerError(p.back.document, &q.scan.leftTop, &q.scan.rightTop, &q.scan.leftBottom,
                                      &q.scan.rightBottom, backLift);
        std::printf(
            "off-centre carrier sheet, flags %u, offset %ld, skew %.1f: front document within %.2f px, "
            "back %.2f px\n",
            c.flags, c.offset, c.skew, ef, eb);
        // Level, within what the level sheets reach; turned by a degree, the turned sheets' reach.
        const double allowance = c.skew == 0 ? 3.0 : 5.5;
        EXPECT_LE(ef, allowance) << c.flags << " " << c.offset;
        EXPECT_LE(eb, allowance) << c.flags << " " << c.offset;
    }
}

TEST(CarrierSheetMode, ADescriptionWithoutTagIsTakenWithoutATest) {
    const auto& p = generated(0.0);
    Request belt(p.backOffsetLines);
    ASSERT_EQ(belt.run(p), 0);
    Request untested(p.backOffsetLines);
    untested.sheets[0].dwTag = 0;
    untested.sheets[0].th_br[0] = untested.sheets[0].th_br[1] = 0;  // no pixel could count as dark
    ASSERT_EQ(untested.run(p), 0);
    EXPECT_EQ(std::memcmp(&belt.rec.basic.rectXY, &untested.rec.basic.rectXY, 7 * sizeof(tagPOINT)), 0);
    // Levels no pixel is darker than: no belt, the first pass stands as without a list.
    Request dark(p.backOffsetLines);
    dark.sheets[0].th_br[0] = 0;
    ASSERT_EQ(dark.run(p), 0);
    Request noList(p.backOffsetLines);
    noList.setting.csinfo_count = 0;
    ASSERT_EQ(noList.run(p), 0);
    EXPECT_EQ(std::memcmp(&dark.rec.basic.rectXY, &noList.rec.basic.rectXY, 7 * sizeof(tagPOINT)), 0);
    EXPECT_EQ(std::memcmp(&dark.scan.rectXY, &noList.scan.rectXY, 7 * sizeof(tagPOINT)), 0);
    // The first pass finds what was fed: the sheet's top edge (its bottom edge, behind the clear
    // film, casts too weak a shadow; the mode extends the sheet to its length instead).
    const auto& b = noList.rec.basic;
    std::printf("first pass: top corners %ld,%ld and %ld,%ld; the sheet's %.1f,%.1f and %.1f,%.1f\n", long(b.leftTop.x),
                long(b.leftTop.y), long(b.rightTop.x), long(b.rightTop.y), p.front.side.truth.corners[0][0],
                p.front.side.truth.corners[0][1], p.front.side.truth.corners[1][0], p.front.side.truth.corners[1][1]);
    EXPECT_LE(std::hypot(b.leftTop.x + 0.5 - p.front.side.truth.corners[0][0], b.leftTop.y + 0.5 - p.front.side.truth.corners[0][1]), 8.0);
    EXPECT_LE(std::hypot(b.rightTop.x + 0.5 - p.front.side.truth.corners[1][0], b.rightTop.y + 0.5 - p.front.side.truth.corners[1][1]), 8.0);
}

TEST(CarrierSheetMode, AFailedCutOutLeavesTheFirstPassForLaterResults) {
    const auto& p = generated(0.0);
    Request q(p.backOffsetLines);
    // A sheet length above which the sheet's top already lies: the cut-out is refused.
    q.sheets[0].SheetSize[1] = 1000;
    ASSERT_EQ(q.run(p), 0);
    Request noList(p.backOffsetLines);
    noList.setting.csinfo_count = 0;
    ASSERT_EQ(noList.run(p), 0);
    EXPECT_EQ(std::memcmp(&q.rec.basic.rectXY, &noList.rec.basic.rectXY, 7 * sizeof(tagPOINT)), 0);
    EXPECT_EQ(std::memcmp(&q.scan.rectXY, &noList.scan.rectXY, 7 * sizeof(tagPOINT)), 0);
    // The next result request is the first pass's too.
    const auto first = q.rec.basic;
    const auto firstBack = q.scan;
    ASSERT_EQ(q.phase(6, nullptr), 0);
    EXPECT_EQ(std::memcmp(&first.rectXY, &q.rec.basic.rectXY, 7 * sizeof(tagPOINT)), 0);
    EXPECT_EQ(std::memcmp(&firstBack.rectXY, &q.scan.rectXY, 7 * sizeof(tagPOINT)), 0);
    EXPECT_EQ(q.phase(4, nullptr), 0);
}

// Strips of a carrier-sheet page take the duplex steps; the mode's own strip steps only answer 87,
// and its debug dumps leave the debug log empty.
TEST(CarrierSheetMode, StripsTakeTheDuplexStepsAndTheDumpsWriteNothing) {
    const auto& p = generated(0.0);
    tagMRLIMAGEINFO f = describe(p.front.side), b = describe(p.back.side);
    Request q(p.backOffsetLines);
    ASSERT_EQ(q.phase(0, &f), 0);
    q.scan.pImg = &b;
    EXPECT_EQ(q.phase(1, &f), 0);
    q.scan.pImg = nullptr;

    namespace fs = std::filesystem;
    const fs::path log = fs::temp_directory_path() / ("carrier-dumps-" + std::to_string(getpid()) + ".log");
    std::ofstream(log).put('x');
    Mrl::MrlLogger::createLogger(log.c_str());
    ASSERT_TRUE(Mrl::MrlLogger::isLogOn());
    Mrl::Ip::CDetectSlantAndSize_OneRadiateEx d;
    EXPECT_EQ(d.FirstProc_CarrierSheet(&f, &q.rec.basic), 87);
    EXPECT_EQ(d.MidProc_CarrierSheet(&f, &q.rec.basic), 87);
    EXPECT_EQ(d.LastProc_CarrierSheet(&f, &q.rec.basic), 87);
    EXPECT_EQ(d.LastProc_CarrierSheet(nullptr, nullptr), 87);
    d.DumpImageInfo(&f);
    d.DumpImageInfo(nullptr);
    EXPECT_EQ(d.WriteDebugBitmap_Count(&f), -1);
    EXPECT_EQ(d.WriteDebugCarrierSheetInputImage(&f, &b), -1);
    EXPECT_EQ(d.WriteDebugCarrierSheetInputImage(nullptr, nullptr), -1);
    Mrl::MrlLogger::releaseLogger();
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    fs::remove(log);
    EXPECT_EQ(text.str(), "");
}

TEST(CarrierSheetMode, InitialisationNeedsAPairWithCornersAndSlant) {
    const auto& p = generated(0.0);
    tagMRLIMAGEINFO f = describe(p.front.side);
    struct Case {
        const char* name;
        void (*spoil)(Request&);
        int32_t result;
    } cases[] = {
        {"one side", [](Request& q) { q.scan.DuplexScan = 0; }, 87},
        {"no corners", [](Request& q) { q.rec.basic.dwResultFlags = 5; }, 87},
        {"no slant", [](Request& q) { q.rec.basic.dwResultFlags = 3; }, 87},
        {"black back", [](Request& q) { q.scanner.bIsBackBlack = 1; }, 0},  // black-back mode instead
        {"short settings", [](Request& q) { q.setting.cbsize = 120; }, int32_t(0x80000003u)},
        {"settings without a list", [](Request& q) { q.setting.cbsize = 152; }, 0},
    };
    for (const Case& c : cases) {
        Request q(0);
        c.spoil(q);
        EXPECT_EQ(q.phase(0, &f), c.result) << c.name;
        EXPECT_EQ(q.phase(4, nullptr), 0);
    }
}

// A 100 × 40 grey page at 254 dpi (1 mm = 10 pixels) for the belt test.
struct BeltPage {
    long w = 100, h = 40, spp = 1;
    std::vector<unsigned char> px;
    BeltPage(long samples = 1) : spp(samples), px(static_cast<size_t>(100 * 40 * samples), 200) {}
    void dark(long x, long y, unsigned char v = 0) {
        for (long k = 0; k < spp; ++k)
            px[static_cast<size_t>((y * w + x) * spp + k)] = v;
    }
    void rows(long from, long to) {
        for (long y = std::max(0L, from); y < std::min(h, to); ++y)
            for (long x = 0; x < w; ++x)
                dark(x, y);
    }
    tagMRLIMAGEINFO info() {
        tagMRLIMAGEINFO i{};
        i.dwSize = sizeof i;
        i.lpImage = px.data();
        i.lWidth = w;
        i.lHeight = h;
        i.lSync = w * spp;
        i.lBps = 8;
        i.lSpp = spp;
        i.lXResolution = i.lYResolution = 254;
        i.tImageSize = px.size();
        return i;
    }
};

SheetInfo band(uint32_t threshold = 32768) {
    SheetInfo d{};
    d.cbsize = sizeof d;
    d.dwTag = 1;
    d.th_br[0] = d.th_br[1] = 0x505050;
    d.len_ignore = 1000;  // rows 10 to 19 below the top edge
    d.len_belt = 2000;
    d.dwTh_black = threshold;
    return d;
}

TEST(CarrierSheetMode, BlackBeltCountsColumnsDarkOverThreeQuartersOfTheBand) {
    using Mrl::Ip::carrier::DetectBlackBelt;
    const tagPOINT level{100, 0};
    struct Case {
        const char* name;
        long darkFrom, darkTo;  // dark rows
        tagPOINT lt, rt;
        uint32_t threshold;
        bool front;
        int64_t offset;
        long result;
    } cases[] = {
        {"belt", 12, 22, {0, 2}, {100, 2}, 32768, true, 0, 0},
        {"share exactly at the threshold", 12, 22, {0, 2}, {100, 2}, 65536, true, 0, 1},
        {"seven of ten rows dark", 12, 19, {0, 2}, {100, 2}, 1, true, 0, 1},
        {"eight of ten rows dark", 12, 20, {0, 2}, {100, 2}, 1, true, 0, 0},
        {"band partly above the page: rows from 0 count", 0, 5, {0, -15}, {100, -15}, 16384, true, 0, 0},
        {"the same at half share", 0, 5, {0, -15}, {100, -15}, 32768, true, 0, 1},
        {"no width between the margins", 12, 22, {40, 2}, {60, 2}, 0, true, 0, 1},
        {"negative width", 12, 22, {70, 2}, {30, 2}, 0, true, 0, 1},
        {"columns left of the page", 12, 22, {-30, 2}, {100, 2}, 32768, true, 0, 0},
        {"back moved down by the offset", 17, 27, {0, 2}, {100, 2}, 32768, false, 5, 0},
        {"front not moved by a positive offset", 17, 27, {0, 2}, {100, 2}, 32768, true, 5, 1},
        {"front moved down by a negative offset", 17, 27, {0, 2}, {100, 2}, 32768, true, -5, 0},
    };
    for (const Case& c : cases) {
        BeltPage page;
        page.rows(c.darkFrom, c.darkTo);
        tagMRLIMAGEINFO i = page.info();
        const SheetInfo d = band(c.threshold);
        EXPECT_EQ(DetectBlackBelt(&i, c.lt, c.rt, level, &d, c.front, c.offset), c.result) << c.name;
    }
    // A band whose end is not below its start is one row high.
    BeltPage thin;
    thin.rows(12, 13);
    tagMRLIMAGEINFO ti = thin.info();
    SheetInfo one = band(60000);
    one.len_belt = 500;
    EXPECT_EQ(DetectBlackBelt(&ti, {0, 2}, {100, 2}, level, &one, true, 0), 0);
    // The band follows the slant: a belt falling a row every ten columns.
    BeltPage sheared;
    for (long x = 0; x < 100; ++x)
        for (long y = 12 + x / 10; y < 22 + x / 10; ++y)
            sheared.dark(x, y);
    tagMRLIMAGEINFO si = sheared.info();
    const SheetInfo half = band(52000);
    EXPECT_EQ(DetectBlackBelt(&si, {0, 2}, {100, 2}, tagPOINT{100, 10}, &half, true, 0), 0);
    EXPECT_EQ(DetectBlackBelt(&si, {0, 2}, {100, 2}, level, &half, true, 0), 1);
    // Colour: every sample must lie below its level.
    BeltPage colour(3);
    for (long y = 12; y < 22; ++y)
        for (long x = 0; x < 100; ++x) {
            colour.px[static_cast<size_t>((y * 100 + x) * 3)] = 10;
            colour.px[static_cast<size_t>((y * 100 + x) * 3 + 1)] = 10;
            colour.px[static_cast<size_t>((y * 100 + x) * 3 + 2)] = x < 50 ? 10 : 0x50;
        }
    tagMRLIMAGEINFO ci = colour.info();
    EXPECT_EQ(DetectBlackBelt(&ci, {0, 2}, {100, 2}, level, &half, true, 0), 1);  // 40 of 80 columns
    const SheetInfo third = band(21000);
    EXPECT_EQ(DetectBlackBelt(&ci, {0, 2}, {100, 2}, level, &third, true, 0), 0);
    EXPECT_EQ(DetectBlackBelt(nullptr, {0, 2}, {100, 2}, level, &half, true, 0), 87);
    EXPECT_EQ(DetectBlackBelt(&ci, {0, 2}, {100, 2}, level, nullptr, true, 0), 87);
}

TEST(CarrierSheetMode, SheetListIsWalkedByEachRecordsOwnSize) {
    struct Padded {
        SheetInfo d;
        uint64_t extra;
    };
    Padded list[3]{};
    for (Padded& e : list) {
        e.d.cbsize = sizeof(Padded);
        e.d.dwTag = 2;  // neither tested nor taken
    }
    list[2].d.dwTag = 0;
    Request q(0);
    q.setting.pCSInfo = list;
    q.setting.csinfo_count = 3;
    SheetInfo found{};
    EXPECT_EQ(Mrl::Ip::carrier::DetectSheet(&q.rec.basic, nullptr, found), 2);
    q.setting.csinfo_count = 2;
    EXPECT_EQ(Mrl::Ip::carrier::DetectSheet(&q.rec.basic, nullptr, found), -1);
    // A record too short for its tag and levels ends the walk.
    q.setting.csinfo_count = 3;
    list[1].d.cbsize = 8;
    EXPECT_EQ(Mrl::Ip::carrier::DetectSheet(&q.rec.basic, nullptr, found), -1);
    list[1].d.cbsize = 0;
    EXPECT_EQ(Mrl::Ip::carrier::DetectSheet(&q.rec.basic, nullptr, found), -1);
    // No list without a setting-info record that holds it.
    list[1].d.cbsize = sizeof(Padded);
    q.setting.cbsize = 192;
    EXPECT_EQ(Mrl::Ip::carrier::DetectSheet(&q.rec.basic, nullptr, found), -1);
    q.setting.cbsize = 200;
    q.setting.csinfo_count = 0;
    EXPECT_EQ(Mrl::Ip::carrier::DetectSheet(&q.rec.basic, nullptr, found), -1);
}

struct GreyPage {
    std::vector<unsigned char> px;
    tagMRLIMAGEINFO info{};
    GreyPage(long w, long h, long xres, long yres) : px(static_cast<size_t>(w * h), 255) {
        info.dwSize = sizeof info;
        info.lpImage = px.data();
        info.lWidth = w;
        info.lHeight = h;
        info.lSync = w;
        info.lBps = 8;
        info.lSpp = 1;
        info.lXResolution = xres;
        info.lYResolution = yres;
        info.tImageSize = px.size();
    }
};

tagROTATEINFO box(int64_t l, int64_t t, int64_t r, int64_t b) {
    tagROTATEINFO rot{};
    rot.dwSize = sizeof rot;
    rot.bLastData = 1;
    rot.ptLeftTop = {l, t};
    rot.ptLeftBottom = {l, b};
    rot.ptRightTop = {r, t};
    rot.ptRightBottom = {r, b};
    rot.ptSlant = {r - l, 0};
    return rot;
}

TEST(CarrierSheetMode, CutOutAtTheLowerResolutionWithItsOwnRowLength) {
    SheetInfo none{};
    // x at twice y: the cut-out is reduced to 150 dpi, half as many pixels wide.
    GreyPage wide(600, 400, 300, 150);
    tagROTATEINFO rot = box(100, 50, 500, 350);
    tagMRLIMAGEINFO out{};
    out.dwSize = sizeof out;
    ASSERT_EQ(Mrl::Ip::carrier::FilterCore(&wide.info, &out, &rot, &none, false), 0);
    EXPECT_EQ(out.lWidth, 200);
    EXPECT_EQ(out.lHeight, 300);
    EXPECT_EQ(out.lXResolution, 150);
    EXPECT_EQ(rot.ptLeftTop.x, 50);
    EXPECT_EQ(rot.lSrcWidth, 300);
    EXPECT_EQ(rot.dwFillMode, 2u);
    release_image(&out);
    // A paper wider than the source's rows gets rows of its own length.
    GreyPage narrow(300, 200, 200, 200);
    tagROTATEINFO far = box(0, 10, 900, 150);
    ASSERT_EQ(Mrl::Ip::carrier::FilterCore(&narrow.info, &out, &far, &none, false), 0);
    EXPECT_EQ(out.lWidth, 900);
    EXPECT_GE(out.lSync, 900);
    release_image(&out);
}

TEST(CarrierSheetMode, SheetLengthAndMarginsOnTheRotationRecord) {
    GreyPage page(400, 600, 254, 254);  // 10 pixels a millimetre
    SheetInfo d{};
    d.SheetMargin[0] = 2000;
    d.SheetMargin[1] = 1000;
    d.SheetMargin[2] = 1000;
    d.SheetMargin[3] = 500;
    // Without a length the sheet runs to the page's bottom; the margins move each corner inward.
    tagROTATEINFO rot = box(20, 30, 320, 100);
    ASSERT_EQ(Mrl::Ip::carrier::FilterRotInfoCorrect(&page.info, &rot, &d, true), 0);
    EXPECT_TRUE(rot.ptLeftTop.x == 30 && rot.ptLeftTop.y == 50) << rot.ptLeftTop.x << "," << rot.ptLeftTop.y;
    EXPECT_TRUE(rot.ptRightTop.x == 310 && rot.ptRightTop.y == 50);
    EXPECT_TRUE(rot.ptLeftBottom.x == 30 && rot.ptLeftBottom.y == 595) << rot.ptLeftBottom.y;
    EXPECT_TRUE(rot.ptRightBottom.x == 310 && rot.ptRightBottom.y == 595);
    // A given length: 40 mm from the top.
    d.SheetSize[1] = 40000;
    rot = box(20, 30, 320, 100);
    ASSERT_EQ(Mrl::Ip::carrier::FilterRotInfoCorrect(&page.info, &rot, &d, true), 0);
    EXPECT_EQ(rot.ptLeftBottom.y, 30 + 400 - 5);
    // Without extending, the bottom corners stay where the rectangle put them.
    rot = box(20, 30, 320, 100);
    ASSERT_EQ(Mrl::Ip::carrier::FilterRotInfoCorrect(&page.info, &rot, &d, false), 0);
    EXPECT_EQ(rot.ptLeftBottom.y, 95);
    // Refused: the top below the sheet's length, or both top corners on one column.
    d.SheetSize[1] = 2000;
    rot = box(20, 30, 320, 100);
    EXPECT_EQ(Mrl::Ip::carrier::FilterRotInfoCorrect(&page.info, &rot, &d, true), 87);
    d.SheetSize[1] = 0;
    rot = box(20, 30, 20, 100);
    EXPECT_EQ(Mrl::Ip::carrier::FilterRotInfoCorrect(&page.info, &rot, &d, true), 87);
}

// Cut-outs whose papers differ by a column in width: both are handed to the duplex detector with
// one row length, so the second pass runs where the first found a sheet.
TEST(CarrierSheetMode, CutOutsOfUnequalWidthsShareOneRowLength) {
    struct Case {
        const char* name;
        long width;
    } cases[] = {{"600 wide", 600}, {"601 wide", 601}};
    for (const Case& c : cases) {
        GreyPage front(c.width, 400, 200, 100), back(c.width, 400, 200, 100);
        std::fill(front.px.begin(), front.px.end(), 128);
        std::fill(back.px.begin(), back.px.end(), 128);
        Request q(0);
        q.sheets[0].dwTag = 0;
        q.setting.dwProcessFlag = 0;
        q.scan.pImg = &back.info;
        ASSERT_EQ(q.phase(4, nullptr), 0);
        ASSERT_EQ(q.phase(0, &front.info), 0) << c.name;
        EXPECT_EQ(q.phase(5, &front.info), 0) << c.name;
        q.scan.pImg = nullptr;
        EXPECT_EQ(q.phase(6, nullptr), 0) << c.name;
    }
}

// Turned sheets at x twice y: each side's belt is found along its own top edge, each cut-out is
// turned upright by its own side's slant at the working resolution, and the document is found in
// both, as near as on a sheet scanned at 150 dpi both ways (distances in 150 dpi pixels).
TEST(CarrierSheetMode, TurnedSheetsAtUnequalResolutionsFindTheDocumentOnBothSides) {
    struct Case {
        double skew;
        int xdpi;
        double imageWidthMm;
    } cases[] = {{1.0, 300, 236}, {2.5, 300, 236}, {-1.0, 300, 236}, {0.5, 300, 2789 * 25.4 / 300}};
    for (const Case& c : cases) {
        mrlsynth::CarrierSheetSpec s;
        s.scan.xdpi = c.xdpi;
        s.scan.imageWidthMm = c.imageWidthMm;
        s.scan.optics.backingReflectance = 0.92;
        s.scan.optics.lampSide = -1;
        s.scan.seed = 7;
        s.sleeveSkewDeg = c.skew;
        const auto p = mrlsynth::drawCarrierSheetPair(s, 10);
        Request q(p.backOffsetLines);
        ASSERT_EQ(q.run(p), 0) << c.skew;
        const auto& b = q.rec.basic;
        const double xs = 150.0 / c.xdpi;
        const double ef =
            cornerError(p.front.document, &b.leftTop, &b.rightTop, &b.leftBottom, &b.rightBottom, 0, xs);
        const double eb = cornerError(p.back.document, &q.scan.leftTop, &q.scan.rightTop, &q.scan.leftBottom,
                                      &q.scan.rightBottom, double(p.backOffsetLines), xs);
        std::printf("carrier sheet %ld px wide at %d x 150 dpi, skew %.1f: front document within %.2f px, back "
                    "%.2f px (150 dpi pixels)\n",
                    p.front.side.width, c.xdpi, c.skew, ef, eb);
        // The turned sheets' reach at 150 dpi (the same sheet turned 2.5 degrees at 150 × 150 dpi: 4.79 px).
        EXPECT_LE(ef, 5.5) << c.skew << " " << c.xdpi;
        EXPECT_LE(eb, 5.5) << c.skew << " " << c.xdpi;
    }
}


// The back's area is the front's, taken to the working resolution and then mirrored: the turned
// slant is the front's at that resolution with its parts exchanged, and the sheet's left margin is
// cut from the mirrored area's right.
TEST(CarrierSheetMode, BackAreaIsReducedBeforeItIsMirrored) {
    GreyPage page(600, 300, 508, 254);  // 20 × 10 pixels a millimetre, 10 × 10 at the working resolution
    tagDETECTSLANTSIZEEXBASIC front{};
    front.dwSize = sizeof front;
    front.leftTop = {100, 20};
    front.rightTop = {500, 29};
    front.leftBottom = {96, 200};
    front.rightBottom = {496, 209};
    front.slantVector = {2422, 53};
    SheetInfo none{};
    tagROTATEINFO rot{};
    tagMRLIMAGEINFO out{};
    out.dwSize = sizeof out;
    ASSERT_EQ(Mrl::Ip::carrier::Filter(&page.info, &out, &front, &rot, &none, 0x10, 0, true), 0);
    EXPECT_EQ(rot.ptSlant.x, 53);
    EXPECT_EQ(rot.ptSlant.y, 1211);
    EXPECT_EQ(rot.ptLeftTop.x, 299 - 250);
    EXPECT_EQ(rot.ptRightTop.x, 299 - 50);
    release_image(&out);
    // A level area with a 2 mm left margin: from behind, the sheet's left edge is on the right.
    front.leftTop = {100, 20};
    front.rightTop = {500, 20};
    front.leftBottom = {100, 200};
    front.rightBottom = {500, 200};
    front.slantVector = {400, 0};
    SheetInfo left{};
    left.SheetMargin[1] = 2000;
    for (bool mirrored : {false, true}) {
        ASSERT_EQ(Mrl::Ip::carrier::Filter(&page.info, &out, &front, &rot, &left, 0x10, 0, mirrored), 0);
        EXPECT_EQ(rot.ptLeftTop.x, mirrored ? 49 : 70) << mirrored;
        EXPECT_EQ(rot.ptRightTop.x, mirrored ? 229 : 250) << mirrored;
        release_image(&out);
    }
}

// The belt band follows a rising top edge at the rise per column of the side's own image: its
// turned slant vector holds the rise in x pixels and the run in y pixels.
TEST(CarrierSheetMode, BlackBeltFollowsARisingEdgeAtUnequalResolutions) {
    using Mrl::Ip::carrier::DetectBlackBelt;
    // 508 × 254 dpi: 1 mm is 20 columns and 10 rows; the band is rows 10 to 19 below the top edge.
    const long w = 200, h = 60;
    std::vector<unsigned char> px(static_cast<size_t>(w * h), 200);
    // The edge rises a row every 8 columns from row 30: 25 rows over the width, which is 50 x pixels
    // of rise over a run of 100 y pixels.
    for (long x = 0; x < w; ++x)
        for (long y = 39 - x / 8; y < 51 - x / 8; ++y)
            px[static_cast<size_t>(y * w + x)] = 0;
    tagMRLIMAGEINFO i{};
    i.dwSize = sizeof i;
    i.lpImage = px.data();
    i.lWidth = w;
    i.lHeight = h;
    i.lSync = w;
    i.lBps = 8;
    i.lSpp = 1;
    i.lXResolution = 508;
    i.lYResolution = 254;
    i.tImageSize = px.size();
    const SheetInfo d = band(60000);
    EXPECT_EQ(DetectBlackBelt(&i, {0, 30}, {200, 5}, tagPOINT{50, 100}, &d, false, 0), 0);
    // A level band leaves the belt.
    EXPECT_EQ(DetectBlackBelt(&i, {0, 30}, {200, 30}, tagPOINT{200, 0}, &d, false, 0), 1);
    // At equal resolutions the vector's parts are rows and columns as they stand.
    i.lXResolution = 254;
    const SheetInfo wide = band(60000);
    EXPECT_EQ(DetectBlackBelt(&i, {0, 30}, {200, 5}, tagPOINT{25, 200}, &wide, false, 0), 0);
}

} // namespace
