#pragma once
// The template of the 23x family, which the device object never creates: its records and their
// descriptor exchange, start-up with its mechanical records, and the models Lq230 and Za440.

#include "ImageCropping.h"
#include "LoadScanLines.h"
#include "Lq2Device.h"
#include "MechFile.h"
#include "Micr.h"
#include "Records.h"
#include "TemplateCore.h"
#include "host/CfgData.h"
#include "host/Profiles.h"
#include "host/Rs232Ring.h"

#include <cstdint>

class ScannerLQ23xDeviceTemplate : public Lq2Model, public brm::tpl::TemplateTransfers<Lq23xCommands> {
public:
    static constexpr unsigned kPrintBufferSize = 10000;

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

    virtual int ReadStatus();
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
    int LoadFromCFGFile(unsigned char* path);
    int SaveToCFGFile(unsigned char* path);
    // The print data buffer with its request record.
    virtual int SendPrintData();
    // Arms the next document after sending the print data.
    virtual int EnableNextScan();
    // Reads `count` waiting RS-232 bytes from the scanner into the ring, 128 at a time.
    int GetRs232Data(unsigned count);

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
    int32_t eventsEnabled = 0;
    int32_t configured = 0;
    // "FRONT_IMG Enable" and "REAR_IMG Enable".
    int32_t frontEnable = 0, rearEnable = 0;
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
    int32_t imagesComplete = 0, frontImageReady = 0, rearImageReady = 0, micrReady = 0;
    int32_t micrSaveSamples = 0, frontImageRequested = 0, rearImageRequested = 0, cropDone = 0;
    brm::host::Rs232Ring rs232;
    brm::host::DocumentNumbers documentNumbers;
    // Calibration profiles by configuration data type.
    brm::host::ProfileStore* profiles = nullptr;
    uint8_t* ProfileOf(unsigned id);
};

class Lq230 : public ScannerLQ23xDeviceTemplate {
public:
    explicit Lq230(ScannerLQ23xInterface* pipe);
    ~Lq230() override;
    unsigned SelectPrintPosition(unsigned first, unsigned second) override;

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
