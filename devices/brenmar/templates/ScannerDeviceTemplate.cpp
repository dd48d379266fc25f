// The first-generation template: the parts both first-generation models share.

#include "ScannerDeviceTemplate.h"

#include "BrmLog.h"
#include "CheckedFile.h"
#include "Clock.h"
#include "host/Events.h"
#include "host/MicrCodeline.h"
#include "HostFields.h"
#include "PrinterString.h"
#include "TemplateCore.h"
#include "HostLinks.h"
#include "WinServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using brm::CLog;
using brm::DoLog;
using brm::host::Get16;
using brm::host::Get32;
using brm::host::Put16;
using brm::host::Put32;

namespace brm::first {

uint8_t Swapbyte(uint8_t value) {
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if ((value >> i) & 1)
            out = uint8_t(out | (0x80 >> i));
    return out;
}

uint8_t AdcOffsetCode(int value) {
    const int sum = int(std::clamp<int64_t>(int64_t(value) + 31, 0, 62));
    return uint8_t(sum >= 31 ? sum - 31 : 63 - sum);
}

int AdcOffsetValue(uint8_t code) {
    return code < 32 ? int(code) : 32 - int(code);
}

namespace {

// Big-endian fields of a vector payload.
void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

unsigned Header(uint8_t* vec, int id, unsigned payload) {
    vec[0] = uint8_t(id);
    vec[1] = 0;
    PutBe16(vec + 2, uint16_t(payload));
    return payload + 4;
}

// A received payload: each field is taken only while the length covers it.
struct Payload {
    const uint8_t* p;
    unsigned length;
    bool Has(unsigned offset, unsigned width) const { return offset + width <= length; }
    void To16(unsigned offset, uint8_t* record, unsigned at) const {
        if (Has(offset, 2))
            Put16(record, at, Be16(p + offset));
    }
    void To32(unsigned offset, uint8_t* record, unsigned at) const {
        if (Has(offset, 4))
            Put32(record, at, Be32(p + offset));
    }
    void Raw(uint8_t* record, unsigned size) const { std::memcpy(record, p, std::min(length, size)); }
};

// ---- Ini section -----------------------------------------------------------------------------------

int GrayCode(int v) { return v == 256 ? 2 : v == 2 ? 0 : 1; }
int GrayLevels(int code) { return code == 2 ? 256 : code == 0 ? 2 : 16; }
int Resolution(int v) { return v == 100 ? 100 : 200; }
int Range(int v, int lo, int hi, int other) { return v >= lo && v <= hi ? v : other; }

struct SideKeys {
    const char* prefix;
};

std::string Key(const char* prefix, const char* name) { return std::string(prefix) + " " + name; }

void LoadSide(ImageSide& s, CIniMem& ini, const char* p) {
    s.enable = ini.GetInt(Key(p, "Enable").c_str(), 1) != 0 ? 1 : 0;
    s.color = ini.GetInt(Key(p, "Color").c_str(), 0) != 0 ? 1 : 0;
    s.red = Range(ini.GetInt(Key(p, "RED Intensity").c_str(), 100), 0, 100, 100);
    s.green = Range(ini.GetInt(Key(p, "GREEN Intensity").c_str(), 100), 0, 100, 100);
    s.blue = Range(ini.GetInt(Key(p, "BLU Intensity").c_str(), 100), 0, 100, 100);
    s.grayLevels = GrayCode(ini.GetInt(Key(p, "GrayLevels").c_str(), 256));
    s.bwThreshold = Range(ini.GetInt(Key(p, "BW Threshold").c_str(), 8), 0, 15, 8);
    s.resolution = Resolution(ini.GetInt(Key(p, "Resolution").c_str(), 200));
    s.bottom = Range(ini.GetInt(Key(p, "Bottom").c_str(), 0), 0, 2200, 0);
    s.top = Range(ini.GetInt(Key(p, "Top").c_str(), 2200), 0, 2200, 2200);
    s.contrast = Range(ini.GetInt(Key(p, "Contrast").c_str(), 100), 50, 150, 100);
    s.scanStart = int16_t(ini.GetInt(Key(p, "Scan IniPos").c_str(), 0));
    s.scanEnd = int16_t(ini.GetInt(Key(p, "Scan EndPos").c_str(), 0));
}

void LoadAuxSide(ImageSide& s, const ImageSide& main, CIniMem& ini, const char* p) {
    s.enable = ini.GetInt(Key(p, "Enable").c_str(), 1) != 0 ? 1 : 0;
    s.color = main.color;
    s.red = main.red;
    s.green = main.green;
    s.blue = main.blue;
    s.grayLevels = GrayCode(ini.GetInt(Key(p, "GrayLevels").c_str(), 256));
    s.bwThreshold = main.bwThreshold;
    s.resolution = Resolution(ini.GetInt(Key(p, "Resolution").c_str(), 200));
    s.bottom = Range(ini.GetInt(Key(p, "Bottom").c_str(), 0), 0, 2200, 0);
    s.top = Range(ini.GetInt(Key(p, "Top").c_str(), 2200), 0, 2200, 2200);
    s.contrast = Range(ini.GetInt(Key(p, "Contrast").c_str(), 100), 50, 200, 100);
    s.scanStart = int16_t(ini.GetInt(Key(p, "Scan IniPos").c_str(), 0));
    s.scanEnd = int16_t(ini.GetInt(Key(p, "Scan EndPos").c_str(), 0));
}

// The window and resolution follow the front channel.
void FollowFront(ImageSide& s, const ImageSide& front) {
    s.grayLevels = front.grayLevels;
    s.resolution = front.resolution;
    s.bottom = front.bottom;
    s.top = front.top;
    s.scanStart = front.scanStart;
    s.scanEnd = front.scanEnd;
}

// The keys go into the file's text, which then replaces the file at once.
struct Writer {
    const std::string& section;
    win::ProfileFile& file;
    void Int(const std::string& key, int v) const {
        file.Write(section.c_str(), key.c_str(), std::to_string(v).c_str());
    }
};

void SaveSide(const Writer& w, const ImageSide& s, const char* p) {
    w.Int(Key(p, "Enable"), s.enable);
    w.Int(Key(p, "Color"), s.color);
    w.Int(Key(p, "RED Intensity"), s.red);
    w.Int(Key(p, "GREEN Intensity"), s.green);
    w.Int(Key(p, "BLU Intensity"), s.blue);
    w.Int(Key(p, "GrayLevels"), GrayLevels(s.grayLevels));
    w.Int(Key(p, "BW Threshold"), s.bwThreshold);
    w.Int(Key(p, "Resolution"), Resolution(s.resolution));
    w.Int(Key(p, "Bottom"), s.bottom);
    w.Int(Key(p, "Top"), s.top);
    w.Int(Key(p, "Contrast"), s.contrast);
    w.Int(Key(p, "Scan IniPos"), s.scanStart);
    w.Int(Key(p, "Scan EndPos"), s.scanEnd);
}

} // namespace

int LoadSettings(Settings& s, CIniMem& ini) {
    s.cropEnable = ini.GetInt("CROP_IMAGE Enable", 1) != 0 ? 1 : 0;
    LoadSide(s.front, ini, "FRONT_IMG");
    LoadSide(s.rear, ini, "REAR_IMG");
    s.micrEnable = ini.GetInt("MICR Enable", 1) != 0 ? 1 : 0;
    const int font = ini.GetInt("MICR Font", 1), spaces = ini.GetInt("MICR Spaces", 2);
    s.micrFont = unsigned(font) <= 2u ? font : 2;
    s.micrSpaces = unsigned(spaces) <= 2u ? spaces : 2;
    s.micrSaveSamples = ini.GetInt("MICR Save Samples", 0) != 0 ? 1 : 0;
    s.printerEnable = ini.GetInt("PRINTER Enable", 0) != 0 ? 1 : 0;
    const int intensity = ini.GetInt("PRINTER Intensity", 4), density = ini.GetInt("PRINTER Density", 4);
    s.printerIntensity = intensity >= 8 ? 4 : intensity;
    s.printerDensity = density >= 8 ? 4 : density;
    ini.GetString("PRINTER Font 12dot", "", s.printerFont, sizeof s.printerFont);
    s.printerFont[sizeof s.printerFont - 1] = 0;
    const int baud = ini.GetInt("RS232 BaudeRate", 38400);
    s.rs232Baud = 38400;
    for (int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        if (baud == rate)
            s.rs232Baud = baud;
    s.rs232Parity = Range(ini.GetInt("RS232 Parity", 0), 0, 2, 0);
    const int length = ini.GetInt("RS232 CharLen", 8), stop = ini.GetInt("RS232 StopBits", 2);
    s.rs232CharLen = length == 7 || length == 8 ? length : 8;
    s.rs232StopBits = stop == 1 || stop == 2 ? stop : 2;
    LoadAuxSide(s.auxFront, s.front, ini, "AUXFRONT_IMG");
    LoadAuxSide(s.auxRear, s.rear, ini, "AUXREAR_IMG");
    FollowFront(s.rear, s.front);
    FollowFront(s.auxFront, s.front);
    FollowFront(s.auxRear, s.front);
    return 1;
}

int SaveSettings(const Settings& s, const char* file, const char* section) {
    if (file == nullptr)
        return 0;
    const std::string name = section != nullptr ? section : "LQ200 CONFIG";
    win::ProfileFile text(file);
    const Writer w{name, text};
    w.Int("CROP_IMAGE Enable", s.cropEnable);
    SaveSide(w, s.front, "FRONT_IMG");
    SaveSide(w, s.rear, "REAR_IMG");
    w.Int("MICR Enable", s.micrEnable);
    w.Int("MICR Font", s.micrFont);
    w.Int("MICR Spaces", s.micrSpaces);
    w.Int("PRINTER Enable", s.printerEnable);
    w.Int("PRINTER Intensity", s.printerIntensity);
    w.Int("PRINTER Density", s.printerDensity);
    const size_t length = strnlen(s.printerFont, sizeof s.printerFont);
    // The writer would cut a longer name into one that names another file.
    if (length > size_t(win::kProfileValueLimit))
        DoLog.Logf(CLog::kLevelInterface, "Warning: printer font name of %u characters not saved\n",
                   unsigned(length));
    else
        text.Write(name.c_str(), "PRINTER Font 12dot", std::string(s.printerFont, length).c_str());
    w.Int("RS232 BaudeRate", s.rs232Baud);
    w.Int("RS232 Parity", s.rs232Parity);
    w.Int("RS232 CharLen", s.rs232CharLen);
    w.Int("RS232 StopBits", s.rs232StopBits);
    w.Int("AUXFRONT_IMG Enable", s.auxFront.enable);
    w.Int("AUXFRONT_IMG Contrast", s.auxFront.contrast);
    w.Int("AUXREAR_IMG Enable", s.auxRear.enable);
    w.Int("AUXREAR_IMG Contrast", s.auxRear.contrast);
    text.Save();
    return 1;
}

} // namespace brm::first

namespace fg = brm::first;

// ---- Construction ----------------------------------------------------------------------------------

ScannerDeviceTemplate::ScannerDeviceTemplate() {
    micr.MICRSamplesDef(2, 0, 0, 0, 0, 0, 0.13);
    samples_ = new (std::nothrow) uint16_t[32768]();
}

ScannerDeviceTemplate::~ScannerDeviceTemplate() {
    delete[] samples_;
}

unsigned ScannerDeviceTemplate::StatusWord(unsigned word) const {
    return Get16(records.status.data(), 2 * word);
}

// ---- Descriptor vectors ----------------------------------------------------------------------------

uint8_t* ScannerDeviceTemplate::ModelRecord(int, unsigned*) {
    return nullptr;
}

unsigned ScannerDeviceTemplate::StructToVect(int id, unsigned char* vec) {
    if (vec == nullptr)
        return 0;
    uint8_t* p = vec + 4;
    fg::Records& r = records;
    switch (id) {
    case 0x22:
        p[0] = fg::Swapbyte(r.printer2[0]);
        p[1] = fg::Swapbyte(r.printer2[1]);
        fg::PutBe32(p + 2, Get32(r.printer2.data(), 4));
        fg::PutBe32(p + 6, Get32(r.printer2.data(), 8));
        return fg::Header(vec, id, 10);
    case 0x23: {
        const unsigned flags = Get16(r.printer.data(), 0);
        p[0] = uint8_t((flags & 1) << 7 | ((flags >> 1) & 7) << 4 | ((flags >> 4) & 7) << 1);
        p[1] = 0;
        fg::PutBe32(p + 2, Get32(r.printer.data(), 4));
        fg::PutBe32(p + 6, Get32(r.printer.data(), 8));
        return fg::Header(vec, id, 10);
    }
    case 0x24:
        fg::PutBe32(p, Get32(r.serial.data(), 0));
        for (unsigned i = 0; i < 3; ++i)
            fg::PutBe16(p + 4 + 2 * i, Get16(r.serial.data(), 4 + 2 * i));
        return fg::Header(vec, id, 10);
    case 0x40:
    case 0x41: {
        const uint8_t* s = r.sensor[id - 0x40].data();
        const unsigned word = Get16(s, fg::sn::kWord);
        fg::PutBe16(p, Get16(s, 0));
        p[2] = uint8_t((word & 7) << 5 | ((word >> 3) & 1) << 4);
        p[3] = 0;
        for (unsigned at = 4; at < 14; at += 2)
            fg::PutBe16(p + at, Get16(s, at));
        return fg::Header(vec, id, 14);
    }
    case 0x42:
    case 0x43:
        std::memcpy(p, r.adc[id - 0x42].data(), 10);
        return fg::Header(vec, id, 10);
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47:
        std::memcpy(p, r.profile[id - 0x44].data(), fg::kProfileBytes);
        return fg::Header(vec, id, fg::kProfileBytes);
    case 0x48:
        fg::PutBe16(p, Get16(r.motorRamp.data(), 0));
        fg::PutBe32(p + 2, Get32(r.motorRamp.data(), 4));
        for (unsigned i = 0; i < 64; ++i)
            fg::PutBe16(p + 6 + 2 * i, Get16(r.motorRamp.data(), 8 + 2 * i));
        return fg::Header(vec, id, 134);
    case 0x49:
    case 0x4A:
    case 0x4B: {
        const uint8_t* rec = id == 0x49 ? r.path.data() : id == 0x4A ? r.micrHead.data() : r.printerHead.data();
        const unsigned words = id == 0x4B ? 8 : 2;
        for (unsigned i = 0; i < words; ++i)
            fg::PutBe16(p + 2 * i, Get16(rec, 2 * i));
        return fg::Header(vec, id, 2 * words);
    }
    default:
        return 0;
    }
}

int ScannerDeviceTemplate::VectToStruct(int id, const unsigned char* vec, unsigned size) {
    if (vec == nullptr || size < 4)
        return 0;
    const fg::Payload in{vec + 4, std::min<unsigned>(fg::Be16(vec + 2), size - 4)};
    fg::Records& r = records;
    switch (id) {
    case 0x01:
    case 0x62:
        return 1;
    case 0x02:
        for (unsigned k = 0; k < 6; ++k)
            if (in.Has(k, 1))
                r.status[k] = fg::Swapbyte(in.p[k]);
        for (unsigned at = 6; at < 22; at += 2)
            in.To16(at, r.status.data(), at);
        return 1;
    case 0x22:
        for (unsigned k = 0; k < 2; ++k)
            if (in.Has(k, 1))
                r.printer2[k] = fg::Swapbyte(in.p[k]);
        in.To32(2, r.printer2.data(), 4);
        in.To32(6, r.printer2.data(), 8);
        return 1;
    case 0x23:
        for (unsigned k = 0; k < 2; ++k)
            if (in.Has(k, 1))
                r.printer[k] = fg::Swapbyte(in.p[k]);
        in.To32(2, r.printer.data(), 4);
        in.To32(6, r.printer.data(), 8);
        return 1;
    case 0x24:
        in.To32(0, r.serial.data(), 0);
        for (unsigned at = 4; at < 10; at += 2)
            in.To16(at, r.serial.data(), at);
        return 1;
    case 0x40:
    case 0x41: {
        uint8_t* s = r.sensor[id - 0x40].data();
        in.To16(0, s, 0);
        if (in.Has(2, 1))
            Put16(s, fg::sn::kWord, uint16_t(((in.p[2] >> 5) & 7) | (((in.p[2] >> 4) & 1) << 3)));
        for (unsigned at = 4; at < 14; at += 2)
            in.To16(at, s, at);
        return 1;
    }
    case 0x42:
    case 0x43:
        in.Raw(r.adc[id - 0x42].data(), 10);
        return 1;
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47:
        in.Raw(r.profile[id - 0x44].data(), fg::kProfileBytes);
        return 1;
    case 0x48:
        in.To16(0, r.motorRamp.data(), 0);
        in.To32(2, r.motorRamp.data(), 4);
        for (unsigned i = 0; i < 32 && in.Has(6 + 4 * i, 4); ++i) {
            in.To16(6 + 4 * i, r.motorRamp.data(), 8 + 4 * i);
            in.To16(8 + 4 * i, r.motorRamp.data(), 10 + 4 * i);
        }
        return 1;
    case 0x49:
    case 0x4A:
    case 0x4B: {
        uint8_t* rec = id == 0x49 ? r.path.data() : id == 0x4A ? r.micrHead.data() : r.printerHead.data();
        const unsigned words = id == 0x4B ? 8 : 2;
        for (unsigned i = 0; i < words; ++i)
            in.To16(2 * i, rec, 2 * i);
        return 1;
    }
    default:
        return 0;
    }
}

// ---- Transfers over the command set ---------------------------------------------------------------

int ScannerDeviceTemplate::SendData(unsigned id, unsigned char* vec, unsigned length) {
    return commands != nullptr ? commands->SendData(id, vec, length) : 0;
}

int ScannerDeviceTemplate::SendDataFast(char* data, unsigned length) {
    return commands != nullptr ? commands->SendDataFast(data, length) : 0;
}

int ScannerDeviceTemplate::ReadData(unsigned id, char* buffer, unsigned length, unsigned* received) {
    return commands != nullptr ? commands->ReadData(id, buffer, length, received) : 0;
}

int ScannerDeviceTemplate::SendDirect(char* data, unsigned length) {
    return commands != nullptr ? commands->SendDirect(data, length) : 0;
}

int ScannerDeviceTemplate::ScannerRs232Send(unsigned char* data, unsigned length) {
    if (length == 0)
        return 1;
    return commands != nullptr ? commands->SendToRs232(data, length) : 0;
}

int ScannerDeviceTemplate::ReadMicrSamples(unsigned char* buffer, unsigned bytes, unsigned* received) {
    return commands != nullptr ? commands->ReadMicrSamples(buffer, bytes, received) : 0;
}

int ScannerDeviceTemplate::ScannerPermanentMechConfig(int save) {
    return commands != nullptr ? commands->ScannerPermanentMechConfig(save) : 0;
}

int ScannerDeviceTemplate::DescriptorVector(int id, unsigned char* vec) {
    if (id > 0x5F)
        return 0;
    const unsigned length = StructToVect(id, vec);
    return length == 0 ? -1 : int(length);
}

int ScannerDeviceTemplate::UpdateDescriptor(int id) {
    std::vector<unsigned char> vec(fg::kSendCapacity, 0);
    const int length = DescriptorVector(id, vec.data());
    if (length < 0)
        return 0;
    return SendData(unsigned(id), vec.data(), unsigned(length));
}

int ScannerDeviceTemplate::UpdateDescriptorFast(int id) {
    std::vector<unsigned char> data(fg::kSendCapacity + 4, 0);
    const unsigned length = StructToVect(id, data.data() + 4);
    if (length == 0)
        return 0;
    fg::Header(data.data(), id, length);
    return SendDataFast(reinterpret_cast<char*>(data.data()), length + 4);
}

int ScannerDeviceTemplate::GetDescriptor(int id) {
    std::vector<unsigned char> buffer(fg::kReceiveCapacity, 0);
    unsigned got = 0;
    if (ReadData(unsigned(id), reinterpret_cast<char*>(buffer.data()), fg::kReceiveCapacity, &got) == 0 || got == 0)
        return 0;
    return VectToStruct(id, buffer.data(), std::min(got, fg::kReceiveCapacity));
}

int ScannerDeviceTemplate::GetDescriptorToDest(int id, unsigned char* dest, unsigned size, unsigned* length) {
    if (length != nullptr)
        *length = 0;
    if (size > fg::kReceiveCapacity)
        return 0;
    std::vector<unsigned char> buffer(size_t(size) + 4, 0);
    unsigned got = 0;
    if (ReadData(unsigned(id), reinterpret_cast<char*>(buffer.data()), size + 4, &got) == 0 || got < 4)
        return 0;
    got = std::min(got, size + 4);
    const unsigned payload = got - 4;
    if (dest == nullptr && payload != 0)
        return 0;
    if (payload != 0)
        std::memcpy(dest, buffer.data() + 4, payload);
    if (length != nullptr)
        *length = payload;
    return VectToStruct(id, buffer.data(), got);
}

int ScannerDeviceTemplate::UpdateScannerConfig() {
    int result = 1;
    for (int id : {0x20, 0x25, 0x21, 0x26, 0x22, 0x23, 0x24})
        if (UpdateDescriptor(id) == 0)
            result = 0;
    return result;
}

// ---- Status ----------------------------------------------------------------------------------------

int ScannerDeviceTemplate::ReadStatus() {
    records.status.fill(0);
    std::array<uint8_t, 22> previous;
    previous.fill(0xFF);
    bool any = false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (GetDescriptor(2) == 0)
            continue;
        any = true;
        bool same = true;
        for (unsigned w : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 10u})
            same = same && std::memcmp(&records.status[2 * w], &previous[2 * w], 2) == 0;
        if (same)
            break;
        previous = records.status;
    }
    return any ? 1 : 0;
}

