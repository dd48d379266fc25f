#include "ScannerLQ22xDeviceTemplate.h"

#include "BrmLog.h"
#include "Clock.h"
#include "HostLinks.h"
#include "Lq220FilesBuilderSplitter.h"
#include "PrinterString.h"
#include "host/Events.h"
#include "host/MicrCodeline.h"
#include "host/MechCfgFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

using brm::CLog;
using brm::DoLog;
using brm::tpl::Get16;
using brm::tpl::Put16;
namespace z = brm::tpl::lq22x;

#define LQ22X_NOT_AVAILABLE(name) brm::tpl::NotAvailable("ScannerLQ22xDeviceTemplate::" name)

// ---- Records and their vectors -------------------------------------------------------------------

namespace brm::tpl {

namespace {

using K = FieldKind;
using List = std::vector<Field>;

Field F(K kind, uint16_t count = 1) {
    return Field{kind, count};
}

List Motor581() {
    List l = {F(K::kU16), F(K::kU8)};
    for (int half = 0; half < 2; ++half) {
        l.push_back(F(K::kGroup, 288));
        for (int step = 0; step < 32; ++step) {
            l.push_back(F(K::kSlot));
            l.push_back(F(K::kU8));
        }
    }
    l.push_back(F(K::kU8, 2));
    return l;
}

List ImgAcq61() {
    List l = {F(K::kU16), F(K::kU8)};
    for (int side = 0; side < 2; ++side) {
        l.push_back(F(K::kU8));
        for (int group = 0; group < 4; ++group) {
            l.push_back(F(K::kU16, 2));
            l.push_back(F(K::kU8, 3));
        }
    }
    return l;
}

template <size_t N> void Both(DescriptorCodec& c, uint16_t id, uint8_t (&record)[N], const List& fields) {
    c.Add(id, record, N, true, fields, true, fields);
}

uint16_t Big16(const uint8_t* at) {
    return uint16_t(at[0] << 8 | at[1]);
}
void PutBig16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v >> 8);
    at[1] = uint8_t(v);
}

} // namespace

void Register(DescriptorCodec& c, Lq22xRecords& r) {
    c.Add(0x01, nullptr, 0, true, {}, true, {});
    c.Add(0x03, nullptr, 0, true, {}, true, {});
    c.Add(0x04, r.deviceData, sizeof r.deviceData, true, {}, true, {F(K::kSlot), F(K::kU16, 3)});
    // The flags travel in byte 1; byte 0 goes out as 0 and is not kept.
    const List printer = {F(K::kByteInWord), F(K::kSlot, 2)};
    Both(c, 0x20, r.printer2, printer);
    Both(c, 0x21, r.printer, printer);
    Both(c, 0x22, r.imgAcq, ImgAcq61());
    Both(c, 0x23, r.scanCfg, {F(K::kU16), F(K::kU8, 2)});
    Both(c, 0x24, r.serial, {F(K::kU32), F(K::kU8, 3)});
    Both(c, 0x40, r.imageMech,
         {F(K::kU16, 12), F(K::kU16, 4), F(K::kU16, 4), F(K::kU8, 3), F(K::kU16, 4), F(K::kU16, 4), F(K::kU8, 3),
          F(K::kU16, 2)});
    Both(c, 0x41, r.motor, Motor581());
    Both(c, 0x42, r.scanMech,
         {F(K::kU16, 2), F(K::kU8), F(K::kU16, 2), F(K::kU8), F(K::kU16), F(K::kU8), F(K::kU16)});
    Both(c, 0x43, r.micrHead, {F(K::kU16, 2), F(K::kU8)});
    Both(c, 0x44, r.printerHead, {F(K::kU16), F(K::kU8), F(K::kU16, 6)});
}

// The record keeps the word at payload 2-3 at +2..+3 and the word at 4-5 at +3..+4, so +2 holds
// payload byte 3 and +3 payload byte 5; bytes 6 and 7 then fill +4 and +5.
unsigned Lq22xStatusToVect(const uint8_t* record, uint8_t* vec) {
    uint8_t* p = vec + 4;
    PutBig16(p + 0, Get16(record, 0));
    PutBig16(p + 2, Get16(record, 2));
    PutBig16(p + 4, Get16(record, 3));
    p[6] = record[4];
    p[7] = record[5];
    for (unsigned i = 0; i < 4; ++i)
        PutBig16(p + 8 + 2 * i, Get16(record, 6 + 2 * i));
    p[16] = record[14];
    for (unsigned i = 0; i < 3; ++i)
        PutBig16(p + 17 + 2 * i, Get16(record, 15 + 2 * i));
    vec[0] = 0;
    vec[1] = 2;
    vec[2] = 0;
    vec[3] = 23;
    return 27;
}

void Lq22xStatusFromVect(uint8_t* record, const uint8_t* vec, unsigned available) {
    const unsigned length = std::min(unsigned(Big16(vec + 2)), available);
    const uint8_t* p = vec + 4;
    std::memset(record, 0, 21);
    auto word = [&](unsigned from, unsigned to) {
        if (length >= from + 2)
            Put16(record, to, Big16(p + from));
    };
    auto byte = [&](unsigned from, unsigned to) {
        if (length >= from + 1)
            record[to] = p[from];
    };
    word(0, 0);
    word(2, 2);
    word(4, 3);
    byte(6, 4);
    byte(7, 5);
    for (unsigned i = 0; i < 4; ++i)
        word(8 + 2 * i, 6 + 2 * i);
    byte(16, 14);
    for (unsigned i = 0; i < 3; ++i)
        word(17 + 2 * i, 15 + 2 * i);
}

} // namespace brm::tpl

ScannerLQ22xDeviceTemplate::ScannerLQ22xDeviceTemplate()
    : TemplateTransfers(brm::tpl::kVectorLimit), profiles(new brm::host::ProfileStore()),
      samples(new uint16_t[kSampleBuffer / 2]()) {
    brm::tpl::Register(codec_, records);
    records.scanCfg[3] = 1;
}

ScannerLQ22xDeviceTemplate::~ScannerLQ22xDeviceTemplate() {
    delete[] lineBuffer;
    delete[] samples;
    delete profiles;
}

uint8_t* ScannerLQ22xDeviceTemplate::ProfileOf(unsigned id) {
    return brm::tpl::ProfileOfFileId(*profiles, id);
}

// ---- Start-up ------------------------------------------------------------------------------------

int ScannerLQ22xDeviceTemplate::Init(char* firmwareFile, CLq2Info& info, _USB_DEVICE_DESCRIPTOR&) {
    return Init(firmwareFile, info.pcModel, info.pcRelease, info.pcVariant);
}

