// The maintenance entries that service tools reach through the front library: single actuators and
// sensors, E2PROM and flash, compensation tables, calibration, document ids and the configuration
// reload. Unlike the public entries, each checks the device id, the device object and the state
// before its arguments, then runs one operation of the device.

#include "Crc32Static.h"
#include "EntrySupport.h"
#include "FpgaUtils.h"
#include "SorterDevice.h"
#include "UsbDevice.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace SXEngine;
using namespace SXEngine::entries;

namespace {

constexpr const char* kInternalApi = "source/InternalAPI";

#define MAINT_LOG(kind, ...)                                                                                  \
    do {                                                                                                      \
        if (SXEngine::MsxApp* app_ = SXEngine::entries::App())                                                \
            app_->addEntry(kInternalApi, __LINE__, kind, __VA_ARGS__);                                        \
    } while (0)

unsigned int Ptr(const void* p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }

ENGINE_RESULT Finish(int line, unsigned long code, unsigned int id) {
    MsxApp* app = App();
    return app ? app->setAndReturnError(kInternalApi, line, code, id) : code;
}

// The one export whose failed operation answers this instead of the device's error.
constexpr unsigned long kInternalError = 282;

// f31's buffer: a bitmap's header and palette, then its pixels.
constexpr unsigned int kMaintenanceDibCapacity = 1064 + 12582912;

unsigned long Ok(bool result) { return result ? 0 : 270; }

// Accepted device states as a mask; 0 accepts every state.
constexpr unsigned int In(std::initializer_list<unsigned int> states) {
    unsigned int mask = 0;
    for (unsigned int s : states)
        mask |= 1u << s;
    return mask;
}
constexpr unsigned int kAny = 0;

struct Rule {
    const char* entry;
    unsigned int id;
    unsigned int states;
    bool argumentsBeforeState = false;
};

constexpr auto kNoArguments = [] { return true; };

// Device id, device object, state, arguments (or arguments before the state), then the body: 0
// when the operation succeeded, 270 when it failed (the device's own code is answered), or a code.
template <typename Arguments, typename Body> ENGINE_RESULT Frame(const Rule& r, Arguments argumentsOk, Body body) {
    try {
        if (r.id < 1 || r.id > kMaxDevices) {
            MAINT_LOG(ERROR, "Invalid device id %u", r.id);
            return Finish(__LINE__, 266, r.id);
        }
        std::shared_ptr<SorterDevice> device = App() ? App()->getDevice(r.id) : nullptr;
        if (!device) {
            MAINT_LOG(ERROR, "Invalid device object %u", r.id);
            return Finish(__LINE__, 267, r.id);
        }
        auto invalid = [&] {
            MAINT_LOG(ERROR, "Invalid parameter");
            return Finish(__LINE__, 268, r.id);
        };
        if (r.argumentsBeforeState && !argumentsOk())
            return invalid();
        if (r.states != kAny) {
            const unsigned int state = device->getDeviceState();
            if (state >= 32 || (r.states >> state & 1u) == 0) {
                MAINT_LOG(ERROR, "Invalid device state");
                return Finish(__LINE__, 269, r.id);
            }
        }
        if (!r.argumentsBeforeState && !argumentsOk())
            return invalid();
        const unsigned long code = body(*device);
        return Finish(__LINE__, code, r.id);
    } catch (...) {
        Caught(r.entry);
        return 270;
    }
}

constexpr unsigned int S1 = DeviceStartingUp, S3 = DeviceChangeParameters, S5 = DeviceOnLine, S6 = DeviceOffLine,
                       S8 = DeviceFeeding;

constexpr unsigned int kFlashImageSize = CFpgaUtils::kFlashSize;
constexpr unsigned int kFlashCrcOffset = kFlashImageSize - 4;

// The two bytes of each A/D offset: 65535 as FF FF, a negative offset as its magnitude and 1.
void OffsetBytes(const int offsets[3], unsigned char bytes[6]) {
    for (int i = 0; i < 3; ++i) {
        const int value = offsets[i];
        if (value == 65535) {
            bytes[2 * i] = 0xFF;
            bytes[2 * i + 1] = 0xFF;
        } else if (value < 0) {
            bytes[2 * i] = (unsigned char)(-value & 0xFF);
            bytes[2 * i + 1] = 1;
        } else {
            bytes[2 * i] = (unsigned char)(value & 0xFF);
            bytes[2 * i + 1] = 0;
        }
    }
}

// What f41 hands out per buffer: the longest accepted code line and its terminator.
constexpr unsigned int kMicrStatistics = 151;
// What the recognition may write per buffer (it keeps 200 entries).
constexpr unsigned int kMicrStatisticsRoom = 256;

bool OffsetAccepted(int value) { return (value >= -255 && value <= 255) || value == 65535; }

// What one control request carries: its address, index and length words are 16 bits wide, and a
// wider value would reach the scanner cut to them.
constexpr unsigned long long kRequestWord = 0xFFFF;
bool FitsRequest(unsigned long long value) { return value <= kRequestWord; }

} // namespace

