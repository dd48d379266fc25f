// The device object of one Scryon X: construction and teardown, threads, connection and polling.

#include "SorterDevice.h"

#include "BufferManager.h"
#include "CommHub.h"
#include "DeviceThreads.h"
#include "FontEnumerator.h"
#include "EventLog.h"
#include "FpgaImages.h"
#include "IqaMac.h"
#include "MICRQuill.h"
#include "OCRMac.h"
#include "SkapiException.h"
#include "SkapiThread.h"
#include "StatusData.h"
#include "TransferThread.h"
#include "UsbPollingThread.h"
#include "BridgeThread.h"
#include "SxConfigurationData.h"
#include "virtualendorsement.h"
#include "UsbDeviceMac.h"
#include "cmn_gui.h"

#include <cstdio>
#include <cstring>

namespace SXEngine {

namespace {
constexpr const char* kDeviceSource = "source/sorterdevice.cpp";
constexpr int kAcqBufferSize = 12582912;
constexpr unsigned int kPlusFirmware = 0x03050206;
constexpr unsigned int kMsxFirmware = 0x02060000;
constexpr unsigned int kStatusFpgaConfigured = 0x80000000u;
constexpr unsigned int kStatusStandby = 0x04000000u;
constexpr unsigned int kStatusFeederDocuments = 0x01000000u;
constexpr int kPeriodConnected = 5;
constexpr int kPeriodConnecting = 100;
// How long a scanner that stopped answering may stay attached before it is taken for gone: the
// connection sequence's series of attempts.
constexpr unsigned int kCommLostWaitMs = 10000;
} // namespace

bool HostHasWxApp();

namespace {
// The device whose threads were stopped from inside the application's callback on this thread: its
// user thread is left to end when the callback returns.
thread_local const void* tStoppedFromCallback = nullptr;
} // namespace

#define DEV_LOG(kind, ...) addEntry(kDeviceSource, __LINE__, kind, __VA_ARGS__)

SorterDevice::SorterDevice(SxConfigurationData* config, StatusData* status, const char* serial,
                           unsigned int deviceId, SKAPI_USER_CALLBACK_FUNCT callback,
                           pthread_mutex_t* userThreadMutex)
    : m_pConfig(std::unique_ptr<SxConfigurationData>(config)), m_RamImage(nullptr), m_BoardImage(nullptr),
      m_FileImage(nullptr) {
    const char* home = cmnGetHomeDirectory();
    std::snprintf(m_szMicrWaveformsPath, sizeof m_szMicrWaveformsPath, "%s/Documents/MICR_Waveforms",
                  home ? home : "");
    std::snprintf(m_szMicrLibraryDebugPath, sizeof m_szMicrLibraryDebugPath, "%s/Documents/MICR_Library_Debug",
                  home ? home : "");
    if (config == nullptr || status == nullptr || serial == nullptr)
        throw SkapiException(kDeviceSource, __LINE__, ERROR, "Invalid parameter");
    m_pStatusData = status;
    m_pfnCallback = callback;
    m_pUserThreadMutex = userThreadMutex;
    m_dwDeviceId = deviceId;
    std::strncpy(m_szSerialNumber, serial, 10);
    m_szSerialNumber[10] = '\0';
    try {
        mEventLog = new EventLog(config->isLoggingEnabled(), deviceId, m_szSerialNumber);
        if (config->GetOEMLogCallback() != nullptr)
            mEventLog->SetOEMLogCallback(config->GetOEMLogCallback());
        m_pCommHub = new CommHub(mEventLog);
        m_pUsbDevice = new UsbDeviceMac(mEventLog);
        m_pThreads = new DeviceThreads(mEventLog);
        if (cmnMutexCreate(&m_hDocListMutex) != CMN_OK)
            throw SkapiException(kDeviceSource, __LINE__, ERROR, "Mutex creation failed");
        for (unsigned char*& buffer : m_pAcqBuffer) {
            buffer = static_cast<unsigned char*>(cmnMalloc(kAcqBufferSize));
            if (buffer == nullptr)
                throw SkapiException(kDeviceSource, __LINE__, ERROR, "Memory allocation failed");
        }
        m_pBufferManager = new BufferManager(mEventLog);
        unsigned long lock = config->isMemoryLockEnabled() ? 1 : 0;
        if (lock && !cmnSetCurrentProcessWorkingSetSize()) {
            DEV_LOG(ERROR, "cmnSetCurrentProcessWorkingSetSize failed, I will not try lo lock memory inside "
                           "buffer manager");
            lock = 0;
        }
        if (!m_pBufferManager->AllocateBuffers(lock))
            throw SkapiException(kDeviceSource, __LINE__, ERROR, "BufferManager::AllocateBuffers failed");
    } catch (...) {
        delete m_pBufferManager;
        m_pBufferManager = nullptr;
        for (unsigned char*& buffer : m_pAcqBuffer) {
            cmnFree(buffer);
            buffer = nullptr;
        }
        if (m_hDocListMutex)
            cmnMutexDelete(m_hDocListMutex);
        delete m_pThreads;
        delete m_pUsbDevice;
        delete m_pCommHub;
        delete mEventLog;
        throw;
    }

    m_pOcr = new COCRMac(mEventLog);
    m_pOcr->SetWorkingFolder(m_szMicrLibraryDebugPath);
    m_pOcr->SetA2iaOCRParameters(config->getA2iAParamsPath(), config->getA2iAEnginePath(),
                                 int(config->getOCREngine()));
    m_pOcr->SetOCRTablePath(config->getA2iATablePath());
    const unsigned int started = cmnGetTickCount();
    const int ocrResult = m_pOcr->OCRA2iaEngineStartUp();
    const double elapsed = double(cmnGetTickCount() - started);
    DEV_LOG(ocrResult != 0 ? ERROR : MESS, "OCR Engine StartUp returned %d (%.0f ms)", ocrResult, elapsed);
    m_bOcrLoaded.store(m_pStatusData->getOCRLoaded());

    m_pIqa = new CIQAMac(mEventLog);
    m_pIqa->SetIQATablePath(config->getA2iATablePath());
    m_pIqa->EngineStartUp();
    createImageCalib();

    m_szFwVersion[0] = '\0';
    m_dwFwVersion.store(0);
    m_RamImage.LoadFlashFromBuffer(FPGABufferVBB(), CFpgaUtils::kFlashSize);
}

SorterDevice::~SorterDevice() {
    DEV_LOG(CALL, "~SorterDevice enter");
    stopThreads();
    // Records a run left in the track (a run that ended with a failed step).
    killDocuments();
    virtualEndorsementListReset(&m_VEQueue);
    virtualEndorsementListReset(&m_VEPendingList);
    m_pVirtualEndorsement.reset();
    if (gFontEnumerator != nullptr && SkapiThread::threadCounter.load() == 0) {
        delete gFontEnumerator;
        gFontEnumerator = nullptr;
    }
    if (m_bTrainingSetLoaded)
        MQFreeBufferTrainingSetMULTI(m_TrainingSetFamily, m_TrainingSetHead, m_TrainingSetMatrix);
    delete m_pBufferManager;
    m_pBufferManager = nullptr;
    for (unsigned char*& buffer : m_pAcqBuffer) {
        cmnFree(buffer);
        buffer = nullptr;
    }
    delete m_pUsbDevice;
    m_pUsbDevice = nullptr;
    delete m_pThreads;
    m_pThreads = nullptr;
    delete m_pCommHub;
    m_pCommHub = nullptr;
    delete m_pOcr;
    m_pOcr = nullptr;
    delete m_pIqa;
    m_pIqa = nullptr;
    cmnMutexDelete(m_hDocListMutex);
    if (tStoppedFromCallback == this) {
        DEV_LOG(MESS, "~SorterDevice destructor has been called from user thread context");
        tStoppedFromCallback = nullptr;
    }
    DEV_LOG(MESS, "~SorterDevice delete mEventLog");
    DEV_LOG(RETURN, "~SorterDevice exit");
    EventLog* log = mEventLog;
    mEventLog = nullptr;
    delete log;
}

long SorterDevice::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const long result = EventLog::forwardEntry(mEventLog, true, file, line, kind, format, arguments);
    va_end(arguments);
    return result;
}

