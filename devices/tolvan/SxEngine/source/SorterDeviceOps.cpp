// The device object's identity, FPGA and flash, features, sensor settings and serial ports.

#include "SorterDevice.h"

#include "EventLog.h"
#include "FpgaImages.h"
#include "MICRQuill.h"
#include "OCRMac.h"
#include "SxConfigurationData.h"
#include "TolvanFiles.h"
#include "UsbDeviceMac.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace SXEngine {

namespace {
constexpr const char* kOpsSource = "source/sorterdevice.cpp";
constexpr unsigned int kBitstreamBuffer = 131088; // 0x20010
constexpr unsigned char kAgpPrinterType = 170;
std::atomic<unsigned int> gFlashReadCounter{0};
std::atomic<unsigned int> gFlashWriteCounter{0};
} // namespace

#define OPS_LOG(kind, ...) addEntry(kOpsSource, __LINE__, kind, __VA_ARGS__)

// ---- Identity ------------------------------------------------------------------------------

bool SorterDevice::readE2PromID(_eepromid* record) {
    if (record == nullptr) {
        OPS_LOG(ERROR, "readE2promID: null pointer");
        return false;
    }
    std::memset(record, 0, sizeof *record);
    if (m_pUsbDevice == nullptr || !m_bUsbConnected.load())
        return false;
    unsigned char map[kIdentityMapSize];
    std::memset(map, 0, sizeof map);
    bool allRead = true;
    for (const E2PromField& field : kIdentityFields) {
        if (stopping())
            return false;
        if (!m_pUsbDevice->readE2Prom(field.address, map + field.address, field.length)) {
            OPS_LOG(ERROR, "readE2prom failed");
            allRead = false;
        }
    }
    if (!allRead)
        return false;
    bool result = DecodeE2PromIdentity(map, record, mEventLog);

    m_bMsxPlus.store(0);
    readSorterStatus();
    if (m_dwSorterStatus.load() & 0x40000000u) {
        m_bMsxPlus.store(1);
        OPS_LOG(MESS, "MsxPlus detected (VB %d.%d)", record->byVbMajor, record->byVbMinor);
    }
    if (isPlus() && m_pConfig->isVLDEnabled()) {
        record->bPockets = 0;
        record->bReversibility = 0;
    }
    const unsigned int markers[2] = {93, 94};
    for (unsigned int k = 0; k < 2; ++k) {
        if (stopping())
            return false;
        unsigned char byte = 1;
        if (!m_pUsbDevice->readE2Prom(markers[k], &byte, 1)) {
            OPS_LOG(ERROR, "readE2prom failed");
            result = false;
        } else if (byte == 0) {
            (k == 0 ? m_bFeederType2 : m_bFeederType3).store(1);
        }
    }
    return result;
}

bool SorterDevice::setDeviceIdentity(unsigned long fresh) {
    // A failed read keeps the serial that the connection was made with.
    if (readE2PromID(&m_E2PromId)) {
        std::lock_guard<std::mutex> lock(m_IdentityTextMutex);
        std::memcpy(m_szSerialNumber, m_E2PromId.szSerialNumber, sizeof m_szSerialNumber);
        m_szSerialNumber[10] = '\0';
    }
    OPS_LOG(MESS, "SX Serial number %s", m_szSerialNumber);
    if (stopping())
        return false;
    if (fresh) {
        m_dwCurrentDPM = 0;
        m_dwMaxPocket = 0;
        m_dwAgpLines = 0;
        m_FeederLimit = 0;
    }
    unsigned char printerType = 1;
    fpgaSetup(1, &printerType);
    OPS_LOG(MESS, "Printer Type 0x%02x", printerType);
    DescribeEquipment(m_E2PromId, printerType, &m_Equipment);
    m_dwSpeedThreshold = isPlus() || m_pConfig->isSetMsxDPMLengthDependentEnabled() ? 250 : 60;
    sendDeviceFeatures();
    if (!fresh) {
        unsigned char revision = 0;
        readUltrasoundRevision(&revision);
        sendUltrasoundCfgData(0);
    }
    if (m_dwCurrentDPM != 0)
        m_pUsbDevice->sendDPM((unsigned char)m_dwCurrentDPM, 0);
    m_dwPockets = m_Equipment.byPockets;
    if (m_dwMaxPocket == 0)
        m_dwMaxPocket = m_Equipment.byPockets;
    if (m_dwAgpLines > 4)
        m_dwAgpLines = 0;
    if (m_FeederLimit > 100)
        m_FeederLimit = 0;
    return true;
}

