// Scanned sides: geometry of the sheet, the lamp's shadow on the backing plate, the optics' spread
// and the sensor's noise.
#include "MrlSynth/ScannedSide.h"

#include "SideSensor.h"

#include <algorithm>
#include <cmath>

namespace mrlsynth {

namespace {

using sensor::kPi;

struct Sheet {
    double x0, y0;  // top-left corner, mm
    double ux, uy;  // along the top edge
    double vx, vy;  // down the left edge
    double w, h;
    bool inside(double x, double y) const {
        const double dx = x - x0, dy = y - y0;
        const double s = dx * ux + dy * uy, t = dx * vx + dy * vy;
        return s >= 0 && s < w && t >= 0 && t < h;
    }
    // Distance outside the sheet (0 inside).
    double outside(double x, double y) const {
        const double dx = x - x0, dy = y - y0;
        const double s = dx * ux + dy * uy, t = dx * vx + dy * vy;
        const double ds = s < 0 ? -s : (s > w ? s - w : 0);
        const double dt = t < 0 ? -t : (t > h ? t - h : 0);
        return std::sqrt(ds * ds + dt * dt);
    }
    // Signed distance to the outline: negative inside.
    double signedDistance(double x, double y) const {
        const double d = outside(x, y);
        if (d > 0)
            return d;
        const double dx = x - x0, dy = y - y0;
        const double s = dx * ux + dy * uy, t = dx * vx + dy * vy;
        return -std::min(std::min(s, w - s), std::min(t, h - t));
    }
};

Sheet sheetOf(double left, double top, double skewDeg, double w, double h) {
    const double a = skewDeg * kPi / 180;
    return {left, top, std::cos(a), std::sin(a), -std::sin(a), std::cos(a), w, h};
}

class Renderer {
public:
    Renderer(const SideSpec& spec, const Sheet& sheet) : m_spec(spec), m_sheet(sheet) {
        const ScanOptics& o = spec.optics;
        for (int i = 0; i < kRays; ++i) {
            const double deg = o.lampAngleDeg + o.lampSpreadDeg * ((i + 0.5) / kRays * 2 - 1);
            m_tan[i] = std::tan(std::clamp(deg, 0.0, 89.0) * kPi / 180);
        }
        m_far = std::max(0.0, o.backingGapMm) * *std::max_element(m_tan, m_tan + kRays);
    }

    // Reflectance seen at a point of the image plane, mm.
    double reflectance(double x, double y) const {
        const ScanOptics& o = m_spec.optics;
        if (m_sheet.inside(x, y))
            return o.paperReflectance;
        if (m_sheet.outside(x, y) > m_far)
            return o.backingReflectance;
        const double zNear = std::max(0.0, o.backingGapMm - o.paperThicknessMm);
        const double zFar = std::max(0.0, o.backingGapMm);
        int lit = 0;
        for (int i = 0; i < kRays; ++i) {
            const double d0 = o.lampSide * zNear * m_tan[i], d1 = o.lampSide * zFar * m_tan[i];
            const bool blocked = m_sheet.inside(x, y + d0) || m_sheet.inside(x, y + d1) ||
                                 m_sheet.inside(x, y + (d0 + d1) / 2);
            lit += blocked ? 0 : 1;
        }
        const double light = o.strayLight + (1 - o.strayLight) * lit / kRays;
        return o.backingReflectance * light;
    }

private:
    static constexpr int kRays = 24;
    const SideSpec& m_spec;
    Sheet m_sheet;
    double m_tan[kRays];
    double m_far;
};

ScannedSide render(const SideSpec& spec, const Sheet& sheet) {
    ScannedSide side;
    side.xdpi = spec.xdpi;
    side.ydpi = spec.ydpi;
    side.bits = spec.bits == 24 ? 24 : 8;
    side.planeOrder = side.bits == 24 && spec.planeOrder;
    side.width = std::max(1L, std::lround(spec.imageWidthMm * spec.xdpi / 25.4));
    side.height = std::max(1L, std::lround(spec.imageHeightMm * spec.ydpi / 25.4));
    const long w = side.width, h = side.height;
    const double px = 25.4 / spec.xdpi, py = 25.4 / spec.ydpi;
    const Renderer r(spec, sheet);
    const ScanOptics& o = spec.optics;

    // Each pixel integrates the light over its area: 4 × 4 samples where the sheet's outline
    // crosses it, one elsewhere (the shadow varies slowly).
    std::vector<float> level(static_cast<size_t>(w * h));
    const double near = 1.5 * std::max(px, py);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const double cx = (x + 0.5) * px, cy = (y + 0.5) * py;
            double refl;
            if (std::fabs(sheet.signedDistance(cx, cy)) < near) {
                double s = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        s += r.reflectance((x + (i + 0.5) / 4) * px, (y + (j + 0.5) / 4) * py);
                refl = s / 16;
            } else {
                refl = r.reflectance(cx, cy);
            }
            level[static_cast<size_t>(y * w + x)] = static_cast<float>(255 * refl / o.whiteReference);
        }

