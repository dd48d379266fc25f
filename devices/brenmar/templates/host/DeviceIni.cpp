// The device ini section: one table of keys per family, each with its default, its range rule
// and its setting, then the rules that derive settings from others.

#include "DeviceIni.h"

#include "BrmLog.h"
#include "IniMem.h"
#include "PrinterString.h"
#include "WinServices.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace brm::host {
namespace {

enum class Check : uint8_t {
    nonZeroGives1,
    range,          // lo..hi, else `other`
    above,          // above hi gives `other`
    atLeast,        // hi and above give `other`
    unsignedRange,  // 0..hi compared without sign, else `other`
    oneOf,          // lo or hi, else `other`
    grayLevels,
    resolution,     // 100 and 200 kept, else 300
    resolution23x,  // 100 kept, else 200
    baudRate,
    micrGain,
    raw,            // stored as the setting's width takes it
    text,
};

enum class Written : uint8_t { plain, grayLevels, resolution, resolution23x, text, none };

struct Row {
    const char* key;
    int defaultValue;
    Check check;
    int lo, hi, other;
    void (*set)(DeviceSettings&, int);
    int (*get)(const DeviceSettings&);
    Written written;
};

#define BRM_INT(member) \
    [](DeviceSettings& s, int v) { s.member = v; }, [](const DeviceSettings& s) { return int(s.member); }
#define BRM_NARROW(member, type) \
    [](DeviceSettings& s, int v) { s.member = type(v); }, [](const DeviceSettings& s) { return int(s.member); }

// The side rows share one shape; their setters are picked by the member they name.
template <bool Front, int ImageSideSettings::* Member>
Row SideRow(const char* key, int def, Check check, int lo, int hi, int other, Written written = Written::plain) {
    return Row{key, def, check, lo, hi, other,
               [](DeviceSettings& s, int v) { (Front ? s.front : s.rear).*Member = v; },
               [](const DeviceSettings& s) { return (Front ? s.front : s.rear).*Member; }, written};
}

template <bool Front>
std::vector<Row> SideRows(Family family) {
    const char* const k[11] = {
        Front ? "FRONT_IMG Enable" : "REAR_IMG Enable",
        Front ? "FRONT_IMG Color" : "REAR_IMG Color",
        Front ? "FRONT_IMG RED Intensity" : "REAR_IMG RED Intensity",
        Front ? "FRONT_IMG GREEN Intensity" : "REAR_IMG GREEN Intensity",
        Front ? "FRONT_IMG BLU Intensity" : "REAR_IMG BLU Intensity",
        Front ? "FRONT_IMG GrayLevels" : "REAR_IMG GrayLevels",
        Front ? "FRONT_IMG BW Threshold" : "REAR_IMG BW Threshold",
        Front ? "FRONT_IMG Resolution" : "REAR_IMG Resolution",
        Front ? "FRONT_IMG Bottom" : "REAR_IMG Bottom",
        Front ? "FRONT_IMG Top" : "REAR_IMG Top",
        Front ? "FRONT_IMG Contrast" : "REAR_IMG Contrast",
    };
    const bool is23x = family == Family::k23x;
    using S = ImageSideSettings;
    return {
        SideRow<Front, &S::enable>(k[0], 1, Check::nonZeroGives1, 0, 0, 0),
        is23x ? SideRow<Front, &S::color>(k[1], 0, Check::above, 0, 2, 2)
              : SideRow<Front, &S::color>(k[1], 0, Check::above, 0, 5, 1),
        SideRow<Front, &S::red>(k[2], 100, Check::range, 0, 100, 100),
        SideRow<Front, &S::green>(k[3], 100, Check::range, 0, 100, 100),
        SideRow<Front, &S::blue>(k[4], 100, Check::range, 0, 100, 100),
        SideRow<Front, &S::grayLevels>(k[5], 256, Check::grayLevels, 0, 0, 0, Written::grayLevels),
        SideRow<Front, &S::bwThreshold>(k[6], 8, Check::range, 0, 15, 8),
        is23x ? SideRow<Front, &S::resolution>(k[7], 200, Check::resolution23x, 0, 0, 0, Written::resolution23x)
              : SideRow<Front, &S::resolution>(k[7], 300, Check::resolution, 0, 0, 0, Written::resolution),
        SideRow<Front, &S::bottom>(k[8], 0, Check::range, 0, 2200, 0),
        SideRow<Front, &S::top>(k[9], 2200, Check::range, 0, 2200, 2200),
        SideRow<Front, &S::contrast>(k[10], 100, Check::range, 50, 150, 100),
    };
}

Row Crop() { return {"CROP_IMAGE Enable", 1, Check::nonZeroGives1, 0, 0, 0, BRM_INT(cropEnable), Written::plain}; }
std::vector<Row> Micr() {
    return {{"MICR Enable", 1, Check::nonZeroGives1, 0, 0, 0, BRM_INT(micrEnable), Written::plain},
            {"MICR Font", 1, Check::unsignedRange, 0, 2, 2, BRM_INT(micrFont), Written::plain},
            {"MICR Spaces", 2, Check::unsignedRange, 0, 2, 2, BRM_INT(micrSpaces), Written::plain}};
}
Row SaveSamples() {
    return {"MICR Save Samples", 0, Check::nonZeroGives1, 0, 0, 0, BRM_INT(micrSaveSamples), Written::none};
}
std::vector<Row> Printer() {
    return {{"PRINTER Enable", 0, Check::nonZeroGives1, 0, 0, 0, BRM_INT(printerEnable), Written::plain},
            {"PRINTER Intensity", 4, Check::atLeast, 0, 8, 4, BRM_INT(printerIntensity), Written::plain},
            {"PRINTER Density", 4, Check::atLeast, 0, 8, 4, BRM_INT(printerDensity), Written::plain},
            {"PRINTER Font 12dot", 0, Check::text, 0, 0, 0, nullptr, nullptr, Written::text}};
}
std::vector<Row> PrinterExtras() {
    return {{"PRINTER HostFont Offset", 2, Check::atLeast, 0, 10, 2, BRM_INT(printerHostFontOffset), Written::plain},
            {"PRINTER Economy Mode", 1, Check::above, 0, 5, 1, BRM_INT(printerEconomyMode), Written::plain}};
}
std::vector<Row> Rs232() {
    return {{"RS232 BaudeRate", 38400, Check::baudRate, 0, 0, 9600, BRM_INT(rs232Baud), Written::plain},
            {"RS232 Parity", 0, Check::range, 0, 2, 0, BRM_INT(rs232Parity), Written::plain},
            {"RS232 CharLen", 8, Check::oneOf, 7, 8, 8, BRM_INT(rs232CharLen), Written::plain},
            {"RS232 StopBits", 2, Check::oneOf, 1, 2, 1, BRM_INT(rs232StopBits), Written::plain}};
}
std::vector<Row> Feeding() {
    return {{"DOUBLE FEED Enable", 1, Check::above, 0, 2, 2, BRM_NARROW(doubleFeedMode, uint8_t), Written::plain},
            {"DOUBLE FEED Delay", 30, Check::above, 0, 1000, 1000, BRM_NARROW(doubleFeedDelay, uint16_t),
             Written::plain},
            {"Feed Solenoid Mode", 0, Check::raw, 0, 0, 0, BRM_NARROW(feedSolenoidMode, uint8_t), Written::plain}};
}
std::vector<Row> Franker() {
    return {{"FrankerMode", 0, Check::raw, 0, 0, 0, BRM_NARROW(frankerMode, uint8_t), Written::plain},
            {"FrankerSmartModeBadQtyAllowed", 0, Check::raw, 0, 0, 0, BRM_NARROW(frankerBadQtyAllowed, uint8_t),
             Written::plain}};
}
Row Special() { return {"SpecialMode", 0, Check::raw, 0, 0, 0, BRM_NARROW(specialMode, uint8_t), Written::plain}; }
Row Sorter() { return {"SORTER Enable", 0, Check::nonZeroGives1, 0, 0, 0, BRM_INT(sorterEnable), Written::plain}; }

const char* const kFrankerComment24x = "Mode:0=off,1=always. Margin & Length in units of 0.1mm.";
const char* const kFrankerComment1xx = "Mode:0=off,1=always,2=smart/MICR,3=ext";

template <class... Parts>
std::vector<Row> Join(Parts&&... parts) {
    std::vector<Row> out;
    auto add = [&out](auto&& part) {
        if constexpr (std::is_same_v<std::decay_t<decltype(part)>, Row>)
            out.push_back(part);
        else
            out.insert(out.end(), part.begin(), part.end());
    };
    (add(parts), ...);
    return out;
}

std::vector<Row> Build(Family family) {
    switch (family) {
    case Family::k1xx:
        return Join(Row{"SCAN Mode", 0, Check::above, 0, 3, 3, BRM_INT(scanMode), Written::plain}, Crop(),
                    SideRows<true>(family), SideRows<false>(family), Micr(),
                    Row{"MICR Gain (x0.01)", 100, Check::micrGain, 0, 0, 0, BRM_INT(micrGain), Written::plain},
                    Row{"MICR AGC", 0, Check::nonZeroGives1, 0, 0, 0, BRM_INT(micrAgc), Written::plain},
                    SaveSamples(), Printer(), Franker(),
                    Row{"KioskBackEndorseStepQty", 700, Check::raw, 0, 0, 0,
                        BRM_NARROW(kioskBackEndorseStepQty, uint16_t), Written::plain});
    case Family::k23x:
        return Join(Crop(), SideRows<true>(family), SideRows<false>(family), Micr(), SaveSamples(), Printer(), Rs232(),
                    Feeding(), Sorter());
    default:
        return Join(Crop(), SideRows<true>(family), SideRows<false>(family), Micr(), SaveSamples(), Printer(),
                    PrinterExtras(), Rs232(), Feeding(), Franker(), Special(), Sorter());
    }
}

const std::vector<Row>& Rows(Family family) {
    static const std::vector<Row> k24x = Build(Family::k24x);
    static const std::vector<Row> k1xx = Build(Family::k1xx);
    static const std::vector<Row> k23x = Build(Family::k23x);
    return family == Family::k1xx ? k1xx : family == Family::k23x ? k23x : k24x;
}

int Apply(const Row& r, int v) {
    switch (r.check) {
    case Check::nonZeroGives1:
        return v != 0 ? 1 : 0;
    case Check::range:
        return v >= r.lo && v <= r.hi ? v : r.other;
    case Check::above:
        return v > r.hi ? r.other : v;
    case Check::atLeast:
        return v >= r.hi ? r.other : v;
    case Check::unsignedRange:
        return unsigned(v) <= unsigned(r.hi) ? v : r.other;
    case Check::oneOf:
        return v == r.lo || v == r.hi ? v : r.other;
    case Check::grayLevels:
        return v == 256 ? 2 : v == 2 ? 0 : 1;
    case Check::resolution:
        return v == 100 || v == 200 ? v : 300;
    case Check::resolution23x:
        return v == 100 ? 100 : 200;
    case Check::baudRate:
        for (int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
            if (v == rate)
                return v;
        }
        return r.other;
    case Check::micrGain:
        if (unsigned(v) > 1000u)
            v = 1000;
        return v < 10 ? 10 : v;
    case Check::raw:
    case Check::text:
        return v;
    }
    return v;
}

// Settings derived after the reading: the 24x special modes, the colour codes of both sides (24x and
// 1xx) and the rear window, which follows the front (all three).
void Derive(Family family, DeviceSettings& s, const IniContext& context) {
    if (family == Family::k24x) {
        if (s.specialMode > context.specialScanLevel)
            s.specialMode = 0;
        if (s.specialMode == 2) {
            s.front.enable = 1;
            s.rear.enable = 0;
            if (s.front.color != 0 && s.front.color != 3 && s.front.color != 4) {
                s.front.color = 0;
                s.front.grayLevels = 2;
            } else if (s.front.grayLevels == 0) {
                s.front.grayLevels = 2;
            }
            s.front.resolution = 200;
            s.micrEnable = 0;
            s.frankerMode = 0;
        } else if (s.specialMode == 1) {
            s.front.resolution = 200;
        }
    }
    if (family != Family::k23x) {
        const int c = s.front.color;
        if (c >= 3 && c <= 5) {
            s.rear.color = 0;
            if ((context.operatingMode & 2u) == 0)
                s.front.color = 0;
        } else if (c >= 0 && c <= 2) {
            s.rear.color = c;
        }
    }
    s.rear.grayLevels = s.front.grayLevels;
    s.rear.resolution = s.front.resolution;
    s.rear.bottom = s.front.bottom;
    s.rear.top = s.front.top;
}

std::string Text(const Row& r, const DeviceSettings& s) {
    const int v = r.get(s);
    char digits[16];
    switch (r.written) {
    case Written::grayLevels:
        std::snprintf(digits, sizeof digits, "%d", v == 2 ? 256 : v == 0 ? 2 : 16);
        break;
    case Written::resolution:
        std::snprintf(digits, sizeof digits, "%d", v == 100 || v == 200 ? v : 300);
        break;
    case Written::resolution23x:
        std::snprintf(digits, sizeof digits, "%d", v == 100 ? 100 : 200);
        break;
    default:
        std::snprintf(digits, sizeof digits, "%d", v);
        break;
    }
    return digits;
}

void ReadRow(const Row& r, DeviceSettings& settings, CIniMem& ini) {
    if (r.check == Check::text) {
        ini.GetString(r.key, "", settings.printerFont, sizeof settings.printerFont);
        return;
    }
    r.set(settings, Apply(r, ini.GetInt(r.key, r.defaultValue)));
}

void WriteRow(const Row& r, const DeviceSettings& settings, const std::string& section, win::ProfileFile& file) {
    if (r.written == Written::none)
        return;
    if (r.written == Written::text) {
        const size_t length = strnlen(settings.printerFont, sizeof settings.printerFont);
        // The writer would cut a longer name into one that names another file.
        if (length > size_t(win::kProfileValueLimit))
            DoLog.Logf(CLog::kLevelInterface, "Warning: printer font name of %u characters not saved\n",
                       unsigned(length));
        else
            file.Write(section.c_str(), r.key, std::string(settings.printerFont, length).c_str());
        return;
    }
    file.Write(section.c_str(), r.key, Text(r, settings).c_str());
}

const char* const kPhotoOutEnable = "PHOTO OUT Enable";
const char* const kPhotoOutOffset = "PHOTO OUT Threshold Offset";
const char* const kPhotoOutTrip = "PHOTO OUT Trip Pixels";

// The 22x rows: those of the 23x with a colour code of 0 or 1 and no feed solenoid, the sorter
// last (the photo-out keys come before it).
std::vector<Row> Build22x() {
    std::vector<Row> front = SideRows<true>(Family::k23x), rear = SideRows<false>(Family::k23x);
    front[1].check = rear[1].check = Check::nonZeroGives1;
    std::vector<Row> feeding = Feeding();
    feeding.pop_back();
    return Join(Crop(), front, rear, Micr(), SaveSamples(), Printer(), Rs232(), feeding, Sorter());
}

const std::vector<Row>& Rows22x() {
    static const std::vector<Row> rows = Build22x();
    return rows;
}

} // namespace

