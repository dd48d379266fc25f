#include "QuandorIQADLL.h"

#include <cstdio>
#include <cstring>

using QDR::CString;

namespace {

long Flag(bool value) { return value ? 0 : 1; }

// Queries write their value and answer 0; a missing out-pointer gets nothing.
long Value(long* out, long value) {
    if (out != nullptr)
        *out = value;
    return 0;
}

} // namespace

void QuandorIQALoad(CQuandorIQAApp*& object) {
    if (object != nullptr) {
        std::printf("Constructor called when instance of QDRIQA already exists.  Returning without doing anything.\n");
        std::fflush(stdout);
        return;
    }
    object = new CQuandorIQAApp();
    object->InitInstance();
}

void QuandorIQAUnload(CQuandorIQAApp*& object) {
    if (object == nullptr)
        return;
    object->ExitInstance();
    delete object;
    object = nullptr;
}

bool CQuandorIQAApp::InitInstance() {
    m_pEngine = new CIQAClass();
    return true;
}

void CQuandorIQAApp::ExitInstance() {
    delete m_pEngine;
    m_pEngine = nullptr;
}

long CQuandorIQAApp::CopyText(const CString& text, char* buffer, long length) {
    const long n = text.GetLength();
    if (n + 1 > length || buffer == nullptr)
        return 2;
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(n) + 1);
    return 0;
}

