// The driver layer's flat interface: connection slots, the library-wide last error, the
// environment and the traced forwarding of every call to its connection's device.

#include "Lq2DllApp.h"
#include "Lq2Device.h"

#include "BrmFile.h"
#include "CheckedFile.h"
#include "BrmLog.h"
#include "Clock.h"
#include "DibVRK.h"
#include "Lq220Transport.h"
#include "MechFile.h"
#include "UsbBackend.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#define LQ2_EXPORT extern "C" __attribute__((visibility("default")))

using brm::CLog;
using brm::DoLog;

namespace {
// Calls into the driver layer run one at a time: the slots, the last error, the environment and
// the devices are the library's, whichever thread calls. Held for the whole call (a nested export
// or a kind-0 event function calling back in takes it again on the same thread).
std::recursive_mutex g_calls;
} // namespace

CLq2DllApp theApp;

CLq2DllApp::CLq2DllApp() { ComLQ220Prepare(); }

// The connections still open end first, then the USB context they were opened in.
CLq2DllApp::~CLq2DllApp() {
    CLq2DllApp::ExitInstance();
    brm::EndUsbBackend();
}

namespace {

char g_release[32] = "Rev 2.2.2.2";
// The largest firmware file read.
constexpr uint64_t kFirmwareFileLimit = 16u << 20;
constexpr unsigned kTrace = CLog::kLevelInterface;

int Ptr(const void* p) { return int(uint32_t(reinterpret_cast<uintptr_t>(p))); }

// A bitmap as a trace shows it: its address, as the formatter writes a "0x%X" field.
std::string Address(const void* p) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "0x%x", unsigned(Ptr(p)));
    return shown;
}

// A text argument as a trace shows it: up to its first zero byte and at most `limit` bytes.
std::string Shown(const void* text, size_t limit) {
    if (text == nullptr)
        return "<NULL>";
    const char* t = static_cast<const char*>(text);
    return std::string(t, strnlen(t, limit));
}

// Steps 2 to 4 of every indexed call: the device, or null with the last error set.
Lq2Device* Slot(int index) {
    theApp.lastError = -1;
    if (unsigned(index) - 1 >= 32) {
        theApp.lastError = -2;
        return nullptr;
    }
    Lq2Device* device = theApp.slots[index - 1];
    if (device == nullptr)
        theApp.lastError = -5;
    return device;
}

template <typename R>
R Succeeded(R result) {
    if (result)
        theApp.lastError = 0;
    return result;
}

// Nothing thrown inside crosses an export: the failure answers 0 (null) with last error -1.
template <typename Body>
auto Guarded(Body body) noexcept -> decltype(body()) {
    std::unique_lock<std::recursive_mutex> one(g_calls, std::defer_lock);
    try {
        one.lock();
        return body();
    } catch (...) {
        theApp.lastError = -1;
        DoLog.LogString(100, "ERROR: driver-layer call failed\n");
        return decltype(body())();
    }
}

// The common pattern: entry line, checks, the device operation, exit line "OUT <name>=%d".
template <typename Op>
int Common(int index, const char* outLine, Op op) {
    int result = 0;
    if (Lq2Device* device = Slot(index))
        result = Succeeded(op(*device));
    DoLog.Logf(kTrace, outLine, result);
    return result;
}

// A length, count or size the caller gave below zero (an unsigned one beyond the int range): the
// call fails with last error -1 and a line naming it, before anything is read or written.
bool Refused(const char* call, const char* what, long long value) {
    if (value >= 0 && value <= INT32_MAX)
        return false;
    char line[160];
    std::snprintf(line, sizeof line, "ERROR: %s refused: %s %lld\n", call, what, value);
    DoLog.LogString(100, line);
    return true;
}

template <typename Op>
auto CommonPtr(int index, const char* outLine, Op op) -> decltype(op(std::declval<Lq2Device&>())) {
    decltype(op(std::declval<Lq2Device&>())) result = nullptr;
    if (Lq2Device* device = Slot(index))
        result = Succeeded(op(*device));
    DoLog.Logf(kTrace, outLine);
    return result;
}

} // namespace

