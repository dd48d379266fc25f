// The entries that the front library binds by name: the engine's life, a scanner's start-up and
// shut-down, its state and identity, and the texts. Nothing leaves an entry as an exception.

#include "EntrySupport.h"
#include "IqaMac.h"
#include "OCRMac.h"
#include "SkapiException.h"
#include "SorterDevice.h"
#include "SxConfigurationData.h"
#include "SxErrors.h"
#include "UsbDeviceMac.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

using namespace SXEngine;
using namespace SXEngine::entries;

namespace {

// How long ShutDown waits for entries still using the device before it lets the last of them
// release it.
constexpr int kShutDownWaitMs = 30000;

// The characters of a serial number that a device object keeps.
constexpr size_t kSerialKept = 10;

#define RETURN(code, id) return Return(__LINE__, code, id)

// Frame steps 3 and 4: the id and the slot; a counted reference to the device, or the code.
std::shared_ptr<SorterDevice> Device(unsigned int id, unsigned long* code) {
    if (id < 1 || id > kMaxDevices) {
        ENGINE_LOG(ERROR, "Invalid device id %u", id);
        *code = 266;
        return nullptr;
    }
    std::shared_ptr<SorterDevice> device = App() ? App()->getDevice(id) : nullptr;
    if (!device) {
        ENGINE_LOG(ERROR, "Invalid device object %u", id);
        *code = 267;
        return nullptr;
    }
    *code = 0;
    return device;
}

bool BadBuffer(const void* buffer, int size) {
    if (buffer != nullptr && size > 0)
        return false;
    ENGINE_LOG(ERROR, "Invalid parameter");
    return true;
}

void CopyText(const char* text, char* buffer, int size) { std::snprintf(buffer, size_t(size), "%s", text); }

// The process that built the engine: a forked child that ends leaves its parent's engine alone.
std::atomic<pid_t> gEngineProcess{0};

// A process that ends without destroying the engine: its devices' threads are stopped before the
// library's data is destroyed under them. Runs before that data's destructors, which were registered
// before it, and at the library's unloading.
void TearDownAtExit() {
    if (gEngineProcess.load() != getpid())
        return;
    try {
        delete theApp.exchange(nullptr);
    } catch (...) {
        Caught("process end");
    }
}

} // namespace

// A second construction while an engine lives is refused and leaves the living engine the one the
// entries reach.
SX_EXPORT unsigned long devfunc101(void*) {
    try {
        if (theApp.load() != nullptr) {
            // As the construction's own refusal logs it.
            cmnLog(kSource, __LINE__, ERROR, "Multiple instances of the library not supported");
            return 0;
        }
        auto* app = new MsxApp();
        MsxApp* expected = nullptr;
        if (!theApp.compare_exchange_strong(expected, app)) {
            // Another thread's construction came first.
            delete app;
            return 0;
        }
        gEngineProcess.store(getpid());
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(&TearDownAtExit); });
        return 1;
    } catch (...) {
        Caught("devfunc101");
        return 0;
    }
}

// The engine is unreachable before its teardown starts: a callback of the teardown's devices that
// calls an entry finds no engine, so nothing is started that the teardown would not end.
SX_EXPORT unsigned long devfunc102(void*) {
    try {
        delete theApp.exchange(nullptr);
    } catch (...) {
        Caught("devfunc102");
    }
    return 1;
}

SX_EXPORT unsigned long devfunc090(LOGCALLBACKPTR callback) {
    try {
        MsxApp* app = App();
        if (app == nullptr) {
            pendingLogCallback.store(callback);
            // The library can outlive its application; a withdrawn callback must not stay behind
            // for the logging of its static destructors.
            if (callback == nullptr)
                cmnSetLogCallback(nullptr);
            std::fprintf(stderr, "MsxApp SetLogCallback(%p)\n", reinterpret_cast<void*>(callback));
            return 0;
        }
        if (callback != nullptr) {
            app->m_pEventLog->SetOEMLogCallback(callback);
            ENGINE_LOG(EXCALL, "SetLogCallback(SX,0x%p)", reinterpret_cast<void*>(callback));
        } else {
            ENGINE_LOG(EXCALL, "SetLogCallback(SX,0x%p)", reinterpret_cast<void*>(callback));
            app->m_pEventLog->SetOEMLogCallback(nullptr);
        }
        app->m_pConfig->SetOEMLogCallback(callback);
        // The next engine starts with the callback last given, not with one given before this one.
        pendingLogCallback.store(callback);
        if (callback != nullptr) {
            ENGINE_LOG(MESS, "%s", std::string(80, '-').c_str());
            ENGINE_LOG(MESS, "%s", kEngineRelease);
        }
        return 1;
    } catch (...) {
        Caught("devfunc090");
        return 0;
    }
}

