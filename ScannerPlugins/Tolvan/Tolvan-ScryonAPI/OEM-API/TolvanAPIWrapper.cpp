#include "TolvanAPIWrapper.h"

#include "PluginLogging.h"
#include "ProcessEnd.h"
#include "TolvanSettings.h"

#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

// The binding table: key -> (decorated name, plain name). Only the plain name is ever bound.
const std::map<std::string, std::pair<std::string, std::string>> skapimap = {
    {"GetEngineApiRelease", {"?GetEngineApiRelease@@YA_KHPEADH@Z", "GetEngineApiRelease"}},
    {"GetDriverRelease", {"?GetDriverRelease@@YA_KPEADH@Z", "GetDriverRelease"}},
    {"StartUp", {"?StartUp@@YA_KPEADP6AXH0HPEAX@ZPEAK@Z", "StartUp"}},
    {"GetDeviceState", {"?GetDeviceState@@YA_KKPEAK@Z", "GetDeviceState"}},
    {"GetDeviceStateString", {"?GetDeviceStateString@@YA_KKPEADH@Z", "GetDeviceStateString"}},
    {"OnLine", {"?OnLine@@YA_KK@Z", "OnLine"}},
    {"ChangeParameters", {"?ChangeParameters@@YA_KK@Z", "ChangeParameters"}},
    {"StartFeeding", {"?StartFeeding@@YA_KK@Z", "StartFeeding"}},
    {"StopFeeding", {"?StopFeeding@@YA_KK@Z", "StopFeeding"}},
    {"ShutDown", {"?ShutDown@@YA_KK@Z", "ShutDown"}},
    {"GetFwVersion", {"?GetFwVersion@@YA_KKPEADH@Z", "GetFwVersion"}},
    {"GetSerialNumber", {"?GetSerialNumber@@YA_KKPEADH@Z", "GetSerialNumber"}},
    {"GetMaxDPM", {"?GetMaxDPM@@YA_KKPEAH@Z", "GetMaxDPM"}},
    {"SetMaxDPM", {"?SetMaxDPM@@YA_KKH@Z", "SetMaxDPM"}},
    {"SetMaxPocket", {"?SetMaxPocket@@YA_KKE@Z", "SetMaxPocket"}},
    {"SetSorterParameter", {"?SetSorterParameter@@YA_KKGG@Z", "SetSorterParameter"}},
    {"GetSorterParameter", {"?GetSorterParameter@@YA_KKGPEAU_AParameter@@@Z", "GetSorterParameter"}},
    {"SetDeviceParameters", {"?SetDeviceParameters@@YA_KKU_DeviceParameters@@@Z", "SetDeviceParameters"}},
    {"GetDeviceParameters", {"?GetDeviceParameters@@YA_KKPEAU_DeviceParameters@@@Z", "GetDeviceParameters"}},
    {"FreeTrack", {"?FreeTrack@@YA_KKE@Z", "FreeTrack"}},
    {"SetPocket", {"?SetPocket@@YA_KKKE@Z", "SetPocket"}},
    {"GetDocumentLength", {"?GetDocumentLength@@YA_KKKPEAK@Z", "GetDocumentLength"}},
    {"GetMicrCodeline", {"?GetMicrCodeline@@YA_KKPEADK@Z", "GetMicrCodeline"}},
    {"GetOCRCodeline", {"?GetOCRCodeline@@YA_KKPEAEPEADKHH@Z", "GetOCRCodeline"}},
    {"SendPrinterData", {"?SendPrinterData@@YA_KKKPEAUSKAPI_FONT@@PEADK1KK@Z", "SendPrinterData"}},
    {"SetImageAdjustment", {"?SetImageAdjustment@@YA_KKHHH@Z", "SetImageAdjustment"}},
    {"ReadPrinterDropsCounter", {"?ReadPrinterDropsCounter@@YA_KKPEAK@Z", "ReadPrinterDropsCounter"}},
    {"ResetPrinterDropsCounter", {"?ResetPrinterDropsCounter@@YA_KK@Z", "ResetPrinterDropsCounter"}},
    {"IsFeederEmpty", {"?IsFeederEmpty@@YA_KKPEAH@Z", "IsFeederEmpty"}},
    {"IsTrackFree", {"?IsTrackFree@@YA_KKPEAH@Z", "IsTrackFree"}},
    {"GetDocumentType", {"?GetDocumentType@@YA_KKKPEAK@Z", "GetDocumentType"}},
    {"EnableFranking", {"?EnableFranking@@YA_KKKK@Z", "EnableFranking"}},
    {"GetHistoricalCounter", {"?GetHistoricalCounter@@YA_KKKPEAK@Z", "GetHistoricalCounter"}},
    {"ResetHistoricalCounter", {"?ResetHistoricalCounter@@YA_KKK@Z", "ResetHistoricalCounter"}},
    {"GetPrinterCartridgeInfo", {"?GetPrinterCartridgeInfo@@YA_KKPEAHPEAK@Z", "GetPrinterCartridgeInfo"}},
    {"GetDeviceFeature", {"?GetDeviceFeature@@YA_KKKPEAXK@Z", "GetDeviceFeature"}},
    {"GetFullPocketStatus", {"?GetFullPocketStatus@@YA_KKPEAK@Z", "GetFullPocketStatus"}},
    {"SkApiGetVersion", {"?SkApiGetVersion@@YA_KPEADK@Z", "SkApiGetVersion"}},
    {"GetUsbError", {"?GetUsbError@@YA_KKPEAK@Z", "GetUsbError"}},
    {"GetUsbErrorString", {"?GetUsbErrorString@@YA_KKPEADH@Z", "GetUsbErrorString"}},
    {"GetDeviceError", {"?GetDeviceError@@YA_KKPEAK@Z", "GetDeviceError"}},
    {"GetDeviceErrorString", {"?GetDeviceErrorString@@YA_KKPEADH@Z", "GetDeviceErrorString"}},
    {"GetSorterError", {"?GetSorterError@@YA_KKPEAK@Z", "GetSorterError"}},
    {"GetSorterErrorString", {"?GetSorterErrorString@@YA_KKPEADH@Z", "GetSorterErrorString"}},
    {"GetApiError", {"?GetApiError@@YA_KPEAK@Z", "GetApiError"}},
    {"GetApiErrorString", {"?GetApiErrorString@@YA_KPEADH@Z", "GetApiErrorString"}},
    {"GetEngineApiError", {"?GetEngineApiError@@YA_KHPEAK@Z", "GetEngineApiError"}},
    {"GetEngineApiErrorString", {"?GetEngineApiErrorString@@YA_KHPEADH@Z", "GetEngineApiErrorString"}},
    {"SkApiGetDeviceList", {"?SkApiGetDeviceList@@YA_KPEAUDeviceListStruct@@KPEAK@Z", "SkApiGetDeviceList"}},
    {"SkApiSelectDevice", {"?SkApiSelectDevice@@YA_KPEADH@Z", "SkApiSelectDevice"}},
    {"FreeImagesBuffer", {"?FreeImagesBuffer@@YA_KPEAU_ImagesStruct@@@Z", "FreeImagesBuffer"}},
    {"FreeSnippetBuffer", {"?FreeSnippetBuffer@@YA_KPEAU_ImagesStruct@@@Z", "FreeSnippetBuffer"}},
    {"SetDocProcessingParam", {"?SetDocProcessingParam@@YA_KKKKPEAXK@Z", "SetDocProcessingParam"}},
    {"SetExtendedParameter", {"?SetExtendedParameter@@YA_KKIPEAXI@Z", "SetExtendedParameter"}},
    {"SkApiLoad", {"?SkApiLoad@@YA_KXZ", "SkApiLoad"}},
    {"SkApiUnload", {"?SkApiUnload@@YA_KXZ", "SkApiUnload"}},
    {"SkApiSetLogCallback", {"?SkApiSetLogCallback@@YA_KP6AXPEAD@Z@Z", "SkApiSetLogCallback"}},
    {"SetMicrOcrFontOverride", {"?SetMicrOcrFontOverride@@YA_KKH@Z", "SetMicrOcrFontOverride"}},
    {"GetExtendedParameter", {"?GetExtendedParameter@@YA_KKIPEAIPEAX0@Z", "GetExtendedParameter"}},
    {"SetVirtualEndorsement", {"?SetVirtualEndorsement@@YA_KKKPEAD0K@Z", "SetVirtualEndorsement"}},
    {"ServicePrinterHead", {"?ServicePrinterHead@@YA_KKK@Z", "ServicePrinterHead"}},
};

} // namespace

