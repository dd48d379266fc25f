#pragma once
// The Tolvan plug-in's binding to the front library libScryonAPI: it loads the front library and
// its two engines from the plug-in's drivers folder, binds the front library's functions by name
// into slots of its own, and is the one way into them: one call-logged member per function
// (SKAPI_ and the function's name), the texts of the library's codes, and one-line texts of its
// records for the log.

#include "Util/Library.h"

#include "ScryonApi.h"

#include <atomic>
#include <cstdint>
#include <string>

class TolvanAPI {
public:
    TolvanAPI();
    // Releases the SX engine, then the Q:Mark engine, then the front library; calls none of them.
    ~TolvanAPI();
    TolvanAPI(const TolvanAPI&) = delete;
    TolvanAPI& operator=(const TolvanAPI&) = delete;

    // Loads the engines and the front library from <programDirectory>/drivers and binds every
    // function the front library exports. True when the front library was loaded.
    bool LoadDrivers(const char* programDirectory);
    // The code of the last bound StartUp, ChangeParameters or StartFeeding; 0 before any.
    uint64_t GetLastAPIRet() const { return m_LastAPIRet.load(); }

    // The members return 1 or 0 (success: the library answered 0), except those that return the
    // library's code itself (StartUp, SkApiGetVersion, SkApiGetDeviceList, SkApiSelectDevice,
    // SkApiLoad, SkApiUnload, SkApiSetLogCallback). A function the library does not export answers
    // failure (0, or code 2), except the three optional setters, which answer success.
    uint64_t SKAPI_GetEngineApiRelease(int engineType, char* buffer, INT length);
    uint64_t SKAPI_GetDriverRelease(char* buffer, INT length);
    uint64_t SKAPI_StartUp(const char* serialNumber, SKAPI_USER_CALLBACK_FUNCT callback, DWORD* deviceId);
    // Logs only when `log` is exactly 1.
    uint64_t SKAPI_GetDeviceState(DWORD deviceId, DWORD* state, BOOL log);
    uint64_t SKAPI_GetDeviceStateString(DWORD deviceId, char* buffer, int length);
    uint64_t SKAPI_OnLine(DWORD deviceId);
    uint64_t SKAPI_ChangeParameters(DWORD deviceId);
    uint64_t SKAPI_StartFeeding(DWORD deviceId);
    uint64_t SKAPI_StopFeeding(DWORD deviceId);
    uint64_t SKAPI_ShutDown(DWORD deviceId);
    uint64_t SKAPI_GetFwVersion(DWORD deviceId, char* buffer, INT length);
    uint64_t SKAPI_GetSerialNumber(DWORD deviceId, char* buffer, INT length);
    uint64_t SKAPI_GetMaxDPM(DWORD deviceId, int* documentsPerMinute);
    uint64_t SKAPI_SetMaxDPM(DWORD deviceId, int documentsPerMinute);
    uint64_t SKAPI_SetMaxPocket(DWORD deviceId, BYTE pocket);
    uint64_t SKAPI_SetSorterParameter(DWORD deviceId, USHORT parameter, USHORT value);
    uint64_t SKAPI_GetSorterParameter(DWORD deviceId, USHORT parameter, AParameter* data);
    uint64_t SKAPI_SetDeviceParameters(DWORD deviceId, DeviceParameters parameters);
    uint64_t SKAPI_GetDeviceParameters(DWORD deviceId, DeviceParameters* parameters);
    uint64_t SKAPI_FreeTrack(DWORD deviceId, BYTE mode);
    uint64_t SKAPI_SetPocket(DWORD deviceId, DWORD documentId, BYTE pocket);
    uint64_t SKAPI_GetDocumentLength(DWORD deviceId, DWORD documentId, DWORD* length);
    uint64_t SKAPI_GetMicrCodeline(DWORD deviceId, char* buffer, DWORD length);
    uint64_t SKAPI_GetOCRCodeline(DWORD deviceId, BYTE* bitmap, char* buffer, DWORD length, int font, int threshold);
    uint64_t SKAPI_SendPrinterData(DWORD deviceId, DWORD documentId, SKAPI_FONT* font, const char* text, DWORD offset,
                                   const char* bitmapPath, DWORD bitmapPosition, DWORD last);
    uint64_t SKAPI_SetImageAdjustment(DWORD deviceId, int first, int second, BOOL flag);
    uint64_t SKAPI_ReadPrinterDropsCounter(DWORD deviceId, DWORD* count);
    uint64_t SKAPI_ResetPrinterDropsCounter(DWORD deviceId);
    uint64_t SKAPI_IsFeederEmpty(DWORD deviceId, BOOL* flag);
    uint64_t SKAPI_IsTrackFree(DWORD deviceId, BOOL* flag);
    uint64_t SKAPI_GetDocumentType(DWORD deviceId, DWORD documentId, DWORD* type);
    uint64_t SKAPI_EnableFranking(DWORD deviceId, DWORD fromOtherEdge, DWORD position);
    uint64_t SKAPI_GetHistoricalCounter(DWORD deviceId, DWORD counter, DWORD* value);
    uint64_t SKAPI_ResetHistoricalCounter(DWORD deviceId, DWORD counter);
    uint64_t SKAPI_GetPrinterCartridgeInfo(DWORD deviceId, BOOL* inserted, DWORD* cartridgeId);
    uint64_t SKAPI_GetDeviceFeature(DWORD deviceId, DWORD feature, LPVOID buffer, DWORD size);
    uint64_t SKAPI_GetFullPocketStatus(DWORD deviceId, DWORD* status);
    uint64_t SKAPI_SkApiGetVersion(char* buffer, DWORD length);
    uint64_t SKAPI_GetUsbError(DWORD deviceId, DWORD* error);
    uint64_t SKAPI_GetUsbErrorString(DWORD deviceId, char* buffer, int length);
    uint64_t SKAPI_GetDeviceError(DWORD deviceId, DWORD* error);
    uint64_t SKAPI_GetDeviceErrorString(DWORD deviceId, char* buffer, int length);
    uint64_t SKAPI_GetSorterError(DWORD deviceId, DWORD* error);
    uint64_t SKAPI_GetSorterErrorString(DWORD deviceId, char* buffer, int length);
    uint64_t SKAPI_GetApiError(DWORD* error);
    uint64_t SKAPI_GetApiErrorString(char* buffer, int length);
    uint64_t SKAPI_GetEngineApiError(int engineType, DWORD* error);
    uint64_t SKAPI_GetEngineApiErrorString(int engineType, char* buffer, int length);
    uint64_t SKAPI_SkApiGetDeviceList(DeviceListStruct* list, DWORD capacity, DWORD* count);
    uint64_t SKAPI_SkApiSelectDevice(const char* serialNumber, INT engineType);
    uint64_t SKAPI_FreeImagesBuffer(ImagesStruct* images);
    uint64_t SKAPI_FreeSnippetBuffer(ImagesStruct* snippets);
    uint64_t SKAPI_SetDocProcessingParam(DWORD deviceId, DWORD documentId, DWORD parameter, LPVOID value, DWORD size);
    uint64_t SKAPI_SetExtendedParameter(DWORD deviceId, UINT32 id, LPVOID data, UINT32 size);
    uint64_t SKAPI_SkApiLoad();
    uint64_t SKAPI_SkApiUnload();
    uint64_t SKAPI_SkApiSetLogCallback(LOGCALLBACKPTR callback);
    uint64_t SKAPI_SetMicrOcrFontOverride(DWORD deviceId, BOOL flag);
    uint64_t SKAPI_GetExtendedParameter(DWORD deviceId, UINT32 id, UINT32* type, LPVOID data, UINT32* length);
    uint64_t SKAPI_SetVirtualEndorsement(DWORD deviceId, DWORD documentId, const char* text, const char* bitmapPath,
                                         DWORD flags);
    uint64_t SKAPI_ServicePrinterHead(DWORD deviceId, DWORD operation);

