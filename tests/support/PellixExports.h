#pragma once
// libPellix as an application resolves it: every export by the name after its "Pellix_" prefix,
// and the ids of the events the library hands to the application's handler.

#include "PellixDLL/PellixAPI.h"

#include <chrono>
#include <string>
#include <vector>

// Every export, in the order the library defines them: X(name) once for each.
#define PELLIX_EXPORT_LIST(X)                                                                                \
    X(SetMsgHandler)                                                                                         \
    X(GetState)                                                                                              \
    X(GetStateString)                                                                                        \
    X(DLLStartUp)                                                                                            \
    X(DLLShutDown)                                                                                           \
    X(StartUp)                                                                                               \
    X(ShutDown)                                                                                              \
    X(EnableOptions)                                                                                         \
    X(StartFeeding)                                                                                          \
    X(StopFeeding)                                                                                           \
    X(ClearTrack)                                                                                            \
    X(GetItemFeedSource)                                                                                     \
    X(SetTargetLogicalPocket)                                                                                \
    X(GetTargetLogicalPocket)                                                                                \
    X(SetItemID)                                                                                             \
    X(GetItemID)                                                                                             \
    X(GetMicrText)                                                                                           \
    X(GetOcrText)                                                                                            \
    X(SetEncodeText)                                                                                         \
    X(GetEncodeText)                                                                                         \
    X(SetEndorseText)                                                                                        \
    X(GetEndorseText)                                                                                        \
    X(SetFixedEndorseText)                                                                                   \
    X(SetStampNumber)                                                                                        \
    X(GetStampNumber)                                                                                        \
    X(SetMicrofilmText)                                                                                      \
    X(GetMicrofilmText)                                                                                      \
    X(SetMicrofilmBlipType)                                                                                  \
    X(GetMicrofilmBlipType)                                                                                  \
    X(SetImageFileSetDirectory)                                                                              \
    X(GetImageFileSetDirectory)                                                                              \
    X(SetImageFileSetHeaderText)                                                                             \
    X(GetImageFileSetHeaderText)                                                                             \
    X(SetImageFileSetName)                                                                                   \
    X(GetImageFileSetName)                                                                                   \
    X(SetImageFileSetItemText)                                                                               \
    X(GetImageFileSetItemText)                                                                               \
    X(GetPassthroughProperty)                                                                                \
    X(SetPassthroughProperty)                                                                                \
    X(CallPassthroughMethod)                                                                                 \
    X(WriteLogDebugMessage)                                                                                  \
    X(WriteLogErrorMessage)                                                                                  \
    X(GetTransportInfo)                                                                                      \
    X(SetGenericOptionFileName)                                                                              \
    X(GetGenericOptionFileName)                                                                              \
    X(SetGenericOption)                                                                                      \
    X(GetGenericOption)                                                                                      \
    X(GetInfo)                                                                                               \
    X(SetDriverOption)                                                                                       \
    X(GetDriverOption)                                                                                       \
    X(SetDriverOptionFileName)                                                                               \
    X(GetDriverOptionFileName)                                                                               \
    X(SetFeedMode)                                                                                           \
    X(GetFeedMode)                                                                                           \
    X(SuspendItem)                                                                                           \
    X(ContinueItem)                                                                                          \
    X(PrepareToChangeOptions)                                                                                \
    X(GetFinalPhysicalPocket)                                                                                \
    X(SetRecoveryDisplayCodeLine)                                                                            \
    X(GetItemState)                                                                                          \
    X(SetItemReference)                                                                                      \
    X(GetItemReference)                                                                                      \
    X(EnableLogging)                                                                                         \
    X(GetImageAddress)                                                                                       \
    X(GetImageByteCount)                                                                                     \
    X(GetHandlingException)                                                                                  \
    X(GetExceptionType)                                                                                      \
    X(GetExceptionDevice)                                                                                    \
    X(GetOEMExceptionType)                                                                                   \
    X(GetOEMExceptionName)                                                                                   \
    X(RemoveItem)                                                                                            \
    X(GetTransportID)                                                                                        \
    X(IQASetDocType)                                                                                         \
    X(IQAAnyTestFailed)                                                                                      \
    X(IQAGetTestResultValue)                                                                                 \
    X(IQAGetTestFailureCount)                                                                                \
    X(IQAGetTestFailureID)                                                                                   \
    X(IQAGetTestFailureText)                                                                                 \
    X(IQAGetTestTime)                                                                                        \
    X(GetImageBase64)                                                                                        \
    X(SaveImageToFile)                                                                                       \
    X(GetVersion)                                                                                            \
    X(SetImageFileSetItemBinData)                                                                            \
    X(GetImageFileSetItemBinData)                                                                            \
    X(SetEndorsementPosition)                                                                                \
    X(SetTransportInfoFileName)                                                                              \
    X(GetTransportInfoFileName)                                                                              \
    X(SetPluginDataDirectory)                                                                                \
    X(GetPluginDataDirectory)                                                                                \
    X(SaveLogToFile)                                                                                         \
    X(ReturnValueToString)                                                                                   \
    X(DisableEvents)                                                                                         \
    X(SkipDefaultEventHandling)                                                                              \
    X(GetItemsFed)                                                                                           \
    X(GetItemsRequested)                                                                                     \
    X(GetPreviousState)                                                                                      \
    X(GetPassThroughEventArgs)                                                                               \
    X(StartCleaningMode)                                                                                     \
    X(CancelCleaningMode)

namespace pellix::test {

struct PellixFunctions {
#define PELLIX_DECLARE_EXPORT(name) decltype(&Pellix_##name) name = nullptr;
    PELLIX_EXPORT_LIST(PELLIX_DECLARE_EXPORT)
#undef PELLIX_DECLARE_EXPORT
};

// Resolves every export of the loaded library; the names it lacks are added to `missing`.
void ResolvePellixFunctions(void* library, PellixFunctions& functions, std::vector<std::string>& missing);

// Ends the instance as an application's exit does: Pellix_DLLShutDown, asked again for up to 10 s
// while it is refused because the last event is still being delivered. Its last answer: 0, or 16
// when there was no instance (a test that took it down itself).
long DLLShutDownWhenIdle(const PellixFunctions& functions);

// The transport's state as Pellix_GetState answers it; -1 when it leaves the state unset.
long PellixState(const PellixFunctions& functions);

// Waits until the transport is in `state`, asking every 5 ms; false once `limit` has passed.
bool WaitForPellixState(const PellixFunctions& functions, long state, std::chrono::milliseconds limit);

// Event ids of the application's handler.
enum AppEvent : long {
    EvNewState = 0,
    EvIsDead = 1,
    EvStartingUp = 2,
    EvChangeOptions = 3,
    EvEnablingOptions = 4,
    EvReadyToFeed = 5,
    EvInExceptionState = 6,
    EvExceptionComplete = 7,
    EvFeeding = 8,
    EvShuttingDown = 9,
    EvShutDown = 10,
    EvFeedingStopped = 11,
    EvNewItem = 12,
    EvSetItemOutput = 13,
    EvItemInPocket = 14,
    EvPassThroughEvent = 15,
    EvOverrideOptions = 16,
    EvTrackIsClear = 17,
    EvItemIsSuspended = 18,
    EvReadyToSetEndorsement = 19,
    EvCleaning = 20,
    EvStartingCleaning = 21,
};

} // namespace pellix::test
