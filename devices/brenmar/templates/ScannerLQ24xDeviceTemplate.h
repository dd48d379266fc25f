#pragma once
// The template of the 24x family: all host-side state of one connected scanner and the operations
// of the device interface for it. The model Re240 adds its command set and mechanical file.

#include "ImageCropping.h"
#include "IniMem.h"
#include "LoadScanLines.h"
#include "Lq2Device.h"
#include "MechFile.h"
#include "Micr.h"
#include "PrinterString.h"
#include "Records.h"
#include "TemplateCore.h"
#include "host/CfgData.h"
#include "host/DeviceIni.h"
#include "host/EdgesAndLight.h"
#include "host/LightGain.h"
#include "host/Profiles.h"
#include "host/Rs232Ring.h"

#include <cstdint>
#include <functional>

namespace brm::tpl {

// Device settings of the 24x read from the ini section beyond the common ones, by their keys.
struct Lq24xSettings : CommonSettings {
    uint8_t specialMode = 0;      // "SpecialMode"
    int32_t printerEconomy = 0;   // "PRINTER Economy Mode"
    int32_t hostFontOffset = 0;   // "PRINTER HostFont Offset"
    int32_t sorterEnable = 0;     // "SORTER Enable"
    uint32_t rs232Baud = 0;       // "RS232 BaudeRate"
    int32_t rs232Parity = 0;      // "RS232 Parity"
    int32_t rs232CharLen = 0;     // "RS232 CharLen"
    int32_t rs232StopBits = 0;    // "RS232 StopBits"
};

} // namespace brm::tpl

class ScannerLQ24xDeviceTemplate : public Lq2Model, public brm::tpl::TemplateTransfers<Lq24xCommands> {
public:
    static constexpr unsigned kPrintBufferSize = 61340;
    static constexpr unsigned kRs232Ring = 1024;
    static constexpr unsigned kSampleBuffer = 65536;

    ScannerLQ24xDeviceTemplate();
    ~ScannerLQ24xDeviceTemplate() override;
    ScannerLQ24xDeviceTemplate(const ScannerLQ24xDeviceTemplate&) = delete;
    ScannerLQ24xDeviceTemplate& operator=(const ScannerLQ24xDeviceTemplate&) = delete;

    // The device interface (Lq2Model).
    LQ2_MODEL_OPERATIONS
    void SelectAlternateMicr(unsigned channel) override;
    int SelectImageTypeToRead(LQ2_IMAGE_SELECT select) override;
    int EnableEarlyScan() override;
    int SetDestinationPocket(unsigned pocket) override;
    int EjectDocument() override;
    int EjectDocument(unsigned pocket) override;
    unsigned SelectPrintPosition(unsigned first, unsigned second) override;
    int SetFont_StringToPrint(unsigned char* fontName, unsigned size, int a, int b) override;
    int SelfCalib(unsigned value) override;
    int Frank(unsigned short value) override;
    int SetConfig_MicrGain(unsigned gain, unsigned b) override;
    int SetConfig_MicrAgc(unsigned agc, unsigned b) override;
    int SetConfig_ScanMode(unsigned mode) override;
    const unsigned char* RawStatus() override { return records.status; }

    // Polling and status.
    virtual int CheckForCmdOnPoll();
    virtual int Poll();
    virtual int ReadStatus(int mode);
    virtual int ScannerStatusChanged();
    virtual int NotifyStatusChanged();
    // The two status words from the status record as last read and the template's state.
    void ComposeStatusWords(unsigned& status, unsigned& errors);
    // Power saving.
    virtual int WakeUp_SendCommand(unsigned char* frame);
    // As WakeUp_SendCommand; `sent` tells whether the frame went out.
    int WakeUpSend(unsigned char* frame, bool* sent);
    virtual int EnterActiveMode();
    virtual int Cmd_ExitPowerSave();
    virtual int Running_IsInActiveMode();
    virtual int SendTimeStamp();
    // Start-up.
    virtual int UpdScannerFeatures(unsigned deviceRelease);
    virtual void CheckIfParamsNeedUpdate() {}
    int Download_Fw_EnergySave(_INTEL_HEX_RECORD* records, unsigned count);
    // Configuration.
    virtual int ScannerConfig(int onBoard);
    virtual void ConfigSw(int onBoard);
    virtual int UpdateScannerConfig();
    int Download_FullSetup(int skipSettings);
    virtual int ConfigMicrGainOffset();
    // Mechanical configuration.
    virtual int ScannerMechConfig(int send);
    virtual int LoadActualMechConfig();
    virtual int SaveNewMechConfig();
    // Descriptors (the raw transfers are TemplateTransfers').
    int GetDescriptor(int id, unsigned size) override;
    int GetRs232Data(unsigned count);
    // The PWM at which double-feed sensor `sensor` (0 or 1) stops detecting the document.
    int RdDocuThickness(int sensor, unsigned char* out);