int ScannerLQ22xDeviceTemplate::Init(char* firmwareFile, char* text1, char* text2, char* text3) {
    brm::CLq220FilesBuilderSplitter files;
    auto fits = [](const char* text, size_t low) {
        if (text == nullptr)
            return false;
        const size_t n = strnlen(text, 1025);
        return n >= low && n <= 1024;
    };
    // A missing third text counts as an empty one.
    char empty[1] = {0};
    char* third = text3 != nullptr ? text3 : empty;
    bool download = true;
    if (fits(text1, 2) && fits(text2, 2) && fits(third, 0)) {
        if (files.LoadUniqueFile(firmwareFile) == 0)
            return 0;
        download = files.ChkFwFinalModel(text1, int(std::strlen(text1)), text2, int(std::strlen(text2)), third,
                                         int(std::strlen(third))) == 0;
    }
    int result = 1;
    if (download) {
        result = files.LoadUniqueFile(firmwareFile);
        if (result != 0)
            result = commands->LoadFW(files.GetFwLoaderData(), reinterpret_cast<char*>(files.GetFwFinalData()));
        if (result != 0)
            result = commands->LoadFPGA(files.GetFpgaData(), files.GetFpgaSize());
    }
    if (result != 0)
        result = PostDwlFwFpga();
    if (result != 0)
        result = brm::tpl::StartFromMechFile(*this);
    return result;
}

int ScannerLQ22xDeviceTemplate::ConnectionMade(int enabled) {
    return brm::tpl::ResetConnection(*this, enabled);
}

// ---- Status and polling --------------------------------------------------------------------------

int ScannerLQ22xDeviceTemplate::GetDescriptor(int id, unsigned size) {
    if (id != 2)
        return brm::tpl::ReadVector(*this, codec_, id, size);
    if (size + 4 > codec_.Limit())
        return 0;
    std::vector<char> buffer(size + 4, 0);
    if (ReadData(2, buffer.data(), size + 4) == 0)
        return 0;
    auto* vec = reinterpret_cast<unsigned char*>(buffer.data());
    brm::tpl::LogOtherReply(2, vec);
    const unsigned got = std::min(ReceivedBytes(), size + 4);
    const unsigned available = got > 4 ? got - 4 : 0;
    if ((vec[0] << 8 | vec[1]) != 2)
        return codec_.VectToStruct(vec, available);
    brm::tpl::Lq22xStatusFromVect(records.status, vec, available);
    return 1;
}

unsigned ScannerLQ22xDeviceTemplate::StructToVect(unsigned short id, unsigned char* vec) {
    if (id == 2)
        return brm::tpl::Lq22xStatusToVect(records.status, vec);
    return codec_.StructToVect(id, vec);
}

int ScannerLQ22xDeviceTemplate::VectToStruct(unsigned char* vec) {
    if ((vec[0] << 8 | vec[1]) == 2) {
        brm::tpl::Lq22xStatusFromVect(records.status, vec, codec_.Limit() - 4);
        return 1;
    }
    return codec_.VectToStruct(vec, codec_.Limit() - 4);
}

int ScannerLQ22xDeviceTemplate::ReadStatus() {
    std::memset(records.status, 0, sizeof records.status);
    return GetDescriptor(2, sizeof records.status);
}

int ScannerLQ22xDeviceTemplate::CheckForCmdOnPoll() {
    while (imageReadRequest != 0) {
        imageReadRequest = 0;
        GetImages(imageMode);
    }
    return 1;
}

int ScannerLQ22xDeviceTemplate::Poll() {
    if (ReadStatus() == 0)
        return 0;
    const unsigned waiting = Get16(records.status, z::kRs232);
    if (waiting != 0)
        GetRs232Data(waiting);
    const uint8_t* s = records.status;
    if (Get16(s, z::kStatusWord) == Get16(lastStatus, z::kStatusWord) && s[z::kError] == lastStatus[z::kError] &&
        s[z::kImage] == lastStatus[z::kImage] && s[z::kMicr] == lastStatus[z::kMicr] && waiting == 0)
        return 1;
    std::memcpy(lastStatus, records.status, sizeof lastStatus);
    ScannerStatusChanged();
    return 1;
}

int ScannerLQ22xDeviceTemplate::ScannerStatusChanged() {
    if (configured != 0) {
        if (MicrWaiting())
            GetMicr();
        if (records.status[z::kImage] == 2)
            GetImages(imageMode);
    }
    return NotifyStatusChanged();
}

int ScannerLQ22xDeviceTemplate::NotifyStatusChanged() {
    return brm::host::RaiseEvent(*this, "Status Chg\n", 0, 2);
}

int ScannerLQ22xDeviceTemplate::GetStatus(unsigned* status, unsigned* errors) {
    if (status != nullptr)
        *status = 0;
    if (errors != nullptr)
        *errors = 0;
    if (ReadStatus() == 0)
        return 0;
    const unsigned waiting = Get16(records.status, z::kRs232);
    if (waiting != 0 && GetRs232Data(waiting) == 0)
        return 0;
    unsigned s = 0, e = 0;
    StatusWords(&s, &e);
    if (status != nullptr)
        *status = s;
    if (errors != nullptr)
        *errors = e;
    return 1;
}

void ScannerLQ22xDeviceTemplate::StatusWords(unsigned* status, unsigned* errors) {
    uint8_t* r = records.status;
    const uint16_t word = Get16(r, z::kStatusWord);
    unsigned s = word & 0x0FFFu;
    s |= (word & 0x8000u) != 0 ? 0x04000000u : 0;
    unsigned e = r[z::kError];
    s |= 0x80000000u;
    if (!rs232.Empty())
        s |= 0x00800000u;
    if (photoOutActive != 0 && photoOutPassed == 0) {
        s &= ~0x00600000u;
        s |= 0x00000008u;
        e |= 0x80u;
        r[z::kImage] = 6;
    }
    auto side = [&](int ready, int enable, unsigned bit) {
        if (eventsEnabled != 0) {
            s = ready != 0 && imagesComplete != 0 ? s | bit : s & ~bit;
            return;
        }
        const bool stored = r[z::kImage] == 2;
        if (!((ready != 0 && imagesComplete != 0) || (enable != 0 && stored))) {
            s &= ~bit;
            return;
        }
        if (photoOutActive == 0) {
            s |= bit;
        } else if (stored && enable != 0) {
            GetImages(imageMode);
            if (photoOutPassed != 0) {
                s |= bit;
            } else {
                s = (s & ~bit) | 0x00000008u;
                e |= 0x80u;
            }
        } else {
            s &= ~bit;
        }
    };
    if (eventsEnabled != 0)
        s = micrReady != 0 ? s | 0x00100000u : s & ~0x00100000u;
    else
        s = micrReady != 0 || r[z::kMicr] == 2 ? s | 0x00100000u : s & ~0x00100000u;
    side(frontImageReady, settings.front.enable, 0x00200000u);
    side(rearImageReady, settings.rear.enable, 0x00400000u);
    // Bit 4 seen set ends a calibration cycle; seen clear, it asks for one at the next enable.
    if ((word & 0x0010u) != 0) {
        if (selfCalibState == 2)
            selfCalibState = 0;
    } else if (selfCalibState == 0) {
        selfCalibState = 1;
    }
    *status = s;
    *errors = e;
}

