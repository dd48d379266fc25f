// The EEPROM a simulated board leaves the factory with: the mechanical configuration image of its
// family (a 140-byte header, then numbered records), describing the simulator's own hardware: image
// modules of 1296 good pixels at 300 dots per inch whose first two pixels stay unlit, and
// compensation profiles measured on a white reference of the sensors' white level.

#include "SimDocument.h"

#include <algorithm>
#include <cstring>

namespace lqsim {

namespace {

constexpr uint16_t kGoodPixels = 1296;
constexpr uint8_t kWhiteLevel = 230; // a white reference of reflectance 0.92
constexpr uint8_t kBlackLevel = 5;
constexpr int kUnlitPixels = 2;

class Record {
public:
    Record& U8(uint32_t v) {
        m_Bytes.push_back(uint8_t(v));
        return *this;
    }
    Record& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Record& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Record& S64(int64_t v) { return U32(uint32_t(uint64_t(v))).U32(uint32_t(uint64_t(v) >> 32)); }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

struct Step {
    int speed, count;
};
// The ramps of the family defaults: acceleration A, deceleration D, 32 steps each.
std::vector<Step> Ramp(bool acceleration) {
    std::vector<Step> steps =
        acceleration
            ? std::vector<Step>{{-700, 4},  {0, 0},     {700, 10},  {970, 20},  {1000, 10}, {1050, 10},
                                {1100, 10}, {1150, 10}, {1200, 105}, {1250, 10}, {1300, 10}, {1350, 10},
                                {1385, 10}, {1450, 10}, {1500, 10}, {1580, 10}, {1650, 10}}
            : std::vector<Step>{{-700, 4},  {0, 0},     {700, 10},  {1000, 10}, {1200, 10}, {1350, 10},
                                {1450, 10}, {1530, 10}, {1600, 10}, {1650, 10}, {1680, 10}};
    steps.resize(32, Step{1700, 0});
    return steps;
}

Record Ramps(bool wide) {
    Record r;
    for (bool acceleration : {true, false})
        for (const Step& s : Ramp(acceleration)) {
            if (wide)
                r.S64(s.speed);
            else
                r.U32(uint32_t(s.speed));
            r.U8(uint32_t(s.count));
        }
    return r;
}

// Record 64: both image modules; the 1xx has sensor bytes and no intensity drop, the 24x adds the
// ultraviolet fields, the 23x has neither.
Record Modules(Family family) {
    Record r;
    const bool vu30 = family == Family::k1xx;
    for (int side = 0; side < 2; ++side) {
        r.U16(300);
        if (vu30)
            r.U8(2); // type 2, pixels bottom up
        else
            r.U16(2);
        r.U16(0).U16(kGoodPixels);
        if (!vu30)
            r.U16(0);
        r.U16(kGoodPixels);
    }
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 4; ++i)
            r.U16(i < 3 ? 4000 : 3094);
        for (int i = 0; i < 4; ++i)
            r.U16(side == 0 ? 750 : 1000);
        r.U8(123).U8(123).U8(123);
    }
    r.U16(466).U16(516);
    if (family != Family::k23x)
        r.U16(3000).U16(0).U8(255).U16(0).U16(0).U8(0); // the front lamp has ultraviolet
    return r;
}

Record Motor(Family family) {
    Record r;
    if (family != Family::k1xx)
        return std::move(r.U16(family == Family::k23x ? 2770 : 2800).U8(15).U8(35).U8(61).U8(0));
    r.U16(2770).U16(1400).U8(2).U8(0);
    for (int i = 0; i < 16; ++i)
        r.U8(i == 0 ? 255 : 256 - 16 * i).U8(10);
    for (int i = 0; i < 10; ++i)
        r.U8(i == 9 ? 255 : 112 + 16 * i).U8(5);
    return r;
}

Record Scan(Family family) {
    Record r;
    if (family == Family::k1xx)
        return std::move(r.U16(700).U16(75).U8(8).U16(250).U16(548).U8(28).U32(0).U16(30));
    // Path Length to FrankDefaultMargin; the 23x keeps the first 34 bytes.
    const int widths[] = {2, 2, 2, 1, 1, 2, 1, 2, 2, 2, 2, 1, 1, 2, 2, 2, 1, 4, 2, 2, 1, 1, 2, 2, 2, 2};
    const uint32_t values[] = {700, 50, 75, 50, 50, 50, 2, 250, 2000, 548, 0, 240, 60,
                               2000, 860, 120, 28, 0, 48, 579, 16, 40, 230, 15, 120, 8};
    const int fields = family == Family::k23x ? 19 : 26;
    for (int i = 0; i < fields; ++i)
        widths[i] == 1 ? r.U8(values[i]) : widths[i] == 2 ? r.U16(values[i]) : r.U32(values[i]);
    return r;
}

Record MicrHead(Family family) {
    Record r;
    switch (family) {
    case Family::k24x:
        return std::move(r.U16(250).U16(34254).U8(60).U16(1500));
    case Family::k23x:
        return std::move(r.U16(250).U16(62500).U16(uint16_t(-1500)));
    default:
        return std::move(r.U16(250).U8(128).U16(uint16_t(-1500)));
    }
}

Record Printer() {
    Record r;
    return std::move(r.U16(230).U8(45).U16(3600).U16(50).U16(36000).U16(100).U16(65000).U16(200));
}

// A compensation profile: white profiles the reference's level, black ones the dark level; the
// unlit pixels read dark in both.
Record Profile(bool white) {
    Record r;
    for (int p = 0; p < kGoodPixels; ++p)
        r.U8(white && p >= kUnlitPixels ? kWhiteLevel : kBlackLevel);
    return r;
}

void Put32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        image[at + size_t(i)] = uint8_t(v >> (8 * i));
}

} // namespace

std::vector<uint8_t> FactoryEeprom(Family family, const char* serial, size_t size) {
    std::vector<uint8_t> image(140, 0);
    auto add = [&image](uint32_t number, const Record& r) {
        const size_t at = image.size();
        image.resize(at + 12 + r.Bytes().size());
        Put32(image, at, number);
        Put32(image, at + 4, 12);
        Put32(image, at + 8, uint32_t(r.Bytes().size()));
        std::copy(r.Bytes().begin(), r.Bytes().end(), image.begin() + long(at) + 12);
    };
    add(64, Modules(family));
    add(65, Motor(family));
    add(66, Scan(family));
    add(67, MicrHead(family));
    add(68, Printer());
    if (family != Family::k1xx) {
        add(69, Ramps(family == Family::k23x));
        add(70, Ramps(family == Family::k23x));
    }
    if (family == Family::k24x)
        add(71, Record().U32(240));
    for (uint32_t number = 256; number < 272; ++number)
        add(number, Profile(number % 2 == 0));
    Put32(image, 0, 140);
    Put32(image, 4, uint32_t(image.size() - 140));
    std::strncpy(reinterpret_cast<char*>(image.data()) + 8, serial, 63);
    const char* model = family == Family::k24x ? "Re240" : family == Family::k1xx ? "VU30" : "Lq230";
    std::strncpy(reinterpret_cast<char*>(image.data()) + 72, model, 63);
    Put32(image, 136, 1);
    image.resize(std::max(size, image.size()), 0xFF);
    image.resize(size);
    return image;
}

} // namespace lqsim
