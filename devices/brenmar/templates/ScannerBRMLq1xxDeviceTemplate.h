#pragma once
// The template of the 1xx family: all host-side state of one connected scanner and the operations
// of the device interface for it. The model BRMLq100 adds its command set and mechanical file.

#include "ImageCropping.h"
#include "IniMem.h"
#include "LoadScanLines.h"
#include "Lq2Device.h"
#include "MechFile.h"
#include "Micr.h"
#include "Records.h"
#include "TemplateCore.h"
#include "host/CfgData.h"
#include "host/DeviceIni.h"
#include "host/EdgesAndLight.h"
#include "host/Profiles.h"

#include <cstdint>

namespace brm::tpl {

// Device settings of the 1xx read from the ini section beyond the common ones, by their keys.
struct Lq1xxSettings : CommonSettings {
    int32_t scanMode = 0;         // "SCAN Mode"
    char font12dot[1024] = {};    // "PRINTER Font 12dot"
};

} // namespace brm::tpl

class ScannerBRMLq1xxDeviceTemplate : public Lq2Model, public brm::tpl::TemplateTransfers<BRMLq1xxCommands> {
public:
    static constexpr unsigned kPrintBufferSize = 10000;
    static constexpr unsigned kSampleBuffer = 65536;

    ScannerBRMLq1xxDeviceTemplate();
    ~ScannerBRMLq1xxDeviceTemplate() override;
    ScannerBRMLq1xxDeviceTemplate(const ScannerBRMLq1xxDeviceTemplate&) = delete;
    ScannerBRMLq1xxDeviceTemplate& operator=(const ScannerBRMLq1xxDeviceTemplate&) = delete;

    // The device interface (Lq2Model).
    LQ2_MODEL_OPERATIONS
    void SelectAlternateMicr(unsigned) override {}
    int SelectImageTypeToRead(LQ2_IMAGE_SELECT select) override;
    int EnableEarlyScan() override { return 0; }
    int SetDestinationPocket(unsigned pocket) override;
    int EjectDocument() override;
    int EjectDocument(unsigned pocket) override;
    unsigned SelectPrintPosition(unsigned first, unsigned second) override;
    int SetFont_StringToPrint(unsigned char*, unsigned, int, int) override { return 0; }
    int SelfCalib(unsigned) override { return 1; }
    int Frank(unsigned short value) override;
    int SetConfig_MicrGain(unsigned gain, unsigned b) override;
    int SetConfig_MicrAgc(unsigned agc, unsigned b) override;
    int SetConfig_ScanMode(unsigned mode) override;
    const unsigned char* RawStatus() override { return records.status; }

    // Polling and status.
    virtual int CheckForCmdOnPoll();
    virtual int Poll();
    virtual int ReadStatus();
    virtual int ScannerStatusChanged();
    virtual int NotifyStatusChanged();
    // The two status words from the status record as last read and the template's state.
    void ComposeStatusWords(unsigned& status, unsigned& errors);
    // Start-up.
    virtual void CreateDefaultValues() {}
    virtual void CheckIfParamsNeedUpdate() {}
    // Configuration.
    virtual int ScannerConfig();
    virtual void ConfigSw();
    virtual int UpdateScannerConfig();
    virtual int ConfigMicrGainOffset();
    // Mechanical configuration.
    virtual int ScannerMechConfig(int send);
    virtual int LoadActualMechConfig();
    virtual int SaveNewMechConfig();
    int GetRs232Data(unsigned) { return 0; }

