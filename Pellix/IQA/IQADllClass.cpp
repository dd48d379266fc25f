#include "IQA/IQADllClass.h"

#include "PellixConstants.h"
#include "PellixDLL/PellixPathManager.h"
#include "PellixEventManager.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

using QDR::StringFormat::str_obj;

namespace {

using Call = QDR::Logging::CallLogger<QDR::Logging::CoreLogger>;

constexpr long TextBufferSize = 1024;

template <class F> void Resolve(QDR::Util::Library& library, const char* name, std::function<F>& entry) {
    if (void* address = library.GetInternalFuncationAddress(name))
        entry = reinterpret_cast<F*>(address);
}

// The path the loader is given: the file that was found, never a bare name that the loader would
// look for in its own search path instead.
std::string LoadPath(const std::string& candidate) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(candidate, error);
    return error ? candidate : absolute.string();
}

// Calls `fill` with a zeroed 1024-byte buffer; the text up to its first zero byte.
template <class Fill> std::string BufferText(Fill fill) {
    std::array<char, TextBufferSize> buffer{};
    fill(buffer.data(), TextBufferSize);
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

} // namespace

std::string GetCommonAppDataPath() { return PellixPathManager::GetGenericDataPath(); }

IQADllClass::IQADllClass() {
    PellixLoggingSettings settings;
    try {
        settings = PellixLoggingSettings::Read();
    } catch (...) {
        // The defaults stand.
    }
    m_SharedLog = std::make_unique<QDR::Logging::CoreSharedLogger>(
        settings.name.c_str(), static_cast<uint32_t>(settings.numberOfRecords),
        static_cast<uint32_t>(settings.lengthOfRecord));
    if (settings.autoLogToDiskEnabled)
        m_SharedLog->m_MemoryLogger.SetLoggingToDisk(settings.autoLogToDiskPath.c_str(), "Pellix");
    else
        m_SharedLog->m_MemoryLogger.DisableLoggingToDisk();
    m_Log.m_SharedLogger = m_SharedLog.get();
    m_Library = std::make_unique<QDR::Util::Library>();
    m_LibraryFileName = IQALibraryFileName;
}

IQADllClass::~IQADllClass() {
    m_LibraryFileName.clear();
    m_Library.reset();
    m_Api = {};
    m_Log.m_SharedLogger = nullptr;
    m_SharedLog.reset();
}

std::string IQADllClass::SideText(long side) {
    if (side == TransportFront || side == TransportRear)
        return PellixLogName(static_cast<PellixSides>(side));
    return "Unknown value : " + std::to_string(side);
}

std::string IQADllClass::ColourTypeText(long colourType) {
    if (colourType >= ImageColorTypeUnknown && colourType <= ImageColorTypeGrayscaleUV)
        return PellixLogName(static_cast<PellixImageColorTypes>(colourType));
    return "Unknown value : " + std::to_string(colourType);
}

bool IQADllClass::FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

bool IQADllClass::ApiLoaded() const { return m_Library && m_Library->Loaded(); }

bool IQADllClass::LoadCandidate(const std::string& candidate, bool fallBack) {
    auto holder = std::make_unique<QDR::Util::Library>(LoadPath(candidate));
    bool loaded = holder->Loaded();
    std::string error = holder->GetErrorString();
    // The new holder replaces the old one even when its load failed: the earlier library goes.
    m_Library = std::move(holder);
    if (loaded)
        return true;
    if (fallBack)
        m_Log.Log("ERROR: IQADllClass::Initialize ", "LoadLibrary(", candidate, ") Failed.  GetLastError returned ",
                  error, ".  Dll could not be loaded.");
    else
        m_Log.Log("ERROR: ", "IQADllClass::Initialize", "LoadLibrary(", candidate, ") Failed.  GetLastError returned ",
                  error, ".");
    return false;
}

