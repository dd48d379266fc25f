// A stand-in for Morrow's scanner driver MsdCore.so, which lies outside the system: the entry
// points the plug-in core calls, reaching the scanner only through the IMrlSti bridge with the
// simulated MR-T4's commands. Thread-safe: parameters and stop requests may come from any thread
// while a scan reads pages; the scanner sees one command at a time.

#include "MsdDriver.h"

#include "../MRT4Sim/include/MRT4SimCommands.h"
#include "RawChain.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define MSD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum : long {
    kOk = 0, kNoPage = 1, kNoDevice = 2, kBadParmNo = 3, kBadParm = 5, kNoPaper = 6, kJam = 7,
    kCoverOpen = 8, kDoubleFeed = 20, kUnknown = 27, kNoCartridge = 30, kComm = 36, kSequence = 1003,
};

constexpr size_t kReadChunk = 1 << 20;

struct Driver {
    std::mutex state; // parameters, texts, the probe
    std::mutex bus;   // one command sequence at a time, and the page being read
    IMrlSti* sti = nullptr;
    bool initialised = false;
    std::map<unsigned, long> params{{3, 0},   {6, 200},   {7, 200}, {20, 8},   {131, 0},  {169, 1},
                                    {172, 0}, {205, 128}, {206, 128}, {207, 4}, {208, 4}};
    std::string endorse, micrText, firmware = "1.00", serial = "MRT4-SIM-0001", location, logFolder;
    // The endorsement's counter, for a "<C>" or "<Cn>" token in its text.
    long counter = 0, increment = 1;
    long status = 0; // the condition of the last failed feed, parameter 179
    long lastSide = 0;
    bool logOn = false;
    std::atomic<bool> stop{false};
    bool scanning = false;
    // The batch: documents fed, sides of the one in the track still to hand out.
    long fed = 0;
    bool inTrack = false;
    int sidesLeft = 0, nextSide = 0;
    std::vector<std::vector<unsigned char>> pages; // pixel data handed out until released
    // Raw mode: the road over the chain, loaded at probe time; the back page of the document being
    // handed out, made with its front.
    void* rawRoad = nullptr;
    decltype(&MsdRaw_Calibrate) rawCalibrate = nullptr;
    decltype(&MsdRaw_Page) rawPage = nullptr;
    bool raw = false;
    // Raw mode: skewed documents are turned upright and cut to the paper; without deskew every page
    // is cut to a level check's box (PELLIX_MORROW_STANDIN_DESKEW=0 at probe time).
    bool deskew = true;
    MsdRawImage rawBack{};
    // Raw mode: the buffer each document's raw rows are read into, kept for the next one.
    std::vector<uint8_t> rawRows;
};

// Destroyed when the library is unloaded; the core closes it only after MsdUninit.
Driver& D() {
    static Driver driver;
    return driver;
}

uint32_t Be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Length24(unsigned char* cdb, size_t length) {
    cdb[6] = uint8_t(length >> 16);
    cdb[7] = uint8_t(length >> 8);
    cdb[8] = uint8_t(length);
}

// Commands; each answers 0 or the bridge's failure. The bus lock is held by the caller.
long None(IMrlSti* sti, unsigned char opcode) {
    unsigned char cdb[12] = {opcode};
    return sti->ExecNone(cdb, cdb_size(opcode));
}
long Read(IMrlSti* sti, unsigned char* cdb, void* data, size_t length) {
    return sti->ExecRead(cdb, data, length);
}

// The scanner's condition after a failed command, as a driver code.
long SenseCode(IMrlSti* sti) {
    unsigned char cdb[12] = {MRT4_OP_REQUEST_SENSE, 0, 0, 0, MRT4_SENSE_LENGTH};
    unsigned char sense[MRT4_SENSE_LENGTH] = {};
    if (Read(sti, cdb, sense, sizeof sense) != 0)
        return kComm;
    if (sense[2] == 0 && sense[12] == 0)
        return kUnknown; // the command failed, yet the scanner names no condition
    switch (sense[12]) {
    case MRT4_ASC_JAM: return kJam;
    case MRT4_ASC_DOUBLE_FEED: return kDoubleFeed;
    case MRT4_ASC_COVER_OPEN: return kCoverOpen;
    case MRT4_ASC_NO_CARTRIDGE: return kNoCartridge;
    case MRT4_ASC_NO_MEDIUM: return kNoPaper;
    case MRT4_ASC_SEQUENCE: return kSequence;
    default: return kComm;
    }
}

