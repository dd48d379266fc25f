#pragma once
// The template of the 23x family, which the device object never creates: its records and their
// descriptor exchange, start-up with its mechanical records, its settings and configuration, MICR
// and images, and the models Lq230 and Za440.

#include "ImageCropping.h"
#include "LoadScanLines.h"
#include "Lq2Device.h"
#include "MechFile.h"
#include "Micr.h"
#include "Records.h"
#include "TemplateCore.h"
#include "host/CfgData.h"
#include "host/DeviceIni.h"
#include "host/Profiles.h"
#include "host/Rs232Ring.h"

#include <cstdint>

namespace brm::tpl {

// Device settings of the 23x read from the ini section: the common ones.
struct Lq23xSettings : CommonSettings {};

} // namespace brm::tpl

class ScannerLQ23xDeviceTemplate : public Lq2Model, public brm::tpl::TemplateTransfers<Lq23xCommands> {
public:
    static constexpr unsigned kPrintBufferSize = 10000;
    static constexpr unsigned kSampleBuffer = 65536;

    ScannerLQ23xDeviceTemplate();
    ~ScannerLQ23xDeviceTemplate() override;
    ScannerLQ23xDeviceTemplate(const ScannerLQ23xDeviceTemplate&) = delete;
    ScannerLQ23xDeviceTemplate& operator=(const ScannerLQ23xDeviceTemplate&) = delete;

    // The device interface (Lq2Model).
    LQ2_MODEL_OPERATIONS
    void SelectAlternateMicr(unsigned) override {}
    int SelectImageTypeToRead(LQ2_IMAGE_SELECT) override { return 0; }
    int EnableEarlyScan() override;
    int SetDestinationPocket(unsigned pocket) override;
    int EjectDocument() override;
    int EjectDocument(unsigned) override { return EjectDocument(); }
    unsigned SelectPrintPosition(unsigned first, unsigned second) override = 0;
    int SetFont_StringToPrint(unsigned char*, unsigned, int, int) override { return 0; }
    int SelfCalib(unsigned) override { return 1; }
    // The 23x has no franking and no MICR gain or scan mode settings.
    int Frank(unsigned short) override { return -1; }
    int SetConfig_MicrGain(unsigned, unsigned) override { return 0; }
    int SetConfig_MicrAgc(unsigned, unsigned) override { return 0; }
    int SetConfig_ScanMode(unsigned) override { return 0; }
    const unsigned char* RawStatus() override { return records.status; }

    // Polling and status: the family has no power saving and no long images.
    virtual int CheckForCmdOnPoll();
    virtual int Poll();
    virtual int ReadStatus();
    virtual int ScannerStatusChanged();
    virtual int NotifyStatusChanged();
    // The slot of the current document in the status record: A, B, or null.
    const uint8_t* CurrentSlot() const;
    // The two status words from the status record as last read and the template's state.
    void ComposeStatusWords(unsigned& status, unsigned& errors);
    virtual void CheckIfParamsNeedUpdate() {}
    // Mechanical configuration.
    virtual int ScannerMechConfig(int send);
    virtual int LoadActualMechConfig();
    virtual int SaveNewMechConfig();
    // CFG files and the RS-232 ring (the host units).
    virtual int LoadFromCFGFile(char* path);
    virtual int SaveToCFGFile(char* path);
    // Settings and configuration.
    int LoadFromIniMem(brm::CIniMem& ini);
    // The device settings as they stand into section `section` ("LQ200 CONFIG" when null) of `file`.
    int SaveToINIFile(char* file, char* section);
    virtual int ScannerConfig();
    virtual void ConfigSw();
    virtual int UpdateScannerConfig();
    virtual int ConfigMicrGainOffset();
    int ConfigPrinter(int enable, unsigned intensity, unsigned density);
    int ConfigRs232(unsigned baud, unsigned parity, unsigned length, unsigned stop);
    virtual int ConfigFrontLightGain(unsigned slot, unsigned r, unsigned g, unsigned b, unsigned percent,
                                     unsigned override);
    virtual int ConfigRearLightGain(unsigned slot, unsigned r, unsigned g, unsigned b, unsigned percent,
                                    unsigned override);
    // MICR capture.
    virtual int GetMicr(unsigned char document, unsigned count);
    virtual int GetMicrRaw(unsigned char document, unsigned count);
    virtual int ReadMicrSamples(unsigned char document, unsigned char* buffer, unsigned bytes);
    int NotifyMicrSamplesReady(uint16_t* samples, unsigned bytes);
    int NotifyMicrReady();
    // The decoder's code line, empty when none was read.
    char* GetCodeline();
    // Images.
    virtual int GetImages(unsigned char document, unsigned mode);
    virtual int GetImageFront(unsigned char document, unsigned mode, int spare, unsigned resolution, unsigned greyCode,
                              int bottom, int top, int spare2, int spare3);
    virtual int GetImageRear(unsigned char document, unsigned mode, int spare, unsigned resolution, unsigned greyCode,
                             int bottom, int top, int spare2, int spare3);
    virtual void ImgSetup(int side);
    int GetImageSide(int side, unsigned char document, unsigned mode, unsigned resolution, unsigned greyCode, int bottom,
                     int top);
    // What a side's read asks for: the lines, the window of bytes on the sensor, the line read and the
    // kept pixels in it; at half resolution the scanner halves the lines and bytes, with `decimated`
    // every other pixel is kept. `sound` when the device's values give an image.
    struct WindowRead {
        bool sound = false, half = false, decimated = false;
        unsigned firstLine = 0, endLine = 0, firstByte = 0, endByte = 0;
        unsigned lines = 0, lineBytes = 0, keptOffset = 0, keptPixels = 0;
        brm::host::KeptArea kept;
    };
    WindowRead Window(int side, unsigned char document, bool half, bool decimated, int bottom, int top) const;
    unsigned char* GetDIBPtr(int side);
    int NotifyFrontImageReady();
    int NotifyRearImageReady();
    brm::host::CropImage CropOf(brm::CLoadScanLines& lines) const;
    // Edges, crops (no auxiliary image) and light shares.
    virtual unsigned GetLowerEdgePosition(int side) const;
    virtual unsigned GetUpperEdgePosition(int side) const;
    virtual void CropFrontAndRear();
    virtual void CropFrontOnly();
    virtual void CropRearOnly();
    virtual int LightPercentages(int red, int green, int blue, unsigned* r, unsigned* g, unsigned* b);
    // Front or rear module: resolution, start pixel, good pixels, top-down direction.
    unsigned ModuleResolution(int side) const { return brm::tpl::Get16(records.imageMech, side == 0 ? 0 : 12); }
    unsigned ModuleStartPixel(int side) const { return brm::tpl::Get16(records.imageMech, side == 0 ? 4 : 16); }
    unsigned ModuleGoodPixels(int side) const { return brm::tpl::Get16(records.imageMech, side == 0 ? 6 : 18); }
    // The pixel count of the compensation tables: the rear module's for either side.
    uint16_t YPixelSize(int) const { return brm::host::YPixelSize(uint16_t(ModuleGoodPixels(1))); }
    bool ModuleTopDown(int side) const {
        return (brm::tpl::Get16(records.imageMech, side == 0 ? 2 : 14) & 0x0008) != 0;
    }
    // The print data buffer with its request record.
    virtual int SendPrintData();
    // Arms the next document after sending the print data.
    virtual int EnableNextScan();
    // Reads `count` waiting RS-232 bytes from the scanner into the ring, 128 at a time.
    int GetRs232Data(unsigned count);
    // The PWM at which double-feed sensor `sensor` (0 or 1) stops detecting the document.
    int RdDocuThickness(int sensor, unsigned char* out);