#define IN(...) DoLog.Logf(kTrace, __VA_ARGS__)

LQ2_EXPORT char* LQ2GetDllRelease() {
    return Guarded([] {
        // Written only when a caller changed it: two threads reading the text see it whole.
        if (std::strcmp(g_release, "Rev 2.2.2.2") != 0)
            std::strcpy(g_release, "Rev 2.2.2.2");
        return g_release;
    });
}

LQ2_EXPORT int LQ2GetLastError() {
    return Guarded([] { return theApp.lastError; });
}

int CLq2DllApp::InitInstance() {
    EmptySlots();
    ComLQ220Init();
    ComInit();
    DoLog.RdLogLevelFromFile("Lq2ExtendedSetup.ini", "LOG");
    DoLog.Logf(kTrace, "START Lq2Dll - Release: %s\n", LQ2GetDllRelease());
    brm::env.LoadFile("./LQ2Descriptors.ini", "DEFAULT");
    return 1;
}

int CLq2DllApp::ExitInstance() {
    EmptySlots();
    return 0;
}

void CLq2DllApp::EmptySlots() {
    for (Lq2Device*& device : slots) {
        delete device;
        device = nullptr;
    }
}

LQ2_EXPORT int LQ2SetEnv(const char* file, const char* section) {
    return Guarded([&] {
        const int loaded = brm::env.LoadFile(file != nullptr ? file : "./LQ2Descriptors.ini",
                                             section != nullptr ? section : "DEFAULT");
        fileWriteAllowed = brm::env.GetInt("FILE_WRITE_ALLOWED", 1) != 0 ? 1 : 0;
        theApp.lastError = loaded ? 0 : -1;
        DoLog.Logf(kTrace, "OUT LQ2SetEnv=%d\n", loaded);
        return loaded;
    });
}

LQ2_EXPORT int LQ2SetEnvMem(const char* text, const char* section, const char* file) {
    return Guarded([&] {
        fileWriteAllowed = 0;
        const int loaded = brm::env.LoadMem(text != nullptr ? text : "", section != nullptr ? section : "", file);
        if (file != nullptr && *file != '\0')
            brm::env.SaveFile(file);
        return loaded;
    });
}

LQ2_EXPORT int LQ2OpenConnection(int mode, int clientValue, unsigned reserved) {
    return Guarded([&] {
        IN("IN LQ2OpenConnection(%d, %d, 0x%X)\n", mode, clientValue, int(reserved));
        theApp.lastError = -3;
        int result = 0;
        for (int i = 0; i < 32; ++i) {
            if (theApp.slots[i] != nullptr)
                continue;
            auto* device = new (std::nothrow) Lq2Device;
            if (device == nullptr) {
                theApp.lastError = -1;
                break;
            }
            theApp.slots[i] = device;
            if (mode == 1 || mode == 2) {
                device->StartPollingDevice(unsigned(mode), unsigned(clientValue), reserved);
                theApp.lastError = 0;
                result = i + 1;
            } else if (device->Connect() != 0) {
                theApp.lastError = 0;
                result = i + 1;
            } else {
                delete device;
                theApp.slots[i] = nullptr;
                theApp.lastError = -4;
            }
            break;
        }
        DoLog.Logf(kTrace, "OUT LQ2OpenConnection=%d\n", result);
        return result;
    });
}

LQ2_EXPORT int LQ2CloseConnection(int index) {
    return Guarded([&] {
        IN("IN LQ2CloseConnection(%d)\n", index);
        return Common(index, "OUT LQ2CloseConnection=%d\n", [&](Lq2Device& d) {
            d.EndPollingDevice();
            delete &d;
            theApp.slots[index - 1] = nullptr;
            return 1;
        });
    });
}