int ScannerDeviceTemplate::NotifyStatusChanged() {
    return brm::host::RaiseEvent(*this, "Status Chg\n", 0, 2);
}

int ScannerDeviceTemplate::ScannerStatusChanged() {
    if (configured != 0) {
        if (MicrWaiting())
            GetMicr();
        if ((StatusWord(3) & 4) != 0)
            GetImages();
    }
    return NotifyStatusChanged();
}

int ScannerDeviceTemplate::Poll() {
    if (ReadStatus() == 0)
        return 0;
    const unsigned waiting = StatusWord(10);
    if (waiting != 0)
        GetRs232Data(waiting);
    bool same = waiting == 0;
    for (unsigned w : {0u, 1u, 3u, 8u})
        same = same && std::memcmp(&records.status[2 * w], &lastStatus[2 * w], 2) == 0;
    if (same)
        return 1;
    lastStatus = records.status;
    ScannerStatusChanged();
    return 1;
}

int ScannerDeviceTemplate::GetStatus(unsigned* status, unsigned* errors) {
    if (status != nullptr)
        *status = 0;
    if (errors != nullptr)
        *errors = 0;
    if (ReadStatus() == 0)
        return 0;
    const unsigned waiting = StatusWord(10);
    if (waiting != 0 && GetRs232Data(waiting) == 0)
        return 0;
    StatusFlags(status, errors);
    return 1;
}