    // One-line log texts of a record.
    static std::string GetImagesStructLogString(ImagesStruct record);
    static std::string GetDeviceListStructLogString(DeviceListStruct entry);

    // Texts of codes: "Unknown(<code>)" for a code without a row.
    static std::string qdr_GetSkApiErrorString(uint32_t code);
    static std::string qdr_GetSkApiUSBErrorString(uint32_t code);
    static std::string qdr_GetSkApiDeviceErrorString(uint32_t code);
    static std::string qdr_GetSkApiEngineErrorString(uint32_t code);
    // Decodings of a sorter error word; the short form is the error's name alone. The long forms
    // (and both Q:Mark forms) are also written to the log.
    static std::string qdr_GetSkApiSorterErrorString(uint32_t code, bool shortForm);
    static std::string qdr_GetMarkSorterErrorString(uint32_t code, bool shortForm);
    static std::string qdr_GetHalvoSorterErrorString(uint32_t code, bool shortForm);

private:
    struct Binding {
#define TOLVAN_BINDING_SLOT(name, parameters) SKAPI_##name##_fn name = nullptr;
        SKAPI_FUNCTION_LIST(TOLVAN_BINDING_SLOT)
#undef TOLVAN_BINDING_SLOT
    };

    template <class Function, class... Args> uint64_t Call(Function slot, Args... args);
    template <class Function, class... Args> uint64_t CallOptional(Function slot, Args... args);
    template <class Function, class... Args> uint64_t CallKeepingCode(Function slot, Args... args);

    Binding m_Binding;
    std::atomic<uint64_t> m_LastAPIRet{0};
    QDR::Util::Library m_FrontLibrary;
    QDR::Util::Library m_QmEngine;
    QDR::Util::Library m_SxEngine;
};