// A command that failed: the scanner's condition, or lost contact.
long Failed(IMrlSti* sti) {
    return SenseCode(sti);
}

long Pocket(Driver& d) {
    d.inTrack = false;
    d.sidesLeft = 0;
    return None(d.sti, MRT4_OP_POCKET) == 0 ? kOk : Failed(d.sti);
}

void CopyText(void* out, size_t size, const std::string& text) {
    char* to = static_cast<char*>(out);
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

std::string TextAt(long address, size_t limit) {
    const char* text = reinterpret_cast<const char*>(address);
    return text != nullptr ? std::string(text, strnlen(text, limit)) : std::string();
}

// The text the endorser prints on the next document, its counter token replaced by the counter
// (zero-padded to the token's width); empty when the endorser is off. `counted` tells whether the
// text holds the counter, which moves on once the document is fed.
std::string NextEndorsement(Driver& d, bool* counted) {
    *counted = false;
    std::lock_guard<std::mutex> lock(d.state);
    auto on = d.params.find(60);
    if (on == d.params.end() || on->second == 0 || d.endorse.empty())
        return std::string();
    std::string text = d.endorse;
    const size_t token = text.find("<C");
    const size_t close = token != std::string::npos ? text.find('>', token) : std::string::npos;
    if (close != std::string::npos) {
        const std::string width = text.substr(token + 2, close - token - 2);
        if (width.find_first_not_of("0123456789") == std::string::npos && width.size() <= 2) {
            char number[48];
            std::snprintf(number, sizeof number, "%0*ld", width.empty() ? 1 : std::atoi(width.c_str()), d.counter);
            text.replace(token, close - token + 1, number);
            *counted = true;
        }
    }
    return text;
}

// Raw mode: the stand-in's raw road from beside the stand-in, bound once.
bool LoadRawRoad(Driver& d) {
    if (d.rawRoad != nullptr)
        return true;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&LoadRawRoad), &self) == 0 || self.dli_fname == nullptr)
        return false;
    std::string path(self.dli_fname);
    path = path.substr(0, path.find_last_of('/') + 1) + "MsdCoreRaw.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    d.rawCalibrate = reinterpret_cast<decltype(&MsdRaw_Calibrate)>(dlsym(handle, "MsdRaw_Calibrate"));
    d.rawPage = reinterpret_cast<decltype(&MsdRaw_Page)>(dlsym(handle, "MsdRaw_Page"));
    if (d.rawCalibrate == nullptr || d.rawPage == nullptr) {
        dlclose(handle);
        return false;
    }
    d.rawRoad = handle;
    return true;
}

// Reads a whole side (MRT4_SIDE_CALIBRATION for the last calibration scan) into `out`.
// The side's data lands in `into` when given (the image then owns nothing), else in memory the
// image owns.
long ReadSide(IMrlSti* sti, int side, MsdRawImage* out, std::vector<uint8_t>* into = nullptr) {
    unsigned char cdb[12] = {MRT4_OP_PAGE_INFO, 0, uint8_t(side)};
    Length24(cdb, MRT4_PAGE_INFO_LENGTH);
    unsigned char info[MRT4_PAGE_INFO_LENGTH] = {};
    if (Read(sti, cdb, info, sizeof info) != 0)
        return Failed(sti);
    const uint32_t size = Be32(info + 28);
    uint8_t* data = nullptr;
    if (into != nullptr) {
        into->resize(size > 0 ? size : 1);
        data = into->data();
    } else {
        data = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
        if (data == nullptr)
            return kUnknown;
    }
    for (size_t at = 0; at < size;) {
        const size_t chunk = std::min(kReadChunk, size - at);
        unsigned char read[12] = {MRT4_OP_READ10, uint8_t(at >> 24), uint8_t(side), uint8_t(at >> 16),
                                 uint8_t(at >> 8), uint8_t(at)};
        Length24(read, chunk);
        if (Read(sti, read, data + at, chunk) != 0) {
            if (into == nullptr)
                std::free(data);
            return Failed(sti);
        }
        at += chunk;
    }
    *out = MsdRawImage{};
    out->data = data;
    out->size = size;
    out->width = Be32(info);
    out->height = Be32(info + 4);
    out->sync = Be32(info + 8);
    out->bits = Be32(info + 12);
    out->samples = Be32(info + 16);
    out->order = out->samples == 3 ? 1 : 0; // raw colour comes in line order
    out->dpi = Be32(info + 20);
    return kOk;
}