void ScannerDeviceTemplate::StatusFlags(unsigned* status, unsigned* errors) const {
    unsigned s = StatusWord(0) | 0x80000000u;
    const unsigned e = StatusWord(1);
    if (!rs232.Empty())
        s |= 0x00800000u;
    const bool imagesReadable = (StatusWord(3) & 4) != 0;
    if (eventsEnabled != 0) {
        if (micrReady != 0)
            s |= 0x00100000u;
        if (frontImageReady != 0 && imagesComplete != 0)
            s |= 0x00200000u;
        if (rearImageReady != 0 && imagesComplete != 0)
            s |= 0x00400000u;
    } else {
        if (micrReady != 0 || StatusWord(8) == 2)
            s |= 0x00100000u;
        if ((frontImageReady != 0 && imagesComplete != 0) || (settings.front.enable != 0 && imagesReadable))
            s |= 0x00200000u;
        if ((rearImageReady != 0 && imagesComplete != 0) || (settings.rear.enable != 0 && imagesReadable))
            s |= 0x00400000u;
    }
    if (status != nullptr)
        *status = s;
    if (errors != nullptr)
        *errors = e;
}

int ScannerDeviceTemplate::ConnectionMade(int enabled) {
    return brm::tpl::ResetConnection(*this, enabled);
}