// ---- Device state -----------------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT f19(DWORD id) {
    MAINT_LOG(EXCALL, "OffLine(%d)", int(id));
    return Frame({"f19", id, In({S3, S5, S6})}, kNoArguments, [&](SorterDevice& d) -> unsigned long {
        d.setDeviceState(DeviceOffLine);
        MAINT_LOG(RETURN, "OffLine(%d)", int(id));
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT f5(DWORD id, LPVOID) {
    MAINT_LOG(EXCALL, "FpgaProgram(%d)", int(id));
    return Frame({"f5", id, In({S1})}, kNoArguments, [&](SorterDevice& d) { return Ok(d.fpgaProgramming()); });
}

// ---- Image sensor settings --------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT f1(DWORD id) {
    MAINT_LOG(EXCALL, "LoadCompensationTables(%d)", int(id));
    return Frame({"f1", id, In({S6})}, kNoArguments,
                 [&](SorterDevice& d) { return Ok(d.loadCompensationTables()); });
}

SX_EXPORT ENGINE_RESULT f2(DWORD id, BYTE* settings, DWORD length) {
    return Frame({"f2", id, kAny}, [&] { return settings != nullptr && length >= 24 && FitsRequest(length); },
                 [&](SorterDevice& d) { return Ok(d.setImageLeds(settings, length)); });
}

SX_EXPORT ENGINE_RESULT f3(DWORD id, BYTE* gains, DWORD length) {
    // The three gains are read whatever length is given, so fewer bytes are refused.
    return Frame({"f3", id, kAny},
                 [&] {
                     return gains != nullptr && length >= 3 && FitsRequest(length) && gains[0] <= 63 &&
                            gains[1] <= 63 && gains[2] <= 63;
                 },
                 [&](SorterDevice& d) { return Ok(d.setADGains(gains, length)); });
}

SX_EXPORT ENGINE_RESULT f4(DWORD id, int* offsets, DWORD count) {
    return Frame({"f4", id, kAny},
                 [&] {
                     return offsets != nullptr && count == 3 && OffsetAccepted(offsets[0]) &&
                            OffsetAccepted(offsets[1]) && OffsetAccepted(offsets[2]);
                 },
                 [&](SorterDevice& d) {
                     unsigned char bytes[6];
                     OffsetBytes(offsets, bytes);
                     return Ok(d.setADOffsets(bytes, 6));
                 });
}

SX_EXPORT ENGINE_RESULT f45(DWORD id, uint64_t table, BYTE* data, DWORD size) {
    MAINT_LOG(EXCALL, "SENDIMAGECOMPENSATION(%u,%u,0x%08x,%u)", id, unsigned(table), Ptr(data), unsigned(size));
    return Frame({"f45", id, In({S3, S5, S6})},
                 [&] { return data != nullptr && size != 0 && FitsRequest(size) && FitsRequest(table); },
                 [&](SorterDevice& d) { return Ok(d.sendCompensationTable(unsigned(table), data, size, 3)); });
}

SX_EXPORT ENGINE_RESULT f86(DWORD id, DWORD first, DWORD second) {
    MAINT_LOG(EXCALL, "SENDDPI(%u,%u,%u)", id, unsigned(first), unsigned(second));
    return Frame({"f86", id, In({S3, S5, S6})}, kNoArguments,
                 [&](SorterDevice& d) { return Ok(d.sendDpiToDevice(first, first, second, second)); });
}

SX_EXPORT ENGINE_RESULT f87(DWORD id, BYTE* tables, UARG rear, UARG front) {
    const unsigned char r = (unsigned char)rear, f = (unsigned char)front;
    MAINT_LOG(EXCALL, "f87(%u,0x%08x,%u,%u)", id, Ptr(tables), unsigned(r), unsigned(f));
    return Frame({"f87", id, In({S3, S5, S6})}, kNoArguments,
                 [&](SorterDevice& d) { return Ok(d.sendCompensationTables(tables, r, f)); });
}

SX_EXPORT ENGINE_RESULT f50(DWORD id) {
    MAINT_LOG(EXCALL, "IMAGECALIBRATION(%u)", id);
    return Frame({"f50", id, In({S3, S5, S6})}, kNoArguments,
                 [&](SorterDevice& d) { return Ok(d.imageCalibration()); });
}

// ---- E2PROM -----------------------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT f6(DWORD id, DWORD address, BYTE* data, DWORD count) {
    // An address past 16 bits would write the first bytes, which the lowest address keeps.
    return Frame({"f6", id, kAny},
                 [&] { return address >= 8 && FitsRequest(address) && data != nullptr && count <= 32; },
                 [&](SorterDevice& d) { return Ok(d.writeE2Prom(address, data, count)); });
}

