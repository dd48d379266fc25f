// The device CFG file: one key table per family, read and written key by key through the
// profile-file services.

#include "MechCfgFile.h"

#include "CheckedFile.h"
#include "WinServices.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace brm::host {
namespace {

struct Row {
    const char* key;
    int defaultValue;
    uint16_t offset;
    CfgField field;
};

struct Builder {
    std::vector<CfgKey> keys;
    void Add(const char* section, uint16_t record, std::initializer_list<Row> rows) {
        for (const Row& r : rows)
            keys.push_back(CfgKey{section, r.key, r.defaultValue, record, r.offset, r.field});
    }
};

// Differences of one family's image sections from the 24x.
struct ImageLayout {
    bool oneByteSensor;  // 1xx
    bool intensDrop;     // 24x
    bool uv;             // 24x and 1xx
    unsigned posFront, posRear, pwmColour, rearTopDown;
    // Offsets of the side fields: resolution, sensor, start, good, drop, total; gains R G B GRAY,
    // offsets R G B GRAY, pwm R G B; PosFront, PosRear; then UV gain, offset, pwm per side.
    uint16_t side[2][6];
    uint16_t gain[2][4];
    uint16_t offs[2][4];
    uint16_t pwm[2][3];
    uint16_t pos[2];
    uint16_t uvAt[2][3];
};

constexpr ImageLayout k24xImage{false, true, true, 461, 507, 123, 0,
                                {{0, 2, 4, 6, 8, 10}, {12, 14, 16, 18, 20, 22}},
                                {{24, 26, 28, 30}, {43, 45, 47, 49}},
                                {{32, 34, 36, 38}, {51, 53, 55, 57}},
                                {{40, 41, 42}, {59, 60, 61}},
                                {62, 64},
                                {{66, 68, 70}, {71, 73, 75}}};
constexpr ImageLayout k1xxImage{true, false, true, 449, 516, 100, 1,
                                {{0, 2, 3, 5, 0, 7}, {9, 11, 12, 14, 0, 16}},
                                {{18, 20, 22, 24}, {37, 39, 41, 43}},
                                {{26, 28, 30, 32}, {45, 47, 49, 51}},
                                {{34, 35, 36}, {53, 54, 55}},
                                {56, 58},
                                {{60, 62, 64}, {65, 67, 69}}};
constexpr ImageLayout k23xImage{false, true, false, 449, 516, 100, 1,
                                {{0, 2, 4, 6, 8, 10}, {12, 14, 16, 18, 20, 22}},
                                {{24, 26, 28, 30}, {43, 45, 47, 49}},
                                {{32, 34, 36, 38}, {51, 53, 55, 57}},
                                {{40, 41, 42}, {59, 60, 61}},
                                {62, 64},
                                {{0, 0, 0}, {0, 0, 0}}};

void AddImageSections(Builder& b, const ImageLayout& l) {
    const char* const names[2][4] = {{"FRONT IMG", "FRONT IMG SENSOR", "FRONT IMG MODULE", "FRONT IMG ACQ"},
                                     {"REAR IMG", "REAR IMG SENSOR", "REAR IMG MODULE", "REAR IMG ACQ"}};
    const CfgField type = l.oneByteSensor ? CfgField::sensorType8 : CfgField::sensorType;
    const CfgField topDown = l.oneByteSensor ? CfgField::sensorTopDown8 : CfgField::sensorTopDown;
    for (int s = 0; s < 2; ++s) {
        const uint16_t* f = l.side[s];
        b.Add(names[s][0], 0x40, {{s == 0 ? "PosFront" : "PosRear", int(s == 0 ? l.posFront : l.posRear), l.pos[s],
                                   CfgField::u16}});
        b.Add(names[s][1], 0x40, {{"Type", 2, f[1], type}, {"PelsDirTopDown", s == 0 ? 0 : int(l.rearTopDown), f[1], topDown}});
        b.Add(names[s][2], 0x40, {{"Resolution", 200, f[0], CfgField::u16},
                                  {"StartPixel", s == 0 ? 16 : 32, f[2], CfgField::u16},
                                  {"NGoodPixel", 832, f[3], CfgField::u16}});
        if (l.intensDrop)
            b.Add(names[s][2], 0x40, {{"XIntensDrop", 0, f[4], CfgField::u16}});
        b.Add(names[s][2], 0x40, {{"TotNpixel", 896, f[5], CfgField::u16}});
        const char* acq = names[s][3];
        b.Add(acq, 0x40, {{"Gain_R", 3000, l.gain[s][0], CfgField::u16},
                          {"Gain_G", 3000, l.gain[s][1], CfgField::u16},
                          {"Gain_B", 3000, l.gain[s][2], CfgField::u16}});
        if (l.uv)
            b.Add(acq, 0x40, {{"Gain_UV", 3000, l.uvAt[s][0], CfgField::u16}});
        b.Add(acq, 0x40, {{"Gain_GRAY", 3000, l.gain[s][3], CfgField::u16},
                          {"Offset_R", 0, l.offs[s][0], CfgField::s16},
                          {"Offset_G", 0, l.offs[s][1], CfgField::s16},
                          {"Offset_B", 0, l.offs[s][2], CfgField::s16}});
        if (l.uv)
            b.Add(acq, 0x40, {{"Offset_UV", 0, l.uvAt[s][1], CfgField::s16}});
        b.Add(acq, 0x40, {{"Offset_GRAY", 0, l.offs[s][3], CfgField::s16},
                          {"Pwm_R", int(l.pwmColour), l.pwm[s][0], CfgField::u8},
                          {"Pwm_G", int(l.pwmColour), l.pwm[s][1], CfgField::u8},
                          {"Pwm_B", int(l.pwmColour), l.pwm[s][2], CfgField::u8}});
        if (l.uv)
            b.Add(acq, 0x40, {{"Pwm_UV", 123, l.uvAt[s][2], CfgField::u8}});
    }
}

void AddPrinter(Builder& b) {
    b.Add("PRINTER", 0x44, {{"Position", 230, 0, CfgField::u16},
                            {"CleanPulse", 45, 2, CfgField::u8},
                            {"Delay Clean0", 3600, 3, CfgField::u16},
                            {"Num Clean0", 50, 5, CfgField::u16},
                            {"Delay Clean1", 36000, 7, CfgField::u16},
                            {"Num Clean1", 100, 9, CfgField::u16},
                            {"Delay Clean2", 65000, 11, CfgField::u16},
                            {"Num Clean2", 200, 13, CfgField::u16}});
}

// "Accel.#%02d Num"/"Speed" and "Decel.#%02d ..." keys of `count` steps; step n of `base` at base + n * size.
void AddRampSteps(Builder& b, const char* section, uint16_t record, const char* kind, unsigned count, uint16_t base,
                  unsigned stepSize, unsigned speedSize, CfgField speed, int speedDefault) {
    for (unsigned i = 0; i < count; ++i) {
        char num[32];
        char spd[32];
        std::snprintf(num, sizeof num, "%s.#%02u Num", kind, i);
        std::snprintf(spd, sizeof spd, "%s.#%02u Speed", kind, i);
        const uint16_t at = uint16_t(base + i * stepSize);
        // A step is its speed, then its count.
        b.keys.push_back(CfgKey{section, num, 0, record, uint16_t(at + speedSize), CfgField::u8});
        b.keys.push_back(CfgKey{section, spd, speedDefault, record, at, speed});
    }
}

void AddMotorRamps(Builder& b, unsigned speedSize, CfgField speed) {
    const unsigned step = speedSize + 1;
    for (int m = 0; m < 2; ++m) {
        const char* section = m == 0 ? "MOT 0" : "MOT 1";
        const uint16_t record = uint16_t(0x45 + m);
        AddRampSteps(b, section, record, "Accel", 32, 0, step, speedSize, speed, 0);
        AddRampSteps(b, section, record, "Decel", 32, uint16_t(32 * step), step, speedSize, speed, 0);
    }
}

std::vector<CfgKey> Build24x() {
    Builder b;
    b.Add("DEVICE", 0x47, {{"Power Save Delay", 240, 0, CfgField::powerSaveDelay}});
    b.Add("SCAN", 0x42, {{"Path Length", 700, 0, CfgField::u16},
                         {"Pos. Pipeline", 50, 2, CfgField::u16},
                         {"EdgeDebounceLen", 75, 4, CfgField::u16},
                         {"Pwm DoubleFeed 0", 50, 6, CfgField::u8},
                         {"Pwm DoubleFeed 1", 50, 7, CfgField::u8},
                         {"T.Rewind End Batch", 50, 8, CfgField::u16},
                         {"Feed Time Out", 2, 10, CfgField::u8},
                         {"Motor Start Delay", 250, 11, CfgField::u16},
                         {"Motor Off Delay", 2000, 13, CfgField::u16},
                         {"Pos Jam Detector 0", 550, 15, CfgField::u16},
                         {"Pos Jam Detector 1", 0, 17, CfgField::u16},
                         {"Solenoid Pwm Drive", 240, 19, CfgField::u8},
                         {"Solenoid Pwm Hold", 60, 20, CfgField::u8},
                         {"Solenoid Off Delay", 2000, 21, CfgField::u16},
                         {"Pos. Sorter", 860, 23, CfgField::u16},
                         {"T.Drive Feed Solenoid", 120, 25, CfgField::u16},
                         {"Slip Length", 28, 27, CfgField::u8},
                         {"Operating Mode", 0, 28, CfgField::u32},
                         {"PreSync Position", 48, 32, CfgField::u16},
                         {"MechFrankPosition", 579, 34, CfgField::u16},
                         {"FrankOnLag", 16, 36, CfgField::u8},
                         {"FrankOffLag", 40, 37, CfgField::u8},
                         {"FeedSolnReEnergizeDelayMS", 230, 38, CfgField::u16},
                         {"FeedSolnOffBeforeReEnergizeMS", 15, 40, CfgField::u16},
                         {"FrankDefaultLength", 120, 42, CfgField::u16},
                         {"FrankDefaultMargin", 8, 44, CfgField::u16}});
    AddImageSections(b, k24xImage);
    b.Add("MICR HEAD", 0x43, {{"Position", 250, 0, CfgField::u16},
                              {"Sample Frequency", 34254, 2, CfgField::u16},
                              {"Gain Calib Factor", 60, 4, CfgField::u8},
                              {"Offset", 1500, 5, CfgField::s16}});
    AddPrinter(b);
    b.Add("MOTOR", 0x41, {{"Steps Per Meter", 2800, 0, CfgField::u16},
                          {"Eject Speed", 15, 2, CfgField::u8},
                          {"Feed Speed", 20, 3, CfgField::u8},
                          {"Out Speed", 61, 4, CfgField::u8},
                          {"CCW Direction", 0, 5, CfgField::u8}});
    AddMotorRamps(b, 4, CfgField::rampSpeed32);
    return b.keys;
}

std::vector<CfgKey> Build1xx() {
    Builder b;
    b.Add("SCAN", 0x42, {{"Path Length", 700, 0, CfgField::u16},
                         {"EdgeDebounceLen", 75, 2, CfgField::u16},
                         {"Feed Time Out", 2, 4, CfgField::u8},
                         {"Motor Start Delay", 250, 5, CfgField::u16},
                         {"Pos Jam Detector 0", 548, 7, CfgField::u16},
                         {"Slip Length", 28, 9, CfgField::u8},
                         {"Operating Mode", 0, 10, CfgField::u32},
                         {"Back Eject Steps", 30, 14, CfgField::u16}});
    AddImageSections(b, k1xxImage);
    b.Add("MICR HEAD", 0x43, {{"Position", 250, 0, CfgField::u16},
                              {"Gain Calib Factor", 128, 2, CfgField::u8},
                              {"Offset", -1500, 3, CfgField::s16}});
    AddPrinter(b);
    b.Add("MOTOR", 0x41, {{"Steps Per Meter", 2770, 0, CfgField::u16},
                          {"Divisor Offset", 1400, 2, CfgField::u16},
                          {"Eject Speed Table Index", 2, 4, CfgField::u8},
                          {"CCW Direction", 0, 5, CfgField::u8}});
    AddRampSteps(b, "MOTOR", 0x41, "Accel", 16, 6, 2, 1, CfgField::speedCode, 0);
    AddRampSteps(b, "MOTOR", 0x41, "Decel", 10, 38, 2, 1, CfgField::speedCode, 255);
    return b.keys;
}

std::vector<CfgKey> Build23x() {
    Builder b;
    std::vector<CfgKey> scan;
    for (const CfgKey& k : Build24x()) {
        if (k.section == "SCAN" && k.offset < 34)
            scan.push_back(k);
    }
    for (CfgKey& k : scan) {
        if (k.key == "Pos Jam Detector 0")
            k.defaultValue = 548;
        b.keys.push_back(k);
    }
    AddImageSections(b, k23xImage);
    b.Add("MICR HEAD", 0x43, {{"Position", 250, 0, CfgField::u16},
                              {"Sample Frequency", 31248, 2, CfgField::u16},
                              {"Offset", -1500, 4, CfgField::s16}});
    AddPrinter(b);
    b.Add("MOTOR", 0x41, {{"Steps Per Meter", 2770, 0, CfgField::u16},
                          {"Eject Speed", 15, 2, CfgField::u8},
                          {"Feed Speed", 20, 3, CfgField::u8},
                          {"Out Speed", 61, 4, CfgField::u8},
                          {"CCW Direction", 0, 5, CfgField::u8}});
    AddMotorRamps(b, 8, CfgField::rampSpeed64);
    return b.keys;
}

std::vector<CfgKey> Build22x() {
    Builder b;
    b.Add("SCAN", 0x42, {{"Path Length", 700, 0, CfgField::u16},
                         {"EdgeDebounceLen", 50, 2, CfgField::u16},
                         {"Pwm DoubleFeed", 50, 4, CfgField::u8},
                         {"ExtraDocSize", 50, 5, CfgField::u16},
                         {"T.Rewind End Batch", 50, 7, CfgField::u16},
                         {"Feed Time Out", 2, 9, CfgField::u8},
                         {"Motor Start Delay", 500, 10, CfgField::u16},
                         {"Pwm DoubleFeed_1", 50, 12, CfgField::u8},
                         {"Pos. Sorter", 860, 13, CfgField::u16}});
    ImageLayout image = k23xImage;
    image.posFront = image.posRear = 450;
    image.rearTopDown = 0;
    Builder sides;
    AddImageSections(sides, image);
    for (CfgKey& k : sides.keys) {
        if (k.key == "StartPixel")
            k.defaultValue = 0;
        else if (k.key == "NGoodPixel" || k.key == "TotNpixel")
            k.defaultValue = 864;
        b.keys.push_back(k);
    }
    b.Add("MICR HEAD", 0x43, {{"Position", 250, 0, CfgField::u16},
                              {"Spatial Frequency", 62500, 2, CfgField::u16},
                              {"Gain", 2, 4, CfgField::u8}});
    AddPrinter(b);
    b.Add("MOTOR", 0x41, {{"Steps Per Meter", 2770, 0, CfgField::u16}, {"Eject Speed", 15, 2, CfgField::u8}});
    AddRampSteps(b, "MOTOR", 0x41, "Accel", 32, 3, 9, 8, CfgField::rampSpeed64, 0);
    AddRampSteps(b, "MOTOR", 0x41, "Decel", 32, 291, 9, 8, CfgField::rampSpeed64, 0);
    b.Add("MOTOR", 0x41, {{"Feed Speed", 20, 579, CfgField::u8}, {"Out Speed", 61, 580, CfgField::u8}});
    return b.keys;
}

std::vector<CfgKey> SaveOrder1xx() {
    std::vector<CfgKey> keys = Build1xx();
    std::vector<CfgKey> out;
    CfgKey divisor{};
    for (const CfgKey& k : keys) {
        if (k.section == "MOTOR" && k.key == "Divisor Offset") {
            divisor = k;
            continue;
        }
        out.push_back(k);
        if (k.section == "MOTOR" && k.key == "CCW Direction")
            out.push_back(divisor);
    }
    return out;
}

// The bytes of one record of a family's set, by descriptor id; null for a record the family lacks.
template <class Records>
auto* RecordBytes(Records& r, unsigned id) {
    using Byte = decltype(r.imageMechanics.data());
    switch (id) {
    case 0x40: return r.imageMechanics.data();
    case 0x41: return r.motor.data();
    case 0x42: return r.scanMechanics.data();
    case 0x43: return r.micrHead.data();
    case 0x44: return r.printerHead.data();
    case 0x45:
        if constexpr (requires { r.motor0Ramp; })
            return r.motor0Ramp.data();
        return Byte(nullptr);
    case 0x46:
        if constexpr (requires { r.motor1Ramp; })
            return r.motor1Ramp.data();
        return Byte(nullptr);
    case 0x47:
        if constexpr (requires { r.powerSave; })
            return r.powerSave.data();
        return Byte(nullptr);
    default: return Byte(nullptr);
    }
}

template <class Records>
constexpr Family FamilyOf() {
    if constexpr (std::is_same_v<Records, MechRecords1xx>)
        return Family::k1xx;
    else if constexpr (std::is_same_v<Records, MechRecords23x>)
        return Family::k23x;
    else
        return Family::k24x;
}

// The 1xx divisor offset lives in the motor record, which holds the ramps too.
constexpr unsigned kDivisorOffsetAt = 2;

void Store(uint8_t* r, const CfgKey& k, int value) {
    const uint32_t u = uint32_t(value);
    switch (k.field) {
    case CfgField::u8:
        r[k.offset] = uint8_t(u);
        break;
    case CfgField::u16:
    case CfgField::s16:
        Put16(r, k.offset, uint16_t(u));
        break;
    case CfgField::u32:
    case CfgField::rampSpeed32:
        Put32(r, k.offset, u);
        break;
    case CfgField::powerSaveDelay:
        Put32(r, k.offset, u & 0xFFFFu);
        break;
    case CfgField::sensorType:
        Put16(r, k.offset, uint16_t((Get16(r, k.offset) & ~7u) | (u & 7u)));
        break;
    case CfgField::sensorTopDown:
        Put16(r, k.offset, uint16_t((Get16(r, k.offset) & ~8u) | ((u & 1u) << 3)));
        break;
    case CfgField::sensorType8:
        r[k.offset] = uint8_t((r[k.offset] & ~7u) | (u & 7u));
        break;
    case CfgField::sensorTopDown8:
        r[k.offset] = uint8_t((r[k.offset] & ~8u) | ((u & 1u) << 3));
        break;
    case CfgField::rampSpeed64:
        Put64(r, k.offset, uint64_t(int64_t(value)));
        break;
    case CfgField::speedCode:
        r[k.offset] = SpeedCodeFromSpeed(u, Get16(r, kDivisorOffsetAt));
        break;
    }
}

std::string Format(const uint8_t* r, const CfgKey& k) {
    char text[32];
    switch (k.field) {
    case CfgField::u8:
        std::snprintf(text, sizeof text, "%u", unsigned(r[k.offset]));
        break;
    case CfgField::u16:
        std::snprintf(text, sizeof text, "%u", unsigned(Get16(r, k.offset)));
        break;
    case CfgField::s16:
        std::snprintf(text, sizeof text, "%d", int(int16_t(Get16(r, k.offset))));
        break;
    case CfgField::u32:
    case CfgField::powerSaveDelay:
        std::snprintf(text, sizeof text, "%d", int32_t(Get32(r, k.offset)));
        break;
    case CfgField::rampSpeed32:
        std::snprintf(text, sizeof text, "%u", unsigned(Get32(r, k.offset)));
        break;
    case CfgField::sensorType:
        std::snprintf(text, sizeof text, "%u", unsigned(Get16(r, k.offset) & 7u));
        break;
    case CfgField::sensorTopDown:
        std::snprintf(text, sizeof text, "%u", unsigned((Get16(r, k.offset) >> 3) & 1u));
        break;
    case CfgField::sensorType8:
        std::snprintf(text, sizeof text, "%u", unsigned(r[k.offset] & 7u));
        break;
    case CfgField::sensorTopDown8:
        std::snprintf(text, sizeof text, "%u", unsigned((r[k.offset] >> 3) & 1u));
        break;
    case CfgField::rampSpeed64:
        std::snprintf(text, sizeof text, "%" PRId64, int64_t(Get64(r, k.offset)));
        break;
    case CfgField::speedCode:
        std::snprintf(text, sizeof text, "%u", unsigned(SpeedFromSpeedCode(r[k.offset], Get16(r, kDivisorOffsetAt))));
        break;
    }
    return text;
}

// 32-bit fields read their decimal text modulo 2^32, so that every value a save writes, signed or
// unsigned, loads back as the same bits.
int ReadWide(const CfgKey& k, const win::ProfileFile& file) {
    char text[64];
    file.GetString(k.section.c_str(), k.key.c_str(), "\x01", text, sizeof text);
    if (std::strcmp(text, "\x01") == 0)
        return k.defaultValue;
    const char* p = text;
    while (*p == ' ')
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + uint32_t(*p - '0');
    return int(negative ? 0u - value : value);
}

bool Wide(CfgField f) {
    return f == CfgField::u32 || f == CfgField::rampSpeed32 || f == CfgField::rampSpeed64 || f == CfgField::speedCode;
}

// The keys of a family's record set.
template <class Records> const std::vector<CfgKey>& LoadKeys() {
    if constexpr (std::is_same_v<Records, MechRecords22x>)
        return CfgKeys22x();
    else
        return CfgKeys(FamilyOf<Records>());
}
template <class Records> const std::vector<CfgKey>& SaveKeys() {
    if constexpr (std::is_same_v<Records, MechRecords22x>)
        return CfgKeys22x();
    else
        return CfgSaveKeys(FamilyOf<Records>());
}

template <class Records>
int Load(Records& records, const char* path) {
    // Only an existing regular file the profile reader can take is loaded.
    if (path == nullptr || !OpensAsRegularFile(path, kTextFileLimit))
        return 0;
    const win::ProfileFile file(path);
    for (const CfgKey& k : LoadKeys<Records>()) {
        Store(RecordBytes(records, k.record), k,
              Wide(k.field) ? ReadWide(k, file) : file.GetInt(k.section.c_str(), k.key.c_str(), k.defaultValue));
    }
    return 1;
}

template <class Records>
int Save(const Records& records, const char* path) {
    if (path == nullptr)
        return 0;
    // Every key into the text, then the file replaced once; a text short of a key is not written.
    win::ProfileFile file(path);
    for (const CfgKey& k : SaveKeys<Records>()) {
        if (file.Write(k.section.c_str(), k.key.c_str(), Format(RecordBytes(records, k.record), k).c_str()) != 0)
            return 0;
    }
    return file.Save() == 0 ? 1 : 0;
}

} // namespace