int ScannerLQ22xDeviceTemplate::ClearErrors() {
    return EnableScan(0);
}

int ScannerLQ22xDeviceTemplate::ClearPowerOnFlag() {
    unsigned char record[6] = {3};
    return commands->SendCommand(record);
}

// ---- Feeding -------------------------------------------------------------------------------------

int ScannerLQ22xDeviceTemplate::EnableScan(int enable) {
    imageReadFailed = 0;
    if (enable != 0)
        linesRead = 0;
    if (configured == 0)
        enable = 0;
    // A document that is not to be cropped counts as cropped at once.
    cropDone = settings.cropEnable == 0 ? 1 : 0;
    imagesComplete = frontImageReady = rearImageReady = micrReady = 0;
    frontImageRequested = rearImageRequested = 0;
    int result = 1;
    if (enable != 0) {
        result = ScannerConfig();
        if (selfCalibState == 1) {
            selfCalibState = 2;
            if (SelfCalib(0) == 0)
                result = 0;
        }
    }
    if (result == 0)
        return 0;
    unsigned char record[6] = {1, uint8_t(enable), uint8_t(enable != 0 ? settings.sorterEnable : 0), 0, 0, 0};
    return commands->SendCommand(record);
}

int ScannerLQ22xDeviceTemplate::SetDestinationPocket(unsigned) {
    return 1;
}

int ScannerLQ22xDeviceTemplate::EjectDocument() {
    unsigned char record[6] = {2};
    return commands->SendCommand(record);
}

// ---- MICR ----------------------------------------------------------------------------------------

int ScannerLQ22xDeviceTemplate::ReadMicrSamples(unsigned char* buffer, unsigned bytes) {
    return commands->ReadMicrSamples(buffer, bytes);
}

int ScannerLQ22xDeviceTemplate::FetchSamples(unsigned* bytes) {
    DoLog.Logf(CLog::kLevelProgress, "Start ReadMicr\n");
    *bytes = std::min(2u * Get16(records.status, z::kMicrCount), 65436u);
    // Samples a short read leaves out are zero, not the last document's.
    std::memset(samples, 0, *bytes);
    const int result = ReadMicrSamples(reinterpret_cast<unsigned char*>(samples), *bytes);
    if (micrSaveSamples != 0)
        brm::tpl::DumpSamples("Lq2MICRSamples.dat", samples, *bytes);
    NotifyMicrSamplesReady(samples, *bytes);
    return result;
}

int ScannerLQ22xDeviceTemplate::GetMicr() {
    unsigned bytes = 0;
    const int result = FetchSamples(&bytes);
    // Nothing decoded (MICR off, or no samples counted): the document has no code line.
    codelinePtr = nullptr;
    if (settings.micrEnable != 0 && bytes != 0) {
        codelinePtr =
            brm::host::DecodeCodeline(micr, result, samples, bytes, settings.micrFont, settings.micrSpaces,
                                      codelineCopy);
        micrReady = 1;
        NotifyMicrReady();
    }
    DoLog.Logf(CLog::kLevelProgress, "End ReadMicr\n");
    return result;
}

int ScannerLQ22xDeviceTemplate::GetMicrRaw() {
    unsigned bytes = 0;
    return FetchSamples(&bytes);
}

int ScannerLQ22xDeviceTemplate::NotifyMicrSamplesReady(uint16_t* buffer, unsigned bytes) {
    return brm::tpl::NotifySamples(*this, buffer, bytes);
}

int ScannerLQ22xDeviceTemplate::NotifyMicrReady() {
    return brm::host::RaiseEvent(*this, "Micr Rdy\n", 1, 3, reinterpret_cast<uint64_t>(codelinePtr));
}

bool ScannerLQ22xDeviceTemplate::MicrWaiting() const {
    return records.status[z::kMicr] == 2;
}

char* ScannerLQ22xDeviceTemplate::GetCodelinePtr() {
    return brm::host::MicrOnRequest(*this, [this] { return GetMicr(); }, [this] { return codelinePtr; });
}

void* ScannerLQ22xDeviceTemplate::GetMICRPtr() {
    return brm::host::MicrOnRequest(*this, [this] { return GetMicrRaw(); }, [this] { return &sampleRecord; });
}

// ---- Light, photo-out thresholds and configuration -----------------------------------------------

int ScannerLQ22xDeviceTemplate::LightPercentages(unsigned red, unsigned green, unsigned blue, unsigned* r,
                                                 unsigned* g, unsigned* b) {
    return brm::host::LightPercentages(red, green, blue, r, g, b);
}

int ScannerLQ22xDeviceTemplate::ConfigSideLight(unsigned block, unsigned slot, int side, unsigned red,
                                                unsigned green, unsigned blue, unsigned percent) {
    if (slot > 3)
        return 1;
    const uint8_t* m = records.imageMech;
    uint16_t gain = 0, offset = 0;
    uint8_t drive[3] = {};
    if (red == 33 && green == 34 && blue == 33) {
        gain = uint16_t(std::min<uint64_t>(uint64_t(percent) * Get16(m, z::kGain[side][3]) / 100, 5700));
        offset = Get16(m, z::kOffset[side][3]);
        for (int c = 0; c < 3; ++c)
            drive[c] = uint8_t(m[z::kPwm[side][c]] / 2);
    } else {
        const unsigned shares[3] = {red, green, blue};
        for (int c = 0; c < 3; ++c) {
            if (shares[c] == 0)
                continue;
            gain = Get16(m, z::kGain[side][c]);
            offset = Get16(m, z::kOffset[side][c]);
            drive[c] = m[z::kPwm[side][c]];
            break;
        }
    }
    uint8_t* group = records.imgAcq + block + 1 + slot * z::kGroupBytes;
    Put16(group, 0, gain);
    Put16(group, 2, offset);
    std::memcpy(group + 4, drive, 3);
    return 1;
}

int ScannerLQ22xDeviceTemplate::ConfigFrontLightGain(unsigned slot, unsigned red, unsigned green, unsigned blue,
                                                     unsigned percent) {
    return ConfigSideLight(z::kFrontBlock, slot, 0, red, green, blue, percent);
}

int ScannerLQ22xDeviceTemplate::ConfigRearLightGain(unsigned slot, unsigned red, unsigned green, unsigned blue,
                                                    unsigned percent) {
    return ConfigSideLight(z::kRearBlock, slot, 1, red, green, blue, percent);
}