SX_EXPORT ENGINE_RESULT f7(DWORD id, DWORD address, BYTE* buffer, DWORD count) {
    return Frame({"f7", id, kAny}, [&] { return FitsRequest(address) && buffer != nullptr && count <= 32; },
                 [&](SorterDevice& d) { return Ok(d.readE2Prom(address, buffer, count)); });
}

// ---- Actuators and sensors, with the device off line ------------------------------------------

SX_EXPORT ENGINE_RESULT f8(DWORD id, DWORD motor, uint64_t first, uint64_t second, DWORD time) {
    MAINT_LOG(EXCALL, "MotorCommand(%d,%d,%d,%d,%d)", int(id), int(motor), int(first), int(second), int(time));
    Rule rule{"f8", id, In({S6})};
    rule.argumentsBeforeState = true;
    return Frame(rule, [&] { return motor <= 4 && (motor > 2 || (time >= 10 && time <= 9999)); },
                 [&](SorterDevice& d) { return Ok(d.motorCommand(motor, first, second, time)); });
}

SX_EXPORT ENGINE_RESULT f9(DWORD id, DWORD led) {
    MAINT_LOG(EXCALL, "LedCommand(%d,%d)", int(id), int(led));
    return Frame({"f9", id, In({S6})}, [&] { return led <= 63; },
                 [&](SorterDevice& d) { return Ok(d.ledCommand(led)); });
}

SX_EXPORT ENGINE_RESULT f10(DWORD id, DWORD solenoid) {
    MAINT_LOG(EXCALL, "SolenoidCommand(%d,%d)", int(id), int(solenoid));
    return Frame({"f10", id, In({S6})}, [&] { return solenoid <= 255; },
                 [&](SorterDevice& d) { return Ok(d.solenoidCommand(solenoid)); });
}

SX_EXPORT ENGINE_RESULT f12(DWORD id, DWORD photocell, DWORD value) {
    MAINT_LOG(EXCALL, "SetPhotocellDac(%d,%d,%d)", int(id), int(photocell), int(value));
    return Frame({"f12", id, In({S6})}, [&] { return photocell <= 21 && value <= 255; },
                 [&](SorterDevice& d) { return Ok(d.setPhotocellDAC(photocell, value)); });
}

SX_EXPORT ENGINE_RESULT f13(DWORD id, DWORD photocell, DWORD* value) {
    MAINT_LOG(EXCALL, "GetPhotocellDac(%d,%d,0x%08x)", int(id), int(photocell), Ptr(value));
    return Frame({"f13", id, In({S6})}, [&] { return value != nullptr && photocell <= 3; },
                 [&](SorterDevice& d) { return Ok(d.getPhotocellDAC(photocell, value)); });
}

SX_EXPORT ENGINE_RESULT f14(DWORD id, DWORD supply, DWORD* value) {
    MAINT_LOG(EXCALL, "GetPowerVoltage(%d,%d,0x%08x)", int(id), int(supply), Ptr(value));
    return Frame({"f14", id, In({S6})}, [&] { return value != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getPowerVoltage(supply, value)); });
}

SX_EXPORT ENGINE_RESULT f15(DWORD id, DWORD* status) {
    MAINT_LOG(EXCALL, "GetPhotocellStatus(%d,0x%08x)", int(id), Ptr(status));
    return Frame({"f15", id, In({S6})}, [&] { return status != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getPhotosStatus(status)); });
}

SX_EXPORT ENGINE_RESULT f16(DWORD id, DWORD* status) {
    MAINT_LOG(EXCALL, "GetJumpersStatus(%d,0x%08x)", int(id), Ptr(status));
    return Frame({"f16", id, In({S6})}, [&] { return status != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getJumperStatus(status)); });
}

