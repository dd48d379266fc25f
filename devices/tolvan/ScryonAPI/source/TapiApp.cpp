#include "TapiApp.h"

#include "TolvanPlatform.h"
#include "cmn.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

const char* const kEngineLibraryNames[ENGINE_COUNT] = {"libSxEngine.so", "libSwEngine.so", "libQmEngine.so"};

CTAPIApp skapiApp;

namespace {

const char* const kErrorTexts[] = {
    "SKAPI Error: None",
    "SKAPI Error: Device engine load failed",
    "SKAPI Error: Device engine function non supported",
    "SKAPI Error: Invalid Parameter",
    "SKAPI Error: Internal error",
    "SKAPI Error: Invalid DeviceID",
};

// How long a call waits for another thread's load of the engines, in milliseconds.
constexpr int kLoadWaitBound = 120000;

// The object whose engines are closed when the process exits.
std::atomic<CTAPIApp*> gClosedAtExit{nullptr};

// Exit destroys static objects in the reverse order of their making: those of the engines, of what
// they load (the USB backend, the toolkit) and of their devices come after this library's, so they
// would be gone before its destructor closed the engines. Registered again once the engines are
// loaded and at each device's start-up, this runs ahead of them, while the devices' threads still
// find everything whole; the first run closes, later ones find nothing to do.
void CloseEnginesAtExit() {
    if (CTAPIApp* app = gClosedAtExit.exchange(nullptr))
        app->Close();
}

} // namespace

CTAPIApp::CTAPIApp() {
    m_Closed.store(1);
    m_Loaded.store(0);
    CMN_LOG(CALL, "CTAPIApp::CTAPIApp");
    m_SelectedEngineType.store(-1);
    SetSelectedSerial("");
    m_CurrentEngineType.store(0);
    m_LogCallback.store(nullptr);
    for (auto& engine : m_Engines)
        engine.store(nullptr);
    m_Closed.store(0);
}

CTAPIApp::~CTAPIApp() {
    CTAPIApp* self = this;
    gClosedAtExit.compare_exchange_strong(self, nullptr);
    try {
        CMN_LOG(CALL, "CTAPIApp::~CTAPIApp");
        Close();
    } catch (...) {
        // Nothing may leave a destructor that runs while the library unloads.
    }
}

CDeviceEngine* CTAPIApp::Engine(int type) const {
    return type >= 0 && type < ENGINE_COUNT ? m_Engines[type].load() : nullptr;
}

std::string CTAPIApp::SelectedSerial() const {
    std::lock_guard<std::mutex> lock(m_SerialMutex);
    return std::string(m_SelectedSerial, strnlen(m_SelectedSerial, 10));
}

void CTAPIApp::SetSelectedSerial(const char* serial) {
    std::lock_guard<std::mutex> lock(m_SerialMutex);
    std::memset(m_SelectedSerial, 0, sizeof m_SelectedSerial);
    std::memcpy(m_SelectedSerial, serial, strnlen(serial, 10));
}

bool CTAPIApp::WaitForLoad() {
    if (!m_Loading.load() || m_LoadingThread.load() == std::this_thread::get_id())
        return true;
    std::unique_lock<std::mutex> lock(m_LoadWaitMutex);
    return m_LoadEnded.wait_for(lock, std::chrono::milliseconds(kLoadWaitBound / tolvan::TimeScale()),
                                [this] { return !m_Loading.load(); });
}