bool IQADllClass::Initialize(const std::string& folder) {
    try {
        Call call(m_Log, "IQADllClass::Initialize", folder);
        m_Api = {};
        std::string first = PellixPathManager::JoinPath(folder, m_LibraryFileName);
        if (FileExists(first))
            LoadCandidate(first, false);
        if (!ApiLoaded()) {
            std::string coreFolder = PellixPathManager::GetPellixParentPath();
            std::string second;
            if (!coreFolder.empty()) {
                std::string beside = PellixPathManager::JoinPath(coreFolder, m_LibraryFileName);
                std::string below = PellixPathManager::JoinPath(PellixPathManager::JoinPath(coreFolder, "IQA"),
                                                                m_LibraryFileName);
                second = FileExists(beside) ? beside : FileExists(below) ? below : std::string();
            }
            if (second.empty()) {
                m_Log.Log("ERROR: IQADllClass::Initialize Could not locate QuandorIQA.dll");
                return call.Return(false);
            }
            if (!LoadCandidate(second, true))
                return call.Return(false);
        }
        ResolveEntryPoints();
        return call.Return(true);
    } catch (...) {
        m_Log.Log("ERROR: IQADllClass::Initialize failed with an exception.");
        return false;
    }
}

void IQADllClass::ResolveEntryPoints() {
    QDR::Util::Library& library = *m_Library;
#define IQA_RESOLVE(name) Resolve(library, #name, m_Api.name)
    IQA_RESOLVE(IQA_Startup);
    IQA_RESOLVE(IQA_Shutdown);
    IQA_RESOLVE(IQA_GetVersion);
    IQA_RESOLVE(IQA_SetOptionFileName);
    IQA_RESOLVE(IQA_GetOptionFileName);
    IQA_RESOLVE(IQA_ReadImageMemory);
    IQA_RESOLVE(IQA_SetOptionValueBool);
    IQA_RESOLVE(IQA_GetOptionValueBool);
    IQA_RESOLVE(IQA_SetOptionValueInt);
    IQA_RESOLVE(IQA_GetOptionValueInt);
    IQA_RESOLVE(IQA_GetTestCount);
    IQA_RESOLVE(IQA_GetTestID);
    IQA_RESOLVE(IQA_SetDocumentType);
    IQA_RESOLVE(IQA_GetDocumentType);
    IQA_RESOLVE(IQA_GetTestResultCount);
    IQA_RESOLVE(IQA_GetTestResultName);
    IQA_RESOLVE(IQA_GetTestResultID);
    IQA_RESOLVE(IQA_ReloadOptions);
    IQA_RESOLVE(IQA_StartNewDocument);
    IQA_RESOLVE(IQA_GetTestName);
    IQA_RESOLVE(IQA_CopyImages);
    IQA_RESOLVE(IQA_GetTestResultValue);
    IQA_RESOLVE(IQA_GetTestFailureCount);
    IQA_RESOLVE(IQA_GetTestFailureID);
    IQA_RESOLVE(IQA_GetTestFailureText);
    IQA_RESOLVE(IQA_GetTestTime);
    IQA_RESOLVE(IQA_HaveImage);
    IQA_RESOLVE(IQA_AnyTestFailed);
    IQA_RESOLVE(IQA_ReadImageFile);
    IQA_RESOLVE(IQA_ReadImageFileEx);
    IQA_RESOLVE(IQA_SetLogOptionsFileName);
    IQA_RESOLVE(IQA_CallPassthroughMethod);
    IQA_RESOLVE(IQA_GetLogOptionsFileName);
#undef IQA_RESOLVE
}

template <class F> bool IQADllClass::CanCall(const char* name, const std::function<F>& entry) {
    if (!ApiLoaded()) {
        m_Log.Log("ERROR: ", str_obj(name), "Dll not loaded.");
        return false;
    }
    if (!entry) {
        m_Log.Log("ERROR: ", str_obj(name), "Method not loaded.");
        return false;
    }
    return true;
}

// Steps shared by every wrapper: a copy of the entry point taken at the start, the checks with
// their error records, and the default whenever the call cannot be made.
#define IQA_WRAP(entryName, fallback, ...)                                                                           \
    try {                                                                                                            \
        auto entry = m_Api.entryName;                                                                                \
        if (!CanCall(WrapperName, entry))                                                                            \
            return fallback;                                                                                         \
        __VA_ARGS__                                                                                                  \
    } catch (...) {                                                                                                  \
        m_Log.Log("ERROR: ", str_obj(WrapperName), " failed with an exception.");                                   \
        return fallback;                                                                                             \
    }

bool IQADllClass::Startup() {
    static constexpr const char* WrapperName = "IQADllClass::Startup";
    IQA_WRAP(IQA_Startup, false, return entry() == 0;)
}

bool IQADllClass::Shutdown() {
    static constexpr const char* WrapperName = "IQADllClass::Shutdown";
    IQA_WRAP(IQA_Shutdown, false, return entry() == 0;)
}

