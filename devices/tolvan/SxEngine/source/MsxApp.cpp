// The engine singleton: construction, teardown and the engine log.

#include "MsxApp.h"

#include "DeviceThreads.h"
#include "EventLog.h"
#include "IqaMac.h"
#include "OCRMac.h"
#include "SkapiException.h"
#include "SorterDevice.h"
#include "StatusData.h"
#include "SxConfigurationData.h"
#include "UsbDeviceMac.h"
#include "TolvanPlatform.h"
#include "cmn_gui.h"

#include <signal.h>

#include <cstring>

namespace SXEngine {

std::atomic<MsxApp*> theApp{nullptr};
std::atomic<CMN_LOG_CALLBACK> pendingLogCallback{nullptr};

namespace {
constexpr const char* kAppSource = "source/msxapp.cpp";
// How long the teardown waits for user threads left running by a shut-down from inside a callback.
constexpr unsigned int kReapWaitMs = 5000;
} // namespace

#define APP_LOG(kind, ...) addEntry(kAppSource, __LINE__, kind, __VA_ARGS__)

// The handlers the engine installs live in this library, which the front library unloads after the
// teardown: each signal whose handler the engine changed gets the host's back, unless someone has
// replaced the engine's since.
struct MsxApp::SignalHandlers {
    static constexpr int kSignals[] = {SIGSEGV, SIGFPE, SIGBUS,  SIGILL, SIGABRT,
                                       SIGINT,  SIGHUP, SIGTSTP, SIGTERM};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction found[kCount] = {};
    struct sigaction installed[kCount] = {};
    bool changed[kCount] = {};

    static bool Same(const struct sigaction& a, const struct sigaction& b) {
        return ((a.sa_flags ^ b.sa_flags) & SA_SIGINFO) == 0 && a.sa_handler == b.sa_handler;
    }
    void before() {
        for (size_t i = 0; i < kCount; ++i)
            sigaction(kSignals[i], nullptr, &found[i]);
    }
    void after() {
        for (size_t i = 0; i < kCount; ++i)
            changed[i] = sigaction(kSignals[i], nullptr, &installed[i]) == 0 && !Same(found[i], installed[i]);
    }
    void restore() {
        for (size_t i = 0; i < kCount; ++i) {
            struct sigaction current {};
            if (changed[i] && sigaction(kSignals[i], nullptr, &current) == 0 && Same(current, installed[i]))
                sigaction(kSignals[i], &found[i], nullptr);
            changed[i] = false;
        }
    }
};

MsxApp::MsxApp() {
    const CMN_LOG_CALLBACK callback = pendingLogCallback.load();
    cmnSetLogCallback(callback);
    cmnLog(kAppSource, __LINE__, MESS, "%s", std::string(80, '-').c_str());
    cmnLog(kAppSource, __LINE__, MESS, "%s", kEngineRelease);
    try {
        m_pConfig = new SxConfigurationData();
        m_pConfig->SetOEMLogCallback(callback);
        m_pConfig->loadConfiguration();
        m_pStatusData = new StatusData();
        if (cmnOpenFirstInstance(tolvan::SxEngineInstanceName(), &m_pInstance) == 0) {
            m_pInstance = nullptr;
            throw SkapiException(kAppSource, __LINE__, ERROR,
                                 "Multiple instances of the library not supported");
        }
        m_pHostSignals.reset(new SignalHandlers());
        m_pHostSignals->before();
        try {
            catchOSExceptions(m_pInstance);
        } catch (...) {
            m_pInstance = nullptr; // closed by the handler installation itself
            m_pHostSignals->after();
            throw;
        }
        m_pHostSignals->after();
        m_pEventLog = new EventLog(m_pConfig->isLoggingEnabled());
        if (callback)
            m_pEventLog->SetOEMLogCallback(callback);
        APP_LOG(MESS, "Entering MSX library");
        if (!UsbDeviceMac::openDriver(m_pConfig->isLoggingEnabled()))
            throw SkapiException(kAppSource, __LINE__, ERROR, "Error opening usb driver");
        m_bDriverOpened = true;
        if (cmnMutexCreate(&multiDevMutex) != CMN_OK) {
            multiDevMutex = nullptr;
            throw SkapiException(kAppSource, __LINE__, ERROR, "Error creating a mutex");
        }
        if (cmnMutexCreate(&userThreadMutex) != CMN_OK) {
            userThreadMutex = nullptr;
            APP_LOG(MESS, "MsxApp: delete multiDevMutex");
            throw SkapiException(kAppSource, __LINE__, ERROR, "Error creating a mutex");
        }
    } catch (...) {
        release();
        throw;
    }
    OcrEngineLoad();
    IqaEngineLoad();
    for (auto& slot : devicesList)
        slot.reset();
    APP_LOG(RETURN, "MsxApp");
}

// Undoes a construction that failed part-way.
void MsxApp::release() {
    if (m_pHostSignals)
        m_pHostSignals->restore();
    if (userThreadMutex)
        cmnMutexDelete(userThreadMutex);
    userThreadMutex = nullptr;
    if (multiDevMutex)
        cmnMutexDelete(multiDevMutex);
    multiDevMutex = nullptr;
    if (m_bDriverOpened)
        UsbDeviceMac::closeDriver(m_pConfig->isLoggingEnabled());
    m_bDriverOpened = false;
    if (m_pInstance)
        cmnCloseInstance(m_pInstance);
    m_pInstance = nullptr;
    delete m_pEventLog;
    m_pEventLog = nullptr;
    delete m_pStatusData;
    m_pStatusData = nullptr;
    delete m_pConfig;
    m_pConfig = nullptr;
}

MsxApp::~MsxApp() {
    APP_LOG(CALL, "~MsxApp");
    if (cmnMutexTake(multiDevMutex, -1) != CMN_OK)
        APP_LOG(ERROR, "~MsxApp: cmnMutexTake failed");
    APP_LOG(MESS, "~MsxApp: delete devicesList");
    // Taken out under the mutex and deleted after it: a device's threads may still call the
    // application, which may call an entry that takes the mutex.
    std::shared_ptr<SorterDevice> devices[kMaxDevices + 1];
    for (unsigned int id = 1; id <= kMaxDevices; ++id)
        devices[id] = std::move(devicesList[id]);
    cmnMutexGive(multiDevMutex);
    for (unsigned int id = 1; id <= kMaxDevices; ++id) {
        if (!devices[id])
            continue;
        APP_LOG(MESS, "~MsxApp: delete SorterDevice[%d]", int(id));
        devices[id]->stopThreads();
        std::lock_guard<std::mutex> life(deviceLifeMutex);
        devices[id].reset();
    }
    // User threads left behind by a shut-down from inside a callback still hold the user-thread mutex;
    // one still inside a callback gives it back when the callback returns, so it stays then.
    if (DeviceThreads::reapDetachedThreads(kReapWaitMs) == 0) {
        APP_LOG(MESS, "~MsxApp: delete userThreadMutex");
        cmnMutexDelete(userThreadMutex);
    } else {
        APP_LOG(ERROR, "~MsxApp: a user thread is still inside the application's callback; its mutex is kept");
    }
    userThreadMutex = nullptr;
    APP_LOG(MESS, "~MsxApp: delete multiDevMutex");
    cmnMutexDelete(multiDevMutex);
    multiDevMutex = nullptr;
    OcrEngineUnload();
    IqaEngineUnLoad();
    UsbDeviceMac::closeDriver(m_pConfig->isLoggingEnabled());
    m_bDriverOpened = false;
    cmnCloseInstance(m_pInstance);
    m_pInstance = nullptr;
    if (m_pHostSignals)
        m_pHostSignals->restore();
    APP_LOG(RETURN, "~MsxApp");
    delete m_pEventLog;
    m_pEventLog = nullptr;
    delete m_pConfig;
    m_pConfig = nullptr;
    delete m_pStatusData;
    m_pStatusData = nullptr;
    // Releases wx only where the engine started it; a wx host keeps its own.
    cmnWxWidgetsStop();
}

long MsxApp::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const long result = EventLog::forwardEntry(m_pEventLog, true, file, line, kind, format, arguments);
    va_end(arguments);
    return result;
}

