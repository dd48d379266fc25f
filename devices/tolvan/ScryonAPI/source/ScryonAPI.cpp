// The front library's public functions.

#include "Forward.h"
#include "save_functions.h"

#include <cstring>

namespace {

// Engine binding of the current selection, for calls without a device id: 0, or the code that
// `GetDeviceType` failing gives (4 or 5), or 5 for an engine type outside 0-2.
ERR_CODE ResolveSelection(ERR_CODE unknownSerial, CDeviceEngine*& engine) {
    int type = -1;
    if (!skapiApp.GetDeviceType(&type))
        return unknownSerial;
    if (!CTAPIApp::CheckDeviceTypeAndInternalId(type, 1))
        return SKAPI_ERR_DEVICEID;
    engine = skapiApp.Engine(type);
    return SKAPI_ERR_NONE;
}

template <class Entry, class... Args>
ERR_CODE ForwardSelection(ERR_CODE unknownSerial, Entry EngineTable::*field, Args... args) {
    CDeviceEngine* engine = nullptr;
    if (const ERR_CODE code = ResolveSelection(unknownSerial, engine); code != SKAPI_ERR_NONE)
        return SKAPI_ERROR(code);
    const Entry entry = engine != nullptr ? engine->table.*field : nullptr;
    if (entry == nullptr)
        return SKAPI_ERROR(SKAPI_ERR_FUNCTION_NOT_SUPPORTED);
    return entry(args...);
}

template <class Entry, class... Args>
ERR_CODE ForwardEngine(INT engineType, ERR_CODE badType, Entry EngineTable::*field, Args... args) {
    if (engineType < 0 || engineType > 2)
        return SKAPI_ERROR(badType);
    CDeviceEngine* engine = skapiApp.Engine(engineType);
    const Entry entry = engine != nullptr ? engine->table.*field : nullptr;
    if (entry == nullptr)
        return SKAPI_ERROR(SKAPI_ERR_FUNCTION_NOT_SUPPORTED);
    return entry(args...);
}

// The calls that need the engines load them on first use; a failed first load answers 4 once. A
// call that found another thread loading goes on once that load has ended.
bool LoadedOrFailed() {
    if (skapiApp.IsLoaded() != 0)
        return true;
    bool performed = false;
    const uint64_t result = skapiApp.Load(&performed);
    return performed ? result != 0 : skapiApp.IsLoaded() != 0;
}

const char* Shown(const char* text) { return text != nullptr ? text : "(null)"; }

} // namespace