bool SorterDevice::loadScannerConfigurationsFromE2PROM() {
    static const unsigned int kBases[6] = {208, 288, 336, 384, 432, 288};
    // A record that cannot be read leaves the scanner uncalibrated: the caller reports it.
    bool read = true;
    for (unsigned int k = 0; k < 6; ++k) {
        ScannerConfigurationRecord& record = m_ScannerConfigs[k];
        std::memset(&record, 0, sizeof record);
        const struct {
            unsigned int offset;
            unsigned char* bytes;
            unsigned int length;
        } blocks[3] = {{0, record.block24, 24}, {24, record.block3, 3}, {27, record.block6, 6}};
        for (const auto& block : blocks) {
            if (stopping())
                return false;
            if (!readE2Prom(kBases[k] + block.offset, block.bytes, block.length)) {
                OPS_LOG(ERROR, "readE2prom failed");
                read = false;
            }
        }
        std::memcpy(&record.qwBytes8to15, record.block24 + 8, 8);
    }
    // Byte 52 holds the front IR current and 53 the rear; kept here in side order (0 rear, 1 front).
    std::memset(m_byIRLights, 0, sizeof m_byIRLights);
    if (isPlus()) {
        unsigned char ir[2] = {};
        if (readE2Prom(52, ir, 2)) {
            m_byIRLights[0] = ir[1];
            m_byIRLights[1] = ir[0];
        }
        OPS_LOG(MESS, "IR Lights : %d, %d", m_byIRLights[0], m_byIRLights[1]);
    }
    if (m_E2PromId.byUV != 0) {
        std::memset(m_byUVLights, 0, sizeof m_byUVLights);
        if (isPlus()) {
            readE2Prom(78, m_byUVLights, 2);
            OPS_LOG(MESS, "UV Lights : %d, %d", m_byUVLights[0], m_byUVLights[1]);
        }
    }
    return read;
}

bool SorterDevice::loadMICRTrainingSet() {
    const std::shared_ptr<const SxConfigurationData> config = m_pConfig.get();
    const char* folder = config->getRiraVizeTrainingSetPath();
    std::string path = folder ? folder : "";
    // Joined with "/"; a configured folder may end in either separator.
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    char file[600];
    std::snprintf(file, sizeof file, "%s/MTSX%02u.dat", path.c_str(), m_E2PromId.dwTrainingSetDevice);
    if (m_bTrainingSetLoaded) {
        MQFreeBufferTrainingSetMULTI(m_TrainingSetFamily, m_TrainingSetHead, m_TrainingSetMatrix);
        m_bTrainingSetLoaded = false;
    }
    m_TrainingSetResult = 0;
    unsigned int matrix = 0;
    m_TrainingSetResult = unsigned(MQSetTrainingSetMULTI(0, m_E2PromId.dwTrainingSetDevice, &matrix, file, 1, 1,
                                                         &m_TrainingSetHead, &m_TrainingSetFamily, mEventLog));
    m_TrainingSetMatrix = matrix;
    m_bTrainingSetLoaded = m_TrainingSetResult != 0;
    OPS_LOG(MESS, "RIRAVIZE - TS : Res %u, Dev %u, Head %u, File \"%s\"", m_TrainingSetResult, 0u,
            m_E2PromId.dwTrainingSetDevice, file);
    return m_TrainingSetResult != 0;
}

// ---- FPGA ----------------------------------------------------------------------------------

bool SorterDevice::fpgaSetup(unsigned int mode, unsigned char* result) {
    OPS_LOG(CALL, "fpgaSetup()");
    if (mode > 1 || (mode == 1 && result == nullptr)) {
        OPS_LOG(ERROR, "SorterDevice::fpgaSetup: bad parameters");
        return false;
    }
    unsigned char scratch = 0;
    if (!m_pUsbDevice->fpgaSetup(mode, unsigned(m_Equipment.bAgpEndorser ? 1 : 0), result ? result : &scratch)) {
        usbFailure("SorterDevice::fpgaSetup: UsbDevice::fpgaSetup failed");
        return false;
    }
    return true;
}