LQ2_EXPORT int LQ2InitDeviceFromMem(int index, const char* text, const char* section, const char* file) {
    return Guarded([&] {
        const char* t = text != nullptr ? text : "";
        const char* s = section != nullptr ? section : "";
        if (DoLog.IsLogging(kTrace))
            DoLog.Logf(kTrace, "IN LQ2InitDeviceFromMem( %d chars, section %s, file %s)\n", int(std::strlen(t)),
                       *s != '\0' ? s : "<NULL>", file != nullptr && *file != '\0' ? file : "<NULL>");
        int result = 0;
        if (Lq2Device* device = Slot(index)) {
            brm::CIniMem ini;
            ini.LoadMem(t, s, file);
            result = device->SetConfigFromIniMem(ini);
            if (file != nullptr && *file != '\0')
                ini.SaveFile(file);
            theApp.lastError = result ? 0 : -5;
        }
        DoLog.Logf(kTrace, "OUT LQ2InitDeviceFromMem=%d\n", result);
        return result;
    });
}

LQ2_EXPORT int LQ2InitDeviceFromFile(int index, const char* file, const char* section) {
    return Guarded([&] {
        const char* f = file != nullptr ? file : "";
        const char* s = section != nullptr ? section : "";
        if (DoLog.IsLogging(kTrace))
            DoLog.Logf(kTrace, "IN LQ2InitDeviceFromFile(%d, %s, %s)\n", index, f, s);
        // A file that does not open reads as an empty text. One that is there but is not read (not a
        // regular file, or larger than any ini) fails the call: its settings never reach the device
        // and the write-back would replace what it holds.
        std::string text;
        int result = 0;
        if (brm::ReadRegularFile(f, brm::kTextFileLimit, text) == brm::FileState::Refused) {
            theApp.lastError = -1;
        } else {
            text = text.c_str(); // up to its first zero byte
            result = LQ2InitDeviceFromMem(index, text.c_str(), s, file);
        }
        DoLog.Logf(kTrace, "OUT LQ2InitDeviceFromFile=%d\n", result);
        return result;
    });
}

LQ2_EXPORT int LQ2GetStatus(int index, unsigned* status, unsigned* errors) {
    return Guarded([&] {
        if (status != nullptr)
            *status = 0;
        if (errors != nullptr)
            *errors = 0;
        Lq2Device* device = Slot(index);
        if (device == nullptr)
            return 0;
        unsigned s = 0, e = 0;
        device->GetStatus(&s, &e);
        if (status != nullptr)
            *status = s;
        if (errors != nullptr)
            *errors = e;
        theApp.lastError = 0;
        return 1;
    });
}

LQ2_EXPORT int LQ2GetInfo(int index, char* buffer, unsigned length) {
    return Guarded([&] {
        IN("IN LQ2GetInfo(%d, 0x%X, %d)\n", index, Ptr(buffer), int(length));
        return Common(index, "OUT LQ2GetInfo=%d\n", [&](Lq2Device& d) {
            if (buffer == nullptr || Refused("LQ2GetInfo", "length", length))
                return 0;
            std::memset(buffer, 0, length);
            return d.IdentifyScanner(buffer, length);
        });
    });
}