SX_EXPORT ENGINE_RESULT devfunc001(char* buffer, int size) {
    try {
        ENGINE_LOG(EXCALL, "GetApiRelease");
        if (buffer == nullptr || size <= 0)
            RETURN(268, 0);
        CopyText(kEngineRelease, buffer, size);
        return 0;
    } catch (...) {
        Caught("devfunc001");
        return 268;
    }
}

SX_EXPORT ENGINE_RESULT devfunc100(unsigned long code, char* buffer, int size) {
    try {
        ENGINE_LOG(EXCALL, "GetErrorStringFromCode: %d", int(code));
        if (buffer == nullptr || size <= 0)
            RETURN(268, 0);
        utilsErrCodeToString(code, buffer, size);
        ENGINE_LOG(RETURN, "GetErrorStringFromCode: %d (%s)", int(code), buffer);
        return 0;
    } catch (...) {
        Caught("devfunc100");
        return 268;
    }
}

SX_EXPORT ENGINE_RESULT devfunc071(SKAPI_USB_DEVICE* list, unsigned int capacity, unsigned int* count) {
    try {
        ENGINE_LOG(EXCALL, "GetDeviceList");
        if (list == nullptr || capacity == 0 || capacity > kMaxDevices || count == nullptr)
            RETURN(268, 0);
        *count = 0;
        MsxApp* app = App();
        if (app == nullptr || !UsbDeviceMac::getDevices(list, capacity, count, app->m_pConfig->isLoggingEnabled())) {
            ENGINE_LOG(ERROR, "GetDeviceList: getDevices failed Unexpectedly ");
            RETURN(374, 0);
        }
        return 0;
    } catch (...) {
        Caught("devfunc071");
        return 374;
    }
}

SX_EXPORT ENGINE_RESULT devfunc029(char* serial, SKAPI_USER_CALLBACK_FUNCT callback, DWORD* id) {
    MsxApp* app = App();
    if (app == nullptr)
        return 257;
    bool locked = false;
    unsigned int slot = 0;
    try {
        locked = cmnMutexTake(app->multiDevMutex, -1) == CMN_OK;
        if (!locked)
            ENGINE_LOG(ERROR, "StartUp: cmnMutexTake failed");
        ENGINE_LOG(EXCALL, "StartUp(%s, %p)", serial ? serial : "(null)", reinterpret_cast<void*>(callback));
        auto leave = [&] {
            if (locked)
                cmnMutexGive(app->multiDevMutex);
            locked = false;
        };
        if (serial == nullptr || id == nullptr) {
            leave();
            ENGINE_LOG(ERROR, "Invalid parameter");
            RETURN(268, 0);
        }
        // Compared as the device keeps it: a longer serial number names the scanner of its first ten
        // characters.
        char kept[kSerialKept + 1] = {};
        std::strncpy(kept, serial, kSerialKept);
        for (unsigned int k = 1; k <= kMaxDevices; ++k)
            if (app->devicesList[k] && app->devicesList[k]->hasSerialNumber(kept)) {
                *id = k;
                leave();
                ENGINE_LOG(ERROR, "StartUp: sorter with serialNumber -%s- is already connected", serial);
                RETURN(267, k);
            }
        for (unsigned int k = 1; k <= kMaxDevices && slot == 0; ++k)
            if (!app->devicesList[k])
                slot = k;
        if (slot == 0) {
            leave();
            ENGINE_LOG(ERROR, "StartUp: maximum number of connections reached");
            RETURN(264, 0);
        }
        *id = slot;
        std::shared_ptr<SorterDevice> device;
        std::unique_lock<std::mutex> life(app->deviceLifeMutex);
        try {
            auto* config = new SxConfigurationData(*app->m_pConfig);
            device = std::make_shared<SorterDevice>(config, app->m_pStatusData, serial, slot, callback,
                                                    app->userThreadMutex);
        } catch (...) {
            life.unlock();
            leave();
            ENGINE_LOG(ERROR, "StartUp: Unexpected failure while creating the device");
            RETURN(257, slot);
        }
        app->devicesList[slot] = device;
        const bool started = device->startThreads() != 0;
        life.unlock();
        if (!started) {
            leave();
            ENGINE_LOG(ERROR, "StartUp: starting threads failure while creating the device");
            RETURN(257, slot);
        }
        leave();
        return 0;
    } catch (...) {
        Caught("devfunc029");
        // Nothing half-built stays behind: the slot is freed again.
        if (slot != 0)
            app->devicesList[slot].reset();
        if (locked)
            cmnMutexGive(app->multiDevMutex);
        return 257;
    }
}