namespace {

// An override bitstream from the Documents folder, or null when there is none to use. A file longer
// than the bitstream buffer is refused rather than overrun it.
unsigned int ReadOverride(const char* name, std::unique_ptr<unsigned char[]>& buffer, EventLog* log) {
    const char* home = cmnGetHomeDirectory();
    char path[1024];
    std::snprintf(path, sizeof path, "%s/Documents/%s", home ? home : "", name);
    FILE* file = tolvan::OpenRegularStream(path, O_RDONLY, "rb");
    if (file == nullptr)
        return 0;
    buffer.reset(new unsigned char[kBitstreamBuffer + 1]);
    const size_t length = std::fread(buffer.get(), 1, kBitstreamBuffer + 1, file);
    std::fclose(file);
    if (length > kBitstreamBuffer) {
        if (log)
            log->addEntry(kOpsSource, __LINE__, ERROR, "FPGA file %s larger than %u bytes: not used", path,
                          kBitstreamBuffer);
        buffer.reset();
        return 0;
    }
    return unsigned(length);
}

} // namespace

bool SorterDevice::fpgaProgramming() {
    if (m_pUsbDevice == nullptr || !m_bUsbConnected.load())
        return false;
    OPS_LOG(CALL, "fpgaProgramming(%d)", int(m_Equipment.bAgpEndorser));
    const bool twoPocketsFullStep = m_Equipment.bFullStepMotor && m_Equipment.byPockets >= 2;
    std::unique_ptr<unsigned char[]> file;
    FpgaBitstream stream{nullptr, 0};
    if (m_Equipment.bAgpEndorser) {
        if (m_Equipment.byPrinterType == 0) {
            stream = FPGA_OLIVETTI_PRT_VER3X();
        } else if (m_Equipment.byPrinterType == 1) {
            if (unsigned int length = ReadOverride("MSX_FPGA_AGP.bin", file, mEventLog)) {
                OPS_LOG(MESS, "FPGA AGP from file (%u bytes)", length);
                stream = {file.get(), length};
            } else {
                stream = twoPocketsFullStep ? FPGA_HP_600_ROHS_FULL_STEP() : FPGA_HP_600_ROHS_NO_MICR_BUG();
            }
        }
    } else {
        if (unsigned int length = ReadOverride("MSX_FPGA_NOAGP.bin", file, mEventLog)) {
            OPS_LOG(MESS, "FPGA no AGP from file (%u bytes)", length);
            stream = {file.get(), length};
        } else {
            stream = twoPocketsFullStep ? FPGA_HP_96_ROHS_FULL_STEP() : FPGA_HP_96_ROHS_NO_MICR_BUG();
        }
    }
    if (!m_pUsbDevice->fpgaProgramming(const_cast<unsigned char*>(stream.data), stream.length)) {
        usbFailure("fpgaProgramming: UsbDevice::fpgaProgramming failed");
        return false;
    }
    return true;
}

void SorterDevice::fillUnprogrammedFlashParameters(CFpgaUtils& target) {
    unsigned char* image = target.GetFlashBufferPtr();
    if (target.GetMICRGain() == 0xFF)
        target.SetMICRGain((unsigned char)m_pConfig->getFlashMicrAdcGain());
    const unsigned int currents[2] = {m_pConfig->getFlashCisLedCurrentsRear(),
                                      m_pConfig->getFlashCisLedCurrentsFront()};
    for (unsigned int side = 0; side < 2; ++side)
        if (image[CFpgaUtils::kLedPwmOffset + side * 4] == 0xFF) {
            unsigned char four[4];
            std::memset(four, currents[side] & 0xFF, 4);
            target.LoadCISLedsPWMFromBuffer(side, four, 4);
        }
    if (target.GetMotorsDrivingMode() == 0xFF)
        target.SetMotorsDrivingMode(0x11);
    target.SetPrinterType(m_Equipment.bAgpEndorser ? kAgpPrinterType : 255);
}

bool SorterDevice::readBoardImage() {
    // Read beside the copy: a read that fails leaves the image of the last good read.
    std::vector<unsigned char> read(CFpgaUtils::kFlashSize, 0);
    unsigned int length = CFpgaUtils::kFlashSize;
    if (!FPGAReadFlash(read.data(), &length))
        return false;
    std::memcpy(m_BoardImage.GetFlashBufferPtr(), read.data(), CFpgaUtils::kFlashSize);
    // A Plus carries the AGP endorser when its flash says so.
    if (isPlus())
        m_Equipment.bAgpEndorser = m_BoardImage.GetFlashBufferPtr()[CFpgaUtils::kPrinterTypeOffset] == kAgpPrinterType;
    return true;
}

static unsigned short Swapped(unsigned short word) { return (unsigned short)(word >> 8 | word << 8); }