int ScannerDeviceTemplate::CheckForCmdOnPoll() {
    while (imageReadRequested != 0) {
        RdImgCmdSetup();
        GetImages();
    }
    return 1;
}

// ---- Feeding ---------------------------------------------------------------------------------------

std::array<unsigned char, 6> ScannerDeviceTemplate::ScanRecord(int enable) {
    return {1, uint8_t(enable), 0, 0, 0, 0};
}

std::array<unsigned char, 6> ScannerDeviceTemplate::PartialScanRecord(int enable, unsigned parts) {
    return {4, uint8_t(enable), uint8_t(parts), 0, 0, 0};
}

int ScannerDeviceTemplate::FeedCommand(int enable, const std::array<unsigned char, 6>& record) {
    // A document that is not to be cropped counts as cropped at once.
    cropDone = settings.cropEnable != 0 ? 0 : 1;
    frontImageReady = rearImageReady = micrReady = 0;
    frontImageRequested = rearImageRequested = 0;
    const int result = enable != 0 ? ScannerConfig() : 1;
    if (result == 0 || commands == nullptr)
        return 0;
    std::array<unsigned char, 6> copy = record;
    return commands->SendCommand(copy.data());
}

int ScannerDeviceTemplate::EnableScan(int enable) {
    if (configured == 0)
        enable = 0;
    return FeedCommand(enable, ScanRecord(enable));
}

int ScannerDeviceTemplate::EnablePartialScan(int enable, unsigned parts) {
    if (configured == 0)
        enable = 0;
    if (enable != 0) {
        settings.micrEnable = (parts & 0x02) != 0 ? 1 : 0;
        settings.printerEnable = (parts & 0x04) != 0 ? 1 : 0;
        settings.front.enable = (parts & 0x08) != 0 ? 1 : 0;
        settings.rear.enable = (parts & 0x10) != 0 ? 1 : 0;
    }
    return FeedCommand(enable, PartialScanRecord(enable, parts));
}

int ScannerDeviceTemplate::EjectDocument() {
    unsigned char record[6] = {2};
    return commands != nullptr ? commands->SendCommand(record) : 0;
}

int ScannerDeviceTemplate::ClearPowerOnFlag() {
    unsigned char record[6] = {3};
    return commands != nullptr ? commands->SendCommand(record) : 0;
}

int ScannerDeviceTemplate::ClearErrors() {
    return EnableScan(0);
}

// ---- MICR ------------------------------------------------------------------------------------------

int ScannerDeviceTemplate::GetMicrRaw() {
    DoLog.Logf(CLog::kLevelProgress, "Start ReadMicr\n");
    const unsigned bytes = fg::MicrBytes(StatusWord(9));
    if (samples_ == nullptr)
        return 0;
    // Samples a short read leaves out are zero, not the last document's.
    std::memset(samples_, 0, bytes);
    unsigned received = 0;
    const int result = ReadMicrSamples(reinterpret_cast<unsigned char*>(samples_), bytes, &received);
    if (micrSaveSamples != 0)
        brm::tpl::DumpSamples("Lq2MICRSamples.dat", samples_, bytes);
    NotifyMicrSamplesReady(samples_, bytes);
    return result;
}

int ScannerDeviceTemplate::GetMicr() {
    const unsigned bytes = fg::MicrBytes(StatusWord(9));
    const int result = GetMicrRaw();
    // Nothing decoded leaves the document without a code line, not with the last document's.
    codeline_ = nullptr;
    if (settings.micrEnable != 0 && bytes != 0) {
        codeline_ =
            brm::host::DecodeCodeline(micr, result, samples_, bytes, settings.micrFont, settings.micrSpaces,
                                      codelineCopy_);
        micrReady = 1;
        NotifyMicrReady();
    }
    DoLog.Logf(CLog::kLevelProgress, "End ReadMicr\n");
    return result;
}