std::string IQADllClass::GetVersion() {
    static constexpr const char* WrapperName = "IQADllClass::GetVersion";
    IQA_WRAP(IQA_GetVersion, std::string(), return BufferText(entry);)
}

bool IQADllClass::SetOptionFileName(const std::string& file) {
    static constexpr const char* WrapperName = "IQADllClass::SetOptionFileName";
    IQA_WRAP(IQA_SetOptionFileName, false, return entry(file.c_str()) == 0;)
}

std::string IQADllClass::GetOptionFileName() {
    static constexpr const char* WrapperName = "IQADllClass::GetOptionFileName";
    IQA_WRAP(IQA_GetOptionFileName, std::string(), return BufferText(entry);)
}

bool IQADllClass::ReadImageMemory(long side, long colourType, long address, long byteCount) {
    static constexpr const char* WrapperName = "IQADllClass::ReadImageMemory";
    IQA_WRAP(IQA_ReadImageMemory, false, return entry(side, colourType, address, byteCount) == 0;)
}

bool IQADllClass::SetOptionValueBool(const std::string& section, const std::string& key, bool value) {
    static constexpr const char* WrapperName = "IQADllClass::SetOptionValueBool";
    IQA_WRAP(IQA_SetOptionValueBool, false, return entry(section.c_str(), key.c_str(), value ? 1 : 0) == 0;)
}

bool IQADllClass::GetOptionValueBool(const std::string& section, const std::string& key) {
    static constexpr const char* WrapperName = "IQADllClass::GetOptionValueBool";
    IQA_WRAP(IQA_GetOptionValueBool, false, long value = 0; entry(section.c_str(), key.c_str(), &value);
             return value != 0;)
}

bool IQADllClass::SetOptionValueInt(const std::string& section, const std::string& key, long value) {
    static constexpr const char* WrapperName = "IQADllClass::SetOptionValueInt";
    IQA_WRAP(IQA_SetOptionValueInt, false, return entry(section.c_str(), key.c_str(), value) == 0;)
}

long IQADllClass::GetOptionValueInt(const std::string& section, const std::string& key) {
    static constexpr const char* WrapperName = "IQADllClass::GetOptionValueInt";
    IQA_WRAP(IQA_GetOptionValueInt, 0L, long value = 0; entry(section.c_str(), key.c_str(), &value); return value;)
}

long IQADllClass::GetTestCount(long side, long colourType) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestCount";
    IQA_WRAP(IQA_GetTestCount, 0L, Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType));
             long value = 0; entry(side, colourType, &value); return call.Return(value);)
}

long IQADllClass::GetTestID(long side, long colourType, long index) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestID";
    IQA_WRAP(IQA_GetTestID, 0L, Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType), index);
             long value = 0; entry(side, colourType, index, &value); return call.Return(value);)
}

bool IQADllClass::SetDocumentType(const std::string& type) {
    static constexpr const char* WrapperName = "IQADllClass::SetDocumentType";
    IQA_WRAP(IQA_SetDocumentType, false, return entry(type.c_str()) == 0;)
}

std::string IQADllClass::GetDocumentType() {
    static constexpr const char* WrapperName = "IQADllClass::GetDocumentType";
    IQA_WRAP(IQA_GetDocumentType, std::string(), return BufferText(entry);)
}

long IQADllClass::GetTestResultCount(long side, long colourType, long test) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestResultCount";
    IQA_WRAP(IQA_GetTestResultCount, 0L,
             Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType), test);
             long value = 0; entry(side, colourType, test, &value); return call.Return(value);)
}

std::string IQADllClass::GetTestResultName(long side, long colourType, long test, long result) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestResultName";
    IQA_WRAP(IQA_GetTestResultName, std::string(),
             Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType), test, result);
             return call.Return(BufferText([&](char* buffer, long size) {
                 entry(side, colourType, test, result, buffer, size);
             }));)
}

long IQADllClass::GetTestResultID(long side, long colourType, long test, long result) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestResultID";
    IQA_WRAP(IQA_GetTestResultID, 0L,
             Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType), test, result);
             long value = 0; entry(side, colourType, test, result, &value); return call.Return(value);)
}

bool IQADllClass::ReloadOptions() {
    static constexpr const char* WrapperName = "IQADllClass::ReloadOptions";
    IQA_WRAP(IQA_ReloadOptions, false, return entry() == 0;)
}

bool IQADllClass::StartNewDocument() {
    static constexpr const char* WrapperName = "IQADllClass::StartNewDocument";
    IQA_WRAP(IQA_StartNewDocument, false, return entry() == 0;)
}