void SorterDevice::usbFailure(const char* text) {
    DEV_LOG(ERROR, "%s", text);
    m_dwLastError.store(288);
}

unsigned long SorterDevice::getUsbErrorCode() const { return m_pUsbDevice ? m_pUsbDevice->getErrorCode() : 0; }

void SorterDevice::getFwVersionText(char* buffer, int size) const {
    if (buffer == nullptr || size <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_IdentityTextMutex);
    std::snprintf(buffer, size_t(size), "%s", m_szFwVersion);
}

void SorterDevice::copySerialNumber(char* buffer, int size) const {
    if (buffer == nullptr || size <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_IdentityTextMutex);
    std::snprintf(buffer, size_t(size), "%s", m_szSerialNumber);
}

bool SorterDevice::hasSerialNumber(const char* serial) const {
    std::lock_guard<std::mutex> lock(m_IdentityTextMutex);
    return serial != nullptr && std::strcmp(m_szSerialNumber, serial) == 0;
}

// ---- Threads ---------------------------------------------------------------------------------

unsigned long long SorterDevice::startThreads() {
    if (m_pThreads->areThreadsStarted()) {
        DEV_LOG(MESS, "Threads already started");
        return 1;
    }
    if (SkapiThread::threadCounter.load() == 0) {
        if (!HostHasWxApp()) {
            DEV_LOG(MESS, "This is not a wx application, I'm gonna initialize wxWidgets...");
            if (!cmnWxWidgetsStart())
                throw SkapiException(kDeviceSource, __LINE__, ERROR, "Failed to initialize wxWidgets");
        } else {
            DEV_LOG(MESS, "This is a wx application, so nothing to do here");
            cmnWxWidgetsStart(); // records that the host's toolkit draws
        }
        // The face names need the toolkit's display; without one the set stays empty.
        if (gFontEnumerator == nullptr) {
            gFontEnumerator = cmnWxDrawingAvailable() ? new FontEnumerator() : new FontEnumerator(std::vector<std::string>{});
            gFontEnumerator->LogFonts();
        }
    }
    DEV_LOG(MESS, "SorterDevice::startThreads(SXEngine) Starting all Threads...");
    m_bStopping.store(false);
    m_ThreadLogSettings = *m_pConfig.get();
    if (!m_pThreads->startThreads(&m_ThreadLogSettings, this, m_pCommHub, m_pfnCallback, m_pUserThreadMutex,
                                  m_dwDeviceId, m_szSerialNumber))
        return 0;
    return 1;
}

