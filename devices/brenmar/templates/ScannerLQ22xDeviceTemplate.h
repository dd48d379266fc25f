#pragma once
// The template of the 22x family, which the device object never creates: its records and their
// descriptor exchange, status and polling, feeding and MICR capture, the photo-out check with its
// self-calibration tables, settings, CFG files, mechanical configuration, printing and RS-232.

#include "ImageCropping.h"
#include "LoadScanLines.h"
#include "Lq2Device.h"
#include "MechFile.h"
#include "Micr.h"
#include "Records.h"
#include "TemplateCore.h"
#include "host/DeviceIni.h"
#include "host/Profiles.h"
#include "host/Rs232Ring.h"

#include <cstdint>

namespace brm::tpl {

// The 22x records, packed in host order.
struct Lq22xRecords {
    // +0 status word, +2 error byte, +4 image status, +14 MICR status, +17 RS-232 bytes waiting.
    // Fields the status handling leaves unnamed: +6 document lines, +8 side displacement, +10 leading
    // lines, +12 trailing lines, +15 MICR sample count.
    uint8_t status[21] = {};
    uint8_t deviceData[20] = {};
    // Printer flags (bit 0 enabled, bits 1-3 density, bits 4-6 intensity) as a word whose high byte
    // stays 0, then two values in eight-byte slots.
    uint8_t printer2[18] = {};
    uint8_t printer[18] = {};
    uint8_t imgAcq[61] = {};
    uint8_t scanCfg[4] = {};
    uint8_t serial[7] = {};
    uint8_t imageMech[66] = {};
    uint8_t motor[581] = {};
    uint8_t scanMech[15] = {};
    uint8_t micrHead[5] = {};
    uint8_t printerHead[15] = {};
};

namespace lq22x {
// Status record.
constexpr unsigned kStatusWord = 0, kError = 2, kImage = 4, kDocLines = 6, kDisplacement = 8, kLeading = 10,
                   kTrailing = 12, kMicr = 14, kMicrCount = 15, kRs232 = 17;
// Image acquisition record: side blocks of an enable byte and four 7-byte groups.
constexpr unsigned kFrontBlock = 3, kRearBlock = 32, kGroupBytes = 7;
// Image mechanics record (as the 23x).
constexpr unsigned kNGoodPixel[2] = {6, 18}, kSensor[2] = {2, 14};
constexpr unsigned kGain[2][4] = {{24, 26, 28, 30}, {43, 45, 47, 49}};
constexpr unsigned kOffset[2][4] = {{32, 34, 36, 38}, {51, 53, 55, 57}};
constexpr unsigned kPwm[2][3] = {{40, 41, 42}, {59, 60, 61}};
constexpr unsigned kPosFront = 62, kPosRear = 64;
// Scan mechanics record.
constexpr unsigned kPwmDoubleFeed = 4, kExtraDocSize = 5, kPwmDoubleFeed1 = 12;
// Motor record: 9-byte ramp steps {s64 speed, u8 count}.
constexpr unsigned kAccel = 3, kDecel = 291, kStepBytes = 9;
} // namespace lq22x

// The 22x status vector (23 payload bytes) to and from the 21-byte record.
unsigned Lq22xStatusToVect(const uint8_t* record, uint8_t* vec);
void Lq22xStatusFromVect(uint8_t* record, const uint8_t* vec, unsigned available);
void Register(DescriptorCodec& codec, Lq22xRecords& r);

} // namespace brm::tpl

class ScannerLQ22xDeviceTemplate : public Lq2Model, public brm::tpl::TemplateTransfers<Lq22xCommands> {
public:
    static constexpr unsigned kSampleBuffer = 65536;
    static constexpr unsigned kPhotoOutTable = 3000;
    static constexpr unsigned kLineBuffer = 4u << 20;
    // The thickness measure asks for its value at most this many times, this far apart.
    static constexpr unsigned kThicknessReads = 50;
    static constexpr unsigned kThicknessWaitMs = 100;

    ScannerLQ22xDeviceTemplate();
    ~ScannerLQ22xDeviceTemplate() override;
    ScannerLQ22xDeviceTemplate(const ScannerLQ22xDeviceTemplate&) = delete;
    ScannerLQ22xDeviceTemplate& operator=(const ScannerLQ22xDeviceTemplate&) = delete;