PELLIX_PLUGIN_FILE_LOG()

namespace {

const std::string FUNCTION_IS_NULL = "function is null.";

using QDR::StringFormat::ptr_obj;
using QDR::StringFormat::str_obj;

uint64_t AsBool(uint64_t code) { return code == SKAPI_ERR_NONE ? 1 : 0; }

// A buffer's text as far as it goes within `length` bytes: the library may hand back a buffer
// without its terminating NUL, and a buffer not yet filled holds anything.
std::string Shown(const char* buffer, long long length) {
    if (buffer == nullptr)
        return "(null)";
    return std::string(buffer, strnlen(buffer, length > 0 ? static_cast<size_t>(length) : 0));
}

std::string ErrnoText(int error) {
    char buffer[256] = "";
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? text : "(null)";
}

void UnlinkSemaphore(const char* name) {
    errno = 0;
    const int result = sem_unlink(name);
    const int error = errno;
    mLog.Log("Call to sem_unlink(", name, ") returned ", result, ErrnoText(error));
}

} // namespace

template <class Function, class... Args> uint64_t TolvanAPI::Call(Function slot, Args... args) {
    if (slot == nullptr) {
        mLog.Log(FUNCTION_IS_NULL);
        return SKAPI_ERR_FUNCTION_NOT_SUPPORTED;
    }
    const TolvanPlugin::FrontLibraryCall call;
    if (!call.Entered())
        return SKAPI_ERR_INTERNAL; // the process is ending: the front library closes its engines
    return slot(args...);
}