SX_EXPORT ENGINE_RESULT f17(DWORD id, DWORD* status) {
    return Frame({"f17", id, In({S6})}, [&] { return status != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getDigitalInputsStatus(status)); });
}

SX_EXPORT ENGINE_RESULT f18(DWORD id, int count, int* first, int* second, int* third) {
    return Frame({"f18", id, In({S6})}, [&] { return first != nullptr && second != nullptr && third != nullptr; },
                 [&](SorterDevice& d) {
                     return Ok(d.getMicrPower((unsigned char)count, first, second, third));
                 });
}

SX_EXPORT ENGINE_RESULT f51(DWORD id, DWORD count, BYTE* buffer, DWORD* size) {
    MAINT_LOG(MESS, "GETMICRSAMPLES(%u,%u,0x%08x,0x%08x)", id, unsigned(count), Ptr(buffer), Ptr(size));
    return Frame({"f51", id, In({S6})},
                 [&] { return count != 0 && buffer != nullptr && size != nullptr && count <= 500; },
                 [&](SorterDevice& d) { return Ok(d.getMicrSamples(count, buffer, size)); });
}

SX_EXPORT ENGINE_RESULT f951(DWORD id, UARG count, int* samples, int size) {
    return Frame({"f951", id, In({S6})}, [&] { return samples != nullptr; }, [&](SorterDevice& d) {
        return Ok(d.getMicrSamplesDiagnostic((unsigned char)count, samples, size));
    });
}

// ---- Ink-jet ----------------------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT f22(DWORD id, uint64_t first, DWORD second, BYTE* data, DWORD size) {
    return Frame({"f22", id, kAny}, kNoArguments, [&](SorterDevice& d) {
        return Ok(d.sendInkjetData((unsigned long)first, (unsigned int)second, data, (unsigned int)size));
    });
}

SX_EXPORT ENGINE_RESULT f23(DWORD id, DWORD number, BYTE* data, DWORD size) {
    MAINT_LOG(EXCALL, "WriteInkJetBuffer(%d,%d,0x%08x,%d)", int(id), int(number), Ptr(data), int(size));
    return Frame({"f23", id, kAny}, [&] { return number <= 9 && data != nullptr && size != 0; },
                 [&](SorterDevice& d) { return Ok(d.writeInkjetBuffer(number, data, size)); });
}

SX_EXPORT ENGINE_RESULT f42(DWORD id, uint64_t value) {
    MAINT_LOG(EXCALL, "INKJETPRINT(%d,%d)", int(id), int(value));
    return Frame({"f42", id, In({S6})}, kNoArguments,
                 [&](SorterDevice& d) { return Ok(d.inkjetPrint((unsigned long)value)); });
}

// ---- Words, texts and ids ---------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT f24(DWORD id, DWORD* value) {
    return Frame({"f24", id, kAny}, [&] { return value != nullptr; }, [&](SorterDevice& d) -> unsigned long {
        *value = d.getServiceWord();
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT f36(DWORD id, char* buffer, UARG length) {
    const unsigned char size = (unsigned char)length;
    return Frame({"f36", id, kAny}, [&] { return buffer != nullptr && size != 0; },
                 [&](SorterDevice& d) -> unsigned long {
                     std::snprintf(buffer, size, "%s", d.getServiceText());
                     return 0;
                 });
}

SX_EXPORT ENGINE_RESULT f25(DWORD id, DWORD* status) {
    MAINT_LOG(EXCALL, "GetSorterStatus(%d,0x%08x)", int(id), Ptr(status));
    return Frame({"f25", id, In({S5, S6})}, [&] { return status != nullptr; }, [&](SorterDevice& d) -> unsigned long {
        *status = d.getSorterStatus();
        MAINT_LOG(RETURN, "SorterStatus : 0x%08x", unsigned(*status));
        return 0;
    });
}

SX_EXPORT ENGINE_RESULT f26(DWORD id, DWORD* micrId) {
    return Frame({"f26", id, kAny}, [&] { return micrId != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getMicrId(micrId)); });
}

SX_EXPORT ENGINE_RESULT f27(DWORD id, DWORD* docId) {
    return Frame({"f27", id, In({S5, S8})}, [&] { return docId != nullptr; }, [&](SorterDevice& d) {
        // The caller gets no sequence, but the operation needs somewhere to put it.
        unsigned short sequence = 0;
        return Ok(d.getNewDocID(docId, &sequence));
    });
}

SX_EXPORT ENGINE_RESULT f28(DWORD id, DWORD* docId) {
    return Frame({"f28", id, In({S5, S8})}, [&] { return docId != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getInPocketID(docId)); });
}