    // Settings, CFG files and light (the host units).
    int LoadFromIniMem(brm::CIniMem& ini);
    // The device settings as they stand (the scan mode, gain and AGC switch as last set) into section
    // `section` ("LQ200 CONFIG" when null) of `file`.
    int SaveToINIFile(char* file, char* section);
    virtual int LoadFromCFGFile(char* path);
    virtual int SaveToCFGFile(char* path);
    int ConfigPrinter(int enable, unsigned intensity, unsigned density);
    // The family has no serial configuration record.
    void ConfigRs232(unsigned, unsigned, unsigned, unsigned) {}
    virtual int LightPercentages(int red, int green, int blue, unsigned* r, unsigned* g, unsigned* b);
    virtual int ConfigFrontLightGain(unsigned gainSlot, unsigned ledSlot, unsigned r, unsigned g, unsigned b,
                                     unsigned uv, unsigned percent, unsigned override);
    virtual int ConfigRearLightGain(unsigned gainSlot, unsigned ledSlot, unsigned r, unsigned g, unsigned b,
                                    unsigned uv, unsigned percent, unsigned override);
    // Copies the settings read from the ini into the members the operations use.
    void ApplySettings();
    // The records and profiles the configuration data blocks work on.
    brm::host::CfgDataState CfgState();
    // The family has no thickness search: 0 and success.
    int RdDocuThickness(int, unsigned char* out) {
        if (out != nullptr)
            *out = 0;
        return 1;
    }
    // Feeding and printing.
    virtual int EnableNextScan();
    virtual int SendPrintData();
    // MICR capture.
    virtual int GetMicr(unsigned char document, unsigned count);
    virtual int GetMicrRaw(unsigned char document, unsigned count);
    virtual int ReadMicrSamples(unsigned char document, unsigned char* buffer, unsigned bytes);
    int NotifyMicrSamplesReady(uint16_t* samples, unsigned bytes);
    int NotifyMicrReady();
    // Reads the samples in order; 1 when the read succeeded.
    int FetchSamples(unsigned bytes);
    // Images.
    virtual int GetImages(unsigned char document, unsigned mode);
    virtual int GetImageFront(unsigned char document, unsigned mode, int spare, unsigned resolution, unsigned greyCode,
                              int bottom, int top, int spare2, int spare3);
    virtual int GetImageRear(unsigned char document, unsigned mode, int spare, unsigned resolution, unsigned greyCode,
                             int bottom, int top, int spare2, int spare3);
    // The read both sides share (the family keeps two copies of it).
    int ReadSideImage(int side, unsigned mode, unsigned resolution, unsigned greyCode, int bottom, int top);
    virtual void ImgSetup(int side);
    unsigned char* GetDIBPtr(int side);
    int NotifyFrontImageReady();
    int NotifyRearImageReady();
    // Front or rear module: resolution, total pixels, top-down direction.
    unsigned ModuleResolution(int side) const { return brm::tpl::Get16(records.imageMech, side == 0 ? 0 : 9); }
    unsigned ModuleTotalPixels(int side) const { return brm::tpl::Get16(records.imageMech, side == 0 ? 7 : 16); }
    bool ModuleTopDown(int side) const { return (records.imageMech[side == 0 ? 2 : 11] & 0x08) != 0; }
    bool DocumentReversed() const { return (StatusByte0() & 0x08) != 0; }
    brm::host::CropImage CropOf(brm::CLoadScanLines& lines) const;
    // Edges and crops.
    unsigned ModuleGoodPixels(int side) const {
        return brm::tpl::Get16(records.imageMech, side == 0 ? 5 : 14);
    }
    // The pixel count of the compensation tables: the rear module's for either side.
    uint16_t YPixelSize(int) const { return brm::host::YPixelSize(uint16_t(ModuleGoodPixels(1))); }
    virtual unsigned GetLowerEdgePosition(int side) const;
    virtual unsigned GetUpperEdgePosition(int side) const;
    virtual void CropFrontAndRear();
    virtual void CropFrontOnly();
    virtual void CropRearOnly();

    uint8_t StatusByte0() const { return records.status[0]; }
    uint8_t StatusByte1() const { return records.status[1]; }
    uint8_t DocumentByte() const { return records.status[2]; }

    // Members.
    brm::CLoadScanLines frontLines;
    brm::CLoadScanLines rearLines;
    brm::CLoadScanLines auxFrontLines;
    brm::CImageCropping frontCrop;
    brm::CImageCropping rearCrop;
    Micr micr;
    int32_t eventsEnabled = 0;
    int32_t configured = 0;
    uint32_t imageMode = 0;
    uint8_t lastReportedStatus[15] = {};
    MechFileBaseClass* mechFile = nullptr;
    uint16_t* samples = nullptr;
    brm::tpl::MicrSampleRecord sampleRecord;
    // The code line of the last decode (its copy below), null after a failed read.
    char* codelinePtr = nullptr;
    char codelineCopy[200] = {};
    int32_t modelDirection = 0;
    uint8_t* printBuffer = nullptr;
    brm::tpl::Lq1xxRecords records;
    // The three configuration records as last sent, kept per template; the scan configuration's
    // copy starts as 0xFF bytes, so that the first configuration always sends it.
    uint8_t PRT_Confi_old[9] = {};
    uint8_t ImgAcqParams_old[100] = {};
    uint8_t SCAN_CfgL_old[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    bool copyValid[3] = {true, true, true};

    // Per-document flags.
    int32_t imagesComplete = 0, frontImageReady = 0, rearImageReady = 0, micrReady = 0;
    int32_t micrSaveSamples = 0, frontImageRequested = 0, rearImageRequested = 0, cropDone = 0;
    // Times EnableScan cleared the per-document flags.
    uint32_t documentFlagResets = 0;
    // The family has no document numbers: both stay 0.
    uint8_t currentDocument = 0, lastImageDocument = 0;
    // The stored ReadNewImage arguments, their flag and the image type selection.
    int32_t imageRequest[8] = {};
    int32_t imageReadRequest = 0, imageSelect = 0;
    // Settings and what ScannerConfig derives from them.
    brm::tpl::Lq1xxSettings settings;
    uint32_t lightMode = 2, scanMode = 0, linesPerInch = 300, scanResolution = 300, linesPerStep = 1;
    uint32_t documentLength = 0;
    // MICR gain in hundredths: configured, in use, and the automatic control switch.
    uint32_t configuredGain = 100, currentGain = 100, agc = 0;
    // The settings as read from the ini section.
    brm::host::DeviceSettings deviceSettings;
    // Calibration profiles by configuration data type.
    brm::host::ProfileStore* profiles = nullptr;
    brm::host::DocumentNumbers documentNumbers;
    uint8_t* ProfileOf(unsigned id);
};
