#pragma once
// The first-generation template: status, feeding, MICR, descriptors and configuration data, the
// device ini section, the image channel entries, the permanent mechanical configuration, printing
// and RS-232 of the Lq205 and Lq200 scanners. Their transport performs no transfers here, so every
// step that reaches the scanner answers 0.

#include "IniMem.h"
#include "Lq2xxCommands.h"
#include "Micr.h"
#include "Rs232Ring.h"
#include "TemplateCore.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace brm::win {
class ProfileFile;
}

namespace brm::first {

// A byte with its bit order reversed (bit 0 with bit 7, bit 1 with bit 6 and so on).
uint8_t Swapbyte(uint8_t value);

// The largest vector the scanner sends (a 2048-byte profile block and its header), and the
// largest one the template sends.
constexpr unsigned kReceiveCapacity = 2052;
constexpr unsigned kSendCapacity = 8192;
constexpr unsigned kProfileBytes = 2048;
// The most image bytes one read asks for, and the Lq200's work buffer.
constexpr unsigned kImageLimit = 0x3F0000;
constexpr unsigned kImageBuffer = 0x400000;

// One image channel of the device ini section.
struct ImageSide {
    int enable = 1;
    int color = 0;
    int red = 100;
    int green = 100;
    int blue = 100;
    int grayLevels = 2; // code: 0 = 2 levels, 1 = 16, 2 = 256
    int bwThreshold = 8;
    int resolution = 200;
    int bottom = 0;
    int top = 2200;
    int contrast = 100;
    int16_t scanStart = 0;
    int16_t scanEnd = 0;
    bool operator==(const ImageSide&) const = default;
};

struct Settings {
    int cropEnable = 1;
    ImageSide front, rear, auxFront, auxRear;
    int micrEnable = 1;
    int micrFont = 1;
    int micrSpaces = 2;
    int micrSaveSamples = 0;
    int printerEnable = 0;
    int printerIntensity = 4;
    int printerDensity = 4;
    char printerFont[1024] = {};
    int rs232Baud = 38400;
    int rs232Parity = 0;
    int rs232CharLen = 8;
    int rs232StopBits = 2;
    bool operator==(const Settings&) const = default;
};

// Reads the ini's current section; always 1.
int LoadSettings(Settings& s, CIniMem& ini);
// 0 without a file name, else 1; the section defaults to "LQ200 CONFIG".
int SaveSettings(const Settings& s, const char* file, const char* section);

// Image channel entries, by the order the template keeps them.
enum Channel { kFront = 0, kRear = 1, kAuxFront = 2, kAuxRear = 3 };
constexpr uint8_t kChannelId[4] = {0x20, 0x21, 0x25, 0x26};

// Offsets of the 36-byte image channel entry.
namespace ch {
constexpr unsigned kMode = 0, kWord1 = 4, kWord2 = 8, kFirstPixel = 12, kEndPixel = 16, kResolution = 20,
                   kResolution2 = 22, kLight = 24, kContrast = 28, kScanStart = 30, kScanEnd = 32;
}
// Offsets of the 14-byte sensor record (u16 fields).
namespace sn {
constexpr unsigned kResolution = 0, kWord = 2, kTotal = 4, kFirst = 6, kValid = 8, kPosition = 10, kDrop = 12;
}
// Bytes of the 10-byte ADC record.
namespace adc {
constexpr unsigned kFixed = 0, kGreyOffset = 1, kGreenOffset = 2, kBlueOffset = 3, kGreyGain = 4, kGreenGain = 5,
                   kBlueGain = 6, kZero = 7, kRedOffset = 8, kRedGain = 9;
}

// The records the template keeps, packed in host byte order.
struct Records {
    // Words 0 status A, 1 status B, 3 image flags, 6 line count, 8 MICR status, 9 MICR sample count,
    // 10 RS-232 bytes waiting. The line and sample counts are the two words the stability check of
    // the status read leaves out.
    std::array<uint8_t, 22> status{};
    std::array<std::array<uint8_t, 36>, 4> channel{};
    std::array<uint8_t, 12> printer2{};   // 0x22: u16, u32 at +4, u32 at +8
    std::array<uint8_t, 12> printer{};    // 0x23: flags u16, u32 at +4, u32 at +8
    std::array<uint8_t, 10> serial{};     // 0x24: u32 baud, u16 parity, length, stop bits
    std::array<std::array<uint8_t, 14>, 2> sensor{};
    std::array<std::array<uint8_t, 10>, 2> adc{};
    std::array<std::array<uint8_t, kProfileBytes>, 4> profile{}; // 0x44..0x47
    std::array<uint8_t, 136> motorRamp{}; // 0x48: u16, u32 at +4, 32 x {speed u16, count u16} at +8
    std::array<uint8_t, 4> path{};        // 0x49
    std::array<uint8_t, 4> micrHead{};    // 0x4A
    std::array<uint8_t, 16> printerHead{}; // 0x4B
};

// The sign-magnitude code of an ADC offset (-31..+31, clamped) and back.
uint8_t AdcOffsetCode(int value);
int AdcOffsetValue(uint8_t code);

// Bytes of MICR samples read for a count: twice the count, at most 65436, cut to a multiple of 64.
inline unsigned MicrBytes(unsigned count) {
    const unsigned bytes = count > 32718 ? 65436u : 2 * count;
    return bytes & ~63u;
}

using EventFunction = void (*)(uint32_t kind, uint64_t value);

// The CFG file steps both models share, on the file's text: a load reads it once, a save changes
// the text and replaces the file once. Every read value passes the range rules of its field.
namespace cfg {
// Fields that neither file holds, set on every load.
void SetFixedFields(Records& r);
// "Path Length" of section "SCAN".
void LoadPath(Records& r, const win::ProfileFile& file);
// A "Position" key: a value beyond the stored path length gives the key's default.
void LoadPosition(Records& r, uint8_t* record, unsigned offset, const char* section, int def,
                  const win::ProfileFile& file);
// The sensor keys of a side; then the type rule.
void LoadSensor(Records& r, unsigned side, const win::ProfileFile& file);
void SaveSensor(const Records& r, unsigned side, win::ProfileFile& file);
// One ADC gain or offset key.
void LoadGain(uint8_t& field, const char* section, const char* key, const win::ProfileFile& file);
void LoadOffset(uint8_t& field, const char* section, const char* key, const win::ProfileFile& file);
// The 32 acceleration steps of section "MOTOR".
void LoadMotor(Records& r, const win::ProfileFile& file);
void SaveMotor(const Records& r, win::ProfileFile& file);
// The sections of a side's ADC and image module.
inline const char* const kAdcSection[2] = {"ADC FRONT", "ADC REAR"};
inline const char* const kModuleSection[2] = {"FRONT IMG MODULE", "REAR IMG MODULE"};
// What both models' files end with: the MICR and printer head positions, the motor steps; then
// the fixed fields.
void LoadHeadsAndMotor(Records& r, const win::ProfileFile& file);
void SaveHeadsAndMotor(const Records& r, win::ProfileFile& file);
void SaveInt(win::ProfileFile& file, const char* section, const char* key, int value);
// A file the profile reader can open: an existing regular file.
bool Readable(const char* path);
} // namespace cfg

} // namespace brm::first

