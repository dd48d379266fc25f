#pragma once
// Steps every current family's template shares: the raw transfers over its command set, the
// descriptor exchange through its codec, the RS-232 send and the operations still to come.

#include "BrmLog.h"
#include "Clock.h"
#include "LoadScanLines.h"
#include "Lq2Info.h"
#include "LqCommands.h"
#include "MechFile.h"
#include "PrinterString.h"
#include "Records.h"
#include "host/EdgesAndLight.h"
#include "host/ImageLines.h"
#include "host/Rs232Ring.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// The operations of the device interface that every current family's template declares alike.
#define LQ2_MODEL_OPERATIONS                                                                                 \
    int GetStatus(unsigned* status, unsigned* errors) override;                                              \
    int SetConfigFromIniMem(brm::CIniMem& ini) override;                                                     \
    int SetMechConfig(unsigned char* file, int permanent) override;                                          \
    int GetMechConfig(unsigned char* file, int fromDevice) override;                                         \
    int GetCfgData(unsigned kind, unsigned char* data, unsigned length) override;                            \
    int SetCfgData(unsigned kind, unsigned char* data, unsigned length) override;                            \
    int Init(char* firmwareFile, CLq2Info& info, _USB_DEVICE_DESCRIPTOR& descriptor) override;               \
    int ReadNewImage(unsigned a, unsigned b, unsigned c, unsigned d, int e, int f, int g, int h) override;   \
    char* GetCodelinePtr() override;                                                                         \
    void* GetMICRPtr() override;                                                                             \
    unsigned char* GetFrontDIBPtr() override;                                                                \
    unsigned char* GetRearDIBPtr() override;                                                                 \
    int EnableScan(int enable) override;                                                                     \
    int ClearPowerOnFlag() override;                                                                         \
    int ClearErrors() override;                                                                              \
    int ScannerRs232Send(unsigned char* data, unsigned length) override;                                     \
    int GetOperatingMode(unsigned* mode) override;                                                           \
    int MaintenanceMode(unsigned on) override;                                                               \
    int ConnectionMade(int eventsEnabled) override;                                                          \
    int ResetImageAcq() override;                                                                            \
    int ScannerRs232Received(unsigned char* buffer, unsigned* length) override;                              \
    int SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height, unsigned position,               \
                      unsigned flags) override;                                                              \
    int StringToPrint(unsigned char* text, unsigned length, unsigned position, unsigned flags) override;

namespace brm {
class CIniMem;
class CLq220FilesBuilderSplitter;
}