// One calibration scan for the raw road: the write, then the scan it made.
long CalibrationScan(void* context, const uint8_t* calibrate, MsdRawImage* out) {
    IMrlSti* sti = static_cast<IMrlSti*>(context);
    unsigned char cdb[12] = {MRT4_OP_CALIBRATE};
    Length24(cdb, MRT4_CALIBRATE_LENGTH);
    if (sti->ExecWrite(cdb, const_cast<uint8_t*>(calibrate), MRT4_CALIBRATE_LENGTH) != 0)
        return Failed(sti);
    if ((uint32_t(calibrate[0]) << 8 | calibrate[1]) == 0xFFFF)
        return kOk;
    return ReadSide(sti, MRT4_SIDE_CALIBRATION, out);
}

void DropRawBack(Driver& d) {
    std::free(d.rawBack.data);
    d.rawBack = MsdRawImage{};
}

IMrlSti* Probed() {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    return d.sti;
}

long Param(unsigned id) {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    auto it = d.params.find(id);
    return it != d.params.end() ? it->second : 0;
}

// Raw mode: what the chain is to make of the pages, from the parameters the plug-in set: the
// resolution (6, 7), grey or colour (169) and one or eight bits (20), and each side's brightness
// and contrast (205 and 207 front, 206 and 208 back).
MsdRawSettings RawSettings(bool duplex) {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    auto value = [&](unsigned id) { return d.params.count(id) ? d.params[id] : 0; };
    MsdRawSettings s{};
    s.duplex = duplex ? 1 : 0;
    s.bilevel = value(20) == 1 ? 1 : 0;
    s.samples = value(169) == 3 && !s.bilevel ? 3 : 1;
    s.xdpi = std::clamp<long>(value(6), 50, 600);
    s.ydpi = std::clamp<long>(value(7), 50, 600);
    s.brightness[0] = value(205);
    s.brightness[1] = value(206);
    s.contrast[0] = value(207);
    s.contrast[1] = value(208);
    s.micr = value(131) != 0 ? 1 : 0;
    s.deskew = d.deskew ? 1 : 0;
    return s;
}

} // namespace


MSD_EXPORT long MsdInit(tagINIT_INFORMATION*) {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    d.initialised = true;
    return kOk;
}

MSD_EXPORT long MsdUninit() {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    d.initialised = false;
    return kOk;
}

MSD_EXPORT long MsdProbeEx(tagPROBE_INFORMATION* info) {
    if (info == nullptr || info->size != sizeof(tagPROBE_INFORMATION) || info->model == nullptr ||
        std::strcmp(info->model, "MR-T4") != 0 || info->sti == nullptr)
        return kBadParm;
    Driver& d = D();
    std::lock_guard<std::mutex> bus(d.bus);
    IMrlSti* sti = info->sti;
    if (None(sti, MRT4_OP_TEST_UNIT_READY) != 0)
        return kComm;
    unsigned char cdb[12] = {MRT4_OP_INQUIRY, 0, 0, 0, MRT4_INQUIRY_LENGTH};
    unsigned char inquiry[MRT4_INQUIRY_LENGTH] = {};
    if (Read(sti, cdb, inquiry, sizeof inquiry) != 0 || std::memcmp(inquiry + 16, "MR-T4", 5) != 0)
        return kComm;
    // A scanner in raw mode is calibrated now, through the chain.
    unsigned char status[MRT4_STATUS_LENGTH] = {};
    unsigned char statusCdb[12] = {MRT4_OP_READ_STATUS};
    Length24(statusCdb, MRT4_STATUS_LENGTH);
    if (Read(sti, statusCdb, status, sizeof status) != 0)
        return kComm;
    const bool raw = status[5] == 1;
    if (raw) {
        if (!LoadRawRoad(d))
            return kUnknown;
        if (d.rawCalibrate(&CalibrationScan, sti, 300) != 0)
            return kComm;
    }
    const char* deskew = std::getenv("PELLIX_MORROW_STANDIN_DESKEW");
    std::lock_guard<std::mutex> lock(d.state);
    d.sti = sti;
    d.raw = raw;
    d.deskew = deskew == nullptr || std::strcmp(deskew, "0") != 0;
    d.firmware.assign(reinterpret_cast<char*>(inquiry + 32), 4);
    d.status = 0;
    return kOk;
}