int ScannerLQ22xDeviceTemplate::ScannerConfig() {
    linesRead = 0;
    photoOutPassed = 1;
    const bool colour = settings.front.color != 0;
    micr.MICRSamplesDef(3, 0, 0, 0, colour ? 47400 : 63200, 0, 0.13);
    lightMode = colour ? 3 : 2;
    scanMode = colour ? 1 : 0;
    imageMode = scanMode;
    linesPerInch = lightMode == 3 ? 100 : 200;
    resolution = unsigned(settings.front.resolution);
    unsigned fr = 0, fg = 0, fb = 0, rr = 0, rg = 0, rb = 0;
    brm::tpl::SettingsLightPercentages(settings.front.red, settings.front.green, settings.front.blue, &fr, &fg, &fb);
    brm::tpl::SettingsLightPercentages(settings.rear.red, settings.rear.green, settings.rear.blue, &rr, &rg, &rb);
    uint8_t* acq = records.imgAcq;
    unsigned lineRate = linesPerInch;
    acq[z::kFrontBlock] = uint8_t(settings.front.enable);
    acq[z::kRearBlock] = uint8_t(settings.rear.enable);
    if (scanMode == 0) {
        acq[2] = 1;
        ConfigFrontLightGain(0, fr, fg, fb, unsigned(settings.front.contrast));
        ConfigRearLightGain(0, rr, rg, rb, unsigned(settings.rear.contrast));
    } else {
        acq[2] = 3;
        for (unsigned c = 0; c < 3; ++c) {
            const unsigned r = c == 0 ? 100 : 0, g = c == 1 ? 100 : 0, b = c == 2 ? 100 : 0;
            ConfigFrontLightGain(c, r, g, b, 100);
            ConfigRearLightGain(c, r, g, b, 100);
        }
        lineRate *= 3;
    }
    Put16(acq, 0, uint16_t(lineRate));
    ConfigPrinter(settings.printerEnable, unsigned(settings.printerIntensity), unsigned(settings.printerDensity));
    ConfigRs232(unsigned(settings.rs232Baud), unsigned(settings.rs232Parity), unsigned(settings.rs232CharLen),
                unsigned(settings.rs232StopBits));
    if (UpdateScannerConfig() == 0)
        return 0;
    ImgSetup(0);
    ImgSetup(1);
    return 1;
}

int ScannerLQ22xDeviceTemplate::UpdateScannerConfig() {
    struct Copy {
        int id;
        uint8_t* record;
        uint8_t* old;
        unsigned size;
    };
    const Copy copies[4] = {{0x21, records.printer, PRT_Confi_oldLQ220, sizeof PRT_Confi_oldLQ220},
                            {0x22, records.imgAcq, ImgAcqParams_oldLQ220, sizeof ImgAcqParams_oldLQ220},
                            {0x23, records.scanCfg, SCAN_CfgL_oldLQ220, sizeof SCAN_CfgL_oldLQ220},
                            {0x24, records.serial, SER_Confi_oldLQ220, sizeof SER_Confi_oldLQ220}};
    int result = 1;
    for (const Copy& c : copies) {
        if (std::memcmp(c.record, c.old, c.size) == 0)
            continue;
        // The copy follows the record before the send, whatever the send's result.
        std::memcpy(c.old, c.record, c.size);
        if (UpdateDescriptor(c.id) == 0)
            result = 0;
    }
    return result;
}

int ScannerLQ22xDeviceTemplate::ConfigSw() {
    static const unsigned kFront[8] = {2, 1, 14, 13, 16, 15, 18, 17};
    static const unsigned kRear[8] = {4, 3, 20, 19, 22, 21, 24, 23};
    const unsigned front = Get16(records.imageMech, z::kNGoodPixel[0]);
    const unsigned rear = Get16(records.imageMech, z::kNGoodPixel[1]);
    const unsigned lineLength = YPixelSize(1);
    brm::tpl::LoadCompensation(frontLines, *profiles, lineLength, front, kFront, 8, 0);
    brm::tpl::LoadCompensation(rearLines, *profiles, lineLength, rear, kRear, 8, 0);
    if (lightMode == 3) {
        frontLines.BuildCompensationTable(1, 0, 0, 0);
        rearLines.BuildCompensationTable(1, 0, 0, 0);
    } else {
        unsigned r = 0, g = 0, b = 0;
        brm::tpl::SettingsLightPercentages(settings.front.red, settings.front.green, settings.front.blue, &r, &g, &b);
        frontLines.BuildCompensationTable(0, r, g, b);
        brm::tpl::SettingsLightPercentages(settings.rear.red, settings.rear.green, settings.rear.blue, &r, &g, &b);
        rearLines.BuildCompensationTable(0, r, g, b);
    }
    return BuildPhotoOutThCompTables(unsigned(photoOutThresholdOffset));
}

namespace {

// Thresholds of `n` sensor pixels between a side's black and white references, raised by the
// resting level the self-calibration saw. A white byte below its black one gives the black one.
void CalcPhOutProfi(unsigned n, bool topDown, const uint8_t* average, uint8_t* threshold, const uint8_t* white,
                    const uint8_t* black, unsigned offset) {
    for (unsigned k = 0; k < n; ++k) {
        const unsigned a = std::min(255u, offset + 2u * average[k]);
        const unsigned at = topDown ? n - 1 - k : k;
        const unsigned w = white[at], b = black[at];
        threshold[k] = uint8_t(w < b ? b : b + a * (w - b) / 255);
    }
}

} // namespace

int ScannerLQ22xDeviceTemplate::BuildPhotoOutThCompTables(unsigned offset) {
    // White and black profile types of each table.
    static const unsigned kWhite[8] = {1, 13, 15, 17, 3, 19, 21, 23};
    static const unsigned kBlack[8] = {2, 14, 16, 18, 4, 20, 22, 24};
    for (unsigned t = 0; t < 8; ++t) {
        const int side = t < 4 ? 0 : 1;
        // The profiles hold 2,048 pixels.
        const unsigned n = std::min<unsigned>(Get16(records.imageMech, z::kNGoodPixel[side]),
                                              brm::host::ProfileStore::kProfileBytes);
        const bool topDown = (Get16(records.imageMech, z::kSensor[side]) & 0x0008u) != 0;
        CalcPhOutProfi(n, topDown, averages[t], thresholds[t], profiles->Profile(kWhite[t]),
                       profiles->Profile(kBlack[t]), offset);
    }
    return 1;
}