uint64_t CTAPIApp::Load(bool* performed) {
    CMN_LOG(CALL, "CTAPIApp::Load");
    uint64_t result = 0;
    bool loading = false;
    if (performed != nullptr)
        *performed = false;
    if (m_Closed.load() == 0 && m_Loaded.load() == 0 && !m_Loading.exchange(true)) {
        loading = true;
        m_LoadingThread.store(std::this_thread::get_id());
    } else if (!WaitForLoad()) {
        CMN_LOG(ERROR, "ERROR: CTAPIApp::Load: the load of another thread did not end");
    }
    if (loading) {
        // Ends the load also when something throws inside it.
        struct Ended {
            CTAPIApp& app;
            ~Ended() {
                app.m_LoadingThread.store(std::thread::id());
                {
                    std::lock_guard<std::mutex> lock(app.m_LoadWaitMutex);
                    app.m_Loading.store(false);
                }
                app.m_LoadEnded.notify_all();
            }
        } ended{*this};
        // Another thread may have ended its load just before this one began.
        if (m_Closed.load() == 0 && m_Loaded.load() == 0) {
            if (performed != nullptr)
                *performed = true;
            TraceStartupInfo();
            result = LoadDeviceEngines();
            m_Loaded.store(1);
            CloseAtExit();
        }
    }
    CMN_LOG(RETURN, "CTAPIApp::Load(%u)", static_cast<unsigned int>(result));
    return result;
}

void CTAPIApp::CloseAtExit() {
    CTAPIApp* found = nullptr;
    if (gClosedAtExit.compare_exchange_strong(found, this) || found == this)
        std::atexit(&CloseEnginesAtExit);
}

void CTAPIApp::Close() {
    if (!WaitForLoad())
        CMN_LOG(ERROR, "ERROR: CTAPIApp::Close: the load of another thread did not end");
    const bool open = m_Closed.load() == 0;
    CMN_LOG(CALL, "CTAPIApp::Close(%u)", open ? 1u : 0u);
    if (!open)
        return;
    TraceEnginePointers();
    UnloadDeviceEngines();
    for (auto& slot : m_Engines)
        delete slot.exchange(nullptr);
    TraceEnginePointers();
    m_Closed.store(1);
    CMN_LOG(RETURN, "CTAPIApp::Close(%u)", 0u);
}

void CTAPIApp::TraceEnginePointers() {
    CMN_LOG(MESS, "Engines: SX=%p SW=%p QM=%p", static_cast<void*>(m_Engines[0].load()),
            static_cast<void*>(m_Engines[1].load()), static_cast<void*>(m_Engines[2].load()));
}

void CTAPIApp::TraceStartupInfo() {
    TraceEnginePointers();
    CMN_LOG(MESS, "%s", std::string(80, '-').c_str());
    CMN_LOG(MESS, "%s", kScryonApiVersion);
    cmnLogWorkingDirectory();
    cmnLogHomeDirectory();
    cmnLogDependencies();
    cmnLogOsInfo();
    cmnLogProcessorsInfo();
    cmnLogHostByteOrder();
    cmnLogMemoryStatusInfo();
    cmnLogHardDisksInfo();
}

uint64_t CTAPIApp::LoadDeviceEngines() {
    CMN_LOG(CALL, "LoadDeviceEngines()");
    uint64_t result = 1;
    for (int type = 0; type < ENGINE_COUNT; ++type) {
        delete m_Engines[type].exchange(nullptr);
        CDeviceEngine* engine = nullptr;
        switch (type) {
        case ENGINE_SX:
            engine = new CMSxEngine(kEngineLibraryNames[type]);
            break;
        case ENGINE_SW:
            engine = new CSwEngine(kEngineLibraryNames[type]);
            break;
        default:
            engine = new CQmEngine(kEngineLibraryNames[type]);
            break;
        }
        CMN_LOG(MESS, "LoadEngine[%d] start", type);
        int loaded = 0;
        try {
            loaded = engine->LoadEngine();
        } catch (...) {
            CMN_LOG(ERROR, "ERROR: loading %s failed", kEngineLibraryNames[type]);
            engine->UnloadEngine();
        }
        CMN_LOG(MESS, "LoadEngine[%d] end", type);
        m_Engines[type].store(engine);
        if (loaded) {
            CMN_LOG(MESS, "InitEngine[%d] start", type);
            uint64_t initialised = 0;
            try {
                initialised = engine->table.devfunc101(this) != 0 ? 1 : 0;
            } catch (...) {
                CMN_LOG(ERROR, "ERROR: initialising %s failed", kEngineLibraryNames[type]);
            }
            result = result && initialised;
            CMN_LOG(MESS, "InitEngine[%d] end", type);
        }
    }
    CMN_LOG(RETURN, "LoadDeviceEngines(%u)", static_cast<unsigned int>(result));
    return result;
}