SX_EXPORT ENGINE_RESULT devfunc030(DWORD id) {
    MsxApp* app = App();
    if (app == nullptr)
        return 267;
    try {
        const bool locked = cmnMutexTake(app->multiDevMutex, -1) == CMN_OK;
        if (!locked)
            ENGINE_LOG(ERROR, "ShutDown: cmnMutexTake failed");
        ENGINE_LOG(EXCALL, "ShutDown: device ID %u", id);
        if (id < 1 || id > kMaxDevices) {
            if (locked)
                cmnMutexGive(app->multiDevMutex);
            ENGINE_LOG(ERROR, "Invalid device ID %u", id);
            RETURN(266, id);
        }
        std::shared_ptr<SorterDevice> device = std::move(app->devicesList[id]);
        app->devicesList[id].reset();
        if (locked)
            cmnMutexGive(app->multiDevMutex);
        if (!device) {
            ENGINE_LOG(ERROR, "Invalid device object %u", id);
            RETURN(267, id);
        }
        // Entries still running on the device finish first; past the bound the last of them
        // releases it.
        for (int waited = 0; device.use_count() > 1 && waited < kShutDownWaitMs; waited += 5)
            cmnSleep(5);
        if (device.use_count() > 1)
            ENGINE_LOG(ERROR, "ShutDown: device ID %u still in use, released by its last user", id);
        // The device's threads read the engines below (the polling thread's connection sequence
        // reports their state): they end before the engines go.
        device->stopThreads();
        if (device->m_pOcr) {
            device->m_pOcr->OCRA2iaEngineShutDown();
            delete device->m_pOcr;
            device->m_pOcr = nullptr;
            device->m_bOcrLoaded.store(0);
        }
        if (device->m_pIqa) {
            device->m_pIqa->EngineShutDown();
            delete device->m_pIqa;
            device->m_pIqa = nullptr;
        }
        {
            std::lock_guard<std::mutex> life(app->deviceLifeMutex);
            device.reset();
        }
        return 0;
    } catch (...) {
        Caught("devfunc030");
        return 270;
    }
}

namespace {

// Frame steps 3 and 4 for a query entry; the entry's own code goes on.
template <typename Body> ENGINE_RESULT Query(const char* entry, unsigned int id, Body body) {
    try {
        unsigned long code = 0;
        std::shared_ptr<SorterDevice> device = Device(id, &code);
        if (!device)
            return Return(__LINE__, code, id);
        return Return(__LINE__, body(*device), id);
    } catch (...) {
        Caught(entry);
        return 270;
    }
}

} // namespace

