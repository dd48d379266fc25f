#pragma once
// The one library object behind the IQA_ exports: owns the engine and turns its answers into the
// exports' result codes (0 success or yes, 1 failure or no, 2 the caller's buffer is too small).

#include "IQAClass.h"

class CQuandorIQAApp final {
public:
    CQuandorIQAApp() = default;
    ~CQuandorIQAApp() { ExitInstance(); }
    CQuandorIQAApp(const CQuandorIQAApp&) = delete;
    CQuandorIQAApp& operator=(const CQuandorIQAApp&) = delete;

    virtual bool InitInstance();
    virtual void ExitInstance();

    CIQAClass* Engine() const { return m_pEngine; }

    long Startup();
    long Shutdown();
    long GetVersion(char* buffer, long length);
    long SetOptionFileName(const char* path);
    long GetOptionFileName(char* buffer, long length);
    long ReadImageMemory(long side, long colorType, long address, long byteCount);
    long SetOptionValueBool(const char* section, const char* key, long value);
    long GetOptionValueBool(const char* section, const char* key, long* value);
    long SetOptionValueInt(const char* section, const char* key, long value);
    long GetOptionValueInt(const char* section, const char* key, long* value);
    long GetTestCount(long side, long colorType, long* count);
    long GetTestID(long side, long colorType, long testNumber, long* id);
    long SetDocumentType(const char* documentType);
    long GetDocumentType(char* buffer, long length);
    long GetTestResultCount(long side, long colorType, long testId, long* count);
    long GetTestResultName(long side, long colorType, long testId, long resultId, char* buffer, long length);
    long GetTestResultID(long side, long colorType, long testId, long resultNumber, long* id);
    long ReloadOptions();
    long StartNewDocument();
    long GetTestName(long side, long colorType, long testId, char* buffer, long length);
    long CopyImages(long copy);
    long GetTestResultValue(long side, long colorType, long testId, long resultId, long* value);
    long GetTestFailureCount(long side, long colorType, long testId, long* count);
    long GetTestFailureID(long side, long colorType, long testId, long failureNumber, long* id);
    long GetTestFailureText(long side, long colorType, long testId, long failureNumber, char* buffer, long length);
    long GetTestTime(long side, long colorType, long testId, long* milliseconds);
    long HaveImage(long side, long colorType);
    long AnyTestFailed();
    long ReadImageFile(const char* path, long* mask);
    long ReadImageFileEx(long side, long colorType, long page, const char* path);
    long SetLogOptionsFileName(const char* fileName);
    long CallPassthroughMethod(const char* command, char* buffer, long length);
    long GetLogOptionsFileName(char* buffer, long length);

    // The text copy rule: 2 (buffer untouched) when the text and its terminating NUL do not fit in
    // `length` bytes, else the copy and 0.
    static long CopyText(const QDR::CString& text, char* buffer, long length);

private:
    CIQAClass* m_pEngine = nullptr;
};

// What the library's load-time initialiser and unload handler do with the one object.
void QuandorIQALoad(CQuandorIQAApp*& object);
void QuandorIQAUnload(CQuandorIQAApp*& object);