std::shared_ptr<SorterDevice> MsxApp::getDevice(unsigned int deviceId) {
    if (deviceId < 1 || deviceId > kMaxDevices)
        return nullptr;
    cmnMutexTake(multiDevMutex, -1);
    std::shared_ptr<SorterDevice> device = devicesList[deviceId];
    cmnMutexGive(multiDevMutex);
    return device;
}

unsigned long MsxApp::setAndReturnError(const char* file, int line, unsigned long code, unsigned int deviceId) {
    if (code == 0)
        return 0;
    addEntry(file, line, ERROR, "SETTING AND RETURNING API ERROR %d, Device ID %u", int(code), deviceId);
    if (code != 270 || deviceId == 0)
        return code;
    std::shared_ptr<SorterDevice> device = getDevice(deviceId);
    if (!device)
        return code;
    unsigned long found = device->getLastError();
    if (found == 288)
        found = device->getUsbErrorCode();
    return found != 0 ? found : 270;
}

void MsxApp::OcrEngineLoad() {
    APP_LOG(CALL, "OcrEngineLoad(%d)", int(m_pStatusData->getOCRLoaded()));
    m_pStatusData->setOCRLoaded(0);
    m_pStatusData->setOCRLoaded(unsigned(COCRMac::OCREngineInit()));
    APP_LOG(CALL, "OcrEngineLoad->setOCRLoaded(%d)", int(m_pStatusData->getOCRLoaded()));
}

void MsxApp::IqaEngineLoad() {
    APP_LOG(CALL, "IqaEngineLoad(%d)", int(m_pStatusData->getIQALoaded()));
    m_pStatusData->setIQALoaded(0);
    const int loaded = CIQAMac::EngineLoad();
    if (loaded != 0)
        m_pStatusData->setIQALoaded(unsigned(loaded));
    else
        APP_LOG(ERROR, "Failed while Loading IQA engine(%d)", int(m_pStatusData->getIQALoaded()));
}

void MsxApp::OcrEngineUnload() {
    APP_LOG(CALL, "OcrEngineUnload(%d)", int(m_pStatusData->getOCRLoaded()));
    COCRMac::OCREngineExit();
    m_pStatusData->setOCRLoaded(0);
}

void MsxApp::IqaEngineUnLoad() {
    APP_LOG(CALL, "IqaEngineUnLoad(%d)", int(m_pStatusData->getIQALoaded()));
    m_pStatusData->setIQALoaded(0);
}

} // namespace SXEngine