#define SKAPI_TRY try {
#define SKAPI_CATCH(name)                                                                                         \
    }                                                                                                             \
    catch (...) {                                                                                                 \
        return ExceptionResult(#name);                                                                            \
    }

// Device shape: (public id, further arguments) -> entry (internal id, further arguments).
#define SKAPI_DEVICE(name, field, parameters, ...)                                                                \
    SKAPI_EXPORT ERR_CODE name parameters {                                                                       \
        SKAPI_TRY return ForwardDevice(true, deviceId, &EngineTable::field __VA_OPT__(, ) __VA_ARGS__);           \
        SKAPI_CATCH(name)                                                                                         \
    }

SKAPI_DEVICE(GetFwVersion, devfunc003, (DWORD deviceId, char* buffer, INT length), buffer, length)
SKAPI_DEVICE(GetSerialNumber, devfunc012, (DWORD deviceId, char* buffer, INT length), buffer, length)
SKAPI_DEVICE(SetMaxDPM, devfunc016, (DWORD deviceId, INT documentsPerMinute), documentsPerMinute)
SKAPI_DEVICE(GetMaxDPM, devfunc017, (DWORD deviceId, INT* documentsPerMinute), documentsPerMinute)
SKAPI_DEVICE(GetAvailablePockets, devfunc018, (DWORD deviceId, BYTE* pockets), pockets)
SKAPI_DEVICE(SetMaxPocket, devfunc019, (DWORD deviceId, BYTE pocket), UARG(pocket))
SKAPI_DEVICE(SetHandDropDly, devfunc020, (DWORD deviceId, DWORD delay), delay)
SKAPI_DEVICE(SetAGPLines, devfunc021, (DWORD deviceId, BYTE lines), UARG(lines))
SKAPI_DEVICE(SetFeederLimit, devfunc022, (DWORD deviceId, BYTE limit), UARG(limit))
SKAPI_DEVICE(SetSorterParameter, devfunc023, (DWORD deviceId, USHORT parameter, USHORT value), UARG(parameter),
             UARG(value))
SKAPI_DEVICE(GetSorterParameter, devfunc024, (DWORD deviceId, USHORT parameter, AParameter* value), UARG(parameter),
             value)
SKAPI_DEVICE(SetDeviceParameters, devfunc025, (DWORD deviceId, DeviceParameters parameters), parameters)
SKAPI_DEVICE(GetDeviceParameters, devfunc026, (DWORD deviceId, DeviceParameters* parameters), parameters)
SKAPI_DEVICE(GetDeviceState, devfunc027, (DWORD deviceId, DWORD* state), state)
SKAPI_DEVICE(GetDeviceStateString, devfunc028, (DWORD deviceId, char* buffer, INT length), buffer, length)
SKAPI_DEVICE(ShutDown, devfunc030, (DWORD deviceId))
SKAPI_DEVICE(OnLine, devfunc031, (DWORD deviceId))
SKAPI_DEVICE(ChangeParameters, devfunc032, (DWORD deviceId))
SKAPI_DEVICE(IsFeederEmpty, devfunc033, (DWORD deviceId, BOOL* empty), empty)
SKAPI_DEVICE(IsTrackFree, devfunc065, (DWORD deviceId, BOOL* free), free)
SKAPI_DEVICE(StartFeeding, devfunc034, (DWORD deviceId))
SKAPI_DEVICE(StopFeeding, devfunc035, (DWORD deviceId))
SKAPI_DEVICE(FreeTrack, devfunc036, (DWORD deviceId, BYTE mode), UARG(mode))
SKAPI_DEVICE(SetPocket, devfunc037, (DWORD deviceId, DWORD documentId, BYTE pocket), documentId, UARG(pocket))
SKAPI_DEVICE(GetDocumentLength, devfunc038, (DWORD deviceId, DWORD documentId, DWORD* length), documentId, length)
SKAPI_DEVICE(GetMicrCodeline, devfunc039, (DWORD deviceId, char* buffer, DWORD length), buffer, length)
SKAPI_DEVICE(GetMagCardResult, devfunc052, (DWORD deviceId, BYTE* buffer, DWORD length), buffer, length)
SKAPI_DEVICE(GetOCRCodeline, devfunc040, (DWORD deviceId, BYTE* bitmap, char* buffer, DWORD length, INT a, INT b),
             bitmap, buffer, length, a, b)
SKAPI_DEVICE(SendPrinterData, devfunc041,
             (DWORD deviceId, DWORD documentId, SKAPI_FONT* font, char* text, DWORD a, char* bitmapPath, DWORD b,
              DWORD c),
             documentId, font, text, a, bitmapPath, b, c)
SKAPI_DEVICE(SetImageAdjustment, devfunc044, (DWORD deviceId, INT a, INT b, BOOL c), a, b, c)
SKAPI_DEVICE(Rs232SetBaud, devfunc045, (DWORD deviceId, DWORD baud), baud)
SKAPI_DEVICE(Rs232Write, devfunc046, (DWORD deviceId, BYTE* data, BYTE length), data, UARG(length))
SKAPI_DEVICE(Rs232GetLen, devfunc047, (DWORD deviceId, BYTE* length), length)
SKAPI_DEVICE(Rs232Read, devfunc048, (DWORD deviceId, BYTE* buffer, BYTE length), buffer, UARG(length))
SKAPI_DEVICE(ReadPrinterDropsCounter, devfunc049, (DWORD deviceId, DWORD* count), count)
SKAPI_DEVICE(ResetPrinterDropsCounter, devfunc050, (DWORD deviceId))
SKAPI_DEVICE(GetPrinterCartridgeInfo, devfunc051, (DWORD deviceId, BOOL* inserted, DWORD* cartridge), inserted,
             cartridge)
SKAPI_DEVICE(GetDeviceFeature, devfunc053, (DWORD deviceId, DWORD feature, LPVOID buffer, DWORD size), feature,
             buffer, size)
SKAPI_DEVICE(DisableDownStreamImage, devfunc054, (DWORD deviceId, DWORD value), value)
SKAPI_DEVICE(GetDoubleFeedingResult, devfunc055, (DWORD deviceId, DWORD value, LPVOID result), value, result)
SKAPI_DEVICE(GetFullPocketStatus, devfunc056, (DWORD deviceId, DWORD* status), status)
SKAPI_DEVICE(SetFeedingMode, devfunc057, (DWORD deviceId, BYTE mode), UARG(mode))
SKAPI_DEVICE(GetVirtualEndorsementAreaProperty, devfunc058, (DWORD deviceId, INT area, DWORD property, LPVOID value),
             area, property, value)
SKAPI_DEVICE(SetVirtualEndorsementAreaProperty, devfunc059, (DWORD deviceId, INT area, DWORD property, LPVOID value),
             area, property, value)
SKAPI_DEVICE(SetVirtualEndorsement, devfunc060,
             (DWORD deviceId, DWORD documentId, char* text, char* bitmapPath, DWORD flags), documentId, text,
             bitmapPath, flags)
SKAPI_DEVICE(SetIQAParameter, devfunc061, (DWORD deviceId, INT a, INT b, INT c, INT d), a, b, c, d)
SKAPI_DEVICE(GetIQAResults, devfunc062, (DWORD deviceId, INT a, INT b, INT c, INT* results), a, b, c, results)
SKAPI_DEVICE(GetIQAValues, devfunc068, (DWORD deviceId, INT a, INT b, INT c, INT* values), a, b, c, values)
SKAPI_DEVICE(GetIQALastError, devfunc069, (DWORD deviceId, DWORD* error), error)
SKAPI_DEVICE(GetIQALastErrorString, devfunc070, (DWORD deviceId, char* buffer, INT length), buffer, length)
SKAPI_DEVICE(GetDocumentType, devfunc063, (DWORD deviceId, DWORD documentId, DWORD* type), documentId, type)
SKAPI_DEVICE(EnableFranking, devfunc064, (DWORD deviceId, DWORD a, DWORD b), a, b)
SKAPI_DEVICE(SetFrankingMode, devfunc074, (DWORD deviceId, uint64_t a, uint64_t b), a, b)
SKAPI_DEVICE(GetHistoricalCounter, devfunc066, (DWORD deviceId, DWORD counter, DWORD* value), counter, value)
SKAPI_DEVICE(ResetHistoricalCounter, devfunc067, (DWORD deviceId, DWORD counter), counter)

// Guarded device shape: a null output, or a null buffer or a length of 0 or less, answers 3 first.
#define SKAPI_GUARDED_CODE(name, field)                                                                           \
    SKAPI_EXPORT ERR_CODE name(DWORD deviceId, DWORD* code) {                                                     \
        SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);                                \
        if (code == nullptr)                                                                                      \
            return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);                                                          \
        return ForwardDevice(true, deviceId, &EngineTable::field, code);                                          \
        SKAPI_CATCH(name)                                                                                         \
    }