// The calls whose code is read back later as the last answer: kept when the library was called.
template <class Function, class... Args> uint64_t TolvanAPI::CallKeepingCode(Function slot, Args... args) {
    const uint64_t code = Call(slot, args...);
    if (slot != nullptr)
        m_LastAPIRet = code;
    return code;
}

// The setters the plug-in treats as optional: a library without them is no failure.
template <class Function, class... Args> uint64_t TolvanAPI::CallOptional(Function slot, Args... args) {
    if (slot == nullptr) {
        mLog.Log(FUNCTION_IS_NULL);
        return SKAPI_ERR_NONE;
    }
    const TolvanPlugin::FrontLibraryCall call;
    if (!call.Entered())
        return SKAPI_ERR_INTERNAL;
    return slot(args...);
}

TolvanAPI::TolvanAPI() = default;

TolvanAPI::~TolvanAPI() {
    m_SxEngine.Unload();
    m_QmEngine.Unload();
    m_FrontLibrary.Unload();
    m_Binding = Binding{};
}

bool TolvanAPI::LoadDrivers(const char* programDirectory) {
    m_FrontLibrary = QDR::Util::Library();
    m_Binding = Binding{};
    if (programDirectory == nullptr)
        return false;

    UnlinkSemaphore(TolvanPlugin::SxEngineInstanceName());
    UnlinkSemaphore(TolvanPlugin::QmEngineInstanceName);

    const std::string drivers = std::string(programDirectory) + "/" + TolvanPlugin::DriversFolderName;
    // Sized by the system: a working directory of any length is restored afterwards.
    char* saved = getcwd(nullptr, 0);
    if (saved != nullptr) {
        mLog.Log("Original Working dir: ", saved);
        mLog.Log("chdir: ", drivers);
        if (chdir(drivers.c_str()) != 0) {
            // Nothing depends on it: every library below is loaded by its full path.
        }
    } else {
        mLog.Log("Warning: the working directory could not be read (", ErrnoText(errno),
                 "); it is left as it is while the drivers load.");
    }
    auto restore = [&] {
        if (saved != nullptr) {
            if (chdir(saved) != 0)
                mLog.Log("ERROR: could not change back to the working directory ", saved);
            std::free(saved);
            saved = nullptr;
        }
    };

    m_QmEngine = QDR::Util::Library();
    m_SxEngine = QDR::Util::Library();
    // The loader does not search the working directory for a bare name; the engines are loaded by
    // their full paths from the same folder.
    m_QmEngine.Load(drivers + "/" + TolvanPlugin::QmEngineFile);
    m_SxEngine.Load(drivers + "/" + TolvanPlugin::SxEngineFile);

    if (!m_FrontLibrary.Load(drivers + "/" + TolvanPlugin::FrontLibraryFile)) {
        mLog.Log("Warning: failed to load drivers from ", programDirectory);
        restore();
        return false;
    }

    auto bind = [&](const char* key, auto& slot) {
        auto row = skapimap.find(key);
        void* address = row == skapimap.end() ? nullptr
                                              : m_FrontLibrary.GetInternalFuncationAddress(row->second.second.c_str());
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
    };
#define TOLVAN_BIND_SLOT(name, parameters) bind(#name, m_Binding.name);
    SKAPI_FUNCTION_LIST(TOLVAN_BIND_SLOT)
#undef TOLVAN_BIND_SLOT

    restore();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The wrappers

uint64_t TolvanAPI::SKAPI_GetEngineApiRelease(int engineType, char* buffer, INT length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, Shown(buffer, length), engineType, length);
    return call.Return(AsBool(Call(m_Binding.GetEngineApiRelease, engineType, buffer, length)));
}