void SorterDevice::stopThreads() {
    if (m_pThreads == nullptr)
        return;
    if (m_pThreads->areThreadsStarted() && onUserThread())
        tStoppedFromCallback = this;
    // The polling thread sees its quit only between polling steps: a connection sequence under way
    // ends at its next step.
    m_bStopping.store(true);
    m_pThreads->stopThreads();
}

int SorterDevice::getPollingPeriod() const {
    UsbPollingThread* polling = m_pThreads ? m_pThreads->getUsbPollingThread() : nullptr;
    return polling ? polling->getPollingPeriod() : -1;
}

void SorterDevice::setPollingPeriod(int milliseconds) {
    UsbPollingThread* polling = m_pThreads ? m_pThreads->getUsbPollingThread() : nullptr;
    if (polling && polling->getPollingPeriod() != 0)
        polling->setPollingPeriod(milliseconds);
}

bool SorterDevice::postToBridge(int event, unsigned int dataId) {
    return m_pCommHub != nullptr && m_pCommHub->sendMessage(0, event, dataId);
}

// ---- Connection ----------------------------------------------------------------------------

unsigned long SorterDevice::usbConnect() {
    m_dwLastError.store(0);
    if (m_bUsbConnected.load())
        return 1;
    unsigned int packetSize = 0;
    if (!m_pUsbDevice->connectToDevice(m_szSerialNumber, &packetSize))
        return 0;
    if (packetSize == 64) {
        DEV_LOG(MESS, "USB 1.1 Full speed Host");
    } else if (packetSize == 512) {
        DEV_LOG(MESS, "USB 2.0 High speed Host");
    } else {
        DEV_LOG(MESS, "Unknown USB Host (%u)", packetSize);
        // Let go of the scanner, so that the next attempt asks it afresh.
        m_pUsbDevice->disconnectFromDevice(m_szSerialNumber);
        return 0;
    }
    m_wUsbMaxPacketSize.store((unsigned short)packetSize);
    // Like the device's own code, the USB layer's starts again with the connection: the attempts
    // before it (a scanner not yet enumerated) are not a failure of this connection.
    m_pUsbDevice->clearErrorCode();
    return 1;
}

