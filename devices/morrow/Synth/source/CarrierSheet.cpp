// Carrier sheets: the sleeve's films, its printed belt and the document inside, the lamp's rays
// through them to the backing plate, then the optics' spread and the sensor's noise as for a
// plain sheet.
#include "MrlSynth/CarrierSheet.h"

#include "SideSensor.h"

#include <algorithm>
#include <cmath>

namespace mrlsynth {

namespace {

using sensor::kPi;

// A rectangle with its own axes, mm.
struct Area {
    double x0, y0, ux, uy, vx, vy, w, h;
    void local(double x, double y, double& s, double& t) const {
        const double dx = x - x0, dy = y - y0;
        s = dx * ux + dy * uy;
        t = dx * vx + dy * vy;
    }
    bool inside(double x, double y) const {
        double s, t;
        local(x, y, s, t);
        return s >= 0 && s < w && t >= 0 && t < h;
    }
    // Distance to the outline.
    double edgeDistance(double x, double y) const {
        double s, t;
        local(x, y, s, t);
        const double ds = s < 0 ? -s : (s > w ? s - w : 0);
        const double dt = t < 0 ? -t : (t > h ? t - h : 0);
        if (ds > 0 || dt > 0)
            return std::sqrt(ds * ds + dt * dt);
        return std::min(std::min(s, w - s), std::min(t, h - t));
    }
    void corner(double s, double t, double& x, double& y) const {
        x = x0 + s * ux + t * vx;
        y = y0 + s * uy + t * vy;
    }
};

Area areaOf(double left, double top, double skewDeg, double w, double h) {
    const double a = skewDeg * kPi / 180;
    return {left, top, std::cos(a), std::sin(a), -std::sin(a), std::cos(a), w, h};
}

struct Layout {
    Area sleeve, belt, doc;
};

Layout layoutOf(const CarrierSheetSpec& spec) {
    Layout l;
    l.sleeve = areaOf(spec.sleeveLeftMm, spec.sleeveTopMm, spec.sleeveSkewDeg, spec.sleeveWidthMm, spec.sleeveLengthMm);
    double bx, by;
    l.sleeve.corner(0, spec.beltStartMm, bx, by);
    l.belt = areaOf(bx, by, spec.sleeveSkewDeg, spec.sleeveWidthMm, std::max(0.0, spec.beltEndMm - spec.beltStartMm));
    double dx, dy;
    l.sleeve.corner(spec.docLeftMm, spec.docTopMm, dx, dy);
    l.doc = areaOf(dx, dy, spec.sleeveSkewDeg + spec.docSkewDeg, spec.docWidthMm, spec.docHeightMm);
    return l;
}

class Renderer {
public:
    Renderer(const CarrierSheetSpec& spec, const Layout& l) : m_spec(spec), m_l(l) {
        const ScanOptics& o = spec.scan.optics;
        const SleeveOptics& s = spec.sleeve;
        const double r = (s.filmIndex - 1) / (s.filmIndex + 1);
        m_t = (1 - r * r) * (1 - r * r);
        m_ink = std::pow(10.0, -s.inkDensity);
        // Layers from the backing up: a clearance as behind a single sheet, the back film, the
        // document (where there is one), the front film at the glass.
        const double f = std::max(0.0, s.filmThicknessMm), t = std::max(0.0, o.paperThicknessMm);
        const double clearance = std::max(0.0, o.backingGapMm - t);
        m_backFilm = clearance + f / 2;
        m_docLayer = clearance + f + t / 2;
        m_frontFilm = clearance + f + t + f / 2;
        m_inkBack = clearance;
        m_inkFront = clearance + 2 * f + t;
        for (int i = 0; i < kRays; ++i) {
            const double deg = o.lampAngleDeg + o.lampSpreadDeg * ((i + 0.5) / kRays * 2 - 1);
            m_tan[i] = std::tan(std::clamp(deg, 0.0, 89.0) * kPi / 180);
        }
        m_far = m_inkFront * *std::max_element(m_tan, m_tan + kRays);
    }

    double reflectance(double x, double y) const {
        const ScanOptics& o = m_spec.scan.optics;
        const bool inSleeve = m_l.sleeve.inside(x, y);
        if (inSleeve && m_l.belt.inside(x, y))
            return m_ink;  // printed on the film's outer face
        if (inSleeve && m_l.doc.inside(x, y))
            return o.paperReflectance * m_t * m_t;
        // Stray light reaches the plate under the sleeve through both films too, as the lamp's does.
        const double films = inSleeve ? m_t * m_t : 1.0;
        const double light = o.strayLight * films + (1 - o.strayLight) * lampShare(x, y);
        return o.backingReflectance * light * films;
    }

    // Whether a point is near an outline whose shadow or border it shows, mm.
    double nearest(double x, double y) const {
        return std::min({m_l.sleeve.edgeDistance(x, y), m_l.belt.edgeDistance(x, y), m_l.doc.edgeDistance(x, y)});
    }
    double far() const { return m_far; }

private:
    // Share of the lamp's light that reaches a point of the backing plate.
    double lampShare(double x, double y) const {
        const int side = m_spec.scan.optics.lampSide;
        if (nearest(x, y) > m_far + 0.05)
            return m_l.sleeve.inside(x, y) ? m_t * m_t : 1.0;
        double sum = 0;
        for (int i = 0; i < kRays; ++i) {
            auto at = [&](double h) { return y + side * h * m_tan[i]; };
            double pass = 1;
            const double yb = at(m_inkBack), yf = at(m_inkFront);
            if ((m_l.sleeve.inside(x, yb) && m_l.belt.inside(x, yb)) || (m_l.sleeve.inside(x, yf) && m_l.belt.inside(x, yf)))
                pass = 0;
            const double yd = at(m_docLayer);
            if (m_l.sleeve.inside(x, yd) && m_l.doc.inside(x, yd))
                pass = 0;
            if (m_l.sleeve.inside(x, at(m_backFilm)))
                pass *= m_t;
            if (m_l.sleeve.inside(x, at(m_frontFilm)))
                pass *= m_t;
            sum += pass;
        }
        return sum / kRays;
    }