    // Members.
    brm::CLoadScanLines frontLines;
    brm::CLoadScanLines rearLines;
    brm::CImageCropping frontCrop;
    brm::CImageCropping rearCrop;
    Micr micr;
    uint8_t lastMicrDocument = 0xFC;
    uint8_t lastImageDocument = 0xFC;
    uint8_t enabledDocument = 0xFD;
    uint8_t currentDocument = 0xFD;
    // The change key of the status last reported and the current document then.
    uint8_t lastReportedStatus[38] = {};
    uint8_t lastNotifiedDocument = 0;
    int32_t eventsEnabled = 0;
    int32_t configured = 0;
    MechFileBaseClass* mechFile = nullptr;
    int32_t modelDirection = 0;
    int32_t secondModelFlag = 0;
    uint8_t* printBuffer = nullptr;
    brm::tpl::Lq23xRecords records;
    // The four configuration records as last sent, kept per template.
    uint8_t PRT_Confi_old[18] = {};
    uint8_t ImgAcqParams_old[95] = {};
    uint8_t SCAN_CfgL_old[4] = {};
    uint8_t SER_Confi_old[7] = {};
    bool copyValid[4] = {true, true, true, true};
    int32_t imagesComplete = 0, frontImageReady = 0, rearImageReady = 0, micrReady = 0;
    int32_t micrSaveSamples = 0, frontImageRequested = 0, rearImageRequested = 0, cropDone = 0;
    // Times EnableScan cleared the per-document flags.
    uint32_t documentFlagResets = 0;
    brm::host::Rs232Ring rs232;
    brm::host::DocumentNumbers documentNumbers;
    // Calibration profiles by configuration data type.
    brm::host::ProfileStore* profiles = nullptr;
    uint8_t* ProfileOf(unsigned id);
    // The MICR samples, their record and the code line of the last decode (its copy below), null
    // after a failed read.
    uint16_t* samples = nullptr;
    brm::tpl::MicrSampleRecord sampleRecord;
    const char* codeline = nullptr;
    char codelineCopy[200] = {};
    // The stored ReadNewImage arguments.
    int32_t imageRequest[8] = {};
    int32_t imageReadRequest = 0;
    // Settings and what ScannerConfig derives from them.
    brm::host::DeviceSettings deviceSettings;
    brm::tpl::Lq23xSettings settings;
    uint32_t lightMode = 2, scanMode = 0, imageMode = 0, linesPerInch = 200, scanResolution = 200;
};

class Lq230 : public ScannerLQ23xDeviceTemplate {
public:
    explicit Lq230(ScannerLQ23xInterface* pipe);
    ~Lq230() override;
    unsigned SelectPrintPosition(unsigned first, unsigned second) override;
    // The template's reading, then the sorter option is cleared.
    int LoadFromIniMem(brm::CIniMem& ini);

    Lq230Commands modelCommands;
    Lq230MechFile modelMechFile;
};

class Za440 : public ScannerLQ23xDeviceTemplate {
public:
    explicit Za440(ScannerLQ23xInterface* pipe);
    ~Za440() override;
    unsigned SelectPrintPosition(unsigned first, unsigned second) override;
    void CheckIfParamsNeedUpdate() override {}

    Lq230Commands modelCommands;
    Za440MechFile modelMechFile;
};