namespace brm::tpl {

// Device settings every current family reads from its ini section, by their keys.
struct CommonSettings {
    int32_t frontColor = 0;       // "FRONT_IMG Color"
    int32_t frontRed = 0;         // "FRONT_IMG RED Intensity"
    int32_t frontGreen = 0;       // "FRONT_IMG GREEN Intensity"
    int32_t frontBlue = 0;        // "FRONT_IMG BLU Intensity"
    int32_t frontContrast = 100;  // "FRONT_IMG Contrast"
    int32_t rearRed = 0;          // "REAR_IMG RED Intensity"
    int32_t rearGreen = 0;        // "REAR_IMG GREEN Intensity"
    int32_t rearBlue = 0;         // "REAR_IMG BLU Intensity"
    int32_t rearContrast = 100;   // "REAR_IMG Contrast"
    int32_t frontEnable = 0;      // "FRONT_IMG Enable"
    int32_t rearEnable = 0;       // "REAR_IMG Enable"
    int32_t cropEnable = 0;       // "CROP_IMAGE Enable"
    int32_t micrEnable = 1;       // "MICR Enable"
    int32_t micrFont = 1;         // "MICR Font"
    int32_t micrSpaces = 2;       // "MICR Spaces"
    int32_t frankerMode = 0;      // "FrankerMode" (none on the 23x)
    int32_t frankerBadQty = 0;    // "FrankerSmartModeBadQtyAllowed" (none on the 23x)
    int32_t printerEnable = 0;    // "PRINTER Enable"
    int32_t printerIntensity = 0; // "PRINTER Intensity"
    int32_t printerDensity = 0;   // "PRINTER Density"
};

// The firmware decision of a start-up for the file named (none when null): whether it was reached,
// whether to download `files` and in which FPGA mode. `spare` as the family passes it on.
struct FirmwareChoice {
    bool decided = false, download = false, fpgaMode = false;
};
FirmwareChoice DecideFirmware(const char* firmwareFile, CLq2Info& info, _USB_DEVICE_DESCRIPTOR& descriptor,
                              bool spare, CLq220FilesBuilderSplitter& files);

// An operation whose part of the template is not built yet: logs "ERROR: <name> not available yet"
// and answers 0.
int NotAvailable(const char* name);
// Logs a descriptor reply whose id is not the one asked for.
void LogOtherReply(int asked, const uint8_t* vec);

constexpr unsigned kEnergySaveImage = 65536;
// Copies the data records (up to the first record of another type, at most `count`) into the
// zeroed 64 KiB image; `length` becomes the end of the highest record. False, with a log line, for a
// record longer than its 16 data bytes or reaching past the image.
bool FlattenEnergySave(const _INTEL_HEX_RECORD* records, unsigned count, uint8_t* image, unsigned* length);

// Print columns per 100 position units, by print density.
constexpr unsigned kDensityTable[8] = {10, 13, 17, 22, 29, 37, 48, 62};

// One-bit bitmap rows (`rowBytes` each, most significant bit leftmost, 0 = ink) to printer columns
// of `columnBytes` bytes (dot 8g+k in bit k of byte g) in `work`, 8 x 8 pixels at a time: pixel
// columns below `columns` (rounded up to 8), rows below `rows`. `invert` makes 1 bits ink; rows past
// the end of a last partial group stay blank.
void BitmapToColumns(const uint8_t* bits, size_t rowBytes, unsigned columns, unsigned rows,
                     unsigned columnBytes, bool invert, uint8_t* work);

// The decoder type of a "MICR Font" value: 0 CMC-7 (1), 1 E-13B (2), 2 automatic (0).
inline unsigned MicrDecoderType(int font) {
    return font == 0 ? 1u : font == 1 ? 2u : 0u;
}

// Bytes of a sample read: two per sample, at most 32718 samples.
inline unsigned MicrSampleBytes(unsigned count) {
    return count > 32718 ? 65436 : 2 * count;
}

// Writes a MICR sample dump for the owner only; a file that cannot be written is removed.
void DumpSamples(const char* path, const void* data, unsigned bytes);

// What the MICR-samples event and GetMICRPtr hand out.
struct MicrSampleRecord {
    uint16_t* samples = nullptr;
    uint32_t bytes = 0;
};

// Builds the vector of `id` and sends it (1 on success).
template <class Commands> int SendVector(Commands& commands, const DescriptorCodec& codec, int id) {
    uint8_t vec[kMaxVector] = {};
    const unsigned length = codec.StructToVect(uint16_t(id), vec);
    if (length == 0)
        return 0;
    return commands.SendData(unsigned(id), vec, length);
}

// Reads the vector of `id` with `size` payload bytes into a zeroed buffer and decodes at most that
// many (1 on success). A reply for another id updates that record; it is logged.
template <class Commands> int ReadVector(Commands& commands, DescriptorCodec& codec, int id, unsigned size) {
    if (codec.Limit() < 4 || size > codec.Limit() - 4)
        return 0;
    std::vector<char> buffer(size + 4, 0);
    if (commands.ReadData(unsigned(id), buffer.data(), size + 4) == 0)
        return 0;
    const auto* vec = reinterpret_cast<const uint8_t*>(buffer.data());
    LogOtherReply(id, vec);
    // A short reply fills only the fields its bytes cover; the others keep their values.
    const unsigned got = std::min(commands.ReceivedBytes(), size + 4);
    return codec.VectToStruct(vec, got > 4 ? got - 4 : 0);
}

// Sends at most 100 bytes to the scanner's RS-232 port through a 110-byte work buffer.
template <class Commands> int Rs232Send(Commands& commands, const unsigned char* data, unsigned length) {
    if (length == 0)
        return 1;
    if (data == nullptr)
        return 0;
    unsigned char work[110] = {};
    const unsigned n = host::Rs232SendLength(length);
    std::memcpy(work, data, n);
    return commands.SendRs232Data(work, n);
}

// The raw transfers and descriptor operations of a current family's template, over its command set
// and its codec.
template <class Commands> class TemplateTransfers {
public:
    explicit TemplateTransfers(unsigned limit) : codec_(limit) {}
    virtual ~TemplateTransfers() = default;

    virtual int UpdateDescriptor(int id) { return SendVector(*this, codec_, id); }
    virtual int GetDescriptor(int id, unsigned size) { return ReadVector(*this, codec_, id, size); }
    virtual unsigned StructToVect(unsigned short id, unsigned char* vec) {
        return codec_.StructToVect(id, vec);
    }
    virtual int VectToStruct(unsigned char* vec) { return codec_.VectToStruct(vec, codec_.Limit() - 4); }
    virtual int SendData(unsigned id, unsigned char* data, unsigned length) {
        return commands->SendData(id, data, length);
    }
    virtual int ReadData(unsigned id, char* buffer, unsigned length) {
        return commands->ReadData(id, buffer, length);
    }
    // The bytes the last ReadData brought.
    virtual unsigned ReceivedBytes() {
        return commands != nullptr && commands->m_pipe != nullptr ? commands->m_pipe->lastReceived : 0;
    }
    virtual int SendDirect(char* data, unsigned length) { return commands->SendDirect(data, length); }
    virtual int SendDirectCommand(char* data, unsigned length) {
        return commands->SendDirectCommand(data, length);
    }
    virtual int SendRs232Data(unsigned char* data, unsigned length) {
        return commands->SendRs232Data(data, length);
    }
    virtual int ReadRs232Data(char* buffer, unsigned length) {
        return commands->ReadRs232Data(buffer, length);
    }

    Commands* commands = nullptr;

protected:
    DescriptorCodec codec_;
};

// A new connection: the events switch as asked, every image and MICR flag cleared.
template <class Template> int ResetConnection(Template& t, int enabled) {
    t.eventsEnabled = enabled;
    t.imagesComplete = t.frontImageReady = t.rearImageReady = t.micrReady = 0;
    t.micrSaveSamples = t.frontImageRequested = t.rearImageRequested = 0;
    t.cropDone = 0;
    return 1;
}

// A bitmap on a fixed 12-dot head (1xx, 23x): `flags` bit 0 clears the buffer of 2-byte columns,
// bit 1 inverts; the first 12 rows go from start column S (the position at `density`) upwards, or
// downwards when `upwards` is false; columns beyond the buffer are dropped. 0 without memory.
inline int Place12Dot(uint8_t* buffer, unsigned bufferBytes, const unsigned char* bits, unsigned width, unsigned height,
                      unsigned position, unsigned flags, unsigned density, bool upwards) {
    if ((flags & 1) != 0)
        std::memset(buffer, 0, bufferBytes);
    if (width == 0)
        return 1;
    const size_t rowBytes = ((size_t(width) + 31) / 8) & ~size_t(3);
    const unsigned rows = std::min(height, 12u);
    if (bits == nullptr && rows != 0)
        return 0;
    const unsigned columns = bufferBytes / 2;
    // Every byte of each row is turned, the row's padding included, as far as the buffer reaches.
    const unsigned turned = unsigned(std::min<size_t>(rowBytes * 8, columns));
    std::vector<uint8_t> work;
    try {
        work.assign(size_t(turned + 7) / 8 * 8 * 2 + 100, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (rows != 0)
        BitmapToColumns(bits, rowBytes, turned, rows, 2, (flags & 2) != 0, work.data());
    const unsigned S = unsigned(std::min<uint64_t>(uint64_t(position) * kDensityTable[density & 7] / 100, columns - 1));
    const unsigned start = S == 0 ? 0 : S - 1;
    if (upwards) {
        const unsigned n = std::min(width, columns - S);
        for (unsigned c = 0; c < n; ++c)
            std::memcpy(buffer + size_t(start + c) * 2, work.data() + size_t(c) * 2, 2);
    } else {
        const unsigned n = std::min(width, S);
        for (unsigned c = 0; c < n; ++c)
            std::memcpy(buffer + size_t(start - c) * 2, work.data() + size_t(c) * 2, 2);
    }
    return 1;
}

// A text rendered with the named font (the default when none) and placed with the template's
// SetBmpToPrint, its dots as ink unless inversion is asked; 0 when it cannot be rendered.
template <class Template>
int RenderedStringToPrint(Template& t, const char* fontName, unsigned char* text, unsigned length, unsigned position,
                unsigned flags) {
    char font[1024];
    std::snprintf(font, sizeof font, "%s",
                  fontName != nullptr && fontName[0] != 0 ? fontName : PrinterString::kDefaultFont);
    PrinterString renderer(font, 0);
    unsigned width = 0, height = 0;
    if (renderer.FromStringToBmp(text, length, &width, &height, 1) == 0)
        return 0;
    return t.SetBmpToPrint(const_cast<unsigned char*>(renderer.Bitmap()), width, height, position, flags ^ 2);
}

// The document number after `n`: 255 is followed by 1.
inline uint8_t NextDocumentNumber(uint8_t n) {
    return n == 255 ? 1 : uint8_t(n + 1);
}

// EnableScan of a family with document numbers (24x, 23x), after the family's own flags: arms the
// next document (`EnableNextScan`) or stops the feeder with `stop()`, reads the status with
// `read()` and withdraws an early-armed document the scanner did not take, or all of them while
// `powerSave()` says the scanner sleeps.
template <class Template, class Stop, class Read, class PowerSave>
int EnableScanSteps(Template& t, int enable, Stop stop, Read read, PowerSave powerSave) {
    if (t.configured == 0)
        enable = 0;
    t.frontImageReady = t.rearImageReady = t.frontImageRequested = t.rearImageRequested = t.micrReady = 0;
    t.imagesComplete = 0;
    ++t.documentFlagResets;
    if (enable != 0) {
        unsigned status = 0, errors = 0;
        const int result = t.GetStatus(&status, &errors);
        if (result == 0 || (status & 0x00000008u) != 0)
            return 0;
        // An arm still waiting, or a number already given out: only the current number moves on.
        if ((Get16(t.records.status, status38::kGeneral) & 0x0008) != 0 || t.enabledDocument != t.currentDocument) {
            if (t.enabledDocument != t.currentDocument)
                t.currentDocument = NextDocumentNumber(t.currentDocument);
            return result;
        }
        const int armed = t.EnableNextScan();
        if (armed != 0)
            t.currentDocument = NextDocumentNumber(t.currentDocument);
        return armed;
    }
    const int sent = stop();
    SleepMs(30);
    if (sent == 0)
        return 0;
    const int done = read();
    if (done == 0)
        return 0;
    const uint8_t* a = t.records.status + status38::kSlotA;
    const uint8_t* b = t.records.status + status38::kSlotB;
    const uint8_t number = t.enabledDocument;
    const bool notTakenA = number == a[status38::kNumber] && (Get16(a, status38::kFlags) & 0x0001) != 0;
    const bool notTakenB = number == b[status38::kNumber] && (Get16(b, status38::kFlags) & 0x0001) != 0;
    const bool unknown = number != a[status38::kNumber] && number != b[status38::kNumber];
    if (notTakenA || notTakenB || unknown || powerSave())
        t.enabledDocument = t.currentDocument;
    return done;
}

// EnableEarlyScan (24x, 23x): arms the next document while the previous one is still in the track,
// only for a configured scanner without errors that reports itself idle.
template <class Template> int EnableEarlyScanSteps(Template& t) {
    if (t.configured == 0)
        return 0;
    unsigned status = 0, errors = 0;
    if (t.GetStatus(&status, &errors) == 0 || (status & 0x00000008u) != 0 || (status & 0x01000000u) == 0)
        return 0;
    return t.EnableNextScan();
}

// ClearErrors of a family with document numbers: with `read()` the status, then the clear of the
// current document's errors (`errorFlags` of its slot; 0: all documents) sent with
// `send(frame, &sent)`; without errors the feeder is stopped instead. The current number moves on
// only when the clear went out. With `sendWithoutStatus` a failed status read still sends the
// clear with the current number.
template <class Template, class Read, class Send>
int ClearErrorsSteps(Template& t, uint16_t errorFlags, Read read, Send send, bool sendWithoutStatus) {
    unsigned char frame[6] = {8, t.currentDocument};
    if (read() == 0) {
        if (!sendWithoutStatus)
            return 0;
    } else {
        const uint8_t* a = t.records.status + status38::kSlotA;
        const uint8_t* b = t.records.status + status38::kSlotB;
        const uint8_t* held = nullptr;
        const uint8_t* other = nullptr;
        if (a[status38::kNumber] == t.currentDocument) {
            held = a;
            other = b;
        } else if (b[status38::kNumber] == t.currentDocument) {
            held = b;
            other = a;
        }
        if (held != nullptr) {
            if ((Get16(held, status38::kFlags) & errorFlags) == 0)
                return t.EnableScan(0);
            if (held[status38::kNumber] == NextDocumentNumber(other[status38::kNumber]))
                frame[1] = 0;
        } else {
            frame[1] = 0;
        }
    }
    bool sent = false;
    const int result = send(frame, &sent);
    if (result != 0 && sent && t.currentDocument != t.enabledDocument)
        t.currentDocument = NextDocumentNumber(t.currentDocument);
    return result;
}

// A status request: both words cleared, `read()` (the status read and what goes with it), then the
// words composed from the record; 0 when the read failed.
template <class Template, class Read> int AnswerStatus(Template& t, unsigned* status, unsigned* errors, Read read) {
    if (status != nullptr)
        *status = 0;
    if (errors != nullptr)
        *errors = 0;
    if (read() == 0)
        return 0;
    unsigned s = 0, e = 0;
    t.ComposeStatusWords(s, e);
    if (status != nullptr)
        *status = s;
    if (errors != nullptr)
        *errors = e;
    return 1;
}

// The slot of a 38-byte status record that holds `document`: A, B, or null.
inline const uint8_t* SlotOf(const uint8_t* status, uint8_t document) {
    if (status[status38::kSlotA + status38::kNumber] == document)
        return status + status38::kSlotA;
    if (status[status38::kSlotB + status38::kNumber] == document)
        return status + status38::kSlotB;
    return nullptr;
}

// Poll after the family's status read (24x, 23x): the waiting RS-232 bytes fetched, then the change
// key (the general, sensor and error words and both slots' document flags; numbers, lengths and
// counts left out) against the last reported status. A new key, waiting bytes or another current
// document is reported through ScannerStatusChanged. Always 1.
template <class Template> int PollSteps(Template& t) {
    namespace st = status38;
    const uint16_t rs232 = Get16(t.records.status, st::kRs232);
    if (rs232 != 0)
        t.GetRs232Data(rs232);
    uint8_t key[sizeof t.lastReportedStatus] = {};
    std::memcpy(key, t.records.status, st::kSlotA);
    std::memcpy(key + st::kSlotA + st::kFlags, t.records.status + st::kSlotA + st::kFlags, 2);
    std::memcpy(key + st::kSlotB + st::kFlags, t.records.status + st::kSlotB + st::kFlags, 2);
    if (std::memcmp(key, t.lastReportedStatus, sizeof key) == 0 && rs232 == 0 &&
        t.currentDocument == t.lastNotifiedDocument)
        return 1;
    std::memcpy(t.lastReportedStatus, key, sizeof key);
    t.lastNotifiedDocument = t.currentDocument;
    t.ScannerStatusChanged();
    return 1;
}

// ScannerStatusChanged (24x, 23x): a configured template fetches the current document's MICR samples
// and then, unless `imagesHeldBack`, its two images, each once per document; then the event. An
// event handler may move on to the next document meanwhile: the MICR fetched counts for the
// document it was fetched for, and the images of the document left behind are not read.
template <class Template> int StatusChangedSteps(Template& t, bool imagesHeldBack) {
    namespace st = status38;
    const uint8_t* slot = t.CurrentSlot();
    if (t.configured != 0 && slot != nullptr) {
        const uint8_t document = t.currentDocument;
        const uint16_t flags = Get16(slot, st::kFlags);
        if (t.lastMicrDocument != document && (flags & 0x0010) != 0 &&
            t.GetMicr(document, Get16(slot, st::kMicr)) != 0)
            t.lastMicrDocument = document;
        if (!imagesHeldBack && t.currentDocument == document && t.lastImageDocument != document &&
            (flags & 0x000C) == 0x000C)
            t.GetImages(document, t.imageMode);
    }
    t.NotifyStatusChanged();
    return 1;
}

// The two status words of a 38-byte status record (24x, 23x) and the template's state. The error
// bit 0x08 (document flag 0x4000) is the 24x's; `longImageDone()` is asked in polling mode and
// answers whether a long image has just been completed.
template <class Template, class LongImageDone>
void ComposeStatus38(Template& t, unsigned& s, unsigned& e, bool flag4000, unsigned specialMode, bool frontEnable,
                     bool rearEnable, LongImageDone longImageDone) {
    namespace st = status38;
    const uint16_t g = Get16(t.records.status, st::kGeneral), sensor = Get16(t.records.status, st::kSensor);
    s = 0x80000000u;
    e = 0;
    s |= (g & 0x0001) ? 0x00000001u : 0;
    s |= (g & 0x0002) ? 0x00000002u : 0;
    s |= (g & 0x0010) ? 0x00000004u : 0;
    s |= (sensor & 0x0002) ? 0x00000010u : 0;
    s |= (sensor & 0x0004) ? 0x00000020u : 0;
    s |= (sensor & 0x0001) ? 0x00000040u : 0;
    s |= (g & 0x0008) ? 0x00000080u : 0;
    s |= (sensor & 0x0018) ? 0x00000400u : 0;
    s |= (sensor & 0x0060) ? 0x00000800u : 0;
    s |= (sensor & 0x0080) ? 0x00001000u : 0;
    s |= (g & 0x0040) ? 0x01000000u : 0;
    s |= t.enabledDocument > t.currentDocument ? 0x02000000u : 0;
    const uint8_t* slot = t.CurrentSlot();
    const uint16_t flags = slot != nullptr ? Get16(slot, st::kFlags) : 0;
    s |= (flags & 0x0100) ? 0x04000000u : 0;
    if ((g & 0x0004) != 0) {
        e |= (Get16(t.records.status, st::kError) & 0x0004) ? 0x01u : 0;
        e |= (flags & 0x0200) ? 0x02u : 0;
        e |= flag4000 && (flags & 0x4000) ? 0x08u : 0;
        e |= (flags & 0x0400) ? 0x40u : 0;
        e |= (flags & 0x1800) ? 0x80u : 0;
    }
    if (e != 0)
        s |= 0x00000008u;
    if (!t.rs232.Empty())
        s |= 0x00800000u;
    if (t.eventsEnabled != 0) {
        s |= t.micrReady ? 0x00100000u : 0;
        s |= t.frontImageReady && t.imagesComplete ? 0x00200000u : 0;
        s |= t.rearImageReady && t.imagesComplete ? 0x00400000u : 0;
        return;
    }
    if (longImageDone())
        t.frontImageReady = t.imagesComplete = 1;
    if (slot == nullptr)
        return;
    s |= t.micrReady || (flags & 0x0010) ? 0x00100000u : 0;
    const bool front = t.frontImageReady && t.imagesComplete;
    const bool rear = t.rearImageReady && t.imagesComplete;
    if (specialMode == 2) {
        s |= front ? 0x00200000u : 0;
    } else {
        s |= front || (frontEnable && (flags & 0x0004)) ? 0x00200000u : 0;
        s |= rear || (rearEnable && (flags & 0x0008)) ? 0x00400000u : 0;
    }
}

// One side's image read: its builders, the lines and bytes asked for, the kept area, how the lines
// are laid out, and the buffers while they are used.
struct SideRead {
    CLoadScanLines& main;
    CLoadScanLines* aux;
    unsigned lines, lineBytes;
    host::KeptArea kept;
    unsigned from; // the line's first byte of the kept area
    bool topDown, onBoard;
    host::LineLayout layout = host::LineLayout::Grey;
    std::vector<uint8_t> raw{};
    host::LaidOutLines laid{};
};
// The layout of a side's lines in a scan mode: colour, two light sources on the front, else grey.
inline host::LineLayout LayoutOf(unsigned mode, int side) {
    return mode == 1                ? host::LineLayout::Colour
           : mode == 4 && side == 0 ? host::LineLayout::Dual
                                    : host::LineLayout::Grey;
}
// Whether the device's line count and width can give an image; logs why not.
inline bool SoundImage(host::LineLayout layout, unsigned lines, unsigned lineBytes) {
    if (lineBytes == 0) {
        DoLog.Logf(CLog::kLevelInterface, "ERROR: image line length out of range\n");
        return false;
    }
    if (!host::ImageFits(layout, lines, lineBytes)) {
        DoLog.Logf(CLog::kLevelInterface, "ERROR: image of %u lines not read\n", lines);
        return false;
    }
    return true;
}

// Reads the lines with `read(buffer, bytes)`, lays them out, gives them to the builders and
// compensates them unless the scanner did: -1 when the buffers or the read failed, else the
// compensation result (1 when compensated on board).
template <class Reader> int ReadSide(SideRead& s, Reader read) {
    const size_t bytes = size_t(s.lines) * s.lineBytes;
    try {
        s.raw.assign(bytes + 1, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (read(s.raw.data(), unsigned(bytes)) == 0 ||
        !host::LayOut(s.layout, s.raw.data(), s.lines, s.lineBytes, s.laid)) {
        s.raw.clear();
        return -1;
    }
    const unsigned i = s.from, width = s.kept.end - s.kept.first;
    uint8_t* main = s.layout == host::LineLayout::Grey ? s.raw.data() : s.laid.main.data();
    host::Feed(s.main, s.laid.bits, main == nullptr ? nullptr : main + i, width, s.laid.stride, s.laid.lines);
    if (s.aux != nullptr)
        host::Feed(*s.aux, s.laid.bits, s.laid.aux.empty() ? nullptr : s.laid.aux.data() + i, width, s.laid.stride,
                   s.laid.lines);
    if (s.onBoard)
        return 1;
    int result = s.main.Compensate(s.topDown ? 1 : 0, 0, s.kept.first, s.kept.end, 0);
    if (s.aux != nullptr && s.aux->Compensate(s.topDown ? 1 : 0, 0, s.kept.first, s.kept.end, 0) == 0)
        result = 0;
    return result;
}
// The builders keep only their bitmaps once the buffers go.
inline void ForgetLines(SideRead& s) {
    s.main.m_lines = nullptr;
    if (s.aux != nullptr)
        s.aux->m_lines = nullptr;
    s.raw.clear();
    s.laid = {};
}

// What one side's read asks of the device beyond the request the family has begun: the lines and
// line bytes, the pixels the status gives, the resolution the kept edges are measured in, the
// lower edge, where the line bytes go in the request, whether the scanner compensates, and the
// DIB's grey code and resolution.
struct SideAsk {
    int side;
    unsigned mode, lines, lineBytes, slotPixels, edgeResolution, lowerEdge;
    int bottom, top;
    unsigned lineBytesAt;
    bool onBoard;
    unsigned grey, resolution;
};

// The rest of a side's image read (24x, 1xx): the kept area, the request sent, the lines read and
// laid out, the DIBs built (the auxiliary front's too in mode 4) and the side marked ready; 0 when
// the image cannot be read, else the compensation result.
template <class Template> int ReadSideSteps(Template& t, const SideAsk& a) {
    const host::LineLayout layout = LayoutOf(a.mode, a.side);
    if (!SoundImage(layout, a.lines, a.lineBytes))
        return 0;
    const unsigned p = host::UsablePixels(a.slotPixels, a.lineBytes);
    const host::KeptArea kept =
        host::KeptAreaOf(host::DistancePixels(a.bottom, a.edgeResolution, p, 0),
                         host::DistancePixels(a.top, a.edgeResolution, p, p), a.lowerEdge, p);
    Put16(t.records.imageRequest, a.lineBytesAt, uint16_t(a.lineBytes));
    if (t.UpdateDescriptor(0x25) == 0)
        return 0;
    const bool topDown = t.ModuleTopDown(a.side);
    SideRead read{a.side == 0 ? t.frontLines : t.rearLines,
                  a.side == 0 && a.mode == 4 ? &t.auxFrontLines : nullptr,
                  a.lines,
                  a.lineBytes,
                  kept,
                  host::KeptFrom(kept, p, topDown),
                  topDown,
                  a.onBoard,
                  layout};
    // The side's line buffer of the thread's last read serves again: its pages stay mapped.
    thread_local std::vector<uint8_t> lastRaw[2];
    std::vector<uint8_t>& spare = lastRaw[a.side == 0 ? 0 : 1];
    read.raw.swap(spare);
    const int result = ReadSide(
        read, [&](uint8_t* buffer, unsigned bytes) { return t.commands->ReadImage(a.side, buffer, bytes); });
    if (result < 0) {
        read.raw.swap(spare);
        return 0;
    }
    host::BuildDib(read.main, kept.end - kept.first, a.grey, a.resolution, t.scanResolution, t.lightMode);
    if (read.aux != nullptr)
        host::BuildDib(*read.aux, kept.end - kept.first, a.grey, a.resolution, t.scanResolution, t.lightMode);
    ForgetLines(read);
    read.raw.swap(spare);
    (a.side == 0 ? t.frontImageReady : t.rearImageReady) = 1;
    return result;
}

// A side's DIB of a family with an auxiliary front (24x, 1xx): the front's as selected.
template <class Template> unsigned char* AuxAwareDib(Template& t, int side) {
    if (side != 0)
        return t.rearLines.CLSGetDIB();
    return t.imageSelect == 1 ? t.auxFrontLines.CLSGetDIB() : t.frontLines.CLSGetDIB();
}

// ReadNewImage: the request kept for the images step, the side flags set; with events off
// `readNow()` reads the images at once when the scanner holds them. Always 1.
template <class Template, class ReadNow>
int StoreImageRequest(Template& t, unsigned side, unsigned grey, unsigned c, unsigned resolution, int e, int f,
                      int bottom, int top, ReadNow readNow) {
    t.imageReadRequest = 0;
    t.rearImageRequested = side != 0 ? 1 : 0;
    t.frontImageRequested = side != 0 ? 0 : 1;
    const int32_t stored[8] = {int32_t(side), int32_t(grey), int32_t(c), int32_t(resolution), e, f, bottom, top};
    std::memcpy(t.imageRequest, stored, sizeof t.imageRequest);
    t.imageReadRequest = 1;
    if (t.eventsEnabled == 0)
        readNow();
    return 1;
}

// GetLowerEdgePosition / GetUpperEdgePosition of a current family's side (24x, 1xx, 23x): from the
// side's white and black profiles (front 1 and 2, rear 3 and 4), the upper one within the module's
// `nGoodPixel`.
template <class Template> unsigned LowerEdgeSteps(const Template& t, int side) {
    const auto& p = *t.profiles;
    return host::GetLowerEdgePosition(p.Profile(side == 0 ? 1 : 3), p.Profile(side == 0 ? 2 : 4));
}
template <class Template> unsigned UpperEdgeSteps(const Template& t, int side, unsigned nGoodPixel) {
    const auto& p = *t.profiles;
    return host::GetUpperEdgePosition(p.Profile(side == 0 ? 1 : 3), p.Profile(side == 0 ? 2 : 4), nGoodPixel);
}

// The sides of a document: the one requested, or every enabled side with the template's crop, and
// the events. `skipAll` leaves the all-sides path without images.
template <class Template, class EndLog>
int ImagesSteps(Template& t, unsigned char document, unsigned mode, bool skipAll, EndLog endLog) {
    const bool front = t.frontImageRequested != 0, rear = t.rearImageRequested != 0;
    t.frontImageRequested = t.rearImageRequested = 0;
    t.lastImageDocument = t.currentDocument;
    const uint32_t resets = t.documentFlagResets;
    const int32_t* q = t.imageRequest;
    if (front) {
        if (t.GetImageFront(document, mode, 0, unsigned(q[3]), unsigned(q[1]), q[6], q[7], 0, 0) != 0)
            t.NotifyFrontImageReady();
    } else if (rear) {
        if (t.GetImageRear(document, mode, 0, unsigned(q[3]), unsigned(q[1]), q[6], q[7], 0, 0) != 0)
            t.NotifyRearImageReady();
    } else if (!skipAll) {
        const bool crop = t.settings.cropEnable != 0;
        const bool frontOn = t.settings.frontEnable != 0, rearOn = t.settings.rearEnable != 0;
        const auto& f = t.deviceSettings.front;
        const auto& r = t.deviceSettings.rear;
        bool frontOk = false, rearOk = false;
        if (frontOn && t.GetImageFront(document, mode, 0, unsigned(f.resolution), unsigned(f.grayLevels), f.bottom,
                                       f.top, 0, 0) != 0) {
            frontOk = true;
            if (!crop)
                t.NotifyFrontImageReady();
        }
        if (rearOn && t.GetImageRear(document, mode, 0, unsigned(r.resolution), unsigned(r.grayLevels), r.bottom, r.top,
                                     0, 0) != 0) {
            rearOk = true;
            if (!crop)
                t.NotifyRearImageReady();
        }
        if (crop && t.cropDone == 0) {
            if (frontOk && rearOk) {
                t.CropFrontAndRear();
                t.cropDone = 1;
                t.NotifyFrontImageReady();
                t.NotifyRearImageReady();
            } else if (frontOk) {
                t.CropFrontOnly();
                t.cropDone = 1;
                t.NotifyFrontImageReady();
            } else if (rearOk) {
                t.CropRearOnly();
                t.cropDone = 1;
                t.NotifyRearImageReady();
            }
        }
    }
    if (t.documentFlagResets != resets) {
        // An event handler moved on to the next document: what was read since is the left-behind
        // document's, and the next one's flags stay as the move left them.
        t.frontImageReady = t.rearImageReady = 0;
        endLog();
        return 1;
    }
    // The document's images are complete once the crop step is over.
    t.imagesComplete = t.cropDone;
    endLog();
    return 1;
}

// A side's DIB when it is ready, else read now with `read()` the status when events are off and
// the current document is new and has both images stored; null when there is none.
template <class Template, class Read> unsigned char* SideDibSteps(Template& t, int side, Read read) {
    int32_t& ready = side == 0 ? t.frontImageReady : t.rearImageReady;
    if (ready != 0 && t.cropDone != 0)
        return t.GetDIBPtr(side);
    if (t.eventsEnabled != 0 || read() == 0)
        return nullptr;
    const uint8_t* slot = t.CurrentSlot();
    if (t.lastImageDocument == t.currentDocument || slot == nullptr ||
        (Get16(slot, status38::kFlags) & 0x000C) != 0x000C)
        return nullptr;
    t.GetImages(t.currentDocument, t.imageMode);
    return ready != 0 && t.cropDone != 0 ? t.GetDIBPtr(side) : nullptr;
}

// Reads the current document's code line (its raw samples when `raw`) when events are off, the
// status read with `read()` shows its samples and it is not read yet; 1 when it was read now.
template <class Template, class Read> int ReadCurrentMicrSteps(Template& t, bool raw, Read read) {
    if (t.eventsEnabled != 0 || read() == 0 || t.lastMicrDocument == t.currentDocument)
        return 0;
    const uint8_t* slot = t.CurrentSlot();
    if (slot == nullptr || (Get16(slot, status38::kFlags) & 0x0010) == 0)
        return 0;
    const unsigned char document = slot[status38::kNumber];
    const unsigned count = Get16(slot, status38::kMicr);
    if ((raw ? t.GetMicrRaw(document, count) : t.GetMicr(document, count)) == 0)
        return 0;
    t.lastMicrDocument = t.currentDocument;
    return 1;
}

// The MICR offset correction of the head record's signed "Offset" `o` into the four 23-byte
// front-end blocks of an image acquisition record (24x, 23x).
inline void WriteMicrOffset(uint8_t* imgAcq, int o) {
    int v = ((-o * 3) / 35 * 255) / 300;
    v = std::clamp(v, -255, 255);
    for (unsigned k = 0; k < 4; ++k) {
        uint8_t* block = imgAcq + 3 + 23 * k;
        block[0] = 0x17;
        block[1] = 0x00;
        block[2] = 0x68;
        block[3] = 0x10;
        block[4] = 0xC0;
        block[9] = 0x40;
        block[10] = 0x00;
        block[15] = v > 0 ? 0x70 : 0x71;
        block[16] = uint8_t(v > 0 ? v : -v);
    }
}

// A configuration record and the copy of it last sent.
struct ConfigCopy {
    int id;
    uint8_t* record;
    uint8_t* old;
    unsigned size;
};

// Sends each record that differs from its copy, or whose copy is not valid, or every one with
// `force`; the copy is taken first and stays valid only when the send went. `after(id)` follows
// each send and answers whether what it did went; when it did not, the copy is not valid either.
// 1 when all went.
template <class Template, size_t N, class After>
int UpdateConfigCopies(Template& t, const std::array<ConfigCopy, N>& copies, bool force, After after) {
    int result = 1;
    for (size_t i = 0; i < N; ++i) {
        const ConfigCopy& c = copies[i];
        if (!force && t.copyValid[i] && std::memcmp(c.record, c.old, c.size) == 0)
            continue;
        std::memcpy(c.old, c.record, c.size);
        // A copy whose send failed no longer stands for what the scanner holds.
        t.copyValid[i] = t.UpdateDescriptor(c.id) != 0;
        if (!t.copyValid[i])
            result = 0;
        // What rides on the send counts as part of it.
        if (!after(c.id)) {
            t.copyValid[i] = false;
            result = 0;
        }
    }
    return result;
}
template <class Template, size_t N> int UpdateConfigCopies(Template& t, const std::array<ConfigCopy, N>& copies) {
    return UpdateConfigCopies(t, copies, false, [](int) { return true; });
}

// The light and scan modes of a "Front Color" setting.
template <class Mode> void ColourModes(int frontColor, Mode& lightMode, Mode& scanMode) {
    switch (frontColor) {
    case 1:
    case 2:
        lightMode = 3;
        scanMode = 1;
        break;
    case 3:
        lightMode = 2;
        scanMode = 2;
        break;
    case 4:
        lightMode = 2;
        scanMode = 3;
        break;
    case 5:
        lightMode = 4;
        scanMode = 4;
        break;
    default:
        lightMode = 2;
        scanMode = 0;
        break;
    }
}

// Keeps the samples for GetMICRPtr and raises the MICR-samples event when events are on.
template <class Template> int NotifySamples(Template& t, uint16_t* buffer, unsigned bytes) {
    DoLog.Logf(CLog::kLevelDeviceEvent, "MicrSamples Rdy\n");
    t.sampleRecord.samples = buffer;
    t.sampleRecord.bytes = bytes;
    if (t.eventsEnabled != 0 && t.eventFunctions[4] != nullptr)
        t.eventFunctions[4](6, reinterpret_cast<uint64_t>(&t.sampleRecord));
    return 1;
}

// A document's MICR samples (`bytes` of them) read into the template's cleared buffer as the
// scanner sends them, dumped for the owner when asked and handed to the samples event (24x, 23x);
// the read's result.
template <class Template> int ReadSamplesSteps(Template& t, unsigned char document, unsigned bytes) {
    std::memset(t.samples, 0, Template::kSampleBuffer);
    const int result = t.ReadMicrSamples(document, reinterpret_cast<unsigned char*>(t.samples), bytes);
    if (t.micrSaveSamples != 0)
        DumpSamples("Lq2MICRSamples.dat", t.samples, bytes);
    t.NotifyMicrSamplesReady(t.samples, bytes);
    return result;
}

// After the firmware: the mechanical file read, its records sent, then the start command.
template <class Template> int StartFromMechFile(Template& t) {
    t.mechFile->ReadFile(nullptr);
    int result = t.GetMechConfig(nullptr, 1);
    if (result != 0) {
        unsigned char frame[6] = {4};
        result = t.commands->SendCommand(frame);
    }
    return result;
}

// A mechanical record of a template: its id, its bytes and their count.
struct MechRecord {
    unsigned id;
    uint8_t* data;
    unsigned size;
};

// Sends each record (`send` non-zero) or reads it from the scanner; all are tried, 1 when all went.
template <class Template, size_t N>
int ExchangeMechRecords(Template& t, int send, const std::array<MechRecord, N>& list) {
    int result = 1;
    for (const MechRecord& m : list)
        if ((send != 0 ? t.UpdateDescriptor(int(m.id)) : t.GetDescriptor(int(m.id), m.size)) == 0)
            result = 0;
    return result;
}

// The bytes of the records and the 16 profiles, in the list's order, for `PutBackMechRecords`.
template <class Template, size_t N>
std::vector<uint8_t> HoldMechRecords(Template& t, const std::array<MechRecord, N>& list) {
    std::vector<uint8_t> held;
    held.reserve(16 * 2048 + 1024);
    for (const MechRecord& m : list)
        held.insert(held.end(), m.data, m.data + m.size);
    for (unsigned id = 0x100; id <= 0x10F; ++id)
        held.insert(held.end(), t.ProfileOf(id), t.ProfileOf(id) + 2048);
    return held;
}

template <class Template, size_t N>
void PutBackMechRecords(Template& t, const std::array<MechRecord, N>& list, const std::vector<uint8_t>& held) {
    const uint8_t* from = held.data();
    for (const MechRecord& m : list) {
        std::memcpy(m.data, from, m.size);
        from += m.size;
    }
    for (unsigned id = 0x100; id <= 0x10F; ++id, from += 2048)
        std::memcpy(t.ProfileOf(id), from, 2048);
}

// The records and the 16 profiles from the file's image (defaults where it lacks them), with the
// model's hook between the two. Always 1.
template <class Template, size_t N> int LoadMechRecords(Template& t, const std::array<MechRecord, N>& list) {
    if (t.mechFile == nullptr)
        return 1;
    for (const MechRecord& m : list)
        t.mechFile->LoadMechStruct(m.id, m.data, m.size);
    t.CheckIfParamsNeedUpdate();
    for (unsigned id = 0x100; id <= 0x10F; ++id)
        t.mechFile->LoadMechStruct(id, t.ProfileOf(id), 2048);
    return 1;
}

// A new image stamped with the scanner's serial number: the records, then every profile at
// `profileLength` bytes, committed with a write and read-back. Nothing is started when the
// information block cannot be read; one that cannot be completed is never written.
template <class Template, size_t N>
int SaveMechRecords(Template& t, const std::array<MechRecord, N>& list, unsigned profileLength) {
    if (t.mechFile == nullptr)
        return 0;
    char block[256] = {};
    if (t.commands->GetInfo(block, sizeof block) == 0)
        return 0;
    CLq2Info info(block, sizeof block);
    int result = t.mechFile->NewFile(nullptr, reinterpret_cast<unsigned char*>(info.pcSerial));
    for (const MechRecord& m : list)
        if (result != 0)
            result = t.mechFile->SaveMechConfig(m.id, m.data, m.size);
    const unsigned length = std::min(profileLength, 2048u);
    for (unsigned id = 0x100; id <= 0x10F && result != 0; ++id)
        result = t.mechFile->SaveMechConfig(id, t.ProfileOf(id), length);
    if (result != 0)
        return t.mechFile->ReadFile(nullptr);
    // An image that could not be completed is dropped, not left pending for the next read to
    // commit: the file object takes the scanner's image back.
    t.mechFile->bPendingWrite = 0;
    t.mechFile->ReadFile(nullptr);
    return 0;
}

// SetConfigFromIniMem: the section read, the scanner's records configured and sent, then the
// host side set up; the scanner's result, 0 when the section could not be read.
template <class Template> int ConfigFromIniSteps(Template& t, CIniMem& ini) {
    if (t.LoadFromIniMem(ini) == 0)
        return 0;
    const int result = t.ScannerConfig();
    t.ConfigSw();
    t.configured = 1;
    return result;
}

// A CFG path as the family's CFG operations take it.
template <class Template> auto CfgPath(Template&, unsigned char* file) {
    if constexpr (requires(Template& t, char* p) { t.LoadFromCFGFile(p); })
        return reinterpret_cast<char*>(file);
    else
        return file;
}

// SetMechConfig after its family's first step: the CFG file, the send, the save.
template <class Template> int SetMechConfigSteps(Template& t, int result, unsigned char* file, int save) {
    if (result != 0 && file != nullptr)
        result = t.LoadFromCFGFile(CfgPath(t, file));
    if (result != 0)
        result = t.ScannerMechConfig(1);
    if (result != 0 && save != 0)
        result = t.SaveNewMechConfig();
    return result;
}

// GetMechConfig: optionally the file's image to the scanner, then optionally a CFG file.
template <class Template> int GetMechConfigSteps(Template& t, unsigned char* file, int load) {
    int result = 1;
    if (load != 0) {
        result = t.LoadActualMechConfig();
        if (result != 0)
            result = t.ScannerMechConfig(1);
    }
    if (result != 0 && file != nullptr)
        result = t.SaveToCFGFile(CfgPath(t, file));
    return result;
}

} // namespace brm::tpl