unsigned long SorterDevice::usbDisconnect() {
    if (!m_bUsbConnected.load())
        return 1;
    m_dwLastAutoCalibTick = 0;
    m_bAutoOffsetValid = 0;
    DEV_LOG(CALL, "UsbDisconnect()");
    m_bUsbConnected.store(0);
    m_pUsbDevice->disconnectFromDevice(m_szSerialNumber);
    BridgeThread* bridge = m_pThreads ? m_pThreads->getBridgeThread() : nullptr;
    if (bridge == nullptr || !bridge->isAlive())
        return 0;
    if (m_pCommHub->sendMessageConfirmed(0, HUB_SORTER_DISCONNECTED)) {
        DEV_LOG(EVENT, "SORTER_DISCONNECTED");
        return 1;
    }
    DEV_LOG(ERROR, "sendMessageConfirmed failed");
    return 0;
}

unsigned long SorterDevice::hostDisconnection() {
    DEV_LOG(MESS, "hostDisconnection()");
    if (!m_bUsbConnected.load())
        return 1;
    if (!m_pUsbDevice->hostDisconnection()) {
        usbFailure("SorterDevice::hostDisconnection: UsbDevice::hostDisconnection failed");
        return 0;
    }
    return 1;
}

unsigned long SorterDevice::readSorterStatus() {
    if (m_pUsbDevice == nullptr)
        return 0;
    unsigned int status = 0;
    ++m_dwStatusReadCount;
    if (!m_pUsbDevice->readSorterStatus(&status)) {
        usbFailure("readSorterStatus failed");
        return 0;
    }
    m_dwSorterStatus.store(status);
    return 1;
}

unsigned long SorterDevice::readSorterError() {
    DEV_LOG(CALL, "SorterDevice::readSorterError");
    unsigned int error = 0;
    if (m_pUsbDevice == nullptr || !m_pUsbDevice->readSorterError(&error)) {
        usbFailure("UsbDevice::readSorterError failed");
        return 0;
    }
    m_dwSorterError.store(error);
    DEV_LOG(MESS, "readSorterError: 0x%08x", error);
    return 1;
}

unsigned long SorterDevice::readFwVersion() {
    if (m_pUsbDevice == nullptr)
        return 0;
    char text[64] = {};
    unsigned int version = 0;
    if (!m_pUsbDevice->readFwVersion(text, &version)) {
        usbFailure("readFwVersion failed");
        return 0;
    }
    // Kept to the field, cut when longer.
    const size_t length = strnlen(text, sizeof m_szFwVersion - 1);
    {
        std::lock_guard<std::mutex> lock(m_IdentityTextMutex);
        std::memcpy(m_szFwVersion, text, length);
        m_szFwVersion[length] = '\0';
    }
    m_dwFwVersion.store(version);
    DEV_LOG(MESS, "Firmware %s (%x)", m_szFwVersion, version);
    return 1;
}

void SorterDevice::traceE2Prom() {
    if (m_pUsbDevice == nullptr)
        return;
    DEV_LOG(MESS, "EEPROM Dump Addr 0x%04X to 0x%04X", 16, 511);
    for (unsigned int address = 16; address <= 504 && !stopping(); address += 8) {
        unsigned char b[8] = {};
        if (!m_pUsbDevice->readE2Prom(address, b, 8)) {
            DEV_LOG(ERROR, "EEPROM Dump failed");
            return;
        }
        DEV_LOG(MESS, "%04X  %03d %03d %03d %03d %03d %03d %03d %03d", address, b[0], b[1], b[2], b[3], b[4], b[5],
                b[6], b[7]);
    }
}