int ScannerDeviceTemplate::NotifyMicrSamplesReady(uint16_t* buffer, unsigned bytes) {
    return brm::tpl::NotifySamples(*this, buffer, bytes);
}

int ScannerDeviceTemplate::NotifyMicrReady() {
    return brm::host::RaiseEvent(*this, "Micr Rdy", 1, 3, reinterpret_cast<uint64_t>(codeline_));
}

bool ScannerDeviceTemplate::MicrWaiting() const {
    return StatusWord(8) == 2;
}

char* ScannerDeviceTemplate::GetCodelinePtr() {
    return brm::host::MicrOnRequest(*this, [this] { return GetMicr(); }, [this] { return codeline_; });
}

void* ScannerDeviceTemplate::GetMICRPtr() {
    return brm::host::MicrOnRequest(*this, [this] { return GetMicrRaw(); }, [this] { return &sampleRecord; });
}

// ---- Ini section and configuration records ---------------------------------------------------------

int ScannerDeviceTemplate::SetConfigFromIniMem(brm::CIniMem& ini) {
    return brm::tpl::ConfigFromIniSteps(*this, ini);
}

int ScannerDeviceTemplate::CommitScannerConfig() {
    if (UpdateScannerConfig() == 0)
        return 0;
    ImgSetup(0);
    ImgSetup(1);
    return 1;
}

int ScannerDeviceTemplate::LoadFromIniMem(brm::CIniMem& ini) {
    const int result = fg::LoadSettings(settings, ini);
    micrSaveSamples = settings.micrSaveSamples;
    return result;
}

int ScannerDeviceTemplate::SaveToINIFile(char* file, char* section) {
    return fg::SaveSettings(settings, file, section);
}

int ScannerDeviceTemplate::ConfigPrinter(int enable, unsigned intensity, unsigned density) {
    unsigned flags = Get16(records.printer.data(), 0);
    flags = (flags & ~1u) | (unsigned(enable) & 1u);
    flags = (flags & ~0x70u) | ((intensity & 7u) << 4);
    flags = (flags & ~0x0Eu) | ((density & 7u) << 1);
    Put16(records.printer.data(), 0, uint16_t(flags));
    Put32(records.printer.data(), 4, 0);
    Put32(records.printer.data(), 8, 0);
    return 1;
}

int ScannerDeviceTemplate::ConfigRs232(unsigned baud, unsigned parity, unsigned length, unsigned stop) {
    Put32(records.serial.data(), 0, baud);
    Put16(records.serial.data(), 4, uint16_t(parity));
    Put16(records.serial.data(), 6, uint16_t(length));
    Put16(records.serial.data(), 8, uint16_t(stop));
    return 1;
}

int ScannerDeviceTemplate::ConfigImage(unsigned side, int auxiliary, unsigned resolution, int modeBits,
                                       unsigned contrast, unsigned greyCode, unsigned threshold, int bottom, int top,
                                       short scanStart, short scanEnd) {
    const uint8_t* sensor = records.sensor[side].data();
    const int64_t R = Get16(sensor, fg::sn::kResolution), P = Get16(sensor, fg::sn::kValid);
    auto pixels = [R](int64_t d) { return d * R / 254; };
    int64_t first = bottom == 0 ? 0 : bottom > 0 ? pixels(bottom) : P - pixels(-int64_t(bottom));
    first &= ~int64_t(1);
    if (first >= P || first < 0)
        first = 0;
    int64_t end = top == 0 ? P : top > 0 ? pixels(top) : P - pixels(-int64_t(top));
    if ((end & 1) != 0)
        ++end;
    if (end <= first || end > P)
        end = P;
    const unsigned index = side == 0 ? (auxiliary != 0 ? fg::kAuxFront : fg::kFront)
                                     : (auxiliary != 0 ? fg::kAuxRear : fg::kRear);
    uint8_t* e = records.channel[index].data();
    unsigned mode = Get16(e, fg::ch::kMode);
    mode = (mode & ~0x0Eu) | ((greyCode & 7u) << 1);
    mode = (mode & ~0x300u) | ((unsigned(modeBits) & 3u) << 8);
    mode = (mode & ~0xF0u) | ((threshold & 15u) << 4);
    Put16(e, fg::ch::kMode, uint16_t(mode));
    Put16(e, fg::ch::kResolution, uint16_t(resolution));
    Put16(e, fg::ch::kResolution2, 200);
    Put32(e, fg::ch::kWord1, 0);
    Put32(e, fg::ch::kWord2, 0);
    Put32(e, fg::ch::kFirstPixel, uint32_t(first));
    Put32(e, fg::ch::kEndPixel, uint32_t(end));
    Put16(e, fg::ch::kContrast, uint16_t(contrast));
    Put16(e, fg::ch::kScanStart, uint16_t(side == 0 ? scanStart : 0));
    Put16(e, fg::ch::kScanEnd, uint16_t(side == 0 ? scanEnd : 0));
    return 1;
}

int ScannerDeviceTemplate::ConfigFrontImage(int auxiliary, unsigned resolution, int modeBits, unsigned contrast,
                                            unsigned greyCode, unsigned threshold, int bottom, int top,
                                            short scanStart, short scanEnd) {
    return ConfigImage(0, auxiliary, resolution, modeBits, contrast, greyCode, threshold, bottom, top, scanStart,
                       scanEnd);
}

int ScannerDeviceTemplate::ConfigRearImage(int auxiliary, unsigned resolution, int modeBits, unsigned contrast,
                                           unsigned greyCode, unsigned threshold, int bottom, int top,
                                           short scanStart, short scanEnd) {
    return ConfigImage(1, auxiliary, resolution, modeBits, contrast, greyCode, threshold, bottom, top, scanStart,
                       scanEnd);
}

int ScannerDeviceTemplate::SetLight(unsigned side, unsigned red, unsigned green, unsigned blue) {
    uint8_t* e = records.channel[side == 0 ? fg::kFront : fg::kRear].data() + fg::ch::kLight;
    e[0] = uint8_t(red);
    e[1] = uint8_t(green);
    e[2] = uint8_t(blue);
    return 1;
}

void ScannerDeviceTemplate::ConfigureChannels(unsigned greyValue, bool light) {
    const fg::Settings& s = settings;
    auto side = [&](unsigned which, const fg::ImageSide& main, const fg::ImageSide& aux) {
        if (light) {
            unsigned r = 0, g = 0, b = 0;
            brm::tpl::SettingsLightPercentages(main.red, main.green, main.blue, &r, &g, &b);
            SetLight(which, r, g, b);
        }
        for (int auxiliary = 0; auxiliary < 2; ++auxiliary) {
            const fg::ImageSide& c = auxiliary != 0 ? aux : main;
            ConfigImage(which, auxiliary, unsigned(c.resolution), 0, unsigned(c.contrast), greyValue,
                        unsigned(c.bwThreshold), c.bottom, c.top, c.scanStart, c.scanEnd);
        }
    };
    side(0, s.front, s.auxFront);
    side(1, s.rear, s.auxRear);
    ConfigPrinter(s.printerEnable, unsigned(s.printerIntensity), unsigned(s.printerDensity));
    ConfigRs232(unsigned(s.rs232Baud), unsigned(s.rs232Parity), unsigned(s.rs232CharLen), unsigned(s.rs232StopBits));
}

