// Built-in defaults of the mechanical configuration records, per model.

#include "MechFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brm {
namespace {

enum class Family { k22x, k23x, k24x, k1xx };

Family FamilyOf(MechModel m) {
    switch (m) {
    case MechModel::kLq202:
    case MechModel::kLq220:
        return Family::k22x;
    case MechModel::kLq23x:
    case MechModel::kZa440:
        return Family::k23x;
    case MechModel::kLq24x:
    case MechModel::kRe240:
        return Family::k24x;
    default:
        return Family::k1xx;
    }
}

// Little-endian fields one after the other.
struct Bytes {
    std::vector<unsigned char> b;
    Bytes& u8(unsigned v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(unsigned v) { return n(v, 2); }
    Bytes& u32(uint64_t v) { return n(v, 4); }
    Bytes& s64(int64_t v) { return n(uint64_t(v), 8); }
    Bytes& n(uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
};

struct Step {
    int speed;
    unsigned count;
};
// The acceleration and deceleration ramps, 32 entries each.
std::vector<Step> Ramp(bool accel) {
    std::vector<Step> r = accel ? std::vector<Step>{{-700, 4},  {0, 0},     {700, 10},  {970, 20},  {1000, 10},
                                                    {1050, 10}, {1100, 10}, {1150, 10}, {1200, 105}, {1250, 10},
                                                    {1300, 10}, {1350, 10}, {1385, 10}, {1450, 10}, {1500, 10},
                                                    {1580, 10}, {1650, 10}}
                                : std::vector<Step>{{-700, 4},  {0, 0},     {700, 10},  {1000, 10}, {1200, 10}, {1350, 10},
                                                    {1450, 10}, {1530, 10}, {1600, 10}, {1650, 10}, {1680, 10}};
    r.resize(32, Step{1700, 0});
    return r;
}
void PutRamp(Bytes& out, bool accel, int speedWidth) {
    for (const Step& s : Ramp(accel)) {
        out.n(uint64_t(int64_t(s.speed)), speedWidth);
        out.u8(s.count);
    }
}

std::vector<unsigned char> Record64(MechModel m) {
    const Family f = FamilyOf(m);
    const bool re240 = m == MechModel::kRe240;
    const unsigned resolution = f == Family::k24x ? 300 : 200;
    const unsigned rearTopDown = (m == MechModel::kLq220 || f == Family::k23x || f == Family::k1xx) ? 1 : 0;
    const unsigned start[2] = {f == Family::k23x ? 16u : 0u, f == Family::k23x ? 32u : 0u};
    const unsigned good = f == Family::k24x ? 1296 : f == Family::k22x ? 864 : 832;
    const unsigned total = f == Family::k24x ? 1296 : f == Family::k22x ? 864 : 896;
    const unsigned gain = re240 ? 4000 : 3000, gainGray = re240 ? 3094 : 3000;
    const unsigned offset[2] = {re240 ? 750u : 0u, re240 ? 1000u : 0u};
    const unsigned pwm = re240 ? 123 : f == Family::k24x ? 0 : f == Family::k22x ? 100 : 180;
    const unsigned posFront = m == MechModel::kLq202 ? 333 : f == Family::k24x ? 466 : 449;
    const unsigned posRear = m == MechModel::kLq202 ? 383 : 516;
    const unsigned gainUv = re240 ? 0 : 3000, pwmUv = re240 ? 0 : 255;
    Bytes out;
    for (int side = 0; side < 2; ++side) {
        const unsigned sensor = 2 | (side == 1 ? rearTopDown << 3 : 0);
        out.u16(resolution);
        if (f == Family::k1xx) {
            out.u8(sensor).u16(start[side]).u16(good).u16(total);
        } else {
            out.u16(sensor).u16(start[side]).u16(good).u16(0).u16(total);
        }
    }
    for (int side = 0; side < 2; ++side) {
        out.u16(gain).u16(gain).u16(gain).u16(gainGray);
        for (int i = 0; i < 4; ++i)
            out.u16(offset[side]);
        out.u8(pwm).u8(pwm).u8(pwm);
    }
    out.u16(posFront).u16(posRear);
    if (f == Family::k24x || f == Family::k1xx)
        for (int side = 0; side < 2; ++side)
            out.u16(gainUv).u16(0).u8(pwmUv);
    return out.b;
}

std::vector<unsigned char> Record65(MechModel m) {
    const Family f = FamilyOf(m);
    Bytes out;
    if (f == Family::k22x) {
        out.u16(m == MechModel::kLq202 ? 2800 : 2770).u8(15);
        PutRamp(out, m == MechModel::kLq220, 8);
        PutRamp(out, false, 8);
        out.u8(20).u8(61);
    } else if (f == Family::k1xx) {
        out.u16(2770).u16(1400).u8(2).u8(0);
        out.u8(255).u8(10);
        for (unsigned code = 240; code >= 16; code -= 16)
            out.u8(code).u8(10);
        for (unsigned code = 112; code <= 240; code += 16)
            out.u8(code).u8(5);
        out.u8(255).u8(5);
    } else {
        out.u16(f == Family::k24x ? 2800 : 2770).u8(15).u8(35).u8(61).u8(0);
    }
    return out.b;
}

std::vector<unsigned char> Record66(MechModel m) {
    const Family f = FamilyOf(m);
    Bytes out;
    if (f == Family::k22x) {
        const bool lq202 = m == MechModel::kLq202;
        out.u16(lq202 ? 550 : 700).u16(50).u8(lq202 ? 53 : 27).u16(lq202 ? 0 : 28).u16(50).u8(lq202 ? 8 : 2);
        out.u16(lq202 ? 0 : 500).u8(1).u16(0);
    } else if (f == Family::k1xx) {
        out.u16(700).u16(75).u8(8).u16(250).u16(548).u8(28).u32(0).u16(30);
    } else {
        const bool za440 = m == MechModel::kZa440;
        out.u16(za440 ? 1050 : 700).u16(50).u16(75).u8(50).u8(50).u16(50).u8(2).u16(250).u16(2000);
        out.u16(za440 ? 802 : 548).u16(za440 ? 376 : 0).u8(240).u8(60).u16(2000).u16(860).u16(120).u8(28);
        out.u32(0).u16(48);
        if (f == Family::k24x)
            out.u16(579).u8(16).u8(40).u16(230).u16(15).u16(120).u16(8);
    }
    return out.b;
}

std::vector<unsigned char> Record67(MechModel m) {
    Bytes out;
    switch (FamilyOf(m)) {
    case Family::k24x:
        out.u16(250).u16(34254).u8(60).u16(1500);
        break;
    case Family::k23x:
        out.u16(m == MechModel::kZa440 ? 55 : 250).u16(62500).u16(uint16_t(-1500));
        break;
    case Family::k22x:
        out.u16(m == MechModel::kLq202 ? 101 : 250).u16(62500).u8(m == MechModel::kLq202 ? 2 : 1);
        break;
    case Family::k1xx:
        out.u16(250).u8(128).u16(uint16_t(-1500));
        break;
    }
    return out.b;
}

std::vector<unsigned char> Record68(MechModel m) {
    Bytes out;
    out.u16(m == MechModel::kLq202 ? 550 : m == MechModel::kZa440 ? 70 : 230).u8(45);
    out.u16(3600).u16(50).u16(36000).u16(100).u16(65000).u16(200);
    return out.b;
}

std::vector<unsigned char> Default(MechModel m, unsigned number) {
    const Family f = FamilyOf(m);
    switch (number) {
    case 64:
        return Record64(m);
    case 65:
        return Record65(m);
    case 66:
        return Record66(m);
    case 67:
        return Record67(m);
    case 68:
        return Record68(m);
    case 69:
    case 70:
        if (f == Family::k23x || f == Family::k24x) {
            Bytes out;
            const int width = f == Family::k23x ? 8 : 4;
            PutRamp(out, true, width);
            PutRamp(out, false, width);
            return out.b;
        }
        return {};
    case 71:
        if (f == Family::k24x)
            return Bytes().u32(240).b;
        return {};
    default:
        return {};
    }
}

} // namespace

unsigned MechDefaultValue(MechModel model, unsigned number, unsigned char* buffer, unsigned length) {
    if (buffer == nullptr)
        return 0;
    if (number >= 256 && number <= 271) {
        std::memset(buffer, number % 2 == 0 ? 255 : 0, length);
        return length;
    }
    const std::vector<unsigned char> bytes = Default(model, number);
    if (bytes.empty())
        return 0;
    std::memset(buffer, 0, length);
    const unsigned n = std::min<unsigned>(length, unsigned(bytes.size()));
    std::memcpy(buffer, bytes.data(), n);
    return n;
}

} // namespace brm