bool SorterDevice::FPGACheckForUpdatePrinterTypeBased() {
    OPS_LOG(CALL, "FPGACheckForUpdatePrinterTypeBased()");
    m_bReconnectAfterUpdate.store(0);
    if (!isPlus()) {
        OPS_LOG(ERROR, "FPGA update cannot be called with standard Scryon X");
        return false;
    }
    if (!readBoardImage()) {
        OPS_LOG(ERROR, "FPGA read failed");
        return false;
    }
    const unsigned short boardVersion = Swapped(m_BoardImage.GetVersion());
    if (boardVersion >= 5 && boardVersion != 0xFFFF)
        m_bFlashFormat5.store(1);
    m_RamImage.LoadFlashFromBuffer(FPGABufferVBB(), CFpgaUtils::kFlashSize);
    const unsigned short ramVersion = Swapped(m_RamImage.GetVersion());
    const bool identical = m_RamImage.Compare(m_BoardImage.GetFlashBufferPtr(), CFpgaUtils::kFpgaRegionSize) == -1;
    OPS_LOG(MESS, "FPGA Version: OnBoard 0x%04X, OnRAM 0x%04X", boardVersion, ramVersion);
    if (identical || ramVersion <= boardVersion) {
        OPS_LOG(MESS, "FPGA doesn't need update (API Ver. %d, Flash Ver. %d, Identical %d)", ramVersion,
                boardVersion, identical ? 1 : 0);
        return true;
    }
    OPS_LOG(MESS, "\n***Scryon X CRITICAL OPERATION @@@\nThe Scryon X software is going to run a CRITICAL "
                  "operation on the device.\nDO NOT ABSOLUTELY POWER OFF THE DEVICE\nFOR THE NEXT 10 SECONDS, "
                  "PLEASE");
    cmnSleep(10000);
    m_RamImage.LoadParamsFromBuffer(m_BoardImage.GetFlashBufferPtr());
    fillUnprogrammedFlashParameters(m_RamImage);
    m_RamImage.SetCRC32();
    OPS_LOG(MESS, "Writing FLASH...");
    bool readBack = false;
    if (FPGAWriteFlash(m_RamImage.GetFlashBufferPtr(), CFpgaUtils::kFlashSize)) {
        OPS_LOG(MESS, "Reading FLASH...");
        readBack = readBoardImage();
    }
    firmwareSwitchAlign();
    if (readBack &&
        m_RamImage.Compare(m_BoardImage.GetFlashBufferPtr(), CFpgaUtils::kFpgaRegionSize) == -1) {
        OPS_LOG(MESS, "FPGA update successfull!");
        m_bReconnectAfterUpdate.store(1);
        resetBoard();
        return true;
    }
    OPS_LOG(ERROR, "FPGA update failed");
    return false;
}

bool SorterDevice::FPGAUpdateFlash(const char* path) {
    OPS_LOG(CALL, "FPGAUpdateFlash(0x%08x)", unsigned(reinterpret_cast<uintptr_t>(path)));
    m_bReconnectAfterUpdate.store(0);
    if (!isPlus()) {
        OPS_LOG(ERROR, "FPGA update cannot be called with standard Scryon X");
        return false;
    }
    if (!readBoardImage()) {
        OPS_LOG(ERROR, "FPGA read failed");
        return false;
    }
    if (!m_FileImage.LoadFlashBufferFromFile(path)) {
        OPS_LOG(ERROR, "FPGA FLASH file \"%s\" load failed", path ? path : "");
        firmwareSwitchAlign();
        return false;
    }
    m_FileImage.LoadParamsFromBuffer(m_BoardImage.GetFlashBufferPtr());
    fillUnprogrammedFlashParameters(m_FileImage);
    m_FileImage.SetCRC32();
    OPS_LOG(MESS, "Writing FLASH...");
    bool readBack = false;
    if (FPGAWriteFlash(m_FileImage.GetFlashBufferPtr(), CFpgaUtils::kFlashSize)) {
        OPS_LOG(MESS, "Reading FLASH...");
        readBack = readBoardImage();
    }
    firmwareSwitchAlign();
    bool result = readBack;
    if (readBack) {
        const int difference = m_FileImage.Compare(m_BoardImage.GetFlashBufferPtr(), CFpgaUtils::kFpgaRegionSize);
        if (difference != -1) {
            OPS_LOG(ERROR, "FPGA update failed at location %d", difference);
            result = false;
        }
    }
    if (result) {
        OPS_LOG(MESS, "FPGA update successfully!");
        if (m_pConfig->isResetBoardAfterFpgaUpdateEnabled())
            resetBoard();
    } else {
        OPS_LOG(ERROR, "FPGA update failed");
    }
    return result;
}

bool SorterDevice::resetBoard() {
    OPS_LOG(CALL, "resetBoard()");
    if (!m_pUsbDevice->resetBoard()) {
        usbFailure("SorterDevice::resetBoard: UsbDevice::resetBoard failed");
        return false;
    }
    return true;
}