void SorterDevice::reportException(const char* file, int line, unsigned int code, unsigned int docId) {
    if (code == 296 && m_pConfig->isFullPocketAutoStopDisabled()) {
        if (mEventLog)
            mEventLog->addEntry(file, line, EVENT, "Signal exception %u, for doc id %u", code, docId);
    } else {
        m_bStopRequested.store(1);
        if (mEventLog)
            mEventLog->addEntry(file, line, EVENT, "Reporting exception %u, for doc id %u", code, docId);
    }
    if (code == 293 && !readSorterError() && mEventLog)
        mEventLog->addEntry(file, line, ERROR, "readSorterError failed inside reportException()");
    if (code == 318) {
        // Only the polling thread writes the feeding state: it takes the stop at its next step.
        m_bTrackJammed.store(1);
        m_bOverload.store(1);
        m_bOverloadRequested.store(1);
        // Named from the caller's own thread object: the worker table may be changing under a stop.
        const char* thread = nullptr;
        const SkapiThread* current = SkapiThread::current();
        if (dynamic_cast<const UsbPollingThread*>(current) != nullptr)
            thread = "polling";
        else if (dynamic_cast<const BridgeThread*>(current) != nullptr)
            thread = "bridge";
        else if (dynamic_cast<const TransferThread*>(current) != nullptr)
            thread = "transfer";
        else if (dynamic_cast<const CompressionThread*>(current) != nullptr)
            thread = "compression";
        if (thread != nullptr && mEventLog)
            mEventLog->addEntry(file, line, ERROR, "Software overload reported by the %s thread", thread);
    }
    if (!postToBridge(HUB_SORTER_EXCEPTION, docId << 16 | (code & 0xFFFF)) && mEventLog)
        mEventLog->addEntry(file, line, ERROR, "sendMessage failed inside reportException");
}

void SorterDevice::resetFeederLimitCounter() {
    if (m_FeederLimit != 0 && m_dwFeederLimitCount != 0)
        m_dwFeederLimitCount = 0;
}

unsigned int SorterDevice::pollingUSB() {
    if (m_bCommLost.load()) {
        // A scanner that stays on the bus without answering is disconnected after the bound, so
        // that the application learns of it instead of waiting for a detachment that never comes.
        const unsigned int now = cmnGetTickCount();
        if (m_dwCommLostTick == 0)
            m_dwCommLostTick = now != 0 ? now : 1;
        if (m_pUsbDevice->isDeviceConnected()) {
            if (now - m_dwCommLostTick <= kCommLostWaitMs)
                return 0;
            DEV_LOG(ERROR, "Scanner attached but not answering for %u ms: disconnecting", now - m_dwCommLostTick);
        }
        m_dwCommLostTick = 0;
        usbDisconnect();
        cmnSleep(500);
        m_bCommLost.store(0);
        return 0;
    }
    if (!m_bUsbConnected.load()) {
        while (connectionSequence()) {
        }
        return 0;
    }
    if (m_dwDeviceState.load() == DeviceFeeding) {
        if (!feeding()) {
            // The run is over: no stop is refused for a feeder-limit wait it left.
            m_bFeederLimitWait.store(0);
            m_dwDeviceState.store(DeviceStartingUp);
            DEV_LOG(MESS, "State : DeviceStartingUp");
            m_bCommLost.store(1);
        }
        return 0;
    }
    if (!readSorterStatus()) {
        m_bCommLost.store(1);
        m_dwDeviceState.store(DeviceStartingUp);
        return 0;
    }
    const unsigned int status = m_dwSorterStatus.load();
    if (isPlus()) {
        if (m_dwDeviceState.load() == DeviceOnLine) {
            if (!m_bMagcardPollingOn.load() && m_pUsbDevice->enableMagcardPolling(1))
                m_bMagcardPollingOn.store(1);
            magCardPolling();
        } else if (m_bMagcardPollingOn.load() && m_pUsbDevice->enableMagcardPolling(0)) {
            m_bMagcardPollingOn.store(0);
        }
    }
    if (!(status & kStatusFeederDocuments))
        resetFeederLimitCounter();
    if (status == m_dwPrevSorterStatus)
        return 0;
    m_dwPrevSorterStatus = status;
    const unsigned int state = m_dwDeviceState.load();
    if (status & kStatusStandby) {
        if (state == DeviceChangeParameters || state == DeviceOnLine) {
            m_dwStateBeforeStandby = state;
            m_dwDeviceState.store(DeviceStandby);
            if (!postToBridge(HUB_STANDBY_ON, 0))
                DEV_LOG(ERROR, "Send message to bridge thread failed");
            DEV_LOG(MESS, "State : DEVICESTANDBY Detected");
        } else if (state == DeviceOffLine) {
            if (!postToBridge(HUB_STANDBY_ON, 0))
                DEV_LOG(ERROR, "Send message to bridge thread failed");
        }
    } else if (state == DeviceStandby) {
        m_dwDeviceState.store(m_dwStateBeforeStandby);
        if (!postToBridge(HUB_STANDBY_OFF, 0))
            DEV_LOG(ERROR, "Send message to bridge thread failed");
        DEV_LOG(MESS, "State : DEVICESTANDBY Stop");
    }
    return 0;
}