uint64_t CTAPIApp::UnloadDeviceEngines() {
    CMN_LOG(CALL, "UnloadDeviceEngines()");
    uint64_t result = 1;
    for (int type = 0; type < ENGINE_COUNT; ++type) {
        CDeviceEngine* engine = m_Engines[type].load();
        if (engine == nullptr)
            continue;
        CMN_LOG(MESS, "DestroyEngine[%d] start", type);
        if (engine->table.devfunc102 != nullptr) {
            uint64_t destroyed = 0;
            try {
                destroyed = engine->table.devfunc102(this) != 0 ? 1 : 0;
            } catch (...) {
                CMN_LOG(ERROR, "ERROR: releasing %s failed", kEngineLibraryNames[type]);
            }
            result = result && destroyed;
        }
        CMN_LOG(MESS, "DestroyEngine[%d] end", type);
        CMN_LOG(MESS, "UnloadEngine[%d] start", type);
        int unloaded = 0;
        try {
            unloaded = engine->UnloadEngine();
        } catch (...) {
            CMN_LOG(ERROR, "ERROR: unloading %s failed", kEngineLibraryNames[type]);
        }
        result = result && unloaded;
        CMN_LOG(MESS, "UnloadEngine[%d] end", type);
    }
    CMN_LOG(RETURN, "UnloadDeviceEngines(%u)", static_cast<unsigned int>(result));
    return result;
}

int CTAPIApp::GetDeviceTypeFromDeviceID(DWORD deviceId) {
    if (SelectedEngineType() == -1 && SelectedSerial().empty())
        return 0;
    int type = -1;
    DWORD internalId = 0;
    char serial[11] = {};
    m_DeviceList.GetSerialNumberFromDeviceID(deviceId, &internalId, &type, serial, sizeof serial);
    return type;
}

DWORD CTAPIApp::GetInternalDeviceIDFromDeviceID(DWORD deviceId) {
    if (SelectedSerial().empty())
        return 1;
    int type = -1;
    DWORD internalId = 0;
    char serial[11] = {};
    if (m_DeviceList.GetSerialNumberFromDeviceID(deviceId, &internalId, &type, serial, sizeof serial) < 0)
        return 0;
    return internalId;
}

bool CTAPIApp::GetDeviceType(int* type) {
    const std::string serial = SelectedSerial();
    if (!serial.empty()) {
        *type = m_DeviceList.GetDeviceType(serial.c_str());
        return *type != -1;
    }
    const int selected = SelectedEngineType();
    *type = selected == -1 ? 0 : selected;
    return true;
}

bool CTAPIApp::CheckDeviceTypeAndInternalId(int type, DWORD internalId) {
    return type >= 0 && type <= 2 && internalId >= 1 && internalId <= 32;
}

uint64_t CTAPIApp::setAndReturnError(const char* file, int line, uint64_t code) {
    if (code != 0)
        cmnLog(file, line, MESS, "SETTING AND RETURNING SKAPI ERROR %d ", static_cast<int>(code));
    return code;
}

bool CTAPIApp::skapiErrCodeToString(uint64_t code, char* buffer, int length) {
    if (IsClosed() || buffer == nullptr)
        return false;
    const char* text = code < sizeof kErrorTexts / sizeof kErrorTexts[0] ? kErrorTexts[code] : "Invalid SKAPI Error";
    if (length > 0) {
        const size_t copied = std::min(std::strlen(text), static_cast<size_t>(length - 1));
        std::memcpy(buffer, text, copied);
        // The text's own NUL where it fits, and the last position always.
        if (copied < static_cast<size_t>(length))
            buffer[copied] = '\0';
        buffer[length - 1] = '\0';
    }
    return true;
}