MSD_EXPORT long MsdTerminate() {
    Driver& d = D();
    std::lock_guard<std::mutex> bus(d.bus);
    std::lock_guard<std::mutex> lock(d.state);
    d.sti = nullptr;
    d.pages.clear();
    d.inTrack = false;
    d.scanning = false;
    DropRawBack(d);
    return kOk;
}

MSD_EXPORT long MsdParSetA(unsigned int id, long value) {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    switch (id) {
    case 62: d.endorse = TextAt(value, 255); break;
    case 283: d.increment = std::strtol(TextAt(value, 32).c_str(), nullptr, 10); break;
    case 284: d.counter = std::strtol(TextAt(value, 32).c_str(), nullptr, 10); break;
    default: d.params[id] = value; break;
    }
    return kOk;
}

MSD_EXPORT long MsdParGetA(unsigned int id, void* out) {
    Driver& d = D();
    if (id == 198) { // paper in the hopper: 0 present, 6 not yet
        IMrlSti* sti = Probed();
        if (sti == nullptr)
            return kNoDevice;
        std::lock_guard<std::mutex> bus(d.bus);
        unsigned char cdb[12] = {MRT4_OP_READ_STATUS};
        Length24(cdb, MRT4_STATUS_LENGTH);
        unsigned char status[MRT4_STATUS_LENGTH] = {};
        if (Read(sti, cdb, status, sizeof status) != 0)
            return kComm;
        return status[1] != 0 ? kOk : kNoPaper;
    }
    if (out == nullptr)
        return kBadParm;
    std::lock_guard<std::mutex> lock(d.state);
    switch (id) {
    case 133: CopyText(out, 1024, d.micrText); return kOk;
    case 290: CopyText(out, 64, d.serial); return kOk;
    case 324: CopyText(out, 64, d.firmware); return kOk;
    case 179: *static_cast<long*>(out) = d.sti != nullptr ? d.status : kNoDevice; return kOk;
    case 353: *static_cast<long*>(out) = d.lastSide; return kOk;
    default: {
        auto it = d.params.find(id);
        *static_cast<long*>(out) = it != d.params.end() ? it->second : 0;
        return kOk;
    }
    }
}

MSD_EXPORT long MsdParGetChoiceCount(unsigned int, unsigned long*) {
    return kBadParmNo;
}

MSD_EXPORT long MsdParGetChoiceA(unsigned int, long, void*) {
    return kBadParmNo;
}

MSD_EXPORT long MsdStartScanA(const char*, void*, void*) {
    Driver& d = D();
    IMrlSti* sti = Probed();
    if (sti == nullptr)
        return kNoDevice;
    unsigned char scan[MRT4_SCAN_LENGTH] = {};
    {
        std::lock_guard<std::mutex> lock(d.state);
        auto value = [&](unsigned id) { return d.params.count(id) ? d.params[id] : 0; };
        scan[0] = value(3) == 1 ? 1 : 0;
        scan[1] = value(20) == 1 ? 1 : 8;
        // Raw pages are read in colour at the resolution the scanner was calibrated at; the chain
        // makes grey pages and the resolution asked.
        scan[2] = value(169) == 3 || d.raw ? 3 : 1;
        const long dpi = d.raw ? 300 : std::clamp<long>(value(6), 50, 600);
        scan[3] = uint8_t(dpi >> 8);
        scan[4] = uint8_t(dpi);
        scan[5] = value(131) != 0 ? 1 : 0;
        d.status = 0;
    }
    d.stop = false;
    std::lock_guard<std::mutex> bus(d.bus);
    unsigned char cdb[12] = {MRT4_OP_SET_SCAN};
    Length24(cdb, sizeof scan);
    if (sti->ExecWrite(cdb, scan, sizeof scan) != 0)
        return Failed(sti);
    d.fed = 0;
    d.scanning = true;
    return kOk;
}