uint64_t TolvanAPI::SKAPI_GetDriverRelease(char* buffer, INT length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, Shown(buffer, length), length);
    return call.Return(AsBool(Call(m_Binding.GetDriverRelease, buffer, length)));
}

uint64_t TolvanAPI::SKAPI_StartUp(const char* serialNumber, SKAPI_USER_CALLBACK_FUNCT callback, DWORD* deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, str_obj(serialNumber), ptr_obj(reinterpret_cast<const void*>(callback)),
                                deviceId != nullptr ? std::to_string(*deviceId) : std::string("(null)"));
    const uint64_t code = CallKeepingCode(m_Binding.StartUp, const_cast<char*>(serialNumber), callback, deviceId);
    return call.Return(code);
}

uint64_t TolvanAPI::SKAPI_GetDeviceState(DWORD deviceId, DWORD* state, BOOL log) {
    static const std::string name = QDR::StringFormat::CutFunctionName(__PRETTY_FUNCTION__);
    if (log == 1)
        mLog.Log(name, "(", deviceId, "pdwDeviceState", log, ")");
    const uint64_t result = AsBool(Call(m_Binding.GetDeviceState, deviceId, state));
    if (state != nullptr && log == 1)
        mLog.Log(name, "(pdwdeviceState= ", *state, ") returned ", result);
    return result;
}

uint64_t TolvanAPI::SKAPI_GetDeviceStateString(DWORD deviceId, char* buffer, int length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, "sDeviceStateString", length);
    const uint64_t code = Call(m_Binding.GetDeviceStateString, deviceId, buffer, length);
    mLog.Log("sDeviceStateString= ", Shown(buffer, length));
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_OnLine(DWORD deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    return call.Return(AsBool(Call(m_Binding.OnLine, deviceId)));
}

uint64_t TolvanAPI::SKAPI_ChangeParameters(DWORD deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    const uint64_t code = CallKeepingCode(m_Binding.ChangeParameters, deviceId);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_StartFeeding(DWORD deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    const uint64_t code = CallKeepingCode(m_Binding.StartFeeding, deviceId);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_StopFeeding(DWORD deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    return call.Return(AsBool(Call(m_Binding.StopFeeding, deviceId)));
}

uint64_t TolvanAPI::SKAPI_ShutDown(DWORD deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    return call.Return(AsBool(Call(m_Binding.ShutDown, deviceId)));
}

uint64_t TolvanAPI::SKAPI_GetFwVersion(DWORD deviceId, char* buffer, INT length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, Shown(buffer, length), deviceId, length);
    return call.Return(AsBool(Call(m_Binding.GetFwVersion, deviceId, buffer, length)));
}

uint64_t TolvanAPI::SKAPI_GetSerialNumber(DWORD deviceId, char* buffer, INT length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, Shown(buffer, length), deviceId, length);
    return call.Return(AsBool(Call(m_Binding.GetSerialNumber, deviceId, buffer, length)));
}