namespace brm::first {
struct TemplateAccess;
}

class ScannerDeviceTemplate {
public:
    ScannerDeviceTemplate();
    virtual ~ScannerDeviceTemplate();
    ScannerDeviceTemplate(const ScannerDeviceTemplate&) = delete;
    ScannerDeviceTemplate& operator=(const ScannerDeviceTemplate&) = delete;

    virtual int GetStatus(unsigned* status, unsigned* errors);
    // The ini section, the scanner configuration and the compensation; the template counts as
    // configured. The configuration's result, 0 when the section could not be read.
    virtual int SetConfigFromIniMem(brm::CIniMem& ini);
    virtual int SetMechConfig(unsigned char* cfgPath, int save);
    virtual int GetMechConfig(unsigned char* cfgPath, int load);
    virtual int GetCfgData(unsigned type, unsigned char* buffer, unsigned length);
    virtual int SetCfgData(unsigned type, unsigned char* buffer, unsigned length);
    virtual int ReadNewImage(unsigned a, unsigned b, unsigned c, unsigned d, int e, int f, int g, int h);
    virtual char* GetCodelinePtr();
    virtual void* GetMICRPtr();
    virtual unsigned char* GetFrontDIBPtr();
    virtual unsigned char* GetRearDIBPtr();
    virtual int EnableScan(int enable);
    virtual int EnablePartialScan(int enable, unsigned parts);
    virtual int EjectDocument();
    virtual int ClearPowerOnFlag();
    virtual int ClearErrors();
    virtual int ScannerRs232Send(unsigned char* data, unsigned length);
    virtual int ConnectionMade(int eventsEnabled);
    virtual int CheckForCmdOnPoll();
    virtual int Poll();
    virtual int ScannerConfig() = 0;
    // The profiles into both sides' compensation; the rear table's result.
    virtual int ConfigSw() = 0;
    virtual int GetImages();
    virtual int RdImgCmdSetup();
    virtual int ScannerMechConfig(int send) = 0;
    virtual int ScannerPermanentMechConfig(int save);
    virtual int LoadFromCFGFile(char* path) = 0;
    virtual int SaveToCFGFile(char* path) = 0;
    virtual int ReadMicrSamples(unsigned char* buffer, unsigned bytes, unsigned* received);
    // The vector of `id` into `vec` (kSendCapacity bytes); its length, 0 when refused.
    virtual unsigned StructToVect(int id, unsigned char* vec);
    // A received vector of `id`, `size` bytes of it readable; 1 when accepted. Every field is taken
    // only while both the header length and `size` cover it.
    virtual int VectToStruct(int id, const unsigned char* vec, unsigned size);
    virtual int SendData(unsigned id, unsigned char* vec, unsigned length);
    virtual int SendDataFast(char* data, unsigned length);
    virtual int ReadData(unsigned id, char* buffer, unsigned length, unsigned* received);
    virtual int SendDirect(char* data, unsigned length);

