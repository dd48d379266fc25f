#pragma once
// The outline corner step of two-sided pages run over a generated pair in one call.
#include "CornerPages.h"
#include "PixvoKorrin/DetectOutlineDuplex.h"

namespace outline {

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

struct Results {
    tagDETECT4POINTSINFO front{}, back{};
    Results() { front.ulSize = back.ulSize = sizeof front; }
};

inline tagDETECT4POINTSDUPLEXINFO record(Results& out, CImg* back, long offset = 0) {
    tagDETECT4POINTSDUPLEXINFO r{};
    r.ulSize = sizeof r;
    r.pFront = &out.front;
    r.pBack = &out.back;
    for (long& v : r.lSensorPosition)
        v = -1;
    r.pBackImage = back;
    r.lOffset = offset;
    r.nShadowId = 1;
    return r;
}

// The whole page in one call.
inline long whole(CDetectOutlineDuplex& step, CImg front, CImg back, Results& out, long offset = 0) {
    tagDETECT4POINTSDUPLEXINFO r = record(out, &back, offset);
    long result = step.setInfo(front, &r);
    return result != RTN_OK ? result : step.IP(front);
}

} // namespace outline
