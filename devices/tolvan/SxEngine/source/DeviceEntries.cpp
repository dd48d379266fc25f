// The entries for the operations of one connected scanner: limits, sorter and device parameters,
// per-document queries, printer, serial port, counters, features, endorsement, IQA and franking.
// Each checks its arguments, the device id, the device object and the state, in its own order, then
// runs one operation. Operations that the device object does not offer yet answer 270.

#include "DrawPlace.h"
#include "EntrySupport.h"
#include "MainThreadEvents.h"
#include "SorterDevice.h"
#include "StatusData.h"
#include "TolvanFiles.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>

using namespace SXEngine;
using namespace SXEngine::entries;

namespace {

unsigned int Ptr(const void* p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }

// A bitmap path opens for reading: a pipe or a device in the file's place does not.
bool BitmapOpens(const char* path) {
    const int fd = tolvan::OpenRegularFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

ENGINE_RESULT Invalid(unsigned int id) {
    ENGINE_LOG(ERROR, "Invalid parameter");
    return Return(__LINE__, 268, id);
}

bool BadId(unsigned int id) {
    if (id >= 1 && id <= kMaxDevices)
        return false;
    ENGINE_LOG(ERROR, "Invalid device id %u", id);
    return true;
}

struct Frame {
    const char* entry;
    unsigned int id;
    std::initializer_list<unsigned int> states; // empty: every state
    bool idChecked = false;                     // the id was checked before the arguments
};

// Device id, device object and state, then the body: a code, or 0 when the operation succeeded.
// A body that answers 270 leaves the device's own error code to tell why.
template <typename Body> ENGINE_RESULT Run(const Frame& f, Body body) {
    try {
        if (!f.idChecked && BadId(f.id))
            return Return(__LINE__, 266, f.id);
        std::shared_ptr<SorterDevice> device = App() ? App()->getDevice(f.id) : nullptr;
        if (!device) {
            ENGINE_LOG(ERROR, "Invalid device object %u", f.id);
            return Return(__LINE__, 267, f.id);
        }
        if (f.states.size() != 0) {
            const unsigned int state = device->getDeviceState();
            bool accepted = false;
            for (unsigned int s : f.states)
                accepted = accepted || s == state;
            if (!accepted) {
                ENGINE_LOG(ERROR, "Invalid device state");
                return Return(__LINE__, 269, f.id);
            }
        }
        return Return(__LINE__, body(*device), f.id);
    } catch (...) {
        Caught(f.entry);
        return 270;
    }
}

unsigned long Ok(bool result) { return result ? 0 : 270; }

// The IQA entries find no engine on this platform.
bool IqaEnabled() {
    MsxApp* app = App();
    return app != nullptr && app->m_pStatusData != nullptr && app->m_pStatusData->getIQALoaded() != 0;
}

constexpr unsigned int S1 = DeviceStartingUp, S3 = DeviceChangeParameters, S5 = DeviceOnLine, S6 = DeviceOffLine,
                       S8 = DeviceFeeding;

} // namespace

// ---- Speed, pockets and limits ---------------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc016(DWORD id, int dpm) {
    ENGINE_LOG(EXCALL, "SetMaxDPM: device ID %u (%d)", id, dpm);
    return Run({"devfunc016", id, {S3, S5, S6}}, [&](SorterDevice& d) { return Ok(d.setMaxDpm(dpm)); });
}