SX_EXPORT ENGINE_RESULT f44(DWORD id, DWORD docId) {
    MAINT_LOG(EXCALL, "SETDOCID(%u,%u)", id, unsigned(docId));
    return Frame({"f44", id, In({S5})}, [&] { return docId != 0; },
                 [&](SorterDevice& d) { return Ok(d.setDocID(docId)); });
}

SX_EXPORT ENGINE_RESULT f43(DWORD id, uint64_t* enabled) {
    MAINT_LOG(EXCALL, "IsIQAEnabled(%u,0x%08x)", id, Ptr(enabled));
    return Frame({"f43", id, In({S3, S5, S6, S8})}, [&] { return enabled != nullptr; },
                 [&](SorterDevice& d) -> unsigned long {
                     *enabled = uint64_t(d.isIQAEnabled());
                     return 0;
                 });
}

// ---- Jammed documents -------------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT f929(DWORD id, DWORD* count) {
    return Frame({"f929", id, In({S5, S8})}, [&] { return count != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getJamDocumentsNumber(count)); });
}

SX_EXPORT ENGINE_RESULT f930(DWORD id, DWORD index, _JamDocumentData* record) {
    return Frame({"f930", id, In({S3, S5, S6})}, [&] { return record != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getJamDocumentData(index, record)); });
}

// ---- Images and MICR --------------------------------------------------------------------------

// The buffer the pointer holds must take a whole bitmap: 1064 header bytes and 12582912 of pixels.
SX_EXPORT ENGINE_RESULT f31(DWORD id, DWORD selector, unsigned char** buffer) {
    return Frame({"f31", id, In({S3, S5, S6, S8})}, [&] { return buffer != nullptr; }, [&](SorterDevice& d) {
        // Never more than the bitmap the caller's buffer is made for.
        return Ok(*buffer != nullptr && d.readDibImageBuffer(selector, *buffer, 0, kMaintenanceDibCapacity));
    });
}

SX_EXPORT ENGINE_RESULT f37(DWORD id, double* waveform, DWORD size, DWORD* count) {
    MAINT_LOG(EXCALL, "GetMicrWaveform(%d,0x%08x,%d)", int(id), Ptr(waveform), int(size));
    return Frame({"f37", id, In({S5, S8})}, [&] { return waveform != nullptr && count != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getMicrWaveform(waveform, size, count)); });
}

SX_EXPORT ENGINE_RESULT f40(DWORD id, uint64_t first, uint64_t second) {
    MAINT_LOG(EXCALL, "STARTIMAGEACQUIRE(%d,%d,%d)", int(id), int(first), int(second));
    return Frame({"f40", id, In({S3, S5, S6, S8})}, kNoArguments,
                 [&](SorterDevice& d) { return Ok(d.captureImage(first, second)); });
}

// Each of the four buffers must take 151 characters: the longest code line and its terminator.
SX_EXPORT ENGINE_RESULT f41(DWORD id, char* first, int* second, char* third, int* fourth, int* fifth) {
    return Frame({"f41", id, kAny},
                 [&] {
                     return first != nullptr && second != nullptr && third != nullptr && fourth != nullptr &&
                            fifth != nullptr;
                 },
                 [&](SorterDevice& d) -> unsigned long {
                     // The recognition keeps more entries than a code line has; they are read into room
                     // of its own and only a code line's worth reaches the caller.
                     char mkFirst[kMicrStatisticsRoom], vdFirst[kMicrStatisticsRoom];
                     int mkConfidence[kMicrStatisticsRoom], vdConfidence[kMicrStatisticsRoom];
                     unsigned int count = 0;
                     if (!d.getStaticMICRBuffer(mkFirst, mkConfidence, vdFirst, vdConfidence, &count))
                         return kInternalError;
                     const unsigned int n = count < kMicrStatistics ? count : kMicrStatistics;
                     std::memcpy(first, mkFirst, n);
                     std::memcpy(second, mkConfidence, n * sizeof(int));
                     std::memcpy(third, vdFirst, n);
                     std::memcpy(fourth, vdConfidence, n * sizeof(int));
                     *fifth = int(n);
                     return 0;
                 });
}