unsigned ScannerLQ22xDeviceTemplate::GetPhotoOutStatus(unsigned mode, unsigned groups, unsigned step,
                                                       unsigned tripPixels) {
    // The counts of the read that brought the lines in.
    const unsigned L = readCounts.n, D = readCounts.G, F = readCounts.S, T = readCounts.T;
    const unsigned W = readCounts.P;
    const unsigned total = L + D + F + T;
    const bool frontLater = Get16(records.imageMech, z::kPosFront) > Get16(records.imageMech, z::kPosRear);
    unsigned low[2], high[2];
    for (int s = 0; s < 2; ++s) {
        low[s] = GetLowerEdgePosition(s);
        high[s] = GetUpperEdgePosition(s);
    }
    // Bright pixels of one buffer line of one side against a threshold table; a line outside what
    // was read counts as clear.
    auto bright = [&](unsigned line, int side, const uint8_t* table) {
        if (lineBuffer == nullptr || line >= total || uint64_t(line + 1) * 2 * W > kLineBuffer)
            return 0u;
        const uint8_t* row = lineBuffer + size_t(line) * 2 * W + side;
        unsigned count = 0;
        for (unsigned k = low[side] + 11; k + 10 < high[side] && k < W && k < kPhotoOutTable; ++k)
            count += row[2 * k] > table[k] ? 1u : 0u;
        return count;
    };
    auto jam = [](const char* text) {
        DoLog.Logf(CLog::kLevelInterface, "%s", text);
        return 0u;
    };
    if (mode == 0) {
        if (step == 0 || T == 0 || uint64_t(groups) * step > T)
            return 0xFFFFFFFFu;
        const unsigned front = frontLater ? D : 0, rear = frontLater ? 0 : D;
        auto clear = [&](unsigned line) {
            return bright(F + front + line, 0, thresholds[0]) <= tripPixels &&
                   bright(F + rear + line, 1, thresholds[4]) <= tripPixels;
        };
        bool entered = false;
        for (unsigned line = L > 60 ? 60 : 0; line < L && !entered; ++line)
            entered = !clear(line);
        if (!entered)
            return jam("JAM ERROR: document not entered in CIS\n");
        for (unsigned j = 0; j < groups; ++j)
            if (!clear(L + (T - groups * step) + j * step))
                return jam("JAM ERROR: document not exited from CIS\n");
        return 1;
    }
    if (mode == 1) {
        const unsigned h = step / 2;
        if (step == 0 || T == 0 || uint64_t(groups) * h > T / 3)
            return 0xFFFFFFFFu;
        const unsigned early = F / 3, late = (F + D) / 3;
        const unsigned front = frontLater ? late : early, rear = frontLater ? early : late;
        auto clear = [&](unsigned c) {
            for (unsigned p = 0; p < 3; ++p)
                if (bright(3 * (front + c) + p, 0, thresholds[1 + p]) > tripPixels ||
                    bright(3 * (rear + c) + p, 1, thresholds[5 + p]) > tripPixels)
                    return false;
            return true;
        };
        const unsigned lines = L / 3;
        bool entered = false;
        for (unsigned c = lines > 30 ? 30 : 0; c < lines && !entered; ++c)
            entered = !clear(c);
        if (!entered)
            return jam("JAM ERROR: document not entered in CIS\n");
        const unsigned tail = T >= 3 * groups * h ? (T - 3 * groups * h) / 3 : 0;
        for (unsigned j = 0; j < groups; ++j)
            if (!clear(lines + tail + j * h))
                return jam("JAM ERROR: document not exited from CIS\n");
        return 1;
    }
    return 1;
}

unsigned ScannerLQ22xDeviceTemplate::GetLowerEdgePosition(int side) {
    return brm::host::GetLowerEdgePosition(profiles->Profile(side == 0 ? 1 : 3), profiles->Profile(side == 0 ? 2 : 4));
}

unsigned ScannerLQ22xDeviceTemplate::GetUpperEdgePosition(int side) {
    return brm::host::GetUpperEdgePosition(profiles->Profile(side == 0 ? 1 : 3), profiles->Profile(side == 0 ? 2 : 4),
                                           Get16(records.imageMech, z::kNGoodPixel[side]));
}

// ---- Settings ------------------------------------------------------------------------------------

int ScannerLQ22xDeviceTemplate::LoadFromIniMem(brm::CIniMem& ini) {
    brm::host::PhotoOutSettings photo;
    photo.check = photoOutActive;
    brm::host::LoadFromIniMem22x(settings, photo, ini);
    micrSaveSamples = settings.micrSaveSamples;
    Put16(records.scanCfg, 0, settings.doubleFeedDelay);
    records.scanCfg[2] = settings.doubleFeedMode;
    records.scanCfg[3] = photo.enable;
    photoOutThresholdOffset = photo.thresholdOffset;
    photoOutTripPixels = photo.tripPixels;
    photoOutActive = photo.check;
    return 1;
}

int ScannerLQ22xDeviceTemplate::SaveToINIFile(char* file, char* section) {
    brm::host::PhotoOutSettings photo;
    photo.enable = records.scanCfg[3];
    photo.thresholdOffset = photoOutThresholdOffset;
    photo.tripPixels = photoOutTripPixels;
    brm::host::DeviceSettings saved = settings;
    saved.doubleFeedDelay = Get16(records.scanCfg, 0);
    saved.doubleFeedMode = records.scanCfg[2];
    return brm::host::SaveToINIFile22x(saved, photo, file, section);
}

void ScannerLQ22xDeviceTemplate::ConfigPrinter(int enable, unsigned intensity, unsigned density) {
    brm::host::PrinterConfig config;
    config.flags = Get16(records.printer, 0);
    brm::host::ConfigPrinter(brm::host::Family::k23x, config, enable, intensity, density, 0);
    std::memset(records.printer, 0, sizeof records.printer);
    Put16(records.printer, 0, uint16_t(config.flags & 0xFFu));
}

void ScannerLQ22xDeviceTemplate::ConfigRs232(unsigned baud, unsigned parity, unsigned length, unsigned stop) {
    brm::host::SerialConfig config;
    brm::host::ConfigRs232(config, baud, parity, length, stop);
    brm::tpl::Put32(records.serial, 0, config.baud);
    records.serial[4] = config.parity;
    records.serial[5] = config.charLength;
    records.serial[6] = config.stopBits;
}

int ScannerLQ22xDeviceTemplate::SetConfigFromIniMem(brm::CIniMem& ini) {
    if (LoadFromIniMem(ini) == 0)
        return 0;
    const uint16_t extra = Get16(records.scanMech, z::kExtraDocSize);
    if (extra != 0 && records.scanCfg[3] != 0) {
        Put16(records.scanMech, z::kExtraDocSize, 0);
        if (GetDescriptor(0x42, sizeof records.scanMech) == 0)
            return 0;
        if (Get16(records.scanMech, z::kExtraDocSize) != 0) {
            records.scanCfg[3] = 0;
            photoOutActive = 1;
        } else {
            photoOutActive = 0;
            Put16(records.scanMech, z::kExtraDocSize, extra);
        }
    } else {
        photoOutActive = 0;
    }
    int result = ScannerConfig();
    if (result != 0) {
        unsigned char record[6] = {7};
        result = commands->SendCommand(record);
    }
    ConfigSw();
    if (SelfCalib(0) != 0)
        configured = 1;
    return result;
}

