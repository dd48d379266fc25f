#pragma once
// The SX engine's one application object: the 32 device slots, the configuration, the engine log,
// the engine-wide mutexes and the machine-wide one-instance lock.

#include "cmn.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>

class EventLog;

namespace SXEngine {

class SorterDevice;
class StatusData;
class SxConfigurationData;

constexpr unsigned int kMaxDevices = 32;

class MsxApp {
public:
    // Throws SkapiException when a step fails; what was built before is released again.
    MsxApp();
    virtual ~MsxApp();
    MsxApp(const MsxApp&) = delete;
    MsxApp& operator=(const MsxApp&) = delete;

    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);
    unsigned long setAndReturnError(const char* file, int line, unsigned long code, unsigned int deviceId);

    // A counted reference to the device in a slot (null for a free slot or a bad id), taken under
    // multiDevMutex so that ShutDown cannot delete the device while an entry uses it.
    std::shared_ptr<SorterDevice> getDevice(unsigned int deviceId);

    void OcrEngineLoad();
    void IqaEngineLoad();
    void OcrEngineUnload();
    void IqaEngineUnLoad();

    std::shared_ptr<SorterDevice> devicesList[kMaxDevices + 1]; // slot 0 unused
    SxConfigurationData* m_pConfig = nullptr;
    StatusData* m_pStatusData = nullptr;
    EventLog* m_pEventLog = nullptr;
    pthread_mutex_t* multiDevMutex = nullptr;
    pthread_mutex_t* userThreadMutex = nullptr;
    // One device object built and started, or deleted, at a time: they share process-wide parts
    // (the toolkit, the font set). Held only once a device's threads have stopped, never while
    // they are waited for, so a callback may still start or shut down a device.
    std::mutex deviceLifeMutex;
    named_sem* m_pInstance = nullptr;

private:
    void release();
    bool m_bDriverOpened = false;
    // The process's signal handlers as the engine found them, put back by the teardown.
    struct SignalHandlers;
    std::unique_ptr<SignalHandlers> m_pHostSignals;
};

extern std::atomic<MsxApp*> theApp;
extern std::atomic<CMN_LOG_CALLBACK> pendingLogCallback;

constexpr const char* kEngineRelease = "ScryonX Driver Ver. 1.3.7 XPlatform";

} // namespace SXEngine
