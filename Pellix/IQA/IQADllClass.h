#pragma once
// Run-time binding of the image quality analysis library. Nothing links against the library: it is
// looked for by file name, loaded, and its entry points are resolved by name. Every wrapper checks
// that the library and its entry point are there, calls through and answers a fixed default
// otherwise; nothing here throws or ends the process.

#include "Logging/QdrLogger.h"
#include "Util/Library.h"

#include <functional>
#include <memory>
#include <string>

// The library's file name on this platform.
#if defined(__APPLE__)
inline constexpr const char* IQALibraryFileName = "libQuandorIQA.dylib";
#else
inline constexpr const char* IQALibraryFileName = "libQuandorIQA.so";
#endif

// Marks a result value that is not available (the positive value, not -65536).
inline constexpr long IQAValueNotAvailable = 0xFFFF0000L;

// Same values as PellixSides and PellixImageColorTypes.
enum IQASides : long {
    IQAFront = 0,
    IQARear = 1,
};
enum IQAColorTypes : long {
    IQABitonal = 0,
    IQAGrayscale = 1,
    IQAColor = 2,
};

// The home folder ("HOME", or the password entry's home folder when it is not set).
std::string GetCommonAppDataPath();

class IQADllClass {
public:
    IQADllClass();
    ~IQADllClass();
    IQADllClass(const IQADllClass&) = delete;
    IQADllClass& operator=(const IQADllClass&) = delete;

    // Loads the library from `folder`, else from the core's folder, else from its "IQA" sub-folder,
    // and resolves the entry points. False when no library could be found or loaded; a missing
    // entry point does not make it fail.
    bool Initialize(const std::string& folder);
    static bool FileExists(const std::string& path);
    bool ApiLoaded() const;

    bool Startup();
    bool Shutdown();
    std::string GetVersion();
    bool SetOptionFileName(const std::string& file);
    std::string GetOptionFileName();
    bool ReadImageMemory(long side, long colourType, long address, long byteCount);
    bool SetOptionValueBool(const std::string& section, const std::string& key, bool value);
    bool GetOptionValueBool(const std::string& section, const std::string& key);
    bool SetOptionValueInt(const std::string& section, const std::string& key, long value);
    long GetOptionValueInt(const std::string& section, const std::string& key);
    long GetTestCount(long side, long colourType);
    long GetTestID(long side, long colourType, long index);
    bool SetDocumentType(const std::string& type);
    std::string GetDocumentType();
    long GetTestResultCount(long side, long colourType, long test);
    std::string GetTestResultName(long side, long colourType, long test, long result);
    long GetTestResultID(long side, long colourType, long test, long result);
    bool ReloadOptions();
    bool StartNewDocument();
    std::string GetTestName(long side, long colourType, long test);
    void CopyImages(bool copy);
    long GetTestResultValue(long side, long colourType, long test, long result);
    long GetTestFailureCount(long side, long colourType, long test);
    long GetTestFailureID(long side, long colourType, long test, long failure);
    std::string GetTestFailureText(long side, long colourType, long test, long failure);
    long GetTestTime(long side, long colourType, long test);
    bool HaveImage(long side, long colourType);
    long AnyTestFailed();
    long ReadImageFile(const std::string& path);
    bool ReadImageFileEx(IQASides side, IQAColorTypes colourType, long page, const std::string& path);
    bool SetLogOptionsFileName(const std::string& file);
    std::string GetLogOptionsFileName();
    std::string CallPassthroughMethod(const char* call);

    // How a side and a colour type print in call logs.
    static std::string SideText(long side);
    static std::string ColourTypeText(long colourType);

private:
    using TextOut = long(char*, long);

    // Whether a wrapper can call: logs "Dll not loaded." or "Method not loaded." when it cannot.
    template <class F> bool CanCall(const char* name, const std::function<F>& entry);
    template <class F, class... Args> std::string CallText(const std::function<F>& entry, Args... args);
    bool LoadCandidate(const std::string& candidate, bool fallBack);
    void ResolveEntryPoints();

    std::unique_ptr<QDR::Logging::CoreSharedLogger> m_SharedLog;
    QDR::Logging::CoreLogger m_Log;

    struct {
        std::function<long()> IQA_Startup;
        std::function<long()> IQA_Shutdown;
        std::function<TextOut> IQA_GetVersion;
        std::function<long(const char*)> IQA_SetOptionFileName;
        std::function<TextOut> IQA_GetOptionFileName;
        std::function<long(long, long, long, long)> IQA_ReadImageMemory;
        std::function<long(const char*, const char*, long)> IQA_SetOptionValueBool;
        std::function<long(const char*, const char*, long*)> IQA_GetOptionValueBool;
        std::function<long(const char*, const char*, long)> IQA_SetOptionValueInt;
        std::function<long(const char*, const char*, long*)> IQA_GetOptionValueInt;
        std::function<long(long, long, long*)> IQA_GetTestCount;
        std::function<long(long, long, long, long*)> IQA_GetTestID;
        std::function<long(const char*)> IQA_SetDocumentType;
        std::function<TextOut> IQA_GetDocumentType;
        std::function<long(long, long, long, long*)> IQA_GetTestResultCount;
        std::function<long(long, long, long, long, char*, long)> IQA_GetTestResultName;
        std::function<long(long, long, long, long, long*)> IQA_GetTestResultID;
        std::function<long()> IQA_ReloadOptions;
        std::function<long()> IQA_StartNewDocument;
        std::function<long(long, long, long, char*, long)> IQA_GetTestName;
        std::function<long(long)> IQA_CopyImages;
        std::function<long(long, long, long, long, long*)> IQA_GetTestResultValue;
        std::function<long(long, long, long, long*)> IQA_GetTestFailureCount;
        std::function<long(long, long, long, long, long*)> IQA_GetTestFailureID;
        std::function<long(long, long, long, long, char*, long)> IQA_GetTestFailureText;
        std::function<long(long, long, long, long*)> IQA_GetTestTime;
        std::function<long(long, long)> IQA_HaveImage;
        std::function<long()> IQA_AnyTestFailed;
        std::function<long(const char*, long*)> IQA_ReadImageFile;
        std::function<long(long, long, long, const char*)> IQA_ReadImageFileEx;
        std::function<long(const char*)> IQA_SetLogOptionsFileName;
        std::function<TextOut> IQA_GetLogOptionsFileName;
        std::function<long(const char*, char*, long)> IQA_CallPassthroughMethod;
    } m_Api;

    std::unique_ptr<QDR::Util::Library> m_Library;
    std::string m_LibraryFileName;
};