SX_EXPORT ENGINE_RESULT devfunc017(DWORD id, int* dpm) {
    ENGINE_LOG(EXCALL, "GetMaxDPM: device ID %u (0x%08x)", id, Ptr(dpm));
    if (dpm == nullptr)
        return Invalid(id);
    // No speed limit is reported, whatever speed was set.
    return Run({"devfunc017", id, {S3, S5, S6}}, [&](SorterDevice&) -> unsigned long {
        *dpm = 0;
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT devfunc018(DWORD id, BYTE* pockets) {
    ENGINE_LOG(EXCALL, "GetAvailablePockets: device ID %u (0x%08x)", id, Ptr(pockets));
    if (pockets == nullptr)
        return Invalid(id);
    return Run({"devfunc018", id, {S3, S6}}, [&](SorterDevice& d) -> unsigned long {
        *pockets = d.getEquipment().byPockets;
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT devfunc019(DWORD id, UARG pocket) {
    const unsigned char value = (unsigned char)pocket;
    ENGINE_LOG(EXCALL, "SetMaxPocket: device ID %u (%d)", id, value);
    return Run({"devfunc019", id, {S3, S6}}, [&](SorterDevice& d) { return Ok(d.setMaxPocket(value)); });
}

SX_EXPORT ENGINE_RESULT devfunc020(DWORD id, DWORD delay) {
    ENGINE_LOG(EXCALL, "SetHandDropDly: device ID %u (%d)", id, int(delay));
    if (delay < 100 || delay > 60000)
        return Invalid(id);
    return Run({"devfunc020", id, {S3, S6}}, [&](SorterDevice& d) { return Ok(d.setHandDropDly(delay)); });
}

SX_EXPORT ENGINE_RESULT devfunc021(DWORD id, UARG lines) {
    const unsigned char value = (unsigned char)lines;
    ENGINE_LOG(EXCALL, "SetAGPLines: device ID %u (%d)", id, value);
    if (value != 0 && value != 2)
        return Invalid(id);
    return Run({"devfunc021", id, {S3, S6}}, [&](SorterDevice& d) { return Ok(d.setAGPLines(value)); });
}

SX_EXPORT ENGINE_RESULT devfunc022(DWORD id, UARG limit) {
    const unsigned char value = (unsigned char)limit;
    ENGINE_LOG(EXCALL, "SetFeederLimit: device ID %u (%d)", id, value);
    if (value != 0 && value != 1 && value != 30)
        return Invalid(id);
    return Run({"devfunc022", id, {S3, S6}}, [&](SorterDevice& d) { return Ok(d.setFeederLimit(value)); });
}

// ---- Sorter and device parameters ------------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc023(DWORD id, UARG parameter, UARG value) {
    const unsigned short p = (unsigned short)parameter, v = (unsigned short)value;
    ENGINE_LOG(EXCALL, "SetSorterParameter: device ID %u (%d,%d)", id, p, v);
    return Run({"devfunc023", id, {S1, S3, S5, S6}}, [&](SorterDevice& d) { return Ok(d.sendSorterParameter(p, v)); });
}

SX_EXPORT ENGINE_RESULT devfunc024(DWORD id, UARG parameter, AParameter* value) {
    const unsigned short p = (unsigned short)parameter;
    ENGINE_LOG(EXCALL, "GetSorterParameter: device ID %u (%d,0x%08x)", id, p, Ptr(value));
    if (value == nullptr)
        return Invalid(id);
    // The device's record and the public one share their 48-byte layout.
    static_assert(sizeof(SXEngine::_AParameter) == sizeof(AParameter), "sorter parameter record");
    auto* record = reinterpret_cast<SXEngine::_AParameter*>(value);
    return Run({"devfunc024", id, {S1, S3, S5, S6}}, [&](SorterDevice& d) { return Ok(d.getSorterParameter(p, record)); });
}

SX_EXPORT ENGINE_RESULT devfunc025(DWORD id, DeviceParameters parameters) {
    ENGINE_LOG(EXCALL, "SetDeviceParameters: device ID %u (0x%08x)", id, Ptr(&parameters));
    // The device works on its own copy; the caller's record is never changed.
    return Run({"devfunc025", id, {S3}}, [&](SorterDevice& d) { return Ok(d.setDeviceParameters(parameters)); });
}

SX_EXPORT ENGINE_RESULT devfunc026(DWORD id, DeviceParameters* parameters) {
    ENGINE_LOG(EXCALL, "GetDeviceParameters: device ID %u (0x%08x)", id, Ptr(parameters));
    if (parameters == nullptr)
        return Invalid(id);
    return Run({"devfunc026", id, {S3}}, [&](SorterDevice& d) -> unsigned long {
        d.getDeviceParameters(parameters);
        d.reportDeviceParameters(*parameters);
        return 0;
    });
}

// ---- Feeder, track and documents -------------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc033(DWORD id, BOOL* empty) {
    ENGINE_LOG(EXCALL, "IsFeederEmpty(%d,0x%08x)", int(id), Ptr(empty));
    // The out-pointer is checked after the state.
    return Run({"devfunc033", id, {S5}}, [&](SorterDevice& d) -> unsigned long {
        if (empty == nullptr) {
            ENGINE_LOG(ERROR, "Invalid parameter");
            return 268;
        }
        *empty = 0;
        unsigned long feederEmpty = 0;
        if (!d.isFeederEmpty(&feederEmpty))
            return 270;
        *empty = feederEmpty != 0 ? 1 : 0;
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT devfunc036(DWORD id, UARG mode) {
    const unsigned char value = (unsigned char)mode;
    ENGINE_LOG(EXCALL, "FreeTrack: device ID %u (%u)", id, unsigned(value));
    if (value >= 5)
        return Invalid(id);
    return Run({"devfunc036", id, {S5}}, [&](SorterDevice& d) { return Ok(d.freeTrack(value)); });
}

SX_EXPORT ENGINE_RESULT devfunc037(DWORD id, DWORD document, UARG pocket) {
    ENGINE_LOG(EXCALL, "SetPocket: device ID %u (%d %d)", id, int(document), int((unsigned char)pocket));
    return Run({"devfunc037", id, {S8}},
               [&](SorterDevice& d) { return Ok(d.setPocketData(unsigned(document), (unsigned char)pocket)); });
}

SX_EXPORT ENGINE_RESULT devfunc038(DWORD id, DWORD document, DWORD* length) {
    ENGINE_LOG(EXCALL, "GetDocumentLength: device ID %u (%u 0x%08x)", id, unsigned(document), Ptr(length));
    if (length == nullptr)
        return Invalid(id);
    return Run({"devfunc038", id, {S8}}, [&](SorterDevice& d) {
        unsigned int value = 0;
        const bool ok = d.returnDocumentLength(unsigned(document), &value);
        if (ok)
            *length = value;
        return Ok(ok);
    });
}

SX_EXPORT ENGINE_RESULT devfunc039(DWORD id, char* buffer, DWORD size) {
    ENGINE_LOG(EXCALL, "GetMicrCodeline: device ID %u (0x%08x %d)", id, Ptr(buffer), int(size));
    if (buffer == nullptr)
        return Invalid(id);
    return Run({"devfunc039", id, {S8}}, [&](SorterDevice& d) { return Ok(d.getMicrCodeline(buffer, unsigned(size))); });
}

SX_EXPORT ENGINE_RESULT devfunc040(DWORD id, BYTE* bitmap, char* buffer, DWORD size, INT font, INT last) {
    ENGINE_LOG(EXCALL, "GetOCRCodeline: device ID %u (0x%08x 0x%08x %d 0x%X %d)", id, Ptr(bitmap), Ptr(buffer),
               int(size), unsigned(font), last);
    if (bitmap == nullptr || buffer == nullptr || size == 0 || last < 10 || last > 100)
        return Invalid(id);
    // No recognition in this engine: not supported while feeding, a wrong state otherwise.
    return Run({"devfunc040", id, {}}, [&](SorterDevice& d) -> unsigned long {
        if (d.getDeviceState() == DeviceFeeding)
            return 284;
        ENGINE_LOG(ERROR, "Invalid device state");
        return 269;
    });
}

// ---- Printer -----------------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc041(DWORD id, DWORD document, SKAPI_FONT* font, char* text, DWORD textOffset,
                                   char* bitmap, DWORD bitmapOffsets, DWORD sourceType) {
    ENGINE_LOG(EXCALL, "SendPrinterData: device ID %u (%u 0x%08x \"%s\" %u 0x%08x %u %u)", id, unsigned(document),
               Ptr(font), text ? text : "", unsigned(textOffset), Ptr(bitmap), unsigned(bitmapOffsets),
               unsigned(sourceType));
    if (document != 0 || (text != nullptr && textOffset > 230))
        return Invalid(id);
    if (bitmap != nullptr) {
        if ((bitmapOffsets & 0xFFFF) > 230 || (bitmapOffsets >> 16) >= 75)
            return Invalid(id);
        if (sourceType == 0) {
            if (!BitmapOpens(bitmap)) {
                ENGINE_LOG(ERROR, "Wrong BMP image path");
                return Invalid(id);
            }
        } else if (sourceType != 1) {
            ENGINE_LOG(ERROR, "Wrong BMP image source type: %u", unsigned(sourceType));
            return Invalid(id);
        }
    }
    return Run({"devfunc041", id, {S5, S8}}, [&](SorterDevice& d) -> unsigned long {
        if (d.printerDataPlace() != DrawPlace::MainThread)
            return Ok(d.sendPrinterDataDotrix(document, font, text, textOffset, bitmap, bitmapOffsets, sourceType));
        ENGINE_LOG(MESS, "SendPrinterData: I'm the user thread, and this is a wxWidgets application. I will post "
                         "an event for the main thread");
        const unsigned int slot = id;
        long long result = 0;
        // The job finds the device again: one removed meanwhile renders nothing.
        bool ran = RunOnMainThread(
            MainThreadJob::NewPrinterData,
            [slot, document, font, text, textOffset, bitmap, bitmapOffsets, sourceType]() -> long long {
                std::shared_ptr<SorterDevice> device = App() ? App()->getDevice(slot) : nullptr;
                return device && device->sendPrinterDataDotrix(document, font, text, textOffset, bitmap,
                                                               bitmapOffsets, sourceType)
                           ? 1
                           : 0;
            },
            d.getMainThreadWait(), nullptr, &result);
        if (ran && result == 1) {
            ENGINE_LOG(MESS, "SendPrinterData succeded");
            return 0;
        }
        ENGINE_LOG(ERROR, "SendPrinterData failed");
        return 270;
    });
}

SX_EXPORT ENGINE_RESULT devfunc044(DWORD id, INT contrast, INT brightness, BOOL front) {
    ENGINE_LOG(EXCALL, "SetImageAdjustment: device ID %u (%d %d %d)", id, contrast, brightness, int(front));
    if (contrast < -100 || contrast > 100 || brightness < -100 || brightness > 100)
        return Invalid(id);
    return Run({"devfunc044", id, {S3, S5}}, [&](SorterDevice& d) -> unsigned long {
        d.setImageAdjustment(contrast, brightness, front != 0);
        return 0;
    });
}

// ---- Serial pass-through -----------------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc045(DWORD id, DWORD baud) {
    ENGINE_LOG(EXCALL, "Rs232SetBaud: device ID %u (%u)", id, unsigned(baud));
    if (baud < 1 || baud > 57600)
        return Invalid(id);
    return Run({"devfunc045", id, {S3, S6}}, [&](SorterDevice& d) { return Ok(d.rs232SetBaud(baud)); });
}

SX_EXPORT ENGINE_RESULT devfunc046(DWORD id, BYTE* data, UARG length) {
    const unsigned char n = (unsigned char)length;
    ENGINE_LOG(EXCALL, "Rs232Write: device ID %u (0x%08x %u)", id, Ptr(data), unsigned(n));
    if (n == 0 || data == nullptr)
        return Invalid(id);
    return Run({"devfunc046", id, {S5, S6, S8}}, [&](SorterDevice& d) { return Ok(d.rs232Write(data, n)); });
}

SX_EXPORT ENGINE_RESULT devfunc047(DWORD id, BYTE* count) {
    ENGINE_LOG(EXCALL, "Rs232GetLen: device ID %u (0x%08x)", id, Ptr(count));
    if (count == nullptr)
        return Invalid(id);
    return Run({"devfunc047", id, {S5, S6, S8}}, [&](SorterDevice& d) { return Ok(d.rs232GetLen(count)); });
}

SX_EXPORT ENGINE_RESULT devfunc048(DWORD id, BYTE* buffer, UARG length) {
    const unsigned char n = (unsigned char)length;
    ENGINE_LOG(EXCALL, "Rs232Read: device ID %u (0x%08x %u)", id, Ptr(buffer), unsigned(n));
    if (n == 0 || buffer == nullptr)
        return Invalid(id);
    return Run({"devfunc048", id, {S5, S6, S8}}, [&](SorterDevice& d) { return Ok(d.rs232Read(buffer, n)); });
}

// ---- Ink drops counter and cartridge ---------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc049(DWORD id, DWORD* count) {
    ENGINE_LOG(EXCALL, "ReadPrinterDropsCounter: device ID %u (0x%08x)", id, Ptr(count));
    if (count == nullptr)
        return Invalid(id);
    return Run({"devfunc049", id, {S5, S6}}, [&](SorterDevice& d) -> unsigned long {
        *count = 0;
        unsigned char bytes[4] = {};
        if (!d.readE2Prom(48, bytes, 4))
            return 270;
        *count = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT devfunc050(DWORD id) {
    ENGINE_LOG(EXCALL, "ResetPrinterDropsCounter: device ID %u ", id);
    return Run({"devfunc050", id, {S5, S6}}, [&](SorterDevice& d) {
        unsigned char zero[4] = {};
        return Ok(d.writeE2Prom(48, zero, 4));
    });
}

SX_EXPORT ENGINE_RESULT devfunc051(DWORD id, BOOL* inserted, DWORD* cartridge) {
    ENGINE_LOG(EXCALL, "GetPrinterCartridgeInfo(%u,0x%08x,0x%08x)", id, Ptr(inserted), Ptr(cartridge));
    return Run({"devfunc051", id, {S5, S6}}, [&](SorterDevice& d) {
        unsigned long in = 0;
        unsigned int cartridgeId = 0;
        bool ok = d.getCartridgeInfo(inserted ? &in : nullptr, cartridge ? &cartridgeId : nullptr);
        if (ok) {
            *inserted = in;
            *cartridge = cartridgeId;
        }
        return Ok(ok);
    });
}

// ---- Magnetic card and features --------------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc052(DWORD id, BYTE* buffer, DWORD size) {
    ENGINE_LOG(EXCALL, "GetMagCardResult(%u,0x%08x,%u)", id, Ptr(buffer), unsigned(size));
    if (BadId(id))
        return Return(__LINE__, 266, id);
    if (buffer == nullptr)
        return Invalid(id);
    return Run({"devfunc052", id, {S5}, true},
               [&](SorterDevice& d) { return Ok(d.getMagCardResultString(reinterpret_cast<char*>(buffer), size)); });
}

SX_EXPORT ENGINE_RESULT devfunc053(DWORD id, DWORD feature, LPVOID buffer, DWORD size) {
    ENGINE_LOG(EXCALL, "GetDeviceFeature(%u,%u,0x%08x,%u)", id, unsigned(feature), Ptr(buffer), unsigned(size));
    if (BadId(id))
        return Return(__LINE__, 266, id);
    if (feature >= 51 || buffer == nullptr || size == 0)
        return Invalid(id);
    return Run({"devfunc053", id, {S3, S5}, true},
               [&](SorterDevice& d) { return Ok(d.getFeature(feature, buffer, size)); });
}

// ---- Virtual endorsement ---------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc058(DWORD id, INT area, DWORD property, LPVOID value) {
    ENGINE_LOG(EXCALL, "GetVirtualEndorsementAreaProperty(%d,%u,%u,0x%08X)", int(id), unsigned(area),
               unsigned(property), Ptr(value));
    return Run({"devfunc058", id, {S3, S5, S6}},
               [&](SorterDevice& d) { return Ok(d.getVEProperty(unsigned(area), property, value)); });
}

SX_EXPORT ENGINE_RESULT devfunc059(DWORD id, INT area, DWORD property, LPVOID value) {
    ENGINE_LOG(EXCALL, "SetVirtualEndorsementAreaProperty(%d,%u,%u,0x%08X)", int(id), unsigned(area),
               unsigned(property), Ptr(value));
    return Run({"devfunc059", id, {S3, S5, S6}},
               [&](SorterDevice& d) { return Ok(d.setVEProperty(unsigned(area), property, value)); });
}

SX_EXPORT ENGINE_RESULT devfunc060(DWORD id, DWORD area, char* text, char* bitmap, DWORD flags) {
    ENGINE_LOG(EXCALL, "SetVirtualEndorsement(%d,%u,0x%08X,0x%08X,%u)", int(id), unsigned(area), Ptr(text),
               Ptr(bitmap), unsigned(flags));
    return Run({"devfunc060", id, {S5, S8}}, [&](SorterDevice& d) -> unsigned long {
        // The bitmap path is checked after the state.
        if (bitmap != nullptr && !BitmapOpens(bitmap)) {
            ENGINE_LOG(ERROR, "Invalid parameter");
            return 268;
        }
        if (d.setVE(area, text, bitmap, flags))
            return 0;
        return d.getLastError() == 268 ? 268 : 270;
    });
}

// ---- Image quality analysis --------------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc061(DWORD id, INT a, INT b, INT c, INT d) {
    ENGINE_LOG(EXCALL, "SetIQAParameter(%d,%u,%d,%d,%d)", int(id), unsigned(a), b, c, d);
    return Run({"devfunc061", id, {S3}}, [&](SorterDevice& device) -> unsigned long {
        if (!IqaEnabled())
            return 285;
        return Ok(device.setIQAParameter(unsigned(a), unsigned(b), unsigned(c), d) != 0);
    });
}

// The first value is the document id.
SX_EXPORT ENGINE_RESULT devfunc062(DWORD id, INT a, INT b, INT c, INT* results) {
    ENGINE_LOG(EXCALL, "GetIQAResults(%d,%d,%u,%d)", int(id), a, unsigned(b), c);
    return Run({"devfunc062", id, {S8}}, [&](SorterDevice& device) -> unsigned long {
        if (!IqaEnabled())
            return 285;
        return Ok(device.getIQAResults(unsigned(a), unsigned(b), unsigned(c), results) != 0);
    });
}

SX_EXPORT ENGINE_RESULT devfunc068(DWORD id, INT a, INT b, INT c, INT* values) {
    ENGINE_LOG(EXCALL, "GetIQAValues(%d,%d,%u,%d)", int(id), a, unsigned(b), c);
    return Run({"devfunc068", id, {S8}}, [&](SorterDevice& device) -> unsigned long {
        if (!IqaEnabled())
            return 285;
        return Ok(device.getIQAValues(unsigned(a), unsigned(b), unsigned(c), values) != 0);
    });
}

SX_EXPORT ENGINE_RESULT devfunc069(DWORD id, DWORD* error) {
    ENGINE_LOG(EXCALL, "GetIQALastError(%d)", int(id));
    return Run({"devfunc069", id, {}}, [&](SorterDevice& device) -> unsigned long {
        if (!IqaEnabled())
            return 285;
        int value = 0;
        const bool ok = device.getIQALastError(&value) != 0;
        if (error != nullptr)
            *error = DWORD(value);
        return Ok(ok);
    });
}

SX_EXPORT ENGINE_RESULT devfunc070(DWORD id, char* buffer, int size) {
    ENGINE_LOG(EXCALL, "GetIQALastErrorString");
    if (buffer == nullptr || size <= 0)
        return Invalid(id);
    return Run({"devfunc070", id, {}}, [&](SorterDevice& device) -> unsigned long {
        if (!IqaEnabled())
            return 285;
        return Ok(device.getIQALastErrorString(buffer, unsigned(size)) != 0);
    });
}

// ---- Franking and historical counters --------------------------------------------------------

SX_EXPORT ENGINE_RESULT devfunc064(DWORD id, DWORD a, DWORD b) {
    ENGINE_LOG(EXCALL, "EnableFranking(%u,%u,%u)", id, unsigned(a), unsigned(b));
    return Run({"devfunc064", id, {S5, S8}}, [&](SorterDevice& d) { return Ok(d.setFranking(0, a, b, 0)); });
}

SX_EXPORT ENGINE_RESULT devfunc074(DWORD id, uint64_t a, uint64_t b) {
    ENGINE_LOG(EXCALL, "SetFrankingMode");
    return Run({"devfunc074", id, {S3}}, [&](SorterDevice& d) { return Ok(d.setFrankingMode(a, b)); });
}

SX_EXPORT ENGINE_RESULT devfunc066(DWORD id, DWORD counter, DWORD* value) {
    if (BadId(id))
        return Return(__LINE__, 266, id);
    if (counter > 2 || value == nullptr)
        return Invalid(id);
    return Run({"devfunc066", id, {S3, S5, S6}, true}, [&](SorterDevice& d) { return Ok(d.getHistoricalData(counter, value, 4)); });
}

SX_EXPORT ENGINE_RESULT devfunc067(DWORD id, DWORD counter) {
    if (BadId(id))
        return Return(__LINE__, 266, id);
    if (counter != 2)
        return Invalid(id);
    return Run({"devfunc067", id, {S3, S5, S6}, true}, [&](SorterDevice& d) { return Ok(d.resetHistoricalData(counter)); });
}