int LoadFromIniMem(Family family, DeviceSettings& settings, CIniMem& ini, const IniContext& context) {
    for (const Row& r : Rows(family))
        ReadRow(r, settings, ini);
    Derive(family, settings, context);
    if (family == Family::k24x && context.printer != nullptr)
        context.printer->InitProprietaryFont(settings.printerFont, sizeof settings.printerFont);
    return 1;
}

int SaveToINIFile(Family family, const DeviceSettings& settings, const char* file, const char* section) {
    if (file == nullptr)
        return 0;
    const std::string name = section != nullptr ? section : "LQ200 CONFIG";
    // The keys go into the file's text, which then replaces the file at once.
    win::ProfileFile text(file);
    for (const Row& r : Rows(family)) {
        WriteRow(r, settings, name, text);
        if (r.written == Written::text && family == Family::k1xx)
            text.Write(name.c_str(), "FrankerComment", kFrankerComment1xx);
        if (family == Family::k24x && std::strcmp(r.key, "Feed Solenoid Mode") == 0)
            text.Write(name.c_str(), "FrankerComment", kFrankerComment24x);
    }
    text.Save();
    return 1;
}

int LoadFromIniMem22x(DeviceSettings& settings, PhotoOutSettings& photoOut, CIniMem& ini) {
    const std::vector<Row>& rows = Rows22x();
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        ReadRow(rows[i], settings, ini);
    photoOut.enable = ini.GetInt(kPhotoOutEnable, 1) != 0 ? 1 : 0;
    if (photoOut.enable == 0)
        photoOut.check = 0;
    const int offset = ini.GetInt(kPhotoOutOffset, 25);
    photoOut.thresholdOffset = offset >= 1 && offset <= 255 ? offset : 25;
    const int trip = ini.GetInt(kPhotoOutTrip, 125);
    photoOut.tripPixels = trip >= 1 && trip <= 1000 ? trip : 125;
    ReadRow(rows.back(), settings, ini);
    Derive(Family::k23x, settings, IniContext{});
    return 1;
}

