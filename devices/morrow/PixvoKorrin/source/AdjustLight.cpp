// The light calibration's phases, measurements and register decision.
#include "PixvoKorrin/AdjustLight.h"

#include "PixvoKorrin/LightCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Mrl::Pixvo::MRT4 {

using Mrl::Pixvo::CImg;

namespace {

tagADJUSTSUBINFO& sub(tagADJUSTINFO& info, long side) { return side == 0 ? info.FrontAdjustInfo : info.BackAdjustInfo; }
int lightSource(const tagADJUSTINFO& info, long side) { return side == 0 ? info.FrontLightSorce : info.BackLightSorce; }

bool holds16(const CImg& image) {
    return !image.isNull() && image.getBps() == 16 && image.getWidth() > 0 && image.getHeight() > 0 &&
           CImg::checkInfo(*static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(image)));
}

template <typename Better>
long extreme(const uint16_t* run, long count, uint16_t& value, long* index, Better better) {
    if (run == nullptr || count <= 0)
        return RTN_PAR;
    long at = 0;
    for (long i = 1; i < count; ++i)
        if (better(run[i], run[at]))
            at = i;
    value = run[at];
    if (index != nullptr)
        *index = at;
    return RTN_OK;
}

template <typename Better>
long extremeOfImage(const CImg& image, uint16_t value[3], Better better) {
    if (!holds16(image))
        return RTN_PAR;
    const long width = image.getWidth();
    const auto* row0 = reinterpret_cast<const uint16_t*>(image.getImage());
    if (image.getSpp() == 3 && image.getRGBOrder() == PIXEL_ORDER) {
        for (int c = 0; c < 3; ++c) {
            uint16_t best = row0[c];
            for (long y = 0; y < image.getHeight(); ++y) {
                const auto* row = reinterpret_cast<const uint16_t*>(image.getImage() + y * image.getSync());
                for (long x = 0; x < width; ++x)
                    if (better(row[3 * x + c], best))
                        best = row[3 * x + c];
            }
            value[c] = best;
        }
        return RTN_OK;
    }
    if (image.getSpp() == 3 && image.getRGBOrder() == PLANE_ORDER) {
        for (int c = 0; c < 3; ++c)
            extreme(reinterpret_cast<const uint16_t*>(image.getImage() + c * image.getSync()), width, value[c],
                    nullptr, better);
        return RTN_OK;
    }
    return extreme(row0, width * image.getSpp(), value[0], nullptr, better);
}

} // namespace

long CAdjustLight::GetMin(const uint16_t* run, long count, uint16_t& value, long* index) {
    return extreme(run, count, value, index, [](uint16_t a, uint16_t b) { return a < b; });
}
long CAdjustLight::GetMax(const uint16_t* run, long count, uint16_t& value, long* index) {
    return extreme(run, count, value, index, [](uint16_t a, uint16_t b) { return a > b; });
}
long CAdjustLight::GetMin(const CImg& image, uint16_t value[3]) {
    return extremeOfImage(image, value, [](uint16_t a, uint16_t b) { return a < b; });
}
long CAdjustLight::GetMax(const CImg& image, uint16_t value[3]) {
    return extremeOfImage(image, value, [](uint16_t a, uint16_t b) { return a > b; });
}

long CAdjustLight::ColorToRGB(const CImg& line, CImg& red, CImg& green, CImg& blue) {
    if (!holds16(line) || line.getSpp() != 3 || line.getHeight() != 1 ||
        (line.getRGBOrder() != PIXEL_ORDER && line.getRGBOrder() != PLANE_ORDER))
        return RTN_PAR;
    const long width = line.getWidth();
    CImg* out[3] = {&red, &green, &blue};
    CImg made[3];
    for (int c = 0; c < 3; ++c) {
        if (!made[c].createImg(width, 1, 16, 1, PIXEL_ORDER, line.getXResolution(), line.getYResolution()))
            return RTN_PAR;
        if (made[c].isNull())
            return RTN_MEMORY;
        auto* to = reinterpret_cast<uint16_t*>(made[c].getImage());
        const auto* from = reinterpret_cast<const uint16_t*>(line.getImage());
        if (line.getRGBOrder() == PLANE_ORDER) {
            from = reinterpret_cast<const uint16_t*>(line.getImage() + c * line.getSync());
            std::copy(from, from + width, to);
        } else {
            for (long x = 0; x < width; ++x)
                to[x] = from[3 * x + c];
        }
    }
    for (int c = 0; c < 3; ++c)
        out[c]->attachImg(made[c]);
    return RTN_OK;
}

long CAdjustLight::LimitRegisters(int64_t r[3], long resolution) {
    const int64_t limit = resolution == 300 ? 871 : resolution == 600 ? 1550 : -1;
    if (limit < 0)
        return RTN_STATE;
    const int64_t largest = std::max({r[0], r[1], r[2]});
    if (largest > limit)
        for (int c = 0; c < 3; ++c)
            r[c] = r[c] * limit / largest;
    return RTN_OK;
}