uint64_t TolvanAPI::SKAPI_GetMaxDPM(DWORD deviceId, int* documentsPerMinute) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, ptr_obj(documentsPerMinute));
    return call.Return(AsBool(Call(m_Binding.GetMaxDPM, deviceId, documentsPerMinute)));
}

uint64_t TolvanAPI::SKAPI_SetMaxDPM(DWORD deviceId, int documentsPerMinute) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, documentsPerMinute);
    return call.Return(AsBool(Call(m_Binding.SetMaxDPM, deviceId, documentsPerMinute)));
}

uint64_t TolvanAPI::SKAPI_SetMaxPocket(DWORD deviceId, BYTE pocket) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, pocket);
    return call.Return(AsBool(Call(m_Binding.SetMaxPocket, deviceId, pocket)));
}

uint64_t TolvanAPI::SKAPI_SetSorterParameter(DWORD deviceId, USHORT parameter, USHORT value) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, parameter, value);
    return call.Return(AsBool(Call(m_Binding.SetSorterParameter, deviceId, parameter, value)));
}

uint64_t TolvanAPI::SKAPI_GetSorterParameter(DWORD deviceId, USHORT parameter, AParameter* data) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, "pParamData");
    return call.Return(AsBool(Call(m_Binding.GetSorterParameter, deviceId, parameter, data)));
}

uint64_t TolvanAPI::SKAPI_SetDeviceParameters(DWORD deviceId, DeviceParameters parameters) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, "DeviceParam");
    return call.Return(AsBool(Call(m_Binding.SetDeviceParameters, deviceId, parameters)));
}

uint64_t TolvanAPI::SKAPI_GetDeviceParameters(DWORD deviceId, DeviceParameters* parameters) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, "DeviceParam");
    return call.Return(AsBool(Call(m_Binding.GetDeviceParameters, deviceId, parameters)));
}

uint64_t TolvanAPI::SKAPI_FreeTrack(DWORD deviceId, BYTE mode) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, mode);
    return call.Return(AsBool(Call(m_Binding.FreeTrack, deviceId, mode)));
}

uint64_t TolvanAPI::SKAPI_SetPocket(DWORD deviceId, DWORD documentId, BYTE pocket) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, documentId, pocket);
    return call.Return(AsBool(Call(m_Binding.SetPocket, deviceId, documentId, pocket)));
}