    sensor::expose(level, o, spec.seed, side);

    // Truth in pixels.
    const double cs[4][2] = {{0, 0}, {sheet.w, 0}, {sheet.w, sheet.h}, {0, sheet.h}};
    for (int k = 0; k < 4; ++k) {
        const double mx = sheet.x0 + cs[k][0] * sheet.ux + cs[k][1] * sheet.vx;
        const double my = sheet.y0 + cs[k][0] * sheet.uy + cs[k][1] * sheet.vy;
        side.truth.corners[k][0] = mx / px;
        side.truth.corners[k][1] = my / py;
    }
    sensor::boundCorners(side.truth);
    const double steepest = std::clamp(o.lampAngleDeg + o.lampSpreadDeg, 0.0, 89.0) * kPi / 180;
    side.truth.shadowLines = std::max(0.0, o.backingGapMm) * std::tan(steepest) / py;
    side.truth.shadowEdge = o.lampSide >= 0 ? +1 : -1;
    return side;
}

} // namespace

const std::vector<OpticsRange>& scanOpticsRanges() {
    static const std::vector<OpticsRange> ranges{
        {"lamp angle", &ScanOptics::lampAngleDeg, 40, 60},
        {"lamp spread", &ScanOptics::lampSpreadDeg, 5, 25},
        {"lift", &ScanOptics::backingGapMm, 0.3, 1.0},
        {"half-light in a shadow", &ScanOptics::strayLight, 0, 0.2},
        {"backing", &ScanOptics::backingReflectance, 0.40, 0.95},
        {"white reference", &ScanOptics::whiteReference, 0.90, 0.98},
        {"optics spread", &ScanOptics::mtfAtNyquist, 0.2, 0.7},
        {"shot noise", &ScanOptics::electronsPerLevel, 20, 400},
        {"read noise", &ScanOptics::readNoiseLevels, 0.5, 3},
        {"dirt", &ScanOptics::dirtPerCm2, 0, 0.05},
    };
    return ranges;
}

ScannedSide drawScannedSide(const SideSpec& spec) {
    return render(spec, sheetOf(spec.leftMm, spec.topMm, spec.skewDeg, spec.widthMm, spec.heightMm));
}

DuplexPair drawDuplexPair(const SideSpec& front, long backOffsetLines) {
    DuplexPair pair;
    pair.backOffsetLines = backOffsetLines;
    pair.front = drawScannedSide(front);
    // Seen from behind: the front's top-right corner is the back's top-left, the skew reversed.
    const Sheet f = sheetOf(front.leftMm, front.topMm, front.skewDeg, front.widthMm, front.heightMm);
    const double trx = f.x0 + f.w * f.ux, trY = f.y0 + f.w * f.uy;
    SideSpec back = front;
    back.leftMm = front.imageWidthMm - trx;
    back.topMm = trY + backOffsetLines * 25.4 / front.ydpi;
    back.skewDeg = -front.skewDeg;
    back.seed = front.seed * 2654435761u + 1;
    back.optics.lampSide = -front.optics.lampSide;
    pair.back = drawScannedSide(back);
    return pair;
}

} // namespace mrlsynth