#define SKAPI_GUARDED_TEXT(name, field)                                                                           \
    SKAPI_EXPORT ERR_CODE name(DWORD deviceId, char* buffer, INT length) {                                        \
        SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);                                \
        if (buffer == nullptr || length <= 0)                                                                     \
            return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);                                                          \
        return ForwardDevice(true, deviceId, &EngineTable::field, buffer, length);                                \
        SKAPI_CATCH(name)                                                                                         \
    }

SKAPI_GUARDED_CODE(GetSorterError, devfunc010)
SKAPI_GUARDED_TEXT(GetSorterErrorString, devfunc011)
SKAPI_GUARDED_CODE(GetUsbError, devfunc006)
SKAPI_GUARDED_TEXT(GetUsbErrorString, devfunc007)
SKAPI_GUARDED_CODE(GetDeviceError, devfunc008)
SKAPI_GUARDED_TEXT(GetDeviceErrorString, devfunc009)

// Selection and engine shapes.

SKAPI_EXPORT ERR_CODE GetApiRelease(char* buffer, INT length) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    return ForwardSelection(SKAPI_ERR_DEVICEID, &EngineTable::devfunc001, buffer, length);
    SKAPI_CATCH(GetApiRelease)
}

SKAPI_EXPORT ERR_CODE GetApiError(DWORD* code) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (code == nullptr)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    return ForwardSelection(SKAPI_ERR_INTERNAL, &EngineTable::devfunc004, code);
    SKAPI_CATCH(GetApiError)
}