// ---- Configuration data blocks ---------------------------------------------------------------------

uint8_t* ScannerDeviceTemplate::CfgRecord(int id, unsigned* size, bool model) {
    fg::Records& r = records;
    if (id >= 0x44 && id <= 0x47) {
        *size = fg::kProfileBytes;
        return r.profile[id - 0x44].data();
    }
    if (id == 0x40 || id == 0x41) {
        *size = 14;
        return r.sensor[id - 0x40].data();
    }
    if (id == 0x42 || id == 0x43) {
        *size = 10;
        return r.adc[id - 0x42].data();
    }
    for (unsigned c = 0; c < 4; ++c)
        if (id == fg::kChannelId[c]) {
            *size = 36;
            return r.channel[c].data();
        }
    return model ? ModelRecord(id, size) : nullptr;
}

int ScannerDeviceTemplate::ReadDescriptorInto(int id, unsigned char* dest, unsigned length, unsigned limit) {
    if (GetDescriptor(id) == 0)
        return 0;
    unsigned size = 0;
    const uint8_t* record = CfgRecord(id, &size, true);
    if (record == nullptr)
        return 0;
    std::memcpy(dest, record, std::min({length, limit, size}));
    return 1;
}

int ScannerDeviceTemplate::StoreDescriptor(int id, const unsigned char* src, unsigned length, unsigned limit,
                                           bool fast) {
    unsigned size = 0;
    uint8_t* record = CfgRecord(id, &size, false);
    if (record == nullptr)
        return 0;
    std::memcpy(record, src, std::min({length, limit, size}));
    return fast ? UpdateDescriptorFast(id) : UpdateDescriptor(id);
}

bool ScannerDeviceTemplate::CfgSlotOf(unsigned type, CfgSlot& slot) const {
    const unsigned frontTotal = Get16(records.sensor[0].data(), fg::sn::kTotal);
    const unsigned rearTotal = Get16(records.sensor[1].data(), fg::sn::kTotal);
    switch (type) {
    case 1:
    case 2:
        slot = {int(0x44 + type - 1), frontTotal, true};
        return true;
    case 3:
    case 4:
        slot = {int(0x46 + type - 3), rearTotal, true};
        return true;
    case 5:
    case 6:
        slot = {int(0x40 + type - 5), 14, false};
        return true;
    case 7:
    case 8:
        slot = {int(0x42 + type - 7), 10, false};
        return true;
    case 9:
    case 10:
        slot = {int(0x20 + type - 9), 36, false};
        return true;
    case 26:
    case 27:
        slot = {int(0x25 + type - 26), 36, false};
        return true;
    default:
        return false;
    }
}

int ScannerDeviceTemplate::GetCfgData(unsigned type, unsigned char* buffer, unsigned length) {
    if (buffer == nullptr)
        return 0;
    std::memset(buffer, 0, length);
    if (type == 12) {
        unsigned got = 0;
        return ReadMicrSamples(buffer, length, &got);
    }
    CfgSlot slot;
    if (!CfgSlotOf(type, slot))
        return 0;
    return ReadDescriptorInto(slot.id, buffer, length, slot.limit);
}

int ScannerDeviceTemplate::SetCfgData(unsigned type, unsigned char* buffer, unsigned length) {
    if (buffer == nullptr)
        return 0;
    if (type == 11)
        return SendDirect(reinterpret_cast<char*>(buffer), length);
    CfgSlot slot;
    if (!CfgSlotOf(type, slot))
        return 0;
    return StoreDescriptor(slot.id, buffer, length, slot.limit, slot.fast);
}

// ---- Mechanical configuration ----------------------------------------------------------------------

int ScannerDeviceTemplate::SendMechRecords(std::initializer_list<int> first) {
    int result = 1;
    for (int id : first)
        result &= UpdateDescriptor(id) != 0 ? 1 : 0;
    for (int id : {0x44, 0x45, 0x46, 0x47})
        result &= UpdateDescriptorFast(id) != 0 ? 1 : 0;
    for (int id : {0x48, 0x49, 0x4A, 0x4B})
        result &= UpdateDescriptor(id) != 0 ? 1 : 0;
    return result;
}

int ScannerDeviceTemplate::SetMechConfig(unsigned char* cfgPath, int save) {
    int result = cfgPath != nullptr ? LoadFromCFGFile(reinterpret_cast<char*>(cfgPath)) : 1;
    if (result != 0)
        result = ScannerMechConfig(1);
    if (result != 0 && save != 0)
        result = ScannerPermanentMechConfig(1);
    return result;
}

int ScannerDeviceTemplate::GetMechConfig(unsigned char* cfgPath, int load) {
    if (load != 0)
        ScannerPermanentMechConfig(0);
    int result = ScannerMechConfig(0);
    if (result != 0 && cfgPath != nullptr)
        result = SaveToCFGFile(reinterpret_cast<char*>(cfgPath));
    return result;
}

// ---- Printing --------------------------------------------------------------------------------------

std::vector<uint8_t> ScannerDeviceTemplate::PrintPacket(const unsigned char* bits, unsigned width, unsigned height,
                                                       unsigned position, unsigned flags) {
    std::vector<uint8_t> work(size_t(width) * 2 + 100, 0);
    const unsigned rows = std::min(height, 12u);
    if (bits != nullptr && rows != 0 && width != 0) {
        const unsigned rowBytes = ((width + 31) / 8) & ~3u;
        brm::tpl::BitmapToColumns(bits, rowBytes, width, rows, 2, (flags & 2) != 0, work.data() + 6);
    }
    work[0] = 0x60;
    fg::PutBe16(&work[1], uint16_t(position));
    fg::PutBe16(&work[3], uint16_t(flags));
    work[5] = 0;
    work.resize(size_t(width) * 2 + 6);
    return work;
}