SX_EXPORT ENGINE_RESULT devfunc027(DWORD id, DWORD* state) {
    ENGINE_LOG(EXCALL, "GetDeviceState: device ID %u (0x%08x)", id, unsigned(reinterpret_cast<uintptr_t>(state)));
    if (state == nullptr) {
        ENGINE_LOG(ERROR, "Invalid parameter");
        RETURN(268, id);
    }
    return Query("devfunc027", id, [&](SorterDevice& device) -> unsigned long {
        *state = device.getDeviceState();
        ENGINE_LOG(RETURN, "Device State: %d", int(*state));
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT devfunc028(DWORD id, char* buffer, int size) {
    ENGINE_LOG(EXCALL, "GetDeviceStateString: device ID %u", id);
    if (BadBuffer(buffer, size))
        RETURN(268, id);
    return Query("devfunc028", id, [&](SorterDevice& device) -> unsigned long {
        deviceStateCodeToString(device.getDeviceState(), buffer, size);
        ENGINE_LOG(RETURN, "Device State: %s", buffer);
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT devfunc012(DWORD id, char* buffer, int size) {
    ENGINE_LOG(EXCALL, "GetSerialNumber: device ID %u", id);
    if (BadBuffer(buffer, size))
        RETURN(268, id);
    return Query("devfunc012", id, [&](SorterDevice& device) -> unsigned long {
        device.copySerialNumber(buffer, size);
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT devfunc003(DWORD id, char* buffer, int size) {
    ENGINE_LOG(EXCALL, "GetFwVersion: device ID %u", id);
    if (BadBuffer(buffer, size))
        RETURN(268, id);
    return Query("devfunc003", id, [&](SorterDevice& device) -> unsigned long {
        const unsigned int state = device.getDeviceState();
        if (state != DeviceOnLine && state != DeviceOffLine && state != DeviceChangeParameters) {
            ENGINE_LOG(ERROR, "Invalid device state");
            return 269;
        }
        device.getFwVersionText(buffer, size);
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT devfunc010(DWORD id, DWORD* code) {
    ENGINE_LOG(EXCALL, "GetSorterError: device ID %u (0x%08x)", id, unsigned(reinterpret_cast<uintptr_t>(code)));
    if (code == nullptr) {
        ENGINE_LOG(ERROR, "Invalid parameter");
        RETURN(268, id);
    }
    return Query("devfunc010", id, [&](SorterDevice& device) -> unsigned long {
        *code = device.getSorterError();
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT devfunc011(DWORD id, char* buffer, int size) {
    ENGINE_LOG(EXCALL, "GetSorterErrorString: device ID %u", id);
    if (BadBuffer(buffer, size))
        RETURN(268, id);
    return Query("devfunc011", id, [&](SorterDevice& device) -> unsigned long {
        sorterErrCodeToString(device.getSorterError(), buffer, size);
        return 0;
    });
}

namespace {

// A state change: accepted only from the two states given.
ENGINE_RESULT Change(const char* entry, unsigned int id, unsigned int from1, unsigned int from2, unsigned int to) {
    return Query(entry, id, [&](SorterDevice& device) -> unsigned long {
        const unsigned int state = device.getDeviceState();
        if (state != from1 && state != from2) {
            ENGINE_LOG(ERROR, "Invalid device state");
            return 269;
        }
        device.setDeviceState(to);
        return 0;
    });
}

} // namespace

SX_EXPORT ENGINE_RESULT devfunc031(DWORD id) {
    ENGINE_LOG(EXCALL, "OnLine: device ID %u", id);
    return Change("devfunc031", id, DeviceChangeParameters, DeviceOffLine, DeviceOnLine);
}

SX_EXPORT ENGINE_RESULT devfunc032(DWORD id) {
    ENGINE_LOG(EXCALL, "ChangeParameters: device ID %u", id);
    return Change("devfunc032", id, DeviceOnLine, DeviceOffLine, DeviceChangeParameters);
}

SX_EXPORT ENGINE_RESULT devfunc034(DWORD id) {
    ENGINE_LOG(EXCALL, "StartFeeding: device ID %u", id);
    return Query("devfunc034", id, [&](SorterDevice& device) -> unsigned long {
        if (device.getDeviceState() != DeviceOnLine) {
            ENGINE_LOG(ERROR, "Invalid device state");
            return 269;
        }
        return device.startFeeding(0) ? 0 : 270;
    });
}

SX_EXPORT ENGINE_RESULT devfunc035(DWORD id) {
    ENGINE_LOG(EXCALL, "StopFeeding: device ID %u", id);
    return Query("devfunc035", id, [&](SorterDevice& device) -> unsigned long {
        if (device.getDeviceState() != DeviceFeeding) {
            ENGINE_LOG(ERROR, "Invalid device state");
            return 269;
        }
        return device.stopFeeding() ? 0 : 270;
    });
}