SKAPI_EXPORT ERR_CODE GetApiErrorString(char* buffer, INT length) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (buffer == nullptr || length <= 0)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    return ForwardSelection(SKAPI_ERR_INTERNAL, &EngineTable::devfunc005, buffer, length);
    SKAPI_CATCH(GetApiErrorString)
}

SKAPI_EXPORT ERR_CODE SkApiGetErrorStringFromCode(DWORD code, char* buffer, INT length) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (buffer == nullptr || length <= 0)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    if (code <= SKAPI_ERR_DEVICEID) {
        skapiApp.skapiErrCodeToString(code, buffer, length);
        return SKAPI_ERR_NONE;
    }
    return ForwardSelection(SKAPI_ERR_INTERNAL, &EngineTable::devfunc100, static_cast<unsigned long>(code), buffer,
                            length);
    SKAPI_CATCH(SkApiGetErrorStringFromCode)
}

SKAPI_EXPORT ERR_CODE GetEngineApiRelease(INT engineType, char* buffer, INT length) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    return ForwardEngine(engineType, SKAPI_ERR_INVALID_PARAM, &EngineTable::devfunc001, buffer, length);
    SKAPI_CATCH(GetEngineApiRelease)
}

SKAPI_EXPORT ERR_CODE GetEngineApiError(INT engineType, DWORD* code) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (code == nullptr)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    return ForwardEngine(engineType, SKAPI_ERR_DEVICEID, &EngineTable::devfunc004, code);
    SKAPI_CATCH(GetEngineApiError)
}

SKAPI_EXPORT ERR_CODE GetEngineApiErrorString(INT engineType, char* buffer, INT length) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (buffer == nullptr || length <= 0)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    return ForwardEngine(engineType, SKAPI_ERR_DEVICEID, &EngineTable::devfunc005, buffer, length);
    SKAPI_CATCH(GetEngineApiErrorString)
}

// Library-level functions.

SKAPI_EXPORT ERR_CODE StartUp(STRING_PTR serialNumber, SKAPI_USER_CALLBACK_FUNCT callback,
                              SKAPI_DEVICE_ID* deviceId) {
    SKAPI_TRY CMN_LOG(EXCALL, "StartUp called for SN %s (%p, %p)", Shown(serialNumber),
                      reinterpret_cast<void*>(callback), static_cast<void*>(deviceId));
    if (skapiApp.IsClosed() || !LoadedOrFailed())
        return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (serialNumber == nullptr || callback == nullptr || deviceId == nullptr)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    const int selectedType = skapiApp.SelectedEngineType();
    if (selectedType != -1 && !skapiApp.SelectedSerial().empty())
        return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (serialNumber[0] != '\0') {
        char serial[11] = {};
        std::strncpy(serial, serialNumber, 10);
        // A serial the list does not hold names no engine: refused before anything changes.
        const int listedType = skapiApp.DeviceList().GetDeviceType(serial);
        if (listedType == -1)
            return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
        if (selectedType != -1)
            skapiApp.SetCurrentEngineType(selectedType);
        skapiApp.SetSelectedSerial(serial);
        skapiApp.SetCurrentEngineType(listedType);
    } else if (selectedType != -1) {
        skapiApp.SetCurrentEngineType(selectedType);
    }
    const int type = skapiApp.CurrentEngineType();
    CDeviceEngine* engine = skapiApp.Engine(type);
    if (engine == nullptr || engine->table.devfunc029 == nullptr)
        return SKAPI_ERROR(SKAPI_ERR_FUNCTION_NOT_SUPPORTED);
    char serial[11] = {};
    const std::string selected = skapiApp.SelectedSerial();
    std::strncpy(serial, selected.c_str(), 10);
    DWORD internalId = 0;
    const ERR_CODE started = engine->table.devfunc029(serial, callback, &internalId);
    if (started != SKAPI_ERR_NONE)
        return started;
    if (!skapiApp.DeviceList().StartUpDevice(type, serial, internalId, deviceId)) {
        // Without a public id nothing could ever shut the device down again.
        if (engine->table.devfunc030 != nullptr)
            engine->table.devfunc030(internalId);
        return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    }
    // What the device's start made (its USB session among it) outlives the exit's close.
    skapiApp.CloseAtExit();
    return SKAPI_ERR_NONE;
    SKAPI_CATCH(StartUp)
}