int SaveToINIFile22x(const DeviceSettings& settings, const PhotoOutSettings& photoOut, const char* file,
                     const char* section) {
    if (file == nullptr)
        return 0;
    const std::string name = section != nullptr ? section : "LQ200 CONFIG";
    const std::vector<Row>& rows = Rows22x();
    win::ProfileFile text(file);
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        WriteRow(rows[i], settings, name, text);
    text.Write(name.c_str(), kPhotoOutOffset, std::to_string(photoOut.thresholdOffset).c_str());
    text.Write(name.c_str(), kPhotoOutTrip, std::to_string(photoOut.tripPixels).c_str());
    WriteRow(rows.back(), settings, name, text);
    text.Save();
    return 1;
}

void ConfigPrinter(Family family, PrinterConfig& record, int enable, unsigned intensity, unsigned density,
                   unsigned economy) {
    unsigned flags = record.flags;
    flags = (flags & ~1u) | (unsigned(enable) & 1u);
    flags = (flags & ~0x70u) | ((intensity & 7u) << 4);
    flags = (flags & ~0x0Eu) | ((density & 7u) << 1);
    if (family == Family::k24x)
        flags = (flags & ~0x380u) | ((economy & 7u) << 7);
    record.flags = family == Family::k1xx ? uint16_t(flags & 0xFFu) : uint16_t(flags);
    record.word1 = 0;
    record.word2 = 0;
}

void ConfigRs232(SerialConfig& record, unsigned baud, unsigned parity, unsigned length, unsigned stop) {
    record.baud = baud;
    record.parity = uint8_t(parity);
    record.charLength = uint8_t(length);
    record.stopBits = uint8_t(stop);
}

} // namespace brm::host