    static constexpr int kRays = 24;
    const CarrierSheetSpec& m_spec;
    const Layout& m_l;
    double m_t = 1, m_ink = 0;
    double m_backFilm = 0, m_docLayer = 0, m_frontFilm = 0, m_inkBack = 0, m_inkFront = 0;
    double m_tan[kRays];
    double m_far = 0;
};

SideTruth truthOf(const Area& a, double px, double py) {
    SideTruth t{};
    const double cs[4][2] = {{0, 0}, {a.w, 0}, {a.w, a.h}, {0, a.h}};
    for (int k = 0; k < 4; ++k) {
        double x, y;
        a.corner(cs[k][0], cs[k][1], x, y);
        t.corners[k][0] = x / px;
        t.corners[k][1] = y / py;
    }
    sensor::boundCorners(t);
    return t;
}

} // namespace

const std::vector<CarrierRange>& carrierRanges() {
    static const std::vector<CarrierRange> ranges{
        {"carrier film", 0.05, 0.2, [](CarrierSheetSpec& s, double v) { s.sleeve.filmThicknessMm = v; }},
        {"belt ink", 1.4, 2.0, [](CarrierSheetSpec& s, double v) { s.sleeve.inkDensity = v; }},
        {"belt start", 0, 0.9, [](CarrierSheetSpec& s, double v) { s.beltStartMm = v; }},
        {"belt end", 10, 14, [](CarrierSheetSpec& s, double v) { s.beltEndMm = v; }},
    };
    return ranges;
}

CarrierSheetSide drawCarrierSheetSide(const CarrierSheetSpec& spec) {
    const SideSpec& scan = spec.scan;
    const Layout l = layoutOf(spec);
    CarrierSheetSide out;
    ScannedSide& side = out.side;
    side.xdpi = scan.xdpi;
    side.ydpi = scan.ydpi;
    side.bits = scan.bits == 24 ? 24 : 8;
    side.planeOrder = side.bits == 24 && scan.planeOrder;
    side.width = std::max(1L, std::lround(scan.imageWidthMm * scan.xdpi / 25.4));
    side.height = std::max(1L, std::lround(scan.imageHeightMm * scan.ydpi / 25.4));
    const long w = side.width, h = side.height;
    const double px = 25.4 / scan.xdpi, py = 25.4 / scan.ydpi;
    const ScanOptics& o = scan.optics;
    const Renderer r(spec, l);

    // Each pixel integrates the light over its area: 4 × 4 samples near an outline or a shadow,
    // one elsewhere.
    std::vector<float> level(static_cast<size_t>(w * h));
    const double near = 1.5 * std::max(px, py) + r.far();
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const double cx = (x + 0.5) * px, cy = (y + 0.5) * py;
            double refl;
            if (r.nearest(cx, cy) < near) {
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
    sensor::expose(level, o, scan.seed, side);

    side.truth = truthOf(l.sleeve, px, py);
    out.document = truthOf(l.doc, px, py);
    // The shadow reaches beyond the sleeve's edge by the steepest ray from the front film's face.
    const double steepest = std::clamp(o.lampAngleDeg + o.lampSpreadDeg, 0.0, 89.0) * kPi / 180;
    const double stack = std::max(0.0, o.backingGapMm - o.paperThicknessMm) + 2 * spec.sleeve.filmThicknessMm +
                         std::max(0.0, o.paperThicknessMm);
    side.truth.shadowLines = stack * std::tan(steepest) / py;
    side.truth.shadowEdge = o.lampSide >= 0 ? +1 : -1;
    out.document.shadowLines = side.truth.shadowLines;
    out.document.shadowEdge = side.truth.shadowEdge;
    return out;
}

CarrierSheetPair drawCarrierSheetPair(const CarrierSheetSpec& front, long backOffsetLines) {
    CarrierSheetPair pair;
    pair.backOffsetLines = backOffsetLines;
    pair.front = drawCarrierSheetSide(front);
    // Seen from behind: the sleeve's top-right corner is the back's top-left, skews reversed, and
    // the document's place in the sleeve mirrored across the sleeve's width.
    const Area s = areaOf(front.sleeveLeftMm, front.sleeveTopMm, front.sleeveSkewDeg, front.sleeveWidthMm,
                          front.sleeveLengthMm);
    double trx, trY;
    s.corner(s.w, 0, trx, trY);
    CarrierSheetSpec back = front;
    back.sleeveLeftMm = front.scan.imageWidthMm - trx;
    back.sleeveTopMm = trY + backOffsetLines * 25.4 / front.scan.ydpi;
    back.sleeveSkewDeg = -front.sleeveSkewDeg;
    // The document's top-right corner in sleeve axes becomes its top-left.
    const double a = front.docSkewDeg * kPi / 180;
    const double ds = front.docLeftMm + front.docWidthMm * std::cos(a);
    const double dt = front.docTopMm + front.docWidthMm * std::sin(a);
    back.docLeftMm = front.sleeveWidthMm - ds;
    back.docTopMm = dt;
    back.docSkewDeg = -front.docSkewDeg;
    back.scan.seed = front.scan.seed * 2654435761u + 1;
    back.scan.optics.lampSide = -front.scan.optics.lampSide;
    pair.back = drawCarrierSheetSide(back);
    return pair;
}

} // namespace mrlsynth
