#pragma once
// The function interface of Tolvan's front library libScryonAPI as its callers bind it by name:
// the scalar types, the records passed through it, the two callback types, the library's own
// result codes, the event messages, and one function type per name in binding order. Every
// function returns the library's unsigned 64-bit result code, 0 meaning no error.

#include "DeviceParameters.h"
#include "SkapiRecords.h"

#include <cstddef>
#include <cstdint>

typedef uint32_t DWORD;
typedef uint32_t UINT32;
typedef int32_t INT;
typedef uint16_t USHORT;
typedef uint8_t BYTE;
typedef uint64_t BOOL; // 0 false, any other value true
typedef void* LPVOID;
typedef uint64_t ERR_CODE;
typedef char* STRING_PTR;      // a NUL-terminated text
typedef DWORD SKAPI_DEVICE_ID; // the public device id

// One device of the front library's device list.
struct DeviceListStruct {
    int32_t DeviceType; // 0 SX engine, 1 Scryon S engine, 2 Q:Mark engine
    char DeviceSerialNumber[11];
    uint32_t DeviceID;         // public id; 0 while the device is not started
    uint32_t InternalDeviceID; // the engine's device number
    BOOL Connected;
};
typedef DeviceListStruct* PDEVICELISTSTRUCT; // an array of entries

// The font of ink-jet printed text.
struct SKAPI_FONT {
    int32_t height;
    int32_t width;
    int32_t weight;
    BOOL italic;
    BOOL underline;
    int32_t characterSet;
    int32_t characterFamily;
    char faceName[256];
};

// One sorter parameter.
struct _AParameter {
    char szDescription[35];
    char szUnit[5];
    uint16_t wValue;
    uint16_t wDefault;
    uint16_t wMinimum;
    uint16_t wMaximum;
};
typedef _AParameter AParameter;

static_assert(sizeof(DeviceListStruct) == 32 && offsetof(DeviceListStruct, DeviceSerialNumber) == 4 &&
                  offsetof(DeviceListStruct, DeviceID) == 16 && offsetof(DeviceListStruct, InternalDeviceID) == 20 &&
                  offsetof(DeviceListStruct, Connected) == 24,
              "DeviceListStruct layout");
static_assert(sizeof(SKAPI_FONT) == 296 && offsetof(SKAPI_FONT, italic) == 16 &&
                  offsetof(SKAPI_FONT, characterSet) == 32 && offsetof(SKAPI_FONT, faceName) == 40,
              "SKAPI_FONT layout");
static_assert(sizeof(_AParameter) == 48 && offsetof(_AParameter, szUnit) == 35 && offsetof(_AParameter, wValue) == 40 &&
                  offsetof(_AParameter, wMaximum) == 46,
              "_AParameter layout");

// Device events, on the device's user thread: engine type, serial number, message id, data.
typedef void (*SKAPI_USER_CALLBACK_FUNCT)(int engineType, char* serialNumber, int messageId, void* data);
// One NUL-terminated log line of the front library or an engine (at most 1023 characters).
typedef void (*LOGCALLBACKPTR)(char* line);

// The front library's own result codes.
enum : uint64_t {
    SKAPI_ERR_NONE = 0,
    SKAPI_ERR_ENGINE_LOAD_FAILED = 1,
    SKAPI_ERR_FUNCTION_NOT_SUPPORTED = 2,
    SKAPI_ERR_INVALID_PARAM = 3,
    SKAPI_ERR_INTERNAL = 4,
    SKAPI_ERR_DEVICEID = 5,
};

// Message ids of the event callback.
enum : int {
    WMPAR_SORTER_CONNECTED = 0,
    WMPAR_SORTER_DISCONNECTED = 1,
    WMPAR_SORTER_NEW_DOCUMENT = 2,
    WMPAR_SORTER_MICR_AVAILABLE = 3,
    WMPAR_SORTER_SET_ITEM_OUTPUT = 4,
    WMPAR_SORTER_DOCUMENT_INSIDE_POCKET = 5,
    WMPAR_SORTER_EXCEPTION = 6,
    WMPAR_IMAGES_READY = 7,
    WMPAR_SNIPPETS_READY = 8,
    WMPAR_DOC_COMPLETED = 9,
    WMPAR_STANDBY = 10,
    WMPAR_MAGCARD = 11,
    WMPAR_SET_DOWNSTREAM_OPTIONS = 12,
    WMPAR_COMPRESSED_IMG_FOR_DECISION = 13,
    WMPAR_CARTRIDGE_MAINTENANCE_REQUEST = 16,
};

