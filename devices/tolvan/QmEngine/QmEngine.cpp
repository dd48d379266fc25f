// The Q:Mark engine libQmEngine.so as far as this system has it: the entries the front library
// binds, answering as an engine with no Q:Mark scanner attached. Nothing is ever listed, no device
// can be started, and every per-device entry answers 266 for an id outside 1-32, else 267.

#include "EngineEntries.h"

#include <atomic>
#include <cstring>

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr ENGINE_RESULT kCreateDeviceFailure = 257;
constexpr ENGINE_RESULT kInvalidDeviceId = 266;
constexpr ENGINE_RESULT kInvalidDeviceObject = 267;
constexpr ENGINE_RESULT kInvalidParameters = 268;

constexpr const char* kVersion = "Q:Mark Driver Ver. 1.2.5 XPlatform";

struct ErrorText {
    ENGINE_RESULT code;
    const char* text;
};
const ErrorText kErrorTexts[] = {
    {0, "API Error: None"},
    {kCreateDeviceFailure, "API Error: Create Device Failure"},
    {kInvalidDeviceId, "API Error: Invalid Device ID"},
    {kInvalidDeviceObject, "API Error: Invalid Device Object"},
    {kInvalidParameters, "API Error: Invalid Parameters"},
};

std::atomic<bool> g_ApplicationExists{false};
std::atomic<LOGCALLBACKPTR> g_LogCallback{nullptr};

ENGINE_RESULT NoDevice(DWORD id) { return id < 1 || id > 32 ? kInvalidDeviceId : kInvalidDeviceObject; }

ENGINE_RESULT CopyText(const char* text, char* buffer, int length) {
    if (buffer == nullptr || length <= 0)
        return kInvalidParameters;
    const size_t copied = std::min(std::strlen(text), static_cast<size_t>(length - 1));
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return 0;
}

} // namespace

QM_EXPORT ENGINE_RESULT devfunc101(void*) {
    g_ApplicationExists = true;
    return 1;
}

QM_EXPORT ENGINE_RESULT devfunc102(void*) {
    g_ApplicationExists = false;
    return 1;
}

QM_EXPORT void devfunc090(LOGCALLBACKPTR callback) { g_LogCallback = callback; }

QM_EXPORT ENGINE_RESULT devfunc001(char* buffer, int length) { return CopyText(kVersion, buffer, length); }

QM_EXPORT ENGINE_RESULT devfunc100(unsigned long code, char* buffer, int length) {
    for (const ErrorText& row : kErrorTexts) {
        if (row.code == code)
            return CopyText(row.text, buffer, length);
    }
    return kInvalidParameters;
}

QM_EXPORT ENGINE_RESULT devfunc071(SKAPI_USB_DEVICE* devices, unsigned int capacity, unsigned int* count) {
    if (devices == nullptr || count == nullptr || capacity < 1 || capacity > 32)
        return kInvalidParameters;
    *count = 0;
    return 0;
}

QM_EXPORT ENGINE_RESULT devfunc029(char* serial, SKAPI_USER_CALLBACK_FUNCT callback, DWORD* id) {
    if (serial == nullptr || callback == nullptr || id == nullptr)
        return kInvalidParameters;
    return kCreateDeviceFailure;
}

QM_EXPORT ENGINE_RESULT f929(DWORD id, DWORD*) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f930(DWORD id, DWORD, LPVOID) { return NoDevice(id); }
// 0 reloads every device's configuration: there is none.
QM_EXPORT ENGINE_RESULT f9100(DWORD device) { return device == 0 ? 0 : NoDevice(device); }

// The per-device entries.
QM_EXPORT ENGINE_RESULT devfunc010(DWORD id, DWORD*) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc011(DWORD id, char*, int) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc003(DWORD id, char*, int) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc012(DWORD id, char*, int) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc020(DWORD id, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc025(DWORD id, DeviceParameters) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc026(DWORD id, DeviceParameters *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc027(DWORD id, DWORD *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc028(DWORD id, char*, int) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc030(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc031(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc032(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc033(DWORD id, BOOL *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc034(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc035(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc036(DWORD id, UARG) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc037(DWORD id, DWORD, UARG) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc038(DWORD id, DWORD, DWORD *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc039(DWORD id, char*, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc040(DWORD id, BYTE *, char*, DWORD, INT, INT) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc041(DWORD id, DWORD, SKAPI_FONT *, char*, DWORD, char*, DWORD, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc044(DWORD id, INT, INT, BOOL) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc053(DWORD id, DWORD, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc058(DWORD id, INT, DWORD, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc059(DWORD id, INT, DWORD, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc060(DWORD id, DWORD, char*, char*, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc061(DWORD id, INT, INT, INT, INT) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc062(DWORD id, INT, INT, INT, INT *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc063(DWORD id, DWORD, DWORD *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc064(DWORD id, DWORD, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc065(DWORD id, BOOL *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc066(DWORD id, DWORD, DWORD *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc067(DWORD id, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc068(DWORD id, INT, INT, INT, INT *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc069(DWORD id, DWORD *) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT devfunc070(DWORD id, char*, int) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f1(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f19(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f2(DWORD id, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f3(DWORD id, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f4(DWORD id, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f5(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f6(DWORD id, DWORD, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f7(DWORD id, DWORD, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f8(DWORD id, DWORD, uint64_t, uint64_t, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f9(DWORD id, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f10(DWORD id, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f36(DWORD id, char*, UARG) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f12(DWORD id, DWORD, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f13(DWORD id, DWORD, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f14(DWORD id, DWORD, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f15(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f16(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f17(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f18(DWORD id, int, int*, unsigned int*, int*) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f51(DWORD id, DWORD, LPVOID, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f951(DWORD id, UARG, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f22(DWORD id, uint64_t, DWORD, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f23(DWORD id, DWORD, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f24(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f25(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f26(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f27(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f28(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f31(DWORD id, DWORD, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f37(DWORD id, LPVOID, DWORD, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f38(DWORD id, uint64_t) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f39(DWORD id, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f40(DWORD id, uint64_t, uint64_t) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f41(DWORD id, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f42(DWORD id, uint64_t) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f44(DWORD id, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f45(DWORD id, uint64_t, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f49(DWORD id, char*) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f50(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f52(DWORD id, LPVOID, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f53(DWORD id, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f86(DWORD id, DWORD, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f87(DWORD id, LPVOID, UARG, UARG) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f88(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f104(DWORD id) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f105(DWORD id, DWORD, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f106(DWORD id, DWORD, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f107(DWORD id, DWORD, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f108(DWORD id, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f109(DWORD id, UARG, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f110(DWORD id, LPVOID, DWORD, uint64_t) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f111(DWORD id, DWORD, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f112(DWORD id, LPVOID, DWORD, LPVOID, LPVOID) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f113(DWORD id, LPVOID, DWORD) { return NoDevice(id); }
QM_EXPORT ENGINE_RESULT f939(DWORD id, LPVOID, UARG) { return NoDevice(id); }