MSD_EXPORT long MsdReadPage(tagMRLIMAGEINFO* record) {
    if (record == nullptr || record->dwSize != sizeof(tagMRLIMAGEINFO))
        return kBadParm;
    Driver& d = D();
    IMrlSti* sti = Probed();
    if (sti == nullptr)
        return kNoDevice;
    const long duplex = Param(3) == 1;
    const long most = Param(172);
    std::lock_guard<std::mutex> bus(d.bus);
    if (!d.scanning)
        return kSequence;
    if (d.sidesLeft == 0) {
        if (d.inTrack) {
            if (const long code = Pocket(d); code != kOk)
                return d.scanning = false, code;
        }
        if (d.stop || (most > 0 && d.fed >= most))
            return d.scanning = false, kNoPage;
        bool counted = false;
        const std::string endorsement = NextEndorsement(d, &counted);
        if (!endorsement.empty()) {
            unsigned char write[12] = {MRT4_OP_WRITE10};
            Length24(write, endorsement.size());
            if (sti->ExecWrite(write, const_cast<char*>(endorsement.data()), endorsement.size()) != 0)
                return d.scanning = false, Failed(sti);
        }
        if (None(sti, MRT4_OP_FEED) != 0) {
            long code = Failed(sti);
            if (code == kNoPaper)
                code = kNoPage; // the hopper is empty: the batch is over
            d.scanning = false;
            std::lock_guard<std::mutex> lock(d.state);
            if (code != kNoPage)
                d.status = code;
            return code;
        }
        ++d.fed;
        d.inTrack = true;
        if (counted) {
            std::lock_guard<std::mutex> lock(d.state);
            d.counter += d.increment;
        }
        d.sidesLeft = duplex ? 2 : 1;
        d.nextSide = 0;
        unsigned char cdb[12] = {MRT4_OP_READ_CODE_LINE};
        Length24(cdb, MRT4_CODE_LINE_LENGTH);
        char text[MRT4_CODE_LINE_LENGTH + 1] = {};
        if (Read(sti, cdb, text, MRT4_CODE_LINE_LENGTH) != 0)
            return d.scanning = false, Failed(sti);
        std::lock_guard<std::mutex> lock(d.state);
        d.micrText.assign(text, strnlen(text, MRT4_CODE_LINE_LENGTH));
    }
    const int side = d.nextSide;
    bool raw = false;
    {
        std::lock_guard<std::mutex> lock(d.state);
        raw = d.raw;
    }
    if (raw) {
        // The raw image holds both sides: the front and the back page are made with the first call.
        MsdRawImage page{};
        if (side == 0) {
            DropRawBack(d);
            MsdRawImage rawImage{}, rawBack{}, waveform{};
            if (const long code = ReadSide(sti, 0, &rawImage, &d.rawRows); code != kOk)
                return d.scanning = false, code;
            // A JPEG stream a side: the back's stream too.
            if (rawImage.sync == 0 && duplex) {
                if (const long code = ReadSide(sti, 1, &rawBack); code != kOk)
                    return d.scanning = false, code;
            }
            const MsdRawSettings settings = RawSettings(duplex != 0);
            // With MICR on, the head's record of the code line.
            if (settings.micr) {
                if (const long code = ReadSide(sti, MRT4_SIDE_WAVEFORM, &waveform); code != kOk) {
                    std::free(rawBack.data);
                    return d.scanning = false, code;
                }
            }
            MsdRawFound found{};
            const long result =
                d.rawPage(&rawImage, &rawBack, &waveform, &settings, &page, &d.rawBack, &found);
            std::free(rawBack.data);
            std::free(waveform.data);
            if (result != 0)
                return d.scanning = false, kUnknown;
            // A scanner in raw mode reads no code line: the line is the one the chain read.
            std::lock_guard<std::mutex> lock(d.state);
            d.micrText.assign(found.codeLine, strnlen(found.codeLine, sizeof found.codeLine));
        } else {
            page = d.rawBack;
            d.rawBack = MsdRawImage{};
            if (page.data == nullptr)
                return d.scanning = false, kSequence;
        }
        d.pages.emplace_back(page.data, page.data + page.size);
        std::free(page.data);
        *record = tagMRLIMAGEINFO{};
        record->dwSize = sizeof(tagMRLIMAGEINFO);
        record->lpImage = d.pages.back().data();
        record->lWidth = page.width;
        record->lHeight = page.height;
        record->lSync = page.sync;
        record->lBps = page.bits;
        record->lSpp = page.samples;
        record->lXResolution = page.dpi;
        record->lYResolution = page.ydpi;
        record->tImageSize = page.size;
        --d.sidesLeft;
        ++d.nextSide;
        std::lock_guard<std::mutex> lock(d.state);
        d.lastSide = side;
        return kOk;
    }
    unsigned char cdb[12] = {MRT4_OP_PAGE_INFO, 0, uint8_t(side)};
    Length24(cdb, MRT4_PAGE_INFO_LENGTH);
    unsigned char info[MRT4_PAGE_INFO_LENGTH] = {};
    if (Read(sti, cdb, info, sizeof info) != 0)
        return d.scanning = false, Failed(sti);
    const uint32_t size = Be32(info + 28);
    std::vector<unsigned char> pixels(size);
    for (size_t at = 0; at < size;) {
        const size_t chunk = std::min(kReadChunk, size - at);
        unsigned char read[12] = {MRT4_OP_READ10, uint8_t(at >> 24), uint8_t(side), uint8_t(at >> 16),
                                 uint8_t(at >> 8), uint8_t(at)};
        Length24(read, chunk);
        if (Read(sti, read, pixels.data() + at, chunk) != 0)
            return d.scanning = false, Failed(sti);
        at += chunk;
    }
    d.pages.push_back(std::move(pixels));
    *record = tagMRLIMAGEINFO{};
    record->dwSize = sizeof(tagMRLIMAGEINFO);
    record->lpImage = d.pages.back().data();
    record->lWidth = Be32(info);
    record->lHeight = Be32(info + 4);
    record->lSync = Be32(info + 8);
    record->lBps = Be32(info + 12);
    record->lSpp = Be32(info + 16);
    record->lXResolution = Be32(info + 20);
    record->lYResolution = Be32(info + 24);
    record->tImageSize = size;
    --d.sidesLeft;
    ++d.nextSide;
    std::lock_guard<std::mutex> lock(d.state);
    d.lastSide = side;
    return kOk;
}