// The functions bound by name, in binding order: X(name, (parameters)). The last five are not
// exported by this system's front library.
#define SKAPI_FUNCTION_LIST(X)                                                                                    \
    X(GetEngineApiRelease, (INT engineType, char* buffer, INT length))                                            \
    X(GetDriverRelease, (char* buffer, INT length))                                                               \
    X(StartUp, (STRING_PTR serialNumber, SKAPI_USER_CALLBACK_FUNCT callback, SKAPI_DEVICE_ID* deviceId))          \
    X(GetDeviceState, (DWORD deviceId, DWORD* state))                                                             \
    X(GetDeviceStateString, (DWORD deviceId, char* buffer, INT length))                                           \
    X(OnLine, (DWORD deviceId))                                                                                   \
    X(ChangeParameters, (DWORD deviceId))                                                                         \
    X(StartFeeding, (DWORD deviceId))                                                                             \
    X(StopFeeding, (DWORD deviceId))                                                                              \
    X(ShutDown, (DWORD deviceId))                                                                                 \
    X(GetFwVersion, (DWORD deviceId, char* buffer, INT length))                                                   \
    X(GetSerialNumber, (DWORD deviceId, char* buffer, INT length))                                                \
    X(GetMaxDPM, (DWORD deviceId, INT* documentsPerMinute))                                                       \
    X(SetMaxDPM, (DWORD deviceId, INT documentsPerMinute))                                                        \
    X(SetMaxPocket, (DWORD deviceId, BYTE pocket))                                                                \
    X(SetSorterParameter, (DWORD deviceId, USHORT parameter, USHORT value))                                       \
    X(GetSorterParameter, (DWORD deviceId, USHORT parameter, AParameter* data))                                   \
    X(SetDeviceParameters, (DWORD deviceId, DeviceParameters parameters))                                         \
    X(GetDeviceParameters, (DWORD deviceId, DeviceParameters* parameters))                                        \
    X(FreeTrack, (DWORD deviceId, BYTE mode))                                                                     \
    X(SetPocket, (DWORD deviceId, DWORD documentId, BYTE pocket))                                                 \
    X(GetDocumentLength, (DWORD deviceId, DWORD documentId, DWORD* length))                                       \
    X(GetMicrCodeline, (DWORD deviceId, char* buffer, DWORD length))                                              \
    X(GetOCRCodeline, (DWORD deviceId, BYTE* bitmap, char* buffer, DWORD length, INT font, INT threshold))        \
    X(SendPrinterData, (DWORD deviceId, DWORD documentId, SKAPI_FONT* font, char* text, DWORD offset,             \
                        char* bitmapPath, DWORD bitmapPosition, DWORD last))                                      \
    X(SetImageAdjustment, (DWORD deviceId, INT first, INT second, BOOL flag))                                     \
    X(ReadPrinterDropsCounter, (DWORD deviceId, DWORD* count))                                                    \
    X(ResetPrinterDropsCounter, (DWORD deviceId))                                                                 \
    X(IsFeederEmpty, (DWORD deviceId, BOOL* empty))                                                               \
    X(IsTrackFree, (DWORD deviceId, BOOL* free))                                                                  \
    X(GetDocumentType, (DWORD deviceId, DWORD documentId, DWORD* type))                                           \
    X(EnableFranking, (DWORD deviceId, DWORD fromOtherEdge, DWORD position))                                      \
    X(GetHistoricalCounter, (DWORD deviceId, DWORD counter, DWORD* value))                                        \
    X(ResetHistoricalCounter, (DWORD deviceId, DWORD counter))                                                    \
    X(GetPrinterCartridgeInfo, (DWORD deviceId, BOOL* inserted, DWORD* cartridgeId))                              \
    X(GetDeviceFeature, (DWORD deviceId, DWORD feature, LPVOID buffer, DWORD size))                               \
    X(GetFullPocketStatus, (DWORD deviceId, DWORD* status))                                                       \
    X(SkApiGetVersion, (char* buffer, DWORD length))                                                              \
    X(GetUsbError, (DWORD deviceId, DWORD* error))                                                                \
    X(GetUsbErrorString, (DWORD deviceId, char* buffer, INT length))                                              \
    X(GetDeviceError, (DWORD deviceId, DWORD* error))                                                             \
    X(GetDeviceErrorString, (DWORD deviceId, char* buffer, INT length))                                           \
    X(GetSorterError, (DWORD deviceId, DWORD* error))                                                             \
    X(GetSorterErrorString, (DWORD deviceId, char* buffer, INT length))                                           \
    X(GetApiError, (DWORD * error))                                                                               \
    X(GetApiErrorString, (char* buffer, INT length))                                                              \
    X(GetEngineApiError, (INT engineType, DWORD* error))                                                          \
    X(GetEngineApiErrorString, (INT engineType, char* buffer, INT length))                                        \
    X(SkApiGetDeviceList, (PDEVICELISTSTRUCT list, DWORD capacity, DWORD* count))                                 \
    X(SkApiSelectDevice, (char* serialNumber, INT engineType))                                                    \
    X(FreeImagesBuffer, (ImagesStruct * images))                                                                  \
    X(FreeSnippetBuffer, (ImagesStruct * snippets))                                                               \
    X(SetDocProcessingParam, (DWORD deviceId, DWORD documentId, DWORD parameter, LPVOID value, DWORD size))       \
    X(SetExtendedParameter, (DWORD deviceId, UINT32 id, LPVOID data, UINT32 size))                                \
    X(SkApiLoad, ())                                                                                              \
    X(SkApiUnload, ())                                                                                            \
    X(SkApiSetLogCallback, (LOGCALLBACKPTR callback))                                                             \
    X(SetMicrOcrFontOverride, (DWORD deviceId, BOOL flag))                                                        \
    X(GetExtendedParameter, (DWORD deviceId, UINT32 id, UINT32* type, LPVOID data, UINT32* length))               \
    X(SetVirtualEndorsement, (DWORD deviceId, DWORD documentId, char* text, char* bitmapPath, DWORD flags))       \
    X(ServicePrinterHead, (DWORD deviceId, DWORD operation))

// SKAPI_<name>_fn: the function type of each name.
#define SKAPI_DECLARE_FUNCTION_TYPE(name, parameters) typedef ERR_CODE(*SKAPI_##name##_fn) parameters;
SKAPI_FUNCTION_LIST(SKAPI_DECLARE_FUNCTION_TYPE)
#undef SKAPI_DECLARE_FUNCTION_TYPE
