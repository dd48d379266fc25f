// Raw-mode documents: the sheet from the shared page generator (a dark plate: DarkSide; a bright
// plate with the lamp's shadow: ScannedSide) in the track's frame, the printed code line placed as
// the MICR standards place it (the characters' bottom 3/16 inch above the bottom edge, the last
// character's right edge 5/16 inch from the right edge) and the head's waveform of the same line.

#include "RawPages.h"

#include "LineCache.h"
#include "Placement.h"
#include "Recent.h"
#include "MrlSynth/CodeLineImage.h"
#include "MrlSynth/DarkSide.h"
#include "MrlSynth/Document.h"
#include "MrlSynth/MrlSynth.h"
#include "MrlSynth/ScannedSide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

namespace mrt4sim {

// Apart from Pages.cpp's helpers: the sanitizer trees build the two in one unit.
namespace rawside {

constexpr double kPi = 3.141592653589793;
using namespace placement;
constexpr double kSensorInch = 6.5; // as the sensor model's element count
// The printed line's reflectance and the camera's spread of it (pixels): no published figure for
// this scanner; asked. The MICR standards ask a print contrast signal of at least 0.6, which a
// reflectance of 0.05 against paper meets.
constexpr double kInkReflectance = 0.05;
constexpr double kLineBlur = 0.6;

double LengthInch(const MRT4SimDocument& d) {
    return (d.lengthTenthMm > 0 ? std::min(d.lengthTenthMm, 3000) : kDefaultLength) / 10.0 / kMmPerInch;
}
double HeightInch(const MRT4SimDocument& d) {
    return (d.heightTenthMm > 0 ? std::min(d.heightTenthMm, 1500) : kDefaultHeight) / 10.0 / kMmPerInch;
}
std::string Text(const MRT4SimDocument& d) {
    return std::string(d.codeLine, strnlen(d.codeLine, sizeof d.codeLine));
}
micrmodel::Font FontOf(const MRT4SimDocument& d) {
    return d.font == 1 ? micrmodel::Font::CMC7 : micrmodel::Font::E13B;
}
uint32_t Seed(const MRT4SimDocument& d, int side) {
    uint32_t h = 2166136261u;
    for (char c : Text(d))
        h = (h ^ uint8_t(c)) * 16777619u;
    return h ^ uint32_t(side * 0x9E3779B9u);
}

mrt4sim::LineCache& Lines() {
    static mrt4sim::LineCache cache(
        [] {
            mrlsynth::ImageSettings settings;
            // The printed line, 8-bit grey (255 paper).
            settings.bits = 8;
            settings.blur = kLineBlur;
            settings.margin = 0.05;
            return settings;
        }(),
        16);
    return cache;
}

// The plain sheets drawn lately, by geometry: the generator takes the better part of a second a
// side, and a hopper mostly holds checks of one size fed alike. Each side's noise is its own.
struct SheetKey {
    int backing, length, height, skew, samples, dpi, side;
    bool operator==(const SheetKey &) const = default;
};

using SheetCache = Recent<SheetKey, Page>;

SheetCache& Sheets() {
    static SheetCache cache(4);
    return cache;
}

// The sheet's frame on a side's image: centre (mm), turn, and the upright check's size (inches).
struct Frame {
    double cx, cy, c, s, lengthIn, heightIn;
    bool mirrored;
    // The point of the upright check (u inches from its left edge, v from its top edge) under the
    // image point (x, y) mm; false off the sheet.
    void ToCheck(double x, double y, double& u, double& v) const {
        const double dx = x - cx, dy = y - cy;
        const double lx = dx * c + dy * s, ly = -dx * s + dy * c;
        // Front: across the track the check's top edge first, along it the right edge first.
        v = (mirrored ? -lx : lx) / kMmPerInch + heightIn / 2;
        u = lengthIn / 2 - ly / kMmPerInch;
    }
    void ToImage(double u, double v, double& x, double& y) const {
        double lx = (v - heightIn / 2) * kMmPerInch;
        if (mirrored)
            lx = -lx;
        const double ly = (lengthIn / 2 - u) * kMmPerInch;
        x = cx + lx * c - ly * s;
        y = cy + lx * s + ly * c;
    }
};

// Bilinear light of the printed line at (px, py) of its image; 1 off the image.
double LineLight(const mrlsynth::CodeLineImage& line, double px, double py) {
    const double fx = px - 0.5, fy = py - 0.5;
    const long x0 = long(std::floor(fx)), y0 = long(std::floor(fy));
    const double ax = fx - double(x0), ay = fy - double(y0);
    auto at = [&](long x, long y) {
        if (x < 0 || y < 0 || x >= line.width || y >= line.height)
            return 1.0;
        return line.data[size_t(y) * size_t(line.rowBytes) + size_t(x)] / 255.0;
    };
    return (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x0 + 1, y0)) +
           ay * ((1 - ax) * at(x0, y0 + 1) + ax * at(x0 + 1, y0 + 1));
}

RawSideParts Draw(const MRT4SimDocument& document, int side, int samples, int dpi, int backing,
                  RawPlacement* placement) {
    const double lengthIn = LengthInch(document), heightIn = HeightInch(document);
    const double skew = document.skewHundredths / 100.0;
    const double pageW = kSensorInch * kMmPerInch, pageH = (kLeadInch + lengthIn + kTrailInch) * kMmPerInch;
    // The front's sheet centre: the bottom edge on the floor, the leading edge past the lead.
    double cx = (kFloorInch - heightIn / 2) * kMmPerInch;
    const double cy = (kLeadInch + lengthIn / 2) * kMmPerInch;
    // Seen from behind, the sheet lies mirrored across the track and turned the other way.
    const bool back = side == 1;
    if (back)
        cx = pageW - cx;
    const double turn = (back ? -skew : skew) * kPi / 180;
    // In the track's frame the upright check is turned a quarter turn; its clockwise skew turns the
    // front's image clockwise too.
    Frame frame{cx, cy, std::cos(turn), std::sin(turn), lengthIn, heightIn, back};
    samples = samples == 3 ? 3 : 1;

    auto drawSheet = [&] {
        Page page;
        page.bits = 8;
        page.samples = uint32_t(samples);
        page.dpi = uint32_t(dpi);
        if (backing == 0) {
            MrlSynth::DarkSideSpec spec;
            spec.pageWidthMm = pageW;
            spec.pageHeightMm = pageH;
            spec.paperWidthMm = heightIn * kMmPerInch;
            spec.paperHeightMm = lengthIn * kMmPerInch;
            spec.centreXMm = cx;
            spec.centreYMm = cy;
            spec.skewDeg = back ? -skew : skew;
            spec.xdpi = spec.ydpi = dpi;
            spec.samples = samples;
            spec.seed = uint32_t(side + 1);
            MrlSynth::ScannedSide drawn = MrlSynth::drawDarkSide(spec);
            page.width = uint32_t(drawn.width);
            page.height = uint32_t(drawn.height);
            page.sync = uint32_t(drawn.stride);
            page.data = std::move(drawn.pixels);
        } else {
            mrlsynth::SideSpec spec;
            spec.widthMm = heightIn * kMmPerInch;
            spec.heightMm = lengthIn * kMmPerInch;
            // The generator turns the sheet about its top-left corner in the image: that corner where
            // the turn about the centre puts it (the check's top-right corner on the front, its
            // bottom-right one seen from behind).
            frame.ToImage(lengthIn, back ? heightIn : 0, spec.leftMm, spec.topMm);
            spec.skewDeg = back ? -skew : skew;
            spec.imageWidthMm = pageW;
            spec.imageHeightMm = pageH;
            spec.xdpi = spec.ydpi = dpi;
            spec.bits = samples == 3 ? 24 : 8;
            spec.seed = uint32_t(side + 1);
            spec.optics.lampSide = back ? -1 : +1;
            mrlsynth::ScannedSide drawn = mrlsynth::drawScannedSide(spec);
            page.width = uint32_t(drawn.width);
            page.height = uint32_t(drawn.height);
            page.sync = uint32_t(drawn.sync);
            page.data = std::move(drawn.pixels);
        }
        return page;
    };
    const SheetKey key{
        backing, document.lengthTenthMm, document.heightTenthMm, document.skewHundredths, samples, dpi, side};
    RawSideParts parts;
    parts.sheet = Sheets().Get(key, drawSheet);
    const Page& page = *parts.sheet;
    if (placement != nullptr) {
        const double corners[4][2] = {{0, 0}, {lengthIn, 0}, {lengthIn, heightIn}, {0, heightIn}};
        placement->left = placement->top = 1e300;
        placement->right = placement->bottom = -1e300;
        for (int k = 0; k < 4; ++k) {
            double x = 0, y = 0;
            frame.ToImage(corners[k][0], corners[k][1], x, y);
            placement->corners[k][0] = x / kMmPerInch * dpi;
            placement->corners[k][1] = y / kMmPerInch * dpi;
            placement->left = std::min(placement->left, placement->corners[k][0]);
            placement->right = std::max(placement->right, placement->corners[k][0]);
            placement->top = std::min(placement->top, placement->corners[k][1]);
            placement->bottom = std::max(placement->bottom, placement->corners[k][1]);
        }
    }
    if (back || document.codeLine[0] == '\0')
        return parts;

    const std::shared_ptr<const mrlsynth::CodeLineImage> drawnLine =
        Lines().Get(document.font, Text(document), dpi);
    const mrlsynth::CodeLineImage& line = *drawnLine;
    if (line.width <= 0 || line.height <= 0 || line.truth.empty())
        return parts;
    int inkBottom = 0, inkRight = 0;
    for (const auto& g : line.truth) {
        inkBottom = std::max(inkBottom, g.y + g.height);
        inkRight = std::max(inkRight, g.x + g.width);
    }
    // Line image pixel (px, py) lies at check point u = uRight - (inkRight - px) / dpi, likewise v.
    const double uRight = lengthIn - kRightEdgeInch, vBottom = heightIn - kBaselineInch;
    // Only the clear band's rows and the line's columns can carry ink: scan the image points whose
    // check point falls in the line's box.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    const double box[4][2] = {
        {uRight - double(inkRight) / dpi, vBottom - double(inkBottom) / dpi},
        {uRight + double(line.width - inkRight) / dpi, vBottom - double(inkBottom) / dpi},
        {uRight + double(line.width - inkRight) / dpi, vBottom + double(line.height - inkBottom) / dpi},
        {uRight - double(inkRight) / dpi, vBottom + double(line.height - inkBottom) / dpi}};
    for (const auto& b : box) {
        double x = 0, y = 0;
        frame.ToImage(b[0], b[1], x, y);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    const double pitch = kMmPerInch / dpi;
    const long xa = std::max(0L, long(x0 / pitch) - 1), xb = std::min(long(page.width), long(x1 / pitch) + 2);
    const long ya = std::max(0L, long(y0 / pitch) - 1),
               yb = std::min(long(page.height), long(y1 / pitch) + 2);
    if (xa >= xb || ya >= yb)
        return parts;
    // The box starts as the sheet under it and takes the ink.
    const size_t boxRow = size_t(xb - xa) * size_t(samples);
    parts.x0 = xa, parts.x1 = xb, parts.y0 = ya, parts.y1 = yb;
    parts.box.resize(boxRow * size_t(yb - ya));
    for (long y = ya; y < yb; ++y)
        std::memcpy(parts.box.data() + size_t(y - ya) * boxRow,
                    page.data.data() + size_t(y) * page.sync + size_t(xa) * size_t(samples), boxRow);
    for (long y = ya; y < yb; ++y) {
        uint8_t* row = parts.box.data() + size_t(y - ya) * boxRow;
        for (long x = xa; x < xb; ++x) {
            double u = 0, v = 0;
            frame.ToCheck((double(x) + 0.5) * pitch, (double(y) + 0.5) * pitch, u, v);
            const double px = double(inkRight) - (uRight - u) * dpi,
                         py = double(inkBottom) - (vBottom - v) * dpi;
            const double light = LineLight(line, px, py);
            if (light >= 1.0)
                continue;
            const double factor = light + (1 - light) * kInkReflectance;
            for (int s = 0; s < samples; ++s) {
                uint8_t& p = row[size_t(x - xa) * size_t(samples) + size_t(s)];
                p = uint8_t(std::clamp(std::lround(p * factor), 0L, 255L));
            }
        }
    }
    return parts;
}

std::vector<uint8_t> Waveform(const MRT4SimDocument& document, long* perChannel) {
    *perChannel = 0;
    const std::string text = Text(document);
    if (text.empty()) { // the head's quiet level along the document
        const long n = std::lround(LengthInch(document) * mrlsynth::kSamplesPerInch);
        *perChannel = n;
        return std::vector<uint8_t>(size_t(n) * 3, uint8_t(mrlsynth::kBase));
    }
    // The head meets the line in reading order: its rightmost character first.
    const std::string reading(text.rbegin(), text.rend());
    const mrlsynth::Waveform wave =
        mrlsynth::MakeLine(FontOf(document), reading, micrmodel::kClean, Seed(document, 0), 3);
    if (wave.perChannel <= 0 || wave.placements.empty())
        return {};
    // The rightmost character's first edge passes the head 5/16 inch of travel after the leading
    // edge, which passes it at the settings' offset.
    mrlsynth::DocumentGeometry geometry;
    geometry.resolution = 200;
    const long edge = geometry.Offset() + std::lround(kRightEdgeInch * mrlsynth::kSamplesPerInch);
    const long lead = std::max(0L, edge - long(wave.placements.front().start));
    const long n = wave.perChannel + lead;
    std::vector<uint8_t> samples(size_t(n) * 3, uint8_t(mrlsynth::kBase));
    for (long c = 0; c < 3; ++c)
        std::copy_n(wave.samples.begin() + c * wave.perChannel, wave.perChannel,
                    samples.begin() + c * n + lead);
    *perChannel = n;
    return samples;
}

} // namespace rawside