    // Settings, CFG files, light and on-board compensation (the host units).
    int LoadFromIniMem(brm::CIniMem& ini);
    // The device settings as they stand into section `section` ("LQ200 CONFIG" when null) of `file`.
    int SaveToINIFile(char* file, char* section);
    virtual int LoadFromCFGFile(char* path);
    virtual int SaveToCFGFile(char* path);
    int ConfigPrinter(int enable, unsigned intensity, unsigned density, unsigned economy);
    int ConfigRs232(unsigned baud, unsigned parity, unsigned length, unsigned stop);
    virtual int LightPercentages(int red, int green, int blue, unsigned* r, unsigned* g, unsigned* b);
    virtual int ConfigFrontLightGain(unsigned slot, unsigned r, unsigned g, unsigned b, unsigned uv,
                                     unsigned percent, unsigned override);
    virtual int ConfigRearLightGain(unsigned slot, unsigned r, unsigned g, unsigned b, unsigned uv,
                                    unsigned percent, unsigned override);
    virtual int CalcOnBoardCompensationParameters(int clear);
    // Sends table 0 (black levels) or 1 (gains) of `length` bytes for `pixels` pixels.
    int DownloadOnBoardCompens(int table, unsigned char* data, unsigned length, unsigned pixels);
    // Copies the settings read from the ini into the members the operations use.
    void ApplySettings();
    std::function<int(unsigned char*)> WakeUpSender();
    // Feeding and printing.
    virtual int EnableNextScan();
    int SendCommand(unsigned char* record);
    virtual int SendPrintData();
    // MICR capture.
    virtual int GetMicr(unsigned char document, unsigned count);
    virtual int GetMicrRaw(unsigned char document, unsigned count);
    virtual int ReadMicrSamples(unsigned char document, unsigned char* buffer, unsigned bytes);
    int NotifyMicrSamplesReady(uint16_t* samples, unsigned bytes);
    int NotifyMicrReady();
    // Images.
    virtual int GetImages(unsigned char document, unsigned mode);
    virtual int GetImageFront(unsigned char document, unsigned mode, int spare, unsigned resolution, unsigned greyCode,
                              int bottom, int top, int spare2, int spare3);
    virtual int GetImageRear(unsigned char document, unsigned mode, int spare, unsigned resolution, unsigned greyCode,
                             int bottom, int top, int spare2, int spare3);
    int GetImageX(int side, unsigned char document, unsigned mode, unsigned resolution, unsigned greyCode, int bottom,
                  int top);
    virtual void ImgSetup(int side);
    unsigned char* GetDIBPtr(int side);
    int NotifyFrontImageReady();
    int NotifyRearImageReady();
    // Long images.
    int LongImage_Check();
    int LongImage_StartRead(unsigned char document);
    int LongImage_ReadMore(int final);
    void LongImage_EndRead();
    void LongImage_ResumeAtWholeLine();
    // Front or rear module: resolution, good pixels, top-down direction.
    unsigned ModuleResolution(int side) const { return Get16Of(side == 0 ? 0 : 12); }
    unsigned ModuleGoodPixels(int side) const { return Get16Of(side == 0 ? 6 : 18); }
    // The pixel count of the compensation tables: the rear module's for either side.
    uint16_t YPixelSize(int) const { return brm::host::YPixelSize(uint16_t(ModuleGoodPixels(1))); }
    bool ModuleTopDown(int side) const { return (Get16Of(side == 0 ? 2 : 14) & 0x0008) != 0; }
    unsigned Get16Of(unsigned at) const { return brm::tpl::Get16(records.imageMech, at); }
    // Edges, crops and light shares.
    virtual unsigned GetLowerEdgePosition(int side) const;
    virtual unsigned GetUpperEdgePosition(int side) const;
    virtual void CropFrontAndRear();
    virtual void CropFrontOnly();
    virtual void CropRearOnly();
    // The lower edge of a side scaled to the scanning resolution.
    unsigned LowerEdge(int side) const;
    // The crop inputs of a side's image.
    brm::host::CropImage CropOf(brm::CLoadScanLines& lines) const;