// Exports that follow the common pattern with one device call.
#define LQ2_STRIP(...) __VA_ARGS__
#define LQ2_SIMPLE(name, params, inFormat, inArgs, call)                                                         \
    LQ2_EXPORT int name params {                                                                                 \
        return Guarded([&] {                                                                                     \
            DoLog.Logf(kTrace, LQ2_STRIP inFormat LQ2_STRIP inArgs);                                             \
            return Common(index, "OUT " #name "=%d\n", [&](Lq2Device& d) { return d.call; });                    \
        });                                                                                                      \
    }

LQ2_SIMPLE(LQ2EnableScan, (int index), ("IN LQ2EnableScan(%d)\n"), (, index), EnableScan(1))
LQ2_SIMPLE(LQ2DisableScan, (int index), ("IN LQ2DisableScan(%d)\n"), (, index), EnableScan(0))
LQ2_SIMPLE(LQ2EnableEarlyScan, (int index), ("IN LQ2EnableEarlyScan(%d)\n"), (, index), EnableEarlyScan())
LQ2_SIMPLE(LQ2EnablePartialScan, (int index, int value), ("IN LQ2EnablePartialScan(%d, 0x%X)\n"), (, index, value),
           EnablePartialScan(1, unsigned(value)))
LQ2_SIMPLE(LQ2SetDestinationPocket, (int index, int pocket), ("IN LQ2SetDestinationPocket(%d, %d)\n"),
           (, index, pocket), SetDestinationPocket(unsigned(pocket)))
LQ2_SIMPLE(LQ2SetDestinationPocketEx, (int index, int pocket, unsigned char extra),
           ("IN LQ2SetDestinationPocketEx(%d, %d, %d)\n"), (, index, pocket, int(extra)),
           SetDestinationPocket(unsigned(pocket), extra))
LQ2_SIMPLE(LQ2ReadNewImage, (int index, int a, int b, int c, int e, int f, int g, int h, int k),
           ("IN LQ2ReadNewImage(%d, %d, %d, %d, %d, %d, %d, %d, %d)\n"), (, index, a, b, c, e, f, g, h, k),
           ReadNewImage(unsigned(a), unsigned(b), unsigned(c), unsigned(e), f, g, h, k))
LQ2_SIMPLE(LQ2EjectDocument, (int index, int pocket), ("IN LQ2EjectDocument(%d, 0x%X)\n"), (, index, pocket),
           EjectDocument(unsigned(pocket)))
LQ2_SIMPLE(LQ2ClearPowerOnFlag, (int index), ("IN LQ2ClearPowerOnFlag(%d)\n"), (, index), ClearPowerOnFlag())
LQ2_SIMPLE(LQ2ClearErrors, (int index, int value), ("IN LQ2ClearErrors(%d, %d )\n"), (, index, value),
           ClearErrors())
LQ2_SIMPLE(LQ2SetEventFunction, (int index, int kind, LQ2EventFunction function),
           ("IN LQ2SetEventFunction(%d, %d, 0x%X)\n"), (, index, kind, Ptr(reinterpret_cast<void*>(function))),
           SetEventFunction(unsigned(kind), function))
LQ2_SIMPLE(LQ2GetOperatingMode, (int index, unsigned* mode), ("IN LQ2GetOperatingMode(%d)\n"), (, index),
           GetOperatingMode(mode))
LQ2_SIMPLE(LQ2MaintenanceMode, (int index, int on), ("IN LQ2MaintenanceMode(%d, 0x%X)\n"), (, index, on),
           MaintenanceMode(unsigned(on)))
LQ2_SIMPLE(LQ2SetConfig_MicrGain, (int index, int a, int b), ("IN LQ2SetConfig_MicrGain(%d, %d, %d)\n"),
           (, index, a, b), SetConfig_MicrGain(unsigned(a), unsigned(b)))
LQ2_SIMPLE(LQ2SetConfig_MicrAgc, (int index, int a, int b), ("IN LQ2SetConfig_MicrAgc(%d, %d, %d)\n"),
           (, index, a, b), SetConfig_MicrAgc(unsigned(a), unsigned(b)))
LQ2_SIMPLE(LQ2SetConfig_ScanMode, (int index, int mode), ("IN LQ2SetConfig_ScanMode(%d, %d)\n"), (, index, mode),
           SetConfig_ScanMode(unsigned(mode)))
#undef LQ2_SIMPLE
#undef LQ2_STRIP

LQ2_EXPORT int LQ2GetCfgData(int index, int kind, unsigned char* buffer, int length) {
    return Guarded([&] {
        IN("IN LQ2GetCfgData(%d, %d, 0x%X, %d)\n", index, kind, Ptr(buffer), length);
        return Common(index, "OUT LQ2GetCfgData=%d\n", [&](Lq2Device& d) {
            return Refused("LQ2GetCfgData", "length", length) ? 0 : d.GetCfgData(unsigned(kind), buffer, unsigned(length));
        });
    });
}

LQ2_EXPORT int LQ2SetCfgData(int index, int kind, unsigned char* data, int length) {
    return Guarded([&] {
        IN("IN LQ2SetCfgData(%d, %d, 0x%X, %d)\n", index, kind, Ptr(data), length);
        return Common(index, "OUT LQ2SetCfgData=%d\n", [&](Lq2Device& d) {
            return Refused("LQ2SetCfgData", "length", length) ? 0 : d.SetCfgData(unsigned(kind), data, unsigned(length));
        });
    });
}

LQ2_EXPORT int LQ2Rs232Tx(int index, unsigned char* data, int length, int value) {
    return Guarded([&] {
        IN("IN LQ2Rs232Tx(%d, 0x%X, %d, %d, 0x%X)\n", index, Ptr(data), length, value, 0);
        return Common(index, "OUT LQ2Rs232Tx=%d\n", [&](Lq2Device& d) {
            return Refused("LQ2Rs232Tx", "length", length) ? 0 : d.ScannerRs232Send(data, unsigned(length));
        });
    });
}

LQ2_EXPORT int LQ2SetMechConfig(int index, unsigned char* file, int flag) {
    return Guarded([&] {
        if (DoLog.IsLogging(kTrace))
            DoLog.Logf(kTrace, "IN LQ2SetMechConfig(%d, %s, %d)\n", index, Shown(file, 999).c_str(), flag);
        return Common(index, "OUT LQ2SetMechConfig=%d\n", [&](Lq2Device& d) { return d.SetMechConfig(file, flag); });
    });
}

LQ2_EXPORT int LQ2GetMechConfig(int index, unsigned char* file, int flag) {
    return Guarded([&] {
        if (DoLog.IsLogging(kTrace))
            DoLog.Logf(kTrace, "IN LQ2GetMechConfig(%d, %s, %d)\n", index, Shown(file, 999).c_str(), flag);
        return Common(index, "OUT LQ2GetMechConfig=%d\n", [&](Lq2Device& d) { return d.GetMechConfig(file, flag); });
    });
}

LQ2_EXPORT unsigned char* LQ2GetFrontImageDIBPtr(int index) {
    return Guarded([&] {
        IN("IN LQ2GetFrontImageDIBPtr(%d)\n", index);
        return CommonPtr(index, "OUT LQ2GetFrontImageDIBPtr=IMAGE POINTER\n",
                         [](Lq2Device& d) { return d.GetFrontDIBPtr(); });
    });
}

LQ2_EXPORT unsigned char* LQ2GetRearImageDIBPtr(int index) {
    return Guarded([&] {
        IN("IN LQ2GetRearImageDIBPtr(%d)\n", index);
        return CommonPtr(index, "OUT LQ2GetRearImageDIBPtr=ImagePtr\n", [](Lq2Device& d) { return d.GetRearDIBPtr(); });
    });
}

LQ2_EXPORT int LQ2SelectImageTypeToRead(int index, int value) {
    return Guarded([&] {
        IN("IN LQ2SelectImageTypeToRead(%d, %d)\n", index, value);
        return Common(index, "OUT SelectImageTypeToRead= %d\n",
                      [&](Lq2Device& d) { return d.SelectImageTypeToRead(value); });
    });
}

LQ2_EXPORT void* LQ2GetMicrPtr(int index) {
    return Guarded([&] {
        IN("IN LQ2GetMICRPtr(%d)\n", index);
        return CommonPtr(index, "OUT LQ2GetMicrPtr=MicrPtr\n", [](Lq2Device& d) { return d.GetMicrPtr(); });
    });
}

LQ2_EXPORT char* LQ2GetMicrCodelinePtr(int index) {
    return Guarded([&] {
        IN("IN LQ2GetMicrCodelinePtr(%d)\n", index);
        char* result = nullptr;
        if (Lq2Device* device = Slot(index))
            result = Succeeded(device->GetCodelinePtr());
        // The text overload takes no "%X" field: the code line itself is never read.
        DoLog.Logf(kTrace, "OUT LQ2GetMicrCodelinePtr=0x%X\n", static_cast<const char*>(result));
        return result;
    });
}

LQ2_EXPORT int LQ2SelectMicrAlternateCh(int index, int channel) {
    return Guarded([&] {
        IN("IN LQ2SelectMicrAlternateCh(%d, %d)\n", index, channel);
        return Common(index, "OUT LQ2SelectMicrAlternateCh=%d\n", [&](Lq2Device& d) {
            d.SelectAlternateMicr(unsigned(channel));
            return 1;
        });
    });
}

LQ2_EXPORT int LQ2UpdateFirmw(int index, const char* file) {
    return Guarded([&] {
        if (DoLog.IsLogging(kTrace))
            DoLog.Logf(kTrace, "IN LQ2UpdateFirmw(%d, %s)\n", index, file);
        theApp.lastError = -1;
        int result = 0;
        bool occupied = false;
        for (Lq2Device* d : theApp.slots)
            occupied = occupied || d != nullptr;
        // Only a regular file of a firmware's size is read: a pipe or a device never answers.
        std::string data;
        if (brm::ReadRegularFile(file, kFirmwareFileLimit, data) != brm::FileState::Opened) {
            theApp.lastError = 2;
        } else if (occupied) {
            // Its own device would close the one USB device an open connection uses.
            DoLog.Logf(kTrace, "ERROR: LQ2UpdateFirmw refused while a connection is open\n");
        } else {
            auto* device = new (std::nothrow) Lq2Device;
            if (device == nullptr) {
                theApp.lastError = 8;
            } else {
                auto* bytes = reinterpret_cast<unsigned char*>(data.data());
                result = device->WriteFw(bytes, unsigned(data.size()));
                if (result == 0) {
                    brm::SleepMs(4000);
                    result = device->WriteFw(bytes, unsigned(data.size()));
                }
                delete device;
                if (result != 0)
                    theApp.lastError = 0;
            }
        }
        DoLog.Logf(kTrace, "OUT LQ2UpdateFirmw=%d\n", result);
        return result;
    });
}

LQ2_EXPORT int LQ2SetBmpToPrintEX(int index, unsigned char* bits, int width, int height, int x, int y,
                                  unsigned flags) {
    return Guarded([&] {
        if (DoLog.IsLogging(kTrace))
            DoLog.Logf(kTrace, "IN LQ2SetBmpToPrintEX(%d, %s, %d, %d, %d, %d, 0x%X)\n", index,
                       Address(bits).c_str(), width, height, x, y, int(flags));
        return Common(index, "OUT LQ2SetBmpToPrint=%d\n", [&](Lq2Device& d) {
            if (Refused("LQ2SetBmpToPrintEX", "width", width) || Refused("LQ2SetBmpToPrintEX", "height", height))
                return 0;
            return d.SetBmpToPrint(bits, unsigned(width), unsigned(height), unsigned(x), unsigned(y), flags);
        });
    });
}

LQ2_EXPORT int LQ2SetBmpToPrint(int index, unsigned char* bits, int width, int height, int position, int flags) {
    DoLog.Logf(kTrace, "Route LQ2SetBmpToPrint to LQ2SetBmpToPrintEX");
    return LQ2SetBmpToPrintEX(index, bits, width, height, position, position, unsigned(flags));
}

LQ2_EXPORT int LQ2StringToPrintEX(int index, unsigned char* text, int length, int x, int y, unsigned flags) {
    return Guarded([&] {
        if (DoLog.IsLogging(kTrace))
            DoLog.Logf(kTrace, "IN LQ2StringToPrintEX(%d, %s, %d, %d, %d, 0x%X)\n", index,
                       Shown(text, std::min<size_t>(size_t(std::max(length, 0)), 199)).c_str(), length, x, y,
                       int(flags));
        return Common(index, "OUT LQ2StringToPrintEX=%d\n", [&](Lq2Device& d) {
            if (Refused("LQ2StringToPrintEX", "length", length))
                return 0;
            return d.StringToPrint(text, unsigned(length), unsigned(x), unsigned(y), flags);
        });
    });
}

LQ2_EXPORT int LQ2StringToPrint(int index, unsigned char* text, int length, int position, unsigned flags) {
    DoLog.Logf(kTrace, "Route LQ2StringToPrint to LQ2StringToPrintEX");
    return LQ2StringToPrintEX(index, text, length, position, position, flags);
}

LQ2_EXPORT int LQ2StringToPrintEx2(int index, unsigned char extra, unsigned char* text, int length, int x, int y,
                                   unsigned flags) {
    return Guarded([&] {
        if (DoLog.IsLogging(kTrace))
            DoLog.Logf(kTrace, "IN LQ2StringToPrintEX2(%d, %s, %d, %d, %d, 0x%X)\n", index,
                       Shown(text, std::min<size_t>(size_t(std::max(length, 0)), 199)).c_str(), length, x, y,
                       int(flags));
        return Common(index, "OUT LQ2StringToPrintEX=%d\n", [&](Lq2Device& d) {
            if (Refused("LQ2StringToPrintEx2", "length", length))
                return 0;
            return d.StringToPrint(extra, text, unsigned(length), unsigned(x), unsigned(y), flags);
        });
    });
}

LQ2_EXPORT int LQ2SendPrinterData(int index, unsigned char* text, unsigned char* fontName, int fontSize, int a,
                                  int b, int textX, int textY, unsigned char* dib, int bitmapX, int bitmapY,
                                  int last) {
    return Guarded([&] {
        if (DoLog.IsLogging(kTrace)) {
            // The bitmap shows as its address: its bytes are no text.
            std::string line = "IN LQ2SendPrinterData(" + std::to_string(index) + ", ";
            if (text != nullptr)
                line += Shown(text, 199);
            line += ", ";
            if (fontName != nullptr)
                line += Shown(fontName, 199);
            for (int v : {fontSize, a, b, textX})
                line += ", " + std::to_string(v);
            line += ", " + Address(dib);
            for (int v : {bitmapX, bitmapY, last})
                line += ", " + std::to_string(v);
            DoLog.LogString(kTrace, line.c_str());
        }
        return Common(index, "OUT LQ2SendPrinterData=%d\n", [&](Lq2Device& d) {
            unsigned char empty[1] = {0};
            int result = d.StringToPrint(empty, 0, 0, 0, 1);
            if (result != 0 && dib != nullptr) {
                brm::CDibVRK view;
                view.AtachExternalDIB(dib);
                result = d.SetBmpToPrint(view.FindBits(), unsigned(view.Width()), unsigned(view.Height()),
                                         unsigned(bitmapX), unsigned(bitmapY), 0);
                view.AtachExternalDIB(nullptr);
            }
            if (result != 0)
                d.SetFont_StringToPrint(fontName, unsigned(fontSize), a, b);
            if (result != 0 && text != nullptr && *text != 0)
                result = d.StringToPrint(text, unsigned(std::strlen(reinterpret_cast<char*>(text))), unsigned(textX),
                                         unsigned(textY), 0);
            return result;
        });
    });
}

LQ2_EXPORT int LQ2Rs232Rx(int index, unsigned char* buffer, int capacity, int* received, int value) {
    return Guarded([&] {
        IN("IN LQ2Rs232Rx(%d, 0x%X, %d, 0x%X, 0x%X)\n", index, Ptr(buffer), capacity, Ptr(received), value);
        return Common(index, "OUT LQ2Rs232Rx=%d\n", [&](Lq2Device& d) {
            if (received != nullptr)
                *received = 0;
            if (Refused("LQ2Rs232Rx", "capacity", capacity))
                return 0;
            unsigned count = unsigned(capacity);
            const int result = d.ScannerRs232Received(buffer, &count);
            if (result != 0 && received != nullptr)
                *received = int(count);
            return result;
        });
    });
}

LQ2_EXPORT int LQ2SetDocEventFunction(int index, int kind, LQ2DocEventFunction function) {
    return Guarded([&] {
        IN("IN LQ2SetDocEventFunction(%d, %d, 0x%X)\n", index, kind, Ptr(reinterpret_cast<void*>(function)));
        return Common(index, "OUT LQ2SetEventFunction=%d\n",
                      [&](Lq2Device& d) { return d.SetEventFunction(unsigned(kind), function); });
    });
}

LQ2_EXPORT int LQ2SelfCalib(int index, int value) {
    return Guarded([&] {
        IN("IN SelfCalib(%d, %d)\n", index, value);
        return Common(index, "OUT SelfCalib=%d\n", [&](Lq2Device& d) { return d.SelfCalib(unsigned(value)); });
    });
}

LQ2_EXPORT int LQ2Frank(int index, unsigned short value, unsigned short, unsigned short) {
    return Guarded([&] {
        IN("IN LQ2Frank(%d, %d)\n", index, int(value));
        // A device without a model answers -1, a failure (last error -5).
        int result = 0;
        if (Lq2Device* device = Slot(index)) {
            result = device->Frank(value);
            theApp.lastError = result == -1 ? -5 : result != 0 ? 0 : -1;
        }
        DoLog.Logf(kTrace, "OUT LQ2Frank=%d\n", result);
        return result;
    });
}

LQ2_EXPORT int LQ2GetDescriptorData(int index, int kind, unsigned char* buffer, int capacity, unsigned* length) {
    return Guarded([&] {
        Lq2Device* device = Slot(index);
        if (device == nullptr || Refused("LQ2GetDescriptorData", "capacity", capacity))
            return 0;
        return Succeeded(device->GetDescriptorData(unsigned(kind), buffer, unsigned(capacity), length));
    });
}

LQ2_EXPORT int LQ2GetDiagnosticInfo(int index, char* buffer, int size) {
    return Guarded([&] {
        if (unsigned(index) - 1 >= 32 || buffer == nullptr || size == 0 || Refused("LQ2GetDiagnosticInfo", "size", size))
            return 0;
        buffer[0] = '\0';
        return theApp.slots[index - 1] != nullptr ? 1 : 0;
    });
}

LQ2_EXPORT int LQ2SaveImageBmp(int index, const char* front, const char* rear, int reset) {
    return Guarded([&] {
        if (unsigned(index) - 1 >= 32 || theApp.slots[index - 1] == nullptr)
            return 0;
        Lq2Device* device = theApp.slots[index - 1];
        int ok = 1;
        if (reset != 0)
            device->ResetImageAcq();
        for (int side = 0; side < 2; ++side) {
            const char* name = side == 0 ? front : rear;
            if (name == nullptr || *name == '\0')
                continue;
            unsigned char* dib = side == 0 ? LQ2GetFrontImageDIBPtr(index) : LQ2GetRearImageDIBPtr(index);
            // No image: a file already under the name keeps its bytes.
            if (dib == nullptr) {
                ok = 0;
                continue;
            }
            brm::CFile file;
            const int opened = file.Open(name, brm::CFile::modeCreate | brm::CFile::modeWrite |
                                                   brm::CFile::typeBinary | brm::CFile::modeOwnerOnly);
            ok = ok && opened;
            if (!opened)
                continue;
            brm::CDibVRK view;
            view.AtachExternalDIB(dib);
            const int written = view.SaveBMP(file);
            view.AtachExternalDIB(nullptr);
            file.Close();
            if (!written)
                std::remove(name); // no half-written image is left
            ok = ok && written;
        }
        DoLog.Logf(kTrace, "OUT LQ2SaveImageBmp\n");
        return ok;
    });
}

LQ2_EXPORT int LqUnitTest() { return 1; }

LQ2_EXPORT int LQ2DiagStart() { return 0; }