SKAPI_EXPORT ERR_CODE SkApiGetDeviceList(PDEVICELISTSTRUCT list, DWORD capacity, DWORD* count) {
    SKAPI_TRY CMN_LOG(EXCALL, "SkApiGetDeviceList called (%p, %u, %p)", static_cast<void*>(list), capacity,
                      static_cast<void*>(count));
    if (skapiApp.IsClosed() || !LoadedOrFailed())
        return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (list == nullptr || capacity == 0 || count == nullptr)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    CDeviceEngine* engines[ENGINE_COUNT] = {skapiApp.Engine(0), skapiApp.Engine(1), skapiApp.Engine(2)};
    if (!skapiApp.DeviceList().UpdateDeviceList(engines))
        return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    skapiApp.DeviceList().GetMemDeviceList(list, capacity, count);
    return SKAPI_ERR_NONE;
    SKAPI_CATCH(SkApiGetDeviceList)
}

SKAPI_EXPORT ERR_CODE SkApiSelectDevice(char* serialNumber, INT engineType) {
    SKAPI_TRY CMN_LOG(EXCALL, "SkApiSelectDevice called for SN %s (type %d)", Shown(serialNumber), engineType);
    if (skapiApp.IsClosed() || !LoadedOrFailed())
        return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (serialNumber == nullptr || engineType < 0 || engineType > 2)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    char serial[11] = {};
    std::strncpy(serial, serialNumber, 10);
    CDeviceList& list = skapiApp.DeviceList();
    if (list.FindSerialNumber(engineType, serial) == -1)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    if (list.GetDeviceID(engineType, serial) != 0)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    skapiApp.SetCurrentEngineType(engineType);
    skapiApp.SetSelectedSerial(serial);
    return SKAPI_ERR_NONE;
    SKAPI_CATCH(SkApiSelectDevice)
}

SKAPI_EXPORT ERR_CODE SkApiSetDeviceEngine(DWORD engineType) {
    SKAPI_TRY CMN_LOG(EXCALL, "SkApiSetDeviceEngine called for engine %u", engineType);
    if (skapiApp.IsClosed() || !LoadedOrFailed())
        return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (engineType >= 3)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    skapiApp.SetSelectedEngineType(static_cast<int>(engineType));
    return SKAPI_ERR_NONE;
    SKAPI_CATCH(SkApiSetDeviceEngine)
}

SKAPI_EXPORT ERR_CODE SkApiGetVersion(char* buffer, DWORD length) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (buffer == nullptr || length == 0)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    const size_t copied = std::min<size_t>(std::strlen(kScryonApiVersion), length - 1);
    std::memcpy(buffer, kScryonApiVersion, copied);
    buffer[copied] = '\0';
    buffer[length - 1] = '\0';
    return SKAPI_ERR_NONE;
    SKAPI_CATCH(SkApiGetVersion)
}

SKAPI_EXPORT ERR_CODE GetDriverRelease(char* buffer, INT length) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (buffer == nullptr || length <= 0)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    // Always terminated, also when the text does not fit.
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::memcpy(buffer, kDriverRelease, std::min<size_t>(std::strlen(kDriverRelease), static_cast<size_t>(length - 1)));
    return SKAPI_ERR_NONE;
    SKAPI_CATCH(GetDriverRelease)
}

SKAPI_EXPORT ERR_CODE SkApiGetError() {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    return SKAPI_ERROR(SKAPI_ERR_FUNCTION_NOT_SUPPORTED);
    SKAPI_CATCH(SkApiGetError)
}

SKAPI_EXPORT ERR_CODE SkApiGetErrorString(char* buffer, INT length) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (buffer == nullptr || length <= 0)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    return SKAPI_ERROR(SKAPI_ERR_FUNCTION_NOT_SUPPORTED);
    SKAPI_CATCH(SkApiGetErrorString)
}

SKAPI_EXPORT ERR_CODE FreeImagesBuffer(ImagesStruct* images) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (images == nullptr)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    cmnFreeImagesBuffer(images);
    return SKAPI_ERR_NONE;
    SKAPI_CATCH(FreeImagesBuffer)
}

SKAPI_EXPORT ERR_CODE FreeSnippetBuffer(ImagesStruct* snippets) {
    SKAPI_TRY if (skapiApp.IsClosed()) return SKAPI_ERROR(SKAPI_ERR_INTERNAL);
    if (snippets == nullptr)
        return SKAPI_ERROR(SKAPI_ERR_INVALID_PARAM);
    cmnFreeSnippetBuffer(snippets);
    return SKAPI_ERR_NONE;
    SKAPI_CATCH(FreeSnippetBuffer)
}