uint64_t TolvanAPI::SKAPI_GetDocumentLength(DWORD deviceId, DWORD documentId, DWORD* length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, documentId);
    const uint64_t code = Call(m_Binding.GetDocumentLength, deviceId, documentId, length);
    if (length != nullptr)
        mLog.Log("pdwDocLength= ", *length);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetMicrCodeline(DWORD deviceId, char* buffer, DWORD length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, "sMicrResult", deviceId, length);
    const uint64_t code = Call(m_Binding.GetMicrCodeline, deviceId, buffer, length);
    if (buffer != nullptr)
        mLog.Log("sMicrResult= ", Shown(buffer, length));
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetOCRCodeline(DWORD deviceId, BYTE* bitmap, char* buffer, DWORD length, int font,
                                         int threshold) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, "pBmp", "sOCRResult", deviceId, length, font, threshold);
    const uint64_t code = Call(m_Binding.GetOCRCodeline, deviceId, bitmap, buffer, length, font, threshold);
    mLog.Log("sOCRResult= ", Shown(buffer, length));
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_SendPrinterData(DWORD deviceId, DWORD documentId, SKAPI_FONT* font, const char* text,
                                          DWORD offset, const char* bitmapPath, DWORD bitmapPosition, DWORD last) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, documentId, "Font", str_obj(text), offset, str_obj(bitmapPath),
                                bitmapPosition, last);
    if (m_Binding.SendPrinterData == nullptr) {
        mLog.Log(FUNCTION_IS_NULL);
        return call.Return(AsBool(SKAPI_ERR_FUNCTION_NOT_SUPPORTED));
    }
    const uint64_t code = Call(m_Binding.SendPrinterData, deviceId, documentId, font, const_cast<char*>(text), offset,
                               const_cast<char*>(bitmapPath), bitmapPosition, last);
    if (font != nullptr) {
        mLog.Log("skapifont.height: ", font->height);
        mLog.Log("skapifont.width: ", font->width);
        mLog.Log("skapifont.weight: ", font->weight);
        mLog.Log("skapifont.italic: ", font->italic);
        mLog.Log("skapifont.underline: ", font->underline);
        mLog.Log("skapifont.characterSet: ", font->characterSet);
        mLog.Log("skapifont.characterFamily: ", font->characterFamily);
        mLog.Log("skapifont.faceName: ", Shown(font->faceName, sizeof font->faceName));
    }
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_SetImageAdjustment(DWORD deviceId, int first, int second, BOOL flag) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, first, second, flag);
    return call.Return(AsBool(Call(m_Binding.SetImageAdjustment, deviceId, first, second, flag)));
}

uint64_t TolvanAPI::SKAPI_ReadPrinterDropsCounter(DWORD deviceId, DWORD* count) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, "pdwDropsCounter");
    const uint64_t code = Call(m_Binding.ReadPrinterDropsCounter, deviceId, count);
    if (count != nullptr)
        mLog.Log("pdwDropsCounter= ", *count);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_ResetPrinterDropsCounter(DWORD deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    return call.Return(AsBool(Call(m_Binding.ResetPrinterDropsCounter, deviceId)));
}

uint64_t TolvanAPI::SKAPI_IsFeederEmpty(DWORD deviceId, BOOL* flag) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, "pFlag");
    const uint64_t code = Call(m_Binding.IsFeederEmpty, deviceId, flag);
    if (flag != nullptr)
        mLog.Log("pFlag= ", *flag);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_IsTrackFree(DWORD deviceId, BOOL* flag) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    const uint64_t code = Call(m_Binding.IsTrackFree, deviceId, flag);
    if (flag != nullptr)
        mLog.Log("pFlag =", *flag);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetDocumentType(DWORD deviceId, DWORD documentId, DWORD* type) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, documentId, "DocType");
    const uint64_t code = Call(m_Binding.GetDocumentType, deviceId, documentId, type);
    if (type != nullptr)
        mLog.Log("DocType= ", *type);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_EnableFranking(DWORD deviceId, DWORD fromOtherEdge, DWORD position) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, fromOtherEdge, position);
    return call.Return(AsBool(Call(m_Binding.EnableFranking, deviceId, fromOtherEdge, position)));
}

uint64_t TolvanAPI::SKAPI_GetHistoricalCounter(DWORD deviceId, DWORD counter, DWORD* value) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, counter, "pValue");
    const uint64_t code = Call(m_Binding.GetHistoricalCounter, deviceId, counter, value);
    if (value != nullptr)
        mLog.Log("pValue= ", *value);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_ResetHistoricalCounter(DWORD deviceId, DWORD counter) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, counter);
    return call.Return(AsBool(Call(m_Binding.ResetHistoricalCounter, deviceId, counter)));
}

uint64_t TolvanAPI::SKAPI_GetPrinterCartridgeInfo(DWORD deviceId, BOOL* inserted, DWORD* cartridgeId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    const uint64_t code = Call(m_Binding.GetPrinterCartridgeInfo, deviceId, inserted, cartridgeId);
    if (inserted != nullptr && cartridgeId != nullptr)
        mLog.Log("pInserted= ", *inserted, " pCartridgeID= ", *cartridgeId);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetDeviceFeature(DWORD deviceId, DWORD feature, LPVOID buffer, DWORD size) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, feature, ptr_obj(buffer), size);
    return call.Return(AsBool(Call(m_Binding.GetDeviceFeature, deviceId, feature, buffer, size)));
}