    // The slot of the current document in the status record: A, B, or null.
    const uint8_t* CurrentSlot() const;
    // Reads the current document's code line (its raw samples when `raw`) when events are off and
    // it is not read yet (1 when it was read now).
    int ReadCurrentMicr(bool raw);
    uint16_t General() const { return brm::tpl::Get16(records.status, brm::tpl::status38::kGeneral); }
    uint16_t Sensor() const { return brm::tpl::Get16(records.status, brm::tpl::status38::kSensor); }
    bool InPowerSave() const { return (General() & 0x0080) != 0; }
    bool SetupLost() const { return (General() & 0x0100) != 0; }

    // Members in declaration order.
    brm::CLoadScanLines frontLines;
    brm::CLoadScanLines rearLines;
    brm::CLoadScanLines auxFrontLines;
    uint8_t lastMicrDocument = 0xFC;
    uint8_t lastImageDocument = 0xFC;
    int32_t eventsEnabled = 0;
    brm::CIniMem storedIni;
    int32_t setupInProgress = 0;
    int32_t lastStatusRequestMode = 0;
    uint32_t imageMode = 0;
    int32_t configured = 0;
    int32_t statusRequestFeature = 1;
    uint32_t printerKind = 0;
    uint32_t printHeadHeight = 12;
    uint32_t printResolution = 96;
    uint32_t printHeadVariant = 1;
    uint32_t printerFeature5 = 1;
    int32_t specialScanLevel = 0;
    uint8_t lastReportedStatus[38] = {};
    uint8_t lastNotifiedDocument = 0;
    uint8_t enabledDocument = 0xFD;
    uint8_t currentDocument = 0xFD;
    brm::host::Rs232Ring rs232;
    uint8_t* longImage = nullptr;
    brm::CImageCropping frontCrop;
    brm::CImageCropping rearCrop;
    MechFileBaseClass* mechFile = nullptr;
    Micr micr;
    char codeline[256] = {};
    char alternateCodeline[256] = {};
    uint16_t* samples = nullptr;
    uint16_t* alternateSamples = nullptr;
    int32_t modelDirection = 0;
    brm::PrinterString* printerText = nullptr;
    uint8_t* printBuffer = nullptr;
    int32_t printMode = 1;
    int32_t confirmedPrintMode = 0;
    brm::tpl::Lq24xRecords records;
    uint8_t energySaveDownload = 0;
    // The four configuration records as last sent, kept per template; a copy whose send failed is
    // not valid, so that the next configuration sends its record again.
    uint8_t PRT_Confi_old[10] = {};
    uint8_t ImgAcqParams_old[103] = {};
    uint8_t SCAN_CfgL_old[7] = {};
    uint8_t SER_Confi_old[7] = {};
    bool copyValid[4] = {true, true, true, true};

    // Per-document flags.
    int32_t imagesComplete = 0, frontImageReady = 0, rearImageReady = 0, micrReady = 0;
    int32_t micrSaveSamples = 0, frontImageRequested = 0, rearImageRequested = 0, imageReadRequest = 0;
    int32_t longImageFlag = 0, cropDone = 0;
    // Times EnableScan cleared the per-document flags.
    uint32_t documentFlagResets = 0;
    uint32_t alternateMicr = 0;
    // The stored ReadNewImage arguments and the image type selection.
    int32_t imageRequest[8] = {};
    int32_t imageSelect = 0;
    // Long image: buffer size, bytes and lines read, kept area.
    uint32_t longImageSize = 0, longImageBytes = 0, longImageLines = 0, longImageFirst = 0, longImageEnd = 0;
    // Set when a long-image read failed part-way: the request goes again from the first line not read.
    int32_t longImageResend = 0;
    // Where the kept area starts in a line read (mirrored for a top-down module).
    uint32_t longImageFrom = 0;
    brm::tpl::MicrSampleRecord sampleRecord;
    // Settings and what ScannerConfig derives from them.
    brm::tpl::Lq24xSettings settings;
    uint32_t lightMode = 2, scanMode = 0, linesPerInch = 300, scanResolution = 300;
    int32_t onBoardCompensation = 0;
    uint32_t documentLength = 0;
    // The settings as read from the ini section.
    brm::host::DeviceSettings deviceSettings;
    // Calibration profiles by configuration data type, and the on-board tables built from them.
    brm::host::ProfileStore* profiles = nullptr;
    brm::host::OnBoardTables* onBoardTables = nullptr;
    brm::host::DocumentNumbers documentNumbers;
    uint8_t* ProfileOf(unsigned id);
};