// ---- Configuration data --------------------------------------------------------------------------

int ScannerLQ22xDeviceTemplate::GetCfgData(unsigned type, unsigned char* data, unsigned length) {
    if (data == nullptr)
        return 0;
    if (brm::host::ProfileStore::IsProfileType(type))
        return profiles->Read(type, brm::host::ProfileCount(brm::host::Family::k23x, records.imageMech, type), data,
                              length);
    std::memset(data, 0, length);
    // The record read from the scanner, then copied out.
    auto readRecord = [&](int id, const uint8_t* record, unsigned size) {
        const int result = GetDescriptor(id, size);
        if (result != 0)
            std::memcpy(data, record, std::min(length, size));
        return result;
    };
    switch (type) {
    case 5:
    case 6:
        return readRecord(0x40, records.imageMech, sizeof records.imageMech);
    case 11:
        return readRecord(4, records.deviceData, sizeof records.deviceData);
    case 25:
        return 1;
    case 28: {
        if (length < 2)
            return 0;
        uint16_t value = 0;
        if (MeasureThickness(&value) == 0)
            return 0;
        std::memcpy(data, &value, 2);
        return 1;
    }
    default:
        return 0;
    }
}

int ScannerLQ22xDeviceTemplate::MeasureThickness(uint16_t* value) {
    unsigned char start[6] = {5};
    if (commands->SendCommand(start) == 0)
        return 0;
    uint16_t v = 0;
    int read = 0;
    // The scanner answers 0 while it measures; a scanner that never stops measuring fails the read.
    for (unsigned i = 0; i < kThicknessReads; ++i) {
        read = commands->GetParam(&v);
        if (read == 0 || v != 0)
            break;
        brm::SleepMs(kThicknessWaitMs);
    }
    unsigned char stop[6] = {2};
    const int result = commands->SendCommand(stop);
    if (read == 0 || v == 0 || v == 0xFFFF || result == 0)
        return 0;
    *value = v;
    return 1;
}

int ScannerLQ22xDeviceTemplate::SetCfgData(unsigned type, unsigned char* data, unsigned length) {
    if (data == nullptr)
        return 0;
    if (brm::host::ProfileStore::IsProfileType(type))
        return profiles->Write(type, brm::host::ProfileCount(brm::host::Family::k23x, records.imageMech, type), data,
                               length);
    switch (type) {
    case 5:
    case 6:
        std::memcpy(records.imageMech, data, std::min<unsigned>(length, sizeof records.imageMech));
        return UpdateDescriptor(0x40);
    case 11:
        return SendDirectCommand(reinterpret_cast<char*>(data), length);
    case 28:
    case 29:
        if (length < 1)
            return 0;
        records.scanMech[type == 28 ? z::kPwmDoubleFeed : z::kPwmDoubleFeed1] = data[0];
        return UpdateDescriptor(0x42);
    default:
        return 0;
    }
}

// ---- Mechanical configuration and CFG files ------------------------------------------------------

namespace {
std::array<brm::tpl::MechRecord, 5> SendOrder(brm::tpl::Lq22xRecords& r) {
    return {{{0x40, r.imageMech, 66}, {0x41, r.motor, 581}, {0x42, r.scanMech, 15}, {0x43, r.micrHead, 5},
             {0x44, r.printerHead, 15}}};
}
// The printer head record is sent, never read back.
std::array<brm::tpl::MechRecord, 4> ReadOrder(brm::tpl::Lq22xRecords& r) {
    return {{{0x40, r.imageMech, 66}, {0x41, r.motor, 581}, {0x42, r.scanMech, 15}, {0x43, r.micrHead, 5}}};
}
std::array<brm::tpl::MechRecord, 5> FileOrder(brm::tpl::Lq22xRecords& r) {
    return {{{0x42, r.scanMech, 15}, {0x43, r.micrHead, 5}, {0x40, r.imageMech, 66}, {0x44, r.printerHead, 15},
             {0x41, r.motor, 581}}};
}
} // namespace

int ScannerLQ22xDeviceTemplate::SetMechConfig(unsigned char* file, int save) {
    return brm::tpl::SetMechConfigSteps(*this, 1, file, save);
}

int ScannerLQ22xDeviceTemplate::GetMechConfig(unsigned char* file, int load) {
    return brm::tpl::GetMechConfigSteps(*this, file, load);
}

int ScannerLQ22xDeviceTemplate::ScannerMechConfig(int send) {
    if (send != 0)
        return brm::tpl::ExchangeMechRecords(*this, 1, SendOrder(records));
    return brm::tpl::ExchangeMechRecords(*this, 0, ReadOrder(records));
}

int ScannerLQ22xDeviceTemplate::LoadActualMechConfig() {
    return brm::tpl::LoadMechRecords(*this, FileOrder(records));
}

int ScannerLQ22xDeviceTemplate::SaveNewMechConfig() {
    return brm::tpl::SaveMechRecords(*this, FileOrder(records), Get16(records.imageMech, z::kNGoodPixel[0]));
}

int ScannerLQ22xDeviceTemplate::LoadFromCFGFile(unsigned char* path) {
    return brm::tpl::LoadCfgFile<brm::host::MechRecords22x>(records, path);
}

int ScannerLQ22xDeviceTemplate::SaveToCFGFile(unsigned char* path) {
    return brm::tpl::SaveCfgFile<brm::host::MechRecords22x>(records, path);
}

// ---- Printing and RS-232 -------------------------------------------------------------------------

int ScannerLQ22xDeviceTemplate::SendPrintData(char* data, unsigned length, unsigned short position) {
    return commands->SendPrintData(data, length, position);
}

