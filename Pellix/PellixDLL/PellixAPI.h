#pragma once
// The exported function interface of libPellix for applications. Applications load the library at
// run time by its file name and resolve these functions by name; every function answers a
// PellixReturnValues code (PellixReturnValues.h) widened to long.

#ifdef __cplusplus
extern "C" {
#endif

#define PELLIX_EXPORT __attribute__((visibility("default")))

// The application's event callback: event id and its parameter.
typedef void (*PellixMessageHandler)(long eventId, unsigned long param);

PELLIX_EXPORT long Pellix_SetMsgHandler(PellixMessageHandler callback);
PELLIX_EXPORT long Pellix_GetState(long* state);
PELLIX_EXPORT long Pellix_GetStateString(char* buffer, long length);
PELLIX_EXPORT long Pellix_DLLStartUp(void);
PELLIX_EXPORT long Pellix_DLLShutDown(void);
PELLIX_EXPORT long Pellix_StartUp(void);
PELLIX_EXPORT long Pellix_ShutDown(void);
PELLIX_EXPORT long Pellix_EnableOptions(void);
PELLIX_EXPORT long Pellix_StartFeeding(long feedSource, long itemCount);
PELLIX_EXPORT long Pellix_StopFeeding(void);
PELLIX_EXPORT long Pellix_ClearTrack(void);
PELLIX_EXPORT long Pellix_GetItemFeedSource(long* feedSource);
PELLIX_EXPORT long Pellix_SetTargetLogicalPocket(long pocket);
PELLIX_EXPORT long Pellix_GetTargetLogicalPocket(long* pocket);
PELLIX_EXPORT long Pellix_SetItemID(long itemId);
PELLIX_EXPORT long Pellix_GetItemID(long* itemId);
PELLIX_EXPORT long Pellix_GetMicrText(long index, char* buffer, long length);
PELLIX_EXPORT long Pellix_GetOcrText(long index, char* buffer, long length);
PELLIX_EXPORT long Pellix_SetEncodeText(char* text);
PELLIX_EXPORT long Pellix_GetEncodeText(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetEndorseText(long side, long line, char* text);
PELLIX_EXPORT long Pellix_GetEndorseText(long side, long line, char* buffer, long length);
PELLIX_EXPORT long Pellix_SetFixedEndorseText(long side, long line, char* text);
PELLIX_EXPORT long Pellix_SetStampNumber(long side, long stampNumber, long stampPosition);
PELLIX_EXPORT long Pellix_GetStampNumber(long side, long* number);
PELLIX_EXPORT long Pellix_SetMicrofilmText(char* text);
PELLIX_EXPORT long Pellix_GetMicrofilmText(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetMicrofilmBlipType(long blipType);
PELLIX_EXPORT long Pellix_GetMicrofilmBlipType(long* blipType);
PELLIX_EXPORT long Pellix_SetImageFileSetDirectory(char* folder);
PELLIX_EXPORT long Pellix_GetImageFileSetDirectory(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetImageFileSetHeaderText(char* text);
PELLIX_EXPORT long Pellix_GetImageFileSetHeaderText(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetImageFileSetName(char* name);
PELLIX_EXPORT long Pellix_GetImageFileSetName(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetImageFileSetItemText(char* text);
PELLIX_EXPORT long Pellix_GetImageFileSetItemText(char* buffer, long length);
PELLIX_EXPORT long Pellix_GetPassthroughProperty(char* name, char* buffer, long length);
PELLIX_EXPORT long Pellix_SetPassthroughProperty(char* name, char* value);
PELLIX_EXPORT long Pellix_CallPassthroughMethod(char* method, char* buffer, long length);
PELLIX_EXPORT long Pellix_WriteLogDebugMessage(char* text);
PELLIX_EXPORT long Pellix_WriteLogErrorMessage(char* text);
PELLIX_EXPORT long Pellix_GetTransportInfo(char* section, char* key, char* buffer, long length);
PELLIX_EXPORT long Pellix_SetGenericOptionFileName(char* file);
PELLIX_EXPORT long Pellix_GetGenericOptionFileName(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetGenericOption(char* section, char* key, char* value);
PELLIX_EXPORT long Pellix_GetGenericOption(char* section, char* key, char* buffer, long length);
PELLIX_EXPORT long Pellix_GetInfo(const char* section, const char* key, char* buffer, long length);
PELLIX_EXPORT long Pellix_SetDriverOption(char* section, char* key, char* value);
PELLIX_EXPORT long Pellix_GetDriverOption(char* section, char* key, char* buffer, long length);
PELLIX_EXPORT long Pellix_SetDriverOptionFileName(char* file);
PELLIX_EXPORT long Pellix_GetDriverOptionFileName(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetFeedMode(long feedMode);
PELLIX_EXPORT long Pellix_GetFeedMode(long* feedMode);
PELLIX_EXPORT long Pellix_SuspendItem(void);
PELLIX_EXPORT long Pellix_ContinueItem(void);
PELLIX_EXPORT long Pellix_PrepareToChangeOptions(void);
PELLIX_EXPORT long Pellix_GetFinalPhysicalPocket(long* pocket);
PELLIX_EXPORT long Pellix_SetRecoveryDisplayCodeLine(char* text);
PELLIX_EXPORT long Pellix_GetItemState(long* itemState);
PELLIX_EXPORT long Pellix_SetItemReference(long reference);
PELLIX_EXPORT long Pellix_GetItemReference(long* reference);
PELLIX_EXPORT long Pellix_EnableLogging(long enable);
PELLIX_EXPORT long Pellix_GetImageAddress(long side, long colorType, long* address);
PELLIX_EXPORT long Pellix_GetImageByteCount(long side, long colorType, long* byteCount);
PELLIX_EXPORT long Pellix_GetHandlingException(long* flag);
PELLIX_EXPORT long Pellix_GetExceptionType(long* exceptionType);
PELLIX_EXPORT long Pellix_GetExceptionDevice(long* exceptionDevice);
PELLIX_EXPORT long Pellix_GetOEMExceptionType(long* oemType);
PELLIX_EXPORT long Pellix_GetOEMExceptionName(char* buffer, long length);
PELLIX_EXPORT long Pellix_RemoveItem(void);
PELLIX_EXPORT long Pellix_GetTransportID(long* transportId);
PELLIX_EXPORT long Pellix_IQASetDocType(char* documentType);
PELLIX_EXPORT long Pellix_IQAAnyTestFailed(long* flag);
PELLIX_EXPORT long Pellix_IQAGetTestResultValue(long side, long colorType, long test, long result,
                                                long* value);
PELLIX_EXPORT long Pellix_IQAGetTestFailureCount(long side, long colorType, long test, long* count);
PELLIX_EXPORT long Pellix_IQAGetTestFailureID(long side, long colorType, long test, long failure, long* id);
PELLIX_EXPORT long Pellix_IQAGetTestFailureText(long side, long colorType, long test, long failure,
                                                char* buffer, long length);
PELLIX_EXPORT long Pellix_IQAGetTestTime(long side, long colorType, long test, long* time);
PELLIX_EXPORT long Pellix_GetImageBase64(long side, long colorType, char* buffer, long length);
PELLIX_EXPORT long Pellix_SaveImageToFile(long side, long colorType, char* file);
PELLIX_EXPORT long Pellix_GetVersion(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetImageFileSetItemBinData(char* data, long byteCount);
PELLIX_EXPORT long Pellix_GetImageFileSetItemBinData(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetEndorsementPosition(long side, long position);
PELLIX_EXPORT long Pellix_SetTransportInfoFileName(char* file);
PELLIX_EXPORT long Pellix_GetTransportInfoFileName(char* buffer, long length);
PELLIX_EXPORT long Pellix_SetPluginDataDirectory(char* folder);
PELLIX_EXPORT long Pellix_GetPluginDataDirectory(char* buffer, long length);
PELLIX_EXPORT long Pellix_SaveLogToFile(char* file, long clear);
PELLIX_EXPORT long Pellix_ReturnValueToString(long code, char* buffer, long length);
PELLIX_EXPORT long Pellix_DisableEvents(long hold);
PELLIX_EXPORT long Pellix_SkipDefaultEventHandling(long skip);
PELLIX_EXPORT long Pellix_GetItemsFed(long* count);
PELLIX_EXPORT long Pellix_GetItemsRequested(long* count);
PELLIX_EXPORT long Pellix_GetPreviousState(long* state);
PELLIX_EXPORT long Pellix_GetPassThroughEventArgs(char* buffer, long length);
PELLIX_EXPORT long Pellix_StartCleaningMode(long cleaningMode);
PELLIX_EXPORT long Pellix_CancelCleaningMode(void);

#ifdef __cplusplus
}
#endif
