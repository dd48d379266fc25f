#pragma once
// The image chain's records for a carrier-sheet pair through the entry point, and the distance of
// found corners from a truth.
#include "CarrierSheetMode.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/DetectSlantAndSizeEx_CarrierSheet.h"
#include "MrlSynth/CarrierSheet.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace carriertest {

using Mrl::tagPOINT;
using SheetInfo = Mrl::Ip::carrier::SheetInfo;

inline tagMRLIMAGEINFO describe(const mrlsynth::ScannedSide& s) {
    tagMRLIMAGEINFO i{};
    i.dwSize = sizeof i;
    i.lpImage = const_cast<unsigned char*>(s.pixels.data());
    i.lWidth = s.width;
    i.lHeight = s.height;
    i.lSync = s.sync;
    i.tImageSize = s.pixels.size();
    i.lBps = 8;
    i.lSpp = s.bits == 24 ? 3 : 1;
    i.dwRGBOrder = s.planeOrder ? 1 : 0;
    i.lXResolution = s.xdpi;
    i.lYResolution = s.ydpi;
    return i;
}

// The image chain's description of its carrier sheet.
inline SheetInfo chainSheet() {
    SheetInfo d{};
    d.cbsize = sizeof d;
    d.dwTag = 1;
    d.th_br[0] = d.th_br[1] = 0x505050;
    d.len_belt = 9700;
    d.len_ignore = 1000;
    d.dwTh_black = 32768;
    d.SheetSize[0] = 216000;
    d.SheetSize[1] = 332000;
    d.SheetMargin[0] = 11000;
    d.SheetMargin[1] = d.SheetMargin[2] = d.SheetMargin[3] = 400;
    return d;
}

// The chain's records for a front/back pair with its carrier-sheet setting on.
struct Request {
    tagDETECTSLANTSIZEEX_ONERADIATE_EX rec{};
    tagDETECTSLANTSIZEEX_SCANNERINFO scanner{};
    tagDETECTSLANTSIZEEX_SCANINFO scan{};
    tagDETECTSLANTSIZEEX_SETTINGINFO setting{};
    std::vector<SheetInfo> sheets{chainSheet()};

    explicit Request(long offset, bool carrier = true) {
        rec.basic.dwSize = sizeof rec;
        rec.basic.dwType = 13;
        rec.basic.dwResultFlags = 31;
        rec.pScannerInfo = &scanner;
        rec.pScanInfo = &scan;
        rec.pSettingInfo = &setting;
        scanner.cbsize = sizeof scanner;
        for (int64_t& v : scanner.sensorPos)
            v = -1;
        scanner.duplex_offset = offset;
        scan.cbsize = sizeof scan;
        scan.shadowID = 0;
        scan.DuplexScan = 1;
        scan.bCarrierSheetMode = carrier ? 1 : 0;
        setting.cbsize = sizeof setting;
        for (int64_t* v :
             {&setting.simplex_edge_th[0], &setting.simplex_edge_th[1], &setting.duplex_edge_th[0],
              &setting.duplex_edge_th[1], &setting.duplex_br_th[0], &setting.duplex_br_th[1],
              &setting.duplex_cs_edge_th[0], &setting.duplex_cs_edge_th[1], &setting.duplex_cs_br_th[0],
              &setting.duplex_cs_br_th[1]})
            *v = -1;
        if (carrier) {
            setting.dwProcessFlag = 28;
            setting.duplex_cs_edge_th[0] = setting.duplex_cs_edge_th[1] = 30;
            setting.duplex_cs_br_th[0] = setting.duplex_cs_br_th[1] = 110;
            setting.pCSInfo = sheets.data();
            setting.csinfo_count = 1;
        }
    }
    Request(const Request&) = delete;
    // A detector left by a test is released with its record.
    ~Request() { phase(4, nullptr); }
    int32_t phase(int32_t p, tagMRLIMAGEINFO* image) {
        rec.basic.dwPhase = p;
        return DetectSlantAndSizeEx(image, &rec.basic);
    }
    // Phases 4, 0, 5, 6 on a pair; the detector stays for further phases.
    int32_t run(const mrlsynth::CarrierSheetPair& p) {
        tagMRLIMAGEINFO f = describe(p.front.side), b = describe(p.back.side);
        scan.pImg = &b;
        int32_t r = phase(4, nullptr);
        if (r == 0)
            r = phase(0, &f);
        if (r == 0)
            r = phase(5, &f);
        scan.pImg = nullptr;
        if (r == 0)
            r = phase(6, nullptr);
        return r;
    }
};

// Largest distance from a truth corner to the nearest found corner, pixels (x distances times
// xScale, so that a scan at x twice y can be measured in the pixels of its lower resolution).
inline double cornerError(const mrlsynth::SideTruth& t, const tagPOINT* lt, const tagPOINT* rt,
                          const tagPOINT* lb, const tagPOINT* rb, double lift = 0, double xScale = 1) {
    const tagPOINT* found[4] = {lt, rt, lb, rb};
    double worst = 0;
    for (const auto& c : t.corners) {
        double best = 1e300;
        for (const tagPOINT* q : found)
            best = std::min(best, std::hypot((q->x + 0.5 - c[0]) * xScale, q->y + 0.5 - (c[1] - lift)));
        worst = std::max(worst, best);
    }
    return worst;
}

} // namespace carriertest
