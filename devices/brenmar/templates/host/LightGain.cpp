// Light slots of the front end and on-board shading compensation.

#include "LightGain.h"

#include <algorithm>
#include <cstring>

namespace brm::host {
namespace {

// Where the parts of a family's record lie.
struct AcqLayout {
    unsigned blocks;     // offset of front-end block 0
    unsigned blockSize;
    unsigned shift;      // the 1xx block has no length byte: every index is one lower
    int uvPairs;         // offset of the ultraviolet pairs, -1 without
};

AcqLayout LayoutOf(Family family) {
    switch (family) {
    case Family::k1xx: return {4, 22, 1, 92};
    case Family::k23x: return {3, 23, 0, -1};
    default: return {3, 23, 0, 95};
    }
}

// Host-order offsets of one side's values in the image mechanics record: gains R G B GRAY, offsets
// R G B GRAY, pwm R G B, then UV gain, offset, pwm.
struct CalibrationAt {
    uint16_t gain[4], offs[4], pwm[3], uv[3];
};
CalibrationAt CalibrationOffsets(Family family, Side side) {
    const bool front = side == Side::front;
    if (family == Family::k1xx)
        return front ? CalibrationAt{{18, 20, 22, 24}, {26, 28, 30, 32}, {34, 35, 36}, {60, 62, 64}}
                     : CalibrationAt{{37, 39, 41, 43}, {45, 47, 49, 51}, {53, 54, 55}, {65, 67, 69}};
    return front ? CalibrationAt{{24, 26, 28, 30}, {32, 34, 36, 38}, {40, 41, 42}, {66, 68, 70}}
                 : CalibrationAt{{43, 45, 47, 49}, {51, 53, 55, 57}, {59, 60, 61}, {71, 73, 75}};
}

} // namespace

LightCalibration LightCalibrationOf(Family family, const uint8_t* r, Side side) {
    const CalibrationAt at = CalibrationOffsets(family, side);
    LightCalibration c;
    c.gainR = Get16(r, at.gain[0]);
    c.gainG = Get16(r, at.gain[1]);
    c.gainB = Get16(r, at.gain[2]);
    c.gainGray = Get16(r, at.gain[3]);
    c.offsetR = int16_t(Get16(r, at.offs[0]));
    c.offsetG = int16_t(Get16(r, at.offs[1]));
    c.offsetB = int16_t(Get16(r, at.offs[2]));
    c.offsetGray = int16_t(Get16(r, at.offs[3]));
    c.pwmR = r[at.pwm[0]];
    c.pwmG = r[at.pwm[1]];
    c.pwmB = r[at.pwm[2]];
    if (family != Family::k23x) {
        c.gainUV = Get16(r, at.uv[0]);
        c.offsetUV = int16_t(Get16(r, at.uv[1]));
        c.pwmUV = r[at.uv[2]];
    }
    return c;
}

unsigned GainCode(Family family, unsigned gain) {
    const bool is1xx = family == Family::k1xx;
    const int64_t top = is1xx ? 5850 : 5700;
    const int64_t g = std::clamp<int64_t>(gain, 1000, top);
    const int64_t code = (6300 - ((top * 1000 / g) - 1000) / 47 * 63) / 100;
    return unsigned(std::clamp<int64_t>(code, 0, 63));
}

int OffsetCode(Family family, int offset) {
    const int divisor = family == Family::k1xx ? 25 : 35;
    const int64_t v = ((int64_t(3) * offset) / divisor * 255) / 300;
    return int(std::clamp<int64_t>(v, -255, 255));
}

SlotLight ChooseLight(Family family, const LightCalibration& c, unsigned red, unsigned green, unsigned blue,
                      unsigned uvFlag, unsigned percent, unsigned overrideBits) {
    SlotLight l;
    const bool uv = uvFlag != 0 && family != Family::k23x;
    if (red == 33 && green == 34 && blue == 33) {
        l.gain = percent * c.gainGray / 100;
        l.offset = c.offsetGray;
        l.red = uint8_t(c.pwmR / 2);
        l.green = uint8_t(c.pwmG / 2);
        l.blue = uint8_t(c.pwmB / 2);
        if (uv) {
            l.red = uint8_t((3 * l.red + 2) / 4);
            l.green = uint8_t((3 * l.green + 2) / 4);
            l.blue = uint8_t((3 * l.blue + 2) / 4);
            l.uv = c.pwmUV;
        }
        return l;
    }
    if (uv) {
        l.uv = c.pwmUV;
        l.gain = percent * c.gainUV / 100;
        l.offset = c.offsetUV;
        return l;
    }
    if (red != 0) {
        l.red = c.pwmR;
        l.gain = c.gainR;
        l.offset = c.offsetR;
    } else if (green != 0) {
        l.green = c.pwmG;
        l.gain = c.gainG;
        l.offset = c.offsetG;
    } else if (blue != 0) {
        l.blue = c.pwmB;
        l.gain = c.gainB;
        l.offset = c.offsetB;
    }
    if (overrideBits & 1u) {
        l.gain = c.gainR;
        l.offset = c.offsetR;
    } else if (overrideBits & 2u) {
        l.gain = c.gainG;
        l.offset = c.offsetG;
    } else if (overrideBits & 4u) {
        l.gain = c.gainB;
        l.offset = c.offsetB;
    }
    return l;
}

int ConfigLightGain(Family family, uint8_t* acq, Side side, unsigned gainSlot, unsigned ledSlot,
                    const LightCalibration& c, unsigned red, unsigned green, unsigned blue, unsigned uvFlag,
                    unsigned percent, unsigned overrideBits) {
    // The record holds four slots; another number would reach past it.
    if (gainSlot > 3 || ledSlot > 3)
        return 1;
    const AcqLayout layout = LayoutOf(family);
    const SlotLight l = ChooseLight(family, c, red, green, blue, uvFlag, percent, overrideBits);
    const unsigned code = GainCode(family, l.gain);
    const int v = OffsetCode(family, l.offset);
    const bool front = side == Side::front;
    uint8_t* g = acq + layout.blocks + layout.blockSize * gainSlot - layout.shift;
    uint8_t* d = acq + layout.blocks + layout.blockSize * ledSlot - layout.shift;
    g[front ? 5 : 7] = front ? 0x20 : 0x30;
    g[front ? 6 : 8] = uint8_t(code);
    g[front ? 11 : 13] = uint8_t((front ? 0x50 : 0x60) | (v > 0 ? 0 : 1));
    g[front ? 12 : 14] = uint8_t(v > 0 ? v : -v);
    uint8_t* drives = d + (front ? 17 : 20);
    drives[0] = l.red;
    drives[1] = l.green;
    drives[2] = l.blue;
    if (layout.uvPairs >= 0)
        acq[unsigned(layout.uvPairs) + 2 * ledSlot + (front ? 0 : 1)] = l.uv;
    return 1;
}

uint8_t OnBoardGainCode(uint8_t white, uint8_t black) {
    if (white <= black)
        return 253;
    const unsigned d = unsigned(white - black);
    if (d <= 64)
        return 253;
    return uint8_t((255 - d) * 85 / d);
}

void CalcOnBoardCompensationParameters(OnBoardTables& t, int clear, int scanMode, int specialMode,
                                       const SensorGeometry& front, const SensorGeometry& rear,
                                       const ProfileStore& profiles) {
    const unsigned n = std::min(std::max(front.totNpixel, rear.totNpixel), OnBoardTables::kMaxPixels);
    t.pixelCount = n;
    if (clear != 0) {
        t.black.fill(0);
        t.gain.fill(0);
        return;
    }
    struct Planes {
        unsigned front[3], rear[3];
    };
    Planes planes = {{1, 1, 1}, {3, 3, 3}};
    if (scanMode == 1)
        planes = {{13, 15, 17}, {19, 21, 23}};
    else if (scanMode == 3)
        planes = {{17, 17, 17}, {3, 3, 3}};
    else if (scanMode == 4)
        planes = {{1, 1, 17}, {3, 3, 3}};

    // Rear first in every pixel pair, as the scanner takes them.
    const SensorGeometry* sides[2] = {&rear, &front};
    for (int s = 0; s < 2; ++s) {
        const SensorGeometry& geo = *sides[s];
        const unsigned* whiteTypes = s == 0 ? planes.rear : planes.front;
        const uint8_t* black = profiles.Profile(s == 0 ? 4 : 2);
        int64_t position = geo.topDown ? int64_t(geo.totNpixel) - 1 : 0;
        const int64_t step = geo.topDown ? -1 : 1;
        for (unsigned i = 0; i < n; ++i, position += step) {
            const size_t at = 2 * size_t(i) + size_t(s == 0 ? 0 : 1);
            const bool inside = i >= geo.startPixel && uint64_t(i) <= uint64_t(geo.startPixel) + geo.totNpixel;
            // A window pixel without a profile byte gets what the pixels outside get.
            if (!inside || position < 0 || position >= int64_t(ProfileStore::kProfileBytes)) {
                t.black[at] = 0;
                for (unsigned p = 0; p < 3; ++p)
                    t.gain[2 * size_t(n) * p + at] = 0;
                continue;
            }
            const uint8_t k = black[position];
            t.black[at] = specialMode == 1 ? uint8_t(3u * k / 2u) : k;
            for (unsigned p = 0; p < 3; ++p)
                t.gain[2 * size_t(n) * p + at] = OnBoardGainCode(profiles.Profile(whiteTypes[p])[position], k);
        }
    }
}

std::array<uint8_t, 7> CompensationRequestVector(uint16_t pixelCount, uint8_t tableNumberPlusOne) {
    return {0x00, 0x28, 0x00, 0x03, uint8_t(pixelCount >> 8), uint8_t(pixelCount), tableNumberPlusOne};
}

int DownloadOnBoardCompens(CompensationLink& link, int table, const uint8_t* data, unsigned length,
                           unsigned pixelCount) {
    const int opened = link.SendCompensationRequest(uint16_t(pixelCount), uint8_t(table + 1));
    const int sent = opened != 0 ? link.SendLongData(22, data, length) : 0;
    const int closed = link.SendCompensationRequest(0, 0);
    return sent != 0 && closed != 0 ? 1 : 0;
}

} // namespace brm::host