    // A vector in a receive buffer of kReceiveCapacity bytes.
    int VectToStruct(int id, unsigned char* vec) { return VectToStruct(id, vec, brm::first::kReceiveCapacity); }

    virtual int ImgSetup(int side) = 0;
    // The pixels of a side's acquisition window (end minus start, at least 0).
    unsigned YPixelSize(int side, int auxiliary) const;
    int ReadImage(unsigned char* buffer, unsigned size, unsigned* received, int side, unsigned resolution,
                  unsigned greyValue, unsigned onBoard);
    // The side's bitmap from `size` bytes of scan lines read into `buffer`; `lineFactor` above 1
    // writes each line that many times (the buffer holds size x lineFactor bytes).
    int GetImageFront(unsigned char* buffer, unsigned size, unsigned lineFactor);
    int GetImageRear(unsigned char* buffer, unsigned size, unsigned lineFactor);
    // The side's bitmap, null when none was built.
    virtual unsigned char* GetDIBPtr(int side) = 0;
    // Both sides, or one, cut at the document's upper border.
    virtual void CropFrontAndRear() = 0;
    virtual void CropFrontOnly() = 0;
    virtual void CropRearOnly() = 0;
    int NotifyFrontImageReady();
    int NotifyRearImageReady();
    // Bytes of one line of `pixels` and of an image of `lines` lines at the pending request's grey
    // level and resolution; `lines` is rounded as the model reads. The image bytes, 0 for none.
    unsigned ImageBytes(unsigned pixels, unsigned lines, unsigned* lineBytes, unsigned* buffer) const {
        return ImageSize(pixels, lines, lineBytes, buffer);
    }

    int ReadStatus();
    // Whether the status record as read shows MICR data waiting.
    bool MicrWaiting() const;
    int ScannerStatusChanged();
    int NotifyStatusChanged();
    int GetMicr();
    int GetMicrRaw();
    int NotifyMicrSamplesReady(uint16_t* samples, unsigned bytes);
    int NotifyMicrReady();

    // The vector UpdateDescriptor sends for `id` (none above 0x5F); its length, or -1 when refused.
    int DescriptorVector(int id, unsigned char* vec);
    int UpdateDescriptor(int id);
    int UpdateDescriptorFast(int id);
    int GetDescriptor(int id);
    int GetDescriptorToDest(int id, unsigned char* dest, unsigned size, unsigned* length);
    int UpdateScannerConfig();

    int LoadFromIniMem(brm::CIniMem& ini);
    int SaveToINIFile(char* file, char* section);
    int ConfigPrinter(int enable, unsigned intensity, unsigned density);
    int ConfigRs232(unsigned baud, unsigned parity, unsigned length, unsigned stop);
    int ConfigFrontImage(int auxiliary, unsigned resolution, int modeBits, unsigned contrast, unsigned greyCode,
                         unsigned threshold, int bottom, int top, short scanStart, short scanEnd);
    int ConfigRearImage(int auxiliary, unsigned resolution, int modeBits, unsigned contrast, unsigned greyCode,
                        unsigned threshold, int bottom, int top, short scanStart, short scanEnd);