long CQuandorIQAApp::Startup() { return m_pEngine ? Flag(m_pEngine->Startup()) : 1; }
long CQuandorIQAApp::Shutdown() {
    if (m_pEngine)
        m_pEngine->Shutdown();
    return 0;
}
long CQuandorIQAApp::GetVersion(char* buffer, long length) {
    return CopyText(m_pEngine ? m_pEngine->GetVersion() : CString(), buffer, length);
}
long CQuandorIQAApp::SetOptionFileName(const char* path) { return Flag(m_pEngine && m_pEngine->SetOptionFileName(path)); }
long CQuandorIQAApp::GetOptionFileName(char* buffer, long length) {
    return CopyText(m_pEngine ? m_pEngine->GetOptionFileName() : CString(), buffer, length);
}
long CQuandorIQAApp::ReadImageMemory(long side, long colorType, long address, long byteCount) {
    return Flag(m_pEngine && m_pEngine->ReadImageMemory(side, colorType, address, byteCount));
}
long CQuandorIQAApp::SetOptionValueBool(const char* section, const char* key, long value) {
    return Flag(m_pEngine && m_pEngine->SetOptionValueBool(section, key, value == 1));
}
long CQuandorIQAApp::GetOptionValueBool(const char* section, const char* key, long* value) {
    return Value(value, m_pEngine && m_pEngine->GetOptionValueBool(section, key) ? 1 : 0);
}
long CQuandorIQAApp::SetOptionValueInt(const char* section, const char* key, long value) {
    return Flag(m_pEngine && m_pEngine->SetOptionValueInt(section, key, value));
}
long CQuandorIQAApp::GetOptionValueInt(const char* section, const char* key, long* value) {
    return Value(value, m_pEngine ? m_pEngine->GetOptionValueInt(section, key) : 0);
}
long CQuandorIQAApp::GetTestCount(long side, long colorType, long* count) {
    return Value(count, m_pEngine ? m_pEngine->GetTestCount(side, colorType) : 0);
}
long CQuandorIQAApp::GetTestID(long side, long colorType, long testNumber, long* id) {
    return Value(id, m_pEngine ? m_pEngine->GetTestID(side, colorType, testNumber) : 0);
}
long CQuandorIQAApp::SetDocumentType(const char* documentType) {
    return Flag(m_pEngine && m_pEngine->SetDocumentType(documentType));
}
long CQuandorIQAApp::GetDocumentType(char* buffer, long length) {
    return CopyText(m_pEngine ? m_pEngine->GetDocumentType() : CString(), buffer, length);
}
long CQuandorIQAApp::GetTestResultCount(long side, long colorType, long testId, long* count) {
    return Value(count, m_pEngine ? m_pEngine->GetTestResultCount(side, colorType, testId) : 0);
}
long CQuandorIQAApp::GetTestResultName(long side, long colorType, long testId, long resultId, char* buffer,
                                       long length) {
    return CopyText(m_pEngine ? m_pEngine->GetTestResultName(side, colorType, testId, resultId) : CString(), buffer,
                    length);
}
long CQuandorIQAApp::GetTestResultID(long side, long colorType, long testId, long resultNumber, long* id) {
    return Value(id, m_pEngine ? m_pEngine->GetTestResultID(side, colorType, testId, resultNumber) : 0);
}
long CQuandorIQAApp::ReloadOptions() { return Flag(m_pEngine && m_pEngine->ReloadOptions()); }
long CQuandorIQAApp::StartNewDocument() { return Flag(m_pEngine && m_pEngine->StartNewDocument()); }
long CQuandorIQAApp::GetTestName(long side, long colorType, long testId, char* buffer, long length) {
    return CopyText(m_pEngine ? m_pEngine->GetTestName(side, colorType, testId) : CString(), buffer, length);
}
long CQuandorIQAApp::CopyImages(long copy) {
    if (m_pEngine)
        m_pEngine->CopyImages(copy != 0);
    return 0;
}
long CQuandorIQAApp::GetTestResultValue(long side, long colorType, long testId, long resultId, long* value) {
    return Value(value, m_pEngine ? m_pEngine->GetTestResultValue(side, colorType, testId, resultId)
                                  : CIQAClass::ResultValueNotAvailable);
}
long CQuandorIQAApp::GetTestFailureCount(long side, long colorType, long testId, long* count) {
    return Value(count, m_pEngine ? m_pEngine->GetTestFailureCount(side, colorType, testId)
                                  : CIQAClass::FailureCountNotAvailable);
}
long CQuandorIQAApp::GetTestFailureID(long side, long colorType, long testId, long failureNumber, long* id) {
    return Value(id, m_pEngine ? m_pEngine->GetTestFailureID(side, colorType, testId, failureNumber) : 0);
}
long CQuandorIQAApp::GetTestFailureText(long side, long colorType, long testId, long failureNumber, char* buffer,
                                        long length) {
    return CopyText(m_pEngine ? m_pEngine->GetTestFailureText(side, colorType, testId, failureNumber) : CString(),
                    buffer, length);
}
long CQuandorIQAApp::GetTestTime(long side, long colorType, long testId, long* milliseconds) {
    return Value(milliseconds, m_pEngine ? m_pEngine->GetTestTime(side, colorType, testId) : 0);
}
long CQuandorIQAApp::HaveImage(long side, long colorType) {
    return Flag(m_pEngine && m_pEngine->HaveImage(side, colorType));
}
long CQuandorIQAApp::AnyTestFailed() { return Flag(m_pEngine && m_pEngine->AnyTestFailed()); }
long CQuandorIQAApp::ReadImageFile(const char* path, long* mask) {
    return Value(mask, m_pEngine ? m_pEngine->ReadImageFile(path) : 0);
}
long CQuandorIQAApp::ReadImageFileEx(long side, long colorType, long page, const char* path) {
    return Flag(m_pEngine && m_pEngine->ReadImageFileEx(static_cast<IQASides>(side),
                                                        static_cast<IQAColorTypes>(colorType), page, path));
}
long CQuandorIQAApp::SetLogOptionsFileName(const char* fileName) {
    if (m_pEngine)
        m_pEngine->SetLogOptionsFileName(fileName);
    return 0;
}
long CQuandorIQAApp::CallPassthroughMethod(const char* command, char* buffer, long length) {
    return CopyText(m_pEngine ? m_pEngine->CallPassthroughMethod(command) : CString(), buffer, length);
}
long CQuandorIQAApp::GetLogOptionsFileName(char* buffer, long length) {
    return CopyText(m_pEngine ? m_pEngine->GetLogOptionsFileName() : CString(), buffer, length);
}