int ScannerLQ22xDeviceTemplate::SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height,
                                              unsigned position, unsigned flags) {
    if ((flags & 1) != 0) {
        unsigned char start[6] = {6};
        commands->SendCommand(start);
    }
    const unsigned rows = std::min(height, 12u);
    if (bits == nullptr && rows != 0 && width != 0)
        return 0;
    std::vector<uint8_t> work;
    try {
        // Room for the columns rounded up to whole groups of eight.
        work.assign(size_t(width) * 2 + 100, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (rows != 0 && width != 0) {
        const unsigned rowBytes = ((width + 31) / 32) * 4;
        brm::tpl::BitmapToColumns(bits, rowBytes, width, rows, 2, (flags & 2) != 0, work.data() + 6);
    }
    return SendPrintData(reinterpret_cast<char*>(work.data() + 6), width * 2, uint16_t(position));
}

int ScannerLQ22xDeviceTemplate::StringToPrint(unsigned char* text, unsigned length, unsigned position,
                                              unsigned flags) {
    return brm::tpl::RenderedStringToPrint(*this, settings.printerFont, text, length, position, flags);
}

int ScannerLQ22xDeviceTemplate::ScannerRs232Send(unsigned char* data, unsigned length) {
    return brm::tpl::Rs232Send(*this, data, length);
}

int ScannerLQ22xDeviceTemplate::GetRs232Data(unsigned count) {
    return brm::tpl::FetchRs232(*this, count, brm::host::Rs232Ring::kChunk);
}

int ScannerLQ22xDeviceTemplate::ScannerRs232Received(unsigned char* buffer, unsigned* length) {
    return brm::tpl::TakeRs232(rs232, buffer, length);
}

// ---- Images --------------------------------------------------------------------------------------

ScannerLQ22xDeviceTemplate::ReadCounts ScannerLQ22xDeviceTemplate::CountsOfStatus() const {
    const uint8_t* st = records.status;
    ReadCounts counts;
    counts.n = Get16(st, z::kDocLines);
    counts.G = Get16(st, z::kDisplacement);
    counts.S = Get16(st, z::kLeading);
    counts.T = Get16(st, z::kTrailing);
    counts.P = YPixelSize(1);
    return counts;
}

int ScannerLQ22xDeviceTemplate::ReadImagesFromScanner() {
    if (linesRead != 0)
        return 1;
    const ReadCounts counts = CountsOfStatus();
    if (counts.n == 0)
        return 0;
    const uint64_t lines = uint64_t(counts.n) + counts.G + counts.S + counts.T;
    const uint64_t size = uint64_t(counts.P) * lines;
    // Both sides' bytes of every line, and the transfer rounds up to whole 1,024-byte units.
    if (size == 0 || 2 * size + 1024 > kLineBuffer)
        return 0;
    if (lineBuffer == nullptr) {
        lineBuffer = new (std::nothrow) uint8_t[kLineBuffer]();
        if (lineBuffer == nullptr)
            return 0;
    }
    // Lines a short read leaves out are black, not the last document's.
    std::memset(lineBuffer, 0, size_t(2 * size));
    if (ReadImage(lineBuffer, unsigned(2 * size)) == 0)
        return 0;
    readCounts = counts;
    linesRead = 1;
    return 1;
}

int ScannerLQ22xDeviceTemplate::ReadImage(unsigned char* buffer, unsigned size) {
    return commands->ReadImage(buffer, size);
}

unsigned ScannerLQ22xDeviceTemplate::YPixelSize(int) const {
    return brm::host::YPixelSize(Get16(records.imageMech, z::kNGoodPixel[1]));
}

int ScannerLQ22xDeviceTemplate::ImgSetup(int side) {
    brm::CLoadScanLines& lines = side == 0 ? frontLines : rearLines;
    // The scanner scans at 200 dpi; the rear runs right to left unless the model feeds reversed.
    lines.m_bitmapWord1 = 200;
    int direction = (side == 0) == (modelFlag == 0) ? 2 : 0x402;
    if ((Get16(records.imageMech, z::kSensor[side]) & 0x0008u) != 0)
        direction |= 0x800;
    lines.m_kind = direction;
    return 1;
}

unsigned char* ScannerLQ22xDeviceTemplate::GetDIBPtr(int side) {
    return (side == 0 ? frontLines : rearLines).CLSGetDIB();
}

namespace {

// A distance across the track in tenths of a millimetre as pixels of a module; a negative one
// counts back from the module's last good pixel.
int64_t TrackPixels(int distance, unsigned dpi, unsigned pixels) {
    if (distance >= 0)
        return int64_t(distance) * dpi / 254;
    return int64_t(pixels) - int64_t(-int64_t(distance)) * dpi / 254;
}

} // namespace

int ScannerLQ22xDeviceTemplate::GetImageSide(int side, unsigned mode, unsigned resolution, unsigned greyCode,
                                             int bottom, int top) {
    if (lineBuffer == nullptr || linesRead == 0 || mode > 1)
        return 0;
    // The counts of the read that brought the lines in.
    const unsigned n = readCounts.n, G = readCounts.G, S = readCounts.S, T = readCounts.T;
    const unsigned P = readCounts.P;
    const uint64_t total = uint64_t(n) + G + S + T;
    const uint16_t posFront = Get16(records.imageMech, z::kPosFront), posRear = Get16(records.imageMech, z::kPosRear);
    const bool later = side == 0 ? posFront > posRear : posRear > posFront;
    unsigned skip = S + (later ? G : 0);
    unsigned count = n;
    if (mode == 1) {
        skip -= skip % 3;
        count = 3 * (n / 3);
    }
    // Only lines the read brought in.
    if (P == 0 || uint64_t(skip) + count > total || (uint64_t(skip) + count) * 2 * P > kLineBuffer)
        return 0;
    brm::CLoadScanLines& lines = side == 0 ? frontLines : rearLines;
    const size_t workBytes = mode == 0 ? kLineBuffer : 3 * size_t(kLineBuffer);
    std::vector<uint8_t> work;
    try {
        work.assign(workBytes, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const uint8_t* from = lineBuffer + size_t(skip) * 2 * P + unsigned(side);
    for (unsigned l = 0; l < count; ++l)
        for (unsigned k = 0; k < P; ++k)
            work[size_t(l) * P + k] = from[(size_t(l) * P + k) * 2];
    unsigned imageLines = count;
    if (mode == 1) {
        // Three planes of one position make a colour line; each is written twice, from the last back.
        const unsigned groups = count / 3;
        const size_t bytes = size_t(3) * P;
        for (unsigned g = groups; g-- > 0;) {
            std::memmove(work.data() + (2 * size_t(g) + 1) * bytes, work.data() + g * bytes, bytes);
            std::memmove(work.data() + 2 * size_t(g) * bytes, work.data() + g * bytes, bytes);
        }
        imageLines = 2 * groups;
    }
    lines.m_bitsPerPixel = mode == 0 ? 8 : 24;
    lines.m_stride = int(mode == 0 ? P : 3 * P);
    lines.m_lineCount = int(imageLines);
    lines.m_lines = work.data();
    lines.m_width = int(P);
    const unsigned good = Get16(records.imageMech, z::kNGoodPixel[side]);
    const bool topDown = (Get16(records.imageMech, z::kSensor[side]) & 0x0008u) != 0;
    const int compensated = lines.Compensate(topDown ? 1 : 0, 0, 0, good, 0);
    int result = lines.CLSCreateDIB(1, int(GetLowerEdgePosition(side)), int(GetUpperEdgePosition(side)));
    if (result != 0) {
        const unsigned dpi = Get16(records.imageMech, side == 0 ? 0 : 12);
        int64_t m = bottom == 0 ? 0 : TrackPixels(bottom, dpi, good);
        m -= m & 1;
        if (m < 0 || m >= int64_t(good))
            m = 0;
        int64_t r = top == 0 ? good : TrackPixels(top, dpi, good);
        r += r & 1;
        if (r <= m || r > int64_t(good))
            r = good;
        lines.ExtractArea(0, 0, int(m), int(r));
        if (resolution == 100)
            lines.Convert200DpiTo100Dpi();
        if (lightMode == 2 && greyCode == 1)
            lines.Convert256GTo16G();
        (side == 0 ? frontImageReady : rearImageReady) = 1;
        result = compensated;
    }
    lines.m_lines = nullptr;
    lines.m_lineCount = 0;
    return result;
}

int ScannerLQ22xDeviceTemplate::GetImageFront(unsigned mode, unsigned, unsigned resolution, unsigned greyCode,
                                              unsigned bottom, unsigned top) {
    return GetImageSide(0, mode, resolution, greyCode, int(bottom), int(top));
}

int ScannerLQ22xDeviceTemplate::GetImageRear(unsigned mode, unsigned, unsigned resolution, unsigned greyCode,
                                             unsigned bottom, unsigned top) {
    return GetImageSide(1, mode, resolution, greyCode, int(bottom), int(top));
}

int ScannerLQ22xDeviceTemplate::NotifyFrontImageReady() {
    return brm::host::RaiseEvent(*this, "FrontImg Rdy\n", 2, 4, reinterpret_cast<uint64_t>(GetDIBPtr(0)));
}

int ScannerLQ22xDeviceTemplate::NotifyRearImageReady() {
    return brm::host::RaiseEvent(*this, "RearImg Rdy\n", 3, 5, reinterpret_cast<uint64_t>(GetDIBPtr(1)));
}

namespace {
brm::host::CropImage CropOf(brm::CLoadScanLines& lines) {
    return brm::host::CropImage{&lines, 200, unsigned(std::max(lines.CLSBitPerPixel(), 0))};
}
} // namespace

int ScannerLQ22xDeviceTemplate::CropFrontAndRear() {
    brm::host::CropFrontAndRear(frontCrop, rearCrop, CropOf(frontLines), nullptr, CropOf(rearLines));
    return 1;
}

int ScannerLQ22xDeviceTemplate::CropFrontOnly() {
    brm::host::CropFrontOnly(frontCrop, CropOf(frontLines), nullptr);
    return 1;
}

int ScannerLQ22xDeviceTemplate::CropRearOnly() {
    brm::host::CropRearOnly(rearCrop, CropOf(rearLines));
    return 1;
}

int ScannerLQ22xDeviceTemplate::GetImages(unsigned mode) {
    DoLog.Logf(CLog::kLevelProgress, "Start GetImages\n");
    const bool front = frontImageRequested != 0, rear = rearImageRequested != 0;
    frontImageRequested = rearImageRequested = 0;
    if (ReadImagesFromScanner() == 0) {
        imageReadFailed = 1;
        return 0;
    }
    if (photoOutActive != 0) {
        photoOutPassed = GetPhotoOutStatus(mode, 8, 4, unsigned(photoOutTripPixels)) != 0 ? 1 : 0;
        if (photoOutPassed == 0) {
            imageReadFailed = 1;
            return 0;
        }
    }
    if (mode <= 1) {
        if (front) {
            if (GetImageFront(mode, 0, unsigned(requestResolution), unsigned(requestGrey), unsigned(requestBottom),
                              unsigned(requestTop)) != 0)
                NotifyFrontImageReady();
        } else if (rear) {
            if (GetImageRear(mode, 0, unsigned(requestResolution), unsigned(requestGrey), unsigned(requestBottom),
                             unsigned(requestTop)) != 0)
                NotifyRearImageReady();
        } else {
            const brm::host::ImageSideSettings& f = settings.front;
            const brm::host::ImageSideSettings& r = settings.rear;
            bool frontOk = false, rearOk = false;
            if (f.enable != 0 && frontImageReady == 0) {
                frontOk = GetImageFront(mode, 0, unsigned(f.resolution), unsigned(f.grayLevels), unsigned(f.bottom),
                                        unsigned(f.top)) != 0;
                if (frontOk && settings.cropEnable == 0)
                    NotifyFrontImageReady();
            }
            if (r.enable != 0 && rearImageReady == 0) {
                rearOk = GetImageRear(mode, 0, unsigned(r.resolution), unsigned(r.grayLevels), unsigned(r.bottom),
                                      unsigned(r.top)) != 0;
                if (rearOk && settings.cropEnable == 0)
                    NotifyRearImageReady();
            }
            if (settings.cropEnable != 0 && cropDone == 0) {
                if (frontOk && rearOk) {
                    CropFrontAndRear();
                    cropDone = 1;
                    NotifyFrontImageReady();
                    NotifyRearImageReady();
                } else if (frontOk) {
                    CropFrontOnly();
                    cropDone = 1;
                    NotifyFrontImageReady();
                } else if (rearOk) {
                    CropRearOnly();
                    cropDone = 1;
                    NotifyRearImageReady();
                }
            }
        }
        imagesComplete = 1;
    }
    DoLog.Logf(CLog::kLevelProgress, "End GetImages\n");
    return 1;
}

int ScannerLQ22xDeviceTemplate::ReadNewImage(unsigned side, unsigned grey, unsigned, unsigned resolution, int, int,
                                             int bottom, int top) {
    frontImageRequested = side == 0 ? 1 : 0;
    rearImageRequested = side != 0 ? 1 : 0;
    requestGrey = int(grey);
    requestResolution = int(resolution);
    requestBottom = bottom;
    requestTop = top;
    if (eventsEnabled != 0) {
        imageReadRequest = 1;
        return 1;
    }
    GetImages(scanMode);
    return 1;
}

unsigned char* ScannerLQ22xDeviceTemplate::GetFrontDIBPtr() {
    if (frontImageReady != 0 && cropDone != 0)
        return GetDIBPtr(0);
    if (eventsEnabled != 0 || ReadStatus() == 0 || records.status[z::kImage] != 2 || GetImages(scanMode) == 0)
        return nullptr;
    return frontImageReady != 0 && cropDone != 0 ? GetDIBPtr(0) : nullptr;
}

unsigned char* ScannerLQ22xDeviceTemplate::GetRearDIBPtr() {
    if (rearImageReady != 0 && cropDone != 0)
        return GetDIBPtr(1);
    if (eventsEnabled != 0 || ReadStatus() == 0 || records.status[z::kImage] != 2 || GetImages(scanMode) == 0)
        return nullptr;
    return rearImageReady != 0 && cropDone != 0 ? GetDIBPtr(1) : nullptr;
}