const std::vector<CfgKey>& CfgKeys(Family family) {
    static const std::vector<CfgKey> k24x = Build24x();
    static const std::vector<CfgKey> k1xx = Build1xx();
    static const std::vector<CfgKey> k23x = Build23x();
    switch (family) {
    case Family::k1xx: return k1xx;
    case Family::k23x: return k23x;
    default: return k24x;
    }
}

const std::vector<CfgKey>& CfgSaveKeys(Family family) {
    static const std::vector<CfgKey> k1xx = SaveOrder1xx();
    return family == Family::k1xx ? k1xx : CfgKeys(family);
}

uint8_t SpeedCodeFromSpeed(uint32_t speed, uint32_t divisorOffset) {
    if (speed == 0)
        return 0;
    uint32_t q = (speed / 2 + 24000000u) / speed;
    q = q > divisorOffset ? q - divisorOffset : 0;
    const uint32_t code = (q + 50) / 100;
    return code > 255 ? 255 : uint8_t(code);
}

uint32_t SpeedFromSpeedCode(uint8_t code, uint32_t divisorOffset) {
    const uint32_t d = uint32_t(code) * 100 + divisorOffset;
    if (d == 0)
        return 0;
    return (d / 2 + 24000000u) / d;
}

int LoadFromCFGFile(MechRecords24x& records, const char* path) { return Load(records, path); }
int LoadFromCFGFile(MechRecords1xx& records, const char* path) { return Load(records, path); }
int LoadFromCFGFile(MechRecords23x& records, const char* path) { return Load(records, path); }
int SaveToCFGFile(const MechRecords24x& records, const char* path) { return Save(records, path); }
int SaveToCFGFile(const MechRecords1xx& records, const char* path) { return Save(records, path); }
int SaveToCFGFile(const MechRecords23x& records, const char* path) { return Save(records, path); }
int LoadFromCFGFile(MechRecords22x& records, const char* path) { return Load(records, path); }
int SaveToCFGFile(const MechRecords22x& records, const char* path) { return Save(records, path); }

const std::vector<CfgKey>& CfgKeys22x() {
    static const std::vector<CfgKey> keys = Build22x();
    return keys;
}

} // namespace brm::host