// ---- Flash ---------------------------------------------------------------------------------

bool SorterDevice::FPGASendFlashCommand(unsigned int write) {
    OPS_LOG(CALL, "FPGASendFlashCommand()");
    if (!m_pUsbDevice->fpgaSendFlashCommand(write, unsigned(m_bFlashFormat5.load() ? 1 : 0))) {
        usbFailure("SorterDevice::FPGASendFlashCommand: UsbDevice::fpgaSendFlashCommand failed");
        return false;
    }
    return true;
}

bool SorterDevice::firmwareSwitchAlign() {
    if (m_pUsbDevice == nullptr || !m_bUsbConnected.load())
        return false;
    OPS_LOG(CALL, "firmwareSwitchAlign");
    if (!m_pUsbDevice->firmwareSwitchAlign()) {
        usbFailure("firmwareSwitchAlign: UsbDevice::firmwareSwitchAlign failed");
        return false;
    }
    return true;
}

void SorterDevice::saveBinFile(const char* name, const unsigned char* data, unsigned int size) {
    const char* home = cmnGetHomeDirectory();
    char path[1024];
    std::snprintf(path, sizeof path, "%s/Documents/%s", home ? home : "", name);
    int fd = -1;
    if (!cmnCreateFile(&fd, path, 1, CMN_FILE_ACTION(0)))
        return;
    unsigned int done = 0;
    cmnWriteFile(fd, data, size, &done);
    cmnCloseFile(fd);
}

static void SaveInWorkingFolder(const char* name, const unsigned char* data, unsigned int size) {
    int fd = -1;
    if (!cmnCreateFile(&fd, name, 1, CMN_FILE_ACTION(0)))
        return;
    unsigned int done = 0;
    cmnWriteFile(fd, data, size, &done);
    cmnCloseFile(fd);
}

