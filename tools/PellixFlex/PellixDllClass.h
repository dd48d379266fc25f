#pragma once
// The test application's binding of the core library: loads libPellix.so at run time (never linked)
// through the program's run path or from a given folder, looks up 91 of its exports by name and
// offers one wrapper per export. Every wrapper writes its entry and exit to the call log; a missing
// library or export is written as an error line and answered with a neutral result.

#include "PellixAPI.h" // prototypes only: every export is looked up by name

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

// The exports the binding looks up, in the order of its function pointers and of the look-ups.
#define PELLIX_BOUND_EXPORTS(X)                                                                              \
    X(DLLStartUp)                                                                                            \
    X(DLLShutDown)                                                                                           \
    X(SetMsgHandler)                                                                                         \
    X(GetState)                                                                                              \
    X(GetStateString)                                                                                        \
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
    X(SaveLogToFile)                                                                                         \
    X(ReturnValueToString)                                                                                   \
    X(DisableEvents)                                                                                         \
    X(SkipDefaultEventHandling)                                                                              \
    X(GetItemsFed)                                                                                           \
    X(GetItemsRequested)                                                                                     \
    X(GetPreviousState)                                                                                      \
    X(GetPassThroughEventArgs)

class PellixDllClass {
public:
    // The file name of the core library; the loader looks it up in the program's run path when no
    // folder is given.
    static constexpr const char *LibraryFileName = "libPellix.so";

    // Scope object of one call-log entry: "->Name called" on entry, "<-Name returned" on exit,
    // indented by `padding`, which nested calls raise by two.
    class CallLogger {
    public:
        CallLogger(std::ostream &out, const char *name);
        ~CallLogger();
        CallLogger(const CallLogger &) = delete;
        CallLogger &operator=(const CallLogger &) = delete;

        // One counter for the process and all its threads.
        static std::atomic<int32_t> padding;

    private:
        std::ostream &m_Out;
        const char *m_Name;
    };

    PellixDllClass();
    explicit PellixDllClass(std::ostream &log);
    PellixDllClass(const char *folder, std::ostream &log);
    ~PellixDllClass();
    PellixDllClass(const PellixDllClass &) = delete;
    PellixDllClass &operator=(const PellixDllClass &) = delete;

    void Initialize(const char *folder);
    bool ApiLoaded();
    bool GetFunctionAddress(void **slot, const char *name);
    bool HasFunctionPtr(void *function, const char *name);
    void LogLine(const char *text);
    void LogMethodError(const char *name, const char *text);

    // Action wrappers: true when the export is there and answered 0.
    bool DLLStartUp();
    bool DLLShutDown();
    bool SetMsgHandler(PellixMessageHandler handler);
    bool StartUp();
    bool ShutDown();
    bool EnableOptions();
    bool StartFeeding(long feedSource, long count);
    bool StopFeeding();
    bool ClearTrack();
    bool SetTargetLogicalPocket(long pocket);
    bool SetItemID(long id);
    bool SetEncodeText(const char *text);
    bool SetEndorseText(long side, long line, const char *text);
    bool SetFixedEndorseText(long side, long line, const char *text);
    bool SetStampNumber(long side, long number, long position);
    bool SetMicrofilmText(const char *text);
    bool SetMicrofilmBlipType(long type);
    bool SetImageFileSetDirectory(const char *folder);
    bool SetImageFileSetHeaderText(const char *text);
    bool SetImageFileSetName(const char *name);
    bool SetImageFileSetItemText(const char *text);
    bool SetPassthroughProperty(char *name, char *value);
    bool WriteLogDebugMessage(const char *text);
    bool WriteLogErrorMessage(const char *text);
    bool SetGenericOptionFileName(const char *file);
    bool SetGenericOption(const char *section, const char *key, const char *value);
    bool SetDriverOption(const char *section, const char *key, const char *value);
    bool SetDriverOptionFileName(const char *file);
    bool SetFeedMode(long mode);
    bool SuspendItem();
    bool ContinueItem();
    bool PrepareToChangeOptions();
    bool SetRecoveryDisplayCodeLine(const char *text);
    bool SetItemReference(long value);
    bool EnableLogging(long on);
    bool RemoveItem();
    bool IQASetDocType(const char *type);
    bool SaveImageToFile(long side, long colourType, const char *path);
    bool SetImageFileSetItemBinData(const char *data, long length);
    bool GetImageFileSetItemBinData(char *data, long size);
    bool SetEndorsementPosition(long side, long position);
    bool SetTransportInfoFileName(const char *file);
    // The export is handed true only for 1.
    bool DisableEvents(long disable);
    bool SkipDefaultEventHandling(long skip);

    // Value wrappers: the value the export left, or the default (-1 or 0) when it is missing.
    long GetState();
    long GetItemFeedSource();
    long GetExceptionType();
    long GetExceptionDevice();
    long IQAAnyTestFailed();
    long IQAGetTestResultValue(long side, long colourType, long test, long result);
    long IQAGetTestFailureID(long side, long colourType, long test, long failure);
    long GetItemsRequested();
    long GetPreviousState();
    long GetTargetLogicalPocket();
    long GetItemID();
    long GetStampNumber(long side);
    long GetMicrofilmBlipType();
    long GetFeedMode();
    long GetFinalPhysicalPocket();
    long GetItemState();
    long GetItemReference();
    long GetImageByteCount(long side, long colourType);
    long GetHandlingException();
    long GetTransportID();
    long IQAGetTestFailureCount(long side, long colourType, long test);
    long IQAGetTestTime(long side, long colourType, long test);
    long GetItemsFed();
    // The address of the image's bytes (null by default).
    const void *GetImageAddress(long side, long colourType);

    // Text wrappers: the text the export left in a zeroed buffer of 4097 bytes, or "".
    std::string GetStateString();
    std::string GetMicrText(long reader);
    std::string GetOcrText(long line);
    std::string GetEncodeText();
    std::string GetEndorseText(long side, long line);
    std::string GetMicrofilmText();
    std::string GetImageFileSetDirectory();
    std::string GetImageFileSetHeaderText();
    std::string GetImageFileSetName();
    std::string GetImageFileSetItemText();
    std::string GetPassthroughProperty(const char *name);
    std::string CallPassthroughMethod(const char *name);
    std::string GetTransportInfo(const char *section, const char *key);
    std::string GetGenericOptionFileName();
    std::string GetGenericOption(const char *section, const char *key);
    std::string GetDriverOption(const char *section, const char *key);
    std::string GetDriverOptionFileName();
    std::string IQAGetTestFailureText(long side, long colourType, long test, long failure);
    std::string GetVersion();
    std::string ReturnValueToString(long code);
    std::string GetPassThroughEventArgs();

    // The image Base64-encoded; "" for an image of no bytes.
    std::string GetImageBase64(long side, long colourType);

private:
    template <class F, class... A> bool Action(F function, const char *name, A... args);
    template <class F, class... A> long Value(F function, const char *name, long defaultValue, A... args);
    template <class F, class... A> std::string Text(F function, const char *name, A... args);
    void AwaitCoreShutDown();

    // The function pointers, in binding order.
#define PELLIX_DECLARE_POINTER(name) decltype(&Pellix_##name) m_##name = nullptr;
    PELLIX_BOUND_EXPORTS(PELLIX_DECLARE_POINTER)
#undef PELLIX_DECLARE_POINTER
    void *m_Library = nullptr;
    std::ostream m_Out;
};
