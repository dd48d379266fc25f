#pragma once
// Scanned sides of a sheet as a sheet-fed scanner's line sensor sees them: a document of known size,
// offset and skew in front of the backing plate, lit by one lamp tilted along the feed, so that the
// sheet's edge facing away from the lamp casts a shadow on the plate; then the lens's blur, the
// sensor's noise and 8-bit quantisation. Duplex pairs add the back sensor, which sees the sheet from
// behind (left and right exchanged), with its lamp tilted the other way and a line offset.
//
// Light: the sensor's level is 255 × the reflectance seen over that of the white calibration
// target. A point of the plate outside the sheet receives the lamp's light along every ray the sheet
// does not block (the sheet lies on the glass, the plate a gap behind it) plus a share of stray
// light; the sheet's face toward the sensor is always lit.
#include <cstdint>
#include <vector>

namespace mrlsynth {

struct ScanOptics {
    // The lamp: rays from angles (to the plate's normal) spread evenly over centre ± half spread, in
    // the plane of the feed; +1 tilts it so that the shadow falls before the sheet's top edge, -1
    // behind its bottom edge.
    // Settings: figures no published source gives, each with the range real sheet-fed scanners span
    // that the detectors' tests run across (low .. high beside each; scanOpticsRanges() lists them).
    // The shadow detectors need a shadow the optics do not blur away: a lamp under 40°, a lift under
    // 0.3 mm or a half-light over 0.2 leave one narrower or paler than their dark level at 200 dpi.
    double lampAngleDeg = 45;  // 40 .. 60: a lamp tilted to light past the sheet's edge
    double lampSpreadDeg = 15; // 5 .. 25: a tube or LED bar behind a light guide
    int lampSide = +1;
    double backingGapMm = 0.3;      // lift, glass to backing plate: 0.3 .. 1.0
    double paperThicknessMm = 0.1;  // 80 g/m² office paper (ISO 536 grammage at about 0.8 g/cm³)
    double strayLight = 0.1;        // half-light a shadowed point still receives: 0 .. 0.2
    double paperReflectance = 0.85; // office paper (ISO 2470 brightness, taken as reflectance)
    double backingReflectance = 0.62; // backing: 0.40 (grey plate) .. 0.95 (white roller)
    double whiteReference = 0.90;     // reflectance that reads 255: 0.90 .. 0.98
    double mtfAtNyquist = 0.4;        // optics spread, lens and sensor at Nyquist: 0.2 .. 0.7
    double electronsPerLevel = 80;    // shot noise, electrons a level holds: 20 (noisy) .. 400
    double readNoiseLevels = 1.0;     // read noise, levels: 0.5 .. 3
    // Dirt on the glass: dark specks of 0.1-0.3 mm and reflectance 0.1, per cm² of the scan:
    // 0 .. 0.05 (0 draws none, so a clean scan's pixels do not depend on it).
    double dirtPerCm2 = 0;
};

// One setting of ScanOptics with the range its tests run across.
struct OpticsRange {
    const char* name;
    double ScanOptics::*field;
    double low, high;
};
// Every setting of ScanOptics that no source gives, with its range (as documented above).
const std::vector<OpticsRange>& scanOpticsRanges();

struct SideSpec {
    double widthMm = 152.4, heightMm = 69.85;  // the document (a 6 × 2.75 inch personal check)
    double leftMm = 20, topMm = 15;            // its top-left corner before skew
    double skewDeg = 0;                        // turned about that corner; + turns clockwise
    double imageWidthMm = 200, imageHeightMm = 110;
    int xdpi = 300, ydpi = 300;
    int bits = 8;                              // 8 gray or 24 colour
    bool planeOrder = false;                   // colour lines as three planes of width bytes
    uint32_t seed = 1;
    ScanOptics optics;
};

struct SideTruth {
    // Pixel coordinates (continuous; pixel k covers [k, k + 1)): top-left, top-right, bottom-right,
    // bottom-left as the image shows them.
    double corners[4][2];
    double skewDeg;            // + when the top edge falls to the right
    double left, top, right, bottom;  // the bounding rectangle of the corners
    // How far, in lines, the plate is shadowed beyond the sheet's edge facing away from the lamp
    // (the steepest ray's reach), and that edge: +1 the top edge, -1 the bottom edge.
    double shadowLines;
    int shadowEdge;
};

struct ScannedSide {
    long width = 0, height = 0, sync = 0;
    int xdpi = 0, ydpi = 0, bits = 8;
    bool planeOrder = false;
    std::vector<unsigned char> pixels;
    SideTruth truth{};
};

ScannedSide drawScannedSide(const SideSpec& spec);

struct DuplexPair {
    ScannedSide front, back;
    long backOffsetLines = 0;  // the back image shows the sheet this many lines lower
};
// The front as `front` describes it; the back mirrored, lit from the other side, offset lines lower.
DuplexPair drawDuplexPair(const SideSpec& front, long backOffsetLines);

} // namespace mrlsynth