void CAdjustLight::AdjustLightData_SetGain(tagADJUSTINFO* info, bool front, unsigned char value) {
    tagADJUSTSUBINFO& s = front ? info->FrontAdjustInfo : info->BackAdjustInfo;
    s.Gain1 = s.Gain2 = s.Gain3 = value;
}
unsigned char CAdjustLight::AdjustLightData_GetGain(const tagADJUSTINFO* info, bool front) {
    return (front ? info->FrontAdjustInfo : info->BackAdjustInfo).Gain1;
}
void CAdjustLight::AdjustLightData_SetOffset(tagADJUSTINFO* info, bool front, unsigned char value) {
    tagADJUSTSUBINFO& s = front ? info->FrontAdjustInfo : info->BackAdjustInfo;
    s.Offset1 = s.Offset2 = s.Offset3 = value;
}
unsigned char CAdjustLight::AdjustLightData_GetOffset(const tagADJUSTINFO* info, bool front) {
    return (front ? info->FrontAdjustInfo : info->BackAdjustInfo).Offset1;
}

void CAdjustLight::setScan(tagADJUSTINFO& info, uint16_t request, uint8_t flag) {
    info.ScanInfo = (info.ScanInfo & 0xFF000000u) | uint32_t(flag) << 16 | request;
}

long CAdjustLight::AdjustLight_GetSensorLevelInit(tagADJUSTINFO* info, uint16_t red, uint16_t green,
                                                  uint16_t blue) {
    if (info == nullptr)
        return RTN_PAR;
    m_led[0] = red;
    m_led[1] = green;
    m_led[2] = blue;
    for (long side = 0; side < 2; ++side) {
        tagADJUSTSUBINFO& s = sub(*info, side);
        s.RedLED = red;
        s.GreenLED = green;
        s.BlueLED = blue;
    }
    return RTN_OK;
}

long CAdjustLight::AdjustLight_GetSensorReferenceLevelInit(tagADJUSTINFO* info, long red, long green,
                                                           long blue) {
    auto raised = [](long v) { return static_cast<uint16_t>(std::max(v, -1L)); };
    const long r = AdjustLight_GetSensorLevelInit(info, raised(red), raised(green), raised(blue));
    return r != RTN_OK ? r : AdjustAnaproGainInit(info);
}

long CAdjustLight::AdjustAnaproOffsetInit(tagADJUSTINFO* info) {
    if (info == nullptr)
        return RTN_PAR;
    setScan(*info, kScanDone, 0);
    return RTN_OK;
}

long CAdjustLight::AdjustAnaproGainInit(tagADJUSTINFO* info) {
    if (info == nullptr)
        return RTN_PAR;
    setScan(*info, kScanCalibrate, 0);
    return RTN_OK;
}

long CAdjustLight::AdjustLightInit(tagADJUSTINFO* info) {
    if (info == nullptr)
        return RTN_PAR;
    setScan(*info, kScanReference, 1);
    return RTN_OK;
}

long CAdjustLight::AdjustLight_GetSensorDarkLevelInit(tagADJUSTINFO* info) {
    const long r = AdjustLight_GetSensorLevelInit(info, 0, 0, 0);
    return r != RTN_OK ? r : AdjustAnaproGainInit(info);
}

long CAdjustLight::AdjustLight_GetSensorSaturateLevelInit(tagADJUSTINFO* info) {
    const long r = AdjustLight_GetSensorLevelInit(info, 8191, 8191, 8191);
    return r != RTN_OK ? r : AdjustAnaproGainInit(info);
}

long CAdjustLight::AdjustLight_GetLightDarkLevelInit(tagADJUSTINFO* info) {
    const long r = AdjustLight_GetSensorLevelInit(info, 200, 200, 200);
    return r != RTN_OK ? r : AdjustAnaproGainInit(info);
}

long CAdjustLight::AdjustLightFirst(tagADJUSTINFO* info, long sides) {
    m_phase = 0;
    if (sides == 2)
        m_bTwoSides = 1;
    for (auto& level : m_level)
        level = {};
    for (auto& m : m_lines)
        for (auto& side : m)
            for (auto& line : side)
                line.deleteImg();
    if (info == nullptr)
        return RTN_OK;
    for (long side = 0; side < 2; ++side) {
        tagADJUSTSUBINFO& s = sub(*info, side);
        s.Gain1 = s.Gain2 = s.Gain3 = 0;
        s.Offset1 = s.Offset2 = s.Offset3 = 102;
        s.RedLED = s.GreenLED = s.BlueLED = 0;
        s.Reserved3 = s.Reserved4 = s.Reserved5 = 0;
    }
    return AdjustAnaproOffsetInit(info);
}