// The result of the load calls is Load's (1 when every loaded engine initialised); the unload calls
// answer 0. Callers are not meant to rely on either.
SKAPI_EXPORT ERR_CODE LoadLibrary() {
    SKAPI_TRY return skapiApp.Load();
    SKAPI_CATCH(LoadLibrary)
}

SKAPI_EXPORT ERR_CODE CloseLibrary() {
    SKAPI_TRY skapiApp.Close();
    return SKAPI_ERR_NONE;
    SKAPI_CATCH(CloseLibrary)
}

SKAPI_EXPORT ERR_CODE SkApiLoad() {
    SKAPI_TRY CMN_LOG(EXCALL, "SkApiLoad");
    return LoadLibrary();
    SKAPI_CATCH(SkApiLoad)
}

SKAPI_EXPORT ERR_CODE SkApiUnload() {
    SKAPI_TRY CMN_LOG(EXCALL, "SkApiUnload");
    return CloseLibrary();
    SKAPI_CATCH(SkApiUnload)
}

SKAPI_EXPORT BOOL SkApiSetLogCallback(LOGCALLBACKPTR callback) {
    try {
        if (callback != nullptr) {
            cmnSetLogCallback(callback);
            CMN_LOG(EXCALL, "SkApiSetLogCallback(%p)", reinterpret_cast<void*>(callback));
        } else {
            CMN_LOG(EXCALL, "SkApiSetLogCallback(%p)", reinterpret_cast<void*>(callback));
            cmnSetLogCallback(nullptr);
        }
        skapiApp.SetLogCallback(callback);
        for (int type = 0; type < ENGINE_COUNT; ++type) {
            CDeviceEngine* engine = skapiApp.Engine(type);
            if (engine != nullptr && engine->table.devfunc090 != nullptr)
                engine->table.devfunc090(callback);
        }
    } catch (...) {
        ExceptionResult("SkApiSetLogCallback");
    }
    return 1;
}

// PDF output: no library state, no engine.

SKAPI_EXPORT BOOL PdfFunGetPdf(char* front, INT frontLength, INT frontFormat, char* rear, INT rearLength,
                               INT rearFormat, char* text, INT textLength, char** pdf, INT* pdfSize) {
    try {
        return tolvan_get_pdf(front, frontLength, frontFormat, rear, rearLength, rearFormat, text, textLength, pdf,
                              pdfSize)
                   ? 1
                   : 0;
    } catch (...) {
        ExceptionResult("PdfFunGetPdf");
        return 0;
    }
}

#define SKAPI_PDF_SETTER(name, type, call)                                                                        \
    SKAPI_EXPORT void name(type value) {                                                                          \
        try {                                                                                                     \
            call(value);                                                                                          \
        } catch (...) {                                                                                           \
            ExceptionResult(#name);                                                                               \
        }                                                                                                         \
    }

SKAPI_PDF_SETTER(PdfFunSetPageSize, INT, pdf_format_page_size)
SKAPI_PDF_SETTER(PdfFunSetPageOrientation, INT, pdf_format_page_orientation)
SKAPI_PDF_SETTER(PdfFunSetLeftMargin, INT, pdf_set_left_margin)
SKAPI_PDF_SETTER(PdfFunSetRightMargin, INT, pdf_set_right_margin)
SKAPI_PDF_SETTER(PdfFunSetTopMargin, INT, pdf_set_top_margin)
SKAPI_PDF_SETTER(PdfFunSetBottomMargin, INT, pdf_set_bottom_margin)
SKAPI_PDF_SETTER(PdfFunSetInterspace, INT, pdf_set_interspace)
SKAPI_PDF_SETTER(PdfFunSetFontDim, double, pdf_set_font_dim)

SKAPI_EXPORT void PdfFunSetCreatorString(char* text, INT length) {
    try {
        pdf_set_creator_string(text, length);
    } catch (...) {
        ExceptionResult("PdfFunSetCreatorString");
    }
}

SKAPI_EXPORT void PdfFunSetProducerString(char* text, INT length) {
    try {
        pdf_set_producer_string(text, length);
    } catch (...) {
        ExceptionResult("PdfFunSetProducerString");
    }
}
