#pragma once
// The front library's one application object: the engine bindings, the device list, the
// application's selection and its log callback.

#include "DeviceEngine.h"
#include "DeviceList.h"
#include "ScryonApi.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// The engine libraries by engine type, and the front library's version text.
extern const char* const kEngineLibraryNames[ENGINE_COUNT];
constexpr const char* kScryonApiVersion = "Scryon API Ver. 3.8.1 XPlatform";
constexpr const char* kDriverRelease = "Mac OS USB Driver Ver. 1.0.0.0";

class CTAPIApp {
public:
    CTAPIApp();
    ~CTAPIApp();
    CTAPIApp(const CTAPIApp&) = delete;
    CTAPIApp& operator=(const CTAPIApp&) = delete;

    // performed: whether this call did the load (false when another call did or was doing it).
    uint64_t Load(bool* performed = nullptr);
    void Close();
    // Has the process's exit close the engines ahead of everything made so far.
    void CloseAtExit();
    uint64_t IsClosed() const { return m_Closed.load(); }
    uint64_t IsLoaded() const { return m_Loaded.load(); }
    uint64_t LoadDeviceEngines();
    uint64_t UnloadDeviceEngines();
    void TraceStartupInfo();
    void TraceEnginePointers();

    int GetDeviceTypeFromDeviceID(DWORD deviceId);
    DWORD GetInternalDeviceIDFromDeviceID(DWORD deviceId);
    bool GetDeviceType(int* type);
    static bool CheckDeviceTypeAndInternalId(int type, DWORD internalId);
    static uint64_t setAndReturnError(const char* file, int line, uint64_t code);
    bool skapiErrCodeToString(uint64_t code, char* buffer, int length);

    // The binding of an engine type, null when there is none.
    CDeviceEngine* Engine(int type) const;
    CDeviceList& DeviceList() { return m_DeviceList; }

    int SelectedEngineType() const { return m_SelectedEngineType.load(); }
    void SetSelectedEngineType(int type) { m_SelectedEngineType.store(type); }
    std::string SelectedSerial() const;
    void SetSelectedSerial(const char* serial);
    int CurrentEngineType() const { return m_CurrentEngineType.load(); }
    void SetCurrentEngineType(int type) { m_CurrentEngineType.store(type); }
    LOGCALLBACKPTR LogCallback() const { return m_LogCallback.load(); }
    void SetLogCallback(LOGCALLBACKPTR callback) { m_LogCallback.store(callback); }

private:
    // Constructed before anything else, so that the engines' log lines have a list to refer to.
    CDeviceList m_DeviceList;
    std::atomic<uint64_t> m_Closed{1};
    std::atomic<uint64_t> m_Loaded{0};
    std::atomic<CDeviceEngine*> m_Engines[ENGINE_COUNT] = {};
    std::atomic<int> m_SelectedEngineType{-1};
    mutable std::mutex m_SerialMutex; // guards the selected serial only; never held calling out
    char m_SelectedSerial[11] = {};
    std::atomic<int> m_CurrentEngineType{0};
    std::atomic<LOGCALLBACKPTR> m_LogCallback{nullptr};
    // One load at a time, without a lock held while it runs: a call that finds another thread
    // loading waits for its end; the loading thread itself (from its log callback) does not.
    bool WaitForLoad();
    std::atomic<bool> m_Loading{false};
    std::atomic<std::thread::id> m_LoadingThread{};
    std::mutex m_LoadWaitMutex;
    std::condition_variable m_LoadEnded;
};

extern CTAPIApp skapiApp;

#define SKAPI_ERROR(code) CTAPIApp::setAndReturnError(__FILE__, __LINE__, (code))