uint64_t TolvanAPI::SKAPI_GetFullPocketStatus(DWORD deviceId, DWORD* status) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, "pStatus");
    const uint64_t code = Call(m_Binding.GetFullPocketStatus, deviceId, status);
    if (status != nullptr)
        mLog.Log("pStatus= ", *status);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_SkApiGetVersion(char* buffer, DWORD length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, Shown(buffer, length), length);
    const uint64_t code = Call(m_Binding.SkApiGetVersion, buffer, length);
    mLog.Log("sVersion= ", Shown(buffer, length));
    return call.Return(code);
}

uint64_t TolvanAPI::SKAPI_GetUsbError(DWORD deviceId, DWORD* error) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    const uint64_t code = Call(m_Binding.GetUsbError, deviceId, error);
    if (error != nullptr)
        mLog.Log("DeviceID= ", deviceId, " pdwError= ", qdr_GetSkApiUSBErrorString(*error));
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetUsbErrorString(DWORD deviceId, char* buffer, int length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, Shown(buffer, length), deviceId, length);
    return call.Return(AsBool(Call(m_Binding.GetUsbErrorString, deviceId, buffer, length)));
}

uint64_t TolvanAPI::SKAPI_GetDeviceError(DWORD deviceId, DWORD* error) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    const uint64_t code = Call(m_Binding.GetDeviceError, deviceId, error);
    if (error != nullptr)
        mLog.Log("DeviceErrorString= ", qdr_GetSkApiDeviceErrorString(*error));
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetDeviceErrorString(DWORD deviceId, char* buffer, int length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, Shown(buffer, length), deviceId, length);
    return call.Return(AsBool(Call(m_Binding.GetDeviceErrorString, deviceId, buffer, length)));
}

uint64_t TolvanAPI::SKAPI_GetSorterError(DWORD deviceId, DWORD* error) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    const uint64_t code = Call(m_Binding.GetSorterError, deviceId, error);
    if (error != nullptr)
        mLog.Log("SorterErrorString= ", qdr_GetSkApiSorterErrorString(*error, false));
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetSorterErrorString(DWORD deviceId, char* buffer, int length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, Shown(buffer, length), length);
    return call.Return(AsBool(Call(m_Binding.GetSorterErrorString, deviceId, buffer, length)));
}

uint64_t TolvanAPI::SKAPI_GetApiError(DWORD* error) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    const uint64_t code = Call(m_Binding.GetApiError, error);
    if (error != nullptr)
        mLog.Log("pdwError= ", qdr_GetSkApiErrorString(*error));
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetApiErrorString(char* buffer, int length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, length);
    const uint64_t code = Call(m_Binding.GetApiErrorString, buffer, length);
    mLog.Log("sErrorString= ", Shown(buffer, length), "MaxLen= ", length);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetEngineApiError(int engineType, DWORD* error) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, engineType);
    const uint64_t code = Call(m_Binding.GetEngineApiError, engineType, error);
    mLog.Log("GetEngineAPIError is not supported");
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_GetEngineApiErrorString(int engineType, char* buffer, int length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, engineType, length);
    const uint64_t code = Call(m_Binding.GetEngineApiErrorString, engineType, buffer, length);
    mLog.Log("GetEngineAPIError is not supported");
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_SkApiGetDeviceList(DeviceListStruct* list, DWORD capacity, DWORD* count) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, "pDevList", capacity, "DetectedDevices");
    const uint64_t code = Call(m_Binding.SkApiGetDeviceList, list, capacity, count);
    if (count != nullptr)
        mLog.Log("DetectedDevices= ", *count);
    return call.Return(code);
}

uint64_t TolvanAPI::SKAPI_SkApiSelectDevice(const char* serialNumber, INT engineType) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, str_obj(serialNumber), engineType);
    return call.Return(Call(m_Binding.SkApiSelectDevice, const_cast<char*>(serialNumber), engineType));
}

