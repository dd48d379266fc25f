// A stand-in for the SW engine libSwEngine.so, which lies outside this system, for tests only: the
// names the front library's SW binding looks up ("TODO - " names included), with the SW argument
// lists. It lists the devices a test adds, starts them in slots 1-32 and records every call; a
// per-device entry answers 0 for a started device, 266 for an id outside 1-32, else 267.

#include "EngineEntries.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#define SW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr ENGINE_RESULT kCreateDeviceFailure = 257;
constexpr ENGINE_RESULT kInvalidDeviceId = 266;
constexpr ENGINE_RESULT kInvalidDeviceObject = 267;
constexpr ENGINE_RESULT kInvalidParameters = 268;

struct State {
    std::mutex m;
    std::vector<std::string> devices;
    std::string started[32];
    std::vector<std::string> calls;
};

State& Sw() {
    static State state;
    return state;
}

ENGINE_RESULT Device(const char* entry, DWORD id) {
    State& s = Sw();
    std::lock_guard<std::mutex> lock(s.m);
    s.calls.push_back(std::string(entry) + "(" + std::to_string(id) + ")");
    if (id < 1 || id > 32)
        return kInvalidDeviceId;
    return s.started[id - 1].empty() ? kInvalidDeviceObject : 0;
}

void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(Sw().m);
    Sw().calls.push_back(call);
}

ENGINE_RESULT Copy(const char* text, char* buffer, int length) {
    if (buffer == nullptr || length <= 0)
        return kInvalidParameters;
    const size_t copied = std::min(std::strlen(text), static_cast<size_t>(length - 1));
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return 0;
}

} // namespace

#define SW_ENTRY(entry, parameters)                                                                               \
    SW_EXPORT ENGINE_RESULT entry parameters { return Device(#entry, id); }
// A name with blanks cannot be a C name: a hidden function, exported under the name by an alias.
#define SW_ALIASED(entry, name, parameters)                                                                       \
    extern "C" ENGINE_RESULT sw_##entry parameters { return Device(name, id); }                                   \
    asm(".globl \"" name "\"\n.type \"" name "\", @function\n.set \"" name "\", sw_" #entry "\n");
#include "SwEntries.inc"

SW_EXPORT ENGINE_RESULT devfunc101(void*) {
    Record("devfunc101");
    return 1;
}

SW_EXPORT ENGINE_RESULT devfunc102(void*) {
    Record("devfunc102");
    return 1;
}

SW_EXPORT ENGINE_RESULT devfunc001(char* buffer, int length) {
    Record("devfunc001");
    return Copy("SW Engine stand-in", buffer, length);
}

SW_EXPORT ENGINE_RESULT devfunc100(unsigned long code, char* buffer, int length) {
    Record("devfunc100(" + std::to_string(code) + ")");
    return Copy("SW engine error", buffer, length);
}

extern "C" ENGINE_RESULT sw_devfunc004(DWORD* code) {
    Record("TODO - GETAPIERROR devfunc004");
    if (code == nullptr)
        return kInvalidParameters;
    *code = 0;
    return 0;
}
asm(".globl \"TODO - GETAPIERROR devfunc004\"\n.type \"TODO - GETAPIERROR devfunc004\", @function\n"
    ".set \"TODO - GETAPIERROR devfunc004\", sw_devfunc004\n");

extern "C" ENGINE_RESULT sw_devfunc005(char* buffer, int length) {
    Record("TODO - GETAPIERRORSTRING devfunc005");
    return Copy("No SW error", buffer, length);
}
asm(".globl \"TODO - GETAPIERRORSTRING devfunc005\"\n.type \"TODO - GETAPIERRORSTRING devfunc005\", @function\n"
    ".set \"TODO - GETAPIERRORSTRING devfunc005\", sw_devfunc005\n");

SW_EXPORT ENGINE_RESULT devfunc071(SKAPI_USB_DEVICE* records, unsigned int capacity, unsigned int* count) {
    Record("devfunc071");
    if (records == nullptr || count == nullptr || capacity < 1 || capacity > 32)
        return kInvalidParameters;
    std::lock_guard<std::mutex> lock(Sw().m);
    unsigned int written = 0;
    for (const std::string& serial : Sw().devices) {
        if (written == capacity)
            break;
        std::memset(records[written].SerialNumber, 0, sizeof records[written].SerialNumber);
        std::strncpy(records[written].SerialNumber, serial.c_str(), 10);
        ++written;
    }
    *count = written;
    return 0;
}

SW_EXPORT ENGINE_RESULT devfunc029(char* serial, SKAPI_USER_CALLBACK_FUNCT callback, DWORD* id) {
    Record(std::string("devfunc029(") + (serial != nullptr ? serial : "(null)") + ")");
    if (serial == nullptr || callback == nullptr || id == nullptr)
        return kInvalidParameters;
    std::lock_guard<std::mutex> lock(Sw().m);
    const std::vector<std::string>& devices = Sw().devices;
    if (std::find(devices.begin(), devices.end(), std::string(serial).substr(0, 10)) == devices.end())
        return kCreateDeviceFailure;
    for (int slot = 0; slot < 32; ++slot) {
        if (Sw().started[slot].empty()) {
            Sw().started[slot] = serial;
            *id = static_cast<DWORD>(slot + 1);
            return 0;
        }
    }
    return kCreateDeviceFailure;
}

SW_EXPORT ENGINE_RESULT devfunc030(DWORD id) {
    const ENGINE_RESULT code = Device("devfunc030", id);
    if (code == 0) {
        std::lock_guard<std::mutex> lock(Sw().m);
        Sw().started[id - 1].clear();
    }
    return code;
}

// Control, for the tests.

SW_EXPORT void SwStandIn_AddDevice(const char* serial) {
    std::lock_guard<std::mutex> lock(Sw().m);
    Sw().devices.emplace_back(std::string(serial).substr(0, 10));
}

SW_EXPORT void SwStandIn_Reset() {
    std::lock_guard<std::mutex> lock(Sw().m);
    Sw().devices.clear();
    for (std::string& slot : Sw().started)
        slot.clear();
    Sw().calls.clear();
}

// The calls so far, one per line; answers the length of the whole text.
SW_EXPORT size_t SwStandIn_Calls(char* buffer, size_t size) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(Sw().m);
        for (const std::string& call : Sw().calls)
            text += call + "\n";
    }
    if (buffer != nullptr && size > 0) {
        const size_t copied = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return text.size();
}