// ---- Double-feed detection --------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT f38(DWORD id, uint64_t setting) {
    MAINT_LOG(EXCALL, "DOUBLEFEEDINGDETECTION(%d,%d)", int(id), int(setting));
    return Frame({"f38", id, kAny}, kNoArguments, [&](SorterDevice& d) {
        return Ok(d.doubleFeedingDetection(setting, setting >> 25 & 1, setting >> 24 & 1));
    });
}

SX_EXPORT ENGINE_RESULT f39(DWORD id, uint64_t* result) {
    MAINT_LOG(EXCALL, "DOUBLEFEEDINGDETECTIONRESULT(%d,0x%08x)", int(id), Ptr(result));
    return Frame({"f39", id, kAny}, [&] { return result != nullptr; }, [&](SorterDevice& d) {
        unsigned long value = 0;
        const bool ok = d.doubleFeedingDetectionResult(&value);
        if (ok)
            *result = value;
        return Ok(ok);
    });
}

SX_EXPORT ENGINE_RESULT f939(DWORD id, BYTE* buffer, UARG size) {
    const unsigned char length = (unsigned char)size;
    MAINT_LOG(EXCALL, "GETULTRASOUNDDFD(%d,0x%p,%u)", int(id), static_cast<void*>(buffer), unsigned(length));
    return Frame({"f939", id, kAny}, [&] { return buffer != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.getUltrasoundDfdResult(buffer, length)); });
}

// ---- Flash ------------------------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT f49(DWORD id, const char* path) {
    MAINT_LOG(EXCALL, "UPDATEFLASH(%u,0x%08x)", id, Ptr(path));
    return Frame({"f49", id, In({S3, S5, S6})}, [&] { return path != nullptr; },
                 [&](SorterDevice& d) { return Ok(d.FPGAUpdateFlash(path)); });
}

// Both flash transfers take one whole image and nothing else: a smaller buffer would be read past
// its end by the check of the image's CRC.
SX_EXPORT ENGINE_RESULT f52(DWORD id, unsigned char** image, DWORD* size) {
    MAINT_LOG(EXCALL, "READFLASH(%u,0x%08x,0x%08x)", id, Ptr(image), Ptr(size));
    return Frame({"f52", id, In({S3, S5, S6})},
                 [&] { return image != nullptr && size != nullptr && *size == kFlashImageSize; },
                 [&](SorterDevice& d) { return Ok(d.FPGAReadFlash(*image, size)); });
}

SX_EXPORT ENGINE_RESULT f53(DWORD id, BYTE* image, DWORD size) {
    MAINT_LOG(EXCALL, "WRITEFLASH(%u,0x%08x,%u)", id, Ptr(image), unsigned(size));
    return Frame({"f53", id, In({S3, S5, S6})}, [&] { return image != nullptr && size == kFlashImageSize; },
                 [&](SorterDevice& d) {
                     unsigned int crc = 0;
                     CCrc32Static::BufferCrc32(image, kFlashCrcOffset, crc);
                     for (unsigned int i = 0; i < 4; ++i)
                         image[kFlashCrcOffset + i] = (unsigned char)(crc >> (8 * i));
                     return Ok(d.FPGAWriteFlash(image, size));
                 });
}

SX_EXPORT ENGINE_RESULT f88(DWORD id) {
    MAINT_LOG(EXCALL, "f88(%u)", id);
    return Frame({"f88", id, In({S3, S5, S6})}, kNoArguments,
                 [&](SorterDevice& d) { return Ok(d.firmwareSwitchAlign()); });
}

// ---- Configuration ----------------------------------------------------------------------------

SX_EXPORT ENGINE_RESULT f9100(DWORD id) {
    MAINT_LOG(EXCALL, "RELOADREGISTRYPARAMS");
    if (id != 0)
        return Frame({"f9100", id, kAny}, kNoArguments,
                     [&](SorterDevice& d) { return Ok(d.reloadConfiguration()); });
    try {
        // Every started device in turn; the engine's own record stays as it was read at load.
        MsxApp* app = App();
        for (unsigned int slot = 1; app != nullptr && slot <= kMaxDevices; ++slot) {
            std::shared_ptr<SorterDevice> device = app->getDevice(slot);
            if (device && !device->reloadConfiguration())
                return Finish(__LINE__, 270, slot);
        }
        return 0;
    } catch (...) {
        Caught("f9100");
        return 270;
    }
}