bool SorterDevice::readAcquiredData(unsigned char selector, unsigned int spare, unsigned char* buffer,
                                    unsigned int length, unsigned int* received) {
    OPS_LOG(CALL, "ReadAcquiredData(%d,%u,0x%08x,%u,0x%08x)", selector, spare,
            unsigned(reinterpret_cast<uintptr_t>(buffer)), length, unsigned(reinterpret_cast<uintptr_t>(received)));
    if (buffer == nullptr || length == 0 || (length & 1) || received == nullptr) {
        OPS_LOG(ERROR, "SorterDevice::readAcquiredData: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->readAcquiredData(selector, spare, buffer, length, received)) {
        usbFailure("SorterDevice::readAcquiredData: UsbDevice::readAcquiredData failed");
        return false;
    }
    return true;
}

bool SorterDevice::FPGAReadFlash(unsigned char* buffer, unsigned int* length) {
    if (buffer == nullptr || length == nullptr)
        return false;
    const unsigned int saveFlash = m_pConfig->isSaveFlashEnabled();
    if (saveFlash == 2) {
        if (!firmwareSwitchAlign()) {
            OPS_LOG(ERROR, "FPGAReadFlash save image buffers failed");
        } else {
            std::vector<unsigned char> dump(0x3C0000);
            const struct {
                unsigned char selector, pattern;
                const char* name;
            } dumps[4] = {{2, 0xCC, "Front01.raw"}, {2, 0x33, "Front02.raw"}, {1, 0x55, "Rear01.raw"},
                          {1, 0xAA, "Rear02.raw"}};
            for (const auto& d : dumps) {
                std::memset(dump.data(), d.pattern, dump.size());
                unsigned int received = 0;
                if (!readAcquiredData(d.selector, 200, dump.data(), unsigned(dump.size()), &received)) {
                    OPS_LOG(ERROR, "FPGAReadFlash: reading %s failed", d.name);
                    continue;
                }
                saveBinFile(d.name, dump.data(), received);
            }
        }
    }
    if (!firmwareSwitchAlign() || !FPGASendFlashCommand(0))
        return false;
    if (saveFlash == 2) {
        OPS_LOG(MESS, "FPGAReadFlash: the image buffers were saved;\nthe flash is read next\nafter a pause of 2 s");
        cmnSleep(2000);
    }
    std::memset(buffer, 0, *length);
    unsigned int received = 0;
    if (!readAcquiredData(2, 200, buffer, *length, &received))
        return false;
    if (saveFlash != 0) {
        char name[64];
        std::snprintf(name, sizeof name, "SX_FLASH_READ_%04u.bin", ++gFlashReadCounter);
        SaveInWorkingFolder(name, buffer, *length);
    }
    if (*length < CFpgaUtils::kFlashSize)
        return false;
    std::unique_ptr<CFpgaUtils> check(new CFpgaUtils(buffer));
    OPS_LOG(MESS, "FPGA Version: 0x%04X", Swapped(check->GetVersion()));
    const unsigned int stored = check->GetCRC32(nullptr, false);
    const unsigned int computed = check->GetCRC32(nullptr, true);
    if (stored != computed) {
        OPS_LOG(MESS, "FPGAReadFlash failed: Crc32 corrupted (0x%08x != 0x%08x)", stored, computed);
        return false;
    }
    return true;
}

bool SorterDevice::FPGAWriteFlash(unsigned char* image, unsigned int length) {
    if (image == nullptr || length == 0)
        return false;
    if (m_pConfig->isSaveFlashEnabled() != 0) {
        char name[64];
        std::snprintf(name, sizeof name, "SX_FLASH_WRITE_%04u.bin", ++gFlashWriteCounter);
        SaveInWorkingFolder(name, image, length);
    }
    _prtdata record = {};
    record.data = image;
    record.length = length;
    if (!firmwareSwitchAlign() || !m_pUsbDevice->sendInkjetData(0, 0, &record, 1)) {
        m_dwLastError.store(288);
        return false;
    }
    cmnSleep(100);
    return FPGASendFlashCommand(1);
}

void SorterDevice::loadParametersFromFlash() {
    if (!isPlus())
        return;
    OPS_LOG(MESS, "LoadParametersFromFlash");
    if (readBoardImage()) {
        const unsigned char* image = m_BoardImage.GetFlashBufferPtr();
        m_byMicrGain = m_BoardImage.GetMICRGain();
        m_BoardImage.GetCisLedsPWM(0, m_byLedPwm, 8);
        OPS_LOG(MESS, "LED Currents on Flash are %d, %d", m_byLedPwm[0], m_byLedPwm[4]);
        const unsigned char motors = image[CFpgaUtils::kMotorsModeOffset];
        OPS_LOG(MESS, "Motors driving mode 0x%02x", motors);
        m_bMotor1 = (motors >> 4) == 1;
        m_bMotor2 = (motors & 0x0F) == 1;
    }
    firmwareSwitchAlign();
}

// ---- Features and sensor settings -----------------------------------------------------------

FeatureContext SorterDevice::featureContext() const {
    FeatureContext c;
    c.identity = &m_E2PromId;
    c.equipment = &m_Equipment;
    c.configHeld = m_pConfig.get();
    c.config = c.configHeld.get();
    c.plus = isPlus();
    c.feederType2 = m_bFeederType2.load() != 0;
    c.feederType3 = m_bFeederType3.load() != 0;
    c.motor1 = m_bMotor1 != 0;
    c.motor2 = m_bMotor2 != 0;
    c.ocrState = int(m_bOcrLoaded.load());
    c.frontResolution = m_dwFrontResolution;
    c.rearResolution = m_dwRearResolution;
    c.ocrInstanceValid = m_pOcr && m_pOcr->IsOCRInstanceValid();
    c.barcodeInstanceValid = m_pOcr && m_pOcr->IsAxBar32InstanceValid();
    c.pdfInstanceValid = m_pOcr && m_pOcr->IsAxBar32PDFInstanceValid();
    c.printHeight = printHeightFeature();
    return c;
}

bool SorterDevice::sendDeviceFeatures() {
    unsigned char bytes[11];
    const unsigned int count = BuildDeviceFeatures(featureContext(), bytes, mEventLog);
    OPS_LOG(CALL, "sendDeviceFeatures(%u)", count);
    if (!m_pUsbDevice->sendDeviceFeatures(bytes, (unsigned char)count)) {
        usbFailure("SorterDevice::sendDeviceFeatures: UsbDevice::sendDeviceFeatures failed");
        return false;
    }
    return true;
}

bool SorterDevice::getFeature(unsigned int id, void* buffer, unsigned int size) {
    OPS_LOG(CALL, "getFeature(%u,0x%p,%u)", id, buffer, size);
    if (!FeatureValue(featureContext(), id, buffer, size)) {
        m_dwLastError.store(323);
        return false;
    }
    return true;
}

bool SorterDevice::setImageLeds(unsigned char* data, unsigned int length) {
    OPS_LOG(CALL, "SetImageLeds(0x%08x,%u)", unsigned(reinterpret_cast<uintptr_t>(data)), length);
    if (!m_pUsbDevice->setImageLeds(data, length)) {
        usbFailure("SorterDevice::setImageLeds: UsbDevice::setImageLeds failed");
        return false;
    }
    return true;
}

bool SorterDevice::setImageLeds2(unsigned char* data, unsigned int length) {
    OPS_LOG(CALL, "SetImageLeds2(0x%08x,%u)", unsigned(reinterpret_cast<uintptr_t>(data)), length);
    if (data == nullptr) {
        OPS_LOG(ERROR, "SorterDevice::setImageLeds2: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->setImageLeds2(data, length)) {
        usbFailure("SorterDevice::setImageLeds2: UsbDevice::setImageLeds2 failed");
        return false;
    }
    return true;
}

bool SorterDevice::setADGains(unsigned char* data, unsigned int length) {
    OPS_LOG(CALL, "SetADGains(0x%08x,%u)", unsigned(reinterpret_cast<uintptr_t>(data)), length);
    if (data == nullptr) {
        OPS_LOG(ERROR, "SorterDevice::setADGains: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->setADGains(data, length)) {
        usbFailure("SorterDevice::setADGains: UsbDevice::setADGains failed");
        return false;
    }
    return true;
}

bool SorterDevice::setADOffsets(unsigned char* data, unsigned int length) {
    OPS_LOG(CALL, "SetADOffsets(0x%08x,%u)", unsigned(reinterpret_cast<uintptr_t>(data)), length);
    if (data == nullptr || length != 6) {
        OPS_LOG(ERROR, "SorterDevice::setADOffsets: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->setADOffsets(data, length)) {
        usbFailure("SorterDevice::setADOffsets: UsbDevice::setADOffsets failed");
        return false;
    }
    return true;
}

bool SorterDevice::readE2Prom(unsigned int address, unsigned char* buffer, unsigned int length) {
    OPS_LOG(CALL, "readE2Prom(%u,0x%p,%u)", address, static_cast<void*>(buffer), length);
    if (m_pUsbDevice == nullptr || !m_bUsbConnected.load() || buffer == nullptr || length > 128)
        return false;
    if (!m_pUsbDevice->readE2Prom(address, buffer, length)) {
        usbFailure("readE2Prom: UsbDevice::readE2Prom failed");
        return false;
    }
    return true;
}

bool SorterDevice::writeE2Prom(unsigned int address, unsigned char* data, unsigned int length) {
    OPS_LOG(CALL, "writeE2Prom(%u,0x%p,%u)", address, static_cast<void*>(data), length);
    if (address < 8 || data == nullptr || length > 32) {
        OPS_LOG(ERROR, "SorterDevice::writeE2Prom: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->writeE2Prom(address, data, length)) {
        usbFailure("SorterDevice::writeE2Prom: UsbDevice::writeE2Prom failed");
        return false;
    }
    return true;
}

bool SorterDevice::getSorterParameter(unsigned short id, _AParameter* record) {
    OPS_LOG(CALL, "getSorterParameter(%d,0x%08x)", id, unsigned(reinterpret_cast<uintptr_t>(record)));
    if (!m_pUsbDevice->getSorterParameter(id, record)) {
        usbFailure("SorterDevice::getSorterParameter: UsbDevice::getSorterParameter failed");
        return false;
    }
    return true;
}

bool SorterDevice::sendSorterParameter(unsigned short id, unsigned short value) {
    OPS_LOG(CALL, "SendSorterParameter(%d,%d)", id, value);
    if (!m_pUsbDevice->sendSorterParameter(id, value)) {
        usbFailure("SorterDevice::sendSorterParameter: UsbDevice::sendSorterParameter failed");
        return false;
    }
    return true;
}

bool SorterDevice::restoreDefaultSorterParameters() {
    if (m_pUsbDevice == nullptr || !m_bUsbConnected.load())
        return false;
    if (!m_pUsbDevice->restoreDefaultSorterParameters()) {
        usbFailure("restoreDefaultSorterParameters: UsbDevice::restoreDefaultSorterParameters failed");
        return false;
    }
    return true;
}

bool SorterDevice::sendCompensationTable(unsigned int id, unsigned char* data, unsigned int length,
                                         unsigned short value) {
    OPS_LOG(MESS, "sendCompensationTable()");
    if (data == nullptr || length == 0)
        return false;
    if (!m_pUsbDevice->sendCompensationTable(id, data, length, value)) {
        usbFailure("SorterDevice::sendCompensationTable: UsbDevice::sendCompensationTable failed");
        return false;
    }
    return true;
}

bool SorterDevice::sendCompensationTables(unsigned char* tables, unsigned int rearSequence,
                                          unsigned int frontSequence) {
    if (tables == nullptr)
        return false;
    std::vector<unsigned char> wire(32768, 0);
    for (unsigned int i = 0; i < CFpgaUtils::kRamTablesSize; ++i) {
        const unsigned short word = cmnHostToUSBShort(tables[i]);
        std::memcpy(wire.data() + 2 * i, &word, 2);
    }
    bool result = false;
    _prtdata record = {};
    record.data = wire.data();
    record.length = unsigned(wire.size());
    if (firmwareSwitchAlign() && m_pUsbDevice->sendInkjetData(0, 0, &record, 1)) {
        firmwareSwitchAlign();
        unsigned char zero = 0;
        result = sendCompensationTable(0, &zero, 1, 3);
        cmnSleep(1);
    }
    if (result) {
        unsigned char sequences = (unsigned char)((rearSequence << 4) | (frontSequence & 0x0F));
        sendCompensationTable(1, &sequences, 1, 3);
    }
    return result;
}

// ---- Serial pass-through and FPGA serial bridge ---------------------------------------------

bool SorterDevice::rs232SetBaud(unsigned int baud) {
    if (baud == 0 || baud > 57600) {
        OPS_LOG(ERROR, "SorterDevice::rs232SetBaud: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->rs232SetBaud(baud)) {
        usbFailure("SorterDevice::rs232SetBaud: UsbDevice::rs232SetBaud failed");
        return false;
    }
    return true;
}

bool SorterDevice::rs232Write(unsigned char* data, unsigned char length) {
    if (data == nullptr || length == 0) {
        OPS_LOG(ERROR, "SorterDevice::rs232Write: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->rs232Write(data, length)) {
        usbFailure("SorterDevice::rs232Write: UsbDevice::rs232Write failed");
        return false;
    }
    return true;
}

bool SorterDevice::rs232GetLen(unsigned char* count) {
    if (count == nullptr) {
        OPS_LOG(ERROR, "SorterDevice::rs232GetLen: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->rs232GetLen(count)) {
        usbFailure("SorterDevice::rs232GetLen: UsbDevice::rs232GetLen failed");
        return false;
    }
    return true;
}

bool SorterDevice::rs232Read(unsigned char* buffer, unsigned char length) {
    if (buffer == nullptr || length == 0) {
        OPS_LOG(ERROR, "SorterDevice::rs232Read: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->rs232Read(buffer, length)) {
        usbFailure("SorterDevice::rs232Read: UsbDevice::rs232Read failed");
        return false;
    }
    return true;
}

bool SorterDevice::fpgaRs232Write(unsigned char* data, unsigned char length) {
    if (data == nullptr || length == 0) {
        OPS_LOG(ERROR, "SorterDevice::fpgaRs232Write: bad parameters");
        return false;
    }
    if (!m_pUsbDevice->fpgaRs232Write(data, length)) {
        usbFailure("SorterDevice::fpgaRs232Write: UsbDevice::fpgaRs232Write failed");
        return false;
    }
    return true;
}

bool SorterDevice::fpgaRs232GetLen(unsigned char* count) {
    if (count == nullptr) {
        OPS_LOG(ERROR, "SorterDevice::fpgaRs232GetLen: bad parameter");
        return false;
    }
    if (!m_pUsbDevice->fpgaRs232GetLen(count)) {
        usbFailure("SorterDevice::fpgaRs232GetLen: UsbDevice::fpgaRs232GetLen failed");
        return false;
    }
    return true;
}

bool SorterDevice::fpgaRs232Read(unsigned char* buffer, unsigned char length) {
    if (buffer == nullptr || length == 0) {
        OPS_LOG(ERROR, "SorterDevice::fpgaRs232Read: bad parameters");
        return false;
    }
    if (!m_pUsbDevice->fpgaRs232Read(buffer, length)) {
        usbFailure("SorterDevice::fpgaRs232Read: UsbDevice::fpgaRs232Read failed");
        return false;
    }
    return true;
}

bool SorterDevice::fpgaRs232EmptyBuffer() {
    OPS_LOG(MESS, "FPGARs232EmptyBuffer()");
    unsigned char count = 0;
    if (!fpgaRs232GetLen(&count))
        return false;
    if (count == 0)
        return true;
    // Exactly what waits: a read succeeds only when the scanner hands over every byte asked for.
    std::vector<unsigned char> scratch(count);
    const bool result = fpgaRs232Read(scratch.data(), count);
    OPS_LOG(MESS, "FPGARs232 Rx buffer contained %u bytes", unsigned(count));
    return result;
}

} // namespace SXEngine