// One pass of the connection sequence; true when it must start again at once (after a flash update).
// Once the device is being shut down it goes no further than the step under way.
bool SorterDevice::connectionSequence() {
    const auto stopped = [this] {
        if (!stopping())
            return false;
        DEV_LOG(MESS, "Connection sequence stopped: the device is shutting down");
        return true;
    };
    if (stopped())
        return false;
    if (m_qwConnectStartTick == 0)
        m_qwConnectStartTick = cmnGetTickCount();
    m_dwStatusReadCount = 0;
    m_bMagcardPollingOn.store(1);
    m_bFlashFormat5.store(0);
    if (!usbConnect()) {
        setPollingPeriod(kPeriodConnecting);
        const unsigned int now = cmnGetTickCount();
        if (now - (unsigned int)m_qwConnectStartTick <= 10000)
            return false;
        ++m_dwConnectTimeouts;
        m_dwSorterError.store(0);
        m_dwLastError.store(315);
        DEV_LOG(ERROR, "Connection attempt timeout (# %u)", m_dwConnectTimeouts);
        if (!postToBridge(HUB_SORTER_EXCEPTION, 315))
            DEV_LOG(ERROR, "sendMessage failed inside pollingUSB");
        m_qwConnectStartTick = cmnGetTickCount();
        return false;
    }
    setPollingPeriod(kPeriodConnected);
    m_bUsbConnected.store(1);
    m_dwConnectTimeouts = 0;
    m_qwConnectStartTick = 0;
    // The word acted upon belongs to the connection before: the first read of this one is acted upon.
    m_dwPrevSorterStatus = 0;

    if (!readFwVersion())
        DEV_LOG(ERROR, "readFwVersion failed");
    if (stopped())
        return false;
    traceE2Prom();
    if (stopped())
        return false;
    readSorterStatus();
    if (stopped())
        return false;
    const bool identity = setDeviceIdentity(1);
    if (stopped())
        return false;
    if (!identity)
        DEV_LOG(ERROR, "setDeviceIdentity failed");

    bool fpga = false;
    if (!isPlus()) {
        if (!readSorterStatus())
            DEV_LOG(ERROR, "readSorterStatus failed");
        if (stopped())
            return false;
        if (!(m_dwSorterStatus.load() & kStatusFpgaConfigured)) {
            fpga = fpgaProgramming();
            if (!fpga)
                DEV_LOG(ERROR, "fpgaProgramming failed");
            cmnSleep(1000);
        } else {
            fpga = true;
        }
    } else {
        if (fpgaSetup(0, nullptr)) {
            cmnSleep(1000);
            fpga = true;
        }
        if (stopped())
            return false;
        if (m_pConfig->isAutoUpdateEnabled())
            FPGACheckForUpdatePrinterTypeBased();
        if (m_bReconnectAfterUpdate.load()) {
            m_bReconnectAfterUpdate.store(0);
            usbDisconnect();
            m_dwSorterStatus.store(0);
            return true;
        }
        if (stopped())
            return false;
        setDeviceIdentity(0);
        if (stopped())
            return false;
        updatePrinterStatus();
        if (m_bAgpWarmingAvailable.load())
            agpWarmingTarget();
    }
    if (stopped())
        return false;
    if (!fpga) {
        reportException(kDeviceSource, __LINE__, 294, 0);
        usbDisconnect();
        cmnSleep(5000);
        DEV_LOG(ERROR, "FPGA Programming failed");
        return false;
    }
    m_dwDeviceState.store(DeviceStartingUp);
    DEV_LOG(MESS, "## set device state to DeviceStartingUp");
    if (!restoreDefaultSorterParameters())
        DEV_LOG(ERROR, "restoreDefaultSorterParameters failed");
    if (stopped())
        return false;
    if (identity) {
        if (!purgePrinter(1))
            DEV_LOG(ERROR, "purgePrinter failed");
        resetPrinterSequence();
        if (stopped())
            return false;
        const bool configurations = loadScannerConfigurationsFromE2PROM();
        if (stopped())
            return false;
        if (!configurations) {
            DEV_LOG(ERROR, "Error Loading Configuration Table From E2PROM");
            reportException(kDeviceSource, __LINE__, 328, 0);
        }
        loadParametersFromFlash();
        if (stopped())
            return false;
    }
    const unsigned int required = isPlus() ? kPlusFirmware : kMsxFirmware;
    const unsigned int actual = m_dwFwVersion.load();
    if (actual != required) {
        DEV_LOG(ERROR, "This library requires the MSX Fw ver. %X (Actual is %X)!!", required, actual);
        reportException(kDeviceSource, __LINE__, 320, 0);
        m_dwDeviceState.store(DeviceLocked);
    } else {
        if (isPlus()) {
            m_dwFrontResolution = m_dwRearResolution = m_dwMaxResolution = 300;
            sendHWAcquisitionDPI2(300, 300, 300, 300);
        } else {
            m_dwFrontResolution = m_dwRearResolution = m_dwMaxResolution = 200;
            sendHWAcquisitionDPI(200, 200, 200, 200);
        }
        if (stopped())
            return false;
        m_wRs232Baud = 9600;
        rs232SetBaud(m_wRs232Baud);
        loadMICRTrainingSet();
        m_dwDeviceState.store(DeviceChangeParameters);
        DEV_LOG(MESS, "State : DeviceChangeParameters");
    }
    if (!postToBridge(HUB_SORTER_CONNECTED, 0))
        DEV_LOG(ERROR, "sendMessage failed");
    DEV_LOG(EVENT, "SORTER_CONNECTED");
    return false;
}

