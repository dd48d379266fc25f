#pragma once
// The points a detector's sweep over the scanner's settings takes (every setting at both ends of
// its range, the others at a base's values) and the worst case over them.
#include "MrlSynth/ScannedSide.h"

#include <cstdio>
#include <string>
#include <vector>

namespace sweeps {

struct Point {
    std::string name;
    mrlsynth::ScanOptics optics;
};

inline std::vector<Point> sweep(const mrlsynth::ScanOptics& base) {
    std::vector<Point> out;
    for (const mrlsynth::OpticsRange& r : mrlsynth::scanOpticsRanges())
        for (double v : {r.low, r.high}) {
            Point p{std::string(r.name) + " " + std::to_string(v), base};
            p.optics.*r.field = v;
            out.push_back(p);
        }
    return out;
}

// The worst corner and slant over a sweep, with where each happened.
struct Worst {
    double corner = 0, slant = 0;
    std::string cornerAt, slantAt;
    void take(const std::string& at, double c, double s = 0) {
        if (c > corner)
            corner = c, cornerAt = at;
        if (s > slant)
            slant = s, slantAt = at;
    }
    void print(const char* what) const {
        std::printf("%s: worst corner %.2f px (%s), worst slant %.3f deg (%s)\n", what, corner, cornerAt.c_str(),
                    slant, slantAt.c_str());
    }
};

} // namespace sweeps
