#include "PellixDllClass.h"

#include "EventHandOff.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// Lines of the call log are written whole: threads share the counter and often the stream.
std::mutex &LogMutex() {
    static std::mutex mutex;
    return mutex;
}

void WriteWhole(std::ostream &out, const std::string &line) {
    std::lock_guard lock(LogMutex());
    out << line;
    out.flush();
}

constexpr long TextBufferSize = 4097;

} // namespace

std::atomic<int32_t> PellixDllClass::CallLogger::padding{0};

PellixDllClass::CallLogger::CallLogger(std::ostream &out, const char *name) : m_Out(out), m_Name(name) {
    const int32_t indent = padding.fetch_add(2);
    WriteWhole(m_Out, std::string(size_t(std::max(indent, 0)), ' ') + "->" + m_Name + " called\n");
}

PellixDllClass::CallLogger::~CallLogger() {
    const int32_t indent = padding.fetch_sub(2) - 2;
    WriteWhole(m_Out, std::string(size_t(std::max(indent, 0)), ' ') + "<-" + m_Name + " returned\n");
}

PellixDllClass::PellixDllClass() : PellixDllClass(std::cout) {}

PellixDllClass::PellixDllClass(std::ostream &log) : m_Out(log.rdbuf()) {
    CallLogger call(m_Out, "PellixDllClass");
    Initialize("");
}

PellixDllClass::PellixDllClass(const char *folder, std::ostream &log) : m_Out(log.rdbuf()) {
    CallLogger call(m_Out, "PellixDllClass");
    Initialize(folder);
}

PellixDllClass::~PellixDllClass() {
    CallLogger call(m_Out, "~PellixDllClass");
    if (m_Library != nullptr) {
        if (!DLLShutDown())
            AwaitCoreShutDown();
        dlclose(m_Library);
        m_Library = nullptr;
    }
}

// A core whose transport is already down refuses DLLShutDown while its own thread still delivers
// the last events; it is asked again until that delivery has ended, so that none of the core's
// objects or threads outlive the binding. Nothing is written: the call log has its one entry.
void PellixDllClass::AwaitCoreShutDown() {
    if (m_DLLShutDown == nullptr || m_GetState == nullptr)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        long state = -1;
        m_GetState(&state);
        if (state != 0 || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (m_DLLShutDown() == 0)
            return;
    }
}

void PellixDllClass::Initialize(const char *folder) {
    CallLogger call(m_Out, "Initialize");
    if (m_Library != nullptr)
        return;
    std::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += LibraryFileName;
#define PELLIX_CLEAR_POINTER(name) m_##name = nullptr;
    PELLIX_BOUND_EXPORTS(PELLIX_CLEAR_POINTER)
#undef PELLIX_CLEAR_POINTER
    m_Library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (m_Library == nullptr) {
        LogLine("Error loading Pellix Library");
        return;
    }
    LogLine("Loading Pellix Methods.");
#define PELLIX_LOOK_UP(name) GetFunctionAddress(reinterpret_cast<void **>(&m_##name), "Pellix_" #name);
    PELLIX_BOUND_EXPORTS(PELLIX_LOOK_UP)
#undef PELLIX_LOOK_UP
    DLLStartUp();
}

bool PellixDllClass::ApiLoaded() {
    CallLogger call(m_Out, "ApiLoaded");
    return m_Library != nullptr;
}

bool PellixDllClass::GetFunctionAddress(void **slot, const char *name) {
    if (slot == nullptr)
        return false;
    *slot = m_Library != nullptr && name != nullptr ? dlsym(m_Library, name) : nullptr;
    return *slot != nullptr;
}

bool PellixDllClass::HasFunctionPtr(void *function, const char *name) {
    if (m_Library == nullptr) {
        LogMethodError(name, "Dll not loaded.");
        return false;
    }
    if (function == nullptr) {
        LogMethodError(name, "Method not loaded.");
        return false;
    }
    return true;
}

void PellixDllClass::LogLine(const char *text) {
    if (text != nullptr)
        WriteWhole(m_Out, std::string(text) + "\n");
}

