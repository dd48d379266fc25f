#include "DetectFixtures.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace detect2 {

MrlSynth::DarkSideSpec darkSpec(const std::string& name) {
    MrlSynth::DarkSideSpec s;
    if (name == "grey300-3")
        s.skewDeg = 3.0;
    else if (name == "grey300-0")
        s.skewDeg = 0.0;
    else if (name == "grey300-minus2") {
        s.skewDeg = -2.0;
        s.seed = 2;
    } else if (name == "colour300-7") {
        s.skewDeg = 7.0;
        s.samples = 3;
        s.seed = 3;
    } else if (name == "grey200-10") {
        s.skewDeg = 10.0;
        s.xdpi = s.ydpi = 200;
        s.pageHeightMm = 120;
        s.centreYMm = 60;
        s.seed = 4;
    } else if (name == "grey600-1") {
        s.skewDeg = 1.0;
        s.xdpi = s.ydpi = 600;
        s.pageWidthMm = 170;
        s.centreXMm = 85;
        s.pageHeightMm = 85;
        s.centreYMm = 42.5;
        s.seed = 5;
    } else if (name == "grey150-5") {
        s.skewDeg = 5.0;
        s.xdpi = s.ydpi = 150;
        s.seed = 6;
    } else
        throw std::invalid_argument(name);
    return s;
}

const MrlSynth::ScannedSide& darkSide(const std::string& name) {
    static std::map<std::string, MrlSynth::ScannedSide> sides;
    auto it = sides.find(name);
    if (it == sides.end())
        it = sides.emplace(name, MrlSynth::drawDarkSide(darkSpec(name))).first;
    return it->second;
}

tagMRLIMAGEINFO describe(const MrlSynth::ScannedSide& side, long firstLine, long lines) {
    if (lines < 0)
        lines = side.height - firstLine;
    tagMRLIMAGEINFO info{};
    info.dwSize = 104;
    info.lpImage = const_cast<unsigned char*>(side.pixels.data()) + firstLine * side.stride;
    info.lWidth = side.width;
    info.lHeight = lines;
    info.lSync = side.stride;
    info.tImageSize = static_cast<uint64_t>(side.stride * lines);
    info.lBps = 8;
    info.lSpp = side.samples;
    info.lXResolution = side.xdpi;
    info.lYResolution = side.ydpi;
    return info;
}

namespace {

template <class Truth>
double cornerErrorOf(const Truth& truth, const Mrl::tagPOINT corners[4]) {
    double worst = 0;
    for (const auto& c : truth.corners) {
        double best = 1e300;
        // A detector's pixel index names the pixel's centre, half a pixel in from its corner.
        for (int i = 0; i < 4; ++i)
            best = std::min(best, std::hypot(corners[i].x + 0.5 - c[0], corners[i].y + 0.5 - c[1]));
        worst = std::max(worst, best);
    }
    return worst;
}

template <class Truth>
double slantErrorOf(const Truth& truth, const Mrl::tagPOINT& slant) {
    const double angle = std::atan2(double(slant.y), double(slant.x)) * 180.0 / 3.141592653589793;
    double d = std::fmod(angle - truth.skewDeg, 90.0);
    if (d < 0)
        d += 90.0;
    return std::min(d, 90.0 - d);
}

} // namespace

double cornerError(const MrlSynth::SideTruth& truth, const Mrl::tagPOINT corners[4]) { return cornerErrorOf(truth, corners); }
double slantError(const MrlSynth::SideTruth& truth, const Mrl::tagPOINT& slant) { return slantErrorOf(truth, slant); }
double cornerError(const mrlsynth::SideTruth& truth, const Mrl::tagPOINT corners[4]) { return cornerErrorOf(truth, corners); }
double slantError(const mrlsynth::SideTruth& truth, const Mrl::tagPOINT& slant) { return slantErrorOf(truth, slant); }

mrlsynth::SideSpec lightSpec(double skewDeg, int lampSide) {
    mrlsynth::SideSpec s;
    s.skewDeg = skewDeg;
    s.leftMm = 25;
    s.topMm = 20;
    s.imageHeightMm = 120;
    s.optics.lampSide = lampSide;
    // A white backing roller, brighter than the paper: the top border darkens into the paper.
    s.optics.backingReflectance = 0.92;
    s.seed = static_cast<uint32_t>(100 + skewDeg * 10 + lampSide);
    return s;
}

const mrlsynth::ScannedSide& lightSide(const mrlsynth::SideSpec& spec) {
    static std::map<std::string, mrlsynth::ScannedSide> cache;
    char key[256];
    std::snprintf(key, sizeof key, "%g/%dx%d/%d%c/%d/%g,%g/%g,%g/%g/%g", spec.skewDeg, spec.xdpi, spec.ydpi, spec.bits,
                  spec.planeOrder ? 'p' : 'i', spec.optics.lampSide, spec.leftMm, spec.topMm, spec.widthMm,
                  spec.heightMm, spec.optics.backingReflectance, spec.imageHeightMm);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, mrlsynth::drawScannedSide(spec)).first;
    return it->second;
}

Mrl::Ip::CImg::tagIMGSET setOf(const mrlsynth::ScannedSide& s, long firstLine, long lines) {
    if (lines < 0)
        lines = s.height - firstLine;
    return {const_cast<unsigned char*>(s.pixels.data()) + firstLine * s.sync, s.width, lines, s.sync, s.xdpi, s.ydpi,
            s.bits, s.planeOrder ? 1 : 0};
}

Mrl::Ip::CDetectSize3::tagOPTION oneSidedOption(const mrlsynth::ScannedSide& side, bool shadowTop) {
    Mrl::Ip::CDetectSize3::tagOPTION o{};
    o.dwSize = sizeof o;
    for (int64_t* v : {&o.ptSensor1[0], &o.ptSensor1[1], &o.ptSensor2[0], &o.ptSensor2[1]})
        *v = -1;
    // As the extended one-radiate detector sets them: 10 and 50, or 50 and 10 with the shadow on top.
    o.lThreshold1 = shadowTop ? 50 : 10;
    o.lThreshold2 = shadowTop ? 10 : 50;
    o.lMargin = 0;
    o.bShadowTop = shadowTop;
    // The feed sensor saw the document's leading edge; the scanner went on for the tail margin.
    o.lTopMargin = static_cast<long>(side.truth.top) - 10;
    o.lTailMargin = side.height - static_cast<long>(side.truth.bottom);
    return o;
}

Mrl::Ip::CDetectSlantAndSize_SideEdge::tagOPTION sideEdgeOption() {
    Mrl::Ip::CDetectSlantAndSize_SideEdge::tagOPTION o{};
    o.dwSize = 136;
    o.lPaperLevel = 50;
    o.lMinRun = 2000;
    o.lSideMargin = 1500;
    return o;
}

} // namespace detect2