long CAdjustLight::adjustOffset(const CImg& line, tagADJUSTSUBINFO& s) {
    uint16_t m = 0;
    if (!holds16(line) ||
        GetMin(reinterpret_cast<const uint16_t*>(line.getImage()), line.getWidth() * line.getSpp(), m) != RTN_OK)
        return RTN_PAR;
    const double x = (double(m) - 8.0) / 4096.0 * 1980.0;
    const double step = (79.0 - double(s.Gain1)) * x / 150.48;
    long offset = long(s.Offset1) - long(std::trunc(step));
    offset = std::clamp(offset, -103L, 103L);
    s.Offset1 = s.Offset2 = s.Offset3 = static_cast<unsigned char>(offset);
    return RTN_OK;
}

long CAdjustLight::measure(Measurement which, const CImg& front, const CImg& back, const tagADJUSTINFO& info) {
    const long sides = info.bDuplex ? 2 : 1;
    const CImg* lines[2] = {&front, &back};
    for (long side = 0; side < sides; ++side)
        if (!holds16(*lines[side]) || lines[side]->getSpp() != 3)
            return RTN_PAR;
    tagLIGHTRESPONSELEVEL level = m_level[which];
    for (long side = 0; side < sides; ++side) {
        uint16_t most[3], least[3];
        if (GetMax(*lines[side], most) != RTN_OK || GetMin(*lines[side], least) != RTN_OK)
            return RTN_PAR;
        for (int c = 0; c < 3; ++c) {
            level.level[side][c][REGISTER] = m_led[c];
            level.level[side][c][MAXIMUM] = most[c];
            level.level[side][c][MINIMUM] = least[c];
        }
    }
    m_level[which] = level;
    for (long side = 0; side < sides; ++side) {
        CImg* out = m_lines[which][side];
        if (const long r = ColorToRGB(*lines[side], out[0], out[1], out[2]); r != RTN_OK)
            return r;
    }
    return RTN_OK;
}

long CAdjustLight::AdjustLight_GetSensorReferenceLevel(const CImg& front, const CImg& back,
                                                       const tagADJUSTINFO* info) {
    return info == nullptr ? RTN_PAR : measure(Adjustment, front, back, *info);
}

long CAdjustLight::decideSide(tagADJUSTINFO& info, long side) {
    const int source = lightSource(info, side);
    int64_t reg[3] = {0, 0, 0};
    const auto& dark = m_level[SensorDark].level[side];
    const auto& saturate = m_level[SensorSaturate].level[side];
    const auto& lightDark = m_level[LightDark].level[side];
    const auto& adjust = m_level[Adjustment].level[side];
    int64_t target = 0;
    if (info.ScanMode == 2 || source != 0) {
        int64_t rate = 95;
        if (info.ScanMode == 1)
            rate = source >= 1 && source <= 3 ? 95 : source >= 4 && source <= 6 ? 47 : 31;
        const int64_t d = std::max({dark[0][MINIMUM], dark[1][MINIMUM], dark[2][MINIMUM]});
        const int64_t s = std::min({saturate[0][MAXIMUM], saturate[1][MAXIMUM], saturate[2][MAXIMUM]});
        target = std::min<int64_t>(182, d + rate * (s - d) / 100);
        for (int c = 0; c < 3; ++c) {
            const int64_t r1 = lightDark[c][REGISTER], m1 = lightDark[c][MAXIMUM];
            const int64_t r2 = adjust[c][REGISTER], m2 = adjust[c][MAXIMUM];
            reg[c] = m1 == m2 ? 0 : (r1 - r2) * target / (m1 - m2) + (m2 * r1 - m1 * r2) / (m2 - m1);
        }
    } else {
        const CImg& cRed = m_lines[LightDark][side][0];
        const CImg& vRed = m_lines[Adjustment][side][0];
        const CImg& eRed = m_lines[SensorDark][side][0];
        const long n = cRed.isNull() ? 0 : cRed.getWidth();
        if (n < 1 || vRed.isNull() || eRed.isNull() || vRed.getWidth() < n || eRed.getWidth() < n)
            return RTN_STATE;
        auto px = [](const CImg& line, long k) { return double(reinterpret_cast<const uint16_t*>(line.getImage())[k]); };
        const double r1 = double(lightDark[0][REGISTER]), r2 = double(adjust[0][REGISTER]);
        double least = std::numeric_limits<double>::infinity();
        for (long k = 0; k < n; ++k) {
            const double c = px(cRed, k), v = px(vRed, k), e = px(eRed, k);
            const double T = double((95 * 192 / 100 - int64_t(e)) / 3);
            const double h = r1 == r2 ? 0.0 : (r1 * (v - e) - r2 * (c - e)) / (r1 - r2);
            const double l = (v - e) - h;
            least = std::min(least, l == 0 ? 0.0 : (T - h) / l);
        }
        target = (95 * 192 / 100 - int64_t(px(eRed, 0))) / 3;
        reg[0] = int64_t(r2 * least);
        for (int c = 1; c < 3; ++c) {
            const CImg& adjustC = m_lines[Adjustment][side][c];
            const CImg& darkC = m_lines[SensorDark][side][c];
            if (adjustC.isNull() || darkC.isNull() || adjustC.getWidth() < n || darkC.getWidth() < n)
                return RTN_STATE;
            double sum = 0;
            for (long k = 0; k < n; ++k) {
                const double below = px(adjustC, k) - px(darkC, k);
                if (below != 0)
                    sum += (px(vRed, k) - px(eRed, k)) / below;
            }
            reg[c] = int64_t(double(reg[0]) * (sum / double(n)));
        }
    }
    if (const long r = LimitRegisters(reg, info.lXResolution); r != RTN_OK)
        return r;
    tagADJUSTSUBINFO& s = sub(info, side);
    s.RedLED = static_cast<uint16_t>(reg[0]);
    s.GreenLED = static_cast<uint16_t>(reg[1]);
    s.BlueLED = static_cast<uint16_t>(reg[2]);
    for (int c = 0; c < 3; ++c) {
        m_decided[side][c][0] = reg[c];
        m_decided[side][c][1] = target;
    }
    return RTN_OK;
}