std::string IQADllClass::GetTestName(long side, long colourType, long test) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestName";
    IQA_WRAP(IQA_GetTestName, std::string(),
             Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType), test);
             return call.Return(BufferText([&](char* buffer, long size) {
                 entry(side, colourType, test, buffer, size);
             }));)
}

void IQADllClass::CopyImages(bool copy) {
    static constexpr const char* WrapperName = "IQADllClass::CopyImages";
    IQA_WRAP(IQA_CopyImages, , entry(copy ? 1 : 0);)
}

long IQADllClass::GetTestResultValue(long side, long colourType, long test, long result) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestResultValue";
    IQA_WRAP(IQA_GetTestResultValue, IQAValueNotAvailable,
             Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType), test, result);
             long value = IQAValueNotAvailable; entry(side, colourType, test, result, &value);
             return call.Return(value);)
}

long IQADllClass::GetTestFailureCount(long side, long colourType, long test) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestFailureCount";
    IQA_WRAP(IQA_GetTestFailureCount, -1L,
             Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType), test);
             long value = -1; entry(side, colourType, test, &value); return call.Return(value);)
}

long IQADllClass::GetTestFailureID(long side, long colourType, long test, long failure) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestFailureID";
    IQA_WRAP(IQA_GetTestFailureID, 0L,
             Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType), test, failure);
             long value = 0; entry(side, colourType, test, failure, &value); return call.Return(value);)
}

std::string IQADllClass::GetTestFailureText(long side, long colourType, long test, long failure) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestFailureText";
    IQA_WRAP(IQA_GetTestFailureText, std::string(),
             Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType), test, failure);
             return call.Return(BufferText([&](char* buffer, long size) {
                 entry(side, colourType, test, failure, buffer, size);
             }));)
}

long IQADllClass::GetTestTime(long side, long colourType, long test) {
    static constexpr const char* WrapperName = "IQADllClass::GetTestTime";
    IQA_WRAP(IQA_GetTestTime, -1L, long value = -1; entry(side, colourType, test, &value); return value;)
}

bool IQADllClass::HaveImage(long side, long colourType) {
    static constexpr const char* WrapperName = "IQADllClass::HaveImage";
    IQA_WRAP(IQA_HaveImage, false, Call call(m_Log, WrapperName, SideText(side), ColourTypeText(colourType));
             return call.Return(entry(side, colourType) == 0);)
}

long IQADllClass::AnyTestFailed() {
    static constexpr const char* WrapperName = "IQADllClass::AnyTestFailed";
    IQA_WRAP(IQA_AnyTestFailed, -1L, Call call(m_Log, WrapperName); return call.Return(entry() == 0 ? 1L : 0L);)
}

long IQADllClass::ReadImageFile(const std::string& path) {
    static constexpr const char* WrapperName = "IQADllClass::ReadImageFile";
    IQA_WRAP(IQA_ReadImageFile, -1L, long value = -1; entry(path.c_str(), &value); return value;)
}

bool IQADllClass::ReadImageFileEx(IQASides side, IQAColorTypes colourType, long page, const std::string& path) {
    static constexpr const char* WrapperName = "IQADllClass::ReadImageFileEx";
    IQA_WRAP(IQA_ReadImageFileEx, false,
             return entry(static_cast<long>(side), static_cast<long>(colourType), page, path.c_str()) == 0;)
}

bool IQADllClass::SetLogOptionsFileName(const std::string& file) {
    static constexpr const char* WrapperName = "IQADllClass::SetLogOptionsFileName";
    IQA_WRAP(IQA_SetLogOptionsFileName, false, return entry(file.c_str()) == 0;)
}

std::string IQADllClass::GetLogOptionsFileName() {
    static constexpr const char* WrapperName = "IQADllClass::GetLogOptionsFileName";
    IQA_WRAP(IQA_GetLogOptionsFileName, std::string(), return BufferText(entry);)
}

std::string IQADllClass::CallPassthroughMethod(const char* call) {
    static constexpr const char* WrapperName = "IQADllClass::CallPassthroughMethod";
    // Logged as a call that expects a result but records none: its exit line carries no text.
    IQA_WRAP(IQA_CallPassthroughMethod, std::string(), Call logged(true, m_Log, WrapperName, str_obj(call));
             return BufferText([&](char* buffer, long size) { entry(call, buffer, size); });)
}