uint64_t TolvanAPI::SKAPI_FreeImagesBuffer(ImagesStruct* images) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    return call.Return(AsBool(Call(m_Binding.FreeImagesBuffer, images)));
}

uint64_t TolvanAPI::SKAPI_FreeSnippetBuffer(ImagesStruct* snippets) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    return call.Return(AsBool(Call(m_Binding.FreeSnippetBuffer, snippets)));
}

uint64_t TolvanAPI::SKAPI_SetDocProcessingParam(DWORD deviceId, DWORD documentId, DWORD parameter, LPVOID value,
                                                DWORD size) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, documentId, parameter, "pValue", size);
    return call.Return(
        AsBool(CallOptional(m_Binding.SetDocProcessingParam, deviceId, documentId, parameter, value, size)));
}

uint64_t TolvanAPI::SKAPI_SetExtendedParameter(DWORD deviceId, UINT32 id, LPVOID data, UINT32 size) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, id, "pData", size);
    return call.Return(AsBool(CallOptional(m_Binding.SetExtendedParameter, deviceId, id, data, size)));
}

uint64_t TolvanAPI::SKAPI_SkApiLoad() {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    return call.Return(Call(m_Binding.SkApiLoad));
}

uint64_t TolvanAPI::SKAPI_SkApiUnload() {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog);
    return call.Return(Call(m_Binding.SkApiUnload));
}

uint64_t TolvanAPI::SKAPI_SkApiSetLogCallback(LOGCALLBACKPTR callback) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, "logCallback");
    return call.Return(Call(m_Binding.SkApiSetLogCallback, callback));
}

uint64_t TolvanAPI::SKAPI_SetMicrOcrFontOverride(DWORD deviceId, BOOL flag) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, flag);
    return call.Return(AsBool(CallOptional(m_Binding.SetMicrOcrFontOverride, deviceId, flag)));
}

uint64_t TolvanAPI::SKAPI_GetExtendedParameter(DWORD deviceId, UINT32 id, UINT32* type, LPVOID data,
                                               UINT32* length) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, id, "pType", "pData", "Length");
    const uint64_t code = Call(m_Binding.GetExtendedParameter, deviceId, id, type, data, length);
    if (length != nullptr)
        mLog.Log("Length= ", *length);
    return call.Return(AsBool(code));
}

uint64_t TolvanAPI::SKAPI_SetVirtualEndorsement(DWORD deviceId, DWORD documentId, const char* text,
                                                const char* bitmapPath, DWORD flags) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, documentId, str_obj(text), str_obj(bitmapPath), flags);
    return call.Return(AsBool(Call(m_Binding.SetVirtualEndorsement, deviceId, documentId, const_cast<char*>(text),
                                   const_cast<char*>(bitmapPath), flags)));
}

uint64_t TolvanAPI::SKAPI_ServicePrinterHead(DWORD deviceId, DWORD operation) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, operation);
    return call.Return(AsBool(Call(m_Binding.ServicePrinterHead, deviceId, operation)));
}

// ---------------------------------------------------------------------------------------------
// Record texts

std::string TolvanAPI::GetImagesStructLogString(ImagesStruct record) {
    std::string text = "ImagesStruct--:DocNumber:" + std::to_string(record.DocNumber) + ";Image->BufferLen:";
    text += record.Images != nullptr ? std::to_string(static_cast<int32_t>(record.Images[0].BufferLen)) : "(null)";
    text += record.SnippetFront == 1 ? ";SnippetFront:TRUE;" : ";SnippetFront:FALSE;";
    return text;
}

std::string TolvanAPI::GetDeviceListStructLogString(DeviceListStruct entry) {
    return "DeviceListStruct--:DeviceType:" + std::to_string(entry.DeviceType) + ";DeviceSerialNumber:" +
           Shown(entry.DeviceSerialNumber, sizeof entry.DeviceSerialNumber) + ";DeviceID:" +
           std::to_string(entry.DeviceID) + ";InternalDeviceID:" + std::to_string(entry.InternalDeviceID) +
           ";Connected:" + std::to_string(entry.Connected);
}
