#pragma once
// Generated scanned sides, drawn once per test program, and the detectors' view of them.
#include "InternalImg.h"
#include "MrlIp/RotateImage.h"
#include "MrlSynth/ScannedSide.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sides {

inline Mrl::Ip::CImg::tagIMGSET setOf(mrlsynth::ScannedSide& s, long firstLine = 0, long lines = -1) {
    if (lines < 0)
        lines = s.height - firstLine;
    return {s.pixels.data() + firstLine * s.sync, s.width, lines, s.sync, s.xdpi, s.ydpi, s.bits,
            s.planeOrder ? 1 : 0};
}

// The same side, drawn once per process.
inline mrlsynth::ScannedSide& side(const mrlsynth::SideSpec& spec) {
    static std::map<std::string, mrlsynth::ScannedSide> cache;
    const std::string key = std::to_string(spec.skewDeg) + "/" + std::to_string(spec.xdpi) + "x" +
                            std::to_string(spec.ydpi) + "/" + std::to_string(spec.bits) +
                            (spec.planeOrder ? "p" : "i") + "/" + std::to_string(spec.optics.lampSide) + "/" +
                            std::to_string(spec.leftMm) + "," + std::to_string(spec.topMm) + "/" +
                            std::to_string(spec.widthMm) + "," + std::to_string(spec.heightMm);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, mrlsynth::drawScannedSide(spec)).first;
    return it->second;
}

// Angle of a slant vector in degrees: a near-horizontal vector gives the top edge's fall to the
// right; a near-vertical one the left side's lean, which is the same turn.
inline double slantDegrees(const Mrl::tagPOINT& s) {
    const double deg = std::atan2(double(s.y), double(s.x)) * 180 / M_PI;
    return s.x >= s.y ? deg : deg - 90;
}

} // namespace sides