    // The device interface (Lq2Model).
    int GetStatus(unsigned* status, unsigned* errors) override;
    int SetConfigFromIniMem(brm::CIniMem& ini) override;
    int SetMechConfig(unsigned char* file, int save) override;
    int GetMechConfig(unsigned char* file, int load) override;
    int GetCfgData(unsigned type, unsigned char* data, unsigned length) override;
    int SetCfgData(unsigned type, unsigned char* data, unsigned length) override;
    // The family's start-up takes the identification texts of the scanner's firmware.
    int Init(char* firmwareFile, CLq2Info& info, _USB_DEVICE_DESCRIPTOR& descriptor) override;
    virtual int Init(char* firmwareFile, char* text1, char* text2, char* text3);
    int ReadNewImage(unsigned, unsigned, unsigned, unsigned, int, int, int, int) override;
    char* GetCodelinePtr() override;
    void* GetMICRPtr() override;
    unsigned char* GetFrontDIBPtr() override;
    unsigned char* GetRearDIBPtr() override;
    int EnableScan(int enable) override;
    int SetDestinationPocket(unsigned pocket) override;
    int EjectDocument() override;
    int EjectDocument(unsigned) override { return EjectDocument(); }
    int ClearPowerOnFlag() override;
    int ClearErrors() override;
    int SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height, unsigned position,
                      unsigned flags) override;
    int StringToPrint(unsigned char* text, unsigned length, unsigned position, unsigned flags) override;
    unsigned SelectPrintPosition(unsigned first, unsigned second) override = 0;
    int ScannerRs232Send(unsigned char* data, unsigned length) override;
    int SelfCalib(unsigned) override { return 1; }
    int ConnectionMade(int eventsEnabled) override;
    int ResetImageAcq() override { return 1; }
    int ScannerRs232Received(unsigned char* buffer, unsigned* length) override;
    const unsigned char* RawStatus() override { return records.status; }
    // What the family lacks.
    void SelectAlternateMicr(unsigned) override {}
    int SelectImageTypeToRead(LQ2_IMAGE_SELECT) override { return 0; }
    int EnableEarlyScan() override { return 1; }
    int SetFont_StringToPrint(unsigned char*, unsigned, int, int) override { return 0; }
    int GetOperatingMode(unsigned*) override { return 1; }
    int MaintenanceMode(unsigned) override { return 1; }
    int Frank(unsigned short) override { return -1; }
    int SetConfig_MicrGain(unsigned, unsigned) override { return 0; }
    int SetConfig_MicrAgc(unsigned, unsigned) override { return 0; }
    int SetConfig_ScanMode(unsigned) override { return 0; }

    // Start-up, polling and status.
    virtual int PostDwlFwFpga() { return 1; }
    virtual int CheckForCmdOnPoll();
    virtual int Poll();
    virtual int ReadStatus();
    // Whether the status record as read shows MICR data waiting.
    bool MicrWaiting() const;
    virtual void CheckIfParamsNeedUpdate() {}
    int ScannerStatusChanged();
    int NotifyStatusChanged();
    // Feeding and MICR.
    virtual int GetMicr();
    virtual int GetMicrRaw();
    virtual int ReadMicrSamples(unsigned char* buffer, unsigned bytes);
    int NotifyMicrSamplesReady(uint16_t* samples, unsigned bytes);
    int NotifyMicrReady();
    // Images.
    virtual int GetImages(unsigned mode);
    virtual int ImgSetup(int side);
    virtual int ReadImagesFromScanner();
    // `size` bytes of both sides' lines from the scanner through the command set.
    virtual int ReadImage(unsigned char* buffer, unsigned size);
    // Pixels per line of either side: the rear module's good pixels.
    unsigned YPixelSize(int side) const;
    virtual int GetImageFront(unsigned mode, unsigned a, unsigned b, unsigned c, unsigned d, unsigned e);
    virtual int GetImageRear(unsigned mode, unsigned a, unsigned b, unsigned c, unsigned d, unsigned e);
    virtual unsigned char* GetDIBPtr(int side);
    virtual int CropFrontAndRear();
    virtual int CropFrontOnly();
    virtual int CropRearOnly();
    virtual unsigned GetLowerEdgePosition(int side);
    virtual unsigned GetUpperEdgePosition(int side);
    virtual int LightPercentages(unsigned red, unsigned green, unsigned blue, unsigned* r, unsigned* g,
                                 unsigned* b);
    // Light, photo-out and configuration.
    virtual int ConfigFrontLightGain(unsigned slot, unsigned red, unsigned green, unsigned blue, unsigned percent);
    virtual int ConfigRearLightGain(unsigned slot, unsigned red, unsigned green, unsigned blue, unsigned percent);
    virtual int ScannerConfig();
    virtual int ConfigSw();
    virtual int UpdateScannerConfig();
    virtual int BuildPhotoOutThCompTables(unsigned offset);
    virtual unsigned GetPhotoOutStatus(unsigned mode, unsigned groups, unsigned step, unsigned tripPixels);
    // Settings.
    int LoadFromIniMem(brm::CIniMem& ini);
    int SaveToINIFile(char* file, char* section);
    void ConfigPrinter(int enable, unsigned intensity, unsigned density);
    void ConfigRs232(unsigned baud, unsigned parity, unsigned length, unsigned stop);
    // Descriptors: the status record has a layout of its own.
    int GetDescriptor(int id, unsigned size) override;
    unsigned StructToVect(unsigned short id, unsigned char* vec) override;
    int VectToStruct(unsigned char* vec) override;
    // Mechanical configuration and CFG files.
    virtual int ScannerMechConfig(int send);
    virtual int LoadActualMechConfig();
    virtual int SaveNewMechConfig();
    virtual int LoadFromCFGFile(unsigned char* path);
    virtual int SaveToCFGFile(unsigned char* path);
    // Printing and RS-232.
    virtual int SendPrintData(char* data, unsigned length, unsigned short position);
    int GetRs232Data(unsigned count);

    // Members.
    brm::CLoadScanLines frontLines;
    brm::CLoadScanLines rearLines;
    brm::host::ProfileStore* profiles = nullptr;
    int32_t eventsEnabled = 0;
    unsigned imageMode = 0;
    int32_t configured = 0;
    uint8_t lastStatus[21] = {};
    int32_t frontImageRequested = 0, rearImageRequested = 0, imagesComplete = 0, frontImageReady = 0,
            rearImageReady = 0;
    int32_t photoOutPassed = 1, photoOutActive = 0, micrReady = 0, imageReadRequest = 0;
    int32_t micrSaveSamples = 0, cropDone = 0, imageReadFailed = 0;
    brm::CImageCropping frontCrop;
    brm::CImageCropping rearCrop;
    MechFileBaseClass* mechFile = nullptr;
    Micr micr;
    int32_t modelFlag = 0;
    // Self-calibration averages and photo-out thresholds: front grey, front colours 1-3, rear grey,
    // rear colours 1-3, one byte per sensor pixel.
    uint8_t averages[8][kPhotoOutTable] = {};
    uint8_t thresholds[8][kPhotoOutTable] = {};
    int32_t selfCalibState = 0;
    brm::host::DeviceSettings settings;
    // "PHOTO OUT Enable" lives in the scan configuration record; the check runs on the host while
    // photoOutActive is set.
    int32_t photoOutThresholdOffset = 25, photoOutTripPixels = 125;
    unsigned scanMode = 0, lightMode = 2, linesPerInch = 200, resolution = 200;
    brm::tpl::Lq22xRecords records;
    brm::host::Rs232Ring rs232;
    brm::tpl::MicrSampleRecord sampleRecord;
    uint16_t* samples = nullptr;
    char* codelinePtr = nullptr;
    char codelineCopy[200] = {}; // the code line of the last decode
    // The scanned lines of both sides, interleaved (front pixel k at 2k, rear at 2k + 1), and
    // whether they were read for the current document.
    uint8_t* lineBuffer = nullptr;
    int32_t linesRead = 0;
    // The status record's line counts (document n, gap G, leading S, trailing T) and the pixels per
    // line P that the last read used: the images and the photo-out check take these, so a status
    // record read since never changes which lines they take.
    struct ReadCounts {
        unsigned n = 0, G = 0, S = 0, T = 0, P = 0;
    } readCounts;
    // The last ReadNewImage: resolution, grey-level code, bottom and top.
    int32_t requestResolution = 0, requestGrey = 0, requestBottom = 0, requestTop = 0;

    // The configuration records as last sent to this template's scanner; nothing sent yet at first.
    uint8_t PRT_Confi_oldLQ220[18] = {};
    uint8_t ImgAcqParams_oldLQ220[61] = {};
    uint8_t SCAN_CfgL_oldLQ220[4] = {};
    uint8_t SER_Confi_oldLQ220[7] = {};

    uint8_t* ProfileOf(unsigned id);

protected:
    friend struct Lq22xTestAccess;
    // The status words of the record just read, with the photo-out and self-calibration steps.
    void StatusWords(unsigned* status, unsigned* errors);
    // The line counts of the status record held now, with the pixels per line.
    ReadCounts CountsOfStatus() const;
    // One side's image from the line buffer into its builder (side 0 front, 1 rear).
    int GetImageSide(int side, unsigned mode, unsigned resolution, unsigned greyCode, int bottom, int top);
    int NotifyFrontImageReady();
    int NotifyRearImageReady();
    int MeasureThickness(uint16_t* value);
    // "Start ReadMicr", the samples the status record counts read, dumped when asked, and event 6.
    int FetchSamples(unsigned* bytes);
    int ConfigSideLight(unsigned block, unsigned slot, int side, unsigned red, unsigned green, unsigned blue,
                        unsigned percent);
};