long CAdjustLight::decide(tagADJUSTINFO& info) {
    const long sides = info.bDuplex ? 2 : 1;
    for (long side = 0; side < sides; ++side)
        if (const long r = decideSide(info, side); r != RTN_OK)
            return r;
    return RTN_OK;
}

void CAdjustLight::switchOff(tagADJUSTSUBINFO& s, int source) {
    switch (source) {
    case 1: s.GreenLED = s.BlueLED = 0; break;
    case 2: s.RedLED = s.BlueLED = 0; break;
    case 3: s.RedLED = s.GreenLED = 0; break;
    case 4: s.RedLED = 0; break;
    case 5: s.GreenLED = 0; break;
    case 6: s.BlueLED = 0; break;
    default: break;
    }
}

long CAdjustLight::AdjustLightNext(CImg& front, CImg& back, tagADJUSTINFO* info) {
    if (info == nullptr)
        return RTN_PAR;
    // The counter stops at the last phase: a long run of calls never starts the sequence again.
    const uint8_t phase = m_phase;
    if (phase >= kLastPhase)
        return RTN_STATE;
    ++m_phase;
    const long sides = info->bDuplex ? 2 : 1;
    long r = RTN_OK;
    switch (phase) {
    case 0:
    case 6:
        for (long side = 0; side < sides && r == RTN_OK; ++side)
            r = adjustOffset(side == 0 ? front : back, sub(*info, side));
        if (phase == 0) {
            AdjustLight_GetSensorDarkLevelInit(info);
        } else {
            for (long side = 0; side < sides; ++side)
                switchOff(sub(*info, side), lightSource(*info, side));
            AdjustLightInit(info);
        }
        break;
    case 1:
        r = measure(SensorDark, front, back, *info);
        AdjustLight_GetSensorSaturateLevelInit(info);
        break;
    case 2:
        r = measure(SensorSaturate, front, back, *info);
        AdjustLight_GetLightDarkLevelInit(info);
        break;
    case 3: {
        r = measure(LightDark, front, back, *info);
        const long led = info->lXResolution == 300 ? 550 : info->lXResolution == 600 ? 1100 : 0;
        AdjustLight_GetSensorReferenceLevelInit(info, led, led, led);
        break;
    }
    case 4:
        r = AdjustLight_GetSensorReferenceLevel(front, back, info);
        if (r == RTN_OK)
            r = decide(*info);
        AdjustLightInit(info);
        break;
    case 5:
        r = AdjustAnaproGain(front, back, info);
        AdjustAnaproOffsetInit(info);
        break;
    default:
        break;
    }
    return r;
}

long CAdjustLight::AdjustLightCurve(CImg& white, CImg& black, tagADJUSTINFO* info, long side, const void* data,
                                    unsigned long length) {
    if (info == nullptr)
        return RTN_PAR;
    CLightCurveAdjustData curves;
    if (const long r = curves.LoadData(data, length); r != RTN_OK)
        return r;
    const int source = side == 0 ? info->FrontLightSorce : info->BackLightSorce;
    const long dropout = source >= 1 && source <= 3 ? source : 0;
    const long emphasis = source >= 4 && source <= 6 ? source - 3 : 0;
    return curves.AdjustData(black, white, static_cast<unsigned long>(side), dropout, emphasis);
}

} // namespace Mrl::Pixvo::MRT4