unsigned int SorterDevice::getSpeedDPM() { return m_dwCurrentDPM; }
unsigned int SorterDevice::getDPMThreshold() { return m_dwSpeedThreshold.load(); }

// ---- Image quality analysis ----------------------------------------------------------------

bool SorterDevice::IQAProcessing(unsigned int docId, unsigned long* performed) {
    DEV_LOG(MESS, "IQAProcessing(%u,0x%p)", docId, static_cast<void*>(performed));
    const unsigned int started = cmnGetTickCount();
    // The compression thread fills the image entries under the document lock; the checks read them
    // under it too.
    lockThreads(kDeviceSource, __LINE__);
    _docinfo* record = nullptr;
    if (!findDoc(docId, &record)) {
        unlockThreads(kDeviceSource, __LINE__);
        signalOverloadCondition(kDeviceSource, __LINE__, docId);
        DEV_LOG(ERROR, "OVERLOAD : IQAProcessing ID %u", docId);
        return false;
    }
    if (performed == nullptr) {
        unlockThreads(kDeviceSource, __LINE__);
        return false;
    }
    bool passed = true;
    *performed = 0;
    CIQAInterface* iqa = m_pIqa;
    if (m_pStatusData->getIQALoaded() != 0 && iqa != nullptr && iqa->GetEngineInstance() != nullptr) {
        bool enabled[4];
        for (unsigned int i = 0; i < 4; ++i)
            enabled[i] = iqa->IsIQAEnabled(i) != 0;
        if (enabled[0] || enabled[1] || enabled[2] || enabled[3]) {
            *performed = 1;
            uint64_t* done[4] = {&record->bFrontIqaDone[0], &record->bFrontIqaDone[1],
                                 &record->bRearIqaDone[0], &record->bRearIqaDone[1]};
            for (unsigned int i = 0; i < 4; ++i) {
                _DocImage& image = record->Images[i];
                if (!enabled[i] || *done[i] != 0 || m_dwImageFormat[i] == 0 || image.pData == nullptr)
                    continue;
                _ImageProperties properties{};
                getImageProperties(i, &properties);
                const int resolution = int(properties.Resolution);
                unsigned char* second = nullptr;
                unsigned int secondLength = 0;
                int secondResolution = 0;
                if (i < 2) {
                    // A front image checked against its rear waits until the rear is there.
                    if (iqa->IsFrontRearMismatchRequired(i, 1, 0, 0) != 0 && m_dwImageFormat[i + 2] != 0) {
                        _DocImage& rear = record->Images[i + 2];
                        if (rear.pData == nullptr)
                            continue;
                        _ImageProperties rearProperties{};
                        getImageProperties(i + 2, &rearProperties);
                        second = rear.pData;
                        secondLength = rear.dwLength;
                        secondResolution = int(rearProperties.Resolution);
                    }
                } else if (iqa->IsCarbonStripEnabled(i) != 0) {
                    second = image.pData;
                    secondLength = image.dwLength;
                    secondResolution = resolution;
                }
                const int result = iqa->CheckImage(image.pData, image.dwLength, resolution, second,
                                                   secondLength, secondResolution, int(i), &record->Iqa[i]);
                passed = passed && result != 0;
                *done[i] = 1;
            }
        }
    }
    unlockThreads(kDeviceSource, __LINE__);
    DEV_LOG(MESS, "IQAProcessing IQA (%lld ms)", (long long)(cmnGetTickCount() - started));
    return passed;
}