void PellixDllClass::LogMethodError(const char *name, const char *text) {
    if (name != nullptr && text != nullptr)
        WriteWhole(m_Out, std::string("Error: ") + name + "[" + text + "]\n");
}

template <class F, class... A> bool PellixDllClass::Action(F function, const char *name, A... args) {
    CallLogger call(m_Out, name);
    if (!HasFunctionPtr(reinterpret_cast<void *>(function), name))
        return false;
    QDR::Flex::CoreCallScope core;
    return function(args...) == 0;
}

template <class F, class... A>
long PellixDllClass::Value(F function, const char *name, long defaultValue, A... args) {
    CallLogger call(m_Out, name);
    long value = defaultValue;
    if (!HasFunctionPtr(reinterpret_cast<void *>(function), name))
        return value;
    QDR::Flex::CoreCallScope core;
    function(args..., &value);
    return value;
}

template <class F, class... A> std::string PellixDllClass::Text(F function, const char *name, A... args) {
    CallLogger call(m_Out, name);
    if (!HasFunctionPtr(reinterpret_cast<void *>(function), name))
        return std::string();
    std::vector<char> buffer(TextBufferSize, '\0');
    {
        QDR::Flex::CoreCallScope core;
        function(args..., buffer.data(), TextBufferSize);
    }
    // A core that fills the whole buffer still gives a terminated text.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

namespace {
char *Mutable(const char *text) {
    return const_cast<char *>(text);
}
} // namespace

// ---- action wrappers ----

bool PellixDllClass::DLLStartUp() {
    return Action(m_DLLStartUp, "DLLStartUp");
}
bool PellixDllClass::DLLShutDown() {
    return Action(m_DLLShutDown, "DLLShutDown");
}
bool PellixDllClass::SetMsgHandler(PellixMessageHandler handler) {
    return Action(m_SetMsgHandler, "SetMsgHandler", handler);
}
bool PellixDllClass::StartUp() {
    return Action(m_StartUp, "StartUp");
}
bool PellixDllClass::ShutDown() {
    return Action(m_ShutDown, "ShutDown");
}
bool PellixDllClass::EnableOptions() {
    return Action(m_EnableOptions, "EnableOptions");
}
bool PellixDllClass::StartFeeding(long feedSource, long count) {
    return Action(m_StartFeeding, "StartFeeding", feedSource, count);
}
bool PellixDllClass::StopFeeding() {
    return Action(m_StopFeeding, "StopFeeding");
}
bool PellixDllClass::ClearTrack() {
    return Action(m_ClearTrack, "ClearTrack");
}
bool PellixDllClass::SetTargetLogicalPocket(long pocket) {
    return Action(m_SetTargetLogicalPocket, "SetTargetLogicalPocket", pocket);
}
bool PellixDllClass::SetItemID(long id) {
    return Action(m_SetItemID, "SetItemID", id);
}
bool PellixDllClass::SetEncodeText(const char *text) {
    return Action(m_SetEncodeText, "SetEncodeText", Mutable(text));
}
bool PellixDllClass::SetEndorseText(long side, long line, const char *text) {
    return Action(m_SetEndorseText, "SetEndorseText", side, line, Mutable(text));
}
bool PellixDllClass::SetFixedEndorseText(long side, long line, const char *text) {
    return Action(m_SetFixedEndorseText, "SetFixedEndorseText", side, line, Mutable(text));
}
bool PellixDllClass::SetStampNumber(long side, long number, long position) {
    return Action(m_SetStampNumber, "SetStampNumber", side, number, position);
}
bool PellixDllClass::SetMicrofilmText(const char *text) {
    return Action(m_SetMicrofilmText, "SetMicrofilmText", Mutable(text));
}
bool PellixDllClass::SetMicrofilmBlipType(long type) {
    return Action(m_SetMicrofilmBlipType, "SetMicrofilmBlipType", type);
}
bool PellixDllClass::SetImageFileSetDirectory(const char *folder) {
    return Action(m_SetImageFileSetDirectory, "SetImageFileSetDirectory", Mutable(folder));
}
bool PellixDllClass::SetImageFileSetHeaderText(const char *text) {
    return Action(m_SetImageFileSetHeaderText, "SetImageFileSetHeaderText", Mutable(text));
}
bool PellixDllClass::SetImageFileSetName(const char *name) {
    return Action(m_SetImageFileSetName, "SetImageFileSetName", Mutable(name));
}
bool PellixDllClass::SetImageFileSetItemText(const char *text) {
    return Action(m_SetImageFileSetItemText, "SetImageFileSetItemText", Mutable(text));
}
bool PellixDllClass::SetPassthroughProperty(char *name, char *value) {
    return Action(m_SetPassthroughProperty, "SetPassthroughProperty", name, value);
}
bool PellixDllClass::WriteLogDebugMessage(const char *text) {
    return Action(m_WriteLogDebugMessage, "WriteLogDebugMessage", Mutable(text));
}
bool PellixDllClass::WriteLogErrorMessage(const char *text) {
    return Action(m_WriteLogErrorMessage, "WriteLogErrorMessage", Mutable(text));
}
bool PellixDllClass::SetGenericOptionFileName(const char *file) {
    return Action(m_SetGenericOptionFileName, "SetGenericOptionFileName", Mutable(file));
}
bool PellixDllClass::SetGenericOption(const char *section, const char *key, const char *value) {
    return Action(m_SetGenericOption, "SetGenericOption", Mutable(section), Mutable(key), Mutable(value));
}
bool PellixDllClass::SetDriverOption(const char *section, const char *key, const char *value) {
    return Action(m_SetDriverOption, "SetDriverOption", Mutable(section), Mutable(key), Mutable(value));
}
bool PellixDllClass::SetDriverOptionFileName(const char *file) {
    return Action(m_SetDriverOptionFileName, "SetDriverOptionFileName", Mutable(file));
}
bool PellixDllClass::SetFeedMode(long mode) {
    return Action(m_SetFeedMode, "SetFeedMode", mode);
}
bool PellixDllClass::SuspendItem() {
    return Action(m_SuspendItem, "SuspendItem");
}
bool PellixDllClass::ContinueItem() {
    return Action(m_ContinueItem, "ContinueItem");
}
bool PellixDllClass::PrepareToChangeOptions() {
    return Action(m_PrepareToChangeOptions, "PrepareToChangeOptions");
}
bool PellixDllClass::SetRecoveryDisplayCodeLine(const char *text) {
    return Action(m_SetRecoveryDisplayCodeLine, "SetRecoveryDisplayCodeLine", Mutable(text));
}
bool PellixDllClass::SetItemReference(long value) {
    return Action(m_SetItemReference, "SetItemReference", value);
}
bool PellixDllClass::EnableLogging(long on) {
    return Action(m_EnableLogging, "EnableLogging", on);
}
bool PellixDllClass::RemoveItem() {
    return Action(m_RemoveItem, "RemoveItem");
}
bool PellixDllClass::IQASetDocType(const char *type) {
    return Action(m_IQASetDocType, "IQASetDocType", Mutable(type));
}
bool PellixDllClass::SaveImageToFile(long side, long colourType, const char *path) {
    return Action(m_SaveImageToFile, "SaveImageToFile", side, colourType, Mutable(path));
}
bool PellixDllClass::SetImageFileSetItemBinData(const char *data, long length) {
    return Action(m_SetImageFileSetItemBinData, "SetImageFileSetItemBinData", Mutable(data), length);
}
bool PellixDllClass::GetImageFileSetItemBinData(char *data, long size) {
    return Action(m_GetImageFileSetItemBinData, "GetImageFileSetItemBinData", data, size);
}
bool PellixDllClass::SetEndorsementPosition(long side, long position) {
    return Action(m_SetEndorsementPosition, "SetEndorsementPosition", side, position);
}
bool PellixDllClass::SetTransportInfoFileName(const char *file) {
    return Action(m_SetTransportInfoFileName, "SetTransportInfoFileName", Mutable(file));
}
bool PellixDllClass::DisableEvents(long disable) {
    return Action(m_DisableEvents, "DisableEvents", long(disable == 1 ? 1 : 0));
}
bool PellixDllClass::SkipDefaultEventHandling(long skip) {
    return Action(m_SkipDefaultEventHandling, "SkipDefaultEventHandling", skip);
}

// ---- value wrappers ----

long PellixDllClass::GetState() {
    return Value(m_GetState, "GetState", -1);
}
long PellixDllClass::GetItemFeedSource() {
    return Value(m_GetItemFeedSource, "GetItemFeedSource", -1);
}
long PellixDllClass::GetExceptionType() {
    return Value(m_GetExceptionType, "GetExceptionType", -1);
}
long PellixDllClass::GetExceptionDevice() {
    return Value(m_GetExceptionDevice, "GetExceptionDevice", -1);
}
long PellixDllClass::IQAAnyTestFailed() {
    return Value(m_IQAAnyTestFailed, "IQAAnyTestFailed", -1);
}
long PellixDllClass::IQAGetTestResultValue(long side, long colourType, long test, long result) {
    return Value(m_IQAGetTestResultValue, "IQAGetTestResultValue", -1, side, colourType, test, result);
}
long PellixDllClass::IQAGetTestFailureID(long side, long colourType, long test, long failure) {
    return Value(m_IQAGetTestFailureID, "IQAGetTestFailureID", -1, side, colourType, test, failure);
}
long PellixDllClass::GetItemsRequested() {
    return Value(m_GetItemsRequested, "GetItemsRequested", -1);
}
long PellixDllClass::GetPreviousState() {
    return Value(m_GetPreviousState, "GetPreviousState", -1);
}
long PellixDllClass::GetTargetLogicalPocket() {
    return Value(m_GetTargetLogicalPocket, "GetTargetLogicalPocket", 0);
}
long PellixDllClass::GetItemID() {
    return Value(m_GetItemID, "GetItemID", 0);
}
long PellixDllClass::GetStampNumber(long side) {
    return Value(m_GetStampNumber, "GetStampNumber", 0, side);
}
long PellixDllClass::GetMicrofilmBlipType() {
    return Value(m_GetMicrofilmBlipType, "GetMicrofilmBlipType", 0);
}
long PellixDllClass::GetFeedMode() {
    return Value(m_GetFeedMode, "GetFeedMode", 0);
}
long PellixDllClass::GetFinalPhysicalPocket() {
    return Value(m_GetFinalPhysicalPocket, "GetFinalPhysicalPocket", 0);
}
long PellixDllClass::GetItemState() {
    return Value(m_GetItemState, "GetItemState", 0);
}
long PellixDllClass::GetItemReference() {
    return Value(m_GetItemReference, "GetItemReference", 0);
}
long PellixDllClass::GetImageByteCount(long side, long colourType) {
    return Value(m_GetImageByteCount, "GetImageByteCount", 0, side, colourType);
}
long PellixDllClass::GetHandlingException() {
    return Value(m_GetHandlingException, "GetHandlingException", 0);
}
long PellixDllClass::GetTransportID() {
    return Value(m_GetTransportID, "GetTransportID", 0);
}
long PellixDllClass::IQAGetTestFailureCount(long side, long colourType, long test) {
    return Value(m_IQAGetTestFailureCount, "IQAGetTestFailureCount", 0, side, colourType, test);
}
long PellixDllClass::IQAGetTestTime(long side, long colourType, long test) {
    return Value(m_IQAGetTestTime, "IQAGetTestTime", 0, side, colourType, test);
}
long PellixDllClass::GetItemsFed() {
    return Value(m_GetItemsFed, "GetItemsFed", 0);
}
const void *PellixDllClass::GetImageAddress(long side, long colourType) {
    return reinterpret_cast<const void *>(Value(m_GetImageAddress, "GetImageAddress", 0, side, colourType));
}

// ---- text wrappers ----

std::string PellixDllClass::GetStateString() {
    return Text(m_GetStateString, "GetStateString");
}
std::string PellixDllClass::GetMicrText(long reader) {
    return Text(m_GetMicrText, "GetMicrText", reader);
}
std::string PellixDllClass::GetOcrText(long line) {
    return Text(m_GetOcrText, "GetOcrText", line);
}
std::string PellixDllClass::GetEncodeText() {
    return Text(m_GetEncodeText, "GetEncodeText");
}
std::string PellixDllClass::GetEndorseText(long side, long line) {
    return Text(m_GetEndorseText, "GetEndorseText", side, line);
}
std::string PellixDllClass::GetMicrofilmText() {
    return Text(m_GetMicrofilmText, "GetMicrofilmText");
}
std::string PellixDllClass::GetImageFileSetDirectory() {
    return Text(m_GetImageFileSetDirectory, "GetImageFileSetDirectory");
}
std::string PellixDllClass::GetImageFileSetHeaderText() {
    return Text(m_GetImageFileSetHeaderText, "GetImageFileSetHeaderText");
}
std::string PellixDllClass::GetImageFileSetName() {
    return Text(m_GetImageFileSetName, "GetImageFileSetName");
}
std::string PellixDllClass::GetImageFileSetItemText() {
    return Text(m_GetImageFileSetItemText, "GetImageFileSetItemText");
}
std::string PellixDllClass::GetPassthroughProperty(const char *name) {
    return Text(m_GetPassthroughProperty, "GetPassthroughProperty", Mutable(name));
}
std::string PellixDllClass::CallPassthroughMethod(const char *name) {
    return Text(m_CallPassthroughMethod, "CallPassthroughMethod", Mutable(name));
}
std::string PellixDllClass::GetTransportInfo(const char *section, const char *key) {
    return Text(m_GetTransportInfo, "GetTransportInfo", Mutable(section), Mutable(key));
}
std::string PellixDllClass::GetGenericOptionFileName() {
    return Text(m_GetGenericOptionFileName, "GetGenericOptionFileName");
}
std::string PellixDllClass::GetGenericOption(const char *section, const char *key) {
    return Text(m_GetGenericOption, "GetGenericOption", Mutable(section), Mutable(key));
}
std::string PellixDllClass::GetDriverOption(const char *section, const char *key) {
    return Text(m_GetDriverOption, "GetDriverOption", Mutable(section), Mutable(key));
}
std::string PellixDllClass::GetDriverOptionFileName() {
    return Text(m_GetDriverOptionFileName, "GetDriverOptionFileName");
}
std::string PellixDllClass::IQAGetTestFailureText(long side, long colourType, long test, long failure) {
    return Text(m_IQAGetTestFailureText, "IQAGetTestFailureText", side, colourType, test, failure);
}
std::string PellixDllClass::GetVersion() {
    return Text(m_GetVersion, "GetVersion");
}
std::string PellixDllClass::ReturnValueToString(long code) {
    return Text(m_ReturnValueToString, "ReturnValueToString", code);
}
std::string PellixDllClass::GetPassThroughEventArgs() {
    return Text(m_GetPassThroughEventArgs, "GetPassThroughEventArgs");
}

std::string PellixDllClass::GetImageBase64(long side, long colourType) {
    CallLogger call(m_Out, "GetImageBase64");
    if (!HasFunctionPtr(reinterpret_cast<void *>(m_GetImageBase64), "GetImageBase64:GetImageBase64()") ||
        !HasFunctionPtr(reinterpret_cast<void *>(m_GetImageByteCount), "GetImageBase64:GetImageByteCount()"))
        return std::string();
    QDR::Flex::CoreCallScope core;
    long count = 0;
    m_GetImageByteCount(side, colourType, &count);
    // A negative count is a failed call: no buffer can be sized from it.
    if (count < 0)
        return std::string();
    // Room for the text, two line-break characters per started 72 bytes and the final zero, counted
    // in 64 bits; a size the core's long cannot carry is refused.
    const unsigned __int128 n = static_cast<unsigned __int128>(count);
    const unsigned __int128 size = ((n + 71) / 72) * 2 + ((n + 2) / 3) * 4 + 1;
    if (size > static_cast<unsigned __int128>(std::numeric_limits<long>::max()))
        return std::string();
    try {
        std::vector<char> buffer(static_cast<size_t>(size), '\0');
        m_GetImageBase64(side, colourType, buffer.data(), static_cast<long>(size));
        buffer.back() = '\0';
        return std::string(buffer.data());
    } catch (const std::bad_alloc &) {
        return std::string();
    } catch (const std::length_error &) {
        return std::string();
    }
}
