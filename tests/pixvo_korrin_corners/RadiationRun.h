#pragma once
// The edge-radiation four-point steps run over a generated side or pair, whole or in strips.
#include "CornerPages.h"
#include "PixvoKorrin/Detect4Points.h"
#include "PixvoKorrin/Detect4PointsDuplex.h"

#include <algorithm>

namespace radiation {

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

inline tagDETECT4POINTSINFO points(const mrlsynth::ScannedSide& s) {
    tagDETECT4POINTSINFO p{};
    p.ulSize = sizeof p;
    p.lTopMargin = long(s.truth.top) - 10;
    p.lBottomMargin = s.height - long(s.truth.bottom);
    return p;
}

inline tagDETECT4POINTSPARAM param(tagDETECT4POINTSINFO& p, const mrlsynth::ScannedSide& s) {
    tagDETECT4POINTSPARAM r{};
    r.ulSize = sizeof r;
    r.pDetect4PointsInfo = &p;
    for (long& v : r.lDetectParam)
        v = -1;
    r.lWidth = s.width;
    r.lHeight = s.height;
    r.bFront = 0;
    return r;
}

// The page in strips of the given height (0: the whole page through IP).
inline long runSide(CDetect4Points& step, const CImg& page, tagDETECT4POINTSPARAM& r, long height) {
    CImg whole = page;
    if (height <= 0)
        return step.setInfo(whole, &r) != RTN_OK ? RTN_PAR : step.IP(whole);
    long result = RTN_OK;
    for (long y = 0; y < page.getHeight() && result == RTN_OK; y += height) {
        const long n = std::min(height, page.getHeight() - y);
        CImg s = corners::lines(page, y, n);
        if (y == 0)
            result = step.setInfoFirst(s, &r) != RTN_OK ? RTN_PAR : step.IPFirst(s);
        else if (y + n >= page.getHeight())
            result = step.setInfoLast(s, &r) != RTN_OK ? RTN_PAR : step.IPLast(s);
        else
            result = step.setInfoMiddle(s, &r) != RTN_OK ? RTN_PAR : step.IPMiddle(s);
    }
    return result;
}

struct Pair {
    tagDETECT4POINTSINFO front{}, back{};
};

inline tagDETECT4POINTSDUPLEXINFO duplexRecord(Pair& out, CImg* back, const mrlsynth::DuplexPair& p) {
    out.front = points(p.front);
    out.back = points(p.back);
    tagDETECT4POINTSDUPLEXINFO r{};
    r.ulSize = sizeof r;
    r.pFront = &out.front;
    r.pBack = &out.back;
    for (long& v : r.lSensorPosition)
        v = -1;
    r.lWidth = p.front.width;
    r.lHeight = p.front.height;
    r.pBackImage = back;
    r.lOffset = p.backOffsetLines;
    r.nShadowId = 0;
    return r;
}

inline long runPair(CDetect4PointsDuplex& step, const mrlsynth::DuplexPair& p, Pair& out, long height) {
    const CImg front = corners::image(p.front), back = corners::image(p.back);
    CImg backStrip;
    tagDETECT4POINTSDUPLEXINFO r = duplexRecord(out, &backStrip, p);
    if (height <= 0) {
        CImg f = front;
        backStrip = back;
        return step.setInfo(f, &r) != RTN_OK ? RTN_PAR : step.IP(f);
    }
    long result = RTN_OK;
    for (long y = 0; y < front.getHeight() && result == RTN_OK; y += height) {
        const long n = std::min(height, front.getHeight() - y);
        CImg f = corners::lines(front, y, n);
        backStrip = corners::lines(back, y, n);
        if (y == 0)
            result = step.setInfoFirst(f, &r) != RTN_OK ? RTN_PAR : step.IPFirst(f);
        else if (y + n >= front.getHeight())
            result = step.setInfoLast(f, &r) != RTN_OK ? RTN_PAR : step.IPLast(f);
        else
            result = step.setInfoMiddle(f, &r) != RTN_OK ? RTN_PAR : step.IPMiddle(f);
    }
    return result;
}

} // namespace radiation