// The document's first results record handed to the engine's GetResults or GetValues.
int SorterDevice::readIQARecord(unsigned int docId, bool values, unsigned int a, unsigned int b, int* out) {
    lockThreads(kDeviceSource, __LINE__);
    _ITEM_DATA item{0, nullptr};
    const bool listed = m_DocsList.GetItemFromID(docId, &item);
    if (!listed || item.data == nullptr) {
        unlockThreads(kDeviceSource, __LINE__);
        signalOverloadCondition(kDeviceSource, __LINE__, docId);
        if (listed)
            DEV_LOG(ERROR,
                    values ? "Feeding OVERLOAD GetIQAValues Data %p"
                           : "Feeding OVERLOAD GetIQAResults Data %p",
                    item.data);
        else
            DEV_LOG(ERROR,
                    values ? "Feeding OVERLOAD GetIQAValues ID %u" : "Feeding OVERLOAD GetIQAResults ID %u",
                    docId);
        return 0;
    }
    _A2iARC_ImageQualityResults* results = &static_cast<_docinfo*>(item.data)->Iqa[0];
    int answer = 0;
    if (m_pIqa != nullptr)
        answer = values ? m_pIqa->GetValues(results, a, b, out) : m_pIqa->GetResults(results, a, b, out);
    unlockThreads(kDeviceSource, __LINE__);
    return answer;
}

int SorterDevice::getIQAResults(unsigned int docId, unsigned int a, unsigned int b, int* out) {
    return readIQARecord(docId, false, a, b, out);
}

int SorterDevice::getIQAValues(unsigned int docId, unsigned int a, unsigned int b, int* out) {
    return readIQARecord(docId, true, a, b, out);
}

void SorterDevice::setIQAInterface(CIQAInterface* iqa) {
    delete m_pIqa;
    m_pIqa = iqa;
}

int SorterDevice::setIQAParameter(unsigned int a, unsigned int b, unsigned int c, int d) {
    return m_pIqa ? m_pIqa->SetParameter(a, b, c, d) : 0;
}
int SorterDevice::getIQALastError(int* error) { return m_pIqa ? m_pIqa->GetLastError(error) : 0; }
int SorterDevice::getIQALastErrorString(char* buffer, unsigned int length) {
    return m_pIqa ? m_pIqa->GetLastErrorString(buffer, length) : 0;
}

} // namespace SXEngine