RawSideParts DrawRawSideParts(const MRT4SimDocument& document, int side, int samples, int dpi, int backing,
                              RawPlacement* placement) {
    return rawside::Draw(document, side, samples, dpi, backing, placement);
}

Page DrawRawSide(const MRT4SimDocument& document, int side, int samples, int dpi, int backing,
                 RawPlacement* placement) {
    const RawSideParts parts = rawside::Draw(document, side, samples, dpi, backing, placement);
    Page page = *parts.sheet;
    const size_t boxRow = size_t(parts.x1 - parts.x0) * page.samples;
    for (long y = parts.y0; y < parts.y1; ++y)
        std::memcpy(page.data.data() + size_t(y) * page.sync + size_t(parts.x0) * page.samples,
                    parts.box.data() + size_t(y - parts.y0) * boxRow, boxRow);
    return page;
}

std::vector<uint8_t> HeadWaveform(const MRT4SimDocument& document, long* perChannel) {
    // The records made lately, by line and length: the head's model takes a millisecond or two a
    // line, and a hopper often holds the same documents again.
    struct Record {
        std::vector<uint8_t> samples;
        long perChannel = 0;
    };
    using Key = std::tuple<int, std::string, int>;
    static Recent<Key, Record> records(16);
    const std::shared_ptr<const Record> record =
        records.Get(Key{document.font, rawside::Text(document), document.lengthTenthMm}, [&document] {
            Record made;
            made.samples = rawside::Waveform(document, &made.perChannel);
            return made;
        });
    *perChannel = record->perChannel;
    return record->samples;
}

} // namespace mrt4sim