MSD_EXPORT long MsdReleaseImage(tagMRLIMAGEINFO* record) {
    if (record == nullptr)
        return kBadParm;
    Driver& d = D();
    std::lock_guard<std::mutex> bus(d.bus);
    auto it = std::find_if(d.pages.begin(), d.pages.end(),
                           [&](const auto& page) { return page.data() == record->lpImage; });
    if (it == d.pages.end())
        return kBadParm;
    d.pages.erase(it);
    record->lpImage = nullptr;
    return kOk;
}

MSD_EXPORT long MsdFlashScannedImage() {
    Driver& d = D();
    IMrlSti* sti = Probed();
    if (sti == nullptr)
        return kNoDevice;
    std::lock_guard<std::mutex> bus(d.bus);
    d.scanning = false;
    return d.inTrack ? Pocket(d) : kOk;
}

MSD_EXPORT long MsdStopScan() {
    D().stop = true;
    return kOk;
}

MSD_EXPORT long MsdAbortScan() {
    D().stop = true;
    return kOk;
}

#ifndef MSD_STANDIN_WITHOUT_OPTIONAL
// The optional entries; a second build leaves them out.
MSD_EXPORT void SetLocation(char* dir) {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    d.location = dir != nullptr ? std::string(dir, strnlen(dir, 4096)) : std::string();
}

MSD_EXPORT long MsdEnableLog(bool on) {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    d.logOn = on;
    return kOk;
}

MSD_EXPORT long MsdSetLogLocation(char* folder) {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    d.logFolder = folder != nullptr ? std::string(folder, strnlen(folder, 4096)) : std::string();
    return kOk;
}

// What the stand-in was told, for the tests: "log=<0|1> folder=<text> location=<text>".
MSD_EXPORT long MsdStandInState(char* out, long length) {
    Driver& d = D();
    std::lock_guard<std::mutex> lock(d.state);
    const std::string text = "log=" + std::to_string(d.logOn ? 1 : 0) + " folder=" + d.logFolder +
                             " location=" + d.location + " endorse=" + d.endorse;
    if (out == nullptr || length <= 0)
        return long(text.size());
    CopyText(out, size_t(length), text);
    return long(text.size());
}
#endif