int ScannerDeviceTemplate::SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height, unsigned position,
                                         unsigned flags) {
    if (bits == nullptr && width != 0 && height != 0)
        return 0;
    std::vector<uint8_t> packet;
    try {
        packet = PrintPacket(bits, width, height, position, flags);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return SendDataFast(reinterpret_cast<char*>(packet.data()), unsigned(packet.size()));
}

int ScannerDeviceTemplate::StringToPrint(unsigned char* text, unsigned length, unsigned position, unsigned flags) {
    return brm::tpl::RenderedStringToPrint(*this, settings.printerFont, text, length, position, flags);
}

// ---- RS-232 ----------------------------------------------------------------------------------------

int ScannerDeviceTemplate::GetRs232Data(unsigned count) {
    return rs232.Fetch(count, brm::host::Rs232Ring::kChunk,
                       [this](uint8_t* buffer, unsigned length, unsigned* received) {
                           return GetDescriptorToDest(0x62, buffer, length, received);
                       });
}

int ScannerDeviceTemplate::ScannerRs232Received(unsigned char* dest, unsigned* length) {
    return brm::tpl::TakeRs232(rs232, dest, length);
}

// ---- Images --------------------------------------------------------------------------------------

int ScannerDeviceTemplate::ReadNewImage(unsigned a, unsigned b, unsigned c, unsigned d, int e, int f, int g, int h) {
    imageReadRequested = 0;
    frontImageRequested = a != 0 ? 0 : 1;
    rearImageRequested = a != 0 ? 1 : 0;
    const int request[8] = {int(a), int(b), int(c), int(d), e, f, g, h};
    std::copy(request, request + 8, imageRequest);
    imageReadRequested = 1;
    if (eventsEnabled == 0) {
        RdImgCmdSetup();
        GetImages();
    }
    return 1;
}

int ScannerDeviceTemplate::RdImgCmdSetup() {
    imageReadRequested = 0;
    greyValue = unsigned(imageRequest[1]);
    resolution = unsigned(imageRequest[3]);
    onBoard = 0;
    const int bottom = imageRequest[6], top = imageRequest[7];
    const bool rear = rearImageRequested != 0;
    const fg::ImageSide& main = rear ? settings.rear : settings.front;
    const fg::ImageSide& aux = rear ? settings.auxRear : settings.auxFront;
    for (int auxiliary = 0; auxiliary < 2; ++auxiliary) {
        const fg::ImageSide& c = auxiliary != 0 ? aux : main;
        ConfigImage(rear ? 1 : 0, auxiliary, resolution, 0, unsigned(c.contrast), greyValue, unsigned(c.bwThreshold),
                    bottom, top, c.scanStart, c.scanEnd);
    }
    ImgSetup(rear ? 1 : 0);
    UpdateDescriptor(rear ? 0x26 : 0x25);
    if (UpdateDescriptor(rear ? 0x21 : 0x20) != 0)
        readBits &= rear ? ~2u : ~1u;
    return 1;
}

unsigned ScannerDeviceTemplate::YPixelSize(int side, int auxiliary) const {
    const unsigned index = side == 0 ? (auxiliary != 0 ? fg::kAuxFront : fg::kFront)
                                     : (auxiliary != 0 ? fg::kAuxRear : fg::kRear);
    const uint8_t* e = records.channel[index].data();
    const uint32_t first = Get32(e, fg::ch::kFirstPixel), end = Get32(e, fg::ch::kEndPixel);
    return end > first ? end - first : 0;
}

int ScannerDeviceTemplate::ReadImage(unsigned char* buffer, unsigned size, unsigned* received, int side,
                                     unsigned resolution_, unsigned grey, unsigned onBoardFlag) {
    if (commands == nullptr)
        return 0;
    return commands->ReadImage(buffer, size, received, side == 0 ? 1 : 2, int(resolution_), int(grey),
                               int(onBoardFlag));
}

int ScannerDeviceTemplate::GetImages() {
    DoLog.Logf(CLog::kLevelProgress, "Start GetImages\n");
    const bool frontAsked = frontImageRequested != 0, rearAsked = rearImageRequested != 0;
    frontImageRequested = rearImageRequested = 0;
    // Status word A bit 8 chooses the auxiliary settings for this document.
    const int auxiliary = (StatusWord(0) & 0x100) != 0 ? 1 : 0;
    const unsigned pixels = YPixelSize(rearAsked && !frontAsked ? 1 : 0, auxiliary);
    unsigned lineBytes = 0, bufferBytes = 0;
    const unsigned size = ImageSize(pixels, StatusWord(6), &lineBytes, &bufferBytes);
    if (size != 0) {
        std::vector<unsigned char> buffer;
        try {
            buffer.assign(bufferBytes, 0);
        } catch (const std::bad_alloc&) {
            return 1;
        }
        const unsigned factor = scanResolution != 0 && resolution > scanResolution ? resolution / scanResolution : 1;
        const fg::ImageSide& front = auxiliary != 0 ? settings.auxFront : settings.front;
        const fg::ImageSide& rear = auxiliary != 0 ? settings.auxRear : settings.rear;
        bool frontOk = false, rearOk = false;
        if (ReadsSide(front.enable != 0, frontAsked, (readBits & 1) != 0)) {
            unsigned got = 0;
            if (ReadImage(buffer.data(), size, &got, 0, resolution, greyValue, onBoard) != 0) {
                readBits |= 1;
                frontOk = GetImageFront(buffer.data(), size, factor) != 0;
            }
        }
        if (ReadsSide(rear.enable != 0, rearAsked, (readBits & 2) != 0)) {
            unsigned got = 0;
            if (ReadImage(buffer.data(), size, &got, 1, resolution, greyValue, onBoard) != 0) {
                readBits |= 2;
                rearOk = GetImageRear(buffer.data(), size, factor) != 0;
            }
        }
        if (frontOk && (frontAsked || settings.cropEnable == 0))
            NotifyFrontImageReady();
        if (rearOk && (rearAsked || settings.cropEnable == 0))
            NotifyRearImageReady();
        if (!frontAsked && !rearAsked)
            CropAndNotify(frontOk, rearOk);
    }
    DoLog.Logf(CLog::kLevelProgress, "End GetImages\n");
    return 1;
}

int ScannerDeviceTemplate::NotifyFrontImageReady() {
    return brm::host::RaiseEvent(*this, "FrontImg Rdy\n", 2, 4);
}

int ScannerDeviceTemplate::NotifyRearImageReady() {
    return brm::host::RaiseEvent(*this, "RearImg Rdy\n", 3, 5);
}

// ---- Image channel vectors -------------------------------------------------------------------------

unsigned ScannerDeviceTemplate::ChannelVector(int id, unsigned char* vec, bool light) {
    const uint8_t* e = nullptr;
    for (unsigned c = 0; c < 4; ++c)
        if (id == fg::kChannelId[c])
            e = records.channel[c].data();
    if (e == nullptr || vec == nullptr)
        return 0;
    uint8_t* p = vec + 4;
    const unsigned f = Get16(e, fg::ch::kMode);
    p[0] = uint8_t((f & 1) << 7 | ((f >> 1) & 7) << 4 | ((f >> 4) & 15));
    p[1] = uint8_t(((f >> 8) & 3) << 6);
    for (unsigned i = 0; i < 4; ++i)
        fg::PutBe32(p + 2 + 4 * i, Get32(e, 4 + 4 * i));
    fg::PutBe16(p + 18, Get16(e, fg::ch::kResolution));
    fg::PutBe16(p + 20, Get16(e, fg::ch::kResolution2));
    unsigned at = 22;
    if (light) {
        std::memcpy(p + 22, e + fg::ch::kLight, 4);
        at = 26;
    }
    for (unsigned k : {fg::ch::kContrast, fg::ch::kScanStart, fg::ch::kScanEnd}) {
        fg::PutBe16(p + at, Get16(e, k));
        at += 2;
    }
    return fg::Header(vec, id, at);
}

int ScannerDeviceTemplate::ChannelFromVector(int id, const unsigned char* vec, unsigned size, bool light) {
    uint8_t* e = nullptr;
    for (unsigned c = 0; c < 4; ++c)
        if (id == fg::kChannelId[c])
            e = records.channel[c].data();
    if (e == nullptr || vec == nullptr || size < 4)
        return 0;
    const fg::Payload in{vec + 4, std::min<unsigned>(fg::Be16(vec + 2), size - 4)};
    for (unsigned k = 0; k < 2; ++k)
        if (in.Has(k, 1))
            e[k] = fg::Swapbyte(in.p[k]);
    for (unsigned i = 0; i < 4; ++i)
        in.To32(2 + 4 * i, e, 4 + 4 * i);
    in.To16(18, e, fg::ch::kResolution);
    in.To16(20, e, fg::ch::kResolution2);
    unsigned at = 22;
    if (light) {
        for (unsigned k = 0; k < 4; ++k)
            if (in.Has(22 + k, 1))
                e[fg::ch::kLight + k] = in.p[22 + k];
        at = 26;
    }
    for (unsigned k : {fg::ch::kContrast, fg::ch::kScanStart, fg::ch::kScanEnd}) {
        in.To16(at, e, k);
        at += 2;
    }
    return 1;
}

// ---- CFG file steps --------------------------------------------------------------------------------

namespace brm::first::cfg {

bool Readable(const char* path) { return OpensAsRegularFile(path, kTextFileLimit); }

void SaveInt(win::ProfileFile& file, const char* section, const char* key, int value) {
    file.Write(section, key, std::to_string(value).c_str());
}

namespace {
int Read(const win::ProfileFile& file, const char* section, const char* key, int def) {
    return file.GetInt(section, key, def);
}
const char* const kSensor[2] = {"FRONT IMG SENSOR", "REAR IMG SENSOR"};
} // namespace

void SetFixedFields(Records& r) {
    Put16(r.path.data(), 2, 50);
    for (unsigned s = 0; s < 2; ++s) {
        Put16(r.sensor[s].data(), sn::kResolution, 200);
        r.adc[s][adc::kFixed] = 0x33;
        r.adc[s][adc::kZero] = 0;
    }
    Put16(r.micrHead.data(), 2, 25000);
    const uint16_t head[7] = {60, 5, 2, 120, 16, 900, 40};
    for (unsigned i = 0; i < 7; ++i)
        Put16(r.printerHead.data(), 2 + 2 * i, head[i]);
    Put16(r.motorRamp.data(), 0, 2800);
    Put32(r.motorRamp.data(), 4, 15);
}

void LoadPath(Records& r, const win::ProfileFile& file) {
    Put16(r.path.data(), 0, uint16_t(Read(file, "SCAN", "Path Length", 450)));
}

void LoadPosition(Records& r, uint8_t* record, unsigned offset, const char* section, int def,
                  const win::ProfileFile& file) {
    // A negative position would be stored far beyond the path: it counts as out of range too.
    const int v = Read(file, section, "Position", def);
    Put16(record, offset, uint16_t(v > int(Get16(r.path.data(), 0)) || v < 0 ? def : v));
}

void LoadSensor(Records& r, unsigned side, const win::ProfileFile& file) {
    uint8_t* s = r.sensor[side].data();
    const char* section = kSensor[side];
    int type = Read(file, section, "Type", 1);
    if (type > 7)
        type = 1;
    unsigned word = (Get16(s, sn::kWord) & ~7u) | (unsigned(type) & 7u);
    const int down = Read(file, section, "Dir TopDown", side == 0 ? 1 : 0);
    word = down != 0 ? word | 8u : word & ~8u;
    if ((word & 7u) == 0) {
        word |= 1u;
        word = side == 0 ? word | 8u : word & ~8u;
    }
    Put16(s, sn::kWord, uint16_t(word));
    // Negative pixel counts would be stored as counts far beyond the sensor: they are out of range.
    int total = Read(file, section, "N. total pixel", 832);
    if (total > 2048 || total < 0)
        total = 832;
    Put16(s, sn::kTotal, uint16_t(total));
    const int first = Read(file, section, "First pixel #", 0);
    Put16(s, sn::kFirst, uint16_t(first > int(Get16(s, sn::kTotal)) || first < 0 ? 0 : first));
    const int valid = Read(file, section, "N. valid pixel", 832);
    const int storedTotal = Get16(s, sn::kTotal), storedFirst = Get16(s, sn::kFirst);
    Put16(s, sn::kValid,
          uint16_t(int64_t(valid) + storedFirst > storedTotal || valid < 0 ? storedTotal - storedFirst : valid));
    Put16(s, sn::kDrop, uint16_t(Read(file, section, "XIntensityDrop", 0)));
}

void SaveSensor(const Records& r, unsigned side, win::ProfileFile& file) {
    const uint8_t* s = r.sensor[side].data();
    const char* section = kSensor[side];
    const unsigned word = Get16(s, sn::kWord);
    SaveInt(file, section, "Type", int(word & 7u));
    SaveInt(file, section, "Dir TopDown", int((word >> 3) & 1u));
    SaveInt(file, section, "N. total pixel", Get16(s, sn::kTotal));
    SaveInt(file, section, "First pixel #", Get16(s, sn::kFirst));
    SaveInt(file, section, "N. valid pixel", Get16(s, sn::kValid));
    SaveInt(file, section, "XIntensityDrop", Get16(s, sn::kDrop));
}

void LoadGain(uint8_t& field, const char* section, const char* key, const win::ProfileFile& file) {
    field = uint8_t(std::clamp(Read(file, section, key, 16), 0, 63));
}

void LoadOffset(uint8_t& field, const char* section, const char* key, const win::ProfileFile& file) {
    field = AdcOffsetCode(Read(file, section, key, 0));
}

void LoadMotor(Records& r, const win::ProfileFile& file) {
    char key[32];
    for (unsigned i = 0; i < 32; ++i) {
        std::snprintf(key, sizeof key, "Accel.#%02u Num", i);
        Put16(r.motorRamp.data(), 10 + 4 * i, uint16_t(Read(file, "MOTOR", key, 0)));
        std::snprintf(key, sizeof key, "Accel.#%02u Speed", i);
        Put16(r.motorRamp.data(), 8 + 4 * i, uint16_t(Read(file, "MOTOR", key, 0)));
    }
}

void LoadHeadsAndMotor(Records& r, const win::ProfileFile& file) {
    LoadPosition(r, r.micrHead.data(), 0, "MICR HEAD", 101, file);
    LoadPosition(r, r.printerHead.data(), 0, "PRINTER", 300, file);
    LoadMotor(r, file);
    SetFixedFields(r);
}

void SaveHeadsAndMotor(const Records& r, win::ProfileFile& file) {
    SaveInt(file, "MICR HEAD", "Position", Get16(r.micrHead.data(), 0));
    SaveInt(file, "PRINTER", "Position", Get16(r.printerHead.data(), 0));
    SaveMotor(r, file);
}

void SaveMotor(const Records& r, win::ProfileFile& file) {
    char key[32];
    for (unsigned i = 0; i < 32; ++i) {
        std::snprintf(key, sizeof key, "Accel.#%02u Num", i);
        SaveInt(file, "MOTOR", key, Get16(r.motorRamp.data(), 10 + 4 * i));
        std::snprintf(key, sizeof key, "Accel.#%02u Speed", i);
        SaveInt(file, "MOTOR", key, Get16(r.motorRamp.data(), 8 + 4 * i));
    }
}

} // namespace brm::first::cfg