    int SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height, unsigned position, unsigned flags);
    int StringToPrint(unsigned char* text, unsigned length, unsigned position, unsigned flags);
    int GetRs232Data(unsigned count);
    int ScannerRs232Received(unsigned char* dest, unsigned* length);

    // The first-generation print packet of a bitmap: the 6-byte header and its 2-byte columns.
    static std::vector<uint8_t> PrintPacket(const unsigned char* bits, unsigned width, unsigned height,
                                            unsigned position, unsigned flags);
    // The command records of feeding.
    static std::array<unsigned char, 6> ScanRecord(int enable);
    static std::array<unsigned char, 6> PartialScanRecord(int enable, unsigned parts);

    brm::first::EventFunction eventFunctions[5] = {};
    int eventsEnabled = 0;
    int configured = 0;
    std::array<uint8_t, 22> lastStatus{};
    int imagesComplete = 0, frontImageReady = 0, rearImageReady = 0, micrReady = 0, micrSaveSamples = 0;
    int frontImageRequested = 0, rearImageRequested = 0, cropDone = 0;
    int imageReadRequested = 0;
    // The eight arguments of the last ReadNewImage: side, grey-level code, -, resolution, -, -,
    // bottom, top.
    int imageRequest[8] = {};
    // Grey-level value (3 colour), resolution and scan resolution of the images, on-board flag.
    unsigned greyValue = 2, resolution = 200, scanResolution = 200, onBoard = 0, linesPerInch = 200;
    // Bit 0 front read, bit 1 rear read for the current document.
    unsigned readBits = 0;
    Micr micr;
    brm::first::Records records;
    brm::first::Settings settings;
    brm::host::Rs232Ring rs232;
    Lq2xxCommands* commands = nullptr;
    // What the MICR-samples event and GetMICRPtr hand out.
    brm::tpl::MicrSampleRecord sampleRecord;

protected:
    // Light shares of a side, with the front and rear channel entries of the scanner configuration.
    void ConfigureChannels(unsigned greyValue, bool light);
    // The light shares (low eight bits each) of the front (0) or rear (1) image channel entry.
    int SetLight(unsigned side, unsigned red, unsigned green, unsigned blue);
    int FeedCommand(int enable, const std::array<unsigned char, 6>& record);
    // The end of ScannerConfig: the configuration records sent, then both sides' image set-up; 0
    // when the send failed.
    int CommitScannerConfig();
    // The mechanical records sent: `first`, the four profiles the fast way, then 0x48..0x4B. All are
    // tried; 1 when all went.
    int SendMechRecords(std::initializer_list<int> first);
    // The configuration record of `id` and its size: the base records, then (with `model`) the
    // model's; null for none.
    uint8_t* CfgRecord(int id, unsigned* size, bool model);
    // The record a configuration data type reads and writes: its id, the most bytes it moves and
    // whether it is sent the fast way. False for a type that is not a record.
    struct CfgSlot {
        int id = 0;
        unsigned limit = 0;
        bool fast = false;
    };
    bool CfgSlotOf(unsigned type, CfgSlot& slot) const;
    int ReadDescriptorInto(int id, unsigned char* dest, unsigned length, unsigned limit);
    int StoreDescriptor(int id, const unsigned char* src, unsigned length, unsigned limit, bool fast);
    unsigned StatusWord(unsigned word) const;
    // The status words of the record as it was read.
    void StatusFlags(unsigned* status, unsigned* errors) const;
    // The model's records beyond the base ones (0x4C..0x58 on the Lq205), null when it has none.
    virtual uint8_t* ModelRecord(int id, unsigned* size);
    virtual unsigned ImageSize(unsigned pixels, unsigned lines, unsigned* lineBytes, unsigned* buffer) const = 0;
    // Whether GetImages reads a side: enabled in the ini, asked for, read already.
    virtual bool ReadsSide(bool enabled, bool requested, bool read) const = 0;
    // The scan lines of a side as read: pixels and bytes of a line, line count, compensation window,
    // half resolution.
    struct ReadLines {
        unsigned pixels = 0, lineBytes = 0, lines = 0, start = 0, end = 0;
        bool half = false;
    };
    ReadLines LinesOf(int side, unsigned size) const;
    // The model's bitmap step of a side; 1 when a bitmap was built and compensated.
    virtual int BuildImage(int side, unsigned char* buffer, unsigned size, unsigned lineFactor) = 0;
    // After reading all sides: the crop the reads call for, then the notifications it held back.
    void CropAndNotify(bool front, bool rear);
    unsigned char* ReadyDIB(int side);
    // An image channel entry as a vector, with its four light bytes (Lq205) or without (Lq200).
    unsigned ChannelVector(int id, unsigned char* vec, bool light);
    int ChannelFromVector(int id, const unsigned char* vec, unsigned size, bool light);

    friend struct brm::first::TemplateAccess;

private:
    int ConfigImage(unsigned side, int auxiliary, unsigned resolution, int modeBits, unsigned contrast,
                    unsigned greyCode, unsigned threshold, int bottom, int top, short scanStart, short scanEnd);
    uint16_t* samples_ = nullptr;
    char* codeline_ = nullptr;
    char codelineCopy_[200] = {}; // the code line of the last decode
};
